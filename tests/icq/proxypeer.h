// A proxy socket of the client talking to a raw loopback peer that plays the
// proxy: the test reads exactly what the socket sends and answers byte by
// byte, while every event of the socket is logged in one sequence.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "icq/icqsock.h"
#include "platform/core/eventloop.h"
#include "tests/icq/loopback.h"
#include "tests/servers/wire.h"

namespace proxytest {

using icq::TErrorType;
using icq::TEventSocket;
using icq::TICQLangType;
using looptest::kWaitMs;

// Every event of one socket in one sequence, data included.
struct Log {
  std::vector<std::string> events;
  void Attach(TEventSocket& s) {
    s.OnConnect = [this](TObject*) { events.push_back("connect"); };
    s.OnConnectError = [this](TObject*) { events.push_back("connect-error"); };
    s.OnDisconnect = [this](TObject*) { events.push_back("disconnect"); };
    s.OnError = [this](TObject*, TErrorType t, const AnsiString& m) {
      events.push_back("error " + std::to_string(int(t)) + " " + m);
    };
    s.OnReceive = [this](TObject*, const void* b, uint32_t n) {
      events.push_back("data " + std::string(static_cast<const char*>(b), n));
    };
  }
  bool Wait(size_t n = 1) {
    return RunUntil([&] { return events.size() >= n; }, kWaitMs);
  }
};

inline std::string HexOf(const std::string& s) {
  return oscartest::ToHex(oscartest::Bytes(s.begin(), s.end()));
}
inline std::string Raw(const std::string& hex) {
  const auto b = oscartest::Hex(hex);
  return std::string(b.begin(), b.end());
}

struct Settings {
  AnsiString destHost = "127.0.0.1";
  uint16_t destPort = 5190;
  bool auth = false;
  bool resolve = false;
  AnsiString user = "bob";
  AnsiString pass = "secret";
  TICQLangType lang = icq::LANG_EN;
};

// A proxy socket of kind S pointed at the test's listener, and the proxy's
// end of its connection.
template <class S>
struct Handshake {
  explicit Handshake(const Settings& s = Settings()) {
    sock = std::make_unique<S>();
    sock->SetHost("127.0.0.1");
    sock->SetPort(listener.Port());
    sock->SetDestHost(s.destHost);
    sock->SetDestPort(s.destPort);
    sock->SetProxyAuth(s.auth);
    sock->SetProxyResolve(s.resolve);
    sock->SetProxyUser(s.user);
    sock->SetProxyPass(s.pass);
    sock->SetLanguage(s.lang);
    log.Attach(*sock);
    sock->Connect();
    proxy = listener.Accept();
  }
  // What the client has sent so far, once at least n bytes are there.
  std::string Request(size_t n) {
    EXPECT_TRUE(proxy.WaitFor(n));
    std::string got = proxy.received.substr(0, n);
    proxy.received.erase(0, n);
    return HexOf(got);
  }
  void Reply(const std::string& bytes) { ASSERT_TRUE(proxy.SendAll(bytes)); }
  // Reads a whole HTTP request header.
  void ReadHTTPRequest() {
    ASSERT_TRUE(RunUntil(
        [&] {
          proxy.Pump();
          return proxy.received.find("\r\n\r\n") != std::string::npos;
        },
        kWaitMs));
    proxy.received.clear();
  }
  // The client ends the connection and sends nothing more.
  void ExpectClosedQuietly() {
    EXPECT_TRUE(proxy.WaitForEnd());
    EXPECT_EQ(HexOf(proxy.received), "");
    EXPECT_FALSE(sock->Connected());
  }

  looptest::Listener listener;
  std::unique_ptr<S> sock;
  Log log;
  looptest::Peer proxy;
};

}  // namespace proxytest
