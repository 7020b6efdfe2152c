// Our client against the local server: messages between two accounts on every channel
// with their acknowledgements, messages and notices the server pushes, messages to
// people of the directory, and stored messages delivered at the next log-in.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "icq/icqmsg.h"
#include "platform/core/clock.h"
#include "tests/servers/e2e/e2e_client.h"

namespace oscartest {
namespace {

// Every random number the clients draw; a plain message carries its low 16 bits as the
// ID that the server's acknowledgement reports back.
constexpr uint32_t kRandom = 0x00ABCDEF;
const std::string kPlainId = std::to_string(kRandom & 0xFFFF);

// Texts are Windows-1252 bytes and must arrive as they were sent.
const std::string kAccented = "caf\xE9 \x80 5";

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ann.LogIn(server));
    ASSERT_TRUE(bob.LogIn(server));
  }

  // Messages the server took for one recipient, as it recorded them.
  std::vector<RelayedMessage> To(uint32_t uin) const {
    std::vector<RelayedMessage> out;
    for (const auto& m : server.Messages())
      if (m.to == uin) out.push_back(m);
    return out;
  }

  platform::FakeRandom rng{kRandom};
  platform::ScopedRandom scopedRng{rng};
  LocalServer server{E2eOptions()};
  E2eClient ann{server, kAnn, "annpass"};
  E2eClient bob{server, kBob, "bobpass"};
};

