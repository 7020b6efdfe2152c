// Contact, visible and invisible lists of DUVIZozuza and the server-stored list:
// the frames of icqlists.h, the methods that change the lists and edit the
// server-stored list, and the readers of the list replies (13/06, 13/0E, 13/19,
// 13/1B). The "added you" notice (13/1C) is read with the messages.
#include "icq/icqlists.h"

#include <algorithm>
#include <map>

#include "icq/duvizozuza.h"
#include "icq/icqmsg.h"
#include "icq/voruduzitext.h"

namespace icq {

namespace {

// Bytes of a SNAC frame before its data.
constexpr size_t kSnacFrameHead = TFLAPSZ + TSNACSZ;

// Gives 0 instead of wrapping when Used already reaches kRawPktSize, so any text fitted into that
// room keeps nothing.
size_t RoomAfter(size_t Used) {
  return Used < kRawPktSize ? kRawPktSize - Used : 0;
}

// UTF-8 text cut to Room bytes without splitting a character; Room shrinks by
// what is kept, so texts filled one after the other share it in frame order.
AnsiString FitUtf8(const AnsiString& Text, size_t& Room) {
  // n is cut back only when the text is too long: a byte with top bits 10 is a UTF-8 continuation
  // byte, so while Text[n] is one the cut would split a character. Example: "aé" is 61 C3 A9; with
  // Room 2, Text[2] is A9, n falls to 1, only "a" is kept and Room shrinks by 1.
  size_t n = std::min(Text.size(), Room);
  if (n < Text.size())
    while (n > 0 && (static_cast<uint8_t>(Text[n]) & 0xC0) == 0x80) --n;
  Room -= n;
  return Text.substr(0, n);
}

// Opens the frame and its SNAC header with flags 0; FlapSeq is the caller's counter, handed on by
// reference to PktInit.
void StartSnac(TRawPkt& Pkt, uint16_t Family, uint16_t SubType, uint32_t ReqID, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, Family, SubType, ReqID, 0);
}

// A frame whose only data is one length-prefixed UIN; the remove frames below and SendUinOne use
// it.
void OneUin(TRawPkt& Pkt, uint16_t Family, uint16_t SubType, const AnsiString& UIN, uint16_t& FlapSeq) {
  StartSnac(Pkt, Family, SubType, 0, FlapSeq);
  PktLStr(Pkt, UIN);
  PktFinal(Pkt);
}

// Cuts by bytes, not characters.
AnsiString Cut255(const AnsiString& Text) {
  return Text.substr(0, kSrvItemTextMax);
}

}  // namespace

// ---- frames

void CreateCLI_REMOVECONTACT(TRawPkt& Pkt, const AnsiString& UIN, uint16_t& FlapSeq) {
  OneUin(Pkt, 0x03, 0x05, UIN, FlapSeq);
}

void CreateCLI_REMVISIBLE(TRawPkt& Pkt, const AnsiString& UIN, uint16_t& FlapSeq) {
  OneUin(Pkt, 0x09, 0x06, UIN, FlapSeq);
}

void CreateCLI_REMINVISIBLE(TRawPkt& Pkt, const AnsiString& UIN, uint16_t& FlapSeq) {
  OneUin(Pkt, 0x09, 0x08, UIN, FlapSeq);
}

// Fills one frame with UINs from index First on and returns the index of the first one left out,
// UINs.size() when all fit; callers call again with that index until it reaches the end.
size_t CreateCLI_UINLIST(TRawPkt& Pkt, uint16_t Family, uint16_t SubType, std::span<const AnsiString> UINs,
                         size_t First, uint16_t& FlapSeq) {
  StartSnac(Pkt, Family, SubType, 0, FlapSeq);
  size_t i = First;
  // An entry is at most 256 bytes, so a fresh frame always takes one.
  for (; i < UINs.size(); ++i) {
    // One length byte plus the text, counted as at most 255 bytes, the most a one-byte length can
    // announce.
    const size_t entry = 1 + std::min<size_t>(UINs[i].size(), 0xFF);
    // Example: with Pkt.Len at kRawPktSize - 5, a 9-digit UIN needs 10 bytes, so the loop stops
    // and that UIN opens the next frame.
    if (Pkt.Len + entry > kRawPktSize) break;
    PktLStr(Pkt, UINs[i]);
  }
  PktFinal(Pkt);
  return i;
}

