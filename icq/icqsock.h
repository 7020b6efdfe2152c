// The ICQ client's socket layer: one worker thread per client connection that
// resolves, connects, receives and sends the packets queued by other threads,
// and hands every event to the main thread through the synchronise call, so
// that all protocol code above runs on the main thread. Also the wrapper that
// peer connections use, the port finder over the process-wide port range, the
// local address and the WinSock error texts.
//
// The worker does not spin: it waits on its socket together with a wake-up
// event that every queued packet signals. Deleting a socket object is always
// safe, from inside its own events too, and never waits: the worker sends what
// is still queued (for about a second at most), closes the descriptor itself
// and ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "icq/icqtypes.h"
#include "icq/netbuffer.h"
#include "platform/core/component.h"
#include "platform/core/sysutils.h"
#include "platform/os/winsock.h"

namespace icq {

namespace detail {
struct TSocketCore;
}

struct TPortRange {
  uint16_t First;
  uint16_t Last;
};
// Local ports for listening sockets, shared by every client of the process.
extern TPortRange gPortRange;

// Events of the socket layer.
using TOnSockError = std::function<void(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorText)>;
using TOnSockReceive = std::function<void(TObject* Sender, const void* Buffer, uint32_t BufLen)>;

// One client socket and its worker thread. The worker runs once per Connect or
// StartWork; events arrive on the main thread through the virtual handlers.
class TCustomSocket : public TObject {
 public:
  TCustomSocket();
  ~TCustomSocket() override;

  // Resolves Host, connects to Host:Port and starts receiving. Ignored while
  // Working.
  void Connect();
  // Takes over a socket that is already connected (an accepted peer).
  // Ignored while Working.
  void StartWork(os::TSocket Socket);
  // Queues the bytes; the worker sends them. Nothing for Len 0.
  void SendData(const void* Data, uint32_t Len);
  void SendStr(const AnsiString& S) { SendData(S.data(), static_cast<uint32_t>(S.size())); }
  // Ends the connection: the worker raises no further event, sends what is
  // still queued and closes the socket.
  void FreeSocket();

  // The IPv4 address (network order) of a dotted text or host name; all ones
  // when neither works.
  static uint32_t Resolve(const AnsiString& Name);

  os::TSocket Socket() const { return socket_; }
  uint32_t RemoteAddr() const { return remoteAddr_; }
  bool DoConnect() const { return doConnect_; }
  bool Working() const { return working_; }
  // Connected and not yet released or ended.
  bool Connected() const;
  // The worker still runs (it may be sending the rest of the queue after a
  // release).
  bool Running() const;
  TNetBuffer& SendQueue() { return *sendQueue_; }

  TICQLangType Language() const { return language_; }
  void SetLanguage(TICQLangType value) { language_ = value; }
  const AnsiString& Host() const { return host_; }
  void SetHost(const AnsiString& value) { host_ = value; }
  uint16_t Port() const { return port_; }
  void SetPort(uint16_t value) { port_ = value; }
  uint16_t LastError() const { return lastError_; }
  const AnsiString& ErrorText() const { return errorText_; }
  // The bytes of the receive event being handled; valid only during it.
  const uint8_t* RecvData() const { return recvData_; }
  uint32_t RecvLength() const { return recvLength_; }

 protected:
  // Event handlers, on the main thread. The error, connect-error and
  // disconnect handlers free the socket.
  virtual void HandleError();
  virtual void HandleConnect() {}
  virtual void HandleConnectError();
  virtual void HandleDisconnect();
  virtual void HandleReceive() {}
  virtual void HandleDataSent() {}

  // A final destination that the worker resolves before it connects (the
  // target behind a proxy); empty for none. Read when Connect starts.
  virtual AnsiString DestinationToResolve() const { return AnsiString(); }
  // The address found for it, handed over before HandleConnect runs.
  virtual void DestinationResolved(uint32_t) {}

  void SetLastError(uint16_t value) { lastError_ = value; }
  void SetErrorText(const AnsiString& value) { errorText_ = value; }
  // LastError = code, ErrorText = the client's text of the error in Language.
  void SetError(uint16_t wsaError, int textCode);

 private:
  friend struct detail::TSocketCore;
  // Starts a worker for `fd`; connectFirst: resolve and connect first.
  void StartWorker(os::TSocket fd, bool connectFirst);
  void Detach();

  std::shared_ptr<detail::TSocketCore> core_;
  std::shared_ptr<TNetBuffer> sendQueue_;
  std::shared_ptr<bool> dataSentNotified_;  // guarded by the send queue's lock
  os::TSocket socket_ = os::INVALID_SOCKET;
  uint32_t remoteAddr_ = 0;
  bool doConnect_ = false;
  bool working_ = false;
  TICQLangType language_ = LANG_EN;
  AnsiString host_;
  uint16_t port_ = 0;
  uint16_t lastError_ = 0;
  AnsiString errorText_;
  const uint8_t* recvData_ = nullptr;
  uint32_t recvLength_ = 0;
};

// A client socket that may reach its destination through a proxy. Host and
// Port are where it connects (the proxy, when there is one); DestHost and
// DestPort the final destination.
class TProxySocket : public TCustomSocket {
 public:
  const AnsiString& DestHost() const { return destHost_; }
  void SetDestHost(const AnsiString& value) { destHost_ = value; }
  uint32_t DestAddr() const { return destAddr_; }
  void SetDestAddr(uint32_t value) { destAddr_ = value; }
  uint16_t DestPort() const { return destPort_; }
  void SetDestPort(uint16_t value) { destPort_ = value; }
  const AnsiString& ProxyUser() const { return proxyUser_; }
  void SetProxyUser(const AnsiString& value) { proxyUser_ = value; }
  const AnsiString& ProxyPass() const { return proxyPass_; }
  void SetProxyPass(const AnsiString& value) { proxyPass_ = value; }
  bool ProxyAuth() const { return proxyAuth_; }
  void SetProxyAuth(bool value) { proxyAuth_ = value; }
  // The proxy resolves DestHost by name; DestAddr is then not used.
  bool ProxyResolve() const { return proxyResolve_; }
  void SetProxyResolve(bool value) { proxyResolve_ = value; }
  // The socket carries user data (no proxy, or the handshake has finished).
  bool Ready() const { return ready_; }
  void SetReady(bool value) { ready_ = value; }

