// Stream sockets over IPv4 with the calling conventions of WinSock 1.1:
// handles are plain integers, failures answer -1 (or the invalid handle) and
// leave a WinSock error code in a per-thread slot read by WSAGetLastError.
// POSIX error numbers are translated into the WinSock codes so that the error
// texts the ICQ client shows stay meaningful. Every send suppresses SIGPIPE.
//
// Beside the WinSock calls, a wake-up event lets a thread that waits on a
// socket be woken by another thread without polling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

using TSocket = int;
inline constexpr TSocket INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr uint32_t INADDR_NONE_NET = 0xFFFFFFFFu;  // the invalid address, any byte order

// WinSock error codes that POSIX errors are translated into.
enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEDESTADDRREQ = 10039,
  WSAEMSGSIZE = 10040,
  WSAEPROTOTYPE = 10041,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAESOCKTNOSUPPORT = 10044,
  WSAEOPNOTSUPP = 10045,
  WSAEPFNOSUPPORT = 10046,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETOOMANYREFS = 10059,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAELOOP = 10062,
  WSAENAMETOOLONG = 10063,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSAENOTEMPTY = 10066,
  WSAEPROCLIM = 10067,
  WSAEUSERS = 10068,
  WSAEDQUOT = 10069,
  WSAESTALE = 10070,
  WSAEREMOTE = 10071,
  WSASYSNOTREADY = 10091,
  WSAVERNOTSUPPORTED = 10092,
  WSANOTINITIALISED = 10093,
  WSAHOST_NOT_FOUND = 11001,
  WSATRY_AGAIN = 11002,
  WSANO_RECOVERY = 11003,
  WSANO_DATA = 11004,
};

// The WinSock code of a POSIX error number; a number with no WinSock
// counterpart is returned unchanged (it then names no WinSock error).
int ErrnoToWSAError(int err);
// The WinSock code of a getaddrinfo failure (EAI_*); `err` is errno at the time.
int ResolverToWSAError(int eai, int err);

int WSAGetLastError();
void WSASetLastError(int code);

// Version 1.1 start-up data; nothing needs starting on POSIX, so start-up
// always succeeds, but it is counted so that callers pair it with clean-up.
struct WSAData {
  uint16_t wVersion = 0;
  uint16_t wHighVersion = 0;
};
int WSAStartup(uint16_t version, WSAData& data);
int WSACleanup();

// A TCP socket over IPv4, close-on-exec. Blocking unless SetNonBlocking.
TSocket CreateStreamSocket();
int SetNonBlocking(TSocket s, bool on);
int SetReuseAddress(TSocket s, bool on);
// Small writes leave at once instead of waiting for the peer's acknowledgement
// of earlier ones (TCP_NODELAY).
int SetNoDelay(TSocket s, bool on);
int CloseSocket(TSocket s);
// how: SHUT_RD, SHUT_WR or SHUT_RDWR.
int ShutdownSocket(TSocket s, int how);
// Addresses are IPv4 in network order; ports in host order.
int ConnectSocket(TSocket s, uint32_t addr, uint16_t port);
int BindSocket(TSocket s, uint32_t addr, uint16_t port);
int ListenSocket(TSocket s, int backlog);
// The accepted handle, close-on-exec; INVALID_SOCKET on failure.
TSocket AcceptSocket(TSocket s);
// One receive; interrupted calls are repeated. 0 at the peer's end of data.
int RecvSocket(TSocket s, void* buf, int len, bool dontWait = false);
// One send of up to `len` bytes (it may send fewer); never raises SIGPIPE.
int SendSocket(TSocket s, const void* buf, int len, bool dontWait = false);
// The pending error of a socket (SO_ERROR) as a WinSock code; 0 when none.
int SocketError(TSocket s);
// The local port a socket is bound to (host order); 0 when unknown.
uint16_t SocketLocalPort(TSocket s);

// Dotted text (as inet_addr takes it) to a network-order address; the invalid
// address (all ones) when the text is not one.
uint32_t InetAddr(const std::string& text);
// A network-order address as dotted text.
std::string InetNtoa(uint32_t addr);
// Every IPv4 address of a host name, in the resolver's order; false (and a
// WinSock error) when the name does not resolve. Blocks while it asks.
bool GetHostByName(const std::string& name, std::vector<uint32_t>& addrs);
// The local host name; false (and a WinSock error) when there is none.
bool GetHostName(std::string& name);

// Result of waiting on a socket together with a wake-up event.
struct TWaitResult {
  bool readable = false;  // data, end of data or an error is waiting
  bool writable = false;
  bool woken = false;   // the wake-up event was signalled
  bool failed = false;  // the wait itself failed
};

// A counter-backed descriptor that one thread signals to wake another out of
// WaitSocket. Signals do not queue up beyond "signalled".
class TWakeEvent {
 public:
  TWakeEvent();
  ~TWakeEvent();
  TWakeEvent(const TWakeEvent&) = delete;
  TWakeEvent& operator=(const TWakeEvent&) = delete;
  void Signal();
  // Takes the signal back; answers whether it was set.
  bool Reset();
  int Handle() const { return fd_; }

 private:
  int fd_;
};

// Waits until `s` is readable or writable (as asked), `wake` is signalled or
// `timeoutMs` passes (-1: no limit). Errors and hang-ups count as both.
// `s` may be INVALID_SOCKET and `wake` may be null. Interrupted waits are
// resumed.
TWaitResult WaitSocket(TSocket s, bool forRead, bool forWrite, TWakeEvent* wake, int timeoutMs);
// Readability of one socket within `timeoutUs` microseconds.
bool WaitForRead(TSocket s, int64_t timeoutUs);

}  // namespace os