size_t CreateCLI_ADDCONTACT_MULTI(TRawPkt& Pkt, std::span<const AnsiString> UINs, size_t First,
                                  uint16_t& FlapSeq) {
  return CreateCLI_UINLIST(Pkt, 0x03, 0x04, UINs, First, FlapSeq);
}

// A null list gives an empty vector.
std::vector<AnsiString> UinTexts(const TStrings* List) {
  std::vector<AnsiString> out;
  if (List)
    for (int i = 0; i < List->Count(); ++i) out.push_back(List->Strings(i));
  return out;
}

void CreateCLI_REQROSTER(TRawPkt& Pkt, uint16_t& FlapSeq) {
  StartSnac(Pkt, 0x13, 0x04, 0x00010004, FlapSeq);
  PktFinal(Pkt);
}

void CreateCLI_ADDSTART(TRawPkt& Pkt, bool Flag, uint16_t& FlapSeq) {
  StartSnac(Pkt, 0x13, 0x11, 0x00000011, FlapSeq);
  // Without Flag the frame has no data after its SNAC header.
  if (Flag) PktInt(Pkt, 0x00010000, 4);
  PktFinal(Pkt);
}

void CreateCLI_ADDEND(TRawPkt& Pkt, uint16_t& FlapSeq) {
  StartSnac(Pkt, 0x13, 0x12, 0x00000012, FlapSeq);
  PktFinal(Pkt);
}

void CreateCLI_SSLITEM(TRawPkt& Pkt, uint16_t SubType, const AnsiString& Name, uint16_t GroupID,
                       uint16_t ItemID, uint16_t ItemType, const AnsiString& Nick, bool AwaitAuth,
                       const AnsiString& Text2, uint16_t& FlapSeq) {
  // The texts share what the frame leaves, in the order they stand in it.
  const size_t tlvHeads = (Nick.empty() ? 0 : 4) + (AwaitAuth ? 4 : 0) + (Text2.empty() ? 0 : 4);
  // Reserves 2 bytes for the name's length, 8 for the group ID, item ID, type and TLV length
  // words, and 4 for the type and length of each TLV present. Example: Nick and Text2 set with
  // AwaitAuth false give tlvHeads 8.
  size_t room = RoomAfter(kSnacFrameHead + 2 + 8 + tlvHeads);
  const AnsiString name = FitUtf8(StrToUTF8(Name), room);
  // The TLVs are built apart first because their total length is written before them.
  TRawPkt tlvs;
  PktInitRaw(tlvs);
  if (!Nick.empty()) PktTLV(tlvs, 0x0131, FitUtf8(StrToUTF8(Nick), room));
  // This TLV has only its type and a zero length.
  if (AwaitAuth) PktTLV(tlvs, 0x0066, 0, static_cast<const void*>(nullptr));
  if (!Text2.empty()) PktTLV(tlvs, 0x013A, FitUtf8(StrToUTF8(Text2), room));

  StartSnac(Pkt, 0x13, SubType, 0, FlapSeq);
  PktWStr(Pkt, name);
  PktInt(Pkt, GroupID, 2);
  PktInt(Pkt, ItemID, 2);
  PktInt(Pkt, ItemType, 2);
  PktInt(Pkt, tlvs.Len, 2);
  PktAddArrBuf(Pkt, tlvs.Data, tlvs.Len);
  PktFinal(Pkt);
}

void CreateCLI_ADDBUDDY(TRawPkt& Pkt, const AnsiString& UIN, uint16_t GroupID, uint16_t ItemID,
                        const AnsiString& Nick, bool AwaitAuth, const AnsiString& Text2, uint16_t& FlapSeq) {
  CreateCLI_SSLITEM(Pkt, 0x08, UIN, GroupID, ItemID, SSL_USER, Nick, AwaitAuth, Text2, FlapSeq);
}

