// Keyboard and mouse input through the window system's events: which cell
// may become current, validation, row insertion and deletion by key, row
// marks, click sorting, double clicks on column borders, node clicks,
// clipboard shortcuts, the incremental search and the update lock.
#include <QAbstractScrollArea>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "grid/cellgraphic.h"
#include "grid/floatfooter.h"
#include "tests/grid/gridtest.h"

namespace {

using gridtest::Fixture;

// Builds a key press with the given modifiers and typed text and sends it straight to the grid's
// scroll area. No key release follows, and the default empty text means no character is typed.
void Key(TRirIrovevEdod* g, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier,
         const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
  QApplication::sendEvent(g->ScrollArea(), &press);
}

// Letter keys are identified by their upper-case code, while the event text keeps the character as
// given. For example, 'b' becomes Qt::Key_B with the text "b".
void Type(TRirIrovevEdod* g, char ch) {
  Key(g, QChar(ch).toUpper().unicode(), Qt::NoModifier, QString(QChar(ch)));
}

// Types into the editor as a user would: its text is selected, so it is replaced.
void TypeInto(TInplaceEdit* e, const char* text) {
  // The focus proxy, if there is one, receives the keys, but any child that inherits QLineEdit
  // takes precedence; if there are several, the last one found wins.
  QWidget* w = e->Handle();
  QWidget* target = w->focusProxy() ? w->focusProxy() : w;
  for (QWidget* child : w->findChildren<QWidget*>())
    if (child->inherits("QLineEdit")) target = child;
  for (const char* p = text; *p; ++p) {
    QKeyEvent press(QEvent::KeyPress, QChar(*p).toUpper().unicode(), Qt::NoModifier, QString(QChar(*p)));
    QApplication::sendEvent(target, &press);
  }
}

// Returns the vertical middle of the cell. Horizontally it returns the middle when dx is negative,
// otherwise dx pixels from the left edge. For example, with Left 64 and Right 128, dx = -1 gives x
// = 96 and dx = 2 gives x = 66.
QPoint CellPoint(TRirIrovevEdod* g, int c, int r, int dx = -1) {
  TRect rc = g->CellRect(c, r);
  return QPoint(dx < 0 ? (rc.Left + rc.Right) / 2 : rc.Left + dx, (rc.Top + rc.Bottom) / 2);
}

void Mouse(TRirIrovevEdod* g, QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* vp = g->ScrollArea()->viewport();
  // Presses and double clicks report b as the held button, and a release reports no button held.
  // The point is in viewport coordinates, and the global position is mapped from it.
  QMouseEvent e(type, p, vp->mapToGlobal(p), b, type == QEvent::MouseButtonRelease ? Qt::NoButton : b, mods);
  QApplication::sendEvent(vp, &e);
}

// Sends a press and a release at the same point with no move between them, so the grid sees a
// click and not a drag.
void Click(TRirIrovevEdod* g, int c, int r, Qt::KeyboardModifiers mods = Qt::NoModifier, int dx = -1) {
  QPoint p = CellPoint(g, c, r, dx);
  Mouse(g, QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
  Mouse(g, QEvent::MouseButtonRelease, p, Qt::LeftButton, mods);
}

// Shows the form and gives the grid focus, so that the key events sent by Key reach a grid that
// handles them.
Fixture Shown(int cols, int rows) {
  Fixture f(cols, rows);
  f.form->Show();
  f.grid->SetFocus();
  return f;
}

TEST(GridInput, ChangingEventsMayVetoAMove) {
  Fixture f = Shown(4, 6);
  std::vector<int> seen;
  bool allowRows = true;
  // Each call records from*10+to, so a move from row 1 to row 2 records 12.
  f.grid->OnRowChanging = [&](TObject*, int from, int to, bool& allow) {
    seen.push_back(from * 10 + to);
    allow = allowRows;
  };
  int cellChanges = 0;
  // The event reports rows before columns, so a Down key from cell (1,1) gives old (row 1, col 1)
  // and new (row 2, col 1).
  f.grid->OnCellChanging = [&](TObject*, int oldRow, int oldCol, int newRow, int newCol, bool&) {
    ++cellChanges;
    EXPECT_EQ(oldRow, 1);
    EXPECT_EQ(oldCol, 1);
    EXPECT_EQ(newRow, 2);
    EXPECT_EQ(newCol, 1);
  };
  Key(f.grid, Qt::Key_Down);
  EXPECT_EQ(f.grid->Row(), 2);
  EXPECT_EQ(seen, (std::vector<int>{12}));
  EXPECT_EQ(cellChanges, 1);
  // The cell handler is removed before the row veto starts, so its fixed expectations are not
  // checked against moves that never happen.
  f.grid->OnCellChanging = nullptr;
  allowRows = false;
  Key(f.grid, Qt::Key_Down);
  EXPECT_EQ(f.grid->Row(), 2);
  // The row veto also holds for a mouse click on another row.
  Click(f.grid, 2, 4);
  EXPECT_EQ(f.grid->Row(), 2);
}

TEST(GridInput, FixedCellsAndReadOnlyCells) {
  Fixture f = Shown(4, 6);
  // Only the cell at column 2, row 3 is reported fixed, so a click on it must not make it current.
  f.grid->OnIsFixedCell = [](TObject*, int row, int col, bool& fixed) { fixed = row == 3 && col == 2; };
  Click(f.grid, 2, 3);
  EXPECT_FALSE(f.grid->Row() == 3 && f.grid->Col() == 2);
  bool asked = false;
  f.grid->OnIsFixedCell = [&](TObject*, int, int, bool&) { asked = true; };
  bool fixed = false;
  // Arguments are (col, row), so this asks about row 0, which is a fixed row.
  f.grid->GetCellFixed(2, 0, fixed);  // a fixed row answers without the event
  EXPECT_TRUE(fixed);
  EXPECT_FALSE(asked);

  f.grid->SetOptions(f.grid->Options() + TGridOptions{goEditing});
  // The grid re-asks this event when the row changes and switches goEditing in its options: off on
  // row 2, on again on row 3.
  f.grid->OnCanEditCell = [](TObject*, int row, int, bool& can) { can = row != 2; };
  f.grid->SetRow(2);
  EXPECT_FALSE(f.grid->Options().contains(goEditing));
  f.grid->SetRow(3);
  EXPECT_TRUE(f.grid->Options().contains(goEditing));
}

TEST(GridInput, AnInvalidEditKeepsTheUserOnTheCell) {
  Fixture f = Shown(4, 6);
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goEditing});
  f.grid->SetCells(1, 1, "old");
  f.grid->SetRow(2);
  f.grid->SetRow(1);
  int validations = 0;
  f.grid->OnCellValidate = [&](TObject*, int col, int row, AnsiString& value, bool& valid) {
    ++validations;
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);
    valid = value != "bad";
  };
  Key(f.grid, Qt::Key_F2);
  ASSERT_TRUE(f.grid->InplaceEditor() && f.grid->InplaceEditor()->Visible());
  // The typed text reaches the cell at once, before validation runs.
  TypeInto(f.grid->InplaceEditor(), "bad");
  EXPECT_EQ(f.grid->Cells(1, 1), "bad");
  // Leaving editor mode and then moving down runs the validation exactly once. Because "bad" is
  // refused, the row stays 1 and the cell goes back to "old".
  f.grid->SetEditorMode(false);
  Key(f.grid, Qt::Key_Down);
  EXPECT_EQ(validations, 1);
  EXPECT_EQ(f.grid->Row(), 1);
  EXPECT_EQ(f.grid->Cells(1, 1), "old");

  // Reopens the editor on the same cell, so the second value is validated at the same (1,1).
  f.grid->SetEditorMode(true);
  TypeInto(f.grid->InplaceEditor(), "good");
  f.grid->SetEditorMode(false);
  Key(f.grid, Qt::Key_Down);
  EXPECT_EQ(f.grid->Row(), 2);
  EXPECT_EQ(f.grid->Cells(1, 1), "good");
}

