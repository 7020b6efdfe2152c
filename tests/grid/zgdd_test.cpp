// Drag and drop: the data a drag offers and how it reads back, the file
// lists of dropped files, and drags between two grids delivered as the
// system delivers them (enter, move, drop on the grid's window).
#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <map>

#include "grid/griddragdrop.h"
#include "grid/zovobj.h"
#include "platform/core/eventloop.h"
#include "tests/grid/gridtest.h"

namespace {

// Source objects built with column -1 offer text. Text reads back NUL-terminated as narrow bytes
// ("ab" gives 3 bytes) and as UTF-16 with a two-byte terminator ("ab" gives 6 bytes). CF_RTF stays
// in the format list, but its bytes can be read only while the process-wide rich-text awareness is
// on. The test turns awareness off again at the end because later tests share it.
TEST(DragData, FormatsAndBytesOfTheSourceObject) {
  SetRTFAware(false);
  TSourceDataObject text("ab", "{\\rtf1 ab}", -1);
  EXPECT_EQ(text.Formats(), (std::vector<uint32_t>{CF_TEXT, CF_UNICODETEXT, CF_RTF()}));
  AnsiString b;
  ASSERT_TRUE(text.GetData(CF_TEXT, b));
  EXPECT_EQ(b, AnsiString("ab\0", 3));
  ASSERT_TRUE(text.GetData(CF_UNICODETEXT, b));
  EXPECT_EQ(b, AnsiString("a\0b\0\0\0", 6));
  EXPECT_FALSE(text.QueryGetData(CF_RTF())) << "rich text only while it is offered";
  EXPECT_FALSE(text.QueryGetData(CF_GRIDCOL()));
  SetRTFAware(true);
  ASSERT_TRUE(text.GetData(CF_RTF(), b));
  EXPECT_EQ(b, AnsiString("{\\rtf1 ab}\0", 11));
  SetRTFAware(false);

  // Any column other than -1 is offered as CF_GRIDCOL, last in the list. Its four bytes come
  // lowest first, so 0x01020304 reads back as 04 03 02 01. With empty text, no text format can be
  // read.
  TSourceDataObject col("", "", 0x01020304);
  EXPECT_EQ(col.Formats().back(), CF_GRIDCOL());
  EXPECT_FALSE(col.QueryGetData(CF_TEXT)) << "with no text only the column is there";
  ASSERT_TRUE(col.GetData(CF_GRIDCOL(), b));
  EXPECT_EQ(b, AnsiString("\x04\x03\x02\x01", 4));

  // The enumerator walks four formats here. Next(3) fills three and gives S_OK. A second Next(3)
  // finds one left, returns 1 and replaces got rather than appending to it. The clone keeps the
  // position of 3, so Skip(5) also returns 1. Reset rewinds, and then exactly four can be skipped.
  auto e = col.EnumFormatEtc();
  std::vector<uint32_t> got;
  EXPECT_EQ(e->Next(3, got), S_OK);
  auto copy = e->Clone();
  EXPECT_EQ(e->Next(3, got), 1) << "fewer left than asked";
  EXPECT_EQ(got, (std::vector<uint32_t>{CF_GRIDCOL()}));
  EXPECT_EQ(copy->Skip(5), 1);
  copy->Reset();
  EXPECT_EQ(copy->Skip(4), S_OK);
}

// A round trip through QMimeData keeps a tab, a CR LF and the byte \xe9 in the text unchanged.
// Rich text comes back because awareness is on, and a text drag reports column -1.
TEST(DragData, ReadsBackThroughTheSystemForm) {
  SetRTFAware(true);
  TSourceDataObject text("x\ty\r\n\xe9", "{\\rtf1 x}", -1);
  std::unique_ptr<QMimeData> mime(gui::ToMimeData(text));
  auto back = gui::FromMimeData(mime.get());
  TEnumFormats f(*back);
  EXPECT_TRUE(f.HasText());
  EXPECT_TRUE(f.HasRTF());
  EXPECT_FALSE(f.HasCol());
  EXPECT_EQ(f.Text(), "x\ty\r\n\xe9");
  EXPECT_EQ(f.RTF(), "{\\rtf1 x}");
  EXPECT_EQ(f.Col(), -1);
  SetRTFAware(false);

  // A column-only drag comes back with no text and its index 3 intact.
  TSourceDataObject col("", "", 3);
  mime.reset(gui::ToMimeData(col));
  back = gui::FromMimeData(mime.get());
  TEnumFormats c(*back);
  EXPECT_FALSE(c.HasText());
  EXPECT_EQ(c.Col(), 3);
}

// A drag's data given as formats and bytes, for file lists of any shape.
class RawData : public TDragData {
 public:
  // One entry per format, so Formats lists the keys in the map's ascending order.
  std::map<uint32_t, AnsiString> data;
  std::vector<uint32_t> Formats() const override {
    std::vector<uint32_t> f;
    for (const auto& [k, v] : data) f.push_back(k);
    return f;
  }
  // An unknown format returns false and leaves Bytes as it was.
  bool GetData(uint32_t Format, AnsiString& Bytes) const override {
    auto it = data.find(Format);
    if (it == data.end()) return false;
    Bytes = it->second;
    return true;
  }
};

// MakeDropFiles builds a file-list block that SomeFiles reads back name by name; the non-ASCII
// byte in the second name comes back unchanged. The same files list is reused, and each successful
// call leaves only the names just read.
TEST(DragData, FileListsWideAndNarrowAndCutShort) {
  RawData wide;
  wide.data[CF_HDROP] = gui::MakeDropFiles({"/tmp/a.csv", "/tmp/b\xe9.txt"});
  TStringList files;
  EXPECT_TRUE(TEnumFormats(wide).SomeFiles(&files));
  EXPECT_EQ(files.Count(), 2);
  EXPECT_EQ(files.Strings(1), "/tmp/b\xe9.txt");

  // The block is built by hand: 20 header bytes whose first byte, 20, is where the names start,
  // then NUL-separated names ending in a double NUL.
  RawData narrow;
  AnsiString block(20, '\0');
  block[0] = 20;
  block += AnsiString("one\0two\0\0", 9);
  narrow.data[CF_HDROP] = block;
  EXPECT_TRUE(TEnumFormats(narrow).SomeFiles(&files));
  EXPECT_EQ(files.CommaText(), "one,two");

  // A block that ends without its terminators, or points past itself.
  narrow.data[CF_HDROP] = block.substr(0, 25);
  // 25 bytes keep the header plus "one\0t", so the unterminated last name is kept as far as it
  // goes: "one,t".
  EXPECT_TRUE(TEnumFormats(narrow).SomeFiles(&files));
  EXPECT_EQ(files.CommaText(), "one,t");
  // An offset of 200 points past a 20-byte block, so nothing is read and SomeFiles fails.
  AnsiString bad(20, '\0');
  bad[0] = static_cast<char>(200);
  narrow.data[CF_HDROP] = bad;
  EXPECT_FALSE(TEnumFormats(narrow).SomeFiles(&files));
  // Five bytes are shorter than the 20-byte header, so the list is refused.
  narrow.data[CF_HDROP] = "short";
  EXPECT_FALSE(TEnumFormats(narrow).SomeFiles(&files));
}

// Escape cancels even with the button still down. A released button drops, and a held button goes
// on dragging. Feedback with no effect asks for default cursors and is remembered until a later
// feedback names an effect. Ctrl alone picks copy; no modifier picks move.
TEST(DragSource, EscapeCancelsAndAnEffectlessFeedbackIsRemembered) {
  TZGDropSource s;
  EXPECT_EQ(s.QueryContinueDrag(true, {ssLeft}), DRAGDROP_S_CANCEL);
  EXPECT_EQ(s.QueryContinueDrag(false, {}), DRAGDROP_S_DROP);
  EXPECT_EQ(s.QueryContinueDrag(false, {ssLeft}), S_OK);
  EXPECT_EQ(s.GiveFeedback(DROPEFFECT_NONE), DRAGDROP_S_USEDEFAULTCURSORS);
  EXPECT_TRUE(s.NoEffect());
  s.GiveFeedback(DROPEFFECT_COPY);
  EXPECT_FALSE(s.NoEffect());
  EXPECT_EQ(StandardEffect({ssCtrl}), DROPEFFECT_COPY);
  EXPECT_EQ(StandardEffect({}), DROPEFFECT_MOVE);
}

// ---- between grids

struct DropFixture : gridtest::Fixture {
  // The fixture has five columns and eight rows, with editing on. The grid is registered as a drop
  // target before the form is shown, so its window already takes drags.
  DropFixture() : gridtest::Fixture(5, 8) {
    grid->SetOptions(grid->Options() + TGridOptions{goEditing});
    grid->DragDropSettings()->SetOleDropTarget(true);
    form->Show();
  }
  ~DropFixture() { form->Hide(); }