void CreateCLI_UPDATEBUDDY(TRawPkt& Pkt, const AnsiString& UIN, uint16_t GroupID, uint16_t ItemID,
                           const AnsiString& Nick, bool AwaitAuth, const AnsiString& Text2,
                           uint16_t& FlapSeq) {
  CreateCLI_SSLITEM(Pkt, 0x09, UIN, GroupID, ItemID, SSL_USER, Nick, AwaitAuth, Text2, FlapSeq);
}

void CreateCLI_DELETEBUDDY(TRawPkt& Pkt, const AnsiString& UIN, uint16_t GroupID, uint16_t ItemID,
                           const AnsiString& Nick, bool AwaitAuth, const AnsiString& Text2,
                           uint16_t& FlapSeq) {
  CreateCLI_SSLITEM(Pkt, 0x0A, UIN, GroupID, ItemID, SSL_USER, Nick, AwaitAuth, Text2, FlapSeq);
}

void CreateCLI_UPDATEGROUP(TRawPkt& Pkt, const AnsiString& GroupName, uint16_t GroupID,
                           const TStrings* ItemIDs, uint16_t& FlapSeq) {
  // Reserves the name's length word, the four header words, and the type and length of the one TLV
  // that lists the item IDs.
  size_t room = RoomAfter(kSnacFrameHead + 2 + 8 + 4);
  const AnsiString name = FitUtf8(StrToUTF8(GroupName), room);
  // Item IDs that don't fit in what the name leaves are dropped; a null list gives an empty TLV.
  const size_t n = std::min<size_t>(ItemIDs ? ItemIDs->Count() : 0, room / 2);
  StartSnac(Pkt, 0x13, 0x09, 0, FlapSeq);
  PktWStr(Pkt, name);
  PktInt(Pkt, GroupID, 2);
  // Item ID 0 marks the group item itself, as ReadServerList reads it.
  PktInt(Pkt, 0, 2);
  PktInt(Pkt, SSL_GROUP, 2);
  // Example: 3 IDs give a block of 10 bytes and a TLV length of 6.
  PktInt(Pkt, static_cast<uint32_t>(4 + 2 * n), 2);
  PktInt(Pkt, 0x00C8, 2);
  PktInt(Pkt, static_cast<uint32_t>(2 * n), 2);
  for (size_t i = 0; i < n; ++i)
    PktInt(Pkt, static_cast<uint32_t>(StrToInt(ItemIDs->Strings(static_cast<int>(i)))), 2);
  PktFinal(Pkt);
}

void CreateCLI_REQAUTH(TRawPkt& Pkt, uint32_t UIN, const AnsiString& Msg, uint16_t& FlapSeq) {
  const AnsiString uin = UIntToStr(UIN);
  // Reserves the UIN's length byte and text, the message's length word and the trailing zero word;
  // the message gets the rest.
  size_t room = RoomAfter(kSnacFrameHead + 1 + uin.size() + 2 + 2);
  StartSnac(Pkt, 0x13, 0x18, 0x00000018, FlapSeq);
  PktLStr(Pkt, uin);
  PktWStr(Pkt, FitUtf8(StrToUTF8(Msg), room));
  PktInt(Pkt, 0, 2);
  PktFinal(Pkt);
}

// ---- the server-stored list reply

