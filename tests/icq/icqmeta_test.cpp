// The meta channel: framing of requests, the exact bytes of every request for
// given criteria, and the parsing of replies (pages of users, not-found
// replies, full and short information matched to their requests, results of
// changes), including every reply cut short at every byte.
#include "icq/icqmeta.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/icq/clientfixture.h"
#include "tests/servers/wire.h"

namespace {

using namespace icq;
using oscartest::Bytes;
using oscartest::Hex;
using oscartest::ToHex;
using oscartest::Writer;

Bytes Of(const TRawPkt& p) {
  return Bytes(p.Data, p.Data + p.Len);
}

// Both sequence counters are passed by reference. The frame is built with their current values,
// and each counter is then advanced by one, as the checks after each call show.
TEST(MetaFrameTest, FrameAroundTheChunkAndSequences) {
  TRawPkt p;
  uint16_t flap = 0x0102, meta = 2;
  const Bytes data = Hex("B204 D2040000");
  CreateCLI_TOICQSRV(p, 4000000001u, 2000, data.data(), uint16_t(data.size()), flap, meta);
  // The expected frame traced: FLAP 2A, channel 02, sequence 0102 and length 0x1E = 30 bytes of
  // SNAC. Then SNAC 15/02 with request id 00010002, and TLV 1 of 16 bytes. Inside it come the LE16
  // chunk length 14, UIN 4000000001 as the LE bytes 01286BEE, command 2000 (D007), meta sequence 2
  // and the 6 data bytes; 14 + 2 = 16 and 10 + 4 + 16 = 30.
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("2A 02 0102 001E  0015 0002 0000 00010002  0001 0010"
                                    "  0E00 01286BEE D007 0200 B204 D2040000")));
  EXPECT_EQ(flap, 0x0103);
  EXPECT_EQ(meta, 3);

  // Only the first request after a log-in carries the request id; a request
  // without data is the chunk alone.
  CreateCLI_TOICQSRV(p, 4000000001u, 60, nullptr, 0, flap, meta);
  // Without data the chunk is 8 bytes (UIN, command 60 as 3C00, sequence 3), so the TLV is 10
  // bytes, the SNAC 24 (0x18), and the request id field is zero.
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("2A 02 0103 0018  0015 0002 0000 00000000  0001 000A"
                                    "  0800 01286BEE 3C00 0300")));
  EXPECT_EQ(meta, 4);

  // Both sequences wrap.
  flap = 0xFFFF;
  meta = 0xFFFF;
  CreateCLI_TOICQSRV(p, 1, 62, nullptr, 0, flap, meta);
  EXPECT_EQ(flap, 0);
  EXPECT_EQ(meta, 0);
  // Skipping the 6-byte FLAP header leaves the SNAC that ParseMetaRequest reads.
  auto req = oscartest::ParseMetaRequest(Bytes(p.Data + 6, p.Data + p.Len));
  ASSERT_TRUE(req);
  EXPECT_EQ(req->seq, 0xFFFF);
  EXPECT_EQ(req->command, 62);
}

// 9000 bytes cannot fit in one raw packet. The frame is filled to kRawPktSize, and every nested
// length must describe the cut frame rather than the requested size.
TEST(MetaFrameTest, OversizedDataIsCutWithConsistentLengths) {
  std::vector<uint8_t> data(9000, 0x41);
  TRawPkt p;
  uint16_t flap = 0, meta = 5;
  CreateCLI_TOICQSRV(p, 7, 2000, data.data(), uint16_t(data.size()), flap, meta);
  EXPECT_EQ(p.Len, kRawPktSize);
  const Bytes frame = Of(p);
  oscartest::Reader r(frame);
  // Skips the FLAP start byte, channel and sequence to reach the FLAP length, which leaves out the
  // 6-byte FLAP header.
  r.Skip(4);
  EXPECT_EQ(r.BE16(), kRawPktSize - 6);
  // Skips the SNAC family, subtype, flags and request id (10 bytes) to reach TLV 1.
  r.Skip(10);
  EXPECT_EQ(r.BE16(), 1);
  // The TLV length leaves out the 10 SNAC bytes and its own 4-byte header. The LE16 chunk length
  // read next is 2 less again, leaving out itself.
  EXPECT_EQ(r.BE16(), kRawPktSize - 6 - 10 - 4);
  EXPECT_EQ(r.LE16(), kRawPktSize - 6 - 10 - 4 - 2);
}

// Names are looked up by command and subcommand together: subcommand 1375 is named under command
// 2000 but not under 2010, and 430 the other way round.
TEST(MetaFrameTest, NamesOfCommandsAndSubcommands) {
  EXPECT_EQ(SrvMetaToStr(2000, 1375), "CLI_SEARCHBYPERSINF");
  EXPECT_EQ(SrvMetaToStr(2000, 5250), "CLI_SENDSMS");
  EXPECT_EQ(SrvMetaToStr(2010, 430), "SRV_METALAST");
  EXPECT_EQ(SrvMetaToStr(2010, 1), "SRV_SMSREFUSED");
  EXPECT_EQ(SrvMetaToStr(2010, 1375), "");
  EXPECT_EQ(SrvMetaToStr(2000, 430), "");
  // Commands 60, 62, 0x41 and 0x42 are named with subcommand 0, while command 7 has no name and
  // gives the empty string.
  EXPECT_EQ(SrvMetaToStr(60, 0), "CLI_REQOFFLINEMSGS");
  EXPECT_EQ(SrvMetaToStr(62, 0), "CLI_ACKOFFLINEMSGS");
  EXPECT_EQ(SrvMetaToStr(0x41, 0), "SRV_OFFLINEMSG");
  EXPECT_EQ(SrvMetaToStr(0x42, 0), "SRV_DONEOFFLINEMSGS");
  EXPECT_EQ(SrvMetaToStr(7, 0), "");
}

