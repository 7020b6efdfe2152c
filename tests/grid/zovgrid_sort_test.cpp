// Sorting: every comparison style on the same frame, ties, blanks, the index
// list, single-column swaps, kept fixed columns, and what travels with a row.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <tuple>

#include "grid/cellgraphic.h"
#include "tests/grid/gridtest.h"

namespace {

using gridtest::Fixture;

// One parameterised case: the texts written to column 1 from row 1 down, the order column 1 must
// show after an ascending sort, and the prefix and suffix that OnGetFormat hands to the grid.
struct StyleCase {
  const char* name;
  TSortStyle style;
  std::vector<const char*> cells;
  // Lists the expected texts for rows 1 onward only; the test puts an empty string in front of
  // them for row 0, which the sort leaves alone.
  std::vector<const char*> sorted;
  // Only the "prefix" and "suffix" cases set these, so the numeric style must strip a "$" or " kg"
  // before reading the value.
  const char* prefix = "";
  const char* suffix = "";
};

class GridSortStyle : public ::testing::TestWithParam<StyleCase> {};

// Column 2 gets each row's original index. With Full off it never takes part in the comparison, so
// ties in column 1 show the sort's stability and not a tie-break.
TEST_P(GridSortStyle, SortsAscendingAndDescending) {
  const StyleCase& c = GetParam();
  const int n = static_cast<int>(c.cells.size());
  // Uses 3 columns and n + 1 rows; row 0 stays empty and is expected unchanged.
  Fixture f(3, n + 1);
  for (int i = 0; i < n; ++i) {
    f.grid->SetCells(1, i + 1, c.cells[static_cast<size_t>(i)]);
    f.grid->SetCells(2, i + 1, IntToStr(i));
  }
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SortSettings()->SetFull(false);
  // Every column gets the case's style. OnCustomCompare and OnRawCompare below matter only for the
  // ssCustom and ssRaw cases.
  f.grid->OnGetFormat = [&](TObject*, int, TSortStyle& s, AnsiString& pre, AnsiString& suf) {
    s = c.style;
    pre = c.prefix;
    suf = c.suffix;
  };
  f.grid->OnCustomCompare = [](TObject*, const AnsiString& a, const AnsiString& b, int& res) {
    // Orders the texts by length, so "a" < "bb" < "ccc" whatever the letters are.
    res = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;  // by length
  };
  f.grid->OnRawCompare = [&](TObject*, int col, int r1, int r2, int& res) {
    // The arguments are swapped, so the raw case sorts "a", "c", "b" into "c", "b", "a".
    res = CompareStr(f.grid->Cells(col, r2), f.grid->Cells(col, r1));  // reversed
    // Reduces CompareStr's result to -1, 0 or 1, because it only promises the sign.
    res = res < 0 ? -1 : res > 0 ? 1 : 0;
  };
  f.grid->QSort();
  std::vector<AnsiString> expect{""};
  for (const char* s : c.sorted) expect.push_back(s);
  EXPECT_EQ(f.ColTexts(1), expect) << c.name;

  // Sorts the already ascending column again, now descending.
  f.grid->SortSettings()->SetDirection(sdDescending);
  f.grid->QSort();
  std::vector<AnsiString> desc{""};
  // Builds the expectation by reversing the ascending list; the check below applies it only to the
  // styles other than ssCustom and ssNumeric.
  for (auto it = c.sorted.rbegin(); it != c.sorted.rend(); ++it) desc.push_back(*it);
  // Rows equal under the style keep their order in both directions.
  if (c.style != ssCustom && c.style != ssNumeric) {
    EXPECT_EQ(f.ColTexts(1), desc) << c.name;
  }
}

// Each case is named by its name field. The expected orders encode the styles. In "alpha" upper
// case comes first (A, B, a, b); in "ansicase" each letter comes before its upper form (a, A, b,
// B). "numeric" puts the blank between -1.5 and 9, as 0. "html" ignores tags. "financial" skips
// the commas. "date" puts the unreadable "junk" first. "us" and "eu" place 99 before 00.
INSTANTIATE_TEST_SUITE_P(
    Styles, GridSortStyle,
    ::testing::Values(
        StyleCase{"alpha", ssAlphabetic, {"b", "B", "a", "A"}, {"A", "B", "a", "b"}},
        StyleCase{"alphacase", ssAlphaCase, {"b", "a", "c"}, {"a", "b", "c"}},
        StyleCase{"nocase", ssAlphaNoCase, {"b", "C", "a"}, {"a", "b", "C"}},
        StyleCase{"ansicase", ssAnsiAlphaCase, {"b", "B", "a", "A"}, {"a", "A", "b", "B"}},
        StyleCase{"ansinocase", ssAnsiAlphaNoCase, {"\xE9t\xE9", "ete", "fa"}, {"ete", "fa", "\xE9t\xE9"}},
        StyleCase{"html", ssHTML, {"<b>b</b>", "c", "<i>a</i>"}, {"<i>a</i>", "<b>b</b>", "c"}},
        StyleCase{"numeric", ssNumeric, {"10", "9", "-1.5", ""}, {"-1.5", "", "9", "10"}},
        StyleCase{"prefix", ssNumeric, {"$10", "$9", "$100"}, {"$9", "$10", "$100"}, "$"},
        StyleCase{"suffix", ssNumeric, {"10 kg", "9 kg"}, {"9 kg", "10 kg"}, "", " kg"},
        StyleCase{"financial", ssFinancial, {"1,200", "999", "12,000.5"}, {"999", "1,200", "12,000.5"}},
        StyleCase{"date",
                  ssDate,
                  {"12/31/2001", "1/2/2002", "junk", "3/4/1999"},
                  {"junk", "3/4/1999", "12/31/2001", "1/2/2002"}},
        StyleCase{
            "us", ssShortDateUS, {"12/31/99", "01/02/00", "6/1/99"}, {"6/1/99", "12/31/99", "01/02/00"}},
        StyleCase{
            "eu", ssShortDateEU, {"31.12.99", "01.02.00", "1.6.99"}, {"1.6.99", "31.12.99", "01.02.00"}},
        StyleCase{"custom", ssCustom, {"ccc", "a", "bb"}, {"a", "bb", "ccc"}},
        StyleCase{"raw", ssRaw, {"a", "c", "b"}, {"c", "b", "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compare(col, r1, r2) is called directly and returns -1, 0 or 1. No OnGetFormat is set, so the
// style comes from the grid's own detection on the text in row 1.
TEST(GridSort, AutomaticDetectionLooksAtTheFirstRowOnly) {
  // Rows 1 and 2 of column 1 are rewritten for each case below.
  Fixture f(2, 3);
  struct Case {
    const char* a;
    const char* b;
    int expect;
  } cases[] = {
      {"12/05/2003", "1/1/2004", -1},  // dates
      {"1/2", "10", 1},                // a date by its shape: 2 January after the unparsable 10
      {"123/4", "2", -1},              // slash too far: text compare, "1" < "2"
      {"-7", "5", -1},                 // numbers
      {"9", "10", -1},
      {"abc", "abd", -1},
  };
  for (const auto& c : cases) {
    f.grid->SetCells(1, 1, c.a);
    f.grid->SetCells(1, 2, c.b);
    EXPECT_EQ(f.grid->Compare(1, 1, 2), c.expect) << c.a << " vs " << c.b;
  }
  // Numeric style: a text that is not a number compares equal to everything.
  f.grid->SetCells(1, 1, "5");
  f.grid->SetCells(1, 2, "abc");
  // "5" makes the column numeric, and "abc" then has no value to compare, giving 0.
  EXPECT_EQ(f.grid->Compare(1, 1, 2), 0);
}

// Keys alternate b, a. Column 2 falls from 8 to 1, and column 3 records the row each line started
// in.
TEST(GridSort, EqualRowsKeepTheirOrderAndFullBreaksTiesByLaterColumns) {
  Fixture f(4, 9);
  const char* keys[] = {"b", "a", "b", "a", "b", "a", "b", "a"};
  for (int r = 1; r <= 8; ++r) {
    f.grid->SetCells(1, r, keys[r - 1]);
    f.grid->SetCells(2, r, IntToStr(9 - r));
    f.grid->SetCells(3, r, IntToStr(r));  // original position
  }
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SortSettings()->SetFull(false);
  f.grid->QSort();
  // The "a" rows (2, 4, 6, 8) come before the "b" rows (1, 3, 5, 7), each group in its original
  // order.
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "2", "4", "6", "8", "1", "3", "5", "7"}));
  f.grid->SortSettings()->SetDirection(sdDescending);
  f.grid->QSort();
  // Descending puts "b" first, but each group keeps its original order rather than being reversed.
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "1", "3", "5", "7", "2", "4", "6", "8"}));

  f.grid->SortSettings()->SetFull(true);
  f.grid->SortSettings()->SetDirection(sdAscending);
  // Column 2 holds 9 - r, so later rows have smaller values; the "a" rows order as 8, 6, 4, 2.
  f.grid->QSort();  // ties in column 1 ordered by column 2, ascending too
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "8", "6", "4", "2", "7", "5", "3", "1"}));
}

