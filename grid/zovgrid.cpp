// Lifecycle, the attribute hooks with their events, the row marks, repaint
// helpers, Enter advance, sort-order lookups and the grid-wide setters.
#include "grid/zovgrid.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/core/streams.h"
#include "platform/gui/forms.h"
#include "platform/office/servers.h"

namespace {

// The office exchange reaches its servers by programmatic identifier; here
// they come with the grid, as the office applications bring them elsewhere.
const bool officeServersRegistered = (office::RegisterOfficeServers(), true);

}  // namespace

// Makes the owned settings objects, lists and fonts before the body wires them together.
TRirIrovevEdod::TRirIrovevEdod(TComponent* AOwner)
    : TBaseGrid(AOwner),
      cellNode_(std::make_unique<TCellNode>(this)),
      sizeWhileTyping_(std::make_unique<TSizeWhileTyping>()),
      mouseActions_(std::make_unique<TMouseActions>()),
      columnSize_(std::make_unique<TColumnSize>(this)),
      navigation_(std::make_unique<TNavigation>()),
      htmlSettings_(std::make_unique<THTMLSettings>()),
      printSettings_(std::make_unique<TPrintSettings>()),
      bands_(std::make_unique<TBands>(this)),
      sortSettings_(std::make_unique<TSortSettings>(this)),
      backGround_(std::make_unique<TBackGround>(this)),
      controlLook_(std::make_unique<TControlLook>(this)),
      dragDropSettings_(std::make_unique<TDragDropSettings>(this)),
      filter_(std::make_unique<TFilter>(this)),
      columnHeaders_(std::make_unique<TStringList>()),
      rowHeaders_(std::make_unique<TStringList>()),
      lookupItems_(std::make_unique<TStringList>()),
      fixedFont_(std::make_unique<TFont>()),
      activeCellFont_(std::make_unique<TFont>()) {
  // All columns start visible, and the width and print offset tables start at zero.
  visibleCol_.fill(true);
  allColWidths_.fill(0);
  printColWidths_.fill(0);
  printColOffsets_.fill(0);
  Font()->SetName("Tahoma");
  fixedFont_->SetName("Tahoma");
  // A change to the fixed font repaints the grid. The active-cell font starts bold.
  fixedFont_->OnChange = [this](TObject*) { Invalidate(); };
  activeCellFont_->SetStyle({fsBold});
  TBaseGrid::SetDefaultRowHeight(21);
  SetVAlignment(vtaTop);
  // A change to the merged columns undoes the present merge before applying the new one, so no old
  // span remains.
  mergedColumns_.OnChange = [this](TObject*, int, int) {
    UndoColumnMerge();
    ApplyColumnMerge();
  };
  // A header list that changes shows itself again.
  columnHeaders_->OnChange = [this](TObject*) { HeadersChanged(false); };
  rowHeaders_->OnChange = [this](TObject*) { HeadersChanged(true); };
  // The cursor is stored so that SetCursor and the destructor can restore it.
  savedCursor_ = TBaseGrid::Cursor();
  // The owning form's resize event is linked to the grid here.
  InitFormLink();
  InitScrollBars();
}

TRirIrovevEdod::~TRirIrovevEdod() {
  // The window goes first, then the editors, then the form link, which gives the form its old
  // resize handler back. Column sizes are saved after that, while the grid still holds them.
  DestroyWnd();
  // The editors call the grid back when they lose the focus: they go first.
  DestroyEditors();
  ReleaseFormLink();
  if (columnSize_->Save()) SaveColSizes();
  // The list handlers are cleared before teardown, so no change from here on calls back into the
  // grid.
  columnHeaders_->OnChange = nullptr;
  rowHeaders_->OnChange = nullptr;
  mergedColumns_.OnChange = nullptr;
  // Hidden rows hold property objects too; they go with the grid.
  for (auto& item : hiddenRows_) {
    for (int i = 0; i < item->Items.Count(); ++i) {
      if (auto* p = dynamic_cast<TCellProperties*>(item->Items.Objects(i))) {
        // Each property object of a hidden row is deleted along with its graphic.
        delete p->GraphicObject;
        delete p;
      }
    }
  }
  hiddenRows_.clear();
  hiddenDirty_ = true;
  ResetUpdate();
  // No event reaches the application while the grid goes: its handlers may
  // belong to objects that are already gone.
  keepCellObjects_ = false;
  // The cell objects of every column and row are freed.
  FreeCellObjects(0, 0, AllColCount() - 1, RowCountEx() - 1);
  TBaseGrid::SetCursor(savedCursor_);
}

