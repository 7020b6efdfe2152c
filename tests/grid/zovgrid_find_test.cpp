// Find and the prefix search, statistics, the selection as text, numbering,
// typed access, text marks, checker runs and header lists.
#include "tests/grid/gridtest.h"

namespace {

using gridtest::Fixture;

// A 4 x 4 data area (columns and rows 1..4) under one fixed row and column.
Fixture FindGrid() {
  Fixture f(5, 5);
  const char* rows[4][4] = {{"apple", "x", "Apple pie", "y"},
                            {"b", "apple", "c", "d"},
                            {"e", "f", "<b>bold</b>", "xapple"},
                            {"g", "h", "i", "APPLE"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) f.grid->SetCells(c + 1, r + 1, rows[r][c]);
  // A hit in a fixed cell, which only fnIncludeFixed finds.
  f.grid->SetCells(2, 0, "header apple");
  return f;
}

// Collects hits from FindFirst onwards, and FindNext reports the end with a negative X.
std::vector<TPoint> AllHits(TRirIrovevEdod* g, const AnsiString& s, TFindParams p) {
  std::vector<TPoint> hits;
  for (TPoint at = g->FindFirst(s, p); at.X >= 0; at = g->FindNext()) {
    hits.push_back(at);
    // Caps the loop so a search that keeps returning hits cannot run forever.
    if (hits.size() > 50) break;
  }
  return hits;
}

TEST(GridFind, OrderDirectionAndOptions) {
  Fixture f = FindGrid();
  TRirIrovevEdod* g = f.grid;
  // Down the columns first, case-insensitive, anywhere in the text.
  EXPECT_EQ(AllHits(g, "apple", {}), (std::vector<TPoint>{{1, 1}, {2, 2}, {3, 1}, {4, 3}, {4, 4}}));
  // Left-right order finishes row 1 before row 2, so (3,1) comes before (2,2).
  EXPECT_EQ(AllHits(g, "apple", {fnDirectionLeftRight}),
            (std::vector<TPoint>{{1, 1}, {3, 1}, {2, 2}, {4, 3}, {4, 4}}));
  // Matching case drops Apple pie and APPLE.
  EXPECT_EQ(AllHits(g, "apple", {fnMatchCase}), (std::vector<TPoint>{{1, 1}, {2, 2}, {4, 3}}));
  // Matching at the start drops xapple, where apple isn't at the start of the text.
  EXPECT_EQ(AllHits(g, "apple", {fnMatchStart}), (std::vector<TPoint>{{1, 1}, {2, 2}, {3, 1}, {4, 4}}));
  // A full match compares the whole text, ignoring case, which drops Apple pie and xapple.
  EXPECT_EQ(AllHits(g, "APPLE", {fnMatchFull}), (std::vector<TPoint>{{1, 1}, {2, 2}, {4, 4}}));
  // Starting at (-1,-1) and going backward, the first hit is the last one in column-first order.
  EXPECT_EQ(g->Find(Point(-1, -1), "apple", {fnBackward}), (TPoint{4, 4}));
  // With tags ignored, <b>bold</b> reads as bold and matches in full.
  EXPECT_EQ(AllHits(g, "bold", {fnMatchFull, fnIgnoreHTMLTags}), (std::vector<TPoint>{{3, 3}}));
  // The pattern must cover the whole text, ignoring case, so xapple fails because it starts with
  // x, while Apple pie passes.
  EXPECT_EQ(AllHits(g, "a*e", {fnMatchRegular}), (std::vector<TPoint>{{1, 1}, {2, 2}, {3, 1}, {4, 4}}));
  // Fixed cells are skipped unless fnIncludeFixed is given.
  EXPECT_EQ(AllHits(g, "header", {}).size(), 0u);
  EXPECT_EQ(AllHits(g, "header", {fnIncludeFixed}), (std::vector<TPoint>{{2, 0}}));
  // An empty search text gives no hits at all.
  EXPECT_EQ(AllHits(g, "", {}).size(), 0u);

  g->SetFixedRightCols(1);
  g->SetFixedFooters(1);
  // Column 4 is now a right fixed column and row 4 a footer, so (4,3) and (4,4) fall outside the
  // search.
  EXPECT_EQ(AllHits(g, "apple", {}), (std::vector<TPoint>{{1, 1}, {2, 2}, {3, 1}}));

  g->SetRow(2);
  // fnFindInCurrentRow limits the hits to row 2.
  EXPECT_EQ(AllHits(g, "apple", {fnFindInCurrentRow}), (std::vector<TPoint>{{2, 2}}));
  // fnAutoGoto moves the current cell onto the hit, Apple pie at (3,1).
  g->Find(Point(-1, -1), "pie", {fnAutoGoto});
  EXPECT_EQ(g->Col(), 3);
  EXPECT_EQ(g->Row(), 1);
}

TEST(GridFind, EmptyGridsAndPrefixSearch) {
  // One empty row and no fixed row, so every search misses.
  Fixture f(3, 1, 1, 0);
  EXPECT_EQ(f.grid->FindFirst("x", {}), (TPoint{-1, -1}));
  EXPECT_EQ(f.grid->FindNext(), (TPoint{-1, -1}));
  // Search returns a row index, or -1 when nothing matches.
  EXPECT_EQ(f.grid->Search("X"), -1);

  Fixture g(3, 5);
  g.FillCol(1, {"alpha", "beta", "bravo", "charlie"});
  // The prefix is matched without regard to case: BR skips beta and finds bravo in row 3.
  EXPECT_EQ(g.grid->Search("BR"), 3);
  EXPECT_EQ(g.grid->Search("Z"), -1);
}

TEST(GridStats, SumsAveragesAndExtremes) {
  Fixture f(6, 6);
  f.FillCol(1, {"1", "2", "3", "4"});
  // Row 5 holds 1..4 across columns 1..4 for the row statistics.
  for (int c = 1; c <= 4; ++c) f.grid->SetCells(c, 5, IntToStr(c));
  // 1 + 2 + 3 + 4 = 10, and the average over the four cells is 2.5.
  EXPECT_DOUBLE_EQ(f.grid->ColumnSum(1, 1, 4), 10);
  EXPECT_DOUBLE_EQ(f.grid->ColumnAvg(1, 1, 4), 2.5);
  EXPECT_DOUBLE_EQ(f.grid->RowAvg(5, 1, 4), 2.5);
  EXPECT_DOUBLE_EQ(f.grid->ColumnMin(1, 1, 4), 1);
  EXPECT_DOUBLE_EQ(f.grid->ColumnMax(1, 1, 4), 4);
  EXPECT_DOUBLE_EQ(f.grid->RowMin(5, 1, 4), 1);
  EXPECT_DOUBLE_EQ(f.grid->RowMax(5, 1, 4), 4);
  // The range from 3 to 2 is empty, and its average comes out as 0 rather than a division by a
  // zero count.
  EXPECT_DOUBLE_EQ(f.grid->ColumnAvg(1, 3, 2), 0);  // an empty range
  EXPECT_DOUBLE_EQ(f.grid->ColumnSum(1, 3, 2), 0);
  f.grid->SetCells(2, 1, "x");  // no digits left: counts as 0
  EXPECT_DOUBLE_EQ(f.grid->ColumnSum(2, 1, 1), 0);
  f.grid->SetCells(2, 1, "1.2.3");
  // Two decimal points don't parse, and the sum throws instead of counting the cell as 0.
  EXPECT_THROW(f.grid->ColumnSum(2, 1, 1), VIruRavaDuriv);
}

TEST(GridStats, SelectedTextAndNumbering) {
  Fixture f(4, 5);
  // The last of the five rows becomes a footer, which the numbering must skip.
  f.grid->SetFixedFooters(1);
  f.grid->SetCells(1, 1, "a");
  f.grid->SetCells(2, 1, "b");
  f.grid->SetCells(1, 2, "c");
  f.grid->SetCells(2, 2, "d");
  f.grid->SelectRange(1, 2, 1, 2);
  // Cells are joined by tabs, and every row ends with CR LF, the last row included.
  EXPECT_EQ(f.grid->SelectedText(), "a\tb\r\nc\td\r\n");
  EXPECT_TRUE(f.grid->IsSelected(2, 2));
  EXPECT_FALSE(f.grid->IsSelected(3, 2));
  // A negative column is never selected.
  EXPECT_FALSE(f.grid->IsSelected(-1, 2));

  f.grid->SetCells(3, 0, "head");
  f.grid->SetCells(3, 4, "foot");
  f.grid->AutoNumberCol(3);
  // Numbering starts at 1 in the first data row and stops before the footer, leaving head and foot
  // unchanged.
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"head", "1", "2", "3", "foot"}));
}

