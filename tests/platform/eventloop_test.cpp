/*
 * Checks the event loop that runs queued work on the main thread. Synchronize runs a call there
 * and waits for it, while PostCall only queues one. ProcessEvents and RunUntil run what is queued
 * and any timers that are due. Exceptions from queued calls and timer handlers go to the hook set
 * with SetExceptionHook, and the loop keeps going. The TTimer tests drive time with a FakeClock
 * installed for each test. The last test installs a backend that turns wakes into native events
 * and dispatches them from its own queue.
 */
#include "platform/core/eventloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/clock.h"

namespace {

// Limit handed to RunUntil, large enough that a passing test never reaches it; RunUntil returns
// false when its limit runs out, as the test with 20 shows.
constexpr int kGenerous = 10000;

// Captures what the loop reports instead of printing it.
class HookCapture {
 public:
  HookCapture() {
    // Every reported exception is turned into its message text, so Exception and
    // std::runtime_error both show up as plain strings.
    SetExceptionHook([this](std::exception_ptr e) { messages.push_back(ExceptionMessage(e)); });
  }
  // Clearing the hook when the capture is destroyed keeps later reports from being written into a
  // destroyed vector.
  ~HookCapture() { SetExceptionHook(nullptr); }
  std::vector<AnsiString> messages;
};

TEST(EventLoop, TestsRunOnTheMainThread) {
  EXPECT_TRUE(IsMainThread());
}

TEST(EventLoop, SynchronizeOnTheMainThreadRunsInline) {
  bool ran = false;
  Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  // On the main thread the call runs directly, so its exception reaches the caller unchanged.
  EXPECT_THROW(Synchronize([] { throw Exception("inline"); }), Exception);
}

TEST(EventLoop, SynchronizeFromAWorkerRunsOnTheMainThreadAndCarriesExceptionsBack) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> finished{false};
  AnsiString caught;
  std::thread worker([&] {
    // The worker blocks until the main thread runs the call inside RunUntil; IsMainThread is read
    // in there, so true shows where it ran.
    Synchronize([&] { ranOnMain = IsMainThread(); });
    try {
      // The exception thrown on the main thread is carried back and rethrown in the worker.
      Synchronize([] { throw Exception("from the handler"); });
    } catch (const Exception& e) {
      caught = e.Message();
    }
    finished = true;
  });
  EXPECT_TRUE(RunUntil([&] { return finished.load(); }, kGenerous));
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(caught, "from the handler");
}

TEST(EventLoop, PostedCallsAreQueuedInOrderAndNeverInline) {
  std::vector<int> order;
  PostCall([&] { order.push_back(1); });
  // PostCall only queues, even on the main thread, so nothing has run yet.
  EXPECT_TRUE(order.empty());
  std::thread worker([&] { PostCall([&] { order.push_back(2); }); });
  worker.join();
  // Calls posted from the main thread and from a worker share one queue and run in the order they
  // were posted.
  EXPECT_TRUE(RunUntil([&] { return order.size() == 2; }, kGenerous));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(EventLoop, AnExceptionInAPostedCallIsReportedAndTheLoopGoesOn) {
  HookCapture hook;
  bool after = false;
  PostCall([] { throw Exception("posted failure"); });
  PostCall([] { throw std::runtime_error("std failure"); });
  PostCall([&] { after = true; });
  EXPECT_TRUE(RunUntil([&] { return after; }, kGenerous));
  // Both failures are reported in order, and the third call still runs.
  EXPECT_EQ(hook.messages, (std::vector<AnsiString>{"posted failure", "std failure"}));
}

TEST(EventLoop, ProcessEventsMayBeReenteredFromAPostedCall) {
  std::vector<int> order;
  bool done = false;
  PostCall([&] {
    order.push_back(1);
    PostCall([&] { order.push_back(3); });
    ProcessEvents();  // runs the inner call now, inside the outer one
    order.push_back(2);
    done = true;
  });
  EXPECT_TRUE(RunUntil([&] { return done; }, kGenerous));
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
}

TEST(EventLoop, RunUntilGivesUpWhenThePredicateNeverHolds) {
  EXPECT_FALSE(RunUntil([] { return false; }, 20));
}

// Timer tests drive a fake clock: the loop reads its time from the clock provider.
class TimerTest : public ::testing::Test {
 protected:
  // Member order matters. clock is built before useClock installs it and outlives it, and owner is
  // destroyed first, so the timers it owns go while the fake clock is still installed.
  platform::FakeClock clock;
  platform::ScopedClock useClock{clock};
  TComponent owner{nullptr};

  // Moves time on and lets the loop fire what is due.
  void Advance(int64_t ms) {
    // This only moves the fake time; nothing fires until ProcessEvents looks at the due timers.
    clock.Advance(ms);
    ProcessEvents();
  }
};

TEST_F(TimerTest, FiresEveryIntervalWhileEnabled) {
  auto* timer = new TTimer(&owner);
  int ticks = 0;
  timer->SetInterval(100);
  timer->SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, timer);
    ++ticks;
  });
  // The countdown starts when the interval is set: 99 ms is one short, the 100th ms fires, and 100
  // more fire it once again.
  Advance(99);
  EXPECT_EQ(ticks, 0);
  Advance(1);
  EXPECT_EQ(ticks, 1);
  Advance(100);
  EXPECT_EQ(ticks, 2);
  timer->SetEnabled(false);
  Advance(1000);
  EXPECT_EQ(ticks, 2);
}

