// Peer packets: the scrambling against a vector worked out by hand from the
// protocol's rules, its checks on received packets, the exact bytes of the
// handshake and file-transfer packets, the layout of message packets once
// unscrambled, texts cut where a packet is full, and file names from peers.
#include "icq/peerpkts.h"

#include <gtest/gtest.h>

#include "platform/core/clock.h"
#include "tests/servers/wire.h"

namespace icqtest {
namespace {

using namespace icq;
using oscartest::Bytes;
using oscartest::Hex;
using oscartest::Reader;
using oscartest::ToHex;
using oscartest::Writer;

Bytes Of(const TRawPkt& p) {
  return Bytes(p.Data, p.Data + p.Len);
}

// Unscrambling leaves the checksum in its field; everything else comes back.
Bytes WithoutChecksum(Bytes b) {
  for (size_t i = 1; i < 5 && i < b.size(); ++i) b[i] = 0;
  return b;
}

// An acknowledgement of sequence 0x1234, before scrambling.
const Bytes kAckPlain =
    Hex("02 00000000 DA07 0E00 3412 000000000000000000000000 0100 0000"
        "0000 010000 00000000 FFFFFF00");

TEST(PeerScrambling, MatchesTheVectorWorkedOutByHand) {
  // With the random numbers 1000 and 300 on a scrambled area of 39 bytes:
  // M1 = 1000 mod 29 + 10 = 24, X1 = byte 24 xor FF = FF, X2 = 300 mod 220 =
  // 80 (50 hex), X3 = check text[80] (a blank) xor FF = DF; xor the bytes 4
  // and 6 of the area (DA, 0E) mixed as DA0EDA0E, the checksum is C2F18AD1;
  // the key 67657268 * 39 + C2F18AD1 = 8365F8A9 scrambles the words at 0, 4
  // and 8 (below (39 + 3) div 4 = 10), then the checksum takes word 0.
  platform::FakeRandom rng{1000, 300};
  platform::ScopedRandom scoped(rng);
  Bytes p = kAckPlain;
  EncryptPak(p.data(), uint32_t(p.size()), 8);
  EXPECT_EQ(
      ToHex(p),
      ToHex(Hex("02 D18AF1C2 C6FE6B83 FDEA6583 0000000000000000000001000000000001000000000000FFFFFF00")));
  ASSERT_TRUE(DecryptPak(p.data(), uint32_t(p.size()), 8));
  EXPECT_EQ(ToHex(WithoutChecksum(p)), ToHex(kAckPlain));

  // The builders scramble what they build, and it comes back whole.
  TRawPkt pkt;
  uint16_t seq = 0x1234;
  CreatePEER_MSGACK(pkt, seq);
  Bytes built = Of(pkt);
  EXPECT_EQ(
      ToHex(built),
      ToHex(Hex("02 D18AF1C2 C6FE6B83 FDEA6583 0000000000000000000001000000000001000000000000FFFFFF00")));
}

TEST(PeerScrambling, RoundTripsForEverySizeAndRandom) {
  for (uint32_t size : {12u, 27u, 40u, 254u, 255u, 256u, 1000u, 8100u}) {
    for (uint32_t r : {0u, 1u, 219u, 220u, 65534u}) {
      SCOPED_TRACE(std::to_string(size) + "/" + std::to_string(r));
      platform::FakeRandom rng{r * 7919u, r};
      platform::ScopedRandom scoped(rng);
      Bytes plain(size);
      for (uint32_t i = 0; i < size; ++i) plain[i] = uint8_t(i * 37 + 11);
      plain[0] = 2;
      Bytes p = plain;
      EncryptPak(p.data(), size, 8);
      EXPECT_EQ(p[0], 2);
      ASSERT_TRUE(DecryptPak(p.data(), size, 8));
      EXPECT_EQ(WithoutChecksum(p), WithoutChecksum(plain));
    }
  }
}

TEST(PeerScrambling, ChecksRejectWhatWasNotScrambledWhole) {
  platform::FakeRandom rng{1000, 300};
  platform::ScopedRandom scoped(rng);
  Bytes good = kAckPlain;
  EncryptPak(good.data(), uint32_t(good.size()), 8);
  // The checksum word (bytes 1-4) xor the mixed bytes 4 and 6 of the plain
  // area (DA0EDA0E here) gives M1 | X1 | X2 | X3.
  auto withCheck = [&](uint32_t fields) {
    const uint32_t check = fields ^ 0xDA0EDA0Eu;
    Bytes p = kAckPlain;
    // Scramble by the rules with the given checksum.
    const uint32_t size = uint32_t(p.size()) - 1;
    const uint32_t key = 0x67657268u * size + check;
    for (uint32_t i = 0; i < (size + 3) / 4; i += 4) {
      uint32_t w =
          uint32_t(p[1 + i]) | uint32_t(p[2 + i]) << 8 | uint32_t(p[3 + i]) << 16 | uint32_t(p[4 + i]) << 24;
      w ^= key + uint8_t(kPeerCheckText[i]);
      for (int k = 0; k < 4; ++k) p[1 + i + k] = uint8_t(w >> (8 * k));
    }
    for (int k = 0; k < 4; ++k) p[1 + k] = uint8_t(check >> (8 * k));
    return p;
  };
  const uint8_t x3 = uint8_t(kPeerCheckText[80]) ^ 0xFF;
  const struct {
    const char* name;
    Bytes packet;
    bool accepted;
  } cases[] = {
      {"as scrambled", good, true},
      {"the same checksum by hand", withCheck(0x18FF5000u | x3), true},
      {"M1 of 9", withCheck(0x09FF5000u | x3), false},
      {"M1 not below the size", withCheck(0x27FF5000u | x3), false},
      {"M1 just below the size", withCheck(0x26FF5000u | x3), true},
      {"wrong byte at M1", withCheck(0x18FE5000u | x3), false},
      {"wrong check text byte", withCheck(0x18FF5000u | uint8_t(x3 ^ 1)), false},
      {"X2 of 220 skips the text check", withCheck(0x18FFDC00u), true},
      {"too short to hold a checksum", Bytes(11, 2), false},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes p = c.packet;
    EXPECT_EQ(DecryptPak(p.data(), uint32_t(p.size()), 8), c.accepted);
  }
}

TEST(PeerPackets, HandshakeAndFileTransferBytes) {
  TRawPkt p;
  const uint32_t intIP = 0x0100007F, extIP = 0x0201A8C0;  // 127.0.0.1 and 192.168.1.2 in wire order
  CreatePEER_INIT(p, 0x11223344, 4000000002u, P_NONE, intIP, extIP, 5000, 4000000001u);
  EXPECT_EQ(ToHex(Of(p)),
            ToHex(Hex("FF 0800 2B00 02286BEE 0000 88130000 01286BEE C0A80102 7F000001 04 88130000"
                      "11223344 50000000 03000000 00000000")));
  CreatePEER_INIT(p, 1, 2, P_SOCKS5, 0, 0, 0, 3);
  EXPECT_EQ(Of(p)[27], 2);  // through a proxy

  CreatePEER_INIT2(p, false);
  EXPECT_EQ(ToHex(Of(p)),
            ToHex(Hex("03 0A000000 01000000 00000000 00000000 00000000 00000000 00000000 01000400")));
  CreatePEER_INIT2(p, true);
  EXPECT_EQ(ToHex(Of(p)),
            ToHex(Hex("03 0A000000 01000000 01000000 00000000 00000000 01000400 00000000 00000000")));
  CreatePEER_ACK(p);
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("01000000")));

