/*
 * Unit tests for a byte-packet buffer and its helpers: big- and little-endian number writers and
 * readers, length-prefixed and TLV text forms, frame and SNAC header building, a password XOR
 * transform, number and text conversions, command-name lookups, and writing and loading hex dumps.
 * A TRawPkt's Len is the write position while a packet is built and the read position while it is
 * parsed. End records how far data has been written; readers stop at End and writers stop at the
 * 8192-byte capacity. Most tests build with the Pkt* writers, rewind Len to 0 and read back with
 * the Get* readers. Dump tests each get a fresh temporary directory from the fixture.
 */
#include "icq/voruduzi.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace icq;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the bytes from the start of the buffer up to Len, which after writing is the amount
// written.
Bytes Written(const TRawPkt& p) {
  return Bytes(p.Data, p.Data + p.Len);
}

// Spells the bytes as space-separated two-digit hex, so a failed comparison shows which byte
// differs.
std::string Hex(const Bytes& b) {
  std::string s;
  for (uint8_t c : b) s += IntToHex(c, 2) + " ";
  return s;
}

// A packet that holds exactly these received bytes, read position at 0.
std::unique_ptr<TRawPkt> Received(const Bytes& b) {
  auto p = std::make_unique<TRawPkt>();
  // PktAddArrBuf copies the bytes in order and moves both Len and End past them. Resetting Len to
  // 0 turns this into a packet ready to read, with End marking where the received data stops.
  PktAddArrBuf(*p, b.data(), uint32_t(b.size()));
  p->Len = 0;
  return p;
}

}  // namespace

