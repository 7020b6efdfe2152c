// Helpers shared by the grid's exchange and printing units.
#include "grid/exchange.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

namespace gridexchange {

void CellAlignment(TRirIrovevEdod* grid, int ACol, int ARow, TAlignment& HAlign, TVAlignment& VAlign) {
  VAlign = grid->VAlignment();
  HAlign = taLeftJustify;
  const int real = grid->RemapCol(ACol);
  if (grid->AutoNumAlign()) {
    AnsiString text = grid->Cells(real, ARow);
    if (!text.empty() && text[0] == '=') {
      grid->CalcCell(real, ARow);
      text = grid->Cells(real, ARow);
    }
    TAutoType kind = IsType(text);
    if (kind == atNumeric || kind == atFloat) HAlign = taRightJustify;
  }
  grid->GetCellAlign(real, ARow, HAlign, VAlign);
}

TAlignment CellHAlignment(TRirIrovevEdod* grid, int ACol, int ARow) {
  TAlignment h;
  TVAlignment v;
  CellAlignment(grid, ACol, ARow, h, v);
  return h;
}

int16_t Percent(int64_t done, int64_t total) {
  if (total < 1) total = 1;
  double p = std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  return static_cast<int16_t>(std::clamp(p, 0.0, 100.0));
}

void TProgress::Report(int64_t done, int64_t total) {
  if (!grid_->OnFileProgress) return;
  int p = Percent(done, total);
  if (p == last_) return;
  last_ = p;
  grid_->OnFileProgress(grid_, static_cast<int16_t>(p));
}

int64_t LenientInt(const AnsiString& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    int digit;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isdigit(c)) digit = c - '0';
    else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
    else break;
    value = std::min(value * base + digit, kLimit);
  }
  return negative ? -value : value;
}

AnsiString RichToPlain(const AnsiString& rtf) {
  AnsiString out;
  // Depth of each open group and whether its text is skipped (tables,
  // pictures, "\*" destinations).
  std::vector<bool> skipping{false};
  static const char* const kDestinations[] = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
                                              "header", "footer", "themedata", "datastore", "listtable"};
  size_t i = 0;
  const size_t n = rtf.size();
  while (i < n) {
    const char c = rtf[i];
    if (c == '{') {
      skipping.push_back(skipping.back());
      ++i;
    } else if (c == '}') {
      if (skipping.size() > 1) skipping.pop_back();
      ++i;
    } else if (c == '\\' && i + 1 < n) {
      const char d = rtf[i + 1];
      if (d == '\\' || d == '{' || d == '}') {
        if (!skipping.back()) out += d;
        i += 2;
      } else if (d == '\'' && i + 3 < n && std::isxdigit(static_cast<unsigned char>(rtf[i + 2])) &&
                 std::isxdigit(static_cast<unsigned char>(rtf[i + 3]))) {
        if (!skipping.back()) out += static_cast<char>(std::stoi(rtf.substr(i + 2, 2), nullptr, 16));
        i += 4;
      } else if (d == '*') {
        skipping.back() = true;
        i += 2;
      } else if (std::isalpha(static_cast<unsigned char>(d))) {
        size_t j = i + 1;
        while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
        AnsiString word = rtf.substr(i + 1, j - i - 1);
        if (j < n && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) {
          ++j;
          while (j < n && std::isdigit(static_cast<unsigned char>(rtf[j]))) ++j;
        }
        if (j < n && rtf[j] == ' ') ++j;
        i = j;
        if (std::find(std::begin(kDestinations), std::end(kDestinations), word) != std::end(kDestinations))
          skipping.back() = true;
        else if (!skipping.back() && (word == "par" || word == "line"))
          out += "\r\n";
        else if (!skipping.back() && word == "tab")
          out += '\t';
      } else {
        i += 2;
      }
    } else {
      if (!skipping.back() && c != '\r' && c != '\n') out += c;
      ++i;
    }
  }
  // A rich text ends its last paragraph with a break that is no line of its own.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
  return out;
}

AnsiString QuoteField(const AnsiString& s) {
  AnsiString out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace gridexchange
