// Row and column operations keep texts, property objects, merges, sizes,
// hidden columns and row marks in step.
#include <array>
#include <cmath>
#include <functional>
#include <random>

#include "platform/core/streams.h"
#include "platform/gui/bitmaps.h"
#include "tests/grid/exchangetest.h"
#include "tests/grid/gridtest.h"
#include "tests/grid/printhelper.h"

namespace {

using gridtest::Fixture;

TEST(GridRows, InsertedRowsAreEmptyAndShiftedRowsKeepEverything) {
  Fixture f(4, 5);
  f.FillCol(1, {"a", "b", "c", "d"});
  f.FillCol(3, {"A", "B", "C", "D"});
  f.grid->SetColors(2, 2, clRed);
  f.grid->SetRowHeights(2, 40);
  f.grid->HideColumn(3);
  f.grid->InsertRows(2, 2);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "", "", "b", "c", "d"}));
  EXPECT_EQ(f.grid->Colors(2, 4), clRed);
  EXPECT_EQ(f.grid->Colors(2, 2), clNone);
  EXPECT_EQ(f.grid->RowHeights(4), 40);
  EXPECT_EQ(f.grid->RowHeights(2), f.grid->DefaultRowHeight());
  f.grid->UnHideColumn(3);
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "A", "", "", "B", "C", "D"}));
  f.grid->AddRow();
  EXPECT_EQ(f.grid->RowCount(), 8);
  EXPECT_THROW(f.grid->InsertRows(99, 1), VIruRavaDuriv);
}

TEST(GridRows, RemovingRowsFreesTheirObjectsAndMovesTheCurrentRow) {
  Fixture f(3, 6);
  f.FillCol(1, {"a", "b", "c", "d", "e"});
  f.grid->SetColors(1, 2, clRed);
  f.grid->SetColors(1, 4, clBlue);
  std::vector<TRect> changed;
  f.grid->OnCellsChanged = [&](TObject*, const TRect& r) { changed.push_back(r); };
  f.grid->SetRow(5);
  f.grid->RemoveRows(4, 2);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c"}));
  EXPECT_EQ(f.grid->Row(), 3);
  EXPECT_EQ(f.grid->Colors(1, 2), clRed);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back().Top, 4);
  f.grid->RemoveRows(1, 3);  // every normal row: the selection is hidden
  EXPECT_EQ(f.grid->RowCount(), 1);
  f.grid->RemoveRows(7, 1);  // past the end: nothing
  EXPECT_EQ(f.grid->RowCount(), 1);
  f.grid->SetRowCount(3);  // rows added later start empty
  EXPECT_EQ(f.grid->Cells(1, 1), "");
  EXPECT_EQ(f.grid->Colors(1, 2), clNone);
}

TEST(GridRows, MergesMoveWholeAndMergesCutByAnOperationAreSplit) {
  Fixture f(5, 8);
  f.grid->MergeCells(1, 1, 2, 2);  // rows 1..2
  f.grid->MergeCells(1, 4, 2, 3);  // rows 4..6
  f.grid->SetCells(1, 4, "big");
  f.grid->InsertRows(3, 1);  // between the two: both move whole
  EXPECT_EQ(f.grid->FullCell(1, 1), (TGridRect{1, 1, 2, 2}));
  EXPECT_EQ(f.grid->FullCell(2, 7), (TGridRect{1, 5, 2, 7}));
  EXPECT_EQ(f.grid->GetCellEx(2, 6), "big");
  f.grid->InsertRows(6, 1);  // inside the second merge: it is split
  EXPECT_FALSE(f.grid->IsMergedCell(1, 5));
  EXPECT_FALSE(f.grid->IsMergedCell(2, 8));
  f.grid->RemoveRows(2, 1);  // a row of the first merge: split, nothing dangles
  EXPECT_FALSE(f.grid->IsMergedCell(1, 1));
  for (int r = 0; r < f.grid->RowCount(); ++r)
    for (int c = 0; c < f.grid->ColCount(); ++c) EXPECT_TRUE(f.grid->IsBaseCell(c, r)) << c << "," << r;
}

TEST(GridRows, InsertedColumnsAreVisibleEmptyAndOfDefaultWidth) {
  Fixture f(4, 3);
  for (int c = 0; c < 4; ++c) f.grid->SetCells(c, 1, "c" + IntToStr(c));
  f.grid->SetColWidths(2, 30);
  f.grid->HideColumn(3);
  f.grid->InsertCols(1, 1);
  EXPECT_EQ(f.grid->ColCount(), 4);
  EXPECT_EQ(f.grid->ColWidths(1), f.grid->DefaultColWidth());
  EXPECT_EQ(f.grid->ColWidths(3), 30);
  EXPECT_TRUE(f.grid->IsHiddenColumn(4));
  EXPECT_FALSE(f.grid->IsHiddenColumn(1));
  EXPECT_EQ(f.grid->GetCellsEx(4, 1), "c3");
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"c0", "", "c1", "c2"}));
}

