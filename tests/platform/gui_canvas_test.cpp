// The canvas's pixels where the class library's drawing rules decide them:
// where lines and shapes begin and end for every pen width and style, how
// formatted text fills its background, and fonts' point sizes against
// their pixel heights.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "platform/gui/bitmaps.h"
#include "platform/gui/forms.h"
#include "platform/gui/metafiles.h"
#include "platform/gui/textdraw.h"

namespace {

void App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureApplication();
}

// The pixels of colour c as a rectangle (right and bottom exclusive) and
// their count.
struct Coverage {
  TRect bounds;
  int count = 0;
};

Coverage Cover(TBitmap& b, TColor c) {
  Coverage r{TRect{b.Width(), b.Height(), 0, 0}, 0};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) == c) {
        r.bounds = TRect{std::min(r.bounds.Left, x), std::min(r.bounds.Top, y),
                         std::max(r.bounds.Right, x + 1), std::max(r.bounds.Bottom, y + 1)};
        ++r.count;
      }
  return r;
}

std::string Row(TBitmap& b, int y, int from, int to) {
  std::string s;
  for (int x = from; x < to; ++x) s += b.Pixel(x, y) == clBlack ? '#' : '.';
  return s;
}

struct LineCase {
  const char* name;
  int width;
  TPoint from, to;
  TRect covered;  // exactly these pixels are black
};

const LineCase kLines[] = {
    {"thin right", 1, {2, 5}, {10, 5}, Rect(2, 5, 10, 6)},
    {"thin left", 1, {10, 5}, {2, 5}, Rect(3, 5, 11, 6)},
    {"thin down", 1, {5, 1}, {5, 9}, Rect(5, 1, 6, 9)},
    {"thin up", 1, {5, 9}, {5, 1}, Rect(5, 2, 6, 10)},
    {"zero width is thin", 0, {2, 5}, {10, 5}, Rect(2, 5, 10, 6)},
    {"3 right", 3, {3, 5}, {10, 5}, Rect(2, 4, 12, 7)},
    {"3 left", 3, {10, 5}, {3, 5}, Rect(2, 4, 12, 7)},
    {"3 up", 3, {6, 10}, {6, 2}, Rect(5, 1, 8, 12)},
    {"zero length", 3, {6, 6}, {6, 6}, Rect(0, 0, 0, 0)},
};

// One-pixel pens leave out the end point in every direction; wider pens
// are centred on the line with round ends that reach half their width past
// both points.
TEST(CanvasLines, EndWhereTheSystemEndsThem) {
  App();
  for (const LineCase& c : kLines) {
    TBitmap b(16, 14);
    b.Canvas()->Pen()->SetWidth(c.width);
    b.Canvas()->MoveTo(c.from.X, c.from.Y);
    b.Canvas()->LineTo(c.to.X, c.to.Y);
    Coverage got = Cover(b, clBlack);
    if (c.covered.Width() == 0) {
      EXPECT_EQ(got.count, 0) << c.name;
      continue;
    }
    EXPECT_EQ(got.bounds, c.covered) << c.name;
    EXPECT_EQ(got.count, c.covered.Width() * c.covered.Height()) << c.name;
    EXPECT_EQ(b.Canvas()->PenPos(), c.to) << c.name;
  }
  // A wide pen's round end: two past the end point on the axis, one where
  // the rounding cuts the corner.
  TBitmap b(20, 14);
  b.Canvas()->Pen()->SetWidth(5);
  b.Canvas()->MoveTo(4, 6);
  b.Canvas()->LineTo(12, 6);
  EXPECT_EQ(Row(b, 6, 0, 20), "..#############.....");
  EXPECT_EQ(Row(b, 4, 0, 20), "...###########......");
  EXPECT_EQ(Row(b, 3, 0, 20), "....................");
}

