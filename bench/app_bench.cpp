// The operator's actions at a million stored users, each against a peer that
// does only the unavoidable part of the same work, in the same run:
//
//   open        the database opened (tables attached)  vs  reading the parts of its file that
//               the open reads (the pages it made present, about a tenth of the file)
//   history     the message dialog of a user with 100,000 messages today
//               vs  the same text set into a memo in one call
//   refresh     "Refresh List" of 10,000 rows  vs  a grid of 10,000 rows filled with the same
//               texts, its row count set once and its drawing held while it is filled
//   tick        one tick of the broadcast timer with 100,000 queued (not logged in, so nothing
//               is sent: what is timed is finding the queued message)  vs  reading one message
//               by its object id
//
// plus, as the operator sees them, the start-up of the main window and a
// filter of the history. The database is generated first (bench/app_bench_data.h)
// into VEX_BENCH_DIR (else TMPDIR, else /tmp); --users=N, --history=N and
// --queued=N (or VEX_BENCH_USERS) make it smaller for a quick run.
#include "bench/app_bench_data.h"
#include "bench/bench_runs.h"
// (separate block: the engine's headers come before Qt's)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/icqmessageform.h"
#include "app/mainform.h"
#include "app/records.h"
#include "platform/gui/forms.h"
#include "platform/gui/grids.h"
#include "platform/gui/stdctrls.h"
#include "platform/os/shmsync.h"

namespace {

appbench::Shape gShape;
appbench::Made gMade;
std::string gDir;

void Settle() {
  for (int i = 0; i < 5; i++) QApplication::processEvents();
}

// The pages of the database this process has mapped (the file's and the
// image's), from the mappings in its reserved range.
uint64_t DatabaseResidentKiB() {
  const uint64_t base = reinterpret_cast<uint64_t>(db.baseAddr), end = base + (uint64_t(1) << 32);
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  uint64_t kib = 0;
  bool inside = false;
  while (std::getline(maps, line)) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2) {
      inside = from >= base && from < end;
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      kib += std::strtoull(line.c_str() + 4, nullptr, 10);
    }
  }
  return kib;
}

// The main window as the program shows it at start.
std::unique_ptr<TMainForm> StartMainWindow() {
  auto form = std::make_unique<TMainForm>(nullptr);
  form->Show();
  Settle();
  if (!db.isOpen()) throw std::runtime_error("the main window did not open the database");
  return form;
}

void StopMainWindow(std::unique_ptr<TMainForm>& form) {
  form.reset();
  db.close();
}

// ---- open