TEST(GridInput, InsertAndDeleteRowsByKey) {
  Fixture f = Shown(3, 5);
  // Column 1 receives a..d in rows 1 to 4; row 0 is the fixed row and stays empty in ColTexts.
  f.FillCol(1, {"a", "b", "c", "d"});
  f.grid->Navigation()->SetAllowInsertRow(true);
  f.grid->Navigation()->SetAllowDeleteRow(true);
  std::vector<int> inserted, deleted;
  f.grid->OnAutoInsertRow = [&](TObject*, int r) { inserted.push_back(r); };
  f.grid->OnAutoDeleteRow = [&](TObject*, int r) { deleted.push_back(r); };
  f.grid->SetRow(2);
  // By default the new row goes before the current row 2, so "b" moves down to row 3.
  Key(f.grid, Qt::Key_Insert);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "", "b", "c", "d"}));
  f.grid->Navigation()->SetInsertPosition(pInsertAfter);
  // With pInsertAfter the row goes after row 2, and the new row 3 becomes current. The events
  // report 2 and then 3.
  Key(f.grid, Qt::Key_Insert);
  EXPECT_EQ(f.grid->Row(), 3);
  EXPECT_EQ(inserted, (std::vector<int>{2, 3}));

  bool allowDelete = false;
  f.grid->OnCanDeleteRow = [&](TObject*, int, bool& can) { can = allowDelete; };
  // With the veto, the grid keeps its 5 + 2 = 7 rows.
  Key(f.grid, Qt::Key_Delete);
  EXPECT_EQ(f.grid->RowCount(), 7);
  allowDelete = true;
  // The 7 rows are 1 fixed plus 6 normal. Five deletes remove rows, and the sixth empties the last
  // normal row, yet all six raise OnAutoDeleteRow.
  for (int i = 0; i < 6; ++i) Key(f.grid, Qt::Key_Delete);
  // The last normal row is cleared instead of removed.
  EXPECT_EQ(f.grid->RowCount(), 2);
  EXPECT_EQ(f.grid->Cells(1, 1), "");
  EXPECT_EQ(deleted.size(), 6u);
}

