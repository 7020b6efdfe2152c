// The scrolling control over QAbstractScrollArea: children live in its
// viewport, the Qt scroll bars mirror the positions, and a bar dragged by the
// user sets the position like any caller.
#include "platform/gui/scrolling.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

// A Qt scroll area whose own scrolling is switched off. Both bars start hidden until
// UpdateScrollBars turns them on, and wheel turns go to the control.
class ScrollingArea : public QAbstractScrollArea {
 public:
  explicit ScrollingArea(TScrollingWinControl* control) : control_(control) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(true);
  }

 protected:
  // Scrolling is done by moving the children, never by Qt.
  void scrollContentsBy(int, int) override {}
  // The wheel moves the bars by their line step, not by Qt's three pixels.
  void wheelEvent(QWheelEvent* e) override {
    const bool shift = e->modifiers().testFlag(Qt::ShiftModifier);
    gui::Guarded([&] { control_->Wheel(e->angleDelta(), shift); });
    // Accepting the event keeps the wheel from also scrolling a parent.
    e->accept();
  }

 private:
  TScrollingWinControl* control_;
};

void TControlScrollBar::SetPosition(int value) {
  // The position is not stored here. PositionChanged clamps it, moves the children and stores it.
  control_->PositionChanged(this, value);
}

void TControlScrollBar::SetIncrement(int value) {
  increment_ = std::max(1, value);
  control_->UpdateScrollBars();
}

void TControlScrollBar::SetRange(int value) {
  range_ = std::max(0, value);
  control_->UpdateScrollBars();
}

void TControlScrollBar::SetVisible(bool value) {
  visible_ = value;
  control_->UpdateScrollBars();
}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner)
    : TWinControl(AOwner),
      horz_(std::make_unique<TControlScrollBar>(this, sbHorizontal)),
      vert_(std::make_unique<TControlScrollBar>(this, sbVertical)) {
  auto* area = new ScrollingArea(this);
  area_ = area;
  SetWidget(area);
  // Qt emits valueChanged when code sets a bar's range or value. syncing_ stops those signals from
  // feeding back into SetPosition, so only a user's drag gets through.
  QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, [this](int v) {
    if (!syncing_) gui::Guarded([&] { horz_->SetPosition(v); });
  });
  QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, [this](int v) {
    if (!syncing_) gui::Guarded([&] { vert_->SetPosition(v); });
  });
}

TScrollingWinControl::~TScrollingWinControl() = default;

QWidget* TScrollingWinControl::ChildHost() const {
  return area_->viewport();
}

TRect TScrollingWinControl::ClientRect() const {
  // The frame is subtracted on both sides, and the bar's thickness is subtracted for each bar now
  // shown.
  int frame = borderStyle_ == bsNone ? 0 : area_->frameWidth();
  int w = Width() - 2 * frame, h = Height() - 2 * frame;
  int extent = area_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (vert_->shown_) w -= extent;
  if (horz_->shown_) h -= extent;
  return Rect(0, 0, std::max(0, w), std::max(0, h));
}

void TScrollingWinControl::SetBorderStyle(TBorderStyle value) {
  borderStyle_ = value;
  area_->setFrameShape(value == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
  area_->setFrameShadow(QFrame::Sunken);
  UpdateScrollBars();
}

void TScrollingWinControl::SetAutoScroll(bool value) {
  autoScroll_ = value;
  CalcAutoRange();
}

void TScrollingWinControl::DisableAutoRange() {
  ++autoRangeOff_;
}

void TScrollingWinControl::EnableAutoRange() {
  // Disables nest. Only the Enable that brings the count back to zero recalculates, and an extra
  // Enable at zero is ignored.
  if (autoRangeOff_ > 0 && --autoRangeOff_ == 0) CalcAutoRange();
}

void TScrollingWinControl::CalcAutoRange() {
  if (autoRangeOff_ > 0 || !autoScroll_) return;
  int right = 0, bottom = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    // A child's Left is in visible coordinates, so adding the position gives its place in the
    // content. For example, Left 50, Width 100 and position 30 give a right edge of 180.
    right = std::max(right, c->Left() + c->Width() + horz_->position_);
    bottom = std::max(bottom, c->Top() + c->Height() + vert_->position_);
  }
  horz_->range_ = right;
  vert_->range_ = bottom;
  UpdateScrollBars();
}

