#include "platform/office/xlsxformula.h"

#include <cstdint>

#include "platform/office/xlsxfile.h"

namespace office {

namespace {

// Characters that continue a name, a function or a number: a reference is
// only a reference where none of them stands before or after it.
bool NameChar(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
         ch == '.' || ch == '\\' || ch == '?' || u >= 0x80;
}

bool Letter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool Digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// One coordinate of a reference: a column's letters or a row's number, with
// the "$" that fixes it.
struct TCoord {
  bool fixed = false;
  int value = 0;
  size_t end = 0;
};

bool ColumnAt(std::string_view s, size_t i, TCoord& c) {
  c.fixed = i < s.size() && s[i] == '$';
  size_t j = i + (c.fixed ? 1 : 0);
  const size_t from = j;
  int value = 0;
  while (j < s.size() && Letter(s[j])) {
    if (j - from == 3) return false;
    value = value * 26 + ((s[j] & ~0x20) - 'A' + 1);
    ++j;
  }
  if (j == from || value > kXlsxMaxCols) return false;
  c.value = value;
  c.end = j;
  return true;
}

bool RowAt(std::string_view s, size_t i, TCoord& c) {
  c.fixed = i < s.size() && s[i] == '$';
  size_t j = i + (c.fixed ? 1 : 0);
  const size_t from = j;
  int64_t value = 0;
  while (j < s.size() && Digit(s[j])) {
    value = value * 10 + (s[j] - '0');
    if (value > kXlsxMaxRows) return false;
    ++j;
  }
  if (j == from || value < 1) return false;
  c.value = int(value);
  c.end = j;
  return true;
}

// Where a reference ends it must not run on into a name, a function's
// parenthesis or a sheet's "!".
bool EndsThere(std::string_view s, size_t end) {
  return end >= s.size() || (!NameChar(s[end]) && s[end] != '(' && s[end] != '!' && s[end] != '$');
}

// The coordinate moved, as it is written (column letters in upper case, as
// the format writes them); false when it left the sheet.
bool Moved(const TCoord& c, int by, bool column, std::string& out) {
  const int64_t v = int64_t(c.value) + (c.fixed ? 0 : by);
  if (v < 1 || v > (column ? kXlsxMaxCols : kXlsxMaxRows)) return false;
  if (c.fixed) out += '$';
  out += column ? ColumnName(int(v)) : std::to_string(v);
  return true;
}

// A cell ("B$2") at i: its column and row; false when there is none there.
bool CellAt(std::string_view s, size_t i, TCoord& col, TCoord& row) {
  return ColumnAt(s, i, col) && col.end < s.size() && (Digit(s[col.end]) || s[col.end] == '$') &&
         RowAt(s, col.end, row);
}

// The reference at i, moved, appended to out; the index after it, or i when
// there is no reference there.
size_t ShiftReferenceAt(std::string_view s, size_t i, int rows, int cols, std::string& out) {
  TCoord c1, r1, c2, r2;
  std::string moved;
  bool ok = true;
  if (CellAt(s, i, c1, r1)) {
    size_t end = r1.end;
    const bool range =
        end + 1 < s.size() && s[end] == ':' && CellAt(s, end + 1, c2, r2) && EndsThere(s, r2.end);
    if (!range && !EndsThere(s, end)) return i;
    ok = Moved(c1, cols, true, moved) && Moved(r1, rows, false, moved);
    if (range) {
      moved += ':';
      ok = ok && Moved(c2, cols, true, moved) && Moved(r2, rows, false, moved);
      end = r2.end;
    }
    out += ok ? moved : "#REF!";
    return end;
  }
  // Whole columns ("A:C") and whole rows ("$2:5").
  const bool columns = ColumnAt(s, i, c1) && c1.end < s.size() && s[c1.end] == ':' &&
                       ColumnAt(s, c1.end + 1, c2) && EndsThere(s, c2.end) &&
                       !(c2.end < s.size() && Digit(s[c2.end]));
  if (columns) {
    ok = Moved(c1, cols, true, moved);
    moved += ':';
    ok = ok && Moved(c2, cols, true, moved);
    out += ok ? moved : "#REF!";
    return c2.end;
  }
  const bool wholeRows = RowAt(s, i, r1) && r1.end < s.size() && s[r1.end] == ':' &&
                         RowAt(s, r1.end + 1, r2) && EndsThere(s, r2.end);
  if (wholeRows) {
    ok = Moved(r1, rows, false, moved);
    moved += ':';
    ok = ok && Moved(r2, rows, false, moved);
    out += ok ? moved : "#REF!";
    return r2.end;
  }
  return i;
}

// The end of a quoted run that starts at i ("text" or 'sheet'), a doubled
// quote standing for one.
size_t QuotedEnd(std::string_view s, size_t i) {
  const char quote = s[i];
  size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == quote) {
      if (j + 1 < s.size() && s[j + 1] == quote) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();
}

}  // namespace

std::string ShiftFormula(std::string_view s, int rows, int cols) {
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    if (ch == '"' || ch == '\'') {
      const size_t end = QuotedEnd(s, i);
      out.append(s.substr(i, end - i));
      i = end;
    } else if (ch == '[') {
      // Table references and the books of external references, nested.
      size_t j = i, depth = 0;
      do {
        if (s[j] == '[') ++depth;
        if (s[j] == ']') --depth;
        ++j;
      } while (j < s.size() && depth > 0);
      out.append(s.substr(i, j - i));
      i = j;
    } else if (ch == '#') {
      // An error value (#REF!, #N/A, #DIV/0!).
      size_t j = i + 1;
      while (j < s.size() && (NameChar(s[j]) || s[j] == '/' || s[j] == '!')) ++j;
      out.append(s.substr(i, j - i));
      i = j;
    } else if ((Letter(ch) || Digit(ch) || ch == '$') && (i == 0 || !NameChar(s[i - 1]))) {
      const size_t end = ShiftReferenceAt(s, i, rows, cols, out);
      if (end != i) {
        i = end;
        continue;
      }
      // No reference: the name, function or number as a whole (a number's
      // exponent included, so that 1E5 is no cell E5).
      size_t j = i;
      if (Digit(ch)) {
        while (j < s.size() && (Digit(s[j]) || s[j] == '.')) ++j;
        if (j < s.size() && (s[j] == 'E' || s[j] == 'e')) {
          size_t k = j + 1;
          if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
          if (k < s.size() && Digit(s[k])) {
            j = k;
            while (j < s.size() && Digit(s[j])) ++j;
          }
        }
      } else if (ch == '$') {
        ++j;
      }
      while (j < s.size() && NameChar(s[j])) ++j;
      out.append(s.substr(i, j - i));
      i = j;
    } else {
      out += ch;
      ++i;
    }
  }
  return out;
}

}  // namespace office
