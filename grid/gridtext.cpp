/*
 * Text helpers for a grid, all working on AnsiString. They code cell line breaks for the own file
 * format and for CSV, Java, C, XLS and HTML output, and convert bytes between Windows-1252 and
 * code page 437. They also parse and classify numbers, dates and times using the separators and
 * date order from FormatSettings(), which is read again on every call. Filter matching runs from
 * MatchStrEx, which splits a filter into terms, through MatchStr and Matches to CompareTest and
 * Wildcard, and Wildcard calls Matches again for the rest of a pattern after a star. The remaining
 * helpers strip or insert HTML-like tags by visible-character position and draw colour-keyed
 * bitmaps and red error waves on a canvas.
 */
#include "grid/gridtext.h"

#include <QImage>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/gui/bitmaps.h"
#include "platform/gui/pictures.h"
#include "platform/gui/resources.h"

namespace {

const char CR = '\r', LF = '\n';

// Returns s unchanged when from is empty or never occurs; otherwise every non-overlapping
// occurrence, searched left to right, is replaced.
AnsiString ReplaceAll(AnsiString s, const AnsiString& from, const AnsiString& to) {
  if (from.empty()) return s;
  size_t p = s.find(from);
  if (p == AnsiString::npos) return s;
  // Built in one pass: replacing in place would move the rest of the text
  // at every occurrence.
  AnsiString out;
  // s.size() / from.size() is the most occurrences the text can hold, so this is the worst-case
  // growth when to is longer than from. No extra room is reserved when it is not longer.
  out.reserve(s.size() + (to.size() > from.size() ? s.size() / from.size() * (to.size() - from.size()) : 0));
  size_t done = 0;
  for (; p != AnsiString::npos; p = s.find(from, done)) {
    out.append(s, done, p - done);
    out += to;
    done = p + from.size();
  }
  out.append(s, done, AnsiString::npos);
  return out;
}

// Removes every occurrence of ch using erase and remove, keeping the order of the other bytes.
AnsiString Without(AnsiString s, char ch) {
  s.erase(std::remove(s.begin(), s.end(), ch), s.end());
  return s;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Windows-1252 upper half to the OEM code page 437 and back.
const unsigned char kAnsiToOem[128] = {
    0x3F, 0x3F, 0x3F, 0x9F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0xFF, 0xAD, 0x9B, 0x9C, 0x3F, 0x9D, 0x3F, 0x3F, 0x3F, 0x3F, 0xA6, 0xAE, 0xAA, 0x3F, 0x3F, 0x3F,
    0xF8, 0xF1, 0xFD, 0x3F, 0x3F, 0xE6, 0x3F, 0xFA, 0x3F, 0x3F, 0xA7, 0xAF, 0xAC, 0xAB, 0x3F, 0xA8,
    0x3F, 0x3F, 0x3F, 0x3F, 0x8E, 0x8F, 0x92, 0x80, 0x3F, 0x90, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xA5, 0x3F, 0x3F, 0x3F, 0x3F, 0x99, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x9A, 0x3F, 0x3F, 0xE1,
    0x85, 0xA0, 0x83, 0x3F, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x3F, 0xA4, 0x95, 0xA2, 0x93, 0x3F, 0x94, 0xF6, 0x3F, 0x97, 0xA3, 0x96, 0x81, 0x3F, 0x3F, 0x98};
// Both tables are indexed by the byte minus 0x80; bytes below 0x80 are never looked up and pass
// through unchanged.
const unsigned char kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x3F, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x3F, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xDF, 0x3F, 0x3F, 0x3F, 0x3F, 0xB5, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xB1, 0x3F, 0x3F, 0x3F, 0x3F, 0xF7, 0x3F, 0xB0, 0x3F, 0xB7, 0x3F, 0x3F, 0xB2, 0x3F, 0xA0};

// Upper-cases one Windows-1252 byte by code arithmetic. a to z and 0xE0 to 0xFE (except 0xF7) drop
// by 32, 0x9A, 0x9C and 0x9E drop by 16, and 0xFF maps to 0x9F. Every other byte is returned as
// is.
unsigned char Upper1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
  if (c == 0xFF) return 0x9F;
  return c;
}

// Accepts only 1 to 9 decimal digits after trimming, with no sign, so std::stoi cannot overflow.
// On failure v is left untouched.
bool ParseUInt(const AnsiString& s, int& v) {
  AnsiString t = Trim(s);
  if (t.empty() || t.size() > 9) return false;
  for (char c : t)
    if (!IsDigit(c)) return false;
  v = std::stoi(t);
  return true;
}

// Compares a value with a filter comparand: as numbers when both are, as
// dates when both are, else as bytes (at most 255).
int CompareFilterValue(const AnsiString& value, const AnsiString& comparand) {
  // Numbers are tried first, with a comma decimal separator turned into a dot, so "10" against "9"
  // compares as 10 > 9 and not as bytes.
  double a, b;
  if (TryStrToFloatDot(FixDecimalSeparator(value), a) && TryStrToFloatDot(FixDecimalSeparator(comparand), b))
    return a > b ? 1 : a < b ? -1 : 0;
  TDateTime da, db;
  if (ParseFilterDate(value, da) && ParseFilterDate(comparand, db)) return da > db ? 1 : da < db ? -1 : 0;
  // Only the first 255 bytes take part; the result is folded to -1, 0 or 1 like the branches
  // above.
  int r = std::strncmp(value.c_str(), comparand.c_str(), 255);
  return r > 0 ? 1 : r < 0 ? -1 : 0;
}

