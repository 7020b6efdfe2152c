// The floating footer: the frozen last row, the column preview and the
// template filled from the current row.
#include "grid/floatfooter.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "gridtest.h"
#include "painttest.h"

namespace {

using gridtest::Fixture;

// The size is kept at least 1 because a hidden panel has zero height, and a QImage of zero size is
// null.
QImage PaintPanel(TFooterPanel* panel) {
  QImage image(std::max(1, panel->Width()), std::max(1, panel->Height()), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  panel->PaintTo(p);
  p.end();
  return image;
}

// The footer shows the grid's last row, which holds the totals, and while it does, HideLastRow
// reports that the grid keeps that row out of its own area.
TEST(FloatingFooter, TheLastRowMovesIntoTheFooterAndBack) {
  Fixture f(4, 6);
  TRirIrovevEdod* g = f.grid;
  for (int c = 0; c < 4; ++c) g->SetCells(c, 5, "Total " + IntToStr(c));
  TFloatingFooter* footer = g->FloatingFooter();
  footer->SetHeight(26);
  footer->SetVisible(true);
  EXPECT_TRUE(g->HideLastRow());
  EXPECT_EQ(footer->Panel()->Height(), 25);
  EXPECT_EQ(footer->Panel()->Width(), g->ClientWidth());
  QImage img = PaintPanel(footer->Panel());
  painttest::Save(img, "footer_lastrow.png");
  // The panel must show ink under column 1's horizontal position, where "Total 1" is drawn.
  EXPECT_GT(painttest::CountInk(img, QRect(g->CellRect(1, 0).Left, 0, 60, 24)), 30);
  // In column preview style the footer no longer takes the last row, so the grid shows it again.
  footer->SetFooterStyle(fsColumnPreview);
  EXPECT_FALSE(g->HideLastRow());
  footer->SetVisible(false);
  EXPECT_EQ(footer->Panel()->Height(), 0);
}

TEST(FloatingFooter, TemplateFollowsTheCurrentRow) {
  Fixture f(5, 4);
  TRirIrovevEdod* g = f.grid;
  g->SetCells(3, 1, "first");
  g->SetCells(3, 2, "second");
  g->SetRow(1);
  // "<#n>" takes column n's text from the current row. A tag whose number is not a number, or is
  // too large to fit, is dropped, and a tag without its closing ">" stays as text.
  EXPECT_EQ(HTMLColReplace(g, "Name: <#3>!"), "Name: first!");
  g->SetRow(2);
  EXPECT_EQ(HTMLColReplace(g, "Name: <#3>!"), "Name: second!");
  EXPECT_EQ(HTMLColReplace(g, "a<#x>b"), "ab");
  EXPECT_EQ(HTMLColReplace(g, "a<#3 b"), "a<#3 b");
  EXPECT_EQ(HTMLColReplace(g, "<#99999999999>z"), "z");

  TFloatingFooter* footer = g->FloatingFooter();
  footer->SetFooterStyle(fsCustomPreview);
  footer->SetCustomTemplate("<font color=\"clred\"><#3></font>");
  footer->SetHeight(30);
  footer->SetVisible(true);
  QImage img = PaintPanel(footer->Panel());
  painttest::Save(img, "footer_template.png");
  // The template's red font tag must colour some pixels pure red, within a tolerance of 80.
  EXPECT_GT(painttest::CountColor(img, img.rect(), qRgb(255, 0, 0), 80), 5);
}

}  // namespace
