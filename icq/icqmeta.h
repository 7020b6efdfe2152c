// The meta channel of the ICQ client: directory searches, user information,
// changes of the user's own entry and the stored-message commands all travel as
// a little-endian chunk inside SNAC 15/02 and come back as SNAC 15/03. This unit
// frames those requests, builds the request bodies and names the commands for
// logs. The request methods of DUVIZozuza that use them and its parser of the
// replies are defined in icqmeta.cpp too.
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

// ---- request builders. Each builds a whole meta request (command 2000) with
// the owner's UIN in Pkt and advances both sequences; numbers of the body are
// little-endian and texts are in the forms the directory expects.

// Full information about UIN.
void CreateCLI_METAREQINFO(TRawPkt& Pkt, uint32_t OwnUIN, uint32_t UIN, uint16_t& FlapSeq, uint16_t& MetaSeq);
void CreateCLI_METAREQINFO_SHORT(TRawPkt& Pkt, uint32_t OwnUIN, uint32_t UIN, uint16_t& FlapSeq,
                                 uint16_t& MetaSeq);
void CreateCLI_SEARCHBYUIN(TRawPkt& Pkt, uint32_t OwnUIN, uint32_t UIN, uint16_t& FlapSeq, uint16_t& MetaSeq);
// The e-mail criterion is written even when the text is empty.
void CreateCLI_SEARCHBYMAIL(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& Email, uint16_t& FlapSeq,
                            uint16_t& MetaSeq);
// Each of the four texts only when not empty.
void CreateCLI_SEARCHBYPERSINF(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& FirstName,
                               const AnsiString& LastName, const AnsiString& Nick, const AnsiString& Email,
                               uint16_t& FlapSeq, uint16_t& MetaSeq);
void CreateCLI_SEARCHRANDOM(TRawPkt& Pkt, uint32_t OwnUIN, uint16_t Group, uint16_t& FlapSeq,
                            uint16_t& MetaSeq);

// The white-pages criteria with the list choices already turned into
// directory codes; a code of 0 means "not chosen".
struct TWPSearchCriteria {
  AnsiString First, Last, Nick, Email;
  uint16_t MinAge = 0, MaxAge = 0;
  uint8_t Gender = 0;
  uint16_t Language = 0;
  AnsiString City;
  uint16_t Country = 0;
  AnsiString Company, Department, Position;
  uint16_t Occupation = 0;
  uint16_t Organization = 0;
  AnsiString OrgKeywords;
  uint16_t Past = 0;
  AnsiString PastKeywords;
  AnsiString Keywords;
  bool OnlineOnly = false;
};
// Every criterion that is set, in the directory's fixed order; criteria that
// are empty, zero or out of range are left out.
void CreateCLI_SEARCHWP(TRawPkt& Pkt, uint32_t OwnUIN, const TWPSearchCriteria& Criteria, uint16_t& FlapSeq,
                        uint16_t& MetaSeq);

void CreateCLI_METASETGENERAL(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& Nick, const AnsiString& First,
                              const AnsiString& Last, const AnsiString& Email, const AnsiString& City,
                              const AnsiString& State, const AnsiString& Phone, const AnsiString& Fax,
                              const AnsiString& Street, const AnsiString& Cellular, const AnsiString& Zip,
                              uint16_t Country, uint8_t TimeZone, bool PublishEmail, uint16_t& FlapSeq,
                              uint16_t& MetaSeq);
void CreateCLI_METASETMORE(TRawPkt& Pkt, uint32_t OwnUIN, uint16_t Age, uint8_t Gender,
                           const AnsiString& HomePage, uint16_t BirthYear, uint8_t BirthMonth,
                           uint8_t BirthDay, uint8_t Lang1, uint8_t Lang2, uint8_t Lang3, uint16_t& FlapSeq,
                           uint16_t& MetaSeq);
void CreateCLI_METASETABOUT(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& About, uint16_t& FlapSeq,
                            uint16_t& MetaSeq);
void CreateCLI_METASETPASS(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& Password, uint16_t& FlapSeq,
                           uint16_t& MetaSeq);
// The password as raw bytes; Len 0 sends an empty length and no terminator.
void CreateCLI_METASETPASS(TRawPkt& Pkt, uint32_t OwnUIN, const void* Buffer, uint16_t Len, uint16_t& FlapSeq,
                           uint16_t& MetaSeq);
void CreateCLI_UNREGUIN(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& Password, uint16_t& FlapSeq,
                        uint16_t& MetaSeq);
void CreateCLI_METASETPERMISSIONS(TRawPkt& Pkt, uint32_t OwnUIN, bool AuthorizationRequired, bool WebAware,
                                  uint16_t& FlapSeq, uint16_t& MetaSeq);

// Name of a meta command or, for commands 2000 (requests) and 2010 (replies), of
// its subcommand; the empty text when it has none.
AnsiString SrvMetaToStr(uint16_t Command, uint16_t Subcommand);

}  // namespace icq