// ---- lifecycle

void TRirIrovevEdod::SetParent(TWinControl* parent) {
  TBaseGrid::SetParent(parent);
  // The window setup runs once, on the first parent; later reparenting skips it.
  if (parent && !wndCreated_) {
    wndCreated_ = true;
    CreateWnd();
  }
}

void TRirIrovevEdod::CreateWnd() {
  if (!Parent()) return;
  // Stored column sizes are loaded only when the column-size settings save them.
  if (columnSize_->Save()) LoadColSizes();
  SetGridTimer(111, 500);
}

void TRirIrovevEdod::Loaded() {
  savedCursor_ = TBaseGrid::Cursor();
  ShowColumnHeaders();
  ShowRowHeaders();
}

void TRirIrovevEdod::Invalidate() {
  // A set suppressInvalidate_ swallows exactly one Invalidate and is cleared by it.
  if (suppressInvalidate_) {
    suppressInvalidate_ = false;
    return;
  }
  TBaseGrid::Invalidate();
}

void TRirIrovevEdod::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Integral height rounds the height down to a multiple of the default row height R, less 1. With
  // R 21 and 100 asked, 100 - 16 = 84, giving 83. When the visible plus fixed columns reach the
  // column count, 21 - 1 - 16 is added to 84 instead, giving 88. The max(1, ...) keeps the modulo
  // off zero.
  if (integralHeigth_) {
    const int R = std::max(1, DefaultRowHeight());
    const int scrollH = 16;  // the horizontal scroll bar's height
    if (VisibleColCount() + FixedCols() >= ColCountEx()) {
      AHeight = AHeight - (AHeight % R) + R - 1 - scrollH;
    } else {
      AHeight = AHeight - (AHeight % R) - 1;
    }
  }
  TBaseGrid::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TRirIrovevEdod::InitFormLink() {
  auto* form = dynamic_cast<TCustomForm*>(Owner());
  // Only a form owner is linked, and not while designing.
  if (!form || designing_) return;
  form_ = form;
  savedFormResize_ = form->OnResize;
  // The form's present size is the baseline for later resize deltas.
  formSize_ = Point(form->Width(), form->Height());
  // Another grid on the form may have stored this handler and put it back
  // after this grid is gone: it then passes the event on to what it replaced.
  form->OnResize = [this, alive = formLinkAlive_, saved = savedFormResize_](TObject* Sender) {
    // The alive flag is shared by value with the handler, so ReleaseFormLink can switch it off
    // wherever the handler was copied.
    if (*alive) {
      GridResize(Sender);
    } else if (saved) {
      saved(Sender);
    }
  };
}

void TRirIrovevEdod::ReleaseFormLink() {
  *formLinkAlive_ = false;
  // The form gets back the handler it had before this grid linked in.
  if (form_) form_->OnResize = savedFormResize_;
  form_ = nullptr;
}

void TRirIrovevEdod::GridResize(TObject* Sender) {
  // With SizeWithForm, the grid changes size by the form's change: a form widened from 800 to 850
  // widens the grid by 50. The baseline moves only when both new sizes stay positive, so a refused
  // change counts in the next delta. The replaced handler runs in every case.
  if (form_ && Sender == form_ && SizeWithForm()) {
    int dW = form_->Width() - formSize_.X, dH = form_->Height() - formSize_.Y;
    if (Width() + dW > 0 && Height() + dH > 0) {
      SetBounds(Left(), Top(), Width() + dW, Height() + dH);
      formSize_ = Point(form_->Width(), form_->Height());
    }
  }
  if (savedFormResize_) savedFormResize_(Sender);
}

// ---- attribute hooks

void TRirIrovevEdod::GetCellColor(int ACol, int ARow, TGridDrawState AState, TBrush* ABrush, TFont* AFont) {
  // With activeCellShow_, the fixed-column cell of the current row and the header cell of the
  // current column take the active-cell font.
  if (activeCellShow_ && AFont) {
    const bool rowHeader = FixedCols() > 0 && DisplColIndex(ACol) == 0 && ARow == Row();
    const bool colHeader = FixedRows() > 0 && ARow == 0 && DisplColIndex(ACol) == Col();
    if (rowHeader || colHeader) AFont->Assign(*activeCellFont_);
  }
  // The event gets the row before the column, the reverse of this hook. The border, alignment,
  // fixed, read-only and password hooks pass them the same way.
  if (OnGetCellColor) OnGetCellColor(this, ARow, ACol, AState, ABrush, AFont);
}

