// The preview document: pages, page set-up, zoom and layout of the page
// image, notifications, and printing of page ranges.
#include "preview/pvpreview.h"

#include <algorithm>
#include <cmath>

#include "platform/core/clock.h"
#include "platform/gui/screen.h"
#include "preview/pvcanvas.h"
#include "preview/pvlegacy.h"
#include "preview/pvpageimage.h"

// ---- pages ----

TPvPage::TPvPage(TPvPreview* Owner) : owner_(Owner), metafile_(std::make_unique<TMetafile>()) {}

TPvPage::~TPvPage() = default;

TPvBaseObject* TPvPage::AddObject(std::unique_ptr<TPvBaseObject> Object) {
  // The page owns its objects. The returned pointer stays valid until the object is removed or the
  // page is cleared.
  objects_.push_back(std::move(Object));
  return objects_.back().get();
}

void TPvPage::RemoveLastObject() {
  // Does nothing on an empty page.
  if (!objects_.empty()) objects_.pop_back();
}

void TPvPage::Clear() {
  objects_.clear();
}

void TPvPage::SetPageNum(int Value) {
  // Each object's Page is kept equal to its page's number.
  pageNum_ = Value;
  for (auto& o : objects_) o->Page = Value;
}

void TPvPage::SetShowHeader(bool Value) {
  // The preview is redrawn only when the flag actually changes; the same applies to the footer.
  if (Value == showHeader_) return;
  showHeader_ = Value;
  owner_->UpdatePreview();
}

void TPvPage::SetShowFooter(bool Value) {
  if (Value == showFooter_) return;
  showFooter_ = Value;
  owner_->UpdatePreview();
}

void TPvPage::SetSize(TMetafile& Metafile, int Ppi) {
  // Units become inches, then pixels at the given PPI. A4's 21000 units are 8.27 inches, which is
  // about 794 pixels at 96 PPI.
  Metafile.SetWidth(PvRound(UnitsToInches(owner_->PageWidth()->AsUnits) * Ppi));
  Metafile.SetHeight(PvRound(UnitsToInches(owner_->PageHeight()->AsUnits) * Ppi));
}

void TPvPage::Draw(TMetafile& Metafile, int Ppi) {
  // The metafile is rebuilt from the objects each time, so anything drawn before is discarded.
  Metafile.Clear();
  SetSize(Metafile, Ppi);
  TMetafileCanvas canvas(&Metafile, 0);
  TPvMargins& m = *owner_->Margins();
  // Clipping keeps objects inside the user margins. The right and bottom edges are the page's
  // pixel size less each margin's own rounded pixel size.
  if (m.ClipMargins()) {
    auto px = [Ppi](int32_t u) { return PvRound(UnitsToInches(u) * Ppi); };
    int32_t w = owner_->PageWidth()->AsUnits, h = owner_->PageHeight()->AsUnits;
    canvas.SetClipRect(Rect(px(m.Left()->AsUnits), px(m.Top()->AsUnits), px(w) - px(m.Right()->AsUnits),
                            px(h) - px(m.Bottom()->AsUnits)));
  }
  canvas.Font()->SetPixelsPerInch(Ppi);
  // Objects draw in list order at origin 0,0, so later objects cover earlier ones.
  for (auto& o : objects_) o->Draw(canvas, Ppi, TPoint{0, 0}, owner_);
  // Objects may leave a path or a clip behind; the header and footer stand on
  // the whole page.
  canvas.EndPath();
  canvas.RemoveClip();
  // A header or footer needs both the preview-wide visibility and this page's own flag.
  if (owner_->Header()->Visible() && showHeader_)
    owner_->Header()->Draw(canvas, Ppi, TPoint{0, 0}, pageNum_, owner_->NumPages());
  if (owner_->Footer()->Visible() && showFooter_)
    owner_->Footer()->Draw(canvas, Ppi, TPoint{0, 0}, pageNum_, owner_->NumPages());
}

void TPvPage::PrintPage() {
  if (!owner_->Printer()->PrinterInstalled()) {
    ShowPvError(owner_, PvErrNoPrinter);
    return;
  }
  // One page per sheet is forced for this print. Restore's destructor puts the previous setting
  // back on every way out of this function, including an exception from PrintRange.
  TPvPagesPerSheet kept = owner_->PagesPerSheet();
  owner_->SetPagesPerSheet(pvOnePage);
  struct Restore {
    TPvPreview* p;
    TPvPagesPerSheet v;
    ~Restore() { p->SetPagesPerSheet(v); }
  } restore{owner_, kept};
  owner_->PrintRange(pageNum_, pageNum_);
}

