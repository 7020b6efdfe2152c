// What the ratio benchmarks share: every timed run kept by its benchmark's
// name, and the median of them reported, so that a moment when the shared
// machine is busy elsewhere does not decide a figure.
#pragma once

#include <benchmark/benchmark.h>
#include <errno.h>
#include <stdlib.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui/forms.h"

namespace benchruns {

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::map<std::string, std::vector<double>>& Runs() {
  static std::map<std::string, std::vector<double>> runs;
  return runs;
}

// Ends the timing of one run of the benchmark `name` that began at t0.
inline void Timed(benchmark::State& state, const std::string& name, double t0) {
  const double t = Now() - t0;
  state.SetIterationTime(t);
  Runs()[name].push_back(t);
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median run of `name`, 0 when it did not run.
inline double MedianOf(const std::string& name) {
  auto it = Runs().find(name);
  return it == Runs().end() ? 0 : Median(it->second);
}

// Registers fn, timed by hand, under name.
using Body = std::function<void(benchmark::State&, const std::string&)>;
inline benchmark::internal::Benchmark* Add(const std::string& name, Body fn) {
  return benchmark::RegisterBenchmark(name.c_str(), [name, fn](benchmark::State& s) { fn(s, name); })
      ->UseManualTime();
}

namespace detail {
inline std::optional<std::filesystem::path>& MadeFolder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}
}  // namespace detail

// The program's temporary folder, made when first asked for and removed by Main.
inline std::filesystem::path Folder() {
  auto& folder = detail::MadeFolder();
  if (!folder) {
    std::string templ =
        (std::filesystem::temp_directory_path() / (std::string(program_invocation_short_name) + "-XXXXXX")).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("no temporary folder");
    folder = templ;
  }
  return *folder;
}

// The whole of a ratio benchmark program: the application (off screen unless
// a platform is named), Google Benchmark's own arguments, the benchmarks that
// registerAll adds, the table that report prints, and the temporary folder
// removed at the end.
inline int Main(int argc, char** argv, const std::function<void()>& registerAll,
                const std::function<void()>& report) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  EnsureApplication()->OnException = nullptr;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  report();
  if (detail::MadeFolder()) {
    std::error_code ec;
    std::filesystem::remove_all(*detail::MadeFolder(), ec);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchruns
