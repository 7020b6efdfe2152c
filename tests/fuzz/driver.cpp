// A mutation driver for the fuzzing harnesses, so that they run with the
// project's own compiler and sanitizers, without a coverage-guided engine.
// It starts from the harness's seeds, mutates them at random (bits, bytes,
// format tokens, ranges deleted, copied or repeated many times, splices of
// two inputs) and runs every input under a time bound: a crash, a sanitizer
// report, an allocation failure or a stall is a failure, and the input that
// caused it is written out so that it can be replayed:
//
//   <harness> [--seconds N] [--runs N] [--seed N] [--max-len BYTES]
//             [--timeout SECONDS] [--memory-mb N] [--out DIR] [FILE...]
//
// With files, each is run once (a replay) instead. The same random seed
// gives the same inputs in the same order.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "fuzz.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

struct TOptions {
  double Seconds = 10;
  uint64_t Runs = 0;  // 0: as many as the time allows
  uint64_t Seed = 1;
  size_t MaxLen = 1 << 20;
  unsigned Timeout = 10;
  unsigned MemoryMb = 4096;
  std::string Out = ".";
  std::vector<std::string> Files;
};

// The input being run, kept where a signal handler can write it out.
const std::string* gCurrent = nullptr;
// Where it goes when it fails, made before anything runs.
char gFailurePath[4096];
char gStallPath[4096];

void PrepareFailurePaths(const std::string& dir) {
  std::snprintf(gFailurePath, sizeof gFailurePath, "%s/fuzz-%ld-failure", dir.c_str(), long(getpid()));
  std::snprintf(gStallPath, sizeof gStallPath, "%s/fuzz-%ld-stall", dir.c_str(), long(getpid()));
}

