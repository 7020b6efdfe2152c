// Page decoration and the painted page: the drop shadow, the user margins
// with their pens (which tell the preview when they change), and
// TPvCustomPage, the control that shows a page's metafile with a border,
// the margins and the shadow; the preview's page image and the thumbnails
// are built on it.
#pragma once

#include <memory>

#include "platform/gui/metafiles.h"
#include "platform/gui/paintbox.h"
#include "preview/pvmeasurement.h"
#include "preview/pvvaluelist.h"

class TPvPreview;
class TPvCustomPage;

class TPvShadow : public TObject {
 public:
  explicit TPvShadow(TPvCustomPage* Owner) : owner_(Owner) {}
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  int Width() const { return width_; }
  void SetWidth(int value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  void Assign(const TPvShadow& Source);
  // Keys 4.01 colour, 4.02 width, 4.03 visible.
  void LoadFromValues(const TPvBaseValueList& List);

 private:
  void Changed();
  TPvCustomPage* owner_;
  TColor color_ = clBlack;
  int width_ = 3;
  bool visible_ = true;
};

class TPvMargins : public TObject {
 public:
  explicit TPvMargins(TPvPreview* Preview);
  ~TPvMargins() override;

  TPvValue* Left() { return left_.get(); }
  TPvValue* Top() { return top_.get(); }
  TPvValue* Right() { return right_.get(); }
  TPvValue* Bottom() { return bottom_.get(); }
  const TPvValue* Left() const { return left_.get(); }
  const TPvValue* Top() const { return top_.get(); }
  const TPvValue* Right() const { return right_.get(); }
  const TPvValue* Bottom() const { return bottom_.get(); }
  TPen* Pen() { return pen_.get(); }
  TPen* PrinterMarginPen() { return printerPen_.get(); }
  bool ClipMargins() const { return clip_; }
  void SetClipMargins(bool value);
  bool ShowPrinterMargins() const { return showPrinter_; }
  void SetShowPrinterMargins(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  TPvCustomPage* PageControl() const { return page_; }
  void SetPageControl(TPvCustomPage* page) { page_ = page; }
  TPvPreview* Preview() const { return preview_; }

  // Tells the preview (message 7034).
  void MarginsChanged();
  // The printer's unprintable margins become the margins, without notification.
  void UsePrinterMargins();
  // Each margin at least the printer's.
  bool AreMarginsValid() const;
  void Assign(TPvMargins& Source);
  // Keys 3.01 to 3.05 and the pen as 40, 40.01, 40.02.
  void LoadFromValues(const TPvBaseValueList& List);

 private:
  void PenChange();
  TPvPreview* preview_;
  TPvCustomPage* page_ = nullptr;
  std::unique_ptr<TPvValue> left_, top_, right_, bottom_;
  std::unique_ptr<TPen> pen_, printerPen_;
  bool clip_ = false;
  bool showPrinter_ = false;
  bool visible_ = true;
};

class TPvCustomPage : public TPaintBox {
 public:
  TPvCustomPage(TComponent* AOwner, TPvPreview* Preview, TPvMargins* Margins);
  ~TPvCustomPage() override;

  TPvPreview* Preview() const { return preview_; }
  TPvShadow* Shadow() { return shadow_.get(); }
  TPvMargins* Margins() const { return margins_; }
  TMetafile* Metafile() { return metafile_.get(); }
  // Copies the metafile and repaints.
  void SetMetaFile(const TMetafile& Metafile);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(TColor value);
  void DrawHeaderFooter(TCanvas& Canvas, const TRect& R, int Offset);

 protected:
  void Paint() override;

 private:
  TPvPreview* preview_;
  std::unique_ptr<TPvShadow> shadow_;
  TPvMargins* margins_;
  std::unique_ptr<TMetafile> metafile_;
  int borderWidth_ = 0;
  TColor borderColor_ = clBlack;
};
