// Contact, visible and invisible lists and the server-stored list against the
// scripted OSCAR server: what each list method changes locally and sends, the
// exact bytes of every server-stored list request, lists too long for one
// frame, and the replies (the list itself, change results, authorization
// requests and answers) with malformed and cut-short variants.
#include "icq/icqlists.h"

#include <gtest/gtest.h>

#include "tests/icq/clientfixture.h"
#include "tests/servers/server_packets.h"

namespace icqtest {
namespace {

using oscartest::Hex;
using oscartest::OutFrame;
using oscartest::Reader;
using oscartest::Snac;
using oscartest::ToHex;
namespace srv = oscartest::server;

constexpr uint32_t kPeer = 4000000002u;

// Joins the strings with commas, so an empty list gives "".
std::string Lines(const TStrings* list) {
  std::string out;
  for (int i = 0; i < list->Count(); ++i) out += (i ? "," : "") + list->Strings(i);
  return out;
}

Bytes Cat2(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Writes each UIN as a length-prefixed string, the body format the 03/04, 03/05 and 09/05 to 09/08
// expectations use.
Bytes UinList(std::initializer_list<std::string> uins) {
  Writer w;
  for (const auto& u : uins) w.LStr(u);
  return w.Take();
}

// SetUp wires the three reply callbacks into Log without logging in, so tests can change lists
// beforehand and then call LogInNow.
class ListTest : public ClientFixture {
 protected:
  void SetUp() override {
    client->OnServerListRecv = [this](TObject*, std::unique_ptr<icq::TSrvContactList> list) {
      // Keeps a copy of each received list for tests that inspect its items.
      lists.push_back(*list);
      Log("list " + std::to_string(list->size()));
    };
    client->OnSSLChangeResponse = [this](TObject*, uint16_t code) { Log("change " + std::to_string(code)); };
    client->OnAuthResponse = [this](TObject*, const AnsiString& uin, bool granted, const AnsiString& reason) {
      Log("authreply " + uin + " " + (granted ? "granted " : "refused ") + reason);
    };
  }
  // Clears the log-in events and marks the frame index from which NewFrames and Flush start
  // counting.
  void LogInNow(uint32_t status = 0) {
    ASSERT_TRUE(LogIn(status));
    events.clear();
    sentBefore_ = SentCount();
  }
  // SNAC data of the BOS frames sent since the log-in (or since the last call).
  std::vector<Bytes> NewFrames() {
    std::vector<Bytes> out;
    const auto all = server.Frames();
    // Only BOS frames are returned, but the mark moves past every frame seen, whatever its side.
    for (size_t i = sentBefore_; i < all.size(); ++i)
      if (all[i].side == Side::Bos) out.push_back(all[i].frame.data);
    sentBefore_ = all.size();
    return out;
  }
  // Waits for a marker frame sent after everything the test did, then answers
  // every frame before it.
  std::vector<Bytes> Flush() {
    // The keep-alive is the marker frame: once it arrives on channel 5, every earlier frame from
    // the test has arrived as well.
    client->SendKeepAlive();
    EXPECT_TRUE(WaitUntil([&] {
      const auto all = server.Frames();
      return all.size() > sentBefore_ && all.back().frame.channel == 5;
    }));
    auto frames = NewFrames();
    // Removes the marker itself. This assumes it was the last BOS frame.
    if (!frames.empty()) frames.pop_back();
    return frames;
  }

  std::vector<icq::TSrvContactList> lists;
  // Index into server.Frames() of the first frame not yet returned.
  size_t sentBefore_ = 0;
};

// ---- local lists

TEST_F(ListTest, LocalListsChangeBeforeTheLogInWithoutSending) {
  EXPECT_TRUE(client->AddContact(11));
  // Adding the same UIN twice fails the second time, whereas AddContactMulti below keeps the
  // duplicate 12.
  EXPECT_FALSE(client->AddContact(11));
  const uint32_t many[] = {12, 12, 13};
  EXPECT_TRUE(client->AddContactMulti(many));
  EXPECT_TRUE(client->AddContactVisible(21));
  EXPECT_TRUE(client->AddContactInvisible(31));
  client->RemoveContact(13);
  EXPECT_EQ(Lines(client->ContactList()), "11,12,12");
  EXPECT_EQ(Lines(client->VisibleList()), "21");
  EXPECT_EQ(Lines(client->InvisibleList()), "31");
  // Nothing is sent while logged out.
  EXPECT_TRUE(tapOut.empty());

  // The log-in then tells the server of them: 03/04 per contact and, while
  // visible, the invisible list.
  LogInNow();
  // Indexes 0 to 2 are the contact frames for 11, 12 and 12, so index 3 is the invisible list. The
  // visible entry 21 is not sent while the status is visible.
  std::vector<Bytes> contacts;
  for (const auto& f : Sent(Side::Bos))
    if (f.IsSnac(3, 4) || f.IsSnac(9, 7)) contacts.push_back(f.data);
  EXPECT_EQ(ToHex(contacts.at(0)), ToHex(Snac(3, 4, UinList({"11"}))));
  EXPECT_EQ(ToHex(contacts.at(3)), ToHex(Snac(9, 7, UinList({"31"}))));
}

// Cases run in order on one session and build on each other: "known contact" fails only because
// the first case added 5. Status 0 means visible and 0x100 means invisible.
TEST_F(ListTest, EachMethodSendsWhatItsStatusCallsFor) {
  const struct {
    const char* name;
    uint32_t status;
    std::function<bool()> call;
    bool result;
    std::vector<Bytes> frames;
  } cases[] = {
      {"new contact", 0, [&] { return client->AddContact(5); }, true, {Snac(3, 4, UinList({"5"}))}},
      {"known contact", 0, [&] { return client->AddContact(5); }, false, {}},
      {"several, duplicates kept",
       0,
       [&] {
         const uint32_t u[] = {6, 6, kPeer};
         return client->AddContactMulti(u);
       },
       true,
       {Snac(3, 4, UinList({"6", "6", "4000000002"}))}},
      {"remove, present or not",
       0,
       [&] {
         client->RemoveContact(77);
         return true;
       },
       true,
       {Snac(3, 5, UinList({"77"}))}},
      {"visible while visible: kept for later", 0, [&] { return client->AddContactVisible(7); }, true, {}},
      {"invisible while visible",
       0,
       [&] { return client->AddContactInvisible(8); },
       true,
       {Snac(9, 7, UinList({"8"}))}},
      {"invisible again", 0, [&] { return client->AddContactInvisible(8); }, false, {}},
      {"remove invisible while visible",
       0,
       [&] {
         client->RemoveContactInvisible(8);
         return true;
       },
       true,
       {Snac(9, 8, UinList({"8"}))}},
      {"remove visible while visible",
       0,
       [&] {
         client->RemoveContactVisible(7);
         return true;
       },
       true,
       {}},
      {"visible while invisible",
       0x100,
       [&] { return client->AddContactVisible(9); },
       true,
       {Snac(9, 5, UinList({"9"}))}},
      {"invisible while invisible: kept", 0x100, [&] { return client->AddContactInvisible(10); }, true, {}},
      {"remove visible while invisible",
       0x100,
       [&] {
         client->RemoveContactVisible(9);
         return true;
       },
       true,
       {Snac(9, 6, UinList({"9"}))}},
  };
  LogInNow();
  uint32_t status = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames sent by SetStatus are flushed and discarded, so that only the call's own frames are
    // compared.
    if (c.status != status) {
      client->SetStatus(c.status);
      status = c.status;
      Flush();
    }
    EXPECT_EQ(c.call(), c.result);
    const auto frames = Flush();
    ASSERT_EQ(frames.size(), c.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(ToHex(frames[i]), ToHex(c.frames[i]));
  }
  // 7 and 9 were removed from the visible list. The invisible list keeps only 10 because 8 was
  // removed.
  EXPECT_EQ(Lines(client->ContactList()), "5,6,6,4000000002");
  EXPECT_EQ(Lines(client->VisibleList()), "");
  EXPECT_EQ(Lines(client->InvisibleList()), "10");
}

// A list longer than a frame goes out in several frames of whole entries.
TEST_F(ListTest, LongListsAreSplitIntoWholeFrames) {
  std::vector<uint32_t> uins;
  // 1500 contacts of ten digits each, plus 1000 visible ones, cannot fit one 8192-byte frame.
  for (uint32_t i = 0; i < 1500; ++i) uins.push_back(4000000000u + i);
  LogInNow();
  client->AddContactMulti(uins);
  for (uint32_t u : {1u, 22u, 333u}) client->AddContactInvisible(u);
  for (uint32_t i = 0; i < 1000; ++i) client->AddContactVisible(4100000000u + i);
  client->SetStatus(0x100);  // invisible: the whole visible list goes out
  const auto frames = Flush();

  std::vector<std::string> contacts, visible;
  for (const Bytes& f : frames) {
    // The six-byte FLAP header plus the SNAC data must stay within 8192.
    EXPECT_LE(f.size() + 6, 8192u);
    auto snac = oscartest::ParseSnac(f);
    ASSERT_TRUE(snac);
    const bool isContacts = snac->family == 3 && snac->subtype == 4;
    if (!isContacts && !(snac->family == 9 && snac->subtype == 5)) continue;
    auto& into = isContacts ? contacts : visible;
    // Skips the 10-byte SNAC header and reads whole length-prefixed UINs until the frame ends. A
    // UIN split across frames would fail the read.
    Reader r(f, 10);
    while (!r.AtEnd()) into.push_back(r.LStr());
    EXPECT_FALSE(r.failed());
  }
  ASSERT_EQ(contacts.size(), uins.size());
  for (size_t i = 0; i < uins.size(); ++i) ASSERT_EQ(contacts[i], std::to_string(uins[i]));
  ASSERT_EQ(visible.size(), 1000u);
  EXPECT_EQ(visible.back(), "4100000999");
  // Both lists together need at least five frames.
  EXPECT_GT(frames.size(), 4u);
}

// ---- server-stored list requests

TEST_F(ListTest, ServerStoredListRequestsHaveTheirExactBytes) {
  // The ids become TLV 0xC8 as 16-bit words: 1 is 0001 and 258 is 0102.
  TStringList ids;
  ids.Add("1");
  ids.Add("258");
  const Bytes zoe = Hex("5A6FC3AB");  // "Zoë" in UTF-8
  // The expected user-item length is 20: TLV 0x131 with the four UTF-8 bytes (8), empty 0x66 (4)
  // and 0x13A "note" (8). The Latin-1 nick is converted to UTF-8 on the way out.
  const struct {
    const char* name;
    std::function<void()> send;
    Bytes expected;
  } cases[] = {
      {"roster", [&] { client->RequestContactList(); }, Snac(0x13, 4, {}, 0, 0x00010004)},
      {"change start", [&] { client->SSLChangeStart(false); }, Snac(0x13, 0x11, {}, 0, 0x11)},
      {"change start, flag", [&] { client->SSLChangeStart(true); },
       Snac(0x13, 0x11, Hex("00010000"), 0, 0x11)},
      {"change end", [&] { client->SSLChangeEnd(); }, Snac(0x13, 0x12, {}, 0, 0x12)},
      {"add group", [&] { client->SSLAddGroup("Friends", 5); },
       Snac(0x13, 8, Writer().WStr("Friends").BE16(5).BE16(0).BE16(1).BE16(0).Take())},
      {"delete group", [&] { client->SSLDelGroup("Friends", 5); },
       Snac(0x13, 0x0A, Writer().WStr("Friends").BE16(5).BE16(0).BE16(1).BE16(0).Take())},
      {"update group", [&] { client->SSLUpdateGroup("Friends", 5, &ids); },
       Snac(0x13, 9,
            Writer().WStr("Friends").BE16(5).BE16(0).BE16(1).BE16(8).TLV(0xC8, Hex("0001 0102")).Take())},
      {"add user, every TLV", [&] { client->SSLAddUser(5, 7, "12345", "Zo\xEB", "note", true, false); },
       Snac(0x13, 8,
            Writer()
                .WStr("12345")
                .BE16(5)
                .BE16(7)
                .BE16(0)
                .BE16(4 + 4 + 4 + 4 + 4)
                .TLV(0x131, zoe)
                .TLV(0x66, Bytes{})
                .TLV(0x13A, "note")
                .Take())},
      {"update user, no TLVs", [&] { client->SSLAddUser(5, 7, "12345", "", "", false, true); },
       Snac(0x13, 9, Writer().WStr("12345").BE16(5).BE16(7).BE16(0).BE16(0).Take())},
      {"delete user", [&] { client->SSLDelUser(5, 7, "12345", "Al", "", false); },
       Snac(0x13, 0x0A, Writer().WStr("12345").BE16(5).BE16(7).BE16(0).BE16(6).TLV(0x131, "Al").Take())},
      {"into the visible list", [&] { client->SSLAddUserIntoList(9, "777", icq::SSL_VISIBLE); },
       Snac(0x13, 8, Writer().WStr("777").BE16(0).BE16(9).BE16(2).BE16(0).Take())},
      {"out of the ignore list", [&] { client->SSLDelUserFromList(9, "777", icq::SSL_IGNORE); },
       Snac(0x13, 0x0A, Writer().WStr("777").BE16(0).BE16(9).BE16(0x0E).BE16(0).Take())},
      {"authorization request", [&] { client->SendAuthRequest(kPeer, "Zo\xEB?"); },
       Snac(0x13, 0x18, Writer().LStr("4000000002").WStr("Zo\xC3\xAB?").BE16(0).Take(), 0, 0x18)},
  };

  // Before the log-in none of them sends anything.
  for (const auto& c : cases) c.send();
  // Each request is dropped before the log-in rather than queued, since none appears after it
  // either.
  EXPECT_TRUE(tapOut.empty());

  LogInNow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    // Each request must go out as exactly one frame.
    const auto frames = Flush();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ToHex(frames[0]), ToHex(c.expected));
  }
}

// 3000 characters of two UTF-8 bytes make 6000 bytes per text, and two such texts cannot share an
// 8192-byte frame, so they must be shortened.
TEST(ListFrames, TextsAreCutToTheFrameBetweenCharacters) {
  uint16_t seq = 0;
  icq::TRawPkt p;
  // 3000 two-byte characters in UTF-8: the nick and the name share the frame.
  const AnsiString longName(3000, '\xEB');
  icq::CreateCLI_SSLITEM(p, 8, longName, 1, 2, 0, longName, true, longName, seq);
  const Bytes f(p.Data, p.Data + p.Len);
  ASSERT_LE(f.size(), 8192u);
  // Skips the 6-byte FLAP header and the 10-byte SNAC header, and after the name also skips group,
  // item id and type.
  Reader r(f, 6 + 10);
  const std::string name = r.WStr();
  r.Skip(6);
  const uint16_t tlvLen = r.BE16();
  EXPECT_EQ(r.left(), tlvLen);
  // Every character is two bytes, so an odd length would mean a cut inside one.
  EXPECT_EQ(name.size() % 2, 0u);  // no character split
  size_t seen = 0;
  while (!r.AtEnd()) {
    r.BE16();
    r.Skip(r.BE16());
    ++seen;
  }
  EXPECT_FALSE(r.failed());
  // All three TLVs are still present, each with a length that fits the data.
  EXPECT_EQ(seen, 3u);
  // The FLAP length counts the data.
  EXPECT_EQ(size_t(f[4] << 8 | f[5]), f.size() - 6);

  TStringList ids;
  // 5000 ids at two bytes each make 10000 bytes, which must be cut to fit.
  for (int i = 0; i < 5000; ++i) ids.Add(std::to_string(i));
  icq::CreateCLI_UPDATEGROUP(p, "G", 1, &ids, seq);
  const Bytes g(p.Data, p.Data + p.Len);
  ASSERT_LE(g.size(), 8192u);
  Reader gr(g, 6 + 10);
  gr.WStr();
  gr.Skip(6);
  const uint16_t block = gr.BE16();
  EXPECT_EQ(gr.BE16(), 0xC8);
  // The block length is the TLV's four header bytes plus its value length, and the value fills the
  // frame to its end.
  EXPECT_EQ(gr.BE16() + 4u, block);
  EXPECT_EQ(gr.left(), size_t(block) - 4);
}

// ---- replies

Bytes Item(const std::string& name, uint16_t group, uint16_t id, uint16_t type, const Bytes& tlvs) {
  // An item is name, group, item id, type, TLV block length and then the TLVs.
  return Writer().WStr(name).BE16(group).BE16(id).BE16(type).BE16(uint32_t(tlvs.size())).Raw(tlvs).Take();
}

OutFrame ListReply(uint16_t count, const Bytes& items) {
  // A channel-2 13/06 reply starts with TLV 6 (value 2), four zero bytes and the item count.
  return {2, Snac(0x13, 6, Writer().TLV16(6, 2).BE32(0).BE16(count).Raw(items).Take())};
}

std::string Describe(const icq::TSrvContactItem& i) {
  return std::to_string(i.UIN) + "|" + i.Nick + "|" + std::to_string(i.ItemType) + "|" +
         std::to_string(i.ItemID) + "|" + std::to_string(i.GroupID) + "|" + i.GroupName + "|" + i.Text2 +
         "|" + (i.Authorized ? "auth" : "awaits");
}

// The first item's group 5 takes the name "Friends" from the group item that follows it. Its empty
// 0x66 TLV shows as "awaits", and its nick is decoded back from UTF-8. "x99" is not numeric and
// gives UIN 0. The TLV 0x200 is skipped.
TEST_F(ListTest, ServerStoredListReply) {
  LogInNow();
  const Bytes items =
      oscartest::Writer()
          .Raw(Item("12345", 5, 7, 0,
                    Writer().TLV(0x131, Hex("5A6FC3AB")).TLV(0x66, Bytes{}).TLV(0x13A, "n").Take()))
          .Raw(Item("Friends", 5, 0, 1, {}))
          // type 4 is left out, but its group name counts
          .Raw(Item("Others", 6, 0, 4, {}))
          .Raw(Item("x99", 6, 8, 0, Writer().TLV(0x200, "ignored").Take()))
          .Raw(Item("555", 0, 9, 0x0E, {}))
          .Take();
  // The count of 5 matches the items, yet only four appear because the type-4 item is left out.
  Deliver({ListReply(5, items)});
  ASSERT_EQ(lists.size(), 1u);
  std::vector<std::string> got;
  for (const auto& i : lists[0]) got.push_back(Describe(i));
  EXPECT_EQ(got, (std::vector<std::string>{"12345|Zo\xEB|0|7|5|Friends|n|awaits", "5||1|0|5|Friends||auth",
                                           "0||0|8|6|Others||auth", "555||14|9|0|||auth"}));
}

TEST_F(ListTest, MalformedListRepliesStayWithinTheirData) {
  LogInNow();
  // A minimal contact item with no TLVs, which every malformed case uses as its readable part.
  const Bytes good = Item("42", 1, 2, 0, {});
  // A TLV that claims more than its item's block: the block still ends where
  // the item said, and the next item is read from there.
  const Bytes overrun = Item("43", 1, 3, 0, Writer().BE16(0x131).BE16(200).Raw("ab").Take());
  // An empty expectation means the callback never fires. "no items" therefore gives no empty list
  // either.
  const struct {
    const char* name;
    OutFrame reply;
    std::vector<std::string> expected;  // empty: no event
  } cases[] = {
      {"no items", ListReply(0, {}), {}},
      {"not TLV 6", {2, Snac(0x13, 6, Writer().TLV16(5, 2).BE32(0).BE16(1).Raw(good).Take())}, {}},
      {"count beyond the data", ListReply(40, good), {"42||0|2|1|||auth"}},
      {"TLV beyond its block", ListReply(2, Cat2(overrun, good)), {"43|ab|0|3|1|||auth", "42||0|2|1|||auth"}},
      {"item cut inside its header",
       ListReply(2, Cat2(good, Writer().WStr("44").BE16(1).Take())),
       {"42||0|2|1|||auth"}},
  };
  // Each reply is checked on its own, so a bad reply must not affect the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lists.clear();
    Deliver({c.reply});
    if (c.expected.empty()) {
      EXPECT_TRUE(lists.empty());
      continue;
    }
    ASSERT_EQ(lists.size(), 1u);
    std::vector<std::string> got;
    for (const auto& i : lists[0]) got.push_back(Describe(i));
    EXPECT_EQ(got, c.expected);
  }
}