// One comparison test of Matches: whether the pattern has op, and the result.
bool CompareTest(const AnsiString& pattern, char op, const AnsiString& value, bool& ran) {
  // Only the first occurrence of op is used. ran tells Matches whether the pattern holds the
  // operator at all, apart from the result.
  size_t p = pattern.find(op);
  ran = p != AnsiString::npos;
  if (!ran) return false;
  ++p;
  // A '=' right after the operator makes the test inclusive, so ">=5" passes for 5 and ">5" does
  // not.
  bool inclusive = p < pattern.size() && pattern[p] == '=';
  if (inclusive) ++p;
  while (p < pattern.size() && pattern[p] == ' ') ++p;
  size_t e = p;
  while (e < pattern.size() && pattern[e] != ' ' && pattern[e] != '&' && pattern[e] != '|') ++e;
  int c = CompareFilterValue(value, pattern.substr(p, e - p));
  if (op == '>') return inclusive ? c >= 0 : c > 0;
  return inclusive ? c <= 0 : c < 0;
}

// Matches '?' as any one byte and '*' as any run, byte by byte; a '!' anywhere sets neg, which
// inverts the final result.
bool Wildcard(const AnsiString& pattern, const AnsiString& value) {
  bool neg = false, result = false;
  size_t i = 0, j = 0;
  const size_t n = pattern.size(), m = value.size();
  for (;;) {
    if (i >= n) {
      result = j == m;
      break;
    }
    char ch = pattern[i];
    if (ch == '!') {
      neg = true;
      ++i;
      continue;
    }
    if (ch == '*') {
      while (i < n && pattern[i] == '*') ++i;
      AnsiString rest = pattern.substr(i);
      result = false;
      if (rest.empty()) {
        result = true;
        break;
      }
      // Tries each suffix of value from the empty one up to the one starting at j, so the star
      // takes the longest run that still lets the rest match. The rest goes through Matches, so
      // comparison operators in it are honoured as well.
      for (size_t k = m + 1; k-- > j;) {
        if (Matches(rest, value.substr(k))) {
          result = true;
          break;
        }
      }
      break;
    }
    // Value used up while the pattern still has a non-star byte: no match.
    if (j >= m) {
      result = false;
      break;
    }
    if (ch == '?' || ch == value[j]) {
      ++i;
      ++j;
      continue;
    }
    result = false;
    break;
  }
  return neg ? !result : result;
}

// The position of D, M and Y in the short date format: the order of the three
// numbers of a date text.
void DateOrder(int& dayAt, int& monthAt, int& yearAt) {
  // Each of D, M and Y is found at its first occurrence in the upper-cased short date format.
  // Sorting by position gives each one its index among the three numbers, so "dd/MM/yyyy" yields
  // day 0, month 1, year 2. If any letter is missing, month-day-year is used.
  AnsiString f = UpperCase(FormatSettings().ShortDateFormat);
  size_t d = f.find('D'), m = f.find('M'), y = f.find('Y');
  if (d == AnsiString::npos || m == AnsiString::npos || y == AnsiString::npos) {
    monthAt = 0;
    dayAt = 1;
    yearAt = 2;
    return;
  }
  std::vector<std::pair<size_t, int>> order{{d, 0}, {m, 1}, {y, 2}};
  std::sort(order.begin(), order.end());
  for (int i = 0; i < 3; ++i) {
    if (order[static_cast<size_t>(i)].second == 0) dayAt = i;
    if (order[static_cast<size_t>(i)].second == 1) monthAt = i;
    if (order[static_cast<size_t>(i)].second == 2) yearAt = i;
  }
}

// Needs two separators; the third number is everything after the second one, so "1/2/3/4" fails
// because "3/4" is not a number.
bool SplitDate(const AnsiString& s, char sep, int v[3]) {
  size_t a = s.find(sep);
  if (a == AnsiString::npos) return false;
  size_t b = s.find(sep, a + 1);
  if (b == AnsiString::npos) return false;
  return ParseUInt(s.substr(0, a), v[0]) && ParseUInt(s.substr(a + 1, b - a - 1), v[1]) &&
         ParseUInt(s.substr(b + 1), v[2]);
}

// The separator is the first of '/', '.' and '-' found, in that order. Returns 0 when the text
// cannot be split or the date does not encode.
TDateTime ShortDate(const AnsiString& s, bool us) {
  char sep = 0;
  for (char c : {'/', '.', '-'}) {
    if (s.find(c) != AnsiString::npos) {
      sep = c;
      break;
    }
  }
  int v[3];
  if (!sep || !SplitDate(s, sep, v)) return 0;
  // US order reads month/day/year, the other order day/month/year.
  int month = us ? v[0] : v[1], day = us ? v[1] : v[0], year = v[2];
  // Year 24 gives 2024 and 30 gives 1930.
  year += year < 26 ? 2000 : 1900;
  TDateTime d = 0;
  if (year > 9999 || !TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                                    static_cast<uint16_t>(day), d))
    return 0;
  return d;
}

}  // namespace

// ---- line-break codings

// The own file codes a CR as TAB and an LF as BS, so a TAB or a BS of the
// text itself cannot be written as it is. A text that holds either (or the
// escape byte) is written in the escaped form: ESC "t" for a TAB, ESC "b" for
// a BS and ESC "e" for ESC, its line breaks coded as always. A text without
// them is written as files have always held it, and files of old are read as
// they always were.
namespace {

constexpr char kEsc = '\x1b';

// True when s holds a TAB, a BS or the escape byte, the bytes that force the escaped form.
bool NeedsEscape(const AnsiString& s) {
  return s.find_first_of(AnsiString("\t\b") + kEsc) != AnsiString::npos;
}

}  // namespace

