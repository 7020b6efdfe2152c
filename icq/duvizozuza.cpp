#include "icq/duvizozuza.h"

#include "icq/icqlang.h"

namespace icq {

bool StatusIsInvisible(uint32_t Status) {
  return (Status & ~kStatusFlagMask) == S_INVISIBLE;
}

DUVIZozuza::DUVIZozuza(TComponent* AOwner) : TComponent(AOwner) {
  gPortRange = TPortRange{3000, 50000};
  contactList_ = std::make_unique<TStringList>();
  visibleList_ = std::make_unique<TStringList>();
  invisibleList_ = std::make_unique<TStringList>();
  infoRequests_ = std::make_unique<TStringList>();
  shortInfoRequests_ = std::make_unique<TStringList>();

  net_ = std::make_unique<TICQNet>();
  net_->OnError = [this](TObject* Sender, TErrorType Type, const AnsiString& Msg) {
    OnIntError(Sender, Type, Msg);
  };
  net_->OnHandlePkt = [this](TFlapHdr& Flap, const uint8_t* Data) { HandlePacket(Flap, Data); };
  net_->OnDisconnect = [this](TObject* Sender) { FTOnDisconnect(Sender); };
  net_->OnConnectError = [this](TObject* Sender) { FTOnConnectError(Sender); };
  net_->OnPktParse = [this](TObject* Sender, const void* Buffer, uint32_t Len, bool Incoming) {
    FTOnPktParse(Sender, Buffer, Len, Incoming);
  };

  if (icqPort_ == 0) icqPort_ = kDefaultICQPort;
  if (icqServer_.empty()) icqServer_ = kDefaultICQServer;

  timer_ = std::make_unique<TMyTimer>();
  timer_->SetOnTimer([this](TObject* Sender) { OnTimeout(Sender); });
  timer_->SetEnabled(false);

  Randomize();
  flapSeq_ = static_cast<uint16_t>(platform::Rng().Next(0xAAAA));
}

DUVIZozuza::~DUVIZozuza() {
  *alive_ = false;
  FreeDirectControl();
  net_->OnDisconnect = nullptr;
  net_->OnConnectError = nullptr;
  net_->OnError = nullptr;
  net_.reset();
  timer_->SetOnTimer(nullptr);
  timer_.reset();
}

void DUVIZozuza::SetErrorLanguage(TICQLangType Value) {
  errorLanguage_ = Value;
  net_->ErrorLanguage = Value;
}

void DUVIZozuza::OnIntError(TObject*, TErrorType ErrorType, const AnsiString& ErrorMsg) {
  lastError_ = ErrorMsg;
  // The application knows the component, not its inner objects, so the
  // component is the sender of every report.
  if (auto h = OnError) h(this, ErrorType, ErrorMsg);
}

const AnsiString& DUVIZozuza::ConnectionFailure() const {
  return net_->FailureText;
}

void DUVIZozuza::ReportError(TErrorType ErrorType, int Code) {
  OnIntError(this, ErrorType, ICQErrorText(errorLanguage_, Code));
}

void DUVIZozuza::Send(const TRawPkt& Pkt) {
  net_->SendData(Pkt.Data, Pkt.Len);
}

void DUVIZozuza::FTOnDisconnect(TObject* Sender) {
  // The close of the redirect is part of the log-in, which stays timed until
  // OnLogin: a BOS server that never finishes the set-up must not leave the
  // log-in hanging.
  const bool redirect = loginPending_ && closingNet_;
  if (!redirect) timer_->SetEnabled(false);
  if (!loggedIn_) {
    // A server that closes while a log-in is still on its way has ended it;
    // without a report the owner would wait for OnLogin for ever.
    if (loginPending_ && !closingNet_) FTOnConnectError(Sender);
    return;
  }
  loggedIn_ = false;
  if (auto h = OnConnectionFailed) h(this);
}

void DUVIZozuza::CloseNet() {
  closingNet_ = true;
  auto alive = alive_;
  net_->Disconnect();
  if (*alive) closingNet_ = false;
}

void DUVIZozuza::FTOnConnectError(TObject*) {
  loginPending_ = false;
  loggedIn_ = false;
  timer_->SetEnabled(false);
  if (auto h = OnConnectionFailed) h(this);
}

void DUVIZozuza::FTOnPktParse(TObject*, const void* Buffer, uint32_t BufLen, bool Incoming) {
  if (auto h = OnPktParse) h(this, Buffer, BufLen, Incoming);
}

void DUVIZozuza::FTOnDirectParse(TObject*, const void* Buffer, uint32_t BufLen, bool Incoming, uint32_t UIN) {
  if (auto h = OnPktDirectParse) h(this, Buffer, BufLen, Incoming, UIN);
}

void DUVIZozuza::InitNetICQ() {
  net_->Host = icqServer_;
  net_->Port = icqPort_;
  net_->ProxyType = proxyType_;
  net_->ProxyHost = proxyHost_;
  net_->ProxyPort = proxyPort_;
  net_->ProxyUserID = proxyUserID_;
  net_->ProxyPass = proxyPass_;
  net_->ProxyAuth = proxyAuth_;
  net_->ProxyResolve = proxyResolve_;
  net_->ErrorLanguage = errorLanguage_;
}

bool DUVIZozuza::EndTransfers() {
  if (!directControl_) return true;
  auto alive = alive_;
  directControl_->StopTransfers();
  return *alive;
}

void DUVIZozuza::FreeDirectControl() {
  if (!directControl_) return;
  // Moved out first: a handler run while the manager winds down must not
  // find it.
  std::unique_ptr<TDirectControl> dc = std::move(directControl_);
  dc->OnError = nullptr;
  dc->OnPktDump = nullptr;
  dc->OnHandle = nullptr;
  dc->OnFTInit = nullptr;
  dc->OnFTStart = nullptr;
  dc->OnFTFileData = nullptr;
  dc->OnFTFinish = nullptr;
  dc->OnSendFileStart = nullptr;
  dc->OnSendFileData = nullptr;
  dc->OnSendFileFinish = nullptr;
}

}  // namespace icq
