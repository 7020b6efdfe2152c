// Services over cell texts: find, the incremental prefix search, statistics,
// the selection as text, numbering, fitting sizes to contents, swapping,
// typed access, text marks, checker runs, fills, headers and the automatic
// column merging around click sorts.
#include <algorithm>
#include <cmath>

#include "grid/zovgrid.h"
#include "platform/core/floatformat.h"
#include "platform/gui/textdraw.h"

// ---- find

TPoint TRirIrovevEdod::Find(TPoint StartCell, const AnsiString& S, TFindParams FindParams) {
  // The parameters and the compared text are kept in members, because MatchText reads them and
  // FindNext repeats the search with them.
  findParams_ = FindParams;
  // Without fnMatchCase the search text is upper-cased once here, and MatchText upper-cases each
  // cell text the same way, so the two compare case-blind.
  findText_ = FindParams.contains(fnMatchCase) ? S : AnsiUpper(S);
  // finding_ stays true after a hit and is reset on every path that returns no cell.
  finding_ = true;
  const TPoint none = Point(-1, -1);
  // A grid with no normal columns or rows has nothing to search, so the result is (-1,-1).
  if (ColCountEx() == FixedCols() || ColCountEx() == 0 || RowCountEx() == FixedRows() || RowCountEx() == 0) {
    finding_ = false;
    return none;
  }
  int c0, c1, r0, r1;
  // fnIncludeFixed searches every cell; otherwise the fixed columns, fixed rows, right-hand fixed
  // columns and footers are left out.
  if (FindParams.contains(fnIncludeFixed)) {
    c0 = 0;
    c1 = ColCountEx() - 1;
    r0 = 0;
    r1 = RowCountEx() - 1;
  } else {
    c0 = FixedCols();
    c1 = ColCountEx() - 1 - fixedRightCols_;
    r0 = FixedRows();
    r1 = RowCountEx() - 1 - fixedFooters_;
  }
  if (FindParams.contains(fnFindInCurrentRow)) r0 = r1 = Row();
  if (FindParams.contains(fnFindInCurrentCol)) c0 = c1 = Col();
  // When the fixed right columns or footers take up all remaining cells, the range is empty and
  // the search ends without looking.
  if (c1 < c0 || r1 < r0) {
    finding_ = false;
    return none;
  }
  // With fnDirectionLeftRight the cells are walked row by row; otherwise column by column. Either
  // way each cell gets one linear index from 0 to N-1.
  const bool rowMajor = FindParams.contains(fnDirectionLeftRight);
  const bool backward = FindParams.contains(fnBackward);
  const long W = c1 - c0 + 1, H = r1 - r0 + 1, N = W * H;
  // Example, row by row with c0=1, r0=1, W=3: cell (2,3) gets (3-1)*3+(2-1) = 7. Column by column
  // with H=4, the same cell gets (2-1)*4+(3-1) = 6.
  auto index = [&](int c, int r) { return rowMajor ? (r - r0) * W + (c - c0) : (c - c0) * H + (r - r0); };
  auto cell = [&](long i) {
    // This is the inverse of index. Example, row by row with W=3: i=7 gives column 1+7%3 = 2 and
    // row 1+7/3 = 3.
    return rowMajor ? Point(c0 + static_cast<int>(i % W), r0 + static_cast<int>(i / W))
                    : Point(c0 + static_cast<int>(i / H), r0 + static_cast<int>(i % H));
  };
  long i;
  // A start of (-1,-1) begins at the first cell, or at the last cell when searching backward, and
  // that cell is itself tested.
  if (StartCell.X == -1 && StartCell.Y == -1) {
    i = backward ? N - 1 : 0;
  } else {
    // Any other start is clamped into the range and the search begins one step past it, so a
    // repeated call does not find the same cell again.
    int sc = std::clamp(StartCell.X, c0, c1), sr = std::clamp(StartCell.Y, r0, r1);
    // A start beyond the last row, or the last column when walking by columns, in the search
    // direction wraps to the beginning of the range.
    const bool pastEnd = backward ? (rowMajor ? StartCell.Y < r0 : StartCell.X < c0)
                                  : (rowMajor ? StartCell.Y > r1 : StartCell.X > c1);
    i = pastEnd ? (backward ? N - 1 : 0) : index(sc, sr) + (backward ? -1 : 1);
  }
  // A cell that holds no text matches only when the empty text does; when
  // it does not, the search passes over the rows that hold no cells, from
  // one stored row to the next, so that it costs what the grid holds.
  const bool emptyMatches = MatchText(AnsiString());
  // The loop ends when the index leaves 0..N-1; it does not wrap around.
  for (; i >= 0 && i < N; i += backward ? -1 : 1) {
    TPoint p = cell(i);
    // A row that holds no stored cells is jumped over in one step, to the next or previous stored
    // row within the range.
    if (!emptyMatches && NextStoredRow(p.Y, p.Y) != p.Y) {
      const int r = backward ? PrevStoredRow(p.Y, r0) : NextStoredRow(p.Y, r1);
      // When walking by rows, no further stored row means that no cells are left to test.
      if (r < 0 && rowMajor) break;
      if (r >= 0) {
        // Walking by rows, the jump lands on the first column of the found row, or on the last
        // column when going backward. Walking by columns, it stays in the same column.
        i = index(rowMajor ? (backward ? c1 : c0) : p.X, r);
      } else {
        // On to the end of the column, where the next column begins.
        i = backward ? index(p.X, r0) : index(p.X, r1);
      }
      // After a jump to a column's end, the row there may still be empty; the loop's own step then
      // carries the search into the next column.
      p = cell(i);
      if (NextStoredRow(p.Y, p.Y) != p.Y) continue;
    }
    if (!MatchCell(p.X, p.Y)) continue;
    lastFound_ = p;
    // With fnAutoGoto the current row and column follow the hit, but only where it lies outside
    // the fixed rows and columns.
    if (FindParams.contains(fnAutoGoto)) {
      if (p.Y >= FixedRows()) SetRow(p.Y);
      if (p.X >= FixedCols()) SetCol(p.X);
    }
    return p;
  }
  finding_ = false;
  return none;
}

