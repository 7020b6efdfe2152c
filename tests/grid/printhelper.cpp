// The printer object for the print tests.
#include "tests/grid/printhelper.h"

#include <QPainter>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "grid/zovgrid.h"
#include "platform/gui/printers.h"

namespace gridtest {

// The source is static so the pointer handed to SetPrinterSource stays valid after this returns;
// index 0 is its only entry, and the file name is then set on that selected printer.
void UsePdfPrinter(const AnsiString& FileName) {
  static gui::TFixedPrinterSource source({gui::BuiltinPdfPrinter()});
  gui::SetPrinterSource(&source);
  Printer()->SetPrinterIndex(0);
  Printer()->SetFileName(FileName);
}

// An empty list, static for the same reason as the PDF source.
void UseNoPrinter() {
  static gui::TFixedPrinterSource none({});
  gui::SetPrinterSource(&none);
}

// Reads the whole file as bytes and counts each "/Type /Page" followed by some character other
// than "s", so the "/Pages" tree node is not counted; a file that cannot be opened gives an empty
// string and 0.
int PdfPageCount(const AnsiString& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::regex page("/Type\\s*/Page[^s]");
  return static_cast<int>(
      std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
}

// Device pixels become points by multiplying by points per inch over the device's dots per inch;
// at 72 and 600 the factor is 0.12, so a 100 pixel offset lies 12 points in.
pdftest::Box PrintableBox() {
  TPrinter* p = Printer();
  const double x = pdftest::PointsPerInch / p->GetDeviceCaps(LOGPIXELSX);
  const double y = pdftest::PointsPerInch / p->GetDeviceCaps(LOGPIXELSY);
  const double left = p->GetDeviceCaps(PHYSICALOFFSETX) * x, top = p->GetDeviceCaps(PHYSICALOFFSETY) * y;
  return pdftest::Box{left, top, left + p->PageWidth() * x, top + p->PageHeight() * y};
}

// The wrapper records the announced count and still calls any handler set before; that handler is
// restored right after Print, since the lambda refers to the local out.
PrintedGrid PrintToPdf(TRirIrovevEdod* g, const AnsiString& FileName) {
  UsePdfPrinter(FileName);
  PrintedGrid out;
  auto kept = g->OnPrintStart;
  g->OnPrintStart = [&](TObject* sender, int pages, int& from, int& to) {
    out.announced = pages;
    if (kept) kept(sender, pages, from, to);
  };
  g->Print();
  g->OnPrintStart = kept;
  out.pages = pdftest::ReadPdf(FileName);
  out.printable = PrintableBox();
  pdftest::KeepForALook(FileName);
  return out;
}

// Sizes in 0.1 mm become pixels as size * dpi / 254, truncated: 1200 at 200 dpi gives 944. The
// canvas drops the painter before the painter ends.
QImage PrintedPage(TRirIrovevEdod* g, int width, int height, int dpi) {
  QImage image(width * dpi / 254, height * dpi / 254, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254 + 0.5));
  image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254 + 0.5));
  QPainter p(&image);
  TCanvas canvas;
  canvas.SetHandle(&p);
  g->PrintDraw(&canvas, Rect(0, 0, image.width(), image.height()));
  canvas.SetHandle(nullptr);
  p.end();
  return image;
}

}  // namespace gridtest
