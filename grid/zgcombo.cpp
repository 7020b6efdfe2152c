// Flat combo box. The frame and the button are drawn by a transparent layer
// over the combo box's own painting, so the list and the edit field keep the
// toolkit's behaviour.
#include "grid/zgcombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include "platform/gui/forms.h"

class FlatComboFrame : public QWidget {
 public:
  FlatComboFrame(TZGCustomCombo* combo, QWidget* host) : QWidget(host), combo_(combo) {
    // Keeps clicks and other mouse input going to the combo box underneath, so the overlay only
    // paints.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The overlay watches its host's events so it can follow the host's size.
    host->installEventFilter(this);
    setGeometry(host->rect());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // After each resize of the host, the overlay covers the whole host again and is raised above
    // its siblings. Returning false lets the host handle the resize as usual.
    if (event->type() == QEvent::Resize && watched == parent()) {
      setGeometry(static_cast<QWidget*>(parent())->rect());
      raise();
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    // A combo that is not flat gets nothing painted over it, so the toolkit's own frame shows.
    if (!combo_->Flat()) return;
    QPainter p(this);
    const int w = width(), h = height(), bw = combo_->ButtonWidth();
    const QColor a = ToQColor(combo_->BorderColor());
    const QColor b = ToQColor(combo_->Color());
    QRect r(0, 0, w, h);
    // Each call outlines r one pixel inside its edge and then shrinks r by one pixel on every
    // side, so successive calls nest inward. With w=100 and h=22, the first ring spans 0..99 by
    // 0..21 and the next spans 1..98 by 1..20.
    auto frame = [&](const QColor& c) {
      p.setPen(c);
      p.setBrush(Qt::NoBrush);
      p.drawRect(r.adjusted(0, 0, -1, -1));
      r.adjust(1, 1, -1, -1);
    };
    // With the border raised, the outer pixel has a shadow on top and left and a highlight on
    // right and bottom. Inside it come a border-colour ring and a control-colour ring. Otherwise
    // there are two border-colour rings and one control-colour ring, so the frame is three pixels
    // wide either way.
    if (combo_->Is3DBorderControl()) {
      p.setPen(ToQColor(clBtnShadow));
      p.drawLine(0, 0, w - 1, 0);
      p.drawLine(0, 0, 0, h - 1);
      p.setPen(ToQColor(clBtnHighlight));
      p.drawLine(w - 1, 0, w - 1, h - 1);
      p.drawLine(0, h - 1, w - 1, h - 1);
      r.adjust(1, 1, -1, -1);
      frame(a);
      frame(b);
    } else {
      frame(a);
      frame(a);
      frame(b);
    }
    // A simple combo has no drop-down button, so painting stops after the frame.
    if (combo_->Style() == csSimple) return;
    // The button: its face, its edge while raised, and the arrow.
    QRect btn(w - bw - 2, 2, bw, h - 4);
    p.fillRect(btn, ToQColor(clBtnFace));
    // The button gets an edge only while the control is hot or focused. With the list open, shadow
    // is on top and left and highlight on bottom and right. When raised and etched, all four sides
    // are highlight.
    if (combo_->Is3DBorderButton()) {
      const bool sunken = combo_->DroppedDown();
      p.setPen(ToQColor(sunken ? clBtnShadow : clBtnHighlight));
      p.drawLine(btn.topLeft(), btn.topRight());
      p.drawLine(btn.topLeft(), btn.bottomLeft());
      p.setPen(ToQColor(sunken ? clBtnHighlight : combo_->Etched() ? clBtnHighlight : clBtnShadow));
      p.drawLine(btn.bottomLeft(), btn.bottomRight());
      p.drawLine(btn.topRight(), btn.bottomRight());
    }
    // The arrow is a downward triangle six pixels wide and three tall, centred on the button.
    const int cx = btn.center().x(), cy = btn.center().y();
    QPolygon arrow;
    arrow << QPoint(cx - 3, cy - 1) << QPoint(cx + 3, cy - 1) << QPoint(cx, cy + 2);
    p.setPen(Qt::NoPen);
    p.setBrush(combo_->Enabled() ? Qt::black : Qt::gray);
    p.drawPolygon(arrow);
  }

 private:
  TZGCustomCombo* combo_;
};

TZGCustomCombo::TZGCustomCombo(TComponent* AOwner) : TComboBox(AOwner) {
  // This default bypasses SetButtonWidth's 14 to 32 range, for example a 16-pixel scroll bar gives
  // 18.
  buttonWidth_ = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
  frame_ = new FlatComboFrame(this, Combo());
  frame_->show();
}

void TZGCustomCombo::SetFlat(bool Value) {
  flat_ = Value;
  DrawBorders();
}

void TZGCustomCombo::SetEtched(bool Value) {
  etched_ = Value;
  DrawBorders();
}

void TZGCustomCombo::SetButtonWidth(int Value) {
  // Widths outside 14..32 leave the current width unchanged and cause no repaint.
  if (Value < 14 || Value > 32) return;
  buttonWidth_ = Value;
  DrawBorders();
}

void TZGCustomCombo::SetFocusBorder(bool Value) {
  focusBorder_ = Value;
  DrawBorders();
}

void TZGCustomCombo::SetDropWidth(int Value) {
  dropWidth_ = Value;
  // dropWidth_ is stored in every case, but the list's minimum width changes only for values of 1
  // or more. So 0 leaves the earlier minimum in place.
  if (Value >= 1) SetDroppedWidth(Value);
}

int TZGCustomCombo::DroppedWidth() const {
  // Reads the list view's minimum width, not dropWidth_.
  return Combo()->view()->minimumWidth();
}

void TZGCustomCombo::SetDroppedWidth(int Value) {
  Combo()->view()->setMinimumWidth(Value);
}

void TZGCustomCombo::SetIsWinXP(bool Value) {
  isWinXP_ = Value;
  DrawBorders();
}

void TZGCustomCombo::SetParentColor(bool Value) {
  parentColor_ = Value;
  // The parent's colour is copied once, when set to true; setting false leaves the colour as it
  // is.
  if (Value && Parent()) SetColor(Parent()->Color());
}

bool TZGCustomCombo::DroppedDown() const {
  return Combo()->view()->isVisible();
}

void TZGCustomCombo::SetDroppedDown(bool Value) {
  // Asking for the current state does nothing and does not repaint.
  if (Value == DroppedDown()) return;
  if (Value) {
    Combo()->showPopup();
  } else {
    Combo()->hidePopup();
  }
  DrawBorders();
}

int TZGCustomCombo::ItemHeight() const {
  return Combo()->fontMetrics().height() + 2;
}

bool TZGCustomCombo::Is3DBorderControl() const {
  // The control border is raised only with FocusBorder on, while the button is raised whenever the
  // control is hot or focused.
  return (hot_ || Focused()) && focusBorder_;
}

bool TZGCustomCombo::Is3DBorderButton() const {
  return hot_ || Focused();
}

TColor TZGCustomCombo::BorderColor() const {
  if (Is3DBorderControl()) return clBtnFace;
  return Parent() ? Parent()->Color() : clBtnFace;
}

int TZGCustomCombo::ButtonThemeState() const {
  // The mouse state is read application-wide, so a button held anywhere reports pressed.
  return (QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)) ? 3 : 1;
}

