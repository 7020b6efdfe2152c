// Frames of the log-in and set-up that the scripted-server tests cannot reach:
// the status block behind a proxy, the largest UIN, empty lists and
// passwords, and the sequence number wrapping.
#include "icq/clipkts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/servers/wire.h"

namespace {

using namespace icq;
using oscartest::Bytes;
using oscartest::Hex;
using oscartest::ToHex;

// Copies the packet's first Len bytes into a Bytes value, so that whole frames can be compared as
// hex text.
Bytes Of(const TRawPkt& p) {
  return Bytes(p.Data, p.Data + p.Len);
}

// Each proxy type builds the same status frame; only the connection-type byte differs, 4 for
// P_NONE and 2 for every proxy.
TEST(ClientPacketsTest, StatusBlockFollowsTheProxyType) {
  const struct {
    TProxyType type;
    uint8_t connType;
  } cases[] = {{P_NONE, 4}, {P_SOCKS4, 2}, {P_SOCKS5, 2}, {P_HTTPS, 2}, {P_HTTP, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    TRawPkt p;
    uint16_t seq = 0x0102;
    // seq goes in as 0x0102, is written into the frame header, and comes back as 0x0103. The
    // internal address 0x0401A8C0 shows up in the frame as C0A80104.
    CreateCLI_SETSTATUS(p, 0x10000100, 0x0401A8C0 /* 192.168.1.4 */, 0, c.type, 0x7FFFFFFE, seq);
    EXPECT_EQ(seq, 0x0103);
    // Built in three pieces because the per-case connection-type byte sits between the fixed
    // header with its address and the fixed tail.
    Bytes expected =
        Hex("2A 02 0102 0041  0001 001E 0000 00000000  0006 0004 10000100  0008 0002 0000  000C 0025");
    const Bytes dc = Hex("C0A80104 00000000");
    expected.insert(expected.end(), dc.begin(), dc.end());
    expected.push_back(c.connType);
    const Bytes rest = Hex("0008 7FFFFFFE 00000050 00000003 00000000 00000000 00000000 0000");
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(ToHex(Of(p)), ToHex(expected));
  }
}

TEST(ClientPacketsTest, EdgesOfTheLogInFrames) {
  TStringList empty;
  const struct {
    const char* name;
    std::function<void(TRawPkt&, uint16_t&)> build;
    uint16_t seq;
    Bytes expected;
  } cases[] = {
      {"largest UIN stays unsigned",
       [](TRawPkt& p, uint16_t& s) { CreateCLI_ADDCONTACT(p, UIntToStr(0xFFFFFFFFu), s); }, 0xFFFF,
       Hex("2A 02 FFFF 0015 0003 0004 0000 00000000 0A 34323934393637323935")},
      {"empty visible list", [&](TRawPkt& p, uint16_t& s) { CreateCLI_ADDVISIBLE(p, &empty, s); }, 7,
       Hex("2A 02 0007 000A 0009 0005 0000 00000000")},
      {"keep-alive", [](TRawPkt& p, uint16_t& s) { CreateCLI_KEEPALIVE(p, s); }, 9, Hex("2A 05 0009 0000")},
      {"registration with an empty password",
       [](TRawPkt& p, uint16_t& s) { CreateCLI_REGISTERUSER(p, "", s); }, 1,
       Hex("2A 02 0001 0040 0017 0004 0000 00000000 0001 0032"
           "00000000 28000300 00000000 00000000 9E270000 9E270000 00000000 00000000 00000000 00000000"
           "0000 9E270000 0000 0302")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRawPkt p;
    uint16_t seq = c.seq;
    c.build(p, seq);
    EXPECT_EQ(ToHex(Of(p)), ToHex(c.expected));
    // The uint16_t cast makes the 0xFFFF case expect the counter to wrap to 0, not to reach
    // 0x10000.
    EXPECT_EQ(seq, uint16_t(c.seq + 1));
  }

  TRawPkt p;
  uint16_t seq = 1;
  // Sets up a check that the largest UIN goes into the log-in frame as its unsigned decimal text.
  CreateCLI_IDENT(p, 0xFFFFFFFFu, "pw", seq);
  const Bytes ident = Of(p);
  const Bytes uinTlv = Hex("0001 000A 34323934393637323935");
  // The UIN TLV must start at offset 10: after the 6-byte frame header and 4 more bytes.
  EXPECT_TRUE(std::search(ident.begin(), ident.end(), uinTlv.begin(), uinTlv.end()) == ident.begin() + 10);
}

}  // namespace