TEST(GridInput, RowMarksFollowTheKeysAndClicks) {
  Fixture f = Shown(3, 8);
  // Disjunct row selection keeps row marks independent of the current cell. Plain moves and clicks
  // mark only the new row, while Ctrl adds to the marks.
  f.grid->MouseActions()->SetDisjunctRowSelect(true);
  Key(f.grid, Qt::Key_Down);
  EXPECT_TRUE(f.grid->GetRowSelect(2));
  Key(f.grid, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_TRUE(f.grid->GetRowSelect(2));
  EXPECT_TRUE(f.grid->GetRowSelect(3));
  // Space toggles the mark of the current row 3 off.
  Key(f.grid, Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_FALSE(f.grid->GetRowSelect(3));
  // A plain click drops every earlier mark and marks only the clicked row.
  Click(f.grid, 1, 5);
  EXPECT_EQ(f.grid->RowSelectCount(), 1);
  EXPECT_TRUE(f.grid->GetRowSelect(5));
  Click(f.grid, 1, 6, Qt::ControlModifier);
  EXPECT_EQ(f.grid->RowSelectCount(), 2);
  Click(f.grid, 1, 6, Qt::ControlModifier);  // a marked row clicked with Ctrl loses its mark
  EXPECT_FALSE(f.grid->GetRowSelect(6));
}

TEST(GridInput, HeaderClicksSortAndDoubleClicksOnBordersSizeInstead) {
  Fixture f = Shown(4, 6);
  f.FillCol(1, {"b", "d", "a", "c", "e"});
  f.FillCol(2, {"2", "1", "2", "1", "3"});
  f.grid->SortSettings()->SetShow(true);
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goColSizing});
  std::vector<int> sorted;
  f.grid->OnClickSort = [&](TObject*, int c) { sorted.push_back(c); };
  // A click on the header cell of column 1 sorts by it ascending, and a second click reverses the
  // direction.
  Click(f.grid, 1, 0);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "a", "b", "c", "d", "e"}));
  Click(f.grid, 1, 0);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "e", "d", "c", "b", "a"}));
  EXPECT_EQ(sorted, (std::vector<int>{1, 1}));

  bool allow = false;
  f.grid->OnCanSort = [&](TObject*, int, bool& doSort) { doSort = allow; };
  // With OnCanSort refusing, column 1 keeps its descending order e, d, c, b, a.
  Click(f.grid, 1, 0);
  EXPECT_EQ(f.grid->Cells(1, 1), "e");
  f.grid->OnCanSort = nullptr;

  // Index list: a plain click starts it, Shift adds a column.
  f.grid->SortSettings()->SetIndexShow(true);
  // The rows hold the pairs (e,3) (d,1) (c,1) (b,2) (a,2). Sorting by column 2 and then column 1
  // gives (c,1) (d,1) (a,2) (b,2) (e,3), so column 1 reads c, d, a, b, e.
  Click(f.grid, 2, 0);
  Click(f.grid, 1, 0, Qt::ShiftModifier);
  ASSERT_EQ(f.grid->SortIndexes()->Count(), 2);
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "c", "d", "a", "b", "e"}));
  // With column 1 descending inside equal column-2 keys, the order becomes d, c within 1, then b,
  // a within 2, with e last.
  Click(f.grid, 1, 0, Qt::ShiftModifier);  // toggles the direction of column 1
  EXPECT_TRUE(f.grid->SortIndexes()->Descending(1));
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "d", "c", "b", "a", "e"}));

  // A double click on the right border of column 2 fits its width, no sort.
  f.grid->SortSettings()->SetIndexShow(false);
  f.grid->SetCells(2, 3, "a much wider text than the column");
  const int before = f.grid->ColWidths(2);
  TRect rc = f.grid->CellRect(2, 0);
  // The point is two pixels inside the right edge of the header cell, in the zone where a press
  // starts sizing rather than a sort click.
  QPoint border(rc.Right - 2, (rc.Top + rc.Bottom) / 2);
  Mouse(f.grid, QEvent::MouseButtonPress, border);
  Mouse(f.grid, QEvent::MouseButtonRelease, border);
  // This is the order in which the window system delivers a double click: press, release, double
  // click, release.
  Mouse(f.grid, QEvent::MouseButtonDblClick, border);
  Mouse(f.grid, QEvent::MouseButtonRelease, border);
  EXPECT_GT(f.grid->ColWidths(2), before);
  // Row 1 still shows "d", so the border clicks left the order untouched.
  EXPECT_EQ(f.grid->Cells(1, 1), "d");
  EXPECT_EQ(sorted.size(), 5u);  // the border clicks sorted nothing
}

