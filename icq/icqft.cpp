// File-transfer connections and the manager's file operations (see icqft.h).
#include "icq/icqft.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace icq {

namespace {

// The sender hands the socket blocks while its queue holds less than this,
// and then waits for it to drain, so that a slow peer does not make the queue
// grow without end.
constexpr uint32_t kSendQueueMax = 256 * 1024;
// DataLen before the application's handler runs; a handler sets the length of
// the block it filled.
constexpr uint32_t kNoBlock = 0xFFFFFFFF;

uint32_t QueuedBytes(TMySocket& Socket) {
  TNetBuffer& q = Socket.EventSocket().SendQueue();
  TNetBufferLock lock(q);
  return q.GetLength();
}

}  // namespace

bool DescribeFile(const AnsiString& FullName, AnsiString& Path, AnsiString& Name, uint32_t& Size) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(FullName);
  if (!fs::is_regular_file(p, ec) || ec) return false;
  const uintmax_t size = fs::file_size(p, ec);
  if (ec || size > 0xFFFFFFFFu) return false;
  const size_t slash = FullName.find_last_of("/\\");
  Path = slash == AnsiString::npos ? AnsiString() : FullName.substr(0, slash + 1);
  Name = slash == AnsiString::npos ? FullName : FullName.substr(slash + 1);
  Size = static_cast<uint32_t>(size);
  return true;
}

// ---- receiving

TicqDCRecvFile::TicqDCRecvFile(TicqDCM& Owner, TDirectUserRec* User, const TFTRequestRec& Request)
    : TicqBaseDC(Owner, std::make_unique<TMySocket>(), User, true),
      server_(std::make_unique<TSrvSocket>()),
      request_(Request) {
  server_->OnConnect = [this](TObject*, std::unique_ptr<TMySocket>& Socket) {
    Busy busy(*this);
    OnAccept(Socket);
  };
}

TicqDCRecvFile::~TicqDCRecvFile() {
  server_->OnConnect = nullptr;
  server_->StopServer();
}

uint16_t TicqDCRecvFile::Listen() {
  port_ = TicqDCM::Listen(*server_);
  return port_;
}

bool TicqDCRecvFile::Start() {
  return port_ != 0 && (server_->Active() || server_->StartServer(port_));
}

void TicqDCRecvFile::Stop() {
  if (!clientConnected_) {
    server_->StopServer();
  } else {
    socket_->Disconnect();
  }
}

void TicqDCRecvFile::OnAccept(std::unique_ptr<TMySocket>& Socket) {
  // One sender per transfer: later callers are turned away.
  if (clientConnected_ || detached_) return;
  server_->StopServer();
  clientConnected_ = true;
  socket_ = std::move(Socket);
  BindSocket();
  Touch();
}

bool TicqDCRecvFile::HandlePacket(const uint8_t* Frame, uint32_t Len) {
  auto alive = alive_;
  owner_.Dump(Frame, Len, true, uin_);
  if (!*alive || detached_) return true;
  if (Len < 3) return false;
  // Blocks, the bulk of a transfer, are taken where they lie.
  if (Frame[2] == PEER_FILE_DATA) return HandleData(Frame, Len);
  TRawPkt r;
  PktInitRaw(r);
  PktAddArrBuf(r, Frame + 2, Len - 2);
  r.Len = 1;
  switch (Frame[2]) {
    case PEER_FILE_INIT: {
      // Nothing of a transfer counts before the sender has passed the
      // handshake's checks.
      if (!verified_) {
        PacketError();
        return true;
      }
      PktSkip(r, 4);
      fileCount_ = GetLInt(r, 4);
      totalSize_ = GetLInt(r, 4);
      speed_ = GetLInt(r, 4);
      nick_ = GetLNTS(r);
      initReceived_ = true;
      TRawPkt ack;
      CreatePEER_FILEINITACK(ack, speed_, nick_);
      if (!SendData(ack) || !*alive || detached_) return true;
      owner_.HandleDCEvent(this, DC_EVENT_FT_INIT);
      return true;
    }
    case PEER_FILE_START: {
      if (!initReceived_) {
        PacketError();
        return true;
      }
      r.Len = 2;
      fileName_ = SafePeerFileName(GetLNTS(r));
      GetLNTS(r);
      fileSize_ = GetLInt(r, 4);
      received_ = 0;
      inFile_ = true;
      startRec_ = TFTStartRec{uin_, fileCount_, 0, speed_};
      owner_.HandleDCEvent(this, DC_EVENT_FT_START);
      return true;
    }
    default:
      return HandleHandshake(Frame, Len);
  }
}