void TPvPage::LoadFromStream(TStream& Stream) {
  Clear();
  // The raw generation stores a count, then for each object its type id followed by its data.
  int32_t n = IntFromStream(Stream);
  for (int32_t i = 0; i < n; ++i) {
    int32_t id = IntFromStream(Stream);
    std::unique_ptr<TPvBaseObject> o = CreatePvObject(id, PvPieId);
    // Without a class the rest of the page cannot be found; stop here.
    if (!o) return;
    o->LoadFromStreamOld(Stream);
    AddObject(std::move(o));
  }
}

TPvPageList::~TPvPageList() {
  while (!pages_.empty()) pages_.pop_back();
}

TPvPage* TPvPageList::GetPage(int n) const {
  // Page numbers start at 1; a number out of range gives nullptr.
  if (n < 1 || n > NumPages()) return nullptr;
  return pages_[size_t(n - 1)].get();
}

TPvPage* TPvPageList::AddPage() {
  pages_.push_back(std::make_unique<TPvPage>(owner_));
  // A new page's number is the page count, so pages stay numbered 1 to n in order.
  pages_.back()->SetPageNum(NumPages());
  return pages_.back().get();
}

void TPvPageList::DeletePage(int n) {
  if (n < 1 || n > NumPages()) return;
  // After the erase every page is renumbered: deleting page 2 of 4 makes pages 3 and 4 become 2
  // and 3, along with their objects' Page fields.
  pages_[size_t(n - 1)]->Clear();
  pages_.erase(pages_.begin() + (n - 1));
  for (int i = 0; i < NumPages(); ++i) pages_[size_t(i)]->SetPageNum(i + 1);
}

// ---- the preview ----

TPvPreview::TPvPreview(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  // Until the state becomes idle, UpdatePreview and SetZoom return at once, so the partly built
  // preview is never laid out.
  state_ = pvCreating;
  busy_ = true;
  canvas_ = std::make_unique<TPvCanvas>(this);
  options_ = std::make_unique<TPvPreviewOptions>();
  pages_ = std::make_unique<TPvPageList>(this);
  margins_ = std::make_unique<TPvMargins>(this);
  footer_ = std::make_unique<TPvFooter>(this);
  header_ = std::make_unique<TPvHeader>(this);
  pageHeight_ = std::make_unique<TPvValue>();
  pageWidth_ = std::make_unique<TPvValue>();
  // The page image is held by a raw pointer and deleted explicitly in the destructor.
  pageImage_ = new TPvPageImage(this, margins_.get());
  pageImage_->SetBorderWidth(20);
  pageImage_->SetBorderColor(clBlack);
  SetBounds(Left(), Top(), 210, 297);
  SetBorderStyle(bsSingle);
  orientation_ = pvPortrait;
  paperSize_ = A4;
  // A4 portrait, 210 by 297 mm, in hundredths of a millimetre.
  pageWidth_->AsUnits = 21000;
  pageHeight_->AsUnits = 29700;
  pageImage_->SetBounds(0, 0, pageImage_->Width(), pageImage_->Height());
  pageImage_->SetParent(this);
  printer_ = std::make_unique<TPvPrinter>(this);
  currentPageNum_ = 1;
  // A preview starts with one blank page as the current page.
  NewPage();
  busy_ = false;
  state_ = pvIdle;
  UpdatePreview();
}

TPvPreview::~TPvPreview() {
  state_ = pvDestroying;
  // The companions hear first, while everything they might look at stands.
  auto notifications = std::move(freeNotifications_);
  for (auto& n : notifications) n.second();
  associated_.clear();
  // The page image, built with a pointer to the margins, is deleted before the margins are reset.
  delete pageImage_;
  pageImage_ = nullptr;
  margins_.reset();
  canvas_.reset();
  options_.reset();
  currentPage_ = nullptr;
  pages_.reset();
  footer_.reset();
  header_.reset();
  pageWidth_.reset();
  pageHeight_.reset();
  printer_.reset();
}

void TPvPreview::Loaded() {
  // Size-change handlers are hooked only here, so earlier size assignments never resize pages.
  pageHeight_->OnChange = [this](TObject*) { PageSizeChange(); };
  pageWidth_->OnChange = [this](TObject*) { PageSizeChange(); };
  HorzScrollBar()->SetPosition(0);
  VertScrollBar()->SetPosition(0);
  SetZoom(zoom_);
}

TPvShadow* TPvPreview::Shadow() {
  return pageImage_->Shadow();
}

void TPvPreview::SetShadow(const TPvShadow& Value) {
  pageImage_->Shadow()->Assign(Value);
  pageImage_->Invalidate();
}

void TPvPreview::PageSizeChange() {
  // While busy_ is set, for example between SetPageSize's two assignments, page resizing is
  // skipped.
  if (!busy_) ResizePages();
}

// ---- page set-up ----

