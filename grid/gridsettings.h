// The grid's settings objects: small persistent groups of published options,
// each created and owned by its grid. A setter that must repaint calls the
// grid's Invalidate; the options themselves are read where they steer
// behaviour. The row filter's condition collection lives here too.
#pragma once

#include <memory>
#include <vector>

#include "grid/zovobj.h"
#include "platform/core/stringlist.h"
#include "platform/gui/bitmaps.h"
#include "platform/gui/graphics.h"
#include "platform/gui/printers.h"

// Each settings object holds a plain pointer to its owning grid and calls back into it from its
// setters.
class TRirIrovevEdod;

// A plain stored property: Name() and SetName(value).
#define ZG_PROP(Type, Name, Init) \
 public:                          \
  Type Name() const {             \
    return Name##_;               \
  }                               \
  void Set##Name(Type v) {        \
    Name##_ = v;                  \
  }                               \
                                  \
 private:                         \
  Type Name##_ = Init;

// Tree-node drawing styles; setting one through SetNodeType repaints the grid.
enum TNodeType { cnFlat, cn3D, cnGlyph, cnLeaf };

// NodeType and ShowTree repaint the grid when they change, while Color and NodeColor are only
// stored.
class TCellNode : public TObject {
 public:
  explicit TCellNode(TRirIrovevEdod* AGrid) : grid_(AGrid) {}
  TBitmap* ExpandGlyph() { return &expandGlyph_; }
  void SetExpandGlyph(const TBitmap& v) { expandGlyph_.Assign(v); }
  TBitmap* ContractGlyph() { return &contractGlyph_; }
  void SetContractGlyph(const TBitmap& v) { contractGlyph_.Assign(v); }
  TNodeType NodeType() const { return nodeType_; }
  void SetNodeType(TNodeType v);
  bool ShowTree() const { return showTree_; }
  void SetShowTree(bool v);
  // ZG_PROP ends in a private section, so a member written after it is private unless another
  // access label follows, as the next ZG_PROP's own public label does.
  ZG_PROP(TColor, Color, clSilver)
  ZG_PROP(TColor, NodeColor, clBlack)
 private:
  TRirIrovevEdod* grid_;
  // The glyph getters hand out these bitmaps themselves, so callers can change them in place; the
  // setters Assign the argument's contents into them.
  TBitmap expandGlyph_, contractGlyph_;
  TNodeType nodeType_ = cnFlat;
  bool showTree_ = false;
};

// Two stored switches with no side effects; ZG_PROP makes both accessors public.
class TSizeWhileTyping : public TObject {
  ZG_PROP(bool, Height, false)
  ZG_PROP(bool, Width, false)
};

// Mouse behaviour switches, all off by default, stored without side effects.
class TMouseActions : public TObject {
  ZG_PROP(bool, AllColumnSize, false)
  ZG_PROP(bool, AllRowSize, false)
  ZG_PROP(bool, AllSelect, false)
  ZG_PROP(bool, CaretPositioning, false)
  ZG_PROP(bool, ColSelect, false)
  ZG_PROP(bool, DirectComboDrop, false)
  ZG_PROP(bool, DirectEdit, false)
  ZG_PROP(bool, DisjunctRowSelect, false)
  ZG_PROP(bool, RowSelect, false)
  ZG_PROP(bool, SizeFixedCol, false)
};

enum TColumnSizeLocation { clRegistry, clIniFile };

// Only Stretch acts at once, asking the grid to restretch its right column on every set; Save,
// Key, Section, SynchWithGrid and Location are only stored.
class TColumnSize : public TObject {
 public:
  explicit TColumnSize(TRirIrovevEdod* AGrid) : grid_(AGrid) {}
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  ZG_PROP(bool, Save, false)
  ZG_PROP(AnsiString, Key, AnsiString())
  ZG_PROP(AnsiString, Section, AnsiString())
  ZG_PROP(bool, SynchWithGrid, false)
  ZG_PROP(TColumnSizeLocation, Location, clRegistry)
 private:
  TRirIrovevEdod* grid_;
  bool stretch_ = false;
};

enum TAdvanceDirection { adLeftRight, adTopBottom };
enum TInsertPosition { pInsertBefore, pInsertAfter };
enum THomeEndAction { heFirstLastColumn, heFirstLastRow };

