// Peer packets, their scrambling and the file-name guard (see peerpkts.h).
#include "icq/peerpkts.h"

#include <algorithm>
#include <cstring>

#include "icq/voruduzitext.h"
#include "platform/core/clock.h"

namespace icq {

// CheckByte masks its index to 8 bits, so it only ever reads the first 256 characters of this
// text.
const char kPeerCheckText[305] =
    "Peers of this client scramble the first quarter of every message packet with the words of this text, "
    "keyed by a checksum that also proves the packet was scrambled whole; both ends of a connection hold "
    "the same text, so it must never change. Peers of this client scramble the first quarter of every messag";
static_assert(sizeof kPeerCheckText == 305, "the check text has 304 characters");

namespace {

constexpr uint32_t kScrambleFactor = 0x67657268;

// The index wraps every 256 bytes: XorWords passes byte offsets, so offset 260 reads the same
// character as offset 4. EncryptPak's x2 is always below 220.
uint8_t CheckByte(uint32_t Index) {
  return static_cast<uint8_t>(kPeerCheckText[Index & 0xFF]);
}

uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Only the words of the first quarter of the packet are scrambled, and a peer
// unscrambles exactly those.
void XorWords(uint8_t* Data, uint32_t Size, uint32_t First, uint32_t Key) {
  // i is a byte offset, bounded by a quarter of Size and stepping one word at a time. With Size 40
  // the bound is 10, so the words at offsets 0, 4 and 8 change (bytes 0 to 11). XOR with Key plus
  // the text character makes the same call undo itself.
  for (uint32_t i = First; i < (Size + 3) / 4; i += 4)
    StoreLE(Data + i, LoadLE(Data + i) ^ (Key + CheckByte(i)));
}

uint32_t Mixed(const uint8_t* Data) {
  // Bytes 4 and 6 are each used twice: Data[4] 0x12 and Data[6] 0x34 give 0x12341234. Both sides
  // read them unscrambled, EncryptPak before XorWords and DecryptPak after.
  return uint32_t(Data[4]) << 24 | uint32_t(Data[6]) << 16 | uint32_t(Data[4]) << 8 | Data[6];
}

// The smallest scrambled area that holds the checksum and a byte M1 of at
// least 10.
constexpr uint32_t kMinScrambled = 11;

const uint8_t kZeros[16] = {};

// The two blocks of a plug-in message up to its name: 2 zero bytes, the
// message text (empty: 01 00 00), the first block's length and identifier and
// 2 bytes, then the name as LE32 length and text.
void PluginLead(TRawPkt& Pkt, uint16_t BlockLen, const uint8_t (&Id)[16], uint16_t Function,
                const AnsiString& Name, const AnsiString& Text) {
  PktAddArrBuf(Pkt, kZeros, 2);
  if (Text.empty()) {
    static constexpr uint8_t kEmpty[3] = {1, 0, 0};
    PktAddArrBuf(Pkt, kEmpty, 3);
  } else {
    PktLNTS(Pkt, Text);
  }
  PktLInt(Pkt, BlockLen, 2);
  PktAddArrBuf(Pkt, Id, 16);
  PktInt(Pkt, Function, 2);
  PktDWStr(Pkt, Name);
}

// What follows the name of a contacts plug-in up to its data.
void ContactsTail(TRawPkt& Pkt) {
  PktAddArrBuf(Pkt, kZeros, 4);
  PktInt(Pkt, 1, 2);
  PktAddArrBuf(Pkt, kZeros, 9);
}

// What follows the name of the file plug-in up to its second block.
void FileTail(TRawPkt& Pkt) {
  PktInt(Pkt, 0x100, 4);
  PktInt(Pkt, 0x10000, 4);
  PktAddArrBuf(Pkt, kZeros, 7);
}

size_t RoomAfter(size_t Used) {
  // Returns zero instead of a wrapped unsigned value when the fixed part already reaches the
  // limit, so every text is then cut to nothing.
  return Used < kPeerMaxPacket ? kPeerMaxPacket - Used : 0;
}

// The head of Text that fits Room, never ending in half a UTF-8 character.
AnsiString Fit(const AnsiString& Text, size_t& Room) {
  // Room is lowered by what was taken, so several Fit calls on one budget share it and the earlier
  // text wins. With room 10, a 7-byte description leaves 3 bytes for the file name.
  const size_t n = UTF8HeadLen(Text, Room);
  Room -= n;
  return Text.substr(0, n);
}

void Scramble(TRawPkt& Pkt) {
  // Version 8 makes EncryptPak skip the command byte, so its checksum overwrites the four zero
  // bytes CreatePEER_HDR writes right after it.
  EncryptPak(Pkt.Data, Pkt.Len, kPeerVersion);
}

// The second block of the file request and answer, behind its LE32 length.
void FileBlock(TRawPkt& Pkt, const AnsiString& Description, uint16_t Port, uint16_t Marker,
               const AnsiString& FileName, uint32_t Size, const uint8_t (&Tail)[4]) {
  TRawPkt block;
  PktInitRaw(block);
  PktDWStr(block, Description);
  PktInt(block, Port, 2);
  PktInt(block, Marker, 2);
  // The length counts the name and the two zero bytes written after it, so "a.txt" gives 7.
  PktLInt(block, static_cast<uint32_t>(FileName.size() + 2), 2);
  PktStr(block, FileName);
  PktAddArrBuf(block, kZeros, 2);
  PktLInt(block, Size, 4);
  PktAddArrBuf(block, Tail, 4);
  // The block is built separately because its LE32 length comes first and is known only once the
  // block is complete.
  PktLInt(Pkt, block.Len, 4);
  PktAddArrBuf(Pkt, block.Data, block.Len);
}

// The file plug-in's fixed bytes around its two texts (description and file
// name) in a request or answer: first block with name and tail, the second
// block's length, lengths, port, marker, zeros, size and tail.
constexpr size_t kFileAround = 2 + 16 + 2 + 4 + 4 + 15 + 4 + 4 + 2 + 2 + 2 + 2 + 4 + 4;

}  // namespace

// ---- scrambling

void EncryptPak(uint8_t* Data, uint32_t Size, uint8_t Version) {
  // From version 7 on, the first byte stays as sent and all sums work on the bytes after it; Size
  // shrinks to match.
  if (Version > 6) {
    ++Data;
    --Size;
  }
  // Under 11 bytes there is no room for both the 4-byte checksum and a byte at index 10 or more,
  // so the packet goes out unchanged.
  if (Size < kMinScrambled) return;
  const uint32_t r1 = static_cast<uint32_t>(Random(65535));
  // m1 is a byte index from 10 to Size-1 for short packets and from 10 to 254 otherwise, so it
  // always fits its one checksum byte. Size 40 and r1 1000 give 1000 % 30 + 10 = 20.
  const uint32_t m1 = Size < 255 ? r1 % (Size - 10) + 10 : r1 % 245 + 10;
  const uint32_t x1 = Data[m1] ^ 0xFFu;
  const uint32_t x2 = static_cast<uint32_t>(Random(65535)) % 220;
  const uint32_t x3 = CheckByte(x2) ^ 0xFFu;
  // From the top byte down: m1, the complement of the byte at m1, x2, and the complement of the
  // text character at x2. All are XORed with Mixed so the receiver can check each part.
  const uint32_t check = (m1 << 24 | x1 << 16 | x2 << 8 | x3) ^ Mixed(Data);
  const uint32_t key = kScrambleFactor * Size + check;
  // The key depends only on Size and the checksum, so DecryptPak can rebuild it from the stored
  // checksum. The scrambled first word is then replaced by the checksum.
  XorWords(Data, Size, 0, key);
  StoreLE(Data, check);
}

bool DecryptPak(uint8_t* Data, uint32_t Size, uint8_t Version) {
  if (Version > 6) {
    // This check comes before --Size, which would otherwise wrap to a huge unsigned value.
    if (Size == 0) return false;
    ++Data;
    --Size;
  }
  if (Size < kMinScrambled) return false;
  const uint32_t check = LoadLE(Data);
  const uint32_t key = kScrambleFactor * Size + check;
  // Unscrambling starts at offset 4 because the first word holds the checksum itself.
  XorWords(Data, Size, 4, key);
  const uint32_t c = Mixed(Data) ^ check;
  const uint32_t m1 = c >> 24;
  // m1 must name a byte inside the packet at index 10 or more, as EncryptPak chose it. This also
  // keeps the read of Data[m1] inside the packet.
  if (m1 < 10 || m1 >= Size) return false;
  if (((c >> 16) & 0xFF) != (Data[m1] ^ 0xFFu)) return false;
  const uint32_t x2 = (c >> 8) & 0xFF;
  // EncryptPak keeps x2 below 220; a larger value skips the text check, leaving only the m1 tests.
  if (x2 >= 220) return true;
  return (c & 0xFF) == (CheckByte(x2) ^ 0xFFu);
}

// ---- handshake

void CreatePEER_INIT(TRawPkt& Pkt, uint32_t Cookie, uint32_t RemoteUIN, TProxyType ProxyType, uint32_t IntIP,
                     uint32_t ExtIP, uint32_t Port, uint32_t OwnUIN) {
  PktInitRaw(Pkt);
  PktInt(Pkt, PEER_INIT, 1);
  PktLInt(Pkt, kPeerVersion, 2);
  PktLInt(Pkt, 43, 2);
  PktLInt(Pkt, RemoteUIN, 4);
  PktInt(Pkt, 0, 2);
  PktLInt(Pkt, Port, 4);
  PktLInt(Pkt, OwnUIN, 4);
  // The addresses are copied as they lie in memory, so their network order goes out unconverted.
  PktAddArrBuf(Pkt, &ExtIP, 4);
  PktAddArrBuf(Pkt, &IntIP, 4);
  PktInt(Pkt, ProxyType == P_NONE ? 4 : 2, 1);
  PktLInt(Pkt, Port, 4);
  PktInt(Pkt, Cookie, 4);
  PktLInt(Pkt, 0x50, 4);
  PktLInt(Pkt, 3, 4);
  PktLInt(Pkt, 0, 4);
}

void CreatePEER_INIT2(TRawPkt& Pkt, bool Incoming) {
  PktInitRaw(Pkt);
  PktInt(Pkt, PEER_INIT2, 1);
  // The eight LE32 words differ only by direction: the 1 and the 0x00040001 word change places
  // between incoming and outgoing connections.
  for (uint32_t w :
       {10u, 1u, Incoming ? 1u : 0u, 0u, 0u, Incoming ? 0x00040001u : 0u, 0u, Incoming ? 0u : 0x00040001u})
    PktLInt(Pkt, w, 4);
}

void CreatePEER_ACK(TRawPkt& Pkt) {
  PktInitRaw(Pkt);
  PktLInt(Pkt, 1, 4);
}

// ---- message packets

void CreatePEER_HDR(TRawPkt& Pkt, uint16_t Command, uint16_t MsgType, bool Flag, uint16_t Seq) {
  // Writes 1+4+2+2+2+12+2+2 = 27 bytes, kPeerHeaderLen, which every room calculation counts on.
  PktInitRaw(Pkt);
  PktInt(Pkt, PEER_MSG, 1);
  // These four zero bytes are where the scrambler stores its checksum.
  PktInt(Pkt, 0, 4);
  PktLInt(Pkt, Command, 2);
  PktLInt(Pkt, 14, 2);
  PktLInt(Pkt, Seq, 2);
  PktAddArrBuf(Pkt, kZeros, 12);
  PktLInt(Pkt, MsgType, 2);
  // The flag is inverted: a set Flag writes 0, so a refused file answer (Accepted false) writes 1.
  PktLInt(Pkt, Flag ? 0 : 1, 2);
}

size_t PeerMsgRoom(bool RTF) {
  // The fixed bytes around the text: the 27-byte header, 2 zero bytes, 3 framing bytes of the
  // text, two 4-byte words and, with RTF, 4 + 38 for the capability written as a DWStr.
  return RoomAfter(kPeerHeaderLen + 2 + 3 + 8 + (RTF ? 4 + 38 : 0));
}

// The room of the contacts text in CreatePEER_CONTACTS.
static size_t PeerContactsRoom() {
  // The same sum CreatePEER_CONTACTS writes: 5 lead bytes with an empty text, block length 2,
  // identifier 16, function 2, "Contacts" as 4 + 8, ContactsTail's 15, and the two 4-byte lengths
  // before the list.
  return RoomAfter(kPeerHeaderLen + 5 + 2 + 16 + 2 + 4 + 8 + 15 + 4 + 4);
}

bool PeerContactsFit(const TStrings* Contacts) {
  return MakeContactsStr(Contacts).size() <= PeerContactsRoom();
}

bool PeerContactReqFits(const AnsiString& Reason) {
  // Same as PeerContactsRoom, but with the 20-byte name "Request For Contacts".
  return Reason.size() <= RoomAfter(kPeerHeaderLen + 5 + 2 + 16 + 2 + 4 + 20 + 15 + 4 + 4);
}

bool PeerFileTextsFit(const AnsiString& Description, const AnsiString& FileName, const AnsiString& Reason) {
  // The three texts share one budget, because the builders fit them one after another into the
  // same room.
  return Description.size() + FileName.size() + Reason.size() <= RoomAfter(kPeerHeaderLen + 5 + kFileAround);
}

uint16_t CreatePEER_MSG(TRawPkt& Pkt, const AnsiString& Msg, bool RTF, uint16_t& Seq) {
  // Post-increment: the packet carries the old value, and 65535 wraps to 0.
  const uint16_t seq = Seq++;
  size_t room = PeerMsgRoom(RTF);
  CreatePEER_HDR(Pkt, PEER_CMD_MSG, M_PLAIN, true, seq);
  PktInt(Pkt, 0, 2);
  PktLNTS(Pkt, Fit(Msg, room));
  PktInt(Pkt, 0x00000000, 4);
  PktInt(Pkt, 0xFFFFFF00, 4);
  if (RTF) PktDWStr(Pkt, kRtfCapability);
  Scramble(Pkt);
  return seq;
}

void CreatePEER_MSGACK(TRawPkt& Pkt, uint16_t Seq) {
  static constexpr uint8_t kTail[13] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00};
  CreatePEER_HDR(Pkt, PEER_CMD_ACK, M_PLAIN, true, Seq);
  PktAddArrBuf(Pkt, kTail, sizeof kTail);
  Scramble(Pkt);
}