// Async-signal-safe: open, write, close only.
void WriteCurrent(const char* path) {
  if (!gCurrent) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < gCurrent->size()) {
    const ssize_t n = write(fd, gCurrent->data() + done, gCurrent->size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
}

void Say(const char* text) { (void)!write(2, text, std::strlen(text)); }

void OnStall(int) {
  WriteCurrent(gStallPath);
  Say("fuzz: one input ran past the time bound; written to ");
  Say(gStallPath);
  Say("\n");
  _exit(3);
}

void OnCrash(int sig) {
  WriteCurrent(gFailurePath);
  Say("fuzz: the input that crashed is written to ");
  Say(gFailurePath);
  Say("\n");
  signal(sig, SIG_DFL);
  raise(sig);
}

#if defined(__SANITIZE_ADDRESS__)
void OnSanitizerDeath() {
  WriteCurrent(gFailurePath);
  Say("fuzz: the input of the report above is written to ");
  Say(gFailurePath);
  Say("\n");
}
#endif

bool RunOne(const std::string& input, unsigned timeout, double& took) {
  gCurrent = &input;
  itimerval bound{};
  bound.it_value.tv_sec = timeout;
  setitimer(ITIMER_REAL, &bound, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = true;
  try {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  } catch (const std::bad_alloc&) {
    WriteCurrent(gFailurePath);
    std::fprintf(stderr, "fuzz: the reader ran out of memory (std::bad_alloc); input written to %s\n",
                 gFailurePath);
    ok = false;
  } catch (...) {
    WriteCurrent(gFailurePath);
    std::fprintf(stderr, "fuzz: an exception left the harness; input written to %s\n", gFailurePath);
    ok = false;
  }
  took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  bound.it_value.tv_sec = 0;
  setitimer(ITIMER_REAL, &bound, nullptr);
  gCurrent = nullptr;
  return ok;
}

class TMutator {
 public:
  TMutator(uint64_t seed, size_t maxLen, std::vector<std::string> tokens)
      : Rng(seed), MaxLen(maxLen), Tokens(std::move(tokens)) {}

  std::string Mutate(const std::vector<std::string>& pool) {
    std::string s = pool[Below(pool.size())];
    const size_t steps = 1 + Below(4);
    for (size_t i = 0; i < steps; ++i) Step(s, pool);
    if (s.size() > MaxLen) s.resize(MaxLen);
    return s;
  }

  size_t Below(size_t n) { return n ? size_t(Rng() % n) : 0; }

 private:
  void Step(std::string& s, const std::vector<std::string>& pool) {
    static const char kBytes[] = {0,    '\xff', '\x7f', '\x80', '0', '9',  '-',  '.', ',', ';',
                                  '"',  '\'',   '\r',   '\n',   ' ', '\t', '{',  '}', '<', '>',
                                  '\\', '&',    '=',    '/',    'e', '#',  '\x1a'};
    switch (Below(s.empty() ? 3 : 9)) {
      case 0:  // a token, or random bytes, inserted
        if (!Tokens.empty() && Below(2)) {
          s.insert(Below(s.size() + 1), Tokens[Below(Tokens.size())]);
        } else {
          std::string bytes(1 + Below(8), '\0');
          for (auto& c : bytes) c = char(Rng());
          s.insert(Below(s.size() + 1), bytes);
        }
        break;
      case 1:  // a splice with another input
      case 2: {
        const std::string& other = pool[Below(pool.size())];
        if (other.empty()) break;
        const size_t from = Below(other.size()), len = 1 + Below(other.size() - from);
        s.insert(Below(s.size() + 1), other, from, len);
        break;
      }
      case 3:  // a bit flipped
        s[Below(s.size())] ^= char(1u << Below(8));
        break;
      case 4:  // a byte that formats care about
        s[Below(s.size())] = kBytes[Below(sizeof kBytes)];
        break;
      case 5: {  // a range deleted
        const size_t at = Below(s.size());
        s.erase(at, 1 + Below(std::min<size_t>(s.size() - at, 64)));
        break;
      }
      case 6: {  // a range copied elsewhere
        const size_t at = Below(s.size()), len = 1 + Below(std::min<size_t>(s.size() - at, 256));
        const std::string piece = s.substr(at, len);
        s.insert(Below(s.size() + 1), piece);
        break;
      }
      case 7:
      case 8: {  // a range repeated many times: what finds work that grows faster than the input
        const size_t at = Below(s.size()), len = 1 + Below(std::min<size_t>(s.size() - at, 32));
        const std::string piece = s.substr(at, len);
        const size_t room = MaxLen > s.size() ? (MaxLen - s.size()) / len : 0;
        const size_t times = std::min<size_t>(room, size_t(1) << Below(15));
        std::string run;
        run.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i) run += piece;
        s.insert(at, run);
        break;
      }
    }
  }

  std::mt19937_64 Rng;
  size_t MaxLen;
  std::vector<std::string> Tokens;
};

bool ParseArgs(int argc, char** argv, TOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (a != name) return nullptr;
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fuzz: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (const char* v = value("--seconds")) o.Seconds = std::atof(v);
    else if (const char* v = value("--runs")) o.Runs = std::strtoull(v, nullptr, 10);
    else if (const char* v = value("--seed")) o.Seed = std::strtoull(v, nullptr, 10);
    else if (const char* v = value("--max-len")) o.MaxLen = std::strtoull(v, nullptr, 10);
    else if (const char* v = value("--timeout")) o.Timeout = unsigned(std::atoi(v));
    else if (const char* v = value("--memory-mb")) o.MemoryMb = unsigned(std::atoi(v));
    else if (const char* v = value("--out")) o.Out = v;
    else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "fuzz: unknown option %s\n", a.c_str());
      return false;
    } else {
      o.Files.push_back(a);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  if (!ParseArgs(argc, argv, o)) return 2;
  std::filesystem::create_directories(o.Out);
  PrepareFailurePaths(o.Out);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves far more address space than it uses; its own
  // limits (ASAN_OPTIONS) bound the memory instead.
  __sanitizer_set_death_callback(OnSanitizerDeath);
#elif defined(__SANITIZE_THREAD__)
  // The thread sanitizer reserves its shadow memory in the address space
  // as the program starts: under a limit on it the sanitizer's allocator
  // fails at once. The harness runs without one there.
#else
  const rlimit as{rlim_t(o.MemoryMb) << 20, rlim_t(o.MemoryMb) << 20};
  setrlimit(RLIMIT_AS, &as);
#endif
  signal(SIGALRM, OnStall);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) signal(sig, OnCrash);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  double took = 0;
  if (!o.Files.empty()) {
    for (const auto& f : o.Files) {
      std::ifstream in(f, std::ios::binary);
      const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!RunOne(input, o.Timeout, took)) return 1;
      std::printf("fuzz: %s: %zu bytes, %.3f s\n", f.c_str(), input.size(), took);
    }
    return 0;
  }

  std::vector<std::string> pool = FuzzSeeds();
  if (pool.empty()) pool.emplace_back();
  const size_t seeds = pool.size();
  TMutator mutator(o.Seed, o.MaxLen, FuzzTokens ? FuzzTokens() : std::vector<std::string>{});
  const auto start = std::chrono::steady_clock::now();
  uint64_t runs = 0;
  double slowest = 0;
  size_t slowestLen = 0, longest = 0;
  for (; o.Runs ? runs < o.Runs
                : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < o.Seconds;
       ++runs) {
    const std::string input = runs < seeds ? pool[runs] : mutator.Mutate(pool);
    if (!RunOne(input, o.Timeout, took)) return 1;
    if (took > slowest) slowest = took, slowestLen = input.size();
    longest = std::max(longest, input.size());
    // Without coverage to guide it, the pool drifts: some mutants become
    // starting points themselves, the seeds always stay.
    if (mutator.Below(8) == 0) {
      if (pool.size() < 256) pool.push_back(input);
      else pool[seeds + mutator.Below(pool.size() - seeds)] = input;
    }
  }
  std::printf("fuzz: %llu inputs from seed %llu, the longest %zu bytes, the slowest %.3f s (%zu bytes)\n",
              (unsigned long long)runs, (unsigned long long)o.Seed, longest, slowest, slowestLen);
  return 0;
}
