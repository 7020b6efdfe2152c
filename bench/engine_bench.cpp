// The database engine against the embedded stores a user would pick instead,
// side by side in one run: SQLite (prepared statements, WAL, synchronous=FULL,
// because the engine syncs its file at every commit; the UIN as the table's
// INTEGER PRIMARY KEY, as a user would declare it), LMDB (synchronous
// commits) and the standard containers as the physical limit, all holding the
// same people. The durable writers (W3a, W6) have their goals against LMDB;
// their ratio against SQLite is printed beside them, without a goal.
//
//   W1  point lookup by the hash-indexed UIN, one read transaction each
//   W2  range of about 1000 stamps through the tree index, every field read
//   W3a insert, one durable commit per record
//   W3b 100k records into an empty store in transactions of 1000, two indices
//   W4  scans no index serves: an integer comparison, a LIKE with a leading %
//   W5  the 50 newest by the tree-indexed stamp, descending
//   W6  a new stamp (an indexed key) for one person, one commit per update
//   plus the resident size and the file size after loading.
//
// Records: --records=N or VEX_BENCH_RECORDS (default 1000000; 100000 for a
// quick run). Files go to VEX_BENCH_DIR (else TMPDIR, else /tmp). The table is
// printed at the end and written as JSON to --json=PATH (default
// bench/results/engine.json). Google Benchmark's own flags work as usual.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine_bench_data.h"
#include "bench/engine_bench_peers.h"
#include "engine270/cursor.h"
#include "engine270/table.h"

namespace enginebench {
namespace {

// The application's user record, field for field. Two classes of the same
// shape, because a class belongs to one open database at a time: the loaded
// store uses the first, the stores built afresh by the bulk insert the second.
#define ENGINE_BENCH_USER(Class)                                                                        \
  struct Class {                                                                                        \
    dbDateTime lastUpdate;                                                                              \
    int32_t UIN = 0;                                                                                    \
    const char* Nick = "";                                                                              \
    const char* FirstName = "";                                                                         \
    const char* LastName = "";                                                                          \
    const char* Email = "";                                                                             \
    int8_t Gender = 0;                                                                                  \
    int8_t Age = 0;                                                                                     \
    bool Authorize = false;                                                                             \
    bool newMessage = false;                                                                            \
    DB_CLASS(Class, DB_FIELD(lastUpdate, dbIndexed), DB_FIELD(UIN, dbHashed), DB_FIELD(Nick),           \
             DB_FIELD(FirstName), DB_FIELD(LastName), DB_FIELD(Email), DB_FIELD(Gender), DB_FIELD(Age), \
             DB_FIELD(Authorize), DB_FIELD(newMessage));                                                \
  };

ENGINE_BENCH_USER(User)
ENGINE_BENCH_USER(FreshUser)
DB_REGISTER(User);
DB_REGISTER(FreshUser);

template <class U>
uint64_t FoldUser(const U& u) {
  return Fold(u.lastUpdate.stamp, u.UIN, std::strlen(u.Nick), std::strlen(u.FirstName),
              std::strlen(u.LastName), std::strlen(u.Email), u.Gender, u.Age, u.Authorize, u.newMessage);
}

int engineErrors = 0;
void CountEngineError(int, const char*, int) {
  engineErrors++;
}

// The engine, opened as the application opens it (1 MiB to start, growing by
// 4 MiB, 64K ids, one thread), with its queries built once and bound to
// variables, as the application builds them.
template <class U>
class EngineStore : public Store {
 public:
  EngineStore(const std::string& file, const std::string& name) : file_(file), name_(name) {
    dbUseClasses(db_, {&U::dbDescriptor});
    db_.errorHook = CountEngineError;
    if (!db_.open(name.c_str(), file.c_str())) throw std::runtime_error("engine: cannot open " + file);
    byUin_.add("UIN =").add(uin_);
    byStamp_.add("lastUpdate.stamp between").add(lo_).add("and").add(hi_);
    older_.add("Age >").add(age_);
    like_.add("Email like").addStringPtr(pattern_);
    newest_.add("order by lastUpdate.stamp desc");
  }
  ~EngineStore() override { db_.close(); }  // the last user removes the shared objects
  const char* name() const override { return "engine"; }

