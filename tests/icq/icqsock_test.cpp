/*
 * Tests TEventSocket, whose worker connects, drains a send queue and raises connect, receive,
 * data-sent, disconnect and error events on the event loop, plus TMySocket, FindBindPort,
 * GetLocalIP and the error text tables. Recorder attaches to every event of one socket and keeps
 * their order, the received bytes and each sender. ConnectPair connects a ready socket to a
 * loopback Listener and waits for the connect event. The tests pump the loop with RunUntil through
 * bulk and fragmented transfers, back-pressure, close and reset, failed connects and resolves, the
 * Ready gate, release with queued data, and deletion inside handlers.
 */
#include "icq/icqsock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "icq/icqlang.h"
#include "loopback.h"
#include "platform/core/eventloop.h"

using namespace icq;
using looptest::kWaitMs;
using looptest::Listener;
using looptest::Pattern;
using looptest::Peer;

namespace {

// Every event of one TEventSocket, in order.
struct Recorder {
  std::vector<std::string> events;
  std::string data;
  // Receives push here too, so every event and every receive leaves one entry, letting a test
  // check that all came from one socket.
  std::vector<TObject*> senders;
  TErrorType errorType = ERR_INTERNAL;
  std::string errorText;

  void Attach(TEventSocket& s) {
    s.OnConnect = [this](TObject* Sender) { Note("connect", Sender); };
    s.OnConnectError = [this](TObject* Sender) { Note("connect-error", Sender); };
    s.OnDisconnect = [this](TObject* Sender) { Note("disconnect", Sender); };
    s.OnDataSent = [this](TObject* Sender) { Note("data-sent", Sender); };
    s.OnError = [this](TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorText) {
      errorType = ErrorType;
      errorText = ErrorText;
      Note("error", Sender);
    };
    s.OnReceive = [this](TObject* Sender, const void* Buffer, uint32_t BufLen) {
      data.append(static_cast<const char*>(Buffer), BufLen);
      senders.push_back(Sender);
    };
  }
  void Note(const char* what, TObject* Sender) {
    events.push_back(what);
    senders.push_back(Sender);
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (const auto& e : events) n += e == what;
    return n;
  }
  bool Has(const std::string& what) const { return Count(what) > 0; }
};

// Ready is set at once, so there is no handshake stage and connect and data go straight to the
// owner's handlers.
std::unique_ptr<TEventSocket> DirectSocket(uint16_t port, const AnsiString& host = "127.0.0.1") {
  auto s = std::make_unique<TEventSocket>();
  s->SetHost(host);
  s->SetPort(port);
  s->SetReady(true);
  return s;
}

class SocketTest : public ::testing::Test {
 protected:
  // A client socket connected to the listener, with its accepted peer.
  void ConnectPair() {
    // Assigning sock destroys any socket left from an earlier loop pass before the new one
    // connects.
    sock = DirectSocket(listener.Port());
    rec.Attach(*sock);
    sock->Connect();
    peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(RunUntil([&] { return rec.Has("connect"); }, kWaitMs));
    EXPECT_TRUE(sock->Connected());
  }

