// Text with many tabs and very long dashed lines cost what plain text and
// solid lines cost, measured in the same run: a line of text with 1,600
// tabs against the same text with a blank for each tab (drawn by DrawText
// and as mini-HTML), and dotted and dashed lines a kilometre long across an
// image and down a page's recording against the same lines solid. The
// printed ratio is tabs / no tabs and dashed / solid; the goal is 3 at most.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_runs.h"
#include "grid/minihtml.h"
#include "platform/gui/bitmaps.h"
#include "platform/gui/forms.h"
#include "platform/gui/textdraw.h"
#include "preview/pvpreview.h"

namespace {

template <class Work>
void Timed(benchmark::State& state, const std::string& name, Work work) {
  for (auto _ : state) {
    const double t0 = benchruns::Now();
    work();
    benchruns::Timed(state, name, t0);
  }
}

AnsiString TabText(char separator) {
  AnsiString s = "Name";
  for (int i = 0; i < 1600; ++i) s += separator + AnsiString(i % 2 ? "value" : "x");
  return s;
}

void DrawTextLine(benchmark::State& state, const std::string& name, char separator) {
  TBitmap b(800, 40);
  const AnsiString text = TabText(separator);
  Timed(state, name, [&] {
    TRect r = Rect(0, 0, 800, 40);
    DrawText(b.Canvas(), text, r, DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX | DT_END_ELLIPSIS);
  });
}

void MiniHTMLLine(benchmark::State& state, const std::string& name, char separator) {
  TBitmap b(800, 40);
  const AnsiString text = "<b>" + TabText(separator) + "</b>";
  Timed(state, name, [&] {
    AnsiString anchor, stripped, focused;
    int xs = 0, ys = 0, links = 0, index = -1;
    TRect hover{};
    RenderMiniHTML(b.Canvas(), text, Rect(0, 0, 800, 40), nullptr, -1, -1, -1, 0, 1, false, false, false,
                   false, true, false, false, 1.0, clBlue, clNone, clNone, clGray, anchor, stripped, focused,
                   xs, ys, links, index, hover, nullptr, nullptr);
  });
}

// A line a kilometre long at 96 pixels per inch, across the image.
constexpr int kKilometre = 3779528;

void CanvasLine(benchmark::State& state, const std::string& name, TPenStyle style) {
  TBitmap b(800, 600);
  Timed(state, name, [&] {
    b.Canvas()->Pen()->SetStyle(style);
    b.Canvas()->MoveTo(-kKilometre / 2, 300);
    b.Canvas()->LineTo(kKilometre / 2, 301);
  });
}

struct Page {
  std::unique_ptr<TForm> form;
  TPvPreview* preview;
  int32_t height;  // units
  explicit Page(int32_t metres) : height(metres * 100000) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 700, 600);
    preview = new TPvPreview(form.get());
    preview->SetParent(form.get());
    preview->SetBounds(0, 0, 600, 500);
    preview->Header()->SetVisible(false);
    preview->Footer()->SetVisible(false);
    preview->SetPageSize(210, metres * 1000, PvMillimeters);
  }
  // A line object three pixels wide from the top of the page down, to its
  // bottom unless a length is given (units).
  void Line(TPenStyle style, int32_t length = 0) {
    TPvPage* page = preview->CurrentPage();
    page->Clear();
    auto line = std::make_unique<TPvLineObject>();
    line->X = line->X2 = 2000;
    line->Y = 1000;
    line->Y2 = length > 0 ? line->Y + length : height;
    line->Pen = TPvPen{clBlack, int32_t(style), 3, PvPenModeCopy};
    page->AddObject(std::move(line));
  }
};

void PageLine(benchmark::State& state, const std::string& name, TPenStyle style, int metres) {
  Page p(metres);
  p.Line(style);
  TPvPage* page = p.preview->CurrentPage();
  Timed(state, name, [&] { page->Draw(*page->Metafile(), 96); });
}

// Six hundred pixels at 96 per inch, in units.
constexpr int32_t kImageLength = 15875;

void ImageLine(benchmark::State& state, const std::string& name, TPenStyle style, int32_t length) {
  Page p(1000);
  p.Line(style, length);
  TBitmap b(800, 600);
  TPvBaseObject* line = p.preview->CurrentPage()->Objects(0);
  Timed(state, name, [&] { line->Draw(*b.Canvas(), 96, TPoint{0, 0}, p.preview); });
}

