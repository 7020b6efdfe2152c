/*
 * Builds the client's outgoing FLAP frames. Each starts with PktInit on a channel and the caller's
 * FlapSeq, may add a SNAC header with zero flags and request id, writes its body and ends with
 * PktFinal. Log-in frames use channel 1, SNAC frames channel 2, the closing frame channel 4 and
 * the keep-alive channel 5. Small helpers cover frames with no body, SNACs with no body and UIN
 * lists, and kFamilies feeds both the family-version list and the ready frame.
 */
#include "icq/clipkts.h"

#include "icq/icqlists.h"

namespace icq {

const uint8_t kCapabilities[64] = {
    0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00,
    0x97, 0xB1, 0x27, 0x51, 0x24, 0x3C, 0x43, 0x34, 0xAD, 0x22, 0xD6, 0xAB, 0xF7, 0x3F, 0x14, 0x92,
    0x2E, 0x7A, 0x64, 0x75, 0xFA, 0xDF, 0x4D, 0xC8, 0x88, 0x6F, 0xEA, 0x35, 0x95, 0xFD, 0xB6, 0xDF,
    0x09, 0x46, 0x13, 0x44, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00,
};

namespace {

// A frame with a header only, on the given channel.
void Empty(TRawPkt& Pkt, uint8_t Channel, uint16_t& FlapSeq) {
  PktInit(Pkt, Channel, FlapSeq);
  PktFinal(Pkt);
}

// A channel-2 frame that holds just the SNAC header.
void EmptySnac(TRawPkt& Pkt, uint16_t Family, uint16_t SubType, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, Family, SubType, 0, 0);
  PktFinal(Pkt);
}

// Always goes out under SNAC family 0x09; the subtype chooses the list, 0x05 for visible and 0x07
// for invisible.
void UinList(TRawPkt& Pkt, uint16_t SubType, const TStrings* List, uint16_t& FlapSeq) {
  CreateCLI_UINLIST(Pkt, 0x09, SubType, UinTexts(List), 0, FlapSeq);
}

struct FamilyRec {
  uint16_t Family, Version, ToolId, ToolVersion;
};
constexpr FamilyRec kFamilies[10] = {
    {0x0001, 3, 0x0110, 0x047B}, {0x0013, 2, 0x0110, 0x047B}, {0x0002, 1, 0x0101, 0x047B},
    {0x0003, 1, 0x0110, 0x047B}, {0x0015, 1, 0x0110, 0x047B}, {0x0004, 1, 0x0110, 0x047B},
    {0x0006, 1, 0x0110, 0x047B}, {0x0009, 1, 0x0110, 0x047B}, {0x000A, 1, 0x0110, 0x047B},
    {0x000B, 1, 0x0110, 0x047B},
};

}  // namespace

void CreateCLI_HELLO(TRawPkt& Pkt, uint16_t& FlapSeq) {
  PktInit(Pkt, 1, FlapSeq);
  // The body is the 4-byte value 1, the same leading value that IDENT and COOKIE send.
  PktInt(Pkt, 1, 4);
  PktFinal(Pkt);
}

void CreateCLI_IDENT(TRawPkt& Pkt, uint32_t UIN, const AnsiString& Password, uint16_t& FlapSeq) {
  PktInit(Pkt, 1, FlapSeq);
  PktInt(Pkt, 1, 4);
  // The UIN goes out as its decimal text, and the password only after ICQEncryptPassStr has
  // changed a copy of it.
  PktTLV(Pkt, 1, UIntToStr(UIN));
  AnsiString roasted = Password;
  ICQEncryptPassStr(roasted);
  PktTLV(Pkt, 2, roasted);
  PktTLV(Pkt, 3, AnsiString(kClientIdent));
  PktTLV(Pkt, 0x16, 2, 0x010A);
  PktTLV(Pkt, 0x17, 2, 5);
  PktTLV(Pkt, 0x18, 2, 0x000F);
  PktTLV(Pkt, 0x19, 2, 1);
  PktTLV(Pkt, 0x1A, 2, 0x0E32);
  PktTLV(Pkt, 0x14, 4, 0x00000055);
  PktTLV(Pkt, 0x0F, AnsiString("en"));
  PktTLV(Pkt, 0x0E, AnsiString("us"));
  PktFinal(Pkt);
}

