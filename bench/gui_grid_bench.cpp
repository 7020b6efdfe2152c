// The string grid's cost follows what is in view, not how many rows it holds:
// scrolling a grid of 1,000,000 rows to its end and painting it is compared,
// in the same run, with the same work on a grid of 100 rows of the same size
// on screen. The printed ratios should stay near 1.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/gui/forms.h"
#include "platform/gui/grids.h"

namespace {

struct GridFixture {
  std::unique_ptr<TForm> form;
  TStringGrid* grid;
  QImage image;

  explicit GridFixture(int rows) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 760, 480);
    grid = new TStringGrid(form.get());
    grid->SetParent(form.get());
    grid->SetAlign(alClient);
    grid->SetColCount(7);
    grid->SetRowCount(rows);
    grid->SetDefaultRowHeight(20);
    grid->SetOptions(grid->Options() + TGridOptions{goRowSelect});
    // The rows that end up in view carry the same texts in both grids.
    for (int r = std::max(1, rows - 40); r < rows; ++r)
      for (int c = 0; c < 7; ++c)
        grid->SetCells(c, r, "cell " + std::to_string(r % 40) + "/" + std::to_string(c));
    for (int c = 0; c < 7; ++c) grid->SetCells(c, 0, "Title " + std::to_string(c));
    image = QImage(grid->ClientWidth(), grid->ClientHeight(), QImage::Format_RGB32);
  }
  void Paint() {
    QPainter p(&image);
    grid->PaintTo(p);
  }
};

void BM_ScrollToEndAndPaint(benchmark::State& state) {
  GridFixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    f.grid->SetRow(1);
    f.grid->SetRow(f.grid->RowCount() - 1);
    f.Paint();
  }
  benchmark::DoNotOptimize(f.image.bits());
  state.counters["top_row"] = f.grid->TopRow();
}
BENCHMARK(BM_ScrollToEndAndPaint)->Arg(100)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_PaintAtEnd(benchmark::State& state) {
  GridFixture f(static_cast<int>(state.range(0)));
  f.grid->SetRow(f.grid->RowCount() - 1);
  for (auto _ : state) f.Paint();
  benchmark::DoNotOptimize(f.image.bits());
}
BENCHMARK(BM_PaintAtEnd)->Arg(100)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_HitTestAndCellRectAtEnd(benchmark::State& state) {
  GridFixture f(static_cast<int>(state.range(0)));
  f.grid->SetRow(f.grid->RowCount() - 1);
  int last = f.grid->RowCount() - 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.grid->MouseCoord(300, f.grid->ClientHeight() - 5));
    benchmark::DoNotOptimize(f.grid->CellRect(3, last));
    benchmark::DoNotOptimize(f.grid->CellRect(3, 1));
  }
}
BENCHMARK(BM_HitTestAndCellRectAtEnd)->Arg(100)->Arg(1000000)->Unit(benchmark::kNanosecond);

// Keeps each run's time per iteration so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        times[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureApplication();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_ScrollToEndAndPaint", "BM_PaintAtEnd", "BM_HitTestAndCellRectAtEnd"}) {
    std::string big = std::string(name) + "/1000000", small = std::string(name) + "/100";
    if (reporter.times.count(big) && reporter.times.count(small) && reporter.times[small] > 0)
      std::printf("%s: 1,000,000 rows take %.2f times as long as 100 rows\n", name,
                  reporter.times[big] / reporter.times[small]);
  }
  benchmark::Shutdown();
  return 0;
}
