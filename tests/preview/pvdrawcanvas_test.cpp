// The drawing canvas's objects, and page objects rendered onto bitmaps.
#include "preview/pvdrawcanvas.h"

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/gui/jpeg.h"
#include "platform/gui/textdraw.h"
#include "preview/pvcanvas.h"
#include "preview/pvgridprint.h"
#include "pvtest.h"

namespace {

using pvtest::PreviewTest;

template <typename T>
T* Last(TPvPreview* p) {
  TPvPage* page = p->CurrentPage();
  return page->ObjectCount() ? dynamic_cast<T*>(page->Objects(page->ObjectCount() - 1)) : nullptr;
}

TEST_F(PreviewTest, CanvasMakesObjectsInUnitsFromTheChosenOrigin) {
  TPvPreview* p = MakePreview();
  TPvCanvas* c = p->Canvas();
  int changes = 0;
  p->OnCanvasChange = [&](TObject* sender) {
    EXPECT_EQ(sender, c);
    ++changes;
  };
  c->Rectangle(10, 10, 50, 20);
  auto* r = Last<TPvRectangleShape>(p);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ((std::vector<int32_t>{r->X, r->Y, r->X2, r->Y2}), (std::vector<int32_t>{1000, 1000, 5000, 2000}));
  c->SetCoordsRelative(fromUserMargins);
  c->Rectangle(PvRect(10, 10, 50, 20), PvMillimeters);
  r = Last<TPvRectangleShape>(p);
  EXPECT_EQ((std::vector<int32_t>{r->X, r->Y, r->X2, r->Y2}), (std::vector<int32_t>{2500, 3000, 6500, 4000}));
  c->RoundRect(0, 0, 10, 10, 2, 3);
  auto* rr = Last<TPvRoundRectShape>(p);
  EXPECT_EQ(rr->X, 1500);
  EXPECT_EQ(rr->CornerWidth, 200) << "corner sizes get no offset";
  c->SetCoordsRelative(fromPage);
  c->Pen()->SetWidth(2);
  c->LineExt(0, 0, 10, 0, 5);
  EXPECT_EQ(Last<TPvLineObject>(p)->Pen.Width, 5);
  EXPECT_EQ(Last<TPvLineObject>(p)->LineType, PvLineExt);
  EXPECT_EQ(c->Pen()->Width(), 2);
  c->SetMeasurement(PvInches);
  c->Ellipse(1, 1, 2, 2);
  EXPECT_EQ(Last<TPvEllipseShape>(p)->X2, 5080);
  c->SetMeasurement(PvMillimeters);
  c->Polygon({PvPoint(0.125L, 0.375L), PvPoint(1, 1)});
  auto* poly = Last<TPvPolygonObject>(p);
  EXPECT_EQ(poly->Points[0].X, 12);
  EXPECT_EQ(poly->Points[0].Y, 38);
  EXPECT_EQ(changes, 6);
  c->OpenPath();
  c->CloseFig();
  c->ClosePath(nullptr, 0, 0, 0, 0);
  EXPECT_EQ(changes, 6) << "path operations raise no event";
  EXPECT_EQ(p->CurrentPage()->ObjectCount(), 9);
}

TEST_F(PreviewTest, CanvasTextMeasuresExpandedTextAndRightAligns) {
  TPvPreview* p = MakePreview();
  TPvCanvas* c = p->Canvas();
  for (int i = 0; i < 9; ++i) p->NewPage();
  int32_t width = c->TextWidth("Total").Units;
  EXPECT_GT(width, 0);
  EXPECT_EQ(c->TextWidth("{PAGE}").Units, c->TextWidth("10").Units);
  c->TextOutRight(100, 20, "Total");
  auto* t = Last<TPvTextObject>(p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->X, 10000 - width);
  EXPECT_EQ(t->Y, 2000);
  EXPECT_EQ(t->Page, 10);
  EXPECT_EQ(t->Font.Name, "Arial");
  EXPECT_EQ(t->Font.Size, 14);
  c->FloatOut(100, 30, 3.14159L, "0.00");
  t = Last<TPvTextObject>(p);
  EXPECT_EQ(t->Text, "3.14");
  EXPECT_EQ(t->X, 10000 - c->TextWidth("3.14").Units);
  c->RotateOut(10, 10, 90, "up");
  EXPECT_TRUE(SameExtended(Last<TPvTextObject>(p)->Font.Angle, 90));

  int objects = p->CurrentPage()->ObjectCount();
  Extended h =
      c->TextBox(10, 10, 40, 0, "several words that need more than one line here", taLeftJustify, false);
  EXPECT_EQ(p->CurrentPage()->ObjectCount(), objects) << "only measured";
  Extended line = ConvertValue(c->TextHeight("W").Units, PvUnits, PvMillimeters);
  EXPECT_GT(h, 1.5L * line);
  EXPECT_EQ(c->TextBoxExt(10, 10, 40, 30, "", taLeftJustify, pvTop, true), 0);
  auto* box = Last<TPvTextBoxObject>(p);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Bottom, box->Y) << "an empty text makes a box of no height";
}

