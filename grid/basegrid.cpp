// Cell property objects, merged cells, the grid's own lines and the key and
// wheel handling that keeps the focus on base cells.
#include "grid/basegrid.h"

#include <algorithm>
#include <unordered_set>

// Col and Row are where the object was put; after rows or columns move they stay stale until
// RenumberCellProperties runs.
TCellProperties::TCellProperties(TBaseGrid* AOwner, int ACol, int ARow)
    : OwnerGrid(AOwner), Col(ACol), Row(ARow) {}

// Renumbers first, so the repaint lands on the cell the object now lives in rather than on its old
// coordinates; an object without an owner only keeps the value.
void TCellProperties::Repaint() {
  if (!OwnerGrid) return;
  OwnerGrid->RenumberCellProperties();
  OwnerGrid->RepaintStoredCell(Col, Row);
}

void TCellProperties::SetBrushColor(TColor value) {
  brushColor_ = value;
  Repaint();
}

void TCellProperties::SetVAlignment(TVAlignment value) {
  vAlignment_ = value;
  Repaint();
}

void TCellProperties::SetWordWrap(bool value) {
  wordWrap_ = value;
  Repaint();
}

// ---- TBaseGrid

TBaseGrid::TBaseGrid(TComponent* AOwner) : TStringGrid(AOwner) {
  // Lines and cells are painted by DrawShownCell, so the base class's own line width is held at 0
  // and its default drawing off.
  TStringGrid::SetGridLineWidth(0);
  TStringGrid::SetDefaultDrawing(false);
  SetOptions(Options() + TGridOptions{goDrawFocusSelected});
}

TBaseGrid::~TBaseGrid() {
  FreeCellProperties();
}

void TBaseGrid::FreeCellProperties() {
  // Every stored cell holding an object, hidden columns included; a property
  // object that a caller left referenced from two cells is freed once.
  std::unordered_set<TCellProperties*> seen;
  for (const TGridCoord& cell : StoredObjectCells(0, 0, INT32_MAX, INT32_MAX)) {
    TCellProperties* p = Props(cell.X, cell.Y);
    if (!p) continue;
    // The slot is emptied before the delete, and the set lets a shared object be deleted only on
    // its first sighting.
    SetObjects(cell.X, cell.Y, nullptr);
    if (seen.insert(p).second) delete p;
  }
}

// The cast makes any other object kept in the Objects slot, such as one set through SetGridObject,
// read as no properties.
TCellProperties* TBaseGrid::Props(int c, int r) const {
  if (c < 0 || r < 0) return nullptr;
  return dynamic_cast<TCellProperties*>(Objects(c, r));
}

bool TBaseGrid::HasCellProperties(int c, int r) const {
  return Props(c, r) != nullptr;
}

// Only columns are left open: rows stop at RowCount - 1, while every stored column, hidden ones
// included, is scanned.
void TBaseGrid::RenumberCellProperties() {
  if (!propsMoved_) return;
  propsMoved_ = false;
  for (const TGridCoord& cell : StoredObjectCells(0, 0, INT32_MAX, RowCount() - 1)) {
    if (TCellProperties* p = Props(cell.X, cell.Y)) {
      p->Col = cell.X;
      p->Row = cell.Y;
    }
  }
}

// Creates the object on demand, so any later read of this cell finds properties; a negative index
// raises VIruRavaDuriv before anything is stored.
TCellProperties* TBaseGrid::GetCellProperties(int c, int r) {
  CheckCellIndex(c, r);
  RenumberCellProperties();
  TCellProperties* p = Props(c, r);
  if (!p) {
    p = new TCellProperties(this, c, r);
    SetObjects(c, r, p);
  }
  return p;
}

void TBaseGrid::SetCellProperties(int c, int r, TCellProperties* P) {
  TCellProperties* old = Props(c, r);
  // Setting the object already held would otherwise delete the very object just stored.
  if (old == P) return;
  SetObjects(c, r, P);
  delete old;
}

// A cell without properties reads as nullptr, while the setters below create the properties object
// first.
TObject* TBaseGrid::GetObjectEx(int c, int r) const {
  TCellProperties* p = Props(c, r);
  return p ? p->CellObject : nullptr;
}

void TBaseGrid::SetObjectEx(int c, int r, TObject* Value) {
  GetCellProperties(c, r)->CellObject = Value;
}

