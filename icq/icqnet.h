// The client's connection to the ICQ server: it owns the socket that matches
// the proxy settings, sends whole FLAP frames through it and turns the received
// byte stream back into whole frames for its owner. Everything here runs on the
// main thread; the socket layer delivers its events through the synchronise call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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

// The socket class for a proxy type: TEventSocket, TSOCKS4Socket,
// TSOCKS5Socket, THTTPSSocket or THTTPSocket; nullptr for a value outside
// the type.
std::unique_ptr<TEventSocket> CreateServerSocket(TProxyType ProxyType);

// The network's HTTP proxy server, the far end of the HTTP tunnel, unless
// TICQNet::HTTPProxyHost is set otherwise.
inline constexpr const char* kDefaultHTTPProxyHost = "localhost";
inline constexpr uint16_t kHTTPProxyPort = 80;

class TTunnelFlush;
struct TTunnelRoute;
class TPostWait;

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
  // Releases the sockets, then raises OnDisconnect. Frames the HTTP tunnel
  // still holds (Connect closes the same way) leave after the post that is
  // outstanding; when they cannot, OnError reports "Could not send data".
  void Disconnect();
  void FreeSockets();

  // Reassembly of received bytes into frames; each complete frame goes to
  // OnPktParse and then to OnHandlePkt. Bytes of an unfinished frame wait for
  // the next block.
  void HandleFlapData(const void* Buffer, uint32_t Len);

  // The HTTP tunnel (httptunnel.cpp): the records of one response body, each
  // handled in order; a record of impossible length ends the body.
  void HandleHTTPData(const void* Buffer, uint32_t Len);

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
  // Why the connection could not be made, where that was not reported
  // through OnError: the socket's error text (its words, the server and the
  // reason). Connect clears it.
  AnsiString FailureText;
  // Where the HTTP tunnel asks for "/hello"; not a setting of the component.
  AnsiString HTTPProxyHost = kDefaultHTTPProxyHost;
  // How long the HTTP tunnel waits for the answer to a post, in milliseconds
  // (0: for ever). A proxy may take a post and never answer it, and all that
  // is queued behind the post would wait with it: once the answer is overdue
  // the session ends with "Connection timed out", and frames left at a close
  // are reported as not sent.
  uint32_t PostTimeout = 60000;

  // State of the HTTP tunnel's session.
  const AnsiString& SID() const { return sid_; }
  const AnsiString& DataHost() const { return dataHost_; }
  uint16_t DataPort() const { return dataPort_; }
  uint16_t Seq() const { return seq_; }
  bool SendReady() const { return sendReady_; }
  bool HelloSent() const { return helloSent_; }
  bool LoginPending() const { return loginPending_; }
  // Closed tunnel sessions whose last frames are still on their way.
  size_t ClosingPosts() const { return flushes_.size(); }

  TOnError OnError;
  TOnHandlePkt OnHandlePkt;
  TNotifyEvent OnDisconnect;
  TNotifyEvent OnConnectError;
  TOnZovPktParse OnPktParse;

 private:
  // A socket of the session's kind, bound to this object: to the proxy when
  // there is one, asking it for DestHost:DestPort.
  std::unique_ptr<TEventSocket> NewSocket(const AnsiString& DestHost, uint16_t DestPort);
  void FreeSocket(std::unique_ptr<TEventSocket>& Socket);
  void FreeOther(TObject* Sender);
  void SockConnect(TObject* Sender);
  void SockError(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg);
  void SockConnectError(TObject* Sender);
  void SockDisconnect(TObject* Sender);
  void SockReceive(TObject* Sender, const void* Buffer, uint32_t Len);
  // A framing fault: report it, drop the connection and tell the owner that
  // the connection failed.
  void ProtocolFault(int Code);

  // The HTTP tunnel (httptunnel.cpp).
  void HandleHTTPDataPak(const uint8_t* Rec, uint16_t Len);
  void HandleHelloReply(const uint8_t* Rec, uint16_t Len);
  void SendHTTPData();
  TTunnelRoute Route() const;
  // A new send connection; a new monitor connection.
  void HTTPResend();
  void HTTPReconnect();
  void TunnelConnected(TObject* Sender);
  void TunnelResponse(TObject* Sender, const void* Buffer, uint32_t Len);
  // The tunnel cannot go on: the sockets are released and the owner hears
  // "Could not initialize connection through HTTP proxy, please retry".
  void TunnelFailed();
  // Ends the session: the sockets are released, then OnError with the text
  // of Code and OnConnectError.
  void EndSession(TErrorType ErrorType, int Code);
  // A post written on the send connection (true) or no longer waiting for
  // its answer; the answer's wait runs while one is outstanding.
  void SetPostOutstanding(bool Value);
  void PostOverdue();
  // At a close: hands the session's send connection and the frames still
  // queued to a TTunnelFlush, which posts them after the outstanding post.
  void FlushTunnel();
  // The tunnel's send connection ended while it stood ready with nothing to
  // post: it is dropped quietly (true) instead of ending the session.
  bool IdleSendEnded(TObject* Sender);
  void FlushEnded(TTunnelFlush* Flush, bool Sent);

  uint8_t recvBuf_[TFLAPSZ + kMaxFlapData] = {};
  uint16_t recvLen_ = 0;
  TFlapHdr flap_;
  bool headerRead_ = false;
  std::unique_ptr<TEventSocket> mainSocket_;
  std::unique_ptr<TEventSocket> dataSocket_;
  TNetBuffer outBuffer_;
  // The connection runs through the HTTP tunnel (ProxyType at Connect).
  bool tunnel_ = false;
  bool sendReady_ = false;
  bool helloSent_ = false;
  bool loginPending_ = false;
  // A post has been written on the send connection and not yet answered.
  bool postOutstanding_ = false;
  std::unique_ptr<TPostWait> postWait_;
  std::vector<std::unique_ptr<TTunnelFlush>> flushes_;
  AnsiString sid_;
  AnsiString dataHost_;
  uint16_t dataPort_ = 0;
  uint16_t seq_ = 0;
  // Changes whenever the sockets are released, so that a block being reassembled
  // stops as soon as a handler has dropped or replaced the connection.
  uint32_t generation_ = 0;
  // Cleared by the destructor: a handler may delete this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace icq