  // Integer halves of the cell rectangle, so the point is inside the cell for any width of two
  // pixels or more.
  QPoint CellCentre(int c, int r) const {
    const TRect rc = grid->CellRect(c, r);
    return QPoint((rc.Left + rc.Right) / 2, (rc.Top + rc.Bottom) / 2);
  }
  // Enter and move over the cell; true when the grid would take the drop.
  bool Over(const QMimeData* mime, int c, int r, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Events go to ChildHost, the window whose acceptDrops the drop-target setting switches. The
    // enter comes first, as in a real drag, and the move's accepted state and action are the
    // grid's answer.
    QWidget* w = grid->ChildHost();
    const QPoint at = CellCentre(c, r);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &move);
    lastAction = move.dropAction();
    return move.isAccepted();
  }
  // The drop is sent only after an accepted move, as the system does. lastAction then holds the
  // drop's action instead of the move's.
  bool DropOn(const QMimeData* mime, int c, int r, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    if (!Over(mime, c, r, mods)) return false;
    QDropEvent drop(CellCentre(c, r), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, mods);
    QApplication::sendEvent(grid->ChildHost(), &drop);
    lastAction = drop.dropAction();
    return drop.isAccepted();
  }
  Qt::DropAction lastAction = Qt::IgnoreAction;
};

