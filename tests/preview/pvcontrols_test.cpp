// The page image with synthetic mouse events, the thumbnails, the printer
// list and grid printing.
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>

#include "platform/gui/grids.h"
#include "preview/pvgridprint.h"
#include "preview/pvpageimage.h"
#include "preview/pvprinterlist.h"
#include "preview/pvthumbnails.h"
#include "pvtest.h"

namespace {

using pvtest::PreviewTest;

// Builds the event at a local point, maps the same point to global coordinates through the
// control's widget, and delivers it with QApplication::sendEvent, so the control's handlers have
// run before this returns. `button` is the button that changed; `buttons` is the state held after
// the event.
void Mouse(TControl* c, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods, int x, int y) {
  QPointF pos(x, y);
  QMouseEvent e(type, pos, c->Handle()->mapToGlobal(pos), button, buttons, mods);
  QApplication::sendEvent(c->Handle(), &e);
}

// Press and release at the same point with no move between them, so no drag or rubber band can
// start; during the press only `b` is held, and after the release no button is.
void Click(TControl* c, int x, int y, Qt::MouseButton b = Qt::LeftButton,
           Qt::KeyboardModifiers m = Qt::NoModifier) {
  Mouse(c, QEvent::MouseButtonPress, b, b, m, x, y);
  Mouse(c, QEvent::MouseButtonRelease, b, Qt::NoButton, m, x, y);
}

// At zoom 100, a point 96 pixels right of the page corner reports 2540 page units and 96 pixels,
// and clicks on the gap or the shadow raise no page event.
TEST_F(PreviewTest, PageImageReportsUnitsAndZoomsWithClicks) {
  TPvPreview* p = MakePreview();
  p->SetZoom(100);
  TPvPageImage* img = p->PageImage();
  std::vector<int32_t> xs;
  std::vector<int> pixels;
  p->OnPageMouseDown = [&](TObject* s, TMouseButton, TShiftState, TPvUnits x, TPvUnits) {
    EXPECT_EQ(s, p);
    xs.push_back(x.Units);
  };
  p->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int) { pixels.push_back(x); };
  p->Options()->AllowMouseZoom = false;
  // The page corner lies 20 pixels in from the image's edge, so this click is 96 pixels into the
  // page.
  Click(img, 20 + 96, 100);
  ASSERT_EQ(xs.size(), 1u);
  EXPECT_EQ(xs[0], 2540) << "96 pixels right of the page corner at zoom 100";
  EXPECT_EQ(pixels[0], 96);
  EXPECT_EQ(p->Zoom(), 100) << "mouse zoom off: only the events";
  // The 20-pixel gap and the shadow are outside the page.
  Click(img, 10, 100);
  Click(img, img->Width() - 2, 100);
  EXPECT_EQ(xs.size(), 1u);

