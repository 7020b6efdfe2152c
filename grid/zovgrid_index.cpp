// Display and real indices: hidden columns (marked, their cells left where
// they are past ColCount), hidden rows (taken out into the hidden-row list),
// the accessors by real index, the save range, grouping and the row filter.
#include <algorithm>
#include <cmath>

#include "grid/zovgrid.h"

// ---- the hidden columns counted in

TRirIrovevEdod::HiddenColsIn::HiddenColsIn(TRirIrovevEdod* g) : grid(g), added(g->numHiddenColumns_) {
  // With no hidden columns, this is a no-op. Otherwise it records the width of each shown column
  // and widens the grid by the hidden count, so the hidden columns' cells can be reached for as
  // long as this object lives.
  if (added == 0) return;
  widths.reserve(static_cast<size_t>(g->ColCountEx()));
  for (int c = 0; c < g->ColCountEx(); ++c) widths.push_back(g->ColWidths(c));
  g->SetBaseColCount(g->ColCountEx() + added);
}

TRirIrovevEdod::HiddenColsIn::~HiddenColsIn() {
  if (added == 0) return;
  // Narrows the grid back, then restores the recorded widths, which the change of column count may
  // have altered.
  grid->SetBaseColCount(grid->ColCountEx() - added);
  for (int c = 0; c < static_cast<int>(widths.size()) && c < grid->ColCountEx(); ++c)
    grid->SetColWidths(c, widths[static_cast<size_t>(c)]);
}

// ---- remapping

int TRirIrovevEdod::RemapCol(int d) const {
  // Maps a display column to a real one by counting visible slots among the first 256. For
  // example, with column 1 hidden, display 2 gives real 3. Columns from 256 up, and every column
  // when nothing is hidden, pass through unchanged. A display column that cannot be found gives 0.
  if (d >= 256 || numHiddenColumns_ == 0) return d;
  if (d < 0) return d;
  int seen = 0;
  for (int i = 0; i < 256; ++i) {
    if (!visibleCol_[static_cast<size_t>(i)]) continue;
    if (seen == d) return i;
    ++seen;
  }
  return 0;
}

int TRirIrovevEdod::RemapColInv(int c) const {
  // Maps a real column to a display one by subtracting the hidden columns before it. For example,
  // with column 1 hidden, real 3 gives display 2.
  if (c <= 0 || numHiddenColumns_ == 0) return c;
  int hidden = 0;
  for (int i = 0; i < std::min(c, 256); ++i)
    if (!visibleCol_[static_cast<size_t>(i)]) ++hidden;
  return c - hidden;
}

// When a merged cell starts in a hidden column of the same row, and that column maps to display
// column d, the merge's base column is returned instead. For example, with column 1 hidden and
// columns 1–2 merged, display 1 gives 1 rather than 2.
int TRirIrovevEdod::ShownRealCol(int d, int r) const {
  const int c = RemapCol(d);
  if (numHiddenColumns_ == 0 || c < 0 || r < 0 || !IsMergedCell(c, r)) return c;
  const TPoint b = BaseCell(c, r);
  return IsHiddenColumn(b.X) && b.Y == r && RemapColInv(b.X) == d ? b.X : c;
}

// The hidden rows' real indices in order, with their places in the hidden
// list; rebuilt after a change, so that every lookup is a binary search.
const std::vector<std::pair<int, int>>& TRirIrovevEdod::HiddenIndex() const {
  // Rebuilt only when hiddenDirty_ is set. Entries sort by real index, then by their place in the
  // hidden list.
  if (hiddenDirty_) {
    hiddenIndex_.clear();
    for (size_t i = 0; i < hiddenRows_.size(); ++i)
      hiddenIndex_.emplace_back(hiddenRows_[i]->Idx, static_cast<int>(i));
    std::sort(hiddenIndex_.begin(), hiddenIndex_.end());
    hiddenDirty_ = false;
  }
  return hiddenIndex_;
}

