// Printing, preview and drawing the grid onto a canvas: BuildPages lays a
// range of cells out on pages (columns measured in tenths of a millimetre,
// optionally fitted to the page width, cut into strips across and pages
// down, fixed rows and columns repeated), places header and footer texts,
// raises the print events and, unless it only counts, draws every page in
// range through the printed cell renderer. All page geometry is MM_LOMETRIC:
// 0.1 mm per unit, y pointing up, the page's top at y = 0.
//
// Cell texts print as text: mini-HTML cells with their tags removed and
// rich-text cells as their plain text.
#include <algorithm>
#include <cmath>

#include "grid/exchange.h"
#include "grid/printjob.h"
#include "grid/zovgrid.h"
#include "platform/gui/bitmaps.h"

// The working values of one BuildPages run.
struct TRirIrovevEdod::PrintRun {
  TCanvas* canvas = nullptr;
  TPrintMethod method = prPreview;
  int pageCount = 0;
  int W = 0, B = 0;
  int th = 0, u = 0, cw = 0, hh = 0, fh = 0;
  double F = 1, R = 1;
  int S = 0;
  double fit = 1;
  int HH = 0, FH = 0;
  int p = 0, s = 0, d = 0;
  bool multiStrip = false;
  int fc = 0, j = 0;
  bool repeatCols = false;
  int cacheRow = -1, cacheHeight = 0;
  int bodySize = 10;
  bool Drawing() const { return method == prPreview || method == prPrint; }
  bool PageInRange(const TRirIrovevEdod* g) const { return p + 1 >= g->PrintFromPage && p + 1 <= g->PrintToPage; }
};

