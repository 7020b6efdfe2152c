// The grid's way to the process's printer object: the few calls pagination
// and printing make, in one place.
#pragma once

#include <QPainter>

#include "platform/gui/graphics.h"

// Raster operations of bitmap copies.
constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                   NOTSRCCOPY = 0x00330008, MERGEPAINT = 0x00BB0226;

namespace gridprint {

// How a painter combines a copied bitmap with what the page holds for a
// raster operation (with the bitmap inverted first where InvertSource says
// so). A device that cannot combine pixels (a PDF) gets the blend that gives
// the same result over white paper and black ink; false for an operation the
// grid does not know.
bool RopMode(QPainter* Painter, uint32_t Rop, QPainter::CompositionMode& Mode, bool& InvertSource);

struct TPrinterGeometry {
  int PageWidth = 0, PageHeight = 0;  // printable area in pixels
  int PixelsPerInchX = 0, PixelsPerInchY = 0;
};

void SetLandscape(bool landscape);
// Raises the printer's error when there is no printer: a page of no size
// would lay a job out that can never print.
TPrinterGeometry Geometry();
// Starts a job and returns the canvas of its first sheet.
TCanvas* BeginDoc(const AnsiString& title);
void NewPage();
void EndDoc();
// Ends a job that failed half way, so that the next one can start.
void AbortDoc();
// 90 for a printer that turns landscape pages counter-clockwise, 0 without a printer.
int LandscapeAngle();

}  // namespace gridprint