  void load(const People& people, uint32_t batch) override {
    for (uint32_t i = 0; i < people.size(); i++) {
      Person p = people.at(i);
      Insert(p);
      if ((i + 1) % batch == 0 || i + 1 == people.size()) db_.commit();
    }
  }
  uint64_t lookup(int32_t uin) override {
    uin_ = uin;
    dbCursor<U> c;
    uint64_t h = c.select(byUin_) != 0 ? FoldUser(*c.get()) : 0;
    db_.commit();
    return h;
  }
  uint64_t range(int32_t lo, int32_t hi, uint32_t* count) override {
    lo_ = lo;
    hi_ = hi;
    dbCursor<U> c;
    *count = c.select(byStamp_);
    uint64_t h = 0;
    if (*count != 0) do
        h += FoldUser(*c.get());
      while (c.next() != nullptr);
    db_.commit();
    return h;
  }
  uint64_t olderThan(int age, uint32_t* count) override {
    age_ = age;
    return Uins(older_, count);
  }
  uint64_t emailContains(const std::string& needle, uint32_t* count) override {
    std::string pattern = "%" + needle + "%";
    pattern_ = pattern.c_str();
    return Uins(like_, count);
  }
  uint64_t newest(uint32_t k) override {
    dbCursor<U> c;
    c.limit = k;
    uint64_t h = 0;
    if (c.select(newest_) != 0) do
        h = Chain(h, FoldUser(*c.get()));
      while (c.next() != nullptr);
    db_.commit();
    return h;
  }
  // The application's way to list users newest first: the whole ordered
  // selection, of which the first k are read.
  uint64_t newestUnlimited(uint32_t k) {
    dbCursor<U> c;
    uint64_t h = 0;
    uint32_t n = 0;
    if (c.select(newest_) != 0) do
        h = Chain(h, FoldUser(*c.get()));
      while (++n < k && c.next() != nullptr);
    db_.commit();
    return h;
  }
  void insertDurable(const Person& p) override {
    Insert(p);
    db_.commit();
  }
  void updateStamp(int32_t uin, int32_t stamp) override {
    uin_ = uin;
    dbCursor<U> c(dbCursorForUpdate);
    if (c.select(byUin_) != 0) {
      c->lastUpdate.stamp = stamp;
      c.update();
    }
    db_.commit();
  }
  uint64_t diskBytes() const override { return DiskBytes(file_); }

 private:
  void Insert(const Person& p) {
    U u;
    u.lastUpdate.stamp = p.stamp;
    u.UIN = p.uin;
    u.Nick = p.nick.c_str();
    u.FirstName = p.first.c_str();
    u.LastName = p.last.c_str();
    u.Email = p.email.c_str();
    u.Gender = p.gender;
    u.Age = p.age;
    u.Authorize = p.authorize;
    u.newMessage = p.newMessage;
    insert(u);
  }
  uint64_t Uins(dbQuery& q, uint32_t* count) {
    dbCursor<U> c;
    *count = c.select(q);
    uint64_t h = 0;
    if (*count != 0) do
        h += uint32_t(c->UIN);
      while (c.next() != nullptr);
    db_.commit();
    return h;
  }

