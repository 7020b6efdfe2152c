#include "preview/pvthumbnails.h"

#include <QWidget>

#include "preview/pvcanvas.h"
#include "preview/pvpreview.h"

TPvThumbPage::TPvThumbPage(TPvThumbnail* Owner, TPvPreview* Preview)
    : TPvCustomPage(Owner, Preview, nullptr), thumbnail_(Owner) {
  Shadow()->SetWidth(2);
}

void TPvThumbPage::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  thumbnail_->MouseDown(Button, Shift, X, Y);
  TPvCustomPage::MouseDown(Button, Shift, X, Y);
}

TPvThumbnail::TPvThumbnail(TPvThumbnails* Owner, int PageNum)
    : TWinControl(Owner), owner_(Owner), pageNum_(PageNum) {
  SetWidget(new QWidget());
  label_ = new TLabel(this);
  page_ = new TPvThumbPage(this, Owner->Preview());
  page_->SetPopupMenu(Owner->ThumbPopup());
}

void TPvThumbnail::SetCaption(const AnsiString& Template) {
  AnsiString text = Template;
  AnsiString number = IntToStr(pageNum_);
  for (size_t at = text.find('#'); at != AnsiString::npos; at = text.find('#', at + number.size()))
    text.replace(at, 1, number);
  label_->SetCaption(text);
}

void TPvThumbnail::ResizeContents() {
  const int caption = owner_->CaptionHeight();
  page_->Shadow()->SetWidth(2);
  page_->SetBorderWidth(3);
  int shadow = page_->Shadow()->Width();
  page_->SetBounds(3, 3, Width() - 10 + shadow, Height() - 10 + shadow - caption);
  page_->SetParent(this);
  SetCaption(owner_->PageCaptions());
  label_->SetVisible(caption > 0);
  label_->SetTop(page_->Height() + 6);
  label_->SetLeft((Width() - label_->Width()) / 2);
  label_->SetParent(this);
}

void TPvThumbnail::InvalidateThumb() {
  Invalidate();
  TColor colour = owner_->Highlight() && owner_->ItemIndex() == pageNum_ ? clBlue : clBlack;
  page_->SetBorderColor(colour);
  label_->Font()->SetColor(colour);
  page_->Invalidate();
}

void TPvThumbnail::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TWinControl::MouseDown(Button, Shift, X, Y);
  TPvPreview* p = owner_->Preview();
  if (!p) return;
  if (owner_->ItemIndex() != pageNum_) {
    p->SetCurrentPageNum(pageNum_);
    owner_->SetItemIndex(pageNum_);
    owner_->UpdatePage(pageNum_);
  }
  if (owner_->OnThumbMouseDown) owner_->OnThumbMouseDown(this, Button, Shift, p->GetPage(pageNum_));
}

TPvThumbnails::TPvThumbnails(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  state_ = pvThumbCreating;
  SetBounds(Left(), Top(), 250, 124);
  SetBorderStyle(bsSingle);
  HorzScrollBar()->SetTracking(true);
  VertScrollBar()->SetTracking(true);
  state_ = pvThumbIdle;
}

TPvThumbnails::~TPvThumbnails() = default;

Extended TPvThumbnails::GetVersion() const {
  return PvFileVersion;
}

void TPvThumbnails::SetPreview(TPvPreview* Value) {
  if (!Value) return;
  // Thumbnails made for another preview show its pages: they go with it.
  if (Value != Preview()) DeleteThumbnails();
  link_.Set(Value);
  UpdateThumbnails();
}

void TPvThumbnails::DeleteThumbnails() {
  while (!thumbs_.empty()) DeleteThumbnail();
}

void TPvThumbnails::SetEnabled(bool Value) {
  if (Value == Enabled()) return;
  TScrollingWinControl::SetEnabled(Value);
  UpdateThumbnails();
}

void TPvThumbnails::SetHighlight(bool Value) {
  if (Value == highlight_) return;
  highlight_ = Value;
  UpdateThumbnails();
}

void TPvThumbnails::SetPageCaptions(const AnsiString& Value) {
  captions_ = Value;
  UpdateThumbnails();
}

void TPvThumbnails::SetShowCaption(bool Value) {
  showCaption_ = Value;
  captionHeight_ = Value ? 14 : 0;
  if (state_ == pvThumbIdle) UpdateThumbnails();
}

void TPvThumbnails::SetThumbPopup(TPopupMenu* Value) {
  for (TPvThumbnail* t : thumbs_) t->ThumbPage()->SetPopupMenu(Value);
  popup_ = Value;
}

