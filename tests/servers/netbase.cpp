// Socket plumbing shared by the test servers (see netbase.h).
#include "tests/servers/netbase.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace oscartest {

int ListenOn(const std::string& host, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    throw std::runtime_error("not an IPv4 address: " + host);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + why);
  }
  SetNonBlocking(fd);
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

// Reads the current status flags and writes them back with O_NONBLOCK added, so any other flags
// already set on the descriptor are kept.
void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

Connection::~Connection() {
  Close();
}

// Loops until the socket has nothing more to give, feeding every chunk into the splitter. It
// returns true only when recv reports EAGAIN or EWOULDBLOCK. A return of 0 means an orderly close
// by the peer, and any other error also gives false. Bytes read before the close are still in the
// splitter even when false comes back.
bool Connection::ReadAvailable() {
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      input_.Feed(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Sends from the front of the queue and erases whatever was accepted. It returns true when the
// queue is empty or the socket is full. A zero-byte send or any other error gives false.
// MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
bool Connection::Flush() {
  while (!out_.empty()) {
    ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(out_.begin(), out_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

// Can be called more than once, because the descriptor is reset to -1. Dropping the queued output
// makes HasOutput false afterwards.
void Connection::Close() {
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }
  out_.clear();
}

Waker::Waker() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

Waker::~Waker() {
  ::close(read_fd_);
  ::close(write_fd_);
}

// The pipe is non-blocking, so if it is already full this write fails without waiting. The read
// end is then already readable, so the wake-up still happens.
void Waker::Notify() {
  uint8_t b = 1;
  [[maybe_unused]] ssize_t n = ::write(write_fd_, &b, 1);
}

// Reads until the pipe is empty and read fails with EAGAIN, so poll stops reporting the read end
// as readable.
void Waker::Drain() {
  uint8_t buf[256];
  while (::read(read_fd_, buf, sizeof buf) > 0) {
  }
}

// The generation is recorded before cond runs without the lock. If a change lands between that
// check and the wait, the predicate sees it at once, so no change is missed. On timeout, cond is
// asked one last time.
bool WaitForCondition(std::mutex& mu, std::condition_variable& cv, const uint64_t& generation,
                      const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mu);
      seen = generation;
    }
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    bool changed;
    {
      std::unique_lock<std::mutex> lock(mu);
      changed = cv.wait_until(lock, deadline, [&] { return generation != seen; });
    }
    if (!changed) return cond();
  }
}

}  // namespace oscartest