TEST_F(PreviewTest, GraphicsAreStoredAtTheirSizeOrStretched) {
  TPvPreview* p = MakePreview();
  TPvCanvas* c = p->Canvas();
  TBitmap b(96, 48);
  c->Draw(10, 10, &b, 1);
  auto* g = Last<TPvGraphicObject>(p);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ((std::vector<int32_t>{g->X, g->Y, g->X2, g->Y2}), (std::vector<int32_t>{1000, 1000, 3540, 2270}));
  EXPECT_EQ(g->GraphicType, gtBitmap);
  EXPECT_NE(g->GetBitmap(), &b) << "a copy";
  EXPECT_EQ(c->GraphicWidth(&b).Units, 2540);
  TJPEGImage j;
  j.Assign(b);
  c->StretchDraw(0, 0, 10, 10, &j);
  g = Last<TPvGraphicObject>(p);
  ASSERT_NE(g->GetBitmap(), nullptr) << "a JPEG is kept as a bitmap of its size";
  EXPECT_EQ(g->GetBitmap()->Width(), 96);
}

// Renders the current page at 96 pixels per inch.
QImage RenderPage(TPvPreview* p) {
  TPvPage* page = p->CurrentPage();
  page->Draw(*page->Metafile(), 96);
  return page->Metafile()->ToImage();
}

TEST_F(PreviewTest, PageRendersObjectsMarginsClipAndHeaderOnTop) {
  TPvPreview* p = MakePreview();
  TPvCanvas* c = p->Canvas();
  p->Header()->SetVisible(false);
  p->Footer()->SetVisible(false);
  c->Brush()->SetColor(clRed);
  c->Pen()->SetColor(clRed);
  c->Rectangle(0, 0, 50, 50);
  QImage img = RenderPage(p);
  EXPECT_EQ(img.width(), PvRound(21000 / 2540.0L * 96));
  EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(250, 250), QColor(255, 255, 255));
  p->Margins()->SetClipMargins(true);
  img = RenderPage(p);
  EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 255, 255)) << "outside the margins";
  EXPECT_EQ(img.pixelColor(PvRound(16 / 25.4L * 96), PvRound(21 / 25.4L * 96)), QColor(255, 0, 0));

  // A polyline drawn with an origin is shifted by it.
  TBitmap b(100, 100);
  TPvPolyLineObject line;
  line.Points = {TPoint{2540, 2540}, TPoint{2540, 5080}};
  line.Pen.Color = clBlue;
  line.Draw(*b.Canvas(), 96, TPoint{10, 20}, p);
  EXPECT_EQ(b.Pixel(86, 80), clBlue);
  EXPECT_EQ(b.Pixel(96, 96), clWhite);
}

// A dashed line whose pen (read from a document) is as wide as an int goes
// draws its first dash and leaves the rest to the widened gap.
TEST_F(PreviewTest, DashedLinesOfTheWidestPenDraw) {
  TPvPreview* p = MakePreview();
  for (int type : {PvLine, PvLineExt}) {
    TBitmap b(100, 20);
    TPvLineObject line;
    line.X2 = 2540;
    line.LineType = type;
    line.Pen = TPvPen{clBlue, psDash, INT32_MAX, PvPenModeCopy};
    line.Draw(*b.Canvas(), 96, TPoint{0, 10}, p);
    EXPECT_EQ(b.Pixel(90, 10), clWhite) << type;
  }
}