TEST(GridRows, RemovedColumnsFreeTheirObjectsAndTheRestMoveLeft) {
  Fixture f(5, 3);
  for (int c = 0; c < 5; ++c) f.grid->SetCells(c, 1, "c" + IntToStr(c));
  f.grid->SetColors(1, 1, clRed);
  f.grid->SetColors(3, 1, clBlue);
  f.grid->SetColWidths(3, 33);
  f.grid->RemoveCols(1, 2);
  EXPECT_EQ(f.grid->ColCount(), 3);
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"c0", "c3", "c4"}));
  EXPECT_EQ(f.grid->Colors(1, 1), clBlue);
  EXPECT_EQ(f.grid->GetCellProperties(1, 1)->Col, 1);
  EXPECT_EQ(f.grid->ColWidths(1), 33);
  f.grid->SetColCount(5);  // no old cell comes back
  EXPECT_EQ(f.grid->Cells(3, 1), "");
  EXPECT_EQ(f.grid->Colors(3, 1), clNone);
  EXPECT_THROW(f.grid->RemoveCols(0, 5), VIruRavaDuriv);
}

TEST(GridRows, ClearingKeepsOrFreesObjectsAsAsked) {
  Fixture f(4, 6);
  f.grid->SetFixedFooters(1);
  f.grid->SetFixedRightCols(1);
  f.grid->TextFill(true, "t");
  f.grid->SetColors(1, 1, clRed);
  f.grid->ClearNormalCells();
  EXPECT_EQ(f.grid->Cells(1, 1), "");
  EXPECT_EQ(f.grid->Colors(1, 1), clNone);
  EXPECT_EQ(f.grid->Cells(3, 1), "t");  // fixed right column
  EXPECT_EQ(f.grid->Cells(1, 5), "t");  // footer
  EXPECT_EQ(f.grid->Cells(0, 0), "t");
  f.grid->Clear();
  EXPECT_EQ(f.grid->Cells(0, 0), "");
  f.grid->ClearRows(0, 0);
  f.grid->ClearCols(-3, 2);
}

TEST(GridRows, RemoveAndHideMarkedRows) {
  Fixture f(2, 7);
  f.FillCol(1, {"a", "b", "c", "d", "e", "f"});
  f.grid->MouseActions()->SetDisjunctRowSelect(true);
  for (int r : {2, 3, 5}) f.grid->SetRowSelect(r, true);
  f.grid->RemoveSelectedRows();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "d", "f"}));
  f.grid->SetRowSelect(2, true);
  f.grid->HideSelectedRows();
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "f"}));
  EXPECT_EQ(f.grid->GetCellsEx(1, 2), "d");
}

TEST(GridRows, ColumnMergesFollowRunsOfEqualTexts) {
  Fixture f(3, 6);
  f.FillCol(1, {"A", "A", "B", "B", "B"});
  f.grid->MergeColumnCells(1, true);
  EXPECT_EQ(f.grid->FullCell(1, 2), (TGridRect{1, 1, 1, 2}));
  EXPECT_EQ(f.grid->FullCell(1, 5), (TGridRect{1, 3, 1, 5}));
  // Column 2 merges only inside the groups of column 1.
  f.FillCol(2, {"x", "x", "x", "y", "y"});
  f.grid->MergeColumnCells(2, false);
  EXPECT_EQ(f.grid->FullCell(2, 1), (TGridRect{2, 1, 2, 2}));
  EXPECT_TRUE(f.grid->IsBaseCell(2, 3));
  EXPECT_EQ(f.grid->FullCell(2, 5), (TGridRect{2, 4, 2, 5}));
  f.grid->SplitColumnCells(1);
  EXPECT_FALSE(f.grid->IsMergedCell(1, 4));

  f.FillCol(1, {"A", "A", "B", "B", "B"});
  f.grid->MergedColumns()->Add(1);  // a change of the list applies the merging
  EXPECT_TRUE(f.grid->IsMergedCell(1, 4));
  f.grid->UndoColumnMerge();
  EXPECT_FALSE(f.grid->IsMergedCell(1, 4));
}

