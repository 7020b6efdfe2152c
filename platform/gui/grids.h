// The string grid base: a scrolling table of cells with fixed rows and columns
// at the top and left, per-column widths and per-row heights, a current cell
// and a selection, an in-place text editor, and overridable operations that a
// derived grid replaces (Paint, DrawCell with its state, SelectCell, the key,
// mouse and wheel handlers, TopLeftChanged, the sizing hooks, GetEditText and
// SetEditText).
//
// Layout: every column is its width plus GridLineWidth pixels of line after
// it; the fixed columns come first, then the scrollable columns from LeftCol.
// Scrolling moves by whole rows and columns, so painting and hit testing only
// ever walk the cells in view: a grid of a million rows costs what it shows.
//
// TStringGrid keeps a text and an object pointer per cell. Cells of columns
// beyond a lowered ColCount stay stored and are seen again when the count
// grows; rows beyond a lowered RowCount are dropped, so rows added later start
// empty. Objects are never freed by the grid. Storage follows the cells set,
// not the counts: a grid of a hundred million rows holding a few cells stores
// a few rows, and the scans over its stored cells cost what it holds.
#pragma once

#include <QPointer>
#include <array>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/set.h"
#include "platform/core/stringlist.h"
#include "platform/gui/controls.h"
#include "platform/gui/maskedit.h"
#include "platform/gui/scrolling.h"
#include "platform/gui/stdctrls.h"

class QAbstractScrollArea;
class QPainter;
class QTimer;
class TCustomGrid;
class GridArea;
class THintWindow;

enum TGridOption {
  goFixedVertLine,
  goFixedHorzLine,
  goVertLine,
  goHorzLine,
  goRangeSelect,
  goDrawFocusSelected,
  goRowSizing,
  goColSizing,
  goRowMoving,
  goColMoving,
  goEditing,
  goTabs,
  goRowSelect,
  goAlwaysShowEditor,
  goThumbTracking
};
using TGridOptions = Set<TGridOption>;

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = Set<TGridDrawStateItem>;

enum TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };

struct TGridCoord {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TGridCoord&) const = default;
};

struct TGridRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  TGridCoord TopLeft() const { return TGridCoord{Left, Top}; }
  TGridCoord BottomRight() const { return TGridCoord{Right, Bottom}; }
  bool operator==(const TGridRect&) const = default;
};

class EInvalidGridOperation : public Exception {
 public:
  using Exception::Exception;
};

using TDrawCellEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State)>;
using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TGetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, AnsiString& Value)>;
using TSetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, const AnsiString& Value)>;
using TMovedEvent = std::function<void(TObject* Sender, int FromIndex, int ToIndex)>;

// The grid's text editor, placed over the current cell while editing, with
// the edit mask the grid gives for that cell.
class TInplaceEdit : public TCustomMaskEdit {
 public:
  explicit TInplaceEdit(TCustomGrid* grid);
  TCustomGrid* Grid() const { return grid_; }
  // Reads the current cell's edit text and selects it.
  virtual void UpdateContents();
  void SetBoundsForCell(const TRect& cellRect);

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MaskedChange() override;

 private:
  friend class TCustomGrid;
  // The text into the grid's current cell, as every edit of it does.
  void Store();
  TCustomGrid* grid_;
  AnsiString original_;
};

class TCustomGrid : public TWinControl {
 public:
  explicit TCustomGrid(TComponent* AOwner);
  ~TCustomGrid() override;

