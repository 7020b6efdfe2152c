// A grid driven through long random sequences of its public operations and
// checked after every step against a plain model of its rows and columns:
// texts and colours where each operation defines them, the real and display
// numbering of rows and columns, every merge whole and inside the grid, and
// every property object held by exactly one cell of this grid. Run under the
// address and leak sanitizers, a freed object still in use or one that no
// cell holds any more shows up too.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "tests/grid/gridtest.h"

namespace {

// clNone stands for no colour set; Check expects it wherever the grid reports no property object.
struct MCell {
  AnsiString text;
  TColor color = clNone;
};

struct MRow {
  // Indexed by real column, hidden columns included.
  std::vector<MCell> cells;  // one per real column
  bool hidden = false;
};

// The grid as a list of rows in real order (hidden ones in their places)
// over a list of real columns, some of them hidden.
struct Model {
  std::vector<MRow> rows;
  std::vector<bool> colHidden;

  int Cols() const { return static_cast<int>(colHidden.size()); }
  int Total() const { return static_cast<int>(rows.size()); }
  // Real indices of the rows not hidden; the position in the list is the display row. For example,
  // with row 2 of 5 hidden, this gives {0,1,3,4}, and display row 2 is real row 3.
  std::vector<int> Shown() const {
    std::vector<int> out;
    for (int r = 0; r < Total(); ++r)
      if (!rows[static_cast<size_t>(r)].hidden) out.push_back(r);
    return out;
  }
  std::vector<int> VisibleCols() const {
    std::vector<int> out;
    for (int c = 0; c < Cols(); ++c)
      if (!colHidden[static_cast<size_t>(c)]) out.push_back(c);
    return out;
  }
  MRow EmptyRow() const {
    MRow row;
    row.cells.resize(static_cast<size_t>(Cols()));
    return row;
  }
  // Only the row is translated from display to real, and the column is already real. Each call
  // rebuilds Shown, which takes time linear in the rows.
  MCell& At(int realCol, int displayRow) {
    return rows[static_cast<size_t>(Shown()[static_cast<size_t>(displayRow)])].cells[static_cast<size_t>(realCol)];
  }
};

// Moves the element at from to position to, shifting those between by one. For example, {A,B,C,D}
// from 1 to 3 gives {A,C,D,B}, and from 3 to 1 gives {A,D,B,C}. Equal indices change nothing.
template <class V>
void Rotate(V& v, int from, int to) {
  auto it = v.begin();
  if (from < to) {
    std::rotate(it + from, it + from + 1, it + to + 1);
  } else if (to < from) {
    std::rotate(it + to, it + from, it + from + 1);
  }
}

class GridModel : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    // Fills all 6 by 10 cells in both the grid and the model with fresh texts and no colours, so
    // they start equal.
    f_ = std::make_unique<gridtest::Fixture>(6, 10, 1, 1);
    g_ = f_->grid;
    g_->SortSettings()->SetAutoFormat(false);  // byte-wise order, so that the model can follow
    m_.colHidden.assign(6, false);
    for (int r = 0; r < 10; ++r) {
      MRow row = m_.EmptyRow();
      for (int c = 0; c < 6; ++c) {
        row.cells[static_cast<size_t>(c)].text = NewText();
        g_->SetCells(c, r, row.cells[static_cast<size_t>(c)].text);
      }
      m_.rows.push_back(row);
    }
  }

  // Inclusive on both ends. An empty or one-value range returns lo, for example Pick(3, 2) gives
  // 3, so no distribution is built with hi below lo.
  int Pick(int lo, int hi) { return hi <= lo ? lo : std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Short texts that tie in sorts, and texts that tell every cell apart.
  AnsiString NewText() {
    static const char* const kShort[] = {"", "a", "b", "ab", "ba", "c"};
    if (Pick(0, 1) == 0) return kShort[Pick(0, 5)];
    // A letter from a to c followed by a running number, so each long text is unique and some
    // start with 'a' for the filter condition.
    return AnsiString(1, static_cast<char>('a' + Pick(0, 2))) + IntToStr(++serial_);
  }

  // The text a sort compares for a cell: a merge within one row answers with
  // its base cell's text; merges over several rows are split before a sort.
  AnsiString SortText(int c, int d) {
    // A span of 0 rows means the merge stays within this row.
    if (g_->IsMergedCell(c, d) && g_->CellSpan(c, d).Y == 0) {
      TPoint b = g_->BaseCell(c, d);
      return g_->Cells(b.X, b.Y);
    }
    return g_->Cells(c, d);
  }

  // The shown rows from..to ordered stably by keys the grid compares; only
  // the columns in `moving` travel (all of them unless a single column moves).
  void ModelSort(int from, int to, const std::function<int(int, int)>& cmp, const std::vector<int>& moving) {
    // An empty or one-row range is already in order.
    if (from >= to) return;
    std::vector<int> shown = m_.Shown();
    std::vector<int> order;
    for (int d = from; d <= to; ++d) order.push_back(d);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cmp(a, b) < 0; });
    // Copies the rows before any write, so each destination reads the unsorted source even after
    // earlier rows in the range have been overwritten.
    std::vector<MRow> before;
    for (int d = from; d <= to; ++d) before.push_back(m_.rows[static_cast<size_t>(shown[static_cast<size_t>(d)])]);
    for (int i = 0; i <= to - from; ++i) {
      // Goes through Shown, so hidden rows between the sorted ones keep their places and contents.
      MRow& dst = m_.rows[static_cast<size_t>(shown[static_cast<size_t>(from + i)])];
      const MRow& src = before[static_cast<size_t>(order[static_cast<size_t>(i)] - from)];
      // Columns not in moving stay in their rows.
      for (int c : moving) dst.cells[static_cast<size_t>(c)] = src.cells[static_cast<size_t>(c)];
    }
  }

  std::vector<int> AllCols() const {
    std::vector<int> all;
    for (int c = 0; c < m_.Cols(); ++c) all.push_back(c);
    return all;
  }

  void Step(AnsiString& what);
  void Check(const AnsiString& what);

  std::unique_ptr<gridtest::Fixture> f_;
  TRirIrovevEdod* g_ = nullptr;
  Model m_;
  // Seeded by the test parameter, so one seed always replays the same sequence of steps.
  std::mt19937 rng_{GetParam()};
  int serial_ = 0;
  // filterAdded_ records that the grid is expected to have appended an empty row because the
  // filter matched nothing.
  bool filterOn_ = false, filterAdded_ = false;
};