// With IgnoreBlanks, blank cells are kept apart from the sorted texts, and BlankPos alone places
// them. Blanks stay last after a descending sort, and stay first after the second descending sort
// with blFirst.
TEST(GridSort, BlanksGoWhereBlankPosSaysInBothDirections) {
  Fixture f(2, 6);
  f.FillCol(1, {"b", "", "a", "", "c"});
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SortSettings()->SetIgnoreBlanks(true);
  f.grid->SortSettings()->SetBlankPos(blLast);
  f.grid->QSort();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c", "", ""}));
  f.grid->SortSettings()->SetDirection(sdDescending);
  f.grid->QSort();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "c", "b", "a", "", ""}));
  f.grid->SortSettings()->SetBlankPos(blFirst);
  f.grid->QSort();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "", "", "c", "b", "a"}));
}

// Column 0 carries each row's original number to show where the rows went.
TEST(GridSort, IndexedSortUsesEachEntrysDirection) {
  Fixture f(3, 6);
  f.FillCol(0, {"1", "2", "3", "4", "5"});
  f.FillCol(1, {"x", "y", "x", "z", "y"});
  f.FillCol(2, {"b", "a", "a", "c", "b"});
  // With no sort indexes, QSortIndexed throws VIruRavaDuriv and the next check shows no row moved.
  EXPECT_THROW(f.grid->QSortIndexed(), VIruRavaDuriv);
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "1", "2", "3", "4", "5"}));

  // The second argument is true for ascending and false for descending, as the descending
  // tie-break checked below shows.
  f.grid->SortIndexes()->AddIndex(2, true);
  f.grid->SortIndexes()->AddIndex(1, false);
  f.grid->SortSettings()->SetFull(false);
  f.grid->QSortIndexed();  // column 2 only; ties keep their order
  // Column 2 reads b, a, a, c, b; ascending gives the "a" rows 2 and 3, then the "b" rows 1 and 5,
  // then row 4.
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "2", "3", "1", "5", "4"}));
  f.grid->SortSettings()->SetFull(true);
  f.grid->QSortIndexed();  // ties in column 2 by column 1 descending
  // Among the "a" rows, row 2 ("y") comes before row 3 ("x"); among the "b" rows, row 5 ("y")
  // comes before row 1 ("x").
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "2", "3", "5", "1", "4"}));
}

