// Display and real indices: hidden columns keep their cells past ColCount,
// hidden rows leave the grid and come back in order, and random sequences of
// hiding, showing, moving, inserting and removing agree with a simple model
// of the rows in real order.
#include <map>
#include <random>

#include "tests/grid/gridtest.h"

namespace {

using gridtest::Fixture;

TEST(GridIndex, HiddenColumnKeepsItsCellsAndMapsIndices) {
  Fixture f(5, 4);
  for (int c = 0; c < 5; ++c) f.grid->SetCells(c, 2, "c" + IntToStr(c));
  // Hiding column 2 drops ColCount to 4, while GetCellsEx still reaches the hidden cells by real
  // index.
  f.grid->HideColumn(2);
  EXPECT_EQ(f.grid->ColCount(), 4);
  EXPECT_EQ(f.grid->NumHiddenColumns(), 1);
  // Display column 2 is now real column 3, and the mapping works both ways.
  EXPECT_EQ(f.grid->RealColIndex(2), 3);
  EXPECT_EQ(f.grid->DisplColIndex(3), 2);
  EXPECT_EQ(f.grid->GetCellsEx(2, 2), "c2");
  EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"c0", "c1", "c3", "c4"}));
  EXPECT_EQ(f.grid->RealColIndex(255), 0);  // past every column that can show
  f.grid->UnHideColumnsAll();
  EXPECT_EQ(f.grid->ColCount(), 5);
  // Unhiding puts c2 back between c1 and c3.
  EXPECT_EQ(f.RowTexts(2), (std::vector<AnsiString>{"c0", "c1", "c2", "c3", "c4"}));
}

TEST(GridIndex, ColumnWidthsTravelWithHidingAndTheLastColumnStays) {
  Fixture f(3, 3);
  f.grid->SetColWidths(1, 33);
  f.grid->SetColWidths(2, 44);
  f.grid->HideColumn(1);
  // Display column 1 is the former column 2 with width 44, while GetAllColWidths still reports 33
  // for real column 1.
  EXPECT_EQ(f.grid->ColWidths(1), 44);
  EXPECT_EQ(f.grid->GetAllColWidths(1), 33);
  f.grid->HideColumns(0, 2);  // hides 0, then refuses to hide the only one left
  EXPECT_EQ(f.grid->ColCount(), 1);
  // Column 2 is the last visible column and so stays shown.
  EXPECT_FALSE(f.grid->IsHiddenColumn(2));
  f.grid->UnHideColumn(1);
  // Unhiding brings back the 33 pixels at the column's display index.
  EXPECT_EQ(f.grid->ColWidths(f.grid->DisplColIndex(1)), 33);
}

TEST(GridIndex, HiddenRowsComeBackWithTheirObjectsInOrder) {
  Fixture f(3, 8);
  // Objects are attached by real index so that their return after unhiding can be checked.
  TObject tags[8];
  for (int r = 1; r < 8; ++r) {
    f.grid->SetCells(1, r, "r" + IntToStr(r));
    f.grid->SetObjectEx(2, r, &tags[r]);
  }
  // Real rows 3 to 5, inclusive, leave the grid: three of eight.
  f.grid->HideRows(3, 5);
  EXPECT_EQ(f.grid->RowCount(), 5);
  EXPECT_EQ(f.grid->NumHiddenRows(), 3);
  // Display row 3 now holds the former row 6.
  EXPECT_EQ(f.grid->Cells(1, 3), "r6");
  // GetCellsEx reads by real index and reaches the hidden row 4.
  EXPECT_EQ(f.grid->GetCellsEx(1, 4), "r4");
  EXPECT_EQ(f.grid->RealRowIndex(3), 6);
  EXPECT_EQ(f.grid->DisplRowIndex(6), 3);
  EXPECT_EQ(f.grid->DisplRowIndex(4), 3);  // a hidden row: where it would be
  f.grid->UnHideRows(3, 5);
  EXPECT_EQ(f.grid->NumHiddenRows(), 0);
  for (int r = 1; r < 8; ++r) {
    EXPECT_EQ(f.grid->Cells(1, r), "r" + IntToStr(r));
    EXPECT_EQ(f.grid->GetObjectEx(2, r), &tags[r]);
  }
  f.grid->UnHideRows(4, 5);  // 4 is shown: nothing happens
  EXPECT_EQ(f.grid->RowCount(), 8);
}

