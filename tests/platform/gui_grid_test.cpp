// The base string grid: its cell store, fixed rows and columns, layout and hit
// testing, scrolling, the current cell and the selection, painting through
// the overridable DrawCell (only what is in view), the wheel, the in-place
// editor and the sizing and moving of columns and rows.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

#include "platform/core/eventloop.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/grids.h"
#include "platform/gui/menus.h"
#include "platform/gui/stdctrls.h"

namespace {

TApplication* App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication* app = EnsureApplication();
  app->OnException = nullptr;
  return app;
}

struct Drawn {
  int col, row;
  TGridDrawState state;
};

// A grid that records what the base asks of its overridable operations.
class ProbeGrid : public TStringGrid {
 public:
  explicit ProbeGrid(TComponent* owner) : TStringGrid(owner) {}
  std::vector<Drawn> drawn;
  int paints = 0, topLeftChanges = 0, widthChanges = 0;
  std::vector<std::pair<int, int>> edits;
  int refuseRow = -1;

  std::vector<Drawn> PaintOnce() {
    drawn.clear();
    QImage image(ClientWidth(), ClientHeight(), QImage::Format_RGB32);
    QPainter p(&image);
    PaintTo(p);
    return drawn;
  }
  using TCustomGrid::KeyDown;
  using TCustomGrid::MaxTopRow;

 protected:
  void Paint() override {
    ++paints;
    TStringGrid::Paint();
  }
  void DrawCell(int c, int r, const TRect& rect, TGridDrawState state) override {
    drawn.push_back({c, r, state});
    TStringGrid::DrawCell(c, r, rect, state);
  }
  bool SelectCell(int c, int r) override { return r != refuseRow && TStringGrid::SelectCell(c, r); }
  void TopLeftChanged() override {
    ++topLeftChanges;
    TStringGrid::TopLeftChanged();
  }
  void ColWidthsChanged() override { ++widthChanges; }
  void SetEditText(int c, int r, const AnsiString& v) override {
    edits.emplace_back(c, r);
    TStringGrid::SetEditText(c, r, v);
  }
};

class GuiGrid : public testing::Test {
 protected:
  void SetUp() override {
    App();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 400, 300);
    grid = new ProbeGrid(form.get());
    grid->SetParent(form.get());
    grid->SetScrollBars(ssNone);
    // A client area of 300 x 200 whatever the frame's width.
    grid->SetBounds(0, 0, 304, 204);
    grid->SetBounds(0, 0, 300 + grid->Width() - grid->ClientWidth(),
                    200 + grid->Height() - grid->ClientHeight());
    grid->SetDefaultColWidth(50);
    grid->SetDefaultRowHeight(20);
  }
  std::unique_ptr<TForm> form;
  ProbeGrid* grid = nullptr;
};

TEST_F(GuiGrid, CellStoreKeepsColumnsBeyondALoweredCountAndDropsRows) {
  EXPECT_EQ(grid->ColCount(), 5);
  EXPECT_EQ(grid->RowCount(), 5);
  EXPECT_EQ(grid->Cells(3, 3), "");
  EXPECT_EQ(grid->Objects(3, 3), nullptr);
  TObject marker;
  grid->SetCells(4, 2, "hidden column");
  grid->SetObjects(4, 2, &marker);
  grid->SetCells(1, 4, "last row");
  grid->SetColCount(3);
  EXPECT_EQ(grid->Cells(4, 2), "hidden column");
  grid->SetColCount(5);
  EXPECT_EQ(grid->Cells(4, 2), "hidden column");
  EXPECT_EQ(grid->Objects(4, 2), &marker);
  grid->SetRowCount(3);
  grid->SetRowCount(5);
  EXPECT_EQ(grid->Cells(1, 4), "");
  // Cells may be written beyond the counts and are there when the grid grows.
  grid->SetCells(9, 1, "far");
  grid->SetColCount(10);
  EXPECT_EQ(grid->Cells(9, 1), "far");
  EXPECT_THROW(grid->Cells(-1, 0), EInvalidGridOperation);
  EXPECT_THROW(grid->SetCells(0, -1, "x"), EInvalidGridOperation);
}

