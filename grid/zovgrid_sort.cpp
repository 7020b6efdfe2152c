// Sorting rows in place by one column, by a list of columns, or group by
// group under node rows. Rows trade places through SortSwapRows, so texts,
// property objects of every real column, heights and row marks travel
// together. Rows that compare equal keep their earlier order.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "grid/zovgrid.h"

namespace {

int Sign(long double v) {
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// The locale's comparison: letters before their case, then lower case first.
int AnsiCompare(const AnsiString& a, const AnsiString& b, bool caseSensitive) {
  const AnsiString ua = AnsiUpper(a), ub = AnsiUpper(b);
  const int folded = Sign(std::memcmp(ua.data(), ub.data(), std::min(ua.size(), ub.size())));
  if (folded != 0) return folded;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (!caseSensitive) return 0;
  // The same letters: lower case (the larger byte) first.
  return -Sign(std::memcmp(a.data(), b.data(), a.size()));
}

void DeleteFirst(AnsiString& s, const AnsiString& part) {
  if (part.empty()) return;
  size_t p = s.find(part);
  if (p != AnsiString::npos) s.erase(p, part.size());
}

bool ToNumber(AnsiString s, const AnsiString& prefix, const AnsiString& suffix, bool financial, double& v) {
  DeleteFirst(s, prefix);
  DeleteFirst(s, suffix);
  const auto& fs = gridtext::FormatSettings();
  if (financial) s.erase(std::remove(s.begin(), s.end(), fs.ThousandSeparator), s.end());
  if (fs.DecimalSeparator != '.') {
    size_t p = s.find(fs.DecimalSeparator);
    if (p != AnsiString::npos) s[p] = '.';
  }
  if (TryStrToFloatDot(s, v)) return true;
  if (s.empty()) {
    v = 0;
    return true;
  }
  return false;
}

bool LooksLikeDate(const AnsiString& s) {
  for (size_t p : {size_t(1), size_t(2)}) {
    if (s.size() > p + 1 && s[p] == '/' && std::isdigit(static_cast<unsigned char>(s[p - 1])) &&
        std::isdigit(static_cast<unsigned char>(s[p + 1])))
      return true;
  }
  return false;
}

}  // namespace

int TRirIrovevEdod::Compare(int ACol, int ARow1, int ARow2) {
  ++compareCount_;
  TSortStyle style = sortSettings_->AutoFormat() ? ssAutomatic : ssAlphabetic;
  AnsiString prefix, suffix;
  GetColFormat(ACol, style, prefix, suffix);
  const AnsiString s1 = GetCellEx(ACol, ARow1), s2 = GetCellEx(ACol, ARow2);
  if (style == ssAutomatic) {
    TAutoType t = IsType(s1);
    if (t == atNumeric || t == atFloat) {
      style = ssNumeric;
    } else {
      style = LooksLikeDate(s1) ? ssDate : ssAlphabetic;
    }
  }
  int res = 1;
  switch (style) {
    case ssAlphabetic:
    case ssAlphaCase:
      res = Sign(CompareStr(s1, s2));
      break;
    case ssAlphaNoCase:
      res = Sign(CompareStr(UpperCase(s1), UpperCase(s2)));
      break;
    case ssAnsiAlphaCase:
      res = AnsiCompare(s1, s2, true);
      break;
    case ssAnsiAlphaNoCase:
      res = AnsiCompare(s1, s2, false);
      break;
    case ssHTML:
      res = Sign(CompareStr(StripHTMLTags(s1), StripHTMLTags(s2)));
      break;
    case ssNumeric:
    case ssFinancial: {
      double a = 0, b = 0;
      bool fin = style == ssFinancial;
      // A text that is not a number cannot be placed: it compares equal.
      if (!ToNumber(s1, prefix, suffix, fin, a) || !ToNumber(s2, prefix, suffix, fin, b)) {
        res = 0;
      } else {
        res = Sign(static_cast<long double>(a) - b);
      }
      break;
    }
    case ssDate:
    case ssShortDateEU:
    case ssShortDateUS: {
      auto value = [style](const AnsiString& s) -> TDateTime {
        if (style == ssShortDateEU) return StrToShortDateEU(s);
        if (style == ssShortDateUS) return StrToShortdateUS(s);
        TDateTime d = 0;
        return TryStrToDateLocale(s, d) ? d : 0;
      };
      res = Sign(static_cast<long double>(value(s1)) - value(s2));
      break;
    }
    case ssCustom:
      res = 0;
      if (OnCustomCompare) OnCustomCompare(this, s1, s2, res);
      break;
    case ssRaw:
      res = 0;
      if (OnRawCompare) OnRawCompare(this, ACol, ARow1, ARow2, res);
      break;
    case ssImages:
      res = Sign(GetCellImageIdx(ACol, ARow1) - GetCellImageIdx(ACol, ARow2));
      break;
    case ssAutomatic:
      break;
  }
  if (sortSettings_->IgnoreBlanks() && s1.empty() != s2.empty()) {
    const bool first = sortSettings_->BlankPos() == blFirst;
    res = s1.empty() ? (first ? -1 : 1) : (first ? 1 : -1);
    if (sortSettings_->Direction() == sdDescending) res = -res;
  }
  return res;
}

int TRirIrovevEdod::CompareLine(int ACol, int ARow1, int ARow2) {
  int res = Compare(ACol, ARow1, ARow2);
  if (res == 0 && sortSettings_->Full() && ACol <= AllColCount() - 2)
    return CompareLine(ACol + 1, ARow1, ARow2);
  return res;
}

int TRirIrovevEdod::CompareLineIndexed(int AIndex, int ARow1, int ARow2) {
  int res = Compare(sortIndexes_.Column(AIndex), ARow1, ARow2);
  if (res == 0 && sortSettings_->Full() && AIndex < sortIndexes_.Count() - 1)
    return CompareLineIndexed(AIndex + 1, ARow1, ARow2);
  return sortIndexes_.Descending(AIndex) ? -res : res;
}

bool TRirIrovevEdod::SortLine(int ACol, int ARow1, int ARow2) {
  int res = Compare(ACol, ARow1, ARow2);
  if (res == directionSign_) {
    SortSwapRows(ARow1, ARow2);
    return true;
  }
  if (res == 0 && ACol < AllColCount() - 1) return SortLine(ACol + 1, ARow1, ARow2);
  return false;
}

void TRirIrovevEdod::SortByColumn(int ACol) {
  if (RowCountEx() < 2) return;
  CheckSortColumn(ACol);
  SplitMergesForSort(FixedRows(), RowCountEx() - 1 - fixedFooters_);
  directionSign_ = sortSettings_->Direction() == sdAscending ? 1 : -1;
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int r = FixedRows(); r <= RowCountEx() - 2 - fixedFooters_; ++r) {
      if (Compare(ACol, r, r + 1) == directionSign_) {
        SortSwapRows(r, r + 1);
        swapped = true;
      }
    }
  }
}

