/*
 * Reads one locale category at a time through newlocale and nl_langinfo_l and turns it into fields
 * of a TFormatSettings that starts at its defaults. Numeric separators pass through SeparatorByte
 * to one Windows-1252 byte, the monetary flags map onto the class library's currency format
 * numbers, and strftime date and time formats are rewritten by FromStrftime, which also finds the
 * date separator. FormatSettings keeps one such result, and DateToStr puts DateSeparator back
 * where the format writes "/".
 */
#include "platform/core/localefmt.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/core/codepage.h"

namespace localefmt {

// Text between specifiers gathers in literal and is written only when the next field or the end
// comes, so the separator between two date fields is seen first. Example: "%d.%m.%Y" gives
// "dd/mm/yyyy" with '.' as the separator.
AnsiString FromStrftime(const AnsiString& format, char& dateSeparator) {
  AnsiString out;
  AnsiString literal;
  bool dateFieldSeen = false;
  bool separatorFound = false;
  auto flushLiteral = [&] {
    if (literal.empty()) return;
    // Only ASCII letters count; quoted text loses any double quote, since one inside would end the
    // quotes.
    const bool letters = std::any_of(literal.begin(), literal.end(),
                                     [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
    if (letters) {
      AnsiString quoted = Utf8ToAnsi(literal);
      quoted.erase(std::remove(quoted.begin(), quoted.end(), '"'), quoted.end());
      out += "\"" + quoted + "\"";
    } else {
      out += Utf8ToAnsi(literal);
    }
    literal.clear();
  };
  auto field = [&](const char* text, bool dateField) {
    // Only a single non-space character between a date field and a later one is taken, so "%d %B
    // %Y" keeps the separator it came in with.
    if (dateField && dateFieldSeen && !separatorFound && literal.size() == 1 && literal[0] != ' ') {
      dateSeparator = literal[0];
      separatorFound = true;
    }
    if (separatorFound) std::replace(literal.begin(), literal.end(), dateSeparator, '/');
    flushLiteral();
    out += text;
    if (dateField) dateFieldSeen = true;
  };
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      literal += format[i];
      continue;
    }
    char c = format[++i];
    // The alternative forms (%Ey, %Od) are read as the plain ones.
    if ((c == 'E' || c == 'O') && i + 1 < format.size()) c = format[++i];
    struct Field {
      char spec;
      const char* text;
      bool date;
    };
    static const Field fields[] = {
        {'d', "dd", true},       {'e', "d", true},          {'m', "mm", true},     {'y', "yy", true},
        {'Y', "yyyy", true},     {'b', "mmm", true},        {'h', "mmm", true},    {'B', "mmmm", true},
        {'D', "mm/dd/yy", true}, {'F', "yyyy/mm/dd", true}, {'a', "ddd", false},   {'A', "dddd", false},
        {'H', "hh", false},      {'I', "hh", false},        {'k', "h", false},     {'l', "h", false},
        {'M', "nn", false},      {'S', "ss", false},        {'p', "am/pm", false}, {'T', "hh:nn:ss", false},
        {'R', "hh:nn", false},
    };
    if (c == 'n' || c == 't') {
      literal += ' ';
      continue;
    }
    if (c == '%') {
      literal += '%';
      continue;
    }
    // %D and %F expand to "/"-separated fields, so they set the separator themselves ('/' or '-')
    // unless one was already found.
    if ((c == 'D' || c == 'F') && !separatorFound) {
      dateSeparator = c == 'D' ? '/' : '-';
      separatorFound = true;
    }
    // What the class library cannot write is left out.
    for (const Field& f : fields)
      if (f.spec == c) field(f.text, f.date);
  }
  flushLiteral();
  return out;
}

}  // namespace localefmt

namespace {

// A locale of one category, freed when it goes.
class CategoryLocale {
 public:
  // newlocale yields locale_t(0) when the locale cannot be made; copying is deleted so the handle
  // is freed once.
  CategoryLocale(int mask, const char* name) : loc_(newlocale(mask, name, locale_t(0))) {}
  ~CategoryLocale() {
    if (loc_ != locale_t(0)) freelocale(loc_);
  }
  CategoryLocale(const CategoryLocale&) = delete;
  CategoryLocale& operator=(const CategoryLocale&) = delete;

  // False for a locale that could not be made or that is C or POSIX, whose
  // values say nothing the defaults do not say better.
  bool Specific(int category) const {
    if (loc_ == locale_t(0)) return false;
    const char* name = nl_langinfo_l(_NL_LOCALE_NAME(category), loc_);
    if (name == nullptr) return false;
    // The strncmp also counts names like "C.UTF-8" as the C locale.
    return std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0 && std::strncmp(name, "C.", 2) != 0;
  }
  AnsiString Text(nl_item item) const { return nl_langinfo_l(item, loc_); }
  // A one-byte numeric item; CHAR_MAX when the locale leaves it unset.
  int Number(nl_item item) const { return static_cast<unsigned char>(*nl_langinfo_l(item, loc_)); }

