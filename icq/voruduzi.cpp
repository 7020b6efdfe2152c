// Packet buffer writers and readers, conversions, roasting, names and dumps.
#include "icq/voruduzi.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace icq {

namespace {

// The ICQ login server un-roasts the password with exactly these bytes.
constexpr uint8_t kRoastTable[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                     0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};

// Longest texts the length fields of each form can describe; longer texts are
// cut so that the length on the wire always matches the bytes that follow.
constexpr size_t kMaxLStr = 0xFF;
constexpr size_t kMaxWStr = 0xFFFF;
// The two-byte length of this form counts the closing zero as well, so the text itself may be one
// byte shorter than the field's range.
constexpr size_t kMaxLNTS = 0xFFFF - 1;
// The outer length of this form covers the inner two-byte length, the text and its closing zero: 3
// bytes beyond the text.
constexpr size_t kMaxLLNTS = 0xFFFF - 3;

// Bytes still free in Data; 0 rather than a wrapped value when Len is already at or past the end.
size_t Room(const TRawPkt& Pkt) {
  return Pkt.Len < kRawPktSize ? kRawPktSize - Pkt.Len : 0;
}

// End only ever grows, so moving Len back (to patch a field, say) and writing again never hides
// bytes written earlier; a write cut to 0 bytes changes nothing.
void Advance(TRawPkt& Pkt, size_t n) {
  if (n == 0) return;
  Pkt.Len = static_cast<uint16_t>(Pkt.Len + n);
  Pkt.End = std::max(Pkt.End, Pkt.Len);
}

// Byte k (0 = least significant) of a 32-bit value seen as a wider number.
uint8_t ByteOf(uint32_t Value, size_t k) {
  // Positions 4 and up are 0, so a Size of 8 writes four zero bytes before the value.
  return k < 4 ? static_cast<uint8_t>(Value >> (8 * k)) : 0;
}

// Value big-endian in Size bytes; when cut at the end of the buffer, the
// low-order bytes that fit are written, still big-endian.
void WriteBE(TRawPkt& Pkt, uint32_t Value, size_t Size) {
  // Example: 0x1234 in 2 bytes gives 12 34; with a single byte of room only 34 is written.
  const size_t n = std::min(Size, Room(Pkt));
  for (size_t i = 0; i < n; ++i) Pkt.Data[Pkt.Len + i] = ByteOf(Value, n - 1 - i);
  Advance(Pkt, n);
}

// Low-order byte first: 0x1234 in 2 bytes gives 34 12, and a cut also keeps the low-order bytes.
void WriteLE(TRawPkt& Pkt, uint32_t Value, size_t Size) {
  const size_t n = std::min(Size, Room(Pkt));
  for (size_t i = 0; i < n; ++i) Pkt.Data[Pkt.Len + i] = ByteOf(Value, i);
  Advance(Pkt, n);
}

// With Count 0 or no room left nothing is copied and Data is not touched.
void WriteBytes(TRawPkt& Pkt, const void* Data, size_t Count) {
  const size_t n = std::min(Count, Room(Pkt));
  if (n > 0) std::memcpy(Pkt.Data + Pkt.Len, Data, n);
  Advance(Pkt, n);
}

// Callers write a length field for at most Max bytes first, so cutting here keeps the field and
// the text in agreement.
void WriteText(TRawPkt& Pkt, const AnsiString& Text, size_t Max) {
  WriteBytes(Pkt, Text.data(), std::min(Text.size(), Max));
}

// True when Size bytes can be read at the position; otherwise the read yields
// 0 and a position inside the data moves to its end (the data is used up).
bool CanRead(TRawPkt& Pkt, size_t Size) {
  // Example: with End 10 and Len 8, a 4-byte read fails and moves Len to 10, so every later read
  // fails too instead of picking up bytes after a gap. A Size of 0 fails without moving.
  if (Size == 0 || Pkt.Len > kRawPktReadLimit) return false;
  if (Pkt.Len >= Pkt.End) return false;
  if (Pkt.Len + Size > Pkt.End) {
    Pkt.Len = Pkt.End;
    return false;
  }
  return true;
}

// A number wider than 4 bytes is read whole and keeps its low-order 32 bits,
// so the position stays in step with the fields that follow.
uint32_t ReadBE(TRawPkt& Pkt, size_t Size) {
  if (!CanRead(Pkt, Size)) return 0;
  uint32_t v = 0;
  // Each byte shifts the earlier ones up; past four bytes the top ones fall out, so 00 00 00 01 00
  // 00 00 02 yields 0x00000002.
  for (size_t i = 0; i < Size; ++i) v = (v << 8) | Pkt.Data[Pkt.Len + i];
  Pkt.Len = static_cast<uint16_t>(Pkt.Len + Size);
  return v;
}

uint32_t ReadLE(TRawPkt& Pkt, size_t Size) {
  if (!CanRead(Pkt, Size)) return 0;
  uint32_t v = 0;
  // Only the first four bytes are the low-order ones here; the rest are stepped over unread.
  for (size_t i = 0; i < Size && i < 4; ++i) v |= uint32_t(Pkt.Data[Pkt.Len + i]) << (8 * i);
  Pkt.Len = static_cast<uint16_t>(Pkt.Len + Size);
  return v;
}

}  // namespace

