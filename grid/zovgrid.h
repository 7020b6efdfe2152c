// TRirIrovevEdod, the string grid component that applications place: a
// TBaseGrid with published options, settings objects, events, and per-cell
// attribute hooks in fixed virtual slots, each of which by default raises its
// event.
//
// Indices: a real column or row counts every column or row of the data, a
// display one only those shown. The class library's counts, Col, Row and
// painting use display indices; cells are stored by real column and display
// row (hidden columns keep their cells past ColCount, hidden rows are taken
// out into the hidden-row list). RemapCol and the ...Ex accessors convert.
//
// The unit is split along its seams, one file for each side of the grid:
//   zovgrid.cpp           lifecycle, properties, the attribute hooks with their
//                         events, row marks, repaint helpers, grid-wide setters
//   zovgrid_index.cpp     hidden, moved and grouped rows and columns, the
//                         accessors by real index, the save range, the filter
//   zovgrid_input.cpp     selection, keys and mouse buttons, validation of
//                         edits, click sorting, the update lock, the timer
//   zovgrid_mouse.cpp     mouse move, hints, column and row sizing, the wheel,
//                         middle-button panning
//   zovgrid_scroll.cpp    scroll bars, scroll hints, changes of the counts
//   zovgrid_sort.cpp      sorting by one column, by several, group by group
//   zovgrid_rows.cpp      inserting, removing, clearing and merging rows,
//                         columns and ranges
//   zovgrid_find.cpp      find, statistics, typed access, marks, checker
//                         runs, fills, numbering, sizing to contents
//   zovgrid_graphics.cpp  cell graphics and in-cell controls (check boxes,
//                         radios, buttons, nodes)
//   zovgrid_paint.cpp     cell painting
//   zovgrid_edit.cpp      the in-place editing flow and its editors
//   zovgrid_clip.cpp      the clipboard
//   zovgrid_dd.cpp        drag and drop
//   zovgrid_files.cpp     the own text format, CSV, fixed-width text, HTML
//                         and XML
//   zovgrid_office.cpp    exchange with office applications
//   zovgrid_persist.cpp   column widths and print settings kept in INI files
//                         or the registry
//   zovgrid_print.cpp     printing, print preview, drawing onto a canvas
#pragma once

#include <QSizeF>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "grid/basegrid.h"
#include "grid/gridsettings.h"
#include "grid/gridtext.h"
#include "grid/zgcheck.h"
#include "grid/zovobj.h"
#include "platform/core/clock.h"

class QTextDocument;
class TCustomForm;
class TStream;
class TBitmap;
class TIcon;
class TPicture;
class TImageList;
class TPictureContainer;
class THTMLPictureCache;
class TCellGraphic;
class TIntList;
class TFilePicture;
class THTMLHintWindow;
class TFloatingFooter;
struct THintInfo;
enum TIntelliPan { ipVertical, ipHorizontal, ipBoth, ipNone };
enum TScrollHintType { shNone, shVertical, shHorizontal, shBoth };
// The window messages the grid's window procedure acts on.
constexpr uint32_t WM_DESTROY = 0x0002, WM_COMMAND = 0x0111;
constexpr uint32_t CBN_SELCHANGE = 1, CBN_EDITCHANGE = 5;
enum TCellHAlign : int;
enum TCellVAlign : int;
enum TStretchMode : int;
namespace gridpaint {
class PaintData;
struct PaintDataDeleter {
  void operator()(PaintData* p) const;
};
}  // namespace gridpaint
class TEditLink;
class TDateTimePicker;
class TZovInplaceEdit;
class TZovRichEdit;
class TGridCombo;
class TGridSpin;
class TGridDatePicker;
class TGridCheckBox;
class TGridEditBtn;
class TGridUnitEditBtn;
class TGridButton;
class TGridDropTarget;
class TArrowWindow;
class TPopupButton;
class TRirIrovevEdod;

enum TCellBorder { cbTop, cbLeft, cbRight, cbBottom };
using TCellBorders = Set<TCellBorder>;

enum TSortStyle {
  ssAutomatic,
  ssAlphabetic,
  ssNumeric,
  ssDate,
  ssAlphaNoCase,
  ssAlphaCase,
  ssShortDateEU,
  ssShortDateUS,
  ssCustom,
  ssFinancial,
  ssAnsiAlphaCase,
  ssAnsiAlphaNoCase,
  ssRaw,
  ssHTML,
  ssImages
};

enum TEditorType {
  edNormal,
  edSpinEdit,
  edComboEdit,
  edComboList,
  edEditBtn,
  edCheckBox,
  edDateEdit,
  edDateEditUpDown,
  edTimeEdit,
  edButton,
  edDataCheckBox,
  edNumeric,
  edPositiveNumeric,
  edFloat,
  edCapital,
  edMixedCase,
  edPassword,
  edUnitEditBtn,
  edLowerCase,
  edUpperCase,
  edFloatSpinEdit,
  edTimeSpinEdit,
  edDateSpinEdit,
  edNumericEditBtn,
  edFloatEditBtn,
  edCustom,
  edRichEdit
};

enum TCellType : uint8_t {
  ctBitmap,
  ctIcon,
  ctNone,
  ctImageList,
  ctCheckBox,
  ctDataCheckBox,
  ctRotated,
  ctDataImage,
  ctNode,
  ctRadio,
  ctEmpty,
  ctImages,
  ctPicture,
  ctFilePicture,
  ctValue,
  ctProgress,
  ctComment,
  ctButton,
  ctBitButton
};

enum TGridLook { glStandard, glSoft };
enum TScrollType { ssNormal, ssFlat, ssEncarta };

enum TFindParameters {
  fnMatchCase,
  fnMatchFull,
  fnMatchRegular,
  fnDirectionLeftRight,
  fnMatchStart,
  fnFindInCurrentRow,
  fnFindInCurrentCol,
  fnIncludeFixed,
  fnAutoGoto,
  fnIgnoreHTMLTags,
  fnBackward
};
using TFindParams = Set<TFindParameters>;

// A hidden row: its real index and its texts and objects for every real column.
class TGridItem : public TObject {
 public:
  int32_t Idx = 0;
  TStringList Items;
};

// ---- event types (Sender first; the order of the coordinates belongs to each type)
using TGridColorEvent = std::function<void(TObject* Sender, int ARow, int ACol, TGridDrawState AState,
                                           TBrush* ABrush, TFont* AFont)>;
using TGridBorderEvent =
    std::function<void(TObject* Sender, int ARow, int ACol, TPen* APen, TCellBorders& Borders)>;
using TGridBorderPropEvent = std::function<void(TObject* Sender, int ARow, int ACol, TPen* LeftPen,
                                                TPen* TopPen, TPen* RightPen, TPen* BottomPen)>;
using TGridAlignEvent =
    std::function<void(TObject* Sender, int ARow, int ACol, TAlignment& HAlign, TVAlignment& VAlign)>;
using TGridFormatEvent = std::function<void(TObject* Sender, int ACol, TSortStyle& AStyle,
                                            AnsiString& aPrefix, AnsiString& aSuffix)>;
using TGetCheckEvent = std::function<void(TObject* Sender, int ACol, int ARow, AnsiString& Value)>;
using TGridHintEvent = std::function<void(TObject* Sender, int ARow, int ACol, AnsiString& hintstr)>;
using TRowChangingEvent = std::function<void(TObject* Sender, int OldRow, int NewRow, bool& Allow)>;
using TColChangingEvent = std::function<void(TObject* Sender, int OldCol, int NewCol, bool& Allow)>;
using TCellChangingEvent =
    std::function<void(TObject* Sender, int OldRow, int OldCol, int NewRow, int NewCol, bool& Allow)>;
using TGridPrintPageEvent =
    std::function<void(TObject* Sender, TCanvas* Canvas, int PageNr, int PageXSize, int PageYSize)>;
using TGridPrintPageDoneEvent =
    std::function<void(TObject* Sender, TCanvas* Canvas, int LastRow, int LastRowOffset, int LastPage,
                       int PageXSize, int PageYSize)>;
using TGridPrintStartEvent = std::function<void(TObject* Sender, int NrOfPages, int& FromPage, int& ToPage)>;
using TDoFitToPageEvent = std::function<void(TObject* Sender, double& ScaleFactor, bool& Allow)>;
using TGridPrintNewPageEvent = std::function<void(TObject* Sender, int ARow, bool& NewPage)>;
using TGridPrintColumnWidthEvent = std::function<void(TObject* Sender, int ACol, int& Width)>;
using TGridPrintRowHeightEvent = std::function<void(TObject* Sender, int ARow, int& Height)>;
using TCanAddRowEvent = std::function<void(TObject* Sender, bool& CanAdd)>;
using TAutoAddRowEvent = std::function<void(TObject* Sender, int ARow)>;
using TCanInsertRowEvent = std::function<void(TObject* Sender, int ARow, bool& CanInsert)>;
using TAutoInsertRowEvent = std::function<void(TObject* Sender, int ARow)>;
using TAutoInsertColEvent = std::function<void(TObject* Sender, int ACol)>;
using TCanDeleteRowEvent = std::function<void(TObject* Sender, int ARow, bool& CanDelete)>;
using TAutoDeleteRowEvent = std::function<void(TObject* Sender, int ARow)>;
using TClickSortEvent = std::function<void(TObject* Sender, int ACol)>;
using TCanSortEvent = std::function<void(TObject* Sender, int ACol, bool& DoSort)>;
using TNodeClickEvent = std::function<void(TObject* Sender, int ARow, int ARowreal)>;
using TCustomCompareEvent =
    std::function<void(TObject* Sender, const AnsiString& str1, const AnsiString& str2, int& Res)>;