TEST(GridIndex, HidingEveryRowIsRefusedAndNothingChanges) {
  Fixture f(2, 3, 0, 0);
  f.grid->SetCells(0, 0, "a");
  // Rows 0..2 are every row of a grid without fixed rows, so hiding them all throws before
  // anything changes.
  EXPECT_THROW(f.grid->HideRows(0, 2), VIruRavaDuriv);
  EXPECT_EQ(f.grid->RowCount(), 3);
  EXPECT_EQ(f.grid->NumHiddenRows(), 0);
  EXPECT_EQ(f.grid->Cells(0, 0), "a");
  f.grid->HideRows(5, 9);  // past the rows: nothing
  f.grid->HideRows(-3, -1);
  EXPECT_EQ(f.grid->RowCount(), 3);
}

TEST(GridIndex, SaveRangeFollowsSaveFixedCells) {
  Fixture f(6, 10);
  f.grid->SetFixedRightCols(1);
  f.grid->SetFixedFooters(2);
  // With fixed cells saved, the save range is the whole 6 x 10 grid.
  EXPECT_EQ(f.grid->GetSaveColCount(), 6);
  EXPECT_EQ(f.grid->GetSaveRowCount(), 10);
  f.grid->SetSaveFixedCells(false);
  // Without fixed cells, column 0, right fixed column 5, header row 0 and footers 8 and 9 drop
  // out, leaving columns 1..4 and rows 1..7.
  EXPECT_EQ(f.grid->GetSaveColCount(), 4);
  EXPECT_EQ(f.grid->GetSaveStartCol(), 1);
  EXPECT_EQ(f.grid->GetSaveEndCol(), 4);
  EXPECT_EQ(f.grid->GetSaveRowCount(), 7);
  EXPECT_EQ(f.grid->GetSaveEndRow(), 7);
}

TEST(GridIndex, GroupingMakesHeaderRowsAndUngroupingRestoresTheColumn) {
  Fixture f(4, 4);
  f.grid->SetCells(2, 0, "Kind");
  f.FillCol(1, {"x", "y", "z"});
  f.FillCol(2, {"A", "B", "A"});
  f.FillCol(3, {"1", "2", "3"});
  // Column 2 leaves the grid, and the rows are gathered by its value under one header row per
  // value: A with x and z, then B with y.
  f.grid->Group(2);
  EXPECT_EQ(f.grid->GroupColumn(), 2);
  EXPECT_EQ(f.grid->ColCount(), 3);
  // Header A, its two rows, header B, its row.
  EXPECT_EQ(f.grid->RowCount(), 6);
  EXPECT_TRUE(f.grid->IsNode(1));
  EXPECT_TRUE(f.grid->IsNode(4));
  EXPECT_EQ(f.grid->Cells(2, 1), "A");  // the caption column
  EXPECT_EQ(f.grid->Cells(2, 4), "B");
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "", "x", "z", "", "y"}));
  // Each group's row count goes into column 1 of its header row.
  f.grid->GroupCount(1);
  EXPECT_EQ(f.grid->Cells(1, 1), "2");
  EXPECT_EQ(f.grid->Cells(1, 4), "1");

  // UnGroup puts column 2 back with its header Kind and drops the header rows, but the rows keep
  // the grouped order x, z, y.
  f.grid->UnGroup();
  EXPECT_EQ(f.grid->GroupColumn(), -1);
  EXPECT_EQ(f.grid->ColCount(), 4);
  EXPECT_EQ(f.grid->RowCount(), 4);
  EXPECT_EQ(f.grid->Cells(2, 0), "Kind");
  EXPECT_EQ(f.ColTexts(2), (std::vector<AnsiString>{"Kind", "A", "A", "B"}));
  EXPECT_EQ(f.ColTexts(3), (std::vector<AnsiString>{"", "1", "3", "2"}));
  EXPECT_EQ(f.ColTexts(1), (std::vector<AnsiString>{"", "x", "z", "y"}));
}

// ---- random sequences against a model

struct Model {
  std::vector<std::vector<AnsiString>> shown;     // display rows in order
  std::map<int, std::vector<AnsiString>> hidden;  // real index -> row
  // Hidden flag for each real column.
  std::vector<bool> colHidden;