void BM_OpenDatabase(benchmark::State& state) {
  for (auto _ : state) {
    app::useDeclaredTables();
    if (!db.open(app::kDatabaseName)) state.SkipWithError("open failed");
    state.PauseTiming();
    db.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the database file an open reads, as runs of (offset, bytes):
// the pages of the file's mapping that an open made present in this
// process, read from its page table (/proc/self/pagemap). Empty when that
// cannot be read.
using Runs = std::vector<std::pair<uint64_t, uint64_t>>;
Runs gOpenReads;
uint64_t gOpenReadBytes = 0;

Runs PagesTheOpenReads() {
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t size = std::filesystem::file_size(std::string(app::kDatabaseName) + ".mem");
  app::useDeclaredTables();
  if (!db.open(app::kDatabaseName)) return {};
  const uint64_t base = reinterpret_cast<uint64_t>(db.baseAddr);
  std::vector<uint64_t> entries((size + page - 1) / page);
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  const ssize_t want = ssize_t(entries.size() * sizeof(uint64_t));
  const bool read =
      fd >= 0 && ::pread(fd, entries.data(), size_t(want), off_t(base / page * sizeof(uint64_t))) == want;
  if (fd >= 0) ::close(fd);
  db.close();
  Runs runs;
  if (!read) return runs;
  for (size_t i = 0; i < entries.size(); i++) {
    if ((entries[i] >> 63) == 0) continue;  // not present
    const uint64_t at = i * page, bytes = std::min(page, size - at);
    if (!runs.empty() && runs.back().first + runs.back().second == at)
      runs.back().second += bytes;
    else
      runs.emplace_back(at, bytes);
  }
  return runs;
}

// The peer of the open: reading, with plain reads, the parts of the file the
// open reads.
void BM_ReadWhatTheOpenReads(benchmark::State& state) {
  if (gOpenReads.empty()) gOpenReads = PagesTheOpenReads();
  if (gOpenReads.empty()) {
    state.SkipWithError("the pages an open reads could not be told (/proc/self/pagemap)");
    return;
  }
  gOpenReadBytes = 0;
  for (const auto& run : gOpenReads) gOpenReadBytes += run.second;
  std::vector<char> buffer(1 << 20);
  const std::string file = std::string(app::kDatabaseName) + ".mem";
  for (auto _ : state) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t sum = 0;
    for (const auto& [offset, bytes] : gOpenReads)
      for (uint64_t done = 0; done < bytes;) {
        const ssize_t n =
            ::pread(fd, buffer.data(), std::min<uint64_t>(buffer.size(), bytes - done), off_t(offset + done));
        if (n <= 0) break;
        sum += uint8_t(buffer[size_t(n) - 1]);
        done += uint64_t(n);
      }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["MiB"] = double(gOpenReadBytes) / (1 << 20);
  state.counters["runs"] = double(gOpenReads.size());
}
BENCHMARK(BM_ReadWhatTheOpenReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartMainWindow(benchmark::State& state) {
  uint64_t resident = 0;
  for (auto _ : state) {
    auto form = StartMainWindow();
    state.PauseTiming();
    resident = DatabaseResidentKiB();
    StopMainWindow(form);
    state.ResumeTiming();
  }
  state.counters["db_pages_MiB"] = double(resident) / 1024;
}
BENCHMARK(BM_StartMainWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- history

AnsiString gHistoryText;

std::unique_ptr<TICQMessageForm> HistoryDialog(TMainForm* owner) {
  auto dialog = std::make_unique<TICQMessageForm>(owner);
  dialog->user = gMade.talker;
  dialog->icqno->SetCaption(UIntToStr(gMade.talkerUin));
  dialog->userName->SetCaption("talker");
  dialog->loadMessages();
  dialog->Show();
  Settle();
  return dialog;
}

void BM_HistoryDialog(benchmark::State& state) {
  auto form = StartMainWindow();
  for (auto _ : state) {
    auto dialog = HistoryDialog(form.get());
    state.PauseTiming();
    if (gHistoryText.empty()) gHistoryText = dialog->msgBox->Text();
    state.counters["lines"] = dialog->msgBox->Lines()->Count();
    dialog.reset();
    Settle();
    state.ResumeTiming();
  }
  StopMainWindow(form);
}
BENCHMARK(BM_HistoryDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryTextIntoMemo(benchmark::State& state) {
  for (auto _ : state) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 851, 480);
    form->SetWindowState(wsMaximized);
    auto* memo = new TMemo(form.get());
    memo->SetParent(form.get());
    memo->SetAlign(alClient);
    memo->SetScrollBars(ssVertical);
    memo->Lines()->SetText(gHistoryText);
    form->Show();
    Settle();
    state.PauseTiming();
    form.reset();
    Settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HistoryTextIntoMemo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryFilter(benchmark::State& state) {
  auto form = StartMainWindow();
  auto dialog = HistoryDialog(form.get());
  bool narrow = false;
  for (auto _ : state) {
    // Every other filter lists a tenth of the messages, then all again.
    dialog->msg->SetText(narrow ? "7" : "");
    narrow = !narrow;
    dialog->searchButton->Click();
    Settle();
  }
  dialog.reset();
  StopMainWindow(form);
}
BENCHMARK(BM_HistoryFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- refresh list

// The peer: a grid in a window of the same size, filled with the texts Refresh
// List shows, as Refresh List fills its grid (the listed rows written over in
// place, the row count set once, its drawing held meanwhile).
class PeerGrid {
 public:
  explicit PeerGrid(std::vector<std::vector<AnsiString>> rows) : rows_(std::move(rows)) {
    form_->SetBounds(0, 0, 740, 480);
    form_->SetWindowState(wsMaximized);
    grid_->SetParent(form_.get());
    grid_->SetAlign(alClient);
    grid_->SetColCount(7);
    grid_->SetDefaultRowHeight(20);
    form_->Show();
    Fill();
  }
  void Fill() {
    grid_->LockDrawing();
    grid_->SetRowCount(int(rows_.size()));
    for (size_t r = 1; r < rows_.size(); r++)
      for (int c = 0; c < 7; c++) grid_->SetCells(c, int(r), rows_[r][size_t(c)]);
    grid_->SetFixedRows(1);
    grid_->UnlockDrawing();
    Settle();
  }

 private:
  std::vector<std::vector<AnsiString>> rows_;
  std::unique_ptr<TForm> form_ = std::make_unique<TForm>(nullptr);
  TStringGrid* grid_ = new TStringGrid(form_.get());
};

// Refresh List and its peer take turns, one refresh each, so that a stretch
// of the shared machine being busy elsewhere falls on both alike; the figures
// are the medians of their turns.
void BM_RefreshList(benchmark::State& state) {
  auto form = StartMainWindow();
  form->totalList->SetText("10000");
  form->refreshList->Click();
  Settle();
  std::vector<std::vector<AnsiString>> listed(size_t(form->grid->RowCount()), std::vector<AnsiString>(7));
  for (int r = 0; r < form->grid->RowCount(); r++)
    for (int c = 0; c < 7; c++) listed[size_t(r)][size_t(c)] = form->grid->Cells(c, r);
  PeerGrid peer(std::move(listed));
  for (auto _ : state) {
    double t0 = benchruns::Now();
    form->refreshList->Click();
    Settle();
    benchruns::Timed(state, "BM_RefreshList", t0);
    t0 = benchruns::Now();
    peer.Fill();
    benchruns::Runs()["BM_FillGridOnce"].push_back(benchruns::Now() - t0);
  }
  state.counters["rows"] = form->grid->RowCount() - 1;
  state.counters["peer_ms"] = benchruns::MedianOf("BM_FillGridOnce") * 1000;
  StopMainWindow(form);
}
BENCHMARK(BM_RefreshList)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1);

// ---- broadcast tick

void BM_BroadcastTick(benchmark::State& state) {
  auto form = StartMainWindow();
  for (auto _ : state) form->broadcastTimer(nullptr);
  StopMainWindow(form);
}
BENCHMARK(BM_BroadcastTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MessageById(benchmark::State& state) {
  auto form = StartMainWindow();
  for (auto _ : state) {
    {
      dbCursor<ICQMessage> message;
      dbCursor<User> user;
      benchmark::DoNotOptimize(user.at(message.at(gMade.queuedMessage)->user)->UIN);
    }
    app::commit();
  }
  StopMainWindow(form);
}
BENCHMARK(BM_MessageById)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        for (const auto& [name, counter] : r.counters)
          counters[r.benchmark_name() + "." + name] = counter.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of a benchmark's timed turns where it keeps them, else its mean.
  double Ms(const std::string& name) const {
    if (const double median = benchruns::MedianOf(name); median > 0) return median * 1000;
    for (const char* suffix : {"/real_time", "/manual_time"}) {
      auto it = times.find(name + suffix);
      if (it != times.end()) return it->second * 1000;
    }
    return -1;
  }
  std::map<std::string, double> times;
  std::map<std::string, double> counters;
};

std::string Duration(double ms) {
  char text[32];
  if (ms >= 1) {
    std::snprintf(text, sizeof text, "%.1f ms", ms);
  } else {
    std::snprintf(text, sizeof text, "%.2f us", ms * 1000);
  }
  return text;
}

uint32_t Arg(int& argc, char** argv, const char* name, uint32_t fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0) continue;
    uint32_t value = uint32_t(std::strtoul(argv[i] + prefix.size(), nullptr, 10));
    for (int k = i; k + 1 < argc; k++) argv[k] = argv[k + 1];
    argc--;
    return value;
  }
  return fallback;
}

// A child process that removes `dir`, and the shared objects of the
// database in it, once this process has ended in any way (a failure, a
// signal, a crash): it waits for the end of a pipe that only this process
// holds open. It ignores the signals a terminal sends to the whole group, so
// that it outlives the program it cleans up after. The child, or -1.
int gGuardPipe = -1;
pid_t GuardFolder(const std::string& dir) {
  const std::vector<std::string> objects =
      dbSharedObjectNames(app::kDatabaseName, dir + "/" + app::kDatabaseName + ".mem");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (child == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_IGN);
    ::close(fds[1]);
    char c;
    while (true) {
      const ssize_t n = ::read(fds[0], &c, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    for (const std::string& name : objects) os::SharedMemory::remove(name);
    _exit(0);
  }
  ::close(fds[0]);
  gGuardPipe = fds[1];
  return child;
}

// This process is ending normally: the folder is removed before it returns.
void EndGuard(pid_t guard) {
  ::close(gGuardPipe);
  int status = 0;
  while (waitpid(guard, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The database is made in a folder of its own, which the program changes
  // into (the application opens its database in the current folder): an
  // output file named relative to where the program was started must be
  // named absolutely first.
  static std::vector<std::string> absoluteArgs;
  absoluteArgs.reserve(size_t(argc));
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const std::string prefix = "--benchmark_out=";
    if (arg.rfind(prefix, 0) != 0 || arg.size() == prefix.size() || arg[prefix.size()] == '/') continue;
    absoluteArgs.push_back(prefix + std::filesystem::absolute(arg.substr(prefix.size())).string());
    argv[i] = absoluteArgs.back().data();
  }

  const char* base = std::getenv("VEX_BENCH_DIR");
  if (base == nullptr) base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/vexappbench-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  gDir = tmpl;
  // Started before any thread, so that it may do anything after the fork.
  const pid_t guard = GuardFolder(gDir);
  if (guard < 0) {
    std::perror("fork");
    std::filesystem::remove_all(gDir);
    return 1;
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const char* users = std::getenv("VEX_BENCH_USERS");
  gShape.users = Arg(argc, argv, "users", users != nullptr ? uint32_t(std::atoi(users)) : gShape.users);
  gShape.history = Arg(argc, argv, "history", gShape.history);
  gShape.queued = Arg(argc, argv, "queued", gShape.queued);
  EnsureApplication();
  benchmark::Initialize(&argc, argv);
  std::filesystem::current_path(gDir);
  std::printf("generating %u users, %u messages with one user, %u queued in %s ...\n", gShape.users,
              gShape.history, gShape.queued, gDir.c_str());
  std::fflush(stdout);
  gMade = appbench::Generate(gShape);
  std::printf("generated in %.1f s; the file is %.0f MiB\n", gMade.seconds,
              double(std::filesystem::file_size(std::string(app::kDatabaseName) + ".mem")) / (1 << 20));

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Row {
    const char* action;
    const char* bench;
    const char* peerText;
    const char* peer;
    double goal;
  };
  const Row rows[] = {
      {"open the database", "BM_OpenDatabase", "read the parts of the file the open reads",
       "BM_ReadWhatTheOpenReads", 2},
      {"history dialog", "BM_HistoryDialog", "same text into a memo in one call", "BM_HistoryTextIntoMemo",
       2},
      {"Refresh List, 10,000 rows", "BM_RefreshList", "grid of 10,000 rows, row count set once, drawing held",
       "BM_FillGridOnce", 1.5},
      {"broadcast tick", "BM_BroadcastTick", "a message by its object id", "BM_MessageById", 10},
  };
  std::printf("\n%u users, %u messages with one user, %u queued\n", gShape.users, gShape.history,
              gShape.queued);
  std::printf("| action | time | peer | peer's time | ratio | goal |\n|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    double a = reporter.Ms(r.bench), b = reporter.Ms(r.peer);
    if (a < 0 || b <= 0) continue;
    std::printf("| %s | %s | %s | %s | %.2f | <= %g %s |\n", r.action, Duration(a).c_str(), r.peerText,
                Duration(b).c_str(), a / b, r.goal, a / b <= r.goal ? "met" : "MISSED");
  }
  if (gOpenReadBytes != 0)
    std::printf("\nThe open reads %.1f MiB of the %.0f MiB file, in %zu runs of pages.\n",
                double(gOpenReadBytes) / (1 << 20),
                double(std::filesystem::file_size(std::string(app::kDatabaseName) + ".mem")) / (1 << 20),
                gOpenReads.size());
  std::printf("\nAs the operator sees them:\n");
  for (const char* name :
       {"BM_StartMainWindow", "BM_HistoryDialog", "BM_HistoryFilter", "BM_RefreshList", "BM_BroadcastTick"}) {
    double ms = reporter.Ms(name);
    if (ms >= 0) std::printf("  %-20s %s\n", name + 3, Duration(ms).c_str());
  }
  auto resident = reporter.counters.find("BM_StartMainWindow/real_time.db_pages_MiB");
  if (resident != reporter.counters.end())
    std::printf("  database pages mapped after start-up: %.1f MiB\n", resident->second);
  benchmark::Shutdown();
  std::filesystem::current_path("/");
  EndGuard(guard);
  return 0;
}