// Turns a text into its one-field file form; FileToLf reverses it.
AnsiString LfToFile(AnsiString s) {
  if (NeedsEscape(s)) {
    AnsiString out;
    // The 8 extra bytes only cover a few two-byte escapes; the string still grows as needed.
    out.reserve(s.size() + 8);
    for (char c : s) {
      switch (c) {
        case '\t':
          out += kEsc, out += 't';
          break;
        case '\b':
          out += kEsc, out += 'b';
          break;
        case kEsc:
          out += kEsc, out += 'e';
          break;
        case CR:
          out += '\t';
          break;
        case LF:
          out += '\b';
          break;
        default:
          out += c;
          break;
      }
    }
    return out;
  }
  // In the plain form only a text with a CR is rewritten; LFs are coded only when such a text
  // holds them, so a text with LFs but no CR is written unchanged.
  if (s.find(CR) == AnsiString::npos) return s;
  for (char& c : s) {
    if (c == CR) {
      c = '\t';
    } else if (c == LF) {
      c = '\b';
    }
  }
  return s;
}

// Decodes a field written by LfToFile. An escape byte selects the escaped form, while a BS or TAB
// selects the plain coding.
AnsiString FileToLf(AnsiString s, bool multiLine) {
  if (s.find(kEsc) != AnsiString::npos) {
    AnsiString out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      const char next = i + 1 < s.size() ? s[i + 1] : '\0';
      // Only ESC followed by 't', 'b' or 'e' is an escape; any other ESC is copied as a byte.
      if (c == kEsc && (next == 't' || next == 'b' || next == 'e')) {
        out += next == 't' ? '\t' : next == 'b' ? '\b' : kEsc;
        ++i;
      } else {
        out += c == '\t' ? CR : c == '\b' ? LF : c;
      }
    }
    s = std::move(out);
  } else if (s.find('\b') != AnsiString::npos || s.find('\t') != AnsiString::npos) {
    // A TAB marks the coding as well as a BS: a text whose line breaks are
    // CRs without LFs is written with TABs only.
    for (char& c : s) {
      if (c == '\t') {
        c = CR;
      } else if (c == '\b') {
        c = LF;
      }
    }
  }
  // A single-line field keeps only the text before the first line break.
  if (!multiLine) return GetNextLine(s, false);
  return s;
}

void LineFeedsToCSV(AnsiString& s) {
  // Wraps the whole field in quotes and turns each CR LF into a bare LF; quotes inside the text
  // are left as they are.
  s = "\"" + ReplaceAll(s, "\r\n", "\n") + "\"";
}

void CSVToLineFeeds(AnsiString& s) {
  // Turns every LF into CR LF; done only when an LF exists, so other texts are returned unchanged.
  if (s.find(LF) != AnsiString::npos) s = ReplaceAll(s, "\n", "\r\n");
}

void LineFeedsToJava(AnsiString& s) {
  // LFs are dropped and each CR becomes '~', so "a\r\nb" becomes "a~b".
  s = ReplaceAll(Without(s, LF), "\r", "~");
}

void JavaToLineFeeds(AnsiString& s) {
  // Every '~' becomes CR LF, including a '~' that was in the text itself.
  s = ReplaceAll(s, "~", "\r\n");
}

AnsiString LFToCLF(const AnsiString& s) {
  // LFs are dropped and each CR becomes the two characters backslash and n.
  return ReplaceAll(Without(s, LF), "\r", "\\n");
}

AnsiString CLFToLF(const AnsiString& s) {
  // Each backslash-n pair becomes a single CR, with no LF added.
  return ReplaceAll(s, "\\n", "\r");
}

AnsiString LineFeedsToXLS(const AnsiString& s) {
  // CRs are dropped, keeping the LFs as the line breaks.
  return Without(s, CR);
}

AnsiString HTMLLineBreaks(const AnsiString& s) {
  // Each CR becomes "<br>"; any LF after it stays in the text.
  if (s.find(CR) == AnsiString::npos) return s;
  return ReplaceAll(s, "\r", "<br>");
}

AnsiString LineBreaksToBR(const AnsiString& s, bool convertCR) {
  // LFs are always dropped; CRs become "<BR>" when convertCR is set and are removed otherwise.
  AnsiString t = Without(s, LF);
  return convertCR ? ReplaceAll(t, "\r", "<BR>") : Without(t, CR);
}

// ---- lines and tokens

AnsiString GetNextLine(AnsiString& s, bool multiLine) {
  // A line ends at a CR, and an LF right after it is consumed too; a bare LF does not end a line.
  // With no CR the whole text is the line and s is left empty.
  size_t p = s.find(CR);
  AnsiString line;
  if (p == AnsiString::npos) {
    line = s;
    s.clear();
  } else {
    line = s.substr(0, p);
    size_t cut = p + 1;
    if (cut < s.size() && s[cut] == LF) ++cut;
    s.erase(0, cut);
  }
  // In single-line mode the rest of s is discarded, so one call uses up the text.
  if (!multiLine) s.clear();
  return line;
}

int LinesInText(const AnsiString& s, bool multiLine) {
  if (!multiLine) return 1;
  // Counts CRs only, so "a\r\nb\r\nc" has 3 lines; an empty text still counts as 1.
  return 1 + static_cast<int>(std::count(s.begin(), s.end(), CR));
}

