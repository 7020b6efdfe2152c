// A windowed control that scrolls its children, as the class library's
// TScrollingWinControl does: each scroll bar has a range (the extent of the
// children, computed again whenever auto-range is not suspended) and a
// position; moving the position moves every child by the difference, so a
// child's Left and Top are always in the visible client area's coordinates.
#pragma once

#include <QPoint>
#include <memory>

#include "platform/gui/forms.h"

class TScrollingWinControl;
class QAbstractScrollArea;
class QScrollBar;

enum TScrollBarKind { sbHorizontal, sbVertical };
using TBorderStyle = TFormBorderStyle;

class TControlScrollBar {
 public:
  TControlScrollBar(TScrollingWinControl* control, TScrollBarKind kind) : control_(control), kind_(kind) {}
  TScrollBarKind Kind() const { return kind_; }
  int Position() const { return position_; }
  // Clamped to 0 .. Range - client size.
  void SetPosition(int value);
  int Range() const { return range_; }
  void SetRange(int value);
  // Whether the bar may be shown at all.
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  // Shown now: Visible and the range exceeds the client area.
  bool IsScrollBarVisible() const { return shown_; }
  bool Tracking() const { return tracking_; }
  void SetTracking(bool value) { tracking_ = value; }
  // The line step in pixels: what an arrow of the bar, or a notch of the
  // mouse wheel over the control, moves.
  int Increment() const { return increment_; }
  void SetIncrement(int value);

 private:
  friend class TScrollingWinControl;
  TScrollingWinControl* control_;
  TScrollBarKind kind_;
  int position_ = 0;
  int range_ = 0;
  bool visible_ = true;
  bool shown_ = false;
  bool tracking_ = false;
  int increment_ = 8;
};

class TScrollingWinControl : public TWinControl {
 public:
  explicit TScrollingWinControl(TComponent* AOwner);
  ~TScrollingWinControl() override;

  TControlScrollBar* HorzScrollBar() { return horz_.get(); }
  TControlScrollBar* VertScrollBar() { return vert_.get(); }
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool value);
  // Suspends and resumes the range calculation; resuming calculates it.
  void DisableAutoRange();
  void EnableAutoRange();
  // The ranges from the children's extents (when auto-range is on).
  void CalcAutoRange();
  // Scrolls so that the control lies in the client area as far as it fits.
  void ScrollInView(TControl* AControl);
  // Moves every child by (dx, dy) pixels.
  void ScrollBy(int dx, int dy);
  TBorderStyle BorderStyle() const { return borderStyle_; }
  // bsSingle draws a sunken edge around the client area.
  void SetBorderStyle(TBorderStyle value);

  TRect ClientRect() const override;
  QWidget* ChildHost() const override;

 protected:
  void Resize() override;

 private:
  friend class TControlScrollBar;
  friend class ScrollingArea;
  // Whole notches of the wheel (the rest is kept for the next turn) move
  // the vertical bar, or the horizontal one with Shift or a sideways wheel.
  void Wheel(QPoint angleDelta, bool shift);
  void UpdateScrollBars();
  void PositionChanged(TControlScrollBar* bar, int value);

  QAbstractScrollArea* area_;
  std::unique_ptr<TControlScrollBar> horz_;
  std::unique_ptr<TControlScrollBar> vert_;
  int autoRangeOff_ = 0;
  bool autoScroll_ = true;
  bool syncing_ = false;
  TBorderStyle borderStyle_ = bsNone;
  QPoint wheelRest_;
};
