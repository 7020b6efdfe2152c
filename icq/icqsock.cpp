#include "icq/icqsock.h"

#include <sys/socket.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "icq/icqlang.h"
#include "icq/workerlink.h"
#include "platform/core/eventloop.h"

namespace icq {

TPortRange gPortRange = {3000, 50000};
os::WSAData WSAData;
bool WSAStarted = false;

namespace {

// The unit's start-up and clean-up.
struct TUnitInit {
  TUnitInit() { WSAStarted = os::WSAStartup(0x0101, WSAData) == 0; }
  ~TUnitInit() {
    if (WSAStarted) os::WSACleanup();
    WSAStarted = false;
  }
} gUnitInit;

// What one receive takes: each is one hand-over to the main thread, and a
// transfer at the speed of the connection must not pay one per few blocks.
constexpr int kRecvSize = 256 * 1024;
// How long a released connection may take to send what is still queued.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);

uint32_t ResolveName(const AnsiString& Name) {
  const uint32_t addr = os::InetAddr(Name);
  if (addr != os::INADDR_NONE_NET) return addr;
  std::vector<uint32_t> addrs;
  if (os::GetHostByName(Name, addrs)) return addrs.front();
  return os::INADDR_NONE_NET;
}

}  // namespace

namespace detail {

// The part of a client socket that its worker thread uses. It outlives the
// socket object when that is deleted while the worker still runs.
struct TSocketCore {
  enum class Ev { Connect, ConnectError, Error, Disconnect, Receive, DataSent };

  TWorkerLink link;
  os::TWakeEvent wake;
  std::shared_ptr<TNetBuffer> queue;
  std::shared_ptr<bool> dataSentNotified;  // guarded by the queue's lock
  TCustomSocket* owner = nullptr;          // touched only through link.Deliver
  os::TSocket fd = os::INVALID_SOCKET;
  bool connectFirst = false;
  AnsiString host;
  uint16_t port = 0;
  AnsiString destHost;
  uint32_t remoteAddr = 0;
  uint32_t destAddr = os::INADDR_NONE_NET;
  // The server that could not be resolved or reached, for the error text.
  AnsiString failedAt;
  std::atomic<bool> connected{false};
  std::atomic<bool> abandonDrain{false};
  std::vector<uint8_t> recvBuf = std::vector<uint8_t>(kRecvSize);
  std::vector<uint8_t> sendBuf = std::vector<uint8_t>(TNetBuffer::MaxPacket);

  static void Run(std::shared_ptr<TSocketCore> c) {
    c->Work();
    c->connected = false;
    if (c->fd != os::INVALID_SOCKET) os::CloseSocket(c->fd);
    c->fd = os::INVALID_SOCKET;
    c->link.finished = true;
  }

  // Hands one event to the socket object on the main thread. Once the socket
  // has been freed or released no event reaches it.
  void Raise(Ev ev, int wsaError = 0, int textCode = 0, uint32_t len = 0) {
    link.Deliver([&] {
      if (link.terminated) return;
      TCustomSocket* s = owner;
      // Nothing of the object may be touched after its handler returns: the
      // handler is free to delete it.
      switch (ev) {
        case Ev::Connect:
          s->remoteAddr_ = remoteAddr;
          if (!destHost.empty()) s->DestinationResolved(destAddr);
          s->HandleConnect();
          break;
        case Ev::ConnectError:
          s->SetError(static_cast<uint16_t>(wsaError), textCode);
          AddPlace(*s, wsaError);
          s->HandleConnectError();
          break;
        case Ev::Error:
          s->SetError(static_cast<uint16_t>(wsaError), textCode);
          AddPlace(*s, wsaError);
          s->HandleError();
          break;
        case Ev::Disconnect:
          s->HandleDisconnect();
          break;
        case Ev::Receive:
          s->recvData_ = recvBuf.data();
          s->recvLength_ = len;
          s->HandleReceive();
          break;
        case Ev::DataSent:
          s->HandleDataSent();
          break;
      }
    });
  }

