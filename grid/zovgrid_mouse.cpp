// What the grid does while the mouse moves over it and the hints it shows;
// column and row sizing with the proportional resize of the others; scroll
// hints; the mouse wheel; and middle-button panning (a mark at the press
// point, direction cursors, the current cell moved towards the mouse every
// 10 ms).
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "grid/cellgraphic.h"
#include "grid/minihtml.h"
#include "grid/paintdata.h"
#include "grid/zovgrid.h"
#include "platform/gui/resources.h"
#include "platform/gui/textdraw.h"

using gridpaint::PaintData;

namespace {

constexpr int kPanTimer = 999;
constexpr int kPanDeadZone = 5;

}  // namespace

void TRirIrovevEdod::InvalidateGridRect(const TGridRect& R) {
  TRect a = CellRect(R.Left, R.Top), b = CellRect(R.Right, R.Bottom), u;
  UnionRect(u, a, b);
  if (!IsRectEmpty(u)) InvalidateRect(u);
}

THTMLHintWindow* TRirIrovevEdod::SizingHint() const {
  if (!PD()->hint) PD()->hint = std::make_unique<THTMLHintWindow>(nullptr);
  return PD()->hint.get();
}

bool TRirIrovevEdod::AnchorAt(int Col, int Row, int X, int Y, AnsiString& Anchor) {
  Anchor.clear();
  if (Col < 0 || Row < 0 || Col >= ColCountEx() || Row >= RowCountEx()) return false;
  AnsiString s = Cells(RemapCol(Col), Row);
  if (TextType(s, EnableHTML()) != ttHTML) return false;
  TRect r = CellRect(Col, Row);
  OffsetRect(r, 2, 2);
  TGridDrawState state;
  TAlignment ha = taLeftJustify;
  TVAlignment va = vtaTop;
  bool ww = false;
  GetVisualProperties(Col, Row, state, false, false, Canvas()->Brush(), Canvas()->Font(), ha, va, ww);
  int w = 0, h = 0;
  HTMLRender(Canvas(), s, r, false, true, false, X, Y, Anchor, w, h);
  return !Anchor.empty();
}