// ---- the component against the scripted server

using icqtest::ClientFixture;
using icqtest::kUin;
using oscartest::OutFrame;
using oscartest::Side;
using oscartest::SnacFrame;

// A second UIN, whose LE bytes 02286BEE appear in the expected bodies and replies below.
constexpr uint32_t kOther = 4000000002u;
constexpr uint16_t kFirstSeq = 2;  // the meta sequence right after a log-in

// A meta request as the server must see it, built here from the bytes up.
Bytes ExpectedRequest(uint16_t seq, uint16_t subcommand, const Bytes& body) {
  // The chunk holds own UIN, command 2000, sequence and subcommand, all little-endian, then the
  // body. The TLV length counts the chunk plus its LE16 length prefix, and the SNAC request id is
  // 0x00010002 only for sequence 2, as in the first frame test.
  Writer chunk;
  chunk.LE32(kUin).LE16(2000).LE16(seq).LE16(subcommand).Raw(body);
  Writer tlv;
  tlv.BE16(1).BE16(uint16_t(chunk.size() + 2)).LE16(uint16_t(chunk.size())).Raw(chunk.bytes());
  return oscartest::Snac(0x15, 2, tlv.bytes(), 0, seq == 2 ? 0x00010002 : 0);
}

// A meta reply frame for the logged-in client.
OutFrame Reply(uint16_t seq, uint16_t subcommand, const Bytes& data) {
  // 0x07DA is command 2010, under which SrvMetaToStr names reply subcommands such as 430. The
  // subcommand goes little-endian in front of the data.
  return SnacFrame(0x15, 3,
                   oscartest::MetaReply(kUin, 0x07DA, seq, Writer().LE16(subcommand).Raw(data).Take()));
}

// One user of a search reply.
Bytes UserRecord(uint32_t uin, const std::string& nick, const std::string& first, const std::string& last,
                 const std::string& email, uint8_t auth, uint16_t status, uint8_t gender, uint8_t age) {
  // Holds the UIN, four LNTS texts, the auth byte, LE16 status, gender and age, wrapped in the
  // 0x0A result byte and an LE16 record length: the layout the search-reply tests cut apart.
  Writer rec;
  rec.LE32(uin).LNTS(nick).LNTS(first).LNTS(last).LNTS(email).U8(auth).LE16(status).U8(gender).U8(age);
  return Writer().U8(0x0A).LE16(uint16_t(rec.size())).Raw(rec.bytes()).Take();
}

// Puts the separator only between items, so an empty list gives the empty string and empty items
// leave adjacent separators, as in "found 103|||||…".
std::string Join(const std::vector<std::string>& parts, char sep = '|') {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(1, sep) : "") + parts[i];
  return out;
}

// Flattens a string list into one comma-separated field, so list events still fit the '|' layout.
std::string Items(const TStringList* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->Count(); ++i) items.push_back(list->Strings(i));
  return Join(items, ',');
}

class MetaTest : public ClientFixture {
 protected:
  // Handlers are bound before the log-in so no reply finds them unset. The log-in's own events are
  // then cleared, so each test sees only what it causes.
  void SetUp() override {
    BindMeta();
    ASSERT_TRUE(LogIn());
    events.clear();
  }

