// The panel is a child of the grid aligned to its bottom edge: it covers the
// cells behind it. Its content is painted through the grid's own cell painter.
#include "grid/floatfooter.h"

#include "grid/minihtml.h"
#include "grid/zovgrid.h"
#include "platform/gui/textdraw.h"

// Walks the template: the text before each "<#", then the column's text for a digits-only number;
// "A<#2>B" with column 2 holding "x" gives "AxB", and "<#>" or "<#x>" leaves nothing.
AnsiString HTMLColReplace(TRirIrovevEdod* grid, const AnsiString& Template) {
  AnsiString out;
  size_t pos = 0;
  while (pos < Template.size()) {
    size_t at = Template.find("<#", pos);
    size_t gt = at == AnsiString::npos ? AnsiString::npos : Template.find('>', at);
    if (at == AnsiString::npos || gt == AnsiString::npos) {
      out += Template.substr(pos);
      break;
    }
    out += Template.substr(pos, at - pos);
    AnsiString number = Template.substr(at + 2, gt - at - 2);
    bool digits =
        !number.empty() && number.size() < 10 && number.find_first_not_of("0123456789") == AnsiString::npos;
    if (digits) {
      int c = std::stoi(number);
      // A column at or past ColCountEx plus the hidden columns adds nothing.
      if (c < grid->ColCountEx() + grid->NumHiddenColumns()) out += grid->Cells(c, grid->Row());
    }
    pos = gt + 1;
  }
  return out;
}

TFooterPanel::TFooterPanel(TRirIrovevEdod* AGrid) : TCustomControl(AGrid), grid_(AGrid) {
  SetParent(AGrid);
  SetAlign(alBottom);
  // Height 0 until the footer sets one, so at first the panel hides no cells.
  SetHeight(0);
}

void TFooterPanel::CreateWnd() {
  TFloatingFooter* f = grid_->FloatingFooter();
  // A recreated window takes the footer's height only while the footer is visible.
  SetHeight(f->Visible() ? f->Height() : 0);
}

int TFooterPanel::UsedWidth() {
  // Fixed columns plus the scrolled ones from LeftCol, each with a grid line: one fixed column of
  // 20, and columns 3 and 4 of 50 with lines of 1, give 21+51+51 = 123.
  int w = 0;
  for (int c = 0; c < grid_->FixedCols(); ++c) w += grid_->ColWidths(c) + grid_->GridLineWidth();
  for (int c = grid_->LeftCol(); c < grid_->ColCount(); ++c)
    w += grid_->ColWidths(c) + grid_->GridLineWidth();
  return w;
}

void TFooterPanel::Paint() {
  switch (grid_->FloatingFooter()->FooterStyle()) {
    case fsFixedLastRow:
      PaintLastRow();
      break;
    case fsColumnPreview:
      PaintColPreview();
      break;
    case fsCustomPreview:
      PaintCustomPreview();
      break;
  }
}

void TFooterPanel::PaintLastRow() {
  TCanvas* c = Canvas();
  TRect client = ClientRect();
  int w = UsedWidth();
  // Under the columns the fixed colour, beyond them the grid's colour.
  c->Brush()->SetColor(grid_->FixedColor());
  c->FillRect(Rect(0, 0, w, client.Bottom));
  c->Brush()->SetColor(grid_->Color());
  c->FillRect(Rect(w, 0, client.Right, client.Bottom));
  TGridOptions o = grid_->Options();
  bool soft = grid_->Look() == glSoft;
  int last = grid_->RowCount() - 1;
  auto column = [&](int col, int x) {
    int cw = grid_->ColWidths(col);
    // The soft look adds white lines at each column's left and top edges; the gray right edge
    // comes with goFixedVertLine alone.
    if (o.contains(goFixedVertLine) && soft) {
      c->Pen()->SetColor(clWhite);
      c->MoveTo(x, client.Bottom);
      c->LineTo(x, 0);
    }
    if (o.contains(goFixedHorzLine) && soft) {
      c->Pen()->SetColor(clWhite);
      c->MoveTo(x, 0);
      c->LineTo(x + cw - 1, 0);
    }
    if (o.contains(goFixedVertLine)) {
      c->Pen()->SetColor(clGray);
      c->MoveTo(x + cw - 1, 0);
      c->LineTo(x + cw - 1, client.Bottom);
    }
    // The grid's last row is drawn as a fixed cell in each column; with no rows nothing is drawn.
    if (last >= 0)
      grid_->DrawGridCell(c, col, last, Rect(x, 0, x + cw - 1, client.Bottom), TGridDrawState{gdFixed});
    return x + cw + grid_->GridLineWidth();
  };
  int x = 0;
  for (int col = 0; col < grid_->FixedCols(); ++col) x = column(col, x);
  for (int col = grid_->LeftCol(); col < grid_->ColCount(); ++col) x = column(col, x);
}

