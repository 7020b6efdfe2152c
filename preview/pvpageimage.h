// The page image: shows the preview's current page and turns the mouse into
// preview actions. A click zooms in (Shift: out), optionally centring the
// clicked point first; Ctrl and a dragged rectangle zoom to the rectangle;
// the right button pans. Every mouse event inside the page is reported to the
// preview's events in pixels from the page's corner and in document units.
#pragma once

#include "preview/pvcustompage.h"

enum TPvCursorState { PvCrDefault, PvCrPanning, PvCrZoomIn, PvCrZoomOut, PvCrDragZoom };
enum TPvShiftState { PvShiftDown, PvShiftUp };
enum TPvCtrlState { PvCtrlDown, PvCtrlUp };

// Cursor numbers of the screen's cursor table.
constexpr TCursor crPvZoomIn = 101;
constexpr TCursor crPvZoomOut = 102;

class TPvPageImage : public TPvCustomPage {
 public:
  TPvPageImage(TPvPreview* Preview, TPvMargins* Margins);
  ~TPvPageImage() override;

  TPvCursorState CursorState() const { return state_; }
  // Chooses the cursor and state from the mouse, buttons and keys.
  void SetCursor();
  // The rubber band of a drag zoom in progress (image pixels), empty when none.
  TRect RubberBand() const;

 protected:
  void WndProc(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Paint() override;

 private:
  bool InPage(int X, int Y) const;
  TPvUnits ToUnits(int pixels) const;
  void ReadKeys(TShiftState Shift);

  TPvCursorState state_ = PvCrDefault;
  TPvShiftState shift_ = PvShiftUp;
  TPvCtrlState ctrl_ = PvCtrlUp;
  bool inside_ = false;
  bool rightButton_ = false;
  bool firstMove_ = false;
  bool banding_ = false;
  TPoint panStart_;
  int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
};
