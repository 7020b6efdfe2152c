// The frames the client sends to the login and BOS servers while it logs in,
// sets up its services, changes its status and registers a new UIN. Each
// builder starts a frame with the owner's FLAP sequence (which it advances) and
// leaves it finished in Pkt, ready for the server connection.
#pragma once

#include <cstdint>

#include "icq/icqtypes.h"
#include "icq/voruduzi.h"
#include "platform/core/stringlist.h"

namespace icq {

// The text the client identifies itself with at log-in.
inline constexpr const char* kClientIdent = "ICQ Inc. - Product of ICQ (TM).2001b.5.15.1.3634.85";
// Capabilities announced after log-in: four 16-byte identifiers.
extern const uint8_t kCapabilities[64];

void CreateCLI_HELLO(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_IDENT(TRawPkt& Pkt, uint32_t UIN, const AnsiString& Password, uint16_t& FlapSeq);
void CreateCLI_COOKIE(TRawPkt& Pkt, const AnsiString& Cookie, uint16_t& FlapSeq);
void CreateCLI_GOODBYE(TRawPkt& Pkt, uint16_t& FlapSeq);
// The empty channel-4 frame that closes the login server's connection.
void CreateCLI_CLOSE(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_KEEPALIVE(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_FAMILIES(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_RATESREQUEST(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_ACKRATES(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_REQINFO(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_REQLOCATION(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_REQBUDDY(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_REQICBM(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_REQBOS(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_SETICBM(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_SETUSERINFO(TRawPkt& Pkt, uint16_t& FlapSeq);
// InternalIP in network order; the connection type follows ProxyType.
void CreateCLI_SETSTATUS(TRawPkt& Pkt, uint32_t Status, uint32_t InternalIP, uint32_t Port,
                         TProxyType ProxyType, uint32_t DCCookie, uint16_t& FlapSeq);
void CreateCLI_SETSTATUS_SHORT(TRawPkt& Pkt, uint32_t Status, uint16_t& FlapSeq);
void CreateCLI_READY(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_REGISTERUSER(TRawPkt& Pkt, const AnsiString& Password, uint16_t& FlapSeq);
void CreateCLI_ADDCONTACT(TRawPkt& Pkt, const AnsiString& UIN, uint16_t& FlapSeq);
// The leading entries of the list that fit one frame; a longer list goes out
// frame by frame through CreateCLI_UINLIST (icqlists.h).
void CreateCLI_ADDVISIBLE(TRawPkt& Pkt, const TStrings* List, uint16_t& FlapSeq);
void CreateCLI_ADDINVISIBLE(TRawPkt& Pkt, const TStrings* List, uint16_t& FlapSeq);

}  // namespace icq