TEST_F(GuiGrid, ColumnsAndRowsAreReadAndAssignedWhole) {
  TObject a, b;
  grid->SetCells(1, 0, "UIN");
  grid->SetCells(1, 2, "1001");
  grid->SetObjects(1, 2, &a);
  grid->SetCells(0, 3, "stale");
  std::unique_ptr<TStringList> col = grid->Cols(1);
  ASSERT_EQ(col->Count(), 5);
  EXPECT_EQ(col->Strings(2), "1001");
  EXPECT_EQ(col->Objects(2), &a);
  grid->SetCols(0, *col);
  EXPECT_EQ(grid->Cells(0, 2), "1001");
  EXPECT_EQ(grid->Objects(0, 2), &a);
  EXPECT_EQ(grid->Cells(0, 3), "") << "lines the list lacks are cleared";
  TStringList row;
  row.AddObject("x", &b);
  grid->SetRows(2, row);
  EXPECT_EQ(grid->Cells(0, 2), "x");
  EXPECT_EQ(grid->Objects(0, 2), &b);
  EXPECT_EQ(grid->Cells(1, 2), "");
  EXPECT_EQ(grid->Objects(1, 2), nullptr);
  EXPECT_EQ(grid->Rows(0)->Count(), 5);
}

TEST_F(GuiGrid, FixedCountsStayBelowTheCounts) {
  EXPECT_THROW(grid->SetFixedRows(5), EInvalidGridOperation);
  EXPECT_THROW(grid->SetFixedCols(5), EInvalidGridOperation);
  // The user list's reload: one row, then rows added, then the title row fixed.
  grid->SetFixedCols(0);
  grid->SetRowCount(1);
  EXPECT_EQ(grid->FixedRows(), 0);
  EXPECT_EQ(grid->RowCount(), 1);
  grid->SetRowCount(0);
  EXPECT_EQ(grid->RowCount(), 1);
  grid->SetRowCount(4);
  grid->SetFixedRows(1);
  EXPECT_EQ(grid->FixedRows(), 1);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->TopRow(), 1);
}

TEST_F(GuiGrid, CellRectanglesAndHitTestingFollowWidthsLinesAndScrolling) {
  ASSERT_EQ(grid->ClientWidth(), 300);
  ASSERT_EQ(grid->ClientHeight(), 200);
  grid->SetRowCount(50);
  EXPECT_EQ(grid->CellRect(0, 0), Rect(0, 0, 50, 20));
  EXPECT_EQ(grid->CellRect(2, 1), Rect(102, 21, 152, 41));
  grid->SetColWidths(1, 0);  // a hidden column still has its line
  EXPECT_EQ(grid->CellRect(2, 1), Rect(52, 21, 102, 41));
  struct Hit {
    int x, y, col, row;
  };
  for (const Hit& h : {Hit{0, 0, 0, 0}, Hit{50, 20, 0, 0}, Hit{51, 21, 1, 1}, Hit{52, 21, 2, 1},
                       Hit{299, 199, -1, -1}, Hit{180, 199, 4, 9}, Hit{-1, 5, -1, -1}}) {
    TGridCoord c = grid->MouseCoord(h.x, h.y);
    EXPECT_EQ(c.X, h.col) << h.x << "," << h.y;
    EXPECT_EQ(c.Y, h.row) << h.x << "," << h.y;
  }
  grid->SetTopRow(10);
  EXPECT_EQ(grid->CellRect(2, 1), TRect{}) << "scrolled out of view";
  EXPECT_EQ(grid->CellRect(2, 10), Rect(52, 21, 102, 41));
  EXPECT_EQ(grid->CellRect(2, 0), Rect(52, 0, 102, 20)) << "fixed rows stay";
  TGridCoord c = grid->MouseCoord(60, 45);
  EXPECT_EQ(c, (TGridCoord{2, 11}));
  EXPECT_EQ(grid->CellRect(2, 49), TRect{}) << "below the view";
  EXPECT_EQ(grid->CellRect(7, 1), TRect{}) << "outside the grid";
}

