// The window has no border of its own: the frame is painted. A hint that
// would leave the screen is moved back onto it with a 2-pixel gap.
#include "grid/htmlhint.h"

#include "grid/minihtml.h"
#include "platform/gui/screen.h"

// Measures without painting: MeasureOnly and WordWrap are true, so the text is laid out within the
// width of r, the whole text is walked whatever r's height, and the widest line and total height
// come back in width and height. The canvas font is first set from the window's font, so measuring
// and Paint use the same metrics.
void THTMLHintWindow::Measure(const AnsiString& text, const TRect& r, int& width, int& height) {
  Canvas()->Font()->Assign(*Font());
  AnsiString link, plain, focused;
  int count = 0, index = -1;
  TRect anchor;
  RenderMiniHTML(Canvas(), text, r, nullptr, 0, 0, -1, -1, 1, false, true, false, false, true, false, true,
                 1.0, clBlue, clNone, clNone, clGray, link, plain, focused, width, height, count, index,
                 anchor, nullptr, nullptr);
}

TRect THTMLHintWindow::CalcHintRect(int maxWidth, const AnsiString& text, void*) {
  int w = 0, h = 0;
  Measure(text, Rect(0, 0, maxWidth, 0), w, h);
  return Rect(0, 0, w, h);
}

void THTMLHintWindow::ActivateHint(const TRect& rect, const AnsiString& text) {
  SetCaption(text);
  // The measuring width is 1008 pixels from rect.Left. The sizes are kept for Paint, which centers
  // the text vertically by textHeight_.
  Measure(text, Rect(rect.Left, 0, rect.Left + 1008, 0), textWidth_, textHeight_);
  // 16 pixels wider and 4 taller than the text, leaving room for Paint's 4-pixel side insets and
  // the painted frame.
  TRect r = Rect(rect.Left, rect.Top, rect.Left + textWidth_ + 16, rect.Top + textHeight_ + 4);
  int sw = Screen()->Width(), sh = Screen()->Height();
  // Example: a screen 1024 wide and r.Right 1100 give an offset of -78, so the right edge lands at
  // 1022, 2 pixels inside the screen.
  if (r.Right > sw) OffsetRect(r, sw - r.Right - 2, 0);
  if (r.Bottom > sh) OffsetRect(r, 0, sh - r.Bottom - 2);
  THintWindow::ActivateHint(r, text);
}

// Light top and left edges, dark bottom and right edges. The dark right edge runs up to r.Top - 1,
// so it covers the top-right corner pixel.
void THTMLHintWindow::DrawHintFrame(const TRect& r) {
  TCanvas* c = Canvas();
  c->Pen()->SetColor(cl3DLight);
  c->MoveTo(r.Left, r.Bottom - 2);
  c->LineTo(r.Left, r.Top);
  c->LineTo(r.Right - 1, r.Top);
  c->Pen()->SetColor(cl3DDkShadow);
  c->MoveTo(r.Left, r.Bottom - 1);
  c->LineTo(r.Right - 1, r.Bottom - 1);
  c->LineTo(r.Right - 1, r.Top - 1);
}

void THTMLHintWindow::Paint() {
  TRect r = ClientRect();
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(r);
  DrawHintFrame(r);
  TRect t = r;
  t.Left += 4;
  t.Right -= 4;
  // Centers the text height measured in ActivateHint within the client area.
  t.Top = r.Top + (r.Height() - textHeight_) / 2;
  t.Bottom = t.Top + textHeight_ + 8;
  AnsiString link, plain, focused;
  int w = 0, h = 0, count = 0, index = -1;
  TRect anchor;
  // Draws with MeasureOnly and WordWrap false, so each line is painted in one piece and a line
  // wider than t ends in an ellipsis.
  RenderMiniHTML(Canvas(), Caption(), t, nullptr, 0, 0, -1, -1, 1, false, false, false, false, true, false,
                 false, 1.0, clBlue, clNone, clNone, clGray, link, plain, focused, w, h, count, index, anchor,
                 nullptr, nullptr);
}