// A metafile drawn through a bitmap (the stretch flag of a document) into a
// box far bigger than any page: the bitmap of the whole box could not be
// had, or took gigabytes, so the metafile is played straight into the box.
TEST_F(PreviewTest, StretchThroughBitmapOfAHugeBoxPlaysTheMetafile) {
  TPvPreview* p = MakePreview();
  p->Header()->SetVisible(false);
  p->Footer()->SetVisible(false);
  for (int32_t side : {5000, 5300000}) {
    p->CurrentPage()->Clear();
    auto g = std::make_unique<TPvGraphicObject>();
    g->X2 = side;
    g->Y2 = side;
    g->StretchThroughBitmap = true;
    g->Metafile = std::make_unique<TMetafile>();
    g->Metafile->SetWidth(10);
    g->Metafile->SetHeight(10);
    {
      TMetafileCanvas mc(g->Metafile.get(), 0);
      mc.Brush()->SetColor(clBlue);
      mc.FillRect(Rect(0, 0, 10, 10));
    }
    p->CurrentPage()->AddObject(std::move(g));
    QImage img = RenderPage(p);
    EXPECT_EQ(img.pixelColor(50, 50), QColor(0, 0, 255)) << side;
  }
}

TEST_F(PreviewTest, TextsAndBoxesBothKnowTheirOwnPage) {
  TPvPreview* p = MakePreview();
  p->NewPage();
  TPvCanvas* c = p->Canvas();
  c->TextOut(10, 10, "{PAGE}");
  c->TextBox(10, 20, 50, 40, "{PAGE}", taLeftJustify, true);
  // What each object draws: recorded on a metafile canvas and read back as text.
  std::vector<AnsiString> drawn;
  TBitmap b(800, 800);
  p->GetPage(2)->Objects(0)->Draw(*b.Canvas(), 96, TPoint{}, p);
  EXPECT_EQ(static_cast<TPvTextObject*>(p->GetPage(2)->Objects(0))->Page, 2);
  EXPECT_EQ(static_cast<TPvTextBoxObject*>(p->GetPage(2)->Objects(1))->Page, 2);
  auto* box = static_cast<TPvTextBoxObject*>(p->GetPage(2)->Objects(1));
  box->VertAlignment = 1;
  EXPECT_EQ(box->DrawTextFlags(), uint32_t(DT_VCENTER | DT_SINGLELINE | DT_WORDBREAK | DT_EXPANDTABS));
  box->VertAlignment = 0;
  box->HorzAlignment = 2;
  EXPECT_EQ(box->DrawTextFlags(), uint32_t(DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS));
}

TEST(PvDash, StepsPatternAlongTheMajorAxis) {
  pvtest::EnsureApp();
  TBitmap b(120, 60);
  TCanvas& c = *b.Canvas();
  c.Pen()->SetColor(clBlack);
  // 10 pixels per 0.1 mm unit would be absurd; a pattern of 3 and 2 pixels
  // comes from entries of 0.8 and 0.5 mm at 96 pixels per inch.
  pvcanvas::MoveTo(c, 10, 10);
  pvcanvas::LineTo(c, 10, 10, {8, 5, 8, 5});
  EXPECT_EQ(pvcanvas::CurrentPoint(), (TPoint{10, 10})) << "zero length";
  pvcanvas::MoveTo(c, 0, 20);
  pvcanvas::LineTo(c, 40, 20, {8, 5, 8, 5});
  std::string row;
  for (int x = 0; x < 40; ++x) row += b.Pixel(x, 20) == clBlack ? '#' : '.';
  // Dashes of 3 and gaps of 2 device pixels (0.8 and 0.5 mm at 96 per inch),
  // each dash drawn as a line that, like the system's, leaves out its end.
  EXPECT_EQ(row.substr(0, 5), "###..") << row;
  for (size_t i = 5; i + 5 <= 35; i += 5) EXPECT_EQ(row.substr(i, 5), row.substr(0, 5)) << row;
  // Mirrored: right to left draws as many dashes of the same length.
  pvcanvas::MoveTo(c, 40, 30);
  pvcanvas::LineTo(c, 0, 30, {8, 5, 8, 5});
  std::string back;
  for (int x = 40; x >= 0; --x) back += b.Pixel(x, 30) == clBlack ? '#' : '.';
  EXPECT_EQ(std::count(back.begin(), back.end(), '#'), std::count(row.begin(), row.end(), '#')) << back;
  EXPECT_EQ(back.substr(0, 5), "###..") << back;
  // A line shorter than the first dash draws nothing.
  pvcanvas::MoveTo(c, 0, 40);
  pvcanvas::LineTo(c, 2, 40, {8, 5, 8, 5});
  EXPECT_EQ(b.Pixel(0, 40), clWhite);
  // 45 degrees counts along X.
  pvcanvas::MoveTo(c, 60, 0);
  pvcanvas::LineTo(c, 70, 10, {8, 5, 8, 5});
  EXPECT_EQ(pvcanvas::CurrentPoint(), (TPoint{70, 10}));
}