TEST_F(TimerTest, IntervalZeroNeverFires) {
  auto* timer = new TTimer(&owner);
  int ticks = 0;
  timer->SetInterval(0);
  timer->OnTimer = [&](TObject*) { ++ticks; };
  for (int i = 0; i < 5; ++i) Advance(100000);
  EXPECT_EQ(ticks, 0);
  // With no enabled timer due, NextTimerDueMs returns -1.
  EXPECT_EQ(platform::NextTimerDueMs(), -1);
}

TEST_F(TimerTest, ChangingIntervalEnabledOrHandlerRestartsTheCountdown) {
  auto* timer = new TTimer(&owner);
  int ticks = 0;
  auto handler = [&](TObject*) { ++ticks; };
  timer->SetInterval(100);
  timer->SetOnTimer(handler);

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The first row changes nothing and must tick at 100 ms. Each other row makes its change at 80
  // ms, and if that restarts the countdown, the next tick moves to 80 + interval.
  const Change changes[] = {
      {"same interval set again does not restart", nullptr},
      {"new interval", [&] { timer->SetInterval(timer->Interval() == 100 ? 101 : 100); }},
      {"enabled off and on", [&] { timer->SetEnabled(false), timer->SetEnabled(true); }},
      {"handler set again", [&] { timer->SetOnTimer(handler); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ticks = 0;
    timer->SetEnabled(false);
    timer->SetEnabled(true);
    Advance(80);
    if (change.apply) change.apply();
    uint32_t interval = timer->Interval();
    if (!change.apply) {
      Advance(20);
      EXPECT_EQ(ticks, 1);
      continue;
    }
    Advance(interval - 1);  // 80 + interval - 1 since the start: only a restart keeps it quiet
    EXPECT_EQ(ticks, 0);
    Advance(1);
    EXPECT_EQ(ticks, 1);
  }
  timer->SetInterval(100);
  timer->SetInterval(100);  // no change: no restart
}

TEST_F(TimerTest, ASlowHandlerGetsOneLateTickNotABurst) {
  auto* timer = new TTimer(&owner);
  int ticks = 0;
  timer->SetInterval(10);
  timer->SetOnTimer([&](TObject*) {
    ++ticks;
    if (ticks == 1) clock.Advance(1000);  // a hundred intervals pass inside the handler
  });
  Advance(10);
  EXPECT_EQ(ticks, 1);
  ProcessEvents();
  EXPECT_EQ(ticks, 2);  // the one tick that fell due meanwhile
  ProcessEvents();
  ProcessEvents();
  // The other missed intervals are dropped, not fired one after another.
  EXPECT_EQ(ticks, 2);
  Advance(10);
  // The next tick comes one interval after the late one.
  EXPECT_EQ(ticks, 3);
}

TEST_F(TimerTest, AHandlerMayDisableOrDeleteItsOwnTimer) {
  auto* disabling = new TTimer(&owner);
  auto* deleting = new TTimer(&owner);
  int disables = 0, deletes = 0;
  disabling->SetInterval(10);
  disabling->SetOnTimer([&](TObject* sender) {
    ++disables;
    static_cast<TTimer*>(sender)->SetEnabled(false);
  });
  deleting->SetInterval(10);
  int captured = 42;
  deleting->SetOnTimer([&, captured](TObject* sender) {
    ++deletes;
    delete sender;  // the handler is a copy, so its captures outlive the timer
    EXPECT_EQ(captured, 42);
  });
  Advance(10);
  Advance(10);
  Advance(10);
  // Each handler ran once: one disabled its timer and the other deleted its own, so neither fires
  // on later passes.
  EXPECT_EQ(disables, 1);
  EXPECT_EQ(deletes, 1);
  // The deleted timer left its owner, so only the disabled one is still listed.
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_FALSE(disabling->Enabled());
}

TEST_F(TimerTest, AnExceptionInAHandlerIsReportedAndTheTimerGoesOn) {
  HookCapture hook;
  auto* timer = new TTimer(&owner);
  int ticks = 0;
  timer->SetInterval(10);
  timer->SetOnTimer([&](TObject*) {
    ++ticks;
    throw Exception("tick failed");
  });
  Advance(10);
  Advance(10);
  EXPECT_EQ(ticks, 2);
  // Each exception is reported, and the timer keeps firing on schedule.
  EXPECT_EQ(hook.messages, (std::vector<AnsiString>{"tick failed", "tick failed"}));
}

TEST_F(TimerTest, ATimerDoesNotReenterItsOwnHandlerFromANestedLoop) {
  auto* timer = new TTimer(&owner);
  int depth = 0, maxDepth = 0, ticks = 0;
  timer->SetInterval(10);
  timer->SetOnTimer([&](TObject*) {
    ++ticks;
    maxDepth = std::max(maxDepth, ++depth);
    // The nested Advance runs the loop again inside the handler; the same timer must not fire
    // there, so depth never goes past 1.
    if (ticks == 1) Advance(50);
    --depth;
  });
  Advance(10);
  EXPECT_EQ(maxDepth, 1);
}

TEST_F(TimerTest, ATimerFiredFromANestedLoopIsNotFiredAgainByTheOuterOne) {
  auto* first = new TTimer(&owner);
  auto* second = new TTimer(&owner);
  int firstTicks = 0, secondTicks = 0;
  first->SetInterval(10);
  second->SetInterval(10);
  first->SetOnTimer([&](TObject*) {
    ++firstTicks;
    ProcessEvents();  // the second timer is due too and fires in here
  });
  second->SetOnTimer([&](TObject*) { ++secondTicks; });
  // The second timer fires in the nested ProcessEvents, and the outer pass that is still running
  // then skips it, so each timer counts one tick.
  Advance(10);
  EXPECT_EQ(firstTicks, 1);
  EXPECT_EQ(secondTicks, 1);
}

TEST_F(TimerTest, RunUntilWakesForADueTimer) {
  // With the real clock: a short timer must fire while RunUntil waits.
  platform::SetClockProvider(nullptr);
  auto* timer = new TTimer(&owner);
  bool fired = false;
  timer->SetInterval(1);
  timer->SetOnTimer([&](TObject*) { fired = true; });
  EXPECT_TRUE(RunUntil([&] { return fired; }, kGenerous));
  platform::SetClockProvider(&clock);
}

// A stand-in for a native loop (as a GUI backend would have): wakes become
// native events, and the native events call DispatchPending() when handled.
class NativeLoopBackend : public platform::EventLoopBackend {
 public:
  struct Log {
    std::atomic<int> wakes{0};
    std::atomic<int> nativeRuns{0};
    // Starts at -2 so that a TimersChanged call, which passes -1 when no timer is due, can be told
    // apart from no call at all.
    std::atomic<int64_t> lastTimerMs{-2};
  };
  explicit NativeLoopBackend(Log* log) : log_(log) {}
  void Wake() override {
    ++log_->wakes;
    std::lock_guard lock(mutex_);
    // Each wake queues one native event whose handling calls DispatchPending to run the loop's
    // pending work.
    native_.push_back([] { platform::DispatchPending(); });
    cv_.notify_one();
  }
  void TimersChanged(int64_t ms) override { log_->lastTimerMs = ms; }
  void WaitForWork(int64_t ms) override {
    std::unique_lock lock(mutex_);
    // A negative wait means no timer is due and is capped at one second here; the wait ends early
    // as soon as a native event is queued.
    cv_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 1000 : ms), [this] { return !native_.empty(); });
  }
  void ProcessNative() override {
    ++log_->nativeRuns;
    std::deque<std::function<void()>> events;
    {
      std::lock_guard lock(mutex_);
      // The queue is swapped out under the lock and run after the lock is released, so a
      // dispatched call that wakes the backend again can take mutex_ without deadlock.
      events.swap(native_);
    }
    for (auto& e : events) e();
  }

 private:
  Log* log_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> native_;
};

