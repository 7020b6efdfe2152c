// What the grid does while the mouse moves over it and the hints it shows;
// column and row sizing with the proportional resize of the others; scroll
// hints; the mouse wheel; and middle-button panning (a mark at the press
// point, direction cursors, the current cell moved towards the mouse every
// 10 ms).
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "grid/cellgraphic.h"
#include "grid/griddragdrop.h"
#include "grid/gridedits.h"
#include "grid/minihtml.h"
#include "grid/paintdata.h"
#include "grid/zovgrid.h"
#include "platform/gui/resources.h"
#include "platform/gui/screen.h"
#include "platform/gui/textdraw.h"

using gridpaint::PaintData;

namespace {

constexpr int kPanTimer = 999;
constexpr int kPanDeadZone = 5;
// While a moved column or row is held past an edge, the grid goes on
// scrolling one step a tick, without the mouse having to move.
constexpr int kDragTimer = 1;
constexpr int kDragScrollMs = 100;

}  // namespace

// Only the two corner cells are measured; the union of their rectangles covers the block between
// them. When that union is empty, nothing is invalidated.
void TRirIrovevEdod::InvalidateGridRect(const TGridRect& R) {
  TRect a = CellRect(R.Left, R.Top), b = CellRect(R.Right, R.Bottom), u;
  UnionRect(u, a, b);
  if (!IsRectEmpty(u)) InvalidateRect(u);
}

THTMLHintWindow* TRirIrovevEdod::SizingHint() const {
  // The HTML hint window is created on first use and held by PaintData through a unique_ptr, so
  // every sizing move reuses the same window.
  if (!PD()->hint) PD()->hint = std::make_unique<THTMLHintWindow>(nullptr);
  return PD()->hint.get();
}

// Returns whether the point X,Y lies on an anchor of the cell's HTML text, and fills Anchor with
// it. A cell outside the grid, or text that is not HTML, gives false and an empty Anchor.
bool TRirIrovevEdod::AnchorAt(int Col, int Row, int X, int Y, AnsiString& Anchor) {
  Anchor.clear();
  if (Col < 0 || Row < 0 || Col >= ColCountEx() || Row >= RowCountEx()) return false;
  AnsiString s = Cells(ShownRealCol(Col, Row), Row);
  if (TextType(s, EnableHTML()) != ttHTML) return false;
  // The rectangle the painter lays the text out in (DrawCellText).
  TRect r = CellRect(Col, Row);
  // These insets, and the 10 px kept free for a drawn sort indicator, must match the painter, or
  // the hit test would be offset from the painted text.
  r.Left += 2;
  r.Top += 2;
  if (SortIndicatorDrawn(Col, Row)) r.Right -= 10;
  TGridDrawState state;
  TAlignment ha = taLeftJustify;
  TVAlignment va = vtaTop;
  bool ww = false;
  // This puts the cell's font and brush on the canvas, so the text is measured with the font it is
  // painted in.
  GetVisualProperties(Col, Row, state, false, false, Canvas()->Brush(), Canvas()->Font(), ha, va, ww);
  int w = 0, h = 0;
  // The mouse point is passed in, so the render reports the anchor under it in Anchor instead of
  // drawing.
  HTMLRender(Canvas(), s, r, false, true, false, X, Y, Anchor, w, h);
  return !Anchor.empty();
}