void TRirIrovevEdod::InitSortXRef() {
  sortXRef_.Clear();
  for (int r = 0; r < RowCountEx(); ++r) sortXRef_.Add(r);
}

void TRirIrovevEdod::SortSwapRows(int ARow1, int ARow2) {
  ++swapCount_;
  if (ARow1 == ARow2) return;
  if (ARow1 < sortXRef_.Count() && ARow2 < sortXRef_.Count()) {
    int a = sortXRef_.GetInteger(ARow1);
    sortXRef_.SetInteger(ARow1, sortXRef_.GetInteger(ARow2));
    sortXRef_.SetInteger(ARow2, a);
  }
  if (ARow1 < static_cast<int>(sortOrigin_.size()) && ARow2 < static_cast<int>(sortOrigin_.size()))
    std::swap(sortOrigin_[static_cast<size_t>(ARow1)], sortOrigin_[static_cast<size_t>(ARow2)]);
  if (sortSettings_->SingleColumn()) {
    ExchangeCells(sortSettings_->Column(), ARow1, ARow2);
    return;
  }
  ExchangeStoredRows(ARow1, ARow2);
  CellPropertiesMoved();
  const int h1 = RowHeights(ARow1), h2 = RowHeights(ARow2);
  if (h1 != h2) {
    SetRowHeights(ARow1, h2);
    SetRowHeights(ARow2, h1);
  }
  if (mouseActions_->DisjunctRowSelect()) {
    GrowRowSelect(std::max(ARow1, ARow2));
    bool a = rowSelect_[static_cast<size_t>(ARow1)];
    rowSelect_[static_cast<size_t>(ARow1)] = rowSelect_[static_cast<size_t>(ARow2)];
    rowSelect_[static_cast<size_t>(ARow2)] = a;
  }
  if (sortTrackedRow_ == ARow1) {
    sortTrackedRow_ = ARow2;
  } else if (sortTrackedRow_ == ARow2) {
    sortTrackedRow_ = ARow1;
  }
  TBaseGrid::Invalidate();
}