AnsiString GetToken(AnsiString& s, const AnsiString& sep) {
  // An empty or absent separator returns an empty token and leaves s untouched.
  size_t p = sep.empty() ? AnsiString::npos : s.find(sep);
  if (p == AnsiString::npos) return AnsiString();
  AnsiString token = s.substr(0, p);
  // Erases the token plus exactly one character, the first of the separator.
  s.erase(0, p + 1);
  return token;
}

int VarPos(const AnsiString& sub, const AnsiString& s, int& pos) {
  // Stores the result of Pos in pos and returns the same value.
  pos = Pos(sub, s);
  return pos;
}

int FIPos(const AnsiString& sub, const AnsiString& s) {
  // Only s is upper-cased, so sub must already be upper case to match.
  return Pos(sub, UpperCase(s));
}

// Returns the first byte of s that appears anywhere in chars, or 0 when none does.
char FirstChar(const AnsiString& chars, const AnsiString& s) {
  for (char c : s)
    if (chars.find(c) != AnsiString::npos) return c;
  return 0;
}

// A doubled ch is an escaped literal and is skipped as a pair. With ch '\'' the text "a''b'c"
// gives index 4, and "'''" gives index 2.
size_t SingleCharFrom(char ch, const AnsiString& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] != ch) continue;
    if (i + 1 < s.size() && s[i + 1] == ch) {
      ++i;
      continue;
    }
    return i;
  }
  return AnsiString::npos;
}

int SinglePos(char ch, const AnsiString& s) {
  const size_t at = SingleCharFrom(ch, s, 0);
  // Converts to a 1-based position with 0 for none, like Pos.
  return at == AnsiString::npos ? 0 : static_cast<int>(at) + 1;
}

// Each search resumes one byte after the last hit, so escaped pairs are never counted.
int NumSingleChar(char ch, const AnsiString& s) {
  int count = 0;
  for (size_t at = SingleCharFrom(ch, s, 0); at != AnsiString::npos; at = SingleCharFrom(ch, s, at + 1))
    ++count;
  return count;
}

AnsiString DoubleToSingleChar(char ch, const AnsiString& s) {
  // Pairs are taken from the left, so a run of 2n marks gives n and a run of
  // 2n + 1 gives n + 1; a mark at the start is a mark like any other.
  AnsiString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == ch && i + 1 < s.size() && s[i + 1] == ch) ++i;
  }
  return out;
}

// Joins the strings with no separator between them; a null list gives an empty text.
AnsiString StringListToText(const TStrings* list) {
  AnsiString out;
  if (!list) return out;
  for (int i = 0; i < list->Count(); ++i) out += list->Strings(i);
  return out;
}

void StringToPassword(AnsiString& s, char ch) {
  // Replaces every byte with ch, keeping the length.
  std::fill(s.begin(), s.end(), ch);
}

// Converts bytes from 0x80 up through the table; ASCII is kept.
void StringToOem(AnsiString& s) {
  for (char& c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) c = static_cast<char>(kAnsiToOem[b - 0x80]);
  }
}

// The reverse of StringToOem using the second table; bytes outside either table's mapping come
// back as '?'.
void OemToString(AnsiString& s) {
  for (char& c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) c = static_cast<char>(kOemToAnsi[b - 0x80]);
  }
}

AnsiString RectString(const TRect& r) {
  // A rectangle of 1, 2, 3, 4 is written as "[1:2][3:4]".
  return "[" + IntToStr(r.Left) + ":" + IntToStr(r.Top) + "][" + IntToStr(r.Right) + ":" +
         IntToStr(r.Bottom) + "]";
}

bool IsInGridRect(const TGridRect& rect, int col, int row) {
  // All four bounds are inclusive.
  return col >= rect.Left && col <= rect.Right && row >= rect.Top && row <= rect.Bottom;
}

// Reads a name such as "R12C3" case-insensitively, giving X 3 and Y 12. At least four characters
// are needed and both numbers must be plain digits.
bool NameToCell(const AnsiString& name, TPoint& point) {
  AnsiString u = UpperCase(name);
  if (u.size() < 4 || u[0] != 'R') return false;
  size_t c = u.find('C', 1);
  if (c == AnsiString::npos) return false;
  int row, col;
  if (!ParseUInt(u.substr(1, c - 1), row) || !ParseUInt(u.substr(c + 1), col)) return false;
  point.X = col;
  point.Y = row;
  return true;
}

// ---- URLs and text kinds

bool IsURL(const AnsiString& s) {
  // Either marker may appear anywhere in the text, not only at its start.
  return s.find("://") != AnsiString::npos || s.find("mailto:") != AnsiString::npos;
}

// Removes everything up to and including the first "://"; only when that is absent is "mailto:"
// and what precedes it removed.
void StripURLProtocol(AnsiString& s) {
  size_t p = s.find("://");
  if (p != AnsiString::npos) {
    s.erase(0, p + 3);
    return;
  }
  p = s.find("mailto:");
  if (p != AnsiString::npos) s.erase(0, p + 7);
}

TTextType TextType(AnsiString s, bool htmlEnabled) {
  // The appended blank keeps s[0] valid for an empty text, which is then plain text.
  s += ' ';
  if (s[0] == '=') return ttFormula;
  if (s.size() > 1 && s[0] == '{' && s[1] == '\\') return ttRTF;
  if (htmlEnabled) {
    AnsiString u = UpperCase(s);
    // Any closing tag, or a tag starting with B or I (upper or lower case), marks the text as
    // HTML; this is checked only when HTML is enabled.
    if (u.find("</") != AnsiString::npos || u.find("<B") != AnsiString::npos ||
        u.find("<I") != AnsiString::npos)
      return ttHTML;
  }
  return ttText;
}

