// The rich edit: RTF read as writers of this family write it (and whatever
// else arrives, safely), written back so that it reads the same, and the
// raised and lowered characters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/richedit.h"

namespace {

TApplication* App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication* app = EnsureApplication();
  app->OnException = nullptr;
  return app;
}

struct RtfCase {
  const char* rtf;
  const char* plain;
};

class RichEditRead : public ::testing::TestWithParam<RtfCase> {};

TEST_P(RichEditRead, GivesThePlainText) {
  App();
  TRichEdit edit(nullptr);
  edit.SetRTF(GetParam().rtf);
  EXPECT_EQ(edit.PlainText(), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RichEditRead,
    ::testing::Values(RtfCase{"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil "
                              "Arial;}}\\viewkind4\\uc1\\pard\\f0\\fs20 Hello\\par\r\n}",
                              "Hello"},
                      RtfCase{"{\\rtf1 one\\par two\\par}", "one\r\ntwo"},
                      RtfCase{"{\\rtf1 a\\par\\par b}", "a\r\n\r\nb"},
                      RtfCase{"{\\rtf1 caf\\'e9 \\u8364? x}", "caf\xe9 \x80 x"},
                      RtfCase{"{\\rtf1{\\*\\generator Riched20;}{\\info{\\title t}}{\\stylesheet{s}}text}",
                              "text"},
                      RtfCase{"{\\rtf1 \\{braces\\} and \\\\ back}", "{braces} and \\ back"},
                      RtfCase{"{\\rtf1 tab\\tab x\\line y}", "tab\tx\r\ny"},
                      RtfCase{"{\\rtf1 unclosed {\\b group", "unclosed group"},
                      RtfCase{"{\\rtf1 bad\\'zz hex and \\'4", "bad hex and "},
                      RtfCase{"{\\rtf1 \\u-3? neg}", "? neg"}, RtfCase{"not rtf at all", "not rtf at all"}));

TEST(RichEdit, DeepNestingStopsReading) {
  App();
  TRichEdit edit(nullptr);
  AnsiString deep = "{\\rtf1 start";
  for (int i = 0; i < 5000; ++i) deep += "{";
  deep += "x";
  edit.SetRTF(deep);
  EXPECT_EQ(edit.PlainText(), "start");
}

TEST(RichEdit, AGroupsFormatEndsWithTheGroup) {
  App();
  TRichEdit edit(nullptr);
  edit.SetRTF("{\\rtf1\\ansi {\\b Bold} plain {\\i it}\\u233?\\par}");
  EXPECT_EQ(edit.PlainText(), "Bold plain it\xe9");
  QTextDocument* doc = edit.Editor()->document();
  auto formatAt = [&](int pos) {
    QTextCursor c(doc);
    c.setPosition(pos + 1);
    return c.charFormat();
  };
  EXPECT_EQ(formatAt(0).fontWeight(), QFont::Bold);
  EXPECT_EQ(formatAt(3).fontWeight(), QFont::Bold);
  EXPECT_NE(formatAt(5).fontWeight(), QFont::Bold);
  EXPECT_FALSE(formatAt(5).fontItalic());
  EXPECT_TRUE(formatAt(11).fontItalic());
  EXPECT_FALSE(formatAt(13).fontItalic());
  // Written out again, the bold stays with its word.
  EXPECT_NE(edit.RTF().find("\\b Bold"), AnsiString::npos) << edit.RTF();
}

TEST(RichEdit, WritesWhatItReadsAgain) {
  App();
  TRichEdit a(nullptr), b(nullptr);
  a.SetRTF(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl ;\\red255\\green0\\blue0;}"
      "\\f0\\fs24 plain \\b bold\\b0  \\i\\f1 it\\cf1 red\\cf0\\i0  x\\up4 2\\up0  {\\}}\\par second}");
  const AnsiString rtf = a.RTF();
  b.SetRTF(rtf);
  EXPECT_EQ(b.PlainText(), a.PlainText());
  EXPECT_EQ(b.RTF(), rtf);
  EXPECT_NE(rtf.find("\\b bold"), AnsiString::npos) << rtf;
  EXPECT_NE(rtf.find("Courier New"), AnsiString::npos);
  EXPECT_NE(rtf.find("\\red255\\green0\\blue0"), AnsiString::npos);
  EXPECT_NE(rtf.find("\\up4 2"), AnsiString::npos);
  TRichEdit c(nullptr);
  c.SetRTF(gui::PlainToRTF("a{b}\r\nc\xe9", "Arial", 10));
  EXPECT_EQ(c.PlainText(), "a{b}\r\nc\xe9");
}

