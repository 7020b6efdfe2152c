// Row and column operations keep texts, property objects, merges, sizes,
// hidden columns and row marks in step.
#include "tests/grid/gridtest.h"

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