// ---- writers

void PktAddData(TRawPkt& Pkt, const void* Data, uint32_t Count) {
  // Reversed copy of a little-endian image: when cut, the first (low-order)
  // source bytes are the ones kept.
  const size_t n = std::min<size_t>(Count, Room(Pkt));
  const auto* src = static_cast<const uint8_t*>(Data);
  // Example: source 01 02 03 04 goes out as 04 03 02 01; with only two bytes of room, as 02 01.
  for (size_t i = 0; i < n; ++i) Pkt.Data[Pkt.Len + i] = src[n - 1 - i];
  Advance(Pkt, n);
}

void PktAddArrBuf(TRawPkt& Pkt, const void* Data, uint32_t Count) {
  // Bytes in their own order, unlike PktAddData.
  WriteBytes(Pkt, Data, Count);
}

void PktInt(TRawPkt& Pkt, uint32_t Value, uint8_t Size) {
  // Big-endian in Size bytes; a Size above 4 gives leading zero bytes.
  WriteBE(Pkt, Value, Size);
}

void PktLInt(TRawPkt& Pkt, uint32_t Value, uint8_t Size) {
  // Little-endian in Size bytes; a Size above 4 gives trailing zero bytes.
  WriteLE(Pkt, Value, Size);
}

void PktStr(TRawPkt& Pkt, const AnsiString& Text) {
  // No length and no terminator; the reader must know the count.
  WriteBytes(Pkt, Text.data(), Text.size());
}

void PktLStr(TRawPkt& Pkt, const AnsiString& Text) {
  // A longer text would carry a length byte that disagrees with its bytes.
  const size_t n = std::min(Text.size(), kMaxLStr);
  // Example: a 300-byte text goes out as the length byte 0xFF and its first 255 bytes.
  WriteBE(Pkt, static_cast<uint32_t>(n), 1);
  WriteText(Pkt, Text, n);
}

void PktLStr(TRawPkt& Pkt, uint32_t Number) {
  // Decimal digits as a length-prefixed text: 12345 goes out as 05 followed by the five digit
  // characters.
  PktLStr(Pkt, std::to_string(Number));
}

void PktWStr(TRawPkt& Pkt, const AnsiString& Text) {
  // Two-byte big-endian length, so texts are cut at 65535 bytes.
  const size_t n = std::min(Text.size(), kMaxWStr);
  WriteBE(Pkt, static_cast<uint32_t>(n), 2);
  WriteText(Pkt, Text, n);
}

void PktDWStr(TRawPkt& Pkt, const AnsiString& Text) {
  // The four-byte little-endian length is the full size; the text is cut only by the end of the
  // buffer.
  WriteLE(Pkt, static_cast<uint32_t>(Text.size()), 4);
  PktStr(Pkt, Text);
}

