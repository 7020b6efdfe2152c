// Direct connections of DUVIZozuza: the manager of each log-in with its
// events bound to the component's, the peer packets the application sends,
// the file-transfer requests and answers, and HDirectMsg, which turns every
// peer packet the handshake did not take into the component's events.
#include <memory>

#include "icq/duvizozuza.h"
#include "icq/icqft.h"
#include "icq/voruduzitext.h"

namespace icq {

void DUVIZozuza::NewDirectControl() {
  directControl_ = icq::CreateDirectControl(uin_);
  TDirectControl& dc = *directControl_;
  dc.OnError = [this](TObject* Sender, TErrorType Type, const AnsiString& Msg) {
    OnIntError(Sender, Type, Msg);
  };
  dc.OnPktDump = [this](TObject* Sender, const void* Buffer, uint32_t Len, bool Incoming, uint32_t UIN) {
    FTOnDirectParse(Sender, Buffer, Len, Incoming, UIN);
  };
  dc.OnHandle = [this](TObject* Sender, uint32_t UIN, const uint8_t* Pkt, uint32_t Len) {
    HDirectMsg(Sender, UIN, Pkt, Len);
  };
  dc.OnFTInit = [this](TObject*, uint32_t UIN, uint32_t Count, uint32_t Total, uint32_t Speed,
                       const AnsiString& Nick) {
    if (auto h = OnFTInit) h(this, UIN, Count, Total, Speed, Nick);
  };
  dc.OnFTStart = [this](TObject*, TFTStartRec& Rec, const AnsiString& Name, uint32_t Size, uint32_t Speed) {
    if (auto h = OnFTStart) h(this, Rec, Name, Size, Speed);
  };
  dc.OnFTFileData = [this](TObject*, uint32_t UIN, const void* Data, uint32_t Len, bool Last) {
    if (auto h = OnFTFileData) h(this, UIN, Data, Len, Last);
  };
  dc.OnFTFinish = [this](TObject*, uint32_t UIN, bool Aborted) {
    if (auto h = OnFTFinish) h(this, UIN, Aborted);
  };
  dc.OnSendFileStart = [this](TObject*, uint32_t UIN, TSendFileRec& Rec) {
    if (auto h = OnSendFileStart) h(this, UIN, Rec);
  };
  // Without a handler the block stays unfilled and the sender stops.
  dc.OnSendFileData = [this](TObject*, uint32_t UIN, void* Data, uint32_t& Len, bool& Last) {
    if (auto h = OnSendFileData) h(this, UIN, Data, Len, Last);
  };
  dc.OnSendFileFinish = [this](TObject*, uint32_t UIN, TSendFileRec& Rec, bool Aborted) {
    if (auto h = OnSendFileFinish) h(this, UIN, Rec, Aborted);
  };
  TDirectProxySettings proxy;
  proxy.ProxyType = proxyType_;
  proxy.ProxyHost = proxyHost_;
  proxy.ProxyPort = proxyPort_;
  proxy.ProxyUserID = proxyUserID_;
  proxy.ProxyAuth = proxyAuth_;
  proxy.ProxyPass = proxyPass_;
  proxy.ProxyResolve = proxyResolve_;
  dc.SetProxy(proxy);
}

uint16_t& DUVIZozuza::NextPeerSeq() {
  if (peerSeq_ == 0) peerSeq_ = 1;
  return peerSeq_;
}

// ---- requests

uint16_t DUVIZozuza::SendMessageDirect(uint32_t UIN, const AnsiString& Msg, bool RTFFormat) {
  // A text is sent whole or not at all: the peer would take a cut one for all
  // of it.
  if (!directControl_ || Msg.size() > PeerMsgRoom(RTFFormat)) return 0;
  TRawPkt pkt;
  const uint16_t seq = CreatePEER_MSG(pkt, Msg, RTFFormat, NextPeerSeq());
  return directControl_->SendData(UIN, pkt) ? seq : 0;
}

uint16_t DUVIZozuza::SendContactsDC(uint32_t UIN, const TStrings* Contacts) {
  if (!directControl_ || !PeerContactsFit(Contacts)) return 0;
  TRawPkt pkt;
  const uint16_t seq = CreatePEER_CONTACTS(pkt, Contacts, NextPeerSeq());
  return directControl_->SendData(UIN, pkt) ? seq : 0;
}

uint16_t DUVIZozuza::RequestContactsDC(uint32_t UIN, const AnsiString& Reason) {
  if (!directControl_ || !PeerContactReqFits(Reason)) return 0;
  TRawPkt pkt;
  const uint16_t seq = CreatePEER_CONTACTREQ(pkt, Reason, NextPeerSeq());
  return directControl_->SendData(UIN, pkt) ? seq : 0;
}

bool DUVIZozuza::DirectConnectionEstabilished(uint32_t UIN) {
  return directControl_ && directControl_->ConnectionEstabilished(UIN);
}

uint16_t DUVIZozuza::SendFileDC(uint32_t UIN, const AnsiString& Files, const AnsiString& Description) {
  if (!directControl_) return 0;
  TStringList lines;
  lines.SetText(Files);
  TSendFileRec rec;
  rec.UIN = UIN;
  uint64_t total = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    if (lines.Strings(i).empty()) continue;
    AnsiString path, name;
    uint32_t size = 0;
    // The receiver is promised every file's size up front: a file that
    // cannot be read is refused here instead of failing halfway.
    if (!DescribeFile(lines.Strings(i), path, name, size)) return 0;
    if (rec.Files.empty()) {
      rec.FilePath = path;
      rec.FileName = name;
      rec.FileSize = size;
    }
    rec.Files.push_back(lines.Strings(i));
    total += size;
  }
  if (rec.Files.empty() || total > 0xFFFFFFFFu) return 0;
  if (!PeerFileTextsFit(Description, rec.FileName, AnsiString())) return 0;
  rec.FileIndex = 0;
  rec.FileCount = static_cast<uint32_t>(rec.Files.size());
  rec.TotalSize = static_cast<uint32_t>(total);
  rec.Description = Description;
  rec.Port = FindBindPort();
  rec.Speed = 100;
  // The request takes a sequence of its own, so that its acknowledgement
  // cannot be mistaken for that of the next message, nor the answer to an
  // earlier request for the answer to this one.
  const uint16_t seq = NextPeerSeq()++;
  if (!directControl_->SetFileRecord(UIN, rec, seq)) return 0;
  TRawPkt pkt;
  CreatePEER_MSG_FILE(pkt, rec, seq);
  auto alive = alive_;
  if (directControl_->SendData(UIN, pkt)) return seq;
  if (*alive && directControl_) directControl_->StopFileSending(UIN);
  return 0;
}

