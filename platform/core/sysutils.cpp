// Basic text and number helpers of the class library.
#include "platform/core/sysutils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <limits>

AnsiString IntToStr(int64_t value) {
  // Decimal, with a leading '-' for negative values.
  return std::to_string(value);
}
AnsiString UIntToStr(uint64_t value) {
  return std::to_string(value);
}

namespace {

[[noreturn]] void NotInteger(const AnsiString& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

// Parses text as a signed 64-bit value within [lo, hi]; false on any fault.
bool ParseInteger(const AnsiString& text, int64_t lo, int64_t hi, int64_t& out) {
  std::string_view s(text);
  if (s.empty()) return false;
  bool negative = false;
  // One sign may come before the prefix, so "-$1F" is -31.
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // Both '$' and 0x or 0X mark hexadecimal; "0x" with nothing after it fails below.
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t magnitude = 0;
  // from_chars into an unsigned value takes no sign or blanks, so "--5" and " 5" fail, as does
  // anything left after the digits.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (negative) {
    // A negative magnitude may reach one past INT64_MAX, so "-9223372036854775808" parses; 0 -
    // magnitude in unsigned arithmetic gives its two's complement.
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    out = int64_t(0 - magnitude);
  } else {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    out = int64_t(magnitude);
  }
  // The range is checked last: "2147483648" parses but fails StrToInt here.
  return out >= lo && out <= hi;
}

}  // namespace

int32_t StrToInt(const AnsiString& text) {
  int64_t v;
  if (!ParseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
    NotInteger(text);
  return int32_t(v);
}

int64_t StrToInt64(const AnsiString& text) {
  int64_t v;
  if (!ParseInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), v))
    NotInteger(text);
  return v;
}

int32_t StrToIntDef(const AnsiString& text, int32_t fallback) {
  int64_t v;
  if (!ParseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
    return fallback;
  return int32_t(v);
}

bool TryStrToUInt32(const AnsiString& text, uint32_t& value) {
  int64_t v;
  // A leading '-' is refused, so "-0" fails although it would parse as 0; "+5" is accepted.
  if (text.empty() || text[0] == '-' || !ParseInteger(text, 0, 0xFFFFFFFFll, v)) return false;
  value = uint32_t(v);
  return true;
}

AnsiString Trim(const AnsiString& text) {
  size_t b = 0, e = text.size();
  while (b < e && uint8_t(text[b]) <= ' ') ++b;
  while (e > b && uint8_t(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

AnsiString UpperCase(const AnsiString& text) {
  AnsiString r = text;
  // Only ASCII letters change; other bytes are copied as they are.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

AnsiString LowerCase(const AnsiString& text) {
  AnsiString r = text;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

AnsiString Copy(const AnsiString& text, int index, int count) {
  // Positions start at 1; a start below 1 moves to 1 without shortening count, so Copy("abcdef",
  // 0, 2) is "ab", and substr cuts a count past the end, so Copy("abc", 2, 10) is "bc".
  if (index < 1) index = 1;
  if (count <= 0 || size_t(index) > text.size()) return AnsiString();
  return text.substr(size_t(index - 1), size_t(count));
}

int Pos(const AnsiString& sub, const AnsiString& text) {
  // The result is a 1-based position, and 0 for no match or an empty sub.
  if (sub.empty()) return 0;
  size_t p = text.find(sub);
  return p == AnsiString::npos ? 0 : int(p) + 1;
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // Multiplied in 64 bits so number * numerator cannot overflow before the division.
  int64_t product = int64_t(number) * numerator;
  int64_t d = denominator;
  if (d < 0) product = -product, d = -d;
  // Rounds half away from zero: MulDiv(5, 1, 2) is (5 + 1) / 2 = 3 and MulDiv(-5, 1, 2) is -3.
  int64_t q = product >= 0 ? (product + d / 2) / d : -((-product + d / 2) / d);
  // A result beyond plus or minus INT32_MAX, INT32_MIN included, also gives -1.
  if (q > std::numeric_limits<int32_t>::max() || q < -std::numeric_limits<int32_t>::max()) return -1;
  return int(q);
}

AnsiString Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first call measures on a copy, since a va_list that has been read may not be read again.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  AnsiString r;
  if (n > 0) {
    r.resize(size_t(n));
    // n + 1 leaves room for the terminating NUL, which the string keeps just past its size; a
    // length of 0 or an error gives an empty result.
    std::vsnprintf(r.data(), size_t(n) + 1, format, args);
  }
  va_end(args);
  return r;
}

int CompareStr(const AnsiString& S1, const AnsiString& S2) {
  // std::string compares as unsigned char, which is what byte order needs.
  int c = S1.compare(S2);
  // Reduces compare's result to -1, 0 or 1.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CompareText(const AnsiString& S1, const AnsiString& S2) {
  const size_t n = std::min(S1.size(), S2.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(S1[i]), b = static_cast<unsigned char>(S2[i]);
    // Lower-case ASCII letters are raised to upper before comparing, so "abc" is below "ABD", and
    // "a" sorts before "_" since 'A' is below '_'.
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return a < b ? -1 : 1;
  }
  // With an equal common prefix the shorter string is the smaller one.
  return S1.size() < S2.size() ? -1 : S1.size() > S2.size() ? 1 : 0;
}

bool SameText(const AnsiString& S1, const AnsiString& S2) {
  // The size test skips the loop for strings that cannot be equal.
  return S1.size() == S2.size() && CompareText(S1, S2) == 0;
}
