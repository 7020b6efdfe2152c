// The mini-HTML renderer: measured sizes and line breaks over a table of
// markups, anchors and their hit rectangles, images by name and index, and
// what drawing puts on the canvas.
#include "grid/minihtml.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "grid/picturecontainer.h"
#include "painttest.h"
#include "platform/gui/textdraw.h"

namespace {

using painttest::ImageCanvas;

struct Out {
  bool hit = false;
  AnsiString link, plain, focused;
  int ex = 0, ey = 0, anchors = 0, index = -1;
  TRect anchorRect;
};

struct Opts {
  int x = -1, y = -1;
  int focus = -1;
  bool hitTest = false, measure = true, wrap = true, selected = false, blink = true;
  TImageList* images = nullptr;
  TPictureContainer* container = nullptr;
  THTMLPictureCache* cache = nullptr;
};

Out Render(TCanvas* cv, const AnsiString& src, const TRect& bounds, const Opts& o) {
  Out r;
  r.hit =
      RenderMiniHTML(cv, src, bounds, o.images, o.x, o.y, o.focus, 0, 1, o.hitTest, o.measure, false,
                     o.selected, o.blink, false, o.wrap, 1.0, clBlue, clNone, clNone, clGray, r.link, r.plain,
                     r.focused, r.ex, r.ey, r.anchors, r.index, r.anchorRect, o.cache, o.container);
  return r;
}

class MiniHTMLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { painttest::App(); }
  ImageCanvas ic{400, 200};
  TCanvas* cv = &ic.canvas;
  int W(const AnsiString& s) { return cv->TextWidth(s); }
  int Gh() { return cv->TextHeight("gh"); }
  Out Measure(const AnsiString& src, int width = 400, bool wrap = true) {
    Opts o;
    o.wrap = wrap;
    return Render(cv, src, Rect(0, 0, width, 1000), o);
  }
};

TEST_F(MiniHTMLTest, MeasuresATableOfMarkups) {
  TFont bold;
  bold.Assign(*cv->Font());
  bold.SetStyle({fsBold});
  TCanvas boldCanvas;
  boldCanvas.Font()->Assign(bold);
  struct Case {
    const char* src;
    int width;  // expected ExtentX
    int lines;  // expected ExtentY in lines of "gh"
    const char* plain;
  } cases[] = {
      {"", 0, 1, ""},
      {"abc", W("abc"), 1, "abc"},
      {"abc ", W("abc"), 1, "abc "},           // a trailing space does not count
      {"a<BR>bb", W("bb"), 2, "a\rbb"},        // line break tag
      {"a\r\nbb\rc", W("bb"), 3, "a\rbb\rc"},  // CR becomes a break, LF is dropped
      {"<b>bold</b>", boldCanvas.TextWidth("bold"), 1, "bold"},
      {"a<Z>hidden</Z>c", W("ac"), 1, "ahiddenc"},  // hidden text takes no room
      {"&lt;b&gt;x", W("<b>x"), 1, "<b>x"},         // escaped angle brackets are text
      {"x&nbsp;y", W("x y"), 1, "x y"},
      {"&amp;", W("&"), 1, "&&"},                         // one ampersand drawn
      {"&amp;amp;", W("&"), 1, "&&&"},                    // decodes over two sweeps
      {"a<unknown tag>b", W("ab"), 1, "ab"},              // unknown tags are swallowed
      {"abc<b", W("abc"), 1, "abc"},                      // a two-character tag rest is dropped
      {"abc<font color=\"clred\"", W("abc"), 1, "abc"},   // a tag without ">" drops the rest
      {"a<p align=\"right\">b</p>c", W("ab"), 2, "abc"},  // </P> ends the line
      {"a<hr>b", W("a"), 2, "ab"},
  };
  for (const Case& c : cases) {
    Out r = Measure(c.src);
    EXPECT_EQ(r.ex, c.width) << c.src;
    EXPECT_EQ(r.ey, c.lines * Gh()) << c.src;
    EXPECT_EQ(r.plain, c.plain) << c.src;
  }
}

