// The preview: a scrolling control that owns a document of pages, the page
// set-up (paper size, orientation, pages per sheet, margins, header and
// footer), the drawing canvas through which an application fills the pages,
// the printer wrapper and the on-screen page image. Companion controls follow
// it through numbered messages (7025 to 7034) sent to the components
// registered with AddAssociatedComponent.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/scrolling.h"
#include "preview/pvconst.h"
#include "preview/pvcustompage.h"
#include "preview/pvdrawcanvas.h"
#include "preview/pvheaderfooter.h"
#include "preview/pvobjects.h"
#include "preview/pvprinter.h"

class TPvPreview;
class TPvPageImage;
namespace pv {
class DocumentFile;
}

enum TPreviewState {
  pvCreating,
  pvIdle,
  pvUpdating,
  pvZooming,
  pvLoading,
  pvSaving,
  pvRendering,
  pvDestroying
};
enum TPvZoomStyle { pvFixedZoom, pvVariableZoom };

class TPvPreviewOptions : public TObject {
 public:
  bool AllowPanning = true;
  bool AllowDragZoom = true;
  bool AllowMouseZoom = true;
  bool CenterOnMouseZoom = true;
  // Kept for the form definitions that set them; printing does not read them.
  TPvPrintColor PrintColor = pvColor;
  TPvDitherType DitherType = pvNone;
};

class TPvPage : public TObject {
 public:
  explicit TPvPage(TPvPreview* Owner);
  ~TPvPage() override;

  TMetafile* Metafile() { return metafile_.get(); }
  int ObjectCount() const { return int(objects_.size()); }
  TPvBaseObject* Objects(int i) const { return objects_.at(size_t(i)).get(); }
  // The page takes the object over.
  TPvBaseObject* AddObject(std::unique_ptr<TPvBaseObject> Object);
  void RemoveLastObject();
  void Clear();
  // Renders the page (objects, then header and footer) into the metafile.
  void Draw(TMetafile& Metafile, int Ppi);
  void SetSize(TMetafile& Metafile, int Ppi);
  // Prints this page alone, one page per sheet.
  void PrintPage();
  int PageNum() const { return pageNum_; }
  // Also the page of every object on it.
  void SetPageNum(int Value);
  bool ShowHeader() const { return showHeader_; }
  void SetShowHeader(bool Value);
  bool ShowFooter() const { return showFooter_; }
  void SetShowFooter(bool Value);
  // One page of the raw generation: n, then n objects (type id and fields).
  void LoadFromStream(TStream& Stream);

 private:
  TPvPreview* owner_;
  std::unique_ptr<TMetafile> metafile_;
  std::vector<std::unique_ptr<TPvBaseObject>> objects_;
  int pageNum_ = 0;
  bool showHeader_ = true;
  bool showFooter_ = true;
};

class TPvPageList : public TObject {
 public:
  explicit TPvPageList(TPvPreview* Owner) : owner_(Owner) {}
  ~TPvPageList() override;
  int NumPages() const { return int(pages_.size()); }
  // 1-based; nullptr outside 1..NumPages.
  TPvPage* GetPage(int n) const;
  TPvPage* AddPage();
  // Frees page n and numbers the rest 1..count.
  void DeletePage(int n);

 private:
  TPvPreview* owner_;
  std::vector<std::unique_ptr<TPvPage>> pages_;
};

using TBeforeLoadEvent = std::function<void(TObject* Sender, Extended FileVersion, bool& LoadFile)>;
using TOnLoadProgressEvent = std::function<void(TObject* Sender, int Percent)>;
using TOnSaveProgressEvent = std::function<void(TObject* Sender, int Percent)>;
using TPvPageChangeEvent = std::function<void(TObject* Sender, int PageNum)>;
using TPvPageMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, TPvUnits X, TPvUnits Y)>;
using TPvPageMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, TPvUnits X, TPvUnits Y)>;
using TPvPrintProgressEvent = std::function<void(TObject* Sender, int Printed, int Total)>;
using TPvZoomEvent = std::function<void(TObject* Sender, int OldZoom, int NewZoom)>;

class TPvPreview : public TScrollingWinControl {
 public:
  explicit TPvPreview(TComponent* AOwner);
  ~TPvPreview() override;

