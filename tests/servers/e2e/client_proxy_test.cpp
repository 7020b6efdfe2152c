// Our client against the local server through proxies: two accounts, each
// behind a proxy of another kind (SOCKS4, SOCKS5 with credentials and the
// proxy resolving the server's name, HTTPS CONNECT, the HTTP tunnel), log in,
// message each other both ways with acknowledgements, search the directory,
// and learn of the end of a session that the server closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "tests/servers/e2e/e2e_client.h"
#include "tests/servers/proxy_server.h"

namespace oscartest {
namespace {

constexpr uint32_t kRandom = 0x00ABCDEF;
const std::string kPlainId = std::to_string(kRandom & 0xFFFF);
const std::string kServerName = "login.icq.test";

struct Route {
  const char* name;
  ProxyServer::Kind kind;
  icq::TProxyType type;
  bool auth;
  bool resolve;
};

// Puts a client behind a proxy of its own.
std::unique_ptr<ProxyServer> Behind(E2eClient& c, const Route& r) {
  auto proxy = std::make_unique<ProxyServer>(r.kind);
  c.icq->SetProxyType(r.type);
  c.icq->SetProxyHost("127.0.0.1");
  c.icq->SetProxyPort(proxy->Port());
  c.icq->SetProxyAuth(r.auth);
  c.icq->SetProxyUserID("user");
  c.icq->SetProxyPass("pa:ss");
  c.icq->SetProxyResolve(r.resolve);
  if (r.auth) proxy->RequireCredentials("user", "pa:ss");
  if (r.resolve || r.kind == ProxyServer::Kind::Tunnel) {
    // A name only the proxy knows.
    proxy->AddName(kServerName, "127.0.0.1");
    c.icq->SetICQServer(kServerName);
  }
  return proxy;
}

class ProxyE2eTest : public ::testing::TestWithParam<std::pair<Route, Route>> {
 protected:
  platform::FakeRandom rng{kRandom};
  platform::ScopedRandom scopedRng{rng};
  LocalServer server{E2eOptions(60)};
  E2eClient ann{server, kAnn, "annpass"};
  E2eClient bob{server, kBob, "bobpass"};
};

TEST_P(ProxyE2eTest, LogInMessagesSearchAndTheEndOfASession) {
  const auto [annRoute, bobRoute] = GetParam();
  auto annProxy = Behind(ann, annRoute);
  auto bobProxy = Behind(bob, bobRoute);
  ASSERT_TRUE(ann.LogIn(server));
  ASSERT_TRUE(bob.LogIn(server));
  EXPECT_EQ(ann.events, std::vector<std::string>{"login"});

  ann.events.clear();
  bob.events.clear();
  ann.icq->SendMessage(kBob, "hello through two proxies");
  ASSERT_TRUE(bob.WaitFor("msg 100001 hello through two proxies"));
  ASSERT_TRUE(ann.WaitFor("ack 100002 " + kPlainId));
  ann.events.clear();

  // Several at once, and a long one, the other way.
  const std::string long_text(6000, 'L');
  for (int i = 0; i < 4; ++i) bob.icq->SendMessage(kAnn, "n" + std::to_string(i));
  bob.icq->SendMessage(kAnn, long_text);
  ASSERT_TRUE(ann.WaitFor("msg 100002 " + long_text));
  // Compared as a whole without printing six thousand letters on failure.
  EXPECT_TRUE(ann.events == (std::vector<std::string>{"msg 100002 n0", "msg 100002 n1", "msg 100002 n2",
                                                      "msg 100002 n3", "msg 100002 " + long_text}));
  ASSERT_TRUE(Until([&] { return bob.Count("ack 100001 " + kPlainId) == 5; }));

  // A page of search results comes back whole.
  bob.icq->SearchWhitePages("", "", "", "", 1, 200, 0, "", "", "", "", "", "", "", "", "", "", "", "", false);
  ASSERT_TRUE(Until([&] { return bob.found.size() == LocalServer::kMaxPage; }));
  EXPECT_TRUE(bob.found.back().complete);

  // Every connection went through the proxies.
  EXPECT_GT(annProxy->RelayedDown(), 0u);
  EXPECT_GT(bobProxy->RelayedDown(), 0u);

  // The server ends Bob's session: Bob learns of it, Ann goes on.
  bob.events.clear();
  ASSERT_TRUE(server.Kick(kBob));
  ASSERT_TRUE(bob.WaitFor("failed"));
  EXPECT_FALSE(bob.icq->LoggedIn());
  EXPECT_TRUE(ann.icq->LoggedIn());
}

const Route kSocks4{"Socks4", ProxyServer::Kind::Socks4, icq::P_SOCKS4, true, false};
const Route kSocks5{"Socks5", ProxyServer::Kind::Socks5, icq::P_SOCKS5, true, true};
const Route kHttps{"Https", ProxyServer::Kind::Https, icq::P_HTTPS, true, true};
const Route kTunnel{"Tunnel", ProxyServer::Kind::Tunnel, icq::P_HTTP, true, false};

INSTANTIATE_TEST_SUITE_P(Routes, ProxyE2eTest,
                         ::testing::Values(std::make_pair(kSocks5, kTunnel), std::make_pair(kSocks4, kHttps),
                                           std::make_pair(kTunnel, kSocks4), std::make_pair(kHttps, kSocks5)),
                         [](const auto& info) {
                           return std::string(info.param.first.name) + "To" + info.param.second.name;
                         });

}  // namespace
}  // namespace oscartest