void TRirIrovevEdod::GetCellPrintColor(int ACol, int ARow, TGridDrawState AState, TBrush* ABrush,
                                       TFont* AFont) {
  if (OnGetCellPrintColor) OnGetCellPrintColor(this, ARow, ACol, AState, ABrush, AFont);
}

void TRirIrovevEdod::GetCellBorder(int ACol, int ARow, TPen* APen, TCellBorders& Borders) {
  if (OnGetCellBorder) OnGetCellBorder(this, ARow, ACol, APen, Borders);
}

void TRirIrovevEdod::GetCellPrintBorder(int ACol, int ARow, TPen* APen, TCellBorders& Borders) {
  if (OnGetCellPrintBorder) OnGetCellPrintBorder(this, ARow, ACol, APen, Borders);
}

void TRirIrovevEdod::GetCellAlign(int ACol, int ARow, TAlignment& HAlign, TVAlignment& VAlign) {
  if (OnGetAlignment) OnGetAlignment(this, ARow, ACol, HAlign, VAlign);
}

void TRirIrovevEdod::GetColFormat(int ACol, TSortStyle& AStyle, AnsiString& APrefix, AnsiString& ASuffix) {
  if (OnGetFormat) OnGetFormat(this, ACol, AStyle, APrefix, ASuffix);
}

void TRirIrovevEdod::GetCellEditor(int ACol, int ARow, TEditorType& AEditor) {
  // Here, as in the check texts, the event gets the column first.
  if (OnGetEditorType) OnGetEditorType(this, ACol, ARow, AEditor);
}

void TRirIrovevEdod::GetCellFixed(int ACol, int ARow, bool& Fixed) {
  // A cell is fixed if it lies in the fixed rows or columns, counting an always-fixed one, or if
  // it is the only row or column and that one is always fixed. The event is asked only for the
  // other cells, so it can fix a cell but never unfix one.
  Fixed = (FixedRowAlways() && ARow == 0 && RowCountEx() == 1) ||
          (FixedColAlways() && ACol == 0 && ColCountEx() == 1) || ACol < FixedColsEx() ||
          ARow < FixedRowsEx();
  if (!Fixed && OnIsFixedCell) OnIsFixedCell(this, ARow, ACol, Fixed);
}

void TRirIrovevEdod::GetCellReadOnly(int ACol, int ARow, bool& Value) {
  if (OnCanEditCell) OnCanEditCell(this, ARow, ACol, Value);
}

void TRirIrovevEdod::GetCellPassword(int ACol, int ARow, bool& IsPassword) {
  if (OnIsPasswordCell) OnIsPasswordCell(this, ARow, ACol, IsPassword);
}

AnsiString TRirIrovevEdod::GetCheckTrue(int ACol, int ARow) {
  // The grid-wide check text is the default, and the event may change it per cell.
  AnsiString value = CheckTrue();
  if (OnGetCheckTrue) OnGetCheckTrue(this, ACol, ARow, value);
  return value;
}

AnsiString TRirIrovevEdod::GetCheckFalse(int ACol, int ARow) {
  AnsiString value = CheckFalse();
  if (OnGetCheckFalse) OnGetCheckFalse(this, ACol, ARow, value);
  return value;
}

uint32_t TRirIrovevEdod::GetVersionNr() {
  return 2;
}

AnsiString TRirIrovevEdod::GetVersionString() {
  return "2.0 November, 2001";
}

// Empty hooks for descendants; the editing and exchange side calls them.
void TRirIrovevEdod::EditProgress(const AnsiString&, TPoint, int&) {}
void TRirIrovevEdod::PasteNotify(TPoint, const TGridRect&, int) {}
void TRirIrovevEdod::CalcCell(int, int) {}
// By default the cell's text is saved as it stands.
AnsiString TRirIrovevEdod::SaveCell(int ACol, int ARow) {
  return Cells(ACol, ARow);
}

