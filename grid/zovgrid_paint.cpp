// Cell painting: colours, font and alignment resolved through the attribute
// hooks, bands, the text in its kinds (plain, multi-line, password, URL,
// mini-HTML), borders, the soft fixed-cell look, node tree lines, the cell's
// graphic and the focus rectangle. The canvas's colours are put back after
// the text and border steps, so that the graphic step and OnDrawCell see the
// cell's resolved colours.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "grid/cellgraphic.h"
#include "grid/gridresources.h"
#include "grid/htmlhint.h"
#include "grid/minihtml.h"
#include "grid/paintdata.h"
#include "grid/picturecontainer.h"
#include "grid/vadadod.h"
#include "grid/zovgrid.h"
#include "grid/zovobj.h"
#include "platform/core/stringlist.h"
#include "platform/gui/framectrl.h"
#include "platform/gui/resources.h"
#include "platform/gui/textdraw.h"

namespace gridpaint {

// Each PaintData owns its own HTML picture cache and row-indicator bitmap from the start, so the
// accessors that hand out their raw pointers never see null; the grid resources are registered
// again with every construction.
PaintData::PaintData()
    : pictureCache(std::make_unique<THTMLPictureCache>()), rowIndicator(std::make_unique<TBitmap>()) {
  grid::RegisterGridResources();
}
PaintData::~PaintData() = default;

void PaintDataDeleter::operator()(PaintData* p) const {
  delete p;
}

namespace {

// Indexed by the horizontal alignment value clamped into 0..2 in DrawCellText, so the order here
// (left, right, centre) must follow the order of those alignment values.
constexpr uint32_t kHorz[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
// Indexed the same way by the vertical alignment (top, centre, bottom); DrawCellText also keeps
// the chosen entry for LastVAlignFlag.
constexpr uint32_t kVert[] = {DT_TOP, DT_VCENTER, DT_BOTTOM};

// Leaves the pen at (x2, y2), so a following LineTo continues the stroke from there, as the bevel
// and triangle drawings rely on.
void Line(TCanvas* c, int x1, int y1, int x2, int y2) {
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

// The bitmap with its top-left colour replaced by color, drawn into r.
void DrawImageTransp(TCanvas* canvas, const QImage& image, TColor color, const TRect& r) {
  if (image.isNull()) return;
  // Converted to 32-bit ARGB so each scan line can be read and written in place as QRgb values.
  QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
  // The key is the top-left pixel's RGB with alpha ignored; every pixel of that colour anywhere in
  // the image is replaced, not only the connected area around the corner.
  QRgb key = keyed.pixel(0, 0) & 0xFFFFFF;
  // The key pixels are painted opaque in the given colour rather than made see-through, so the
  // effect only looks transparent when color is the colour behind the image.
  QRgb fill = ToQColor(color).rgb();
  for (int y = 0; y < keyed.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = fill;
  }
  gui::DrawImage(canvas, r, keyed);
}

// A red wavy line under the marked characters (0-based start) of a single
// line of text drawn at r's left edge.
void DrawErrorLine(TCanvas* canvas, const AnsiString& text, const TRect& r, int start, int length) {
  // A zero or negative length, or a negative start, marks nothing.
  if (length <= 0 || start < 0) return;
  int n = static_cast<int>(text.size());
  // A mark that starts at or past the end begins 4 pixels after the text; otherwise it begins at
  // the width of the characters before start. Example: text "abc" with start 5 starts at Left +
  // width("abc") + 4.
  int x1 =
      start >= n ? r.Left + canvas->TextWidth(text) + 4 : r.Left + canvas->TextWidth(text.substr(0, start));
  // The end is clipped to the text's length, so a mark running past the text measures only the
  // text that is there.
  int end = std::min(start + length, n);
  // When the mark runs past the last character the wave is just 4 pixels long from x1. Example:
  // "abcdef" with start 2 and length 10 gives end 6, and 6 > 5 with 12 > 6, so x2 = x1 + 4.
  int x2 = end > n - 1 && start + length > n ? x1 + 4 : r.Left + canvas->TextWidth(text.substr(0, end));
  // The wave sits one pixel below the height of one line, so it only lines up with single-line
  // text drawn from r's top.
  int y = r.Top + canvas->TextHeight("gh") + 1;
  std::vector<TPoint> wave;
  bool up = false;
  // Points every 3 pixels alternate between y + 2 and y, starting low, and run up to x2 + 3 so the
  // last peak reaches the marked end.
  for (int x = x1; x <= x2 + 3; x += 3) {
    wave.push_back(Point(x, y + (up ? 0 : 2)));
    up = !up;
  }
  // The caller's pen is copied here and put back after drawing, so the red 1-pixel pen never leaks
  // into later drawing.
  TPen keep;
  keep.Assign(*canvas->Pen());
  canvas->Pen()->SetColor(clRed);
  canvas->Pen()->SetWidth(1);
  // Polyline needs at least two points; a shorter wave is skipped.
  if (wave.size() >= 2) canvas->Polyline(wave);
  canvas->Pen()->Assign(keep);
}

}  // namespace
}  // namespace gridpaint

using gridpaint::PaintData;
using namespace gridpaint;

// The paint data is made on first use by any accessor, const ones included, so reading any
// property below allocates it.
PaintData* TRirIrovevEdod::PD() const {
  if (!paint_) paint_.reset(new PaintData);
  return paint_.get();
}

TImageList* TRirIrovevEdod::GridImages() const {
  return PD()->gridImages;
}

void TRirIrovevEdod::SetGridImages(TImageList* Value) {
  PD()->gridImages = Value;
}

TPictureContainer* TRirIrovevEdod::PictureContainer() const {
  return PD()->pictureContainer;
}

void TRirIrovevEdod::SetPictureContainer(TPictureContainer* Value) {
  PD()->pictureContainer = Value;
  Invalidate();
}

THTMLPictureCache* TRirIrovevEdod::PictureCache() const {
  return PD()->pictureCache.get();
}

TBitmap* TRirIrovevEdod::RowIndicator() const {
  return PD()->rowIndicator.get();
}

// The given bitmap's image is copied into the owned one, so the caller keeps ownership of its
// bitmap; null leaves an empty image, which DrawGridCell treats as no indicator. Only the cell in
// column 0 of the current row is repainted, as that is where the indicator appears.
void TRirIrovevEdod::SetRowIndicator(TBitmap* Value) {
  if (Value)
    PD()->rowIndicator->Assign(*Value);
  else
    PD()->rowIndicator->SetImage(QImage());
  RepaintCell(0, Row());
}

TPoint TRirIrovevEdod::XYOffset() const {
  return PD()->xyOffset;
}

void TRirIrovevEdod::SetXYOffset(TPoint Value) {
  PD()->xyOffset = Value;
  Invalidate();
}

// Base painting runs first; the editor outline, the pan mark and the sizing line are drawn over
// the finished cells, and the pen ends black for whatever draws next.
void TRirIrovevEdod::PaintCells() {
  Canvas()->Pen()->SetStyle(psSolid);
  TBaseGrid::Paint();
  if (EditorMode()) {
    TRect r = CellRect(Col(), Row());
    Canvas()->Brush()->SetStyle(bsClear);
    Canvas()->Pen()->SetColor(GridLineColor());
    Canvas()->Rectangle(r);
    Canvas()->Brush()->SetStyle(bsSolid);
  }
  PaintPanMark(Canvas());
  // The sizing line is drawn with XOR, and a full repaint has just wiped it, so drawing it once
  // more shows it again at the same place during a fixed-column resize.
  if (PD()->fixedColSizing) DrawSizingLine(PD()->fixedColLine);
  Canvas()->Pen()->SetColor(clBlack);
}

// Returns the horizontal alignment in the low byte and the vertical one in the high byte;
// GetVisualProperties splits them back. With AutoNumAlign, numeric and float texts default to
// right-justified before the GetCellAlign hook may change either value.
uint16_t TRirIrovevEdod::GetCellAlignment(int ACol, int ARow) {
  TVAlignment va = VAlignment();
  TAlignment ha = taLeftJustify;
  if (AutoNumAlign()) {
    AnsiString s = GetCellEx(ACol, ARow);
    // A formula (leading '=') is calculated first, so the type test on the re-read text sees its
    // result instead of the formula.
    if (!s.empty() && s[0] == '=') CalcCell(ACol, ARow);
    TAutoType t = IsType(GetCellEx(ACol, ARow));
    if (t == atNumeric || t == atFloat) ha = taRightJustify;
  }
  GetCellAlign(ACol, ARow, ha, va);
  return static_cast<uint16_t>(static_cast<int>(ha) | (static_cast<int>(va) << 8));
}

// Resolves, in order, the font, the brush from cell properties or the background and bands,
// fixed-cell colours, the colour hook, the two selection schemes and finally the alignment; each
// later step can override colours set by an earlier one.
void TRirIrovevEdod::GetVisualProperties(int ACol, int ARow, TGridDrawState& AState, bool Print, bool Select,
                                         TBrush* ABrush, TFont* AFont, TAlignment& HAlign,
                                         TVAlignment& VAlign, bool&) {
  bool fixedArea = ACol < FixedCols() || ARow < FixedRows();
  if (Print)
    AFont->Assign(*PrintSettings()->Font());
  else
    AFont->Assign(fixedArea ? *FixedFont() : *Font());
  // Cell properties, colour hooks and alignment are asked with the real column, while fixed and
  // selection tests use the display column ACol.
  int rc = ShownRealCol(ACol, ARow);
  TColor brush = clNone;
  if (HasCellProperties(rc, ARow)) brush = GetCellProperties(rc, ARow)->BrushColor();
  // clNone means the cell has no brush of its own, so the grid colour or a band colour applies.
  if (brush == clNone) {
    brush = Color();
    int hiddenCols = NumHiddenColumns();
    // Bands colour only cells outside fixed columns, fixed right columns, fixed rows and footers;
    // hiddenCols appears on both sides and cancels out, so the test is ACol < ColCount() -
    // FixedRightCols(). When printing, the bands' Print flag must be set; on screen it is ignored.
    // A zero TotalLength skips the modulo.
    if (Bands()->Active() && (Bands()->Print() == Print || !Print) && ACol >= FixedCols() &&
        ACol + hiddenCols < ColCount() + hiddenCols - FixedRightCols() && ARow >= FixedRows() &&
        ARow < RowCount() - FixedFooters() && Bands()->TotalLength() > 0) {
      // Rows count from the first scrolling row. Example: PrimaryLength 2 and TotalLength 3 give
      // rows 0 and 1 the primary colour, row 2 the secondary, then repeat from row 3.
      int n = ARow - FixedRows();
      brush = n % Bands()->TotalLength() < Bands()->PrimaryLength() ? Bands()->PrimaryColor()
                                                                    : Bands()->SecondaryColor();
    }
  }
  ABrush->SetColor(brush);
  bool fixed = IsFixed(ACol, ARow);
  // On screen, fixed cells take the fixed colours and the gdFixed state unless they are fixed only
  // as footers; printing keeps the brush found so far.
  if (fixed && !Print && !FixedOnlyAsFooter(ACol, ARow)) {
    ABrush->SetColor(FixedColor());
    AFont->SetColor(FixedFont()->Color());
    AState += gdFixed;
  }
  // The hooks run after all defaults, so they see and may replace the band, fixed and property
  // colours.
  if (Print)
    GetCellPrintColor(rc, ARow, AState, ABrush, AFont);
  else
    GetCellColor(rc, ARow, AState, ABrush, AFont);
  bool normal = !fixedArea;
  // In disjunct row selection the row's own flag decides: a flagged row paints selected, and while
  // the mouse is still selecting, a cell already in the gdSelected state also paints selected. The
  // state is reset to gdSelected alone, dropping any other flags.
  if (normal && MouseActions()->DisjunctRowSelect() && !Print && Select && ShowSelection() && !fixed) {
    bool rowSel = GetRowSelect(ARow);
    if ((!MouseSelecting() && rowSel) || (MouseSelecting() && !rowSel && AState.contains(gdSelected))) {
      AState = TGridDrawState{gdSelected};
      ABrush->SetColor(SelectionColor());
      AFont->SetColor(SelectionTextColor());
    }
  }
  // Ordinary range selection applies only without disjunct row selection, or to gdSelected cells
  // during a mouse selection; a selection colour of clNone keeps the colour already resolved.
  if ((!Print && Select && ShowSelection() && !fixed && IsSelected(ACol, ARow) &&
       !MouseActions()->DisjunctRowSelect()) ||
      (AState.contains(gdSelected) && MouseSelecting())) {
    if (SelectionColor() != clNone) ABrush->SetColor(SelectionColor());
    if (SelectionTextColor() != clNone) AFont->SetColor(SelectionTextColor());
    AState += gdSelected;
  }
  // Example: a packed value of 0x0102 gives horizontal 2 from the low byte and vertical 1 from the
  // high byte.
  uint16_t a = GetCellAlignment(rc, ARow);
  HAlign = static_cast<TAlignment>(a & 0xFF);
  VAlign = static_cast<TVAlignment>(a >> 8);
}

bool TRirIrovevEdod::GetGraphicDetails(int ACol, int ARow, int& W, int& H, bool& DrawText,
                                       TCellHAlign& HAlign, TCellVAlign& VAlign) {
  // Defaults for a cell without a graphic: no size, text drawn, top-left placement; the false
  // result tells DrawGridCell to skip DrawCellGraphic.
  W = H = 0;
  DrawText = true;
  HAlign = haLeft;
  VAlign = vaTop;
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g) return false;
  TImageList* images = GridImages();
  switch (g->Kind) {
    case ctBitmap:
      if (auto* b = dynamic_cast<TBitmap*>(g->Graphic)) {
        W = b->Width();
        H = b->Height();
      }
      break;
    case ctIcon:
      if (auto* i = dynamic_cast<TIcon*>(g->Graphic2)) {
        W = i->Width();
        H = i->Height();
      }
      break;
    case ctImageList:
    case ctDataImage:
      if (images) {
        W = images->Width();
        H = images->Height();
      }
      // Data images and data check boxes show the cell's value in place of its text, so the text
      // step is skipped for them.
      if (g->Kind == ctDataImage) DrawText = false;
      break;
    case ctCheckBox:
    case ctDataCheckBox:
      W = H = ControlLook()->CheckSize();
      if (g->Kind == ctDataCheckBox) DrawText = false;
      break;
    case ctRotated:
    // These kinds paint the cell's text themselves (turned, as radio captions, or over the bar),
    // so the plain text is not drawn as well.
    case ctRadio:
    case ctProgress:
      DrawText = false;
      break;
    case ctImages:
      if (images) {
        auto* list = dynamic_cast<TIntList*>(g->Graphic);
        int n = list ? list->Count() : 0;
        // With State set, the images lie side by side (n widths by one height); otherwise they are
        // stacked (one width by n heights), as DrawCellGraphic lays them out.
        W = g->State ? n * images->Width() : images->Width();
        H = g->State ? images->Height() : n * images->Height();
      }
      break;
    case ctPicture:
    case ctFilePicture: {
      TPoint cs = CellSize(ACol, ARow);
      // Picture sizes depend on the cell's size, as the picture may be stretched to fit it.
      g->GetPictureSize(cs.X, cs.Y, W, H);
      break;
    }
    case ctButton:
    case ctBitButton:
      // A button's size is packed into Index: width in the low 16 bits, height in the high 16.
      // Example: 0x00140050 gives W 80 and H 20.
      W = g->Index & 0xFFFF;
      H = (g->Index >> 16) & 0xFFFF;
      break;
    default:
      break;
  }
  HAlign = g->HAlign;
  VAlign = g->VAlign;
  return true;
}

bool TRirIrovevEdod::SortIndicatorIn(int ACol, int ARow) {
  TSortSettings* s = SortSettings();
  // The indicator needs sorting shown, this row being the sort row, more than two rows in all and
  // at least one fixed row.
  if (!s->Show() || ARow != s->Row() || RowCount() <= 2 || FixedRows() < 1) return false;
  // Besides the current sort column, any column in the multi-column sort index list also
  // qualifies.
  if (ACol != s->Column() && SortIndexes()->FindIndex(ACol) < 0) return false;
  // Fixed columns carry the indicator only when the sort settings allow it there.
  return ACol >= FixedCols() || s->FixedCols();
}

bool TRirIrovevEdod::SortIndicatorDrawn(int ACol, int ARow) {
  // FindIndex below 1 means the column is not in the index list or is its first entry; later
  // entries are drawn only when indexes are shown.
  return SortIndicatorIn(ACol, ARow) && (SortIndexes()->FindIndex(ACol) < 1 || SortSettings()->IndexShow());
}

// X and Y are the indicator's centre. Three forms are tried in turn: a numbered yellow triangle
// for index-list columns when indexes are shown, the user's up and down glyphs when both are set,
// and a drawn two-tone triangle otherwise.
void TRirIrovevEdod::DrawSortIndicator(TCanvas* Canvas, int ACol, int X, int Y) {
  TSortSettings* s = SortSettings();
  int place = SortIndexes()->FindIndex(ACol);
  if (s->IndexShow() && place >= 0) {
    bool descending = SortIndexes()->Descending(place);
    Canvas->Brush()->SetColor(clYellow);
    Canvas->Pen()->SetColor(clBlack);
    if (!descending)
      Canvas->Polygon({Point(X - 6, Y + 8), Point(X + 6, Y + 8), Point(X, Y - 4)});
    else
      Canvas->Polygon({Point(X - 7, Y - 5), Point(X + 7, Y - 5), Point(X, Y + 8)});
    TFont keep;
    keep.Assign(*Canvas->Font());
    // A tiny font draws the 1-based sort order inside the triangle; the canvas font is put back
    // afterwards and the brush returns to solid.
    Canvas->Font()->SetSize(5);
    Canvas->Font()->SetColor(clBlack);
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->TextOut(X - 2, Y - 4, IntToStr(place + 1));
    Canvas->Font()->Assign(keep);
    Canvas->Brush()->SetStyle(bsSolid);
    return;
  }
  bool descending = s->Direction() == sdDescending;
  if (!s->UpGlyph()->Empty() && !s->DownGlyph()->Empty()) {
    TBitmap* glyph = descending ? s->DownGlyph() : s->UpGlyph();
    // The glyph's top-left colour is painted in the current brush colour, so it blends into the
    // cell behind it.
    DrawImageTransp(Canvas, glyph->Image(), Canvas->Brush()->Color(),
                    Bounds(X - 4, Y - 4, glyph->Width(), glyph->Height()));
    return;
  }
  Canvas->Pen()->SetWidth(1);
  if (!descending) {
    Canvas->Pen()->SetColor(clWhite);
    Line(Canvas, X - 4, Y + 4, X + 4, Y + 4);
    Canvas->LineTo(X, Y - 4);
    Canvas->Pen()->SetColor(clGray);
    Canvas->LineTo(X - 4, Y + 4);
  } else {
    Canvas->Pen()->SetColor(clWhite);
    Line(Canvas, X + 4, Y - 4, X, Y + 4);
    Canvas->Pen()->SetColor(clGray);
    Canvas->LineTo(X - 4, Y - 4);
    Canvas->LineTo(X + 4, Y - 4);
  }
  Canvas->Pen()->SetColor(clBlack);
}

// Drawing the same X twice removes the line again under XOR, which is how a moving resize line is
// erased before it is drawn at its new place.
void TRirIrovevEdod::DrawSizingLine(int X) {
  TCanvas* c = Canvas();
  TPen keep;
  keep.Assign(*c->Pen());
  // A black pen would leave every pixel as it is under XOR; white inverts them.
  c->Pen()->SetColor(clWhite);
  c->Pen()->SetStyle(psDot);
  c->Pen()->SetMode(pmXor);
  c->Pen()->SetWidth(1);
  int bottom = Height();
  TRect last = CellRect(0, RowCount() - 1);
  // The line reaches the client height or the last row's bottom, whichever is lower on screen.
  bottom = std::max(bottom, last.Bottom);
  c->MoveTo(X, 0);
  c->LineTo(X, bottom);
  c->Pen()->Assign(keep);
}

void TRirIrovevEdod::WMNCPaint(TCanvas* Canvas) {
  // While the lock flag is set the frame is left unpainted.
  if (!GetLockFlag()) NCPaintProc(Canvas);
}

void TRirIrovevEdod::NCPaintProc(TCanvas* Canvas) {
  // Only the soft look with a single border gets this frame: a gray ring one pixel in, and an
  // outer ring in the parent's colour so the control's edge merges with what surrounds it.
  if (Look() != glSoft || BorderStyle() != bsSingle) return;
  const int w = Width(), h = Height();
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetMode(pmCopy);
  Canvas->Pen()->SetColor(clGray);
  Canvas->MoveTo(1, h);
  Canvas->LineTo(1, 1);
  Canvas->LineTo(w - 2, 1);
  Canvas->LineTo(w - 2, h - 2);
  Canvas->LineTo(1, h - 2);
  if (Parent() != nullptr) {
    Canvas->Pen()->SetColor(Parent()->Color());
    Canvas->MoveTo(0, h);
    Canvas->LineTo(0, 0);
    Canvas->LineTo(w - 1, 0);
    Canvas->LineTo(w - 1, h - 1);
    Canvas->LineTo(0, h - 1);
  }
}

void TRirIrovevEdod::DrawCellBorders(TCanvas* Canvas, int ACol, int ARow, TRect R) {
  TPen saved;
  saved.Assign(*Canvas->Pen());
  TCellBorders borders;
  // GetCellBorder sets the pen and reports which sides to draw; with no side set nothing is drawn
  // and the pen stays as it was.
  GetCellBorder(ACol, ARow, Canvas->Pen(), borders);
  if (!borders.empty()) {
    TPen left, top, right, bottom;
    left.Assign(*Canvas->Pen());
    top.Assign(*Canvas->Pen());
    right.Assign(*Canvas->Pen());
    bottom.Assign(*Canvas->Pen());
    // Each side starts as a copy of that pen, and the hook may give any side its own colour, width
    // or style.
    if (OnGetCellBorderProp) OnGetCellBorderProp(this, ARow, ACol, &left, &top, &right, &bottom);
    // The rectangle shrinks by half the common pen width rounded up, so wide lines stay inside the
    // cell. Example: width 3 gives an inset of 2.
    int inset = (Canvas->Pen()->Width() + 1) / 2;
    InflateRect(R, -inset, -inset);
    if (borders.contains(cbLeft)) {
      Canvas->Pen()->Assign(left);
      Line(Canvas, R.Left, R.Top, R.Left, R.Bottom);
    }
    if (borders.contains(cbRight)) {
      Canvas->Pen()->Assign(right);
      // Right and bottom lines are drawn one pixel in because the rectangle's right and bottom
      // edges lie just outside the cell.
      Line(Canvas, R.Right - 1, R.Top, R.Right - 1, R.Bottom);
    }
    if (borders.contains(cbTop)) {
      Canvas->Pen()->Assign(top);
      Line(Canvas, R.Left, R.Top, R.Right, R.Top);
    }
    if (borders.contains(cbBottom)) {
      Canvas->Pen()->Assign(bottom);
      Line(Canvas, R.Left, R.Bottom - 1, R.Right, R.Bottom - 1);
    }
  }
  Canvas->Pen()->Assign(saved);
}

bool TRirIrovevEdod::HTMLRender(TCanvas* Canvas, const AnsiString& S, const TRect& R, bool Measure,
                                bool HitTest, bool Selected, int X, int Y, AnsiString& Anchor, int& Width,
                                int& Height) {
  AnsiString plain, focused;
  int count = 0, index = -1;
  TRect anchorRect;
  Width = Height = 0;
  // Passes the grid's image list, the link colour DrawCellText chose for this cell, and the
  // picture cache and container; in Measure mode the drawn size comes back in Width and Height,
  // and the hit anchor in Anchor.
  return RenderMiniHTML(Canvas, S, R, GridImages(), X, Y, -1, 0, 1, HitTest, Measure, false, Selected,
                        BlinkVisible(), false, !EnhTextSize(), 0.0, PD()->urlColorNow, clNone, clNone, clGray,
                        Anchor, plain, focused, Width, Height, count, index, anchorRect, PictureCache(),
                        PictureContainer());
}

void TRirIrovevEdod::DrawCellText(TCanvas* Canvas, int ACol, int ARow, TRect R, TGridDrawState AState,
                                  TAlignment HA, TVAlignment VA, uint32_t WrapFlag, int GraphicW,
                                  int GraphicH, bool DrawTextFlag, TCellHAlign GHA, TCellVAlign GVA,
                                  int& TextWidth) {
  int rc = ShownRealCol(ACol, ARow);
  bool fixedCol = ACol < FixedCols();
  bool normal = ACol >= FixedCols() && ARow >= FixedRows();
  // A cell paints as selected when its state says so, or when row select covers it outside fixed
  // columns; a focused cell counts only with goDrawFocusSelected.
  bool selPainted = (AState.contains(gdSelected) ||
                     (Options().contains(goRowSelect) && IsSelected(ACol, ARow) && !fixedCol)) &&
                    (!AState.contains(gdFocused) || Options().contains(goDrawFocusSelected));
  // The link colour is reset for every cell; a selection text colour replaces it, so links keep
  // the selection's text colour on a selected cell.
  PD()->urlColorNow = URLColor();
  if (selPainted) {
    if (ShowSelection()) {
      if (SelectionColor() != clNone) Canvas->Brush()->SetColor(SelectionColor());
      if (SelectionTextColor() != clNone) {
        Canvas->Font()->SetColor(SelectionTextColor());
        PD()->urlColorNow = SelectionTextColor();
      }
    } else if (!GridHasFocus() || GetCellType(rc, ARow) == ctCheckBox) {
      Canvas->Brush()->SetColor(Color());
      Canvas->Font()->SetColor(Font()->Color());
    }
  }
  AnsiString s = GetCellEx(rc, ARow);
  TTextType kind = TextType(s, EnableHTML());
  // Formulas are calculated before painting, so the cell shows the result rather than the formula.
  if (kind == ttFormula) {
    CalcCell(rc, ARow);
    s = GetCellEx(rc, ARow);
  }
  int16_t markerPos = 0, markerLen = 0;
  if (TCellGraphic* g = CellGraphic(rc, ARow)) {
    markerPos = g->MarkerPos;
    markerLen = g->MarkerLen;
  }
  bool password = false;
  GetCellPassword(rc, ARow, password);
  // Password cells show only the mask character; they also never get link styling.
  if (password) StringToPassword(s, PasswordChar());
  // In disjunct row selection, rows not flagged get the plain colours again and the colour hook
  // once more, undoing any selection colour set earlier.
  if (!MouseSelecting() && MouseActions()->DisjunctRowSelect() && normal && !GetRowSelect(ARow)) {
    Canvas->Brush()->SetColor(Color());
    Canvas->Font()->SetColor(Font()->Color());
    GetCellColor(rc, ARow, AState, Canvas->Brush(), Canvas->Font());
  }
  // The whole cell is filled before the background picture and text, so nothing of an earlier
  // paint shows through.
  Canvas->FillRect(R);
  TBackGround* bg = BackGround();
  bool fixedCell = AState.contains(gdFixed) || ACol < FixedCols() || ARow < FixedRows();
  // The background picture goes on fixed cells only when its Cells setting is bcFixed, and on the
  // others otherwise; it is left off unfocused selected cells while selection shows, and off
  // focused cells painted as selected.
  if (!bg->Bitmap()->Empty() && ((bg->Cells() == bcFixed) == fixedCell) &&
      (!ShowSelection() || !AState.contains(gdSelected) || AState.contains(gdFocused)) &&
      !(AState.contains(gdFocused) && Options().contains(goDrawFocusSelected)))
    DrawBackGround(Canvas, ACol, ARow, R);
  // Two-pixel black lines are drawn only on sides that lie on the selection's outer edge, so a
  // selected block gets one frame around it.
  if (SelectionRectangle() && IsSelected(ACol, ARow)) {
    TGridRect sel = Selection();
    TPen keep;
    keep.Assign(*Canvas->Pen());
    Canvas->Pen()->SetColor(clBlack);
    Canvas->Pen()->SetWidth(2);
    if (ACol == sel.Left) Line(Canvas, R.Left + 1, R.Top, R.Left + 1, R.Bottom);
    if (ACol == sel.Right) Line(Canvas, R.Right - 1, R.Top, R.Right - 1, R.Bottom);
    if (ARow == sel.Top) Line(Canvas, R.Left, R.Top + 1, R.Right, R.Top + 1);
    if (ARow == sel.Bottom) Line(Canvas, R.Left, R.Bottom - 1, R.Right, R.Bottom - 1);
    Canvas->Pen()->Assign(keep);
  }
  TextWidth = 0;
  // Cell kinds that show their value graphically stop here, after the background, with a text
  // width of 0.
  if (!DrawTextFlag) return;
  bool sortHere = SortIndicatorDrawn(ACol, ARow);
  if (kind == ttHTML) {
    TRect h = R;
    h.Left += 2;
    h.Top += 2;
    // The HTML text loses 10 pixels on the right for the sort indicator, which is drawn just past
    // that edge, 8 pixels from the top or bottom, or centred, by vertical alignment.
    if (sortHere) h.Right -= 10;
    AnsiString anchor;
    int w, hgt;
    HTMLRender(Canvas, s, h, false, false, false, h.Left, h.Top, anchor, w, hgt);
    if (sortHere) {
      int y = VA == vtaTop ? h.Top + 8 : VA == vtaCenter ? (h.Top + h.Bottom) / 2 : h.Bottom - 8;
      DrawSortIndicator(Canvas, ACol, h.Right + 2, y);
    }
    Canvas->Brush()->SetStyle(bsSolid);
    return;
  }
  if (kind == ttRTF) {
    // The cell is filled again unless it is an unfocused selected cell without a selection colour,
    // so the highlight stays under the rich text.
    if (!AState.contains(gdSelected) || AState.contains(gdFocused) || SelectionColor() != clNone)
      Canvas->FillRect(R);
    RTFPaint(rc, ARow, Canvas, R);
    return;
  }
  TRect t = R;
  // Plain text keeps 2 pixels off the right edge and is shifted by the grid's XY offset.
  t.Right -= 2;
  t.Left += XYOffset().X;
  if (sortHere && HA == taCenter && ARow == SortSettings()->Row()) t.Left += 10;
  if (GraphicW > 0) {
    // Room is kept for a graphic beside or above or below the text; a graphic before centred text
    // takes none, as the text is centred across the cell.
    if (GHA == haBeforeText && HA != taCenter) t.Left += GraphicW;
    if (GHA == haAfterText) t.Right -= GraphicW;
  }
  if (GraphicH > 0) {
    if (GVA == vaAboveText) t.Top += GraphicH;
    if (GVA == vaUnderText) t.Bottom -= GraphicH;
  }
  t.Top += XYOffset().Y;
  // On row 0 the text gives 14 pixels to the indicator: on the right for left-justified text,
  // otherwise on the left.
  if (sortHere && ARow == 0) {
    if (HA == taLeftJustify)
      t.Right -= 14;
    else
      t.Left += 14;
  }
  TFontStyles keepStyle = Canvas->Font()->Style();
  TColor keepColor = Canvas->Font()->Color();
  // Link text is underlined in the link colour, without its protocol unless URLFull is set; style
  // and colour are put back at the end.
  if (URLShow() && IsURL(s) && !password) {
    if (!URLFull()) StripURLProtocol(s);
    Canvas->Font()->SetStyle(Canvas->Font()->Style() + TFontStyles{fsUnderline});
    Canvas->Font()->SetColor(PD()->urlColorNow);
  }
  uint32_t flags = DT_EDITCONTROL;
  bool oneLine = s.find('\n') == AnsiString::npos && s.find('\r') == AnsiString::npos;
  AnsiString shown = s;
  // Single-line text without word wrap is drawn as one line, with an ellipsis when EnhTextSize is
  // set; otherwise edit-control wrapping rules apply.
  if (oneLine && !WordWrap()) {
    flags = DT_SINGLELINE | (EnhTextSize() ? DT_END_ELLIPSIS : 0);
  }
  // DT_NOPREFIX keeps '&' as a literal character; without word wrap the caller's WrapFlag applies.
  // The alignments are clamped to 0..2 so no value can index past the tables.
  flags |= DT_NOPREFIX | DT_EXPANDTABS | (WordWrap() ? (DT_WORDBREAK | DT_EDITCONTROL) : WrapFlag) |
           kHorz[std::clamp<int>(HA, 0, 2)] | kVert[std::clamp<int>(VA, 0, 2)];
  PD()->lastVAlignFlag = kVert[std::clamp<int>(VA, 0, 2)];
  TRect tr = t;
  // A transparent background mode keeps the text from painting over the fill and background
  // picture.
  SetBkMode(*Canvas, TRANSPARENT);
  DrawText(Canvas, shown, tr, flags);
  TRect calc = t;
  // A second pass with DT_CALCRECT and no ellipsis measures the full text, so TextWidth is the
  // text's whole width even when the drawn text was cut short.
  DrawText(Canvas, shown, calc, (flags | DT_CALCRECT) & ~DT_END_ELLIPSIS);
  TextWidth = calc.Width();
  if (markerPos > 0) gridpaint::DrawErrorLine(Canvas, shown, t, markerPos, markerLen);
  if (sortHere) {
    int avail = t.Width();
    // The indicator follows the text: after it when left-justified, before it when
    // right-justified, near the left edge when centred. The min keeps it within the rectangle.
    // Example: a 100-pixel rectangle holding 150-pixel text puts it at t.Left + 110.
    int x = HA == taLeftJustify    ? t.Left + std::min(TextWidth, avail) + 10
            : HA == taRightJustify ? t.Right - TextWidth - 10
                                   : t.Left + 8;
    int y = VA == vtaTop ? t.Top + 8 : VA == vtaCenter ? (t.Top + t.Bottom) / 2 : t.Bottom - 8;
    DrawSortIndicator(Canvas, ACol, x, y);
  }
  Canvas->Font()->SetStyle(keepStyle);
  Canvas->Font()->SetColor(keepColor);
}

void TRirIrovevEdod::DrawGridCell(TCanvas* Canvas, int ACol, int ARow, TRect ARect, TGridDrawState AState) {
  TRect R = ARect;
  // Without multi-line cells every text is forced onto one line.
  uint32_t wrapFlag = Multilinecells() ? 0 : DT_SINGLELINE;
  // Ctl3D is recorded as the opposite of Flat on every cell paint.
  SetCtl3D(!Flat());
  int displayCol = ACol;
  int rc = ShownRealCol(ACol, ARow);
  TAlignment ha = taLeftJustify;
  TVAlignment va = vtaTop;
  bool ww = false;
  GetVisualProperties(displayCol, ARow, AState, false, true, Canvas->Brush(), Canvas->Font(), ha, va, ww);
  int gw = 0, gh = 0;
  bool drawText = true;
  TCellHAlign gha = haLeft;
  TCellVAlign gva = vaTop;
  bool hasGraphic = GetGraphicDetails(rc, ARow, gw, gh, drawText, gha, gva);
  // A selected, unfocused cell without a selection colour uses the system highlight brush.
  if (AState.contains(gdSelected) && !AState.contains(gdFocused) && SelectionColor() == clNone)
    Canvas->Brush()->SetColor(clHighlight);
  // The zoom level adds to the font size, never below 1. Example: size 9 and zoom -10 gives 1.
  if (ZoomLevel() != 0) Canvas->Font()->SetSize(std::max(1, Canvas->Font()->Size() + ZoomLevel()));
  // The indicator shows in real column 0 of the current row when there are fixed columns and a
  // bitmap is set; it is centred vertically, keyed against the fixed colour, and the text starts
  // after it.
  bool indicator = rc == 0 && ARow == Row() && FixedCols() > 0 && !RowIndicator()->Empty();
  if (indicator) {
    TRect ir = Bounds(R.Left, R.Top + (R.Height() - RowIndicator()->Height()) / 2, RowIndicator()->Width(),
                      RowIndicator()->Height());
    gridpaint::DrawImageTransp(Canvas, RowIndicator()->Image(), FixedColor(), ir);
    R.Left += RowIndicator()->Width();
  }
  // DrawCellText may switch the brush and font to selection or plain colours; the colours
  // GetVisualProperties resolved are saved here.
  TColor brush = Canvas->Brush()->Color(), fontColor = Canvas->Font()->Color();
  int textWidth = 0;
  DrawCellText(Canvas, displayCol, ARow, R, AState, ha, va, wrapFlag, gw, gh, drawText, gha, gva, textWidth);
  Canvas->Brush()->SetColor(brush);
  Canvas->Font()->SetColor(fontColor);
  // The rectangle grows by one pixel so cell borders can cover the grid lines around the cell.
  InflateRect(R, 1, 1);
  DrawCellBorders(Canvas, rc, ARow, R);
  // The indicator's width is given back, so the fixed-cell lines, tree lines and graphic use the
  // full cell.
  if (indicator) R.Left -= RowIndicator()->Width();
  bool fixedCell = IsFixed(displayCol, ARow) || displayCol < FixedCols() || ARow < FixedRows();
  TGridOptions opts = Options();
  // Soft-look fixed cells get plain black lines one pixel outside the cell when flat, or a gray
  // and white bevel otherwise, each only for the kinds of fixed lines enabled in the options.
  if (fixedCell && Look() == glSoft) {
    if (Flat()) {
      Canvas->Pen()->SetColor(clBlack);
      Canvas->Pen()->SetWidth(1);
      if (opts.contains(goFixedHorzLine)) {
        Line(Canvas, R.Left - 1, R.Top - 1, R.Right + 1, R.Top - 1);
        Line(Canvas, R.Left - 1, R.Bottom + 1, R.Right + 1, R.Bottom + 1);
      }
      if (opts.contains(goFixedVertLine)) {
        Line(Canvas, R.Left - 1, R.Top - 1, R.Left - 1, R.Bottom + 1);
        Line(Canvas, R.Right + 1, R.Top - 1, R.Right + 1, R.Bottom + 1);
      }
    } else {
      TRect s = R;
      InflateRect(s, 1, 1);
      s.Bottom -= 1;
      if (opts.contains(goFixedHorzLine)) {
        Canvas->Pen()->SetColor(clGray);
        Line(Canvas, s.Left, s.Bottom - 1, s.Right - 1, s.Bottom - 1);
        Canvas->Pen()->SetColor(clWhite);
        Line(Canvas, s.Right, s.Top + 1, s.Left + 1, s.Top + 1);
        Canvas->LineTo(s.Left + 1, s.Bottom - 1);
      }
      if (opts.contains(goFixedVertLine)) {
        Canvas->Pen()->SetColor(clGray);
        Line(Canvas, s.Right - 2, s.Top, s.Right - 2, s.Bottom - 1);
        Canvas->Pen()->SetColor(clWhite);
        Line(Canvas, s.Right - 1, s.Top, s.Right - 1, s.Bottom - 1);
      }
    }
  }
  // Selects the last FixedRightCols columns counting hidden ones. Example: ColCount 10, no hidden
  // columns, FixedRightCols 2: column 8 gives 2 and is framed, column 7 gives 3 and is not.
  if (FixedRightCols() > 0 && ColCount() - rc + NumHiddenColumns() <= FixedRightCols() && Flat()) {
    Canvas->Pen()->SetColor(clBlack);
    Canvas->Pen()->SetWidth(1);
    Line(Canvas, R.Left - 1, R.Top - 1, R.Right + 1, R.Top - 1);
    Line(Canvas, R.Left - 1, R.Bottom + 1, R.Right + 1, R.Bottom + 1);
    Line(Canvas, R.Left - 1, R.Top - 1, R.Left - 1, R.Bottom + 1);
    Line(Canvas, R.Right + 1, R.Top - 1, R.Right + 1, R.Bottom + 1);
  }
  // Tree lines join node rows: a horizontal silver stub 8 pixels left of the cell, plus a vertical
  // part that covers the upper half for span type 1, or the full height and 4 pixels below for
  // span type 2.
  if (HasNodes() && rc == 0 && ARow >= FixedRows() && CellNode()->ShowTree()) {
    Canvas->Pen()->SetColor(clSilver);
    Canvas->Pen()->SetWidth(1);
    int m = R.Top + (R.Bottom - R.Top) / 2;
    Line(Canvas, R.Left - 8, m, R.Left, m);
    int type = GetNodeSpanType(ARow);
    if (type == 1) Line(Canvas, R.Left - 8, R.Top, R.Left - 8, m);
    if (type == 2) Line(Canvas, R.Left - 8, R.Top, R.Left - 8, R.Bottom + 4);
    Canvas->Pen()->SetStyle(psSolid);
  }
  // The graphic comes after the text so it can be placed next to the text using the measured text
  // width.
  if (hasGraphic) DrawCellGraphic(Canvas, rc, ARow, R, CellGraphic(rc, ARow), gw, gh, ha, textWidth, AState);
  if (OnDrawCell) {
    // OnDrawCell gets the cell inset by one pixel at the top and left and by the grid line width
    // at the right and bottom.
    TRect d = R;
    d.Left += 1;
    d.Top += 1;
    d.Right -= GridLineWidth();
    d.Bottom -= GridLineWidth();
    OnDrawCell(this, rc, ARow, d, AState);
  }
  // The focus rectangle is left out when hidden and under row select, where the whole row marks
  // the position.
  if (!HideFocusRect() && AState.contains(gdFocused) && !opts.contains(goRowSelect)) {
    InflateRect(R, GridLineWidth() - 1, GridLineWidth() - 1);
    R.Right -= 1;
    R.Bottom -= 1;
    Canvas->DrawFocusRect(R);
  }
}

void TRirIrovevEdod::DrawCheckBoxGlyph(TCanvas* Canvas, TRect Rect, bool Checked, bool Enabled,
                                       TControlStyle Style) {
  int size = ControlLook()->CheckSize();
  switch (Style) {
    case csClassic:
    case csFlat: {
      // Classic and flat boxes are centred in Rect; the bitmap, bevel, glyph and theme styles are
      // placed at its top-left corner.
      int dx = (Rect.Width() - size) / 2, dy = (Rect.Height() - size) / 2;
      TRect box = Bounds(Rect.Left + dx, Rect.Top + dy, size, size);
      uint32_t state = DFCS_BUTTONCHECK | (Checked ? DFCS_CHECKED : 0) | (Style == csFlat ? DFCS_FLAT : 0) |
                       (Enabled ? 0 : DFCS_INACTIVE);
      DrawFrameControl(Canvas, box, DFC_BUTTON, state);
      break;
    }
    case csWinXP:
    case csKyv: {
      // Picks the bitmap resource by arithmetic: base 1 for Kyv or 5 for WinXP, plus 1 when
      // unchecked and 2 when disabled. Example: WinXP, unchecked, disabled gives 8, "ZGCHK08".
      int n = (Style == csKyv ? 1 : 5) + (Checked ? 0 : 1) + (Enabled ? 0 : 2);
      QImage image = gui::LoadBitmapResource("ZGCHK0" + IntToStr(n));
      // The bitmap's top-left colour is made transparent before drawing.
      QImage keyed = gui::WithTransparentColor(image, FromQColor(QColor(image.pixel(0, 0))));
      gui::DrawImage(Canvas, Bounds(Rect.Left, Rect.Top, image.width(), image.height()), keyed);
      break;
    }
    case csBevel: {
      TRect r = Bounds(Rect.Left, Rect.Top, size, size);
      int L = r.Left, T = r.Top, Rr = r.Right, B = r.Bottom;
      Canvas->Brush()->SetColor(Enabled ? clBtnFace : clBtnShadow);
      Canvas->Pen()->SetColor(clBtnFace);
      Canvas->Rectangle(L, T, Rr, B);
      Canvas->Pen()->SetColor(clBtnHighlight);
      Line(Canvas, L, B, L, T);
      Canvas->LineTo(Rr, T);
      Canvas->Pen()->SetColor(clBtnShadow);
      Canvas->LineTo(Rr, B);
      Canvas->LineTo(L, B);
      if (Checked) {
        Canvas->Pen()->SetWidth(1);
        Canvas->Pen()->SetColor(Enabled ? ControlLook()->Color() : clGray);
        // The check mark is drawn one pixel higher than the box, as two doubled strokes meeting
        // near the bottom left.
        T -= 1;
        B -= 1;
        int c = size / 2;
        Line(Canvas, L + 2, T + c + 1, L + 2, B - 1);
        Line(Canvas, L + 3, T + c, L + 3, B - 2);
        Line(Canvas, L + 2, B - 1, Rr - 2, T + 3);
        Line(Canvas, L + 3, B - 1, Rr - 1, T + 3);
      }
      break;
    }
    case csGlyph: {
      TBitmap* glyph = Checked ? ControlLook()->CheckedGlyph() : ControlLook()->UnCheckedGlyph();
      if (glyph && !glyph->Empty())
        gridpaint::DrawImageTransp(Canvas, glyph->Image(), Canvas->Brush()->Color(),
                                   Bounds(Rect.Left, Rect.Top, glyph->Width(), glyph->Height()));
      break;
    }
    case csTheme:
      // Without visual styles or the theme function nothing is drawn for the theme style.
      if (VisualStyles() && OpenThemeData) {
        HTHEME theme = OpenThemeData(Handle(), "button");
        int state = Checked ? (Enabled ? 5 : 8) : (Enabled ? 1 : 4);
        DrawThemeBackground(theme, Canvas, BP_CHECKBOX, state, Bounds(Rect.Left, Rect.Top, size, size),
                            nullptr);
        CloseThemeData(theme);
      }
      break;
  }
}

void TRirIrovevEdod::DrawRadioGroup(TCanvas* Canvas, TRect Rect, int Count, int Index, TStrings* Captions,
                                    bool Disabled, bool Horizontal, const AnsiString& CellText) {
  Canvas->Brush()->SetStyle(bsClear);
  TControlStyle style = ControlLook()->ControlStyle();
  bool classic = style == csClassic || style == csFlat;
  int s = classic ? ControlLook()->RadioSize() : 16;
  int textH = Canvas->TextHeight("gh");
  // Bitmap styles use 16-pixel buttons, so their rows are at least 16 pixels high.
  int lineH = classic ? textH : std::max(textH, 16);
  int w = Rect.Width(), h = Rect.Height();
  int written = 0;
  for (int i = 1; i <= Count; ++i) {
    bool hasCaption = Captions && i - 1 < Captions->Count();
    AnsiString caption = hasCaption ? Captions->Strings(i - 1) : AnsiString();
    // With Index -1, the button whose caption equals the cell's text is the selected one; a button
    // without a caption can then never match.
    bool selected = (Index == -1 && CellText == caption && hasCaption) || i - 1 == Index;
    int x, y;
    if (!Horizontal) {
      // Stacked buttons start 2 pixels in when captioned and are centred when not; each row is one
      // line height lower.
      x = hasCaption ? Rect.Left + 2 : Rect.Left + (w - s) / 2;
      y = Rect.Top + 2 + (i - 1) * lineH;
    } else {
      // Side by side, each button moves right by the button size plus all captions before it.
      // Example: size 16 and a first caption 30 pixels wide put the second button at Left + 2 + 16
      // + 34.
      x = Rect.Left + 2 + (i - 1) * s + written;
      y = Rect.Top + (h - s) / 2;
    }
    switch (style) {
      case csClassic:
      case csFlat: {
        int extra = style == csFlat ? 2 : 0;
        uint32_t state = DFCS_BUTTONRADIO | (style == csFlat ? DFCS_FLAT : 0) |
                         (Disabled ? DFCS_INACTIVE : 0) | (selected ? DFCS_CHECKED : 0);
        DrawFrameControl(Canvas, Bounds(x, y, s + extra, s + extra), DFC_BUTTON, state);
        break;
      }
      case csWinXP:
      case csKyv: {
        // Same resource numbering as the check boxes, with "ZGRAD0" names.
        int n = (style == csKyv ? 1 : 5) + (selected ? 0 : 1) + (Disabled ? 2 : 0);
        QImage image = gui::LoadBitmapResource("ZGRAD0" + IntToStr(n));
        gui::DrawImage(Canvas, Bounds(x, y, 16, 16),
                       gui::WithTransparentColor(image, FromQColor(QColor(image.pixel(0, 0)))));
        break;
      }
      case csGlyph: {
        TBitmap* glyph = selected ? ControlLook()->RadioOnGlyph() : ControlLook()->RadioOffGlyph();
        if (glyph && !glyph->Empty())
          gridpaint::DrawImageTransp(Canvas, glyph->Image(), Canvas->Brush()->Color(),
                                     Bounds(x, y, glyph->Width(), glyph->Height()));
        break;
      }
      case csBevel: {
        TColor keep = Canvas->Brush()->Color();
        Canvas->Brush()->SetColor(clBtnFace);
        Canvas->Pen()->SetColor(clBtnFace);
        Canvas->Polygon(
            {Point(x + 2, y + 8), Point(x + 8, y + 2), Point(x + 14, y + 8), Point(x + 8, y + 14)});
        Canvas->Pen()->SetColor(selected ? clGray : clWhite);
        Line(Canvas, x + 8, y + 14, x + 2, y + 8);
        Canvas->LineTo(x + 8, y + 2);
        Canvas->Pen()->SetColor(selected ? clWhite : clGray);
        Canvas->LineTo(x + 14, y + 8);
        Canvas->LineTo(x + 8, y + 14);
        if (selected) {
          Canvas->Brush()->SetColor(Disabled ? clGray : clBlack);
          Canvas->Pen()->SetColor(Disabled ? clGray : clBlack);
          Canvas->Polygon(
              {Point(x + 6, y + 8), Point(x + 8, y + 6), Point(x + 10, y + 8), Point(x + 8, y + 10)});
        }
        Canvas->Brush()->SetColor(keep);
        break;
      }
      case csTheme:
        if (VisualStyles() && OpenThemeData) {
          HTHEME theme = OpenThemeData(Handle(), "button");
          int state = selected ? (Disabled ? 8 : 5) : (Disabled ? 4 : 1);
          DrawThemeBackground(theme, Canvas, BP_RADIOBUTTON, state, Bounds(x, y, 16, 16), nullptr);
          CloseThemeData(theme);
        }
        break;
    }
    // The caption goes 4 pixels right of the button, and its width plus 4 is added for the next
    // button in a horizontal group.
    if (hasCaption) {
      Canvas->Brush()->SetStyle(bsClear);
      Canvas->TextOut(x + s + 4, y - 2 + (s - textH) / 2 + 2, caption);
      written += Canvas->TextWidth(caption) + 4;
    }
  }
  Canvas->Brush()->SetStyle(bsSolid);
}

void TRirIrovevEdod::DrawCellGraphic(TCanvas* Canvas, int ACol, int ARow, TRect R, TCellGraphic* G, int GW,
                                     int GH, TAlignment HA, int TextWidth, TGridDrawState AState) {
  if (!G) return;
  // A 2-pixel gap separates text from a graphic placed beside it.
  if (TextWidth > 0) TextWidth += 2;
  int w = R.Width(), h = R.Height();
  int x = R.Left + 1, y = R.Top + 1;
  switch (G->HAlign) {
    case haLeft:
    case haFull:
      x = R.Left + 1;
      break;
    case haRight:
      x = R.Right - 1 - GW;
      break;
    case haCenter:
      x = GW < w ? R.Left + (w - GW) / 2 : R.Left + 1;
      break;
    case haBeforeText:
      // Before-text placement: at the left edge for left-justified text, otherwise just left of
      // the right-aligned text. Example: cell 0..100, TextWidth 42 after the gap, GW 16 gives x =
      // 42.
      x = HA == taLeftJustify ? R.Left + 1 : std::max(R.Left + 1, R.Right - TextWidth - GW);
      break;
    case haAfterText:
      x = HA == taRightJustify ? R.Right - 1 - GW : R.Left + TextWidth;
      break;
  }
  switch (G->VAlign) {
    case vaTop:
    case vaAboveText:
    case vaFull:
      y = R.Top + 1;
      break;
    case vaBottom:
      y = R.Bottom - 1 - GH;
      break;
    case vaCenter:
      y = GH < h ? R.Top + (h - GH) / 2 : R.Top + 1;
      break;
    case vaUnderText:
      y = R.Bottom - GH;
      break;
  }
  TRect g = Bounds(x, y, GW, GH);
  // A full-cell placement fills the cell inside its lines.
  if (G->HAlign == haFull) {
    g.Left = R.Left + 1;
    g.Right = R.Right - 1;
  }
  if (G->VAlign == vaFull) {
    g.Top = R.Top + 1;
    g.Bottom = R.Bottom - 1;
  }
  TImageList* images = GridImages();
  // For transparent bitmaps the key colour becomes the selection colour on cells painted as
  // selected, so the bitmap matches its cell.
  bool selectedPaint = (AState.contains(gdSelected) ||
                        (Options().contains(goRowSelect) && IsSelected(DisplColIndex(ACol), ARow) &&
                         DisplColIndex(ACol) >= FixedCols())) &&
                       !AState.contains(gdFocused);
  switch (G->Kind) {
    case ctBitmap:
      if (auto* b = dynamic_cast<TBitmap*>(G->Graphic); b && !b->Empty()) {
        if (!G->Transparent) {
          gui::DrawImage(Canvas, Bounds(x, y, b->Width(), b->Height()), b->Image());
        } else {
          TColor fill =
              selectedPaint && SelectionColor() != clNone ? SelectionColor() : Canvas->Brush()->Color();
          gridpaint::DrawImageTransp(Canvas, b->Image(), fill, g);
        }
      }
      break;
    case ctIcon:
      if (auto* i = dynamic_cast<TIcon*>(G->Graphic2); i && !i->Empty())
        i->Draw(Canvas, Bounds(x, y, i->Width(), i->Height()));
      break;
    case ctImageList:
      if (images) images->Draw(Canvas, x, y, G->Index, true);
      break;
    case ctDataImage:
      if (images) {
        // The cell's integer value plus the graphic's Index picks the image; a result outside the
        // list draws nothing. Example: value 2 and Index 3 draw image 5.
        int n = Ints(ACol, ARow) + G->Index;
        if (n >= 0 && n < images->Count()) images->Draw(Canvas, x, y, n, true);
      }
      break;
    case ctImages:
      if (images)
        if (auto* list = dynamic_cast<TIntList*>(G->Graphic))
          for (int i = 0; i < list->Count(); ++i) {
            images->Draw(Canvas, x, y, list->GetInteger(i), true);
            if (G->State)
              x += images->Width();
            else
              y += images->Height();
          }
      break;
    case ctPicture:
      if (auto* p = dynamic_cast<TPicture*>(G->Graphic); p && p->Graphic()) {
        // Value2 holds the stretch mode: without stretching the picture keeps its own size at x,
        // y; otherwise it fills the graphic rectangle.
        if (static_cast<TStretchMode>(G->Value2) == noStretch)
          Canvas->Draw(x, y, p->Graphic());
        else
          Canvas->StretchDraw(g, p->Graphic());
      }
      break;
    case ctFilePicture:
      if (auto* p = dynamic_cast<TFilePicture*>(G->Graphic)) p->DrawPicture(Canvas, g);
      break;
    case ctCheckBox:
    case ctDataCheckBox: {
      bool data = G->Kind == ctDataCheckBox;
      // The box's x follows the text alignment, not the graphic's own: left edge, right edge
      // before any text, centred alone, or just left of centred text. Example: width 100,
      // TextWidth 42, GW 13 gives R.Left + 16.
      if (HA == taLeftJustify)
        x = R.Left + 1;
      else if (HA == taRightJustify)
        x = std::max(R.Left + 1, data ? R.Right - GW : R.Right - TextWidth - GW);
      else if (data || TextWidth == 0)
        x = R.Left + std::max(0, w - GW) / 2;
      else
        x = R.Left - GW + std::max(0, w - TextWidth) / 2;
      g = Bounds(x, g.Top, GW, GH);
      bool enabled = true;
      // The flag that GetCellReadOnly leaves is used as the enabled state of the box.
      GetCellReadOnly(ACol, ARow, enabled);
      // A data check box is checked when the cell's text equals its true text; a plain one uses
      // the graphic's State.
      bool checked = data ? GetCellEx(ACol, ARow) == GetCheckTrue(ACol, ARow) : G->State;
      DrawCheckBoxGlyph(Canvas, g, checked, enabled, ControlLook()->ControlStyle());
      break;
    }
    case ctRadio: {
      bool enabled = true;
      GetCellReadOnly(ACol, ARow, enabled);
      TPoint base = BaseCell(ACol, ARow);
      // Captions come from the graphic of the cell's base cell when it has one, else from this
      // graphic.
      TCellGraphic* bg = CellGraphic(base.X, base.Y);
      auto* captions = dynamic_cast<TStrings*>((bg ? bg : G)->Graphic);
      // State chooses a horizontal group; Index -1 lets the cell's text pick the selected button.
      DrawRadioGroup(Canvas, R, captions ? captions->Count() : 0, G->Index, captions, !enabled, G->State,
                     GetCellEx(ACol, ARow));
      break;
    }
    case ctRotated: {
      // The text's origin for its angle and alignment in the cell, drawn
      // turned about that origin and clipped to the cell.
      const AnsiString s = GetCellEx(ACol, ARow);
      TRect at = R;
      // Value2 holds the angle; CalcTextPos moves the origin into at, and the angle is passed on
      // multiplied by ten.
      CalcTextPos(at, G->Value2, s, HA);
      TRect clip = R;
      InflateRect(clip, -2, -2);
      DrawRotatedText(Canvas, at.Left, at.Top, G->Value2 * 10, s, clip);
      break;
    }
    case ctNode: {
      TRect n = R;
      // The node box sits left of the cell by the row's node indent.
      n.Left -= NodeIndent(ARow);
      int nw = n.Width(), nh = n.Height();
      TCellNode* cn = CellNode();
      bool contracted = G->State;
      if (cn->NodeType() == cn3D) {
        Canvas->Brush()->SetColor(cn->Color());
        Canvas->FillRect(n);
        Canvas->Pen()->SetColor(clWhite);
        Line(Canvas, n.Left, n.Bottom - 1, n.Left, n.Top);
        Canvas->LineTo(n.Right - 1, n.Top);
        Canvas->Pen()->SetColor(clGray);
        Canvas->LineTo(n.Right - 1, n.Bottom - 1);
        Canvas->LineTo(n.Left, n.Bottom - 1);
      }
      if (cn->NodeType() == cnLeaf) {
        QImage image = gui::LoadBitmapResource(contracted ? "ZGLEAFCLOSE" : "ZGLEAFOPEN");
        gridpaint::DrawImageTransp(Canvas, image, Canvas->Brush()->Color(),
                                   Bounds(n.Left + 1, n.Top + std::max(0, nh - 16) / 2, 16, 16));
      } else if (cn->NodeType() == cnGlyph && !cn->ExpandGlyph()->Empty() && !cn->ContractGlyph()->Empty()) {
        TBitmap* glyph = contracted ? cn->ContractGlyph() : cn->ExpandGlyph();
        gridpaint::DrawImageTransp(Canvas, glyph->Image(), Canvas->Brush()->Color(),
                                   Bounds(n.Left + 1, n.Top + std::max(0, nh - glyph->Height()) / 2,
                                          glyph->Width(), glyph->Height()));
      } else {
        int L = n.Left + 4, T = n.Top + std::max(0, nh - 8) / 2;
        Canvas->Brush()->SetColor(cn->Color());
        if (cn->NodeType() == cnFlat) {
          Canvas->Pen()->SetColor(cn->NodeColor());
          // The flat form draws a 9-pixel box with a minus; a contracted node adds the vertical
          // stroke, making a plus.
          Canvas->Rectangle(L, T, L + 9, T + 9);
          Line(Canvas, L + 1, T + 3 + 1, L + 6 + 1, T + 3 + 1);
          if (contracted) Line(Canvas, L + 3 + 1, T + 1 + 1, L + 3 + 1, T + 6 + 1);
        } else {
          TRect box = Bounds(L, T, 8, 8);
          Canvas->FillRect(box);
          // The other forms draw an 8-pixel box, raised when contracted and sunken when expanded.
          DrawEdge(Canvas, box, contracted ? EDGE_RAISED : EDGE_SUNKEN, BF_RECT | BF_SOFT);
        }
      }
      (void)nw;
      break;
    }
    case ctProgress: {
      TRect p = R;
      InflateRect(p, -2, -2);
      // The value is clamped to 0..100 and splits the bar. Example: a 200-pixel bar at 30 splits
      // at Left + 60.
      int v = std::clamp(Ints(ACol, ARow), 0, 100);
      int split = p.Left + static_cast<int>(std::lround(v * p.Width() / 100.0));
      AnsiString text = GetCellEx(ACol, ARow) + "%";
      int tx = p.Left + (p.Width() - Canvas->TextWidth(text)) / 2;
      int ty = p.Top + (p.Height() - Canvas->TextHeight(text)) / 2;
      TColor bar = G->GraphicColor, rest = G->Graphic2Color;
      // With State set, the text colours come from Index and Value2; otherwise each is the RGB
      // inverse of its part's fill, so white fill gets black text.
      TColor barText = G->State ? G->Index : (ColorToRGB(bar) ^ 0xFFFFFF);
      TColor restText = G->State ? G->Value2 : (ColorToRGB(rest) ^ 0xFFFFFF);
      TColor cellBrush = Canvas->Brush()->Color();
      auto part = [&](const TRect& r, TColor fill, TColor textColor) {
        if (IsRectEmpty(r)) return;
        Canvas->Brush()->SetColor(fill);
        Canvas->Pen()->SetColor(fill);
        Canvas->FillRect(r);
        Canvas->Font()->SetColor(textColor);
        Canvas->Brush()->SetStyle(bsClear);
        // Both parts write the same centred text clipped to their own rectangle, so the text
        // changes colour where the bar ends.
        Canvas->TextRect(r, tx, ty, text);
        Canvas->Brush()->SetStyle(bsSolid);
      };
      part(Rect(p.Left, p.Top, split, p.Bottom), bar, barText);
      part(Rect(split, p.Top, p.Right, p.Bottom), rest, restText);
      TRect f = p;
      InflateRect(f, 1, 1);
      Canvas->Brush()->SetColor(clBlack);
      Canvas->FrameRect(f);
      // A ring in the cell's own brush colour is drawn outside the black frame.
      InflateRect(f, 1, 1);
      Canvas->Brush()->SetColor(cellBrush);
      Canvas->FrameRect(f);
      break;
    }
    case ctComment:
      Canvas->Brush()->SetColor(clRed);
      Canvas->Pen()->SetColor(clRed);
      Canvas->Polygon(
          {Point(R.Right - 7, R.Top + 1), Point(R.Right - 2, R.Top + 1), Point(R.Right - 2, R.Top + 6)});
      // The red corner triangle leaves the brush in the grid's colour.
      Canvas->Brush()->SetColor(Color());
      break;
    case ctButton:
    case ctBitButton: {
      // The button's offset from the cell's top-left is stored packed, x in the low 16 bits and y
      // in the high 16. Example: offset (70, 2) gives 70 + 2 × 65536 = 131142.
      G->ButtonOffset =
          static_cast<double>(((g.Left - R.Left) & 0xFFFF) | (((g.Top - R.Top) & 0xFFFF) << 16));
      TColor keep = Canvas->Brush()->Color();
      Canvas->Brush()->SetColor(clBtnFace);
      if (VisualStyles() && IsThemeActive && IsThemeActive()) {
        HTHEME theme = OpenThemeData(Handle(), "button");
        DrawThemeBackground(theme, Canvas, BP_PUSHBUTTON, G->State ? 3 : 1, g, nullptr);
        CloseThemeData(theme);
      } else {
        uint32_t state =
            DFCS_BUTTONPUSH | (ControlLook()->FlatButton() ? DFCS_FLAT : 0) | (G->State ? DFCS_PUSHED : 0);
        DrawFrameControl(Canvas, g, DFC_BUTTON, state);
      }
      TRect b = g;
      // A pressed button's content is inset one pixel more, so glyph and caption shift as it goes
      // down.
      InflateRect(b, G->State ? -3 : -2, G->State ? -3 : -2);
      if (G->Kind == ctBitButton)
        if (auto* glyph = dynamic_cast<TBitmap*>(G->Graphic2); glyph && !glyph->Empty()) {
          gridpaint::DrawImageTransp(
              Canvas, glyph->Image(), clBtnFace,
              Bounds(b.Left, b.Top + (b.Height() - glyph->Height()) / 2, glyph->Width(), glyph->Height()));
          // The caption starts 2 pixels past the glyph.
          b.Left += glyph->Width() + 2;
        }
      if (auto* captions = dynamic_cast<TStrings*>(G->Graphic); captions && captions->Count() > 0) {
        Canvas->Brush()->SetStyle(bsClear);
        // Only the first string of the captions list is shown, centred on one line and cut with an
        // ellipsis.
        DrawText(Canvas, captions->Strings(0), b, DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_SINGLELINE);
        Canvas->Brush()->SetStyle(bsSolid);
      }
      Canvas->Brush()->SetColor(keep);
      break;
    }
    default:
      break;
  }
}

bool TRirIrovevEdod::Ctl3D() const {
  return PD()->ctl3D;
}

void TRirIrovevEdod::SetCtl3D(bool Value) {
  PD()->ctl3D = Value;
}

// The vertical flag of the last plain text DrawCellText drew; HTML, rich text and graphic-only
// cells leave it unchanged.
uint32_t TRirIrovevEdod::LastVAlignFlag() const {
  return PD()->lastVAlignFlag;
}

bool TRirIrovevEdod::VisualStyles() const {
  // Availability is asked once per paint data and kept: -1 means not yet known, 1 available, 0
  // not.
  if (PD()->visualStyles < 0) PD()->visualStyles = VisualStylesAvailable() ? 1 : 0;
  return PD()->visualStyles == 1;
}

TPoint TRirIrovevEdod::GetCellTextSize(int ACol, int ARow) {
  TGridDrawState state;
  TAlignment ha = taLeftJustify;
  TVAlignment va = vtaTop;
  bool ww = false;
  // Resolving the visual properties sets the grid canvas's font and brush as for painting, so the
  // size is measured in the cell's own font; the canvas keeps them afterwards.
  GetVisualProperties(DisplColIndex(ACol), ARow, state, false, true, Canvas()->Brush(), Canvas()->Font(), ha,
                      va, ww);
  AnsiString s = GetCellEx(ACol, ARow);
  const TTextType kind = TextType(s, EnableHTML());
  if (kind == ttHTML) {
    AnsiString anchor;
    int w = 0, h = 0;
    // HTML is measured unclipped inside a 65535-pixel square.
    HTMLRender(Canvas(), s, Rect(0, 0, 65535, 65535), true, false, true, 0, 0, anchor, w, h);
    return Point(w, h);
  }
  if (kind == ttRTF) return RichCellSize(ACol, ARow);
  if (URLShow() && !URLFull() && IsURL(s)) StripURLProtocol(s);
  int width = 0, lines = 0;
  AnsiString rest = s;
  // Each GetNextLine call yields one line until nothing is left, so even an empty text counts as
  // one line; the height is one line height per line.
  do {
    AnsiString line = GetNextLine(rest, Multilinecells());
    width = std::max(width, Canvas()->TextWidth(line));
    ++lines;
  } while (!rest.empty());
  return Point(width, Canvas()->TextHeight("gh") * lines);
}

void TRirIrovevEdod::StretchRightColumn() {
  // The stretching flag keeps SetColWidths from re-entering this method while the width is being
  // set.
  if (ColCountEx() == 0 || !ColumnSize()->Stretch() || PD()->stretching) return;
  PD()->stretching = true;
  int client = ClientWidth();
  if (ColCountEx() == 1) {
    SetColWidths(0, client);
  } else {
    int64_t sum = 0;  // wide enough for any number of columns of any width
    // Widths of all but the last column are summed, stopping once the client width is reached.
    // Example: client 500 with widths 100 and 150 sets the last column to 249.
    for (int c = 0; c < ColCountEx() - 1 && sum < client; ++c) sum += ColWidths(c);
    if (client > sum) SetColWidths(ColCountEx() - 1, static_cast<int>(client - sum - 1));
  }
  PD()->stretching = false;
}

TFloatingFooter* TRirIrovevEdod::FloatingFooter() const {
  // The footer is made on first request with this grid passed to it.
  if (!PD()->footer) PD()->footer = std::make_unique<TFloatingFooter>(const_cast<TRirIrovevEdod*>(this));
  return PD()->footer.get();
}

void TRirIrovevEdod::FooterChanged() {
  // Only a footer already made is invalidated; this never creates one.
  if (PD()->footer) PD()->footer->Invalidate();
}

void TRirIrovevEdod::DrawBackGround(TCanvas* Canvas, int ACol, int ARow, const TRect& R) {
  TBackGround* bg = BackGround();
  const QImage& image = bg->Bitmap()->Image();
  int bw = image.width(), bh = image.height();
  if (bw < 1 || bh < 1) return;
  QPainter* p = Canvas->Handle();
  if (!p) return;
  p->save();
  // The picture is clipped to this cell on top of any clip already set; save and restore undo it
  // afterwards.
  p->setClipRect(QRect(R.Left, R.Top, R.Width(), R.Height()), Qt::IntersectClip);
  if (bg->Display() == bdFixed) {
    // The picture lies at its place in the client area, never stretched.
    p->drawImage(bg->Left(), bg->Top(), image);
  } else {
    int firstCol = bg->Cells() == bcFixed ? 0 : FixedCols();
    int firstRow = bg->Cells() == bcFixed ? 0 : FixedRows();
    auto& t = PD()->tileSums;
    // Running column and row offsets are reused within one paint pass while cells come in
    // increasing order; a new pass, another first column or row, or a call outside a pass starts
    // them over from the first cell.
    if (!InPaintPass() || t.pass != PaintCounter() || t.firstCol != firstCol || t.firstRow != firstRow)
      t = {InPaintPass() ? PaintCounter() : -1, firstCol, firstRow, firstCol, firstRow, 0, 0};
    // Going back to an earlier column or row restarts its sum, since the running sums only move
    // forward.
    if (ACol < t.col) {
      t.col = firstCol;
      t.dx = 0;
    }
    for (; t.col < ACol; ++t.col) t.dx += ColWidths(t.col) + GridLineWidth();
    if (ARow < t.row) {
      t.row = firstRow;
      t.dy = 0;
    }
    for (; t.row < ARow; ++t.row) t.dy += RowHeights(t.row) + GridLineWidth();
    const long long dx = t.dx, dy = t.dy;
    // The phase keeps tiles lined up across cells. Example: a 64-pixel image and two earlier
    // 50-pixel columns with 1-pixel lines give dx 102 and phase 38, so tiles start 38 pixels left
    // of the cell.
    int phaseX = static_cast<int>(dx % bw), phaseY = static_cast<int>(dy % bh);
    for (int y = R.Top - phaseY; y < R.Bottom; y += bh)
      for (int x = R.Left - phaseX; x < R.Right; x += bw) p->drawImage(x, y, image);
  }
  p->restore();
}