// A face named in a document's font table is drawn with the face a font of
// that name gets everywhere else, bold included, and the document still
// names it as it was written.
TEST(RichEdit, AFontTableFaceIsTheFaceAFontOfThatNameGets) {
  App();
  for (const char* name : {"Tahoma", "MS Sans Serif", "Arial", "Times New Roman", "Courier New"}) {
    SCOPED_TRACE(name);
    TRichEdit edit(nullptr);
    edit.SetRTF(AnsiString("{\\rtf1\\ansi{\\fonttbl{\\f0 ") + name + ";}}\\f0 {\\b Bold} plain}");
    QTextCursor c(edit.Editor()->document());
    c.setPosition(2);
    const QFontInfo bold(c.charFormat().font());
    c.setPosition(8);
    const QFontInfo plain(c.charFormat().font());
    TFont font;
    font.SetName(name);
    EXPECT_EQ(plain.family().toStdString(), QFontInfo(font.ToQFont()).family().toStdString());
    font.SetStyle(TFontStyles{fsBold});
    const QFontInfo heavy(font.ToQFont());
    EXPECT_EQ(bold.family().toStdString(), heavy.family().toStdString());
    EXPECT_EQ(bold.styleName().toStdString(), heavy.styleName().toStdString());
    EXPECT_NE(edit.RTF().find(AnsiString(" ") + name + ";"), AnsiString::npos) << edit.RTF();
  }
}

TEST(RichEdit, SelectedCharactersRiseAndFall) {
  App();
  TRichEdit edit(nullptr);
  edit.SetText("abcd");
  edit.SetSelStart(1);
  edit.SetSelLength(2);
  edit.SetSelOffset(40);
  edit.SetSelStart(1);
  EXPECT_EQ(edit.SelOffset(), 40);
  edit.SetSelStart(0);
  EXPECT_EQ(edit.SelOffset(), 0);
  edit.SetSelStart(1);
  edit.SetSelLength(2);
  edit.SetSelOffset(-40);
  edit.SetSelStart(2);
  EXPECT_EQ(edit.SelOffset(), -40);
  edit.SetSelStart(1);
  edit.SetSelLength(2);
  edit.SetSelOffset(0);
  edit.SetSelStart(2);
  EXPECT_EQ(edit.SelOffset(), 0);
  EXPECT_EQ(edit.RTF().find("\\dn"), AnsiString::npos);
}

// A raise or fall beyond any writer's is held at 32767 half-points either
// way, instead of the amount in twips running past an int and turning a
// raise into a fall.
TEST(RichEdit, HugeRaisesAndFallsKeepTheirDirection) {
  App();
  struct Case {
    const char* rtf;
    int offset;
  };
  for (const Case& c :
       {Case{"{\\rtf1 a\\up2147483647 x}", 327670}, Case{"{\\rtf1 a\\dn2147483647 x}", -327670},
        Case{"{\\rtf1 a\\up-999999999 x}", -327670}, Case{"{\\rtf1 a\\dn12 x}", -120}}) {
    TRichEdit edit(nullptr);
    edit.SetRTF(c.rtf);
    ASSERT_EQ(edit.PlainText(), "ax") << c.rtf;
    edit.SetSelStart(2);
    EXPECT_EQ(edit.SelOffset(), c.offset) << c.rtf;
  }
}

}  // namespace

namespace {

// The document's fragments (runs of one format) in order, as text and weight.
std::vector<std::pair<QString, bool>> Runs(const QTextDocument* doc) {
  std::vector<std::pair<QString, bool>> runs;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      runs.emplace_back(it.fragment().text(), it.fragment().charFormat().fontWeight() >= QFont::Bold);
  return runs;
}

// A long paragraph of many runs, or of many escaped characters, is read into
// the document as one change, so that it is laid out once (the layout runs at
// every change the document announces), and the escaped characters of one
// format make one run. A second read replaces the first, leaving nothing to undo.
TEST(RichEdit, ALongParagraphIsReadAsOneChange) {
  App();
  std::string many = "{\\rtf1 ";
  for (int i = 0; i < 10000; ++i) many += "\\b x\\b0 y";
  many += "}";
  std::string escaped = "{\\rtf1 ";
  for (int i = 0; i < 40000; ++i) escaped += "\\u1078?";
  escaped += "}";
  TRichEdit edit(nullptr);
  QTextDocument* doc = edit.Editor()->document();
  int changes = 0;
  QObject::connect(doc, &QTextDocument::contentsChange, [&](int, int, int) { ++changes; });

  edit.SetRTF(many);
  EXPECT_LE(changes, 3);  // the clearing and the whole text, not one for each run
  const auto runs = Runs(doc);
  ASSERT_EQ(runs.size(), 20000u);
  EXPECT_EQ(runs[0], std::make_pair(QString("x"), true));
  EXPECT_EQ(runs[19999], std::make_pair(QString("y"), false));
  EXPECT_FALSE(doc->isUndoAvailable());

  changes = 0;
  edit.SetRTF(escaped);
  EXPECT_LE(changes, 3);
  ASSERT_EQ(Runs(doc).size(), 1u);
  EXPECT_EQ(Runs(doc)[0].first, QString(40000, QChar(0x0436)));
  EXPECT_FALSE(doc->isUndoAvailable());
  // The editor still records what the user types.
  QTextCursor c(doc);
  c.insertText("z");
  EXPECT_TRUE(doc->isUndoAvailable());
}

}  // namespace