TEST(GridInput, HomeEndTabAndNodeClicks) {
  Fixture f = Shown(5, 8);
  f.grid->Navigation()->SetHomeEndKey(heFirstLastRow);
  // With heFirstLastRow, End goes to the last row 7 and Home goes to row 1, the first normal row,
  // not the fixed row 0.
  Key(f.grid, Qt::Key_End);
  EXPECT_EQ(f.grid->Row(), 7);
  Key(f.grid, Qt::Key_Home);
  EXPECT_EQ(f.grid->Row(), 1);

  f.grid->SetOptions(f.grid->Options() + TGridOptions{goTabs});
  f.grid->SetFixedRightCols(1);
  f.grid->SetCol(3);
  // Column 4 is fixed on the right, so Tab from column 3 wraps to column 1 of the next row.
  Key(f.grid, Qt::Key_Tab);
  EXPECT_EQ(f.grid->Col(), 1);
  EXPECT_EQ(f.grid->Row(), 2);

  f.FillCol(1, {"n", "a", "b", "m", "c"});
  f.grid->AddNode(1, 0);
  f.grid->AddNode(4, 0);
  int contracted = 0, expanded = 0;
  f.grid->OnContractNode = [&](TObject*, int, int) { ++contracted; };
  f.grid->OnExpandNode = [&](TObject*, int, int) { ++expanded; };
  // The click lands 2 pixels from the left edge of column 0 on node row 1. Contracting it hides
  // rows 2 and 3 ("a", "b") up to the next node at row 4, so display row 2 shows "m".
  Click(f.grid, 0, 1, Qt::NoModifier, 2);
  EXPECT_EQ(contracted, 1);
  EXPECT_EQ(f.grid->Cells(1, 2), "m");
  EXPECT_EQ(f.grid->NumHiddenRows(), 2);
  Click(f.grid, 0, 1, Qt::NoModifier, 2);
  EXPECT_EQ(expanded, 1);
  EXPECT_EQ(f.grid->Cells(1, 2), "a");
}