TEST_F(GuiGrid, ScrollingToTheEndShowsTheLastRowWhole) {
  grid->SetRowCount(1000);
  // (200 - 21 fixed) / 21 per row: 8 rows wholly in view.
  EXPECT_EQ(grid->VisibleRowCount(), 8);
  EXPECT_EQ(grid->VisibleColCount(), 4);
  int changes = grid->topLeftChanges;
  grid->SetRow(999);
  EXPECT_EQ(grid->Row(), 999);
  EXPECT_EQ(grid->TopRow(), 992);
  EXPECT_EQ(grid->TopRow(), grid->MaxTopRow());
  TRect last = grid->CellRect(1, 999);
  EXPECT_FALSE(IsRectEmpty(last));
  EXPECT_LE(last.Bottom, grid->ClientHeight());
  EXPECT_GT(grid->topLeftChanges, changes);

  grid->SetRow(500);
  EXPECT_EQ(grid->TopRow(), 500) << "moving up shows the row at the top";
  uint16_t key = VK_NEXT;
  grid->KeyDown(key, {});
  EXPECT_EQ(grid->Row(), 508);
  key = VK_HOME;
  grid->KeyDown(key, {ssCtrl});
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->TopRow(), 1);
  key = VK_END;
  grid->KeyDown(key, {ssCtrl});
  EXPECT_EQ(grid->Row(), 999);
  grid->SetColCount(8);
  key = VK_END;
  grid->KeyDown(key, {});
  EXPECT_EQ(grid->Col(), 7);
  EXPECT_EQ(grid->LeftCol(), 4) << "the last column is scrolled into view, whole";

  grid->DoWheel(-120, {}, TPoint{10, 10});
  EXPECT_EQ(grid->Row(), 999) << "the wheel stops at the last row";
  grid->DoWheel(120, {}, TPoint{10, 10});
  EXPECT_EQ(grid->Row(), 998);
}

TEST_F(GuiGrid, RowSelectionWithRangesByMouseAndKeys) {
  grid->SetRowCount(20);
  grid->SetOptions(grid->Options() + TGridOptions{goRowSelect});
  // Click row 3, shift-click row 6.
  TRect r3 = grid->CellRect(2, 3), r6 = grid->CellRect(2, 6);
  grid->DoMouseDown(mbLeft, {ssLeft}, r3.Left + 5, r3.Top + 5);
  grid->DoMouseUp(mbLeft, {}, r3.Left + 5, r3.Top + 5);
  grid->DoMouseDown(mbLeft, {ssLeft, ssShift}, r6.Left + 5, r6.Top + 5);
  grid->DoMouseUp(mbLeft, {ssShift}, r6.Left + 5, r6.Top + 5);
  TGridRect sel = grid->Selection();
  EXPECT_EQ(sel, (TGridRect{1, 3, 4, 6}));
  EXPECT_EQ(grid->Row(), 6);
  // Shift+Up shrinks the range from the anchor; a plain key collapses it.
  uint16_t key = VK_UP;
  grid->KeyDown(key, {ssShift});
  EXPECT_EQ(grid->Selection(), (TGridRect{1, 3, 4, 5}));
  key = VK_DOWN;
  grid->KeyDown(key, {});
  EXPECT_EQ(grid->Selection(), (TGridRect{1, 6, 4, 6}));
  // Dragging extends too.
  grid->DoMouseDown(mbLeft, {ssLeft}, r3.Left + 5, r3.Top + 5);
  grid->DoMouseMove({ssLeft}, r6.Left + 5, r6.Top + 5);
  grid->DoMouseUp(mbLeft, {}, r6.Left + 5, r6.Top + 5);
  EXPECT_EQ(grid->Selection(), (TGridRect{1, 3, 4, 6}));
  // Setting the selection makes its bottom-right the current cell.
  grid->SetSelection(TGridRect{1, 7, 4, 7});
  EXPECT_EQ(grid->Selection().Top, 7);
  EXPECT_EQ(grid->Row(), 7);
  // Without range selection Shift does not extend.
  grid->SetOptions(grid->Options() - TGridOptions{goRangeSelect});
  key = VK_DOWN;
  grid->KeyDown(key, {ssShift});
  EXPECT_EQ(grid->Selection(), (TGridRect{1, 8, 4, 8}));
}