// Order of two rows with ties broken by where the rows stood when the sort
// began, so that equal rows never change places.
int TRirIrovevEdod::SortOrder(int cmp, int ARow1, int ARow2, int sign) const {
  if (cmp != 0) return cmp;
  if (ARow1 >= static_cast<int>(sortOrigin_.size()) || ARow2 >= static_cast<int>(sortOrigin_.size()))
    return 0;
  int a = sortOrigin_[static_cast<size_t>(ARow1)], b = sortOrigin_[static_cast<size_t>(ARow2)];
  return a == b ? 0 : (a > b ? sign : -sign);
}

void TRirIrovevEdod::CopyRowToPivot(int ARow, int Pivot) {
  for (int c = 0; c < AllColCount(); ++c) {
    if (OnGetDisplText) {
      SetCells(c, Pivot, GetCellEx(c, ARow));
    } else {
      SetCells(c, Pivot, Cells(c, ARow));
    }
    SetObjects(c, Pivot, Objects(c, ARow));
  }
  if (ARow < static_cast<int>(sortOrigin_.size()) && Pivot < static_cast<int>(sortOrigin_.size()))
    sortOrigin_[static_cast<size_t>(Pivot)] = sortOrigin_[static_cast<size_t>(ARow)];
}

void TRirIrovevEdod::QuickSortRows(int ACol, int ALeft, int ARight) {
  if (ALeft >= ARight) return;
  directionSign_ = sortSettings_->Direction() == sdAscending ? 1 : -1;
  const int sign = directionSign_;
  const int pivot = RowCountEx() - 2;
  CopyRowToPivot((ALeft + ARight) / 2, pivot);
  auto cmp = [&](int a, int b) { return SortOrder(CompareLine(ACol, a, b), a, b, sign); };
  int i = ALeft, j = ARight;
  do {
    while (cmp(pivot, i) == sign && i < ARight) ++i;
    while (cmp(j, pivot) == sign && j > ALeft) --j;
    if (i <= j) {
      if (i != j && cmp(i, j) != 0) SortSwapRows(i, j);
      ++i;
      --j;
    }
  } while (i <= j);
  if (ALeft < j) QuickSortRows(ACol, ALeft, j);
  if (i < ARight) QuickSortRows(ACol, i, ARight);
}

