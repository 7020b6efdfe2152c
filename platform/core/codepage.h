// The two 8-bit code pages the system speaks (Windows-1252, the ANSI code page
// of every AnsiString, and Windows-1251 where a unit names it) to and from UTF-8.
// Every byte converts to a character: the few bytes a code page leaves
// undefined become the C1 control of the same number (0x81 -> U+0081) and come
// back as that byte, so any byte string survives a trip through UTF-8 unchanged.
// A character the code page lacks becomes '?', and so does each broken piece of
// invalid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/sysutils.h"

constexpr int CP_WINDOWS1252 = 1252;
constexpr int CP_WINDOWS1251 = 1251;

// Raise EConvertError ("Unsupported code page %d") for any other code page.
std::string AnsiToUtf8(std::string_view text, int codePage = CP_WINDOWS1252);
AnsiString Utf8ToAnsi(std::string_view text, int codePage = CP_WINDOWS1252);
char32_t AnsiCharToUnicode(unsigned char c, int codePage = CP_WINDOWS1252);
// The byte for a character, or -1 when the code page has none.
int UnicodeToAnsiChar(char32_t c, int codePage = CP_WINDOWS1252);

// Appends the UTF-8 form of a character (U+FFFD for one that is not a scalar value).
void AppendUtf8(std::string& out, char32_t c);
// Decodes one UTF-8 character at text[pos] and advances pos. A broken
// sequence gives U+FFFD and advances past its longest valid beginning (at
// least one byte); pos must be below text.size().
char32_t DecodeUtf8(std::string_view text, size_t& pos);

// Whether two UTF-8 texts are the same but for the case of their letters, in
// every script whose letters have cases ("Daten" and "DATEN", and so for
// accented, Greek or Cyrillic letters), as spreadsheet programs compare the
// names of sheets.
bool SameTextUtf8(std::string_view a, std::string_view b);