// Navigation and clipboard switches stored without side effects. All are off or take their enum's
// first value by default, except AllowClipboardRowGrow, AllowClipboardColGrow and
// CopyHTMLTagsToClipboard, which start on.
class TNavigation : public TObject {
  ZG_PROP(bool, AllowInsertRow, false)
  ZG_PROP(bool, AllowDeleteRow, false)
  ZG_PROP(bool, AdvanceOnEnter, false)
  ZG_PROP(bool, AdvanceInsert, false)
  ZG_PROP(bool, AutoGotoWhenSorted, false)
  ZG_PROP(bool, AutoGotoIncremental, false)
  ZG_PROP(bool, AutoComboDropSize, false)
  ZG_PROP(TAdvanceDirection, AdvanceDirection, adLeftRight)
  ZG_PROP(bool, AllowClipboardShortCuts, false)
  ZG_PROP(bool, AllowSmartClipboard, false)
  ZG_PROP(bool, AllowRTFClipboard, false)
  ZG_PROP(bool, AllowClipboardAlways, false)
  ZG_PROP(bool, AllowClipboardRowGrow, true)
  ZG_PROP(bool, AllowClipboardColGrow, true)
  ZG_PROP(bool, AdvanceAuto, false)
  ZG_PROP(TInsertPosition, InsertPosition, pInsertBefore)
  ZG_PROP(bool, CursorWalkEditor, false)
  ZG_PROP(bool, MoveRowOnSort, false)
  ZG_PROP(bool, ImproveMaskSel, false)
  ZG_PROP(bool, AlwaysEdit, false)
  ZG_PROP(bool, CopyHTMLTagsToClipboard, true)
  ZG_PROP(bool, LineFeedOnEnter, false)
  ZG_PROP(THomeEndAction, HomeEndKey, heFirstLastColumn)
};

// HTML export options held as plain stored values; ColWidths hands out the object's own list so
// callers fill it in place.
class THTMLSettings : public TObject {
 public:
  THTMLSettings() : colWidths_(0, 0) {}
  TIntList* ColWidths() { return &colWidths_; }
  ZG_PROP(int, BorderSize, 1)
  ZG_PROP(int, CellSpacing, 0)
  ZG_PROP(int, CellPadding, 0)
  ZG_PROP(bool, SaveColor, true)
  ZG_PROP(bool, SaveFonts, true)
  ZG_PROP(AnsiString, FooterFile, AnsiString())
  ZG_PROP(AnsiString, HeaderFile, AnsiString())
  ZG_PROP(AnsiString, TableStyle, AnsiString())
  ZG_PROP(AnsiString, PrefixTag, AnsiString())
  ZG_PROP(AnsiString, SuffixTag, AnsiString())
  ZG_PROP(int, Width, 100)
 private:
  TIntList colWidths_;
};

// Positions for the Time, Date, PageNr and Title print options, each of which defaults to ppNone.
enum TPrintPosition {
  ppNone,
  ppTopLeft,
  ppTopRight,
  ppTopCenter,
  ppBottomLeft,
  ppBottomRight,
  ppBottomCenter
};
enum TPrintBorders {
  pbNoborder,
  pbSingle,
  pbDouble,
  pbVertical,
  pbHorizontal,
  pbAround,
  pbAroundVertical,
  pbAroundHorizontal,
  pbCustom
};
enum TFitToPage { fpNever, fpGrow, fpShrink, fpAlways, fpCustom };

// The title lines and the three fonts are owned through unique_ptr, so their getters' pointers
// live as long as this object. Their setters Assign the argument's contents instead of taking the
// argument over.
class TPrintSettings : public TObject {
 public:
  TPrintSettings();
  TStringList* TitleLines() { return titleLines_.get(); }
  void SetTitleLines(const TStrings* v) { titleLines_->Assign(v); }
  TFont* Font() { return font_.get(); }
  void SetFont(const TFont& v) { font_->Assign(v); }
  TFont* HeaderFont() { return headerFont_.get(); }
  void SetHeaderFont(const TFont& v) { headerFont_->Assign(v); }
  TFont* FooterFont() { return footerFont_.get(); }
  void SetFooterFont(const TFont& v) { footerFont_->Assign(v); }
  ZG_PROP(int, FooterSize, 0)
  ZG_PROP(int, HeaderSize, 0)
  ZG_PROP(TPrintPosition, Time, ppNone)
  ZG_PROP(TPrintPosition, Date, ppNone)
  ZG_PROP(AnsiString, DateFormat, "dd/mm/yyyy")
  ZG_PROP(TPrintPosition, PageNr, ppNone)
  ZG_PROP(TPrintPosition, Title, ppNone)
  ZG_PROP(AnsiString, TitleText, AnsiString())
  ZG_PROP(TPrintBorders, Borders, pbNoborder)
  ZG_PROP(TPenStyle, BorderStyle, psSolid)
  ZG_PROP(bool, Centered, false)
  ZG_PROP(bool, RepeatFixedRows, false)
  ZG_PROP(bool, RepeatFixedCols, false)
  ZG_PROP(int, LeftSize, 0)
  ZG_PROP(int, RightSize, 0)
  ZG_PROP(int, ColumnSpacing, 0)
  ZG_PROP(int, RowSpacing, 0)
  ZG_PROP(int, TitleSpacing, 0)
  ZG_PROP(TPrinterOrientation, Orientation, poPortrait)
  ZG_PROP(AnsiString, PagePrefix, AnsiString())
  ZG_PROP(AnsiString, PageSuffix, AnsiString())
  ZG_PROP(int, FixedWidth, 0)
  ZG_PROP(int, FixedHeight, 0)
  ZG_PROP(bool, UseFixedHeight, false)
  ZG_PROP(bool, UseFixedWidth, false)
  ZG_PROP(TFitToPage, FitToPage, fpNever)
  ZG_PROP(AnsiString, JobName, AnsiString())
  ZG_PROP(AnsiString, PageNumSep, "/")
  ZG_PROP(bool, NoAutoSize, false)
  ZG_PROP(bool, PrintGraphics, false)
 private:
  std::unique_ptr<TStringList> titleLines_;
  std::unique_ptr<TFont> font_, headerFont_, footerFont_;
};

