/*
 * Gives the engine a socket layer with WSA-style names and error codes over POSIX IPv4 TCP
 * sockets. The wrappers call the system function and retry where EINTR interrupts it. On failure
 * they store a WSA code in a per-thread last error through Fail and return SOCKET_ERROR or
 * INVALID_SOCKET, which WSAGetLastError then reads in the same thread. Errno values and resolver
 * codes reach that store through ErrnoToWSAError and ResolverToWSAError. TWakeEvent is an eventfd
 * that WaitSocket polls beside the socket, so another thread can cut a wait short.
 */
#include "platform/os/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace os {

namespace {

// Last error of the calling thread only; a failure in one thread never overwrites another thread's
// code.
thread_local int tLastError = 0;
std::atomic<int> gStartCount{0};

// Records the code and returns SOCKET_ERROR, so a wrapper can end with return Fail(code).
int Fail(int code) {
  tLastError = code;
  return SOCKET_ERROR;
}

int FailErrno() {
  return Fail(ErrnoToWSAError(errno));
}

// addr is taken as already in network byte order and stored as is; only the port is converted from
// host order.
sockaddr_in MakeAddr(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = addr;
  return sa;
}

}  // namespace

// Errno values with no WSA counterpart are returned unchanged, so callers may see raw errno
// numbers; 0 stays 0, meaning no error.
int ErrnoToWSAError(int err) {
  switch (err) {
    case 0:
      return 0;
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAEBADF;
    case EPERM:
    case EACCES:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    case ENFILE:
    case EMFILE:
      return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK:
      return WSAEWOULDBLOCK;
    case EINPROGRESS:
      return WSAEINPROGRESS;
    case EALREADY:
      return WSAEALREADY;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EDESTADDRREQ:
      return WSAEDESTADDRREQ;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case EPROTOTYPE:
      return WSAEPROTOTYPE;
    case ENOPROTOOPT:
      return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
      return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
      return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
      return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
      return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ENETRESET:
      return WSAENETRESET;
    case ECONNABORTED:
      return WSAECONNABORTED;
    case ECONNRESET:
      return WSAECONNRESET;
    case ENOMEM:
    case ENOBUFS:
      return WSAENOBUFS;
    case EISCONN:
      return WSAEISCONN;
    case ENOTCONN:
      return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN:
      return WSAESHUTDOWN;
    case ETOOMANYREFS:
      return WSAETOOMANYREFS;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case ELOOP:
      return WSAELOOP;
    case ENAMETOOLONG:
      return WSAENAMETOOLONG;
    case EHOSTDOWN:
      return WSAEHOSTDOWN;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    case ENOTEMPTY:
      return WSAENOTEMPTY;
    case EUSERS:
      return WSAEUSERS;
    case EDQUOT:
      return WSAEDQUOT;
    case ESTALE:
      return WSAESTALE;
    case EREMOTE:
      return WSAEREMOTE;
    default:
      return err;
  }
}

// eai is a getaddrinfo result and err the errno seen after it, used only for EAI_SYSTEM; codes not
// listed become WSAEINVAL.
int ResolverToWSAError(int eai, int err) {
  switch (eai) {
    case 0:
      return 0;
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_FAIL:
      return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return WSANO_DATA;
    case EAI_MEMORY:
      return WSAENOBUFS;
    case EAI_SYSTEM:
      // An errno of 0 means the system gave no reason, so a fixed unrecoverable code is reported
      // rather than 0, which would read as success.
      return err ? ErrnoToWSAError(err) : WSANO_RECOVERY;
    default:
      return WSAEINVAL;
  }
}

int WSAGetLastError() {
  return tLastError;
}
void WSASetLastError(int code) {
  tLastError = code;
}

int WSAStartup(uint16_t version, WSAData& data) {
  // Only 1.1 is offered; a caller asking for less cannot be served.
  const uint8_t major = version & 0xFF, minor = version >> 8;
  data.wHighVersion = 0x0101;
  // The low byte is the major version and the high byte the minor: 0x0202 is 2.2 and is served as
  // 1.1, while 0x0001 is 1.0 and is refused. The refusal is returned, not stored as the last
  // error.
  if (major < 1 || (major == 1 && minor < 1)) {
    data.wVersion = 0;
    return WSAVERNOTSUPPORTED;
  }
  data.wVersion = 0x0101;
  gStartCount.fetch_add(1);
  return 0;
}

