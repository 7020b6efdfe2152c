// The main thread's event loop; see eventloop.h for the backend seam.
#include "platform/core/eventloop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/core/clock.h"

namespace platform {
namespace {

class StdBackend : public EventLoopBackend {
 public:
  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    cv_.notify_one();
  }
  void TimersChanged(int64_t) override {}  // WaitForWork is always given the timer deadline
  void WaitForWork(int64_t ms) override {
    std::unique_lock lock(mutex_);
    if (ms < 0) {
      cv_.wait(lock, [this] { return woken_; });
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
    }
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

struct SyncRequest {
  std::function<void()> call;
  std::thread::id from;
  std::exception_ptr error;
  bool done = false;
};

struct TimerSlot {
  TTimer* timer;
  int64_t due;  // loop clock, ms
  uint32_t interval;
  bool firing = false;
};

struct LoopState {
  std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};

  std::mutex mutex;                  // guards everything below up to the timers
  std::condition_variable mainCv;    // main thread waiting in ServeSynchronizeUntil
  std::condition_variable workerCv;  // workers waiting for their Synchronize to finish
  std::deque<std::shared_ptr<SyncRequest>> syncQueue;
  std::deque<std::function<void()>> posted;
  std::shared_ptr<EventLoopBackend> backend = std::make_shared<StdBackend>();
  TExceptionHook hook;

  // Main thread only.
  std::vector<std::thread::id> serving;  // workers whose Synchronize calls are running, innermost last
  std::map<uint64_t, TimerSlot> timers;
  uint64_t nextSlot = 1;

  std::shared_ptr<EventLoopBackend> Backend() {
    std::lock_guard lock(mutex);
    return backend;
  }
};

// Lives for the whole process: detached workers may still synchronise while
// static objects are destroyed at exit.
LoopState& State() {
  alignas(LoopState) static unsigned char storage[sizeof(LoopState)];
  static LoopState* state = ::new (storage) LoopState();
  return *state;
}

// Touch the loop during static initialisation so the process's first thread is the main thread.
[[maybe_unused]] const bool gLoopInitialised = (State(), true);

int64_t LoopNow() {
  return Clock().MonotonicMs();
}

void DefaultHook(std::exception_ptr error) {
  AnsiString text = ExceptionMessage(error);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void Guarded(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

void ReportTimers(LoopState& s) {
  s.Backend()->TimersChanged(NextTimerDueMs());
}

}  // namespace

void SetEventLoopBackend(std::unique_ptr<EventLoopBackend> backend) {
  LoopState& s = State();
  std::shared_ptr<EventLoopBackend> installed =
      backend ? std::shared_ptr<EventLoopBackend>(std::move(backend)) : std::make_shared<StdBackend>();
  bool pending;
  {
    std::lock_guard lock(s.mutex);
    s.backend = installed;
    pending = !s.syncQueue.empty() || !s.posted.empty();
  }
  if (pending) installed->Wake();
  installed->TimersChanged(NextTimerDueMs());
}

int64_t NextTimerDueMs() {
  LoopState& s = State();
  if (s.timers.empty()) return -1;
  int64_t due = INT64_MAX;
  for (const auto& [id, slot] : s.timers)
    if (!slot.firing) due = std::min(due, slot.due);
  if (due == INT64_MAX) return -1;
  return std::max<int64_t>(0, due - LoopNow());
}

bool IsServingSynchronizeFrom(std::thread::id worker) {
  LoopState& s = State();
  if (std::this_thread::get_id() != s.mainThread.load()) return false;
  return std::find(s.serving.begin(), s.serving.end(), worker) != s.serving.end();
}

void NotifyMainThread() {
  LoopState& s = State();
  { std::lock_guard lock(s.mutex); }
  s.mainCv.notify_all();
}

void ServeSynchronizeUntil(const std::function<bool()>& done) {
  LoopState& s = State();
  for (;;) {
    CheckSynchronize();
    std::unique_lock lock(s.mutex);
    if (done()) return;
    if (!s.syncQueue.empty()) continue;
    s.mainCv.wait(lock);
  }
}

}  // namespace platform

// Fires the due timers; a friend of TTimer so it can call the protected Timer().
struct TimerDispatch {
  static void FireDue(platform::LoopState& s) {
    int64_t now = platform::LoopNow();
    std::vector<std::pair<int64_t, uint64_t>> due;
    for (const auto& [id, slot] : s.timers)
      if (!slot.firing && slot.due <= now) due.emplace_back(slot.due, id);
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
      auto it = s.timers.find(id);
      if (it == s.timers.end() || it->second.firing || it->second.due > now)
        continue;  // stopped, restarted or already fired by an earlier handler
      platform::TimerSlot& slot = it->second;
      // The next tick counts from now, so a slow handler gets one late tick, not a burst.
      slot.due = platform::LoopNow() + slot.interval;
      slot.firing = true;
      TTimer* timer = slot.timer;
      try {
        timer->Timer();
      } catch (...) {
        HandleException(std::current_exception());
      }
      // The handler may have stopped, restarted or deleted the timer: its slot is then gone.
      it = s.timers.find(id);
      if (it != s.timers.end()) it->second.firing = false;
    }
  }
};

namespace platform {

void DispatchPending() {
  LoopState& s = State();
  if (std::this_thread::get_id() != s.mainThread.load()) return;
  CheckSynchronize();
  // Only the calls queued so far, so that a call that posts itself again cannot starve the loop.
  size_t count;
  {
    std::lock_guard lock(s.mutex);
    count = s.posted.size();
  }
  for (size_t i = 0; i < count; ++i) {
    std::function<void()> call;
    {
      std::lock_guard lock(s.mutex);
      if (s.posted.empty()) break;
      call = std::move(s.posted.front());
      s.posted.pop_front();
    }
    Guarded(call);
  }
  TimerDispatch::FireDue(s);
  ReportTimers(s);
}

}  // namespace platform

using platform::LoopState;
using platform::State;

void InitMainThread() {
  State().mainThread = std::this_thread::get_id();
}

bool IsMainThread() {
  return std::this_thread::get_id() == State().mainThread.load();
}

void Synchronize(std::function<void()> call) {
  LoopState& s = State();
  if (std::this_thread::get_id() == s.mainThread.load()) {
    call();
    return;
  }
  auto request = std::make_shared<platform::SyncRequest>();
  request->call = std::move(call);
  request->from = std::this_thread::get_id();
  std::shared_ptr<platform::EventLoopBackend> backend;
  {
    std::lock_guard lock(s.mutex);
    s.syncQueue.push_back(request);
    backend = s.backend;
  }
  s.mainCv.notify_all();
  backend->Wake();
  std::unique_lock lock(s.mutex);
  s.workerCv.wait(lock, [&] { return request->done; });
  if (request->error) std::rethrow_exception(request->error);
}

bool CheckSynchronize() {
  LoopState& s = State();
  if (std::this_thread::get_id() != s.mainThread.load()) return false;
  bool any = false;
  for (;;) {
    std::shared_ptr<platform::SyncRequest> request;
    {
      std::lock_guard lock(s.mutex);
      if (s.syncQueue.empty()) break;
      request = std::move(s.syncQueue.front());
      s.syncQueue.pop_front();
    }
    any = true;
    s.serving.push_back(request->from);
    try {
      request->call();
    } catch (...) {
      request->error = std::current_exception();
    }
    s.serving.pop_back();
    {
      // Let go of the request before the worker can see it done, so that the
      // worker alone ends it (and any exception it carries).
      std::lock_guard lock(s.mutex);
      request->done = true;
      request.reset();
    }
    s.workerCv.notify_all();
  }
  return any;
}

void PostCall(std::function<void()> call) {
  LoopState& s = State();
  std::shared_ptr<platform::EventLoopBackend> backend;
  {
    std::lock_guard lock(s.mutex);
    s.posted.push_back(std::move(call));
    backend = s.backend;
  }
  backend->Wake();
}

void ProcessEvents() {
  if (!IsMainThread()) return;
  State().Backend()->ProcessNative();
  platform::DispatchPending();
}

bool RunUntil(const std::function<bool()>& predicate, int timeoutMs) {
  using SteadyClock = std::chrono::steady_clock;
  const auto end = SteadyClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    if (predicate()) return true;
    ProcessEvents();
    if (predicate()) return true;
    auto now = SteadyClock::now();
    if (now >= end) return false;
    int64_t wait = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
    int64_t timer = platform::NextTimerDueMs();
    if (timer >= 0) wait = std::min(wait, timer);
    // The predicate may read state that other threads change without waking the
    // loop, so look at it again at least this often.
    wait = std::min<int64_t>(wait, 10);
    State().Backend()->WaitForWork(wait);
  }
}