void TRirIrovevEdod::MouseMove(TShiftState Shift, int X, int Y) {
  PaintData* pd = PD();
  int col = -1, row = -1;
  MouseToCell(X, Y, col, row);
  // mouseAt and mouseInside are read again by MouseInClient and DragTimerStep.
  pd->mouseInside = true;
  pd->mouseAt = Point(X, Y);
  // While panning the mouse is captured: its place only steers the pan, and
  // the cursor shows the pan's direction.
  if (pd->panning) {
    pd->panMouse = Point(X, Y);
    return;
  }
  // Once the library has left its sizing state, a leftover sizing hint goes. HideSizingHint also
  // clears colSized, rowSized and sizingIndex, so the next sizing takes a fresh snapshot.
  if (GridState() != gsColSizing && GridState() != gsRowSizing && (pd->colSized || pd->rowSized))
    HideSizingHint();
  SelectDragMove(col, row);
  FixedColSizingMove(X, col, row);
  StartOleDrag(X, Y, col, row);
  if (!Designing()) {
    // While the class library sizes a column or row, the widths as they were
    // when it began are the base of a proportional resize.
    if (GridState() == gsColSizing && !pd->colSized) {
      pd->colSized = true;
      pd->sizeStart.clear();
      for (int c = 0; c < ColCountEx(); ++c) pd->sizeStart.push_back(ColWidths(c));
    }
    if (GridState() == gsRowSizing && !pd->rowSized) {
      pd->rowSized = true;
      pd->sizeStart.clear();
      for (int r = 0; r < RowCountEx(); ++r) pd->sizeStart.push_back(RowHeights(r));
    }
    // The move handlers are asked again on every mouse move. A refusal drops the grid back to
    // normal and hides the floating header through EndMove.
    if (GridState() == gsColMoving || GridState() == gsRowMoving) {
      bool allow = true;
      if (GridState() == gsColMoving && OnColumnMove) OnColumnMove(this, SizingIndex(), allow);
      if (GridState() == gsRowMoving && OnRowMove) OnRowMove(this, SizingIndex(), allow);
      if (!allow) {
        SetGridState(gsNormal);
        EndMove();
      }
    }
    EnhancedMove(X, Y, col, row);
    bool special = false;
    // Cursor state 0 is plain. 3 is the top-left fixed corner with all-select, 1 a column header
    // with column select, 2 a row header with row select. SelectDragMove acts on states 1 and 2.
    SetCursorState(0);
    if (row >= 0 && col >= 0) {
      // Header cells inside a size zone keep state 0, so the border still sizes instead of
      // selecting.
      if (row < FixedRowsEx() && col < FixedColsEx() && MouseActions()->AllSelect()) {
        SetCursorState(3);
      } else if (row < FixedRowsEx() && col >= FixedColsEx() && MouseActions()->ColSelect() &&
                 !InSizeZone(X, Y)) {
        SetCursorState(1);
      } else if (col < FixedColsEx() && row >= FixedRowsEx() && MouseActions()->RowSelect() &&
                 !InSizeZone(X, Y)) {
        SetCursorState(2);
      }
      special = CursorState() != 0;
    }
    // Near the right edge of fixed column 0, the split cursor shows that the fixed column can be
    // sized.
    if (pd->fixedColMaySize || pd->fixedColSizing) {
      special = true;
      SetCursor(crHSplit);
    }
    if (col >= 0 && row >= 0 && col < ColCountEx() && row < RowCountEx()) {
      // A merge shows its base cell's text over every cell it covers.
      const TGridRect shown = ShownCell(col, row);
      const TPoint base = Point(shown.Left, shown.Top);
      AnsiString s = Cells(ShownRealCol(base.X, base.Y), base.Y);
      TTextType t = TextType(s, EnableHTML());
      if (URLShow() && t != ttHTML && IsURL(s)) {
        special = true;
        SetCursor(crHandPoint);
      }
      if (t == ttHTML) {
        AnsiString anchor;
        if (AnchorAt(base.X, base.Y, X, Y, anchor)) {
          special = true;
          SetCursor(crHandPoint);
          if (anchor != pd->lastAnchor) {
            if (OnAnchorEnter) OnAnchorEnter(this, row, col, anchor);
            pd->lastAnchor = anchor;
          }
        } else if (!pd->lastAnchor.empty()) {
          if (OnAnchorExit) OnAnchorExit(this, row, col, AnsiString());
          pd->lastAnchor.clear();
        }
      } else if (!pd->lastAnchor.empty()) {
        if (OnAnchorExit) OnAnchorExit(this, row, col, AnsiString());
        pd->lastAnchor.clear();
      }
    }
    // The saved cursor comes back only when no special case above set a cursor of its own.
    if (!special && Cursor() != pd->savedCursor) SetCursor(pd->savedCursor);
    // A hint made for another cell is cancelled as soon as the mouse leaves that cell, so
    // ShowHintProc runs again for the new one.
    if (pd->hintCell.X >= 0 && (pd->hintCell.X != col || pd->hintCell.Y != row)) {
      pd->hintCell = Point(-1, -1);
      CancelHint();
    }
    // Both the old and the new rectangle are repainted, so the frame drawn at the old place is
    // erased.
    if (MouseSelecting() && SelectionRectangle() && !(Selection() == pd->lastSelection)) {
      InvalidateGridRect(Selection());
      InvalidateGridRect(pd->lastSelection);
      pd->lastSelection = Selection();
    }
  }
  // A grid without a normal row or column has nothing to select.
  if (GridState() == gsSelecting && (RowCountEx() == 1 || FixedColsEx() >= ColCountEx()))
    SetGridState(gsNormal);
  // The base class runs after this handling, and the sizing hint is built after it, so the widths
  // read below already include this move's change.
  TBaseGrid::MouseMove(Shift, X, Y);
  const bool fixedSizing = pd->fixedColSizing;
  if (!Designing() && HintShowSizing() &&
      (fixedSizing || GridState() == gsColSizing || GridState() == gsRowSizing)) {
    AnsiString text;
    TRect anchor;
    if (fixedSizing) {
      anchor = CellRect(0, 0);
      // fixedColLine is the x position the fixed-column line follows.
      text = "cw=<b>" + IntToStr(pd->fixedColLine) + "</b>";
    } else if (GridState() == gsColSizing) {
      int c = SizingIndexOf(true);
      // The hint sits at the top of the sized column: on the header row, or on the top visible row
      // when there are no fixed rows.
      anchor = CellRect(c, FixedRows() > 0 ? 0 : TopRow());
      text = "cw=<b>" + IntToStr(c >= 0 ? ColWidths(c) : 0) + "</b>";
    } else {
      int r = SizingIndexOf(false);
      anchor = CellRect(0, r);
      text = "rh=<b>" + IntToStr(r >= 0 ? RowHeights(r) : 0) + "</b>";
    }
    THTMLHintWindow* hint = SizingHint();
    // The hint text is laid out at most 200 px wide, then moved to the screen position of the
    // anchor cell's top-left corner.
    TRect hr = hint->CalcHintRect(200, text, nullptr);
    TPoint p = ClientToScreen(Point(anchor.Left, anchor.Top));
    OffsetRect(hr, p.X, p.Y);
    hint->SetColor(HintColor());
    hint->ActivateHint(hr, text);
    pd->hintShowing = true;
  }
}

