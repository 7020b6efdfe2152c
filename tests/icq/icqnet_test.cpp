// The server connection's frame reassembly and its protocol faults, what the
// owner of a client component sees of them, sending without a connection, the
// error texts in both languages and the component's property defaults.
#include "icq/icqnet.h"

#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "tests/icq/clientfixture.h"

namespace icqtest {
namespace {

using icq::TICQNet;
using oscartest::Flap;
using oscartest::Hex;
using oscartest::ToHex;

// A server connection without sockets, fed by hand.
struct Reassembly {
  Reassembly() {
    // Logs each whole frame as channel, sequence and payload in hex, so a frame cut across blocks
    // must show up here only once.
    net.OnHandlePkt = [this](icq::TFlapHdr& f, const uint8_t* data) {
      log.push_back("frame " + std::to_string(f.ChID) + " " + std::to_string(f.Seq) + " " +
                    ToHex(Bytes(data, data + f.DataLen)));
    };
    // Logs the direction, the full length and at most the first 6 bytes, which are the frame
    // header. For frame a below, that is 6 header bytes plus 15 payload bytes, giving "in 21".
    net.OnPktParse = [this](TObject* s, const void* buf, uint32_t len, bool incoming) {
      EXPECT_EQ(s, &net);
      const auto* p = static_cast<const uint8_t*>(buf);
      log.push_back(std::string(incoming ? "in " : "out ") + std::to_string(len) + " " +
                    ToHex(Bytes(p, p + std::min<uint32_t>(len, 6))));
    };
    net.OnError = [this](TObject*, icq::TErrorType t, const AnsiString& m) {
      log.push_back("error " + std::to_string(int(t)) + " " + m);
    };
    net.OnConnectError = [this](TObject*) { log.push_back("connect-error"); };
    net.OnDisconnect = [this](TObject*) { log.push_back("disconnect"); };
  }
  // Cuts are ascending absolute offsets into b, each no larger than b.size(); each call passes the
  // slice from the previous cut up to this one. The last call passes whatever remains, which is
  // empty when the last cut equals the size. For example, {3, 10, 21} on the 31 bytes of both
  // frames gives slices of 3, 7, 11 and 10 bytes.
  void Feed(const Bytes& b, const std::vector<size_t>& cuts) {
    size_t from = 0;
    for (size_t cut : cuts) {
      net.HandleFlapData(b.data() + from, uint32_t(cut - from));
      from = cut;
    }
    net.HandleFlapData(b.data() + from, uint32_t(b.size() - from));
  }
  TICQNet net;
  std::vector<std::string> log;
};

TEST(ReassemblyTest, FramesComeOutWholeHoweverTheBytesArrive) {
  // Sequence 0x0102 is logged in decimal as 258.
  const Bytes a = Flap(2, 0x0102, Hex("0003000B0000000000000561626364"));
  const Bytes b = Flap(1, 0xFFFF, Hex("00000001"));
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  const std::vector<std::string> expected = {"in 21 " + ToHex(Bytes(a.begin(), a.begin() + 6)),
                                             "frame 2 258 " + ToHex(Bytes(a.begin() + 6, a.end())),
                                             "in 10 " + ToHex(Bytes(b.begin(), b.begin() + 6)),
                                             "frame 1 65535 00 00 00 01"};

  std::vector<size_t> byteByByte;
  // Cuts 1..30 deliver the 31 bytes one call at a time.
  for (size_t i = 1; i < both.size(); ++i) byteByByte.push_back(i);
  const struct {
    const char* name;
    std::vector<size_t> cuts;
  } cases[] = {
      {"two frames in one block", {}},
      {"first frame over three blocks", {3, 10, 21}},
      {"header split, second frame starts mid-block", {5, 25}},
      {"byte by byte", byteByByte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reassembly r;
    r.Feed(both, c.cuts);
    EXPECT_EQ(r.log, expected);
    // Once both frames are out, no bytes are buffered and no half-read header is kept, whatever
    // the cuts.
    EXPECT_EQ(r.net.RecvLen(), 0);
    EXPECT_FALSE(r.net.HeaderRead());
  }
}

TEST(ReassemblyTest, EmptyAndLargestFramesAndAnUnfinishedTail) {
  Reassembly r;
  // An empty payload still yields a 6-byte header with length 0, and a frame entry with nothing
  // after its sequence.
  r.Feed(Flap(5, 7, {}), {});
  EXPECT_EQ(r.log, (std::vector<std::string>{"in 6 2a 05 00 07 00 00", "frame 5 7 "}));

  r.log.clear();
  // 8192 bytes is the largest payload accepted; the next test shows 8193 (0x2001) refused. The
  // logged length is 8192 + 6 = 8198, and its header carries 0x2000.
  Bytes big(8192, 0x5A);
  Bytes frame = Flap(2, 1, big);
  frame.insert(frame.end(), {0x2A, 0x02, 0x00});  // the start of the next frame
  r.Feed(frame, {4000});
  // One "in" entry and one frame; the 3 trailing bytes produce neither.
  ASSERT_EQ(r.log.size(), 2u);
  EXPECT_EQ(r.log[0], "in 8198 2a 02 00 01 20 00");
  // Three bytes are fewer than the 6 of a header, so they wait in the buffer with HeaderRead still
  // false.
  EXPECT_EQ(r.net.RecvLen(), 3);  // kept for the next block
  EXPECT_FALSE(r.net.HeaderRead());
}

TEST(ReassemblyTest, FaultsAreReportedDropTheRestAndFailTheConnection) {
  const AnsiString tooLong = "Length of incoming packet exceeds maximum supported by protocol";
  const AnsiString malformed = "Received malformed packet";
  const Bytes good = Flap(2, 9, Hex("0001"));

  {
    SCOPED_TRACE("length 8193: reported as soon as the header is in");
    Reassembly r;
    // A 6-byte header claiming 8193 bytes is refused before any payload arrives. No "in" entry is
    // logged, only error type 4 and then connect-error.
    r.Feed(Hex("2A 02 0001 2001"), {});
    EXPECT_EQ(r.log, (std::vector<std::string>{"error 4 " + tooLong, "connect-error"}));
    r.log.clear();
    // Any bytes after the oversized header, a well-formed frame included, are dropped and never
    // logged.
    Bytes rest = Hex("2A 02 0001 2001 AAAA");
    rest.insert(rest.end(), good.begin(), good.end());
    Reassembly r2;
    r2.Feed(rest, {});
    EXPECT_EQ(r2.log, (std::vector<std::string>{"error 4 " + tooLong, "connect-error"}));
  }
  {
    SCOPED_TRACE("bad marker: found only once the frame is complete");
    Reassembly r;
    // The marker is 0x2B instead of 0x2A. The cuts at 6 and 7 complete the header early, but the
    // error appears only once all 8 bytes are in. The good frame behind it is dropped.
    Bytes bad = Hex("2B 02 0001 0002 AABB");
    bad.insert(bad.end(), good.begin(), good.end());
    r.Feed(bad, {6, 7});
    EXPECT_EQ(r.log, (std::vector<std::string>{"error 4 " + malformed, "connect-error"}));
  }
}

TEST(ReassemblyTest, SendingWithoutAConnectionDoesNothing) {
  Reassembly r;
  const Bytes frame = Flap(2, 1, Hex("00010002"));
  // With no socket, SendData logs no "out" entry, while Disconnect still raises OnDisconnect.
  r.net.SendData(frame.data(), uint32_t(frame.size()));
  r.net.Disconnect();
  EXPECT_EQ(r.log, (std::vector<std::string>{"disconnect"}));
}

// ---- what the owner of a component sees

class ClientNetTest : public ClientFixture {
 protected:
  // Injects raw bytes on the first BOS connection of a logged-in client. It then waits until the
  // client reports "failed" and the server sees the socket closed. The error text must also be
  // kept as LastError, and the main socket must be gone.
  void FaultWhileLoggedIn(const Bytes& raw, const AnsiString& text) {
    ASSERT_TRUE(LogIn());
    ASSERT_TRUE(client->LoggedIn());
    server.SendRaw(Side::Bos, 0, raw);
    ASSERT_TRUE(WaitUntil([&] { return Has("failed") && server.ClientClosed(Side::Bos, 0); }));
    EXPECT_EQ(events, (std::vector<std::string>{"login", "error 4 " + text, "failed"}));
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_EQ(client->LastError(), text);
    EXPECT_EQ(client->Net().MainSocket(), nullptr);
  }

  // A hello followed by a frame with a bad marker, at the login server.
  void FaultAtLoginServer(icq::TICQLangType lang, const AnsiString& text) {
    oscartest::Script login;
    login.SendRaw(Hex("2A 01 0000 0004 00000001 7F 01 0000 0000"));
    server.AddScript(Side::Login, login);
    client->SetErrorLanguage(lang);
    client->Login(0, false);
    ASSERT_TRUE(WaitFor("failed"));
    EXPECT_EQ(events, (std::vector<std::string>{"error 4 " + text, "failed"}));
    EXPECT_EQ(client->LastError(), text);
    // The hello before the fault was answered with the identification.
    ASSERT_TRUE(WaitUntil([&] { return server.ClientClosed(Side::Login, 0); }));
    // The client sent only one frame to the login server, on channel 1, answering the hello.
    // Nothing followed the faulty frame.
    ASSERT_EQ(Sent(Side::Login).size(), 1u);
    EXPECT_EQ(Sent(Side::Login)[0].channel, 1);
  }
};

TEST_F(ClientNetTest, OversizedFrameWhileLoggedInEndsTheLogIn) {
  FaultWhileLoggedIn(Hex("2A 02 0000 2001"),
                     "Length of incoming packet exceeds maximum supported by protocol");
}

TEST_F(ClientNetTest, BadMarkerWhileLoggedInEndsTheLogIn) {
  FaultWhileLoggedIn(Hex("21 02 0000 0002 0000"), "Received malformed packet");
}

TEST_F(ClientNetTest, FaultReportedInEnglish) {
  FaultAtLoginServer(icq::LANG_EN, "Received malformed packet");
}

TEST_F(ClientNetTest, FaultReportedInRussian) {
  // The Russian text is compared after conversion from UTF-8 to Windows-1251, the form in which
  // the component reports it.
  FaultAtLoginServer(icq::LANG_RU,
                     Utf8ToAnsi("Получен неверно сформированный сетевой пакет", CP_WINDOWS1251));
}

TEST_F(ClientNetTest, NothingIsSentBeforeLogInOrAfterLogOff) {
  // Before login, neither call reaches the wire.
  client->SetStatus(0x100);
  client->SendKeepAlive();
  EXPECT_TRUE(tapOut.empty());
  EXPECT_EQ(client->CurrentStatus(), 0u);  // the value is not kept either

  ASSERT_TRUE(LogIn());
  client->LogOff();
  const size_t sent = tapOut.size();
  client->SetStatus(0x100);
  client->SendKeepAlive();
  EXPECT_EQ(tapOut.size(), sent);
  // After LogOff, the only event allowed is the log-off itself.
  EXPECT_TRUE(events.empty() || events.back() == "logoff");
}

TEST_F(ClientNetTest, PropertyDefaults) {
  // The port range is process-wide. It is set to {1, 2} here, yet the checks below read
  // 3000..50000, so constructing a component puts the defaults back.
  icq::gPortRange = {1, 2};
  icq::DUVIZozuza c(nullptr);
  EXPECT_FALSE(c.DisableDirectConnections());
  EXPECT_EQ(c.ProxyType(), icq::P_NONE);
  EXPECT_EQ(c.ProxyHost(), "");
  EXPECT_EQ(c.ProxyPort(), 0);
  EXPECT_EQ(c.ProxyUserID(), "");
  EXPECT_FALSE(c.ProxyResolve());
  EXPECT_FALSE(c.ProxyAuth());
  EXPECT_EQ(c.ProxyPass(), "");
  EXPECT_EQ(c.UIN(), 0u);
  EXPECT_EQ(c.Password(), "");
  EXPECT_EQ(c.ErrorLanguage(), icq::LANG_EN);
  EXPECT_EQ(c.ICQServer(), icq::kDefaultICQServer);
  EXPECT_EQ(c.ICQPort(), 5190);
  EXPECT_EQ(c.PortRangeFirst(), 3000);
  EXPECT_EQ(c.PortRangeLast(), 50000);
  EXPECT_FALSE(c.ConvertToPlaintext());
  EXPECT_EQ(c.ContactList()->Count(), 0);
  EXPECT_EQ(c.VisibleList()->Count(), 0);
  EXPECT_EQ(c.InvisibleList()->Count(), 0);
  EXPECT_EQ(c.AutoAwayMessage(), "");
  EXPECT_EQ(c.ConnectionTimeout(), 0);
  EXPECT_FALSE(c.LoggedIn());
  EXPECT_EQ(c.FlapSeq(), kRandom);  // drawn below 0xAAAA
  EXPECT_EQ(c.DirectControl(), nullptr);
  EXPECT_FALSE(c.Timer().Enabled());

  // The port range is one for the process.
  c.SetPortRangeFirst(4000);
  // Set through one component and read through the other, the shared range shows both changes.
  client->SetPortRangeLast(4100);
  EXPECT_EQ(client->PortRangeFirst(), 4000);
  EXPECT_EQ(c.PortRangeLast(), 4100);

  // Assigning a list copies its lines.
  TStringList given;
  given.Add("1");
  given.Add("4000000001");
  // Clearing the source afterwards leaves the copy intact. Its text joins the lines with CRLF, one
  // after each line.
  c.SetContactList(&given);
  given.Clear();
  EXPECT_EQ(c.ContactList()->Text(), "1\r\n4000000001\r\n");
}

}  // namespace
}  // namespace icqtest