// A dotted line whose ends lie far beyond the bitmap (a document may hold
// any coordinates) is stepped only where the bitmap is: what lands on it is
// what a short line in the same phase of the dots draws.
TEST(CanvasLines, DottedLinesFarBeyondTheBitmapDrawWhatLandsOnIt) {
  App();
  const int far = 2000000000;  // the dots (3 and 3) are in phase every 6 pixels
  struct Case {
    TPoint from, to, shortFrom, shortTo;
  } cases[] = {
      {{-far, 3}, {far, 3}, {-far % 6 - 60, 3}, {100, 3}},
      {{10, -far}, {10, far}, {10, -far % 6 - 60}, {10, 100}},
      {{-far, -far}, {far, far}, {-far % 6 - 60, -far % 6 - 60}, {100, 100}},
  };
  for (const Case& c : cases) {
    auto draw = [](TPoint from, TPoint to) {
      TBitmap b(40, 30);
      b.Canvas()->Pen()->SetStyle(psDot);
      b.Canvas()->MoveTo(from.X, from.Y);
      b.Canvas()->LineTo(to.X, to.Y);
      std::string pixels;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) pixels += b.Pixel(x, y) == clBlack ? '#' : '.';
      return pixels;
    };
    const std::string full = draw(c.from, c.to);
    EXPECT_NE(full.find('#'), std::string::npos);
    EXPECT_EQ(full, draw(c.shortFrom, c.shortTo)) << c.from.X << "," << c.from.Y;
  }
}

// A metafile recorded at its own size plays the same pixels back.
TEST(CanvasLines, MetafilesPlayBackTheSamePixels) {
  App();
  for (const LineCase& c : kLines) {
    TMetafile m;
    m.SetWidth(16);
    m.SetHeight(14);
    {
      TMetafileCanvas mc(&m, 0);
      mc.Pen()->SetWidth(c.width);
      mc.MoveTo(c.from.X, c.from.Y);
      mc.LineTo(c.to.X, c.to.Y);
      mc.Pen()->SetWidth(1);
      mc.Brush()->SetColor(clRed);
      mc.Rectangle(11, 9, 15, 13);
    }
    TBitmap b(16, 14);
    b.Canvas()->Draw(0, 0, &m);
    TBitmap direct(16, 14);
    direct.Canvas()->Pen()->SetWidth(c.width);
    direct.Canvas()->MoveTo(c.from.X, c.from.Y);
    direct.Canvas()->LineTo(c.to.X, c.to.Y);
    direct.Canvas()->Pen()->SetWidth(1);
    direct.Canvas()->Brush()->SetColor(clRed);
    direct.Canvas()->Rectangle(11, 9, 15, 13);
    EXPECT_EQ(b.Image(), direct.Image()) << c.name;
  }
}

TEST(CanvasLines, DiagonalLinesLeaveOutTheirEndInEitherDirection) {
  App();
  for (bool back : {false, true}) {
    TBitmap b(16, 14);
    TPoint a{2, 2}, z{12, 7};
    if (back) std::swap(a, z);
    b.Canvas()->MoveTo(a.X, a.Y);
    b.Canvas()->LineTo(z.X, z.Y);
    EXPECT_EQ(b.Pixel(a.X, a.Y), clBlack) << back;
    EXPECT_EQ(b.Pixel(z.X, z.Y), clWhite) << back;
    EXPECT_EQ(Cover(b, clBlack).count, 10) << "one pixel per step along x, " << back;
  }
}

// Styled one-pixel pens draw the system's dashes; wider ones are solid.
TEST(CanvasLines, StyledPensDrawTheSystemsDashes) {
  App();
  struct {
    TPenStyle style;
    const char* row;
  } cases[] = {
      {psDot, "###...###...###...###...###...###..."},
      {psDash, "##################......############"},
      {psDashDot, "#########......###......#########..."},
      {psDashDotDot, "#########...###...###...#########..."},
      {psInsideFrame, "####################################"},
  };
  for (const auto& c : cases) {
    TBitmap b(40, 8);
    b.Canvas()->Pen()->SetStyle(c.style);
    b.Canvas()->MoveTo(0, 3);
    b.Canvas()->LineTo(37, 3);
    EXPECT_EQ(Row(b, 3, 0, 36), c.row) << c.style;
    EXPECT_EQ(b.Pixel(37, 3), clWhite) << c.style;
  }
  // Over a corner of a polyline the pattern runs on.
  TBitmap p(30, 30);
  p.Canvas()->Pen()->SetStyle(psDot);
  p.Canvas()->Polyline({TPoint{0, 0}, TPoint{4, 0}, TPoint{4, 20}});
  EXPECT_EQ(Row(p, 0, 0, 6), "###...");
  std::string down;
  for (int y = 0; y < 10; ++y) down += p.Pixel(4, y) == clBlack ? '#' : '.';
  EXPECT_EQ(down, "..###...##") << "the gap that began on the first line ends on the second";
  TBitmap w(40, 8);
  w.Canvas()->Pen()->SetStyle(psDash);
  w.Canvas()->Pen()->SetWidth(3);
  w.Canvas()->MoveTo(1, 3);
  w.Canvas()->LineTo(37, 3);
  EXPECT_EQ(Row(w, 3, 0, 40), "#######################################.");
}

