#include "platform/core/floatformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<AnsiString> Sections(const AnsiString& f) {
  std::vector<AnsiString> out(1);
  char quote = 0;
  for (char c : f) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// printf of one long double, however many characters it takes.
AnsiString PrintLong(const char* format, int precision, long double value) {
  const int n = std::snprintf(nullptr, 0, format, precision, value);
  if (n <= 0) return AnsiString();
  AnsiString out(size_t(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format, precision, value);
  return out;
}

AnsiString Picture(const AnsiString& section, long double value, bool sign) {
  AnsiString prefix, suffix;
  int intZeros = 0, decZeros = 0, decAll = 0;
  bool seenDigit = false, seenPoint = false, thousands = false;
  char quote = 0;
  for (char c : section) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        (seenDigit ? suffix : prefix) += c;
      }
      continue;
    }
    switch (c) {
      case '\'':
      case '"':
        quote = c;
        if (seenDigit) suffix.clear();
        break;
      case '0':
      case '#':
        seenDigit = true;
        suffix.clear();
        if (seenPoint) {
          ++decAll;
          if (c == '0') decZeros = decAll;
        } else if (c == '0') {
          ++intZeros;
        }
        break;
      case '.':
        if (!seenPoint) {
          seenPoint = true;
          seenDigit = true;
        }
        break;
      case ',':
        if (!seenPoint) thousands = true;
        break;
      default:
        (seenDigit ? suffix : prefix) += c;
        break;
    }
  }
  // The digits of the number scaled to a whole one, rounded half away from zero;
  // printed with its decimals where the scale itself would overflow.
  const long double scaled = std::round(std::fabs(value) * std::pow(10.0L, decAll));
  AnsiString all;
  if (std::isfinite(scaled)) {
    all = PrintLong("%.*Lf", 0, scaled);
  } else {
    all = PrintLong("%.*Lf", decAll, std::fabs(value));
    all.erase(std::remove(all.begin(), all.end(), '.'), all.end());
  }
  while (int(all.size()) <= decAll) all.insert(all.begin(), '0');
  AnsiString intPart = all.substr(0, all.size() - size_t(decAll));
  AnsiString decPart = all.substr(all.size() - size_t(decAll));
  while (int(decPart.size()) > decZeros && !decPart.empty() && decPart.back() == '0') decPart.pop_back();
  while (intPart.size() > 1 && intPart[0] == '0') intPart.erase(0, 1);
  if (intPart == "0" && intZeros == 0) intPart.clear();
  while (int(intPart.size()) < intZeros) intPart.insert(intPart.begin(), '0');
  if (thousands) {
    AnsiString grouped;
    for (size_t i = 0; i < intPart.size(); ++i) {
      if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += ',';
      grouped += intPart[i];
    }
    intPart = grouped;
  }
  AnsiString number = intPart;
  if (!decPart.empty()) number += "." + decPart;
  const bool zero = all.find_first_not_of('0') == AnsiString::npos;
  return (sign && !zero ? "-" : "") + prefix + number + suffix;
}

}  // namespace

AnsiString FormatFloat(const AnsiString& Format, long double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  if (Format.empty()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", Value);
    return buf;
  }
  std::vector<AnsiString> s = Sections(Format);
  if (Value == 0 && s.size() >= 3 && !s[2].empty()) return Picture(s[2], 0, false);
  if (Value < 0 && s.size() >= 2 && !s[1].empty()) return Picture(s[1], Value, false);
  return Picture(s[0], Value, Value < 0);
}

