// Workbooks in the Office Open XML spreadsheet format (.xlsx): the cell
// values of every worksheet, read with libzip and expat and written as a new
// workbook with libxlsxwriter. Values only: numbers, texts, booleans, dates
// and error values; formulas come back as their last computed values. A
// workbook read from a file is saved by editing its package (xlsxedit), so
// that what this model does not hold is kept there.
//
// Texts (cell texts and sheet names) are UTF-8 here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/comobj.h"

namespace office {

constexpr int kXlsxMaxRows = 1048576;
constexpr int kXlsxMaxCols = 16384;
// The characters a cell's text holds at most (what the format allows).
constexpr size_t kXlsxMaxText = 32767;
// What a workbook read from a file may cost: what one part of the package
// may inflate to, what the reader keeps of the workbook (cells, texts,
// relationships, formats), and how deep its elements may nest. A file past
// any of them is refused with a message, before memory runs out.
constexpr uint64_t kXlsxMaxPartBytes = uint64_t(256) << 20;
constexpr uint64_t kXlsxMaxBookBytes = uint64_t(1) << 30;
constexpr int kXlsxMaxDepth = 256;
// The memory a cell is counted at, its text aside (the cell's entry and
// its value).
constexpr uint64_t kXlsxCellCost = sizeof(Variant) + 64;

struct TSheetData;

// Where the cells of a sheet of a workbook on file come from: they are
// read when the sheet is first used, so that opening a workbook reads its
// list of sheets, not every sheet.
class TSheetSource {
 public:
  virtual ~TSheetSource() = default;
  virtual void Read(TSheetData& sheet) = 0;
};

// A rectangle of cells, rows and columns from 1, both ends included.
struct TCellArea {
  int Top, Left, Bottom, Right;
  bool Holds(int row, int col) const { return row >= Top && row <= Bottom && col >= Left && col <= Right; }
};

struct TSheetData {
  AnsiString Name;
  bool Hidden = false;
  // By (row, column), both from 1; an empty cell has no entry. Valid after
  // Load.
  std::map<std::pair<int, int>, Variant> Cells;
  // Where the sheet stands in the file it was read from and under which
  // name; Part is empty for a sheet made since.
  AnsiString Part, SavedName;
  // The areas whose values were put since the sheet was read or saved.
  std::vector<TCellArea> Written;
  std::shared_ptr<TSheetSource> Source;  // until the cells are read
  // The areas whose values were put before the cells were read: values
  // are put without reading the sheet (a save needs only what was put), and
  // what the file holds there is not taken when it is read.
  std::vector<TCellArea> PutUnread;

  // Reads the cells from the file when that is not done yet (once, when it
  // succeeds); EOleException when the sheet cannot be read.
  void Load() {
    if (!Source) return;
    std::map<std::pair<int, int>, Variant> put;
    put.swap(Cells);
    try {
      Source->Read(*this);
    } catch (...) {
      Cells.swap(put);
      throw;
    }
    for (const TCellArea& a : PutUnread)
      for (auto it = Cells.lower_bound({a.Top, a.Left}); it != Cells.end() && it->first.first <= a.Bottom;)
        it = a.Holds(it->first.first, it->first.second) ? Cells.erase(it) : std::next(it);
    for (auto& [at, value] : put) Cells[at] = std::move(value);
    PutUnread.clear();
    Source.reset();
  }
};

struct TWorkbookData {
  std::vector<std::shared_ptr<TSheetData>> Sheets;
  size_t ActiveSheet = 0;
};

// EOleException with Source on any failure: a missing file, a legacy binary
// workbook, a file that is no workbook or is damaged. The sheets' cells are
// read at their Load.
TWorkbookData ReadXlsx(const AnsiString& FileName, const AnsiString& Source);
// A new workbook, written atomically; the workbook must have a sheet.
void WriteXlsx(const TWorkbookData& Book, const AnsiString& FileName, const AnsiString& Source);

// The error values of cells: "#N/A" and its code (0x800A07FA), and back.
Variant ErrorValue(const AnsiString& text);
AnsiString ErrorText(const Variant& error);

// Names within a package, shared by the reader and the editor: a
// relationship's target, relative to the folder of the part that names it
// (or absolute from the package root), as a part name; the relationships
// part of a part; a column's letters ("B") and a cell's name ("B12") from
// its row and column, both from 1.
AnsiString ResolvePart(const AnsiString& fromPart, const AnsiString& target);
AnsiString RelsOf(const AnsiString& part);
AnsiString ColumnName(int col);
AnsiString CellName(int row, int col);

}  // namespace office