TObject* TBaseGrid::GetGraphicObjectEx(int c, int r) const {
  TCellProperties* p = Props(c, r);
  return p ? p->GraphicObject : nullptr;
}

void TBaseGrid::SetGraphicObjectEx(int c, int r, TObject* Value) {
  GetCellProperties(c, r)->GraphicObject = Value;
}

// ---- texts

void TBaseGrid::CheckCellIndex(int c, int r) {
  if (c < 0 || r < 0) throw VIruRavaDuriv("Invalid cell accessed");
}

// The event sees the base cell's coordinates and fires only for base rows below
// displTextRowLimit_, which starts at 0. For example, with a limit of 10, reading (4, 5) inside a
// merge based at (2, 3) returns cell (2, 3)'s text, after the event had its say for row 3.
AnsiString TBaseGrid::GetCellEx(int c, int r) {
  CheckCellIndex(c, r);
  // Without property objects there is no merge to resolve.
  TPoint b = StoredObjectCount() > 0 ? BaseCell(c, r) : Point(c, r);
  AnsiString value = Cells(b.X, b.Y);
  if (OnGetDisplText && b.Y < displTextRowLimit_) OnGetDisplText(this, b.X, b.Y, value);
  return value;
}

void TBaseGrid::SetCellEx(int c, int r, const AnsiString& Value) {
  CheckCellIndex(c, r);
  // A cell without properties cannot be in a merge, so the text goes straight to it with no
  // repaint here.
  if (!HasCellProperties(c, r)) {
    SetCells(c, r, Value);
    return;
  }
  TPoint b = BaseCell(c, r);
  SetCells(b.X, b.Y, Value);
  if (Parent()) RepaintStoredCell(b.X, b.Y);
}

// ---- merges

void TBaseGrid::MergeCells(int ACol, int ARow, int SpanX, int SpanY) {
  // SpanX and SpanY count cells, and a non-positive span is ignored. The bounds use AllColCount,
  // so a merge may cover hidden columns.
  if (SpanX < 1 || SpanY < 1) return;
  if (ACol < 0 || ARow < 0 || ACol + SpanX > AllColCount() || ARow + SpanY > RowCount())
    throw VIruRavaDuriv("Merged cells outside the grid");
  // A merge that overlaps an earlier one would leave cells claimed by two
  // base cells; the earlier merges give way.
  for (int r = ARow; r < ARow + SpanY; ++r)
    for (int c = ACol; c < ACol + SpanX; ++c)
      if (IsMergedCell(c, r)) SplitCells(c, r);
  // The base keeps its extent beyond itself, and each covered cell keeps its offset from the base,
  // which BaseCell subtracts. For example, MergeCells(2, 3, 3, 2) gives the base (2, 3) spans (2,
  // 1), and cell (4, 4) the offset (2, 1), which leads back to (2, 3). A 1 x 1 merge leaves spans
  // (0, 0).
  for (int r = ARow; r < ARow + SpanY; ++r) {
    for (int c = ACol; c < ACol + SpanX; ++c) {
      TCellProperties* p = GetCellProperties(c, r);
      if (c == ACol && r == ARow) {
        p->IsBaseCell = true;
        p->CellSpanX = SpanX - 1;
        p->CellSpanY = SpanY - 1;
      } else {
        p->IsBaseCell = false;
        p->CellSpanX = c - ACol;
        p->CellSpanY = r - ARow;
      }
    }
  }
  // Repainting waits until every cell holds its final values, so ShownMerge reads the finished
  // merge.
  for (int r = ARow; r < ARow + SpanY; ++r)
    for (int c = ACol; c < ACol + SpanX; ++c) RepaintStoredCell(c, r);
}

void TBaseGrid::SplitCells(int ACol, int ARow) {
  TPoint b = BaseCell(ACol, ARow);
  TCellProperties* base = GetCellProperties(b.X, b.Y);
  // The spans are read before the loop, which resets the base's own spans to -1. On a cell outside
  // any merge both are -1, so the loops run zero times, and only a properties object is created.
  const int sx = base->CellSpanX, sy = base->CellSpanY;
  for (int r = b.Y; r <= b.Y + sy; ++r) {
    for (int c = b.X; c <= b.X + sx; ++c) {
      TCellProperties* p = GetCellProperties(c, r);
      p->IsBaseCell = true;
      p->CellSpanX = -1;
      p->CellSpanY = -1;
    }
  }
  for (int r = b.Y; r <= b.Y + sy; ++r)
    for (int c = b.X; c <= b.X + sx; ++c) RepaintStoredCell(c, r);
}