// A column of -1 marks a plain text drag. The caller owns the returned mime data.
std::unique_ptr<QMimeData> TextDrag(const AnsiString& text, const AnsiString& rtf = AnsiString()) {
  return std::unique_ptr<QMimeData>(gui::ToMimeData(TSourceDataObject(text, rtf, -1)));
}

// Column 1 holds r1 to r7. The text is two lines of two cells. With row insertion on, a drop at
// (2,3) inserts two rows (8 to 10) and fills (2,3) to (3,4). r3 moves from row 3 to row 5. The
// same rectangle goes to OnOleDropped and becomes the selection, and the insertion arrow is hidden
// after the drop.
TEST(GridDrop, TextOnRow3InsertsItsRowsAndSelectsThePastedBlock) {
  DropFixture f;
  for (int r = 1; r < 8; ++r) f.grid->SetCells(1, r, "r" + IntToStr(r));
  f.grid->DragDropSettings()->SetOleInsertRows(true);
  TGridRect dropped{};
  f.grid->OnOleDropped = [&](TObject*, const TGridRect& R) { dropped = R; };
  auto mime = TextDrag("a\tb\r\nc\td\r\n");
  EXPECT_TRUE(f.DropOn(mime.get(), 2, 3, Qt::ControlModifier));
  EXPECT_EQ(f.lastAction, Qt::CopyAction) << "Ctrl copies";
  EXPECT_EQ(f.grid->RowCount(), 10);
  EXPECT_EQ(f.grid->Cells(2, 3), "a");
  EXPECT_EQ(f.grid->Cells(3, 4), "d");
  EXPECT_EQ(f.grid->Cells(1, 5), "r3") << "the rows below moved down";
  EXPECT_EQ(dropped, (TGridRect{2, 3, 3, 4}));
  EXPECT_EQ(f.grid->Selection(), dropped);
  EXPECT_FALSE(f.grid->DropTarget()->RightArrow()->Visible());
  // Without Ctrl the drag moves.
  EXPECT_TRUE(f.Over(mime.get(), 2, 2));
  EXPECT_EQ(f.lastAction, Qt::MoveAction);

  // Text whose last line has no line break inserts a row for that line too,
  // and the rows below keep their texts.
  auto open = TextDrag("x\r\ny");
  EXPECT_TRUE(f.DropOn(open.get(), 2, 1, Qt::ControlModifier));
  EXPECT_EQ(f.grid->RowCount(), 12);
  EXPECT_EQ(f.grid->Cells(2, 1), "x");
  EXPECT_EQ(f.grid->Cells(2, 2), "y");
  EXPECT_EQ(f.grid->Cells(1, 3), "r1") << "no row was pasted over";
  // The selection covers only the pasted block: one column, rows 1 and 2.
  EXPECT_EQ(f.grid->Selection(), (TGridRect{2, 1, 2, 2}));
}

