// The local OSCAR server, spoken to byte by byte by a raw socket client playing our client.
#include "tests/servers/local_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "tests/servers/client_packets.h"
#include "tests/servers/raw_client.h"

namespace oscartest {
namespace {

// UINs of the two accounts Options() creates, with the passwords annpass and bobpass.
constexpr uint32_t kAnn = 100001;
constexpr uint32_t kBob = 100002;

// Two accounts and a log sink that discards every line, so test output stays free of the server's
// per-request log.
LocalServerOptions Options() {
  LocalServerOptions o;
  o.accounts = {{kAnn, "annpass", "ann"}, {kBob, "bobpass", "bob"}};
  o.log = [](const std::string&) {};
  return o;
}

// One meta answer as the tests read it: the command, the request's sequence, and the subcommand
// for command 2010.
struct MetaAnswer {
  uint16_t command = 0;
  uint16_t seq = 0;
  uint16_t sub = 0;
  Bytes data;  // after the subcommand (2010) or after the sequence (other commands)
};

// Accepts only a 15/03 SNAC whose body starts with TLV type 1. It skips the eight bytes before the
// command, then reads the little-endian command and sequence. The subcommand is read only for
// command 2010; other commands, such as the offline-message records, leave it at zero. A body too
// short for any of this yields nullopt.
std::optional<MetaAnswer> ParseMetaAnswer(const Frame& f) {
  if (!f.IsSnac(0x15, 3)) return std::nullopt;
  Reader r(f.data, kSnacHeaderSize);
  if (r.BE16() != 1) return std::nullopt;
  r.Skip(2 + 2 + 4);
  MetaAnswer a;
  a.command = r.LE16();
  a.seq = r.LE16();
  if (a.command == 2010) a.sub = r.LE16();
  a.data = r.Raw(r.left());
  if (r.failed()) return std::nullopt;
  return a;
}

// Logs in through both listeners as our client does; returns the BOS connection after READY.
std::unique_ptr<RawClient> LogIn(LocalServer& server, uint32_t uin, const std::string& password,
                                 const std::vector<std::string>& contacts = {}, uint32_t status = 0) {
  // The login port must greet on channel 1 with version 00000001. The identification answer must
  // hold exactly three TLVs: the second, type 5, is the BOS "host:port", and the third, type 6, is
  // the cookie.
  RawClient login;
  if (!login.Connect("127.0.0.1", server.LoginPort())) return nullptr;
  auto hello = login.Read();
  if (!hello || hello->channel != 1 || hello->data != Hex("00000001")) return nullptr;
  login.SendFrame(1, client::Ident(std::to_string(uin), password));
  auto reply = login.Read();
  if (!reply || reply->channel != 4) return nullptr;
  auto tlvs = ParseTlvs(reply->data);
  if (!tlvs || tlvs->size() != 3 || (*tlvs)[1].type != 5 || (*tlvs)[2].type != 6) return nullptr;
  std::string address = TextOf((*tlvs)[1].value);
  Bytes cookie = (*tlvs)[2].value;
  // An empty channel-4 frame signs off the login connection before the BOS connection is opened.
  login.SendFrame(4, {});
  login.Close();
  size_t colon = address.find(':');
  auto bos = std::make_unique<RawClient>();
  if (!bos->Connect(address.substr(0, colon), static_cast<uint16_t>(std::stoi(address.substr(colon + 1)))))
    return nullptr;
  // The BOS greeting is read and discarded before the cookie is sent.
  if (!bos->Read()) return nullptr;
  bos->SendFrame(1, client::CookieLogin(cookie));
  if (!bos->ReadSnac(1, 3)) return nullptr;
  bos->SendFrame(2, client::Families());
  // Relies on message_of_the_day staying on, as Options() leaves it.
  if (!bos->ReadSnac(1, 0x13)) return nullptr;
  bos->SendSnac(1, 6);
  if (!bos->ReadSnac(1, 7)) return nullptr;
  bos->SendFrame(2, client::AckRates());
  bos->SendFrame(2, client::SetIcbm());
  // Rights requests for five families. The server answers them in this order and 09/03 comes last,
  // so it marks the end of the set-up.
  for (auto [fam, sub] :
       std::vector<std::pair<uint16_t, uint16_t>>{{1, 0x0E}, {2, 2}, {3, 2}, {4, 4}, {9, 2}})
    bos->SendSnac(fam, sub);
  if (!bos->ReadSnac(9, 3)) return nullptr;
  bos->SendFrame(2, client::SetUserInfo());
  if (!contacts.empty()) bos->SendFrame(2, client::AddContacts(contacts));
  bos->SendFrame(2, Snac(9, 7));
  bos->SendFrame(2, client::SetStatus(status));
  bos->SendFrame(2, client::Ready());
  // Ready is handled on the server's thread, so the session shows as online only a little later;
  // WaitUntil waits up to the default five seconds.
  if (!server.WaitUntil([&] { return server.IsOnline(uin); })) return nullptr;
  return bos;
}

// Reads meta replies until the last user of a search page or a refusal; returns the UINs.
struct Page {
  // The UINs of one page, whether the server answered not-found, and the count of users left after
  // the page, as its last record reports it.
  std::vector<uint32_t> uins;
  bool not_found = false;
  uint32_t left = 0;
};

// Reads 15/03 frames one by one and passes over any meta answer other than the search results 420
// and 430. A first byte other than 0x0A means a refusal or not-found. Each record adds its UIN;
// 430 marks the page's last user, whose record holds the count left after four strings and six
// bytes of fixed fields.
Page ReadPage(RawClient& c) {
  Page p;
  for (;;) {
    auto f = c.ReadSnac(0x15, 3);
    if (!f) {
      ADD_FAILURE() << "no search reply";
      return p;
    }
    auto a = ParseMetaAnswer(*f);
    if (!a || (a->sub != 420 && a->sub != 430)) continue;
    Reader r(a->data);
    if (r.U8() != 0x0A) {
      p.not_found = true;
      return p;
    }
    r.Skip(2);
    p.uins.push_back(r.LE32());
    if (a->sub == 430) {
      r.LNTS(), r.LNTS(), r.LNTS(), r.LNTS();
      r.Skip(1 + 2 + 1 + 2);
      p.left = r.LE32();
      EXPECT_FALSE(r.failed());
      return p;
    }
  }
}

// Drives the handshake by hand to check each step: the identification answer names the UIN and
// points at the BOS port on loopback.
TEST(LocalServerTest, LoginHandshakeAndSetUpRepliesInOrder) {
  LocalServer server(Options());
  RawClient login;
  ASSERT_TRUE(login.Connect("127.0.0.1", server.LoginPort()));
  ASSERT_TRUE(login.Read());
  login.SendFrame(1, client::Ident(std::to_string(kAnn), "annpass"));
  auto reply = login.Read();
  ASSERT_TRUE(reply);
  auto tlvs = ParseTlvs(reply->data);
  ASSERT_TRUE(tlvs);
  EXPECT_EQ(TextOf((*tlvs)[0].value), "100001");
  EXPECT_EQ(TextOf((*tlvs)[1].value), "127.0.0.1:" + std::to_string(server.BosPort()));
  Bytes cookie = (*tlvs)[2].value;

  RawClient bos;
  ASSERT_TRUE(bos.Connect("127.0.0.1", server.BosPort()));
  ASSERT_TRUE(bos.Read());
  bos.SendFrame(1, client::CookieLogin(cookie));
  ASSERT_TRUE(bos.ReadSnac(1, 3));
  bos.SendFrame(2, client::Families());
  ASSERT_TRUE(bos.ReadSnac(1, 0x13));
  bos.SendSnac(1, 6);
  ASSERT_TRUE(bos.ReadSnac(1, 7));
  bos.SendFrame(2, client::AckRates());
  bos.SendFrame(2, client::SetIcbm());
  for (auto [fam, sub] :
       std::vector<std::pair<uint16_t, uint16_t>>{{1, 0x0E}, {2, 2}, {3, 2}, {4, 4}, {9, 2}})
    bos.SendSnac(fam, sub);
  // Collects the SNACs that the five rights requests bring, up to 09/03; any extra or reordered
  // frame before it makes the list differ.
  std::vector<std::pair<int, int>> order;
  while (order.empty() || order.back() != std::make_pair(9, 3)) {
    auto f = bos.Read();
    ASSERT_TRUE(f);
    order.emplace_back(f->snac()->family, f->snac()->subtype);
  }
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 0x0F}, {2, 3}, {3, 3}, {4, 5}, {9, 3}}));
  // Checked right after the set-up, before Ready is sent.
  EXPECT_FALSE(server.IsOnline(kAnn));  // online only once the client is ready
  bos.SendFrame(2, client::SetStatus(0));
  bos.SendFrame(2, client::Ready());
  EXPECT_TRUE(server.WaitUntil([&] { return server.IsOnline(kAnn); }));

  // A cookie is good for one connection only.
  RawClient again;
  ASSERT_TRUE(again.Connect("127.0.0.1", server.BosPort()));
  ASSERT_TRUE(again.Read());
  // A second connection with the same cookie gets a channel-4 refusal and is closed, while the
  // first session stays online.
  again.SendFrame(1, client::CookieLogin(cookie));
  auto refused = again.Read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->channel, 4);
  EXPECT_TRUE(again.WaitClosed());
  EXPECT_TRUE(server.IsOnline(kAnn));
}

