// The mouse over the grid through synthetic events: column sizing with the
// proportional resize and the sizing hint, anchors entered and left, cell
// hints, the wheel, middle-button panning, scroll hints and stretching.
#include <gtest/gtest.h>

#include <QWidget>

#include "grid/htmlhint.h"
#include "grid/minihtml.h"
#include "gridtest.h"
#include "platform/gui/customctrl.h"

namespace {

using gridtest::Fixture;

TEST(GridMouse, SizingAColumnScalesTheOthersFromTheirStartWidths) {
  Fixture f(6, 5);
  TRirIrovevEdod* g = f.grid;
  g->SetOptions(g->Options() + TGridOptions{goColSizing});
  g->MouseActions()->SetAllColumnSize(true);
  g->SetHintShowSizing(true);
  g->SetColWidths(3, 80);
  g->SetColWidths(2, 60);
  std::vector<int> ended;
  g->OnEndColumnSize = [&](TObject*, int c) { ended.push_back(c); };
  TRect border = g->CellRect(3, 0);
  int x = border.Right, y = border.Top + 5;
  g->DoMouseMove({}, x, y);
  g->DoMouseDown(mbLeft, {ssLeft}, x, y);
  ASSERT_EQ(g->GridState(), gsColSizing);
  g->DoMouseMove({ssLeft}, x + 40, y);
  EXPECT_EQ(g->ColWidths(3), 120);
  EXPECT_EQ(g->ColWidths(2), 90);  // 60 x 1.5
  // A further step scales from the widths at the start, not from the last step.
  int moved = g->CellRect(3, 0).Right - x - 40;
  g->DoMouseMove({ssLeft}, x + 40 + moved + 40, y);
  EXPECT_EQ(g->ColWidths(3), 160);
  EXPECT_EQ(g->ColWidths(2), 120);  // 60 x 2
  EXPECT_TRUE(g->SizingHint()->Visible());
  EXPECT_EQ(g->SizingHint()->Caption(), "cw=<b>160</b>");
  g->DoMouseUp(mbLeft, {}, x + 80 + moved, y);
  g->DoMouseMove({}, x + 80 + moved, y + 30);
  EXPECT_FALSE(g->SizingHint()->Visible());
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.back(), 3);
}

TEST(GridMouse, AnchorsFireEnterAndExitOncePerCrossing) {
  Fixture f(3, 3);
  TRirIrovevEdod* g = f.grid;
  g->SetColWidths(1, 200);
  g->SetCells(1, 1, "<a href=\"target\">link</a> and more text");
  std::vector<AnsiString> entered, exited;
  g->OnAnchorEnter = [&](TObject*, int, int, const AnsiString& a) { entered.push_back(a); };
  g->OnAnchorExit = [&](TObject*, int, int, const AnsiString& a) { exited.push_back(a); };
  TRect r = g->CellRect(1, 1);
  int y = r.Top + 2 + g->Canvas()->TextHeight("gh") / 2;
  g->DoMouseMove({}, r.Left + 6, y);
  g->DoMouseMove({}, r.Left + 8, y);
  EXPECT_EQ(entered, std::vector<AnsiString>{"target"});
  EXPECT_EQ(g->Cursor(), crHandPoint);
  g->DoMouseMove({}, r.Left + 150, y);
  g->DoMouseMove({}, r.Left + 160, y);
  EXPECT_EQ(exited, std::vector<AnsiString>{""});
  EXPECT_NE(g->Cursor(), crHandPoint);
  g->DoMouseMove({}, r.Left + 6, y);
  EXPECT_EQ(entered.size(), 2u);
}

