// Printing page ranges one, two and four to a sheet, onto recorded sheets
// (placement) and into a PDF file (sheet count and size).
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "platform/gui/grids.h"
#include "preview/pvgridprint.h"
#include "pvtest.h"
#include "tests/pdf/pdfread.h"

namespace {

using pvtest::PreviewTest;

class PrintTest : public PreviewTest {
 protected:
  // A document of n pages, each a filled square of its own colour at the
  // page's top-left margin corner.
  TPvPreview* Document(int n) {
    TPvPreview* p = MakePreview();
    p->Header()->SetVisible(false);
    p->Footer()->SetVisible(false);
    for (int i = 1; i <= n; ++i) {
      if (i > 1) p->NewPage();
      p->Canvas()->Brush()->SetColor(colours[(i - 1) % 5]);
      p->Canvas()->Pen()->SetColor(colours[(i - 1) % 5]);
      p->Canvas()->Rectangle(20, 20, 60, 60);
    }
    Printer()->SetRecordSheets(true);
    return p;
  }
  // The colour at the centre of the square of a page printed into r at scale.
  QColor At(const QImage& sheet, TRect r, Extended scale) {
    int offset = Printer()->GetDeviceCaps(PHYSICALOFFSETX);
    int x = PvRound(40 / 25.4L * 300 * scale) + r.Left;
    int y = PvRound(40 / 25.4L * 300 * scale) + r.Top;
    (void)offset;
    return sheet.pixelColor(x, y);
  }
  const TColor colours[5] = {clRed, clLime, clBlue, clYellow, clFuchsia};
  static QColor Q(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
};

// Jobs written to PDF files and read back with Poppler: where each page's
// label lands on which sheet.
class PdfPrintTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    std::string templ = (std::filesystem::temp_directory_path() / "pvpdf.XXXXXX").string();
    dir_ = mkdtemp(templ.data());
  }
  void TearDown() override {
    Printer()->SetFileName("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    PrintTest::TearDown();
  }
  // A document of n pages, each labelled "P<n>" 20 mm from its top-left
  // corner in a frame of 9 cm.
  TPvPreview* Labelled(int n) {
    TPvPreview* p = MakePreview();
    p->Header()->SetVisible(false);
    p->Footer()->SetVisible(false);
    for (int i = 1; i <= n; ++i) {
      if (i > 1) p->NewPage();
      // The frame shows the page's place to whoever looks at the printout.
      p->Canvas()->Rectangle(10, 10, 100, 100, PvMillimeters);
      p->Canvas()->TextOut(20, 20, "P" + IntToStr(i), PvMillimeters);
    }
    Printer()->SetRecordSheets(false);
    return p;
  }
  // The sheets of the next job(s), printed by print into a file of their own.
  std::vector<pdftest::Page> Sheets(const std::function<void()>& print) {
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string file = (dir_ / (test + "-" + std::to_string(++jobs_) + ".pdf")).string();
    Printer()->SetFileName(file);
    print();
    pdftest::KeepForALook(file);
    return pdftest::ReadPdf(file);
  }
  // Where the label of a page printed at scale into a sheet's cell starting
  // at pixel (x, y) of the 300 dpi paper begins, in points.
  static std::pair<double, double> LabelAt(int x, int y, double scale) {
    const double label = 20 / 25.4 * 72 * scale, px = 72.0 / 300;
    return {x * px + label, y * px + label};
  }
  std::filesystem::path dir_;
  int jobs_ = 0;
};

// Each page's label once, on its sheet, at its place (2 points of slack for
// the difference between the writer's and the reader's font ascent).
void ExpectLabel(const std::vector<pdftest::Page>& sheets, int page, size_t sheet,
                 std::pair<double, double> at) {
  const std::string label = "P" + std::to_string(page);
  int found = 0;
  for (size_t s = 0; s < sheets.size(); ++s) {
    for (const pdftest::Word& w : sheets[s].Find(label)) {
      ++found;
      EXPECT_EQ(s, sheet) << label;
      EXPECT_NEAR(w.left, at.first, 2) << label;
      EXPECT_NEAR(w.top, at.second, 2) << label;
    }
  }
  EXPECT_EQ(found, 1) << label;
}

TEST_F(PdfPrintTest, OneTwoAndFourToASheetOneJobAfterAnother) {
  constexpr int W = 2480, H = 3508;  // A4 at 300 dpi, portrait
  const double twoScale = double(W) / H;
  struct Job {
    TPvOrientation doc;
    TPvPagesPerSheet per;
    bool landscapeSheet;
    double scale;
  } jobs[] = {
      {pvPortrait, pvOnePage, false, 1},       {pvLandscape, pvOnePage, true, 1},
      {pvPortrait, pvTwoPage, true, twoScale}, {pvLandscape, pvTwoPage, false, twoScale},
      {pvPortrait, pvFourPage, false, 0.5},    {pvLandscape, pvFourPage, true, 0.5},
  };
  TPvPreview* p = Labelled(5);
  // The printer's own orientation comes back after every job, whichever it was.
  for (TPrinterOrientation start : {poPortrait, poLandscape}) {
    Printer()->SetOrientation(start);
    for (const Job& job : jobs) {
      SCOPED_TRACE(testing::Message() << "printer " << start << ", document " << job.doc << ", " << job.per);
      p->SetOrientation(job.doc);
      p->SetPagesPerSheet(job.per);
      const std::vector<pdftest::Page> sheets = Sheets([&] { p->Print(); });
      const int perSheet = job.per == pvOnePage ? 1 : job.per == pvTwoPage ? 2 : 4;
      ASSERT_EQ(sheets.size(), size_t((5 + perSheet - 1) / perSheet));
      const int sw = job.landscapeSheet ? H : W, sh = job.landscapeSheet ? W : H;
      for (const pdftest::Page& s : sheets) {
        EXPECT_NEAR(s.width, sw * 72.0 / 300, 1);
        EXPECT_NEAR(s.height, sh * 72.0 / 300, 1);
      }
      for (int n = 1; n <= 5; ++n) {
        const int i = (n - 1) % perSheet;
        int x = 0, y = 0;
        if (perSheet == 2) (sw > sh ? x : y) = i * (sw > sh ? sw : sh) / 2;
        if (perSheet == 4) x = i % 2 * (sw / 2), y = i / 2 * (sh / 2);
        ExpectLabel(sheets, n, size_t((n - 1) / perSheet), LabelAt(x, y, job.scale));
      }
      EXPECT_EQ(Printer()->Orientation(), start);
      EXPECT_FALSE(Printer()->Printing());
    }
  }
}

TEST_F(PdfPrintTest, PrintingIntoAnOpenJobAddsSheetsToIt) {
  TPvPreview* p = Labelled(3);
  pvtest::ErrorBoxes boxes;
  // A second document, to go into the same job.
  auto* q = new TPvPreview(form_.get());
  q->SetParent(form_.get());
  q->Header()->SetVisible(false);
  q->Footer()->SetVisible(false);
  q->Canvas()->TextOut(20, 20, "Q1", PvMillimeters);
  // Opened through the preview's printer: three prints of two documents,
  // seven sheets, one job.
  std::vector<pdftest::Page> sheets = Sheets([&] {
    p->Printer()->BeginDoc();
    p->Print();
    EXPECT_TRUE(p->Printer()->Printing());
    p->Print();
    q->Print();
    p->Printer()->EndDoc();
  });
  ASSERT_EQ(sheets.size(), 7u);
  for (size_t s = 0; s < 6; ++s) EXPECT_EQ(sheets[s].Find("P" + std::to_string(s % 3 + 1)).size(), 1u) << s;
  EXPECT_EQ(sheets[6].Find("Q1").size(), 1u);
  // Opened by someone else on the printer, with a sheet of their own first,
  // in landscape: the job keeps its orientation and the pages share its
  // sheets as they fit, two to a sheet side by side at half their size.
  Printer()->SetOrientation(poLandscape);
  p->SetPagesPerSheet(pvTwoPage);
  sheets = Sheets([&] {
    Printer()->BeginDoc();
    Printer()->Canvas()->TextOut(100, 100, "Cover");
    Printer()->NewPage();
    p->Print();
    EXPECT_TRUE(Printer()->Printing());
    Printer()->EndDoc();
  });
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].Find("Cover").size(), 1u);
  EXPECT_GT(sheets[0].width, sheets[0].height);
  ExpectLabel(sheets, 1, 1, LabelAt(0, 0, double(2480) / 3508));
  ExpectLabel(sheets, 2, 1, LabelAt(3508 / 2, 0, double(2480) / 3508));
  ExpectLabel(sheets, 3, 2, LabelAt(0, 0, double(2480) / 3508));
  // A portrait job takes a portrait document two to a sheet one above the
  // other, at half size.
  Printer()->SetOrientation(poPortrait);
  sheets = Sheets([&] {
    Printer()->BeginDoc();
    p->PrintRange(1, 2);
    Printer()->EndDoc();
  });
  ASSERT_EQ(sheets.size(), 1u);
  ExpectLabel(sheets, 1, 0, LabelAt(0, 0, 0.5));
  ExpectLabel(sheets, 2, 0, LabelAt(0, 3508 / 2, 0.5));
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