TPoint TRirIrovevEdod::FindFirst(const AnsiString& S, TFindParams FindParams) {
  // Starting from (-1,-1) makes Find test the first cell in the search direction.
  lastFound_ = Find(Point(-1, -1), S, FindParams);
  return lastFound_;
}

TPoint TRirIrovevEdod::FindNext() {
  // Without an earlier hit, there is nothing to continue from.
  if (lastFound_.X < 0 && lastFound_.Y < 0) return Point(-1, -1);
  // The stored text is already in its compared form, which upper-casing keeps.
  const AnsiString text = findText_;
  // The search resumes one step past the last hit, with the parameters of the previous call.
  lastFound_ = Find(lastFound_, text, findParams_);
  return lastFound_;
}

bool TRirIrovevEdod::MatchCell(int ACol, int ARow) {
  if (ACol < 0 || ARow < 0) return false;
  // The shown column is mapped through RemapCol to the stored column before the cell text is read.
  return MatchText(Cells(RemapCol(ACol), ARow));
}

bool TRirIrovevEdod::MatchText(AnsiString text) const {
  const bool matchCase = findParams_.contains(fnMatchCase);
  // The cell text is upper-cased before the HTML tags are stripped, in the same way that findText_
  // was prepared.
  if (!matchCase) text = AnsiUpper(text);
  if (findParams_.contains(fnIgnoreHTMLTags)) text = StripHTMLTags(text);
  // In regular-expression mode MatchStrEx decides the match, and the substring rules below are
  // skipped.
  if (findParams_.contains(fnMatchRegular)) return MatchStrEx(findText_, text, matchCase);
  // An empty search text matches nothing in substring mode. Because of this, Find treats empty
  // rows as matches only in regular-expression mode.
  if (findText_.empty()) return false;
  size_t pos = text.find(findText_);
  if (pos == AnsiString::npos) return false;
  // fnMatchStart requires the first occurrence to lie at offset 0. fnMatchFull requires the whole
  // cell text to equal the search text.
  if (findParams_.contains(fnMatchStart) && pos != 0) return false;
  if (findParams_.contains(fnMatchFull) && text != findText_) return false;
  return true;
}

int TRirIrovevEdod::Search(const AnsiString& S) {
  if (RowCountEx() < 2) return -1;
  // The prefix search runs in the sort column when the sort indicator is shown, and in column 1
  // otherwise.
  const int col = sortSettings_->Show() ? sortSettings_->Column() : 1;
  for (int r = FixedRows(); r < RowCountEx(); ++r) {
    // An empty cell cannot start with a text that is not empty: rows that
    // hold no cells are passed over (all of them visited where the
    // display-text hook may give texts).
    if (!S.empty() && !(OnGetDisplText && r < DisplTextRowLimit())) {
      // NextStoredRow returns r itself when row r holds cells, and otherwise the next such row, or
      // -1 when none is left.
      r = NextStoredRow(r, RowCountEx() - 1);
      if (r < 0) break;
    }
    // Only the cell's prefix is upper-cased; S is compared as given, so it must already be upper
    // case to match. A cell shorter than S yields a shorter prefix and never matches.
    if (UpperCase(GetCellEx(col, r).substr(0, S.size())) == S) return r;
  }
  return -1;
}

// ---- statistics

// Sum, minimum or maximum of Floats along a column (or a row) from index
// From to To; an empty range gives 0 for the sum and the first cell's value
// for the extremes.
double TRirIrovevEdod::RangeStat(bool Column, int Index, int From, int To, int Kind) {
  // Floats throws when a cell holds no number, so one bad cell aborts the whole statistic.
  auto at = [&](int i) { return Column ? Floats(Index, i) : Floats(i, Index); };
  if (Kind == 0) {
    double sum = 0;
    // Kind 0 sums the range, a negative Kind takes the minimum and a positive Kind takes the
    // maximum.
    for (int i = From; i <= To; ++i) sum += at(i);
    return sum;
  }
  // The extremes start from the From cell, which is read even when To is below From.
  double v = at(From);
  for (int i = From + 1; i <= To; ++i) v = Kind < 0 ? std::min(v, at(i)) : std::max(v, at(i));
  return v;
}

