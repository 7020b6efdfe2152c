// Page header and footer: three captions (left, centre, right) each with its
// own font, an optional rule line and a visibility switch. Captions may hold
// "{DATE}", "{TIME}", "{PAGE}" and "{NUMPAGES}", expanded every time a page is
// drawn or printed. The header stands on its rule under the top margin; the
// footer hangs under its rule above the bottom margin.
#pragma once

#include <array>
#include <memory>

#include "platform/gui/graphics.h"
#include "preview/pvmeasurement.h"
#include "preview/pvvaluelist.h"

class TPvPreview;
class TPvHeaderFooter;

class TPvHeaderFooterCaption : public TObject {
 public:
  explicit TPvHeaderFooterCaption(TPvHeaderFooter* Owner);
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& Value);
  TFont* Font() { return font_.get(); }
  // Copies the font and the text.
  void Assign(const TPvHeaderFooterCaption& Source);
  // A current-form block holding String 50 (the text) and font 1004.
  AnsiString SaveToString() const;
  void LoadFromString(const AnsiString& Text);

 private:
  TPvHeaderFooter* owner_;
  AnsiString caption_;
  std::unique_ptr<TFont> font_;
};

class TPvHeaderFooter : public TObject {
 public:
  explicit TPvHeaderFooter(TPvPreview* Owner);
  ~TPvHeaderFooter() override;

  const AnsiString& CaptionLeft() const { return captions_[0]->Caption(); }
  void SetCaptionLeft(const AnsiString& v) { captions_[0]->SetCaption(v); }
  const AnsiString& CaptionCenter() const { return captions_[1]->Caption(); }
  void SetCaptionCenter(const AnsiString& v) { captions_[1]->SetCaption(v); }
  const AnsiString& CaptionRight() const { return captions_[2]->Caption(); }
  void SetCaptionRight(const AnsiString& v) { captions_[2]->SetCaption(v); }
  TFont* CaptionLeftFont() { return captions_[0]->Font(); }
  TFont* CaptionCenterFont() { return captions_[1]->Font(); }
  TFont* CaptionRightFont() { return captions_[2]->Font(); }
  void SetCaptionLeftFont(const TFont& f) { captions_[0]->Font()->Assign(f); }
  void SetCaptionCenterFont(const TFont& f) { captions_[1]->Font()->Assign(f); }
  void SetCaptionRightFont(const TFont& f) { captions_[2]->Font()->Assign(f); }
  TPvHeaderFooterCaption* Captions(int i) { return captions_.at(size_t(i)).get(); }
  TPen* Pen() { return pen_.get(); }
  void SetPen(const TPen& p) { pen_->Assign(p); }
  bool ShowLine() const { return showLine_; }
  void SetShowLine(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  TPvPreview* Preview() const { return preview_; }

  // Asks an idle preview to update.
  void Redraw();
  void Assign(TPvHeaderFooter& Source);
  // The largest caption font; on equal sizes the earlier caption wins.
  TFont* GetLargestFont();
  // The text height of a blank in the largest font, in units.
  TPvValue* GetHeight();
  virtual void Draw(TCanvas& Canvas, int Ppi, TPoint Origin, int Page, int NumPages) = 0;
  virtual void Print(TCanvas& Canvas, Extended Scale, TRect R, TPoint Origin, int Ppi, TPvPreview* Preview,
                     int Page) = 0;
  // The raw form: caption (left), font (left), pen, ShowLine, Visible.
  void LoadFromStream(TStream& Stream);
  void LoadFromValues(const TPvBaseValueList&, Extended) {}

 protected:
  // What header and footer share; footer is true for the footer's placement.
  void DrawBand(TCanvas& Canvas, int Ppi, TPoint Origin, int Page, bool footer);
  void PrintBand(TCanvas& Canvas, Extended Scale, TRect R, TPoint Origin, int Ppi, TPvPreview* Preview,
                 int Page, bool footer);

 private:
  TPvPreview* preview_;
  std::array<std::unique_ptr<TPvHeaderFooterCaption>, 3> captions_;
  std::unique_ptr<TPen> pen_;
  bool showLine_ = true;
  bool visible_ = true;
  std::unique_ptr<TPvValue> height_;
};

class TPvHeader : public TPvHeaderFooter {
 public:
  using TPvHeaderFooter::TPvHeaderFooter;
  void Draw(TCanvas& Canvas, int Ppi, TPoint Origin, int Page, int NumPages) override;
  void Print(TCanvas& Canvas, Extended Scale, TRect R, TPoint Origin, int Ppi, TPvPreview* Preview,
             int Page) override;
};

class TPvFooter : public TPvHeaderFooter {
 public:
  using TPvHeaderFooter::TPvHeaderFooter;
  void Draw(TCanvas& Canvas, int Ppi, TPoint Origin, int Page, int NumPages) override;
  void Print(TCanvas& Canvas, Extended Scale, TRect R, TPoint Origin, int Ppi, TPvPreview* Preview,
             int Page) override;
};