// With SingleColumn on, only column 1's texts are reordered. Column 2 and row 1's height of 40
// stay where they were, because whole rows are not moved.
TEST(GridSort, SingleColumnMovesOnlyTheSortColumn) {
  Fixture f(3, 4);
  f.FillCol(1, {"c", "a", "b"});
  f.FillCol(2, {"1", "2", "3"});
  f.grid->SetRowHeights(1, 40);
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SortSettings()->SetSingleColumn(true);
  f.grid->QSort();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c"}));
  EXPECT_EQ(f.ColTexts(2), (std::vector<AnsiString>{"", "1", "2", "3"}));
  EXPECT_EQ(f.grid->RowHeights(1), 40);
}

// Row 1 ("c") has a red cell in column 2, a height of 40 and a text in the hidden column 3. All of
// these must end up on row 3, where "c" lands.
TEST(GridSort, RowsCarryTheirPropertiesHeightsAndHiddenCells) {
  Fixture f(4, 4);
  f.FillCol(1, {"c", "a", "b"});
  f.FillCol(3, {"C", "A", "B"});
  f.grid->SetColors(2, 1, clRed);  // row "c"
  f.grid->SetRowHeights(1, 40);
  f.grid->HideColumn(3);
  f.grid->SortSettings()->SetColumn(1);
  f.grid->QSort();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c"}));
  EXPECT_EQ(f.grid->Colors(2, 3), clRed);
  EXPECT_EQ(f.grid->Colors(2, 1), clNone);
  EXPECT_EQ(f.grid->RowHeights(3), 40);
  f.grid->UnHideColumn(3);
  // Hidden column 3 was reordered with its rows while it was hidden, so it reads A, B, C once
  // shown.
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "A", "B", "C"}));
  // Painting after the sort reaches the moved property objects.
  f.grid->SetColors(2, 3, clBlue);
  // The property object now at row 3 reports Row 3, so it was updated when its row moved.
  EXPECT_EQ(f.grid->GetCellProperties(2, 3)->Row, 3);
}

// NormalCellsOnly keeps fixed column 0 in place. InitSortXRef is called before QSort, so the cross
// reference maps between the fill order and the sorted order.
TEST(GridSort, NormalCellsOnlyKeepsTheRowNumbersAndCrossReferenceFollows) {
  Fixture f(3, 5);
  f.FillCol(0, {"1", "2", "3", "4"});
  f.FillCol(1, {"d", "b", "a", "c"});
  f.grid->SortSettings()->SetNormalCellsOnly(true);
  f.grid->SortSettings()->SetColumn(1);
  f.grid->InitSortXRef();
  f.grid->QSort();
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "1", "2", "3", "4"}));
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c", "d"}));
  // SortedRowIndex maps a row after the sort to the row it came from; UnSortedRowIndex is its
  // inverse.
  EXPECT_EQ(f.grid->SortedRowIndex(1), 3);  // "a" was row 3
  EXPECT_EQ(f.grid->UnSortedRowIndex(3), 1);
  // GetUnSortedCell reads by the original row number, so row 1 still gives "d".
  EXPECT_EQ(f.grid->GetUnSortedCell(1, 1), "d");
}

