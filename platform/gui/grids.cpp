// The string grid base on a QAbstractScrollArea. The scroll area only carries
// the scroll bars and delivers input; layout, painting, hit testing and
// scrolling are the grid's own, in whole rows and columns, so every operation
// walks only the cells in view.
#include "platform/gui/grids.h"

#include <sys/mman.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/gui/customctrl.h"
#include "platform/gui/qtext.h"
#include "platform/gui/screen.h"

namespace {

// The timer that grows a selection dragged past the cells: its id among the
// grid's timers (derived grids keep theirs apart) and its period.
constexpr int kSelectTimer = 2;
constexpr int kSelectScrollMs = 60;
// How long a hint stays up, and how far under the pointer it shows by
// default (the class library's pause and the height of its pointer).
constexpr int kHintHidePause = 2500;
constexpr int kHintBelowPointer = 20;

}  // namespace

// The class library's single border: the system's two-pixel sunken edge.
constexpr int kSingleBorder = QFrame::WinPanel | QFrame::Sunken;

// Delivers the scroll area's events to the grid's overridable handlers.
class GridArea : public QAbstractScrollArea {
 public:
  explicit GridArea(TCustomGrid* grid) : grid_(grid) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(kSingleBorder);
    viewport()->setAutoFillBackground(false);
    // The grid paints every pixel of its client area (Paint fills it first):
    // what lies beneath (a group box's frame, a form) is not painted again
    // at every repaint of the cells.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
      if (grid_->updatingScroll_) return;
      gui::Guarded([&] { grid_->ScrollBarMoved(true, v); });
    });
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
      if (grid_->updatingScroll_) return;
      gui::Guarded([&] { grid_->ScrollBarMoved(false, v); });
    });
  }

  // Qt lays the viewport out only once the area is shown; until then it
  // takes the area inside the frame, so the client size is right before the
  // grid is first shown (scroll bars appear only when shown and needed).
  void Relayout() {
    QRect r = contentsRect();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
      r.setRight(r.right() - verticalScrollBar()->sizeHint().width());
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
      r.setBottom(r.bottom() - horizontalScrollBar()->sizeHint().height());
    viewport()->setGeometry(r);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    gui::Guarded([&] { grid_->PaintTo(p); });
  }
  bool viewportEvent(QEvent* e) override {
    switch (e->type()) {
      case QEvent::ToolTip: {
        // Qt's tool-tip event is the window system's word that the mouse rests.
        const QPoint p = static_cast<QHelpEvent*>(e)->pos();
        gui::Guarded([&] { grid_->MouseRested(TPoint{p.x(), p.y()}); });
        return true;
      }
      case QEvent::Leave:
        // A hint shown under the pointer takes it from the cells for the
        // window system, though the mouse never moved off them.
        if (!viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
          gui::Guarded([this] { grid_->CancelHint(); });
        break;
      default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(e);
  }
  bool event(QEvent* e) override {
    const bool handled = QAbstractScrollArea::event(e);
    if (e->type() == QEvent::Paint) {
      QPainter p(this);
      TCanvas canvas;
      canvas.SetHandle(&p);
      gui::Guarded([&] { grid_->WMNCPaint(&canvas); });
      canvas.SetHandle(nullptr);
    }
    return handled;
  }
  void scrollContentsBy(int, int) override {}
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    gui::Guarded([&] { grid_->Resize(); });
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, 0); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, 1); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, 2); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, 3); }
  void wheelEvent(QWheelEvent* e) override {
    int delta = e->angleDelta().y();
    if (delta == 0) return;
    TShiftState shift = gui::ShiftFromQt(e->modifiers(), e->buttons());
    QPoint p = e->position().toPoint();
    gui::Guarded([&] { grid_->DoWheel(delta, shift, TPoint{p.x(), p.y()}); });
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override {
    gui::Guarded([this] { grid_->CancelHint(); });
    uint16_t key = gui::VirtualKeyFromQt(e->key());
    TShiftState shift = gui::ShiftFromQt(e->modifiers(), Qt::NoButton);
    grid_->keypad_ = e->modifiers().testFlag(Qt::KeypadModifier);
    QPointer<QWidget> alive(this);
    if (key != 0) gui::Guarded([&] { grid_->DoKeyDown(key, shift); });
    if (!alive) return;
    AnsiString text = gui::FromQ(e->text());
    if (text.size() == 1 && key != VK_TAB) gui::Guarded([&] { grid_->DoKeyPress(text[0]); });
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    uint16_t key = gui::VirtualKeyFromQt(e->key());
    if (key == 0) return;
    TShiftState shift = gui::ShiftFromQt(e->modifiers(), Qt::NoButton);
    gui::Guarded([&] { grid_->KeyUp(key, shift); });
  }
  void focusInEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusInEvent(e);
    gui::Guarded([this] { grid_->DoEnter(); });
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QAbstractScrollArea::focusOutEvent(e);
    gui::Guarded([this] { grid_->DoExit(); });
    viewport()->update();
  }
  bool focusNextPrevChild(bool next) override {
    // With tabs enabled the Tab key moves between cells, not between controls.
    if (grid_->Options().contains(goTabs)) return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
  }
  void timerEvent(QTimerEvent* e) override {
    auto it = grid_->timers_.find(e->timerId());
    if (it == grid_->timers_.end()) return QAbstractScrollArea::timerEvent(e);
    int id = it->second;
    gui::Guarded([&] { grid_->TimerEvent(id); });
  }

 private:
  void Mouse(QMouseEvent* e, int kind) {
    TShiftState shift = gui::ShiftFromQt(e->modifiers(), e->buttons());
    TMouseButton b = gui::ButtonFromQt(e->button());
    QPoint p = e->position().toPoint();
    gui::Guarded([&] {
      if (kind < 2) grid_->CancelHint();
      switch (kind) {
        case 0:
          grid_->DoMouseDown(b, shift, p.x(), p.y());
          break;
        case 1:
          grid_->DoMouseDown(b, shift + TShiftState{ssDouble}, p.x(), p.y());
          break;
        case 2:
          grid_->DoMouseMove(shift, p.x(), p.y());
          break;
        default:
          grid_->DoMouseUp(b, shift, p.x(), p.y());
          break;
      }
    });
  }

  TCustomGrid* grid_;
};

// ---- in-place editor

TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : TCustomMaskEdit(grid), grid_(grid) {
  SetVisibleFlagOnly(false);
  if (Handle()) Handle()->hide();
  LineEdit()->setFrame(false);
  QObject::connect(LineEdit(), &QLineEdit::textEdited, LineEdit(), [this](const QString&) {
    // A masked text changes only through the mask, which reports it itself.
    if (!IsMasked()) gui::Guarded([this] { Store(); });
  });
}

void TInplaceEdit::Store() {
  if (grid_->CanEditModify()) grid_->SetEditText(grid_->Col(), grid_->Row(), Text());
}

void TInplaceEdit::MaskedChange() {
  Store();
}

void TInplaceEdit::UpdateContents() {
  SetEditMask(grid_->GetEditMask(grid_->Col(), grid_->Row()));
  original_ = grid_->GetEditText(grid_->Col(), grid_->Row());
  SetText(original_);
  SelectAll();
}

void TInplaceEdit::SetBoundsForCell(const TRect& cellRect) {
  SetBounds(cellRect.Left, cellRect.Top, cellRect.Width(), cellRect.Height());
}

void TInplaceEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomMaskEdit::KeyDown(Key, Shift);
  switch (Key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      grid_->DoKeyDown(Key, Shift);
      Key = 0;
      break;
    case VK_TAB:
      if (grid_->Options().contains(goTabs)) {
        grid_->DoKeyDown(Key, Shift);
        Key = 0;
      }
      break;
    default:
      break;
  }
}

void TInplaceEdit::KeyPress(char& Key) {
  TCustomMaskEdit::KeyPress(Key);
  if (Key == '\r') {
    if (!grid_->Options().contains(goAlwaysShowEditor)) grid_->HideEditor();
    Key = 0;
  } else if (Key == 27) {
    // Escape gives the cell its text from before the editing back.
    grid_->SetEditText(grid_->Col(), grid_->Row(), original_);
    SetText(original_);
    if (!grid_->Options().contains(goAlwaysShowEditor)) grid_->HideEditor();
    Key = 0;
  }
}