// A negative selectDragStart means no header drag is under way. Otherwise the selection spans from
// the start line to the line under the mouse; for example, start row 5 and mouse row 2 select rows
// 2..5 across all normal columns.
void TRirIrovevEdod::SelectDragMove(int Col, int Row) {
  PaintData* pd = PD();
  if (pd->selectDragStart < 0) return;
  // The drag keeps to the normal cells the click selected.
  const int lastC = std::max(FixedColsEx(), ColCountEx() - 1 - FixedRightCols());
  const int lastR = std::max(FixedRowsEx(), RowCountEx() - 1 - FixedFooters());
  if (CursorState() == 2 && MouseActions()->RowSelect() && Row >= 0) {
    const int r = std::clamp(Row, FixedRowsEx(), lastR);
    SetSelection(
        TGridRect{FixedColsEx(), std::min(pd->selectDragStart, r), lastC, std::max(pd->selectDragStart, r)});
  } else if (CursorState() == 1 && MouseActions()->ColSelect() && Col >= 0) {
    const int c = std::clamp(Col, FixedColsEx(), lastC);
    SetSelection(
        TGridRect{std::min(pd->selectDragStart, c), FixedRowsEx(), std::max(pd->selectDragStart, c), lastR});
  }
}

int TRirIrovevEdod::FixedColSizingPos() const {
  // Returns -1 when the fixed column is not being sized.
  return PD()->fixedColSizing ? PD()->fixedColLine : -1;
}

void TRirIrovevEdod::FixedColSizingMove(int X, int Col, int Row) {
  PaintData* pd = PD();
  pd->fixedColMaySize = false;
  // The edge counts as hit within 2 px of ColWidths(0). With a width of 64, X from 62 to 66 allows
  // sizing.
  if (std::abs(ColWidths(0) - X) < 3 && FixedColsEx() > 0 && Col >= 0 && Row >= 0 && !Designing())
    pd->fixedColMaySize = MouseActions()->SizeFixedCol();
  if (!pd->fixedColSizing) return;
  // The strips of the old and the new line are painted again.
  InvalidateFixedColLine(pd->fixedColLine);
  // The line follows the mouse, clamped to the client width. The std::max keeps the clamp range
  // valid when the client width is zero.
  pd->fixedColLine = std::clamp(X, 0, std::max(0, ClientWidth()));
  InvalidateFixedColLine(pd->fixedColLine);
}

// The line is drawn by the next paint (the toolkit paints only there): the
// strip it takes, over the whole height of the rows, is painted again.
void TRirIrovevEdod::InvalidateFixedColLine(int X) {
  // The strip is 3 px wide (X-1 to X+1) and as tall as the larger of the control and the bottom of
  // the last row.
  InvalidateRect(Rect(X - 1, 0, X + 2, std::max(Height(), CellRect(0, RowCountEx() - 1).Bottom)));
}

bool TRirIrovevEdod::StartOleDrag(int X, int Y, int Col, int Row) {
  // pendingSelect_ is cleared below, so a single press starts at most one OLE drag.
  if (!pendingSelect_ || Col < 0 || Row < 0) return false;
  // The mouse must leave a 3 px square around the press point. Pressed at 10,10, a move to 13,10
  // stays a click, while 14,10 starts the drag.
  if (std::abs(X - mouseDown_.X) <= 3 && std::abs(Y - mouseDown_.Y) <= 3) return false;
  if (!DragDropSettings()->OleDropSource() || GridState() == gsColSizing) return false;
  pendingSelect_ = false;
  bool allow = true;
  // The events and the cell text use the real column that the shown column maps to.
  const int c = RemapCol(Col);
  if (OnOleDrag) OnOleDrag(this, Row, c, Cells(c, Row), allow);
  // A refused drag turns the gesture back into a mouse selection.
  if (!allow) {
    if (GridState() == gsNormal) SetGridState(gsSelecting);
    return false;
  }
  std::unique_ptr<TGridDropSource> source(new TGridDropSource(this));
  if (OnOleDragStart) OnOleDragStart(this, Row, c);
  int32_t effect = DROPEFFECT_NONE;
  // A drag from a header row carries the column, with a floating copy of the header cell.
  // StartColDoDragDrop returns only when the drag ends, so the hiding steps follow it.
  if (Row < FixedRowsEx()) {
    TPopupButton* header = FloatingHeader();
    const TPoint at = ClientToScreen(Point(X, Y));
    header->SetCaption(Cells(c, Row));
    header->SetBounds(at.X, at.Y, ColWidths(Col), RowHeights(0));
    header->Show();
    const int32_t result =
        StartColDoDragDrop(this, source.get(), c, DROPEFFECT_COPY | DROPEFFECT_MOVE, effect);
    // A cancelled drag raises no stop event.
    if (result != DRAGDROP_S_CANCEL && OnOleDragStop) OnOleDragStop(this, effect);
    header->Hide();
    if (PD()->arrows[arrUp]) PD()->arrows[arrUp]->Hide();
    if (PD()->arrows[arrDown]) PD()->arrows[arrDown]->Hide();
    return true;
  }
  // The drop target keeps the dragged block where rows a drop inserts above it push it.
  DropTarget()->SetSourceSelection(Selection());
  const AnsiString raw = Cells(c, Row);
  // Only a rich-text cell offers its text as rich text.
  const AnsiString rtf = TextType(raw, EnableHTML()) == ttRTF ? raw : AnsiString();
  const int32_t result =
      StartTextDoDragDrop(this, source.get(), SelectedText(), rtf, DROPEFFECT_COPY | DROPEFFECT_MOVE, effect);
  if (result != DRAGDROP_S_CANCEL) {
    // A move removes the source. With OleRemoveRows and row select, the rows go: the disjunct
    // selection as is, or else the block from Top to Bottom (rows 4..6 remove 3 rows), and never
    // when it starts in a fixed row. Otherwise, only the cells are cleared.
    if (effect == DROPEFFECT_MOVE) {
      const TGridRect sel = DropTarget()->SourceSelection();
      if (DragDropSettings()->OleRemoveRows() && Options().contains(goRowSelect)) {
        if (MouseActions()->DisjunctRowSelect()) {
          RemoveSelectedRows();
        } else if (sel.Top >= FixedRowsEx() && sel.Bottom >= sel.Top) {
          RemoveRows(sel.Top, sel.Bottom - sel.Top + 1);
        }
      } else {
        ClearRect(sel.Left, sel.Top, sel.Right, sel.Bottom);
      }
    }
    if (OnOleDragStop) OnOleDragStop(this, effect);
  }
  return true;
}

