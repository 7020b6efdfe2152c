// The meta channel of the ICQ client: directory searches, user information,
// changes of the user's own entry and the stored-message commands all travel as
// a little-endian chunk inside SNAC 15/02 and come back as SNAC 15/03. This unit
// frames those requests, builds the request bodies and names the commands for
// logs; the reply parser is a member of DUVIZozuza (icqmeta.cpp).
#pragma once

#include <cstdint>

#include "icq/voruduzi.h"

namespace icq {

// Commands of the chunk.
inline constexpr uint16_t CMD_REQOFFLINEMSGS = 60;
inline constexpr uint16_t CMD_ACKOFFLINEMSGS = 62;
inline constexpr uint16_t CMD_REQMETA = 2000;
inline constexpr uint16_t CMD_SRVOFFLINEMSG = 0x0041;
inline constexpr uint16_t CMD_SRVDONEOFFLINEMSGS = 0x0042;
inline constexpr uint16_t CMD_SRVMETA = 0x07DA;

// The result byte of a successful meta reply.
inline constexpr uint8_t META_SUCCESS = 0x0A;

// Room for the data of one meta request: a frame's data holds at most the
// packet buffer less the FLAP header, and the SNAC header, TLV header and the
// chunk's own fields come before the data.
inline constexpr uint16_t kMetaDataMax = kRawPktSize - TFLAPSZ - TSNACSZ - 4 - 10;

// Builds a whole meta request frame in Pkt: FLAP channel 2 with FlapSeq, SNAC
// 15/02, TLV 1 holding the chunk (its length, the own UIN, Command, MetaSeq and
// the DataLen bytes of Data). The first request after a log-in (MetaSeq 2)
// carries the request id 0x00010002. Both sequences advance by one. Data longer
// than kMetaDataMax is cut there, so that every length in the frame counts the
// bytes actually sent.
void CreateCLI_TOICQSRV(TRawPkt& Pkt, uint32_t UIN, uint16_t Command, const void* Data, uint16_t DataLen,
                        uint16_t& FlapSeq, uint16_t& MetaSeq);

// Name of a meta command or, for commands 2000 (requests) and 2010 (replies), of
// its subcommand; the empty text when it has none.
AnsiString SrvMetaToStr(uint16_t Command, uint16_t Subcommand);

}  // namespace icq
