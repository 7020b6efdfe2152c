#include "icq/threadtimer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "icq/workerlink.h"

namespace icq {

namespace detail {

// The trigger thread's state; it outlives the timer object when that is
// deleted inside a tick.
struct TTimerCore {
  TWorkerLink link;
  std::mutex m;
  std::condition_variable cv;
  bool active = false;            // under m
  uint32_t interval = 100;        // under m
  uint64_t generation = 0;        // under m; changes with every start
  TTHreadTimer* owner = nullptr;  // touched only through link.Deliver

  static void Run(std::shared_ptr<TTimerCore> c) {
    c->Work();
    c->link.finished = true;
  }

  void Work() {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return link.terminated || active; });
      if (link.terminated) return;
      const uint64_t gen = generation;
      const auto step = std::chrono::milliseconds(interval / 10);
      bool cut = false;
      // Ten sleeps of a tenth of the interval, as the timer has always slept;
      // a stop or a new start ends the period at once.
      for (int i = 0; i < 10 && !cut; ++i)
        cut = cv.wait_for(lock, step, [&] { return link.terminated || !active || generation != gen; });
      if (cut) continue;
      lock.unlock();
      link.Deliver([&] {
        if (link.terminated) return;
        {
          std::lock_guard l(m);
          if (!active || generation != gen) return;
        }
        TTHreadTimer* t = owner;
        if (auto h = t->OnTimer) h(t);
      });
      lock.lock();
    }
  }
};

}  // namespace detail

TTHreadTimer::TTHreadTimer() : core_(std::make_shared<detail::TTimerCore>()) {
  core_->owner = this;
  std::thread(&detail::TTimerCore::Run, core_).detach();
}

TTHreadTimer::~TTHreadTimer() {
  core_->link.Release();
  { std::lock_guard lock(core_->m); }
  core_->cv.notify_all();
}

void TTHreadTimer::SetActive(bool Value) {
  if (Value == active_) return;
  active_ = Value;
  {
    std::lock_guard lock(core_->m);
    core_->active = Value;
    if (Value) ++core_->generation;
  }
  core_->cv.notify_all();
}

void TTHreadTimer::SetInterval(uint32_t Value) {
  if (Value == interval_) return;
  interval_ = Value;
  {
    std::lock_guard lock(core_->m);
    core_->interval = Value;
  }
  core_->cv.notify_all();
}

}  // namespace icq
