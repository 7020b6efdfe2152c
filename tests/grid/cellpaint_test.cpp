// Cell graphics and cell painting: the operations on a cell's graphic, and
// rendered grids checked for the right pixels in key places (the pictures are
// saved under grid_render/ for people to look at).
#include <gtest/gtest.h>

#include <QPainter>

#include "grid/cellgraphic.h"
#include "grid/vadadod.h"
#include "gridtest.h"
#include "painttest.h"
#include "platform/core/stringlist.h"
#include "platform/gui/pictures.h"

namespace {

using gridtest::Fixture;
using gridtest::Render;

QRgb Rgb(TColor c) {
  return ToQColor(c).rgb();
}

// The cell's inside, away from its lines and text.
QRect Inside(TRirIrovevEdod* grid, int c, int r) {
  TRect cr = grid->CellRect(c, r);
  return QRect(cr.Left + 2, cr.Top + 2, cr.Width() - 4, cr.Height() - 4);
}

class CellPaintTest : public ::testing::Test {
 protected:
  Fixture f{5, 8, 1, 1};
  TRirIrovevEdod* g = f.grid;
  void SetUp() override {
    g->SetBounds(0, 0, 5 * 65 + 4, 8 * 25 + 4);
    g->SetDefaultColWidth(64);
    g->SetDefaultRowHeight(24);
  }
};

TEST_F(CellPaintTest, GraphicOperationsKeepTheCellTextAndTheirKinds) {
  TBitmap bmp(8, 8);
  g->AddBitmap(2, 2, &bmp, false, haLeft, vaTop);
  EXPECT_EQ(g->GetCellType(2, 2), ctBitmap);
  EXPECT_EQ(g->Cells(2, 2), "");
  EXPECT_EQ(g->GetBitmap(2, 2), &bmp);

  TIcon* icon = g->CreateIcon(3, 2, haLeft, vaTop);
  EXPECT_NE(icon, nullptr);
  EXPECT_FALSE(g->RemoveBitmap(3, 2));
  EXPECT_EQ(g->GetCellType(3, 2), ctIcon);
  EXPECT_TRUE(g->RemoveIcon(3, 2));
  EXPECT_EQ(g->GetCellType(3, 2), ctEmpty);

  int angle = 0;
  g->SetRotated(1, 1, -30);
  EXPECT_TRUE(g->IsRotated(1, 1, angle));
  EXPECT_EQ(angle, 330);
  g->SetRotated(1, 1, 720);
  g->IsRotated(1, 1, angle);
  EXPECT_EQ(angle, 360);

  TCellGraphic pic;
  pic.Kind = ctPicture;
  TPicture picture;
  TBitmap wide(200, 100);
  picture.SetGraphic(&wide);
  pic.Graphic = &picture;
  pic.Value2 = ShrinkWithAspectRatio;
  int w = 0, h = 0;
  pic.GetPictureSize(100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  pic.Graphic = nullptr;

  TStringList* captions = dynamic_cast<TStringList*>(g->CreateRadio(1, 3, 0, -1));
  ASSERT_NE(captions, nullptr);
  captions->Add("A");
  captions->Add("B");
  captions->Add("C");
  g->SetCells(1, 3, "C");
  EXPECT_TRUE(g->ToggleRadio(1, 3, false));
  EXPECT_EQ(g->Cells(1, 3), "A");

  g->AddImageIdx(4, 4, 2, haLeft, vaTop);
  int idx = 0;
  EXPECT_FALSE(g->GetImageIdx(4, 4, idx));
  EXPECT_EQ(g->GetCellType(4, 4), ctEmpty);

  g->AddCheckBox(1, 5, false, false);
  bool state = true;
  EXPECT_TRUE(g->GetCheckBoxState(1, 5, state));
  EXPECT_FALSE(state);
  EXPECT_TRUE(g->ToggleCheck(1, 5, true));
  g->GetCheckBoxState(1, 5, state);
  EXPECT_TRUE(state);
  g->OnCanEditCell = [](TObject*, int, int, bool& can) { can = false; };
  EXPECT_FALSE(g->ToggleCheck(1, 5, true));  // the user may not change it
  EXPECT_TRUE(g->ToggleCheck(1, 5, false));  // the program may

  g->AddComment(2, 6, "a note\r\n");
  AnsiString comment;
  EXPECT_TRUE(g->IsComment(2, 6, comment));
  EXPECT_EQ(comment, "a note");

  g->AddMarker(3, 6, 2, 3);
  int pos = 0, len = 0;
  g->GetMarker(3, 6, pos, len);
  EXPECT_EQ(pos, 2);
  g->RemoveMarker(3, 6);
  EXPECT_EQ(g->GetCellType(3, 6), ctEmpty);
  EXPECT_EQ(g->CellGraphic(3, 6), nullptr);
}

// A button's size is kept in 16 bits a side: sizes out of that range are
// taken at its ends, never wrapped round (a negative width must not become a
// button 65 thousand pixels wide).
TEST_F(CellPaintTest, ButtonSizesOutsideSixteenBitsAreBounded) {
  struct Case {
    int bw, bh, w, h;
  } cases[] = {{30, 15, 30, 15}, {-50, 10, 0, 10}, {70000, -1, 65535, 0}, {65535, 65535, 65535, 65535}};
  for (const Case& c : cases) {
    g->AddButton(2, 2, c.bw, c.bh, "b", haLeft, vaTop);
    const TPoint size = g->GetCellGraphicSize(2, 2);
    EXPECT_EQ(size.X, c.w) << c.bw;
    EXPECT_EQ(size.Y, c.h) << c.bh;
    const TRect b = g->ButtonRect(2, 2);
    EXPECT_EQ(b.Width(), c.w) << c.bw;
    EXPECT_EQ(b.Height(), c.h) << c.bh;
  }
}

TEST_F(CellPaintTest, NodesContractAndExpandTheirSpan) {
  g->SetRowCount(10);
  for (int r = 1; r < 10; ++r) g->SetCells(1, r, IntToStr(r));
  g->AddNode(2, 3);
  EXPECT_TRUE(g->IsNode(2));
  EXPECT_EQ(g->GetNodeSpan(2), 3);
  g->ContractNode(2);
  EXPECT_TRUE(g->GetNodeState(2));
  EXPECT_EQ(g->RowCount(), 8);  // display rows 3 and 4 are hidden
  EXPECT_EQ(g->Cells(1, 3), "5");
  g->ContractNode(2);  // already contracted: nothing changes
  EXPECT_EQ(g->RowCount(), 8);
  g->ExpandNode(2);
  EXPECT_EQ(g->RowCount(), 10);
  EXPECT_EQ(g->Cells(1, 3), "3");
  EXPECT_EQ(g->NodeIndent(3), 16);
  g->RemoveNode(2);
  EXPECT_FALSE(g->HasNodes());
}

TEST_F(CellPaintTest, BandsSelectionAndFooterColours) {
  g->Bands()->SetActive(true);
  g->Bands()->SetPrimaryColor(clAqua);
  g->Bands()->SetSecondaryColor(clYellow);
  g->SetFixedFooters(1);
  g->SetColor(clWhite);
  g->SetSelection(TGridRect{3, 5, 4, 5});
  g->SetSelectionColor(clNone);
  QImage img = Render(g);
  painttest::Save(img, "cells_bands.png");
  EXPECT_EQ(painttest::CountColor(img, Inside(g, 2, 1), Rgb(clAqua)),
            Inside(g, 2, 1).width() * Inside(g, 2, 1).height());
  EXPECT_GT(painttest::CountColor(img, Inside(g, 2, 2), Rgb(clYellow)), 100);
  // The footer row is fixed for editing, but keeps the grid colour: no band,
  // and not the fixed colour either, unless the fixed-cell hook asks for it.
  EXPECT_GT(painttest::CountColor(img, Inside(g, 2, 7), Rgb(clWhite)), 100);
  EXPECT_TRUE(g->IsFixed(2, 7));
  g->OnIsFixedCell = [](TObject*, int ARow, int ACol, bool& fixed) { fixed = ARow == 7 && ACol == 3; };
  img = Render(g);
  EXPECT_GT(painttest::CountColor(img, Inside(g, 2, 7), Rgb(clWhite)), 100);
  EXPECT_GT(painttest::CountColor(img, Inside(g, 3, 7), Rgb(g->FixedColor())), 100);
  g->OnIsFixedCell = nullptr;
  // The fixed column keeps the fixed colour.
  EXPECT_GT(painttest::CountColor(img, Inside(g, 0, 3), Rgb(g->FixedColor())), 100);
  // The selected cell that is not focused is highlighted.
  int sel = g->Col() == 4 ? 3 : 4;
  EXPECT_GT(painttest::CountColor(img, Inside(g, sel, 5), Rgb(clHighlight)), 100);
}

TEST_F(CellPaintTest, InCellControlsAndTextKinds) {
  g->SetDefaultColWidth(80);
  g->SetBounds(0, 0, 5 * 81 + 4, 8 * 25 + 4);
  g->ControlLook()->SetControlStyle(csWinXP);
  g->AddCheckBox(1, 1, true, false);
  g->SetCells(2, 1, "<font color=\"clred\">RED</font>");
  g->AddProgress(3, 1, clBlue, clLime);
  g->SetCells(3, 1, "50");
  g->AddComment(4, 1, "note");
  g->AddCheckBox(1, 2, false, true);
  g->SetCells(1, 2, "Y");
  g->SetCells(2, 2, "plain text");
  g->OnCanEditCell = [](TObject*, int ARow, int, bool& can) { can = ARow != 3; };
  g->AddCheckBox(1, 3, true, false);
  g->AddButton(2, 3, 60, 18, "Go", haLeft, vaTop);
  g->SetURLShow(true);
  g->SetCells(3, 3, "http://x.test");
  QImage img = Render(g);
  painttest::Save(img, "cells_controls.png");

  // The enabled check box shows its frame colour; the disabled one its grey.
  EXPECT_GT(painttest::CountColor(img, Inside(g, 1, 1), qRgb(0x1C, 0x51, 0x80)), 10);
  EXPECT_EQ(painttest::CountColor(img, Inside(g, 1, 3), qRgb(0x1C, 0x51, 0x80)), 0);
  EXPECT_GT(painttest::CountColor(img, Inside(g, 1, 3), qRgb(0xA0, 0xA0, 0xA0)), 10);
  // Mini-HTML colours the text.
  EXPECT_GT(painttest::CountColor(img, Inside(g, 2, 1), qRgb(255, 0, 0), 80), 5);
  // The progress bar is half filled.
  QRect p = Inside(g, 3, 1);
  EXPECT_EQ(img.pixel(p.left() + 3, p.top() + 3), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(p.right() - 3, p.top() + 3), qRgb(0, 255, 0));
  // The comment mark sits in the top-right corner.
  TRect c = g->CellRect(4, 1);
  EXPECT_EQ(img.pixel(c.Right - 3, c.Top + 2), qRgb(255, 0, 0));
  // A data check box draws no text; the URL is underlined in the link colour.
  EXPECT_GT(painttest::CountColor(img, Inside(g, 3, 3), qRgb(0, 0, 255), 60), 5);
  // The button fills much of its cell.
  EXPECT_GT(painttest::CountInk(img, Inside(g, 2, 3)), 300);
}

TEST_F(CellPaintTest, BackgroundPictureTilesUnderNormalCells) {
  TBitmap tile(10, 10);
  tile.Canvas()->Brush()->SetColor(clFuchsia);
  tile.Canvas()->FillRect(Rect(0, 0, 10, 10));
  g->BackGround()->SetBitmap(tile);
  g->BackGround()->SetDisplay(bdTile);
  QImage img = Render(g);
  painttest::Save(img, "cells_background.png");
  QRect normal = Inside(g, 2, 3);
  EXPECT_EQ(painttest::CountColor(img, normal, qRgb(255, 0, 255)), normal.width() * normal.height());
  EXPECT_EQ(painttest::CountColor(img, Inside(g, 0, 3), qRgb(255, 0, 255)), 0);  // fixed cells keep theirs
}

// The tiles run on from cell to cell as if laid under the whole grid from its
// first scrollable cell: a cell's place in the picture is the sum of the
// widths and heights (and lines) before it, however far down the view is and
// whatever sizes changed between two paints.
TEST(CellPaintTiles, TheTilesRunOnUnderAGridScrolledFarDown) {
  Fixture f{4, 100000, 1, 1};
  TRirIrovevEdod* g = f.grid;
  g->SetBounds(0, 0, 4 * 65 + 4, 8 * 25 + 4);
  g->SetDefaultColWidth(64);
  g->SetDefaultRowHeight(24);
  QImage pixels(7, 11, QImage::Format_RGB32);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 7; ++x) pixels.setPixel(x, y, qRgb(x * 30, y * 20, 90));
  TBitmap tile;
  tile.SetImage(pixels);
  g->BackGround()->SetBitmap(tile);
  g->BackGround()->SetDisplay(bdTile);
  // Where in the picture the first scrollable cell's inside starts, from the
  // grid as it first shows (cell 2, 2, one column and row on: cell 1, 1 is
  // the current one, in the selection's colour).
  QPoint origin(-1, -1);
  {
    const QImage first = Render(g);
    const QRect in = Inside(g, 2, 2);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 7; ++x)
        if (pixels.pixel(x, y) == first.pixel(in.left(), in.top()))
          origin = QPoint((x + 7 - 65 % 7) % 7, (y + 11 - 25 % 11) % 11);
    ASSERT_NE(origin, QPoint(-1, -1));
  }
  g->SetTopRow(90000);
  auto check = [&](const char* when, int tallRow, int tallHeight) {
    SCOPED_TRACE(when);
    QImage img = Render(g);
    for (int r = g->TopRow(); r < g->TopRow() + 3; ++r)
      for (int c = 1; c < 4; ++c) {
        const long long dx = (c - 1) * 65LL;
        const long long dy = (r - 1) * 25LL + (tallRow < r ? tallHeight - 24 : 0);
        const QRect in = Inside(g, c, r);
        const int tx = int((dx + origin.x()) % 7), ty = int((dy + origin.y()) % 11);
        EXPECT_EQ(img.pixel(in.left(), in.top()), pixels.pixel(tx, ty)) << "cell " << c << ", " << r;
      }
  };
  check("uniform rows", 0, 24);
  // Scrolled on past the rows the last paint reached.
  g->SetRowHeights(5000, 40);
  g->SetTopRow(90020);
  check("a taller row above the view", 5000, 40);
  g->SetRowHeights(5000, 24);
  g->SetRowHeights(7000, 31);
  g->SetTopRow(90040);
  check("another one, after a paint", 7000, 31);
}

