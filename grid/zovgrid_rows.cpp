// Row and column operations: insert, remove, clear and merge whole rows,
// columns and ranges, keeping what the class library's grid does not: the
// sizes of shifted rows and columns, the hidden columns' cells, the hidden
// state flags, the row marks, the cell property objects and the merges.
#include <algorithm>

#include "grid/zovgrid.h"

// A merge cut by an insertion or removal would keep spans that no longer fit
// its cells; such merges are split first. Merges wholly on one side move
// whole and stay right. Only cells holding a property object can be merged,
// so only those are looked at.
void TRirIrovevEdod::SplitMergesAcrossRows(int From, int To) {
  for (const TGridCoord& cell : StoredObjectCells(0, From, AllColCount() - 1, std::min(To, RowCountEx() - 1)))
    if (IsMergedCell(cell.X, cell.Y)) SplitCells(cell.X, cell.Y);
}

void TRirIrovevEdod::SplitMergesAcrossCols(int From, int To) {
  // Column by column, as the merges were met before.
  std::vector<TGridCoord> cells =
      StoredObjectCells(From, 0, std::min(To, AllColCount() - 1), RowCountEx() - 1);
  std::stable_sort(cells.begin(), cells.end(),
                   [](const TGridCoord& a, const TGridCoord& b) { return a.X < b.X; });
  for (const TGridCoord& cell : cells)
    if (IsMergedCell(cell.X, cell.Y)) SplitCells(cell.X, cell.Y);
}

// Merges that straddle the boundary just above row ARow (column ACol).
void TRirIrovevEdod::SplitMergesAtRow(int ARow) {
  if (ARow <= 0 || ARow >= RowCountEx()) return;
  for (int c = 0; c < AllColCount(); ++c)
    if (IsMergedCell(c, ARow) && BaseCell(c, ARow).Y < ARow) SplitCells(c, ARow);
}

void TRirIrovevEdod::SplitMergesAtCol(int ACol) {
  if (ACol <= 0 || ACol >= AllColCount()) return;
  for (const TGridCoord& cell : StoredObjectCells(ACol, 0, ACol, RowCountEx() - 1))
    if (IsMergedCell(ACol, cell.Y) && BaseCell(ACol, cell.Y).X < ACol) SplitCells(ACol, cell.Y);
}

// Frees a property object and the cell graphic it carries.
static void FreeProperties(TObject* o) {
  if (auto* p = dynamic_cast<TCellProperties*>(o)) {
    delete p->GraphicObject;
    delete p;
  }
}

// Column operations reach the hidden rows too: each keeps a text and an
// object per real column, so that it comes back with its cells in place.
void TRirIrovevEdod::HiddenRowsInsertCols(int ACol, int ACount) {
  for (auto& item : hiddenRows_) {
    TStringList& l = item->Items;
    if (ACol > l.Count()) continue;
    for (int i = 0; i < ACount; ++i) l.InsertObject(ACol, AnsiString(), nullptr);
  }
}

void TRirIrovevEdod::HiddenRowsRemoveCols(int ACol, int ACount) {
  for (auto& item : hiddenRows_) {
    TStringList& l = item->Items;
    for (int i = 0; i < ACount && ACol < l.Count(); ++i) {
      if (!keepCellObjects_) FreeProperties(l.Objects(ACol));
      l.Delete(ACol);
    }
  }
}

void TRirIrovevEdod::HiddenRowsMoveCol(int From, int To) {
  for (auto& item : hiddenRows_) {
    TStringList& l = item->Items;
    while (l.Count() <= std::max(From, To)) l.Add(AnsiString());
    l.Move(From, To);
  }
}

// Two cells of a column trade their texts and objects.
void TRirIrovevEdod::ExchangeCells(int ACol, int ARow1, int ARow2) {
  ExchangeStoredCells(ACol, ARow1, ARow2);
  CellPropertiesMoved();
  if (sortMoving_) return;
  InvalidateCell(DisplColOf(ACol), ARow1);
  InvalidateCell(DisplColOf(ACol), ARow2);
}

void TRirIrovevEdod::InsertRows(int ARow, int ACount) {
  if (ACount < 1) return;
  if (ARow < 0 || ARow > RowCountEx()) throw VIruRavaDuriv("Invalid Row accessed");
  SplitMergesAtRow(ARow);
  const int oldRows = RowCountEx();
  // Hidden rows at or after the insertion point keep their place among their
  // neighbours: their real indices move on by the rows inserted. Rows added
  // at the end go after every row, hidden ones included.
  if (!hiddenRows_.empty() && ARow < oldRows) {
    const int realAt = RealRowIndex(ARow);
    for (auto& item : hiddenRows_)
      if (item->Idx >= realAt) item->Idx += ACount;
    hiddenDirty_ = true;
  }
  SetBaseRowCount(oldRows + ACount);
  // The new rows start empty at the end and trade places upwards.
  for (int r = oldRows - 1; r >= ARow; --r) {
    ExchangeStoredRows(r, r + ACount);
    SetRowHeights(r + ACount, RowHeights(r));
  }
  for (int r = ARow; r < ARow + ACount; ++r) SetRowHeights(r, DefaultRowHeight());
  if (static_cast<int>(rowSelect_.size()) > ARow)
    rowSelect_.insert(rowSelect_.begin() + ARow, static_cast<size_t>(ACount), false);
  CellPropertiesMoved();
  SetDisplTextRowLimit(RowCountEx());
  TBaseGrid::Invalidate();
}