  Listener listener;
  std::unique_ptr<TEventSocket> sock;
  Recorder rec;
  Peer peer;
};

TEST_F(SocketTest, LargeDataBothWaysArrivesWhole) {
  ConnectPair();
  // Out: packets of many sizes, one above the packet limit, which is cut.
  std::string expected;
  size_t offset = 0;
  const std::string source = Pattern(400000);
  // Each send adds at most MaxPacket bytes of its slice to expected while offset advances by the
  // full length, so the part of an oversize send past the limit never reaches the peer.
  for (size_t len : {1u, 7u, 65535u, 1000u, 70000u, 3u, 100000u}) {
    sock->SendData(source.data() + offset, static_cast<uint32_t>(len));
    expected.append(source, offset, std::min<size_t>(len, TNetBuffer::MaxPacket));
    offset += len;
  }
  ASSERT_TRUE(peer.WaitFor(expected.size()));
  EXPECT_EQ(peer.received.size(), expected.size());
  EXPECT_TRUE(peer.received == expected);

  // In: a megabyte, handed over in whatever pieces the receives yield.
  const std::string in = Pattern(1 << 20, 7);
  // The megabyte is written from its own thread so RunUntil can pump the receive events here while
  // the write is still going on.
  std::thread writer([&] { peer.SendAll(in); });
  const bool all = RunUntil([&] { return rec.data.size() >= in.size(); }, kWaitMs);
  writer.join();
  ASSERT_TRUE(all);
  EXPECT_TRUE(rec.data == in);
  // senders also holds the entries of connect and any other event, so every callback, not only
  // receives, named sock as its sender.
  for (TObject* s : rec.senders) EXPECT_EQ(s, sock.get());
  EXPECT_FALSE(rec.Has("error"));
}

TEST_F(SocketTest, FragmentedIncomingDataKeepsOrder) {
  ConnectPair();
  const std::string in = Pattern(3000, 3);
  // Byte by byte, then in odd-sized pieces; each piece is handed over as it comes.
  for (size_t i = 0; i < 200; ++i) ASSERT_TRUE(peer.SendAll(in.substr(i, 1)));
  for (size_t i = 200; i < in.size(); i += 97) ASSERT_TRUE(peer.SendAll(in.substr(i, 97)));
  ASSERT_TRUE(RunUntil([&] { return rec.data.size() >= in.size(); }, kWaitMs));
  EXPECT_TRUE(rec.data == in);
}

TEST_F(SocketTest, SendsWhileThePeerDoesNotReadLoseNothing) {
  ConnectPair();
  // Far more than the socket buffers hold: the sends go out partially and wait
  // for room; every byte must arrive once and in order.
  std::string expected;
  // 120 chunks of 50000 + i bytes come to 6,007,140 bytes, queued faster than the peer, which
  // reads only inside WaitFor, hence its 30000 ms limit.
  for (int i = 0; i < 120; ++i) {
    const std::string chunk = Pattern(50000 + i, static_cast<uint32_t>(i));
    sock->SendStr(chunk);
    expected += chunk;
  }
  ASSERT_TRUE(peer.WaitFor(expected.size(), 30000));
  EXPECT_EQ(peer.received.size(), expected.size());
  EXPECT_TRUE(peer.received == expected);
}

TEST_F(SocketTest, DataSentOnceAfterTheQueueDrainsAndAgainAfterANewSend) {
  sock = DirectSocket(listener.Port());
  rec.Attach(*sock);
  // Queued before the thread runs: sent in order, reported once.
  sock->SendStr("first");
  sock->SendStr("second");
  // A zero length queues nothing: the queue holds 5 + 6 = 11 bytes.
  sock->SendData("ignored", 0);
  {
    // The queue is read under its lock, which ends with the block, before Connect starts the
    // worker.
    TNetBufferLock lock(sock->SendQueue());
    EXPECT_EQ(sock->SendQueue().GetLength(), 11u);
  }
  sock->Connect();
  peer = listener.Accept();
  ASSERT_TRUE(peer.WaitFor(11));
  EXPECT_EQ(peer.received, "firstsecond");
  ASSERT_TRUE(RunUntil([&] { return rec.Has("data-sent"); }, kWaitMs));
  // Two queued strings give a single data-sent, raised once the whole queue has drained.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"connect", "data-sent"}));

  // A send after the drain gives a second data-sent once it has gone out, for 16 bytes in all.
  sock->SendStr("third");
  ASSERT_TRUE(RunUntil([&] { return rec.Count("data-sent") == 2; }, kWaitMs));
  ASSERT_TRUE(peer.WaitFor(16));
  EXPECT_EQ(peer.received, "firstsecondthird");
  EXPECT_EQ(rec.Count("data-sent"), 2);
}

TEST_F(SocketTest, PeerCloseAndResetAreDisconnectsNotErrors) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    // A fresh Recorder per pass; ConnectPair then replaces the socket from the previous pass.
    rec = Recorder();
    ConnectPair();
    if (reset) {
      // Unread data at our end makes the peer's close a reset.
      peer.Reset();
    } else {
      peer.Close();
    }
    // Close and reset alike raise disconnect and no error, leaving the socket unconnected, not
    // working and without a handle.
    ASSERT_TRUE(RunUntil([&] { return rec.Has("disconnect"); }, kWaitMs));
    EXPECT_FALSE(rec.Has("error"));
    EXPECT_FALSE(sock->Connected());
    EXPECT_FALSE(sock->Working());
    EXPECT_EQ(sock->Socket(), os::INVALID_SOCKET);
  }
}

