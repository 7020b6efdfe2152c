// The class library's format settings (its globals for numbers, money, dates
// and times) and how they are read from the locale. The defaults are the
// class library's English (United States) values; a locale replaces what it
// specifies. Formats use the class library's letters ("dd/mm/yyyy",
// "hh:nn:ss"), a "/" in a date format standing for DateSeparator.
#pragma once

#include <cstdint>

#include "platform/core/clock.h"
#include "platform/core/sysutils.h"

struct TFormatSettings {
  // '\0' when the locale groups no thousands.
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  AnsiString ShortDateFormat = "m/d/yyyy";
  AnsiString LongTimeFormat = "hh:nn:ss";
  AnsiString CurrencyString = "$";
  // Where the symbol goes: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  uint8_t CurrencyFormat = 0;
  // Negative amounts: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$",
  // 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1",
  // 13 "1- $", 14 "($ 1)", 15 "(1 $)".
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;
};

// The settings of the named locale, by default the one the environment names
// (LC_ALL, the category's own variable, LANG), each category read on its own:
// numbers from LC_NUMERIC, money from LC_MONETARY, dates and times from
// LC_TIME. A category whose locale is C or POSIX, or is not installed, keeps
// the defaults. Texts are given in Windows-1252.
TFormatSettings LocaleFormatSettings(const char* name = "");

// The program's settings: the environment's locale, read at first use.
// Tests may assign to them and restore them.
TFormatSettings& FormatSettings();

// A date in the short date format.
AnsiString DateToStr(TDateTime value, const TFormatSettings& settings);

namespace localefmt {
// A C library date or time format ("%d.%m.%Y") in the class library's letters,
// with the first separator between date fields as `dateSeparator` (written
// "/" in the result) when one is found. Literal text that holds letters is
// quoted.
AnsiString FromStrftime(const AnsiString& format, char& dateSeparator);
}  // namespace localefmt
