// Spelling of numbers from word tables, and Roman numerals.
#include "convert/numberconvert.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace convert {
namespace {

// The most words one spelling may take. Tables without orders repeat their
// names, and a large number would need billions of them; every number the
// built-in tables spell, the smallest fractions included, stays far below.
constexpr size_t kMaxWords = 100000;

// Words joined by a separator, empty words left out, so that appending word
// by word reads the same as joining pairwise from either end.
class WordList {
 public:
  explicit WordList(const AnsiString& separator) : separator_(separator) {}
  void Add(const AnsiString& word) {
    // Empty words count too: they cost a step each all the same.
    if (++count_ > kMaxWords)
      throw Exception("NumberToText() The spelling would exceed " + UIntToStr(kMaxWords) + " words.");
    if (word.empty()) return;
    if (!text_.empty()) text_ += separator_;
    text_ += word;
  }
  AnsiString Take() { return std::move(text_); }

 private:
  const AnsiString& separator_;
  AnsiString text_;
  size_t count_ = 0;
};

// A value without an entry in the names table cannot be spelled; leaving its
// word out would spell another number, so it is refused.
[[noreturn]] void NameNotSet(uint64_t value) {
  throw Exception("NumberToText() Name of the value " + UIntToStr(value) + " is not set.");
}

const AnsiString& NameOfValue(const TNumberNames& names, int32_t value) {
  const AnsiString* found = nullptr;
  for (const TNumberName& n : names)
    if (n.Value == value) found = &n.Name1;
  if (found == nullptr) NameNotSet(uint64_t(value));
  return *found;
}

// 10^power for the powers a 64-bit count can reach; 0 beyond them.
uint64_t PowerOfTen(int32_t power) {
  if (power < 0 || power > 19) return 0;
  uint64_t p = 1;
  for (int32_t i = 0; i < power; ++i) p *= 10;
  return p;
}

const AnsiString& OrderWord(const TNumberOrder& order, uint64_t count, bool ignoreOne) {
  const uint64_t lastTwo = count % 100;
  const uint64_t last = count % 10;
  int form;
  if (lastTwo >= 5 && lastTwo <= 20)
    form = 3;
  else if (last == 1)
    form = (count == 1 && ignoreOne) ? 0 : 1;
  else if (last >= 2 && last <= 4)
    form = 2;
  else
    form = 3;
  if (!order.Names[form].empty()) return order.Names[form];
  if (!order.Names[1].empty()) return order.Names[1];
  if (!order.Names[0].empty()) return order.Names[0];
  throw Exception("NumberToText() Name of the order " + IntToStr(order.Order) + " is not set.");
}

void NumberWords(const TNumberWording& w, TGender gender, bool ignoreOne, uint64_t n, WordList& out) {
  if (n == 0) return;
  const TNumberOrder* order = nullptr;
  uint64_t scale = 0;
  for (const TNumberOrder& o : w.Orders) {
    const uint64_t p = PowerOfTen(o.Order);
    // Orders below 1 are refused when the tables are set; a count equal to
    // the number itself would never end.
    if (o.Order < 1 || p == 0 || p > n) continue;
    if (order == nullptr || o.Order >= order->Order) {
      order = &o;
      scale = p;
    }
  }
  if (order == nullptr) {
    while (n > 0) {
      const TNumberName* best = nullptr;
      for (const TNumberName& name : w.Names)
        if (name.Value > 0 && uint64_t(name.Value) <= n && (best == nullptr || name.Value >= best->Value))
          best = &name;
      if (best == nullptr) NameNotSet(n);
      n -= uint64_t(best->Value);
      out.Add(gender == gFeminine && !best->Name2.empty() ? best->Name2 : best->Name1);
    }
    return;
  }
  const uint64_t count = n / scale;
  const uint64_t rest = n % scale;
  const AnsiString& word = OrderWord(*order, count, ignoreOne);
  if (!(count == 1 && ignoreOne)) NumberWords(w, order->Gender, ignoreOne, count, out);
  out.Add(word);
  // The remainder stands on its own, so it keeps its "one" and its masculine form.
  NumberWords(w, gMasculine, false, rest, out);
}

struct DecimalParts {
  uint64_t integer = 0;
  int64_t fraction = 0;
  int32_t zeros = 0;
};

// Fractions keep at most this many digits after their leading zeros.
constexpr size_t kFractionDigits = 12;

// Splits a finite magnitude below 2^63 into the parts that are spelled. The
// fraction digits are read from the shortest decimal that gives the value
// back, so that digits beyond the number's precision (binary noise) never
// show; a value that a double holds exactly is read at a double's precision,
// since that is where such values come from.
DecimalParts Decompose(long double magnitude) {
  DecimalParts parts;
  parts.integer = uint64_t(std::trunc(magnitude));

  char buffer[64];
  std::to_chars_result r;
  const double asDouble = double(magnitude);
  if (static_cast<long double>(asDouble) == magnitude)
    r = std::to_chars(buffer, buffer + sizeof buffer, asDouble, std::chars_format::scientific);
  else
    r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string_view text(buffer, size_t(r.ptr - buffer));
  const size_t e = text.find('e');
  AnsiString mantissa;
  for (char c : text.substr(0, e))
    if (c != '.') mantissa += c;
  int exponent = 0;
  std::string_view exp = text.substr(e + 1);
  if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);