struct Pair {
  const char* id;
  const char* what;
};
const Pair kPairs[] = {
    {"DrawText", "text of 1,600 tabs"},
    {"MiniHTML", "mini-HTML of 1,600 tabs"},
    {"CanvasLine", "dotted line across an image"},
    {"PageLine", "dashed line down a page of 10 m"},
    {"PageLineKm", "the same down a page of 1 km"},
    {"ImageLine", "dashed line of 1 km, on an image"},
    {"ImageLineShort", "the same as long as the image"},
};
// A page's recording keeps a dashed line as pieces of 4,096 repetitions of
// its pattern (the player draws a line of more than 10,000 solid): a
// kilometre of dashes is 132 pieces. Shown without a goal.
// The dashes of a line just as long as the image show what the visible
// dashes cost alone, apart from finding them on a line a kilometre long.
// Shown without a goal.
bool HasGoal(const std::string& id) {
  return id != "PageLineKm" && id != "ImageLineShort";
}
constexpr double kGoal = 3.0;

void Register() {
  auto add = [](const std::string& name, benchruns::Body fn) {
    benchruns::Add(name, fn)->MinTime(0.3)->Unit(benchmark::kMicrosecond);
  };
  add("DrawText/tabs", [](benchmark::State& s, const std::string& n) { DrawTextLine(s, n, '\t'); });
  add("DrawText/plain", [](benchmark::State& s, const std::string& n) { DrawTextLine(s, n, ' '); });
  add("MiniHTML/tabs", [](benchmark::State& s, const std::string& n) { MiniHTMLLine(s, n, '\t'); });
  add("MiniHTML/plain", [](benchmark::State& s, const std::string& n) { MiniHTMLLine(s, n, ' '); });
  add("CanvasLine/dashed", [](benchmark::State& s, const std::string& n) { CanvasLine(s, n, psDot); });
  add("CanvasLine/solid", [](benchmark::State& s, const std::string& n) { CanvasLine(s, n, psSolid); });
  add("PageLine/dashed", [](benchmark::State& s, const std::string& n) { PageLine(s, n, psDash, 10); });
  add("PageLine/solid", [](benchmark::State& s, const std::string& n) { PageLine(s, n, psSolid, 10); });
  add("PageLineKm/dashed", [](benchmark::State& s, const std::string& n) { PageLine(s, n, psDash, 1000); });
  add("PageLineKm/solid", [](benchmark::State& s, const std::string& n) { PageLine(s, n, psSolid, 1000); });
  add("ImageLine/dashed", [](benchmark::State& s, const std::string& n) { ImageLine(s, n, psDash, 0); });
  add("ImageLine/solid", [](benchmark::State& s, const std::string& n) { ImageLine(s, n, psSolid, 0); });
  add("ImageLineShort/dashed",
      [](benchmark::State& s, const std::string& n) { ImageLine(s, n, psDash, kImageLength); });
  add("ImageLineShort/solid",
      [](benchmark::State& s, const std::string& n) { ImageLine(s, n, psSolid, kImageLength); });
}

void Report() {
  std::printf(
      "\nTabs and dashes against plain text and solid lines (median of the runs; ratio = first / "
      "second)\n\n");
  std::printf("%-12s %-30s %12s %12s %8s  %s\n", "", "work", "tabs/dashed", "plain/solid", "ratio", "goal");
  for (const Pair& p : kPairs) {
    const std::string id = p.id;
    const double a = std::max(benchruns::MedianOf(id + "/tabs"), benchruns::MedianOf(id + "/dashed")),
                 b = std::max(benchruns::MedianOf(id + "/plain"), benchruns::MedianOf(id + "/solid"));
    if (a <= 0 || b <= 0) continue;
    const double ratio = a / b;
    if (HasGoal(p.id)) {
      std::printf("%-12s %-30s %9.1f us %9.1f us %8.2f  <=%g %s\n", p.id, p.what, a * 1e6, b * 1e6, ratio,
                  kGoal, ratio <= kGoal ? "met" : "MISSED");
    } else {
      std::printf("%-12s %-30s %9.1f us %9.1f us %8.2f  (no goal)\n", p.id, p.what, a * 1e6, b * 1e6, ratio);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return benchruns::Main(argc, argv, Register, Report);
}
