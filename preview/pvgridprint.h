// Lays a string grid out as a table on the pages of a preview, through the
// preview's drawing canvas: cell backgrounds, text and grid lines, row after
// row, breaking to the next page near the bottom margin. GridOwnPrint walks
// the same cells but leaves all drawing to the events.
#pragma once

#include <functional>

#include "platform/gui/grids.h"
#include "preview/pvmeasurement.h"

class TPvPreview;
class TPvCanvas;

using TPvDrawCellEvent =
    std::function<void(TObject* Sender, int Col, int Row, TRect Rect, TPvCanvas* ACanvas)>;

class TPvGridPrint : public TComponent {
 public:
  explicit TPvGridPrint(TComponent* AOwner);
  ~TPvGridPrint() override;

  TPvPreview* Preview() const { return preview_; }
  // Cleared when that preview is destroyed.
  void SetPreview(TPvPreview* Value);
  bool Monochrome() const { return monochrome_; }
  void SetMonochrome(bool Value) { monochrome_ = Value; }
  TPvDrawCellEvent OnDrawCell;
  TPvDrawCellEvent OnEndDrawCell;

  void GridToPage(Extended X, Extended Y, Extended Width, TPvMeasurement Measurement, TStringGrid* Grid);
  void GridToPage(Extended X, Extended Y, Extended Width, TPvMeasurement Measurement, TStringGrid* Grid,
                  TAlignment Alignment);
  void GridOwnPrint(Extended X, Extended Y, Extended Width, TPvMeasurement Measurement, TStringGrid* Grid);
  // The grid's widths and heights in units.
  int32_t GetColWidth(int Col) const;
  int32_t GetRowHeight(int Row) const;
  // Rows that fit between the top of the page and the bottom margin, less two.
  int GetPageRow(TStringGrid* Grid);
  void GotoNextPage();

 private:
  void Walk(Extended X, Extended Y, Extended Width, TPvMeasurement M, TStringGrid* Grid, TAlignment Alignment,
            bool draw);
  TPvPreview* preview_ = nullptr;
  TStringGrid* grid_ = nullptr;
  bool monochrome_ = false;
};
