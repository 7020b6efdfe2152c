// A timer whose ticks are counted by a worker thread and delivered on the main
// thread through the synchronise call, so that a tick never overlaps the next
// one and runs while the main thread's own timers may be held up. One period is
// Interval rounded down to a multiple of 10 ms plus the time the handler takes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/component.h"

namespace icq {

namespace detail {
struct TTimerCore;
}

class TTHreadTimer : public TObject {
 public:
  TTHreadTimer();
  // Safe at any time, also from inside OnTimer: the tick in progress is the last.
  ~TTHreadTimer() override;

  bool Active() const { return active_; }
  // Starting begins a full period; stopping takes effect at once (a tick not
  // yet delivered is dropped).
  void SetActive(bool Value);
  uint32_t Interval() const { return interval_; }
  // Applies from the next period.
  void SetInterval(uint32_t Value);

  // Raised with the timer as sender.
  TNotifyEvent OnTimer;

 private:
  std::shared_ptr<detail::TTimerCore> core_;
  bool active_ = false;
  uint32_t interval_ = 100;
};

}  // namespace icq