double TRirIrovevEdod::ColumnSum(int ACol, int FromRow, int ToRow) {
  return RangeStat(true, ACol, FromRow, ToRow, 0);
}

double TRirIrovevEdod::ColumnAvg(int ACol, int FromRow, int ToRow) {
  // An empty range returns 0 instead of dividing by zero. Example: rows 2 to 5 hold 4 cells, so
  // the sum is divided by 4.
  if (ToRow < FromRow) return 0;
  return ColumnSum(ACol, FromRow, ToRow) / (ToRow - FromRow + 1);
}

double TRirIrovevEdod::ColumnMin(int ACol, int FromRow, int ToRow) {
  return RangeStat(true, ACol, FromRow, ToRow, -1);
}

double TRirIrovevEdod::ColumnMax(int ACol, int FromRow, int ToRow) {
  return RangeStat(true, ACol, FromRow, ToRow, 1);
}

double TRirIrovevEdod::RowSum(int ARow, int FromCol, int ToCol) {
  return RangeStat(false, ARow, FromCol, ToCol, 0);
}

double TRirIrovevEdod::RowAvg(int ARow, int FromCol, int ToCol) {
  if (ToCol < FromCol) return 0;
  return RowSum(ARow, FromCol, ToCol) / (ToCol - FromCol + 1);
}

double TRirIrovevEdod::RowMin(int ARow, int FromCol, int ToCol) {
  return RangeStat(false, ARow, FromCol, ToCol, -1);
}

double TRirIrovevEdod::RowMax(int ARow, int FromCol, int ToCol) {
  return RangeStat(false, ARow, FromCol, ToCol, 1);
}

// ---- selection

AnsiString TRirIrovevEdod::SelectedText() {
  TGridRect s = Selection();
  // In row-select mode with whole-row drag and drop, the text spans every column, including the
  // fixed ones.
  if (Options().contains(goRowSelect) && dragDropSettings_->OleEntireRows()) {
    s.Left = 0;
    s.Right = ColCountEx() - 1;
  }
  if (s.Right < s.Left || s.Bottom < s.Top) return AnsiString();
  std::vector<int> rows;
  // With disjunct row selection, the rows come from the rowSelect_ flags, in order and past the
  // fixed rows, while the columns still come from the selection rectangle.
  if (mouseActions_->DisjunctRowSelect()) {
    for (int r = FixedRows(); r < RowCountEx(); ++r)
      if (r < static_cast<int>(rowSelect_.size()) && rowSelect_[static_cast<size_t>(r)]) rows.push_back(r);
  } else {
    for (int r = s.Top; r <= s.Bottom; ++r) rows.push_back(r);
  }
  AnsiString out;
  for (int r : rows) {
    for (int c = s.Left; c <= s.Right; ++c) {
      AnsiString text = Cells(c, r);
      // Multi-line cells are converted by LineFeedsToCSV so that their line breaks do not split
      // the output row.
      if (ClipboardLineBreaks() && LinesInText(text, Multilinecells()) > 1) LineFeedsToCSV(text);
      out += text;
      if (c < s.Right) out += '\t';
    }
    // Cells are separated by tabs and every row ends with CR LF, the last row included. Example: a
    // 2×2 selection gives "a\tb\r\nc\td\r\n".
    out += "\r\n";
  }
  return out;
}

bool TRirIrovevEdod::IsSelected(int ACol, int ARow) {
  if (ACol < 0 || ARow < 0) return false;
  // With disjunct row selection, only the row's flag counts, and the column is ignored.
  if (mouseActions_->DisjunctRowSelect())
    return ARow < static_cast<int>(rowSelect_.size()) && rowSelect_[static_cast<size_t>(ARow)];
  TGridRect s = Selection();
  return ACol >= s.Left && ACol <= s.Right && ARow >= s.Top && ARow <= s.Bottom;
}

// ---- numbering

void TRirIrovevEdod::AutoNumberCol(int ACol) {
  if (RowCountEx() <= 0) return;
  // Numbering starts at 1 on the first normal row and stops before the footers. Example: 1 fixed
  // row, 5 rows and 1 footer number rows 1 to 3 as 1, 2 and 3.
  for (int r = FixedRows(); r <= RowCountEx() - 1 - fixedFooters_; ++r) SetInts(ACol, r, r - FixedRows() + 1);
}

void TRirIrovevEdod::AutoNumberRow(int ARow) {
  // This numbers the normal columns from 1 and stops before the right-hand fixed columns.
  for (int c = FixedCols(); c <= ColCountEx() - 1 - fixedRightCols_; ++c)
    SetInts(c, ARow, c - FixedCols() + 1);
}

// ---- fitting sizes