// ---- TCustomGrid

TCustomGrid::TCustomGrid(TComponent* AOwner) : TWinControl(AOwner), canvas_(std::make_unique<TCanvas>()) {
  options_ = {goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
  colWidths_.assign(static_cast<size_t>(colCount_), defaultColWidth_);
  area_ = new GridArea(this);
  hintHide_ = new QTimer(area_);
  hintHide_->setSingleShot(true);
  QObject::connect(hintHide_, &QTimer::timeout, area_, [this] {
    if (hintWindow_) hintWindow_->Hide();
  });
  SetOwnInput(true);
  SetTabStop(true);
  SetWidget(area_);
  SetColor(clWindow);
  SetBounds(0, 0, 320, 120);
}

TCustomGrid::~TCustomGrid() {
  for (auto& [qtId, id] : timers_) area_->killTimer(qtId);
  timers_.clear();
}

void TCustomGrid::SetBorderStyle(TBorderStyle value) {
  borderStyle_ = value;
  area_->setFrameStyle(value == bsNone ? int(QFrame::NoFrame) : kSingleBorder);
  area_->Relayout();
}

QAbstractScrollArea* TCustomGrid::ScrollArea() const {
  return area_;
}

QWidget* TCustomGrid::ChildHost() const {
  return area_ ? area_->viewport() : Handle();
}

TRect TCustomGrid::ClientRect() const {
  if (!area_) return TWinControl::ClientRect();
  QSize s = area_->viewport()->size();
  return Rect(0, 0, s.width(), s.height());
}

void TCustomGrid::Resize() {
  if (area_ && !area_->isVisible()) area_->Relayout();
  UpdateScrollBars();
  if (editor_ && editor_->Visible()) editor_->SetBoundsForCell(CellRect(Col(), Row()));
  TWinControl::Resize();
}

void TCustomGrid::FontChanged() {
  TWinControl::FontChanged();
  InvalidateGrid();
}

void TCustomGrid::ColorChanged() {
  InvalidateGrid();
}

bool TCustomGrid::GridHasFocus() const {
  return area_ && area_->hasFocus();
}

// -- sizes and counts

void TCustomGrid::ChangeSize(int newColCount, int newRowCount) {
  int oldCols = colCount_, oldRows = rowCount_;
  colCount_ = newColCount;
  rowCount_ = newRowCount;
  if (static_cast<int>(colWidths_.size()) < colCount_)
    colWidths_.resize(static_cast<size_t>(colCount_), defaultColWidth_);
  if (!rowHeights_.empty()) rowHeights_.resize(static_cast<size_t>(rowCount_), defaultRowHeight_);
  if (fixedCols_ >= colCount_) fixedCols_ = colCount_ - 1;
  if (fixedRows_ >= rowCount_) fixedRows_ = rowCount_ - 1;
  auto clampCell = [&](TGridCoord& c) {
    c.X = std::clamp(c.X, fixedCols_, colCount_ - 1);
    c.Y = std::clamp(c.Y, fixedRows_, rowCount_ - 1);
  };
  clampCell(current_);
  clampCell(anchor_);
  clampCell(topLeft_);
  SizeChanged(oldCols, oldRows);
  UpdateScrollBars();
  InvalidateGrid();
  UpdateEditor();
}

void TCustomGrid::SetColCount(int value) {
  if (value < 1) value = 1;
  if (value == colCount_) return;
  ChangeSize(value, rowCount_);
}

void TCustomGrid::SetRowCount(int value) {
  if (value < 1) value = 1;
  if (value == rowCount_) return;
  ChangeSize(colCount_, value);
}

void TCustomGrid::SetFixedCols(int value) {
  if (value < 0) throw EInvalidGridOperation("Grid index out of range");
  if (value >= colCount_) throw EInvalidGridOperation("Fixed column count must be less than column count");
  fixedCols_ = value;
  // The current cell and the view start again at the first scrollable cell.
  current_.X = anchor_.X = topLeft_.X = value;
  UpdateScrollBars();
  InvalidateGrid();
}

void TCustomGrid::SetFixedRows(int value) {
  if (value < 0) throw EInvalidGridOperation("Grid index out of range");
  if (value >= rowCount_) throw EInvalidGridOperation("Fixed row count must be less than row count");
  fixedRows_ = value;
  current_.Y = anchor_.Y = topLeft_.Y = value;
  UpdateScrollBars();
  InvalidateGrid();
}

void TCustomGrid::SetFixedColor(TColor value) {
  fixedColor_ = value;
  InvalidateGrid();
}

void TCustomGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = value;
  std::fill(colWidths_.begin(), colWidths_.end(), value);
  ColWidthsChanged();
  UpdateScrollBars();
  InvalidateGrid();
}

void TCustomGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = value;
  rowHeights_.clear();
  RowHeightsChanged();
  UpdateScrollBars();
  InvalidateGrid();
}

int TCustomGrid::ColWidths(int index) const {
  if (index < 0 || index >= static_cast<int>(colWidths_.size())) return defaultColWidth_;
  return colWidths_[static_cast<size_t>(index)];
}

void TCustomGrid::SetColWidths(int index, int value) {
  if (index < 0 || index >= colCount_) throw EInvalidGridOperation("Grid index out of range");
  if (value < 0) value = 0;
  if (colWidths_[static_cast<size_t>(index)] == value) return;
  colWidths_[static_cast<size_t>(index)] = value;
  ColWidthsChanged();
  UpdateScrollBars();
  InvalidateGrid();
}

int TCustomGrid::RowHeights(int index) const {
  if (rowHeights_.empty() || index < 0 || index >= static_cast<int>(rowHeights_.size()))
    return defaultRowHeight_;
  return rowHeights_[static_cast<size_t>(index)];
}

void TCustomGrid::SetRowHeights(int index, int value) {
  if (index < 0 || index >= rowCount_) throw EInvalidGridOperation("Grid index out of range");
  if (value < 0) value = 0;
  if (RowHeights(index) == value) return;
  if (rowHeights_.empty()) rowHeights_.assign(static_cast<size_t>(rowCount_), defaultRowHeight_);
  rowHeights_[static_cast<size_t>(index)] = value;
  RowHeightsChanged();
  UpdateScrollBars();
  InvalidateGrid();
}

void TCustomGrid::SetGridLineWidth(int value) {
  gridLineWidth_ = std::max(0, value);
  UpdateScrollBars();
  InvalidateGrid();
}

void TCustomGrid::SetOptions(TGridOptions value) {
  if (options_ == value) return;
  options_ = value;
  if (editorMode_ && (options_.contains(goRowSelect) || !options_.contains(goEditing))) HideEditor();
  UpdateEditor();
  InvalidateGrid();
}

void TCustomGrid::SetDefaultDrawing(bool value) {
  defaultDrawing_ = value;
  InvalidateGrid();
}

void TCustomGrid::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  bool v = value == ssVertical || value == ssBoth;
  bool h = value == ssHorizontal || value == ssBoth;
  area_->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area_->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  UpdateScrollBars();
}

// -- layout

int TCustomGrid::FixedColsWidth() const {
  int w = 0;
  for (int c = 0; c < fixedCols_; ++c) w += ColWidths(c) + gridLineWidth_;
  return w;
}

int TCustomGrid::FixedRowsHeight() const {
  int h = 0;
  for (int r = 0; r < fixedRows_; ++r) h += RowHeights(r) + gridLineWidth_;
  return h;
}

int TCustomGrid::ColLeft(int col) const {
  int limit = ClientWidth();
  if (col < fixedCols_) {
    int x = 0;
    for (int c = 0; c < col; ++c) x += ColWidths(c) + gridLineWidth_;
    return x;
  }
  if (col < topLeft_.X) return -1;
  int x = FixedColsWidth();
  for (int c = topLeft_.X; c < col; ++c) {
    x += ColWidths(c) + gridLineWidth_;
    if (x >= limit) return -1;
  }
  return x;
}

