// The preview document: page set-up, zoom arithmetic, page navigation and
// its notifications, tokens and the error box.
#include "preview/pvpreview.h"

#include "preview/pvpageimage.h"
#include "pvtest.h"

namespace {

using pvtest::PreviewTest;

TEST_F(PreviewTest, NewPreviewHasOneEmptyA4PortraitPage) {
  TPvPreview* p = MakePreview();
  EXPECT_EQ(p->NumPages(), 1);
  EXPECT_EQ(p->CurrentPageNum(), 1);
  EXPECT_EQ(p->CurrentPage()->ObjectCount(), 0);
  EXPECT_EQ(p->PageWidth()->AsUnits, 21000);
  EXPECT_EQ(p->PageHeight()->AsUnits, 29700);
  EXPECT_EQ(p->PaperSize(), A4);
  EXPECT_EQ(p->Orientation(), pvPortrait);
  EXPECT_EQ(p->Zoom(), 20);
  EXPECT_EQ(p->PreviewState(), pvIdle);
  EXPECT_TRUE(SameExtended(p->GetVersion(), 2.22L));
  EXPECT_EQ(p->Margins()->Left()->AsUnits, 1500);
  EXPECT_EQ(p->Margins()->Bottom()->AsUnits, 2500);
}

// The form loader calls Loaded after streaming a preview in; from then on
// its pages follow a page size set through the values. A preview made in
// code is laid out again only by the set-up calls.
TEST_F(PreviewTest, PreviewLoadedFromAFormFollowsItsPageSizeValues) {
  TPvPreview* p = MakePreview();
  p->NewPage();
  const int a4 = p->GetMetaFile(1)->Width();
  p->PageWidth()->SetAsMm(100);
  EXPECT_EQ(p->GetMetaFile(1)->Width(), a4);
  p->Loaded();
  p->PageWidth()->SetAsMm(100);
  for (int n = 1; n <= 2; ++n) {
    EXPECT_LT(p->GetMetaFile(n)->Width(), a4 / 2) << n;
    EXPECT_EQ(p->GetMetaFile(n)->Height(), p->GetMetaFile(1)->Height()) << n;
  }
  EXPECT_EQ(p->HorzScrollBar()->Position(), 0);
  EXPECT_EQ(p->VertScrollBar()->Position(), 0);
}

TEST_F(PreviewTest, PaperSizesAndOrientation) {
  TPvPreview* p = MakePreview();
  p->SetOrientation(pvLandscape);
  p->SetPage(A5);
  EXPECT_EQ(p->PageWidth()->AsUnits, 21000);
  EXPECT_EQ(p->PageHeight()->AsUnits, 14800);
  EXPECT_EQ(p->PaperSize(), A5);
  p->SetPageSize(100, 50, PvMillimeters);
  EXPECT_EQ(p->PaperSize(), Custom);
  EXPECT_EQ(p->PageWidth()->AsUnits, 5000) << "landscape takes the width as height";
  EXPECT_EQ(p->PageHeight()->AsUnits, 10000);
  p->SetOrientation(pvPortrait);
  p->SetPage(Letter);
  EXPECT_EQ(p->PageWidth()->AsUnits, 21590);
  EXPECT_EQ(p->PageHeight()->AsUnits, 27940);
  p->SetOrientation(pvLandscape);
  p->SetOrientation(pvPortrait);
  EXPECT_EQ(p->PageWidth()->AsUnits, 21590);
  EXPECT_EQ(p->PageHeight()->AsUnits, 27940);
  p->SetPageSize(100, 100, PvMillimeters);
  p->SetOrientation(pvLandscape);
  EXPECT_EQ(p->PageWidth()->AsUnits, 10000);
  EXPECT_EQ(p->PageHeight()->AsUnits, 10000);
}

TEST_F(PreviewTest, ZoomIsClampedSteppedAndReported) {
  TPvPreview* p = MakePreview();
  std::vector<std::pair<int, int>> zooms;
  p->OnZoom = [&](TObject*, int oldZoom, int newZoom) {
    EXPECT_EQ(p->Zoom(), oldZoom) << "raised before the zoom changes";
    zooms.emplace_back(oldZoom, newZoom);
  };
  p->SetZoom(1000);
  EXPECT_EQ(p->Zoom(), 400);
  p->SetZoom(0);
  EXPECT_EQ(p->Zoom(), 10);
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_EQ(zooms[0], std::make_pair(20, 400));
  p->SetZoom(20);
  p->ZoomIn();
  EXPECT_EQ(p->Zoom(), 30);
  p->SetZoomStyle(pvVariableZoom);
  p->SetZoom(20);
  p->ZoomIn();
  EXPECT_EQ(p->Zoom(), 30);
  p->SetZoom(25);
  p->ZoomOut();
  EXPECT_EQ(p->Zoom(), 13);
  // The page image: the page at the zoom, 20 pixels around it and the shadow.
  p->SetZoom(100);
  EXPECT_EQ(p->PageImage()->Width(), PvRound(96 * 21000 / 2540.0L) + 40 + 3);
  EXPECT_EQ(p->PageImage()->Height(), PvRound(96 * 29700 / 2540.0L) + 40 + 3);
  EXPECT_TRUE(p->HorzScrollBar()->IsScrollBarVisible());
  // Fit to the control: (width - 40) / page pixels, truncated.
  int fitW = int((p->Width() - 40) / (21000 / 2540.0 * 96) * 100);
  EXPECT_EQ(p->GetFitToWidthZoom(), fitW);
  int fitH = p->GetFitToHeightZoom();
  p->FitWholePage();
  EXPECT_EQ(p->Zoom(), std::min(fitW, fitH));
  EXPECT_LE(p->PageImage()->Height(), p->Height());
}

// The fit zooms take the control's width and height, whatever its border:
// (size - 40) / page pixels, truncated; FitWidth goes 5 below.
TEST_F(PreviewTest, FitZoomsTakeTheControlsSize) {
  TPvPreview* p = MakePreview();
  const double pageW = 21000 / 2540.0 * 96, pageH = 29700 / 2540.0 * 96;  // A4 at 96 pixels per inch
  struct Case {
    int width, height, fitW, fitH;
  } cases[] = {
      {834, 600, 100, 49},
      {600, 500, 70, 40},
      {1234, 1163, 150, 100},
      {1800, 1400, 221, 121},
  };
  for (TBorderStyle border : {bsSingle, bsNone}) {
    p->SetBorderStyle(border);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                   (border == bsNone ? ", no border" : ""));
      p->SetBounds(0, 0, c.width, c.height);
      EXPECT_EQ(c.fitW, int((c.width - 40) / pageW * 100));
      EXPECT_EQ(c.fitH, int((c.height - 40) / pageH * 100));
      EXPECT_EQ(p->GetFitToWidthZoom(), c.fitW);
      EXPECT_EQ(p->GetFitToHeightZoom(), c.fitH);
      p->FitWidth();
      EXPECT_EQ(p->Zoom(), c.fitW - 5);
      p->FitHeight();
      EXPECT_EQ(p->Zoom(), c.fitH);
      p->FitWholePage();
      EXPECT_EQ(p->Zoom(), std::min(c.fitW, c.fitH));
    }
  }
}