using TRawCompareEvent = std::function<void(TObject* Sender, int Col, int Row1, int Row2, int& Res)>;
using TClickCellEvent = std::function<void(TObject* Sender, int ARow, int ACol)>;
using TDblClickCellEvent = std::function<void(TObject* Sender, int ARow, int ACol)>;
using TCanEditCellEvent = std::function<void(TObject* Sender, int ARow, int ACol, bool& CanEdit)>;
using TIsFixedCellEvent = std::function<void(TObject* Sender, int ARow, int ACol, bool& IsFixed)>;
using TIsPasswordCellEvent = std::function<void(TObject* Sender, int ARow, int ACol, bool& IsPassword)>;
using TAnchorClickEvent =
    std::function<void(TObject* Sender, int ARow, int ACol, const AnsiString& Anchor, bool& AutoHandle)>;
using TAnchorEvent = std::function<void(TObject* Sender, int ARow, int ACol, const AnsiString& Anchor)>;
using TAnchorHintEvent = std::function<void(TObject* Sender, int ARow, int ACol, AnsiString& Anchor)>;
using TClipboardEvent = std::function<void(TObject* Sender, bool& Allow)>;
using TCellValidateEvent =
    std::function<void(TObject* Sender, int Col, int Row, AnsiString& Value, bool& Valid)>;
using TCellsChangedEvent = std::function<void(TObject* Sender, const TRect& R)>;
using TGridProgressEvent = std::function<void(TObject* Sender, int16_t progress)>;
using TGetEditorTypeEvent = std::function<void(TObject* Sender, int ACol, int ARow, TEditorType& AEditor)>;
using TGetEditorPropEvent = std::function<void(TObject* Sender, int ACol, int ARow, TEditLink* AEditLink)>;
using TEllipsClickEvent = std::function<void(TObject* Sender, int ACol, int ARow, AnsiString& S)>;
using TButtonClickEvent = std::function<void(TObject* Sender, int ACol, int ARow)>;
using TCheckBoxClickEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool State)>;
using TRadioClickEvent = std::function<void(TObject* Sender, int ACol, int ARow, int AIdx)>;
using TComboChangeEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, int AItemIndex, const AnsiString& ASelection)>;
using TComboObjectChangeEvent = std::function<void(TObject* Sender, int ACol, int ARow, int AItemIndex,
                                                   const AnsiString& ASelection, TObject* AObject)>;
using TSpinClickEvent = std::function<void(TObject* Sender, int ACol, int ARow, int AValue, bool UpDown)>;
using TFloatSpinClickEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, double AValue, bool UpDown)>;
using TDateTimeSpinClickEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, TDateTime AValue, bool UpDown)>;
using TOleDragDropEvent =
    std::function<void(TObject* Sender, int ARow, int ACol, const AnsiString& data, bool& Allow)>;
using TOleDroppedEvent = std::function<void(TObject* Sender, const TGridRect& ARect)>;
using TOleDragOverEvent = std::function<void(TObject* Sender, int ARow, int ACol, bool& Allow)>;
using TOleDragStartEvent = std::function<void(TObject* Sender, int ARow, int ACol)>;
using TOleDragStopEvent = std::function<void(TObject* Sender, int OLEEffect)>;
using TOleDropColEvent = std::function<void(TObject* Sender, int ARow, int ACol, int DropCol)>;
using TScrollHintEvent = std::function<void(TObject* Sender, int ARow, AnsiString& hintstr)>;
using TColumnSizeEvent = std::function<void(TObject* Sender, int ACol, bool& Allow)>;
using TRowSizeEvent = std::function<void(TObject* Sender, int ARow, bool& Allow)>;
using TEndColumnSizeEvent = std::function<void(TObject* Sender, int ACol)>;
using TEndRowSizeEvent = std::function<void(TObject* Sender, int ARow)>;

class TRirIrovevEdod : public TBaseGrid {
  // The text editor stores its text and hands keys on as the class
  // library's editor does.
  friend class TZovInplaceEdit;
  friend class TGridButton;

 public:
  explicit TRirIrovevEdod(TComponent* AOwner);
  ~TRirIrovevEdod() override;

  // ---- attribute hooks and the other new virtual slots, in slot order
  virtual TCellType GetCellType(int ACol, int ARow);
  virtual TObject* GetCellGraphic(int ACol, int ARow);
  virtual TPoint GetCellGraphicSize(int ACol, int ARow);
  virtual TPoint GetPrintGraphicSize(int ACol, int ARow, int W, int H, double Factor);
  virtual void EditProgress(const AnsiString& Value, TPoint Point, int& Progress);
  virtual void EllipsClick(AnsiString& Value);
  virtual bool MatchFilter(int ARow);
  virtual void PasteNotify(TPoint Origin, const TGridRect& Range, int Operation);
  virtual void CalcCell(int ACol, int ARow);
  virtual AnsiString SaveCell(int ACol, int ARow);
  // True when SaveCell is the grid's own, which reads the stored texts: a
  // writer may then take a row that holds no cells as a row of empty texts
  // without asking for each of them.
  bool SaveCellReadsStore();
  virtual void UpdateCell(int ACol, int ARow);
  virtual void InitValidate(int ACol, int ARow);
  virtual void CellsChanged(const TRect& R);
  virtual void CellsLoaded();
  virtual void GetCellColor(int ACol, int ARow, TGridDrawState AState, TBrush* ABrush, TFont* AFont);
  virtual void GetCellPrintColor(int ACol, int ARow, TGridDrawState AState, TBrush* ABrush, TFont* AFont);
  virtual void GetCellBorder(int ACol, int ARow, TPen* APen, TCellBorders& Borders);
  virtual void GetCellPrintBorder(int ACol, int ARow, TPen* APen, TCellBorders& Borders);
  virtual void GetCellAlign(int ACol, int ARow, TAlignment& HAlign, TVAlignment& VAlign);
  virtual void GetColFormat(int ACol, TSortStyle& AStyle, AnsiString& APrefix, AnsiString& ASuffix);
  virtual void GetCellEditor(int ACol, int ARow, TEditorType& AEditor);
  virtual void GetCellFixed(int ACol, int ARow, bool& IsFixed);
  virtual void GetCellReadOnly(int ACol, int ARow, bool& Value);
  virtual void GetCellPassword(int ACol, int ARow, bool& IsPassword);
  virtual AnsiString GetCheckTrue(int ACol, int ARow);
  virtual AnsiString GetCheckFalse(int ACol, int ARow);
  virtual uint32_t GetVersionNr();
  virtual AnsiString GetVersionString();
  virtual bool ValidateCell(const AnsiString& NewValue);
  virtual void RemoveRowsEx(int ARow, int ACount);
  virtual void RemoveRows(int ARow, int ACount);
  virtual void InsertRows(int ARow, int ACount);
  virtual void RemoveCols(int ACol, int ACount);
  virtual void InsertCols(int ACol, int ACount);
  virtual void SortSwapRows(int ARow1, int ARow2);
  virtual void ClearRect(int ACol1, int ARow1, int ACol2, int ARow2);

  // Overrides of the base grid's painting slots.
  bool IsFixed(int ACol, int ARow) override;
  // A footer row is fixed (no editing, no selection) but painted in the
  // colours of the cells above it: true for a footer cell that is fixed only
  // for being in a footer row.
  bool FixedOnlyAsFooter(int ACol, int ARow);
  int NodeIndent(int ARow) override;
  bool HasNodes() override;
  void DrawGridCell(TCanvas* Canvas, int ACol, int ARow, TRect ARect, TGridDrawState AState) override;
  void GetVisualProperties(int ACol, int ARow, TGridDrawState& AState, bool Print, bool Select,
                           TBrush* ABrush, TFont* AFont, TAlignment& HAlign, TVAlignment& VAlign,
                           bool& WordWrap) override;

  // ---- lifecycle
  // The window comes with the parent: the first parent runs CreateWnd.
  void SetParent(TWinControl* parent) override;
  virtual void CreateWnd();
  // The window goes: the drop target and the grid's timers are released.
  virtual void DestroyWnd();
  virtual void Loaded();
  // Skips one invalidation right after SelectCell asked for it.
  void Invalidate();
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  bool Designing() const { return designing_; }
  void SetDesigning(bool value) { designing_ = value; }

  // ---- counts and indices (display unless named real)
  int ColCount() const { return TBaseGrid::ColCount(); }
  void SetColCount(int value);
  int RowCount() const { return TBaseGrid::RowCount(); }
  void SetRowCount(int value);
  int ColCountEx() const { return TBaseGrid::ColCount(); }
  int RowCountEx() const { return TBaseGrid::RowCount(); }
  int FixedColsEx() const;
  int FixedRowsEx() const;
  int FixedCols() const { return TBaseGrid::FixedCols(); }
  void SetFixedCols(int value) { TBaseGrid::SetFixedCols(value); }
  int FixedRows() const { return TBaseGrid::FixedRows(); }
  void SetFixedRows(int value) { TBaseGrid::SetFixedRows(value); }
  int FixedRightCols() const { return fixedRightCols_; }
  void SetFixedRightCols(int value);
  int FixedFooters() const { return fixedFooters_; }
  void SetFixedFooters(int value);

  int RealColIndex(int d) const { return RemapCol(d); }
  int DisplColIndex(int c) const { return RemapColInv(c); }
  int RealRowIndex(int d) const { return RemapRowInv(d); }
  int DisplRowIndex(int r) const { return RemapRow(r); }
  int RemapCol(int d) const;
  int RemapColInv(int c) const;
  int RemapRow(int r) const;
  int RemapRowInv(int d) const;
  int GetRealCol() const { return RemapCol(Col()); }
  // The stored column whose cell the display cell (d, r) shows: its real
  // column, or the base's where (d, r) stands in for a merge whose base
  // column is hidden.
  int ShownRealCol(int d, int r) const;
  int GetRealRow() const { return RemapRowInv(Row()); }

