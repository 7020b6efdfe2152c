// Drag and drop on the grid: its drop target, registered on the grid's window
// while DragDropSettings.OleDropTarget is on, and its drop source.
#include <QCursor>
#include <algorithm>

#include "grid/griddragdrop.h"
#include "grid/zovobj.h"

// ---- the grid's side

TGridDropTarget* TRirIrovevEdod::DropTarget() {
  if (!dropTarget_ && !editorsGone_) dropTarget_ = new TGridDropTarget(this);
  return dropTarget_;
}

// ---- TGridDropTarget

TGridDropTarget::TGridDropTarget(TRirIrovevEdod* AGrid) : TComponent(AGrid), grid_(AGrid) {}

// The arrows and the caption are the grid's own, shared with its row and
// column moves.
TArrowWindow* TGridDropTarget::UpArrow() {
  return grid_->MoveArrow(arrUp);
}

TArrowWindow* TGridDropTarget::DownArrow() {
  return grid_->MoveArrow(arrDown);
}

TArrowWindow* TGridDropTarget::RightArrow() {
  // The arrow of the left-hand window points right, at the row.
  return grid_->MoveArrow(arrLeft);
}

TPopupButton* TGridDropTarget::DragCaption() {
  return grid_->FloatingHeader();
}

void TGridDropTarget::HideArrows(bool up, bool down, bool right) {
  if (up) UpArrow()->Hide();
  if (down) DownArrow()->Hide();
  if (right) RightArrow()->Hide();
}

void TGridDropTarget::DragEnter(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) {
  TDragDropSettings* s = grid_->DragDropSettings();
  SetAcceptText(s->OleAcceptText());
  SetAcceptFiles(s->OleAcceptFiles());
  TZGDropTarget::DragEnter(Data, KeyState, Pt, Effect);
}

bool TGridDropTarget::RichTextAware() const {
  // This grid's own setting, whatever another grid made of the process-wide one.
  return grid_->DragDropSettings()->OleDropRTF();
}

void TGridDropTarget::DragMouseMove(TPoint Pt, bool& Allow, TDropFormats Formats) {
  TRirIrovevEdod* g = grid_;
  int c = -1, r = -1;
  g->ScreenToCell(Pt, c, r);
  if (Formats.contains(dfFile) && AcceptFiles() && !Formats.contains(dfCol)) {
    // A file is loaded into the whole grid, not into the cell under the
    // mouse: it is taken anywhere over the grid, also below the last row,
    // and no insertion point is shown.
    g->KillDragTimer();
    if (g->OnOleDragOver) g->OnOleDragOver(g, r, c, Allow);
    HideArrows(true, true, true);
    return;
  }
  Allow = c >= 0 && r >= 0;
  const bool colDrag = Formats.contains(dfCol);
  bool scrolled = false;
  if (Allow && !colDrag) {
    // Near the top and bottom edge the grid scrolls a row, and goes on
    // scrolling on the drag timer while the drag rests there.
    if (r == 0 && g->TopRow() > g->FixedRows()) {
      g->SetTopRow(g->TopRow() - 1);
      scrolled = true;
    } else if (r == g->TopRow() + g->VisibleRowCount() && g->TopRow() < g->RowCount() - 1) {
      g->SetTopRow(g->TopRow() + 1);
      scrolled = true;
    }
  }
  if (scrolled) {
    g->RunDragTimer(TRirIrovevEdod::TDragScroll::Drop, Pt);
  } else {
    g->KillDragTimer();
  }
  if (colDrag) {
    Allow = Allow && r < g->FixedRows() && c >= g->FixedCols();
  } else if (Allow && r < g->FixedRows() && !(g->RowCount() == 1 && g->FixedRowAlways())) {
    Allow = false;
  }
  if (g->OnOleDragOver) g->OnOleDragOver(g, r, c, Allow);
  if (!Allow) {
    HideArrows(true, true, true);
    return;
  }
  if (colDrag) {
    // The insertion line at the cell's left edge, between two arrows.
    const TRect rc = g->CellRect(c, r);
    const TPoint top = g->ClientToScreen(Point(rc.Left, rc.Top));
    const TPoint bottom = g->ClientToScreen(Point(rc.Left, rc.Bottom));
    DownArrow()->SetBounds(top.X - 5, top.Y - 8, 11, 11);
    DownArrow()->Show();
    UpArrow()->SetBounds(bottom.X - 5, bottom.Y, 11, 11);
    UpArrow()->Show();
    return;
  }
  const int row = r == 0 && g->FixedRowAlways() ? 1 : r;
  const TRect rc = g->CellRect(c, std::min(row, g->RowCount() - 1));
  int x = rc.Left - 12;
  if (g->DragDropSettings()->OleEntireRows()) x = g->CellRect(0, std::min(row, g->RowCount() - 1)).Right - 12;
  const TPoint at = g->ClientToScreen(Point(x, rc.Top));
  RightArrow()->SetBounds(at.X, at.Y, 11, 11);
  RightArrow()->Show();
}