void CreatePEER_AUTOMSG_ACK(TRawPkt& Pkt, const AnsiString& Msg, uint16_t MsgType, uint16_t Seq) {
  size_t room = RoomAfter(kPeerHeaderLen + 2 + 3);
  CreatePEER_HDR(Pkt, PEER_CMD_ACK, MsgType, true, Seq);
  PktInt(Pkt, 0, 2);
  PktLNTS(Pkt, Fit(Msg, room));
  Scramble(Pkt);
}

uint16_t CreatePEER_CONTACTS(TRawPkt& Pkt, const TStrings* Contacts, uint16_t& Seq) {
  const uint16_t seq = Seq++;
  CreatePEER_HDR(Pkt, PEER_CMD_MSG, M_ADVANCED, true, seq);
  PluginLead(Pkt, 45, kPluginContacts, 0, "Contacts", AnsiString());
  ContactsTail(Pkt);
  // Uses the same room PeerContactsFit compares with, so a list that passed that check goes out
  // whole.
  const AnsiString text = MakeContactsStr(Contacts, PeerContactsRoom());
  // The LE32 length counts the DWStr's own 4-byte length as well as the text.
  PktLInt(Pkt, static_cast<uint32_t>(text.size() + 4), 4);
  PktDWStr(Pkt, text);
  Scramble(Pkt);
  return seq;
}