void PktLNTS(TRawPkt& Pkt, const AnsiString& Text) {
  // An empty text is just a zero length, with no terminator byte after it.
  if (Text.empty()) {
    WriteLE(Pkt, 0, 2);
    return;
  }
  const size_t n = std::min(Text.size(), kMaxLNTS);
  // The length counts the closing zero: "abc" goes out as 04 00 61 62 63 00.
  WriteLE(Pkt, static_cast<uint32_t>(n + 1), 2);
  WriteText(Pkt, Text, n);
  WriteBE(Pkt, 0, 1);
}

void PktLLNTS(TRawPkt& Pkt, const AnsiString& Text) {
  // An empty text is 00 00 only, not an outer length wrapping an empty inner field.
  if (Text.empty()) {
    WriteLE(Pkt, 0, 2);
    return;
  }
  const size_t n = std::min(Text.size(), kMaxLLNTS);
  // The outer length covers the inner field's two length bytes and closing zero: "abc" gives 06 00
  // 04 00 61 62 63 00. The text is cut before the inner call so both lengths describe the same
  // bytes.
  WriteLE(Pkt, static_cast<uint32_t>(n + 3), 2);
  PktLNTS(Pkt, Text.substr(0, n));
}

namespace detail {
// Len is both the length field and the width of the value: Type 6, Len 4, Value 1 give 00 06 00 04
// 00 00 00 01, while Len 2 with 0x12345678 writes only 56 78.
void PktTLVValue(TRawPkt& Pkt, uint16_t Type, uint16_t Len, uint32_t Value) {
  WriteBE(Pkt, Type, 2);
  WriteBE(Pkt, Len, 2);
  WriteBE(Pkt, Value, Len);
}
}  // namespace detail

void PktTLV(TRawPkt& Pkt, uint16_t Type, const AnsiString& Text) {
  // The length field is capped as in PktWStr, so it matches the bytes that follow.
  const size_t n = std::min(Text.size(), kMaxWStr);
  WriteBE(Pkt, Type, 2);
  WriteBE(Pkt, static_cast<uint32_t>(n), 2);
  WriteText(Pkt, Text, n);
}

void PktTLV(TRawPkt& Pkt, uint16_t Type, uint16_t Len, const void* Data) {
  // Data must hold Len bytes; the length field is written as given.
  WriteBE(Pkt, Type, 2);
  WriteBE(Pkt, Len, 2);
  WriteBytes(Pkt, Data, Len);
}

void PktInitRaw(TRawPkt& Pkt) {
  // Only the positions are reset; old bytes stay in Data, but End 0 keeps every reader away from
  // them.
  Pkt.Len = 0;
  Pkt.End = 0;
}

void PktInit(TRawPkt& Pkt, uint8_t Channel, uint16_t& Seq) {
  PktInitRaw(Pkt);
  // FLAP header: the 0x2A marker, the channel, the sequence number and a zero length that PktFinal
  // fills in once the body is written.
  WriteBE(Pkt, 0x2A, 1);
  WriteBE(Pkt, Channel, 1);
  WriteBE(Pkt, Seq, 2);
  WriteBE(Pkt, 0, 2);
  // The caller's counter advances once per packet and wraps from 0xFFFF to 0.
  Seq = static_cast<uint16_t>(Seq + 1);
}

void PktSnac(TRawPkt& Pkt, uint16_t Family, uint16_t SubType, uint32_t ReqID, uint16_t Flags) {
  // The parameters list ReqID before Flags, but the wire order is Family, SubType, Flags, ReqID,
  // which GetSnac reads back.
  WriteBE(Pkt, Family, 2);
  WriteBE(Pkt, SubType, 2);
  WriteBE(Pkt, Flags, 2);
  WriteBE(Pkt, ReqID, 4);
}