// Classifies a text as an integer, a float or a string using the locale separators. Minus signs
// are counted but their position is not checked.
TAutoType IsType(const AnsiString& s) {
  if (s.empty()) return atString;
  const char ts = FormatSettings().ThousandSeparator, ds = FormatSettings().DecimalSeparator;
  bool isInt = true, isFloat = true;
  int minus = 0, decimals = 0, lastSep = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const int pos = static_cast<int>(i) + 1;
    if (c == '-') ++minus;
    if (c == ds) ++decimals;
    if (!(c == '-' || IsDigit(c))) isInt = false;
    if (!(IsDigit(c) || c == '-' || c == ts || c == ds)) isFloat = false;
    if (c == ts) {
      // A thousand separator may not come first and needs at least two characters before the next
      // one. With ',' as the separator, "1,2,3" is a string because its separators are two
      // positions apart.
      if (pos == 1 || (lastSep > 0 && pos - lastSep < 3)) isFloat = false;
      lastSep = pos;
    }
  }
  // More than one minus or more than one decimal separator makes it a string, even when each
  // character alone is allowed.
  if (minus > 1 || decimals >= 2) return atString;
  if (isInt) return atNumeric;
  if (isFloat) return atFloat;
  return atString;
}

// Normalises a number text to digits, '.' and a leading '-'. With ',' and '.' as separators,
// "$1,234.50" gives "1234.50" and "(12)" gives "-12".
AnsiString RemoveSeps(const AnsiString& s) {
  AnsiString t = Trim(s);
  if (t.empty()) return AnsiString();
  const char ts = FormatSettings().ThousandSeparator, ds = FormatSettings().DecimalSeparator;
  bool negative = t.size() >= 2 && t.front() == '(' && t.back() == ')';
  // Leading bytes that are not digits or separators are removed, keeping at least one byte; a '-'
  // among them marks the result negative.
  while (t.size() >= 2 && !IsDigit(t[0]) && t[0] != ts && t[0] != ds) {
    if (t[0] == '-') negative = true;
    t.erase(0, 1);
  }
  AnsiString out;
  for (char c : t) {
    if (c == ts && c != ds) continue;
    if (c == ds) {
      out += '.';
      continue;
    }
    // Copying stops at the first other byte, such as the ')' of a bracketed negative.
    if (!(IsDigit(c) || c == '-' || c == '.')) break;
    out += c;
  }
  if (negative) out = "-" + out;
  return out;
}

AnsiString FixDecimalSeparator(AnsiString s) {
  // Only the first comma is replaced, which is enough for one decimal separator.
  if (FormatSettings().DecimalSeparator == ',') {
    size_t p = s.find(',');
    if (p != AnsiString::npos) s[p] = '.';
  }
  return s;
}