// A grid laid out over many pages of the document prints every row once, in
// order, each page on its own sheet inside the printable area.
TEST_F(PdfPrintTest, GridPagesPrintEveryRowOnce) {
  TPvPreview* p = MakePreview();
  auto* grid = new TStringGrid(form_.get());
  grid->SetColCount(3);
  grid->SetRowCount(200);
  for (int r = 0; r < 200; ++r)
    for (int c = 0; c < 3; ++c) grid->SetCells(c, r, "C" + IntToStr(c) + "R" + IntToStr(r));
  TPvGridPrint print(nullptr);
  print.SetPreview(p);
  print.GridToPage(10, 20, 0, PvMillimeters, grid);
  ASSERT_GT(p->NumPages(), 3);
  const std::vector<pdftest::Page> sheets = Sheets([&] { p->Print(); });
  ASSERT_EQ(sheets.size(), size_t(p->NumPages()));
  const double margin = 50 * 72.0 / 300;
  const pdftest::Box printable{margin, margin, sheets[0].width - margin, sheets[0].height - margin};
  std::vector<std::string> rows;
  for (size_t s = 0; s < sheets.size(); ++s) {
    EXPECT_FALSE(sheets[s].words.empty()) << "sheet " << s + 1;
    for (const pdftest::Word& w : sheets[s].words) {
      EXPECT_TRUE(printable.Holds(w, 1)) << w.text << " on sheet " << s + 1;
      if (w.text.rfind("C0R", 0) == 0) rows.push_back(w.text);
    }
  }
  std::vector<std::string> expected;
  for (int r = 0; r < 200; ++r) expected.push_back("C0R" + std::to_string(r));
  EXPECT_TRUE(rows == expected) << "rows missing, repeated or out of order";
}