namespace {

constexpr int kScreenPpi = 96;

bool IsTop(TPrintPosition pos) {
  return pos >= ppTopLeft && pos <= ppTopCenter;
}
bool IsBottom(TPrintPosition pos) {
  return pos >= ppBottomLeft && pos <= ppBottomCenter;
}

// Saves a canvas's font, pen and brush and puts them back when it goes.
struct CanvasState {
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

std::vector<AnsiString> Lines(AnsiString text, bool multi) {
  std::vector<AnsiString> out;
  do out.push_back(GetNextLine(text, multi));
  while (!text.empty());
  return out;
}

}  // namespace

// ---- measuring

int TRirIrovevEdod::MapFontHeight(int Size) const {
  return -static_cast<int>(std::trunc(Size * 254.0 / 72.0 * PrintScaleFactor));
}

int TRirIrovevEdod::MapFontSize(int Height) const {
  return static_cast<int>(std::trunc(Height * 72.0 / 254.0));
}

int TRirIrovevEdod::MaxLinesInGrid() {
  int result = 1;
  if (ColCountEx() <= 0 || RowCountEx() < 1 || !Multilinecells()) return result;
  for (int c = 0; c < ColCountEx(); ++c)
    for (int r = 0; r < RowCountEx(); ++r)
      result = std::max(result, LinesInText(GetCellEx(RemapCol(c), r), Multilinecells()));
  return result;
}

void TRirIrovevEdod::CalcRotatedTextPos(TRect& R, TAlignment HAlign, TVAlignment VAlign, int A, int B, int C,
                                        int D, int Angle) const {
  const int q = Angle <= 90 ? 1 : Angle <= 180 ? 2 : Angle <= 270 ? 3 : 4;
  auto half = [](int v) { return static_cast<int>(static_cast<uint32_t>(v) >> 1); };
  int& L = R.Left;
  int& T = R.Top;
  const int Rt = R.Right, Bt = R.Bottom;
  switch (HAlign) {
    case taLeftJustify:
      if (q == 2) L = L + D;
      else if (q == 3) L = L + C + D;
      else if (q == 4) L = L + C;
      break;
    case taRightJustify:
      L = q == 1 ? Rt - D - C : q == 2 ? Rt - C : q == 3 ? Rt : Rt - D;
      break;
    case taCenter:
      if (q == 1) L = L + half(Rt - L - C - D);
      else if (q == 2) L = Rt - half(Rt - L + C - D);
      else if (q == 3) L = Rt - half(Rt - L - C - D);
      else L = L + half(Rt - L + C - D);
      break;
  }
  switch (VAlign) {
    case vtaTop:
      if (q == 1) T = T + B;
      else if (q == 2) T = T + B + A;
      else if (q == 3) T = T + A;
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

// The text a cell prints: calculated cells evaluated, rich text as plain
// text, mini-HTML without its tags.
AnsiString PrintText(TRirIrovevEdod* g, int real, int row) {
  AnsiString text = g->GetCellEx(real, row);
  switch (TextType(text, g->EnableHTML())) {
    case ttFormula:
      g->CalcCell(real, row);
      return g->GetCellEx(real, row);
    case ttRTF:
      return gridexchange::RichToPlain(text);
    case ttHTML:
      return StripHTMLTags(text);
    default:
      return text;
  }
}

}  // namespace

TPoint TRirIrovevEdod::GetCellPrintSize(int ACol, int ARow) {
  TCanvas* cv = printRun_ ? printRun_->canvas : Canvas();
  CanvasState keep(cv);
  const AnsiString text = PrintText(this, ACol, ARow);
  TGridDrawState state;
  TAlignment ha = taLeftJustify;
  TVAlignment va = vtaTop;
  bool ww = false;
  cv->Font()->Assign(*PrintSettings()->Font());
  GetVisualProperties(DisplColIndex(ACol), ARow, state, true, false, cv->Brush(), cv->Font(), ha, va, ww);
  cv->Font()->SetHeight(MapFontHeight(printRun_ ? printRun_->bodySize : PrintSettings()->Font()->Size()));
  TPoint size = Point(0, 0);
  if (WordWrap() && PrintSettings()->NoAutoSize()) {
    const int width = ACol >= 0 && ACol < static_cast<int>(PrintColWidths.size()) ? PrintColWidths[ACol] : 0;
    TRect r{0, 0, width, -50};
    size = Point(width, cv->DrawText(text, r, DT_CALCRECT | DT_WORDBREAK));
  } else {
    std::vector<AnsiString> lines = Lines(text, Multilinecells());
    for (AnsiString& line : lines) {
      if (URLShow() && !URLFull()) StripURLProtocol(line);
      size.X = std::max(size.X, cv->TextWidth(line));
    }
    size.Y = cv->TextHeight("gh") * static_cast<int>(lines.size());
  }
  return size;
}

int TRirIrovevEdod::GetPrintRowHeight(PrintRun& run, int Row) {
  if (Row == run.cacheRow) return run.cacheHeight;
  TPrintSettings* ps = PrintSettings();
  int h = 0;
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
  run.cacheRow = Row;
  run.cacheHeight = h;
  return h;
}

void TRirIrovevEdod::CalcPrintColWidths(PrintRun& run) {
  TPrintSettings* ps = PrintSettings();
  const TGridRect& pr = PrintCellRange;
  for (int c = pr.Left; c <= pr.Right; ++c) PrintColWidths[c] = 0;
  if (ps->NoAutoSize()) {
    for (int c = pr.Left; c <= pr.Right; ++c)
      PrintColWidths[c] = static_cast<int>(std::lround((ColWidths(c) - 4) * run.F));
    return;
  }
  for (int r = pr.Top; r <= pr.Bottom; ++r)
    for (int c = pr.Left; c <= pr.Right; ++c) {
      const int real = RemapCol(c);
      const int w = ps->UseFixedWidth() ? ps->FixedWidth() : GetCellPrintSize(real, r).X;
      if (w > PrintColWidths[c] && !IsXMergedCell(real, r)) PrintColWidths[c] = w;
    }
}

// ---- pages

AnsiString TRirIrovevEdod::GetPageNumberText(const PrintRun& run) const {
  if (run.multiStrip) return IntToStr(run.d + 1) + "-" + IntToStr(run.s);
  const AnsiString sep = printSettings_->PageNumSep();
  if (!sep.empty() && run.pageCount > 1)
    return IntToStr(run.p + 1) + sep + IntToStr(run.pageCount);
  return IntToStr(run.p + 1);
}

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
  if (!ps->TitleText().empty()) add(ps->Title(), ps->TitleText());
  else if (title->Count() > 0) add(ps->Title(), StripHTMLTags(title->Strings(0)));
  CanvasState keep(cv);
  auto place = [&](TPrintPosition pos, const AnsiString& t, int y) {
    if (t.empty()) return;
    const int w = cv->TextWidth(t);
    int x = ps->LeftSize();
    if (pos == ppTopRight || pos == ppBottomRight) x = run.W - w - 20 - ps->RightSize();
    else if (pos == ppTopCenter || pos == ppBottomCenter) x = (run.W - w) >> 1;
    cv->TextOut(x, y, t);
  };
  // Further lines of a plain title go below its first, in its column.
  auto moreTitle = [&](int y) {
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
  for (TPrintPosition pos : {ppTopLeft, ppTopRight, ppTopCenter}) place(pos, texts[pos], -ps->HeaderSize());
  if (IsTop(ps->Title())) moreTitle(-ps->HeaderSize());
  cv->Font()->Assign(*ps->FooterFont());
  cv->Font()->SetHeight(MapFontHeight(ps->FooterFont()->Size()));
  const int yb = run.B + run.fh + run.u + ps->FooterSize();
  for (TPrintPosition pos : {ppBottomLeft, ppBottomRight, ppBottomCenter}) place(pos, texts[pos], yb);
  if (IsBottom(ps->Title())) moreTitle(yb);
}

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
  if ((b == pbDouble || b == pbVertical || b == pbAroundVertical) && run.repeatCols)
    for (int c = 0; c < FixedColsEx(); ++c) {
      cv->MoveTo(PrintColPos[c], T);
      cv->LineTo(PrintColPos[c], Bt);
    }
}

void TRirIrovevEdod::EndPrintPage(PrintRun& run) {
  const int next = run.p + 2;
  if (next < PrintFromPage || next > PrintToPage) return;
  if (run.method == prPrint && run.p + 1 >= PrintFromPage && printJobActive_) gridprint::NewPage();
  run.canvas->SetMapMode(MM_LOMETRIC);
  if (run.Drawing() && OnPrintPage) OnPrintPage(this, run.canvas, run.p + 1, run.W, run.B);
}

// ---- one row of cells

int TRirIrovevEdod::DrawPrintRows(PrintRun& run, int Y, int FromCol, int ToCol, int Row) {
  TPrintSettings* ps = PrintSettings();
  PrintScaleFactor = run.fit;
  const int h = GetPrintRowHeight(run, Row);
  const int V = 2 * run.u + h + (h >> 3) + ps->RowSpacing();
  if (!run.Drawing() || !run.PageInRange(this)) {
    PrintScaleFactor = 1.0;
    return V;
  }
  TCanvas* cv = run.canvas;
  const int stripRight = PrintColPos[run.j + 1];
  for (int c = FromCol; c <= ToCol; ++c) {
    const int rc = RemapCol(c);
    if (!IsBaseCell(rc, Row)) continue;
    const TPoint span = CellSpan(rc, Row);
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
    TRect area = cellRect();
    {
      CanvasState keep(cv);
      TGridDrawState state;
      TAlignment ha = taLeftJustify;
      TVAlignment va = vtaTop;
      bool ww = false;
      cv->Font()->Assign(*ps->Font());
      GetVisualProperties(c, Row, state, true, false, cv->Brush(), cv->Font(), ha, va, ww);
      cv->Font()->SetHeight(MapFontHeight(run.bodySize));
      const AnsiString text = PrintText(this, rc, Row);
      TAlignment align;
      TVAlignment valign;
      gridexchange::CellAlignment(this, c, Row, align, valign);
      int L = cv->TextHeight("gh") + ps->RowSpacing();
      L += L >> 3;
      std::vector<AnsiString> lines = Lines(text, Multilinecells());
      int maxW = 0;
      for (const AnsiString& line : lines) maxW = std::max(maxW, cv->TextWidth(line));
      if (WordWrap() && ps->NoAutoSize()) {
        if (area.Right > run.W) area.Right = stripRight;
        cv->TextRect(area, area.Left, area.Top, "");
        area.Left += static_cast<int>(std::lround(2 * run.F));
        uint32_t flags = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
        if (align == taRightJustify) flags |= DT_RIGHT;
        else if (align == taCenter) flags |= DT_CENTER;
        cv->DrawText(text, area, flags);
      } else if (lines.size() == 1) {
        if (area.Right > run.W) area.Right = stripRight;
        AnsiString line = lines[0];
        if (URLShow() && !URLFull()) StripURLProtocol(line);
        TRect r2 = area;
        // The vertical place comes from the rule alone; a second offset would
        // push bottom-aligned text out of its cell.
        CalcRotatedTextPos(r2, align, valign, -L, 0, 0, cv->TextWidth(line), 0);
        if (align == taLeftJustify) r2.Left += run.cw;
        else if (align == taRightJustify) r2.Left -= run.cw;
        if (valign == vtaTop) r2.Top -= run.u;
        cv->TextRect(area, r2.Left, r2.Top, line);
      } else {
        const int n = static_cast<int>(lines.size());
        const int cellH = area.Top - area.Bottom;
        int v = valign == vtaCenter ? (cellH - L * n) / 2 : valign == vtaBottom ? cellH - L * n : run.u;
        int top = area.Top;
        for (AnsiString line : lines) {
          if (URLShow() && !URLFull()) StripURLProtocol(line);
          const int w = cv->TextWidth(line);
          int x = area.Left + run.cw;
          if (align == taRightJustify) x = area.Right - run.cw - w;
          else if (align == taCenter) x = area.Left + ((area.Right - area.Left - w) >> 1);
          cv->TextRect(area, x, top - v, line);
          if (v > 0) {
            top -= v;
            v = 0;
          }
          top -= L;
        }
      }
    }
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
    if (r.Bottom < run.B + ps->FooterSize()) {
      r.Bottom = Y - V;
      borders -= cbBottom;
    }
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

// ---- the layout engine

int TRirIrovevEdod::BuildPages(TCanvas* Canvas, TPrintMethod PrintMethod, int PageCount) {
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
  run.R = 1.0;
  if (const int ppi = GetDeviceCaps(*Canvas, LOGPIXELSX); ppi > 0) run.R = static_cast<double>(ppi) / kScreenPpi;
  Canvas->SetMapMode(MM_LOMETRIC);
  PrintScaleFactor = 1.0;
  Canvas->Pen()->SetColor(clBlack);
  Canvas->Pen()->SetStyle(ps->BorderStyle());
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
  run.u = static_cast<uint16_t>(run.th) >> 3;
  run.cw = Canvas->TextWidth("a");

  switch (PrintMethod) {
    case prPreview:
    case prCalcPreview: {
      TPoint corners[2] = {{PrintPageRect.Left, PrintPageRect.Top}, {PrintPageRect.Right, PrintPageRect.Bottom}};
      DPtoLP(*Canvas, corners, 2);
      PrintPageRect = TRect{corners[0].X, corners[0].Y, corners[1].X, corners[1].Y};
      run.W = PrintPageRect.Right - PrintPageRect.Left;
      run.B = PrintPageRect.Bottom - PrintPageRect.Top;
      break;
    }
    case prPrint: {
      TRect clip = Canvas->ClipRect();
      run.W = clip.Right - clip.Left;
      run.B = clip.Bottom;
      break;
    }
    case prCalcPrint:
      run.W = PrintPageRect.Right - PrintPageRect.Left;
      run.B = -PrintPageRect.Bottom - PrintPageRect.Top;
      break;
  }
  run.F = 254.0 / kScreenPpi;
  run.S = ps->UseFixedWidth() ? 0 : ps->ColumnSpacing() + 20;

  TGridRect& pr = PrintCellRange;
  if (pr.Right < pr.Left || pr.Left < 0) return 0;
  // Every display column of the range has its entries, however wide it is.
  const size_t need = static_cast<size_t>(std::max(pr.Right, FixedColsEx()) + 2);
  if (PrintColWidths.size() < need) PrintColWidths.resize(need);
  if (PrintColPos.size() < need) PrintColPos.resize(need);

  CalcPrintColWidths(run);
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
    if (T != G) factor = static_cast<double>(run.W - ps->RightSize() - ps->LeftSize() - G) / (T - G);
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

    PrintColPos[fc] = PrintColPos[0] = ps->Centered() ? 0 : ps->LeftSize();
    for (int c = fc; c <= j; ++c) PrintColPos[c + 1] = PrintColPos[c] + PrintColWidths[c] + run.S;
    if (run.repeatCols)
      for (int c = 1; c < FixedColsEx(); ++c) PrintColPos[c] = PrintColPos[c - 1] + PrintColWidths[c - 1] + run.S;
    if (ps->Centered() && x < run.W) {
      const int shift = (run.W - x) >> 1;
      for (int c = fc; c <= j + 1; ++c) PrintColPos[c] += shift;
      if (run.repeatCols)
        for (int c = 0; c <= FixedColsEx(); ++c) PrintColPos[c] += shift;
    }
    for (int c = fc; c <= j + 1; ++c) PrintColPos[c] += X0;
    for (int c = fc; c <= j && c < 256; ++c) SetPrintColMetrics(c, PrintColWidths[c], PrintColPos[c]);

    const bool top = IsTop(ps->Time()) || IsTop(ps->Date()) || IsTop(ps->PageNr()) || IsTop(ps->Title());
    const bool bottom =
        IsBottom(ps->Time()) || IsBottom(ps->Date()) || IsBottom(ps->PageNr()) || IsBottom(ps->Title());
    const int titleExtra = ps->TitleLines()->Count() > 0 ? ps->TitleLines()->Count() - 1 : 0;
    run.HH = top ? run.u + run.hh + ps->HeaderSize() + (IsTop(ps->Title()) ? titleExtra * run.hh : 0)
                 : ps->HeaderSize();
    run.FH = bottom ? 2 * (run.u + run.fh) + ps->FooterSize() + (IsBottom(ps->Title()) ? titleExtra * run.fh : 0)
                    : run.u + run.fh + ps->FooterSize();
    if (run.Drawing() && OnPrintPage) OnPrintPage(this, Canvas, 1, run.W, run.B);

    int row = pr.Top, n = 0, y = -run.HH;
    while (row <= pr.Bottom) {
      if (n == 0) {
        y = -run.HH;
        DrawPrintHeaderFooter(run);
        y -= ps->TitleSpacing();
      }
      if (n == 0 && row > 0 && (run.p > 0 || FixedRowsEx() <= pr.Top) && ps->RepeatFixedRows() &&
          FixedRowsEx() > 0) {
        for (int r = 0; r < FixedRowsEx(); ++r) {
          if (run.repeatCols) DrawPrintRows(run, y, 0, FixedColsEx() - 1, r);
          y -= DrawPrintRows(run, y, fc, j, r);
        }
        ++n;
      }
      if (run.repeatCols) DrawPrintRows(run, y, 0, FixedColsEx() - 1, row);
      y -= DrawPrintRows(run, y, fc, j, row);
      ++row;
      ++n;
      bool newPage = false;
      if (OnPrintNewPage) OnPrintNewPage(this, row, newPage);
      const bool more = row <= pr.Bottom;
      const bool noFit = more && y - GetPrintRowHeight(run, row) < run.B + run.FH;
      if (run.Drawing() && OnPrintPageDone && (noFit || !more || newPage))
        OnPrintPageDone(this, Canvas, row, y, run.p, run.W, run.B);
      if ((more && noFit) || newPage) {
        DrawPrintRowBorders(run, fc, j, y);
        n = 0;
        lastBreak = row;
        EndPrintPage(run);
        if (SkipPageCounting && PrintFromPage < run.p) row = pr.Bottom + 1;
        ++run.p;
        ++run.d;
      }
    }
    if (lastBreak != row) DrawPrintRowBorders(run, fc, j, y);
    ++j;
    if (j <= pr.Right) EndPrintPage(run);
    ++run.p;
  }
  return run.p;
}

// ---- entry points

void TRirIrovevEdod::SetPreviewPage(int Page) {
  PrintFromPage = Page;
  PrintToPage = Page;
}

void TRirIrovevEdod::PrintPreview(TCanvas* Canvas, const TRect& DisplayRect) {
  PrintPreviewRect(Canvas, DisplayRect, TGridRect{0, 0, ColCountEx() - 1, RowCountEx() - 1});
}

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

void TRirIrovevEdod::PrintRect(const TGridRect& Range) {
  PrintCellRange = Range;
  gridprint::SetLandscape(PrintSettings()->Orientation() == poLandscape);
  const gridprint::TPrinterGeometry geo = gridprint::Geometry();
  PrintPageRect = TRect{0, 0, static_cast<int>(std::lround(254.0 / geo.PixelsPerInchX * geo.PageWidth)),
                        static_cast<int>(std::lround(254.0 / geo.PixelsPerInchY * geo.PageHeight))};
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
    if (PrintFromPage == 0 || PrintToPage == 0 || PrintToPage < PrintFromPage) return;
  }
  PrintPageCount = PrintToPage;
  TCanvas* canvas = gridprint::BeginDoc(PrintSettings()->JobName());
  printJobActive_ = true;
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
  if (printRun_ && Bitmap) printRun_->canvas->StretchDraw(Rect, Bitmap);
}

void TRirIrovevEdod::PrintBitmapRop(TBitmap* Bitmap, const TRect& Rect, uint32_t) {
  PrintBitmap(Bitmap, Rect);
}

int TRirIrovevEdod::GetPrinterLandscapeAngle() {
  return gridprint::LandscapeAngle();
}
