// Rich-text cells and their editor.
#include "grid/zovrich.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <cmath>
#include <memory>

#include "grid/gridtext.h"
#include "platform/gui/textdraw.h"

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

// ---- rich-text cells on screen and on the page

namespace {

// The cell's document as the measuring editor holds it, laid out on its own
// (no frame margin, no wrapping until a width is given).
std::unique_ptr<QTextDocument> CellDocument(TRirIrovevEdod* grid, int ACol, int ARow) {
  TZovRichEdit* rich = grid->RichMeasurer();
  if (!rich) return nullptr;
  rich->Lock();
  grid->CellToRich(ACol, ARow, rich);
  rich->Unlock();
  std::unique_ptr<QTextDocument> doc(rich->Editor()->document()->clone());
  doc->setDocumentMargin(0);
  doc->setTextWidth(-1);
  return doc;
}

}  // namespace

TPoint TRirIrovevEdod::RichCellSize(int ACol, int ARow, int Width) {
  std::unique_ptr<QTextDocument> doc = CellDocument(this, ACol, ARow);
  if (!doc) return Point(0, 0);
  if (Width > 0) doc->setTextWidth(std::max(1, Width - 4));
  // The content and the two-pixel margin the painting keeps on each side.
  return Point(static_cast<int>(std::ceil(doc->idealWidth())) + 4,
               static_cast<int>(std::ceil(doc->size().height())) + 4);
}

void TRirIrovevEdod::RTFPaint(int ACol, int ARow, TCanvas* Canvas, const TRect& ARect) {
  QPainter* painter = Canvas ? Canvas->Handle() : nullptr;
  if (!painter) return;
  std::unique_ptr<QTextDocument> doc = CellDocument(this, ACol, ARow);
  if (!doc) return;
  const int col = DisplColIndex(ACol);
  const bool selected = (IsSelected(col, ARow) && !(col == Col() && ARow == Row() && GridHasFocus() &&
                                                    !Options().contains(goDrawFocusSelected))) ||
                        (MouseActions()->DisjunctRowSelect() && GetRowSelect(ARow));
  // On the screen a selected cell shows its text in the selection's colour.
  if (selected && !SelectionRTFKeep() && GetMapMode(*Canvas) == MM_TEXT && SelectionTextColor() != clNone) {
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    QTextCharFormat f;
    f.setForeground(ToQColor(SelectionTextColor()));
    all.mergeCharFormat(f);
  }
  // Drawn on the device's own pixels: the layout is the screen's, scaled by
  // the device's resolution, so a page shows what the cell shows.
  TPoint corners[2] = {Point(ARect.Left, ARect.Top), Point(ARect.Right, ARect.Bottom)};
  LPtoDP(*Canvas, corners, 2);
  const double sx = GetDeviceCaps(*Canvas, LOGPIXELSX) / 96.0, sy = GetDeviceCaps(*Canvas, LOGPIXELSY) / 96.0;
  const int mx = static_cast<int>(std::lround(2 * sx)), my = static_cast<int>(std::lround(2 * sy));
  const int left = std::min(corners[0].X, corners[1].X) + mx, top = std::min(corners[0].Y, corners[1].Y) + my;
  const int right = std::max(corners[0].X, corners[1].X) - mx,
            bottom = std::max(corners[0].Y, corners[1].Y) - my;
  if (right <= left || bottom <= top || sx <= 0 || sy <= 0) return;
  const int mode = SetMapMode(*Canvas, MM_TEXT);
  painter->save();
  painter->setClipRect(QRect(left, top, right - left, bottom - top), Qt::IntersectClip);
  painter->translate(left, top);
  painter->scale(sx, sy);
  doc->setTextWidth((right - left) / sx);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(0, 0, (right - left) / sx, (bottom - top) / sy);
  context.palette.setColor(QPalette::Text, ToQColor(Canvas->Font()->Color()));
  doc->documentLayout()->draw(painter, context);
  painter->restore();
  SetMapMode(*Canvas, mode);
}
