// Messages through the server against the scripted OSCAR server: the exact
// bytes of every kind of message the client sends, every kind it receives with
// the event it raises and the acknowledgement it sends first, the
// acknowledgements of sent messages, stored messages with their
// acknowledgement and the meta sequence, the "added you" notice, and the
// contacts text.
#include "icq/icqmsg.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "icq/voruduzitext.h"
#include "tests/icq/clientfixture.h"
#include "tests/servers/server_packets.h"

namespace icqtest {
namespace {

using oscartest::Hex;
using oscartest::OutFrame;
using oscartest::Snac;
using oscartest::ToHex;
namespace srv = oscartest::server;

constexpr uint32_t kPeer = 4000000002u;
const std::string kPeerText = "4000000002";
constexpr uint64_t kMsgCookie = 0x0102030405060708ull;

const Bytes kCap2 = Hex("09461349 4C7F11D1 82224445 53540000");
const Bytes kFileId = Hex("F02D12D9 3091D311 8DD70010 4B06462E");
const Bytes kContactsId = Hex("2A0E7D46 7676D411 BCE60004 AC961EA6");

// ---- channel-2 parts, written independently of the client's builders

// The message block up to and including the priority; its first 47 bytes are
// what an acknowledgement echoes.
Bytes BlockHeader(uint16_t seq, uint8_t type, uint8_t flags, uint16_t status = 0) {
  return Writer()
      .Raw(Hex("1B000800"))
      .Zeros(16)
      .Raw(Hex("0000 03000000 00"))
      .BE16(seq)
      .Raw(Hex("0E00"))
      .BE16(seq)
      .Zeros(12)
      .U8(type)
      .U8(flags)
      .LE16(status)
      .LE16(0)
      .Take();
}

// A block text: the empty one is a text of just its terminator.
Bytes BlockText(const std::string& text) {
  return text.empty() ? Hex("010000") : Writer().LNTS(text).Take();
}

Bytes PluginHeader(const Bytes& id, uint16_t function, const std::string& name, const Bytes& tail) {
  Writer h;
  h.Raw(id).BE16(function).LE32(uint32_t(name.size())).Raw(name).Raw(tail);
  return Writer().LE16(uint32_t(h.size())).Raw(h.bytes()).Take();
}

const Bytes kContactsTail = Hex("00000000 00010000 00000000 000000");
const Bytes kFileTail = Hex("00000101 00000000 00000000 000000");

Bytes DWText(const std::string& text) {
  return Writer().LE32(uint32_t(text.size())).Raw(text).Take();
}

// An incoming plug-in message body: the empty text, then the plug-in.
Bytes PluginBody(const std::string& name, const Bytes& data) {
  return Writer()
      .Raw(BlockText(""))
      .Raw(PluginHeader(kContactsId, 0, name, kContactsTail))
      .LE32(uint32_t(data.size()))
      .Raw(data)
      .Take();
}

Bytes Rendezvous(uint16_t type, uint64_t cookie, const Bytes& block) {
  return Writer()
      .BE16(type)
      .BE32(uint32_t(cookie >> 32))
      .BE32(uint32_t(cookie))
      .Raw(kCap2)
      .TLV16(0x0A, 1)
      .TLV(0x0F, Bytes{})
      .TLV(0x2711, block)
      .Take();
}

OutFrame Incoming2(const Bytes& block, uint16_t rvType = 0, uint64_t cookie = kMsgCookie) {
  return OutFrame{2, srv::IncomingMessage(cookie, 2, kPeer, Rendezvous(rvType, cookie, block))};
}

// The acknowledgement the client owes for a channel-2 message block.
Bytes AckOf(const Bytes& block, const Bytes& tail, uint64_t cookie = kMsgCookie) {
  return Snac(4, 0x0B,
              Writer()
                  .BE32(uint32_t(cookie >> 32))
                  .BE32(uint32_t(cookie))
                  .BE16(2)
                  .LStr(kPeerText)
                  .BE16(3)
                  .Raw(Bytes(block.begin(), block.begin() + 47))
                  .BE32(0)
                  .Raw(tail)
                  .Take());
}
const Bytes kPlainAckTail = Hex("010000 00000000 FFFFFF00");

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string Date(TDateTime t) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", t);
}

class MessageTest : public ClientFixture {
 protected:
  void SetUp() override {
    BindMessages();
    ASSERT_TRUE(LogIn());
    events.clear();
    sentBefore_ = SentCount();
  }

  // Acknowledgements (04/0B) the client has handed to its connection so far.
  int Acks() const {
    int n = 0;
    for (const Bytes& f : tapOut)
      if (f.size() >= 10 && f[6] == 0 && f[7] == 4 && f[8] == 0 && f[9] == 0x0B) ++n;
    return n;
  }
  std::string AckMark() const { return " acks=" + std::to_string(Acks()); }

  void BindMessages() {
    icq::DUVIZozuza* c = client.get();
    c->OnMessageRecv = [this](TObject*, const AnsiString& msg, const AnsiString& uin) {
      Log("msg " + uin + " " + msg + AckMark());
    };
    c->OnURLRecv = [this](TObject*, const AnsiString& d, const AnsiString& u, const AnsiString& uin) {
      Log("url " + uin + " " + d + "|" + u + AckMark());
    };
    c->OnOfflineMsgRecv = [this](TObject*, TDateTime t, const AnsiString& msg, const AnsiString& uin) {
      Log("offmsg " + uin + " " + Date(t) + " " + msg);
    };
    c->OnOfflineURLRecv = [this](TObject*, TDateTime t, const AnsiString& d, const AnsiString& u,
                                 const AnsiString& uin) {
      Log("offurl " + uin + " " + Date(t) + " " + d + "|" + u);
    };
    c->OnContactListRecv = [this](TObject*, const AnsiString& uin, std::unique_ptr<TStringList> list) {
      std::string lines;
      for (int i = 0; i < list->Count(); ++i) lines += (i ? "," : "") + list->Strings(i);
      Log("contacts " + uin + " " + lines + AckMark());
    };
    c->OnContactListRequest = [this](TObject*, const AnsiString& uin, const AnsiString& reason) {
      Log("contactsreq " + uin + " " + reason + AckMark());
    };
    c->OnFTRequest = [this](TObject*, icq::TFTRequestRec& r) {
      char b[200];
      std::snprintf(b, sizeof b, "ft via=%u cookie=%08X id=%u uin=%u size=%u seq=%04X port=%u", r.ViaServer,
                    r.CookieHigh, r.CookieID, r.UIN, r.FileSize, r.Seq, r.Port);
      Log(std::string(b) + " " + r.Description + "|" + r.FileName + AckMark());
    };
    c->OnAdvancedMsgAck = [this](TObject*, const AnsiString& uin, uint16_t id, uint8_t type,
                                 const AnsiString& msg) {
      Log("advack " + uin + " " + std::to_string(id) + " " + std::to_string(type) + " " + msg);
    };
    c->OnAutoMsgResponse = [this](TObject*, const AnsiString& uin, uint16_t id, uint8_t status,
                                  const AnsiString& msg) {
      Log("automsg " + uin + " " + std::to_string(id) + " " + Hex32(status).substr(6) + " " + msg);
    };
    c->OnMsgAck = [this](TObject*, const AnsiString& uin, uint16_t id) {
      Log("msgack " + uin + " " + std::to_string(id));
    };
    c->OnAddedYou = [this](TObject*, const AnsiString& uin) { Log("added " + uin); };
  }