 private:
  locale_t loc_;
};

// A separator of the locale as one Windows-1252 byte: the narrow and thin
// spaces some locales group with become the no-break space.
char SeparatorByte(const AnsiString& utf8) {
  // Empty gives '\0': the caller then keeps its decimal separator but stores '\0' as
  // ThousandSeparator.
  if (utf8.empty()) return '\0';
  size_t pos = 0;
  const char32_t c = DecodeUtf8(utf8, pos);
  if (c == 0x202F || c == 0x2009 || c == 0x00A0) return '\xA0';
  const int byte = UnicodeToAnsiChar(c);
  // A code point with no Windows-1252 byte becomes a plain space.
  return byte < 0 ? ' ' : static_cast<char>(byte);
}

// The class library's currency position from the C library's flags.
uint8_t PositiveCurrencyFormat(bool precedes, bool spaced) {
  if (precedes) return spaced ? 2 : 0;
  return spaced ? 3 : 1;
}

// signPosition 1 and anything unlisted, such as CHAR_MAX for unset, take the default case:
// precedes without a space gives 1, "-$1".
uint8_t NegativeCurrencyFormat(bool precedes, bool spaced, int signPosition) {
  switch (signPosition) {
    case 0:  // parentheses
      return precedes ? (spaced ? 14 : 0) : (spaced ? 15 : 4);
    case 2:  // sign after amount and symbol
      return precedes ? (spaced ? 11 : 3) : (spaced ? 10 : 7);
    case 3:  // sign just before the symbol
      return precedes ? (spaced ? 9 : 1) : (spaced ? 13 : 6);
    case 4:  // sign just after the symbol
      return precedes ? (spaced ? 12 : 2) : (spaced ? 10 : 7);
    default:  // sign before amount and symbol
      return precedes ? (spaced ? 9 : 1) : (spaced ? 8 : 5);
  }
}

}  // namespace

TFormatSettings LocaleFormatSettings(const char* name) {
  TFormatSettings s;
  const CategoryLocale numeric(LC_NUMERIC_MASK, name);
  if (numeric.Specific(LC_NUMERIC)) {
    const char decimal = SeparatorByte(numeric.Text(RADIXCHAR));
    if (decimal != '\0') s.DecimalSeparator = decimal;
    s.ThousandSeparator = SeparatorByte(numeric.Text(THOUSEP));
  }
  const CategoryLocale money(LC_MONETARY_MASK, name);
  if (money.Specific(LC_MONETARY)) {
    s.CurrencyString = Utf8ToAnsi(money.Text(CURRENCY_SYMBOL));
    // Only 1 counts as true; an unset flag (CHAR_MAX) reads as false.
    const bool precedes = money.Number(P_CS_PRECEDES) == 1;
    s.CurrencyFormat = PositiveCurrencyFormat(precedes, money.Number(P_SEP_BY_SPACE) == 1);
    s.NegCurrFormat = NegativeCurrencyFormat(money.Number(N_CS_PRECEDES) == 1,
                                             money.Number(N_SEP_BY_SPACE) == 1, money.Number(N_SIGN_POSN));
    const int digits = money.Number(FRAC_DIGITS);
    // An unset FRAC_DIGITS reads as CHAR_MAX, above 18, so the default stays.
    if (digits <= 18) s.CurrencyDecimals = static_cast<uint8_t>(digits);
  }
  const CategoryLocale time(LC_TIME_MASK, name);
  if (time.Specific(LC_TIME)) {
    char separator = s.DateSeparator;
    const AnsiString date = localefmt::FromStrftime(time.Text(D_FMT), separator);
    if (!date.empty()) {
      s.ShortDateFormat = date;
      s.DateSeparator = separator;
    }
    char unused = '/';
    const AnsiString clock = localefmt::FromStrftime(time.Text(T_FMT), unused);
    if (!clock.empty()) s.LongTimeFormat = clock;
  }
  return s;
}

TFormatSettings& FormatSettings() {
  // Built once on the first call; later changes to the environment are not read again.
  static TFormatSettings settings = LocaleFormatSettings();
  return settings;
}

AnsiString DateToStr(TDateTime value, const TFormatSettings& settings) {
  AnsiString out = FormatDateTime(settings.ShortDateFormat, value);
  // Every "/" in the formatted result becomes the separator; a '/' separator skips the pass.
  if (settings.DateSeparator != '/') std::replace(out.begin(), out.end(), '/', settings.DateSeparator);
  return out;
}
