// The other program of the drag tests. "receive FILE" reads what a source
// offered (dndwire), lets it go over a grid of its own as the system
// delivers a drop and prints the grid's rows, tab-separated, one a line.
// "offer-file PATH" writes what a file drag from this program offers a
// target in another program: the URI list, and the same list as plain text,
// which X11 adds at the target (two Qt programs under Xvfb show both).
// For looking at by hand on a desktop (the program is built as
// tests/grid/grid_dnd_peer in the build folder): "drag-file PATH" shows a
// window from which a press of the mouse drags the file, as a file manager
// does; "grid" shows a grid that takes dropped files and prints itself on
// Ctrl+P.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <iostream>

#include "grid/zovgrid.h"
#include "platform/gui/forms.h"
#include "tests/grid/dndpeer/dndwire.h"

namespace {

int Receive(const char* file) {
  std::ifstream in(file, std::ios::binary);
  dndwire::OfferedData data(dndwire::Read(in));
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto* grid = new TRirIrovevEdod(&form);
  grid->SetParent(&form);
  grid->SetBounds(0, 0, 380, 280);
  grid->SetColCount(4);
  grid->SetRowCount(4);
  grid->SetOptions(grid->Options() + TGridOptions{goEditing});
  grid->DragDropSettings()->SetOleDropTarget(true);
  form.Show();
  QWidget* top = form.Handle();
  if (!QTest::qWaitForWindowExposed(top)) return 2;
  const TRect cell = grid->CellRect(1, 1);
  QWidget* cells = grid->ChildHost();
  const QPoint at = cells->mapTo(top, QPoint(cell.Left + 5, cell.Top + 5));
  if (!dndwire::DeliverDrop(top, at, &data)) std::cerr << "the drop was refused\n";
  QApplication::processEvents();
  for (int r = 0; r < grid->RowCount(); ++r) {
    for (int c = 0; c < grid->ColCount(); ++c) std::cout << (c ? "\t" : "") << grid->Cells(c, r);
    std::cout << "\n";
  }
  return 0;
}

int OfferFile(const char* path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromLocal8Bit(path))});
  dndwire::Offer offer = dndwire::FromMime(mime);
  offer.emplace_back("text/plain", QUrl::fromLocalFile(QString::fromLocal8Bit(path)).toString().toUtf8());
  dndwire::Write(std::cout, offer);
  return 0;
}

class FileSource : public QLabel {
 public:
  explicit FileSource(const QString& path) : QLabel("Drag " + path), path_(path) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path_)});
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction);
    std::cout << "drag ended: " << (action == Qt::IgnoreAction ? "refused" : "taken") << std::endl;
  }

 private:
  QString path_;
};

int DragFile(const char* path) {
  FileSource source(QString::fromLocal8Bit(path));
  source.setWindowTitle("grid_dnd_peer file");
  source.resize(300, 80);
  source.show();
  return QApplication::exec();
}

int Grid() {
  TForm form(nullptr);
  form.SetCaption("grid_dnd_peer grid");
  form.SetBounds(0, 0, 400, 300);
  auto* grid = new TRirIrovevEdod(&form);
  grid->SetParent(&form);
  grid->SetAlign(alClient);
  grid->SetColCount(4);
  grid->SetRowCount(4);
  grid->DragDropSettings()->SetOleDropTarget(true);
  grid->OnOleDrop = [](TObject*, int r, int c, const AnsiString& data, bool&) {
    std::cout << "drop at " << c << "," << r << ": " << data << std::endl;
  };
  form.OnKeyDown = [grid](TObject*, uint16_t& Key, TShiftState Shift) {
    if (Key == 'P' && Shift.contains(ssCtrl)) grid->Print();
  };
  grid->OnKeyDown = form.OnKeyDown;
  form.OnClose = [](TObject*, TCloseAction&) { QApplication::quit(); };
  form.Show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  // What the tests ask of it runs off screen unless a platform is named; the
  // windows for looking at by hand show on the desktop it was started from.
  const bool forTests = mode == "receive" || mode == "offer-file";
  if (forTests && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureApplication();
  if (mode == "receive") return Receive(argv[2]);
  if (mode == "offer-file") return OfferFile(argv[2]);
  if (mode == "drag-file") return DragFile(argv[2]);
  if (argc == 2 && std::string(argv[1]) == "grid") return Grid();
  std::cerr << "usage: grid_dnd_peer receive FILE | offer-file PATH | drag-file PATH | grid\n";
  return 2;
}
