// Rich-text cells and their editor.
#include "grid/zovrich.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QWidget>
#include <cmath>
#include <memory>
#include <vector>

#include "grid/gridtext.h"
#include "grid/paintdata.h"
#include "platform/gui/qtext.h"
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

int64_t documentsBuilt = 0;
int64_t charactersBuilt = 0;

// Kept documents' texts may add up to this many bytes, and there may be this
// many of them: more than a grid shows at once, far less than memory holds.
constexpr size_t kKeptBytes = 32u << 20;
constexpr size_t kKeptDocuments = 512;

}  // namespace

int64_t RichCellDocumentsBuilt() {
  return documentsBuilt;
}

int64_t RichCellCharactersBuilt() {
  return charactersBuilt;
}

namespace gridpaint {

QTextDocument* RichDocuments::Find(const std::string& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key.size() != key.size() || it->key != key) continue;
    entries_.splice(entries_.begin(), entries_, it);
    return entries_.front().doc.get();
  }
  return nullptr;
}

QTextDocument* RichDocuments::Add(std::string key, std::unique_ptr<QTextDocument> doc) {
  bytes_ += key.size();
  entries_.push_front(Entry{std::move(key), std::move(doc)});
  while (entries_.size() > 1 && (entries_.size() > kKeptDocuments || bytes_ > kKeptBytes)) {
    bytes_ -= entries_.back().key.size();
    entries_.pop_back();
  }
  return entries_.front().doc.get();
}

}  // namespace gridpaint

namespace {

// The layout looks for a place to break a line from the line's start to the
// end of the word it is in, and only then breaks the word where the line is
// full: wrapping a word of n characters into lines of a few costs n times
// its lines. A word longer than this gets an invisible break opportunity
// every so many characters, which bounds that search; a text of ordinary
// words is left as it is, and only a word longer than any line shows an
// early break there.
constexpr int kLongestWord = 256;

// A new width lays the whole document out again; the same width keeps the
// layout the last paint or measure made.
void SetLayoutWidth(QTextDocument* doc, qreal width) {
  if (doc->textWidth() != width) doc->setTextWidth(width);
}

void BreakLongWords(QTextDocument* doc) {
  std::vector<int> at;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const QString text = b.text();
    int word = 0;
    for (int i = 0; i < text.size(); ++i) {
      word = text[i].isSpace() ? 0 : word + 1;
      if (word == kLongestWord && i + 1 < text.size() && !text[i + 1].isSpace()) {
        at.push_back(b.position() + i + 1);
        word = 0;
      }
    }
  }
  if (at.empty()) return;
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  // From the end, so that the places still to come keep their positions.
  for (auto it = at.rbegin(); it != at.rend(); ++it) {
    cursor.setPosition(*it);
    cursor.insertText(QString(QChar(0x200B)));
  }
  cursor.endEditBlock();
}

}  // namespace

// The cell's document as the measuring editor would hold it, laid out on its
// own (no frame margin, no wrapping until a width is given). Read once for a
// text, font and box, and taken from the grid's kept documents after that:
// the painting and the measuring of a cell ask for it again and again.
// Painting reads only what its box can show, so that a long text costs what
// the cell shows; measuring reads the whole text.
QTextDocument* TRirIrovevEdod::RichCellDocument(int ACol, int ARow, TColor TextColor, const QSizeF& Box) {
  TZovRichEdit* rich = RichMeasurer();
  if (!rich || ARow < 0 || ARow >= RowCountEx()) return nullptr;
  const AnsiString text = GetCellEx(ACol, ARow);
  const QFont font = Font()->ToQFont();
  std::string key = font.toString().toStdString();
  if (TextColor != clNone) key += "\1" + std::to_string(static_cast<int64_t>(TextColor));
  if (Box.isValid()) key += "\2" + std::to_string(Box.width()) + "x" + std::to_string(Box.height());
  key += '\0';
  key += text;
  gridpaint::RichDocuments& kept = PD()->richDocuments;
  if (QTextDocument* doc = kept.Find(key)) return doc;
  auto doc = std::make_unique<QTextDocument>();
  doc->setDefaultFont(font);
  doc->setDefaultTextOption(rich->Editor()->document()->defaultTextOption());
  // What the editor would take for rich text; any other text is plain.
  bool plainText = false;
  if (TextType(text, false) == ttRTF && text.size() > 5 && text.compare(0, 5, "{\\rtf") == 0) {
    gui::ReadRTF(text, doc.get(), Box, TextColor != clNone ? ToQColor(TextColor) : QColor());
  } else {
    QString plain = gui::ToQ(text);
    plain.replace("\r\n", "\n");
    if (Box.isValid()) plain.truncate(gui::VisiblePlainLength(plain, font, Box));
    doc->setPlainText(plain);
    plainText = true;
  }
  BreakLongWords(doc.get());
  if (TextColor != clNone && plainText) {
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    QTextCharFormat f;
    f.setForeground(ToQColor(TextColor));
    all.mergeCharFormat(f);
  }
  doc->setDocumentMargin(0);
  doc->setTextWidth(Box.isValid() ? Box.width() : -1);
  if (Box.isValid()) {
    // What a cell shows is drawn again at every paint: its lines keep their
    // shaped glyphs instead of shaping them anew each time (the document is
    // as long as the cell shows, so what is kept is too).
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
  }
  ++documentsBuilt;
  charactersBuilt += doc->characterCount();
  return kept.Add(std::move(key), std::move(doc));
}

TPoint TRirIrovevEdod::RichCellSize(int ACol, int ARow, int Width) {
  QTextDocument* doc = RichCellDocument(ACol, ARow);
  if (!doc) return Point(0, 0);
  SetLayoutWidth(doc, Width > 0 ? std::max(1, Width - 4) : -1);
  // The content and the two-pixel margin the painting keeps on each side.
  return Point(static_cast<int>(std::ceil(doc->idealWidth())) + 4,
               static_cast<int>(std::ceil(doc->size().height())) + 4);
}

void TRirIrovevEdod::RTFPaint(int ACol, int ARow, TCanvas* Canvas, const TRect& ARect) {
  QPainter* painter = Canvas ? Canvas->Handle() : nullptr;
  if (!painter) return;
  const int col = DisplColIndex(ACol);
  const bool selected = (IsSelected(col, ARow) && !(col == Col() && ARow == Row() && GridHasFocus() &&
                                                    !Options().contains(goDrawFocusSelected))) ||
                        (MouseActions()->DisjunctRowSelect() && GetRowSelect(ARow));
  // On the screen a selected cell shows its text in the selection's colour.
  const bool recolour =
      selected && !SelectionRTFKeep() && GetMapMode(*Canvas) == MM_TEXT && SelectionTextColor() != clNone;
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
  QTextDocument* doc = RichCellDocument(ACol, ARow, recolour ? SelectionTextColor() : clNone,
                                        QSizeF((right - left) / sx, (bottom - top) / sy));
  if (!doc) return;
  const int mode = SetMapMode(*Canvas, MM_TEXT);
  painter->save();
  painter->setClipRect(QRect(left, top, right - left, bottom - top), Qt::IntersectClip);
  painter->translate(left, top);
  painter->scale(sx, sy);
  SetLayoutWidth(doc, (right - left) / sx);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(0, 0, (right - left) / sx, (bottom - top) / sy);
  context.palette.setColor(QPalette::Text, ToQColor(Canvas->Font()->Color()));
  doc->documentLayout()->draw(painter, context);
  painter->restore();
  SetMapMode(*Canvas, mode);
}