int TRirIrovevEdod::RemapRow(int r) const {
  const auto& h = HiddenIndex();
  // Subtracts the hidden rows whose real index is below r. For example, with rows 2 and 5 hidden,
  // real row 6 gives display row 4. A hidden row maps to the display row it would take if shown.
  auto below = std::lower_bound(h.begin(), h.end(), std::make_pair(r, -1)) - h.begin();
  return r - static_cast<int>(below);
}

int TRirIrovevEdod::RemapRowInv(int d) const {
  if (d < 0) return -1;
  // Before the hidden row at sorted place i stand Idx - i shown rows; the
  // shown row d has every hidden row with at most d shown rows before it
  // ahead of it.
  const auto& h = HiddenIndex();
  size_t lo = 0, hi = h.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    // For example, with rows 2 and 5 hidden and d 3: 2 − 0 ≤ 3, but 5 − 1 > 3, so lo is 1 and the
    // real row is 4.
    if (h[mid].first - static_cast<int>(mid) <= d) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return d + static_cast<int>(lo);
}

// ---- access by real index

TStrings* TRirIrovevEdod::HiddenRow(int r) const {
  const auto& h = HiddenIndex();
  // The comparator looks only at real indices. When an index appears more than once, the last
  // entry in the range is used, which has the highest place in the hidden list.
  auto range = std::equal_range(h.begin(), h.end(), std::make_pair(r, 0),
                                [](const auto& a, const auto& b) { return a.first < b.first; });
  if (range.first == range.second) return nullptr;
  return &hiddenRows_[static_cast<size_t>(std::prev(range.second)->second)]->Items;
}

AnsiString TRirIrovevEdod::GetCellsEx(int c, int r) {
  // c is a real column. A hidden row is read from its stored list, and columns past the list's end
  // read as empty. Shown rows are mapped to their display row.
  if (TStrings* h = HiddenRow(r)) return c >= 0 && c < h->Count() ? h->Strings(c) : AnsiString();
  return GetCellEx(c, DisplRowIndex(r));
}

void TRirIrovevEdod::SetCellsEx(int c, int r, const AnsiString& Value) {
  if (TStrings* h = HiddenRow(r)) {
    if (c < 0) throw VIruRavaDuriv("Invalid cell accessed");
    while (h->Count() <= c) h->Add(AnsiString());
    h->SetStrings(c, Value);
    return;
  }
  int d = DisplRowIndex(r);
  SetCellEx(c, d, Value);
  // When hidden columns lie to the left, the display column differs from c, and that display cell
  // is repainted.
  if (DisplColIndex(c) != c) RepaintCell(DisplColIndex(c), d);
}

TObject* TRirIrovevEdod::GetObjectsEx(int c, int r) {
  if (TStrings* h = HiddenRow(r)) return c >= 0 && c < h->Count() ? h->Objects(c) : nullptr;
  return GetObjectEx(c, DisplRowIndex(r));
}

void TRirIrovevEdod::SetObjectsEx(int c, int r, TObject* Value) {
  if (TStrings* h = HiddenRow(r)) {
    if (c < 0) throw VIruRavaDuriv("Invalid cell accessed");
    while (h->Count() <= c) h->Add(AnsiString());
    h->SetObjects(c, Value);
    return;
  }
  SetObjectEx(c, DisplRowIndex(r), Value);
}

bool TRirIrovevEdod::IsHiddenColumn(int c) const {
  // Only the first 256 columns are tracked; any column beyond them is never reported as hidden.
  if (c < 0 || c >= 256) return false;
  return !visibleCol_[static_cast<size_t>(c)];
}

bool TRirIrovevEdod::GetVisibleCol(int c) const {
  if (c < 0 || c > 256) return true;
  return visibleCol_[static_cast<size_t>(c)];
}

