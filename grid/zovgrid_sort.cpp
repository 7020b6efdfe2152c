// Sorting rows by one column, by a list of columns, or group by group under
// node rows. The order is worked out first, on keys taken once per row
// (texts side by side in one buffer, numbers and dates parsed once), level
// by level: a column that compares plain values sorts keys held side by side
// with the row numbers in one array (by their digits where a key decides
// alone, else by a merge sort that reads the texts on equal keys), and the
// next column sorts only the rows the columns before left equal; other
// columns are compared row by row. Rows comparing equal keep the order they
// had. Then every row moves to its place through SortSwapRows, so that
// texts, property objects of every real column, heights, row marks and the
// cross-reference travel together.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <numeric>
#include <utility>

#include "grid/zovgrid.h"

namespace {

int Sign(long double v) {
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// The common form of a number, an optional minus and at most fifteen
// digits with or without a point between them, read exactly: the digits
// make an integer below 2^53 and a power of ten up to 10^15 is exact, so the
// one division rounds as a full conversion of the text does. Any other text
// answers false and is left to the full conversion.
bool PlainNumber(std::string_view t, double& v) {
  size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) i = 1;
  if (i >= t.size() || t.size() - i > 16) return false;
  uint64_t m = 0;
  size_t digits = 0, point = 0;
  bool dot = false;
  for (; i < t.size(); ++i) {
    const unsigned d = unsigned(static_cast<unsigned char>(t[i])) - '0';
    if (d < 10) {
      m = m * 10 + d;
      ++digits;
    } else if (t[i] == '.' && !dot && digits > 0) {
      dot = true;
      point = digits;
    } else {
      return false;
    }
  }
  if (digits > 15 || (dot && point == digits)) return false;
  static constexpr double kTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double x = dot ? double(m) / kTen[digits - point] : double(m);
  v = negative ? -x : x;
  return true;
}

// A number as the numeric styles read it: the prefix and the suffix taken
// out, for the financial style every thousand separator too, the locale's
// decimal separator read as "."; an empty text is 0.
bool ToNumber(std::string_view text, const AnsiString& prefix, const AnsiString& suffix, bool financial,
              double& v) {
  const auto& fs = gridtext::FormatSettings();
  if (prefix.empty() && suffix.empty() && !financial && fs.DecimalSeparator == '.') {
    if (PlainNumber(text, v) || TryStrToFloatDot(text, v)) return true;
    v = 0;
    return text.empty();
  }
  AnsiString s(text);
  for (const AnsiString* part : {&prefix, &suffix}) {
    if (part->empty()) continue;
    size_t p = s.find(*part);
    if (p != AnsiString::npos) s.erase(p, part->size());
  }
  if (financial) s.erase(std::remove(s.begin(), s.end(), fs.ThousandSeparator), s.end());
  if (fs.DecimalSeparator != '.') {
    size_t p = s.find(fs.DecimalSeparator);
    if (p != AnsiString::npos) s[p] = '.';
  }
  if (TryStrToFloatDot(s, v)) return true;
  v = 0;
  return s.empty();
}

bool LooksLikeDate(const AnsiString& s) {
  for (size_t p : {size_t(1), size_t(2)}) {
    if (s.size() > p + 1 && s[p] == '/' && std::isdigit(static_cast<unsigned char>(s[p - 1])) &&
        std::isdigit(static_cast<unsigned char>(s[p + 1])))
      return true;
  }
  return false;
}

// A date text as the style reads it; one that cannot be read is day 0.
TDateTime DateValue(TSortStyle style, const AnsiString& s) {
  try {
    if (style == ssShortDateEU) return StrToShortDateEU(s);
    if (style == ssShortDateUS) return StrToShortdateUS(s);
    TDateTime d = 0;
    return TryStrToDateLocale(s, d) ? d : 0;
  } catch (const Exception&) {
    return 0;
  }
}

// A stable merge sort of places: a place goes before an earlier one only
// when the two are out of order. Whatever the comparison answers (an
// application's compare event may contradict itself), every place is read
// and written within bounds and the result is a permutation.
template <class Array, class OutOfOrder>
void StableSort(Array& idx, OutOfOrder outOfOrder) {
  using T = typename Array::value_type;
  const size_t n = idx.size();
  constexpr size_t kRun = 16;
  for (size_t start = 0; start < n; start += kRun) {
    const size_t end = std::min(n, start + kRun);
    for (size_t i = start + 1; i < end; ++i) {
      const T v = idx[i];
      size_t j = i;
      while (j > start && outOfOrder(idx[j - 1], v)) {
        idx[j] = idx[j - 1];
        --j;
      }
      idx[j] = v;
    }
  }
  if (n <= kRun) return;
  LargeArray<T> buffer(n);
  T* src = idx.data();
  T* dst = buffer.data();
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      if (mid == hi || !outOfOrder(src[mid - 1], src[mid])) {
        std::copy(src + lo, src + hi, dst + lo);
        continue;
      }
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) dst[k++] = outOfOrder(src[i], src[j]) ? src[j++] : src[i++];
      k = std::copy(src + i, src + mid, dst + k) - dst;
      std::copy(src + j, src + hi, dst + k);
    }
    std::swap(src, dst);
  }
  if (src != idx.data()) std::copy(src, src + n, idx.data());
}

