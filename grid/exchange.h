// Helpers shared by the grid's exchange and printing units: the alignment a
// cell is exported with, progress in percent, numbers read leniently from
// files, and the plain text of a rich-text cell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "grid/zovgrid.h"

namespace gridexchange {

// Counts read from a file or a server beyond these are taken for corruption,
// not for a grid to be made: a grid that large could never have been saved.
constexpr int64_t kMaxColumns = 65536;
constexpr int64_t kMaxRows = 100000000;
// A column width read from a file or a store is taken up to this many
// pixels, so that the widths of as many columns as a grid can have still
// add up within an int wherever the grid lays them out.
constexpr int kMaxColumnWidth = 32000;

// A column width as read, within 0..kMaxColumnWidth.
inline int StoredColWidth(int64_t width) {
  return static_cast<int>(std::clamp<int64_t>(width, 0, kMaxColumnWidth));
}

// Horizontal and vertical alignment of a cell as painting resolves it
// (GetCellAlignment). ACol is a display column.
void CellAlignment(TRirIrovevEdod* grid, int ACol, int ARow, TAlignment& HAlign, TVAlignment& VAlign);
TAlignment CellHAlignment(TRirIrovevEdod* grid, int ACol, int ARow);

// Percent of done out of total (total at least 1), rounded halves to even,
// kept within 0..100.
int16_t Percent(int64_t done, int64_t total);

// Sends progress to the grid's OnFileProgress when the percentage changed.
class TProgress {
 public:
  explicit TProgress(TRirIrovevEdod* grid) : grid_(grid) {}
  // True when an event was sent.
  bool Report(int64_t done, int64_t total);
  // Sends what Report would send for each of done = From .. To in turn,
  // without visiting each (writers pass over rows that hold nothing);
  // After runs after every event sent.
  void Pass(int64_t From, int64_t To, int64_t total, const std::function<void()>& After);

 private:
  TRirIrovevEdod* grid_;
  int last_ = -1;
};

// An integer read the lenient way: leading blanks skipped, an optional sign,
// decimal digits or a hexadecimal number after "$" or "0x", up to the first
// other character; 0 when no digit was read. Values beyond 32 bits saturate.
int64_t LenientInt(const AnsiString& s);

// The text of a rich text as the grid's rich edit reads it.
AnsiString RichToPlain(TRirIrovevEdod* grid, const AnsiString& rtf);

// Characters the CSV reader has looked at so far in this process (separator
// detection, record joining and field splitting together): what a check
// compares with a file's size to see that reading it stays linear.
uint64_t CSVCharsScanned();

}  // namespace gridexchange