// Alternating row colours.
class TBands : public TObject {
 public:
  explicit TBands(TRirIrovevEdod* AGrid) : grid_(AGrid) {}
  bool Active() const { return active_; }
  void SetActive(bool v);
  TColor PrimaryColor() const { return primaryColor_; }
  void SetPrimaryColor(TColor v);
  int PrimaryLength() const { return primaryLength_; }
  void SetPrimaryLength(int v);
  TColor SecondaryColor() const { return secondaryColor_; }
  void SetSecondaryColor(TColor v);
  int SecondaryLength() const { return secondaryLength_; }
  void SetSecondaryLength(int v);
  // The band period: both lengths together.
  int TotalLength() const { return totalLength_; }
  ZG_PROP(bool, Print, false)
 private:
  void Changed();
  // Changed invalidates this grid only while bands are active.
  TRirIrovevEdod* grid_;
  bool active_ = false;
  TColor primaryColor_ = clInfoBk;
  int primaryLength_ = 1;
  TColor secondaryColor_ = clWindow;
  int secondaryLength_ = 1;
  // Must equal primaryLength_ + secondaryLength_; the length setters recompute it, and 2 matches
  // the defaults 1 + 1.
  int totalLength_ = 2;
};

enum TSortBlankPosition { blFirst, blLast };
enum TSortDirection { sdAscending, sdDescending };

// Only Row is checked when set, against the grid's fixed rows; the up and down glyphs are Assigned
// into the object's own bitmaps.
class TSortSettings : public TObject {
 public:
  explicit TSortSettings(TRirIrovevEdod* AGrid) : grid_(AGrid) {}
  TBitmap* UpGlyph() { return &upGlyph_; }
  void SetUpGlyph(const TBitmap& v) { upGlyph_.Assign(v); }
  TBitmap* DownGlyph() { return &downGlyph_; }
  void SetDownGlyph(const TBitmap& v) { downGlyph_.Assign(v); }
  // Returns the last value SetRow accepted, or 0 before any.
  int Row() const { return row_; }
  // A sort row must lie within the fixed rows (equal to their count is accepted).
  void SetRow(int v);
  ZG_PROP(bool, AutoColumnMerge, false)
  ZG_PROP(int, Column, 0)
  ZG_PROP(bool, Show, false)
  ZG_PROP(bool, IndexShow, false)
  ZG_PROP(bool, Full, true)
  ZG_PROP(bool, SingleColumn, false)
  ZG_PROP(bool, IgnoreBlanks, false)
  ZG_PROP(TSortBlankPosition, BlankPos, blFirst)
  ZG_PROP(bool, AutoFormat, true)
  ZG_PROP(TSortDirection, Direction, sdAscending)
  ZG_PROP(bool, FixedCols, false)
  ZG_PROP(bool, NormalCellsOnly, false)
 private:
  TRirIrovevEdod* grid_;
  TBitmap upGlyph_, downGlyph_;
  int row_ = 0;
};

enum TBackGroundDisplay { bdTile, bdFixed };
enum TBackGroundCells { bcNormal, bcFixed };

// Every setter, the bitmap one included, stores the value and then invalidates the grid.
class TBackGround : public TObject {
 public:
  explicit TBackGround(TRirIrovevEdod* AGrid) : grid_(AGrid) {}
  int Top() const { return top_; }
  void SetTop(int v);
  int Left() const { return left_; }
  void SetLeft(int v);
  TBackGroundDisplay Display() const { return display_; }
  void SetDisplay(TBackGroundDisplay v);
  TBackGroundCells Cells() const { return cells_; }
  void SetCells(TBackGroundCells v);
  TBitmap* Bitmap() { return &bitmap_; }
  void SetBitmap(const TBitmap& v);