// Allows one login per minute per account. The cases run in order and depend on it: Bob's first
// login (code 0) succeeds, and his second, right after it, is refused with 0x18. A wrong password
// answers error code 5; an unknown or non-numeric UIN answers 1.
TEST(LocalServerTest, RefusesUnknownAccountsAndBadPasswordsWithTheProtocolError) {
  LocalServerOptions o = Options();
  o.max_logins_per_minute = 1;
  LocalServer server(o);
  struct Case {
    std::string uin, password;
    bool url;
    uint16_t code;
  };
  // The second login of Bob within the minute is one too many.
  for (const Case& c :
       {Case{"100001", "wrong", true, 5}, Case{"999", "annpass", true, 1}, Case{"not-a-number", "x", true, 1},
        Case{"100002", "bobpass", false, 0}, Case{"100002", "bobpass", false, 0x18}}) {
    SCOPED_TRACE(c.uin + "/" + c.password);
    RawClient login;
    ASSERT_TRUE(login.Connect("127.0.0.1", server.LoginPort()));
    ASSERT_TRUE(login.Read());
    login.SendFrame(1, client::Ident(c.uin, c.password));
    auto reply = login.Read();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->channel, 4);
    auto tlvs = ParseTlvs(reply->data);
    ASSERT_TRUE(tlvs);
    ASSERT_GE(tlvs->size(), 2u);
    EXPECT_EQ((*tlvs)[0].type, 1);
    if (c.code == 0) {
      EXPECT_EQ((*tlvs)[1].type, 5);  // the good login in between
      continue;
    }
    // Our client reports the second TLV: 4 is a bad password, 8 too many logins.
    EXPECT_EQ((*tlvs)[1].type, c.url ? 4 : 8);
    // The error code sits in TLV 8 as a big-endian 16-bit value, whatever the type of the second
    // TLV.
    const Tlv* code = FindTlv(*tlvs, 8);
    ASSERT_TRUE(code);
    EXPECT_EQ(Reader(code->value).BE16(), c.code);
    EXPECT_TRUE(login.WaitClosed());
  }
}