// The canvas takes the cell's font the way painting would.
void TRirIrovevEdod::CellFont(int ACol, int ARow) {
  TCanvas* cv = Canvas();
  const bool fixed = ACol < FixedCols() || ARow < FixedRows();
  // Fixed cells take the fixed font and all other cells the grid font; GetCellColor can then
  // change both the brush and the font, as it does for painting.
  cv->Font()->Assign(fixed ? *fixedFont_ : *Font());
  GetCellColor(RemapCol(ACol), ARow, fixed ? TGridDrawState{gdFixed} : TGridDrawState{}, cv->Brush(),
               cv->Font());
}

void TRirIrovevEdod::SizeToWidth(int ACol, bool OnlyGrow) {
  if (ACol < 0 || ACol >= ColCountEx()) return;
  int widest = 0;
  for (int r = 0; r < RowCountEx(); ++r) {
    // Merged cells are skipped, because their text spans more than this column.
    if (IsMergedCell(RemapCol(ACol), r)) continue;
    CellFont(ACol, r);
    TPoint g = GetCellGraphicSize(RemapCol(ACol), r);
    widest = std::max(widest, g.X + GetCellTextSize(RemapCol(ACol), r).X);
  }
  // The widest graphic plus text is padded by 4 pixels. With OnlyGrow, a column that is already
  // wide enough keeps its width.
  const int w = widest + 4;
  if (OnlyGrow && ColWidths(ACol) >= w) return;
  SetColWidths(ACol, w);
}

void TRirIrovevEdod::AutoSizeColumns(bool DoFixedCols, int Extra) {
  for (int c = DoFixedCols ? 0 : FixedCols(); c < ColCountEx(); ++c) {
    AutoSizeCol(c);
    // Extra is added after AutoSizeCol has fitted the column, so it widens every fitted column by
    // the same amount.
    if (Extra != 0) SetColWidths(c, ColWidths(c) + Extra);
  }
}

void TRirIrovevEdod::AutoSizeRow(int ARow) {
  if (ARow < 0 || ARow >= RowCountEx()) return;
  // The row never ends up lower than the default row height.
  int height = DefaultRowHeight();
  for (int c = 0; c < ColCountEx(); ++c) {
    const int real = RemapCol(c);
    // A merged cell that spans further rows is skipped, because its text does not need to fit this
    // one row.
    if (IsMergedCell(real, ARow) && CellSpan(real, ARow).Y > 0) continue;
    CellFont(c, ARow);
    const AnsiString text = Cells(real, ARow);
    // The text is measured at the column width less 4 pixels of padding, with at least 1 pixel.
    const int width = std::max(1, ColWidths(c) - 4);
    int textHeight = 0;
    const TTextType kind = TextType(text, EnableHTML());
    if (kind == ttHTML) {
      AnsiString anchor;
      int w = 0;
      // The HTML is measured into a rectangle 65535 pixels tall, so its height is not cut off;
      // textHeight receives the height it needs.
      HTMLRender(Canvas(), text, Rect(0, 0, width, 65535), true, false, false, 0, 0, anchor, w, textHeight);
    } else if (kind == ttRTF) {
      // The rich-text size is asked for the full cell width, and its 4-pixel padding is taken off
      // again.
      textHeight = RichCellSize(real, ARow, width + 4).Y - 4;
    } else {
      TRect r = Rect(0, 0, width, 0);
      textHeight =
          DrawText(Canvas(), text, r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_NOCLIP);
    }
    const int h = textHeight + GetCellGraphicSize(real, ARow).Y;
    // The row grows to h+4 once h+2 exceeds the current height. Example: with a height of 20, h=19
    // gives 23, while h=18 leaves 20.
    if (h + 2 > height) height = h + 4;
  }
  SetRowHeights(ARow, height);
}

void TRirIrovevEdod::SizeToLines(int ARow, int Lines, int Extra) {
  if (ARow < 0 || ARow >= RowCountEx()) return;
  Canvas()->Font()->Assign(*Font());
  // "gh" is measured because it reaches both above and below the line. Each line then gets that
  // height plus a quarter. Example: h=16 and 3 lines with Extra 2 give 20*3+2 = 62.
  const int h = Canvas()->TextHeight("gh");
  SetRowHeights(ARow, (h + h / 4) * Lines + Extra);
}

int TRirIrovevEdod::MaxLinesInRow(int ARow) {
  int lines = 1;
  // Without multi-line cells a line break shows no second line.
  if (!Multilinecells()) return lines;
  for (int c = 0; c < ColCountEx(); ++c) lines = std::max(lines, LinesInText(Cells(RemapCol(c), ARow), true));
  return lines;
}

void TRirIrovevEdod::AutoSizeRows(bool DoFixedRows, int Extra) {
  if (RowCountEx() <= 0 || ColCountEx() <= 0) return;
  for (int r = DoFixedRows ? 0 : FixedRows(); r < RowCountEx(); ++r) {
    if (wordWrap_) {
      // With word wrap the row is fitted to the wrapped text and Extra is not used; otherwise the
      // height comes from the line count.
      AutoSizeRow(r);
    } else {
      SizeToLines(r, MaxLinesInRow(r), Extra);
    }
  }
}