void TRirIrovevEdod::SetVisibleCol(int c, bool value) {
  if (c < 0 || c > 256) return;
  visibleCol_[static_cast<size_t>(c)] = value;
}

// Widths of all columns, hidden ones included. Columns out of range give 0.
int TRirIrovevEdod::GetAllColWidths(int c) const {
  if (c < 0 || c >= 256) return 0;
  return allColWidths_[static_cast<size_t>(c)];
}

void TRirIrovevEdod::SetAllColWidths(int c, int W) {
  if (c < 0 || c >= 256) return;
  // Stored in 16 bits. A shown column also gets the width applied to its display column straight
  // away, while a hidden one keeps it until it is shown again.
  allColWidths_[static_cast<size_t>(c)] = static_cast<int16_t>(W);
  if (!IsHiddenColumn(c) && DisplColIndex(c) < ColCountEx()) SetColWidths(DisplColIndex(c), W);
}

AnsiString TRirIrovevEdod::GetCurrentCell() {
  // Combines the focused cell's real column with its display row.
  return GetCellEx(GetRealCol(), Row());
}

void TRirIrovevEdod::SetCurrentCell(const AnsiString& Value) {
  SetCellEx(GetRealCol(), Row(), Value);
}

AnsiString TRirIrovevEdod::GetStrippedCell(int c, int r) {
  return StripHTMLTags(GetCellEx(c, r));
}

// ---- hiding and showing columns

void TRirIrovevEdod::HideColumns(int From, int To) {
  // For each column hidden, its width is saved, the widths to its right shift left by one, and the
  // column count drops by one. Columns already hidden or past every column are skipped, and so is
  // every column once only one column is shown.
  HideInplaceEdit();
  From = std::max(From, 0);
  for (int c = From; c <= To && c < 256; ++c) {
    if (IsHiddenColumn(c) || c >= ColCountEx() + numHiddenColumns_ || ColCountEx() < 2) continue;
    const int d = DisplColIndex(c);
    allColWidths_[static_cast<size_t>(c)] = static_cast<int16_t>(ColWidths(d));
    for (int i = d; i < ColCountEx() - 1; ++i) SetColWidths(i, ColWidths(i + 1));
    ++numHiddenColumns_;
    visibleCol_[static_cast<size_t>(c)] = false;
    SetBaseColCount(ColCountEx() - 1);
  }
  TBaseGrid::Invalidate();
}

void TRirIrovevEdod::UnHideColumns(int From, int To) {
  HideInplaceEdit();
  From = std::max(From, 0);
  for (int c = From; c <= To && c < 256; ++c) {
    if (!IsHiddenColumn(c)) continue;
    --numHiddenColumns_;
    visibleCol_[static_cast<size_t>(c)] = true;
    // The count grows before the widths shift right, so the last display slot exists. The saved
    // width then goes into the column's display slot.
    SetBaseColCount(ColCountEx() + 1);
    const int d = DisplColIndex(c);
    for (int i = ColCountEx() - 1; i > d; --i) SetColWidths(i, ColWidths(i - 1));
    SetColWidths(d, allColWidths_[static_cast<size_t>(c)]);
  }
  TBaseGrid::Invalidate();
}

void TRirIrovevEdod::UnHideColumnsAll() {
  // The range covers every real column, hidden ones included.
  UnHideColumns(0, ColCountEx() + numHiddenColumns_);
}

// ---- hiding and showing rows

void TRirIrovevEdod::HideRows(int From, int To) {
  DoHideRows(From, To, false);
}

void TRirIrovevEdod::HideRowsEx(int From, int To) {
  DoHideRows(From, To, true);
}

