#include "icq/threadtimer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/eventloop.h"

using icq::TTHreadTimer;

namespace {

constexpr int kWaitMs = 10000;

// Runs the loop until a second, independent timer has ticked n more times:
// a stretch of time measured by events instead of a sleep.
void LetTicksPass(int n) {
  TTHreadTimer clock;
  clock.SetInterval(20);
  int ticks = 0;
  clock.OnTimer = [&](TObject*) { ++ticks; };
  clock.SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return ticks >= n; }, kWaitMs));
}

TEST(ThreadTimerTest, TicksOnTheMainThreadWithTheTimerAsSender) {
  TTHreadTimer timer;
  EXPECT_FALSE(timer.Active());
  EXPECT_EQ(timer.Interval(), 100u);
  int ticks = 0;
  timer.OnTimer = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &timer);
    EXPECT_TRUE(IsMainThread());
    ++ticks;
  };
  timer.SetInterval(20);
  LetTicksPass(3);
  EXPECT_EQ(ticks, 0);  // not active yet
  timer.SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return ticks >= 3; }, kWaitMs));
}

TEST(ThreadTimerTest, StoppedTimerTicksNoMore) {
  TTHreadTimer timer;
  timer.SetInterval(20);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    if (++ticks == 2) timer.SetActive(false);
  };
  timer.SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return ticks >= 2; }, kWaitMs));
  LetTicksPass(5);
  EXPECT_EQ(ticks, 2);
  // Started again, it goes on.
  timer.SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return ticks >= 4; }, kWaitMs));
}

TEST(ThreadTimerTest, StopAndStartInsideATickKeepsTicking) {
  // The file sender stops its timer at each tick and starts it again when it
  // has queued the next block; a short interval sleeps 0 ms ten times.
  TTHreadTimer timer;
  timer.SetInterval(5);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    timer.SetActive(false);
    ++ticks;
    timer.SetActive(true);
  };
  timer.SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return ticks >= 50; }, kWaitMs));
}

TEST(ThreadTimerTest, DeletingTheTimerInsideItsTickIsSafe) {
  auto timer = std::make_unique<TTHreadTimer>();
  timer->SetInterval(10);
  int ticks = 0;
  timer->OnTimer = [&](TObject*) {
    ++ticks;
    timer.reset();
  };
  timer->SetActive(true);
  ASSERT_TRUE(RunUntil([&] { return ticks >= 1; }, kWaitMs));
  EXPECT_EQ(timer, nullptr);
  LetTicksPass(3);
  EXPECT_EQ(ticks, 1);
}

TEST(ThreadTimerTest, DeletingARunningTimerStopsItAtOnce) {
  int ticks = 0;
  {
    TTHreadTimer timer;
    timer.SetInterval(10);
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetActive(true);
    ASSERT_TRUE(RunUntil([&] { return ticks >= 1; }, kWaitMs));
  }
  const int at = ticks;
  LetTicksPass(3);
  EXPECT_EQ(ticks, at);
}

}  // namespace
