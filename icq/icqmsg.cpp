// Messaging of DUVIZozuza through the server: the requests that send messages,
// the parsing of incoming messages with the acknowledgement sent back for
// channel-2 messages, the acknowledgements of sent messages, stored (offline)
// messages and the "added you" notice; plus the frame builders of icqmsg.h.
#include "icq/icqmsg.h"

#include <algorithm>
#include <memory>

#include "icq/duvizozuza.h"
#include "icq/peerpkts.h"
#include "icq/icqmeta.h"
#include "icq/voruduzitext.h"
#include "platform/core/clock.h"

namespace icq {

const uint8_t kCapChannel2[16] = {0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1,
                                  0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
const uint8_t kPluginFile[16] = {0xF0, 0x2D, 0x12, 0xD9, 0x30, 0x91, 0xD3, 0x11,
                                 0x8D, 0xD7, 0x00, 0x10, 0x4B, 0x06, 0x46, 0x2E};
const uint8_t kPluginContacts[16] = {0x2A, 0x0E, 0x7D, 0x46, 0x76, 0x76, 0xD4, 0x11,
                                     0xBC, 0xE6, 0x00, 0x04, 0xAC, 0x96, 0x1E, 0xA6};

namespace {

// Length of a channel-2 message block up to and including the flags byte; the
// acknowledgement sends these bytes back as they came.
constexpr uint16_t kMsgHeaderLen = 47;

// Plug-in names sent, and the English and Cyrillic (Windows-1251 bytes) names
// recognised, in the order they are tested: "Contacts" is part of the name of
// a contacts request, so the request comes first.
constexpr const char* kNameFileTransfer = "File Transfer";
constexpr const char* kNameContacts = "Contacts";
constexpr const char* kNameContactsReq = "Request For Contacts";

using PluginKind = TPluginKind;

struct PluginName {
  PluginKind Kind;
  const char* English;
  const char* Cyrillic;
};
constexpr PluginName kPluginNames[] = {
    {PluginKind::File, "File", "\xD4\xE0\xE9\xEB"},
    {PluginKind::ContactsReq, "Request For Contacts",
     "\xC7\xE0\xEF\xF0\xEE\xF1\x20\xCA\xEE\xED\xF2\xE0\xEA\xF2\xEE\xE2"},
    {PluginKind::Contacts, "Contacts", "\xCA\xEE\xED\xF2\xE0\xEA\xF2\xFB"},
    {PluginKind::URL, "Web Page Address (URL)",
     "\xCF\xEE\xF1\xEB\xE0\xF2\xFC\x20\xD1\xF1\xFB\xEB\xEA\xF3\x20\xED\xE0\x20\xE2\xE5\xE1\x2D\xF1\xF2\xF0"
     "\xE0"
     "\xED\xE8\xF6\xF3"},
};

// The fixed tails of the plug-in headers this client sends.
constexpr uint8_t kContactsHeaderTail[15] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kFileHeaderTail[15] = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

void PluginHeader(TRawPkt& Pkt, const uint8_t (&Id)[16], uint16_t Function, const AnsiString& Name,
                  const uint8_t (&Tail)[15]) {
  PktLInt(Pkt, static_cast<uint32_t>(16 + 2 + 4 + Name.size() + 15), 2);
  PktAddArrBuf(Pkt, Id, 16);
  PktInt(Pkt, Function, 2);
  PktDWStr(Pkt, Name);
  PktAddArrBuf(Pkt, Tail, 15);
}

// A text behind its LE32 length, itself behind an LE32 length that counts both.
void PluginText(TRawPkt& Pkt, const AnsiString& Text) {
  PktLInt(Pkt, static_cast<uint32_t>(Text.size() + 4), 4);
  PktDWStr(Pkt, Text);
}

// The text of a message block: an empty one is written as a one-byte text
// holding only its terminator.
void BlockText(TRawPkt& Pkt, const AnsiString& Text) {
  if (Text.empty()) {
    static constexpr uint8_t kEmpty[3] = {1, 0, 0};
    PktAddArrBuf(Pkt, kEmpty, 3);
  } else {
    PktLNTS(Pkt, Text);
  }
}

void MessageBlockHeader(TRawPkt& Pkt, uint16_t Seq2, uint8_t MsgType, uint8_t MsgFlags, uint16_t Status) {
  static constexpr uint8_t kLead[4] = {0x1B, 0x00, 0x08, 0x00};
  static constexpr uint8_t kZeros[16] = {};
  static constexpr uint8_t kMid[7] = {0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00};
  PktAddArrBuf(Pkt, kLead, 4);
  PktAddArrBuf(Pkt, kZeros, 16);
  PktAddArrBuf(Pkt, kMid, 7);
  PktInt(Pkt, Seq2, 2);
  PktLInt(Pkt, 0x000E, 2);
  PktInt(Pkt, Seq2, 2);
  PktAddArrBuf(Pkt, kZeros, 12);
  PktInt(Pkt, MsgType, 1);
  PktInt(Pkt, MsgFlags, 1);
  PktLInt(Pkt, Status, 2);
  PktLInt(Pkt, 0, 2);  // priority
}

// ---- sizes of message frames

// Bytes of a message block before its text: the header that an acknowledgement
// echoes, then status and priority.
constexpr size_t kBlockHeaderLen = kMsgHeaderLen + 4;
// A block text's bytes besides the text itself: its length and terminator (an
// empty one is 01 00 00, just as long).
constexpr size_t kBlockTextAround = 3;
// The rendezvous block before the message block: type, cookie, capability,
// TLV 0x000A, TLV 0x000F and the header of TLV 0x2711.
constexpr size_t kRendezvousAround = 2 + 8 + 16 + 6 + 4 + 4;
constexpr size_t kColoursLen = 8;
// The rich-text capability behind its LE32 length.
constexpr size_t kRtfTrailerLen = 4 + 38;
// A plug-in block's bytes besides its texts: its header (without the name) and,
// for the contacts plug-in, the two LE32 lengths of its text.
constexpr size_t kPluginHeaderAround = 2 + 16 + 2 + 4 + 15;
constexpr size_t kPluginTextAround = 4 + 4;
// The file plug-in's data part besides its two texts (the file name counted as
// a text that is not empty), and the LE32 length before it.
constexpr size_t kFileDataAround = 4 + 4 + 2 + 2 + 3 + 4 + 4;

size_t DigitsOf(uint32_t UIN) {
  return UIntToStr(UIN).size();
}

// Bytes of a message frame around the value of its message TLV: the FLAP and
// SNAC headers, the cookie, the channel, the recipient, the TLV's own header
// and the empty TLV that closes the frame.
size_t FrameAround(uint32_t UIN) {
  return TFLAPSZ + TSNACSZ + 8 + 2 + 1 + DigitsOf(UIN) + 4 + 4;
}

// The bytes left for texts in a frame whose other bytes number Used.
size_t RoomBeside(size_t Used) {
  constexpr size_t kLimit = TFLAPSZ + kMaxMessageData;
  return Used < kLimit ? kLimit - Used : 0;
}

// Text cut to Room bytes; Room shrinks by what is kept, so that texts filled
// one after the other share it in the order they stand in the frame.
AnsiString Fit(const AnsiString& Text, size_t& Room) {
  const size_t n = std::min(Text.size(), Room);
  Room -= n;
  return Text.substr(0, n);
}

// The room for the Extra bytes of a channel-2 message with an empty text.
size_t Type2ExtraRoom(uint32_t UIN) {
  return RoomBeside(FrameAround(UIN) + kRendezvousAround + kBlockHeaderLen + kBlockTextAround);
}

// The file plug-in block (header, data length and data part) without its two
// texts; the file name is counted as a text that is not empty.
size_t FileBlockAround() {
  return kPluginHeaderAround + std::char_traits<char>::length(kNameFileTransfer) + kFileDataAround;
}

// The request with its description and file name cut to the text room left
// beside the file block, filled in that order.
TFTRequestRec WithFileTextsIn(const TFTRequestRec& Rec, size_t& Room) {
  TFTRequestRec fitted = Rec;
  fitted.Description = Fit(Rec.Description, Room);
  fitted.FileName = Fit(Rec.FileName, Room);
  return fitted;
}

// The contacts text of the leading contacts of List whose text stays within
// Room bytes: a contact is sent whole or not at all, and the count says how
// many were sent.
AnsiString ContactsText(const TStrings* List, size_t Room) {
  AnsiString body;
  uint32_t count = 0;
  for (int i = 0; List && i < List->Count(); ++i) {
    const AnsiString line = List->Strings(i);
    const size_t eq = line.find('=');
    const AnsiString name = line.substr(0, eq);
    if (name.empty()) continue;
    const AnsiString value = eq == AnsiString::npos ? AnsiString() : line.substr(eq + 1);
    const AnsiString entry = name + kFieldSep + (value.empty() ? name : value) + kFieldSep;
    if (UIntToStr(count + 1).size() + 1 + body.size() + entry.size() > Room) break;
    body += entry;
    ++count;
  }
  return UIntToStr(count) + kFieldSep + body;
}

void FileData(TRawPkt& Pkt, const TFTRequestRec& Rec) {
  TRawPkt data;
  PktInitRaw(data);
  PktDWStr(data, Rec.Description);
  PktInt(data, Rec.Port, 2);
  PktInt(data, 0, 2);
  PktLNTS(data, Rec.FileName);
  PktLInt(data, Rec.FileSize, 4);
  PktLInt(data, Rec.Port, 4);

  PluginHeader(Pkt, kPluginFile, 0, kNameFileTransfer, kFileHeaderTail);
  PktLInt(Pkt, data.Len, 4);
  PktAddArrBuf(Pkt, data.Data, data.Len);
}

void Cookie(TRawPkt& Pkt, uint32_t High, uint32_t Low) {
  PktInt(Pkt, High, 4);
  PktInt(Pkt, Low, 4);
}

// Description before the first separator, URL after it; without a separator
// the whole text is the description.
void SplitURL(const AnsiString& Text, AnsiString& Description, AnsiString& URL, size_t MaxURL) {
  const size_t sep = Text.find(kFieldSep);
  Description = Text.substr(0, sep);
  URL = sep == AnsiString::npos ? AnsiString() : Text.substr(sep + 1, MaxURL);
}

// The stored date as it came, or, when its fields form no date or time, the
// nearest one that exists: a message must not be lost to a bad stamp.
TDateTime OfflineDateTime(uint16_t Year, uint8_t Month, uint8_t Day, uint8_t Hour, uint8_t Minute) {
  TDateTime date;
  if (!TryEncodeDate(Year, Month, Day, date)) {
    const uint16_t y = std::clamp<uint16_t>(Year, 1, 9999);
    const uint8_t m = std::clamp<uint8_t>(Month, 1, 12);
    uint8_t d = std::max<uint8_t>(Day, 1);
    while (!TryEncodeDate(y, m, d, date)) --d;
  }
  return date + EncodeTime(std::min<uint8_t>(Hour, 23), std::min<uint8_t>(Minute, 59), 0, 0);
}

}  // namespace

// ---- builders

size_t MessageTextRoom(uint32_t UIN) {
  // Beside the text: the first inner TLV (5 bytes), the text TLV's header and
  // its character set and subset.
  return RoomBeside(FrameAround(UIN) + 5 + 4 + 4);
}

void CreateCLI_SENDMSG(TRawPkt& Pkt, uint32_t MsgID, uint32_t UIN, const AnsiString& Msg, uint16_t& FlapSeq) {
  TRawPkt inner;
  PktInitRaw(inner);
  PktTLV(inner, 0x0501, 1, 1);
  TRawPkt text;
  PktInitRaw(text);
  PktInt(text, 0, 4);  // character set and subset
  size_t room = MessageTextRoom(UIN);
  PktStr(text, Fit(Msg, room));
  PktTLV(inner, 0x0101, text.Len, static_cast<const void*>(text.Data));

  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x04, 0x06, 0, 0);
  Cookie(Pkt, 0, MsgID);
  PktInt(Pkt, 1, 2);
  PktLStr(Pkt, UIN);
  PktTLV(Pkt, 2, inner.Len, static_cast<const void*>(inner.Data));
  PktTLV(Pkt, 6, 0, static_cast<const void*>(nullptr));
  PktFinal(Pkt);
}

void CreateCLI_SENDURL(TRawPkt& Pkt, uint32_t MsgID, uint32_t MyUIN, uint32_t UIN, const AnsiString& URL,
                       const AnsiString& Description, uint16_t& FlapSeq) {
  TRawPkt block;
  PktInitRaw(block);
  PktLInt(block, MyUIN, 4);
  PktInt(block, M_URL, 1);
  PktInt(block, 0, 1);
  size_t room = RoomBeside(FrameAround(UIN) + 4 + 1 + 1 + 3);
  PktLNTS(block, Fit(Description + kFieldSep + URL, room));

  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x04, 0x06, 0, 0);
  Cookie(Pkt, 0, MsgID);
  PktInt(Pkt, 4, 2);
  PktLStr(Pkt, UIN);
  PktTLV(Pkt, 5, block.Len, static_cast<const void*>(block.Data));
  PktTLV(Pkt, 6, 0, static_cast<const void*>(nullptr));
  PktFinal(Pkt);
}