  AnsiString GetCellsEx(int c, int r);
  void SetCellsEx(int c, int r, const AnsiString& Value);
  TObject* GetObjectsEx(int c, int r);
  void SetObjectsEx(int c, int r, TObject* Value);
  TStrings* HiddenRow(int r) const;
  bool IsHiddenRow(int r) const { return HiddenRow(r) != nullptr; }
  int NumHiddenRows() const { return static_cast<int>(hiddenRows_.size()); }
  const TGridItem* HiddenRowItem(int index) const { return hiddenRows_.at(static_cast<size_t>(index)).get(); }
  bool IsHiddenColumn(int c) const;
  int NumHiddenColumns() const { return numHiddenColumns_; }
  bool GetVisibleCol(int c) const;
  void SetVisibleCol(int c, bool value);
  int GetAllColWidths(int c) const;
  void SetAllColWidths(int c, int W);
  AnsiString GetCurrentCell();
  void SetCurrentCell(const AnsiString& Value);
  AnsiString GetStrippedCell(int c, int r);

  void HideColumn(int c) { HideColumns(c, c); }
  void HideColumns(int From, int To);
  void UnHideColumn(int c) { UnHideColumns(c, c); }
  void UnHideColumns(int From, int To);
  void UnHideColumnsAll();
  void HideRow(int r) { HideRows(r, r); }
  void HideRows(int From, int To);
  void HideRowsEx(int From, int To);
  void UnHideRow(int r);
  void UnHideRows(int From, int To);
  void UnHideRowsAll();
  void HideSelection();
  void UnHideSelection();
  void MoveColumn(int From, int To);
  void MoveRow(int From, int To);

  // The save range every exporter, copy and print uses (display indices).
  bool SaveFixedCells() const { return saveFixedCells_; }
  void SetSaveFixedCells(bool value) { saveFixedCells_ = value; }
  int GetSaveStartCol() const;
  int GetSaveStartRow() const;
  int GetSaveEndCol() const;
  int GetSaveEndRow() const;
  int GetSaveColCount() const;
  int GetSaveRowCount() const;

  // Grouping by a column's values.
  int GroupColumn() const { return groupColumn_; }
  void SetGroupColumn(int c);
  void Group(int c);
  void UnGroup();
  void GroupSum(int c) { GroupCalc(c, 1); }
  void GroupAvg(int c) { GroupCalc(c, 2); }
  void GroupMin(int c) { GroupCalc(c, 3); }
  void GroupMax(int c) { GroupCalc(c, 4); }
  void GroupCount(int c) { GroupCalc(c, 5); }
  void GroupCalc(int c, int method);

  // ---- filter
  TFilter* Filter() { return filter_.get(); }
  bool FilterActive() const { return filterActive_; }
  void SetFilterActive(bool value);
  void ApplyFilter();
  TGridProgressEvent OnFilterProgress;

  // ---- row marks, ranges, repainting
  bool GetRowSelect(int ARow);
  void SetRowSelect(int ARow, bool Value);
  bool RowSelect(int ARow) { return GetRowSelect(ARow); }
  int RowSelectCount() const;
  void ClearRowSelect();
  void SelectToRowSelect(bool Moving);
  void SelectRows(int ARow, int ACount);
  void SelectCols(int ACol, int ACount);
  void SelectRange(int FromCol, int ToCol, int FromRow, int ToRow);
  void RepaintRow(int r) { InvalidateRow(r); }
  void RepaintCol(int c) { InvalidateCol(c); }
  void RepaintRect(const TGridRect& R);
  void ScrollInView(int ACol, int ARow);
  void ScreenToCell(TPoint P, int& ACol, int& ARow);
  bool InSizeZone(int X, int Y);
  void AdvanceEdit(int ACol, int ARow, bool Forward, bool Show, bool Force);
  TInplaceEdit* GetInplaceEditor() const { return InplaceEditor(); }
  int SortedRowIndex(int r) const;
  int UnSortedRowIndex(int r) const;
  AnsiString GetUnSortedCell(int c, int r);
  void SetUnSortedCell(int c, int r, const AnsiString& Value);
  TColor Colors(int c, int r) const;
  void SetColors(int c, int r, TColor value);
  void Zoom(int Delta);
  int ZoomLevel() const { return zoom_; }
  bool Navigating() const { return navigating_; }
  // What mouse movement over the fixed cells offers: 0 none, 1 column select,
  // 2 row select, 3 select all (set by the mouse-move handling).
  int CursorState() const { return cursorState_; }
  void SetCursorState(int value) { cursorState_ = value; }

  // ---- update lock
  void BeginUpdate();
  void EndUpdate();
  void ResetUpdate() { updateCount_ = 0; }
  int UpdateCount() const { return updateCount_; }
  bool GetLockFlag() const { return updateCount_ != 0; }
  void SetLockFlag(bool value);
  // Change notifiers get CellsChanged with the grid's own event.
  void RegisterNotifier(TGridChangeNotifier* n);
  void UnRegisterNotifier(TGridChangeNotifier* n);

  // ---- sorting
  int Compare(int ACol, int ARow1, int ARow2);
  int CompareLine(int ACol, int ARow1, int ARow2);
  int CompareLineIndexed(int AIndex, int ARow1, int ARow2);
  bool SortLine(int ACol, int ARow1, int ARow2);
  void SortByColumn(int ACol);
  void QuickSort(int ACol, int ALeft, int ARight);
  void QuickSortIndexed(int ALeft, int ARight);
  void QSort();
  void QSortIndexed();
  void QSortGroup();
  void InitSortXRef();
  TSortIndexList* SortIndexes() { return &sortIndexes_; }
  TIntList* SortXRef() { return &sortXRef_; }
  int CompareCount() const { return static_cast<int>(compareCount_); }
  int SwapCount() const { return static_cast<int>(swapCount_); }
  int SortTime() const { return sortTime_; }
  bool KeepCellObjects() const { return keepCellObjects_; }
  void SetKeepCellObjects(bool value) { keepCellObjects_ = value; }

  // ---- row and column operations
  void AddRow() { InsertRows(RowCount(), 1); }
  void AddColumn() { InsertCols(ColCount(), 1); }
  void ClearRows(int ARow, int Count);
  void ClearCols(int ACol, int Count);
  void ClearNormalCells();
  void ClearSelection();
  void Clear();
  void RemoveSelectedRows();
  void HideSelectedRows();
  void MergeColumnCells(int ACol, bool MainMerge);
  void MergeRowCells(int ARow, bool MainMerge);
  void SplitColumnCells(int ACol);
  void SplitRowCells(int ARow);
  void MergeCols(int ACol1, int ACol2);
  bool IsCell(const AnsiString& S, int& ACol, int& ARow);

  // ---- find
  TPoint Find(TPoint StartCell, const AnsiString& S, TFindParams FindParams);
  TPoint FindFirst(const AnsiString& S, TFindParams FindParams);
  TPoint FindNext();
  bool MatchCell(int ACol, int ARow);
  // Whether a cell holding `text` matches the search under way.
  bool MatchText(AnsiString text) const;
  int Search(const AnsiString& S);
  const AnsiString& SearchText() const { return searchInc_; }

  // ---- statistics, numbering, sizing, swapping
  double ColumnSum(int ACol, int FromRow, int ToRow);
  double ColumnAvg(int ACol, int FromRow, int ToRow);
  double ColumnMin(int ACol, int FromRow, int ToRow);
  double ColumnMax(int ACol, int FromRow, int ToRow);
  double RowSum(int ARow, int FromCol, int ToCol);
  double RowAvg(int ARow, int FromCol, int ToCol);
  double RowMin(int ARow, int FromCol, int ToCol);
  double RowMax(int ARow, int FromCol, int ToCol);
  AnsiString SelectedText();
  bool IsSelected(int ACol, int ARow);
  void AutoNumberCol(int ACol);
  void AutoNumberRow(int ARow);
  void AutoSizeCol(int ACol) { SizeToWidth(ACol, false); }
  void SizeToWidth(int ACol, bool OnlyGrow);
  void AutoSizeColumns(bool DoFixedCols, int Extra);
  void AutoSizeRow(int ARow);
  void SizeToLines(int ARow, int Lines, int Extra);
  void AutoSizeRows(bool DoFixedRows, int Extra);
  void AutoSizeCells(bool SkipFixed, int ExtraX, int ExtraY);
  void SwapColumns(int ACol1, int ACol2);
  void SwapRows(int ARow1, int ARow2);
  int MaxLinesInRow(int ARow);