// From and To are real rows. Nothing happens when From is itself hidden or out of range. Ex
// selects RemoveRowsEx instead of RemoveRows.
void TRirIrovevEdod::DoHideRows(int From, int To, bool Ex) {
  const int total = RowCountEx() + NumHiddenRows();
  if (From < 0 || From >= total || IsHiddenRow(From)) return;
  To = std::min(To, total - 1);
  if (To < From) return;
  HideInplaceEdit();
  // Rows of the range that are hidden already stay as they are; the others
  // are consecutive display rows from the display row of From.
  std::vector<int> reals;
  for (int r = From; r <= To; ++r)
    if (!IsHiddenRow(r)) reals.push_back(r);
  const int count = static_cast<int>(reals.size());
  // At least one shown row must stay. For example, with 5 shown rows, hiding 5 of them throws.
  if (count >= RowCountEx()) throw VIruRavaDuriv("Cannot hide every row of the grid");
  const int d = DisplRowIndex(From);
  {
    // While this object lives, the hidden columns are in reach, so each stored row copy includes
    // their cells. The rows are copied before the removal below takes them away.
    HiddenColsIn all(this);
    for (int i = 0; i < count; ++i) {
      auto item = std::make_unique<TGridItem>();
      item->Idx = reals[static_cast<size_t>(i)];
      item->Items.Assign(Rows(d + i).get());
      hiddenRows_.push_back(std::move(item));
      hiddenDirty_ = true;
    }
  }
  // The objects now belong to the hidden items: the removal must not free them.
  const bool keep = keepCellObjects_;
  keepCellObjects_ = true;
  hidingRows_ = true;
  // keepCellObjects_ and hidingRows_ are restored after the removal, both when it throws and when
  // it returns.
  try {
    if (Ex) {
      RemoveRowsEx(d, count);
    } else {
      RemoveRows(d, count);
    }
  } catch (...) {
    keepCellObjects_ = keep;
    hidingRows_ = false;
    throw;
  }
  keepCellObjects_ = keep;
  hidingRows_ = false;
}

// Puts the hidden rows picked by `take` back at their display positions, in
// one pass over the rows.
void TRirIrovevEdod::UnHideWhere(const std::function<bool(int)>& take) {
  std::vector<std::unique_ptr<TGridItem>> back, stay;
  // Splits the hidden list into the rows coming back and the rows that stay. hiddenDirty_ then
  // makes the next lookup rebuild the index.
  for (auto& item : hiddenRows_) (take(item->Idx) ? back : stay).push_back(std::move(item));
  hiddenRows_ = std::move(stay);
  hiddenDirty_ = true;
  if (back.empty()) return;
  HideInplaceEdit();
  // Ordered by real index, so the targets below rise in the same order.
  std::stable_sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a->Idx < b->Idx; });
  // Target display row of each restored row, with only the rows still hidden
  // taken out of the numbering.
  std::vector<int> target;
  // For example, restoring real rows 3 and 6 with no other rows hidden gives targets 3 and 6.
  for (const auto& item : back) target.push_back(RemapRow(item->Idx));
  const int oldRows = RowCountEx(), k = static_cast<int>(back.size());
  // A restored row goes in above the old row target - b; a merge joining the
  // rows on both sides of that place would be cut, so it is split first.
  for (int b = 0; b < k; ++b) SplitMergesAtRow(target[static_cast<size_t>(b)] - b);
  const int oldRow = Row();
  int newRow = oldRow;
  // The old selection marks, padded to the old row count.
  std::vector<bool> marks(rowSelect_);
  marks.resize(static_cast<size_t>(oldRows), false);
  std::vector<bool> newMarks(static_cast<size_t>(oldRows + k), false);
  {
    HiddenColsIn all(this);
    SetBaseRowCount(oldRows + k);
    // From the bottom, every slot takes either its restored row or the next
    // old row up; an old row only ever moves down, into a slot already emptied.
    int j = oldRows - 1, b = k - 1;
    for (int p = oldRows + k - 1; p >= 0; --p) {
      if (b >= 0 && target[static_cast<size_t>(b)] == p) {
        SetRows(p, back[static_cast<size_t>(b)]->Items);
        SetRowHeights(p, DefaultRowHeight());
        --b;
      } else if (j >= 0) {
        if (j != p) {
          ExchangeStoredRows(j, p);
          // Row heights move with their rows, and the vacated slot gets the default height.
          SetRowHeights(p, RowHeights(j));
          SetRowHeights(j, DefaultRowHeight());
        }
        newMarks[static_cast<size_t>(p)] = marks[static_cast<size_t>(j)];
        // The focused row follows its row to the new position.
        if (j == oldRow) newRow = p;
        --j;
      }
    }
  }
  rowSelect_ = std::move(newMarks);
  CellPropertiesMoved();
  SetDisplTextRowLimit(RowCountEx());
  // Focus moves only when its row landed below the fixed rows and inside the shown rows.
  if (newRow != oldRow && newRow >= FixedRows() && newRow < RowCountEx()) SetRow(newRow);
  TBaseGrid::Invalidate();
}

