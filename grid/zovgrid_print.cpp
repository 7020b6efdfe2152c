// Printing, preview and drawing the grid onto a canvas: BuildPages lays a
// range of cells out on pages (columns measured in tenths of a millimetre,
// optionally fitted to the page width, cut into strips across and pages
// down, fixed rows and columns repeated), places header and footer texts,
// raises the print events and, unless it only counts, draws every page in
// range through the printed cell renderer. All page geometry is MM_LOMETRIC:
// 0.1 mm per unit, y pointing up, the page's top at y = 0.
//
// Each cell prints in its kind: plain and multi-line text aligned as on the
// screen (or turned by its angle), mini-HTML through the renderer and rich
// text through the rich edit (both on the device's own pixels), calculated
// cells evaluated, and the cell's graphic (bitmaps, icons, image-list images,
// pictures, check boxes) beside or under its text.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "grid/cellgraphic.h"
#include "grid/exchange.h"
#include "grid/minihtml.h"
#include "grid/printjob.h"
#include "grid/zovgrid.h"
#include "grid/zovobj.h"
#include "platform/gui/bitmaps.h"
#include "platform/gui/framectrl.h"
#include "platform/gui/pictures.h"
#include "platform/gui/textdraw.h"

// The working values of one BuildPages run.
struct TRirIrovevEdod::PrintRun {
  TCanvas* canvas = nullptr;
  TPrintMethod method = prPreview;
  int pageCount = 0;
  // W is the page's usable width and B the y that rows, together with the footer band FH, must
  // stay above. Both are in tenths of a millimetre, and rows are laid out downward from y = 0
  // toward B.
  int W = 0, B = 0;
  // th is the body font's "gh" height and u is an eighth of it, used as padding above and below
  // text. cw is the width of "a", used as the side inset of text. hh and fh are the heights of one
  // header line and one footer line.
  int th = 0, u = 0, cw = 0, hh = 0, fh = 0;
  // F turns screen pixels into tenths of a millimetre: 254 / 96 ≈ 2.646, so a 100-pixel graphic
  // prints 265 units wide. R is device pixels per screen pixel: a 600-dpi device gives 6.25.
  double F = 1, R = 1;
  // S is the gap added after every printed column. It is ColumnSpacing plus 20, or 0 when fixed
  // widths are in use.
  int S = 0;
  // fit is the factor the column widths were scaled by to fit the page. It is set as
  // PrintScaleFactor while rows are measured and drawn, so fonts shrink or grow with the columns.
  double fit = 1;
  // HH is the height of the header band above the first row, and FH is the height kept free for
  // the footer above B.
  int HH = 0, FH = 0;
  // p is the zero-based page index over the whole run. s is the strip number, counted from 1 once
  // the first strip starts. d is the page index within the current strip.
  int p = 0, s = 0, d = 0;
  // multiStrip is set once any strip leaves columns for a later one. From then on page numbers
  // read as page-in-strip and strip.
  bool multiStrip = false;
  // fc and j are the first and the last display column of the strip being laid out.
  int fc = 0, j = 0;
  // repeatCols is true on strips after the first when the fixed columns are drawn again at their
  // left.
  bool repeatCols = false;
  // cacheRow and cacheHeight hold the last row measured and its height. The fit test at the end of
  // one row's step thus serves the drawing of that row at the start of the next step.
  int cacheRow = -1, cacheHeight = 0;
  // Rows that hold nothing measure alike when no hook can tell them apart:
  // their height is measured once (at each print scale).
  bool emptyAlike = false;
  // A row is measured at the fit factor when drawn and at 1 when tested for
  // fit: a height kept for each.
  struct Kept {
    // A slot is unused while height is -1. scale records the PrintScaleFactor the height was
    // measured at, and a slot is only reused at that same factor.
    double scale = 0;
    int height = -1;
  } empty[2];
  // The last stretch of rows found to hold nothing.
  int emptyFrom = -1, emptyTo = -2;
  // bodySize is the print font's point size, handed to each cell so its look starts from that
  // size.
  int bodySize = 10;
  // Drawing is true only for preview and print. The counting methods lay pages out without
  // painting.
  bool Drawing() const { return method == prPreview || method == prPrint; }
  // PageInRange compares the one-based page number p + 1 with PrintFromPage..PrintToPage. Pages
  // outside that range are still laid out, so page numbers stay right, but nothing is painted on
  // them.
  bool PageInRange(const TRirIrovevEdod* g) const {
    return p + 1 >= g->PrintFromPage && p + 1 <= g->PrintToPage;
  }
};

namespace {

// kScreenPpi is the screen resolution the grid's pixel widths, graphics and rich text are taken
// at.
constexpr int kScreenPpi = 96;

// IsTop relies on the enum placing the three top positions next to each other from ppTopLeft to
// ppTopCenter; IsBottom relies on the same for the bottom ones.
bool IsTop(TPrintPosition pos) {
  return pos >= ppTopLeft && pos <= ppTopCenter;
}
bool IsBottom(TPrintPosition pos) {
  return pos >= ppBottomLeft && pos <= ppBottomCenter;
}

// Saves a canvas's font, pen and brush and puts them back when it goes.
struct CanvasState {
  // The canvas's current font, pen and brush are copied at construction. An early return in the
  // scope that owns this object still leaves the canvas as it was found.
  explicit CanvasState(TCanvas* c) : canvas(c) {
    font.Assign(*c->Font());
    pen.Assign(*c->Pen());
    brush.Assign(*c->Brush());
  }
  ~CanvasState() {
    canvas->Font()->Assign(font);
    canvas->Pen()->Assign(pen);
    canvas->Brush()->Assign(brush);
  }
  TCanvas* canvas;
  TFont font;
  TPen pen;
  TBrush brush;
};

// Lines splits the text by repeatedly taking a line off a local copy with GetNextLine. The
// do-while yields one empty line for an empty text, never zero lines, so line counts and heights
// are at least one line.
std::vector<AnsiString> Lines(AnsiString text, bool multi) {
  std::vector<AnsiString> out;
  do out.push_back(GetNextLine(text, multi));
  while (!text.empty());
  return out;
}

}  // namespace

// ---- measuring

int TRirIrovevEdod::MapFontHeight(int Size) const {
  // MapFontHeight converts points to tenths of a millimetre at the current print scale, then
  // negates the result. For example, 10 pt at scale 1 is 10 × 254 / 72 = 35.27, truncated to 35,
  // giving -35; at a fit of 0.8 it gives -28.
  return -static_cast<int>(std::trunc(Size * 254.0 / 72.0 * PrintScaleFactor));
}

// MapFontSize converts back without the print scale and truncates: a height of 35 gives 9.92,
// which becomes 9 points.
int TRirIrovevEdod::MapFontSize(int Height) const {
  return static_cast<int>(std::trunc(Height * 72.0 / 254.0));
}

// MaxLinesInGrid returns 1 for an empty grid or when multi-line cells are off. Otherwise it
// returns the largest line count over every cell, reading each display column through RemapCol.
int TRirIrovevEdod::MaxLinesInGrid() {
  int result = 1;
  if (ColCountEx() <= 0 || RowCountEx() < 1 || !Multilinecells()) return result;
  for (int c = 0; c < ColCountEx(); ++c)
    for (int r = 0; r < RowCountEx(); ++r)
      result = std::max(result, LinesInText(GetCellEx(RemapCol(c), r), Multilinecells()));
  return result;
}

// CalcRotatedTextPos moves R.Left and R.Top to where text turned by Angle must start so that its
// box sits aligned in R. A, B, C and D are the projections of the text's height and width on the
// two axes. The quadrant picks the formula: 45° is quadrant 1, 180° is quadrant 2, 200° is
// quadrant 3 and 300° is quadrant 4.
void TRirIrovevEdod::CalcRotatedTextPos(TRect& R, TAlignment HAlign, TVAlignment VAlign, int A, int B, int C,
                                        int D, int Angle) const {
  const int q = Angle <= 90 ? 1 : Angle <= 180 ? 2 : Angle <= 270 ? 3 : 4;
  // half halves a value by shifting it right one bit.
  auto half = [](int v) { return static_cast<int>(static_cast<uint32_t>(v) >> 1); };
  int& L = R.Left;
  int& T = R.Top;
  // L and T are references into R and change it in place, so the right and bottom edges are read
  // first, before any of the cases below move the left or top.
  const int Rt = R.Right, Bt = R.Bottom;
  switch (HAlign) {
    case taLeftJustify:
      if (q == 2)
        L = L + D;
      else if (q == 3)
        L = L + C + D;
      else if (q == 4)
        L = L + C;
      break;
    case taRightJustify:
      L = q == 1 ? Rt - D - C : q == 2 ? Rt - C : q == 3 ? Rt : Rt - D;
      break;
    case taCenter:
      if (q == 1)
        L = L + half(Rt - L - C - D);
      else if (q == 2)
        L = Rt - half(Rt - L + C - D);
      else if (q == 3)
        L = Rt - half(Rt - L - C - D);
      else
        L = L + half(Rt - L + C - D);
      break;
  }
  // Vertical placement takes A and B as signed offsets. The page's upward y axis makes
  // DrawPrintCellText pass them negative.
  switch (VAlign) {
    case vtaTop:
      if (q == 1)
        T = T + B;
      else if (q == 2)
        T = T + B + A;
      else if (q == 3)
        T = T + A;
      break;
    case vtaCenter: {
      const int mid = T - half(T - Bt + A + B);
      T = q == 1 ? mid + B : q == 2 ? mid + B + A : q == 3 ? mid + A : mid;
      break;
    }
    case vtaBottom:
      T = q == 1 ? Bt - A : q == 2 ? Bt : q == 3 ? Bt - B : Bt - A - B;
      break;
  }
}

