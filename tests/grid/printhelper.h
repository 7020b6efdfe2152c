// The printer object for the print tests, kept out of the grid's headers
// (the printer unit and the grid's print settings each name an orientation).
#pragma once

#include <QImage>

#include "platform/core/sysutils.h"

class TRirIrovevEdod;

namespace gridtest {

// Selects the built-in PDF printer alone and makes its jobs write FileName.
void UsePdfPrinter(const AnsiString& FileName);
// Leaves the process without any printer.
void UseNoPrinter();
// Pages of a PDF file written by the printer.
int PdfPageCount(const AnsiString& FileName);
// The grid's PrintDraw on a white page of width x height in 0.1 mm at dpi.
QImage PrintedPage(TRirIrovevEdod* g, int width, int height, int dpi);

}  // namespace gridtest
