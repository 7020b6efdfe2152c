// Our client against the local server: log-in, refusals, presence, registration, and
// other connections' malformed frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/servers/client_packets.h"
#include "tests/servers/e2e/e2e_client.h"
#include "tests/servers/raw_client.h"

namespace oscartest {
namespace {

const std::string kLoginError = "error " + std::to_string(int(icq::ERR_LOGIN)) + " ";

TEST(ClientAgainstLocalServerTest, LogsInAndSeesContactsComeAndGo) {
  LocalServer server(E2eOptions());
  E2eClient ann(server, kAnn, "annpass");
  TStringList contacts;
  contacts.Add("100002");
  ann.icq->SetContactList(&contacts);
  ASSERT_TRUE(ann.LogIn(server));
  EXPECT_TRUE(ann.icq->LoggedIn());

  E2eClient bob(server, kBob, "bobpass");
  ASSERT_TRUE(bob.LogIn(server));
  EXPECT_TRUE(ann.WaitFor("status 100002 0"));
  bob.icq->SetStatus(1);
  EXPECT_TRUE(ann.WaitFor("status 100002 1"));
  bob.icq->LogOff();
  EXPECT_TRUE(ann.WaitFor("offline 100002"));
  EXPECT_TRUE(ann.icq->LoggedIn());
  EXPECT_FALSE(ann.Has("failed"));
}

// Servers in use today answer the families without a message of the day; a
// password longer than the roasting table is roasted by both sides alike.
TEST(ClientAgainstLocalServerTest, LogsInWithoutAMessageOfTheDayAndWithALongPassword) {
  const std::string longPassword = "a-password-longer-than-16";
  LocalServerOptions options = E2eOptions();
  options.message_of_the_day = false;
  options.accounts.push_back({100003, longPassword, "long"});
  LocalServer server(options);
  for (const auto& [uin, password] : {std::pair{kAnn, std::string("annpass")}, {100003u, longPassword}}) {
    SCOPED_TRACE(uin);
    E2eClient c(server, uin, password);
    std::vector<std::string> serverSnacs;
    c.icq->OnPktParse = [&](TObject*, const void* buffer, uint32_t len, bool incoming) {
      const auto* p = static_cast<const uint8_t*>(buffer);
      if (incoming && len >= 10 && p[1] == 2) serverSnacs.push_back(ToHex(Bytes(p + 6, p + 10)));
    };
    ASSERT_TRUE(c.LogIn(server)) << c.Starting("error");
    EXPECT_EQ(c.events, std::vector<std::string>{"login"});
    EXPECT_NE(std::find(serverSnacs.begin(), serverSnacs.end(), "00 01 00 18"), serverSnacs.end());
    EXPECT_EQ(std::find(serverSnacs.begin(), serverSnacs.end(), "00 01 00 13"), serverSnacs.end());
    c.icq->LogOff();
  }
  E2eClient cut(server, 100003, longPassword.substr(0, 16));
  cut.icq->Login(0, false);
  ASSERT_TRUE(cut.WaitFor("failed"));
  EXPECT_TRUE(cut.Has(kLoginError + "Bad password"));
}

TEST(ClientAgainstLocalServerTest, ABOSServerSilentAfterTheFamiliesEndsInTheTimeOut) {
  platform::FakeClock clock;
  platform::ScopedClock scoped(clock);
  LocalServerOptions options = E2eOptions();
  options.silent_after_families = true;
  std::mutex mu;
  bool silent = false;
  options.log = [&](const std::string& line) {
    std::lock_guard lock(mu);
    silent = silent || line.find("silent after the families") != std::string::npos;
  };
  LocalServer server(options);
  E2eClient ann(server, kAnn, "annpass");
  ann.icq->SetConnectionTimeout(10);
  ann.icq->Login(0, false);
  ASSERT_TRUE(Until([&] {
    std::lock_guard lock(mu);
    return silent;
  }));
  clock.Advance(10000);
  ASSERT_TRUE(ann.WaitFor("failed"));
  EXPECT_EQ(ann.events,
            (std::vector<std::string>{
                "error " + std::to_string(int(icq::ERR_CONNTIMEOUT)) + " Connection timed out", "failed"}));
  EXPECT_FALSE(ann.icq->LoggedIn());
  EXPECT_FALSE(server.IsOnline(kAnn));
}

TEST(ClientAgainstLocalServerTest, BadPasswordsUnknownAccountsAndTooFrequentLoginsAreRefused) {
  LocalServerOptions options = E2eOptions();
  options.max_logins_per_minute = 1;
  LocalServer server(options);
  struct Case {
    uint32_t uin;
    std::string password;
  };
  // The server names an unknown account and a wrong password alike, so as not to tell
  // which accounts exist; both reach the user as a bad password.
  for (const Case& c : {Case{kAnn, "wrong"}, Case{555, "x"}, Case{kAnn, ""}, Case{kAnn, "ANNPASS"}}) {
    SCOPED_TRACE(c.uin);
    SCOPED_TRACE(c.password);
    E2eClient client(server, c.uin, c.password);
    client.icq->Login(0, false);
    ASSERT_TRUE(client.WaitFor("failed"));
    EXPECT_TRUE(client.Has(kLoginError + "Bad password"));
    EXPECT_FALSE(client.icq->LoggedIn());
    EXPECT_FALSE(client.Has("login"));
  }

  // Refused attempts do not count towards the limit; the second good one in a minute does.
  E2eClient first(server, kAnn, "annpass");
  ASSERT_TRUE(first.LogIn(server));
  first.icq->LogOff();
  E2eClient second(server, kAnn, "annpass");
  second.icq->Login(0, false);
  ASSERT_TRUE(second.WaitFor("failed"));
  EXPECT_TRUE(second.Has(kLoginError + "Too often logins"));
  EXPECT_FALSE(second.Has("login"));
  EXPECT_FALSE(second.icq->LoggedIn());
}

// A client that sends broken frames loses its own connection, and the session it had is
// ended as if it logged off; a logged-in client beside it notices nothing but that.
TEST(ClientAgainstLocalServerTest, MalformedFramesCloseOnlyTheSenderNotAnotherClient) {
  LocalServer server(E2eOptions());
  E2eClient ann(server, kAnn, "annpass");
  TStringList contacts;
  contacts.Add("100002");
  ann.icq->SetContactList(&contacts);
  ASSERT_TRUE(ann.LogIn(server));

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"bad frame marker", Hex("2B 02 0001 0000")},
      {"frame longer than any frame may be", Hex("2A 02 0001 FFFF 0000")},
      {"SNAC shorter than its header", Flap(2, 0x4000, Hex("0004 06"))},
      {"not the protocol at all", Hex("474554202F20485454502F312E310D0A")},
  };
  int sessions = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = RawLogIn(server, kBob, "bobpass");
    ASSERT_TRUE(raw);
    ++sessions;
    ASSERT_TRUE(RunUntil([&] { return ann.Count("status 100002 0") == sessions; }, kWaitMs));
    raw->SendBytes(c.bytes);
    EXPECT_TRUE(raw->WaitClosed());
    EXPECT_TRUE(RunUntil([&] { return ann.Count("offline 100002") == sessions; }, kWaitMs));
    EXPECT_FALSE(server.IsOnline(kBob));
  }
  // The same on connections that never logged in: the login listener and a BOS
  // connection before its cookie.
  for (uint16_t port : {server.LoginPort(), server.BosPort()}) {
    RawClient junk;
    ASSERT_TRUE(junk.Connect("127.0.0.1", port));
    junk.SendBytes(Hex("2A 02 0001 FFFF 0000"));
    EXPECT_TRUE(junk.WaitClosed());
  }

  EXPECT_TRUE(ann.icq->LoggedIn());
  EXPECT_FALSE(ann.Has("failed"));
  EXPECT_EQ(ann.Starting("error"), "");
  // Ann's session still carries messages both ways.
  E2eClient bob(server, kBob, "bobpass");
  ASSERT_TRUE(bob.LogIn(server));
  EXPECT_TRUE(RunUntil([&] { return ann.Count("status 100002 0") == sessions + 1; }, kWaitMs));
  ann.icq->SendMessage(kBob, "still here");
  EXPECT_TRUE(bob.WaitFor("msg 100001 still here"));
  bob.icq->SendMessage(kAnn, "so am I");
  EXPECT_TRUE(ann.WaitFor("msg 100002 so am I"));
}