void CreateCLI_SENDMSG_TYPE2(TRawPkt& Pkt, uint16_t Seq2, uint32_t CookieHigh, uint16_t CookieID,
                             uint32_t UIN, uint8_t MsgType, uint8_t MsgFlags, uint16_t AckType,
                             const AnsiString& Text, const void* Extra, uint16_t ExtraLen, bool RTF,
                             uint16_t& FlapSeq) {
  TRawPkt block;
  PktInitRaw(block);
  MessageBlockHeader(block, Seq2, MsgType, MsgFlags, 0);
  // A cut Extra would contradict its own lengths; it cannot happen with the
  // builders here, and the outer lengths stay right all the same.
  const size_t extraLen = MsgType == M_PLAIN || !Extra ? 0 : std::min<size_t>(ExtraLen, Type2ExtraRoom(UIN));
  size_t room = RoomBeside(FrameAround(UIN) + kRendezvousAround + kBlockHeaderLen + kBlockTextAround +
                           (MsgType == M_PLAIN ? kColoursLen : extraLen) + (RTF ? kRtfTrailerLen : 0));
  BlockText(block, Fit(Text, room));
  if (MsgType == M_PLAIN) {
    PktInt(block, 0x00000000, 4);  // text colour
    PktInt(block, 0xFFFFFF00, 4);  // background colour
  } else if (extraLen > 0) {
    PktAddArrBuf(block, Extra, static_cast<uint32_t>(extraLen));
  }
  if (RTF) PktDWStr(block, kRtfCapability);

  TRawPkt rv;
  PktInitRaw(rv);
  PktInt(rv, 0, 2);  // request
  Cookie(rv, CookieHigh, uint32_t(CookieID) << 16);
  PktAddArrBuf(rv, kCapChannel2, 16);
  PktTLV(rv, 0x000A, 2, AckType);
  PktTLV(rv, 0x000F, 0, static_cast<const void*>(nullptr));
  PktTLV(rv, 0x2711, block.Len, static_cast<const void*>(block.Data));

  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x04, 0x06, 0, 0);
  PktInt(Pkt, CookieHigh, 4);
  PktInt(Pkt, CookieID, 2);
  PktInt(Pkt, 2, 4);  // the cookie's last two bytes, then channel 2
  PktLStr(Pkt, UIN);
  PktTLV(Pkt, 5, rv.Len, static_cast<const void*>(rv.Data));
  PktTLV(Pkt, 3, 0, static_cast<const void*>(nullptr));
  PktFinal(Pkt);
}

