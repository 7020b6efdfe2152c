// The connection timer of the client component: a main-thread timer that is
// re-armed only when one of its settings really changes, and that swallows
// whatever its handler throws so that a failing handler cannot stop the loop.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/eventloop.h"

namespace icq {

class TMyTimer : public TObject {
 public:
  TMyTimer();
  ~TMyTimer() override;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t Value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool Value);
  const TNotifyEvent& OnTimer() const { return onTimer_; }
  // Always re-arms, even with the same handler.
  void SetOnTimer(TNotifyEvent Value);

 private:
  void UpdateTimer();

  uint32_t interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent onTimer_;
  std::unique_ptr<TTimer> timer_;
};

}  // namespace icq
