// Printed cells: a page drawn on an image at printer resolution and checked
// for what each cell kind leaves on it (mini-HTML, rich text, bitmaps, icons,
// check boxes, turned text, the print colour event), the printed sizes that
// graphics and turned text claim, and the blends that stand in for raster
// operations on devices without them.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include "grid/cellgraphic.h"
#include "grid/printjob.h"
#include "platform/gui/pictures.h"
#include "tests/grid/gridtest.h"
#include "tests/grid/painttest.h"
#include "tests/grid/printhelper.h"

namespace {

using gridtest::Fixture;

constexpr int kDpi = 200;

// A page of a given size in 0.1 mm, drawn at kDpi.
struct Page {
  QImage image;
  explicit Page(TRirIrovevEdod* g, int width = 1200, int height = 800)
      : image(gridtest::PrintedPage(g, width, height, kDpi)) {}
  // Pixels near the colour (a channel within tolerance).
  int Count(QRgb c, int tolerance = 60) const {
    return painttest::CountColor(image, image.rect(), c, tolerance);
  }
  int Dark() const {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 160) ++n;
    return n;
  }
};

TEST(PrintedCells, EachKindPrintsItsOwnWay) {
  Fixture f(3, 5, 0, 0);
  TRirIrovevEdod* g = f.grid;
  g->PrintSettings()->SetPrintGraphics(true);
  // Mini-HTML: its colour, not its tags.
  g->SetCells(0, 0, "<font color=\"#FF0000\">red words</font>");
  // Rich text in its own colour.
  g->SetCells(
      1, 0,
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue255;}\\f0\\fs24\\cf1 blue "
      "rich\\par}");
  // A bitmap and an icon; the icon's see-through corners stay paper-white.
  TBitmap green;
  QImage gi(12, 12, QImage::Format_RGB32);
  gi.fill(qRgb(0, 200, 0));
  green.SetImage(gi);
  g->AddBitmap(0, 1, &green, false, haLeft, vaTop);
  g->SetCells(0, 1, "bitmap");
  TIcon icon;
  QImage ii(16, 16, QImage::Format_ARGB32);
  ii.fill(Qt::transparent);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) ii.setPixel(x, y, qRgb(255, 0, 255));
  icon.SetImage(ii);
  g->AddIcon(1, 1, &icon, haLeft, vaTop);
  // The print colour event gives one cell a yellow background; the screen's does not print.
  g->SetCells(2, 2, "coloured");
  g->OnGetCellPrintColor = [](TObject*, int r, int c, TGridDrawState, TBrush* b, TFont*) {
    if (r == 2 && c == 2) b->SetColor(clYellow);
  };
  g->OnGetCellColor = [](TObject*, int, int, TGridDrawState, TBrush* b, TFont*) { b->SetColor(clAqua); };
  Page page(g);
  painttest::Save(page.image, "printed_cells.png");
  EXPECT_GT(page.Count(qRgb(255, 0, 0)), 30) << "mini-HTML colour";
  EXPECT_GT(page.Count(qRgb(0, 0, 255)), 30) << "rich text colour";
  EXPECT_GT(page.Count(qRgb(0, 200, 0), 20), 12 * 12) << "bitmap";
  const int magenta = page.Count(qRgb(255, 0, 255), 20);
  EXPECT_GT(magenta, 8 * 8) << "icon";
  EXPECT_GT(page.Count(qRgb(255, 255, 0), 10), 500) << "print colour";
  EXPECT_EQ(page.Count(qRgb(0, 255, 255), 10), 0) << "screen colour";
  // The icon's box is no black square: its corners stay white.
  const int blackish = painttest::CountColor(page.image, page.image.rect(), qRgb(0, 0, 0), 10);
  Fixture plain(3, 5, 0, 0);
  plain.grid->SetCells(0, 0, "<font color=\"#FF0000\">red words</font>");
  EXPECT_LT(blackish, Page(plain.grid).Dark() + 2000);

  // Without PrintGraphics the graphics neither print nor take room.
  g->PrintSettings()->SetPrintGraphics(false);
  Page bare(g);
  EXPECT_EQ(bare.Count(qRgb(0, 200, 0), 20), 0);
  EXPECT_EQ(bare.Count(qRgb(255, 0, 255), 20), 0);
}