TPoint TBaseGrid::BaseCell(int c, int r) const {
  TCellProperties* p = Props(c, r);
  // A cell without properties, a base cell and an unmerged cell (-1) all give themselves.
  if (!p || p->IsBaseCell || p->CellSpanX == -1 || p->CellSpanY == -1) return Point(c, r);
  return Point(c - p->CellSpanX, r - p->CellSpanY);
}

bool TBaseGrid::IsBaseCell(int c, int r) const {
  TCellProperties* p = Props(c, r);
  return !p || p->IsBaseCell;
}

bool TBaseGrid::IsBaseCellEx(int c, int r, int& BCol, int& BRow) const {
  TPoint b = BaseCell(c, r);
  BCol = b.X;
  BRow = b.Y;
  return IsBaseCell(c, r);
}

// Every cell of a merge reports the base's extent beyond itself, so a 3 x 2 merge gives (2, 1) for
// all six cells, and a cell outside any merge gives (0, 0).
TPoint TBaseGrid::CellSpan(int c, int r) const {
  TCellProperties* p = Props(c, r);
  if (!p || p->CellSpanX == -1 || p->CellSpanY == -1) return Point(0, 0);
  TPoint b = BaseCell(c, r);
  TCellProperties* base = Props(b.X, b.Y);
  if (!base) return Point(0, 0);
  return Point(base->CellSpanX, base->CellSpanY);
}

bool TBaseGrid::IsMergedCell(int c, int r) const {
  TCellProperties* p = Props(c, r);
  return p && p->CellSpanX != -1 && p->CellSpanY != -1;
}

bool TBaseGrid::IsXMergedCell(int c, int r) const {
  TPoint b = BaseCell(c, r);
  TCellProperties* base = Props(b.X, b.Y);
  // This holds only where the base's stored extent exceeds one, which means merges of three or
  // more columns.
  return base && base->CellSpanX > 1;
}

bool TBaseGrid::IsYMergedCell(int c, int r) const {
  TCellProperties* p = Props(c, r);
  return p && p->CellSpanY > 1;
}

// Stored columns, including any hidden inside the merge; a single cell gives the rectangle of
// itself.
TGridRect TBaseGrid::FullCell(int c, int r) const {
  TPoint b = BaseCell(c, r);
  TPoint s = CellSpan(c, r);
  return TGridRect{b.X, b.Y, b.X + s.X, b.Y + s.Y};
}

TGridRect TBaseGrid::ShownMerge(int c, int r) const {
  const int d = DisplColOf(c);
  if (!IsMergedCell(c, r)) return TGridRect{d, r, d, r};
  const TPoint b = BaseCell(c, r);
  const TCellProperties* base = Props(b.X, b.Y);
  if (!base || base->CellSpanX < 0 || base->CellSpanY < 0) return TGridRect{d, r, d, r};
  // The display column of a hidden column is that of the next shown one, so
  // the shown part runs from the base's to the one before the column after
  // the merge.
  const int left = DisplColOf(b.X), right = DisplColOf(b.X + base->CellSpanX + 1) - 1;
  return TGridRect{left, b.Y, right, b.Y + base->CellSpanY};
}

TGridRect TBaseGrid::ShownCell(int d, int r) const {
  const int c = RealColOf(d);
  if (!IsMergedCell(c, r)) return TGridRect{d, r, d, r};
  return ShownMerge(c, r);
}

void TBaseGrid::RepaintStoredCell(int c, int r) {
  const int d = DisplColOf(c);
  // A shown column maps back to itself; a hidden one maps to the next shown column instead.
  if (RealColOf(d) == c) {
    RepaintCell(d, r);
    return;
  }
  // A hidden cell shows only through a merge it belongs to.
  const TGridRect s = ShownMerge(c, r);
  if (IsMergedCell(c, r) && s.Right >= s.Left) RepaintCell(s.Left, s.Top);
}

// Gives the smallest positive vertical extent among the merges met in row r over the first
// ColCount columns, or RowCount when there is none. For example, extents 0, 2 and 1 give 1.
int TBaseGrid::MinRowSpan(int r) const {
  int result = RowCount();
  bool any = false;
  for (int c = 0; c < ColCount(); ++c) {
    int y = CellSpan(c, r).Y;
    if (y > 0 && (!any || y < result)) {
      result = y;
      any = true;
    }
  }
  return result;
}