// The state changes only through the preview's own operations, and each
// gives back the state it found, also when a handler raises; grid output
// (message 7025) renders only into an idle preview.
TEST_F(PreviewTest, EveryOperationGivesBackTheStateItFound) {
  TPvPreview* p = MakePreview();
  std::vector<TPreviewState> seen;
  p->OnSaveProgress = [&](TObject*, int) { seen.push_back(p->PreviewState()); };
  TMemoryStream s;
  p->SaveToStream(s);
  EXPECT_EQ(seen, std::vector<TPreviewState>{pvSaving});
  EXPECT_EQ(p->PreviewState(), pvIdle);

  // Grid output under way: a save inside it ends in it, not in idle.
  p->Perform(PV_GRIDPRINT, 0, 0);
  EXPECT_EQ(p->PreviewState(), pvRendering);
  TMemoryStream doc;
  p->SaveToStream(doc);
  EXPECT_EQ(p->PreviewState(), pvRendering);
  doc.SetPosition(10);
  p->LoadFromStreamNew(doc);
  EXPECT_EQ(p->PreviewState(), pvRendering);
  p->SetPageSize(100, 100, PvMillimeters);
  EXPECT_EQ(p->PreviewState(), pvRendering);
  // A second output inside the first: idle when the last one ends.
  p->Perform(PV_GRIDPRINT, 0, 0);
  p->Perform(PV_GRIDPRINT, 1, 0);
  EXPECT_EQ(p->PreviewState(), pvRendering);
  p->Perform(PV_GRIDPRINT, 1, 0);
  EXPECT_EQ(p->PreviewState(), pvIdle);
  p->Perform(PV_GRIDPRINT, 1, 0);
  EXPECT_EQ(p->PreviewState(), pvIdle);

  // Grid output announced while a save holds the state leaves the save's
  // state, and the save ends idle.
  seen.clear();
  p->OnSaveProgress = [&](TObject*, int) {
    p->Perform(PV_GRIDPRINT, 0, 0);
    seen.push_back(p->PreviewState());
    p->Perform(PV_GRIDPRINT, 1, 0);
  };
  p->SaveToStream(s);
  EXPECT_EQ(seen, std::vector<TPreviewState>{pvSaving});
  EXPECT_EQ(p->PreviewState(), pvIdle);

  // Handlers that raise leave no state behind them.
  p->OnSaveProgress = [](TObject*, int) { throw Exception("save stopped"); };
  EXPECT_THROW(p->SaveToStream(s), Exception);
  EXPECT_EQ(p->PreviewState(), pvIdle);
  p->OnZoom = [](TObject*, int, int) { throw Exception("zoom stopped"); };
  EXPECT_THROW(p->SetZoom(50), Exception);
  EXPECT_EQ(p->PreviewState(), pvIdle);
  p->OnZoom = nullptr;
  p->SetZoom(50);
  EXPECT_EQ(p->Zoom(), 50);
}