TEST(LocalServerTest, RelaysMessagesOnEveryChannelWithTheServerAcknowledgement) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  auto bob = LogIn(server, kBob, "bobpass");
  ASSERT_TRUE(ann && bob);

  // Channel 1: the recipient reads the text the way our client parses it.
  ann->SendFrame(2, client::MessageCh1(0x0000000000C0FFEEull, "100002", "hello bob"));
  // The sender's acknowledgement 04/0C repeats the cookie, the channel and the recipient.
  auto ack = ann->ReadSnac(4, 0x0C);
  ASSERT_TRUE(ack);
  // Skips the four high bytes of the eight-byte cookie; the low 32 bits read 0x00C0FFEE, which
  // masks to 0xFFEE.
  Reader a(ack->data, kSnacHeaderSize);
  a.Skip(4);
  EXPECT_EQ(a.BE32() & 0xFFFF, 0xFFEEu);
  EXPECT_EQ(a.BE16(), 1);
  EXPECT_EQ(a.LStr(), "100002");
  auto in1 = bob->ReadSnac(4, 7);
  ASSERT_TRUE(in1);
  // Walks the incoming message as our client does: cookie, channel, sender, two bytes, a counted
  // list of user TLVs skipped whole, then TLV 2 holding the message block.
  Reader r(in1->data, kSnacHeaderSize);
  r.Skip(8);
  EXPECT_EQ(r.BE16(), 1);
  EXPECT_EQ(r.LStr(), "100001");
  r.Skip(2);
  for (uint16_t n = r.BE16(); n > 0; --n) r.Skip(2), r.Skip(r.BE16());
  EXPECT_EQ(r.BE16(), 2);
  // Skips the TLV length and the first fragment's two-byte header, then that fragment's body by
  // its own length.
  r.Skip(4);
  r.Skip(r.BE16());
  r.Skip(2);
  // The text fragment's length includes four bytes ahead of the text, so "hello bob" is that
  // length minus 4.
  uint16_t len = r.BE16() - 4;
  r.Skip(4);
  EXPECT_EQ(r.Text(len), "hello bob");

  // Channel 4: no user TLVs, so that the block is found by our client's probing.
  ann->SendFrame(2, client::MessageCh4(7, kAnn, "100002", 4, std::string("site") + '\xFE' + "http://x.test"));
  ASSERT_TRUE(ann->ReadSnac(4, 0x0C));
  auto in4 = bob->ReadSnac(4, 7);
  ASSERT_TRUE(in4);
  // Starts after the header and the eight-byte cookie. The four zero bytes after the sender are
  // the two-byte field and a user-TLV count of zero, so TLV 5 follows at once; its type and text
  // are passed through byte for byte.
  Reader r4(in4->data, kSnacHeaderSize + 8);
  EXPECT_EQ(r4.BE16(), 4);
  EXPECT_EQ(r4.LStr(), "100001");
  EXPECT_EQ(r4.Raw(4), Hex("0000 0000"));
  EXPECT_EQ(r4.BE16(), 5);
  // Skips TLV 5's length and four more bytes, then reads the little-endian message type 4 and the
  // null-terminated text.
  r4.Skip(2 + 4);
  EXPECT_EQ(r4.LE16(), 0x0004);
  EXPECT_EQ(r4.LNTS(), std::string("site") + '\xFE' + "http://x.test");

  // Channel 2: the rendezvous travels unchanged, and the recipient's acknowledgement
  // goes back to the sender naming the recipient.
  ann->SendFrame(2, client::MessageCh2(0x4242, "100002", "advanced"));
  ASSERT_TRUE(ann->ReadSnac(4, 0x0C));
  auto in2 = bob->ReadSnac(4, 7);
  ASSERT_TRUE(in2);
  // The TLVs start after the cookie and channel (10 bytes), the sender as a length-prefixed
  // "100001" (1+6 = 7), and four bytes of field and TLV count.
  auto tlvs = ParseTlvs(in2->data, kSnacHeaderSize + 10 + 7 + 4);
  ASSERT_TRUE(tlvs);
  const Tlv* rv = FindTlv(*tlvs, 5);
  ASSERT_TRUE(rv);
  EXPECT_EQ(rv->value, client::Ch2Rendezvous(0x4242, "advanced"));
  // Bob acknowledges by copying the cookie and channel, naming Ann, and sending reason 3 with its
  // tail; the server forwards it to Ann as 04/0B naming Bob.
  Writer bob_ack;
  bob_ack.Raw(Bytes(in2->data.begin() + kSnacHeaderSize, in2->data.begin() + kSnacHeaderSize + 10));
  bob_ack.LStr("100001").BE16(3).Zeros(47).Raw(Hex("00000000 010000"));
  bob->SendFrame(2, Snac(4, 0x0B, bob_ack.bytes()));
  auto back = ann->ReadSnac(4, 0x0B);
  ASSERT_TRUE(back);
  Reader rb(back->data, kSnacHeaderSize + 4);
  EXPECT_EQ(rb.BE16(), 0x4242);
  rb.Skip(4);
  EXPECT_EQ(rb.LStr(), "100002");

  // The log keeps the order of acceptance: channel 1, channel 4, then channel 2.
  auto log = server.Messages();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].text, "hello bob");
  EXPECT_EQ(log[2].text, "advanced");
  EXPECT_EQ(log[2].channel, 2);
  for (const auto& m : log) EXPECT_EQ(m.fate, RelayedMessage::Fate::Delivered);

  // Messages to someone who is not an account are taken by the directory; unknown UINs refused.
  uint32_t person = server.directory().people()[0].uin;
  ann->SendFrame(2, client::MessageCh1(1, std::to_string(person), "hi stranger"));
  ASSERT_TRUE(ann->ReadSnac(4, 0x0C));
  ann->SendFrame(2, client::MessageCh1(2, "1", "nobody"));
  auto err = ann->ReadSnac(4, 1);
  ASSERT_TRUE(err);
  EXPECT_EQ(server.Messages().back().fate, RelayedMessage::Fate::ToDirectory);
}