int WSACleanup() {
  int count = gStartCount.load();
  // Decrements only while the count is positive. A failed compare_exchange_weak reloads count, so
  // a racing call retries with the fresh value and the count never drops below zero.
  while (count > 0 && !gStartCount.compare_exchange_weak(count, count - 1)) {
  }
  // count holds the value before the decrement, so zero means no start was outstanding.
  return count > 0 ? 0 : Fail(WSANOTINITIALISED);
}

TSocket CreateStreamSocket() {
  // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    FailErrno();
    return INVALID_SOCKET;
  }
  return s;
}

int SetNonBlocking(TSocket s, bool on) {
  // The current flags are read first, so only O_NONBLOCK changes and the other status flags stay.
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return FailErrno();
  if (::fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) < 0) return FailErrno();
  return 0;
}

int SetNoDelay(TSocket s, bool on) {
  const int v = on ? 1 : 0;
  if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) < 0) return FailErrno();
  return 0;
}

int SetReuseAddress(TSocket s, bool on) {
  const int v = on ? 1 : 0;
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v) < 0) return FailErrno();
  return 0;
}

int CloseSocket(TSocket s) {
  // The descriptor is gone even when close reports EINTR; never retry.
  if (::close(s) < 0 && errno != EINTR) return FailErrno();
  return 0;
}

int ShutdownSocket(TSocket s, int how) {
  if (::shutdown(s, how) < 0) return FailErrno();
  return 0;
}