TEST_F(CellPaintTest, ThemedCheckBoxesNeedVisualStyles) {
  EnableTheming(0);
  Fixture plain(3, 3);
  plain.grid->SetBounds(0, 0, 200, 80);
  plain.grid->ControlLook()->SetControlStyle(csTheme);
  plain.grid->AddCheckBox(2, 2, true, false);
  QImage without = Render(plain.grid);
  EnableTheming(1);
  // The decision is the grid's, taken once: the check box stays blank.
  QImage stillWithout = Render(plain.grid);
  EXPECT_EQ(painttest::CountInk(without, Inside(plain.grid, 2, 2)), 0);
  EXPECT_EQ(painttest::CountInk(stillWithout, Inside(plain.grid, 2, 2)), 0);

  Fixture themed(3, 3);
  themed.grid->SetBounds(0, 0, 200, 80);
  themed.grid->ControlLook()->SetControlStyle(csTheme);
  themed.grid->AddCheckBox(2, 2, true, false);
  EXPECT_GT(painttest::CountInk(Render(themed.grid), Inside(themed.grid, 2, 2)), 10);
}

TEST_F(CellPaintTest, SizingLineDrawnTwiceLeavesThePictureAsItWas) {
  QImage image = Render(g);
  QImage before = image.copy();
  QPainter p(&image);
  g->Canvas()->SetHandle(&p);
  g->DrawSizingLine(70);
  QImage mid = image.copy();
  g->DrawSizingLine(70);
  g->Canvas()->SetHandle(nullptr);
  p.end();
  EXPECT_NE(mid, before);
  EXPECT_EQ(image, before);
}