std::unique_ptr<TSrvContactList> ReadServerList(TRawPkt& Pkt) {
  // A reply with a leading TLV type other than 6, or with no items, gives null, and HSnac1306 then
  // raises no event.
  uint16_t type = 0;
  GetTLVStr(Pkt, type);
  if (type != 6) return nullptr;
  PktSkip(Pkt, 4);
  const uint16_t count = static_cast<uint16_t>(GetInt(Pkt, 2));
  if (count == 0) return nullptr;

  auto list = std::make_unique<TSrvContactList>();
  std::map<uint16_t, AnsiString> groups;
  // The count comes from the wire: an item is read only while its header is
  // there, so a reply cut short ends the list instead of adding empty items.
  // Readers give nothing past kRawPktReadLimit; the loops end there too.
  for (uint16_t i = 0; i < count && !PktAtEnd(Pkt) && Pkt.Len <= kRawPktReadLimit; ++i) {
    // The name is read before the header check, so an item whose 8 header bytes are missing is
    // dropped whole.
    const AnsiString name = GetWStr(Pkt);
    if (Pkt.Len + 8 > Pkt.End || Pkt.Len + 6 > kRawPktReadLimit) break;
    TSrvContactItem item;
    item.GroupID = static_cast<uint16_t>(GetInt(Pkt, 2));
    item.ItemID = static_cast<uint16_t>(GetInt(Pkt, 2));
    item.ItemType = static_cast<uint16_t>(GetInt(Pkt, 2));
    const uint16_t tlvLen = static_cast<uint16_t>(GetInt(Pkt, 2));

    // The item's TLVs stay inside its declared block, and the next item starts
    // right after the block whatever the TLVs in it claim.
    const uint16_t blockEnd = static_cast<uint16_t>(std::min<uint32_t>(Pkt.End, uint32_t(Pkt.Len) + tlvLen));
    while (Pkt.Len + 4 <= blockEnd && Pkt.Len + 2 <= kRawPktReadLimit) {
      const uint16_t t = static_cast<uint16_t>(GetInt(Pkt, 2));
      const uint32_t declared = GetInt(Pkt, 2);
      // A TLV that claims more than its block has left is cut to the block: 50 declared with 10
      // left reads 10.
      const uint16_t len = static_cast<uint16_t>(std::min<uint32_t>(declared, blockEnd - Pkt.Len));
      switch (t) {
        case 0x0131:
          item.Nick = Cut255(UTF8ToStr(GetStr(Pkt, len)));
          break;
        case 0x013A:
          item.Text2 = Cut255(UTF8ToStr(GetStr(Pkt, len)));
          break;
        case 0x0066:
          item.Authorized = false;
          PktSkip(Pkt, len);
          break;
        default:
          PktSkip(Pkt, len);
          break;
      }
    }
    // Steps over any tail too short for a TLV head, and never moves the position back.
    Pkt.Len = std::max(Pkt.Len, blockEnd);

    const AnsiString shortName = Cut255(name);
    // A named item with a nonzero group and item ID 0 names that group; a later one for the same
    // group ID replaces the name.
    if (!shortName.empty() && item.GroupID != 0 && item.ItemID == 0)
      groups[item.GroupID] = UTF8ToStr(shortName);
    // Items of other types may still have named a group above, but never enter the list.
    switch (item.ItemType) {
      case SSL_USER:
      case SSL_GROUP:
      case SSL_VISIBLE:
      case SSL_INVISIBLE:
      case SSL_IGNORE:
        break;
      default:
        continue;
    }
    // A group's UIN holds its group ID; other items need a name that parses as a 32-bit number,
    // else UIN is 0.
    if (item.ItemType == SSL_GROUP) {
      item.UIN = item.GroupID;
    } else if (!TryStrToUInt32(shortName, item.UIN)) {
      item.UIN = 0;
    }
    list->push_back(std::move(item));
  }
  // Names are attached only after every item is read, so an item listed before its group still
  // gets the name.
  for (TSrvContactItem& item : *list) {
    auto g = groups.find(item.GroupID);
    if (g != groups.end()) item.GroupName = Cut255(g->second);
  }
  return list;
}

// ---- local lists

void DUVIZozuza::SendUinList(uint16_t Family, uint16_t SubType, std::span<const AnsiString> UINs) {
  TRawPkt pkt;
  size_t next = 0;
  // alive_ is copied before sending and read after each Send, so the loop stops, without touching
  // members again, once it reads false; the do loop sends one frame even for an empty span.
  auto alive = alive_;
  do {
    next = CreateCLI_UINLIST(pkt, Family, SubType, UINs, next, flapSeq_);
    Send(pkt);
  } while (*alive && next < UINs.size());
}

void DUVIZozuza::SendUinOne(uint16_t Family, uint16_t SubType, uint32_t UIN) {
  TRawPkt pkt;
  OneUin(pkt, Family, SubType, UIntToStr(UIN), flapSeq_);
  Send(pkt);
}

bool DUVIZozuza::AddContact(uint32_t UIN) {
  const AnsiString uin = UIntToStr(UIN);
  // A UIN already listed returns false and sends nothing; the list changes even offline, the
  // server hears of it only when logged in.
  if (contactList_->IndexOf(uin) >= 0) return false;
  contactList_->Add(uin);
  if (loggedIn_) SendUinOne(0x03, 0x04, UIN);
  return true;
}