// Frees the property objects (and their cell graphics) of a rectangle of
// stored cells, unless the grid keeps them for a caller that moved them. The
// cells looked at are those that hold an object, however large the rectangle.
void TRirIrovevEdod::FreeCellObjects(int ACol1, int ARow1, int ACol2, int ARow2) {
  for (const TGridCoord& cell : StoredObjectCells(ACol1, ARow1, ACol2, ARow2)) {
    const int c = cell.X, r = cell.Y;
    auto* p = dynamic_cast<TCellProperties*>(Objects(c, r));
    if (!p) continue;
    if (keepCellObjects_) {
      SetObjects(c, r, nullptr);
      continue;
    }
    delete p->GraphicObject;
    p->GraphicObject = nullptr;
    SetCellProperties(c, r, nullptr);
  }
}

void TRirIrovevEdod::RemoveRows(int ARow, int ACount) {
  if (ACount < 1 || ARow < 0 || ARow >= RowCountEx()) return;
  ACount = std::min(ACount, RowCountEx() - ARow);
  // A grid keeps at least one row: removing every row clears the last one.
  const bool clearLast = ACount >= RowCountEx();
  if (clearLast) ACount = RowCountEx() - 1;
  const bool requested = editorRequested_, moved = movedFlag_;
  editorRequested_ = false;
  const int oldTop = TopRow(), oldRow = Row();
  BeginUpdate();
  try {
    SplitMergesAcrossRows(ARow, ARow + ACount - 1);
    SplitMergesAtRow(ARow + ACount);
    FreeCellObjects(0, ARow, AllColCount() - 1, ARow + ACount - 1);
    // Rows taken out for good close the gap among the hidden rows' real
    // indices; rows being hidden are the hidden rows themselves.
    if (!hidingRows_ && !hiddenRows_.empty()) {
      std::vector<int> gone;
      for (int d = ARow; d < ARow + ACount; ++d) gone.push_back(RealRowIndex(d));
      for (auto& item : hiddenRows_)
        item->Idx -= static_cast<int>(std::lower_bound(gone.begin(), gone.end(), item->Idx) - gone.begin());
      hiddenDirty_ = true;
    }
    if (clearLast) ClearRect(0, RowCountEx() - 1, AllColCount() - 1, RowCountEx() - 1);
    // Stored rows hold every real column, so the hidden columns move too; the
    // rows below move up as one block and the removed ones drop off the end.
    const int n = RowCountEx();
    for (int r = ARow; r + ACount < n; ++r) {
      ExchangeStoredRows(r, r + ACount);
      SetRowHeights(r, RowHeights(r + ACount));
    }
    if (static_cast<int>(rowSelect_.size()) > ARow)
      rowSelect_.erase(
          rowSelect_.begin() + ARow,
          rowSelect_.begin() + std::min<int>(ARow + ACount, static_cast<int>(rowSelect_.size())));
    SetBaseRowCount(n - ACount);
    CellPropertiesMoved();
    const int normalEnd = RowCountEx() - fixedFooters_;
    if (oldRow >= normalEnd) {
      if (normalEnd > FixedRows()) {
        SetRow(normalEnd - 1);
      } else {
        HideSelection();
      }
    } else if (oldRow < RowCountEx() && oldRow >= FixedRows()) {
      SetRow(oldRow);
      SetTopRow(std::min(oldTop, RowCountEx() - 1));
    }
  } catch (...) {
    EndUpdate();
    editorRequested_ = requested;
    throw;
  }
  EndUpdate();
  editorRequested_ = requested;
  movedFlag_ = moved;
  SetDisplTextRowLimit(RowCountEx());
  CellsChanged(Rect(0, ARow, ColCountEx() - 1, ARow + ACount));
  if (TopRow() >= RowCountEx() - 1) SetTopRow(RowCountEx() - 1);
}

