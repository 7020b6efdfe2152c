// Panel and splitter.
#include "platform/gui/extctrls.h"

#include <QPainter>
#include <QWidget>

#include "platform/gui/qtext.h"

namespace {

// The Qt widget behind a TPanel: it fills its own background and hands painting to the panel, so
// PaintPanel draws only bevels and caption over that fill.
class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(TPanel* panel) : panel_(panel) { setAutoFillBackground(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    gui::Guarded([&] { panel_->PaintPanel(p); });
  }

 private:
  TPanel* panel_;
};

// Draws width nested one-pixel rectangles, top and left edges in topLeft and the others in
// bottomRight, shrinking r by one pixel per side each pass; r is left just inside the frame, where
// the caller draws the next one.
void Frame3D(QPainter& p, QRect& r, QColor topLeft, QColor bottomRight, int width) {
  for (int i = 0; i < width; ++i) {
    p.setPen(topLeft);
    p.drawLine(r.left(), r.bottom(), r.left(), r.top());
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(bottomRight);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
    r.adjust(1, 1, -1, -1);
  }
}

}  // namespace

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidget(new PanelWidget(this));
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

// Bevel and border setters realign because they change ClientRect, the area children align within.
void TPanel::SetBevelOuter(TBevelCut value) {
  bevelOuter_ = value;
  Realign();
  Invalidate();
}

void TPanel::SetBevelInner(TBevelCut value) {
  bevelInner_ = value;
  Realign();
  Invalidate();
}

void TPanel::SetBevelWidth(int value) {
  bevelWidth_ = value;
  Realign();
  Invalidate();
}

void TPanel::SetBorderWidth(int value) {
  borderWidth_ = value;
  Realign();
  Invalidate();
}

void TPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Invalidate();
}

void TPanel::TextChanged() {
  Invalidate();
}

// Insets by the border plus bevelWidth_ for each bevel that is not bvNone; bvSpace takes room here
// although PaintPanel draws no frame for it. Example: 185x41 with a raised outer bevel of width 1
// and no border gives (1,1,184,40).
TRect TPanel::ClientRect() const {
  TRect r = Rect(0, 0, Width(), Height());
  int inset = borderWidth_;
  if (bevelOuter_ != bvNone) inset += bevelWidth_;
  if (bevelInner_ != bvNone) inset += bevelWidth_;
  InflateRect(r, -inset, -inset);
  // A panel smaller than its insets gets an empty rectangle at its top-left corner, never an
  // inverted one.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

void TPanel::PaintPanel(QPainter& p) {
  QRect r(0, 0, Width(), Height());
  r.adjust(0, 0, -1, -1);
  QColor light = ToQColor(clBtnHighlight), dark = ToQColor(clBtnShadow);
  if (bevelOuter_ == bvRaised) Frame3D(p, r, light, dark, bevelWidth_);
  if (bevelOuter_ == bvLowered) Frame3D(p, r, dark, light, bevelWidth_);
  // The border lies between the outer and inner bevels, in the same order ClientRect adds them up.
  r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
  if (bevelInner_ == bvRaised) Frame3D(p, r, light, dark, bevelWidth_);
  if (bevelInner_ == bvLowered) Frame3D(p, r, dark, light, bevelWidth_);
  if (!text_.empty()) {
    p.setFont(Font()->ToQFont());
    p.setPen(ToQColor(Font()->Color()));
    // The caption is always centred vertically; any alignment other than centre or right justify
    // draws it on the left.
    Qt::Alignment a = Qt::AlignVCenter | (alignment_ == taCenter         ? Qt::AlignHCenter
                                          : alignment_ == taRightJustify ? Qt::AlignRight
                                                                         : Qt::AlignLeft);
    p.drawText(r, a, gui::ToQ(text_));
  }
}

TSplitter::TSplitter(TComponent* AOwner) : TControl(AOwner) {
  auto* w = new QWidget();
  w->setCursor(Qt::SplitHCursor);
  SetWidget(w);
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
}

// Takes the first visible sibling with the same Align whose far edge meets the splitter's near
// edge exactly. For an alLeft splitter at Left 120, a control at Left 0 with Width 120 matches;
// any gap gives nullptr.
TControl* TSplitter::FindControl() const {
  TWinControl* parent = Parent();
  if (!parent) return nullptr;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    bool adjacent = false;
    switch (Align()) {
      case alLeft:
        adjacent = c->Left() + c->Width() == Left();
        break;
      case alRight:
        adjacent = c->Left() == Left() + Width();
        break;
      case alTop:
        adjacent = c->Top() + c->Height() == Top();
        break;
      case alBottom:
        adjacent = c->Top() == Top() + Height();
        break;
      default:
        break;
    }
    if (adjacent) return c;
  }
  return nullptr;
}

// A positive delta points right or down: left and top controls grow, right and bottom ones shrink,
// never below minSize_. Example: alRight, width 200, delta 30 gives 170. OnMoved fires even when
// the size was clamped.
void TSplitter::MoveBy(int delta) {
  TControl* c = FindControl();
  if (!c || delta == 0) return;
  switch (Align()) {
    case alLeft:
      c->SetWidth(std::max(minSize_, c->Width() + delta));
      break;
    case alRight:
      c->SetWidth(std::max(minSize_, c->Width() - delta));
      break;
    case alTop:
      c->SetHeight(std::max(minSize_, c->Height() + delta));
      break;
    case alBottom:
      c->SetHeight(std::max(minSize_, c->Height() - delta));
      break;
    default:
      return;
  }
  if (OnMoved) OnMoved(this);
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  dragging_ = true;
  // Kept in the splitter's own coordinates, so each move is measured against the press point.
  dragStart_ = TPoint{X, Y};
}

void TSplitter::MouseMove(TShiftState Shift, int X, int Y) {
  TControl::MouseMove(Shift, X, Y);
  if (!dragging_) return;
  bool horizontal = Align() == alLeft || Align() == alRight;
  // Coordinates are the splitter's own, and it moves with the drag.
  MoveBy(horizontal ? X - dragStart_.X : Y - dragStart_.Y);
}

// Any button's release ends the drag, not only the left one.
void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControl::MouseUp(Button, Shift, X, Y);
  dragging_ = false;
}