// Tells whether SaveCell is still this class's own. One branch compares the function SaveCell
// resolves to on this object with the class's own. The other accepts only an object whose dynamic
// type is exactly this class, so any subclass counts as overriding.
bool TRirIrovevEdod::SaveCellReadsStore() {
#if defined(__GNUC__) && !defined(__clang__)
  // The function a call of SaveCell on this grid would run, compared with
  // the grid's own (the compiler's bound-member extension).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
  using Fn = AnsiString (*)(TRirIrovevEdod*, int, int);
  return (Fn)(this->*(&TRirIrovevEdod::SaveCell)) == (Fn)(&TRirIrovevEdod::SaveCell);
#pragma GCC diagnostic pop
#else
  return typeid(*this) == typeid(TRirIrovevEdod);
#endif
}
void TRirIrovevEdod::UpdateCell(int, int) {}
void TRirIrovevEdod::CellsLoaded() {}

void TRirIrovevEdod::CellsChanged(const TRect& R) {
  if (OnCellsChanged) OnCellsChanged(this, R);
  // The notifiers are walked over a copy, so one may register or unregister during the call.
  for (TGridChangeNotifier* n : std::vector<TGridChangeNotifier*>(notifiers_)) n->CellsChanged(R);
}

void TRirIrovevEdod::RegisterNotifier(TGridChangeNotifier* n) {
  // Null and already registered notifiers are ignored.
  if (n && std::find(notifiers_.begin(), notifiers_.end(), n) == notifiers_.end()) notifiers_.push_back(n);
}

void TRirIrovevEdod::UnRegisterNotifier(TGridChangeNotifier* n) {
  // Removes every entry equal to n; an absent one changes nothing.
  notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), n), notifiers_.end());
}

// ---- row marks and ranges

void TRirIrovevEdod::GrowRowSelect(int ARow) {
  // Grows lazily with false marks, so rows that were never marked take no space.
  if (static_cast<int>(rowSelect_.size()) <= ARow) rowSelect_.resize(static_cast<size_t>(ARow) + 1, false);
}

bool TRirIrovevEdod::GetRowSelect(int ARow) {
  // Rows outside 0..RowCountEx()-1 throw.
  if (ARow < 0 || ARow >= RowCountEx()) throw VIruRavaDuriv("Invalid Row accessed");
  GrowRowSelect(ARow);
  return rowSelect_[static_cast<size_t>(ARow)];
}

void TRirIrovevEdod::SetRowSelect(int ARow, bool Value) {
  if (ARow < 0 || ARow >= RowCountEx()) throw VIruRavaDuriv("Invalid Row accessed");
  GrowRowSelect(ARow);
  bool old = rowSelect_[static_cast<size_t>(ARow)];
  rowSelect_[static_cast<size_t>(ARow)] = Value;
  // Only a changed mark repaints its row.
  if (old != Value) RepaintRow(ARow);
}

int TRirIrovevEdod::RowSelectCount() const {
  return static_cast<int>(std::count(rowSelect_.begin(), rowSelect_.end(), true));
}

void TRirIrovevEdod::ClearRowSelect() {
  // Only rows that were marked are repainted.
  for (size_t i = 0; i < rowSelect_.size(); ++i) {
    if (!rowSelect_[i]) continue;
    rowSelect_[i] = false;
    RepaintRow(static_cast<int>(i));
  }
}

// Moving makes the data-row marks equal the selection; otherwise the selection's rows are added to
// the marks. With rows 3..5 selected, moving marks 3 to 5 and unmarks the rest, while adding marks
// 3 to 5 and keeps the others.
void TRirIrovevEdod::SelectToRowSelect(bool Moving) {
  TGridRect s = Selection();
  for (int r = FixedRowsEx(); r < RowCountEx(); ++r) {
    bool inside = r >= s.Top && r <= s.Bottom;
    if (Moving) {
      SetRowSelect(r, inside);
    } else if (inside) {
      SetRowSelect(r, true);
    }
  }
}

void TRirIrovevEdod::SelectRows(int ARow, int ACount) {
  if (ACount < 1) return;
  // With disjunct selection, rows are marked and those outside the grid are skipped. Otherwise a
  // full-width range over the data columns is selected.
  if (mouseActions_->DisjunctRowSelect()) {
    for (int r = ARow; r < ARow + ACount; ++r)
      if (r >= 0 && r < RowCountEx()) SetRowSelect(r, true);
    return;
  }
  SelectRange(FixedColsEx(), ColCountEx() - 1, ARow, ARow + ACount - 1);
}

void TRirIrovevEdod::SelectCols(int ACol, int ACount) {
  if (ACount < 1) return;
  SelectRange(ACol, ACol + ACount - 1, FixedRowsEx(), RowCountEx() - 1);
}