void CreateCLI_SENDMSG_ADVANCED(TRawPkt& Pkt, uint16_t ID, uint32_t UIN, const AnsiString& Msg,
                                bool RTFFormat, uint16_t& FlapSeq) {
  CreateCLI_SENDMSG_TYPE2(Pkt, 0xFFFF, 0, ID, UIN, M_PLAIN, 0, 1, Msg, nullptr, 0, RTFFormat, FlapSeq);
}

void CreateCLI_REQAWAYMSG(TRawPkt& Pkt, uint16_t ID, uint32_t UIN, uint8_t Status, uint16_t& FlapSeq) {
  CreateCLI_SENDMSG_TYPE2(Pkt, 0xFFFF, 0, ID, UIN, Status, 3, 1, AnsiString(), nullptr, 0, false, FlapSeq);
}

void CreateCLI_SENDCONTACTS(TRawPkt& Pkt, uint16_t ID, uint32_t UIN, const TStrings* Contacts,
                            uint16_t& FlapSeq) {
  TRawPkt extra;
  PktInitRaw(extra);
  PluginHeader(extra, kPluginContacts, 0, kNameContacts, kContactsHeaderTail);
  const size_t used = extra.Len + kPluginTextAround;
  const size_t room = Type2ExtraRoom(UIN);
  PluginText(extra, ContactsText(Contacts, room > used ? room - used : 0));
  CreateCLI_SENDMSG_TYPE2(Pkt, 0xFFFF, 0, ID, UIN, M_ADVANCED, 0, 1, AnsiString(), extra.Data, extra.Len,
                          false, FlapSeq);
}