// Lines drawn on from where the last one ended meet without a gap and
// without a pixel drawn twice: inverted pixels show every pixel drawn an
// odd number of times.
TEST(CanvasLines, ChainsAndPolylinesJoinWithoutGapsOrOverlaps) {
  App();
  const std::vector<TPoint> square{{2, 2}, {12, 2}, {12, 9}, {2, 9}, {2, 2}};
  auto check = [](TBitmap& b, const char* what) {
    Coverage got = Cover(b, clBlack);
    EXPECT_EQ(got.bounds, Rect(2, 2, 13, 10)) << what;
    EXPECT_EQ(got.count, 2 * 11 + 2 * 6) << what;
  };
  TBitmap chain(16, 14);
  chain.Canvas()->Pen()->SetMode(pmNot);
  chain.Canvas()->MoveTo(square[0].X, square[0].Y);
  for (size_t i = 1; i < square.size(); ++i) chain.Canvas()->LineTo(square[i].X, square[i].Y);
  check(chain, "MoveTo and LineTo");
  TBitmap poly(16, 14);
  poly.Canvas()->Pen()->SetMode(pmNot);
  poly.Canvas()->MoveTo(7, 7);
  poly.Canvas()->Polyline(square);
  check(poly, "Polyline");
  EXPECT_EQ(poly.Canvas()->PenPos(), (TPoint{7, 7})) << "Polyline neither uses nor moves the pen position";
  TBitmap to(16, 14);
  to.Canvas()->Pen()->SetMode(pmNot);
  to.Canvas()->MoveTo(2, 2);
  to.Canvas()->PolylineTo({square.begin() + 1, square.end()});
  check(to, "PolylineTo");
  EXPECT_EQ(to.Canvas()->PenPos(), (TPoint{2, 2}));

  // Wide lines round their corners off, with no notch outside the corner.
  TBitmap wide(16, 14);
  wide.Canvas()->Pen()->SetWidth(3);
  wide.Canvas()->MoveTo(2, 3);
  wide.Canvas()->LineTo(10, 3);
  wide.Canvas()->LineTo(10, 11);
  for (TPoint p : {TPoint{11, 2}, TPoint{11, 3}, TPoint{10, 2}, TPoint{9, 4}, TPoint{11, 12}})
    EXPECT_EQ(wide.Pixel(p.X, p.Y), clBlack) << p.X << "," << p.Y;
  EXPECT_EQ(wide.Pixel(12, 3), clWhite);
}

struct ShapeCase {
  const char* name;
  int width;
  TPenStyle style;
  TRect box;
  TRect black;     // the bounds of the outline
  TRect red;       // the bounds of the brush's fill
  bool rectangle;  // otherwise an ellipse
};

// Shapes cover their box up to right - 1 and bottom - 1; wide outlines are
// centred on that edge, or kept inside it by psInsideFrame; without a pen
// the fill is one pixel smaller again, as the system fills it.
TEST(CanvasShapes, CoverTheirBoxAsTheSystemDoes) {
  App();
  const ShapeCase cases[] = {
      {"rectangle", 1, psSolid, Rect(2, 2, 12, 8), Rect(2, 2, 12, 8), Rect(3, 3, 11, 7), true},
      {"rectangle, no pen", 1, psClear, Rect(2, 2, 12, 8), Rect(0, 0, 0, 0), Rect(2, 2, 11, 7), true},
      {"rectangle, wide", 3, psSolid, Rect(4, 4, 14, 12), Rect(3, 3, 15, 13), Rect(6, 6, 12, 10), true},
      {"rectangle, inside frame", 3, psInsideFrame, Rect(4, 4, 14, 12), Rect(4, 4, 14, 12), Rect(7, 7, 11, 9),
       true},
      {"rectangle, edges given the other way", 1, psSolid, Rect(12, 8, 2, 2), Rect(2, 2, 12, 8),
       Rect(3, 3, 11, 7), true},
      {"ellipse", 1, psSolid, Rect(2, 2, 13, 10), Rect(2, 2, 13, 10), Rect(3, 3, 12, 9), false},
      {"ellipse, wide", 3, psSolid, Rect(4, 4, 15, 12), Rect(3, 3, 16, 13), Rect(6, 6, 13, 10), false},
      {"ellipse, inside frame", 3, psInsideFrame, Rect(4, 4, 15, 12), Rect(4, 4, 15, 12), Rect(7, 7, 12, 9),
       false},
  };
  for (const ShapeCase& c : cases) {
    TBitmap b(18, 16);
    TCanvas* cv = b.Canvas();
    cv->Pen()->SetWidth(c.width);
    cv->Pen()->SetStyle(c.style);
    cv->Brush()->SetColor(clRed);
    if (c.rectangle)
      cv->Rectangle(c.box);
    else
      cv->Ellipse(c.box.Left, c.box.Top, c.box.Right, c.box.Bottom);
    Coverage black = Cover(b, clBlack), red = Cover(b, clRed);
    if (c.black.Width() > 0) {
      EXPECT_EQ(black.bounds, c.black) << c.name;
    }
    EXPECT_EQ(black.count == 0, c.black.Width() == 0) << c.name;
    EXPECT_EQ(red.bounds, c.red) << c.name;
    if (c.rectangle) {
      EXPECT_EQ(red.count, c.red.Width() * c.red.Height()) << c.name;
    }
  }
  TBitmap f(16, 12);
  f.Canvas()->Brush()->SetColor(clBlack);
  f.Canvas()->FrameRect(Rect(2, 2, 12, 8));
  EXPECT_EQ(Cover(f, clBlack).bounds, Rect(2, 2, 12, 8));
  EXPECT_EQ(Cover(f, clBlack).count, 2 * 10 + 2 * 4);
}