TEST(GridTyped, IntsFloatsDatesAndTimes) {
  Fixture f(3, 3);
  TRirIrovevEdod* g = f.grid;
  // An empty cell reads as the integer 0.
  EXPECT_EQ(g->Ints(1, 1), 0);
  g->SetCells(1, 1, "-7");
  EXPECT_EQ(g->Ints(1, 1), -7);
  g->SetCells(1, 1, "12a");
  // Trailing letters mean the text isn't an integer, so Ints throws.
  EXPECT_THROW(g->Ints(1, 1), VIruRavaDuriv);
  try {
    g->Ints(1, 1);
  } catch (const VIruRavaDuriv& e) {
    EXPECT_STREQ(e.what(), "Cell does not contain integer value");
  }
  g->SetFloats(1, 2, 3.14159);
  // The default format %.2f stores 3.14, and Floats reads back the rounded text.
  EXPECT_EQ(g->Cells(1, 2), "3.14");
  EXPECT_DOUBLE_EQ(g->Floats(1, 2), 3.14);
  g->SetCells(1, 2, "$1,200.50");
  // The currency sign and the thousand separator are removed before parsing.
  EXPECT_DOUBLE_EQ(g->Floats(1, 2), 1200.5);
  g->SetCells(1, 2, "1-2");
  // A minus sign inside the number doesn't parse.
  EXPECT_THROW(g->Floats(1, 2), VIruRavaDuriv);

  // The separators are global settings and are restored below so that later tests see the
  // defaults.
  gridtext::FormatSettings().DecimalSeparator = ',';
  gridtext::FormatSettings().ThousandSeparator = '.';
  g->SetFloats(2, 2, 2.5);
  EXPECT_EQ(g->Cells(2, 2), "2,50");
  EXPECT_DOUBLE_EQ(g->Floats(2, 2), 2.5);
  gridtext::FormatSettings() = gridtext::TFormatSettings();

  // The float format is the user's: one that is no single float conversion
  // raises the conversion error and leaves the cell as it was ("%n" is the
  // number with thousands separators).
  for (const char* bad : {"%s", "%hn", "%.2f %n", "%d", "%.999f", "%*.2f", "no conversion"}) {
    g->SetFloatFormat(bad);
    EXPECT_THROW(g->SetFloats(2, 2, 1.0), EConvertError) << bad;
    EXPECT_EQ(g->Cells(2, 2), "2,50");
  }
  // Decimals round half away from zero, as the class library's format does.
  g->SetFloatFormat("%.1f m.");
  g->SetFloats(2, 2, 2.25);
  // 2.25 rounds up to 2.3, and the text after the conversion is kept.
  EXPECT_EQ(g->Cells(2, 2), "2.3 m.");
  g->SetFloatFormat("%.1n");
  g->SetFloats(2, 2, 12345.25);
  // %.1n groups thousands with one decimal: 12345.25 shows as 12,345.3.
  EXPECT_EQ(g->Cells(2, 2), "12,345.3");
  g->SetFloatFormat("%m");
  g->SetFloats(2, 2, -12345.5);
  // %m puts a negative amount in parentheses with the currency sign and two decimals.
  EXPECT_EQ(g->Cells(2, 2), "($12,345.50)");
  g->SetFloatFormat("%n");
  g->SetFloats(2, 2, 1234.5);
  EXPECT_EQ(g->Cells(2, 2), "1,234.50");
  g->SetFloatFormat("%.2f");

  g->SetDates(2, 1, EncodeDate(2003, 5, 12));
  // Under the default settings dates show month/day/year with no leading zeros.
  EXPECT_EQ(g->Cells(2, 1), "5/12/2003");
  EXPECT_DOUBLE_EQ(g->Dates(2, 1), EncodeDate(2003, 5, 12));
  g->SetCells(2, 1, "no date");
  // Text that isn't a date raises EConvertError, not VIruRavaDuriv.
  EXPECT_THROW(g->Dates(2, 1), EConvertError);
  g->SetTimes(2, 1, EncodeTime(13, 5, 9, 0));
  EXPECT_EQ(g->Cells(2, 1), "13:05:09");
  // Times are compared within 1e-9 rather than exactly.
  EXPECT_NEAR(g->Times(2, 1), EncodeTime(13, 5, 9, 0), 1e-9);
}