  // SNAC data of the frames the client sent on the BOS connection since SetUp.
  std::vector<Bytes> NewFrames() {
    std::vector<Bytes> out;
    const auto all = server.Frames();
    for (size_t i = sentBefore_; i < all.size(); ++i)
      if (all[i].side == Side::Bos) out.push_back(all[i].frame.data);
    return out;
  }
  // Waits until n frames have arrived since SetUp.
  std::vector<Bytes> WaitFrames(size_t n) {
    EXPECT_TRUE(WaitUntil([&] { return SentCount() >= sentBefore_ + n; }));
    return NewFrames();
  }

  size_t sentBefore_ = 0;
};

// ---- sending

TEST_F(MessageTest, EveryOutgoingKindHasItsExactBytes) {
  TStringList contacts;
  contacts.Add("111=Ann");
  contacts.Add("222=");
  const std::string rtf = "{\\rtf1 Hi}";
  const std::string contactsText =
      "2\xFE"
      "111\xFE"
      "Ann\xFE"
      "222\xFE"
      "222\xFE";

  const Bytes ch1Head = Writer().BE32(0).BE32(kRandom).BE16(1).LStr(kPeerText).Take();
  auto ch1 = [&](const std::string& text) {
    return Snac(4, 6,
                Cat({ch1Head, Writer()
                                  .TLV(2, Writer()
                                              .TLV(0x0501, Hex("01"))
                                              .TLV(0x0101, Cat({Hex("00000000"), oscartest::BytesOf(text)}))
                                              .Take())
                                  .TLV(6, Bytes{})
                                  .Take()}));
  };
  auto ch4 = [&](const std::string& text) {
    return Snac(4, 6,
                Writer()
                    .BE32(0)
                    .BE32(kRandom)
                    .BE16(4)
                    .LStr(kPeerText)
                    .TLV(5, Writer().LE32(kUin).U8(4).U8(0).LNTS(text).Take())
                    .TLV(6, Bytes{})
                    .Take());
  };
  auto ch2 = [&](uint16_t id, const Bytes& block) {
    return Snac(4, 6,
                Writer()
                    .BE32(0)
                    .BE16(id)
                    .BE32(2)
                    .LStr(kPeerText)
                    .TLV(5, Writer()
                                .BE16(0)
                                .BE32(0)
                                .BE16(id)
                                .BE16(0)
                                .Raw(kCap2)
                                .TLV16(0x0A, 1)
                                .TLV(0x0F, Bytes{})
                                .TLV(0x2711, block)
                                .Take())
                    .TLV(3, Bytes{})
                    .Take());
  };
  const Bytes colours = Hex("00000000 FFFFFF00");

  const struct {
    const char* name;
    std::function<void()> send;
    Bytes expected;
  } cases[] = {
      {"plain", [&] { client->SendMessage(kPeer, "Hello"); }, ch1("Hello")},
      {"plain, empty text", [&] { client->SendMessage(kPeer, ""); }, ch1("")},
      // A UIN kept in a signed field goes out as the unsigned number.
      {"plain from a signed UIN", [&] { client->SendICQMessage(int32_t(kPeer), "Hi"); }, ch1("Hi")},
      {"URL", [&] { client->SendURL(kPeer, "http://x.example/", "Look"); }, ch4("Look\xFEhttp://x.example/")},
      {"URL, empty texts", [&] { client->SendURL(kPeer, "", ""); }, ch4("\xFE")},
      {"advanced", [&] { client->SendMessageAdvanced(kPeer, "Hey", 0x0102, false); },
       ch2(0x0102, Cat({BlockHeader(0xFFFF, 1, 0), BlockText("Hey"), colours}))},
      {"advanced, rich text", [&] { client->SendMessageAdvanced(kPeer, rtf, 7, true); },
       ch2(7, Cat({BlockHeader(0xFFFF, 1, 0), BlockText(rtf), colours,
                   DWText("{97B12751-243C-4334-AD22-D6ABF73F1492}")}))},
      {"away-message request", [&] { client->RequestAwayMsg(kPeer, 9, 0xE8); },
       ch2(9, Cat({BlockHeader(0xFFFF, 0xE8, 3), BlockText("")}))},
      {"contacts", [&] { EXPECT_TRUE(client->SendContacts(kPeer, &contacts, 0xABCD)); },
       ch2(0xABCD, Cat({BlockHeader(0xFFFF, 0x1A, 0), BlockText(""),
                        PluginHeader(kContactsId, 0, "Contacts", kContactsTail),
                        Writer().LE32(uint32_t(contactsText.size() + 4)).Take(), DWText(contactsText)}))},
      {"contacts request", [&] { EXPECT_TRUE(client->RequestContacts(kPeer, "please", 3)); },
       ch2(3, Cat({BlockHeader(0xFFFF, 0x1A, 0), BlockText(""),
                   PluginHeader(kContactsId, 0x0200, "Request For Contacts", kContactsTail),
                   Writer().LE32(6 + 4).Take(), DWText("please")}))},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].send();
    const auto frames = WaitFrames(i + 1);
    ASSERT_EQ(frames.size(), i + 1);
    EXPECT_EQ(ToHex(frames[i]), ToHex(cases[i].expected));
  }
  // One FLAP sequence number each, in order.
  const auto all = server.FramesOn(Side::Bos);
  for (size_t i = all.size() - std::size(cases) + 1; i < all.size(); ++i)
    EXPECT_EQ(all[i].frame.seq, uint16_t(all[i - 1].frame.seq + 1));
}

TEST_F(MessageTest, AdvancedMessageNeedsAText) {
  client->SendMessageAdvanced(kPeer, "", 1, false);
  client->SendMessage(kPeer, "after");
  const auto frames = WaitFrames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][19], 1);  // the channel of the plain message
}

// Connected to the login server, not logged in: only the stored-messages
// request goes out.
using PreLoginTest = ClientFixture;

