// OSCAR wire forms for the test servers (see wire.h).
#include "tests/servers/wire.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace oscartest {

Bytes BytesOf(std::string_view text) {
  // Each char of the text becomes one byte, with no terminator added.
  return Bytes(text.begin(), text.end());
}

Bytes Hex(std::string_view hex) {
  Bytes out;
  int high = -1;
  // Digits are taken in pairs. high keeps the first digit of a pair until the second arrives, so
  // "2a 01" gives 0x2A, 0x01, and a blank may even fall inside a pair.
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      throw std::invalid_argument("not a hex digit in test data");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // A leftover digit, as in "2A0", means the text ended mid-byte.
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in test data");
  return out;
}

std::string ToHex(const Bytes& data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ' ';
    // Each byte becomes two lowercase digits, with single spaces between bytes, so 0x2A 0x01 turns
    // into "2a 01".
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string TextOf(const Bytes& data) {
  return std::string(data.begin(), data.end());
}

std::optional<uint32_t> ParseUin(std::string_view text) {
  uint32_t v = 0;
  // from_chars into an unsigned type takes digits only, so a sign is rejected, and a value above
  // 32 bits reports out of range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Trailing non-digits, as in "12a", fail the end check, and empty text fails outright.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

Writer& Writer::U8(uint32_t v) {
  out_.push_back(static_cast<uint8_t>(v));
  return *this;
}
// Only the low bits of v survive the U8 casts, so BE16(0x12345) writes 23 45.
Writer& Writer::BE16(uint32_t v) {
  return U8(v >> 8).U8(v);
}
Writer& Writer::BE32(uint32_t v) {
  return U8(v >> 24).U8(v >> 16).U8(v >> 8).U8(v);
}
Writer& Writer::LE16(uint32_t v) {
  // The little-endian forms write the lowest byte first.
  return U8(v).U8(v >> 8);
}
Writer& Writer::LE32(uint32_t v) {
  return U8(v).U8(v >> 8).U8(v >> 16).U8(v >> 24);
}
Writer& Writer::Raw(const Bytes& data) {
  out_.insert(out_.end(), data.begin(), data.end());
  return *this;
}
Writer& Writer::Raw(std::string_view text) {
  out_.insert(out_.end(), text.begin(), text.end());
  return *this;
}
Writer& Writer::Zeros(size_t count) {
  out_.insert(out_.end(), count, 0);
  return *this;
}
Writer& Writer::LStr(std::string_view text) {
  // The length is one byte, taken from the low bits of the size.
  return U8(text.size()).Raw(text);
}
Writer& Writer::WStr(std::string_view text) {
  return BE16(text.size()).Raw(text);
}
Writer& Writer::LNTS(std::string_view text) {
  // An empty text gets only the zero length, with no terminator.
  if (text.empty()) return LE16(0);
  return LE16(text.size() + 1).Raw(text).U8(0);
}
Writer& Writer::TLV(uint16_t type, const Bytes& value) {
  return BE16(type).BE16(value.size()).Raw(value);
}
Writer& Writer::TLV(uint16_t type, std::string_view value) {
  return BE16(type).BE16(value.size()).Raw(value);
}
Writer& Writer::TLV16(uint16_t type, uint16_t value) {
  return BE16(type).BE16(2).BE16(value);
}
Writer& Writer::TLV32(uint16_t type, uint32_t value) {
  return BE16(type).BE16(4).BE32(value);
}
Writer& Writer::LETLV(uint16_t type, const Bytes& value) {
  return LE16(type).LE16(value.size()).Raw(value);
}

bool Reader::Need(size_t count) {
  // Once failed, every later read fails too, so one check at the end catches any earlier overrun.
  // A failed read leaves pos_ where it was.
  if (failed_ || pos_ + count > data_->size()) {
    failed_ = true;
    return false;
  }
  return true;
}

uint8_t Reader::U8() {
  if (!Need(1)) return 0;
  return (*data_)[pos_++];
}
uint16_t Reader::BE16() {
  if (!Need(2)) return 0;
  uint16_t v = static_cast<uint16_t>((*data_)[pos_] << 8 | (*data_)[pos_ + 1]);
  pos_ += 2;
  return v;
}
uint32_t Reader::BE32() {
  if (!Need(4)) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | (*data_)[pos_ + i];
  pos_ += 4;
  return v;
}
uint16_t Reader::LE16() {
  if (!Need(2)) return 0;
  uint16_t v = static_cast<uint16_t>((*data_)[pos_] | (*data_)[pos_ + 1] << 8);
  pos_ += 2;
  return v;
}
uint32_t Reader::LE32() {
  if (!Need(4)) return 0;
  uint32_t v = 0;
  // The loop runs from the last byte down, so the first byte ends up lowest: 04 03 02 01 reads as
  // 0x01020304.
  for (int i = 3; i >= 0; --i) v = v << 8 | (*data_)[pos_ + i];
  pos_ += 4;
  return v;
}
Bytes Reader::Raw(size_t count) {
  if (!Need(count)) return {};
  Bytes out(data_->begin() + pos_, data_->begin() + pos_ + count);
  pos_ += count;
  return out;
}
std::string Reader::Text(size_t count) {
  Bytes b = Raw(count);
  return std::string(b.begin(), b.end());
}
std::string Reader::LStr() {
  // If the length byte ran past the end it reads as 0, Text returns empty, and the failed state
  // stays set.
  return Text(U8());
}
std::string Reader::WStr() {
  return Text(BE16());
}
std::string Reader::LNTS() {
  // The length counts the terminator. A final zero is dropped, any other text is kept as read, and
  // a length of 0 means an empty text with nothing more to read.
  uint16_t len = LE16();
  if (len == 0) return {};
  std::string s = Text(len);
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}
void Reader::Skip(size_t count) {
  // A skip past the end marks the reader failed without moving it.
  if (Need(count)) pos_ += count;
}

std::optional<std::vector<Tlv>> ParseTlvs(const Bytes& data, size_t pos) {
  Reader r(data, pos);
  std::vector<Tlv> out;
  // AtEnd is also true after a failure. A failure inside a TLV is caught before the TLV is added,
  // so a truncated last TLV yields nullopt rather than a shorter list.
  while (!r.AtEnd()) {
    Tlv t;
    t.type = r.BE16();
    uint16_t len = r.BE16();
    t.value = r.Raw(len);
    if (r.failed()) return std::nullopt;
    out.push_back(std::move(t));
  }
  return out;
}

// The first TLV of the type is returned, or null when there is none; the pointer points into the
// vector.
const Tlv* FindTlv(const std::vector<Tlv>& tlvs, uint16_t type) {
  for (const Tlv& t : tlvs)
    if (t.type == type) return &t;
  return nullptr;
}

Bytes Snac(uint16_t family, uint16_t subtype, const Bytes& body, uint16_t flags, uint32_t request_id) {
  Writer w;
  // The header is BE16 family, subtype and flags plus a BE32 request id: ten bytes, matching
  // kSnacHeaderSize.
  w.BE16(family).BE16(subtype).BE16(flags).BE32(request_id).Raw(body);
  return w.Take();
}

std::optional<SnacHeader> ParseSnac(const Bytes& data) {
  // Fewer than ten bytes cannot hold a header. The body is not part of the result.
  if (data.size() < kSnacHeaderSize) return std::nullopt;
  Reader r(data);
  SnacHeader h;
  h.family = r.BE16();
  h.subtype = r.BE16();
  h.flags = r.BE16();
  h.request_id = r.BE32();
  return h;
}

Bytes Flap(uint8_t channel, uint16_t seq, const Bytes& data) {
  Writer w;
  // The length word is the data's real size, unlike in FlapDeclaring.
  w.U8(kFlapMarker).U8(channel).BE16(seq).BE16(data.size()).Raw(data);
  return w.Take();
}

Bytes FlapDeclaring(uint8_t channel, uint16_t seq, uint16_t declared, const Bytes& data) {
  Writer w;
  w.U8(kFlapMarker).U8(channel).BE16(seq).BE16(declared).Raw(data);
  return w.Take();
}

bool Frame::IsSnac(uint16_t family, uint16_t subtype) const {
  auto h = snac();
  return h && h->family == family && h->subtype == subtype;
}

void FlapSplitter::Feed(const uint8_t* data, size_t count) {
  // Once faulted, input is discarded and Next stays empty.
  if (faulted_) return;
  buf_.insert(buf_.end(), data, data + count);
}

std::optional<Frame> FlapSplitter::Next() {
  if (faulted_ || buf_.empty()) return std::nullopt;
  // The marker is checked before the header is complete, so a single wrong first byte faults at
  // once.
  if (buf_[0] != kFlapMarker) {
    faulted_ = true;
    fault_text_ = "bad frame marker " + ToHex(Bytes{buf_[0]});
    return std::nullopt;
  }
  if (buf_.size() < kFlapHeaderSize) return std::nullopt;
  size_t len = static_cast<size_t>(buf_[4] << 8 | buf_[5]);
  // The length is checked before the payload arrives, so an oversized frame faults without being
  // buffered: 0x1FFB (8187) is over kMaxFlapData (8186).
  if (len > kMaxFlapData) {
    faulted_ = true;
    fault_text_ = "frame length " + std::to_string(len) + " over the limit";
    return std::nullopt;
  }
  // With too few bytes it waits for more and leaves the buffer untouched.
  if (buf_.size() < kFlapHeaderSize + len) return std::nullopt;
  Frame f;
  f.channel = buf_[1];
  f.seq = static_cast<uint16_t>(buf_[2] << 8 | buf_[3]);
  f.data.assign(buf_.begin() + kFlapHeaderSize, buf_.begin() + kFlapHeaderSize + len);
  // Only the consumed frame is removed, so the bytes of the next frame remain for the next call.
  buf_.erase(buf_.begin(), buf_.begin() + kFlapHeaderSize + len);
  return f;
}

std::string Roast(std::string_view password) {
  static const uint8_t table[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                    0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};
  std::string out(password);
  // Position i uses table entry i % 16, so the 17th character takes the first entry again.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ table[i % 16]);
  return out;
}

Bytes MetaReply(uint32_t own_uin, uint16_t command, uint16_t seq, const Bytes& payload) {
  Writer chunk;
  // The chunk is the LE32 own UIN, LE16 command, LE16 sequence and payload. An LE16 chunk length
  // is put before it, and the pair goes inside TLV 1.
  chunk.LE32(own_uin).LE16(command).LE16(seq).Raw(payload);
  Writer inner;
  inner.LE16(chunk.size()).Raw(chunk.bytes());
  Writer w;
  w.TLV(1, inner.bytes());
  return w.Take();
}

std::optional<MetaRequest> ParseMetaRequest(const Bytes& snac_data) {
  Reader r(snac_data, kSnacHeaderSize);
  // This mirrors MetaReply: TLV type 1, its BE16 length, then the LE16 chunk length.
  if (r.BE16() != 1) return std::nullopt;
  uint16_t tlv_len = r.BE16();
  // The TLV must fit in what is left of the data.
  if (r.failed() || tlv_len > r.left()) return std::nullopt;
  uint16_t chunk_len = r.LE16();
  // The chunk plus its two-byte length word must fit inside the TLV. It must also hold at least
  // the UIN, command and sequence, which take 8 bytes.
  if (chunk_len + 2u > tlv_len || chunk_len < 8) return std::nullopt;
  size_t end = r.pos() + chunk_len;
  MetaRequest m;
  m.own_uin = r.LE32();
  m.command = r.LE16();
  m.seq = r.LE16();
  if (m.command == 2000) {
    // Command 2000 needs two more bytes for the subcommand.
    if (chunk_len < 10) return std::nullopt;
    m.subcommand = r.LE16();
  }
  // Whatever of the chunk follows the fixed fields is data: a chunk length of 12 with command 2000
  // leaves 2 bytes.
  m.data = r.Raw(end - r.pos());
  if (r.failed()) return std::nullopt;
  return m;
}

}  // namespace oscartest