// Row 0 is fixed, so text is refused there and no arrow shows. Over a data cell the right arrow
// shows.
TEST(GridDrop, TheApplicationMayRefuseAndFixedRowsTakeNoText) {
  DropFixture f;
  auto mime = TextDrag("x");
  EXPECT_FALSE(f.Over(mime.get(), 2, 0)) << "not over a fixed row";
  EXPECT_FALSE(f.grid->DropTarget()->RightArrow()->Visible());
  EXPECT_TRUE(f.Over(mime.get(), 2, 2));
  EXPECT_TRUE(f.grid->DropTarget()->RightArrow()->Visible());
  // OnOleDragOver gets the row first; this handler refuses row 4 only.
  f.grid->OnOleDragOver = [](TObject*, int r, int, bool& allow) { allow = r != 4; };
  EXPECT_FALSE(f.Over(mime.get(), 2, 4));
  // A refusing OnOleDrop still lets the drop event be accepted, but the cell is left empty.
  f.grid->OnOleDrop = [](TObject*, int, int, const AnsiString&, bool& allow) { allow = false; };
  EXPECT_TRUE(f.DropOn(mime.get(), 2, 2));
  EXPECT_EQ(f.grid->Cells(2, 2), "");
  // A grid that is no drop target takes nothing: its window no longer
  // takes part in drags at all.
  f.grid->OnOleDrop = nullptr;
  f.grid->DragDropSettings()->SetOleDropTarget(false);
  EXPECT_FALSE(f.grid->ChildHost()->acceptDrops());
  EXPECT_FALSE(f.DropOn(mime.get(), 2, 2));
  EXPECT_EQ(f.grid->Cells(2, 2), "");
  f.grid->DragDropSettings()->SetOleDropTarget(true);
  EXPECT_TRUE(f.DropOn(mime.get(), 2, 2));
  EXPECT_EQ(f.grid->Cells(2, 2), "x");
}

// A new grid does not take drops. Turning the setting off twice leaves it off without failing.
TEST(GridDrop, TheWindowIsADropTargetOnlyWhileTheSettingSaysSo) {
  gridtest::Fixture f(3, 3);
  TDragDropSettings* s = f.grid->DragDropSettings();
  EXPECT_FALSE(f.grid->ChildHost()->acceptDrops()) << "a new grid is no drop target";
  s->SetOleDropTarget(true);
  EXPECT_TRUE(f.grid->ChildHost()->acceptDrops());
  s->SetOleDropTarget(false);
  EXPECT_FALSE(f.grid->ChildHost()->acceptDrops());
  s->SetOleDropTarget(false);  // nothing registered: nothing to revoke
  EXPECT_FALSE(f.grid->ChildHost()->acceptDrops());

  // While designing, the setting is recorded but the window still refuses drags.
  gridtest::Fixture d(3, 3);
  d.grid->SetDesigning(true);
  d.grid->DragDropSettings()->SetOleDropTarget(true);
  EXPECT_TRUE(d.grid->DragDropSettings()->OleDropTarget());
  EXPECT_FALSE(d.grid->ChildHost()->acceptDrops()) << "not while designed";

  // The rich-text setting is also the process-wide awareness of drags.
  s->SetOleDropRTF(true);
  // SetOleDropRTF sets the process-wide awareness in both directions.
  EXPECT_TRUE(RTFAware());
  s->SetOleDropRTF(false);
  EXPECT_FALSE(RTFAware());
}

