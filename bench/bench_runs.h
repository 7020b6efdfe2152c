// What the ratio benchmarks share: every timed run kept by its benchmark's
// name, and the median of them reported, so that a moment when the shared
// machine is busy elsewhere does not decide a figure.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

}  // namespace benchruns