TEST_F(SocketTest, ConnectRefusedGivesConnectErrorWithCodeAndText) {
  looptest::RefusingPort refusing;
  // In both languages only connect-error fires, and ErrorText joins the language's words with
  // host, port and the reason that WSAErrorToStr gives for LastError.
  for (TICQLangType lang : {LANG_EN, LANG_RU}) {
    Recorder r;
    auto s = DirectSocket(refusing.Port());
    s->SetLanguage(lang);
    r.Attach(*s);
    s->Connect();
    ASSERT_TRUE(RunUntil([&] { return !r.events.empty(); }, kWaitMs));
    EXPECT_EQ(r.events, std::vector<std::string>{"connect-error"});
    EXPECT_EQ(s->LastError(), 10061);
    EXPECT_EQ(WSAErrorToStr(s->LastError()), "Connection refused");
    // The words of the error, then the server and the reason.
    EXPECT_EQ(s->ErrorText(), (lang == LANG_EN ? AnsiString("Could not connect") : LangRu(12)) +
                                  " (127.0.0.1:" + std::to_string(refusing.Port()) + ": Connection refused)");
    EXPECT_FALSE(s->Connected());
  }
}

TEST_F(SocketTest, UnresolvableHostGivesErrorNotConnectError) {
  // Names the resolver rejects without asking any server.
  for (const char* host : {"a..b", "bad host name"}) {
    SCOPED_TRACE(host);
    Recorder r;
    auto s = DirectSocket(listener.Port(), host);
    r.Attach(*s);
    s->Connect();
    ASSERT_TRUE(RunUntil([&] { return !r.events.empty(); }, kWaitMs));
    EXPECT_EQ(r.events, std::vector<std::string>{"error"});
    EXPECT_EQ(r.errorType, ERR_SOCKET);
    EXPECT_EQ(r.errorText, "Could not resolve host (" + std::string(host) + ":" +
                               std::to_string(listener.Port()) + ": Host not found)");
    EXPECT_EQ(s->LastError(), 11001);
    EXPECT_EQ(WSAErrorToStr(s->LastError()), "Host not found");
  }
}

TEST_F(SocketTest, ResolveTakesDottedTextAndNames) {
  EXPECT_EQ(TCustomSocket::Resolve("127.0.0.1"), looptest::Loopback());
  EXPECT_EQ(TCustomSocket::Resolve("localhost"), looptest::Loopback());
  // A name that does not resolve returns 0xFFFFFFFF.
  EXPECT_EQ(TCustomSocket::Resolve("a..b"), 0xFFFFFFFFu);
  EXPECT_EQ(WSockAddrToIp(looptest::Loopback()), "127.0.0.1");
}

// Notes what the socket class itself receives before it is Ready, as a
// proxy handshake does.
class HandshakeSocket : public TEventSocket {
 public:
  std::string handshake;

 protected:
  // Copies the bytes only while not Ready, then always passes them to the base class, which while
  // not Ready keeps them from OnReceive: r.data below holds only the payload.
  void HandleReceive() override {
    if (!Ready()) handshake.append(reinterpret_cast<const char*>(RecvData()), RecvLength());
    TEventSocket::HandleReceive();
  }
};