// The floating header follows the mouse, kept at the offset it was grabbed at. The arrows mark the
// drop place, and the edges scroll.
void TRirIrovevEdod::EnhancedMove(int X, int Y, int Col, int Row) {
  PaintData* pd = PD();
  const bool colMove = GridState() == gsColMoving, rowMove = GridState() == gsRowMoving;
  if ((!colMove && !rowMove) || !EnhRowColMove() || pd->fixedColSizing) return;
  // Exactly at the press point, nothing is shown and any edge scroll stops.
  if (X == mouseDown_.X && Y == mouseDown_.Y) {
    KillDragTimer();
    return;
  }
  const int index = SizingIndex();
  TPopupButton* header = FloatingHeader();
  // When a fixed line is moved, the header keeps its current caption and size.
  int w = header->Width(), h = header->Height();
  if (colMove && index >= FixedColsEx()) {
    header->SetCaption(Cells(RemapCol(index), 0));
    w = ColWidths(index);
    h = RowHeights(0);
  } else if (rowMove && index >= FixedRowsEx()) {
    header->SetCaption(Cells(RemapCol(0), index));
    w = ColWidths(0);
    h = RowHeights(index);
  }
  const TPoint at = ClientToScreen(Point(X - pd->moveOffset.X, Y - pd->moveOffset.Y));
  header->SetBounds(at.X, at.Y, w, h);
  // The arrows mark where the moved column or row would land.
  if (Col >= 0 && Row >= 0) pd->lastMoveTarget = Point(Col, Row);
  const TPoint target = pd->lastMoveTarget;
  if (colMove) {
    // The target is in view when it is a normal column inside the visible range. With LeftCol 3
    // and VisibleColCount 5, columns 3..7 qualify.
    const bool inView =
        target.X >= FixedColsEx() && target.X >= LeftCol() && VisibleColCount() > target.X - LeftCol();
    TRect r = CellRect(std::max(0, target.X), 0);
    const TPoint tl = ClientToScreen(Point(r.Left, r.Top)), br = ClientToScreen(Point(r.Right, r.Bottom));
    // The 11 px arrows are centred on the target's left edge (x-5): one just below the header's
    // bottom, the other 8 px above its top.
    MoveArrow(arrUp)->SetBounds(tl.X - 5, br.Y, 11, 11);
    MoveArrow(arrDown)->SetBounds(tl.X - 5, tl.Y - 8, 11, 11);
    MoveArrow(arrUp)->SetVisible(inView);
    MoveArrow(arrDown)->SetVisible(inView);
  } else {
    const bool inView =
        target.Y >= FixedRowsEx() && target.Y >= TopRow() && VisibleRowCount() > target.Y - TopRow();
    TRect r = CellRect(0, std::max(0, target.Y));
    const TPoint tl = ClientToScreen(Point(r.Left, r.Top)), br = ClientToScreen(Point(r.Right, r.Bottom));
    MoveArrow(arrLeft)->SetBounds(tl.X - 10, tl.Y - 5, 11, 11);
    MoveArrow(arrRight)->SetBounds(br.X, tl.Y - 5, 11, 11);
    MoveArrow(arrLeft)->SetVisible(inView);
    MoveArrow(arrRight)->SetVisible(inView);
  }
  // Near the edges the columns or rows scroll under the mouse, and go on
  // scrolling on the drag timer while the mouse stays there.
  if (MoveEdgeScroll(colMove, X, Y)) {
    RunDragTimer(TDragScroll::Move);
  } else {
    KillDragTimer();
  }
  header->SetEnabled(true);
  header->Show();
  pd->moveShown = true;
  // The drag cursor is set for the whole screen; EndMove puts the default back.
  if (Screen()->Cursor() != crDrag) Screen()->SetCursor(crDrag);
}

// Scrolls one column or row when the mouse is over the fixed lines or past the far edge. It
// returns true only while a further step is still possible. For example, with LeftCol 4 and two
// fixed columns, the first step gives LeftCol 3 and true, the next gives 2 and false, and the
// timer stops.
bool TRirIrovevEdod::MoveEdgeScroll(bool Columns, int X, int Y) {
  if (Columns) {
    // When everything fits in view, there is nothing to scroll.
    if (VisibleColCount() + FixedColsEx() >= ColCountEx()) return false;
    if (X < FixedColsWidth() && LeftCol() > FixedColsEx()) {
      SetLeftCol(LeftCol() - 1);
      return LeftCol() > FixedColsEx();
    }
    if (X > Width() && LeftCol() + VisibleColCount() < ColCountEx()) {
      SetLeftCol(LeftCol() + 1);
      return LeftCol() + VisibleColCount() < ColCountEx();
    }
    return false;
  }
  if (VisibleRowCount() + FixedRowsEx() >= RowCountEx()) return false;
  if (Y < FixedRowsHeight() && TopRow() > FixedRowsEx()) {
    SetTopRow(TopRow() - 1);
    return TopRow() > FixedRowsEx();
  }
  if (Y > Height() && TopRow() + VisibleRowCount() < RowCountEx()) {
    SetTopRow(TopRow() + 1);
    return TopRow() + VisibleRowCount() < RowCountEx();
  }
  return false;
}

