// Column widths kept in an INI file or the registry, and print settings saved
// and loaded: round trips, the defaults of a missing ident, values that are
// out of range or no number.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "grid/exchange.h"
#include "platform/core/inifiles.h"
#include "platform/core/registry.h"
#include "tests/grid/gridtest.h"
#include "tests/grid/printhelper.h"

namespace {

// Gives each test its own new temporary directory and deletes it in TearDown, so files written by
// one test are never seen by another.
class GridPersist : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place and creates the directory, so the template must be a
    // writable array; on failure it returns null and the ASSERT ends SetUp.
    char dirTemplate[] = "/tmp/gridiniXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir = dirTemplate;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Joins a name onto the temporary directory without creating anything, so "missing/dir/x.ini"
  // names a directory that does not exist.
  AnsiString Path(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(GridPersist, ColumnWidthsOfTheShownColumnsGoAndComeBack) {
  const AnsiString file = Path("cols.ini");
  {
    gridtest::Fixture f(4, 3);
    f.grid->ColumnSize()->SetLocation(clIniFile);
    f.grid->ColumnSize()->SetKey(file);
    f.grid->ColumnSize()->SetSection("Widths");
    f.grid->ColumnSize()->SetSave(true);
    f.grid->HideColumn(2);
    // Widths come out as 40, 50 and 60, and column 2 is hidden when it gets its width of 60.
    for (int c = 0; c < 3; ++c) f.grid->SetColWidths(c, 40 + 10 * c);
  }  // the grid saves as it goes
  TIniFile ini(file);
  TStringList idents;
  ini.ReadSection("Widths", &idents);
  // Only the three columns whose widths were set have idents, even though the grid has four
  // columns.
  EXPECT_EQ(idents.CommaText(), "Col0,Col1,Col2");
  EXPECT_EQ(ini.ReadInteger("Widths", "Col2", 0), 60);

  // Only the idents present, with a number not below zero, change a width.
  ini.EraseSection("Widths");
  // The section now holds a number (Col1), a non-number (Col2) and a negative (Col3), and Col0 is
  // absent; only Col1 is expected to change a width.
  ini.WriteInteger("Widths", "Col1", 77);
  ini.WriteString("Widths", "Col2", "wide");
  ini.WriteInteger("Widths", "Col3", -5);
  // A width beyond any screen is held at the most a column can take.
  ini.WriteInteger("Widths", "Col4", INT32_MAX);
  // Five columns, so that the Col4 ident has a column to land on.
  gridtest::Fixture g(5, 3);
  // The widths are taken before loading so the columns that must stay unchanged can be compared
  // afterwards.
  const int before0 = g.grid->ColWidths(0), before2 = g.grid->ColWidths(2), before3 = g.grid->ColWidths(3);
  g.grid->ColumnSize()->SetLocation(clIniFile);
  g.grid->ColumnSize()->SetKey(file);
  g.grid->ColumnSize()->SetSection("Widths");
  g.grid->LoadColSizes();
  EXPECT_EQ(g.grid->ColWidths(1), 77);
  EXPECT_EQ(g.grid->ColWidths(0), before0);
  EXPECT_EQ(g.grid->ColWidths(2), before2);
  EXPECT_EQ(g.grid->ColWidths(3), before3);
  EXPECT_EQ(g.grid->ColWidths(4), gridexchange::kMaxColumnWidth);
}

TEST_F(GridPersist, TheRegistryKeepsWidthsBetweenRuns) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the pointer from getenv need not stay valid after the setenv
  // below.
  const std::string saved = old ? old : "";
  // Points XDG_CONFIG_HOME at the temporary directory; the old value, or its absence, is restored
  // at the end of the test.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // Both grids use the same location, key and section, so the second grid reads what the first one
  // saved.
  auto make = [](gridtest::Fixture& f) {
    f.grid->ColumnSize()->SetLocation(clRegistry);
    f.grid->ColumnSize()->SetKey("Software\\Vex\\GridTest");
    f.grid->ColumnSize()->SetSection("Main");
    f.grid->ColumnSize()->SetSave(true);
  };
  {
    gridtest::Fixture f(3, 3);
    make(f);
    f.grid->SetColWidths(1, 123);
  }
  {
    // The widths come back when the grid gets its window (its first parent).
    gridtest::App();
    // The grid is built by hand rather than through a Fixture so that every column-size setting is
    // in place before SetParent; the form owns the grid.
    auto form = std::make_unique<TForm>(nullptr);
    auto* grid = new TRirIrovevEdod(form.get());
    grid->SetColCount(3);
    grid->ColumnSize()->SetLocation(clRegistry);
    grid->ColumnSize()->SetKey("Software\\Vex\\GridTest");
    grid->ColumnSize()->SetSection("Main");
    grid->ColumnSize()->SetSave(true);
    grid->SetParent(form.get());
    EXPECT_EQ(grid->ColWidths(1), 123);
  }
  // A store that cannot be written while the grid goes is reported, not thrown.
  AnsiString reported;
  {
    gridtest::Fixture f(3, 3);
    f.grid->ColumnSize()->SetLocation(clIniFile);
    f.grid->ColumnSize()->SetKey(Path("missing/dir/x.ini"));
    f.grid->ColumnSize()->SetSection("Main");
    f.grid->ColumnSize()->SetSave(true);
    // Called directly, the failing save throws because the INI file's directory does not exist.
    EXPECT_THROW(f.grid->SaveColSizes(), EIniFileException);
    // The handler is installed only after the direct call, so only the failure while the grid is
    // destroyed at the end of the block reaches it; reported lives outside the block.
    gridtest::App()->OnException = [&](TObject*, const Exception& e) { reported = e.Message(); };
  }
  // The handler is cleared because it captures the local reported by reference.
  gridtest::App()->OnException = nullptr;
  EXPECT_NE(reported.find("x.ini"), AnsiString::npos) << reported;
  if (old) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(GridPersist, PrintSettingsRoundTrip) {
  const AnsiString file = Path("print.ini");
  gridtest::Fixture a(3, 3);
  TPrintSettings* p = a.grid->PrintSettings();
  p->SetColumnSpacing(11);
  p->SetRowSpacing(12);
  p->SetTitleSpacing(13);
  p->SetFixedHeight(14);
  p->SetFixedWidth(15);
  p->SetCentered(false);
  p->SetNoAutoSize(true);
  p->SetUseFixedHeight(true);
  p->SetUseFixedWidth(true);
  p->SetRepeatFixedRows(true);
  p->SetRepeatFixedCols(true);
  p->SetBorders(pbAroundVertical);
  p->SetBorderStyle(psDashDot);
  p->SetDate(ppTopLeft);
  p->SetPageNr(ppBottomCenter);
  p->SetTitle(ppTopCenter);
  p->SetTime(ppBottomRight);
  p->SetDateFormat("yyyy-mm-dd");
  p->SetTitleText("Report");
  p->SetFooterSize(21);
  p->SetHeaderSize(22);
  p->SetLeftSize(23);
  p->SetRightSize(24);
  p->SetFitToPage(fpShrink);
  p->Font()->SetName("Courier");
  p->Font()->SetSize(9);
  p->Font()->SetStyle({fsBold, fsUnderline});
  p->Font()->SetColor(clNavy);
  p->HeaderFont()->SetColor(clBtnFace);
  p->FooterFont()->SetStyle({fsStrikeOut});
  p->SetPageNumSep(" of ");
  p->SetPageSuffix(")");
  p->SetPagePrefix("(");
  p->SetOrientation(poLandscape);
  // The CRLF splits the text into two lines, checked below as a count of 2 with "second" at index
  // 1.
  p->TitleLines()->SetText("first\r\nsecond");
  a.grid->SavePrintSettings(file, "Print");

  gridtest::Fixture b(3, 3);
  b.grid->LoadPrintSettings(file, "Print");
  TPrintSettings* q = b.grid->PrintSettings();
  EXPECT_EQ(q->ColumnSpacing(), 11);
  EXPECT_EQ(q->RowSpacing(), 12);
  EXPECT_EQ(q->TitleSpacing(), 13);
  EXPECT_EQ(q->FixedHeight(), 14);
  EXPECT_EQ(q->FixedWidth(), 15);
  EXPECT_FALSE(q->Centered());
  EXPECT_TRUE(q->NoAutoSize() && q->UseFixedHeight() && q->UseFixedWidth());
  EXPECT_TRUE(q->RepeatFixedRows() && q->RepeatFixedCols());
  EXPECT_EQ(q->Borders(), pbAroundVertical);
  EXPECT_EQ(q->BorderStyle(), psDashDot);
  EXPECT_EQ(q->Date(), ppTopLeft);
  EXPECT_EQ(q->PageNr(), ppBottomCenter);
  EXPECT_EQ(q->Title(), ppTopCenter);
  EXPECT_EQ(q->Time(), ppBottomRight);
  EXPECT_EQ(q->DateFormat(), "yyyy-mm-dd");
  EXPECT_EQ(q->TitleText(), "Report");
  EXPECT_EQ(q->FooterSize(), 21);
  EXPECT_EQ(q->HeaderSize(), 22);
  EXPECT_EQ(q->LeftSize(), 23);
  EXPECT_EQ(q->RightSize(), 24);
  EXPECT_EQ(q->FitToPage(), fpShrink);
  EXPECT_EQ(q->Font()->Name(), "Courier");
  EXPECT_EQ(q->Font()->Size(), 9);
  EXPECT_EQ(q->Font()->Style(), (TFontStyles{fsBold, fsUnderline}));
  EXPECT_EQ(q->Font()->Color(), clNavy);
  EXPECT_EQ(q->HeaderFont()->Color(), clBtnFace);
  EXPECT_EQ(q->FooterFont()->Style(), TFontStyles{fsStrikeOut});
  EXPECT_EQ(q->PageNumSep(), " of ");
  EXPECT_EQ(q->PageSuffix(), ")");
  EXPECT_EQ(q->PagePrefix(), "(");
  EXPECT_EQ(q->Orientation(), poLandscape);
  EXPECT_EQ(q->TitleLines()->Count(), 2);
  EXPECT_EQ(q->TitleLines()->Strings(1), "second");
}

TEST_F(GridPersist, PrintSettingsFromAHandWrittenFile) {
  const AnsiString file = Path("hand.ini");
  // The temporary ofstream flushes and closes at the end of the statement, before the grid reads
  // the file; "y" is lowercase.
  std::ofstream(file) << "[P]\nNoAutoSize=y\nBorders=12\nBorderStyle=abc\nDate=9\nTime=2\nOrientation=5\n"
                         "FontStyle=2\nColumnSpacing=wide\n";
  gridtest::Fixture f(3, 3);
  TPrintSettings* p = f.grid->PrintSettings();
  // These values are set before loading so that settings the file leaves alone can be told apart
  // from defaults.
  p->SetBorders(pbDouble);
  p->SetBorderStyle(psDot);
  p->SetOrientation(poLandscape);
  p->SetDate(ppTopLeft);
  p->Font()->SetStyle({fsBold});
  p->HeaderFont()->SetStyle({fsUnderline});
  f.grid->LoadPrintSettings(file, "P");
  EXPECT_TRUE(p->Centered()) << "missing: the default Y";
  EXPECT_FALSE(p->NoAutoSize()) << "only Y is true";
  EXPECT_EQ(p->Borders(), pbDouble) << "out of range leaves it";
  EXPECT_EQ(p->BorderStyle(), psSolid) << "no number reads as the default 0";
  EXPECT_EQ(p->Date(), ppNone);
  // Time=2 reads as ppTopRight, and Orientation=5 leaves poLandscape in place.
  EXPECT_EQ(p->Time(), ppTopRight);
  EXPECT_EQ(p->Orientation(), poLandscape);
  // ColumnSpacing=wide gives 20, and FooterSize, which the file does not name, gives 100.
  EXPECT_EQ(p->ColumnSpacing(), 20);
  EXPECT_EQ(p->FooterSize(), 100);
  EXPECT_EQ(p->Font()->Name(), "Arial");
  // FontStyle=2 gives fsItalic alone and replaces the earlier fsBold.
  EXPECT_EQ(p->Font()->Style(), TFontStyles{fsItalic}) << "the style saved, not added to the old one";
  EXPECT_EQ(p->HeaderFont()->Style(), TFontStyles{fsUnderline}) << "no style saved keeps the font's own";
  EXPECT_EQ(p->DateFormat(), "");
}

// Lengths and font sizes at the ends of the int range are held within a metre
// and a thousand points either way, and the grid prints with them.
TEST_F(GridPersist, PrintSettingsBeyondAnyPageAreHeldInRange) {
  const char* lengths[] = {"ColumnSpacing", "RowSpacing", "TitleSpacing", "FixedHeight", "FixedWidth",
                           "FooterSize",    "HeaderSize", "LeftSize",     "RightSize"};
  // Each extreme of int32 is written to every length and font size in turn.
  for (int32_t v : {INT32_MIN, INT32_MAX}) {
    const AnsiString file = Path("huge.ini");
    {
      // The inner block closes the stream so the whole file is on disk before LoadPrintSettings
      // reads it.
      std::ofstream out(file);
      // The fixed height and width are switched on, and a page number and title are placed, so the
      // clamped lengths take part in the print below.
      out << "[P]\nUseFixedHeight=Y\nUseFixedWidth=Y\nPageNr=4\nTitle=1\nTitleText=T\n";
      for (const char* l : lengths) out << l << "=" << v << "\n";
      for (const char* font : {"Font", "HeaderFont", "FooterFont"}) out << font << "Size=" << v << "\n";
    }
    gridtest::Fixture f(3, 4);
    f.grid->SetCells(1, 1, "x");
    f.grid->LoadPrintSettings(file, "P");
    TPrintSettings* p = f.grid->PrintSettings();
    // The expected bound has the sign of v, for example INT32_MIN gives -10000 for lengths and
    // -1000 for font sizes.
    const int metre = v > 0 ? 10000 : -10000, points = v > 0 ? 1000 : -1000;
    EXPECT_EQ(p->ColumnSpacing(), metre);
    EXPECT_EQ(p->FixedWidth(), metre);
    EXPECT_EQ(p->RightSize(), metre);
    EXPECT_EQ(p->Font()->Size(), points);
    EXPECT_EQ(p->FooterFont()->Size(), points);
    gridtest::UsePdfPrinter(Path("huge.pdf"));
    f.grid->Print();
    // Even with lengths clamped to their extremes, the print must produce at least one PDF page.
    EXPECT_GE(gridtest::PdfPageCount(Path("huge.pdf")), 1) << v;
  }
}

}  // namespace
