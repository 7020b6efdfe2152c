// Edit masks: what each position takes, how a text is shown and read back,
// and typing and clearing over literals.
#include "platform/core/maskutils.h"

#include <gtest/gtest.h>

namespace {

using maskutils::TEditMaskDef;

TEST(EditMask, TextsShownAndReadBack) {
  const struct Case {
    const char* mask;
    const char* text;
    const char* edit;  // what the edit shows
    const char* back;  // its text
  } cases[] = {
      {"99/99/0000;1;_", "12/05/2003", "12/05/2003", "12/05/2003"},
      {"99/99/0000;1;_", "12052003", "12/05/2003", "12/05/2003"},  // saved literals the text lacks
      {"99/99/0000;1;_", "1", "1_/__/____", "1 /  /    "},
      {"99/99/0000;0;_", "12052003", "12/05/2003", "12052003"},
      {"99/99/0000;0;*", "12 5", "12/*5/****", "12 5    "},
      {"000", "1a3", "1_3", "1 3"},  // a character its position refuses leaves it empty
      {"000", "12345", "123", "123"},
      {">LL-00;1;_", "ab-12", "AB-12", "AB-12"},
      {"<LL>ll<>ll", "ABcdEF", "abCDEF", "abCDEF"},
      {"\\(999\\) 000;0;_", "123456", "(123) 456", "123456"},
      {"\\A\\0aa;1;_", "A0x9", "A0x9", "A0x9"},
      {"999_L;1;_", "12 x", "12_ x", "12  x"},
      // "!": optional positions left empty come first, the text fills from the right.
      {"!999_L;1;_", "12 x", "_12 x", " 12 x"},
      {"!999;0;_", "12", "_12", " 12"},
      {"999;0;_", "12", "12_", "12 "},
      {"!\\$#####;1;*", "$-42", "$**-42", "$  -42"},
      {"##0;1;_", "-+5", "-+5", "-+5"},
      {"cC;1;_", " !", "_!", " !"},
      {"", "free", "", ""},
  };
  for (const Case& c : cases) {
    const TEditMaskDef m(c.mask);
    if (!*c.mask) {
      EXPECT_FALSE(m.IsMasked());
      continue;
    }
    EXPECT_EQ(m.ToEditText(c.text), c.edit) << c.mask << " " << c.text;
    EXPECT_EQ(m.FromEditText(m.ToEditText(c.text)), c.back) << c.mask << " " << c.text;
    // What an edit holds shows again as it was.
    EXPECT_EQ(m.ToEditText(m.FromEditText(c.edit)), c.edit) << c.mask;
  }
}

TEST(EditMask, SeparatorsComeFromTheLocaleAndBlanksFromTheMask) {
  const TEditMaskDef m("00/00 00:00;1; ", '.', '-');
  EXPECT_EQ(m.EmptyEditText(), "  .     -  ");
  EXPECT_EQ(m.ToEditText("3112 2359"), "31.12 23-59");
  EXPECT_EQ(m.Blank(), ' ');
  EXPECT_TRUE(TEditMaskDef("0;1").SaveLiterals());
  EXPECT_EQ(TEditMaskDef("0;1").Blank(), '_');
  EXPECT_FALSE(TEditMaskDef("0;0").SaveLiterals());
  EXPECT_EQ(TEditMaskDef("0;1;\x01").Blank(), '_') << "a control character cannot be the blank";
}

TEST(EditMask, TypingSkipsLiteralsAndRefusesWhatAPositionDoesNotTake) {
  const TEditMaskDef m("(000) >LL;1;_");
  AnsiString edit = m.EmptyEditText();
  EXPECT_EQ(edit, "(___) __");
  int caret = 0;
  EXPECT_TRUE(m.Put(edit, caret, '1'));  // the caret on the literal: the first input position
  EXPECT_EQ(edit, "(1__) __");
  EXPECT_EQ(caret, 2);
  EXPECT_FALSE(m.Put(edit, caret, 'x'));
  EXPECT_EQ(edit, "(1__) __");
  EXPECT_EQ(caret, 2);
  EXPECT_TRUE(m.Put(edit, caret, '2'));
  EXPECT_TRUE(m.Put(edit, caret, '3'));
  EXPECT_EQ(caret, 6) << "past the literals";
  EXPECT_TRUE(m.Put(edit, caret, 'q'));
  EXPECT_TRUE(m.Put(edit, caret, 'r'));
  EXPECT_EQ(edit, "(123) QR");
  EXPECT_EQ(caret, 8);
  EXPECT_FALSE(m.Put(edit, caret, 's')) << "no position left";

  m.Clear(edit, 2, 7);  // literals stay
  EXPECT_EQ(edit, "(1__) _R");
  EXPECT_EQ(m.PrevInput(6), 3);
  EXPECT_EQ(m.PrevInput(1), -1);
  EXPECT_EQ(m.NextInput(4), 6);
  EXPECT_EQ(m.NextInput(8), 8);

  // An edit text of the wrong length is taken through the text first.
  AnsiString shortEdit = "(9";
  caret = 2;
  EXPECT_TRUE(m.Put(shortEdit, caret, '8'));
  EXPECT_EQ(shortEdit, "(98_) __");
}

// Typing a run of characters from a caret: a literal typed where it is not
// taken moves the caret past the next such literal, a space leaves an
// optional position empty, and each position's case applies.
TEST(EditMask, TypedCharactersLiteralsBlanksAndCase) {
  const struct Case {
    const char* mask;
    int caret;
    const char* typed;
    const char* edit;   // shown afterwards
    int caretAfter;
    const char* refused;  // the typed characters the mask refused
  } cases[] = {
      {"99/99/0000;1;_", 0, "1/5/2003", "1_/5_/2003", 10, ""},
      {"!99/99/0000;1;_", 0, "12/5/2003", "12/5_/2003", 10, ""},
      {"99/99/0000;1;_", 3, "/", "__/__/____", 3, ""},        // just past that literal: nothing moves
      {"99-99;1;_", 4, "-x", "__-__", 4, "-x"},                 // no such literal ahead
      {"\\(999\\) 000;1;_", 0, "(12) 3", "(12_) 3__", 7, ""},
      {"cc-cc;1;_", 0, "a-b", "a--b_", 4, ""},                  // a position that takes it keeps it
      {"999;1;_", 0, "1 3", "1_3", 3, ""},
      {"a9l;1;*", 0, "   ", "***", 3, ""},
      {"000;1;_", 0, " 1", "1__", 1, " "},                      // a required position takes no space
      {">ll<ll;1;_", 0, "AbCd", "ABcd", 4, ""},
      {"<L>L<>L;1;_", 0, "XyZ", "xYZ", 3, ""},
  };
  for (const Case& c : cases) {
    const TEditMaskDef m(c.mask);
    AnsiString edit = m.EmptyEditText();
    int caret = c.caret;
    AnsiString refused;
    for (const char* p = c.typed; *p; ++p)
      if (!m.Put(edit, caret, *p)) refused += *p;
    EXPECT_EQ(edit, c.edit) << c.mask << " " << c.typed;
    EXPECT_EQ(caret, c.caretAfter) << c.mask << " " << c.typed;
    EXPECT_EQ(refused, c.refused) << c.mask << " " << c.typed;
  }
}

TEST(EditMask, LettersOfTheCodePageAndTheirCase) {
  const TEditMaskDef upper(">LLL");
  EXPECT_EQ(upper.ToEditText("\xE9\xFF\xF7"), "\xC9\x9F_");  // e acute, y diaeresis, division sign
  const TEditMaskDef lower("<LL");
  EXPECT_EQ(lower.ToEditText("\xC0\x8A"), "\xE0\x9A");
  const TEditMaskDef alnum("AA");
  EXPECT_TRUE(alnum.Accepts(0, '7'));
  EXPECT_TRUE(alnum.Accepts(0, '\xF1'));
  EXPECT_FALSE(alnum.Accepts(0, '-'));
  EXPECT_FALSE(alnum.Accepts(2, 'a')) << "beyond the mask";
}

}  // namespace
