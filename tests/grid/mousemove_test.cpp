// The grid's window procedure and what the mouse does while it moves, through
// synthetic events: the combo editor's notifications, the release when the
// window goes, hovering, drags of cells and columns started by the mouse,
// moving columns and rows with the floating header and arrows, sizing the
// first fixed column, extending a header selection, and the caret placed
// under the mouse.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QWidget>

#include "grid/griddragdrop.h"
#include "grid/paintdata.h"
#include "grid/zgdd.h"
#include "grid/zovobj.h"
#include "platform/gui/screen.h"
#include "tests/grid/edittest.h"
#include "tests/grid/painttest.h"

namespace {

using edittest::EditFixture;
using edittest::Pump;
using gridtest::Fixture;

TEST(GridWindowProc, ComboChoicesAndTypingReachTheGridsEvents) {
  EditFixture f(4, 4);
  TObject marker;
  f.grid->AddComboString("alpha");
  f.grid->AddComboStringObject("beta", &marker);
  f.Kind(edComboEdit);
  f.Goto(2, 1);
  f.StartEdit();
  ASSERT_TRUE(f.grid->EditControlShowing());
  struct Change {
    int col, row, index;
    AnsiString text;
    TObject* object;
  };
  std::vector<Change> changes, objects;
  f.grid->OnComboChange = [&](TObject* sender, int c, int r, int i, const AnsiString& s) {
    EXPECT_EQ(sender, f.grid);
    changes.push_back({c, r, i, s, nullptr});
  };
  f.grid->OnComboObjectChange = [&](TObject*, int c, int r, int i, const AnsiString& s, TObject* o) {
    objects.push_back({c, r, i, s, o});
  };
  QComboBox* combo = f.grid->ComboEditor()->Combo();
  combo->setCurrentIndex(1);
  emit combo->activated(1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].col, 2);
  EXPECT_EQ(changes[0].row, 1);
  EXPECT_EQ(changes[0].index, 1);
  EXPECT_EQ(changes[0].text, "beta");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].object, &marker);
  // Typing names no item.
  combo->lineEdit()->setText("typed");
  emit combo->lineEdit()->textEdited("typed");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].index, -1);
  EXPECT_EQ(changes[1].text, "typed");
  EXPECT_EQ(objects.size(), 1u);
  // A notification while nothing is chosen names no item instead of reading outside the list.
  f.grid->ComboEditor()->SetItemIndex(-1);
  f.grid->Perform(WM_COMMAND, static_cast<intptr_t>(CBN_SELCHANGE) << 16, 0);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[2].index, -1);
  EXPECT_EQ(changes[2].text, "");
}

// The grid's timer ticks on demand.
struct TimerGrid : TRirIrovevEdod {
  using TRirIrovevEdod::TimerEvent;
  using TRirIrovevEdod::TRirIrovevEdod;
};

int GridTimers(TRirIrovevEdod* g) {
  return static_cast<int>(QAbstractEventDispatcher::instance()->registeredTimers(g->ScrollArea()).size());
}

TEST(GridWindowProc, TheWindowGoingReleasesTheDropTargetAndTheTimers) {
  Fixture f(5, 8);
  TRirIrovevEdod* g = f.grid;
  g->DragDropSettings()->SetOleDropTarget(true);
  ASSERT_TRUE(g->Handle()->acceptDrops());
  ASSERT_EQ(GridTimers(g), 1);  // the grid's own 500 ms timer
  g->SetIntelliPan(ipBoth);
  g->DoMouseDown(mbMiddle, {ssMiddle}, 60, 60);
  ASSERT_TRUE(g->Panning());
  EXPECT_EQ(GridTimers(g), 2);
  g->DestroyWnd();
  EXPECT_FALSE(g->Panning());
  EXPECT_EQ(GridTimers(g), 0);
  EXPECT_FALSE(g->Handle()->acceptDrops());
  g->DestroyWnd();  // once gone, gone
  EXPECT_EQ(GridTimers(g), 0);
}

