// Helpers shared by the grid's exchange and printing units.
#include "grid/exchange.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "grid/zovrich.h"

namespace gridexchange {

void CellAlignment(TRirIrovevEdod* grid, int ACol, int ARow, TAlignment& HAlign, TVAlignment& VAlign) {
  const uint16_t a = grid->GetCellAlignment(grid->ShownRealCol(ACol, ARow), ARow);
  HAlign = static_cast<TAlignment>(a & 0xFF);
  VAlign = static_cast<TVAlignment>(a >> 8);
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

bool TProgress::Report(int64_t done, int64_t total) {
  if (!grid_->OnFileProgress) return false;
  int p = Percent(done, total);
  if (p == last_) return false;
  last_ = p;
  grid_->OnFileProgress(grid_, static_cast<int16_t>(p));
  return true;
}

void TProgress::Pass(int64_t From, int64_t To, int64_t total, const std::function<void()>& After) {
  if (!grid_->OnFileProgress || To < From) return;
  // A short stretch, or one where a step can leap over a percentage: step by step.
  if (To - From < 256 || total < 256) {
    for (int64_t d = From; d <= To; ++d)
      if (Report(d, total)) After();
    return;
  }
  // A step adds less than half a percent, so every value between the two
  // ends comes up, in order.
  for (int p = Percent(From, total), end = Percent(To, total); p <= end; ++p) {
    if (p == last_) continue;
    last_ = p;
    grid_->OnFileProgress(grid_, static_cast<int16_t>(p));
    After();
  }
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
    if (std::isdigit(c))
      digit = c - '0';
    else if (base == 16 && std::isxdigit(c))
      digit = std::tolower(c) - 'a' + 10;
    else
      break;
    value = std::min(value * base + digit, kLimit);
  }
  return negative ? -value : value;
}

AnsiString RichToPlain(TRirIrovevEdod* grid, const AnsiString& rtf) {
  TZovRichEdit* rich = grid->RichMeasurer();
  if (!rich) return rtf;
  rich->Lock();
  rich->SetRTF(rtf);
  rich->Unlock();
  AnsiString plain = rich->PlainText();
  // A rich text ends its last paragraph with a break that is no line of its own.
  if (plain.size() >= 2 && plain.compare(plain.size() - 2, 2, "\r\n") == 0) plain.resize(plain.size() - 2);
  return plain;
}

}  // namespace gridexchange
