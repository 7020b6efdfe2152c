// Panel and splitter. The splitter resizes the control aligned to the same side
// just before it, as the class library's does, so a dragged log panel keeps
// its width across a window resize.
#pragma once

#include "platform/gui/controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* AOwner);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut value);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TRect ClientRect() const override;

  // Paints the bevels and the caption (called by the widget).
  void PaintPanel(QPainter& painter);

 protected:
  void TextChanged() override;

 private:
  TBevelCut bevelOuter_ = bvRaised;
  TBevelCut bevelInner_ = bvNone;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TAlignment alignment_ = taCenter;
};

class TSplitter : public TControl {
 public:
  explicit TSplitter(TComponent* AOwner);
  int MinSize() const { return minSize_; }
  void SetMinSize(int value) { minSize_ = value; }
  std::function<void(TObject* Sender)> OnMoved;

  // The control the splitter resizes, or nullptr.
  TControl* FindControl() const;
  // Moves the splitter by delta pixels along its axis, as a drag does.
  void MoveBy(int delta);

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  int minSize_ = 30;
  bool dragging_ = false;
  TPoint dragStart_;
};
