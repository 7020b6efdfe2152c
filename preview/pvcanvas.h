// Services the page objects and the preview share: a bitmap drawn stretched
// onto any canvas (printer canvases included), dashed lines for pens wider
// than one pixel, stepped along the line with a pattern of dashes and gaps,
// and the library's one way of reporting an error, a modal box.
//
// The dash state is one for the whole library (main thread only); it is
// valid between a MoveTo and the LineTo calls that follow it on one canvas.
#pragma once

#include <array>

#include "platform/core/component.h"
#include "platform/gui/bitmaps.h"

// Dash patterns (dash, gap, dash, gap) in 0.1 mm by pen style.
using TPvDashPattern = std::array<int32_t, 4>;
constexpr TPvDashPattern PvDashPattern = {6, 10, 6, 10};
constexpr TPvDashPattern PvDotPattern = {1, 10, 1, 10};
constexpr TPvDashPattern PvDashDotPattern = {6, 8, 1, 8};

// Copies the whole bitmap, stretched, into Rect of the canvas.
void PrintBitmap(TCanvas& Canvas, const TRect& Rect, TBitmap& Bitmap);

// The box: the sender's class name, " Error...", two carriage returns and the
// message, with one OK button. Nothing is raised.
void ShowPvError(const TObject* Sender, const AnsiString& Msg);

namespace pvcanvas {

// The gap marker: no colour; the stepper moves without drawing.
constexpr TColor GapMarker = 0x1FFFFFFF;

// Moves the pen to (X, Y), restarts the pattern and makes (X, Y) the current point.
void MoveTo(TCanvas& Canvas, int X, int Y);
// A dashed line from the current point to (X, Y); the pattern's entries are
// converted from 0.1 mm to the canvas's device pixels (an entry below one
// pixel counts as one). A dash or gap still open at (X, Y) is not drawn.
void LineTo(TCanvas& Canvas, int X, int Y, const TPvDashPattern& Pattern);
void Reset(TCanvas& Canvas);
// Steps from the current point to (X, Y) with the running pattern.
void Inter(TCanvas& Canvas, int X, int Y);
// The current point of the stepper.
TPoint CurrentPoint();

}  // namespace pvcanvas