void TPvThumbnails::SetThumbSize(int Value) {
  if (Value < 1 || Value > 20) {
    ShowPvError(this, PvErrThumbSize);
    return;
  }
  if (Value == thumbSize_) return;
  thumbSize_ = Value;
  if (state_ == pvThumbIdle) UpdateThumbnails();
}

void TPvThumbnails::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case PV_PAGECHANGED:
    case PV_NUMPAGESCHANGED:
    case PV_ORIENTATIONCHANGED:
    case PV_PAGESIZECHANGED:
    case PV_PREVIEWUPDATED:
      UpdateThumbnails();
      break;
    default:
      break;
  }
  TScrollingWinControl::WndProc(Message);
}

void TPvThumbnails::UpdateThumbnails() {
  if (!Enabled()) return;
  SyncronizePages();
  ResizeThumbnails();
  RepositionThumbnails();
  RedrawThumbnails();
}

void TPvThumbnails::AddThumbnail() {
  thumbs_.push_back(new TPvThumbnail(this, int(thumbs_.size()) + 1));
}

void TPvThumbnails::DeleteThumbnail() {
  if (thumbs_.empty()) return;
  delete thumbs_.back();
  thumbs_.pop_back();
}

void TPvThumbnails::SyncronizePages() {
  if (!Preview()) return;
  while (int(thumbs_.size()) < Preview()->NumPages()) AddThumbnail();
  while (int(thumbs_.size()) > Preview()->NumPages()) DeleteThumbnail();
}

void TPvThumbnails::ResizeThumbnails() {
  if (!Preview() || thumbs_.empty()) return;
  int w = PvRound(Preview()->PageWidth()->AsMm() * thumbSize_ / 10 / 2);
  int h = PvRound(Preview()->PageHeight()->AsMm() * thumbSize_ / 10 / 2);
  for (TPvThumbnail* t : thumbs_) {
    int shadow = t->ThumbPage()->Shadow()->Width();
    t->SetBounds(t->Left(), t->Top(), w + 10 + shadow, h + 10 + shadow + captionHeight_);
    t->ResizeContents();
  }
}

void TPvThumbnails::RepositionThumbnails() {
  if (thumbs_.empty()) return;
  DisableAutoRange();
  const int hp = HorzScrollBar()->Position(), vp = VertScrollBar()->Position();
  const int columns = std::max(1, gridWidth_);
  for (size_t i = 0; i < thumbs_.size(); ++i) {
    TPvThumbnail* t = thumbs_[i];
    int x = 0, y = 0;
    switch (layout_) {
      case pvThumbHorz:
        x = int(i) * t->Width() - hp;
        y = -vp;
        break;
      case pvThumbVert:
        x = -hp;
        y = int(i) * t->Height() - vp;
        break;
      case pvThumbGrid:
        x = int(i) % columns * t->Width() - hp;
        y = int(i) / columns * t->Height() - vp;
        break;
    }
    if (x != t->Left() || y != t->Top()) t->SetBounds(x, y, t->Width(), t->Height());
    if (!t->Parent()) t->SetParent(this);
  }
  EnableAutoRange();
}

void TPvThumbnails::RedrawThumbnails() {
  if (!Enabled() || !Preview()) return;
  for (size_t i = 0; i < thumbs_.size(); ++i) {
    itemIndex_ = Preview()->CurrentPageNum();
    TPvPage* page = Preview()->GetPage(int(i) + 1);
    page->Draw(*page->Metafile(), ScreenPPI());
    thumbs_[i]->ThumbPage()->SetMetaFile(*page->Metafile());
    UpdatePage(int(i) + 1);
  }
  if (scrollIntoView_ && itemIndex_ >= 1 && itemIndex_ <= int(thumbs_.size()))
    ScrollInView(thumbs_[size_t(itemIndex_ - 1)]);
}

void TPvThumbnails::SetItemIndex(int n) {
  if (n == itemIndex_) return;
  previousIndex_ = itemIndex_;
  itemIndex_ = n;
  UpdatePage(n);
}

void TPvThumbnails::UpdatePage(int n) {
  if (previousIndex_ > 0 && previousIndex_ <= int(thumbs_.size()))
    thumbs_[size_t(previousIndex_ - 1)]->InvalidateThumb();
  if (n >= 1 && n <= int(thumbs_.size())) thumbs_[size_t(n - 1)]->InvalidateThumb();
}