int TCustomGrid::RowTop(int row) const {
  int limit = ClientHeight();
  if (row < fixedRows_) {
    int y = 0;
    for (int r = 0; r < row; ++r) y += RowHeights(r) + gridLineWidth_;
    return y;
  }
  if (row < topLeft_.Y) return -1;
  int y = FixedRowsHeight();
  for (int r = topLeft_.Y; r < row; ++r) {
    y += RowHeights(r) + gridLineWidth_;
    if (y >= limit) return -1;
  }
  return y;
}

TRect TCustomGrid::CellRect(int ACol, int ARow) const {
  if (ACol < 0 || ACol >= colCount_ || ARow < 0 || ARow >= rowCount_) return TRect{};
  int x = ColLeft(ACol), y = RowTop(ARow);
  if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) return TRect{};
  return Rect(x, y, x + ColWidths(ACol), y + RowHeights(ARow));
}

TGridCoord TCustomGrid::MouseCoord(int X, int Y) const {
  TGridCoord none{-1, -1};
  if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return none;
  auto find = [this](int pos, int fixed, int count, int first, int limit, auto extent) {
    int p = 0;
    for (int i = 0; i < fixed; ++i) {
      p += extent(i) + gridLineWidth_;
      if (pos < p) return i;
    }
    for (int i = first; i < count && p < limit; ++i) {
      p += extent(i) + gridLineWidth_;
      if (pos < p) return i;
    }
    return -1;
  };
  int c = find(X, fixedCols_, colCount_, topLeft_.X, ClientWidth(), [this](int i) { return ColWidths(i); });
  int r = find(Y, fixedRows_, rowCount_, topLeft_.Y, ClientHeight(), [this](int i) { return RowHeights(i); });
  if (c < 0 || r < 0) return none;
  return TGridCoord{c, r};
}

void TCustomGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
  TGridCoord c = MouseCoord(X, Y);
  ACol = c.X;
  ARow = c.Y;
}

int TCustomGrid::VisibleColCount() const {
  int limit = ClientWidth(), x = FixedColsWidth(), n = 0;
  for (int c = topLeft_.X; c < colCount_; ++c) {
    if (x + ColWidths(c) > limit) break;
    x += ColWidths(c) + gridLineWidth_;
    ++n;
  }
  return n;
}

int TCustomGrid::VisibleRowCount() const {
  int limit = ClientHeight(), y = FixedRowsHeight(), n = 0;
  for (int r = topLeft_.Y; r < rowCount_; ++r) {
    if (y + RowHeights(r) > limit) break;
    y += RowHeights(r) + gridLineWidth_;
    ++n;
  }
  return n;
}

int TCustomGrid::MaxTopRow() const {
  int avail = ClientHeight() - FixedRowsHeight();
  int used = 0, r = rowCount_ - 1;
  for (; r >= fixedRows_; --r) {
    int h = RowHeights(r);
    if (used + h > avail) break;
    used += h + gridLineWidth_;
  }
  return std::min(rowCount_ - 1, std::max(fixedRows_, r + 1));
}

int TCustomGrid::MaxLeftCol() const {
  int avail = ClientWidth() - FixedColsWidth();
  int used = 0, c = colCount_ - 1;
  for (; c >= fixedCols_; --c) {
    int w = ColWidths(c);
    if (used + w > avail) break;
    used += w + gridLineWidth_;
  }
  return std::min(colCount_ - 1, std::max(fixedCols_, c + 1));
}

// -- scrolling

void TCustomGrid::UpdateScrollBars() {
  if (!area_) return;
  updatingScroll_ = true;
  QScrollBar* v = area_->verticalScrollBar();
  int maxTop = std::max(MaxTopRow(), topLeft_.Y);
  v->setRange(fixedRows_, maxTop);
  v->setPageStep(std::max(1, VisibleRowCount()));
  v->setSingleStep(1);
  v->setValue(topLeft_.Y);
  QScrollBar* h = area_->horizontalScrollBar();
  int maxLeft = std::max(MaxLeftCol(), topLeft_.X);
  h->setRange(fixedCols_, maxLeft);
  h->setPageStep(std::max(1, VisibleColCount()));
  h->setSingleStep(1);
  h->setValue(topLeft_.X);
  updatingScroll_ = false;
}

void TCustomGrid::SetTopLeft(int col, int row) {
  col = std::clamp(col, fixedCols_, std::max(fixedCols_, colCount_ - 1));
  row = std::clamp(row, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
  if (col == topLeft_.X && row == topLeft_.Y) return;
  topLeft_ = TGridCoord{col, row};
  UpdateScrollBars();
  InvalidateGrid();
  TopLeftChanged();
}

void TCustomGrid::SetLeftCol(int value) {
  SetTopLeft(value, topLeft_.Y);
}

void TCustomGrid::SetTopRow(int value) {
  SetTopLeft(topLeft_.X, value);
}

void TCustomGrid::ScrollBarMoved(bool Vertical, int Pos) {
  if (Vertical) {
    SetTopRow(Pos);
  } else {
    SetLeftCol(Pos);
  }
}

void TCustomGrid::ClampInView(TGridCoord cell) {
  int col = topLeft_.X, row = topLeft_.Y;
  if (cell.Y >= fixedRows_) {
    if (cell.Y < row) {
      row = cell.Y;
    } else {
      // The last row in view: walk back from the cell over what fits.
      int avail = ClientHeight() - FixedRowsHeight();
      int used = 0, r = cell.Y;
      for (; r >= fixedRows_; --r) {
        int h = RowHeights(r);
        if (used + h > avail && r != cell.Y) break;
        used += h + gridLineWidth_;
      }
      row = std::max(row, r + 1);
    }
  }
  if (cell.X >= fixedCols_ && !options_.contains(goRowSelect)) {
    if (cell.X < col) {
      col = cell.X;
    } else {
      int avail = ClientWidth() - FixedColsWidth();
      int used = 0, c = cell.X;
      for (; c >= fixedCols_; --c) {
        int w = ColWidths(c);
        if (used + w > avail && c != cell.X) break;
        used += w + gridLineWidth_;
      }
      col = std::max(col, c + 1);
    }
  }
  SetTopLeft(col, row);
}

// -- current cell and selection

TGridRect TCustomGrid::Selection() const {
  TGridRect r{std::min(anchor_.X, current_.X), std::min(anchor_.Y, current_.Y),
              std::max(anchor_.X, current_.X), std::max(anchor_.Y, current_.Y)};
  if (options_.contains(goRowSelect)) {
    r.Left = fixedCols_;
    r.Right = colCount_ - 1;
  }
  return r;
}

void TCustomGrid::SetSelection(const TGridRect& value) {
  TGridRect old = Selection();
  anchor_ = value.TopLeft();
  current_ = value.BottomRight();
  SelectionMoved(old);
}

void TCustomGrid::SelectionMoved(const TGridRect& oldSel) {
  (void)oldSel;
  InvalidateGrid();
}

void TCustomGrid::MoveColRow(int ACol, int ARow, bool MoveAnchor, bool Show) {
  if (ACol < 0 || ARow < 0 || ACol >= colCount_ || ARow >= rowCount_)
    throw EInvalidGridOperation("Grid index out of range");
  if (!SelectCell(ACol, ARow)) return;
  TGridRect old = Selection();
  bool moved = current_.X != ACol || current_.Y != ARow;
  if (moved && editorMode_ && !options_.contains(goAlwaysShowEditor)) HideEditor();
  current_ = TGridCoord{ACol, ARow};
  if (MoveAnchor || !options_.contains(goRangeSelect)) anchor_ = current_;
  if (Show) ClampInView(current_);
  SelectionMoved(old);
  if (moved) UpdateEditor();
}

void TCustomGrid::FocusCell(int ACol, int ARow, bool MoveAnchor) {
  MoveColRow(ACol, ARow, MoveAnchor, true);
  Click();
}

void TCustomGrid::SetCol(int value) {
  if (value == current_.X) return;
  FocusCell(value, current_.Y, true);
}

void TCustomGrid::SetRow(int value) {
  if (value == current_.Y) return;
  FocusCell(current_.X, value, true);
}

bool TCustomGrid::SelectCell(int, int) {
  return true;
}

// -- overridable defaults

void TCustomGrid::TopLeftChanged() {
  if (editorMode_ && editor_ && editor_->Visible()) editor_->SetBoundsForCell(CellRect(Col(), Row()));
}

void TCustomGrid::ColumnMoved(int, int) {}
void TCustomGrid::RowMoved(int, int) {}
void TCustomGrid::SizeChanged(int, int) {}
void TCustomGrid::ColWidthsChanged() {}
void TCustomGrid::RowHeightsChanged() {}
AnsiString TCustomGrid::GetEditText(int, int) {
  return AnsiString();
}
void TCustomGrid::SetEditText(int, int, const AnsiString&) {}
AnsiString TCustomGrid::GetEditMask(int, int) {
  return AnsiString();
}
void TCustomGrid::TimerEvent(int id) {
  if (id != kSelectTimer || !selectTimer_) return;
  const TGridCoord next = SelectStep(selectX_, selectY_);
  if (gridState_ != gsSelecting || next == current_) {
    StopSelectTimer();
    return;
  }
  MoveColRow(next.X, next.Y, !options_.contains(goRangeSelect), true);
}

TGridCoord TCustomGrid::SelectStep(int X, int Y) const {
  TGridCoord next = current_;
  if (X >= ClientWidth())
    next.X = std::min(colCount_ - 1, current_.X + 1);
  else if (X < FixedColsWidth())
    next.X = std::max(fixedCols_, current_.X - 1);
  if (Y >= ClientHeight())
    next.Y = std::min(rowCount_ - 1, current_.Y + 1);
  else if (Y < FixedRowsHeight())
    next.Y = std::max(fixedRows_, current_.Y - 1);
  return next;
}

void TCustomGrid::StopSelectTimer() {
  if (!selectTimer_) return;
  selectTimer_ = false;
  KillGridTimer(kSelectTimer);
}

void TCustomGrid::CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos,
                                  int& SizingOfs) {
  State = gsNormal;
  Index = -1;
  const int zone = 3;
  if (options_.contains(goColSizing) && Y >= 0 && Y < FixedRowsHeight()) {
    int x = 0;
    auto check = [&](int c) {
      int right = x + ColWidths(c);
      if (std::abs(X - right) <= zone) {
        State = gsColSizing;
        Index = c;
        SizingPos = right;
        SizingOfs = X - right;
      }
      x = right + gridLineWidth_;
    };
    for (int c = 0; c < fixedCols_; ++c) check(c);
    for (int c = topLeft_.X; c < colCount_ && x < ClientWidth(); ++c) check(c);
    if (State != gsNormal) return;
  }
  if (options_.contains(goRowSizing) && X >= 0 && X < FixedColsWidth()) {
    int y = 0;
    auto check = [&](int r) {
      int bottom = y + RowHeights(r);
      if (std::abs(Y - bottom) <= zone) {
        State = gsRowSizing;
        Index = r;
        SizingPos = bottom;
        SizingOfs = Y - bottom;
      }
      y = bottom + gridLineWidth_;
    };
    for (int r = 0; r < fixedRows_; ++r) check(r);
    for (int r = topLeft_.Y; r < rowCount_ && y < ClientHeight(); ++r) check(r);
  }
}

// -- keyboard

void TCustomGrid::DoKeyDown(uint16_t Key, TShiftState Shift) {
  KeyDown(Key, Shift);
}

void TCustomGrid::DoKeyPress(char Key) {
  KeyPress(Key);
}

void TCustomGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
  TWinControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  TGridCoord cur = current_;
  int page = std::max(1, VisibleRowCount());
  bool rowSelect = options_.contains(goRowSelect);
  bool ctrl = Shift.contains(ssCtrl);
  switch (Key) {
    case VK_UP:
      --cur.Y;
      break;
    case VK_DOWN:
      ++cur.Y;
      break;
    case VK_LEFT:
      if (rowSelect) {
        SetLeftCol(LeftCol() - 1);
        return;
      }
      --cur.X;
      break;
    case VK_RIGHT:
      if (rowSelect) {
        SetLeftCol(LeftCol() + 1);
        return;
      }
      ++cur.X;
      break;
    case VK_NEXT:
      cur.Y += page;
      SetTopRow(std::min(TopRow() + page, std::max(MaxTopRow(), TopRow())));
      break;
    case VK_PRIOR:
      cur.Y -= page;
      SetTopRow(TopRow() - page);
      break;
    case VK_HOME:
      if (ctrl || rowSelect) {
        cur.Y = fixedRows_;
      } else {
        cur.X = fixedCols_;
      }
      break;
    case VK_END:
      if (ctrl || rowSelect) {
        cur.Y = rowCount_ - 1;
      } else {
        cur.X = colCount_ - 1;
      }
      break;
    case VK_TAB:
      if (!options_.contains(goTabs) || Shift.contains(ssAlt)) return;
      if (Shift.contains(ssShift)) {
        if (--cur.X < fixedCols_) {
          cur.X = colCount_ - 1;
          if (--cur.Y < fixedRows_) cur.Y = rowCount_ - 1;
        }
      } else {
        if (++cur.X >= colCount_) {
          cur.X = fixedCols_;
          if (++cur.Y >= rowCount_) cur.Y = fixedRows_;
        }
      }
      break;
    case VK_F2:
      if (options_.contains(goEditing)) SetEditorMode(true);
      return;
    default:
      return;
  }
  cur.X = std::clamp(cur.X, fixedCols_, colCount_ - 1);
  cur.Y = std::clamp(cur.Y, fixedRows_, rowCount_ - 1);
  if (cur == current_) return;
  bool extend = Shift.contains(ssShift) && options_.contains(goRangeSelect) && Key != VK_TAB;
  FocusCell(cur.X, cur.Y, !extend);
}

void TCustomGrid::KeyPress(char& Key) {
  TWinControl::KeyPress(Key);
  if (Key == 0 || !options_.contains(goEditing) || options_.contains(goRowSelect)) return;
  if (Key == '\r') {
    if (!options_.contains(goAlwaysShowEditor)) {
      if (editorMode_) {
        HideEditor();
      } else {
        ShowEditor();
      }
    }
    Key = 0;
    return;
  }
  if (static_cast<unsigned char>(Key) >= 32 && !editorMode_) {
    // Typing on a cell starts editing it with the typed character.
    ShowEditor();
    if (editor_ && editor_->Visible() && CanEditModify()) {
      editor_->SetText(AnsiString(1, Key));
      SetEditText(Col(), Row(), editor_->Text());
    }
    Key = 0;
  }
}

// -- mouse

void TCustomGrid::DoMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::DoMouseMove(TShiftState Shift, int X, int Y) {
  MouseMove(Shift, X, Y);
}

void TCustomGrid::DoMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  MouseUp(Button, Shift, X, Y);
}

void TCustomGrid::DoWheel(int delta, TShiftState Shift, TPoint MousePos) {
  if (delta > 0) {
    DoMouseWheelUp(Shift, MousePos);
  } else {
    DoMouseWheelDown(Shift, MousePos);
  }
}

bool TCustomGrid::DoMouseWheelDown(TShiftState, TPoint) {
  if (Row() < rowCount_ - 1) SetRow(Row() + 1);
  return true;
}

bool TCustomGrid::DoMouseWheelUp(TShiftState, TPoint) {
  if (Row() > fixedRows_) SetRow(Row() - 1);
  return true;
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && Shift.contains(ssDouble)) {
    DblClick();
  } else if (Button == mbLeft) {
    if (area_ && !area_->hasFocus() && CanFocus()) area_->setFocus(Qt::MouseFocusReason);
    TGridState state;
    int index, pos, ofs;
    CalcSizingState(X, Y, state, index, pos, ofs);
    if (state != gsNormal) {
      gridState_ = state;
      sizingIndex_ = index;
      sizingPos_ = pos;
      sizingOfs_ = ofs;
    } else {
      TGridCoord cell = MouseCoord(X, Y);
      if (cell.X >= fixedCols_ && cell.Y >= fixedRows_) {
        if (options_.contains(goEditing) && cell == current_ && !options_.contains(goAlwaysShowEditor) &&
            !options_.contains(goRowSelect)) {
          ShowEditor();
        } else {
          bool extend = Shift.contains(ssShift) && options_.contains(goRangeSelect);
          MoveColRow(cell.X, cell.Y, !extend, true);
          gridState_ = gsSelecting;
        }
      } else if (cell.X >= fixedCols_ && cell.Y >= 0 && cell.Y < fixedRows_ &&
                 options_.contains(goColMoving)) {
        gridState_ = gsColMoving;
        sizingIndex_ = cell.X;
      } else if (cell.Y >= fixedRows_ && cell.X >= 0 && cell.X < fixedCols_ &&
                 options_.contains(goRowMoving)) {
        gridState_ = gsRowMoving;
        sizingIndex_ = cell.Y;
      }
    }
  }
  TWinControl::MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::MouseMove(TShiftState Shift, int X, int Y) {
  switch (gridState_) {
    case gsSelecting: {
      TGridCoord cell = MouseCoord(X, Y);
      if (cell.X >= fixedCols_ && cell.Y >= fixedRows_ && !(cell == current_))
        MoveColRow(cell.X, cell.Y, !options_.contains(goRangeSelect), true);
      // Past the edges of the cells the selection goes on growing, one cell a
      // tick, while the mouse rests there.
      selectX_ = X;
      selectY_ = Y;
      if (!(SelectStep(X, Y) == current_)) {
        if (!selectTimer_) SetGridTimer(kSelectTimer, kSelectScrollMs);
        selectTimer_ = true;
      } else {
        StopSelectTimer();
      }
      break;
    }
    case gsColSizing: {
      int left = ColLeft(sizingIndex_);
      if (left >= 0) SetColWidths(sizingIndex_, std::max(0, X - sizingOfs_ - left));
      break;
    }
    case gsRowSizing: {
      int top = RowTop(sizingIndex_);
      if (top >= 0) SetRowHeights(sizingIndex_, std::max(0, Y - sizingOfs_ - top));
      break;
    }
    case gsNormal: {
      TGridState state;
      int index, pos, ofs;
      CalcSizingState(X, Y, state, index, pos, ofs);
      if (area_) {
        if (state == gsColSizing) {
          area_->viewport()->setCursor(Qt::SplitHCursor);
        } else if (state == gsRowSizing) {
          area_->viewport()->setCursor(Qt::SplitVCursor);
        } else {
          area_->viewport()->unsetCursor();
        }
      }
      break;
    }
    default:
      break;
  }
  TWinControl::MouseMove(Shift, X, Y);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGridState state = gridState_;
  gridState_ = gsNormal;
  StopSelectTimer();
  if (state == gsColMoving) {
    TGridCoord cell = MouseCoord(X, Y);
    if (cell.X >= fixedCols_ && cell.X != sizingIndex_) MoveColumn(sizingIndex_, cell.X);
  } else if (state == gsRowMoving) {
    TGridCoord cell = MouseCoord(X, Y);
    if (cell.Y >= fixedRows_ && cell.Y != sizingIndex_) MoveRow(sizingIndex_, cell.Y);
  } else if (state == gsSelecting && Button == mbLeft) {
    Click();
  }
  TWinControl::MouseUp(Button, Shift, X, Y);
}

// -- moving rows and columns

void TCustomGrid::MoveColumn(int FromIndex, int ToIndex) {
  if (FromIndex == ToIndex) return;
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= colCount_ || ToIndex >= colCount_)
    throw EInvalidGridOperation("Grid index out of range");
  auto it = colWidths_.begin();
  if (FromIndex < ToIndex) {
    std::rotate(it + FromIndex, it + FromIndex + 1, it + ToIndex + 1);
  } else {
    std::rotate(it + ToIndex, it + FromIndex, it + FromIndex + 1);
  }
  ColumnMoved(FromIndex, ToIndex);
  ColWidthsChanged();
  InvalidateGrid();
}

void TCustomGrid::MoveRow(int FromIndex, int ToIndex) {
  if (FromIndex == ToIndex) return;
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= rowCount_ || ToIndex >= rowCount_)
    throw EInvalidGridOperation("Grid index out of range");
  if (!rowHeights_.empty()) {
    auto it = rowHeights_.begin();
    if (FromIndex < ToIndex) {
      std::rotate(it + FromIndex, it + FromIndex + 1, it + ToIndex + 1);
    } else {
      std::rotate(it + ToIndex, it + FromIndex, it + FromIndex + 1);
    }
  }
  RowMoved(FromIndex, ToIndex);
  RowHeightsChanged();
  InvalidateGrid();
}

void TCustomGrid::DeleteColumn(int ACol) {
  MoveColumn(ACol, colCount_ - 1);
  SetColCount(colCount_ - 1);
}

void TCustomGrid::DeleteRow(int ARow) {
  MoveRow(ARow, rowCount_ - 1);
  SetRowCount(rowCount_ - 1);
}

// -- timers

void TCustomGrid::SetGridTimer(int id, int ms) {
  KillGridTimer(id);
  int qtId = area_->startTimer(std::max(1, ms));
  if (qtId != 0) timers_[qtId] = id;
}

void TCustomGrid::KillGridTimer(int id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second == id) {
      area_->killTimer(it->first);
      timers_.erase(it);
      return;
    }
  }
}

// -- hints

THintWindow* TCustomGrid::CreateHintWindow() {
  return new THintWindow(this);
}

void TCustomGrid::MouseRested(TPoint P) {
  if (hintAsked_ || !ShowHint()) return;
  hintAsked_ = true;
  THintInfo info;
  info.HintControl = this;
  info.CursorPos = P;
  info.HintStr = Hint();
  info.HintMaxWidth = Screen()->Width();
  const TPoint at = ClientToScreen(P);
  info.HintPos = TPoint{at.X, at.Y + kHintBelowPointer};
  if (Perform(CM_HINTSHOW, 0, reinterpret_cast<intptr_t>(&info)) != 0 || info.HintStr.empty()) return;
  if (!hintWindow_) hintWindow_ = CreateHintWindow();
  hintWindow_->SetColor(info.HintColor);
  TRect r = hintWindow_->CalcHintRect(info.HintMaxWidth, info.HintStr, nullptr);
  OffsetRect(r, info.HintPos.X, info.HintPos.Y);
  hintWindow_->ActivateHint(r, info.HintStr);
  hintHide_->start(kHintHidePause);
}

void TCustomGrid::CancelHint() {
  hintAsked_ = false;
  if (hintHide_) hintHide_->stop();
  if (hintWindow_) hintWindow_->Hide();
}

// -- editing

TInplaceEdit* TCustomGrid::CreateEditor() {
  return new TInplaceEdit(this);
}

bool TCustomGrid::CanEditShow() {
  return options_.contains(goEditing) && !options_.contains(goRowSelect) && editorMode_;
}

void TCustomGrid::SetEditorMode(bool value) {
  if (value) {
    ShowEditor();
  } else {
    HideEditor();
  }
}

void TCustomGrid::ShowEditor() {
  editorMode_ = true;
  if (!CanEditShow()) return;
  if (!editor_) {
    editor_ = CreateEditor();
    editor_->SetParent(this);
  }
  TRect r = CellRect(Col(), Row());
  editor_->UpdateContents();
  editor_->SetBoundsForCell(r);
  editor_->Show();
  editor_->SetFocus();
  InvalidateCell(Col(), Row());
}

void TCustomGrid::HideEditor() {
  editorMode_ = false;
  if (editor_ && editor_->Visible()) {
    bool hadFocus = editor_->Focused();
    editor_->Hide();
    if (hadFocus && area_) area_->setFocus(Qt::OtherFocusReason);
  }
  InvalidateCell(Col(), Row());
}

void TCustomGrid::UpdateEditor() {
  if (options_.contains(goEditing) && options_.contains(goAlwaysShowEditor) &&
      !options_.contains(goRowSelect)) {
    ShowEditor();
  } else if (editor_ && editor_->Visible() && editorMode_) {
    editor_->UpdateContents();
    editor_->SetBoundsForCell(CellRect(Col(), Row()));
  }
}

