// Header and footer: measuring, drawing on screen pages and printing.
#include "preview/pvheaderfooter.h"

#include "preview/pvdrawcanvas.h"
#include "preview/pvlegacy.h"
#include "preview/pvpreview.h"

// Defaults to Arial 12; any change to the font asks the owner to redraw.
TPvHeaderFooterCaption::TPvHeaderFooterCaption(TPvHeaderFooter* Owner)
    : owner_(Owner), font_(std::make_unique<TFont>()) {
  font_->SetName("Arial");
  font_->SetSize(12);
  font_->OnChange = [this](TObject*) {
    if (owner_) owner_->Redraw();
  };
}

void TPvHeaderFooterCaption::SetCaption(const AnsiString& Value) {
  // Redraws without comparing the new text with the old.
  caption_ = Value;
  if (owner_) owner_->Redraw();
}

void TPvHeaderFooterCaption::Assign(const TPvHeaderFooterCaption& Source) {
  font_->Assign(*Source.font_);
  SetCaption(Source.caption_);
}

AnsiString TPvHeaderFooterCaption::SaveToString() const {
  TPvExtValueList list;
  // Keys 50 and 1004 are the ones LoadFromString reads back.
  list.AddStrVal(50.0L, caption_);
  list.AddPvFont(1004.0L, FontToPvFont(*font_));
  TMemoryStream s;
  list.SaveToStream(s);
  return StreamToString(s);
}

void TPvHeaderFooterCaption::LoadFromString(const AnsiString& Text) {
  TMemoryStream s;
  StringToStream(Text, s);
  s.SetPosition(0);
  TPvExtValueList list;
  try {
    list.LoadFromStream(s);
  } catch (const EStreamError&) {
    // No caption in the String: the caption stays as it is.
    return;
  }
  // Starts from the current font, so a block without key 1004 leaves the font as it is.
  TPvFont f = FontToPvFont(*font_);
  if (list.GetPvFont(1004.0L, f)) PvFontToFont(*font_, f, 1.0L);
  SetCaption(list.GetStrValue(50.0L));
}

TPvHeaderFooter::TPvHeaderFooter(TPvPreview* Owner)
    : preview_(Owner), pen_(std::make_unique<TPen>()), height_(std::make_unique<TPvValue>()) {
  // Creates three captions, left, centre and right, each reporting back to this object.
  for (auto& c : captions_) c = std::make_unique<TPvHeaderFooterCaption>(this);
  pen_->OnChange = [this](TObject*) { Redraw(); };
}

TPvHeaderFooter::~TPvHeaderFooter() = default;

void TPvHeaderFooter::SetShowLine(bool value) {
  // An unchanged value returns early and causes no redraw.
  if (value == showLine_) return;
  showLine_ = value;
  Redraw();
}

void TPvHeaderFooter::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  Redraw();
}

void TPvHeaderFooter::Redraw() {
  // Does nothing unless the preview is idle.
  if (preview_ && preview_->PreviewState() == pvIdle) preview_->UpdatePreview();
}

void TPvHeaderFooter::Assign(TPvHeaderFooter& Source) {
  for (size_t i = 0; i < 3; ++i) captions_[i]->Assign(*Source.captions_[i]);
  pen_->Assign(*Source.pen_);
  SetShowLine(Source.showLine_);
  SetVisible(Source.visible_);
}

TFont* TPvHeaderFooter::GetLargestFont() {
  TFont* largest = captions_[0]->Font();
  if (captions_[1]->Font()->Size() > largest->Size()) largest = captions_[1]->Font();
  if (captions_[2]->Font()->Size() > largest->Size()) largest = captions_[2]->Font();
  return largest;
}

TPvValue* TPvHeaderFooter::GetHeight() {
  // A fresh canvas on the preview does the measuring on each call. The result overwrites height_,
  // so every returned pointer shows the latest height.
  TPvCanvas canvas(preview_);
  canvas.Font()->Assign(*GetLargestFont());
  height_->AsUnits = canvas.TextHeight(" ").Units;
  return height_.get();
}

void TPvHeaderFooter::LoadFromStream(TStream& Stream) {
  // Fields are read in their stored order. The font and pen start from their current values, and
  // only the left caption is loaded.
  captions_[0]->SetCaption(StrFromStream(Stream));
  TPvFont f = FontToPvFont(*captions_[0]->Font());
  FontFromStream(Stream, f);
  PvFontToFont(*captions_[0]->Font(), f, 1.0L);
  TPvPen p = PenToPvPen(*pen_);
  PenFromStream(Stream, p);
  PvPenToPen(*pen_, p);
  SetShowLine(BoolFromStream(Stream));
  SetVisible(BoolFromStream(Stream));
}