TEST(GridMouseMove, HoveringFollowsTheMouseUntilItLeaves) {
  gridtest::App();
  TForm form(nullptr);
  auto* g = gridtest::OnForm<TimerGrid>(form, 600, 400);
  g->SetColCount(6);
  g->SetRowCount(10);
  g->SetHovering(true);
  g->SetFixedFooters(1);
  TRect cell = g->CellRect(3, 4);
  g->DoMouseMove({}, cell.Left + 4, cell.Top + 4);
  TPoint at;
  ASSERT_TRUE(g->MouseInClient(at));
  EXPECT_EQ(at, Point(cell.Left + 4, cell.Top + 4));
  g->TimerEvent(111);
  EXPECT_EQ(g->Col(), 3);
  EXPECT_EQ(g->Row(), 4);
  // Fixed cells and footer rows are not hovered into.
  TRect footer = g->CellRect(2, 9);
  g->DoMouseMove({}, footer.Left + 3, footer.Top + 3);
  g->TimerEvent(111);
  EXPECT_EQ(g->Row(), 4);
  // Once the mouse has left the grid nothing moves.
  TRect other = g->CellRect(1, 2);
  g->DoMouseMove({}, other.Left + 3, other.Top + 3);
  g->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(g->MouseInClient(at));
  g->TimerEvent(111);
  EXPECT_EQ(g->Row(), 4);
}

// A drag that the test plays through the grid's own drop target, as a user
// dropping on the grid would.
struct DragPlay {
  TPoint drop;
  int32_t effect = DROPEFFECT_MOVE;
  bool cancel = false;
  int runs = 0;
  std::vector<uint32_t> formats;
  DragPlay() {
    SetDragRunner([this](TWinControl* control, const TDragData& data, TDropSource*, int32_t allowed,
                         int32_t& effect) -> int32_t {
      ++runs;
      formats = data.Formats();
      effect = DROPEFFECT_NONE;
      if (cancel) return DRAGDROP_S_CANCEL;
      auto* g = dynamic_cast<TRirIrovevEdod*>(control);
      TGridDropTarget* target = g->DropTarget();
      int32_t e = allowed;
      const TPoint screen = g->ClientToScreen(drop);
      target->DragEnter(data, {ssLeft}, screen, e);
      e = allowed;
      target->DragOver({ssLeft}, screen, e);
      e = this->effect;
      target->Drop(data, {}, screen, e);
      effect = this->effect;
      return DRAGDROP_S_DROP;
    });
  }
  ~DragPlay() { SetDragRunner(nullptr); }
};

TEST(GridMouseMove, ASelectedBlockDraggedFourPixelsMovesItsText) {
  Fixture f(4, 8);
  TRirIrovevEdod* g = f.grid;
  g->DragDropSettings()->SetOleDropSource(true);
  g->DragDropSettings()->SetOleDropTarget(true);
  // A grid that is not being edited takes drops only with this.
  g->Navigation()->SetAllowClipboardAlways(true);
  g->SetCells(1, 1, "a");
  g->SetCells(2, 1, "b");
  g->SelectRange(1, 2, 1, 1);
  std::vector<int> stops;
  std::vector<TPoint> starts;
  g->OnOleDragStart = [&](TObject*, int r, int c) { starts.push_back(Point(c, r)); };
  g->OnOleDragStop = [&](TObject*, int e) { stops.push_back(e); };
  DragPlay play;
  TRect from = g->CellRect(1, 1);
  TRect to = g->CellRect(1, 5);
  play.drop = Point(to.Left + 3, to.Top + 3);
  g->DoMouseDown(mbLeft, {ssLeft}, from.Left + 5, from.Top + 5);
  g->DoMouseMove({ssLeft}, from.Left + 8, from.Top + 5);  // 3 pixels: no drag yet
  EXPECT_EQ(play.runs, 0);
  g->DoMouseMove({ssLeft}, from.Left + 9, from.Top + 5);
  ASSERT_EQ(play.runs, 1);
  EXPECT_EQ(starts, std::vector<TPoint>{Point(1, 1)});
  EXPECT_EQ(stops, std::vector<int>{DROPEFFECT_MOVE});
  // Moved: the text lands at the drop and the dragged cells are emptied; rows stay.
  EXPECT_EQ(g->Cells(1, 5), "a");
  EXPECT_EQ(g->Cells(2, 5), "b");
  EXPECT_EQ(g->Cells(1, 1), "");
  EXPECT_EQ(g->Cells(2, 1), "");
  EXPECT_EQ(g->RowCount(), 8);
  // Plain text is not offered as rich text: no cell of the block is rich.
  g->SelectRange(1, 2, 5, 5);
  play.cancel = true;
  stops.clear();
  TRect again = g->CellRect(1, 5);
  g->DoMouseDown(mbLeft, {ssLeft}, again.Left + 5, again.Top + 5);
  g->DoMouseMove({ssLeft}, again.Left + 5, again.Top + 12);
  EXPECT_EQ(play.runs, 2);
  EXPECT_TRUE(stops.empty());  // a cancelled drag raises no stop and removes nothing
  EXPECT_EQ(g->Cells(1, 5), "a");
}

