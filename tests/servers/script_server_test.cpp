// The scripted server, driven by a raw socket client that plays our client.
#include "tests/servers/script_server.h"

#include <gtest/gtest.h>

#include "tests/servers/client_packets.h"
#include "tests/servers/raw_client.h"

namespace oscartest {
namespace {

// Two frames are joined into one stream and fed one byte at a time. The splitter must hold partial
// headers and payloads across calls and still yield both frames in order.
TEST(WireTest, SplitterReassemblesAcrossSegmentsAndRejectsFaults) {
  Bytes two = Flap(2, 7, Hex("0102"));
  Bytes b = Flap(1, 8, Hex("00000001"));
  two.insert(two.end(), b.begin(), b.end());
  FlapSplitter s;
  for (uint8_t byte : two) s.Feed(&byte, 1);  // byte by byte
  auto f1 = s.Next();
  auto f2 = s.Next();
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->channel, 2);
  EXPECT_EQ(f1->seq, 7);
  EXPECT_EQ(f1->data, Hex("0102"));
  EXPECT_EQ(f2->seq, 8);
  // Once both frames are taken the buffer is empty, so a further Next answers nothing without
  // faulting.
  EXPECT_FALSE(s.Next());

  FlapSplitter bad_marker;
  // 0x2B stands where the 0x2A marker belongs.
  Bytes junk = Hex("2B 01 0000 0000");
  bad_marker.Feed(junk.data(), junk.size());
  EXPECT_FALSE(bad_marker.Next());
  EXPECT_TRUE(bad_marker.faulted());

