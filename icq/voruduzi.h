// Packet buffer of the ICQ client and the encodings every packet is made of:
// numbers in both byte orders, the wire string forms, TLVs, FLAP and SNAC
// headers, password roasting, number and hex conversions, and the naming and
// dump helpers used for logging. Everything received from the network is parsed
// through the readers here, so they never read beyond the data actually held.
// The directory code tables of the same unit are in voruduzitables.h.
#pragma once

#include <concepts>
#include <cstdint>

#include "platform/core/sysutils.h"

namespace icq {

// One packet being built or read. Len is the write position while building and
// the read position while reading. End marks how many bytes of Data are valid
// (written or received); readers never look at bytes from End on, so a reused
// buffer cannot leak bytes of an earlier packet into the one being parsed.
struct TRawPkt {
  uint8_t Data[8192] = {};
  uint16_t Len = 0;
  uint16_t End = 0;
};
using PRawPkt = TRawPkt*;

inline constexpr uint16_t kRawPktSize = 8192;
// Readers give up above this position.
inline constexpr uint16_t kRawPktReadLimit = 8100;

// FLAP header, fields in host order (big-endian on the wire).
struct TFlapHdr {
  uint8_t Ident = 0;
  uint8_t ChID = 0;
  uint16_t Seq = 0;
  uint16_t DataLen = 0;
};

// SNAC header, fields in host order (big-endian on the wire: Family, SubType,
// Flags, ReqID).
struct TSnacHdr {
  uint16_t Family = 0;
  uint16_t SubType = 0;
  uint16_t Flags = 0;
  uint32_t ReqID = 0;
};

inline constexpr uint16_t TFLAPSZ = 6;
inline constexpr uint16_t TSNACSZ = 10;

// ---- writers: each appends at Len and advances it; a write that would pass the
// end of Data is cut there.
void PktAddData(TRawPkt& Pkt, const void* Data, uint32_t Count);
void PktAddArrBuf(TRawPkt& Pkt, const void* Data, uint32_t Count);
void PktInt(TRawPkt& Pkt, uint32_t Value, uint8_t Size);
void PktLInt(TRawPkt& Pkt, uint32_t Value, uint8_t Size);
void PktStr(TRawPkt& Pkt, const AnsiString& Text);
void PktLStr(TRawPkt& Pkt, const AnsiString& Text);
void PktLStr(TRawPkt& Pkt, uint32_t Number);
void PktWStr(TRawPkt& Pkt, const AnsiString& Text);
void PktDWStr(TRawPkt& Pkt, const AnsiString& Text);
void PktLNTS(TRawPkt& Pkt, const AnsiString& Text);
void PktLLNTS(TRawPkt& Pkt, const AnsiString& Text);

namespace detail {
void PktTLVValue(TRawPkt& Pkt, uint16_t Type, uint16_t Len, uint32_t Value);
}
void PktTLV(TRawPkt& Pkt, uint16_t Type, const AnsiString& Text);
void PktTLV(TRawPkt& Pkt, uint16_t Type, uint16_t Len, const void* Data);
// The numeric form is a template so that a literal 0 as the value picks it and
// not the pointer form.
template <std::integral T>
void PktTLV(TRawPkt& Pkt, uint16_t Type, uint16_t Len, T Value) {
  detail::PktTLVValue(Pkt, Type, Len, static_cast<uint32_t>(Value));
}

void PktInitRaw(TRawPkt& Pkt);
void PktInit(TRawPkt& Pkt, uint8_t Channel, uint16_t& Seq);
void PktSnac(TRawPkt& Pkt, uint16_t Family, uint16_t SubType, uint32_t ReqID, uint16_t Flags);
void PktFinal(TRawPkt& Pkt);

// ---- readers: each reads at Len and advances it. Past the valid data they give
// 0 or the empty text and leave the position at the end of the data.
uint32_t GetInt(TRawPkt& Pkt, uint8_t Size);
uint32_t GetLInt(TRawPkt& Pkt, uint8_t Size);
AnsiString GetStr(TRawPkt& Pkt, uint16_t Count);
AnsiString GetLStr(TRawPkt& Pkt);
AnsiString GetWStr(TRawPkt& Pkt);
AnsiString GetDWStr(TRawPkt& Pkt);
AnsiString GetLNTS(TRawPkt& Pkt);
AnsiString GetTLVStr(TRawPkt& Pkt, uint16_t& Type);
uint32_t GetTLVInt(TRawPkt& Pkt, uint16_t& Type);
void GetSnac(TRawPkt& Pkt, TSnacHdr& Snac);

// Parsers skip fields and run loops whose counts come from the wire; these keep
// both within the data received (a plain Len += n could wrap and re-read).
void PktSkip(TRawPkt& Pkt, uint32_t Count);
bool PktAtEnd(const TRawPkt& Pkt);

// ---- number conversions
using ::IntToStr;
// Lenient: skips leading blanks, reads an optional sign and decimal digits (or
// hex after "$" or "0x"), stops at the first character that does not fit and
// returns what it has read; never fails.
int64_t StrToInt(const AnsiString& Text);
// Exactly Digits lower-case hex digits (the lowest Digits nibbles).
AnsiString IntToHex(int64_t Value, uint8_t Digits);
// Only lower-case digits count; any other character counts as -1, so "FF" is
// -17. Callers pass what IntToHex produced.
int32_t HexToInt(const AnsiString& Text);
uint16_t Swap16(uint16_t Value);
uint32_t Swap32(uint32_t Value);
bool IsHexDigit(char C);
uint8_t HexDigitValue(char C);

// ---- password roasting (its own inverse). Characters past the 16th reuse the
// table from its start.
void ICQEncryptPass(void* Buffer, uint32_t Len);
void ICQEncryptPassStr(AnsiString& Password);

// ---- names for logs
AnsiString SnacToStr(uint16_t Family, uint16_t SubType);
AnsiString PeerCmdToStr(uint8_t Cmd);

// ---- dumps (logging and test aids)
void DumpPacket(const void* Buffer, uint16_t Len, AnsiString& Text);
// Both return false when the file cannot be read.
bool LoadPacketRaw(TRawPkt& Pkt, const AnsiString& FileName);
bool LoadPacket(TRawPkt& Pkt, const AnsiString& FileName, TFlapHdr& Flap, TSnacHdr& Snac);

}  // namespace icq

#include "icq/voruduzitables.h"
