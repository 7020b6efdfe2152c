// Cost of the ICQ client's socket threads, against a socket thread that polls
// its socket with a 10-microsecond select and sends its queue between polls,
// measured in the same run:
//   - idle: processor time used by three connected, silent connections over
//     10 seconds (goal: under 1% of one core for ours);
//   - latency: time from queuing a small packet to its arrival at the peer,
//     median of 1000 (goal: under 1 ms for ours).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "icq/icqsock.h"
#include "platform/core/eventloop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnections = 3;
constexpr auto kIdleTime = std::chrono::seconds(10);
constexpr int kSends = 1000;

// Measures CPU time used by every thread of the process, so the idle figure includes the socket
// threads. For example, 0.05 s of CPU over the 10 s sleep is 0.005, printed as 0.5% of one core.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A loopback listener whose accepted ends the benchmark reads with blocking calls.
class Listener {
 public:
  // The port is left at zero, so the kernel picks a free loopback port, and getsockname reads it
  // back into port_. A backlog of 16 holds the three connections that are made before they are
  // accepted.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd_, 16);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~Listener() { ::close(fd_); }
  uint16_t Port() const { return port_; }
  // Blocks until a queued connection exists, so callers call it only after starting a connection
  // to Port().
  int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The connect is blocking and completes once the listener's backlog holds it, before any accept,
// so connecting first and accepting afterwards cannot deadlock.
int ConnectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  return fd;
}

// Reads one byte at a time at the peer and notes when each arrived.
class ArrivalClock {
 public:
  // thread_ is declared last, so the mutex, condition variable and counter already exist when Run
  // starts from the initializer list.
  explicit ArrivalClock(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  // Shutting the socket down makes the blocked recv return 0, which ends Run. Without it, join
  // would wait as long as the other end stays open.
  ~ArrivalClock() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  // Waits for the n-th byte and answers when it arrived.
  Clock::time_point WaitFor(int n) {
    // count_ counts every byte since construction, so callers pass the running index. last_ is the
    // arrival time of the newest byte, which is byte n only while one byte is in flight at a time.
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return count_ >= n; });
    return last_;
  }

 private:
  void Run() {
    char c;
    while (::recv(fd_, &c, 1, 0) == 1) {
      // The time is read before locking, so waiting for the lock is not counted in the arrival
      // time.
      const auto now = Clock::now();
      std::lock_guard lock(m_);
      ++count_;
      last_ = now;
      cv_.notify_all();
    }
  }
  int fd_;
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
  Clock::time_point last_;
  std::thread thread_;
};

// ---- the polling design, for comparison

