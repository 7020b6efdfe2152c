// Raw loopback peers for the socket tests: a listener on 127.0.0.1 with an
// ephemeral port and non-blocking connected ends whose reads the tests pump
// from inside RunUntil predicates, so the main loop keeps delivering the
// socket layer's events while a test waits.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/core/eventloop.h"

namespace looptest {

inline constexpr int kWaitMs = 10000;

inline uint32_t Loopback() {
  return htonl(INADDR_LOOPBACK);
}

inline void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A connected socket end driven without blocking.
class Peer {
 public:
  Peer() = default;
  explicit Peer(int fd) : fd_(fd) {
    if (fd_ >= 0) SetNonBlocking(fd_);
  }
  Peer(Peer&& o) noexcept : received(std::move(o.received)), eof(o.eof), error(o.error), fd_(o.fd_) {
    o.fd_ = -1;
  }
  Peer& operator=(Peer&& o) noexcept {
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
    received = std::move(o.received);
    eof = o.eof;
    error = o.error;
    return *this;
  }
  ~Peer() { Close(); }

  int Fd() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

  // Reads what has arrived; notes the end of data and errors.
  void Pump() {
    char buf[65536];
    while (fd_ >= 0 && !eof) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        received.append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        eof = true;
      } else {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          error = errno;
          eof = true;
        }
        return;
      }
    }
  }
  // Sends all of data, waiting for room as needed (small amounts only: the
  // main loop does not run meanwhile).
  bool SendAll(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    }
    return true;
  }
  // Runs the main loop until `count` bytes have arrived.
  bool WaitFor(size_t count, int timeoutMs = kWaitMs) {
    return RunUntil(
               [&] {
                 Pump();
                 return received.size() >= count || eof;
               },
               timeoutMs) &&
           received.size() >= count;
  }
  // Runs the main loop until the other side has ended the connection.
  bool WaitForEnd(int timeoutMs = kWaitMs) {
    return RunUntil(
        [&] {
          Pump();
          return eof;
        },
        timeoutMs);
  }

  std::string received;
  bool eof = false;
  int error = 0;

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1 with a port of the system's choice.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = Loopback();
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd_, 16);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    SetNonBlocking(fd_);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint16_t Port() const { return port_; }
  int Fd() const { return fd_; }

  // Runs the main loop until a client has connected.
  Peer Accept(int timeoutMs = kWaitMs) {
    int c = -1;
    RunUntil(
        [&] {
          c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          return c >= 0;
        },
        timeoutMs);
    return Peer(c);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A client end connected to 127.0.0.1:port (blocking connect).
inline Peer ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = Loopback();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return Peer();
  }
  return Peer(fd);
}

// A port of 127.0.0.1 that is bound but not listening: connects to it are
// refused for as long as this object lives.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = Loopback();
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Test data whose every byte depends on its position, so that lost, repeated
// or reordered bytes show.
inline std::string Pattern(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) ^ i);
  }
  return s;
}

}  // namespace looptest