TEST_F(SocketTest, UntilReadyConnectAndDataStayWithTheSocketClass) {
  // While a proxy handshake runs, the owner sees neither the connect nor the
  // proxy's bytes; the destination behind the proxy is resolved by the thread
  // unless the proxy is to resolve it.
  for (bool proxyResolves : {false, true}) {
    SCOPED_TRACE(proxyResolves ? "proxy resolves" : "we resolve");
    Recorder r;
    HandshakeSocket s;
    s.SetHost("127.0.0.1");
    s.SetPort(listener.Port());
    // DestAddr starts at 0; with proxyResolves false the worker resolves localhost into it, with
    // true it stays 0 for the proxy.
    s.SetDestHost("localhost");
    s.SetDestAddr(0);
    s.SetProxyResolve(proxyResolves);
    r.Attach(s);
    s.Connect();
    Peer p = listener.Accept();
    ASSERT_TRUE(p.SendAll("proxy reply"));
    // 11 is the length of "proxy reply"; Ready is set only once the socket class has seen all of
    // it.
    ASSERT_TRUE(RunUntil([&] { return s.handshake.size() == 11; }, kWaitMs));
    EXPECT_EQ(s.handshake, "proxy reply");
    s.SetReady(true);
    ASSERT_TRUE(p.SendAll("payload"));
    ASSERT_TRUE(RunUntil([&] { return r.data.size() == 7; }, kWaitMs));
    EXPECT_EQ(r.data, "payload");
    // The connect happened before Ready, so the owner never gets a connect event even afterwards;
    // RemoteAddr is the listener actually connected to.
    EXPECT_FALSE(r.Has("connect"));
    EXPECT_EQ(s.DestAddr(), proxyResolves ? 0u : looptest::Loopback());
    EXPECT_EQ(s.RemoteAddr(), looptest::Loopback());
  }
}

TEST_F(SocketTest, ReleaseWhileTheWorkerWaitsEndsTheConnection) {
  // Released by FreeSocket, and released by deleting the object.
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "delete" : "FreeSocket");
    rec = Recorder();
    ConnectPair();
    // ConnectPair queued nothing, yet data-sent arrives once the empty queue is handled; waiting
    // for it puts the worker in its idle wait before the release.
    ASSERT_TRUE(RunUntil([&] { return rec.Has("data-sent"); }, kWaitMs));
    const size_t before = rec.events.size();
    if (destroy)
      sock.reset();
    else
      sock->FreeSocket();
    // The peer sees an orderly end with error 0, not a reset.
    ASSERT_TRUE(peer.WaitForEnd());
    EXPECT_EQ(peer.error, 0);
    // Data that arrives afterwards reaches nobody.
    peer = Peer();
    EXPECT_EQ(rec.events.size(), before);
    if (!destroy) {
      EXPECT_FALSE(sock->Connected());
      EXPECT_FALSE(sock->Working());
    }
  }
}

TEST_F(SocketTest, ReleaseSendsWhatIsStillQueued) {
  ConnectPair();
  // The last packets before a release (a log-off, the last block of a file).
  std::string expected = Pattern(3 << 20, 9);
  sock->SendStr(expected.substr(0, 60000));
  // 60000 bytes, then 47 pieces of 65535 and a last piece of 5583, for 3,145,728 bytes; the socket
  // is destroyed at once and the peer must still get every byte before the end.
  for (size_t off = 60000; off < expected.size(); off += 65535) sock->SendStr(expected.substr(off, 65535));
  sock.reset();
  ASSERT_TRUE(peer.WaitForEnd());
  EXPECT_EQ(peer.received.size(), expected.size());
  EXPECT_TRUE(peer.received == expected);
}

TEST_F(SocketTest, SendingToAClosedPeerReportsInsteadOfRaisingSigpipe) {
  ConnectPair();
  peer.Reset();
  // Each send to the dead connection must come back as an event; SIGPIPE would
  // end the test program.
  const std::string chunk = Pattern(65535);
  // Chunks go out only while Working(); the loop stops at the first error or disconnect.
  ASSERT_TRUE(RunUntil(
      [&] {
        if (sock->Working()) sock->SendStr(chunk);
        return rec.Has("error") || rec.Has("disconnect");
      },
      kWaitMs));
  EXPECT_EQ(rec.Count("error") + rec.Count("disconnect"), 1);
  if (rec.Has("error")) {
    EXPECT_EQ(rec.errorText, "Could not send data");
  }
}

