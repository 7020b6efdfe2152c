/*
 * Tests TNumberToText, which spells numbers as words, and TNumberToRoman, which writes Roman
 * numerals. Fixed tables of cases pin down exact spellings for each language, ignore-one mode,
 * fractions, rounding, separators and custom tables. Randomized round trips spell numbers and
 * parse the words back with ReadBack, to check that the value survives. The failure tests check
 * the exception messages for out-of-range values, missing table names, bad orders and spellings
 * longer than the word bound.
 */
#include "convert/numberconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <vector>

namespace {

// One spelling expectation: the language, the value, whether a lone one before an order is
// dropped, and the exact text expected.
struct Case {
  TNumberLanguage language;
  long double number;
  bool ignoreOne;
  const char* expected;
};

// Builds a fresh converter on each call, so no setting from an earlier case carries over; the
// separator goes between words and is a single space by default.
AnsiString Spell(const Case& c, const char* separator = " ") {
  TNumberToText t(nullptr);
  t.SetLanguage(c.language);
  t.SetIgnoreOne(c.ignoreOne);
  t.SetSeparator(separator);
  t.SetNumber(c.number);
  return t.Text();
}

// Checks each case and labels a failure with its language as a number, its value as a double and
// its IgnoreOne flag.
void ExpectAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases)
    EXPECT_EQ(Spell(c), c.expected) << "language " << int(c.language) << ", number " << double(c.number)
                                    << ", IgnoreOne " << c.ignoreOne;
}

TEST(NumberToTextTest, DefaultsSpellZeroInUsEnglish) {
  TNumberToText t(nullptr);
  EXPECT_EQ(t.Number(), 0);
  EXPECT_EQ(t.Language(), nlEnglishUS);
  EXPECT_EQ(t.Separator(), " ");
  EXPECT_FALSE(t.IgnoreOne());
  EXPECT_EQ(t.DecimalSeparator(), "point");
  EXPECT_EQ(t.MinusName(), "minus");
  EXPECT_EQ(t.Text(), "zero");

  // Both converters belong to their owner and go with it.
  TComponent owner(nullptr);
  // The owner lists its components in the order they were created with it.
  auto* text = new TNumberToText(&owner);
  auto* roman = new TNumberToRoman(&owner);
  ASSERT_EQ(owner.ComponentCount(), 2);
  EXPECT_EQ(owner.Components(0), text);
  EXPECT_EQ(owner.Components(1), roman);
}

TEST(NumberToTextTest, EnglishWords) {
  // US orders stop at quadrillion, so 1e18 is spelled as a thousand quadrillions; the British
  // cases use milliard for 1e9 and billiard for 1e15.
  ExpectAll({
      {nlEnglishUS, 0, false, "zero"},
      {nlEnglishUS, 7, false, "seven"},
      {nlEnglishUS, -7, false, "minus seven"},
      {nlEnglishUS, 19, false, "nineteen"},
      {nlEnglishUS, 21, false, "twenty one"},
      {nlEnglishUS, 90, false, "ninety"},
      {nlEnglishUS, 100, false, "one hundred"},
      {nlEnglishUS, 115, false, "one hundred fifteen"},
      {nlEnglishUS, 999, false, "nine hundred ninety nine"},
      {nlEnglishUS, 1000, false, "one thousand"},
      {nlEnglishUS, 1001, false, "one thousand one"},
      {nlEnglishUS, 21000, false, "twenty one thousand"},
      {nlEnglishUS, 123456, false, "one hundred twenty three thousand four hundred fifty six"},
      {nlEnglishUS, -2000000, false, "minus two million"},
      {nlEnglishUS, 1e9L, false, "one billion"},
      {nlEnglishUS, 1e12L, false, "one trillion"},
      {nlEnglishUS, 1e15L, false, "one quadrillion"},
      {nlEnglishUS, 1e18L, false, "one thousand quadrillion"},
      {nlEnglishBritish, 1e9L, false, "one milliard"},
      {nlEnglishBritish, 3e12L, false, "three billion"},
      {nlEnglishBritish, 1e15L, false, "one billiard"},
      {nlEnglishBritish, 1000001, false, "one million one"},
      {nlEnglishUS, 9223372036854775807.0L, false,
       "nine thousand two hundred twenty three quadrillion three hundred seventy two trillion thirty six "
       "billion eight hundred fifty four million seven hundred seventy five thousand eight hundred seven"},
      {nlEnglishUS, -9223372036854775807.0L, false,
       "minus nine thousand two hundred twenty three quadrillion three hundred seventy two trillion thirty "
       "six billion eight hundred fifty four million seven hundred seventy five thousand eight hundred "
       "seven"},
  });
}

