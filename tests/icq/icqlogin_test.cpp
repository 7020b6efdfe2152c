// Log-in of the client component against the scripted OSCAR server: the whole
// transcript with exact bytes and sequence numbers across the redirect, the
// refusals and malformed replies, the connection time-out, status changes,
// keep-alive, log-off, forced closes and the registration of a new UIN.
#include <gtest/gtest.h>

#include "icq/clipkts.h"
#include "icq/icqsock.h"
#include "tests/icq/clientfixture.h"
#include "tests/icq/loopback.h"

namespace icqtest {
namespace {

using oscartest::Hex;
using oscartest::Match;
using oscartest::Script;
using oscartest::ScriptedServer;
using oscartest::Snac;

const std::string kIdent = "ICQ Inc. - Product of ICQ (TM).2001b.5.15.1.3634.85";

// The capability block that log-in sends as TLV 5 of SNAC 2/04. It is four rows of 16 bytes,
// written as hex text that Hex turns into 64 bytes, and the transcript compares it byte for byte.
Bytes Caps() {
  return Hex(
      "09461349 4C7F11D1 82224445 53540000"
      "97B12751 243C4334 AD22D6AB F73F1492"
      "2E7A6475 FADF4DC8 886FEA35 95FDB6DF"
      "09461344 4C7F11D1 82224445 53540000");
}

// Writes each UIN with Writer::LStr, one after another, which is the body of the list SNACs 3/04,
// 9/05 and 9/07. An empty vector gives an empty body, which the birthday case expects for 9/07.
Bytes UinList(const std::vector<std::string>& uins) {
  Writer w;
  for (const auto& u : uins) w.LStr(u);
  return w.Take();
}

// Builds the expected body of the log-in SNAC 1/1E: TLV 6 holds the status, TLV 8 holds zero, and
// TLV 0x0C holds the direct-connection block. When direct connections are disabled, callers pass 0
// for the address, port and cookie, so those fields come out as zeros.
Bytes SetStatusBody(uint32_t status, uint32_t ipNetOrder, uint32_t port, uint8_t connType, uint32_t cookie) {
  Writer dc;
  // The address is copied in the order its bytes lie in memory, not through BE32. A value already
  // in network order therefore reaches the wire unchanged on any host.
  const auto* ip = reinterpret_cast<const uint8_t*>(&ipNetOrder);
  // The fixed fields after the cookie, and the zeros on the next line, must match the client's
  // block exactly, or the hex comparison fails.
  dc.Raw(Bytes(ip, ip + 4)).BE32(port).U8(connType).BE16(8).BE32(cookie).BE32(0x50).BE32(3);
  dc.BE32(0).BE32(0).BE32(0).BE16(0);
  return Writer().TLV32(6, status).TLV16(8, 0).TLV(0x0C, dc.Take()).Take();
}

// One frame the client must send: the server that receives it, its FLAP channel and its payload.
// Sequence numbers are checked apart from this.
struct Expected {
  Side side;
  uint8_t channel;
  Bytes data;
};

using LoginTest = ClientFixture;

TEST_F(LoginTest, FullTranscriptFrameByFrame) {
  TStringList contacts, invisible, visible;
  contacts.Add("1001");
  contacts.Add("4000000002");
  invisible.Add("77");
  visible.Add("88");
  client->SetContactList(&contacts);
  client->SetInvisibleList(&invisible);
  client->SetVisibleList(&visible);
  // The fixture's random source seeds the first FLAP sequence as kRandom, so the sequence of every
  // later frame can be predicted.
  const uint16_t firstSeq = client->FlapSeq();
  ASSERT_EQ(firstSeq, kRandom);

  ASSERT_TRUE(LogIn());
  // The login server must get exactly two frames before the BOS side is checked: the
  // identification frame and the channel 4 close.
  ASSERT_TRUE(WaitUntil([&] { return Sent(Side::Login).size() == 2; }));

  Writer ident;
  ident.BE32(1).TLV(1, kUinText).TLV(2, oscartest::Roast("secret")).TLV(3, kIdent);
  // TLVs 0x16 to 0x1A and 0x14 hold fixed client numbers. They are compared as given here and
  // carry no meaning in this test.
  ident.TLV16(0x16, 0x010A).TLV16(0x17, 5).TLV16(0x18, 0x0F).TLV16(0x19, 1).TLV16(0x1A, 0x0E32);
  ident.TLV32(0x14, 0x55).TLV(0x0F, std::string("en")).TLV(0x0E, std::string("us"));
  // families becomes the body of SNAC 1/17, with family and version pairs. ready becomes the body
  // of SNAC 1/02, which adds the tool id and the tool version to each pair. Both come from the one
  // table, so the two frames list the families in the same order.
  Writer families, ready;
  for (auto [f, v, tool] : std::vector<std::tuple<int, int, int>>{{1, 3, 0x110},
                                                                  {0x13, 2, 0x110},
                                                                  {2, 1, 0x101},
                                                                  {3, 1, 0x110},
                                                                  {0x15, 1, 0x110},
                                                                  {4, 1, 0x110},
                                                                  {6, 1, 0x110},
                                                                  {9, 1, 0x110},
                                                                  {0x0A, 1, 0x110},
                                                                  {0x0B, 1, 0x110}}) {
    families.BE16(f).BE16(v);
    ready.BE16(f).BE16(v).BE16(tool).BE16(0x047B);
  }
  // The order is what the test asserts. Each contact goes out in its own 3/04, so two contacts
  // give two frames. Status 0 is not invisible, so the invisible list goes out as 9/07 with "77",
  // and the visible list "88" never appears.
  const std::vector<Expected> expected = {
      {Side::Login, 1, ident.Take()},
      {Side::Login, 4, {}},
      {Side::Bos, 1, Writer().BE32(1).TLV(6, kCookie).Take()},
      {Side::Bos, 2, Snac(1, 0x17, families.Take())},
      {Side::Bos, 2, Snac(1, 0x06)},
      {Side::Bos, 2, Snac(1, 0x08, Hex("0001 0002 0003 0004 0005"))},
      {Side::Bos, 2, Snac(4, 0x02, Writer().BE32(0).BE16(3).BE16(8000).BE16(999).BE16(999).BE32(0).Take())},
      {Side::Bos, 2, Snac(1, 0x0E)},
      {Side::Bos, 2, Snac(2, 0x02)},
      {Side::Bos, 2, Snac(3, 0x02)},
      {Side::Bos, 2, Snac(4, 0x04)},
      {Side::Bos, 2, Snac(9, 0x02)},
      {Side::Bos, 2, Snac(2, 0x04, Writer().TLV(5, Caps()).Take())},
      {Side::Bos, 2, Snac(3, 0x04, UinList({"1001"}))},
      {Side::Bos, 2, Snac(3, 0x04, UinList({"4000000002"}))},
      {Side::Bos, 2, Snac(9, 0x07, UinList({"77"}))},
      {Side::Bos, 2, Snac(1, 0x1E, SetStatusBody(0, icq::GetLocalIP(), kListenPort, 4, kRandom))},
      {Side::Bos, 2, Snac(1, 0x02, ready.Take())},
  };

  // The login frames come first and the BOS frames follow. Together they must form one unbroken
  // run of sequence numbers, from firstSeq to firstSeq + 17.
  std::vector<oscartest::Frame> sent = Sent(Side::Login);
  for (const auto& f : Sent(Side::Bos)) sent.push_back(f);
  ASSERT_EQ(sent.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(sent[i].channel, expected[i].channel);
    EXPECT_EQ(oscartest::ToHex(sent[i].data), oscartest::ToHex(expected[i].data));
    EXPECT_EQ(sent[i].seq, uint16_t(firstSeq + i));  // one sequence across both servers
    // The packet tap saw every frame as it was sent.
    ASSERT_LT(i, tapOut.size());
    // tapOut holds whole FLAP frames: header, sequence and payload. So the tap must see the same
    // bytes the server received, in the same order.
    EXPECT_EQ(tapOut[i], oscartest::Flap(expected[i].channel, uint16_t(firstSeq + i), expected[i].data));
  }
  EXPECT_TRUE(server.Unexpected().empty());
  EXPECT_TRUE(server.Faults().empty());

  EXPECT_EQ(events, std::vector<std::string>{"login"});
  EXPECT_TRUE(client->LoggedIn());
  // The connection timer is stopped once OnLogin has fired. TimerRunsUntilTheLogInCompletes relies
  // on this too.
  EXPECT_FALSE(client->Timer().Enabled());
  EXPECT_EQ(client->LoginCookie(), kCookie);
  EXPECT_EQ(client->MetaSeq(), 2);
  EXPECT_EQ(client->PeerSeq(), kRandom);
  EXPECT_EQ(client->DCCookie(), kRandom);
  ASSERT_NE(client->DirectControl(), nullptr);
  EXPECT_EQ(client->DirectControl()->OwnUIN(), kUin);
  // Eighteen frames were sent, so the next frame gets firstSeq + 18. The value wraps as a
  // uint16_t.
  EXPECT_EQ(client->FlapSeq(), uint16_t(firstSeq + expected.size()));
  // After the redirect the client itself closes its connection to the login server. The server did
  // not drop it.
  EXPECT_TRUE(server.ClientClosed(Side::Login, 0));
}

// The status the log-in starts with decides which list goes out, and what the
// status packet says about direct connections.
TEST_F(LoginTest, StartStatusListsAndDirectConnectionBlock) {
  // Each case gives the start status, the birthday flag, whether direct connections are off, the
  // list SNAC subtype expected and its UINs, and the expected 1/1E body.
  const struct {
    const char* name;
    uint32_t status;
    bool birthday;
    bool disableDirect;
    uint16_t listSubtype;
    std::vector<std::string> list;
    Bytes setStatus;
  } cases[] = {
      {"invisible",
       0x100,
       false,
       false,
       0x05,
       {"88", "89"},
       SetStatusBody(0x100, icq::GetLocalIP(), kListenPort, 4, kRandom)},
      {"invisible with flags",
       0x10000100,
       false,
       true,
       0x05,
       {"88", "89"},
       SetStatusBody(0x10000100, 0, 0, 4, 0)},
      {"birthday never counts as invisible",
       0x100,
       true,
       true,
       0x07,
       {},
       SetStatusBody(0x00080100, 0, 0, 4, 0)},
  };
  TStringList visible;
  visible.Add("88");
  visible.Add("89");
  client->SetVisibleList(&visible);
  // Each case uses a fresh server but the same client. This also checks that a second Login resets
  // whatever the first one built.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv;
    srv.UseStandardLogin(kUinText, kCookie);
    client->SetICQPort(srv.LoginPort());
    client->SetDisableDirectConnections(c.disableDirect);
    events.clear();
    client->Login(c.status, c.birthday);
    ASSERT_TRUE(WaitUntil([&] { return Has("login") && srv.ScriptDone(Side::Bos, 0); }));
    EXPECT_EQ(client->DirectControl() == nullptr, c.disableDirect);
    std::vector<oscartest::Frame> bos;
    for (const auto& f : srv.FramesOn(Side::Bos)) bos.push_back(f.frame);
    // The 14 frames are: cookie, 1/17, 1/06, 1/08, 4/02, 1/0E, 2/02, 3/02, 4/04, 9/02, 2/04, list,
    // 1/1E and 1/02. That puts the list at index 11 and the status at index 12.
    ASSERT_EQ(bos.size(), 14u);  // no contacts: no 03/04 at all
    EXPECT_EQ(oscartest::ToHex(bos[11].data), oscartest::ToHex(Snac(9, c.listSubtype, UinList(c.list))));
    EXPECT_EQ(oscartest::ToHex(bos[12].data), oscartest::ToHex(Snac(1, 0x1E, c.setStatus)));
    // The birthday flag ORs 0x00080000 into the status. For example, 0x100 becomes 0x00080100,
    // which then counts as not invisible, so 9/07 goes out with an empty list.
    EXPECT_EQ(client->CurrentStatus(), c.birthday ? c.status | 0x00080000 : c.status);
  }
}

// The server sends a hello, waits for the client's channel 1 identification, and answers on
// channel 4 with the given reply. The case table decides what that reply holds.
Script Refusal(const Bytes& reply) {
  Script s;
  s.Send(1, Hex("00000001"));
  s.Expect(Match::Channel(1));
  s.Send(4, reply);
  return s;
}

TEST_F(LoginTest, RefusalsAndMalformedRepliesEndTheLogIn) {
  const AnsiString malformed = "error 4 Received malformed login packet";
  const struct {
    const char* name;
    Bytes reply;
    std::string error;
    bool clientCloses;
  } cases[] = {
      {"bad password", oscartest::ScriptedServer::LoginErrorFrame(kUinText, 4, 5).data,
       "error 6 Bad password", false},
      {"too often", oscartest::ScriptedServer::LoginErrorFrame(kUinText, 8, 0x18).data,
       "error 6 Too often logins", false},
      {"first TLV not the UIN", Writer().TLV(5, std::string("127.0.0.1:1")).Take(), malformed, true},
      {"second TLV unknown", Writer().TLV(1, kUinText).TLV16(9, 1).Take(), malformed, true},
      {"reply cut after the UIN", Writer().TLV(1, kUinText).Take(), malformed, true},
      {"third TLV not the cookie",
       Writer().TLV(1, kUinText).TLV(5, std::string("127.0.0.1:1")).TLV(7, std::string("x")).Take(),
       malformed, true},
      {"address without port",
       Writer().TLV(1, kUinText).TLV(5, std::string("127.0.0.1")).TLV(6, kCookie).Take(), malformed, true},
      {"port 0", Writer().TLV(1, kUinText).TLV(5, std::string("127.0.0.1:0")).TLV(6, kCookie).Take(),
       malformed, true},
      {"port not a number",
       Writer().TLV(1, kUinText).TLV(5, std::string("127.0.0.1:x1")).TLV(6, kCookie).Take(), malformed, true},
      {"port above 65535",
       Writer().TLV(1, kUinText).TLV(5, std::string("127.0.0.1:70000")).TLV(6, kCookie).Take(), malformed,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv;
    srv.AddScript(Side::Login, Refusal(c.reply));
    client->SetICQPort(srv.LoginPort());
    events.clear();
    client->Login(0, false);
    ASSERT_TRUE(WaitFor("failed"));
    // Only the malformed cases make the client close the socket itself. For a refusal, the
    // connection is left for the server to end.
    if (c.clientCloses) {
      EXPECT_TRUE(WaitUntil([&] { return srv.ClientClosed(Side::Login, 0); }));
    }
    EXPECT_EQ(events, (std::vector<std::string>{c.error, "failed"}));
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_FALSE(client->Timer().Enabled());
    // Refusals leave the connection to the server; malformed replies drop it.
    EXPECT_EQ(client->Net().MainSocket() != nullptr, !c.clientCloses);
    // Log-in never reaches the BOS side, whatever the reply was.
    EXPECT_EQ(srv.Connections(Side::Bos), 0);
  }
}

TEST_F(LoginTest, LoggingInAgainFromAFailureReportKeepsTheNewLogIn) {
  // An owner that answers a failed log-in by logging in again, from the error
  // report or from the failure event: what is left of the old attempt must not
  // fail, stop the timer of, or drop the new one.
  const struct {
    const char* name;
    AnsiString host;
    Bytes reply;  // the login server's refusal; empty: the host does not resolve
    bool fromError;
  } cases[] = {
      {"unresolvable host, from the error", "a..b", {}, true},
      {"bad password, from the error", "127.0.0.1", ScriptedServer::LoginErrorFrame(kUinText, 4, 5).data,
       true},
      {"malformed reply, from the error", "127.0.0.1", Writer().TLV(1, kUinText).Take(), true},
      {"malformed reply, from the failure", "127.0.0.1", Writer().TLV(1, kUinText).Take(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer refusing;
    // An empty reply means no script is added. Host "a..b" fails to resolve before any connection
    // is made.
    if (!c.reply.empty()) refusing.AddScript(Side::Login, Refusal(c.reply));
    ScriptedServer good;
    good.UseStandardLogin(kUinText, kCookie);
    Bind();
    events.clear();
    // again guards the handlers so the retry happens only once, even if the new attempt also
    // reports an error.
    bool again = false;
    auto logInAgain = [&] {
      if (again) return;
      again = true;
      client->SetICQServer("127.0.0.1");
      client->SetICQPort(good.LoginPort());
      client->Login(0, false);
    };
    auto onError = client->OnError;
    auto onFailed = client->OnConnectionFailed;
    // Wrapping the fixture's handler keeps its event recording, so "error …" and "failed" still
    // show up in events.
    client->OnError = [&, onError](TObject* s, icq::TErrorType t, const AnsiString& m) {
      onError(s, t, m);
      if (c.fromError) logInAgain();
    };
    client->OnConnectionFailed = [&, onFailed](TObject* s) {
      onFailed(s);
      if (!c.fromError) logInAgain();
    };
    client->SetConnectionTimeout(30);
    client->SetICQServer(c.host);
    client->SetICQPort(refusing.LoginPort());
    client->Login(0, false);
    ASSERT_TRUE(
        WaitUntil([&] { return Has("login") || (again && Count("failed") > (c.fromError ? 0 : 1)); }));
    EXPECT_EQ(events.back(), "login");
    // When the retry starts from the error report, the old attempt must not go on to report
    // "failed". When it starts from the failure event, only that one failure counts.
    EXPECT_EQ(Count("failed"), c.fromError ? 0 : 1);
    EXPECT_TRUE(client->LoggedIn());
    client->Disconnect();
  }
}

// A login server that never answers, and (the BOS phase is timed too) a BOS
// server that sends its families and then nothing: both end the log-in with
// the time-out, once.
TEST_F(LoginTest, SilentServersTimeOut) {
  // A fake clock drives the connection time-out, so the test can step it to the exact millisecond.
  platform::FakeClock clock;
  platform::ScopedClock scopedClock(clock);
  Script silentBos;
  silentBos.Send(1, Hex("00000001"));
  silentBos.Expect(Match::Channel(1));
  // The silent BOS server announces its families with 1/03 and stops answering once the client's
  // 1/17 arrives. This shows that the timer also covers the BOS phase.
  silentBos.SendSnac(1, 3, Writer().BE16(1).BE16(2).BE16(3).BE16(4).BE16(9).BE16(0x15).Take());
  silentBos.Expect(Match::SnacOf(1, 0x17));
  silentBos.Stall();
  for (const Side side : {Side::Login, Side::Bos}) {
    SCOPED_TRACE(oscartest::SideName(side));
    ScriptedServer srv;
    if (side == Side::Login) {
      Script silent;
      silent.Stall();
      srv.AddScript(Side::Login, silent);
    } else {
      srv.AddScript(Side::Login, srv.LoginScript(kUinText, kCookie));
      srv.AddScript(Side::Bos, silentBos);
    }
    client->SetICQPort(srv.LoginPort());
    client->SetConnectionTimeout(30);
    events.clear();
    client->Login(0, false);
    ASSERT_TRUE(WaitUntil([&] {
      return side == Side::Login ? srv.Connections(Side::Login) == 1 : srv.ScriptDone(Side::Bos, 0);
    }));
    EXPECT_TRUE(client->Timer().Enabled());

    // The time-out is 30 seconds, which is 30000 ms. At 29999 ms nothing must fire, and the next
    // millisecond must fire the time-out.
    clock.Advance(29999);
    ProcessEvents();
    EXPECT_TRUE(events.empty());
    clock.Advance(1);
    ASSERT_TRUE(WaitFor("failed"));
    EXPECT_EQ(events, (std::vector<std::string>{"error 5 Connection timed out", "failed"}));
    EXPECT_EQ(client->LastError(), "Connection timed out");
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_FALSE(client->Timer().Enabled());
    EXPECT_TRUE(WaitUntil([&] { return srv.ClientClosed(side, 0); }));
    ProcessEvents();
    // The time-out closes the socket itself. The close that follows must not report a second
    // failure.
    EXPECT_EQ(Count("failed"), 1);
  }
}

TEST_F(LoginTest, LoggingInAgainFromTheTimeOutReportIsNotFailed) {
  platform::FakeClock clock;
  platform::ScopedClock scopedClock(clock);
  ScriptedServer silent;
  Script stall;
  stall.Stall();
  silent.AddScript(Side::Login, stall);
  server.UseStandardLogin(kUinText, kCookie);
  auto onError = client->OnError;
  client->OnError = [&, onError](TObject* s, icq::TErrorType t, const AnsiString& m) {
    onError(s, t, m);
    // The handler is restored before the retry, so any error in the second log-in does not start a
    // third one.
    client->OnError = onError;
    client->SetICQPort(server.LoginPort());
    client->Login(0, false);
  };
  client->SetConnectionTimeout(30);
  client->SetICQPort(silent.LoginPort());
  client->Login(0, false);
  ASSERT_TRUE(WaitUntil([&] { return silent.Connections(Side::Login) == 1; }));
  clock.Advance(30000);
  ASSERT_TRUE(WaitFor("login"));
  // No "failed" comes between the time-out and the new log-in, because the retry started from
  // inside OnError.
  EXPECT_EQ(events, (std::vector<std::string>{"error 5 Connection timed out", "login"}));
}

TEST_F(LoginTest, TimerRunsUntilTheLogInCompletes) {
  platform::FakeClock clock;
  platform::ScopedClock scopedClock(clock);
  {
    ScriptedServer idle;
    client->SetICQPort(idle.LoginPort());
    // A time-out of 0 means no limit, so no timer is started at all.
    client->SetConnectionTimeout(0);
    client->Login(0, false);
    EXPECT_FALSE(client->Timer().Enabled());  // no limit: no timer at all
    // The port is set back to the fixture server while idle still exists. Leaving the block
    // destroys idle before the real log-in starts.
    client->SetICQPort(server.LoginPort());
  }

  client->SetConnectionTimeout(30);
  ASSERT_TRUE(LogIn());
  EXPECT_FALSE(client->Timer().Enabled());
  // Twice the time-out goes by after OnLogin, and nothing may fire.
  clock.Advance(60000);
  ProcessEvents();
  EXPECT_EQ(events, std::vector<std::string>{"login"});
  EXPECT_TRUE(client->LoggedIn());
}

// Servers answer the families with the host versions, a message of the day,
// both in either order, or (those in use today) the versions alone: the rate
// classes are asked for once, on the first of them, and the set-up goes on
// the same way to OnLogin.
TEST_F(LoginTest, RatesAreAskedForOnceWhateverAnswersTheFamilies) {
  using Reply = ScriptedServer::FamiliesReply;
  // Each case picks how the scripted server answers 1/17. The host versions and the message of the
  // day may come alone or together, in either order.
  const struct {
    const char* name;
    Reply reply;
  } cases[] = {
      {"versions, then message of the day", Reply::VersionsAndMotd},
      {"message of the day, then versions", Reply::MotdAndVersions},
      {"versions only", Reply::VersionsOnly},
      {"message of the day only", Reply::MotdOnly},
  };
  std::vector<std::string> firstTranscript;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv;
    srv.UseStandardLogin(kUinText, kCookie, c.reply);
    client->SetICQPort(srv.LoginPort());
    events.clear();
    client->Login(0, false);
    ASSERT_TRUE(WaitUntil([&] { return Has("login") && srv.ScriptDone(Side::Bos, 0); }));
    // A late message of the day asks for nothing more.
    srv.Send(Side::Bos, 0, oscartest::SnacFrame(1, 0x13, Writer().BE16(4).Take()));
    srv.Send(Side::Bos, 0, oscartest::SnacFrame(1, 0x18, Writer().BE16(1).BE16(3).Take()));
    // A notice behind them: once it is handled, so are they.
    srv.Send(Side::Bos, 0, oscartest::SnacFrame(3, 0x0C, Writer().LStr("99").Take()));
    ASSERT_TRUE(WaitFor("offline 99"));
    EXPECT_EQ(events, (std::vector<std::string>{"login", "offline 99"}));
    std::vector<std::string> transcript;
    int rates = 0;
    for (const auto& f : srv.FramesOn(Side::Bos)) {
      transcript.push_back(oscartest::ToHex(f.frame.data));
      // Counts the rate requests (SNAC 1/06) across the whole BOS transcript. Only one is allowed.
      if (oscartest::Match::SnacOf(1, 6).Matches(f.frame)) ++rates;
    }
    EXPECT_EQ(rates, 1);
    EXPECT_TRUE(srv.Unexpected().empty());
    // The first case is kept as the reference. All the other variants must produce the same BOS
    // bytes.
    if (firstTranscript.empty()) firstTranscript = transcript;
    EXPECT_EQ(transcript, firstTranscript);
    client->Disconnect();
  }
}

TEST_F(LoginTest, StatusChangesSwitchTheVisibilityList) {
  TStringList visible, invisible;
  visible.Add("88");
  invisible.Add("77");
  invisible.Add("78");
  client->SetVisibleList(&visible);
  client->SetInvisibleList(&invisible);
  // The session starts in status 0x0001, which is not invisible.
  ASSERT_TRUE(LogIn(0x0001));

  const struct {
    uint32_t status;
    std::vector<Bytes> frames;
  } steps[] = {
      {0x0100, {Snac(9, 5, UinList({"88"})), Snac(1, 0x1E, Writer().TLV32(6, 0x100).Take())}},
      {0x10010100, {Snac(1, 0x1E, Writer().TLV32(6, 0x10010100).Take())}},  // still invisible
      {0x0011, {Snac(9, 7, UinList({"77", "78"})), Snac(1, 0x1E, Writer().TLV32(6, 0x11).Take())}},
      {0x0001, {Snac(1, 0x1E, Writer().TLV32(6, 0x01).Take())}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(Hex32(s.status));
    const size_t before = Sent(Side::Bos).size();
    client->SetStatus(s.status);
    ASSERT_TRUE(WaitUntil([&] { return Sent(Side::Bos).size() >= before + s.frames.size(); }));
    const auto bos = Sent(Side::Bos);
    // The exact count also shows that no extra frame follows the expected ones.
    ASSERT_EQ(bos.size(), before + s.frames.size());
    for (size_t i = 0; i < s.frames.size(); ++i)
      EXPECT_EQ(oscartest::ToHex(bos[before + i].data), oscartest::ToHex(s.frames[i]));
    EXPECT_EQ(client->CurrentStatus(), s.status);
  }
}

TEST_F(LoginTest, KeepAliveAndLogOff) {
  ASSERT_TRUE(LogIn());
  const size_t before = Sent(Side::Bos).size();
  client->SendKeepAlive();
  // LogOff reports "failed" first and then "logoff". It also frees the direct-connection manager
  // and the socket before it returns.
  client->LogOff();
  EXPECT_EQ(events, (std::vector<std::string>{"login", "failed", "logoff"}));
  EXPECT_FALSE(client->LoggedIn());
  EXPECT_EQ(client->DirectControl(), nullptr);
  EXPECT_EQ(client->Net().MainSocket(), nullptr);
  // Both frames still reach the server before the connection closes.
  ASSERT_TRUE(WaitUntil([&] { return server.ClientClosed(Side::Bos, 0); }));
  const auto bos = Sent(Side::Bos);
  ASSERT_EQ(bos.size(), before + 2);
  // The keep-alive is an empty frame on channel 5, and the log-off is an empty frame on channel 1.
  // Their sequence numbers follow one another.
  EXPECT_EQ(bos[before].channel, 5);
  EXPECT_TRUE(bos[before].data.empty());
  EXPECT_EQ(bos[before + 1].channel, 1);
  EXPECT_TRUE(bos[before + 1].data.empty());
  EXPECT_EQ(bos[before + 1].seq, uint16_t(bos[before].seq + 1));
}

TEST_F(LoginTest, SecondLoginStartsAfreshAndKeepsTheSequence) {
  // The first attempt stops with half a frame received and unanswered hellos.
  Script stuck;
  // Five bytes on channel 1 are not a hello and get no answer. The next frame is a real hello.
  stuck.Send(1, Hex("0000000100"));  // not a hello: answered with nothing
  stuck.Send(1, Hex("00000001"));
  stuck.Expect(Match::Channel(1));
  // This is a FLAP header announcing 16 bytes of payload, followed by only 2 of them. The client
  // therefore holds 8 bytes in its receive buffer.
  stuck.SendRaw(Hex("2A 02 0001 0010 0001"));
  stuck.Stall();
  server.AddScript(Side::Login, stuck);
  client->Login(0, false);
  ASSERT_TRUE(WaitUntil([&] { return server.ScriptDone(Side::Login, 0); }));
  ASSERT_TRUE(WaitUntil([&] { return client->Net().RecvLen() == 8; }));
  // The first hello already cleared FirstConnect: the second one got the cookie form.
  ASSERT_EQ(Sent(Side::Login).size(), 1u);
  EXPECT_EQ(oscartest::ToHex(Sent(Side::Login)[0].data),
            oscartest::ToHex(Writer().BE32(1).TLV(6, "").Take()));
  // liveDirect counts direct-connection managers that are alive. The stuck attempt has created
  // one.
  EXPECT_EQ(*liveDirect, 1);

  ASSERT_TRUE(LogIn());
  EXPECT_EQ(events, std::vector<std::string>{"login"});
  // The fresh log-in freed the old manager before making its own, so the count stays at one.
  EXPECT_EQ(*liveDirect, 1);  // the first manager is gone
  std::vector<oscartest::CapturedFrame> second;
  for (const auto& f : server.FramesOn(Side::Login))
    if (f.connection == 1) second.push_back(f);
  ASSERT_FALSE(second.empty());
  // The retry does not reset the FLAP sequence. Its first frame follows the last frame of the
  // failed attempt.
  EXPECT_EQ(second[0].frame.seq, uint16_t(Sent(Side::Login)[0].seq + 1));
  EXPECT_TRUE(server.Faults().empty());
}

// A handler may free the component; nothing of it may be touched afterwards.
TEST_F(LoginTest, HandlersMayFreeTheComponent) {
  platform::FakeClock clock;
  platform::ScopedClock scopedClock(clock);
  // Freeing the component resets the fixture's unique_ptr. Every later step must tolerate that the
  // client is gone.
  auto freeIt = [this](TObject*) { client.reset(); };

  {
    SCOPED_TRACE("OnLogin");
    client->OnLogin = freeIt;
    server.UseStandardLogin(kUinText, kCookie);
    client->Login(0, false);
    ASSERT_TRUE(WaitUntil([&] { return !client; }));
    // After the component is freed from OnLogin, its BOS connection is closed.
    EXPECT_TRUE(WaitUntil([&] { return server.ClientClosed(Side::Bos, 0); }));
  }
  const struct {
    const char* name;
    std::function<void(icq::DUVIZozuza&)> bind;
    std::function<void(ScriptedServer&)> provoke;
  } cases[] = {
      {"OnConnectionFailed after a framing fault", [&](icq::DUVIZozuza& c) { c.OnConnectionFailed = freeIt; },
       [](ScriptedServer& s) { s.SendRaw(Side::Bos, 0, Hex("2A 02 0000 2001 2A 02")); }},
      {"OnStatusChange",
       [&](icq::DUVIZozuza& c) { c.OnStatusChange = [&](TObject*, auto&, auto) { client.reset(); }; },
       [](ScriptedServer& s) {
         // Online 3/0B for UIN "12" triggers OnStatusChange, which frees the client. The 3/0C that
         // follows must then not touch it.
         s.Send(Side::Bos, 0, oscartest::SnacFrame(3, 0x0B, Hex("02 3132 0000 0001 0006 0004 00000000")));
         s.Send(Side::Bos, 0, oscartest::SnacFrame(3, 0x0C, Hex("02 3132")));
       }},
      {"OnUserOffline",
       [&](icq::DUVIZozuza& c) { c.OnUserOffline = [&](TObject*, auto&) { client.reset(); }; },
       [](ScriptedServer& s) {
         Bytes two = oscartest::Flap(2, 1, Snac(3, 0x0C, Hex("02 3132")));
         const Bytes again = two;
         two.insert(two.end(), again.begin(), again.end());
         // Both offline frames arrive in one read. After the first one frees the client, the
         // second one must not be processed.
         s.SendRaw(Side::Bos, 0, two);  // both in one block
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv;
    srv.UseStandardLogin(kUinText, kCookie);
    // Each case needs a new component, because the previous case freed its own.
    client = std::make_unique<icq::DUVIZozuza>(nullptr);
    client->SetICQServer("127.0.0.1");
    client->SetICQPort(srv.LoginPort());
    client->SetUIN(kUin);
    bool in = false;
    client->OnLogin = [&](TObject*) { in = true; };
    client->Login(0, false);
    // The handler that frees the client is bound only after log-in is complete, so log-in itself
    // runs with a harmless OnLogin.
    ASSERT_TRUE(WaitUntil([&] { return in && srv.ScriptDone(Side::Bos, 0); }));
    c.bind(*client);
    c.provoke(srv);
    ASSERT_TRUE(WaitUntil([&] { return !client; }));
    EXPECT_TRUE(WaitUntil([&] { return srv.ClientClosed(Side::Bos, 0); }));
  }
  {
    SCOPED_TRACE("OnError at the time-out");
    ScriptedServer srv;
    Script silent;
    silent.Stall();
    srv.AddScript(Side::Login, silent);
    client = std::make_unique<icq::DUVIZozuza>(nullptr);
    client->SetICQServer("127.0.0.1");
    client->SetICQPort(srv.LoginPort());
    client->SetConnectionTimeout(5);
    client->OnError = [&](TObject*, icq::TErrorType, const AnsiString&) { client.reset(); };
    client->Login(0, false);
    ASSERT_TRUE(WaitUntil([&] { return srv.Connections(Side::Login) == 1; }));
    // A time-out of 5 seconds is reached at exactly 5000 ms. OnError frees the client, and the
    // time-out path must stop there.
    clock.Advance(5000);
    ASSERT_TRUE(WaitUntil([&] { return !client; }));
  }
}

TEST_F(LoginTest, DisconnectWhileNotLoggedInFailsOnce) {
  client->Disconnect();
  // With no session at all, Disconnect still reports exactly one failure.
  EXPECT_EQ(events, std::vector<std::string>{"failed"});
}

TEST_F(LoginTest, DisconnectWhileLoggedInFailsOnce) {
  ASSERT_TRUE(LogIn());
  client->Disconnect();
  EXPECT_FALSE(client->LoggedIn());
  // The server sees the connection end; nothing more is reported meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return server.ClientClosed(Side::Bos, 0); }));
  ProcessEvents();
  // The closed socket produces no second "failed" after the one from Disconnect.
  EXPECT_EQ(events, (std::vector<std::string>{"login", "failed"}));
}

TEST_F(LoginTest, ChannelFourFrameWhileLoggedInFailsOnce) {
  ASSERT_TRUE(LogIn());
  // A channel 4 frame on a live session ends it. The client closes the connection and reports one
  // failure.
  server.Send(Side::Bos, 0, oscartest::OutFrame{4, Writer().TLV16(9, 1).Take()});
  ASSERT_TRUE(WaitFor("failed"));
  ASSERT_TRUE(WaitUntil([&] { return server.ClientClosed(Side::Bos, 0); }));
  ProcessEvents();
  EXPECT_EQ(events, (std::vector<std::string>{"login", "failed"}));
  EXPECT_FALSE(client->LoggedIn());
}

TEST_F(LoginTest, ServerClosingTheSessionFailsItOnce) {
  ASSERT_TRUE(LogIn());
  server.CloseConnection(Side::Bos, 0);
  ASSERT_TRUE(WaitFor("failed"));
  ProcessEvents();
  EXPECT_EQ(events, (std::vector<std::string>{"login", "failed"}));
  EXPECT_FALSE(client->LoggedIn());
}

TEST_F(LoginTest, ServerClosingDuringTheLogInFailsIt) {
  Script closeAfterHello;
  // The server sends a hello, takes the client's channel 1 frame, and then drops the connection.
  closeAfterHello.Send(1, Hex("00000001")).Expect(Match::Channel(1)).Close();
  const struct {
    const char* name;
    bool atBos;
  } cases[] = {{"login server", false}, {"BOS server during set-up", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv;
    if (c.atBos) srv.AddScript(Side::Login, srv.LoginScript(kUinText, kCookie));
    srv.AddScript(c.atBos ? Side::Bos : Side::Login, closeAfterHello);
    client->SetICQPort(srv.LoginPort());
    client->SetConnectionTimeout(30);
    events.clear();
    client->Login(0, false);
    ASSERT_TRUE(WaitFor("failed"));
    ProcessEvents();
    EXPECT_EQ(events, std::vector<std::string>{"failed"});
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_FALSE(client->Timer().Enabled());
    // In the BOS case the login step succeeded, so exactly one BOS connection was made before the
    // close.
    EXPECT_EQ(srv.Connections(Side::Bos), c.atBos ? 1 : 0);
  }
}

TEST_F(LoginTest, ConnectFailures) {
  looptest::RefusingPort refusing;
  const struct {
    const char* name;
    AnsiString host;
    uint16_t port;
    std::vector<std::string> events;
  } cases[] = {
      // A refused connect is a failed connect, which carries no error report.
      {"refused", "127.0.0.1", refusing.Port(), {"failed"}},
      {"unresolvable",
       "a..b",
       5190,
       {"error 0 Could not resolve host (a..b:5190: Host not found)", "failed"}},
  };
  // Why it failed, with the server, for the owner to show.
  const std::string why[] = {
      "Could not connect (127.0.0.1:" + std::to_string(refusing.Port()) + ": Connection refused)",
      ""};  // said by the error report
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    client->SetICQServer(c.host);
    client->SetICQPort(c.port);
    client->Login(0, false);
    ASSERT_TRUE(WaitFor("failed"));
    ProcessEvents();
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(client->ConnectionFailure(), why[i++]);
    EXPECT_FALSE(client->LoggedIn());
  }
}

// Registration must begin with a plain hello, with no cookie TLV, and then the 17/04 request. Any
// other order breaks the script.
Script Registration(const oscartest::OutFrame& answer) {
  Script s;
  s.Send(1, Hex("00000001"));
  s.Expect(Match::Exactly(1, Hex("00000001")));
  s.Expect(Match::SnacOf(0x17, 4));
  s.Send(answer);
  return s;
}

TEST_F(LoginTest, RegistrationOfANewUin) {
  platform::FakeClock clock;
  platform::ScopedClock scopedClock(clock);
  // The reply is SNAC 17/05. After a 2-byte field and 44 zero bytes, its body holds the new UIN as
  // a little-endian 32-bit value, which the client reports as "newuin 4000000123".
  const oscartest::OutFrame answer =
      oscartest::SnacFrame(0x17, 5, Writer().BE16(1).Zeros(44).LE32(4000000123u).Take());
  server.AddScript(Side::Login, Registration(answer));
  client->SetConnectionTimeout(30);
  client->RegisterNewUIN("newpass");
  // Registering() is already true before the server answers.
  EXPECT_TRUE(client->Registering());
  ASSERT_TRUE(WaitFor("newuin 4000000123"));

  const auto sent = Sent(Side::Login);
  ASSERT_EQ(sent.size(), 2u);
  Writer body;
  body.BE32(0).BE32(0x28000300).BE32(0).BE32(0).BE32(0x9E270000).BE32(0x9E270000);
  // The password is written with LNTS. The 32-bit fields around it are fixed values that are
  // compared as they are.
  body.BE32(0).BE32(0).BE32(0).BE32(0).LNTS("newpass").BE32(0x9E270000).BE16(0).BE16(0x0302);
  EXPECT_EQ(oscartest::ToHex(sent[1].data),
            oscartest::ToHex(Snac(0x17, 4, Writer().TLV(1, body.Take()).Take())));
  // The request follows the hello with the next sequence number.
  EXPECT_EQ(sent[1].seq, uint16_t(sent[0].seq + 1));

  // The answer has come: the time-out no longer applies.
  EXPECT_FALSE(client->Timer().Enabled());
  // The clock moves past the 30-second limit, and no time-out is reported after the answer.
  clock.Advance(31000);
  ProcessEvents();
  EXPECT_EQ(events, std::vector<std::string>{"newuin 4000000123"});
}

TEST_F(LoginTest, RegistrationRefused) {
  // A 17/01 reply ends the registration as refused. The timer stops, and nothing else is reported.
  server.AddScript(Side::Login, Registration(oscartest::SnacFrame(0x17, 1, Hex("0001"))));
  client->SetConnectionTimeout(30);
  client->RegisterNewUIN("newpass");
  ASSERT_TRUE(WaitFor("refused"));
  EXPECT_FALSE(client->Timer().Enabled());
  EXPECT_EQ(events, std::vector<std::string>{"refused"});
}

}  // namespace
}  // namespace icqtest