  // Digit i of the mantissa stands at place 10^(exponent - i).
  AnsiString fraction;
  for (size_t i = 0; i < mantissa.size(); ++i) {
    const long place = long(exponent) - long(i);
    if (place >= 0) continue;
    const size_t position = size_t(-place);
    if (fraction.size() < position) fraction.resize(position, '0');
    fraction[position - 1] = mantissa[i];
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) return parts;

  size_t zeros = 0;
  while (fraction[zeros] == '0') ++zeros;
  AnsiString digits = fraction.substr(zeros);
  if (digits.size() > kFractionDigits) {
    const bool up = digits[kFractionDigits] >= '5';
    digits.resize(kFractionDigits);
    if (up) {
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i > 0) {
        ++digits[i - 1];
      } else if (zeros > 0) {
        // 0.0999...9 rounds to 0.1: one leading zero fewer.
        --zeros;
        digits = "1";
      } else {
        // The fraction rounds to a whole unit: it belongs to the integer part.
        ++parts.integer;
        return parts;
      }
    }
  }
  uint64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  parts.fraction = int64_t(TNumberToText::TrimRightZeros(value));
  parts.zeros = int32_t(zeros);
  return parts;
}

struct RomanDigit {
  uint32_t value;
  const char* symbol;
};
constexpr RomanDigit kRoman[13] = {{1, "I"},   {4, "IV"},   {5, "V"},   {9, "IX"},  {10, "X"},
                                   {40, "XL"}, {50, "L"},   {90, "XC"}, {100, "C"}, {400, "CD"},
                                   {500, "D"}, {900, "CM"}, {1000, "M"}};

// Fills a table entry's words; the code-page-1250 variant writes the first
// letter of the marked words with its caron.
TNumberName SerbianName(int32_t value, const char* masculine, const char* feminine, bool marked, bool font) {
  TNumberName n{value, masculine, feminine};
  if (marked && font) n.Name1[0] = n.Name1[0] == 'c' ? '\xE8' : '\x9A';
  return n;
}

}  // namespace
}  // namespace convert

using namespace convert;

AnsiString NumberToText(bool negative, uint64_t integerPart, int64_t fraction, int32_t leadingZeros,
                        const TNumberWording& wording) {
  if (fraction < 0) throw Exception("NumberToText() Fraction can't be less then zero.");
  WordList words(wording.Separator);
  if (negative) words.Add(wording.MinusName);
  if (integerPart == 0)
    words.Add(NameOfValue(wording.Names, 0));
  else
    NumberWords(wording, gMasculine, wording.IgnoreOne, integerPart, words);
  if (fraction > 0) {
    words.Add(wording.DecimalSeparator);
    if (leadingZeros > 0) {
      const AnsiString& zero = NameOfValue(wording.Names, 0);
      for (int32_t i = 0; i < leadingZeros; ++i) words.Add(zero);
    }
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, fraction);
    for (const char* d = digits; d != r.ptr; ++d) words.Add(NameOfValue(wording.Names, *d - '0'));
  }
  return words.Take();
}

AnsiString CardToRoman(uint32_t n) {
  // Only the thousands grow without bound; everything below them is at most
  // a dozen letters, so the result is sized once.
  char tail[16];
  size_t length = 0;
  uint32_t rest = n % 1000;
  while (rest > 0) {
    size_t i = 12;
    while (kRoman[i].value > rest) --i;
    for (const char* s = kRoman[i].symbol; *s; ++s) tail[length++] = *s;
    rest -= kRoman[i].value;
  }
  const size_t thousands = n / 1000;
  AnsiString result;
  result.reserve(thousands + length);
  result.append(thousands, 'M');
  result.append(tail, length);
  return result;
}

TNumberToText::TNumberToText(TComponent* AOwner) : TComponent(AOwner) {
  SetLanguage(nlEnglishUS);
  wording_.Separator = " ";
  wording_.IgnoreOne = false;
  number_ = 0;
}

void TNumberToText::SetText(const AnsiString&) {
  throw Exception("TNumberToText.SetText() Unsupported feature.");
}

