/*
 * Tests of TThread through TestThread, whose Execute runs a lambda given by each test. They cover
 * WaitFor on the main thread serving Synchronize, OnTerminate, suspended start, destruction and
 * Release of running and finished threads, release from the thread's own synchronised code,
 * exceptions, and waiting from another worker. Where the main thread cannot block on a thread, the
 * test polls with RunUntil, bounded by kGenerous.
 */
#include "platform/core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "platform/core/eventloop.h"

namespace {

// The bound passed to every RunUntil before a test gives up.
constexpr int kGenerous = 10000;

// Runs a body given by the test; reports its own destruction.
class TestThread : public TThread {
 public:
  TestThread(bool suspended, std::function<void(TestThread&)> body, std::atomic<bool>* destroyed = nullptr)
      : TThread(suspended), body_(std::move(body)), destroyed_(destroyed) {}
  ~TestThread() override {
    // Runs before destroyed_ is set, so the flag is raised only after TerminateAndWait has
    // returned.
    TerminateAndWait();
    if (destroyed_) *destroyed_ = true;
  }
  using TThread::SetReturnValue;
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(TestThread&)> body_;
  std::atomic<bool>* destroyed_;
};

TEST(Thread, WaitForOnTheMainThreadServesTheWorkersSynchronize) {
  std::vector<bool> onMain;
  auto thread = MakeThread<TestThread>(false, [&](TestThread& self) {
    for (int i = 0; i < 3; ++i) self.Synchronize([&] { onMain.push_back(IsMainThread()); });
    self.SetReturnValue(7);
  });
  EXPECT_EQ(thread->WaitFor(), 7);  // would deadlock if WaitFor only blocked
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(thread->Finished());
}

TEST(Thread, OnTerminateRunsOnTheMainThreadBeforeWaitForReturns) {
  bool onMain = false;
  TObject* sender = nullptr;
  auto thread = MakeThread<TestThread>(true, [](TestThread&) {});
  thread->OnTerminate = [&](TObject* s) {
    sender = s;
    onMain = IsMainThread();
  };
  thread->Start();
  thread->WaitFor();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(sender, thread.get());
}

TEST(Thread, ASuspendedThreadRunsOnlyWhenStarted) {
  std::atomic<int> runs{0};
  auto thread = MakeThread<TestThread>(true, [&](TestThread&) { ++runs; });
  EXPECT_TRUE(thread->Suspended());
  EXPECT_EQ(thread->WaitFor(), 0);  // never started: nothing to wait for
  EXPECT_EQ(runs, 0);
  // A second Resume does not run Execute again, so runs stays 1.
  thread->Resume();
  thread->Resume();
  thread->WaitFor();
  EXPECT_EQ(runs, 1);
}

TEST(Thread, DestroyingARunningThreadTerminatesItAndWaits) {
  std::atomic<bool> running{false};
  std::atomic<bool> sawTerminated{false};
  auto thread = MakeThread<TestThread>(false, [&](TestThread& self) {
    running = true;
    while (!self.Terminated()) std::this_thread::yield();
    // Synchronising while being destroyed must not deadlock the main thread.
    self.Synchronize([&] { sawTerminated = true; });
  });
  ASSERT_TRUE(RunUntil([&] { return running.load(); }, kGenerous));
  // Resetting destroys the thread while its loop still runs; the destructor's TerminateAndWait
  // ends the loop, and the Synchronize that follows must still be served.
  thread.reset();
  EXPECT_TRUE(sawTerminated);
}

TEST(Thread, AFreeOnTerminateThreadDeletesItself) {
  std::atomic<bool> destroyed{false};
  auto thread = MakeThread<TestThread>(
      true, [](TestThread&) {}, &destroyed);
  thread->SetFreeOnTerminate(true);
  // release() gives up ownership before Start, so only the thread itself deletes it.
  thread.release()->Start();
  EXPECT_TRUE(RunUntil([&] { return destroyed.load(); }, kGenerous));
}

TEST(Thread, ReleaseFreesARunningThreadAtItsEndAndAFinishedOneAtOnce) {
  std::atomic<bool> runningDestroyed{false}, finishedDestroyed{false}, running{false};
  auto runner = MakeThread<TestThread>(
      false,
      [&](TestThread& self) {
        running = true;
        while (!self.Terminated()) std::this_thread::yield();
      },
      &runningDestroyed);
  ASSERT_TRUE(RunUntil([&] { return running.load(); }, kGenerous));
  // The runner loops until terminated, so its destruction shows that Release told it to stop and
  // freed it at its end.
  TThread::Release(runner.release());
  EXPECT_TRUE(RunUntil([&] { return runningDestroyed.load(); }, kGenerous));

  auto finished = MakeThread<TestThread>(
      false, [](TestThread&) {}, &finishedDestroyed);
  finished->WaitFor();
  // A finished thread is freed inside Release, so the flag is already set without polling.
  TThread::Release(finished.release());
  EXPECT_TRUE(finishedDestroyed);
}

TEST(Thread, ReleasingAThreadFromItsOwnSynchronisedCallsDoesNotDeadlock) {
  struct Case {
    const char* where;
    bool inOnTerminate;
  };
  for (const Case c : {Case{"in an event", false}, Case{"in OnTerminate", true}}) {
    SCOPED_TRACE(c.where);
    std::atomic<bool> destroyed{false};
    bool sawTerminated = false;
    // Declared before the lambda that resets it, so the thread can drop its last owner from its
    // own Synchronize or OnTerminate.
    TThreadPtr<TestThread> thread;
    thread = MakeThread<TestThread>(
        true,
        [&](TestThread& self) {
          if (!c.inOnTerminate) self.Synchronize([&] { thread.reset(); });
          sawTerminated = self.Terminated();
        },
        &destroyed);
    if (c.inOnTerminate) thread->OnTerminate = [&](TObject*) { thread.reset(); };
    thread->Start();
    EXPECT_TRUE(RunUntil([&] { return destroyed.load(); }, kGenerous));
    EXPECT_EQ(sawTerminated, !c.inOnTerminate);  // released while running: told to stop
  }
}

TEST(Thread, AnExceptionInExecuteEndsTheThreadAndIsKept) {
  auto thread = MakeThread<TestThread>(false, [](TestThread&) { throw Exception("worker failed"); });
  thread->WaitFor();
  // The exception thrown by Execute is kept and can be read after WaitFor.
  EXPECT_EQ(ExceptionMessage(thread->FatalException()), "worker failed");
}

TEST(Thread, WaitForFromAnotherWorker) {
  std::atomic<bool> release{false};
  auto target = MakeThread<TestThread>(false, [&](TestThread&) {
    while (!release) std::this_thread::yield();
  });
  std::atomic<bool> waited{false};
  auto waiter = MakeThread<TestThread>(false, [&](TestThread&) {
    // Blocks in WaitFor until release lets the target's loop end.
    target->WaitFor();
    waited = true;
  });
  release = true;
  EXPECT_TRUE(RunUntil([&] { return waited.load(); }, kGenerous));
}

}  // namespace