void TGridDropTarget::DragMouseLeave() {
  grid_->KillDragTimer();
  HideArrows(true, true, true);
}

void TGridDropTarget::Drop(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) {
  grid_->KillDragTimer();
  TZGDropTarget::Drop(Data, KeyState, Pt, Effect);
}

void TGridDropTarget::DropText(TPoint Pt, const AnsiString& Text) {
  TRirIrovevEdod* g = grid_;
  int c = -1, r = -1;
  g->ScreenToCell(Pt, c, r);
  bool allow = true;
  const TPoint size = g->PasteSize(Text.c_str());
  if (g->Options().contains(goRowSelect)) c = g->DragDropSettings()->OleEntireRows() ? 0 : g->FixedCols();
  // A drop beside the cells has nowhere to go.
  if (c < 0 || r < 0) allow = false;
  if (allow && g->OnOleDrop) g->OnOleDrop(g, r, c, Text, allow);
  if (allow) {
    if (r <= sourceSelection_.Top) {
      sourceSelection_.Top += size.Y;
      sourceSelection_.Bottom += size.Y;
    }
    if (r == 0 && g->FixedRowAlways() && g->RowCount() == 1) r = 1;
    if (g->DragDropSettings()->OleInsertRows()) {
      const bool below = g->TopRow() > g->FixedRows();
      g->InsertRows(r, size.Y);
      if (below) g->SetTopRow(g->TopRow() + 1);
    }
    g->PasteText(c, r, Text.c_str());
    c = std::max(c, g->FixedCols());
    const int right = g->Options().contains(goRowSelect) ? c + size.X - g->FixedCols() : c + size.X - 1;
    g->SelectRange(c, right, r, r + size.Y - 1);
  }
  HideArrows(false, true, true);
  DragCaption()->Hide();
  if (allow && g->OnOleDropped) g->OnOleDropped(g, g->Selection());
}

void TGridDropTarget::DropRTF(TPoint Pt, const AnsiString& RTF) {
  TRirIrovevEdod* g = grid_;
  int c = -1, r = -1;
  g->ScreenToCell(Pt, c, r);
  bool allow = c >= 0 && r >= 0;
  if (allow && g->OnOleDrop) g->OnOleDrop(g, r, c, RTF, allow);
  if (allow) g->SetCellEx(g->RealColIndex(c), r, RTF);
  HideArrows(true, true, true);
}

void TGridDropTarget::DropCol(TPoint Pt, int Col) {
  TRirIrovevEdod* g = grid_;
  int c = -1, r = -1;
  g->ScreenToCell(Pt, c, r);
  HideArrows(true, true, false);
  DragCaption()->Hide();
  // The grid itself moves nothing: the application decides.
  if (g->OnOleDropCol) g->OnOleDropCol(g, r, c, Col);
}

void TGridDropTarget::DropFiles(TPoint, TStrings* Files) {
  TRirIrovevEdod* g = grid_;
  if (Files && Files->Count() == 1) {
    const AnsiString name = Files->Strings(0);
    const AnsiString upper = UpperCase(name);
    bool allow = true;
    if (upper.find(".CSV") != AnsiString::npos) {
      if (g->OnOleDrop) g->OnOleDrop(g, -1, -1, name, allow);
      if (allow) g->LoadFromCSV(name);
    }
    if (upper.find(".XLS") != AnsiString::npos) {
      if (g->OnOleDrop) g->OnOleDrop(g, -1, -1, name, allow);
      if (allow) g->LoadFromXLS(name);
    }
  }
  HideArrows(false, true, true);
}

// ---- TGridDropSource

void TGridDropSource::CurrentEffect(int32_t Effect) {
  if (Effect == DROPEFFECT_COPY || Effect == DROPEFFECT_MOVE) lastEffect_ = Effect;
}

void TGridDropSource::QueryDrag() {
  TPopupButton* caption = grid_->DropTarget() ? grid_->DropTarget()->DragCaption() : nullptr;
  if (!caption) return;
  const QPoint p = QCursor::pos();
  caption->SetBounds(p.x(), p.y() - caption->Height(), caption->Width(), caption->Height());
}
