// The life of one log-in of DUVIZozuza: the login server's hello and reply, the
// redirect to the BOS server with the cookie, the service set-up up to OnLogin,
// status changes, keep-alive, log-off, disconnection, the connection timer and
// the registration of a new UIN.
#include "icq/clipkts.h"
#include "icq/duvizozuza.h"

namespace icq {

void DUVIZozuza::Login(uint32_t Status, bool BirthdayFlag) {
  // Transfers of an earlier log-in end with it, and the application hears of
  // each.
  if (!EndTransfers()) return;
  FreeDirectControl();
  if (!disableDirectConnections_) NewDirectControl();
  peerSeq_ = static_cast<uint16_t>(platform::Rng().Next(65535));
  metaSeq_ = 2;
  loginCookie_.clear();
  firstConnect_ = true;
  currentStatus_ = BirthdayFlag ? Status | S_BIRTHDAY : Status;
  loggedIn_ = false;
  registering_ = false;
  loginPending_ = true;
  ratesRequested_ = false;
  ++loginAttempt_;
  InitNetICQ();
  timer_->SetInterval(uint32_t(connectionTimeout_) * 1000);
  timer_->SetEnabled(false);
  if (connectionTimeout_ != 0) timer_->SetEnabled(true);
  net_->Connect();
}

void DUVIZozuza::RegisterNewUIN(const AnsiString& Password) {
  registering_ = true;
  registerPassword_ = Password;
  loggedIn_ = false;
  loginPending_ = true;
  ++loginAttempt_;
  InitNetICQ();
  timer_->SetInterval(uint32_t(connectionTimeout_) * 1000);
  // Off first, so that the countdown starts now even if a timer was running.
  timer_->SetEnabled(false);
  timer_->SetEnabled(true);
  net_->Connect();
}

void DUVIZozuza::LogOff() {
  TRawPkt pkt;
  CreateCLI_GOODBYE(pkt, flapSeq_);
  Send(pkt);
  // No pause is needed before closing: a released socket still sends what it
  // has queued before it closes.
  auto alive = alive_;
  Disconnect();
  if (!*alive || !EndTransfers()) return;
  FreeDirectControl();
  timer_->SetEnabled(false);
  if (auto h = OnLogOff) h(this);
}

void DUVIZozuza::Disconnect() {
  auto alive = alive_;
  loginPending_ = false;
  // The close below is ours, and its report is the one raised here: the
  // connection's end must not report it as well.
  loggedIn_ = false;
  timer_->SetEnabled(false);
  CloseNet();
  if (!*alive) return;
  if (auto h = OnConnectionFailed) h(this);
}

void DUVIZozuza::SetStatus(uint32_t Status) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  const bool wasInvisible = StatusIsInvisible(currentStatus_);
  const bool willBeInvisible = StatusIsInvisible(Status);
  if (wasInvisible && !willBeInvisible) {
    SendUinList(0x09, 0x07, UinTexts(invisibleList_.get()));
  } else if (willBeInvisible && !wasInvisible) {
    SendUinList(0x09, 0x05, UinTexts(visibleList_.get()));
  }
  CreateCLI_SETSTATUS_SHORT(pkt, Status, flapSeq_);
  Send(pkt);
  currentStatus_ = Status;
}