void TRirIrovevEdod::SelectRange(int FromCol, int ToCol, int FromRow, int ToRow) {
  // A range is kept inside the grid: the class library cannot hold a
  // selection on cells that do not exist.
  auto clampC = [&](int c) { return std::clamp(c, FixedCols(), ColCountEx() - 1); };
  auto clampR = [&](int r) { return std::clamp(r, FixedRows(), RowCountEx() - 1); };
  // Clamped against FixedCols and FixedRows, so a FromCol of -5 becomes the first non-fixed
  // column.
  SetSelection(TGridRect{clampC(FromCol), clampR(FromRow), clampC(ToCol), clampR(ToRow)});
}

void TRirIrovevEdod::RepaintRect(const TGridRect& R) {
  TRect a = CellRect(R.Left, R.Top), b = CellRect(R.Right, R.Bottom);
  // A corner off screen gives an empty rectangle, and then the whole grid is repainted; otherwise
  // only the union of the two corner cells is.
  if (IsRectEmpty(a) || IsRectEmpty(b)) {
    TBaseGrid::Invalidate();
    return;
  }
  TRect u;
  UnionRect(u, a, b);
  InvalidateRect(u);
}

void TRirIrovevEdod::ScrollInView(int ACol, int ARow) {
  // Positions outside the grid are ignored. A column outside the visible span becomes current, and
  // the view centres on it: column 30 with 10 visible gives left column 25. If the row is already
  // in view, only the left column moves; otherwise the row becomes current and the top row is
  // centred the same way.
  if (ACol < 0 || ARow < 0 || ACol >= ColCountEx() || ARow >= RowCountEx()) return;
  int left = LeftCol();
  if (ACol < LeftCol() || ACol > LeftCol() + VisibleColCount()) {
    SetCol(std::max(ACol, FixedCols()));
    left = std::max(ACol - VisibleColCount() / 2, FixedColsEx());
  }
  if (ARow >= TopRow() && ARow <= TopRow() + VisibleRowCount()) {
    SetLeftCol(left);
    return;
  }
  SetRow(std::max(ARow, FixedRows()));
  SetLeftCol(left);
  SetTopRow(std::max(ARow - VisibleRowCount() / 2, FixedRowsEx()));
}

void TRirIrovevEdod::ScreenToCell(TPoint P, int& ACol, int& ARow) {
  TPoint c = ScreenToClient(P);
  MouseToCell(c.X, c.Y, ACol, ARow);
}

bool TRirIrovevEdod::InSizeZone(int X, int Y) {
  int c, r;
  MouseToCell(X, Y, c, r);
  if (c < 0 || r < 0) return false;
  TRect rc = CellRect(c, r);
  // The zone is within 4 pixels of a cell's edge: column borders in the header rows, row borders
  // in the fixed columns. Where both apply, the row test decides.
  bool result = false;
  if (Options().contains(goColSizing) && r <= FixedRowsEx())
    result = std::abs(X - rc.Left) < 4 || std::abs(X - rc.Right) < 4;
  if (Options().contains(goRowSizing) && c <= FixedColsEx())
    result = std::abs(Y - rc.Top) < 4 || std::abs(Y - rc.Bottom) < 4;
  return result;
}

void TRirIrovevEdod::CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos,
                                     int& SizingOfs) {
  TBaseGrid::CalcSizingState(X, Y, State, Index, SizingPos, SizingOfs);
  if (State == gsNormal) return;
  bool allow = true;
  int c, r;
  // Probing 4 pixels to the left and 4 above finds the column and row on the near side of the
  // border. Either event can veto the sizing, which then falls back to normal.
  MouseToCell(X - 4, Y, c, r);
  if (r == 0 && c >= 0 && OnColumnSize) OnColumnSize(this, c, allow);
  MouseToCell(X, Y - 4, c, r);
  if (c == 0 && r >= 0 && OnRowSize) OnRowSize(this, r, allow);
  if (!allow) State = gsNormal;
}

// ---- Enter advance