TEST_F(PrintTest, OnePagePerSheet) {
  TPvPreview* p = Document(3);
  std::vector<std::pair<int, int>> progress;
  int before = 0, after = 0;
  p->BeforePrint = [&](TObject*) { ++before; };
  p->AfterPrint = [&](TObject*) { ++after; };
  p->OnPrintProgress = [&](TObject*, int done, int total) { progress.emplace_back(done, total); };
  p->PrintRange(2, 3);
  const auto& sheets = Printer()->Sheets();
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  QImage s = sheets[0]->ToImage();
  EXPECT_EQ(s.width(), 2480);
  EXPECT_EQ(At(s, Rect(0, 0, 2480, 3508), 1), Q(clLime));
  EXPECT_EQ(At(sheets[1]->ToImage(), Rect(0, 0, 2480, 3508), 1), Q(clBlue));
  progress.clear();
  p->SetCurrentPageNum(1);
  p->PrintCurrentPage();
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 1}}));
  ASSERT_EQ(Printer()->Sheets().size(), 1u);
  EXPECT_EQ(At(Printer()->Sheets()[0]->ToImage(), Rect(0, 0, 2480, 3508), 1), Q(clRed));
  // A landscape document turns the sheet, and the printer turns back.
  p->SetOrientation(pvLandscape);
  p->PrintRange(1, 1);
  EXPECT_EQ(Printer()->Sheets()[0]->Width(), 3508);
  EXPECT_EQ(Printer()->Orientation(), poPortrait);
}