// Bob stays offline while Ann sends: channels 1 and 4 are stored, channel 2 is refused, and a
// pushed message joins them as the third.
TEST(LocalServerTest, StoresOfflineMessagesUntilAcknowledged) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  ASSERT_TRUE(ann);
  ann->SendFrame(2, client::MessageCh1(1, "100002", "while you were out"));
  ASSERT_TRUE(ann->ReadSnac(4, 0x0C));
  ann->SendFrame(2, client::MessageCh4(2, kAnn, "100002", 1, "second"));
  ASSERT_TRUE(ann->ReadSnac(4, 0x0C));
  ann->SendFrame(2, client::MessageCh2(3, "100002", "cannot wait"));
  ASSERT_TRUE(ann->ReadSnac(4, 1));  // channel 2 is never stored
  EXPECT_EQ(server.OfflineCount(kBob), 2u);
  ASSERT_TRUE(server.PushMessage(kBob, 555, "pushed while away"));
  EXPECT_EQ(server.OfflineCount(kBob), 3u);

  auto bob = LogIn(server, kBob, "bobpass");
  ASSERT_TRUE(bob);
  // Two rounds of command 60 without an acknowledgement must both return all three, in storage
  // order; 0x42 ends each round and 0x41 is one stored message.
  for (int round = 0; round < 2; ++round) {  // not acknowledged: delivered again
    bob->SendFrame(2, client::Meta(kBob, 60, 2));
    std::vector<std::pair<std::string, uint32_t>> got;
    for (;;) {
      auto f = bob->ReadSnac(0x15, 3);
      ASSERT_TRUE(f);
      auto a = ParseMetaAnswer(*f);
      ASSERT_TRUE(a);
      if (a->command == 0x42) break;
      ASSERT_EQ(a->command, 0x41);
      // Each record holds the sender, year, month, day, two skipped bytes, the 16-bit kind, then
      // the text; the test expects kind 1 for all three.
      Reader r(a->data);
      uint32_t from = r.LE32();
      uint16_t year = r.LE16();
      uint8_t month = r.U8(), day = r.U8();
      r.Skip(2);
      // The time stamp comes from the clock, so only its plausibility is checked.
      EXPECT_GE(year, 2024);
      EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31);
      EXPECT_EQ(r.LE16(), 1);
      got.emplace_back(r.LNTS(), from);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{
                       {"while you were out", kAnn}, {"second", kAnn}, {"pushed while away", 555}}));
  }
  // The acknowledgement gets no answer, so WaitUntil watches the count instead; a later 60 then
  // brings only the done marker.
  bob->SendFrame(2, client::Meta(kBob, 62, 2));
  EXPECT_TRUE(server.WaitUntil([&] { return server.OfflineCount(kBob) == 0; }));
  bob->SendFrame(2, client::Meta(kBob, 60, 2));
  auto end = bob->ReadSnac(0x15, 3);
  ASSERT_TRUE(end);
  EXPECT_EQ(ParseMetaAnswer(*end)->command, 0x42);
}

// Ann lists Bob before he logs in, so his login alone makes the server send her 03/0B.
TEST(LocalServerTest, PresenceFollowsContactListsAndInvisibility) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass", {"100002"});
  ASSERT_TRUE(ann);
  auto bob = LogIn(server, kBob, "bobpass");
  ASSERT_TRUE(bob);
  auto on = ann->ReadSnac(3, 0x0B);
  ASSERT_TRUE(on);
  Reader r(on->data, kSnacHeaderSize);
  EXPECT_EQ(r.LStr(), "100002");
  r.Skip(2);
  // The announced TLV count must match all TLVs up to the end of the SNAC.
  uint16_t n = r.BE16();
  auto tlvs = ParseTlvs(on->data, r.pos());
  ASSERT_TRUE(tlvs);
  EXPECT_EQ(tlvs->size(), n);
  // The direct-connection block comes before the external address, as our client needs.
  auto pos = [&](uint16_t t) {
    return std::find_if(tlvs->begin(), tlvs->end(), [t](const Tlv& x) { return x.type == t; }) -
           tlvs->begin();
  };
  EXPECT_LT(pos(0x0C), pos(0x0A));
  ASSERT_TRUE(FindTlv(*tlvs, 0x0C));
  EXPECT_EQ(FindTlv(*tlvs, 0x0C)->value.size(), 37u);
  EXPECT_EQ(FindTlv(*tlvs, 0x0D)->value.size(), 64u);

  // Status changes reach Ann as a new 03/0B. TLV 6 follows the sender (7 bytes) and two 16-bit
  // fields (4 bytes).
  bob->SendFrame(2, client::SetStatus(0x0001));  // away
  auto away = ann->ReadSnac(3, 0x0B);
  ASSERT_TRUE(away);
  auto away_tlvs = ParseTlvs(away->data, kSnacHeaderSize + 7 + 4);
  EXPECT_EQ(Reader(FindTlv(*away_tlvs, 6)->value).BE32(), 1u);

  // 0x0100 hides Bob from Ann, who is on no visible list, so she gets 03/0C as if he had logged
  // off. Going back to status 0 shows him again, and closing his socket ends the session.
  bob->SendFrame(2, client::SetStatus(0x0100));  // invisible: gone for Ann
  auto gone = ann->ReadSnac(3, 0x0C);
  ASSERT_TRUE(gone);
  EXPECT_EQ(Reader(gone->data, kSnacHeaderSize).LStr(), "100002");

  bob->SendFrame(2, client::SetStatus(0));
  ASSERT_TRUE(ann->ReadSnac(3, 0x0B));
  bob->Close();
  auto off = ann->ReadSnac(3, 0x0C);
  ASSERT_TRUE(off);
  EXPECT_FALSE(server.IsOnline(kBob));
}

// More than 40 matches guarantee at least three requests. Only the criteria bytes form the paging
// key, so the rising sequence numbers do not break the run.
TEST(LocalServerTest, WhitePagesAnswersInPagesOfTwentyWithTheLastUserMarker) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  ASSERT_TRUE(ann);
  const auto& people = server.directory().people();
  Bytes criteria = client::CodeCriterion(0x01A4, 49);  // Germany
  size_t total = std::count_if(people.begin(), people.end(), [](const Person& p) { return p.country == 49; });
  ASSERT_GT(total, 40u);

  std::vector<uint32_t> seen;
  uint16_t seq = 2;
  for (;;) {
    ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, criteria));
    Page page = ReadPage(*ann);
    if (page.not_found) break;
    ASSERT_LE(page.uins.size(), 20u);
    seen.insert(seen.end(), page.uins.begin(), page.uins.end());
    // The count left must fall by exactly the size of the page just read.
    EXPECT_EQ(page.left, total - seen.size());
    // A short page ends the run. When the total is a multiple of 20, the extra request answers
    // not-found instead.
    if (page.uins.size() < 20) break;
  }
  EXPECT_EQ(seen.size(), total);
  EXPECT_EQ(std::set<uint32_t>(seen.begin(), seen.end()).size(), total);  // no user twice

  // After the last page the same search starts over; other criteria start a new search.
  ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, criteria));
  // Either ending reset the key, so this identical request starts at the first user again.
  EXPECT_EQ(ReadPage(*ann).uins.front(), seen.front());
  ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, client::TextCriterion(0x0140, "zzzz")));
  EXPECT_TRUE(ReadPage(*ann).not_found);
}