void TZGCustomCombo::DrawBorders() {
  // frame_ is null until the constructor has made the overlay.
  if (frame_) frame_->update();
}

void TZGCustomCombo::MouseEnter() {
  // The hot_ guard keeps repeated enter messages from repainting or refocusing. A disabled control
  // ignores them.
  if (hot_ || !Enabled()) return;
  hot_ = true;
  DrawBorders();
  if (autoFocus_ && CanFocus()) SetFocus();
}

void TZGCustomCombo::MouseLeave() {
  // While disabled, hot_ is left as it was.
  if (!hot_ || !Enabled()) return;
  hot_ = false;
  DrawBorders();
}

void TZGCustomCombo::WndProc(TMessage& Message) {
  if (Message.Msg == CM_MOUSEENTER) MouseEnter();
  if (Message.Msg == CM_MOUSELEAVE) MouseLeave();
  TComboBox::WndProc(Message);
}

void TZGCustomCombo::DoEnter() {
  // The focus change alters the raised look, so the frame is repainted.
  DrawBorders();
  TComboBox::DoEnter();
}

void TZGCustomCombo::DoExit() {
  DrawBorders();
  TComboBox::DoExit();
}

void TZGCustomCombo::EnabledChanged() {
  TComboBox::EnabledChanged();
  if (flat_) {
    // A disabled flat combo takes its parent's colour and gets its own back.
    if (!Enabled()) {
      // Colour and flag are saved before SetParentColor overwrites both.
      savedColor_ = Color();
      savedParentColor_ = parentColor_;
      SetParentColor(true);
    } else {
      // The flag is restored directly, not through SetParentColor, so no parent colour is copied
      // before the saved colour returns.
      parentColor_ = savedParentColor_;
      SetColor(savedColor_);
    }
  }
  DrawBorders();
}
