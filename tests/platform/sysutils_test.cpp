/*
 * Tests of the text conversions: StrToInt with its unsigned and defaulting forms, one-based Copy
 * and Pos, FormatFloat with pictures, and FormatOneFloat with one float argument under the default
 * or a given TFormatSettings. Cases sit in tables of input and expected output, with the input
 * traced through SCOPED_TRACE or streamed into the failure message. FormatOneFloat must also throw
 * EConvertError for any format that is not exactly one float conversion, before anything is
 * formatted.
 */
#include "platform/core/sysutils.h"

#include <gtest/gtest.h>

TEST(SysUtils, StrToIntAcceptsWhatTheClassLibraryAccepts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Decimal with an optional sign is accepted, and so is hex after "$" or "0x". The value must fit
  // 32 signed bits, so 2147483648 fails while -2147483648 passes. Blanks on either side, stray
  // letters or a bare sign fail.
  const Case cases[] = {
      {"0", true, 0},
      {"-12", true, -12},
      {"+7", true, 7},
      {"$1F", true, 31},
      {"0x10", true, 16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"12a", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      EXPECT_THROW(StrToInt(c.text), EConvertError);
      // Where StrToInt throws, StrToIntDef returns the default instead.
      EXPECT_EQ(StrToIntDef(c.text, -99), -99);
    }
  }
  try {
    StrToInt("abc");
  } catch (const EConvertError& e) {
    // The message quotes the text that failed.
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST(SysUtils, UnsignedUinsKeepAllThirtyTwoBits) {
  uint32_t v = 0;
  // 4294967295 is the largest 32-bit unsigned value; one more overflows, and a minus sign is
  // refused.
  EXPECT_TRUE(TryStrToUInt32("4294967295", v));
  EXPECT_EQ(v, 4294967295u);
  EXPECT_FALSE(TryStrToUInt32("4294967296", v));
  EXPECT_FALSE(TryStrToUInt32("-1", v));
  EXPECT_EQ(UIntToStr(3000000000u), "3000000000");
}

TEST(SysUtils, OneBasedCopyAndPosClamp) {
  // Copy counts from 1: taking 3 from 2 gives "bcd". A start of 0 reads as 1, a count past the end
  // stops at the end, and a start past the end gives "".
  EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
  EXPECT_EQ(Copy("abcdef", 5, 100), "ef");
  EXPECT_EQ(Copy("abc", 4, 1), "");
  // Pos gives the one-based place of the first match, or 0 when there is none.
  EXPECT_EQ(Pos("cd", "abcdef"), 3);
  EXPECT_EQ(Pos("x", "abc"), 0);
}

#include <cmath>
#include <limits>

#include "platform/core/floatformat.h"

TEST(FormatFloat, Pictures) {
  struct Case {
    const char* format;
    long double value;
    const char* want;
  };
  // "0" is a digit always shown and "#" one shown only when needed, so 0.5 under "#.##" loses its
  // leading zero. Halves round away from zero (2.5 to 3), and quoted text is literal. ";"
  // separates the positive, negative and zero sections, and the negative one gets the absolute
  // value. An empty picture gives the plain number.
  const Case cases[] = {
      {"0.00", 3.14159L, "3.14"},    {"0.00", -2.5L, "-2.50"},  {"#,##0.00", 1234567.891L, "1,234,567.89"},
      {"#.##", 0.5L, ".5"},          {"0", 2.5L, "3"},          {"000", 7, "007"},
      {"0.0#", 1.5L, "1.5"},         {"0.0#", 1.256L, "1.26"},  {"'$'0.00", 4.2L, "$4.20"},
      {"0.00;(0.00)", -3, "(3.00)"}, {"0;0;'zero'", 0, "zero"}, {"", 0.25L, "0.25"},
      {"0.00 EUR", 10, "10.00 EUR"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.want) << c.format;
}

TEST(FormatFloat, NumbersBeyondAnyPictureAndNonFiniteValues) {
  // 2 to the 256th has 78 digits, all of which the number holds exactly.
  const long double big = std::ldexp(1.0L, 256);
  // All 78 digits are printed, none rounded away.
  EXPECT_EQ(FormatFloat("0", big),
            "115792089237316195423570985008687907853269984665640564039457584007913129639936");
  EXPECT_EQ(FormatFloat("#,##0", -big).substr(0, 13), "-115,792,089,");
  // One sign, 78 digits, and 25 separators between 26 groups of three.
  EXPECT_EQ(FormatFloat("#,##0", -big).size(), 1u + 78u + 25u);
  const long double huge = std::ldexp(1.0L, 16000);
  // 2 to the 16000th has floor(16000 × log10 2) + 1 = 4817 digits.
  EXPECT_EQ(FormatFloat("0", huge).size(), 4817u);
  EXPECT_EQ(FormatFloat("0.00", huge), FormatFloat("0", huge) + ".00");
  // More decimal places than a scale of ten can reach.
  const AnsiString zeros(5000, '0'), hashes(5000, '#');
  // All 5000 zeros after the point come out, beyond any power of ten the value could be scaled by.
  EXPECT_EQ(FormatFloat("0." + zeros, 1), "1." + zeros);
  EXPECT_EQ(FormatFloat("0." + zeros, 0), "0." + zeros);
  // Optional places stop at the last nonzero digit, so only one shows.
  EXPECT_EQ(FormatFloat("0." + hashes, -0.5L), "-0.5");
  const long double inf = std::numeric_limits<long double>::infinity();
  // Non-finite values ignore the picture, its sections included.
  for (const char* format : {"", "0.00", "#,##0;(#,##0)"}) {
    EXPECT_EQ(FormatFloat(format, inf), "INF") << format;
    EXPECT_EQ(FormatFloat(format, -inf), "-INF") << format;
    EXPECT_EQ(FormatFloat(format, std::numeric_limits<long double>::quiet_NaN()), "NAN") << format;
  }
}

// The class library's float conversions: e and g count significant digits
// (15 when not given), f, n and m decimals (2); decimals round half away from
// zero; the width pads, "-" to the right.
TEST(FormatOneFloat, TheClassLibrarysConversionsWithAndWithoutPrecision) {
  struct Case {
    const char* format;
    double value;
    const char* want;
  };
  // 2.25 with one decimal rounds half away to 2.3, and -0.001 rounds to zero and loses its sign.
  // %e gives an exponent with a sign and three digits. %g switches to exponent form, with no plus,
  // when the integer digits exceed the precision (1234.5 at 3) or the value is below 0.0001. A "0"
  // flag still pads with spaces.
  const Case cases[] = {
      {"%f", 1234.5, "1234.50"},
      {"%.3f", 1234.5, "1234.500"},
      {"%.0f", 2.5, "3"},
      {"%.1f", 2.25, "2.3"},
      {"%f", -1234.567, "-1234.57"},
      {"%.2f", -0.001, "0.00"},
      {"%F", 1.5, "1.50"},
      {"%n", 1234567.891, "1,234,567.89"},
      {"%.0n", 999, "999"},
      {"%.1n", -1234.56, "-1,234.6"},
      {"%n", 0.5, "0.50"},
      {"%m", 1234.5, "$1,234.50"},
      {"%m", -1234.5, "($1,234.50)"},
      {"%.0m", 1234.5, "$1,235"},
      {"%e", 1234.5, "1.23450000000000E+003"},
      {"%.3e", 1234.5, "1.23E+003"},
      {"%.2e", -0.000123, "-1.2E-004"},
      {"%e", 0, "0.00000000000000E+000"},
      {"%g", 1234.5, "1234.5"},
      {"%g", 0.5, "0.5"},
      {"%g", -2, "-2"},
      {"%g", 1.0 / 3, "0.333333333333333"},
      {"%.3g", 1234.5, "1.23E003"},
      {"%g", 1e20, "1E020"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1E-005"},
      {"%8.2f", -2.5, "   -2.50"},
      {"%-8.1f|", 1.25, "1.3     |"},
      {"%08.2f", 3.5, "    3.50"},
      {"%12.1n", -1234.5, "    -1,234.5"},
      {"%0:.2f", 1.5, "1.50"},
      {"%.1f kg.", 2, "2.0 kg."},
      {"100%% of %.0f", 3, "100% of 3"},
      {"%f", std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {"%6.2f", -std::numeric_limits<double>::infinity(), "  -INF"},
      {"%64.64f", 0, nullptr},
  };
  for (const Case& c : cases) {
    // A nullptr want marks the widest case: width and precision 64, capped at 18 decimals, give
    // "0." and 18 zeros, 20 characters, padded by 44 spaces to 64.
    const AnsiString got = FormatOneFloat(c.format, c.value);
    if (c.want)
      EXPECT_EQ(got, c.want) << c.format;
    else
      EXPECT_EQ(got, AnsiString(44, ' ') + "0." + AnsiString(18, '0')) << c.format;  // 18 decimals at most
  }
}

// The locale's separators and currency: the decimal point of the number (not
// of the literal text) and the groups, the symbol after the amount.
TEST(FormatOneFloat, TheLocalesSeparatorsAndCurrency) {
  // Comma decimals and dot groups. With CurrencyFormat 3 the symbol follows the amount after a
  // space, and NegCurrFormat 8 gives the "-5,00 \x80" shape.
  TFormatSettings german;
  german.DecimalSeparator = ',';
  german.ThousandSeparator = '.';
  german.CurrencyString = "\x80";
  german.CurrencyFormat = 3;
  german.NegCurrFormat = 8;
  struct Case {
    const char* format;
    double value;
    const char* want;
  };
  // The separators apply to the number only; the "." in " kg." stays.
  const Case cases[] = {
      {"%.2f", 3.14159, "3,14"},
      {"%n", 1234567.891, "1.234.567,89"},
      {"%m", 1234.5, "1.234,50 \x80"},
      {"%m", -1234.5, "-1.234,50 \x80"},
      {"%e", 1234.5, "1,23450000000000E+003"},
      {"%g", 0.5, "0,5"},
      {"%.1f kg.", 2, "2,0 kg."},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatOneFloat(c.format, c.value, german), c.want) << c.format;

  // Every negative currency form, and money without grouping or decimals.
  const char* negative[] = {
      "(\x80"
      "5,00)",
      "-\x80"
      "5,00",
      "\x80-5,00",
      "\x80"
      "5,00-",
      "(5,00\x80)",
      "-5,00\x80",
      "5,00-\x80",
      "5,00\x80-",
      "-5,00 \x80",
      "-\x80 5,00",
      "5,00 \x80-",
      "\x80 5,00-",
      "\x80 -5,00",
      "5,00- \x80",
      "(\x80 5,00)",
      "(5,00 \x80)"};
  // negative[i] is the expected text when NegCurrFormat is i, for each of the 16 forms.
  for (uint8_t i = 0; i < 16; ++i) {
    german.NegCurrFormat = i;
    EXPECT_EQ(FormatOneFloat("%m", -5, german), negative[i]) << int(i);
  }
  // A zero ThousandSeparator turns grouping off, and CurrencyDecimals 0 rounds money to whole
  // units (1234.5 to 1235). CurrencyFormat 0 puts the symbol straight before the amount, while %n
  // keeps its two decimals.
  german.ThousandSeparator = '\0';
  german.CurrencyDecimals = 0;
  german.CurrencyFormat = 0;
  EXPECT_EQ(FormatOneFloat("%m", 1234.5, german),
            "\x80"
            "1235");
  EXPECT_EQ(FormatOneFloat("%n", 1234.5, german), "1234,50");
}

TEST(FormatOneFloat, HostileFormatsAreRefusedBeforeAnythingIsFormatted) {
  // Each of these, handed to a C formatter, would read a missing argument,
  // write through one, or ask for an unbounded field.
  const char* hostile[] = {
      "%s",
      "%hn",
      "%.2f%n",
      "%d",
      "%x",
      "%p",
      "%c",
      "%f %f",
      "%.2f%s",
      "%*f",
      "%.*f",
      "%1$f",
      "%1:f",
      "%65f",
      "%.65f",
      "%99999999999f",
      "%.2147483648f",
      "%Lf",
      "%hf",
      "%",
      "abc%",
      "%.2",
      "",
      "plain text",
      "%%",
      "%a",
      "%:f",
      "%-",
      "%ls",
      "%lf",
      "%+f",
      "% f",
      "%#f",
      "%u",
  };
  // Refused cases include: any conversion but a single e, f, F, g, n or m; flags other than "-"
  // and "0"; an index other than 0; "*"; a width or precision over 64; length modifiers; a second
  // conversion or none; and a trailing "%".
  for (const char* f : hostile) EXPECT_THROW(FormatOneFloat(f, 1.5), EConvertError) << f;
  try {
    FormatOneFloat("%s", 1);
  } catch (const EConvertError& e) {
    // The refused format is quoted in the message.
    EXPECT_STREQ(e.what(), "Format '%s' invalid or incompatible with argument");
  }
}