// CalcTextPos measures the text on the grid's own canvas, with an extra "w" as slack. It takes 2
// off the right and bottom, projects the extent onto both axes for the angle, and then insets left
// and top by 2. At 90° with an extent of (50, 14), D and A truncate to 0, C is 14 and B is 50.
void TRirIrovevEdod::CalcTextPos(TRect& ARect, int Angle, const AnsiString& Text, TAlignment Alignment) {
  const TPoint ext = Canvas()->TextExtent(Text + "w");
  ARect.Right -= 2;
  ARect.Bottom -= 2;
  const double a = Angle * M_PI / 180.0;
  const int D = std::abs(static_cast<int>(std::trunc(std::cos(a) * ext.X)));
  const int C = std::abs(static_cast<int>(std::trunc(std::sin(a) * ext.Y)));
  const int B = std::abs(static_cast<int>(std::trunc(std::sin(a) * ext.X)));
  const int A = std::abs(static_cast<int>(std::trunc(std::cos(a) * ext.Y)));
  CalcRotatedTextPos(ARect, Alignment, VAlignment(), A, B, C, D, Angle);
  ARect.Left += 2;
  ARect.Top += 2;
}

namespace {

// The text a cell prints (a data check box shows only its box), with its
// kind; calculated cells are evaluated first.
AnsiString PrintText(TRirIrovevEdod* g, int real, int row, TTextType& kind) {
  // A data check box prints only its box, so its text is empty. The kind stays ttFormula after
  // evaluation, and the callers treat that kind as plain text showing the computed value.
  AnsiString text = g->HasDataCheckBox(real, row) ? AnsiString() : g->GetCellEx(real, row);
  kind = TextType(text, g->EnableHTML());
  if (kind == ttFormula) {
    g->CalcCell(real, row);
    text = g->GetCellEx(real, row);
  }
  return text;
}

// The device's own pixels for the time of a drawing that the page's tenths
// of a millimetre would coarsen or turn upside down; the canvas font keeps
// its resolution.
struct DeviceMode {
  // The logical rectangle is converted to device pixels while the page mode is still active, which
  // is why LPtoDP comes before SetMapMode. Its corners are then sorted, because the flipped y axis
  // swaps top and bottom. The font's resolution is saved here, before callers change it, and the
  // destructor restores both it and the old map mode.
  DeviceMode(TCanvas* c, const TRect& logical) : canvas(c), ppi(c->Font()->PixelsPerInch()) {
    TPoint p[2] = {Point(logical.Left, logical.Top), Point(logical.Right, logical.Bottom)};
    LPtoDP(*c, p, 2);
    device = TRect{std::min(p[0].X, p[1].X), std::min(p[0].Y, p[1].Y), std::max(p[0].X, p[1].X),
                   std::max(p[0].Y, p[1].Y)};
    mode = SetMapMode(*c, MM_TEXT);
  }
  ~DeviceMode() {
    canvas->Font()->SetPixelsPerInch(ppi);
    SetMapMode(*canvas, mode);
  }
  TCanvas* canvas;
  int ppi, mode;
  TRect device;
};

// The parts of an icon that print it on any device: a mask (black where the
// icon is, white around it) and its colours on black.
void IconParts(const QImage& icon, QImage& mask, QImage& colour) {
  // A pixel counts as part of the icon when its alpha is at least 128. When the mask is copied and
  // the colour image is then XORed on top, black XOR colour gives the icon's colours and white XOR
  // black leaves white around it.
  const QImage src = icon.convertToFormat(QImage::Format_ARGB32);
  mask = QImage(src.size(), QImage::Format_RGB32);
  colour = QImage(src.size(), QImage::Format_RGB32);
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      const QRgb p = src.pixel(x, y);
      const bool opaque = qAlpha(p) >= 128;
      mask.setPixel(x, y, opaque ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
      colour.setPixel(x, y, opaque ? qRgb(qRed(p), qGreen(p), qBlue(p)) : qRgb(0, 0, 0));
    }
}

}  // namespace

// PrintMiniHTML sets the font resolution to the device's vertical pixels per inch, so point sizes
// land on device pixels. When measuring, it renders into a 65535-pixel square so the layout is not
// cut by the cell. It returns the rendered width and height in device pixels, and when drawing it
// clears the brush so the cell's fill stays visible.
TPoint TRirIrovevEdod::PrintMiniHTML(TCanvas* cv, const AnsiString& Text, const TRect& Area, int Size,
                                     double Scale, bool MeasureOnly) {
  DeviceMode dev(cv, Area);
  cv->Font()->SetPixelsPerInch(GetDeviceCaps(*cv, LOGPIXELSY));
  cv->Font()->SetSize(Size);
  if (!MeasureOnly) cv->Brush()->SetStyle(bsClear);
  AnsiString anchor, plain, focused;
  int w = 0, h = 0, count = 0, index = -1;
  TRect anchorRect;
  RenderMiniHTML(cv, Text, MeasureOnly ? Rect(0, 0, 65535, 65535) : dev.device, GridImages(), 0, 0, -1, 0, 1,
                 false, MeasureOnly, true, false, true, false, !EnhTextSize(), Scale, URLColor(), clNone,
                 clNone, clGray, anchor, plain, focused, w, h, count, index, anchorRect, PictureCache(),
                 PictureContainer());
  return Point(w, h);
}

// PrintHTMLSize measures on the run's canvas during a print run and on the grid's canvas
// otherwise. The extent comes back in device pixels and is converted to page units. Its y is
// negated because heights come out negative on the page's upward axis.
TPoint TRirIrovevEdod::PrintHTMLSize(const AnsiString& Text) {
  TCanvas* cv = printRun_ ? printRun_->canvas : Canvas();
  const double scale = printRun_ ? printRun_->R : 1.0;
  CanvasState keep(cv);
  TPoint extent = PrintMiniHTML(cv, Text, TRect{0, 0, 0, 0}, PrintSettings()->Font()->Size(), scale, true);
  DPtoLP(*cv, &extent, 1);
  return Point(extent.X, -extent.Y);
}

// PrintCellLook starts from the print font, optionally at a given size, and lets
// GetVisualProperties apply the cell's colours and styles to the brush and font. The font height
// is then recomputed in page units at the current PrintScaleFactor from whatever size resulted.
// The alignment and wrap outputs are discarded.
void TRirIrovevEdod::PrintCellLook(TCanvas* cv, int DisplCol, int ARow, std::optional<int> Size) {
  TGridDrawState state;
  TAlignment ha = taLeftJustify;
  TVAlignment va = vtaTop;
  bool ww = false;
  cv->Font()->Assign(*PrintSettings()->Font());
  if (Size) cv->Font()->SetSize(*Size);
  // In print mode the colour event is OnGetCellPrintColor.
  GetVisualProperties(DisplCol, ARow, state, true, false, cv->Brush(), cv->Font(), ha, va, ww);
  cv->Font()->SetHeight(MapFontHeight(cv->Font()->Size()));
}