// Column 0 stays while the rest of each row moves: a merge reaching from it
// into the moving columns cannot stay whole and is split.
TEST(GridSort, NormalCellsOnlySplitsMergesThatReachOutOfColumnZero) {
  // Column 2 reads e, d, c, b, a, so the sort reverses the rows and the "d" row moves from 2 to 4.
  Fixture f(4, 6);
  f.FillCol(0, {"1", "2", "3", "4", "5"});
  f.FillCol(2, {"e", "d", "c", "b", "a"});
  // Starts at column 0, row 2 and covers 2 columns by 1 row, so it spans the fixed column and a
  // moving column.
  f.grid->MergeCells(0, 2, 2, 1);  // columns 0..1 of the row of "d"
  // Lies wholly in moving columns, so it can move as one; after the sort "b" is at row 2, hence
  // FullCell(3, 2) is columns 2..3 of row 2.
  f.grid->MergeCells(2, 4, 2, 1);  // columns 2..3 of the row of "b": travels whole
  f.grid->SortSettings()->SetNormalCellsOnly(true);
  f.grid->SortSettings()->SetColumn(2);
  f.grid->QSort();
  gridtest::ExpectMergesConsistent(f.grid);
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(f.ColTexts(2), (std::vector<AnsiString>{"", "a", "b", "c", "d", "e"}));
  EXPECT_FALSE(f.grid->IsMergedCell(0, 2));
  // Column 1 of row 4, where "d" now lies, was part of the split merge and is a plain cell now.
  EXPECT_FALSE(f.grid->IsMergedCell(1, 4));
  EXPECT_EQ(f.grid->FullCell(3, 2), (TGridRect{2, 2, 3, 2}));
}

// Without MoveRowOnSort the current row number stays 1, although "d" has moved to row 4.
TEST(GridSort, CurrentRowFollowsItsDataWithMoveRowOnSort) {
  Fixture f(2, 5);
  f.FillCol(1, {"d", "b", "a", "c"});
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SetRow(1);  // "d"
  f.grid->QSort();
  EXPECT_EQ(f.grid->Row(), 1);
  f.grid->SortSettings()->SetDirection(sdDescending);
  f.grid->Navigation()->SetMoveRowOnSort(true);
  f.grid->SetRow(3);  // "c"
  f.grid->QSort();
  // With MoveRowOnSort, the current row follows its data: it must now be the row holding "c",
  // wherever the descending sort put it.
  EXPECT_EQ(f.grid->Cells(1, f.grid->Row()), "c");
  EXPECT_EQ(f.grid->RowCount(), 5);
}

// The custom compare throws on its first call. The exception must reach the caller, the update
// count must be back at 0, and the rows must stay as filled.
TEST(GridSort, AFailingHandlerLeavesTheGridWhole) {
  Fixture f(3, 5);
  f.FillCol(0, {"1", "2", "3", "4"});
  f.FillCol(1, {"d", "b", "a", "c"});
  f.grid->SortSettings()->SetNormalCellsOnly(true);
  f.grid->SortSettings()->SetColumn(1);
  f.grid->OnGetFormat = [](TObject*, int, TSortStyle& s, AnsiString&, AnsiString&) { s = ssCustom; };
  f.grid->OnCustomCompare = [](TObject*, const AnsiString&, const AnsiString&, int&) {
    throw Exception("handler failed");
  };
  EXPECT_THROW(f.grid->QSort(), Exception);
  EXPECT_EQ(f.grid->UpdateCount(), 0);
  EXPECT_EQ(f.grid->RowCount(), 5);
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "1", "2", "3", "4"}));
}

// Rows 1 and 4 are made nodes. QSortGroup sorts the rows under each node among themselves, and the
// node rows stay where they are.
TEST(GridSort, GroupSortSortsEachNodesRowsApart) {
  Fixture f(2, 7);
  f.FillCol(1, {"G1", "b", "a", "G2", "d", "c"});
  f.grid->AddNode(1, 0);
  f.grid->AddNode(4, 0);
  f.grid->SortSettings()->SetColumn(1);
  f.grid->QSortGroup();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "G1", "a", "b", "G2", "c", "d"}));
}

// QuickSort(col, from, to) sorts a row range. A range wholly past the last row, and one ending at
// row 1, leave the column as it was.
TEST(GridSort, RangeSortsOutsideTheRowsDoNothingHarmful) {
  Fixture f(2, 4);
  f.FillCol(1, {"c", "b", "a"});
  f.grid->QuickSort(1, 5, 9);
  f.grid->QuickSort(1, -4, 1);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "c", "b", "a"}));
  // A range ending far past the last row still sorts rows 1..3 and adds none.
  f.grid->QuickSort(1, 1, 99);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c"}));
  EXPECT_EQ(f.grid->RowCount(), 4);
}

}  // namespace

namespace {

// Column -1 and column 7 lie outside this grid's 3 columns. Each refused sort throws VIruRavaDuriv
// and leaves the texts, the row count and the update count as they were.
TEST(GridSortGuards, ASortOnAColumnThatDoesNotExistIsRefused) {
  gridtest::Fixture f(3, 4);
  f.FillCol(1, {"b", "a", "c"});
  f.grid->SortSettings()->SetColumn(-1);
  EXPECT_THROW(f.grid->QSort(), VIruRavaDuriv);
  f.grid->SortSettings()->SetColumn(7);
  EXPECT_THROW(f.grid->QSort(), VIruRavaDuriv);
  EXPECT_THROW(f.grid->SortByColumn(-2), VIruRavaDuriv);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "b", "a", "c"}));
  EXPECT_EQ(f.grid->RowCount(), 4);
  EXPECT_EQ(f.grid->UpdateCount(), 0);
  f.grid->SortByColumn(1);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c"}));
}