void PktFinal(TRawPkt& Pkt) {
  // Without a FLAP header there is no length to patch.
  if (Pkt.Len < TFLAPSZ) return;
  // The body length is measured from Len, so call this with Len at the end of the packet; Len 26
  // writes 00 14 into bytes 4 and 5.
  const uint16_t n = static_cast<uint16_t>(Pkt.Len - TFLAPSZ);
  Pkt.Data[4] = static_cast<uint8_t>(n >> 8);
  Pkt.Data[5] = static_cast<uint8_t>(n);
}

// ---- readers

uint32_t GetInt(TRawPkt& Pkt, uint8_t Size) {
  // A Size of 0 or a read past End gives 0 (see CanRead).
  return ReadBE(Pkt, Size);
}

uint32_t GetLInt(TRawPkt& Pkt, uint8_t Size) {
  return ReadLE(Pkt, Size);
}

// Reads byte by byte, so a Count beyond the data gives just the bytes that remain; it also stops
// once the position passes kRawPktReadLimit.
AnsiString GetStr(TRawPkt& Pkt, uint16_t Count) {
  AnsiString s;
  for (uint32_t i = 0; i < Count; ++i) {
    if (Pkt.Len >= Pkt.End) break;
    s.push_back(static_cast<char>(Pkt.Data[Pkt.Len]));
    ++Pkt.Len;
    if (Pkt.Len > kRawPktReadLimit) break;
  }
  return s;
}

AnsiString GetLStr(TRawPkt& Pkt) {
  // A missing length byte reads as 0 and gives the empty text.
  return GetStr(Pkt, static_cast<uint16_t>(ReadBE(Pkt, 1)));
}

AnsiString GetWStr(TRawPkt& Pkt) {
  // Counterpart of PktWStr: two-byte big-endian length, then the bytes.
  return GetStr(Pkt, static_cast<uint16_t>(ReadBE(Pkt, 2)));
}

AnsiString GetDWStr(TRawPkt& Pkt) {
  // Counterpart of PktDWStr: four-byte little-endian length, then the bytes.
  return GetStr(Pkt, static_cast<uint16_t>(ReadLE(Pkt, 4)));
}

AnsiString GetLNTS(TRawPkt& Pkt) {
  // Example: 04 00 61 62 63 00 gives "abc" with the position after the zero; a length of 0 gives
  // the empty text and reads nothing more.
  const uint32_t n = ReadLE(Pkt, 2);
  if (n == 0) return AnsiString();
  AnsiString s = GetStr(Pkt, static_cast<uint16_t>(n - 1));
  // Steps over the terminator only when one is there, so a text cut by the end of the data leaves
  // the position at End.
  if (Pkt.Len < Pkt.End) ++Pkt.Len;  // the terminator
  return s;
}

AnsiString GetTLVStr(TRawPkt& Pkt, uint16_t& Type) {
  // Type, then a two-byte length, then that many bytes of text.
  Type = static_cast<uint16_t>(ReadBE(Pkt, 2));
  return GetStr(Pkt, static_cast<uint16_t>(ReadBE(Pkt, 2)));
}

uint32_t GetTLVInt(TRawPkt& Pkt, uint16_t& Type) {
  Type = static_cast<uint16_t>(ReadBE(Pkt, 2));
  // The value's width is the TLV's own length: a length of 0 gives 0 without moving, and one above
  // 4 keeps the low-order 32 bits.
  return ReadBE(Pkt, ReadBE(Pkt, 2));
}

void GetSnac(TRawPkt& Pkt, TSnacHdr& Snac) {
  // Wire order as PktSnac writes it; a short header leaves the missing fields 0.
  Snac.Family = static_cast<uint16_t>(ReadBE(Pkt, 2));
  Snac.SubType = static_cast<uint16_t>(ReadBE(Pkt, 2));
  Snac.Flags = static_cast<uint16_t>(ReadBE(Pkt, 2));
  Snac.ReqID = ReadBE(Pkt, 4);
}

