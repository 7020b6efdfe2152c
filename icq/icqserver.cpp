#include "icq/icqserver.h"

#include <sys/socket.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "icq/icqlang.h"
#include "icq/workerlink.h"
#include "platform/core/eventloop.h"

namespace icq {

namespace detail {

// The part of a listening server that its worker uses; it outlives the server
// object when that is deleted while the worker still runs.
struct TServerCore {
  TWorkerLink link;
  os::TWakeEvent wake;
  TTCPServer* owner = nullptr;  // touched only through link.Deliver
  std::mutex fdLock;            // the listening socket is closed only under it
  os::TSocket fd = os::INVALID_SOCKET;

  static void Run(std::shared_ptr<TServerCore> c) {
    c->Work();
    {
      std::lock_guard lock(c->fdLock);
      os::CloseSocket(c->fd);
      c->fd = os::INVALID_SOCKET;
    }
    c->link.finished = true;
  }

  // Stops listening at once, so the port is free for a new server before the
  // worker has closed the socket. The worker is woken by the caller.
  void StopListening() {
    std::lock_guard lock(fdLock);
    if (fd != os::INVALID_SOCKET) os::ShutdownSocket(fd, SHUT_RDWR);
  }

  void Work() {
    for (;;) {
      if (link.terminated) return;
      const os::TWaitResult w = os::WaitSocket(fd, true, false, &wake, -1);
      if (w.woken) wake.Reset();
      if (link.terminated) return;
      if (!w.readable && !w.failed) continue;
      const os::TSocket client = w.failed ? os::INVALID_SOCKET : os::AcceptSocket(fd);
      if (client == os::INVALID_SOCKET) {
        const int err = os::WSAGetLastError();
        if (!w.failed && Transient(err)) continue;
        if (link.terminated) return;
        link.Deliver([&] {
          if (link.terminated) return;
          owner->SetError(static_cast<uint16_t>(err), 21);
          owner->HandleError();
        });
        return;
      }
      bool taken = false;
      link.Deliver([&] {
        if (link.terminated) return;
        TTCPServer* s = owner;
        s->client_ = client;
        if (auto h = s->OnClientConnected) {
          taken = true;
          h(s, client);
        }
      });
      // Nobody took it (no handler, or the server was stopped meanwhile).
      if (!taken) os::CloseSocket(client);
    }
  }

  // Failures of accept that concern one vanished client, not the server.
  static bool Transient(int err) {
    switch (err) {
      case os::WSAEWOULDBLOCK:
      case os::WSAEINTR:
      case os::WSAECONNABORTED:
      case os::WSAECONNRESET:
      case os::WSAENETDOWN:
      case os::WSAENETUNREACH:
      case os::WSAEHOSTDOWN:
      case os::WSAEHOSTUNREACH:
      case os::WSAEOPNOTSUPP:
      case os::WSAENOPROTOOPT:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace detail

// ---- TTCPServer

TTCPServer::~TTCPServer() {
  FreeSocket();
}

bool TTCPServer::Listening() const {
  return core_ && !core_->link.terminated;
}

bool TTCPServer::Start() {
  if (Listening()) return true;
  FreeSocket();
  const os::TSocket fd = os::CreateStreamSocket();
  if (fd == os::INVALID_SOCKET) {
    Report(static_cast<uint16_t>(os::WSAGetLastError()), 14);
    return false;
  }
  os::SetReuseAddress(fd, true);
  if (os::BindSocket(fd, 0, port_) < 0) {
    const int err = os::WSAGetLastError();
    os::CloseSocket(fd);
    Report(static_cast<uint16_t>(err), 22);
    return false;
  }
  if (os::ListenSocket(fd, 5) < 0) {
    const int err = os::WSAGetLastError();
    os::CloseSocket(fd);
    Report(static_cast<uint16_t>(err), 23);
    return false;
  }
  if (port_ == 0) port_ = os::SocketLocalPort(fd);
  os::SetNonBlocking(fd, true);
  auto c = std::make_shared<detail::TServerCore>();
  c->owner = this;
  c->fd = fd;
  try {
    std::thread(&detail::TServerCore::Run, c).detach();
  } catch (const std::system_error&) {
    os::CloseSocket(fd);
    Report(os::WSAENOBUFS, 23);
    return false;
  }
  core_ = std::move(c);
  socket_ = fd;
  return true;
}

void TTCPServer::FreeSocket() {
  if (core_) {
    core_->link.Release();
    core_->StopListening();
    core_->wake.Signal();
    core_.reset();
  }
  socket_ = os::INVALID_SOCKET;
}

void TTCPServer::HandleError() {
  FreeSocket();
  if (auto h = OnError) h(this, ERR_SOCKET, AnsiString(ErrorText()));
}

void TTCPServer::SetError(uint16_t wsaError, int textCode) {
  lastError_ = wsaError;
  errorText_ = ICQErrorText(language_, textCode);
}

void TTCPServer::Report(uint16_t wsaError, int textCode) {
  Synchronize([&] {
    SetError(wsaError, textCode);
    HandleError();
  });
}

// ---- TSrvSocket

TSrvSocket::TSrvSocket() : server_(std::make_unique<TServerSocket>()) {
  server_->OnClientConnected = [this](TObject*, os::TSocket Socket) {
    if (!OnConnect) {
      os::CloseSocket(Socket);
      return;
    }
    auto socket = std::make_unique<TMySocket>();
    socket->SetClientSocket(Socket);
    auto h = OnConnect;
    h(this, socket);
  };
  server_->OnError = [this](TObject*, TErrorType ErrorType, const AnsiString& ErrorText) {
    active_ = false;
    if (auto h = OnError) h(this, ErrorType, ErrorText);
  };
}

TSrvSocket::~TSrvSocket() = default;

bool TSrvSocket::StartServer(uint16_t Port) {
  SetPort(Port);
  // A failure is reported from inside Start, before it returns.
  active_ = true;
  const bool ok = server_->Start();
  if (!ok) return false;
  port_ = server_->Port();
  return true;
}

void TSrvSocket::StopServer() {
  server_->FreeSocket();
  active_ = false;
}

void TSrvSocket::SetPort(uint16_t Value) {
  port_ = Value;
  server_->SetPort(Value);
}

}  // namespace icq