// Text is opaque only when the brush is solid, until SetBkMode says
// otherwise, and the next change of the brush undoes that.
TEST(CanvasText, BackgroundFollowsTheBrushUnlessTheModeIsSet) {
  App();
  struct {
    const char* name;
    TBrushStyle style;
    int mode;  // 0: not set
    bool opaque;
  } cases[] = {
      {"solid brush", bsSolid, 0, true},
      {"clear brush", bsClear, 0, false},
      {"hatched brush", bsCross, 0, false},
      {"solid brush, transparent mode", bsSolid, TRANSPARENT, false},
      {"clear brush, opaque mode", bsClear, OPAQUE, true},
  };
  for (const auto& c : cases) {
    for (bool useTextOut : {false, true}) {
      TBitmap b(80, 30);
      TCanvas* cv = b.Canvas();
      cv->Brush()->SetColor(clRed);
      cv->FillRect(Rect(0, 0, 80, 30));
      cv->Brush()->SetColor(clWhite);
      cv->Brush()->SetStyle(c.style);
      if (c.mode != 0) SetBkMode(*cv, c.mode);
      EXPECT_EQ(GetBkMode(*cv), c.opaque ? OPAQUE : TRANSPARENT) << c.name;
      cv->Font()->SetColor(clBlack);
      TRect r = Rect(2, 2, 78, 28);
      if (useTextOut)
        cv->TextOut(2, 2, "x");
      else
        DrawText(cv, "x", r, DT_SINGLELINE | DT_NOPREFIX);
      // Beside the glyph inside its cell: white when opaque, still red when not.
      TColor beside = b.Pixel(3, 3);
      EXPECT_EQ(beside, c.opaque ? clWhite : clRed) << c.name << (useTextOut ? " TextOut" : " DrawText");
      EXPECT_EQ(b.Pixel(70, 20), clRed) << "outside the text's cells";
    }
  }
  TBitmap b(10, 10);
  SetBkMode(*b.Canvas(), TRANSPARENT);
  b.Canvas()->Brush()->SetColor(clYellow);
  EXPECT_EQ(GetBkMode(*b.Canvas()), OPAQUE) << "a new brush is selected with its own mode";
}

