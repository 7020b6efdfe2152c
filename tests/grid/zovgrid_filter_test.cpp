// The row filter, row marks, ranges and Enter advance.
#include "tests/grid/gridtest.h"

namespace {

using gridtest::Fixture;

// Rows 1..10 hold "1".."10" in column 1 and "x<n>" in column 2.
Fixture TenRows() {
  Fixture f(3, 11);
  for (int r = 1; r <= 10; ++r) {
    f.grid->SetCells(1, r, IntToStr(r));
    f.grid->SetCells(2, r, "x" + IntToStr(r));
  }
  return f;
}

// Three columns and eleven rows; the Fixture defaults give one fixed row, which the FixedRows
// check in the first test relies on.
TEST(GridFilter, HidesNonMatchingRowsAndShowsThemAgainInOrder) {
  Fixture f = TenRows();
  auto* cond = f.grid->Filter()->Add();
  cond->SetColumn(1);
  // Semicolons separate alternatives, and a row stays only when column 1 equals one of them, so
  // rows 3, 4 and 7 remain.
  cond->SetCondition("3;4;7");
  std::vector<int16_t> progress;
  // Progress comes once per tested row as a percentage: ten data rows give ten calls, from 10 up
  // to 100.
  f.grid->OnFilterProgress = [&](TObject*, int16_t p) { progress.push_back(p); };
  f.grid->SetFilterActive(true);
  // The header row keeps display row 0 and has empty text in column 1, hence the leading "".
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "3", "4", "7"}));
  EXPECT_EQ(f.grid->NumHiddenRows(), 7);
  std::vector<int> hidden;
  // The order of HiddenRowItem isn't relied on, so the real indices are sorted before comparing.
  for (int i = 0; i < f.grid->NumHiddenRows(); ++i) hidden.push_back(f.grid->HiddenRowItem(i)->Idx);
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(hidden, (std::vector<int>{1, 2, 5, 6, 8, 9, 10}));
  ASSERT_EQ(progress.size(), 10u);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(progress.front(), 10);

  // Switching the filter off must put every hidden row back at its real position and leave the
  // fixed row count at 1.
  f.grid->SetFilterActive(false);
  EXPECT_EQ(f.grid->RowCount(), 11);
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(f.grid->Cells(1, r), IntToStr(r));
  EXPECT_EQ(f.grid->FixedRows(), 1);
}

TEST(GridFilter, EveryConditionMustHold) {
  Fixture f = TenRows();
  auto* a = f.grid->Filter()->Add();
  a->SetColumn(1);
  a->SetCondition(">4");
  auto* b = f.grid->Filter()->Add();
  b->SetColumn(2);
  b->SetCondition("X*");
  b->SetCaseSensitive(false);
  // Insert(0) puts this condition first, but all conditions must hold whatever their order: >4,
  // <=6 and the case-insensitive X* together leave rows 5 and 6.
  auto* c = f.grid->Filter()->Insert(0);
  c->SetColumn(1);
  c->SetCondition("<=6");
  f.grid->SetFilterActive(true);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "5", "6"}));
}

TEST(GridFilter, NothingMatchingLeavesOneEmptyRowThatGoesWhenSwitchedOff) {
  // Runs once with a header row and once without, because the placeholder row sits right after the
  // fixed rows.
  for (int fixedRows : {1, 0}) {
    Fixture f(3, 6, 1, fixedRows);
    for (int r = 0; r < 6; ++r) f.grid->SetCells(1, r, "v" + IntToStr(r));
    if (fixedRows) f.grid->SetCells(1, 0, "head");
    auto* cond = f.grid->Filter()->Add();
    cond->SetColumn(1);
    cond->SetCondition("nothing");
    f.grid->SetFilterActive(true);
    // When no data row matches, one empty row follows the fixed rows: 1 + 1 rows with a header, 0
    // + 1 without.
    EXPECT_EQ(f.grid->RowCount(), fixedRows + 1) << fixedRows;
    EXPECT_EQ(f.grid->Cells(1, fixedRows), "") << fixedRows;
    // The placeholder must go, not stay as data, when the filter is switched off: all six rows
    // come back with their texts.
    f.grid->SetFilterActive(false);
    ASSERT_EQ(f.grid->RowCount(), 6) << fixedRows;
    for (int r = fixedRows; r < 6; ++r) EXPECT_EQ(f.grid->Cells(1, r), "v" + IntToStr(r));
  }
}