bool DUVIZozuza::AddContactMulti(std::span<const uint32_t> UINs) {
  std::vector<AnsiString> texts;
  // Unlike AddContact, adds every UIN even when it is listed already, and always returns true.
  for (uint32_t u : UINs) {
    texts.push_back(UIntToStr(u));
    contactList_->Add(texts.back());
  }
  // Before the log-in completes the frame would go to the login server; the
  // whole contact list goes out with the log-in anyway.
  if (loggedIn_) SendUinList(0x03, 0x04, texts);
  return true;
}

bool DUVIZozuza::AddContactVisible(uint32_t UIN) {
  const AnsiString uin = UIntToStr(UIN);
  if (visibleList_->IndexOf(uin) >= 0) return false;
  visibleList_->Add(uin);
  // The visible list is reported only while the status is invisible, the invisible list only while
  // it isn't; subtypes 05 and 07 add, 06 and 08 remove.
  if (loggedIn_ && StatusIsInvisible(currentStatus_)) SendUinOne(0x09, 0x05, UIN);
  return true;
}

bool DUVIZozuza::AddContactInvisible(uint32_t UIN) {
  const AnsiString uin = UIntToStr(UIN);
  if (invisibleList_->IndexOf(uin) >= 0) return false;
  invisibleList_->Add(uin);
  if (loggedIn_ && !StatusIsInvisible(currentStatus_)) SendUinOne(0x09, 0x07, UIN);
  return true;
}

namespace {
void DeleteLine(TStrings& List, const AnsiString& Line) {
  // Deletes only the first match; an absent line is ignored.
  const int i = List.IndexOf(Line);
  if (i >= 0) List.Delete(i);
}
}  // namespace

void DUVIZozuza::RemoveContact(uint32_t UIN) {
  DeleteLine(*contactList_, UIntToStr(UIN));
  // Sent when logged in even if the UIN was not in the local list.
  if (loggedIn_) SendUinOne(0x03, 0x05, UIN);
}

void DUVIZozuza::RemoveContactVisible(uint32_t UIN) {
  DeleteLine(*visibleList_, UIntToStr(UIN));
  if (loggedIn_ && StatusIsInvisible(currentStatus_)) SendUinOne(0x09, 0x06, UIN);
}

void DUVIZozuza::RemoveContactInvisible(uint32_t UIN) {
  DeleteLine(*invisibleList_, UIntToStr(UIN));
  if (loggedIn_ && !StatusIsInvisible(currentStatus_)) SendUinOne(0x09, 0x08, UIN);
}

// ---- server-stored list