void TRirIrovevEdod::AutoSizeCells(bool SkipFixed, int ExtraX, int ExtraY) {
  const int c0 = SkipFixed ? FixedCols() : 0, r0 = SkipFixed ? FixedRows() : 0;
  BeginUpdate();
  // Widths and heights are first set to 0, so each column and row grows only to its largest cell.
  // BeginUpdate and EndUpdate group the resizing.
  for (int c = c0; c < ColCountEx(); ++c) SetColWidths(c, 0);
  for (int r = r0; r < RowCountEx(); ++r) SetRowHeights(r, 0);
  for (int r = r0; r < RowCountEx(); ++r) {
    for (int c = c0; c < ColCountEx(); ++c) {
      CellFont(c, r);
      TPoint t = GetCellTextSize(RemapCol(c), r), g = GetCellGraphicSize(RemapCol(c), r);
      const int w = t.X + g.X + ExtraX, h = t.Y + g.Y + ExtraY;
      if (w > ColWidths(c)) SetColWidths(c, w);
      if (h > RowHeights(r)) SetRowHeights(r, h);
    }
  }
  EndUpdate();
}

// ---- swapping

void TRirIrovevEdod::SwapColumns(int ACol1, int ACol2) {
  if (ACol1 == ACol2) return;
  // The bounds use AllColCount, so hidden columns can also be swapped.
  if (ACol1 < 0 || ACol2 < 0 || ACol1 >= AllColCount() || ACol2 >= AllColCount())
    throw VIruRavaDuriv("Invalid Column accessed");
  const int a = std::min(ACol1, ACol2), b = std::max(ACol1, ACol2);
  // The two columns trade places alone: a merge holding either would keep
  // spans that no longer reach its cells.
  SplitMergesAcrossCols(a, a);
  SplitMergesAcrossCols(b, b);
  // The two moves make one exchange. Once a has moved to b, the columns in between shift down by
  // one, which leaves b's old column at b-1; the second move carries it to a.
  MoveStoredColumn(a, b);
  MoveStoredColumn(b - 1, a);
  // The storage of hidden rows is moved the same way, so that it stays in step with the visible
  // cells.
  HiddenRowsMoveCol(a, b);
  HiddenRowsMoveCol(b - 1, a);
  CellPropertiesMoved();
  // Widths are swapped only when both columns are shown.
  if (ACol1 < ColCountEx() && ACol2 < ColCountEx()) {
    const int w = ColWidths(ACol1);
    SetColWidths(ACol1, ColWidths(ACol2));
    SetColWidths(ACol2, w);
  }
  // The sort column index follows its column to the new position.
  if (sortSettings_->Column() == ACol1) {
    sortSettings_->SetColumn(ACol2);
  } else if (sortSettings_->Column() == ACol2) {
    sortSettings_->SetColumn(ACol1);
  }
  TBaseGrid::Invalidate();
}

void TRirIrovevEdod::SwapRows(int ARow1, int ARow2) {
  if (ARow1 == ARow2) return;
  if (ARow1 < 0 || ARow2 < 0 || ARow1 >= RowCountEx() || ARow2 >= RowCountEx())
    throw VIruRavaDuriv("Invalid Row accessed");
  // The shown columns trade their cells; hidden columns stay in place. A
  // merge holding either row would be taken apart by the exchange: it is split.
  SplitMergesAcrossRows(ARow1, ARow1);
  SplitMergesAcrossRows(ARow2, ARow2);
  // Each shown column is mapped to its stored column before its two cells trade places.
  for (int d = 0; d < ColCountEx(); ++d) ExchangeCells(RemapCol(d), ARow1, ARow2);
  const int h = RowHeights(ARow1);
  SetRowHeights(ARow1, RowHeights(ARow2));
  SetRowHeights(ARow2, h);
}

// ---- typed access

int32_t TRirIrovevEdod::Ints(int ACol, int ARow) {
  CheckCellIndex(ACol, ARow);
  AnsiString text = Cells(ACol, ARow);
  // An empty cell reads as 0. Any other text that is not an integer raises the grid's error
  // instead of EConvertError.
  if (text.empty()) text = "0";
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    throw VIruRavaDuriv("Cell does not contain integer value");
  }
}

void TRirIrovevEdod::SetInts(int ACol, int ARow, int32_t Value) {
  CheckCellIndex(ACol, ARow);
  SetCells(ACol, ARow, IntToStr(Value));
}

double TRirIrovevEdod::Floats(int ACol, int ARow) {
  CheckCellIndex(ACol, ARow);
  // Separators are removed before the text is parsed with a dot as the decimal point. An empty
  // cell reads as 0.
  AnsiString text = RemoveSeps(Cells(ACol, ARow));
  if (text.empty()) text = "0";
  double v = 0;
  if (!TryStrToFloatDot(text, v)) throw VIruRavaDuriv("Cell does not contain a float value");
  return v;
}

