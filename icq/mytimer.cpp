/*
 * Wraps a main-thread TTimer whose tick calls the stored handler with this object as sender. Every
 * setter funnels into UpdateTimer, which stops the inner timer and restarts it only when the
 * settings allow.
 */
#include "icq/mytimer.h"

namespace icq {

TMyTimer::TMyTimer() : timer_(std::make_unique<TTimer>(nullptr)) {
  timer_->SetEnabled(false);
  timer_->OnTimer = [this](TObject*) {
    // A copy: the handler may replace itself or delete this timer.
    TNotifyEvent handler = onTimer_;
    if (!handler) return;
    try {
      handler(this);
    } catch (...) {
    }
  };
}

TMyTimer::~TMyTimer() {
  SetEnabled(false);
}

void TMyTimer::SetInterval(uint32_t Value) {
  if (Value == interval_) return;
  interval_ = Value;
  UpdateTimer();
}

void TMyTimer::SetEnabled(bool Value) {
  if (Value == enabled_) return;
  enabled_ = Value;
  UpdateTimer();
}

void TMyTimer::SetOnTimer(TNotifyEvent Value) {
  onTimer_ = std::move(Value);
  UpdateTimer();
}

void TMyTimer::UpdateTimer() {
  timer_->SetEnabled(false);
  // An interval of 0 or no handler leaves the inner timer stopped, even while Enabled is true.
  if (interval_ != 0 && enabled_ && onTimer_) {
    timer_->SetInterval(interval_);
    timer_->SetEnabled(true);
  }
}

}  // namespace icq
