// Frames as our client builds them (see client_packets.h).
#include "tests/servers/client_packets.h"

namespace oscartest::client {

// Starts with a 32-bit 1, puts the UIN in TLV 1 and the password after Roast in TLV 2, then
// appends fixed TLVs exactly as written; Take hands back the accumulated bytes.
Bytes Ident(const std::string& uin, const std::string& password) {
  Writer w;
  w.BE32(1).TLV(1, uin).TLV(2, Roast(password));
  w.TLV(3, std::string_view("ICQ Inc. - Product of ICQ (TM).2001b.5.15.1.3634.85"));
  w.TLV16(0x16, 0x010A).TLV16(0x17, 5).TLV16(0x18, 0x0F).TLV16(0x19, 1).TLV16(0x1A, 0x0E32);
  w.TLV32(0x14, 0x55).TLV(0x0F, std::string_view("en")).TLV(0x0E, std::string_view("us"));
  return w.Take();
}

// Has the same leading 32-bit 1 as Ident, but carries only the cookie, in TLV 6.
Bytes CookieLogin(const Bytes& cookie) {
  return Writer().BE32(1).TLV(6, cookie).Take();
}

Bytes Families() {
  Writer w;
  // Each family is followed by a 16-bit number: 3 for family 1, 2 for 0x13 and 1 for the rest, so
  // 0x13 writes 00 13 00 02.
  for (uint16_t f : {1, 0x13, 2, 3, 0x15, 4, 6, 9, 0x0A, 0x0B})
    w.BE16(f).BE16(f == 1 ? 3 : f == 0x13 ? 2 : 1);
  return Snac(1, 0x17, w.Take());
}

// Holds five big-endian 16-bit values, 1 to 5, ten bytes in all.
Bytes AckRates() {
  return Snac(1, 8, Writer().BE16(1).BE16(2).BE16(3).BE16(4).BE16(5).Take());
}

Bytes SetIcbm() {
  return Snac(4, 2, Writer().BE32(0).BE16(3).BE16(8000).BE16(999).BE16(999).BE32(0).Take());
}

Bytes SetUserInfo() {
  return Snac(2, 4,
              Writer()
                  .TLV(5, Hex("09461349 4C7F11D1 82224445 53540000 97B12751 243C4334 AD22D6AB F73F1492"
                              "2E7A6475 FADF4DC8 886FEA35 95FDB6DF 09461344 4C7F11D1 82224445 53540000"))
                  .Take());
}

Bytes SetStatus(uint32_t status) {
  Writer dc;
  // Fixed block for TLV 0x0C: four raw bytes, then big-endian fields, 37 bytes in all; only status
  // changes between calls.
  dc.Raw(Hex("7F000001"))
      .BE32(3000)
      .U8(4)
      .BE16(8)
      .BE32(0x11223344)
      .BE32(0x50)
      .BE32(3)
      .BE32(0)
      .BE32(0)
      .BE32(0)
      .BE16(0);
  return Snac(1, 0x1E, Writer().TLV32(6, status).TLV16(8, 0).TLV(0x0C, dc.bytes()).Take());
}

Bytes Ready() {
  Writer w;
  const uint16_t table[10][2] = {{1, 3}, {0x13, 2}, {2, 1}, {3, 1},    {0x15, 1},
                                 {4, 1}, {6, 1},    {9, 1}, {0x0A, 1}, {0x0B, 1}};
  // Uses the same families and numbers as Families, but each row also gets 0x0101 for family 2 and
  // 0x0110 otherwise, then 0x047B; eight bytes a row, 80 in all.
  for (auto& r : table) w.BE16(r[0]).BE16(r[1]).BE16(r[0] == 2 ? 0x0101 : 0x0110).BE16(0x047B);
  return Snac(1, 2, w.Take());
}

Bytes AddContacts(const std::vector<std::string>& uins) {
  Writer w;
  // Each UIN is written by LStr, one directly after another.
  for (const auto& u : uins) w.LStr(u);
  return Snac(3, 4, w.Take());
}

Bytes MessageCh1(uint64_t cookie, const std::string& to, const std::string& text) {
  Writer inner;
  inner.TLV(0x0501, Hex("01"));
  inner.TLV(0x0101, Writer().BE32(0).Raw(text).Take());
  Writer w;
  // The 64-bit cookie goes high half first, so 0x0000000100000002 writes 00 00 00 01 00 00 00 02;
  // channel 1 and the recipient follow.
  w.BE32(static_cast<uint32_t>(cookie >> 32)).BE32(static_cast<uint32_t>(cookie)).BE16(1).LStr(to);
  w.TLV(2, inner.bytes()).TLV(6, Bytes{});
  return Snac(4, 6, w.Take());
}

// Channel 4 writes the sender's own number little-endian, the type byte, a zero byte and the text
// via LNTS into TLV 5.
Bytes MessageCh4(uint64_t cookie, uint32_t own, const std::string& to, uint8_t type,
                 const std::string& text) {
  Writer block;
  block.LE32(own).U8(type).U8(0).LNTS(text);
  Writer w;
  w.BE32(static_cast<uint32_t>(cookie >> 32)).BE32(static_cast<uint32_t>(cookie)).BE16(4).LStr(to);
  w.TLV(5, block.bytes()).TLV(6, Bytes{});
  return Snac(4, 6, w.Take());
}

// Returned without a SNAC so that MessageCh2 can wrap it in TLV 5. An empty text writes 010000
// instead of going through LNTS.
Bytes Ch2Rendezvous(uint16_t id, const std::string& text) {
  Writer msg;
  msg.Raw(Hex("1B000800")).Zeros(16).Raw(Hex("0000 03000000 00")).BE16(0xFFFF).Raw(Hex("0E00")).BE16(0xFFFF);
  msg.Zeros(12).U8(1).U8(0).BE16(0).BE16(0);
  if (text.empty())
    msg.Raw(Hex("010000"));
  else
    msg.LNTS(text);
  msg.Raw(Hex("00000000 FFFFFF00"));
  Writer rv;
  rv.BE16(0).BE32(0).BE16(id).BE16(0);
  rv.Raw(Hex("09461349 4C7F11D1 82224445 53540000"));
  rv.TLV16(0x0A, 1).TLV(0x0F, Bytes{}).TLV(0x2711, msg.bytes());
  return rv.Take();
}

Bytes MessageCh2(uint16_t id, const std::string& to, const std::string& text) {
  Writer w;
  // The cookie here is a zero 32-bit word followed by id, and id is repeated inside the rendezvous
  // block.
  w.BE32(0).BE16(id).BE32(2).LStr(to).TLV(5, Ch2Rendezvous(id, text)).TLV(3, Bytes{});
  return Snac(4, 6, w.Take());
}

Bytes Meta(uint32_t own, uint16_t command, uint16_t seq, const Bytes& data) {
  Writer chunk;
  chunk.LE32(own).LE16(command).LE16(seq).Raw(data);
  Writer tlv;
  // The chunk is prefixed with its own length as a little-endian 16-bit value; only seq 2 passes
  // 0x00010002 as Snac's last argument.
  tlv.LE16(chunk.size()).Raw(chunk.bytes());
  return Snac(0x15, 2, Writer().TLV(1, tlv.bytes()).Take(), 0, seq == 2 ? 0x00010002 : 0);
}

Bytes MetaSub(uint32_t own, uint16_t seq, uint16_t subcommand, const Bytes& data) {
  // Uses command 2000, with the subcommand as the first little-endian 16-bit value of the data.
  return Meta(own, 2000, seq, Writer().LE16(subcommand).Raw(data).Take());
}

// Every criterion is one LETLV whose value is little-endian; here it is the text via LNTS.
Bytes TextCriterion(uint16_t type, const std::string& text) {
  Writer v;
  v.LNTS(text);
  return Writer().LETLV(type, v.bytes()).Take();
}

Bytes CodeCriterion(uint16_t type, uint16_t code) {
  return Writer().LETLV(type, Writer().LE16(code).Take()).Take();
}

Bytes ByteCriterion(uint16_t type, uint8_t value) {
  return Writer().LETLV(type, Bytes{value}).Take();
}

// Type 0x0168 is fixed; the four-byte value is min_age then max_age.
Bytes AgeCriterion(uint16_t min_age, uint16_t max_age) {
  return Writer().LETLV(0x0168, Writer().LE16(min_age).LE16(max_age).Take()).Take();
}

// Code comes before keywords, so code 5 starts the value with 05 00.
Bytes KeywordCriterion(uint16_t type, uint16_t code, const std::string& keywords) {
  return Writer().LETLV(type, Writer().LE16(code).LNTS(keywords).Take()).Take();
}

}  // namespace oscartest::client