// One step of the Enter advance from the merge at (c, r): to the next data
// cell in the advance direction, wrapping at the ends of the data area, or
// into a row or column appended for it when the navigation asks so.
static void AdvanceStep(TRirIrovevEdod* g, int& c, int& r, bool Forward) {
  // The data area leaves out the fixed columns and rows, the right fixed columns and the footers.
  const int firstCol = g->FixedColsEx(), lastCol = g->ColCountEx() - 1 - g->FixedRightCols();
  const int firstRow = g->FixedRowsEx(), lastRow = g->RowCountEx() - 1 - g->FixedFooters();
  const TGridRect m = g->ShownCell(c, r);
  // The step starts from the merge's top-left. sx and sy are its extra width and height, so a
  // forward step skips the rest of the merge.
  c = m.Left;
  r = m.Top;
  const int sx = m.Right - m.Left, sy = m.Bottom - m.Top;
  TNavigation* nav = g->Navigation();
  // Left to right: past the last column the walk goes to the first column of the next row. Past
  // the last row, a row is appended before the footers when AdvanceInsert is on and OnCanAddRow
  // allows it; otherwise the walk wraps to the first data cell.
  if (Forward && nav->AdvanceDirection() == adLeftRight) {
    if (c + sx >= lastCol) {
      if (r + sy >= lastRow) {
        if (nav->AdvanceInsert()) {
          bool can = true;
          if (g->OnCanAddRow) g->OnCanAddRow(g, can);
          if (can) {
            g->InsertRows(g->RowCountEx() - g->FixedFooters(), 1);
            c = firstCol;
            r = r + sy + 1;
            if (g->OnAutoAddRow) g->OnAutoAddRow(g, g->RowCountEx() - 1 - g->FixedFooters());
            return;
          }
        }
        c = firstCol;
        r = firstRow;
      } else {
        c = firstCol;
        r = r + sy + 1;
      }
    } else {
      c = c + 1 + sx;
    }
  } else if (Forward) {
    // Top to bottom: past the last row the walk goes to the top of the next column. At the last
    // column, a column is appended before the right fixed ones when AdvanceInsert is on, with no
    // event asked; otherwise the walk wraps.
    if (r + sy >= lastRow) {
      if (c + sx >= lastCol && nav->AdvanceInsert()) {
        g->InsertCols(g->ColCountEx() - g->FixedRightCols(), 1);
        c = c + 1 + sx;
        r = firstRow;
        if (g->OnAutoInsertCol) g->OnAutoInsertCol(g, g->ColCountEx() - 1 - g->FixedRightCols());
      } else if (c + sx >= lastCol) {
        c = firstCol;
        r = firstRow;
      } else {
        c = c + 1 + sx;
        r = firstRow;
      }
      g->Invalidate();
    } else {
      r = r + sy + 1;
    }
  } else if (nav->AdvanceDirection() == adLeftRight) {
    // Backward steps move one cell, ignoring merges, and wrap from the first data cell to the
    // last; nothing is appended.
    if (c <= firstCol) {
      c = lastCol;
      r = r <= firstRow ? lastRow : r - 1;
    } else {
      c = c - 1;
    }
  } else {
    if (r <= firstRow) {
      r = lastRow;
      c = c <= firstCol ? lastCol : c - 1;
    } else {
      r = r - 1;
    }
  }
}

void TRirIrovevEdod::AdvanceEdit(int ACol, int ARow, bool Forward, bool Show, bool Force) {
  // Needs AdvanceOnEnter unless forced, and a data area that is not empty.
  if (!navigation_->AdvanceOnEnter() && !Force) return;
  if (ColCountEx() - FixedRightCols() <= FixedColsEx() || RowCountEx() - FixedFooters() <= FixedRowsEx())
    return;
  const TGridRect m = ShownCell(ACol, ARow);
  const int bc = m.Left, br = m.Top;
  int c = ACol, r = ARow;
  // Every data cell is tried at most once: with nothing editable the current
  // cell stays where it is.
  const long limit = static_cast<long>(ColCountEx()) * RowCountEx() + 1;
  // With 5 columns and 4 rows, up to 21 steps are tried.
  bool found = false;
  for (long i = 0; i < limit && !found; ++i) {
    AdvanceStep(this, c, r, Forward);
    // Each step is clamped into the grid before the cell is tested for editing.
    c = std::clamp(c, 0, ColCountEx() - 1);
    r = std::clamp(r, 0, RowCountEx() - 1);
    found = IsEditable(RemapCol(c), r);
  }
  if (!found) return;
  // navigating_ is set while the current cell moves.
  navigating_ = true;
  SetCol(c);
  SetRow(r);
  navigating_ = false;
  bool allow = true;
  // OnCellChanging gets the starting merge's row and column, then the new ones.
  if (OnCellChanging) OnCellChanging(this, br, bc, r, c, allow);
  if (Show || HasStaticEdit(RemapCol(c), r)) {
    ShowEditor();
    // For a static editor, the column is set to the starting one and back, so the current cell
    // moves again after the editor shows, and OnCellChanging is raised once more.
    if (HasStaticEdit(RemapCol(c), r)) {
      navigating_ = true;
      SetCol(bc);
      SetCol(c);
      SetRow(r);
      navigating_ = false;
      allow = true;
      if (OnCellChanging) OnCellChanging(this, br, bc, r, c, allow);
    }
  }
}

