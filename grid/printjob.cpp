// The grid's way to the process's printer object.
#include "grid/printjob.h"

#include <QPaintEngine>

#include "platform/gui/printers.h"

namespace gridprint {

void SetLandscape(bool landscape) {
  // true picks landscape; false picks portrait.
  Printer()->SetOrientation(landscape ? poLandscape : poPortrait);
}

TPrinterGeometry Geometry() {
  TPrinter* p = Printer();
  // Runs before any size is read.
  p->CheckPrinter();
  return TPrinterGeometry{p->PageWidth(), p->PageHeight(), p->GetDeviceCaps(LOGPIXELSX),
                          p->GetDeviceCaps(LOGPIXELSY)};
}

TCanvas* BeginDoc(const AnsiString& title) {
  // The title is set first so that the job starts with it.
  Printer()->SetTitle(title);
  Printer()->BeginDoc();
  return Printer()->Canvas();
}

void NewPage() {
  Printer()->NewPage();
}

void EndDoc() {
  Printer()->EndDoc();
}

void AbortDoc() {
  // Does nothing while no job is printing, so calling it twice, or after EndDoc, is harmless.
  if (Printer()->Printing()) Printer()->Abort();
}

int LandscapeAngle() {
  // A negative printer index means no printer is selected, so the angle is 0.
  return Printer()->PrinterIndex() >= 0 ? 90 : 0;
}

bool RopMode(QPainter* Painter, uint32_t Rop, QPainter::CompositionMode& Mode, bool& InvertSource) {
  // A null painter has no engine; it gets the non-raster blends.
  const QPaintEngine* engine = Painter ? Painter->paintEngine() : nullptr;
  // Only the raster engine combines pixels; a PDF's claims it cannot keep.
  const bool raster = engine && engine->type() == QPaintEngine::Raster;
  // Cleared first, so only the two inverting cases set it; on an unknown Rop both outputs are left
  // as they were except this one.
  InvertSource = false;
  switch (Rop) {
    case SRCCOPY:
      Mode = QPainter::CompositionMode_SourceOver;
      return true;
    case SRCINVERT:
      // Over black, and white under black, the difference is the exclusive or.
      Mode = raster ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_Difference;
      return true;
    case SRCAND:
      // Multiply keeps the page where the source is white and makes it black where the source is
      // black, as AND does.
      Mode = raster ? QPainter::RasterOp_SourceAndDestination : QPainter::CompositionMode_Multiply;
      return true;
    case SRCPAINT:
      // Lighten takes the lighter of the two, which matches OR on black and white.
      Mode = raster ? QPainter::RasterOp_SourceOrDestination : QPainter::CompositionMode_Lighten;
      return true;
    case NOTSRCCOPY:
      // Off the raster engine the inversion is left to the caller through InvertSource, then the
      // bitmap is drawn plainly.
      Mode = raster ? QPainter::RasterOp_NotSource : QPainter::CompositionMode_SourceOver;
      InvertSource = !raster;
      return true;
    case MERGEPAINT:
      // Lighten of the inverted source gives NOT source OR page.
      Mode = raster ? QPainter::RasterOp_NotSourceOrDestination : QPainter::CompositionMode_Lighten;
      InvertSource = !raster;
      return true;
    default:
      return false;
  }
}

}  // namespace gridprint