TEST(GridMarks, HighlightAndErrorMarksComeAndGo) {
  Fixture f(3, 3);
  f.grid->SetCells(1, 1, "abcab");
  f.grid->HilightInCell(true, 1, 1, "ab");
  // Both occurrences of ab are wrapped in hi tags.
  EXPECT_EQ(f.grid->Cells(1, 1), "<hi>ab</hi>c<hi>ab</hi>");
  f.grid->UnHilightInCell(1, 1);
  EXPECT_EQ(f.grid->Cells(1, 1), "abcab");
  f.grid->SetCells(2, 1, "Error here");
  f.grid->SetCells(2, 0, "error head");
  // Error matches error, so case is ignored here, and the fixed row 0 is left untouched.
  f.grid->MarkInCol(false, false, 2, "error");
  EXPECT_EQ(f.grid->Cells(2, 1), "<e>Error</e> here");
  EXPECT_EQ(f.grid->Cells(2, 0), "error head");
  // UnMarkInGrid takes the e tags out of the cells again.
  f.grid->UnMarkInGrid(true);
  EXPECT_EQ(f.grid->Cells(2, 1), "Error here");
  // HilightText and UnHilightText also work on plain strings, and undoing restores the exact
  // original, case included.
  EXPECT_EQ(f.grid->UnHilightText(f.grid->HilightText(false, "aXa", "x")), "aXa");
}