// A dashed line whose ends lie far off the canvas (a document can hold
// any coordinates) was stepped pixel by pixel, hundreds of millions of
// steps and drawing calls. What lands on the canvas must be the dashes a
// short line with the same pattern phase draws, and the walk must end where
// the line ends.
TEST(PvDash, LinesFarOffTheCanvasDrawWhatLandsOnIt) {
  pvtest::EnsureApp();
  const TPvDashPattern pattern{8, 5, 8, 5};  // 3 and 2 pixels: a period of 10
  int width = 1;
  auto draw = [&](TPoint from, TPoint to) {
    TBitmap b(100, 100);
    TCanvas& c = *b.Canvas();
    c.Pen()->SetColor(clBlack);
    c.Pen()->SetWidth(width);
    pvcanvas::MoveTo(c, from.X, from.Y);
    pvcanvas::LineTo(c, to.X, to.Y, pattern);
    EXPECT_EQ(pvcanvas::CurrentPoint(), to);
    std::string pixels;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) pixels += b.Pixel(x, y) == clBlack ? '#' : '.';
    return pixels;
  };
  struct Case {
    TPoint from, to, shortFrom, shortTo;
  };
  const int far = 2000000000;
  const Case cases[] = {
      // Out to the right and back to the left of the canvas: the same start.
      {{10, 50}, {far, 50}, {10, 50}, {1000, 50}},
      {{90, 40}, {-far, 40}, {90, 40}, {-1000, 40}},
      // In from far away: a start a whole number of periods nearer.
      {{-far, 30}, {90, 30}, {-far % 10 - 300, 30}, {90, 30}},
      // Steep, through the canvas, both ends far off (every tenth step is a
      // period, so the start moves by a multiple of ten along both axes).
      {{-far / 10 * 3, -far}, {far / 10 * 3, far}, {-300 * 3, -3000}, {300 * 3, 3000}},
  };
  // Pens of one pixel are stepped; wider ones draw with the painter's
  // pattern from where the line comes into view, in the pattern's phase.
  for (int w : {1, 3}) {
    width = w;
    for (const Case& c : cases) {
      std::string full = draw(c.from, c.to);
      EXPECT_NE(full.find('#'), std::string::npos);
      EXPECT_EQ(full, draw(c.shortFrom, c.shortTo)) << c.from.X << "," << c.from.Y << " width " << w;
    }
  }
}

// Wide dashes on an image are the painter's own round-capped strokes of
// each dash: the pixels are those of the dashes stroked one by one, in
// every direction along the axes, for pens of odd and even widths, with
// lines that begin and end on the image and off it (a dash or gap still
// open at the end is not drawn). One exception: the outline of a dash of a
// pen two pixels wide runs exactly through the centres of the pixels beside
// and beyond it, and whether the painter covers those about its ends
// follows from rounding that changes along the page; only those may differ.
TEST(PvDash, WideDashesArePixelForPixelTheDashesStrokedOneByOne) {
  pvtest::EnsureApp();
  constexpr int kSide = 120;  // 32 mm: 3/8 of a pixel per 0.1 mm
  auto pixels = [](int32_t tenths) { return (tenths * 3 * 2 + 8) / 16; };
  const TPvDashPattern patterns[] = {{5, 13, 5, 13}, {16, 21, 3, 21}, {8, 5, 8, 5}};
  struct Line {
    TPoint from, to;
  };
  const Line lines[] = {
      {{40, 3}, {40, 117}},    {{71, 110}, {71, 9}},   {{2, 60}, {119, 60}},  {{115, 33}, {6, 33}},
      {{20, -537}, {20, 900}}, {{90, 700}, {90, -45}}, {{-333, 7}, {460, 7}}, {{1000, 118}, {-1, 118}},
  };
  for (int width : {2, 3, 4, 5, 8, 13, 30})
    for (const TPvDashPattern& pattern : patterns)
      for (const Line& line : lines) {
        TBitmap b(kSide, kSide);
        b.Canvas()->Pen()->SetColor(clBlue);
        b.Canvas()->Pen()->SetWidth(width);
        pvcanvas::MoveTo(*b.Canvas(), line.from.X, line.from.Y);
        pvcanvas::LineTo(*b.Canvas(), line.to.X, line.to.Y, pattern);
        QImage reference(kSide, kSide, QImage::Format_RGB32);
        reference.fill(Qt::white);
        int dashes = 0;
        std::set<std::pair<int, int>> capped;  // the pixels about the ends of each dash
        {
          QPainter p(&reference);
          QPen pen(QColor(0, 0, 255));
          pen.setWidth(width);
          pen.setCapStyle(Qt::RoundCap);
          p.setPen(pen);
          const QPointF a(line.from.X + 0.5, line.from.Y + 0.5);
          const int length = std::abs(line.to.X - line.from.X) + std::abs(line.to.Y - line.from.Y);
          const QPointF step(QPointF(line.to.X - line.from.X, line.to.Y - line.from.Y) / length);
          int at = 0;
          for (size_t e = 0; at + pixels(pattern[e % 4]) <= length; ++e) {
            const int next = at + pixels(pattern[e % 4]);
            if (e % 2 == 0) {
              p.drawLine(a + step * at, a + step * next);
              ++dashes;
              const QPoint along = step.toPoint(), across(along.y(), along.x());
              const QPoint first = QPoint(line.from.X, line.from.Y) + along * at;
              for (int k : {-1, 0, next - at, next - at + 1})
                for (const QPoint& q :
                     {first + along * k, first + along * k + across, first + along * k - across})
                  capped.emplace(q.x(), q.y());
            }
            at = next;
          }
        }
        const QImage drawn = b.Image().convertToFormat(QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x)
            wrong += drawn.pixel(x, y) != reference.pixel(x, y) && !(width == 2 && capped.count({x, y}));
        const std::string what = "width " + std::to_string(width) + " pattern " + std::to_string(pattern[0]) +
                                 " from " + std::to_string(line.from.X) + "," + std::to_string(line.from.Y) +
                                 " to " + std::to_string(line.to.X) + "," + std::to_string(line.to.Y);
        EXPECT_GT(dashes, 0) << what;
        EXPECT_EQ(wrong, 0) << what;
      }
}