void TPvPreview::SetPageSize(Extended Width, Extended Height, TPvMeasurement Measurement) {
  TStateGuard updating(*this, pvUpdating);
  busy_ = true;
  int32_t w = PvRound(ConvertValue(Width, Measurement, PvUnits));
  int32_t h = PvRound(ConvertValue(Height, Measurement, PvUnits));
  // Width and Height are given as portrait; in landscape they are stored swapped.
  if (orientation_ == pvPortrait) {
    pageWidth_->AsUnits = w;
    pageHeight_->AsUnits = h;
  } else {
    pageHeight_->AsUnits = w;
    pageWidth_->AsUnits = h;
  }
  // SetPageSize always leaves Custom; SetPage overwrites it afterwards with the size it chose.
  paperSize_ = Custom;
  busy_ = false;
}

void TPvPreview::SetPage(TPvPaperSize Value) {
  struct Size {
    Extended w, h;
    TPvMeasurement m;
  };
  // Rows are looked up by the paper-size value itself, so their order must follow the enumeration
  // from A3 up to the value before Custom; Custom keeps the current size.
  static const Size sizes[] = {{297, 420, PvMillimeters}, {210, 297, PvMillimeters},
                               {148, 210, PvMillimeters}, {105, 148, PvMillimeters},
                               {176, 250, PvMillimeters}, {163, 229, PvMillimeters},
                               {8.5L, 14, PvInches},      {8.5L, 11, PvInches}};
  if (Value >= A3 && Value < Custom) {
    const Size& s = sizes[Value];
    SetPageSize(s.w, s.h, s.m);
  }
  paperSize_ = Value;
  MessageToControls(PV_PAGESIZECHANGED, 0, 0);
  // The image is laid out again only when the preview is idle.
  if (state_ == pvIdle) SetZoom(zoom_);
}

void TPvPreview::SetOrientation(TPvOrientation Value) {
  if (Value == orientation_) return;
  orientation_ = Value;
  // Landscape puts the longer side across: 21000 by 29700 becomes 29700 by 21000. Setting the
  // current orientation again returns early.
  int32_t a = pageWidth_->AsUnits, b = pageHeight_->AsUnits;
  if (Value == pvLandscape) {
    pageWidth_->AsUnits = std::max(a, b);
    pageHeight_->AsUnits = std::min(a, b);
  } else {
    pageWidth_->AsUnits = std::min(a, b);
    pageHeight_->AsUnits = std::max(a, b);
  }
  ResizePages();
  MessageToControls(PV_ORIENTATIONCHANGED, 0, 0);
  if (OnChangeOrientation) OnChangeOrientation(this);
}

void TPvPreview::SetPagesPerSheet(TPvPagesPerSheet Value) {
  if (Value == pagesPerSheet_) return;
  // Companions hear only of a real change.
  pagesPerSheet_ = Value;
  MessageToControls(PV_PAGESPERSHEETCHANGED, 0, 0);
}

void TPvPreview::UsePrinterPageSize() {
  if (!printer_->PrinterInstalled()) {
    ShowPvError(this, PvErrNoPrinter);
    return;
  }
  int ppiX = printer_->PrinterPpiX(), ppiY = printer_->PrinterPpiY();
  // Guards the divisions below against a printer that reports no resolution.
  if (ppiX <= 0 || ppiY <= 0) return;
  // Printer pixels divided by PPI give inches, times 2540 gives units: 4960 pixels at 600 PPI give
  // 20997.
  int32_t w = PvRound(Extended(printer_->PrinterWidth()) / ppiX * 25.4L * 100);
  int32_t h = PvRound(Extended(printer_->PrinterHeight()) / ppiY * 25.4L * 100);
  pageWidth_->AsUnits = w;
  pageHeight_->AsUnits = h;
  paperSize_ = Custom;
  if (OnPageSizeChange) OnPageSizeChange(this);
  MessageToControls(PV_PAGESIZECHANGED, 0, 0);
  // A square sheet counts as landscape.
  TPvOrientation o = h <= w ? pvLandscape : pvPortrait;
  if (o != orientation_) {
    orientation_ = o;
    if (OnChangeOrientation) OnChangeOrientation(this);
    MessageToControls(PV_ORIENTATIONCHANGED, 0, 0);
  }
  SetZoom(zoom_);
}

void TPvPreview::PageSetupFromValues(const TPvBaseValueList& List, Extended) {
  // Keys 2.01 to 2.04 hold width, height, paper size and orientation. A paper size out of range
  // becomes Custom, and any orientation other than landscape becomes portrait.
  pageWidth_->AsUnits = PvDocumentLength(List.GetIntValue(2.01L));
  pageHeight_->AsUnits = PvDocumentLength(List.GetIntValue(2.02L));
  int32_t p = List.GetIntValue(2.03L);
  paperSize_ = p >= A3 && p <= Custom ? TPvPaperSize(p) : Custom;
  orientation_ = List.GetIntValue(2.04L) == pvLandscape ? pvLandscape : pvPortrait;
}