TEST_F(GuiGrid, SelectCellCanRefuseAMoveAndKeyHandlersCanSwallowKeys) {
  grid->SetRowCount(10);
  grid->refuseRow = 4;
  grid->SetRow(3);
  grid->SetRow(4);
  EXPECT_EQ(grid->Row(), 3);
  int clicks = 0;
  grid->OnClick = [&](TObject*) { ++clicks; };
  grid->SetRow(5);
  EXPECT_EQ(grid->Row(), 5);
  EXPECT_EQ(clicks, 1);
  grid->OnKeyDown = [](TObject*, uint16_t& key, TShiftState) {
    if (key == VK_DOWN) key = 0;
  };
  uint16_t key = VK_DOWN;
  grid->KeyDown(key, {});
  EXPECT_EQ(grid->Row(), 5);
  EXPECT_THROW(grid->SetRow(10), EInvalidGridOperation);
}

TEST_F(GuiGrid, PaintingDrawsOnlyTheCellsInViewInOrderWithTheirStates) {
  grid->SetRowCount(1000000);
  grid->SetColCount(7);
  grid->SetRow(999999);
  grid->SetSelection(TGridRect{1, 999995, 1, 999997});
  std::vector<Drawn> drawn = grid->PaintOnce();
  EXPECT_EQ(grid->paints, 1);
  // The title row and the 8 last rows; the fixed column and 5 columns, the
  // last of them partly in view.
  int rowsInView = 1 + 8;
  int colsInView = 1 + 5;
  ASSERT_EQ(static_cast<int>(drawn.size()), rowsInView * colsInView);
  int prevRow = -1, prevCol = -1;
  for (const Drawn& d : drawn) {
    if (d.row == 0 || d.col == 0) {
      EXPECT_TRUE(d.state.contains(gdFixed));
    } else {
      EXPECT_GE(d.row, grid->TopRow());
      EXPECT_FALSE(d.state.contains(gdFixed));
      bool inSel = d.col == 1 && d.row >= 999995 && d.row <= 999997;
      EXPECT_EQ(d.state.contains(gdSelected), inSel) << d.col << "," << d.row;
    }
    // Row by row, left to right.
    if (d.row == prevRow) {
      EXPECT_GT(d.col, prevCol);
    }
    prevRow = d.row;
    prevCol = d.col;
  }
  EXPECT_EQ(drawn.back().row, 999999);
}

TEST_F(GuiGrid, DefaultDrawingWritesTheCellTextAndOnDrawCellFollows) {
  grid->SetCells(1, 1, "Nick");
  std::vector<std::pair<int, int>> events;
  grid->OnDrawCell = [&](TObject* sender, int c, int r, const TRect&, TGridDrawState) {
    EXPECT_EQ(sender, grid);
    events.emplace_back(c, r);
  };
  QImage image(grid->ClientWidth(), grid->ClientHeight(), QImage::Format_RGB32);
  image.fill(Qt::magenta);
  {
    QPainter p(&image);
    grid->PaintTo(p);
  }
  EXPECT_EQ(events.size(), 25u);
  // Text pixels appear in cell (1,1) and not in the empty cell (2,2).
  auto inked = [&](const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (qGray(image.pixel(x, y)) < 128) ++n;
    return n;
  };
  EXPECT_GT(inked(grid->CellRect(1, 1)), 5);
  EXPECT_EQ(inked(grid->CellRect(2, 2)), 0);
  EXPECT_NE(image.pixel(299, 199), QColor(Qt::magenta).rgb()) << "the whole client area is painted";
}

TEST_F(GuiGrid, InPlaceEditorEditsTheCurrentCellAndEscapeRestoresIt) {
  grid->SetOptions(grid->Options() + TGridOptions{goEditing});
  grid->SetCells(1, 1, "old");
  uint16_t key = VK_F2;
  grid->KeyDown(key, {});
  ASSERT_TRUE(grid->EditorMode());
  TInplaceEdit* editor = grid->InplaceEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->Visible());
  EXPECT_EQ(editor->Text(), "old");
  EXPECT_EQ(editor->BoundsRect(), grid->CellRect(1, 1));
  auto* line = static_cast<QLineEdit*>(editor->Handle());
  line->setText("new");
  emit line->textEdited("new");
  EXPECT_EQ(grid->Cells(1, 1), "new");
  EXPECT_FALSE(grid->edits.empty());
  char esc = 27;
  editor->OnKeyPress = nullptr;
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(esc)));
  QApplication::sendEvent(line, &escape);
  EXPECT_EQ(grid->Cells(1, 1), "old");
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_FALSE(editor->Visible());
  // Typing on a cell starts editing with the typed character.
  grid->DoKeyPress('x');
  EXPECT_TRUE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(1, 1), "x");
  // Moving to another cell ends editing.
  key = VK_DOWN;
  grid->KeyDown(key, {});
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Row(), 2);
}