TEST_F(MessagesTest, TextsOnEveryChannelArriveWithTheirAcknowledgements) {
  struct Case {
    const char* name;
    uint16_t channel;
    std::function<void()> send;
    std::string received;                // Bob's event
    std::vector<std::string> confirmed;  // Ann's acknowledgement events, in order
  };
  const std::string url = "http://example.test/a?b=c&d=" + kAccented;
  const Case cases[] = {
      {"plain, channel 1",
       1,
       [&] { ann.icq->SendMessage(kBob, "hello " + kAccented); },
       "msg 100001 hello " + kAccented,
       {"ack 100002 " + kPlainId}},
      {"URL, channel 4",
       4,
       [&] { ann.icq->SendURL(kBob, url, "a page " + kAccented); },
       "url 100001 a page " + kAccented + "|" + url,
       {"ack 100002 " + kPlainId}},
      // The server takes it at once (its acknowledgement has no ID), then Bob's client
      // acknowledges it with the caller's ID.
      {"advanced, channel 2",
       2,
       [&] { ann.icq->SendMessageAdvanced(kBob, "advanced " + kAccented, 77, false); },
       "msg 100001 advanced " + kAccented,
       {"ack 100002 0", "advack 100002 77 0 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ann.events.clear();
    bob.events.clear();
    c.send();
    EXPECT_TRUE(bob.WaitFor(c.received));
    ASSERT_TRUE(Until([&] { return ann.events.size() >= c.confirmed.size(); }));
    EXPECT_EQ(ann.events, c.confirmed);
    EXPECT_EQ(bob.events, std::vector<std::string>{c.received});  // once, and nothing else
    auto to_bob = To(kBob);
    ASSERT_FALSE(to_bob.empty());
    EXPECT_EQ(to_bob.back().channel, c.channel);
    EXPECT_EQ(to_bob.back().from, kAnn);
    EXPECT_EQ(to_bob.back().fate, RelayedMessage::Fate::Delivered);
  }

  // Long texts span several reads on both sides and still arrive whole.
  std::string long_text(7000, ' ');
  for (size_t i = 0; i < long_text.size(); ++i) long_text[i] = static_cast<char>('a' + i % 26);
  bob.events.clear();
  ann.icq->SendMessage(kBob, long_text);
  ann.icq->SendMessageAdvanced(kBob, long_text, 78, false);
  ann.icq->SendURL(kBob, long_text, "long");
  ASSERT_TRUE(Until([&] { return bob.events.size() >= 3; }));
  EXPECT_EQ(bob.events, (std::vector<std::string>{"msg 100001 " + long_text, "msg 100001 " + long_text,
                                                  "url 100001 long|" + long_text}));
  EXPECT_TRUE(ann.WaitFor("advack 100002 78 0 "));

  // Both ways, several in a row: each arrives once, in the order sent.
  bob.events.clear();
  ann.events.clear();
  for (int i = 0; i < 5; ++i) bob.icq->SendMessage(kAnn, "n" + std::to_string(i));
  ASSERT_TRUE(ann.WaitFor("msg 100002 n4"));
  EXPECT_EQ(ann.events, (std::vector<std::string>{"msg 100002 n0", "msg 100002 n1", "msg 100002 n2",
                                                  "msg 100002 n3", "msg 100002 n4"}));
  ASSERT_TRUE(RunUntil([&] { return bob.Count("ack 100001 " + kPlainId) == 5; }, kWaitMs));
}

std::string Pattern(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// The longest texts arrive whole; longer ones, even far past what one frame can hold,
// arrive as the part of them that fits, never as a malformed frame nobody gets.
TEST_F(MessagesTest, TheLongestTextsArriveWholeAndLongerOnesCut) {
  // What a frame to Bob ("100002") holds besides the text, after its FLAP header: SNAC
  // header, cookie, channel and recipient come first.
  constexpr size_t kHead = 10 + 8 + 2 + 7;
  struct Case {
    const char* name;
    size_t around;
    std::function<void(const std::string&)> send;
    std::function<std::string(const std::string&)> received;
  };
  const Case cases[] = {
      // TLV 2 holding TLV 0x0501 and TLV 0x0101 with the character set; TLV 6.
      {"plain, channel 1", kHead + 4 + 5 + 4 + 4 + 4,
       [&](const std::string& t) { ann.icq->SendMessage(kBob, t); },
       [](const std::string& t) { return "msg 100001 " + t; }},
      // TLV 5 holding the rendezvous (40 bytes before its message block), the block's
      // header (51), the text's length and terminator and the colours; TLV 3.
      {"advanced, channel 2", kHead + 4 + 40 + 51 + 3 + 8 + 4,
       [&](const std::string& t) { ann.icq->SendMessageAdvanced(kBob, t, 78, false); },
       [](const std::string& t) { return "msg 100001 " + t; }},
      // TLV 5 holding the sender, type, flags and the text "long", 0xFE, URL; TLV 6.
      {"URL, channel 4", kHead + 4 + 4 + 1 + 1 + 3 + 5 + 4,
       [&](const std::string& t) { ann.icq->SendURL(kBob, t, "long"); },
       [](const std::string& t) { return "url 100001 long|" + t; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t max = icq::kMaxMessageData - c.around;
    for (size_t n : {max, max + 1, size_t(12000)}) {
      SCOPED_TRACE(n);
      bob.events.clear();
      const std::string text = Pattern(n);
      c.send(text);
      ASSERT_TRUE(Until([&] { return !bob.events.empty(); }));
      const std::string expected = c.received(text.substr(0, max));
      EXPECT_EQ(bob.events.front().size(), expected.size());
      EXPECT_TRUE(bob.events.front() == expected);
      EXPECT_EQ(To(kBob).back().fate, RelayedMessage::Fate::Delivered);
    }
  }

  // An away message too long for the answer is cut the same way. The answer holds the
  // SNAC header, cookie and channel, "100001", the reason, the echoed header of the
  // request, status and priority, and the text's length and terminator.
  const size_t max = icq::kMaxMessageData - (10 + 10 + 7 + 2 + 47 + 4 + 3);
  for (size_t n : {max, size_t(12000)}) {
    SCOPED_TRACE(n);
    ann.events.clear();
    bob.icq->SetAutoAwayMessage(Pattern(n));
    ann.icq->RequestAwayMsg(kBob, 9, 0xE8);
    EXPECT_TRUE(ann.WaitFor("away 100002 9 232 " + Pattern(max)));
  }
}

TEST_F(MessagesTest, ChannelTwoRequestsAreAnsweredByThePeer) {
  bob.icq->SetAutoAwayMessage("gone fishing " + kAccented);
  ann.icq->RequestAwayMsg(kBob, 9, 0xE8);
  EXPECT_TRUE(ann.WaitFor("away 100002 9 232 gone fishing " + kAccented));

  TStringList contacts;
  contacts.Add("100001=ann");
  contacts.Add("4242=");
  EXPECT_TRUE(ann.icq->SendContacts(kBob, &contacts, 11));
  EXPECT_TRUE(bob.WaitFor("contacts 100001 100001=ann,4242=4242"));
  EXPECT_TRUE(ann.WaitFor("advack 100002 11 0 "));
  // An away-message request is answered, not shown as a message.
  EXPECT_EQ(bob.Starting("msg "), "");
}

TEST_F(MessagesTest, ServerPushesMessagesOnEveryChannelAndAddedYouNotices) {
  for (uint16_t channel : {1, 2, 4}) {
    SCOPED_TRACE(channel);
    const std::string text = "pushed on " + std::to_string(channel) + " " + kAccented;
    ASSERT_TRUE(server.PushMessage(kAnn, 4242, text, channel));
    EXPECT_TRUE(ann.WaitFor("msg 4242 " + text));
  }
  ASSERT_TRUE(server.PushAddedYou(kAnn, 4242));
  EXPECT_TRUE(ann.WaitFor("added 4242"));
  ASSERT_TRUE(server.Control("added 100002 100001") == "ok");
  EXPECT_TRUE(bob.WaitFor("added 100001"));
  // A notice for an account that is not logged in is not kept.
  bob.icq->LogOff();
  ASSERT_TRUE(Until([&] { return !server.IsOnline(kBob); }));
  EXPECT_FALSE(server.PushAddedYou(kBob, 4242));
  EXPECT_EQ(ann.Count("added 4242"), 1);
}

// Bulk messages mostly go to people of the directory who are no accounts here: the
// server takes them and acknowledges each; a UIN nobody has gets no acknowledgement.
TEST_F(MessagesTest, MessagesToDirectoryPeopleAreAcknowledgedAndToNobodyAreNot) {
  const auto& people = server.directory().people();
  ASSERT_GE(people.size(), 3u);
  constexpr uint32_t kNobody = 4000000001u;  // above 2^31, in no directory
  std::vector<uint32_t> targets = {people[0].uin, kNobody, people[1].uin, people[2].uin};
  for (uint32_t uin : targets) ann.icq->SendMessage(uin, "offer for " + std::to_string(uin));
  ann.icq->SendURL(people[0].uin, "http://example.test/", "see");
  // Acknowledgements come in the order of the messages, so the last one means every
  // answer is in.
  ASSERT_TRUE(RunUntil(
      [&] { return ann.Count("ack " + std::to_string(people[0].uin) + " " + kPlainId) == 2; }, kWaitMs));
  for (uint32_t uin : {people[0].uin, people[1].uin, people[2].uin})
    EXPECT_TRUE(ann.Has("ack " + std::to_string(uin) + " " + kPlainId)) << uin;
  EXPECT_EQ(ann.Starting("ack " + std::to_string(kNobody)), "");

  auto to_first = To(people[0].uin);
  ASSERT_EQ(to_first.size(), 2u);
  EXPECT_EQ(to_first[0].text, "offer for " + std::to_string(people[0].uin));
  EXPECT_EQ(to_first[0].channel, 1);
  EXPECT_EQ(to_first[0].fate, RelayedMessage::Fate::ToDirectory);
  EXPECT_EQ(to_first[1].text, std::string("see\xFE") + "http://example.test/");
  EXPECT_EQ(to_first[1].channel, 4);
  EXPECT_TRUE(To(kNobody).empty());
  EXPECT_TRUE(ann.icq->LoggedIn());
}

// Plain and URL messages to an account that is not logged in are stored; the account
// gets them when it asks after its next log-in, acknowledges them, and never gets them
// again. Channel-2 messages are not stored.
TEST_F(MessagesTest, StoredMessagesAreDeliveredOnceAtTheNextLogIn) {
  bob.icq->LogOff();
  ASSERT_TRUE(Until([&] { return !server.IsOnline(kBob); }));
  ann.events.clear();
  ann.icq->SendMessage(kBob, "see you " + kAccented);
  ann.icq->SendMessageAdvanced(kBob, "not kept", 5, false);
  ann.icq->SendURL(kBob, "http://example.test/", "look");
  ASSERT_TRUE(RunUntil([&] { return ann.Count("ack 100002 " + kPlainId) == 2; }, kWaitMs));
  ASSERT_TRUE(ann.Settle());
  EXPECT_EQ(ann.Count("ack 100002 0"), 0);  // the advanced one was refused, not taken
  ASSERT_TRUE(server.PushMessage(kBob, 4242, "from the server"));
  EXPECT_EQ(server.OfflineCount(kBob), 3u);

  // A log-in that does not ask leaves them stored.
  E2eClient quiet(server, kBob, "bobpass");
  ASSERT_TRUE(quiet.LogIn(server));
  ASSERT_TRUE(quiet.Settle());
  EXPECT_EQ(quiet.Starting("off"), "");
  EXPECT_EQ(server.OfflineCount(kBob), 3u);
  quiet.icq->LogOff();
  ASSERT_TRUE(Until([&] { return !server.IsOnline(kBob); }));

  E2eClient later(server, kBob, "bobpass");
  later.request_offline_on_login = true;
  ASSERT_TRUE(later.LogIn(server));
  ASSERT_TRUE(later.WaitFor("offmsg 4242 from the server"));
  std::vector<std::string> stored;
  for (const auto& e : later.events)
    if (e.rfind("off", 0) == 0) stored.push_back(e);
  EXPECT_EQ(stored, (std::vector<std::string>{"offmsg 100001 see you " + kAccented,
                                              "offurl 100001 look|http://example.test/",
                                              "offmsg 4242 from the server"}));
  // Stamped by the server in UTC when it took them.
  const TDateTime now = NowUTC();
  for (TDateTime when : later.offline_dates) EXPECT_LT(std::fabs(now - when), 5.0 / (24 * 60)) << when;
  EXPECT_TRUE(Until([&] { return server.OfflineCount(kBob) == 0; }));
  EXPECT_TRUE(later.icq->LoggedIn());
  later.icq->LogOff();
  ASSERT_TRUE(Until([&] { return !server.IsOnline(kBob); }));

  E2eClient again(server, kBob, "bobpass");
  again.request_offline_on_login = true;
  ASSERT_TRUE(again.LogIn(server));
  ASSERT_TRUE(again.Settle());
  EXPECT_EQ(again.Starting("off"), "");
}

// Clients in use send a channel-1 text in UCS-2 (character set 2) whenever it is not
// plain ASCII: played here by a raw client writing the frame from the protocol's
// description. Our client gets the text, online and from the store at the next log-in.
TEST(UCS2MessagesTest, TextsSentInUCS2ArriveReadableOnlineAndStored) {
  constexpr uint32_t kCarol = 100003;
  LocalServerOptions options = E2eOptions();
  options.accounts.push_back({kCarol, "carolpass", "carol"});
  LocalServer server{options};
  E2eClient bob{server, kBob, "bobpass"};
  ASSERT_TRUE(bob.LogIn(server));
  auto carol = RawLogIn(server, kCarol, "carolpass");
  ASSERT_TRUE(carol);
  auto sendUCS2 = [&](const std::string& utf16be_hex) {
    const Bytes text = Writer().BE16(2).BE16(0).Raw(Hex(utf16be_hex)).Take();
    const Bytes inner = Writer().TLV(0x0501, Hex("01")).TLV(0x0101, text).Take();
    return carol->SendFrame(2, Snac(4, 6,
                                    Writer()
                                        .BE32(0)
                                        .BE32(7)
                                        .BE16(1)
                                        .LStr(std::to_string(kBob))
                                        .TLV(2, inner)
                                        .TLV(6, Bytes{})
                                        .Take()));
  };
  // "Grüße" and "hello", each as UTF-16 big-endian.
  ASSERT_TRUE(sendUCS2("0047 0072 00FC 00DF 0065"));
  ASSERT_TRUE(
      bob.WaitFor("msg 100003 Gr\xFC\xDF"
                  "e"));

  bob.icq->LogOff();
  ASSERT_TRUE(Until([&] { return !server.IsOnline(kBob); }));
  ASSERT_TRUE(sendUCS2("0068 0065 006C 006C 006F"));
  ASSERT_TRUE(Until([&] { return server.OfflineCount(kBob) == 1; }));
  E2eClient later(server, kBob, "bobpass");
  later.request_offline_on_login = true;
  ASSERT_TRUE(later.LogIn(server));
  ASSERT_TRUE(later.WaitFor("msg 100003 hello"));
  EXPECT_TRUE(Until([&] { return server.OfflineCount(kBob) == 0; }));
}

}  // namespace
}  // namespace oscartest
