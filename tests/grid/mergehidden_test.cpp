// Merged cells beside and across hidden columns. A merge is stored by real
// column; with a column hidden it shows over its shown columns only, in every
// view of the grid, exactly as the same merge in a grid without that column;
// the mouse, the arrow keys and the editor take its first shown cell for the
// merge, whose text lives in the base cell even where the base column is
// hidden; showing the column again brings everything back as it was.
#include <QImage>

#include "tests/grid/edittest.h"
#include "tests/grid/exchangetest.h"
#include "tests/grid/printhelper.h"

namespace {

using edittest::EditFixture;
using edittest::Key;
using edittest::Type;
using gridtest::Fixture;

constexpr int kCols = 8, kRows = 6, kMergeRow = 2, kMergeRows = 2;

struct MergeCase {
  const char* name;
  int left, span;             // the merge: real columns left .. left + span - 1, rows 2..3
  int hidden;                 // the real column hidden
  int shownLeft, shownRight;  // the display columns the merge covers then
};

const MergeCase kCases[] = {
    {"ColumnLeftOfTheMerge", 3, 2, 1, 2, 3},
    {"BaseColumn", 3, 2, 3, 3, 3},
    {"LastColumn", 3, 2, 4, 3, 3},
    {"ColumnLeftOfAWideMerge", 2, 4, 1, 1, 4},
    {"ColumnInsideAWideMerge", 2, 4, 3, 2, 4},
    {"BaseColumnOfAWideMerge", 2, 4, 2, 2, 4},
    {"ColumnRightOfTheMerge", 3, 2, 6, 3, 4},
};

void PrintTo(const MergeCase& m, std::ostream* os) {
  *os << m.name;
}

AnsiString Text(int c, int r) {
  return IntToStr(c) + ":" + IntToStr(r);
}

void FillTexts(TRirIrovevEdod* g) {
  for (int r = 0; r < g->RowCount(); ++r)
    for (int c = 0; c < g->ColCount(); ++c) g->SetCells(c, r, Text(c, r));
}

// The grid of a case: every real cell holds "c:r", the merge made, then the
// column hidden.
struct HiddenGrid : Fixture {
  explicit HiddenGrid(const MergeCase& m) : Fixture(kCols, kRows, 0, 1) {
    FillTexts(grid);
    grid->MergeCells(m.left, kMergeRow, m.span, kMergeRows);
    grid->HideColumn(m.hidden);
  }
};

// What a user of the hidden grid should see: a grid without the column, its
// cells holding the texts shown, and the merge over the shown columns holding
// the base cell's text.
struct EquivalentGrid : Fixture {
  EquivalentGrid(const MergeCase& m, TRirIrovevEdod* hidden) : Fixture(kCols - 1, kRows, 0, 1) {
    for (int r = 0; r < kRows; ++r)
      for (int d = 0; d < kCols - 1; ++d) grid->SetCells(d, r, hidden->Cells(hidden->RealColIndex(d), r));
    grid->SetCells(m.shownLeft, kMergeRow, Text(m.left, kMergeRow));
    grid->MergeCells(m.shownLeft, kMergeRow, m.shownRight - m.shownLeft + 1, kMergeRows);
  }
};

QImage Printed(TRirIrovevEdod* g) { return gridtest::PrintedPage(g, 1200, 600, 150); }

AnsiString Html(TRirIrovevEdod* g) {
  gridtest::TempDir dir;
  const AnsiString name = dir.File("g.html");
  g->SaveToHTML(name);
  return gridtest::ReadBytes(name);
}

class MergeBesideHiddenColumn : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeBesideHiddenColumn, ShowsPrintsAndExportsLikeTheMergeInAGridWithoutTheColumn) {
  const MergeCase& m = GetParam();
  HiddenGrid a(m);
  EquivalentGrid b(m, a.grid);
  TRirIrovevEdod* g = a.grid;
  ASSERT_EQ(g->ColCount(), kCols - 1);

  for (int r = 0; r < kRows; ++r)
    for (int d = 0; d < kCols - 1; ++d) {
      EXPECT_EQ(g->CellRect(d, r), b.grid->CellRect(d, r)) << "cell " << d << "," << r;
      EXPECT_EQ(g->ShownCell(d, r), b.grid->ShownCell(d, r)) << "cell " << d << "," << r;
    }

  // The merge is painted once, from its base cell's real column, over its
  // shown columns.
  std::vector<std::pair<int, TRect>> drawn, expected;
  g->OnDrawCell = [&](TObject*, int c, int r, const TRect& rc, TGridDrawState) {
    if (r >= kMergeRow && r < kMergeRow + kMergeRows && c >= m.left && c < m.left + m.span)
      drawn.emplace_back(c, rc);
  };
  b.grid->OnDrawCell = [&](TObject*, int c, int r, const TRect& rc, TGridDrawState) {
    if (c == m.shownLeft && r == kMergeRow) expected.emplace_back(m.left, rc);
  };
  const QImage shown = gridtest::Render(g);
  EXPECT_TRUE(shown == gridtest::Render(b.grid)) << "the painted grids differ";
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(drawn, expected);