// GetCellPrintSize returns a cell's printed width and height in tenths of a millimetre, and never
// less than its graphic. HTML is measured by the renderer and rich text in screen pixels scaled by
// F. Other text is measured with the cell's print font on the canvas, wrapped to the column width
// only when word wrap is on and auto-size is off.
TPoint TRirIrovevEdod::GetCellPrintSize(int ACol, int ARow) {
  TCanvas* cv = printRun_ ? printRun_->canvas : Canvas();
  TTextType kind;
  const AnsiString text = PrintText(this, ACol, ARow, kind);
  if (kind == ttHTML) return PrintHTMLSize(text);
  // Outside a print run the same 254/96 factor applies.
  const double F = printRun_ ? printRun_->F : 254.0 / kScreenPpi;
  const int col = DisplColIndex(ACol);
  const int wrapWidth = col >= 0 && col < static_cast<int>(PrintColWidths.size()) ? PrintColWidths[col] : 0;
  const bool wrap = WordWrap() && PrintSettings()->NoAutoSize();
  TPoint g = Point(0, 0);
  if (PrintSettings()->PrintGraphics()) {
    const TPoint gs = GetCellGraphicSize(ACol, ARow);
    g = Point(static_cast<int>(std::lround(gs.X * F)), static_cast<int>(std::lround(gs.Y * F)));
  }
  TPoint size = Point(0, 0);
  if (kind == ttRTF) {
    // Rich text prints with its own fonts, scaled from the screen: measured so.
    const TPoint px = wrap ? RichCellSize(ACol, ARow, std::max(1, static_cast<int>(wrapWidth / F)))
                           : RichCellSize(ACol, ARow);
    size = Point(wrap ? wrapWidth : static_cast<int>(std::lround(px.X * F)),
                 static_cast<int>(std::lround(px.Y * F)));
    return Point(std::max(size.X, g.X), std::max(size.Y, g.Y));
  }
  CanvasState keep(cv);
  PrintCellLook(cv, col, ARow, std::nullopt);
  int angle = 0;
  const bool rotated = IsRotated(ACol, ARow, angle);
  if (wrap) {
    // Only the width of this rectangle matters. DT_CALCRECT makes DrawText return the wrapped
    // height without painting.
    TRect r{0, 0, wrapWidth, -50};
    size = Point(wrapWidth, DrawText(cv, text, r, DT_CALCRECT | DT_WORDBREAK));
  } else {
    std::vector<AnsiString> lines = Lines(text, Multilinecells());
    for (AnsiString& line : lines) {
      if (URLShow() && !URLFull()) StripURLProtocol(line);
      // The graphic's width is added to the widest line, since the text prints beside the graphic.
      size.X = std::max(size.X, cv->TextWidth(line) + g.X);
    }
    // Each line counts one "gh" height, so three lines of 35 give 105.
    size.Y = cv->TextHeight("gh") * static_cast<int>(lines.size());
  }
  // A turned box is measured by its bounding box. At 90°, a 200 × 35 text becomes 35 wide and 200
  // high; at 45° it becomes lround(141.4) + lround(24.7) = 141 + 25 = 166 in both directions.
  if (rotated) {
    const double a = angle * M_PI / 180.0;
    const TPoint s0 = size;
    size.X = std::abs(static_cast<int>(std::lround(std::cos(a) * s0.X))) +
             std::abs(static_cast<int>(std::lround(std::sin(a) * s0.Y)));
    size.Y = std::abs(static_cast<int>(std::lround(std::sin(a) * s0.X))) +
             std::abs(static_cast<int>(std::lround(std::cos(a) * s0.Y)));
  }
  return Point(std::max(size.X, g.X), std::max(size.Y, g.Y));
}

// EmptyRowsEnd returns the last row of the stretch of empty rows that starts at Row, stopping at
// Last. The stretch ends just before the row NextStoredRow reports, or runs to Last when that is
// negative. Row - 1 means there is no stretch: Row is past Last, the display-text hook can change
// rows below its limit, or Row itself holds data. For example, if rows 10 to 19 are empty and row
// 20 holds data, EmptyRowsEnd(10, 100) is 19.
int TRirIrovevEdod::EmptyRowsEnd(int Row, int Last) const {
  if (Row > Last || (OnGetDisplText && Row < DisplTextRowLimit())) return Row - 1;
  const int next = NextStoredRow(Row, Last);
  return next < 0 ? Last : next - 1;
}

// GetPrintRowHeight answers from the one-row cache first. Otherwise, an empty row in a run where
// empty rows measure alike reuses the height kept for the current scale. Failing that, the height
// comes from FixedHeight, from OnPrintSetRowHeight starting at FixedHeight, or from the tallest
// print size over the range's columns. Cells that are part of a merge are skipped in that last
// case.
int TRirIrovevEdod::GetPrintRowHeight(PrintRun& run, int Row) {
  if (Row == run.cacheRow) return run.cacheHeight;
  TPrintSettings* ps = PrintSettings();
  const bool alike = run.emptyAlike && !ps->UseFixedHeight() &&
                     ((Row >= run.emptyFrom && Row <= run.emptyTo) || EmptyRowsEnd(Row, Row) == Row);
  int h = -1;
  if (alike)
    for (const PrintRun::Kept& k : run.empty)
      if (k.height >= 0 && k.scale == PrintScaleFactor) h = k.height;
  if (h >= 0) {
    run.cacheRow = Row;
    run.cacheHeight = h;
    return h;
  }
  h = 0;
  if (ps->UseFixedHeight()) {
    h = ps->FixedHeight();
  } else if (OnPrintSetRowHeight) {
    h = ps->FixedHeight();
    OnPrintSetRowHeight(this, Row, h);
  } else {
    int last = 0;
    for (int c = PrintCellRange.Left; c <= PrintCellRange.Right; ++c) {
      const int real = RemapCol(c);
      if (IsMergedCell(real, Row)) continue;
      last = GetCellPrintSize(real, Row).Y;
      h = std::max(h, last);
    }
    if (h == 0) h = last;
  }
  // The first kept height goes into slot 0 and every later one into slot 1. With the fit factor
  // and 1 both in use, each of the two scales thus keeps a height.
  if (alike) run.empty[run.empty[0].height >= 0 ? 1 : 0] = {PrintScaleFactor, h};
  run.cacheRow = Row;
  run.cacheHeight = h;
  return h;
}

// CalcPrintColWidths fills PrintColWidths, indexed by display column, in one of three ways. With
// auto-size off, each column takes its screen width less 4 pixels, scaled by F: 64 pixels become
// 60 × 2.646 = 158.8, rounded to 159. With fixed widths, each column takes FixedWidth. Otherwise
// each column takes its widest cell, ignoring cells merged across columns.
void TRirIrovevEdod::CalcPrintColWidths(PrintRun& run) {
  TPrintSettings* ps = PrintSettings();
  const TGridRect& pr = PrintCellRange;
  for (int c = pr.Left; c <= pr.Right; ++c) PrintColWidths[c] = 0;
  if (ps->NoAutoSize()) {
    for (int c = pr.Left; c <= pr.Right; ++c)
      PrintColWidths[c] = static_cast<int>(std::lround((ColWidths(c) - 4) * run.F));
    return;
  }
  if (ps->UseFixedWidth()) {
    // Every cell is as wide; a column takes the width once a cell of it is
    // not part of a merge across columns.
    for (int c = pr.Left; c <= pr.Right; ++c)
      for (int r = pr.Top; r <= pr.Bottom && PrintColWidths[c] < ps->FixedWidth(); ++r)
        if (!IsXMergedCell(RemapCol(c), r)) PrintColWidths[c] = ps->FixedWidth();
    return;
  }
  for (int r = pr.Top; r <= pr.Bottom; ++r) {
    for (int c = pr.Left; c <= pr.Right; ++c) {
      const int real = RemapCol(c);
      const int w = GetCellPrintSize(real, r).X;
      if (w > PrintColWidths[c] && !IsXMergedCell(real, r)) PrintColWidths[c] = w;
    }
    // The rows after it that hold nothing are as wide as it is when it
    // holds nothing either (an empty text has no width, what a column
    // draws in every row is the same): one of them is measured.
    const int end = EmptyRowsEnd(r, pr.Bottom);
    if (end > r) r = end;
  }
}

// ---- pages

AnsiString TRirIrovevEdod::GetPageNumberText(const PrintRun& run) const {
  // With several strips, the third page of the second strip reads "3-2". Otherwise the separator
  // form, such as page 2 with the separator and 5, appears only when a separator is set and the
  // count is above 1. The counting passes pass -1 as the count, so they get just the page number.
  if (run.multiStrip) return IntToStr(run.d + 1) + "-" + IntToStr(run.s);
  const AnsiString sep = printSettings_->PageNumSep();
  if (!sep.empty() && run.pageCount > 1) return IntToStr(run.p + 1) + sep + IntToStr(run.pageCount);
  return IntToStr(run.p + 1);
}