// -- painting

void TCustomGrid::InvalidateRect(const TRect& r) {
  if (area_ && !IsRectEmpty(r)) area_->viewport()->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TCustomGrid::InvalidateCell(int ACol, int ARow) {
  // While painting is held the whole grid is painted afresh at the end; a
  // grid not on screen has nothing to repaint (filling one costs no geometry).
  if (IsDrawingLocked()) return;
  if (!area_ || !area_->viewport()->isVisible()) return;
  TRect r = CellRect(ACol, ARow);
  r.Right += gridLineWidth_;
  r.Bottom += gridLineWidth_;
  InvalidateRect(r);
}

void TCustomGrid::InvalidateCol(int ACol) {
  int x = ColLeft(ACol);
  if (x >= 0) InvalidateRect(Rect(x, 0, x + ColWidths(ACol) + gridLineWidth_, ClientHeight()));
}

void TCustomGrid::InvalidateRow(int ARow) {
  int y = RowTop(ARow);
  if (y >= 0) InvalidateRect(Rect(0, y, ClientWidth(), y + RowHeights(ARow) + gridLineWidth_));
}

void TCustomGrid::InvalidateGrid() {
  if (area_) area_->viewport()->update();
}

void TCustomGrid::PaintTo(QPainter& painter) {
  canvas_->SetHandle(&painter);
  struct Detach {
    TCanvas* c;
    ~Detach() { c->SetHandle(nullptr); }
  } detach{canvas_.get()};
  Paint();
}

void TCustomGrid::Paint() {
  TCanvas* cv = canvas_.get();
  const int cw = ClientWidth(), ch = ClientHeight();
  cv->Brush()->SetColor(Color());
  cv->Brush()->SetStyle(bsSolid);
  cv->FillRect(Rect(0, 0, cw, ch));
  const bool focused = GridHasFocus();
  const TGridRect sel = Selection();
  const bool rowSelect = options_.contains(goRowSelect);
  const bool editorShown = editor_ && editor_->Visible();
  const int glw = gridLineWidth_;
  TRect focusRect{};

  auto drawCell = [&](int c, int r, int x, int y) {
    const int w = ColWidths(c), h = RowHeights(r);
    const TRect rect = Rect(x, y, x + w, y + h);
    const bool fixed = c < fixedCols_ || r < fixedRows_;
    TGridDrawState state;
    if (fixed) {
      state += gdFixed;
    } else {
      if (focused && c == current_.X && r == current_.Y) state += gdFocused;
      if (c >= sel.Left && c <= sel.Right && r >= sel.Top && r <= sel.Bottom) state += gdSelected;
    }
    cv->Font()->Assign(*Font());
    if (defaultDrawing_) {
      bool highlight = state.contains(gdSelected) &&
                       (!state.contains(gdFocused) || options_.contains(goDrawFocusSelected) || rowSelect);
      if (highlight) {
        cv->Brush()->SetColor(clHighlight);
        cv->Font()->SetColor(clHighlightText);
      } else {
        cv->Brush()->SetColor(fixed ? fixedColor_ : Color());
      }
      cv->Brush()->SetStyle(bsSolid);
      cv->FillRect(rect);
    }
    if (w > 0 && h > 0) DrawCell(c, r, rect, state);
    if (defaultDrawing_ && fixed && w > 1 && h > 1 &&
        (options_.contains(goFixedVertLine) || options_.contains(goFixedHorzLine))) {
      // Fixed cells look raised.
      painter()->setPen(ToQColor(clBtnHighlight));
      painter()->drawLine(rect.Left, rect.Top, rect.Right - 2, rect.Top);
      painter()->drawLine(rect.Left, rect.Top, rect.Left, rect.Bottom - 2);
      painter()->setPen(ToQColor(clBtnShadow));
      painter()->drawLine(rect.Right - 1, rect.Top, rect.Right - 1, rect.Bottom - 1);
      painter()->drawLine(rect.Left, rect.Bottom - 1, rect.Right - 1, rect.Bottom - 1);
    }
    if (glw > 0) {
      QColor line = ToQColor(fixed ? clBlack : clSilver);
      bool vert = options_.contains(fixed ? goFixedVertLine : goVertLine);
      bool horz = options_.contains(fixed ? goFixedHorzLine : goHorzLine);
      if (vert) painter()->fillRect(QRect(rect.Right, rect.Top, glw, h + glw), line);
      if (horz) painter()->fillRect(QRect(rect.Left, rect.Bottom, w + glw, glw), line);
    }
    if (state.contains(gdFocused) && !editorShown) {
      if (rowSelect) {
        UnionRect(focusRect, focusRect, rect);
      } else {
        focusRect = rect;
      }
    }
  };

  auto drawRow = [&](int r, int y) {
    int x = 0;
    for (int c = 0; c < fixedCols_ && x < cw; ++c) {
      drawCell(c, r, x, y);
      x += ColWidths(c) + glw;
    }
    for (int c = topLeft_.X; c < colCount_ && x < cw; ++c) {
      drawCell(c, r, x, y);
      x += ColWidths(c) + glw;
    }
  };

  int y = 0;
  for (int r = 0; r < fixedRows_ && y < ch; ++r) {
    drawRow(r, y);
    y += RowHeights(r) + glw;
  }
  for (int r = topLeft_.Y; r < rowCount_ && y < ch; ++r) {
    drawRow(r, y);
    y += RowHeights(r) + glw;
  }
  if (defaultDrawing_ && !IsRectEmpty(focusRect)) cv->DrawFocusRect(focusRect);
}

QPainter* TCustomGrid::painter() const {
  return canvas_->Handle();
}

// ---- TDrawGrid

void TDrawGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
}

bool TDrawGrid::SelectCell(int ACol, int ARow) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  return can;
}

void TDrawGrid::TopLeftChanged() {
  TCustomGrid::TopLeftChanged();
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

AnsiString TDrawGrid::GetEditText(int ACol, int ARow) {
  AnsiString value;
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, value);
  return value;
}

void TDrawGrid::SetEditText(int ACol, int ARow, const AnsiString& Value) {
  if (OnSetEditText) OnSetEditText(this, ACol, ARow, Value);
}

AnsiString TDrawGrid::GetEditMask(int ACol, int ARow) {
  AnsiString value;
  if (OnGetEditMask) OnGetEditMask(this, ACol, ARow, value);
  return value;
}

void TDrawGrid::ColumnMoved(int FromIndex, int ToIndex) {
  if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
}

void TDrawGrid::RowMoved(int FromIndex, int ToIndex) {
  if (OnRowMoved) OnRowMoved(this, FromIndex, ToIndex);
}

// ---- TStringGrid

TStringGrid::TStringGrid(TComponent* AOwner) : TDrawGrid(AOwner) {}

TStringGrid::~TStringGrid() = default;

void* LargeArrayAllocate(size_t bytes) {
  constexpr size_t kLarge = size_t(2) << 20;
  if (bytes < 2 * kLarge) {
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
  }
  const size_t rounded = (bytes + kLarge - 1) / kLarge * kLarge;
  void* p = std::aligned_alloc(kLarge, rounded);
  if (!p) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

void LargeArrayFree(void* p) {
  std::free(p);
}

const TStringGrid::RowCells* TStringGrid::StoredRow(size_t r) const {
  const size_t p = r / kPageRows;
  if (p >= pages_.size() || !pages_[p]) return nullptr;
  return &pages_[p]->rows[r % kPageRows];
}

TStringGrid::RowCells& TStringGrid::EnsureRow(size_t r) {
  const size_t p = r / kPageRows;
  if (p >= pages_.size()) pages_.resize(p + 1);
  if (!pages_[p]) pages_[p] = std::make_unique<Page>();
  return pages_[p]->rows[r % kPageRows];
}

template <class Pages, class Fn>
void TStringGrid::EachStoredRow(Pages& pages, size_t First, size_t Last, Fn fn) {
  for (size_t r = First; r <= Last && r / kPageRows < pages.size();) {
    auto* page = pages[r / kPageRows].get();
    const size_t pageEnd = (r / kPageRows + 1) * kPageRows;
    if (!page) {
      r = pageEnd;
      continue;
    }
    for (; r <= Last && r < pageEnd; ++r) fn(r, page->rows[r % kPageRows]);
  }
}

template <class Fn>
void TStringGrid::ForStoredRows(size_t First, size_t Last, Fn fn) const {
  EachStoredRow(pages_, First, Last, fn);
}

template <class Fn>
void TStringGrid::ForStoredRows(size_t First, size_t Last, Fn fn) {
  EachStoredRow(pages_, First, Last, fn);
}

const TStringGrid::Cell* TStringGrid::Find(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0) throw EInvalidGridOperation("Grid index out of range");
  ++cellsVisited_;
  const size_t r = static_cast<size_t>(ARow), c = static_cast<size_t>(ACol);
  const RowCells* row = StoredRow(r);
  if (!row || c >= row->size()) return nullptr;
  // Rows are mostly read one after another (saving, exporting, printing,
  // searching), and once rows have moved their cells lie anywhere in
  // memory: the cells of the row two on are fetched ahead.
  if ((r + 2) % kPageRows > 1) {
    const RowCells& next = *(row + 2);
    if (c < next.size()) __builtin_prefetch(next.data() + c);
  }
  return &(*row)[c];
}