AnsiString HTMLColor(TColor color) {
  // The low byte is written first, so 0x00FF8000 gives "0080FF"; bits above the low 24 are
  // ignored.
  auto v = static_cast<uint32_t>(color);
  return Format("%.2X%.2X%.2X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// ---- dates

TDateTime StrToShortdateUS(const AnsiString& s) {
  return ShortDate(s, true);
}

TDateTime StrToShortDateEU(const AnsiString& s) {
  return ShortDate(s, false);
}

// Reads a date in the locale's date separator and D/M/Y order. Two-digit years are taken as they
// are, not widened, and the outputs are set only when a date encodes.
bool ParseFilterDate(const AnsiString& s, TDateTime& date) {
  int dayAt = 0, monthAt = 1, yearAt = 2;
  DateOrder(dayAt, monthAt, yearAt);
  int v[3];
  if (!SplitDate(s, FormatSettings().DateSeparator, v)) return false;
  // The values picked here come from DateOrder.
  int day = v[dayAt], month = v[monthAt], year = v[yearAt];
  if (day >= 32 || month >= 13 || year > 9999) return false;
  return TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                       date);
}

// Exactly one non-zero unit among years, months and days steps the date by that unit; any other
// mix, including all zero, adds step instead.
TDateTime GetNextDate(TDateTime base, int years, int months, int days, TDateTime step) {
  uint16_t y, m, d;
  DecodeDate(base, y, m, d);
  const TDateTime time = base - static_cast<long long>(base);
  // Day steps add to the serial value directly, so the time of day is kept.
  if (days != 0 && years == 0 && months == 0) return base + days;
  if (years != 0 && months == 0 && days == 0)
    return EncodeDate(static_cast<uint16_t>(y + years), m, d) + time;
  if (months != 0 && years == 0 && days == 0) {
    // The month carries into the year only once, so a step of one to eleven months wraps
    // correctly: month 11 plus 3 gives month 2 of the next year.
    int nm = m + months, ny = y;
    if (nm < 1) {
      nm += 12;
      --ny;
    } else if (nm > 12) {
      nm -= 12;
      ++ny;
    }
    return EncodeDate(static_cast<uint16_t>(ny), static_cast<uint16_t>(nm), d) + time;
  }
  return base + step;
}

// ---- filter matching

bool MatchStrEx(AnsiString filter, const AnsiString& value, bool caseSensitive) {
  // Blanks around '&', ';' and '^' are removed first, so "a* & b*" becomes "a*&b*" and the terms
  // carry no stray blanks.
  filter = Trim(filter);
  for (const char* op : {"&", ";", "^"}) {
    filter = ReplaceAll(filter, AnsiString(" ") + op, op);
    while (filter.find(AnsiString(" ") + op) != AnsiString::npos)
      filter = ReplaceAll(filter, AnsiString(" ") + op, op);
    while (filter.find(AnsiString(op) + " ") != AnsiString::npos)
      filter = ReplaceAll(filter, AnsiString(op) + " ", op);
  }
  bool result = false;
  bool first = true;
  char op = 0;
  size_t i = 0;
  for (;;) {
    // Terms are combined strictly left to right with no precedence: '&' is AND, while ';' and '^'
    // are both OR. The terms passed on never hold these three characters.
    size_t e = filter.find_first_of("&;^", i);
    AnsiString term = filter.substr(i, e == AnsiString::npos ? AnsiString::npos : e - i);
    bool m = MatchStr(term, value, caseSensitive);
    if (first) {
      result = m;
      first = false;
    } else if (op == '&') {
      result = result && m;
    } else {
      result = result || m;
    }
    if (e == AnsiString::npos) break;
    op = filter[e];
    i = e + 1;
  }
  return result;
}

bool MatchStr(const AnsiString& pattern, const AnsiString& value, bool caseSensitive) {
  if (caseSensitive) return Matches(pattern, value);
  // Case-insensitive matching upper-cases both sides with the Windows-1252 mapping.
  return Matches(AnsiUpper(pattern), AnsiUpper(value));
}

// Combines the '>' and '<' tests with the wildcard match of the whole pattern.
bool Matches(const AnsiString& pattern, const AnsiString& value) {
  bool greaterRan, lessRan;
  bool greater = CompareTest(pattern, '>', value, greaterRan);
  bool less = CompareTest(pattern, '<', value, lessRan);
  // With a '!' in the pattern, an absent comparison test counts as passed.
  if (pattern.find('!') != AnsiString::npos) {
    if (!greaterRan) greater = greaterRan = true;
    if (!lessRan) less = lessRan = true;
  }
  const bool hasGt = pattern.find('>') != AnsiString::npos, hasLt = pattern.find('<') != AnsiString::npos;
  // A '^' with either operator returns the OR of the two tests.
  if (pattern.find('^') != AnsiString::npos && (hasGt || hasLt) && (greaterRan || lessRan))
    return greater || less;
  // A '&' with both operators makes a range, so ">5&<10" passes only between 5 and 10.
  if (pattern.find('&') != AnsiString::npos && hasGt && hasLt) return greater && less;
  // A passed test matches at once; a failed one falls through to the wildcard match of the whole
  // pattern.
  if (hasGt && greater) return true;
  if (hasLt && less) return true;
  return Wildcard(pattern, value);
}

// Title-cases ASCII letters; bytes from 0x80 up and non-letters are copied unchanged.
AnsiString ShiftCase(const AnsiString& s) {
  AnsiString out = s;
  const size_t n = s.size();
  size_t mcAt = s.find(" Mc");
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (!std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) continue;
    bool up = i == 0;
    if (!up) {
      const char prev = s[i - 1];
      // A letter at the start or after a blank, apostrophe, comma, hyphen or period is
      // upper-cased, so "o'neil-smith" gives "O'Neil-Smith".
      up = prev == ' ' || prev == '\'' || prev == ',' || prev == '-' || prev == '.';
    }
    // "Mc" at the start, or after the first " Mc", upper-cases the letter that follows, giving
    // "McDonald".
    if (i == 2 && s.compare(0, 2, "Mc") == 0) up = true;
    if (mcAt != AnsiString::npos && i == mcAt + 3) up = true;
    // In the last three positions, a letter after " I" or " II" stays upper, so a trailing " II"
    // or " III" keeps its capitals.
    if (i + 3 >= n &&
        ((i >= 2 && s.compare(i - 2, 2, " I") == 0) || (i >= 3 && s.compare(i - 3, 3, " II") == 0)))
      up = true;
    out[i] = up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// ---- drawing

namespace {

// Pixels whose RGB equals the top-left pixel are painted in color, alpha ignored, on an ARGB32
// copy. The source image is not changed.
void DrawImageTransp(TCanvas* canvas, const QImage& image, TColor color, const TRect& rect) {
  if (!canvas || image.isNull()) return;
  QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = keyed.pixel(0, 0) & 0xFFFFFF, fill = ToQColor(color).rgb();
  for (int y = 0; y < keyed.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = fill;
  }
  gui::DrawImage(canvas, rect, keyed);
}

}  // namespace

void DrawBitmapTransp(TCanvas* canvas, const TBitmap* bitmap, TColor color, const TRect& rect) {
  // A null or empty bitmap draws nothing.
  if (bitmap && !bitmap->Empty()) DrawImageTransp(canvas, bitmap->Image(), color, rect);
}

void DrawBitmapResourceTransp(TCanvas* canvas, TColor color, const TRect& rect, const AnsiString& name) {
  // A resource that does not load gives a null image, which DrawImageTransp ignores.
  DrawImageTransp(canvas, gui::LoadBitmapResource(name), color, rect);
}

void DrawErrorLines(TControl*, TCanvas* canvas, const AnsiString& text, const TRect& rect, int yOffset,
                    int errStart, int errLength) {
  // errStart is 0-based and counts characters of text; nothing is drawn for a negative start or a
  // length of zero or less.
  if (!canvas || errLength <= 0 || errStart < 0) return;
  // Character positions as a single-line edit of the rectangle shows them.
  const int n = static_cast<int>(text.size());
  auto xOf = [&](int i) { return rect.Left + canvas->TextWidth(text.substr(0, static_cast<size_t>(i))); };
  // A start past the text end is placed 4 pixels right of the text end.
  const int startX = errStart >= n ? xOf(n) + 4 : xOf(errStart);
  const int end = errStart + errLength;
  // An end past the text ends 4 pixels right of the text, or at the start point when the start
  // itself lies beyond the text.
  const int endX = end > n ? (errStart >= n ? startX : xOf(n) + 4) : xOf(end);
  const int y = rect.Top + yOffset + 3;
  std::vector<TPoint> wave;
  bool low = false;
  int x = startX;
  // Points alternate between y and y + 3 every 3 pixels. For startX 10 and endX 16 they fall at
  // 10, 13, 16 and a last one at 19, so the wave always runs one step past endX.
  for (; x <= endX; x += 3) {
    wave.push_back(Point(x, y + (low ? 3 : 0)));
    low = !low;
  }
  wave.push_back(Point(x, y + (low ? 3 : 0)));
  // The pen is copied first and restored afterwards, so the caller's colour and width survive the
  // red 2-pixel wave.
  TPen keep;
  keep.Assign(*canvas->Pen());
  canvas->Pen()->SetColor(clRed);
  canvas->Pen()->SetWidth(2);
  canvas->Polyline(wave);
  canvas->Pen()->Assign(keep);
}

// ---- tag helpers

AnsiString StripTags(const AnsiString& s) {
  // Removes each '<' ... '>' span; a '<' with no '>' after it and everything after it are kept as
  // text.
  AnsiString out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<') {
      size_t e = s.find('>', i);
      if (e == AnsiString::npos) {
        out += s.substr(i);
        break;
      }
      i = e + 1;
      continue;
    }
    out += s[i++];
  }
  return out;
}