TEST_F(CellPaintTest, ZeroSizedCellsAndHugeTextsPaintSafely) {
  g->SetColWidths(2, 0);
  g->SetRowHeights(2, 0);
  g->SetCells(2, 2, "<b>hidden</b> " + AnsiString(100000, 'x'));
  g->SetCells(3, 3, AnsiString(200000, 'w'));
  g->AddProgress(2, 3, clRed, clWhite);
  g->SetCells(2, 3, "250");
  QImage img = Render(g);
  EXPECT_FALSE(img.isNull());
  TPoint size = g->GetCellTextSize(3, 3);
  EXPECT_GT(size.X, 1000);
}

// With a row hidden above, each shown row paints, aligns and checks its own
// cell, not the one its number had before the row went.
TEST_F(CellPaintTest, HiddenRowsDoNotShiftWhatTheRowsBelowShow) {
  g->SetAutoNumAlign(true);
  g->SetCells(1, 2, "hidden words");
  g->SetCells(1, 3, "12345");
  g->SetCells(2, 4, "Y");
  g->SetCheckTrue("Y");
  g->AddCheckBox(2, 4, false, true);
  g->HideRow(2);
  ASSERT_EQ(g->Cells(1, 2), "12345");
  EXPECT_EQ(g->GetCellAlignment(1, 2) & 0xFF, taRightJustify);
  bool checked = false;
  g->GetCheckBoxState(2, 3, checked);
  EXPECT_TRUE(checked);
  // The number is painted at the right of its cell, where "hidden words" would start at the left.
  QImage shot = Render(g);
  const QRect cell = Inside(g, 1, 2);
  const QRect left(cell.left(), cell.top(), cell.width() / 3, cell.height());
  const QRect right(cell.right() - cell.width() / 3, cell.top(), cell.width() / 3, cell.height());
  EXPECT_EQ(painttest::CountInk(shot, left), 0);
  EXPECT_GT(painttest::CountInk(shot, right), 5);
}

}  // namespace