 protected:
  AnsiString DestinationToResolve() const override;
  void DestinationResolved(uint32_t Addr) override { destAddr_ = Addr; }

 private:
  AnsiString destHost_;
  uint32_t destAddr_ = 0;
  uint16_t destPort_ = 0;
  AnsiString proxyUser_;
  AnsiString proxyPass_;
  bool proxyAuth_ = false;
  bool proxyResolve_ = false;
  bool ready_ = false;
};

// A proxy socket that delivers its events to method pointers, each with the
// socket as sender. Errors, failed connects and closes free the socket before
// the owner's handler runs.
class TEventSocket : public TProxySocket {
 public:
  ~TEventSocket() override;

  TNotifyEvent OnConnect;
  TOnSockError OnError;
  TNotifyEvent OnDisconnect;
  TNotifyEvent OnConnectError;
  TOnSockReceive OnReceive;
  TNotifyEvent OnDataSent;

 protected:
  void HandleError() override;
  void HandleConnect() override;
  void HandleConnectError() override;
  void HandleDisconnect() override;
  void HandleReceive() override;
  void HandleDataSent() override;
  // Frees the socket, then OnError with Type and ErrorText.
  void RaiseError(TErrorType Type);

  // Cleared by the destructor, so that code that raised an event can tell
  // whether the owner deleted the socket from inside the handler.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The socket wrapper of peer connections: it owns one TEventSocket and passes
// its events on with itself as sender. Peer connections never use a proxy.
class TMySocket : public TObject {
 public:
  TMySocket();
  ~TMySocket() override;

  // Where Connect goes; the peer code writes them before connecting.
  AnsiString Host;
  uint16_t Port = 0;

  void Connect();
  void Disconnect();
  void SendData(const void* Data, uint32_t Len) { socket_->SendData(Data, Len); }
  bool IsConnected() const { return socket_->Connected(); }

  // The handed-in handle when there is one, otherwise the inner socket's.
  os::TSocket ClientSocket() const;
  // Hands over an accepted socket and starts working on it.
  void SetClientSocket(os::TSocket Value);

  AnsiString GetHost() const { return socket_->DestHost(); }
  void SetHost(const AnsiString& Value) { socket_->SetDestHost(Value); }
  uint16_t GetPort() const { return socket_->DestPort(); }
  void SetPort(uint16_t Value) { socket_->SetDestPort(Value); }
  AnsiString GetProxyHost() const { return socket_->Host(); }
  void SetProxyHost(const AnsiString& Value) { socket_->SetHost(Value); }
  uint16_t GetProxyPort() const { return socket_->Port(); }
  void SetProxyPort(uint16_t Value) { socket_->SetPort(Value); }
  AnsiString GetProxyUser() const { return socket_->ProxyUser(); }
  void SetProxyUser(const AnsiString& Value) { socket_->SetProxyUser(Value); }
  AnsiString GetProxyPass() const { return socket_->ProxyPass(); }
  void SetProxyPass(const AnsiString& Value) { socket_->SetProxyPass(Value); }
  bool GetProxyAuth() const { return socket_->ProxyAuth(); }
  void SetProxyAuth(bool Value) { socket_->SetProxyAuth(Value); }
  bool GetProxyRslv() const { return socket_->ProxyResolve(); }
  void SetProxyRslv(bool Value) { socket_->SetProxyResolve(Value); }
  TProxyType GetProxyType() const { return P_NONE; }
  void SetProxyType(TProxyType) {}

  TEventSocket& EventSocket() { return *socket_; }

  TNotifyEvent OnConnectError;
  TNotifyEvent OnDisconnect;
  TOnSockError OnError;
  std::function<void(TObject* Sender, os::TSocket Socket, const void* Buffer, uint32_t BufLen)> OnReceive;
  TNotifyEvent OnConnect;
  TNotifyEvent OnDataSent;

 private:
  std::unique_ptr<TEventSocket> socket_;
  os::TSocket clientSocket_ = os::INVALID_SOCKET;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A free local port of gPortRange, tried from first to last; 0 when the range
// is empty or no port of it is free.
uint16_t FindBindPort();
// The last IPv4 address (network order) of the local host name; all ones when
// the name does not resolve.
uint32_t GetLocalIP();
// The dotted text of a network-order address.
AnsiString WSockAddrToIp(uint32_t Addr);
// The text of a WinSock error code; "Not a WinSock error" for other codes.
AnsiString WSAErrorToStr(int Code);
// Readability of a socket within Timeout microseconds.
bool WaitForRead(os::TSocket Socket, uint32_t Timeout);

// The unit's WinSock start-up data.
extern os::WSAData WSAData;
extern bool WSAStarted;

}  // namespace icq
