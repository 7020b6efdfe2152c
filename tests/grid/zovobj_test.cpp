// The grid's small utility objects: the integer list with its change
// notification, the sort-column list and the picture kept as a file name.
#include "grid/zovobj.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <filesystem>

#include "platform/gui/bitmaps.h"
#include "tests/grid/gridtest.h"

namespace {

// AddIndex with false stores column 3 with bit 31 set; FindIndex still finds it by column, and
// ToggleIndex clears the bit, leaving plain 3.
TEST(GridUtilityLists, SortIndexListAndIntListNotifications) {
  TSortIndexList list;
  list.AddIndex(3, false);
  EXPECT_EQ(static_cast<uint32_t>(list.GetInteger(0)), 3u | 0x80000000u);
  EXPECT_EQ(list.FindIndex(3), 0);
  list.ToggleIndex(3);
  EXPECT_EQ(list.GetInteger(0), 3);
  EXPECT_EQ(list.FindIndex(7), -1);
  // Toggling a column that is not in the list adds nothing, so the count stays 1.
  list.ToggleIndex(7);
  EXPECT_EQ(list.Count(), 1);

  TIntList ints(5, 9);
  std::vector<std::pair<int, int>> changes;
  // Each change passes the two values given to the constructor, 5 and 9.
  ints.OnChange = [&](TObject*, int c, int r) { changes.emplace_back(c, r); };
  ints.Add(-4);
  ints.SetInteger(0, 12);
  ints.Delete(0);
  // Add, SetInteger and Delete each notify once.
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{5, 9}, {5, 9}, {5, 9}}));
}

TEST(GridUtilityLists, AFilePictureIsReadAtEveryDraw) {
  gridtest::App();
  // The directory is named after the process id so that runs in parallel do not share the file.
  auto dir = std::filesystem::temp_directory_path() / ("gridpic" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const AnsiString file = (dir / "p.bmp").string();
  auto write = [&](int w, int h, TColor colour) {
    TBitmap b(w, h);
    b.Canvas()->Brush()->SetColor(colour);
    b.Canvas()->FillRect(Rect(0, 0, w, h));
    b.SaveToFile(file);
  };
  write(4, 3, clRed);
  TFilePicture pic;
  pic.SetFileName(file);
  EXPECT_EQ(pic.Width(), 4);
  EXPECT_EQ(pic.Height(), 3);

  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  auto drawnColour = [&] {
    QPainter p(&image);
    TCanvas canvas;
    // The canvas draws through the painter and is detached before the painter ends.
    canvas.SetHandle(&p);
    pic.DrawPicture(&canvas, Rect(0, 0, 10, 10));
    canvas.SetHandle(nullptr);
    p.end();
    return image.pixelColor(5, 5);
  };
  EXPECT_EQ(drawnColour(), QColor(Qt::red));
  // Only the drawing rereads the file; Width keeps the 4 read when the name was set.
  write(8, 8, clBlue);  // the file changes under the same name
  EXPECT_EQ(drawnColour(), QColor(Qt::blue));
  EXPECT_EQ(pic.Width(), 4);

  // Both a missing file and an unknown extension make SetFileName throw and leave the name empty.
  TFilePicture missing;
  EXPECT_ANY_THROW(missing.SetFileName((dir / "none.bmp").string()));
  EXPECT_ANY_THROW(missing.SetFileName((dir / "p.unknown").string()));
  EXPECT_EQ(missing.FileName(), "");
  std::filesystem::remove_all(dir);
}

TEST(GridUtilityLists, ArrowWindowsAreHiddenLimeArrowsOfTheirOwn) {
  gridtest::App();
  TForm form(nullptr);
  TArrowWindow arrow(&form, arrLeft);
  EXPECT_FALSE(arrow.Visible());
  EXPECT_EQ(arrow.Color(), clLime);
  // The arrow is a seven-point polygon.
  ASSERT_EQ(arrow.Shape().size(), 7u);
  EXPECT_EQ(arrow.Shape()[4].X, 8);  // the tip points right
  EXPECT_EQ(arrow.Shape()[4].Y, 5);
  EXPECT_TRUE(arrow.Handle()->isWindow());
  // The window's mask follows the polygon: (2, 5) lies inside the arrow and (7, 1) outside it.
  QRegion mask = arrow.Handle()->mask();
  EXPECT_TRUE(mask.contains(QPoint(2, 5)));
  EXPECT_FALSE(mask.contains(QPoint(7, 1)));

  TPopupButton button(&form);
  button.SetCaption("Name");
  // A flat button has no outer bevel, and it is still a hidden window of its own.
  button.SetFlat(true);
  EXPECT_EQ(button.BevelOuter(), bvNone);
  EXPECT_TRUE(button.Handle()->isWindow());
  EXPECT_FALSE(button.Handle()->isVisible());
}

}  // namespace
