// The paint box over a plain widget.
#include "platform/gui/paintbox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace {

class PaintWidget : public QWidget {
 public:
  explicit PaintWidget(TPaintBox* box) : box_(box) { setMouseTracking(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    gui::Guarded([&] { box_->PaintNow(p); });
  }
  // The box has handled its mouse; the control under it must not see it again.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
  void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }

 private:
  TPaintBox* box_;
};

}  // namespace

TPaintBox::TPaintBox(TComponent* AOwner) : TControl(AOwner), canvas_(std::make_unique<TCanvas>()) {
  SetWidget(new PaintWidget(this));
  SetBounds(0, 0, 105, 105);
}

TPaintBox::~TPaintBox() = default;

void TPaintBox::PaintNow(QPainter& painter) {
  canvas_->SetHandle(&painter);
  canvas_->SetDeviceCaps(TCanvas::TDeviceCaps{kScreenPixelsPerInch, kScreenPixelsPerInch, Width(), Height()});
  struct Detach {
    TCanvas* c;
    ~Detach() { c->SetHandle(nullptr); }
  } detach{canvas_.get()};
  Paint();
}

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}
