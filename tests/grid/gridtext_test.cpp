// The grid's text helpers: line-break codings as round trips and fixed
// outputs, text kinds, number preparation, the filter matcher, dates, proper
// case, the tag helpers and the small drawing helpers.
#include "grid/gridtext.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "grid/gridresources.h"
#include "platform/gui/bitmaps.h"
#include "tests/grid/gridtest.h"

namespace {

const AnsiString CRLF = "\r\n";

// LfToFile codes a line break as TAB then BS, so "a" CR LF "b" becomes "a\t\bb". FileToLf with
// true decodes every coded break. With false it stops at the first coded break, so only "a" comes
// back.
TEST(GridText, LineBreakCodings) {
  const AnsiString cell = "a" + CRLF + "b";
  EXPECT_EQ(LfToFile(cell), AnsiString("a\t\bb"));
  EXPECT_EQ(FileToLf(LfToFile(cell), true), cell);
  EXPECT_EQ(FileToLf(LfToFile(cell), false), "a");
  // Every text comes back: line breaks whether CR LF, CR alone or LF after a
  // CR (an LF alone is not coded and stays), and the bytes the coding uses,
  // which a text holding them has escaped. A TAB or BS in a file of old,
  // without the escape, is the coding of a line break.
  for (const char* text : {"a\r\nb", "a\rb", "a\r\r\nb\r", "\r\n", "a\nb", "a\r\nb\nc", "a\tb", "\t\r\n\b",
                           "x\x1b", "\x1bt\x1b", "\b", "a\t\x1a\x1b\x1b\r"})
    EXPECT_EQ(FileToLf(LfToFile(text), true), text) << text;
  // A TAB in the text is written as ESC then 't', so it cannot be taken for the first byte of a
  // coded break. The CR LF after it becomes TAB BS as usual.
  EXPECT_EQ(LfToFile("a\tb\r\nc"), "a\x1btb\t\bc");
  // BS is escaped as ESC then 'b', and ESC itself as ESC then 'e', so a text may hold every byte
  // the coding uses.
  EXPECT_EQ(LfToFile("\b\x1b"),
            "\x1b"
            "b\x1b"
            "e");
  // An unescaped TAB read from a file becomes a lone CR, and an unescaped BS becomes LF, so files
  // written before the escape existed still load.
  EXPECT_EQ(FileToLf("a\tb", true), "a\rb");
  EXPECT_EQ(FileToLf("a\bb", true), "a\nb");
  // With false the result ends at the first coded break. The escaped TAB before that break still
  // comes back as a TAB.
  EXPECT_EQ(FileToLf(LfToFile("a\tb\r\nc"), false), "a\tb");
  EXPECT_EQ(FileToLf(LfToFile("a\rb"), false), "a");

  AnsiString csv = "x" + CRLF + "y";
  // The CR LF becomes a lone LF and the field is wrapped in double quotes. CSVToLineFeeds turns
  // the LF back into CR LF on text that has no quotes.
  LineFeedsToCSV(csv);
  EXPECT_EQ(csv, "\"x\ny\"");
  AnsiString back = "x\ny";
  CSVToLineFeeds(back);
  EXPECT_EQ(back, "x" + CRLF + "y");

  AnsiString java = cell;
  // In the Java form each CR LF is a single '~', and JavaToLineFeeds restores CR LF.
  LineFeedsToJava(java);
  EXPECT_EQ(java, "a~b");
  JavaToLineFeeds(java);
  EXPECT_EQ(java, cell);

  // LFToCLF writes a backslash and 'n', but CLFToLF reads that back as a lone CR, not CR LF, so
  // the two are not inverses.
  EXPECT_EQ(LFToCLF(cell), "a\\nb");
  EXPECT_EQ(CLFToLF("a\\nb"), "a\rb");
  EXPECT_EQ(LineFeedsToXLS(cell), "a\nb");
  EXPECT_EQ(HTMLLineBreaks(cell), "a<br>\nb");
  EXPECT_EQ(HTMLLineBreaks("plain"), "plain");
  // With true each break becomes "<BR>"; with false the break is dropped and the lines run
  // together.
  EXPECT_EQ(LineBreaksToBR(cell, true), "a<BR>b");
  EXPECT_EQ(LineBreaksToBR(cell, false), "ab");
}

TEST(GridText, LinesAndTokens) {
  AnsiString s = "one" + CRLF + "two\rthree";
  // With true, both CR LF and a lone CR count as breaks, giving "one", "two" and "three" = 3
  // lines. With false the text counts as 1 line.
  EXPECT_EQ(LinesInText(s, true), 3);
  EXPECT_EQ(LinesInText(s, false), 1);
  // GetNextLine returns the text before the first break and removes that text and the break from
  // s.
  EXPECT_EQ(GetNextLine(s, true), "one");
  EXPECT_EQ(s, "two\rthree");
  // With false the call returns "two" and empties s, so "three" is dropped as well.
  EXPECT_EQ(GetNextLine(s, false), "two");
  EXPECT_EQ(s, "");

  AnsiString t = "key=value";
  EXPECT_EQ(GetToken(t, "="), "key");
  EXPECT_EQ(t, "value");
  // When the delimiter is absent, GetToken returns an empty string and leaves the source
  // unchanged.
  EXPECT_EQ(GetToken(t, ";"), "");
  EXPECT_EQ(t, "value");

  // SinglePos gives the 1-based position of the first mark that is not part of a doubled pair. In
  // "a''b'c" positions 2 and 3 form a pair, so the answer is 5. It returns 0 when every mark is
  // paired.
  EXPECT_EQ(SinglePos('\'', "a''b'c"), 5);
  EXPECT_EQ(SinglePos('\'', "a''b"), 0);
  EXPECT_EQ(SinglePos('\'', "'''"), 3);
  // Pairs are skipped. The marks at positions 1, 3 and 8 stand alone, giving 3.
  EXPECT_EQ(NumSingleChar('\'', "'a'b''c'"), 3);
  // Each pair becomes one mark, also pairs in a row and at the start.
  const std::pair<const char*, const char*> undouble[] = {
      {"", ""},       {"'", "'"},           {"''", "'"},        {"'''", "''"},
      {"''''", "''"}, {"''a'''b", "'a''b"}, {"a''''b", "a''b"}, {"''''''", "'''"},
      {"ab", "ab"},   {"a'b'", "a'b'"},
  };
  // Marks are paired from the left, so "'''" becomes one mark from the pair followed by the lone
  // third mark.
  for (const auto& [in, want] : undouble) EXPECT_EQ(DoubleToSingleChar('\'', in), want) << in;
  // The second string is scanned in order, and its first character found in the first string is
  // returned: in "abzy", 'z' comes before 'y'. The result is '\0' when no character is found.
  EXPECT_EQ(FirstChar("xyz", "abzy"), 'z');
  EXPECT_EQ(FirstChar("q", "abc"), '\0');
  // The format is "[Left:Top][Right:Bottom]".
  EXPECT_EQ(RectString(Rect(1, 2, 3, 4)), "[1:2][3:4]");

  TPoint p{-1, -1};
  // "r12c3" sets X to the column 3 and Y to the row 12. A non-digit, or the letters in the other
  // order, make the call fail and leave p as it was.
  EXPECT_TRUE(NameToCell("r12c3", p));
  EXPECT_EQ(p.X, 3);
  EXPECT_EQ(p.Y, 12);
  p = {-1, -1};
  EXPECT_FALSE(NameToCell("R1Cx", p));
  EXPECT_FALSE(NameToCell("C1R1", p));
  EXPECT_EQ(p.X, -1);
}

TEST(GridText, TextKindsAndNumbers) {
  struct Case {
    const char* text;
    TTextType kind;
  } kinds[] = {{"", ttText},      {"=A1+1", ttFormula}, {"{\\rtf1 x}", ttRTF}, {"<b>bold</b>", ttHTML},
               {"a < b", ttText}, {"x<i>y", ttHTML}};
  // A leading '=' gives a formula and "{\rtf" gives RTF. HTML needs an actual tag, so "a < b"
  // stays text. With false, tags are not looked for at all.
  for (const auto& k : kinds) EXPECT_EQ(TextType(k.text, true), k.kind) << k.text;
  EXPECT_EQ(TextType("<b>x</b>", false), ttText);

  struct Auto {
    const char* text;
    TAutoType type;
  } autos[] = {{"", atString},      {"123", atNumeric}, {"-7", atNumeric},   {"1,234.5", atFloat},
               {"1.5", atFloat},    {",123", atString}, {"1,2,3", atString}, {"--1", atString},
               {"1.2.3", atString}, {"12a", atString}};
  // Digits with an optional leading minus are numeric, and a thousands comma or a decimal point
  // makes a float. A leading comma, "1,2,3", a doubled minus, a second point or trailing letters
  // make a string.
  for (const auto& a : autos) EXPECT_EQ(IsType(a.text), a.type) << a.text;

  struct Sep {
    const char* in;
    const char* out;
  } seps[] = {{"$1,200.50", "1200.50"}, {"(42)", "-42"}, {" -3.5 ", "-3.5"}, {"", ""}, {"12 kg", "12"}};
  // A currency sign and thousands commas are dropped, parentheses become a leading minus, spaces
  // are trimmed, and a unit after a space is cut off.
  for (const auto& s : seps) EXPECT_EQ(RemoveSeps(s.in), s.out) << s.in;

  // The colour's bytes come out in reverse order: 0x00332211 gives "112233".
  EXPECT_EQ(HTMLColor(0x00332211), "112233");
  EXPECT_TRUE(IsURL("http://x"));
  EXPECT_TRUE(IsURL("mailto:a@b"));
  EXPECT_FALSE(IsURL("www.x"));
  AnsiString u = "http://host/x";
  StripURLProtocol(u);
  EXPECT_EQ(u, "host/x");
}

TEST(GridText, FilterMatching) {
  struct Case {
    const char* filter;
    const char* value;
    bool cs;
    bool match;
  } cases[] = {
      {">5 & <10", "7", true, true}, {">5 & <10", "12", true, false}, {"a*;b*", "bob", true, true},
      {"!a*", "abc", true, false},   {"!a*", "xyz", true, true},      {"a?c", "abc", true, true},
      {"a?c", "abbc", true, false},  {"*b*", "abc", true, true},      {"ABC", "abc", false, true},
      {"ABC", "abc", true, false},   {">=5", "5", true, true},        {"<=5", "6", true, false},
      {">b", "c", true, true},       {"a* ^ c*", "cat", true, true},  {"*", "", true, true},
  };
  // In these filters '&' joins terms that must all hold, while ';' and '^' join alternatives. A
  // leading '!' negates a term, '*' and '?' are wildcards, and a leading comparison operator
  // compares the value against the rest of the term.
  for (const auto& c : cases)
    EXPECT_EQ(MatchStrEx(c.filter, c.value, c.cs), c.match) << c.filter << " / " << c.value;
}

TEST(GridText, Dates) {
  uint16_t y, m, d;
  // The two-digit year 99 becomes 1999, while 05 in the EU form becomes 2005.
  DecodeDate(StrToShortdateUS("12/31/99"), y, m, d);
  EXPECT_EQ(y, 1999);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 31);
  DecodeDate(StrToShortdateUS("1/2/2003"), y, m, d);
  EXPECT_EQ(y, 3903);
  DecodeDate(StrToShortDateEU("31.12.05"), y, m, d);
  EXPECT_EQ(y, 2005);
  EXPECT_EQ(m, 12);
  // An impossible month or day, or a non-digit, yields 0 rather than a date.
  EXPECT_EQ(StrToShortdateUS("13/45/99"), 0);
  EXPECT_EQ(StrToShortdateUS("x/1/99"), 0);