  FlapSplitter oversized;
  Bytes big = Hex("2A 02 0001 1FFB");  // 8187 bytes announced: one over the limit
  oversized.Feed(big.data(), big.size());
  EXPECT_FALSE(oversized.Next());
  EXPECT_TRUE(oversized.faulted());
}

TEST(WireTest, StringFormsAndRoasting) {
  // LNTS counts the terminating zero in its little-endian length: "ab" gives 03 00, the two
  // letters and 00. An empty text is just 00 00 with no terminator.
  EXPECT_EQ(Writer().LNTS("ab").bytes(), Hex("0300 6162 00"));
  EXPECT_EQ(Writer().LNTS("").bytes(), Hex("0000"));
  EXPECT_EQ(Writer().LStr("12345").bytes(), Hex("05 3132333435"));
  // The same forms are written and then read back. After the last field the reader is at the end,
  // so the extra U8 must mark it failed.
  Bytes data = Writer().LNTS("ab").LE32(0x01020304).BE16(0x0506).Take();
  Reader r(data);
  EXPECT_EQ(r.LNTS(), "ab");
  EXPECT_EQ(r.LE32(), 0x01020304u);
  EXPECT_EQ(r.BE16(), 0x0506);
  EXPECT_FALSE(r.failed());
  r.U8();
  EXPECT_TRUE(r.failed());
  // Roasting is an XOR with a fixed table, so applying it twice restores the text.
  EXPECT_EQ(Roast(Roast("password")), "password");
  EXPECT_NE(Roast("password"), "password");
  // Zero bytes show the table; from the 17th character on it starts over.
  EXPECT_EQ(ToHex(BytesOf(Roast(std::string(18, '\0')))),
            ToHex(Hex("F3 26 81 C4 39 86 DB 92 71 A3 B9 E6 53 7A 95 7C F3 26")));
}

// Logs in through both listeners exactly as our client would, byte by byte.
TEST(ScriptedServerTest, StandardLoginIsARealRedirect) {
  ScriptedServer server;
  server.UseStandardLogin("123456789", "COOKIE");
  RawClient login;
  ASSERT_TRUE(login.Connect("127.0.0.1", server.LoginPort()));
  auto hello = login.Read();
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->channel, 1);
  EXPECT_EQ(hello->data, Hex("00000001"));
  // The ident goes on channel 1. The reply must come on channel 4 as three TLVs: type 1, the BOS
  // address as host:port text in type 5, and the cookie in type 6.
  ASSERT_TRUE(login.SendFrame(1, client::Ident("123456789", "secret")));
  auto reply = login.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->channel, 4);
  auto tlvs = ParseTlvs(reply->data);
  ASSERT_TRUE(tlvs);
  ASSERT_EQ(tlvs->size(), 3u);
  EXPECT_EQ((*tlvs)[0].type, 1);
  EXPECT_EQ((*tlvs)[1].type, 5);
  // The address names this server's own BOS listener, so the redirect leads back into the same
  // test server.
  EXPECT_EQ(TextOf((*tlvs)[1].value), "127.0.0.1:" + std::to_string(server.BosPort()));
  EXPECT_EQ((*tlvs)[2].type, 6);
  Bytes cookie = (*tlvs)[2].value;
  // The empty channel-4 frame is the client's sign-off from the login side; only then is the login
  // script awaited as done.
  ASSERT_TRUE(login.SendFrame(4, {}));
  login.Close();
  EXPECT_TRUE(server.WaitScriptDone(Side::Login, 0));

  RawClient bos;
  ASSERT_TRUE(bos.Connect("127.0.0.1", server.BosPort()));
  ASSERT_TRUE(bos.Read());  // hello
  // The cookie from TLV 6 is sent back unchanged on channel 1 of the new connection.
  ASSERT_TRUE(bos.SendFrame(1, client::CookieLogin(cookie)));
  // The handshake alternates: 01/03 is expected after the cookie, 01/13 after the families, 01/07
  // after 01/06.
  ASSERT_TRUE(bos.ReadSnac(1, 3));
  bos.SendFrame(2, client::Families());
  ASSERT_TRUE(bos.ReadSnac(1, 0x13));
  bos.SendSnac(1, 6);
  ASSERT_TRUE(bos.ReadSnac(1, 7));
  bos.SendFrame(2, client::AckRates());
  bos.SendFrame(2, client::SetIcbm());
  // Five requests go out back to back without waiting for answers, so the order of the replies
  // shows the order in which the server handled them.
  bos.SendSnac(1, 0x0E);
  bos.SendSnac(2, 2);
  bos.SendSnac(3, 2);
  bos.SendSnac(4, 4);
  bos.SendSnac(9, 2);
  // The set-up replies arrive in the order asked, the BOS rights last.
  std::vector<std::pair<int, int>> order;
  // Reading stops at 09/03. If it never comes, a failed Read ends the test through the assertion
  // instead of looping on.
  while (order.empty() || order.back() != std::make_pair(9, 3)) {
    auto f = bos.Read();
    ASSERT_TRUE(f);
    auto h = f->snac();
    ASSERT_TRUE(h);
    order.emplace_back(h->family, h->subtype);
  }
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 0x0F}, {2, 3}, {3, 3}, {4, 5}, {9, 3}}));
  bos.SendFrame(2, client::SetUserInfo());
  bos.SendFrame(2, client::SetStatus(0));
  bos.SendFrame(2, client::Ready());
  // After the ready frame the BOS script must finish, and the server must have recorded nothing
  // unexpected.
  EXPECT_TRUE(server.WaitScriptDone(Side::Bos, 0));
  EXPECT_TRUE(server.Unexpected().empty());

  // Every client frame was captured with its channel and sequence.
  auto frames = server.Frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].side, Side::Login);
  EXPECT_EQ(frames[0].frame.channel, 1);
  // These checks expect the client's sequence numbers to start at 0x1234 and rise by one per
  // frame.
  EXPECT_EQ(frames[0].frame.seq, 0x1234);
  EXPECT_EQ(frames[1].frame.channel, 4);
  EXPECT_EQ(frames[1].frame.seq, 0x1235);
  EXPECT_TRUE(server.WaitForFrame(Match::SnacOf(1, 2)));
}

TEST(ScriptedServerTest, MatchesByPrefixMaskAndExactBytes) {
  // The data is family 0x15, subtype 2, flags 0, request id 0x00010002 and two bytes of body, so
  // each matcher has header and body to compare.
  Frame f{2, 1, Hex("0015 0002 0000 00010002 AABB")};
  EXPECT_TRUE(Match::SnacOf(0x15, 2).Matches(f));
  EXPECT_FALSE(Match::SnacOf(0x15, 3).Matches(f));
  // The zero mask bytes leave the request id free, so only family, subtype and flags must agree.
  // The next check fails because its flags word differs.
  EXPECT_TRUE(Match::Masked(2, Hex("0015 0002 0000 00000000"), Hex("FFFF FFFF FFFF 00000000")).Matches(f));
  EXPECT_FALSE(Match::Masked(2, Hex("0015 0002 0001"), Hex("FFFF FFFF FFFF")).Matches(f));
  EXPECT_TRUE(Match::Exactly(2, f.data).Matches(f));
  // Exactly needs the whole data, so a matching prefix alone is not enough.
  EXPECT_FALSE(Match::Exactly(2, Hex("0015")).Matches(f));
  EXPECT_FALSE(Match::Prefix(1, Hex("0015")).Matches(f));  // wrong channel
}