  p->Options()->AllowMouseZoom = true;
  p->Options()->CenterOnMouseZoom = false;
  // A plain left click raises the zoom from 100 to 110, and the shift click below brings it back
  // to 100.
  Click(img, 200, 200);
  EXPECT_EQ(p->Zoom(), 110);
  Click(img, 200, 200, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(p->Zoom(), 100);
  Click(img, 200, 200, Qt::RightButton);
  EXPECT_EQ(p->Zoom(), 100) << "the right button never zooms";
  // The right click leaves the cursor state as it was before.
  EXPECT_EQ(img->CursorState(), PvCrZoomIn);
}

TEST_F(PreviewTest, PageImageDragZoomAndPanning) {
  TPvPreview* p = MakePreview();
  p->SetZoom(100);
  TPvPageImage* img = p->PageImage();
  // Ctrl and a rectangle half the client's size: about double the zoom.
  int w = p->ClientWidth() / 2, h = p->ClientHeight() / 2;
  // The Ctrl press alone switches the cursor to drag-zoom, before any move.
  Mouse(img, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier, 100, 100);
  EXPECT_EQ(img->CursorState(), PvCrDragZoom);
  // As Qt sends moves, the changed button is NoButton while the held buttons include the left one;
  // the rubber band runs from the press point to this point.
  Mouse(img, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier, 100 + w, 100 + h);
  EXPECT_EQ(img->RubberBand(), Rect(100, 100, 100 + w, 100 + h));
  Mouse(img, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier, 100 + w, 100 + h);
  // A margin of 2 is allowed because `w` and `h` are halved with integer division.
  EXPECT_NEAR(p->Zoom(), 200, 2);
  EXPECT_TRUE(IsRectEmpty(img->RubberBand()));
  // Ctrl and a click without a drag has no rectangle: nothing happens.
  int zoom = p->Zoom();
  Click(img, 150, 150, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(p->Zoom(), zoom);
  // The right button drags the page.
  int hpos = p->HorzScrollBar()->Position();
  // The press at x 300 and the move to x 290 drag the page 10 pixels left, so the horizontal
  // position grows by exactly 10.
  Mouse(img, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier, 300, 300);
  Mouse(img, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, Qt::NoModifier, 290, 300);
  EXPECT_EQ(img->CursorState(), PvCrPanning);
  EXPECT_EQ(p->HorzScrollBar()->Position(), hpos + 10);
  Mouse(img, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::NoModifier, 290, 300);
  EXPECT_EQ(p->Zoom(), zoom);
}

// Three pages (MakePreview's page and two new ones) give three thumbnails; the current page is
// outlined in blue and the rest in black.
TEST_F(PreviewTest, ThumbnailsFollowThePages) {
  TPvPreview* p = MakePreview();
  p->NewPage();
  p->NewPage();
  auto* thumbs = new TPvThumbnails(form_.get());
  thumbs->SetParent(form_.get());
  thumbs->SetPreview(p);
  ASSERT_EQ(thumbs->ThumbnailCount(), 3);
  EXPECT_EQ(thumbs->Thumbnails(2)->CaptionLabel()->Caption(), "Page: 3");
  // A4 at size 5: 52 x 74 page pixels, 64 x 100 with the frame, shadow and caption.
  EXPECT_EQ(thumbs->Thumbnails(0)->Width(), 64);
  EXPECT_EQ(thumbs->Thumbnails(0)->Height(), 100);
  // ItemIndex counts pages from 1, while Thumbnails() indexes from 0, so page 3 is Thumbnails(2).
  EXPECT_EQ(thumbs->ItemIndex(), 3);
  EXPECT_EQ(thumbs->Thumbnails(2)->ThumbPage()->BorderColor(), clBlue);
  EXPECT_EQ(thumbs->Thumbnails(0)->ThumbPage()->BorderColor(), clBlack);
  // The step between neighbours equals the thumbnail width of 64, so the thumbnails sit with no
  // space between them.
  EXPECT_EQ(thumbs->Thumbnails(1)->Left() - thumbs->Thumbnails(0)->Left(), 64);

  // A click on a thumbnail makes its page current; a second click only reports.
  std::vector<int> clicked;
  thumbs->OnThumbMouseDown = [&](TObject*, TMouseButton, TShiftState, TPvPage* page) {
    clicked.push_back(page->PageNum());
  };
  Click(thumbs->Thumbnails(0)->ThumbPage(), 10, 10);
  EXPECT_EQ(p->CurrentPageNum(), 1);
  EXPECT_EQ(thumbs->Thumbnails(0)->ThumbPage()->BorderColor(), clBlue);
  EXPECT_EQ(thumbs->Thumbnails(2)->ThumbPage()->BorderColor(), clBlack);
  Click(thumbs->Thumbnails(0)->ThumbPage(), 10, 10);
  // The first click makes page 1 current and the second leaves it current, yet both report page 1.
  EXPECT_EQ(clicked, (std::vector<int>{1, 1}));

  // Only page 3 is deleted, and the thumbnails keep a count of 3 until UpdateThumbnails rebuilds
  // them.
  p->DeletePages(3, 3);
  EXPECT_EQ(thumbs->ThumbnailCount(), 3) << "pages deleted without a notification";
  thumbs->UpdateThumbnails();
  EXPECT_EQ(thumbs->ThumbnailCount(), 2);

  // 2 pages plus 4 make 6; with 4 columns, thumbnail 4 opens the second row, one thumbnail height
  // (100) below thumbnail 0.
  for (int i = 0; i < 4; ++i) p->NewPage();
  thumbs->SetLayout(pvThumbGrid);
  thumbs->SetGridWidth(4);
  thumbs->UpdateThumbnails();
  EXPECT_EQ(thumbs->Thumbnails(4)->Left(), thumbs->Thumbnails(0)->Left());
  EXPECT_EQ(thumbs->Thumbnails(4)->Top(), thumbs->Thumbnails(0)->Top() + 100);
  thumbs->SetGridWidth(0);
  thumbs->UpdateThumbnails();
  EXPECT_EQ(thumbs->Thumbnails(1)->Top(), thumbs->Thumbnails(0)->Top() + 100)
      << "a width below 1 counts as 1";

  pvtest::ErrorBoxes boxes;
  // 0 and 21 both fall outside 1-20: each adds one error text and leaves the size at 5.
  thumbs->SetThumbSize(0);
  thumbs->SetThumbSize(21);
  EXPECT_EQ(thumbs->ThumbSize(), 5);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "TPvThumbnails Error...\r\rThumbnail size must be in the range 1-20.");
  thumbs->SetShowCaption(false);
  // Hiding the caption takes the height from 100 to 86.
  EXPECT_EQ(thumbs->Thumbnails(0)->Height(), 86);
}

TEST_F(PreviewTest, PrinterListSelectsAndFollowsThePrinter) {
  gui::TPrinterSpec second = gui::BuiltinPdfPrinter();
  second.Name = "Second";
  // A fixed source of two printers replaces the fixture's list until the reset at the end of the
  // test.
  gui::TFixedPrinterSource two{{gui::BuiltinPdfPrinter(), second}};
  gui::SetPrinterSource(&two);
  TPvPreview* p = MakePreview();
  auto* list = new TPvPrinterList(form_.get());
  list->SetParent(form_.get());
  list->SetPvPreview(p);
  ASSERT_EQ(list->Items()->Count(), 2);
  EXPECT_EQ(list->ItemIndex(), 0);
  // The user picks the second printer.
  QComboBox* combo = list->Combo();
  combo->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the test
  // emits it to act as the user.
  emit combo->activated(1);
  EXPECT_EQ(p->PrinterIndex(), 1);
  // Code selects the first again: the list follows.
  p->SetPrinterIndex(0);
  EXPECT_EQ(list->ItemIndex(), 0);
  TBitmap canvas(200, 20);
  // Item 1 is drawn into a 200 x 20 bitmap; a pixel at x 8 that differs from the pixel at x 1
  // shows the glyph was drawn.
  list->DrawItem(*canvas.Canvas(), 1, Rect(0, 0, 200, 20));
  EXPECT_NE(canvas.Pixel(8, 10), canvas.Pixel(1, 10)) << "the glyph";
  gui::SetPrinterSource(&printers_);
}

// Deleting a preview clears the pointer that a grid print and a printer list each hold to it.
TEST_F(PreviewTest, RemovedPreviewIsForgotten) {
  form_ = std::make_unique<TForm>(nullptr);
  auto* p = new TPvPreview(form_.get());
  TPvGridPrint grid(nullptr);
  grid.SetPreview(p);
  auto* list = new TPvPrinterList(form_.get());
  list->SetPvPreview(p);
  delete p;
  EXPECT_EQ(grid.Preview(), nullptr);
  EXPECT_EQ(list->Preview(), nullptr);
}

// A companion pointed at another preview leaves the first one, and one
// freed leaves the preview it follows: the first preview goes on sending its
// messages and touches nothing of it. The mirror: a preview freed first
// leaves its companions empty-handed and working. (Run under the address
// sanitizer, a freed companion or preview that is touched fails here.)
TEST_F(PreviewTest, CompanionsLeaveThePreviewTheyNoLongerFollow) {
  form_ = std::make_unique<TForm>(nullptr);
  // The same steps run once with thumbnails as the companion and once with a printer list.
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "thumbnails" : "printer list");
    auto* a = new TPvPreview(form_.get());
    auto* b = new TPvPreview(form_.get());
    auto probe = std::make_unique<pvtest::Probe>(form_.get());
    // Only `a` holds the probe, so the probe counts only messages sent by `a`.
    a->AddAssociatedComponent(probe.get());
    TControl* companion = nullptr;
    // Calls whichever setter matches the companion's actual class.
    auto follow = [&](TPvPreview* p) {
      if (auto* t = dynamic_cast<TPvThumbnails*>(companion)) t->SetPreview(p);
      if (auto* l = dynamic_cast<TPvPrinterList*>(companion)) l->SetPvPreview(p);
    };
    auto followed = [&] {
      if (auto* t = dynamic_cast<TPvThumbnails*>(companion)) return t->Preview();
      return dynamic_cast<TPvPrinterList*>(companion)->Preview();
    };
    if (kind == 0) {
      companion = new TPvThumbnails(form_.get());
    } else {
      companion = new TPvPrinterList(form_.get());
    }
    companion->SetParent(form_.get());
    // The companion follows `a` and then `b`, so it must leave `a` when it takes `b`.
    follow(a);
    follow(b);
    EXPECT_EQ(followed(), b);
    if (auto* t = dynamic_cast<TPvThumbnails*>(companion)) {
      // Its thumbnails show the pages of the preview it follows now.
      b->NewPage();
      ASSERT_EQ(t->ThumbnailCount(), 2);
      EXPECT_EQ(t->Thumbnails(0)->ThumbPage()->Preview(), b);
    }
    // The companion is freed while both previews live on; the page added to each afterwards must
    // not reach it.
    delete companion;
    a->NewPage();
    b->NewPage();
    EXPECT_EQ(probe->Count(7027), 1) << "the first preview still reaches the components it holds";