TEST(GridInput, ClipboardShortcutsAskFirstAndTypingSearches) {
  Fixture f = Shown(3, 6);
  f.grid->Navigation()->SetAllowClipboardShortCuts(true);
  std::vector<AnsiString> asked;
  f.grid->OnClipboardCopy = [&](TObject*, bool&) { asked.push_back("copy"); };
  f.grid->OnClipboardPaste = [&](TObject*, bool&) { asked.push_back("paste"); };
  f.grid->OnClipboardCut = [&](TObject*, bool& allow) {
    asked.push_back("cut");
    allow = false;
  };
  // Ctrl+C, Shift+Insert and Ctrl+X each ask their handler first, in the order pressed. The cut
  // handler refuses.
  Key(f.grid, Qt::Key_C, Qt::ControlModifier);
  Key(f.grid, Qt::Key_Insert, Qt::ShiftModifier);
  Key(f.grid, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(asked, (std::vector<AnsiString>{"copy", "paste", "cut"}));

  f.FillCol(1, {"alpha", "beta", "bravo", "charlie"});
  f.grid->Navigation()->SetAutoGotoWhenSorted(true);
  f.grid->Navigation()->SetAutoGotoIncremental(true);
  // "b" goes to the first row starting with b (beta, row 2). Adding "r" narrows the search to "br"
  // and moves on to bravo in row 3.
  Type(f.grid, 'b');
  EXPECT_EQ(f.grid->Row(), 2);
  Type(f.grid, 'r');
  EXPECT_EQ(f.grid->Row(), 3);
  EXPECT_EQ(f.grid->SearchText(), "br");
  Click(f.grid, 2, 1);  // a click empties the search text
  EXPECT_EQ(f.grid->SearchText(), "");
}

// Counts the cells drawn, to see the update lock hold painting back.
class CountingGrid : public TRirIrovevEdod {
 public:
  using TRirIrovevEdod::TRirIrovevEdod;
  // Reset before each paint, so it counts the cells of one PaintTo only.
  int cells = 0;
  void DrawGridCell(TCanvas* c, int col, int row, TRect r, TGridDrawState s) override {
    ++cells;
    TRirIrovevEdod::DrawGridCell(c, col, row, r, s);
  }
};

TEST(GridInput, TheUpdateLockHoldsPaintingBack) {
  gridtest::App();
  TForm form(nullptr);
  auto* g = gridtest::OnForm<CountingGrid>(form, 320, 220);
  QImage image(300, 200, QImage::Format_RGB32);
  auto paint = [&] {
    g->cells = 0;
    QPainter p(&image);
    g->PaintTo(p);
  };
  // The lock is taken twice, so one EndUpdate must leave it held.
  g->BeginUpdate();
  g->BeginUpdate();
  paint();
  EXPECT_EQ(g->cells, 0);
  g->EndUpdate();
  EXPECT_TRUE(g->GetLockFlag());
  g->EndUpdate();
  g->EndUpdate();  // one too many does no harm
  // The extra EndUpdate leaves the count at 0, not below it, and painting draws cells again.
  EXPECT_EQ(g->UpdateCount(), 0);
  paint();
  EXPECT_GT(g->cells, 0);
}

}  // namespace

namespace {

// A grid whose mouse position the test decides.
class HoverGrid : public TRirIrovevEdod {
 public:
  using TRirIrovevEdod::TRirIrovevEdod;
  bool inside = false;
  TPoint at{0, 0};
  // Reports the position and inside flag set by the test instead of the real mouse, so hovering
  // does not depend on the pointer.
  bool MouseInClient(TPoint& P) override {
    P = at;
    return inside;
  }
  // Runs the grid's timer handling once, so the test decides when the hover check happens.
  void Tick() { TimerEvent(111); }
};

TEST(GridInput, AKeypadPointEntersTheLocaleDecimalSeparator) {
  Fixture f(3, 3);
  f.form->Show();
  f.grid->SetFocus();
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goEditing});
  // With the Excel-style option, a keypad period types the locale separator, here ','. A period
  // from the main keyboard still types '.'.
  f.grid->SetExcelStyleDecimalSeparator(true);
  gridtext::FormatSettings().DecimalSeparator = ',';
  Key(f.grid, Qt::Key_Period, Qt::KeypadModifier, ".");
  EXPECT_EQ(f.grid->Cells(1, 1), ",");
  f.grid->SetEditorMode(false);
  f.grid->SetRow(2);
  Key(f.grid, Qt::Key_Period, Qt::NoModifier, ".");
  EXPECT_EQ(f.grid->Cells(1, 2), ".");
  // Restores the shared format settings, so later tests see the defaults again.
  gridtext::FormatSettings() = gridtext::TFormatSettings();
}