bool TicqDCRecvFile::HandleData(const uint8_t* Frame, uint32_t Len) {
  auto alive = alive_;
  if (!inFile_) {
    PacketError();
    return true;
  }
  // Bytes beyond the announced size are not the file's.
  dataLen_ = std::min(Len - 3, fileSize_ - received_);
  data_ = Frame + 3;
  received_ += dataLen_;
  lastPacket_ = received_ >= fileSize_;
  if (lastPacket_) inFile_ = false;
  owner_.HandleDCEvent(this, DC_EVENT_FT_DATA);
  // The handler may have freed the component, and this connection with it.
  if (!*alive) return true;
  data_ = nullptr;
  if (detached_ || !lastPacket_) return true;
  if (++filesDone_ >= fileCount_) {
    Finish(false);
    if (!*alive || detached_) return true;
  }
  if (fileCount_ == 1) {
    TicqBaseDC* self = this;
    owner_.DeleteDC(self);
  }
  return true;
}

void TicqDCRecvFile::Finish(bool Aborted) {
  if (finished_) return;
  finished_ = true;
  aborted_ = Aborted;
  owner_.HandleDCEvent(this, DC_EVENT_FT_FINISH);
}

void TicqDCRecvFile::HandleClosed() {
  if (detached_) return;
  auto alive = alive_;
  // A sender that goes away (cancels, is killed, breaks the protocol) before
  // the last block has ended the transfer.
  Finish(true);
  if (*alive && !detached_) owner_.DropConnection(this);
}

// ---- sending

TicqDCSendFile::TicqDCSendFile(TicqDCM& Owner, TDirectUserRec* User, const TSendFileRec& Rec)
    : TicqBaseDC(Owner, std::make_unique<TMySocket>(), User, false),
      sendTimer_(std::make_unique<TTHreadTimer>()),
      rec_(Rec) {
  sendTimer_->SetInterval(1);
  sendTimer_->OnTimer = [this](TObject*) {
    Busy busy(*this);
    Tick();
  };
}

TicqDCSendFile::~TicqDCSendFile() {
  sendTimer_->SetActive(false);
  sendTimer_->OnTimer = nullptr;
}

bool TicqDCSendFile::Start() {
  if (started_) return false;
  started_ = true;
  socket_->Host = WSockAddrToIp(user_->ExtIP);
  socket_->Port = peerPort_;
  socket_->Connect();
  if (!turnAway_) Raise(DC_EVENT_SEND_START);
  return true;
}

void TicqDCSendFile::Stop() {
  sendTimer_->SetActive(false);
  socket_->Disconnect();
}

void TicqDCSendFile::Raise(int Code) {
  owner_.HandleDCEvent(this, Code);
}

void TicqDCSendFile::HandleConnect() {
  if (detached_) return;
  if (turnAway_) {
    TicqBaseDC* self = this;
    owner_.DeleteDC(self);
    return;
  }
  sending_ = active_ = aborted_ = initSent_ = false;
  Touch();
  // A sender waiting for room goes on as soon as its queue has left, without
  // waiting for the next tick.
  socket_->OnDataSent = [this](TObject*) {
    Busy busy(*this);
    if (!detached_ && sendTimer_->Active()) Tick();
  };
  TRawPkt pkt;
  CreatePEER_INIT(pkt, user_->Cookie, user_->UIN, proxy_.ProxyType, owner_.IntIP(), owner_.ExtIP(), port_,
                  ownUIN_);
  SendData(pkt);
}