TEST_F(PrintTest, FourPagesPerSheetInReadingOrder) {
  TPvPreview* p = Document(5);
  p->SetPagesPerSheet(pvFourPage);
  p->Print();
  const auto& sheets = Printer()->Sheets();
  ASSERT_EQ(sheets.size(), 2u);
  QImage s = sheets[0]->ToImage();
  const int W = 2480, H = 3508;
  EXPECT_EQ(At(s, Rect(0, 0, W / 2, H / 2), 0.5L), Q(clRed));
  EXPECT_EQ(At(s, Rect(W / 2, 0, W, H / 2), 0.5L), Q(clLime));
  EXPECT_EQ(At(s, Rect(0, H / 2, W / 2, H), 0.5L), Q(clBlue));
  EXPECT_EQ(At(s, Rect(W / 2, H / 2, W, H), 0.5L), Q(clYellow));
  QImage t = sheets[1]->ToImage();
  EXPECT_EQ(At(t, Rect(0, 0, W / 2, H / 2), 0.5L), Q(clFuchsia));
  EXPECT_EQ(At(t, Rect(W / 2, 0, W, H / 2), 0.5L), QColor(255, 255, 255));
  EXPECT_TRUE(t.save(
      QString::fromStdString((std::filesystem::temp_directory_path() / "pv-four-per-sheet.png").string())));
}

TEST_F(PrintTest, TwoPagesPerSheetFollowTheirPageNumbers) {
  TPvPreview* p = Document(4);
  p->SetPagesPerSheet(pvTwoPage);
  p->PrintRange(3, 4);
  const auto& sheets = Printer()->Sheets();
  ASSERT_EQ(sheets.size(), 1u);
  // A portrait document two to a sheet turns the sheet to landscape.
  EXPECT_EQ(sheets[0]->Width(), 3508);
  const int W = 3508, H = 2480;
  Extended scale = Extended(H) / W;
  QImage s = sheets[0]->ToImage();
  EXPECT_EQ(At(s, Rect(0, 0, W / 2, H), scale), Q(clBlue));
  EXPECT_EQ(At(s, Rect(W / 2, 0, W, H), scale), Q(clYellow));
  EXPECT_EQ(Printer()->Orientation(), poPortrait) << "turned back after the job";
  // Starting at an even page leaves the first half of the sheet empty.
  p->PrintRange(2, 3);
  ASSERT_EQ(Printer()->Sheets().size(), 2u);
  QImage first = Printer()->Sheets()[0]->ToImage();
  EXPECT_EQ(At(first, Rect(0, 0, W / 2, H), scale), QColor(255, 255, 255));
  EXPECT_EQ(At(first, Rect(W / 2, 0, W, H), scale), Q(clLime));
}

