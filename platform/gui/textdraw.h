// Formatted text on a canvas, as the system's DrawText lays it out: single
// or several lines, word breaking (between characters too with
// DT_EDITCONTROL), alignment in a rectangle, tab expansion, "&" prefixes,
// end ellipsis, external leading, and measuring only (DT_CALCRECT). Text is
// drawn in the canvas font and colour, its background filled with the brush
// colour only when the canvas's background mode is OPAQUE (a solid brush,
// unless SetBkMode says otherwise), and clipped to the rectangle unless
// DT_NOCLIP. Under MM_LOMETRIC the lines still run down the page.
#pragma once

#include <cstdint>

#include "platform/gui/graphics.h"

constexpr uint32_t DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                   DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
                   DT_TABSTOP = 0x80, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400,
                   DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000, DT_END_ELLIPSIS = 0x8000,
                   DT_RTLREADING = 0x20000;

// Draws (or with DT_CALCRECT measures) text in r and returns the height of the
// text. DT_CALCRECT sets r's right edge to the widest line and its bottom to
// the total height. DT_VCENTER and DT_BOTTOM place a single line; several
// lines start at the top.
int DrawText(TCanvas* canvas, const AnsiString& text, TRect& r, uint32_t format);
inline int DrawTextEx(TCanvas* canvas, const AnsiString& text, TRect& r, uint32_t format) {
  return DrawText(canvas, text, r, format);
}

// Text with its baseline turned by angle tenths of a degree counter-clockwise
// around its top-left corner (x, y), clipped to clip when clip is not empty.
void DrawRotatedText(TCanvas* canvas, int x, int y, int angleTenths, const AnsiString& text,
                     const TRect& clip);

// Widths measured by the text layout so far, in the whole process: its cost,
// for those who watch that it follows the text.
uint64_t TextMeasureCalls();

// Pixels per logical inch of the device the canvas draws on: 96 on the
// screen and on images, the device's own on printers and metafiles.
int CanvasPixelsPerInchX(const TCanvas* canvas);
int CanvasPixelsPerInchY(const TCanvas* canvas);