TEST_F(PreLoginTest, MessageRequestsWaitForTheLogIn) {
  oscartest::Script login;
  login.Send(1, Hex("00000001")).Expect(oscartest::Match::Channel(1)).WaitGate("never");
  server.AddScript(Side::Login, login);
  client->Login();
  ASSERT_TRUE(WaitUntil([&] { return server.Frames().size() >= 1; }));  // the identification
  const size_t before = tapOut.size();
  TStringList contacts;
  contacts.Add("1=a");
  client->SendMessage(kPeer, "x");
  client->SendICQMessage(1, "x");
  client->SendURL(kPeer, "u", "d");
  client->SendMessageAdvanced(kPeer, "x", 1, false);
  client->RequestAwayMsg(kPeer, 1, 0xE8);
  EXPECT_FALSE(client->SendContacts(kPeer, &contacts, 1));
  EXPECT_FALSE(client->RequestContacts(kPeer, "r", 1));
  EXPECT_EQ(tapOut.size(), before);

  client->RequestOfflineMessages();
  ASSERT_EQ(tapOut.size(), before + 1);
  const Bytes& f = tapOut.back();
  ASSERT_GE(f.size(), 10u);
  EXPECT_EQ(ToHex(Bytes(f.begin() + 6, f.begin() + 10)), ToHex(Hex("0015 0002")));
  server.Release("never");
}

// ---- receiving, channel 1

TEST_F(MessageTest, Channel1Messages) {
  auto withLength = [](uint16_t len, const std::string& bytes) {
    return Writer().TLV(0x0501, Hex("01")).BE16(0x0101).BE16(len).Raw(bytes).Take();
  };
  const struct {
    const char* name;
    Bytes tlv;
    std::vector<std::string> events;
  } cases[] = {
      {"text", srv::TextTlvCh1("Hello there"), {"msg 4000000002 Hello there acks=0"}},
      {"rich text arrives as sent", srv::TextTlvCh1("{\\rtf1 x}"), {"msg 4000000002 {\\rtf1 x} acks=0"}},
      {"empty text", srv::TextTlvCh1(""), {}},
      {"length covers only the character set", withLength(4, std::string(4, '\0')), {}},
      {"length shorter than the character set", withLength(3, std::string(3, '\0')), {}},
      {"length of zero", withLength(0, ""), {}},
      {"text cut short by the frame",
       withLength(40, std::string(4, '\0') + "cut"),
       {"msg 4000000002 cut acks=0"}},
  };
  client->SetConvertToPlaintext(true);  // channel 1 is never converted
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    Deliver({{2, srv::IncomingMessage(kMsgCookie, 1, kPeer, c.tlv)}});
    EXPECT_EQ(events, c.events);
  }
  // A message TLV of another type is no message.
  events.clear();
  Bytes other = srv::IncomingMessage(kMsgCookie, 1, kPeer, srv::TextTlvCh1("x"));
  other[other.size() - srv::TextTlvCh1("x").size() - 3] = 7;  // TLV 2 becomes TLV 7
  Deliver({{2, other}});
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Acks(), 0);
}