TPvUnits TPvPreview::AvailablePageWidth(TPvCoordsRelative Relative) {
  int32_t u = pageWidth_->AsUnits;
  switch (Relative) {
    case fromPage:
      break;
    case fromPrinterMargins:
      printer_->UpdatePrinterMargins();
      // Margins 0 and 2 are subtracted for width, 1 and 3 for height. For width, the header line
      // case equals the user margins, since header and footer take only height.
      u -= printer_->PrinterMargin(0).Units + printer_->PrinterMargin(2).Units;
      break;
    case fromUserMargins:
    case fromHeaderLine:
      u -= margins_->Left()->AsUnits + margins_->Right()->AsUnits;
      break;
  }
  return MakePvUnits(u);
}

TPvUnits TPvPreview::AvailablePageHeight(TPvCoordsRelative Relative) {
  int32_t u = pageHeight_->AsUnits;
  switch (Relative) {
    case fromPage:
      break;
    case fromPrinterMargins:
      printer_->UpdatePrinterMargins();
      u -= printer_->PrinterMargin(1).Units + printer_->PrinterMargin(3).Units;
      break;
    case fromUserMargins:
      u -= margins_->Top()->AsUnits + margins_->Bottom()->AsUnits;
      break;
    case fromHeaderLine:
      // From the header line, the header's and footer's heights also come off the margins' space.
      u -= margins_->Top()->AsUnits + margins_->Bottom()->AsUnits + header_->GetHeight()->AsUnits +
           footer_->GetHeight()->AsUnits;
      break;
  }
  return MakePvUnits(u);
}

// ---- pages ----

void TPvPreview::NewPage() {
  busy_ = true;
  // The page being left is drawn into its metafile before the new page becomes current.
  if (currentPage_) currentPage_->Draw(*currentPage_->Metafile(), ScreenPPI());
  TPvPage* page = pages_->AddPage();
  // The new page is drawn and shown through SetCurrentPageNum.
  SetCurrentPageNum(page->PageNum());
  MessageToControls(PV_NUMPAGESCHANGED, 0, 0);
  if (OnNewPage) OnNewPage(this);
  busy_ = false;
}

void TPvPreview::DeletePages(int First, int Last) {
  // The range is clipped to the existing pages.
  First = std::max(First, 1);
  Last = std::min(Last, NumPages());
  // Deleting from the last page down means the pages still to be deleted keep their numbers.
  for (int n = Last; n >= First; --n) {
    // The current page is not left pointing at a freed page.
    if (pages_->GetPage(n) == currentPage_) currentPage_ = nullptr;
    pages_->DeletePage(n);
  }
  // A current page that stays keeps its number, which may have moved.
  if (currentPage_) currentPageNum_ = currentPage_->PageNum();
}

void TPvPreview::DeletePage(int n) {
  // The viewer stays on the same number when it still exists, otherwise on the last page. On page
  // 5 of 5, deleting page 5 leaves page 4 shown.
  int old = currentPageNum_;
  DeletePages(n, n);
  // A preview is never left without a page.
  if (NumPages() == 0) {
    currentPage_ = nullptr;
    NewPage();
  }
  SetCurrentPageNum(old <= NumPages() ? old : NumPages());
}

void TPvPreview::DeleteAllPages(bool AddBlank) {
  DeletePages(1, NumPages());
  currentPage_ = nullptr;
  if (AddBlank) NewPage();
}

void TPvPreview::Clear() {
  // Clear leaves one blank page and resets the canvas's colours to white fill and black pen.
  DeleteAllPages(true);
  canvas_->Brush()->SetColor(clWhite);
  canvas_->Pen()->SetColor(clBlack);
  UpdatePreview();
  if (OnClear) OnClear(this);
}

TPvPage* TPvPreview::GetPage(int n) {
  TPvPage* p = pages_->GetPage(n);
  if (!p) {
    // An out-of-range number reports the error and hands back the current page instead.
    ShowPvError(this, PvErrPageRange);
    return currentPage_;
  }
  return p;
}

TMetafile* TPvPreview::GetMetaFile(int n) {
  TPvPage* p = pages_->GetPage(n);
  // Unlike GetPage, this reports no error and returns nullptr.
  return p ? p->Metafile() : nullptr;
}

void TPvPreview::SetCurrentPageNum(int n) {
  if (n < 1 || n > NumPages()) {
    ShowPvError(this, PvErrPageRange);
    return;
  }
  currentPageNum_ = n;
  currentPage_ = pages_->GetPage(n);
  // The page is redrawn from its objects before the image shows its metafile.
  currentPage_->Draw(*currentPage_->Metafile(), ScreenPPI());
  pageImage_->SetMetaFile(*currentPage_->Metafile());
  if (OnPageChange) OnPageChange(this, n);
  MessageToControls(PV_PAGECHANGED, 0, 0);
}

