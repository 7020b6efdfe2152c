// The mouse and drags of the grid beside other programs, through the window
// system's events: middle-button panning, a block of cells dragged into
// another program, and a file dropped from another program.
//
// Under the offscreen platform a drag cannot cross into another process, so
// what crosses is taken where it crosses: the types and bytes the window
// system holds for the drag go to the other program (tests/grid/dndpeer),
// which sees only those types, as a target in another process does, and
// lets them go over a grid of its own; a file drag comes back the same way.
#include <QAbstractScrollArea>
#include <QDrag>
#include <QProcess>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gui/resources.h"
#include "tests/grid/dndpeer/dndwire.h"
#include "tests/grid/gridtest.h"
#include "tests/grid/winput.h"

namespace {

using winput::Pump;

using winput::Wait;

struct Desk : winput::Desk {
  Desk(int cols, int rows) : winput::Desk(cols, rows) { Activate(); }
};

QImage CursorImage(const QCursor& c) {
  return c.pixmap().toImage();
}

// A folder of the test's own, removed with it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("griddrag-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Runs the other program and gives what it printed.
QByteArray Peer(const QStringList& args) {
  QProcess peer;
  peer.start(QStringLiteral(DND_PEER), args);
  EXPECT_TRUE(peer.waitForFinished(60000));
  EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
  return peer.readAllStandardOutput();
}

// ---- panning

TEST(DesktopPan, TheMiddleButtonPansTowardsTheMouseAndALeftClickEndsItAndSelects) {
  Desk d(6, 300);
  d.grid->SetIntelliPan(ipBoth);
  d.grid->SetRow(4);
  d.grid->SetCol(2);
  const int top = d.grid->TopRow();
  const QPoint origin = d.Center(2, 4);
  winput::Click(d.Viewport(), origin, Qt::MiddleButton);
  ASSERT_TRUE(d.grid->Panning());
  EXPECT_EQ(QWidget::mouseGrabber(), d.Viewport()) << "the cells' window holds the mouse";
  // Below the press point, past the dead zone: the grid pans down.
  winput::Move(d.Viewport(), origin + QPoint(0, 40));
  ASSERT_TRUE(Wait([&] { return d.grid->TopRow() > top + 2; }));
  EXPECT_EQ(d.grid->PanCursorId(), 8001);
  EXPECT_EQ(CursorImage(d.Viewport()->cursor()), CursorImage(gui::LoadCursorResource(8001)));
  // Up and to the right: the cursor turns that way.
  winput::Move(d.Viewport(), origin + QPoint(30, -30));
  ASSERT_TRUE(Wait([&] { return d.grid->PanCursorId() == 8005; }));
  EXPECT_EQ(CursorImage(d.Viewport()->cursor()), CursorImage(gui::LoadCursorResource(8005)));
  // A left click ends the pan and then selects the cell under it.
  const int row = d.grid->TopRow() + 2;
  const QPoint target = d.Center(4, row);
  winput::Click(d.Viewport(), target);
  EXPECT_FALSE(d.grid->Panning());
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  EXPECT_EQ(d.grid->Col(), 4);
  EXPECT_EQ(d.grid->Row(), row);
  EXPECT_NE(CursorImage(d.Viewport()->cursor()), CursorImage(gui::LoadCursorResource(8005)));
}

// ---- a block of cells into another program

TEST(DesktopDrag, ABlockDraggedIntoAnotherProgramArrivesWithItsText) {
  Desk d(4, 4);
  d.grid->DragDropSettings()->SetOleDropSource(true);
  d.FillCol(1, {"a", "c"});
  d.FillCol(2, {"b", "d"});
  d.grid->SelectRange(1, 2, 1, 2);
  const QPoint from = d.Center(1, 1);
  winput::Press(d.Viewport(), from);
  // While the drag runs: the bytes the window system holds for a target,
  // type by type; then the button is let go.
  dndwire::Offer offer;
  QTimer::singleShot(0, [&] {
    if (auto* drag = d.grid->Handle()->findChild<QDrag*>()) offer = dndwire::FromMime(*drag->mimeData());
    QTest::mouseRelease(winput::WindowOf(d.Viewport()), Qt::LeftButton, {}, winput::At(d.Viewport(), from));
  });
  QTest::mouseMove(winput::WindowOf(d.Viewport()), winput::At(d.Viewport(), from + QPoint(10, 0)));
  ASSERT_FALSE(offer.empty()) << "no drag started";
  TempDir dir;
  const std::filesystem::path file = dir.path / "offer.bin";
  {
    std::ofstream out(file, std::ios::binary);
    dndwire::Write(out, offer);
  }
  Pump();
  const QByteArray printed = Peer({"receive", QString::fromStdString(file.string())});
  QList<QByteArray> rows = printed.split('\n');
  ASSERT_GE(rows.size(), 3) << printed.toStdString();
  EXPECT_EQ(rows[1], "\ta\tb\t") << printed.toStdString();
  EXPECT_EQ(rows[2], "\tc\td\t") << printed.toStdString();
}

// ---- a file from another program

TEST(DesktopDrag, AFileFromAnotherProgramLoadsWhereverItIsLetGoOverTheGrid) {
  TempDir dir;
  const std::filesystem::path csv = dir.path / "prices.csv", notes = dir.path / "notes.txt";
  std::ofstream(csv) << "name,price\r\napple,3\r\n";
  std::ofstream(notes) << "some notes\r\n";
  // A file is not about a cell: on one, below the last row and beside the
  // last column it is the same drop.
  struct Place {
    const char* name;
    std::function<QPoint(const Desk&)> at;
  };
  const Place places[] = {
      {"on a cell", [](const Desk& d) { return d.Center(2, 2); }},
      {"below the last row",
       [](const Desk& d) { return QPoint(d.Center(1, 1).x(), d.grid->CellRect(1, 3).Bottom + 40); }},
      {"beside the last column",
       [](const Desk& d) { return QPoint(d.grid->CellRect(3, 1).Right + 40, d.Center(1, 1).y()); }},
  };
  for (const Place& place : places) {
    for (const auto& file : {notes, csv}) {
      SCOPED_TRACE(file.string() + " " + place.name);
      Desk d(4, 4);
      d.grid->DragDropSettings()->SetOleDropTarget(true);
      std::vector<AnsiString> drops;
      d.grid->OnOleDrop = [&](TObject*, int r, int c, const AnsiString& data, bool&) {
        drops.push_back(IntToStr(c) + "," + IntToStr(r) + " " + data);
      };
      std::istringstream in(Peer({"offer-file", QString::fromStdString(file.string())}).toStdString());
      dndwire::OfferedData data(dndwire::Read(in));
      ASSERT_TRUE(data.hasFormat("text/plain")) << "the other program lists the file as text too";
      QWidget* top = d.form->Handle();
      const QPoint at = place.at(d);
      ASSERT_TRUE(d.Viewport()->rect().contains(at)) << "the point is over the grid";
      int c = 0, r = 0;
      d.grid->MouseToCell(at.x(), at.y(), c, r);
      if (std::string(place.name) != "on a cell") ASSERT_TRUE(c < 0 || r < 0) << "the point is on no cell";
      ASSERT_TRUE(dndwire::DeliverDrop(top, d.Viewport()->mapTo(top, at), &data));
      for (int r = 0; r < d.grid->RowCount(); ++r)
        for (int c = 0; c < d.grid->ColCount(); ++c)
          EXPECT_EQ(d.grid->Cells(c, r).find("file:"), AnsiString::npos) << c << "," << r;
      if (file == csv) {
        EXPECT_EQ(drops, std::vector<AnsiString>{"-1,-1 " + csv.string()});
        EXPECT_EQ(d.grid->Cells(0, 1), "apple");
        EXPECT_EQ(d.grid->Cells(1, 1), "3");
      } else {
        EXPECT_TRUE(drops.empty());
        EXPECT_EQ(d.grid->Cells(2, 2), "");
      }
    }
  }
}

}  // namespace