// Texts in the character sets that clients announce, written as the protocol
// describes them: BE16 character set, BE16 subset, then the text's bytes.
TEST_F(MessageTest, Channel1TextsArriveInTheirCharacterSet) {
  auto inSet = [](uint16_t charset, const std::string& bytes) {
    return Writer()
        .TLV(0x0501, Hex("01"))
        .TLV(0x0101, Writer().BE16(charset).BE16(0).Raw(bytes).Take())
        .Take();
  };
  auto ucs2 = [](const std::string& hex) {
    const Bytes b = Hex(hex);
    return std::string(b.begin(), b.end());
  };
  const struct {
    const char* name;
    uint16_t charset;
    std::string bytes;
    uint32_t codePage;
    const char* received;  // nullptr: no event
  } cases[] = {
      {"UCS-2 ASCII", 2, ucs2("0068 0065 006C 006C 006F"), 1252, "hello"},
      {"UCS-2 accented", 2, ucs2("0047 0072 00FC 00DF 0065"), 1252,
       "Gr\xFC\xDF"
       "e"},
      {"UCS-2 euro sign", 2, ucs2("0035 0020 20AC"), 1252, "5 \x80"},
      {"UCS-2 Cyrillic lacking in 1252", 2, ucs2("0416 0443 043A 0021"), 1252, "???!"},
      {"UCS-2 Cyrillic in 1251", 2, ucs2("0416 0443 043A"), 1251, "\xC6\xF3\xEA"},
      {"UCS-2 pair beyond the basic plane", 2, ucs2("0061 D83D DE00 0062"), 1252, "a?b"},
      {"UCS-2 lone surrogate and odd byte", 2, ucs2("DC00 0041 00"), 1252, "?A?"},
      {"UCS-2 byte-order mark", 2, ucs2("FEFF 0041"), 1252, "A"},
      {"UCS-2 empty", 2, "", 1252, nullptr},
      {"Latin set", 3, "caf\xE9 \xA3", 1252, "caf\xE9 \xA3"},
      {"Latin set in 1251", 3, "caf\xE9", 1251, "caf?"},
      {"ASCII set keeps ANSI bytes", 0, "caf\xE9 \x80", 1252, "caf\xE9 \x80"},
      {"UCS-2 high surrogate without its pair", 2, ucs2("D83D 0041 D83D"), 1252, "?A?"},
      {"UCS-2 pair in the wrong order", 2, ucs2("DE00 D83D"), 1252, "??"},
      {"UCS-2 byte-order mark not at the start", 2, ucs2("0041 FEFF"), 1252, "A?"},
      {"UCS-2 NUL characters inside", 2, ucs2("0041 0000 0042 0000"), 1252, "AB"},
      {"UCS-2 nothing but NUL", 2, ucs2("0000"), 1252, nullptr},
      {"UCS-2 little-endian with its byte-order mark", 2, ucs2("FFFE 4700 7200 FC00 3DD8 00DE"), 1252,
       "Gr\xFC?"},
      {"Latin set NUL inside", 3, std::string("a\0b", 3), 1252, "ab"},
      {"ASCII set NUL inside and at the end", 0, std::string("a\0b\0", 4), 1252, "ab"},
      {"Latin set 0x80-0x9F as Windows writes them", 3, "\x80 \x93q\x94 \x85", 1252, "\x80 \x93q\x94 \x85"},
      {"Latin set 0x80-0x9F in 1251", 3, "\x80\x93", 1251, "\x88\x93"},
      {"set 1 taken as it is", 1, "caf\xE9", 1252, "caf\xE9"},
      {"set 0xFFFF taken as it is", 0xFFFF, "caf\xE9", 1252, "caf\xE9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(icq::SetAnsiCodePage(c.codePage));
    events.clear();
    Deliver({{2, srv::IncomingMessage(kMsgCookie, 1, kPeer, inSet(c.charset, c.bytes))}});
    if (c.received)
      EXPECT_EQ(events, (std::vector<std::string>{std::string("msg 4000000002 ") + c.received + " acks=0"}));
    else
      EXPECT_TRUE(events.empty());
  }
  icq::SetAnsiCodePage(1252);
}

// ---- receiving, channel 2

TEST_F(MessageTest, Channel2TextAndURLAreAcknowledgedBeforeTheirEvents) {
  client->SetConvertToPlaintext(true);
  const Bytes plain = Cat({BlockHeader(0x1234, 1, 0), BlockText("Hello"), Hex("00000000 FFFFFF00")});
  const Bytes rtf = Cat({BlockHeader(0x1235, 1, 0), BlockText("{\\rtf1\\ansi Bold\\par}")});
  const Bytes url = Cat({BlockHeader(0x1236, 4, 0), BlockText("Site\xFEhttp://a.example/b")});
  const Bytes empty = Cat({BlockHeader(0x1237, 1, 0), BlockText("")});
  Deliver({Incoming2(plain), Incoming2(rtf), Incoming2(url), Incoming2(empty)});
  EXPECT_EQ(events, (std::vector<std::string>{"msg 4000000002 Hello acks=1", "msg 4000000002 Bold\r\n acks=2",
                                              "url 4000000002 Site|http://a.example/b acks=3"}));
  // Even a message with no text is acknowledged.
  const auto frames = WaitFrames(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(ToHex(frames[0]), ToHex(AckOf(plain, kPlainAckTail)));
  EXPECT_EQ(ToHex(frames[1]), ToHex(AckOf(rtf, kPlainAckTail)));
  EXPECT_EQ(ToHex(frames[2]), ToHex(AckOf(url, kPlainAckTail)));
  EXPECT_EQ(ToHex(frames[3]), ToHex(AckOf(empty, kPlainAckTail)));
}

// A plain text followed by its colours and the capability that announces
// UTF-8 is read as UTF-8; without it the bytes are taken as they are.
TEST_F(MessageTest, Channel2TextsAnnouncedAsUTF8ArriveConverted) {
  const std::string utf8 =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xD0\x96 \xE2\x82\xAC";
  auto block = [&](uint16_t seq, const std::string& text, const std::string& cap) {
    return Cat({BlockHeader(seq, 1, 0), BlockText(text), Hex("00000000 FFFFFF00"),
                cap.empty() ? Bytes{} : DWText(cap)});
  };
  const Bytes upper = block(0x2001, utf8, "{0946134E-4C7F-11D1-8222-444553540000}");
  const Bytes lower = block(0x2002, utf8, "{0946134e-4c7f-11d1-8222-444553540000}");
  const Bytes none = block(0x2003, "caf\xE9", "");
  const Bytes rtf = block(0x2004, "caf\xE9", "{97B12751-243C-4334-AD22-D6ABF73F1492}");
  Deliver({Incoming2(upper), Incoming2(lower), Incoming2(none), Incoming2(rtf)});
  EXPECT_EQ(events,
            (std::vector<std::string>{"msg 4000000002 Gr\xFC\xDF"
                                      "e ? \x80 acks=1",
                                      "msg 4000000002 Gr\xFC\xDF"
                                      "e ? \x80 acks=2",
                                      "msg 4000000002 caf\xE9 acks=3", "msg 4000000002 caf\xE9 acks=4"}));
  // The acknowledgement echoes the header whatever the text's set.
  const auto frames = WaitFrames(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(ToHex(frames[0]), ToHex(AckOf(upper, kPlainAckTail)));

  // What other clients get wrong or add: each flaw costs one '?' per byte
  // that cannot be read, a character beyond the basic plane one '?', and a
  // leading byte-order mark nothing.
  const struct {
    const char* name;
    std::string text;
    const char* received;
  } flawed[] = {
      {"overlong slash",
       "a\xC0\xAF"
       "b",
       "a??b"},
      {"sequence cut short inside",
       "a\xE2\x82"
       "b",
       "a?b"},
      {"sequence cut short at the end", "a\xE2\x82", "a?"},
      {"character beyond the basic plane",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "hi",
       "hi"},
      {"NUL inside", std::string("a\0b", 3), "ab"},
  };
  uint16_t seq = 0x2100;
  for (const auto& c : flawed) {
    SCOPED_TRACE(c.name);
    events.clear();
    Deliver({Incoming2(block(seq++, c.text, "{0946134E-4C7F-11D1-8222-444553540000}"))});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].substr(0, events[0].rfind(" acks=")), std::string("msg 4000000002 ") + c.received);
  }
}

TEST_F(MessageTest, Channel2AwayMessageRequestIsAnsweredWithoutEvent) {
  client->SetAutoAwayMessage("Gone fishing");
  const Bytes req = Cat({BlockHeader(0xFFFF, 0xE8, 3), BlockText("")});
  Deliver({Incoming2(req)});
  EXPECT_TRUE(events.empty());
  const auto frames = WaitFrames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(ToHex(frames[0]), ToHex(AckOf(req, Writer().LNTS("Gone fishing").Take())));

  // An away message too long for one frame goes out cut, its length saying so.
  std::string away(9000, 'a');
  for (size_t i = 0; i < away.size(); ++i) away[i] = char('a' + i % 26);
  const size_t max = icq::kMaxMessageData - (AckOf(req, Writer().LNTS("x").Take()).size() - 1);
  client->SetAutoAwayMessage(away);
  Deliver({Incoming2(req)});
  const auto more = WaitFrames(2);
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[1].size(), icq::kMaxMessageData);
  EXPECT_EQ(ToHex(more[1]), ToHex(AckOf(req, Writer().LNTS(away.substr(0, max)).Take())));
}