uint16_t CreatePEER_CONTACTREQ(TRawPkt& Pkt, const AnsiString& Reason, uint16_t& Seq) {
  const uint16_t seq = Seq++;
  CreatePEER_HDR(Pkt, PEER_CMD_MSG, M_ADVANCED, true, seq);
  PluginLead(Pkt, 57, kPluginContacts, 0x0200, "Request For Contacts", AnsiString());
  ContactsTail(Pkt);
  // Pkt.Len here covers the header and the fixed plug-in bytes; the two 4-byte lengths before the
  // reason are reserved as well.
  size_t room = RoomAfter(Pkt.Len + 4 + 4);
  const AnsiString reason = Fit(Reason, room);
  PktLInt(Pkt, static_cast<uint32_t>(reason.size() + 4), 4);
  PktDWStr(Pkt, reason);
  Scramble(Pkt);
  return seq;
}

void CreatePEER_MSG_FILE(TRawPkt& Pkt, const TSendFileRec& Rec, uint16_t Seq) {
  size_t room = RoomAfter(kPeerHeaderLen + 5 + kFileAround);
  // The description is fitted first, so a long description can leave the file name cut or empty.
  const AnsiString description = Fit(Rec.Description, room);
  const AnsiString fileName = Fit(Rec.FileName, room);
  CreatePEER_HDR(Pkt, PEER_CMD_MSG, M_ADVANCED, true, Seq);
  PluginLead(Pkt, 41, kPluginFile, 0, "File", AnsiString());
  FileTail(Pkt);
  // The port goes in as two bytes, low byte first, followed by the speed.
  const uint8_t tail[4] = {static_cast<uint8_t>(Rec.Port), static_cast<uint8_t>(Rec.Port >> 8), Rec.Speed, 0};
  FileBlock(Pkt, description, Rec.Port, 0x5401, fileName, Rec.TotalSize, tail);
  Scramble(Pkt);
}