TEST(GridRows, MergeColsJoinsTextsAndIsCellFindsExactTexts) {
  Fixture f(4, 3);
  f.grid->SetCells(1, 1, "ab");
  f.grid->SetCells(2, 1, "cd");
  f.grid->SetCells(2, 2, "cd");
  f.grid->SetCells(3, 1, "z");
  f.grid->MergeCols(1, 2);
  EXPECT_EQ(f.grid->Cells(1, 1), "ab cd");
  EXPECT_EQ(f.grid->Cells(1, 2), "cd");
  EXPECT_EQ(f.grid->Cells(2, 1), "z");
  int c = -1, r = -1;
  EXPECT_TRUE(f.grid->IsCell("z", c, r));
  EXPECT_EQ(c, 2);
  EXPECT_FALSE(f.grid->IsCell("Z", c, r));
  EXPECT_EQ(c, 2);
}

TEST(GridRows, SwapsExchangeCellsSizesAndTheSortColumn) {
  Fixture f(4, 4);
  f.FillCol(1, {"a", "b", "c"});
  f.FillCol(2, {"x", "y", "z"});
  f.grid->SetColWidths(1, 20);
  f.grid->SortSettings()->SetColumn(1);
  f.grid->SwapColumns(1, 2);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "x", "y", "z"}));
  EXPECT_EQ(f.grid->ColWidths(2), 20);
  EXPECT_EQ(f.grid->SortSettings()->Column(), 2);
  f.grid->SetRowHeights(1, 30);
  f.grid->SwapRows(1, 3);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "z", "y", "x"}));
  EXPECT_EQ(f.grid->RowHeights(3), 30);
  EXPECT_THROW(f.grid->SwapRows(1, 9), VIruRavaDuriv);
}

TEST(GridRows, MovingAColumnKeepsTheSortColumnOnItsData) {
  Fixture f(5, 3);
  for (int c = 0; c < 5; ++c) f.grid->SetCells(c, 1, "c" + IntToStr(c));
  f.grid->SortSettings()->SetColumn(3);
  f.grid->MoveColumn(1, 4);
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"c0", "c2", "c3", "c4", "c1"}));
  EXPECT_EQ(f.grid->Cells(f.grid->SortSettings()->Column(), 1), "c3");
  EXPECT_THROW(f.grid->MoveColumn(0, 5), VIruRavaDuriv);
}

}  // namespace

namespace {

TEST(GridRows, MovesAndSortsNeverLeaveAMergeHalfway) {
  gridtest::Fixture f(5, 9);
  f.FillCol(1, {"e", "d", "c", "b", "a", "f", "g", "h"});
  f.grid->MergeCells(2, 2, 2, 3);  // rows 2..4, spans rows: must go when rows trade places
  f.grid->MergeCells(3, 6, 2, 1);  // within row 6: travels with it
  f.grid->SetCells(3, 6, "wide");
  f.grid->SortSettings()->SetColumn(1);
  f.grid->QSort();
  gridtest::ExpectMergesConsistent(f.grid);
  EXPECT_FALSE(f.grid->IsMergedCell(2, 3));
  int wideRow = -1;
  for (int r = 1; r < 9; ++r)
    if (f.grid->Cells(3, r) == "wide") wideRow = r;
  ASSERT_GT(wideRow, 0);
  EXPECT_EQ(f.grid->FullCell(4, wideRow), (TGridRect{3, wideRow, 4, wideRow}));

  f.grid->MergeCells(1, 3, 1, 3);  // rows 3..5
  f.grid->MoveRow(4, 7);
  gridtest::ExpectMergesConsistent(f.grid);
  f.grid->MergeCells(1, 1, 2, 1);
  f.grid->MoveColumn(2, 4);
  gridtest::ExpectMergesConsistent(f.grid);
}

TEST(GridRows, SwappedRowsAndColumnsTakeNoMergeApart) {
  gridtest::Fixture f(6, 8);
  f.grid->MergeCells(1, 2, 2, 2);  // columns 1..2, rows 2..3
  f.grid->SetCells(1, 2, "m");
  f.grid->SwapRows(3, 6);  // half of the merge would leave for row 6
  gridtest::ExpectMergesConsistent(f.grid);
  EXPECT_EQ(f.grid->GetCellEx(2, 6), "");
  f.grid->MergeCells(1, 1, 3, 1);  // columns 1..3 of row 1
  f.grid->SwapColumns(2, 5);
  gridtest::ExpectMergesConsistent(f.grid);
  f.grid->MergeCells(3, 4, 2, 2);
  f.grid->SwapColumns(4, 1);
  gridtest::ExpectMergesConsistent(f.grid);
}

}  // namespace