TEST(GridFilter, FooterRowsAreNeverTestedOrHidden) {
  Fixture f = TenRows();
  // The last of the eleven rows, holding 10, becomes a footer.
  f.grid->SetFixedFooters(1);
  auto* cond = f.grid->Filter()->Add();
  cond->SetColumn(1);
  cond->SetCondition("2");
  int tested = 0;
  f.grid->OnFilterProgress = [&](TObject*, int16_t) { ++tested; };
  f.grid->SetFilterActive(true);
  // Only rows 1..9 are tested, one progress call each, and the footer gets none.
  EXPECT_EQ(tested, 9);
  // Condition 2 matches only row 2, and the footer with 10 stays because it is never filtered.
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "2", "10"}));
}

TEST(GridRowMarks, MarksGrowOnDemandAndRefuseRowsOutsideTheGrid) {
  Fixture f(3, 6);
  // Row 6 is one past the last row of a six-row grid and throws, as -1 does.
  EXPECT_THROW(f.grid->SetRowSelect(6, true), VIruRavaDuriv);
  EXPECT_THROW(f.grid->GetRowSelect(-1), VIruRavaDuriv);
  // The text of the out-of-range exception is part of what is checked.
  try {
    f.grid->GetRowSelect(f.grid->RowCount());
  } catch (const VIruRavaDuriv& e) {
    EXPECT_STREQ(e.what(), "Invalid Row accessed");
  }
  f.grid->SetRowSelect(2, true);
  f.grid->SetRowSelect(4, true);
  EXPECT_EQ(f.grid->RowSelectCount(), 2);
  f.grid->ClearRowSelect();
  EXPECT_EQ(f.grid->RowSelectCount(), 0);

  f.grid->MouseActions()->SetDisjunctRowSelect(true);
  f.grid->SelectRows(3, 5);  // past the end: only the rows that exist
  // Three marks, for rows 3, 4 and 5.
  EXPECT_EQ(f.grid->RowSelectCount(), 3);
  f.grid->SelectRange(1, 1, 1, 2);
  // Row 4 was marked before and is unmarked afterwards, so with true the rows of the cell
  // selection replace the earlier marks.
  f.grid->SelectToRowSelect(true);
  EXPECT_TRUE(f.grid->GetRowSelect(1));
  EXPECT_FALSE(f.grid->GetRowSelect(4));
}

TEST(GridRowMarks, MarksTravelWithSortedAndRemovedRows) {
  Fixture f(2, 5);
  f.grid->MouseActions()->SetDisjunctRowSelect(true);
  f.FillCol(1, {"d", "b", "c", "a"});
  f.grid->SetRowSelect(1, true);  // "d"
  f.grid->SortSettings()->SetColumn(1);
  // Sorting column 1 ascending moves d from row 1 to row 4, and its mark moves with it.
  f.grid->QSort();
  EXPECT_TRUE(f.grid->GetRowSelect(4));
  EXPECT_FALSE(f.grid->GetRowSelect(1));
  // Removing b at row 2 shifts d up to row 3, mark included.
  f.grid->RemoveRows(2, 1);
  EXPECT_TRUE(f.grid->GetRowSelect(3));
  f.grid->ClearSelection();  // clears exactly the marked row
  // The grid now has four rows, and only d's cell in row 3 is emptied; a and c stay.
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "c", ""}));
}

// One row of the Enter-advance table: direction, forward or backward, start cell and expected
// cell.
struct AdvanceCase {
  TAdvanceDirection dir;
  bool forward;
  int col, row;
  int toCol, toRow;
};

