// The HTML hint window's size and placement, the visual-styles binding.
#include "grid/htmlhint.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "grid/vadadod.h"
#include "platform/gui/screen.h"
#include "painttest.h"

namespace {

class HintTest : public ::testing::Test {
 protected:
  // The application is created once for the whole suite.
  static void SetUpTestSuite() { painttest::App(); }
};

TEST_F(HintTest, GrowsALinePerBreakAndStaysOnScreen) {
  THTMLHintWindow hint(nullptr);
  hint.ActivateHint(Rect(10, 10, 10, 10), "one line");
  int oneLine = hint.Height();
  // The window adds 4 pixels of height and 16 of width around its text.
  EXPECT_EQ(oneLine, hint.TextHeight() + 4);
  EXPECT_EQ(hint.Width(), hint.TextWidth() + 16);
  EXPECT_TRUE(hint.Visible());
  hint.ActivateHint(Rect(10, 10, 10, 10), "one<BR>two<br>three");
  // The two <BR> tags, written in either case, give three lines. TextHeight now covers all three,
  // so two thirds of it is the extra height over one line.
  EXPECT_EQ(hint.Height(), oneLine + 2 * hint.TextHeight() / 3);
  EXPECT_EQ(hint.TextHeight() % 3, 0);

  int sw = Screen()->Width(), sh = Screen()->Height();
  hint.ActivateHint(Rect(sw - 5, sh - 5, sw, sh), "a hint near the corner");
  // A hint near the bottom-right corner is moved so that its edges sit 2 pixels inside the screen.
  EXPECT_EQ(hint.Left() + hint.Width(), sw - 2);
  EXPECT_EQ(hint.Top() + hint.Height(), sh - 2);

  // The rectangle starts at 0 and its width is capped at the given maximum of 200.
  TRect r = hint.CalcHintRect(200, "cw=<b>120</b>", nullptr);
  EXPECT_EQ(r.Left, 0);
  EXPECT_GT(r.Right, 0);
  EXPECT_LE(r.Right, 200);
  hint.Hide();
  EXPECT_FALSE(hint.Visible());
}

TEST_F(HintTest, PaintsItsFrameAndMarkup) {
  THTMLHintWindow hint(nullptr);
  hint.SetColor(clInfoBk);
  hint.ActivateHint(Rect(0, 0, 0, 0), "plain <font color=\"clred\">red</font>");
  QImage out(hint.Width(), hint.Height(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  hint.PaintTo(p);
  p.end();
  painttest::Save(out, "hint.png");
  // The frame is raised: the left and top edges are cl3DLight, and the right and bottom edges are
  // cl3DDkShadow.
  EXPECT_EQ(out.pixel(0, out.height() / 2), ToQColor(cl3DLight).rgb());
  EXPECT_EQ(out.pixel(out.width() / 2, 0), ToQColor(cl3DLight).rgb());
  EXPECT_EQ(out.pixel(out.width() - 1, out.height() / 2), ToQColor(cl3DDkShadow).rgb());
  EXPECT_EQ(out.pixel(out.width() / 2, out.height() - 1), ToQColor(cl3DDkShadow).rgb());
  EXPECT_GT(painttest::CountColor(out, out.rect(), qRgb(255, 0, 0), 80), 5);
  hint.Hide();
}

TEST(VisualStyles, BindsOnceAndFollowsTheThemeSwitch) {
  painttest::App();
  ASSERT_TRUE(ThemeLibraryLoaded());
  // An Init/Free pair on top of the start-up binding leaves the library loaded.
  InitThemeLibrary();
  FreeThemeLibrary();
  EXPECT_TRUE(ThemeLibraryLoaded());  // still held by the start-up binding
  EXPECT_TRUE(VisualStylesAvailable());
  HTHEME theme = OpenThemeData(nullptr, "button");
  EXPECT_NE(theme, nullptr);
  // Only the "button" class opens here; asking for "scrollbar" gives null.
  EXPECT_EQ(OpenThemeData(nullptr, "scrollbar"), nullptr);
  painttest::ImageCanvas ic(20, 20);
  EXPECT_EQ(
      DrawThemeBackground(theme, &ic.canvas, BP_CHECKBOX, CBS_CHECKEDNORMAL, Rect(2, 2, 15, 15), nullptr), 0);
  CloseThemeData(theme);
  EXPECT_GT(painttest::CountInk(ic.End(), QRect(0, 0, 20, 20)), 10);

  // Turning theming off makes styles unavailable and OpenThemeData fail; turning it on restores
  // both.
  EnableTheming(0);
  EXPECT_FALSE(VisualStylesAvailable());
  EXPECT_EQ(OpenThemeData(nullptr, "button"), nullptr);
  EnableTheming(1);
  EXPECT_TRUE(VisualStylesAvailable());
}

}  // namespace