AnsiString StripHTMLTags(const AnsiString& s) {
  AnsiString t = s;
  // <BR> and <HR> are matched case-insensitively on an upper-case twin u and become CR LF before
  // the other tags are removed. Both strings receive the same edit, so their positions stay
  // aligned.
  for (const char* tag : {"<BR>", "<HR>"}) {
    AnsiString u = UpperCase(t);
    size_t p;
    while ((p = u.find(tag)) != AnsiString::npos) {
      t.replace(p, 4, "\r\n");
      u.replace(p, 4, "\r\n");
    }
  }
  return StripTags(t);
}

// Gives the 1-based raw position right after n - 1 visible characters, before any tag that follows
// them. Returns the text length plus one when the text holds exactly n - 1 visible characters, and
// 0 when n is below 1 or out of range.
int VisibleToRawPos(const AnsiString& s, int n) {
  if (n < 1) return 0;
  int visible = 0;
  bool inTag = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!inTag && visible == n - 1) return static_cast<int>(i) + 1;
    if (inTag) {
      if (s[i] == '>') inTag = false;
    } else if (s[i] == '<' && s.find('>', i) != AnsiString::npos) {
      inTag = true;
    } else {
      ++visible;
    }
  }
  if (visible == n - 1) return static_cast<int>(s.size()) + 1;
  return 0;
}

// start is a 0-based index and the result a 1-based position, 0 when not found. A start past the
// end, an empty word or a negative start also give 0.
int FindWordFrom(const AnsiString& word, const AnsiString& text, int start, int& pos, bool caseSensitive) {
  AnsiString w = caseSensitive ? word : AnsiUpper(word);
  AnsiString t = caseSensitive ? text : AnsiUpper(text);
  pos = 0;
  if (w.empty() || start < 0 || start > static_cast<int>(t.size())) return 0;
  size_t p = t.find(w, static_cast<size_t>(start));
  if (p != AnsiString::npos) pos = static_cast<int>(p) + 1;
  return pos;
}

// Raw 1-based position of the n-th visible character, 0 when there is none.
static int RawPosOfVisible(const AnsiString& s, int n) {
  // Returns the raw position of the visible character itself, after any tags before it. A '<' with
  // no '>' is counted as visible, as in VisibleToRawPos.
  int visible = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      size_t e = s.find('>', i);
      if (e != AnsiString::npos) {
        i = e;
        continue;
      }
    }
    if (++visible == n) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Surrounds every non-overlapping occurrence of word in the visible text with the tag, leaving
// existing tags in place.
AnsiString WrapInTag(const AnsiString& s, const AnsiString& word, const AnsiString& tag, bool caseSensitive) {
  if (word.empty()) return s;
  // Positions count the visible characters, the same way VisibleToRawPos does.
  const AnsiString plain = StripTags(s);
  AnsiString out = s;
  int from = 0, p = 0;
  while (FindWordFrom(word, plain, from, p, caseSensitive) > 0) {
    const int end = p + static_cast<int>(word.size());
    // The opening tag goes right before the first character (inside tags that
    // open before it), the closing one right after the last (before tags that
    // follow), so that marks nest and adjacent words get marks of their own.
    int raw = RawPosOfVisible(out, p);
    if (raw <= 0) break;
    out.insert(static_cast<size_t>(raw - 1), "<" + tag + ">");
    raw = VisibleToRawPos(out, end);
    if (raw <= 0) break;
    out.insert(static_cast<size_t>(raw - 1), "</" + tag + ">");
    // Resumes at the 0-based index right after the word. In plain "abcab" with word "ab", the
    // first hit is at 1, from becomes 2 and the next hit is at 4.
    from = end - 1;
  }
  return out;
}

// Removes the exact forms <TAG> and </TAG> in any case; a tag with attributes is left.
AnsiString RemoveTag(const AnsiString& s, const AnsiString& tag) {
  AnsiString out = s;
  for (const AnsiString& t : {"<" + UpperCase(tag) + ">", "</" + UpperCase(tag) + ">"}) {
    AnsiString u = UpperCase(out);
    size_t p;
    while ((p = u.find(t)) != AnsiString::npos) {
      out.erase(p, t.size());
      u.erase(p, t.size());
    }
  }
  return out;
}

