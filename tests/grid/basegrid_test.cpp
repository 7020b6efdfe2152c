// The cell model of the base grid: property objects, merges resolved to
// their base cell, geometry, painting a merge once per pass, and the keys
// that step over merges.
#include "grid/basegrid.h"

#include <QImage>
#include <QPainter>

#include "tests/grid/gridtest.h"

namespace {

// Records which cells DrawGridCell drew.
class ProbeGrid : public TBaseGrid {
 public:
  using TBaseGrid::TBaseGrid;
  std::vector<std::pair<int, int>> drawn;
  void DrawGridCell(TCanvas* Canvas, int ACol, int ARow, TRect ARect, TGridDrawState AState) override {
    drawn.emplace_back(ACol, ARow);
    TBaseGrid::DrawGridCell(Canvas, ACol, ARow, ARect, AState);
  }
  void PaintOnce() {
    drawn.clear();
    QImage image(ClientWidth(), ClientHeight(), QImage::Format_RGB32);
    QPainter p(&image);
    PaintTo(p);
  }
  int Drawn(int c, int r) const {
    return static_cast<int>(std::count(drawn.begin(), drawn.end(), std::make_pair(c, r)));
  }
};

struct BaseGridTest : ::testing::Test {
  BaseGridTest() {
    gridtest::App();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 800, 600);
    grid = new ProbeGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 780, 580);
    grid->SetColCount(8);
    grid->SetRowCount(10);
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 8; ++c) grid->SetCells(c, r, IntToStr(c) + ":" + IntToStr(r));
  }
  std::unique_ptr<TForm> form;
  ProbeGrid* grid;
};

TEST_F(BaseGridTest, MergeMarksBaseAndCoveredCellsAndTextsResolveToTheBase) {
  grid->MergeCells(2, 3, 3, 2);  // columns 2..4, rows 3..4
  EXPECT_TRUE(grid->IsBaseCell(2, 3));
  EXPECT_FALSE(grid->IsBaseCell(4, 4));
  EXPECT_EQ(grid->BaseCell(4, 4).X, 2);
  EXPECT_EQ(grid->BaseCell(4, 4).Y, 3);
  EXPECT_EQ(grid->CellSpan(3, 4).X, 2);
  EXPECT_EQ(grid->CellSpan(3, 4).Y, 1);
  TGridRect full = grid->FullCell(4, 4);
  EXPECT_EQ(full, (TGridRect{2, 3, 4, 4}));
  EXPECT_TRUE(grid->IsXMergedCell(3, 3));
  EXPECT_FALSE(grid->IsYMergedCell(2, 4));  // a span of one further row is not "more than 1"

  EXPECT_EQ(grid->GetCellEx(4, 4), "2:3");
  grid->SetCellEx(3, 4, "joined");
  EXPECT_EQ(grid->Cells(2, 3), "joined");
  EXPECT_EQ(grid->Cells(3, 4), "3:4");  // the covered cell keeps its own text

  grid->SplitCells(4, 4);
  for (int r = 3; r <= 4; ++r) {
    for (int c = 2; c <= 4; ++c) {
      EXPECT_TRUE(grid->IsBaseCell(c, r));
      EXPECT_FALSE(grid->IsMergedCell(c, r));
      EXPECT_EQ(grid->GetCellEx(c, r),
                c == 2 && r == 3 ? AnsiString("joined") : IntToStr(c) + ":" + IntToStr(r));
    }
  }
}

TEST_F(BaseGridTest, OneByOneMergeAndCellsInNoMerge) {
  grid->MergeCells(1, 1, 1, 1);
  EXPECT_TRUE(grid->IsMergedCell(1, 1));
  EXPECT_EQ(grid->CellSpan(1, 1).X, 0);
  EXPECT_EQ(grid->CellSpan(1, 1).Y, 0);
  EXPECT_FALSE(grid->IsMergedCell(5, 5));
  EXPECT_FALSE(grid->HasCellProperties(5, 5));
  grid->SplitCells(5, 5);  // a cell in no merge stays as it was
  EXPECT_TRUE(grid->IsBaseCell(5, 5));
  EXPECT_FALSE(grid->IsMergedCell(5, 5));
}

TEST_F(BaseGridTest, OverlappingMergeReplacesTheMergesItCuts) {
  grid->MergeCells(1, 1, 3, 3);  // 1..3 x 1..3
  grid->MergeCells(3, 3, 2, 2);  // 3..4 x 3..4 overlaps the corner
  // The first merge is gone as a whole; no cell is claimed by two bases.
  EXPECT_FALSE(grid->IsMergedCell(1, 1));
  EXPECT_FALSE(grid->IsMergedCell(2, 2));
  EXPECT_EQ(grid->BaseCell(4, 4).X, 3);
  EXPECT_EQ(grid->BaseCell(4, 4).Y, 3);
  EXPECT_EQ(grid->FullCell(3, 3), (TGridRect{3, 3, 4, 4}));
}

