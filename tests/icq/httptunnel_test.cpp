// The HTTP tunnel: the request and record builders byte for byte, the parsing
// of response bodies into records, the tunnel socket's reading of one HTTP
// response, and whole sessions of the client component through the test
// proxy's tunnel end to the scripted OSCAR server, with the failures the
// owner must hear of.
#include "icq/httptunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "icq/icqlang.h"
#include "icq/icqnet.h"
#include "tests/icq/clientfixture.h"
#include "tests/icq/proxypeer.h"
#include "tests/servers/proxy_server.h"
#include "tests/servers/server_packets.h"

namespace icqtest {
namespace {

using icq::TICQNet;
using oscartest::Flap;
using oscartest::Hex;
using oscartest::ToHex;
using Proxy = oscartest::ProxyServer;
using proxytest::HexOf;
namespace srv = oscartest::server;

const std::string kUA = "user-agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n";
const std::string kTail = "cache-control: no-store, no-cache\r\n";
const AnsiString kTunnelError = "Could not initialize connection through HTTP proxy, please retry";

std::string ToString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

std::string PktHex(const icq::TRawPkt& p) {
  return ToHex(Bytes(p.Data, p.Data + p.Len));
}

TEST(TunnelBuildersTest, RequestsAndRecordsByteForByte) {
  EXPECT_EQ(
      icq::CreateHTTP_Header("POST", "http://d.test/data?sid=ab&seq=7", "d.test", "bob", "pw", true, 20),
      "POST http://d.test/data?sid=ab&seq=7 HTTP/1.0\r\n" + kUA +
          "content-length: 20\r\nProxy-Authorization: Basic Ym9iOnB3\r\n" + kTail +
          "host: d.test\r\nconnection: close\r\npragma: no-cache\r\n\r\n");
  EXPECT_EQ(icq::CreateHTTP_INIT("http.proxy.test", false, "bob", "pw"),
            "GET http://http.proxy.test/hello HTTP/1.0\r\n" + kUA + kTail +
                "host: http.proxy.test\r\nconnection: close\r\npragma: no-cache\r\n\r\n");
  EXPECT_EQ(icq::CreateHTTP_RECV("d.test", "0123abcd0000000000000001ffffffff", false, "", ""),
            "GET http://d.test/monitor?sid=0123abcd0000000000000001ffffffff HTTP/1.0\r\n" + kUA + kTail +
                "host: d.test\r\nconnection: close\r\npragma: no-cache\r\n\r\n");

  icq::TRawPkt p;
  icq::CreateHTTP_DATA_HDR(p, icq::HTTP_DATA, 20);
  EXPECT_EQ(PktHex(p), "00 20 04 43 00 05 00 00 00 00 00 00 00 01");
  icq::TRawPkt l;
  icq::CreateHTTP_LOGIN(l, "127.0.0.1", 5190);
  EXPECT_EQ(PktHex(l), "00 09 31 32 37 2e 30 2e 30 2e 31 14 46");
}

// A server connection without a session, fed with bodies by hand.
struct Bodies {
  Bodies() {
    net.ProxyType = icq::P_HTTP;
    net.ProxyHost = "127.0.0.1";
    net.ProxyPort = listener.Port();
    net.OnHandlePkt = [this](icq::TFlapHdr& f, const uint8_t* data) {
      log.push_back("frame " + std::to_string(f.Seq) + " " + ToHex(Bytes(data, data + f.DataLen)));
    };
    net.OnError = [this](TObject*, icq::TErrorType t, const AnsiString& m) {
      log.push_back("error " + std::to_string(int(t)) + " " + m);
    };
    net.OnConnectError = [this](TObject*) { log.push_back("connect-error"); };
  }
  void Feed(const Bytes& body) { net.HandleHTTPData(body.data(), uint32_t(body.size())); }