void PktSkip(TRawPkt& Pkt, uint32_t Count) {
  // Never moves beyond End, so a count taken from the wire cannot carry the position past the
  // data.
  if (Pkt.Len >= Pkt.End) return;
  Pkt.Len = static_cast<uint16_t>(std::min<uint32_t>(Pkt.End, Pkt.Len + Count));
}

bool PktAtEnd(const TRawPkt& Pkt) {
  return Pkt.Len >= Pkt.End;
}

// ---- conversions

int64_t StrToInt(const AnsiString& Text) {
  // Only the space character is skipped, not tabs.
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  // A "+" is accepted and changes nothing.
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  unsigned base = 10;
  // Either "$" or "0x"/"0X" switches to hex; "0x" alone reads as 0.
  if (i < Text.size() && Text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Unsigned arithmetic: an over-long number wraps instead of overflowing.
  uint64_t v = 0;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (base == 16 && IsHexDigit(c))
      d = HexDigitValue(c);
    else
      break;
    // Example: "$1F" gives 31, "-0x10" gives -16 and "12ab" gives 12, since a and b count only in
    // hex.
    v = v * base + d;
  }
  // The negation is done in unsigned arithmetic and then converted, so "-5" yields -5 without
  // signed overflow.
  return static_cast<int64_t>(negative ? 0 - v : v);
}

AnsiString IntToHex(int64_t Value, uint8_t Digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Padded with '0'; with Digits above 16 the extra leading characters stay '0'.
  AnsiString s(Digits, '0');
  const uint64_t v = static_cast<uint64_t>(Value);
  // Nibble i goes to position Digits-1-i; a negative value shows its two's complement, so -1 with
  // 4 digits is "ffff".
  for (unsigned i = 0; i < Digits && i < 16; ++i) s[Digits - 1 - i] = kDigits[(v >> (4 * i)) & 0xF];
  return s;
}

int32_t HexToInt(const AnsiString& Text) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  uint32_t sum = 0, weight = 1;
  // From the last character up, each weighing 16 times the one to its right; the empty text gives
  // 0.
  for (size_t i = Text.size(); i-- > 0;) {
    const size_t p = kDigits.find(Text[i]);
    const int32_t d = p == std::string_view::npos ? -1 : static_cast<int32_t>(p);
    // A character outside the table adds -1 times its weight through uint32_t wrap-around: "FF" is
    // -1 - 16 = -17.
    sum += static_cast<uint32_t>(d) * weight;
    weight *= 16;
  }
  return static_cast<int32_t>(sum);
}

uint16_t Swap16(uint16_t Value) {
  return static_cast<uint16_t>((Value >> 8) | (Value << 8));
}

uint32_t Swap32(uint32_t Value) {
  // Example: 0x12345678 becomes 0x78563412.
  return (Value >> 24) | ((Value >> 8) & 0xFF00) | ((Value << 8) & 0xFF0000) | (Value << 24);
}