TEST_F(MiniHTMLTest, BreaksWordsAtTheLineWidthOrCutsWithoutWordWrap) {
  int word = W("wwww ");
  Out wrapped = Measure("wwww wwww wwww", word + 2);
  EXPECT_EQ(wrapped.ey, 3 * Gh());
  EXPECT_EQ(wrapped.ex, W("wwww"));

  // Without word wrap the whole text is one line and what follows a line that
  // overflows is dropped.
  Out cut = Measure("wwww <b>wwww</b><br>next", word + 6, false);
  EXPECT_EQ(cut.ey, Gh());

  // A word continued after a tag stays on its line.
  Out joined = Measure("wwww<b>ww</b>", W("wwww") + 2);
  EXPECT_EQ(joined.ey, Gh());

  // In a cell of no width every run is wider than the line, so each counts as
  // fitting: one line, and the layout ends.
  Out zero = Measure("a b c", 0);
  EXPECT_EQ(zero.ey, Gh());
}

TEST_F(MiniHTMLTest, ListsIndentTwelvePixelsPerLevelAndStartALinePerItem) {
  Out one = Measure("<ul><li>a<li>b</ul>");
  EXPECT_EQ(one.ey, 2 * Gh());
  EXPECT_EQ(one.ex, 12 + W("a"));
  Out nested = Measure("<ul><li>a<ul><li>b</ul></ul>");
  EXPECT_EQ(nested.ex, 24 + W("b"));
  // A closing list tag without an open list only ends underlining.
  EXPECT_EQ(Measure("</ul>x").ex, W("x"));
  // An item outside any list has no bullet: nothing is drawn left of the bounds, in the cell beside.
  Opts o;
  o.measure = false;
  Render(cv, "<li>x", Rect(50, 0, 300, 40), o);
  const QImage& img = ic.End();
  EXPECT_EQ(painttest::CountInk(img, QRect(0, 0, 50, 40)), 0);
  EXPECT_GT(painttest::CountInk(img, QRect(50, 0, 250, 40)), 0);
}

TEST_F(MiniHTMLTest, NestedFontsGrowTheLineAndCloseBackToTheBaseFont) {
  TCanvas big;
  big.Font()->Assign(*cv->Font());
  big.Font()->SetSize(16);
  Out r = Measure("<font size=\"5\">Big</font>small");
  EXPECT_EQ(r.ey, big.TextHeight("Big"));
  EXPECT_EQ(r.ex, big.TextWidth("Big") + W("small"));
  // The canvas font is as it was after the call.
  EXPECT_EQ(cv->Font()->Height(), -13);
  EXPECT_FALSE(cv->Font()->Style().contains(fsBold));

  Out face = Measure("<font face=\"Liberation Mono\">iii</font>iii");
  TCanvas mono;
  mono.Font()->Assign(*cv->Font());
  mono.Font()->SetName("Liberation Mono");
  EXPECT_EQ(face.ex, mono.TextWidth("iii") + W("iii"));

  // An absurd size is laid out in a bounded font, not a font of a million points.
  Out huge = Measure("<font size=\"99999999\">x</font>");
  EXPECT_GT(huge.ey, Gh());
  EXPECT_LT(huge.ey, 5000);
}

TEST_F(MiniHTMLTest, FindsTheAnchorUnderAPointWithItsRectangle) {
  const AnsiString src = "go <a href=\"first\">one</a> and<br><a href=\"second\">two</a>";
  int left = 1 + W("go ");
  Opts o;
  o.hitTest = true;
  o.measure = false;
  o.x = left + 3;
  o.y = Gh() / 2;
  Out r = Render(cv, src, Rect(0, 0, 400, 200), o);
  EXPECT_TRUE(r.hit);
  EXPECT_EQ(r.link, "first");
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.anchors, 2);
  EXPECT_EQ(r.anchorRect.Left, left);
  EXPECT_EQ(r.anchorRect.Top, 0);
  EXPECT_EQ(r.anchorRect.Bottom, Gh());

  o.x = 1 + 3;
  o.y = Gh() + Gh() / 2;
  r = Render(cv, src, Rect(0, 0, 400, 200), o);
  EXPECT_TRUE(r.hit);
  EXPECT_EQ(r.link, "second");
  EXPECT_EQ(r.index, 2);
  EXPECT_EQ(r.anchorRect.Top, Gh());

  o.x = 1;  // over "go"
  o.y = Gh() / 2;
  r = Render(cv, src, Rect(0, 0, 400, 200), o);
  EXPECT_FALSE(r.hit);
  EXPECT_EQ(r.link, "");
  EXPECT_EQ(r.index, -1);
}