TEST(GridMouseMove, AVetoedDragSelectsInsteadAndAHeaderDragsItsColumn) {
  Fixture f(5, 6);
  TRirIrovevEdod* g = f.grid;
  g->DragDropSettings()->SetOleDropSource(true);
  g->SelectRange(1, 1, 1, 1);
  DragPlay play;
  g->OnOleDrag = [](TObject*, int, int, const AnsiString&, bool& allow) { allow = false; };
  TRect from = g->CellRect(1, 1);
  g->DoMouseDown(mbLeft, {ssLeft}, from.Left + 5, from.Top + 5);
  g->DoMouseMove({ssLeft}, from.Left + 5, from.Top + 15);
  EXPECT_EQ(play.runs, 0);
  EXPECT_EQ(g->GridState(), gsSelecting);
  g->DoMouseUp(mbLeft, {}, from.Left + 5, from.Top + 15);

  // A drag from the header row carries the column's number.
  g->OnOleDrag = nullptr;
  g->SetCells(3, 0, "Third");
  g->SelectRange(3, 3, 0, 0);
  int dropped = -1;
  g->DragDropSettings()->SetOleDropTarget(true);
  g->OnOleDropCol = [&](TObject*, int, int, int col) { dropped = col; };
  TRect head = g->CellRect(3, 0);
  TRect onto = g->CellRect(1, 0);
  play.drop = Point(onto.Left + 3, onto.Top + 3);
  g->DoMouseDown(mbLeft, {ssLeft}, head.Left + 5, head.Top + 5);
  g->DoMouseMove({ssLeft}, head.Left + 15, head.Top + 5);
  EXPECT_EQ(play.runs, 1);
  EXPECT_EQ(play.formats.back(), CF_GRIDCOL());
  EXPECT_EQ(dropped, 3);
  EXPECT_FALSE(g->FloatingHeader()->Visible());
  EXPECT_FALSE(g->MoveArrow(arrUp)->Visible());
}