  // The error text keeps its words and gains the server and the reason:
  // "Could not connect (host:port: connection refused)".
  void AddPlace(TCustomSocket& s, int wsaError) const {
    if (failedAt.empty()) return;
    s.errorText_ += " (" + failedAt + ": " + WSAErrorToStr(wsaError) + ")";
  }

  void Work() {
    if (connectFirst) {
      if (link.terminated) return;
      remoteAddr = ResolveName(host);
      if (remoteAddr == os::INADDR_NONE_NET) {
        failedAt = host + ":" + UIntToStr(port);
        const int err = os::WSAGetLastError();
        if (!link.terminated) Raise(Ev::Error, err, 11);
        return;
      }
      if (!destHost.empty()) {
        destAddr = destHost == host ? remoteAddr : ResolveName(destHost);
        // A proxy would otherwise be asked for the invalid address.
        if (destAddr == os::INADDR_NONE_NET) {
          failedAt = destHost;
          const int err = os::WSAGetLastError();
          if (!link.terminated) Raise(Ev::Error, err, 11);
          return;
        }
      }
      int err = 0;
      if (!ConnectNow(err)) {
        failedAt = host + ":" + UIntToStr(port);
        if (!link.terminated) Raise(Ev::ConnectError, err, 12);
        return;
      }
    } else {
      os::SetNonBlocking(fd, true);
    }
    // Every packet of the protocols above is a whole request or answer that
    // the peer waits for: none may wait for the acknowledgement of the last.
    os::SetNoDelay(fd, true);
    connected = true;
    Raise(Ev::Connect);

    for (;;) {
      if (link.terminated) break;
      bool wantWrite = false;
      if (!Flush(wantWrite)) return;
      if (link.terminated) break;
      const os::TWaitResult w = os::WaitSocket(fd, true, wantWrite, &wake, -1);
      if (w.woken) wake.Reset();
      if (link.terminated) break;
      if (w.failed) {
        const int err = os::WSAGetLastError();
        Raise(Ev::Error, err, 13);
        return;
      }
      if (!w.readable) continue;
      const int n = os::RecvSocket(fd, recvBuf.data(), kRecvSize, true);
      if (n == 0) {
        if (!link.terminated) Raise(Ev::Disconnect);
        return;
      }
      if (n < 0) {
        const int err = os::WSAGetLastError();
        if (err == os::WSAEWOULDBLOCK) continue;
        if (link.terminated) break;
        if (err == os::WSAECONNRESET || err == os::WSAECONNABORTED)
          Raise(Ev::Disconnect);
        else
          Raise(Ev::Error, err, 13);
        return;
      }
      Raise(Ev::Receive, 0, 0, static_cast<uint32_t>(n));
    }
    Drain();
  }

  bool ConnectNow(int& err) {
    os::SetNonBlocking(fd, true);
    if (os::ConnectSocket(fd, remoteAddr, port) == 0) return true;
    err = os::WSAGetLastError();
    if (err != os::WSAEINPROGRESS && err != os::WSAEWOULDBLOCK) return false;
    for (;;) {
      const os::TWaitResult w = os::WaitSocket(fd, false, true, &wake, -1);
      if (w.woken) wake.Reset();
      if (link.terminated) {
        err = os::WSAEINTR;
        return false;
      }
      if (w.failed) {
        err = os::WSAGetLastError();
        return false;
      }
      if (w.writable) {
        err = os::SocketError(fd);
        return err == 0;
      }
    }
  }