// Reads spelled words back into their value: the largest order word splits
// the words into its count (before it) and the remainder (after it).
uint64_t ReadBack(const std::vector<AnsiString>& words, size_t from, size_t to,
                  const std::map<AnsiString, uint64_t>& names, const std::map<AnsiString, int>& orders) {
  // An empty range, such as nothing after the last order word, adds zero.
  if (from == to) return 0;
  // Picks the first occurrence of the highest order in the range; a tie keeps the earlier word
  // because the comparison is strict.
  size_t split = to;
  for (size_t i = from; i < to; ++i) {
    auto o = orders.find(words[i]);
    if (o != orders.end() && (split == to || o->second > orders.at(words[split]))) split = i;
  }
  // With no order word the range is a plain sum of names; for example, twenty one is 20 + 1.
  if (split == to) {
    uint64_t sum = 0;
    for (size_t i = from; i < to; ++i) {
      auto n = names.find(words[i]);
      // An unknown word fails the test but adds nothing, so the rest of the check still runs.
      if (n == names.end())
        ADD_FAILURE() << "unknown word " << words[i];
      else
        sum += n->second;
    }
    return sum;
  }
  uint64_t scale = 1;
  // The scale is ten to the power of the order, for example 10^3 for thousand.
  for (int i = 0; i < orders.at(words[split]); ++i) scale *= 10;
  // An order word with nothing before it counts once, which is how an ignore-one spelling such as
  // thousand one hundred reads back as 1100.
  const uint64_t count = split == from ? 1 : ReadBack(words, from, split, names, orders);
  // For one hundred twenty three thousand four hundred, thousand splits the words: the count one
  // hundred twenty three gives 123, and the remainder four hundred gives 400, so the result is 123
  // * 1000 + 400 = 123400.
  return count * scale + ReadBack(words, split + 1, to, names, orders);
}

// The US English names with their values; hundred is not here because it is an order and takes a
// count before it.
const std::map<AnsiString, uint64_t> englishNames = {
    {"one", 1},       {"two", 2},       {"three", 3},    {"four", 4},     {"five", 5},       {"six", 6},
    {"seven", 7},     {"eight", 8},     {"nine", 9},     {"ten", 10},     {"eleven", 11},    {"twelve", 12},
    {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18},
    {"nineteen", 19}, {"twenty", 20},   {"thirty", 30},  {"forty", 40},   {"fifty", 50},     {"sixty", 60},
    {"seventy", 70},  {"eighty", 80},   {"ninety", 90}};
// Orders as powers of ten, up to quadrillion. For one thousand quadrillion, quadrillion is the
// highest order, so one thousand becomes its count: 1000 * 10^15.
const std::map<AnsiString, int> englishOrders = {{"hundred", 2}, {"thousand", 3},  {"million", 6},
                                                 {"billion", 9}, {"trillion", 12}, {"quadrillion", 15}};

// Splits on whitespace, so it works only for spellings made with the default single-space
// separator.
std::vector<AnsiString> SplitWords(const AnsiString& text) {
  std::istringstream in(text);
  std::vector<AnsiString> words;
  for (AnsiString w; in >> w;) words.push_back(w);
  return words;
}

