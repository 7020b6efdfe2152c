/*
 * Keeps the page decoration and the control that paints it in step. TPvShadow and the margin pens
 * repaint the registered page control when a setting changes, while a change to a margin value
 * goes to the preview as a message. TPvCustomPage registers itself with the shared margins object
 * when built and unregisters when destroyed. Paint draws in a fixed order: the white bordered
 * page, the stretched metafile, the printer and user margin frames, then the shadow strips.
 */
#include "preview/pvcustompage.h"

#include <algorithm>

#include "preview/pvpreview.h"

// ---- shadow ----

void TPvShadow::Changed() {
  // A shadow built without an owner page changes its values without repainting anything.
  if (owner_) owner_->Invalidate();
}

// Each shadow setter returns early on an unchanged value, so Assign and LoadFromValues repaint
// only for settings that really change.
void TPvShadow::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  Changed();
}

void TPvShadow::SetWidth(int value) {
  if (value == width_) return;
  width_ = value;
  Changed();
}

void TPvShadow::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  Changed();
}

void TPvShadow::Assign(const TPvShadow& Source) {
  SetColor(Source.color_);
  SetWidth(Source.width_);
  SetVisible(Source.visible_);
}

void TPvShadow::LoadFromValues(const TPvBaseValueList& List) {
  SetColor(List.GetIntValue(4.01L));
  // A shadow wider than any screen is taken as ten thousand pixels, which
  // keeps the page image's size within range.
  SetWidth(std::clamp(List.GetIntValue(4.02L), -10000, 10000));
  SetVisible(List.GetBoolValue(4.03L));
}

// ---- margins ----

TPvMargins::TPvMargins(TPvPreview* Preview)
    : preview_(Preview),
      left_(std::make_unique<TPvValue>()),
      top_(std::make_unique<TPvValue>()),
      right_(std::make_unique<TPvValue>()),
      bottom_(std::make_unique<TPvValue>()),
      pen_(std::make_unique<TPen>()),
      printerPen_(std::make_unique<TPen>()) {
  // Default margins are 15, 20, 15 and 25 mm (left, top, right, bottom), and the printer-margin
  // pen starts as a copy of the dotted silver user pen.
  left_->SetAsMm(15);
  top_->SetAsMm(20);
  right_->SetAsMm(15);
  bottom_->SetAsMm(25);
  pen_->SetColor(clSilver);
  pen_->SetStyle(psDot);
  printerPen_->Assign(*pen_);
  // Handlers are attached only after the defaults are set, so building the object sends nothing to
  // the preview. Value changes go to the preview, while pen changes only repaint the page.
  for (TPvValue* v : {left_.get(), top_.get(), right_.get(), bottom_.get()})
    v->OnChange = [this](TObject*) { MarginsChanged(); };
  pen_->OnChange = [this](TObject*) { PenChange(); };
  printerPen_->OnChange = [this](TObject*) { PenChange(); };
}

TPvMargins::~TPvMargins() = default;

void TPvMargins::MarginsChanged() {
  if (preview_) preview_->Perform(PV_MARGINSCHANGED, 0, 0);
}

void TPvMargins::PenChange() {
  if (page_) page_->Invalidate();
}

// Unlike the shadow setters, these repaint even when the value is unchanged.
void TPvMargins::SetVisible(bool value) {
  visible_ = value;
  if (page_) page_->Invalidate();
}

void TPvMargins::SetShowPrinterMargins(bool value) {
  showPrinter_ = value;
  if (page_) page_->Invalidate();
}

// Clipping changes the preview's layout, so this asks for a full preview update rather than a page
// repaint.
void TPvMargins::SetClipMargins(bool value) {
  if (value == clip_) return;
  clip_ = value;
  if (preview_) preview_->UpdatePreview();
}

// The printer's margins are refreshed first, so the copied values belong to the currently selected
// printer.
void TPvMargins::UsePrinterMargins() {
  if (!preview_) return;
  TPvPrinter* p = preview_->Printer();
  p->UpdatePrinterMargins();
  left_->AsUnits = p->PrinterMargin(0).Units;
  top_->AsUnits = p->PrinterMargin(1).Units;
  right_->AsUnits = p->PrinterMargin(2).Units;
  bottom_->AsUnits = p->PrinterMargin(3).Units;
  preview_->UpdatePreview();
}

// Without a preview there is nothing to compare against, so the margins count as valid. Example: a
// left margin of 1500 units against a printer margin of 600 passes, and 500 would fail.
bool TPvMargins::AreMarginsValid() const {
  if (!preview_) return true;
  TPvPrinter* p = preview_->Printer();
  return left_->AsUnits >= p->PrinterMargin(0).Units && top_->AsUnits >= p->PrinterMargin(1).Units &&
         right_->AsUnits >= p->PrinterMargin(2).Units && bottom_->AsUnits >= p->PrinterMargin(3).Units;
}

// Copies the values, both flags shown and both pens, but leaves the clip setting and the page
// registration of this object as they are.
void TPvMargins::Assign(TPvMargins& Source) {
  left_->AsUnits = Source.left_->AsUnits;
  top_->AsUnits = Source.top_->AsUnits;
  right_->AsUnits = Source.right_->AsUnits;
  bottom_->AsUnits = Source.bottom_->AsUnits;
  visible_ = Source.visible_;
  showPrinter_ = Source.showPrinter_;
  pen_->Assign(*Source.pen_);
  printerPen_->Assign(*Source.printerPen_);
  if (page_) page_->Invalidate();
}