int TBaseGrid::MaxRowSpan(int r) const {
  int result = 0;
  for (int c = 0; c < ColCount(); ++c) result = std::max(result, CellSpan(c, r).Y);
  return result;
}

// True only when at least one column has vertical merges in both rows, and each such column has
// them starting in the same row.
bool TBaseGrid::RowSpanIdentical(int r1, int r2) const {
  bool any = false;
  for (int c = 0; c < ColCount(); ++c) {
    if (CellSpan(c, r1).Y > 0 && CellSpan(c, r2).Y > 0) {
      any = true;
      if (BaseCell(c, r1).Y != BaseCell(c, r2).Y) return false;
    }
  }
  return any;
}

// In each row, two horizontal merges must share their base column, and otherwise the two extents
// must be equal, so an empty grid gives true.
bool TBaseGrid::ColSpanIdentical(int c1, int c2) const {
  for (int r = 0; r < RowCount(); ++r) {
    TPoint s1 = CellSpan(c1, r), s2 = CellSpan(c2, r);
    if (s1.X > 0 && s2.X > 0) {
      if (BaseCell(c1, r).X != BaseCell(c2, r).X) return false;
    } else if (s1.X != s2.X) {
      return false;
    }
  }
  return true;
}

// ---- geometry

namespace {

// A cell this far from the client area shows nowhere; positions are held
// within it, so that millions of rows far from the view neither wrap an
// int nor get summed one by one to the last.
constexpr int64_t kFarExtent = int64_t{1} << 30;

int Saturated(int64_t v) {
  return static_cast<int>(std::clamp(v, -kFarExtent, kFarExtent));
}

}  // namespace

// Left edge of column c: fixed columns from 0, scrollable ones measured from
// the left column, so only the columns between it and c are summed.
int TBaseGrid::ColsLeft(int c) const {
  int64_t x = 0;
  if (c < FixedCols()) {
    for (int i = 0; i < c && x <= kFarExtent; ++i) x += ColWidths(i);
    return Saturated(x);
  }
  x = FixedColsWidth();
  for (int i = LeftCol(); i < c && x <= kFarExtent; ++i) x += ColWidths(i);
  // A column scrolled off to the left gets a negative edge. For example, with LeftCol 5, fixed
  // width 64 and columns 3 and 4 each 50 wide, column 3 starts at 64 - 100 = -36.
  for (int i = c; i < LeftCol() && x >= -kFarExtent; ++i) x -= ColWidths(i);
  return Saturated(x);
}

int TBaseGrid::RowsTop(int r) const {
  int64_t y = 0;
  if (r < FixedRows()) {
    for (int i = 0; i < r && y <= kFarExtent; ++i) y += RowHeights(i);
    return Saturated(y);
  }
  y = FixedRowsHeight();
  for (int i = TopRow(); i < r && y <= kFarExtent; ++i) y += RowHeights(i);
  for (int i = r; i < TopRow() && y >= -kFarExtent; ++i) y -= RowHeights(i);
  return Saturated(y);
}

TRect TBaseGrid::GetCellRect(int c, int r) const {
  const int x = ColsLeft(c), y = RowsTop(r);
  // Right and bottom are clamped too, so a far cell's rectangle never wraps an int.
  return Rect(x, y, Saturated(int64_t{x} + ColWidths(c)), Saturated(int64_t{y} + RowHeights(r)));
}

TRect TBaseGrid::CellRect(int c, int r) const {
  // c is a display column; a merge spans from its first shown cell's rectangle to its last one's.
  if (!IsMergedCell(RealColOf(c), r)) return GetCellRect(c, r);
  const TGridRect s = ShownCell(c, r);
  TRect result = GetCellRect(s.Left, s.Top);
  UnionRect(result, result, GetCellRect(s.Right, s.Bottom));
  return result;
}

TPoint TBaseGrid::CellSize(int c, int r) const {
  TRect rc = CellRect(c, r);
  return Point(rc.Width(), rc.Height());
}

// Through CellRect, a covered cell invalidates its whole shown merge.
void TBaseGrid::RepaintCell(int c, int r) {
  InvalidateRect(CellRect(c, r));
}

