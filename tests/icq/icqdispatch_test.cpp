// Dispatch of server frames to a logged-in client component: online and
// offline notices (whole, partial and cut short), peers handed to the
// direct-connection manager, and every frame the client does not know ignored.
#include <gtest/gtest.h>

#include "tests/icq/clientfixture.h"

namespace icqtest {
namespace {

using oscartest::Hex;
using oscartest::OutFrame;
using oscartest::SnacFrame;

// Two 16-byte capability values that the tests place in TLV 0x0D. With Id1 alone the online event
// ends in 1, and with Id8 followed by Id1 it ends in 9.
Bytes Id1() {
  return Hex("09461344 4C7F11D1 82224445 53540000");
}
Bytes Id8() {
  return Hex("2E7A6475 FADF4DC8 886FEA35 95FDB6DF");
}

// TLV 0x0C: internal address 192.168.1.5, port 5000, the connection type,
// protocol 0x0108 and the cookie 11 22 33 44 in wire order.
Bytes DcBlock(uint8_t connType) {
  // The block is 4+4+1+2+4+22 = 37 (0x25) bytes. The cut-short case below declares exactly that
  // length and then supplies only six bytes.
  return Writer()
      .Raw(Hex("C0A80105"))
      .BE32(5000)
      .U8(connType)
      .BE16(0x0108)
      .Raw(Hex("11223344"))
      .Zeros(22)
      .Take();
}

// The body is a length-prefixed UIN, a zero 16-bit word, the TLV count and then the raw TLVs. The
// count is written as given, so cases can claim more TLVs than follow.
Bytes Online(const std::string& uin, uint16_t count, const Bytes& tlvs) {
  return Writer().LStr(uin).BE16(0).BE16(count).Raw(tlvs).Take();
}

// The fixture logs in before every test, so each notice reaches a client that is already online.
class DispatchTest : public ClientFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(LogIn()); }
  // Online notices travel as SNAC family 3, subtype 0x0B.
  void Notice(const Bytes& body) { Deliver({SnacFrame(3, 0x0B, body)}); }
  // Drops the first recorded event, which the per-case reset keeps, so expectations list only what
  // the delivered frames caused. It relies on at least one event already being present.
  std::vector<std::string> After() const {
    return std::vector<std::string>(events.begin() + 1, events.end());
  }
};

// The peer is registered here with connection type 4 because the block comes before TLV 0x0A. The
// cases below show that the reverse order warns and registers nothing.
TEST_F(DispatchTest, OnlineNoticeWithEverything) {
  Bytes caps = Id8();
  // The two stray bytes DE AD put Id1 at offset 18 of the TLV, off the 16-byte boundaries where
  // Id8 starts.
  caps.insert(caps.end(), {0xDE, 0xAD});
  const Bytes id1 = Id1();
  caps.insert(caps.end(), id1.begin(), id1.end());
  Writer tlvs;
  tlvs.TLV(0x0001, Hex("0000"))
      .TLV32(0x0006, 0x00020001)
      .TLV(0x000C, DcBlock(4))
      .TLV(0x000A, Hex("0A000007"));
  tlvs.TLV(0x000D, caps);
  // The count of 5 matches the five TLVs written: 0x01, 0x06, 0x0C, 0x0A and 0x0D.
  Notice(Online("4000000002", 5, tlvs.Take()));
  EXPECT_EQ(After(), (std::vector<std::string>{"status 4000000002 00020001",
                                               "online 4000000002 5000 192.168.1.5 10.0.0.7 8 9"}));
  ASSERT_EQ(peers->size(), 1u);
  const PeerAdded& p = (*peers)[0];
  EXPECT_EQ(p.UIN, 4000000002u);
  EXPECT_EQ(p.Port, 5000);
  EXPECT_EQ(icq::WSockAddrToIp(p.InternalIP), "192.168.1.5");
  EXPECT_EQ(icq::WSockAddrToIp(p.ExternalIP), "10.0.0.7");
  EXPECT_EQ(p.DCCookie, 0x44332211u);  // the four bytes read little-endian
}

