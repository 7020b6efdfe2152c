// Workbooks in the Office Open XML spreadsheet format (.xlsx): the cell
// values of every worksheet, read with libzip and expat and written as a new
// workbook with libxlsxwriter. Values only: numbers, texts, booleans, dates
// and error values; formulas come back as their last computed values. A
// workbook read from a file is saved by editing its package (xlsxedit), so
// that what this model does not hold is kept there.
//
// Texts (cell texts and sheet names) are UTF-8 here.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/comobj.h"

namespace office {

constexpr int kXlsxMaxRows = 1048576;
constexpr int kXlsxMaxCols = 16384;

// A rectangle of cells, rows and columns from 1, both ends included.
struct TCellArea {
  int Top, Left, Bottom, Right;
  bool Holds(int row, int col) const { return row >= Top && row <= Bottom && col >= Left && col <= Right; }
};

struct TSheetData {
  AnsiString Name;
  bool Hidden = false;
  // By (row, column), both from 1; an empty cell has no entry.
  std::map<std::pair<int, int>, Variant> Cells;
  // Where the sheet stands in the file it was read from and under which
  // name; Part is empty for a sheet made since.
  AnsiString Part, SavedName;
  // The areas whose values were put since the sheet was read or saved.
  std::vector<TCellArea> Written;
};

struct TWorkbookData {
  std::vector<std::shared_ptr<TSheetData>> Sheets;
  size_t ActiveSheet = 0;
};

// EOleException with Source on any failure: a missing file, a legacy binary
// workbook, a file that is no workbook or is damaged.
TWorkbookData ReadXlsx(const AnsiString& FileName, const AnsiString& Source);
// A new workbook, written atomically; the workbook must have a sheet.
void WriteXlsx(const TWorkbookData& Book, const AnsiString& FileName, const AnsiString& Source);

// The error values of cells: "#N/A" and its code (0x800A07FA), and back.
Variant ErrorValue(const AnsiString& text);
AnsiString ErrorText(const Variant& error);

}  // namespace office