  // ---- typed access, marks, checks, fills, headers
  int32_t Ints(int ACol, int ARow);
  void SetInts(int ACol, int ARow, int32_t Value);
  double Floats(int ACol, int ARow);
  void SetFloats(int ACol, int ARow, double Value);
  TDateTime Dates(int ACol, int ARow);
  void SetDates(int ACol, int ARow, TDateTime Value);
  TDateTime Times(int ACol, int ARow);
  void SetTimes(int ACol, int ARow, TDateTime Value);
  void MarkCells(const AnsiString& Text, const AnsiString& Tag, bool DoCase, int FromCol, int FromRow,
                 int ToCol, int ToRow);
  void UnMarkCells(const AnsiString& Tag, int FromCol, int FromRow, int ToCol, int ToRow);
  void HilightInCell(bool DoCase, int ACol, int ARow, const AnsiString& Text);
  void MarkInCell(bool DoCase, int ACol, int ARow, const AnsiString& Text);
  void HilightInCol(bool DoFixed, bool DoCase, int ACol, const AnsiString& Text);
  void MarkInCol(bool DoFixed, bool DoCase, int ACol, const AnsiString& Text);
  void HilightInRow(bool DoFixed, bool DoCase, int ARow, const AnsiString& Text);
  void MarkInRow(bool DoFixed, bool DoCase, int ARow, const AnsiString& Text);
  void HilightInGrid(bool DoFixed, bool DoCase, const AnsiString& Text);
  void MarkInGrid(bool DoFixed, bool DoCase, const AnsiString& Text);
  void UnHilightInCell(int ACol, int ARow);
  void UnMarkInCell(int ACol, int ARow);
  void UnHilightInCol(bool DoFixed, int ACol);
  void UnMarkInCol(bool DoFixed, int ACol);
  void UnHilightInRow(bool DoFixed, int ARow);
  void UnMarkInRow(bool DoFixed, int ARow);
  void UnHilightInGrid(bool DoFixed);
  void UnMarkInGrid(bool DoFixed);
  AnsiString HilightText(bool DoCase, const AnsiString& S, const AnsiString& Text);
  AnsiString MarkText(bool DoCase, const AnsiString& S, const AnsiString& Text);
  AnsiString UnHilightText(const AnsiString& S);
  AnsiString UnMarkText(const AnsiString& S);
  bool CheckCells(int FromCol, int FromRow, int ToCol, int ToRow);
  bool CheckCell(int ACol, int ARow);
  bool CheckCol(bool DoFixed, int ACol);
  bool CheckRow(bool DoFixed, int ARow);
  bool CheckGrid(bool DoFixed);
  void TextFill(bool DoFixed, const AnsiString& Text);
  void RandomFill(bool DoFixed, int Max);
  int GetPrintColWidth(int ACol) const;
  int GetPrintColOffset(int ACol) const;
  void SetPrintColMetrics(int ACol, int Width, int Offset);
  void ApplyColumnMerge();
  void UndoColumnMerge();
  TIntList* MergedColumns() { return &mergedColumns_; }
  void ShowColumnHeaders();
  void ClearColumnHeaders();
  void ShowRowHeaders();
  void ClearRowHeaders();
  TStringList* ColumnHeaders() { return columnHeaders_.get(); }
  void SetColumnHeaders(const TStrings* Value);
  TStringList* RowHeaders() { return rowHeaders_.get(); }
  void SetRowHeaders(const TStrings* Value);
  TStringList* LookupItems() { return lookupItems_.get(); }
  void SetLookupItems(const TStrings* Value);
  TFont* FixedFont() { return fixedFont_.get(); }
  void SetFixedFont(const TFont& Value);
  TFont* ActiveCellFont() { return activeCellFont_.get(); }
  void SetActiveCellFont(const TFont& Value);

  // ---- exchange with files and streams (zovgrid_files.cpp): the grid's own
  // text format, CSV, fixed-width and aligned text, HTML and XML
  void SaveToFile(const AnsiString& FileName);
  void LoadFromFile(const AnsiString& FileName);
  void SaveToStream(TStream* Stream);
  void LoadFromStream(TStream* Stream);
  void SaveToCSV(const AnsiString& FileName) { OutputToCSV(FileName, false); }
  void AppendToCSV(const AnsiString& FileName) { OutputToCSV(FileName, true); }
  void LoadFromCSV(const AnsiString& FileName) { InputFromCSV(FileName, false); }
  void InsertFromCSV(const AnsiString& FileName) { InputFromCSV(FileName, true); }
  void OutputToCSV(const AnsiString& FileName, bool AppendMode);
  void InputFromCSV(const AnsiString& FileName, bool InsertMode);
  void SaveToFixed(const AnsiString& FileName, TIntList* Positions);
  void LoadFromFixed(const AnsiString& FileName, TIntList* Positions);
  void SaveToASCII(const AnsiString& FileName);
  void SaveToHTML(const AnsiString& FileName) { OutputToHTML(FileName, false); }
  void AppendToHTML(const AnsiString& FileName) { OutputToHTML(FileName, true); }
  void OutputToHTML(const AnsiString& FileName, bool AppendMode);
  void SaveToXML(const AnsiString& FileName, const AnsiString& ListDescr, const AnsiString& RecordDescr,
                 const TStrings* FieldDescr);
  // The CSV separator; 0 writes "," and detects it on reading.
  char CSVSeparator() const { return Delimiter(); }
  void SetCSVSeparator(char Value) { SetDelimiter(Value); }
  // The exporters write the cells of hidden columns too.
  bool SaveHiddenCells() const { return saveHiddenCells_; }
  void SetSaveHiddenCells(bool Value) { saveHiddenCells_ = Value; }

  // ---- clipboard (zovgrid_clip.cpp)
  enum TClipOperation { coCut, coCopy };
  void CopyToClipBoard();
  void CutToClipboard();
  void PasteFromClipboard();
  int PasteFunc(int ACol, int ARow);
  int PasteText(int ACol, int ARow, const char* Text);
  TPoint PasteSize(const char* Text) const;
  void CopyFunc(const TGridRect& ARect);
  void CopyRTFFunc(int ACol, int ARow);
  bool QuotedMultilineClipboard() const { return quotedMultilineClipboard_; }
  void SetQuotedMultilineClipboard(bool Value) { quotedMultilineClipboard_ = Value; }
  TPoint ClipboardOrigin() const { return clipboardOrigin_; }
  TClipOperation LastClipOperation() const { return lastClipOperation_; }

  // ---- office automation (zovgrid_office.cpp)
  void LoadFromXLS(const AnsiString& FileName) { LoadXLS(FileName, AnsiString()); }
  void LoadFromXLSSheet(const AnsiString& FileName, const AnsiString& SheetName) {
    LoadXLS(FileName, SheetName);
  }
  void SaveToXLS(const AnsiString& FileName) { SaveXLS(FileName, AnsiString()); }
  // An empty sheet name is refused: SaveXLS would take it for a new
  // workbook written over the file and all its other sheets.
  void SaveToXLSSheet(const AnsiString& FileName, const AnsiString& SheetName) {
    if (SheetName.empty()) throw VIruRavaDuriv("No Excel worksheet name given to save into " + FileName);
    SaveXLS(FileName, SheetName);
  }
  void SaveToDOC(const AnsiString& FileName);
  void LoadFromMDBTable(const AnsiString& DBName, const AnsiString& Table);
  void LoadFromMDBSQL(const AnsiString& DBName, const AnsiString& SQL);

  // ---- printing, preview and print measuring (zovgrid_print.cpp)
  enum TPrintMethod { prPreview, prPrint, prCalcPrint, prCalcPreview };
  int BuildPages(TCanvas* Canvas, TPrintMethod PrintMethod, int PageCount);
  void SetPreviewPage(int Page);
  void PrintPreview(TCanvas* Canvas, const TRect& DisplayRect);
  void PrintPreviewRect(TCanvas* Canvas, const TRect& DisplayRect, const TGridRect& Range);
  void Print();
  void PrintRect(const TGridRect& Range);
  void PrintDraw(TCanvas* Canvas, const TRect& DisplayRect);
  void PrintDrawRect(TCanvas* Canvas, const TRect& DisplayRect, const TGridRect& Range);
  int MaxLinesInGrid();
  int MaxCharsInCol(int ACol);
  int MapFontHeight(int Size) const;
  int MapFontSize(int Height) const;
  void CalcTextPos(TRect& ARect, int Angle, const AnsiString& Text, TAlignment Alignment);
  void CalcRotatedTextPos(TRect& R, TAlignment HAlign, TVAlignment VAlign, int A, int B, int C, int D,
                          int Angle) const;
  TPoint GetCellPrintSize(int ACol, int ARow);
  void PrintBitmap(TBitmap* Bitmap, const TRect& Rect);
  void PrintBitmapRop(TBitmap* Bitmap, const TRect& Rect, uint32_t Rop);
  int GetPrinterLandscapeAngle();
  // The print state (public fields of the class, as callers set them).
  TGridRect PrintCellRange{};
  TRect PrintPageRect{};
  int PrintFromPage = 1;
  int PrintToPage = 1;
  int PrintPageCount = 0;
  double PrintScaleFactor = 1.0;
  // Printed width and left edge of each display column on the current page
  // (0.1 mm); sized for the range being printed, at least 257 entries.
  std::vector<int> PrintColWidths = std::vector<int>(257);
  std::vector<int> PrintColPos = std::vector<int>(257);
  bool SkipPageCounting = false;
  bool PrinterRotationFix = false;