// The server ends a session when told to, or when the account logs in again elsewhere;
// the client reports the lost connection and can log in again.
TEST(ClientAgainstLocalServerTest, ASessionTheServerEndsIsReportedAsAFailedConnection) {
  LocalServer server(E2eOptions());
  E2eClient bob(server, kBob, "bobpass");
  TStringList contacts;
  contacts.Add("100001");
  bob.icq->SetContactList(&contacts);
  ASSERT_TRUE(bob.LogIn(server));

  E2eClient ann(server, kAnn, "annpass");
  ASSERT_TRUE(ann.LogIn(server));
  ASSERT_TRUE(server.Kick(kAnn));
  EXPECT_TRUE(ann.WaitFor("failed"));
  EXPECT_FALSE(ann.icq->LoggedIn());
  EXPECT_TRUE(bob.WaitFor("offline 100001"));

  ann.events.clear();
  ASSERT_TRUE(ann.LogIn(server));
  E2eClient elsewhere(server, kAnn, "annpass");
  ASSERT_TRUE(elsewhere.LogIn(server));
  EXPECT_TRUE(ann.WaitFor("failed"));
  EXPECT_FALSE(ann.icq->LoggedIn());
  EXPECT_TRUE(elsewhere.icq->LoggedIn());
  // Messages now reach the newer session only.
  bob.icq->SendMessage(kAnn, "which one?");
  EXPECT_TRUE(elsewhere.WaitFor("msg 100002 which one?"));
  EXPECT_FALSE(ann.Has("msg 100002 which one?"));
  EXPECT_FALSE(elsewhere.Has("failed"));
}

TEST(ClientAgainstLocalServerTest, RegistersANewUinThatCanLogIn) {
  LocalServer server(E2eOptions());
  E2eClient c(server, 0, "");
  c.icq->RegisterNewUIN("newpass");
  ASSERT_TRUE(RunUntil([&] { return !c.events.empty(); }, kWaitMs));
  ASSERT_EQ(c.events.front().rfind("newuin ", 0), 0u) << c.events.front();
  uint32_t uin = static_cast<uint32_t>(std::stoul(c.events.front().substr(7)));
  c.icq->Disconnect();
  E2eClient again(server, uin, "newpass");
  EXPECT_TRUE(again.LogIn(server));
}

}  // namespace
}  // namespace oscartest