bool TicqDCSendFile::HandlePacket(const uint8_t* Frame, uint32_t Len) {
  auto alive = alive_;
  owner_.Dump(Frame, Len, true, uin_);
  if (!*alive || detached_) return true;
  if (Len < 3) return false;
  TRawPkt pkt;
  switch (Frame[2]) {
    case PEER_INIT: {
      if (initSent_) return true;
      // The receiver names itself and carries the cookie this client
      // announced, as in the handshake of message connections.
      TRawPkt r;
      PktInitRaw(r);
      PktAddArrBuf(r, Frame + 2, Len - 2);
      r.Len = 5;
      const uint32_t dest = GetLInt(r, 4);
      PktSkip(r, 6);
      const uint32_t sender = GetLInt(r, 4);
      PktSkip(r, 13);
      const uint32_t cookie = GetInt(r, 4);
      if (dest != ownUIN_ || sender != uin_ || cookie != owner_.OwnCookie()) {
        OnIntError(this, ERR_INTERNAL, kPeerErrSecurity);
        if (*alive && !detached_) HandleClosed();
        return true;
      }
      verified_ = true;
      CreatePEER_ACK(pkt);
      if (!SendData(pkt) || !*alive || detached_) return true;
      CreatePEER_FILE_INIT(pkt, rec_.FileCount, rec_.TotalSize, rec_.Speed, rec_.Nick);
      if (!SendData(pkt) || !*alive || detached_) return true;
      initSent_ = true;
      return true;
    }
    case PEER_FILEINITACK:
      // The receiver's PEER_ACK starts with the same byte and comes before
      // FILE_INIT went out.
      if (!initSent_ || startSent_) return true;
      CreatePEER_FILE_START(pkt, rec_.FileName, rec_.FileSize, rec_.Speed);
      if (!SendData(pkt) || !*alive || detached_) return true;
      startSent_ = true;
      active_ = true;
      return true;
    case PEER_FILE_INIT2:
      if (startSent_ && !sendTimer_->Active()) sendTimer_->SetActive(true);
      return true;
    default:
      return false;
  }
}

bool TicqDCSendFile::LastFile() const {
  return rec_.FileIndex + 1 >= rec_.FileCount || rec_.FileIndex + 1 >= rec_.Files.size();
}

bool TicqDCSendFile::FinishFile() {
  auto alive = alive_;
  sending_ = true;
  dataLen_ = 0;
  isLast_ = false;
  Raise(DC_EVENT_SEND_DATA);
  if (!*alive || detached_) return false;
  ++rec_.FileIndex;
  nextFile_ = false;
  Raise(DC_EVENT_SEND_FINISH);
  return *alive && !detached_;
}

void TicqDCSendFile::Tick() {
  sendTimer_->SetActive(false);
  if (detached_ || !socket_->IsConnected()) return;
  auto alive = alive_;
  TRawPkt pkt;
  if (nextFile_) {
    // The transfer is done only once its last bytes have left: a released
    // connection sends its rest for a second at most, which a slow line may
    // not be enough for.
    if (LastFile() && QueuedBytes(*socket_) > 0) {
      sendTimer_->SetActive(true);
      return;
    }
    if (!FinishFile()) return;
    if (rec_.FileIndex >= rec_.FileCount || rec_.FileIndex >= rec_.Files.size()) {
      done_ = true;
      // A released socket still sends what it has queued before it closes.
      TicqBaseDC* self = this;
      owner_.DeleteDC(self);
      return;
    }
    if (!DescribeFile(rec_.Files[rec_.FileIndex], rec_.FilePath, rec_.FileName, rec_.FileSize)) {
      HandleClosed();
      return;
    }
    Raise(DC_EVENT_SEND_START);
    if (!*alive || detached_) return;
    CreatePEER_FILE_START(pkt, rec_.FileName, rec_.FileSize, rec_.Speed);
    if (!SendData(pkt)) return;
    active_ = true;
    return;
  }
  // Blocks go out for as long as the socket takes them; only a full queue
  // waits for the next tick.
  while (QueuedBytes(*socket_) + batch_.size() <= kSendQueueMax) {
    sending_ = true;
    dataLen_ = kNoBlock;
    isLast_ = false;
    Raise(DC_EVENT_SEND_DATA);
    if (!*alive || detached_) return;
    // No handler filled the block: there is nothing to send, and the transfer
    // stops.
    if (dataLen_ == kNoBlock) {
      FlushBatch();
      return;
    }
    // Each block is one frame, an empty one too.
    if (!BatchBlock(buffer_.data(), std::min(dataLen_, kFileBlockMax)) || !*alive || detached_) return;
    if (isLast_) {
      nextFile_ = true;
      active_ = false;
      break;
    }
  }
  if (!FlushBatch()) return;
  sendTimer_->SetActive(true);
}