void TRirIrovevEdod::QuickSortRowsIndexed(int AIndex, int ALeft, int ARight) {
  if (ALeft >= ARight) return;
  const int pivot = RowCountEx() - 2;
  CopyRowToPivot((ALeft + ARight) / 2, pivot);
  auto cmp = [&](int a, int b) { return SortOrder(CompareLineIndexed(AIndex, a, b), a, b, 1); };
  int i = ALeft, j = ARight;
  do {
    while (cmp(pivot, i) == 1 && i < ARight) ++i;
    while (cmp(j, pivot) == 1 && j > ALeft) --j;
    if (i <= j) {
      if (i != j) SortSwapRows(i, j);
      ++i;
      --j;
    }
  } while (i <= j);
  if (ALeft < j) QuickSortRowsIndexed(AIndex, ALeft, j);
  if (i < ARight) QuickSortRowsIndexed(AIndex, i, ARight);
}

// The scratch-row frame every sort runs in: three rows past the end (the
// pivot is the second to last), no display-text event for them, and the
// original positions that keep equal rows in order.
void TRirIrovevEdod::SortFrame(const std::function<void()>& work, bool locked, bool keepCol0, int track) {
  const bool trackRow = track > 0;
  const int rows = RowCountEx();
  const bool keep0 = keepCol0 && sortSettings_->NormalCellsOnly() && FixedCols() > 0;
  std::vector<std::pair<AnsiString, TObject*>> col0;
  if (keep0)
    for (int r = 0; r < rows; ++r) col0.emplace_back(Cells(0, r), Objects(0, r));
  if (locked) BeginUpdate();
  const int oldRow = Row(), oldTop = TopRow();
  const int limit = DisplTextRowLimit();
  sortTrackedRow_ = trackRow ? oldRow : -1;
  sortOrigin_.resize(static_cast<size_t>(rows + 3));
  for (int r = 0; r < rows + 3; ++r) sortOrigin_[static_cast<size_t>(r)] = r;
  auto finish = [&] {
    const bool keepObjects = keepCellObjects_;
    keepCellObjects_ = true;
    for (int r = rows; r < RowCountEx(); ++r)
      for (int c = 0; c < AllColCount(); ++c) {
        SetObjects(c, r, nullptr);
        SetCells(c, r, AnsiString());
      }
    keepCellObjects_ = keepObjects;
    SetBaseRowCount(rows);
    SetDisplTextRowLimit(limit);
    sortOrigin_.clear();
    if (keep0) {
      for (int r = 0; r < rows; ++r) {
        SetCells(0, r, col0[static_cast<size_t>(r)].first);
        SetObjects(0, r, col0[static_cast<size_t>(r)].second);
      }
    }
    if (trackRow) {
      int target = navigation_->MoveRowOnSort() || track == 2 ? sortTrackedRow_ : oldRow;
      if (target >= FixedRows() && target < RowCountEx()) {
        SetRow(target);
        SetTopRow(std::min(oldTop, RowCountEx() - 1));
      }
    }
    sortTrackedRow_ = -1;
    if (locked) EndUpdate();
  };
  SetBaseRowCount(rows + 3);
  SetDisplTextRowLimit(rows);
  try {
    work();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TRirIrovevEdod::CheckSortColumn(int ACol) const {
  if (ACol < 0 || ACol >= AllColCount()) throw VIruRavaDuriv("Invalid sort column");
}

// Rows trade places whole, so merges that span rows (or, when only the sort
// column moves, merges that reach into it) cannot stay; they are split before
// the rows move. Merges within one row travel with it.
void TRirIrovevEdod::SplitMergesForSort(int ALeft, int ARight) {
  const bool single = sortSettings_->SingleColumn();
  for (int r = std::max(0, ALeft); r <= ARight && r < RowCountEx(); ++r) {
    for (int c = 0; c < AllColCount(); ++c) {
      if (!IsMergedCell(c, r)) continue;
      TPoint span = CellSpan(c, r);
      if (span.Y > 0 || (single && span.X > 0 && c == sortSettings_->Column())) SplitCells(c, r);
    }
  }
}

void TRirIrovevEdod::QSort() {
  CheckSortColumn(sortSettings_->Column());
  sortIndexes_.Clear();
  const int from = FixedRows(), to = RowCountEx() - 1 - fixedFooters_;
  SplitMergesForSort(from, to);
  SortFrame([&] { QuickSortRows(sortSettings_->Column(), from, to); }, true, true, 1);
}

void TRirIrovevEdod::QSortIndexed() {
  if (sortIndexes_.Count() == 0) throw VIruRavaDuriv("No indexes specified for indexed sort");
  for (int i = 0; i < sortIndexes_.Count(); ++i) CheckSortColumn(sortIndexes_.Column(i));
  const int from = FixedRows(), to = RowCountEx() - 1 - fixedFooters_;
  SplitMergesForSort(from, to);
  SortFrame([&] { QuickSortRowsIndexed(0, from, to); }, true, false, 1);
}

void TRirIrovevEdod::QSortGroup() {
  CheckSortColumn(sortSettings_->Column());
  const int rows = RowCountEx();
  SplitMergesForSort(1, rows - 1);
  SortFrame(
      [&] {
        int r = 1;
        for (int n = 0; n < NodeCount() && r < rows; ++n) {
          if (!IsNode(r)) break;
          int e = r + 1;
          while (e < rows && !IsNode(e)) ++e;
          if (e - 1 > r + 1) QuickSortRows(sortSettings_->Column(), r + 1, e - 1);
          r = e;
        }
      },
      true, true, 2);
}

void TRirIrovevEdod::QuickSort(int ACol, int ALeft, int ARight) {
  CheckSortColumn(ACol);
  ALeft = std::max(ALeft, 0);
  ARight = std::min(ARight, RowCountEx() - 1);
  if (ALeft >= ARight) return;
  SplitMergesForSort(ALeft, ARight);
  SortFrame([&] { QuickSortRows(ACol, ALeft, ARight); }, false, false, 0);
}

void TRirIrovevEdod::QuickSortIndexed(int ALeft, int ARight) {
  if (sortIndexes_.Count() == 0) throw VIruRavaDuriv("No indexes specified for indexed sort");
  ALeft = std::max(ALeft, 0);
  ARight = std::min(ARight, RowCountEx() - 1);
  if (ALeft >= ARight) return;
  SplitMergesForSort(ALeft, ARight);
  SortFrame([&] { QuickSortRowsIndexed(0, ALeft, ARight); }, false, false, 0);
}

// A click on the sort header: plain sort on one column or the index list.
void TRirIrovevEdod::ClickSort(int ACol, TShiftState Shift) {
  bool doSort = true;
  if (OnCanSort) OnCanSort(this, ACol, doSort);
  if (!doSort) return;
  HideInplaceEdit();
  if (sortSettings_->AutoColumnMerge()) UndoColumnMerge();
  const uint32_t start = GetTickCount();
  if (sortSettings_->IndexShow()) {
    int at = sortIndexes_.FindIndex(ACol);
    if (!Shift.contains(ssShift)) {
      if (sortIndexes_.Count() == 1 && at == 0) {
        sortIndexes_.ToggleIndex(ACol);
      } else {
        sortIndexes_.Clear();
        sortIndexes_.AddIndex(ACol, true);
      }
    } else if (at < 0) {
      sortIndexes_.AddIndex(ACol, true);
    } else {
      sortIndexes_.ToggleIndex(ACol);
    }
    QSortIndexed();
  } else {
    if (sortSettings_->Column() != ACol) {
      sortSettings_->SetColumn(ACol);
      sortSettings_->SetDirection(sdAscending);
    } else {
      sortSettings_->SetDirection(sortSettings_->Direction() == sdAscending ? sdDescending : sdAscending);
    }
    if (HasNodes()) {
      QSortGroup();
    } else {
      QSort();
    }
  }
  sortTime_ = static_cast<int>(GetTickCount() - start);
  if (sortSettings_->AutoColumnMerge()) ApplyColumnMerge();
  if (OnClickSort) OnClickSort(this, sortSettings_->Column());
}