 private:
  TRirIrovevEdod* grid_;
  TBitmap bitmap_;
  int top_ = 0, left_ = 0;
  TBackGroundDisplay display_ = bdTile;
  TBackGroundCells cells_ = bcNormal;
};

enum TControlStyle { csClassic, csFlat, csWinXP, csBevel, csKyv, csGlyph, csTheme };

// Every setter stores its value and invalidates the grid; the glyph setters Assign into the
// object's own bitmaps, which the getters hand out for in-place change.
class TControlLook : public TObject {
 public:
  explicit TControlLook(TRirIrovevEdod* AGrid) : grid_(AGrid) {}
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  int CheckSize() const { return checkSize_; }
  void SetCheckSize(int v);
  int RadioSize() const { return radioSize_; }
  void SetRadioSize(int v);
  TControlStyle ControlStyle() const { return controlStyle_; }
  void SetControlStyle(TControlStyle v);
  bool FlatButton() const { return flatButton_; }
  void SetFlatButton(bool v);
  TBitmap* CheckedGlyph() { return &checkedGlyph_; }
  void SetCheckedGlyph(const TBitmap& v);
  TBitmap* UnCheckedGlyph() { return &unCheckedGlyph_; }
  void SetUnCheckedGlyph(const TBitmap& v);
  TBitmap* RadioOnGlyph() { return &radioOnGlyph_; }
  void SetRadioOnGlyph(const TBitmap& v);
  TBitmap* RadioOffGlyph() { return &radioOffGlyph_; }
  void SetRadioOffGlyph(const TBitmap& v);

 private:
  TRirIrovevEdod* grid_;
  TBitmap checkedGlyph_, unCheckedGlyph_, radioOnGlyph_, radioOffGlyph_;
  TColor color_ = clBlack;
  int checkSize_ = 15, radioSize_ = 10;
  TControlStyle controlStyle_ = csClassic;
  bool flatButton_ = false;
};

// Receives the rectangle of changed cells of every grid it is registered with.
class TGridChangeNotifier : public TComponent {
 public:
  using TComponent::TComponent;
  // The base version does nothing; a subclass overrides it to act on the changed rectangle.
  virtual void CellsChanged(const TRect& R);
};

// One row-filter condition: the pattern tested against a column's cells.
class TFilterData : public TObject {
  ZG_PROP(int16_t, Column, 0)
  ZG_PROP(AnsiString, Condition, AnsiString())
  ZG_PROP(bool, CaseSensitive, true)
 public:
  // Copies column, condition and case sensitivity; the public label above is needed because the
  // last ZG_PROP leaves the section private.
  void Assign(const TFilterData& other);
};

// An ordered list of owned filter conditions, indexed 0 to Count() - 1; any index outside that
// range throws.
class TFilter : public TObject {
 public:
  explicit TFilter(TRirIrovevEdod* AGrid) : grid_(AGrid) {}
  TRirIrovevEdod* GetOwner() const { return grid_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TFilterData* Add();
  // Appends as Add does: the order of conditions does not change matching.
  TFilterData* Insert(int Index);
  TFilterData* Items(int Index) const;
  void SetItems(int Index, const TFilterData& Value);
  void Delete(int Index);
  void Clear() { items_.clear(); }

 private:
  TRirIrovevEdod* grid_;
  // Each condition is allocated separately, so growing the vector or erasing others never moves a
  // condition a caller holds a pointer to.
  std::vector<std::unique_ptr<TFilterData>> items_;
};

// The switches of OLE drag and drop (the exchange side reads them).
class TDragDropSettings : public TObject {
 public:
  explicit TDragDropSettings(TRirIrovevEdod* AGrid) : grid_(AGrid) {}
  bool OleDropRTF() const { return oleDropRTF_; }
  // Also the process-wide rich-text awareness of drags.
  void SetOleDropRTF(bool v);
  bool OleDropTarget() const { return oleDropTarget_; }
  // Registers the grid's window as a drop target, or revokes it (not while
  // the grid is being designed).
  void SetOleDropTarget(bool v);
  // The remaining switches are only stored; accepting text and accepting files start on.
  ZG_PROP(bool, OleAcceptText, true)
  ZG_PROP(bool, OleEntireRows, false)
  ZG_PROP(bool, OleDropSource, false)
  ZG_PROP(bool, OleRemoveRows, false)
  ZG_PROP(bool, OleAcceptFiles, true)
  ZG_PROP(bool, OleInsertRows, false)

 private:
  TRirIrovevEdod* grid_;
  bool oleDropRTF_ = false, oleDropTarget_ = false;
  // Set only by a successful RegisterDragDrop, so SetOleDropTarget(false) revokes only a
  // registration that happened.
  bool registered_ = false;
};
