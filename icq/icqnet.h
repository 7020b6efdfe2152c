// The client's connection to the ICQ server: it owns the socket that matches
// the proxy settings, sends whole FLAP frames through it and turns the received
// byte stream back into whole frames for its owner. Everything here runs on the
// main thread; the socket layer delivers its events through the synchronise call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "icq/icqsock.h"
#include "icq/icqtypes.h"
#include "icq/netbuffer.h"
#include "icq/voruduzi.h"
#include "platform/core/component.h"

namespace icq {

using TOnError = std::function<void(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg)>;
// The frame's header (sequence and length in host order) and its data.
using TOnHandlePkt = std::function<void(TFlapHdr& Flap, const uint8_t* Data)>;
using TOnZovPktParse =
    std::function<void(TObject* Sender, const void* Buffer, uint32_t BufLen, bool Incoming)>;

// The socket class for a proxy type; nullptr for a type that has no socket class
// in this build.
std::unique_ptr<TEventSocket> CreateServerSocket(TProxyType ProxyType);

class TICQNet : public TObject {
 public:
  static constexpr uint16_t kMaxFlapData = 8192;

  TICQNet();
  ~TICQNet() override;

  // Opens the connection with the current settings, after releasing whatever
  // connection and partial frame there was.
  void Connect();
  // Sends one complete frame; dropped without a report when there is no socket.
  void SendData(const void* Buffer, uint32_t Len);
  // Releases the sockets, then raises OnDisconnect.
  void Disconnect();
  void FreeSockets();

  // Reassembly of received bytes into frames; each complete frame goes to
  // OnPktParse and then to OnHandlePkt. Bytes of an unfinished frame wait for
  // the next block.
  void HandleFlapData(const void* Buffer, uint32_t Len);

  TEventSocket* MainSocket() const { return mainSocket_.get(); }
  TEventSocket* DataSocket() const { return dataSocket_.get(); }
  uint16_t RecvLen() const { return recvLen_; }
  bool HeaderRead() const { return headerRead_; }
  TNetBuffer& OutBuffer() { return outBuffer_; }

  // Settings, copied from the component before each connect.
  AnsiString Host;
  uint16_t Port = 0;
  TProxyType ProxyType = P_NONE;
  AnsiString ProxyHost;
  uint16_t ProxyPort = 0;
  AnsiString ProxyUserID;
  AnsiString ProxyPass;
  bool ProxyAuth = false;
  bool ProxyResolve = false;
  TICQLangType ErrorLanguage = LANG_EN;

  TOnError OnError;
  TOnHandlePkt OnHandlePkt;
  TNotifyEvent OnDisconnect;
  TNotifyEvent OnConnectError;
  TOnZovPktParse OnPktParse;

 private:
  void FreeSocket(std::unique_ptr<TEventSocket>& Socket);
  void FreeOther(TObject* Sender);
  void SockError(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg);
  void SockConnectError(TObject* Sender);
  void SockDisconnect(TObject* Sender);
  void SockReceive(TObject* Sender, const void* Buffer, uint32_t Len);
  // A framing fault: report it, drop the connection and tell the owner that
  // the connection failed.
  void ProtocolFault(int Code);

  uint8_t recvBuf_[TFLAPSZ + kMaxFlapData] = {};
  uint16_t recvLen_ = 0;
  TFlapHdr flap_;
  bool headerRead_ = false;
  std::unique_ptr<TEventSocket> mainSocket_;
  std::unique_ptr<TEventSocket> dataSocket_;
  TNetBuffer outBuffer_;
  // Changes whenever the sockets are released, so that a block being reassembled
  // stops as soon as a handler has dropped or replaced the connection.
  uint32_t generation_ = 0;
  // Cleared by the destructor: a handler may delete this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace icq
