// The hint window of the grid's cell hints: it sizes itself to its mini-HTML
// text and paints it inside a flat two-colour frame.
#pragma once

#include "platform/gui/customctrl.h"

class THTMLHintWindow : public THintWindow {
 public:
  explicit THTMLHintWindow(TComponent* AOwner) : THintWindow(AOwner) {}
  void ActivateHint(const TRect& rect, const AnsiString& text) override;
  TRect CalcHintRect(int maxWidth, const AnsiString& text, void* data) override;
  int TextWidth() const { return textWidth_; }
  int TextHeight() const { return textHeight_; }

 protected:
  void Paint() override;
  void CMTextChanged() override { Invalidate(); }

 private:
  void Measure(const AnsiString& text, const TRect& r, int& width, int& height);
  void DrawHintFrame(const TRect& r);
  int textWidth_ = 0, textHeight_ = 0;
};