// A column drag is refused over data rows and over the fixed column 0. It is taken over the header
// row of a data column, where the up and down arrows show. On drop, OnOleDropCol gets the target
// column 2 and the dragged index 3. The arrows are hidden afterwards.
TEST(GridDrop, AColumnGoesOverTheHeaderRowOnlyAndTheApplicationMovesIt) {
  DropFixture source, target;
  TSourceDataObject data("", "", 3);
  std::unique_ptr<QMimeData> mime(gui::ToMimeData(data));
  EXPECT_FALSE(target.Over(mime.get(), 2, 3)) << "not over a data row";
  EXPECT_FALSE(target.grid->DropTarget()->UpArrow()->Visible());
  EXPECT_FALSE(target.Over(mime.get(), 0, 0)) << "not over a fixed column";
  EXPECT_TRUE(target.Over(mime.get(), 2, 0));
  EXPECT_TRUE(target.grid->DropTarget()->UpArrow()->Visible());
  EXPECT_TRUE(target.grid->DropTarget()->DownArrow()->Visible());
  int droppedCol = -1, atCol = -1;
  target.grid->OnOleDropCol = [&](TObject*, int, int c, int col) {
    atCol = c;
    droppedCol = col;
  };
  EXPECT_TRUE(target.DropOn(mime.get(), 2, 0));
  EXPECT_EQ(droppedCol, 3);
  EXPECT_EQ(atCol, 2);
  EXPECT_FALSE(target.grid->DropTarget()->UpArrow()->Visible());
}

// Awareness is on, so the drag offers rich text. While the grid's own rich-text setting is off, it
// stores the plain text. Once it is on, the raw RTF string goes into the cell. Awareness is turned
// off at the end for later tests.
TEST(GridDrop, RichTextDropsAsRichOnlyWhenTheGridTakesIt) {
  DropFixture f;
  SetRTFAware(true);
  auto mime = TextDrag("plain", "{\\rtf1 rich}");
  f.DropOn(mime.get(), 1, 1);
  EXPECT_EQ(f.grid->Cells(1, 1), "plain") << "rich text off: the plain text";
  f.grid->DragDropSettings()->SetOleDropRTF(true);
  f.DropOn(mime.get(), 1, 2);
  EXPECT_EQ(f.grid->Cells(1, 2), "{\\rtf1 rich}");
  SetRTFAware(false);
}

// A drop of two files loads nothing, and cell (0,0) stays empty. For file drops, OnOleDrop gets
// row and column -1 and the file name. This handler refuses any name containing ".xls", which
// "book.xlsx" does. One CSV loads from cell (0,0), whatever cell it was dropped on. Only the
// single-CSV and xlsx drops reach the handler, so it records two names.
TEST(GridDrop, OneCsvFileLoadsTwoFilesDoNothing) {
  DropFixture f;
  char dirTemplate[] = "/tmp/ddXXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string csv = dir + "/data.csv";
  std::ofstream(csv, std::ios::binary) << "h1,h2\r\nv1,v2\r\n";
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile(QString::fromStdString(csv)), QUrl::fromLocalFile("/tmp/other.csv")});
  f.DropOn(&two, 1, 1);
  EXPECT_EQ(f.grid->Cells(0, 0), "");
  std::vector<AnsiString> asked;
  f.grid->OnOleDrop = [&](TObject*, int r, int c, const AnsiString& name, bool& allow) {
    EXPECT_EQ(r, -1);
    EXPECT_EQ(c, -1);
    asked.push_back(name);
    allow = name.find(".xls") == AnsiString::npos;
  };
  QMimeData one;
  one.setUrls({QUrl::fromLocalFile(QString::fromStdString(csv))});
  EXPECT_TRUE(f.DropOn(&one, 1, 1));
  EXPECT_EQ(f.grid->Cells(0, 0), "h1");
  EXPECT_EQ(f.grid->Cells(1, 1), "v2");
  QMimeData xlsx;
  xlsx.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir + "/book.xlsx"))});
  f.DropOn(&xlsx, 1, 1);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[1].find("book.xlsx"), AnsiString::npos) << ".xlsx matches .XLS";

  // Allowed, the workbook's sheet comes into the grid.
  gridtest::Fixture source(2, 2, 0, 0);
  // A workbook is saved at the path the xlsx drag names. With no handler, the drop loads it and
  // cell (1,1) gets its text. The temporary directory is removed at the end.
  source.grid->SetCells(0, 0, "a");
  source.grid->SetCells(1, 1, "from the workbook");
  source.grid->SaveToXLS(dir + "/book.xlsx");
  f.grid->OnOleDrop = nullptr;
  f.DropOn(&xlsx, 1, 1);
  EXPECT_EQ(f.grid->Cells(1, 1), "from the workbook");
  std::filesystem::remove_all(dir);
}