TEST(LocalServerTest, ASearchWithNoCriteriaStartsOverLikeAnyOther) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  ASSERT_TRUE(ann);
  uint16_t seq = 2;
  // The key here is empty bytes, which only the std::optional in Conn tells apart from no search
  // at all. The first page is asserted full, so a continuation would differ from it.
  ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, Bytes{}));
  Page first = ReadPage(*ann);
  ASSERT_EQ(first.uins.size(), 20u);
  // Another search in between ends the paging of the first, so asking again
  // with no criteria begins at its first user instead of where it stopped.
  ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, client::TextCriterion(0x0140, "zzzz")));
  EXPECT_TRUE(ReadPage(*ann).not_found);
  ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, Bytes{}));
  EXPECT_EQ(ReadPage(*ann).uins, first.uins);
}

// A static directory: the same search asked again gets the same full page,
// with the same count of users left, never the next one.
TEST(LocalServerTest, AStaticDirectoryRepeatsTheFirstPage) {
  // static_directory makes OnSearch forget the key on every request, so each answer starts at
  // offset 0 and reports the same count left.
  LocalServerOptions o = Options();
  o.static_directory = true;
  LocalServer server(o);
  auto ann = LogIn(server, kAnn, "annpass");
  ASSERT_TRUE(ann);
  uint16_t seq = 2;
  ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, Bytes{}));
  const Page first = ReadPage(*ann);
  ASSERT_EQ(first.uins.size(), 20u);
  ASSERT_GT(first.left, 0u);
  for (int i = 0; i < 3; ++i) {
    ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, Bytes{}));
    const Page again = ReadPage(*ann);
    EXPECT_EQ(again.uins, first.uins);
    EXPECT_EQ(again.left, first.left);
  }
}

TEST(LocalServerTest, AWaitThatRunsOutOfTimeAnswersFalse) {
  // The condition reads the server's state under its lock; the last look
  // after the time is up must not be taken with that lock still held.
  LocalServer server(Options());
  // Bob never logs in, so the condition stays false and the wait ends after its 50 ms.
  EXPECT_FALSE(server.WaitUntil([&] { return server.IsOnline(kBob); }, std::chrono::milliseconds(50)));
}

// Each row pairs one criterion with the rule the server should apply, computed here from the
// directory. A row must match some people but not all, which proves that the criterion narrows.
// The first page plus the count left must equal that total, and every UIN on the page must satisfy
// the rule.
TEST(LocalServerTest, EveryCriterionNarrowsTheSearch) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  ASSERT_TRUE(ann);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto has = [&](const std::string& field, const std::string& part) {
    return lower(field).find(lower(part)) != std::string::npos;
  };
  struct Row {
    const char* name;
    Bytes criterion;
    std::function<bool(const Person&)> wanted;
  };
  // The name criteria come from one seeded person, so they match at least one entry: a
  // three-letter lowercase prefix for the first name, and whole values for the last name and nick,
  // all matched as case-insensitive prefixes.
  const Person& sample = server.directory().people()[10];
  std::vector<Row> rows = {
      {"first name", client::TextCriterion(0x0140, lower(sample.first).substr(0, 3)),
       [&](const Person& p) { return lower(p.first).rfind(lower(sample.first).substr(0, 3), 0) == 0; }},
      {"last name", client::TextCriterion(0x014A, sample.last),
       [&](const Person& p) { return lower(p.last).rfind(lower(sample.last), 0) == 0; }},
      {"nick", client::TextCriterion(0x0154, sample.nick),
       [&](const Person& p) { return lower(p.nick).rfind(lower(sample.nick), 0) == 0; }},
      {"email", client::TextCriterion(0x015E, sample.email),
       [&](const Person& p) { return has(p.email, sample.email); }},
      {"gender", client::ByteCriterion(0x017C, 1), [](const Person& p) { return p.gender == 1; }},
      {"age", client::AgeCriterion(23, 29), [](const Person& p) { return p.age >= 23 && p.age <= 29; }},
      {"city", client::TextCriterion(0x0190, "mos"), [&](const Person& p) { return has(p.city, "mos"); }},
      {"country", client::CodeCriterion(0x01A4, 1), [](const Person& p) { return p.country == 1; }},
      {"language", client::CodeCriterion(0x0186, 38),
       [](const Person& p) { return std::count(std::begin(p.languages), std::end(p.languages), 38) > 0; }},
      {"company", client::TextCriterion(0x01AE, "globex"),
       [&](const Person& p) { return has(p.company, "globex"); }},
      {"department", client::TextCriterion(0x01B8, "Sales"),
       [&](const Person& p) { return p.department == "Sales"; }},
      {"occupation", client::CodeCriterion(0x01CC, 5), [](const Person& p) { return p.occupation == 5; }},
      {"position", client::TextCriterion(0x01C2, "engineer"),
       [&](const Person& p) { return has(p.position, "engineer"); }},
      {"past", client::KeywordCriterion(0x01D6, 304, "navy"),
       [&](const Person& p) {
         return std::any_of(p.pasts.begin(), p.pasts.end(),
                            [&](const CodedText& t) { return t.code == 304 && has(t.keywords, "navy"); });
       }},
      {"organization", client::KeywordCriterion(0x01FE, 208, ""),
       [](const Person& p) {
         // Any affiliation with code 208 counts, since the criterion's keyword is empty.
         return std::any_of(p.affiliations.begin(), p.affiliations.end(),
                            [](const CodedText& t) { return t.code == 208; });
       }},
      {"keywords", client::TextCriterion(0x0226, "chess"),
       [&](const Person& p) {
         bool any = has(p.about, "chess");
         for (const auto& t : p.interests) any = any || has(t.keywords, "chess");
         for (const auto& t : p.pasts) any = any || has(t.keywords, "chess");
         for (const auto& t : p.affiliations) any = any || has(t.keywords, "chess");
         return any;
       }},
      // Accounts are online while logged in: Ann is, Bob is not.
      {"online only", client::ByteCriterion(0x0230, 1),
       [](const Person& p) { return p.online || p.uin == kAnn; }},
  };
  // Every row sends different criteria, so none continues the previous row's paging.
  uint16_t seq = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto& people = server.directory().people();
    size_t total = std::count_if(people.begin(), people.end(), row.wanted);
    ASSERT_GT(total, 0u);
    ASSERT_LT(total, people.size());
    ann->SendFrame(2, client::MetaSub(kAnn, seq++, 1375, row.criterion));
    Page page = ReadPage(*ann);
    ASSERT_FALSE(page.not_found);
    EXPECT_EQ(page.uins.size() + page.left, total);
    for (uint32_t uin : page.uins) {
      auto it = std::find_if(people.begin(), people.end(), [uin](const Person& p) { return p.uin == uin; });
      ASSERT_NE(it, people.end());
      EXPECT_TRUE(row.wanted(*it)) << uin;
    }
  }
}