// A checker that upper-cases one word.
class ShoutChecker : public TRirIrovevEdodCheck {
 public:
  using TRirIrovevEdodCheck::TRirIrovevEdodCheck;
  // Count how often the grid opens and closes a check run.
  int started = 0, stopped = 0;
  // Upper-cases one exact value and returns any other value unchanged.
  AnsiString Correct(int, int, const AnsiString& v) override { return v == "fix" ? AnsiString("FIX") : v; }
  void StartCheck() override { ++started; }
  void StopCheck() override { ++stopped; }
};

TEST(GridChecks, ACorrectionMakesTheCheckFailAndStays) {
  Fixture f(3, 4);
  // Without a checker every check passes.
  EXPECT_TRUE(f.grid->CheckGrid(false));  // no checker
  ShoutChecker checker(nullptr);
  checker.SetUseCorrect(true);
  checker.SetGotoCell(true);
  f.grid->SetCellChecker(&checker);
  f.FillCol(1, {"ok", "fix", "ok"});
  f.grid->SetCol(2);
  f.grid->SetRow(3);
  // A correction counts as a failed check, and the corrected text stays in the cell.
  EXPECT_FALSE(f.grid->CheckGrid(false));
  EXPECT_EQ(f.grid->Cells(1, 2), "FIX");
  // One CheckGrid call brackets the whole run with exactly one start and one stop.
  EXPECT_EQ(checker.started, 1);
  EXPECT_EQ(checker.stopped, 1);
  EXPECT_EQ(f.grid->Col(), 2);
  EXPECT_EQ(f.grid->Row(), 3);
  // After the correction no value in column 1 changes, so this check passes.
  EXPECT_TRUE(f.grid->CheckCol(false, 1));
  // The checker lives on the stack, so it is detached before it leaves scope.
  f.grid->SetCellChecker(nullptr);
}