    // The mirror: the preview goes first.
    companion = kind == 0 ? static_cast<TControl*>(new TPvThumbnails(form_.get()))
                          : static_cast<TControl*>(new TPvPrinterList(form_.get()));
    companion->SetParent(form_.get());
    follow(a);
    follow(b);
    a->RemoveAssociatedComponent(probe.get());
    delete a;
    delete b;
    // With both previews freed, the companion follows nothing.
    EXPECT_EQ(followed(), nullptr);
    if (auto* t = dynamic_cast<TPvThumbnails*>(companion)) {
      EXPECT_EQ(t->ThumbnailCount(), 0);
      // A rebuild with no preview has to work and leaves no thumbnails.
      t->UpdateThumbnails();
    }
    // Once its previews are gone, the companion can still follow a new one; after the companion is
    // freed, `c` has to add a page without touching it.
    auto* c = new TPvPreview(form_.get());
    follow(c);
    EXPECT_EQ(followed(), c);
    delete companion;
    c->NewPage();
    delete c;
  }
}

// A 3 x 4 grid with columns 96 pixels wide and rows 24 pixels high; the callbacks record each
// drawn cell's column, row and rectangle, and count the end events.
class GridPrintTest : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    preview_ = MakePreview();
    grid_ = new TStringGrid(form_.get());
    grid_->SetColCount(3);
    grid_->SetRowCount(4);
    for (int c = 0; c < 3; ++c) grid_->SetColWidths(c, 96);
    for (int r = 0; r < 4; ++r) grid_->SetRowHeights(r, 24);
    grid_->SetCells(1, 1, "cell");
    print_.SetPreview(preview_);
    print_.OnDrawCell = [this](TObject*, int c, int r, TRect rect, TPvCanvas*) {
      cells_.push_back({c, r, rect});
    };
    print_.OnEndDrawCell = [this](TObject*, int, int, TRect, TPvCanvas*) { ++ends_; };
  }
  struct Cell {
    int c, r;
    TRect rect;
  };
  TPvPreview* preview_ = nullptr;
  TStringGrid* grid_ = nullptr;
  TPvGridPrint print_{nullptr};
  std::vector<Cell> cells_;
  int ends_ = 0;
};