// The rows after the removed ones take their places and the removed ones go:
// the same outcome as RemoveRows, with the current row going back to the first
// normal row when it no longer exists.
void TRirIrovevEdod::RemoveRowsEx(int ARow, int ACount) {
  if (ACount < 1 || ARow < 0 || ARow >= RowCountEx()) return;
  const int oldRow = Row(), oldTop = TopRow();
  RemoveRows(ARow, ACount);
  if (oldRow >= RowCountEx() && RowCountEx() > FixedRows()) {
    SetRow(FixedRows());
    SetTopRow(FixedRows());
  } else if (oldRow < RowCountEx() && oldRow >= FixedRows()) {
    SetRow(oldRow);
    SetTopRow(std::min(oldTop, RowCountEx() - 1));
  }
}

void TRirIrovevEdod::InsertCols(int ACol, int ACount) {
  if (ACount < 1) return;
  if (ACol < 0 || ACol > AllColCount()) throw VIruRavaDuriv("Invalid Column accessed");
  SplitMergesAtCol(ACol);
  const int oldAll = AllColCount();
  const int oldCols = ColCountEx();
  SetBaseColCount(ColCountEx() + ACount);
  // Stored cells shift right over every real column; widths and hidden flags
  // with them.
  for (int c = oldAll - 1; c >= ACol; --c) MoveStoredColumn(c, c + ACount);
  HiddenRowsInsertCols(ACol, ACount);
  for (int c = ColCountEx() - 1; c >= ACol + ACount; --c)
    if (c - ACount < oldCols) SetColWidths(c, ColWidths(c - ACount));
  for (int c = std::min(oldAll - 1 + ACount, 255); c >= ACol + ACount; --c) {
    visibleCol_[static_cast<size_t>(c)] = visibleCol_[static_cast<size_t>(c - ACount)];
    allColWidths_[static_cast<size_t>(c)] = allColWidths_[static_cast<size_t>(c - ACount)];
  }
  for (int c = ACol; c < ACol + ACount; ++c) {
    if (c < 256) visibleCol_[static_cast<size_t>(c)] = true;
    if (c < ColCountEx()) SetColWidths(c, DefaultColWidth());
  }
  CellPropertiesMoved();
  TBaseGrid::Invalidate();
}

void TRirIrovevEdod::RemoveCols(int ACol, int ACount) {
  if (ACount < 1 || ACol < 0 || ACol >= AllColCount()) return;
  ACount = std::min(ACount, AllColCount() - ACol);
  if (ACount >= ColCountEx()) throw VIruRavaDuriv("Cannot remove every column of the grid");
  SplitMergesAcrossCols(ACol, ACol + ACount - 1);
  SplitMergesAtCol(ACol + ACount);
  ClearCols(ACol, ACount);
  const int oldAll = AllColCount();
  for (int i = 0; i < ACount; ++i) MoveStoredColumn(ACol, oldAll - 1);
  HiddenRowsRemoveCols(ACol, ACount);
  for (int c = ACol; c + ACount < ColCountEx(); ++c) SetColWidths(c, ColWidths(c + ACount));
  int hiddenGone = 0;
  for (int c = ACol; c < ACol + ACount && c < 256; ++c)
    if (!visibleCol_[static_cast<size_t>(c)]) ++hiddenGone;
  for (int c = ACol; c < 256; ++c) {
    const int from = c + ACount;
    visibleCol_[static_cast<size_t>(c)] = from < 256 ? visibleCol_[static_cast<size_t>(from)] : true;
    allColWidths_[static_cast<size_t>(c)] = from < 256 ? allColWidths_[static_cast<size_t>(from)] : 0;
  }
  numHiddenColumns_ -= hiddenGone;
  SetBaseColCount(ColCountEx() - (ACount - hiddenGone));
  CellPropertiesMoved();
  CellsChanged(Rect(ACol, 0, ACol + ACount, RowCountEx() - 1));
}

// ---- clearing

// Only the stored cells of the rectangle are visited: clearing a grid costs
// what it holds, not the size it claims.
void TRirIrovevEdod::ClearRect(int ACol1, int ARow1, int ACol2, int ARow2) {
  ACol1 = std::max(ACol1, 0);
  ARow1 = std::max(ARow1, 0);
  const int last = std::min(ARow2, RowCountEx() - 1);
  for (const TGridCoord& cell : StoredObjectCells(ACol1, ARow1, ACol2, last)) {
    const int c = cell.X, r = cell.Y;
    if (!HasCellProperties(c, r)) continue;
    if (IsMergedCell(c, r) && !keepCellObjects_) SplitCells(c, r);
    FreeCellObjects(c, r, c, r);
  }
  if (ClearStoredTexts(ACol1, ARow1, ACol2, last) > 0) InvalidateGrid();
  CellsChanged(Rect(ACol1, ARow1, ACol2, ARow2));
}

void TRirIrovevEdod::ClearRows(int ARow, int Count) {
  if (RowCountEx() < 1 || ColCountEx() < 1 || Count < 1) return;
  ClearRect(0, ARow, ColCountEx() - 1 + numHiddenColumns_, ARow + Count - 1);
}

