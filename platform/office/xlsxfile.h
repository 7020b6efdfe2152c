// Workbooks in the Office Open XML spreadsheet format (.xlsx): the cell
// values of every worksheet, read with libzip and expat and written with
// libxlsxwriter. Values only: numbers, texts, booleans, dates and error
// values; formulas come back as their last computed values, and formatting,
// merged cells, charts and chart sheets are not kept.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/comobj.h"

namespace office {

constexpr int kXlsxMaxRows = 1048576;
constexpr int kXlsxMaxCols = 16384;

struct TSheetData {
  AnsiString Name;
  bool Hidden = false;
  // By (row, column), both from 1; an empty cell has no entry.
  std::map<std::pair<int, int>, Variant> Cells;
};

struct TWorkbookData {
  std::vector<std::shared_ptr<TSheetData>> Sheets;
  size_t ActiveSheet = 0;
};

// EOleException with Source on any failure: a missing file, a legacy binary
// workbook, a file that is no workbook or is damaged.
TWorkbookData ReadXlsx(const AnsiString& FileName, const AnsiString& Source);
// Written atomically; the workbook must have a sheet.
void WriteXlsx(const TWorkbookData& Book, const AnsiString& FileName, const AnsiString& Source);

// The error values of cells: "#N/A" and its code (0x800A07FA), and back.
Variant ErrorValue(const AnsiString& text);
AnsiString ErrorText(const Variant& error);

}  // namespace office