TEST(CanvasText, MeasuresLinesAndLaysThemOutDownTheMappedPage) {
  App();
  TBitmap b(200, 200);
  TCanvas* c = b.Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetSize(10);
  const int line = c->TextHeight("Wg");
  // The measured box narrows to the widest line and widens to a word that
  // does not fit.
  TRect r = Rect(10, 10, 500, 0);
  EXPECT_EQ(DrawText(c, "aa bb\ncccc", r, DT_CALCRECT | DT_WORDBREAK), 2 * line);
  EXPECT_EQ(r, Rect(10, 10, 10 + std::max(c->TextWidth("aa bb"), c->TextWidth("cccc")), 10 + 2 * line));
  TRect narrow = Rect(0, 0, 5, 0);
  DrawText(c, "wide words", narrow, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(narrow.Right, std::max(c->TextWidth("wide"), c->TextWidth("words")));
  EXPECT_EQ(narrow.Bottom, 2 * line);
  TRect split = Rect(0, 0, c->TextWidth("wide") - 1, 0);
  DrawText(c, "wide", split, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL);
  EXPECT_EQ(split.Bottom, 2 * line) << "an edit control breaks inside a word";

  // With y pointing up the lines still run from the top edge down the page.
  c->SetMapMode(MM_LOMETRIC);
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetHeight(-40);  // 4 mm
  c->Font()->SetColor(clBlack);
  TRect page = Rect(0, -100, 500, -400);  // 10 mm to 40 mm down
  TRect measured = page;
  int h = DrawText(c, "one\ntwo", measured, DT_CALCRECT);
  EXPECT_LT(measured.Bottom, measured.Top);
  EXPECT_EQ(measured.Top - measured.Bottom, h);
  DrawText(c, "one\ntwo", page, 0);
  c->SetMapMode(MM_TEXT);
  Coverage ink = Cover(b, clBlack);
  ASSERT_GT(ink.count, 0);
  // 10 mm is 38 pixels at 96 per inch; two lines of 4 mm text end above 72.
  EXPECT_GE(ink.bounds.Top, 37);
  EXPECT_LE(ink.bounds.Bottom, 72);
}

// TextRect turns its text with the font's orientation about the same point
// as TextOut does, and clips the turned text to its rectangle.
TEST(CanvasText, TextRectTurnsWithTheFontAsTextOutDoes) {
  App();
  // mm: on a page in 0.1 mm with y up (the point and the rectangle in those
  // units), where the text still runs down the page.
  auto ink = [](int orientation, bool rect, TRect clip, bool mm = false) {
    TBitmap b(120, 120);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(Rect(0, 0, 120, 120));
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetName("Arial");
    c->Font()->SetSize(14);
    c->Font()->SetColor(clBlack);
    c->Font()->SetOrientation(orientation);
    int at = 60;
    if (mm) {
      c->SetMapMode(MM_LOMETRIC);
      c->Font()->SetHeight(-50);
      at = 159;
      clip = Rect(0, 0, 318, -318);
    }
    if (rect)
      c->TextRect(clip, at, mm ? -at : at, "Wgh");
    else
      c->TextOut(at, mm ? -at : at, "Wgh");
    c->SetMapMode(MM_TEXT);
    return Cover(b, clBlack);
  };
  const TRect all = Rect(0, 0, 120, 120);
  for (bool mm : {false, true}) {
    for (int orientation : {0, 900, 2700, 450}) {
      const Coverage out = ink(orientation, false, all, mm), rect = ink(orientation, true, all, mm);
      ASSERT_GT(out.count, 0) << orientation << (mm ? " mm" : "");
      EXPECT_EQ(rect.bounds, out.bounds) << orientation << (mm ? " mm" : "");
      EXPECT_EQ(rect.count, out.count) << orientation << (mm ? " mm" : "");
    }
  }
  // Turned a quarter to the left the text runs up from the point.
  const Coverage up = ink(900, true, all);
  EXPECT_LE(up.bounds.Bottom, 62);
  EXPECT_LT(up.bounds.Right - up.bounds.Left, up.bounds.Bottom - up.bounds.Top);
  // The rectangle clips the turned text.
  const Coverage clipped = ink(900, true, Rect(0, 50, 120, 120));
  EXPECT_GE(clipped.bounds.Top, 50);
  EXPECT_GT(clipped.count, 0);
  EXPECT_LT(clipped.count, up.count);
  // The lowest orientation an int holds (a font read from a file can carry
  // it) turns the text as its remainder of whole turns does, either way.
  for (bool rect : {false, true}) {
    const Coverage lowest = ink(INT32_MIN, rect, all), same = ink(-848, rect, all);
    EXPECT_EQ(lowest.bounds, same.bounds) << rect;
    EXPECT_EQ(lowest.count, same.count) << rect;
  }
}

// Height = -MulDiv(Size, PixelsPerInch, 72) and back, halves rounded away
// from zero; a positive (cell) height reads as a negative size.
TEST(Font, PointSizesAndPixelHeightsConvertAsTheClassLibraryDoes) {
  struct {
    int ppi, size, height;
  } toHeight[] = {{96, 8, -11},  {96, 9, -12},   {96, 10, -13},  {96, 12, -16}, {120, 8, -13}, {120, 9, -15},
                  {300, 3, -13}, {300, 10, -42}, {600, 10, -83}, {72, 10, -10}, {96, -10, 13}};
  for (const auto& c : toHeight) {
    TFont f;
    f.SetPixelsPerInch(c.ppi);
    f.SetSize(c.size);
    EXPECT_EQ(f.Height(), c.height) << c.ppi << " ppi, " << c.size << " pt";
  }
  struct {
    int ppi, height, size;
  } toSize[] = {{96, -11, 8},   {96, -13, 10}, {96, -14, 11}, {96, -15, 11},
                {120, -20, 12}, {96, 16, -12}, {96, 0, 0}};
  for (const auto& c : toSize) {
    TFont f;
    f.SetPixelsPerInch(c.ppi);
    f.SetHeight(c.height);
    EXPECT_EQ(f.Size(), c.size) << c.ppi << " ppi, height " << c.height;
  }
  // Another resolution keeps the height, so the size read back changes;
  // Assign across resolutions goes through the point size.
  TFont screen;
  screen.SetHeight(-14);
  screen.SetCharset(204);
  screen.SetPixelsPerInch(120);
  EXPECT_EQ(screen.Height(), -14);
  EXPECT_EQ(screen.Size(), 8);
  screen.SetPixelsPerInch(96);
  TFont printer;
  printer.SetPixelsPerInch(600);
  printer.Assign(screen);
  EXPECT_EQ(printer.Height(), -92) << "11 points at 600 ppi";
  EXPECT_EQ(printer.Charset(), 204);
  EXPECT_EQ(printer.PixelsPerInch(), 600);
}

// The bytes of text are read in the code page of the font's charset, as the
// system reads them for a font of that charset.
TEST(Font, TextIsReadInTheCodePageOfItsCharset) {
  App();
  struct {
    TFontCharset charset;
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {DEFAULT_CHARSET, "\xC0\x80", "\u00C0\u20AC"},
      {ANSI_CHARSET, "\xE8", "\u00E8"},
      {RUSSIAN_CHARSET, "\xCF\xF0\xE8", "\u041F\u0440\u0438"},
      {EASTEUROPE_CHARSET, "\xE8\x9A", "\u010D\u0161"},
      {GREEK_CHARSET, "\xE1", "\u03B1"},
      {CHINESEBIG5_CHARSET, "\xBD\x54\xA9\x77", "\u78BA\u5B9A"},
      {OEM_CHARSET, "\xB3\xC4", "\u2502\u2500"},
  };
  for (const auto& c : cases) {
    TFont f;
    f.SetCharset(c.charset);
    EXPECT_EQ(f.ToQText(c.bytes), QString::fromUtf8(c.utf8)) << int(c.charset);
  }
  // What the canvas measures (and draws) is that text.
  TBitmap b(10, 10);
  b.Canvas()->Font()->SetCharset(RUSSIAN_CHARSET);
  EXPECT_EQ(
      b.Canvas()->TextWidth("\xD8\xD8\xD8"),
      QFontMetrics(b.Canvas()->Font()->ToQFont()).horizontalAdvance(QString::fromUtf8("\u0428\u0428\u0428")));
}

// Bold text is drawn with heavier strokes, not only wider: for each face the
// windows and grids name (Tahoma is the grids' default) the ink of bold
// letters per pixel of their advance is clearly more than that of regular ones.
TEST(Font, BoldStrokesAreHeavierInEveryFaceTheWindowsName) {
  App();
  const AnsiString text = "Hamburgefonstiv 0123";
  auto inkPerAdvance = [&](const char* face, int height, bool bold) {
    TBitmap b(400, 40);
    TCanvas* cv = b.Canvas();
    cv->Brush()->SetColor(clWhite);
    cv->FillRect(Rect(0, 0, 400, 40));
    cv->Font()->SetName(face);
    cv->Font()->SetHeight(height);
    cv->Font()->SetColor(clBlack);
    cv->Font()->SetStyle(bold ? TFontStyles{fsBold} : TFontStyles{});
    cv->TextOut(4, 4, text);
    double ink = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TColor c = b.Pixel(x, y);
        ink += 255 - ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3.0;
      }
    return ink / cv->TextWidth(text);
  };
  for (const char* face : {"Tahoma", "MS Sans Serif", "Times New Roman", "Arial", "Symbol"})
    for (int height : {-11, -16}) {
      const double regular = inkPerAdvance(face, height, false), bold = inkPerAdvance(face, height, true);
      EXPECT_GT(bold, regular * 1.2) << face << " " << height << ": regular " << regular << ", bold " << bold;
    }
}

}  // namespace