  TDateTime date = 0;
  EXPECT_TRUE(ParseFilterDate("3/4/2001", date));  // m/d/yyyy
  DecodeDate(date, y, m, d);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 4);
  EXPECT_FALSE(ParseFilterDate("13/4/2001", date));
  EXPECT_TRUE(MatchStrEx(">1/15/2001", "3/4/2001", true));  // dates compare as dates, not bytes

  // The call here adds one month: 15 Dec 2001 rolls over into January 2002. From 31 Jan the target
  // day does not exist in February, so EConvertError is thrown.
  DecodeDate(GetNextDate(EncodeDate(2001, 12, 15), 0, 1, 0, 0), y, m, d);
  EXPECT_EQ(y, 2002);
  EXPECT_EQ(m, 1);
  EXPECT_THROW(GetNextDate(EncodeDate(2001, 1, 31), 0, 1, 0, 0), EConvertError);
}

TEST(GridText, ProperCase) {
  // Each word gets an upper-case first letter and lower-case rest. A letter after an apostrophe or
  // after "Mc" is also raised. Roman numerals get no special treatment: "vIIi" becomes "Viii".
  EXPECT_EQ(ShiftCase("jOHN o'neil"), "John O'Neil");
  EXPECT_EQ(ShiftCase("McDONALD"), "McDonald");
  EXPECT_EQ(ShiftCase("henry vIIi"), "Henry Viii");
}