void CreatePEER_FILEINIT(TRawPkt& Pkt, bool Flag, const AnsiString& Description, bool Accepted,
                         const AnsiString& Reason, uint16_t Seq, uint32_t FileSize, uint16_t Port,
                         const AnsiString& FileName) {
  size_t room = RoomAfter(kPeerHeaderLen + 5 + kFileAround);
  // An accepted answer carries no reason, which leaves the whole room to the description and file
  // name.
  const AnsiString reason = Accepted ? AnsiString() : Fit(Reason, room);
  const AnsiString description = Fit(Description, room);
  const AnsiString fileName = Fit(FileName, room);
  CreatePEER_HDR(Pkt, PEER_CMD_ACK, M_ADVANCED, Accepted, Seq);
  PluginLead(Pkt, 41, kPluginFile, 0, "File", reason);
  FileTail(Pkt);
  const uint8_t tail[4] = {static_cast<uint8_t>(Port), static_cast<uint8_t>(Port >> 8), 0, 0};
  FileBlock(Pkt, description, Port, Flag ? 0 : 0x5401, fileName, FileSize, tail);
  Scramble(Pkt);
}

// ---- file-transfer packets

void CreatePEER_FILE_INIT(TRawPkt& Pkt, uint32_t FileCount, uint32_t TotalSize, uint32_t Speed,
                          const AnsiString& Nick) {
  PktInitRaw(Pkt);
  PktInt(Pkt, PEER_FILE_INIT, 1);
  PktInt(Pkt, 0, 4);
  PktLInt(Pkt, FileCount, 4);
  PktLInt(Pkt, TotalSize, 4);
  PktLInt(Pkt, Speed, 4);
  // The room also reserves the 3 framing bytes the nick gets.
  size_t room = RoomAfter(Pkt.Len + 3);
  PktLNTS(Pkt, Fit(Nick, room));
}

