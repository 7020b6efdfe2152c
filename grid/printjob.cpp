// The grid's way to the process's printer object.
#include "grid/printjob.h"

#include "platform/gui/printers.h"

namespace gridprint {

void SetLandscape(bool landscape) {
  Printer()->SetOrientation(landscape ? poLandscape : poPortrait);
}

TPrinterGeometry Geometry() {
  TPrinter* p = Printer();
  return TPrinterGeometry{p->PageWidth(), p->PageHeight(), p->GetDeviceCaps(LOGPIXELSX),
                          p->GetDeviceCaps(LOGPIXELSY)};
}

TCanvas* BeginDoc(const AnsiString& title) {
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
  if (Printer()->Printing()) Printer()->Abort();
}

int LandscapeAngle() {
  return Printer()->PrinterIndex() >= 0 ? 90 : 0;
}

}  // namespace gridprint
