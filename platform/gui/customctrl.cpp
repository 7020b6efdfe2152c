// The widget of a self-painting control opens a painter for each paint event
// and lends it to the control's canvas for the time of Paint.
#include "platform/gui/customctrl.h"

#include <QPainter>
#include <QWidget>

#include "platform/gui/textdraw.h"

namespace {

class PaintWidget : public QWidget {
 public:
  PaintWidget(TCustomControl* control, bool topLevel)
      : QWidget(nullptr, topLevel ? Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                        Qt::WindowTransparentForInput
                                  : Qt::Widget),
        control_(control) {
    setAutoFillBackground(true);
    // A hint lies over the cell it tells about; the mouse goes through it
    // to the control beneath, which must not see the mouse leave.
    if (topLevel) {
      setAttribute(Qt::WA_ShowWithoutActivating);
      setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    control_->PaintTo(p);
  }

 private:
  TCustomControl* control_;
};

}  // namespace

TCustomControl::TCustomControl(TComponent* AOwner) : TCustomControl(AOwner, false) {}

TCustomControl::TCustomControl(TComponent* AOwner, bool topLevel)
    : TWinControl(AOwner), canvas_(std::make_unique<TCanvas>()) {
  SetWidget(new PaintWidget(this, topLevel));
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintTo(QPainter& painter) {
  canvas_->SetHandle(&painter);
  canvas_->Font()->Assign(*Font());
  canvas_->Brush()->SetColor(Color());
  gui::Guarded([this] { Paint(); });
  canvas_->SetHandle(nullptr);
}

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner, true) {
  SetColor(clInfoBk);
  SetVisibleFlagOnly(false);
}

void THintWindow::TextChanged() {
  CMTextChanged();
}

void THintWindow::ActivateHint(const TRect& rect, const AnsiString& text) {
  SetCaption(text);
  SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
  SetVisible(true);
  if (Handle()) Handle()->raise();
  Invalidate();
}

TRect THintWindow::CalcHintRect(int maxWidth, const AnsiString& text, void*) {
  TRect r = Rect(0, 0, maxWidth, 0);
  Canvas()->Font()->Assign(*Font());
  DrawText(Canvas(), text, r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  r.Right += 6;
  r.Bottom += 2;
  return r;
}

void THintWindow::Paint() {
  TRect r = ClientRect();
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(r);
  InflateRect(r, -2, -2);
  Canvas()->Font()->SetColor(clInfoText);
  DrawText(Canvas(), Caption(), r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}