TEST_F(MessageTest, Channel2PluginMessages) {
  const std::string contacts =
      "2\xFE"
      "111\xFE"
      "Ann\xFE"
      "222\xFE"
      "222\xFE";
  const std::string longURL(300, 'u');
  const std::string cyrContacts = "\xCA\xEE\xED\xF2\xE0\xEA\xF2\xFB";
  const struct {
    const char* name;
    Bytes body;
    std::vector<std::string> events;
  } cases[] = {
      {"contacts", PluginBody("Contacts", DWText(contacts)), {"contacts 4000000002 111=Ann,222=222 acks=1"}},
      {"contacts request",
       PluginBody("Request For Contacts", DWText("need them")),
       {"contactsreq 4000000002 need them acks=1"}},
      {"contacts, Cyrillic name",
       PluginBody("x " + cyrContacts, DWText("1\xFE"
                                             "5\xFE"
                                             "e\xFE")),
       {"contacts 4000000002 5=e acks=1"}},
      {"web page: the address is cut to 255",
       PluginBody("Web Page Address (URL)", DWText("D\xFE" + longURL)),
       {"url 4000000002 D|" + longURL.substr(0, 255) + " acks=1"}},
      {"unknown plug-in", PluginBody("Greeting Card", DWText("x")), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    tapOut.clear();
    const size_t before = SentCount();
    const Bytes block = Cat({BlockHeader(0x10, 0x1A, 0), c.body});
    Deliver({Incoming2(block)});
    EXPECT_EQ(events, c.events);
    // Every plug-in message is acknowledged, the unknown one too.
    ASSERT_TRUE(WaitUntil([&] { return SentCount() == before + 1; }));
    EXPECT_EQ(ToHex(server.Frames().back().frame.data), ToHex(AckOf(block, kPlainAckTail)));
  }
}

TEST_F(MessageTest, Channel2FileRequestsRaiseTheirEventWithoutAcknowledgement) {
  const Bytes older =
      Cat({BlockHeader(0x2222, 3, 0), Writer().LNTS("holiday").LE32(0).LNTS("a.jpg").LE32(1000).Take()});
  const Bytes fileData =
      Writer().Raw(DWText("docs")).BE16(5001).BE16(0).LNTS("b.zip").LE32(70000).LE32(5001).Take();
  const Bytes plugin =
      Cat({BlockHeader(0x3333, 0x1A, 0), BlockText(""), PluginHeader(kFileId, 0, "File Transfer", kFileTail),
           Writer().LE32(uint32_t(fileData.size())).Take(), fileData});
  Deliver({Incoming2(older, 0, 0xAABBCCDD11220000ull), Incoming2(plugin, 0, 0x0000000144550000ull)});
  EXPECT_EQ(
      events,
      (std::vector<std::string>{
          "ft via=1 cookie=AABBCCDD id=4386 uin=4000000002 size=1000 seq=2222 port=0 holiday|a.jpg acks=0",
          "ft via=1 cookie=00000001 id=17493 uin=4000000002 size=70000 seq=3333 port=5001 docs|b.zip "
          "acks=0"}));
  EXPECT_EQ(SentCount(), sentBefore_);
}

TEST_F(MessageTest, Channel2FramesThatAreNoRequestDoNothing) {
  Bytes badLead = Cat({BlockHeader(1, 1, 0), BlockText("x")});
  badLead[0] = 0x1C;
  const Bytes text = Cat({BlockHeader(1, 1, 0), BlockText("x")});
  Bytes noBlock = Rendezvous(0, kMsgCookie, text);
  noBlock[noBlock.size() - text.size() - 3] = 0x21;  // the block's TLV 0x2711 becomes 0x2721
  Deliver({Incoming2(text, 1),
           Incoming2(text, 2),
           Incoming2(badLead),
           {2, srv::IncomingMessage(kMsgCookie, 2, kPeer, noBlock)},
           // Another channel.
           {2, srv::IncomingMessage(kMsgCookie, 3, kPeer, srv::TextTlvCh1("x"))}});
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(SentCount(), sentBefore_);
  EXPECT_EQ(Acks(), 0);

  // A frame that ends just after the block's first byte reads on as zeros: a
  // message of type 0, acknowledged, with no event.
  Deliver(
      {{2, Cat({Snac(4, 7, Writer().BE32(0).BE32(0).BE16(2).LStr(kPeerText).BE16(0).BE16(0).Take()),
                Writer().BE16(5).BE16(100).BE16(0).Zeros(24).BE16(0x2711).BE16(60).Raw(Hex("1B")).Take()})}});
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Acks(), 1);
}

// ---- receiving, channel 4

TEST_F(MessageTest, Channel4Messages) {
  client->SetConvertToPlaintext(true);
  const std::string longURL(300, 'w');
  Deliver({{2, srv::IncomingMessage(kMsgCookie, 4, kPeer, srv::TextBlockCh4(kPeer, 1, "Plain four"))},
           {2, srv::IncomingMessage(kMsgCookie, 4, kPeer, srv::TextBlockCh4(kPeer, 1, "{\\rtf1 R}"))},
           {2, srv::IncomingMessage(kMsgCookie, 4, kPeer, srv::TextBlockCh4(kPeer, 4, "D\xFE" + longURL))},
           {2, srv::IncomingMessage(kMsgCookie, 4, kPeer, srv::TextBlockCh4(kPeer, 1, ""))},
           {2, srv::IncomingMessage(kMsgCookie, 4, kPeer, srv::TextBlockCh4(kPeer, 0x13, "other kind"))}});
  EXPECT_EQ(events, (std::vector<std::string>{"msg 4000000002 Plain four acks=0", "msg 4000000002 R acks=0",
                                              "url 4000000002 D|" + longURL + " acks=0"}));
  EXPECT_EQ(SentCount(), sentBefore_);
}

// ---- acknowledgements of sent messages

TEST_F(MessageTest, ClientAndServerAcknowledgements) {
  auto clientAck = [](uint16_t id, uint8_t type, uint8_t accept, const Bytes& tail) {
    return OutFrame{2, Snac(4, 0x0B,
                            Cat({Writer().BE32(0).BE16(id).BE16(0).BE16(2).LStr(kPeerText).BE16(3).Take(),
                                 BlockHeader(0xFFFF, type, 0, accept), tail}))};
  };
  Deliver({clientAck(5, 1, 0, Hex("010000")),
           clientAck(6, 1, 4, Writer().LNTS("I am away").Take()),
           clientAck(7, 1, 14, Writer().LNTS("Busy").Take()),
           // Refused (1) and unknown (5) answers are not reported.
           clientAck(8, 1, 1, Writer().LNTS("no").Take()),
           clientAck(9, 1, 5, Writer().LNTS("no").Take()),
           clientAck(10, 0xE8, 0, Writer().LNTS("At lunch").Take()),
           {2, srv::ServerAck(0x0000000012345678ull, 1, kPeerText)},
           // An advanced message's cookie has zero in bytes 6-7.
           {2, srv::ServerAck(0x0000000000420000ull, 2, kPeerText)}});
  EXPECT_EQ(events,
            (std::vector<std::string>{"advack 4000000002 5 0 ", "advack 4000000002 6 4 I am away",
                                      "advack 4000000002 7 14 Busy", "automsg 4000000002 10 E8 At lunch",
                                      "msgack 4000000002 22136", "msgack 4000000002 0"}));
}

// ---- stored messages

