// Sorting: every comparison style on the same frame, ties, blanks, the index
// list, single-column swaps, kept fixed columns, and what travels with a row.
#include "tests/grid/gridtest.h"

namespace {

using gridtest::Fixture;

struct StyleCase {
  const char* name;
  TSortStyle style;
  std::vector<const char*> cells;
  std::vector<const char*> sorted;
  const char* prefix = "";
  const char* suffix = "";
};

class GridSortStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(GridSortStyle, SortsAscendingAndDescending) {
  const StyleCase& c = GetParam();
  const int n = static_cast<int>(c.cells.size());
  Fixture f(3, n + 1);
  for (int i = 0; i < n; ++i) {
    f.grid->SetCells(1, i + 1, c.cells[static_cast<size_t>(i)]);
    f.grid->SetCells(2, i + 1, IntToStr(i));
  }
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SortSettings()->SetFull(false);
  f.grid->OnGetFormat = [&](TObject*, int, TSortStyle& s, AnsiString& pre, AnsiString& suf) {
    s = c.style;
    pre = c.prefix;
    suf = c.suffix;
  };
  f.grid->OnCustomCompare = [](TObject*, const AnsiString& a, const AnsiString& b, int& res) {
    res = a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;  // by length
  };
  f.grid->OnRawCompare = [&](TObject*, int col, int r1, int r2, int& res) {
    res = CompareStr(f.grid->Cells(col, r2), f.grid->Cells(col, r1));  // reversed
    res = res < 0 ? -1 : res > 0 ? 1 : 0;
  };
  f.grid->QSort();
  std::vector<AnsiString> expect{""};
  for (const char* s : c.sorted) expect.push_back(s);
  EXPECT_EQ(f.ColTexts(1), expect) << c.name;

  f.grid->SortSettings()->SetDirection(sdDescending);
  f.grid->QSort();
  std::vector<AnsiString> desc{""};
  for (auto it = c.sorted.rbegin(); it != c.sorted.rend(); ++it) desc.push_back(*it);
  // Rows equal under the style keep their order in both directions.
  if (c.style != ssCustom && c.style != ssNumeric) {
    EXPECT_EQ(f.ColTexts(1), desc) << c.name;
  }
}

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

TEST(GridSort, AutomaticDetectionLooksAtTheFirstRowOnly) {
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
  EXPECT_EQ(f.grid->Compare(1, 1, 2), 0);
}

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
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "2", "4", "6", "8", "1", "3", "5", "7"}));
  f.grid->SortSettings()->SetDirection(sdDescending);
  f.grid->QSort();
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "1", "3", "5", "7", "2", "4", "6", "8"}));

  f.grid->SortSettings()->SetFull(true);
  f.grid->SortSettings()->SetDirection(sdAscending);
  f.grid->QSort();  // ties in column 1 ordered by column 2, ascending too
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "8", "6", "4", "2", "7", "5", "3", "1"}));
}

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

TEST(GridSort, IndexedSortUsesEachEntrysDirection) {
  Fixture f(3, 6);
  f.FillCol(0, {"1", "2", "3", "4", "5"});
  f.FillCol(1, {"x", "y", "x", "z", "y"});
  f.FillCol(2, {"b", "a", "a", "c", "b"});
  EXPECT_THROW(f.grid->QSortIndexed(), VIruRavaDuriv);
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "1", "2", "3", "4", "5"}));

  f.grid->SortIndexes()->AddIndex(2, true);
  f.grid->SortIndexes()->AddIndex(1, false);
  f.grid->SortSettings()->SetFull(false);
  f.grid->QSortIndexed();  // column 2 only; ties keep their order
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "2", "3", "1", "5", "4"}));
  f.grid->SortSettings()->SetFull(true);
  f.grid->QSortIndexed();  // ties in column 2 by column 1 descending
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "2", "3", "5", "1", "4"}));
}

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
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "A", "B", "C"}));
  // Painting after the sort reaches the moved property objects.
  f.grid->SetColors(2, 3, clBlue);
  EXPECT_EQ(f.grid->GetCellProperties(2, 3)->Row, 3);
}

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
  EXPECT_EQ(f.grid->SortedRowIndex(1), 3);  // "a" was row 3
  EXPECT_EQ(f.grid->UnSortedRowIndex(3), 1);
  EXPECT_EQ(f.grid->GetUnSortedCell(1, 1), "d");
}

// Column 0 stays while the rest of each row moves: a merge reaching from it
// into the moving columns cannot stay whole and is split.
TEST(GridSort, NormalCellsOnlySplitsMergesThatReachOutOfColumnZero) {
  Fixture f(4, 6);
  f.FillCol(0, {"1", "2", "3", "4", "5"});
  f.FillCol(2, {"e", "d", "c", "b", "a"});
  f.grid->MergeCells(0, 2, 2, 1);  // columns 0..1 of the row of "d"
  f.grid->MergeCells(2, 4, 2, 1);  // columns 2..3 of the row of "b": travels whole
  f.grid->SortSettings()->SetNormalCellsOnly(true);
  f.grid->SortSettings()->SetColumn(2);
  f.grid->QSort();
  gridtest::ExpectMergesConsistent(f.grid);
  EXPECT_EQ(f.ColTexts(0), (std::vector<AnsiString>{"", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(f.ColTexts(2), (std::vector<AnsiString>{"", "a", "b", "c", "d", "e"}));
  EXPECT_FALSE(f.grid->IsMergedCell(0, 2));
  EXPECT_FALSE(f.grid->IsMergedCell(1, 4));
  EXPECT_EQ(f.grid->FullCell(3, 2), (TGridRect{2, 2, 3, 2}));
}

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
  EXPECT_EQ(f.grid->Cells(1, f.grid->Row()), "c");
  EXPECT_EQ(f.grid->RowCount(), 5);
}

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

TEST(GridSort, GroupSortSortsEachNodesRowsApart) {
  Fixture f(2, 7);
  f.FillCol(1, {"G1", "b", "a", "G2", "d", "c"});
  f.grid->AddNode(1, 0);
  f.grid->AddNode(4, 0);
  f.grid->SortSettings()->SetColumn(1);
  f.grid->QSortGroup();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "G1", "a", "b", "G2", "c", "d"}));
}

TEST(GridSort, RangeSortsOutsideTheRowsDoNothingHarmful) {
  Fixture f(2, 4);
  f.FillCol(1, {"c", "b", "a"});
  f.grid->QuickSort(1, 5, 9);
  f.grid->QuickSort(1, -4, 1);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "c", "b", "a"}));
  f.grid->QuickSort(1, 1, 99);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c"}));
  EXPECT_EQ(f.grid->RowCount(), 4);
}

}  // namespace

namespace {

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

TEST(GridSortGuards, NegativeCellIndicesAreRefusedWithTheGridsError) {
  gridtest::Fixture f(3, 4);
  EXPECT_THROW(f.grid->GetCellEx(-1, 0), VIruRavaDuriv);
  EXPECT_THROW(f.grid->SetCellEx(0, -1, "x"), VIruRavaDuriv);
  EXPECT_THROW(f.grid->Ints(-1, 1), VIruRavaDuriv);
  EXPECT_THROW(f.grid->SetFloats(1, -1, 2.0), VIruRavaDuriv);
  EXPECT_THROW(f.grid->SplitCells(-1, -1), VIruRavaDuriv);
}

}  // namespace