// Each case starts from a clean event list and peer list. The expected events show which fields
// survive when the notice is partial, misordered or cut short.
TEST_F(DispatchTest, PartialAndTruncatedOnlineNotices) {
  const std::string warning =
      "error 2 Cannot estabilish direct connection because remote client uses unknown proxy type";
  // TLV 6 alone yields the status event with 00000011, and an online event with zero port and
  // addresses.
  const Bytes withStatus = Writer().TLV32(6, 0x00000011).Take();
  Bytes cutInBlock = Writer().BE16(0x0C).BE16(0x25).Raw(Hex("C0A80105 0000")).Take();
  const struct {
    const char* name;
    Bytes body;
    std::vector<std::string> events;
    size_t peers;
  } cases[] = {
      {"no TLVs", Online("11", 0, {}), {}, 0},
      {"status only",
       Online("12", 1, withStatus),
       {"status 12 00000011", "online 12 0 0.0.0.0 0.0.0.0 0 0"},
       0},
      {"external address before the block",
       Online("13", 2, Writer().TLV(0x0A, Hex("0A000007")).TLV(0x0C, DcBlock(4)).Take()),
       {warning, "status 13 00000000", "online 13 5000 192.168.1.5 10.0.0.7 8 0"},
       0},
      {"connection type 1",
       Online("14", 2, Writer().TLV(0x0C, DcBlock(1)).TLV(0x0A, Hex("0A000007")).Take()),
       {warning, "status 14 00000000", "online 14 5000 192.168.1.5 10.0.0.7 8 0"},
       0},
      {"connection type 2 registers the peer",
       Online("15", 2, Writer().TLV(0x0C, DcBlock(2)).TLV(0x0A, Hex("0A000007")).Take()),
       {"status 15 00000000", "online 15 5000 192.168.1.5 10.0.0.7 8 0"},
       1},
      {"count above the TLVs present",
       Online("16", 0xFFFF, withStatus),
       {"status 16 00000011", "online 16 0 0.0.0.0 0.0.0.0 0 0"},
       0},
      {"cut inside the block",
       Online("17", 3, cutInBlock),
       {"status 17 00000000", "online 17 0 192.168.1.5 0.0.0.0 0 0"},
       0},
      {"cut inside the header", Hex("02 3138 00"), {}, 0},
      {"capability TLV longer than the data",
       Online("18", 1, Writer().BE16(0x0D).BE16(500).Raw(Id1()).Take()),
       {"status 18 00000000", "online 18 0 0.0.0.0 0.0.0.0 0 1"},
       0},
  };
  // The cases run against one logged-in client, so a malformed notice must not leave state that
  // changes later cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the first event so that After() has its element to skip.
    events.erase(events.begin() + 1, events.end());
    peers->clear();
    Notice(c.body);
    EXPECT_EQ(After(), c.events);
    EXPECT_EQ(peers->size(), c.peers);
  }
  // No malformed notice ends the session.
  EXPECT_TRUE(client->LoggedIn());
}

// The second frame claims 200 bytes but carries "abc" and still reports it. The empty frame
// reports an empty UIN.
TEST_F(DispatchTest, OfflineNotices) {
  Deliver({SnacFrame(3, 0x0C, Writer().LStr("4000000003").Take()),
           SnacFrame(3, 0x0C, Hex("C8 616263")),  // says 200 bytes, has 3
           SnacFrame(3, 0x0C)});
  EXPECT_EQ(After(), (std::vector<std::string>{"offline 4000000003", "offline abc", "offline "}));
}

// None of these frames may produce an event or a reply, which the unchanged sent count checks.
TEST_F(DispatchTest, UnknownFramesAreIgnored) {
  const size_t sent = SentCount();
  std::vector<OutFrame> frames;
  // Error replies (17/01 is not one: it refuses a registration).
  for (uint16_t family : {0x01, 0x02, 0x03, 0x04, 0x09, 0x13, 0x15, 0x99})
    frames.push_back(SnacFrame(family, 0x01, Hex("0001")));
  // Known families paired with subtypes this client does not handle, each given four zero bytes.
  for (auto [family, subtype] : std::vector<std::pair<uint16_t, uint16_t>>{{0x01, 0x0F},
                                                                           {0x01, 0x18},
                                                                           {0x02, 0x03},
                                                                           {0x03, 0x03},
                                                                           {0x04, 0x05},
                                                                           {0x13, 0x03},
                                                                           {0x0B, 0x02},
                                                                           {0x03, 0x0D}})
    frames.push_back(SnacFrame(family, subtype, Hex("00000000")));
  frames.push_back(OutFrame{2, Hex("0003")});  // too short for a SNAC header
  // Non-SNAC channels with short or empty data.
  frames.push_back(OutFrame{3, Hex("00000001")});
  frames.push_back(OutFrame{5, {}});
  frames.push_back(OutFrame{9, Hex("01")});
  frames.push_back(OutFrame{1, Hex("0000000100")});  // a hello of the wrong size
  Deliver(frames);
  EXPECT_EQ(After(), std::vector<std::string>{});
  EXPECT_EQ(SentCount(), sent);
  EXPECT_TRUE(client->LoggedIn());
}

// Turns direct connections off before the base SetUp logs in, so the setting is already in force
// for the whole session.
class DispatchNoDirectTest : public DispatchTest {
 protected:
  void SetUp() override {
    client->SetDisableDirectConnections(true);
    DispatchTest::SetUp();
  }
};

// The block-after-address order that warned in the cases above now warns about nothing and adds no
// peer.
TEST_F(DispatchNoDirectTest, NoPeersAndNoWarnings) {
  Notice(Online("19", 2, Writer().TLV(0x0A, Hex("0A000007")).TLV(0x0C, DcBlock(4)).Take()));
  EXPECT_EQ(After(),
            (std::vector<std::string>{"status 19 00000000", "online 19 5000 192.168.1.5 10.0.0.7 8 0"}));
  EXPECT_TRUE(peers->empty());
}

}  // namespace
}  // namespace icqtest