  int ColCount() const { return colCount_; }
  void SetColCount(int value);
  int RowCount() const { return rowCount_; }
  void SetRowCount(int value);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int value);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int value);
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor value);

  int DefaultColWidth() const { return defaultColWidth_; }
  void SetDefaultColWidth(int value);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  void SetDefaultRowHeight(int value);
  int ColWidths(int index) const;
  void SetColWidths(int index, int value);
  int RowHeights(int index) const;
  // Whether every row has the default height (none was ever set apart).
  bool RowHeightsAllDefault() const { return rowHeights_.empty(); }
  void SetRowHeights(int index, int value);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int value);
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions value);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  // bsSingle draws a sunken frame around the cells, bsNone none.
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);

  // The current cell; setting moves it through SelectCell and scrolls it into view.
  int Col() const { return current_.X; }
  void SetCol(int value);
  int Row() const { return current_.Y; }
  void SetRow(int value);
  // First scrollable column and row shown.
  int LeftCol() const { return topLeft_.X; }
  void SetLeftCol(int value);
  int TopRow() const { return topLeft_.Y; }
  void SetTopRow(int value);
  TGridRect Selection() const;
  void SetSelection(const TGridRect& value);
  // Scrollable columns (rows) wholly in view from LeftCol (TopRow).
  int VisibleColCount() const;
  int VisibleRowCount() const;

  // The cell's rectangle in client coordinates; empty when it is not in view.
  TRect CellRect(int ACol, int ARow) const;
  // The cell under a client point, (-1, -1) when there is none.
  TGridCoord MouseCoord(int X, int Y) const;
  void MouseToCell(int X, int Y, int& ACol, int& ARow) const;
  int FixedColsWidth() const;
  int FixedRowsHeight() const;
  void InvalidateCell(int ACol, int ARow);
  void InvalidateCol(int ACol);
  void InvalidateRow(int ARow);
  void InvalidateGrid();
  TRect ClientRect() const override;
  QWidget* ChildHost() const override;

  TCanvas* Canvas() { return canvas_.get(); }
  TInplaceEdit* InplaceEditor() const { return editor_; }
  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool value);
  TGridState GridState() const { return gridState_; }

  // Paints the whole visible grid through the given painter (the widget's
  // paint, or an off-screen image).
  void PaintTo(QPainter& painter);
  QAbstractScrollArea* ScrollArea() const;

  // Moves a column or row to a new place, with its widths and cells.
  void MoveColumn(int FromIndex, int ToIndex);
  void MoveRow(int FromIndex, int ToIndex);
  void DeleteColumn(int ACol);
  void DeleteRow(int ARow);

  // Window timers of the grid: TimerEvent(id) runs every ms until killed.
  void SetGridTimer(int id, int ms);
  void KillGridTimer(int id);

  // Hints: when the mouse rests over the grid (the window system's resting
  // mouse), a grid with ShowHint is asked for its hint by CM_HINTSHOW and the
  // hint shows in the grid's hint window until the pause ends, a button or
  // key is pressed, the mouse leaves, or CancelHint. One rest asks once: the
  // next question comes after a cancel.
  void CancelHint();
  // The window the hints show in (none until the first hint).
  THintWindow* HintWindow() const { return hintWindow_; }

  // Input entry points, also used by tests to drive the grid as a user would.
  void DoKeyDown(uint16_t Key, TShiftState Shift);
  void DoKeyPress(char Key);
  void DoMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void DoMouseMove(TShiftState Shift, int X, int Y);
  void DoMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  void DoWheel(int delta, TShiftState Shift, TPoint MousePos);

 protected:
  friend class TInplaceEdit;
  friend class GridArea;

  virtual void Paint();
  // The frame (the window's non-client part) has just been painted; Canvas
  // draws on the whole window, its origin at the window's top left corner.
  virtual void WMNCPaint(TCanvas* Canvas) { (void)Canvas; }
  virtual void CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos, int& SizingOfs);
  virtual TInplaceEdit* CreateEditor();
  virtual bool CanEditShow();
  virtual bool CanEditModify() { return true; }
  virtual void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) = 0;
  virtual bool SelectCell(int ACol, int ARow);
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
  virtual void TopLeftChanged();
  virtual void ColumnMoved(int FromIndex, int ToIndex);
  virtual void RowMoved(int FromIndex, int ToIndex);
  virtual void SizeChanged(int OldColCount, int OldRowCount);
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  virtual AnsiString GetEditText(int ACol, int ARow);
  virtual void SetEditText(int ACol, int ARow, const AnsiString& Value);
  // The edit mask of the cell's text editor; none by default.
  virtual AnsiString GetEditMask(int ACol, int ARow);
  // The user moved a scroll bar to pos (a row or column index).
  virtual void ScrollBarMoved(bool Vertical, int Pos);
  virtual void TimerEvent(int id);
  // The window class of the grid's hints.
  virtual THintWindow* CreateHintWindow();
  void Resize() override;
  void FontChanged() override;
  void ColorChanged() override;

  // Moves the current cell (the anchor too when MoveAnchor) through SelectCell.
  void MoveColRow(int ACol, int ARow, bool MoveAnchor, bool Show);
  // Sets the current cell as SetCol/SetRow do, then raises OnClick.
  void FocusCell(int ACol, int ARow, bool MoveAnchor);
  void ShowEditor();
  void HideEditor();
  void UpdateEditor();
  void InvalidateRect(const TRect& r);
  // Last row that can be the top row with the grid scrolled to its end.
  int MaxTopRow() const;
  int MaxLeftCol() const;
  bool GridHasFocus() const;
  // The key being handled came from the numeric keypad.
  bool KeyFromKeypad() const { return keypad_; }
  // The column or row being sized or moved (GridState tells which).
  int SizingIndex() const { return sizingIndex_; }
  // Puts the grid in another mouse state (a refused move ends quietly).
  void SetGridState(TGridState value) { gridState_ = value; }

 private:
  void ChangeSize(int newColCount, int newRowCount);
  void ClampInView(TGridCoord cell);
  // A selection dragged past the cells' edges: the cell one step on from the
  // current one towards the mouse (the current one when it is not past an
  // edge), and the timer that takes those steps while the mouse rests.
  TGridCoord SelectStep(int X, int Y) const;
  void StopSelectTimer();
  void MouseRested(TPoint P);
  void SetTopLeft(int col, int row);
  void UpdateScrollBars();
  void SelectionMoved(const TGridRect& oldSel);
  QPainter* painter() const;
  int ColLeft(int col) const;  // client x of a column in view, or -1
  int RowTop(int row) const;   // client y of a row in view, or -1

  GridArea* area_ = nullptr;
  std::unique_ptr<TCanvas> canvas_;
  TInplaceEdit* editor_ = nullptr;
  int colCount_ = 5, rowCount_ = 5, fixedCols_ = 1, fixedRows_ = 1;
  int defaultColWidth_ = 64, defaultRowHeight_ = 24;
  std::vector<int> colWidths_;
  std::vector<int> rowHeights_;  // empty while every row has the default height
  int gridLineWidth_ = 1;
  TColor fixedColor_ = clBtnFace;
  TGridOptions options_;
  bool defaultDrawing_ = true;
  TScrollStyle scrollBars_ = ssBoth;
  TBorderStyle borderStyle_ = bsSingle;
  TGridCoord current_{1, 1};
  TGridCoord anchor_{1, 1};
  TGridCoord topLeft_{1, 1};
  bool editorMode_ = false;
  TGridState gridState_ = gsNormal;
  int sizingIndex_ = -1, sizingPos_ = 0, sizingOfs_ = 0;
  bool updatingScroll_ = false;
  bool keypad_ = false;
  std::map<int, int> timers_;  // Qt timer id -> grid timer id
  bool selectTimer_ = false;
  int selectX_ = 0, selectY_ = 0;      // where the selecting mouse was last seen
  THintWindow* hintWindow_ = nullptr;  // owned as a component
  QTimer* hintHide_ = nullptr;
  bool hintAsked_ = false;
};

