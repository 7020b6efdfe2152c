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
//
// And a small edit of a big sheet: 10 x 10 cells saved by the grid
// (SaveToXLSSheet) into a sheet of 50,000 rows of 10 cells written the way
// LibreOffice writes them (every row and cell with its attributes, texts
// shared, a formula column), against loading that sheet into the grid
// (LoadFromXLS): the edit within 2 times the load, and the most memory the
// edit takes on top of what the process held within 3 times the sheet's XML.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// ---- a small edit of a big sheet

constexpr int kBigRows = 50000;

std::string BigFile() {
  return (Folder() / "big.xlsx").string();
}

// The sheet's XML, as LibreOffice writes a sheet: rows and cells with all
// their attributes, numbers, texts from the shared texts, and a formula.
uint64_t& BigSheetBytes() {
  static uint64_t bytes = 0;
  return bytes;
}

void MakeBigFile() {
  if (std::filesystem::exists(BigFile())) return;
  Book book;
  for (int i = 0; i < 1000; ++i) book.shared.push_back("text number " + std::to_string(i));
  book.sheetBody = [](const xlsxbuild::Sink& out) {
    uint64_t bytes = 0;
    auto put = [&](const std::string& s) {
      bytes += s.size();
      out(s);
    };
    put(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") +
        xlsxbuild::kMain + "\" xmlns:r=\"" + xlsxbuild::kRel +
        "\"><sheetPr filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr>"
        "<dimension ref=\"A1:J" +
        std::to_string(kBigRows) +
        "\"/><sheetViews><sheetView showFormulas=\"false\" showGridLines=\"true\" tabSelected=\"true\" "
        "workbookViewId=\"0\"><selection pane=\"topLeft\" activeCell=\"A1\" sqref=\"A1\"/></sheetView>"
        "</sheetViews><sheetFormatPr defaultRowHeight=\"12.8\" zeroHeight=\"false\" outlineLevelRow=\"0\" "
        "outlineLevelCol=\"0\"/><cols><col collapsed=\"false\" customWidth=\"false\" hidden=\"false\" "
        "outlineLevel=\"0\" max=\"1025\" min=\"1\" style=\"0\" width=\"11.52\"/></cols><sheetData>");
    std::string row;
    for (int r = 1; r <= kBigRows; ++r) {
      const std::string n = std::to_string(r);
      row = "<row r=\"" + n +
            "\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
            "outlineLevel=\"0\" collapsed=\"false\">";
      for (int c = 0; c < 10; ++c) {
        const std::string ref = std::string(1, char('A' + c)) + n;
        if (c < 6)
          row += "<c r=\"" + ref + "\" s=\"0\" t=\"n\"><v>" + std::to_string(r * 10 + c) + ".25</v></c>";
        else if (c < 9)
          row += "<c r=\"" + ref + "\" s=\"0\" t=\"s\"><v>" + std::to_string((r + c) % 1000) + "</v></c>";
        else
          row += "<c r=\"" + ref + "\" s=\"0\" t=\"n\"><f aca=\"false\">A" + n + "*2</f><v>" +
                 std::to_string(r * 20) + ".5</v></c>";
      }
      put(row + "</row>");
    }
    put("</sheetData><printOptions headings=\"false\" gridLines=\"false\" gridLinesSet=\"true\" "
        "horizontalCentered=\"false\" verticalCentered=\"false\"/><pageMargins left=\"0.7875\" "
        "right=\"0.7875\" top=\"1.05277777777778\" bottom=\"1.05277777777778\" header=\"0.7875\" "
        "footer=\"0.7875\"/></worksheet>");
    BigSheetBytes() = bytes;
  };
  xlsxbuild::WriteBook(BigFile(), book);
}

// The grid of the edit: 10 x 10 cells.
TRirIrovevEdod* EditGrid() {
  auto* grid = new TRirIrovevEdod(nullptr);
  grid->SetSaveFixedCells(true);
  grid->SetColCount(10);
  grid->SetRowCount(10);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) grid->SetCells(c, r, "e" + std::to_string(r * 10 + c));
  return grid;
}

void ReadBig(benchmark::State& state, const std::string& name) {
  MakeBigFile();
  for (auto _ : state) {
    auto* grid = new TRirIrovevEdod(nullptr);
    grid->SetSaveFixedCells(true);
    const double t0 = Now();
    grid->LoadFromXLS(BigFile());
    Timed(state, name, t0);
    delete grid;
  }
}

void EditBig(benchmark::State& state, const std::string& name) {
  MakeBigFile();
  const std::string copy = (Folder() / "edited.xlsx").string();
  for (auto _ : state) {
    std::filesystem::copy_file(BigFile(), copy, std::filesystem::copy_options::overwrite_existing);
    auto* grid = EditGrid();
    const double t0 = Now();
    grid->SaveToXLSSheet(copy, "S1");
    Timed(state, name, t0);
    delete grid;
  }
}

long MaxRssKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The most memory an operation takes on top of what the process held, in
// bytes: run in a child process of its own, which starts with the memory
// the process holds now.
double PeakOf(const std::function<void()>& op) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = MaxRssKiB();
    long grown = -1;
    try {
      op();
      grown = MaxRssKiB() - before;
    } catch (...) {
    }
    const bool sent = write(fds[1], &grown, sizeof grown) == sizeof grown;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  long grown = -1;
  const bool got = read(fds[0], &grown, sizeof grown) == sizeof grown;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got && grown >= 0 ? double(grown) * 1024 : -1;
}

void ReportBig() {
  const double read = benchruns::MedianOf("BigSheet/read"), edit = benchruns::MedianOf("BigSheet/edit");
  if (read <= 0 || edit <= 0) return;
  const std::string copy = (Folder() / "edited.xlsx").string();
  std::filesystem::copy_file(BigFile(), copy, std::filesystem::copy_options::overwrite_existing);
  const double readPeak = PeakOf([] {
    auto* grid = new TRirIrovevEdod(nullptr);
    grid->LoadFromXLS(BigFile());
    delete grid;
  });
  const double editPeak = PeakOf([&] {
    auto* grid = EditGrid();
    grid->SaveToXLSSheet(copy, "S1");
    delete grid;
  });
  const double xml = double(BigSheetBytes());
  std::printf(
      "\nA small edit of a big sheet: 10 x 10 cells saved into a sheet of %d x 10 cells (%.1f MB of XML, "
      "as LibreOffice writes it)\n\n",
      kBigRows, xml / 1e6);
  std::printf("%-40s %10s %10s %8s  %s\n", "", "edit", "peer", "ratio", "goal");
  std::printf("%-40s %8.1f ms %7.1f ms %8.2f  <=2 %s\n", "time, against loading the sheet", edit * 1e3,
              read * 1e3, edit / read, edit / read <= 2 ? "met" : "MISSED");
  if (editPeak >= 0 && xml > 0)
    std::printf("%-40s %7.1f MB %7.1f MB %8.2f  <=3 %s   (loading it takes %.1f MB)\n",
                "peak memory, against the sheet's XML", editPeak / 1e6, xml / 1e6, editPeak / xml,
                editPeak / xml <= 3 ? "met" : "MISSED", readPeak / 1e6);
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
  benchruns::Add("BigSheet/read", ReadBig)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
  benchruns::Add("BigSheet/edit", EditBig)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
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
  ReportBig();
}

}  // namespace

int main(int argc, char** argv) {
  return benchruns::Main(argc, argv, Register, Report);
}
