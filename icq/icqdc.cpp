// The direct-connection manager, the base of peer connections with the peer
// handshake and frame reassembly, and the message connection.
#include "icq/icqdc.h"

#include <algorithm>
#include <cstring>

#include "platform/core/clock.h"
#include "platform/core/eventloop.h"

namespace icq {

namespace {

// Tries of a listening port: another process may take the port FindBindPort
// found before the server binds it.
constexpr int kListenTries = 8;
// How long EstabilishConnection waits for the socket, then for the handshake.
constexpr int kConnectWaitMs = 100;
constexpr int kHandshakeWaitMs = 3000;

uint16_t LE16At(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

// ---- TicqBaseDC

TicqBaseDC::TicqBaseDC(TicqDCM& Owner, std::unique_ptr<TMySocket> Socket, TDirectUserRec* User, bool Incoming)
    : owner_(Owner),
      incoming_(Incoming),
      proxy_(Owner.Proxy()),
      socket_(std::move(Socket)),
      ownUIN_(Owner.OwnUIN()) {
  if (!User) {
    tempUser_ = std::make_unique<TDirectUserRec>();
    tempUser_->LastActivity = GetTickCount();
    User = tempUser_.get();
  }
  user_ = User;
  uin_ = User->UIN;
  socket_->SetProxyHost(proxy_.ProxyHost);
  socket_->SetProxyPort(proxy_.ProxyPort);
  socket_->SetProxyUser(proxy_.ProxyUserID);
  socket_->SetProxyPass(proxy_.ProxyPass);
  socket_->SetProxyAuth(proxy_.ProxyAuth);
  socket_->SetProxyRslv(proxy_.ProxyResolve);
  socket_->SetProxyType(proxy_.ProxyType);
  BindSocket();
}

TicqBaseDC::~TicqBaseDC() {
  *alive_ = false;
  Detach();
}

TicqBaseDC::Busy::~Busy() {
  if (*alive && --c->busy_ == 0 && c->detached_) c->owner_.FreeLater();
}

void TicqBaseDC::BindSocket() {
  socket_->OnConnect = [this](TObject*) {
    Busy busy(*this);
    HandleConnect();
  };
  socket_->OnReceive = [this](TObject*, os::TSocket, const void* Buffer, uint32_t Len) {
    Busy busy(*this);
    HandleReceive(Buffer, Len);
  };
  auto closed = [this](TObject*) {
    Busy busy(*this);
    HandleClosed();
  };
  socket_->OnConnectError = closed;
  socket_->OnDisconnect = closed;
  socket_->OnError = [this](TObject*, TErrorType, const AnsiString&) {
    Busy busy(*this);
    HandleClosed();
  };
}

void TicqBaseDC::Detach() {
  detached_ = true;
  if (!socket_) return;
  socket_->OnConnect = nullptr;
  socket_->OnReceive = nullptr;
  socket_->OnConnectError = nullptr;
  socket_->OnDisconnect = nullptr;
  socket_->OnError = nullptr;
  socket_->OnDataSent = nullptr;
  socket_->Disconnect();
}

void TicqBaseDC::Touch() {
  user_->LastActivity = GetTickCount();
}

void TicqBaseDC::OnIntError(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg) {
  owner_.ReportError(Sender, ErrorType, ErrorMsg);
}

uint32_t TicqBaseDC::InitPort() const {
  return owner_.ListenPort();
}

bool TicqBaseDC::SendFrame(const uint8_t* Body, uint32_t Len) {
  if (detached_) return false;
  if (!socket_->IsConnected()) {
    HandleClosed();
    return false;
  }
  Len = std::min(Len, kFileFrameMax);
  uint8_t frame[2 + kFileFrameMax];
  frame[0] = static_cast<uint8_t>(Len);
  frame[1] = static_cast<uint8_t>(Len >> 8);
  std::memcpy(frame + 2, Body, Len);
  socket_->SendData(frame, 2 + Len);
  Touch();
  owner_.Dump(frame, 2u + Len, false, uin_);
  return true;
}

void TicqBaseDC::SendInit() {
  TRawPkt pkt;
  CreatePEER_INIT(pkt, user_->Cookie, user_->UIN, socket_->GetProxyType(), owner_.IntIP(), owner_.ExtIP(),
                  InitPort(), ownUIN_);
  SendData(pkt);
}

void TicqBaseDC::HandleConnect() {
  if (incoming_ || detached_) return;
  Touch();
  SendInit();
}

void TicqBaseDC::HandleClosed() {
  if (!detached_) owner_.DropConnection(this);
}

void TicqBaseDC::PacketError() {
  auto alive = alive_;
  OnIntError(this, ERR_INTERNAL, kPeerErrPacket);
  if (*alive && !detached_) HandleClosed();
}

void TicqBaseDC::HandleReceive(const void* Buffer, uint32_t Len) {
  if (detached_) return;
  Touch();
  auto alive = alive_;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  uint32_t n = Len;
  // Hands one whole frame on; false when the connection has ended.
  auto handle = [&](const uint8_t* frame, uint32_t len) {
    const bool consumed = HandlePacket(frame, len);
    if (!*alive || detached_) return false;
    if (!consumed && PassesUp()) {
      owner_.Unconsumed(this, frame, len);
      if (!*alive || detached_) return false;
    }
    return true;
  };
  while (n > 0) {
    // A frame that lies whole in what arrived is handed on where it lies.
    if (fill_ == 0 && n >= 2 && LE16At(p) <= MaxFrame() && n >= 2u + LE16At(p)) {
      const uint32_t len = 2u + LE16At(p);
      const uint8_t* frame = p;
      p += len;
      n -= len;
      if (!handle(frame, len)) return;
      continue;
    }
    if (fill_ < 2) {
      frame_[fill_++] = *p++;
      --n;
      if (fill_ < 2) continue;
      expected_ = LE16At(frame_.data());
      if (expected_ > MaxFrame()) {
        OnIntError(this, ERR_INTERNAL, kPeerErrOverrun);
        if (*alive && !detached_) HandleClosed();
        return;
      }
    } else {
      const uint32_t take = std::min(n, expected_ + 2 - fill_);
      std::memcpy(frame_.data() + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
    }
    if (fill_ != expected_ + 2) continue;
    const uint32_t len = fill_;
    fill_ = 0;
    if (!handle(frame_.data(), len)) return;
  }
}

bool TicqBaseDC::HandlePacket(const uint8_t* Frame, uint32_t Len) {
  auto alive = alive_;
  owner_.Dump(Frame, Len, true, uin_);
  if (!*alive || detached_) return true;
  return HandleHandshake(Frame, Len);
}

bool TicqBaseDC::HandleHandshake(const uint8_t* Frame, uint32_t Len) {
  if (Len < 3) return false;
  auto alive = alive_;
  TRawPkt pkt;
  const uint8_t command = Frame[2];
  if (command == PEER_INIT2) {
    // Only a peer that has passed the checks of its PEER_INIT completes the
    // handshake.
    if (!verified_) return true;
    if (incoming_) {
      CreatePEER_INIT2(pkt, true);
      if (!SendData(pkt) || !*alive || detached_) return true;
    }
    // The flag tells that messages can go to the peer: a file connection's
    // handshake says nothing about the message connection.
    if (user_->Message == this) user_->Connected = true;
    return true;
  }
  if (command != PEER_INIT) return false;

  TRawPkt r;
  PktInitRaw(r);
  PktAddArrBuf(r, Frame + 2, Len - 2);
  r.Len = 1;
  const uint16_t version = static_cast<uint16_t>(GetLInt(r, 2));
  PktSkip(r, 2);
  const uint32_t dest = GetLInt(r, 4);
  PktSkip(r, 2);
  const uint32_t port1 = GetLInt(r, 4);
  const uint32_t sender = GetLInt(r, 4);
  PktSkip(r, 8);
  const uint8_t flag = static_cast<uint8_t>(GetInt(r, 1));
  const uint32_t port2 = GetLInt(r, 4);
  const uint32_t cookie = GetInt(r, 4);

  TDirectUserRec* known = nullptr;
  const bool unnamed = Unnamed();
  if (unnamed) {
    known = owner_.FindUser(sender);
    if (!known) {
      TicqBaseDC* self = this;
      owner_.DeleteDC(self);
      return true;
    }
  }
  // The cookie is the one this client announced to the server: a peer that
  // carries it learned it there. The checks come before anything changes, so
  // that a failing peer cannot push out a working connection.
  const uint32_t expectedSender = unnamed ? sender : uin_;
  if (dest != ownUIN_ || sender != expectedSender || port1 != port2 || cookie != owner_.OwnCookie()) {
    OnIntError(this, ERR_INTERNAL, kPeerErrSecurity);
    if (*alive && !detached_) HandleClosed();
    return true;
  }
  if (unnamed) {
    uin_ = sender;
    if (known->Message && known->Message != this) {
      TicqBaseDC* old = known->Message;
      owner_.DeleteDC(old);
    }
    known->Message = this;
    known->Connected = false;
    user_ = known;
    tempUser_.reset();
    Touch();
  }

  CreatePEER_ACK(pkt);
  if (!SendData(pkt) || !*alive || detached_) return true;
  if (version < 7) {
    OnIntError(this, ERR_INTERNAL, kPeerErrVersion);
    if (!*alive || detached_) return true;
  }
  if (flag != 1 && flag != 2 && flag != 4) {
    OnIntError(this, ERR_INTERNAL, kPeerErrProxy);
    if (*alive && !detached_) HandleClosed();
    return true;
  }
  verified_ = true;
  if (incoming_) {
    SendInit();
  } else {
    CreatePEER_INIT2(pkt, false);
    SendData(pkt);
  }
  return true;
}

// ---- TicqDCnormal

bool TicqDCnormal::Start() {
  if (incoming_) return false;
  // Opening the connection is activity: the idle check must not take a
  // connection that is still being opened for one that went silent.
  Touch();
  socket_->Host = WSockAddrToIp(user_->ExtIP);
  socket_->Port = user_->Port;
  socket_->Connect();
  return true;
}

void TicqDCnormal::Stop() {
  socket_->Disconnect();
  user_->Connected = false;
}

bool TicqDCnormal::HandlePacket(const uint8_t* Frame, uint32_t Len) {
  return TicqBaseDC::HandlePacket(Frame, Len);
}

// ---- TicqDCM

TicqDCM::TicqDCM(uint32_t OwnUIN) : ownUIN_(OwnUIN) {
  own_.UIN = OwnUIN;
  own_.ExtIP = GetLocalIP();
  own_.IntIP = own_.ExtIP;
  own_.LastActivity = GetTickCount();
  server_ = std::make_unique<TSrvSocket>();
  server_->OnConnect = [this](TObject* Sender, std::unique_ptr<TMySocket>& Socket) {
    OnSrvSockConnect(Sender, Socket);
  };
  listenPort_ = Listen(*server_);
  own_.Port = listenPort_;
  server_->OnError = [this](TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg) {
    ReportError(Sender, ErrorType, ErrorMsg);
  };
  idleTimer_ = std::make_unique<TTHreadTimer>();
  idleTimer_->SetInterval(kIdleCheckMs);
  idleTimer_->OnTimer = [this](TObject* Sender) { OnIdleTimeOut(Sender); };
  idleTimer_->SetActive(true);
}

TicqDCM::~TicqDCM() {
  *alive_ = false;
  idleTimer_->SetActive(false);
  idleTimer_->OnTimer = nullptr;
  idleTimer_.reset();
  if (!destroying_) {
    destroying_ = true;
    server_->OnConnect = nullptr;
    server_->OnError = nullptr;
    server_->StopServer();
    server_.reset();
    lastAccepted_ = nullptr;
    graveyard_.clear();
    connections_.clear();
    users_.clear();
  }
}

uint16_t TicqDCM::Listen(TSrvSocket& Server) {
  for (int i = 0; i < kListenTries; ++i) {
    const uint16_t port = FindBindPort();
    if (port == 0) return 0;
    if (Server.StartServer(port)) return port;
  }
  return 0;
}

void TicqDCM::ReportError(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg) {
  if (auto h = OnError) h(Sender, ErrorType, ErrorMsg);
}

void TicqDCM::Dump(const void* Buffer, uint32_t Len, bool Incoming, uint32_t UIN) {
  if (auto h = OnPktDump) h(this, Buffer, Len, Incoming, UIN);
}

void TicqDCM::Unconsumed(TicqBaseDC* Connection, const uint8_t* Frame, uint32_t Len) {
  if (auto h = OnHandle) h(this, Connection->UIN(), Frame, Len);
}

TicqBaseDC* TicqDCM::Add(std::unique_ptr<TicqBaseDC> Connection) {
  connections_.push_back(std::move(Connection));
  return connections_.back().get();
}

void TicqDCM::OnSrvSockConnect(TObject*, std::unique_ptr<TMySocket>& Socket) {
  // Every caller costs a thread and its buffers until it names itself or the
  // idle check takes it: a flood of silent callers pushes out the oldest of
  // them instead of growing without end.
  size_t unnamed = 0;
  TicqBaseDC* oldest = nullptr;
  for (auto& c : connections_) {
    if (!c->Unnamed()) continue;
    if (!oldest) oldest = c.get();
    ++unnamed;
  }
  if (unnamed >= kMaxUnnamedPeers) DeleteDC(oldest);
  lastAccepted_ = Add(std::make_unique<TicqDCnormal>(*this, std::move(Socket), nullptr, true));
}

TDirectUserRec* TicqDCM::FindUser(uint32_t UIN) const {
  int i = 0;
  return GetUserIndex(UIN, i) ? users_[static_cast<size_t>(i)].get() : nullptr;
}

bool TicqDCM::GetUserIndex(uint32_t UIN, int& Index) const {
  for (size_t i = 0; i < users_.size(); ++i) {
    if (users_[i]->UIN == UIN) {
      Index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

void TicqDCM::AddUser(uint32_t UIN, uint32_t Cookie, uint32_t ExtIP, uint32_t IntIP, uint16_t Port) {
  TDirectUserRec* u = FindUser(UIN);
  // The server repeats the notice at every status change of the peer; its
  // connections stay good while its connection details do.
  if (u && u->Cookie == Cookie && u->ExtIP == ExtIP && u->IntIP == IntIP && u->Port == Port) return;
  if (u) {
    // New details: the peer has logged in anew, and the transfers with it
    // have ended; each side's application is told.
    if (!StopFileTransfers(UIN)) return;
    u = FindUser(UIN);
  }
  if (!u) {
    users_.push_back(std::make_unique<TDirectUserRec>());
    u = users_.back().get();
    u->UIN = UIN;
  } else {
    u->Connected = false;
    DeleteDC(u->Chat);
    DeleteDC(u->SendFile);
    DeleteDC(u->ReceiveFile);
    DeleteDC(u->Message);
  }
  u->Cookie = Cookie;
  u->ExtIP = ExtIP;
  u->IntIP = IntIP;
  u->Port = Port;
}

void TicqDCM::DeleteUser(uint32_t UIN) {
  int i = 0;
  if (!GetUserIndex(UIN, i)) return;
  TDirectUserRec* u = users_[static_cast<size_t>(i)].get();
  DeleteDC(u->Chat);
  DeleteDC(u->SendFile);
  DeleteDC(u->ReceiveFile);
  DeleteDC(u->Message);
  users_.erase(users_.begin() + i);
}

void TicqDCM::DeleteDC(TicqBaseDC*& Connection) {
  TicqBaseDC* c = Connection;
  Connection = nullptr;
  if (!c) return;
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [c](const std::unique_ptr<TicqBaseDC>& p) { return p.get() == c; });
  if (it == connections_.end()) return;
  for (auto& u : users_) {
    for (TicqBaseDC** ref : {&u->Message, &u->ReceiveFile, &u->SendFile, &u->Chat})
      if (*ref == c) *ref = nullptr;
  }
  if (lastAccepted_ == c) lastAccepted_ = nullptr;
  c->Detach();
  graveyard_.push_back(std::move(*it));
  connections_.erase(it);
  FreeLater();
}

void TicqDCM::FreeLater() {
  if (freePosted_) return;
  freePosted_ = true;
  PostCall([this, alive = std::weak_ptr<bool>(alive_)] {
    auto a = alive.lock();
    if (!a || !*a) return;
    freePosted_ = false;
    // A connection with an event still running is freed when that event ends.
    std::erase_if(graveyard_, [](const std::unique_ptr<TicqBaseDC>& c) { return c->busy_ == 0; });
  });
}

void TicqDCM::DropConnection(TicqBaseDC* Connection) {
  if (Connection->user_ && Connection->user_->Message == Connection) Connection->user_->Connected = false;
  DeleteDC(Connection);
}

void TicqDCM::EstabilishConnection(uint32_t UIN) {
  TDirectUserRec* u = FindUser(UIN);
  if (!u || u->Connected) return;
  if ((own_.ExtIP == 0 && own_.IntIP == 0) || listenPort_ < 1025) return;
  DeleteDC(u->Message);
  TicqBaseDC* c = Add(std::make_unique<TicqDCnormal>(*this, std::make_unique<TMySocket>(), u, false));
  u->Message = c;
  c->Start();

  // The wait runs the main loop: socket events and other handlers run inside
  // it, and any of them may drop the connection, the peer or the manager.
  auto alive = alive_;
  auto current = [&]() -> TDirectUserRec* {
    if (!*alive) return nullptr;
    TDirectUserRec* v = FindUser(UIN);
    return v && v->Message == c ? v : nullptr;
  };
  RunUntil(
      [&] {
        TDirectUserRec* v = current();
        return !v || v->Message->Socket()->IsConnected();
      },
      kConnectWaitMs);
  TDirectUserRec* v = current();
  if (!v || !v->Message->Socket()->IsConnected()) return;
  RunUntil(
      [&] {
        TDirectUserRec* w = current();
        return !w || w->Connected;
      },
      kHandshakeWaitMs);
}

bool TicqDCM::ConnectionEstabilished(uint32_t UIN) {
  TDirectUserRec* u = FindUser(UIN);
  if (!u) return false;
  if (!u->Connected) {
    auto alive = alive_;
    EstabilishConnection(UIN);
    if (!*alive) return false;
    u = FindUser(UIN);
  }
  return u && u->Connected;
}

bool TicqDCM::SendData(uint32_t UIN, const TRawPkt& Pkt) {
  TDirectUserRec* u = FindUser(UIN);
  if (!u || !u->Connected || !u->Message) return false;
  return u->Message->SendData(Pkt);
}

void TicqDCM::OnIdleTimeOut(TObject*) {
  const uint32_t now = GetTickCount();
  for (auto& u : users_) {
    if (u->Message && now - u->LastActivity > kPeerIdleMs) {
      DeleteDC(u->Message);
      u->Connected = false;
    }
  }
  // Accepted peers that never named themselves are dropped the same way.
  std::vector<TicqBaseDC*> silent;
  for (auto& c : connections_)
    if (c->Unnamed() && now - c->user_->LastActivity > kPeerIdleMs) silent.push_back(c.get());
  for (TicqBaseDC* c : silent) DeleteDC(c);
}

// ---- factory

namespace {
TDirectControlFactory& Factory() {
  static TDirectControlFactory factory;
  return factory;
}
}  // namespace

std::unique_ptr<TDirectControl> CreateDirectControl(uint32_t UIN) {
  if (Factory()) return Factory()(UIN);
  return std::make_unique<TDirectControl>(UIN);
}

void SetDirectControlFactory(TDirectControlFactory Factory_) {
  Factory() = std::move(Factory_);
}

}  // namespace icq