  // Each handler logs its event name, then every argument joined with '|', numbers through
  // to_string and booleans as 0 or 1. One string thus shows the whole event in its field order.
  void BindMeta() {
    using std::to_string;
    icq::DUVIZozuza* c = client.get();
    c->OnUserFound = [this](TObject*, const AnsiString& uin, const AnsiString& nick, const AnsiString& first,
                            const AnsiString& last, const AnsiString& email, uint16_t status, uint8_t gender,
                            uint8_t age, bool complete, bool authorize) {
      Log("found " + Join({uin, nick, first, last, email, to_string(status), to_string(gender),
                           to_string(age), to_string(complete), to_string(authorize)}));
    };
    c->OnUserNotFound = [this](TObject*) { Log("notfound"); };
    c->OnUserGeneralInfo = [this](TObject*, const AnsiString& uin, const AnsiString& nick,
                                  const AnsiString& first, const AnsiString& last, const AnsiString& email,
                                  const AnsiString& city, const AnsiString& state, const AnsiString& phone,
                                  const AnsiString& fax, const AnsiString& street, const AnsiString& cell,
                                  const AnsiString& zip, const AnsiString& country, uint8_t tz,
                                  bool publish) {
      Log("general " + Join({uin, nick, first, last, email, city, state, phone, fax, street, cell, zip,
                             country, to_string(tz), to_string(publish)}));
    };
    c->OnUserWorkInfo = [this](TObject*, const AnsiString& uin, const AnsiString& city,
                               const AnsiString& state, const AnsiString& phone, const AnsiString& fax,
                               const AnsiString& address, const AnsiString& zip, const AnsiString& country,
                               const AnsiString& company, const AnsiString& department,
                               const AnsiString& position, const AnsiString& occupation,
                               const AnsiString& homePage) {
      Log("work " + Join({uin, city, state, phone, fax, address, zip, country, company, department, position,
                          occupation, homePage}));
    };
    c->OnUserInfoMore = [this](TObject*, const AnsiString& uin, uint16_t age, uint8_t gender,
                               const AnsiString& homePage, uint16_t year, uint16_t month, uint16_t day,
                               const AnsiString& l1, const AnsiString& l2, const AnsiString& l3) {
      Log("more " + Join({uin, to_string(age), to_string(gender), homePage, to_string(year), to_string(month),
                          to_string(day), l1, l2, l3}));
    };
    c->OnUserInfoAbout = [this](TObject*, const AnsiString& uin, const AnsiString& about) {
      Log("about " + Join({uin, about}));
    };
    // The lists arrive as unique_ptr, so each handler owns them and they are freed when the lambda
    // returns.
    c->OnUserInfoMoreEmails = [this](TObject*, const AnsiString& uin, std::unique_ptr<TStringList> emails) {
      Log("emails " + Join({uin, Items(emails.get())}));
    };
    c->OnUserInfoInterests = [this](TObject*, const AnsiString& uin, std::unique_ptr<TStringList> interests) {
      Log("interests " + Join({uin, Items(interests.get())}));
    };
    c->OnUserInfoBackground = [this](TObject*, const AnsiString& uin, std::unique_ptr<TStringList> pasts,
                                     std::unique_ptr<TStringList> affiliations) {
      Log("background " + Join({uin, Items(pasts.get()), Items(affiliations.get())}));
    };
    c->OnUserInfoShort = [this](TObject*, const AnsiString& uin, const AnsiString& nick,
                                const AnsiString& first, const AnsiString& last, const AnsiString& email,
                                bool found, bool authRequired) {
      Log("short " + Join({uin, nick, first, last, email, to_string(found), to_string(authRequired)}));
    };
    c->OnInfoChanged = [this](TObject*, icq::TInfoType type, bool ok) {
      Log("changed " + Join({to_string(int(type)), to_string(ok)}));
    };
    c->OnAuthorizationChangedOk = [this](TObject*) { Log("authok"); };
    c->OnUnregisterOk = [this](TObject*) { Log("unregok"); };
    c->OnUnregisterBadPassword = [this](TObject*) { Log("unregbad"); };
  }

  // Runs a request and returns the data of the one frame it sent.
  Bytes Sent(const std::function<void()>& request) {
    // Counting BOS frames first lets the wait tell a new frame from earlier ones. If none arrives
    // in time an empty vector is returned, and the caller's hex comparison fails.
    const size_t before = server.FramesOn(Side::Bos).size();
    request();
    if (!WaitUntil([&] { return server.FramesOn(Side::Bos).size() > before; })) return {};
    const auto frames = server.FramesOn(Side::Bos);
    // A request must produce exactly one frame, on FLAP channel 2.
    EXPECT_EQ(frames.size(), before + 1);
    EXPECT_EQ(frames[before].frame.channel, 2);
    return frames[before].frame.data;
  }
};