TEST_F(PreviewTest, ErrorBoxNamesTheSenderClass) {
  pvtest::ErrorBoxes boxes;
  TPvGridPrint grid(nullptr);
  TStringGrid sg(nullptr);
  grid.GridToPage(0, 0, 0, PvMillimeters, &sg);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "TPvGridPrint Error...\r\rPreview property not assigned.");
}

}  // namespace

namespace {

// Renders a sample page to pv_render/page.png in the test's working
// directory, so that a person can look at what a page holds.
TEST_F(PreviewTest, RendersASamplePageForTheEye) {
  TPvPreview* p = MakePreview();
  platform::FakeClock clock(1767225600000);
  platform::ScopedClock fixed(clock);
  p->Header()->SetCaptionLeft("Sample report");
  p->Header()->SetCaptionRight("{DATE}");
  p->Footer()->SetCaptionCenter("Page {PAGE} of {NUMPAGES}");
  TPvCanvas* c = p->Canvas();
  c->SetCoordsRelative(fromHeaderLine);
  c->Font()->SetSize(18);
  c->TextOut(0, 5, "Quarterly figures");
  c->Font()->SetSize(10);
  c->Brush()->SetStyle(bsClear);
  c->TextBox(0, 20, 80, 0, "A text box wraps its words inside the box it is given and grows to fit.",
             taLeftJustify, true);
  c->Brush()->SetColor(clAqua);
  c->Pen()->SetColor(clNavy);
  c->Rectangle(100, 20, 170, 60);
  c->Brush()->SetColor(clYellow);
  c->Ellipse(110, 30, 160, 50);
  c->Pie(0, 70, 50, 120, 50, 95, 25, 70);
  c->Pen()->SetStyle(psDash);
  c->Pen()->SetWidth(3);
  c->Line(0, 130, 180, 130);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->PolyLine({PvPoint(60, 120), PvPoint(90, 80), PvPoint(120, 110), PvPoint(150, 75)});
  c->FloatOut(180, 140, 1234.5L, "#,##0.00");
  TPvPage* page = p->CurrentPage();
  page->Draw(*page->Metafile(), 96);
  QImage img = page->Metafile()->ToImage();
  std::filesystem::create_directories("pv_render");
  ASSERT_TRUE(img.save("pv_render/page.png"));
  int marked = 0;
  for (int y = 0; y < img.height(); y += 4)
    for (int x = 0; x < img.width(); x += 4) marked += img.pixel(x, y) != 0xFFFFFFFF;
  EXPECT_GT(marked, 500);
}

}  // namespace