// A merged cell paints its base cell's text over every cell it covers, so an
// anchor drawn over a covered cell is found there too.
TEST(GridMouse, AnAnchorOverTheCoveredPartOfAMergeIsFoundWhereItIsPainted) {
  Fixture f(4, 4);
  TRirIrovevEdod* g = f.grid;
  g->SetColWidths(1, 60);
  g->SetColWidths(2, 200);
  g->SetAnchorHint(true);
  g->SetCells(1, 1, "xxxxxxxxxxxxxxxxxxxxxxxx <a href=\"far\">link</a>");
  g->MergeCells(1, 1, 2, 2);
  std::vector<AnsiString> entered;
  g->OnAnchorEnter = [&](TObject*, int, int, const AnsiString& a) { entered.push_back(a); };
  const TRect base = g->GetCellRect(1, 1), covered = g->GetCellRect(2, 1);
  const int y = base.Top + 2 + g->Canvas()->TextHeight("gh") / 2;
  int hovered = -1, hinted = -1;
  for (int x = covered.Left; x < covered.Right && (hovered < 0 || hinted < 0); x += 2) {
    g->DoMouseMove({}, x, y);
    if (hovered < 0 && g->Cursor() == crHandPoint) hovered = x;
    THintInfo info;
    info.CursorPos = Point(x, y);
    AnsiString hint;
    bool show = false;
    g->ShowHintProc(hint, show, info);
    if (hinted < 0 && hint == "far") hinted = x;
  }
  EXPECT_GT(hovered, covered.Left);
  EXPECT_EQ(entered, std::vector<AnsiString>{"far"});
  EXPECT_GT(hinted, covered.Left);
}

// The hit test lays the cell's text out in the rectangle the painter draws it
// in: a right-aligned anchor ends at the cell's right edge both ways.
TEST(GridMouse, AnAnchorIsFoundExactlyWhereItIsPainted) {
  Fixture f(3, 3);
  TRirIrovevEdod* g = f.grid;
  g->SetColWidths(1, 150);
  const AnsiString text = "<p align=\"right\"><a href=\"edge\">link</a></p>";
  g->SetCells(1, 1, text);
  const TRect cell = g->CellRect(1, 1);
  const int y = cell.Top + 2 + g->Canvas()->TextHeight("gh") / 2;
  AnsiString found;
  g->AnchorAt(1, 1, cell.Right - 8, y, found);  // leaves the cell's font on the canvas
  // Where the painter puts the anchor: its rectangle inside the cell less two pixels at the left and top.
  AnsiString link, plain, focused;
  int w = 0, h = 0, count = 0, index = -1;
  TRect painted;
  RenderMiniHTML(g->Canvas(), text, Rect(cell.Left + 2, cell.Top + 2, cell.Right, cell.Bottom), nullptr,
                 cell.Right - 8, y, -1, 0, 1, true, false, false, false, true, false, true, 0.0, clBlue, clNone,
                 clNone, clGray, link, plain, focused, w, h, count, index, painted, nullptr, nullptr);
  ASSERT_EQ(link, "edge");
  ASSERT_LT(painted.Left, painted.Right);
  EXPECT_TRUE(g->AnchorAt(1, 1, painted.Left, y, found)) << painted.Left;
  EXPECT_TRUE(g->AnchorAt(1, 1, painted.Right - 1, y, found)) << painted.Right;
  EXPECT_FALSE(g->AnchorAt(1, 1, painted.Left - 2, y, found));
  EXPECT_FALSE(g->AnchorAt(1, 1, painted.Right + 1, y, found));
}

TEST(GridMouse, HintsForLargeTextOnlyInTheScrollableArea) {
  Fixture f(4, 5);
  TRirIrovevEdod* g = f.grid;
  g->SetHintShowLargeText(true);
  g->SetFixedFooters(1);
  const AnsiString wide = "a text far wider than its narrow column";
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 5; ++r) g->SetCells(c, r, wide);
  auto hintAt = [&](int c, int r) {
    TRect cr = g->CellRect(c, r);
    THintInfo info;
    info.CursorPos = Point(cr.Left + 3, cr.Top + 3);
    AnsiString hint;
    bool show = false;
    g->ShowHintProc(hint, show, info);
    return hint;
  };
  EXPECT_EQ(hintAt(1, 1), wide);
  EXPECT_EQ(hintAt(0, 1), "");  // fixed column
  EXPECT_EQ(hintAt(1, 0), "");  // fixed row
  EXPECT_EQ(hintAt(1, 4), "");  // footer row
  g->AddComment(2, 2, "remark");
  g->SetHintShowLargeText(false);
  EXPECT_EQ(hintAt(2, 2), "remark");
  // Over the covered part of a merge the hint is its base cell's: its comment,
  // its text, and a large-text hint only when the text is wider than the merge.
  g->SetCells(3, 2, "");
  g->MergeCells(2, 2, 2, 1);
  EXPECT_EQ(hintAt(3, 2), "remark");
  g->SetHintShowLargeText(true);
  EXPECT_EQ(hintAt(3, 2), wide);
  g->SetColWidths(3, 400);
  EXPECT_EQ(hintAt(3, 2), "remark");
}