// Runs every request kind once on a fresh log-in, checking its body byte for byte and that each
// one advances the meta sequence by one, starting from 2.
TEST_F(MetaTest, EveryRequestExactly) {
  icq::DUVIZozuza& c = *client;
  // The unregister body starts with the client's own UIN, little-endian.
  const Bytes ownUin = Writer().LE32(kUin).Take();
  const struct {
    const char* name;
    std::function<void()> call;
    // SetSelfInfoMore(30, 5, …) sends age 30 as 1E00, gender 5 as 00, year 1990 as C607 and day 17
    // as 11. English and Russian go as 0C and 26, the codes the full-information test maps back to
    // those names.
    uint16_t subcommand;
    // ChangePassword sends an LNTS: "pw" as length 3 with pw and NUL, "" as length 1 and the NUL
    // alone. ChangePasswordPtr counts the given bytes, so "a\0c" keeps its inner NUL (length 4),
    // and 0 bytes give just 0000 with no terminator. SetAuthorization's first byte is 0 when
    // authorization is required; its second is the web-aware flag.
    Bytes body;
  } cases[] = {
      {"info", [&] { c.RequestInfo(1234); }, 1202, Hex("D2040000")},
      {"short info", [&] { c.RequestInfoShort(kOther); }, 1210, Hex("02286BEE")},
      {"by uin", [&] { c.SearchByUIN(kOther); }, 1385, Hex("3601 0400 02286BEE")},
      {"by mail", [&] { c.SearchByMail("a@b.c"); }, 1395, Hex("5E01 0800 0600 61406 22E63 00")},
      {"by empty mail", [&] { c.SearchByMail(""); }, 1395, Hex("5E01 0000")},
      {"by name", [&] { c.SearchByName("Ann", "", "Bo", ""); }, 1375,
       Hex("4001 0600 0400 416E6E00  5401 0500 0300 426F00")},
      {"by name, all four", [&] { c.SearchByName("A", "B", "C", "D"); }, 1375,
       Hex("4001 0400 0200 4100  4A01 0400 0200 4200  5401 0400 0200 4300  5E01 0400 0200 4400")},
      {"by no name", [&] { c.SearchByName("", "", "", ""); }, 1375, {}},
      {"random", [&] { c.SearchRandom(7); }, 1870, Hex("0700")},
      {"white pages, every criterion",
       [&] {
         // Ages 18 and 30 go as one pair, 1200 1E00. Germany goes as country code 49 (3100), the
         // affiliation with its keywords as code 201 (C900) followed by an LNTS, and online only
         // as the last key, bytes 3002, with value 01.
         c.SearchWhitePages("F", "L", "N", "E", 18, 30, 2, "English", "C", "Germany", "Co", "D", "P", "Home",
                            "Charity Org.", "kw", "College", "", "K", true);
       },
       1375,
       Hex("4001 0400 0200 4600  4A01 0400 0200 4C00  5401 0400 0200 4E00  5E01 0400 0200 4500"
           "  7C01 0100 02  6801 0400 1200 1E00  9001 0400 0200 4300  A401 0200 3100  8601 0200 0C00"
           "  AE01 0500 0300 436F00  B801 0400 0200 4400  CC01 0200 0C00  C201 0400 0200 5000"
           "  D601 0400 2E01 0000  FE01 0700 C900 0300 6B7700  2602 0400 0200 4B00  3002 0100 01")},
      {"white pages, nothing",
       [&] {
         // With nothing given, not even the online flag, the body is empty.
         c.SearchWhitePages("", "", "", "", 0, 0, 0, "", "", "", "", "", "", "", "", "", "", "", "", false);
       },
       1375,
       {}},
      {"white pages, online only",
       [&] {
         // The online flag alone still makes a one-criterion body.
         c.SearchWhitePages("", "", "", "", 0, 0, 0, "", "", "", "", "", "", "", "", "", "", "", "", true);
       },
       1375, Hex("3002 0100 01")},
      // Out of range or unknown: gender 3, one age bound missing, names not in
      // the tables (the keywords go with their code); a past without keywords.
      {"white pages, out of range",
       [&] {
         // Only the past survives, as code 300 with an empty keyword text; the unknown names,
         // gender 3 and the lone lower age send nothing.
         c.SearchWhitePages("", "", "", "", 18, 0, 3, "Klingon", "", "Atlantis", "", "", "", "Pirate",
                            "Guild", "kw", "Elementary School", "", "", false);
       },
       1375, Hex("D601 0400 2C01 0000")},
      {"white pages, no lower age",
       [&] {
         // A zero upper or lower bound drops the age pair altogether, while gender 1 is still
         // sent.
         c.SearchWhitePages("", "", "", "", 0, 30, 1, "", "", "", "", "", "", "", "", "", "", "", "", false);
       },
       1375, Hex("7C01 0100 01")},
      // Any two non-zero bounds are sent as they are, the largest included:
      // only a zero bound means "no age".
      {"white pages, widest ages",
       [&] {
         c.SearchWhitePages("", "", "", "", 65535, 65535, 0, "", "", "", "", "", "", "", "", "", "", "", "",
                            false);
       },
       1375, Hex("6801 0400 FFFF FFFF")},
      {"general",
       [&] {
         // The state "Texas" is cut to three characters plus its NUL (length 4), and USA goes as
         // LE16 1, followed by the time-zone byte F6 and publish 01. An unknown country such as
         // Atlantis gives 0000.
         c.SetSelfInfoGeneral("n", "f", "l", "e", "c", "Texas", "1", "2", "s", "3", "z", "USA", 0xF6, true);
       },
       1002,
       Hex("0200 6E00 0200 6600 0200 6C00 0200 6500 0200 6300 0400 546578 00 0200 3100 0200 3200 0200 7300"
           " 0200 3300 0200 7A00 0100 F6 01")},
      {"general, empty",
       [&] { c.SetSelfInfoGeneral("", "", "", "", "", "", "", "", "", "", "", "Atlantis", 0, false); }, 1002,
       Hex("0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 00 00")},
      {"more", [&] { c.SetSelfInfoMore(30, 5, "h", 1990, 5, 17, "English", "Russian", ""); }, 1021,
       Hex("1E00 00 0200 6800 C607 05 11 0C 26 00")},
      {"about", [&] { c.SetSelfInfoAbout("hi"); }, 1030, Hex("0300 686900")},
      {"password", [&] { c.ChangePassword("pw"); }, 1070, Hex("0300 707700")},
      {"empty password", [&] { c.ChangePassword(""); }, 1070, Hex("0100 00")},
      {"password bytes", [&] { c.ChangePasswordPtr("a\0c", 3); }, 1070, Hex("0400 610063 00")},
      {"no password bytes", [&] { c.ChangePasswordPtr("abc", 0); }, 1070, Hex("0000")},
      {"unregister", [&] { c.UnregisterUIN("pw"); }, 1220,
       Writer().Raw(ownUin).Raw(Hex("0300 707700")).Take()},
      {"authorization required", [&] { c.SetAuthorization(true, false); }, 1060, Hex("00 00 0100")},
      {"no authorization, web aware", [&] { c.SetAuthorization(false, true); }, 1060, Hex("01 01 0100")},
  };
  // The first request here is the first meta request after SetUp's log-in, so it carries sequence
  // 2 and the request id.
  uint16_t seq = kFirstSeq;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ToHex(Sent(k.call)), ToHex(ExpectedRequest(seq, k.subcommand, k.body)));
    // MetaSeq reports the next sequence to use, one past the one just sent.
    EXPECT_EQ(client->MetaSeq(), ++seq);
  }
  EXPECT_TRUE(server.Unexpected().empty());
}

// Both kinds of request share one meta sequence (2, 3, then 4) but go into separate "sequence=UIN"
// lists, from which the reply handlers take the user.
TEST_F(MetaTest, InformationRequestsAreMappedBySequence) {
  client->RequestInfo(1234);
  client->RequestInfo(kOther);
  client->RequestInfoShort(99);
  EXPECT_EQ(client->InfoRequests()->Text(), "2=1234\r\n3=4000000002\r\n");
  EXPECT_EQ(client->ShortInfoRequests()->Text(), "4=99\r\n");
  EXPECT_EQ(client->MetaSeq(), 5);
}