TEST(GridText, TagHelpers) {
  // A '<' with no closing '>' is kept as text. StripHTMLTags turns <br> into CR LF, while
  // StripTags drops every tag, including <br>.
  EXPECT_EQ(StripHTMLTags("a<b"), "a<b");
  EXPECT_EQ(StripHTMLTags("<b>x</b><br>y"), "x" + CRLF + "y");
  EXPECT_EQ(StripTags("<b>x</b><br>y"), "xy");
  // The visible position is 1-based and tags are skipped: the second visible character 'b' is raw
  // position 5 in "<b>ab</b>". One past the end maps to itself, and anything further returns 0.
  EXPECT_EQ(VisibleToRawPos("<b>ab</b>", 1), 1);
  EXPECT_EQ(VisibleToRawPos("<b>ab</b>", 2), 5);
  EXPECT_EQ(VisibleToRawPos("ab", 3), 3);
  EXPECT_EQ(VisibleToRawPos("ab", 4), 0);
  int pos = 0;
  EXPECT_EQ(FindWordFrom("AB", "xxab", 1, pos, false), 3);
  // Every occurrence is wrapped, including adjacent ones. With false the match ignores case, keeps
  // the text's own case and never matches inside a tag.
  EXPECT_EQ(WrapInTag("abcab", "ab", "hi", true), "<hi>ab</hi>c<hi>ab</hi>");
  EXPECT_EQ(WrapInTag("abab", "ab", "hi", true), "<hi>ab</hi><hi>ab</hi>");
  EXPECT_EQ(WrapInTag("<b>Abc</b>", "ab", "e", false), "<b><e>Ab</e>c</b>");
  // Opening and closing tags are matched regardless of case and removed, and their content is
  // kept.
  EXPECT_EQ(RemoveTag("<HI>ab</hi>c<hi>ab</hi>", "hi"), "abcab");
}

