#include "platform/core/floatformat.h"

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
  long double scaled = std::round(std::fabs(value) * std::pow(10.0L, decAll));
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0Lf", scaled);
  AnsiString all = digits;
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
  bool zero = scaled == 0;
  return (sign && !zero ? "-" : "") + prefix + number + suffix;
}

}  // namespace

AnsiString FormatFloat(const AnsiString& Format, long double Value) {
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