// DrawPrintHeaderFooter paints only on drawn pages. It collects time, date, page number and title
// into a slot per position, indexed by the position's value. Left slots put each new item in front
// of the others and all other slots append it, so the title ends up leftmost at the left and last
// elsewhere.
void TRirIrovevEdod::DrawPrintHeaderFooter(PrintRun& run) {
  if (!run.Drawing() || !run.PageInRange(this)) return;
  TPrintSettings* ps = PrintSettings();
  TCanvas* cv = run.canvas;
  AnsiString texts[7];
  auto add = [&](TPrintPosition pos, const AnsiString& item) {
    if (pos == ppNone) return;
    AnsiString& t = texts[pos];
    t = pos == ppTopLeft || pos == ppBottomLeft ? item + " " + t : t + " " + item;
  };
  add(ps->Time(), FormatDateTime("hh:nn", Now()));
  add(ps->Date(), FormatDateTime(ps->DateFormat(), Now()));
  add(ps->PageNr(), ps->PagePrefix() + " " + GetPageNumberText(run) + " " + ps->PageSuffix());
  TStringList* title = ps->TitleLines();
  if (!ps->TitleText().empty())
    add(ps->Title(), ps->TitleText());
  else if (title->Count() > 0)
    add(ps->Title(), StripHTMLTags(title->Strings(0)));
  CanvasState keep(cv);
  auto place = [&](TPrintPosition pos, AnsiString t, int y) {
    // The blanks that join the items print nothing; measured with the text
    // they would move it off its place (a centred title by half a blank).
    t = Trim(t);
    if (t.empty()) return;
    const int w = cv->TextWidth(t);
    // For example, with W = 1900 and text 300 wide, centred text starts at x = 800, and
    // right-aligned text ends 20 units plus the right margin before W.
    int x = ps->LeftSize();
    if (pos == ppTopRight || pos == ppBottomRight)
      x = run.W - w - 20 - ps->RightSize();
    else if (pos == ppTopCenter || pos == ppBottomCenter)
      x = (run.W - w) >> 1;
    cv->TextOut(x, y, t);
  };
  // Further lines of a plain title go below its first, in its column.
  auto moreTitle = [&](int y) {
    // A title set through TitleText has a single line. Lines from the list after the first each go
    // one "gh" height lower, toward negative y.
    if (!ps->TitleText().empty() || title->Count() < 2) return;
    int offset = 0;
    for (int i = 1; i < title->Count(); ++i) {
      offset += cv->TextHeight("gh");
      place(ps->Title(), StripHTMLTags(title->Strings(i)), y - offset);
    }
  };
  cv->Brush()->SetStyle(bsClear);
  cv->Font()->Assign(*ps->HeaderFont());
  cv->Font()->SetHeight(MapFontHeight(ps->HeaderFont()->Size()));
  // The page's top is y = 0 and y falls downward, so the header is placed HeaderSize below the
  // top.
  for (TPrintPosition pos : {ppTopLeft, ppTopRight, ppTopCenter}) place(pos, texts[pos], -ps->HeaderSize());
  if (IsTop(ps->Title())) moreTitle(-ps->HeaderSize());
  cv->Font()->Assign(*ps->FooterFont());
  cv->Font()->SetHeight(MapFontHeight(ps->FooterFont()->Size()));
  // The footer's y lies above the page bottom B by one footer line, the padding unit and
  // FooterSize.
  const int yb = run.B + run.fh + run.u + ps->FooterSize();
  for (TPrintPosition pos : {ppBottomLeft, ppBottomRight, ppBottomCenter}) place(pos, texts[pos], yb);
  if (IsBottom(ps->Title())) moreTitle(yb);
}

// DrawPrintRowBorders draws the page-level lines for a finished page or strip. T is where the rows
// began, below the header and title spacing. Bt is half a padding unit below the last row's y. The
// left edge is column 0's position when fixed columns repeat, and the strip's first column
// otherwise.
void TRirIrovevEdod::DrawPrintRowBorders(PrintRun& run, int FromCol, int ToCol, int Y) {
  if (!run.Drawing() || !run.PageInRange(this)) return;
  TPrintSettings* ps = PrintSettings();
  TCanvas* cv = run.canvas;
  const int T = -run.HH - ps->TitleSpacing();
  const int Bt = Y + (run.u >> 1);
  const int L = run.repeatCols ? PrintColPos[0] : PrintColPos[FromCol];
  const int Rt = PrintColPos[ToCol + 1];
  const TPrintBorders b = ps->Borders();
  if (b == pbAround || b == pbAroundVertical || b == pbAroundHorizontal) {
    cv->MoveTo(L, T);
    cv->LineTo(Rt, T);
    cv->LineTo(Rt, Bt);
    cv->LineTo(L, Bt);
    cv->LineTo(L, T);
  }
  if (b == pbDouble || b == pbHorizontal || b == pbAroundHorizontal) {
    cv->MoveTo(L, Bt);
    cv->LineTo(Rt, Bt);
  }
  // Repeated fixed columns get a vertical line at the left edge of each one.
  if ((b == pbDouble || b == pbVertical || b == pbAroundVertical) && run.repeatCols)
    for (int c = 0; c < FixedColsEx(); ++c) {
      cv->MoveTo(PrintColPos[c], T);
      cv->LineTo(PrintColPos[c], Bt);
    }
}

void TRirIrovevEdod::EndPrintPage(PrintRun& run) {
  // next is the one-based number of the page about to start. No break is made after the last page
  // in range, and a printer page is ejected only if the current page was itself in range.
  const int next = run.p + 2;
  if (next < PrintFromPage || next > PrintToPage) return;
  if (run.method == prPrint && run.p + 1 >= PrintFromPage && printJobActive_) gridprint::NewPage();
  run.canvas->SetMapMode(MM_LOMETRIC);
  // OnPrintPage receives run.p + 1 here, before the caller advances run.p.
  if (run.Drawing() && OnPrintPage) OnPrintPage(this, run.canvas, run.p + 1, run.W, run.B);
}

// ---- one row of cells

int TRirIrovevEdod::DrawPrintRows(PrintRun& run, int Y, int FromCol, int ToCol, int Row) {
  // PrintScaleFactor is set to the fit factor so that this row's fonts and height match the scaled
  // columns. V is the vertical step of one row: 2u + h + h/8 + RowSpacing. With h = 35, u = 4 and
  // no spacing, V is 8 + 35 + 4 = 47. Pages that are not drawn get the same V, so counting and
  // drawing break pages alike.
  TPrintSettings* ps = PrintSettings();
  PrintScaleFactor = run.fit;
  const int h = GetPrintRowHeight(run, Row);
  const int V = 2 * run.u + h + (h >> 3) + ps->RowSpacing();
  if (!run.Drawing() || !run.PageInRange(this)) {
    // The scale goes back to 1 on every return, so the fit test in BuildPages measures at 1.
    PrintScaleFactor = 1.0;
    return V;
  }
  TCanvas* cv = run.canvas;
  const int stripRight = PrintColPos[run.j + 1];
  for (int c = FromCol; c <= ToCol; ++c) {
    // A merge prints once, from its first shown cell, over its shown columns.
    const TGridRect shown = ShownCell(c, Row);
    if (shown.Left != c || shown.Top != Row) continue;
    const int rc = ShownRealCol(c, Row);
    const TPoint span = Point(shown.Right - shown.Left, shown.Bottom - shown.Top);
    auto cellRect = [&]() {
      TRect r;
      r.Left = PrintColPos[c];
      r.Right = r.Left;
      for (int k = 0; k <= span.X && c + k < static_cast<int>(PrintColWidths.size()); ++k)
        r.Right += PrintColWidths[c + k] + run.S;
      r.Top = Y;
      r.Bottom = Y - (span.Y + 1) * V;
      return r;
    };
    DrawPrintCell(run, c, Row, cellRect());
    // Cell borders.
    TPen saved;
    saved.Assign(*cv->Pen());
    TCellBorders borders;
    switch (ps->Borders()) {
      case pbSingle:
      case pbDouble:
        borders = TCellBorders{cbTop, cbLeft, cbRight, cbBottom};
        break;
      case pbHorizontal:
      case pbAroundHorizontal:
        borders = TCellBorders{cbTop, cbBottom};
        break;
      case pbVertical:
      case pbAroundVertical:
        borders = TCellBorders{cbLeft, cbRight};
        break;
      default:
        break;
    }
    GetCellPrintBorder(rc, Row, cv->Pen(), borders);
    TRect r = cellRect();
    // A merge reaching below the footer line is cut to this one row, and its bottom border is
    // dropped.
    if (r.Bottom < run.B + ps->FooterSize()) {
      r.Bottom = Y - V;
      borders -= cbBottom;
    }
    // A cell wider than the page is cut at the right edge of the strip's last column.
    if (r.Right > run.W) r.Right = stripRight;
    auto line = [&](int x1, int y1, int x2, int y2) {
      cv->MoveTo(x1, y1);
      cv->LineTo(x2, y2);
    };
    if (borders.contains(cbLeft)) line(r.Left, r.Top, r.Left, r.Bottom);
    if (borders.contains(cbRight)) line(r.Right, r.Top, r.Right, r.Bottom);
    if (borders.contains(cbTop)) line(r.Left, r.Top, r.Right, r.Top);
    if (borders.contains(cbBottom)) line(r.Left, r.Bottom, r.Right, r.Bottom);
    cv->Pen()->Assign(saved);
  }
  PrintScaleFactor = 1.0;
  return V;
}

