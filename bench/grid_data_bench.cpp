// The string grid's data work against the standard library doing the same
// work on the same data, measured in the same run: sorting a million rows by
// a text column, by a numeric column and by two columns, and again at two
// and four million rows (each against std::stable_sort of the same keys,
// prepared the same way: texts copied side by side into one buffer and
// sorted beside their rows' numbers, numbers parsed once), filling the
// cells (against filling a vector of strings), saving and loading a CSV file
// of a million rows (against writing the same lines and reading them back
// line by line, split at the separator), and saving the grid's own file
// after loading one that claims a hundred million rows (against saving a
// grid of the rows its cells need, holding the same cells). The printed
// ratio is grid time / peer time; the goal is 3 at most. --rows=N (or
// VEX_BENCH_GRID_ROWS) changes the row count; the larger sorts take 2N and 4N.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_runs.h"
#include "grid/zovgrid.h"
#include "platform/gui/forms.h"

namespace {

constexpr int kCols = 10;
// Columns of the data: 0 a text key, 1 a number key, 2 a category (16
// words), 3 a number (the second key after the category), 9 a random number
// that puts the rows back in a random order between runs, the rest texts.
constexpr int kText = 0, kNumber = 1, kCategory = 2, kSecond = 3, kShuffle = 9;
int rows = 1000000;

using benchruns::Folder;
using benchruns::Now;
using benchruns::Timed;

struct Data {
  // cells[r * kCols + c], the header row not included.
  std::vector<std::string> cells;
  const std::string& At(int r, int c) const { return cells[size_t(r) * kCols + size_t(c)]; }
};

// The data of a grid of n rows, made once for each size asked for.
std::map<int, std::unique_ptr<Data>>& AllData() {
  static auto* all = new std::map<int, std::unique_ptr<Data>>;  // kept to the end, like the grids
  return *all;
}

const Data& TheData(int n = rows) {
  std::unique_ptr<Data>& made = AllData()[n];
  if (!made)
    made = std::make_unique<Data>([n] {
      Data d;
      std::mt19937_64 rng(20240601);
      auto word = [&](int len) {
        std::string s(size_t(len), 'a');
        for (char& ch : s) ch = char('a' + rng() % 26);
        return s;
      };
      std::vector<std::string> categories;
      for (int i = 0; i < 16; ++i) categories.push_back(word(6));
      d.cells.reserve(size_t(n) * kCols);
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < kCols; ++c) {
          char buf[32];
          switch (c) {
            case kText:
              d.cells.push_back(word(8));
              break;
            case kNumber:
            case kSecond:
              std::snprintf(buf, sizeof buf, "%lld.%02d", (long long)(rng() % 2000000) - 1000000,
                            int(rng() % 100));
              d.cells.emplace_back(buf);
              break;
            case kCategory:
              d.cells.push_back(categories[rng() % categories.size()]);
              break;
            case kShuffle:
              d.cells.push_back(std::to_string(rng() % 1000000000));
              break;
            default:
              d.cells.push_back(word(5 + int(rng() % 8)));
              break;
          }
        }
      }
      return d;
    }());
  return *made;
}

struct Grid {
  std::unique_ptr<TForm> form;
  TRirIrovevEdod* grid;
  int n;
  explicit Grid(int n_ = rows) : n(n_) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 900, 700);
    grid = new TRirIrovevEdod(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 880, 680);
    grid->SetColCount(kCols);
    grid->SetRowCount(n + 1);
    grid->SetFixedCols(0);
    grid->SetFixedRows(1);
    grid->OnGetFormat = [](TObject*, int ACol, TSortStyle& Style, AnsiString&, AnsiString&) {
      if (ACol == kNumber || ACol == kSecond || ACol == kShuffle) Style = ssNumeric;
    };
  }
  void Fill() {
    const Data& d = TheData(n);
    for (int c = 0; c < kCols; ++c) grid->SetCells(c, 0, "Column " + std::to_string(c));
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < kCols; ++c) grid->SetCells(c, r + 1, d.At(r, c));
  }
  // Back to a random order, so that every timed sort starts from one.
  void Shuffle() {
    grid->SortSettings()->SetColumn(kShuffle);
    grid->SortSettings()->SetDirection(sdAscending);
    grid->SortSettings()->SetFull(false);
    grid->QSort();
  }
};