void TPvHeaderFooter::DrawBand(TCanvas& Canvas, int Ppi, TPoint Origin, int Page, bool footer) {
  TPvMargins& m = *preview_->Margins();
  AnsiString text[3];
  for (size_t i = 0; i < 3; ++i) text[i] = preview_->Tokenize(captions_[i]->Caption(), Page);
  // Only the header sets the font's PPI to Ppi; the footer uses whatever PPI the canvas font
  // already has.
  if (!footer) Canvas.Font()->SetPixelsPerInch(Ppi);
  Canvas.Font()->Assign(*GetLargestFont());
  // h is one line of the largest font and sets the rule's distance from the margin.
  int h = Canvas.TextHeight(" ");
  auto px = [Ppi](Extended inches) { return PvRound(inches * Ppi); };
  int left = px(m.Left()->AsInches()) - Origin.X;
  int right = px(UnitsToInches(preview_->PageWidth()->AsUnits) - m.Right()->AsInches()) - Origin.X;
  // For the header, the rule lies h below the top margin and the text stands on it (y = line −
  // th). For the footer, the rule lies h above the bottom margin and the text hangs below it. For
  // example, with Ppi 96, a top margin of 0.5 in and h 19, line = 48 + 19 = 67, and a 19-high
  // caption starts at 48.
  int line = footer
                 ? px(UnitsToInches(preview_->PageHeight()->AsUnits) - m.Bottom()->AsInches()) - h - Origin.Y
                 : px(m.Top()->AsInches()) + h - Origin.Y;
  Canvas.Brush()->SetStyle(bsClear);
  for (size_t i = 0; i < 3; ++i) {
    Canvas.Font()->Assign(*captions_[i]->Font());
    int tw = Canvas.TextWidth(text[i]), th = Canvas.TextHeight(text[i]);
    // The left caption starts at left, the right caption ends at right, and the centre caption
    // sits between them: left 48, right 768 and width 100 give 48 + 310 = 358.
    int x = i == 0 ? left : i == 1 ? left + (right - left - tw) / 2 : right - tw;
    Canvas.TextOut(x, footer ? line : line - th, text[i]);
  }
  Canvas.Pen()->Assign(*pen_);
  // Scales the screen pen width to Ppi, with a minimum of 1: width 2 at Ppi 192 with a 96 PPI
  // screen gives 4.
  Canvas.Pen()->SetWidth(std::max(1, PvRound(Extended(pen_->Width()) * Ppi / ScreenPPI())));
  if (showLine_) {
    Canvas.MoveTo(left, line);
    Canvas.LineTo(right, line);
  }
}

void TPvHeaderFooter::PrintBand(TCanvas& Canvas, Extended Scale, TRect R, TPoint Origin, int Ppi,
                                TPvPreview* Preview, int Page, bool footer) {
  // A given Preview supplies the margins, page size and tokens; otherwise the owner's preview
  // does.
  TPvPreview* pv = Preview ? Preview : preview_;
  TPvMargins& m = *pv->Margins();
  // sp is device pixels per inch of the page at this scale. R's corner, less Origin, places the
  // page on the sheet.
  Extended sp = Ppi * Scale;
  Canvas.Font()->SetPixelsPerInch(Ppi);
  Canvas.Font()->Assign(*GetLargestFont());
  // Every caption prints at its point size times the page's scale on the sheet.
  Canvas.Font()->SetHeight(PvRound(Canvas.Font()->Height() * Scale));
  int h = Canvas.TextHeight(" ");
  int dx = R.Left - Origin.X, dy = R.Top - Origin.Y;
  int left = PvRound(m.Left()->AsInches() * sp) + dx;
  int right = PvRound((UnitsToInches(pv->PageWidth()->AsUnits) - m.Right()->AsInches()) * sp) + dx;
  // Uses the same placement as on screen, computed with sp and the R offsets.
  int line = footer
                 ? PvRound((UnitsToInches(pv->PageHeight()->AsUnits) - m.Bottom()->AsInches()) * sp) + dy - h
                 : PvRound(m.Top()->AsInches() * sp) + h + dy;
  Canvas.Brush()->SetStyle(bsClear);
  for (size_t i = 0; i < 3; ++i) {
    AnsiString text = pv->Tokenize(captions_[i]->Caption(), Page);
    Canvas.Font()->Assign(*captions_[i]->Font());
    // Each caption font is scaled again after Assign, because Assign replaces the height.
    Canvas.Font()->SetHeight(PvRound(Canvas.Font()->Height() * Scale));
    int th = Canvas.TextHeight(captions_[i]->Caption());
    int tw = Canvas.TextWidth(text);
    int x = i == 0 ? left : i == 1 ? left + (right - left - tw) / 2 : right - tw;
    Canvas.TextOut(x, footer ? line : line - th, text);
  }
  Canvas.Pen()->Assign(*pen_);
  Canvas.Pen()->SetWidth(std::max(1, CalculatePenWidth(*pen_, Ppi)));
  if (showLine_) {
    Canvas.MoveTo(left, line);
    Canvas.LineTo(right, line);
  }
}

// NumPages is ignored; Page is passed on for token expansion.
void TPvHeader::Draw(TCanvas& Canvas, int Ppi, TPoint Origin, int Page, int) {
  DrawBand(Canvas, Ppi, Origin, Page, false);
}

void TPvHeader::Print(TCanvas& Canvas, Extended Scale, TRect R, TPoint Origin, int Ppi, TPvPreview* Preview,
                      int Page) {
  PrintBand(Canvas, Scale, R, Origin, Ppi, Preview, Page, false);
}

void TPvFooter::Draw(TCanvas& Canvas, int Ppi, TPoint Origin, int Page, int) {
  DrawBand(Canvas, Ppi, Origin, Page, true);
}

void TPvFooter::Print(TCanvas& Canvas, Extended Scale, TRect R, TPoint Origin, int Ppi, TPvPreview* Preview,
                      int Page) {
  PrintBand(Canvas, Scale, R, Origin, Ppi, Preview, Page, true);
}
