// The grid's own pictures: names, sizes, the see-through corner, and a sheet
// of all of them (with the frame controls) for people to look at.
#include "grid/gridresources.h"

#include <gtest/gtest.h>

#include "painttest.h"
#include "platform/gui/framectrl.h"
#include "platform/gui/resources.h"

namespace {

// The check and radio pictures run 01 to 08, and the names are looked up regardless of case, as
// "zgleafclose" shows.
TEST(GridResources, EveryPictureHasItsSizeAndATransparentCorner) {
  painttest::App();
  grid::RegisterGridResources();
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {{"ZGCHK01", 20, 20}, {"ZGCHK04", 20, 20},  {"ZGCHK05", 16, 16},    {"ZGCHK08", 16, 16},
               {"ZGRAD01", 16, 16}, {"ZGRAD08", 16, 16},  {"ZGLEAFOPEN", 16, 16}, {"zgleafclose", 16, 16},
               {"ZGSPINUP", 9, 6},  {"ZGSPINDOWN", 9, 6}, {"INTLI1", 26, 26},     {"INTLI3", 26, 26}};
  painttest::ImageCanvas sheet(400, 80);
  QPainter* p = sheet.canvas.Handle();
  int x = 2;
  for (const Case& c : cases) {
    QImage image = gui::LoadBitmapResource(c.name);
    ASSERT_FALSE(image.isNull()) << c.name;
    EXPECT_EQ(image.width(), c.w) << c.name;
    EXPECT_EQ(image.height(), c.h) << c.name;
    // The top-left pixel is magenta, the colour that marks the see-through part.
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu) << c.name;
    // Magenta must appear but must not fill the whole picture, so each picture has something drawn
    // on it.
    EXPECT_GT(painttest::CountColor(image, image.rect(), qRgb(255, 0, 255)), 0);
    EXPECT_LT(painttest::CountColor(image, image.rect(), qRgb(255, 0, 255)), c.w * c.h) << c.name;
    p->drawImage(x, 2, image);
    x += c.w + 4;
  }
  EXPECT_TRUE(gui::LoadBitmapResource("NOSUCH").isNull());
  // Checked and unchecked differ.
  EXPECT_NE(gui::LoadBitmapResource("ZGCHK05"), gui::LoadBitmapResource("ZGCHK06"));
  // The grid's cursors are numbered 8000 to 8008, and each must load with a pixmap.
  for (int id = 8000; id <= 8008; ++id) EXPECT_FALSE(gui::LoadCursorResource(id).pixmap().isNull()) << id;

  x = 2;
  for (uint32_t state :
       {DFCS_BUTTONCHECK, DFCS_BUTTONCHECK | DFCS_CHECKED, DFCS_BUTTONCHECK | DFCS_FLAT | DFCS_CHECKED,
        DFCS_BUTTONCHECK | DFCS_INACTIVE | DFCS_CHECKED, DFCS_BUTTONRADIO, DFCS_BUTTONRADIO | DFCS_CHECKED,
        DFCS_BUTTONPUSH, DFCS_BUTTONPUSH | DFCS_PUSHED}) {
    // Push buttons get a 40-pixel-wide rectangle and check or radio boxes a 13-pixel one, each 20
    // pixels high and placed 48 pixels apart.
    EXPECT_TRUE(DrawFrameControl(&sheet.canvas, Rect(x, 40, x + ((state & DFCS_BUTTONPUSH) ? 40 : 13), 60),
                                 DFC_BUTTON, state));
    x += 48;
  }
  painttest::Save(sheet.End(), "resources.png");
  // The frame controls must leave more than 200 pixels of ink in their strip from y 40 to 60.
  EXPECT_GT(painttest::CountInk(sheet.End(), QRect(0, 40, 400, 20)), 200);
}

}  // namespace