TEST(GridHeaders, HeaderListsFillTheFixedCells) {
  Fixture f(3, 3);
  TStringList heads;
  // B\\nline holds a literal backslash and n, which shows as CR inside the header, and D lies
  // beyond the three columns and doesn't appear.
  heads.SetText("A\nB\\nline\nC\nD");
  f.grid->SetColumnHeaders(&heads);
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"A", "B\rline", "C"}));
  f.grid->ColumnHeaders()->SetStrings(0, "Z");  // a change shows again
  EXPECT_EQ(f.grid->Cells(0, 0), "Z");
  f.grid->ClearColumnHeaders();
  // Clearing the headers blanks the fixed row's texts.
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"", "", ""}));

  Fixture g(3, 3, 0, 0);
  g.grid->SetColumnHeaders(&heads);
  EXPECT_EQ(g.grid->Cells(0, 0), "");  // no fixed row: nothing
}

}  // namespace

namespace {

TEST(GridSizing, WidthsAndHeightsFitTheTexts) {
  gridtest::Fixture f(4, 5);
  TRirIrovevEdod* g = f.grid;
  g->SetCells(1, 1, "short");
  g->SetCells(1, 2, "a rather longer text");
  g->SetCells(2, 1, "x");
  g->SetCells(2, 3, "an even much longer text that is merged");
  // Joins the long text's cell with the one next to it, and merged cells take no part in
  // AutoSizeCol.
  g->MergeCells(2, 3, 1, 2);
  g->AutoSizeCol(1);
  // The canvas gets the grid's font so that TextWidth measures what the grid draws.
  g->Canvas()->Font()->Assign(*g->Font());
  const int longW = g->Canvas()->TextWidth("a rather longer text");
  // AutoSizeCol fits the widest text plus a margin of at least 4 pixels.
  EXPECT_GE(g->ColWidths(1), longW + 4);
  g->AutoSizeCol(2);  // the merged cell takes no part
  EXPECT_LT(g->ColWidths(2), g->Canvas()->TextWidth("an even much longer text that is merged"));
  g->SizeToWidth(1, true);  // already wide enough: stays
  EXPECT_GE(g->ColWidths(1), longW + 4);

  const int h = g->Canvas()->TextHeight("gh");
  g->SizeToLines(1, 2, 5);
  // Two lines of h plus a quarter of h for spacing, plus the 5 extra: with h = 16 that is (16 + 4)
  // * 2 + 5 = 45.
  EXPECT_EQ(g->RowHeights(1), (h + h / 4) * 2 + 5);

  g->SetColWidths(1, 40);
  g->SetWordWrap(true);
  // With wrapping on and column 1 only 40 wide, each row takes the height of its wrapped lines.
  g->AutoSizeRows(false, 0);
  EXPECT_GT(g->RowHeights(2), g->DefaultRowHeight());  // the long text breaks into lines
  // Row 4 is empty and keeps the default height.
  EXPECT_EQ(g->RowHeights(4), g->DefaultRowHeight());
  g->SetWordWrap(false);
  g->SetCells(1, 4, "one\r\ntwo\r\nthree");
  // Line breaks make lines only in multi-line cells.
  EXPECT_EQ(g->MaxLinesInRow(4), 1);
  g->AutoSizeRows(false, 0);
  // With wrapping off and no multi-line cells, row 4 is one line high, h + h / 4, not the default.
  EXPECT_EQ(g->RowHeights(4), h + h / 4);
  g->SetMultilinecells(true);
  EXPECT_EQ(g->MaxLinesInRow(4), 3);
  EXPECT_EQ(g->MaxLinesInRow(3), 1);
  g->AutoSizeRows(false, 0);
  // Three lines of h + h / 4 each, with no extra added.
  EXPECT_EQ(g->RowHeights(4), (h + h / 4) * 3);
}

}  // namespace