AnsiString AnsiUpper(const AnsiString& s) {
  AnsiString out = s;
  // Upper-cases byte by byte, independent of the C locale.
  for (char& c : out) c = static_cast<char>(Upper1252(static_cast<unsigned char>(c)));
  return out;
}

// ---- number and date texts

bool TryStrToFloatDot(std::string_view s, double& value) {
  // Blanks and control characters around the number are trimmed, as Trim does.
  while (!s.empty() && uint8_t(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && uint8_t(s.back()) <= ' ') s.remove_suffix(1);
  // After an optional sign, only digits, '.', 'e', 'E', '+' and '-' are allowed, and at least one
  // digit must occur, so "1,5" and "inf" fail.
  const std::string_view t = s;
  if (t.empty()) return false;
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  bool digits = false;
  for (size_t k = i; k < t.size(); ++k) {
    char c = t[k];
    if (IsDigit(c)) {
      digits = true;
    } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
      return false;
    }
  }
  if (!digits) return false;
  // A leading '+' is skipped because std::from_chars does not accept it; a leading '-' is passed
  // on.
  const char* b = t.data() + (t[0] == '+' ? 1 : 0);
  const char* e = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(b, e, value, std::chars_format::general);
  // Succeeds only when the whole text is consumed, so "1e" or "1.2.3" fail.
  return ec == std::errc() && ptr == e;
}

bool TryStrToTimeLocale(const AnsiString& s, TDateTime& value) {
  AnsiString t = UpperCase(Trim(s));
  bool pm = false, am = false;
  // A trailing AM or PM, in any case, is removed before the numbers are read.
  if (t.size() > 2 && (t.compare(t.size() - 2, 2, "PM") == 0 || t.compare(t.size() - 2, 2, "AM") == 0)) {
    pm = t.compare(t.size() - 2, 2, "PM") == 0;
    am = !pm;
    t = Trim(t.substr(0, t.size() - 2));
  }
  int parts[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  // Needs hour and minute, with seconds optional; each part must be plain digits.
  while (n < 3) {
    size_t e = t.find(':', i);
    if (!ParseUInt(t.substr(i, e == AnsiString::npos ? AnsiString::npos : e - i), parts[n])) return false;
    ++n;
    if (e == AnsiString::npos) break;
    i = e + 1;
  }
  if (n < 2) return false;
  int h = parts[0];
  if (am || pm) {
    if (h < 1 || h > 12) return false;
    // With AM or PM the hour must be 1 to 12: 12 AM gives 0, 12 PM gives 12 and 1 PM gives 13.
    h = h % 12 + (pm ? 12 : 0);
  }
  if (h > 23 || parts[1] > 59 || parts[2] > 59) return false;
  // Milliseconds are always 0.
  value = EncodeTime(static_cast<uint16_t>(h), static_cast<uint16_t>(parts[1]),
                     static_cast<uint16_t>(parts[2]), 0);
  return true;
}

bool TryStrToDateLocale(const AnsiString& s, TDateTime& value) {
  AnsiString t = Trim(s);
  AnsiString timePart;
  // Text after the first blank is read as a time and added to the date.
  size_t sp = t.find(' ');
  if (sp != AnsiString::npos) {
    timePart = t.substr(sp + 1);
    t = t.substr(0, sp);
  }
  int dayAt = 1, monthAt = 0, yearAt = 2;
  DateOrder(dayAt, monthAt, yearAt);
  int v[3];
  const char sep = FormatSettings().DateSeparator;
  int year;
  // With only one separator the text is day and month in locale order, with the current year:
  // under day-first order "5/3" is 5 March.
  if (std::count(t.begin(), t.end(), sep) == 1) {
    // Day and month alone: this year, as the runtime's parser does.
    size_t a = t.find(sep);
    int p0, p1;
    if (!ParseUInt(t.substr(0, a), p0) || !ParseUInt(t.substr(a + 1), p1)) return false;
    uint16_t y, m, d;
    DecodeDate(Now(), y, m, d);
    const bool dayFirst = dayAt < monthAt;
    v[dayAt] = dayFirst ? p0 : p1;
    v[monthAt] = dayFirst ? p1 : p0;
    year = y;
  } else {
    if (!SplitDate(t, sep, v)) return false;
    year = v[yearAt];
    const AnsiString yearText = t.substr(t.rfind(sep) + 1);
    // A year of at most two digits in the last place is widened: 49 gives 2049 and 50 gives 1950.
    if (yearAt == 2 && Trim(yearText).size() <= 2) year += year < 50 ? 2000 : 1900;
  }
  // These range checks come before encoding; TryEncodeDate then rejects days a month lacks, such
  // as 31 April.
  if (year > 9999 || v[monthAt] > 12 || v[dayAt] > 31) return false;
  TDateTime d;
  if (!TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(v[monthAt]),
                     static_cast<uint16_t>(v[dayAt]), d))
    return false;
  if (!timePart.empty()) {
    TDateTime tm;
    // A time part that does not parse fails the whole text, leaving value unchanged.
    if (!TryStrToTimeLocale(timePart, tm)) return false;
    d += tm;
  }
  value = d;
  return true;
}

AnsiString DateToStrLocale(TDateTime value) {
  // Formats with the locale settings that the parsers here also use.
  return DateToStr(value, FormatSettings());
}

AnsiString TimeToStrLocale(TDateTime value) {
  // Uses the long time format, so seconds are shown when that format includes them.
  return FormatDateTime(FormatSettings().LongTimeFormat, value);
}