TEST_F(GuiGrid, ColumnsAreSizedByMouseAndMovedWithTheirCells) {
  grid->SetOptions(grid->Options() + TGridOptions{goColSizing});
  int before = grid->widthChanges;
  // The line after column 1 in the title row.
  int x = grid->CellRect(1, 0).Right;
  grid->DoMouseDown(mbLeft, {ssLeft}, x, 5);
  EXPECT_EQ(grid->GridState(), gsColSizing);
  grid->DoMouseMove({ssLeft}, x + 30, 5);
  grid->DoMouseUp(mbLeft, {}, x + 30, 5);
  EXPECT_EQ(grid->ColWidths(1), 80);
  EXPECT_GT(grid->widthChanges, before);
  EXPECT_EQ(grid->GridState(), gsNormal);

  grid->SetCells(1, 2, "a");
  grid->SetCells(3, 2, "c");
  grid->MoveColumn(1, 3);
  EXPECT_EQ(grid->Cells(3, 2), "a");
  EXPECT_EQ(grid->Cells(2, 2), "c");
  EXPECT_EQ(grid->ColWidths(3), 80);
  grid->SetCells(0, 1, "first");
  grid->SetCells(0, 3, "third");
  grid->DeleteRow(1);
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->Cells(0, 2), "third");
}

TEST_F(GuiGrid, RightClickReachesOnMouseDownAndThePopupMenu) {
  grid->SetRowCount(20);
  grid->SetOptions(grid->Options() + TGridOptions{goRowSelect});
  auto* menu = new TPopupMenu(form.get());
  auto* item = new TMenuItem(form.get());
  item->SetCaption("User Info");
  menu->Items()->Add(item);
  grid->SetPopupMenu(menu);
  // The user list selects the row under the pointer on a right press.
  grid->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight) return;
    int c, r;
    grid->MouseToCell(x, y, c, r);
    TGridRect sel = grid->Selection();
    sel.Top = sel.Bottom = r;
    grid->SetSelection(sel);
  };
  grid->SetSelection(TGridRect{1, 2, 4, 5});
  TRect cell = grid->CellRect(2, 7);
  QPoint p(cell.Left + 3, cell.Top + 3);
  QWidget* viewport = grid->ScrollArea()->viewport();
  QMouseEvent press(QEvent::MouseButtonPress, p, viewport->mapToGlobal(p), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QContextMenuEvent context(QContextMenuEvent::Mouse, p, viewport->mapToGlobal(p));
  QApplication::sendEvent(viewport, &context);
  EXPECT_EQ(grid->Selection().Top, 7);
  EXPECT_EQ(grid->Selection().Bottom, 7);
  ASSERT_NE(menu->Shown(), nullptr);
  EXPECT_EQ(menu->PopupComponent(), grid);
  menu->Shown()->close();
}

