// Fixed-width text both ways, the aligned text table, and the HTML and XML
// exports, byte for byte.
#include <QFile>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstring>

#include "platform/gui/qtext.h"
#include "tests/grid/exchangetest.h"

namespace {

using gridtest::Fixture;
using gridtest::ReadBytes;
using gridtest::TempDir;
using gridtest::WriteBytes;

// SaveToFixed fills the empty list with one width per column, the longest text plus one: column 0
// gets 4 from "abc", column 1 gets 6 from "fghij", and column 2 gets 10 from "long text". Each
// text is padded to its width, so the first line is "abc " + "d     " + "long text ".
TEST(GridFixed, WidthsComeFromTheListOrTheLongestTextAndTextsAreCut) {
  TempDir dir;
  const AnsiString name = dir.File("f.txt");
  Fixture f(3, 2, 0, 0);
  gridtest::Fill(f.grid, {{"abc", "d", "long text"}, {"e", "fghij", ""}});
  // An empty list asks the grid to work out the widths and hand them back in it.
  TIntList widths(0, 0);
  f.grid->SaveToFixed(name, &widths);
  ASSERT_EQ(widths.Count(), 3);
  EXPECT_EQ(widths.Items(1), 6);  // longest text plus one
  EXPECT_EQ(ReadBytes(name), "abc d     long text \r\ne   fghij           \r\n");
  TIntList narrow(0, 0);
  narrow.Add(2);
  narrow.Add(3);
  narrow.Add(4);
  // Given widths are used as they are, with no separating space added, and longer texts are cut:
  // widths 2, 3 and 4 turn "abc", "d" and "long text" into "ab", "d  " and "long".
  f.grid->SaveToFixed(name, &narrow);
  EXPECT_EQ(ReadBytes(name), "abd  long\r\ne fgh    \r\n");
}

// Consecutive positions bound one field each, so three positions give two columns, characters 1 to
// 5 and 6 to 10, and each field is trimmed. The grid grows from 1 by 1 to 2 columns and 3 rows.
// The short line "x" leaves its second field empty, and the eleventh character of "12345678901"
// lies past the last field, so it is dropped.
TEST(GridFixed, LoadsFieldsBetweenPositionsAndGrowsForMoreLines) {
  TempDir dir;
  const AnsiString name = dir.File("l.txt");
  WriteBytes(name, "  ab  cd   \r\nx\r\n12345678901\r\n");
  Fixture f(1, 1, 0, 0);
  TIntList pos(0, 0);
  for (int p : {1, 6, 11}) pos.Add(p);
  f.grid->LoadFromFixed(name, &pos);
  EXPECT_EQ(f.grid->ColCount(), 2);
  EXPECT_EQ(f.grid->RowCount(), 3);
  EXPECT_EQ(f.RowTexts(0), (std::vector<AnsiString>{"ab", "cd"}));
  EXPECT_EQ(f.RowTexts(1), (std::vector<AnsiString>{"x", ""}));
  EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"12345", "67890"}));
  // A missing file raises the grid's exception with its path in the message, before any cell
  // changes.
  try {
    f.grid->LoadFromFixed(dir.File("none"), &pos);
    ADD_FAILURE();
  } catch (const VIruRavaDuriv& e) {
    EXPECT_EQ(e.Message(), "File " + dir.File("none") + " not found");
  }
}

// Each column is as wide as its longest line plus one space. Column 1 holds "123", so with the
// handler's right justification "7" becomes "  7 ". Multilinecells makes the CRLF in "one\r\ntwo"
// split the cell, and "two" goes on a third line indented by the eight characters of columns 0 and
// 1, with no trailing padding.
TEST(GridASCII, ColumnsAreAlignedAndExtraLinesContinueUnderTheirColumn) {
  TempDir dir;
  const AnsiString name = dir.File("a.txt");
  Fixture f(3, 2, 0, 0);
  f.grid->SetMultilinecells(true);
  gridtest::Fill(f.grid, {{"abc", "7", "x"}, {"de", "123", "one\r\ntwo"}});
  f.grid->OnGetAlignment = [](TObject*, int, int ACol, TAlignment& h, TVAlignment&) {
    if (ACol == 1) h = taRightJustify;
  };
  f.grid->SaveToASCII(name);
  EXPECT_EQ(ReadBytes(name), "abc   7 x   \r\nde  123 one \r\n        two\r\n");
}

// With SaveFixedCells off, the header row and the first column are left out, leaving a 2 by 2
// table. An empty cell is written as "<br>", and a CRLF inside a cell as "<br>\n". AutoNumAlign
// right-aligns only the numeric "7", and with SaveColor off no BGCOLOR attributes appear.
TEST(GridHTML, WritesTheTableCellByCell) {
  TempDir dir;
  const AnsiString name = dir.File("t.html");
  Fixture f(3, 3);
  f.grid->SetSaveFixedCells(false);
  f.grid->SetAutoNumAlign(true);
  f.grid->HTMLSettings()->SetSaveColor(false);
  gridtest::Fill(f.grid, {{"h", "h1", "h2"}, {"r1", "a", ""}, {"r2", "x\r\ny", "7"}});
  f.grid->SaveToHTML(name);
  EXPECT_EQ(ReadBytes(name),
            "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\" Width=\"100%\">\r\n"
            "<tr>\r\n<td nowrap>a</td>\r\n<td nowrap><br></td>\r\n</tr>\r\n"
            "<tr>\r\n<td nowrap>x<br>\ny</td>\r\n<td nowrap align=\"right\">7</td>\r\n</tr>\r\n"
            "</table><p>\r\n");
}