TEST(NumberToTextTest, SpelledWholeNumbersReadBackToTheirValue) {
  // Several words share one value, such as jedan and jedna, or dvesto and dvesta; the round trip
  // checks only the value, not which form was chosen.
  std::map<AnsiString, uint64_t> serbianNames = {
      {"jedan", 1},       {"jedna", 1},       {"dva", 2},        {"dve", 2},         {"tri", 3},
      {"cetiri", 4},      {"pet", 5},         {"sest", 6},       {"sedam", 7},       {"osam", 8},
      {"devet", 9},       {"deset", 10},      {"jedanaest", 11}, {"dvanaest", 12},   {"trinaest", 13},
      {"cetrnaest", 14},  {"petnaest", 15},   {"sesnaest", 16},  {"sedamnaest", 17}, {"osamnaest", 18},
      {"devetnaest", 19}, {"dvadeset", 20},   {"trideset", 30},  {"cetrdeset", 40},  {"pedeset", 50},
      {"sezdeset", 60},   {"sedamdeset", 70}, {"osamdeset", 80}, {"devedeset", 90},  {"sto", 100},
      {"dvesto", 200},    {"dvesta", 200},    {"tristo", 300},   {"trista", 300},    {"cetirsto", 400},
      {"petsto", 500},    {"sesto", 600},     {"sedamsto", 700}, {"osamsto", 800},   {"devetsto", 900}};
  // Each inflected form of an order word maps to the same power of ten.
  std::map<AnsiString, int> serbianOrders;
  for (const char* w : {"hiljadu", "hiljada", "hiljade"}) serbianOrders[w] = 3;
  for (const char* w : {"milion", "miliona"}) serbianOrders[w] = 6;
  for (const char* w : {"milijardu", "milijarda", "milijarde", "milijardi"}) serbianOrders[w] = 9;
  for (const char* w : {"bilion", "biliona"}) serbianOrders[w] = 12;
  for (const char* w : {"bilijardu", "bilijarda", "bilijarde", "bilijardi"}) serbianOrders[w] = 15;
  for (const char* w : {"trilion", "triliona"}) serbianOrders[w] = 18;

  std::mt19937_64 random(20261212);
  for (int i = 0; i < 3000; ++i) {
    // Every magnitude from one digit to the largest 63-bit values.
    const int digits = 1 + i % 19;
    // Keeps n below the largest int64 value, inside the range the converter accepts.
    uint64_t n = random() % uint64_t(std::numeric_limits<int64_t>::max());
    // Below 19 digits, n is cut to that many digits; for example, 3 digits give a limit of 1000
    // and n in 0..999. At 19 digits the full draw is kept.
    uint64_t limit = 1;
    for (int d = 0; d < digits && d < 19; ++d) limit *= 10;
    if (digits < 19) n %= limit;
    // Zero is skipped because neither names table holds its word, zero or nula.
    if (n == 0) continue;
    // Alternates ignore-one, so both spellings of a lone one before an order get read back.
    const bool ignoreOne = i % 2 == 1;
    for (TNumberLanguage language : {nlEnglishUS, nlSerbian}) {
      TNumberToText t(nullptr);
      t.SetLanguage(language);
      t.SetIgnoreOne(ignoreOne);
      t.SetNumber(static_cast<long double>(n));
      const std::vector<AnsiString> words = SplitWords(t.Text());
      const bool english = language == nlEnglishUS;
      EXPECT_EQ(ReadBack(words, 0, words.size(), english ? englishNames : serbianNames,
                         english ? englishOrders : serbianOrders),
                n)
          << t.Text();
    }
  }
}

TEST(NumberToTextTest, DecimalsWrittenAsDoublesReadBackDigitForDigit) {
  // Up to fifteen significant digits, all that a double is sure to keep.
  std::mt19937_64 random(1212);
  const char* const digitNames[10] = {"zero", "one", "two",   "three", "four",
                                      "five", "six", "seven", "eight", "nine"};
  TNumberToText t(nullptr);
  for (int i = 0; i < 2000; ++i) {
    // An integer part below 10^9 plus up to six fraction places gives at most fifteen significant
    // digits.
    const uint64_t integer = random() % 1000000000;
    const int places = 1 + i % 6;
    // The fraction is the first places digits of a draw below 10^6, left-padded with zeros; for
    // example, places 4 and a draw of 72 give 72 and then 0072, while places 2 and a draw of
    // 123456 give 12.
    AnsiString fraction = std::to_string(random() % 1000000).substr(0, size_t(places));
    fraction.insert(0, size_t(places) - fraction.size(), '0');
    const AnsiString written = std::to_string(integer) + "." + fraction;
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();

    // The expected fraction loses its trailing zeros, since the converter spells none. The value
    // goes in through strtod as a double parsed from its decimal text.
    t.SetNumber(std::strtod(written.c_str(), nullptr));
    const std::vector<AnsiString> words = SplitWords(t.Text());
    // point stays at words.size() when there is no fraction, so the integer part then spans all
    // the words.
    size_t point = 0;
    while (point < words.size() && words[point] != "point") ++point;
    // A zero integer part is the single word zero, which ReadBack does not know.
    if (integer == 0)
      EXPECT_EQ(words.at(0), "zero") << written;
    else
      EXPECT_EQ(ReadBack(words, 0, point, englishNames, englishOrders), integer) << written;
    AnsiString spelled;
    // Each word after point is one digit, turned back into its character.
    for (size_t w = point + 1; w < words.size(); ++w)
      for (char d = 0; d < 10; ++d)
        if (words[w] == digitNames[int(d)]) spelled += char('0' + d);
    EXPECT_EQ(spelled, fraction) << written << ": " << t.Text();
    // The word point appears exactly when a non-zero fraction remains.
    EXPECT_EQ(point == words.size(), fraction.empty()) << written;
  }
}