  // ---- seams into the editing and exchange side; the defaults do the least
  // that keeps the core sound (no editor controls, no clipboard, no store).
  virtual void ShowInplaceEdit();
  virtual void HideInplaceEdit();
  virtual bool IsEditable(int ACol, int ARow);
  virtual bool HasStaticEdit(int ACol, int ARow);
  virtual void RestoreCache();
  virtual void ShowEditorChar(char Ch);
  virtual bool EditControlShowing() const;
  virtual void LoadColSizes();
  virtual void SaveColSizes();
  // Opens a link the user clicked (the shell's "open"); nothing by default.
  virtual void OpenAnchor(const AnsiString& URL) { (void)URL; }
  virtual void CutSelectionToClipboard();
  virtual void CopySelectionToClipboard();
  virtual void PasteSelectionFromClipboard();
  virtual void StretchRightColumn();
  // Cell graphics and nodes (the painting side owns them).
  virtual int GetCellImageIdx(int ACol, int ARow);
  virtual bool IsNode(int ARow);
  // True when the node of display row ARow is contracted.
  virtual bool GetNodeState(int ARow);
  virtual void AddNode(int ARow, int Span);
  virtual void RemoveNode(int ARow);
  virtual void ExpandNode(int ARow);
  virtual void ContractNode(int ARow);
  virtual void ExpandAll();
  virtual int NodeCount() const { return nodeCount_; }
  virtual bool GetCheckBoxState(int ACol, int ARow, bool& State);
  virtual void ToggleCheck(int ACol, int ARow);
  virtual int GetRadioIdx(int ACol, int ARow);
  virtual void ToggleRadio(int ACol, int ARow);
  virtual TPoint GetCellTextSize(int ACol, int ARow);
  // Draws a rich-text cell (real column) into a rectangle of any canvas:
  // the screen's, or a page's in tenths of a millimetre.
  void RTFPaint(int ACol, int ARow, TCanvas* Canvas, const TRect& ARect);
  // The pixel size a rich-text cell (real column) needs on the screen, on
  // one line per paragraph or wrapped to a cell Width wide.
  TPoint RichCellSize(int ACol, int ARow, int Width = -1);
  // The document a rich-text cell (real column) is painted and measured
  // from, all its text in TextColor unless that is clNone; kept by the grid,
  // valid until another cell's is asked for. Given a box (the cell's inside,
  // in the screen's pixels), it holds only the text that can show there.
  QTextDocument* RichCellDocument(int ACol, int ARow, TColor TextColor = clNone,
                                  const QSizeF& Box = QSizeF());
  // Where the mouse is over the client area, as the mouse-move handling last
  // saw it; false when it is not over the grid.
  virtual bool MouseInClient(TPoint& P);
  // The floating footer follows a change of the row or column count.
  virtual void FooterChanged();
  // The owning form's resize handler, routed through the grid (SizeWithForm).
  virtual void GridResize(TObject* Sender);

  // ---- in-place editing (zovgrid_edit.cpp): the editor kind of each cell,
  // the control editors shown over it and the value's way back into the cell
  void ShowEditControl(int ACol, int ARow);
  void HideEditControl(int ACol, int ARow);
  void DoneInplaceEdit(uint16_t Key, TShiftState Shift);
  void ShowCellEdit();
  void HideCellEdit();
  bool IsPassword(int ACol, int ARow);
  TDateTimePicker* GetDateTimePicker();
  void ClearComboString();
  void AddComboString(const AnsiString& S);
  void AddComboStringObject(const AnsiString& S, TObject* AObject);
  bool RemoveComboString(const AnsiString& S);
  void SetComboSelection(int Index);
  bool SetComboSelectionString(const AnsiString& S);
  int GetComboCount();
  TEditLink* EditLink() const { return editLink_; }
  void SetEditLink(TEditLink* Value) { editLink_ = Value; }
  // What the editor controls read and change of the edit in progress.
  TEditorType EditorType() const { return editorType_; }
  bool EditActive() const { return editActive_; }
  void SetEditActive(bool Value) { editActive_ = Value; }
  // The text the cell held when the edit in progress began.
  const AnsiString& EditStartText() const { return editOrigin_; }
  bool EditingDone() const { return editingDone_; }
  // A mouse click that starts editing asks the editor to put its caret under
  // the mouse (MouseActions.CaretPositioning).
  bool CaretRequest() const { return caretRequest_; }
  void SetCaretRequest(bool Value) { caretRequest_ = Value; }
  // The grid's control editors, made when first needed and kept hidden.
  TGridCombo* ComboEditor();
  TGridSpin* SpinEditor();
  TGridDatePicker* DateEditor();
  TGridCheckBox* CheckEditor();
  TGridEditBtn* EditBtnEditor();
  TGridUnitEditBtn* UnitEditor();
  TGridButton* ButtonEditor();
  TZovRichEdit* RichEditor();
  // The off-screen rich edit that converts and measures rich-text cells.
  TZovRichEdit* RichMeasurer();
  void CellToRich(int ACol, int ARow, TZovRichEdit* Editor);
  void RichToCell(int ACol, int ARow, TZovRichEdit* Editor);
  // The editors go before the rest of the grid, while they can still call it.
  void DestroyEditors();

  // ---- settings persistence (zovgrid_persist.cpp)
  void SavePrintSettings(const AnsiString& FileName, const AnsiString& Section);
  void LoadPrintSettings(const AnsiString& FileName, const AnsiString& Section);

  // ---- drag and drop (zovgrid_dd.cpp)
  // The drop target that receives drags over this grid.
  TGridDropTarget* DropTarget();

  // ---- owned settings objects
  TCellNode* CellNode() { return cellNode_.get(); }
  TSizeWhileTyping* SizeWhileTyping() { return sizeWhileTyping_.get(); }
  TMouseActions* MouseActions() { return mouseActions_.get(); }
  TColumnSize* ColumnSize() { return columnSize_.get(); }
  TNavigation* Navigation() { return navigation_.get(); }
  THTMLSettings* HTMLSettings() { return htmlSettings_.get(); }
  TPrintSettings* PrintSettings() { return printSettings_.get(); }
  TBands* Bands() { return bands_.get(); }
  TSortSettings* SortSettings() { return sortSettings_.get(); }
  TBackGround* BackGround() { return backGround_.get(); }
  TControlLook* ControlLook() { return controlLook_.get(); }
  TDragDropSettings* DragDropSettings() { return dragDropSettings_.get(); }
  TRirIrovevEdodCheck* CellChecker() const { return cellChecker_; }
  void SetCellChecker(TRirIrovevEdodCheck* Value) { cellChecker_ = Value; }