void TFooterPanel::PreviewBand(TRect& band) {
  TCanvas* c = Canvas();
  TRect client = ClientRect();
  // The band is framed gray at bottom and right, white at left and top, then shrunk 1 pixel so
  // content sits inside the frame.
  band = Rect(0, 0, UsedWidth(), client.Bottom);
  c->Brush()->SetColor(grid_->FloatingFooter()->Color());
  c->FillRect(band);
  c->Pen()->SetColor(clGray);
  c->MoveTo(band.Left, band.Bottom - 1);
  c->LineTo(band.Right - 1, band.Bottom - 1);
  c->LineTo(band.Right - 1, band.Top - 1);
  c->Pen()->SetColor(clWhite);
  c->MoveTo(band.Left, band.Bottom - 1);
  c->LineTo(band.Left, band.Top);
  c->LineTo(band.Right - 1, band.Top);
  c->Brush()->SetColor(grid_->Color());
  c->FillRect(Rect(band.Right, 0, client.Right, client.Bottom));
  InflateRect(band, -1, -1);
}

void TFooterPanel::PaintColPreview() {
  TRect band;
  PreviewBand(band);
  TColor keep = grid_->SelectionTextColor();
  // Selection text colour is black just for this draw and restored after.
  grid_->SetSelectionTextColor(clBlack);
  int col = grid_->FloatingFooter()->Column();
  if (col >= 0 && col < grid_->ColCount() && grid_->Row() < grid_->RowCount())
    grid_->DrawGridCell(Canvas(), col, grid_->Row(), band, TGridDrawState{});
  grid_->SetSelectionTextColor(keep);
}

void TFooterPanel::PaintCustomPreview() {
  TRect band;
  PreviewBand(band);
  TCanvas* c = Canvas();
  TFloatingFooter* f = grid_->FloatingFooter();
  c->Font()->Assign(*grid_->Font());
  // At design time the raw template is drawn as plain text over the band.
  if (grid_->Designing()) {
    c->Brush()->SetStyle(bsClear);
    DrawText(c, f->CustomTemplate(), band, DT_LEFT | DT_NOPREFIX);
    c->Brush()->SetStyle(bsSolid);
    return;
  }
  OffsetRect(band, 0, 2);
  AnsiString link, plain, focused;
  int w = 0, h = 0, count = 0, index = -1;
  TRect anchor;
  // Placeholders are filled from the current row first; the link, size and anchor outputs go
  // unused.
  RenderMiniHTML(c, HTMLColReplace(grid_, f->CustomTemplate()), band, grid_->GridImages(), 0, 0, -1, -1, 1,
                 false, false, false, false, grid_->BlinkVisible(), false, !grid_->EnhTextSize(), 1.0,
                 grid_->URLColor(), clNone, clNone, clGray, link, plain, focused, w, h, count, index, anchor,
                 grid_->PictureCache(), grid_->PictureContainer());
}

TFloatingFooter::TFloatingFooter(TRirIrovevEdod* AGrid) : grid_(AGrid), panel_(new TFooterPanel(AGrid)) {}

void TFloatingFooter::UpdateGridFlag() {
  // The grid hides its last row only while the panel shows it as a frozen row.
  grid_->SetHideLastRow(footerStyle_ == fsFixedLastRow && visible_);
}

void TFloatingFooter::SetVisible(bool Value) {
  visible_ = Value;
  // Hiding sets the panel's height to 0; the grid repaints since its last row may show or hide.
  panel_->SetHeight(Value ? height_ - 1 : 0);
  panel_->SetVisible(Value);
  UpdateGridFlag();
  grid_->Invalidate();
}

void TFloatingFooter::SetFooterStyle(TFooterStyle Value) {
  footerStyle_ = Value;
  UpdateGridFlag();
  grid_->Invalidate();
  panel_->Invalidate();
}

void TFloatingFooter::SetColumn(int Value) {
  column_ = Value;
  panel_->Invalidate();
}

void TFloatingFooter::SetCustomTemplate(const AnsiString& Value) {
  customTemplate_ = Value;
  panel_->Invalidate();
}

void TFloatingFooter::SetColor(TColor Value) {
  color_ = Value;
  panel_->Invalidate();
}

void TFloatingFooter::SetHeight(int Value) {
  height_ = Value;
  // The panel is one pixel lower than Height, never below 0.
  panel_->SetHeight(std::max(0, Value - 1));
}

void TFloatingFooter::Invalidate() {
  panel_->Invalidate();
}