TEST(NumberToTextTest, IgnoreOneDropsOnlyALoneOneBeforeAnOrder) {
  // Only a count of exactly one right before an order is dropped: 21000 keeps its one because its
  // count is twenty one, and 0.5 keeps its zero because no order follows it.
  ExpectAll({
      {nlEnglishUS, 1, true, "one"},
      {nlEnglishUS, 100, true, "hundred"},
      {nlEnglishUS, 1000, true, "thousand"},
      {nlEnglishUS, 1100, true, "thousand one hundred"},
      {nlEnglishUS, 2000, true, "two thousand"},
      {nlEnglishUS, 21000, true, "twenty one thousand"},
      {nlEnglishUS, 1000001, true, "million one"},
      {nlEnglishUS, 0.5L, true, "zero point five"},
      {nlSerbian, 1000, true, "hiljadu"},
      {nlSerbian, 1000000, true, "milion"},
      {nlSerbian, 1000000000, true, "milijardu"},
      {nlSerbian, 1001000, true, "milion jedna hiljada"},  // the remainder keeps its one
      {nlSerbian, 1000001, true, "milion jedan"},
  });
}

TEST(NumberToTextTest, SerbianFormsAndGender) {
  // The form of an order word follows its count. In these cases, 2 and 22 take hiljade; 5, 12 and
  // 200 take hiljada; and 21 and 101 take jedna hiljada.
  ExpectAll({
      {nlSerbian, 0, false, "nula"},
      {nlSerbian, 1, false, "jedan"},
      {nlSerbian, 15, false, "petnaest"},
      {nlSerbian, 115, false, "sto petnaest"},
      {nlSerbian, 222, false, "dvesto dvadeset dva"},
      {nlSerbian, 1000, false, "jedna hiljada"},
      {nlSerbian, 2000, false, "dve hiljade"},
      {nlSerbian, 5000, false, "pet hiljada"},
      {nlSerbian, 12000, false, "dvanaest hiljada"},
      {nlSerbian, 21000, false, "dvadeset jedna hiljada"},
      {nlSerbian, 22000, false, "dvadeset dve hiljade"},
      {nlSerbian, 101000, false, "sto jedna hiljada"},
      {nlSerbian, 200000, false, "dvesta hiljada"},
      {nlSerbian, 302000, false, "trista dve hiljade"},
      {nlSerbian, 1000000, false, "jedan milion"},
      {nlSerbian, 2000000, false, "dva miliona"},
      {nlSerbian, 5000000, false, "pet miliona"},
      {nlSerbian, 200000000, false, "dvesto miliona"},
      {nlSerbian, 1000000000, false, "jedna milijarda"},
      {nlSerbian, 2000000000, false, "dve milijarde"},
      {nlSerbian, 11000000000.0L, false, "jedanaest milijardi"},
      {nlSerbian, 3e12L, false, "tri biliona"},
      {nlSerbian, 21e15L, false, "dvadeset jedna bilijarda"},
      {nlSerbian, 1e18L, false, "jedan trilion"},
      {nlSerbian, 2002, false, "dve hiljade dva"},
      {nlSerbian, -0.5L, false, "minus nula zarez pet"},
      {nlSerbian, 1.25L, false, "jedan zarez dva pet"},
  });
}