  // ---- published grid-wide properties with their own setters
  TColor SelectionColor() const { return selectionColor_; }
  void SetSelectionColor(TColor v);
  TColor SelectionTextColor() const { return selectionTextColor_; }
  void SetSelectionTextColor(TColor v);
  bool SelectionRectangle() const { return selectionRectangle_; }
  void SetSelectionRectangle(bool v);
  bool ShowSelection() const { return showSelection_; }
  void SetShowSelection(bool v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  TVAlignment VAlignment() const { return vAlignment_; }
  void SetVAlignment(TVAlignment v);
  // The vertical text placement derived from VAlignment: 0 top, 1 centre, 2 bottom.
  int VAlignFlag() const { return vAlignFlag_; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  int MaxEditLength() const { return maxEditLength_; }
  void SetMaxEditLength(int v);
  bool IntegralHeigth() const { return integralHeigth_; }
  void SetIntegralHeigth(bool v);
  TCursor Cursor() const { return TBaseGrid::Cursor(); }
  void SetCursor(TCursor v);
  int FixedColWidth() const { return ColWidths(0); }
  void SetFixedColWidth(int v);
  int FixedRowHeight() const { return RowHeights(0); }
  void SetFixedRowHeight(int v);
  void SetDefaultRowHeight(int v);
  bool ActiveCellShow() const { return activeCellShow_; }
  void SetActiveCellShow(bool v);

  // Plain stored properties (ZG_PROP of the settings header).
  ZG_PROP(bool, AnchorHint, false)
  ZG_PROP(bool, AutoNumAlign, false)
  ZG_PROP(bool, EnhTextSize, false)
  ZG_PROP(bool, EditWithTags, false)
  ZG_PROP(bool, EnhRowColMove, false)
  ZG_PROP(bool, SizeWithForm, false)
  ZG_PROP(bool, Multilinecells, false)
  ZG_PROP(bool, EnableHTML, true)
  ZG_PROP(bool, EnableWheel, true)
  ZG_PROP(bool, ExcelStyleDecimalSeparator, false)
  ZG_PROP(TGridLook, Look, glSoft)
  ZG_PROP(TColor, HintColor, clInfoBk)
  ZG_PROP(bool, SelectionRTFKeep, false)
  ZG_PROP(bool, HintShowCells, false)
  ZG_PROP(bool, HintShowLargeText, false)
  ZG_PROP(bool, HintShowSizing, false)
  ZG_PROP(TIntelliPan, IntelliPan, ipVertical)
  ZG_PROP(bool, IntelliZoom, true)
  ZG_PROP(TColor, URLColor, clBlue)
  ZG_PROP(bool, URLShow, false)
  ZG_PROP(bool, URLFull, false)
  ZG_PROP(bool, URLEdit, false)
  ZG_PROP(bool, ScrollSynch, false)
  ZG_PROP(TScrollHintType, ScrollHints, shNone)
  ZG_PROP(bool, OemConvert, false)
  ZG_PROP(bool, FixedRowAlways, false)
  ZG_PROP(bool, FixedColAlways, false)
  ZG_PROP(bool, FixedAsButtons, false)
  ZG_PROP(AnsiString, FloatFormat, "%.2f")
  ZG_PROP(bool, Lookup, false)
  ZG_PROP(bool, LookupCaseSensitive, false)
  ZG_PROP(bool, LookupHistory, false)
  ZG_PROP(bool, HideFocusRect, false)
  ZG_PROP(bool, Hovering, false)
  ZG_PROP(char, PasswordChar, '*')
  ZG_PROP(char, Delimiter, '\0')
  ZG_PROP(bool, QuoteEmptyFields, true)
  ZG_PROP(bool, QuoteEveryCell, false)
  ZG_PROP(bool, JavaStyleCSV, false)
  ZG_PROP(bool, CheckTrueFalseStored, false)
  ZG_PROP(AnsiString, CheckTrue, "Y")
  ZG_PROP(AnsiString, CheckFalse, "N")
  ZG_PROP(bool, ClipboardLineBreaks, false)

 public:
  // ---- events
  TGridColorEvent OnGetCellColor, OnGetCellPrintColor;
  TGridBorderEvent OnGetCellBorder, OnGetCellPrintBorder;
  TGridBorderPropEvent OnGetCellBorderProp;
  TGridAlignEvent OnGetAlignment;
  TGridFormatEvent OnGetFormat;
  TGetCheckEvent OnGetCheckTrue, OnGetCheckFalse;
  TGridHintEvent OnGridHint;
  TRowChangingEvent OnRowChanging;
  TColChangingEvent OnColChanging;
  TCellChangingEvent OnCellChanging;
  TGridPrintPageEvent OnPrintPage;
  TGridPrintPageDoneEvent OnPrintPageDone;
  TGridPrintStartEvent OnPrintStart;
  TDoFitToPageEvent OnFitToPage;
  TGridPrintNewPageEvent OnPrintNewPage;
  TGridPrintColumnWidthEvent OnPrintSetColumnWidth;
  TGridPrintRowHeightEvent OnPrintSetRowHeight;
  TCanAddRowEvent OnCanAddRow;
  TAutoAddRowEvent OnAutoAddRow;
  TCanInsertRowEvent OnCanInsertRow;
  TAutoInsertRowEvent OnAutoInsertRow;
  TAutoInsertColEvent OnAutoInsertCol;
  TCanDeleteRowEvent OnCanDeleteRow;
  TAutoDeleteRowEvent OnAutoDeleteRow;
  TClickSortEvent OnClickSort;
  TCanSortEvent OnCanSort;
  TNodeClickEvent OnExpandNode, OnContractNode;
  TCustomCompareEvent OnCustomCompare;
  TRawCompareEvent OnRawCompare;
  TClickCellEvent OnClickCell, OnRightClickCell;
  TDblClickCellEvent OnDblClickCell;
  TCanEditCellEvent OnCanEditCell;
  TIsFixedCellEvent OnIsFixedCell;
  TIsPasswordCellEvent OnIsPasswordCell;
  TAnchorClickEvent OnAnchorClick;
  TAnchorEvent OnAnchorEnter, OnAnchorExit;
  TAnchorHintEvent OnAnchorHint;
  TClipboardEvent OnClipboardPaste, OnClipboardCopy, OnClipboardCut;
  TCellValidateEvent OnCellValidate;
  TCellsChangedEvent OnCellsChanged;
  TGridProgressEvent OnFileProgress;
  TGetEditorTypeEvent OnGetEditorType;
  TGetEditorPropEvent OnGetEditorProp;
  TEllipsClickEvent OnEllipsClick;
  TButtonClickEvent OnButtonClick;
  TCheckBoxClickEvent OnCheckBoxClick, OnCheckBoxMouseUp;
  TRadioClickEvent OnRadioClick, OnRadioMouseUp;
  TComboChangeEvent OnComboChange;
  TComboObjectChangeEvent OnComboObjectChange;
  TSpinClickEvent OnSpinClick;
  TFloatSpinClickEvent OnFloatSpinClick;
  TDateTimeSpinClickEvent OnTimeSpinClick, OnDateSpinClick;
  TNotifyEvent OnRichEditSelectionChange;
  TOleDragDropEvent OnOleDrop, OnOleDrag;
  TOleDroppedEvent OnOleDropped;
  TOleDragOverEvent OnOleDragOver;
  TOleDragStartEvent OnOleDragStart;
  TOleDragStopEvent OnOleDragStop;
  TOleDropColEvent OnOleDropCol;
  TScrollHintEvent OnScrollHint;
  TColumnSizeEvent OnColumnSize, OnColumnMove;
  TRowSizeEvent OnRowSize, OnRowMove;
  TEndColumnSizeEvent OnEndColumnSize;
  TEndRowSizeEvent OnEndRowSize;

  // ---- painting side: cell graphics (zovgrid_graphics.cpp), cell painting
  // (zovgrid_paint.cpp), footer, scrolling, mouse move and hints, panning
  // (zovgrid_mouse.cpp)
  TCellGraphic* CellGraphic(int ACol, int ARow) const;
  TCellGraphic* CreateCellGraphic(int ACol, int ARow);
  bool FreeCellGraphic(int ACol, int ARow);
  bool RemoveCellGraphic(int ACol, int ARow, TCellType CellType);
  void AddBitmap(int ACol, int ARow, TBitmap* ABitmap, bool Transparent, TCellHAlign HAlign,
                 TCellVAlign VAlign);
  TBitmap* CreateBitmap(int ACol, int ARow, bool Transparent, TCellHAlign HAlign, TCellVAlign VAlign);
  TBitmap* GetBitmap(int ACol, int ARow);
  bool RemoveBitmap(int ACol, int ARow);
  void AddIcon(int ACol, int ARow, TIcon* AIcon, TCellHAlign HAlign, TCellVAlign VAlign);
  TIcon* CreateIcon(int ACol, int ARow, TCellHAlign HAlign, TCellVAlign VAlign);
  bool RemoveIcon(int ACol, int ARow);
  void AddFilePicture(int ACol, int ARow, TFilePicture* APicture, bool Transparent, TStretchMode StretchMode,
                      int Padding, TCellHAlign HAlign, TCellVAlign VAlign);
  TFilePicture* CreateFilePicture(int ACol, int ARow, bool Transparent, TStretchMode StretchMode, int Padding,
                                  TCellHAlign HAlign, TCellVAlign VAlign);
  TFilePicture* GetFilePicture(int ACol, int ARow);
  bool RemoveFilePicture(int ACol, int ARow);
  void AddPicture(int ACol, int ARow, TPicture* APicture, bool Transparent, TStretchMode StretchMode,
                  int Padding, TCellHAlign HAlign, TCellVAlign VAlign);
  TPicture* CreatePicture(int ACol, int ARow, bool Transparent, TStretchMode StretchMode, int Padding,
                          TCellHAlign HAlign, TCellVAlign VAlign);
  TPicture* GetPicture(int ACol, int ARow);
  bool RemovePicture(int ACol, int ARow);
  void AddImageIdx(int ACol, int ARow, int Idx, TCellHAlign HAlign, TCellVAlign VAlign);
  bool GetImageIdx(int ACol, int ARow, int& Idx);
  bool RemoveImageIdx(int ACol, int ARow);
  void AddDataImage(int ACol, int ARow, int Offset, TCellHAlign HAlign, TCellVAlign VAlign);
  bool RemoveDataImage(int ACol, int ARow);
  void AddMultiImage(int ACol, int ARow, int Dir, TCellHAlign HAlign, TCellVAlign VAlign);
  TIntList* GetCellImages(int ACol, int ARow);
  bool RemoveMultiImage(int ACol, int ARow);
  void AddCheckBox(int ACol, int ARow, bool State, bool Data);
  bool HasCheckBox(int ACol, int ARow);
  bool HasDataCheckBox(int ACol, int ARow);
  bool SetCheckBoxState(int ACol, int ARow, bool State);
  bool RemoveCheckBox(int ACol, int ARow);
  bool ToggleCheck(int ACol, int ARow, bool FromUser);
  bool ToggleCheckBox(int ACol, int ARow) { return ToggleCheck(ACol, ARow, false); }
  void AddRadio(int ACol, int ARow, int DirRadio, int IdxRadio, TStrings* Strings);
  TStrings* CreateRadio(int ACol, int ARow, int DirRadio, int IdxRadio);
  bool IsRadio(int ACol, int ARow);
  bool GetRadioIdx(int ACol, int ARow, int& Idx);
  bool SetRadioIdx(int ACol, int ARow, int Idx);
  TStrings* GetRadioStrings(int ACol, int ARow);
  bool RemoveRadio(int ACol, int ARow);
  bool ToggleRadio(int ACol, int ARow, bool FromUser);
  void AddButton(int ACol, int ARow, int BW, int BH, const AnsiString& Caption, TCellHAlign HAlign,
                 TCellVAlign VAlign);
  void AddBitButton(int ACol, int ARow, int BW, int BH, const AnsiString& Caption, TBitmap* Glyph,
                    TCellHAlign HAlign, TCellVAlign VAlign);
  TBitmap* CreateBitButton(int ACol, int ARow, int BW, int BH, const AnsiString& Caption, TCellHAlign HAlign,
                           TCellVAlign VAlign);
  bool HasButton(int ACol, int ARow);
  bool RemoveButton(int ACol, int ARow);
  void PushButton(int ACol, int ARow, bool Down);
  TRect ButtonRect(int ACol, int ARow);
  void AddProgress(int ACol, int ARow, TColor Color, TColor BkColor);
  void AddProgressEx(int ACol, int ARow, TColor Color, TColor TextColor, TColor BkColor, TColor BkTextColor);
  bool RemoveProgress(int ACol, int ARow);
  void AddComment(int ACol, int ARow, const AnsiString& Comment);
  bool IsComment(int ACol, int ARow, AnsiString& Comment);
  bool RemoveComment(int ACol, int ARow);
  void AddRotated(int ACol, int ARow, int Angle, const AnsiString& Text);
  void SetRotated(int ACol, int ARow, int Angle);
  bool IsRotated(int ACol, int ARow, int& Angle);
  bool RemoveRotated(int ACol, int ARow);
  void AddMarker(int ACol, int ARow, int ErrPos, int ErrLen);
  bool GetMarker(int ACol, int ARow, int& ErrPos, int& ErrLen);
  void RemoveMarker(int ACol, int ARow);
  int GetNodeSpan(int ARow);
  int GetNodeSpanType(int ARow);
  void SetNodeState(int ARow, bool Value);
  void ContractAll();

  TImageList* GridImages() const;
  void SetGridImages(TImageList* Value);
  TPictureContainer* PictureContainer() const;
  void SetPictureContainer(TPictureContainer* Value);
  THTMLPictureCache* PictureCache() const;
  TBitmap* RowIndicator() const;
  void SetRowIndicator(TBitmap* Value);
  TPoint XYOffset() const;
  void SetXYOffset(TPoint Value);
  bool Ctl3D() const;
  void SetCtl3D(bool Value);
  bool BlinkVisible() const { return blinkPhase_; }
  // The grid's decision whether it paints with visual styles, taken once.
  bool VisualStyles() const;

  bool GetGraphicDetails(int ACol, int ARow, int& W, int& H, bool& DrawText, TCellHAlign& HAlign,
                         TCellVAlign& VAlign);
  uint16_t GetCellAlignment(int ACol, int ARow);
  void DrawSortIndicator(TCanvas* Canvas, int ACol, int X, int Y);
  void DrawSizingLine(int X);
  // The soft window frame: a grey line inside the outer pixels, which take
  // the parent's colour.
  void NCPaintProc(TCanvas* Canvas);
  void DrawCheckBoxGlyph(TCanvas* Canvas, TRect Rect, bool Checked, bool Enabled, TControlStyle Style);
  void DrawRadioGroup(TCanvas* Canvas, TRect Rect, int Count, int Index, TStrings* Captions, bool Disabled,
                      bool Horizontal, const AnsiString& CellText);
  // Measures, draws or hit-tests a mini-HTML text with the grid's settings.
  bool HTMLRender(TCanvas* Canvas, const AnsiString& S, const TRect& R, bool Measure, bool HitTest,
                  bool Selected, int X, int Y, AnsiString& Anchor, int& Width, int& Height);
  // The cells, then the frame around the cell being edited and the panning mark.
  void PaintCells();

  // The footer strip under the cells (made on first use).
  TFloatingFooter* FloatingFooter() const;
  void InvalidateGridRect(const TGridRect& R);
  // Fills the hint for the cell under HintInfo.CursorPos.
  void ShowHintProc(AnsiString& HintStr, bool& CanShow, THintInfo& HintInfo);
  // The scroll hint for a thumb position (0..127), as OnScrollHint leaves it.
  AnsiString ScrollHintText(bool Vertical, int Pos);
  // The window that shows sizing and scroll hints.
  THTMLHintWindow* SizingHint() const;
  void HideSizingHint();
  // A column or row sizing drag ends (the button is released): its one
  // OnEndColumnSize or OnEndRowSize, and the sizing hint goes.
  void EndSizing(bool Columns);
  // The anchor of a mini-HTML cell under a client point.
  bool AnchorAt(int Col, int Row, int X, int Y, AnsiString& Anchor);
  bool Panning() const;
  // The panning cursor shown (8000..8008), 0 when not panning.
  int PanCursorId() const;
  // A button press starts panning (middle button) or ends it (any button).
  void PanButton(TMouseButton Button, int X, int Y);
  void EndPan();
  // One step of the pan timer: the current cell moves towards the mouse.
  void PanStep();
  void DrawIntelliFocusPoint();
  void EraseIntelliFocusPoint();
  // The vertical text flag of the last painted cell.
  uint32_t LastVAlignFlag() const;

  // ---- scroll bars (zovgrid_scroll.cpp): standard, flat or Encarta look,
  // colour and width, proportional thumbs, thumb-tracking hints
  TScrollType ScrollType() const;
  void SetScrollType(TScrollType Value);
  TColor ScrollColor() const;
  void SetScrollColor(TColor Value);
  int ScrollWidth() const;
  void SetScrollWidth(int Value);
  bool ScrollProportional() const;
  void SetScrollProportional(bool Value);
  // The styled (flat) bars are in force: a flat type or proportional thumbs.
  bool FlatBarsActive() const;
  void FlatUpdate();
  void UpdateVScrollBar();
  void UpdateHScrollBar();
  void UpdateFooter();
  // The scroll hint for a row (Vertical) or column the thumb stands for.
  AnsiString ScrollHintFor(bool Vertical, int Index);
  // The scroll hint is showing (from the first thumb move to its release).
  bool ScrollHintShowing() const;

  // ---- moving rows and columns by the mouse: the floating header and the
  // four arrows that mark the place (the drop side shows them too)
  TPopupButton* FloatingHeader();
  TArrowWindow* MoveArrow(int Direction);
  TColor ArrowColor() const;
  void SetArrowColor(TColor Value);
  void HideMoveArrows();
  // The x position of the fixed column's sizing line while it is sized, -1 otherwise.
  int FixedColSizingPos() const;

 private:
  friend class gridpaint::PaintData;
  friend class TGridDropTarget;
  gridpaint::PaintData* PD() const;
  TCellType BaseKind(int ACol, int ARow);
  // True while the left button is held down for a selection.
  bool MouseSelecting() const { return GridState() == gsSelecting; }
  bool CanEditFromUser(int ACol, int ARow);
  bool SortIndicatorIn(int ACol, int ARow);
  // The indicator is in the cell and drawn at its right, taking 10 pixels of its text.
  bool SortIndicatorDrawn(int ACol, int ARow);
  void DrawCellBorders(TCanvas* Canvas, int ACol, int ARow, TRect R);
  // The background picture under a cell: fixed at its place or tiled in phase with the cells.
  void DrawBackGround(TCanvas* Canvas, int ACol, int ARow, const TRect& R);
  void DrawCellText(TCanvas* Canvas, int ACol, int ARow, TRect R, TGridDrawState AState, TAlignment HA,
                    TVAlignment VA, uint32_t WrapFlag, int GraphicW, int GraphicH, bool DrawTextFlag,
                    TCellHAlign GHA, TCellVAlign GVA, int& TextWidth);
  void DrawCellGraphic(TCanvas* Canvas, int ACol, int ARow, TRect R, TCellGraphic* G, int GW, int GH,
                       TAlignment HA, int TextWidth, TGridDrawState AState);
  int SizingIndexOf(bool column) const;
  void InitScrollBars();
  static TPoint RadioGraphicSize(TCanvas* Canvas, TCellGraphic* G);
  void ScrollThumbReleased(bool Vertical);
  // One bar's look: the flat or Encarta style sheet in the bar colour, or the toolkit's own.
  void UpdateScrollBar(bool Vertical);
  // The steps of a mouse move: header select drags, the fixed column's
  // sizing line, the start of a drag and the floating header of a move.
  void SelectDragMove(int Col, int Row);
  void FixedColSizingMove(int X, int Col, int Row);
  void InvalidateFixedColLine(int X);
  bool StartOleDrag(int X, int Y, int Col, int Row);
  void EnhancedMove(int X, int Y, int Col, int Row);
  // One step of scrolling a moved column (or row) past an edge; true when
  // the mouse is past an edge and the grid can scroll further that way.
  bool MoveEdgeScroll(bool Columns, int X, int Y);
  // The drag timer (id 1): started for a move or a drop that scrolls at an
  // edge; each tick goes on where the mouse rests.
  enum class TDragScroll { None, Move, Drop };
  void RunDragTimer(TDragScroll Kind, TPoint DropAt = TPoint{});
  void DragTimerStep();
  void KillDragTimer();
  void EndMove();
  bool Wheel(bool Down, TShiftState Shift);
  void SetPanCursor(int id);
  void PaintPanMark(TCanvas* Canvas);
  mutable std::unique_ptr<gridpaint::PaintData, gridpaint::PaintDataDeleter> paint_;

 protected:
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void ColWidthsChanged() override;
  void RowHeightsChanged() override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void WndProc(TMessage& Message) override;
  void ScrollBarMoved(bool Vertical, int Pos) override;
  void SizeChanged(int OldColCount, int OldRowCount) override;

 public:
  void Click() override;

 protected:
  bool CanEditShow() override;
  TInplaceEdit* CreateEditor() override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void TopLeftChanged() override;
  bool SelectCell(int ACol, int ARow) override;
  void DblClick() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void DoEnter() override;
  void ColumnMoved(int FromIndex, int ToIndex) override;
  void RowMoved(int FromIndex, int ToIndex) override;
  void CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos, int& SizingOfs) override;
  AnsiString GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const AnsiString& Value) override;
  void Paint() override;
  void WMNCPaint(TCanvas* Canvas) override;
  void TimerEvent(int id) override;
  // Cell hints show their mini-HTML in the HTML hint window.
  THintWindow* CreateHintWindow() override;
  void Resize() override;
  int AllColCount() const override { return ColCount() + numHiddenColumns_; }
  int RealColOf(int d) const override { return RemapCol(d); }
  int DisplColOf(int c) const override { return RemapColInv(c); }