void DUVIZozuza::SendFileCancel(uint32_t UIN) {
  if (directControl_) directControl_->StopFileSending(UIN);
}

bool DUVIZozuza::FTResponse(TFTRequestRec& RequestRec, bool Accept, const AnsiString& Reason) {
  if (!directControl_) return false;
  TRawPkt pkt;
  if (RequestRec.ViaServer) {
    if (!loggedIn_) return false;
    if (!Accept) {
      CreateCLI_SENDMSG_FILEDECLINE(pkt, RequestRec, Reason, flapSeq_);
      Send(pkt);
      return true;
    }
  } else if (!Accept) {
    if (!PeerFileTextsFit(RequestRec.Description, RequestRec.FileName, Reason)) return false;
    // A refusal needs no receiving connection: nothing is to come.
    CreatePEER_FILEINIT(pkt, true, RequestRec.Description, false, Reason, RequestRec.Seq, RequestRec.FileSize,
                        0, RequestRec.FileName);
    return directControl_->SendData(RequestRec.UIN, pkt);
  }
  uint16_t port = 0;
  auto alive = alive_;
  if (!directControl_->AddFileUser(RequestRec.UIN, port, RequestRec)) {
    // The end of an earlier transfer from the peer is reported first; its
    // handler may have ended the component or the log-in.
    if (*alive && directControl_) ReportError(ERR_WARNING, 4);
    return false;
  }
  RequestRec.Port = port;
  if (RequestRec.ViaServer) {
    CreateCLI_SENDMSG_FILEACK(pkt, RequestRec, flapSeq_);
    Send(pkt);
    return true;
  }
  CreatePEER_FILEINIT(pkt, true, RequestRec.Description, true, AnsiString(), RequestRec.Seq,
                      RequestRec.FileSize, port, RequestRec.FileName);
  if (directControl_->SendData(RequestRec.UIN, pkt)) return true;
  if (*alive && directControl_) directControl_->StopFileReceiving(RequestRec.UIN);
  return false;
}

void DUVIZozuza::FTCancel(uint32_t UIN) {
  if (directControl_) directControl_->StopFileReceiving(UIN);
}

bool DUVIZozuza::FTStartResponse(const TFTStartRec& StartRec) {
  if (!directControl_) return false;
  TRawPkt pkt;
  CreatePEER_FILE_INIT2(pkt, StartRec);
  return directControl_->SendDataFile(StartRec.UIN, pkt);
}

// ---- incoming peer packets