void TPvPreview::FirstPage() {
  // Nothing happens at the first page; the next three methods likewise stop at their boundaries.
  if (currentPageNum_ < 2) return;
  SetCurrentPageNum(1);
  if (OnPageChange) OnPageChange(this, currentPageNum_);
}

void TPvPreview::PreviousPage() {
  if (currentPageNum_ < 2) return;
  SetCurrentPageNum(currentPageNum_ - 1);
  if (OnPageChange) OnPageChange(this, currentPageNum_);
}

void TPvPreview::NextPage() {
  if (currentPageNum_ >= NumPages()) return;
  SetCurrentPageNum(currentPageNum_ + 1);
  if (OnPageChange) OnPageChange(this, currentPageNum_);
}

void TPvPreview::LastPage() {
  if (currentPageNum_ >= NumPages()) return;
  SetCurrentPageNum(NumPages());
  if (OnPageChange) OnPageChange(this, currentPageNum_);
}

// ---- zoom and layout ----

int TPvPreview::ImageWidth(int z) const {
  // The page's pixels at zoom z, plus the gap on both sides, plus the shadow. A4 at 96 PPI and
  // zoom 150 gives 1191 + 40 + the shadow width.
  return PvRound(ScreenPPI() * UnitsToInches(pageWidth_->AsUnits) * z / 100) + 40 +
         pageImage_->Shadow()->Width();
}

int TPvPreview::ImageHeight(int z) const {
  return PvRound(ScreenPPI() * UnitsToInches(pageHeight_->AsUnits) * z / 100) + 40 +
         pageImage_->Shadow()->Width();
}

void TPvPreview::SetZoom(int Value) {
  // Zoom requests are ignored unless the preview is idle.
  if (state_ != pvIdle) return;
  ApplyZoom(Value);
  UpdatePreview();
}

void TPvPreview::ApplyZoom(int Value) {
  TStateGuard zooming(*this, pvZooming);
  // The request is clamped to the zoom limits.
  int z = Value;
  if (z > maxZoom_) z = maxZoom_;
  if (z < minZoom_) z = minZoom_;
  TControlScrollBar* hb = HorzScrollBar();
  TControlScrollBar* vb = VertScrollBar();
  const int cw = ClientWidth(), ch = ClientHeight();
  // The 0.1 keeps the divisor from being 0 when the range equals the width.
  Extended hRatio = hb->Position() / (hb->Range() - (cw + 0.1L));
  Extended vRatio = vb->Position() / (vb->Range() - (ch + 0.1L));
  // With auto range off, the bars are reset to 0 and the image resized, so the new range is taken
  // in one step.
  DisableAutoRange();
  int iw = ImageWidth(z), ih = ImageHeight(z);
  hb->SetPosition(0);
  vb->SetPosition(0);
  pageImage_->SetBounds(0, 0, iw, ih);
  EnableAutoRange();
  if (Parent()) {
    const int cw2 = ClientWidth(), ch2 = ClientHeight();
    if (hb->IsScrollBarVisible() && iw >= cw2) {
      // The old fraction is restored: ratio 0.5, range 2000 and a client 600 wide give position
      // 700.
      hb->SetPosition(PvRound((hb->Range() - cw2) / 100.0L * (hRatio * 100)));
    } else if (iw < cw2) {
      // An image narrower than the client is centred instead of scrolled.
      pageImage_->SetLeft((cw2 - iw) / 2);
    }
    if (vb->IsScrollBarVisible() && ih >= ch2) {
      vb->SetPosition(PvRound((vb->Range() - ch2) / 100.0L * (vRatio * 100)));
    } else if (ih < ch2) {
      pageImage_->SetTop((ch2 - ih) / 2);
    }
  }
  // OnZoom gets the old and new zoom before zoom_ changes.
  if (OnZoom) OnZoom(this, zoom_, z);
  zoom_ = z;
}

void TPvPreview::ZoomIn() {
  // Proportional style adds half: 100 becomes 150. ZoomOut takes half off, so 100 becomes 50.
  // ApplyZoom clamps both.
  SetZoom(zoomStyle_ == pvFixedZoom ? zoom_ + zoomIncrement_ : zoom_ + zoom_ / 2);
}

void TPvPreview::ZoomOut() {
  SetZoom(zoomStyle_ == pvFixedZoom ? zoom_ - zoomIncrement_ : zoom_ - zoom_ / 2);
}

// The control's own size, border and scroll bars included, less the 20
// pixels the page image keeps around the page on either side.
int TPvPreview::GetFitToWidthZoom() {
  Extended page = UnitsToInches(pageWidth_->AsUnits) * ScreenPPI();
  if (page <= 0) return zoom_;
  // A control 834 wide and an A4 page of 793.7 pixels give (834 - 40) / 793.7 × 100, truncated to
  // 100.
  return int(std::trunc((Width() - 40) / page * 100));
}