TEST(GridInput, HoveringMakesTheNormalCellUnderTheMouseCurrent) {
  gridtest::App();
  TForm form(nullptr);
  auto* g = gridtest::OnForm<HoverGrid>(form, 400, 300);
  TRect cell = g->CellRect(3, 2);
  g->at = Point(cell.Left + 3, cell.Top + 3);
  g->inside = true;
  // While hovering is off, a tick leaves the current cell at its start, row 1.
  g->Tick();  // Hovering is off
  EXPECT_EQ(g->Row(), 1);
  g->SetHovering(true);
  g->Tick();
  EXPECT_EQ(g->Col(), 3);
  EXPECT_EQ(g->Row(), 2);
  TRect fixed = g->CellRect(0, 3);
  g->at = Point(fixed.Left + 3, fixed.Top + 3);
  g->Tick();  // a fixed cell never becomes current
  EXPECT_EQ(g->Col(), 3);
  // With the mouse outside, a tick changes nothing, even though the position points at cell (1,1).
  g->inside = false;
  g->at = Point(g->CellRect(1, 1).Left + 3, g->CellRect(1, 1).Top + 3);
  g->Tick();
  EXPECT_EQ(g->Row(), 2);
}

}  // namespace

namespace {

TEST(GridInput, AClickOnARadioGroupPicksTheItemUnderTheMouse) {
  Fixture f = Shown(4, 5);
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goEditing});
  // A 90-pixel row gives the three vertical items room to stack.
  f.grid->SetRowHeights(2, 90);
  TStrings* items = f.grid->CreateRadio(2, 2, 1, 0);  // vertical, first item chosen
  items->Add("one");
  items->Add("two");
  items->Add("three");
  int clicked = -1;
  f.grid->OnRadioClick = [&](TObject*, int c, int r, int idx) {
    EXPECT_EQ(c, 2);
    EXPECT_EQ(r, 2);
    clicked = idx;
  };
  TRect rc = f.grid->CellRect(2, 2);
  // Copies the grid's font onto the canvas, so TextHeight measures with the font the items are
  // drawn in.
  f.grid->Canvas()->Font()->Assign(*f.grid->Font());
  // One item is as tall as the larger of the radio mark and a text line. For example, with h = 16
  // the point lies 24 pixels down, between 16 and 32, which is item 1.
  const int h = std::max(f.grid->ControlLook()->RadioSize(), f.grid->Canvas()->TextHeight("gh"));
  QPoint p(rc.Left + 5, rc.Top + h + h / 2);  // inside the second item
  Mouse(f.grid, QEvent::MouseButtonPress, p);
  Mouse(f.grid, QEvent::MouseButtonRelease, p);
  EXPECT_EQ(clicked, 1);
  int idx = -1;
  EXPECT_TRUE(f.grid->GetRadioIdx(2, 2, idx));
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(f.grid->Col(), 2);
  EXPECT_EQ(f.grid->Row(), 2);
}

}  // namespace

namespace {

TEST(GridInput, TheFloatingFootersLastRowCannotBecomeCurrent) {
  Fixture f = Shown(3, 6);
  f.grid->FloatingFooter()->SetVisible(true);
  // With the fixed-last-row style, the footer takes row 5 of the 6, so End stops at row 4 and
  // SetRow(5) is refused. Once the footer is hidden, row 5 can be reached again.
  f.grid->FloatingFooter()->SetFooterStyle(fsFixedLastRow);
  f.grid->Navigation()->SetHomeEndKey(heFirstLastRow);
  Key(f.grid, Qt::Key_End);
  EXPECT_EQ(f.grid->Row(), 4);
  f.grid->SetRow(5);
  EXPECT_EQ(f.grid->Row(), 4);
  f.grid->FloatingFooter()->SetVisible(false);
  f.grid->SetRow(5);
  EXPECT_EQ(f.grid->Row(), 5);
}

}  // namespace

namespace {

TEST(GridInput, ACellButtonClicksWhenReleased) {
  Fixture f = Shown(4, 5);
  f.grid->AddButton(2, 2, 30, 15, "Go", haLeft, vaTop);
  QImage image(f.grid->ClientWidth(), f.grid->ClientHeight(), QImage::Format_RGB32);
  {
    QPainter p(&image);
    // Painting first gives the button its rectangle; before that, ButtonRect is checked not to be
    // empty.
    f.grid->PaintTo(p);  // places the button in its cell
  }
  std::vector<std::pair<int, int>> clicks;
  f.grid->OnButtonClick = [&](TObject*, int c, int r) { clicks.emplace_back(c, r); };
  TRect b = f.grid->ButtonRect(2, 2);
  ASSERT_FALSE(IsRectEmpty(b));
  QPoint p((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
  Mouse(f.grid, QEvent::MouseButtonPress, p);
  EXPECT_TRUE(f.grid->CellGraphic(2, 2)->State);  // drawn pressed
  // The click is reported once, on release, when the pressed state clears.
  Mouse(f.grid, QEvent::MouseButtonRelease, p);
  EXPECT_FALSE(f.grid->CellGraphic(2, 2)->State);
  EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{2, 2}}));
}

}  // namespace

