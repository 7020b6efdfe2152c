// Time and randomness, routed through replaceable providers so that tests can
// fix them, plus the date-time helpers of the class library that the
// subsystems need. TDateTime counts days since 1899-12-30, the fraction being
// the time of day.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/core/sysutils.h"

using TDateTime = double;

// Milliseconds from a monotonic source, wrapping at 2^32 like the system tick count.
uint32_t GetTickCount();
// Local wall-clock time.
TDateTime Now();
// Wall-clock time in UTC.
TDateTime NowUTC();
// Wall-clock time as seconds since 1970-01-01 UTC.
time_t NowUnix();

// A number in [0, n); 0 when n <= 0.
int32_t Random(int32_t n);
// Seeds the random source from the wall clock.
void Randomize();

// Raise EConvertError ("Invalid argument to date encode" / "... time encode").
TDateTime EncodeDate(uint16_t Year, uint16_t Month, uint16_t Day);
TDateTime EncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec);
bool TryEncodeDate(uint16_t Year, uint16_t Month, uint16_t Day, TDateTime& Date);
// Decoding (and DayOfWeek, FormatDateTime) raises EConvertError ("Invalid
// argument to date decode") for a value outside the years 1 to 9999 or not finite.
void DecodeDate(TDateTime Date, uint16_t& Year, uint16_t& Month, uint16_t& Day);
void DecodeTime(TDateTime Time, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);
// Seconds since 1970-01-01 taken as they stand (no time-zone shift), rounded to the nearest second.
int64_t DateTimeToUnix(TDateTime Value);
TDateTime UnixToDateTime(int64_t Value);
bool IsLeapYear(uint16_t Year);
// Day of the week, 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime Date);

// Formats with the common specifiers: d dd ddd dddd m mm mmm mmmm yy yyyy
// h hh n nn s ss z zzz am/pm, "m"/"mm" directly after an hour meaning minutes,
// text in single or double quotes copied as it stands, '/' and ':' as the
// English separators. English month and day names.
AnsiString FormatDateTime(const AnsiString& Format, TDateTime DateTime);

namespace platform {

// Source of monotonic and wall-clock time.
class ClockProvider {
 public:
  virtual ~ClockProvider() = default;
  // Milliseconds since an arbitrary fixed point; never goes back.
  virtual int64_t MonotonicMs() = 0;
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t WallClockMs() = 0;
  // Offset of local time from UTC, in seconds, at the given UTC instant.
  virtual int64_t LocalOffsetSeconds(int64_t utcSeconds);
};

class RandomProvider {
 public:
  virtual ~RandomProvider() = default;
  // A number in [0, n), n > 0.
  virtual uint32_t Next(uint32_t n) = 0;
  virtual void Seed(uint64_t seed) = 0;
};

// The clock in force (the system's unless a test installed another).
ClockProvider& Clock();
RandomProvider& Rng();
// Install a provider; nullptr restores the system's. The provider must outlive its use.
void SetClockProvider(ClockProvider* provider);
void SetRandomProvider(RandomProvider* provider);

// A clock that moves only when told to; local time equals UTC unless an offset is set.
class FakeClock : public ClockProvider {
 public:
  explicit FakeClock(int64_t wallClockMs = 1767225600000 /* 2026-01-01 00:00:00 UTC */);
  int64_t MonotonicMs() override;
  int64_t WallClockMs() override;
  int64_t LocalOffsetSeconds(int64_t utcSeconds) override;
  void Advance(int64_t ms);
  void SetWallClockMs(int64_t ms);
  void SetLocalOffsetSeconds(int64_t seconds);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Numbers handed out in order, cycling, each taken modulo n.
class FakeRandom : public RandomProvider {
 public:
  explicit FakeRandom(std::initializer_list<uint32_t> values);
  uint32_t Next(uint32_t n) override;
  void Seed(uint64_t) override {}

 private:
  std::vector<uint32_t> values_;
  size_t next_ = 0;
};

// Installs a clock for its lifetime and restores the previous one.
class ScopedClock {
 public:
  explicit ScopedClock(ClockProvider& provider);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  ClockProvider* previous_;
};

class ScopedRandom {
 public:
  explicit ScopedRandom(RandomProvider& provider);
  ~ScopedRandom();
  ScopedRandom(const ScopedRandom&) = delete;
  ScopedRandom& operator=(const ScopedRandom&) = delete;

 private:
  RandomProvider* previous_;
};

}  // namespace platform