  EXPECT_EQ(Html(g), Html(b.grid));
  EXPECT_TRUE(Printed(g) == Printed(b.grid)) << "the printed pages differ";
}

TEST_P(MergeBesideHiddenColumn, ShowingTheColumnAgainBringsTheMergeBackAsItWas) {
  const MergeCase& m = GetParam();
  HiddenGrid a(m);
  Fixture never(kCols, kRows, 0, 1);
  FillTexts(never.grid);
  never.grid->MergeCells(m.left, kMergeRow, m.span, kMergeRows);
  gridtest::Render(a.grid);
  a.grid->UnHideColumn(m.hidden);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      EXPECT_EQ(a.grid->Cells(c, r), never.grid->Cells(c, r));
      EXPECT_EQ(a.grid->FullCell(c, r), never.grid->FullCell(c, r)) << "cell " << c << "," << r;
      EXPECT_EQ(a.grid->CellRect(c, r), never.grid->CellRect(c, r)) << "cell " << c << "," << r;
    }
  EXPECT_TRUE(gridtest::Render(a.grid) == gridtest::Render(never.grid));
}

TEST_P(MergeBesideHiddenColumn, ClicksAndArrowKeysTakeTheShownMergeAsOneCell) {
  const MergeCase& m = GetParam();
  HiddenGrid a(m);
  TRirIrovevEdod* g = a.grid;
  // A click selects the merge and leaves the current cell in it.
  const TGridRect merge{m.shownLeft, kMergeRow, m.shownRight, kMergeRow + kMergeRows - 1};
  for (int d = m.shownLeft; d <= m.shownRight; ++d) {
    g->SetCol(0);
    g->SetRow(kRows - 1);
    const TRect rc = g->GetCellRect(d, kMergeRow + 1);
    const int x = (rc.Left + rc.Right) / 2, y = (rc.Top + rc.Bottom) / 2;
    g->DoMouseDown(mbLeft, {ssLeft}, x, y);
    g->DoMouseUp(mbLeft, {}, x, y);
    EXPECT_EQ(g->Selection(), merge) << "click on " << d;
    EXPECT_TRUE(g->IsSelected(d, kMergeRow + 1));
    EXPECT_EQ(g->GetCurrentCell(), Text(m.left, kMergeRow));
  }
  EXPECT_FALSE(g->IsSelected(m.shownRight + 1, kMergeRow));

  g->SetCol(m.shownLeft - 1);
  g->SetRow(kMergeRow + 1);
  g->DoKeyDown(VK_RIGHT, {});
  EXPECT_EQ(g->Col(), m.shownLeft);
  EXPECT_EQ(g->Row(), kMergeRow);
  g->DoKeyDown(VK_RIGHT, {});
  EXPECT_EQ(g->Col(), m.shownRight + 1);
  g->DoKeyDown(VK_LEFT, {});
  EXPECT_EQ(g->Col(), m.shownLeft);
  g->DoKeyDown(VK_DOWN, {});
  EXPECT_EQ(g->Row(), kMergeRow + kMergeRows);
  EXPECT_EQ(g->Col(), m.shownLeft);
}

TEST_P(MergeBesideHiddenColumn, TheEditorOpensOnTheMergeAndWritesItsBaseCell) {
  const MergeCase& m = GetParam();
  EditFixture f(kCols, kRows);
  TRirIrovevEdod* g = f.grid;
  g->SetFixedCols(0);
  FillTexts(g);
  g->MergeCells(m.left, kMergeRow, m.span, kMergeRows);
  g->HideColumn(m.hidden);
  f.Goto(m.shownLeft, kMergeRow);
  f.StartEdit();
  TInplaceEdit* ed = g->GetInplaceEditor();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(ed->Visible());
  EXPECT_EQ(ed->Text(), Text(m.left, kMergeRow));
  const TRect area = g->CellRect(m.shownLeft, kMergeRow);
  EXPECT_GE(ed->Left(), area.Left);
  EXPECT_LE(ed->Left() + ed->Width(), area.Right);
  EXPECT_GT(ed->Width(), area.Right - area.Left - 8);
  Key(Qt::Key_End);
  Type("x");
  Key(Qt::Key_Return, "\r");
  EXPECT_FALSE(ed->Visible());
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const bool base = c == m.left && r == kMergeRow;
      EXPECT_EQ(g->Cells(c, r), base ? Text(c, r) + "x" : Text(c, r)) << "cell " << c << "," << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeBesideHiddenColumn, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