TEST_F(MessageTest, StoredMessagesAndTheirAcknowledgement) {
  client->SetConvertToPlaintext(true);
  client->RequestOfflineMessages();
  auto frames = WaitFrames(1);
  ASSERT_EQ(frames.size(), 1u);
  // The first meta request of the log-in.
  EXPECT_EQ(ToHex(frames[0]),
            ToHex(Snac(0x15, 2, Writer().BE16(1).BE16(10).LE16(8).LE32(kUin).LE16(60).LE16(2).Take(), 0,
                       0x00010002)));
  auto req = oscartest::ParseMetaRequest(frames[0]);
  ASSERT_TRUE(req);
  EXPECT_EQ(oscartest::ParseSnac(frames[0])->request_id, 0x00010002u);
  EXPECT_EQ(req->own_uin, kUin);
  EXPECT_EQ(req->command, 60);
  EXPECT_EQ(req->seq, 2);
  EXPECT_TRUE(req->data.empty());
  EXPECT_EQ(client->MetaSeq(), 3);

  Deliver({{2, srv::OfflineMessage(kUin, 2, kPeer, 2026, 3, 4, 5, 6, 1, "while you were out")},
           {2, srv::OfflineMessage(kUin, 2, 77, 2025, 12, 31, 23, 59, 4, "Link\xFEhttp://l.example/")},
           {2, srv::OfflineMessage(kUin, 2, kPeer, 2026, 1, 2, 3, 4, 1, "{\\rtf1 Rich}")},
           // Fields that form no date: the message still arrives, on the nearest date.
           {2, srv::OfflineMessage(kUin, 2, kPeer, 2026, 2, 30, 25, 61, 1, "bad date")},
           {2, srv::OfflineMessage(kUin, 2, kPeer, 0, 0, 0, 0, 0, 1, "no date")},
           {2, srv::OfflineMessage(kUin, 2, kPeer, 2026, 13, 1, 0, 0, 1, "month 13")},
           // A kind that is neither text nor URL raises nothing.
           {2, srv::OfflineMessage(kUin, 2, kPeer, 2026, 1, 1, 0, 0, 0x13, "other")}});
  EXPECT_EQ(events, (std::vector<std::string>{"offmsg 4000000002 2026-03-04 05:06:00 while you were out",
                                              "offurl 77 2025-12-31 23:59:00 Link|http://l.example/",
                                              "offmsg 4000000002 2026-01-02 03:04:00 Rich",
                                              "offmsg 4000000002 2026-02-28 23:59:00 bad date",
                                              "offmsg 4000000002 0001-01-01 00:00:00 no date",
                                              "offmsg 4000000002 2026-12-01 00:00:00 month 13"}));
  EXPECT_EQ(client->MetaSeq(), 3);  // messages do not move the sequence

  // The end of the stored messages resets the sequence, so the acknowledgement
  // goes out as the first request of a log-in would.
  Deliver({{2, srv::OfflineDone(kUin, 2)}});
  frames = WaitFrames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(oscartest::ParseSnac(frames[1])->request_id, 0x00010002u);
  req = oscartest::ParseMetaRequest(frames[1]);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->command, 62);
  EXPECT_EQ(req->seq, 2);
  EXPECT_TRUE(req->data.empty());
  EXPECT_EQ(client->MetaSeq(), 3);
}

// ---- "added you"

TEST_F(MessageTest, AddedYouNotice) {
  Bytes otherTlv = srv::AddedYou(kPeer);
  otherTlv[10 + 3] = 2;  // the lead-in TLV is of type 2: not the notice
  Deliver({{2, srv::AddedYou(kPeer)}, {2, otherTlv}, {2, srv::AddedYou(5)}});
  EXPECT_EQ(events, (std::vector<std::string>{"added 4000000002", "added 5"}));
}

TEST_F(MessageTest, HandlerMayFreeTheComponent) {
  client->OnMessageRecv = [this](TObject*, const AnsiString&, const AnsiString&) {
    Log("freed");
    client.reset();
  };
  server.Send(Side::Bos, 0, Incoming2(Cat({BlockHeader(1, 1, 0), BlockText("bye")})));
  ASSERT_TRUE(WaitFor("freed"));
  ASSERT_TRUE(server.WaitUntil([&] { return server.FramesOn(Side::Bos).back().frame.IsSnac(4, 0x0B); }));
}

}  // namespace

// ---- frames without a server

namespace {

using namespace icq;

Bytes Of(const TRawPkt& p) {
  return Bytes(p.Data, p.Data + p.Len);
}

TEST(MessageFrames, FileAnswersThroughTheServer) {
  TFTRequestRec rec;
  rec.ViaServer = 1;
  rec.CookieHigh = 0xAABBCCDD;
  rec.CookieID = 0x1122;
  rec.UIN = 4000000002u;
  rec.Description = "docs";
  rec.FileName = "b.zip";
  rec.FileSize = 70000;
  rec.Seq = 0x3333;
  rec.Port = 5001;

  auto fileBlock = [](uint16_t port) {
    const Bytes data =
        Writer().Raw(DWText("docs")).BE16(port).BE16(0).LNTS("b.zip").LE32(70000).LE32(port).Take();
    return Cat({PluginHeader(kFileId, 0, "File Transfer", kFileTail),
                Writer().LE32(uint32_t(data.size())).Take(), data});
  };

  TRawPkt p;
  uint16_t seq = 0x0100;
  CreateCLI_SENDMSG_FILEACK(p, rec, seq);
  EXPECT_EQ(seq, 0x0101);
  const Bytes block = Cat({BlockHeader(0x3333, 0x1A, 0), BlockText(""), fileBlock(5001)});
  const Bytes ack = Snac(4, 6,
                         Writer()
                             .BE32(0xAABBCCDD)
                             .BE16(0x1122)
                             .BE32(2)
                             .LStr("4000000002")
                             .TLV(5, Writer()
                                         .BE16(0)
                                         .BE32(0xAABBCCDD)
                                         .BE16(0x1122)
                                         .BE16(0)
                                         .Raw(kCap2)
                                         .TLV16(0x0A, 2)
                                         .TLV(0x0F, Bytes{})
                                         .TLV(0x2711, block)
                                         .Take())
                             .TLV(3, Bytes{})
                             .Take());
  EXPECT_EQ(ToHex(Of(p)), ToHex(oscartest::Flap(2, 0x0100, ack)));

  CreateCLI_SENDMSG_FILEDECLINE(p, rec, "", seq);
  const Bytes declineHead =
      Writer().BE32(0xAABBCCDD).BE16(0x1122).BE16(0).BE16(2).LStr("4000000002").BE16(3).Take();
  EXPECT_EQ(
      ToHex(Of(p)),
      ToHex(oscartest::Flap(
          2, 0x0101,
          Snac(4, 0x0B, Cat({declineHead, BlockHeader(0x3333, 0x1A, 0, 1), BlockText(""), fileBlock(0)})))));
  CreateCLI_SENDMSG_FILEDECLINE(p, rec, "No thanks", seq);
  EXPECT_EQ(ToHex(Of(p)), ToHex(oscartest::Flap(2, 0x0102,
                                                Snac(4, 0x0B,
                                                     Cat({declineHead, BlockHeader(0x3333, 0x1A, 0, 1),
                                                          BlockText("No thanks"), fileBlock(0)})))));
  EXPECT_EQ(seq, 0x0103);
}

// Empty when the frames are equal; otherwise where they part (long frames are
// not worth printing whole).
std::string Diff(const Bytes& got, const Bytes& want) {
  if (got == want) return "";
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(i);
}

std::string Pattern(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < s.size(); ++i) s[i] = char('a' + i % 26);
  return s;
}

