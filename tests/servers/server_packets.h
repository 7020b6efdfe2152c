// Frames as the server side sends them, shared by the scripted and the local server so
// that client tests can script exactly what the local server would say. Each returns
// the data of one channel-2 frame (SNAC header included) unless noted.
#pragma once

#include <cstdint>
#include <string>

#include "tests/servers/wire.h"

namespace oscartest::server {

// Lead-in of the list notices (13/19, 13/1B, 13/1C, 13/0E): a length word and one TLV,
// which our client skips before the data.
extern const Bytes kNoticePrefix;
// Result bytes of meta replies.
constexpr uint8_t kMetaOk = 0x0A;
constexpr uint8_t kMetaFail = 0x32;

// The body of the host versions (01/18): the family and version pairs the servers
// offer, the answer to the client's families (01/17).
Bytes HostVersions();

// 15/03 around a meta chunk; the request id echoes the request's.
Bytes Meta(uint32_t own, uint16_t command, uint16_t seq, const Bytes& payload, uint32_t request_id = 0);
// 15/03 with command 2010 (meta reply), a subcommand and its data (result byte first).
Bytes MetaSub(uint32_t own, uint16_t seq, uint16_t subcommand, const Bytes& data, uint32_t request_id = 0);

struct Found {
  uint32_t uin = 0;
  std::string nick, first, last, email;
  bool auth_required = false;
  bool online = false;
  uint8_t gender = 0;
  uint16_t age = 0;
};
// One white-pages result: 420, or 430 (last of a page) carrying the count of users left.
Bytes SearchResult(uint32_t own, uint16_t seq, const Found& user, bool last, uint32_t left = 0,
                   uint32_t request_id = 0);
// A search answered with nothing (430 with a failure result).
Bytes SearchNotFound(uint32_t own, uint16_t seq, uint32_t request_id = 0);

// A stored message (meta command 0x41) and the end of them (0x42).
Bytes OfflineMessage(uint32_t own, uint16_t seq, uint32_t from, uint16_t year, uint8_t month, uint8_t day,
                     uint8_t hour, uint8_t minute, uint16_t kind, const std::string& text);
Bytes OfflineDone(uint32_t own, uint16_t seq);

// 04/07 carrying a message TLV value as a client sent it (TLV 2 of channel 1, TLV 5 of
// channels 2 and 4). status and signon describe the sender (channels 1 and 2 only).
Bytes IncomingMessage(uint64_t cookie, uint16_t channel, uint32_t from, const Bytes& message_tlv,
                      uint32_t status = 0, uint32_t signon = 0, uint32_t online_seconds = 0);
// The message TLV values of plain texts.
Bytes TextTlvCh1(const std::string& text);
Bytes TextBlockCh4(uint32_t from, uint8_t type, const std::string& text);

// The channel-4 message block of a phone's reply to an SMS: kind 0x1A, an empty text
// and the "ICQSMS" plug-in carrying the reply document.
Bytes SMSReplyBlock(uint32_t from, const std::string& source, const std::string& phone,
                    const std::string& text_utf8, const std::string& time);
// The UIN the gateway's replies come from.
constexpr uint32_t kSMSGatewayUin = 1002;

// 04/0C: the server took the message.
Bytes ServerAck(uint64_t cookie, uint16_t channel, const std::string& to);
// 04/01: the message was refused (4: recipient not logged in).
Bytes MessageError(uint16_t code);

// 03/0B and 03/0C.
Bytes OnlineNotice(uint32_t uin, uint32_t status, const Bytes& dc_block, const Bytes& caps, uint32_t signon,
                   uint32_t online_seconds);
Bytes OfflineNotice(uint32_t uin);

Bytes AddedYou(uint32_t from);                                               // 13/1C
Bytes AuthRequest(uint32_t from, const std::string& reason);                 // 13/19
Bytes AuthReply(uint32_t from, uint8_t granted, const std::string& reason);  // 13/1B

}  // namespace oscartest::server
