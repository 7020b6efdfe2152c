// Formatted text drawing on a canvas with the system's text-format flags:
// single or several lines, word breaking, alignment in a rectangle, tab
// expansion, "&" prefix processing, end ellipsis and measuring only
// (DT_CALCRECT). Text is drawn in the canvas font and colour with a
// transparent background, clipped to the rectangle unless DT_NOCLIP.
#pragma once

#include <cstdint>

#include "platform/gui/graphics.h"

// The flags beyond those graphics.h defines.
constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_TABSTOP = 0x80;
constexpr uint32_t DT_EXTERNALLEADING = 0x200;
constexpr uint32_t DT_EDITCONTROL = 0x2000;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr uint32_t DT_RTLREADING = 0x20000;

// Draws (or with DT_CALCRECT measures) text in r and returns the height of the
// text. DT_CALCRECT sets r's right edge to the widest line (keeping the width
// when breaking words) and its bottom to the total height. DT_VCENTER and
// DT_BOTTOM place a single line; several lines start at the top.
int DrawText(TCanvas* canvas, const AnsiString& text, TRect& r, uint32_t format);
inline int DrawTextEx(TCanvas* canvas, const AnsiString& text, TRect& r, uint32_t format) {
  return DrawText(canvas, text, r, format);
}

// Text with its baseline turned by angle tenths of a degree counter-clockwise
// around its top-left corner (x, y), clipped to clip when clip is not empty.
void DrawRotatedText(TCanvas* canvas, int x, int y, int angleTenths, const AnsiString& text,
                     const TRect& clip);

// Pixels per logical inch of the device the canvas draws on: 96 on the
// screen and on images, the device's own on printers and metafiles.
int CanvasPixelsPerInchX(const TCanvas* canvas);
int CanvasPixelsPerInchY(const TCanvas* canvas);
int MulDiv(int number, int numerator, int denominator);