void GridModel::Check(const AnsiString& what) {
  // Labels each failure with the step and operation; the ASSERTs stop at the first mismatch.
  SCOPED_TRACE(what.c_str());
  const std::vector<int> shown = m_.Shown(), visible = m_.VisibleCols();
  const int all = m_.Cols();
  ASSERT_EQ(g_->RowCount(), static_cast<int>(shown.size()));
  ASSERT_EQ(g_->NumHiddenRows(), m_.Total() - g_->RowCount());
  ASSERT_EQ(g_->ColCount(), static_cast<int>(visible.size()));
  ASSERT_EQ(g_->NumHiddenColumns(), all - g_->ColCount());

  // Real and display numbering: a bijection in both directions.
  for (int d = 0; d < g_->RowCount(); ++d) {
    ASSERT_EQ(g_->RealRowIndex(d), shown[static_cast<size_t>(d)]) << "row " << d;
    ASSERT_EQ(g_->DisplRowIndex(shown[static_cast<size_t>(d)]), d) << "row " << d;
  }
  for (int r = 0; r < m_.Total(); ++r) ASSERT_EQ(g_->IsHiddenRow(r), m_.rows[static_cast<size_t>(r)].hidden) << r;
  for (int d = 0; d < g_->ColCount(); ++d) {
    ASSERT_EQ(g_->RealColIndex(d), visible[static_cast<size_t>(d)]) << "col " << d;
    ASSERT_EQ(g_->DisplColIndex(visible[static_cast<size_t>(d)]), d) << "col " << d;
  }
  for (int c = 0; c < all; ++c) ASSERT_EQ(g_->IsHiddenColumn(c), m_.colHidden[static_cast<size_t>(c)]) << c;

  // Texts and colours, shown rows from the store, hidden rows from their items.
  for (int r = 0; r < m_.Total(); ++r) {
    const MRow& row = m_.rows[static_cast<size_t>(r)];
    for (int c = 0; c < all; ++c) {
      const MCell& cell = row.cells[static_cast<size_t>(c)];
      if (row.hidden) {
        TStrings* h = g_->HiddenRow(r);
        ASSERT_NE(h, nullptr);
        // A hidden row's item list can be shorter than the columns; missing entries count as empty
        // text with no colour.
        ASSERT_EQ(c < h->Count() ? h->Strings(c) : AnsiString(), cell.text) << c << "," << r;
        auto* p = c < h->Count() ? dynamic_cast<TCellProperties*>(h->Objects(c)) : nullptr;
        ASSERT_EQ(p ? p->BrushColor() : clNone, cell.color) << c << "," << r;
      } else {
        const int d = g_->DisplRowIndex(r);
        ASSERT_EQ(g_->Cells(c, d), cell.text) << c << "," << d;
        ASSERT_EQ(g_->Colors(c, d), cell.color) << c << "," << d;
      }
    }
  }

  // Every property object is this grid's and sits in one cell only; shown
  // ones know their cell, hidden ones hold no merge.
  std::set<TCellProperties*> seen;
  // Refreshes each property object's Col and Row before they are compared with the cell holding
  // it.
  g_->RenumberCellProperties();
  // Scans at least the stored columns, which can exceed the model's count, to find objects left in
  // them.
  const int stored = std::max(all, g_->StoredColCount());
  // Also scans three rows past the last one, to catch property objects left behind by removed
  // rows.
  for (int d = 0; d < g_->RowCount() + 3; ++d) {
    for (int c = 0; c < stored; ++c) {
      auto* p = dynamic_cast<TCellProperties*>(g_->Objects(c, d));
      if (!p) continue;
      ASSERT_LT(d, g_->RowCount()) << "a property object past the last row";
      ASSERT_TRUE(seen.insert(p).second) << "shared by two cells " << c << "," << d;
      ASSERT_EQ(p->OwnerGrid, g_);
      ASSERT_EQ(p->Col, c);
      ASSERT_EQ(p->Row, d);
    }
  }
  for (int i = 0; i < g_->NumHiddenRows(); ++i) {
    const TStringList& items = g_->HiddenRowItem(i)->Items;
    for (int c = 0; c < items.Count(); ++c) {
      auto* p = dynamic_cast<TCellProperties*>(items.Objects(c));
      if (!p) continue;
      ASSERT_TRUE(seen.insert(p).second) << "a hidden row shares a property object";
      // A hidden row's property object must be its own base cell with spans of -1.
      ASSERT_TRUE(p->IsBaseCell && p->CellSpanX == -1 && p->CellSpanY == -1) << "a merge in a hidden row";
    }
  }

  // Merges: inside the grid, whole, every covered cell pointing at its base.
  for (int d = 0; d < g_->RowCount(); ++d) {
    for (int c = 0; c < all; ++c) {
      if (!g_->IsMergedCell(c, d)) continue;
      const TPoint b = g_->BaseCell(c, d);
      ASSERT_TRUE(b.X >= 0 && b.Y >= 0 && b.X < all && b.Y < g_->RowCount()) << c << "," << d;
      ASSERT_TRUE(g_->IsBaseCell(b.X, b.Y)) << "base of " << c << "," << d;
      const TPoint s = g_->CellSpan(b.X, b.Y);
      ASSERT_TRUE(s.X >= 0 && s.Y >= 0 && b.X + s.X < all && b.Y + s.Y < g_->RowCount()) << c << "," << d;
      ASSERT_TRUE(c <= b.X + s.X && d <= b.Y + s.Y) << "outside its merge " << c << "," << d;
      for (int y = b.Y; y <= b.Y + s.Y; ++y)
        for (int x = b.X; x <= b.X + s.X; ++x) {
          ASSERT_TRUE(g_->IsMergedCell(x, y)) << "merge of " << b.X << "," << b.Y << " not whole";
          ASSERT_EQ(g_->BaseCell(x, y), b) << x << "," << y;
        }
    }
  }
}

