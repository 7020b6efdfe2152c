// Rich-text cells and their editor.
#include "grid/zovrich.h"

#include <QApplication>
#include <QWidget>

#include "grid/gridtext.h"

TZovRichEdit::TZovRichEdit(TComponent* AOwner)
    : TRichEdit(AOwner), grid_(dynamic_cast<TRirIrovevEdod*>(AOwner)) {}

void TZovRichEdit::RequestResize(const TRect& Rect) {
  TRichEdit::RequestResize(Rect);
  if (!grid_) return;
  // The content plus the two-pixel formatting margins on each side.
  const int H = Rect.Height() + 4, W = Rect.Width() + 4;
  if (grid_->RichMeasurer() == this) {
    reqHeight_ = H;
    reqWidth_ = W;
    return;
  }
  if (locked_ || grid_->RichEditor() != this || !grid_->SizeWhileTyping()->Height() || !Visible()) return;
  const int row = grid_->Row();
  if (grid_->RowHeights(row) >= H) return;
  const TRect cell = grid_->CellRect(grid_->Col(), row);
  // The row never grows past the grid's bottom edge.
  if (cell.Top + H >= grid_->Height()) return;
  SetHeight(H);
  SetMargins(2, 2, 2, 2);
  grid_->SetRowHeights(row, H);
}

void TZovRichEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  TRichEdit::KeyDown(Key, Shift);
  if (!grid_ || (Key != VK_UP && Key != VK_DOWN)) return;
  if (grid_->WordWrap() || grid_->Multilinecells()) return;
  const uint16_t key = Key;
  Key = 0;
  grid_->SetFocus();
  grid_->DoKeyDown(key, Shift);
}

void TZovRichEdit::DoExit() {
  // Focus back on the grid ends the edit; a dialog of the editor's own does not.
  if (grid_ && grid_->RichEditor() == this) {
    QWidget* now = QApplication::focusWidget();
    QWidget* gridWidget = grid_->Handle();
    if (now && gridWidget && (now == gridWidget || gridWidget->isAncestorOf(now)) &&
        !(Handle() && Handle()->isAncestorOf(now)))
      grid_->HideInplaceEdit();
  }
  TRichEdit::DoExit();
}

// ---- the grid's rich-text conversions

TZovRichEdit* TRirIrovevEdod::RichMeasurer() {
  if (!richMeasurer_ && !editorsGone_) {
    richMeasurer_ = new TZovRichEdit(this);
    richMeasurer_->SetVisible(false);
  }
  return richMeasurer_;
}

void TRirIrovevEdod::CellToRich(int ACol, int ARow, TZovRichEdit* Editor) {
  if (!Editor || ARow < 0 || ARow >= RowCountEx()) return;
  Editor->Font()->Assign(*Font());
  const AnsiString text = GetCellEx(ACol, ARow);
  if (TextType(text, false) == ttRTF) {
    Editor->SetRTF(text);
  } else {
    Editor->SetText(text);
  }
}

void TRirIrovevEdod::RichToCell(int ACol, int ARow, TZovRichEdit* Editor) {
  if (!Editor || ARow < 0 || ARow >= RowCountEx()) return;
  SetCellEx(ACol, ARow, Editor->RTF());
}