TEST_F(PreviewTest, ZeroSizedPageDoesNotBreakZoom) {
  TPvPreview* p = MakePreview();
  p->SetPageSize(0, 0, PvMillimeters);
  p->ResizePages();
  EXPECT_EQ(p->GetFitToWidthZoom(), p->Zoom());
  p->FitWholePage();
  p->SetZoom(50);
  EXPECT_EQ(p->Zoom(), 50);
}

TEST_F(PreviewTest, NavigationRaisesEventsAndMessages) {
  TPvPreview* p = MakePreview();
  auto* probe = new pvtest::Probe(p->Owner());
  p->AddAssociatedComponent(probe);
  p->AddAssociatedComponent(probe);
  std::vector<int> changes;
  p->OnPageChange = [&](TObject*, int n) { changes.push_back(n); };
  p->NewPage();
  p->NewPage();
  EXPECT_EQ(p->NumPages(), 3);
  EXPECT_EQ(p->CurrentPageNum(), 3);
  EXPECT_EQ(probe->Count(PV_NUMPAGESCHANGED), 2) << "registered once";
  EXPECT_EQ(probe->Count(PV_PAGECHANGED), 2);
  changes.clear();
  p->NextPage();
  p->LastPage();
  EXPECT_TRUE(changes.empty()) << "nothing after the last page";
  p->FirstPage();
  EXPECT_EQ(changes, (std::vector<int>{1, 1}));
  changes.clear();
  p->FirstPage();
  p->PreviousPage();
  EXPECT_TRUE(changes.empty());
  p->NextPage();
  EXPECT_EQ(changes, (std::vector<int>{2, 2}));

  probe->messages.clear();
  p->SetOrientation(pvLandscape);
  p->SetPage(A4);
  p->SetPagesPerSheet(pvTwoPage);
  p->UpdatePreview();
  EXPECT_EQ(probe->Count(PV_ORIENTATIONCHANGED), 1);
  EXPECT_EQ(probe->Count(PV_PAGESIZECHANGED), 1);
  EXPECT_EQ(probe->Count(PV_PAGESPERSHEETCHANGED), 1);
  EXPECT_GE(probe->Count(PV_PREVIEWUPDATED), 1);
  int margins = 0;
  p->OnChangeMargins = [&](TObject*) { ++margins; };
  p->Margins()->Left()->SetAsMm(10);
  EXPECT_EQ(margins, 1);
  p->RemoveAssociatedComponent(probe);
  probe->messages.clear();
  p->NewPage();
  EXPECT_TRUE(probe->messages.empty());
}

TEST_F(PreviewTest, DeletingPagesKeepsACurrentPage) {
  TPvPreview* p = MakePreview();
  p->DeletePage(1);
  EXPECT_EQ(p->NumPages(), 1);
  ASSERT_NE(p->CurrentPage(), nullptr);
  p->NewPage();
  p->NewPage();
  p->DeletePage(3);
  EXPECT_EQ(p->NumPages(), 2);
  EXPECT_EQ(p->CurrentPageNum(), 2);
  EXPECT_EQ(p->CurrentPage(), p->GetPage(2));
  EXPECT_EQ(p->GetPage(2)->PageNum(), 2);
  p->Canvas()->Rectangle(1, 1, 2, 2);
  p->SetCurrentPageNum(1);
  p->DeletePage(1);
  EXPECT_EQ(p->CurrentPage()->PageNum(), 1);
  EXPECT_EQ(p->CurrentPage()->ObjectCount(), 1) << "the former page 2 is now page 1";
  EXPECT_EQ(p->CurrentPage()->Objects(0)->Page, 1);
  int cleared = 0;
  p->OnClear = [&](TObject*) { ++cleared; };
  p->Clear();
  EXPECT_EQ(p->NumPages(), 1);
  EXPECT_EQ(cleared, 1);
}

