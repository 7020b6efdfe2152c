// The preview as a user meets it, through the window system's events and
// independent readers: a wheel notch scrolls by the bars' line step, the
// cursor over the gap and the shadow, and "{PAGE}" in a canvas text line
// read back with Poppler from the page as the preview shows it and from the
// PDF printed.
#include <QtTest/qtestspontaneevent.h>

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "platform/gui/metafiles.h"
#include "platform/gui/printers.h"
#include "platform/gui/scrolling.h"
#include "preview/pvpageimage.h"
#include "preview/pvthumbnails.h"
#include "tests/pdf/pdfread.h"
#include "tests/preview/pvtest.h"

namespace {

using pvtest::PreviewTest;

void Pump() {
  QApplication::processEvents();
  ProcessEvents();
}

// A wheel notch over a widget (towards the user, or away with notch +1), as
// the system delivers one: to the widget under the mouse, passed up while it
// is not taken.
void WheelDown(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier, int notch = -1) {
  QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notch), Qt::NoButton,
                mods, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&e);
  qApp->notify(w, &e);
  Pump();
}

// The words of a PDF's page (1-based) as Poppler reads them, one space
// between each.
std::string PdfText(const std::string& file, int page) {
  const std::vector<pdftest::Page> pages = pdftest::ReadPdf(file);
  std::string text;
  if (page < 1 || page > static_cast<int>(pages.size())) return text;
  for (const pdftest::Word& w : pages[static_cast<size_t>(page - 1)].words) text += w.text + " ";
  return text;
}

std::string TempFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string(name) + "-" + std::to_string(QCoreApplication::applicationPid()) + ".pdf"))
      .string();
}

TEST_F(PreviewTest, AWheelNotchMovesALineStepInThePreviewAndTheThumbnails) {
  TPvPreview* p = MakePreview();
  p->NewPage();
  p->SetZoom(100);
  form_->Show();
  Pump();
  TControlScrollBar* bar = p->VertScrollBar();
  ASSERT_TRUE(bar->IsScrollBarVisible());
  EXPECT_EQ(bar->Increment(), 8);
  QWidget* page = p->PageImage()->Handle();
  WheelDown(page, QPoint(100, 100));
  EXPECT_EQ(bar->Position(), 8);
  WheelDown(page, QPoint(100, 100));
  EXPECT_EQ(bar->Position(), 16);
  // Shift turns the wheel sideways.
  WheelDown(page, QPoint(100, 100), Qt::ShiftModifier);
  EXPECT_EQ(p->HorzScrollBar()->Position(), 8);
  EXPECT_EQ(bar->Position(), 16);

  auto* thumbs = new TPvThumbnails(form_.get());
  thumbs->SetParent(form_.get());
  thumbs->SetBounds(0, 0, 250, 124);
  thumbs->SetLayout(pvThumbVert);
  for (int i = 0; i < 4; ++i) p->NewPage();
  thumbs->SetPreview(p);
  Pump();
  ASSERT_TRUE(thumbs->VertScrollBar()->IsScrollBarVisible());
  const int before = thumbs->VertScrollBar()->Position();
  ASSERT_GT(before, 8) << "the last page's thumbnail is scrolled into view";
  WheelDown(thumbs->ChildHost(), QPoint(5, 5), Qt::NoModifier, 1);
  EXPECT_EQ(thumbs->VertScrollBar()->Position(), before - 8);
}

TEST_F(PreviewTest, TheCursorIsTheDefaultOverTheGapAndTheShadow) {
  TPvPreview* p = MakePreview();
  p->SetZoom(50);
  form_->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Handle()));
  TPvPageImage* image = p->PageImage();
  QWidget* w = image->Handle();
  QWindow* window = form_->Handle()->windowHandle();
  auto move = [&](QPoint at) {
    QTest::mouseMove(window, w->mapTo(form_->Handle(), at));
    Pump();
  };
  move(QPoint(100, 100));
  EXPECT_EQ(image->CursorState(), PvCrZoomIn);
  EXPECT_EQ(w->cursor().pixmap().toImage(), gui::CursorFor(crPvZoomIn).pixmap().toImage());
  const int shadow = image->Shadow()->Width();
  for (QPoint gap : {QPoint(10, 100), QPoint(100, 10), QPoint(image->Width() - 20 - shadow + 1, 100)}) {
    move(gap);
    EXPECT_EQ(image->CursorState(), PvCrDefault) << gap.x() << "," << gap.y();
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << gap.x() << "," << gap.y();
    move(QPoint(100, 100));
    EXPECT_EQ(image->CursorState(), PvCrZoomIn);
  }
}

TEST_F(PreviewTest, PageTokensInACanvasLineReadEachPagesOwnNumber) {
  TPvPreview* p = MakePreview();
  p->Header()->SetVisible(false);
  p->Footer()->SetVisible(false);
  for (int i = 1; i <= 5; ++i) {
    if (i > 1) p->NewPage();
    p->Canvas()->TextOut(20, 20, "page {PAGE} of {NUMPAGES}", PvMillimeters);
    p->Canvas()->TextBox(20, 40, 120, 60, "box {PAGE}", taLeftJustify, true, PvMillimeters);
  }
  // The page as the preview shows it: its metafile played onto a PDF page.
  p->SetCurrentPageNum(3);
  TMetafile* shown = p->GetMetaFile(3);
  const std::string screen = TempFile("pvtokens-screen");
  {
    QPdfWriter writer(QString::fromStdString(screen));
    writer.setResolution(96);
    QPainter painter(&writer);
    TCanvas canvas;
    canvas.SetHandle(&painter);
    canvas.Draw(0, 0, shown);
    canvas.SetHandle(nullptr);
  }
  const std::string onScreen = PdfText(screen, 1);
  std::filesystem::remove(screen);
  EXPECT_NE(onScreen.find("page 3 of 5"), std::string::npos) << onScreen;
  EXPECT_NE(onScreen.find("box 3"), std::string::npos) << onScreen;

  // The printed document, each page with its own number.
  const std::string printed = TempFile("pvtokens-print");
  Printer()->SetRecordSheets(false);
  Printer()->SetFileName(printed);
  p->Print();
  Printer()->SetFileName("");
  for (int page = 1; page <= 5; ++page) {
    const std::string text = PdfText(printed, page);
    EXPECT_NE(text.find("page " + std::to_string(page) + " of 5"), std::string::npos) << page << ": " << text;
  }
  std::filesystem::remove(printed);
}

}  // namespace