int TPvPreview::GetFitToHeightZoom() {
  Extended page = UnitsToInches(pageHeight_->AsUnits) * ScreenPPI();
  if (page <= 0) return zoom_;
  return int(std::trunc((Height() - 40) / page * 100));
}

void TPvPreview::FitWidth() {
  // Five points less than the computed fit.
  SetZoom(GetFitToWidthZoom() - 5);
}

void TPvPreview::FitHeight() {
  SetZoom(GetFitToHeightZoom());
}

void TPvPreview::FitWholePage() {
  // The smaller zoom makes the page fit both ways.
  SetZoom(MinI(GetFitToWidthZoom(), GetFitToHeightZoom()));
}

void TPvPreview::ScrollToPosition(int HorzPercent, int VertPercent) {
  // A value of -1 leaves that bar alone; other values are percentages of the bar's range.
  if (HorzPercent != -1)
    HorzScrollBar()->SetPosition(PvRound(HorzScrollBar()->Range() / 100.0L * HorzPercent));
  if (VertPercent != -1)
    VertScrollBar()->SetPosition(PvRound(VertScrollBar()->Range() / 100.0L * VertPercent));
}

void TPvPreview::UpdatePreview() {
  // The guard marks the preview as updating, so nested UpdatePreview or SetZoom calls do nothing.
  if (state_ != pvIdle) return;
  {
    TStateGuard updating(*this, pvUpdating);
    UpdateImage();
  }
  // Companions are told of the update only when instant preview is on.
  if (instantPreview_) MessageToControls(PV_PREVIEWUPDATED, 0, 0);
}

void TPvPreview::UpdateImage() {
  busy_ = true;
  if (currentPage_) currentPage_->Draw(*currentPage_->Metafile(), ScreenPPI());
  DisableAutoRange();
  int shadow = pageImage_->Shadow()->Width();
  // The same size as ImageWidth at zoom_, except that here the rounding also covers the 40.
  int iw = PvRound(ScreenPPI() * UnitsToInches(pageWidth_->AsUnits) * zoom_ / 100 + 40) + shadow;
  int ih = PvRound(ScreenPPI() * UnitsToInches(pageHeight_->AsUnits) * zoom_ / 100 + 40) + shadow;
  int left = pageImage_->Left(), top = pageImage_->Top();
  const int cw = ClientWidth(), ch = ClientHeight();
  // A dimension smaller than the client is centred; otherwise the image keeps its current left or
  // top.
  if (iw < cw) left = PvRound((cw - iw - 0) / 2.0L);
  if (ih < ch) top = PvRound((ch - ih - 0) / 2.0L);
  pageImage_->SetBounds(left, top, iw, ih);
  EnableAutoRange();
  if (currentPage_) pageImage_->SetMetaFile(*currentPage_->Metafile());
  busy_ = false;
}

void TPvPreview::RedrawPages() {
  // Every page's metafile is rebuilt at screen PPI.
  for (int n = 1; n <= NumPages(); ++n)
    pages_->GetPage(n)->Draw(*pages_->GetPage(n)->Metafile(), ScreenPPI());
  Invalidate();
  pageImage_->Invalidate();
}

void TPvPreview::ResizePages() {
  // Only the metafiles' sizes change here. SetZoom, through UpdatePreview, redraws the current
  // page.
  for (int n = 1; n <= NumPages(); ++n)
    pages_->GetPage(n)->SetSize(*pages_->GetPage(n)->Metafile(), ScreenPPI());
  SetZoom(zoom_);
}

void TPvPreview::RefreshChild() {
  MessageToControls(PV_PREVIEWUPDATED, 0, 0);
}

void TPvPreview::Resize() {
  TScrollingWinControl::Resize();
  // The pageImage_ check skips resizes that come before the page image exists.
  if (state_ == pvIdle && pageImage_) SetZoom(zoom_);
}

// ---- companions ----

void TPvPreview::AddAssociatedComponent(TComponent* C) {
  // Null and duplicate registrations are ignored.
  if (C && std::find(associated_.begin(), associated_.end(), C) == associated_.end())
    associated_.push_back(C);
}

void TPvPreview::RemoveAssociatedComponent(TComponent* C) {
  associated_.erase(std::remove(associated_.begin(), associated_.end(), C), associated_.end());
}

void TPvPreview::MessageToControls(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  // A handler may register or remove components; the list is walked as it
  // was when the message went out, skipping the ones removed meanwhile.
  std::vector<TComponent*> targets = associated_;
  for (TComponent* c : targets) {
    if (std::find(associated_.begin(), associated_.end(), c) == associated_.end()) continue;
    // Only components that are controls get the message.
    if (auto* control = dynamic_cast<TControl*>(c)) control->Perform(Msg, WParam, LParam);
  }
}