  looptest::Listener listener;
  TICQNet net;
  std::vector<std::string> log;
};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(TunnelBodyTest, RecordsInOrderUntilOneOfImpossibleLength) {
  const Bytes f1 = Flap(2, 1, Hex("aabb"));                      // 8 bytes: a record of 20
  const Bytes f2 = Flap(2, 2, Hex("00112233445566778899aabb"));  // 18: a record of 30
  const Bytes rec1 = Proxy::TunnelRecord(5, f1);
  const Bytes rec2 = Proxy::TunnelRecord(5, f2);
  ASSERT_EQ(rec1.size(), 22u);
  ASSERT_EQ(rec2.size(), 32u);
  const Bytes ignored = Proxy::TunnelRecord(9, Hex("ffff"));
  const Bytes after = Proxy::TunnelRecord(5, Flap(2, 3, {}));
  const std::string both[] = {"frame 1 aa bb", "frame 2 00 11 22 33 44 55 66 77 88 99 aa bb"};

  const struct {
    const char* name;
    Bytes tail;
  } cases[] = {
      {"length 8193", Join({Hex("2001"), Bytes(8193, 0), after})},
      {"length below 12", Join({Hex("000b"), Bytes(11, 0), after})},
      {"length past the end of the body", Join({Hex("0020 0443 0005"), Bytes(10, 0)})},
      {"a lone byte", Hex("00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bodies b;
    b.Feed(Join({rec1, ignored, rec2, c.tail}));
    EXPECT_EQ(b.log, std::vector<std::string>(std::begin(both), std::end(both)));
  }
  // The payloads are one stream: a frame may span records and bodies.
  Bodies b;
  const Bytes f = Flap(2, 9, Hex("0102030405"));
  b.Feed(Join({Proxy::TunnelRecord(5, Bytes(f.begin(), f.begin() + 4))}));
  b.Feed(Join({Proxy::TunnelRecord(5, Bytes(f.begin() + 4, f.end())), Proxy::TunnelRecord(5, f1)}));
  EXPECT_EQ(b.log, (std::vector<std::string>{"frame 9 01 02 03 04 05", "frame 1 aa bb"}));
}

TEST(TunnelBodyTest, HelloReplyStartsTheSendConnection) {
  Bodies b;
  b.Feed(Proxy::HelloRecord({0x0123ABCD, 0, 1, 0xFFFFFFFF}, "data.test", 0x1234));
  EXPECT_TRUE(b.log.empty());
  EXPECT_EQ(b.net.SID(), "0123abcd0000000000000001ffffffff");
  EXPECT_EQ(b.net.DataHost(), "data.test");
  EXPECT_EQ(b.net.DataPort(), 0x1234);
  EXPECT_EQ(b.net.Seq(), 0);
  EXPECT_TRUE(b.net.LoginPending());
  ASSERT_NE(b.net.DataSocket(), nullptr);
  EXPECT_EQ(b.net.DataSocket()->DestHost(), "data.test");
  EXPECT_EQ(b.net.DataSocket()->DestPort(), 0x1234);
  EXPECT_EQ(b.net.DataSocket()->Port(), b.listener.Port());
  EXPECT_TRUE(b.listener.Accept().Valid());
}

TEST(TunnelBodyTest, CloseRecordAndBadHelloRepliesEndTheSession) {
  const std::vector<std::string> failed = {"error 3 " + kTunnelError, "connect-error"};
  Bytes shortHello = Proxy::HelloRecord({1, 2, 3, 4}, "data.test", 80);
  shortHello.resize(shortHello.size() - 3);
  shortHello[1] = uint8_t(shortHello.size() - 2);
  const struct {
    const char* name;
    Bytes body;
  } cases[] = {
      {"close record", Proxy::TunnelRecord(7, {})},
      {"hello cut inside its host", shortHello},
      {"hello without a host length", Join({Hex("0018 0443 0002"), Bytes(20, 0)})},
      // The host goes into URLs and Host lines.
      {"hello naming a host with a line break", Proxy::HelloRecord({1, 2, 3, 4}, "d.test\r\nX: y", 80)},
      {"hello naming a path", Proxy::HelloRecord({1, 2, 3, 4}, "d.test/evil", 80)},
      {"hello with an empty host", Proxy::HelloRecord({1, 2, 3, 4}, "", 80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bodies b;
    b.Feed(Join({c.body, Proxy::TunnelRecord(5, Flap(2, 1, {}))}));
    EXPECT_EQ(b.log, failed);
    EXPECT_EQ(b.net.DataSocket(), nullptr);
  }
}

// A whole HTTP request read from a peer: its header and the body its
// content length announces.
bool ReadRequest(looptest::Peer& peer, std::string& request) {
  const bool ok = RunUntil(
      [&] {
        peer.Pump();
        const size_t end = peer.received.find("\r\n\r\n");
        if (end == std::string::npos) return peer.eof;
        const size_t at = peer.received.find("content-length: ");
        const size_t length = at < end ? std::stoul(peer.received.substr(at + 16)) : 0;
        return peer.received.size() >= end + 4 + length;
      },
      looptest::kWaitMs);
  request = peer.received;
  peer.received.clear();
  return ok && !request.empty();
}

// A proxy may end a send connection that waits long for its request. That
// is no end of the session: the next frame goes out on a new one.
TEST(TunnelBodyTest, IdleSendConnectionEndedByTheProxy) {
  Bodies b;
  b.net.OnDisconnect = [&](TObject*) { b.log.push_back("disconnect"); };
  b.net.ProxyType = icq::P_HTTP;
  b.net.Host = "127.0.0.1";
  b.net.Port = 5190;
  b.net.Connect();
  std::string request;
  looptest::Peer hello = b.listener.Accept();
  ASSERT_TRUE(ReadRequest(hello, request));
  ASSERT_TRUE(hello.SendAll(Proxy::HttpResponse("200 OK", Proxy::HelloRecord({1, 2, 3, 4}, "d.test", 80))));
  // The login post and the first monitor request, in either order.
  looptest::Peer first = b.listener.Accept(), second = b.listener.Accept();
  std::string r1, r2;
  ASSERT_TRUE(ReadRequest(first, r1));
  ASSERT_TRUE(ReadRequest(second, r2));
  looptest::Peer& login = r1.find("/data?") != std::string::npos ? first : second;
  EXPECT_NE((r1 + r2).find("/monitor?"), std::string::npos);
  ASSERT_TRUE(login.SendAll("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"));
  looptest::Peer idle = b.listener.Accept();
  ASSERT_TRUE(RunUntil([&] { return b.net.SendReady(); }, looptest::kWaitMs));
  idle.Close();
  ASSERT_TRUE(RunUntil([&] { return b.net.DataSocket() == nullptr || !b.log.empty(); }, looptest::kWaitMs));
  EXPECT_TRUE(b.log.empty());
  EXPECT_NE(b.net.MainSocket(), nullptr);

  const Bytes frame = Flap(2, 7, Hex("0102"));
  b.net.SendData(frame.data(), uint32_t(frame.size()));
  looptest::Peer next = b.listener.Accept();
  ASSERT_TRUE(ReadRequest(next, request));
  EXPECT_EQ(request.rfind("POST http://d.test/data?sid=00000001000000020000000300000004&seq=2 ", 0), 0u);
  EXPECT_EQ(HexOf(request.substr(request.size() - frame.size())), ToHex(frame));
  EXPECT_TRUE(b.log.empty());
}

// ---- one HTTP response

using Http = proxytest::Handshake<icq::THTTPSocket>;

TEST(TunnelSocketTest, OneResponseBodyWhateverTheBytesArrive) {
  const std::string response = "HTTP/1.0 200 OK\r\nServer: t\r\nContent-Length: 5\r\n\r\nhello";
  Http h;
  ASSERT_TRUE(h.log.Wait());
  EXPECT_EQ(h.log.events, std::vector<std::string>{"connect"});  // at once, before any request
  for (size_t i = 0; i + 1 < response.size(); ++i) {
    h.Reply(response.substr(i, 1));
    const uint32_t expect =
        i < response.size() - 6 ? uint32_t(i + 1) : uint32_t(i + 1 - (response.size() - 5));
    ASSERT_TRUE(RunUntil([&] { return h.sock->Count() == expect; }, looptest::kWaitMs)) << i;
  }
  EXPECT_EQ(h.sock->ContentLength(), 5u);
  h.Reply("o and the rest is not read");
  ASSERT_TRUE(h.log.Wait(2));
  EXPECT_EQ(h.log.events, (std::vector<std::string>{"connect", "data hello"}));
  // Nothing after the response is delivered: the socket serves one.
  h.Reply("more");
  h.proxy.Close();
  ASSERT_TRUE(h.log.Wait(3));
  EXPECT_EQ(h.log.events, (std::vector<std::string>{"connect", "data hello", "disconnect"}));
}

TEST(TunnelSocketTest, ResponsesOfEveryShape) {
  const std::string overflow = std::string(icq::THTTPSocket::kBufferSize, 'x');
  std::string fits = "HTTP/1.0 200 OK\r\nContent-Length: ";
  const size_t bodyLen = 65535 - (fits.size() + 5 + 4);
  fits += std::to_string(bodyLen) + "\r\n\r\n" + std::string(bodyLen, 'b');
  const struct {
    const char* name;
    std::string response;
    std::string event;
  } cases[] = {
      {"lower-case length", "HTTP/1.1 200 OK\r\ncontent-length:3\r\n\r\nabc", "data abc"},
      {"length 0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", "data "},
      {"status not 200", "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n",
       "error 3 Http proxy returned invalid status: 404 Not Found"},
      {"length past the buffer", "HTTP/1.0 200 OK\r\nContent-Length: 65500\r\n\r\n",
       "error 3 Http proxy buffer overflow"},
      {"length of many digits", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
       "error 3 Http proxy buffer overflow"},
      {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n", "error 3 " + kTunnelError},
      {"header past the buffer", "HTTP/1.0 200 OK\r\nX: " + overflow, "error 3 Http proxy buffer overflow"},
      {"header and body fill the buffer", fits, "data " + std::string(bodyLen, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Http h;
    ASSERT_TRUE(h.log.Wait());
    h.Reply(c.response);
    ASSERT_TRUE(h.log.Wait(2));
    EXPECT_EQ(h.log.events, (std::vector<std::string>{"connect", c.event}));
  }
}

// Without a length an HTTP/1.0 body runs to the end of the connection: what
// came before the close is the body, however it arrived.
TEST(TunnelSocketTest, BodyWithoutALengthEndsWithTheConnection) {
  const struct {
    const char* name;
    std::vector<std::string> parts;
    std::string event;
  } cases[] = {
      {"empty", {"HTTP/1.0 200 OK\r\n\r\n"}, "data "},
      {"with the header", {"HTTP/1.0 200 OK\r\nServer: t\r\n\r\nlast frame"}, "data last frame"},
      {"in pieces", {"HTTP/1.0 200 OK\r\n\r", "\nlast ", "fra", "me"}, "data last frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Http h;
    ASSERT_TRUE(h.log.Wait());
    for (const auto& part : c.parts) h.Reply(part);
    h.proxy.Close();
    ASSERT_TRUE(h.log.Wait(2));
    EXPECT_EQ(h.log.events, (std::vector<std::string>{"connect", c.event, "disconnect"}));
  }
  // A body that would not fit is refused as one with a length is.
  Http h;
  ASSERT_TRUE(h.log.Wait());
  h.Reply("HTTP/1.0 200 OK\r\n\r\n" + std::string(icq::THTTPSocket::kBufferSize, 'x'));
  ASSERT_TRUE(h.log.Wait(2));
  EXPECT_EQ(h.log.events, (std::vector<std::string>{"connect", "error 3 Http proxy buffer overflow"}));
}

// ---- sessions of the component

// Every frame the client posted, in order, read back from the tunnel's
// requests; checks each post's framing on the way.
std::vector<oscartest::Frame> Posted(const std::vector<Proxy::HttpRequest>& requests) {
  oscartest::FlapSplitter split;
  for (const auto& r : requests) {
    if (r.path != "/data") continue;
    EXPECT_EQ(r.headers.at("content-length"), std::to_string(r.body.size()));
    oscartest::Reader rd(r.body);
    while (!rd.AtEnd()) {
      const uint16_t len = rd.BE16();
      EXPECT_GE(len, 12);
      EXPECT_LE(len, 8192);
      EXPECT_EQ(rd.BE16(), 0x0443);
      const uint16_t type = rd.BE16();
      EXPECT_EQ(ToHex(rd.Raw(8)), "00 00 00 00 00 00 00 01");
      const Bytes payload = rd.Raw(len - 12);
      if (type == 5) split.Feed(payload.data(), payload.size());
    }
    EXPECT_FALSE(rd.failed());
  }
  std::vector<oscartest::Frame> out;
  while (auto f = split.Next()) out.push_back(*f);
  return out;
}

class TunnelClient : public ClientFixture {
 protected:
  void UseTunnel(bool auth = false) {
    proxy = std::make_unique<Proxy>(Proxy::Kind::Tunnel);
    client->SetProxyType(icq::P_HTTP);
    client->SetProxyHost("127.0.0.1");
    client->SetProxyPort(proxy->Port());
    client->SetProxyAuth(auth);
    client->SetProxyUserID("bob");
    client->SetProxyPass("pw");
    client->Net().HTTPProxyHost = "http.proxy.test";
    client->OnMessageRecv = [this](TObject*, const AnsiString& msg, const AnsiString& uin) {
      Log("msg " + uin + " " + msg);
    };
  }
  // Every frame the client sent went out once, in order, in the posts of its
  // session; the close that ends the login server's session included.
  void ExpectAllPosted() {
    std::vector<Bytes> posted;
    auto allPosted = [&] {
      const auto requests = proxy->Requests();
      // Sessions in the order their first post (the login record) came.
      std::vector<std::string> sids;
      for (const auto& r : requests)
        if (r.path == "/data" && std::find(sids.begin(), sids.end(), r.query.at("sid")) == sids.end())
          sids.push_back(r.query.at("sid"));
      posted.clear();
      for (const auto& sid : sids) {
        std::vector<Proxy::HttpRequest> of;
        for (const auto& r : requests)
          if (r.path == "/data" && r.query.at("sid") == sid) of.push_back(r);
        for (const auto& f : Posted(of)) posted.push_back(Flap(f.channel, f.seq, f.data));
      }
      return posted == tapOut;
    };
    WaitUntil(allPosted);
    EXPECT_EQ(posted, tapOut);
  }

  // A message and the log-off in one go: the log-off frame is queued behind
  // the message's post when the connection closes. Answers the frames sent.
  std::vector<Bytes> MessageAndLogOff() {
    const size_t before = tapOut.size();
    client->SendMessage(123456, "last words");
    client->LogOff();
    EXPECT_TRUE(Has("logoff"));
    EXPECT_EQ(client->Net().MainSocket(), nullptr);
    EXPECT_EQ(client->Net().DataSocket(), nullptr);
    const std::vector<Bytes> sent(tapOut.begin() + long(before), tapOut.end());
    EXPECT_EQ(sent.size(), 2u);
    return sent;
  }

  std::unique_ptr<Proxy> proxy;
};

TEST_F(TunnelClient, LogInAndMessagesThroughTheTunnel) {
  UseTunnel(true);
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(events, std::vector<std::string>{"login"});

  Deliver({{2, srv::IncomingMessage(7, 1, 123456, srv::TextTlvCh1("through the tunnel"))}});
  EXPECT_TRUE(Has("msg 123456 through the tunnel"));
  client->SendMessage(123456, "and back");
  // Waits run the main loop: each post needs it to renew the send connection.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& f : server.Frames())
      if (f.frame.IsSnac(4, 6)) return true;
    return false;
  }));

  const auto requests = proxy->Requests();
  const std::string sid1 = Proxy::SidOf({0x0123ABCD, 0, 1, 0xFFFFFFFF});
  const std::string sid2 = Proxy::SidOf({0x0123ABCD, 0, 2, 0xFFFFFFFF});
  // A session per server: the login server's, then the BOS server's.
  const auto hellos = proxy->RequestsTo("/hello");
  ASSERT_EQ(hellos.size(), 2u);
  EXPECT_EQ(hellos[0].head, "GET http://http.proxy.test/hello HTTP/1.0\r\n" + kUA +
                                "Proxy-Authorization: Basic Ym9iOnB3\r\n" + kTail +
                                "host: http.proxy.test\r\nconnection: close\r\npragma: no-cache\r\n\r\n");
  std::map<std::string, std::vector<int>> seqs;
  for (const auto& r : requests) {
    if (r.path == "/hello") continue;
    EXPECT_EQ(r.host, "tunnel.test");
    EXPECT_EQ(r.headers.at("host"), "tunnel.test");
    EXPECT_EQ(r.headers.at("proxy-authorization"), "Basic Ym9iOnB3");
    EXPECT_TRUE(r.query.at("sid") == sid1 || r.query.at("sid") == sid2);
    if (r.path == "/data") seqs[r.query.at("sid")].push_back(std::stoi(r.query.at("seq")));
  }
  // Posts of a session count from 1, one by one; the first is the login record.
  for (const auto& sid : {sid1, sid2}) {
    ASSERT_FALSE(seqs[sid].empty());
    for (size_t i = 0; i < seqs[sid].size(); ++i) EXPECT_EQ(seqs[sid][i], int(i + 1));
  }
  for (const auto& r : requests) {
    if (r.path != "/data" || r.query.at("seq") != "1") continue;
    const uint16_t port = r.query.at("sid") == sid1 ? server.LoginPort() : server.BosPort();
    EXPECT_EQ(ToHex(r.body),
              ToHex(Proxy::TunnelRecord(3, oscartest::Writer().WStr("127.0.0.1").BE16(port).Take())));
  }
  ExpectAllPosted();
}

TEST_F(TunnelClient, QueuedFramesLeaveTogetherInRecordsThatFit) {
  UseTunnel();
  ASSERT_TRUE(LogIn());
  const size_t before = server.Frames().size();
  // Sent at once: the first post takes what is queued, the rest waits for the
  // next send connection and goes in one post of several records.
  for (int i = 0; i < 8; ++i) client->SendMessage(123456, std::string(1500, char('a' + i)));
  ASSERT_TRUE(WaitUntil([&] { return server.Frames().size() == before + 8; }));
  const auto frames = server.Frames();
  for (int i = 0; i < 8; ++i) {
    const auto& f = frames[before + i].frame;
    ASSERT_TRUE(f.IsSnac(4, 6));
    EXPECT_NE(std::string(f.data.begin(), f.data.end()).find(std::string(1500, char('a' + i))),
              std::string::npos);
  }
  ExpectAllPosted();
  size_t biggest = 0;
  for (const auto& r : proxy->RequestsTo("/data")) biggest = std::max(biggest, r.body.size());
  EXPECT_GT(biggest, 8192u);  // one post carried more than one record holds
  EXPECT_TRUE(server.Unexpected().empty());
}

// The log-off frame is queued behind the message's post (outstanding, or the
// send connection being renewed) when the connection closes: both reach the
// server, in order, or the owner hears that they could not.
TEST_F(TunnelClient, FramesQueuedAtACloseStillLeave) {
  UseTunnel();
  ASSERT_TRUE(LogIn());
  const size_t bosBefore = Sent(Side::Bos).size();
  const std::vector<Bytes> sent = MessageAndLogOff();
  ASSERT_TRUE(WaitUntil([&] { return Sent(Side::Bos).size() == bosBefore + sent.size(); }));
  const auto bos = Sent(Side::Bos);
  for (size_t i = 0; i < sent.size(); ++i) {
    const auto& f = bos[bosBefore + i];
    EXPECT_EQ(Flap(f.channel, f.seq, f.data), sent[i]) << i;
  }
  ASSERT_TRUE(WaitUntil([&] { return client->Net().ClosingPosts() == 0; }));
  for (const auto& e : events) EXPECT_NE(e.rfind("error", 0), 0u) << e;
}

TEST_F(TunnelClient, FramesThatCannotLeaveAtACloseAreReported) {
  UseTunnel();
  ASSERT_TRUE(LogIn());
  proxy->AddTunnelRule({"/data", -1, Proxy::TunnelRule::Action::Close, ""});
  const size_t bosBefore = Sent(Side::Bos).size();
  MessageAndLogOff();
  ASSERT_TRUE(WaitFor("error 3 Could not send data"));
  EXPECT_EQ(Count("error 3 Could not send data"), 1);
  EXPECT_EQ(client->Net().ClosingPosts(), 0u);
  EXPECT_EQ(Sent(Side::Bos).size(), bosBefore);
}

// A proxy that takes a post and never answers it. Once the answer is overdue
// the owner hears of it, once: the session ends, or the frames left at a close
// are reported as not sent, instead of waiting for ever. A post refused in
// time is reported as such and nothing more.
struct OverduePost {
  const char* name;
  // The post left unanswered (or refused), counted from the first after
  // log-in, and the answer it gets: none when empty.
  int post;
  std::string refusal;
  bool logOff;
  std::vector<std::string> events;  // after the log-off, when there is one
};

void PrintTo(const OverduePost& c, std::ostream* os) {
  *os << c.name;
}

class TunnelOverdue : public TunnelClient, public ::testing::WithParamInterface<OverduePost> {};

TEST_P(TunnelOverdue, PostsAnsweredLateOrNever) {
  using Rule = Proxy::TunnelRule;
  const OverduePost& c = GetParam();
  constexpr uint32_t kTimeout = 200;
  UseTunnel();
  ASSERT_TRUE(LogIn());
  client->Net().PostTimeout = kTimeout;
  // With the send connection standing the message's post is written at once,
  // so which post the rule meets is known.
  ASSERT_TRUE(WaitUntil([&] { return client->Net().SendReady(); }));
  const int posts = int(proxy->RequestsTo("/data").size());
  const auto action = c.refusal.empty() ? Rule::Action::Stall : Rule::Action::Respond;
  proxy->AddTunnelRule({"/data", posts + c.post, action, c.refusal});
  events.clear();
  if (c.logOff) {
    MessageAndLogOff();
  } else {
    client->SendMessage(123456, "into the void");
  }
  ASSERT_TRUE(WaitFor(c.events.back()));
  // A timer started now fires after every wait the client may still run.
  TTimer later(nullptr);
  bool fired = false;
  later.SetInterval(2 * kTimeout);
  later.SetOnTimer([&](TObject*) {
    fired = true;
    later.SetEnabled(false);
  });
  ASSERT_TRUE(WaitUntil([&] { return fired; }));
  if (c.logOff) {
    // What the log-off itself raises is not at issue here.
    const auto logOff = std::find(events.begin(), events.end(), "logoff");
    ASSERT_NE(logOff, events.end());
    events.erase(events.begin(), logOff + 1);
  }
  EXPECT_EQ(events, c.events);
  EXPECT_FALSE(client->LoggedIn());
  EXPECT_EQ(client->Net().ClosingPosts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Tunnel, TunnelOverdue,
    ::testing::Values(OverduePost{"InTheSession", 0, "", false, {"error 5 Connection timed out", "failed"}},
                      OverduePost{"RefusedInTheSession",
                                  0,
                                  "HTTP/1.0 500 Internal Server Error\r\n\r\n",
                                  false,
                                  {"error 3 Http proxy returned invalid status: 500 Internal Server Error",
                                   "failed"}},
                      OverduePost{"OutstandingAtAClose", 0, "", true, {"error 3 Could not send data"}},
                      OverduePost{"LastPostAfterAClose", 1, "", true, {"error 3 Could not send data"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TunnelClient, FailuresOfTheTunnel) {
  using Rule = Proxy::TunnelRule;
  const std::string helloBody = "HTTP/1.0 200 OK\r\nContent-Length: ";
  const struct {
    const char* name;
    Rule rule;
    std::vector<std::string> events;
  } cases[] = {
      {"hello refused",
       {"/hello", 0, Rule::Action::Respond, "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n"},
       {"error 3 Http proxy returned invalid status: 407 Proxy Authentication Required", "failed"}},
      {"hello without a session",
       {"/hello", 0, Rule::Action::Respond, Proxy::HttpResponse("200 OK", {})},
       {"error 3 " + kTunnelError, "failed"}},
      {"hello cut short",
       {"/hello", 0, Rule::Action::Respond,
        Proxy::HttpResponse("200 OK", Proxy::TunnelRecord(2, Hex("0000")))},
       {"error 3 " + kTunnelError, "failed"}},
      {"hello closed unanswered", {"/hello", 0, Rule::Action::Close, ""}, {"failed"}},
      {"monitor closed unanswered", {"/monitor", 0, Rule::Action::Close, ""}, {"failed"}},
      {"monitor answer past the buffer",
       {"/monitor", 0, Rule::Action::Respond, "HTTP/1.0 200 OK\r\nContent-Length: 70000\r\n\r\n"},
       {"error 3 Http proxy buffer overflow", "failed"}},
      {"login post refused",
       {"/data", 0, Rule::Action::Respond, "HTTP/1.0 500 Internal Server Error\r\n\r\n"},
       {"error 3 Http proxy returned invalid status: 500 Internal Server Error", "failed"}},
      {"session closed by the far end",
       {"/monitor", 0, Rule::Action::Respond, Proxy::HttpResponse("200 OK", Proxy::TunnelRecord(7, {}))},
       {"error 3 " + kTunnelError, "failed"}},
      {"session closed in a body without a length",
       {"/monitor", 0, Rule::Action::Respond,
        "HTTP/1.0 200 OK\r\n\r\n" + ToString(Proxy::TunnelRecord(7, {}))},
       {"error 3 " + kTunnelError, "failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    UseTunnel();
    proxy->AddTunnelRule(c.rule);
    client->Login(0, false);
    ASSERT_TRUE(WaitFor("failed"));
    EXPECT_EQ(events, c.events);
    EXPECT_FALSE(client->LoggedIn());
  }
}

TEST_F(TunnelClient, ServerThatClosesWhileLoggedIn) {
  UseTunnel();
  ASSERT_TRUE(LogIn());
  server.CloseConnection(Side::Bos, 0);
  ASSERT_TRUE(WaitFor("failed"));
  EXPECT_EQ(events, (std::vector<std::string>{"login", "error 3 " + kTunnelError, "failed"}));
  EXPECT_FALSE(client->LoggedIn());
  // Nothing of the session is left running.
  EXPECT_EQ(client->Net().MainSocket(), nullptr);
  EXPECT_EQ(client->Net().DataSocket(), nullptr);
}

}  // namespace
}  // namespace icqtest
