// The grid's way to the process's printer object: the few calls pagination
// and printing make, in one place.
#pragma once

#include "platform/gui/graphics.h"

namespace gridprint {

struct TPrinterGeometry {
  int PageWidth = 0, PageHeight = 0;  // printable area in pixels
  int PixelsPerInchX = 0, PixelsPerInchY = 0;
};

void SetLandscape(bool landscape);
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