// Two directories with the same seed and size agree entry by entry. Another seed differs at the
// first entry, and a reserved UIN is left out of the directory.
TEST(LocalServerTest, DirectoryIsTheSameForTheSameSeed) {
  Directory a(7, 500), b(7, 500), c(8, 500);
  ASSERT_EQ(a.people().size(), 500u);
  for (size_t i = 0; i < 500; ++i) {
    EXPECT_EQ(a.people()[i].uin, b.people()[i].uin);
    EXPECT_EQ(a.people()[i].email, b.people()[i].email);
  }
  EXPECT_NE(a.people()[0].uin, c.people()[0].uin);
  Directory reserved(7, 500, {a.people()[3].uin});
  EXPECT_EQ(reserved.Find(a.people()[3].uin), nullptr);
}

// Full info for a seeded person comes as seven answers, each carrying the request's sequence 2 and
// the success byte first.
TEST(LocalServerTest, InformationRepliesAndRandomSearch) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  ASSERT_TRUE(ann);
  const Person& p = server.directory().people()[5];
  ann->SendFrame(2, client::MetaSub(kAnn, 2, 1202, Writer().LE32(p.uin).Take()));
  std::set<uint16_t> subs;
  // Reads until seven distinct subcommands have arrived; a duplicate would only prolong the loop.
  while (subs.size() < 7) {
    auto f = ann->ReadSnac(0x15, 3);
    ASSERT_TRUE(f);
    auto a = ParseMetaAnswer(*f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->seq, 2);
    subs.insert(a->sub);
    Reader r(a->data);
    EXPECT_EQ(r.U8(), 0x0A);
    if (a->sub == 200) {
      EXPECT_EQ(r.LNTS(), p.nick);
      EXPECT_EQ(r.LNTS(), p.first);
      EXPECT_EQ(r.LNTS(), p.last);
      EXPECT_EQ(r.LNTS(), p.email);
      // Skips the seven remaining strings of the eleven before the country.
      for (int i = 0; i < 7; ++i) r.LNTS();
      EXPECT_EQ(r.LE16(), p.country);
    }
    if (a->sub == 210) {
      // Six work strings, then the work country, then the company.
      for (int i = 0; i < 6; ++i) r.LNTS();
      r.LE16();
      EXPECT_EQ(r.LNTS(), p.company);
    }
  }
  EXPECT_EQ(subs, (std::set<uint16_t>{200, 210, 220, 230, 235, 240, 250}));

  ann->SendFrame(2, client::MetaSub(kAnn, 3, 1210, Writer().LE32(p.uin).Take()));
  auto s = ann->ReadSnac(0x15, 3);
  ASSERT_TRUE(s);
  auto sa = ParseMetaAnswer(*s);
  EXPECT_EQ(sa->sub, 260);
  Reader sr(sa->data);
  EXPECT_EQ(sr.U8(), 0x0A);
  EXPECT_EQ(sr.LNTS(), p.nick);

  // UIN 1 is in no directory, so the short-info answer starts with the not-found byte instead of
  // 0x0A.
  ann->SendFrame(2, client::MetaSub(kAnn, 4, 1210, Writer().LE32(1).Take()));
  auto miss = ann->ReadSnac(0x15, 3);
  ASSERT_TRUE(miss);
  EXPECT_NE(ParseMetaAnswer(*miss)->data.at(0), 0x0A);

  // A random search must name a person the directory flags online.
  ann->SendFrame(2, client::MetaSub(kAnn, 5, 1870, Writer().LE16(1).Take()));
  auto rnd = ann->ReadSnac(0x15, 3);
  ASSERT_TRUE(rnd);
  auto ra = ParseMetaAnswer(*rnd);
  EXPECT_EQ(ra->sub, 870);
  Reader rr(ra->data);
  EXPECT_EQ(rr.U8(), 0x0A);
  const Person* found = server.directory().Find(rr.LE32());
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->online);
}

// Each case logs Ann in afresh, breaks the framing as the case's name says, and checks that only
// her connection ends: Bob's 1210 lookup is still answered and he stays online.
TEST(LocalServerTest, MalformedFramesCloseOnlyThatConnection) {
  LocalServer server(Options());
  auto bob = LogIn(server, kBob, "bobpass");
  ASSERT_TRUE(bob);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  for (const Case& c :
       {Case{"bad marker", Hex("2B 02 0000 0000")}, Case{"oversized", Hex("2A 02 0001 FFFF 00")},
        Case{"SNAC shorter than its header", Flap(2, 1, Hex("0001 02"))}}) {
    SCOPED_TRACE(c.name);
    auto ann = LogIn(server, kAnn, "annpass");
    ASSERT_TRUE(ann);
    ann->SendBytes(c.bytes);
    EXPECT_TRUE(ann->WaitClosed());
    EXPECT_TRUE(server.WaitUntil([&] { return !server.IsOnline(kAnn); }));
    // Bob's session carries on.
    bob->SendFrame(2, client::MetaSub(kBob, 9, 1210, Writer().LE32(kAnn).Take()));
    ASSERT_TRUE(bob->ReadSnac(0x15, 3));
    EXPECT_TRUE(server.IsOnline(kBob));
  }
  // A login connection that sends garbage is dropped as well.
  RawClient junk;
  ASSERT_TRUE(junk.Connect("127.0.0.1", server.LoginPort()));
  junk.SendBytes(Hex("474554202F20485454502F312E310D0A"));  // not OSCAR at all
  EXPECT_TRUE(junk.WaitClosed());
}