  // Page set-up.
  TPvFooter* Footer() { return footer_.get(); }
  TPvHeader* Header() { return header_.get(); }
  TPvMargins* Margins() { return margins_.get(); }
  TPvOrientation Orientation() const { return orientation_; }
  void SetOrientation(TPvOrientation Value);
  TPvPagesPerSheet PagesPerSheet() const { return pagesPerSheet_; }
  void SetPagesPerSheet(TPvPagesPerSheet Value);
  TPvPaperSize PaperSize() const { return paperSize_; }
  void SetPage(TPvPaperSize Value);
  void SetPaperSize(TPvPaperSize Value) { SetPage(Value); }
  void SetPageSize(Extended Width, Extended Height, TPvMeasurement Measurement);
  void UsePrinterPageSize();
  // Keys 2.01 width, 2.02 height, 2.03 paper size, 2.04 orientation, stored
  // without notification.
  void PageSetupFromValues(const TPvBaseValueList& List, Extended Version);
  TPvValue* PageWidth() { return pageWidth_.get(); }
  TPvValue* PageHeight() { return pageHeight_.get(); }
  TPvUnits AvailablePageWidth(TPvCoordsRelative Relative);
  TPvUnits AvailablePageHeight(TPvCoordsRelative Relative);
  int PrintCopies() const { return printCopies_; }
  void SetPrintCopies(int Value) { printCopies_ = Value; }
  TPvShadow* Shadow();
  // Takes the settings of the given shadow.
  void SetShadow(const TPvShadow& Value);
  TPvPreviewOptions* Options() { return options_.get(); }
  // Changed only by the preview's own operations, each of which gives back
  // the state it found when it ends, however it ends.
  TPreviewState PreviewState() const { return state_; }
  bool InstantPreview() const { return instantPreview_; }
  void SetInstantPreview(bool Value) { instantPreview_ = Value; }

  // Zoom.
  int Zoom() const { return zoom_; }
  void SetZoom(int Value);
  int MaxZoom() const { return maxZoom_; }
  void SetMaxZoom(int Value) { maxZoom_ = Value; }
  int MinZoom() const { return minZoom_; }
  void SetMinZoom(int Value) { minZoom_ = Value; }
  int ZoomIncrement() const { return zoomIncrement_; }
  void SetZoomIncrement(int Value) { zoomIncrement_ = Value; }
  TPvZoomStyle ZoomStyle() const { return zoomStyle_; }
  void SetZoomStyle(TPvZoomStyle Value) { zoomStyle_ = Value; }
  void ZoomIn();
  void ZoomOut();
  void FitWidth();
  void FitHeight();
  void FitWholePage();
  int GetFitToWidthZoom();
  int GetFitToHeightZoom();
  // A value of -1 leaves that axis alone.
  void ScrollToPosition(int HorzPercent, int VertPercent);

  // Pages.
  TPvCanvas* Canvas() { return canvas_.get(); }
  TPvPage* CurrentPage() const { return currentPage_; }
  int CurrentPageNum() const { return currentPageNum_; }
  void SetCurrentPageNum(int n);
  int NumPages() const { return pages_->NumPages(); }
  // Page n; outside 1..NumPages the error box and the current page.
  TPvPage* GetPage(int n);
  TMetafile* GetMetaFile(int n);
  void NewPage();
  void DeletePage(int n);
  // Pages First..Last that exist; a current page among them is cleared (the
  // caller makes another current), one that stays keeps its new number.
  void DeletePages(int First, int Last);
  void DeleteAllPages(bool AddBlank);
  void Clear();
  void FirstPage();
  void PreviousPage();
  void NextPage();
  void LastPage();
  TPvPageImage* PageImage() { return pageImage_; }

  void UpdatePreview();
  void RedrawPages();
  void ResizePages();
  void RefreshChild();
  // After streaming from a form definition.
  void Loaded();

  // Companion controls. A component registered here is taken back before
  // it is freed (the library's companions do so through TPvPreviewLink).
  void AddAssociatedComponent(TComponent* C);
  void RemoveAssociatedComponent(TComponent* C);
  void MessageToControls(uint32_t Msg, intptr_t WParam, intptr_t LParam);
  // Calls back when the preview is destroyed (the components that name it).
  void AddFreeNotification(TObject* Who, std::function<void()> Removed);
  void RemoveFreeNotification(TObject* Who);