  CreatePEER_FILE_INIT(p, 2, 70000, 100, "ann");
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("00 00000000 02000000 70110100 64000000 0400 616E6E00")));
  CreatePEER_FILEINITACK(p, 100, "bob");
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("01 64000000 0400 626F6200")));
  CreatePEER_FILE_START(p, "a.txt", 9, 100);
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("02 00 0600 612E74787400 010000 09000000 DFAC603D 64000000")));
  CreatePEER_FILE_INIT2(p, TFTStartRec{1, 2, 0xAABBCCDD, 100});
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("03 00000000 00000000 64000000 DDCCBBAA")));
  // A whole block of 8192 bytes after the command byte; more is cut.
  Bytes block(9000, 0x5A);
  block[8191] = 0x33;
  TFileDataPkt d;
  CreatePEER_FILE_DATA(d, block.data(), uint32_t(block.size()));
  EXPECT_EQ(d.Len, 8193u);
  EXPECT_EQ(d.Data[0], 6);
  EXPECT_EQ(d.Data[8192], 0x33);
  CreatePEER_FILE_DATA(d, block.data(), 3);
  EXPECT_EQ(ToHex(Bytes(d.Data.begin(), d.Data.begin() + d.Len)), ToHex(Hex("06 5A5A5A")));
}

// A message packet unscrambled, read from just after its header.
Reader AfterHeader(const Bytes& body) {
  return Reader(body, 27);
}

Bytes Unscrambled(const TRawPkt& p) {
  Bytes b = Of(p);
  EXPECT_TRUE(DecryptPak(b.data(), uint32_t(b.size()), 8));
  return WithoutChecksum(b);
}

