#include "app/dates.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "platform/core/localefmt.h"

namespace app {
namespace {

AnsiString TwoDigits(int n) {
  return n < 10 ? "0" + IntToStr(n) : IntToStr(n);
}

struct tm LocalParts(const dbDateTime& date) {
  time_t t = date.stamp;
  struct tm parts = {};
  localtime_r(&t, &parts);
  return parts;
}

}  // namespace

AnsiString dateText(const dbDateTime& date) {
  struct tm t = LocalParts(date);
  return TwoDigits(t.tm_mday) + "/" + TwoDigits(t.tm_mon + 1);
}

AnsiString timeText(const dbDateTime& date) {
  struct tm t = LocalParts(date);
  return TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min);
}

AnsiString shortDateText(const dbDateTime& date) {
  return DateToStr(toTDateTime(date), FormatSettings());
}

bool setTimeOfDay(dbDateTime& date, const AnsiString& text) {
  if (text.size() < 3 || text[2] != ':') return false;
  int hour = StrToInt(Copy(text, 1, 2));
  int minute = StrToInt(Copy(text, 4, 2));
  // Seconds are optional so that a range can end at the last second of a day.
  int second = text.size() >= 8 && text[5] == ':' ? StrToInt(Copy(text, 7, 2)) : 0;
  struct tm t = LocalParts(date);
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  date.stamp = dbDateTime::fromTime(static_cast<int64_t>(mktime(&t)));
  return true;
}

TDateTime toTDateTime(const dbDateTime& date) {
  struct tm t = LocalParts(date);
  return EncodeDate(uint16_t(t.tm_year + 1900), uint16_t(t.tm_mon + 1), uint16_t(t.tm_mday)) +
         EncodeTime(uint16_t(t.tm_hour), uint16_t(t.tm_min), uint16_t(t.tm_sec), 0);
}

dbDateTime fromTDateTime(TDateTime value) {
  uint16_t year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  struct tm t = {};
  // Every year the picker can hold is a calendar year, so it always counts
  // from 1900 (a year before 1901 taken as an offset would land centuries on).
  t.tm_year = int(year) - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  int64_t seconds = static_cast<int64_t>(mktime(&t));
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  if (seconds < lo) seconds = lo;
  if (seconds > hi) seconds = hi;
  return dbDateTime(static_cast<int32_t>(seconds));
}

}  // namespace app