void CreateCLI_COOKIE(TRawPkt& Pkt, const AnsiString& Cookie, uint16_t& FlapSeq) {
  PktInit(Pkt, 1, FlapSeq);
  PktInt(Pkt, 1, 4);
  PktTLV(Pkt, 6, Cookie);
  PktFinal(Pkt);
}

void CreateCLI_GOODBYE(TRawPkt& Pkt, uint16_t& FlapSeq) {
  Empty(Pkt, 1, FlapSeq);
}

void CreateCLI_CLOSE(TRawPkt& Pkt, uint16_t& FlapSeq) {
  Empty(Pkt, 4, FlapSeq);
}

void CreateCLI_KEEPALIVE(TRawPkt& Pkt, uint16_t& FlapSeq) {
  Empty(Pkt, 5, FlapSeq);
}

void CreateCLI_FAMILIES(TRawPkt& Pkt, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x01, 0x17, 0, 0);
  // Two 2-byte fields per entry, so the ten entries give a 40-byte body after the SNAC header.
  for (const FamilyRec& f : kFamilies) {
    PktInt(Pkt, f.Family, 2);
    PktInt(Pkt, f.Version, 2);
  }
  PktFinal(Pkt);
}

void CreateCLI_RATESREQUEST(TRawPkt& Pkt, uint16_t& FlapSeq) {
  EmptySnac(Pkt, 0x01, 0x06, FlapSeq);
}

void CreateCLI_ACKRATES(TRawPkt& Pkt, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x01, 0x08, 0, 0);
  // Acknowledges rate classes 1 through 5, one 2-byte value each.
  for (uint16_t cls = 1; cls <= 5; ++cls) PktInt(Pkt, cls, 2);
  PktFinal(Pkt);
}

void CreateCLI_REQINFO(TRawPkt& Pkt, uint16_t& FlapSeq) {
  EmptySnac(Pkt, 0x01, 0x0E, FlapSeq);
}

void CreateCLI_REQLOCATION(TRawPkt& Pkt, uint16_t& FlapSeq) {
  EmptySnac(Pkt, 0x02, 0x02, FlapSeq);
}

void CreateCLI_REQBUDDY(TRawPkt& Pkt, uint16_t& FlapSeq) {
  EmptySnac(Pkt, 0x03, 0x02, FlapSeq);
}

void CreateCLI_REQICBM(TRawPkt& Pkt, uint16_t& FlapSeq) {
  EmptySnac(Pkt, 0x04, 0x04, FlapSeq);
}

void CreateCLI_REQBOS(TRawPkt& Pkt, uint16_t& FlapSeq) {
  EmptySnac(Pkt, 0x09, 0x02, FlapSeq);
}

void CreateCLI_SETICBM(TRawPkt& Pkt, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x04, 0x02, 0, 0);
  PktInt(Pkt, 0, 4);
  PktInt(Pkt, 3, 2);
  PktInt(Pkt, 8000, 2);
  PktInt(Pkt, 999, 2);
  PktInt(Pkt, 999, 2);
  PktInt(Pkt, 0, 4);
  PktFinal(Pkt);
}

void CreateCLI_SETUSERINFO(TRawPkt& Pkt, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x02, 0x04, 0, 0);
  // The whole 64-byte table goes out as TLV 5.
  PktTLV(Pkt, 5, sizeof kCapabilities, static_cast<const void*>(kCapabilities));
  PktFinal(Pkt);
}