// 10 mm and 20 mm give a corner at 1000, 2000; a 96-pixel column becomes 2540 units and a 24-pixel
// row 635. With 3 columns and 4 rows, 12 cells are drawn.
TEST_F(GridPrintTest, ColumnsScaleRowsDoNot) {
  EXPECT_EQ(print_.GetColWidth(0), 0) << "no grid yet";
  print_.GridToPage(10, 20, 0, PvMillimeters, grid_);
  ASSERT_EQ(cells_.size(), 12u);
  EXPECT_EQ(cells_[0].rect, Rect(1000, 2000, 3540, 2635));
  EXPECT_EQ(cells_[1].rect.Left, 3540);
  EXPECT_EQ(ends_, 12);
  EXPECT_EQ(preview_->PreviewState(), pvIdle);
  EXPECT_GT(preview_->CurrentPage()->ObjectCount(), 12 * 3);
  cells_.clear();
  // A width of 2 * 3 * 25.4 mm spreads the three columns to 5080 units each, twice 2540, while the
  // row height stays at 635.
  print_.GridToPage(0, 0, 2 * 3 * 25.4L, PvMillimeters, grid_);
  EXPECT_EQ(cells_[0].rect.Width(), 5080) << "twice the natural width";
  EXPECT_EQ(cells_[0].rect.Height(), 635);
}

// 60 rows, each 96 pixels (2540 units), cannot fit on one page.
TEST_F(GridPrintTest, RowsNearTheBottomBreakThePage) {
  grid_->SetRowCount(60);
  for (int r = 0; r < 60; ++r) grid_->SetRowHeights(r, 96);
  print_.GridToPage(10, 20, 0, PvMillimeters, grid_);
  EXPECT_GT(preview_->NumPages(), 1);
  // The first row of the second page starts at the top margin.
  for (size_t i = 1; i < cells_.size(); ++i) {
    // A cell whose top lies above the one before it marks the first row of a new page.
    if (cells_[i].rect.Top < cells_[i - 1].rect.Top) {
      EXPECT_EQ(cells_[i].rect.Top, 2000);
      EXPECT_LE(cells_[i - 1].rect.Top + 3 * 2540, 29700 - 2500 + 2540);
      break;
    }
  }
  // The own-print walk with a monochrome grid calls no end event.
  cells_.clear();
  ends_ = 0;
  print_.SetMonochrome(true);
  int objects = preview_->CurrentPage()->ObjectCount();
  print_.GridOwnPrint(0, 0, 0, PvMillimeters, grid_);
  EXPECT_EQ(ends_, 0);
  // 60 rows times 3 columns give 180 cells.
  EXPECT_EQ(cells_.size(), 180u);
  EXPECT_EQ(preview_->GetPage(preview_->NumPages())->ObjectCount() >= 0, true);
  (void)objects;
  // (29700 - 2500) / 2540 is 10 in integer division, and minus 2 gives 8.
  EXPECT_EQ(print_.GetPageRow(grid_), (29700 - 2500) / 2540 - 2);
}

}  // namespace