namespace {

// Mini-HTML bold in the grid's default font (Tahoma) has heavier strokes than
// the same words without it, not only a wider spacing.
TEST_F(CellPaintTest, BoldMarkupInTheDefaultFontHasHeavierStrokes) {
  ASSERT_EQ(g->Font()->Name(), "Tahoma");
  g->SetColWidths(1, 200);
  // Away from the current cell (1, 1), which is painted selected.
  g->SetCells(1, 3, "Hamburgefonstiv");
  g->SetCells(1, 4, "<b>Hamburgefonstiv</b>");
  QImage image = Render(g);
  auto inkPerColumn = [&](int row) {
    const QRect r = Inside(g, 1, row);
    double ink = 0;
    int first = r.right(), last = r.left();
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const int dark = 255 - qGray(image.pixel(x, y));
        ink += dark;
        if (dark > 64) first = std::min(first, x), last = std::max(last, x);
      }
    return ink / std::max(1, last - first + 1);
  };
  const double regular = inkPerColumn(3), bold = inkPerColumn(4);
  EXPECT_GT(bold, regular * 1.2) << "regular " << regular << ", bold " << bold;
}

// The soft look frames the grid in a grey line one pixel in, the outermost
// pixels taking the parent's colour; a standard look or no border leaves the
// platform's frame as it is.
TEST(CellPaintFrame, SoftLookDrawsAGreyFrameInsideTheParentsColour) {
  Fixture f(4, 4);
  f.form->SetColor(RGB(0, 128, 0));
  f.grid->SetBounds(0, 0, 200, 120);
  auto shot = [&] { return f.grid->Handle()->grab().toImage(); };
  QImage soft = shot();
  painttest::Save(soft, "soft_frame.png");
  const int w = soft.width(), h = soft.height();
  for (QPoint p : {QPoint(1, h / 2), QPoint(w / 2, 1), QPoint(w - 2, h / 2), QPoint(w / 2, h - 2)})
    EXPECT_EQ(soft.pixel(p), Rgb(clGray)) << p.x() << "," << p.y();
  for (QPoint p : {QPoint(0, h / 2), QPoint(w / 2, 0), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1)})
    EXPECT_EQ(soft.pixel(p), Rgb(RGB(0, 128, 0))) << p.x() << "," << p.y();

  f.grid->SetLook(glStandard);
  QImage standard = shot();
  EXPECT_NE(standard.pixel(0, h / 2), Rgb(RGB(0, 128, 0)));
  f.grid->SetLook(glSoft);
  f.grid->SetBorderStyle(bsNone);
  QImage none = shot();
  EXPECT_NE(none.pixel(1, h / 2), Rgb(clGray));
  EXPECT_NE(none.pixel(0, h / 2), Rgb(RGB(0, 128, 0)));
}

}  // namespace
