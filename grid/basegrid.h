// The base of the string grid component: a TStringGrid whose cells may carry a
// property object (colours, font, alignment, border, a user object and a cell
// graphic) and may be joined into rectangular merges. A merge's text, objects
// and drawing live in its top-left base cell; the covered cells keep their own
// texts, unseen until the merge is split.
//
// The grid draws its own lines (the class library's line width stays 0) and
// paints every cell through DrawCell, which resolves merges and hands the
// content to DrawGridCell; the painting hooks here are empty defaults that
// TRirIrovevEdod replaces.
#pragma once

#include <cstdint>

#include "platform/gui/grids.h"

class TBaseGrid;

// The one exception class of the grid component.
class VIruRavaDuriv : public Exception {
 public:
  using Exception::Exception;
};

enum TVAlignment { vtaTop, vtaCenter, vtaBottom };

// Optional per-cell attributes, kept in the cell's Objects slot and owned by
// the grid. It owns neither CellObject nor GraphicObject: the grid frees the
// graphic where its operations say so.
class TCellProperties : public TObject {
 public:
  TCellProperties(TBaseGrid* AOwner, int ACol, int ARow);

  TBaseGrid* OwnerGrid = nullptr;
  int32_t Col = 0;
  int32_t Row = 0;
  TObject* CellObject = nullptr;
  // The cell's TCellGraphic (derived from TObject).
  TObject* GraphicObject = nullptr;
  TBrushStyle BrushStyle = bsSolid;
  TColor FontColor = clNone;
  int32_t FontSize = 0;
  TFontStyles FontStyle;
  int32_t CellSpanY = -1;
  int32_t CellSpanX = -1;
  int32_t BorderWidth = 0;
  TColor BorderColor = clBlack;
  TAlignment Alignment = taLeftJustify;
  int32_t PaintStamp = 0;
  bool IsBaseCell = true;

  TColor BrushColor() const { return brushColor_; }
  void SetBrushColor(TColor value);
  TVAlignment VAlignment() const { return vAlignment_; }
  void SetVAlignment(TVAlignment value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);

 private:
  void Repaint();
  TColor brushColor_ = clNone;
  TVAlignment vAlignment_ = vtaTop;
  bool wordWrap_ = false;
};

using TGetDisplTextEvent = std::function<void(TObject* Sender, int ACol, int ARow, AnsiString& Value)>;

class TBaseGrid : public TStringGrid {
 public:
  explicit TBaseGrid(TComponent* AOwner);
  ~TBaseGrid() override;

  // Cell property objects.
  bool HasCellProperties(int c, int r) const;
  // Brings every property object's Col and Row up to its cell again after
  // rows or columns moved (done on demand: bulk moves only mark it).
  void RenumberCellProperties();
  TCellProperties* GetCellProperties(int c, int r);
  TCellProperties* CellProperties(int c, int r) { return GetCellProperties(c, r); }
  void SetCellProperties(int c, int r, TCellProperties* P);
  TObject* GetGridObject(int c, int r) const { return Objects(c, r); }
  void SetGridObject(int c, int r, TObject* Value) { SetObjects(c, r, Value); }
  TObject* GetObjectEx(int c, int r) const;
  void SetObjectEx(int c, int r, TObject* Value);
  TObject* ObjectEx(int c, int r) const { return GetObjectEx(c, r); }
  TObject* GetGraphicObjectEx(int c, int r) const;
  void SetGraphicObjectEx(int c, int r, TObject* Value);
  TObject* GraphicObjectEx(int c, int r) const { return GetGraphicObjectEx(c, r); }

  // Texts resolved to the base cell of a merge.
  AnsiString GetCellEx(int c, int r);
  void SetCellEx(int c, int r, const AnsiString& Value);