// A plain text stays text, its markup characters escaped; a text the grid
// shows as mini-HTML is markup and keeps its tags, but a "<" that starts no
// tag is text (it must not open one that runs on into the next cells); with
// mini-HTML off every text is plain. Characters beyond ASCII are references.
TEST(GridHTML, PlainTextStaysTextAndMiniHTMLKeepsItsMarkup) {
  TempDir dir;
  const AnsiString name = dir.File("e.html");
  Fixture f(5, 1, 0, 0);
  f.grid->HTMLSettings()->SetSaveColor(false);
  // Five cells, one per case: plain markup characters, a "<" inside a word, mini-HTML tags, quotes
  // with bytes beyond ASCII, and a "<" after a line break.
  gridtest::Fill(f.grid,
                 {{"1 < 2 & 3", "a<b", "<B>bold</B> & <i>\xE9</i>", "caf\xE9 \"q\" \x80", "x\r\n<b"}});
  f.grid->SaveToHTML(name);
  EXPECT_NE(ReadBytes(name).find("<td nowrap>1 &lt; 2 &amp; 3</td>\r\n<td nowrap>a&lt;b</td>\r\n"
                                 "<td nowrap><B>bold</B> & <i>&#233;</i></td>\r\n"
                                 "<td nowrap>caf&#233; &quot;q&quot; &#8364;</td>\r\n"
                                 "<td nowrap>x<br>\n&lt;b</td>\r\n"),
            AnsiString::npos)
      << ReadBytes(name);
  // With mini-HTML off, the same tags that were kept before are escaped like any other text.
  f.grid->SetEnableHTML(false);
  f.grid->SaveToHTML(name);
  EXPECT_NE(ReadBytes(name).find("<td nowrap>&lt;B&gt;bold&lt;/B&gt; &amp; &lt;i&gt;&#233;&lt;/i&gt;</td>"),
            AnsiString::npos)
      << ReadBytes(name);
}

// The header file's bytes come first, then the prefix tag, then the table tag with TableStyle
// placed before Width. A footer file that does not exist does not make the save fail.
TEST(GridHTML, HeaderRowMergesColoursStylesLinksAndFiles) {
  TempDir dir;
  const AnsiString name = dir.File("m.html");
  WriteBytes(dir.File("head.txt"), "<html>\r\n");
  Fixture f(4, 4);
  f.grid->SetWordWrap(true);
  f.grid->SetURLShow(true);
  gridtest::Fill(f.grid, {{"h0", "h1", "h2", "h3"}, {"", "m", "", "http://www.example.org"}});
  f.grid->MergeCells(1, 1, 2, 2);
  f.grid->OnGetCellColor = [](TObject*, int ARow, int ACol, TGridDrawState, TBrush* b, TFont* font) {
    if (ACol == 3 && ARow == 2) {
      b->SetColor(clRed);
      font->SetColor(clBlue);
      font->SetStyle(TFontStyles{fsBold, fsUnderline});
    }
  };
  THTMLSettings* hs = f.grid->HTMLSettings();
  hs->SetHeaderFile(dir.File("head.txt"));
  hs->SetFooterFile(dir.File("missing.txt"));
  hs->SetTableStyle("class=x");
  hs->SetPrefixTag("<div>");
  hs->ColWidths()->Add(10);
  f.grid->SetCells(2, 3, "http://x.test/?a=1&b=\"<2>\"");
  f.grid->SaveToHTML(name);
  const AnsiString out = ReadBytes(name);
  const AnsiString fixed = HTMLColor(ColorToRGB(static_cast<TColor>(0x8000000A)));
  EXPECT_EQ(out.find("<html>\r\n<div>\r\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\" class=x  "
                     "Width=\"100%\">\r\n"),
            0u);
  // The fixed header cells carry the fixed colour and bold text. The single entry in ColWidths
  // sets WIDTH only on the first column.
  EXPECT_NE(out.find("<tr>\r\n<td BGCOLOR=\"#" + fixed + "\" WIDTH=10><B>h0</B></td>\r\n"), AnsiString::npos);
  // The 2 by 2 merge from cell (1,1) is written once, spanning two columns and two rows.
  EXPECT_NE(out.find("<td COLSPAN=2 ROWSPAN=2"), AnsiString::npos);
  EXPECT_NE(out.find("<A HREF=\"http://www.example.org\">www.example.org</A>"), AnsiString::npos);
  // An address stays text: quoted as the reference, escaped in both places.
  EXPECT_NE(out.find("<A HREF=\"http://x.test/?a=1&amp;b=&quot;&lt;2&gt;&quot;\">"
                     "x.test/?a=1&amp;b=&quot;&lt;2&gt;&quot;</A>"),
            AnsiString::npos);
  // OnGetCellColor for column 3, row 2 gives a red BGCOLOR, a blue Font tag and nested B and U
  // tags around the empty cell's "<br>".
  EXPECT_NE(out.find("BGCOLOR=\"#FF0000\"><Font Color=\"#0000FF\"><B><U><br></U></B></Font></td>"),
            AnsiString::npos);
  // Rows 1 to 3 with four columns less the three cells the merge covers.
  size_t cells = 0;
  for (size_t p = 0; (p = out.find("<td", p)) != AnsiString::npos; ++p) ++cells;
  EXPECT_EQ(cells, 4u + 12u - 3u);
  // Appending writes a whole second copy, header file included, so the file doubles in size.
  f.grid->AppendToHTML(name);
  EXPECT_EQ(ReadBytes(name).size(), 2 * out.size());
  try {
    f.grid->SaveToHTML(dir.File("no/such.html"));
    ADD_FAILURE();
  } catch (const VIruRavaDuriv& e) {
    // A folder that does not exist makes creation fail, and the message ends with the system's
    // text for ENOENT.
    EXPECT_EQ(e.Message(), "Cannot Create file " + dir.File("no/such.html") + ". " + std::strerror(ENOENT));
  }
}