  // Sends what is queued until the queue is empty or the socket takes no
  // more. A partial send advances the packet by what went out. False when the
  // thread must end (a send failed).
  bool Flush(bool& wantWrite) {
    for (;;) {
      uint64_t id = 0;
      uint32_t n = 0;
      bool notify = false;
      {
        TNetBufferLock lock(*queue);
        n = queue->PeekHead(sendBuf.data(), id);
        if (n == 0 && !*dataSentNotified) {
          *dataSentNotified = true;
          notify = true;
        }
      }
      if (n == 0) {
        if (notify) Raise(Ev::DataSent);
        return true;
      }
      const int sent = os::SendSocket(fd, sendBuf.data(), static_cast<int>(n), true);
      if (sent < 0) {
        const int err = os::WSAGetLastError();
        if (err == os::WSAEWOULDBLOCK) {
          wantWrite = true;
          return true;
        }
        if (!link.terminated) Raise(Ev::Error, err, 10);
        return false;
      }
      TNetBufferLock lock(*queue);
      queue->Advance(id, static_cast<uint32_t>(sent));
    }
  }

  // After a release: the last packets (a log-off, the last block of a file)
  // still go out, within a bounded time, and the connection is closed in an
  // orderly way.
  void Drain() {
    if (!connected) return;
    const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
    while (!abandonDrain) {
      uint64_t id = 0;
      uint32_t n = 0;
      {
        TNetBufferLock lock(*queue);
        n = queue->PeekHead(sendBuf.data(), id);
      }
      if (n == 0) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) break;
      const int sent = os::SendSocket(fd, sendBuf.data(), static_cast<int>(n), true);
      if (sent < 0) {
        if (os::WSAGetLastError() != os::WSAEWOULDBLOCK) break;
        os::WaitSocket(fd, false, true, nullptr, static_cast<int>(left));
        continue;
      }
      TNetBufferLock lock(*queue);
      queue->Advance(id, static_cast<uint32_t>(sent));
    }
    os::ShutdownSocket(fd, SHUT_WR);
    // Unread incoming bytes would make the close reset the connection, and a
    // reset may destroy our last bytes at the peer before it reads them.
    uint8_t scrap[4096];
    while (os::RecvSocket(fd, scrap, sizeof scrap, true) > 0) {
    }
  }
};

}  // namespace detail

// ---- TCustomSocket

TCustomSocket::TCustomSocket()
    : sendQueue_(std::make_shared<TNetBuffer>()), dataSentNotified_(std::make_shared<bool>(false)) {}

TCustomSocket::~TCustomSocket() {
  Detach();
}

void TCustomSocket::Detach() {
  if (!core_) return;
  core_->link.Release();
  core_->wake.Signal();
  core_.reset();
}

void TCustomSocket::Connect() {
  if (working_) return;
  working_ = true;
  doConnect_ = true;
  const os::TSocket fd = os::CreateStreamSocket();
  if (fd == os::INVALID_SOCKET) {
    const int err = os::WSAGetLastError();
    Synchronize([&] {
      SetError(static_cast<uint16_t>(err), 14);
      HandleError();
    });
    return;
  }
  StartWorker(fd, true);
}

void TCustomSocket::StartWork(os::TSocket Socket) {
  if (working_) return;
  working_ = true;
  doConnect_ = false;
  StartWorker(Socket, false);
}

void TCustomSocket::StartWorker(os::TSocket fd, bool connectFirst) {
  if (core_) {
    // A new run of a socket whose earlier worker may still be sending its rest:
    // that rest now belongs to the new connection.
    core_->abandonDrain = true;
    Detach();
  }
  auto c = std::make_shared<detail::TSocketCore>();
  c->owner = this;
  c->queue = sendQueue_;
  c->dataSentNotified = dataSentNotified_;
  c->fd = fd;
  c->connectFirst = connectFirst;
  // A handed-in socket is connected already; its owner may ask at once.
  c->connected = !connectFirst;
  c->host = host_;
  c->port = port_;
  if (connectFirst) c->destHost = DestinationToResolve();
  socket_ = fd;
  try {
    std::thread(&detail::TSocketCore::Run, c).detach();
  } catch (const std::system_error&) {
    os::CloseSocket(fd);
    socket_ = os::INVALID_SOCKET;
    Synchronize([&] {
      SetError(os::WSAENOBUFS, 14);
      HandleError();
    });
    return;
  }
  core_ = std::move(c);
}