void TRirIrovevEdod::ClearCols(int ACol, int Count) {
  if (RowCountEx() < 1 || ColCountEx() < 1 || Count < 1) return;
  ClearRect(ACol, 0, ACol + Count - 1, RowCountEx() - 1);
}

void TRirIrovevEdod::ClearNormalCells() {
  ClearRect(FixedCols(), FixedRows(), ColCountEx() - 1 + numHiddenColumns_ - fixedRightCols_,
            RowCountEx() - 1 - fixedFooters_);
}

void TRirIrovevEdod::ClearSelection() {
  if (mouseActions_->DisjunctRowSelect()) {
    for (int r = FixedRows(); r < static_cast<int>(rowSelect_.size()) && r < RowCountEx(); ++r)
      if (rowSelect_[static_cast<size_t>(r)]) ClearRows(r, 1);
    return;
  }
  TGridRect s = Selection();
  ClearRect(s.Left, s.Top, s.Right, s.Bottom);
}

void TRirIrovevEdod::Clear() {
  if (ColCountEx() > 0 && RowCountEx() > 0)
    ClearRect(0, 0, ColCountEx() - 1 + numHiddenColumns_, RowCountEx() - 1);
  searchInc_.clear();
}

// Takes every marked normal row out, by removing or hiding it; a grid keeps
// at least one row.
void TRirIrovevEdod::TakeMarkedRows(bool hide) {
  BeginUpdate();
  try {
    int r = FixedRows();
    while (r < RowCountEx()) {
      if (r < static_cast<int>(rowSelect_.size()) && rowSelect_[static_cast<size_t>(r)] && RowCountEx() > 1) {
        if (hide) {
          rowSelect_[static_cast<size_t>(r)] = false;
          HideRows(RealRowIndex(r), RealRowIndex(r));
        } else {
          RemoveRows(r, 1);
        }
      } else {
        ++r;
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TRirIrovevEdod::RemoveSelectedRows() {
  TakeMarkedRows(false);
}

void TRirIrovevEdod::HideSelectedRows() {
  TakeMarkedRows(true);
}

// ---- merging runs of equal texts

void TRirIrovevEdod::MergeColumnCells(int ACol, bool MainMerge) {
  const int first = FixedRows(), last = RowCountEx() - 1 - fixedFooters_;
  if (first > last) return;
  int start = first, len = 1;
  for (int r = first + 1; r <= last; ++r) {
    if (Cells(ACol, r) == Cells(ACol, r - 1) && (MainMerge || RowSpanIdentical(r, r - 1))) {
      ++len;
      continue;
    }
    if (len > 1) MergeCells(ACol, start, 1, len);
    start = r;
    len = 1;
  }
  if (len > 1) MergeCells(ACol, start, 1, len);
}

void TRirIrovevEdod::MergeRowCells(int ARow, bool MainMerge) {
  const int first = FixedCols(), last = ColCountEx() - 1 - fixedRightCols_;
  if (first > last) return;
  int start = first, len = 1;
  for (int c = first + 1; c <= last; ++c) {
    if (Cells(c, ARow) == Cells(c - 1, ARow) && (MainMerge || ColSpanIdentical(c, c - 1))) {
      ++len;
      continue;
    }
    if (len > 1) MergeCells(start, ARow, len, 1);
    start = c;
    len = 1;
  }
  if (len > 1) MergeCells(start, ARow, len, 1);
}

void TRirIrovevEdod::SplitColumnCells(int ACol) {
  int r = FixedRows();
  while (r < RowCountEx() - fixedFooters_) {
    if (IsMergedCell(ACol, r)) {
      TGridRect full = FullCell(ACol, r);
      SplitCells(ACol, r);
      r = full.Bottom + 1;
    } else {
      ++r;
    }
  }
}

void TRirIrovevEdod::SplitRowCells(int ARow) {
  int c = FixedCols();
  while (c < ColCountEx() - fixedRightCols_) {
    if (IsMergedCell(c, ARow)) {
      TGridRect full = FullCell(c, ARow);
      SplitCells(c, ARow);
      c = full.Right + 1;
    } else {
      ++c;
    }
  }
}

void TRirIrovevEdod::MergeCols(int ACol1, int ACol2) {
  for (int r = FixedRows(); r < RowCountEx(); ++r)
    SetCells(ACol1, r, Trim(Cells(ACol1, r) + " " + Cells(ACol2, r)));
  RemoveCols(ACol2, 1);
}

bool TRirIrovevEdod::IsCell(const AnsiString& S, int& ACol, int& ARow) {
  for (int r = 0; r < RowCountEx(); ++r) {
    for (int c = 0; c < ColCountEx(); ++c) {
      if (Cells(c, r) == S) {
        ACol = c;
        ARow = r;
        return true;
      }
    }
  }
  return false;
}
