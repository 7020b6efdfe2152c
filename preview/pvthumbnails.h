// Page thumbnails that follow a preview: one small page picture with a
// caption per page, in a row, a column or a grid; the current page is
// highlighted, and a click makes its page current.
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/menus.h"
#include "platform/gui/scrolling.h"
#include "platform/gui/stdctrls.h"
#include "preview/pvcustompage.h"
#include "preview/pvlink.h"

class TPvPreview;
class TPvPage;
class TPvThumbnails;
class TPvThumbnail;

enum TPvThumbNailLayout { pvThumbHorz, pvThumbVert, pvThumbGrid };
enum TThumbnailState { pvThumbCreating, pvThumbIdle };

using TPvThumbMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, TPvPage* APage)>;

class TPvThumbPage : public TPvCustomPage {
 public:
  TPvThumbPage(TPvThumbnail* Owner, TPvPreview* Preview);

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  TPvThumbnail* thumbnail_;
};

class TPvThumbnail : public TWinControl {
 public:
  TPvThumbnail(TPvThumbnails* Owner, int PageNum);
  int PageNum() const { return pageNum_; }
  TLabel* CaptionLabel() { return label_; }
  TPvThumbPage* ThumbPage() { return page_; }
  // Every "#" of the template becomes the page number.
  void SetCaption(const AnsiString& Template);
  void ResizeContents();
  // Repaints, in blue when highlighted, else black.
  void InvalidateThumb();
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  TPvThumbnails* owner_;
  int pageNum_;
  TLabel* label_;
  TPvThumbPage* page_;
};

class TPvThumbnails : public TScrollingWinControl {
 public:
  explicit TPvThumbnails(TComponent* AOwner);
  ~TPvThumbnails() override;

  TPvPreview* Preview() const { return link_.Preview(); }
  // Follows the given preview, and it alone; nullptr changes nothing.
  void SetPreview(TPvPreview* Value);
  // When disabled, UpdateThumbnails does nothing.
  void SetEnabled(bool Value) override;
  int GridWidth() const { return gridWidth_; }
  // Below 1 counts as 1.
  void SetGridWidth(int Value) { gridWidth_ = Value; }
  bool Highlight() const { return highlight_; }
  void SetHighlight(bool Value);
  TPvThumbNailLayout Layout() const { return layout_; }
  void SetLayout(TPvThumbNailLayout Value) { layout_ = Value; }
  const AnsiString& PageCaptions() const { return captions_; }
  void SetPageCaptions(const AnsiString& Value);
  bool ScrollIntoView() const { return scrollIntoView_; }
  void SetScrollIntoView(bool Value) { scrollIntoView_ = Value; }
  bool ShowCaption() const { return showCaption_; }
  void SetShowCaption(bool Value);
  TPopupMenu* ThumbPopup() const { return popup_; }
  void SetThumbPopup(TPopupMenu* Value);
  int ThumbSize() const { return thumbSize_; }
  // 1 to 20; another value shows the error box and changes nothing.
  void SetThumbSize(int Value);
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int n);
  int CaptionHeight() const { return captionHeight_; }
  int ThumbnailCount() const { return int(thumbs_.size()); }
  TPvThumbnail* Thumbnails(int i) const { return thumbs_.at(size_t(i)); }
  Extended GetVersion() const;

  void UpdateThumbnails();
  void SyncronizePages();
  void ResizeThumbnails();
  void RepositionThumbnails();
  void RedrawThumbnails();
  void AddThumbnail();
  void DeleteThumbnail();
  void UpdatePage(int n);
  void UpdatePageMetafile(int) {}

  TPvThumbMouseEvent OnThumbMouseDown;

 protected:
  void WndProc(TMessage& Message) override;

 private:
  friend class TPvThumbnail;
  void DeleteThumbnails();
  // A preview that goes first takes its thumbnails with it.
  TPvPreviewLink link_{this, true, [this] { DeleteThumbnails(); }};
  std::vector<TPvThumbnail*> thumbs_;
  int gridWidth_ = 4;
  bool highlight_ = true;
  TPvThumbNailLayout layout_ = pvThumbHorz;
  AnsiString captions_ = "Page: #";
  bool scrollIntoView_ = true;
  bool showCaption_ = true;
  TPopupMenu* popup_ = nullptr;
  int thumbSize_ = 5;
  int itemIndex_ = -1;
  int previousIndex_ = -1;
  int captionHeight_ = 14;
  TThumbnailState state_ = pvThumbCreating;
};
