// The client component through SOCKS4, SOCKS5 and HTTPS proxies: a whole
// log-in (both the login server and the BOS server it names are reached
// through the proxy) and messages both ways, with and without credentials and
// with either side resolving the server's name; and what the owner sees when a
// proxy refuses, answers nonsense, stalls or closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icq/proxysock.h"
#include "platform/core/codepage.h"
#include "tests/icq/clientfixture.h"
#include "tests/icq/loopback.h"
#include "tests/servers/proxy_server.h"
#include "tests/servers/server_packets.h"

namespace icqtest {
namespace {

using Proxy = oscartest::ProxyServer;
namespace srv = oscartest::server;

// The peer's number that the delivered message comes from and the reply goes to; the handler set
// in UseProxy prints it in decimal, so the expected log line reads "msg 123456 ...".
constexpr uint32_t kPeer = 123456;
// A host name that only the test proxy can turn into an address, via AddName; the client cannot
// look it up on its own, so a log-in that reaches the server proves the proxy resolved it.
const std::string kName = "login.icq.test";

// One proxied log-in: kind is what the test proxy speaks, type is what the client is told to use
// (the two agree in every instantiation), auth makes the proxy demand credentials, and resolve
// leaves name lookup to the proxy.
struct ProxyParam {
  Proxy::Kind kind;
  icq::TProxyType type;
  bool auth;
  bool resolve;
};

// Indexes kinds by the enum's value, so the array must follow Proxy::Kind's order; for example
// {Socks5, auth, resolve} is named "Socks5AuthProxyResolves".
std::string ParamName(const ::testing::TestParamInfo<ProxyParam>& info) {
  const char* kinds[] = {"Socks4", "Socks5", "Https"};
  return std::string(kinds[int(info.param.kind)]) + (info.param.auth ? "Auth" : "") +
         (info.param.resolve ? "ProxyResolves" : "");
}

// Adds a test proxy in front of the fixture's server; UseProxy must run before Login, and each
// call replaces the proxy, so every loop iteration starts with an empty handshake record.
class ProxyClient : public ClientFixture {
 protected:
  // The client is always given the user bob and password s3cr3t but sends them only when auth is
  // set; the proxy demands them only then too, and a case's setUp may later demand other
  // credentials instead.
  void UseProxy(Proxy::Kind kind, icq::TProxyType type, bool auth = false, bool resolve = false) {
    proxy = std::make_unique<Proxy>(kind);
    client->SetProxyType(type);
    client->SetProxyHost("127.0.0.1");
    client->SetProxyPort(proxy->Port());
    client->SetProxyAuth(auth);
    client->SetProxyUserID("bob");
    client->SetProxyPass("s3cr3t");
    client->SetProxyResolve(resolve);
    if (auth) proxy->RequireCredentials("bob", "s3cr3t");
    if (resolve) {
      // A name only the proxy knows.
      proxy->AddName(kName, "127.0.0.1");
      client->SetICQServer(kName);
    }
    // Logs each received message as "msg <uin> <text>" so Has can look for it among the fixture's
    // events.
    client->OnMessageRecv = [this](TObject*, const AnsiString& msg, const AnsiString& uin) {
      Log("msg " + uin + " " + msg);
    };
  }