int TBaseGrid::FixedColsWidth() const {
  return TStringGrid::FixedColsWidth();
}

int TBaseGrid::FixedRowsHeight() const {
  return TStringGrid::FixedRowsHeight();
}

bool TBaseGrid::IsSelected(int c, int r) const {
  TGridRect s = Selection();
  if (c >= s.Left && c <= s.Right && r >= s.Top && r <= s.Bottom) return true;
  const int real = RealColOf(c);
  TPoint span = CellSpan(real, r);
  // A cell outside any merge, or in a 1 x 1 merge, is selected only through the selection
  // rectangle; any other merged cell also counts when the current cell lies in its shown merge.
  if (!HasCellProperties(real, r) || (span.X == 0 && span.Y == 0)) return false;
  const TGridRect m = ShownCell(c, r);
  return Col() >= m.Left && Col() <= m.Right && Row() >= m.Top && Row() <= m.Bottom;
}

// ---- row and column copies

void TBaseGrid::CopyCols(int A, int B) {
  SetCols(A, *Cols(B));
}

void TBaseGrid::CopyRows(int A, int B) {
  for (int c = 0; c < ColCount(); ++c) {
    // The text is read through the source's merge and written through row A's existing merge
    // before the object is copied. Objects are copied as pointers, so both rows then share
    // property objects, which FreeCellProperties frees once.
    SetCellEx(c, A, GetCellEx(c, B));
    SetObjects(c, A, Objects(c, B));
  }
}

void TBaseGrid::NilCol(int c) {
  for (int r = 0; r < RowCount(); ++r) {
    // Slots are emptied without freeing, which leaves the objects to whoever took them over; texts
    // are written raw, past any merge.
    SetObjects(c, r, nullptr);
    SetCells(c, r, AnsiString());
  }
}

void TBaseGrid::NilRow(int r) {
  for (int c = 0; c < ColCount(); ++c) {
    SetObjects(c, r, nullptr);
    SetCells(c, r, AnsiString());
  }
}

void TBaseGrid::NilCell(int c, int r) {
  // The text goes first, while the cell's properties still lead it to the base; emptying the slot
  // first would write to the cell itself.
  SetCellEx(c, r, AnsiString());
  SetObjects(c, r, nullptr);
}

// ---- properties

void TBaseGrid::SetDefaultDrawing(bool value) {
  defaultDrawing_ = value;
  // The value is only stored; the base class stays off, so DrawCell keeps painting every cell.
  TStringGrid::SetDefaultDrawing(false);
}

void TBaseGrid::SetGridLineWidth(int value) {
  gridLineWidth_ = value;
  TStringGrid::SetGridLineWidth(0);
  Invalidate();
}

void TBaseGrid::SetGridLineColor(TColor value) {
  gridLineColor_ = value;
  Invalidate();
}

// ---- painting

bool TBaseGrid::IsFixed(int, int) {
  // Defaults for a grid with no fixed look, no indentation and no tree nodes.
  return false;
}

int TBaseGrid::NodeIndent(int) {
  return 0;
}

bool TBaseGrid::HasNodes() {
  return false;
}

void TBaseGrid::DrawGridCell(TCanvas* Canvas, int ACol, int ARow, TRect ARect, TGridDrawState) {
  AnsiString text = GetCellEx(ACol, ARow);
  // Centres the text: for example, in a 100-pixel-wide rectangle, a 40-pixel-wide text starts 30
  // pixels in.
  int x = ARect.Left + (ARect.Width() - Canvas->TextWidth(text)) / 2;
  int y = ARect.Top + (ARect.Height() - Canvas->TextHeight(text)) / 2;
  Canvas->TextRect(ARect, x, y, text);
}

void TBaseGrid::GetVisualProperties(int, int, TGridDrawState&, bool, bool, TBrush*, TFont*, TAlignment&,
                                    TVAlignment&, bool&) {}

void TBaseGrid::Paint() {
  // The counter moves before the pass, so that the stamps (which start at 0)
  // let a merge draw in the very first pass too.
  ++paintCounter_;
  inPaintPass_ = true;
  // The guard clears inPaintPass_ even when the base paint throws.
  struct PassEnd {
    bool& flag;
    ~PassEnd() { flag = false; }
  } end{inPaintPass_};
  TStringGrid::Paint();
}

void TBaseGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  TCanvas* cv = Canvas();
  // The hidden last row is filled with the grid colour instead of its content.
  if (ARow == RowCount() - 1 && hideLastRow_) {
    cv->Brush()->SetColor(Color());
    cv->Pen()->SetColor(Color());
    cv->FillRect(ARect);
    return;
  }
  int bc, br;
  const int real = RealColOf(ACol);
  if (!IsBaseCellEx(real, ARow, bc, br)) {
    // A covered cell draws its merge, once per pass, from the merge's first
    // shown cell (the base's, unless the base column is hidden).
    TCellProperties* base = Props(bc, br);
    if (base && base->PaintStamp != paintCounter_) {
      base->PaintStamp = paintCounter_;
      const TGridRect s = ShownCell(ACol, ARow);
      DrawShownCell(s.Left, s.Top, AState);
    }
    return;
  }
  // A base cell stamps itself, so a covered cell met later in the same pass does not draw the
  // merge again.
  if (TCellProperties* p = Props(real, ARow)) p->PaintStamp = paintCounter_;
  DrawShownCell(ACol, ARow, AState);
}

void TBaseGrid::DrawShownCell(int ACol, int ARow, TGridDrawState AState) {
  TCanvas* cv = Canvas();
  const bool fixed = IsFixed(ACol, ARow);
  if (fixed) {
    AState -= gdSelected;
    AState += gdFixed;
  }
  TRect rect = CellRect(ACol, ARow);
  const int fcw = FixedColsWidth(), frh = FixedRowsHeight();
  bool clipped = false;
  // A merge partly scrolled under the fixed columns or rows would paint over them, so drawing is
  // clipped to the scrollable area.
  if ((ACol >= FixedCols() && FixedCols() > 0 && rect.Left < fcw) ||
      (ARow >= FixedRows() && FixedRows() > 0 && rect.Top < frh)) {
    cv->SetClipRect(
        Rect(FixedCols() > 0 ? fcw : 0, FixedRows() > 0 ? frh : 0, ClientWidth(), ClientHeight()));
    clipped = true;
  }
  cv->Pen()->SetWidth(1);
  cv->Font()->Assign(*Font());
  TAlignment halign = taLeftJustify;
  TVAlignment valign = vtaTop;
  bool wrap = false;
  GetVisualProperties(ACol, ARow, AState, false, true, cv->Brush(), cv->Font(), halign, valign, wrap);
  // The pen takes the brush colour so that FillRect draws no visible outline.
  cv->Pen()->SetColor(cv->Brush()->Color());
  cv->FillRect(rect);

  const bool fixedLook = AState.contains(gdFixed);
  int inset = 0;
  bool lines = true;
  if (fixedLook) {
    cv->Pen()->SetColor(clGray);
    cv->Pen()->SetWidth(1);
    inset = 1;
  } else if (gridLineWidth_ > 0) {
    cv->Pen()->SetColor(gridLineColor_);
    cv->Pen()->SetWidth(gridLineWidth_);
    // Half the width rounded up keeps a thick line inside the cell: width 3 gives an inset of 2.
    inset = (gridLineWidth_ + 1) / 2;
  } else {
    lines = false;
  }
  if (ACol == 0 && ARow >= FixedRows()) rect.Left += NodeIndent(ARow);
  if (lines) {
    TGridOptions o = Options();
    bool horz = fixedLook ? o.contains(goFixedHorzLine) : o.contains(goHorzLine);
    // With tree nodes, column 0 draws no horizontal line.
    if (horz && !(ACol == 0 && HasNodes())) {
      cv->MoveTo(rect.Left - inset, rect.Bottom - inset);
      cv->LineTo(rect.Right - inset, rect.Bottom - inset);
    }
    bool vert = fixedLook ? o.contains(goFixedVertLine) : o.contains(goVertLine);
    if (vert) {
      cv->MoveTo(rect.Right - inset, rect.Bottom - inset);
      cv->LineTo(rect.Right - inset, rect.Top - inset);
    }
  }
  // Content is kept clear of the lines: 1 pixel in the fixed look and the line width otherwise,
  // which is 0 when no lines are drawn.
  int shrink = fixedLook ? 1 : gridLineWidth_;
  InflateRect(rect, -shrink, -shrink);
  DrawGridCell(cv, ACol, ARow, rect, AState);
  if (clipped) cv->RemoveClip();
}