namespace {

class GridMergeModel : public ::testing::TestWithParam<unsigned> {};

// Random merges, row and column operations, sorts and hiding: afterwards
// every merge is whole and every property object knows its own cell.
TEST_P(GridMergeModel, RandomOperationsKeepMergesWholeAndPropertiesPlaced) {
  gridtest::Fixture f(7, 12);
  TRirIrovevEdod* g = f.grid;
  std::mt19937 rng(GetParam());
  auto pick = [&](int lo, int hi) { return hi < lo ? lo : std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int r = 1; r < 12; ++r) g->SetCells(1, r, IntToStr(pick(0, 9)));
  g->SortSettings()->SetColumn(1);
  for (int step = 0; step < 200; ++step) {
    const int rows = g->RowCount(), cols = g->ColCount();
    switch (pick(0, 9)) {
      case 0:
      case 1: {
        int c = pick(1, cols - 1), r = pick(1, rows - 1);
        g->MergeCells(c, r, pick(1, cols - c), pick(1, std::min(3, rows - r)));
        break;
      }
      case 2:
        g->InsertRows(pick(1, rows), pick(1, 2));
        break;
      case 3:
        if (rows > 4) g->RemoveRows(pick(1, rows - 2), 1);
        break;
      case 4:
        g->MoveRow(pick(1, rows - 1), pick(1, rows - 1));
        break;
      case 5:
        if (cols < 10) g->InsertCols(pick(1, cols), 1);
        break;
      case 6:
        if (cols > 4) g->RemoveCols(pick(2, cols - 1), 1);
        break;
      case 7:
        g->MoveColumn(pick(1, cols - 1), pick(1, cols - 1));
        break;
      case 8:
        g->SortSettings()->SetColumn(std::min(1, cols - 1));
        g->QSort();
        break;
      default:
        if (rows > 4 && g->NumHiddenRows() == 0) {
          int r = pick(1, rows - 3);
          g->HideRows(g->RealRowIndex(r), g->RealRowIndex(r + 1));
        } else {
          g->UnHideRowsAll();
        }
        break;
    }
    gridtest::ExpectMergesConsistent(g);
    g->RenumberCellProperties();
    for (int r = 0; r < g->RowCount(); ++r)
      for (int c = 0; c < g->ColCount(); ++c)
        if (auto* p = dynamic_cast<TCellProperties*>(g->Objects(c, r))) {
          ASSERT_EQ(p->Col, c) << "step " << step;
          ASSERT_EQ(p->Row, r) << "step " << step;
        }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GridMergeModel, ::testing::Values(5u, 6u, 7u, 99u));

}  // namespace

namespace {

TEST(GridRows, AGridWithOneEmptyRowTakesEveryOperationCalmly) {
  gridtest::Fixture f(3, 2, 1, 1);
  TRirIrovevEdod* g = f.grid;
  g->RemoveRows(1, 1);  // a grid keeps one row, and it cannot stay fixed
  ASSERT_EQ(g->RowCount(), 1);
  EXPECT_EQ(g->FixedRows(), 0);
  g->SortSettings()->SetColumn(1);
  g->QSort();
  g->SortByColumn(1);
  g->QSortGroup();
  EXPECT_EQ(g->FindFirst("x", {}), (TPoint{-1, -1}));
  EXPECT_EQ(g->Search("X"), -1);
  auto* cond = g->Filter()->Add();
  cond->SetColumn(1);
  cond->SetCondition("x");
  g->SetFilterActive(true);
  EXPECT_EQ(g->RowCount(), 1);
  g->SetFilterActive(false);
  g->ClearNormalCells();
  g->RemoveSelectedRows();
  g->Group(2);
  g->UnGroup();
  g->MergeColumnCells(1, true);
  g->UnHideRowsAll();
  g->RemoveRows(0, 5);
  EXPECT_EQ(g->RowCount(), 1);
  EXPECT_EQ(g->NumHiddenRows(), 0);
  EXPECT_EQ(g->UpdateCount(), 0);
}

}  // namespace

namespace {

// A grid file's header may claim any size within the limits: twelve bytes
// make a grid of a hundred million rows. Loading it, clearing it, resizing
// and freeing it look at the cells that are stored (here one, or none), not
// at every cell the counts cover: the cells visited are counted.
TEST(GridStorage, AClaimedHundredMillionRowsCostWhatTheFileHolds) {
  gridtest::TempDir dir;
  struct Case {
    const char* name;
    const char* bytes;
    bool stream;
    int cols, rows;
    const char* cell;  // text of cell (1, 2) when the file sets it
  } cases[] = {
      {"file", "9,99999999\r\n", false, 9, 99999999, ""},
      {"stream", "5,44444444", true, 5, 44444444, ""},
      {"file with a cell", "9,99999999\r\n1,2,x\r\n", false, 9, 99999999, "x"},
  };
  for (const Case& c : cases) {
    const uint64_t before = TStringGrid::CellsVisited();
    {
      gridtest::Fixture f(3, 4);
      f.grid->SetColors(1, 1, clRed);  // a property object, freed on the way
      if (c.stream) {
        TMemoryStream s;
        s.WriteBuffer(c.bytes, static_cast<int32_t>(std::strlen(c.bytes)));
        s.SetPosition(0);
        f.grid->LoadFromStream(&s);
      } else {
        const AnsiString name = dir.File("claimed.grd");
        gridtest::WriteBytes(name, c.bytes);
        f.grid->LoadFromFile(name);
      }
      EXPECT_EQ(f.grid->ColCount(), c.cols) << c.name;
      EXPECT_EQ(f.grid->RowCount(), c.rows) << c.name;
      EXPECT_EQ(f.grid->Cells(1, 2), c.cell) << c.name;
      EXPECT_EQ(f.grid->Colors(1, 1), clRed) << c.name;
      f.grid->ClearNormalCells();
      f.grid->ClearRows(10, 50000000);
      EXPECT_EQ(f.grid->Cells(1, 2), "") << c.name;
      EXPECT_EQ(f.grid->Colors(1, 1), clNone) << c.name;
      f.grid->SetColors(2, 70000000, clBlue);
      f.grid->SetRowCount(60000000);
      f.grid->SetRowCount(c.rows);
      f.grid->Clear();
      f.grid->SetColors(2, 3, clBlue);
    }  // the grid is freed with its form
    EXPECT_LT(TStringGrid::CellsVisited() - before, 10000u) << c.name;
  }
}

}  // namespace

namespace {

// What a save sends as progress when it visits every row of the range.
std::vector<int16_t> ProgressOfEveryRow(int from, int to, int divisor) {
  std::vector<int16_t> sent;
  for (int r = from; r <= to; ++r) {
    const auto p = static_cast<int16_t>(std::nearbyint(double(r) / double(divisor) * 100.0));
    if (sent.empty() || sent.back() != p) sent.push_back(p);
  }
  return sent;
}

// Saving, finding and searching follow the stored cells too: after the
// twelve-byte file that claims a hundred million rows, the grid's own file
// form lists what is stored (empty cells are never written) and a find
// passes over the rows that hold nothing, in each direction and order.
TEST(GridStorage, AClaimedHundredMillionRowsSaveAndSearchWhatIsStored) {
  gridtest::TempDir dir;
  gridtest::Fixture f(3, 4);
  const AnsiString name = dir.File("claimed.grd");
  gridtest::WriteBytes(name, "9,99999999\r\n1,2,x\r\n5,70000000,y\r\n1,90000000,yes\r\n");
  f.grid->LoadFromFile(name);  // SaveFixedCells (the default): no rows or columns added
  ASSERT_EQ(f.grid->RowCount(), 99999999);
  std::vector<int16_t> progress;
  f.grid->OnFileProgress = [&](TObject*, int16_t p) { progress.push_back(p); };

  uint64_t before = TStringGrid::CellsVisited();
  const AnsiString saved = dir.File("saved.grd");
  f.grid->SaveToFile(saved);
  EXPECT_LT(TStringGrid::CellsVisited() - before, 10000u);
  AnsiString expected = "9,99999999\r\n";
  for (int c = 0; c < 9; ++c) expected += "cw " + IntToStr(c) + "," + IntToStr(f.grid->ColWidths(c)) + "\r\n";
  expected += "1,2,x\r\n5,70000000,y\r\n1,90000000,yes\r\n";
  EXPECT_EQ(gridtest::ReadBytes(saved), expected);
  EXPECT_EQ(progress, ProgressOfEveryRow(0, 99999998, 99999998));

  struct Case {
    const char* text;
    TFindParams params;
    TPoint start, found;
  } finds[] = {
      {"y", {}, Point(-1, -1), Point(1, 90000000)},
      {"y", {}, Point(1, 90000000), Point(5, 70000000)},
      {"y", {fnDirectionLeftRight}, Point(-1, -1), Point(5, 70000000)},
      {"y", {fnDirectionLeftRight}, Point(5, 70000000), Point(1, 90000000)},
      {"y", {fnBackward}, Point(-1, -1), Point(5, 70000000)},
      {"y", {fnBackward}, Point(5, 70000000), Point(1, 90000000)},
      {"x", {fnBackward, fnDirectionLeftRight}, Point(-1, -1), Point(1, 2)},
      {"x", {}, Point(1, 2), Point(-1, -1)},
      {"nowhere", {fnDirectionLeftRight}, Point(-1, -1), Point(-1, -1)},
  };
  for (const Case& c : finds) {
    before = TStringGrid::CellsVisited();
    const TPoint found = f.grid->Find(c.start, c.text, c.params);
    EXPECT_EQ(found.X, c.found.X) << c.text << " from " << c.start.X << "," << c.start.Y;
    EXPECT_EQ(found.Y, c.found.Y) << c.text << " from " << c.start.X << "," << c.start.Y;
    EXPECT_LT(TStringGrid::CellsVisited() - before, 100000u) << c.text;
  }
  before = TStringGrid::CellsVisited();
  EXPECT_EQ(f.grid->Search("YE"), 90000000);
  EXPECT_EQ(f.grid->Search("Z"), -1);
  EXPECT_LT(TStringGrid::CellsVisited() - before, 10000u);
}

// Rows passed over still send the percentages the save would have sent
// visiting each, and a grid of ordinary rows saves as it did.
TEST(GridStorage, ASparseSaveSendsTheProgressOfEveryRow) {
  gridtest::TempDir dir;
  for (int rows : {5, 300, 1000}) {
    gridtest::Fixture f(3, rows);
    f.grid->SetCells(1, 3, "a");
    f.grid->SetCells(2, rows - 1, "b");
    std::vector<int16_t> progress;
    f.grid->OnFileProgress = [&](TObject*, int16_t p) { progress.push_back(p); };
    f.grid->SaveToFile(dir.File("sparse.grd"));
    EXPECT_EQ(progress, ProgressOfEveryRow(0, rows - 1, rows - 1)) << rows;
    const AnsiString bytes = gridtest::ReadBytes(dir.File("sparse.grd"));
    EXPECT_EQ(bytes.substr(bytes.find("\r\n1,")), "\r\n1,3,a\r\n2," + IntToStr(rows - 1) + ",b\r\n") << rows;
  }
}

}  // namespace

namespace {

// Sorting such a grid moves what it holds: the rows without cells are all
// alike and keep their order among the rows equal to them.
TEST(GridStorage, AClaimedHundredMillionRowsSortWhatIsStored) {
  gridtest::TempDir dir;
  struct Case {
    const char* name;
    int col;
    TSortDirection direction;
    std::vector<std::pair<int, const char*>> expected;  // row, its mark in column 4
  } cases[] = {
      {"text ascending", 1, sdAscending, {{99999996, "A"}, {99999997, "B"}, {99999998, "C"}, {1, ""}}},
      {"text descending", 1, sdDescending, {{1, "C"}, {2, "B"}, {3, "A"}, {4, ""}}},
      // Full (the default): rows equal in column 3 go by the next columns.
      {"numbers ascending", 3, sdAscending, {{1, "B"}, {99999997, "C"}, {99999998, "A"}, {2, ""}}},
  };
  for (const Case& c : cases) {
    gridtest::Fixture f(3, 4);
    const AnsiString name = dir.File("claimed.grd");
    gridtest::WriteBytes(name,
                         "9,99999999\r\n1,5,b\r\n3,5,-1\r\n4,5,B\r\n1,50000000,a\r\n3,50000000,5\r\n"
                         "4,50000000,A\r\n1,90000000,c\r\n4,90000000,C\r\n");
    f.grid->LoadFromFile(name);
    f.grid->OnGetFormat = [](TObject*, int col, TSortStyle& s, AnsiString&, AnsiString&) {
      if (col == 3) s = ssNumeric;
    };
    f.grid->SortSettings()->SetColumn(c.col);
    f.grid->SortSettings()->SetDirection(c.direction);
    const uint64_t before = TStringGrid::CellsVisited();
    f.grid->QSort();
    EXPECT_LT(TStringGrid::CellsVisited() - before, 100000u) << c.name;
    for (auto [row, mark] : c.expected) EXPECT_EQ(f.grid->Cells(4, row), mark) << c.name << " row " << row;
  }
}

}  // namespace

namespace {

// A grid whose SaveCell is its own: the writers ask it for every cell of
// every row, as they do for any grid that computes its texts.
class TEveryCellGrid : public TRirIrovevEdod {
 public:
  using TRirIrovevEdod::TRirIrovevEdod;
  AnsiString SaveCell(int ACol, int ARow) override { return TRirIrovevEdod::SaveCell(ACol, ARow); }
};

constexpr int kClaimed = 200000;
const char* const kClaimedFile =
    "4,200000\r\n1,2,x\r\n3,2,\"q\"\r\n2,150000,a;b\r\n0,150001,two\rlines\r\n3,199999,end\r\n";

// Exports after a file that claimed many rows pass over the rows that hold
// nothing: each such row costs the line it writes, not a visit of its cells.
// The bytes are those of a grid asked for every cell, in every setting.
TEST(GridStorage, AClaimedGridExportsWhatIsStored) {
  gridtest::TempDir dir;
  const AnsiString source = dir.File("claimed.grd");
  gridtest::WriteBytes(source, kClaimedFile);
  gridtest::App();
  TForm form(nullptr);
  auto* every = gridtest::OnForm<TEveryCellGrid>(form, 400, 300);
  every->LoadFromFile(source);
  gridtest::Fixture f(3, 4);
  f.grid->LoadFromFile(source);
  ASSERT_EQ(f.grid->RowCount(), kClaimed);
  struct Case {
    const char* name;
    std::function<void(TRirIrovevEdod*)> set;
    std::function<void(TRirIrovevEdod*, const AnsiString&)> write;
  } cases[] = {
      {"csv", [](TRirIrovevEdod*) {}, [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToCSV(n); }},
      {"csv bare empty fields",
       [](TRirIrovevEdod* g) {
         g->SetQuoteEmptyFields(false);
         g->SetCSVSeparator(';');
       },
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToCSV(n); }},
      {"csv java", [](TRirIrovevEdod* g) { g->SetJavaStyleCSV(true); },
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToCSV(n); }},
      {"csv every cell quoted", [](TRirIrovevEdod* g) { g->SetQuoteEveryCell(true); },
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToCSV(n); }},
      {"fixed", [](TRirIrovevEdod*) {},
       [](TRirIrovevEdod* g, const AnsiString& n) {
         TIntList widths(0, 0);
         widths.Add(2);
         g->SaveToFixed(n, &widths);
       }},
      {"aligned", [](TRirIrovevEdod* g) { g->SetMultilinecells(true); },
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToASCII(n); }},
      {"own stream form", [](TRirIrovevEdod*) {},
       [](TRirIrovevEdod* g, const AnsiString& n) {
         TMemoryStream m;
         g->SaveToStream(&m);
         gridtest::WriteBytes(n, AnsiString(reinterpret_cast<const char*>(m.Memory()), size_t(m.Size())));
       }},
      {"xml", [](TRirIrovevEdod*) {},
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToXML(n, "list", "rec", nullptr); }},
  };
  for (const Case& c : cases) {
    for (TRirIrovevEdod* g : {static_cast<TRirIrovevEdod*>(every), f.grid}) {
      g->SetQuoteEmptyFields(true);
      g->SetCSVSeparator(0);
      g->SetJavaStyleCSV(false);
      g->SetQuoteEveryCell(false);
      g->SetMultilinecells(false);
      c.set(g);
    }
    c.write(every, dir.File("every.out"));
    const uint64_t before = TStringGrid::CellsVisited();
    c.write(f.grid, dir.File("stored.out"));
    EXPECT_LT(TStringGrid::CellsVisited() - before, 50000u) << c.name;
    const AnsiString expected = gridtest::ReadBytes(dir.File("every.out"));
    EXPECT_NE(expected.find("end"), AnsiString::npos) << c.name;
    EXPECT_TRUE(gridtest::ReadBytes(dir.File("stored.out")) == expected) << c.name;
  }
}