// Kept to the end of the program: a grid outliving the application object
// is not taken down after it.
std::map<int, std::unique_ptr<Grid>>& AllGrids() {
  static auto* all = new std::map<int, std::unique_ptr<Grid>>;
  return *all;
}

Grid& FilledGrid(int n = rows) {
  std::unique_ptr<Grid>& g = AllGrids()[n];
  if (!g) {
    // The larger sizes take their turn one after another, each freed
    // before the next is made (the grid of N rows stays for the saves).
    for (auto& [size, other] : AllGrids())
      if (size != n && size != rows) other.reset();
    for (auto& [size, data] : AllData())
      if (size != n && size != rows) data.reset();
    g = std::make_unique<Grid>(n);
    g->Fill();
  }
  return *g;
}

// ---- sorting

enum class SortKind { Text, Number, TwoColumns };

void SortGrid(benchmark::State& state, const std::string& name, SortKind kind, int n) {
  Grid& g = FilledGrid(n);
  for (auto _ : state) {
    g.Shuffle();
    const double t0 = Now();
    switch (kind) {
      case SortKind::Text:
      case SortKind::Number:
        g.grid->SortSettings()->SetColumn(kind == SortKind::Text ? kText : kNumber);
        g.grid->QSort();
        break;
      case SortKind::TwoColumns:
        g.grid->SortIndexes()->Clear();
        g.grid->SortIndexes()->AddIndex(kCategory, true);
        g.grid->SortIndexes()->AddIndex(kSecond, true);
        g.grid->SortSettings()->SetFull(true);
        g.grid->QSortIndexed();
        break;
    }
    Timed(state, name, t0);
  }
}

double Number(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// The peer keeps the same rows in the same random order in its own table.
// As the grid does, it takes a text key out of the rows first: the texts
// copied one after another into one buffer, each row's view of its copy
// side by side with the row's number, so that the sort compares neighbours
// in memory and not texts a row (320 bytes) apart.
struct TextKeys {
  std::string buffer;
  std::vector<uint32_t> start;
  void Take(const Data& d, int rows, int col) {
    buffer.clear();
    buffer.reserve(size_t(rows) * 12);
    start.assign(size_t(rows) + 1, 0);
    for (int r = 0; r < rows; ++r) {
      start[size_t(r)] = uint32_t(buffer.size());
      buffer += d.At(r, col);
    }
    start[size_t(rows)] = uint32_t(buffer.size());
  }
  std::string_view operator[](int r) const {
    return std::string_view(buffer).substr(start[size_t(r)], start[size_t(r) + 1] - start[size_t(r)]);
  }
};

void SortStd(benchmark::State& state, const std::string& name, SortKind kind, int rows) {
  FilledGrid(rows);  // the same data, made the same way
  const Data& d = TheData(rows);
  std::vector<int> order(static_cast<size_t>(rows));
  for (auto _ : state) {
    const double t0 = Now();
    if (kind == SortKind::Text) {
      TextKeys texts;
      texts.Take(d, rows, kText);
      std::vector<std::pair<std::string_view, int>> keyed(static_cast<size_t>(rows));
      for (int r = 0; r < rows; ++r) keyed[size_t(r)] = {texts[r], r};
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (int r = 0; r < rows; ++r) order[size_t(r)] = keyed[size_t(r)].second;
    } else if (kind == SortKind::Number) {
      std::iota(order.begin(), order.end(), 0);
      std::vector<double> keys(static_cast<size_t>(rows));
      for (int r = 0; r < rows; ++r) keys[size_t(r)] = Number(d.At(r, kNumber));
      std::stable_sort(order.begin(), order.end(),
                       [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    } else {
      struct Keyed {
        std::string_view first;
        double second;
        int row;
      };
      TextKeys texts;
      texts.Take(d, rows, kCategory);
      std::vector<Keyed> keyed(static_cast<size_t>(rows));
      for (int r = 0; r < rows; ++r) keyed[size_t(r)] = {texts[r], Number(d.At(r, kSecond)), r};
      std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
      });
      for (int r = 0; r < rows; ++r) order[size_t(r)] = keyed[size_t(r)].row;
    }
    benchmark::DoNotOptimize(order.data());
    Timed(state, name, t0);
  }
}

// ---- filling

void FillGrid(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    Grid g;
    const double t0 = Now();
    g.Fill();
    Timed(state, name, t0);
  }
}