void CreateCLI_SENDCONTACTS_REQ(TRawPkt& Pkt, uint16_t ID, uint32_t UIN, const AnsiString& Reason,
                                uint16_t& FlapSeq) {
  TRawPkt extra;
  PktInitRaw(extra);
  PluginHeader(extra, kPluginContacts, 0x0200, kNameContactsReq, kContactsHeaderTail);
  const size_t used = extra.Len + kPluginTextAround;
  size_t room = Type2ExtraRoom(UIN);
  room = room > used ? room - used : 0;
  PluginText(extra, Fit(Reason, room));
  CreateCLI_SENDMSG_TYPE2(Pkt, 0xFFFF, 0, ID, UIN, M_ADVANCED, 0, 1, AnsiString(), extra.Data, extra.Len,
                          false, FlapSeq);
}

void CreateCLI_SENDMSG_FILEACK(TRawPkt& Pkt, const TFTRequestRec& Rec, uint16_t& FlapSeq) {
  TRawPkt extra;
  PktInitRaw(extra);
  const size_t extraRoom = Type2ExtraRoom(Rec.UIN);
  size_t room = extraRoom > FileBlockAround() ? extraRoom - FileBlockAround() : 0;
  FileData(extra, WithFileTextsIn(Rec, room));
  CreateCLI_SENDMSG_TYPE2(Pkt, Rec.Seq, Rec.CookieHigh, static_cast<uint16_t>(Rec.CookieID), Rec.UIN,
                          M_ADVANCED, 0, 2, AnsiString(), extra.Data, extra.Len, false, FlapSeq);
}

