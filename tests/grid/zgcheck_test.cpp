// Cell text checkers: tag marking around words that already carry tags, the
// capitalising check, and the grid running a checker when an edit is validated.
#include "grid/zgcheck.h"

#include "tests/grid/edittest.h"

namespace {

// One row of the table: the text, the word to mark, whether case counts, and the text expected
// with each match wrapped in the "E" tag.
struct HiLightCase {
  const char* text;
  const char* word;
  bool caseSensitive;
  const char* result;
};

class CheckHiLight : public ::testing::TestWithParam<HiLightCase> {};

// Per the table, a tag directly before a match is pulled inside the opening marker
// ("<E><B>Cat</E></B>", "a<E><BR>cat</E>"), a lone "<" is plain text, and an empty word leaves the
// text unchanged.
TEST_P(CheckHiLight, WrapsEveryVisibleOccurrence) {
  TRirIrovevEdodCheck check(nullptr);
  const HiLightCase& c = GetParam();
  EXPECT_EQ(check.HiLight(c.text, c.word, "E", c.caseSensitive), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckHiLight,
    ::testing::Values(HiLightCase{"<B>Cat</B> sees a cat", "cat", false,
                                  "<E><B>Cat</E></B> sees a <E>cat</E>"},
                      HiLightCase{"<B>Cat</B> sees a cat", "cat", true, "<B>Cat</B> sees a <E>cat</E>"},
                      HiLightCase{"catcat", "cat", false, "<E>cat</E><E>cat</E>"},
                      HiLightCase{"a<BR>cat", "cat", false, "a<E><BR>cat</E>"},
                      HiLightCase{"no match", "cat", false, "no match"},
                      HiLightCase{"x < y cat cat", "cat", false, "x < y <E>cat</E> <E>cat</E>"},
                      HiLightCase{"cat", "", false, "cat"}));

// A text and the text Correct should give back.
struct CapitalCase {
  const char* text;
  const char* result;
};

class CheckCapital : public ::testing::TestWithParam<CapitalCase> {};

// Per the table, a letter is raised only at the very start or one space after ".", "!" or "?":
// "three" after two spaces and "b" right after the full stop keep their case.
TEST_P(CheckCapital, CapitalisesSentenceStarts) {
  TCapitalCheck check(nullptr);
  EXPECT_EQ(check.Correct(1, 1, GetParam().text), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckCapital,
                         ::testing::Values(CapitalCase{"one. two!  three", "One. Two!  three"},
                                           CapitalCase{" leading space", " leading space"},
                                           CapitalCase{"what? yes", "What? Yes"},
                                           CapitalCase{"1. item", "1. Item"}, CapitalCase{"", ""},
                                           CapitalCase{"a.b", "A.b"}));

// Only the first match is replaced; an absent or empty pattern returns the text as it was.
TEST(CellChecker, ReplaceOnceChangesOnlyTheFirst) {
  TRirIrovevEdodCheck check(nullptr);
  EXPECT_EQ(check.ReplaceOnce("a-b-c", "-", "+"), "a+b-c");
  EXPECT_EQ(check.ReplaceOnce("abc", "x", "+"), "abc");
  EXPECT_EQ(check.ReplaceOnce("abc", "", "+"), "abc");
}

// The grid keeps a pointer to the local checker, so it is detached before the checker goes out of
// scope; Return validates the edit and the capitalising check rewrites both sentence starts.
TEST(CellChecker, AnEditedValueIsCorrectedWhenValidated) {
  edittest::EditFixture f(3, 3);
  TCapitalCheck check(nullptr);
  check.SetAutoCorrect(true);
  f.grid->SetCellChecker(&check);
  f.Goto(1, 1);
  edittest::Type("hello. world");
  edittest::Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(1, 1), "Hello. World");
  f.grid->SetCellChecker(nullptr);
}

}  // namespace
