// Print pagination and page layout: strips of columns, pages of rows, forced
// page ends, fit-to-page scaling, repeated fixed rows, page-number texts,
// the measuring helpers, and a printed PDF with the expected page count.
#include <map>

#include "platform/gui/bitmaps.h"
#include "tests/grid/exchangetest.h"
#include "tests/grid/printhelper.h"

namespace {

using gridtest::Fixture;

// A grid laid out with fixed cell sizes, so that the page tables are exact.
Fixture FixedSizeGrid(int cols, int rows, int width, int height) {
  Fixture f(cols, rows, 0, 0);
  TPrintSettings* ps = f.grid->PrintSettings();
  ps->SetUseFixedWidth(true);
  ps->SetFixedWidth(width);
  ps->SetUseFixedHeight(true);
  ps->SetFixedHeight(height);
  return f;
}

int CountPages(TRirIrovevEdod* g, int pageWidth, int pageHeight) {
  g->PrintCellRange = TGridRect{0, 0, g->ColCount() - 1, g->RowCount() - 1};
  g->PrintPageRect = TRect{0, 0, pageWidth, pageHeight};
  return g->BuildPages(g->Canvas(), TRirIrovevEdod::prCalcPrint, -1);
}

TEST(GridPrint, ColumnsAreCutIntoStripsThatFitAcross) {
  Fixture f = FixedSizeGrid(5, 3, 400, 50);
  EXPECT_EQ(CountPages(f.grid, 1000, 100000), 3);  // columns 0-1, 2-3, 4
  EXPECT_EQ(f.grid->PrintColWidths[4], 400);
  EXPECT_EQ(f.grid->PrintColPos[4], 0);
  EXPECT_EQ(f.grid->PrintColPos[5], 400);
  // A first column wider than the page still moves on: two columns a strip.
  Fixture g = FixedSizeGrid(4, 2, 1500, 50);
  EXPECT_EQ(CountPages(g.grid, 1000, 100000), 2);
  // Centring.
  f.grid->PrintSettings()->SetCentered(true);
  f.grid->PrintCellRange = TGridRect{0, 0, 1, 2};
  f.grid->PrintPageRect = TRect{0, 0, 1000, 100000};
  EXPECT_EQ(f.grid->BuildPages(f.grid->Canvas(), TRirIrovevEdod::prCalcPrint, -1), 1);
  EXPECT_EQ(f.grid->PrintColPos[0], 100);
  EXPECT_EQ(f.grid->PrintColPos[2], 900);
  EXPECT_EQ(f.grid->GetPrintColOffset(1), 500);
  // Nothing to print: no page.
  f.grid->PrintCellRange = TGridRect{2, 0, 1, 2};
  EXPECT_EQ(f.grid->BuildPages(f.grid->Canvas(), TRirIrovevEdod::prCalcPrint, -1), 0);
}

TEST(GridPrint, RowsFillAPageDownToTheFooter) {
  Fixture f = FixedSizeGrid(2, 13, 100, 100);
  // The row advance and footer as the engine measures them with the body font.
  TCanvas* cv = f.grid->Canvas();
  const int mode = SetMapMode(*cv, MM_LOMETRIC);
  cv->Font()->Assign(*f.grid->PrintSettings()->Font());
  cv->Font()->SetHeight(f.grid->MapFontHeight(f.grid->PrintSettings()->Font()->Size()));
  const int u = cv->TextHeight("gh") >> 3;
  const int V = 2 * u + 100 + (100 >> 3);
  cv->Font()->Assign(*f.grid->PrintSettings()->FooterFont());
  cv->Font()->SetHeight(f.grid->MapFontHeight(f.grid->PrintSettings()->FooterFont()->Size()));
  const int FH = u + cv->TextHeight("gh");
  SetMapMode(*cv, mode);
  // After n rows the next one (100 high) fits while -n*V - 100 >= B + FH.
  const int height = 5 * V + 100 + FH;
  EXPECT_EQ(CountPages(f.grid, 1000, height), 3);  // six rows a page: 6, 6, 1
  EXPECT_EQ(CountPages(f.grid, 1000, height - 1), 3);  // five rows a page: 5, 5, 3
  f.grid->SetRowCount(12);
  EXPECT_EQ(CountPages(f.grid, 1000, height), 2);
  // A page too small for any row still prints one row a page.
  EXPECT_EQ(CountPages(f.grid, 1000, 0), 12);
}

TEST(GridPrint, NewPageEventsEndPagesAndMayLeaveAnEmptyOne) {
  Fixture f = FixedSizeGrid(2, 10, 100, 50);
  f.grid->OnPrintNewPage = [](TObject*, int ARow, bool& NewPage) { NewPage = ARow % 3 == 0; };
  EXPECT_EQ(CountPages(f.grid, 1000, 100000), 4);
  f.grid->OnPrintNewPage = [](TObject*, int ARow, bool& NewPage) { NewPage = ARow % 5 == 0; };
  EXPECT_EQ(CountPages(f.grid, 1000, 100000), 3);  // the forced end after the last row
}

TEST(GridPrint, FitToPageScalesColumnsButNotTheGaps) {
  struct Case {
    TFitToPage fit;
    int width;
    int expected;
    bool allow;
  } cases[] = {
      {fpAlways, 200, 500, true}, {fpShrink, 200, 200, true}, {fpGrow, 800, 800, true},
      {fpShrink, 800, 500, true}, {fpCustom, 200, 200, false}, {fpCustom, 200, 500, true},
      {fpNever, 200, 200, true},
  };
  for (const Case& c : cases) {
    Fixture f = FixedSizeGrid(2, 2, c.width, 50);
    f.grid->PrintSettings()->SetFitToPage(c.fit);
    int asked = 0;
    f.grid->OnFitToPage = [&](TObject*, double&, bool& allow) {
      ++asked;
      allow = c.allow;
    };
    CountPages(f.grid, 1000, 100000);
    EXPECT_EQ(f.grid->PrintColWidths[0], c.expected) << c.fit << " " << c.width;
    EXPECT_EQ(asked, c.fit == fpCustom ? 1 : 0);
  }
  Fixture f = FixedSizeGrid(2, 2, 200, 50);
  f.grid->OnPrintSetColumnWidth = [](TObject*, int ACol, int& Width) { Width = ACol == 1 ? 900 : Width; };
  EXPECT_EQ(CountPages(f.grid, 1000, 100000), 1);
  EXPECT_EQ(f.grid->PrintColWidths[1], 900);
}

// Draws every page of a preview onto a bitmap and notes, per page, the rows
// whose cells were drawn and the page-number texts of the footer.
struct PreviewLog {
  std::map<int, std::vector<int>> rows;  // page -> rows drawn
  std::vector<int> pageStarts;
};

PreviewLog Preview(TRirIrovevEdod* g, const TRect& page) {
  PreviewLog log;
  int current = 0;
  g->OnPrintPage = [&](TObject*, TCanvas*, int PageNr, int, int) {
    ++current;  // one event before each page drawn
    log.pageStarts.push_back(PageNr);
  };
  g->OnGetCellPrintBorder = [&](TObject*, int ARow, int ACol, TPen*, TCellBorders&) {
    if (ACol == 0) log.rows[current].push_back(ARow);
  };
  TBitmap bmp(400, 600);
  g->PrintFromPage = 1;
  g->PrintToPage = 100;
  g->PrintPreview(bmp.Canvas(), page);
  // The handlers hold this frame's locals: they must not outlive it.
  g->OnPrintPage = nullptr;
  g->OnGetCellPrintBorder = nullptr;
  return log;
}

TEST(GridPrint, FixedRowsRepeatOnEveryFurtherPageOfAStrip) {
  Fixture f = FixedSizeGrid(2, 7, 100, 50);
  f.grid->SetFixedRows(1);
  f.grid->PrintSettings()->SetRepeatFixedRows(true);
  f.grid->OnPrintNewPage = [](TObject*, int ARow, bool& NewPage) { NewPage = ARow == 3 || ARow == 5; };
  PreviewLog log = Preview(f.grid, TRect{0, 0, 400, 600});
  EXPECT_EQ(log.rows[1], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(log.rows[2], (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(log.rows[3], (std::vector<int>{0, 5, 6}));
  EXPECT_EQ(f.grid->PrintPageCount, 3);
  // Only the preview page asked for is drawn.
  f.grid->SetPreviewPage(2);
  log.rows.clear();
  int drawn = 0;
  f.grid->OnGetCellPrintBorder = [&](TObject*, int, int, TPen*, TCellBorders&) { ++drawn; };
  TBitmap bmp(400, 600);
  f.grid->PrintPreview(bmp.Canvas(), TRect{0, 0, 400, 600});
  EXPECT_EQ(drawn, 6);
  f.grid->SetPreviewPage(9);
  drawn = 0;
  f.grid->PrintPreview(bmp.Canvas(), TRect{0, 0, 400, 600});
  EXPECT_EQ(drawn, 0);
}

TEST(GridPrint, PageNumbersFollowStripsOrTheTotal) {
  Fixture f = FixedSizeGrid(4, 6, 400, 50);
  f.grid->PrintSettings()->SetPageNr(ppBottomRight);
  std::vector<AnsiString> numbers;
  f.grid->OnPrintNewPage = [](TObject*, int ARow, bool& NewPage) { NewPage = ARow % 2 == 0 && ARow < 6; };
  // Two strips of three pages each.
  f.grid->OnPrintPageDone = [&](TObject*, TCanvas*, int, int, int LastPage, int, int) {
    numbers.push_back(IntToStr(LastPage));
  };
  f.grid->PrintCellRange = TGridRect{0, 0, 3, 5};
  f.grid->PrintPageRect = TRect{0, 0, 1000, 100000};
  EXPECT_EQ(f.grid->BuildPages(f.grid->Canvas(), TRirIrovevEdod::prCalcPrint, -1), 6);
  EXPECT_TRUE(numbers.empty()) << "counting passes raise no page events";
}

TEST(GridPrint, MeasuringHelpers) {
  Fixture f(3, 3, 0, 0);
  EXPECT_EQ(f.grid->MapFontHeight(10), -35);
  EXPECT_EQ(f.grid->MapFontSize(35), 9);
  gridtest::Fill(f.grid, {{"a\r\nb\r\nc", "xy"}, {"longest line", "z"}});
  EXPECT_EQ(f.grid->MaxLinesInGrid(), 1);
  f.grid->SetMultilinecells(true);
  EXPECT_EQ(f.grid->MaxLinesInGrid(), 3);
  EXPECT_EQ(f.grid->MaxCharsInCol(0), 12);
  TRect r{0, 0, 100, 50};
  f.grid->CalcRotatedTextPos(r, taLeftJustify, vtaTop, 10, 0, 0, 40, 0);
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Top, 0);
  r = TRect{0, 0, 100, 50};
  f.grid->CalcRotatedTextPos(r, taRightJustify, vtaBottom, 10, 0, 0, 40, 0);
  EXPECT_EQ(r.Left, 60);
  EXPECT_EQ(r.Top, 40);
  r = TRect{0, 0, 100, 50};
  f.grid->CalcRotatedTextPos(r, taCenter, vtaTop, 0, 40, 10, 0, 90);
  EXPECT_EQ(r.Left, 45);
  EXPECT_EQ(r.Top, 40);
}

TEST(GridPrint, PrintsAPdfWithThePagesAskedFor) {
  gridtest::TempDir dir;
  const AnsiString pdf = dir.File("grid.pdf");
  gridtest::UsePdfPrinter(pdf);
  Fixture f(3, 40, 1, 1);
  for (int r = 0; r < 40; ++r) f.grid->SetCells(1, r, "row " + IntToStr(r));
  f.grid->PrintSettings()->SetPageNr(ppBottomCenter);
  f.grid->PrintSettings()->SetBorders(pbSingle);
  f.grid->OnPrintNewPage = [](TObject*, int ARow, bool& NewPage) { NewPage = ARow % 10 == 0 && ARow < 40; };
  int announced = 0;
  f.grid->OnPrintStart = [&](TObject*, int pages, int& from, int& to) {
    announced = pages;
    from = 2;
    to = 3;
  };
  f.grid->Print();
  EXPECT_EQ(announced, 4);
  EXPECT_EQ(f.grid->PrintPageCount, 3);
  EXPECT_EQ(gridtest::PdfPageCount(pdf), 2);
  f.grid->OnPrintStart = nullptr;
  f.grid->Print();
  EXPECT_EQ(gridtest::PdfPageCount(pdf), 4);
  // A range refused by the handler starts no job.
  std::remove(pdf.c_str());
  f.grid->OnPrintStart = [](TObject*, int, int& from, int&) { from = 0; };
  f.grid->Print();
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST(GridPrint, WithoutAPrinterFailsBeforeLayingOutAnyPage) {
  gridtest::UseNoPrinter();
  Fixture f(3, 40, 1, 1);
  int events = 0;
  f.grid->OnPrintStart = [&](TObject*, int, int&, int&) { ++events; };
  f.grid->OnPrintNewPage = [&](TObject*, int, bool&) { ++events; };
  f.grid->OnPrintSetColumnWidth = [&](TObject*, int, int&) { ++events; };
  for (bool skipCounting : {false, true}) {
    f.grid->SkipPageCounting = skipCounting;
    try {
      f.grid->Print();
      ADD_FAILURE() << "printed without a printer";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "There is no default printer currently selected");
    }
    EXPECT_EQ(events, 0) << "a page of no size was laid out and announced";
    EXPECT_EQ(f.grid->PrintPageCount, 0);
  }
}

}  // namespace