// Checks each writer against its exact output on an empty packet, one labelled case at a time.
TEST(PacketWriters, ProduceTheWireBytes) {
  const uint8_t three[] = {1, 2, 3};
  struct Case {
    const char* name;
    std::function<void(TRawPkt&)> write;
    Bytes expected;
  };
  // PktInt keeps a value's low-order bytes when the size is smaller: 0xAABB1234 at size 2 gives 12
  // 34. PktAddData writes its source back to front, and PktLStr of a number writes its decimal
  // digits. An LNTS has a little-endian length that counts the trailing zero, so "ab" is 3 0 'a'
  // 'b' 0. An LLNTS wraps that in an outer length of 2 + 3 = 5. An empty string gets only a zero
  // length and no terminator. PktSnac takes the request ID before the flags but writes the flags
  // first.
  const std::vector<Case> cases = {
      {"BE32", [](TRawPkt& p) { PktInt(p, 0x11223344, 4); }, {0x11, 0x22, 0x33, 0x44}},
      {"BE16 keeps low bytes", [](TRawPkt& p) { PktInt(p, 0xAABB1234, 2); }, {0x12, 0x34}},
      {"BE8", [](TRawPkt& p) { PktInt(p, 0x1FF, 1); }, {0xFF}},
      {"BE24", [](TRawPkt& p) { PktInt(p, 0x112233, 3); }, {0x11, 0x22, 0x33}},
      {"BE size 0", [](TRawPkt& p) { PktInt(p, 5, 0); }, {}},
      {"LE32", [](TRawPkt& p) { PktLInt(p, 0x11223344, 4); }, {0x44, 0x33, 0x22, 0x11}},
      {"LE16", [](TRawPkt& p) { PktLInt(p, 0x1234, 2); }, {0x34, 0x12}},
      {"reversed copy", [&](TRawPkt& p) { PktAddData(p, three, 3); }, {3, 2, 1}},
      {"plain copy", [&](TRawPkt& p) { PktAddArrBuf(p, three, 3); }, {1, 2, 3}},
      {"raw text", [](TRawPkt& p) { PktStr(p, "ab"); }, {0x61, 0x62}},
      {"raw empty", [](TRawPkt& p) { PktStr(p, ""); }, {}},
      {"byte-length", [](TRawPkt& p) { PktLStr(p, "ab"); }, {2, 0x61, 0x62}},
      {"byte-length empty", [](TRawPkt& p) { PktLStr(p, ""); }, {0}},
      {"byte-length number 0", [](TRawPkt& p) { PktLStr(p, 0u); }, {1, 0x30}},
      {"byte-length number", [](TRawPkt& p) { PktLStr(p, 12345u); }, {5, 0x31, 0x32, 0x33, 0x34, 0x35}},
      {"byte-length max uin",
       [](TRawPkt& p) { PktLStr(p, 4294967295u); },
       {10, '4', '2', '9', '4', '9', '6', '7', '2', '9', '5'}},
      {"word-length", [](TRawPkt& p) { PktWStr(p, "ab"); }, {0, 2, 0x61, 0x62}},
      {"word-length empty", [](TRawPkt& p) { PktWStr(p, ""); }, {0, 0}},
      {"dword-length", [](TRawPkt& p) { PktDWStr(p, "ab"); }, {2, 0, 0, 0, 0x61, 0x62}},
      {"dword-length empty", [](TRawPkt& p) { PktDWStr(p, ""); }, {0, 0, 0, 0}},
      {"LNTS", [](TRawPkt& p) { PktLNTS(p, "ab"); }, {3, 0, 0x61, 0x62, 0}},
      {"LNTS empty", [](TRawPkt& p) { PktLNTS(p, ""); }, {0, 0}},
      {"LLNTS", [](TRawPkt& p) { PktLLNTS(p, "ab"); }, {5, 0, 3, 0, 0x61, 0x62, 0}},
      {"LLNTS empty", [](TRawPkt& p) { PktLLNTS(p, ""); }, {0, 0}},
      {"TLV empty", [](TRawPkt& p) { PktTLV(p, 6, 0, 0); }, {0, 6, 0, 0}},
      {"TLV byte", [](TRawPkt& p) { PktTLV(p, 1, 1, 0x1234); }, {0, 1, 0, 1, 0x34}},
      {"TLV word", [](TRawPkt& p) { PktTLV(p, 0x16, 2, 0x010A); }, {0, 0x16, 0, 2, 0x01, 0x0A}},
      {"TLV dword", [](TRawPkt& p) { PktTLV(p, 0x14, 4, 0x55u); }, {0, 0x14, 0, 4, 0, 0, 0, 0x55}},
      {"TLV text", [](TRawPkt& p) { PktTLV(p, 0x0F, "en"); }, {0, 0x0F, 0, 2, 0x65, 0x6E}},
      {"TLV empty text", [](TRawPkt& p) { PktTLV(p, 0x0F, AnsiString()); }, {0, 0x0F, 0, 0}},
      {"TLV data",
       [&](TRawPkt& p) { PktTLV(p, 0x105, 3, static_cast<const void*>(three)); },
       {1, 5, 0, 3, 1, 2, 3}},
      {"SNAC header",
       [](TRawPkt& p) { PktSnac(p, 0x15, 2, 0x00010002, 0x8001); },
       {0, 0x15, 0, 2, 0x80, 0x01, 0, 1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = std::make_unique<TRawPkt>();
    c.write(*p);
    EXPECT_EQ(Hex(Written(*p)), Hex(c.expected));
    // End follows the write position, so a freshly built packet is readable up to exactly what was
    // written.
    EXPECT_EQ(p->End, p->Len);
  }
}

// PktInit starts a frame with the 0x2A marker, the channel, the big-endian sequence number and a
// zeroed length word, and it advances the caller's counter. PktFinal fills in the length later.
TEST(PacketWriters, FrameHeaderSequenceAndLength) {
  auto p = std::make_unique<TRawPkt>();
  uint16_t seq = 0x1234;
  PktInit(*p, 2, seq);
  EXPECT_EQ(Hex(Written(*p)), Hex({0x2A, 2, 0x12, 0x34, 0, 0}));
  EXPECT_EQ(seq, 0x1235);
  PktSnac(*p, 1, 0x17, 0, 0);
  PktInt(*p, 0xDEADBEEF, 4);
  PktFinal(*p);
  // 6 header bytes + 10 SNAC bytes + 4 gives 20. The length word counts only what follows the
  // header, 20 - 6 = 14 = 0x000E, stored big-endian at bytes 4 and 5.
  EXPECT_EQ(p->Len, 20);
  EXPECT_EQ(p->Data[4], 0x00);
  EXPECT_EQ(p->Data[5], 0x0E);

  // The sequence wraps; a new frame in a used buffer starts afresh.
  seq = 65535;
  // PktInit resets the position and End to the 6-byte header even on a used buffer, and 65535 + 1
  // wraps the counter to 0. A header-only frame keeps length 0 after PktFinal.
  PktInit(*p, 4, seq);
  EXPECT_EQ(Hex(Written(*p)), Hex({0x2A, 4, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(seq, 0);
  EXPECT_EQ(p->End, 6);
  PktFinal(*p);
  EXPECT_EQ(Hex(Written(*p)), Hex({0x2A, 4, 0xFF, 0xFF, 0, 0}));

  // A frame whose length needs both bytes.
  PktInit(*p, 2, seq);
  std::string big(300, 'x');
  PktStr(*p, big);
  PktFinal(*p);
  // A 300-byte payload gives length 300 = 0x012C, so the high byte is 1 and the low byte 0x2C.
  EXPECT_EQ(p->Data[4], 0x01);
  EXPECT_EQ(p->Data[5], 0x2C);
}

// A 300-character text cannot fit a one-byte length. PktLStr writes 255 and exactly 255
// characters, so the packet is 1 + 255 + 2 = 258 bytes with the following word. The reader then
// lands on 0x4242.
TEST(PacketWriters, ByteLengthStringOver255IsCutSoTheLengthMatches) {
  auto p = std::make_unique<TRawPkt>();
  std::string text;
  for (int i = 0; i < 300; ++i) text += char('a' + i % 26);
  PktLStr(*p, text);
  PktInt(*p, 0x4242, 2);
  EXPECT_EQ(p->Len, 1 + 255 + 2);
  EXPECT_EQ(p->Data[0], 0xFF);
  p->Len = 0;
  EXPECT_EQ(GetLStr(*p), text.substr(0, 255));
  EXPECT_EQ(GetInt(*p, 2), 0x4242u);  // the next field is still where the reader expects it

  // Exactly 255 is not cut.
  PktInitRaw(*p);
  PktLStr(*p, text.substr(0, 255));
  EXPECT_EQ(p->Len, 256);
  EXPECT_EQ(p->Data[0], 0xFF);
}

// From position 8150 only 42 of the 100 characters fit, and both Len and End stop at the 8192-byte
// capacity.
TEST(PacketWriters, WritesAreCutAtTheEndOfTheBuffer) {
  auto p = std::make_unique<TRawPkt>();
  p->Len = 8150;
  PktStr(*p, std::string(100, 'z'));
  EXPECT_EQ(p->Len, 8192);
  EXPECT_EQ(p->End, 8192);
  EXPECT_EQ(p->Data[8191], 'z');

  // Nothing more fits, and nothing is written.
  PktInt(*p, 0x11223344, 4);
  PktLNTS(*p, "abc");
  EXPECT_EQ(p->Len, 8192);
  EXPECT_EQ(p->Data[8191], 'z');

  // A cut number keeps its low-order bytes in its own byte order.
  PktInitRaw(*p);
  p->Len = 8190;
  // Two free bytes at 8190 take the low half of 0x11223344: 33 44 in big-endian order, 44 33 in
  // little-endian order.
  PktInt(*p, 0x11223344, 4);
  EXPECT_EQ(p->Data[8190], 0x33);
  EXPECT_EQ(p->Data[8191], 0x44);
  p->Len = 8190;
  PktLInt(*p, 0x11223344, 4);
  EXPECT_EQ(p->Data[8190], 0x44);
  EXPECT_EQ(p->Data[8191], 0x33);
  const uint8_t src[] = {1, 2, 3, 4};
  p->Len = 8189;
  // Reversed, {1,2,3,4} is 4 3 2 1. With three bytes free, the kept bytes are 3 2 1, the reversed
  // form of the first three source bytes.
  PktAddData(*p, src, 4);
  EXPECT_EQ(Hex(Bytes(p->Data + 8189, p->Data + 8192)), Hex({3, 2, 1}));

  // A position set past the buffer by a caller writes nothing at all.
  p->Len = 9000;
  PktStr(*p, "abc");
  PktInt(*p, 1, 4);
  EXPECT_EQ(p->Len, 9000);
  EXPECT_EQ(p->End, 8192);
}

// Each case wraps bytes as received data and runs one reader. It checks both the value and where
// the position stops, so a reader that consumes too much or too little fails.
TEST(PacketReaders, ReadTheWireForms) {
  struct Case {
    const char* name;
    Bytes data;
    std::function<std::string(TRawPkt&)> read;
    std::string expected;
    uint16_t endPos;
  };
  auto num = [](uint32_t v) { return std::to_string(v); };
  // GetDWStr reads the little-endian dword 0x00010002 and uses only its low word, 2, as the
  // length. GetLNTS's length includes the terminator, so length 3 gives "ab" and skips the zero,
  // while length 0 consumes only the two length bytes. GetTLVInt reads values big-endian: 00 01 02
  // 03 is 66051 and 12 34 is 4660. For a 6-byte value it keeps the last four bytes but skips all
  // six.
  const std::vector<Case> cases = {
      {"BE32", {0x11, 0x22, 0x33, 0x44}, [&](TRawPkt& p) { return num(GetInt(p, 4)); }, num(0x11223344), 4},
      {"BE16", {0x11, 0x22, 0x33, 0x44}, [&](TRawPkt& p) { return num(GetInt(p, 2)); }, num(0x1122), 2},
      {"BE8", {0xFE}, [&](TRawPkt& p) { return num(GetInt(p, 1)); }, num(0xFE), 1},
      {"BE24", {1, 2, 3}, [&](TRawPkt& p) { return num(GetInt(p, 3)); }, num(0x010203), 3},
      {"size 0", {1, 2}, [&](TRawPkt& p) { return num(GetInt(p, 0)); }, "0", 0},
      {"LE32", {0x11, 0x22, 0x33, 0x44}, [&](TRawPkt& p) { return num(GetLInt(p, 4)); }, num(0x44332211), 4},
      {"LE16", {0x11, 0x22}, [&](TRawPkt& p) { return num(GetLInt(p, 2)); }, num(0x2211), 2},
      {"LE size 0", {1}, [&](TRawPkt& p) { return num(GetLInt(p, 0)); }, "0", 0},
      {"raw", {0x61, 0x62, 0x63}, [](TRawPkt& p) { return GetStr(p, 2); }, "ab", 2},
      {"byte-length", {2, 0x61, 0x62, 0x63}, [](TRawPkt& p) { return GetLStr(p); }, "ab", 3},
      {"byte-length empty", {0, 0x61}, [](TRawPkt& p) { return GetLStr(p); }, "", 1},
      {"word-length", {0, 2, 0x61, 0x62}, [](TRawPkt& p) { return GetWStr(p); }, "ab", 4},
      {"dword-length uses the low word",
       {2, 0, 1, 0, 0x61, 0x62},
       [](TRawPkt& p) { return GetDWStr(p); },
       "ab",
       6},
      {"LNTS", {3, 0, 0x61, 0x62, 0, 0x99}, [](TRawPkt& p) { return GetLNTS(p); }, "ab", 5},
      {"LNTS only terminator", {1, 0, 0, 0x99}, [](TRawPkt& p) { return GetLNTS(p); }, "", 3},
      {"LNTS empty", {0, 0, 0x99}, [](TRawPkt& p) { return GetLNTS(p); }, "", 2},
      {"TLV text",
       {0, 0x0F, 0, 2, 0x65, 0x6E, 0x99},
       [](TRawPkt& p) {
         uint16_t t = 0;
         std::string s = GetTLVStr(p, t);
         return std::to_string(t) + ":" + s;
       },
       "15:en",
       6},
      {"TLV dword",
       {0, 6, 0, 4, 0, 1, 2, 3, 0x99},
       [&](TRawPkt& p) {
         uint16_t t = 0;
         uint32_t v = GetTLVInt(p, t);
         return std::to_string(t) + ":" + num(v);
       },
       "6:66051",
       8},
      {"TLV word",
       {0, 6, 0, 2, 0x12, 0x34},
       [&](TRawPkt& p) {
         uint16_t t = 0;
         uint32_t v = GetTLVInt(p, t);
         return std::to_string(t) + ":" + num(v);
       },
       "6:4660",
       6},
      {"TLV wider than a number is consumed whole",
       {0, 9, 0, 6, 1, 2, 3, 4, 5, 6, 0x99},
       [&](TRawPkt& p) {
         uint16_t t = 0;
         uint32_t v = GetTLVInt(p, t);
         return std::to_string(t) + ":" + num(v);
       },
       "9:" + std::to_string(0x03040506),
       10},
      {"SNAC header",
       {0, 0x15, 0, 3, 0x80, 1, 0, 1, 0, 2, 0x99},
       [](TRawPkt& p) {
         // GetSnac reads family, subtype, flags and request ID in wire order. The trailing 0x99 is
         // left unread at position 10.
         TSnacHdr s;
         GetSnac(p, s);
         return Format("%x/%x/%x/%x", s.Family, s.SubType, s.Flags, s.ReqID);
       },
       "15/3/8001/10002",
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Received(c.data);
    EXPECT_EQ(c.read(*p), c.expected);
    EXPECT_EQ(p->Len, c.endPos);
  }
}

// Builds a frame with every writer, rewinds, and reads each field back in the same order. The
// position must land exactly on the written total.
TEST(PacketReaders, ReadBackWhatTheWritersWrote) {
  auto p = std::make_unique<TRawPkt>();
  uint16_t seq = 7;
  PktInit(*p, 2, seq);
  PktSnac(*p, 4, 6, 0x12345678, 0);
  PktLStr(*p, 123456789u);
  PktWStr(*p, "word");
  PktDWStr(*p, "dword");
  PktLNTS(*p, "lnts");
  PktLLNTS(*p, "llnts");
  PktTLV(*p, 2, 4, 0xCAFEBABEu);
  PktTLV(*p, 3, "tlv text");
  PktLInt(*p, 0xBEEF, 2);
  PktFinal(*p);
  // The total is captured before Len is reused as the read position.
  const uint16_t total = p->Len;

  p->Len = 0;
  EXPECT_EQ(GetInt(*p, 1), 0x2Au);
  EXPECT_EQ(GetInt(*p, 1), 2u);
  EXPECT_EQ(GetInt(*p, 2), 7u);
  // The frame length word is the total less the TFLAPSZ header bytes.
  EXPECT_EQ(GetInt(*p, 2), uint32_t(total - TFLAPSZ));
  TSnacHdr snac;
  GetSnac(*p, snac);
  EXPECT_EQ(snac.Family, 4);
  EXPECT_EQ(snac.SubType, 6);
  EXPECT_EQ(snac.ReqID, 0x12345678u);
  EXPECT_EQ(GetLStr(*p), "123456789");
  EXPECT_EQ(GetWStr(*p), "word");
  EXPECT_EQ(GetDWStr(*p), "dword");
  EXPECT_EQ(GetLNTS(*p), "lnts");
  // An LLNTS reads as a 2-byte little-endian outer length followed by a normal LNTS; for "llnts"
  // the outer length is 2 + 5 + 1 = 8.
  EXPECT_EQ(GetLInt(*p, 2), 8u);  // the outer length of the LLNTS
  EXPECT_EQ(GetLNTS(*p), "llnts");
  uint16_t type = 0;
  EXPECT_EQ(GetTLVInt(*p, type), 0xCAFEBABEu);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(GetTLVStr(*p, type), "tlv text");
  EXPECT_EQ(type, 3);
  EXPECT_EQ(GetLInt(*p, 2), 0xBEEFu);
  EXPECT_EQ(p->Len, total);
  // PktAtEnd holds once the read position reaches End.
  EXPECT_TRUE(PktAtEnd(*p));
}

// The whole 8192-byte buffer is marked as data, so any stop seen here comes from the reader's own
// limit and not from End.
TEST(PacketReaders, StopAtTheReadLimit) {
  auto p = std::make_unique<TRawPkt>();
  for (int i = 0; i < 8192; ++i) p->Data[i] = uint8_t(i);
  p->End = 8192;

  // From position 8101, 4-byte and 2-byte reads return 0 and leave the position where it is.
  p->Len = 8101;
  EXPECT_EQ(GetInt(*p, 4), 0u);
  EXPECT_EQ(p->Len, 8101);
  EXPECT_EQ(GetLInt(*p, 2), 0u);
  EXPECT_EQ(p->Len, 8101);

  // At the limit itself a number is still read.
  p->Len = 8100;
  // The byte at index 8100 is still read, and the position moves to 8101; no read goes beyond that
  // point.
  EXPECT_EQ(GetInt(*p, 1), uint32_t(8100 & 0xFF));
  EXPECT_EQ(p->Len, 8101);

  // A text running over the limit is cut right after it.
  p->Len = 8050;
  // From 8050, only the 51 bytes at indexes 8050 through 8100 come back out of the 100 requested.
  EXPECT_EQ(GetStr(*p, 100).size(), 51u);
  EXPECT_EQ(p->Len, 8101);

  // A byte-length text whose length is read just before the limit.
  p->Len = 8099;
  p->Data[8099] = 10;
  // The length byte at 8099 says 10, but only the byte at 8100 remains below the limit, so one
  // character comes back.
  EXPECT_EQ(GetLStr(*p).size(), 1u);
  EXPECT_EQ(p->Len, 8101);
}

TEST(PacketReaders, NothingIsReadPastTheReceivedData) {
  // A buffer that held a long packet before gets a short one: the old bytes
  // beyond the new data must never surface.
  auto p = std::make_unique<TRawPkt>();
  // Writing 64 bytes of 0x55 first leaves old data beyond the shorter packet that follows.
  PktInitRaw(*p);
  PktStr(*p, std::string(64, '\x55'));
  // PktInitRaw pulls End back, so the four new bytes set End to 4 rather than leaving it at 64.
  PktInitRaw(*p);
  const Bytes short_data = {0, 4, 0x61, 0x62};  // a word-length text that claims 4 bytes
  PktAddArrBuf(*p, short_data.data(), 4);
  p->Len = 0;
  EXPECT_EQ(p->End, 4);
  // The text claims 4 bytes but only 2 follow, so GetWStr returns those 2 and stops at End.
  EXPECT_EQ(GetWStr(*p), "ab");
  EXPECT_EQ(p->Len, 4);
  // At End, every reader returns zero or empty text without moving.
  EXPECT_EQ(GetInt(*p, 4), 0u);
  EXPECT_EQ(GetLInt(*p, 1), 0u);
  EXPECT_EQ(GetStr(*p, 10), "");
  EXPECT_EQ(GetLNTS(*p), "");
  EXPECT_EQ(p->Len, 4);

  // A number that runs past the end reads as 0 and uses up the data.
  auto q = Received({0x11, 0x22, 0x33});
  // Three bytes remain for a 4-byte read: the value is 0, but the position still moves to End.
  EXPECT_EQ(GetInt(*q, 4), 0u);
  EXPECT_EQ(q->Len, 3);
  EXPECT_TRUE(PktAtEnd(*q));

  // An LNTS whose length runs past the end gives what is there.
  auto r = Received({9, 0, 0x61, 0x62});
  // Length 9 claims more than the two bytes left; GetLNTS returns "ab" and stops at End.
  EXPECT_EQ(GetLNTS(*r), "ab");
  EXPECT_EQ(r->Len, 4);

  // A SNAC header cut short reads as zeros.
  auto s = Received({0, 0x15, 0, 3});
  TSnacHdr snac;
  // Family and subtype fit in the four bytes; flags and request ID would run past End and read as
  // 0.
  GetSnac(*s, snac);
  EXPECT_EQ(snac.Family, 0x15);
  EXPECT_EQ(snac.SubType, 3);
  EXPECT_EQ(snac.Flags, 0);
  EXPECT_EQ(snac.ReqID, 0u);

  // Skips stay inside the data even for lengths that would wrap the position.
  auto t = Received(Bytes(10, 1));
  t->Len = 4;
  // 4 + 0xFFFFFFF0 would wrap a 32-bit position to a small value. PktSkip clamps at End = 10
  // instead, and a further skip at End stays there.
  PktSkip(*t, 0xFFFFFFF0u);
  EXPECT_EQ(t->Len, 10);
  PktSkip(*t, 1);
  EXPECT_EQ(t->Len, 10);
  t->Len = 2;
  // A skip inside the data moves exactly 2 + 3 = 5 and leaves 5 bytes unread.
  PktSkip(*t, 3);
  EXPECT_EQ(t->Len, 5);
  EXPECT_FALSE(PktAtEnd(*t));

  // A position moved past the data by a caller reads nothing.
  t->Len = 60000;
  EXPECT_EQ(GetStr(*t, 5), "");
  EXPECT_EQ(GetInt(*t, 2), 0u);
  EXPECT_EQ(t->Len, 60000);
}

// ICQEncryptPassStr XORs character k with entry k mod 16 of the table below, so applying it twice
// restores the input.
TEST(PasswordRoasting, UsesTheServerTableAndIsItsOwnInverse) {
  const std::string password = "Secret#2";
  std::string roasted = password;
  ICQEncryptPassStr(roasted);
  const uint8_t table[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                             0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};
  for (size_t k = 0; k < password.size(); ++k)
    EXPECT_EQ(uint8_t(roasted[k]), uint8_t(password[k]) ^ table[k]);
  std::string back = roasted;
  ICQEncryptPassStr(back);
  EXPECT_EQ(back, password);

  // The buffer form gives the same bytes; past 16 characters the table repeats.
  std::string longer = "abcdefghijklmnopqrstuvwxyz";
  std::string viaStr = longer;
  ICQEncryptPassStr(viaStr);
  std::string viaBuf = longer;
  ICQEncryptPass(viaBuf.data(), uint32_t(viaBuf.size()));
  EXPECT_EQ(viaStr, viaBuf);
  EXPECT_EQ(uint8_t(viaStr[16]), uint8_t('q') ^ 0xF3);
  EXPECT_EQ(uint8_t(viaStr[25]), uint8_t('z') ^ table[9]);
  ICQEncryptPass(viaBuf.data(), uint32_t(viaBuf.size()));
  EXPECT_EQ(viaBuf, longer);

  std::string empty;
  ICQEncryptPassStr(empty);
  EXPECT_EQ(empty, "");
}

TEST(NumberConversions, HexAndDecimalForms) {
  // IntToHex writes lowercase digits padded or cut to the given width, keeping the low-order
  // digits: 0xABCDEF at width 2 is "ef" and -1 at width 4 is "ffff".
  EXPECT_EQ(IntToHex(255, 4), "00ff");
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ef");
  EXPECT_EQ(IntToHex(-1, 4), "ffff");
  EXPECT_EQ(IntToHex(0x123456789ABCDEF0, 16), "123456789abcdef0");
  EXPECT_EQ(IntToHex(1, 18), "000000000000000001");

  struct HexCase {
    const char* text;
    int32_t value;
  };
  for (const HexCase& c :
       {HexCase{"ff", 255}, HexCase{"FF", -17}, HexCase{"", 0}, HexCase{"10", 16}, HexCase{"0a", 10},
        HexCase{"g", -1}, HexCase{"7fffffff", 0x7FFFFFFF}, HexCase{"ffffffff", -1}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexToInt(c.text), c.value);
  }

  struct DecCase {
    const char* text;
    int64_t value;
  };
  // StrToInt skips leading blanks, takes a sign, reads "$" or "0x" as a hex prefix, and stops at
  // the first non-digit. So "12abc" and "12 34" give 12, and text with no digits gives 0.
  for (const DecCase& c :
       {DecCase{"42", 42}, DecCase{"   42", 42}, DecCase{"-7", -7}, DecCase{"+8", 8}, DecCase{"$1F", 31},
        DecCase{"0x1f", 31}, DecCase{"-$10", -16}, DecCase{"12abc", 12}, DecCase{"abc", 0}, DecCase{"", 0},
        DecCase{"0x", 0}, DecCase{"4294967295", 4294967295LL}, DecCase{"9223372036854775807", INT64_MAX},
        DecCase{"12 34", 12}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(icq::StrToInt(c.text), c.value);
  }
  EXPECT_EQ(icq::IntToStr(-5), "-5");
  EXPECT_EQ(icq::IntToStr(4294967295LL), "4294967295");

  // Swap16 and Swap32 reverse the byte order of a 16-bit and a 32-bit value.
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x11223344), 0x44332211u);
}

// SnacToStr names known family and subtype pairs and returns "unknown" for any other pair.
// PeerCmdToStr returns empty text for commands it does not know.
TEST(PacketNames, SnacAndPeerCommands) {
  struct Case {
    uint16_t family, subtype;
    const char* name;
  };
  for (const Case& c :
       {Case{1, 2, "CLI_READY"}, Case{1, 0x1E, "CLI_SETSTATUS"}, Case{4, 6, "CLI_SENDMSG"},
        Case{0x13, 0x1A, "CLI_AUTHORIZE"}, Case{0x15, 2, "CLI_TOICQSRV"}, Case{0x17, 4, "CLI_REGISTERUSER"},
        Case{1, 3, "SRV_FAMILIES"}, Case{4, 0x0C, "SRV_MSGACK_ADVANCED"},
        Case{0x13, 0x19, "SRV_AUTHORIZATION_REQUEST"}, Case{0x13, 0x1C, "SRV_ADDEDYOU"},
        Case{0x15, 3, "SRV_FROMICQSRV"}, Case{0x17, 5, "SRV_NEWUIN"}, Case{1, 1, "unknown"},
        Case{0x15, 1, "unknown"}, Case{2, 0x13, "unknown"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SnacToStr(c.family, c.subtype), c.name);
  }
  struct PeerCase {
    uint8_t cmd;
    const char* name;
  };
  for (const PeerCase& c : {PeerCase{0, "PEER_FILE_INIT"}, PeerCase{1, "PEER_INIT_ACK"},
                            PeerCase{2, "PEER_MSG"}, PeerCase{3, "PEER_INIT2"}, PeerCase{6, "PEER_FILEDATA"},
                            PeerCase{0xFF, "PEER_INIT"}, PeerCase{4, ""}, PeerCase{0xFE, ""}}) {
    EXPECT_EQ(PeerCmdToStr(c.cmd), c.name);
  }
}

// mkdtemp replaces the XXXXXX with a unique suffix and creates the directory. TearDown removes
// that directory with everything written inside it.
class PacketDump : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/voruduzi_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Binary mode lets embedded zero bytes and line endings reach the file unchanged. The function
  // returns the file's full path.
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path dir_;
};

// DumpPacket writes each byte as two hex digits and a space, pads the hex column to 16 * 3 = 48
// characters, then adds two spaces and the bytes as characters. Three bytes give 9 + 39 = 48
// column characters.
TEST_F(PacketDump, FormatsLinesOfSixteen) {
  std::string text;
  const uint8_t three[] = {0x41, 0x00, 0x7F};
  DumpPacket(three, 3, text);
  EXPECT_EQ(text, "41 00 7f " + std::string(39, ' ') + "  A.\x7f");

  uint8_t seventeen[17];
  for (int i = 0; i < 17; ++i) seventeen[i] = uint8_t(0x30 + i);
  // A full line of 16 ends in "\r\n". The 17th byte starts a last line, padded with 45 spaces,
  // that has no line ending.
  DumpPacket(seventeen, 17, text);
  EXPECT_EQ(text,
            "30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f   0123456789:;<=>?\r\n"
            "40 " +
                std::string(45, ' ') + "  @");

  DumpPacket(seventeen, 16, text);
  EXPECT_EQ(text, "30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f   0123456789:;<=>?\r\n");

  const uint8_t controls[] = {0x1F, 0x20, 0x80, 0xFF};
  // In the character column, bytes below 0x20 and from 0x80 up print as '.', while 0x20 and 0x7F
  // print as themselves; substr(48) skips the hex column.
  DumpPacket(controls, 4, text);
  EXPECT_EQ(text.substr(48), "  . ..");

  // Zero bytes give empty text, so each call replaces text instead of appending to it.
  DumpPacket(three, 0, text);
  EXPECT_EQ(text, "");
}

TEST_F(PacketDump, LoadReadsBackADump) {
  // The fixed seed gives the same 100 bytes on every run.
  std::mt19937 rng(7);
  Bytes data(100);
  for (auto& b : data) b = uint8_t(rng());
  std::string text;
  DumpPacket(data.data(), uint16_t(data.size()), text);
  auto p = std::make_unique<TRawPkt>();
  // Bytes already in the packet must not survive the load.
  PktStr(*p, std::string(200, 'q'));  // loading clears what was there
  ASSERT_TRUE(LoadPacketRaw(*p, WriteFile("dump.txt", text)));
  EXPECT_EQ(Hex(Written(*p)), Hex(data));
  EXPECT_EQ(p->End, 100);
}

// The loader reads hex groups in either case and skips groups that are not two hex digits, such as
// "zz" and "7". It takes at most 16 groups per line, so the 18-group line loses 11 and 12. A zero
// byte ends its line, so "cc dd" after it is lost.
TEST_F(PacketDump, LoadAcceptsEitherCaseAndSkipsWhatIsNotHex) {
  auto p = std::make_unique<TRawPkt>();
  ASSERT_TRUE(LoadPacketRaw(*p, WriteFile("mixed.txt",
                                          "4A 4b zz 0c\n01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e "
                                          "0f 10 11 12\n\n7\n" +
                                              std::string("aa bb\0cc dd", 11) + "\n")));
  // Sixteen groups at most per line; a zero separator ends its line.
  EXPECT_EQ(Hex(Written(*p)),
            Hex({0x4A, 0x4B, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xAA, 0xBB}));
}

// LoadPacket parses a dumped frame, fills the SNAC header, and leaves the position at TFLAPSZ +
// TSNACSZ, where the payload starts.
TEST_F(PacketDump, LoadPacketReadsTheSnacAfterTheFrameHeader) {
  auto built = std::make_unique<TRawPkt>();
  uint16_t seq = 100;
  PktInit(*built, 2, seq);
  PktSnac(*built, 0x15, 3, 0x00010002, 0);
  PktLInt(*built, 0x07DA, 2);
  PktFinal(*built);
  std::string text;
  DumpPacket(built->Data, built->Len, text);

  auto p = std::make_unique<TRawPkt>();
  TFlapHdr flap;
  // A marker value, so the later check shows LoadPacket did not overwrite it.
  flap.Seq = 0x5555;
  TSnacHdr snac;
  ASSERT_TRUE(LoadPacket(*p, WriteFile("frame.txt", text), flap, snac));
  EXPECT_EQ(snac.Family, 0x15);
  EXPECT_EQ(snac.SubType, 3);
  EXPECT_EQ(snac.ReqID, 0x00010002u);
  EXPECT_EQ(p->Len, TFLAPSZ + TSNACSZ);
  EXPECT_EQ(GetLInt(*p, 2), 0x07DAu);
  EXPECT_EQ(flap.Seq, 0x5555);  // left to the caller
}

// For a missing file, both loaders return false and empty the packet, with position 0 and at End;
// LoadPacket also zeroes the SNAC header it was given.
TEST_F(PacketDump, MissingFileIsReportedAndLeavesAnEmptyPacket) {
  auto p = std::make_unique<TRawPkt>();
  PktStr(*p, "stale");
  EXPECT_FALSE(LoadPacketRaw(*p, (dir_ / "absent.txt").string()));
  EXPECT_EQ(p->Len, 0);
  EXPECT_TRUE(PktAtEnd(*p));
  TFlapHdr flap;
  TSnacHdr snac;
  snac.Family = 9;
  EXPECT_FALSE(LoadPacket(*p, (dir_ / "absent.txt").string(), flap, snac));
  EXPECT_EQ(snac.Family, 0);
}
