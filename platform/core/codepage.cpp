// Windows-1252 and Windows-1251 to and from UTF-8, from our own tables.
#include "platform/core/codepage.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// 0x80..0xFF of each code page; 0 marks a byte the code page leaves undefined.
constexpr char16_t kHigh1252[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

constexpr char16_t kHigh1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// toUnicode maps each of the 256 bytes to a character. fromUnicode holds the 128 high bytes sorted
// by character, for a binary search back to the byte.
struct CodePage {
  std::array<char32_t, 256> toUnicode;
  std::vector<std::pair<char32_t, uint8_t>> fromUnicode;  // bytes 0x80..0xFF, sorted by character

  explicit CodePage(const char16_t (&high)[128]) {
    // The lower half is ASCII and maps to itself.
    for (int b = 0; b < 128; ++b) toUnicode[size_t(b)] = char32_t(b);
    for (int b = 128; b < 256; ++b) {
      char16_t c = high[b - 128];
      toUnicode[size_t(b)] = c ? char32_t(c) : char32_t(b);  // undefined: the C1 control of that number
      // Undefined bytes get a reverse entry as well, so their C1 character converts back to the
      // same byte.
      fromUnicode.emplace_back(toUnicode[size_t(b)], uint8_t(b));
    }
    std::sort(fromUnicode.begin(), fromUnicode.end());
  }

  int ToByte(char32_t c) const {
    if (c < 0x80) return int(c);
    // The pair (c, 0) sorts before any other entry for c, so lower_bound lands on the first entry
    // for that character if there is one.
    auto it = std::lower_bound(fromUnicode.begin(), fromUnicode.end(), std::make_pair(c, uint8_t(0)));
    return it != fromUnicode.end() && it->first == c ? int(it->second) : -1;
  }
};

const CodePage& Page(int codePage) {
  // Each table is built once, on first use, and function-local static initialisation runs once
  // even when threads race to it.
  static const CodePage cp1252(kHigh1252);
  static const CodePage cp1251(kHigh1251);
  if (codePage == CP_WINDOWS1252) return cp1252;
  if (codePage == CP_WINDOWS1251) return cp1251;
  throw EConvertError(Format("Unsupported code page %d", codePage));
}

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  // U+20AC, for instance, becomes E2 82 AC.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length;
  char32_t c;
  // The range the second byte must fall in rules out overlong forms, surrogates
  // and characters above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 can only start overlong forms. They fall through to the final branch with 80..BF and
  // F5..FF, which consumes just one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    // Requiring A0 or above after E0 excludes overlong three-byte forms, and capping at 9F after
    // ED excludes the surrogates D800..DFFF. After F0 and F4 the bounds 90 and 8F do the same for
    // four bytes, up to U+10FFFF.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return 0xFFFD;
  }
  size_t i = pos + 1;
  for (int k = 1; k < length; ++k, ++i) {
    if (i >= text.size()) {
      // A sequence cut off by the end of the text leaves pos at text.size(), which ends the
      // callers' loops.
      pos = i;
      return 0xFFFD;
    }
    unsigned char b = static_cast<unsigned char>(text[i]);
    bool ok = k == 1 ? (b >= lo && b <= hi) : IsContinuation(b);
    if (!ok) {
      // pos stops on the offending byte, not past it, so that byte starts the next decode.
      // "\xE2\x82A" gives U+FFFD and then 'A'.
      pos = i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos = i;
  return c;
}

std::string AnsiToUtf8(std::string_view text, int codePage) {
  const CodePage& page = Page(codePage);
  std::string out;
  // Only a first estimate: a high byte can take up to three UTF-8 bytes, and the string grows as
  // needed.
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) AppendUtf8(out, page.toUnicode[static_cast<unsigned char>(ch)]);
  return out;
}

AnsiString Utf8ToAnsi(std::string_view text, int codePage) {
  const CodePage& page = Page(codePage);
  AnsiString out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = DecodeUtf8(text, pos);
    int b = page.ToByte(c);
    // A character with no byte in the code page (ToByte gives -1), including each U+FFFD of broken
    // input, becomes '?'.
    out += b < 0 ? '?' : char(b);
  }
  return out;
}

char32_t AnsiCharToUnicode(unsigned char c, int codePage) {
  return Page(codePage).toUnicode[c];
}

int UnicodeToAnsiChar(char32_t c, int codePage) {
  return Page(codePage).ToByte(c);
}

namespace {

// The upper case of a character by the C library's Unicode tables (those of
// the C.UTF-8 locale, whatever the program's own locale is); without them,
// of the Latin-1 letters alone.
char32_t UpperOf(char32_t c) {
  // The locale is opened once. If "C.UTF-8" is unavailable, newlocale gives locale_t(0) and the
  // Latin-1 fallback below is used.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (unicode) return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode));
  // The fallback shifts a..z and 0xE0..0xFE, except 0xF7, down by 0x20, and leaves every other
  // character unchanged.
  if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  return c;
}

}  // namespace

bool SameTextUtf8(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = DecodeUtf8(a, i), y = DecodeUtf8(b, j);
    // Each character is compared alone, with one upper-case character per side. Equal characters
    // skip the case lookup.
    if (x != y && UpperOf(x) != UpperOf(y)) return false;
  }
  // Both texts must be used up, so a text that is a proper prefix of the other does not match.
  return i == a.size() && j == b.size();
}