TEST(GridMouse, WheelMovesThreeRowsAndStopsBeforeTheFooter) {
  Fixture f(3, 20);
  TRirIrovevEdod* g = f.grid;
  g->SetFixedFooters(1);
  g->SetRow(10);
  g->DoWheel(-120, {}, Point(10, 10));
  EXPECT_EQ(g->Row(), 13);
  g->SetRow(18);
  g->DoWheel(-120, {}, Point(10, 10));
  EXPECT_EQ(g->Row(), 18);
  g->DoWheel(120, {}, Point(10, 10));
  EXPECT_EQ(g->Row(), 15);
  g->SetIntelliZoom(false);
  g->DoWheel(120, {ssCtrl}, Point(10, 10));
  EXPECT_EQ(g->Row(), 12);
  g->SetIntelliZoom(true);
  g->DoWheel(120, {ssCtrl}, Point(10, 10));
  EXPECT_EQ(g->Row(), 12);
  EXPECT_EQ(g->ZoomLevel(), -3);
}

TEST(GridMouse, MiddleButtonPansTowardsTheMouse) {
  Fixture f(10, 30);
  TRirIrovevEdod* g = f.grid;
  g->SetIntelliPan(ipBoth);
  g->SetRow(5);
  g->SetCol(5);
  g->DoMouseDown(mbMiddle, {ssMiddle}, 100, 100);
  ASSERT_TRUE(g->Panning());
  EXPECT_EQ(g->PanCursorId(), 8000);
  g->DoMouseMove({}, 105, 100);  // inside the dead zone
  g->PanStep();
  EXPECT_EQ(g->Col(), 5);
  EXPECT_EQ(g->PanCursorId(), 8000);
  g->DoMouseMove({}, 106, 100);
  g->PanStep();
  EXPECT_EQ(g->Col(), 6);
  EXPECT_EQ(g->PanCursorId(), 8003);

  g->SetIntelliPan(ipVertical);
  g->DoMouseMove({}, 130, 70);  // up and right
  g->PanStep();
  EXPECT_EQ(g->Row(), 4);
  EXPECT_EQ(g->Col(), 6);
  EXPECT_EQ(g->PanCursorId(), 8004);
  for (int i = 0; i < 10; ++i) g->PanStep();
  EXPECT_EQ(g->Row(), 1);  // never into the fixed row

  // A left click ends panning and then selects the clicked cell.
  TRect cell = g->CellRect(3, 3);
  g->DoMouseDown(mbLeft, {ssLeft}, cell.Left + 3, cell.Top + 3);
  g->DoMouseUp(mbLeft, {}, cell.Left + 3, cell.Top + 3);
  EXPECT_FALSE(g->Panning());
  EXPECT_EQ(g->Row(), 3);
  EXPECT_EQ(g->Col(), 3);
}

TEST(GridMouse, ScrollHintsAndStretchingTheLastColumn) {
  Fixture f(3, 1000);
  TRirIrovevEdod* g = f.grid;
  int visible = g->VisibleRowCount();
  ASSERT_GT(visible, 0);
  EXPECT_EQ(g->ScrollHintText(true, 127), "Row : " + IntToStr(1000 - visible));
  EXPECT_EQ(g->ScrollHintText(true, 0), "Row : 1");
  g->OnScrollHint = [](TObject*, int r, AnsiString& s) { s = "at " + IntToStr(r); };
  EXPECT_EQ(g->ScrollHintText(true, 0), "at 1");

  Fixture s(3, 3);
  s.grid->SetBounds(0, 0, 504, 200);
  int client = s.grid->ClientWidth();
  s.grid->SetColWidths(0, 300);
  s.grid->SetColWidths(1, client + 100 - 300);
  s.grid->SetColWidths(2, 50);
  s.grid->ColumnSize()->SetStretch(true);
  s.grid->StretchRightColumn();
  EXPECT_EQ(s.grid->ColWidths(2), 50);  // the others already pass the client width
  s.grid->SetColWidths(1, 100);
  EXPECT_EQ(s.grid->ColWidths(2), client - 400 - 1);
}

}  // namespace