TEST_F(BaseGridTest, MergesOutsideTheGridAreRefusedAndEmptySpansIgnored) {
  EXPECT_THROW(grid->MergeCells(6, 8, 3, 1), VIruRavaDuriv);  // columns 6..8 of 8
  EXPECT_THROW(grid->MergeCells(6, 8, 1, 3), VIruRavaDuriv);  // rows 8..10 of 10
  EXPECT_THROW(grid->MergeCells(-1, 0, 2, 2), VIruRavaDuriv);
  EXPECT_FALSE(grid->HasCellProperties(6, 8));
  grid->MergeCells(2, 2, 0, 3);
  grid->MergeCells(2, 2, 3, -1);
  EXPECT_FALSE(grid->IsMergedCell(2, 2));
}

TEST_F(BaseGridTest, ObjectsAndGraphicsLiveInThePropertyObject) {
  TObject user;
  grid->SetCells(6, 6, "");
  grid->SetObjectEx(6, 6, &user);
  EXPECT_EQ(grid->GetObjectEx(6, 6), &user);
  EXPECT_EQ(grid->Cells(6, 6), "");
  EXPECT_EQ(grid->GetObjectEx(6, 7), nullptr);
  // Replacing the property object frees the old one, not the user object.
  grid->SetCellProperties(6, 6, new TCellProperties(grid, 6, 6));
  EXPECT_EQ(grid->GetObjectEx(6, 6), nullptr);
}

TEST_F(BaseGridTest, MergeRectangleSpansTheWholeMerge) {
  grid->MergeCells(2, 2, 2, 3);
  TRect base = grid->GetCellRect(2, 2), last = grid->GetCellRect(3, 4);
  TRect merged = grid->CellRect(3, 3);
  EXPECT_EQ(merged.Left, base.Left);
  EXPECT_EQ(merged.Top, base.Top);
  EXPECT_EQ(merged.Right, last.Right);
  EXPECT_EQ(merged.Bottom, last.Bottom);
  EXPECT_EQ(grid->CellSize(2, 2).X, grid->ColWidths(2) + grid->ColWidths(3));
}

TEST_F(BaseGridTest, CoveredCellsDrawTheirMergeOncePerPassEvenWithTheBaseScrolledAway) {
  grid->MergeCells(2, 2, 2, 4);  // rows 2..5
  grid->PaintOnce();
  EXPECT_EQ(grid->Drawn(2, 2), 1);
  EXPECT_EQ(grid->Drawn(3, 3), 0);  // covered cells never draw themselves
  grid->SetTopRow(4);               // the base row 2 is above the view
  grid->PaintOnce();
  EXPECT_EQ(grid->Drawn(2, 2), 1);
  grid->PaintOnce();
  EXPECT_EQ(grid->Drawn(2, 2), 1);
}

TEST_F(BaseGridTest, RightArrowStepsOverAMerge) {
  grid->MergeCells(2, 1, 3, 1);  // columns 2..4
  grid->SetCol(2);
  grid->SetRow(1);
  grid->DoKeyDown(VK_RIGHT, {});
  EXPECT_EQ(grid->Col(), 5);
  grid->DoKeyDown(VK_LEFT, {});
  EXPECT_EQ(grid->Col(), 4 - 2);  // from outside, Left lands on the merge's base
}

// Ten million rows of 300 pixels reach past what an int holds: a row far
// below the view stays below it and one far above stays above it, in order,
// while the rows next to the view keep their exact places.
TEST_F(BaseGridTest, CellsFarFromTheViewStayOnTheirSideOfIt) {
  grid->SetRowCount(10000000);
  grid->SetDefaultRowHeight(300);
  const int last = grid->RowCount() - 1;
  const TRect middle = grid->CellRect(2, last / 2), bottom = grid->CellRect(2, last);
  EXPECT_GE(middle.Top, grid->ClientHeight());
  EXPECT_GE(bottom.Top, middle.Top);
  EXPECT_GE(bottom.Bottom, bottom.Top);

  grid->SetTopRow(last - 1);
  ASSERT_EQ(grid->TopRow(), last - 1);
  const TRect first = grid->CellRect(2, 1), halfway = grid->CellRect(2, last / 2);
  EXPECT_LE(halfway.Bottom, 0);
  EXPECT_LE(first.Top, halfway.Top);
  EXPECT_GE(first.Bottom, first.Top);
  EXPECT_EQ(grid->CellRect(2, last - 2).Bottom, grid->CellRect(2, last - 1).Top);
  EXPECT_EQ(grid->CellRect(2, last - 1).Top, grid->FixedRowsHeight());

  // Columns alike: three columns of a billion pixels.
  for (int c = 1; c < 4; ++c) grid->SetColWidths(c, 1000000000);
  const TRect far = grid->CellRect(5, last);
  EXPECT_GE(far.Left, grid->ClientWidth());
  EXPECT_GE(far.Right, far.Left);
}

TEST_F(BaseGridTest, SpanQueriesAcrossRowsAndColumns) {
  grid->MergeCells(1, 2, 1, 3);  // rows 2..4 in column 1
  grid->MergeCells(2, 2, 1, 3);  // rows 2..4 in column 2
  EXPECT_TRUE(grid->RowSpanIdentical(3, 4));
  EXPECT_FALSE(grid->RowSpanIdentical(1, 2));
  EXPECT_EQ(grid->MaxRowSpan(3), 2);
  EXPECT_EQ(grid->MinRowSpan(3), 2);
  EXPECT_EQ(grid->MinRowSpan(7), grid->RowCount());
  EXPECT_TRUE(grid->ColSpanIdentical(5, 6));
}

}  // namespace
