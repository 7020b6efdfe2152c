#include "icq/httptunnel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "icq/icqlang.h"
#include "icq/icqnet.h"

namespace icq {

namespace {

constexpr int kTunnelFailed = 2;
constexpr int kTimedOut = 9;
constexpr int kCouldNotSend = 10;
constexpr int kStatusText = 19;
constexpr int kOverflow = 20;

uint16_t BE16At(const uint8_t* P) {
  return static_cast<uint16_t>(P[0] << 8 | P[1]);
}

uint32_t BE32At(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

AnsiString PktText(const TRawPkt& Pkt) {
  return AnsiString(reinterpret_cast<const char*>(Pkt.Data), Pkt.Len);
}

// Every frame of the queue, taken off it.
AnsiString TakeQueuedFrames(TNetBuffer& Queue) {
  AnsiString frames;
  TNetBufferLock lock(Queue);
  while (!Queue.Empty()) {
    frames += Queue.GetStr();
    Queue.DelPacket();
  }
  return frames;
}

// A host the tunnel names in its URLs and Host lines: a host name (with an
// optional port) and nothing that would end the name or start another part
// of the URL.
bool SafeURLHost(const AnsiString& Host) {
  return detail::SafeHostName(Host) && Host.find_first_of("/?#@\\") == AnsiString::npos;
}

}  // namespace

// ---- request builders

AnsiString CreateHTTP_Header(const AnsiString& Method, const AnsiString& URL, const AnsiString& Host,
                             const AnsiString& User, const AnsiString& Pass, bool Auth,
                             uint32_t ContentLength) {
  AnsiString h = Method + " " + URL + " HTTP/1.0\r\n";
  h += "user-agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n";
  if (ContentLength != 0) h += "content-length: " + UIntToStr(ContentLength) + "\r\n";
  if (Auth) h += "Proxy-Authorization: Basic " + EncodeBase64(User + ":" + Pass) + "\r\n";
  h += "cache-control: no-store, no-cache\r\n";
  h += "host: " + Host + "\r\n";
  h += "connection: close\r\n";
  h += "pragma: no-cache\r\n";
  h += "\r\n";
  return h;
}

AnsiString CreateHTTP_INIT(const AnsiString& ProxyServer, bool Auth, const AnsiString& User,
                           const AnsiString& Pass) {
  return CreateHTTP_Header("GET", "http://" + ProxyServer + "/hello", ProxyServer, User, Pass, Auth, 0);
}

AnsiString CreateHTTP_RECV(const AnsiString& DataHost, const AnsiString& SID, bool Auth,
                           const AnsiString& User, const AnsiString& Pass) {
  return CreateHTTP_Header("GET", "http://" + DataHost + "/monitor?sid=" + SID, DataHost, User, Pass, Auth,
                           0);
}

void CreateHTTP_DATA_HDR(TRawPkt& Pkt, uint16_t Type, uint16_t Len) {
  PktInt(Pkt, static_cast<uint16_t>(Len + kTunnelRecordHeader), 2);
  PktInt(Pkt, kTunnelVersion, 2);
  PktInt(Pkt, Type, 2);
  PktInt(Pkt, 0, 4);
  PktInt(Pkt, 1, 4);
}

void CreateHTTP_LOGIN(TRawPkt& Pkt, const AnsiString& Host, uint16_t Port) {
  PktWStr(Pkt, Host);
  PktInt(Pkt, Port, 2);
}

// ---- THTTPSocket

void THTTPSocket::HandleReceive() {
  if (done_) return;
  THandshakeSocket::HandleReceive();
}

void THTTPSocket::StartHandshake() {
  count_ = 0;
  contentLength_ = 0;
  inBody_ = false;
  toClose_ = false;
  done_ = false;
  // The owner sends its request as soon as the proxy is reached.
  if (auto h = OnConnect) h(this);
}

bool THTTPSocket::ReadContentLength(const TStrings& Lines, uint32_t& Length, bool& Found) {
  static const AnsiString kName = "content-length:";
  Length = 0;
  Found = false;
  for (int i = 1; i < Lines.Count(); ++i) {
    const AnsiString line = Lines.Strings(i);
    // Header names are case-insensitive: proxies write this one either way.
    if (LowerCase(line.substr(0, kName.size())) != kName) continue;
    const AnsiString value = Trim(line.substr(kName.size()));
    if (value.empty() || value.find_first_not_of("0123456789") != AnsiString::npos) return false;
    // Any length of seven digits or more is beyond the buffer.
    Length = value.size() > 6 ? kBufferSize : static_cast<uint32_t>(std::stoul(value));
    Found = true;
    return true;
  }
  return true;
}

void THTTPSocket::HandshakeData(const uint8_t* Data, uint32_t Len) {
  for (uint32_t i = 0; i < Len; ++i) {
    if (count_ == (toClose_ ? room_ : kBufferSize)) {
      Refused(kOverflow);
      return;
    }
    buf_[count_++] = Data[i];
    if (toClose_) continue;
    if (!inBody_) {
      if (!detail::EndsHTTPHeader(buf_.data(), count_)) continue;
      TStringList lines;
      detail::SplitHTTPHeader(buf_.data(), count_, lines);
      const AnsiString status = GetHTTPStatus(lines);
      if (!HTTPStatusOk(status)) {
        Refused(kStatusText, status);
        return;
      }
      uint32_t length = 0;
      bool found = false;
      if (!ReadContentLength(lines, length, found)) {
        Refused(kTunnelFailed);
        return;
      }
      if (count_ + length > kBufferSize - 1) {
        Refused(kOverflow);
        return;
      }
      inBody_ = true;
      if (!found) {
        // The body runs to the close, in what the header left of the buffer.
        toClose_ = true;
        room_ = kBufferSize - 1 - count_;
        count_ = 0;
        continue;
      }
      contentLength_ = length;
      count_ = 0;
    }
    if (count_ == contentLength_) {
      // The rest of this receive, and anything after it, is not part of the
      // one response this socket serves.
      Deliver();
      return;
    }
  }
}

void THTTPSocket::HandleDisconnect() {
  if (toClose_ && !done_) {
    auto alive = alive_;
    Deliver();
    if (!*alive) return;
  }
  THandshakeSocket::HandleDisconnect();
}

void THTTPSocket::Deliver() {
  done_ = true;
  SetReady(true);
  if (auto h = OnReceive) h(this, buf_.data(), count_);
}

// ---- the session, part of TICQNet

void TICQNet::HandleHTTPData(const void* Buffer, uint32_t Len) {
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  auto alive = alive_;
  const uint32_t gen = generation_;
  uint32_t pos = 0;
  while (Len - pos >= 2) {
    const uint16_t recLen = BE16At(p + pos);
    if (recLen < kTunnelRecordHeader || recLen > kTunnelRecordMax || recLen > Len - pos - 2) return;
    HandleHTTPDataPak(p + pos + 2, recLen);
    if (!*alive || gen != generation_) return;
    pos += 2 + recLen;
  }
}

void TICQNet::HandleHTTPDataPak(const uint8_t* Rec, uint16_t Len) {
  switch (BE16At(Rec + 2)) {
    case HTTP_HELLO_REPLY:
      HandleHelloReply(Rec, Len);
      break;
    case HTTP_DATA:
      HandleFlapData(Rec + kTunnelRecordHeader, Len - kTunnelRecordHeader);
      break;
    case HTTP_CLOSE:
      TunnelFailed();
      break;
    default:
      break;
  }
}

void TICQNet::HandleHelloReply(const uint8_t* Rec, uint16_t Len) {
  // After the version, the type and six bytes: the session id as four words,
  // the data host as a word-length text, and its port, little-endian.
  constexpr uint16_t kWords = 10;
  constexpr uint16_t kHostAt = kWords + 16;
  if (Len < kHostAt + 2) {
    TunnelFailed();
    return;
  }
  const uint16_t hostLen = BE16At(Rec + kHostAt);
  if (Len < kHostAt + 2 + hostLen + 2) {
    TunnelFailed();
    return;
  }
  const AnsiString host(reinterpret_cast<const char*>(Rec + kHostAt + 2), hostLen);
  // The host goes into every later URL and Host line.
  if (!SafeURLHost(host)) {
    TunnelFailed();
    return;
  }
  AnsiString sid;
  for (int i = 0; i < 4; ++i) sid += IntToHex(BE32At(Rec + kWords + 4 * i), 8);
  sid_ = LowerCase(sid);
  dataHost_ = host;
  const uint8_t* port = Rec + kHostAt + 2 + hostLen;
  dataPort_ = static_cast<uint16_t>(port[0] | port[1] << 8);
  seq_ = 0;
  loginPending_ = true;
  HTTPResend();
}

void TICQNet::TunnelFailed() {
  EndSession(ERR_PROXY, kTunnelFailed);
}

void TICQNet::EndSession(TErrorType ErrorType, int Code) {
  auto alive = alive_;
  FreeSockets();
  const uint32_t gen = generation_;
  if (auto h = OnError) h(this, ErrorType, ICQErrorText(ErrorLanguage, Code));
  // The session is over; an owner that has not started another one must
  // learn that its connection is gone.
  if (!*alive || gen != generation_) return;
  if (auto h = OnConnectError) h(this);
}

TTunnelRoute TICQNet::Route() const {
  TTunnelRoute r;
  r.ProxyHost = ProxyHost;
  r.ProxyPort = ProxyPort;
  r.User = ProxyUserID;
  r.Pass = ProxyPass;
  r.Auth = ProxyAuth;
  r.Resolve = ProxyResolve;
  r.Language = ErrorLanguage;
  r.DataHost = dataHost_;
  r.DataPort = dataPort_;
  r.SID = sid_;
  r.PostTimeout = PostTimeout;
  return r;
}

void TICQNet::SetPostOutstanding(bool Value) {
  postOutstanding_ = Value;
  if (Value) {
    postWait_->Start(PostTimeout);
  } else {
    postWait_->Stop();
  }
}

void TICQNet::PostOverdue() {
  if (!postOutstanding_ || !dataSocket_) return;
  // Nothing more can be posted before the answer: what the owner sends from
  // now on would wait without end.
  EndSession(ERR_CONNTIMEOUT, kTimedOut);
}

void TICQNet::SendHTTPData() {
  if (!dataSocket_) {
    // The last send connection ended while it waited: a new one posts the
    // queue once it stands.
    if (mainSocket_ && !sid_.empty() && !loginPending_) HTTPResend();
    return;
  }
  if (!sendReady_) return;
  if (loginPending_) {
    TRawPkt login;
    CreateHTTP_LOGIN(login, Host, Port);
    WriteTunnelPost(*dataSocket_, Route(), ++seq_, PktText(login), HTTP_LOGIN);
    loginPending_ = false;
    TNetBufferLock lock(outBuffer_);
    outBuffer_.Clear();
  } else {
    const AnsiString frames = TakeQueuedFrames(outBuffer_);
    if (frames.empty()) return;
    WriteTunnelPost(*dataSocket_, Route(), ++seq_, frames);
  }
  // One request per connection: what is queued from now on waits for the
  // next send connection.
  sendReady_ = false;
  SetPostOutstanding(true);
}

void TICQNet::HTTPResend() {
  sendReady_ = false;
  SetPostOutstanding(false);
  dataSocket_ = NewSocket(dataHost_, dataPort_);
  if (dataSocket_) dataSocket_->Connect();
}

bool TICQNet::IdleSendEnded(TObject* Sender) {
  if (!tunnel_ || Sender != dataSocket_.get() || !sendReady_ || postOutstanding_) return false;
  // A proxy may close a connection that waits long for its request; nothing
  // of the session is lost with it. The next frame opens another.
  sendReady_ = false;
  FreeSocket(dataSocket_);
  return true;
}

void TICQNet::FlushTunnel() {
  // Before the login record there is no session to post to (and frames
  // queued then are dropped by it anyway); a send connection that failed
  // has ended the session and been reported.
  if (!tunnel_ || sid_.empty() || loginPending_ || !dataSocket_ || !dataSocket_->Working()) return;
  AnsiString frames = TakeQueuedFrames(outBuffer_);
  // An outstanding post keeps its connection until it is answered: a proxy
  // may drop a request whose client goes away first.
  if (frames.empty() && !postOutstanding_) return;
  flushes_.push_back(
      std::make_unique<TTunnelFlush>(Route(), seq_, std::move(frames), std::move(dataSocket_), sendReady_,
                                     [this](TTunnelFlush* Flush, bool Sent) { FlushEnded(Flush, Sent); }));
  sendReady_ = false;
  SetPostOutstanding(false);
}

void TICQNet::FlushEnded(TTunnelFlush* Flush, bool Sent) {
  auto it = std::find_if(flushes_.begin(), flushes_.end(), [&](const auto& f) { return f.get() == Flush; });
  if (it == flushes_.end()) return;
  flushes_.erase(it);
  if (!Sent)
    if (auto h = OnError) h(this, ERR_PROXY, ICQErrorText(ErrorLanguage, kCouldNotSend));
}

// ---- the last frames of a closed session

std::unique_ptr<TEventSocket> NewTunnelSocket(const TTunnelRoute& Route) {
  auto sock = std::make_unique<THTTPSocket>();
  sock->SetHost(Route.ProxyHost);
  sock->SetPort(Route.ProxyPort);
  sock->SetDestHost(Route.DataHost);
  sock->SetDestPort(Route.DataPort);
  sock->SetProxyUser(Route.User);
  sock->SetProxyPass(Route.Pass);
  sock->SetProxyAuth(Route.Auth);
  sock->SetProxyResolve(Route.Resolve);
  sock->SetLanguage(Route.Language);
  return sock;
}

AnsiString TunnelDataURL(const AnsiString& DataHost, const AnsiString& SID, uint16_t Seq) {
  return "http://" + DataHost + "/data?sid=" + SID + "&seq=" + UIntToStr(Seq);
}

void WriteTunnelPost(TEventSocket& Socket, const TTunnelRoute& Route, uint16_t Seq, const AnsiString& Frames,
                     uint16_t Type) {
  // A record holds at most kTunnelRecordMax - 12 payload bytes, so a long
  // queue goes out as several records in one post. The payloads join into
  // one stream at the far end, as the client joins what it receives.
  constexpr size_t kChunk = kTunnelRecordMax - kTunnelRecordHeader;
  const size_t records = (Frames.size() + kChunk - 1) / kChunk;
  const auto length = static_cast<uint32_t>(Frames.size() + records * (2 + kTunnelRecordHeader));
  Socket.SendStr(CreateHTTP_Header("POST", TunnelDataURL(Route.DataHost, Route.SID, Seq), Route.DataHost,
                                   Route.User, Route.Pass, Route.Auth, length));
  TRawPkt pkt;
  for (size_t at = 0; at < Frames.size(); at += kChunk) {
    const size_t n = std::min(kChunk, Frames.size() - at);
    PktInitRaw(pkt);
    CreateHTTP_DATA_HDR(pkt, Type, static_cast<uint16_t>(n));
    Socket.SendStr(PktText(pkt));
    Socket.SendStr(Frames.substr(at, n));
  }
}

TTunnelFlush::TTunnelFlush(const TTunnelRoute& Route, uint16_t Seq, AnsiString Frames,
                           std::unique_ptr<TEventSocket> Socket, bool Ready, TDone Done)
    : route_(Route),
      seq_(Seq),
      frames_(std::move(Frames)),
      socket_(std::move(Socket)),
      done_(std::move(Done)),
      wait_([this] { End(false); }) {
  Bind();
  // The session's outstanding post, or the connection being made, is waited
  // for as long as a post of our own would be.
  wait_.Start(route_.PostTimeout);
  if (Ready) Post();
}

void TTunnelFlush::Bind() {
  socket_->OnConnect = [this](TObject*) { Post(); };
  socket_->OnReceive = [this](TObject*, const void*, uint32_t) { Answered(); };
  socket_->OnError = [this](TObject*, TErrorType, const AnsiString&) { End(false); };
  socket_->OnConnectError = [this](TObject*) { End(false); };
  socket_->OnDisconnect = [this](TObject*) { End(false); };
}

void TTunnelFlush::Post() {
  WriteTunnelPost(*socket_, route_, ++seq_, frames_);
  posted_ = true;
  wait_.Start(route_.PostTimeout);
}

void TTunnelFlush::Answered() {
  if (posted_ || frames_.empty()) {
    End(true);
    return;
  }
  // The session's outstanding post is answered: the frames follow it on a
  // send connection of their own.
  socket_ = NewTunnelSocket(route_);
  Bind();
  wait_.Start(route_.PostTimeout);
  socket_->Connect();
}

void TTunnelFlush::End(bool Sent) {
  // The owner deletes this object (and the socket whose event runs).
  const TDone done = done_;
  done(this, Sent);
}

// ---- waiting for an answer

TPostWait::TPostWait(std::function<void()> Overdue)
    : timer_(std::make_unique<TTimer>(nullptr)), overdue_(std::move(Overdue)) {
  timer_->SetEnabled(false);
  timer_->OnTimer = [this](TObject*) {
    timer_->SetEnabled(false);
    // A copy: the handler may delete this object.
    const std::function<void()> overdue = overdue_;
    overdue();
  };
}

TPostWait::~TPostWait() = default;

void TPostWait::Start(uint32_t Timeout) {
  timer_->SetEnabled(false);
  if (Timeout == 0) return;
  timer_->SetInterval(Timeout);
  timer_->SetEnabled(true);
}

void TPostWait::Stop() {
  timer_->SetEnabled(false);
}

void TICQNet::HTTPReconnect() {
  mainSocket_ = NewSocket(dataHost_, dataPort_);
  if (mainSocket_) mainSocket_->Connect();
}

void TICQNet::TunnelConnected(TObject* Sender) {
  if (Sender == mainSocket_.get()) {
    if (helloSent_) {
      mainSocket_->SendStr(CreateHTTP_RECV(dataHost_, sid_, ProxyAuth, ProxyUserID, ProxyPass));
    } else {
      helloSent_ = true;
      mainSocket_->SendStr(CreateHTTP_INIT(HTTPProxyHost, ProxyAuth, ProxyUserID, ProxyPass));
    }
  } else if (Sender == dataSocket_.get()) {
    sendReady_ = true;
    SendHTTPData();
  }
}

void TICQNet::TunnelResponse(TObject* Sender, const void* Buffer, uint32_t Len) {
  if (Sender == dataSocket_.get()) {
    // The answer to a post says nothing; the next post needs a new connection.
    sendReady_ = false;
    HTTPResend();
    return;
  }
  if (Sender != mainSocket_.get()) return;
  // The body lives in the socket, which a handler of the frames may delete.
  const auto* p = static_cast<const uint8_t*>(Buffer);
  const std::vector<uint8_t> body(p, p + Len);
  auto alive = alive_;
  const uint32_t gen = generation_;
  HandleHTTPData(body.data(), static_cast<uint32_t>(body.size()));
  if (!*alive || gen != generation_) return;
  // Without a session id there is nothing to monitor: the hello failed.
  if (sid_.empty()) {
    TunnelFailed();
    return;
  }
  HTTPReconnect();
}

}  // namespace icq