// StringToOem converts to the OEM code page and OemToString converts back, so the round trip
// restores the original bytes.
TEST(GridText, OemRoundTrip) {
  AnsiString s =
      "Gr\xFC\xDF"
      "e";
  AnsiString o = s;
  StringToOem(o);
  EXPECT_EQ(o,
            "Gr\x81\xE1"
            "e");
  OemToString(o);
  EXPECT_EQ(o, s);
}

}  // namespace

namespace {

// Runs a drawing on a white 40 x 40 image and returns it.
template <typename F>
QImage Drawn(F draw) {
  gridtest::App();
  QImage image(40, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  TCanvas canvas;
  canvas.SetHandle(&p);
  draw(&canvas);
  // The handle is cleared before the painter is destroyed at the end of the function, so the
  // canvas does not keep a pointer to it.
  canvas.SetHandle(nullptr);
  return image;
}

TEST(GridTextDrawing, TransparentBitmapsAndErrorLines) {
  // This is a yellow 4 x 4 bitmap whose bottom-right quarter is black. Stretched into 8 x 8, the
  // black covers 4..8.
  TBitmap bitmap(4, 4);
  bitmap.Canvas()->Brush()->SetColor(clYellow);
  bitmap.Canvas()->FillRect(Rect(0, 0, 4, 4));
  bitmap.Canvas()->Brush()->SetColor(clBlack);
  bitmap.Canvas()->FillRect(Rect(2, 2, 4, 4));
  QImage out = Drawn([&](TCanvas* c) { DrawBitmapTransp(c, &bitmap, clRed, Rect(0, 0, 8, 8)); });
  EXPECT_EQ(out.pixelColor(1, 1), QColor(Qt::red));  // the top-left colour took the given one
  EXPECT_EQ(out.pixelColor(6, 6), QColor(Qt::black));
  EXPECT_EQ(out.pixelColor(20, 20), QColor(Qt::white));

  // The resources are registered before the leaf bitmap is looked up by its name.
  grid::RegisterGridResources();
  QImage leaf =
      Drawn([](TCanvas* c) { DrawBitmapResourceTransp(c, clBlue, Rect(0, 0, 16, 16), "ZGLEAFOPEN"); });
  EXPECT_EQ(leaf.pixelColor(0, 0), QColor(Qt::blue));

  QImage wave = Drawn([](TCanvas* c) { DrawErrorLines(nullptr, c, "abcdef", Rect(0, 0, 40, 20), 10, 1, 3); });
  // Reddish pixels are counted with loose bounds, since the wave's edges blend into the white
  // background.
  int red = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (wave.pixelColor(x, y).red() > 200 && wave.pixelColor(x, y).green() < 80) ++red;
  EXPECT_GT(red, 5);
  for (int y = 0; y < 13; ++y) EXPECT_NE(wave.pixelColor(20, y), QColor(Qt::red));  // below the text only
}

}  // namespace
