// Socket plumbing shared by the test servers: loopback listeners, non-blocking
// connections with an output queue, and a wake-up pipe so that other threads can
// hand work to a server's poll loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "tests/servers/wire.h"

namespace oscartest {

// Listens on host:port (port 0 picks a free one); throws std::runtime_error on failure.
int ListenOn(const std::string& host, uint16_t port);
uint16_t LocalPort(int fd);
void SetNonBlocking(int fd);

// One accepted client socket.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

  // Reads what is available into the splitter. False when the peer closed or failed.
  bool ReadAvailable();
  FlapSplitter& input() { return input_; }

  void Queue(const Bytes& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  bool HasOutput() const { return !out_.empty(); }
  // Writes as much as the socket takes. False when the socket failed.
  bool Flush();
  void Close();

 private:
  int fd_;
  FlapSplitter input_;
  Bytes out_;
};

// A self-pipe; Notify may be called from any thread.
class Waker {
 public:
  Waker();
  ~Waker();
  int fd() const { return read_fd_; }
  void Notify();
  void Drain();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Waits until `cond` holds or `timeout` passes, waking whenever `generation`
// (guarded by `mu`, announced through `cv`) changes. Conditions may take `mu`
// themselves, so they are only ever asked with it released.
bool WaitForCondition(std::mutex& mu, std::condition_variable& cv, const uint64_t& generation,
                      const std::function<bool()>& cond, std::chrono::milliseconds timeout);

}  // namespace oscartest