TEST_F(MiniHTMLTest, HitTestingDrawsNothingAndCentredAnchorsAreFoundWhereTheyAreShown) {
  const AnsiString src = "<p align=\"center\"><a href=\"mid\">xx</a></p>";
  int left = 1 + (399 - W("xx")) / 2;
  Opts o;
  o.hitTest = true;
  o.measure = false;
  o.x = left + 2;
  o.y = Gh() / 2;
  Out r = Render(cv, src, Rect(0, 0, 400, 200), o);
  EXPECT_EQ(r.link, "mid");
  o.x = 5;  // where the text would be when left-aligned
  EXPECT_EQ(Render(cv, src, Rect(0, 0, 400, 200), o).link, "");
  EXPECT_EQ(painttest::CountInk(ic.End(), QRect(0, 0, 400, 200)), 0);
}

TEST_F(MiniHTMLTest, ReportsTheFocusedAnchor) {
  Opts o;
  o.measure = false;
  o.focus = 1;
  Out r = Render(cv, "<a href=\"a\">A</a> <a href=\"b\">B</a>", Rect(0, 0, 400, 200), o);
  EXPECT_EQ(r.focused, "b");
}

TEST_F(MiniHTMLTest, ImagesByNameIndexOrUrlTakeTheirSizeAndMissingOnesTakeNone) {
  TPictureContainer container(nullptr);
  QImage pic(20, 40, QImage::Format_RGB32);
  pic.fill(Qt::red);
  TBitmap bmp;
  bmp.SetImage(pic);
  TMemoryStream stream;
  bmp.SaveToStream(&stream);
  stream.SetPosition(0);
  TPictureItem* item = container.Items()->Add();
  item->SetName("Red");
  item->Picture()->LoadFromStream(&stream);

  TImageList images(nullptr);
  images.SetWidth(10);
  images.SetHeight(12);
  TBitmap strip(20, 12);
  images.Add(&strip, nullptr);
  ASSERT_EQ(images.Count(), 2);

  THTMLPictureCache cache;
  Opts o;
  o.container = &container;
  o.images = &images;
  o.cache = &cache;
  struct Case {
    const char* src;
    int width, height;
  } cases[] = {
      {"a<img src=\"red\">b", W("ab") + 20, 40},
      {"a<img src=\"RED\" width=\"5\" height=\"6\">b", W("ab") + 5, Gh()},
      {"a<img src=\"missing\">b", W("ab"), Gh()},
      {"a<img src=\"idx:1\">b", W("ab") + 10, Gh()},
      {"a<img src=\"idx:2\">b", W("ab"), Gh()},  // beyond the list
      {"a<img src=\"file:///nonexistent/x.bmp\">b", W("ab"), Gh()},
      {"a<img src=\"red", W("a") + 20, 40},  // an open quote takes the rest of the tag
  };
  for (const Case& c : cases) {
    Out r = Render(cv, c.src, Rect(0, 0, 400, 1000), o);
    EXPECT_EQ(r.ex, c.width) << c.src;
    EXPECT_EQ(r.ey, std::max(c.height, Gh())) << c.src;
  }
  // Pictures asked for by URL stay in the cache under their upper-cased URL.
  EXPECT_NE(cache.FindPicture("FILE:///NONEXISTENT/X.BMP"), nullptr);
  // Without an image list or container the same markup measures as text.
  Opts none;
  EXPECT_EQ(Render(cv, "a<img src=\"idx:1\"><img src=\"red\">b", Rect(0, 0, 400, 1000), none).ex, W("ab"));
}

TEST_F(MiniHTMLTest, ImageThatDoesNotFitStartsTheNextLine) {
  TImageList images(nullptr);
  images.SetWidth(30);
  images.SetHeight(30);
  TBitmap b(30, 30);
  images.Add(&b, nullptr);
  Opts o;
  o.images = &images;
  Out r = Render(cv, "wwww<img src=\"idx:0\">", Rect(0, 0, W("wwww") + 20, 1000), o);
  EXPECT_EQ(r.ey, Gh() + 30);
}