void FillStd(benchmark::State& state, const std::string& name) {
  const Data& d = TheData();
  for (auto _ : state) {
    const double t0 = Now();
    std::vector<std::string> table;
    table.reserve(size_t(rows + 1) * kCols);
    for (int c = 0; c < kCols; ++c) table.push_back("Column " + std::to_string(c));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < kCols; ++c) table.push_back(d.At(r, c));
    benchmark::DoNotOptimize(table.data());
    Timed(state, name, t0);
    state.PauseTiming();
    table = {};
    state.ResumeTiming();
  }
}

// ---- CSV

void SaveCsvGrid(benchmark::State& state, const std::string& name) {
  Grid& g = FilledGrid();
  const std::string file = (Folder() / "grid.csv").string();
  for (auto _ : state) {
    const double t0 = Now();
    g.grid->SaveToCSV(file);
    Timed(state, name, t0);
  }
}

void SaveCsvStd(benchmark::State& state, const std::string& name) {
  const Data& d = TheData();
  const std::string file = (Folder() / "std.csv").string();
  for (auto _ : state) {
    const double t0 = Now();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string line;
    for (int r = -1; r < rows; ++r) {
      line.clear();
      for (int c = 0; c < kCols; ++c) {
        if (c > 0) line += ',';
        line += r < 0 ? "Column " + std::to_string(c) : d.At(r, c);
      }
      line += "\r\n";
      out.write(line.data(), std::streamsize(line.size()));
    }
    out.close();
    Timed(state, name, t0);
  }
}

// Both readers read the file the grid wrote.
std::string CsvFile() {
  const std::string file = (Folder() / "load.csv").string();
  if (!std::filesystem::exists(file)) FilledGrid().grid->SaveToCSV(file);
  return file;
}

void LoadCsvGrid(benchmark::State& state, const std::string& name) {
  const std::string file = CsvFile();
  for (auto _ : state) {
    Grid g;
    g.grid->SetCSVSeparator(',');
    const double t0 = Now();
    g.grid->LoadFromCSV(file);
    Timed(state, name, t0);
    if (g.grid->Cells(kText, rows) != FilledGrid().grid->Cells(kText, rows)) {
      benchruns::Runs().erase(name);
      state.SkipWithError("the grid read other cells");
    }
  }
}

void LoadCsvStd(benchmark::State& state, const std::string& name) {
  const std::string file = CsvFile();
  for (auto _ : state) {
    const double t0 = Now();
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> table;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t at = 0;
      for (size_t p; (p = line.find(',', at)) != std::string::npos; at = p + 1)
        table.push_back(line.substr(at, p - at));
      table.push_back(line.substr(at));
    }
    benchmark::DoNotOptimize(table.data());
    Timed(state, name, t0);
    state.PauseTiming();
    table = {};
    state.ResumeTiming();
  }
}

// ---- saving the own file after a file that claimed a hundred million rows

// Cells in runs of a thousand rows, ten runs spread over the claimed rows.
constexpr int kRuns = 10, kRunRows = 1000, kClaimedRows = 99999999;

void SetClaimedCells(TRirIrovevEdod* grid, bool spread) {
  const Data& d = TheData();
  for (int run = 0; run < kRuns; ++run)
    for (int i = 0; i < kRunRows; ++i) {
      const int at = run * kRunRows + i;
      const int row = 1 + (spread ? run * (kClaimedRows / kRuns) : run * kRunRows) + i;
      for (int c = 1; c < kCols; ++c) grid->SetCells(c, row, d.At(at % rows, c));
    }
}