// Without a names list, fields are numbered from the first saved column. Because fixed cells are
// skipped, the column holding "a<b" is FIELD0.
TEST(GridXML, RecordsOfNamedOrNumberedFields) {
  TempDir dir;
  const AnsiString name = dir.File("x.xml");
  Fixture f(3, 2);
  f.grid->SetSaveFixedCells(false);
  gridtest::Fill(f.grid, {{"", "A", "B"}, {"", "a<b", "c&d"}});
  f.grid->SaveToXML(name, "list", "rec", nullptr);
  EXPECT_EQ(
      ReadBytes(name),
      "<?xml version=\"1.0\"?>\r\n<list>\r\n<rec>\r\n<FIELD0>a&lt;b</FIELD0>\r\n<FIELD1>c&amp;d</FIELD1>\r\n"
      "</rec>\r\n</list>\r\n");
  TStringList names;
  names.Add("first");
  // A names list shorter than the columns names only the first fields; the rest keep their
  // numbered names.
  f.grid->SaveToXML(name, "list", "rec", &names);
  EXPECT_NE(ReadBytes(name).find("<first>a&lt;b</first>\r\n<FIELD1>c&amp;d</FIELD1>"), AnsiString::npos);
}

// Every text a cell can hold comes back from a conforming reader as it was
// (control characters other than TAB, LF and CR have no XML form and go),
// and names that are no XML names are made into names.
TEST(GridXML, ADocumentReadersAcceptWithEveryTextIntact) {
  TempDir dir;
  const AnsiString name = dir.File("t.xml");
  Fixture f(4, 3);
  // With fixed cells saved, all twelve texts are written, four fields in each of three records.
  f.grid->SetSaveFixedCells(true);
  const char* texts[] = {"<b>&amp;</b>",
                         "say \"hi\" & 'bye'",
                         "]]> <![CDATA[",
                         "x\r\ny\rz\n",
                         "caf\xE9 \x80 \x81\xFF",
                         "tab\there",
                         "bell\x07\x01end",
                         "",
                         "a>b",
                         "&#65;",
                         "<?pi?>",
                         "<!-- c -->"};
  int i = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) f.grid->SetCells(c, r, texts[i++]);
  TStringList fields;
  for (const char* n : {"first name", "2nd", "x:y", "\xE9t\xE9"}) fields.Add(n);
  // An empty record name still gives an element, named "_" as checked below. The field names check
  // how invalid names are repaired: a space, a leading digit, a colon and each byte beyond ASCII
  // become "_".
  f.grid->SaveToXML(name, "my list", "", &fields);

  QFile file(QString::fromStdString(name));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  std::vector<AnsiString> got, elements;
  while (!xml.atEnd()) {
    // Only start tags matter: the first is the list, the second a record, and every later one that
    // is not "_" is a field whose text is collected in cell order.
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    elements.push_back(xml.name().toString().toStdString());
    if (elements.size() > 2 && elements.back() != "_") got.push_back(gui::FromQ(xml.readElementText()));
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(elements[0], "my_list");
  EXPECT_EQ(elements[1], "_");
  EXPECT_EQ((std::vector<AnsiString>(elements.begin() + 2, elements.begin() + 6)),
            (std::vector<AnsiString>{"first_name", "_nd", "x_y", "_t_"}));
  ASSERT_EQ(got.size(), 12u);
  for (size_t k = 0; k < got.size(); ++k) {
    AnsiString want = texts[k];
    // A conforming reader turns a literal CR into LF, so "x\r\ny\rz\n" can come back intact only
    // if each CR is written as a character reference.
    std::erase_if(want, [](char c) { return c > 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r'; });
    EXPECT_EQ(got[k], want) << k;
  }
}

}  // namespace
