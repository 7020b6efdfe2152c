// Listening sockets of the ICQ client: a worker thread that accepts peers and
// reports each accepted socket on the main thread, and the wrapper that wraps
// each accepted socket into a TMySocket for the peer-to-peer code.
//
// The worker waits on the listening socket together with a wake-up event, so
// stopping the server (or deleting it, also from inside its own events) ends
// the worker at once; the worker closes the listening socket itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "icq/icqsock.h"

namespace icq {

namespace detail {
struct TServerCore;
}

class TTCPServer : public TObject {
 public:
  TTCPServer() = default;
  ~TTCPServer() override;

  // Binds Port on every local address, listens (backlog 5) and starts
  // accepting; false after reporting a failure through OnError. With Port 0
  // the system picks the port, and Port tells which.
  bool Start();
  // Stops accepting; the worker closes the listening socket.
  void FreeSocket();

  os::TSocket Socket() const { return socket_; }
  uint16_t Port() const { return port_; }
  void SetPort(uint16_t value) { port_ = value; }
  // The last accepted client.
  os::TSocket Client() const { return client_; }
  uint16_t LastError() const { return lastError_; }
  const AnsiString& ErrorText() const { return errorText_; }
  TICQLangType Language() const { return language_; }
  void SetLanguage(TICQLangType value) { language_ = value; }
  // Accepting: a listening socket is open and its worker runs.
  bool Listening() const;

  TOnSockError OnError;
  // The handler takes over the accepted socket. Without a handler it is closed.
  std::function<void(TObject* Sender, os::TSocket Socket)> OnClientConnected;

 protected:
  // Frees the socket, then raises OnError with ERR_SOCKET.
  virtual void HandleError();

 private:
  friend struct detail::TServerCore;
  void SetError(uint16_t wsaError, int textCode);
  void Report(uint16_t wsaError, int textCode);

  std::shared_ptr<detail::TServerCore> core_;
  os::TSocket socket_ = os::INVALID_SOCKET;
  uint16_t port_ = 0;
  os::TSocket client_ = os::INVALID_SOCKET;
  uint16_t lastError_ = 0;
  AnsiString errorText_;
  TICQLangType language_ = LANG_EN;
};

// The listening class that TSrvSocket uses.
class TServerSocket : public TTCPServer {};

// Event wrapper of a listening server: each accepted peer becomes a TMySocket
// that already works on the accepted socket.
class TSrvSocket : public TObject {
 public:
  TSrvSocket();
  ~TSrvSocket() override;

  // Sets Port and starts the server; Active tells whether it listens.
  bool StartServer(uint16_t Port);
  void StopServer();
  uint16_t Port() const { return server_->Port(); }
  void SetPort(uint16_t Value);
  bool Active() const { return active_; }
  TServerSocket& Server() { return *server_; }

  // The handler takes the new socket over by moving it out of Socket; what it
  // leaves there is deleted when it returns. Without a handler the accepted
  // socket is closed and nothing is created.
  std::function<void(TObject* Sender, std::unique_ptr<TMySocket>& Socket)> OnConnect;
  TOnSockError OnError;

 private:
  std::unique_ptr<TServerSocket> server_;
  uint16_t port_ = 0;
  bool active_ = false;
};

}  // namespace icq
