// The proxy handshakes at the socket level: the exact bytes each kind sends,
// with and without authentication and with the name resolved here or by the
// proxy, replies that arrive in pieces, the data that follows a reply, every
// refusal with its code and text, and names and credentials that a request
// cannot carry. The proxy is a raw loopback peer driven by the test.
#include "icq/proxysock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "icq/icqlang.h"
#include "tests/icq/proxypeer.h"

using namespace icq;
using namespace proxytest;
using looptest::kWaitMs;
using looptest::Listener;
using looptest::Peer;
using oscartest::Hex;

namespace {

TEST(Base64Test, StandardAlphabetAndPaddingForAnyBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      // Bytes above 0x7F and zero bytes are data like any other.
      {std::string("\xFF\xFE\x80\x00:\x7F", 6), "//6AADp/"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(EncodeBase64(plain), coded) << HexOf(plain);
    EXPECT_EQ(DecodeBase64(coded), plain) << coded;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
  // A damaged text gives its sound beginning.
  EXPECT_EQ(DecodeBase64("Zm9v*YmFy"), "foo");
}

TEST(HTTPStatusTest, StatusTextAndWhatGrants) {
  const struct {
    const char* header;
    const char* status;
    bool ok;
    bool success;  // any 2xx
  } cases[] = {
      {"HTTP/1.0 200 Connection established\r\n\r\n", "200 Connection established", true, true},
      {"HTTP/1.1 200 OK\r\nVia: x\r\n\r\n", "200 OK", true, true},
      {"HTTP/1.0 200\r\n\r\n", "200", true, true},
      {"HTTP/1.1 201 Created\r\n\r\n", "201 Created", false, true},
      {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", "407 Proxy Authentication Required", false,
       false},
      {"HTTP/1.0 2000 Strange\r\n\r\n", "2000 Strange", false, false},
      {"HTTP/1.0 2x0 Strange\r\n\r\n", "2x0 Strange", false, false},
      {"HTTP/1.0\r\n\r\n", "", false, false},
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    TStringList lines;
    lines.SetText(c.header);
    EXPECT_EQ(GetHTTPStatus(lines), c.status);
    EXPECT_EQ(HTTPStatusOk(c.status), c.ok);
    EXPECT_EQ(HTTPStatusSuccess(c.status), c.success);
  }
}

TEST(SOCKS4Test, RequestBytesForEachSetting) {
  const struct {
    const char* name;
    Settings s;
    const char* request;
  } cases[] = {
      {"address, no user id", {}, "04 01 14 46 7f 00 00 01 00"},
      {"address and user id", {.auth = true}, "04 01 14 46 7f 00 00 01 62 6f 62 00"},
      {"name for the proxy",
       {.destHost = "login.icq.test", .resolve = true},
       "04 01 14 46 00 00 00 01 00 6c 6f 67 69 6e 2e 69 63 71 2e 74 65 73 74 00"},
      {"name and user id",
       {.destHost = "a.b", .auth = true, .resolve = true},
       "04 01 14 46 00 00 00 01 62 6f 62 00 61 2e 62 00"},
      // A zero byte would end the id early and leave the rest as garbage.
      {"user id up to its zero byte",
       {.auth = true, .user = std::string("bo\0b", 4)},
       "04 01 14 46 7f 00 00 01 62 6f 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handshake<TSOCKS4Socket> h(c.s);
    const size_t n = Hex(c.request).size();
    EXPECT_EQ(h.Request(n), c.request);
    EXPECT_TRUE(h.log.events.empty());
    EXPECT_FALSE(h.sock->Ready());
  }
}

TEST(SOCKS4Test, ReplyInPiecesIsJudgedAtItsEighthByteAndTheRestIsData) {
  Handshake<TSOCKS4Socket> h;
  h.Request(9);
  h.Reply(Raw("00 5a 12"));
  ASSERT_TRUE(RunUntil([&] { return h.sock->ReplyCount() == 3; }, kWaitMs));
  EXPECT_TRUE(h.log.events.empty());
  h.Reply(Raw("34 00 00 00 00") + "first bytes");
  ASSERT_TRUE(h.log.Wait(2));
  EXPECT_EQ(h.log.events, (std::vector<std::string>{"connect", "data first bytes"}));
  EXPECT_TRUE(h.sock->Ready());
  EXPECT_EQ(h.sock->ReplyCount(), 0);
  // From now on the socket is plain both ways.
  h.Reply("more");
  ASSERT_TRUE(h.log.Wait(3));
  EXPECT_EQ(h.log.events.back(), "data more");
  h.sock->SendStr("out");
  EXPECT_EQ(h.Request(3), HexOf("out"));
}

TEST(SOCKS4Test, ReplyByteByByte) {
  Handshake<TSOCKS4Socket> h;
  h.Request(9);
  const std::string reply = Raw("00 5a 00 00 00 00 00 00");
  for (size_t i = 0; i + 1 < reply.size(); ++i) {
    h.Reply(reply.substr(i, 1));
    ASSERT_TRUE(RunUntil([&] { return h.sock->ReplyCount() == i + 1; }, kWaitMs));
  }
  EXPECT_TRUE(h.log.events.empty());
  h.Reply(reply.substr(7));
  ASSERT_TRUE(h.log.Wait());
  EXPECT_EQ(h.log.events, std::vector<std::string>{"connect"});
}

TEST(SOCKS4Test, RefusalIsAProxyErrorWithItsText) {
  for (TICQLangType lang : {LANG_EN, LANG_RU}) {
    for (const char* code : {"5b", "5c", "00"}) {
      SCOPED_TRACE(code);
      Handshake<TSOCKS4Socket> h({.lang = lang});
      h.Request(9);
      h.Reply(Raw(std::string("00 ") + code + " 00 00 00 00 00 00") + "late data");
      ASSERT_TRUE(h.log.Wait());
      EXPECT_EQ(h.log.events, std::vector<std::string>{"error 3 " + ICQErrorText(lang, 15)});
      EXPECT_EQ(h.sock->LastError(), 0);
      EXPECT_EQ(h.sock->ErrorText(), ICQErrorText(lang, 15));
      EXPECT_FALSE(h.sock->Ready());
      h.ExpectClosedQuietly();
      EXPECT_EQ(h.log.events.size(), 1u);
    }
  }
  EXPECT_EQ(LangEn(15), "SOCKS4 server cannot connect to remote server");
}

// A proxy that refuses with less than a whole reply and closes: one that
// speaks only SOCKS5 answers a SOCKS4 request with 05 FF. The status byte is
// enough to judge, and the reason reaches the owner before the close.
TEST(SOCKS4Test, ShortRefusalFollowedByACloseKeepsItsReason) {
  for (const char* reply : {"05 ff", "00 5b", "00 5c 00 50"}) {
    SCOPED_TRACE(reply);
    Handshake<TSOCKS4Socket> h;
    h.Request(9);
    h.Reply(Raw(reply));
    h.proxy.Close();
    ASSERT_TRUE(h.log.Wait());
    ASSERT_TRUE(RunUntil([&] { return !h.sock->Connected(); }, kWaitMs));
    ProcessEvents();
    EXPECT_EQ(h.log.events, std::vector<std::string>{"error 3 " + LangEn(15)});
    EXPECT_EQ(h.sock->ErrorText(), LangEn(15));
    EXPECT_EQ(h.sock->ReplyCount(), 0);
    EXPECT_FALSE(h.sock->Ready());
  }
  // A granted status still waits for the whole reply before the socket is ready.
  Handshake<TSOCKS4Socket> h;
  h.Request(9);
  h.Reply(Raw("00 5a"));
  ASSERT_TRUE(RunUntil([&] { return h.sock->ReplyCount() == 2; }, kWaitMs));
  EXPECT_TRUE(h.log.events.empty());
  EXPECT_FALSE(h.sock->Ready());
}

// SOCKS5: the greeting, the sub-negotiation when the proxy asks for it, the
// connect request, and the replies that lead from one to the next.
TEST(SOCKS5Test, DialoguesForEachSetting) {
  const struct {
    const char* name;
    Settings s;
    const char* greeting;
    const char* method;
    const char* auth;  // empty: none expected
    const char* request;
  } cases[] = {
      {"no auth, address", {}, "05 01 00", "05 00", "", "05 01 00 01 7f 00 00 01 14 46"},
      {"auth, address",
       {.auth = true},
       "05 01 02",
       "05 02",
       "01 03 62 6f 62 06 73 65 63 72 65 74",
       "05 01 00 01 7f 00 00 01 14 46"},
      // A ten-character name makes a request of 17 bytes.
      {"no auth, name",
       {.destHost = "icq.test.x", .resolve = true},
       "05 01 00",
       "05 00",
       "",
       "05 01 00 03 0a 69 63 71 2e 74 65 73 74 2e 78 14 46"},
      {"auth offered, proxy needs none",
       {.auth = true},
       "05 01 02",
       "05 00",
       "",
       "05 01 00 01 7f 00 00 01 14 46"},
      {"empty credentials",
       {.auth = true, .user = "", .pass = ""},
       "05 01 02",
       "05 02",
       "01 00 00",
       "05 01 00 01 7f 00 00 01 14 46"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handshake<TSOCKS5Socket> h(c.s);
    EXPECT_EQ(h.Request(3), c.greeting);
    EXPECT_EQ(h.sock->State(), 0);
    h.Reply(Raw(c.method));
    if (*c.auth) {
      EXPECT_EQ(h.Request(Hex(c.auth).size()), c.auth);
      EXPECT_EQ(h.sock->State(), 1);
      h.Reply(Raw("01 00"));
    }
    EXPECT_EQ(h.Request(Hex(c.request).size()), c.request);
    EXPECT_EQ(h.sock->State(), 2);
    EXPECT_TRUE(h.log.events.empty());
    h.Reply(Raw("05 00 00 01 0a 00 00 02 c3 50") + "hi");
    ASSERT_TRUE(h.log.Wait(2));
    EXPECT_EQ(h.log.events, (std::vector<std::string>{"connect", "data hi"}));
    EXPECT_TRUE(h.sock->Ready());
  }
}

TEST(SOCKS5Test, ConnectRepliesOfEveryAddressFormInPieces) {
  const std::string v4 = Raw("05 00 00 01 0a 00 00 02 c3 50");
  const std::string name = Raw("05 00 00 03 09") + "proxy.lan" + Raw("c3 50");
  const std::string v6 = Raw("05 00 00 04 20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01 c3 50");
  for (const std::string& reply : {v4, name, v6}) {
    SCOPED_TRACE(HexOf(reply));
    Handshake<TSOCKS5Socket> h;
    h.Request(3);
    h.Reply(Raw("05 00"));
    h.Request(10);
    // One byte at a time: nothing is judged before the reply is whole.
    for (size_t i = 0; i + 1 < reply.size(); ++i) {
      h.Reply(reply.substr(i, 1));
      ASSERT_TRUE(RunUntil([&] { return h.sock->ReplyCount() == i + 1; }, kWaitMs));
    }
    EXPECT_TRUE(h.log.events.empty());
    h.Reply(reply.substr(reply.size() - 1) + "*");
    ASSERT_TRUE(h.log.Wait(2));
    EXPECT_EQ(h.log.events, (std::vector<std::string>{"connect", "data *"}));
  }
}

TEST(SOCKS5Test, RefusalsAtEachStage) {
  const struct {
    const char* name;
    Settings s;
    std::vector<std::string> replies;  // one per stage reached
    int code;
  } cases[] = {
      {"no acceptable method", {}, {"05 ff"}, 16},
      {"a method that was not offered", {}, {"05 01"}, 16},
      // No credentials go out unless the owner gave them.
      {"user and password that were not offered", {}, {"05 02"}, 16},
      {"credentials refused", {.auth = true}, {"05 02", "01 01"}, 17},
      {"connect refused", {}, {"05 00", "05 05"}, 18},
      {"connect refused after authentication", {.auth = true}, {"05 02", "01 00", "05 02"}, 18},
      {"not a SOCKS5 reply", {}, {"05 00", "00 00"}, 18},
      {"unknown address type", {}, {"05 00", "05 00 00 07 00 00"}, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handshake<TSOCKS5Socket> h(c.s);
    // Each reply answers the request of its stage.
    for (const std::string& r : c.replies) {
      ASSERT_TRUE(h.proxy.WaitFor(1));
      h.proxy.received.clear();
      h.Reply(Raw(r));
    }
    ASSERT_TRUE(h.log.Wait());
    EXPECT_EQ(h.log.events, std::vector<std::string>{"error 3 " + LangEn(c.code)});
    EXPECT_EQ(h.sock->LastError(), 0);
    EXPECT_EQ(h.sock->ErrorText(), LangEn(c.code));
    EXPECT_TRUE(h.proxy.WaitForEnd());
    EXPECT_FALSE(h.sock->Connected());
  }
  EXPECT_EQ(LangEn(16), "Auth methods are not supported by SOCKS5 server");
  EXPECT_EQ(LangEn(17), "SOCKS5 server cannot authenticate");
  EXPECT_EQ(LangEn(18), "SOCKS5 server cannot connect to remote server");
}

TEST(SOCKS5Test, CredentialsTooLongForTheirLengthBytesAreNotSent) {
  for (const Settings& s : {Settings{.auth = true, .user = std::string(256, 'u')},
                            Settings{.auth = true, .pass = std::string(300, 'p')}}) {
    Handshake<TSOCKS5Socket> h(s);
    h.Request(3);
    h.Reply(Raw("05 02"));
    ASSERT_TRUE(h.log.Wait());
    EXPECT_EQ(h.log.events, std::vector<std::string>{"error 3 " + LangEn(17)});
    EXPECT_EQ(h.sock->ErrorText(), LangEn(17));
    h.ExpectClosedQuietly();
  }
  // 255 bytes still fit.
  Handshake<TSOCKS5Socket> h({.auth = true, .user = std::string(255, 'u'), .pass = ""});
  h.Request(3);
  h.Reply(Raw("05 02"));
  EXPECT_EQ(h.Request(258), HexOf("\x01\xFF" + std::string(255, 'u') + std::string(1, '\0')));
}

TEST(HTTPSTest, ConnectRequestForEachSetting) {
  const struct {
    const char* name;
    Settings s;
    std::string request;
  } cases[] = {
      {"address",
       {},
       "CONNECT 127.0.0.1:5190 HTTP/1.0\r\nUser-Agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n\r\n"},
      {"name and credentials",
       {.destHost = "login.icq.test", .auth = true, .resolve = true},
       "CONNECT login.icq.test:5190 HTTP/1.0\r\nUser-Agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n"
       "Proxy-Authorization: Basic Ym9iOnNlY3JldA==\r\n\r\n"},
      // Any byte of a password travels, encoded; a colon in it is its own.
      {"password of any bytes",
       {.auth = true, .pass = std::string("\xE9:\x00\r\n", 5)},
       "CONNECT 127.0.0.1:5190 HTTP/1.0\r\nUser-Agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n"
       "Proxy-Authorization: Basic Ym9iOuk6AA0K\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handshake<THTTPSSocket> h(c.s);
    EXPECT_EQ(h.Request(c.request.size()), HexOf(c.request));
    EXPECT_TRUE(h.log.events.empty());
  }
}

TEST(HTTPSTest, GrantedByAnySuccessStatusWithNoConnectEvent) {
  for (const char* status :
       {"200 Connection established", "200 CONNECTION ESTABLISHED", "200 OK", "204 No Content"}) {
    SCOPED_TRACE(status);
    Handshake<THTTPSSocket> h;
    ASSERT_TRUE(h.proxy.WaitFor(10));
    const std::string reply = std::string("HTTP/1.1 ") + status + "\r\nProxy-Agent: test\r\n\r\n";
    // The header one byte at a time, the server's first bytes right after it.
    for (size_t i = 0; i + 1 < reply.size(); ++i) {
      h.Reply(reply.substr(i, 1));
      ASSERT_TRUE(RunUntil([&] { return h.sock->HeaderCount() == i + 1; }, kWaitMs));
    }
    h.Reply("\n*FLAP");
    ASSERT_TRUE(h.log.Wait());
    EXPECT_EQ(h.log.events, std::vector<std::string>{"data *FLAP"});
    EXPECT_TRUE(h.sock->Ready());
  }
}

TEST(HTTPSTest, RefusalAndOverflowAreErrors) {
  {
    SCOPED_TRACE("407");
    Handshake<THTTPSSocket> h;
    h.Reply("HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n");
    ASSERT_TRUE(h.log.Wait());
    EXPECT_EQ(h.log.events,
              std::vector<std::string>{
                  "error 3 Http proxy returned invalid status: 407 proxy authentication required"});
    EXPECT_EQ(h.sock->LastError(), 0);
    EXPECT_TRUE(h.proxy.WaitForEnd());
  }
  {
    SCOPED_TRACE("a header longer than the buffer");
    Handshake<THTTPSSocket> h;
    h.Reply("HTTP/1.0 200 OK\r\nX: " + std::string(THTTPSSocket::kHeaderSize, 'x'));
    ASSERT_TRUE(h.log.Wait());
    EXPECT_EQ(h.log.events, std::vector<std::string>{"error 3 Http proxy buffer overflow"});
    EXPECT_TRUE(h.proxy.WaitForEnd());
  }
  {
    SCOPED_TRACE("a header that fills the buffer exactly");
    Handshake<THTTPSSocket> h;
    std::string header = "HTTP/1.0 200 OK\r\nX: ";
    header += std::string(THTTPSSocket::kHeaderSize - header.size() - 4, 'x') + "\r\n\r\n";
    h.Reply(header + "!");
    ASSERT_TRUE(h.log.Wait());
    EXPECT_EQ(h.log.events, std::vector<std::string>{"data !"});
  }
  {
    SCOPED_TRACE("the proxy closes mid-header");
    Handshake<THTTPSSocket> h;
    h.ReadHTTPRequest();
    h.Reply("HTTP/1.0 200 Conn");
    h.proxy.Close();
    ASSERT_TRUE(h.log.Wait());
    EXPECT_EQ(h.log.events, std::vector<std::string>{"disconnect"});
  }
}

// A name the request cannot carry is refused before anything is sent, as a
// name that does not resolve; so is a name this side cannot resolve.
TEST(ProxyNameTest, UnusableNamesAreNotSent) {
  const std::vector<AnsiString> names = {std::string(256, 'a'), "", "host\r\nX-Injected: 1", "host name",
                                         std::string("ho\0st", 5)};
  for (const AnsiString& name : names) {
    SCOPED_TRACE(HexOf(name.substr(0, 24)));
    Settings s{.destHost = name, .resolve = true};
    Handshake<TSOCKS4Socket> a(s);
    Handshake<TSOCKS5Socket> b(s);
    Handshake<THTTPSSocket> c(s);
    for (Log* l : {&a.log, &b.log, &c.log}) {
      ASSERT_TRUE(l->Wait());
      EXPECT_EQ(l->events, std::vector<std::string>{"error 0 Could not resolve host"});
    }
    a.ExpectClosedQuietly();
    b.ExpectClosedQuietly();
    c.ExpectClosedQuietly();
  }
  // 255 bytes is the longest name a SOCKS5 request holds.
  Handshake<TSOCKS5Socket> h({.destHost = std::string(255, 'n'), .resolve = true});
  h.Request(3);
  h.Reply(Raw("05 00"));
  EXPECT_EQ(h.Request(262).substr(0, 15), "05 01 00 03 ff ");

  // A name resolved here that does not resolve: the proxy is not even asked.
  Listener listener;
  TSOCKS4Socket local;
  Log log;
  log.Attach(local);
  local.SetHost("127.0.0.1");
  local.SetPort(listener.Port());
  local.SetDestHost("a..b");
  local.Connect();
  ASSERT_TRUE(log.Wait());
  EXPECT_EQ(log.events, std::vector<std::string>{"error 0 Could not resolve host (a..b: Host not found)"});
  EXPECT_EQ(local.LastError(), 11001);
  EXPECT_FALSE(listener.Accept(0).Valid());
}

TEST(ProxyLifetimeTest, OwnerMayDeleteTheSocketInsideTheConnectThatEndsTheHandshake) {
  Handshake<TSOCKS4Socket> h;
  h.sock->OnConnect = [&](TObject*) { h.sock.reset(); };
  h.Request(9);
  h.Reply(Raw("00 5a 00 00 00 00 00 00") + "data that must not be delivered");
  ASSERT_TRUE(RunUntil([&] { return h.sock == nullptr; }, kWaitMs));
  EXPECT_TRUE(h.proxy.WaitForEnd());
  EXPECT_TRUE(h.log.events.empty());
}

}  // namespace
