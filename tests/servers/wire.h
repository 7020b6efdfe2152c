// Byte-level building blocks of the OSCAR wire format for the test servers.
//
// The servers are an independent implementation of the server side: they do
// not use the client's packet buffer, so that a fault in one shows up as a
// disagreement with the other instead of cancelling out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oscartest {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFlapMarker = 0x2A;
constexpr size_t kFlapHeaderSize = 6;
constexpr size_t kSnacHeaderSize = 10;
// Largest FLAP payload either side accepts; anything above is a protocol fault.
constexpr size_t kMaxFlapData = 8192 - kFlapHeaderSize;

Bytes BytesOf(std::string_view text);
Bytes Hex(std::string_view hex);  // "2A 01 00" or "2a0100"; blanks ignored
std::string ToHex(const Bytes& data);
std::string TextOf(const Bytes& data);
// A UIN as decimal text: digits only, within 32 bits unsigned.
std::optional<uint32_t> ParseUin(std::string_view text);

// Appends numbers, texts and TLVs in the byte orders the protocol uses.
class Writer {
 public:
  Writer& U8(uint32_t v);
  Writer& BE16(uint32_t v);
  Writer& BE32(uint32_t v);
  Writer& LE16(uint32_t v);
  Writer& LE32(uint32_t v);
  Writer& Raw(const Bytes& data);
  Writer& Raw(std::string_view text);
  Writer& Zeros(size_t count);
  Writer& LStr(std::string_view text);  // one-byte length
  Writer& WStr(std::string_view text);  // BE16 length
  Writer& LNTS(std::string_view text);  // LE16 length + 1, text, zero; empty text is 00 00
  Writer& TLV(uint16_t type, const Bytes& value);
  Writer& TLV(uint16_t type, std::string_view value);
  Writer& TLV16(uint16_t type, uint16_t value);
  Writer& TLV32(uint16_t type, uint32_t value);
  Writer& LETLV(uint16_t type, const Bytes& value);  // LE16 type and length (meta criteria)

  const Bytes& bytes() const { return out_; }
  Bytes Take() { return std::move(out_); }
  size_t size() const { return out_.size(); }

 private:
  Bytes out_;
};

// Reads in the same forms; a read past the end marks the reader failed and
// yields zeros/empty texts, so that malformed input can be detected once at the end.
class Reader {
 public:
  explicit Reader(const Bytes& data, size_t pos = 0) : data_(&data), pos_(pos) {}
  Reader(Bytes&&, size_t = 0) = delete;  // the reader keeps a pointer to the data

  uint8_t U8();
  uint16_t BE16();
  uint32_t BE32();
  uint16_t LE16();
  uint32_t LE32();
  Bytes Raw(size_t count);
  std::string Text(size_t count);
  std::string LStr();
  std::string WStr();
  std::string LNTS();  // text without its terminator
  void Skip(size_t count);

  size_t pos() const { return pos_; }
  size_t left() const { return failed_ || pos_ >= data_->size() ? 0 : data_->size() - pos_; }
  bool failed() const { return failed_; }
  bool AtEnd() const { return left() == 0; }

 private:
  bool Need(size_t count);
  const Bytes* data_;
  size_t pos_;
  bool failed_ = false;
};

struct Tlv {
  uint16_t type = 0;
  Bytes value;
};

// Reads BE16-typed TLVs until the data ends; nullopt when a TLV runs past the end.
std::optional<std::vector<Tlv>> ParseTlvs(const Bytes& data, size_t pos = 0);
const Tlv* FindTlv(const std::vector<Tlv>& tlvs, uint16_t type);

struct SnacHeader {
  uint16_t family = 0;
  uint16_t subtype = 0;
  uint16_t flags = 0;
  uint32_t request_id = 0;
};

Bytes Snac(uint16_t family, uint16_t subtype, const Bytes& body = {}, uint16_t flags = 0,
           uint32_t request_id = 0);
std::optional<SnacHeader> ParseSnac(const Bytes& data);

// A whole FLAP frame: marker, channel, BE16 sequence, BE16 length, data.
Bytes Flap(uint8_t channel, uint16_t seq, const Bytes& data);

// A frame header that announces declared bytes whatever data follows: for truncated
// (declared > data) and oversized (declared > kMaxFlapData) frames.
Bytes FlapDeclaring(uint8_t channel, uint16_t seq, uint16_t declared, const Bytes& data);

// One frame as received from or sent to a peer (header fields plus the data after the header).
struct Frame {
  uint8_t channel = 0;
  uint16_t seq = 0;
  Bytes data;

  bool IsSnac(uint16_t family, uint16_t subtype) const;
  std::optional<SnacHeader> snac() const { return channel == 2 ? ParseSnac(data) : std::nullopt; }
};

// Splits a byte stream into frames. Bytes stay buffered until a frame is complete;
// a bad marker or an oversized length puts the splitter into a fault state for good.
class FlapSplitter {
 public:
  void Feed(const uint8_t* data, size_t count);
  std::optional<Frame> Next();
  bool faulted() const { return faulted_; }
  const std::string& fault() const { return fault_text_; }
  size_t buffered() const { return buf_.size(); }

 private:
  Bytes buf_;
  bool faulted_ = false;
  std::string fault_text_;
};

// The login password obfuscation (XOR with a fixed 16-byte table; its own inverse).
// Characters past the 16th take the table again from its start, as the client
// roasts them.
std::string Roast(std::string_view password);

// Builds the body of a meta reply (SNAC 15/03 data) around a chunk.
Bytes MetaReply(uint32_t own_uin, uint16_t command, uint16_t seq, const Bytes& payload);

// A parsed meta request (SNAC 15/02 data).
struct MetaRequest {
  uint32_t own_uin = 0;
  uint16_t command = 0;
  uint16_t seq = 0;
  uint16_t subcommand = 0;  // only for command 2000
  Bytes data;               // after the subcommand (2000) or after the sequence (others)
};
std::optional<MetaRequest> ParseMetaRequest(const Bytes& snac_data);

}  // namespace oscartest