TEST(ScriptedServerTest, SendsMalformedBytesAndRulesAnswerAtAnyTime) {
  ScriptedServer server;
  Script s;
  s.Expect(Match::SnacOf(1, 6));
  // The header claims 16 bytes but only two follow, which leaves the client's splitter waiting
  // mid-frame.
  s.SendRaw(FlapDeclaring(2, 1, 16, Hex("0001")));  // announces 16 bytes, sends 2
  server.AddScript(Side::Bos, s);
  // The rule answers any channel-5 frame with an empty channel-5 frame, whatever step the script
  // has reached.
  server.AddRule(Side::Bos, Match::Channel(5), {OutFrame{5, {}}});

  RawClient c;
  ASSERT_TRUE(c.Connect("127.0.0.1", server.BosPort()));
  c.SendFrame(5, {});
  auto echo = c.Read();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->channel, 5);
  c.SendSnac(1, 6);
  EXPECT_FALSE(c.Read(std::chrono::milliseconds(200)));  // the truncated frame never completes
  // Waiting on an incomplete frame is not a fault; the splitter just keeps the bytes.
  EXPECT_FALSE(c.faulted());
  // Fourteen more bytes complete the 16 announced, so the buffered frame now ends in 0xEE.
  server.SendRaw(Side::Bos, 0, Bytes(14, 0xEE));  // the rest arrives later
  auto completed = c.Read();
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->data.size(), 16u);
  EXPECT_EQ(completed->data[0], 0x00);
  EXPECT_EQ(completed->data[15], 0xEE);
}

TEST(ScriptedServerTest, ClosesStallsAndHoldsAtGates) {
  ScriptedServer server;
  Script first;
  // The first script holds at gate "go" before sending anything. The connection is therefore up
  // while its script is not done until Release.
  first.WaitGate("go").Send(1, Hex("00000001")).Close();
  server.AddScript(Side::Login, first);
  Script second;
  // The test expects the second login connection to run this stalling script.
  second.Stall();
  server.AddScript(Side::Login, second);

  RawClient a;
  ASSERT_TRUE(a.Connect("127.0.0.1", server.LoginPort()));
  ASSERT_TRUE(server.WaitForConnections(Side::Login, 1));
  EXPECT_FALSE(server.ScriptDone(Side::Login, 0));
  server.Release("go");
  auto hello = a.Read();
  ASSERT_TRUE(hello);
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(server.WaitScriptDone(Side::Login, 0));

  RawClient b;
  ASSERT_TRUE(b.Connect("127.0.0.1", server.LoginPort()));
  ASSERT_TRUE(server.WaitScriptDone(Side::Login, 1));
  b.SendFrame(1, Hex("00000001"));
  // The stalled side neither answers nor reads, so the sent frame is never captured.
  EXPECT_FALSE(b.Read(std::chrono::milliseconds(100)));
  EXPECT_TRUE(server.FramesOn(Side::Login).empty());  // a stalled connection reads nothing
  b.Close();
  // Even while stalled, the server notices the client closing its end.
  EXPECT_TRUE(server.WaitClientClosed(Side::Login, 1));
}

TEST(ScriptedServerTest, WaitsThatTimeOutAnswerFalse) {
  // Each of these conditions reads the server's state under its lock; a wait
  // that runs out of time must still be able to ask it one last time.
  ScriptedServer server;
  const auto brief = std::chrono::milliseconds(50);
  EXPECT_FALSE(server.WaitForConnections(Side::Login, 1, brief));
  EXPECT_FALSE(server.WaitScriptDone(Side::Bos, 0, brief));
  EXPECT_FALSE(server.WaitClientClosed(Side::Login, 0, brief));
  // Any matcher would accept any frame, but no frame arrives within the brief wait.
  EXPECT_FALSE(server.WaitForFrame(Match::Any(), brief).has_value());
}

TEST(ScriptedServerTest, FramingFaultFromTheClientIsRecorded) {
  ScriptedServer server;
  RawClient c;
  ASSERT_TRUE(c.Connect("127.0.0.1", server.BosPort()));
  // A wrong marker from the client makes the server record one fault that mentions the marker and
  // close the connection.
  c.SendBytes(Hex("2B 02 0000 0000"));
  EXPECT_TRUE(c.WaitClosed());
  ASSERT_EQ(server.Faults().size(), 1u);
  EXPECT_NE(server.Faults()[0].find("marker"), std::string::npos);
}

}  // namespace
}  // namespace oscartest