// A text too long for one frame is cut where the frame reaches its limit, and
// every length in the frame counts the bytes that are there: each frame must
// equal the one built independently around the cut text.
TEST(MessageFrames, LongTextsAreCutWhereTheFrameIsFull) {
  const std::string peer = "4000000002";
  auto type2 = [&](uint16_t id, const Bytes& block) {
    return Snac(4, 6,
                Writer()
                    .BE32(0)
                    .BE16(id)
                    .BE32(2)
                    .LStr(peer)
                    .TLV(5, Writer()
                                .BE16(0)
                                .BE32(0)
                                .BE16(id)
                                .BE16(0)
                                .Raw(kCap2)
                                .TLV16(0x0A, 1)
                                .TLV(0x0F, Bytes{})
                                .TLV(0x2711, block)
                                .Take())
                    .TLV(3, Bytes{})
                    .Take());
  };
  const Bytes colours = Hex("00000000 FFFFFF00");
  TFTRequestRec rec;
  rec.CookieHigh = 0xAABBCCDD;
  rec.CookieID = 0x1122;
  rec.UIN = kPeer;
  rec.Description = "docs";
  rec.FileName = "b.zip";
  rec.FileSize = 70000;
  rec.Seq = 0x3333;

  const struct {
    const char* name;
    std::function<void(TRawPkt&, const std::string&, uint16_t&)> build;
    std::function<Bytes(const std::string&)> frame;  // SNAC data around a text that fits
  } kinds[] = {
      {"plain",
       [](TRawPkt& p, const std::string& t, uint16_t& seq) { CreateCLI_SENDMSG(p, 5, kPeer, t, seq); },
       [&](const std::string& t) {
         return Snac(4, 6,
                     Writer()
                         .BE32(0)
                         .BE32(5)
                         .BE16(1)
                         .LStr(peer)
                         .TLV(2, Writer()
                                     .TLV(0x0501, Hex("01"))
                                     .TLV(0x0101, Cat({Hex("00000000"), oscartest::BytesOf(t)}))
                                     .Take())
                         .TLV(6, Bytes{})
                         .Take());
       }},
      // The description, the separator and the URL are one text; the URL is cut.
      {"URL",
       [](TRawPkt& p, const std::string& t, uint16_t& seq) {
         CreateCLI_SENDURL(p, 5, kUin, kPeer, t, "Look", seq);
       },
       [&](const std::string& t) {
         return Snac(4, 6,
                     Writer()
                         .BE32(0)
                         .BE32(5)
                         .BE16(4)
                         .LStr(peer)
                         .TLV(5, Writer().LE32(kUin).U8(4).U8(0).LNTS("Look\xFE" + t).Take())
                         .TLV(6, Bytes{})
                         .Take());
       }},
      {"advanced",
       [](TRawPkt& p, const std::string& t, uint16_t& seq) {
         CreateCLI_SENDMSG_ADVANCED(p, 7, kPeer, t, false, seq);
       },
       [&](const std::string& t) {
         return type2(7, Cat({BlockHeader(0xFFFF, 1, 0), BlockText(t), colours}));
       }},
      // The capability that announces rich text stays whole behind the cut text.
      {"advanced, rich text",
       [](TRawPkt& p, const std::string& t, uint16_t& seq) {
         CreateCLI_SENDMSG_ADVANCED(p, 7, kPeer, t, true, seq);
       },
       [&](const std::string& t) {
         return type2(7, Cat({BlockHeader(0xFFFF, 1, 0), BlockText(t), colours,
                              DWText("{97B12751-243C-4334-AD22-D6ABF73F1492}")}));
       }},
      {"contacts request",
       [](TRawPkt& p, const std::string& t, uint16_t& seq) {
         CreateCLI_SENDCONTACTS_REQ(p, 3, kPeer, t, seq);
       },
       [&](const std::string& t) {
         return type2(3, Cat({BlockHeader(0xFFFF, 0x1A, 0), BlockText(""),
                              PluginHeader(kContactsId, 0x0200, "Request For Contacts", kContactsTail),
                              Writer().LE32(uint32_t(t.size() + 4)).Take(), DWText(t)}));
       }},
      {"authorization refused",
       [](TRawPkt& p, const std::string& t, uint16_t& seq) { CreateCLI_AUTHORIZE(p, kPeer, 0, t, seq); },
       [&](const std::string& t) {
         return Snac(0x13, 0x1A, Writer().LStr(peer).U8(0).WStr(t).BE16(0).Take());
       }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const size_t max = kMaxMessageData - (k.frame("x").size() - 1);
    // Long messages still fit: only the server's and the frame's own bytes are kept free.
    EXPECT_GT(max, 7500u);
    for (size_t n : {max - 1, max, max + 1, max + 200, size_t(9000), size_t(70000)}) {
      SCOPED_TRACE(n);
      const std::string text = Pattern(n);
      TRawPkt p;
      uint16_t seq = 9;
      k.build(p, text, seq);
      const Bytes expected = k.frame(text.substr(0, std::min(n, max)));
      EXPECT_LE(expected.size(), kMaxMessageData);
      EXPECT_EQ(Diff(Of(p), oscartest::Flap(2, 9, expected)), "");
    }
  }

  // An acceptance echoes the request's description and file name, filled in
  // that order.
  auto acceptance = [&](const std::string& description, const std::string& fileName) {
    const Bytes data =
        Writer().Raw(DWText(description)).BE16(0).BE16(0).LNTS(fileName).LE32(70000).LE32(0).Take();
    const Bytes block = Cat({BlockHeader(0x3333, 0x1A, 0), BlockText(""),
                             PluginHeader(kFileId, 0, "File Transfer", kFileTail),
                             Writer().LE32(uint32_t(data.size())).Take(), data});
    return Snac(4, 6,
                Writer()
                    .BE32(0xAABBCCDD)
                    .BE16(0x1122)
                    .BE32(2)
                    .LStr(peer)
                    .TLV(5, Writer()
                                .BE16(0)
                                .BE32(0xAABBCCDD)
                                .BE16(0x1122)
                                .BE16(0)
                                .Raw(kCap2)
                                .TLV16(0x0A, 2)
                                .TLV(0x0F, Bytes{})
                                .TLV(0x2711, block)
                                .Take())
                    .TLV(3, Bytes{})
                    .Take());
  };
  auto refusal = [&](const std::string& reason, const std::string& description, const std::string& fileName) {
    const Bytes data =
        Writer().Raw(DWText(description)).BE16(0).BE16(0).LNTS(fileName).LE32(70000).LE32(0).Take();
    return Snac(4, 0x0B,
                Cat({Writer().BE32(0xAABBCCDD).BE16(0x1122).BE16(0).BE16(2).LStr(peer).BE16(3).Take(),
                     BlockHeader(0x3333, 0x1A, 0, 1), BlockText(reason),
                     PluginHeader(kFileId, 0, "File Transfer", kFileTail),
                     Writer().LE32(uint32_t(data.size())).Take(), data}));
  };
  // Room for the texts together, the file name counted with its terminator.
  const size_t both = kMaxMessageData - (acceptance("", "x").size() - 1);
  const struct {
    size_t description, fileName;
    std::string sentDescription, sentFileName;
  } files[] = {
      {both - 5, 5, Pattern(both - 5), Pattern(5)},
      {both - 4, 5, Pattern(both - 4), Pattern(4)},
      {both, 5, Pattern(both), ""},
      {9000, 9000, Pattern(both), ""},
      {3, 9000, Pattern(3), Pattern(both - 3)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(std::to_string(f.description) + " " + std::to_string(f.fileName));
    TFTRequestRec big = rec;
    big.Description = Pattern(f.description);
    big.FileName = Pattern(f.fileName);
    TRawPkt p;
    uint16_t seq = 9;
    CreateCLI_SENDMSG_FILEACK(p, big, seq);
    const Bytes expected = acceptance(f.sentDescription, f.sentFileName);
    EXPECT_LE(expected.size(), kMaxMessageData);
    EXPECT_EQ(Diff(Of(p), oscartest::Flap(2, 9, expected)), "");
  }

  // A refusal's own reason comes first, then the texts of the request it echoes.
  const size_t all = kMaxMessageData - (refusal("", "", "x").size() - 1);
  const struct {
    size_t reason;
    std::string sentReason, sentDescription, sentFileName;
  } refusals[] = {
      {all - 9, Pattern(all - 9), "docs", "b.zip"},
      {all - 8, Pattern(all - 8), "docs", "b.zi"},
      {all - 5, Pattern(all - 5), "docs", "b"},
      {all - 4, Pattern(all - 4), "docs", ""},
      {all - 3, Pattern(all - 3), "doc", ""},
      {all, Pattern(all), "", ""},
      {20000, Pattern(all), "", ""},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.reason);
    TRawPkt p;
    uint16_t seq = 9;
    CreateCLI_SENDMSG_FILEDECLINE(p, rec, Pattern(r.reason), seq);
    const Bytes expected = refusal(r.sentReason, r.sentDescription, r.sentFileName);
    EXPECT_LE(expected.size(), kMaxMessageData);
    EXPECT_EQ(Diff(Of(p), oscartest::Flap(2, 9, expected)), "");
  }
}

// A contacts message too long for one frame carries the leading contacts that
// fit, each whole, and counts only those.
TEST(MessageFrames, ContactsThatDoNotFitAreLeftOut) {
  auto frame = [](const std::string& text) {
    return Snac(
        4, 6,
        Writer()
            .BE32(0)
            .BE16(4)
            .BE32(2)
            .LStr("4000000002")
            .TLV(5, Writer()
                        .BE16(0)
                        .BE32(0)
                        .BE16(4)
                        .BE16(0)
                        .Raw(kCap2)
                        .TLV16(0x0A, 1)
                        .TLV(0x0F, Bytes{})
                        .TLV(0x2711, Cat({BlockHeader(0xFFFF, 0x1A, 0), BlockText(""),
                                          PluginHeader(kContactsId, 0, "Contacts", kContactsTail),
                                          Writer().LE32(uint32_t(text.size() + 4)).Take(), DWText(text)}))
                        .Take())
            .TLV(3, Bytes{})
            .Take());
  };
  const size_t room = kMaxMessageData - frame("").size();
  TStringList all;
  for (int i = 0; i < 600; ++i) all.Add(std::to_string(100000 + i) + "=nick" + std::to_string(i));
  // The longest leading part of the list whose text fits, found the slow way.
  TStringList fits;
  while (fits.Count() < all.Count()) {
    TStringList next;
    next.Assign(&fits);
    next.Add(all.Strings(fits.Count()));
    if (MakeContactsStr(&next).size() > room) break;
    fits.Add(all.Strings(fits.Count()));
  }
  ASSERT_GT(fits.Count(), 300);
  ASSERT_LT(fits.Count(), all.Count());

  TRawPkt p;
  uint16_t seq = 1;
  CreateCLI_SENDCONTACTS(p, 4, kPeer, &all, seq);
  const std::string sent = MakeContactsStr(&fits);
  EXPECT_EQ(Diff(Of(p), oscartest::Flap(2, 1, frame(sent))), "");
  TStringList parsed;
  ParseContacts(sent, &parsed);
  EXPECT_EQ(parsed.Count(), fits.Count());
  EXPECT_EQ(sent.substr(0, 4), std::to_string(fits.Count()) + "\xFE");

  // A list that fits goes whole.
  CreateCLI_SENDCONTACTS(p, 4, kPeer, &fits, seq);
  EXPECT_EQ(Diff(Of(p), oscartest::Flap(2, 2, frame(sent))), "");
}

TEST(MessageFrames, AuthorizationAnswer) {
  TRawPkt p;
  uint16_t seq = 7;
  CreateCLI_AUTHORIZE(p, 4000000002u, 1, "ignored", seq);
  EXPECT_EQ(ToHex(Of(p)),
            ToHex(oscartest::Flap(
                2, 7, Snac(0x13, 0x1A, Writer().LStr("4000000002").U8(1).WStr("").BE16(0).Take()))));
  CreateCLI_AUTHORIZE(p, 12, 0, "not you", seq);
  EXPECT_EQ(ToHex(Of(p)),
            ToHex(oscartest::Flap(
                2, 8, Snac(0x13, 0x1A, Writer().LStr("12").U8(0).WStr("not you").BE16(0).Take()))));
}

TEST(ContactsText, MakeAndParse) {
  TStringList in;
  for (const char* l : {"111=Ann", "222=", "=nobody", "333"}) in.Add(l);
  const std::string text = MakeContactsStr(&in);
  EXPECT_EQ(text,
            "3\xFE"
            "111\xFE"
            "Ann\xFE"
            "222\xFE"
            "222\xFE"
            "333\xFE"
            "333\xFE");
  TStringList out;
  ParseContacts(text, &out);
  EXPECT_EQ(out.Text(), "111=Ann\r\n222=222\r\n333=333\r\n");

  const struct {
    std::string text;
    std::string lines;
  } cases[] = {
      {"", ""},
      {"no separator", ""},
      {"1\xFE", ""},
      {"1\xFE"
       "5",
       ""},
      {"1\xFE"
       "5\xFE"
       "nick",
       ""},  // the pair lacks its closing separator
      {"2\xFE\xFE"
       "nick\xFE"
       "6\xFE\xFE",
       ""},  // empty fields
      {"9\xFE"
       "7\xFE"
       "x\xFE"
       "8\xFE"
       "y\xFE",
       "7=x\r\n8=y\r\n"},  // the count is not used
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList l;
    ParseContacts(c.text, &l);
    EXPECT_EQ(l.Text(), c.lines);
  }
  TStringList empty;
  EXPECT_EQ(MakeContactsStr(&empty), "0\xFE");
}

}  // namespace
}  // namespace icqtest
