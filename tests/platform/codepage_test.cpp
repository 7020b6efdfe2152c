/*
 * Checks conversion between UTF-8 and single-byte text in code pages 1252 and 1251. Every byte
 * must map to its own character and back, and known bytes must give known characters. Characters a
 * page lacks, and malformed UTF-8, must become question marks. Code pages 437 and 65001 must be
 * refused.
 */
#include "platform/core/codepage.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CodePage, EveryByteSurvivesATripThroughUtf8) {
  // Every byte 0..255 of each page goes through the mapping one at a time, then all together as
  // one 256-byte string.
  for (int cp : {CP_WINDOWS1252, CP_WINDOWS1251}) {
    SCOPED_TRACE(cp);
    AnsiString all;
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
      all += char(b);
      seen.insert(AnsiCharToUnicode(static_cast<unsigned char>(b), cp));
      EXPECT_EQ(UnicodeToAnsiChar(AnsiCharToUnicode(static_cast<unsigned char>(b), cp), cp), b);
    }
    EXPECT_EQ(seen.size(), 256u);  // no two bytes share a character
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all, cp), cp), all);
  }
}

TEST(CodePage, KnownCharacters) {
  struct Case {
    int cp;
    unsigned char byte;
    const char* utf8;
  };
  // Each byte is checked in both directions. 0x9D in 1252 and 0x98 in 1251 map the same way as
  // 0x81 does, to the C1 control of equal value, which UTF-8 writes as two bytes.
  const Case cases[] = {
      {CP_WINDOWS1252, 0x80, "\u20AC"},   {CP_WINDOWS1252, 0x9F, "\u0178"},
      {CP_WINDOWS1252, 0xE9, "\u00E9"},   {CP_WINDOWS1252, 0x8A, "\u0160"},
      {CP_WINDOWS1252, 0x81, "\xC2\x81"},  // undefined: its C1 control
      {CP_WINDOWS1252, 0x9D, "\xC2\x9D"}, {CP_WINDOWS1251, 0xC0, "\u0410"},
      {CP_WINDOWS1251, 0xFF, "\u044F"},   {CP_WINDOWS1251, 0xA8, "\u0401"},
      {CP_WINDOWS1251, 0xB9, "\u2116"},   {CP_WINDOWS1251, 0x88, "\u20AC"},
      {CP_WINDOWS1251, 0x98, "\xC2\x98"}, {CP_WINDOWS1251, 0x41, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cp << " byte " << int(c.byte));
    EXPECT_EQ(AnsiToUtf8(AnsiString(1, char(c.byte)), c.cp), c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8, c.cp), AnsiString(1, char(c.byte)));
  }
}

TEST(CodePage, CharactersOutsideTheCodePageAndBrokenUtf8BecomeQuestionMarks) {
  struct Case {
    int cp;
    const char* utf8;
    const char* ansi;
  };
  // A character the page lacks becomes one '?'. In malformed UTF-8 each byte that cannot start or
  // continue a valid sequence becomes one '?', so an overlong pair gives two and an encoded
  // surrogate three. A sequence cut short gives a single '?', and decoding starts afresh at the
  // byte after it.
  const Case cases[] = {
      {CP_WINDOWS1252, "a\u0100b", "a?b"},      // not in 1252
      {CP_WINDOWS1252, "\u0416", "?"},          // Cyrillic in 1252
      {CP_WINDOWS1251, "\u00E9", "?"},          // Latin accent in 1251
      {CP_WINDOWS1252, "x\U0001F600y", "x?y"},  // beyond the BMP: one mark
      {CP_WINDOWS1252, "\xC2\x80", "?"},        // U+0080: 0x80 is the euro sign here
      {CP_WINDOWS1252, "\x80", "?"},            // lone continuation byte
      {CP_WINDOWS1252, "ab\xC3", "ab?"},        // cut off at the end
      {CP_WINDOWS1252,
       "\xE2\x82"
       "A",
       "?A"},                                        // cut off in the middle: the next character stays
      {CP_WINDOWS1252, "\xC0\x80", "??"},            // overlong
      {CP_WINDOWS1252, "\xED\xA0\x80", "???"},       // encoded surrogate
      {CP_WINDOWS1252, "\xF4\x90\x80\x80", "????"},  // above U+10FFFF
      {CP_WINDOWS1252, "\xFF\xFE", "??"},
      {CP_WINDOWS1252, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8, c.cp), c.ansi);
  }
}

// Code pages 437 and 65001 throw EConvertError in both directions, even for plain ASCII input.
TEST(CodePage, OtherCodePagesAreRefused) {
  EXPECT_THROW(AnsiToUtf8("a", 437), EConvertError);
  EXPECT_THROW(Utf8ToAnsi("a", 65001), EConvertError);
}

}  // namespace