void TRirIrovevEdod::RunDragTimer(TDragScroll Kind, TPoint DropAt) {
  PaintData* pd = PD();
  // Started once: each mouse move would otherwise put the next tick off.
  if (pd->dragScroll == TDragScroll::None) SetGridTimer(kDragTimer, kDragScrollMs);
  // The kind and the drop point are updated on every call, even when the timer is already running.
  pd->dragScroll = Kind;
  pd->dropAt = DropAt;
}

void TRirIrovevEdod::KillDragTimer() {
  PaintData* pd = PD();
  // Does nothing when no timer runs, so it is cheap on every mouse move.
  if (pd->dragScroll == TDragScroll::None) return;
  pd->dragScroll = TDragScroll::None;
  KillGridTimer(kDragTimer);
}

// Either repeats the drop target's move at dropAt, or repeats EnhancedMove at the last mouse
// place. In any other state, it stops the timer.
void TRirIrovevEdod::DragTimerStep() {
  PaintData* pd = PD();
  if (pd->dragScroll == TDragScroll::Drop) {
    // A drag resting over the edge rows: as if it moved there again.
    if (!dropTarget_ || !dropTarget_->Accepted()) {
      KillDragTimer();
      return;
    }
    bool allow = true;
    dropTarget_->DragMouseMove(pd->dropAt, allow, dropTarget_->DropFormats());
    return;
  }
  // A timer left over after the move ended (state changed or header hidden) stops itself here.
  if (pd->dragScroll != TDragScroll::Move || !pd->moveShown ||
      (GridState() != gsColMoving && GridState() != gsRowMoving)) {
    KillDragTimer();
    return;
  }
  // The mouse rests where it was last seen: the move goes on from there.
  int col = -1, row = -1;
  // The position comes from mouseAt, which MouseMove stored.
  MouseToCell(pd->mouseAt.X, pd->mouseAt.Y, col, row);
  EnhancedMove(pd->mouseAt.X, pd->mouseAt.Y, col, row);
}

// A move ends (dropped or refused): the floating header and the arrows go.
void TRirIrovevEdod::EndMove() {
  // The timer is killed even when nothing was shown yet.
  PaintData* pd = PD();
  KillDragTimer();
  if (!pd->moveShown) return;
  pd->moveShown = false;
  if (pd->floatingHeader) pd->floatingHeader->Hide();
  HideMoveArrows();
  Screen()->SetCursor(crDefault);
}

TPopupButton* TRirIrovevEdod::FloatingHeader() {
  PaintData* pd = PD();
  // Created on first use with the grid as parent, and kept in PaintData for later moves.
  if (!pd->floatingHeader) pd->floatingHeader = new TPopupButton(this);
  return pd->floatingHeader;
}

TArrowWindow* TRirIrovevEdod::MoveArrow(int Direction) {
  PaintData* pd = PD();
  // Direction is masked to its low two bits, so the slot index is 0..3. A new arrow takes the
  // current arrow colour.
  TArrowWindow*& a = pd->arrows[Direction & 3];
  if (!a) {
    a = new TArrowWindow(this, static_cast<TArrowDirection>(Direction & 3));
    a->SetColor(pd->arrowColor);
  }
  return a;
}

TColor TRirIrovevEdod::ArrowColor() const {
  return PD()->arrowColor;
}

void TRirIrovevEdod::SetArrowColor(TColor Value) {
  // The colour reaches the arrows already made here, and later ones through MoveArrow.
  PD()->arrowColor = Value;
  for (TArrowWindow* a : PD()->arrows)
    if (a) a->SetColor(Value);
}

void TRirIrovevEdod::HideMoveArrows() {
  for (TArrowWindow* a : PD()->arrows)
    if (a) a->Hide();
}

int TRirIrovevEdod::SizingIndexOf(bool column) const {
  // The first change of a drag tells which line is sized; the others change
  // only after it.
  if (PD()->sizingIndex >= 0) return PD()->sizingIndex;
  const std::vector<int>& start = PD()->sizeStart;
  int n = column ? ColCountEx() : RowCountEx();
  // Returns the first index whose size differs from the snapshot, cached in sizingIndex until
  // HideSizingHint resets it to -1. Snapshot {64,64,80} against {64,90,80} gives 1; no change yet
  // gives -1.
  for (int i = 0; i < n && i < static_cast<int>(start.size()); ++i)
    if ((column ? ColWidths(i) : RowHeights(i)) != start[static_cast<size_t>(i)])
      return PD()->sizingIndex = i;
  return -1;
}

void TRirIrovevEdod::HideSizingHint() {
  // Any call ends the sizing bookkeeping as well as the hint.
  if (PD()->hint) PD()->hint->Hide();
  PD()->hintShowing = false;
  PD()->colSized = PD()->rowSized = false;
  PD()->sizingIndex = -1;
}

