// The ICQ HTTP tunnel, for networks that let nothing but web traffic through:
// the server connection (TICQNet with ProxyType P_HTTP) then keeps no lasting
// TCP connection but sends one HTTP/1.0 request per short connection through
// the configured HTTP proxy to the network's HTTP proxy server. A monitor
// connection asks "/hello" once and then long-polls "/monitor" for the
// server's data; a send connection posts the client's queued FLAP frames to
// "/data". Both directions carry FLAP frames inside tunnel records:
//
//   BE16 length (12 + payload), BE16 version 0x0443, BE16 type, BE32 0, BE32 1,
//   payload.
//
// This unit holds the request builders and the socket class that reads one
// HTTP response; the session itself is part of TICQNet (httptunnel.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "icq/proxysock.h"
#include "icq/voruduzi.h"
#include "platform/core/eventloop.h"

namespace icq {

inline constexpr uint16_t kTunnelVersion = 0x0443;
// Tunnel record types.
inline constexpr uint16_t HTTP_HELLO_REPLY = 2;
inline constexpr uint16_t HTTP_LOGIN = 3;
inline constexpr uint16_t HTTP_DATA = 5;
inline constexpr uint16_t HTTP_CLOSE = 7;
// The length field of a record counts 12 header bytes and the payload; a
// record that claims more than this is not one.
inline constexpr uint16_t kTunnelRecordMax = 8192;
inline constexpr uint16_t kTunnelRecordHeader = 12;

// An HTTP/1.0 request header, every line ended by CR LF, then the empty line.
// The authorization line is there only with Auth, the content length only
// when it is not 0.
AnsiString CreateHTTP_Header(const AnsiString& Method, const AnsiString& URL, const AnsiString& Host,
                             const AnsiString& User, const AnsiString& Pass, bool Auth,
                             uint32_t ContentLength);
// The "/hello" request to the network's HTTP proxy server ProxyServer.
AnsiString CreateHTTP_INIT(const AnsiString& ProxyServer, bool Auth, const AnsiString& User,
                           const AnsiString& Pass);
// The "/monitor" request of a session.
AnsiString CreateHTTP_RECV(const AnsiString& DataHost, const AnsiString& SID, bool Auth,
                           const AnsiString& User, const AnsiString& Pass);
// The 14 bytes that head a record of Len payload bytes.
void CreateHTTP_DATA_HDR(TRawPkt& Pkt, uint16_t Type, uint16_t Len);
// The payload of the login record: the ICQ server's host and port.
void CreateHTTP_LOGIN(TRawPkt& Pkt, const AnsiString& Host, uint16_t Port);

// One HTTP request and its response. OnConnect is raised as soon as the
// connection to the proxy stands; OnReceive once, with the response body,
// when the whole body has arrived. A body without a content length runs to
// the end of the connection, as in HTTP/1.0: it is delivered when the proxy
// closes, before OnDisconnect. A status other than 200 is reported through
// OnError (ERR_PROXY) with "Http proxy returned invalid status: " and the
// status; a response larger than the buffer with "Http proxy buffer
// overflow", a length that is no number with the tunnel's failure. Bytes
// after the response are not read: a tunnel socket serves one request.
class THTTPSocket : public detail::THandshakeSocket {
 public:
  static constexpr uint32_t kBufferSize = 65536;

  // Bytes of the header (while it is read) or of the body.
  uint32_t Count() const { return count_; }
  uint32_t ContentLength() const { return contentLength_; }

 protected:
  // The destination is named in the request, for the proxy to resolve.
  AnsiString DestinationToResolve() const override { return AnsiString(); }
  void HandleReceive() override;
  void HandleDisconnect() override;
  void StartHandshake() override;
  void HandshakeData(const uint8_t* Data, uint32_t Len) override;

 private:
  // The body length the header announces (Found false when it announces
  // none); false when it is not a number.
  static bool ReadContentLength(const TStrings& Lines, uint32_t& Length, bool& Found);
  void Deliver();

  std::vector<uint8_t> buf_ = std::vector<uint8_t>(kBufferSize);
  uint32_t count_ = 0;
  uint32_t contentLength_ = 0;
  bool inBody_ = false;
  // The body has no length and ends with the connection; room_ is what it
  // may take.
  bool toClose_ = false;
  uint32_t room_ = 0;
  bool done_ = false;
};

// Where the posts of a tunnel session go: the proxy, its settings and the
// session at the far end.
struct TTunnelRoute {
  AnsiString ProxyHost;
  uint16_t ProxyPort = 0;
  AnsiString User;
  AnsiString Pass;
  bool Auth = false;
  bool Resolve = false;
  TICQLangType Language = LANG_EN;
  AnsiString DataHost;
  uint16_t DataPort = 0;
  AnsiString SID;
  // How long the answer to a post may take, in milliseconds (0: for ever).
  uint32_t PostTimeout = 0;
};

// The wait for the answer to a post, on the main thread: Overdue runs once
// when the answer has not come Timeout ms after Start (0: it never runs); a
// new Start counts anew, Stop ends the wait. Overdue may delete the object.
class TPostWait {
 public:
  explicit TPostWait(std::function<void()> Overdue);
  ~TPostWait();
  TPostWait(const TPostWait&) = delete;
  TPostWait& operator=(const TPostWait&) = delete;

  void Start(uint32_t Timeout);
  void Stop();

 private:
  std::unique_ptr<TTimer> timer_;
  std::function<void()> overdue_;
};

// The last frames of a closed tunnel session. It takes over the session's
// send connection: after the response to an outstanding post (or once a
// connection still being made stands) it posts the frames on a send
// connection of its own and ends when that post is answered. Done is called
// once, with whether the frames went out (an answer that does not come within
// the route's PostTimeout counts as no); it may delete the object. Ready: the
// connection stands with no post on it, and the frames go out on it at once.
class TTunnelFlush {
 public:
  using TDone = std::function<void(TTunnelFlush* Flush, bool Sent)>;

  TTunnelFlush(const TTunnelRoute& Route, uint16_t Seq, AnsiString Frames,
               std::unique_ptr<TEventSocket> Socket, bool Ready, TDone Done);

 private:
  void Bind();
  void Post();
  void Answered();
  void End(bool Sent);

  TTunnelRoute route_;
  uint16_t seq_;
  AnsiString frames_;
  std::unique_ptr<TEventSocket> socket_;
  bool posted_ = false;
  TDone done_;
  TPostWait wait_;
};

// A tunnel socket to the route's data host through its proxy, not connected.
std::unique_ptr<TEventSocket> NewTunnelSocket(const TTunnelRoute& Route);
// The "/data" URL of a post.
AnsiString TunnelDataURL(const AnsiString& DataHost, const AnsiString& SID, uint16_t Seq);
// Writes a post of Frames (FLAP frames back to back) on Socket: the request
// header and as many records of Type as the frames need.
void WriteTunnelPost(TEventSocket& Socket, const TTunnelRoute& Route, uint16_t Seq, const AnsiString& Frames,
                     uint16_t Type = HTTP_DATA);

}  // namespace icq