// One cell of a printed row: its colours and font, then its text in its kind
// and its graphic. Area is the cell's rectangle on the page.
void TRirIrovevEdod::DrawPrintCell(PrintRun& run, int ACol, int ARow, TRect Area) {
  // DrawPrintCell fills the area with the cell's brush, skipping the fill when the brush is clear.
  // The pen is briefly set solid in the brush colour and then put back. Rich text and HTML then
  // draw themselves in the area, and everything else goes through DrawPrintCellText. The saved
  // canvas state undoes the cell's look on every return.
  TCanvas* cv = run.canvas;
  const int rc = ShownRealCol(ACol, ARow);
  CanvasState keep(cv);
  PrintCellLook(cv, ACol, ARow, run.bodySize);
  TTextType kind;
  const AnsiString text = PrintText(this, rc, ARow, kind);
  // The cell's colour first, whatever its kind of text.
  const TColor pen = cv->Pen()->Color();
  const TPenStyle style = cv->Pen()->Style();
  cv->Pen()->SetColor(cv->Brush()->Color());
  cv->Pen()->SetStyle(psSolid);
  if (cv->Brush()->Style() != bsClear) cv->FillRect(Area);
  cv->Pen()->SetColor(pen);
  cv->Pen()->SetStyle(style);
  if (kind == ttRTF) {
    RTFPaint(rc, ARow, cv, Area);
    return;
  }
  if (kind == ttHTML) {
    PrintMiniHTML(cv, text, Area, run.bodySize, run.R, false);
    return;
  }
  DrawPrintCellText(run, rc, ARow, text, Area);
}

// The line step L is one "gh" height plus row spacing, plus an eighth of that: 35 + 0 gives 35 + 4
// = 39. The horizontal alignment is the low byte of the cell's alignment word.
void TRirIrovevEdod::DrawPrintCellText(PrintRun& run, int RealCol, int ARow, const AnsiString& Text,
                                       TRect Area) {
  TCanvas* cv = run.canvas;
  TPrintSettings* ps = PrintSettings();
  const int stripRight = PrintColPos[run.j + 1];
  const uint16_t alignment = GetCellAlignment(RealCol, ARow);
  const TAlignment align = static_cast<TAlignment>(alignment & 0xFF);
  const TVAlignment valign = VAlignment();
  std::vector<AnsiString> lines = Lines(Text, Multilinecells());
  int L = cv->TextHeight("gh") + ps->RowSpacing();
  L += L >> 3;
  int maxW = 0;
  for (const AnsiString& line : lines) maxW = std::max(maxW, cv->TextWidth(line));
  // Turned text: the font turns the same way as on the screen (a printer
  // that turns landscape pages the other way may ask for the opposite).
  int angle = 0;
  int Hc = L, Hs = 0, Wc = maxW, Ws = 0;
  const int keptOrientation = cv->Font()->Orientation();
  // The font's orientation is given in tenths of a degree, so 30° is 300, or -300 when printing
  // with PrinterRotationFix set and a landscape angle other than 270. At 90°, with maxW 200 and L
  // 39: Wc and Hc are 0, Hs is 39, Ws is 200, and L becomes 200.
  if (IsRotated(RealCol, ARow, angle)) {
    const bool flip = run.method == prPrint && PrinterRotationFix && GetPrinterLandscapeAngle() != 270;
    cv->Font()->SetOrientation(flip ? -10 * angle : 10 * angle);
    const double a = angle * M_PI / 180.0;
    Wc = std::abs(static_cast<int>(std::trunc(std::cos(a) * maxW)));
    Hs = std::abs(static_cast<int>(std::trunc(std::sin(a) * L)));
    Ws = std::abs(static_cast<int>(std::trunc(std::sin(a) * maxW)));
    Hc = std::abs(static_cast<int>(std::trunc(std::cos(a) * L)));
    L = Ws + Hc;
  }
  // The graphic takes its place in the cell; the text keeps the rest.
  TRect textArea = Area;
  TCellGraphic* g = CellGraphic(RealCol, ARow);
  TRect graphic{};
  if (g && ps->PrintGraphics()) {
    const int cellW = Area.Right - Area.Left, cellH = Area.Top - Area.Bottom;
    // Graphic sizes come in screen pixels and are scaled by F. A left graphic starts one scaled
    // pixel in, about 3 units, and the text area starts where the graphic ends.
    const TPoint size = GetPrintGraphicSize(RealCol, ARow, cellW, cellH, run.F);
    const int gw = static_cast<int>(std::lround(size.X * run.F)),
              gh = static_cast<int>(std::lround(size.Y * run.F));
    switch (g->HAlign) {
      case haLeft:
      case haBeforeText:
        graphic.Left = Area.Left + static_cast<int>(std::lround(run.F));
        graphic.Right = graphic.Left + gw;
        textArea.Left = graphic.Right;
        break;
      case haRight:
      case haAfterText:
        graphic.Right = Area.Right;
        graphic.Left = Area.Right - gw;
        textArea.Right = graphic.Left;
        break;
      case haCenter:
        // A graphic wider than its cell starts left of it rather than far away.
        graphic.Left = Area.Left + (cellW - gw) / 2;
        graphic.Right = graphic.Left + gw;
        break;
      case haFull:
        graphic.Left = Area.Left;
        graphic.Right = Area.Right;
        break;
    }
    // y points up, so a graphic at the top spans Area.Top down to Area.Top - gh, and one at the
    // bottom spans up from Area.Bottom.
    switch (g->VAlign) {
      case vaTop:
        graphic.Top = Area.Top;
        graphic.Bottom = Area.Top - gh;
        break;
      case vaBottom:
        graphic.Bottom = Area.Bottom;
        graphic.Top = Area.Bottom + gh;
        break;
      case vaCenter:
        graphic.Top = Area.Top - (cellH - gh) / 2;
        graphic.Bottom = graphic.Top - gh;
        break;
      case vaUnderText:
        graphic.Bottom = Area.Bottom;
        graphic.Top = Area.Bottom + gh;
        textArea.Bottom = graphic.Top;
        break;
      case vaAboveText:
        graphic.Top = Area.Top;
        graphic.Bottom = Area.Top - gh;
        textArea.Top = graphic.Bottom;
        break;
      case vaFull:
        graphic.Top = Area.Top;
        graphic.Bottom = Area.Bottom;
        break;
    }
  }
  cv->Brush()->SetStyle(bsClear);
  // Unturned text is clipped by TextRect. Turned text sets a clip rectangle between save and
  // restore, so the clip is gone after each line. Without a painter, nothing is drawn.
  auto out = [&](const TRect& clip, int x, int y, const AnsiString& line) {
    if (angle == 0) {
      cv->TextRect(clip, x, y, line);
      return;
    }
    QPainter* p = cv->Handle();
    if (!p) return;
    p->save();
    cv->SetClipRect(clip);
    cv->TextOut(x, y, line);
    p->restore();
  };
  if (WordWrap() && ps->NoAutoSize()) {
    if (textArea.Right > run.W) textArea.Right = stripRight;
    // The wrapped text is inset by two scaled pixels: lround(2 × 2.646) = 5.
    textArea.Left += static_cast<int>(std::lround(2 * run.F));
    uint32_t flags = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
    if (align == taRightJustify)
      flags |= DT_RIGHT;
    else if (align == taCenter)
      flags |= DT_CENTER;
    DrawText(cv, Text, textArea, flags);
  } else if (lines.size() == 1) {
    if (textArea.Right > run.W) textArea.Right = stripRight;
    AnsiString line = lines[0];
    if (URLShow() && !URLFull()) StripURLProtocol(line);
    TRect r2 = textArea;
    // The vertical place comes from the rule alone; a second offset would
    // push bottom-aligned text out of its cell.
    CalcRotatedTextPos(r2, align, valign, -Hc, -Ws, Hs, Wc, angle);
    if (align == taLeftJustify)
      r2.Left += run.cw;
    else if (align == taRightJustify)
      r2.Left -= run.cw;
    if (valign == vtaTop) r2.Top -= run.u;
    out(textArea, r2.Left, r2.Top, line);
  } else {
    const int n = static_cast<int>(lines.size());
    const int cellH = textArea.Top - textArea.Bottom;
    // v is the first line's drop from the top. It is applied once and then cleared, and each later
    // line drops by L. With cellH 150, L 39 and two lines centred, v = (150 - 78) / 2 = 36, so the
    // lines sit at top - 36 and top - 75.
    int v = valign == vtaCenter ? (cellH - L * n) / 2 : valign == vtaBottom ? cellH - L * n : run.u;
    int top = textArea.Top;
    for (AnsiString line : lines) {
      if (URLShow() && !URLFull()) StripURLProtocol(line);
      const int w = cv->TextWidth(line);
      int x = textArea.Left + run.cw;
      if (align == taRightJustify)
        x = textArea.Right - run.cw - w;
      else if (align == taCenter)
        x = textArea.Left + ((textArea.Right - textArea.Left - w) >> 1);
      out(textArea, x, top - v, line);
      if (v > 0) {
        top -= v;
        v = 0;
      }
      top -= L;
    }
  }
  // The orientation is restored before the graphic is drawn, so bitmaps and boxes are not affected
  // by it.
  cv->Font()->SetOrientation(keptOrientation);
  if (g && ps->PrintGraphics()) DrawPrintGraphic(run, RealCol, ARow, g, graphic);
}