void TRirIrovevEdod::SetFloats(int ACol, int ARow, double Value) {
  CheckCellIndex(ACol, ARow);
  // The format is the user's: it is checked before any of it is used, and a
  // bad one raises the conversion error with the cell unchanged.
  SetCells(ACol, ARow, FormatOneFloat(FloatFormat(), Value, gridtext::FormatSettings()));
}

TDateTime TRirIrovevEdod::Dates(int ACol, int ARow) {
  CheckCellIndex(ACol, ARow);
  AnsiString text = Cells(ACol, ARow);
  TDateTime d = 0;
  // There is no default for an empty cell here: text that does not parse raises EConvertError with
  // that text.
  if (!TryStrToDateLocale(text, d)) throw EConvertError("'" + text + "' is not a valid date");
  return d;
}

void TRirIrovevEdod::SetDates(int ACol, int ARow, TDateTime Value) {
  CheckCellIndex(ACol, ARow);
  SetCells(ACol, ARow, DateToStrLocale(Value));
}

TDateTime TRirIrovevEdod::Times(int ACol, int ARow) {
  CheckCellIndex(ACol, ARow);
  AnsiString text = Cells(ACol, ARow);
  TDateTime t = 0;
  if (!TryStrToTimeLocale(text, t)) throw EConvertError("'" + text + "' is not a valid time");
  return t;
}

void TRirIrovevEdod::SetTimes(int ACol, int ARow, TDateTime Value) {
  CheckCellIndex(ACol, ARow);
  SetCells(ACol, ARow, TimeToStrLocale(Value));
}

// ---- marks

void TRirIrovevEdod::MarkCells(const AnsiString& Text, const AnsiString& Tag, bool DoCase, int FromCol,
                               int FromRow, int ToCol, int ToRow) {
  if (ToRow < FromRow) return;
  // Negative start indices are raised to 0, and the rows stop at the last row. WrapInTag wraps the
  // occurrences of Text in the tag.
  for (int r = std::max(0, FromRow); r <= ToRow && r < RowCountEx(); ++r)
    for (int c = std::max(0, FromCol); c <= ToCol; ++c)
      SetCells(c, r, WrapInTag(Cells(c, r), Text, Tag, DoCase));
}

void TRirIrovevEdod::UnMarkCells(const AnsiString& Tag, int FromCol, int FromRow, int ToCol, int ToRow) {
  // RemoveTag strips the given tag from each cell in the range.
  for (int r = std::max(0, FromRow); r <= ToRow && r < RowCountEx(); ++r)
    for (int c = std::max(0, FromCol); c <= ToCol; ++c) SetCells(c, r, RemoveTag(Cells(c, r), Tag));
}

// The cells the Col, Row and Grid variants cover: all with DoFixed, else the
// normal cells between the fixed rows, columns, footers and right columns.
void TRirIrovevEdod::AreaBounds(bool DoFixed, int& c0, int& c1, int& r0, int& r1) const {
  if (DoFixed) {
    c0 = 0;
    c1 = ColCountEx() - 1;
    r0 = 0;
    r1 = RowCountEx() - 1;
  } else {
    c0 = FixedCols();
    c1 = ColCountEx() - 1 - fixedRightCols_;
    r0 = FixedRows();
    r1 = RowCountEx() - 1 - fixedFooters_;
  }
}

void TRirIrovevEdod::MarkArea(int Which, bool DoFixed, int Index, bool DoCase, const AnsiString& Text,
                              const AnsiString& Tag, bool Remove) {
  int c0, c1, r0, r1;
  AreaBounds(DoFixed, c0, c1, r0, r1);
  // Which 0 keeps the whole area from AreaBounds. With Remove, Text and DoCase are not used.
  if (Which == 1) c0 = c1 = Index;  // one column
  if (Which == 2) r0 = r1 = Index;  // one row
  if (Remove) {
    UnMarkCells(Tag, c0, r0, c1, r1);
  } else {
    MarkCells(Text, Tag, DoCase, c0, r0, c1, r1);
  }
}

