/*
 * Turns a string grid into preview page objects row by row. Walk converts the start point and
 * width to units and scales every column width so that a row spans the requested width; row
 * heights are not scaled. For each cell it fires OnDrawCell, optionally paints the background,
 * text box and grid lines, and then fires OnEndDrawCell. GetColWidth and GetRowHeight read grid_,
 * which only Walk and GetPageRow set, so both return 0 until one of those has run.
 */
#include "preview/pvgridprint.h"

#include "preview/pvcanvas.h"
#include "preview/pvpreview.h"

TPvGridPrint::TPvGridPrint(TComponent* AOwner) : TComponent(AOwner) {}

TPvGridPrint::~TPvGridPrint() {
  if (preview_) preview_->RemoveFreeNotification(this);
}

void TPvGridPrint::SetPreview(TPvPreview* Value) {
  if (preview_) preview_->RemoveFreeNotification(this);
  preview_ = Value;
  // The callback clears preview_ when the preview is freed, so later calls see no preview rather
  // than a dangling pointer.
  if (preview_) preview_->AddFreeNotification(this, [this] { preview_ = nullptr; });
}

int32_t TPvGridPrint::GetColWidth(int Col) const {
  // Converts screen pixels to units: 64 px at 96 PPI gives 64 / 96 × 25.4 × 100 ≈ 1693, that is
  // 16.93 mm.
  return grid_ ? PvRound(Extended(grid_->ColWidths(Col)) / ScreenPPI() * 25.4L * 100) : 0;
}

int32_t TPvGridPrint::GetRowHeight(int Row) const {
  return grid_ ? PvRound(Extended(grid_->RowHeights(Row)) / ScreenPPI() * 25.4L * 100) : 0;
}

int TPvGridPrint::GetPageRow(TStringGrid* Grid) {
  // Sets grid_ as a side effect and uses only row 0's height. With page height 29700, bottom
  // margin 1000 and h 500: 28700 / 500 = 57 by integer division, less 2 gives 55.
  grid_ = Grid;
  int32_t h = GetRowHeight(0);
  if (!preview_ || h <= 0) return 0;
  return (preview_->PageHeight()->AsUnits - preview_->Margins()->Bottom()->AsUnits) / h - 2;
}

void TPvGridPrint::GotoNextPage() {
  if (!preview_) return;
  // On the last page a new page is appended; otherwise the next existing page becomes current, and
  // later output lands on it.
  if (preview_->CurrentPageNum() >= preview_->NumPages()) {
    preview_->NewPage();
  } else {
    preview_->SetCurrentPageNum(preview_->CurrentPageNum() + 1);
  }
}

void TPvGridPrint::GridToPage(Extended X, Extended Y, Extended Width, TPvMeasurement Measurement,
                              TStringGrid* Grid) {
  Walk(X, Y, Width, Measurement, Grid, taLeftJustify, true);
}

void TPvGridPrint::GridToPage(Extended X, Extended Y, Extended Width, TPvMeasurement Measurement,
                              TStringGrid* Grid, TAlignment Alignment) {
  Walk(X, Y, Width, Measurement, Grid, Alignment, true);
}

void TPvGridPrint::GridOwnPrint(Extended X, Extended Y, Extended Width, TPvMeasurement Measurement,
                                TStringGrid* Grid) {
  Walk(X, Y, Width, Measurement, Grid, taLeftJustify, false);
}