// After log-off, requests must send nothing, consume no sequence and leave no lines in either
// list.
TEST_F(MetaTest, NoRequestWhileLoggedOff) {
  client->LogOff();
  ASSERT_TRUE(WaitFor("logoff"));
  // The log-off frame is on its way until the server sees the connection end.
  ASSERT_TRUE(WaitUntil([&] { return server.ClientClosed(Side::Bos, 0); }));
  // SentCount is taken only once the server has seen the connection close, so nothing late from
  // the log-off is counted as a request.
  const size_t before = SentCount();
  const uint16_t seq = client->MetaSeq();
  client->RequestInfo(1);
  client->RequestInfoShort(1);
  client->SearchByUIN(1);
  client->SearchByMail("x");
  client->SearchByName("a", "b", "c", "d");
  client->SearchRandom(1);
  client->SearchWhitePages("a", "", "", "", 0, 0, 0, "", "", "", "", "", "", "", "", "", "", "", "", true);
  client->SetSelfInfoGeneral("", "", "", "", "", "", "", "", "", "", "", "", 0, false);
  client->SetSelfInfoMore(0, 0, "", 0, 0, 0, "", "", "");
  client->SetSelfInfoAbout("");
  client->ChangePassword("x");
  client->ChangePasswordPtr("x", 1);
  client->UnregisterUIN("x");
  client->SetAuthorization(true, true);
  EXPECT_EQ(client->MetaSeq(), seq);
  EXPECT_EQ(client->InfoRequests()->Count(), 0);
  EXPECT_EQ(client->ShortInfoRequests()->Count(), 0);
  EXPECT_EQ(SentCount(), before);
}

// 420 replies are users with more to come (complete 0); the 430 reply is the page's last user
// (complete 1), and its trailing LE32 count does not appear in the event. The auth byte maps 0 to
// authorize 1, and 1 or 2 to 0. Status 0xFFFF comes through as 65535. The 430 for sequence 6 is
// reported too: search replies are not matched to requests.
TEST_F(MetaTest, PagesOfUsersEndWithTheLastUser) {
  const Bytes last = Writer().Raw(UserRecord(103, "", "", "", "", 0, 0, 0, 0)).LE32(17).Take();
  Deliver({Reply(5, 420, UserRecord(101, "nick", "First", "Last", "a@b", 0, 1, 2, 33)),
           Reply(5, 420, UserRecord(4000000002u, "n2", "", "", "", 1, 0xFFFF, 1, 255)), Reply(5, 430, last),
           Reply(6, 430, UserRecord(104, "x", "", "", "", 2, 0, 0, 0))});
  EXPECT_EQ(events, (std::vector<std::string>{"found 101|nick|First|Last|a@b|1|2|33|0|1",
                                              "found 4000000002|n2||||65535|1|255|0|0",
                                              "found 103|||||0|0|0|1|1", "found 104|x||||0|0|0|1|0"}));
}

// A result byte other than 0x0A (0x32, 0x14) on 420, 430 or 870 gives notfound. An 870 with 0x0A
// and a whole non-zero UIN gives a complete found carrying only the UIN.
TEST_F(MetaTest, NotFoundAndRandomSearchReplies) {
  Deliver({Reply(2, 420, Hex("32")), Reply(2, 430, Hex("14")), Reply(2, 870, Hex("32")),
           Reply(2, 870, Hex("0A 02286BEE")), Reply(2, 870, Hex("0A 0228")),
           Reply(2, 870, Hex("0A 00000000"))});
  EXPECT_EQ(events,
            (std::vector<std::string>{"notfound", "notfound", "notfound", "found 4000000002|||||0|0|0|1|0",
                                      // no user without a whole UIN, nor UIN 0
                                      "notfound", "notfound"}));
}