void TRirIrovevEdod::HilightInCell(bool DoCase, int ACol, int ARow, const AnsiString& Text) {
  // The Hilight variants use the tag "hi" and the Mark variants use "e"; the matching Un functions
  // remove the same tag.
  MarkCells(Text, "hi", DoCase, ACol, ARow, ACol, ARow);
}
void TRirIrovevEdod::MarkInCell(bool DoCase, int ACol, int ARow, const AnsiString& Text) {
  MarkCells(Text, "e", DoCase, ACol, ARow, ACol, ARow);
}
void TRirIrovevEdod::HilightInCol(bool DoFixed, bool DoCase, int ACol, const AnsiString& Text) {
  MarkArea(1, DoFixed, ACol, DoCase, Text, "hi", false);
}
void TRirIrovevEdod::MarkInCol(bool DoFixed, bool DoCase, int ACol, const AnsiString& Text) {
  MarkArea(1, DoFixed, ACol, DoCase, Text, "e", false);
}
void TRirIrovevEdod::HilightInRow(bool DoFixed, bool DoCase, int ARow, const AnsiString& Text) {
  MarkArea(2, DoFixed, ARow, DoCase, Text, "hi", false);
}
void TRirIrovevEdod::MarkInRow(bool DoFixed, bool DoCase, int ARow, const AnsiString& Text) {
  MarkArea(2, DoFixed, ARow, DoCase, Text, "e", false);
}
void TRirIrovevEdod::HilightInGrid(bool DoFixed, bool DoCase, const AnsiString& Text) {
  MarkArea(0, DoFixed, 0, DoCase, Text, "hi", false);
}
void TRirIrovevEdod::MarkInGrid(bool DoFixed, bool DoCase, const AnsiString& Text) {
  MarkArea(0, DoFixed, 0, DoCase, Text, "e", false);
}
void TRirIrovevEdod::UnHilightInCell(int ACol, int ARow) {
  UnMarkCells("hi", ACol, ARow, ACol, ARow);
}
void TRirIrovevEdod::UnMarkInCell(int ACol, int ARow) {
  UnMarkCells("e", ACol, ARow, ACol, ARow);
}
void TRirIrovevEdod::UnHilightInCol(bool DoFixed, int ACol) {
  MarkArea(1, DoFixed, ACol, false, AnsiString(), "hi", true);
}
void TRirIrovevEdod::UnMarkInCol(bool DoFixed, int ACol) {
  MarkArea(1, DoFixed, ACol, false, AnsiString(), "e", true);
}
void TRirIrovevEdod::UnHilightInRow(bool DoFixed, int ARow) {
  MarkArea(2, DoFixed, ARow, false, AnsiString(), "hi", true);
}
void TRirIrovevEdod::UnMarkInRow(bool DoFixed, int ARow) {
  MarkArea(2, DoFixed, ARow, false, AnsiString(), "e", true);
}
void TRirIrovevEdod::UnHilightInGrid(bool DoFixed) {
  MarkArea(0, DoFixed, 0, false, AnsiString(), "hi", true);
}
void TRirIrovevEdod::UnMarkInGrid(bool DoFixed) {
  MarkArea(0, DoFixed, 0, false, AnsiString(), "e", true);
}
AnsiString TRirIrovevEdod::HilightText(bool DoCase, const AnsiString& S, const AnsiString& Text) {
  return WrapInTag(S, Text, "hi", DoCase);
}
AnsiString TRirIrovevEdod::MarkText(bool DoCase, const AnsiString& S, const AnsiString& Text) {
  return WrapInTag(S, Text, "e", DoCase);
}
AnsiString TRirIrovevEdod::UnHilightText(const AnsiString& S) {
  return RemoveTag(S, "hi");
}
AnsiString TRirIrovevEdod::UnMarkText(const AnsiString& S) {
  return RemoveTag(S, "e");
}

// ---- checker runs

bool TRirIrovevEdod::CheckCell(int ACol, int ARow) {
  // Without a checker, every cell counts as unchanged.
  if (!cellChecker_) return true;
  // With GotoCell, the focus moves only to a normal cell that exists.
  if (cellChecker_->GotoCell() && ACol >= FixedCols() && ARow >= FixedRows() && ACol < ColCountEx() &&
      ARow < RowCountEx())
    FocusCell(ACol, ARow, true);
  const AnsiString before = Cells(ACol, ARow);
  AnsiString text = before;
  // MarkError works on the text that Correct has already returned.
  if (cellChecker_->UseCorrect()) text = cellChecker_->Correct(ACol, ARow, text);
  if (cellChecker_->UseMarkError()) text = cellChecker_->MarkError(ACol, ARow, text);
  // The text is written back even when it is unchanged. The result is true only when neither step
  // changed it.
  SetCells(ACol, ARow, text);
  return text == before;
}

bool TRirIrovevEdod::CheckCells(int FromCol, int FromRow, int ToCol, int ToRow) {
  if (!cellChecker_) return true;
  // StartCheck and StopCheck bracket the whole run.
  cellChecker_->StartCheck();
  const int oldCol = Col(), oldRow = Row();
  bool unchanged = true;
  for (int r = std::max(0, FromRow); r <= ToRow && r < RowCountEx(); ++r)
    for (int c = std::max(0, FromCol); c <= ToCol; ++c) unchanged = CheckCell(c, r) && unchanged;
  cellChecker_->StopCheck();
  // With GotoCell, the focus returns to the cell that was current before the run, if that cell
  // still exists.
  if (cellChecker_->GotoCell() && oldCol < ColCountEx() && oldRow < RowCountEx())
    FocusCell(oldCol, oldRow, true);
  return unchanged;
}

bool TRirIrovevEdod::CheckCol(bool DoFixed, int ACol) {
  int c0, c1, r0, r1;
  AreaBounds(DoFixed, c0, c1, r0, r1);
  // Only the row bounds of the area are used; the column is the one given.
  return CheckCells(ACol, r0, ACol, r1);
}