  // The real rows are the shown rows plus the hidden ones.
  int Total() const { return static_cast<int>(shown.size() + hidden.size()); }
  // A real index less the hidden rows below it; for a hidden row that is where it would show. With
  // rows 1 and 3 hidden, real row 4 gives 4 - 2 = 2.
  int DisplOf(int real) const {
    int below = 0;
    for (const auto& [idx, row] : hidden)
      if (idx < real) ++below;
    return real - below;
  }
  // Walks real indices, counting only shown rows, until the d-th one; with row 0 hidden, d = 0
  // gives 1. d must be below the number of shown rows, or the loop doesn't end.
  int RealOf(int d) const {
    int r = 0;
    for (int seen = -1;; ++r) {
      if (!hidden.count(r) && ++seen == d) return r;
    }
  }
  // Fills each real index from the hidden map, or else from the next shown row, since the shown
  // rows keep their real order.
  std::vector<std::vector<AnsiString>> RealOrder() const {
    std::vector<std::vector<AnsiString>> out;
    size_t next = 0;
    for (int r = 0; r < Total(); ++r) {
      auto it = hidden.find(r);
      if (it != hidden.end()) {
        out.push_back(it->second);
      } else if (next < shown.size()) {
        out.push_back(shown[next++]);
      }
    }
    return out;
  }
};

// Compares the grid with the model: display rows and counts, every row by real index, the
// real-display round trip for shown rows, and both column maps.
void Check(TRirIrovevEdod* g, const Model& m, int cols, const char* step) {
  ASSERT_EQ(g->RowCount(), static_cast<int>(m.shown.size())) << step;
  ASSERT_EQ(g->NumHiddenRows(), static_cast<int>(m.hidden.size())) << step;
  for (int d = 0; d < g->RowCount(); ++d)
    for (int c = 0; c < cols; ++c)
      ASSERT_EQ(g->Cells(c, d), m.shown[static_cast<size_t>(d)][static_cast<size_t>(c)]) << step;
  auto real = m.RealOrder();
  for (int r = 0; r < m.Total(); ++r) {
    for (int c = 0; c < cols; ++c)
      ASSERT_EQ(g->GetCellsEx(c, r), real[static_cast<size_t>(r)][static_cast<size_t>(c)]) << step;
    if (!m.hidden.count(r)) {
      // Only shown rows round-trip, because a hidden row's display index belongs to a neighbour.
      ASSERT_EQ(g->RealRowIndex(g->DisplRowIndex(r)), r) << step;
    }
  }
  int d = 0;
  for (int c = 0; c < cols; ++c) {
    ASSERT_EQ(g->IsHiddenColumn(c), m.colHidden[static_cast<size_t>(c)]) << step;
    if (!m.colHidden[static_cast<size_t>(c)]) {
      ASSERT_EQ(g->RealColIndex(d), c) << step;
      ASSERT_EQ(g->DisplColIndex(c), d) << step;
      ++d;
    }
  }
  // ColCount must equal the number of visible columns.
  ASSERT_EQ(g->ColCount(), d) << step;
}

class GridIndexModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(GridIndexModel, RandomOperationsAgreeWithTheModel) {
  const int cols = 5;
  // Ten rows of five columns with no fixed rows or columns, so every row and column takes part.
  Fixture f(cols, 10, 0, 0);
  TRirIrovevEdod* g = f.grid;
  Model m;
  m.colHidden.assign(cols, false);
  int serial = 0;
  // Texts carry a serial number and the column, so every cell in a run is unique.
  auto newRow = [&] {
    std::vector<AnsiString> row;
    for (int c = 0; c < cols; ++c) row.push_back(IntToStr(serial) + "/" + IntToStr(c));
    ++serial;
    return row;
  };
  for (int r = 0; r < 10; ++r) {
    m.shown.push_back(newRow());
    for (int c = 0; c < cols; ++c) g->SetCells(c, r, m.shown.back()[static_cast<size_t>(c)]);
  }
  // The seed comes from the parameter, so a failing sequence can be run again.
  std::mt19937 rng(GetParam());
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int step = 0; step < 300; ++step) {
    const int shown = static_cast<int>(m.shown.size());
    AnsiString what;
    switch (pick(0, 8)) {
      case 0: {  // hide a range of real rows
        // Ranges cover up to four real rows and stop at the last one.
        int a = pick(0, m.Total() - 1), b = pick(a, std::min(m.Total() - 1, a + 3));
        what = "HideRows " + IntToStr(a) + ".." + IntToStr(b);
        // A range that starts at a hidden row leaves the model as it is, and the following Check
        // expects the grid unchanged too.
        if (m.hidden.count(a)) {
          g->HideRows(a, b);
          break;
        }
        std::vector<int> take;
        for (int r = a; r <= b; ++r)
          if (!m.hidden.count(r)) take.push_back(r);
        // Hiding these would leave no shown row, so the grid must throw and stay as it was.
        if (static_cast<int>(take.size()) >= shown) {
          EXPECT_THROW(g->HideRows(a, b), VIruRavaDuriv);
          break;
        }
        g->HideRows(a, b);
        // The shown rows in the range sit one after another in display order from a's display
        // index, so they leave as one block.
        const int d = m.DisplOf(a);
        for (size_t i = 0; i < take.size(); ++i) m.hidden[take[i]] = m.shown[static_cast<size_t>(d) + i];
        m.shown.erase(m.shown.begin() + d, m.shown.begin() + d + static_cast<long>(take.size()));
        break;
      }
      case 1: {  // show a range
        int a = pick(0, m.Total() - 1), b = pick(a, m.Total() - 1);
        what = "UnHideRows " + IntToStr(a) + ".." + IntToStr(b);
        g->UnHideRows(a, b);
        // The model changes only when a is hidden, as for a grid that ignores ranges starting at a
        // shown row.
        if (!m.hidden.count(a)) break;
        std::vector<int> back;
        for (const auto& [idx, row] : m.hidden)
          if (idx >= a && idx <= b) back.push_back(idx);
        // Rows are copied out first so that all of them are gone from the map before any goes
        // back.
        std::map<int, std::vector<AnsiString>> rows;
        for (int idx : back) {
          rows[idx] = m.hidden[idx];
          m.hidden.erase(idx);
        }
        // Reinserted from the lowest real index up, so DisplOf counts only the rows still hidden
        // and gives each row its place among the shown ones.
        for (int idx : back) m.shown.insert(m.shown.begin() + m.DisplOf(idx), rows[idx]);
        break;
      }
      case 2: {
        what = "UnHideRowsAll";
        g->UnHideRowsAll();
        auto all = m.RealOrder();
        m.hidden.clear();
        m.shown = all;
        break;
      }
      case 3: {  // move a shown row
        // MoveRow works on display positions, and the model moves the row the same way.
        int a = pick(0, shown - 1), b = pick(0, shown - 1);
        what = "MoveRow " + IntToStr(a) + "->" + IntToStr(b);
        g->MoveRow(a, b);
        auto row = m.shown[static_cast<size_t>(a)];
        m.shown.erase(m.shown.begin() + a);
        m.shown.insert(m.shown.begin() + b, row);
        break;
      }
      case 4: {  // insert empty rows, then fill them
        // at may equal shown, which appends after the last row.
        int at = pick(0, shown), n = pick(1, 2);
        what = "InsertRows " + IntToStr(at) + " x" + IntToStr(n);
        // The new rows' real index: that of the display row they go before, or past every row when
        // appending.
        const int realAt = at < shown ? m.RealOf(at) : m.Total();
        g->InsertRows(at, n);
        if (!m.hidden.empty()) {
          // Hidden rows at or after the new rows' real place move on with them.
          std::map<int, std::vector<AnsiString>> moved;
          for (auto& [idx, row] : m.hidden) moved[idx >= realAt ? idx + n : idx] = row;
          m.hidden = moved;
        }
        for (int i = 0; i < n; ++i) {
          auto row = newRow();
          m.shown.insert(m.shown.begin() + at + i, row);
          for (int c = 0; c < cols; ++c) g->SetCells(c, at + i, row[static_cast<size_t>(c)]);
        }
        break;
      }
      case 5: {  // remove shown rows, keeping at least two
        // With fewer than four rows the step is skipped so that rows remain.
        if (shown < 4) break;
        // at is at most shown - 3 and n at most 2, so at + n stays below shown.
        int at = pick(0, shown - 3), n = pick(1, 2);
        what = "RemoveRows " + IntToStr(at) + " x" + IntToStr(n);
        std::vector<int> gone;
        // Real indices are read before removal and rise with d, so gone is sorted, as lower_bound
        // needs.
        for (int d = at; d < at + n; ++d) gone.push_back(g->RealRowIndex(d));
        g->RemoveRows(at, n);
        std::map<int, std::vector<AnsiString>> moved;
        for (auto& [idx, row] : m.hidden)
          moved[idx - static_cast<int>(std::lower_bound(gone.begin(), gone.end(), idx) - gone.begin())] = row;
        m.hidden = moved;
        m.shown.erase(m.shown.begin() + at, m.shown.begin() + at + n);
        break;
      }
      case 6: {  // hide a column
        int c = pick(0, cols - 1);
        what = "HideColumn " + IntToStr(c);
        g->HideColumn(c);
        // The grid won't hide the last visible column, so the model marks a column hidden only
        // when at least two were visible.
        if (!m.colHidden[static_cast<size_t>(c)] && g->ColCount() + 0 >= 1) {
          int visible = static_cast<int>(std::count(m.colHidden.begin(), m.colHidden.end(), false));
          if (visible >= 2) m.colHidden[static_cast<size_t>(c)] = true;
        }
        break;
      }
      case 7: {
        int c = pick(0, cols - 1);
        what = "UnHideColumn " + IntToStr(c);
        g->UnHideColumn(c);
        // Unhiding a column that already shows changes nothing, so false holds either way.
        m.colHidden[static_cast<size_t>(c)] = false;
        break;
      }
      default: {  // write through the real-index accessor
        // Any real row, shown or hidden, can be written.
        int r = pick(0, m.Total() - 1), c = pick(0, cols - 1);
        AnsiString v = "w" + IntToStr(step);
        what = "SetCellsEx " + IntToStr(c) + "," + IntToStr(r);
        g->SetCellsEx(c, r, v);
        if (m.hidden.count(r)) {
          m.hidden[r][static_cast<size_t>(c)] = v;
        } else {
          // A shown row is found through its display index.
          m.shown[static_cast<size_t>(m.DisplOf(r))][static_cast<size_t>(c)] = v;
        }
        break;
      }
    }
    Check(g, m, cols, what.c_str());
    // Stops at the first broken step, whose name Check reported, because later steps would compare
    // against a model that no longer agrees.
    if (HasFatalFailure()) return;
  }
}