TEST(PeerPackets, MessagePacketsOnceUnscrambled) {
  TRawPkt p;
  uint16_t seq = 0xFFFF;
  EXPECT_EQ(CreatePEER_MSG(p, "Hi", true, seq), 0xFFFF);
  EXPECT_EQ(seq, 0);
  Bytes b = Unscrambled(p);
  EXPECT_EQ(ToHex(Bytes(b.begin(), b.begin() + 27)),
            ToHex(Hex("02 00000000 EE07 0E00 FFFF 000000000000000000000000 0100 0000")));
  EXPECT_EQ(ToHex(Bytes(b.begin() + 27, b.end())), ToHex(Writer()
                                                             .Raw(Hex("0000 0300 486900 00000000 FFFFFF00"))
                                                             .LE32(38)
                                                             .Raw("{97B12751-243C-4334-AD22-D6ABF73F1492}")
                                                             .Take()));

  CreatePEER_AUTOMSG_ACK(p, "away", 0x03E9, 7);
  b = Unscrambled(p);
  EXPECT_EQ(ToHex(b),
            ToHex(Hex("02 00000000 DA07 0E00 0700 000000000000000000000000 E903 0000 0000 0500 6177617900")));

  TStringList contacts;
  contacts.Add("111=Ann");
  seq = 5;
  EXPECT_EQ(CreatePEER_CONTACTS(p, &contacts, seq), 5);
  const std::string text =
      "1\xFE"
      "111\xFE"
      "Ann\xFE";
  b = Unscrambled(p);
  EXPECT_EQ(ToHex(Bytes(b.begin() + 27, b.end())),
            ToHex(Writer()
                      .Raw(Hex("0000 010000 2D00 2A0E7D467676D411BCE60004AC961EA6 0000"))
                      .LE32(8)
                      .Raw("Contacts")
                      .Raw(Hex("00000000 0001 0000000000000000 00"))
                      .LE32(uint32_t(text.size() + 4))
                      .LE32(uint32_t(text.size()))
                      .Raw(text)
                      .Take()));

  EXPECT_EQ(CreatePEER_CONTACTREQ(p, "why", seq), 6);
  b = Unscrambled(p);
  EXPECT_EQ(ToHex(Bytes(b.begin() + 27, b.end())),
            ToHex(Writer()
                      .Raw(Hex("0000 010000 3900 2A0E7D467676D411BCE60004AC961EA6 0200"))
                      .LE32(20)
                      .Raw("Request For Contacts")
                      .Raw(Hex("00000000 0001 0000000000000000 00"))
                      .LE32(3 + 4)
                      .LE32(3)
                      .Raw("why")
                      .Take()));
}

TEST(PeerPackets, FileRequestAndAnswer) {
  const Bytes first = Writer()
                          .LE16(41)
                          .Raw(Hex("F02D12D9 3091D311 8DD70010 4B06462E 0000"))
                          .LE32(4)
                          .Raw("File")
                          .Raw(Hex("00000100 00010000 00000000 0000 00"))
                          .Take();
  TSendFileRec rec;
  rec.Description = "docs";
  rec.FileName = "a.zip";
  rec.TotalSize = 70000;
  rec.Port = 0x1388;
  rec.Speed = 100;
  TRawPkt p;
  CreatePEER_MSG_FILE(p, rec, 9);
  Bytes b = Unscrambled(p);
  const Bytes second = Writer()
                           .LE32(4)
                           .Raw("docs")
                           .BE16(0x1388)
                           .BE16(0x5401)
                           .LE16(7)
                           .Raw("a.zip")
                           .Raw(Hex("0000"))
                           .LE32(70000)
                           .Raw(Hex("8813 64 00"))
                           .Take();
  EXPECT_EQ(ToHex(b), ToHex(Writer()
                                .Raw(Hex("02 00000000 EE07 0E00 0900 000000000000000000000000 1A00 0000"))
                                .Raw(Hex("0000 010000"))
                                .Raw(first)
                                .LE32(uint32_t(second.size()))
                                .Raw(second)
                                .Take()));
  // Its "File" stands at bytes 58 and 59 of the frame (length field counted).
  EXPECT_EQ(b[56], 'F');
  EXPECT_EQ(b[57], 'i');

  const Bytes answerSecond = Writer()
                                 .LE32(4)
                                 .Raw("docs")
                                 .BE16(5001)
                                 .BE16(0)
                                 .LE16(7)
                                 .Raw("a.zip")
                                 .Raw(Hex("0000"))
                                 .LE32(70000)
                                 .LE32(5001)
                                 .Take();
  CreatePEER_FILEINIT(p, true, "docs", true, "ignored", 9, 70000, 5001, "a.zip");
  b = Unscrambled(p);
  EXPECT_EQ(ToHex(b), ToHex(Writer()
                                .Raw(Hex("02 00000000 DA07 0E00 0900 000000000000000000000000 1A00 0000"))
                                .Raw(Hex("0000 010000"))
                                .Raw(first)
                                .LE32(uint32_t(answerSecond.size()))
                                .Raw(answerSecond)
                                .Take()));
  CreatePEER_FILEINIT(p, true, "docs", false, "busy", 9, 70000, 0, "a.zip");
  b = Unscrambled(p);
  EXPECT_EQ(ToHex(Bytes(b.begin() + 25, b.begin() + 36)), ToHex(Hex("0100 0000 0500 6275737900")));
}