bool IsHexDigit(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

uint8_t HexDigitValue(char C) {
  // A character that is not a hex digit gives 0; StrToInt and LoadPacketRaw test with IsHexDigit
  // first.
  if (C >= '0' && C <= '9') return static_cast<uint8_t>(C - '0');
  if (C >= 'a' && C <= 'f') return static_cast<uint8_t>(C - 'a' + 10);
  if (C >= 'A' && C <= 'F') return static_cast<uint8_t>(C - 'A' + 10);
  return 0;
}

// ---- roasting

void ICQEncryptPass(void* Buffer, uint32_t Len) {
  auto* b = static_cast<uint8_t*>(Buffer);
  // Each byte is XORed with the table entry at its position modulo 16, so the loop's direction
  // does not matter and applying it twice restores the bytes.
  for (uint32_t k = Len; k-- > 0;) b[k] ^= kRoastTable[k % 16];
}

void ICQEncryptPassStr(AnsiString& Password) {
  // The same XOR on a text in place; its length does not change.
  for (size_t k = 0; k < Password.size(); ++k)
    Password[k] = static_cast<char>(static_cast<uint8_t>(Password[k]) ^ kRoastTable[k % 16]);
}

// ---- names

namespace {
struct SnacName {
  uint16_t Family, SubType;
  const char* Name;
};
// Searched linearly by the (Family, SubType) pair; the first match wins, so each pair should
// appear once.
constexpr SnacName kSnacNames[] = {
    {0x01, 0x02, "CLI_READY"},
    {0x01, 0x06, "CLI_RATESREQUEST"},
    {0x01, 0x08, "CLI_ACKRATES"},
    {0x01, 0x0E, "CLI_REQINFO"},
    {0x01, 0x17, "CLI_FAMILIES"},
    {0x01, 0x1E, "CLI_SETSTATUS"},
    {0x02, 0x02, "CLI_REQLOCATION"},
    {0x02, 0x04, "CLI_SETUSERINFO"},
    {0x03, 0x02, "CLI_REQBUDDY"},
    {0x03, 0x04, "CLI_ADDCONTACT"},
    {0x03, 0x05, "CLI_REMOVECONTACT"},
    {0x04, 0x02, "CLI_SETICBM"},
    {0x04, 0x04, "CLI_REQICBM"},
    {0x04, 0x06, "CLI_SENDMSG"},
    {0x04, 0x0B, "CLI_ACKMSG"},
    {0x09, 0x02, "CLI_REQBOS"},
    {0x09, 0x05, "CLI_ADDVISIBLE"},
    {0x09, 0x06, "CLI_REMVISIBLE"},
    {0x09, 0x07, "CLI_ADDINVISIBLE"},
    {0x09, 0x08, "CLI_REMINVISIBLE"},
    {0x13, 0x02, "CLI_REQUNKNOWN"},
    {0x13, 0x04, "CLI_REQROSTER2"},
    {0x13, 0x05, "CLI_REQROSTER"},
    {0x13, 0x07, "CLI_UNKNOWN1"},
    {0x13, 0x08, "CLI_ADDBUDDY"},
    {0x13, 0x09, "CLI_UPDATEGROUP"},
    {0x13, 0x0A, "CLI_DELETEBUDDY"},
    {0x13, 0x11, "CLI_ADDSTART"},
    {0x13, 0x12, "CLI_ADDEND"},
    {0x13, 0x18, "CLI_REQAUTH"},
    {0x13, 0x1A, "CLI_AUTHORIZE"},
    {0x15, 0x02, "CLI_TOICQSRV"},
    {0x17, 0x04, "CLI_REGISTERUSER"},
    {0x01, 0x03, "SRV_FAMILIES"},
    {0x01, 0x07, "SRV_RATES"},
    {0x01, 0x0F, "SRV_REPLYINFO"},
    {0x01, 0x13, "SRV_MOTD"},
    {0x01, 0x18, "SRV_FAMILIES2"},
    {0x02, 0x03, "SRV_REPLYLOCATION"},
    {0x03, 0x03, "SRV_REPLYBUDDY"},
    {0x03, 0x0B, "SRV_USERONLINE"},
    {0x03, 0x0C, "SRV_USEROFFLINE"},
    {0x04, 0x05, "SRV_REPLYICBM"},
    {0x04, 0x07, "SRV_RECVMSG"},
    {0x04, 0x0C, "SRV_MSGACK_ADVANCED"},
    {0x09, 0x03, "SRV_REPLYBOS"},
    {0x13, 0x03, "SRV_REPLYUNKNOWN"},
    {0x13, 0x06, "SRV_REPLYROSTER"},
    {0x13, 0x0E, "SRV_UPDATEACK"},
    {0x13, 0x0F, "SRV_REPLYROSTEROK"},
    {0x13, 0x19, "SRV_AUTHORIZATION_REQUEST"},
    {0x13, 0x1C, "SRV_ADDEDYOU"},
    {0x15, 0x03, "SRV_FROMICQSRV"},
    {0x17, 0x01, "SRV_REGREFUSED"},
    {0x17, 0x05, "SRV_NEWUIN"},
};
}  // namespace

AnsiString SnacToStr(uint16_t Family, uint16_t SubType) {
  for (const SnacName& n : kSnacNames)
    if (n.Family == Family && n.SubType == SubType) return n.Name;
  // An unlisted pair gives the text "unknown", whereas PeerCmdToStr gives the empty text.
  return "unknown";
}

AnsiString PeerCmdToStr(uint8_t Cmd) {
  switch (Cmd) {
    case 0x00:
      return "PEER_FILE_INIT";
    case 0x01:
      return "PEER_INIT_ACK";
    case 0x02:
      return "PEER_MSG";
    case 0x03:
      return "PEER_INIT2";
    case 0x06:
      return "PEER_FILEDATA";
    case 0xFF:
      return "PEER_INIT";
    // Any other command gives the empty text.
    default:
      return AnsiString();
  }
}

// ---- dumps

void DumpPacket(const void* Buffer, uint16_t Len, AnsiString& Text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* b = static_cast<const uint8_t*>(Buffer);
  // Bytes 0x20 to 0x7F are shown as themselves, all others as '.'.
  auto shown = [](uint8_t c) { return c >= 0x20 && c <= 0x7F ? static_cast<char>(c) : '.'; };
  Text.clear();
  Text.reserve(size_t(Len) * 5);
  // Lines of 16 bytes; each byte as two hex digits and a blank.
  for (size_t lineStart = 0; lineStart < Len; lineStart += 16) {
    const size_t count = std::min<size_t>(16, Len - lineStart);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t c = b[lineStart + i];
      Text += kDigits[c >> 4];
      Text += kDigits[c & 0xF];
      Text += ' ';
    }
    // Three blanks per missing byte, so the character column of a short last line lines up with
    // the full lines above.
    Text.append(3 * (16 - count), ' ');
    Text += "  ";
    for (size_t i = 0; i < count; ++i) Text += shown(b[lineStart + i]);
    // Only full lines end with CR LF: a dump of 20 bytes has one line break, one of exactly 16
    // bytes ends with one, and an empty buffer gives the empty text.
    if (count == 16) Text += "\r\n";
  }
}