void SaveClaimedGrid(benchmark::State& state, const std::string& name) {
  const std::string claimed = (Folder() / "claimed.grd").string();
  {
    std::ofstream out(claimed, std::ios::binary | std::ios::trunc);
    out << kCols - 1 << "," << kClaimedRows << "\r\n";
  }
  Grid g(1);
  g.grid->SetFixedCols(1);
  g.grid->LoadFromFile(claimed);
  SetClaimedCells(g.grid, true);
  const std::string file = (Folder() / "claimed-saved.grd").string();
  for (auto _ : state) {
    const double t0 = Now();
    g.grid->SaveToFile(file);
    Timed(state, name, t0);
  }
}

void SaveClaimedPeer(benchmark::State& state, const std::string& name) {
  Grid g(kRuns * kRunRows);
  g.grid->SetFixedCols(1);
  SetClaimedCells(g.grid, false);
  const std::string file = (Folder() / "peer-saved.grd").string();
  for (auto _ : state) {
    const double t0 = Now();
    g.grid->SaveToFile(file);
    Timed(state, name, t0);
  }
}

// ---- CSV export after a file that claimed ten million rows

// The same runs of cells over fewer claimed rows (every row is a line of
// the export); the peer writes the same bytes line by line.
constexpr int kExportRows = 10000000;

int ExportRow(int run, int i) {
  return 1 + run * (kExportRows / kRuns) + i;
}

void ExportClaimedGrid(benchmark::State& state, const std::string& name) {
  const std::string claimed = (Folder() / "export-claimed.grd").string();
  {
    std::ofstream out(claimed, std::ios::binary | std::ios::trunc);
    out << kCols << "," << kExportRows << "\r\n";
  }
  Grid g(1);
  g.grid->LoadFromFile(claimed);
  const Data& d = TheData();
  for (int run = 0; run < kRuns; ++run)
    for (int i = 0; i < kRunRows; ++i)
      for (int c = 0; c < kCols; ++c)
        g.grid->SetCells(c, ExportRow(run, i), d.At((run * kRunRows + i) % rows, c));
  const std::string file = (Folder() / "export-claimed.csv").string();
  for (auto _ : state) {
    const double t0 = Now();
    g.grid->SaveToCSV(file);
    Timed(state, name, t0);
  }
}

void ExportClaimedPeer(benchmark::State& state, const std::string& name) {
  const Data& d = TheData();
  const std::string file = (Folder() / "export-peer.csv").string();
  std::string empty;
  for (int c = 0; c < kCols; ++c) empty += c > 0 ? ",\"\"" : "\"\"";
  empty += "\r\n";
  for (auto _ : state) {
    const double t0 = Now();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string line;
    int run = 0, i = 0;
    for (int r = 0; r < kExportRows; ++r) {
      if (run < kRuns && r == ExportRow(run, i)) {
        line.clear();
        for (int c = 0; c < kCols; ++c) {
          if (c > 0) line += ',';
          line += d.At((run * kRunRows + i) % rows, c);
        }
        line += "\r\n";
        out.write(line.data(), std::streamsize(line.size()));
        if (++i == kRunRows) i = 0, ++run;
        continue;
      }
      out.write(empty.data(), std::streamsize(empty.size()));
    }
    out.close();
    Timed(state, name, t0);
  }
}

// ---- results

struct Pair {
  std::string id;
  std::string what;
};
std::vector<Pair> Pairs() {
  std::vector<Pair> pairs = {
      {"Fill", "fill the cells"},
      {"SaveCsv", "save as CSV"},
      {"LoadCsv", "load a CSV file"},
  };
  const std::pair<const char*, const char*> sorts[] = {{"SortText", "sort by a text column"},
                                                       {"SortNumber", "sort by a numeric column"},
                                                       {"SortTwoColumns", "sort by two columns"}};
  for (int times : {1, 2, 4})
    for (auto [id, what] : sorts)
      pairs.push_back({std::string(id) + (times == 1 ? "" : "x" + std::to_string(times)),
                       std::string(what) + (times == 1 ? "" : ", " + std::to_string(times) + "x rows")});
  pairs.push_back({"SaveCsvSorted", "save as CSV, after sorting"});
  pairs.push_back({"SaveClaimed", "save after 10^8 claimed rows"});
  pairs.push_back({"ExportClaimed", "CSV after 10^7 claimed rows"});
  return pairs;
}
// Figures shown for what they tell, without a goal: after a million rows
// have moved, each row's cells lie somewhere else in memory, and reading
// them in row order waits for memory more often than reading them as they
// were filled or loaded.
bool HasGoal(const std::string& id) {
  return id != "SaveCsvSorted";
}
constexpr double kGoal = 3.0;