void TPvGridPrint::Walk(Extended X, Extended Y, Extended Width, TPvMeasurement M, TStringGrid* Grid,
                        TAlignment Alignment, bool draw) {
  if (!preview_) {
    ShowPvError(this, PvErrNoPreview);
    return;
  }
  if (!Grid) return;
  grid_ = Grid;
  preview_->Perform(PV_GRIDPRINT, 0, 0);
  // The guard's destructor runs on every exit below, including the early return and exceptions. It
  // sends the closing PV_GRIDPRINT, restores the screen PPI on the canvas font and updates the
  // preview.
  struct End {
    TPvPreview* p;
    ~End() {
      p->Perform(PV_GRIDPRINT, 1, 1);
      p->Canvas()->Font()->SetPixelsPerInch(ScreenPPI());
      p->UpdatePreview();
    }
  } end{preview_};
  TPvCanvas* canvas = preview_->Canvas();
  const int32_t x0 = PvRound(ConvertValue(X, M, PvUnits));
  int32_t y = PvRound(ConvertValue(Y, M, PvUnits));
  int32_t natural = 0;
  for (int c = 0; c < Grid->ColCount(); ++c) natural += GetColWidth(c);
  // Width 0 keeps the grid's own width. The scale is target / natural, for example 15000 / 10000 =
  // 1.5. Each column is rounded on its own, so a row can miss the target by a few units.
  const int32_t target = Width == 0 ? natural : PvRound(ConvertValue(Width, M, PvUnits));
  // A grid without width has nothing to lay out across the page.
  if (natural <= 0) return;
  const Extended scale = Extended(target) / natural;
  const int32_t bottomLimit = preview_->PageHeight()->AsUnits - preview_->Margins()->Bottom()->AsUnits;
  for (int r = 0; r < Grid->RowCount(); ++r) {
    int32_t x = x0;
    const int32_t h = GetRowHeight(r);
    for (int c = 0; c < Grid->ColCount(); ++c) {
      const int32_t w = PvRound(GetColWidth(c) * scale);
      if (!monochrome_) {
        // Cells outside both the fixed rows and the fixed columns get the grid colour; all others
        // get FixedColor.
        TColor colour = c >= Grid->FixedCols() && r >= Grid->FixedRows() ? Grid->Color() : Grid->FixedColor();
        canvas->Pen()->SetColor(colour);
        canvas->Brush()->SetColor(colour);
      }
      TRect cell = Rect(x, y, x + w, y + h);
      if (draw) {
        if (OnDrawCell) OnDrawCell(this, c, r, cell, canvas);
        if (!monochrome_) {
          canvas->Rectangle(x, y, x + w + 4, y + h + 4, PvUnits);
        } else {
          canvas->Pen()->SetColor(clWhite);
          canvas->Brush()->SetColor(clWhite);
        }
        canvas->Pen()->SetColor(clBlack);
        canvas->Font()->Assign(*Grid->Font());
        canvas->Brush()->SetStyle(bsClear);
        canvas->Pen()->SetStyle(psClear);
        AnsiString text = Grid->Cells(c, r);
        // Centres the text vertically: with h 500 and a text height of 300, the offset is 100.
        int32_t offset = PvRound(Extended(h - canvas->TextHeight(text).Units) / 2);
        if (Alignment == taLeftJustify) {
          canvas->TextBox(x + 50, y + offset, x + w, y + h, text, taLeftJustify, true, PvUnits);
        } else {
          canvas->TextBox(x, y + offset, x + w, y + h, text, Alignment, true, PvUnits);
        }
        canvas->Pen()->SetStyle(psSolid);
        // Each cell draws only its top and left edges. The right edge is drawn only for the last
        // column and the bottom edge only for the last row, so each shared edge is drawn once.
        canvas->Line(x, y, x + w, y, PvUnits);
        canvas->Line(x, y, x, y + h, PvUnits);
        if (c == Grid->ColCount() - 1) canvas->Line(x + w, y, x + w, y + h, PvUnits);
        if (r == Grid->RowCount() - 1) canvas->Line(x, y + h, x + w, y + h, PvUnits);
        if (OnEndDrawCell) OnEndDrawCell(this, c, r, cell, canvas);
      } else {
        canvas->Font()->Assign(*Grid->Font());
        if (OnDrawCell) OnDrawCell(this, c, r, cell, canvas);
        if (monochrome_) {
          canvas->Pen()->SetColor(clWhite);
          canvas->Brush()->SetColor(clWhite);
        } else if (OnEndDrawCell) {
          OnEndDrawCell(this, c, r, cell, canvas);
        }
      }
      x += w;
    }
    // Breaks when three row heights from this row's top reach the bottom limit and rows remain: y
    // 27300, h 500 and limit 28700 give 28800 ≥ 28700. The line drawn first closes the last row on
    // this page.
    if (bottomLimit <= y + 3 * h && r < Grid->RowCount() - 1) {
      if (draw) canvas->Line(x0, y + h, x0 + target, y + h, PvUnits);
      // Placed one row above the top margin, so the y += h below puts the next row exactly at the
      // margin.
      y = preview_->Margins()->Top()->AsUnits - h;
      GotoNextPage();
    }
    y += h;
  }
}