TEST_F(PrintTest, PdfFileHasOneSheetPerPageAndHeaders) {
  TPvPreview* p = Document(3);
  p->Header()->SetVisible(true);
  p->Header()->SetCaptionCenter("Page {PAGE} of {NUMPAGES}");
  Printer()->SetRecordSheets(false);
  std::string file =
      (std::filesystem::temp_directory_path() / ("pvprint-" + std::to_string(getpid()) + ".pdf")).string();
  Printer()->SetFileName(file);
  p->Print();
  std::ifstream in(file, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  Printer()->SetFileName("");
  std::regex page("/Type\\s*/Page[^s]");
  EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()), 3);
  std::smatch box;
  ASSERT_TRUE(std::regex_search(pdf, box, std::regex("/MediaBox\\s*\\[\\s*0 0 ([0-9.]+) ([0-9.]+)")));
  EXPECT_NEAR(std::stod(box[1]), 595, 1.5);
  EXPECT_NEAR(std::stod(box[2]), 842, 1.5);
}

TEST_F(PrintTest, NoPrinterShowsTheErrorAndPrintsNothing) {
  TPvPreview* p = Document(1);
  gui::TFixedPrinterSource none{{}};
  gui::SetPrinterSource(&none);
  pvtest::ErrorBoxes boxes;
  p->PrintRange(1, 1);
  p->UsePrinterPageSize();
  p->SetPrinterIndex(0);
  EXPECT_EQ(p->PrinterIndex(), -1);
  EXPECT_EQ(p->PrinterBinIndex(), -1);
  EXPECT_EQ(p->Title(), "");
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "TPvPreview Error...\r\rNo printer selected");
  gui::SetPrinterSource(&printers_);
}

TEST_F(PrintTest, PrinterListBinsGeometryAndPageSize) {
  gui::TPrinterSpec net = gui::BuiltinPdfPrinter();
  net.Name = "Office";
  net.ServerName = "\\\\server";
  net.PortName = "LPT1:, USB001";
  net.Bins = {{DMBIN_UPPER, "Upper tray with a very long name beyond 24"}, {DMBIN_MANUAL, "Manual"}};
  gui::TFixedPrinterSource two{{gui::BuiltinPdfPrinter(), net}};
  gui::SetPrinterSource(&two);
  TPvPreview* p = MakePreview();
  TPvPrinter* w = p->Printer();
  EXPECT_EQ(w->GetPrinters()->Count(), 2);
  EXPECT_EQ(w->GetPrinters()->Strings(1), "Office");
  w->ShowServer = true;
  EXPECT_EQ(w->GetPrinters()->Strings(1), "\\\\serverOffice");
  w->EnumLevel = 5;
  TStrings* ports = w->GetPrinters();
  ASSERT_EQ(ports->Count(), 3);
  EXPECT_EQ(ports->Strings(1), "Office on LPT1:");
  EXPECT_EQ(ports->Strings(2), "Office on USB001");
  w->EnumLevel = 4;
  int changed = 0;
  p->OnChangePrinter = [&](TObject*) { ++changed; };
  p->SetPrinterIndex(1);
  p->SetPrinterIndex(1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(p->PrinterIndex(), 1);
  ASSERT_EQ(p->PrinterBins()->Count(), 2);
  EXPECT_EQ(p->PrinterBins()->Strings(0), "Upper tray with a very l");
  p->SetPrinterBinIndex(DMBIN_MANUAL);
  EXPECT_EQ(p->PrinterBinIndex(), DMBIN_MANUAL);
  // 50 pixels at 300 per inch is 4.233 mm.
  EXPECT_EQ(w->GetPrinterMargin(0).Units, 423);
  EXPECT_EQ(w->GetPrinterMargin(3).Units, 423);
  p->Margins()->Left()->SetAsMm(4);
  EXPECT_FALSE(p->Margins()->AreMarginsValid());
  p->Margins()->UsePrinterMargins();
  EXPECT_TRUE(p->Margins()->AreMarginsValid());
  p->SetPageSize(100, 100, PvMillimeters);
  p->UsePrinterPageSize();
  EXPECT_EQ(p->PageWidth()->AsUnits, PvRound(2480 / 300.0L * 2540));
  EXPECT_EQ(p->PaperSize(), Custom);
  gui::SetPrinterSource(&printers_);
}

}  // namespace