void DUVIZozuza::SendKeepAlive() {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_KEEPALIVE(pkt, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::OnTimeout(TObject*) {
  auto alive = alive_;
  loginPending_ = false;
  timer_->SetEnabled(false);
  CloseNet();
  if (!*alive) return;
  const uint32_t attempt = loginAttempt_;
  ReportError(ERR_CONNTIMEOUT, 9);
  if (!*alive || attempt != loginAttempt_) return;
  if (auto h = OnConnectionFailed) h(this);
}

void DUVIZozuza::HandleHello(const TFlapHdr& Flap) {
  if (Flap.DataLen == 4) {
    TRawPkt pkt;
    if (registering_) {
      CreateCLI_HELLO(pkt, flapSeq_);
      Send(pkt);
      CreateCLI_REGISTERUSER(pkt, registerPassword_, flapSeq_);
      Send(pkt);
    } else if (firstConnect_) {
      CreateCLI_IDENT(pkt, uin_, password_, flapSeq_);
      Send(pkt);
    } else {
      CreateCLI_COOKIE(pkt, loginCookie_, flapSeq_);
      Send(pkt);
    }
  }
  firstConnect_ = false;
}

void DUVIZozuza::HandleLoginReply(TRawPkt& Pkt) {
  auto alive = alive_;
  const uint32_t attempt = loginAttempt_;
  // Reports the failure, runs the failure path and drops the connection. A
  // handler that has started a new log-in meanwhile owns the connection now.
  auto fail = [&](TErrorType Type, int Code, bool Drop) {
    if (Code != 0) {
      ReportError(Type, Code);
      if (!*alive || attempt != loginAttempt_) return;
    }
    FTOnConnectError(this);
    if (!*alive || attempt != loginAttempt_) return;
    if (Drop) CloseNet();
  };

  if (loggedIn_ || registering_) {
    fail(ERR_PROTOCOL, 0, true);
    return;
  }
  uint16_t type = 0;
  GetTLVStr(Pkt, type);
  if (type != 1) {
    fail(ERR_PROTOCOL, 5, true);
    return;
  }
  const AnsiString address = GetTLVStr(Pkt, type);
  if (type == 4) {
    // The server closes the connection itself.
    fail(ERR_LOGIN, 6, false);
    return;
  }
  if (type == 8) {
    fail(ERR_LOGIN, 7, false);
    return;
  }
  if (type != 5) {
    fail(ERR_PROTOCOL, 5, true);
    return;
  }
  loginCookie_ = GetTLVStr(Pkt, type);
  if (type != 6) {
    fail(ERR_PROTOCOL, 5, true);
    return;
  }

  TRawPkt pkt;
  CreateCLI_CLOSE(pkt, flapSeq_);
  Send(pkt);
  CloseNet();
  if (!*alive) return;
  InitNetICQ();
  const size_t colon = address.find(':');
  uint32_t port = 0;
  if (colon == AnsiString::npos || !TryStrToUInt32(address.substr(colon + 1), port) || port == 0 ||
      port > 0xFFFF) {
    fail(ERR_PROTOCOL, 5, false);
    return;
  }
  net_->Host = address.substr(0, colon);
  net_->Port = static_cast<uint16_t>(port);
  net_->Connect();
}

void DUVIZozuza::HSnac0103(TRawPkt&) {
  TRawPkt pkt;
  CreateCLI_FAMILIES(pkt, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::RequestRates() {
  if (ratesRequested_) return;
  ratesRequested_ = true;
  TRawPkt pkt;
  CreateCLI_RATESREQUEST(pkt, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::HSnac0107(TRawPkt&) {
  TRawPkt pkt;
  for (auto build : {CreateCLI_ACKRATES, CreateCLI_SETICBM, CreateCLI_REQINFO, CreateCLI_REQLOCATION,
                     CreateCLI_REQBUDDY, CreateCLI_REQICBM, CreateCLI_REQBOS}) {
    build(pkt, flapSeq_);
    Send(pkt);
  }
}

void DUVIZozuza::HSnac0903(TRawPkt&) {
  TRawPkt pkt;
  CreateCLI_SETUSERINFO(pkt, flapSeq_);
  Send(pkt);
  for (int i = 0; i < contactList_->Count(); ++i) {
    CreateCLI_ADDCONTACT(pkt, contactList_->Strings(i), flapSeq_);
    Send(pkt);
  }
  if (StatusIsInvisible(currentStatus_)) {
    SendUinList(0x09, 0x05, UinTexts(visibleList_.get()));
  } else {
    SendUinList(0x09, 0x07, UinTexts(invisibleList_.get()));
  }
  dcCookie_ = platform::Rng().Next(0x7FFFFFFF);
  if (directControl_) {
    // The online notice hands the announced cookie's bytes to peers read
    // little-endian: that is the number they hold and present back.
    directControl_->SetOwnCookie(Swap32(dcCookie_));
    const uint32_t port = proxyType_ == P_NONE ? directControl_->ListenPort() : 0;
    CreateCLI_SETSTATUS(pkt, currentStatus_, GetLocalIP(), port, proxyType_, dcCookie_, flapSeq_);
  } else {
    CreateCLI_SETSTATUS(pkt, currentStatus_, 0, 0, proxyType_, 0, flapSeq_);
  }
  Send(pkt);
  CreateCLI_READY(pkt, flapSeq_);
  Send(pkt);
  loggedIn_ = true;
  loginPending_ = false;
  timer_->SetEnabled(false);
  infoRequests_->Clear();
  shortInfoRequests_->Clear();
  if (auto h = OnLogin) h(this);
}

void DUVIZozuza::HSnac1701(TRawPkt&) {
  // The registration has its answer: the time-out no longer applies.
  if (registering_) {
    timer_->SetEnabled(false);
    loginPending_ = false;
  }
  if (auto h = OnNewUINRefused) h(this);
}

void DUVIZozuza::HSnac1705(TRawPkt& Pkt) {
  if (registering_) {
    timer_->SetEnabled(false);
    loginPending_ = false;
  }
  if (GetInt(Pkt, 2) != 1) return;
  PktSkip(Pkt, 44);
  const uint32_t uin = GetLInt(Pkt, 4);
  if (auto h = OnNewUINRegistered) h(this, UIntToStr(uin));
}

}  // namespace icq
