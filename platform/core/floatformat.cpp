#include "platform/core/floatformat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
  if (thousands)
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

// Reads a width or precision; false when it is beyond the bound.
bool ReadField(const AnsiString& f, size_t& i, int& value) {
  value = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    value = value * 10 + (f[i] - '0');
    if (value > kMaxFloatFormatField) return false;
    ++i;
  }
  return true;
}

// Thousands groups in the integer digits of a formatted number (after any
// sign or blank, before the decimal point or the end of the digits).
AnsiString GroupThousands(const AnsiString& number, char separator) {
  size_t start = 0;
  while (start < number.size() && (number[start] < '0' || number[start] > '9')) ++start;
  size_t end = start;
  while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
  AnsiString out = number.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    if (i > start && (end - i) % 3 == 0) out += separator;
    out += number[i];
  }
  return out + number.substr(end);
}

}  // namespace

AnsiString FormatOneFloat(const AnsiString& Format, double Value, char DecimalSeparator,
                          char ThousandSeparator) {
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
    // The conversion is rebuilt from its checked parts: nothing of the user's
    // text reaches the C formatter.
    AnsiString spec = "%";
    while (i < Format.size() && AnsiString("-+ 0#").find(Format[i]) != AnsiString::npos) {
      if (spec.find(Format[i]) == AnsiString::npos) spec += Format[i];
      ++i;
    }
    int width = 0, precision = -1;
    if (!ReadField(Format, i, width)) BadFloatFormat(Format);
    if (i < Format.size() && Format[i] == '.') {
      ++i;
      if (!ReadField(Format, i, precision)) BadFloatFormat(Format);
    }
    if (i < Format.size() && Format[i] == 'l') ++i;
    if (i >= Format.size()) BadFloatFormat(Format);
    char type = Format[i];
    const bool grouped = type == 'n';
    if (grouped) type = 'f';
    if (AnsiString("eEfFgG").find(type) == AnsiString::npos) BadFloatFormat(Format);
    // The groups of "n" widen the number, so its width is applied after them.
    if (width > 0 && !grouped) spec += IntToStr(width);
    if (precision >= 0) spec += "." + IntToStr(precision);
    spec += type;
    char buf[2 * kMaxFloatFormatField + 400];
    std::snprintf(buf, sizeof buf, spec.c_str(), Value);
    AnsiString number = buf;
    if (grouped) {
      number = GroupThousands(number, '\x01');
      const size_t pad = static_cast<size_t>(width) > number.size() ? width - number.size() : 0;
      if (spec.find('-') != AnsiString::npos) number += AnsiString(pad, ' ');
      else number.insert(0, pad, ' ');
    }
    for (char& c : number) {
      if (c == '.') c = DecimalSeparator;
      else if (c == '\x01') c = ThousandSeparator;
    }
    out += number;
    converted = true;
  }
  if (!converted) BadFloatFormat(Format);
  return out;
}
