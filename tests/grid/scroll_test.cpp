// The grid's scroll bars: the hint while the thumb is dragged, scrolling
// during the drag or at its release, and the flat and Encarta looks with
// their colour and width, checked on the bars' own pictures.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "grid/htmlhint.h"
#include "tests/grid/gridtest.h"

namespace {

using gridtest::Fixture;

QScrollBar* VBar(TRirIrovevEdod* g) {
  return g->ScrollArea()->verticalScrollBar();
}

TEST(GridScroll, TheThumbShowsItsRowAndTheGridFollowsAtTheRelease) {
  Fixture f(3, 1000);
  TRirIrovevEdod* g = f.grid;
  g->SetScrollHints(shVertical);
  std::vector<int> asked;
  g->OnScrollHint = [&](TObject*, int row, AnsiString& text) {
    asked.push_back(row);
    if (row == 700) text = "seven hundred";
  };
  QScrollBar* bar = VBar(g);
  bar->setSliderDown(true);
  bar->setSliderPosition(500);
  EXPECT_TRUE(g->ScrollHintShowing());
  EXPECT_EQ(g->SizingHint()->Caption(), "Row : 500");
  EXPECT_EQ(g->TopRow(), 1);  // not yet
  bar->setSliderPosition(700);
  EXPECT_EQ(g->SizingHint()->Caption(), "seven hundred");
  bar->setSliderDown(false);
  EXPECT_FALSE(g->ScrollHintShowing());
  EXPECT_FALSE(g->SizingHint()->Visible());
  EXPECT_EQ(g->TopRow(), 700);
  EXPECT_EQ(asked, (std::vector<int>{500, 700}));
  // Horizontal hints are not asked for: the columns scroll without one.
  g->SetColCount(60);
  QScrollBar* h = g->ScrollArea()->horizontalScrollBar();
  h->setSliderDown(true);
  h->setSliderPosition(20);
  EXPECT_FALSE(g->ScrollHintShowing());
  h->setSliderDown(false);
  EXPECT_EQ(g->LeftCol(), 20);
}

TEST(GridScroll, SynchronousScrollingFollowsTheThumbWhileItMoves) {
  Fixture f(3, 400);
  TRirIrovevEdod* g = f.grid;
  g->SetScrollSynch(true);
  QScrollBar* bar = VBar(g);
  bar->setSliderDown(true);
  bar->setSliderPosition(123);
  EXPECT_EQ(g->TopRow(), 123);
  EXPECT_FALSE(g->ScrollHintShowing());  // no hints asked for
  bar->setSliderPosition(50);
  EXPECT_EQ(g->TopRow(), 50);
  bar->setSliderDown(false);
  EXPECT_EQ(g->TopRow(), 50);
  // The class library's thumb tracking does the same without ScrollSynch.
  g->SetScrollSynch(false);
  g->SetOptions(g->Options() + TGridOptions{goThumbTracking});
  bar->setSliderDown(true);
  bar->setSliderPosition(80);
  EXPECT_EQ(g->TopRow(), 80);
  bar->setSliderDown(false);
}

TEST(GridScroll, FlatAndEncartaBarsTakeTheirColourAndWidth) {
  Fixture f(30, 200);
  TRirIrovevEdod* g = f.grid;
  QScrollBar* bar = VBar(g);
  const int standard = bar->sizeHint().width();
  // Colour and width wait for a flat look.
  g->SetScrollColor(clRed);
  g->SetScrollWidth(standard + 9);
  EXPECT_TRUE(bar->styleSheet().isEmpty());
  EXPECT_FALSE(g->FlatBarsActive());
  g->SetScrollType(ssFlat);
  EXPECT_TRUE(g->FlatBarsActive());
  EXPECT_EQ(bar->sizeHint().width(), standard + 9);
  EXPECT_EQ(g->ScrollArea()->horizontalScrollBar()->sizeHint().height(), standard + 9);
  bar->resize(bar->sizeHint().width(), 300);
  bar->setValue(1);
  QImage shot = bar->grab().toImage();
  // The track below the thumb is the bar colour.
  const QRgb track = shot.pixel(shot.width() / 2, shot.height() - standard - 20);
  EXPECT_EQ(FromQColor(QColor(track)), clRed);
  // Encarta raises what the mouse is over; the look is the flat one otherwise.
  g->SetScrollType(ssEncarta);
  EXPECT_TRUE(bar->styleSheet().contains("hover"));
  // No colour leaves the bar its own.
  g->SetScrollColor(clNone);
  shot = bar->grab().toImage();
  EXPECT_NE(FromQColor(QColor(shot.pixel(shot.width() / 2, shot.height() - standard - 20))), clRed);
  // Back to normal: the toolkit's own bars.
  g->SetScrollType(ssNormal);
  EXPECT_TRUE(bar->styleSheet().isEmpty());
  EXPECT_EQ(bar->sizeHint().width(), standard);
  // Proportional thumbs keep the flat layer on, with the normal look.
  g->SetScrollProportional(true);
  EXPECT_TRUE(g->FlatBarsActive());
  EXPECT_TRUE(bar->styleSheet().isEmpty());
  EXPECT_GT(bar->pageStep(), 1);  // the thumb's length is the share in view
  g->SetScrollProportional(false);
  EXPECT_FALSE(g->FlatBarsActive());
}

}  // namespace
