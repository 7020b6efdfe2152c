// Rich-text cells: the rich edit with grid glue. The grid owns two: one
// off-screen that converts and measures cells whose text is RTF, and one
// shown as the in-place editor of rich-text cells. The editor grows the row
// while typing (SizeWhileTyping.Height), leaves with Up and Down unless the
// grid wraps words or has multi-line cells, and stores its text back into the
// cell when the focus returns to the grid.
#pragma once

#include "grid/zovgrid.h"
#include "platform/gui/richedit.h"

// Documents of rich-text cells read so far in this process. A grid reads a
// cell's text once and paints and measures it again from what it read.
int64_t RichCellDocumentsBuilt();
// The characters of those documents: painting a cell reads what it can show,
// however long its text.
int64_t RichCellCharactersBuilt();

class TZovRichEdit : public TRichEdit {
 public:
  explicit TZovRichEdit(TComponent* AOwner);

  TRirIrovevEdod* Grid() const { return grid_; }
  // The size the content last asked for (read as a rich cell's size).
  int ReqHeight() const { return reqHeight_; }
  int ReqWidth() const { return reqWidth_; }

  void SelNormal() { SelFormat(0); }
  void SelSubscript() { SelFormat(-40); }
  void SelSuperscript() { SelFormat(40); }
  // The selected characters raised (positive) or lowered by Offset twips.
  void SelFormat(int Offset) { SetSelOffset(Offset); }

  // While locked (the grid loads a cell), the editor does not grow the row.
  void Lock() { locked_ = true; }
  void Unlock() { locked_ = false; }
  bool Locked() const { return locked_; }

 protected:
  void RequestResize(const TRect& Rect) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void DoExit() override;

 private:
  TRirIrovevEdod* grid_;
  int reqHeight_ = 0, reqWidth_ = 0;
  bool locked_ = false;
};