  // Merges.
  virtual void MergeCells(int ACol, int ARow, int SpanX, int SpanY);
  virtual void SplitCells(int ACol, int ARow);
  TPoint BaseCell(int c, int r) const;
  bool IsBaseCell(int c, int r) const;
  bool IsBaseCellEx(int c, int r, int& BCol, int& BRow) const;
  TPoint CellSpan(int c, int r) const;
  bool IsMergedCell(int c, int r) const;
  bool IsXMergedCell(int c, int r) const;
  bool IsYMergedCell(int c, int r) const;
  TGridRect FullCell(int c, int r) const;
  // The merge around the stored cell (c, r) as it shows: display columns from
  // its first to its last shown column (hidden columns take no place), rows as
  // stored. A cell outside a merge gives itself at its display column; a merge
  // with every column hidden gives Right < Left.
  TGridRect ShownMerge(int c, int r) const;
  // ShownMerge of the display cell (d, r).
  TGridRect ShownCell(int d, int r) const;
  // Invalidates the stored cell (c, r) where it shows.
  void RepaintStoredCell(int c, int r);
  int MinRowSpan(int r) const;
  int MaxRowSpan(int r) const;
  bool RowSpanIdentical(int r1, int r2) const;
  bool ColSpanIdentical(int c1, int c2) const;

  // Geometry in client pixels.
  TRect GetCellRect(int c, int r) const;
  TRect CellRect(int c, int r) const;
  TPoint CellSize(int c, int r) const;
  void RepaintCell(int c, int r);
  int FixedColsWidth() const;
  int FixedRowsHeight() const;
  bool IsSelected(int c, int r) const;

  // Row and column copies for callers that move the objects elsewhere.
  void CopyCols(int A, int B);
  void CopyRows(int A, int B);
  void NilCol(int c);
  void NilRow(int r);
  void NilCell(int c, int r);

  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool value);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int value);
  TColor GridLineColor() const { return gridLineColor_; }
  void SetGridLineColor(TColor value);
  int PaintCounter() const { return paintCounter_; }
  // Whether a paint pass is running (sizes cannot change meanwhile).
  bool InPaintPass() const { return inPaintPass_; }
  bool HideLastRow() const { return hideLastRow_; }
  void SetHideLastRow(bool value) { hideLastRow_ = value; }
  int DisplTextRowLimit() const { return displTextRowLimit_; }
  void SetDisplTextRowLimit(int value) { displTextRowLimit_ = value; }

  TGetDisplTextEvent OnGetDisplText;

  // The painting hooks, public so that the painting and printing units reach them.
  virtual bool IsFixed(int ACol, int ARow);
  virtual int NodeIndent(int ARow);
  virtual bool HasNodes();
  virtual void DrawGridCell(TCanvas* Canvas, int ACol, int ARow, TRect ARect, TGridDrawState AState);
  virtual void GetVisualProperties(int ACol, int ARow, TGridDrawState& AState, bool Print, bool Select,
                                   TBrush* ABrush, TFont* AFont, TAlignment& HAlign, TVAlignment& VAlign,
                                   bool& WordWrap);

 protected:
  void Paint() override;
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;
  bool SelectCell(int ACol, int ARow) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void TopLeftChanged() override;
  AnsiString GetEditText(int ACol, int ARow) override;
  void SetEditText(int ACol, int ARow, const AnsiString& Value) override;

  // Rows or columns moved: the property objects' own coordinates are stale.
  void CellPropertiesMoved() { propsMoved_ = true; }
  // Raises VIruRavaDuriv for a cell that cannot exist (a negative index).
  static void CheckCellIndex(int c, int r);
  // Moves the current cell onto the base cell of the merge it lies in.
  void SelectBaseCell();
  // Frees every cell's property object; called by the destructor and by
  // descendants that take down their cells earlier.
  void FreeCellProperties();
  // Columns that hold cells, hidden ones included (a descendant that hides
  // columns keeps their cells past ColCount).
  virtual int AllColCount() const { return ColCount(); }
  // Display column to stored column and back; cells and merges are stored by
  // real column, geometry and the current cell go by display column. A hidden
  // stored column maps to the display column of the next shown one.
  virtual int RealColOf(int d) const { return d; }
  virtual int DisplColOf(int c) const { return c; }

 private:
  TCellProperties* Props(int c, int r) const;
  // Draws the display cell (ACol, ARow), a merge's first shown cell drawing
  // the whole merge.
  void DrawShownCell(int ACol, int ARow, TGridDrawState AState);
  int ColsLeft(int c) const;
  int RowsTop(int r) const;

  bool defaultDrawing_ = false;
  int gridLineWidth_ = 1;
  TColor gridLineColor_ = clSilver;
  int paintCounter_ = 0;
  bool inPaintPass_ = false;
  bool hideLastRow_ = false;
  int displTextRowLimit_ = 0;
  bool propsMoved_ = false;
};
