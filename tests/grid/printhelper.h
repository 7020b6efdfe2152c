// The printer object for the print tests, kept out of the grid's headers
// (the printer unit and the grid's print settings each name an orientation).
#pragma once

#include "platform/core/sysutils.h"

namespace gridtest {

// Selects the built-in PDF printer alone and makes its jobs write FileName.
void UsePdfPrinter(const AnsiString& FileName);
// Leaves the process without any printer.
void UseNoPrinter();
// Pages of a PDF file written by the printer.
int PdfPageCount(const AnsiString& FileName);

}  // namespace gridtest