TEST(NumberToTextTest, SerbianFontWritesCaronLettersInCodePage1250) {
  // The last case spells 464 in plain nlSerbian, for comparison with the nlSerbianFont spellings
  // above it.
  ExpectAll({
      {nlSerbianFont, 4, false,
       "\xE8"
       "etiri"},
      {nlSerbianFont, 6, false,
       "\x9A"
       "est"},
      {nlSerbianFont, 14, false,
       "\xE8"
       "etrnaest"},
      {nlSerbianFont, 16, false,
       "\x9A"
       "esnaest"},
      {nlSerbianFont, 46, false,
       "\xE8"
       "etrdeset \x9A"
       "est"},
      {nlSerbianFont, 64, false,
       "\x9A"
       "ezdeset \xE8"
       "etiri"},
      {nlSerbianFont, 400, false,
       "\xE8"
       "etirsto"},
      {nlSerbianFont, 600, false,
       "\x9A"
       "esto"},
      {nlSerbianFont, 4000, false,
       "\xE8"
       "etiri hiljade"},
      {nlSerbianFont, 2712, false, "dve hiljade sedamsto dvanaest"},
      {nlSerbian, 464, false, "cetirsto sezdeset cetiri"},
  });
}

TEST(NumberToTextTest, FractionsAndLeadingZeros) {
  // Leading zeros of the fraction are spelled one by one and do not count toward the twelve
  // significant digits. 1e-20 gives nineteen zeros and then one, and 2/3 rounds its twelfth digit
  // up to seven.
  ExpectAll({
      {nlEnglishUS, 0.1L, false, "zero point one"},
      {nlEnglishUS, 0.01L, false, "zero point zero one"},
      {nlEnglishUS, 3.05L, false, "three point zero five"},
      {nlEnglishUS, -0.5L, false, "minus zero point five"},
      {nlEnglishUS, 1e-20L, false,
       "zero point zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero "
       "zero one"},
      // At most twelve significant digits after the leading zeros, rounded.
      {nlEnglishUS, 0.1234567890123456L, false,
       "zero point one two three four five six seven eight nine zero one two"},
      {nlEnglishUS, 2.0L / 3, false, "zero point six six six six six six six six six six six seven"},
      {nlEnglishUS, 0.000123456789012345L, false,
       "zero point zero zero zero one two three four five six seven eight nine zero one two"},
  });
}

TEST(NumberToTextTest, DoubleValuesSpellTheDecimalTheyWereWrittenAs) {
  // Values set from a double carry that type's precision; digits past it are
  // binary noise and must not be spelled.
  const struct {
    double number;
    const char* expected;
  } cases[] = {
      {0.1 + 0.2, "zero point three"},
      {100000.001, "one hundred thousand point zero zero one"},
      {1000000.001, "one million point zero zero one"},
      {123456789.123,
       "one hundred twenty three million four hundred fifty six thousand seven hundred eighty "
       "nine point one two three"},
      {-98765.4321, "minus ninety eight thousand seven hundred sixty five point four three two one"},
  };
  // One converter is reused across the cases; SetNumber alone replaces the value.
  TNumberToText t(nullptr);
  for (const auto& c : cases) {
    t.SetNumber(c.number);
    EXPECT_EQ(t.Text(), c.expected) << c.number;
  }
  // Set from a long double literal, a value with twelve integer digits still spells its three
  // decimals.
  t.SetNumber(123456789012.001L);
  EXPECT_EQ(
      t.Text(),
      "one hundred twenty three billion four hundred fifty six million seven hundred eighty nine thousand "
      "twelve point zero zero one");
}

TEST(NumberToTextTest, FractionRoundingToAWholeUnitCarriesIntoTheIntegerPart) {
  // Rounding the fraction to twelve digits can reach a whole unit. The fraction .9999999999996
  // rounds to 1, which is added to the integer part, so 2.9999999999996 is spelled three.
  ExpectAll({
      {nlEnglishUS, 2.9999999999996L, false, "three"},
      {nlEnglishUS, -2.9999999999996L, false, "minus three"},
      {nlEnglishUS, 0.99999999999999L, false, "one"},
      {nlEnglishUS, 999.99999999999999L, false, "one thousand"},
      {nlEnglishUS, 0.09999999999999L, false, "zero point one"},
      {nlEnglishUS, 0.0099999999999999L, false, "zero point zero one"},
      {nlEnglishUS, 1.1999999999999L, false, "one point two"},
  });
}