// DrawPrintGraphic prints each kind of graphic in the rectangle DrawPrintCellText placed it in,
// through PrintBitmap or PrintBitmapRop. The exception is check boxes, which use the frame control
// on device pixels. Image-list indexes outside the list print nothing.
void TRirIrovevEdod::DrawPrintGraphic(PrintRun& run, int RealCol, int ARow, TCellGraphic* G, const TRect& R) {
  TCanvas* cv = run.canvas;
  TImageList* images = GridImages();
  switch (G->Kind) {
    case ctBitmap:
      if (auto* b = dynamic_cast<TBitmap*>(G->Graphic)) PrintBitmap(b, R);
      break;
    case ctIcon:
      if (auto* icon = dynamic_cast<TIcon*>(G->Graphic2); icon && !icon->Empty()) {
        QImage mask, colour;
        IconParts(icon->Image(), mask, colour);
        TBitmap m, c;
        m.SetImage(mask);
        c.SetImage(colour);
        PrintBitmapRop(&m, R, SRCCOPY);
        PrintBitmapRop(&c, R, SRCINVERT);
      }
      break;
    case ctImageList:
      if (images && G->Index >= 0 && G->Index < images->Count()) {
        TBitmap b;
        images->GetBitmap(G->Index, &b);
        PrintBitmap(&b, R);
      }
      break;
    case ctCheckBox:
    case ctDataCheckBox: {
      bool checked = false;
      GetCheckBoxState(RealCol, ARow, checked);
      const uint32_t state = DFCS_BUTTONCHECK | (ControlLook()->ControlStyle() == csFlat ? DFCS_FLAT : 0) |
                             (checked ? DFCS_CHECKED : 0);
      // The box is as high as the cell graphic's height scaled by F, and it hangs from the top of
      // R.
      const int h = static_cast<int>(std::lround(GetCellGraphicSize(RealCol, ARow).Y * run.F));
      const TRect box{R.Left, R.Top, R.Right, R.Top - h};
      // The frame control draws on the device's own pixels.
      DeviceMode dev(cv, box);
      DrawFrameControl(cv, dev.device, DFC_BUTTON, state);
      break;
    }
    case ctImages:
      if (images)
        if (TIntList* list = GetCellImages(RealCol, ARow)) {
          // Each image steps by the list's image size scaled by F.
          const int stepX = static_cast<int>(std::lround(images->Width() * run.F));
          const int stepY = static_cast<int>(std::lround(images->Height() * run.F));
          TRect at{R.Left, R.Top, R.Left + stepX, R.Top - stepY};
          for (int i = 0; i < list->Count(); ++i) {
            const int n = list->GetInteger(i);
            if (n >= 0 && n < images->Count()) {
              TBitmap b;
              images->GetBitmap(n, &b);
              PrintBitmap(&b, at);
            }
            // The graphic's own direction: across when its flag is set, as on the screen.
            if (G->State)
              OffsetRect(at, stepX, 0);
            else
              OffsetRect(at, 0, -stepY);
          }
        }
      break;
    case ctPicture:
      if (auto* p = dynamic_cast<TPicture*>(G->Graphic); p && p->Graphic() && !p->Graphic()->Empty()) {
        TBitmap b;
        b.SetImage(p->Graphic()->ToImage());
        PrintBitmap(&b, R);
      }
      break;
    case ctFilePicture:
      if (auto* fp = dynamic_cast<TFilePicture*>(G->Graphic)) {
        // A file that went away or no longer reads prints nothing.
        TPicture picture;
        try {
          picture.LoadFromFile(fp->FileName());
        } catch (const Exception&) {
          // This break leaves the switch, so a picture file that fails to load prints nothing.
          break;
        }
        if (picture.Graphic() && !picture.Graphic()->Empty()) {
          TBitmap b;
          b.SetImage(picture.Graphic()->ToImage());
          PrintBitmap(&b, R);
        }
      }
      break;
    default:
      break;
  }
}

// ---- the layout engine