TEST_F(SocketTest, DeletingASocketInsideItsOwnEventIsSafe) {
  ConnectPair();
  int received = 0;
  // The handler destroys the socket during its own receive event; received stays 1, so no later
  // event runs for it.
  sock->OnReceive = [&](TObject*, const void*, uint32_t) {
    ++received;
    sock.reset();  // the owner drops the socket while its event runs
  };
  ASSERT_TRUE(peer.SendAll("ping"));
  ASSERT_TRUE(RunUntil([&] { return received > 0; }, kWaitMs));
  EXPECT_EQ(sock, nullptr);
  // The worker ends on its own and closes the connection.
  ASSERT_TRUE(peer.WaitForEnd());
  EXPECT_EQ(received, 1);
}

TEST_F(SocketTest, DisconnectHandlerMayDeleteTheSocket) {
  ConnectPair();
  // RunUntil returns once the handler has destroyed the socket from inside its own disconnect
  // event.
  sock->OnDisconnect = [&](TObject*) { sock.reset(); };
  peer.Close();
  ASSERT_TRUE(RunUntil([&] { return sock == nullptr; }, kWaitMs));
}

TEST(MySocketTest, ConnectsDirectlyWhateverTheProxyTypeAndNamesItsSocket) {
  Listener listener;
  TMySocket s;
  // TMySocket ignores the proxy type: reading it back gives P_NONE, and the connect goes straight
  // to the listener.
  s.SetProxyType(P_SOCKS5);
  EXPECT_EQ(s.GetProxyType(), P_NONE);
  s.Host = "127.0.0.1";
  s.Port = listener.Port();
  int connects = 0;
  std::string got;
  os::TSocket handle = os::INVALID_SOCKET;
  s.OnConnect = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &s);
    ++connects;
  };
  // The receive event also passes the connection's handle, which must equal ClientSocket().
  s.OnReceive = [&](TObject* Sender, os::TSocket Socket, const void* Buffer, uint32_t BufLen) {
    EXPECT_EQ(Sender, &s);
    handle = Socket;
    got.append(static_cast<const char*>(Buffer), BufLen);
  };
  s.Connect();
  Peer peer = listener.Accept();
  ASSERT_TRUE(peer.Valid());
  ASSERT_TRUE(RunUntil([&] { return connects == 1; }, kWaitMs));
  EXPECT_TRUE(s.IsConnected());
  EXPECT_EQ(s.GetHost(), "127.0.0.1");
  EXPECT_EQ(s.GetPort(), listener.Port());

  s.SendData("hello", 5);
  ASSERT_TRUE(peer.WaitFor(5));
  EXPECT_EQ(peer.received, "hello");
  ASSERT_TRUE(peer.SendAll("back"));
  ASSERT_TRUE(RunUntil([&] { return got.size() == 4; }, kWaitMs));
  EXPECT_EQ(got, "back");
  EXPECT_EQ(handle, s.ClientSocket());
  EXPECT_NE(handle, os::INVALID_SOCKET);

  int disconnects = 0;
  s.OnDisconnect = [&](TObject*) { ++disconnects; };
  // Disconnect closes at once, so IsConnected is false without pumping the loop, and the peer sees
  // the end.
  s.Disconnect();
  EXPECT_FALSE(s.IsConnected());
  ASSERT_TRUE(peer.WaitForEnd());
  EXPECT_EQ(disconnects, 0);  // an own disconnect raises nothing
}

// Binds a port on every local address; -1 when it is taken.
int HoldPort(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
  ::close(fd);
  return -1;
}