void GridModel::Step(AnsiString& what) {
  // The counts are taken before the operation. Column indices given to the grid here are real
  // columns, which is how Check reads them too.
  const int rows = g_->RowCount(), cols = g_->ColCount(), all = m_.Cols(), total = m_.Total();
  // Cases 0-1, 4-5, 18-19 and the clearing cases 23-24 each take two of the 25 values, which makes
  // them twice as likely as the rest.
  switch (Pick(0, 24)) {
    case 0:
    case 1: {
      const int c = Pick(0, all - 1), d = Pick(0, rows - 1);
      const AnsiString v = NewText();
      what = "SetCells " + IntToStr(c) + "," + IntToStr(d);
      g_->SetCells(c, d, v);
      m_.At(c, d).text = v;
      break;
    }
    case 2: {
      const int c = Pick(0, all - 1), r = Pick(0, total - 1);
      const AnsiString v = NewText();
      what = "SetCellsEx " + IntToStr(c) + "," + IntToStr(r);
      if (m_.rows[static_cast<size_t>(r)].hidden) {
        // SetCellsEx takes a real row; on a hidden row it writes that row's own item.
        g_->SetCellsEx(c, r, v);
        m_.rows[static_cast<size_t>(r)].cells[static_cast<size_t>(c)].text = v;
      } else {
        // On a shown row the text lands in the base cell of any merge covering it, so the model is
        // written at that base.
        const TPoint b = g_->BaseCell(c, g_->DisplRowIndex(r));
        g_->SetCellsEx(c, r, v);
        m_.At(b.X, b.Y).text = v;
      }
      break;
    }
    case 3: {
      const int c = Pick(0, all - 1), d = Pick(0, rows - 1);
      const TColor color = static_cast<TColor>(Pick(1, 0xFFFFFF));
      what = "SetColors " + IntToStr(c) + "," + IntToStr(d);
      g_->SetColors(c, d, color);
      m_.At(c, d).color = color;
      break;
    }
    case 4:
    case 5: {
      const int c = Pick(0, all - 1), d = Pick(0, rows - 1);
      // The spans are capped by the grid's edges. For example, c = 4 with 6 columns allows at most
      // 2 columns.
      const int sx = Pick(1, std::min(3, all - c)), sy = Pick(1, std::min(3, rows - d));
      what = "MergeCells " + IntToStr(c) + "," + IntToStr(d) + " " + IntToStr(sx) + "x" + IntToStr(sy);
      // The model stays as it is, since merging is expected to leave every cell's text and colour
      // unchanged.
      g_->MergeCells(c, d, sx, sy);
      break;
    }
    case 6: {
      const int c = Pick(0, all - 1), d = Pick(0, rows - 1);
      what = "SplitCells " + IntToStr(c) + "," + IntToStr(d);
      g_->SplitCells(c, d);
      break;
    }
    case 7: {
      // Caps the grid at 25 rows so that later steps stay quick.
      if (rows > 25) break;
      const int d = Pick(0, rows), n = Pick(1, 2);
      what = "InsertRows " + IntToStr(d) + " x" + IntToStr(n);
      g_->InsertRows(d, n);
      // d equal to rows appends after every real row, hidden ones at the end included; otherwise
      // the rows go before the real row shown at d.
      const int at = d < rows ? m_.Shown()[static_cast<size_t>(d)] : total;
      for (int i = 0; i < n; ++i) m_.rows.insert(m_.rows.begin() + at, m_.EmptyRow());
      break;
    }
    case 8: {
      const int d = Pick(0, rows - 1), n = Pick(1, 3);
      what = "RemoveRows " + IntToStr(d) + " x" + IntToStr(n);
      g_->RemoveRows(d, n);
      std::vector<int> shown = m_.Shown();
      int k = std::min(n, rows - d);
      // Removing every row leaves one row, emptied. For example, 3 rows with d = 0 and n = 3 clear
      // the last shown row and remove the other two.
      if (k >= rows) {  // a grid keeps one row, emptied
        for (MCell& cell : m_.rows[static_cast<size_t>(shown.back())].cells) cell = MCell();
        k = rows - 1;
      }
      // Erases from the back, so the real indices still to erase stay valid.
      for (int i = k - 1; i >= 0; --i) m_.rows.erase(m_.rows.begin() + shown[static_cast<size_t>(d + i)]);
      break;
    }
    case 9: {
      // Caps the columns at 12.
      if (all > 12) break;
      const int c = Pick(0, all), n = Pick(1, 2);
      what = "InsertCols " + IntToStr(c) + " x" + IntToStr(n);
      g_->InsertCols(c, n);
      for (MRow& row : m_.rows) row.cells.insert(row.cells.begin() + c, static_cast<size_t>(n), MCell());
      m_.colHidden.insert(m_.colHidden.begin() + c, static_cast<size_t>(n), false);
      break;
    }
    case 10: {
      const int c = Pick(0, all - 1), n = std::min(Pick(1, 2), all - c);
      what = "RemoveCols " + IntToStr(c) + " x" + IntToStr(n);
      // Removing as many columns as are visible is expected to throw and change nothing.
      if (n >= cols) {
        EXPECT_THROW(g_->RemoveCols(c, n), VIruRavaDuriv);
        break;
      }
      g_->RemoveCols(c, n);
      for (MRow& row : m_.rows) row.cells.erase(row.cells.begin() + c, row.cells.begin() + c + n);
      m_.colHidden.erase(m_.colHidden.begin() + c, m_.colHidden.begin() + c + n);
      break;
    }
    case 11: {
      const int a = Pick(0, rows - 1), b = Pick(0, rows - 1);
      what = "MoveRow " + IntToStr(a) + "->" + IntToStr(b);
      g_->MoveRow(a, b);
      std::vector<int> shown = m_.Shown();
      std::vector<MRow> places;
      for (int r : shown) places.push_back(m_.rows[static_cast<size_t>(r)]);
      Rotate(places, a, b);
      for (size_t i = 0; i < shown.size(); ++i) m_.rows[static_cast<size_t>(shown[i])] = places[i];
      break;
    }
    case 12: {
      const int a = Pick(0, cols - 1), b = Pick(0, cols - 1);
      what = "MoveColumn " + IntToStr(a) + "->" + IntToStr(b);
      // Real indices are taken before the move changes the mapping.
      const int ra = g_->RealColIndex(a), rb = g_->RealColIndex(b);
      g_->MoveColumn(a, b);
      for (MRow& row : m_.rows) Rotate(row.cells, ra, rb);
      // Hidden flags are rotated too, but only when some column is hidden.
      if (g_->NumHiddenColumns() > 0) {
        std::vector<bool> flags(m_.colHidden);
        Rotate(flags, ra, rb);
        m_.colHidden = flags;
      }
      break;
    }
    case 13: {
      const int a = Pick(0, rows - 1), b = Pick(0, rows - 1);
      what = "SwapRows " + IntToStr(a) + "," + IntToStr(b);
      g_->SwapRows(a, b);
      // Swapping a row with itself changes nothing, and only the visible columns are swapped.
      if (a == b) break;
      for (int c : m_.VisibleCols()) std::swap(m_.At(c, a), m_.At(c, b));
      break;
    }
    case 14: {
      const int a = Pick(0, all - 1), b = Pick(0, all - 1);
      what = "SwapColumns " + IntToStr(a) + "," + IntToStr(b);
      g_->SwapColumns(a, b);
      for (MRow& row : m_.rows) std::swap(row.cells[static_cast<size_t>(a)], row.cells[static_cast<size_t>(b)]);
      break;
    }
    case 15: {
      const int c = Pick(0, all - 1);
      if (Pick(0, 1) == 0) {
        what = "HideColumn " + IntToStr(c);
        g_->HideColumn(c);
        // Hiding is expected to do nothing when at most one column is visible, so the model keeps
        // the column visible then.
        if (cols >= 2) m_.colHidden[static_cast<size_t>(c)] = true;
      } else {
        what = "UnHideColumn " + IntToStr(c);
        g_->UnHideColumn(c);
        m_.colHidden[static_cast<size_t>(c)] = false;
      }
      break;
    }
    case 16: {
      const int a = Pick(0, total - 1), b = Pick(a, std::min(total - 1, a + 3));
      what = "HideRows " + IntToStr(a) + ".." + IntToStr(b);
      // A range starting on a hidden row is expected to change nothing.
      if (m_.rows[static_cast<size_t>(a)].hidden) {
        g_->HideRows(a, b);
        break;
      }
      int count = 0;
      for (int r = a; r <= b; ++r) count += m_.rows[static_cast<size_t>(r)].hidden ? 0 : 1;
      // Hiding every shown row is expected to throw instead.
      if (count >= rows) {
        EXPECT_THROW(g_->HideRows(a, b), VIruRavaDuriv);
        break;
      }
      g_->HideRows(a, b);
      for (int r = a; r <= b; ++r) m_.rows[static_cast<size_t>(r)].hidden = true;
      break;
    }
    case 17: {
      const int a = Pick(0, total - 1), b = Pick(a, total - 1);
      if (Pick(0, 3) == 0) {
        what = "UnHideRowsAll";
        g_->UnHideRowsAll();
        for (MRow& row : m_.rows) row.hidden = false;
      } else {
        what = "UnHideRows " + IntToStr(a) + ".." + IntToStr(b);
        g_->UnHideRows(a, b);
        // The rows are made visible only when the first row of the range is hidden.
        if (m_.rows[static_cast<size_t>(a)].hidden)
          for (int r = a; r <= b; ++r) m_.rows[static_cast<size_t>(r)].hidden = false;
      }
      break;
    }
    case 18:
    case 19: {  // plain sort, sometimes of one column only or keeping column 0
      TSortSettings* s = g_->SortSettings();
      const int k = Pick(0, all - 1);
      // One sort in five moves a single column, and one in four of the others keeps column 0 in
      // place.
      const bool single = Pick(0, 4) == 0, keep0 = !single && Pick(0, 4) == 0;
      const int sign = Pick(0, 1) == 0 ? 1 : -1;
      s->SetColumn(k);
      s->SetDirection(sign > 0 ? sdAscending : sdDescending);
      s->SetSingleColumn(single);
      s->SetFull(!single && Pick(0, 1) == 0);
      s->SetNormalCellsOnly(keep0);
      what = "QSort " + IntToStr(k) + (sign > 0 ? " up" : " down") + (single ? " single" : "") +
             (s->Full() ? " full" : "") + (keep0 ? " keep0" : "");
      const int from = g_->FixedRows(), to = rows - 1;
      // Keys are read before the sort. A full sort compares columns k to the last as a vector,
      // otherwise column k alone. For example, with k = 4 of 6 columns, the key is (col 4, col 5).
      std::vector<std::vector<AnsiString>> keys(static_cast<size_t>(rows));
      // One column alone moving splits the merges that reach into it, and
      // column 0 kept in place splits the merges that reach out of it.
      const bool keepsCol0 = keep0 && g_->FixedCols() > 0;
      for (int d = from; d <= to; ++d)
        for (int c = k; c < (s->Full() ? all : k + 1); ++c) {
          // Split cells answer with their own text rather than their base cell's text.
          const bool split = single || (keepsCol0 && g_->IsMergedCell(c, d) && g_->BaseCell(c, d).X == 0);
          keys[static_cast<size_t>(d)].push_back(split ? g_->Cells(c, d) : SortText(c, d));
        }
      std::vector<int> moving;
      if (single) {
        moving = {k};
      } else {
        for (int c = 0; c < all; ++c)
          if (!(keep0 && c == 0 && g_->FixedCols() > 0)) moving.push_back(c);
      }
      g_->QSort();
      ModelSort(from, to, [&](int a, int b) {
        const auto& ka = keys[static_cast<size_t>(a)];
        const auto& kb = keys[static_cast<size_t>(b)];
        // Equal keys keep their order, because ModelSort is stable.
        return ka == kb ? 0 : (ka < kb ? -sign : sign);
      }, moving);
      // Resets the options, so later sorts and groups start from a plain sort.
      s->SetSingleColumn(false);
      s->SetNormalCellsOnly(false);
      break;
    }
    case 20: {  // indexed sort on two columns
      TSortSettings* s = g_->SortSettings();
      const int k1 = Pick(0, all - 1), k2 = Pick(0, all - 1);
      const bool up1 = Pick(0, 1) == 0, up2 = Pick(0, 1) == 0;
      s->SetFull(Pick(0, 1) == 0);
      g_->SortIndexes()->Clear();
      g_->SortIndexes()->AddIndex(k1, up1);
      g_->SortIndexes()->AddIndex(k2, up2);
      what = "QSortIndexed " + IntToStr(k1) + "," + IntToStr(k2) + (s->Full() ? " full" : "");
      const int from = g_->FixedRows(), to = rows - 1;
      std::vector<std::pair<AnsiString, AnsiString>> keys(static_cast<size_t>(rows));
      for (int d = from; d <= to; ++d) keys[static_cast<size_t>(d)] = {SortText(k1, d), SortText(k2, d)};
      const bool full = s->Full();
      g_->QSortIndexed();
      ModelSort(from, to, [&](int a, int b) {
        const auto& ka = keys[static_cast<size_t>(a)];
        const auto& kb = keys[static_cast<size_t>(b)];
        // The second key breaks ties only in a full sort.
        if (ka.first != kb.first) return (ka.first < kb.first ? -1 : 1) * (up1 ? 1 : -1);
        if (!full || ka.second == kb.second) return 0;
        return (ka.second < kb.second ? -1 : 1) * (up2 ? 1 : -1);
      }, AllCols());
      break;
    }
    case 21: {  // the filter on, with its condition on column fc, or off again
      // Tests column 1, or column 0 when there is only one column.
      const int fc = std::min(1, all - 1);
      if (!filterOn_) {
        what = "FilterActive on";
        // Merges in the tested column would change the tested texts as rows go.
        for (int d = 0; d < rows; ++d)
          if (g_->IsMergedCell(fc, d)) g_->SplitCells(fc, d);
        g_->Filter()->Clear();
        TFilterData* cond = g_->Filter()->Add();
        cond->SetColumn(static_cast<int16_t>(fc));
        cond->SetCondition("a*");
        const int from = g_->FixedRows();
        std::vector<int> shown = m_.Shown();
        bool any = false;
        for (int d = from; d < rows; ++d) {
          MRow& row = m_.rows[static_cast<size_t>(shown[static_cast<size_t>(d)])];
          const AnsiString& t = row.cells[static_cast<size_t>(fc)].text;
          // "a*" is modelled as a text whose first character is 'a'; rows that do not match are
          // hidden.
          if (!t.empty() && t[0] == 'a') {
            any = true;
          } else {
            row.hidden = true;
          }
        }
        g_->SetFilterActive(true);
        filterOn_ = true;
        // When no normal row matches, the grid is expected to append one empty row, which the
        // model adds at the end.
        filterAdded_ = !any && rows > from;
        if (filterAdded_) m_.rows.push_back(m_.EmptyRow());
      } else {
        what = "FilterActive off";
        const int fixedRows = g_->FixedRows();
        g_->SetFilterActive(false);
        for (MRow& row : m_.rows) row.hidden = false;
        if (filterAdded_) {
          bool empty = true;
          for (const MCell& cell : m_.rows.back().cells) empty = empty && cell.text.empty();
          // The added row goes away only if it is still empty and the rows left would not fall
          // below the fixed rows.
          if (empty && m_.Total() > 1 && m_.Total() - 1 >= fixedRows) m_.rows.pop_back();
        }
        filterOn_ = filterAdded_ = false;
      }
      break;
    }
    case 22: {  // group by a column and ungroup again: sorted by it, its colours gone
      // Pick can return 2 even when there are fewer columns, which the test c >= cols rejects.
      const int c = Pick(2, cols - 1);
      if (filterOn_ || g_->NumHiddenRows() > 0 || g_->NumHiddenColumns() > 0 || c >= cols || c <= g_->FixedCols() ||
          g_->FixedRows() != 1)
        break;
      TSortSettings* s = g_->SortSettings();
      // Groups in the direction already set in the sort settings.
      const int sign = s->Direction() == sdAscending ? 1 : -1;
      s->SetFull(false);
      what = "Group+UnGroup " + IntToStr(c);
      std::vector<AnsiString> keys(static_cast<size_t>(rows));
      for (int d = 1; d < rows; ++d) keys[static_cast<size_t>(d)] = SortText(c, d);
      g_->Group(c);
      g_->UnGroup();
      ModelSort(1, rows - 1, [&](int a, int b) {
        const AnsiString& ka = keys[static_cast<size_t>(a)];
        const AnsiString& kb = keys[static_cast<size_t>(b)];
        return ka == kb ? 0 : (ka < kb ? -sign : sign);
      }, AllCols());
      // Grouping and ungrouping clears the colours of the grouped column.
      for (MRow& row : m_.rows) row.cells[static_cast<size_t>(c)].color = clNone;
      break;
    }
    default: {  // clearing
      // Kinds 0 to 2 clear part of the grid. Kind 3 clears it all only one time in four and
      // otherwise does nothing.
      const int kind = Pick(0, 3);
      if (kind == 0) {
        const int c1 = Pick(0, all - 1), c2 = Pick(c1, all - 1), d1 = Pick(0, rows - 1), d2 = Pick(d1, rows - 1);
        what = "ClearRect " + IntToStr(c1) + "," + IntToStr(d1) + ".." + IntToStr(c2) + "," + IntToStr(d2);
        g_->ClearRect(c1, d1, c2, d2);
        for (int d = d1; d <= d2; ++d)
          for (int c = c1; c <= c2; ++c) m_.At(c, d) = MCell();
      } else if (kind == 1) {
        // The count is capped so the rows stay inside the grid.
        const int d = Pick(0, rows - 1), n = std::min(Pick(1, 2), rows - d);
        what = "ClearRows " + IntToStr(d) + " x" + IntToStr(n);
        g_->ClearRows(d, n);
        for (int i = d; i < d + n; ++i)
          for (int c = 0; c < all; ++c) m_.At(c, i) = MCell();
      } else if (kind == 2) {
        const int c = Pick(0, all - 1);
        what = "ClearCols " + IntToStr(c);
        g_->ClearCols(c, 1);
        for (int d = 0; d < rows; ++d) m_.At(c, d) = MCell();
      } else if (Pick(0, 3) == 0) {
        what = "Clear";
        g_->Clear();
        for (int d = 0; d < rows; ++d)
          for (int c = 0; c < all; ++c) m_.At(c, d) = MCell();
      }
      break;
    }
  }
}

TEST_P(GridModel, RandomOperationsAgreeWithTheModel) {
  // Runs 500 steps per seed and stops at the first step whose check fails, so later steps do not
  // pile up follow-on failures.
  for (int step = 0; step < 500; ++step) {
    AnsiString what = "nothing";
    Step(what);
    Check("step " + IntToStr(step) + ": " + what);
    if (HasFailure()) return;
  }
}

// Seeds 1 to 399; the end of the range is excluded.
INSTANTIATE_TEST_SUITE_P(Seeds, GridModel, ::testing::Range(1u, 400u));

}  // namespace