bool LoadPacketRaw(TRawPkt& Pkt, const AnsiString& FileName) {
  // The whole packet is cleared first, so Len and End end up at the number of bytes loaded.
  Pkt = TRawPkt{};
  std::ifstream in(FileName, std::ios::binary);
  // False only when the file cannot be opened; a file without any hex pairs still returns true
  // with an empty packet.
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Files with CR LF line ends read the same as those with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Up to 16 groups of two characters and a separator; what lies beyond (the
    // character column of a dump) is not read.
    for (size_t g = 0; g < 16; ++g) {
      // Group g starts at column 3g, the layout DumpPacket writes.
      const size_t p = g * 3;
      if (p + 1 >= line.size()) break;
      // A pair that is not two hex digits is skipped, but the scan of the line goes on.
      if (IsHexDigit(line[p]) && IsHexDigit(line[p + 1]))
        PktInt(Pkt, uint32_t(HexDigitValue(line[p]) * 16 + HexDigitValue(line[p + 1])), 1);
      // The scan of a line stops at its end or at a zero character.
      if (p + 2 >= line.size() || line[p + 2] == '\0') break;
    }
  }
  return true;
}

bool LoadPacket(TRawPkt& Pkt, const AnsiString& FileName, TFlapHdr& Flap, TSnacHdr& Snac) {
  (void)Flap;  // kept as the caller passes it: the header stays in Pkt.Data
  const bool ok = LoadPacketRaw(Pkt, FileName);
  // The position is set past the 6-byte FLAP header whatever was loaded; with fewer bytes than
  // that, every SNAC field reads as 0.
  Pkt.Len = TFLAPSZ;
  // Leaves Len after the SNAC header (at 16) when the data holds one, ready for the body.
  GetSnac(Pkt, Snac);
  return ok;
}

}  // namespace icq