int ConnectSocket(TSocket s, uint32_t addr, uint16_t port) {
  const sockaddr_in sa = MakeAddr(addr, port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  if (errno != EINTR) return FailErrno();
  // An interrupted connect goes on in the background: wait for its outcome.
  pollfd p{s, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return FailErrno();
  }
  // Once the socket is writable, SO_ERROR holds the result of the background connect; 0 means
  // connected.
  const int err = SocketError(s);
  return err ? Fail(err) : 0;
}

int BindSocket(TSocket s, uint32_t addr, uint16_t port) {
  const sockaddr_in sa = MakeAddr(addr, port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) return FailErrno();
  return 0;
}

int ListenSocket(TSocket s, int backlog) {
  if (::listen(s, backlog) < 0) return FailErrno();
  return 0;
}

TSocket AcceptSocket(TSocket s) {
  for (;;) {
    // The peer address is not asked for. EINTR restarts the accept, and any other error returns
    // INVALID_SOCKET with the last error set.
    const int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return c;
    if (errno != EINTR) {
      FailErrno();
      return INVALID_SOCKET;
    }
  }
}

int RecvSocket(TSocket s, void* buf, int len, bool dontWait) {
  // As a size a negative length is huge: the system would fill past the buffer.
  if (len < 0) return Fail(WSAEFAULT);
  for (;;) {
    const ssize_t n = ::recv(s, buf, static_cast<size_t>(len), dontWait ? MSG_DONTWAIT : 0);
    // recv returns 0 when the peer has closed its side in order.
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return FailErrno();
  }
}

int SendSocket(TSocket s, const void* buf, int len, bool dontWait) {
  if (len < 0) return Fail(WSAEFAULT);
  for (;;) {
    // MSG_NOSIGNAL turns writing to a closed connection into EPIPE, reported as WSAESHUTDOWN,
    // instead of a SIGPIPE to the process.
    const ssize_t n = ::send(s, buf, static_cast<size_t>(len), MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return FailErrno();
  }
}

int SocketError(TSocket s) {
  int err = 0;
  socklen_t len = sizeof err;
  // Leaves the last error untouched: the mapped code is the result, even when getsockopt itself
  // fails.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return ErrnoToWSAError(errno);
  return ErrnoToWSAError(err);
}

uint16_t SocketLocalPort(TSocket s) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // 0 stands for failure; the port is returned in host order.
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return 0;
  return ntohs(sa.sin_port);
}

uint32_t InetAddr(const std::string& text) {
  // Empty text gives INADDR_NONE_NET without calling inet_addr.
  if (text.empty()) return INADDR_NONE_NET;
  return ::inet_addr(text.c_str());
}

std::string InetNtoa(uint32_t addr) {
  // Zeroed so that the result is an empty string should inet_ntop write nothing.
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = addr;
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

bool GetHostByName(const std::string& name, std::vector<uint32_t>& addrs) {
  addrs.clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // Cleared so that the errno read for EAI_SYSTEM comes from this call, not an earlier one.
  errno = 0;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    Fail(ResolverToWSAError(rc, errno));
    return false;
  }
  for (addrinfo* p = res; p; p = p->ai_next) {
    if (p->ai_family != AF_INET) continue;
    const uint32_t a = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // A linear search drops repeated addresses and keeps the order in which each first appeared.
    for (uint32_t b : addrs) seen = seen || b == a;
    if (!seen) addrs.push_back(a);
  }
  ::freeaddrinfo(res);
  if (addrs.empty()) {
    Fail(WSANO_DATA);
    return false;
  }
  return true;
}

bool GetHostName(std::string& name) {
  char buf[1024] = {};
  // Asks for one byte less than the buffer holds, so the buffer's final zero ends even a truncated
  // name.
  if (::gethostname(buf, sizeof buf - 1) < 0) {
    FailErrno();
    return false;
  }
  name = buf;
  return true;
}

// Non-blocking, so Reset on a zero counter returns at once instead of waiting; a failed eventfd
// leaves fd_ at -1.
TWakeEvent::TWakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TWakeEvent::~TWakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void TWakeEvent::Signal() {
  const uint64_t one = 1;
  // A full counter is still signalled, so a failed write loses nothing.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

bool TWakeEvent::Reset() {
  uint64_t v = 0;
  // One read returns the whole counter and sets it to zero, so several Signal calls are cleared
  // together. The result is true only when at least one was pending.
  return ::read(fd_, &v, sizeof v) == static_cast<ssize_t>(sizeof v) && v != 0;
}

TWaitResult WaitSocket(TSocket s, bool forRead, bool forWrite, TWakeEvent* wake, int timeoutMs) {
  TWaitResult r;
  pollfd fds[2];
  // n counts the entries actually filled: the socket is left out when it is INVALID_SOCKET, and
  // the wake event when wake is null.
  nfds_t n = 0;
  int sockIdx = -1, wakeIdx = -1;
  if (s != INVALID_SOCKET) {
    sockIdx = static_cast<int>(n);
    fds[n++] = pollfd{s, static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0)), 0};
  }
  if (wake) {
    wakeIdx = static_cast<int>(n);
    fds[n++] = pollfd{wake->Handle(), POLLIN, 0};
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // A negative timeout waits without limit and 0 polls once. A positive one is shortened by the
    // time already spent: with 500 ms and 200 ms gone before an EINTR, the retry polls 300 ms.
    int left = timeoutMs;
    if (timeoutMs > 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
              .count();
      left = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
    }
    const int rc = ::poll(fds, n, left);
    if (rc >= 0) break;
    if (errno != EINTR) {
      FailErrno();
      r.failed = true;
      return r;
    }
  }
  if (sockIdx >= 0) {
    const short ev = fds[sockIdx].revents;
    // A hung-up or failed socket is reported as both readable and writable, so the caller's next
    // recv or send returns the error.
    const bool broken = (ev & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    r.readable = (forRead && (ev & POLLIN)) || broken;
    r.writable = (forWrite && (ev & POLLOUT)) || broken;
  }
  // woken only reports that the event is set; Reset clears the counter, this does not.
  if (wakeIdx >= 0) r.woken = (fds[wakeIdx].revents & POLLIN) != 0;
  return r;
}

bool WaitForRead(TSocket s, int64_t timeoutUs) {
  pollfd p{s, POLLIN, 0};
  // Microseconds are split into seconds and nanoseconds: 1500000 becomes 1 s and 500000000 ns.
  timespec ts{static_cast<time_t>(timeoutUs / 1000000), static_cast<long>((timeoutUs % 1000000) * 1000)};
  for (;;) {
    const int rc = ::ppoll(&p, 1, &ts, nullptr);
    // Hang-up and error count as readable so the following read reports them; 0 from ppoll is a
    // time-out and gives false.
    if (rc >= 0) return rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (errno != EINTR) {
      FailErrno();
      return false;
    }
  }
}

}  // namespace os
