// The main thread's event loop: blocking calls from workers (Synchronize),
// posted calls, window-style timers (TTimer) and the guarded dispatch that
// reports an exception escaping a handler instead of letting it unwind the loop.
//
// The main thread is the thread that first touches the loop (static
// initialisation does, so normally the process's first thread) unless
// InitMainThread() names another.
//
// The seam: the loop keeps its queues and timers itself and leaves only waiting
// and waking to a platform::EventLoopBackend. The default backend uses a
// condition variable, so the non-GUI libraries and their tests run without a
// windowing system. A GUI backend runs the same loop inside its native one:
//   - Wake() (any thread) arranges for DispatchPending() to be called soon on
//     the main thread, e.g. by a queued call into the native loop;
//   - TimersChanged(ms) arms one native single-shot timer for the nearest
//     TTimer deadline (ms from now, -1 for none), whose expiry calls
//     DispatchPending();
//   - WaitForWork(ms) blocks in the native loop until woken or ms pass
//     (used by RunUntil);
//   - ProcessNative() handles the native events pending now (used by
//     ProcessEvents, so a handler that pumps the loop keeps the windows alive).
// DispatchPending() may be entered again from inside any handler it runs.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "platform/core/component.h"

// Makes the calling thread the main thread.
void InitMainThread();
bool IsMainThread();

// Runs call on the main thread and returns when it has run: inline when called
// on the main thread, otherwise queued and the caller blocks. An exception
// thrown by the call is rethrown in the calling thread.
void Synchronize(std::function<void()> call);
// Runs only the pending Synchronize requests (not posted calls or timers);
// true when there was one. Main thread only.
bool CheckSynchronize();
// Queues call for the main thread; never runs it inline. Any thread.
void PostCall(std::function<void()> call);
// Handles what is pending now without waiting: native events, Synchronize
// requests, posted calls and due timers. May be re-entered. Main thread only.
void ProcessEvents();
// Runs the loop until predicate holds (true) or timeoutMs of real time pass
// (false). The predicate is checked before each round and at least every 10 ms,
// so it may watch state that other threads change. Main thread only.
bool RunUntil(const std::function<bool()>& predicate, int timeoutMs);

// Receives every exception that escapes a handler run by the loop.
using TExceptionHook = std::function<void(std::exception_ptr)>;
// nullptr restores the default, which prints the message to stderr.
void SetExceptionHook(TExceptionHook hook);
// Passes an exception to the hook; never throws. For every guarded dispatch point.
void HandleException(std::exception_ptr error) noexcept;
// The text the default hook prints: Message() of an Exception, what() of other
// standard exceptions.
AnsiString ExceptionMessage(std::exception_ptr error);

// The window timer. Fires on the main thread from the loop every Interval ms
// while Enabled, Interval is above 0 and OnTimer is set. Changing Interval,
// Enabled or OnTimer (through SetOnTimer) starts the countdown anew. A handler
// that takes longer than the interval gets the next tick once, not a burst; a
// handler may disable or delete its own timer. Create and use on the main thread.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Assigning OnTimer directly works too, but only SetOnTimer restarts the countdown.
  TNotifyEvent OnTimer;
  void SetOnTimer(TNotifyEvent handler);

 protected:
  // Raises OnTimer.
  virtual void Timer();

 private:
  friend struct TimerDispatch;
  void UpdateTimer();

  uint32_t interval_ = 1000;
  bool enabled_ = true;
  uint64_t slot_ = 0;  // registration in the loop, 0 when not running
};

namespace platform {

// Waiting and waking of the loop; see the unit comment.
class EventLoopBackend {
 public:
  virtual ~EventLoopBackend() = default;
  // Any thread: there is new work; the main thread should call DispatchPending()
  // (or return from WaitForWork) soon.
  virtual void Wake() = 0;
  // Main thread: the nearest timer is due in ms milliseconds (0 = now), -1 when none.
  virtual void TimersChanged(int64_t ms) = 0;
  // Main thread: blocks until Wake() or until ms pass (-1 = no limit). Returns
  // at once when a Wake() came since the last call.
  virtual void WaitForWork(int64_t ms) = 0;
  // Main thread: handles the native events pending now.
  virtual void ProcessNative() {}
};

// Installs a backend (main thread); nullptr restores the default one.
void SetEventLoopBackend(std::unique_ptr<EventLoopBackend> backend);
// Runs the pending Synchronize requests, the posted calls queued before it
// started and the due timers, then tells the backend when the next timer is
// due. Main thread only; calls from other threads are ignored.
void DispatchPending();
// Milliseconds until the nearest timer is due (0 when overdue), -1 when none.
int64_t NextTimerDueMs();
// True on the main thread while it runs a Synchronize call of that worker (which
// is then blocked until the call returns, so waiting for it would never end).
bool IsServingSynchronizeFrom(std::thread::id worker);
// Wakes main-thread waits that wait for a condition (TThread::WaitFor); call
// after changing what such a condition reads.
void NotifyMainThread();
// Main thread: serves Synchronize requests until done() holds. done() is
// re-checked after every request and every NotifyMainThread(); it runs under
// the loop's lock, so it may only read (an atomic flag, say).
void ServeSynchronizeUntil(const std::function<bool()>& done);

}  // namespace platform