void Register() {
  auto add = [](const std::string& name, benchruns::Body fn) {
    benchruns::Add(name, fn)->Iterations(5)->Unit(benchmark::kMillisecond);
  };
  // The grid as filled (or loaded) first, then sorted, then saved again.
  add("Fill/grid", FillGrid);
  add("Fill/std", FillStd);
  add("SaveCsv/grid", SaveCsvGrid);
  add("SaveCsv/std", SaveCsvStd);
  add("LoadCsv/grid", LoadCsvGrid);
  add("LoadCsv/std", LoadCsvStd);
  const std::pair<const char*, SortKind> sorts[] = {{"SortText", SortKind::Text},
                                                    {"SortNumber", SortKind::Number},
                                                    {"SortTwoColumns", SortKind::TwoColumns}};
  auto addSorts = [&](int times) {
    const int size = rows * times;
    const std::string suffix = times == 1 ? "" : "x" + std::to_string(times);
    for (auto [id, kind] : sorts) {
      add(std::string(id) + suffix + "/grid",
          [kind, size](benchmark::State& s, const std::string& n) { SortGrid(s, n, kind, size); });
      add(std::string(id) + suffix + "/std",
          [kind, size](benchmark::State& s, const std::string& n) { SortStd(s, n, kind, size); });
    }
  };
  addSorts(1);
  add("SaveCsvSorted/grid", SaveCsvGrid);
  add("SaveCsvSorted/std", SaveCsvStd);
  addSorts(2);
  addSorts(4);
  add("SaveClaimed/grid", SaveClaimedGrid);
  add("SaveClaimed/std", SaveClaimedPeer);
  add("ExportClaimed/grid", ExportClaimedGrid);
  add("ExportClaimed/std", ExportClaimedPeer);
}

void Report() {
  std::printf(
      "\nString grid against the standard library, %d rows x %d columns (median of the runs; ratio = grid / "
      "std)\n\n",
      rows, kCols);
  std::printf("%-18s %-36s %10s %10s %8s  %s\n", "", "work", "grid", "std", "ratio", "goal");
  for (const Pair& p : Pairs()) {
    const double g = benchruns::MedianOf(p.id + "/grid"), d = benchruns::MedianOf(p.id + "/std");
    if (g <= 0 || d <= 0) continue;
    const double ratio = g / d;
    if (HasGoal(p.id)) {
      std::printf("%-18s %-36s %8.0f ms %7.0f ms %8.2f  <=%g %s\n", p.id.c_str(), p.what.c_str(), g * 1e3,
                  d * 1e3, ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
    } else {
      std::printf("%-18s %-36s %8.0f ms %7.0f ms %8.2f  (no goal)\n", p.id.c_str(), p.what.c_str(), g * 1e3,
                  d * 1e3, ratio);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* n = std::getenv("VEX_BENCH_GRID_ROWS")) rows = std::atoi(n);
  std::vector<char*> rest;
  for (int i = 0; i < argc; i++) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0)
      rows = std::atoi(argv[i] + 7);
    else
      rest.push_back(argv[i]);
  }
  if (rows < 100) {
    std::fprintf(stderr, "grid_data_bench: --rows must be at least 100\n");
    return 1;
  }
  return benchruns::Main(int(rest.size()), rest.data(),
                         [] {
                           TheData();  // made before anything is timed
                           Register();
                         },
                         Report);
}
