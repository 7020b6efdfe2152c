// The other program of the drag tests. "receive FILE" reads what a source
// offered (dndwire), lets it go over a grid of its own as the system
// delivers a drop and prints the grid's rows, tab-separated, one a line.
// "offer-file PATH" writes what a file drag from this program offers a
// target in another program: the URI list, and the same list as plain text,
// which X11 adds at the target (two Qt programs under Xvfb show both).
#include <QApplication>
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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureApplication();
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "receive") return Receive(argv[2]);
  if (mode == "offer-file") return OfferFile(argv[2]);
  std::cerr << "usage: dndpeer receive FILE | offer-file PATH\n";
  return 2;
}