TEST(PrintedCells, CheckBoxesPrintTheirStateAndTurnedTextStandsUp) {
  Fixture f(2, 2, 0, 0);
  TRirIrovevEdod* g = f.grid;
  g->PrintSettings()->SetPrintGraphics(true);
  g->AddCheckBox(0, 0, false, false);
  Page unchecked(g);
  g->SetCheckBoxState(0, 0, true);
  Page checked(g);
  painttest::Save(checked.image, "printed_checked.png");
  EXPECT_GT(unchecked.Dark(), 20) << "the box's frame";
  EXPECT_GT(checked.Dark(), unchecked.Dark() + 10) << "the tick";
  // A data check box prints the box, not its text.
  g->RemoveCheckBox(0, 0);
  g->SetCells(1, 1, "Y");
  g->AddCheckBox(1, 1, false, true);
  g->SetCheckTrue("Y");
  Page data(g);
  EXPECT_GT(data.Dark(), unchecked.Dark());

  // Turned text: a column as narrow as the text is high, a row as tall as it is long.
  Fixture t(2, 2, 0, 0);
  t.grid->SetCells(0, 0, "a rather long text");
  const TPoint flat = t.grid->GetCellPrintSize(0, 0);
  t.grid->AddRotated(0, 0, 90, "a rather long text");
  const TPoint turned = t.grid->GetCellPrintSize(0, 0);
  EXPECT_GT(flat.X, flat.Y);
  EXPECT_LT(turned.X, turned.Y);
  EXPECT_NEAR(turned.Y, flat.X, 3);
  Page upright(t.grid);
  painttest::Save(upright.image, "printed_turned.png");
  // The ink stands: taller than it is wide.
  int top = upright.image.height(), bottom = -1, left = upright.image.width(), right = -1;
  for (int y = 0; y < upright.image.height(); ++y)
    for (int x = 0; x < upright.image.width(); ++x)
      if (qGray(upright.image.pixel(x, y)) < 100) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(bottom, 0);
  EXPECT_GT(bottom - top, 2 * (right - left));
}

TEST(PrintedCells, GraphicsClaimTheirPrintedSize) {
  Fixture f(2, 2, 0, 0);
  TRirIrovevEdod* g = f.grid;
  const double F = 254.0 / 96;
  TBitmap b;
  QImage bi(30, 20, QImage::Format_RGB32);
  bi.fill(Qt::red);
  b.SetImage(bi);
  g->SetCells(0, 0, "text beside");
  g->AddBitmap(0, 0, &b, false, haLeft, vaTop);
  // A bitmap keeps its width on paper even beside text (the screen's rule gives it none).
  EXPECT_EQ(g->GetCellGraphicSize(0, 0), Point(0, 20));
  EXPECT_EQ(g->GetPrintGraphicSize(0, 0, 1000, 1000, F), Point(30, 20));
  // A picture keeps its size without stretching, and fills the printed cell when stretched.
  TPicture* p = g->CreatePicture(1, 1, false, noStretch, 0, haLeft, vaTop);
  TBitmap pb;
  QImage pi(40, 10, QImage::Format_RGB32);
  pi.fill(Qt::blue);
  pb.SetImage(pi);
  p->SetGraphic(&pb);
  EXPECT_EQ(g->GetPrintGraphicSize(1, 1, 500, 500, F), Point(40, 10));
  g->CellGraphic(1, 1)->Value2 = Stretch;
  const TPoint stretched = g->GetPrintGraphicSize(1, 1, 500, 500, F);
  EXPECT_NEAR(stretched.X * F, 500, 3);
  EXPECT_NEAR(stretched.Y * F, 500, 3);
  // The room a graphic claims widens its printed column.
  g->PrintSettings()->SetPrintGraphics(true);
  const TPoint with = g->GetCellPrintSize(0, 0);
  g->PrintSettings()->SetPrintGraphics(false);
  const TPoint without = g->GetCellPrintSize(0, 0);
  EXPECT_NEAR(with.X - without.X, 0, 3) << "the screen's rule: a bitmap beside text adds no width";
  EXPECT_GE(with.Y, static_cast<int>(20 * F) - 1);
}

TEST(PrintedCells, RasterOperationsOnDevicesWithoutThem) {
  QPdfWriter pdf(QString::fromStdString((painttest::OutputDir() / "rop.pdf").string()));
  QPainter vector(&pdf);
  QPainter::CompositionMode mode;
  bool invert = false;
  ASSERT_TRUE(gridprint::RopMode(&vector, SRCINVERT, mode, invert));
  EXPECT_EQ(mode, QPainter::CompositionMode_Difference);
  EXPECT_FALSE(invert);
  ASSERT_TRUE(gridprint::RopMode(&vector, NOTSRCCOPY, mode, invert));
  EXPECT_TRUE(invert);
  EXPECT_FALSE(gridprint::RopMode(&vector, 0x12345678, mode, invert));
  vector.end();
  // The blend gives an icon's mask-and-colours pair the result the raster
  // operations give: colour where the icon is, white paper around it.
  for (bool raster : {true, false}) {
    QImage paper(2, 1, QImage::Format_RGB32);
    paper.fill(Qt::white);
    QImage mask(2, 1, QImage::Format_RGB32), colour(2, 1, QImage::Format_RGB32);
    mask.setPixel(0, 0, qRgb(0, 0, 0));
    mask.setPixel(1, 0, qRgb(255, 255, 255));
    colour.setPixel(0, 0, qRgb(200, 30, 90));
    colour.setPixel(1, 0, qRgb(0, 0, 0));
    QPainter p(&paper);
    p.drawImage(0, 0, mask);
    p.setCompositionMode(raster ? QPainter::RasterOp_SourceXorDestination
                                : QPainter::CompositionMode_Difference);
    p.drawImage(0, 0, colour);
    p.end();
    EXPECT_EQ(paper.pixel(0, 0), qRgb(200, 30, 90)) << raster;
    EXPECT_EQ(paper.pixel(1, 0), qRgb(255, 255, 255)) << raster;
  }
}

}  // namespace