TEST_F(MiniHTMLTest, DrawsColoursHighlightShadowAndEllipsis) {
  Opts o;
  o.measure = false;
  Render(cv, "<font color=\"#FF0000\">XXXX</font> <hi>HHHH</hi>", Rect(0, 0, 400, 40), o);
  Render(cv, "<font color=\"clblue\" bgcolor=\"clyellow\">BBBB</font>", Rect(0, 40, 400, 80), o);
  Render(cv, "<shad>SSSS</shad>", Rect(0, 80, 400, 120), o);
  o.wrap = false;
  Render(cv, "a long line of text that does not fit", Rect(0, 120, 80, 160), o);
  Render(cv, "<e>errr</e>", Rect(0, 160, 400, 200), o);
  const QImage& img = ic.End();
  painttest::Save(img, "minihtml_draw.png");
  EXPECT_GT(painttest::CountColor(img, QRect(0, 0, W("XXXX") + 2, 40), qRgb(255, 0, 0), 80), 10);
  EXPECT_GT(painttest::CountColor(img, QRect(0, 0, 400, 40), ToQColor(clHighlight).rgb(), 0), 50);
  EXPECT_GT(painttest::CountColor(img, QRect(0, 40, 400, 40), qRgb(255, 255, 0), 0), 50);
  EXPECT_GT(painttest::CountColor(img, QRect(0, 40, 400, 40), qRgb(0, 0, 255), 80), 5);
  EXPECT_GT(painttest::CountColor(img, QRect(0, 80, 400, 40), qRgb(128, 128, 128), 30), 5);
  // The cut line stays inside its 80 pixels.
  EXPECT_EQ(painttest::CountInk(img, QRect(81, 120, 300, 40)), 0);
  EXPECT_GT(painttest::CountInk(img, QRect(0, 120, 80, 40)), 20);
  EXPECT_GT(painttest::CountColor(img, QRect(0, 160, 400, 40), qRgb(255, 0, 0), 0), 5);
}

TEST_F(MiniHTMLTest, SelectedTextKeepsItsColourAndHiddenBlinkTakesTheBackground) {
  cv->Font()->SetColor(clGreen);
  Opts o;
  o.measure = false;
  o.selected = true;
  Render(cv, "<font color=\"clred\">RRRR</font>", Rect(0, 0, 400, 40), o);
  o.selected = false;
  o.blink = false;
  Render(cv, "<blink>BBBB</blink>", Rect(0, 40, 400, 80), o);
  const QImage& img = ic.End();
  EXPECT_EQ(painttest::CountColor(img, QRect(0, 0, 400, 40), qRgb(255, 0, 0), 80), 0);
  EXPECT_GT(painttest::CountColor(img, QRect(0, 0, 400, 40), qRgb(0, 128, 0), 60), 5);
  EXPECT_EQ(painttest::CountInk(img, QRect(0, 40, 400, 40)), 0);
}

TEST_F(MiniHTMLTest, EachLineIsDrawnWithTheTagsInForceWhereItStarts) {
  // Hidden text that runs on past a line break hides nothing before it.
  Opts o;
  o.measure = false;
  Render(cv, "XX<z>yy<br>zz</z>WW", Rect(0, 0, 400, 200), o);
  const QImage& img = ic.End();
  EXPECT_GT(painttest::CountInk(img, QRect(0, 0, W("XX") + 1, Gh())), 10);
  EXPECT_EQ(painttest::CountInk(img, QRect(W("XX") + 2, 0, 100, Gh())), 0);
  EXPECT_EQ(painttest::CountInk(img, QRect(W("WW") + 4, Gh(), 100, Gh())), 0);
  EXPECT_GT(painttest::CountInk(img, QRect(0, Gh(), W("WW") + 2, Gh())), 10);
}