// Every request cut short at every length: answered or ignored, never a crash, and the
// session carries on.
TEST(LocalServerTest, TruncatedRequestsAreHandledSafely) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  auto bob = LogIn(server, kBob, "bobpass");
  ASSERT_TRUE(ann && bob);
  // One search body joins four criteria, so that the parser of each criterion gets cut somewhere.
  Bytes search = client::TextCriterion(0x0140, "an");
  for (const Bytes& c : {client::KeywordCriterion(0x01D6, 304, "navy"), client::AgeCriterion(18, 60),
                         client::ByteCriterion(0x0230, 1)})
    search.insert(search.end(), c.begin(), c.end());
  Writer list_item;
  list_item.WStr("100002").BE16(1).BE16(2).BE16(0).BE16(4).TLV(0x0131, std::string_view("b"));
  const std::vector<Bytes> requests = {
      client::MessageCh1(1, "100002", "hello"),
      client::MessageCh2(2, "100002", "hello"),
      client::MessageCh4(3, kAnn, "100002", 1, "hello"),
      Snac(4, 0x0B, Writer().Zeros(10).LStr("100002").BE16(3).Zeros(47).Take()),
      client::MetaSub(kAnn, 7, 1375, search),
      client::MetaSub(kAnn, 8, 1202, Writer().LE32(kBob).Take()),
      client::MetaSub(kAnn, 9, 1002, Writer().LNTS("n").LNTS("f").LNTS("l").LNTS("e").LE16(1).Take()),
      client::MetaSub(kAnn, 10, 1220, Writer().LE32(kAnn).LNTS("annpass").Take()),
      client::Meta(kAnn, 60, 11),
      client::SetStatus(1),
      client::AddContacts({"100002", "123"}),
      Snac(9, 5, Writer().LStr("100002").Take()),
      Snac(0x13, 8, list_item.bytes()),
      Snac(0x13, 0x18, Writer().LStr("100002").WStr("please").BE16(0).Take()),
      Snac(0x13, 0x1A, Writer().LStr("100002").U8(1).WStr("").BE16(0).Take()),
  };
  // Lengths run from the bare SNAC header to one byte short of the full request, so no copy is
  // complete; this covers the unregister and own-info requests too.
  for (const Bytes& r : requests)
    for (size_t len = kSnacHeaderSize; len < r.size(); ++len)
      ann->SendFrame(2, Bytes(r.begin(), r.begin() + len));
  ann->SendFrame(2, client::MetaSub(kAnn, 99, 1210, Writer().LE32(kBob).Take()));
  // Answers to the cut requests may arrive first, so frames are read until the one for sequence
  // 99.
  for (;;) {
    auto f = ann->ReadSnac(0x15, 3);
    ASSERT_TRUE(f);
    if (ParseMetaAnswer(*f)->seq == 99) break;
  }
  // Both are still online, so no cut request ended a session.
  EXPECT_TRUE(server.IsOnline(kAnn));
  EXPECT_TRUE(server.IsOnline(kBob));
}

TEST(LocalServerTest, PushedNoticesAndAuthorizationRelay) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  auto bob = LogIn(server, kBob, "bobpass");
  ASSERT_TRUE(ann && bob);

  // The notices carry the lead-in our client skips: two bytes and one TLV.
  EXPECT_EQ(server.Control("added 100001 4242"), "ok");
  auto added = ann->ReadSnac(0x13, 0x1C);
  ASSERT_TRUE(added);
  Reader ra(added->data, kSnacHeaderSize);
  ra.Skip(2);
  EXPECT_EQ(ra.BE16(), 1);
  ra.Skip(ra.BE16());
  EXPECT_EQ(ra.LStr(), "4242");

  EXPECT_EQ(server.Control("msg 100001 4242 hello from outside"), "ok");
  auto pushed = ann->ReadSnac(4, 7);
  ASSERT_TRUE(pushed);
  // The sender follows the cookie and channel (10 bytes).
  EXPECT_EQ(Reader(pushed->data, kSnacHeaderSize + 10).LStr(), "4242");

  // Bob's request 13/18 reaches Ann as 13/19: the sender follows eight bytes, then comes his
  // reason.
  bob->SendFrame(2, Snac(0x13, 0x18, Writer().LStr("100001").WStr("let me add you").BE16(0).Take()));
  auto req = ann->ReadSnac(0x13, 0x19);
  ASSERT_TRUE(req);
  Reader rq(req->data, kSnacHeaderSize + 8);
  EXPECT_EQ(rq.LStr(), "100002");
  EXPECT_EQ(rq.WStr(), "let me add you");

  // Ann grants with flag 1, and Bob gets 13/1B naming the granter with the same flag.
  ann->SendFrame(2, Snac(0x13, 0x1A, Writer().LStr("100002").U8(1).WStr("").BE16(0).Take()));
  auto answer = bob->ReadSnac(0x13, 0x1B);
  ASSERT_TRUE(answer);
  Reader rs(answer->data, kSnacHeaderSize);
  rs.Skip(2);
  rs.Skip(4 + 2);  // the TLV
  EXPECT_EQ(rs.LStr(), "100001");
  EXPECT_EQ(rs.U8(), 1);

  // Refusals start with "error": 999 is not logged in, "frobnicate" is an unknown verb, and the
  // third line has non-numeric UINs.
  EXPECT_EQ(server.Control("added 999 1").rfind("error", 0), 0u);
  EXPECT_EQ(server.Control("frobnicate").rfind("error", 0), 0u);
  EXPECT_EQ(server.Control("msg x y z").rfind("error", 0), 0u);
}

TEST(LocalServerTest, DroppedRequestsGetNoReplyAndKickEndsTheSession) {
  LocalServer server(Options());
  auto ann = LogIn(server, kAnn, "annpass");
  ASSERT_TRUE(ann);
  // The counter drops exactly one request: sequence 2 is lost, so the first answer read is 3.
  server.DropNextMetaRequests(1);
  ann->SendFrame(2, client::MetaSub(kAnn, 2, 1210, Writer().LE32(kBob).Take()));
  ann->SendFrame(2, client::MetaSub(kAnn, 3, 1210, Writer().LE32(kBob).Take()));
  auto f = ann->ReadSnac(0x15, 3);
  ASSERT_TRUE(f);
  EXPECT_EQ(ParseMetaAnswer(*f)->seq, 3);  // the first request was never answered

  // With every frame delayed by 20 ms, answers still leave in the order they were asked.
  server.SetReplyDelay(20);  // replies late, still in order
  ann->SendFrame(2, client::MetaSub(kAnn, 4, 1210, Writer().LE32(kBob).Take()));
  ann->SendFrame(2, client::MetaSub(kAnn, 5, 1210, Writer().LE32(kBob).Take()));
  auto d1 = ann->ReadSnac(0x15, 3);
  auto d2 = ann->ReadSnac(0x15, 3);
  ASSERT_TRUE(d1 && d2);
  EXPECT_EQ(ParseMetaAnswer(*d1)->seq, 4);
  EXPECT_EQ(ParseMetaAnswer(*d2)->seq, 5);

  // Kick closes the BOS socket and ends the session; a second kick finds nobody online.
  EXPECT_TRUE(server.Kick(kAnn));
  EXPECT_TRUE(ann->WaitClosed());
  EXPECT_FALSE(server.IsOnline(kAnn));
  EXPECT_FALSE(server.Kick(kAnn));
}