TEST(NumberToTextTest, SeparatorsAndWords) {
  // The separator joins every word, including minus and the decimal word; an empty separator runs
  // the words together.
  EXPECT_EQ(Spell({nlEnglishUS, 1.5L, false, ""}, "-"), "one-point-five");
  EXPECT_EQ(Spell({nlEnglishUS, -21, false, ""}, "_"), "minus_twenty_one");
  EXPECT_EQ(Spell({nlEnglishUS, 21.5L, false, ""}, ""), "twentyonepointfive");
  EXPECT_EQ(Spell({nlSerbian, 2000.5L, false, ""}, ", "), "dve, hiljade, zarez, pet");

  TNumberToText t(nullptr);
  t.SetDecimalSeparator("dot");
  t.SetMinusName("negative");
  t.SetNumber(-3.25L);
  EXPECT_EQ(t.Text(), "negative three dot two five");
  // An empty word is left out, not doubled into two separators.
  t.SetMinusName("");
  EXPECT_EQ(t.Text(), "three dot two five");
}

TEST(NumberToTextTest, LanguageSwitchRefillsTablesAndCustomKeepsThem) {
  TNumberToText t(nullptr);
  t.SetNumber(2000.5L);
  // Switching to a built-in language replaces the decimal separator along with the word tables.
  t.SetLanguage(nlSerbian);
  EXPECT_EQ(t.DecimalSeparator(), "zarez");
  EXPECT_EQ(t.Text(), "dve hiljade zarez pet");

  t.SetDecimalSeparator("i");
  // nlCustom keeps the current tables and the changed separator, so the Serbian words stay, with i
  // as the decimal word.
  t.SetLanguage(nlCustom);
  EXPECT_EQ(t.Language(), nlCustom);
  EXPECT_EQ(t.Text(), "dve hiljade i pet");

  // Going back to a built-in language overwrites the custom separator again.
  t.SetLanguage(nlEnglishBritish);
  EXPECT_EQ(t.DecimalSeparator(), "point");
  EXPECT_EQ(t.Text(), "two thousand point five");
}

TEST(NumberToTextTest, CustomTables) {
  TNumberToText t(nullptr);
  // Setting names switches the language to nlCustom. The third field is the form used before a
  // feminine order: 100 reads una cent under the gFeminine order, while 10000 under the neuter
  // order reads an miria.
  t.SetNames({{0, "nil", ""},
              {1, "an", "una"},
              {2, "dos", ""},
              {3, "tres", ""},
              {10, "dek", ""},
              {20, "dudek", ""}});
  EXPECT_EQ(t.Language(), nlCustom);
  // Each order is a power of ten, a gender and four word forms. Under ignore-one, a lone count of
  // one takes the first form, so 100 reads centa.
  t.SetOrders(
      {{2, gFeminine, {"centa", "cent", "centoj", "centoj"}}, {4, rNeuter, {"", "miria", "", "miriaj"}}});
  EXPECT_EQ(t.Language(), nlCustom);

  const struct {
    long double number;
    bool ignoreOne;
    const char* expected;
  } cases[] = {
      {0, false, "nil"},
      {3, false, "tres"},
      {23, false, "dudek tres"},
      {5, false, "tres dos"},  // no name for 5: the largest names that fit, in turn
      {100, false, "una cent"},
      {100, true, "centa"},
      {200, false, "dos centoj"},
      {301, false, "tres centoj an"},
      {10000, false, "an miria"},
      {10000, true, "miria"},  // the empty lone form falls back to the form after ..1
      {20000, false, "dos miria"},
      {-1.2L, false, "minus an point dos"},
  };
  for (const auto& c : cases) {
    t.SetIgnoreOne(c.ignoreOne);
    t.SetNumber(c.number);
    EXPECT_EQ(t.Text(), c.expected) << double(c.number);
  }
}