bool TRirIrovevEdod::CheckRow(bool DoFixed, int ARow) {
  int c0, c1, r0, r1;
  AreaBounds(DoFixed, c0, c1, r0, r1);
  return CheckCells(c0, ARow, c1, ARow);
}

bool TRirIrovevEdod::CheckGrid(bool DoFixed) {
  int c0, c1, r0, r1;
  AreaBounds(DoFixed, c0, c1, r0, r1);
  return CheckCells(c0, r0, c1, r1);
}

// ---- fills

void TRirIrovevEdod::TextFill(bool DoFixed, const AnsiString& Text) {
  // Unlike AreaBounds, the fill without DoFixed still covers the footers and the right-hand fixed
  // columns.
  for (int r = DoFixed ? 0 : FixedRows(); r < RowCountEx(); ++r)
    for (int c = DoFixed ? 0 : FixedCols(); c < ColCountEx(); ++c) SetCells(c, r, Text);
}

void TRirIrovevEdod::RandomFill(bool DoFixed, int Max) {
  // Each cell receives IntToStr of Random(Max).
  for (int r = DoFixed ? 0 : FixedRows(); r < RowCountEx(); ++r)
    for (int c = DoFixed ? 0 : FixedCols(); c < ColCountEx(); ++c) SetInts(c, r, Random(Max));
}

// ---- print metrics

int TRirIrovevEdod::GetPrintColWidth(int ACol) const {
  // The print metrics hold columns 0 to 255. A column outside that range reads as -1, and setting
  // it is ignored.
  if (ACol < 0 || ACol > 255) return -1;
  return printColWidths_[static_cast<size_t>(ACol)];
}

int TRirIrovevEdod::GetPrintColOffset(int ACol) const {
  if (ACol < 0 || ACol > 255) return -1;
  return printColOffsets_[static_cast<size_t>(ACol)];
}

void TRirIrovevEdod::SetPrintColMetrics(int ACol, int Width, int Offset) {
  if (ACol < 0 || ACol > 255) return;
  printColWidths_[static_cast<size_t>(ACol)] = Width;
  printColOffsets_[static_cast<size_t>(ACol)] = Offset;
}

// ---- automatic column merging

void TRirIrovevEdod::ApplyColumnMerge() {
  for (int i = 0; i < mergedColumns_.Count(); ++i) {
    const int c = mergedColumns_.GetInteger(i);
    // Columns outside AllColCount are skipped. Only the first listed column passes true to
    // MergeColumnCells.
    if (c >= 0 && c < AllColCount()) MergeColumnCells(c, i == 0);
  }
}

void TRirIrovevEdod::UndoColumnMerge() {
  // Every shown column index is split, not only the columns that were merged.
  for (int c = 0; c < ColCountEx(); ++c) SplitColumnCells(c);
}

// ---- headers

void TRirIrovevEdod::ShowColumnHeaders() {
  // Column headers go into row 0, and only when there is a fixed row. They are written for at most
  // as many columns as the grid has.
  if (FixedRows() <= 0) return;
  for (int i = 0; i < columnHeaders_->Count() && i < ColCountEx(); ++i)
    SetCells(i, 0, CLFToLF(columnHeaders_->Strings(i)));
}

void TRirIrovevEdod::ClearColumnHeaders() {
  for (int c = 0; c < ColCountEx(); ++c) SetCells(c, 0, AnsiString());
}

void TRirIrovevEdod::ShowRowHeaders() {
  // Row headers go into column 0, and only when there is a fixed column.
  if (FixedCols() <= 0) return;
  for (int i = 0; i < rowHeaders_->Count() && i < RowCountEx(); ++i)
    SetCells(0, i, CLFToLF(rowHeaders_->Strings(i)));
}

void TRirIrovevEdod::ClearRowHeaders() {
  for (int r = 0; r < RowCountEx(); ++r) SetCells(0, r, AnsiString());
}

void TRirIrovevEdod::HeadersChanged(bool rows) {
  if (rows) {
    ShowRowHeaders();
  } else {
    ShowColumnHeaders();
  }
}

void TRirIrovevEdod::SetColumnHeaders(const TStrings* Value) {
  // OnChange is detached during Assign, so its handler does not run for the assignment. The
  // headers are then cleared and shown once.
  auto keep = columnHeaders_->OnChange;
  columnHeaders_->OnChange = nullptr;
  columnHeaders_->Assign(Value);
  columnHeaders_->OnChange = keep;
  if (FixedRows() > 0) ClearColumnHeaders();
  ShowColumnHeaders();
}

void TRirIrovevEdod::SetRowHeaders(const TStrings* Value) {
  auto keep = rowHeaders_->OnChange;
  rowHeaders_->OnChange = nullptr;
  rowHeaders_->Assign(Value);
  rowHeaders_->OnChange = keep;
  // Row headers are cleared first only while designing_ is set; in other cases the new headers
  // overwrite the old ones.
  if (designing_) ClearRowHeaders();
  ShowRowHeaders();
}