void DUVIZozuza::RequestContactList() {
  // Like the other server-stored list calls, dropped without a frame before log-in.
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_REQROSTER(pkt, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::SSLChangeStart(bool Flag) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_ADDSTART(pkt, Flag, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::SSLChangeEnd() {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_ADDEND(pkt, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::SSLItem(uint16_t SubType, const AnsiString& Name, uint16_t GroupID, uint16_t ItemID,
                         uint16_t ItemType, const AnsiString& Nick, bool AwaitAuth, const AnsiString& Text2) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_SSLITEM(pkt, SubType, Name, GroupID, ItemID, ItemType, Nick, AwaitAuth, Text2, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::SSLAddGroup(const AnsiString& GroupName, uint16_t GroupID) {
  // A group is added as its own item, with item ID 0.
  SSLItem(0x08, GroupName, GroupID, 0, SSL_GROUP, AnsiString(), false, AnsiString());
}

void DUVIZozuza::SSLUpdateGroup(const AnsiString& GroupName, uint16_t GroupID, const TStrings* ItemIDs) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_UPDATEGROUP(pkt, GroupName, GroupID, ItemIDs, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::SSLDelGroup(const AnsiString& GroupName, uint16_t GroupID) {
  SSLItem(0x0A, GroupName, GroupID, 0, SSL_GROUP, AnsiString(), false, AnsiString());
}

void DUVIZozuza::SSLAddUser(uint16_t GroupID, uint16_t ItemID, const AnsiString& UIN, const AnsiString& Nick,
                            const AnsiString& Text2, bool AwaitAuth, bool Update) {
  // Update chooses subtype 09 over 08, as CreateCLI_UPDATEBUDDY does over CreateCLI_ADDBUDDY.
  SSLItem(Update ? 0x09 : 0x08, UIN, GroupID, ItemID, SSL_USER, Nick, AwaitAuth, Text2);
}

void DUVIZozuza::SSLDelUser(uint16_t GroupID, uint16_t ItemID, const AnsiString& UIN, const AnsiString& Nick,
                            const AnsiString& Text2, bool AwaitAuth) {
  SSLItem(0x0A, UIN, GroupID, ItemID, SSL_USER, Nick, AwaitAuth, Text2);
}

void DUVIZozuza::SSLAddUserIntoList(uint16_t ItemID, const AnsiString& UIN, uint16_t ItemType) {
  // Privacy-list items go into group 0.
  SSLItem(0x08, UIN, 0, ItemID, ItemType, AnsiString(), false, AnsiString());
}

void DUVIZozuza::SSLDelUserFromList(uint16_t ItemID, const AnsiString& UIN, uint16_t ItemType) {
  SSLItem(0x0A, UIN, 0, ItemID, ItemType, AnsiString(), false, AnsiString());
}

void DUVIZozuza::SendAuthRequest(uint32_t UIN, const AnsiString& Msg) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_REQAUTH(pkt, UIN, Msg, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::DestroyUINList(std::unique_ptr<TSrvContactList>& List) {
  List.reset();
}

// ---- replies

void DUVIZozuza::HSnac1306(TRawPkt& Pkt) {
  // The handler takes ownership of the list.
  auto list = ReadServerList(Pkt);
  if (!list) return;
  if (auto h = OnServerListRecv) h(this, std::move(list));
}

void DUVIZozuza::HSnac130E(TRawPkt& Pkt) {
  PktSkip(Pkt, 2);
  uint16_t type = 0;
  GetTLVStr(Pkt, type);
  // A reply without its code says nothing, least of all that the change worked.
  if (Pkt.End - Pkt.Len < 2) return;
  uint16_t code = static_cast<uint16_t>(GetInt(Pkt, 2));
  switch (code) {
    case 0x0000:
    case 0x0002:
    case 0x0003:
    case 0x000E:
      break;
    default:
      // The handler sees only 0, 2, 3, 0x0E or SSL_OTHER_ERROR.
      code = SSL_OTHER_ERROR;
      break;
  }
  if (auto h = OnSSLChangeResponse) h(this, code);
}

void DUVIZozuza::HSnac1319(TRawPkt& Pkt) {
  PktSkip(Pkt, 8);
  const AnsiString uin = GetLStr(Pkt);
  // reason goes to the handler by reference; on a refusal the text it then holds is sent back with
  // the answer, on a grant an empty text goes.
  AnsiString reason = GetWStr(Pkt);
  bool authorize = false;
  auto h = OnAuthRequest;
  if (!h) return;
  // Held so that a handler which ends this object leaves no member touched afterwards.
  auto alive = alive_;
  h(this, uin, reason, authorize);
  uint32_t number = 0;
  // The answer is addressed by number; a sender that is none cannot get one.
  if (!*alive || !loggedIn_ || !TryStrToUInt32(uin, number)) return;
  TRawPkt pkt;
  CreateCLI_AUTHORIZE(pkt, number, authorize ? 1 : 0, authorize ? AnsiString() : reason, flapSeq_);
  Send(pkt);
}

void DUVIZozuza::HSnac131B(TRawPkt& Pkt) {
  PktSkip(Pkt, 2);
  uint16_t type = 0;
  GetTLVStr(Pkt, type);
  const AnsiString uin = GetLStr(Pkt);
  // Only a flag byte of 1 grants; any other value is a refusal.
  const bool granted = GetInt(Pkt, 1) == 1;
  const AnsiString reason = GetWStr(Pkt);
  if (auto h = OnAuthResponse) h(this, uin, granted, reason);
}

}  // namespace icq