// Registration over the login port: after the greeting and the version frame, 17/04 wraps the
// request in TLV 1.
TEST(LocalServerTest, RegistersANewAccountThatCanLogIn) {
  LocalServer server(Options());
  RawClient reg;
  ASSERT_TRUE(reg.Connect("127.0.0.1", server.LoginPort()));
  ASSERT_TRUE(reg.Read());
  reg.SendFrame(1, Hex("00000001"));
  Writer inner;
  inner.BE32(0).BE32(0x28000300).BE32(0).BE32(0).BE32(0x9E270000).BE32(0x9E270000).Zeros(16);
  // The password is a length-prefixed string: 7 counts the six letters of "newpas" and the
  // terminating zero.
  inner.LE16(7).Raw("newpas").U8(0).BE32(0x9E270000).BE16(0).BE16(0x0302);
  reg.SendSnac(0x17, 4, Writer().TLV(1, inner.bytes()).Take());
  auto reply = reg.ReadSnac(0x17, 5);
  ASSERT_TRUE(reply);
  Reader r(reply->data, kSnacHeaderSize);
  ASSERT_EQ(r.BE16(), 1);
  // After the TLV type, skips 44 bytes to the new UIN, which is little-endian and starts at
  // first_registered_uin.
  r.Skip(44);
  uint32_t uin = r.LE32();
  EXPECT_GE(uin, 900000u);
  // The new account logs in with the password it registered.
  EXPECT_TRUE(LogIn(server, uin, "newpas"));
}

// The nick is optional, the UIN is any nonzero 32-bit value, and a 17-byte password is accepted.
// Rejected: empty text, no password part, a non-numeric UIN, an empty password, UIN 0, and a UIN
// past 32 bits.
TEST(LocalServerTest, AccountSpecsFromTheCommandLine) {
  auto a = ParseAccountSpec("123:secret:Nick");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->uin, 123u);
  EXPECT_EQ(a->password, "secret");
  EXPECT_EQ(a->nick, "Nick");
  EXPECT_TRUE(ParseAccountSpec("4294967295:pw"));  // UINs are unsigned 32-bit
  // Passwords longer than the roasting table are roasted as the client does.
  EXPECT_TRUE(ParseAccountSpec("1:12345678901234567"));
  for (const char* bad : {"", "123", "abc:pw", "123:", "0:pw", "4294967296:pw"})
    EXPECT_FALSE(ParseAccountSpec(bad)) << bad;
}

#ifdef OSCAR_SERVER_PROGRAM
// The program: free ports on request, a login, and a control line on standard input.
TEST(LocalServerProgramTest, RunsAsAChildProcess) {
  // Runs the program with free ports, a 200-person directory and one account. The test reads the
  // ports from the first line on standard output, logs in, and drives two control lines over
  // standard input.
  int in_pipe[2], out_pipe[2];
  ASSERT_EQ(pipe(in_pipe), 0);
  ASSERT_EQ(pipe(out_pipe), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // In the child, standard input and output become the pipes and standard error is discarded. It
  // closes its copies of the parent's ends, so that closing the write end later really ends its
  // input. If execl fails it exits with 127, and the parent's first fgets finds end of file.
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    execl(OSCAR_SERVER_PROGRAM, "oscar_server", "--login-port", "0", "--bos-port", "0", "--seed", "3",
          "--people", "200", "--account", "100001:annpass", nullptr);
    _exit(127);
  }
  // The parent closes the ends it does not use, so the output pipe reports end of file once the
  // child is gone.
  close(in_pipe[0]);
  close(out_pipe[1]);
  FILE* out = fdopen(out_pipe[0], "r");
  char line[256] = {};
  ASSERT_TRUE(fgets(line, sizeof line, out));
  unsigned login_port = 0, bos_port = 0;
  // The program announces both chosen ports on one line before anything else.
  ASSERT_EQ(std::sscanf(line, "LISTENING %u %u", &login_port, &bos_port), 2) << line;

  // Log in by hand through the child's listeners.
  RawClient login;
  ASSERT_TRUE(login.Connect("127.0.0.1", static_cast<uint16_t>(login_port)));
  ASSERT_TRUE(login.Read());
  login.SendFrame(1, client::Ident("100001", "annpass"));
  auto reply = login.Read();
  ASSERT_TRUE(reply);
  auto tlvs = ParseTlvs(reply->data);
  ASSERT_TRUE(tlvs && tlvs->size() == 3);
  EXPECT_EQ(TextOf((*tlvs)[1].value), "127.0.0.1:" + std::to_string(bos_port));
  RawClient bos;
  ASSERT_TRUE(bos.Connect("127.0.0.1", static_cast<uint16_t>(bos_port)));
  ASSERT_TRUE(bos.Read());
  bos.SendFrame(1, client::CookieLogin((*tlvs)[2].value));
  ASSERT_TRUE(bos.ReadSnac(1, 3));
  // Only the cookie and Ready are sent here, without the families and rights exchange; the
  // "online" control line then confirms the session.
  bos.SendFrame(2, client::Ready());

  // Each control line gets exactly one line back on standard output.
  auto control = [&](const std::string& cmd) {
    EXPECT_EQ(write(in_pipe[1], cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
    return fgets(line, sizeof line, out) ? std::string(line) : std::string();
  };
  EXPECT_EQ(control("online 100001 5000\n"), "yes\n");
  EXPECT_EQ(control("msg 100001 777 from the console\n"), "ok\n");
  auto msg = bos.ReadSnac(4, 7);
  ASSERT_TRUE(msg);
  EXPECT_EQ(Reader(msg->data, kSnacHeaderSize + 10).LStr(), "777");

  close(in_pipe[1]);  // the end of standard input does not stop the server
  // SIGTERM stops the program, which must exit with status 0.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(out);
}
#endif

}  // namespace
}  // namespace oscartest