int TRirIrovevEdod::BuildPages(TCanvas* Canvas, TPrintMethod PrintMethod, int PageCount) {
  // BuildPages installs this run as printRun_ for the measuring methods that read it. The Restore
  // object puts back any outer run, the scale factor and the canvas's font, pen and brush on every
  // return.
  TPrintSettings* ps = PrintSettings();
  PrintRun run;
  run.canvas = Canvas;
  run.method = PrintMethod;
  run.pageCount = PageCount;
  PrintRun* outer = printRun_;
  printRun_ = &run;
  struct Restore {
    TRirIrovevEdod* g;
    PrintRun* outer;
    CanvasState state;
    ~Restore() {
      g->printRun_ = outer;
      g->PrintScaleFactor = 1.0;
    }
  } restore{this, outer, CanvasState(Canvas)};

  Canvas->SetMapMode(MM_TEXT);
  // R stays 1 if the device reports no resolution. A 300-ppi device gives 3.125.
  run.R = 1.0;
  if (const int ppi = GetDeviceCaps(*Canvas, LOGPIXELSX); ppi > 0)
    run.R = static_cast<double>(ppi) / kScreenPpi;
  Canvas->SetMapMode(MM_LOMETRIC);
  PrintScaleFactor = 1.0;
  Canvas->Pen()->SetColor(clBlack);
  Canvas->Pen()->SetStyle(ps->BorderStyle());
  // Double borders draw 1 mm wide (10 units), all others 0.2 mm.
  Canvas->Pen()->SetWidth(ps->Borders() == pbDouble ? 10 : 2);
  Canvas->Font()->Assign(*ps->HeaderFont());
  Canvas->Font()->SetHeight(MapFontHeight(ps->HeaderFont()->Size()));
  run.hh = Canvas->TextHeight("gh");
  Canvas->Font()->Assign(*ps->FooterFont());
  Canvas->Font()->SetHeight(MapFontHeight(ps->FooterFont()->Size()));
  run.fh = Canvas->TextHeight("gh");
  Canvas->Font()->Assign(*ps->Font());
  run.bodySize = ps->Font()->Size();
  Canvas->Font()->SetHeight(MapFontHeight(run.bodySize));
  run.th = Canvas->TextHeight("gh");
  // The padding unit is an eighth of the text height: 35 gives 4.
  run.u = static_cast<uint16_t>(run.th) >> 3;
  run.cw = Canvas->TextWidth("a");

  switch (PrintMethod) {
    case prPreview:
    case prCalcPreview: {
      // A preview's display rectangle arrives in device pixels and is rewritten in place in page
      // units. Downward y is negative there, so B = Bottom - Top comes out negative, for example
      // -2970 for a rectangle 297 mm high.
      TPoint corners[2] = {{PrintPageRect.Left, PrintPageRect.Top},
                           {PrintPageRect.Right, PrintPageRect.Bottom}};
      DPtoLP(*Canvas, corners, 2);
      PrintPageRect = TRect{corners[0].X, corners[0].Y, corners[1].X, corners[1].Y};
      run.W = PrintPageRect.Right - PrintPageRect.Left;
      run.B = PrintPageRect.Bottom - PrintPageRect.Top;
      break;
    }
    case prPrint: {
      // Printing takes the page from the canvas's clip rectangle.
      TRect clip = Canvas->ClipRect();
      run.W = clip.Right - clip.Left;
      run.B = clip.Bottom;
      break;
    }
    case prCalcPrint:
      run.W = PrintPageRect.Right - PrintPageRect.Left;
      // PrintPageRect holds a positive height here, so B is its negative: a height of 2970 gives B
      // = -2970.
      run.B = -PrintPageRect.Bottom - PrintPageRect.Top;
      break;
  }
  run.F = 254.0 / kScreenPpi;
  run.S = ps->UseFixedWidth() ? 0 : ps->ColumnSpacing() + 20;

  TGridRect& pr = PrintCellRange;
  // An empty or negative range lays out nothing and reports 0 pages.
  if (pr.Right < pr.Left || pr.Left < 0) return 0;
  // Every display column of the range has its entries, however wide it is.
  const size_t need = static_cast<size_t>(std::max(pr.Right, FixedColsEx()) + 2);
  if (PrintColWidths.size() < need) PrintColWidths.resize(need);
  if (PrintColPos.size() < need) PrintColPos.resize(need);

  CalcPrintColWidths(run);
  // Empty rows may share one height only when neither a row-height hook nor a print-colour hook
  // could tell them apart.
  run.emptyAlike = !OnPrintSetRowHeight && !OnGetCellPrintColor;
  auto total = [&]() {
    int t = 0;
    for (int c = pr.Left; c <= pr.Right; ++c) t += PrintColWidths[c] + run.S;
    return t;
  };
  int T = total();
  run.fit = 1.0;
  if (ps->FitToPage() != fpNever) {
    const int G = (pr.Right - pr.Left + 1) * run.S;
    double factor = 1.0;
    // Only the widths scale, not the gaps, so factor = (width between margins - gaps) / (widths +
    // gaps - gaps). With 5 columns, S = 40, T = 2400, W = 1900 and margins of 100 each, G = 200
    // and factor = 1500 / 2200 ≈ 0.68. When every width is 0, T equals G and the factor stays 1.
    if (T != G) factor = static_cast<double>(run.W - ps->RightSize() - ps->LeftSize() - G) / (T - G);
    // fpShrink never enlarges and fpGrow never reduces. fpCustom lets OnFitToPage change the
    // factor or refuse it.
    if (ps->FitToPage() == fpShrink && factor > 1) factor = 1;
    if (ps->FitToPage() == fpGrow && factor < 1) factor = 1;
    if (ps->FitToPage() == fpCustom && factor != 1) {
      bool allow = true;
      if (OnFitToPage) OnFitToPage(this, factor, allow);
      if (!allow) factor = 1;
    }
    if (factor != 1) {
      for (int c = pr.Left; c <= pr.Right; ++c)
        PrintColWidths[c] = static_cast<int>(std::trunc(PrintColWidths[c] * factor));
      T = total();
    }
    run.fit = factor;
  }
  if (OnPrintSetColumnWidth)
    for (int c = pr.Left; c <= pr.Right; ++c) OnPrintSetColumnWidth(this, c, PrintColWidths[c]);

  // Strips are cut across the columns. Columns are added while the running x stays within the page
  // width less the right margin. On overflow, the last column added is taken back, so j ends on
  // the last column that fit.
  const int limit = run.W - ps->RightSize();
  int j = pr.Left;
  int lastBreak = -1;
  run.p = 0;
  run.s = 0;
  run.multiStrip = false;
  while (j <= pr.Right) {
    ++run.s;
    run.fc = j;
    run.d = 0;
    const int fc = j;
    run.repeatCols = j > pr.Left && FixedColsEx() > 0 && ps->RepeatFixedCols();
    int X0 = 0;
    if (run.repeatCols)
      for (int c = 0; c < FixedColsEx(); ++c) X0 += PrintColWidths[c] + run.S;
    int x = X0;
    while (x <= limit && j <= pr.Right) {
      x += PrintColWidths[j] + run.S;
      if (x <= limit) ++j;
    }
    if (x > limit) {
      x -= PrintColWidths[j] + run.S;
      --j;
    }
    if (j <= fc) j = fc + 1;
    if (j > pr.Right) j = pr.Right;
    run.j = j;
    run.multiStrip = run.multiStrip || pr.Right > j;

    // Columns start at the left margin, or at 0 when centred, where a shift is added instead.
    // Repeated fixed columns get positions from index 0 up, and the strip's own columns are then
    // moved right by X0, the width those fixed columns take.
    PrintColPos[fc] = PrintColPos[0] = ps->Centered() ? 0 : ps->LeftSize();
    for (int c = fc; c <= j; ++c) PrintColPos[c + 1] = PrintColPos[c] + PrintColWidths[c] + run.S;
    if (run.repeatCols)
      for (int c = 1; c < FixedColsEx(); ++c)
        PrintColPos[c] = PrintColPos[c - 1] + PrintColWidths[c - 1] + run.S;
    if (ps->Centered() && x < run.W) {
      // The centring shift is half the space left over. With W = 1900 and x = 1500, every position
      // moves right by 200.
      const int shift = (run.W - x) >> 1;
      for (int c = fc; c <= j + 1; ++c) PrintColPos[c] += shift;
      if (run.repeatCols)
        for (int c = 0; c <= FixedColsEx(); ++c) PrintColPos[c] += shift;
    }
    for (int c = fc; c <= j + 1; ++c) PrintColPos[c] += X0;
    // SetPrintColMetrics is called only for columns below 256.
    for (int c = fc; c <= j && c < 256; ++c) SetPrintColMetrics(c, PrintColWidths[c], PrintColPos[c]);

    const bool top = IsTop(ps->Time()) || IsTop(ps->Date()) || IsTop(ps->PageNr()) || IsTop(ps->Title());
    const bool bottom =
        IsBottom(ps->Time()) || IsBottom(ps->Date()) || IsBottom(ps->PageNr()) || IsBottom(ps->Title());
    const int titleExtra = ps->TitleLines()->Count() > 0 ? ps->TitleLines()->Count() - 1 : 0;
    // The header band holds one padded header line, plus a line for each extra title line when the
    // title is at the top; without top items it is just HeaderSize. The footer band keeps room for
    // one padded footer line even with no bottom items, and two when there are bottom items.
    run.HH = top ? run.u + run.hh + ps->HeaderSize() + (IsTop(ps->Title()) ? titleExtra * run.hh : 0)
                 : ps->HeaderSize();
    run.FH = bottom
                 ? 2 * (run.u + run.fh) + ps->FooterSize() + (IsBottom(ps->Title()) ? titleExtra * run.fh : 0)
                 : run.u + run.fh + ps->FooterSize();
    // OnPrintPage is raised at the start of every strip with page number 1.
    if (run.Drawing() && OnPrintPage) OnPrintPage(this, Canvas, 1, run.W, run.B);

    // n counts the rows placed on the current page, and 0 marks a fresh page that first gets its
    // header and title spacing.
    int row = pr.Top, n = 0, y = -run.HH;
    while (row <= pr.Bottom) {
      if (n == 0) {
        y = -run.HH;
        DrawPrintHeaderFooter(run);
        y -= ps->TitleSpacing();
      }
      // Fixed rows are repeated at the top of a fresh page when the range's first rows are not
      // themselves those fixed rows. That applies on pages after the first, or on the first page
      // when the range starts at or below the fixed rows.
      if (n == 0 && row > 0 && (run.p > 0 || FixedRowsEx() <= pr.Top) && ps->RepeatFixedRows() &&
          FixedRowsEx() > 0) {
        for (int r = 0; r < FixedRowsEx(); ++r) {
          if (run.repeatCols) DrawPrintRows(run, y, 0, FixedColsEx() - 1, r);
          y -= DrawPrintRows(run, y, fc, j, r);
        }
        ++n;
      }
      // The skip needs a page already begun and this row's height just measured by the previous
      // fit test. It also needs no new-page hook, since that hook must be asked after every row,
      // and a page that is not drawn.
      if (n > 0 && run.cacheRow == row && !OnPrintNewPage && !(run.Drawing() && run.PageInRange(this))) {
        // On a page that is not drawn, a stretch of rows that hold nothing
        // and measure alike goes down at once: as many as leave the row
        // after them fitting on the page, that row then taken as usual.
        // Each of them is laid out with the height its fit test measured
        // (the one kept for this row).
        if (row < run.emptyFrom || row > run.emptyTo) {
          run.emptyFrom = row;
          run.emptyTo = EmptyRowsEnd(row, pr.Bottom);
        }
        const int end = run.emptyTo;
        const int h = run.cacheHeight;
        const int V = 2 * run.u + h + (h >> 3) + ps->RowSpacing();
        const bool alike = end > row && (ps->UseFixedHeight() || run.emptyAlike) && V > 0;
        // For example, with y = -1000, h = 35, B = -2970 and FH = 150, room is 1785. With V = 47,
        // 37 rows go down at once, or fewer if the stretch is shorter. The 64-bit arithmetic keeps
        // k × V from overflowing.
        const int64_t room = int64_t(y) - h - run.B - run.FH;
        if (alike && room >= V) {
          const int64_t k = std::min<int64_t>(end - row, room / V);
          y -= static_cast<int>(k * V);
          row += static_cast<int>(k);
          n += static_cast<int>(k);
          // As the fit test of the row before it would have left it.
          run.cacheRow = row;
          run.cacheHeight = h;
        }
      }
      if (run.repeatCols) DrawPrintRows(run, y, 0, FixedColsEx() - 1, row);
      y -= DrawPrintRows(run, y, fc, j, row);
      ++row;
      ++n;
      bool newPage = false;
      if (OnPrintNewPage) OnPrintNewPage(this, row, newPage);
      const bool more = row <= pr.Bottom;
      // The next row is measured at scale 1. If it would pass below B + FH, the page ends, and the
      // measurement stays in the cache for that row's drawing.
      const bool noFit = more && y - GetPrintRowHeight(run, row) < run.B + run.FH;
      if (run.Drawing() && OnPrintPageDone && (noFit || !more || newPage))
        OnPrintPageDone(this, Canvas, row, y, run.p, run.W, run.B);
      if ((more && noFit) || newPage) {
        DrawPrintRowBorders(run, fc, j, y);
        n = 0;
        lastBreak = row;
        EndPrintPage(run);
        // When page counting is skipped, the strip stops laying out rows once the pages pass
        // PrintFromPage.
        if (SkipPageCounting && PrintFromPage < run.p) row = pr.Bottom + 1;
        ++run.p;
        ++run.d;
      }
    }
    // If the last row just caused a page break, that break already drew the borders, so they are
    // only drawn here when it did not.
    if (lastBreak != row) DrawPrintRowBorders(run, fc, j, y);
    ++j;
    // The page is ended only when another strip follows, but p advances for every strip, so each
    // strip's last page is counted.
    if (j <= pr.Right) EndPrintPage(run);
    ++run.p;
  }
  // The return value is the number of pages laid out over all strips.
  return run.p;
}