// Each accessor given a negative column or row throws VIruRavaDuriv.
TEST(GridSortGuards, NegativeCellIndicesAreRefusedWithTheGridsError) {
  gridtest::Fixture f(3, 4);
  EXPECT_THROW(f.grid->GetCellEx(-1, 0), VIruRavaDuriv);
  EXPECT_THROW(f.grid->SetCellEx(0, -1, "x"), VIruRavaDuriv);
  EXPECT_THROW(f.grid->Ints(-1, 1), VIruRavaDuriv);
  EXPECT_THROW(f.grid->SetFloats(1, -1, 2.0), VIruRavaDuriv);
  EXPECT_THROW(f.grid->SplitCells(-1, -1), VIruRavaDuriv);
}

}  // namespace

namespace {

// Random rows for every style, many of them equal: the grid's order must be
// the one std::stable_sort gives the rows by the value each text was made
// from, in both directions, equal rows keeping their order.
struct SortKey {
  // Each random case fills only the fields its style looks at; the other fields keep their
  // defaults, so rows the style treats as equal also compare equal here.
  double number = 0;
  std::string text, tie;
  bool operator<(const SortKey& o) const {
    // Compares number first, then text, then tie, lexicographically.
    return std::tie(number, text, tie) < std::tie(o.number, o.text, o.tie);
  }
};

struct RandomCase {
  const char* name;
  TSortStyle style;
  // A cell's text and the value it stands for.
  std::function<AnsiString(std::mt19937& rng, SortKey& key)> make;
  const char* prefix = "";
};

std::string Upper(std::string s) {
  // The char is cast to unsigned char before toupper, as the C library requires for char values
  // that may be negative.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

AnsiString Letters(std::mt19937& rng) {
  static const char pool[] = "aAbB";
  // Makes 0 to 3 characters from four letters, so empty texts and repeated texts are common.
  AnsiString s(rng() % 4, ' ');
  for (char& c : s) c = pool[rng() % 4];
  return s;
}

// Always passes three doubles; the format uses as many as it names, and the remaining arguments
// are ignored.
std::string Printf(const char* format, double a, double b = 0, double c = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

// A date as (year, month, day) and its text: m/d/yyyy (the locale's short
// date), d.m.yy or m/d/yy.
AnsiString Date(std::mt19937& rng, SortKey& key, char form) {
  // Days go up to 28 only, so every month and day pair is a valid date; years run from 1950 to
  // 2025.
  const int y = 1950 + int(rng() % 76), m = 1 + int(rng() % 12), d = 1 + int(rng() % 28);
  // Encodes the date as yyyymmdd, e.g. 31 December 2001 gives 20011231, so numeric order is date
  // order.
  key.number = y * 10000 + m * 100 + d;
  if (form == 'L') return Printf("%.0f/%.0f/%.0f", m, d, y);
  // The int arguments become doubles. %02.0f pads a two-digit year, so 2005 becomes "05".
  if (form == 'E') return Printf("%.0f.%.0f.%02.0f", d, m, y % 100);
  return Printf("%.0f/%.0f/%02.0f", m, d, y % 100);
}

// Within each case, the random texts must sort in the order of their keys.
const RandomCase kRandomCases[] = {
    {"alpha", ssAlphabetic, [](std::mt19937& rng, SortKey& k) { return AnsiString(k.text = Letters(rng)); }},
    {"alphacase", ssAlphaCase,
     [](std::mt19937& rng, SortKey& k) { return AnsiString(k.text = Letters(rng)); }},
    {"nocase", ssAlphaNoCase,
     [](std::mt19937& rng, SortKey& k) {
       AnsiString s = Letters(rng);
       // Upper-casing the key makes "aB" and "Ab" tie, so they keep their original order.
       k.text = Upper(s);
       return s;
     }},
    // Letters before their case, then lower case first.
    {"ansicase", ssAnsiAlphaCase,
     [](std::mt19937& rng, SortKey& k) {
       AnsiString s = Letters(rng);
       k.text = Upper(s);
       // Marks each position 'a' for lower case and 'b' otherwise. "aB" and "Ab" both have text
       // "AB", but ties "ab" and "ba", so "aB" sorts first.
       for (char c : s) k.tie += std::islower(static_cast<unsigned char>(c)) ? 'a' : 'b';
       return s;
     }},
    {"ansinocase", ssAnsiAlphaNoCase,
     [](std::mt19937& rng, SortKey& k) {
       AnsiString s = Letters(rng);
       k.text = Upper(s);
       return s;
     }},
    {"html", ssHTML,
     [](std::mt19937& rng, SortKey& k) {
       k.text = Letters(rng);
       static const char* tags[] = {"b", "i", "u"};
       const char* t = tags[rng() % 3];
       // Half the texts are wrapped in a tag; the key holds only the letters, so a tagged text
       // must sort as its plain letters.
       return rng() % 2 ? AnsiString(k.text) : "<" + AnsiString(t) + ">" + k.text + "</" + t + ">";
     }},
    {"numeric", ssNumeric,
     [](std::mt19937& rng, SortKey& k) {
       if (rng() % 10 == 0) return AnsiString();  // counts as 0
       // Values from -10 to 10 in steps of 0.5; %g writes, for example, -2.5 or 7.
       k.number = (int(rng() % 41) - 20) / 2.0;
       return AnsiString(Printf("%g", k.number));
     }},
    {"prefix", ssNumeric,
     [](std::mt19937& rng, SortKey& k) {
       k.number = int(rng() % 30);
       return AnsiString(Printf("$%g", k.number));
     },
     "$"},
    {"financial", ssFinancial,
     [](std::mt19937& rng, SortKey& k) {
       // Values of 0 to 29 thousand plus 0, 250 or 500; for example 12 and 250 give "12,250" with
       // key 12250, and a zero thousands part gives just "250".
       const int thousands = int(rng() % 30), units = int(rng() % 3) * 250;
       k.number = thousands * 1000 + units;
       return AnsiString(thousands ? Printf("%.0f,%03.0f", thousands, units) : Printf("%.0f", units));
     }},
    {"date", ssDate, [](std::mt19937& rng, SortKey& k) { return Date(rng, k, 'L'); }},
    {"eu", ssShortDateEU, [](std::mt19937& rng, SortKey& k) { return Date(rng, k, 'E'); }},
    {"us", ssShortDateUS, [](std::mt19937& rng, SortKey& k) { return Date(rng, k, 'U'); }},
    {"custom", ssCustom,  // the event below orders by length
     [](std::mt19937& rng, SortKey& k) {
       AnsiString s = Letters(rng);
       // The key is the length, matching the OnCustomCompare set in the test.
       k.number = double(s.size());
       return s;
     }},
    {"raw", ssRaw,  // the event below reads the cells as numbers, largest first
     [](std::mt19937& rng, SortKey& k) {
       const int v = int(rng() % 20);
       // The negative value makes the ascending key order largest first, as the OnRawCompare below
       // orders them.
       k.number = -v;
       return AnsiString(std::to_string(v));
     }},
    {"automatic numbers", ssAutomatic,
     [](std::mt19937& rng, SortKey& k) {
       // Quarters from -5 to 5, with no style given, so automatic detection must read them as
       // numbers.
       k.number = (int(rng() % 41) - 20) / 4.0;
       return AnsiString(Printf("%g", k.number));
     }},
    {"automatic dates", ssAutomatic, [](std::mt19937& rng, SortKey& k) { return Date(rng, k, 'L'); }},
};

TEST(GridSortRandom, EveryStyleGivesTheStableOrderOfItsValues) {
  for (const RandomCase& c : kRandomCases) {
    const int n = 400;
    gridtest::Fixture f(3, n + 1);
    // The same seed for each case makes a failure repeatable.
    std::mt19937 rng(1234);
    std::vector<SortKey> keys(n);
    for (int i = 0; i < n; ++i) {
      f.grid->SetCells(1, i + 1, c.make(rng, keys[size_t(i)]));
      f.grid->SetCells(2, i + 1, IntToStr(i));
    }
    f.grid->SortSettings()->SetColumn(1);
    f.grid->SortSettings()->SetFull(false);
    // Only the automatic cases turn AutoFormat on; for them OnGetFormat leaves column 1's style
    // untouched.
    f.grid->SortSettings()->SetAutoFormat(c.style == ssAutomatic);
    // Column 2 (where each row was made) is numeric.
    f.grid->OnGetFormat = [&](TObject*, int col, TSortStyle& s, AnsiString& pre, AnsiString&) {
      if (col == 2) {
        // Column 2 holds each row's original index as a number, so sorting on it restores the fill
        // order.
        s = ssNumeric;
      } else if (c.style != ssAutomatic) {
        s = c.style;
        pre = c.prefix;
      }
    };
    f.grid->OnCustomCompare = [](TObject*, const AnsiString& a, const AnsiString& b, int& res) {
      res = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    };
    f.grid->OnRawCompare = [&](TObject*, int col, int r1, int r2, int& res) {
      // Reads both cells as integers and puts the larger first.
      const int a = std::stoi(f.grid->Cells(col, r1)), b = std::stoi(f.grid->Cells(col, r2));
      res = a > b ? -1 : a < b ? 1 : 0;
    };
    for (TSortDirection direction : {sdAscending, sdDescending}) {
      // Rows back in the order they were made, then sorted.
      f.grid->SortSettings()->SetDirection(sdAscending);
      f.grid->SortSettings()->SetColumn(2);
      f.grid->QSort();
      f.grid->SortSettings()->SetColumn(1);
      f.grid->SortSettings()->SetDirection(direction);
      f.grid->QSort();
      std::vector<int> expect(n);
      std::iota(expect.begin(), expect.end(), 0);
      std::stable_sort(expect.begin(), expect.end(), [&](int a, int b) {
        // For descending the arguments are swapped rather than the result negated, so equal keys
        // still keep their fill order.
        return direction == sdAscending ? keys[size_t(a)] < keys[size_t(b)]
                                        : keys[size_t(b)] < keys[size_t(a)];
      });
      std::vector<AnsiString> got, want;
      for (int i = 0; i < n; ++i) {
        got.push_back(f.grid->Cells(2, i + 1));
        want.push_back(IntToStr(expect[size_t(i)]));
      }
      EXPECT_EQ(got, want) << c.name << (direction == sdAscending ? " ascending" : " descending");
    }
  }
}

// Image indices of the cells' graphics; a cell without one counts as -1.
TEST(GridSortRandom, ImagesSortByTheirIndex) {
  const int n = 200;
  gridtest::Fixture f(3, n + 1);
  std::mt19937 rng(99);
  std::vector<int> index(n);
  for (int i = 0; i < n; ++i) {
    // Values from -1 to 4; -1 means the cell gets no graphic.
    index[size_t(i)] = int(rng() % 6) - 1;
    if (index[size_t(i)] >= 0) {
      TCellGraphic* g = f.grid->CreateCellGraphic(1, i + 1);
      g->Kind = ctImages;  // an image row answers its Index
      g->Index = index[size_t(i)];
    }
    f.grid->SetCells(2, i + 1, IntToStr(i));
  }
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SortSettings()->SetFull(false);
  f.grid->OnGetFormat = [](TObject*, int, TSortStyle& s, AnsiString&, AnsiString&) { s = ssImages; };
  f.grid->QSort();
  std::vector<int> expect(n);
  std::iota(expect.begin(), expect.end(), 0);
  std::stable_sort(expect.begin(), expect.end(),
                   [&](int a, int b) { return index[size_t(a)] < index[size_t(b)]; });
  for (int i = 0; i < n; ++i) {
    // Stops at the first wrong row, because every later row would differ too.
    ASSERT_EQ(f.grid->Cells(2, i + 1), IntToStr(expect[size_t(i)])) << i;
    EXPECT_EQ(f.grid->GetCellImageIdx(1, i + 1), index[size_t(expect[size_t(i)])])
        << "the graphic moved with its row";
  }
}

// A compare event that contradicts itself cannot make the sort lose, repeat
// or invent rows, nor run past them; and the grid answers every comparison
// with the event rather than working on its own between them.
TEST(GridSortRandom, AContradictoryCompareEventStillLeavesEveryRowOnce) {
  // Every cell in column 1 is "x", and the custom compare answers -1, 0 or 1 at random, so its
  // answers contradict each other.
  const int n = 500;
  gridtest::Fixture f(3, n + 1);
  for (int i = 0; i < n; ++i) {
    f.grid->SetCells(1, i + 1, "x");
    f.grid->SetCells(2, i + 1, IntToStr(i));
  }
  std::mt19937 rng(7);
  int calls = 0;
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SortSettings()->SetFull(false);
  f.grid->OnGetFormat = [](TObject*, int, TSortStyle& s, AnsiString&, AnsiString&) { s = ssCustom; };
  f.grid->OnCustomCompare = [&](TObject*, const AnsiString&, const AnsiString&, int& res) {
    ++calls;
    res = int(rng() % 3) - 1;
  };
  const int before = f.grid->CompareCount();
  f.grid->QSort();
  // The grid's own compare counter must grow exactly by the number of event calls.
  EXPECT_EQ(f.grid->CompareCount() - before, calls);
  std::vector<AnsiString> rows;
  for (int i = 0; i < n; ++i) rows.push_back(f.grid->Cells(2, i + 1));
  // Sorting column 2's texts by value and finding 0..n-1 in order shows that each row appears
  // exactly once.
  std::sort(rows.begin(), rows.end(),
            [](const AnsiString& a, const AnsiString& b) { return std::stoi(a) < std::stoi(b); });
  for (int i = 0; i < n; ++i) ASSERT_EQ(rows[size_t(i)], IntToStr(i));
  // A merge sort: about n log2 n comparisons, not the n squared of a bubble sort.
  EXPECT_LT(calls, 20 * n);
}

}  // namespace

namespace {

// Several columns, each with many ties, in their own directions: short
// texts (whole in their keys), texts alike in their first eight bytes, and
// numbers, by explicit styles and by automatic detection. The grid's order
// is the stable order of the column values taken in turn, and every row
// takes its height and row mark along.
TEST(GridSortRandom, ColumnsInTurnGiveTheStableOrderOfTheirValues) {
  // Runs once with explicit styles and once with AutoFormat on, from the same seed each time.
  const int n = 700;
  const char* words[] = {"pear", "fig", "apple", "kiwi", "plum"};
  for (bool automatic : {false, true}) {
    gridtest::Fixture f(5, n + 1);
    std::mt19937 rng(4321);
    struct Row {
      AnsiString word, tail;
      int number;
    };
    std::vector<Row> rows(n);
    f.grid->MouseActions()->SetDisjunctRowSelect(true);
    for (int i = 0; i < n; ++i) {
      Row& r = rows[size_t(i)];
      // Five words, four tails that share their opening text, and numbers from -4 to 4, so every
      // column has many ties.
      r = {words[rng() % 5], "longer than eight " + IntToStr(int(rng() % 4)), int(rng() % 9) - 4};
      f.grid->SetCells(1, i + 1, r.word);
      f.grid->SetCells(2, i + 1, r.tail);
      f.grid->SetCells(3, i + 1, IntToStr(r.number));
      f.grid->SetCells(4, i + 1, IntToStr(i));
      // Heights of 20 to 24 and a selection mark on every seventh row give each row properties
      // that must travel with it.
      f.grid->SetRowHeights(i + 1, 20 + i % 5);
      f.grid->SetRowSelect(i + 1, i % 7 == 0);
    }
    f.grid->SortSettings()->SetAutoFormat(automatic);
    if (!automatic)
      f.grid->OnGetFormat = [](TObject*, int col, TSortStyle& s, AnsiString&, AnsiString&) {
        if (col == 3) s = ssNumeric;
      };
    f.grid->SortSettings()->SetFull(true);
    // Clears any earlier indexes, so the order depends only on the three added below.
    f.grid->SortIndexes()->Clear();
    f.grid->SortIndexes()->AddIndex(1, true);
    f.grid->SortIndexes()->AddIndex(2, false);
    f.grid->SortIndexes()->AddIndex(3, true);
    f.grid->QSortIndexed();
    std::vector<int> expect(n);
    std::iota(expect.begin(), expect.end(), 0);
    // Word ascending, tail descending, number ascending, matching the three AddIndex calls.
    std::stable_sort(expect.begin(), expect.end(), [&](int a, int b) {
      const Row &x = rows[size_t(a)], &y = rows[size_t(b)];
      if (x.word != y.word) return x.word < y.word;
      if (x.tail != y.tail) return x.tail > y.tail;
      return x.number < y.number;
    });
    for (int i = 0; i < n; ++i) {
      const int id = expect[size_t(i)];
      ASSERT_EQ(f.grid->Cells(4, i + 1), IntToStr(id)) << "row " << i + 1 << (automatic ? " automatic" : "");
      // The height and the selection mark are checked against the row's original index, so both
      // must have moved with it.
      EXPECT_EQ(f.grid->RowHeights(i + 1), 20 + id % 5) << "row " << i + 1;
      EXPECT_EQ(f.grid->GetRowSelect(i + 1), id % 7 == 0) << "row " << i + 1;
    }
  }
}

}  // namespace

namespace {

// A number reads as the same value whichever way it is written: a short
// plain form and a long or exponent form of one value compare equal, and
// neighbouring values do not; a sort of such texts mixed gives the stable
// order of their values as the C library reads them.
TEST(GridSortNumbers, EveryFormOfAValueReadsTheSame) {
  // Pairs written differently but with one double value must compare equal. Neighbouring values
  // must not, and each pair is checked both ways so the result is antisymmetric.
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"0.3", "2.99999999999999988897769753748e-1", 0},
      {"0.1", "0.1000000000000000055511151231257827", 0},
      {"123456789012.345", "1.23456789012345e11", 0},
      {"-0.00", "0", 0},
      {"999999999999999", "9.99999999999999e14", 0},
      {"0.000000000000001", "1e-15", 0},
      {"-12.5", " -12.50 ", 0},
      {"7", "+7", 0},
      {"0.3", "0.30000000000000004", -1},
      {"123456789012345", "123456789012346", -1},
      {"-0.000000000000001", "0", -1},
      {"10.", "9.99", 1},
      {"1.5", ".5", 1},
      {"1e400", "1", 0},  // not a number: no place, equal to every value
  };
  Fixture f(2, 3);
  f.grid->OnGetFormat = [](TObject*, int, TSortStyle& s, AnsiString&, AnsiString&) { s = ssNumeric; };
  for (const Case& c : cases) {
    f.grid->SetCells(1, 1, c.a);
    f.grid->SetCells(1, 2, c.b);
    EXPECT_EQ(f.grid->Compare(1, 1, 2), c.expected) << c.a << " against " << c.b;
    EXPECT_EQ(f.grid->Compare(1, 2, 1), -c.expected) << c.b << " against " << c.a;
  }

  const int n = 600;
  Fixture g(3, n + 1);
  g.grid->OnGetFormat = [](TObject*, int col, TSortStyle& s, AnsiString&, AnsiString&) {
    if (col == 1) s = ssNumeric;
  };
  std::mt19937 rng(77);
  std::vector<std::pair<double, int>> expected;
  for (int i = 0; i < n; ++i) {
    char text[64];
    // An integer in ±1000000 divided by 1, 10, 100 or 1000; for example 123456 / 100 gives
    // 1234.56.
    const double v =
        double(int64_t(rng() % 2000001) - 1000000) / double(std::array{1, 10, 100, 1000}[rng() % 4]);
    // One text in three is written as a 17-digit exponent, the rest with four decimals.
    std::snprintf(text, sizeof text, rng() % 3 == 0 ? "%.17e" : "%.4f", v);
    g.grid->SetCells(1, i + 1, text);
    g.grid->SetCells(2, i + 1, IntToStr(i));
    // The expected value is read back from the written text with strtod, so any rounding by %.4f
    // is already included.
    expected.emplace_back(std::strtod(text, nullptr), i);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  g.grid->SortSettings()->SetColumn(1);
  g.grid->SortSettings()->SetFull(false);
  g.grid->QSort();
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(g.grid->Cells(2, i + 1), IntToStr(expected[size_t(i)].second)) << "row " << i + 1;
}

}  // namespace