// ---- edit texts

AnsiString TRirIrovevEdod::GetEditText(int ACol, int ARow) {
  // The text comes from the cell shown at this place, and HTML tags are stripped unless
  // EditWithTags is set.
  AnsiString text = TBaseGrid::GetEditText(ShownRealCol(ACol, ARow), ARow);
  if (!EditWithTags()) text = StripHTMLTags(text);
  return text;
}

// ---- sort-order lookups

int TRirIrovevEdod::SortedRowIndex(int r) const {
  // Maps through sortXRef_, and rows outside the table map to themselves. With the table [2, 0,
  // 1], row 0 gives 2.
  if (r < 0 || sortXRef_.Count() <= r) return r;
  return sortXRef_.GetInteger(r);
}

int TRirIrovevEdod::UnSortedRowIndex(int r) const {
  // The inverse, found by linear search. With [2, 0, 1], row 2 gives 0, and a row not in the table
  // gives the count, 3. An empty table maps each row to itself.
  if (sortXRef_.Count() == 0) return r;
  for (int i = 0; i < sortXRef_.Count(); ++i)
    if (sortXRef_.GetInteger(i) == r) return i;
  return sortXRef_.Count();
}

AnsiString TRirIrovevEdod::GetUnSortedCell(int c, int r) {
  // Rows up to the table's count go through the inverse; beyond it, or with no table, the row is
  // used as it is.
  int row = sortXRef_.Count() >= r ? UnSortedRowIndex(r) : r;
  if (sortXRef_.Count() == 0) row = r;
  return GetCellEx(c, row);
}

void TRirIrovevEdod::SetUnSortedCell(int c, int r, const AnsiString& Value) {
  int row = sortXRef_.Count() >= r ? UnSortedRowIndex(r) : r;
  if (sortXRef_.Count() == 0) row = r;
  SetCellEx(c, row, Value);
}

// ---- colours and zoom

TColor TRirIrovevEdod::Colors(int c, int r) const {
  // A cell without properties reports clNone.
  if (!HasCellProperties(c, r)) return clNone;
  return const_cast<TRirIrovevEdod*>(this)->GetCellProperties(c, r)->BrushColor();
}

void TRirIrovevEdod::SetColors(int c, int r, TColor value) {
  GetCellProperties(c, r)->SetBrushColor(value);
}

void TRirIrovevEdod::Zoom(int Delta) {
  // The zoom stays within -10..10, and a step past that, such as +2 at 9, is refused whole. Every
  // width and height changes by Delta inside one update, and a size that would reach 0 or less is
  // left as it is.
  if (zoom_ + Delta < -10 || zoom_ + Delta > 10) return;
  zoom_ += Delta;
  BeginUpdate();
  for (int c = 0; c < ColCountEx(); ++c)
    if (ColWidths(c) + Delta > 0) SetColWidths(c, ColWidths(c) + Delta);
  for (int r = 0; r < RowCountEx(); ++r)
    if (RowHeights(r) + Delta > 0) SetRowHeights(r, RowHeights(r) + Delta);
  EndUpdate();
}

// ---- grid-wide setters

void TRirIrovevEdod::SetSelectionColor(TColor v) {
  selectionColor_ = v;
  Invalidate();
}

void TRirIrovevEdod::SetSelectionTextColor(TColor v) {
  selectionTextColor_ = v;
  Invalidate();
}

void TRirIrovevEdod::SetSelectionRectangle(bool v) {
  selectionRectangle_ = v;
  Invalidate();
}

void TRirIrovevEdod::SetShowSelection(bool v) {
  // An unchanged value does not repaint.
  if (showSelection_ == v) return;
  showSelection_ = v;
  Invalidate();
}

void TRirIrovevEdod::SetFixedFooters(int value) {
  // A negative count becomes 0.
  fixedFooters_ = std::max(0, value);
  Invalidate();
}

void TRirIrovevEdod::SetFixedRightCols(int value) {
  fixedRightCols_ = std::max(0, value);
  Invalidate();
}

void TRirIrovevEdod::SetWordWrap(bool v) {
  wordWrap_ = v;
  // Inside an update the repaint is left out.
  if (updateCount_ == 0) Invalidate();
}