void CreateCLI_SENDMSG_FILEDECLINE(TRawPkt& Pkt, const TFTRequestRec& Rec, const AnsiString& Reason,
                                   uint16_t& FlapSeq) {
  // The refusal's own words come first, then the request's texts it echoes.
  size_t room = RoomBeside(TFLAPSZ + TSNACSZ + 8 + 2 + 1 + DigitsOf(Rec.UIN) + 2 + kBlockHeaderLen +
                           kBlockTextAround + FileBlockAround());
  const AnsiString reason = Fit(Reason, room);
  TFTRequestRec refused = WithFileTextsIn(Rec, room);
  refused.Port = 0;
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x04, 0x0B, 0, 0);
  PktInt(Pkt, Rec.CookieHigh, 4);
  PktInt(Pkt, static_cast<uint16_t>(Rec.CookieID), 2);
  PktInt(Pkt, 0, 2);
  PktInt(Pkt, 2, 2);
  PktLStr(Pkt, Rec.UIN);
  PktInt(Pkt, 3, 2);  // reason: channel-specific data
  MessageBlockHeader(Pkt, Rec.Seq, M_ADVANCED, 0, 1);
  BlockText(Pkt, reason);
  FileData(Pkt, refused);
  PktFinal(Pkt);
}

void CreateCLI_AUTHORIZE(TRawPkt& Pkt, uint32_t UIN, uint8_t Flag, const AnsiString& Reason,
                         uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x13, 0x1A, 0, 0);
  PktLStr(Pkt, UIN);
  PktInt(Pkt, Flag, 1);
  size_t room = RoomBeside(TFLAPSZ + TSNACSZ + 1 + DigitsOf(UIN) + 1 + 2 + 2);
  PktWStr(Pkt, Flag == 1 ? AnsiString() : Fit(Reason, room));
  PktInt(Pkt, 0, 2);
  PktFinal(Pkt);
}

// ---- contacts text

AnsiString MakeContactsStr(const TStrings* List) {
  return ContactsText(List, AnsiString::npos);
}

AnsiString MakeContactsStr(const TStrings* List, size_t Room) {
  return ContactsText(List, Room);
}

TPluginKind KindOfPlugin(const AnsiString& Name) {
  for (const PluginName& p : kPluginNames)
    if (Name.find(p.English) != AnsiString::npos || Name.find(p.Cyrillic) != AnsiString::npos) return p.Kind;
  return PluginKind::None;
}

void ParseContacts(const AnsiString& Text, TStrings* List) {
  if (!List) return;
  const size_t first = Text.find(kFieldSep);
  if (first == AnsiString::npos) return;
  AnsiString uin, nick;
  bool inNick = false;
  for (size_t i = first + 1; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c != kFieldSep) {
      (inNick ? nick : uin) += c;
      continue;
    }
    if (inNick) {
      if (!uin.empty() && !nick.empty()) List->Add(uin + "=" + nick);
      uin.clear();
      nick.clear();
    }
    inNick = !inNick;
  }
}

// ---- requests