void TRirIrovevEdod::MouseMove(TShiftState Shift, int X, int Y) {
  PaintData* pd = PD();
  int col = -1, row = -1;
  MouseToCell(X, Y, col, row);
  // While panning the mouse is captured and its place steers the pan.
  if (pd->panning) pd->panMouse = Point(X, Y);
  if (GridState() != gsColSizing && GridState() != gsRowSizing && (pd->colSized || pd->rowSized))
    HideSizingHint();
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
    bool special = false;
    SetCursorState(0);
    if (row >= 0 && col >= 0) {
      if (row < FixedRows() && col < FixedCols() && MouseActions()->AllSelect()) {
        SetCursorState(3);
      } else if (row < FixedRows() && col >= FixedCols() && MouseActions()->ColSelect() &&
                 !InSizeZone(X, Y)) {
        SetCursorState(1);
      } else if (col < FixedCols() && row >= FixedRows() && MouseActions()->RowSelect() &&
                 !InSizeZone(X, Y)) {
        SetCursorState(2);
      }
      special = CursorState() != 0;
    }
    if (col >= 0 && row >= 0 && col < ColCountEx() && row < RowCountEx()) {
      AnsiString s = Cells(RemapCol(col), row);
      TTextType t = TextType(s, EnableHTML());
      if (URLShow() && t != ttHTML && IsURL(s)) {
        special = true;
        SetCursor(crHandPoint);
      }
      if (t == ttHTML) {
        AnsiString anchor;
        if (AnchorAt(col, row, X, Y, anchor)) {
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
    if (!special && Cursor() != pd->savedCursor) SetCursor(pd->savedCursor);
    if (pd->hintCell.X >= 0 && (pd->hintCell.X != col || pd->hintCell.Y != row)) {
      pd->hintCell = Point(-1, -1);
      if (Handle()) Handle()->setToolTip(QString());
    }
    if (MouseSelecting() && SelectionRectangle() && !(Selection() == pd->lastSelection)) {
      InvalidateGridRect(Selection());
      InvalidateGridRect(pd->lastSelection);
      pd->lastSelection = Selection();
    }
  }
  TBaseGrid::MouseMove(Shift, X, Y);
  if (!Designing() && HintShowSizing() && (GridState() == gsColSizing || GridState() == gsRowSizing)) {
    AnsiString text;
    TRect anchor;
    if (GridState() == gsColSizing) {
      int c = SizingIndexOf(true);
      anchor = CellRect(c, FixedRows() > 0 ? 0 : TopRow());
      text = "cw=<b>" + IntToStr(c >= 0 ? ColWidths(c) : 0) + "</b>";
    } else {
      int r = SizingIndexOf(false);
      anchor = CellRect(0, r);
      text = "rh=<b>" + IntToStr(r >= 0 ? RowHeights(r) : 0) + "</b>";
    }
    THTMLHintWindow* hint = SizingHint();
    TRect hr = hint->CalcHintRect(200, text, nullptr);
    TPoint p = ClientToScreen(Point(anchor.Left, anchor.Top));
    OffsetRect(hr, p.X, p.Y);
    hint->SetColor(HintColor());
    hint->ActivateHint(hr, text);
    pd->hintShowing = true;
  }
}

int TRirIrovevEdod::SizingIndexOf(bool column) const {
  // The first change of a drag tells which line is sized; the others change
  // only after it.
  if (PD()->sizingIndex >= 0) return PD()->sizingIndex;
  const std::vector<int>& start = PD()->sizeStart;
  int n = column ? ColCountEx() : RowCountEx();
  for (int i = 0; i < n && i < static_cast<int>(start.size()); ++i)
    if ((column ? ColWidths(i) : RowHeights(i)) != start[static_cast<size_t>(i)])
      return PD()->sizingIndex = i;
  return -1;
}

void TRirIrovevEdod::HideSizingHint() {
  if (PD()->hint) PD()->hint->Hide();
  PD()->hintShowing = false;
  PD()->colSized = PD()->rowSized = false;
  PD()->sizingIndex = -1;
}

void TRirIrovevEdod::ColWidthsChanged() {
  PaintData* pd = PD();
  if (!pd->stretching) StretchRightColumn();
  TBaseGrid::ColWidthsChanged();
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
  if (OnEndColumnSize) OnEndColumnSize(this, sized);
}

void TRirIrovevEdod::RowHeightsChanged() {
  PaintData* pd = PD();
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
  if (OnEndRowSize) OnEndRowSize(this, sized);
}

void TRirIrovevEdod::ShowHintProc(AnsiString& HintStr, bool& CanShow, THintInfo& HintInfo) {
  HintInfo.HintColor = HintColor();
  int col = -1, row = -1;
  MouseToCell(HintInfo.CursorPos.X, HintInfo.CursorPos.Y, col, row);
  if (col < 0 || row < 0) return;
  PD()->hintCell = Point(col, row);
  TRect r = CellRect(col, row);
  int c = RemapCol(col);
  AnsiString s = Cells(c, row);
  if (AnchorHint() && TextType(s, EnableHTML()) == ttHTML) {
    AnsiString anchor;
    if (AnchorAt(col, row, HintInfo.CursorPos.X, HintInfo.CursorPos.Y, anchor)) {
      if (OnAnchorHint) OnAnchorHint(this, row, c, anchor);
      HintStr = anchor;
    }
  }
  if (IsComment(c, row, HintStr))
    HintInfo.HintPos = Point(r.Right, r.Top);
  else
    HintInfo.HintPos = Point(r.Left, r.Bottom + 6);
  bool scrollable = col >= FixedCols() && row >= FixedRows() && col < ColCountEx() - FixedRightCols() &&
                    row < RowCountEx() - FixedFooters();
  if (HintShowCells() && scrollable) {
    HintInfo.HintPos.Y = r.Top;
    HintStr = s;
  }
  if (HintShowLargeText() && scrollable && GetCellTextSize(c, row).X > ColWidths(col)) {
    HintInfo.HintPos.Y = r.Top;
    HintStr = s;
  }
  if (OnGridHint) OnGridHint(this, row, col, HintStr);
  HintInfo.HintPos = ClientToScreen(HintInfo.HintPos);
  CanShow = true;
}

AnsiString TRirIrovevEdod::ScrollHintText(bool Vertical, int Pos) {
  AnsiString text;
  if (Vertical) {
    int n = MulDiv(Pos, RowCountEx() - VisibleRowCount() - FixedRows(), 127) + FixedRows();
    text = "Row : " + IntToStr(n);
    if (OnScrollHint) OnScrollHint(this, n, text);
  } else {
    int n = MulDiv(Pos, ColCountEx() - VisibleColCount() - FixedCols(), 127) + FixedCols();
    text = "Col : " + IntToStr(n);
    if (OnScrollHint) OnScrollHint(this, n, text);
  }
  return text;
}

// ---- the wheel and panning

bool TRirIrovevEdod::Wheel(bool Down, TShiftState Shift) {
  if (Panning()) return true;
  int n = std::max(1, PD()->wheelLines);
  if (Shift.contains(ssCtrl) && IntelliZoom()) {
    Zoom(Down ? n : -n);
    return true;
  }
  if (!EnableWheel()) return false;
  int r = Down ? Row() + n : Row() - n;
  r = std::clamp(r, FixedRows(), std::max(FixedRows(), RowCountEx() - FixedFooters() - 1));
  int c = std::clamp(Col(), FixedCols(), std::max(FixedCols(), ColCountEx() - 1));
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

TIntelliPan TRirIrovevEdod::IntelliPanDirection() const {
  return PD()->panDirection;
}

void TRirIrovevEdod::SetIntelliPanDirection(TIntelliPan Value) {
  PD()->panDirection = Value;
}

int TRirIrovevEdod::PanCursorId() const {
  return PD()->panCursor;
}

void TRirIrovevEdod::SetPanCursor(int id) {
  PD()->panCursor = id;
  if (Handle()) Handle()->setCursor(gui::LoadCursorResource(id));
}

void TRirIrovevEdod::PanButton(TMouseButton Button, int X, int Y) {
  PaintData* pd = PD();
  bool panEnabled = IntelliPan() && pd->panDirection != ipNone;
  if (pd->panning) {
    EndPan();
    return;
  }
  if (Button != mbMiddle || !panEnabled) return;
  pd->panning = true;
  pd->panOrigin = Point(static_cast<uint16_t>(X), static_cast<uint16_t>(Y));
  pd->panMouse = pd->panOrigin;
  SetPanCursor(8000);
  SetShowHint(false);
  SetGridTimer(kPanTimer, 10);
  if (Handle()) Handle()->grabMouse();
  DrawIntelliFocusPoint();
}

void TRirIrovevEdod::EndPan() {
  PaintData* pd = PD();
  if (!pd->panning) return;
  if (Handle()) {
    Handle()->releaseMouse();
    Handle()->unsetCursor();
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
  int dx = p.X < pd->panOrigin.X - kPanDeadZone ? -1 : p.X > pd->panOrigin.X + kPanDeadZone ? 1 : 0;
  int dy = p.Y < pd->panOrigin.Y - kPanDeadZone ? -1 : p.Y > pd->panOrigin.Y + kPanDeadZone ? 1 : 0;
  if (pd->panDirection == ipHorizontal) dy = 0;
  if (pd->panDirection == ipVertical) dx = 0;
  static const int kCursor[3][3] = {// [dy + 1][dx + 1]
                                    {8006, 8004, 8005},
                                    {8002, 8000, 8003},
                                    {8008, 8001, 8007}};
  int cursor = kCursor[dy + 1][dx + 1];
  int row = Row(), col = Col();
  int lastRow = RowCountEx() - FixedFooters() - 1, lastCol = ColCountEx() - FixedRightCols() - 1;
  row = std::clamp(row, FixedRows(), std::max(FixedRows(), lastRow));
  col = std::clamp(col, FixedCols(), std::max(FixedCols(), lastCol));
  if ((dx == -1 && col > FixedCols()) || (dx == 1 && col < lastCol)) {
    int target = col + dx;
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
  const char* name = pd->panDirection == ipVertical     ? "INTLI3"
                     : pd->panDirection == ipHorizontal ? "INTLI2"
                     : pd->panDirection == ipBoth       ? "INTLI1"
                                                        : nullptr;
  if (!name) return;
  QImage mark = gui::LoadBitmapResource(name);
  if (mark.isNull()) return;
  // The mark's see-through colour becomes white, as its copy onto the grid shows it.
  QImage shown = mark.convertToFormat(QImage::Format_RGB32);
  QRgb key = shown.pixel(0, 0);
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, y) == key) shown.setPixel(x, y, qRgb(255, 255, 255));
  pd->panMark = shown;
  pd->panMarkAt = pd->panOrigin;
  InvalidateRect(Bounds(pd->panOrigin.X, pd->panOrigin.Y, shown.width(), shown.height()));
}

void TRirIrovevEdod::EraseIntelliFocusPoint() {
  PaintData* pd = PD();
  pd->panMark = QImage();
  InvalidateRect(Bounds(pd->panOrigin.X, pd->panOrigin.Y, 32, 32));
}

void TRirIrovevEdod::PaintPanMark(TCanvas* Canvas) {
  PaintData* pd = PD();
  if (pd->panning && !pd->panMark.isNull())
    gui::DrawImage(Canvas,
                   Bounds(pd->panMarkAt.X, pd->panMarkAt.Y, pd->panMark.width(), pd->panMark.height()),
                   pd->panMark);
}