// DeletePages keeps the current page when it survives; its number follows
// it, so that what the canvas draws next carries the page it lands on and
// printing the current page prints it. Ranges beyond the document delete
// what lies inside it.
TEST_F(PreviewTest, DeletingARangeKeepsTheCurrentPageAndItsNumber) {
  TPvPreview* p = MakePreview();
  for (int i = 0; i < 3; ++i) p->NewPage();
  TPvPage* fourth = p->CurrentPage();
  ASSERT_EQ(p->CurrentPageNum(), 4);
  p->DeletePages(2, 3);
  EXPECT_EQ(p->CurrentPage(), fourth);
  EXPECT_EQ(p->CurrentPageNum(), 2);
  p->Canvas()->TextOut(10, 10, "after");
  EXPECT_EQ(fourth->Objects(0)->Page, 2);
  int printed = 0;
  p->OnPrintProgress = [&](TObject*, int, int total) { printed = total; };
  p->PrintCurrentPage();
  EXPECT_EQ(printed, 1);
  p->DeletePages(INT32_MIN, 0);
  p->DeletePages(3, INT32_MAX);
  EXPECT_EQ(p->NumPages(), 2);
  p->DeletePages(2, INT32_MAX);
  EXPECT_EQ(p->NumPages(), 1);
  EXPECT_EQ(p->CurrentPage(), nullptr) << "the current page was deleted; the caller picks the next";
  p->SetCurrentPageNum(1);
  EXPECT_EQ(p->CurrentPageNum(), 1);
}

TEST_F(PreviewTest, PageNumbersOutOfRangeShowTheErrorBox) {
  TPvPreview* p = MakePreview();
  pvtest::ErrorBoxes boxes;
  EXPECT_EQ(p->GetPage(0), p->CurrentPage());
  p->SetCurrentPageNum(5);
  p->SetCurrentPageNum(-1);
  EXPECT_EQ(p->CurrentPageNum(), 1);
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.texts[0], "TPvPreview Error...\r\rPage is out of range.");
}

TEST_F(PreviewTest, TokensExpandWithTheClock) {
  TPvPreview* p = MakePreview();
  // A clock that stands still (so no timer may be waited on here): 2026-01-01 13:05.
  platform::FakeClock clock(1767225600000 + 13 * 3600000 + 5 * 60000);
  platform::ScopedClock fixed(clock);
  for (int i = 0; i < 4; ++i) p->NewPage();
  EXPECT_EQ(p->Tokenize("{PAGE} {NUMPAGES}", 2), "2 5");
  EXPECT_EQ(p->Tokenize("{PAGE}{PAGE}", 2), "22");
  EXPECT_EQ(p->Tokenize("{page}", 2), "{page}");
  EXPECT_EQ(p->Tokenize("{DATE} {TIME} {X}", 1), "01-Jan-2026 13:05 {X}");
}

// A text of a document may hold tokens by the million; expanding them went
// back to the start of the text for each one, minutes for a few megabytes.
TEST_F(PreviewTest, TokensInALongTextExpandInOnePass) {
  TPvPreview* p = MakePreview();
  p->NewPage();
  std::string text, expected;
  for (int i = 0; i < 1000000; ++i) {
    text += i % 2 ? "{PAGE}" : "{NUMPAGES}.";
    expected += i % 2 ? "7" : "2.";
  }
  EXPECT_EQ(p->Tokenize(text, 7), expected);
  EXPECT_EQ(p->Tokenize("{PA{PAGE}GE}{{NUMPAGES}}", 3), "{PA3GE}{2}");
}

TEST_F(PreviewTest, HeaderAndFooterHeightFollowsTheLargestFont) {
  TPvPreview* p = MakePreview();
  TPvHeader* h = p->Header();
  h->CaptionLeftFont()->SetSize(10);
  h->CaptionCenterFont()->SetSize(12);
  h->CaptionRightFont()->SetSize(12);
  EXPECT_EQ(h->GetLargestFont(), h->CaptionCenterFont());
  h->CaptionLeftFont()->SetSize(12);
  EXPECT_EQ(h->GetLargestFont(), h->CaptionLeftFont());
  int32_t height = h->GetHeight()->AsUnits;
  EXPECT_GT(height, 400);
  EXPECT_LT(height, 700);
  EXPECT_EQ(p->AvailablePageHeight(fromHeaderLine).Units,
            29700 - 2000 - 2500 - height - p->Footer()->GetHeight()->AsUnits);
  EXPECT_EQ(p->AvailablePageWidth(fromUserMargins).Units, 21000 - 3000);
  // The built-in printer's margins: 50 pixels at 300 per inch.
  EXPECT_EQ(p->AvailablePageWidth(fromPrinterMargins).Units, 21000 - 2 * 423);
}

}  // namespace