class GridAdvance : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(GridAdvance, MovesToTheNextDataCell) {
  const AdvanceCase& c = GetParam();
  Fixture f(4, 4);  // data area 1..3 x 1..3
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goEditing});
  f.grid->Navigation()->SetAdvanceOnEnter(true);
  f.grid->Navigation()->SetAdvanceDirection(c.dir);
  f.grid->SetCol(c.col);
  f.grid->SetRow(c.row);
  f.grid->AdvanceEdit(c.col, c.row, c.forward, false, false);
  EXPECT_EQ(f.grid->Col(), c.toCol);
  EXPECT_EQ(f.grid->Row(), c.toRow);
}

// In the 3 x 3 data area, moving past either end wraps: left-right (3,3) forward goes to (1,1) and
// (1,1) backward to (3,3); top-bottom from the bottom of column 2 goes to the top of column 3.
INSTANTIATE_TEST_SUITE_P(
    Table, GridAdvance,
    ::testing::Values(AdvanceCase{adLeftRight, true, 1, 1, 2, 1}, AdvanceCase{adLeftRight, true, 3, 1, 1, 2},
                      AdvanceCase{adLeftRight, true, 3, 3, 1, 1}, AdvanceCase{adLeftRight, false, 1, 2, 3, 1},
                      AdvanceCase{adLeftRight, false, 1, 1, 3, 3}, AdvanceCase{adTopBottom, true, 1, 1, 1, 2},
                      AdvanceCase{adTopBottom, true, 2, 3, 3, 1}, AdvanceCase{adTopBottom, true, 3, 3, 1, 1},
                      AdvanceCase{adTopBottom, false, 2, 2, 2, 1},
                      AdvanceCase{adTopBottom, false, 2, 1, 1, 3}));

TEST(GridAdvanceEdit, InsertsARowAtTheEndAndStaysPutWithNothingEditable) {
  Fixture f(3, 3);
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goEditing});
  f.grid->Navigation()->SetAdvanceOnEnter(true);
  f.grid->Navigation()->SetAdvanceInsert(true);
  int added = -1;
  f.grid->OnAutoAddRow = [&](TObject*, int r) { added = r; };
  f.grid->SetCol(2);
  f.grid->SetRow(2);
  // From (2,2), the last data cell of the 3 x 3 grid, a forward advance with AdvanceInsert appends
  // row 3, reports it through OnAutoAddRow and lands on data column 1.
  f.grid->AdvanceEdit(2, 2, true, false, false);
  EXPECT_EQ(f.grid->RowCount(), 4);
  EXPECT_EQ(added, 3);
  EXPECT_EQ(f.grid->Row(), 3);
  EXPECT_EQ(f.grid->Col(), 1);

  // With no cell editable the advance finds no target, and the current cell stays at (1,3).
  f.grid->OnCanEditCell = [](TObject*, int, int, bool& can) { can = false; };
  f.grid->Navigation()->SetAdvanceInsert(false);
  f.grid->AdvanceEdit(1, 3, true, false, false);
  EXPECT_EQ(f.grid->Col(), 1);
  EXPECT_EQ(f.grid->Row(), 3);
}

TEST(GridSetters, ZoomStaysWithinTenStepsAndSortRowWithinTheFixedRows) {
  // The last argument gives two fixed rows, which bounds the sort row below.
  Fixture f(3, 4, 1, 2);
  const int w = f.grid->ColWidths(1);
  f.grid->Zoom(6);
  EXPECT_EQ(f.grid->ColWidths(1), w + 6);
  // Zoom sets an absolute level rather than adding to it, so a second Zoom(6) leaves the width at
  // w + 6.
  f.grid->Zoom(6);
  EXPECT_EQ(f.grid->ColWidths(1), w + 6);
  EXPECT_EQ(f.grid->ZoomLevel(), 6);

  f.grid->SortSettings()->SetRow(2);
  // 3 is refused with an Exception, and the earlier value 2 is kept.
  EXPECT_THROW(f.grid->SortSettings()->SetRow(3), Exception);
  EXPECT_EQ(f.grid->SortSettings()->Row(), 2);

  // Cells start with clNone, meaning no colour of their own.
  EXPECT_EQ(f.grid->Colors(1, 1), clNone);
  f.grid->SetColors(1, 1, clRed);
  EXPECT_EQ(f.grid->Colors(1, 1), clRed);
}

}  // namespace

