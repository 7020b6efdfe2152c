// The dispatch of every frame from the server: by channel, then by SNAC family
// and subtype, and the presence notices handled on the spot. Anything not
// listed is ignored without a report; every read stays within the frame.
#include <cstring>

#include "icq/duvizozuza.h"

namespace icq {

namespace {

constexpr uint32_t SnacKey(uint16_t Family, uint16_t SubType) {
  return uint32_t(Family) << 16 | SubType;
}

struct Capability {
  uint8_t Bit;
  uint8_t Id[16];
};
constexpr Capability kKnownCaps[] = {
    {1, {0x09, 0x46, 0x13, 0x44, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}},
    {2, {0x97, 0xB1, 0x27, 0x51, 0x24, 0x3C, 0x43, 0x34, 0xAD, 0x22, 0xD6, 0xAB, 0xF7, 0x3F, 0x14, 0x92}},
    {4, {0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}},
    {8, {0x2E, 0x7A, 0x64, 0x75, 0xFA, 0xDF, 0x4D, 0xC8, 0x88, 0x6F, 0xEA, 0x35, 0x95, 0xFD, 0xB6, 0xDF}},
    {16, {0x09, 0x46, 0x14, 0x49, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x55, 0x53, 0x54, 0x00, 0x00}},
};

// An IPv4 address as its four wire bytes, kept in that order in memory (the
// network-order form the address functions take).
uint32_t GetAddr(TRawPkt& Pkt) {
  uint8_t b[4];
  for (uint8_t& x : b) x = static_cast<uint8_t>(GetInt(Pkt, 1));
  uint32_t addr;
  std::memcpy(&addr, b, 4);
  return addr;
}

uint8_t CapsOf(const AnsiString& Block) {
  uint8_t caps = 0;
  for (const Capability& c : kKnownCaps) {
    if (Block.find(AnsiString(reinterpret_cast<const char*>(c.Id), 16)) != AnsiString::npos) caps |= c.Bit;
  }
  return caps;
}

}  // namespace

void DUVIZozuza::HandlePacket(TFlapHdr& Flap, const uint8_t* Data) {
  switch (Flap.ChID) {
    case 1:
      HandleHello(Flap);
      break;
    case 2:
    case 4: {
      TRawPkt pkt;
      PktInitRaw(pkt);
      PktAddArrBuf(pkt, Data, Flap.DataLen);
      pkt.Len = 0;
      if (Flap.ChID == 2) {
        HandleSnac(pkt);
      } else {
        HandleLoginReply(pkt);
      }
      break;
    }
    default:
      break;
  }
}

void DUVIZozuza::HandleSnac(TRawPkt& Pkt) {
  TSnacHdr snac;
  GetSnac(Pkt, snac);
  switch (SnacKey(snac.Family, snac.SubType)) {
    case SnacKey(0x01, 0x03):
      HSnac0103(Pkt);
      break;
    case SnacKey(0x01, 0x07):
      HSnac0107(Pkt);
      break;
    case SnacKey(0x01, 0x13):
    case SnacKey(0x01, 0x18):
      RequestRates();
      break;
    case SnacKey(0x03, 0x0B):
      HSnac030B(Pkt);
      break;
    case SnacKey(0x03, 0x0C):
      HSnac030C(Pkt);
      break;
    case SnacKey(0x04, 0x07):
      HSnac0407(Pkt);
      break;
    case SnacKey(0x04, 0x0B):
      HSnac040b(Pkt);
      break;
    case SnacKey(0x04, 0x0C):
      HSnac040C(Pkt);
      break;
    case SnacKey(0x09, 0x03):
      HSnac0903(Pkt);
      break;
    case SnacKey(0x13, 0x06):
      HSnac1306(Pkt);
      break;
    case SnacKey(0x13, 0x0E):
      HSnac130E(Pkt);
      break;
    case SnacKey(0x13, 0x19):
      HSnac1319(Pkt);
      break;
    case SnacKey(0x13, 0x1B):
      HSnac131B(Pkt);
      break;
    case SnacKey(0x13, 0x1C):
      HSnac131C(Pkt);
      break;
    case SnacKey(0x15, 0x03):
      HSnac1503(Pkt);
      break;
    case SnacKey(0x17, 0x01):
      HSnac1701(Pkt);
      break;
    case SnacKey(0x17, 0x05):
      HSnac1705(Pkt);
      break;
    default:
      break;
  }
}

void DUVIZozuza::HSnac030B(TRawPkt& Pkt) {
  const AnsiString uin = GetLStr(Pkt);
  PktSkip(Pkt, 2);
  const uint16_t count = static_cast<uint16_t>(GetInt(Pkt, 2));
  if (count == 0) return;

  uint32_t status = 0, internalIP = 0, externalIP = 0, port = 0, dcCookie = 0;
  uint8_t connType = 0, userCaps = 0;
  uint16_t protoVer = 0;
  auto alive = alive_;
  // The count comes from the wire: a notice cut short ends the loop with its data.
  for (uint16_t i = 0; i < count && !PktAtEnd(Pkt); ++i) {
    switch (GetInt(Pkt, 2)) {
      case 0x0006:
        PktSkip(Pkt, 2);
        status = GetInt(Pkt, 4);
        break;
      case 0x000C:
        PktSkip(Pkt, 2);
        internalIP = GetAddr(Pkt);
        port = GetInt(Pkt, 4);
        connType = static_cast<uint8_t>(GetInt(Pkt, 1));
        protoVer = static_cast<uint16_t>(GetInt(Pkt, 2));
        dcCookie = GetLInt(Pkt, 4);
        PktSkip(Pkt, 22);
        break;
      case 0x000A:
        PktSkip(Pkt, 2);
        externalIP = GetAddr(Pkt);
        if (directControl_) {
          if (connType == 4 || connType == 2) {
            uint32_t number = 0;
            if (!TryStrToUInt32(uin, number)) number = 0;
            directControl_->AddUser(number, dcCookie, externalIP, internalIP, static_cast<uint16_t>(port));
            // Transfers with a peer that logged in anew end with an event.
            if (!*alive) return;
          } else {
            ReportError(ERR_WARNING, 8);
            if (!*alive) return;
          }
        }
        break;
      case 0x000D: {
        const uint16_t len = static_cast<uint16_t>(GetInt(Pkt, 2));
        userCaps |= CapsOf(GetStr(Pkt, len));
        break;
      }
      default:
        PktSkip(Pkt, GetInt(Pkt, 2));
        break;
    }
  }
  if (auto h = OnStatusChange) {
    h(this, uin, status);
    if (!*alive) return;
  }
  if (auto h = OnOnlineInfo)
    h(this, uin, static_cast<uint16_t>(port), WSockAddrToIp(internalIP), WSockAddrToIp(externalIP),
      static_cast<uint8_t>(protoVer), userCaps);
}

void DUVIZozuza::HSnac030C(TRawPkt& Pkt) {
  const AnsiString uin = GetLStr(Pkt);
  uint32_t number = 0;
  if (directControl_ && TryStrToUInt32(uin, number)) {
    // A request to or from a peer that has gone waits for nobody.
    auto alive = alive_;
    directControl_->EndWaitingTransfers(number);
    if (!*alive) return;
  }
  if (auto h = OnUserOffline) h(this, uin);
}

}  // namespace icq
