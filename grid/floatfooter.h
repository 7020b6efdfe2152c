// The grid's floating footer: a strip under the cells that stays in place
// while the rows scroll, showing the grid's last row frozen as a fixed row,
// one cell of the current row, or a mini-HTML template filled from the
// current row.
#pragma once

#include "platform/gui/customctrl.h"

class TRirIrovevEdod;

enum TFooterStyle { fsFixedLastRow, fsColumnPreview, fsCustomPreview };

class TFooterPanel : public TCustomControl {
 public:
  explicit TFooterPanel(TRirIrovevEdod* AGrid);
  void CreateWnd();

 protected:
  void Paint() override;

 private:
  int UsedWidth();
  void PaintLastRow();
  void PaintColPreview();
  void PaintCustomPreview();
  void PreviewBand(TRect& band);
  TRirIrovevEdod* grid_;
};

class TFloatingFooter : public TObject {
 public:
  explicit TFloatingFooter(TRirIrovevEdod* AGrid);
  bool Visible() const { return visible_; }
  void SetVisible(bool Value);
  TFooterStyle FooterStyle() const { return footerStyle_; }
  void SetFooterStyle(TFooterStyle Value);
  int Column() const { return column_; }
  void SetColumn(int Value);
  const AnsiString& CustomTemplate() const { return customTemplate_; }
  void SetCustomTemplate(const AnsiString& Value);
  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  int Height() const { return height_; }
  void SetHeight(int Value);
  void Invalidate();
  TFooterPanel* Panel() const { return panel_; }

 private:
  void UpdateGridFlag();
  TRirIrovevEdod* grid_;
  TFooterPanel* panel_;
  bool visible_ = false;
  TFooterStyle footerStyle_ = fsFixedLastRow;
  int column_ = 0;
  AnsiString customTemplate_;
  TColor color_ = clBtnFace;
  int height_ = 0;
};

// The template with every "<#n>" replaced by the text of column n of the
// current row; a placeholder whose n is no number goes, and a "<#" without a
// later ">" ends the replacement and stays as text.
AnsiString HTMLColReplace(TRirIrovevEdod* grid, const AnsiString& Template);