void DUVIZozuza::SendMessage(uint32_t UIN, const AnsiString& Msg) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_SENDMSG(pkt, platform::Rng().Next(0xFFFFAA), UIN, Msg, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::SendICQMessage(int32_t UIN, const AnsiString& Msg) {
  // Callers keep UINs in signed fields; the number on the wire is the unsigned one.
  SendMessage(static_cast<uint32_t>(UIN), Msg);
}

void DUVIZozuza::SendURL(uint32_t UIN, const AnsiString& URL, const AnsiString& Description) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_SENDURL(pkt, platform::Rng().Next(0xFFFFAA), uin_, UIN, URL, Description, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::SendMessageAdvanced(uint32_t UIN, const AnsiString& Msg, uint16_t ID, bool RTFFormat) {
  if (!loggedIn_ || Msg.empty()) return;
  TRawPkt pkt;
  CreateCLI_SENDMSG_ADVANCED(pkt, ID, UIN, Msg, RTFFormat, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::RequestAwayMsg(uint32_t UIN, uint16_t ID, uint8_t Status) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_REQAWAYMSG(pkt, ID, UIN, Status, flapSeq_);
  Send(pkt);
}

bool DUVIZozuza::SendContacts(uint32_t UIN, const TStrings* Contacts, uint16_t ID) {
  if (!loggedIn_) return false;
  TRawPkt pkt;
  CreateCLI_SENDCONTACTS(pkt, ID, UIN, Contacts, flapSeq_);
  Send(pkt);
  return true;
}

bool DUVIZozuza::RequestContacts(uint32_t UIN, const AnsiString& Reason, uint16_t ID) {
  if (!loggedIn_) return false;
  TRawPkt pkt;
  CreateCLI_SENDCONTACTS_REQ(pkt, ID, UIN, Reason, flapSeq_);
  Send(pkt);
  return true;
}

void DUVIZozuza::RequestOfflineMessages() {
  TRawPkt pkt;
  CreateCLI_TOICQSRV(pkt, uin_, CMD_REQOFFLINEMSGS, nullptr, 0, flapSeq_, metaSeq_);
  Send(pkt);
}

// ---- incoming messages

void DUVIZozuza::HSnac0407(TRawPkt& Pkt) {
  const uint16_t start = Pkt.Len;
  const uint32_t cookieHigh = GetInt(Pkt, 4);
  const uint16_t id = static_cast<uint16_t>(GetInt(Pkt, 2));
  PktSkip(Pkt, 2);
  const uint16_t channel = static_cast<uint16_t>(GetInt(Pkt, 2));
  switch (channel) {
    case 1:
      HMessageCh1(Pkt);
      break;
    case 2:
      HMessageCh2(Pkt, start, cookieHigh, id);
      break;
    case 4:
      HMessageCh4(Pkt);
      break;
    default:
      break;
  }
}

void DUVIZozuza::HMessageCh1(TRawPkt& Pkt) {
  const AnsiString uin = GetLStr(Pkt);
  PktSkip(Pkt, 2);  // warning level
  const uint16_t count = static_cast<uint16_t>(GetInt(Pkt, 2));
  for (uint16_t i = 0; i < count && !PktAtEnd(Pkt); ++i) {
    PktSkip(Pkt, 2);
    PktSkip(Pkt, GetInt(Pkt, 2));
  }
  if (GetInt(Pkt, 2) != 2) return;
  PktSkip(Pkt, 4);
  PktSkip(Pkt, GetInt(Pkt, 2));
  PktSkip(Pkt, 2);
  // The length counts the character set and subset; one shorter than they are
  // announces no text at all.
  const uint32_t len = GetInt(Pkt, 2);
  if (len < 4) return;
  const uint16_t charset = static_cast<uint16_t>(GetInt(Pkt, 2));
  PktSkip(Pkt, 2);  // subset
  // Clients in use send UCS-2 whenever the text is not plain ASCII: read raw,
  // its zero bytes would end the text at its first character.
  const AnsiString msg = MessageTextToStr(charset, GetStr(Pkt, static_cast<uint16_t>(len - 4)));
  if (msg.empty()) return;
  if (auto h = OnMessageRecv) h(this, msg, uin);
}

void DUVIZozuza::HMessageCh2(TRawPkt& Pkt, uint16_t Start, uint32_t CookieHigh, uint16_t ID) {
  const AnsiString uin = GetLStr(Pkt);
  PktSkip(Pkt, 4);
  bool found = false;
  for (int i = 0; i < 6 && !found && !PktAtEnd(Pkt); ++i) {
    if (GetInt(Pkt, 2) == 5)
      found = true;
    else
      PktSkip(Pkt, GetInt(Pkt, 2));
  }
  if (!found) return;
  PktSkip(Pkt, 2);
  if (GetInt(Pkt, 2) != 0) return;  // a cancel or an acknowledgement, not a request
  PktSkip(Pkt, 24);
  found = false;
  for (int i = 0; i < 6 && !found && !PktAtEnd(Pkt); ++i) {
    if (GetInt(Pkt, 2) == 0x2711)
      found = true;
    else
      PktSkip(Pkt, GetInt(Pkt, 2));
  }
  if (!found) return;

  PktSkip(Pkt, 2);
  uint8_t header[kMsgHeaderLen] = {};
  if (Pkt.Len < Pkt.End)
    std::copy_n(Pkt.Data + Pkt.Len, std::min<int>(kMsgHeaderLen, Pkt.End - Pkt.Len), header);
  if (GetInt(Pkt, 1) != 0x1B) return;
  PktSkip(Pkt, 26);
  const uint16_t seq2 = static_cast<uint16_t>(GetInt(Pkt, 2));
  PktSkip(Pkt, 16);
  const uint8_t msgType = static_cast<uint8_t>(GetInt(Pkt, 1));
  PktSkip(Pkt, 5);

  auto fileRequest = [&](const AnsiString& Description, const AnsiString& FileName, uint32_t Size,
                         uint16_t Port) {
    TFTRequestRec rec;
    rec.ViaServer = 1;
    rec.CookieHigh = CookieHigh;
    rec.CookieID = ID;
    if (!TryStrToUInt32(uin, rec.UIN)) rec.UIN = 0;
    rec.Description = Description;
    // The name is the sender's word: only its last component is kept, so
    // that a receiver saving under it stays in its own folder.
    rec.FileName = SafePeerFileName(FileName);
    rec.FileSize = Size;
    rec.Seq = seq2;
    rec.Port = Port;
    if (auto h = OnFTRequest) h(this, rec);
  };

  AnsiString text;
  // A plug-in's event waits until the acknowledgement is on its way, like
  // every other message's.
  std::function<void()> pluginEvent;
  if (msgType == M_FILE) {
    const AnsiString description = GetLNTS(Pkt);
    PktSkip(Pkt, 4);
    const AnsiString fileName = GetLNTS(Pkt);
    const uint32_t size = GetLInt(Pkt, 4);
    fileRequest(description, fileName, size, 0);
    return;
  }
  if (msgType == M_ADVANCED) {
    GetLNTS(Pkt);
    PktSkip(Pkt, 2 + 16 + 2);
    const AnsiString name = GetDWStr(Pkt);
    PktSkip(Pkt, 19);
    switch (KindOfPlugin(name)) {
      case PluginKind::File: {
        const AnsiString description = GetDWStr(Pkt);
        const uint16_t port = static_cast<uint16_t>(GetInt(Pkt, 2));
        PktSkip(Pkt, 2);
        const AnsiString fileName = GetLNTS(Pkt);
        const uint32_t size = GetLInt(Pkt, 4);
        fileRequest(description, fileName, size, port);
        return;
      }
      case PluginKind::ContactsReq: {
        const AnsiString reason = GetDWStr(Pkt);
        pluginEvent = [this, uin, reason] {
          if (auto h = OnContactListRequest) h(this, uin, reason);
        };
        break;
      }
      case PluginKind::Contacts: {
        const AnsiString contacts = GetDWStr(Pkt);
        pluginEvent = [this, uin, contacts] {
          if (auto h = OnContactListRecv) {
            auto list = std::make_unique<TStringList>();
            ParseContacts(contacts, list.get());
            h(this, uin, std::move(list));
          }
        };
        break;
      }
      case PluginKind::URL: {
        AnsiString description, url;
        SplitURL(GetDWStr(Pkt), description, url, 255);
        pluginEvent = [this, uin, description, url] {
          if (auto h = OnURLRecv) h(this, description, url, uin);
        };
        break;
      }
      case PluginKind::None:
        break;
    }
  } else {
    text = GetLNTS(Pkt);
    // A plain text may be followed by its colours and a capability that says
    // how to read it.
    if (msgType == M_PLAIN && !text.empty()) {
      PktSkip(Pkt, 8);
      if (IsUTF8Capability(GetDWStr(Pkt))) {
        // A byte-order mark in front is no character of the text.
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        text = UTF8ToStr(text);
      }
    }
    // A NUL is no character of a text: stored, it would end the message there.
    std::erase(text, '\0');
  }

  TRawPkt ack;
  PktInit(ack, 2, flapSeq_);
  PktSnac(ack, 0x04, 0x0B, 0, 0);
  PktAddArrBuf(ack, Pkt.Data + Start, 10);
  PktLStr(ack, uin);
  PktInt(ack, 3, 2);
  PktAddArrBuf(ack, header, kMsgHeaderLen);
  PktInt(ack, 0, 4);  // status and priority
  if ((msgType & M_AUTOMSG_MASK) == M_AUTOMSG_MASK) {
    size_t room = RoomBeside(TFLAPSZ + TSNACSZ + 10 + 1 + uin.size() + 2 + kMsgHeaderLen + 4 + 3);
    PktLNTS(ack, Fit(autoAwayMessage_, room));
  } else {
    static constexpr uint8_t kTail[11] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
    PktAddArrBuf(ack, kTail, sizeof kTail);
  }
  PktFinal(ack);
  auto alive = alive_;
  Send(ack);
  if (!*alive) return;

  if (pluginEvent) {
    pluginEvent();
    return;
  }
  RaiseMessage(msgType, text, uin);
}

void DUVIZozuza::HMessageCh4(TRawPkt& Pkt) {
  const AnsiString uin = GetLStr(Pkt);
  bool found = false;
  for (int i = 0; i < 5 && !found && !PktAtEnd(Pkt); ++i) {
    const uint32_t b = GetInt(Pkt, 1);
    if (b == 5) {
      PktSkip(Pkt, 40);
      found = true;
      break;
    }
    const uint32_t c = GetInt(Pkt, 1);
    if (b == 0 && c == 5) {
      PktSkip(Pkt, 2);
      found = true;
      break;
    }
    PktSkip(Pkt, GetInt(Pkt, 2));
  }
  if (!found) return;
  PktSkip(Pkt, 4);
  const uint16_t kind = static_cast<uint16_t>(GetLInt(Pkt, 2));
  const AnsiString text = GetLNTS(Pkt);
  if (kind == 0x001A) {
    HSMSReply(Pkt);
    return;
  }
  if (kind == M_PLAIN || kind == M_URL) RaiseMessage(static_cast<uint8_t>(kind), text, uin);
}

void DUVIZozuza::RaiseMessage(uint8_t MsgType, const AnsiString& Text, const AnsiString& UIN) {
  if (Text.empty()) return;
  if (MsgType == M_PLAIN) {
    const AnsiString msg = convertToPlaintext_ ? Rtf2Txt(Text) : Text;
    if (auto h = OnMessageRecv) h(this, msg, UIN);
  } else if (MsgType == M_URL) {
    AnsiString description, url;
    SplitURL(Text, description, url, AnsiString::npos);
    if (auto h = OnURLRecv) h(this, description, url, UIN);
  }
}

// ---- acknowledgements

void DUVIZozuza::HSnac040b(TRawPkt& Pkt) {
  PktSkip(Pkt, 4);
  const uint16_t id = static_cast<uint16_t>(GetInt(Pkt, 2));
  PktSkip(Pkt, 4);
  const AnsiString uin = GetLStr(Pkt);
  PktSkip(Pkt, 2 + 45);
  const uint8_t msgType = static_cast<uint8_t>(GetInt(Pkt, 1));
  PktSkip(Pkt, 1);
  const uint8_t acceptType = static_cast<uint8_t>(GetInt(Pkt, 1));
  PktSkip(Pkt, 3);
  switch (acceptType) {
    case 0:
    case 4:
    case 9:
    case 10:
    case 12:
    case 14:
      break;
    default:
      return;
  }
  if ((msgType & M_AUTOMSG_MASK) == M_AUTOMSG_MASK) {
    const AnsiString msg = GetLNTS(Pkt);
    if (auto h = OnAutoMsgResponse) h(this, uin, id, msgType, msg);
    return;
  }
  const AnsiString acceptMsg = acceptType != 0 ? GetLNTS(Pkt) : AnsiString();
  if (auto h = OnAdvancedMsgAck) h(this, uin, id, acceptType, acceptMsg);
}

void DUVIZozuza::HSnac040C(TRawPkt& Pkt) {
  PktSkip(Pkt, 4);
  const uint16_t id = static_cast<uint16_t>(GetInt(Pkt, 4));
  PktSkip(Pkt, 2);
  const AnsiString uin = GetLStr(Pkt);
  if (auto h = OnMsgAck) h(this, uin, id);
}

// ---- stored messages

void DUVIZozuza::HOfflineMsg(TRawPkt& Pkt) {
  PktSkip(Pkt, 2);
  const AnsiString uin = UIntToStr(GetLInt(Pkt, 4));
  const uint16_t year = static_cast<uint16_t>(GetLInt(Pkt, 2));
  const uint8_t month = static_cast<uint8_t>(GetInt(Pkt, 1));
  const uint8_t day = static_cast<uint8_t>(GetInt(Pkt, 1));
  const uint8_t hour = static_cast<uint8_t>(GetInt(Pkt, 1));
  const uint8_t minute = static_cast<uint8_t>(GetInt(Pkt, 1));
  const uint16_t kind = static_cast<uint16_t>(GetLInt(Pkt, 2));
  AnsiString text = GetLNTS(Pkt);
  if (convertToPlaintext_) text = Rtf2Txt(text);
  const TDateTime when = OfflineDateTime(year, month, day, hour, minute);
  if (kind == M_PLAIN) {
    if (auto h = OnOfflineMsgRecv) h(this, when, text, uin);
  } else if (kind == M_URL) {
    AnsiString description, url;
    SplitURL(text, description, url, AnsiString::npos);
    if (auto h = OnOfflineURLRecv) h(this, when, description, url, uin);
  }
}

void DUVIZozuza::HOfflineMsgDone() {
  metaSeq_ = 2;
  TRawPkt pkt;
  CreateCLI_TOICQSRV(pkt, uin_, CMD_ACKOFFLINEMSGS, nullptr, 0, flapSeq_, metaSeq_);
  Send(pkt);
}

// ---- "added you"

void DUVIZozuza::HSnac131C(TRawPkt& Pkt) {
  PktSkip(Pkt, 2);
  uint16_t type = 0;
  GetTLVStr(Pkt, type);
  if (type != 1) return;
  const AnsiString uin = GetLStr(Pkt);
  if (auto h = OnAddedYou) h(this, uin);
}

}  // namespace icq