// ---- selection and input

bool TBaseGrid::SelectCell(int ACol, int ARow) {
  // Both the old and the new current cells are repainted, each over its whole merge, since their
  // focus look changes.
  RepaintCell(Col(), Row());
  bool result = TStringGrid::SelectCell(ACol, ARow);
  RepaintCell(ACol, ARow);
  return result;
}

void TBaseGrid::SelectBaseCell() {
  if (!HasCellProperties(RealColOf(Col()), Row())) return;
  const TGridRect b = ShownCell(Col(), Row());
  // The move goes to the merge's first shown cell, but never into the fixed area.
  if (b.Left != Col() && b.Left >= FixedCols()) SetCol(b.Left);
  if (b.Top != Row() && b.Top >= FixedRows()) SetRow(b.Top);
}

void TBaseGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The current cell is first placed on the merge's edge, the base class then makes the step, and
  // SelectBaseCell lands on the base of whatever merge is reached.
  if (HasCellProperties(RealColOf(Col()), Row())) {
    // The merge in display columns: its last shown column is where a step
    // to the right starts from.
    const TGridRect m = ShownCell(Col(), Row());
    const TPoint b = Point(m.Left, m.Top);
    const int sx = std::max(0, m.Right - m.Left), sy = std::max(0, m.Bottom - m.Top);
    switch (Key) {
      case VK_NEXT:
        if (VisibleRowCount() + TopRow() - FixedRows() == RowCount() - 1 && hideLastRow_ && RowCount() > 1)
          SetRow(RowCount() - 2);
        break;
      case VK_RIGHT:
        // Stand on the merge's last column so that the step lands after it.
        if (b.X + sx >= Col() && ColCount() - 1 > Col() && ColCount() - 1 > b.X)
          SetCol(std::min(b.X + sx, ColCount() - 1));
        break;
      case VK_DOWN:
        if (b.Y + sy >= Row() && RowCount() - 1 > Row() && RowCount() - 1 > b.Y)
          SetRow(std::min(b.Y + sy, RowCount() - 1));
        break;
      case VK_LEFT:
        // From a covered cell: stand on the base, so the step lands next to the merge.
        if (Col() > b.X && Col() > FixedCols() && b.X > 0) SetCol(std::max(b.X, FixedCols()));
        break;
      case VK_UP:
        if (Row() > b.Y && Row() > FixedRows() && b.Y > 0) SetRow(std::max(b.Y, FixedRows()));
        break;
      default:
        break;
    }
  }
  TStringGrid::KeyDown(Key, Shift);
  SelectBaseCell();
}

bool TBaseGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool result = TStringGrid::DoMouseWheelDown(Shift, MousePos);
  // When the current row has reached the bottom of the visible rows and another row follows, the
  // view scrolls one row further.
  if (VisibleRowCount() - FixedRows() <= Row() - TopRow() && RowCount() - 1 > Row() && hideLastRow_)
    SetTopRow(TopRow() + 1);
  SelectBaseCell();
  return result;
}

bool TBaseGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool result = TStringGrid::DoMouseWheelUp(Shift, MousePos);
  SelectBaseCell();
  return result;
}

void TBaseGrid::TopLeftChanged() {
  TStringGrid::TopLeftChanged();
  // Merges in fixed columns or fixed rows may reach into scrolled rows or columns, so their drawn
  // extent depends on TopRow and LeftCol, and they are repainted after each scroll.
  if (FixedCols() > 0) {
    for (int r = TopRow(); r <= std::min(TopRow() + VisibleRowCount(), RowCount() - 1); ++r)
      for (int c = 0; c < FixedCols(); ++c)
        if (IsMergedCell(RealColOf(c), r)) RepaintCell(c, r);
  }
  if (FixedRows() > 0) {
    for (int c = LeftCol(); c <= std::min(LeftCol() + VisibleColCount(), ColCount() - 1); ++c)
      for (int r = 0; r < FixedRows(); ++r)
        if (IsMergedCell(RealColOf(c), r)) RepaintCell(c, r);
  }
}

AnsiString TBaseGrid::GetEditText(int ACol, int ARow) {
  return TStringGrid::GetEditText(ACol, ARow);
}

void TBaseGrid::SetEditText(int ACol, int ARow, const AnsiString& Value) {
  TStringGrid::SetEditText(ACol, ARow, Value);
}