// Code 1 is reported as 10. Only the first word of "0000 0002" counts, and an empty notice gives
// no event, so seven change frames yield six events.
TEST_F(ListTest, ChangeResultsAndAuthorizationReplies) {
  LogInNow();
  auto change = [](const Bytes& data) {
    return OutFrame{2, Snac(0x13, 0x0E, Writer().Raw(srv::kNoticePrefix).Raw(data).Take())};
  };
  // The change results are delivered first, then two authorization replies: one granted with no
  // reason and one refused with the reason "no".
  Deliver({change(Hex("0000")),
           change(Hex("0002")),
           change(Hex("0003")),
           change(Hex("000E")),
           change(Hex("0001")),
           change(Hex("0000 0002")),
           change({}),
           {2, srv::AuthReply(kPeer, 1, "")},
           {2, srv::AuthReply(5, 0, "no")}});
  EXPECT_EQ(events, (std::vector<std::string>{"change 0", "change 2", "change 3", "change 14", "change 10",
                                              "change 0", "authreply 4000000002 granted ",
                                              "authreply 5 refused no"}));
}

// The handler sees the request's reason and authorize set to false, and its changes decide the
// answer.
TEST_F(ListTest, AuthorizationRequestsAreAnsweredByTheHandler) {
  LogInNow();
  // Without a handler the request is neither granted nor refused.
  Deliver({{2, srv::AuthRequest(kPeer, "let me")}});
  // Without a handler the request gets no answer frame at all.
  EXPECT_TRUE(Flush().empty());

  const struct {
    const char* name;
    bool grant;
    std::string newReason;
    Bytes answer;
  } cases[] = {
      {"granted", true, "ignored",
       Snac(0x13, 0x1A, Writer().LStr("4000000002").U8(1).WStr("").BE16(0).Take())},
      {"refused with the handler's reason", false, "go away",
       Snac(0x13, 0x1A, Writer().LStr("4000000002").U8(0).WStr("go away").BE16(0).Take())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda captures c by reference, which is only valid because Deliver runs it before the
    // loop advances.
    client->OnAuthRequest = [&](TObject*, const AnsiString& uin, AnsiString& reason, bool& authorize) {
      Log("authreq " + uin + " " + reason + (authorize ? " yes" : " no"));
      reason = c.newReason;
      authorize = c.grant;
    };
    events.clear();
    Deliver({{2, srv::AuthRequest(kPeer, "let me")}});
    // The logged "no" is authorize's value before the handler changes it.
    EXPECT_EQ(events, std::vector<std::string>{"authreq 4000000002 let me no"});
    const auto frames = Flush();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ToHex(frames[0]), ToHex(c.answer));
  }
}

}  // namespace
}  // namespace icqtest