TEST(PortTest, FindBindPortOverABusyRange) {
  // Four ports of which we hold the first three and the fourth is free.
  std::vector<int> held;
  uint16_t first = 0;
  // Up to 50 tries: hold a system-chosen base, then base + 1 and base + 2, and require base + 3 to
  // be free; bases above 65000 are skipped so base + 3 fits in 16 bits.
  for (int attempt = 0; attempt < 50 && first == 0; ++attempt) {
    for (int fd : held) ::close(fd);
    held.clear();
    const int probe = HoldPort(0);
    const uint16_t base = os::SocketLocalPort(probe);
    held.push_back(probe);
    if (base == 0 || base > 65000) continue;
    bool ok = true;
    for (uint16_t p = base + 1; p <= base + 2 && ok; ++p) {
      const int fd = HoldPort(p);
      ok = fd >= 0;
      if (ok) held.push_back(fd);
    }
    const int fourth = ok ? HoldPort(base + 3) : -1;
    if (fourth < 0) continue;
    ::close(fourth);
    first = base;
  }
  ASSERT_NE(first, 0);
  const uint16_t fourth = first + 3;
  const TPortRange saved = gPortRange;

  // Only the fourth port of the range is free, so it is returned; with all three held it is 0, a
  // one-port range works, and a range ending below its start gives 0.
  gPortRange = {first, fourth};
  EXPECT_EQ(FindBindPort(), fourth);
  gPortRange = {first, static_cast<uint16_t>(first + 2)};
  EXPECT_EQ(FindBindPort(), 0);
  gPortRange = {fourth, fourth};
  EXPECT_EQ(FindBindPort(), fourth);
  gPortRange = {fourth, static_cast<uint16_t>(fourth - 1)};
  EXPECT_EQ(FindBindPort(), 0);
  // A port found free can be listened on at once.
  gPortRange = {first, fourth};
  const int fd = HoldPort(FindBindPort());
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);

  // gPortRange is global, so the saved value is put back before the held ports are released.
  gPortRange = saved;
  for (int h : held) ::close(h);
}

TEST(PortTest, LocalIPIsAnAddressOfTheHostName) {
  const uint32_t ip = GetLocalIP();
  std::string name;
  std::vector<uint32_t> addrs;
  if (os::GetHostName(name) && os::GetHostByName(name, addrs)) {
    // GetLocalIP must be the last address the host name resolves to, or 0xFFFFFFFF when the name
    // or lookup fails.
    EXPECT_EQ(ip, addrs.back());
  } else {
    EXPECT_EQ(ip, 0xFFFFFFFFu);
  }
}

TEST(ErrorTextTest, WinSockTexts) {
  EXPECT_EQ(WSAErrorToStr(10061), "Connection refused");
  EXPECT_EQ(WSAErrorToStr(10054), "Connection reset by peer");
  EXPECT_EQ(WSAErrorToStr(11004), "No Data");
  EXPECT_EQ(WSAErrorToStr(10091), "Network sub-system is unusable");
  int known = 0;
  // Exactly 50 codes from 10000 to 11010 have texts; everything else, including 0, negatives and
  // gaps inside the range, gives the fallback text.
  for (int code = 10000; code <= 11010; ++code) known += WSAErrorToStr(code) != "Not a WinSock error";
  EXPECT_EQ(known, 50);
  for (int code : {0, 10000, 10072, 10090, 11000, 11005, -1})
    EXPECT_EQ(WSAErrorToStr(code), "Not a WinSock error") << code;
}

TEST(ErrorTextTest, ClientErrorTextsInBothLanguages) {
  EXPECT_EQ(LangEn(11), "Could not resolve host");
  EXPECT_EQ(LangEn(21), "Coult not accept incoming client");
  EXPECT_EQ(LangEn(19), "Http proxy returned invalid status: ");
  EXPECT_EQ(ICQErrorText(LANG_RU, 12),
            "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xF2\xFC\xF1\xFF");
  // Codes 1 to 25 have text in both languages; anything outside, such as 0, 26 or -3, gives an
  // empty string.
  for (int code : {0, 26, -3}) {
    EXPECT_EQ(LangEn(code), "");
    EXPECT_EQ(LangRu(code), "");
  }
  for (int code = 1; code <= 25; ++code) {
    EXPECT_FALSE(LangEn(code).empty());
    EXPECT_FALSE(LangRu(code).empty());
  }
}

}  // namespace