// Reads the first keyed form, which stores the pen under the 40.x keys and has no printer-margin
// flag or pen, so the flag is reset to off.
void TPvMargins::LoadFromValues(const TPvBaseValueList& List) {
  left_->AsUnits = PvDocumentLength(List.GetIntValue(3.01L));
  top_->AsUnits = PvDocumentLength(List.GetIntValue(3.02L));
  right_->AsUnits = PvDocumentLength(List.GetIntValue(3.03L));
  bottom_->AsUnits = PvDocumentLength(List.GetIntValue(3.04L));
  visible_ = List.GetBoolValue(3.05L);
  pen_->SetColor(List.GetIntValue(40.0L));
  pen_->SetStyle(ToPenStyle(List.GetIntValue(40.01L)));
  pen_->SetWidth(List.GetIntValue(40.02L));
  showPrinter_ = false;
}

// ---- the painted page ----

TPvCustomPage::TPvCustomPage(TComponent* AOwner, TPvPreview* Preview, TPvMargins* Margins)
    : TPaintBox(AOwner),
      preview_(Preview),
      shadow_(std::make_unique<TPvShadow>(this)),
      margins_(Margins),
      metafile_(std::make_unique<TMetafile>()) {
  // The margins object tracks a single page control, and the most recently built page takes it
  // over.
  if (margins_) margins_->SetPageControl(this);
}

TPvCustomPage::~TPvCustomPage() {
  // Clears the link only if no later page has taken it, so destroying an older page leaves the
  // newer one attached.
  if (margins_ && margins_->PageControl() == this) margins_->SetPageControl(nullptr);
}

void TPvCustomPage::SetMetaFile(const TMetafile& Metafile) {
  metafile_->Clear();
  metafile_->Assign(Metafile);
  Invalidate();
}

void TPvCustomPage::SetBorderWidth(int value) {
  borderWidth_ = value;
  Invalidate();
}

void TPvCustomPage::SetBorderColor(TColor value) {
  borderColor_ = value;
  Invalidate();
}

void TPvCustomPage::DrawHeaderFooter(TCanvas& Canvas, const TRect& R, int Offset) {
  Canvas.Pen()->SetColor(0x777777);
  Canvas.MoveTo(R.Left + Offset, R.Top + Offset);
  Canvas.LineTo(R.Right - Offset, R.Top + Offset);
  Canvas.MoveTo(R.Left + Offset, R.Bottom - Offset);
  Canvas.LineTo(R.Right - Offset, R.Bottom - Offset);
}

// Example with W 200, H 300, shadow 3 and border 0: R is (0,0,197,297), the border goes to
// (196,296), the metafile fills (1,1,196,296), and the shadow strips cover x 196 to 199 and y 296
// to 299, each starting 3 pixels in from the page corner.
void TPvCustomPage::Paint() {
  if (!preview_) return;
  TCanvas& c = *Canvas();
  const int Z = preview_->Zoom();
  const int S = shadow_->Width();
  const int W = Width(), H = Height();
  const int b = borderWidth_;
  TRect R = Rect(0, 0, W - S, H - S);
  c.Pen()->SetStyle(psSolid);
  c.Pen()->SetColor(borderColor_);
  c.Pen()->SetWidth(1);
  c.Pen()->SetMode(pmCopy);
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clWhite);
  c.Rectangle(R.Left + b, R.Top + b, R.Right - 1 - b, R.Bottom - 1 - b);
  InflateRect(R, -(b + 1), -(b + 1));
  c.StretchDraw(R, metafile_.get());
  if (margins_) {
    c.Brush()->SetStyle(bsClear);
    auto frame = [&](TPen& pen, int32_t l, int32_t t, int32_t r, int32_t btm) {
      c.Pen()->SetColor(pen.Color());
      c.Pen()->SetStyle(pen.Style());
      c.Pen()->SetWidth(pen.Width());
      // Margin pixels are scaled by the zoom percentage and placed 20 pixels inside the control.
      // For example, at zoom 50 a 120-pixel left margin puts the frame at x 80. The right and
      // bottom edges also stay clear of the shadow.
      auto z = [&](int32_t px) { return PvRound(Extended(px) * Z / 100); };
      c.Rectangle(z(l) + 20, z(t) + 20, W - 20 - z(r) - S, H - 20 - z(btm) - S);
    };
    if (margins_->ShowPrinterMargins()) {
      TPvPrinter* p = preview_->Printer();
      frame(*margins_->PrinterMarginPen(), p->PrinterMargin(0).Pixels, p->PrinterMargin(1).Pixels,
            p->PrinterMargin(2).Pixels, p->PrinterMargin(3).Pixels);
    }
    if (margins_->Visible())
      frame(*margins_->Pen(), margins_->Left()->AsPixels(), margins_->Top()->AsPixels(),
            margins_->Right()->AsPixels(), margins_->Bottom()->AsPixels());
  }
  if (shadow_->Visible()) {
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(shadow_->Color());
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetColor(shadow_->Color());
    c.Pen()->SetWidth(1);
    c.Rectangle(R.Right, R.Top + S, R.Right + S, R.Bottom + S);
    c.Rectangle(R.Left + S, R.Bottom, R.Right, R.Bottom + S);
  }
  // The canvas is left with a clear pen and brush in the control colour, so anything drawn on it
  // afterwards must set its own styles.
  c.Brush()->SetColor(Color());
  c.Pen()->SetColor(Color());
  c.Brush()->SetStyle(bsClear);
  c.Pen()->SetStyle(psClear);
}
