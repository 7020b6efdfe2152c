// Workbooks made to cost more than they hold, each loaded into the string
// grid through the spreadsheet server (LoadFromXLS) against its plain peer:
// a workbook of the same cells without the trick. The printed ratio is
// hostile time / peer time; the goal is 3 at most. An input that the reader
// refuses is shown as refused, with the time the refusal took and its
// message.
//
//   far corner     two cells at A1 and AF1048576          peer: A1 and B1
//   shared text    one text of 32767 characters in 1000 cells through the
//                  shared strings                         peer: each cell its own text
//   long text      one shared text of 1 MiB in 1000 cells (refused: over
//                  the 32767 characters a cell holds)
//   sheet entries  5000 sheet entries naming one part     peer: each entry its own part
//   inflation      a part that inflates to 900 MiB, stating its size or 4 KiB
//                  (refused)                              peer: the same cells
//   depth          5 million nested elements (refused)    peer: the same cells
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_runs.h"
#include "grid/zovgrid.h"
#include "platform/gui/forms.h"
#include "tests/platform/xlsxbuild.h"

namespace {

using benchruns::Folder;
using benchruns::Now;
using benchruns::Timed;
using xlsxbuild::Book;
using xlsxbuild::Cell;

// "FarCorner/peer" as FarCorner_peer.xlsx.
std::string FileOf(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  return (Folder() / (name + ".xlsx")).string();
}

// The message of each refused input, by its name.
std::map<std::string, std::string>& Refusals() {
  static std::map<std::string, std::string> r;
  return r;
}

std::string Cells1000(const std::string& attrs, const std::function<std::string(int)>& value) {
  std::string data;
  for (int r = 1; r <= 100; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c)
      data += Cell(std::string(1, char('A' + c)) + std::to_string(r), value((r - 1) * 10 + c), attrs);
    data += "</row>";
  }
  return data;
}

std::string InlineCells1000(const std::string& text) {
  std::string data;
  for (int r = 1; r <= 100; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c)
      data += "<c r=\"" + std::string(1, char('A' + c)) + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" +
              text + "</t></is></c>";
    data += "</row>";
  }
  return data;
}

// Builds the input of one benchmark (before it is timed).
void MakeFile(const std::string& name) {
  auto is = [&](const char* n) { return name == n; };
  const std::string two = "<row r=\"1\">" + Cell("A1", "1") + "</row>";
  if (is("FarCorner/hostile"))
    xlsxbuild::WriteBook(FileOf("FarCorner/hostile"),
                         {two + "<row r=\"1048576\">" + Cell("AF1048576", "2") + "</row>"});
  if (is("FarCorner/peer"))
    xlsxbuild::WriteBook(FileOf("FarCorner/peer"),
                         {"<row r=\"1\">" + Cell("A1", "1") + Cell("B1", "2") + "</row>"});

  const std::string limit(32767, 'x');
  Book shared{Cells1000(" t=\"s\"", [](int) { return "0"; })};
  shared.shared = {limit};
  if (is("SharedText/hostile")) xlsxbuild::WriteBook(FileOf("SharedText/hostile"), shared);
  if (is("SharedText/peer")) xlsxbuild::WriteBook(FileOf("SharedText/peer"), {InlineCells1000(limit)});
  shared.shared = {std::string(1 << 20, 'x')};
  if (is("LongText/hostile")) xlsxbuild::WriteBook(FileOf("LongText/hostile"), shared);
  if (is("LongText/peer")) xlsxbuild::WriteBook(FileOf("LongText/peer"), {InlineCells1000("x")});

  const std::string numbers = Cells1000("", [](int i) { return std::to_string(i); });
  Book entries{numbers};
  entries.sheetEntries = 5000;
  if (is("SheetEntries/hostile")) xlsxbuild::WriteBook(FileOf("SheetEntries/hostile"), entries);
  // The same workbook without the trick: each entry names a part of its own.
  Book ownEntries = entries;
  ownEntries.ownParts = true;
  if (is("SheetEntries/peer")) xlsxbuild::WriteBook(FileOf("SheetEntries/peer"), ownEntries);

  const std::string sheetHead =
      std::string("<worksheet xmlns=\"") + xlsxbuild::kMain + "\"><sheetData>" + two;
  const std::string block(1 << 20, ' ');
  auto bomb = [&](bool lie) {
    std::vector<xlsxbuild::Part> parts = xlsxbuild::BookParts({two});
    parts.back() =
        xlsxbuild::Repeated("xl/worksheets/sheet1.xml", sheetHead, block, 900, "</sheetData></worksheet>");
    parts.back().lie = lie;
    parts.back().claimedSize = 4096;
    return parts;
  };
  if (is("Inflation/hostile")) xlsxbuild::WriteZip(FileOf("Inflation/hostile"), bomb(false));
  if (is("InflationFalseSize/hostile")) xlsxbuild::WriteZip(FileOf("InflationFalseSize/hostile"), bomb(true));
  if (is("Inflation/peer")) xlsxbuild::WriteBook(FileOf("Inflation/peer"), {two});
  if (is("InflationFalseSize/peer")) xlsxbuild::WriteBook(FileOf("InflationFalseSize/peer"), {two});

  Book deep{two};
  deep.sheetBody = [&](const xlsxbuild::Sink& out) {
    out(sheetHead);
    std::string open, close;
    for (int i = 0; i < 1000; ++i) {
      open += "<a>";
      close += "</a>";
    }
    for (int i = 0; i < 5000; ++i) out(open);
    for (int i = 0; i < 5000; ++i) out(close);
    out("</sheetData></worksheet>");
  };
  if (is("Depth/hostile")) xlsxbuild::WriteBook(FileOf("Depth/hostile"), deep);
  if (is("Depth/peer")) xlsxbuild::WriteBook(FileOf("Depth/peer"), {two});
}