void CreateCLI_SETSTATUS(TRawPkt& Pkt, uint32_t Status, uint32_t InternalIP, uint32_t Port,
                         TProxyType ProxyType, uint32_t DCCookie, uint16_t& FlapSeq) {
  TRawPkt dc;
  // dc is built without a frame header so that its bytes can be wrapped as TLV 0x0C below.
  PktInitRaw(dc);
  // The address is copied as raw bytes rather than written through PktInt, so its byte order is
  // kept as given.
  PktAddArrBuf(dc, &InternalIP, 4);  // already in network order
  PktInt(dc, Port, 4);
  // A single byte: 4 with no proxy, 2 for any proxy type.
  PktInt(dc, ProxyType == P_NONE ? 4 : 2, 1);
  PktInt(dc, 8, 2);
  PktInt(dc, DCCookie, 4);
  PktInt(dc, 0x50, 4);
  PktInt(dc, 3, 4);
  PktInt(dc, 0, 4);
  PktInt(dc, 0, 4);
  PktInt(dc, 0, 4);
  PktInt(dc, 0, 2);

  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x01, 0x1E, 0, 0);
  // Status as a 4-byte TLV 6; SETSTATUS_SHORT sends only this TLV.
  PktTLV(Pkt, 6, 4, Status);
  PktTLV(Pkt, 8, 2, 0);
  PktTLV(Pkt, 0x0C, dc.Len, static_cast<const void*>(dc.Data));
  PktFinal(Pkt);
}

void CreateCLI_SETSTATUS_SHORT(TRawPkt& Pkt, uint32_t Status, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x01, 0x1E, 0, 0);
  PktTLV(Pkt, 6, 4, Status);
  PktFinal(Pkt);
}

void CreateCLI_READY(TRawPkt& Pkt, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x01, 0x02, 0, 0);
  for (const FamilyRec& f : kFamilies) {
    // Eight bytes per family, the version followed by the tool id and tool version, from the same
    // table as CLI_FAMILIES.
    PktInt(Pkt, f.Family, 2);
    PktInt(Pkt, f.Version, 2);
    PktInt(Pkt, f.ToolId, 2);
    PktInt(Pkt, f.ToolVersion, 2);
  }
  PktFinal(Pkt);
}

void CreateCLI_REGISTERUSER(TRawPkt& Pkt, const AnsiString& Password, uint16_t& FlapSeq) {
  TRawPkt body;
  // The body is assembled raw, with the password added through PktLNTS, and then wrapped whole as
  // TLV 1 of SNAC 0x17/0x04.
  PktInitRaw(body);
  for (uint32_t v : {0u, 0x28000300u, 0u, 0u, 0x9E270000u, 0x9E270000u, 0u, 0u, 0u, 0u}) PktInt(body, v, 4);
  PktLNTS(body, Password);
  PktInt(body, 0x9E270000, 4);
  PktInt(body, 0, 2);
  PktInt(body, 0x0302, 2);

  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x17, 0x04, 0, 0);
  PktTLV(Pkt, 1, body.Len, static_cast<const void*>(body.Data));
  PktFinal(Pkt);
}

void CreateCLI_ADDCONTACT(TRawPkt& Pkt, const AnsiString& UIN, uint16_t& FlapSeq) {
  PktInit(Pkt, 2, FlapSeq);
  PktSnac(Pkt, 0x03, 0x04, 0, 0);
  // A single UIN, written by PktLStr.
  PktLStr(Pkt, UIN);
  PktFinal(Pkt);
}

void CreateCLI_ADDVISIBLE(TRawPkt& Pkt, const TStrings* List, uint16_t& FlapSeq) {
  UinList(Pkt, 0x05, List, FlapSeq);
}

void CreateCLI_ADDINVISIBLE(TRawPkt& Pkt, const TStrings* List, uint16_t& FlapSeq) {
  UinList(Pkt, 0x07, List, FlapSeq);
}

}  // namespace icq