  std::unique_ptr<Proxy> proxy;
};

class ProxyLoginTest : public ProxyClient, public ::testing::WithParamInterface<ProxyParam> {};

TEST_P(ProxyLoginTest, LogInAndMessagesBothWays) {
  const ProxyParam p = GetParam();
  UseProxy(p.kind, p.type, p.auth, p.resolve);
  // A whole log-in means the owner saw just the one "login" event, with no error before it.
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(events, std::vector<std::string>{"login"});

  // Both servers were reached through the proxy, each asked for by the form
  // the settings call for.
  const auto hs = proxy->Handshakes();
  // Exactly two tunnels: one to the login server, then one to the BOS server it redirected to.
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(hs[0].host, p.resolve ? kName : "127.0.0.1");
  EXPECT_EQ(hs[0].port, server.LoginPort());
  EXPECT_EQ(hs[1].host, "127.0.0.1");
  EXPECT_EQ(hs[1].port, server.BosPort());
  for (const auto& h : hs) {
    EXPECT_TRUE(h.granted);
    EXPECT_EQ(h.user, p.auth ? "bob" : "");
    // A SOCKS4 request has no password; SOCKS5 and HTTPS carry it.
    EXPECT_EQ(h.pass, p.auth && p.kind != Proxy::Kind::Socks4 ? "s3cr3t" : "");
  }
  // The second tunnel stays open, since messages still run through it below.
  EXPECT_TRUE(hs[0].closed);  // the login server's connection ended at the redirect

  // The status packet of a client behind a proxy offers no direct connections.
  const auto status = server.WaitForFrame(oscartest::Match::SnacOf(1, 0x1E));
  ASSERT_TRUE(status);

  // Sent by the server over the proxied BOS connection; it only reaches the log if the tunnel
  // carries traffic after the handshake.
  Deliver({{2, srv::IncomingMessage(7, 1, kPeer, srv::TextTlvCh1("through the proxy"))}});
  EXPECT_TRUE(Has("msg 123456 through the proxy"));

  client->SendMessage(kPeer, "and back");
  const auto sent = server.WaitForFrame(oscartest::Match::SnacOf(4, 6));
  ASSERT_TRUE(sent);
  // The outgoing text is looked for anywhere in the message frame rather than parsed from its
  // fields.
  const std::string data(sent->frame.data.begin(), sent->frame.data.end());
  EXPECT_NE(data.find("and back"), std::string::npos);
  // The server saw no frame it was not told to expect.
  EXPECT_TRUE(server.Unexpected().empty());
}

// Seven combinations: every kind without credentials, every kind with credentials and proxy-side
// resolving, and SOCKS5 also with credentials but client-side resolving.
INSTANTIATE_TEST_SUITE_P(Kinds, ProxyLoginTest,
                         ::testing::Values(ProxyParam{Proxy::Kind::Socks4, icq::P_SOCKS4, false, false},
                                           ProxyParam{Proxy::Kind::Socks4, icq::P_SOCKS4, true, true},
                                           ProxyParam{Proxy::Kind::Socks5, icq::P_SOCKS5, false, false},
                                           ProxyParam{Proxy::Kind::Socks5, icq::P_SOCKS5, true, false},
                                           ProxyParam{Proxy::Kind::Socks5, icq::P_SOCKS5, true, true},
                                           ProxyParam{Proxy::Kind::Https, icq::P_HTTPS, false, false},
                                           ProxyParam{Proxy::Kind::Https, icq::P_HTTPS, true, true}),
                         ParamName);

// Every refusal of a proxy reaches the owner as OnError (ERR_PROXY) with the
// refusal's text in the language in force, kept in LastError, and then one
// OnConnectionFailed.
TEST_F(ProxyClient, RefusalsAreReportedWithTheirText) {
  using B = Proxy::Behaviour;
  // Kept in UTF-8 and turned into Windows-1251 before comparing, so they must match the client's
  // texts byte for byte.
  const std::string ru15 = "SOCKS4 прокси не может соединиться с удаленным сервером";
  const std::string ru16 = "На SOCKS5 прокси сервере не найдены подходящие методы аторизации";
  const std::string ru17 = "SOCKS5 прокси не может авторизовать пользователя";
  const std::string ru18 = "SOCKS5 прокси не может соединиться с удаленным сервером";
  const std::string ru19 = "HTTP прокси вернула неверный статус: ";
  const std::string en15 = "SOCKS4 server cannot connect to remote server";
  const std::string en16 = "Auth methods are not supported by SOCKS5 server";
  const std::string en17 = "SOCKS5 server cannot authenticate";
  const std::string en18 = "SOCKS5 server cannot connect to remote server";
  const std::string en19 = "Http proxy returned invalid status: ";
  const struct {
    const char* name;
    Proxy::Kind kind;
    icq::TProxyType type;
    bool auth;     // the client offers credentials
    bool resolve;  // the proxy resolves the server's name
    std::function<void(Proxy&)> setUp;
    std::string english, russian;  // UTF-8
  } cases[] = {
      {"SOCKS4 refuses the destination", Proxy::Kind::Socks4, icq::P_SOCKS4, false, false,
       [](Proxy& p) { p.SetBehaviour(0, B::Of(B::Answer::Refuse)); }, en15, ru15},
      {"SOCKS4 cannot reach the identd", Proxy::Kind::Socks4, icq::P_SOCKS4, false, false,
       [](Proxy& p) { p.SetBehaviour(0, B::Socks4Refusal(92)); }, en15, ru15},
      {"SOCKS4 refuses the user id", Proxy::Kind::Socks4, icq::P_SOCKS4, true, false,
       [](Proxy& p) { p.RequireCredentials("alice", "other"); }, en15, ru15},
      {"SOCKS5 takes no method offered", Proxy::Kind::Socks5, icq::P_SOCKS5, false, false,
       [](Proxy& p) { p.RequireCredentials("bob", "s3cr3t"); }, en16, ru16},
      {"SOCKS5 picks a method the client cannot do", Proxy::Kind::Socks5, icq::P_SOCKS5, false, false,
       [](Proxy& p) { p.ForceSocks5Method(1); }, en16, ru16},
      {"SOCKS5 wrong password", Proxy::Kind::Socks5, icq::P_SOCKS5, true, false,
       [](Proxy& p) { p.RequireCredentials("bob", "other"); }, en17, ru17},
      {"SOCKS5 refuses the destination", Proxy::Kind::Socks5, icq::P_SOCKS5, false, false,
       [](Proxy& p) { p.SetBehaviour(0, B::Of(B::Answer::Refuse)); }, en18, ru18},
      {"SOCKS5 ruleset forbids it", Proxy::Kind::Socks5, icq::P_SOCKS5, false, false,
       [](Proxy& p) { p.SetBehaviour(0, B::Socks5Refusal(2)); }, en18, ru18},
      {"SOCKS5 cannot resolve the name", Proxy::Kind::Socks5, icq::P_SOCKS5, false, true, [](Proxy&) {}, en18,
       ru18},
      {"CONNECT forbidden", Proxy::Kind::Https, icq::P_HTTPS, false, false,
       [](Proxy& p) { p.SetBehaviour(0, B::Of(B::Answer::Refuse)); }, en19 + "403 forbidden",
       ru19 + "403 forbidden"},
      {"CONNECT wrong password", Proxy::Kind::Https, icq::P_HTTPS, true, false,
       [](Proxy& p) { p.RequireCredentials("bob", "other"); }, en19 + "407 proxy authentication required",
       ru19 + "407 proxy authentication required"},
      {"CONNECT cannot reach the name", Proxy::Kind::Https, icq::P_HTTPS, false, true, [](Proxy&) {},
       en19 + "502 bad gateway", ru19 + "502 bad gateway"},
      {"CONNECT redirected", Proxy::Kind::Https, icq::P_HTTPS, false, false,
       [](Proxy& p) { p.SetBehaviour(0, B::HttpsRefusal("302 Found")); }, en19 + "302 found",
       ru19 + "302 found"},
  };
  // Each case runs in both languages, each run with a fresh proxy.
  for (const auto& c : cases) {
    for (const icq::TICQLangType lang : {icq::LANG_EN, icq::LANG_RU}) {
      SCOPED_TRACE(std::string(c.name) + (lang == icq::LANG_RU ? ", Russian" : ""));
      const AnsiString text =
          lang == icq::LANG_EN ? AnsiString(c.english) : Utf8ToAnsi(c.russian, CP_WINDOWS1251);
      events.clear();
      // Resolve is passed as false so kName is not taught to the proxy; the resolving cases then
      // give a name it cannot resolve.
      UseProxy(c.kind, c.type, c.auth, false);
      if (c.resolve) {
        // A name the proxy does not know.
        client->SetProxyResolve(true);
        client->SetICQServer("nowhere.icq.test");
      }
      // Runs after UseProxy so the case's demands replace the defaults UseProxy set.
      c.setUp(*proxy);
      client->SetErrorLanguage(lang);
      client->Login(0, false);
      ASSERT_TRUE(WaitFor("failed"));
      // Waits until the client has closed its side of the handshake, then drains the event queue,
      // so a second error or failure arriving late would still show in events.
      ASSERT_TRUE(proxy->WaitUntil([&] { return proxy->Handshakes().at(0).closed; }));
      ProcessEvents();
      EXPECT_EQ(events, (std::vector<std::string>{"error 3 " + text, "failed"}));
      EXPECT_EQ(client->LastError(), text);
      EXPECT_FALSE(client->LoggedIn());
      EXPECT_FALSE(client->Net().MainSocket()->Connected());
      // The proxy refused before forwarding anything, so the login server never saw a connection.
      EXPECT_EQ(server.Connections(Side::Login), 0);
      // Restores the literal address that the resolving cases replaced, before the next run.
      client->SetICQServer("127.0.0.1");
    }
  }
  client->SetErrorLanguage(icq::LANG_EN);
}

// A proxy that takes none of the methods offered, or one that was not offered
// (user name and password when the owner gave none), gets neither credentials
// nor a connect request.
TEST_F(ProxyClient, SOCKS5ProxyThatNoMethodSuitsGetsNoCredentials) {
  // Two ways a SOCKS5 method negotiation can leave the client without a method it can use.
  const struct {
    const char* name;
    bool require_credentials;
    int forced_method;  // -1: the proxy keeps to the offer
  } cases[] = {
      {"the proxy wants credentials the client does not offer", true, -1},
      {"the proxy picks user and password though only none was offered", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    UseProxy(Proxy::Kind::Socks5, icq::P_SOCKS5);
    if (c.require_credentials) proxy->RequireCredentials("bob", "s3cr3t");
    if (c.forced_method >= 0) proxy->ForceSocks5Method(static_cast<uint8_t>(c.forced_method));
    client->Login(0, false);
    ASSERT_TRUE(WaitFor("failed"));
    EXPECT_EQ(events, (std::vector<std::string>{"error 3 Auth methods are not supported by SOCKS5 server",
                                                "failed"}));
    ASSERT_TRUE(proxy->WaitUntil([&] { return proxy->Handshakes().at(0).closed; }));
    // The proxy got only the SOCKS5 greeting (version 5, one method offered, no authentication);
    // the client sent nothing after the unsuitable reply.
    EXPECT_EQ(proxy->Handshakes().at(0).received, oscartest::Hex("05 01 00"));
  }
}

// A refusal of the second connection, to the BOS server, ends the log-in too.
TEST_F(ProxyClient, RefusalOnTheWayToTheBOSServer) {
  UseProxy(Proxy::Kind::Socks5, icq::P_SOCKS5);
  // Behaviour 1 applies to the proxy's second connection, the tunnel to the BOS server; the first
  // tunnel is granted as usual.
  proxy->SetBehaviour(1, Proxy::Behaviour::Of(Proxy::Behaviour::Answer::Refuse));
  // The login server must answer with its redirect for a second tunnel to be asked for at all.
  server.UseStandardLogin(kUinText, kCookie);
  client->Login(0, false);
  ASSERT_TRUE(WaitFor("failed"));
  EXPECT_EQ(events,
            (std::vector<std::string>{"error 3 SOCKS5 server cannot connect to remote server", "failed"}));
  // The proxy took both connections, but only the login server was reached through it.
  EXPECT_EQ(server.Connections(Side::Bos), 0);
  EXPECT_EQ(proxy->Connections(), 2);
}

// Answers that are not what the kind calls for, and proxies that close or
// never answer.
TEST_F(ProxyClient, MalformedTruncatedClosingAndStallingProxies) {
  using A = Proxy::Behaviour::Answer;
  // A reply cut short before any refusal code (SOCKS4 granted, 00 5A, in 3 of 8 bytes) or a plain
  // close gives only "failed"; a refusal code that was read, even in a short or wrong-kind reply,
  // gives the proxy error first.
  const struct {
    const char* name;
    Proxy::Kind kind;
    icq::TProxyType type;
    Proxy::Behaviour behaviour;
    std::vector<std::string> events;
  } cases[] = {
      {"SOCKS4 reply cut short",
       Proxy::Kind::Socks4,
       icq::P_SOCKS4,
       Proxy::Behaviour::Reply(oscartest::Hex("00 5a 00")),
       {"failed"}},
      {"SOCKS4 request to a proxy that speaks only SOCKS5",
       Proxy::Kind::Socks4,
       icq::P_SOCKS4,
       Proxy::Behaviour::Reply(oscartest::Hex("05 ff")),
       {"error 3 SOCKS4 server cannot connect to remote server", "failed"}},
      {"SOCKS4 refusal cut short",
       Proxy::Kind::Socks4,
       icq::P_SOCKS4,
       Proxy::Behaviour::Reply(oscartest::Hex("00 5b 00")),
       {"error 3 SOCKS4 server cannot connect to remote server", "failed"}},
      {"SOCKS5 reply of an unknown address type",
       Proxy::Kind::Socks5,
       icq::P_SOCKS5,
       Proxy::Behaviour::Reply(oscartest::Hex("05 00 00 09 00 00 00 00 00 00")),
       {"error 3 SOCKS5 server cannot connect to remote server", "failed"}},
      {"HTTPS reply that is not HTTP",
       Proxy::Kind::Https,
       icq::P_HTTPS,
       Proxy::Behaviour::Reply(oscartest::BytesOf("SSH-2.0\r\n\r\n")),
       {"error 3 Http proxy returned invalid status: ", "failed"}},
      {"HTTPS header without end",
       Proxy::Kind::Https,
       icq::P_HTTPS,
       Proxy::Behaviour::Reply(oscartest::BytesOf("HTTP/1.0 200 OK\r\n" + std::string(9000, 'x')), false),
       {"error 3 Http proxy buffer overflow", "failed"}},
      {"SOCKS5 closes at once",
       Proxy::Kind::Socks5,
       icq::P_SOCKS5,
       Proxy::Behaviour::Of(A::Close),
       {"failed"}},
      {"HTTPS closes at once", Proxy::Kind::Https, icq::P_HTTPS, Proxy::Behaviour::Of(A::Close), {"failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    UseProxy(c.kind, c.type);
    proxy->SetBehaviour(0, c.behaviour);
    client->Login(0, false);
    ASSERT_TRUE(WaitFor("failed"));
    EXPECT_EQ(events, c.events);
    // No case got as far as the login server.
    EXPECT_EQ(server.Connections(Side::Login), 0);
  }
}

TEST_F(ProxyClient, StallingProxyTimesOut) {
  UseProxy(Proxy::Kind::Socks4, icq::P_SOCKS4);
  proxy->SetBehaviour(0, Proxy::Behaviour::Of(Proxy::Behaviour::Answer::Stall));
  // A short timeout, so the stalled handshake ends the log-in without keeping the test waiting.
  client->SetConnectionTimeout(1);
  client->Login(0, false);
  ASSERT_TRUE(WaitFor("failed"));
  // A stall is reported as a timeout, code 5, not as a proxy error.
  EXPECT_EQ(events, (std::vector<std::string>{"error 5 Connection timed out", "failed"}));
  // On timeout the client also closes the stalled connection to the proxy.
  ASSERT_TRUE(proxy->WaitUntil([&] { return proxy->Handshakes().at(0).closed; }));
}

TEST_F(ProxyClient, UnreachableProxyIsAFailedConnect) {
  // A port on which connections are refused, so the connect to the proxy itself fails.
  looptest::RefusingPort refusing;
  UseProxy(Proxy::Kind::Socks5, icq::P_SOCKS5);
  client->SetProxyPort(refusing.Port());
  client->Login(0, false);
  ASSERT_TRUE(WaitFor("failed"));
  // A proxy that cannot be reached gives no OnError, only the failure, unlike a proxy that answers
  // with a refusal.
  EXPECT_EQ(events, std::vector<std::string>{"failed"});
}

}  // namespace
}  // namespace icqtest