TEST(GridMouseMove, EnhancedColumnMoveShowsTheHeaderAndArrowsAndMayBeRefused) {
  Fixture f(6, 5);
  TRirIrovevEdod* g = f.grid;
  g->SetOptions(g->Options() + TGridOptions{goColMoving});
  g->SetEnhRowColMove(true);
  for (int c = 0; c < 6; ++c) g->SetCells(c, 0, "H" + IntToStr(c));
  TRect head = g->CellRect(2, 0);
  g->DoMouseDown(mbLeft, {ssLeft}, head.Left + 10, head.Top + 5);
  ASSERT_EQ(g->GridState(), gsColMoving);
  TRect target = g->CellRect(4, 0);
  g->DoMouseMove({ssLeft}, target.Left + 10, target.Top + 5);
  TPopupButton* header = g->FloatingHeader();
  EXPECT_TRUE(header->Visible());
  EXPECT_EQ(header->Caption(), "H2");
  EXPECT_EQ(header->Width(), g->ColWidths(2));
  // The header keeps the mouse's place inside the column's header cell.
  const TPoint screen = g->ClientToScreen(Point(target.Left, target.Top));
  EXPECT_EQ(header->Left(), screen.X);
  EXPECT_EQ(Screen()->Cursor(), crDrag);
  TArrowWindow* up = g->MoveArrow(arrUp);
  TArrowWindow* down = g->MoveArrow(arrDown);
  EXPECT_TRUE(up->Visible());
  EXPECT_TRUE(down->Visible());
  EXPECT_EQ(up->Left(), screen.X - 5);
  EXPECT_EQ(down->Top(), screen.Y - 8);
  g->DoMouseUp(mbLeft, {}, target.Left + 10, target.Top + 5);
  EXPECT_EQ(g->Cells(g->RealColIndex(4), 0), "H2");
  EXPECT_FALSE(header->Visible());
  EXPECT_FALSE(up->Visible());
  EXPECT_EQ(Screen()->Cursor(), crDefault);

  // Refused by the application: the move ends quietly.
  std::vector<int> asked;
  g->OnColumnMove = [&](TObject*, int c, bool& allow) {
    asked.push_back(c);
    allow = false;
  };
  head = g->CellRect(1, 0);
  g->DoMouseDown(mbLeft, {ssLeft}, head.Left + 10, head.Top + 5);
  g->DoMouseMove({ssLeft}, target.Left + 10, target.Top + 5);
  EXPECT_EQ(asked, std::vector<int>{1});
  EXPECT_EQ(g->GridState(), gsNormal);
  EXPECT_FALSE(header->Visible());
  g->DoMouseUp(mbLeft, {}, target.Left + 10, target.Top + 5);
  EXPECT_EQ(g->Cells(g->RealColIndex(1), 0), "H1");
  // The right button does not drop a column being moved.
  g->OnColumnMove = nullptr;
  g->DoMouseDown(mbLeft, {ssLeft}, head.Left + 10, head.Top + 5);
  g->DoMouseUp(mbRight, {}, target.Left + 10, target.Top + 5);
  EXPECT_EQ(g->GridState(), gsColMoving);
  g->DoMouseUp(mbLeft, {}, head.Left + 10, head.Top + 5);
}

TEST(GridMouseMove, EnhancedRowMoveMarksTheRowAndScrollsNearTheEdge) {
  Fixture f(3, 60);
  TRirIrovevEdod* g = f.grid;
  g->SetOptions(g->Options() + TGridOptions{goRowMoving});
  g->SetEnhRowColMove(true);
  g->SetCells(0, 3, "row three");
  TRect head = g->CellRect(0, 3);
  g->DoMouseDown(mbLeft, {ssLeft}, head.Left + 4, head.Top + 4);
  ASSERT_EQ(g->GridState(), gsRowMoving);
  TRect target = g->CellRect(0, 6);
  g->DoMouseMove({ssLeft}, target.Left + 4, target.Top + 4);
  EXPECT_EQ(g->FloatingHeader()->Caption(), "row three");
  EXPECT_EQ(g->FloatingHeader()->Height(), g->RowHeights(3));
  TArrowWindow* left = g->MoveArrow(arrLeft);
  TArrowWindow* right = g->MoveArrow(arrRight);
  EXPECT_TRUE(left->Visible());
  EXPECT_TRUE(right->Visible());
  const TPoint tl = g->ClientToScreen(Point(target.Left, target.Top));
  EXPECT_EQ(left->Left(), tl.X - 10);
  EXPECT_EQ(right->Left(), g->ClientToScreen(Point(target.Right, 0)).X);
  // Below the grid the rows scroll one at a time.
  const int top = g->TopRow();
  g->DoMouseMove({ssLeft}, target.Left + 4, g->Height() + 5);
  EXPECT_EQ(g->TopRow(), top + 1);
  g->DoMouseUp(mbLeft, {}, target.Left + 4, target.Top + 4);
  EXPECT_FALSE(left->Visible());
}