void TScrollingWinControl::UpdateScrollBars() {
  int frame = borderStyle_ == bsNone ? 0 : area_->frameWidth();
  int extent = area_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  int w = Width() - 2 * frame, h = Height() - 2 * frame;
  bool hs = horz_->visible_ && horz_->range_ > w;
  bool vs = vert_->visible_ && vert_->range_ > h;
  if (vs) hs = horz_->visible_ && horz_->range_ > w - extent;
  if (hs) vs = vert_->visible_ && vert_->range_ > h - extent;
  horz_->shown_ = hs;
  vert_->shown_ = vs;
  syncing_ = true;
  area_->setHorizontalScrollBarPolicy(hs ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  area_->setVerticalScrollBarPolicy(vs ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  TRect client = ClientRect();
  for (TControlScrollBar* bar : {horz_.get(), vert_.get()}) {
    int size = bar->kind_ == sbHorizontal ? client.Width() : client.Height();
    QScrollBar* q = bar->kind_ == sbHorizontal ? area_->horizontalScrollBar() : area_->verticalScrollBar();
    // Qt's maximum is how far the content can scroll: the range minus the visible size. A page is
    // one visible size.
    q->setRange(0, std::max(0, bar->range_ - size));
    q->setPageStep(std::max(1, size));
    q->setSingleStep(bar->increment_);
    q->setTracking(true);
  }
  syncing_ = false;
  // A smaller range or a larger client area may leave a position beyond the end.
  PositionChanged(horz_.get(), horz_->position_);
  PositionChanged(vert_.get(), vert_->position_);
}

void TScrollingWinControl::PositionChanged(TControlScrollBar* bar, int value) {
  TRect client = ClientRect();
  int size = bar->kind_ == sbHorizontal ? client.Width() : client.Height();
  // delta is the old position minus the new one. Scrolling down by 10 gives a delta of -10, which
  // moves every child up 10 pixels.
  value = std::clamp(value, 0, std::max(0, bar->range_ - size));
  int delta = bar->position_ - value;
  bar->position_ = value;
  if (delta != 0) {
    if (bar->kind_ == sbHorizontal) {
      ScrollBy(delta, 0);
    } else {
      ScrollBy(0, delta);
    }
  }
  QScrollBar* q = bar->kind_ == sbHorizontal ? area_->horizontalScrollBar() : area_->verticalScrollBar();
  // The bar is set only when it differs, under syncing_, so the valueChanged it fires does not
  // call back into this method.
  if (q->value() != value) {
    syncing_ = true;
    q->setValue(value);
    syncing_ = false;
  }
}

void TScrollingWinControl::Wheel(QPoint angleDelta, bool shift) {
  // One notch is 120; a sideways turn, or Shift, scrolls across.
  QPoint delta = angleDelta;
  if (shift && delta.x() == 0) delta = QPoint(delta.y(), 0);
  wheelRest_ += delta;
  // Integer division truncates toward zero. A delta of 200 gives one notch and leaves 80; a delta
  // of -200 gives -1 and leaves -80. A positive y notch lowers the position.
  const int across = wheelRest_.x() / 120, down = wheelRest_.y() / 120;
  wheelRest_ -= QPoint(across * 120, down * 120);
  if (across != 0) horz_->SetPosition(horz_->position_ - across * horz_->increment_);
  if (down != 0) vert_->SetPosition(vert_->position_ - down * vert_->increment_);
}

void TScrollingWinControl::ScrollBy(int dx, int dy) {
  // While the counter is raised, any CalcAutoRange call during the moves returns early.
  // Decrementing directly afterwards, instead of calling EnableAutoRange, skips the recalculation.
  DisableAutoRange();
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
  }
  --autoRangeOff_;
}

void TScrollingWinControl::ScrollInView(TControl* AControl) {
  if (!AControl || AControl->Parent() != this) return;
  TRect client = ClientRect();
  if (AControl->Left() < 0) {
    horz_->SetPosition(horz_->position_ + AControl->Left());
  } else if (AControl->Left() + AControl->Width() > client.Width()) {
    // The control scrolls no further than its own left edge, so one wider than the client shows
    // its left part. With client width 300, Left 250 and Width 100, the position grows by 50 and
    // Left becomes 200.
    int over = AControl->Left() + AControl->Width() - client.Width();
    horz_->SetPosition(horz_->position_ + std::min(over, AControl->Left()));
  }
  if (AControl->Top() < 0) {
    vert_->SetPosition(vert_->position_ + AControl->Top());
  } else if (AControl->Top() + AControl->Height() > client.Height()) {
    int over = AControl->Top() + AControl->Height() - client.Height();
    vert_->SetPosition(vert_->position_ + std::min(over, AControl->Top()));
  }
}

void TScrollingWinControl::Resize() {
  TWinControl::Resize();
  CalcAutoRange();
  // CalcAutoRange already updates the bars when it runs. This call covers auto-scroll being off or
  // suspended, since the client size has changed.
  UpdateScrollBars();
}