// A selection dragged past the cells goes on growing and scrolling on the
// grid's timer while the mouse rests there, and stops at the release.
TEST_F(GuiGrid, ASelectionDraggedPastTheEdgeScrollsOnTheTimer) {
  grid->SetRowCount(40);
  grid->SetColCount(20);
  auto timers = [this] {
    return static_cast<int>(
        QAbstractEventDispatcher::instance()->registeredTimers(grid->ScrollArea()).size());
  };
  const TRect start = grid->CellRect(1, 2);
  grid->DoMouseDown(mbLeft, {ssLeft}, start.Left + 5, start.Top + 5);
  ASSERT_EQ(grid->GridState(), gsSelecting);
  const int top = grid->TopRow();
  grid->DoMouseMove({ssLeft}, start.Left + 5, grid->ClientHeight() + 10);
  EXPECT_EQ(timers(), 1);
  ASSERT_TRUE(RunUntil([&] { return grid->TopRow() >= top + 3; }, 10000))
      << "the mouse rests, the rows go on";
  EXPECT_EQ(grid->Selection().Top, 2);
  EXPECT_EQ(grid->Selection().Bottom, grid->Row());
  EXPECT_GE(grid->Row(), grid->TopRow() + grid->VisibleRowCount() - 1);
  // Back over the cells it stops; past the right edge the columns go on.
  grid->DoMouseMove({ssLeft}, start.Left + 5, start.Top + 5);
  EXPECT_EQ(timers(), 0);
  const int left = grid->LeftCol();
  grid->DoMouseMove({ssLeft}, grid->ClientWidth() + 10, start.Top + 5);
  ASSERT_TRUE(RunUntil([&] { return grid->LeftCol() >= left + 2; }, 10000));
  EXPECT_EQ(grid->Selection().Left, 1);
  grid->DoMouseUp(mbLeft, {}, grid->ClientWidth() + 10, start.Top + 5);
  EXPECT_EQ(timers(), 0);
  EXPECT_EQ(grid->GridState(), gsNormal);
  // Over the fixed row it goes back up, and stops at the first row by itself.
  grid->DoMouseDown(mbLeft, {ssLeft}, start.Left + 5, grid->CellRect(0, grid->TopRow() + 1).Top + 5);
  ASSERT_EQ(grid->GridState(), gsSelecting);
  grid->DoMouseMove({ssLeft}, start.Left + 5, 3);
  EXPECT_EQ(timers(), 1);
  ASSERT_TRUE(RunUntil([&] { return timers() == 0; }, 20000));
  EXPECT_EQ(grid->Row(), grid->FixedRows());
  EXPECT_EQ(grid->TopRow(), grid->FixedRows());
  grid->DoMouseUp(mbLeft, {}, start.Left + 5, 3);
}

// Client points count from the client area inside the frame, both ways, as
// mouse positions and cell rectangles do; a control without a frame has its
// client area where its window is.
TEST_F(GuiGrid, ClientPointsCountFromInsideTheFrame) {
  form->Show();
  QWidget* viewport = grid->ScrollArea()->viewport();
  const QPoint origin = viewport->mapToGlobal(QPoint(0, 0));
  ASSERT_NE(origin, grid->Handle()->mapToGlobal(QPoint(0, 0))) << "the grid has a frame";
  EXPECT_EQ(grid->ClientToScreen(Point(0, 0)), Point(origin.x(), origin.y()));
  EXPECT_EQ(grid->ClientToScreen(Point(7, 9)), Point(origin.x() + 7, origin.y() + 9));
  EXPECT_EQ(grid->ScreenToClient(Point(origin.x() + 7, origin.y() + 9)), Point(7, 9));
  // A cell found from a screen point is the cell under that point.
  const TRect cell = grid->CellRect(2, 3);
  const TPoint corner = grid->ClientToScreen(Point(cell.Left, cell.Top));
  const TPoint back = grid->ScreenToClient(corner);
  int c = -1, r = -1;
  grid->MouseToCell(back.X, back.Y, c, r);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(r, 3);

  auto* plain = new TPanel(form.get());
  plain->SetParent(form.get());
  plain->SetBounds(310, 10, 50, 50);
  const QPoint at = plain->Handle()->mapToGlobal(QPoint(4, 5));
  EXPECT_EQ(plain->ClientToScreen(Point(4, 5)), Point(at.x(), at.y()));
  EXPECT_EQ(plain->ScreenToClient(Point(at.x(), at.y())), Point(4, 5));

  // The pop-up menu opens where the right button was pressed.
  auto* menu = new TPopupMenu(form.get());
  auto* item = new TMenuItem(form.get());
  item->SetCaption("Item");
  menu->Items()->Add(item);
  grid->SetPopupMenu(menu);
  const QPoint p(cell.Left + 3, cell.Top + 3);
  QContextMenuEvent context(QContextMenuEvent::Mouse, p, viewport->mapToGlobal(p));
  QApplication::sendEvent(viewport, &context);
  ASSERT_NE(menu->Shown(), nullptr);
  EXPECT_EQ(menu->Shown()->pos(), viewport->mapToGlobal(p));
  menu->Shown()->close();
}