// A place of the sort with the key of its row at one level: keys in the
// same order as the rows they stand for (unsigned comparison), side by side
// with the places, so that comparing reads one array in order.
struct Keyed {
  uint64_t key;
  int32_t place;
};

// A number as an unsigned key in the same order: negative ones with every
// bit inverted, the others with the sign bit set (-0 and 0 are equal).
uint64_t NumberKey(double v) {
  if (v == 0) v = 0;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
}

// A stable sort of keyed places by their keys alone, byte by byte from the
// lowest. A byte's 256 places to write stay within what the caches and the
// address translation hold, which pays more than fewer passes over memory;
// the counts of every byte are taken in one pass, and a byte that is the
// same in every key is left out.
void RadixSort(LargeArray<Keyed>& items) {
  const size_t n = items.size();
  if (n < 64) {
    StableSort(items, [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
    return;
  }
  constexpr int kDigits = 8;
  std::vector<std::array<size_t, 256>> count(kDigits);
  for (auto& c : count) c.fill(0);
  for (const Keyed& k : items)
    for (int d = 0; d < kDigits; ++d) ++count[size_t(d)][(k.key >> (8 * d)) & 0xff];
  LargeArray<Keyed> buffer;
  Keyed* src = items.data();
  Keyed* dst = nullptr;
  for (int d = 0; d < kDigits; ++d) {
    auto& c = count[size_t(d)];
    if (std::find(c.begin(), c.end(), n) != c.end()) continue;  // one value only
    size_t sum = 0;
    for (size_t& v : c) sum += std::exchange(v, sum);
    if (buffer.empty()) buffer.resize(n);
    if (!dst) dst = buffer.data();
    const int shift = 8 * d;
    for (size_t i = 0; i < n; ++i) {
      const Keyed k = src[i];
      dst[c[(k.key >> shift) & 0xff]++] = k;
    }
    std::swap(src, dst);
  }
  if (src != items.data()) std::copy(src, src + n, items.data());
}

// The first eight bytes of a text as one number, so that most comparisons of
// texts are answered without reading the texts.
uint64_t Head(std::string_view s) {
  uint64_t h = 0;
  const size_t n = std::min<size_t>(8, s.size());
  for (size_t i = 0; i < n; ++i) h |= uint64_t(static_cast<unsigned char>(s[i])) << (56 - 8 * i);
  return h;
}

// A text of at most seven bytes as one number in the same order as the
// texts, equal only for equal texts: its bytes, then its length.
uint64_t ShortKey(std::string_view s) {
  uint64_t h = s.size();
  for (size_t i = 0; i < s.size(); ++i) h |= uint64_t(static_cast<unsigned char>(s[i])) << (56 - 8 * i);
  return h;
}

}  // namespace

// What a column compares by, for each row of a sort, taken once per row: the
// texts copied one after another into one buffer (so that comparing them
// reads memory in the order of the rows and nothing the application's code
// does to the cells meanwhile can touch them), the form a style compares
// (upper case, tags removed), numbers and dates parsed.
struct TRirIrovevEdod::SortKeys {
  int col = 0;
  TSortStyle style = ssAlphabetic;
  AnsiString prefix, suffix;
  bool taken = false;
  bool blanks = false, blankFirst = true, descending = false;
  std::string buffer;
  LargeArray<std::string_view> text;    // what each row shows
  LargeArray<std::string_view> folded;  // the form compared, where it is not the text
  LargeArray<uint64_t> head;            // of the form compared
  LargeArray<uint8_t> kind;             // automatic: the style each row's own text asks for
  LargeArray<double> number;            // NaN where the text is no number
  LargeArray<TDateTime> date;
  LargeArray<int> image;
  LargeArray<uint8_t> blank;      // for the styles that keep no text
  std::deque<AnsiString> custom;  // the texts handed to the compare event

  bool Blank(size_t i) const { return text.empty() ? blank[i] != 0 : text[i].empty(); }
  const std::string_view& Compared(size_t i) const { return folded.empty() ? text[i] : folded[i]; }
};

void TRirIrovevEdod::TakeSortKeys(SortKeys& k, const LargeArray<int>& Rows) {
  const size_t n = Rows.size();
  const TSortStyle style = k.style;
  k.blanks = sortSettings_->IgnoreBlanks();
  k.blankFirst = sortSettings_->BlankPos() == blFirst;
  k.descending = sortSettings_->Direction() == sdDescending;
  const bool displ = static_cast<bool>(OnGetDisplText);
  const int limit = DisplTextRowLimit();
  // Without property objects no cell is merged and every text is where it is stored.
  const bool merges = StoredObjectCount() > 0;
  AnsiString shown;
  auto textOf = [&](int r) -> const AnsiString& {
    const TPoint b = merges ? BaseCell(k.col, r) : TPoint{k.col, r};
    if (!displ || b.Y >= limit) return StoredText(b.X, b.Y);
    shown = Cells(b.X, b.Y);
    OnGetDisplText(this, b.X, b.Y, shown);
    return shown;
  };
  const bool numbers = style == ssNumeric || style == ssFinancial;
  const bool dates = style == ssDate || style == ssShortDateEU || style == ssShortDateUS;
  // Numbers and dates are parsed once per row, from the text the cell shows.
  const bool plain = k.prefix.empty() && k.suffix.empty() && style != ssFinancial &&
                     gridtext::FormatSettings().DecimalSeparator == '.';
  auto number = [&](std::string_view t) {
    double v = 0;
    if (plain && PlainNumber(t, v)) return v;
    return ToNumber(t, k.prefix, k.suffix, style == ssFinancial, v) ? v : std::nan("");
  };
  auto date = [&](TSortStyle as, std::string_view t) { return DateValue(as, AnsiString(t)); };
  const bool keepsText = !numbers && !dates && style != ssRaw && style != ssImages;
  const bool foldsText =
      style == ssAlphaNoCase || style == ssHTML || style == ssAnsiAlphaCase || style == ssAnsiAlphaNoCase;
  // Where each row's texts lie in the buffer, while it still grows.
  LargeArray<std::pair<size_t, size_t>> at(keepsText ? n : 0), foldAt(foldsText ? n : 0);
  bool folds = false;
  if (!keepsText && k.blanks) k.blank.resize(n);
  if (style == ssAutomatic) k.kind.resize(n);
  if (numbers) k.number.resize(n);
  if (dates) k.date.resize(n);
  if (keepsText) k.buffer.reserve(n * 12);
  auto take = [&](size_t i, const AnsiString& t) {
    if (!keepsText) {
      if (k.blanks) k.blank[i] = t.empty();
      if (numbers) k.number[i] = number(t);
      if (dates) k.date[i] = date(style, t);
      return;
    }
    if (style == ssCustom) k.custom.push_back(t);
    at[i] = {k.buffer.size(), t.size()};
    k.buffer += t;
    if (style == ssAutomatic) {
      const TAutoType a = IsType(t);
      k.kind[i] = a == atNumeric || a == atFloat ? ssNumeric : LooksLikeDate(t) ? ssDate : ssAlphabetic;
    }
    if (foldsText) {
      AnsiString f = style == ssAlphaNoCase ? UpperCase(t)
                     : style == ssHTML      ? StripHTMLTags(t)
                                            : AnsiUpper(t);
      foldAt[i] = at[i];
      if (f != t) {
        foldAt[i] = {k.buffer.size(), f.size()};
        k.buffer += f;
        folds = true;
      }
    }
  };
  if (!keepsText && !numbers && !dates && !k.blanks) {
    // Raw compare events and images read nothing of the texts.
  } else if (!merges && !displ && n > 2 && Rows.back() - Rows.front() + 1 == static_cast<int>(n)) {
    // The common case, texts where they are stored: read in one sweep.
    ReadStoredTexts(k.col, Rows.front(), static_cast<int>(n),
                    [&](int i, const AnsiString& t) { take(static_cast<size_t>(i), t); });
  } else {
    for (size_t i = 0; i < n; ++i) take(i, textOf(Rows[i]));
  }
  if (keepsText) {
    k.text.resize(n);
    for (size_t i = 0; i < n; ++i) k.text[i] = std::string_view(k.buffer).substr(at[i].first, at[i].second);
  }
  if (folds) {
    k.folded.resize(n);
    for (size_t i = 0; i < n; ++i)
      k.folded[i] = std::string_view(k.buffer).substr(foldAt[i].first, foldAt[i].second);
  }
  // Automatic detection: a row compares as the style its own text asks for,
  // against the other row's text read the same way.
  auto any = [&](TSortStyle s) { return std::find(k.kind.begin(), k.kind.end(), s) != k.kind.end(); };
  if (style == ssAutomatic && any(ssNumeric)) {
    k.number.resize(n);
    for (size_t i = 0; i < n; ++i) k.number[i] = number(k.text[i]);
  }
  if (style == ssAutomatic && any(ssDate)) {
    k.date.resize(n);
    for (size_t i = 0; i < n; ++i) k.date[i] = date(ssDate, k.text[i]);
  }
  if (keepsText) {
    k.head.resize(n);
    for (size_t i = 0; i < n; ++i) k.head[i] = Head(k.Compared(i));
  }
  if (style == ssImages) {
    k.image.resize(n);
    for (size_t i = 0; i < n; ++i) k.image[i] = GetCellImageIdx(k.col, Rows[i]);
  }
  k.taken = true;
}

// The comparison of the rows at places A and B of the keys (grid rows ARow1
// and ARow2): -1, 0 or +1 by the column's style.
int TRirIrovevEdod::CompareKeys(const SortKeys& k, size_t A, size_t B, int ARow1, int ARow2) {
  ++compareCount_;
  // Automatic detection looks at the first row's text alone.
  const TSortStyle style = k.style == ssAutomatic ? static_cast<TSortStyle>(k.kind[A]) : k.style;
  int res = 1;
  switch (style) {
    case ssAlphabetic:
    case ssAlphaCase:
    case ssAlphaNoCase:
    case ssHTML:
      if (k.head[A] != k.head[B]) {
        res = k.head[A] < k.head[B] ? -1 : 1;
      } else {
        res = Sign(k.Compared(A).compare(k.Compared(B)));
      }
      break;
    case ssAnsiAlphaCase:
    case ssAnsiAlphaNoCase:
      // By the upper-case forms, then lower case first.
      if (k.head[A] != k.head[B]) {
        res = k.head[A] < k.head[B] ? -1 : 1;
      } else {
        res = Sign(k.Compared(A).compare(k.Compared(B)));
        if (res == 0 && style == ssAnsiAlphaCase) res = -Sign(k.text[A].compare(k.text[B]));
      }
      break;
    case ssNumeric:
    case ssFinancial:
      // A text that is not a number (NaN) cannot be placed: it compares equal.
      res = k.number[A] < k.number[B] ? -1 : k.number[A] > k.number[B] ? 1 : 0;
      break;
    case ssDate:
    case ssShortDateEU:
    case ssShortDateUS:
      res = k.date[A] < k.date[B] ? -1 : k.date[A] > k.date[B] ? 1 : 0;
      break;
    case ssCustom:
      res = 0;
      if (OnCustomCompare) OnCustomCompare(this, k.custom[A], k.custom[B], res);
      break;
    case ssRaw:
      res = 0;
      if (OnRawCompare) OnRawCompare(this, k.col, ARow1, ARow2, res);
      break;
    case ssImages:
      res = k.image[A] < k.image[B] ? -1 : k.image[A] > k.image[B] ? 1 : 0;
      break;
    case ssAutomatic:
      break;
  }
  if (k.blanks) {
    const bool blank1 = k.Blank(A), blank2 = k.Blank(B);
    if (blank1 != blank2) {
      res = blank1 ? (k.blankFirst ? -1 : 1) : (k.blankFirst ? 1 : -1);
      if (k.descending) res = -res;
    }
  }
  return res;
}

int TRirIrovevEdod::Compare(int ACol, int ARow1, int ARow2) {
  CheckCellIndex(ACol, ARow1);
  CheckCellIndex(ACol, ARow2);
  SortKeys k;
  k.col = ACol;
  k.style = sortSettings_->AutoFormat() ? ssAutomatic : ssAlphabetic;
  GetColFormat(ACol, k.style, k.prefix, k.suffix);
  TakeSortKeys(k, {ARow1, ARow2});
  return CompareKeys(k, 0, 1, ARow1, ARow2);
}

int TRirIrovevEdod::CompareLine(int ACol, int ARow1, int ARow2) {
  int res = Compare(ACol, ARow1, ARow2);
  if (res == 0 && sortSettings_->Full() && ACol <= AllColCount() - 2)
    return CompareLine(ACol + 1, ARow1, ARow2);
  return res;
}

int TRirIrovevEdod::CompareLineIndexed(int AIndex, int ARow1, int ARow2) {
  int res = Compare(sortIndexes_.Column(AIndex), ARow1, ARow2);
  if (res == 0 && sortSettings_->Full() && AIndex < sortIndexes_.Count() - 1)
    return CompareLineIndexed(AIndex + 1, ARow1, ARow2);
  return sortIndexes_.Descending(AIndex) ? -res : res;
}

bool TRirIrovevEdod::SortLine(int ACol, int ARow1, int ARow2) {
  int res = Compare(ACol, ARow1, ARow2);
  if (res == directionSign_) {
    SortSwapRows(ARow1, ARow2);
    return true;
  }
  if (res == 0 && ACol < AllColCount() - 1) return SortLine(ACol + 1, ARow1, ARow2);
  return false;
}

// The sort column and, with Full, every later column to break ties, all in
// the one direction.
std::vector<std::pair<int, bool>> TRirIrovevEdod::PlainSortLevels(int ACol) const {
  std::vector<std::pair<int, bool>> levels{{ACol, false}};
  if (sortSettings_->Full())
    for (int c = ACol + 1; c < AllColCount(); ++c) levels.emplace_back(c, false);
  return levels;
}

// The index list's columns (only the first without Full), each with its direction.
std::vector<std::pair<int, bool>> TRirIrovevEdod::IndexedSortLevels() const {
  std::vector<std::pair<int, bool>> levels;
  const int count = sortSettings_->Full() ? sortIndexes_.Count() : std::min(1, sortIndexes_.Count());
  for (int i = 0; i < count; ++i) levels.emplace_back(sortIndexes_.Column(i), sortIndexes_.Descending(i));
  return levels;
}

void TRirIrovevEdod::SortRows(const std::vector<std::pair<int, bool>>& Levels, int Sign, int ALeft,
                              int ARight) {
  if (ALeft >= ARight || Levels.empty()) return;
  // Rows that hold no cells are all alike: where most rows of a large range
  // hold none (a grid whose file claimed many more rows than it holds), each
  // run of them takes part as one row, its first, and the whole run moves
  // to where that row goes. Sorting then costs what the grid holds. Only
  // where nothing else travels with the empty rows (heights, marks, the
  // cross-reference) and no event compares them.
  LargeArray<int> rows;
  std::vector<int> runs;  // runs: for each place, the rows it stands for
  bool compressed = false;
  if (ARight - ALeft >= 65536 && RowHeightsAllDefault() && !mouseActions_->DisjunctRowSelect() &&
      sortXRef_.Count() <= ALeft) {
    bool plain = true;
    for (const auto& lv : Levels) {
      TSortStyle style = sortSettings_->AutoFormat() ? ssAutomatic : ssAlphabetic;
      AnsiString prefix, suffix;
      GetColFormat(lv.first, style, prefix, suffix);
      plain = plain && style != ssCustom && style != ssRaw && style != ssImages;
    }
    const int64_t most = (int64_t(ARight) - ALeft + 1) / 2;
    for (int r = ALeft; plain && r <= ARight && int64_t(rows.size()) <= most;) {
      const int next = NextStoredRow(r, ARight);
      const int to = next < 0 ? ARight + 1 : next;
      if (to > r) {
        rows.push_back(r);
        runs.push_back(to - r);
      }
      if (next < 0) break;
      rows.push_back(next);
      runs.push_back(1);
      r = next + 1;
    }
    compressed = plain && int64_t(rows.size()) <= most;
    if (!compressed) rows.clear(), runs.clear();
  }
  if (!compressed) {
    rows.resize(size_t(ARight - ALeft + 1));
    std::iota(rows.begin(), rows.end(), ALeft);
  }
  const int n = static_cast<int>(rows.size());
  std::vector<SortKeys> keys(Levels.size());
  for (size_t i = 0; i < Levels.size(); ++i) {
    SortKeys& k = keys[i];
    k.col = Levels[i].first;
    k.style = sortSettings_->AutoFormat() ? ssAutomatic : ssAlphabetic;
    GetColFormat(k.col, k.style, k.prefix, k.suffix);
  }
  // Later columns only break ties: their keys are taken when first needed.
  auto level = [&](size_t i) -> const SortKeys& {
    if (!keys[i].taken) TakeSortKeys(keys[i], rows);
    return keys[i];
  };
  LargeArray<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Rows out of order by the levels from lv on, each level in its direction.
  auto outOfOrderFrom = [&](size_t lv, int a, int b) {
    for (size_t i = lv; i < Levels.size(); ++i) {
      const int res = CompareKeys(level(i), size_t(a), size_t(b), rows[size_t(a)], rows[size_t(b)]);
      if (res != 0) return res == (Levels[i].second ? -Sign : Sign);
    }
    return false;
  };
  // The places lo..hi-1 of the order put in order by the levels from lv on,
  // places that compare equal kept in the order they had. A level whose
  // comparison is a plain order of values (texts by their bytes or their
  // folded forms, numbers and dates that all parse) sorts on keys side by
  // side with the places; the rows it finds equal are then sorted by the
  // next level, group by group. Any other level (compare events, automatic
  // detection, blanks placed apart, texts that are no numbers, which compare
  // equal to every number) compares row by row over all the levels left.
  LargeArray<Keyed> items;
  using Groups = std::vector<std::pair<size_t, size_t>>;
  auto sortGroup = [&](size_t lo, size_t hi, size_t lv, Groups& ties) {
    const SortKeys& k = level(lv);
    const bool descending = (Levels[lv].second ? -Sign : Sign) < 0;
    TSortStyle style = k.style;
    // Automatic detection compares rows by the style the first one's text
    // asks for: where every row of the group asks for the same, that style.
    if (style == ssAutomatic) {
      const uint8_t kind = k.kind[size_t(order[lo])];
      bool same = true;
      for (size_t i = lo + 1; i < hi && same; ++i) same = k.kind[size_t(order[i])] == kind;
      if (same) style = static_cast<TSortStyle>(kind);
    }
    const bool numbers = style == ssNumeric || style == ssFinancial;
    const bool dates = style == ssDate || style == ssShortDateEU || style == ssShortDateUS;
    const bool texts = style == ssAlphabetic || style == ssAlphaCase || style == ssAlphaNoCase ||
                       style == ssHTML || style == ssAnsiAlphaCase || style == ssAnsiAlphaNoCase;
    bool keyed = !k.blanks && (numbers || dates || texts);
    // Keys equal only for rows that compare equal: numbers, and texts of at
    // most seven bytes compared by their bytes alone.
    bool exact = numbers || dates;
    if (keyed && (numbers || dates)) {
      const LargeArray<double>& v = numbers ? k.number : k.date;
      for (size_t i = lo; i < hi && keyed; ++i) keyed = !std::isnan(v[size_t(order[i])]);
    }
    if (keyed && texts) {
      exact = style != ssAnsiAlphaCase;
      for (size_t i = lo; i < hi && exact; ++i) exact = k.Compared(size_t(order[i])).size() <= 7;
    }
    if (!keyed) {
      std::vector<int> part(order.begin() + long(lo), order.begin() + long(hi));
      StableSort(part, [&](int a, int b) { return outOfOrderFrom(lv, a, b); });
      std::copy(part.begin(), part.end(), order.begin() + long(lo));
      return;
    }
    items.resize(hi - lo);
    for (size_t i = lo; i < hi; ++i) {
      const size_t p = size_t(order[i]);
      const uint64_t key = numbers ? NumberKey(k.number[p])
                           : dates ? NumberKey(k.date[p])
                           : exact ? ShortKey(k.Compared(p))
                                   : k.head[p];
      items[i - lo] = {descending ? ~key : key, int32_t(p)};
    }
    if (exact) {
      RadixSort(items);
    } else {
      // Equal heads leave the texts to be compared.
      StableSort(items, [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key > b.key;
        const int res =
            CompareKeys(k, size_t(a.place), size_t(b.place), rows[size_t(a.place)], rows[size_t(b.place)]);
        return descending ? res < 0 : res > 0;
      });
    }
    if (lv + 1 == Levels.size()) {
      for (size_t i = lo; i < hi; ++i) order[i] = items[i - lo].place;
      return;
    }
    // Where the rows equal at this level begin and end.
    for (size_t s = 0; s < items.size();) {
      size_t e = s + 1;
      while (e < items.size() && items[e].key == items[s].key &&
             (exact || CompareKeys(k, size_t(items[s].place), size_t(items[e].place),
                                   rows[size_t(items[s].place)], rows[size_t(items[e].place)]) == 0))
        ++e;
      if (e - s > 1) ties.emplace_back(lo + s, lo + e);
      s = e;
    }
    for (size_t i = lo; i < hi; ++i) order[i] = items[i - lo].place;
  };
  // Level by level, each over the groups of rows the levels before left equal.
  Groups groups{{0, order.size()}}, ties;
  for (size_t lv = 0; lv < Levels.size() && !groups.empty(); ++lv) {
    ties.clear();
    for (auto [lo, hi] : groups)
      if (hi - lo > 1) sortGroup(lo, hi, lv, ties);
    groups.swap(ties);
  }

  // Every row moves to its place in one pass: the row at ALeft + i takes
  // the one that was at ALeft + order[i], with what travels with it (its
  // texts and property objects, height, row mark and cross-reference entry,
  // the tracked current row). SwapCount counts the rows that moved.
  struct Moving {
    TRirIrovevEdod* grid;
    ~Moving() {
      grid->sortMoving_ = false;
      grid->TBaseGrid::Invalidate();
    }
  } moving{this};
  sortMoving_ = true;
  const bool keep0 = sortKeepCol0_;  // column 0 stays where it is
  if (compressed) {
    // Each place goes where the places before it end; only stored rows move.
    std::vector<std::pair<int, int>> moves;
    int at = ALeft, tracked = sortTrackedRow_;
    for (int p : order) {
      const int from = rows[size_t(p)], length = runs[size_t(p)];
      if (length == 1 && NextStoredRow(from, from) == from) moves.emplace_back(from, at);
      if (sortTrackedRow_ >= from && sortTrackedRow_ < from + length) tracked = at + (sortTrackedRow_ - from);
      at += length;
    }
    sortTrackedRow_ = tracked;
    for (const auto& m : moves) swapCount_ += m.first != m.second;
    if (sortSettings_->SingleColumn()) {
      if (!(keep0 && sortSettings_->Column() == 0)) MoveStoredRows(moves, sortSettings_->Column());
    } else {
      MoveStoredRows(moves, -1, keep0 ? 0 : -1);
    }
    CellPropertiesMoved();
    return;
  }
  auto eachSwap = [&](auto fn) {
    std::vector<bool> placed(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      if (placed[size_t(i)]) continue;
      placed[size_t(i)] = true;
      for (int p = i, q = order[size_t(i)]; q != i; p = q, q = order[size_t(q)]) {
        fn(p, q);
        placed[size_t(q)] = true;
      }
    }
  };
  int moved = 0;
  for (int i = 0; i < n; ++i) moved += order[size_t(i)] != i;
  swapCount_ += moved;
  if (moved == 0) return;
  auto gather = [&](auto get, auto set) {
    std::vector<decltype(get(0))> was(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) was[size_t(i)] = get(ALeft + i);
    for (int i = 0; i < n; ++i)
      if (order[size_t(i)] != i) set(ALeft + i, was[size_t(order[size_t(i)])]);
  };
  if (ALeft + n <= sortXRef_.Count()) {
    gather([&](int r) { return sortXRef_.GetInteger(r); }, [&](int r, int v) { sortXRef_.SetInteger(r, v); });
  } else if (ALeft < sortXRef_.Count()) {
    // Entries only where both rows of an exchange have one.
    eachSwap([&](int p, int q) {
      const int a = ALeft + p, b = ALeft + q;
      if (a >= sortXRef_.Count() || b >= sortXRef_.Count()) return;
      const int v = sortXRef_.GetInteger(a);
      sortXRef_.SetInteger(a, sortXRef_.GetInteger(b));
      sortXRef_.SetInteger(b, v);
    });
  }
  if (sortSettings_->SingleColumn()) {
    if (!(keep0 && sortSettings_->Column() == 0)) PermuteStoredRows(ALeft, order, sortSettings_->Column());
    CellPropertiesMoved();
    return;
  }
  PermuteStoredRows(ALeft, order, -1, keep0 ? 0 : -1);
  CellPropertiesMoved();
  bool heights = false;
  for (int i = 1; i < n && !heights; ++i) heights = RowHeights(ALeft + i) != RowHeights(ALeft);
  if (heights) gather([&](int r) { return RowHeights(r); }, [&](int r, int h) { SetRowHeights(r, h); });
  if (mouseActions_->DisjunctRowSelect()) {
    GrowRowSelect(ALeft + n - 1);
    gather([&](int r) { return bool(rowSelect_[size_t(r)]); },
           [&](int r, bool v) { rowSelect_[size_t(r)] = v; });
  }
  if (sortTrackedRow_ >= ALeft && sortTrackedRow_ < ALeft + n) {
    const int place = sortTrackedRow_ - ALeft;
    for (int i = 0; i < n; ++i)
      if (order[size_t(i)] == place) {
        sortTrackedRow_ = ALeft + i;
        break;
      }
  }
}

void TRirIrovevEdod::SortByColumn(int ACol) {
  if (RowCountEx() < 2) return;
  CheckSortColumn(ACol);
  SplitMergesForSort(FixedRows(), RowCountEx() - 1 - fixedFooters_);
  directionSign_ = sortSettings_->Direction() == sdAscending ? 1 : -1;
  SortRows({{ACol, false}}, directionSign_, FixedRows(), RowCountEx() - 1 - fixedFooters_);
}

void TRirIrovevEdod::InitSortXRef() {
  sortXRef_.Clear();
  for (int r = 0; r < RowCountEx(); ++r) sortXRef_.Add(r);
}

void TRirIrovevEdod::SortSwapRows(int ARow1, int ARow2) {
  ++swapCount_;
  if (ARow1 == ARow2) return;
  if (ARow1 < sortXRef_.Count() && ARow2 < sortXRef_.Count()) {
    int a = sortXRef_.GetInteger(ARow1);
    sortXRef_.SetInteger(ARow1, sortXRef_.GetInteger(ARow2));
    sortXRef_.SetInteger(ARow2, a);
  }
  if (sortSettings_->SingleColumn()) {
    ExchangeCells(sortSettings_->Column(), ARow1, ARow2);
    return;
  }
  ExchangeStoredRows(ARow1, ARow2);
  CellPropertiesMoved();
  const int h1 = RowHeights(ARow1), h2 = RowHeights(ARow2);
  if (h1 != h2) {
    SetRowHeights(ARow1, h2);
    SetRowHeights(ARow2, h1);
  }
  if (mouseActions_->DisjunctRowSelect()) {
    GrowRowSelect(std::max(ARow1, ARow2));
    bool a = rowSelect_[static_cast<size_t>(ARow1)];
    rowSelect_[static_cast<size_t>(ARow1)] = rowSelect_[static_cast<size_t>(ARow2)];
    rowSelect_[static_cast<size_t>(ARow2)] = a;
  }
  if (sortTrackedRow_ == ARow1) {
    sortTrackedRow_ = ARow2;
  } else if (sortTrackedRow_ == ARow2) {
    sortTrackedRow_ = ARow1;
  }
  if (!sortMoving_) TBaseGrid::Invalidate();
}

// What every full sort runs in: the update lock, column 0 kept where asked,
// and the current row put back (or after its row, track 2 or MoveRowOnSort).
void TRirIrovevEdod::SortFrame(const std::function<void()>& work, bool locked, bool keepCol0, int track) {
  const bool trackRow = track > 0;
  if (locked) BeginUpdate();
  const int oldRow = Row(), oldTop = TopRow();
  sortTrackedRow_ = trackRow ? oldRow : -1;
  sortKeepCol0_ = keepCol0 && sortSettings_->NormalCellsOnly() && FixedCols() > 0;
  auto finish = [&] {
    sortKeepCol0_ = false;
    if (trackRow) {
      int target = navigation_->MoveRowOnSort() || track == 2 ? sortTrackedRow_ : oldRow;
      if (target >= FixedRows() && target < RowCountEx()) {
        SetRow(target);
        SetTopRow(std::min(oldTop, RowCountEx() - 1));
      }
    }
    sortTrackedRow_ = -1;
    if (locked) EndUpdate();
  };
  try {
    work();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TRirIrovevEdod::CheckSortColumn(int ACol) const {
  if (ACol < 0 || ACol >= AllColCount()) throw VIruRavaDuriv("Invalid sort column");
}

// Rows trade places whole, so merges that span rows (or, when only the sort
// column moves, merges that reach into it, and when column 0 stays, merges
// that reach out of it) cannot stay; they are split before the rows move.
// Merges within one row travel with it.
void TRirIrovevEdod::SplitMergesForSort(int ALeft, int ARight, bool KeepCol0) {
  const bool single = sortSettings_->SingleColumn();
  const bool keep0 = KeepCol0 && sortSettings_->NormalCellsOnly() && FixedCols() > 0;
  // Only cells holding a property object can be merged.
  for (const TGridCoord& cell :
       StoredObjectCells(0, ALeft, AllColCount() - 1, std::min(ARight, RowCountEx() - 1))) {
    const int c = cell.X, r = cell.Y;
    if (!IsMergedCell(c, r)) continue;
    TPoint span = CellSpan(c, r);
    if (span.Y > 0 || (single && span.X > 0 && c == sortSettings_->Column()) ||
        (keep0 && span.X > 0 && c == 0))
      SplitCells(c, r);
  }
}

void TRirIrovevEdod::QSort() {
  CheckSortColumn(sortSettings_->Column());
  sortIndexes_.Clear();
  const int from = FixedRows(), to = RowCountEx() - 1 - fixedFooters_;
  SplitMergesForSort(from, to, true);
  directionSign_ = sortSettings_->Direction() == sdAscending ? 1 : -1;
  SortFrame([&] { SortRows(PlainSortLevels(sortSettings_->Column()), directionSign_, from, to); }, true, true,
            1);
}

void TRirIrovevEdod::QSortIndexed() {
  if (sortIndexes_.Count() == 0) throw VIruRavaDuriv("No indexes specified for indexed sort");
  for (int i = 0; i < sortIndexes_.Count(); ++i) CheckSortColumn(sortIndexes_.Column(i));
  const int from = FixedRows(), to = RowCountEx() - 1 - fixedFooters_;
  SplitMergesForSort(from, to);
  SortFrame([&] { SortRows(IndexedSortLevels(), 1, from, to); }, true, false, 1);
}

void TRirIrovevEdod::QSortGroup() {
  CheckSortColumn(sortSettings_->Column());
  const int rows = RowCountEx();
  SplitMergesForSort(1, rows - 1, true);
  directionSign_ = sortSettings_->Direction() == sdAscending ? 1 : -1;
  SortFrame(
      [&] {
        int r = 1;
        for (int n = 0; n < NodeCount() && r < rows; ++n) {
          if (!IsNode(r)) break;
          int e = r + 1;
          while (e < rows && !IsNode(e)) ++e;
          if (e - 1 > r + 1) SortRows(PlainSortLevels(sortSettings_->Column()), directionSign_, r + 1, e - 1);
          r = e;
        }
      },
      true, true, 2);
}

void TRirIrovevEdod::QuickSort(int ACol, int ALeft, int ARight) {
  CheckSortColumn(ACol);
  ALeft = std::max(ALeft, 0);
  ARight = std::min(ARight, RowCountEx() - 1);
  if (ALeft >= ARight) return;
  SplitMergesForSort(ALeft, ARight);
  directionSign_ = sortSettings_->Direction() == sdAscending ? 1 : -1;
  SortFrame([&] { SortRows(PlainSortLevels(ACol), directionSign_, ALeft, ARight); }, false, false, 0);
}

void TRirIrovevEdod::QuickSortIndexed(int ALeft, int ARight) {
  if (sortIndexes_.Count() == 0) throw VIruRavaDuriv("No indexes specified for indexed sort");
  ALeft = std::max(ALeft, 0);
  ARight = std::min(ARight, RowCountEx() - 1);
  if (ALeft >= ARight) return;
  SplitMergesForSort(ALeft, ARight);
  SortFrame([&] { SortRows(IndexedSortLevels(), 1, ALeft, ARight); }, false, false, 0);
}

// A click on the sort header: plain sort on one column or the index list.
void TRirIrovevEdod::ClickSort(int ACol, TShiftState Shift) {
  bool doSort = true;
  if (OnCanSort) OnCanSort(this, ACol, doSort);
  if (!doSort) return;
  HideInplaceEdit();
  if (sortSettings_->AutoColumnMerge()) UndoColumnMerge();
  const uint32_t start = GetTickCount();
  if (sortSettings_->IndexShow()) {
    int at = sortIndexes_.FindIndex(ACol);
    if (!Shift.contains(ssShift)) {
      if (sortIndexes_.Count() == 1 && at == 0) {
        sortIndexes_.ToggleIndex(ACol);
      } else {
        sortIndexes_.Clear();
        sortIndexes_.AddIndex(ACol, true);
      }
    } else if (at < 0) {
      sortIndexes_.AddIndex(ACol, true);
    } else {
      sortIndexes_.ToggleIndex(ACol);
    }
    QSortIndexed();
  } else {
    if (sortSettings_->Column() != ACol) {
      sortSettings_->SetColumn(ACol);
      sortSettings_->SetDirection(sdAscending);
    } else {
      sortSettings_->SetDirection(sortSettings_->Direction() == sdAscending ? sdDescending : sdAscending);
    }
    if (HasNodes()) {
      QSortGroup();
    } else {
      QSort();
    }
  }
  sortTime_ = static_cast<int>(GetTickCount() - start);
  if (sortSettings_->AutoColumnMerge()) ApplyColumnMerge();
  if (OnClickSort) OnClickSort(this, sortSettings_->Column());
}
