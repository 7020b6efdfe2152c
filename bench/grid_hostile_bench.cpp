// Hostile text files against their plain peers, measured in the same run: a
// CSV file of one record of a million empty fields against one of ordinary
// records of the same size; a grid whose one rich-text cell holds 10,000 runs
// of their own format, loaded and painted (and painted again) against a cell
// of one run of the same text length; and one whose cell holds 40,000
// escaped characters against a file of the same size, a cell of one run of
// 280,000 plain characters.
// The printed ratio is hostile time / peer time; the goal is 3 at most, for
// the files as a user opens them (the cell at the grid's default size). The
// same cells widened to 600x400, where some 2,700 runs show, are shown beside.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_runs.h"
#include "grid/zovgrid.h"
#include "platform/gui/forms.h"

namespace {

using benchruns::Folder;
using benchruns::Now;
using benchruns::Timed;

constexpr double kGoal = 3;

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string Write(const char* name, const std::string& bytes) {
  const std::string path = (Folder() / name).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

// A million and two bytes each.
const std::string& CommasCsv() {
  static const std::string f = Write("commas.csv", Repeat(",", 1000000) + "\r\n");
  return f;
}
const std::string& PlainCsv() {
  // Records of ten fields of ordinary words, cut to the same size.
  static const std::string f = [] {
    std::string bytes;
    const std::string record = "alpha,beta,12.5,gamma delta,2024-06-01,x,\"q, r\",omega,7,last\r\n";
    while (bytes.size() + record.size() <= 1000002) bytes += record;
    bytes += std::string(1000002 - bytes.size() - 2, 'z') + "\r\n";
    return Write("plain.csv", bytes);
  }();
  return f;
}

// Own grid files of one rich-text cell.
std::string RichFile(const char* name, const std::string& rtf) {
  return Write(name, "2,2\r\n1,1," + rtf + "\r\n");
}
const std::string& RunsFile() {
  static const std::string f = RichFile("runs.grd", "{\\rtf1 " + Repeat("\\b x\\b0 y", 10000) + "}");
  return f;
}
const std::string& OneRunOfRuns() {
  static const std::string f = RichFile("runs1.grd", "{\\rtf1 " + Repeat("xy", 10000) + "}");
  return f;
}
// 40,000 escapes of seven bytes each, against a file of the same size
// whose cell holds one run of 280,000 plain characters.
constexpr size_t kEscapes = 40000, kEscapeBytes = 7;
static_assert(sizeof("\\u1078?") - 1 == kEscapeBytes);
const std::string& EscapesFile() {
  static const std::string f = RichFile("escapes.grd", "{\\rtf1 " + Repeat("\\u1078?", kEscapes) + "}");
  return f;
}
const std::string& OneRunOfEscapes() {
  static const std::string f =
      RichFile("escapes1.grd", "{\\rtf1 " + Repeat("x", kEscapes * kEscapeBytes) + "}");
  return f;
}

struct Grid {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  TRirIrovevEdod* grid;
  Grid() {
    form->SetBounds(0, 0, 900, 700);
    grid = new TRirIrovevEdod(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 880, 680);
  }
  void Paint() {
    QImage image(grid->Width(), grid->Height(), QImage::Format_RGB32);
    QPainter p(&image);
    grid->PaintTo(p);
  }
};

void LoadCsv(benchmark::State& state, const std::string& name, const std::string& file) {
  for (auto _ : state) {
    Grid g;
    const double t0 = Now();
    g.grid->LoadFromCSV(file);
    Timed(state, name, t0);
  }
}

// The cell as the file leaves it (the grid's default sizes), or widened to a
// large cell that shows some 2,700 of the runs.
void Size(Grid& g, bool large) {
  if (!large) return;
  g.grid->SetColWidths(1, 600);
  g.grid->SetRowHeights(1, 400);
}

// Loading the file and painting the grid three times: the first paint reads
// the cell, the others draw what was read.
void LoadAndPaint(benchmark::State& state, const std::string& name, const std::string& file, bool large) {
  for (auto _ : state) {
    Grid g;
    const double t0 = Now();
    g.grid->LoadFromFile(file);
    Size(g, large);
    for (int i = 0; i < 3; ++i) g.Paint();
    Timed(state, name, t0);
  }
}
void LoadAndPaintAsLoaded(benchmark::State& state, const std::string& name, const std::string& file) {
  LoadAndPaint(state, name, file, false);
}
void LoadAndPaintLarge(benchmark::State& state, const std::string& name, const std::string& file) {
  LoadAndPaint(state, name, file, true);
}

// Painting again a grid whose cell was read and laid out by an earlier paint.
void Repaint(benchmark::State& state, const std::string& name, const std::string& file) {
  for (auto _ : state) {
    Grid g;
    g.grid->LoadFromFile(file);
    Size(g, true);
    g.Paint();
    const double t0 = Now();
    for (int i = 0; i < 3; ++i) g.Paint();
    Timed(state, name, t0);
  }
}

struct Pair {
  const char* what;
  const char* hostile;
  const char* peer;
  bool goal;  // the file as a user opens it; the large cell's figures are shown beside
};
const Pair kPairs[] = {
    {"CSV of 10^6 empty fields", "csv/commas", "csv/ordinary", true},
    {"rich cell of 10,000 runs", "rich/runs", "rich/one run", true},
    {"rich cell of 40,000 \\uN?", "rich/escapes", "rich/one run of 280,000", true},
    {"  in a 600x400 cell", "rich/runs large", "rich/one run large", false},
    {"  40,000 \\uN?, 600x400", "rich/escapes large", "rich/one run of 280,000 large", false},
    {"  painted again, 600x400", "rich/runs again", "rich/one run again", false},
};

void Register() {
  auto add = [](const char* name, auto fn, const std::string& (*file)()) {
    benchruns::Add(name, [fn, file](benchmark::State& s, const std::string& n) { fn(s, n, file()); })
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  };
  add("csv/commas", LoadCsv, CommasCsv);
  add("csv/ordinary", LoadCsv, PlainCsv);
  add("rich/runs", LoadAndPaintAsLoaded, RunsFile);
  add("rich/one run", LoadAndPaintAsLoaded, OneRunOfRuns);
  add("rich/escapes", LoadAndPaintAsLoaded, EscapesFile);
  add("rich/one run of 280,000", LoadAndPaintAsLoaded, OneRunOfEscapes);
  add("rich/runs large", LoadAndPaintLarge, RunsFile);
  add("rich/one run large", LoadAndPaintLarge, OneRunOfRuns);
  add("rich/escapes large", LoadAndPaintLarge, EscapesFile);
  add("rich/one run of 280,000 large", LoadAndPaintLarge, OneRunOfEscapes);
  add("rich/runs again", Repaint, RunsFile);
  add("rich/one run again", Repaint, OneRunOfRuns);
}

void Report() {
  std::printf(
      "\nHostile text files against plain ones (of the same size; the runs against one run of the same "
      "text length)\n(median of the runs; ratio = hostile / plain)\n");
  std::printf("%-28s %10s %10s %8s  %s\n", "input", "hostile", "plain", "ratio", "goal");
  for (const Pair& p : kPairs) {
    const double h = benchruns::MedianOf(p.hostile), d = benchruns::MedianOf(p.peer);
    if (h <= 0 || d <= 0) continue;
    const double ratio = h / d;
    if (p.goal)
      std::printf("%-28s %7.1f ms %7.1f ms %8.2f  <=%g %s\n", p.what, h * 1e3, d * 1e3, ratio, kGoal,
                  ratio <= kGoal ? "met" : "MISSED");
    else
      std::printf("%-28s %7.1f ms %7.1f ms %8.2f  (shown beside)\n", p.what, h * 1e3, d * 1e3, ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return benchruns::Main(argc, argv, Register, Report);
}
