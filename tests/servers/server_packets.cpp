// Frames as the server side sends them (see server_packets.h).
#include "tests/servers/server_packets.h"

namespace oscartest::server {

const Bytes kNoticePrefix = {0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02};

Bytes HostVersions() {
  Writer w;
  // Each pair becomes two BE16 words, family then version, in the order listed; the nine pairs
  // give 36 bytes.
  for (auto [family, version] : {std::pair{0x01, 3},
                                 {0x02, 1},
                                 {0x03, 1},
                                 {0x04, 1},
                                 {0x09, 1},
                                 {0x0A, 1},
                                 {0x0B, 1},
                                 {0x13, 2},
                                 {0x15, 1}})
    w.BE16(uint16_t(family)).BE16(uint16_t(version));
  return w.Take();
}

Bytes Meta(uint32_t own, uint16_t command, uint16_t seq, const Bytes& payload, uint32_t request_id) {
  // MetaReply wraps the chunk as TLV 1, and it goes out as SNAC 15/03 with flags 0 and the echoed
  // request id.
  return Snac(0x15, 3, MetaReply(own, command, seq, payload), 0, request_id);
}

Bytes MetaSub(uint32_t own, uint16_t seq, uint16_t subcommand, const Bytes& data, uint32_t request_id) {
  // Under meta command 2010 the subcommand is the first LE16 of the payload, ahead of the result
  // byte and the data.
  return Meta(own, 2010, seq, Writer().LE16(subcommand).Raw(data).Take(), request_id);
}

Bytes SearchResult(uint32_t own, uint16_t seq, const Found& user, bool last, uint32_t left,
                   uint32_t request_id) {
  Writer rec;
  // The record is the LE32 UIN and four LNTS texts. Then come an authorization byte, an LE16
  // online flag, the gender byte and the LE16 age; the authorization byte is 0 when authorization
  // is required and 1 when not.
  rec.LE32(user.uin).LNTS(user.nick).LNTS(user.first).LNTS(user.last).LNTS(user.email);
  rec.U8(user.auth_required ? 0 : 1).LE16(user.online ? 1 : 0).U8(user.gender).LE16(user.age);
  Writer w;
  // The result byte 0x0A (kMetaOk) and the LE16 record length come before the record. Only the
  // last result of a page adds the LE32 count of users left.
  w.U8(0x0A).LE16(rec.size()).Raw(rec.bytes());
  if (last) w.LE32(left);
  return MetaSub(own, seq, last ? 430 : 420, w.bytes(), request_id);
}

Bytes SearchNotFound(uint32_t own, uint16_t seq, uint32_t request_id) {
  // The data is only the failure byte 0x32 (kMetaFail), with no record.
  return MetaSub(own, seq, 430, Bytes{0x32}, request_id);
}

Bytes OfflineMessage(uint32_t own, uint16_t seq, uint32_t from, uint16_t year, uint8_t month, uint8_t day,
                     uint8_t hour, uint8_t minute, uint16_t kind, const std::string& text) {
  Writer w;
  // The fields are the LE32 sender UIN, the LE16 year, one byte each for month, day, hour and
  // minute, the LE16 kind, and the text as LNTS.
  w.LE32(from).LE16(year).U8(month).U8(day).U8(hour).U8(minute).LE16(kind).LNTS(text);
  return Meta(own, 0x41, seq, w.bytes());
}

Bytes OfflineDone(uint32_t own, uint16_t seq) {
  // Command 0x42 carries a single zero byte.
  return Meta(own, 0x42, seq, Bytes{0});
}

Bytes IncomingMessage(uint64_t cookie, uint16_t channel, uint32_t from, const Bytes& message_tlv,
                      uint32_t status, uint32_t signon, uint32_t online_seconds) {
  Writer w;
  // The 64-bit cookie goes out as two BE32 words, high half first.
  w.BE32(static_cast<uint32_t>(cookie >> 32)).BE32(static_cast<uint32_t>(cookie)).BE16(channel);
  // The sender is its decimal UIN as a one-byte-length string, then a zero BE16 word before the
  // user TLV count.
  w.LStr(std::to_string(from)).BE16(0);
  if (channel == 4) {
    w.BE16(0);  // our client finds the message block of channel 4 by probing: no user TLVs before it
  } else {
    // Four user TLVs follow, matching the count word: type 1 with 0x50, status, online seconds and
    // signon time.
    w.BE16(4).TLV16(1, 0x50).TLV32(6, status).TLV32(0x0F, online_seconds).TLV32(3, signon);
  }
  // Channel 1 carries the message in TLV 2; channels 2 and 4 carry it in TLV 5.
  w.TLV(channel == 1 ? 2 : 5, message_tlv);
  return Snac(4, 7, w.bytes());
}

Bytes TextTlvCh1(const std::string& text) {
  // TLV 0x0501 holds the single byte 01. TLV 0x0101 holds four zero bytes and then the text, with
  // no terminator.
  return Writer().TLV(0x0501, Hex("01")).TLV(0x0101, Writer().BE32(0).Raw(text).Take()).Take();
}

Bytes TextBlockCh4(uint32_t from, uint8_t type, const std::string& text) {
  // The block is the LE32 sender UIN, the type byte, a zero byte, and the text as LNTS.
  return Writer().LE32(from).U8(type).U8(0).LNTS(text).Take();
}

Bytes SMSReplyBlock(uint32_t from, const std::string& source, const std::string& phone,
                    const std::string& text_utf8, const std::string& time) {
  // The reply document is assembled as plain text, with each value pasted in as given and nothing
  // escaped.
  const std::string doc = "<sms_message><source>" + source + "</source><destination_UIN>" +
                          std::to_string(from) + "</destination_UIN><sender>" + phone +
                          "</sender><senders_network>local</"
                          "senders_network><text>" +
                          text_utf8 + "</text><time>" + time + "</time></sms_message>";
  const std::string name = "ICQSMS";
  // After the sender and kind 0x1A comes an empty LNTS text. The plug-in part follows: a length
  // word, 16 zero bytes, a zero word, the name with an LE32 length, seven zero bytes, and the
  // document with an LE32 length.
  return Writer()
      .LE32(from)
      .LE16(0x001A)
      .LNTS("")
      .LE16(16 + 2 + 4 + name.size() + 15)
      .Zeros(16)
      .BE16(0)
      .LE32(name.size())
      .Raw(name)
      .Zeros(7)
      .LE32(doc.size())
      .Raw(doc)
      .Take();
}

Bytes ServerAck(uint64_t cookie, uint16_t channel, const std::string& to) {
  Writer w;
  w.BE32(static_cast<uint32_t>(cookie >> 32)).BE32(static_cast<uint32_t>(cookie)).BE16(channel).LStr(to);
  return Snac(4, 0x0C, w.bytes());
}

Bytes MessageError(uint16_t code) {
  return Snac(4, 1, Writer().BE16(code).Take());
}

Bytes OnlineNotice(uint32_t uin, uint32_t status, const Bytes& dc_block, const Bytes& caps, uint32_t signon,
                   uint32_t online_seconds) {
  Writer tlvs;
  int n = 0;
  // n counts the TLVs as they are written. The count word before them thus stays right when the
  // optional direct-connection and capability TLVs are left out.
  tlvs.TLV16(1, 0x50), ++n;
  // Our client reads the connection type from the direct-connection block when it meets
  // the external address, so the block comes first.
  if (!dc_block.empty()) tlvs.TLV(0x0C, dc_block), ++n;
  // The external address TLV always carries 127.0.0.1.
  tlvs.TLV(0x0A, Hex("7F000001")), ++n;
  tlvs.TLV32(6, status), ++n;
  if (!caps.empty()) tlvs.TLV(0x0D, caps), ++n;
  tlvs.TLV32(0x0F, online_seconds), ++n;
  tlvs.TLV32(3, signon), ++n;
  // The body is the UIN as a one-byte-length decimal string, a zero word, the TLV count, then the
  // TLVs.
  return Snac(3, 0x0B, Writer().LStr(std::to_string(uin)).BE16(0).BE16(n).Raw(tlvs.bytes()).Take());
}

Bytes OfflineNotice(uint32_t uin) {
  // The layout matches the online notice, with no TLVs: a zero word and a count of zero.
  return Snac(3, 0x0C, Writer().LStr(std::to_string(uin)).BE16(0).BE16(0).Take());
}

Bytes AddedYou(uint32_t from) {
  // Each list notice sets SNAC flags 0x8000 and starts with kNoticePrefix before the sender's
  // decimal UIN.
  return Snac(0x13, 0x1C, Writer().Raw(kNoticePrefix).LStr(std::to_string(from)).Take(), 0x8000);
}

Bytes AuthRequest(uint32_t from, const std::string& reason) {
  // The reason follows as a BE16-length string, and a zero word ends the body.
  return Snac(0x13, 0x19, Writer().Raw(kNoticePrefix).LStr(std::to_string(from)).WStr(reason).BE16(0).Take(),
              0x8000);
}

Bytes AuthReply(uint32_t from, uint8_t granted, const std::string& reason) {
  // The granted byte sits between the UIN and the reason.
  return Snac(0x13, 0x1B,
              Writer().Raw(kNoticePrefix).LStr(std::to_string(from)).U8(granted).WStr(reason).Take(), 0x8000);
}

}  // namespace oscartest::server