void SetExceptionHook(TExceptionHook hook) {
  LoopState& s = State();
  std::lock_guard lock(s.mutex);
  s.hook = std::move(hook);
}

void HandleException(std::exception_ptr error) noexcept {
  LoopState& s = State();
  TExceptionHook hook;
  {
    std::lock_guard lock(s.mutex);
    hook = s.hook;
  }
  try {
    if (hook) {
      hook(error);
    } else {
      platform::DefaultHook(error);
    }
  } catch (...) {
    // A failing hook must not take the loop down; fall back to stderr.
    try {
      platform::DefaultHook(std::current_exception());
    } catch (...) {
    }
  }
}

AnsiString ExceptionMessage(std::exception_ptr error) {
  if (!error) return AnsiString();
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  UpdateTimer();
}

TTimer::~TTimer() {
  if (slot_) State().timers.erase(slot_);
  slot_ = 0;
}

void TTimer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  OnTimer = std::move(handler);
  UpdateTimer();
}

void TTimer::Timer() {
  // A copy: the handler may replace OnTimer or delete this timer while it runs.
  TNotifyEvent handler = OnTimer;
  if (handler) handler(this);
}

void TTimer::UpdateTimer() {
  LoopState& s = State();
  if (slot_) s.timers.erase(slot_);
  slot_ = 0;
  if (enabled_ && interval_ > 0) {
    slot_ = s.nextSlot++;
    s.timers.emplace(slot_, platform::TimerSlot{this, platform::LoopNow() + int64_t(interval_), interval_});
  }
  platform::ReportTimers(s);
}