  std::string file_, name_;
  dbDatabase db_;
  dbQuery byUin_, byStamp_, older_, like_, newest_;
  int32_t uin_ = 0, lo_ = 0, hi_ = 0;
  int8_t age_ = 0;
  const char* pattern_ = "";
};

// ---------------------------------------------------------------------------
// The run: settings, the loaded stores, the measured times.

struct Settings {
  uint32_t records = 1000000;
  uint32_t bulk = 100000;  // W3b
  std::string json = "bench/results/engine.json";
};
Settings settings;

struct Loaded {
  std::unique_ptr<ScratchDir> dir;
  std::unique_ptr<People> people;
  std::unique_ptr<EngineStore<User>> engine;
  std::unique_ptr<SqliteStore> sqlite;
  std::unique_ptr<LmdbStore> lmdb;
  std::unique_ptr<StdStore> stdmap;
  // Per store: resident bytes the load added, bytes on disk, seconds to load.
  struct Footprint {
    uint64_t resident = 0, disk = 0;
    double seconds = 0;
  };
  std::map<std::string, Footprint> footprint;
  std::vector<Store*> stores() { return {engine.get(), sqlite.get(), lmdb.get(), stdmap.get()}; }
};
Loaded* loaded = nullptr;
std::string processTag;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class S>
void LoadOne(S& store, const char* key) {
  uint64_t before = ResidentBytes();
  double t0 = Now();
  store.load(*loaded->people, 10000);
  Loaded::Footprint& f = loaded->footprint[key];
  f.seconds = Now() - t0;
  f.resident = ResidentBytes() - before;
  std::fprintf(stderr, "loaded %u records into %s in %.2f s\n", loaded->people->size(), key, f.seconds);
}

// Loads every store once, measuring what each load costs in memory, and
// checks that the stores answer alike before anything is timed.
void LoadAll() {
  loaded = new Loaded;
  loaded->dir = std::make_unique<ScratchDir>();
  loaded->people = std::make_unique<People>(settings.records);
  const ScratchDir& d = *loaded->dir;
  processTag = std::to_string(getpid());

  loaded->engine = std::make_unique<EngineStore<User>>(d.file("people.mem"), "vexdbbench-" + processTag);
  LoadOne(*loaded->engine, "engine");
  loaded->sqlite = std::make_unique<SqliteStore>(d.file("people.sqlite"));
  LoadOne(*loaded->sqlite, "sqlite");
  loaded->sqlite->checkpoint();
  mkdir(d.file("people.lmdb").c_str(), 0755);
  loaded->lmdb = std::make_unique<LmdbStore>(d.file("people.lmdb"));
  LoadOne(*loaded->lmdb, "lmdb");
  loaded->stdmap = std::make_unique<StdStore>();
  LoadOne(*loaded->stdmap, "std");
  for (Store* s : loaded->stores()) loaded->footprint[s->name()].disk = s->diskBytes();

  // Same answers everywhere, or the times mean nothing.
  const People& people = *loaded->people;
  auto agree = [](const char* what, const std::function<uint64_t(Store&)>& f) {
    std::vector<uint64_t> got;
    for (Store* s : loaded->stores()) got.push_back(f(*s));
    for (size_t i = 1; i < got.size(); i++)
      if (got[i] != got[0]) {
        std::fprintf(stderr, "%s: %s answers %" PRIu64 ", engine %" PRIu64 "\n", what,
                     loaded->stores()[i]->name(), got[i], got[0]);
        std::exit(2);
      }
  };
  for (uint32_t i : {0u, 1u, people.size() / 2, people.size() - 1})
    agree("lookup", [&](Store& s) { return s.lookup(people.uinOf(i)); });
  agree("missing lookup", [&](Store& s) { return s.lookup(People::Missing()); });
  agree("range", [&](Store& s) {
    uint32_t n;
    uint64_t h = s.range(People::kStampBase + 10, People::kStampBase + 1009, &n);
    return h * 7 + n;
  });
  agree("older", [&](Store& s) {
    uint32_t n;
    return s.olderThan(98, &n) * 7 + n;
  });
  agree("like", [&](Store& s) {
    uint32_t n;
    return s.emailContains("@host37.", &n) * 7 + n;
  });
  agree("newest", [&](Store& s) { return s.newest(50); });
  agree("newest (whole selection)", [&](Store& s) {
    return &s == loaded->engine.get() ? loaded->engine->newestUnlimited(50) : s.newest(50);
  });
  if (engineErrors != 0) {
    std::fprintf(stderr, "the engine reported %d errors while loading\n", engineErrors);
    std::exit(2);
  }
}

Store& StoreNamed(const std::string& name) {
  for (Store* s : loaded->stores())
    if (name == s->name()) return *s;
  std::abort();
}

// A cheap generator the timed loops can call without distorting them.
struct Rng {
  uint64_t s = 88172645463325252ull;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s);
  }
};

// ---- workloads ----

void W1(benchmark::State& state, const std::string& store) {
  Store& s = StoreNamed(store);
  const People& people = *loaded->people;
  Rng rng;
  uint64_t h = 0;
  for (auto _ : state) h += s.lookup(people.uinOf(rng.next() % people.size()));
  benchmark::DoNotOptimize(h);
}

