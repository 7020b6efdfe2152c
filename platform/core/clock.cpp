// Time and randomness through replaceable providers, and date-time helpers.
#include "platform/core/clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>

namespace platform {

// Reads the zone's offset through localtime_r's tm_gmtoff, so daylight saving in force at that
// instant is included; a zone one hour east of UTC gives 3600. When the conversion fails the
// offset is 0 and local time equals UTC.
int64_t ClockProvider::LocalOffsetSeconds(int64_t utcSeconds) {
  time_t t = time_t(utcSeconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

namespace {

class SystemClock : public ClockProvider {
 public:
  int64_t MonotonicMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  int64_t WallClockMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

class SystemRandom : public RandomProvider {
 public:
  // The distribution's bounds are inclusive, so 0..n-1 yields [0, n). The lock serialises callers
  // on different threads, which all share one engine.
  uint32_t Next(uint32_t n) override {
    std::lock_guard lock(mutex_);
    return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine_);
  }
  void Seed(uint64_t seed) override {
    std::lock_guard lock(mutex_);
    engine_.seed(seed);
  }

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_{0};  // fixed until Randomize, as the class library starts
};

// The system providers live for the whole process (worker threads may still ask
// for the time while static objects are being destroyed).
SystemClock& TheSystemClock() {
  // The object is built in static storage and never destroyed, so no destructor runs at exit and a
  // call during static teardown still finds a live provider.
  alignas(SystemClock) static unsigned char storage[sizeof(SystemClock)];
  static SystemClock* clock = ::new (storage) SystemClock();
  return *clock;
}

SystemRandom& TheSystemRandom() {
  alignas(SystemRandom) static unsigned char storage[sizeof(SystemRandom)];
  static SystemRandom* rng = ::new (storage) SystemRandom();
  return *rng;
}

// Null stands for the system provider. The pointers are atomic so that a test may install a
// provider while other threads read it.
std::atomic<ClockProvider*> gClock{nullptr};
std::atomic<RandomProvider*> gRandom{nullptr};

}  // namespace

ClockProvider& Clock() {
  // Acquire pairs with the release in SetClockProvider, so a provider fully built before it was
  // installed is seen fully built.
  ClockProvider* p = gClock.load(std::memory_order_acquire);
  return p ? *p : TheSystemClock();
}

RandomProvider& Rng() {
  RandomProvider* p = gRandom.load(std::memory_order_acquire);
  return p ? *p : TheSystemRandom();
}

void SetClockProvider(ClockProvider* provider) {
  gClock.store(provider, std::memory_order_release);
}
void SetRandomProvider(RandomProvider* provider) {
  gRandom.store(provider, std::memory_order_release);
}

// Held through a shared_ptr, so copies of one FakeClock share a single time and advancing any copy
// moves them all.
struct FakeClock::State {
  std::atomic<int64_t> monotonic{1000000};
  std::atomic<int64_t> wall{0};
  std::atomic<int64_t> offset{0};
};

FakeClock::FakeClock(int64_t wallClockMs) : state_(std::make_shared<State>()) {
  state_->wall = wallClockMs;
}
int64_t FakeClock::MonotonicMs() {
  return state_->monotonic.load();
}
int64_t FakeClock::WallClockMs() {
  return state_->wall.load();
}
int64_t FakeClock::LocalOffsetSeconds(int64_t) {
  return state_->offset.load();
}
// Both clocks move together here, while SetWallClockMs moves only the wall clock. A test can
// therefore set the wall clock back without the monotonic time ever going back.
void FakeClock::Advance(int64_t ms) {
  state_->monotonic += ms;
  state_->wall += ms;
}
void FakeClock::SetWallClockMs(int64_t ms) {
  state_->wall = ms;
}
void FakeClock::SetLocalOffsetSeconds(int64_t seconds) {
  state_->offset = seconds;
}

FakeRandom::FakeRandom(std::initializer_list<uint32_t> values) : values_(values) {
  // An empty list becomes {0}, so Next always has a value to hand out and the modulo by size never
  // divides by zero.
  if (values_.empty()) values_.push_back(0);
}

// With the values {7, 3}, Next(5) returns 2, then 3, then 2 again as the index cycles.
uint32_t FakeRandom::Next(uint32_t n) {
  uint32_t v = values_[next_];
  next_ = (next_ + 1) % values_.size();
  return v % n;
}

// The saved pointer may be null, which restores the system provider. Nested scopes put the right
// provider back only when they end in reverse order.
ScopedClock::ScopedClock(ClockProvider& provider) : previous_(gClock.load()) {
  SetClockProvider(&provider);
}
ScopedClock::~ScopedClock() {
  SetClockProvider(previous_);
}
ScopedRandom::ScopedRandom(RandomProvider& provider) : previous_(gRandom.load()) {
  SetRandomProvider(&provider);
}
ScopedRandom::~ScopedRandom() {
  SetRandomProvider(previous_);
}

}  // namespace platform

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixDateDelta = 25569;  // 1970-01-01 as a TDateTime

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at the end of a year. For 1970-01-01:
  // y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // The inverse of DaysFromCivil: z=0 shifts to 719468 and comes back as 1970-01-01. The era is
  // floored for negative z.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

// Splits a TDateTime into whole days (since 1899-12-30) and milliseconds of the
// day, the time part rounded to the millisecond and carried into the date when
// it rounds up to a whole day.
void Split(TDateTime value, int64_t& days, int64_t& ms) {
  // Only the days of the years 1 to 9999 (what EncodeDate gives): beyond them
  // a value is no date, and past the 64-bit range its days cannot even be counted.
  if (!(value > -693594.0 && value < 2958466.0)) throw EConvertError("Invalid argument to date decode");
  double whole = std::trunc(value);
  days = int64_t(whole);
  // The time part is taken as an absolute fraction, so -1.25 splits into days=-1 and ms=21600000
  // (06:00).
  ms = std::llround(std::fabs(value - whole) * double(kMsPerDay));
  // A value just short of a whole day, such as 0.9999999999, rounds to 86400000 ms. It becomes the
  // next day at 0 ms, so decoding never shows hour 24.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += value < 0 ? -1 : 1;
  }
}

TDateTime FromUnixMs(int64_t ms) {
  return double(kUnixDateDelta) + double(ms) / double(kMsPerDay);
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

}  // namespace

uint32_t GetTickCount() {
  // Only the low 32 bits are kept, so the count wraps to 0 after 2^32 ms, about 49.7 days.
  return uint32_t(uint64_t(platform::Clock().MonotonicMs()));
}

TDateTime NowUTC() {
  return FromUnixMs(platform::Clock().WallClockMs());
}

TDateTime Now() {
  auto& clock = platform::Clock();
  int64_t utc = clock.WallClockMs();
  // The division floors, so utc=-1 ms falls in second -1, not 0. The offset is looked up at that
  // UTC instant, which makes a daylight saving change take effect at the right moment.
  int64_t offset = clock.LocalOffsetSeconds(utc >= 0 ? utc / 1000 : (utc - 999) / 1000);
  return FromUnixMs(utc + offset * 1000);
}

time_t NowUnix() {
  int64_t ms = platform::Clock().WallClockMs();
  return time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
}

int32_t Random(int32_t n) {
  // A count of 0 or below gives 0 without drawing from the generator, so a provider's Next is
  // never called with n=0.
  if (n <= 0) return 0;
  return int32_t(platform::Rng().Next(uint32_t(n)));
}

void Randomize() {
  auto& clock = platform::Clock();
  // Mixes the wall-clock and monotonic times into one 64-bit seed. The multiplication wraps modulo
  // 2^64.
  platform::Rng().Seed(uint64_t(clock.WallClockMs()) * 6364136223846793005ull ^
                       uint64_t(clock.MonotonicMs()));
}

bool IsLeapYear(uint16_t Year) {
  // The Gregorian rule: 1900 is not a leap year, 2000 is.
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

bool TryEncodeDate(uint16_t Year, uint16_t Month, uint16_t Day, TDateTime& Date) {
  static const uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return false;
  // Only February gains a day, and only in leap years, so 1900-02-29 is refused and 2000-02-29 is
  // accepted.
  unsigned limit = kDays[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
  if (Day > limit) return false;
  // Shifts from days since 1970 to days since 1899-12-30, so 1970-01-01 encodes as 25569.0.
  Date = double(DaysFromCivil(Year, Month, Day) + kUnixDateDelta);
  return true;
}

TDateTime EncodeDate(uint16_t Year, uint16_t Month, uint16_t Day) {
  TDateTime result;
  if (!TryEncodeDate(Year, Month, Day, result)) throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec) {
  if (Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000)
    throw EConvertError("Invalid argument to time encode");
  // 12:00:00.000 gives 43200000/86400000 = 0.5. The largest input, 23:59:59.999, gives 86399999,
  // which fits in an int.
  return double(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / double(kMsPerDay);
}

void DecodeDate(TDateTime Date, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  int64_t days, ms;
  Split(Date, days, ms);
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kUnixDateDelta, y, m, d);
  Year = uint16_t(y);
  Month = uint16_t(m);
  Day = uint16_t(d);
}

void DecodeTime(TDateTime Time, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  int64_t days, ms;
  Split(Time, days, ms);
  // The milliseconds from Split are never negative, so the time of a date before 1899-12-30
  // decodes like that of a later one.
  Hour = uint16_t(ms / 3600000);
  Min = uint16_t(ms / 60000 % 60);
  Sec = uint16_t(ms / 1000 % 60);
  MSec = uint16_t(ms % 1000);
}

int64_t DateTimeToUnix(TDateTime Value) {
  // 25569.5 gives 43200, noon of 1970-01-01, with no time-zone shift.
  return std::llround((Value - double(kUnixDateDelta)) * 86400.0);
}

TDateTime UnixToDateTime(int64_t Value) {
  return double(kUnixDateDelta) + double(Value) / 86400.0;
}

int DayOfWeek(TDateTime Date) {
  int64_t days, ms;
  Split(Date, days, ms);
  // 1899-12-30 was a Saturday.
  int64_t r = (days + 6) % 7;
  // C++ % keeps the sign of the dividend: for days=-1 the remainder is 5, giving 6 (Friday).
  if (r < 0) r += 7;
  return int(r) + 1;
}

AnsiString FormatDateTime(const AnsiString& Format, TDateTime DateTime) {
  uint16_t year, month, day, hour, minute, second, msec;
  DecodeDate(DateTime, year, month, day);
  DecodeTime(DateTime, hour, minute, second, msec);
  const int dow = DayOfWeek(DateTime) - 1;

  // Lowers ASCII letters only and leaves every other byte unchanged.
  auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  auto startsWithNoCase = [&](size_t i, const char* word) {
    for (size_t k = 0; word[k]; ++k)
      if (i + k >= Format.size() || lower(Format[i + k]) != word[k]) return false;
    return true;
  };
  // A 12-hour clock when an am/pm marker appears outside quotes.
  bool twelveHour = false;
  // Quoted text is skipped, so an "am/pm" inside quotes does not switch to the 12-hour clock. An
  // unclosed quote swallows the rest of the format.
  for (size_t i = 0; i < Format.size(); ++i) {
    char c = Format[i];
    if (c == '"' || c == '\'') {
      size_t close = Format.find(c, i + 1);
      i = close == AnsiString::npos ? Format.size() : close;
    } else if (startsWithNoCase(i, "am/pm") || startsWithNoCase(i, "a/p")) {
      twelveHour = true;
    }
  }

  auto pad = [](unsigned v, int width) {
    AnsiString s = std::to_string(v);
    while (int(s.size()) < width) s.insert(s.begin(), '0');
    return s;
  };
  AnsiString out;
  bool afterHour = false;
  size_t i = 0;
  while (i < Format.size()) {
    char c = Format[i];
    char lc = lower(c);
    size_t run = 1;
    while (i + run < Format.size() && lower(Format[i + run]) == lc) ++run;
    if (c == '"' || c == '\'') {
      size_t close = Format.find(c, i + 1);
      if (close == AnsiString::npos) close = Format.size();
      out.append(Format, i + 1, close - i - 1);
      // With no closing quote, close is the format's size: the rest is copied and i lands past the
      // end, which ends the loop.
      i = close + 1;
      continue;
    }
    if (startsWithNoCase(i, "am/pm")) {
      // Only the first letter's case chooses the marker's case: "Am/pm" gives "AM" or "PM".
      bool upper = c == 'A';
      out += hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (startsWithNoCase(i, "a/p")) {
      bool upper = c == 'A';
      out += hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
      i += 3;
      continue;
    }
    switch (lc) {
      case 'y':
        // Any run of 3 or more prints four digits, so "yyy" acts as "yyyy".
        out += run <= 2 ? pad(year % 100, 2) : pad(year, 4);
        afterHour = false;
        break;
      case 'm':
        // afterHour is cleared by the other specifiers but not by literal characters, so in
        // "hh:mm" the 'm's mean minutes, while in "hh dd mm" they mean the month.
        if (afterHour && run <= 2) {
          out += pad(minute, int(run));
        } else if (run <= 2) {
          out += pad(month, int(run));
        } else {
          // A run of 4 or more gives the long name, so "mmmmm" prints as "mmmm" would.
          out += run == 3 ? kShortMonths[month - 1] : kLongMonths[month - 1];
        }
        afterHour = false;
        break;
      case 'd':
        if (run <= 2) {
          out += pad(day, int(run));
        } else {
          out += run == 3 ? kShortDays[dow] : kLongDays[dow];
        }
        afterHour = false;
        break;
      case 'h': {
        unsigned h = hour;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
        out += pad(h, run >= 2 ? 2 : 1);
        afterHour = true;
        break;
      }
      case 'n':
        out += pad(minute, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 's':
        out += pad(second, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'z':
        // "zz" counts as a single 'z': 5 ms prints "5", while "zzz" prints "005".
        out += pad(msec, run >= 3 ? 3 : 1);
        afterHour = false;
        break;
      default:
        // Literals such as '/' and ':' are copied as they stand, once per character of the run.
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}