class PollingSocket {
 public:
  // As in ArrivalClock, thread_ is declared after everything Run touches.
  explicit PollingSocket(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~PollingSocket() {
    // Run sees the flag within one 10-microsecond select timeout.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  void SendData(const void* data, uint32_t len) {
    std::lock_guard lock(m_);
    queue_.emplace_back(static_cast<const char*>(data), static_cast<const char*>(data) + len);
  }

 private:
  void Run() {
    std::vector<char> buf(65535);
    while (!stop_) {
      fd_set rd;
      FD_ZERO(&rd);
      FD_SET(fd_, &rd);
      // A 10-microsecond timeout makes the thread wake about 100,000 times a second even when
      // idle, and that is the cost the idle benchmark measures.
      timeval tv{0, 10};
      // Incoming data is read and discarded, and the queue is skipped for that pass. Queued
      // packets go out only after a select times out with nothing to read. A closed peer or a recv
      // error ends the thread.
      if (::select(fd_ + 1, &rd, nullptr, nullptr, &tv) > 0) {
        if (::recv(fd_, buf.data(), buf.size(), 0) <= 0) return;
        continue;
      }
      // Sends one packet per lock, outside the lock, so SendData never waits on a send.
      for (;;) {
        std::vector<char> packet;
        {
          std::lock_guard lock(m_);
          if (queue_.empty()) break;
          packet = std::move(queue_.front());
          queue_.erase(queue_.begin());
        }
        ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
      }
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::vector<char>> queue_;
  std::thread thread_;
};

// ---- results shared between the benchmarks for the ratios

double gIdleOurs = -1, gIdlePolling = -1, gLatencyOurs = -1, gLatencyPolling = -1;

// For an even count this takes the upper middle value: with 1000 values it is index 500. Callers
// always pass kSends values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct OurConnections {
  Listener listener;
  std::vector<std::unique_ptr<icq::TEventSocket>> sockets;
  std::vector<int> peers;
  int dataSent = 0;

  OurConnections() {
    for (int i = 0; i < kConnections; ++i) {
      auto s = std::make_unique<icq::TEventSocket>();
      s->SetHost("127.0.0.1");
      s->SetPort(listener.Port());
      s->SetReady(true);
      // Counts the socket's reports that its queue was sent. Each connection makes one report once
      // it is connected.
      s->OnDataSent = [this](TObject*) { ++dataSent; };
      s->Connect();
      peers.push_back(listener.Accept());
      sockets.push_back(std::move(s));
    }
    // Connected and past the first report of an empty queue.
    RunUntil([&] { return dataSent == kConnections; }, 10000);
    // Resets the count so that it covers only reports made after setup.
    dataSent = 0;
  }
  // The client sockets are destroyed before their peer ends are closed.
  ~OurConnections() {
    sockets.clear();
    for (int fd : peers) ::close(fd);
  }
};

void BM_IdleCpu_Ours(benchmark::State& state) {
  for (auto _ : state) {
    OurConnections c;
    // Setting up the connections happens before cpu0, so only the idle period is measured.
    const double cpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(kIdleTime);
    const double cpu = ProcessCpuSeconds() - cpu0;
    gIdleOurs = cpu / std::chrono::duration<double>(kIdleTime).count();
    // With manual time, the CPU seconds are reported as the iteration's time.
    state.SetIterationTime(cpu);
  }
  state.counters["core_share_pct"] = gIdleOurs * 100;
}

void BM_IdleCpu_Polling(benchmark::State& state) {
  for (auto _ : state) {
    Listener listener;
    std::vector<std::unique_ptr<PollingSocket>> sockets;
    std::vector<int> peers;
    for (int i = 0; i < kConnections; ++i) {
      sockets.push_back(std::make_unique<PollingSocket>(ConnectLoopback(listener.Port())));
      peers.push_back(listener.Accept());
    }
    const double cpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(kIdleTime);
    const double cpu = ProcessCpuSeconds() - cpu0;
    gIdlePolling = cpu / std::chrono::duration<double>(kIdleTime).count();
    state.SetIterationTime(cpu);
    // Each polling thread is stopped and joined while its peer is still open.
    sockets.clear();
    for (int fd : peers) ::close(fd);
  }
  state.counters["core_share_pct"] = gIdlePolling * 100;
}

void BM_QueuedPacketLatency_Ours(benchmark::State& state) {
  for (auto _ : state) {
    Listener listener;
    icq::TEventSocket s;
    s.SetHost("127.0.0.1");
    s.SetPort(listener.Port());
    s.SetReady(true);
    int dataSent = 0;
    s.OnDataSent = [&](TObject*) { ++dataSent; };
    s.Connect();
    ArrivalClock peer(listener.Accept());
    // The first report makes dataSent 1, so after send i the count to wait for is i + 1. For
    // example, after the first send it waits for 2.
    RunUntil([&] { return dataSent == 1; }, 10000);
    std::vector<double> us;
    for (int i = 1; i <= kSends; ++i) {
      const auto sent = Clock::now();
      s.SendData("x", 1);
      const auto arrived = peer.WaitFor(i);
      us.push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
      // Serve the drained-queue report, so the next send finds the thread waiting.
      RunUntil([&] { return dataSent == i + 1; }, 10000);
    }
    gLatencyOurs = Median(us);
    // SetIterationTime takes seconds, and the median is in microseconds.
    state.SetIterationTime(gLatencyOurs / 1e6);
  }
  state.counters["median_us"] = gLatencyOurs;
}

void BM_QueuedPacketLatency_Polling(benchmark::State& state) {
  for (auto _ : state) {
    Listener listener;
    PollingSocket s(ConnectLoopback(listener.Port()));
    ArrivalClock peer(listener.Accept());
    std::vector<double> us;
    // Nothing waits between sends here, because the polling thread sends on its own timeout.
    for (int i = 1; i <= kSends; ++i) {
      const auto sent = Clock::now();
      s.SendData("x", 1);
      const auto arrived = peer.WaitFor(i);
      us.push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
    }
    gLatencyPolling = Median(us);
    state.SetIterationTime(gLatencyPolling / 1e6);
  }
  state.counters["median_us"] = gLatencyPolling;
}

// Each benchmark runs one iteration, and its reported time is the value given to SetIterationTime,
// not the wall time of the sleep.
BENCHMARK(BM_IdleCpu_Ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleCpu_Polling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuedPacketLatency_Ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuedPacketLatency_Polling)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  InitMainThread();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The results start at -1, so a line is printed only when both of its benchmarks ran. A positive
  // polling value avoids dividing by zero. For example, 0.002 against 0.4 prints 0.200% and 40.0%
  // with a ratio of 0.00500, and the goal is met.
  if (gIdleOurs >= 0 && gIdlePolling > 0)
    std::printf(
        "idle, 3 connections over 10 s: ours %.3f%% of one core, polling %.1f%%; ratio %.5f (goal: ours < "
        "1%%) %s\n",
        gIdleOurs * 100, gIdlePolling * 100, gIdleOurs / gIdlePolling, gIdleOurs < 0.01 ? "met" : "MISSED");
  // The latency goal compares the median in microseconds with 1000, which is 1 ms.
  if (gLatencyOurs >= 0 && gLatencyPolling > 0)
    std::printf(
        "queued packet to peer, median of %d: ours %.1f us, polling %.1f us; ratio %.2f (goal: ours < 1000 "
        "us) %s\n",
        kSends, gLatencyOurs, gLatencyPolling, gLatencyOurs / gLatencyPolling,
        gLatencyOurs < 1000 ? "met" : "MISSED");
  return 0;
}