// A drag resting on the header row or on the row below the shown ones goes
// on scrolling on the grid's drag timer; leaving, dropping or reaching the
// end stops it.
TEST(GridDrop, ADragRestingOnAnEdgeRowScrollsOnTheDragTimer) {
  // 60 rows give room to scroll in both directions.
  DropFixture f;
  TRirIrovevEdod* g = f.grid;
  g->SetRowCount(60);
  auto mime = TextDrag("x");
  QWidget* w = g->ChildHost();
  // These checks count one timer on the scroll area outside edge scrolling; the drag timer raises
  // the count to two.
  auto timers = [&] {
    return static_cast<int>(QAbstractEventDispatcher::instance()->registeredTimers(g->ScrollArea()).size());
  };
  auto over = [&](QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  };
  auto leave = [&] {
    QDragLeaveEvent e;
    QApplication::sendEvent(w, &e);
  };
  // The point is 3 pixels below the last fully shown row, which lands in the partly shown row
  // after it, as the assertion checks.
  const TRect last = g->CellRect(1, g->TopRow() + g->VisibleRowCount() - 1);
  const QPoint below(last.Left + 5, last.Bottom + 3);
  int c = -1, r = -1;
  g->MouseToCell(below.x(), below.y(), c, r);
  ASSERT_EQ(r, g->TopRow() + g->VisibleRowCount()) << "a row shows in part below the others";
  const int top = g->TopRow();
  // The first move scrolls one row at once. The timer then keeps scrolling while the drag rests,
  // until at least four rows have passed.
  over(below);
  EXPECT_EQ(g->TopRow(), top + 1);
  ASSERT_TRUE(RunUntil([&] { return g->TopRow() >= top + 4; }, 10000)) << "the drag rests, the rows go on";
  // Leaving removes the drag timer.
  leave();
  EXPECT_EQ(timers(), 1);
  // Over the header row the grid scrolls back up to its first row and stops there.
  const TRect head = g->CellRect(1, 0);
  // Resting on the header row scrolls up until TopRow reaches FixedRows, and the timer removes
  // itself there.
  over(QPoint(head.Left + 5, head.Top + 3));
  ASSERT_TRUE(RunUntil([&] { return timers() == 1; }, 10000));
  EXPECT_EQ(g->TopRow(), g->FixedRows());
  // A drop ends it too.
  over(below);
  EXPECT_EQ(timers(), 2);
  // The drop stops the timer that the move started.
  QDropEvent drop(below, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
  EXPECT_EQ(timers(), 1);
}

// A one-byte column format and an unknown octet-stream are dropped on the header row and on a data
// row. Neither changes the cell or the row count of 8. A drag with no data is refused outright.
TEST(GridDrop, UnexpectedDataChangesNothing) {
  DropFixture f;
  f.grid->SetCells(1, 1, "kept");
  QMimeData junk;
  junk.setData("application/x-qt-windows-mime;value=\"Grid Column\"", QByteArray("\x01", 1));
  junk.setData("application/octet-stream", QByteArray(100, 'z'));
  f.DropOn(&junk, 1, 0);
  f.DropOn(&junk, 1, 1);
  QMimeData empty;
  EXPECT_FALSE(f.DropOn(&empty, 1, 1));
  EXPECT_EQ(f.grid->Cells(1, 1), "kept");
  EXPECT_EQ(f.grid->RowCount(), 8);
}

}  // namespace