bool TicqDCSendFile::BatchBlock(const uint8_t* Data, uint32_t Len) {
  if (batch_.size() + 3 + Len > TNetBuffer::MaxPacket && !FlushBatch()) return false;
  const size_t at = batch_.size();
  const uint32_t frameLen = 1 + Len;
  batch_.push_back(static_cast<uint8_t>(frameLen));
  batch_.push_back(static_cast<uint8_t>(frameLen >> 8));
  batch_.push_back(PEER_FILE_DATA);
  batch_.insert(batch_.end(), Data, Data + Len);
  Touch();
  auto alive = alive_;
  owner_.Dump(batch_.data() + at, 2 + frameLen, false, uin_);
  return *alive && !detached_;
}

bool TicqDCSendFile::FlushBatch() {
  if (batch_.empty()) return !detached_;
  if (detached_) return false;
  if (!socket_->IsConnected()) {
    batch_.clear();
    HandleClosed();
    return false;
  }
  socket_->SendData(batch_.data(), static_cast<uint32_t>(batch_.size()));
  batch_.clear();
  return true;
}

void TicqDCSendFile::Cancel() {
  sendTimer_->SetActive(false);
  Stop();
  TicqBaseDC* self = this;
  owner_.DeleteDC(self);
  if (done_) return;
  done_ = true;
  active_ = false;
  aborted_ = true;
  Raise(DC_EVENT_SEND_FINISH);
}

void TicqDCSendFile::HandleClosed() {
  if (detached_) return;
  auto alive = alive_;
  sendTimer_->SetActive(false);
  if (started_ && !done_ && !turnAway_) {
    done_ = true;
    if (nextFile_ && LastFile() && QueuedBytes(*socket_) == 0) {
      // The receiver closed after the last block of the last file had left:
      // the transfer is complete.
      if (!FinishFile()) return;
    } else {
      active_ = false;
      aborted_ = true;
      Raise(DC_EVENT_SEND_FINISH);
      if (!*alive || detached_) return;
    }
  }
  owner_.DropConnection(this);
}

// ---- the manager's file operations

bool TicqDCM::SetFileRecord(uint32_t UIN, const TSendFileRec& Rec, uint16_t RequestSeq) {
  // A transfer to the peer still under way ends, reported as aborted.
  auto alive = alive_;
  StopFileSending(UIN);
  if (!*alive) return false;
  TDirectUserRec* u = FindUser(UIN);
  if (!u) return false;
  DeleteDC(u->SendFile);
  auto c = std::make_unique<TicqDCSendFile>(*this, u, Rec);
  c->requestSeq_ = RequestSeq;
  u->SendFile = Add(std::move(c));
  return true;
}

bool TicqDCM::AddFileUser(uint32_t UIN, uint16_t& Port, const TFTRequestRec& RequestRec) {
  // So does a transfer from the peer still under way.
  auto alive = alive_;
  StopFileReceiving(UIN);
  if (!*alive) return false;
  TDirectUserRec* u = FindUser(UIN);
  if (!u) return false;
  DeleteDC(u->ReceiveFile);
  auto c = std::make_unique<TicqDCRecvFile>(*this, u, RequestRec);
  const uint16_t port = c->Listen();
  if (port == 0) return false;
  Port = port;
  c->request_.Port = port;
  u->ReceiveFile = Add(std::move(c));
  return true;
}

void TicqDCM::AddSendFileUser(uint32_t UIN, uint16_t Port, uint16_t Seq) {
  TDirectUserRec* u = FindUser(UIN);
  if (!u) return;
  auto* c = static_cast<TicqDCSendFile*>(u->SendFile);
  if (!c) {
    // The request was cancelled before this answer: the receiver listens for
    // a sender that is not coming, and a connection that closes at once tells
    // it so. (An answer to a request that a newer one replaced is only
    // ignored: the receiver ends its wait when it accepts the newer request,
    // and may listen for that one on the same port.)
    if (Port == 0) return;
    auto away = std::make_unique<TicqDCSendFile>(*this, u, TSendFileRec{});
    away->turnAway_ = true;
    away->peerPort_ = Port;
    Add(std::move(away))->Start();
    return;
  }
  if (c->Started() || Seq != c->requestSeq_) return;
  c->peerPort_ = Port;
  c->peerSeq_ = Seq;
  c->Start();
}