// The CSV of such a grid reads back, with the default settings, as the grid;
// its XML is a document a parser takes, with a record for each row.
TEST(GridStorage, AClaimedGridsExportsReadBack) {
  gridtest::TempDir dir;
  const AnsiString source = dir.File("claimed.grd");
  gridtest::WriteBytes(source, kClaimedFile);
  gridtest::Fixture f(3, 4);
  f.grid->LoadFromFile(source);
  f.grid->SetMultilinecells(true);
  f.grid->SaveToCSV(dir.File("claimed.csv"));
  gridtest::Fixture back(2, 2);
  back.grid->SetMultilinecells(true);
  back.grid->LoadFromCSV(dir.File("claimed.csv"));
  EXPECT_EQ(back.grid->RowCount(), kClaimed);
  EXPECT_EQ(back.grid->ColCount(), 4);
  for (auto [c, r] : {std::pair{1, 2}, {3, 2}, {2, 150000}, {0, 150001}, {3, 199999}, {1, 3}, {2, 100000}})
    EXPECT_EQ(back.grid->Cells(c, r), f.grid->Cells(c, r)) << c << "," << r;

  f.grid->SaveToXML(dir.File("claimed.xml"), "list", "rec", nullptr);
  const std::string parsed = gridtest::RunPython(dir, R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
recs = list(root)
print(root.tag, len(recs), repr(recs[2].find('FIELD1').text), repr(recs[150000].find('FIELD2').text),
      repr(recs[199999].find('FIELD3').text), repr(recs[7].find('FIELD0').text))
)",
                                                 {dir.File("claimed.xml")});
  EXPECT_EQ(parsed, "list 200000 'x' 'a;b' 'end' None\n");
}

}  // namespace