namespace {

class LinkGrid : public TRirIrovevEdod {
 public:
  using TRirIrovevEdod::TRirIrovevEdod;
  std::vector<AnsiString> opened;
  // Records the link instead of opening it.
  void OpenAnchor(const AnsiString& URL) override { opened.push_back(URL); }
};

TEST(GridInput, LinksOpenOrJumpToTheCellTheyName) {
  gridtest::App();
  TForm form(nullptr);
  auto* g = gridtest::OnForm<LinkGrid>(form, 500, 300);
  form.Show();
  g->SetURLShow(true);
  g->SetCells(1, 1, "http://example.invalid/x");
  g->SetCells(2, 1, "cell://R3C2");
  std::vector<AnsiString> asked;
  g->OnAnchorClick = [&](TObject*, int, int, const AnsiString& a, bool&) { asked.push_back(a); };
  // A plain URL is passed to OpenAnchor.
  Click(g, 1, 1);
  EXPECT_EQ(g->opened, (std::vector<AnsiString>{"http://example.invalid/x"}));
  // A cell link naming R3C2 moves to column 2, row 3 and opens nothing. OnAnchorClick is still
  // asked for both links.
  Click(g, 2, 1);
  EXPECT_EQ(g->Col(), 2);
  EXPECT_EQ(g->Row(), 3);
  EXPECT_EQ(asked.size(), 2u);
  // Clearing autoHandle stops the grid from opening the link itself.
  g->OnAnchorClick = [](TObject*, int, int, const AnsiString&, bool& autoHandle) { autoHandle = false; };
  Click(g, 1, 1);
  EXPECT_EQ(g->opened.size(), 1u);
}

}  // namespace

namespace {

TEST(GridInput, SizingCanBeVetoedAndColumnsFollowTheGridsWidth) {
  Fixture f = Shown(4, 4);
  f.grid->SetOptions(f.grid->Options() + TGridOptions{goColSizing});
  TRect head = f.grid->CellRect(1, 0);
  // Only a point near the right border of the header cell is in the size zone; the middle of the
  // cell is not.
  EXPECT_TRUE(f.grid->InSizeZone(head.Right - 1, (head.Top + head.Bottom) / 2));
  EXPECT_FALSE(f.grid->InSizeZone((head.Left + head.Right) / 2, (head.Top + head.Bottom) / 2));
  int asked = -1;
  f.grid->OnColumnSize = [&](TObject*, int c, bool& allow) {
    asked = c;
    allow = false;
  };
  const int before = f.grid->ColWidths(1);
  QPoint border(head.Right, (head.Top + head.Bottom) / 2);
  Mouse(f.grid, QEvent::MouseButtonPress, border);
  QMouseEvent move(QEvent::MouseMove, border + QPoint(30, 0),
                   f.grid->ScrollArea()->viewport()->mapToGlobal(border), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(f.grid->ScrollArea()->viewport(), &move);
  // The drag is 30 pixels wide, but the handler is asked for column 1, refuses, and the width
  // stays as it was.
  Mouse(f.grid, QEvent::MouseButtonRelease, border + QPoint(30, 0));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(f.grid->ColWidths(1), before);

  f.grid->ColumnSize()->SetSynchWithGrid(true);
  for (int c = 0; c < 4; ++c) f.grid->SetColWidths(c, 100);
  const int w = f.grid->ClientWidth();
  // With synch on, shrinking the client width scales the columns with it. For example, w = 400 and
  // w2 = 200 take column 2 from 100 to about 50.
  f.grid->SetBounds(0, 0, f.grid->Width() - w / 2, f.grid->Height());
  // Lets the resize be handled before the widths are read.
  QApplication::processEvents();
  const int w2 = f.grid->ClientWidth();
  EXPECT_NEAR(f.grid->ColWidths(2), 100.0 * w2 / w, 1.0);
}

}  // namespace