void W2(benchmark::State& state, const std::string& store) {
  Store& s = StoreNamed(store);
  uint32_t n = loaded->people->size();
  uint32_t width = std::min<uint32_t>(1000, n);
  Rng rng;
  uint64_t h = 0, rows = 0;
  for (auto _ : state) {
    int32_t lo = People::kStampBase + int32_t(rng.next() % (n - width + 1));
    uint32_t count = 0;
    h += s.range(lo, lo + int32_t(width) - 1, &count);
    rows += count;
  }
  benchmark::DoNotOptimize(h);
  state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

void W4a(benchmark::State& state, const std::string& store) {
  Store& s = StoreNamed(store);
  uint64_t h = 0, rows = 0;
  for (auto _ : state) {
    uint32_t count = 0;
    h += s.olderThan(98, &count);
    rows += count;
  }
  benchmark::DoNotOptimize(h);
  state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

void W4b(benchmark::State& state, const std::string& store) {
  Store& s = StoreNamed(store);
  uint64_t h = 0, rows = 0;
  for (auto _ : state) {
    uint32_t count = 0;
    h += s.emailContains("@host37.", &count);
    rows += count;
  }
  benchmark::DoNotOptimize(h);
  state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

void W5(benchmark::State& state, const std::string& store) {
  Store& s = StoreNamed(store);
  uint64_t h = 0;
  for (auto _ : state) h += s.newest(50);
  benchmark::DoNotOptimize(h);
}

void W5Unlimited(benchmark::State& state) {
  uint64_t h = 0;
  for (auto _ : state) h += loaded->engine->newestUnlimited(50);
  benchmark::DoNotOptimize(h);
}

// Inserted people lie outside the ranges the readers use; each store counts
// on from where its last run stopped, so UINs never repeat.
void W3a(benchmark::State& state, const std::string& store) {
  Store& s = StoreNamed(store);
  static std::map<std::string, uint32_t> next;
  uint32_t& k = next[store];
  for (auto _ : state) s.insertDurable(People::Extra(k++));
}

void W6(benchmark::State& state, const std::string& store) {
  Store& s = StoreNamed(store);
  const People& people = *loaded->people;
  static std::map<std::string, int32_t> nextStamp;
  int32_t& stamp = nextStamp[store];
  if (stamp == 0) stamp = People::kStampBase + int32_t(people.size()) + 1000;
  Rng rng;
  for (auto _ : state) s.updateStamp(people.uinOf(rng.next() % people.size()), stamp++);
}

// Each iteration fills a store made afresh; only the filling is timed.
void W3b(benchmark::State& state, const std::string& store) {
  People people(std::min(settings.bulk, settings.records));
  static int made = 0;  // a fresh database name for every store made
  for (auto _ : state) {
    ScratchDir dir;
    std::unique_ptr<Store> s;
    if (store == "engine") {
      s = std::make_unique<EngineStore<FreshUser>>(dir.file("bulk.mem"),
                                                   "vexdbbulk-" + processTag + "-" + std::to_string(made++));
    } else if (store == "sqlite") {
      s = std::make_unique<SqliteStore>(dir.file("bulk.sqlite"));
    } else if (store == "lmdb") {
      s = std::make_unique<LmdbStore>(dir.path());
    } else {
      s = std::make_unique<StdStore>();
    }
    double t0 = Now();
    s->load(people, 1000);
    state.SetIterationTime(Now() - t0);
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

// ---------------------------------------------------------------------------
// Results: captured from the runs, printed as one table and written as JSON.

struct Workload {
  const char* id;
  const char* what;
  // Targets: store → highest engine/store time ratio allowed.
  std::vector<std::pair<const char*, double>> targets;
  // A peer whose ratio is named beside the targets, without a goal, and why.
  const char* shownPeer = nullptr;
  const char* shownWhy = nullptr;
};
// SQLite in WAL mode with synchronous=FULL makes a commit as durable as the
// engine's, with one sync where the engine's commit has two (the pages, then
// the header that makes them the committed state): its ratio is shown, not
// held to a goal.
constexpr const char* kTwoSyncs = "no goal: the engine's commit syncs twice";
const std::vector<Workload> kWorkloads = {
    {"W1", "point lookup by hash-indexed UIN", {{"sqlite", 0.2}, {"lmdb", 1.0}, {"std", 10.0}}},
    {"W2", "range of 1000 by tree index, all fields", {{"sqlite", 0.33}}},
    {"W3a", "insert, one durable commit each", {{"lmdb", 1.0}}, "sqlite", kTwoSyncs},
    {"W3b", "100k inserts in commits of 1000, 2 indices", {{"sqlite", 0.6}}},
    {"W4a", "scan: Age > 98 (no index)", {{"sqlite", 0.5}}},
    {"W4b", "scan: Email LIKE '%@host37.%'", {{"sqlite", 0.5}}},
    {"W5", "ORDER BY stamp DESC, first 50", {}},
    {"W5u", "same, whole selection (application's way)", {}},
    {"W6", "update indexed stamp, one commit each", {{"lmdb", 1.0}}, "sqlite", kTwoSyncs},
};
const char* const kStores[] = {"engine", "sqlite", "lmdb", "std"};

std::map<std::string, std::map<std::string, double>> seconds;  // workload → store → s per op
// Time and iterations summed over the rounds a workload runs in.
struct Accumulated {
  double time = 0;
  double iterations = 0;
};
std::map<std::string, std::map<std::string, Accumulated>> accumulated;

class Capture : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred) continue;
      std::string name = r.benchmark_name();
      size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      std::string store = name.substr(slash + 1);
      store = store.substr(0, store.find('/'));
      Accumulated& a = accumulated[name.substr(0, slash)][store];
      a.time += r.real_accumulated_time;
      a.iterations += double(r.iterations);
      seconds[name.substr(0, slash)][store] = a.time / a.iterations;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string Human(double s) {
  char buf[32];
  if (s < 1e-6)
    std::snprintf(buf, sizeof buf, "%.0f ns", s * 1e9);
  else if (s < 1e-3)
    std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  else if (s < 1)
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}
std::string Mib(uint64_t b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MiB", double(b) / 1048576.0);
  return buf;
}

void Report() {
  std::printf(
      "\nDatabase engine against its peers, %u records (times per operation; ratio = engine / peer)\n\n",
      settings.records);
  std::printf("%-5s %-44s %10s %10s %10s %10s %8s %8s %8s  %s\n", "", "workload", "engine", "sqlite", "lmdb",
              "std", "/sqlite", "/lmdb", "/std", "targets");
  std::string json = "{\n  \"records\": " + std::to_string(settings.records) +
                     ",\n  \"bulkRecords\": " + std::to_string(std::min(settings.bulk, settings.records)) +
                     ",\n  \"unit\": \"seconds per operation\",\n  \"workloads\": [";
  bool firstJson = true;
  for (const Workload& w : kWorkloads) {
    auto it = seconds.find(w.id);
    if (it == seconds.end()) continue;
    const auto& t = it->second;
    auto time = [&](const char* s) { return t.count(s) ? t.at(s) : NAN; };
    double e = time("engine");
    std::printf("%-5s %-44s", w.id, w.what);
    for (const char* s : kStores) std::printf(" %10s", std::isnan(time(s)) ? "-" : Human(time(s)).c_str());
    for (const char* s : {"sqlite", "lmdb", "std"}) {
      double r = e / time(s);
      if (std::isnan(r))
        std::printf(" %8s", "-");
      else
        std::printf(" %8.3f", r);
    }
    std::string verdict;
    std::string jt;
    for (auto [store, limit] : w.targets) {
      double r = e / time(store);
      if (std::isnan(r)) continue;
      bool met = r <= limit;
      char buf[96];
      std::snprintf(buf, sizeof buf, "%s/%s<=%g %s", verdict.empty() ? "" : " ", store, limit,
                    met ? "met" : "MISSED");
      verdict += buf;
      std::snprintf(buf, sizeof buf, "%s{\"peer\": \"%s\", \"max\": %g, \"ratio\": %.6g, \"met\": %s}",
                    jt.empty() ? "" : ", ", store, limit, r, met ? "true" : "false");
      jt += buf;
    }
    std::string shown;
    if (w.shownPeer != nullptr && !std::isnan(e / time(w.shownPeer))) {
      const double r = e / time(w.shownPeer);
      char buf[128];
      std::snprintf(buf, sizeof buf, "%s%s %.2f (%s)", verdict.empty() ? "" : "; ", w.shownPeer, r,
                    w.shownWhy);
      verdict += buf;
      std::snprintf(buf, sizeof buf, "{\"peer\": \"%s\", \"ratio\": %.6g, \"why\": \"%s\"}", w.shownPeer, r,
                    w.shownWhy);
      shown = buf;
    }
    std::printf("  %s\n", verdict.c_str());

    json += std::string(firstJson ? "" : ",") + "\n    {\"id\": \"" + w.id + "\", \"what\": \"" + w.what +
            "\", \"seconds\": {";
    firstJson = false;
    bool firstStore = true;
    for (const char* s : kStores) {
      if (std::isnan(time(s))) continue;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s\"%s\": %.9g", firstStore ? "" : ", ", s, time(s));
      json += buf;
      firstStore = false;
    }
    json += "}, \"ratios\": {";
    firstStore = true;
    for (const char* s : {"sqlite", "lmdb", "std"}) {
      double r = e / time(s);
      if (std::isnan(r)) continue;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s\"%s\": %.6g", firstStore ? "" : ", ", s, r);
      json += buf;
      firstStore = false;
    }
    json += "}, \"targets\": [" + jt + "]";
    if (!shown.empty()) json += ", \"withoutGoal\": " + shown;
    json += "}";
  }
  json += "\n  ],\n  \"memory\": {";

  std::printf("\nAfter loading %u records:\n", settings.records);
  std::printf("%-8s %14s %14s %12s\n", "store", "resident +", "on disk", "load time");
  bool firstStore = true;
  for (const char* s : kStores) {
    auto it = loaded->footprint.find(s);
    if (it == loaded->footprint.end()) continue;
    const Loaded::Footprint& f = it->second;
    std::printf("%-8s %14s %14s %12s\n", s, Mib(f.resident).c_str(), f.disk ? Mib(f.disk).c_str() : "-",
                Human(f.seconds).c_str());
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "%s\n    \"%s\": {\"residentBytes\": %" PRIu64 ", \"diskBytes\": %" PRIu64
                  ", \"loadSeconds\": %.6g}",
                  firstStore ? "" : ",", s, f.resident, f.disk, f.seconds);
    json += buf;
    firstStore = false;
  }
  const auto& fp = loaded->footprint;
  if (fp.count("engine") && fp.count("sqlite") && fp.at("sqlite").disk != 0)
    std::printf("engine file / sqlite file: %.3f\n",
                double(fp.at("engine").disk) / double(fp.at("sqlite").disk));
  json += "\n  }\n}\n";

  std::string dir = settings.json.substr(0, settings.json.find_last_of('/'));
  if (dir != settings.json) mkdir(dir.c_str(), 0755);
  if (FILE* f = std::fopen(settings.json.c_str(), "w")) {
    std::fputs(json.c_str(), f);
    std::fclose(f);
    std::printf("\nwritten to %s\n", settings.json.c_str());
  } else {
    std::fprintf(stderr, "cannot write %s\n", settings.json.c_str());
  }
}

void Register() {
  using Fn = void (*)(benchmark::State&, const std::string&);
  const std::pair<const char*, Fn> readers[] = {
      {"W1", W1}, {"W2", W2}, {"W4a", W4a}, {"W4b", W4b}, {"W5", W5}};
  for (auto [id, fn] : readers)
    for (const char* s : kStores)
      benchmark::RegisterBenchmark((std::string(id) + "/" + s).c_str(), fn, std::string(s));
  benchmark::RegisterBenchmark("W5u/engine", W5Unlimited);
  // Writers last: they change what the readers would see. They wait on the
  // disk, which other work on a shared machine slows down for seconds at a
  // time, so they run in rounds, every store once per round, and a store's
  // time is its total over the rounds: a slow spell slows every store alike.
  constexpr int kRounds = 5;
  auto round = [](int r) { return "/round:" + std::to_string(r); };
  for (auto [id, fn] : {std::pair<const char*, Fn>{"W3a", W3a}, {"W6", W6}})
    for (int r = 0; r < kRounds; r++)
      for (const char* s : kStores)
        benchmark::RegisterBenchmark((std::string(id) + "/" + s + round(r)).c_str(), fn, std::string(s))
            ->MinTime(0.2);
  for (int r = 0; r < 3; r++)
    for (const char* s : kStores)
      benchmark::RegisterBenchmark((std::string("W3b/") + s + round(r)).c_str(), W3b, std::string(s))
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace enginebench

int main(int argc, char** argv) {
  using enginebench::settings;
  if (const char* n = std::getenv("VEX_BENCH_RECORDS"))
    settings.records = uint32_t(std::strtoul(n, nullptr, 10));
  std::vector<char*> rest;
  for (int i = 0; i < argc; i++) {
    if (std::strncmp(argv[i], "--records=", 10) == 0)
      settings.records = uint32_t(std::strtoul(argv[i] + 10, nullptr, 10));
    else if (std::strncmp(argv[i], "--json=", 7) == 0)
      settings.json = argv[i] + 7;
    else
      rest.push_back(argv[i]);
  }
  if (settings.records < 2000) {
    std::fprintf(stderr, "engine_bench: --records must be at least 2000\n");
    return 1;
  }
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  try {
    enginebench::LoadAll();
    enginebench::Register();
    enginebench::Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    enginebench::Report();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_bench: %s\n", e.what());
    return 1;
  }
  delete enginebench::loaded;
  benchmark::Shutdown();
  return 0;
}
