// Date helpers of the application: the texts the user list and the message
// history show for a stored date, and the passage between the database's
// stamps and the class library's floating-point date-time that the date
// pickers hold.
#pragma once

#include "engine270/query.h"
#include "platform/core/clock.h"
#include "platform/core/sysutils.h"

namespace app {

// Day and month in local time, two digits each: "05/03".
AnsiString dateText(const dbDateTime& date);
// Hour and minute in local time, two digits each: "09:07".
AnsiString timeText(const dbDateTime& date);
// The local day of `date` in the short date format of the locale.
AnsiString shortDateText(const dbDateTime& date);

// When `text` reads "hh:mm" (or "hh:mm:ss"), moves `date` to that time of its
// own local day and answers true; otherwise leaves it and answers false.
// Raises EConvertError when the digits are not a number.
bool setTimeOfDay(dbDateTime& date, const AnsiString& text);
// The local date and time of `date` as a class-library date-time.
TDateTime toTDateTime(const dbDateTime& date);
// The stamp of a local class-library date-time. A date the 32-bit stamp
// cannot hold gives the nearest stamp it can (the first or the last), so
// that a range reaching past either end still covers what lies inside.
dbDateTime fromTDateTime(TDateTime value);

}  // namespace app
