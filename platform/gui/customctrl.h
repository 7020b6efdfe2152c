// Controls that paint themselves: TCustomControl calls the overridable Paint
// with its canvas open on the widget; TGraphicControl is the same for
// controls the class library draws without a window of their own. THintWindow
// is the borderless top-level window that shows a hint; descendants size and
// paint it. Screen gives the size of the desktop.
#pragma once

#include <memory>

#include "platform/gui/controls.h"

class QPainter;

class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas* Canvas() { return canvas_.get(); }
  // Paints the control through the given painter (the widget's paint event,
  // or an off-screen image in tests and printing).
  void PaintTo(QPainter& painter);

 protected:
  virtual void Paint() {}
  // Hands a widget of the caller's kind to the control instead of the default one.
  explicit TCustomControl(TComponent* AOwner, bool topLevel);

 private:
  std::unique_ptr<TCanvas> canvas_;
};

class TGraphicControl : public TCustomControl {
 public:
  explicit TGraphicControl(TComponent* AOwner) : TCustomControl(AOwner) {}
};

class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(TComponent* AOwner);
  // Places the window at rect (screen coordinates) with the text and shows it
  // without taking the focus.
  virtual void ActivateHint(const TRect& rect, const AnsiString& text);
  // The rectangle the hint needs for the text, at most maxWidth wide.
  virtual TRect CalcHintRect(int maxWidth, const AnsiString& text, void* data);
  void ReleaseHandle() { Hide(); }

 protected:
  void Paint() override;
  void TextChanged() override;
  virtual void CMTextChanged() { Invalidate(); }
};

// What a control's hint handler may change before the hint is shown.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint CursorPos;  // client coordinates of the control
  TPoint HintPos;    // screen coordinates
  int HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  AnsiString HintStr;
};