void TRirIrovevEdod::UnHideRow(int r) {
  if (!IsHiddenRow(r)) return;
  UnHideWhere([r](int idx) { return idx == r; });
}

// Does nothing unless From itself is hidden, even when later rows of the range are hidden.
void TRirIrovevEdod::UnHideRows(int From, int To) {
  if (!IsHiddenRow(From)) return;
  UnHideWhere([From, To](int idx) { return idx >= From && idx <= To; });
}

void TRirIrovevEdod::UnHideRowsAll() {
  UnHideWhere([](int) { return true; });
}

void TRirIrovevEdod::HideSelection() {
  savedSelection_ = Selection();
  // Moves the selection to one past the last column and row, so no cell shows as selected.
  // UnHideSelection puts the saved selection back.
  SetSelection(TGridRect{ColCountEx(), RowCountEx(), ColCountEx(), RowCountEx()});
}

void TRirIrovevEdod::UnHideSelection() {
  SetSelection(savedSelection_);
}

// ---- save range

int TRirIrovevEdod::GetSaveStartCol() const {
  // The save range takes in the fixed cells only when saveFixedCells_ is set. Otherwise it leaves
  // out the left fixed columns and the right fixed columns, and the top fixed rows and the
  // footers. For example, 10 columns with 1 fixed on each side give columns 1 to 8, a count of 8.
  return saveFixedCells_ ? 0 : FixedColsEx();
}

int TRirIrovevEdod::GetSaveStartRow() const {
  return saveFixedCells_ ? 0 : FixedRowsEx();
}

int TRirIrovevEdod::GetSaveEndCol() const {
  return saveFixedCells_ ? ColCountEx() - 1 : ColCountEx() - fixedRightCols_ - 1;
}

int TRirIrovevEdod::GetSaveEndRow() const {
  return saveFixedCells_ ? RowCountEx() - 1 : RowCountEx() - fixedFooters_ - 1;
}

int TRirIrovevEdod::GetSaveColCount() const {
  return saveFixedCells_ ? ColCountEx() : ColCountEx() - FixedColsEx() - fixedRightCols_;
}

int TRirIrovevEdod::GetSaveRowCount() const {
  return saveFixedCells_ ? RowCountEx() : RowCountEx() - FixedRowsEx() - fixedFooters_;
}

// ---- grouping

void TRirIrovevEdod::SetGroupColumn(int c) {
  // -1 ungroups. 0 and other negative values are ignored.
  if (c == -1) {
    UnGroup();
  } else if (c > 0) {
    Group(c);
  }
}