class TDrawGrid : public TCustomGrid {
 public:
  explicit TDrawGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  std::function<void(TObject* Sender)> OnTopLeftChanged;
  TGetEditEvent OnGetEditMask;
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;
  TMovedEvent OnColumnMoved;
  TMovedEvent OnRowMoved;

 protected:
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
  bool SelectCell(int ACol, int ARow) override;
  void TopLeftChanged() override;
  AnsiString GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const AnsiString& Value) override;
  AnsiString GetEditMask(int ACol, int ARow) override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void RowMoved(int FromIndex, int ToIndex) override;
};

// An allocator for the large working arrays of a sort or a move of a
// million rows. Memory the process has not used before costs a fault for
// each small page at its first touch, which on a virtual machine can take
// longer than the work done in it; an array of some megabytes is asked for in
// large pages instead, where the system has them (a hint: without them it
// gets small pages as before).
void* LargeArrayAllocate(size_t bytes);
void LargeArrayFree(void* p);
template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(LargeArrayAllocate(n * sizeof(T))); }
  void deallocate(T* p, size_t) { LargeArrayFree(p); }
  template <class U>
  bool operator==(const LargeArrayAllocator<U>&) const {
    return true;
  }
};
template <class T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;

class TStringGrid : public TDrawGrid {
 public:
  explicit TStringGrid(TComponent* AOwner);
  ~TStringGrid() override;

