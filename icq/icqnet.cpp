/*
 * Keeps the client's connection to the server: CreateServerSocket picks the socket class for the
 * proxy type, NewSocket points it at the server or the proxy and routes its events to the Sock
 * handlers, and received bytes go either to the HTTP tunnel or to HandleFlapData, which rebuilds
 * whole FLAP frames. Socket errors and disconnects release the other socket, then tell the owner
 * through OnError, OnDisconnect or OnConnectError. Because any owner handler may delete this
 * object or reconnect, the code keeps a shared alive_ flag and a generation_ counter and checks
 * both after each callback before touching state again.
 */
#include "icq/icqnet.h"

#include <algorithm>
#include <cstring>

#include "icq/httptunnel.h"
#include "icq/icqlang.h"
#include "icq/proxysock.h"

namespace icq {

std::unique_ptr<TEventSocket> CreateServerSocket(TProxyType ProxyType) {
  switch (ProxyType) {
    case P_NONE:
      return std::make_unique<TEventSocket>();
    case P_SOCKS4:
      return std::make_unique<TSOCKS4Socket>();
    case P_SOCKS5:
      return std::make_unique<TSOCKS5Socket>();
    case P_HTTPS:
      return std::make_unique<THTTPSSocket>();
    case P_HTTP:
      return std::make_unique<THTTPSocket>();
  }
  // A value outside the enum gives nullptr, and Connect then stops with no socket.
  return nullptr;
}

TICQNet::TICQNet() : postWait_(std::make_unique<TPostWait>([this] { PostOverdue(); })) {}

TICQNet::~TICQNet() {
  *alive_ = false;
  // Released sockets raise nothing more, so no handler runs from here on.
  FreeSockets();
}

// FlushTunnel runs before FreeSockets so that the tunnel's send connection and its queued frames
// can be handed off before the sockets are released.
void TICQNet::Connect() {
  FailureText.clear();
  FlushTunnel();
  recvLen_ = 0;
  headerRead_ = false;
  flap_ = TFlapHdr{};
  FreeSockets();
  tunnel_ = ProxyType == P_HTTP;
  sendReady_ = false;
  helloSent_ = false;
  loginPending_ = false;
  sid_.clear();
  dataHost_.clear();
  dataPort_ = 0;
  if (tunnel_) {
    TNetBufferLock lock(outBuffer_);
    outBuffer_.Clear();
  }
  // With the HTTP tunnel the first socket asks for HTTPProxyHost on port 80 instead of Host:Port.
  mainSocket_ = tunnel_ ? NewSocket(HTTPProxyHost, kHTTPProxyPort) : NewSocket(Host, Port);
  if (!mainSocket_) return;
  // A socket that cannot even be created reports from inside Connect, which
  // may release it again.
  mainSocket_->Connect();
}

std::unique_ptr<TEventSocket> TICQNet::NewSocket(const AnsiString& DestHost, uint16_t DestPort) {
  std::unique_ptr<TEventSocket> sock = CreateServerSocket(ProxyType);
  if (!sock) return nullptr;
  // Without a proxy the socket is marked ready at once; otherwise it connects to the proxy and
  // passes DestHost:DestPort on to it.
  if (ProxyType == P_NONE) {
    sock->SetHost(DestHost);
    sock->SetPort(DestPort);
    sock->SetReady(true);
  } else {
    sock->SetHost(ProxyHost);
    sock->SetPort(ProxyPort);
    sock->SetDestHost(DestHost);
    sock->SetDestPort(DestPort);
  }
  sock->SetProxyUser(ProxyUserID);
  sock->SetProxyPass(ProxyPass);
  sock->SetProxyAuth(ProxyAuth);
  sock->SetProxyResolve(ProxyResolve);
  sock->SetLanguage(ErrorLanguage);
  sock->OnConnect = [this](TObject* Sender) { SockConnect(Sender); };
  sock->OnError = [this](TObject* Sender, TErrorType Type, const AnsiString& Msg) {
    SockError(Sender, Type, Msg);
  };
  sock->OnConnectError = [this](TObject* Sender) { SockConnectError(Sender); };
  sock->OnDisconnect = [this](TObject* Sender) { SockDisconnect(Sender); };
  sock->OnReceive = [this](TObject* Sender, const void* Buffer, uint32_t Len) {
    SockReceive(Sender, Buffer, Len);
  };
  return sock;
}

void TICQNet::SendData(const void* Buffer, uint32_t Len) {
  if (!mainSocket_) return;
  // The owner sees each outgoing frame first; that handler may destroy this object or drop the
  // socket, so both are checked before sending.
  if (auto h = OnPktParse) {
    auto alive = alive_;
    h(this, Buffer, Len, false);
    if (!*alive || !mainSocket_) return;
  }
  if (tunnel_) {
    {
      // The frame is queued under the buffer lock, and SendHTTPData posts it when the tunnel
      // allows.
      TNetBufferLock lock(outBuffer_);
      outBuffer_.AddPacket(Buffer, Len);
    }
    SendHTTPData();
    return;
  }
  mainSocket_->SendData(Buffer, Len);
}

void TICQNet::Disconnect() {
  FlushTunnel();
  FreeSockets();
  if (auto h = OnDisconnect) h(this);
}

void TICQNet::FreeSocket(std::unique_ptr<TEventSocket>& Socket) {
  // Deleting a socket never waits: its worker sends what is still queued and
  // closes the descriptor on its own.
  Socket.reset();
}

void TICQNet::FreeSockets() {
  FreeSocket(mainSocket_);
  FreeSocket(dataSocket_);
  SetPostOutstanding(false);
  // Bumping the generation lets a HandleFlapData loop or an error path notice that the connection
  // was replaced while it ran.
  ++generation_;
}

// Only the socket that did not raise the event is released here; the sender stays alive until its
// handler returns.
void TICQNet::FreeOther(TObject* Sender) {
  if (Sender == mainSocket_.get()) {
    FreeSocket(dataSocket_);
  } else {
    FreeSocket(mainSocket_);
  }
  // The session has ended and been reported; an answer is awaited no more.
  SetPostOutstanding(false);
}

void TICQNet::SockError(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg) {
  if (IdleSendEnded(Sender)) return;
  auto alive = alive_;
  FreeOther(Sender);
  // The generation is read after FreeOther, so only a change made by the OnError handler stops
  // OnConnectError.
  const uint32_t gen = generation_;
  if (auto h = OnError) h(this, ErrorType, ErrorMsg);
  // A handler that already dropped or replaced the connection has decided.
  if (!*alive || gen != generation_) return;
  if (auto h = OnConnectError) h(this);
}

void TICQNet::SockConnectError(TObject* Sender) {
  if (auto* sock = dynamic_cast<TCustomSocket*>(Sender)) FailureText = sock->ErrorText();
  FreeOther(Sender);
  if (auto h = OnConnectError) h(this);
}

void TICQNet::SockDisconnect(TObject* Sender) {
  if (IdleSendEnded(Sender)) return;
  FreeOther(Sender);
  if (auto h = OnDisconnect) h(this);
}

void TICQNet::SockConnect(TObject* Sender) {
  if (tunnel_) TunnelConnected(Sender);
}

void TICQNet::SockReceive(TObject* Sender, const void* Buffer, uint32_t Len) {
  if (tunnel_) {
    TunnelResponse(Sender, Buffer, Len);
    return;
  }
  // Outside the tunnel only bytes from the main socket are framed; anything else is dropped.
  if (Sender == mainSocket_.get()) HandleFlapData(Buffer, Len);
}

void TICQNet::ProtocolFault(int Code) {
  auto alive = alive_;
  const uint32_t gen = generation_;
  // The partial frame is dropped before reporting, so a new Connect from the handler starts clean.
  recvLen_ = 0;
  headerRead_ = false;
  flap_ = TFlapHdr{};
  if (auto h = OnError) h(this, ERR_PROTOCOL, ICQErrorText(ErrorLanguage, Code));
  // A handler that already dropped or replaced the connection has decided.
  if (!*alive || gen != generation_) return;
  FreeSockets();
  if (auto h = OnConnectError) h(this);
}

void TICQNet::HandleFlapData(const void* Buffer, uint32_t Len) {
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  auto alive = alive_;
  const uint32_t gen = generation_;
  while (Len > 0) {
    // Example: with DataLen 10, recvLen_ at TFLAPSZ+4 and a block of 20 bytes, n is 6, the frame
    // completes, and the loop carries on with the remaining 14 bytes.
    const uint32_t want = headerRead_ ? TFLAPSZ + flap_.DataLen : TFLAPSZ;
    const uint32_t n = std::min<uint32_t>(want - recvLen_, Len);
    std::memcpy(recvBuf_ + recvLen_, p, n);
    recvLen_ = static_cast<uint16_t>(recvLen_ + n);
    p += n;
    Len -= n;

    if (!headerRead_ && recvLen_ == TFLAPSZ) {
      headerRead_ = true;
      flap_.Ident = recvBuf_[0];
      flap_.ChID = recvBuf_[1];
      // Sequence and length are big-endian in the header.
      flap_.Seq = static_cast<uint16_t>(recvBuf_[2] << 8 | recvBuf_[3]);
      flap_.DataLen = static_cast<uint16_t>(recvBuf_[4] << 8 | recvBuf_[5]);
      // The length is checked before any data is copied, so the frame can never overrun recvBuf_.
      if (flap_.DataLen > kMaxFlapData) {
        ProtocolFault(1);
        return;
      }
    }
    if (headerRead_ && recvLen_ == TFLAPSZ + flap_.DataLen) {
      // The marker is checked on the whole frame, so a bad one is reported
      // once the frame it claims to head has arrived.
      if (recvBuf_[0] != 0x2A) {
        ProtocolFault(3);
        return;
      }
      // The header is copied and the reassembly state reset before any handler runs, so a handler
      // that reconnects finds no leftover frame; the data is still read from recvBuf_.
      TFlapHdr hdr = flap_;
      flap_.DataLen = 0;
      recvLen_ = 0;
      headerRead_ = false;
      if (auto h = OnPktParse) {
        h(this, recvBuf_, TFLAPSZ + hdr.DataLen, true);
        if (!*alive || gen != generation_) return;
      }
      if (auto h = OnHandlePkt) {
        h(hdr, recvBuf_ + TFLAPSZ);
        if (!*alive || gen != generation_) return;
      }
    }
  }
}

}  // namespace icq