void TPvPreview::AddFreeNotification(TObject* Who, std::function<void()> Removed) {
  // One callback is kept per object; adding again replaces the earlier one.
  RemoveFreeNotification(Who);
  freeNotifications_.emplace_back(Who, std::move(Removed));
}

void TPvPreview::RemoveFreeNotification(TObject* Who) {
  freeNotifications_.erase(std::remove_if(freeNotifications_.begin(), freeNotifications_.end(),
                                          [Who](const auto& n) { return n.first == Who; }),
                           freeNotifications_.end());
}

void TPvPreview::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case PV_GRIDPRINT:
      // Grid output renders only into an idle preview and gives the idle
      // state back when the last output under way ends; a start while
      // another operation holds the state leaves that state alone.
      if (Message.WParam == 0) {
        // WParam 0 starts an output, any other value ends one. From idle, two starts leave the
        // count at 2 in rendering state, the first end leaves 1, and the second end returns to
        // idle.
        if (gridPrints_ > 0 || state_ == pvIdle) {
          if (gridPrints_++ == 0) state_ = pvRendering;
        }
      } else if (gridPrints_ > 0 && --gridPrints_ == 0) {
        state_ = pvIdle;
      }
      break;
    case PV_MARGINSCHANGED:
      if (OnChangeMargins) OnChangeMargins(this);
      break;
    case CM_MOUSELEAVE:
      Screen()->SetCursor(crDefault);
      break;
    default:
      break;
  }
  // The base class always sees the message after these cases.
  TScrollingWinControl::WndProc(Message);
}

// ---- printer ----

void TPvPreview::SetPrinterIndex(int Value) {
  // Nothing happens with no printer installed or when the index is already set; the bin setter
  // below does the same.
  if (!printer_->PrinterInstalled() || Value == printer_->GetPrinterIndex()) return;
  printer_->SetPrinterIndex(Value);
  MessageToControls(PV_PRINTERCHANGED, 0, 0);
  if (OnChangePrinter) OnChangePrinter(this);
}

void TPvPreview::SetPrinterBinIndex(int Value) {
  if (!printer_->PrinterInstalled() || Value == printer_->GetPrinterBinIndex()) return;
  printer_->SetPrinterBinIndex(Value);
  MessageToControls(PV_BINCHANGED, 0, 0);
}

void TPvPreview::Print() {
  PrintRange(1, NumPages());
}

void TPvPreview::PrintCurrentPage() {
  PrintRange(currentPageNum_, currentPageNum_);
}

