// File transfer between two clients over loopback, through their public
// requests and events (each logged in to the tests' local server, which tells
// each where the other listens), measured in the same run against:
//   - a plain TCP copy of the same file's bytes over loopback (read from the
//     file, written to a socket, read at the other end): the 200 MiB transfer
//     from the request to the receiver's end event (goal: at most 3 times
//     the copy);
//   - a fixed goal of 50 ms: one request of 5 small files, from the request
//     to the receiver's end event.
// Also shown: how much the process's resident memory grows during the
// 200 MiB transfer.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/eventloop.h"
#include "tests/icq/peerpair.h"
#include "tests/servers/local_server.h"
#include "tests/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
using peerpair::kUinA;
using peerpair::kUinB;

constexpr size_t kBigSize = 200u << 20;
constexpr int kSmallFiles = 5;
constexpr double kBigGoal = 3.0;
constexpr double kSmallGoalMs = 50.0;

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Resident memory of the process in bytes.
size_t Rss() {
  std::ifstream f("/proc/self/statm");
  size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Everything the runs share: the server, the two clients, the files.
struct World {
  World() {
    oscartest::LocalServerOptions o;
    for (uint32_t uin : {kUinA, kUinB}) o.accounts.push_back({uin, peerpair::kPassword, ""});
    o.directory_size = 10;
    o.log = [](const std::string&) {};
    server = std::make_unique<oscartest::LocalServer>(o);
    a = peerpair::LogIn(server->LoginPort(), kUinA, kUinB);
    b = peerpair::LogIn(server->LoginPort(), kUinB, kUinA);
    if (!a || !b || !peerpair::KnowsPeer(*a, kUinB) || !peerpair::KnowsPeer(*b, kUinA) ||
        !a->DirectConnectionEstabilished(kUinB))
      throw std::runtime_error("the two clients do not reach each other");
    big = dir.File("big.bin");
    peerpair::WritePatternFile(big, kBigSize);
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::string name = dir.File(("small-" + std::to_string(i)).c_str());
      peerpair::WritePatternFile(name, 1000u * size_t(i + 1));
      smallFiles += name + "\r\n";
    }
  }

  // Seconds from the request to the receiver's end of the transfer; 0 when
  // it failed.
  double Transfer(const std::string& files, size_t* rssGrowth = nullptr) {
    peerpair::Transfers ta(*a), tb(*b);
    tb.check = false;
    const size_t rss0 = Rss();
    size_t rssMax = rss0;
    int blocks = 0;
    if (rssGrowth)
      tb.onData = [&] {
        if (++blocks % 256 == 0) rssMax = std::max(rssMax, Rss());
      };
    const auto t0 = Clock::now();
    if (a->SendFileDC(kUinB, files, "bench") == 0) return 0;
    if (!RunUntil([&] { return tb.finishes > 0; }, 600000) || tb.aborts > 0) return 0;
    const double t = Seconds(t0);
    if (rssGrowth) *rssGrowth = std::max(*rssGrowth, rssMax - rss0);
    // Both ends let go of the transfer before the next one.
    RunUntil(
        [&] {
          const icq::TDirectUserRec* s = a->DirectControl()->FindUser(kUinB);
          const icq::TDirectUserRec* r = b->DirectControl()->FindUser(kUinA);
          return ta.sendFinishes > 0 && !(s && s->SendFile) && !(r && r->ReceiveFile);
        },
        60000);
    return t;
  }

  std::unique_ptr<oscartest::LocalServer> server;
  std::unique_ptr<icq::DUVIZozuza> a, b;
  testutil::TempDir dir{"icq_transfer_bench"};
  std::string big, smallFiles;
};

World& TheWorld() {
  static World w;
  return w;
}

std::vector<double> gBig, gCopy, gSmall;
size_t gRssGrowth = 0;

void BM_Transfer200MiB(benchmark::State& state) {
  for (auto _ : state) {
    const double t = TheWorld().Transfer(TheWorld().big, &gRssGrowth);
    if (t <= 0) {
      state.SkipWithError("the transfer failed");
      return;
    }
    gBig.push_back(t);
    state.SetIterationTime(t);
  }
}

// The same bytes read from the file and copied through a loopback connection.
void BM_PlainTcpCopy200MiB(benchmark::State& state) {
  const std::string path = TheWorld().big;
  for (auto _ : state) {
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(l, 1);
    socklen_t len = sizeof sa;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
    const auto t0 = Clock::now();
    std::thread sender([&] {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      std::ifstream in(path, std::ios::binary);
      std::vector<char> buf(1 << 16);
      while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
        const char* p = buf.data();
        size_t left = size_t(in.gcount());
        while (left > 0) {
          const ssize_t n = ::send(s, p, left, MSG_NOSIGNAL);
          if (n <= 0) break;
          p += n;
          left -= size_t(n);
        }
      }
      ::close(s);
    });
    const int r = ::accept(l, nullptr, nullptr);
    std::vector<char> buf(1 << 16);
    size_t got = 0;
    for (ssize_t n; (n = ::recv(r, buf.data(), buf.size(), 0)) > 0;) got += size_t(n);
    const double t = Seconds(t0);
    sender.join();
    ::close(r);
    ::close(l);
    if (got != kBigSize) {
      state.SkipWithError("the copy lost bytes");
      return;
    }
    gCopy.push_back(t);
    state.SetIterationTime(t);
  }
}

void BM_RequestOf5SmallFiles(benchmark::State& state) {
  for (auto _ : state) {
    const double t = TheWorld().Transfer(TheWorld().smallFiles);
    if (t <= 0) {
      state.SkipWithError("the transfer failed");
      return;
    }
    gSmall.push_back(t);
    state.SetIterationTime(t);
  }
}

BENCHMARK(BM_PlainTcpCopy200MiB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transfer200MiB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestOf5SmallFiles)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitMainThread();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nFile transfer between two clients over loopback (median of the runs)\n");
  if (!gBig.empty() && !gCopy.empty()) {
    const double big = Median(gBig), copy = Median(gCopy), ratio = big / copy;
    std::printf("200 MiB: transfer %.0f ms, plain TCP copy %.0f ms; ratio %.2f (goal: <= %g) %s\n", big * 1e3,
                copy * 1e3, ratio, kBigGoal, ratio <= kBigGoal ? "met" : "MISSED");
    std::printf("200 MiB runs (ms):");
    for (double t : gBig) std::printf(" %.0f", t * 1e3);
    std::printf("; plain copy:");
    for (double t : gCopy) std::printf(" %.0f", t * 1e3);
    std::printf("\n");
    std::printf("200 MiB: resident memory grew by %.1f MB during the transfer\n", double(gRssGrowth) / 1e6);
  }
  if (!gSmall.empty()) {
    const double small = Median(gSmall) * 1e3, ratio = small / kSmallGoalMs;
    std::printf("request of %d small files: %.2f ms against a goal of %g ms; ratio %.3f (goal: <= 1) %s\n",
                kSmallFiles, small, kSmallGoalMs, ratio, ratio <= 1 ? "met" : "MISSED");
  }
  return 0;
}