namespace {

// Where every page of a preview ends: the events of each page done.
std::vector<std::array<int, 3>> PagesDone(TRirIrovevEdod* g, int page) {
  std::vector<std::array<int, 3>> done;
  g->OnPrintPageDone = [&](TObject*, TCanvas*, int row, int y, int p, int, int) {
    done.push_back({row, y, p});
  };
  TBitmap bmp(400, 600);
  g->SetPreviewPage(page);
  g->PrintPreview(bmp.Canvas(), TRect{0, 0, 400, 600});
  g->OnPrintPageDone = nullptr;
  return done;
}

// A print of the whole grid prints every row, the empty ones too, so pages
// of rows that hold nothing are laid out; on a page that is not drawn they
// go down by the stretch, measured once. The pages are those of a layout
// that takes every row in turn (a row-by-row hook makes it do so), in each
// setting that changes the layout.
TEST(GridStorage, AClaimedGridPrintsAllRowsLaidOutAlike) {
  gridtest::TempDir dir;
  const AnsiString source = dir.File("claimed.grd");
  gridtest::WriteBytes(source, "3,20000\r\n1,5,a\r\n2,700,three\rline\rtext\r\n1,12000,x\r\n0,19999,end\r\n");
  struct Case {
    const char* name;
    std::function<void(TRirIrovevEdod*)> set;
  } cases[] = {
      {"plain", [](TRirIrovevEdod*) {}},
      {"fixed rows repeat, fitted to the page",
       [](TRirIrovevEdod* g) {
         g->SetFixedRows(1);
         g->PrintSettings()->SetRepeatFixedRows(true);
         g->PrintSettings()->SetFitToPage(fpAlways);
       }},
      {"fixed height, row spacing",
       [](TRirIrovevEdod* g) {
         g->PrintSettings()->SetUseFixedHeight(true);
         g->PrintSettings()->SetFixedHeight(37);
         g->PrintSettings()->SetRowSpacing(5);
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::array<int, 3>> layouts[2];
    int pages[2] = {};
    for (bool everyRow : {false, true}) {
      gridtest::Fixture f(3, 4, 0, 0);
      f.grid->SetMultilinecells(true);
      f.grid->LoadFromFile(source);
      c.set(f.grid);
      if (everyRow) f.grid->OnPrintNewPage = [](TObject*, int, bool&) {};
      const uint64_t before = TStringGrid::CellsVisited();
      layouts[everyRow] = PagesDone(f.grid, 3);
      pages[everyRow] = f.grid->PrintPageCount;
      if (!everyRow) {
        EXPECT_LT(TStringGrid::CellsVisited() - before, 20000u) << c.name;
      }
    }
    EXPECT_GT(pages[0], 100) << c.name;
    EXPECT_EQ(pages[0], pages[1]) << c.name;
    EXPECT_EQ(layouts[0], layouts[1]) << c.name;
  }
}

// A hundred million claimed rows print the pages asked for, after counting
// every page, without visiting the cells of the rows that hold nothing.
TEST(GridStorage, AClaimedHundredMillionRowsPrintThePagesAskedFor) {
  gridtest::TempDir dir;
  const AnsiString pdf = dir.File("claimed.pdf");
  gridtest::UsePdfPrinter(pdf);
  const AnsiString source = dir.File("claimed.grd");
  gridtest::WriteBytes(source, "9,99999999\r\n1,2,x\r\n5,70000000,y\r\n");
  gridtest::Fixture f(3, 4);
  f.grid->LoadFromFile(source);
  int announced = 0;
  f.grid->OnPrintStart = [&](TObject*, int count, int& from, int& to) {
    announced = count;
    from = 1;
    to = 2;
  };
  const uint64_t before = TStringGrid::CellsVisited();
  f.grid->Print();
  EXPECT_LT(TStringGrid::CellsVisited() - before, 100000u);
  EXPECT_GT(announced, 1000000);
  EXPECT_EQ(gridtest::PdfPageCount(pdf), 2);
}

}  // namespace

namespace {

// The CSV export sends the progress of every row, also of the rows it
// writes by the stretch.
TEST(GridStorage, ASparseCsvExportSendsTheProgressOfEveryRow) {
  gridtest::TempDir dir;
  for (int rows : {5, 300, 1000}) {
    gridtest::Fixture f(3, rows);
    f.grid->SetCells(1, 3, "a");
    std::vector<int16_t> progress;
    f.grid->OnFileProgress = [&](TObject*, int16_t p) { progress.push_back(p); };
    f.grid->SaveToCSV(dir.File("sparse.csv"));
    EXPECT_EQ(progress, ProgressOfEveryRow(0, rows - 1, rows - 1)) << rows;
  }
}

}  // namespace
