// Printing page ranges one, two and four to a sheet, onto recorded sheets
// (placement) and into a PDF file (sheet count and size).
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <regex>

#include "pvtest.h"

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
  // A landscape document turns the printer.
  p->SetOrientation(pvLandscape);
  p->PrintRange(1, 1);
  EXPECT_EQ(Printer()->Sheets()[0]->Width(), 3508);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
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