  // Counts the hidden columns into the column count while it lives, so that
  // row operations move every real column; the display widths come back.
  struct HiddenColsIn {
    explicit HiddenColsIn(TRirIrovevEdod* grid);
    ~HiddenColsIn();
    TRirIrovevEdod* grid;
    int added;
    std::vector<int> widths;
  };
  void RaiseColCount(int by);
  void SetBaseColCount(int value);
  void SetBaseRowCount(int value);
  void GrowRowSelect(int ARow);
  void HandleRadioClick(int ACol, int ARow, int X, int Y);
  void DoubleClickAt(TShiftState Shift, int X, int Y);

 private:
  friend class TSortSettings;
  void DoHideRows(int From, int To, bool Ex);
  void UnHideWhere(const std::function<bool(int)>& take);
  const std::vector<std::pair<int, int>>& HiddenIndex() const;
  void SplitMergesAcrossRows(int From, int To);
  void SplitMergesAcrossCols(int From, int To);
  void SplitMergesAtRow(int ARow);
  void SplitMergesAtCol(int ACol);
  void FreeCellObjects(int ACol1, int ARow1, int ACol2, int ARow2);
  void ExchangeCells(int ACol, int ARow1, int ARow2);
  void HiddenRowsInsertCols(int ACol, int ACount);
  void HiddenRowsRemoveCols(int ACol, int ACount);
  void HiddenRowsMoveCol(int From, int To);
  void TakeMarkedRows(bool hide);
  double RangeStat(bool Column, int Index, int From, int To, int Kind);
  void InitFormLink();
  void ReleaseFormLink();
  // The keys of one sort column, taken once per row (zovgrid_sort.cpp).
  struct SortKeys;
  void TakeSortKeys(SortKeys& Keys, const LargeArray<int>& Rows);
  int CompareKeys(const SortKeys& Keys, size_t A, size_t B, int ARow1, int ARow2);
  // Sorts rows ALeft..ARight on the sort levels (columns with their own
  // direction), then moves every row to its place.
  void SortRows(const std::vector<std::pair<int, bool>>& Levels, int Sign, int ALeft, int ARight);
  std::vector<std::pair<int, bool>> PlainSortLevels(int ACol) const;
  std::vector<std::pair<int, bool>> IndexedSortLevels() const;
  void SortFrame(const std::function<void()>& work, bool locked, bool keepCol0, int track);
  void CheckSortColumn(int ACol) const;
  void SplitMergesForSort(int ALeft, int ARight, bool KeepCol0 = false);
  void ClickSort(int ACol, TShiftState Shift);
  void HeadersChanged(bool rows);
  void AreaBounds(bool DoFixed, int& c0, int& c1, int& r0, int& r1) const;
  void MarkArea(int Which, bool DoFixed, int Index, bool DoCase, const AnsiString& Text,
                const AnsiString& Tag, bool Remove);
  void CellFont(int ACol, int ARow);