void TRirIrovevEdod::SetVAlignment(TVAlignment v) {
  vAlignment_ = v;
  // vAlignFlag_ holds 0 for top, 2 for bottom and 1 otherwise.
  vAlignFlag_ = v == vtaTop ? 0 : v == vtaBottom ? 2 : 1;
  if (updateCount_ == 0) Invalidate();
}

void TRirIrovevEdod::SetAutoSize(bool v) {
  autoSize_ = v;
  // Switching on sizes the columns at once; switching off leaves the widths as they are.
  if (v) AutoSizeColumns(false, 10);
}

void TRirIrovevEdod::SetFlat(bool v) {
  flat_ = v;
  if (!loading_) Invalidate();
}

void TRirIrovevEdod::SetMaxEditLength(int v) {
  maxEditLength_ = v;
}

void TRirIrovevEdod::SetIntegralHeigth(bool v) {
  integralHeigth_ = v;
  // The bounds are applied again, so the height snaps to whole rows.
  SetBounds(Left(), Top(), Width(), Height());
}

void TRirIrovevEdod::SetCursor(TCursor v) {
  TBaseGrid::SetCursor(v);
  // The cursor set here is also the one the destructor restores.
  savedCursor_ = v;
}

void TRirIrovevEdod::SetFixedColWidth(int v) {
  // Only fixed columns that exist are sized.
  for (int c = 0; c < std::min(FixedColsEx(), ColCountEx()); ++c) SetColWidths(c, v);
}

void TRirIrovevEdod::SetFixedRowHeight(int v) {
  for (int r = 0; r < std::min(FixedRowsEx(), RowCountEx()); ++r) SetRowHeights(r, v);
}

void TRirIrovevEdod::SetDefaultRowHeight(int v) {
  TBaseGrid::SetDefaultRowHeight(v);
}

void TRirIrovevEdod::SetActiveCellShow(bool v) {
  activeCellShow_ = v;
  Invalidate();
}

void TRirIrovevEdod::SetActiveCellFont(const TFont& Value) {
  activeCellFont_->Assign(Value);
  Invalidate();
}

void TRirIrovevEdod::SetFixedFont(const TFont& Value) {
  fixedFont_->Assign(Value);
  Invalidate();
}

void TRirIrovevEdod::SetLookupItems(const TStrings* Value) {
  // Null leaves the lookup items unchanged.
  if (Value) lookupItems_->Assign(Value);
}

// ---- counts

int TRirIrovevEdod::FixedColsEx() const {
  int n = TBaseGrid::FixedCols();
  // With FixedColAlways, a grid with no fixed columns counts one.
  return n == 0 && FixedColAlways() ? 1 : n;
}

int TRirIrovevEdod::FixedRowsEx() const {
  int n = TBaseGrid::FixedRows();
  return n == 0 && FixedRowAlways() ? 1 : n;
}

void TRirIrovevEdod::SetBaseColCount(int value) {
  TBaseGrid::SetColCount(value);
}

void TRirIrovevEdod::SetBaseRowCount(int value) {
  TBaseGrid::SetRowCount(value);
}

void TRirIrovevEdod::SetRowCount(int value) {
  // Rows that go take their property objects with them (those stored past
  // the count too); only cells that hold one are looked at.
  if (value < RowCountEx()) SplitMergesAtRow(std::max(value, 1));
  // Row 0 keeps its objects even at a count of 0, since freeing starts at max(value, 1).
  FreeCellObjects(0, std::max(value, 1), INT32_MAX, INT32_MAX);
  SetBaseRowCount(value);
  // With FixedRowAlways and more than one row, one real fixed row is made.
  if (RowCountEx() > 1 && FixedRowAlways() && FixedRows() == 0) TBaseGrid::SetFixedRows(1);
  SetDisplTextRowLimit(RowCountEx());
  // Row marks past the new count are dropped.
  if (static_cast<int>(rowSelect_.size()) > RowCountEx())
    rowSelect_.resize(static_cast<size_t>(RowCountEx()));
  FooterChanged();
}

void TRirIrovevEdod::SetColCount(int value) {
  SetBaseColCount(value);
  if (ColCountEx() > 1 && FixedColAlways() && FixedCols() == 0) TBaseGrid::SetFixedCols(1);
  FooterChanged();
  // The bounds are applied again, because the integral height depends on whether all columns fit.
  SetBounds(Left(), Top(), Width(), Height());
}