  // Any non-negative coordinates may be read (an unset cell reads "") and
  // written, also beyond the current counts.
  AnsiString Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const AnsiString& Value);
  TObject* Objects(int ACol, int ARow) const;
  void SetObjects(int ACol, int ARow, TObject* Value);
  // A column's or row's texts and objects (ColCount or RowCount lines), read
  // and assigned whole.
  std::unique_ptr<TStringList> Cols(int index) const;
  void SetCols(int index, const TStrings& Value);
  std::unique_ptr<TStringList> Rows(int index) const;
  void SetRows(int index, const TStrings& Value);
  // Columns that hold stored cells in any row, those past ColCount included.
  int StoredColCount() const;
  // Cells that hold an object.
  int StoredObjectCount() const { return objectCount_; }
  // The cells of the rectangle (both corners included) that hold an object,
  // row by row; only stored cells are looked at.
  std::vector<TGridCoord> StoredObjectCells(int Col1, int Row1, int Col2, int Row2) const;
  // Cell look-ups and scans of stored cells, by every string grid of the
  // process: the work done on cells, for those who watch it.
  static uint64_t CellsVisited() { return cellsVisited_; }

 protected:
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
  AnsiString GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const AnsiString& Value) override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void RowMoved(int FromIndex, int ToIndex) override;
  void SizeChanged(int OldColCount, int OldRowCount) override;
  // Storage moves for derived grids that keep cells past ColCount: a whole
  // stored row (every column) trades places with another, or one stored
  // column moves to another index in every row. Nothing is repainted and no
  // overridable operation runs.
  void ExchangeStoredRows(int ARow1, int ARow2);
  void MoveStoredColumn(int FromIndex, int ToIndex);
  // The rows First .. First + Order.size() - 1 in a new order, in one pass:
  // the row at First + i takes the texts and objects of the row that was at
  // First + Order[i] (Order holds each of 0 .. size - 1 once). With OnlyCol
  // only that column's cells move; StayCol's cells stay where they are.
  // Nothing is repainted and no overridable operation runs.
  void PermuteStoredRows(int First, std::span<const int> Order, int OnlyCol = -1, int StayCol = -1);
  // Stored rows moved to other rows in one pass: Moves holds (from, to)
  // pairs, every stored row of the range they come from once, each to a
  // distinct row; rows that none moves to are left without cells. OnlyCol
  // and StayCol as for PermuteStoredRows.
  void MoveStoredRows(const std::vector<std::pair<int, int>>& Moves, int OnlyCol = -1, int StayCol = -1);
  // Two stored cells of a column trade their texts and objects, nothing else.
  void ExchangeStoredCells(int ACol, int ARow1, int ARow2);
  // Empties the texts of the stored cells of the rectangle without
  // repainting; the number of texts that were not empty.
  int ClearStoredTexts(int Col1, int Row1, int Col2, int Row2);
  // The stored text itself, for readers that keep a reference while nothing
  // changes the cells ("" for a cell never set).
  const AnsiString& StoredText(int ACol, int ARow) const;
  // Fn(i, StoredText(ACol, Row + i)) for i = 0 .. Count - 1, in that order,
  // the rows' storage read ahead of use: rows lie anywhere in memory once
  // they have been moved, and taken one at a time each costs a wait.
  void ReadStoredTexts(int ACol, int Row, int Count,
                       const std::function<void(int Index, const AnsiString& Text)>& Fn) const;
  // The first row from First to Last (both included) that holds stored
  // cells, -1 when there is none: writers and searches walk what is stored,
  // whatever rows the counts claim.
  int NextStoredRow(int First, int Last) const;
  // The last such row from Last down to First, -1 when there is none.
  int PrevStoredRow(int Last, int First) const;

 private:
  struct Cell {
    AnsiString text;
    TObject* object = nullptr;
  };
  using RowCells = std::vector<Cell>;
  // Rows live in pages of kPageRows, a page made when a row of it is first
  // stored: a grid of a hundred million rows holding a few cells stores a
  // page or two, and a page keeps its rows' vectors side by side, so that
  // rows read in order are read from consecutive memory whatever has moved.
  static constexpr size_t kPageRows = 1024;
  struct Page {
    std::array<RowCells, kPageRows> rows;
  };
  const Cell* Find(int ACol, int ARow) const;
  Cell& Ensure(int ACol, int ARow);
  // The stored row, nullptr when its page does not exist.
  const RowCells* StoredRow(size_t r) const;
  RowCells& EnsureRow(size_t r);
  // Fn(r, row) for the rows First..Last (Last included) whose page exists.
  template <class Fn>
  void ForStoredRows(size_t First, size_t Last, Fn fn) const;
  template <class Fn>
  void ForStoredRows(size_t First, size_t Last, Fn fn);
  template <class Pages, class Fn>
  static void EachStoredRow(Pages& pages, size_t First, size_t Last, Fn fn);
  void SetObject(Cell& c, TObject* Value);
  std::vector<std::unique_ptr<Page>> pages_;
  int objectCount_ = 0;
  static inline uint64_t cellsVisited_ = 0;
};