void TRirIrovevEdod::ColWidthsChanged() {
  PaintData* pd = PD();
  // stretching keeps the right-column stretch from running inside itself.
  if (!pd->stretching) StretchRightColumn();
  TBaseGrid::ColWidthsChanged();
  // resizing is set while the other columns are scaled below, so a call arriving during that loop
  // returns here instead of scaling again.
  if (!pd->colSized || pd->resizing) return;
  int sized = SizingIndexOf(true);
  if (sized < 0) return;
  int startWidth = pd->sizeStart[static_cast<size_t>(sized)];
  if (MouseActions()->AllColumnSize() && startWidth > 0) {
    // Every other column is scaled from its width when sizing began, so that
    // a drag of many steps does not compound the ratio.
    double ratio = static_cast<double>(ColWidths(sized)) / startWidth;
    pd->resizing = true;
    for (int c = FixedCols(); c < ColCountEx(); ++c)
      if (c != sized && c < static_cast<int>(pd->sizeStart.size()))
        SetColWidths(c, static_cast<int>(std::nearbyint(pd->sizeStart[static_cast<size_t>(c)] * ratio)));
    pd->resizing = false;
  }
  // The platform sizes live, move by move; the sizing ends at the release.
  if (GridState() != gsColSizing && OnEndColumnSize) OnEndColumnSize(this, sized);
}

void TRirIrovevEdod::RowHeightsChanged() {
  PaintData* pd = PD();
  // Mirrors ColWidthsChanged for rows, without the right-column stretch.
  TBaseGrid::RowHeightsChanged();
  if (!pd->rowSized || pd->resizing) return;
  int sized = SizingIndexOf(false);
  if (sized < 0) return;
  int startHeight = pd->sizeStart[static_cast<size_t>(sized)];
  if (MouseActions()->AllRowSize() && startHeight > 0) {
    double ratio = static_cast<double>(RowHeights(sized)) / startHeight;
    pd->resizing = true;
    for (int r = FixedRows(); r < RowCountEx(); ++r)
      if (r != sized && r < static_cast<int>(pd->sizeStart.size()))
        SetRowHeights(r, static_cast<int>(std::nearbyint(pd->sizeStart[static_cast<size_t>(r)] * ratio)));
    pd->resizing = false;
  }
  if (GridState() != gsRowSizing && OnEndRowSize) OnEndRowSize(this, sized);
}

void TRirIrovevEdod::EndSizing(bool Columns) {
  PaintData* pd = PD();
  // The index is read before HideSizingHint, which clears the flags and sizingIndex it depends on.
  const int sized = (Columns ? pd->colSized : pd->rowSized) ? SizingIndexOf(Columns) : -1;
  HideSizingHint();
  // When no line actually changed, no end event is raised.
  if (sized < 0) return;
  if (Columns && OnEndColumnSize) OnEndColumnSize(this, sized);
  if (!Columns && OnEndRowSize) OnEndRowSize(this, sized);
}

void TRirIrovevEdod::ShowHintProc(AnsiString& HintStr, bool& CanShow, THintInfo& HintInfo) {
  // The order decides the text: an anchor, then the cell text for HintShowCells or for text wider
  // than the cell, and OnGridHint last, which may replace everything.
  HintInfo.HintColor = HintColor();
  int col = -1, row = -1;
  MouseToCell(HintInfo.CursorPos.X, HintInfo.CursorPos.Y, col, row);
  // Outside the cells, the hint is left as the library made it.
  if (col < 0 || row < 0) return;
  // hintCell lets MouseMove cancel the hint once the mouse leaves this cell.
  PD()->hintCell = Point(col, row);
  TRect r = CellRect(col, row);
  // Over a merge the hint is about its base cell, whose text and comment it shows.
  const TGridRect shown = ShownCell(col, row);
  const TPoint base = Point(shown.Left, shown.Top);
  int c = ShownRealCol(base.X, base.Y);
  AnsiString s = Cells(c, base.Y);
  if (AnchorHint() && TextType(s, EnableHTML()) == ttHTML) {
    AnsiString anchor;
    if (AnchorAt(base.X, base.Y, HintInfo.CursorPos.X, HintInfo.CursorPos.Y, anchor)) {
      if (OnAnchorHint) OnAnchorHint(this, row, c, anchor);
      HintStr = anchor;
    }
  }
  // A cell with a comment gets its hint to the right of the cell; others get it 6 px below.
  if (IsComment(c, base.Y, HintStr))
    HintInfo.HintPos = Point(r.Right, r.Top);
  else
    HintInfo.HintPos = Point(r.Left, r.Bottom + 6);
  // Only normal cells, not fixed, right-fixed or footer cells, show their own text as a hint.
  bool scrollable = col >= FixedCols() && row >= FixedRows() && col < ColCountEx() - FixedRightCols() &&
                    row < RowCountEx() - FixedFooters();
  if (HintShowCells() && scrollable) {
    HintInfo.HintPos.Y = r.Top;
    HintStr = s;
  }
  if (HintShowLargeText() && scrollable && GetCellTextSize(c, base.Y).X > r.Width()) {
    HintInfo.HintPos.Y = r.Top;
    HintStr = s;
  }
  if (OnGridHint) OnGridHint(this, row, col, HintStr);
  // Positions are built in client coordinates and converted once, at the end.
  HintInfo.HintPos = ClientToScreen(HintInfo.HintPos);
  CanShow = true;
}

THintWindow* TRirIrovevEdod::CreateHintWindow() {
  // Hint windows render HTML, like the sizing hint.
  return new THTMLHintWindow(this);
}