void TCustomSocket::SendData(const void* Data, uint32_t Len) {
  if (Len == 0) return;
  {
    TNetBufferLock lock(*sendQueue_);
    *dataSentNotified_ = false;
    sendQueue_->AddPacket(Data, Len);
  }
  if (core_) core_->wake.Signal();
}

void TCustomSocket::FreeSocket() {
  if (core_ && !core_->link.terminated) {
    core_->link.terminated = true;
    core_->wake.Signal();
  }
  socket_ = os::INVALID_SOCKET;
  working_ = false;
}

uint32_t TCustomSocket::Resolve(const AnsiString& Name) {
  return ResolveName(Name);
}

bool TCustomSocket::Connected() const {
  return core_ && core_->connected && !core_->link.terminated;
}

bool TCustomSocket::Running() const {
  return core_ && !core_->link.finished;
}

void TCustomSocket::HandleError() {
  FreeSocket();
}
void TCustomSocket::HandleConnectError() {
  FreeSocket();
}
void TCustomSocket::HandleDisconnect() {
  FreeSocket();
}

void TCustomSocket::SetError(uint16_t wsaError, int textCode) {
  lastError_ = wsaError;
  errorText_ = ICQErrorText(language_, textCode);
}

// ---- TProxySocket

AnsiString TProxySocket::DestinationToResolve() const {
  return proxyResolve_ ? AnsiString() : destHost_;
}

// ---- TEventSocket
// Handlers are copied before they run: the owner may delete the socket (and
// with it the handler) from inside.

TEventSocket::~TEventSocket() {
  *alive_ = false;
}

void TEventSocket::HandleError() {
  RaiseError(ERR_SOCKET);
}

void TEventSocket::RaiseError(TErrorType Type) {
  FreeSocket();
  if (auto h = OnError) h(this, Type, AnsiString(ErrorText()));
}

void TEventSocket::HandleConnect() {
  if (!Ready()) return;
  if (auto h = OnConnect) h(this);
}

void TEventSocket::HandleConnectError() {
  FreeSocket();
  if (auto h = OnConnectError) h(this);
}

void TEventSocket::HandleDisconnect() {
  FreeSocket();
  if (auto h = OnDisconnect) h(this);
}

void TEventSocket::HandleReceive() {
  if (!Ready()) {
    TProxySocket::HandleReceive();
    return;
  }
  if (auto h = OnReceive) h(this, RecvData(), RecvLength());
}

void TEventSocket::HandleDataSent() {
  if (auto h = OnDataSent) h(this);
}

// ---- TMySocket

TMySocket::TMySocket() : socket_(std::make_unique<TEventSocket>()) {
  socket_->OnConnect = [this](TObject*) {
    if (auto h = OnConnect) h(this);
  };
  socket_->OnConnectError = [this](TObject*) {
    if (auto h = OnConnectError) h(this);
  };
  socket_->OnDisconnect = [this](TObject*) {
    auto alive = alive_;
    if (auto h = OnDisconnect) h(this);
    if (*alive) socket_->FreeSocket();
  };
  socket_->OnError = [this](TObject*, TErrorType ErrorType, const AnsiString& ErrorText) {
    if (auto h = OnError) h(this, ErrorType, ErrorText);
  };
  socket_->OnReceive = [this](TObject*, const void* Buffer, uint32_t BufLen) {
    if (auto h = OnReceive) h(this, ClientSocket(), Buffer, BufLen);
  };
  socket_->OnDataSent = [this](TObject*) {
    if (auto h = OnDataSent) h(this);
  };
}

TMySocket::~TMySocket() {
  *alive_ = false;
}

void TMySocket::Connect() {
  if (socket_->Connected()) return;
  socket_->SetHost(Host);
  socket_->SetPort(Port);
  socket_->SetDestHost(Host);
  socket_->SetDestPort(Port);
  socket_->SetReady(true);
  socket_->Connect();
}

void TMySocket::Disconnect() {
  if (socket_->Connected()) socket_->FreeSocket();
}