namespace {

// A plug-in message from just after its status word: the message text, the
// first block up to the plug-in's name, the name, and the 19 bytes up to its
// data. Answers the name.
AnsiString ReadPluginName(TRawPkt& Pkt) {
  PktSkip(Pkt, 2);
  GetLNTS(Pkt);
  PktSkip(Pkt, 2 + 16 + 2);
  const AnsiString name = GetDWStr(Pkt);
  PktSkip(Pkt, 19);
  return name;
}

// A file name behind an LE16 length that counts it with two closing zeros.
AnsiString ReadFileName(TRawPkt& Pkt) {
  const uint32_t len = GetLInt(Pkt, 2);
  AnsiString name = len > 0 ? GetStr(Pkt, static_cast<uint16_t>(len - 1)) : AnsiString();
  const size_t zero = name.find('\0');
  if (zero != AnsiString::npos) name.resize(zero);
  PktSkip(Pkt, 1);
  return name;
}

void SplitAtSeparator(const AnsiString& Text, AnsiString& Before, AnsiString& After) {
  const size_t sep = Text.find(kFieldSep);
  Before = Text.substr(0, sep);
  After = sep == AnsiString::npos ? AnsiString() : Text.substr(sep + 1);
}

}  // namespace

void DUVIZozuza::HDirectMsg(TObject*, uint32_t UIN, const uint8_t* Pkt, uint32_t Len) {
  if (!directControl_ || Len < 3 || Len - 2 > kRawPktSize) return;
  TRawPkt pkt;
  PktInitRaw(pkt);
  PktAddArrBuf(pkt, Pkt + 2, Len - 2);
  if (!DecryptPak(pkt.Data, pkt.End, kPeerVersion) || pkt.Data[0] != PEER_MSG) return;
  pkt.Len = 1 + 4;
  const uint16_t command = static_cast<uint16_t>(GetLInt(pkt, 2));
  PktSkip(pkt, 2);
  const uint16_t seq = static_cast<uint16_t>(GetLInt(pkt, 2));
  PktSkip(pkt, 12);
  const uint16_t msgType = static_cast<uint16_t>(GetLInt(pkt, 2));
  const uint16_t status = static_cast<uint16_t>(GetLInt(pkt, 2));
  const uint8_t type = static_cast<uint8_t>(msgType);
  const AnsiString uin = UIntToStr(UIN);
  auto alive = alive_;

  if (command == PEER_CMD_ACK) {
    // The answer to a file request names the port to send to, or refuses.
    if (type == M_ADVANCED && KindOfPlugin(ReadPluginName(pkt)) == TPluginKind::File) {
      GetDWStr(pkt);
      const uint16_t port = static_cast<uint16_t>(GetInt(pkt, 2));
      if (status == 0 && port != 0) {
        directControl_->AddSendFileUser(UIN, port, seq);
      } else {
        directControl_->FileRefused(UIN, seq);
      }
      if (!*alive) return;
    }
    if (auto h = OnDirectPacketAck) h(this, seq);
    return;
  }
  if (command != PEER_CMD_MSG) return;

  TRawPkt out;
  if ((msgType & 0x3E0) == 0x3E0) {
    CreatePEER_AUTOMSG_ACK(out, autoAwayMessage_, msgType, seq);
    directControl_->SendData(UIN, out);
    return;
  }
  // The event waits until the acknowledgement is on its way, so that a
  // handler that ends the connection or the component cannot lose it.
  std::function<void()> event;
  if (type == M_PLAIN) {
    PktSkip(pkt, 2);
    AnsiString text = GetLNTS(pkt);
    if (convertToPlaintext_) text = Rtf2Txt(text);
    event = [this, text, uin] {
      if (auto h = OnMessageRecv) h(this, text, uin);
    };
  } else if (type == M_ADVANCED) {
    const TPluginKind kind = KindOfPlugin(ReadPluginName(pkt));
    if (kind == TPluginKind::File) {
      TFTRequestRec rec;
      rec.ViaServer = 0;
      rec.UIN = UIN;
      rec.Description = GetDWStr(pkt);
      rec.Port = static_cast<uint16_t>(GetInt(pkt, 2));
      PktSkip(pkt, 2);
      rec.FileName = SafePeerFileName(ReadFileName(pkt));
      rec.FileSize = GetLInt(pkt, 4);
      rec.Seq = seq;
      if (auto h = OnFTRequest) h(this, rec);
      return;
    }
    const AnsiString text = GetDWStr(pkt);
    switch (kind) {
      case TPluginKind::Contacts:
        event = [this, text, uin] {
          if (auto h = OnContactListRecv) {
            auto list = std::make_unique<TStringList>();
            ParseContacts(text, list.get());
            h(this, uin, std::move(list));
          }
        };
        break;
      case TPluginKind::ContactsReq:
        event = [this, text, uin] {
          if (auto h = OnContactListRequest) h(this, uin, text);
        };
        break;
      case TPluginKind::URL:
        event = [this, text, uin] {
          if (auto h = OnURLRecv) {
            AnsiString description, url;
            SplitAtSeparator(text, description, url);
            h(this, description, url, uin);
          }
        };
        break;
      default:
        break;
    }
  }
  CreatePEER_MSGACK(out, seq);
  directControl_->SendData(UIN, out);
  if (*alive && event) event();
}

}  // namespace icq