bool TRirIrovevEdod::MouseInClient(TPoint& P) {
  PaintData* pd = PD();
  // mouseInside is cleared by CM_MOUSELEAVE, and mouseAt is the last MouseMove point. A point
  // outside the client area gives false too.
  if (!pd->mouseInside) return false;
  const TPoint at = pd->mouseAt;
  if (at.X < 0 || at.Y < 0 || at.X >= ClientWidth() || at.Y >= ClientHeight()) return false;
  P = at;
  return true;
}

// ---- the window procedure

void TRirIrovevEdod::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_COMMAND: {
      // The notifications of the grid's combo editor, whichever window sent them.
      const uint32_t code = static_cast<uint32_t>(Message.WParam >> 16) & 0xFFFF;
      TGridCombo* combo = comboEditor_;
      if (!combo) break;
      if (code == CBN_SELCHANGE) {
        const int i = combo->ItemIndex();
        // The list may have no item chosen (or lost it): then there is none to name.
        const bool valid = i >= 0 && i < combo->Items()->Count();
        const AnsiString item = valid ? combo->Items()->Strings(i) : AnsiString();
        TObject* object = valid ? combo->Items()->Objects(i) : nullptr;
        // The index may be -1 with an empty item and a null object when nothing is chosen.
        if (OnComboChange) OnComboChange(this, Col(), Row(), i, item);
        if (OnComboObjectChange) OnComboObjectChange(this, Col(), Row(), i, item, object);
      } else if (code == CBN_EDITCHANGE && OnComboChange) {
        // Typed text is reported with index -1.
        OnComboChange(this, Col(), Row(), -1, combo->Text());
      }
      break;
    }
    case WM_DESTROY:
      // On destruction, the drop registration, both timers and any pan end before the base class
      // handles the message.
      if (dropTarget_) gui::RevokeDragDrop(this);
      KillGridTimer(111);
      KillDragTimer();
      EndPan();
      break;
    case CM_MOUSELEAVE:
      PD()->mouseInside = false;
      break;
    case CM_HINTSHOW: {
      // LParam carries the THintInfo. Result 0 lets the hint show and 1 suppresses it. The return
      // skips the base WndProc.
      auto* info = reinterpret_cast<THintInfo*>(Message.LParam);
      bool canShow = true;
      ShowHintProc(info->HintStr, canShow, *info);
      Message.Result = canShow ? 0 : 1;
      return;
    }
    default:
      break;
  }
  TBaseGrid::WndProc(Message);
}

void TRirIrovevEdod::DestroyWnd() {
  // wndCreated_ makes repeated calls do nothing, so WM_DESTROY is sent once.
  if (!wndCreated_) return;
  wndCreated_ = false;
  Perform(WM_DESTROY, 0, 0);
}

// ---- the wheel and panning

bool TRirIrovevEdod::Wheel(bool Down, TShiftState Shift) {
  // While panning, the wheel does nothing and returns true.
  if (Panning()) return true;
  // wheelLines below 1 still moves one line.
  int n = std::max(1, PD()->wheelLines);
  if (Shift.contains(ssCtrl) && IntelliZoom()) {
    Zoom(Down ? n : -n);
    return true;
  }
  if (!EnableWheel()) return false;
  // The current row moves n lines inside the normal rows, footers excluded. With 10 rows, 1 fixed,
  // 1 footer and n 3: row 3 goes to 6, row 7 clamps to 8.
  int r = Down ? Row() + n : Row() - n;
  // std::max keeps the clamp range valid when there are no normal rows.
  r = std::clamp(r, FixedRows(), std::max(FixedRows(), RowCountEx() - FixedFooters() - 1));
  int c = std::clamp(Col(), FixedCols(), std::max(FixedCols(), ColCountEx() - 1));
  // The column is clamped too, so a current cell in a fixed column returns into range.
  if (c != Col()) SetCol(c);
  if (r != Row()) SetRow(r);
  return true;
}

bool TRirIrovevEdod::DoMouseWheelDown(TShiftState Shift, TPoint) {
  return Wheel(true, Shift);
}

bool TRirIrovevEdod::DoMouseWheelUp(TShiftState Shift, TPoint) {
  return Wheel(false, Shift);
}

bool TRirIrovevEdod::Panning() const {
  return PD()->panning;
}

int TRirIrovevEdod::PanCursorId() const {
  return PD()->panCursor;
}

// The mouse is captured by the cells' window, the one the grid's mouse
// handling lives on; a captured mouse shows that window's cursor.
void TRirIrovevEdod::SetPanCursor(int id) {
  PD()->panCursor = id;
  if (QWidget* cells = ChildHost()) cells->setCursor(gui::LoadCursorResource(id));
}

void TRirIrovevEdod::PanButton(TMouseButton Button, int X, int Y) {
  PaintData* pd = PD();
  bool panEnabled = IntelliPan() != ipNone;
  // Any button pressed during a pan ends it.
  if (pd->panning) {
    EndPan();
    return;
  }
  if (Button != mbMiddle || !panEnabled) return;
  // The pan state is set before the timer starts, so PanStep acts from its first call.
  pd->panning = true;
  pd->panOrigin = Point(static_cast<uint16_t>(X), static_cast<uint16_t>(Y));
  pd->panMouse = pd->panOrigin;
  // 8000 is also the centre entry of the PanStep table, shown while the mouse is in the dead zone.
  SetPanCursor(8000);
  // Hints are off for the whole pan; EndPan turns them back on.
  SetShowHint(false);
  SetGridTimer(kPanTimer, 10);
  // The cells' widget grabs the mouse, so moves keep arriving outside the grid until EndPan
  // releases it.
  if (QWidget* cells = ChildHost()) cells->grabMouse();
  DrawIntelliFocusPoint();
}

