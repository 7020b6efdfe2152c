// Our client against the local server: log-in, refusals, presence and registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "icq/duvizozuza.h"
#include "platform/core/eventloop.h"
#include "tests/servers/client_packets.h"
#include "tests/servers/local_server.h"
#include "tests/servers/raw_client.h"

namespace oscartest {
namespace {

constexpr int kWaitMs = 10000;

// One client with every event it raises written into a log of short texts.
struct Client {
  std::unique_ptr<icq::DUVIZozuza> icq;
  std::vector<std::string> events;

  Client(const LocalServer& server, uint32_t uin, const std::string& password) {
    icq = std::make_unique<icq::DUVIZozuza>(nullptr);
    icq->SetICQServer("127.0.0.1");
    icq->SetICQPort(server.LoginPort());
    icq->SetUIN(uin);
    icq->SetPassword(password);
    icq->SetDisableDirectConnections(true);
    icq->OnLogin = [this](TObject*) { events.push_back("login"); };
    icq->OnConnectionFailed = [this](TObject*) { events.push_back("failed"); };
    icq->OnError = [this](TObject*, icq::TErrorType type, const AnsiString& text) {
      events.push_back("error " + std::to_string(int(type)) + " " + text);
    };
    icq->OnStatusChange = [this](TObject*, const AnsiString& uin, uint32_t status) {
      events.push_back("status " + uin + " " + std::to_string(status));
    };
    icq->OnUserOffline = [this](TObject*, const AnsiString& uin) { events.push_back("offline " + uin); };
    icq->OnNewUINRegistered = [this](TObject*, const AnsiString& uin) { events.push_back("newuin " + uin); };
  }
  bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  bool WaitFor(const std::string& e) {
    return RunUntil([&] { return Has(e); }, kWaitMs);
  }
};

LocalServerOptions Options() {
  LocalServerOptions o;
  o.accounts = {{100001, "annpass", "ann"}, {100002, "bobpass", "bob"}};
  o.directory_size = 200;
  o.log = [](const std::string&) {};
  return o;
}

TEST(ClientAgainstLocalServerTest, LogsInAndSeesContactsComeAndGo) {
  LocalServer server(Options());
  Client ann(server, 100001, "annpass");
  TStringList contacts;
  contacts.Add("100002");
  ann.icq->SetContactList(&contacts);
  ann.icq->Login(0, false);
  ASSERT_TRUE(ann.WaitFor("login"));
  EXPECT_TRUE(ann.icq->LoggedIn());
  EXPECT_TRUE(RunUntil([&] { return server.IsOnline(100001); }, kWaitMs));  // once its ready packet arrives

  Client bob(server, 100002, "bobpass");
  bob.icq->Login(0, false);
  ASSERT_TRUE(bob.WaitFor("login"));
  EXPECT_TRUE(ann.WaitFor("status 100002 0"));
  bob.icq->SetStatus(1);
  EXPECT_TRUE(ann.WaitFor("status 100002 1"));
  bob.icq->LogOff();
  EXPECT_TRUE(ann.WaitFor("offline 100002"));
  EXPECT_TRUE(ann.icq->LoggedIn());
}

TEST(ClientAgainstLocalServerTest, BadPasswordsAndUnknownAccountsAreRefused) {
  LocalServer server(Options());
  for (auto [uin, password] : std::vector<std::pair<uint32_t, std::string>>{{100001, "wrong"}, {555, "x"}}) {
    SCOPED_TRACE(uin);
    Client c(server, uin, password);
    c.icq->Login(0, false);
    ASSERT_TRUE(c.WaitFor("failed"));
    EXPECT_TRUE(c.Has("error " + std::to_string(int(icq::ERR_LOGIN)) + " Bad password"));
    EXPECT_FALSE(c.icq->LoggedIn());
    EXPECT_FALSE(c.Has("login"));
  }
}

TEST(ClientAgainstLocalServerTest, MalformedFramesFromAnotherClientDoNotDisturbIt) {
  LocalServer server(Options());
  Client ann(server, 100001, "annpass");
  TStringList contacts;
  contacts.Add("100002");
  ann.icq->SetContactList(&contacts);
  ann.icq->Login(0, false);
  ASSERT_TRUE(ann.WaitFor("login"));
  RawClient junk;
  ASSERT_TRUE(junk.Connect("127.0.0.1", server.BosPort()));
  junk.SendBytes(Hex("2A 02 0001 FFFF 0000"));
  ASSERT_TRUE(RunUntil([&] { return junk.WaitClosed(std::chrono::milliseconds(10)); }, kWaitMs));
  Client bob(server, 100002, "bobpass");
  bob.icq->Login(0, false);
  ASSERT_TRUE(bob.WaitFor("login"));
  EXPECT_TRUE(ann.WaitFor("status 100002 0"));
  EXPECT_TRUE(ann.icq->LoggedIn());
}

TEST(ClientAgainstLocalServerTest, RegistersANewUin) {
  LocalServer server(Options());
  Client c(server, 0, "");
  c.icq->RegisterNewUIN("newpass");
  ASSERT_TRUE(RunUntil([&] { return !c.events.empty(); }, kWaitMs));
  ASSERT_EQ(c.events.front().rfind("newuin ", 0), 0u) << c.events.front();
  uint32_t uin = static_cast<uint32_t>(std::stoul(c.events.front().substr(7)));
  c.icq->Disconnect();
  Client again(server, uin, "newpass");
  again.icq->Login(0, false);
  EXPECT_TRUE(again.WaitFor("login"));
}

}  // namespace
}  // namespace oscartest
