#include "preview/pvprinterlist.h"

#include <QComboBox>
#include <QPainter>
#include <QStyledItemDelegate>

#include "preview/pvpreview.h"

namespace {

// The program's "Printer" glyph: 16 x 16, drawn on a transparent (fuchsia) ground.
std::unique_ptr<TBitmap> PrinterGlyph() {
  auto b = std::make_unique<TBitmap>(16, 16);
  TCanvas& c = *b->Canvas();
  c.Brush()->SetColor(clFuchsia);
  c.FillRect(Rect(0, 0, 16, 16));
  c.Pen()->SetColor(clBlack);
  c.Brush()->SetColor(clWhite);
  c.Rectangle(4, 1, 12, 7);
  c.Brush()->SetColor(clSilver);
  c.Rectangle(1, 6, 15, 12);
  c.Brush()->SetColor(clWhite);
  c.Rectangle(4, 10, 12, 15);
  c.Pen()->SetColor(clLime);
  c.MoveTo(12, 8);
  c.LineTo(14, 8);
  b->SetTransparent(true);
  return b;
}

class ItemDelegate : public QStyledItemDelegate {
 public:
  ItemDelegate(TPvPrinterList* list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TCanvas canvas;
    canvas.SetHandle(painter);
    QRect r = option.rect;
    bool selected = option.state & QStyle::State_Selected;
    canvas.Brush()->SetColor(selected ? clHighlight : clWindow);
    canvas.Font()->Assign(*list_->Font());
    canvas.Font()->SetColor(selected ? clHighlightText : clWindowText);
    gui::Guarded([&] {
      list_->DrawItem(canvas, index.row(), Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
    });
    canvas.SetHandle(nullptr);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    return QSize(s.width() + 22, std::max(s.height(), 18));
  }

 private:
  TPvPrinterList* list_;
};

}  // namespace

TPvPrinterList::TPvPrinterList(TComponent* AOwner) : TComboBox(AOwner), glyph_(PrinterGlyph()) {
  SetStyle(csDropDownList);
  // The combo box does not take its delegate over; as its child it goes with it.
  Combo()->setItemDelegate(new ItemDelegate(this, Combo()));
  OnSelect = [this](TObject*) { Change(); };
}

TPvPrinterList::~TPvPrinterList() = default;

void TPvPrinterList::SetPvPreview(TPvPreview* Value) {
  if (!Value) return;
  link_.Set(Value);
  RefreshList();
  SetItemIndex(Value->PrinterIndex());
}

void TPvPrinterList::RefreshList() {
  if (!Preview()) return;
  Items()->Assign(Preview()->Printers());
}

void TPvPrinterList::Loaded() {
  if (!Preview()) return;
  RefreshList();
  SetItemIndex(Preview()->PrinterIndex());
}

void TPvPrinterList::Change() {
  if (Preview()) Preview()->SetPrinterIndex(ItemIndex());
}

void TPvPrinterList::PrinterChanged() {
  if (Preview() && ItemIndex() != Preview()->PrinterIndex()) SetItemIndex(Preview()->PrinterIndex());
}

void TPvPrinterList::WndProc(TMessage& Message) {
  if (Message.Msg == PV_PRINTERCHANGED) PrinterChanged();
  TComboBox::WndProc(Message);
}

void TPvPrinterList::DrawItem(TCanvas& Canvas, int Index, const TRect& Rect) {
  Canvas.FillRect(Rect);
  int y = Rect.Top + (Rect.Height() - 16) / 2;
  Canvas.Draw(3, y, glyph_.get());
  Canvas.Brush()->SetStyle(bsClear);
  if (Index >= 0 && Index < Items()->Count()) Canvas.TextOut(22, y, Items()->Strings(Index));
}