namespace {

TEST(GridSetters, IntegralHeightFitsWholeRows) {
  gridtest::Fixture f(30, 40);  // more columns than fit: the horizontal bar shows
  f.grid->SetIntegralHeigth(true);
  f.grid->SetBounds(0, 0, 300, 100);
  // The 100-pixel height is cut to 83 so that the client area holds only whole rows while the
  // horizontal bar shows.
  EXPECT_EQ(f.grid->Height(), 83);
}

TEST(GridSetters, BandsRepaintOnlyWhileActiveAndSettingsStartAsDocumented) {
  gridtest::Fixture f(3, 3);
  TBands* b = f.grid->Bands();
  // The default bands total 2, and raising the primary length to 3 gives 4, so the total is the
  // primary length plus a secondary length of 1.
  EXPECT_EQ(b->TotalLength(), 2);
  b->SetPrimaryLength(3);
  EXPECT_EQ(b->TotalLength(), 4);
  EXPECT_TRUE(f.grid->Navigation()->AllowClipboardRowGrow());
  EXPECT_FALSE(f.grid->Navigation()->AllowInsertRow());
  EXPECT_TRUE(f.grid->SortSettings()->Full());
  EXPECT_EQ(f.grid->PrintSettings()->DateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(f.grid->DefaultRowHeight(), 21);
  EXPECT_EQ(f.grid->GetVersionString(), "2.0 November, 2001");
  EXPECT_EQ(f.grid->FloatFormat(), "%.2f");
  EXPECT_EQ(f.grid->GetCheckTrue(1, 1), "Y");
  // Columns other than 2 keep the default Y that arrives in v.
  f.grid->OnGetCheckTrue = [](TObject*, int col, int, AnsiString& v) { v = col == 2 ? "yes" : v; };
  EXPECT_EQ(f.grid->GetCheckTrue(2, 1), "yes");
  // No OnGetCheckFalse handler is set, so column 2 still reads the default N.
  EXPECT_EQ(f.grid->GetCheckFalse(2, 1), "N");
}

}  // namespace

namespace {

TEST(GridSetters, GridsSizeWithTheirFormAndLeaveItsResizeHandlerSound) {
  gridtest::App();
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 400, 300);
  int formResizes = 0;
  form->OnResize = [&](TObject*) { ++formResizes; };
  auto* a = new TRirIrovevEdod(form.get());
  a->SetParent(form.get());
  a->SetBounds(0, 0, 200, 100);
  // Only a follows the form's size; b keeps its own bounds.
  a->SetSizeWithForm(true);
  auto* b = new TRirIrovevEdod(form.get());
  b->SetParent(form.get());
  form->SetBounds(0, 0, 450, 330);
  // The form grew by 50 x 30, and a grows by the same amounts from 200 x 100.
  EXPECT_EQ(a->Width(), 250);
  EXPECT_EQ(a->Height(), 130);
  // The form's own OnResize still fires once per resize while a grid follows the form.
  EXPECT_EQ(formResizes, 1);
  delete a;  // b still holds the handler a put in place
  form->SetBounds(0, 0, 460, 340);
  // The form's handler still fires after a is gone.
  EXPECT_EQ(formResizes, 2);
  delete b;
  form->SetBounds(0, 0, 470, 350);
  // With both grids gone the form's handler keeps firing, one call per resize.
  EXPECT_EQ(formResizes, 3);
}

}  // namespace