void TRirIrovevEdod::EndPan() {
  PaintData* pd = PD();
  // EndPan undoes PanButton: release, timer, cursor, hints, flag, mark.
  if (!pd->panning) return;
  if (QWidget* cells = ChildHost()) {
    cells->releaseMouse();
    cells->unsetCursor();
  }
  KillGridTimer(kPanTimer);
  SetCursor(pd->savedCursor);
  SetShowHint(true);
  pd->panning = false;
  pd->panCursor = 0;
  EraseIntelliFocusPoint();
}

void TRirIrovevEdod::PanStep() {
  PaintData* pd = PD();
  if (!pd->panning) return;
  TPoint p = pd->panMouse;
  // Inside the dead zone an axis gives 0. With origin x 100, mouse x 104 gives dx 0, 106 gives 1,
  // and 94 gives -1.
  int dx = p.X < pd->panOrigin.X - kPanDeadZone ? -1 : p.X > pd->panOrigin.X + kPanDeadZone ? 1 : 0;
  int dy = p.Y < pd->panOrigin.Y - kPanDeadZone ? -1 : p.Y > pd->panOrigin.Y + kPanDeadZone ? 1 : 0;
  // A pan limited to one axis zeroes the other.
  if (IntelliPan() == ipHorizontal) dy = 0;
  if (IntelliPan() == ipVertical) dx = 0;
  // The table is indexed [dy+1][dx+1]. Mouse right and below gives dx 1, dy 1, and entry 8007.
  static const int kCursor[3][3] = {// [dy + 1][dx + 1]
                                    {8006, 8004, 8005},
                                    {8002, 8000, 8003},
                                    {8008, 8001, 8007}};
  int cursor = kCursor[dy + 1][dx + 1];
  int row = Row(), col = Col();
  // The last normal row and column exclude footers and right-fixed columns. std::max keeps each
  // clamp range valid when there are none.
  int lastRow = RowCountEx() - FixedFooters() - 1, lastCol = ColCountEx() - FixedRightCols() - 1;
  row = std::clamp(row, FixedRows(), std::max(FixedRows(), lastRow));
  col = std::clamp(col, FixedCols(), std::max(FixedCols(), lastCol));
  // One cell per axis per tick; at the 10 ms timer, that is up to 100 cells a second.
  if ((dx == -1 && col > FixedCols()) || (dx == 1 && col < lastCol)) {
    int target = col + dx;
    // Before a step that leaves the visible range, the mark is erased; it is drawn again at the
    // end of this call.
    if (target < LeftCol() || target >= LeftCol() + VisibleColCount()) EraseIntelliFocusPoint();
    col = target;
  }
  if ((dy == -1 && row > FixedRows()) || (dy == 1 && row < lastRow)) {
    int target = row + dy;
    if (target < TopRow() || target >= TopRow() + VisibleRowCount()) EraseIntelliFocusPoint();
    if (target >= 0 && target <= RowCountEx() - 1) row = target;
  }
  if (col != Col()) SetCol(col);
  if (row != Row()) SetRow(row);
  SetPanCursor(cursor);
  DrawIntelliFocusPoint();
}

void TRirIrovevEdod::DrawIntelliFocusPoint() {
  PaintData* pd = PD();
  // The mark image follows the pan mode; ipNone has none, and nothing is drawn.
  const char* name = IntelliPan() == ipVertical     ? "INTLI3"
                     : IntelliPan() == ipHorizontal ? "INTLI2"
                     : IntelliPan() == ipBoth       ? "INTLI1"
                                                    : nullptr;
  if (!name) return;
  QImage mark = gui::LoadBitmapResource(name);
  if (mark.isNull()) return;
  // The mark's see-through colour becomes white, as its copy onto the grid shows it.
  QImage shown = mark.convertToFormat(QImage::Format_RGB32);
  // The top-left pixel gives the key colour, and every pixel of that colour turns white.
  QRgb key = shown.pixel(0, 0);
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, y) == key) shown.setPixel(x, y, qRgb(255, 255, 255));
  // The mark is only stored and its area invalidated; PaintPanMark draws it in the next paint.
  pd->panMark = shown;
  pd->panMarkAt = pd->panOrigin;
  InvalidateRect(Bounds(pd->panOrigin.X, pd->panOrigin.Y, shown.width(), shown.height()));
}

void TRirIrovevEdod::EraseIntelliFocusPoint() {
  PaintData* pd = PD();
  // Clearing the image stops PaintPanMark from drawing it; a 32 px square at the origin is
  // repainted.
  pd->panMark = QImage();
  InvalidateRect(Bounds(pd->panOrigin.X, pd->panOrigin.Y, 32, 32));
}

void TRirIrovevEdod::PaintPanMark(TCanvas* Canvas) {
  PaintData* pd = PD();
  // Drawn only while panning and when a mark image was loaded, at the place it was stored for.
  if (pd->panning && !pd->panMark.isNull())
    gui::DrawImage(Canvas,
                   Bounds(pd->panMarkAt.X, pd->panMarkAt.Y, pd->panMark.width(), pd->panMark.height()),
                   pd->panMark);
}