TEST(EventLoopBackend, AnotherBackendIsWokenAndToldAboutTimers) {
  NativeLoopBackend::Log log;
  platform::SetEventLoopBackend(std::make_unique<NativeLoopBackend>(&log));
  {
    TComponent owner(nullptr);
    auto* timer = new TTimer(&owner);
    timer->SetInterval(5000);
    // Setting a 5000 ms interval on the enabled timer must report a due time over 4000 ms, and
    // disabling it must report -1.
    EXPECT_GT(log.lastTimerMs.load(), 4000);  // the backend arms its native timer
    timer->SetEnabled(false);
    EXPECT_EQ(log.lastTimerMs.load(), -1);

    std::atomic<bool> synced{false};
    bool posted = false;
    std::thread worker([&] {
      PostCall([&] { posted = true; });
      Synchronize([&] { synced = true; });
    });
    EXPECT_TRUE(RunUntil([&] { return posted && synced; }, kGenerous));
    worker.join();
    // PostCall and Synchronize from the worker each wake the backend at least once.
    EXPECT_GE(log.wakes.load(), 2);
    EXPECT_GE(log.nativeRuns.load(), 1);
  }
  // With the backend removed, the default loop handles posted calls again.
  platform::SetEventLoopBackend(nullptr);
  bool after = false;
  PostCall([&] { after = true; });
  EXPECT_TRUE(RunUntil([&] { return after; }, kGenerous));
}

}  // namespace
