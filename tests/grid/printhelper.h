// The printer object for the print tests, kept out of the grid's headers
// (the printer unit and the grid's print settings each name an orientation).
#pragma once

#include <QImage>
#include <vector>

#include "platform/core/sysutils.h"
#include "tests/pdf/pdfread.h"

class TRirIrovevEdod;

namespace gridtest {

// Selects the built-in PDF printer alone and makes its jobs write FileName.
void UsePdfPrinter(const AnsiString& FileName);
// Leaves the process without any printer.
void UseNoPrinter();
// Pages of a PDF file written by the printer.
int PdfPageCount(const AnsiString& FileName);
// What a grid printed to the PDF printer shows, read back with Poppler.
struct PrintedGrid {
  int announced = 0;  // the page count the grid reported before printing
  std::vector<pdftest::Page> pages;
  pdftest::Box printable;  // the printer's printable area in the job's orientation
};
// Prints the whole grid (Print) to FileName through the PDF printer (kept
// for a look where VEX_PRINT_KEEP says).
PrintedGrid PrintToPdf(TRirIrovevEdod* g, const AnsiString& FileName);
// The printable area of the selected printer in points, in its orientation.
pdftest::Box PrintableBox();

// The grid's PrintDraw on a white page of width x height in 0.1 mm at dpi.
QImage PrintedPage(TRirIrovevEdod* g, int width, int height, int dpi);

}  // namespace gridtest