// Five seeds, each running 300 random steps.
INSTANTIATE_TEST_SUITE_P(Seeds, GridIndexModel, ::testing::Values(1u, 2u, 3u, 17u, 2024u));

}  // namespace

namespace {

TEST(GridIndex, ColumnOperationsReachTheHiddenRows) {
  gridtest::Fixture f(5, 5);
  for (int r = 1; r < 5; ++r)
    for (int c = 0; c < 5; ++c) f.grid->SetCells(c, r, IntToStr(c) + ":" + IntToStr(r));
  f.grid->SetColors(3, 2, clRed);
  f.grid->SetColors(2, 3, clBlue);
  // Rows 2 and 3 are hidden before the column changes, which must reach them as well.
  f.grid->HideRows(2, 3);
  f.grid->InsertCols(1, 1);   // 0 _ 1 2 3 4
  f.grid->RemoveCols(3, 1);   // 0 _ 1 3 4   (the blue cell's column goes)
  f.grid->MoveColumn(4, 2);   // 0 _ 4 1 3
  f.grid->SwapColumns(0, 1);  // _ 0 4 1 3
  f.grid->UnHideRowsAll();
  for (int r = 1; r < 5; ++r) {
    const AnsiString R = IntToStr(r);
    EXPECT_EQ(f.RowTexts(r), (std::vector<AnsiString>{"", "0:" + R, "4:" + R, "1:" + R, "3:" + R})) << r;
  }
  EXPECT_EQ(f.grid->Colors(4, 2), clRed);  // travelled with the hidden row
  // The blue cell's column was removed, so no cell in row 3 is still blue.
  for (int c = 0; c < 5; ++c) EXPECT_NE(f.grid->Colors(c, 3), clBlue);
}

}  // namespace