TStringGrid::Cell& TStringGrid::Ensure(int ACol, int ARow) {
  if (ACol < 0 || ARow < 0) throw EInvalidGridOperation("Grid index out of range");
  RowCells& row = EnsureRow(static_cast<size_t>(ARow));
  if (row.capacity() == 0) {
    // A row is mostly filled column after column: room for a few at once.
    row.reserve(static_cast<size_t>(std::max(ACol + 1, std::min(ColCount(), 16))));
  }
  if (ACol >= static_cast<int>(row.size())) row.resize(static_cast<size_t>(ACol) + 1);
  return row[static_cast<size_t>(ACol)];
}

void TStringGrid::SetObject(Cell& c, TObject* Value) {
  objectCount_ += (Value != nullptr) - (c.object != nullptr);
  c.object = Value;
}

AnsiString TStringGrid::Cells(int ACol, int ARow) const {
  const Cell* c = Find(ACol, ARow);
  return c ? c->text : AnsiString();
}

void TStringGrid::SetCells(int ACol, int ARow, const AnsiString& Value) {
  const Cell* c = Find(ACol, ARow);
  if (!c && Value.empty()) return;
  Ensure(ACol, ARow).text = Value;
  InvalidateCell(ACol, ARow);
}

TObject* TStringGrid::Objects(int ACol, int ARow) const {
  const Cell* c = Find(ACol, ARow);
  return c ? c->object : nullptr;
}

void TStringGrid::SetObjects(int ACol, int ARow, TObject* Value) {
  const Cell* c = Find(ACol, ARow);
  if (!c && !Value) return;
  SetObject(Ensure(ACol, ARow), Value);
}

std::unique_ptr<TStringList> TStringGrid::Cols(int index) const {
  auto list = std::make_unique<TStringList>();
  for (int r = 0; r < RowCount(); ++r) list->AddObject(Cells(index, r), Objects(index, r));
  return list;
}

void TStringGrid::SetCols(int index, const TStrings& Value) {
  for (int r = 0; r < RowCount(); ++r) {
    bool has = r < Value.Count();
    SetCells(index, r, has ? Value.Strings(r) : AnsiString());
    SetObjects(index, r, has ? Value.Objects(r) : nullptr);
  }
}

std::unique_ptr<TStringList> TStringGrid::Rows(int index) const {
  auto list = std::make_unique<TStringList>();
  for (int c = 0; c < ColCount(); ++c) list->AddObject(Cells(c, index), Objects(c, index));
  return list;
}

void TStringGrid::SetRows(int index, const TStrings& Value) {
  for (int c = 0; c < ColCount(); ++c) {
    bool has = c < Value.Count();
    SetCells(c, index, has ? Value.Strings(c) : AnsiString());
    SetObjects(c, index, has ? Value.Objects(c) : nullptr);
  }
}

std::vector<TGridCoord> TStringGrid::StoredObjectCells(int Col1, int Row1, int Col2, int Row2) const {
  std::vector<TGridCoord> cells;
  if (objectCount_ == 0 || Row2 < 0 || Col2 < 0) return cells;
  const size_t c1 = static_cast<size_t>(std::max(Col1, 0)), c2 = static_cast<size_t>(Col2);
  ForStoredRows(static_cast<size_t>(std::max(Row1, 0)), static_cast<size_t>(Row2),
                [&](size_t r, const RowCells& row) {
                  for (size_t c = c1; c < row.size() && c <= c2; ++c) {
                    ++cellsVisited_;
                    if (row[c].object)
                      cells.push_back(TGridCoord{static_cast<int32_t>(c), static_cast<int32_t>(r)});
                  }
                });
  return cells;
}

int TStringGrid::ClearStoredTexts(int Col1, int Row1, int Col2, int Row2) {
  int cleared = 0;
  if (Row2 < 0 || Col2 < 0) return 0;
  const size_t c1 = static_cast<size_t>(std::max(Col1, 0)), c2 = static_cast<size_t>(Col2);
  ForStoredRows(static_cast<size_t>(std::max(Row1, 0)), static_cast<size_t>(Row2),
                [&](size_t, RowCells& row) {
                  for (size_t c = c1; c < row.size() && c <= c2; ++c) {
                    ++cellsVisited_;
                    if (row[c].text.empty()) continue;
                    row[c].text.clear();
                    ++cleared;
                  }
                });
  return cleared;
}

int TStringGrid::StoredColCount() const {
  size_t n = 0;
  ForStoredRows(0, SIZE_MAX, [&](size_t, const RowCells& row) { n = std::max(n, row.size()); });
  return static_cast<int>(n);
}

void TStringGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  if (DefaultDrawing()) Canvas()->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, Cells(ACol, ARow));
  TDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

AnsiString TStringGrid::GetEditText(int ACol, int ARow) {
  AnsiString value = Cells(ACol, ARow);
  if (OnGetEditText) OnGetEditText(this, ACol, ARow, value);
  return value;
}

void TStringGrid::SetEditText(int ACol, int ARow, const AnsiString& Value) {
  SetCells(ACol, ARow, Value);
  TDrawGrid::SetEditText(ACol, ARow, Value);
}