  // settings
  std::unique_ptr<TCellNode> cellNode_;
  std::unique_ptr<TSizeWhileTyping> sizeWhileTyping_;
  std::unique_ptr<TMouseActions> mouseActions_;
  std::unique_ptr<TColumnSize> columnSize_;
  std::unique_ptr<TNavigation> navigation_;
  std::unique_ptr<THTMLSettings> htmlSettings_;
  std::unique_ptr<TPrintSettings> printSettings_;
  std::unique_ptr<TBands> bands_;
  std::unique_ptr<TSortSettings> sortSettings_;
  std::unique_ptr<TBackGround> backGround_;
  std::unique_ptr<TControlLook> controlLook_;
  std::unique_ptr<TDragDropSettings> dragDropSettings_;
  std::unique_ptr<TFilter> filter_;
  std::unique_ptr<TStringList> columnHeaders_, rowHeaders_, lookupItems_;
  std::unique_ptr<TFont> fixedFont_, activeCellFont_;
  TRirIrovevEdodCheck* cellChecker_ = nullptr;
  std::vector<TGridChangeNotifier*> notifiers_;

  // display properties
  TColor selectionColor_ = clHighlight, selectionTextColor_ = clHighlightText;
  bool selectionRectangle_ = false, showSelection_ = true, wordWrap_ = false;
  TVAlignment vAlignment_ = vtaTop;
  int vAlignFlag_ = 0;
  bool autoSize_ = false, flat_ = false, integralHeigth_ = false, activeCellShow_ = false;
  int maxEditLength_ = 0;
  TCursor savedCursor_ = crDefault;
  bool designing_ = false, loading_ = false, suppressInvalidate_ = false, wndCreated_ = false;
  TCustomForm* form_ = nullptr;
  TNotifyEvent savedFormResize_;
  std::shared_ptr<bool> formLinkAlive_ = std::make_shared<bool>(true);
  TPoint formSize_{0, 0};
  int fixedRightCols_ = 0, fixedFooters_ = 0;

  // indices
  std::array<bool, 257> visibleCol_{};
  int numHiddenColumns_ = 0;
  std::array<int16_t, 256> allColWidths_{};
  std::vector<std::unique_ptr<TGridItem>> hiddenRows_;
  mutable std::vector<std::pair<int, int>> hiddenIndex_;
  mutable bool hiddenDirty_ = true;
  bool saveFixedCells_ = true, hidingRows_ = false;
  int groupColumn_ = -1, groupWidth_ = 0;
  AnsiString groupHeader_;
  TGridRect savedSelection_{};

  // filter
  bool filterActive_ = false, filterAddedRow_ = false;
  int filterFixedRows_ = 0;

  // row marks, advance, zoom
  std::vector<bool> rowSelect_;
  int zoom_ = 0;
  bool navigating_ = false;

  // input and validation
  int updateCount_ = 0;
  TPoint validateCell_{-1, -1};
  AnsiString validateText_, editStartText_;
  bool validatePending_ = false, validating_ = false, editorRequested_ = false;
  bool editingSuspended_ = false, editingRestored_ = false;
  bool suppressClickSort_ = false, movedFlag_ = false;
  bool clearedRowSelect_ = false, deselectOnUp_ = false;
  int moveCandidate_ = -1, cursorState_ = 0, lastWidth_ = 0;
  bool pendingSelect_ = false;
  TPoint mouseDown_{-1, -1}, mouseDownCell_{-1, -1};
  TPoint pressedButton_{-1, -1};
  bool blinkPhase_ = false;

  // sorting
  TSortIndexList sortIndexes_;
  TIntList sortXRef_{0, 0};
  // The counters wrap around rather than overflow.
  uint32_t compareCount_ = 0, swapCount_ = 0;
  int sortTime_ = 0;
  int directionSign_ = 1;
  int sortTrackedRow_ = -1;
  // While a sort moves its rows: column 0 stays (NormalCellsOnly), and the
  // grid is repainted once at the end rather than after every row.
  bool sortKeepCol0_ = false, sortMoving_ = false;
  bool keepCellObjects_ = false;

  // find
  TFindParams findParams_;
  AnsiString findText_;
  TPoint lastFound_{-1, -1};
  bool finding_ = false;
  AnsiString searchInc_;

  // graphics seams, statistics, marks
  int nodeCount_ = 0;
  TIntList mergedColumns_{0, 0};
  std::array<int, 256> printColWidths_{};
  std::array<int, 256> printColOffsets_{};

  // in-place editing
  TEditorType editorType_ = edNormal;
  bool editActive_ = false, controlShown_ = false, editingDone_ = false, caretRequest_ = false;
  bool editorsGone_ = false, hidingEditor_ = false;
  char pendingChar_ = 0;
  int comboSelection_ = -1;
  TEditLink* editLink_ = nullptr;
  // Where the shown control editor's value goes back, the grid's size when
  // it was shown and the text the editor was filled with.
  TPoint editCell_{-1, -1}, editGridSize_{0, 0};
  AnsiString editFilled_, editOrigin_;
  TZovInplaceEdit* textEditor_ = nullptr;
  TGridCombo* comboEditor_ = nullptr;
  TGridSpin* spinEditor_ = nullptr;
  TGridDatePicker* dateEditor_ = nullptr;
  TGridCheckBox* checkEditor_ = nullptr;
  TGridEditBtn* editBtnEditor_ = nullptr;
  TGridUnitEditBtn* unitEditor_ = nullptr;
  TGridButton* buttonEditor_ = nullptr;
  TZovRichEdit* richEditor_ = nullptr;
  TZovRichEdit* richMeasurer_ = nullptr;
  TGridDropTarget* dropTarget_ = nullptr;

  // exchange and printing
  struct PrintRun;
  void LoadXLS(const AnsiString& FileName, const AnsiString& SheetName);
  void SaveXLS(const AnsiString& FileName, const AnsiString& SheetName);
  int DrawPrintRows(PrintRun& run, int Y, int FromCol, int ToCol, int Row);
  // A cell's font and colours on a print canvas: the print font (set to Size
  // when given) with the cell's own look, its height mapped to the page.
  void PrintCellLook(TCanvas* cv, int DisplCol, int ARow, std::optional<int> Size);
  void DrawPrintCell(PrintRun& run, int ACol, int ARow, TRect Area);
  void DrawPrintCellText(PrintRun& run, int RealCol, int ARow, const AnsiString& Text, TRect Area);
  void DrawPrintGraphic(PrintRun& run, int RealCol, int ARow, TCellGraphic* G, const TRect& R);
  TPoint PrintHTMLSize(const AnsiString& Text);
  // Mini-HTML on the page, laid out on the device's own pixels of Area with
  // the font at Size: drawn, or only measured; its extent in device pixels.
  TPoint PrintMiniHTML(TCanvas* cv, const AnsiString& Text, const TRect& Area, int Size, double Scale,
                       bool MeasureOnly);
  int GetPrintRowHeight(PrintRun& run, int Row);
  // The last row from Row on (up to Last) of the stretch of rows that hold
  // no cells and get no text from the display-text hook; Row - 1 when Row
  // is not such a row.
  int EmptyRowsEnd(int Row, int Last) const;
  void CalcPrintColWidths(PrintRun& run);
  void DrawPrintHeaderFooter(PrintRun& run);
  AnsiString GetPageNumberText(const PrintRun& run) const;
  void DrawPrintRowBorders(PrintRun& run, int FromCol, int ToCol, int Y);
  void EndPrintPage(PrintRun& run);
  bool saveHiddenCells_ = false;
  bool quotedMultilineClipboard_ = false;
  TPoint clipboardOrigin_{0, 0};
  TClipOperation lastClipOperation_ = coCopy;
  PrintRun* printRun_ = nullptr;
  bool printJobActive_ = false;
};