void TicqDCM::FileRefused(uint32_t UIN, uint16_t Seq) {
  TDirectUserRec* u = FindUser(UIN);
  auto* c = u ? static_cast<TicqDCSendFile*>(u->SendFile) : nullptr;
  if (!c || c->Started() || Seq != c->requestSeq_) return;
  auto alive = c->alive_;
  c->aborted_ = true;
  c->done_ = true;
  HandleDCEvent(c, DC_EVENT_SEND_FINISH);
  if (*alive && !c->detached_) DropConnection(c);
}

void TicqDCM::StopFileSending(uint32_t UIN) {
  TDirectUserRec* u = FindUser(UIN);
  if (!u || !u->SendFile) return;
  auto* c = static_cast<TicqDCSendFile*>(u->SendFile);
  // The connection is unhooked before its last event, which runs while it is
  // held for it.
  TicqBaseDC::Busy busy(*c);
  c->Cancel();
}

void TicqDCM::StopFileReceiving(uint32_t UIN) {
  TDirectUserRec* u = FindUser(UIN);
  if (!u || !u->ReceiveFile) return;
  auto* c = static_cast<TicqDCRecvFile*>(u->ReceiveFile);
  TicqBaseDC::Busy busy(*c);
  c->Stop();
  DeleteDC(u->ReceiveFile);
  c->Finish(true);
}

void TicqDCM::EndWaitingTransfers(uint32_t UIN) {
  TDirectUserRec* u = FindUser(UIN);
  if (!u) return;
  auto alive = alive_;
  if (u->SendFile && !static_cast<TicqDCSendFile*>(u->SendFile)->Started()) {
    StopFileSending(UIN);
    if (!*alive) return;
    u = FindUser(UIN);
  }
  if (u && u->ReceiveFile && !static_cast<TicqDCRecvFile*>(u->ReceiveFile)->ClientConnected())
    StopFileReceiving(UIN);
}

void TicqDCM::StopTransfers() {
  std::vector<uint32_t> uins;
  for (auto& u : users_)
    if (u->SendFile || u->ReceiveFile) uins.push_back(u->UIN);
  for (uint32_t uin : uins)
    if (!StopFileTransfers(uin)) return;
}

bool TicqDCM::StopFileTransfers(uint32_t UIN) {
  auto alive = alive_;
  StopFileSending(UIN);
  if (!*alive) return false;
  StopFileReceiving(UIN);
  return *alive;
}

bool TicqDCM::SendDataFile(uint32_t UIN, const TRawPkt& Pkt) {
  TDirectUserRec* u = FindUser(UIN);
  if (!u || !u->ReceiveFile) return false;
  return u->ReceiveFile->SendData(Pkt);
}

void TicqDCM::HandleDCEvent(TicqBaseDC* Connection, int Code) {
  const uint32_t uin = Connection->UIN();
  switch (Code) {
    case DC_EVENT_FT_INIT: {
      auto* r = static_cast<TicqDCRecvFile*>(Connection);
      if (auto h = OnFTInit) h(this, uin, r->fileCount_, r->totalSize_, r->speed_, r->nick_);
      break;
    }
    case DC_EVENT_FT_START: {
      auto* r = static_cast<TicqDCRecvFile*>(Connection);
      if (auto h = OnFTStart) h(this, r->startRec_, r->fileName_, r->fileSize_, r->speed_);
      break;
    }
    case DC_EVENT_FT_DATA: {
      auto* r = static_cast<TicqDCRecvFile*>(Connection);
      if (auto h = OnFTFileData) h(this, uin, r->data_, r->dataLen_, r->lastPacket_);
      break;
    }
    case DC_EVENT_FT_FINISH: {
      auto* r = static_cast<TicqDCRecvFile*>(Connection);
      if (auto h = OnFTFinish) h(this, uin, r->aborted_);
      break;
    }
    case DC_EVENT_SEND_START: {
      auto* s = static_cast<TicqDCSendFile*>(Connection);
      if (auto h = OnSendFileStart) h(this, uin, s->rec_);
      break;
    }
    case DC_EVENT_SEND_DATA: {
      auto* s = static_cast<TicqDCSendFile*>(Connection);
      if (auto h = OnSendFileData) h(this, uin, s->buffer_.data(), s->dataLen_, s->isLast_);
      break;
    }
    case DC_EVENT_SEND_FINISH: {
      auto* s = static_cast<TicqDCSendFile*>(Connection);
      if (auto h = OnSendFileFinish) h(this, uin, s->rec_, s->aborted_);
      break;
    }
    default:
      break;
  }
}

}  // namespace icq