TEST(PeerPackets, LongTextsAreCutWhereThePacketIsFull) {
  TRawPkt p;
  uint16_t seq = 1;
  const std::string huge(20000, 'x');
  CreatePEER_MSG(p, huge, true, seq);
  EXPECT_EQ(p.Len, kPeerMaxPacket);
  Bytes b = Unscrambled(p);
  Reader r = AfterHeader(b);
  r.Skip(2);
  const std::string text = r.LNTS();
  EXPECT_EQ(text, huge.substr(0, text.size()));
  r.Skip(8);
  EXPECT_EQ(r.LE32(), 38u);
  r.Skip(38);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.failed());

  TStringList many;
  for (int i = 0; i < 2000; ++i) many.Add(std::to_string(1000000 + i) + "=nick" + std::to_string(i));
  CreatePEER_CONTACTS(p, &many, seq);
  EXPECT_LE(p.Len, kPeerMaxPacket);
  b = Unscrambled(p);
  Reader c(b, 27 + 5 + 45 + 2);
  const uint32_t outer = c.LE32();
  const std::string contacts = c.Text(c.LE32());
  EXPECT_TRUE(c.AtEnd());
  EXPECT_EQ(outer, contacts.size() + 4);
  TStringList parsed;
  ParseContacts(contacts, &parsed);
  EXPECT_GT(parsed.Count(), 100);
  EXPECT_EQ(contacts.substr(0, contacts.find('\xFE')), std::to_string(parsed.Count()));

  TSendFileRec rec;
  rec.Description = huge;
  rec.FileName = huge;
  CreatePEER_MSG_FILE(p, rec, 1);
  EXPECT_EQ(p.Len, kPeerMaxPacket);
}

TEST(PeerPackets, FileNamesFromPeersStayInTheirFolder) {
  const struct {
    const char* name;
    const char* safe;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"C:\\x\\y.doc", "y.doc"},
      {"C:evil.exe", "Cevil.exe"},
      {"/abs/path/", "file"},
      {"..", "file"},
      {".", "file"},
      {"", "file"},
      {"a\x01"
       "b\nc\x7F",
       "abc"},
      {"caf\xE9.txt", "caf\xE9.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafePeerFileName(c.name), c.safe) << c.name;
  EXPECT_EQ(SafePeerFileName(std::string(400, 'n')).size(), 255u);

  // A long UTF-8 name is cut before the character that would cross 255
  // bytes, whatever the character's length and wherever it starts.
  const struct {
    std::string character;
    size_t lead;  // bytes of 'n' before the characters
    size_t kept;
  } utf8[] = {
      {"\xD0\x96", 254, 254},         {"\xD0\x96", 253, 255},     {"\xE2\x82\xAC", 253, 253},
      {"\xE2\x82\xAC", 254, 254},     {"\xE2\x82\xAC", 252, 255}, {"\xF0\x9F\x98\x80", 252, 252},
      {"\xF0\x9F\x98\x80", 251, 255},
  };
  for (const auto& c : utf8) {
    std::string name(c.lead, 'n');
    for (int i = 0; i < 100; ++i) name += c.character;
    const std::string safe = SafePeerFileName(name);
    EXPECT_EQ(safe, name.substr(0, c.kept)) << c.character.size() << "-byte character after " << c.lead;
  }
}

TEST(PeerPackets, TextsCutToAPacketKeepWholeCharacters) {
  // An away message that does not fit is cut, one byte off a character
  // boundary at the end of the room: the character is left out whole.
  std::string text = "x";
  while (text.size() < 9000) text += "\xD0\x96";
  TRawPkt p;
  CreatePEER_AUTOMSG_ACK(p, text, 0x03E9, 1);
  Bytes b = Unscrambled(p);
  Reader r = AfterHeader(b);
  r.Skip(2);
  const std::string sent = r.LNTS();
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(sent.size() % 2, 1u);
  EXPECT_EQ(sent, text.substr(0, sent.size()));
  EXPECT_GE(p.Len + 1, kPeerMaxPacket);

  // What PeerMsgRoom allows goes whole into the packet and fills it.
  for (const bool rtf : {false, true}) {
    uint16_t seq = 1;
    const std::string whole(PeerMsgRoom(rtf), 'w');
    CreatePEER_MSG(p, whole, rtf, seq);
    EXPECT_EQ(p.Len, kPeerMaxPacket);
    b = Unscrambled(p);
    Reader m = AfterHeader(b);
    m.Skip(2);
    EXPECT_EQ(m.LNTS(), whole);
  }
}

}  // namespace
}  // namespace icqtest