// ---- entry points

void TRirIrovevEdod::SetPreviewPage(int Page) {
  // SetPreviewPage makes the preview draw only that page while the layout still runs over all
  // pages.
  PrintFromPage = Page;
  PrintToPage = Page;
}

void TRirIrovevEdod::PrintPreview(TCanvas* Canvas, const TRect& DisplayRect) {
  PrintPreviewRect(Canvas, DisplayRect, TGridRect{0, 0, ColCountEx() - 1, RowCountEx() - 1});
}

// PrintPreviewRect counts pages first, unless counting is skipped, so that page numbers can show
// the total. BuildPages rewrites PrintPageRect into page units, so the display rectangle is set
// again before the drawing pass.
void TRirIrovevEdod::PrintPreviewRect(TCanvas* Canvas, const TRect& DisplayRect, const TGridRect& Range) {
  PrintCellRange = Range;
  const int mode = SetMapMode(*Canvas, MM_LOMETRIC);
  PrintPageRect = DisplayRect;
  int pages = 1;
  if (!SkipPageCounting) {
    pages = BuildPages(Canvas, prCalcPreview, -1);
    PrintPageCount = pages;
  }
  PrintPageRect = DisplayRect;
  BuildPages(Canvas, prPreview, pages);
  SetMapMode(*Canvas, mode);
}

void TRirIrovevEdod::Print() {
  PrintRect(TGridRect{0, 0, ColCountEx() - 1, RowCountEx() - 1});
}

// PrintRect sets landscape before reading the printer geometry, because the page size depends on
// it. For example, 4960 pixels at 600 ppi is 4960 × 254 / 600 = 2099.7, rounded to 2100 tenths of
// a millimetre.
void TRirIrovevEdod::PrintRect(const TGridRect& Range) {
  PrintCellRange = Range;
  gridprint::SetLandscape(PrintSettings()->Orientation() == poLandscape);
  const gridprint::TPrinterGeometry geo = gridprint::Geometry();
  // The printable area, rounded as the printer's canvas converts it: the
  // drawing pass takes its page from that canvas and must lay out the pages
  // counted here.
  PrintPageRect = TRect{0, 0, static_cast<int>(std::lround(geo.PageWidth * 254.0 / geo.PixelsPerInchX)),
                        static_cast<int>(std::lround(geo.PageHeight * 254.0 / geo.PixelsPerInchY))};
  int pages = 1;
  if (!SkipPageCounting) {
    // The screen canvas measures; it gets its own mode back afterwards.
    const int mode = GetMapMode(*TBaseGrid::Canvas());
    pages = BuildPages(TBaseGrid::Canvas(), prCalcPrint, -1);
    SetMapMode(*TBaseGrid::Canvas(), mode);
  }
  PrintFromPage = 1;
  PrintToPage = pages;
  PrintPageCount = pages;
  if (OnPrintStart) {
    OnPrintStart(this, pages, PrintFromPage, PrintToPage);
    // OnPrintStart may narrow the page range. A zero or reversed range ends the call before any
    // document is begun.
    if (PrintFromPage == 0 || PrintToPage == 0 || PrintToPage < PrintFromPage) return;
  }
  PrintPageCount = PrintToPage;
  TCanvas* canvas = gridprint::BeginDoc(PrintSettings()->JobName());
  printJobActive_ = true;
  // If laying out the pages throws, the document is aborted and the flag cleared before the
  // exception continues.
  try {
    const int mode = SetMapMode(*canvas, MM_LOMETRIC);
    BuildPages(canvas, prPrint, pages);
    SetMapMode(*canvas, mode);
  } catch (...) {
    printJobActive_ = false;
    gridprint::AbortDoc();
    throw;
  }
  printJobActive_ = false;
  gridprint::EndDoc();
}

void TRirIrovevEdod::PrintDraw(TCanvas* Canvas, const TRect& DisplayRect) {
  PrintDrawRect(Canvas, DisplayRect, TGridRect{0, 0, ColCountEx() - 1, RowCountEx() - 1});
}

// PrintDrawRect draws the range onto any canvas as a single page. With the page range fixed at 1,
// only the first page is painted, and EndPrintPage never starts a second.
void TRirIrovevEdod::PrintDrawRect(TCanvas* Canvas, const TRect& DisplayRect, const TGridRect& Range) {
  PrintCellRange = Range;
  PrintPageRect = DisplayRect;
  PrintFromPage = PrintToPage = PrintPageCount = 1;
  const int mode = SetMapMode(*Canvas, MM_LOMETRIC);
  BuildPages(Canvas, prPrint, 1);
  SetMapMode(*Canvas, mode);
}

// ---- pictures on the page

void TRirIrovevEdod::PrintBitmap(TBitmap* Bitmap, const TRect& Rect) {
  PrintBitmapRop(Bitmap, Rect, SRCCOPY);
}

// PrintBitmapRop draws only during a print run. RopMode turns the raster operation into a
// composition mode and an invert flag, and an operation it cannot map draws nothing. The bitmap is
// stretched over the rectangle in device pixels, and a rectangle with no width or height is
// skipped.
void TRirIrovevEdod::PrintBitmapRop(TBitmap* Bitmap, const TRect& Rect, uint32_t Rop) {
  if (!printRun_ || !Bitmap || Bitmap->Empty()) return;
  TCanvas* cv = printRun_->canvas;
  QPainter* p = cv->Handle();
  if (!p) return;
  QPainter::CompositionMode mode;
  bool invert = false;
  if (!gridprint::RopMode(p, Rop, mode, invert)) return;
  DeviceMode dev(cv, Rect);
  if (dev.device.Width() <= 0 || dev.device.Height() <= 0) return;
  QImage image = Bitmap->Image().convertToFormat(QImage::Format_RGB32);
  if (invert) image.invertPixels();
  p->save();
  p->setCompositionMode(mode);
  p->drawImage(QRect(dev.device.Left, dev.device.Top, dev.device.Width(), dev.device.Height()), image);
  p->restore();
}

// DrawPrintCellText reverses the text angle when the landscape angle reported here is not 270 and
// the rotation flag is set.
int TRirIrovevEdod::GetPrinterLandscapeAngle() {
  return gridprint::LandscapeAngle();
}
