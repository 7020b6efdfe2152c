// A drop-down list of the printers that follows a preview: choosing an item
// selects the preview's printer, and a printer chosen in code (message 7031)
// moves the selection. Each item is drawn with a printer glyph.
#pragma once

#include <memory>

#include "platform/gui/bitmaps.h"
#include "platform/gui/stdctrls.h"
#include "preview/pvlink.h"

class TPvPreview;

class TPvPrinterList : public TComboBox {
 public:
  explicit TPvPrinterList(TComponent* AOwner);
  ~TPvPrinterList() override;

  TPvPreview* Preview() const { return link_.Preview(); }
  // A preview is registered with and followed, and it alone; nullptr
  // changes nothing.
  void SetPvPreview(TPvPreview* Value);
  void SetPreview(TPvPreview* Value) { SetPvPreview(Value); }
  void RefreshList();
  void Loaded();
  TBitmap* Glyph() { return glyph_.get(); }
  // Fills the item's rectangle, then the glyph at x 3 and the text at x 22.
  void DrawItem(TCanvas& Canvas, int Index, const TRect& Rect);

 protected:
  void WndProc(TMessage& Message) override;
  // The user picked an item.
  void Change();

 private:
  void PrinterChanged();
  TPvPreviewLink link_{this, true, nullptr};
  std::unique_ptr<TBitmap> glyph_;
};