void TPvPreview::PrintRange(int From, int To) {
  // BeforePrint fires even when no printer is installed, and AfterPrint follows on every path.
  if (BeforePrint) BeforePrint(this);
  if (!printer_->PrinterInstalled()) {
    // The sheet's geometry comes from the printer; without one nothing can be laid out.
    ShowPvError(this, PvErrNoPrinter);
    if (AfterPrint) AfterPrint(this);
    return;
  }
  // Pages outside the document are not printed.
  From = std::max(From, 1);
  // If From ends above To, the loop prints nothing.
  To = std::min(To, NumPages());
  const bool landscape = orientation_ == pvLandscape;
  // A job that is already open takes the pages as further sheets of its own,
  // in the orientation it has; it stays open for whoever opened it.
  const bool joined = printer_->JobOpen();
  // Finish runs on every return below, including the early one when no canvas is obtained.
  struct Finish {
    TPvPreview* p;
    bool ownJob;
    TPrinterOrientation before;
    ~Finish() {
      if (ownJob) {
        if (p->printer_->Printing()) p->printer_->EndDoc();
        p->printer_->SetOrientation(before);
      }
      if (p->AfterPrint) p->AfterPrint(p);
    }
  } finish{this, !joined, printer_->GetOrientation()};
  if (!joined) {
    // Two pages share a sheet turned against them; one or four keep the
    // document's orientation. The printer gets its own back afterwards.
    const bool sheetLandscape = pagesPerSheet_ == pvTwoPage ? !landscape : landscape;
    printer_->SetOrientation(sheetLandscape ? poLandscape : poPortrait);
  }
  const TPoint offset = printer_->GetOffset();
  const int W = printer_->PrinterWidth(), H = printer_->PrinterHeight();
  const int ppi = printer_->PrinterPpiX();
  // The sheet's place for each page, and the scale that fits a page of the
  // document's orientation (on this paper) into it. Two pages split the
  // sheet along its longer side.
  const bool wide = W > H;
  // A portrait document at two per sheet prints on a landscape sheet of 7016 by 4960. That gives
  // cells 3508 by 4960 and pages 4960 by 7016, so the scale is min(0.707, 0.707).
  int cellW = W, cellH = H;
  if (pagesPerSheet_ == pvTwoPage) (wide ? cellW : cellH) /= 2;
  if (pagesPerSheet_ == pvFourPage) cellW /= 2, cellH /= 2;
  // The page's size is the sheet's size turned to the document's orientation.
  const int pageW = landscape ? std::max(W, H) : std::min(W, H);
  const int pageH = landscape ? std::min(W, H) : std::max(W, H);
  const Extended scale = std::min(Extended(cellW) / std::max(pageW, 1), Extended(cellH) / std::max(pageH, 1));
  if (!joined) {
    printer_->BeginDoc();
  } else if (printer_->SheetUsed() && From <= To) {
    printer_->NewPage();
  }
  TCanvas* canvas = printer_->GetCanvas();
  if (!canvas) return;
  int printed = 0;
  for (int n = From; n <= To; ++n) {
    // With one page per sheet, each page fills the whole sheet.
    TRect r = Rect(0, 0, W, H);
    if (pagesPerSheet_ == pvTwoPage) {
      if (wide) {
        // The half follows the page number's parity, not its place in the range: odd pages take
        // the left or top half, even pages the other.
        r = n % 2 == 1 ? Rect(0, 0, W / 2, H) : Rect(W / 2, 0, W, H);
      } else {
        r = n % 2 == 1 ? Rect(0, 0, W, H / 2) : Rect(0, H / 2, W, H);
      }
    } else if (pagesPerSheet_ == pvFourPage) {
      // Remainder 1 is top left, 2 top right, 3 bottom left and 0 bottom right.
      switch (n % 4) {
        case 1:
          r = Rect(0, 0, W / 2, H / 2);
          break;
        case 2:
          r = Rect(W / 2, 0, W, H / 2);
          break;
        case 3:
          r = Rect(0, H / 2, W / 2, H);
          break;
        default:
          r = Rect(W / 2, H / 2, W, H);
          break;
      }
    }
    TPvPage* page = pages_->GetPage(n);
    // Fonts are sized at the printer's PPI, not the screen's.
    canvas->Font()->SetPixelsPerInch(ppi);
    if (header_->Visible()) header_->Print(*canvas, scale, r, offset, ppi, this, n);
    if (footer_->Visible()) footer_->Print(*canvas, scale, r, offset, ppi, this, n);
    for (int i = 0; i < page->ObjectCount(); ++i)
      page->Objects(i)->Print(*canvas, scale, r, offset, ppi, this);
    // As in TPvPage::Draw, a path or clip left by one page's objects is cleared before the next
    // page.
    canvas->EndPath();
    canvas->RemoveClip();
    printer_->MarkSheetUsed();
    // At four pages per sheet, printing pages 1 to 6 starts a new sheet only after page 4; after
    // page 6, n equals To and no sheet is added.
    bool sheetDone = pagesPerSheet_ == pvOnePage || (pagesPerSheet_ == pvTwoPage && n % 2 == 0) ||
                     (pagesPerSheet_ == pvFourPage && n % 4 == 0);
    if (n < To && sheetDone) printer_->NewPage();
    ++printed;
    // Progress counts pages printed against the size of the clipped range.
    if (OnPrintProgress) OnPrintProgress(this, printed, To - From + 1);
  }
}

// ---- tokens ----

namespace {

void ReplaceAll(AnsiString& text, const AnsiString& token, const AnsiString& value) {
  // The same as replacing one occurrence at a time from the start until none
  // is left: the values (digits, a date, a time) hold no brace, so a
  // replacement never makes a new token. One pass keeps long texts linear.
  size_t at = text.find(token);
  if (at == AnsiString::npos) return;
  // Text is copied between matches into a new string. "{PAGE} of {PAGE}" with value 3 becomes "3
  // of 3".
  AnsiString out;
  out.reserve(text.size());
  size_t from = 0;
  for (; at != AnsiString::npos; at = text.find(token, from)) {
    out.append(text, from, at - from);
    out += value;
    from = at + token.size();
  }
  out.append(text, from, AnsiString::npos);
  text.swap(out);
}

}  // namespace

AnsiString TPvPreview::Tokenize(const AnsiString& Text, int Page) {
  AnsiString s = Text;
  // Text without a brace is returned unchanged, without reading the clock.
  if (s.find('{') == AnsiString::npos) return s;
  // One clock reading serves both the date and the time, so they always agree.
  TDateTime now = Now();
  ReplaceAll(s, "{DATE}", FormatDateTime("dd-mmm-yyyy", now));
  ReplaceAll(s, "{TIME}", FormatDateTime("hh:nn", now));
  // The page number comes from the caller; the total comes from the preview.
  ReplaceAll(s, "{PAGE}", IntToStr(Page));
  ReplaceAll(s, "{NUMPAGES}", IntToStr(NumPages()));
  return s;
}