// Held past an edge, a moved row or column goes on scrolling on the drag
// timer until the mouse comes back, the grid can go no further or the
// button is released.
TEST(GridMouseMove, AMoveHeldPastAnEdgeScrollsOnTheDragTimer) {
  Fixture f(40, 40);
  TRirIrovevEdod* g = f.grid;
  g->SetOptions(g->Options() + TGridOptions{goRowMoving, goColMoving});
  g->SetEnhRowColMove(true);
  TRect head = g->CellRect(0, 3);
  g->DoMouseDown(mbLeft, {ssLeft}, head.Left + 4, head.Top + 4);
  ASSERT_EQ(g->GridState(), gsRowMoving);
  const int top = g->TopRow();
  g->DoMouseMove({ssLeft}, head.Left + 4, g->Height() + 5);
  EXPECT_EQ(g->TopRow(), top + 1);
  EXPECT_EQ(GridTimers(g), 2);
  ASSERT_TRUE(RunUntil([&] { return g->TopRow() >= top + 4; }, 10000)) << "the mouse rests, the rows go on";
  // Back over the cells the scrolling stops.
  g->DoMouseMove({ssLeft}, head.Left + 4, head.Top + 4);
  EXPECT_EQ(GridTimers(g), 1);
  // At the last row the timer stops by itself.
  g->DoMouseMove({ssLeft}, head.Left + 4, g->Height() + 5);
  ASSERT_TRUE(RunUntil([&] { return GridTimers(g) == 1; }, 30000));
  EXPECT_EQ(g->TopRow() + g->VisibleRowCount(), g->RowCount());
  // Above the cells it scrolls back up; the release ends it.
  g->DoMouseMove({ssLeft}, head.Left + 4, 2);
  const int bottom = g->TopRow();
  ASSERT_TRUE(RunUntil([&] { return g->TopRow() <= bottom - 2; }, 10000));
  g->DoMouseUp(mbLeft, {}, head.Left + 4, 2);
  EXPECT_EQ(GridTimers(g), 1);

  // Columns likewise, past the right edge.
  head = g->CellRect(2, 0);
  g->DoMouseDown(mbLeft, {ssLeft}, head.Left + 10, head.Top + 5);
  ASSERT_EQ(g->GridState(), gsColMoving);
  const int left = g->LeftCol();
  g->DoMouseMove({ssLeft}, g->Width() + 5, head.Top + 5);
  ASSERT_TRUE(RunUntil([&] { return g->LeftCol() >= left + 3; }, 10000));
  g->DoMouseUp(mbLeft, {}, g->Width() + 5, head.Top + 5);
  EXPECT_EQ(GridTimers(g), 1);
  EXPECT_FALSE(g->FloatingHeader()->Visible());
  // A move refused by the application leaves no timer running.
  g->OnRowMove = [](TObject*, int, bool& allow) { allow = false; };
  head = g->CellRect(0, g->TopRow() + 1);
  g->DoMouseDown(mbLeft, {ssLeft}, head.Left + 4, head.Top + 4);
  g->DoMouseMove({ssLeft}, head.Left + 4, g->Height() + 5);
  EXPECT_EQ(g->GridState(), gsNormal);
  EXPECT_EQ(GridTimers(g), 1);
  g->DoMouseUp(mbLeft, {}, head.Left + 4, g->Height() + 5);
}

TEST(GridMouseMove, TheFixedColumnIsSizedByItsEdgeWithALiveLine) {
  Fixture f(4, 5);
  TRirIrovevEdod* g = f.grid;
  g->MouseActions()->SetSizeFixedCol(true);
  g->SetHintShowSizing(true);
  const int edge = g->ColWidths(0);
  TRect cell = g->CellRect(0, 2);
  g->DoMouseMove({}, edge - 1, cell.Top + 4);
  EXPECT_EQ(g->Cursor(), crHSplit);
  g->DoMouseDown(mbLeft, {ssLeft}, edge - 1, cell.Top + 4);
  EXPECT_EQ(g->FixedColSizingPos(), edge - 1);
  g->DoMouseMove({ssLeft}, edge + 40, cell.Top + 4);
  EXPECT_EQ(g->FixedColSizingPos(), edge + 40);
  EXPECT_EQ(g->SizingHint()->Caption(), "cw=<b>" + IntToStr(edge + 40) + "</b>");
  // The line is on the grid's picture at the mouse, inverted over the white cells.
  painttest::App();
  QImage shot = g->Handle()->grab().toImage();
  const int lineAt = g->ScrollArea()->viewport()->mapTo(g->Handle(), QPoint(edge + 40, 0)).x();
  int dark = 0;
  for (int y = 0; y < shot.height(); ++y)
    if (qGray(shot.pixel(lineAt, y)) < 128) ++dark;
  EXPECT_GT(dark, 10);
  g->DoMouseUp(mbLeft, {}, edge + 40, cell.Top + 4);
  EXPECT_EQ(g->ColWidths(0), edge + 40);
  EXPECT_EQ(g->FixedColSizingPos(), -1);
  EXPECT_FALSE(g->SizingHint()->Visible());
  // Without SizeFixedCol the edge is an ordinary place.
  g->MouseActions()->SetSizeFixedCol(false);
  g->DoMouseMove({}, g->ColWidths(0) - 1, cell.Top + 4);
  EXPECT_NE(g->Cursor(), crHSplit);
}