// Records that hold no whole user: a 420 is no user at all; a 430 still ends
// the page, with an empty UIN. Never a UIN 0 or texts shifted into the wrong
// fields.
TEST_F(MetaTest, SearchRecordsWithoutAWholeUser) {
  // A 430 without a whole user still ends the page, as this event with an empty UIN and complete
  // 1.
  const std::string pageEnd = "found |||||0|0|0|1|0";
  // The whole record; its first 3 bytes, the 0x0A result byte and the LE16 length, are what the
  // next line leaves out.
  const Bytes whole = UserRecord(101, "nick", "First", "Last", "a@b", 0, 1, 2, 33);
  // The record's own bytes, behind the result byte and the length.
  const Bytes user(whole.begin() + 3, whole.end());
  // Pairs any record length with any bytes, so the length can disagree with what follows.
  auto record = [](uint16_t len, const Bytes& bytes) {
    return Writer().U8(0x0A).LE16(len).Raw(bytes).Take();
  };
  const struct {
    const char* name;
    // Worked lengths: the "UIN 0" record is 17 bytes (UIN 4, four empty LNTS at 2 each, auth 1,
    // status 2, gender 1, age 1). In "length short of the texts" the UIN and LNTS "nick" hold 4 +
    // 2 + 5 = 11 bytes, but the length says 8, stopping inside the nick.
    Bytes data;
  } cases[] = {
      {"success and nothing more", Hex("0A")},
      {"record length cut", Hex("0A 15")},
      {"length and no record", Hex("0A 1500")},
      {"length 0", record(0, {})},
      {"UIN cut", record(4, Hex("D204"))},
      {"UIN 0 and empty texts", record(17, Writer().LE32(0).Zeros(8).U8(0).LE16(0).U8(0).U8(0).Take())},
      // The count of users left, read as a text length, would shift the texts.
      {"length short of the texts",
       Writer().Raw(record(8, Writer().LE32(101).LNTS("nick").Take())).LE32(0x00050006).Take()},
      {"length longer than the reply", record(uint16_t(user.size() + 1), user)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // The same data goes as a 420 and as a 430: the 420 must raise nothing, the 430 only the page
    // end.
    Deliver({Reply(5, 420, c.data), Reply(5, 430, c.data)});
    EXPECT_EQ(events, std::vector<std::string>{pageEnd});
  }
  // A whole record cut at every byte: the same, and the whole one is the user.
  for (size_t n = 0; n <= user.size(); ++n) {
    SCOPED_TRACE(n);
    events.clear();
    // long(n) gives the iterator offset a signed type.
    const Bytes cut(user.begin(), user.begin() + long(n));
    Deliver({Reply(5, 420, record(uint16_t(user.size()), cut)), Reply(5, 430, record(uint16_t(n), cut))});
    if (n < user.size()) {
      EXPECT_EQ(events, std::vector<std::string>{pageEnd});
    } else {
      EXPECT_EQ(events, (std::vector<std::string>{"found 101|nick|First|Last|a@b|1|2|33|0|1",
                                                  "found 101|nick|First|Last|a@b|1|2|33|1|1"}));
    }
  }
}

// The first request gets sequence 2 for UIN 1111, the second sequence 3 for 2222. Replies arrive
// mixed, and each event names the UIN its sequence was mapped to.
TEST_F(MetaTest, FullInformationOfTwoInterleavedRequests) {
  client->RequestInfo(1111);
  client->RequestInfo(2222);
  // Traced to the event: country 49 shows as Germany, time zone 0xFA as 250 and the publish byte 1
  // as 1.
  const Bytes general = Writer()
                            .U8(0x0A)
                            .LNTS("nick")
                            .LNTS("first")
                            .LNTS("last")
                            .LNTS("e@x")
                            .LNTS("city")
                            .LNTS("TX")
                            .LNTS("555")
                            .LNTS("556")
                            .LNTS("street")
                            .LNTS("cell")
                            .LNTS("zip")
                            .LE16(49)
                            .U8(0xFA)
                            .U8(1)
                            .Take();
  // Country 7 shows as Russia and occupation 5 as Computers.
  const Bytes work = Writer()
                         .U8(0x0A)
                         .LNTS("wc")
                         .LNTS("ws")
                         .LNTS("wp")
                         .LNTS("wf")
                         .LNTS("addr")
                         .LNTS("wz")
                         .LE16(7)
                         .LNTS("Corp")
                         .LNTS("Dept")
                         .LNTS("Boss")
                         .LE16(5)
                         .LNTS("http://w")
                         .Take();
  // Age 40, gender 2, birth 1970-12-31, then language codes 12 and 38 as English and Russian, and
  // 0 as an empty language.
  const Bytes more =
      Writer().U8(0x0A).LE16(40).U8(2).LNTS("http://h").LE16(1970).U8(12).U8(31).U8(12).U8(38).U8(0).Take();
  // Each address follows a byte the event does not show; only the texts reach the list.
  const Bytes emails = Writer().U8(0x0A).U8(2).U8(0).LNTS("a@x").U8(1).LNTS("b@x").Take();
  // Interest codes 100 and 101 become Art and Cars, each joined to its text by '=', the empty text
  // too.
  const Bytes interests = Writer().U8(0x0A).U8(2).LE16(100).LNTS("paint").LE16(101).LNTS("").Take();
  // One past, code 302, shown as College; two affiliations, 200 and 201, shown as Alumni Org. and
  // Charity Org.
  const Bytes background =
      Writer().U8(0x0A).U8(1).LE16(302).LNTS("MIT").U8(2).LE16(200).LNTS("x").LE16(201).LNTS("y").Take();
  Deliver({Reply(3, 200, general), Reply(2, 210, work), Reply(2, 220, more),
           Reply(3, 230, Writer().U8(0x0A).LNTS("me").Take()), Reply(2, 235, emails),
           Reply(3, 240, interests), Reply(2, 250, background), Reply(3, 200, Hex("32")),
           Reply(9, 230, Writer().U8(0x0A).LNTS("who").Take())});
  EXPECT_EQ(events, (std::vector<std::string>{
                        "general 2222|nick|first|last|e@x|city|TX|555|556|street|cell|zip|Germany|250|1",
                        "work 1111|wc|ws|wp|wf|addr|wz|Russia|Corp|Dept|Boss|Computers|http://w",
                        "more 1111|40|2|http://h|1970|12|31|English|Russian|",
                        "about 2222|me",
                        "emails 1111|a@x,b@x",
                        "interests 2222|Art=paint,Cars=",
                        "background 1111|College=MIT|Alumni Org.=x,Charity Org.=y",
                        // a failed reply raises nothing; a sequence nobody asked for has no UIN
                        "about |who",
                    }));
  // The lines stay for later replies to the same request.
  EXPECT_EQ(client->InfoRequests()->Count(), 2);
  // InfoUIN is empty after the last reply, whose sequence 9 had no line.
  EXPECT_EQ(client->InfoUIN(), "");
}

// Of three background replies with codes 0x1FFF, 0xFFFF and 0x1FFE, one event comes through, with
// an empty name before its text and no affiliations.
TEST_F(MetaTest, BackgroundWithACodeOutOfRangeIsDropped) {
  client->RequestInfo(1111);
  Deliver({Reply(2, 250, Writer().U8(0x0A).U8(1).LE16(0x1FFF).LNTS("x").U8(0).Take()),
           Reply(2, 250, Writer().U8(0x0A).U8(0).U8(1).LE16(0xFFFF).LNTS("x").Take()),
           Reply(2, 250, Writer().U8(0x0A).U8(1).LE16(0x1FFE).LNTS("x").U8(0).Take())});
  EXPECT_EQ(events, (std::vector<std::string>{"background 1111|=x|"}));
}

// The flag byte after the texts reads inverted: 1 reports authorization not required and 0 reports
// it required, like the search records' auth byte. A failed reply still raises the event, with
// found 0.
TEST_F(MetaTest, ShortInformationMatchedAndForgotten) {
  client->RequestInfoShort(1111);
  client->RequestInfoShort(2222);
  Deliver({Reply(3, 260, Writer().U8(0x0A).LNTS("n").LNTS("f").LNTS("l").LNTS("e").U8(1).Take()),
           Reply(2, 260, Writer().U8(0x0A).LNTS("").LNTS("").LNTS("").LNTS("").U8(0).Take()),
           Reply(3, 260, Hex("32"))});
  EXPECT_EQ(events, (std::vector<std::string>{"short 2222|n|f|l|e|1|0", "short 1111|||||1|1",
                                              // the line went with its first reply
                                              "short |||||0|0"}));
  EXPECT_EQ(client->ShortInfoRequests()->Count(), 0);
}

// Result 0x0A on 100, 130 and 170 reports success for types 0, 2 and 3; 0x32 on 120 reports
// failure for type 1, and a 170 with no data also fails. 160 with no data raises authok and 180
// with 0x14 unregbad. 180 with 0x32, 270, 880 and an unknown subcommand raise nothing.
TEST_F(MetaTest, ResultsOfChanges) {
  Deliver({Reply(2, 100, Hex("0A")), Reply(2, 120, Hex("32")), Reply(2, 130, Hex("0A")),
           Reply(2, 170, Hex("0A")), Reply(2, 170, {}), Reply(2, 160, {}), Reply(2, 180, Hex("14")),
           Reply(2, 180, Hex("32")), Reply(2, 270, Hex("0A")), Reply(2, 880, Hex("0A")),
           Reply(2, 0x7777, Hex("0A"))});
  EXPECT_EQ(events, (std::vector<std::string>{"changed 0|1", "changed 1|0", "changed 2|1", "changed 3|1",
                                              "changed 3|0", "authok", "unregbad"}));

  // A successful unregistration leaves the network.
  const size_t before = server.FramesOn(Side::Bos).size();
  // Only a 0x0A result on 180 raises unregok, which is then followed by one more BOS frame.
  Deliver({Reply(2, 180, Hex("0A"))});
  EXPECT_EQ(events.back(), "unregok");
  ASSERT_TRUE(WaitUntil([&] { return server.FramesOn(Side::Bos).size() > before; }));
  // The frame that follows the unregistration is on FLAP channel 1 and carries no data.
  const auto f = server.FramesOn(Side::Bos)[before].frame;
  EXPECT_EQ(f.channel, 1);
  EXPECT_TRUE(f.data.empty());
}

// When the handler destroys the client, no channel-1 frame may follow the reply, even after the
// server has seen the connection close.
TEST_F(MetaTest, HandlerMayFreeTheComponent) {
  // Unregistered: the handler frees the component, which must then send
  // nothing more and read nothing of itself.
  client->OnUnregisterOk = [this](TObject*) {
    Log("unregok");
    client.reset();
  };
  const size_t before = server.FramesOn(Side::Bos).size();
  server.Send(Side::Bos, 0, Reply(2, 180, Hex("0A")));
  ASSERT_TRUE(WaitFor("unregok"));
  EXPECT_TRUE(WaitUntil([&] { return server.ClientClosed(Side::Bos, 0); }));
  for (size_t i = before; i < server.FramesOn(Side::Bos).size(); ++i)
    EXPECT_NE(server.FramesOn(Side::Bos)[i].frame.channel, 1);
}

// The reply's TLV is shortened so it ends inside the text; reading must stop at the TLV, not at
// the end of the frame.
TEST_F(MetaTest, ReplyEndsWithItsTlv) {
  client->RequestInfo(1111);
  // The TLV says the text stops after "ab"; what follows in the frame is not
  // the reply's.
  Bytes data = oscartest::MetaReply(kUin, 0x07DA, 2, Writer().LE16(230).U8(0x0A).LNTS("abcdef").Take());
  const uint16_t cut = 5;
  // Bytes 2 and 3 are the TLV's BE16 length, after its 2-byte type. The new value leaves out the
  // 4-byte TLV header and 5 bytes more, so of the 7-byte LNTS "abcdef" only "ab" remains.
  data[2] = 0;
  data[3] = uint8_t(data.size() - 4 - cut);
  Deliver({SnacFrame(0x15, 3, data)});
  EXPECT_EQ(events, (std::vector<std::string>{"about 1111|ab"}));
}

// What an event may say for a reply cut short: the same event with every
// field a beginning of the whole reply's field (numbers read as 0 when cut).
bool Within(const std::string& got, const std::string& whole) {
  const auto name = [](const std::string& e) { return e.substr(0, e.find(' ')); };
  if (name(got) != name(whole)) return false;
  auto split = [](const std::string& e) {
    std::vector<std::string> out;
    // Fields start after the first space; an event without '|' yields a single field.
    size_t start = e.find(' ') + 1;
    for (;;) {
      const size_t bar = e.find('|', start);
      out.push_back(e.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) return out;
      start = bar + 1;
    }
  };
  const auto g = split(got), w = split(whole);
  // A different field count means a field was lost or split.
  if (g.size() != w.size()) return false;
  for (size_t i = 0; i < g.size(); ++i)
    if (g[i] != "0" && w[i].compare(0, g[i].size(), g[i]) != 0) return false;
  return true;
}

// Each reply is delivered whole for its one event, then cut at every length from 0 up to one byte
// short. Each prefix may raise nothing, an event within the whole one, or notfound for search
// replies.
TEST_F(MetaTest, EveryPrefixOfEveryReply) {
  client->RequestInfo(1111);
  // The short request gets sequence 3. Its line goes with the whole reply, so the prefixes name no
  // UIN, and the empty UIN passes as a beginning.
  client->RequestInfoShort(2222);
  const Bytes general = Writer()
                            .U8(0x0A)
                            .LNTS("nick")
                            .LNTS("first")
                            .LNTS("last")
                            .LNTS("e@x")
                            .LNTS("city")
                            .LNTS("TX")
                            .LNTS("555")
                            .LNTS("556")
                            .LNTS("street")
                            .LNTS("cell")
                            .LNTS("zip")
                            .LE16(49)
                            .U8(0xFA)
                            .U8(1)
                            .Take();
  const Bytes work = Writer()
                         .U8(0x0A)
                         .LNTS("wc")
                         .LNTS("ws")
                         .LNTS("wp")
                         .LNTS("wf")
                         .LNTS("addr")
                         .LNTS("wz")
                         .LE16(7)
                         .LNTS("Corp")
                         .LNTS("Dept")
                         .LNTS("Boss")
                         .LE16(5)
                         .LNTS("http://w")
                         .Take();
  const struct {
    uint16_t seq, sub;
    Bytes data;
  } replies[] = {
      {2, 200, general},
      {2, 210, work},
      {2, 220,
       Writer().U8(0x0A).LE16(40).U8(2).LNTS("http://h").LE16(1970).U8(12).U8(31).U8(12).U8(38).U8(9).Take()},
      {2, 230, Writer().U8(0x0A).LNTS("about me").Take()},
      {2, 235, Writer().U8(0x0A).U8(2).U8(0).LNTS("a@x").U8(1).LNTS("b@x").Take()},
      {2, 240, Writer().U8(0x0A).U8(2).LE16(100).LNTS("paint").LE16(101).LNTS("fast").Take()},
      {2, 250,
       Writer().U8(0x0A).U8(1).LE16(302).LNTS("MIT").U8(2).LE16(200).LNTS("x").LE16(201).LNTS("y").Take()},
      // Flags read from a byte that is cut read as from a zero byte, so the
      // whole replies here carry zeros there.
      {3, 260, Writer().U8(0x0A).LNTS("n").LNTS("f").LNTS("l").LNTS("e").U8(0).Take()},
      {2, 420, UserRecord(4000000002u, "nick", "First", "Last", "a@b", 0, 1, 2, 33)},
      {2, 430, Writer().Raw(UserRecord(101, "n", "f", "l", "e", 0, 0, 1, 20)).LE32(5).Take()},
      {2, 870, Hex("0A 02286BEE")},
      {2, 100, Hex("0A")},
      {2, 160, {}},
      {2, 180, Hex("14")},
  };
  for (const auto& r : replies) {
    SCOPED_TRACE(r.sub);
    // The whole reply first, for what its events say.
    events.clear();
    Deliver({Reply(r.seq, r.sub, r.data)});
    // The whole reply must raise exactly one event, the standard its prefixes are measured
    // against.
    ASSERT_EQ(events.size(), 1u);
    const std::string whole = events[0];

    // The SNAC data of the same reply, which the loop below cuts.
    const Bytes full = Reply(r.seq, r.sub, r.data).data;
    std::vector<OutFrame> frames;
    for (size_t n = 0; n < full.size(); ++n) {
      // A raw channel-2 frame of the first n bytes, from nothing up to all but the last byte.
      frames.push_back({2, Bytes(full.begin(), full.begin() + n)});
      // A marker between the prefixes tells their events apart.
      frames.push_back(SnacFrame(3, 0x0C, Writer().LStr("p" + std::to_string(n)).Take()));
    }
    events.clear();
    Deliver(frames);
    std::vector<std::string> got;
    size_t n = 0;
    for (const std::string& e : events) {
      // Each marker's event moves n on, so the events between markers are checked against the
      // prefix that caused them. A marker out of order is checked as an event and fails.
      if (e == "offline p" + std::to_string(n)) {
        ++n;
        continue;
      }
      SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes: " + e);
      const bool search = r.sub == 420 || r.sub == 430 || r.sub == 870;
      EXPECT_TRUE(Within(e, whole) || (search && e == "notfound")) << whole;
    }
    // Seeing every marker means every prefix was handled and none stopped the reading of later
    // frames.
    EXPECT_EQ(n, full.size());
  }
}

}  // namespace
