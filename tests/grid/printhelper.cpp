// The printer object for the print tests.
#include "tests/grid/printhelper.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/gui/printers.h"

namespace gridtest {

void UsePdfPrinter(const AnsiString& FileName) {
  static gui::TFixedPrinterSource source({gui::BuiltinPdfPrinter()});
  gui::SetPrinterSource(&source);
  Printer()->SetPrinterIndex(0);
  Printer()->SetFileName(FileName);
}

void UseNoPrinter() {
  static gui::TFixedPrinterSource none({});
  gui::SetPrinterSource(&none);
}

int PdfPageCount(const AnsiString& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::regex page("/Type\\s*/Page[^s]");
  return static_cast<int>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
}

}  // namespace gridtest