  // Printer.
  TPvPrinter* Printer() { return printer_.get(); }
  TStrings* Printers() { return printer_->GetPrinters(); }
  TStrings* PrinterBins() { return printer_->GetPrinterBins(); }
  int PrinterIndex() { return printer_->GetPrinterIndex(); }
  void SetPrinterIndex(int Value);
  int PrinterBinIndex() { return printer_->GetPrinterBinIndex(); }
  void SetPrinterBinIndex(int Value);
  AnsiString Title() { return printer_->GetTitle(); }
  void SetTitle(const AnsiString& Value) { printer_->SetTitle(Value); }
  void Print();
  void PrintCurrentPage();
  void PrintRange(int From, int To);

  // Document file.
  void SaveToFile(const AnsiString& FileName);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const AnsiString& FileName);
  void LoadFromStream(TStream& Stream);
  void LoadFromStreamNew(TStream& Stream);
  Extended GetFileVersion(const AnsiString& FileName);
  Extended GetVersion() const { return PvFileVersion; }

  // The text with "{DATE}", "{TIME}", "{PAGE}" and "{NUMPAGES}" expanded.
  AnsiString Tokenize(const AnsiString& Text, int Page);

  TNotifyEvent AfterPrint;
  TNotifyEvent BeforePrint;
  TBeforeLoadEvent BeforeLoad;
  TNotifyEvent OnCanvasChange;
  TNotifyEvent OnChangeMargins;
  TNotifyEvent OnChangeOrientation;
  TNotifyEvent OnChangePrinter;
  TNotifyEvent OnClear;
  TNotifyEvent OnDeletePage;
  TOnLoadProgressEvent OnLoadProgess;
  TOnSaveProgressEvent OnSaveProgress;
  TNotifyEvent OnNewPage;
  TPvPageChangeEvent OnPageChange;
  TPvPageMouseEvent OnPageMouseDown;
  TPvPageMouseEvent OnPageMouseUp;
  TPvPageMouseMoveEvent OnPageMouseMove;
  TNotifyEvent OnPageSizeChange;
  TPvPrintProgressEvent OnPrintProgress;
  TPvZoomEvent OnZoom;

 protected:
  void WndProc(TMessage& Message) override;
  void Resize() override;

 private:
  friend class pv::DocumentFile;
  friend class TPvPageImage;
  // Holds the preview in a state for the length of an operation and gives
  // back the state it found, also when the operation raises.
  class TStateGuard {
   public:
    TStateGuard(TPvPreview& Preview, TPreviewState State) : p_(Preview), found_(Preview.state_) {
      p_.state_ = State;
    }
    ~TStateGuard() { Restore(); }
    TStateGuard(const TStateGuard&) = delete;
    TStateGuard& operator=(const TStateGuard&) = delete;
    // Gives the state back before the guard goes.
    void Restore() {
      if (held_) p_.state_ = found_;
      held_ = false;
    }

   private:
    TPvPreview& p_;
    TPreviewState found_;
    bool held_ = true;
  };
  void PageSizeChange();
  // The steps of SetZoom and UpdatePreview that run in the zooming and
  // updating states.
  void ApplyZoom(int Value);
  void UpdateImage();
  // The size of the page image at zoom z.
  int ImageWidth(int z) const;
  int ImageHeight(int z) const;

  TPreviewState state_ = pvCreating;
  int gridPrints_ = 0;  // grid outputs under way (messages 7025)
  bool busy_ = false;
  std::unique_ptr<TPvCanvas> canvas_;
  std::unique_ptr<TPvPreviewOptions> options_;
  std::unique_ptr<TPvPageList> pages_;
  std::vector<TComponent*> associated_;
  std::vector<std::pair<TObject*, std::function<void()>>> freeNotifications_;
  std::unique_ptr<TPvMargins> margins_;
  std::unique_ptr<TPvFooter> footer_;
  std::unique_ptr<TPvHeader> header_;
  std::unique_ptr<TPvValue> pageHeight_;
  std::unique_ptr<TPvValue> pageWidth_;
  TPvPageImage* pageImage_ = nullptr;
  std::unique_ptr<TPvPrinter> printer_;
  TPvPage* currentPage_ = nullptr;
  int currentPageNum_ = 1;
  TPvOrientation orientation_ = pvPortrait;
  TPvPagesPerSheet pagesPerSheet_ = pvOnePage;
  TPvPaperSize paperSize_ = A4;
  int printCopies_ = 1;
  bool instantPreview_ = true;
  int zoom_ = 20;
  int maxZoom_ = 400;
  int minZoom_ = 10;
  int zoomIncrement_ = 10;
  TPvZoomStyle zoomStyle_ = pvFixedZoom;
};
