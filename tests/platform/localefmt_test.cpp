// The class library's format settings as read from the locale.
#include "platform/core/localefmt.h"

#include <gtest/gtest.h>

#include "testlocale.h"

namespace {

// FromStrftime turns strftime fields into the class library's letters (%M becomes nn, %p becomes
// am/pm), drops the O and E modifiers, and quotes literal words. It writes '/' for the date
// separator and reports the real one through the reference argument, which keeps its '#' when no
// date separator is found.
TEST(LocaleFormat, DateAndTimeFormatsInTheClassLibrarysLetters) {
  struct Case {
    const char* format;
    const char* want;
    char separator;
  };
  const Case cases[] = {
      {"%d.%m.%Y", "dd/mm/yyyy", '.'},
      {"%m/%d/%y", "mm/dd/yy", '/'},
      {"%Y-%m-%d", "yyyy/mm/dd", '-'},
      {"%F", "yyyy/mm/dd", '-'},
      {"%Od.%Om.%EY", "dd/mm/yyyy", '.'},
      {"%e %B %Y", "d mmmm yyyy", '#'},
      {"%d de %B de %Y", "dd\" de \"mmmm\" de \"yyyy", '#'},
      {"%H:%M:%S", "hh:nn:ss", '#'},
      {"%I:%M:%S %p", "hh:nn:ss am/pm", '#'},
      {"%T", "hh:nn:ss", '#'},
  };
  for (const Case& c : cases) {
    char separator = '#';
    EXPECT_EQ(localefmt::FromStrftime(c.format, separator), c.want) << c.format;
    EXPECT_EQ(separator, c.separator) << c.format;
  }
}

TEST(LocaleFormat, TheCLocaleKeepsTheClassLibrarysDefaults) {
  // C, POSIX, C.UTF-8 and a name no system has all give the defaults, whose short date prints 12
  // May 2003 as 5/12/2003.
  for (const char* name : {"C", "POSIX", "C.UTF-8", "no_SUCH.locale"}) {
    const TFormatSettings s = LocaleFormatSettings(name);
    const TFormatSettings d;
    EXPECT_EQ(s.DecimalSeparator, d.DecimalSeparator) << name;
    EXPECT_EQ(s.ThousandSeparator, d.ThousandSeparator) << name;
    EXPECT_EQ(s.ShortDateFormat, d.ShortDateFormat) << name;
    EXPECT_EQ(s.CurrencyString, d.CurrencyString) << name;
  }
  EXPECT_EQ(DateToStr(EncodeDate(2003, 5, 12), TFormatSettings()), "5/12/2003");
}

TEST(LocaleFormat, AGermanLocaleGivesItsSeparatorsMoneyAndDates) {
  ASSERT_FALSE(testlocale::LocaleFolder().empty()) << "localedef could not compile the German locale";
  TFormatSettings s;
  {
    // The German environment holds only for this block; the settings read inside it are kept in
    // `s`.
    testlocale::GermanEnvironment german;
    s = LocaleFormatSettings();
  }
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.ThousandSeparator, '.');
  EXPECT_EQ(s.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(s.DateSeparator, '.');
  EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(s.CurrencyString, "\x80");  // the euro sign in Windows-1252
  EXPECT_EQ(s.CurrencyFormat, 3);
  EXPECT_EQ(s.NegCurrFormat, 8);
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(DateToStr(EncodeDate(2003, 5, 12), s), "12.05.2003");
}

}  // namespace