namespace {

[[noreturn]] void BadFloatFormat(const AnsiString& format) {
  throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

// Reads a width, precision or index; false when it is beyond the bound.
bool ReadField(const AnsiString& f, size_t& i, int& value) {
  value = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    value = value * 10 + (f[i] - '0');
    if (value > kMaxFloatFormatField) return false;
    ++i;
  }
  return true;
}

// The number as the class library's conversion sees it: up to 18 significant
// decimal digits (no trailing zeros) and the exponent that puts the decimal
// point before the first of them, 0.ddd x 10^exponent. Zero has no digits.
struct Decimal {
  AnsiString digits;
  int exponent = 0;
  bool negative = false;
};

Decimal ToDecimal(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  // Written without the C library, whose decimal point follows the locale.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  const AnsiString text(buf, res.ptr);
  const size_t e = text.find('e');
  d.digits = text.substr(0, 1) + text.substr(2, e - 2);
  d.exponent = std::atoi(text.c_str() + e + 1) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps `count` significant digits, rounding half away from zero as the
// class library does on its decimal digits.
void RoundTo(Decimal& d, int count) {
  if (count >= int(d.digits.size())) return;
  if (count < 0) {
    d.digits.clear();
    return;
  }
  const bool up = d.digits[size_t(count)] >= '5';
  d.digits.resize(size_t(count));
  if (up) {
    int i = count - 1;
    while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent++;
    } else {
      d.digits[size_t(i)]++;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

char DigitAt(const Decimal& d, int index) {
  return index >= 0 && index < int(d.digits.size()) ? d.digits[size_t(index)] : '0';
}

AnsiString Exponent(int value, int minDigits, bool plus) {
  AnsiString out = "E";
  if (value < 0)
    out += '-';
  else if (plus)
    out += '+';
  AnsiString digits = IntToStr(value < 0 ? -value : value);
  while (int(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
  return out + digits;
}

// "d.ddd" with precision significant digits and the signed exponent.
AnsiString Scientific(Decimal d, int precision, char decimal) {
  RoundTo(d, precision);
  AnsiString out(1, DigitAt(d, 0));
  if (precision > 1) {
    out += decimal;
    for (int i = 1; i < precision; ++i) out += DigitAt(d, i);
  }
  return out + Exponent(d.digits.empty() ? 0 : d.exponent - 1, 3, true);
}

// Shortest form with at most precision significant digits: fixed while the
// integer digits fit the precision and the number is not below 0.0001.
AnsiString General(Decimal d, int precision, char decimal) {
  RoundTo(d, precision);
  if (d.digits.empty()) return "0";
  const int n = int(d.digits.size());
  AnsiString out;
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (n > 1) out += decimal + d.digits.substr(1);
    return out + Exponent(d.exponent - 1, 3, false);
  }
  if (d.exponent <= 0) {
    out = "0";
    out += decimal;
    out += AnsiString(size_t(-d.exponent), '0') + d.digits;
    return out;
  }
  for (int i = 0; i < d.exponent; ++i) out += DigitAt(d, i);
  if (n > d.exponent) out += decimal + d.digits.substr(size_t(d.exponent));
  return out;
}

// The integer digits (grouped when a separator is given), the decimal
// separator and exactly `decimals` digits.
AnsiString Fixed(Decimal d, int decimals, char decimal, char thousands) {
  RoundTo(d, d.exponent + decimals);
  AnsiString integer;
  for (int i = 0; i < d.exponent; ++i) integer += DigitAt(d, i);
  if (integer.empty()) integer = "0";
  if (thousands != '\0') {
    AnsiString grouped;
    for (size_t i = 0; i < integer.size(); ++i) {
      if (i > 0 && (integer.size() - i) % 3 == 0) grouped += thousands;
      grouped += integer[i];
    }
    integer = grouped;
  }
  if (decimals == 0) return integer;
  AnsiString out = integer + decimal;
  for (int i = 0; i < decimals; ++i) out += DigitAt(d, d.exponent + i);
  return out;
}

bool RoundsToZero(Decimal d, int count) {
  RoundTo(d, count);
  return d.digits.empty();
}

// The amount placed with the currency symbol by the class library's codes,
// as patterns of the symbol ($) and the amount (1).
AnsiString Currency(const AnsiString& amount, bool negative, const TFormatSettings& s) {
  static const char* const positive[] = {"$1", "1$", "$ 1", "1 $"};
  static const char* const negatives[] = {"($1)", "-$1",  "$-1",  "$1-",  "(1$)", "-1$",  "1-$",   "1$-",
                                          "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};
  const char* pattern = negative ? negatives[s.NegCurrFormat < 16 ? s.NegCurrFormat : 0]
                                 : positive[s.CurrencyFormat < 4 ? s.CurrencyFormat : 0];
  AnsiString out;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '$')
      out += s.CurrencyString;
    else if (*p == '1')
      out += amount;
    else
      out += *p;
  }
  return out;
}

// One conversion of the class library's Format: the precision counts the
// significant digits of e and g (15 when not given) and the decimals of f,
// n and m (2, or the currency decimals for m).
AnsiString Convert(char type, int precision, double value, const TFormatSettings& s) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const Decimal d = ToDecimal(value);
  switch (type) {
    case 'E':
    case 'G': {
      const int digits = std::clamp(precision < 0 ? 15 : precision, 1, 18);
      const bool negative = d.negative && !RoundsToZero(d, digits);
      const AnsiString number =
          type == 'E' ? Scientific(d, digits, s.DecimalSeparator) : General(d, digits, s.DecimalSeparator);
      return negative ? "-" + number : number;
    }
    default: {
      const int decimals =
          std::min(precision >= 0 ? precision : (type == 'M' ? int(s.CurrencyDecimals) : 2), 18);
      // Beyond 18 integer digits the class library writes the general form.
      if (d.exponent > 18) return Convert('G', 18, value, s);
      const bool negative = d.negative && !RoundsToZero(d, d.exponent + decimals);
      const char thousands = type == 'F' ? '\0' : s.ThousandSeparator;
      const AnsiString number = Fixed(d, decimals, s.DecimalSeparator, thousands);
      if (type == 'M') return Currency(number, negative, s);
      return negative ? "-" + number : number;
    }
  }
}

}  // namespace

AnsiString FormatOneFloat(const AnsiString& Format, double Value, const TFormatSettings& Settings) {
  AnsiString out;
  bool converted = false;
  for (size_t i = 0; i < Format.size(); ++i) {
    if (Format[i] != '%') {
      out += Format[i];
      continue;
    }
    if (++i < Format.size() && Format[i] == '%') {
      out += '%';
      continue;
    }
    if (converted) BadFloatFormat(Format);
    int width = 0, precision = -1;
    const size_t numberAt = i;
    if (!ReadField(Format, i, width)) BadFloatFormat(Format);
    bool left = false;
    // "0:" names the one argument; any other index has none to name.
    if (i < Format.size() && Format[i] == ':') {
      if (width != 0 || i == numberAt) BadFloatFormat(Format);
      ++i;
      width = 0;
    }
    if (i == numberAt || Format[i - 1] == ':') {
      left = i < Format.size() && Format[i] == '-';
      if (left) ++i;
      if (!ReadField(Format, i, width)) BadFloatFormat(Format);
    }
    if (i < Format.size() && Format[i] == '.') {
      ++i;
      if (!ReadField(Format, i, precision)) BadFloatFormat(Format);
    }
    if (i >= Format.size()) BadFloatFormat(Format);
    const char type = Format[i] >= 'a' && Format[i] <= 'z' ? char(Format[i] - 32) : Format[i];
    if (AnsiString("EFGNM").find(type) == AnsiString::npos) BadFloatFormat(Format);
    AnsiString number = Convert(type, precision, Value, Settings);
    if (int(number.size()) < width) {
      const AnsiString pad(size_t(width) - number.size(), ' ');
      number = left ? number + pad : pad + number;
    }
    out += number;
    converted = true;
  }
  if (!converted) BadFloatFormat(Format);
  return out;
}