void TRirIrovevEdod::Group(int c) {
  // The column must lie right of the fixed columns and inside the grid. An existing grouping is
  // undone first.
  if (c <= FixedColsEx() || c >= ColCountEx()) return;
  if (groupColumn_ > 0) UnGroup();
  BeginUpdate();
  try {
    groupColumn_ = c;
    groupWidth_ = ColWidths(c);
    if (FixedRows() > 0) groupHeader_ = Cells(c, 0);
    int caption = FixedColsEx() + 1;
    // The caption never lands in the grouped column. Once that column is removed, the +2 case
    // becomes FixedColsEx() + 1, and UnGroup works it out the same way after putting the column
    // back.
    if (caption == c) caption = FixedColsEx() + 2;
    sortSettings_->SetColumn(c);
    // Sorting by the group column makes each value's rows consecutive.
    QSort();
    const AnsiString sentinel("\xFF\xFE", 2);
    AnsiString prev = sentinel;
    int header = -1;
    for (int r = FixedRowsEx(); r < RowCountEx(); ++r) {
      AnsiString v = Cells(c, r);
      if (v == prev) continue;
      // The span counts the header row and its run. For example, a header at 1 with the next value
      // at 4 gives span 3. After the insert, the loop moves on to the row that held v, which then
      // matches prev.
      if (header >= 0) AddNode(RealRowIndex(header), r - header);
      InsertRows(r, 1);
      SetCells(caption, r, v);
      header = r;
      prev = v;
    }
    if (header >= 0) {
      AddNode(RealRowIndex(header), RowCountEx() - header);
    } else if (RowCountEx() > FixedRowsEx()) {
      AddNode(RealRowIndex(FixedRowsEx()), RowCountEx() - FixedRowsEx());
    }
    RemoveCols(c, 1);
    // Focus goes to the first data row.
    if (RowCountEx() > FixedRowsEx()) SetRow(FixedRowsEx());
  } catch (...) {
    // EndUpdate runs on both the failing and the normal path.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TRirIrovevEdod::UnGroup() {
  if (groupColumn_ <= 0) return;
  BeginUpdate();
  try {
    // Expanding first makes every row shown, so each data row gets its value back.
    ExpandAll();
    const int c = groupColumn_;
    InsertCols(c, 1);
    SetColWidths(c, groupWidth_);
    if (FixedRows() > 0) SetCells(c, 0, groupHeader_);
    int caption = FixedColsEx() + 1;
    if (caption == c) caption = FixedColsEx() + 2;
    AnsiString value;
    int r = FixedRowsEx();
    while (r < RowCountEx()) {
      if (IsNode(r)) {
        // Each node row's caption becomes the value of the rows below it. The node row is then
        // removed without advancing r, since the next row moves up into r.
        value = Cells(caption, r);
        RemoveNode(RealRowIndex(r));
        RemoveRows(r, 1);
        continue;
      }
      SetCells(c, r, value);
      ++r;
    }
    groupColumn_ = -1;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// For each node row, the group is the rows up to the next node, whatever the node's span. Method 1
// sums, 2 averages, 3 takes the minimum and 4 the maximum; any other method writes the row count.
// An empty group gives 0.
void TRirIrovevEdod::GroupCalc(int c, int method) {
  for (int r = FixedRowsEx(); r < RowCountEx(); ++r) {
    if (!IsNode(r)) continue;
    int e = r + 1;
    while (e < RowCountEx() && !IsNode(e)) ++e;
    const int from = r + 1, to = e - 1;
    double v = 0;
    switch (method) {
      case 1:
        v = ColumnSum(c, from, to);
        break;
      case 2:
        v = to >= from ? ColumnAvg(c, from, to) : 0;
        break;
      case 3:
        v = to >= from ? ColumnMin(c, from, to) : 0;
        break;
      case 4:
        v = to >= from ? ColumnMax(c, from, to) : 0;
        break;
      default:
        SetInts(c, r, to - from + 1);
        continue;
    }
    SetFloats(c, r, v);
  }
}

// ---- the row filter

bool TRirIrovevEdod::MatchFilter(int ARow) {
  // Every condition must match, and an empty filter matches every row.
  for (int i = 0; i < filter_->Count(); ++i) {
    TFilterData* f = filter_->Items(i);
    if (!MatchStrEx(f->Condition(), GetCellEx(f->Column(), ARow), f->CaseSensitive())) return false;
  }
  return true;
}

// Walks the display rows between the fixed rows and the footers, gathering consecutive
// non-matching rows into a run of real rows. A run is hidden when a matching row ends it, or at
// the end. For example, if rows 2–4 fail and row 5 matches, rows 2–4 are hidden and the matching
// row moves up to 2.
void TRirIrovevEdod::ApplyFilter() {
  int d = FixedRowsEx();
  int last = RowCountEx() - fixedFooters_ - 1;
  const int n = last - d + 1;
  if (n <= 0) return;
  int examined = 0;
  int runStart = -1, runReal = -1, runEnd = -1, runLen = 0;
  auto hideRun = [&] {
    if (runStart < 0) return;
    // HideRows throws when a run covers every shown row, so an extra row is added first.
    if (runLen >= RowCountEx()) {
      // Every row would go: an empty row stays behind for the grid to stand on.
      SetBaseRowCount(RowCountEx() + 1);
      filterAddedRow_ = true;
    }
    HideRows(runReal, runEnd);
    // Scanning goes back to where the run started, which now holds the matching row that ended it.
    d = runStart;
    last = RowCountEx() - fixedFooters_ - 1;
    runStart = -1;
  };
  while (d <= last) {
    bool match = MatchFilter(d);
    if (!match) {
      if (runStart < 0) {
        runStart = d;
        runReal = RealRowIndex(d);
        runEnd = runReal;
        runLen = 1;
      } else {
        runEnd = RealRowIndex(d);
        ++runLen;
      }
    }
    ++examined;
    // For example, 3 rows examined out of 8 gives 37.5, which reports as 38 under the default
    // rounding mode.
    if (OnFilterProgress) OnFilterProgress(this, static_cast<int16_t>(std::nearbyint(examined * 100.0 / n)));
    if (match && runStart >= 0) {
      hideRun();
      ++d;
      continue;
    }
    ++d;
  }
  hideRun();
}

void TRirIrovevEdod::SetFilterActive(bool value) {
  if (value == filterActive_) return;
  filterActive_ = value;
  if (value) {
    // The fixed row count is kept so that it can be restored if the filter leaves too few rows,
    // and again when the filter is turned off.
    filterFixedRows_ = FixedRowsEx();
    filterAddedRow_ = false;
    ApplyFilter();
    // Applies only when the filter did not already add a row and FixedRowAlways is false.
    if (!filterAddedRow_ && RowCountEx() == fixedFooters_ + filterFixedRows_ && !FixedRowAlways()) {
      // No data row is left: an empty one goes above the footer rows.
      InsertRows(RowCountEx() - fixedFooters_, 1);
      if (FixedRows() != filterFixedRows_ && filterFixedRows_ < RowCountEx())
        TBaseGrid::SetFixedRows(filterFixedRows_);
      filterAddedRow_ = true;
    }
    SetDisplTextRowLimit(RowCountEx());
    return;
  }
  const int fixedRows = FixedRowsEx();
  // Every hidden row comes back, including rows hidden before the filter was set.
  UnHideRowsAll();
  if (filterAddedRow_) {
    // The empty row the filter left behind now follows the last data row.
    const int r = RowCountEx() - 1 - fixedFooters_;
    bool empty = true;
    // Every column counts, hidden ones included, so the row is removed only when all of its cells
    // are empty.
    for (int c = 0; c < AllColCount() && empty; ++c) empty = Cells(c, r).empty();
    if (empty && RowCountEx() > 1 && r >= fixedRows) RemoveRows(r, 1);
  }
  filterAddedRow_ = false;
  if (fixedRows < RowCountEx() && FixedRows() != fixedRows) TBaseGrid::SetFixedRows(fixedRows);
  SetDisplTextRowLimit(RowCountEx());
}