os::TSocket TMySocket::ClientSocket() const {
  return clientSocket_ != os::INVALID_SOCKET ? clientSocket_ : socket_->Socket();
}

void TMySocket::SetClientSocket(os::TSocket Value) {
  clientSocket_ = Value;
  socket_->SetReady(true);
  socket_->StartWork(Value);
}

// ---- free functions

uint16_t FindBindPort() {
  const TPortRange range = gPortRange;
  if (range.Last < range.First) return 0;
  const os::TSocket s = os::CreateStreamSocket();
  if (s == os::INVALID_SOCKET) return 0;
  uint16_t found = 0;
  for (uint32_t port = range.First; port <= range.Last; ++port) {
    // Port 0 would bind to whatever the system picks, which is no answer.
    if (port == 0) continue;
    if (os::BindSocket(s, 0, static_cast<uint16_t>(port)) == 0) {
      found = static_cast<uint16_t>(port);
      break;
    }
  }
  os::CloseSocket(s);
  return found;
}

uint32_t GetLocalIP() {
  std::string name;
  std::vector<uint32_t> addrs;
  if (!os::GetHostName(name) || !os::GetHostByName(name, addrs)) return os::INADDR_NONE_NET;
  return addrs.back();
}

AnsiString WSockAddrToIp(uint32_t Addr) {
  return os::InetNtoa(Addr);
}

AnsiString WSAErrorToStr(int Code) {
  switch (Code) {
    case 10004:
      return "Interrupted system call";
    case 10009:
      return "Bad file number";
    case 10013:
      return "Permission denied";
    case 10014:
      return "Bad address";
    case 10022:
      return "Invalid argument";
    case 10024:
      return "Too many open files";
    case 10035:
      return "Operation would block";
    case 10036:
      return "Operation now in progress";
    case 10037:
      return "Operation already in progress";
    case 10038:
      return "Socket operation on non-socket";
    case 10039:
      return "Destination address required";
    case 10040:
      return "Message too long";
    case 10041:
      return "Protocol wrong type for socket";
    case 10042:
      return "Protocol not available";
    case 10043:
      return "Protocol not supported";
    case 10044:
      return "Socket type not supported";
    case 10045:
      return "Operation not supported on socket";
    case 10046:
      return "Protocol family not supported";
    case 10047:
      return "Address family not supported by protocol family";
    case 10048:
      return "Address already in use";
    case 10049:
      return "Can't assign requested address";
    case 10050:
      return "Network is down";
    case 10051:
      return "Network is unreachable";
    case 10052:
      return "Network dropped connection on reset";
    case 10053:
      return "Software caused connection abort";
    case 10054:
      return "Connection reset by peer";
    case 10055:
      return "No buffer space available";
    case 10056:
      return "Socket is already connected";
    case 10057:
      return "Socket is not connected";
    case 10058:
      return "Can't send after socket shutdown";
    case 10059:
      return "Too many references: can't splice";
    case 10060:
      return "Connection timed out";
    case 10061:
      return "Connection refused";
    case 10062:
      return "Too many levels of symbolic links";
    case 10063:
      return "File name too long";
    case 10064:
      return "Host is down";
    case 10065:
      return "No route to host";
    case 10066:
      return "Directory not empty";
    case 10067:
      return "Too many processes";
    case 10068:
      return "Too many users";
    case 10069:
      return "Disc quota exceeded";
    case 10070:
      return "Stale NFS file handle";
    case 10071:
      return "Too many levels of remote in path";
    case 10091:
      return "Network sub-system is unusable";
    case 10092:
      return "WinSock DLL cannot support this application";
    case 10093:
      return "WinSock not initialized";
    case 11001:
      return "Host not found";
    case 11002:
      return "Non-authoritative host not found";
    case 11003:
      return "Non-recoverable error";
    case 11004:
      return "No Data";
    default:
      return "Not a WinSock error";
  }
}

bool WaitForRead(os::TSocket Socket, uint32_t Timeout) {
  return os::WaitForRead(Socket, Timeout);
}

}  // namespace icq