void CreatePEER_FILEINITACK(TRawPkt& Pkt, uint32_t Speed, const AnsiString& Nick) {
  PktInitRaw(Pkt);
  PktInt(Pkt, PEER_FILEINITACK, 1);
  PktLInt(Pkt, Speed, 4);
  size_t room = RoomAfter(Pkt.Len + 3);
  PktLNTS(Pkt, Fit(Nick, room));
}

void CreatePEER_FILE_START(TRawPkt& Pkt, const AnsiString& FileName, uint32_t FileSize, uint32_t Speed) {
  static constexpr uint8_t kEmpty[3] = {1, 0, 0};
  // Counts 1 command byte and 1 zero, 3 framing bytes of the name, the 3 empty-text bytes, and
  // three LE32 words.
  size_t room = RoomAfter(2 + 3 + 3 + 12);
  PktInitRaw(Pkt);
  PktInt(Pkt, PEER_FILE_START, 1);
  PktInt(Pkt, 0, 1);
  PktLNTS(Pkt, Fit(FileName, room));
  PktAddArrBuf(Pkt, kEmpty, 3);
  PktLInt(Pkt, FileSize, 4);
  PktLInt(Pkt, 0x3D60ACDF, 4);
  PktLInt(Pkt, Speed, 4);
}

void CreatePEER_FILE_INIT2(TRawPkt& Pkt, const TFTStartRec& StartRec) {
  PktInitRaw(Pkt);
  PktInt(Pkt, PEER_FILE_INIT2, 1);
  PktInt(Pkt, 0, 4);
  PktLInt(Pkt, 0, 4);
  PktLInt(Pkt, StartRec.Speed, 4);
  PktLInt(Pkt, StartRec.ReplyValue, 4);
}

void CreatePEER_FILE_DATA(TFileDataPkt& Pkt, const void* Data, uint32_t Len) {
  // Data holds 1 + kFileBlockMax bytes, so the cut keeps the copy inside it after the command
  // byte.
  Len = std::min(Len, kFileBlockMax);
  Pkt.Data[0] = PEER_FILE_DATA;
  // With Len 0 nothing is copied, so Data may then be null.
  if (Len > 0) std::memcpy(Pkt.Data.data() + 1, Data, Len);
  Pkt.Len = 1 + Len;
}

// ---- file names

AnsiString SafePeerFileName(const AnsiString& Name) {
  // The last separator of either kind counts, so "dir\sub/a.txt" keeps "a.txt".
  const size_t slash = Name.find_last_of("/\\");
  AnsiString base = slash == AnsiString::npos ? Name : Name.substr(slash + 1);
  AnsiString out;
  for (char c : base)
    if (static_cast<uint8_t>(c) >= 0x20 && c != ':' && c != 0x7F) out += c;
  // The cut comes after filtering, so removed characters do not count toward the 255 bytes.
  out.resize(UTF8HeadLen(out, 255));
  // A name such as "C:\" ends in a separator and leaves an empty base, which becomes "file".
  if (out.empty() || out == "." || out == "..") return "file";
  return out;
}

}  // namespace icq