TEST(GridMouseMove, AHeaderSelectionGrowsWithTheDrag) {
  Fixture f(6, 10);
  TRirIrovevEdod* g = f.grid;
  g->MouseActions()->SetRowSelect(true);
  g->MouseActions()->SetColSelect(true);
  TRect r3 = g->CellRect(0, 3), r6 = g->CellRect(0, 6), r2 = g->CellRect(0, 2);
  g->DoMouseMove({}, r3.Left + 5, r3.Top + 5);
  ASSERT_EQ(g->CursorState(), 2);
  g->DoMouseDown(mbLeft, {ssLeft}, r3.Left + 5, r3.Top + 5);
  g->DoMouseMove({ssLeft}, r6.Left + 5, r6.Top + 5);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 3, 5, 6}));
  g->DoMouseMove({ssLeft}, r2.Left + 5, r2.Top + 5);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 2, 5, 3}));
  g->DoMouseUp(mbLeft, {}, r2.Left + 5, r2.Top + 5);
  // After the release the mouse selects no more.
  g->DoMouseMove({}, r6.Left + 5, r6.Top + 5);
  EXPECT_EQ(g->Selection(), (TGridRect{1, 2, 5, 3}));

  TRect c2 = g->CellRect(2, 0), c4 = g->CellRect(4, 0);
  g->DoMouseMove({}, c4.Left + 10, c4.Top + 5);
  ASSERT_EQ(g->CursorState(), 1);
  g->DoMouseDown(mbLeft, {ssLeft}, c4.Left + 10, c4.Top + 5);
  g->DoMouseMove({ssLeft}, c2.Left + 10, c2.Top + 5);
  EXPECT_EQ(g->Selection(), (TGridRect{2, 1, 4, 9}));
  g->DoMouseUp(mbLeft, {}, c2.Left + 10, c2.Top + 5);
}

TEST(GridMouseMove, AClickThatOpensTheEditorPutsTheCaretUnderTheMouse) {
  EditFixture f(4, 4);
  f.grid->SetColWidths(1, 200);
  f.grid->SetCells(1, 1, "abcdefghijklmnop");
  f.grid->MouseActions()->SetCaretPositioning(true);
  f.Goto(1, 1);
  QWidget* area = f.grid->ScrollArea()->viewport();
  TRect cell = f.grid->CellRect(1, 1);
  QFontMetrics fm(f.grid->Font()->ToQFont());
  const QPoint at(cell.Left + 4 + fm.horizontalAdvance("abcde"), cell.Top + 5);
  QCursor::setPos(area->mapToGlobal(at));
  edittest::Click(area, at);
  QLineEdit* editor = f.grid->ScrollArea()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible());
  const int caret = editor->cursorPosition();
  EXPECT_GE(caret, 4);
  EXPECT_LE(caret, 6);
  EXPECT_FALSE(f.grid->CaretRequest());
  // Without the setting the editor selects its text as it opens.
  f.grid->SetFocus();
  Pump();
  f.grid->MouseActions()->SetCaretPositioning(false);
  f.Goto(1, 2);
  f.grid->SetCells(1, 2, "abcdefghijklmnop");
  TRect other = f.grid->CellRect(1, 2);
  edittest::Click(area, QPoint(other.Left + 30, other.Top + 5));
  EXPECT_FALSE(f.grid->CaretRequest());
}

}  // namespace