void TNumberToText::SetLanguage(TNumberLanguage value) {
  language_ = value;
  switch (value) {
    case nlEnglishUS:
    case nlEnglishBritish: {
      static const char* const kNames[28] = {
          "zero",     "one",     "two",     "three",     "four",     "five",     "six",
          "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
          "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty",
          "thirty",   "forty",   "fifty",   "sixty",     "seventy",  "eighty",   "ninety"};
      TNumberNames names;
      for (int32_t i = 0; i < 28; ++i) names.push_back({i < 20 ? i : (i - 18) * 10, kNames[i], ""});
      const bool us = value == nlEnglishUS;
      wording_.Names = std::move(names);
      wording_.Orders = {
          {2, gFeminine, {"hundred", "", "", ""}},
          {3, gFeminine, {"thousand", "", "", ""}},
          {6, gMasculine, {"million", "", "", ""}},
          {9, gFeminine, {us ? "billion" : "milliard", "", "", ""}},
          {12, gMasculine, {us ? "trillion" : "billion", "", "", ""}},
          {15, gFeminine, {us ? "quadrillion" : "billiard", "", "", ""}},
      };
      wording_.DecimalSeparator = "point";
      wording_.MinusName = "minus";
      break;
    }
    case nlSerbian:
    case nlSerbianFont: {
      const bool font = value == nlSerbianFont;
      wording_.Names = {
          SerbianName(0, "nula", "", false, font),
          SerbianName(1, "jedan", "jedna", false, font),
          SerbianName(2, "dva", "dve", false, font),
          SerbianName(3, "tri", "", false, font),
          SerbianName(4, "cetiri", "", true, font),
          SerbianName(5, "pet", "", false, font),
          SerbianName(6, "sest", "", true, font),
          SerbianName(7, "sedam", "", false, font),
          SerbianName(8, "osam", "", false, font),
          SerbianName(9, "devet", "", false, font),
          SerbianName(10, "deset", "", false, font),
          SerbianName(11, "jedanaest", "", false, font),
          SerbianName(12, "dvanaest", "", false, font),
          SerbianName(13, "trinaest", "", false, font),
          SerbianName(14, "cetrnaest", "", true, font),
          SerbianName(15, "petnaest", "", false, font),
          SerbianName(16, "sesnaest", "", true, font),
          SerbianName(17, "sedamnaest", "", false, font),
          SerbianName(18, "osamnaest", "", false, font),
          SerbianName(19, "devetnaest", "", false, font),
          SerbianName(20, "dvadeset", "", false, font),
          SerbianName(30, "trideset", "", false, font),
          SerbianName(40, "cetrdeset", "", true, font),
          SerbianName(50, "pedeset", "", false, font),
          SerbianName(60, "sezdeset", "", true, font),
          SerbianName(70, "sedamdeset", "", false, font),
          SerbianName(80, "osamdeset", "", false, font),
          SerbianName(90, "devedeset", "", false, font),
          SerbianName(100, "sto", "", false, font),
          SerbianName(200, "dvesto", "dvesta", false, font),
          SerbianName(300, "tristo", "trista", false, font),
          SerbianName(400, "cetirsto", "", true, font),
          SerbianName(500, "petsto", "", false, font),
          SerbianName(600, "sesto", "", true, font),
          SerbianName(700, "sedamsto", "", false, font),
          SerbianName(800, "osamsto", "", false, font),
          SerbianName(900, "devetsto", "", false, font),
      };
      wording_.Orders = {
          {3, gFeminine, {"hiljadu", "hiljada", "hiljade", "hiljada"}},
          {6, gMasculine, {"milion", "milion", "miliona", "miliona"}},
          {9, gFeminine, {"milijardu", "milijarda", "milijarde", "milijardi"}},
          {12, gMasculine, {"bilion", "bilion", "biliona", "biliona"}},
          {15, gFeminine, {"bilijardu", "bilijarda", "bilijarde", "bilijardi"}},
          {18, gMasculine, {"trilion", "trilion", "triliona", "triliona"}},
      };
      wording_.DecimalSeparator = "zarez";
      wording_.MinusName = "minus";
      break;
    }
    case nlCustom:
      break;
  }
}

void TNumberToText::SetNames(TNumberNames names) {
  wording_.Names = std::move(names);
  language_ = nlCustom;
}

void TNumberToText::SetOrders(TNumberOrders orders) {
  for (const TNumberOrder& o : orders)
    if (o.Order < 1) throw Exception("NumberToText() Order " + IntToStr(o.Order) + " is out of range.");
  wording_.Orders = std::move(orders);
  language_ = nlCustom;
}

uint64_t TNumberToText::TrimRightZeros(uint64_t x) {
  if (x == 0) return 0;
  while (x % 10 == 0) x /= 10;
  return x;
}

AnsiString TNumberToText::GetText() const {
  // Beyond 2^63 the integer part has no 64-bit value, and NaN or an infinity
  // has no spelling at all.
  if (!std::isfinite(number_) || std::fabs(number_) >= 0x1p63L)
    throw Exception("TNumberToText.GetText() Number is out of range.");
  const DecimalParts parts = Decompose(std::fabs(number_));
  return NumberToText(number_ < 0, parts.integer, parts.fraction, parts.zeros, wording_);
}

void TNumberToRoman::SetRomanNumber(const AnsiString&) {
  throw Exception("TNumberToRoman.SetRomanNumber() Unsupported feature.");
}
