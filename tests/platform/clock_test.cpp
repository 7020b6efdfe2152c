/*
 * Checks the date-time helpers against Unix seconds, calendar limits, rounding and format
 * patterns. They hold a moment as a double count of days since 1899-12-30, with the time of day
 * added as the fraction. The rest checks GetTickCount, NowUnix, Now and Random. Each must read
 * from whatever fake clock or random source a scoped installer has put in place, and go back to
 * the real one once that installer leaves scope.
 */
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace {

TEST(DateTime, EncodeDecodeAndUnixTime) {
  struct Case {
    uint16_t y, m, d, h, n, s;
    int64_t seconds;
  };
  // Each row is a UTC moment and its Unix seconds. 1899-12-30 is day 0, so its seconds are -25569
  // * 86400 = -2209161600. The 2038 row is 2^31, one past what a signed 32-bit count holds, so the
  // result has to come back as a full int64_t.
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1899, 12, 30, 0, 0, 0, -2209161600},
      {2000, 2, 29, 12, 0, 0, 951825600},
      {2026, 12, 5, 20, 14, 12, 1796501652},
      {2038, 1, 19, 3, 14, 8, 2147483648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    TDateTime dt = EncodeDate(c.y, c.m, c.d) + EncodeTime(c.h, c.n, c.s, 0);
    EXPECT_EQ(DateTimeToUnix(dt), c.seconds);
    TDateTime back = UnixToDateTime(c.seconds);
    uint16_t y, m, d, h, n, s, ms;
    DecodeDate(back, y, m, d);
    DecodeTime(back, h, n, s, ms);
    // Decoding the value rebuilt from the seconds must give back the same fields with zero
    // milliseconds, so the round trip loses nothing at whole seconds.
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{c.y, c.m, c.d, c.h, c.n, c.s, 0}));
  }
  EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
}

TEST(DateTime, ATimeThatRoundsToMidnightMovesToTheNextDay) {
  // 0.99999999999 of a day is about 0.0009 ms short of midnight, so rounding to whole milliseconds
  // carries it over, and the date must roll over into the next year as well.
  TDateTime almost = EncodeDate(2026, 12, 31) + 0.99999999999;
  uint16_t y, m, d, h, n, s, ms;
  DecodeDate(almost, y, m, d);
  DecodeTime(almost, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{2027, 1, 1, 0, 0, 0, 0}));
}

TEST(DateTime, InvalidPartsAreRefused) {
  // 2025 is not a leap year while 2024 is, so only the second 29 February encodes; month 13, year
  // 0, hour 24 and minute 60 are all out of range.
  EXPECT_THROW(EncodeDate(2025, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  try {
    EncodeTime(1, 60, 0, 0);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument to time encode");
  }
}

TEST(DateTime, ValuesNoCalendarDateHoldsAreRefused) {
  // Before 0001-01-01, after 9999-12-31, not finite: what no encode gives.
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e18, 2958466.0,
                        -693594.5};
  // Each value must throw EConvertError from both decoders, from DayOfWeek and from FormatDateTime
  // rather than yield some date.
  for (const double v : bad) {
    SCOPED_TRACE(v);
    uint16_t y, m, d;
    EXPECT_THROW(DecodeDate(v, y, m, d), EConvertError);
    EXPECT_THROW(DecodeTime(v, y, m, d, d), EConvertError);
    EXPECT_THROW(DayOfWeek(v), EConvertError);
    EXPECT_THROW(FormatDateTime("yyyy mmm hh:nn", v), EConvertError);
  }
  // The first and the last moment that a date holds.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999)),
            "9999-12-31 23:59:59.999");
}

TEST(DateTime, FormatDateTimeCommonPatterns) {
  TDateTime dt = EncodeDate(2026, 3, 7) + EncodeTime(14, 5, 9, 42);
  struct Case {
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2026-03-07 14:05:09"},
      {"dd/mm/yyyy", "07/03/2026"},
      {"d/m/yy", "7/3/26"},
      {"hh:mm", "14:05"},  // mm after an hour means minutes
      {"h:nn am/pm", "2:05 pm"},
      {"hh:nn:ss.zzz", "14:05:09.042"},
      {"ddd, dd mmm yyyy", "Sat, 07 Mar 2026"},
      {"dddd d mmmm", "Saturday 7 March"},
      {"'at' hh\"h\"", "at 14h"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, dt), c.expected) << c.format;
  // Hour 0 shows as 12 in the 12-hour form, and the marker keeps the case written in the pattern:
  // am/pm gives pm, AM/PM gives AM.
  EXPECT_EQ(FormatDateTime("h AM/PM", EncodeTime(0, 30, 0, 0)), "12 AM");
}

TEST(Clock, AFakeClockDrivesTicksAndWallTime) {
  // The fake starts at a wall time given in milliseconds; ticks and wall time come from it only
  // while a ScopedClock holds it.
  platform::FakeClock fake(int64_t(1796501652) * 1000);
  {
    platform::ScopedClock use(fake);
    uint32_t t0 = GetTickCount();
    fake.Advance(1500);
    EXPECT_EQ(GetTickCount() - t0, 1500u);
    fake.Advance(int64_t(1) << 32);  // the tick count wraps like the system's
    // The tick count is 32 bits, so after 2^32 more milliseconds the unsigned difference still
    // comes out as 1500.
    EXPECT_EQ(GetTickCount() - t0, 1500u);
    fake.SetWallClockMs(int64_t(1796501652) * 1000);
    EXPECT_EQ(NowUnix(), 1796501652);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", NowUTC()), "2026-12-05 20:14:12");
    fake.SetLocalOffsetSeconds(3 * 3600);
    // With a local offset of three hours, Now() reads the 20:14 UTC moment as 23:14.
    EXPECT_EQ(FormatDateTime("hh:nn", Now()), "23:14");
  }
  // Restored: the real clock moves on its own.
  EXPECT_GT(NowUnix(), 1700000000);
}

TEST(Clock, RandomComesFromTheInstalledSource) {
  // The fake hands out 7, 12 and 3 in turn; 12 comes back as 2 for a range of 10, so a value past
  // the range is brought into it, and a range of zero or below gives 0.
  platform::FakeRandom fake{7, 12, 3};
  {
    platform::ScopedRandom use(fake);
    EXPECT_EQ(Random(10), 7);
    EXPECT_EQ(Random(10), 2);
    EXPECT_EQ(Random(10), 3);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
  }
  std::set<int32_t> seen;
  // With the real source back after ScopedRandom ends, 1000 draws from a range of 5 must stay
  // within 0..4 and hit each of the five values at least once.
  Randomize();
  for (int i = 0; i < 1000; ++i) {
    int32_t v = Random(5);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 5);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