void TStringGrid::ColumnMoved(int FromIndex, int ToIndex) {
  MoveStoredColumn(FromIndex, ToIndex);
  TDrawGrid::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::MoveStoredColumn(int FromIndex, int ToIndex) {
  if (FromIndex < 0 || ToIndex < 0) throw EInvalidGridOperation("Grid index out of range");
  if (FromIndex == ToIndex) return;
  const size_t need = static_cast<size_t>(std::max(FromIndex, ToIndex)) + 1;
  ForStoredRows(0, SIZE_MAX, [&](size_t, RowCells& row) {
    if (row.empty()) return;
    if (row.size() < need) row.resize(need);
    auto it = row.begin();
    if (FromIndex < ToIndex) {
      std::rotate(it + FromIndex, it + FromIndex + 1, it + ToIndex + 1);
    } else {
      std::rotate(it + ToIndex, it + FromIndex, it + FromIndex + 1);
    }
  });
}

void TStringGrid::ExchangeStoredRows(int ARow1, int ARow2) {
  if (ARow1 < 0 || ARow2 < 0) throw EInvalidGridOperation("Grid index out of range");
  if (ARow1 == ARow2) return;
  const RowCells* a = StoredRow(static_cast<size_t>(ARow1));
  const RowCells* b = StoredRow(static_cast<size_t>(ARow2));
  // Two rows without cells trade nothing.
  if ((!a || a->capacity() == 0) && (!b || b->capacity() == 0)) return;
  RowCells& x = EnsureRow(static_cast<size_t>(ARow1));
  RowCells& y = EnsureRow(static_cast<size_t>(ARow2));
  x.swap(y);
}

void TStringGrid::PermuteStoredRows(int First, std::span<const int> Order, int OnlyCol, int StayCol) {
  if (First < 0) throw EInvalidGridOperation("Grid index out of range");
  const size_t n = Order.size(), first = static_cast<size_t>(First);
  auto row = [&](size_t r) { return const_cast<RowCells*>(StoredRow(r)); };
  // Takes the cells of column c out of the rows (left empty), in row order.
  auto takeColumn = [&](size_t c, auto source) {
    LargeArray<Cell> cells(n);
    for (size_t i = 0; i < n; ++i) {
      ++cellsVisited_;
      RowCells* from = row(first + source(i));
      if (from && c < from->size()) cells[i] = std::exchange((*from)[c], Cell{});
    }
    return cells;
  };
  auto putColumn = [&](size_t c, LargeArray<Cell>& cells) {
    for (size_t i = 0; i < n; ++i)
      if (!cells[i].text.empty() || cells[i].object)
        Ensure(static_cast<int>(c), static_cast<int>(first + i)) = std::move(cells[i]);
  };
  if (OnlyCol >= 0) {
    LargeArray<Cell> cells = takeColumn(size_t(OnlyCol), [&](size_t i) { return size_t(Order[i]); });
    putColumn(size_t(OnlyCol), cells);
    return;
  }
  LargeArray<Cell> stay;
  if (StayCol >= 0) stay = takeColumn(size_t(StayCol), [](size_t i) { return i; });
  // The rows are read in the new order, which is anywhere in memory: the
  // ones a few places on are fetched ahead.
  constexpr size_t kAhead = 32;
  LargeArray<RowCells> moved(n);
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(row(first + size_t(Order[i + kAhead])));
    ++cellsVisited_;
    if (RowCells* from = row(first + size_t(Order[i]))) moved[i].swap(*from);
  }
  for (size_t i = 0; i < n; ++i)
    if (moved[i].capacity() != 0) EnsureRow(first + i).swap(moved[i]);
  if (StayCol >= 0) putColumn(size_t(StayCol), stay);
}

void TStringGrid::MoveStoredRows(const std::vector<std::pair<int, int>>& Moves, int OnlyCol, int StayCol) {
  auto row = [&](int r) { return const_cast<RowCells*>(StoredRow(static_cast<size_t>(r))); };
  auto takeCell = [&](int r, size_t c) {
    RowCells* from = row(r);
    return from && c < from->size() ? std::exchange((*from)[c], Cell{}) : Cell{};
  };
  auto putCell = [&](int r, size_t c, Cell&& cell) {
    if (!cell.text.empty() || cell.object) Ensure(static_cast<int>(c), r) = std::move(cell);
  };
  const size_t n = Moves.size();
  cellsVisited_ += n;
  if (OnlyCol >= 0) {
    std::vector<Cell> cells(n);
    for (size_t i = 0; i < n; ++i) cells[i] = takeCell(Moves[i].first, size_t(OnlyCol));
    for (size_t i = 0; i < n; ++i) putCell(Moves[i].second, size_t(OnlyCol), std::move(cells[i]));
    return;
  }
  std::vector<Cell> stay;
  if (StayCol >= 0) {
    stay.resize(n);
    for (size_t i = 0; i < n; ++i) stay[i] = takeCell(Moves[i].first, size_t(StayCol));
  }
  std::vector<RowCells> moved(n);
  for (size_t i = 0; i < n; ++i)
    if (RowCells* from = row(Moves[i].first)) moved[i].swap(*from);
  for (size_t i = 0; i < n; ++i)
    if (moved[i].capacity() != 0) EnsureRow(static_cast<size_t>(Moves[i].second)).swap(moved[i]);
  for (size_t i = 0; i < stay.size(); ++i) putCell(Moves[i].first, size_t(StayCol), std::move(stay[i]));
}

void TStringGrid::ExchangeStoredCells(int ACol, int ARow1, int ARow2) {
  if (ARow1 == ARow2) return;
  const Cell* a = Find(ACol, ARow1);
  const Cell* b = Find(ACol, ARow2);
  if (!a && !b) return;
  Cell& x = Ensure(ACol, ARow1);
  Cell& y = Ensure(ACol, ARow2);
  std::swap(x.text, y.text);
  std::swap(x.object, y.object);
}

const AnsiString& TStringGrid::StoredText(int ACol, int ARow) const {
  static const AnsiString empty;
  const Cell* c = Find(ACol, ARow);
  return c ? c->text : empty;
}

void TStringGrid::ReadStoredTexts(int ACol, int Row, int Count,
                                  const std::function<void(int Index, const AnsiString& Text)>& Fn) const {
  static const AnsiString empty;
  if (ACol < 0 || Row < 0) throw EInvalidGridOperation("Grid index out of range");
  const size_t first = static_cast<size_t>(Row), col = static_cast<size_t>(ACol);
  const size_t end = first + static_cast<size_t>(std::max(Count, 0));
  // The rows' vectors lie side by side in their pages; their cells are
  // fetched a few rows ahead, both ends of a cell, since a short text kept
  // inside it may lie across two cache lines.
  constexpr size_t kAhead = 64;
  for (size_t r = first; r < end; ++r) {
    if (r + kAhead < end) {
      const RowCells* ahead = StoredRow(r + kAhead);
      if (ahead && col < ahead->size()) {
        const char* cell = reinterpret_cast<const char*>(ahead->data() + col);
        __builtin_prefetch(cell);
        __builtin_prefetch(cell + sizeof(Cell) - 1);
      }
    }
    ++cellsVisited_;
    const RowCells* row = StoredRow(r);
    Fn(static_cast<int>(r - first), row && col < row->size() ? (*row)[col].text : empty);
  }
}

int TStringGrid::NextStoredRow(int First, int Last) const {
  if (Last < First || Last < 0) return -1;
  for (size_t r = static_cast<size_t>(std::max(First, 0)), last = static_cast<size_t>(Last);
       r <= last && r / kPageRows < pages_.size();) {
    const Page* page = pages_[r / kPageRows].get();
    const size_t pageEnd = (r / kPageRows + 1) * kPageRows;
    if (!page) {
      r = pageEnd;
      continue;
    }
    for (; r <= last && r < pageEnd; ++r) {
      ++cellsVisited_;
      if (!page->rows[r % kPageRows].empty()) return static_cast<int>(r);
    }
  }
  return -1;
}

int TStringGrid::PrevStoredRow(int Last, int First) const {
  if (Last < First || Last < 0 || pages_.empty()) return -1;
  const int64_t first = std::max(First, 0);
  for (int64_t r = std::min<int64_t>(Last, int64_t(pages_.size() * kPageRows) - 1); r >= first;) {
    const Page* page = pages_[size_t(r) / kPageRows].get();
    const int64_t pageStart = int64_t(size_t(r) / kPageRows * kPageRows);
    if (!page) {
      r = pageStart - 1;
      continue;
    }
    for (; r >= first && r >= pageStart; --r) {
      ++cellsVisited_;
      if (!page->rows[size_t(r) % kPageRows].empty()) return static_cast<int>(r);
    }
  }
  return -1;
}

void TStringGrid::RowMoved(int FromIndex, int ToIndex) {
  // The row moves past the rows between, one place at a time.
  if (FromIndex < ToIndex) {
    for (int r = FromIndex; r < ToIndex; ++r) ExchangeStoredRows(r, r + 1);
  } else {
    for (int r = FromIndex; r > ToIndex; --r) ExchangeStoredRows(r, r - 1);
  }
  TDrawGrid::RowMoved(FromIndex, ToIndex);
}

void TStringGrid::SizeChanged(int OldColCount, int OldRowCount) {
  // Rows beyond the new count go; a row added later starts empty. Columns are
  // kept whatever the count, so that hidden columns keep their cells.
  const size_t rows = static_cast<size_t>(std::max(RowCount(), 0));
  ForStoredRows(rows, SIZE_MAX, [&](size_t, RowCells& row) {
    for (const Cell& c : row) objectCount_ -= c.object != nullptr;
    row = RowCells();
  });
  const size_t pages = (rows + kPageRows - 1) / kPageRows;
  if (pages_.size() > pages) pages_.resize(pages);
  TDrawGrid::SizeChanged(OldColCount, OldRowCount);
}