void Load(benchmark::State& state, const std::string& name) {
  const std::string file = FileOf(name);
  if (!std::filesystem::exists(file)) MakeFile(name);
  for (auto _ : state) {
    auto* grid = new TRirIrovevEdod(nullptr);
    grid->SetSaveFixedCells(false);
    const double t0 = Now();
    try {
      grid->LoadFromXLS(file);
    } catch (const std::exception& e) {
      Refusals()[name] = e.what();
    }
    Timed(state, name, t0);
    delete grid;
  }
}

struct Case {
  const char* id;
  const char* what;
};
const Case kCases[] = {
    {"FarCorner", "cells at A1 and AF1048576"}, {"SharedText", "32767 chars shared by 1000"},
    {"LongText", "1 MiB text shared by 1000"},  {"SheetEntries", "5000 entries, one part"},
    {"Inflation", "part of 900 MiB, stated"},   {"InflationFalseSize", "part of 900 MiB, states 4 KiB"},
    {"Depth", "5 million nested elements"},
};
constexpr double kGoal = 3.0;
int kIterations = 3;

void Register() {
  for (const Case& c : kCases)
    for (const char* side : {"/hostile", "/peer"})
      benchruns::Add(std::string(c.id) + side, Load)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
}

void Report() {
  std::printf(
      "\nHostile workbooks loaded into the grid against their plain peers (median of the runs; ratio = "
      "hostile / peer)\n\n");
  std::printf("%-18s %-28s %10s %10s %8s  %s\n", "", "input", "hostile", "peer", "ratio", "goal");
  for (const Case& c : kCases) {
    const std::string hostile = std::string(c.id) + "/hostile";
    const double h = benchruns::MedianOf(hostile), p = benchruns::MedianOf(std::string(c.id) + "/peer");
    if (h <= 0 || p <= 0) continue;
    auto refused = Refusals().find(hostile);
    if (refused != Refusals().end()) {
      std::printf("%-18s %-28s %8.1f ms %7.1f ms %8s  refused: %s\n", c.id, c.what, h * 1e3, p * 1e3, "-",
                  refused->second.c_str());
      continue;
    }
    const double ratio = h / p;
    std::printf("%-18s %-28s %8.1f ms %7.1f ms %8.2f  <=%g %s\n", c.id, c.what, h * 1e3, p * 1e3, ratio,
                kGoal, ratio <= kGoal ? "met" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  return benchruns::Main(argc, argv, Register, Report);
}