// Offsets and sizes in the markup beyond any page are taken at a bound, so
// that they cannot wrap the line's width round to a negative one.
TEST_F(MiniHTMLTest, HugeOffsetsInTheMarkupAreBounded) {
  // The text after an offset wider than the line starts the next line.
  Out r = Measure("<ind x=\"2147483647\">a");
  EXPECT_EQ(r.ex, 32767);
  EXPECT_EQ(r.ey, 2 * Gh());
  // An offset that is no number at all is ignored.
  r = Measure("<ind x=\"99999999999\">a");
  EXPECT_EQ(r.ex, W("a"));
  // A paragraph indented off the page lays out as usual, and hit-testing it finds nothing.
  Opts o;
  o.hitTest = true;
  o.measure = false;
  o.x = 5;
  o.y = 5;
  r = Render(cv, "<p indent=\"2147483647\"><a href=\"x\">a</a></p>", Rect(0, 0, 400, 100), o);
  EXPECT_FALSE(r.hit);
  EXPECT_EQ(r.link, "");
}

TEST_F(MiniHTMLTest, TextBelowTheBoundsIsNotDrawn) {
  AnsiString many;
  for (int i = 0; i < 2000; ++i) many += "line<br>";
  Opts o;
  o.measure = false;
  Out r = Render(cv, many, Rect(0, 0, 400, 40), o);
  EXPECT_LT(r.ey, 40 + 2 * Gh());
  Out all = Measure(many);
  EXPECT_EQ(all.ey, 2000 * Gh());
}

TEST(MiniHTMLHelpers, ColoursAndNumbers) {
  EXPECT_EQ(ColorNameToColor("clred"), 0x0000FF);
  EXPECT_EQ(ColorNameToColor("clmaroon"), 0x000080);
  EXPECT_EQ(ColorNameToColor("clbtnface"), clBtnFace);
  EXPECT_EQ(ColorNameToColor("clinfobk"), clInfoBk);
  EXPECT_EQ(ColorNameToColor("nosuch"), 0);
  EXPECT_EQ(HexToColor("#FF8000"), 0x0080FF);
  EXPECT_EQ(HexToColor("#ff8000"), 0x0080FF);
  EXPECT_EQ(HexToColor("#F"), 0x0000F0);  // short values read as zeros, never past the end
  EXPECT_EQ(HexByteValue("1F"), 31);
  EXPECT_EQ(HexByteValue("1"), 0);
  EXPECT_EQ(ValToInt("12px"), 12);
  EXPECT_EQ(ValToInt("-7"), -7);
  EXPECT_EQ(ValToInt("x"), 0);
  EXPECT_EQ(PosNoCase("bc", "ABCD"), 2);
  AnsiString s = "aXbxc";
  EXPECT_TRUE(ReplaceFirst("x", "-", s));
  EXPECT_EQ(s, "a-bxc");
  EXPECT_EQ(UnwrapHashTag("a<#b>c"), "a#bc");
  EXPECT_EQ(UnwrapHashTag("a<#b"), "a#b");
}

}  // namespace

namespace {

// Tabs reach the next stop of eight average characters. A text of many tabs
// costs measurements in proportion to its tabs, where re-measuring the line
// for every space a tab became grew with the square of them (1,600 tabs did
// not finish in minutes).
TEST_F(MiniHTMLTest, ManyTabsCostMeasurementsInProportionToThem) {
  const QFontMetrics fm(cv->Font()->ToQFont());
  const int stop = 8 * fm.averageCharWidth(), b = W("b"), space = W(" ");
  for (int tabs : {100, 1600}) {
    AnsiString src = "a";
    for (int i = 0; i < tabs; ++i) src += "\tb";
    const uint64_t before = TextMeasureCalls();
    const Out measured = Measure(src, 400, false);
    Opts draw;
    draw.measure = false;
    draw.wrap = false;
    Render(cv, src, Rect(0, 0, 400, 200), draw);
    EXPECT_LT(TextMeasureCalls() - before, uint64_t(8 * tabs + 200)) << tabs;
    // Each "b" stands at a stop or just after it (a tab is whole spaces, so
    // up to a space past it); the pixels round.
    EXPECT_GE(measured.ex, tabs * stop + b - 1) << tabs;
    EXPECT_LE(measured.ex, tabs * stop + b + 2 * space) << tabs;
  }
}

}  // namespace