TEST(NumberToTextTest, Failures) {
  // Runs an action and returns the message of the Exception it throws, or no exception, so a
  // missing throw shows up as a text mismatch.
  const auto message = [](auto&& action) -> AnsiString {
    try {
      action();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "no exception";
  };
  TNumberToText t(nullptr);
  EXPECT_EQ(message([&] { t.SetText("one"); }), "TNumberToText.SetText() Unsupported feature.");

  // NaN, both infinities, plus and minus 2^63 and a huge value all lie outside the signed 64-bit
  // range that the integer part must fit.
  const long double outOfRange[] = {std::numeric_limits<long double>::quiet_NaN(),
                                    std::numeric_limits<long double>::infinity(),
                                    -std::numeric_limits<long double>::infinity(),
                                    0x1p63L,
                                    -0x1p63L,
                                    1e300L};
  for (long double x : outOfRange) {
    // SetNumber accepts each of these values; only reading Text throws.
    t.SetNumber(x);
    EXPECT_EQ(message([&] { (void)t.Text(); }), "TNumberToText.GetText() Number is out of range.")
        << double(x);
  }
  // The value just below 2^63 is still spelled.
  t.SetNumber(0x1p63L - 1);
  EXPECT_EQ(t.Text().substr(0, 13), "nine thousand");

  // NumberToText refuses a negative fraction argument outright.
  EXPECT_EQ(message([] { NumberToText(false, 1, -1, 0, TNumberWording{}); }),
            "NumberToText() Fraction can't be less then zero.");

  // Only the third form is set: a count of two finds it, but a count of five needs a form that is
  // empty, so it is refused.
  t.SetOrders({{3, gMasculine, {"", "", "thousands", ""}}});
  t.SetNumber(2000);
  EXPECT_EQ(t.Text(), "two thousands");
  t.SetNumber(5000);
  EXPECT_EQ(message([&] { (void)t.Text(); }), "NumberToText() Name of the order 3 is not set.");

  // An order below 1 would count the number by itself for ever.
  EXPECT_EQ(message([&] {
              t.SetOrders({{0, gMasculine, {"unit", "", "", ""}}});
            }),
            "NumberToText() Order 0 is out of range.");
  // The refused order table leaves the earlier one in place.
  EXPECT_EQ(t.Orders().size(), 1u);
}

// A value the tables cannot name is refused, not spelled as a different
// number (21 as "ten ten") or as nothing at all.
TEST(NumberToTextTest, IncompleteCustomTablesRefuseWhatTheyCannotName) {
  TNumberToText t(nullptr);
  // There is no name for 1, so any count or digit that needs one fails. Sums of the names that
  // exist still spell, largest first: 7 is five two, and 20 is ten ten.
  t.SetNames({{0, "nil", ""}, {2, "two", ""}, {5, "five", ""}, {10, "ten", ""}});
  t.SetOrders({{2, gMasculine, {"hundred", "", "", ""}}});
  const struct {
    long double number;
    const char* expected;  // the spelling, or the message of the refusal
  } cases[] = {
      {20, "ten ten"},
      {7, "five two"},
      {200, "two hundred"},
      {2.05L, "two point nil five"},
      {21, "NumberToText() Name of the value 1 is not set."},
      {3, "NumberToText() Name of the value 1 is not set."},
      {100, "NumberToText() Name of the value 1 is not set."},  // the count of the order
      {0.5L, "nil point five"},
      {0.25L, "nil point two five"},
      {0.3L, "NumberToText() Name of the value 3 is not set."},  // a fraction digit
      {4.01L, "NumberToText() Name of the value 1 is not set."},
  };
  for (const auto& c : cases) {
    t.SetNumber(c.number);
    // Each case records either the spelling or the refusal message, so one comparison covers both
    // outcomes.
    AnsiString got;
    try {
      got = t.Text();
    } catch (const Exception& e) {
      got = e.Message();
    }
    EXPECT_EQ(got, c.expected) << double(c.number);
  }

  // Without a name for zero, a zero integer part or a leading zero of the
  // fraction has no word either.
  t.SetNames({{1, "one", ""}, {5, "five", ""}});
  t.SetNumber(0);
  EXPECT_THROW((void)t.Text(), Exception);
  t.SetNumber(1.05L);
  EXPECT_THROW((void)t.Text(), Exception);
  t.SetNumber(1.5L);
  EXPECT_EQ(t.Text(), "one point five");
  // A name left empty on purpose is a choice, not a gap: the word is left out.
  t.SetNames({{0, "", ""}, {5, "five", ""}});
  t.SetNumber(0.5L);
  EXPECT_EQ(t.Text(), "point five");
}

// Tables without orders spell a number by repeating names; a large number
// would take billions of words, so a spelling has a bound and is refused
// beyond it rather than running the memory out.
TEST(NumberToTextTest, SpellingsTooLongForTheTablesAreRefused) {
  TNumberWording tally;
  // With only nought and I, an integer n is spelled as n copies of I; the bound of 100000 words
  // refuses anything longer.
  tally.Names = {{0, "nought", ""}, {1, "I", ""}};
  tally.DecimalSeparator = "point";
  const struct {
    uint64_t integer;
    int32_t leadingZeros;
    bool refused;
  } cases[] = {
      {5, 0, false},     {99990, 0, false},    {100001, 0, true}, {uint64_t(1) << 62, 0, true},
      {1, 99990, false}, {1, INT32_MAX, true},
  };
  for (const auto& c : cases) {
    try {
      const AnsiString text = NumberToText(false, c.integer, 1, c.leadingZeros, tally);
      EXPECT_FALSE(c.refused) << c.integer << " " << c.leadingZeros;
      // The count is n words for the integer, one for point, one for the fraction digit and one
      // for each leading zero; for example, 5 gives 7 words.
      EXPECT_EQ(SplitWords(text).size(), c.integer + 2 + size_t(c.leadingZeros)) << c.integer;
    } catch (const Exception& e) {
      EXPECT_TRUE(c.refused) << c.integer << " " << c.leadingZeros << ": " << e.Message();
      EXPECT_EQ(e.Message(), "NumberToText() The spelling would exceed 100000 words.");
    }
  }

  // Names left empty on purpose write nothing but still take their steps.
  tally.Names = {{0, "", ""}, {1, "", ""}};
  // Empty names still count each step toward the bound, so both of these are refused as before.
  EXPECT_THROW(NumberToText(false, uint64_t(1) << 62, 0, 0, tally), Exception);
  EXPECT_THROW(NumberToText(false, 0, 1, INT32_MAX, tally), Exception);

  // The built-in names with no orders left.
  TNumberToText t(nullptr);
  // With no orders the built-in names repeat, largest first: 1000 is eleven ninety words and a
  // ten.
  t.SetOrders({});
  t.SetNumber(0x1p62L);
  EXPECT_THROW((void)t.Text(), Exception);
  t.SetNumber(1000);
  EXPECT_EQ(t.Text(), "ninety ninety ninety ninety ninety ninety ninety ninety ninety ninety ninety ten");
  // The smallest number a long double holds still spells, zero by zero.
  t.SetNumber(std::numeric_limits<long double>::denorm_min());
  EXPECT_EQ(SplitWords(t.Text()).size(), 4953u);
}

TEST(NumberToTextTest, TrimRightZeros) {
  const struct {
    uint64_t in, out;
  } cases[] = {{0, 0}, {1, 1}, {10, 1}, {1200, 12}, {1002, 1002}, {10000000000000000000ull, 1}};
  // Zero stays zero, and 10^19 trims all the way down to 1.
  for (const auto& c : cases) EXPECT_EQ(TNumberToText::TrimRightZeros(c.in), c.out) << c.in;
}

TEST(NumberToRomanTest, Numerals) {
  const struct {
    uint32_t n;
    const char* roman;
  } cases[] = {{0, ""},           {1, "I"},
               {4, "IV"},         {9, "IX"},
               {14, "XIV"},       {40, "XL"},
               {49, "XLIX"},      {90, "XC"},
               {400, "CD"},       {888, "DCCCLXXXVIII"},
               {1994, "MCMXCIV"}, {3999, "MMMCMXCIX"},
               {4000, "MMMM"},    {4001, "MMMMI"}};
  // Zero gives an empty string; there is no symbol above M, so 4000 is four Ms.
  for (const auto& c : cases) EXPECT_EQ(CardToRoman(c.n), c.roman) << c.n;

  TNumberToRoman r(nullptr);
  EXPECT_EQ(r.Number(), 0u);
  EXPECT_EQ(r.RomanNumber(), "");
  r.SetNumber(1994);
  EXPECT_EQ(r.RomanNumber(), "MCMXCIV");
}

TEST(NumberToRomanTest, LargestCardinal) {
  TNumberToRoman r(nullptr);
  // The largest uint32 gives 4294967 Ms for the thousands and CCXCV for the remaining 295, a
  // string of over four million characters.
  r.SetNumber(4294967295u);
  const AnsiString roman = r.RomanNumber();
  ASSERT_EQ(roman.size(), 4294967u + 5);
  EXPECT_EQ(roman.find_first_not_of('M'), 4294967u);
  EXPECT_EQ(roman.substr(4294967), "CCXCV");
}

TEST(NumberToRomanTest, WritingTheNumeralIsRefused) {
  TNumberToRoman r(nullptr);
  try {
    // Setting the numeral is refused, and Number keeps its value of zero.
    r.SetRomanNumber("XIV");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TNumberToRoman.SetRomanNumber() Unsupported feature.");
  }
  EXPECT_EQ(r.Number(), 0u);
}

}  // namespace