// While its drawing is held, a shown grid is filled (row count, cells,
// fixed rows) without being painted; it is painted once afterwards.
TEST_F(GuiGrid, AGridFilledWithItsDrawingHeldIsPaintedOnceAfterwards) {
  form->Show();
  auto settle = [] {
    for (int i = 0; i < 20; i++) QApplication::processEvents();
  };
  settle();
  ASSERT_GT(grid->paints, 0) << "a shown grid is painted";
  const int before = grid->paints;
  grid->LockDrawing();
  grid->LockDrawing();
  grid->SetRowCount(501);
  for (int r = 1; r <= 500; r++)
    for (int c = 0; c < 5; c++) grid->SetCells(c, r, IntToStr(r * 10 + c));
  grid->SetFixedRows(1);
  grid->UnlockDrawing();
  settle();
  EXPECT_EQ(grid->paints, before) << "held while a lock is left";
  grid->UnlockDrawing();
  settle();
  EXPECT_EQ(grid->paints, before + 1);
  EXPECT_FALSE(grid->IsDrawingLocked());
  std::vector<Drawn> drawn = grid->PaintOnce();
  EXPECT_FALSE(drawn.empty());
  EXPECT_EQ(grid->Cells(4, 500), "5004");
  form->Hide();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Filling a grid with its drawing held paints its cells again, and its
// scroll bar where the fill changed it, but not the frame around the grid
// nor the group box beneath it (whose frame costs more to draw than the cells).
TEST_F(GuiGrid, AFillWithDrawingHeldPaintsTheCellsNotWhatLiesBeneath) {
  auto* box = new TGroupBox(form.get());
  box->SetParent(form.get());
  box->SetAlign(alClient);
  grid->SetParent(box);
  grid->SetAlign(alClient);
  grid->SetScrollBars(ssVertical);
  grid->SetRowCount(3);
  form->Show();
  auto settle = [] {
    for (int i = 0; i < 20; i++) QApplication::processEvents();
  };
  settle();
  QAbstractScrollArea* area = grid->ScrollArea();
  ASSERT_FALSE(area->verticalScrollBar()->isVisible()) << "three rows fit";
  PaintCounter boxPaints, barPaints;
  box->Handle()->installEventFilter(&boxPaints);
  area->verticalScrollBar()->installEventFilter(&barPaints);

  auto fill = [&](int rows) {
    const int before = grid->paints;
    grid->LockDrawing();
    grid->SetRowCount(rows + 1);
    for (int r = 1; r <= rows; r++)
      for (int c = 0; c < 5; c++) grid->SetCells(c, r, IntToStr(r * 10 + c));
    grid->SetFixedRows(1);
    grid->UnlockDrawing();
    settle();
    return grid->paints - before;
  };
  // The first fill makes the scroll bar appear: it is painted with its range.
  EXPECT_EQ(fill(500), 1);
  EXPECT_TRUE(area->verticalScrollBar()->isVisible());
  EXPECT_EQ(area->verticalScrollBar()->maximum(), grid->MaxTopRow());
  EXPECT_GT(barPaints.paints, 0);
  // The same fill again changes only the cells.
  boxPaints.paints = barPaints.paints = 0;
  EXPECT_EQ(fill(500), 1);
  EXPECT_EQ(barPaints.paints, 0);
  EXPECT_EQ(boxPaints.paints, 0);
  EXPECT_EQ(grid->Cells(4, 500), "5004");
  // What the window shows is what painting it whole afresh gives.
  QWidget* window = form->Handle();
  const QImage shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage afresh = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, afresh);
  form->Hide();
}

TEST_F(GuiGrid, AShownGridFollowsItsWindowSize) {
  grid->SetRowCount(1000);
  grid->SetScrollBars(ssBoth);
  grid->SetAlign(alClient);
  int resizes = 0;
  grid->OnResize = [&](TObject*) { ++resizes; };
  form->Show();
  QApplication::processEvents();
  int before = grid->VisibleRowCount();
  int rowsBefore = resizes;
  form->SetBounds(form->Left(), form->Top(), 400, 600);
  QApplication::processEvents();
  QWidget* viewport = grid->ScrollArea()->viewport();
  EXPECT_EQ(grid->ClientHeight(), viewport->height());
  EXPECT_EQ(grid->ClientWidth(), viewport->width());
  EXPECT_GT(grid->VisibleRowCount(), before);
  EXPECT_EQ(grid->VisibleRowCount(), (grid->ClientHeight() - 21) / 21);
  EXPECT_GT(resizes, rowsBefore);
  grid->SetRow(999);
  EXPECT_LE(grid->CellRect(1, 999).Bottom, grid->ClientHeight());
  form->Hide();
}

}  // namespace
