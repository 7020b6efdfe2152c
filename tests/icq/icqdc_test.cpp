// Direct connections against a raw peer on loopback: the exact handshake bytes
// both ways, every check of a peer's PEER_INIT (unknown peer, wrong cookie,
// address or ports, old version, unknown connection flag), a handshake left
// half done, oversized frames, a peer that closes mid-packet, the idle check,
// every kind of peer message with the answer it gets, and a hostile file
// sender (path names, data beyond the announced size, packets out of order).
#include "icq/icqdc.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "icq/icqft.h"
#include "tests/icq/clientfixture.h"
#include "tests/icq/loopback.h"

namespace icqtest {
namespace {

using oscartest::Hex;
using oscartest::Reader;
using oscartest::ToHex;

constexpr uint32_t kPeer = 4000000002u;
constexpr uint32_t kPeerCookie = 0x0A0B0C0D;
constexpr uint16_t kPeerPort = 7000;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Framed(const Bytes& body) {
  return Writer().LE16(uint32_t(body.size())).Raw(body).Take();
}

Bytes PeerInit(uint32_t dest, uint32_t sender, uint32_t cookie, uint8_t flag = 4, uint16_t version = 8,
               uint32_t port1 = kPeerPort, uint32_t port2 = kPeerPort) {
  return Writer()
      .U8(0xFF)
      .LE16(version)
      .LE16(43)
      .LE32(dest)
      .BE16(0)
      .LE32(port1)
      .LE32(sender)
      .Raw(Hex("7F000001 7F000001"))
      .U8(flag)
      .LE32(port2)
      .BE32(cookie)
      .LE32(0x50)
      .LE32(3)
      .LE32(0)
      .Take();
}

Bytes Head(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + long(n));
}

const Bytes kInit2Out = Hex("03 0A000000 01000000 00000000 00000000 00000000 00000000 00000000 01000400");
const Bytes kInit2In = Hex("03 0A000000 01000000 01000000 00000000 00000000 01000400 00000000 00000000");
const Bytes kAck = Hex("01000000");

// A scrambled message packet: the header, then Rest.
Bytes Message(uint16_t command, uint16_t seq, uint16_t msgType, const Bytes& rest, uint16_t status = 0) {
  Bytes b = Writer()
                .U8(2)
                .BE32(0)
                .LE16(command)
                .LE16(14)
                .LE16(seq)
                .Zeros(12)
                .LE16(msgType)
                .LE16(status)
                .Raw(rest)
                .Take();
  icq::EncryptPak(b.data(), uint32_t(b.size()), 8);
  return b;
}

Bytes Plugin(const Bytes& id, const std::string& name, const Bytes& data) {
  return Writer()
      .Raw(Hex("0000 010000"))
      .LE16(uint32_t(16 + 2 + 4 + name.size() + 15))
      .Raw(id)
      .BE16(0)
      .LE32(uint32_t(name.size()))
      .Raw(name)
      .Raw(Hex("00000000 0001 0000000000000000 00"))
      .LE32(uint32_t(data.size() + 4))
      .LE32(uint32_t(data.size()))
      .Raw(data)
      .Take();
}

const Bytes kContactsId = Hex("2A0E7D46 7676D411 BCE60004 AC961EA6");
const Bytes kFileId = Hex("F02D12D9 3091D311 8DD70010 4B06462E");

// The body of a frame, unscrambled (checksum field cleared).
Bytes Clear(Bytes b) {
  EXPECT_TRUE(icq::DecryptPak(b.data(), uint32_t(b.size()), 8));
  for (size_t i = 1; i < 5 && i < b.size(); ++i) b[i] = 0;
  return b;
}

// A peer on a raw socket that reads and writes whole frames.
struct RawPeer {
  looptest::Peer io;
  size_t pos = 0;

  bool Have() const {
    if (io.received.size() < pos + 2) return false;
    const size_t len = uint8_t(io.received[pos]) | uint8_t(io.received[pos + 1]) << 8;
    return io.received.size() >= pos + 2 + len;
  }
  // The next frame's body; nullopt when the connection ends first.
  std::optional<Bytes> Next(int ms = kWaitMs) {
    RunUntil(
        [&] {
          io.Pump();
          return Have() || io.eof;
        },
        ms);
    if (!Have()) return std::nullopt;
    const size_t len = uint8_t(io.received[pos]) | uint8_t(io.received[pos + 1]) << 8;
    Bytes b(io.received.begin() + long(pos + 2), io.received.begin() + long(pos + 2 + len));
    pos += 2 + len;
    return b;
  }
  void Send(const Bytes& body) {
    const Bytes f = Framed(body);
    ASSERT_TRUE(io.SendAll(std::string(f.begin(), f.end())));
  }
  void SendRaw(const Bytes& bytes) { ASSERT_TRUE(io.SendAll(std::string(bytes.begin(), bytes.end()))); }
  // True when the other side closes without sending another frame.
  bool EndsWithoutFrame() {
    const bool ended = io.WaitForEnd();
    return ended && !Have();
  }
};

class DirectRawTest : public ClientFixture {
 protected:
  void SetUp() override {
    icq::SetDirectControlFactory(nullptr);
    client->OnMessageRecv = [this](TObject*, const AnsiString& msg, const AnsiString& uin) {
      Log("msg " + uin + " " + msg);
    };
    client->OnURLRecv = [this](TObject*, const AnsiString& d, const AnsiString& u, const AnsiString& uin) {
      Log("url " + uin + " " + d + "|" + u);
    };
    client->OnContactListRecv = [this](TObject*, const AnsiString& uin, std::unique_ptr<TStringList> list) {
      Log("contacts " + uin + " " + list->CommaText());
    };
    client->OnContactListRequest = [this](TObject*, const AnsiString& uin, const AnsiString& reason) {
      Log("contactsreq " + uin + " " + reason);
    };
    client->OnDirectPacketAck = [this](TObject*, uint16_t id) { Log("dack " + std::to_string(id)); };
    client->OnFTRequest = [this](TObject*, icq::TFTRequestRec& r) {
      request = r;
      Log("ftreq " + std::to_string(r.UIN) + " " + r.FileName + " " + std::to_string(r.FileSize) + " " +
          r.Description + " port=" + std::to_string(r.Port) + " seq=" + std::to_string(r.Seq));
    };
    client->SetAutoAwayMessage("gone fishing");
    ASSERT_TRUE(LogIn());
    dc = client->DirectControl();
    ASSERT_NE(dc, nullptr);
    ASSERT_GE(dc->ListenPort(), 1025);
    dc->AddUser(kPeer, kPeerCookie, looptest::Loopback(), looptest::Loopback(), kPeerPort);
    events.clear();
  }

  // A raw peer connected to the client's listening port.
  RawPeer Dial(uint16_t port = 0) {
    RawPeer p;
    p.io = looptest::ConnectTo(port ? port : dc->ListenPort());
    EXPECT_TRUE(p.io.Valid());
    return p;
  }

  // The whole handshake of an accepted peer.
  RawPeer Connected() {
    RawPeer p = Dial();
    p.Send(PeerInit(kUin, kPeer, dc->OwnCookie()));
    EXPECT_EQ(p.Next(), kAck);
    EXPECT_TRUE(p.Next());
    p.Send(kInit2Out);
    EXPECT_EQ(p.Next(), kInit2In);
    EXPECT_TRUE(WaitUntil([&] { return dc->FindUser(kPeer)->Connected; }));
    return p;
  }

  // The client's own PEER_INIT to the raw peer, written by the rules.
  Bytes ClientInit(uint32_t port) const {
    const uint32_t ip = icq::GetLocalIP();
    return Writer()
        .U8(0xFF)
        .LE16(8)
        .LE16(43)
        .LE32(kPeer)
        .BE16(0)
        .LE32(port)
        .LE32(kUin)
        .Raw(Bytes(reinterpret_cast<const uint8_t*>(&ip), reinterpret_cast<const uint8_t*>(&ip) + 4))
        .Raw(Bytes(reinterpret_cast<const uint8_t*>(&ip), reinterpret_cast<const uint8_t*>(&ip) + 4))
        .U8(4)
        .LE32(port)
        .BE32(kPeerCookie)
        .LE32(0x50)
        .LE32(3)
        .LE32(0)
        .Take();
  }

  platform::FakeClock clock;
  platform::ScopedClock scopedClock{clock};
  icq::TDirectControl* dc = nullptr;
  icq::TFTRequestRec request;
};

TEST_F(DirectRawTest, AcceptedPeerHandshakeBytes) {
  RawPeer p = Dial();
  p.Send(PeerInit(kUin, kPeer, dc->OwnCookie()));
  EXPECT_EQ(ToHex(*p.Next()), ToHex(kAck));
  EXPECT_EQ(ToHex(*p.Next()), ToHex(ClientInit(dc->ListenPort())));
  EXPECT_FALSE(dc->FindUser(kPeer)->Connected);
  EXPECT_EQ(client->SendMessageDirect(kPeer, "too early", false), 0);
  p.Send(kInit2Out);
  EXPECT_EQ(ToHex(*p.Next()), ToHex(kInit2In));
  ASSERT_TRUE(WaitUntil([&] { return dc->FindUser(kPeer)->Connected; }));
  EXPECT_EQ(dc->FindUser(kPeer)->Message, dc->LastAccepted());
  EXPECT_TRUE(events.empty());
}

TEST_F(DirectRawTest, OutgoingHandshakeBytes) {
  looptest::Listener listener;
  dc->AddUser(kPeer, kPeerCookie, looptest::Loopback(), looptest::Loopback(), listener.Port());
  // The peer answers from a thread of its own: the client waits for the
  // handshake inside DirectConnectionEstabilished.
  Bytes first, second, third;
  const uint32_t cookie = dc->OwnCookie();
  std::thread peer([&] {
    pollfd w{listener.Fd(), POLLIN, 0};
    if (::poll(&w, 1, kWaitMs) != 1) return;
    const int fd = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    timeval tv{kWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto readFrame = [&] {
      uint8_t len[2];
      if (::recv(fd, len, 2, MSG_WAITALL) != 2) return Bytes{};
      Bytes b(len[0] | len[1] << 8);
      ::recv(fd, b.data(), b.size(), MSG_WAITALL);
      return b;
    };
    auto send = [&](const Bytes& body) {
      const Bytes f = Framed(body);
      ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    };
    first = readFrame();
    send(kAck);
    send(PeerInit(kUin, kPeer, cookie));
    second = readFrame();
    third = readFrame();
    send(kInit2In);
    readFrame();  // until the client goes
    ::close(fd);
  });
  const bool ok = client->DirectConnectionEstabilished(kPeer);
  dc->DeleteUser(kPeer);
  peer.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ToHex(first), ToHex(ClientInit(dc->ListenPort())));
  EXPECT_EQ(ToHex(second), ToHex(kAck));
  EXPECT_EQ(ToHex(third), ToHex(kInit2Out));
}

TEST_F(DirectRawTest, PeerInitChecks) {
  const uint32_t own = dc->OwnCookie();
  const struct {
    const char* name;
    Bytes init;
    bool acked;
    std::string error;  // empty: none
    bool closed;
  } cases[] = {
      {"unknown peer", PeerInit(kUin, 4242, own), false, "", true},
      {"wrong cookie", PeerInit(kUin, kPeer, own ^ 1), false, icq::kPeerErrSecurity, true},
      {"meant for someone else", PeerInit(kUin + 5, kPeer, own), false, icq::kPeerErrSecurity, true},
      {"ports that differ", PeerInit(kUin, kPeer, own, 4, 8, 7000, 7001), false, icq::kPeerErrSecurity, true},
      {"unknown connection flag", PeerInit(kUin, kPeer, own, 3), true, icq::kPeerErrProxy, true},
      {"old version goes on", PeerInit(kUin, kPeer, own, 4, 6), true, icq::kPeerErrVersion, false},
      {"cut short", Head(PeerInit(kUin, kPeer, own), 20), false, icq::kPeerErrSecurity, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    RawPeer p = Dial();
    p.Send(c.init);
    if (c.acked) {
      EXPECT_EQ(p.Next(), kAck);
    }
    if (c.closed) {
      EXPECT_TRUE(p.EndsWithoutFrame());
    } else {
      ASSERT_TRUE(p.Next());  // the handshake goes on with the client's PEER_INIT
    }
    if (c.error.empty()) {
      EXPECT_TRUE(events.empty());
    } else {
      EXPECT_EQ(events, std::vector<std::string>{"error 1 " + c.error});
    }
    EXPECT_FALSE(dc->FindUser(kPeer)->Connected);
  }
  // A failing peer does not push out a working connection.
  RawPeer good = Connected();
  RawPeer bad = Dial();
  bad.Send(PeerInit(kUin, kPeer, own ^ 1));
  EXPECT_TRUE(bad.EndsWithoutFrame());
  EXPECT_TRUE(dc->FindUser(kPeer)->Connected);
  EXPECT_NE(client->SendMessageDirect(kPeer, "still here", false), 0);
  EXPECT_TRUE(good.Next());
}

// Only the message connection's own handshake makes the peer connected: a
// PEER_INIT2 on a file connection says nothing about it.
TEST_F(DirectRawTest, FileConnectionDoesNotCompleteTheMessageHandshake) {
  const uint32_t own = dc->OwnCookie();
  RawPeer m = Dial();
  m.Send(PeerInit(kUin, kPeer, own));
  EXPECT_EQ(m.Next(), kAck);
  ASSERT_TRUE(m.Next());
  uint16_t port = 0;
  ASSERT_TRUE(dc->AddFileUser(kPeer, port, icq::TFTRequestRec{}));
  RawPeer f = Dial(port);
  f.Send(PeerInit(kUin, kPeer, own, 4, 8, 0, 0));
  EXPECT_EQ(f.Next(), kAck);
  ASSERT_TRUE(f.Next());
  f.Send(kInit2Out);
  EXPECT_EQ(f.Next(), kInit2In);
  EXPECT_FALSE(dc->FindUser(kPeer)->Connected);
  EXPECT_EQ(client->SendMessageDirect(kPeer, "too early", false), 0);
  m.Send(kInit2Out);
  EXPECT_EQ(m.Next(), kInit2In);
  ASSERT_TRUE(WaitUntil([&] { return dc->FindUser(kPeer)->Connected; }));
  EXPECT_NE(client->SendMessageDirect(kPeer, "now", false), 0);
}

TEST_F(DirectRawTest, HalfDoneHandshakesAndBrokenFrames) {
  // PEER_INIT2 before PEER_INIT counts for nothing.
  RawPeer early = Dial();
  early.Send(kInit2Out);
  early.Send(Message(2030, 1, 1, Writer().BE16(0).LNTS("sneaky").Take()));
  ASSERT_TRUE(client->SendMessageDirect(kPeer, "x", false) == 0);

  // A frame longer than the protocol allows ends the connection.
  RawPeer big = Connected();
  big.SendRaw(Hex("0120"));  // 8193 bytes announced
  EXPECT_TRUE(big.EndsWithoutFrame());
  EXPECT_TRUE(WaitFor("error 1 Buffer Overrun Error"));
  EXPECT_FALSE(dc->FindUser(kPeer)->Connected);

  // A peer that closes in the middle of a frame: the half frame is dropped and
  // a new connection works.
  RawPeer half = Connected();
  const Bytes msg = Framed(Message(2030, 2, 1, Writer().BE16(0).LNTS("never whole").Take()));
  half.SendRaw(Bytes(msg.begin(), msg.begin() + 20));
  half.io.Close();
  ASSERT_TRUE(WaitUntil([&] { return !dc->FindUser(kPeer)->Connected; }));
  RawPeer again = Connected();
  again.Send(Message(2030, 3, 1, Writer().BE16(0).LNTS("whole").Take()));
  ASSERT_TRUE(WaitFor("msg 4000000002 whole"));
  EXPECT_FALSE(Has("msg 4000000002 sneaky"));
  EXPECT_FALSE(Has("msg 4000000002 never whole"));
}

TEST_F(DirectRawTest, IdleConnectionsAreDropped) {
  RawPeer p = Connected();
  RawPeer unnamed = Dial();  // connects and never says who it is
  // A receiving connection of the same peer is left alone.
  uint16_t port = 0;
  ASSERT_TRUE(dc->AddFileUser(kPeer, port, icq::TFTRequestRec{}));
  ASSERT_TRUE(WaitUntil([&] { return dc->ConnectionCount() == 3; }));

  clock.Advance(icq::kPeerIdleMs);
  dc->OnIdleTimeOut(nullptr);
  EXPECT_TRUE(dc->FindUser(kPeer)->Connected);
  EXPECT_EQ(dc->ConnectionCount(), 3u);

  clock.Advance(1);
  dc->OnIdleTimeOut(nullptr);
  EXPECT_FALSE(dc->FindUser(kPeer)->Connected);
  EXPECT_EQ(dc->FindUser(kPeer)->Message, nullptr);
  EXPECT_NE(dc->FindUser(kPeer)->ReceiveFile, nullptr);
  EXPECT_EQ(dc->ConnectionCount(), 1u);
  EXPECT_TRUE(p.EndsWithoutFrame());
  EXPECT_TRUE(unnamed.EndsWithoutFrame());
  // The idle timer makes the same check every second.
  RawPeer q = Connected();
  clock.Advance(icq::kPeerIdleMs + 1);
  EXPECT_TRUE(q.EndsWithoutFrame());
}

// Callers that never say who they are cannot pile up: each costs a thread and
// buffers, so beyond a few the oldest of them goes, and a real peer still gets
// through.
TEST_F(DirectRawTest, SilentCallersCannotPileUp) {
  constexpr size_t kExtra = 4;
  std::vector<RawPeer> silent;
  for (size_t i = 0; i < icq::kMaxUnnamedPeers + kExtra; ++i) {
    silent.push_back(Dial());
    // One at a time, so that the order of their arrival is known.
    ASSERT_TRUE(WaitUntil([&] { return dc->ConnectionCount() >= std::min(i + 1, icq::kMaxUnnamedPeers); }));
  }
  for (size_t i = 0; i < kExtra; ++i) EXPECT_TRUE(silent[i].EndsWithoutFrame()) << i;
  EXPECT_EQ(dc->ConnectionCount(), icq::kMaxUnnamedPeers);
  RawPeer p = Connected();
  EXPECT_NE(client->SendMessageDirect(kPeer, "through", false), 0);
  EXPECT_TRUE(p.Next());
  EXPECT_LE(dc->ConnectionCount(), icq::kMaxUnnamedPeers);
}

// A connection still being opened is not idle, however long ago the peer was
// last heard from.
TEST_F(DirectRawTest, IdleCheckSparesAConnectionBeingOpened) {
  // A listener whose queue is full: the client's connect stays in progress.
  looptest::Listener listener;
  ASSERT_EQ(::listen(listener.Fd(), 0), 0);
  looptest::Peer filler = looptest::ConnectTo(listener.Port());
  ASSERT_TRUE(filler.Valid());
  constexpr uint32_t kSlowPeer = kPeer + 1;
  dc->AddUser(kSlowPeer, kPeerCookie, looptest::Loopback(), looptest::Loopback(), listener.Port());
  clock.Advance(icq::kPeerIdleMs + 1);
  EXPECT_FALSE(client->DirectConnectionEstabilished(kSlowPeer));
  ASSERT_NE(dc->FindUser(kSlowPeer)->Message, nullptr);
  dc->OnIdleTimeOut(nullptr);
  ASSERT_NE(dc->FindUser(kSlowPeer)->Message, nullptr);
  // Once the peer takes it, the connection goes on with the handshake.
  ASSERT_TRUE(listener.Accept().Valid());
  RawPeer p;
  p.io = listener.Accept();
  ASSERT_TRUE(p.io.Valid());
  auto init = p.Next();
  ASSERT_TRUE(init);
  EXPECT_EQ((*init)[0], 0xFF);
}

TEST_F(DirectRawTest, EveryMessageKindAndItsAnswer) {
  RawPeer p = Connected();
  auto expectAck = [&](uint16_t seq) {
    auto f = p.Next();
    ASSERT_TRUE(f);
    const Bytes b = Clear(*f);
    EXPECT_EQ(ToHex(b), ToHex(Hex("02 00000000 DA07 0E00") + Writer().LE16(seq).Take() +
                              Hex("000000000000000000000000 0100 0000 0000 010000 00000000 FFFFFF00")));
  };
  const std::string contacts =
      "2\xFE"
      "1\xFE"
      "a\xFE"
      "2\xFE"
      "b\xFE";
  const struct {
    const char* name;
    Bytes packet;
    std::string event;  // empty: none
    bool acked;
  } cases[] = {
      {"plain", Message(2030, 10, 1, Writer().BE16(0).LNTS("hello").Take()), "msg 4000000002 hello", true},
      {"URL",
       Message(2030, 11, 0x1A,
               Plugin(kContactsId, "Web Page Address (URL)", oscartest::BytesOf("site\xFEhttp://x.test/"))),
       "url 4000000002 site|http://x.test/", true},
      {"URL without separator",
       Message(2030, 12, 0x1A, Plugin(kContactsId, "Web Page Address (URL)", oscartest::BytesOf("only"))),
       "url 4000000002 only|", true},
      {"contacts", Message(2030, 13, 0x1A, Plugin(kContactsId, "Contacts", oscartest::BytesOf(contacts))),
       "contacts 4000000002 1=a,2=b", true},
      {"contacts request",
       Message(2030, 14, 0x1A, Plugin(kContactsId, "Request For Contacts", oscartest::BytesOf("pls"))),
       "contactsreq 4000000002 pls", true},
      {"unknown plug-in",
       Message(2030, 15, 0x1A, Plugin(kContactsId, "Greeting Card", oscartest::BytesOf("x"))), "", true},
      {"acknowledgement", Message(2010, 16, 1, Hex("0000 010000 00000000 FFFFFF00")), "dack 16", false},
      {"cancel", Message(2000, 17, 1, Hex("0000 010000")), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    p.Send(c.packet);
    if (c.acked) {
      const Bytes plain = Clear(c.packet);
      expectAck(Reader(plain, 9).LE16());
    }
    // A marker message behind it: its answer comes after everything above.
    p.Send(Message(2030, 99, 1, Writer().BE16(0).LNTS("marker").Take()));
    expectAck(99);
    std::vector<std::string> expected;
    if (!c.event.empty()) expected.push_back(c.event);
    expected.push_back("msg 4000000002 marker");
    EXPECT_EQ(events, expected);
  }

  // An away-message request is answered with the away text and nothing else.
  events.clear();
  p.Send(Message(2030, 20, 0x03E9, Hex("0000 010000")));
  auto away = p.Next();
  ASSERT_TRUE(away);
  EXPECT_EQ(ToHex(Clear(*away)),
            ToHex(Hex("02 00000000 DA07 0E00 1400 000000000000000000000000 E903 0000 0000") +
                  Writer().LNTS("gone fishing").Take()));
  // A badly scrambled packet is dropped without an answer.
  Bytes broken = Message(2030, 21, 1, Writer().BE16(0).LNTS("broken").Take());
  broken[1] ^= 0xFF;
  p.Send(broken);
  p.Send(Message(2030, 99, 1, Writer().BE16(0).LNTS("marker").Take()));
  expectAck(99);
  EXPECT_EQ(events, std::vector<std::string>{"msg 4000000002 marker"});
}

TEST_F(DirectRawTest, HostileFileSender) {
  RawPeer p = Connected();
  // A file request whose name is a path: the application sees its last part.
  const Bytes second = Writer()
                           .LE32(4)
                           .Raw("docs")
                           .BE16(5555)
                           .BE16(0x5401)
                           .LE16(13)
                           .Raw("../../x.txt")
                           .Raw(Hex("0000"))
                           .LE32(5)
                           .Raw(Hex("B315 64 00"))
                           .Take();
  const Bytes requestBody = Writer()
                                .Raw(Hex("0000 010000"))
                                .LE16(41)
                                .Raw(kFileId)
                                .BE16(0)
                                .LE32(4)
                                .Raw("File")
                                .Raw(Hex("00000100 00010000 00000000 0000 00"))
                                .LE32(uint32_t(second.size()))
                                .Raw(second)
                                .Take();
  p.Send(Message(2030, 30, 0x1A, requestBody));
  ASSERT_TRUE(WaitFor("ftreq 4000000002 x.txt 5 docs port=5555 seq=30"));

  ASSERT_TRUE(client->FTResponse(request, true, ""));
  auto answer = p.Next();
  ASSERT_TRUE(answer);
  const Bytes a = Clear(*answer);
  EXPECT_EQ(a[5] | a[6] << 8, 2010);
  EXPECT_EQ(a[9] | a[10] << 8, 30);
  Reader ar(a, 27 + 5 + 2 + 16 + 2 + 8 + 15 + 4 + 8);
  const uint16_t port = ar.BE16();
  EXPECT_EQ(port, request.Port);
  client->OnFTStart = [this](TObject*, icq::TFTStartRec& rec, const AnsiString& name, uint32_t size,
                             uint32_t) {
    Log("ftstart " + name + " " + std::to_string(size));
    client->FTStartResponse(rec);
  };
  client->OnFTFileData = [this](TObject*, uint32_t, const void* data, uint32_t len, bool last) {
    Log("data " + std::string(static_cast<const char*>(data), len) + (last ? " last" : ""));
  };

  const uint32_t own = dc->OwnCookie();
  const Bytes fileInit = Hex("00 00000000 01000000 05000000 64000000 0400 65766500");
  auto startOf = [](uint32_t size) {
    return Writer()
        .U8(2)
        .U8(0)
        .LNTS("..\\..\\x.txt")
        .Raw(Hex("010000"))
        .LE32(size)
        .Raw(Hex("DFAC603D 64000000"))
        .Take();
  };
  const Bytes fileStart = startOf(5);
  const std::string fullBlock(icq::kFileBlockMax, 'z');
  auto data = [](const std::string& d) { return Writer().U8(6).Raw(d).Take(); };
  struct Step {
    Bytes send;
    std::string expect;  // an event, or empty when the connection must end
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"data beyond the announced size is not the file's",
       {{fileInit, ""},
        {fileStart, "ftstart x.txt 5"},
        {data("abc"), "data abc"},
        {data("defXYZ"), "data de last"}}},
      {"data before the file starts",
       {{fileInit, ""}, {data("abc"), "error 1 " + std::string(icq::kPeerErrPacket)}}},
      {"file start before the announcement", {{fileStart, "error 1 " + std::string(icq::kPeerErrPacket)}}},
      // A frame of a file connection holds a whole block after its command
      // byte, one byte more than a frame of a message connection.
      {"a block as long as a frame holds",
       {{fileInit, ""},
        {startOf(icq::kFileBlockMax), "ftstart x.txt 8192"},
        {data(fullBlock), "data " + fullBlock + " last"}}},
      {"a block one byte longer",
       {{fileInit, ""},
        {startOf(9000), "ftstart x.txt 9000"},
        {data(fullBlock + "z"), "error 1 " + std::string(icq::kPeerErrOverrun)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    icq::TFTRequestRec rec = request;
    ASSERT_TRUE(client->FTResponse(rec, true, ""));
    ASSERT_TRUE(p.Next());
    RawPeer f = Dial(rec.Port);
    f.Send(PeerInit(kUin, kPeer, own, 4, 8, 0, 0));
    EXPECT_EQ(f.Next(), kAck);
    ASSERT_TRUE(f.Next());  // the receiver's PEER_INIT
    for (const Step& s : c.steps) {
      events.clear();
      f.Send(s.send);
      if (s.send == fileInit) {
        EXPECT_EQ(ToHex(*f.Next()), ToHex(Hex("01 64000000 0400 65766500")));
        continue;
      }
      ASSERT_TRUE(WaitFor(s.expect)) << s.expect;
      if (s.expect.rfind("ftstart", 0) == 0) {
        EXPECT_EQ(ToHex(*f.Next()), ToHex(Hex("03 00000000 00000000 64000000 00000000")));
      }
    }
    // A single file ends with its last byte; a broken transfer ends at once.
    EXPECT_TRUE(f.EndsWithoutFrame());
    EXPECT_EQ(dc->FindUser(kPeer)->ReceiveFile, nullptr);
  }
  EXPECT_TRUE(dc->FindUser(kPeer)->Connected);
}

// Handlers may end the connection, the manager or the whole component from
// inside a peer event.
TEST_F(DirectRawTest, HandlersMayEndEverythingFromInside) {
  RawPeer p = Connected();
  server.UseStandardLogin(kUinText, kCookie);  // for the log-in started below
  client->OnMessageRecv = [this](TObject*, const AnsiString& msg, const AnsiString&) {
    Log("got " + msg);
    if (msg == "new login") client->Login();  // replaces the manager and its connections
    if (msg == "free") client.reset();
  };
  p.Send(Message(2030, 1, 1, Writer().BE16(0).LNTS("new login").Take()));
  ASSERT_TRUE(WaitFor("got new login"));
  EXPECT_TRUE(p.Next());  // the acknowledgement went out first
  EXPECT_TRUE(p.EndsWithoutFrame());

  // Logged in anew: now the component is freed from inside its event.
  ASSERT_TRUE(WaitUntil([&] { return client->LoggedIn(); }));
  dc = client->DirectControl();
  dc->AddUser(kPeer, kPeerCookie, looptest::Loopback(), looptest::Loopback(), kPeerPort);
  RawPeer q = Connected();
  q.Send(Message(2030, 2, 1, Writer().BE16(0).LNTS("free").Take()));
  ASSERT_TRUE(WaitFor("got free"));
  EXPECT_EQ(client, nullptr);
  EXPECT_TRUE(q.Next());
  EXPECT_TRUE(q.EndsWithoutFrame());
}

// The same for the receiver of a file: the handler of a block may free the
// component, and with it the connection the block came on.
TEST_F(DirectRawTest, FileDataHandlerMayEndEverythingFromInside) {
  uint16_t port = 0;
  ASSERT_TRUE(dc->AddFileUser(kPeer, port, icq::TFTRequestRec{}));
  client->OnFTFileData = [this](TObject*, uint32_t, const void* data, uint32_t len, bool) {
    Log("data " + std::string(static_cast<const char*>(data), len));
    client.reset();
  };
  RawPeer f = Dial(port);
  f.Send(PeerInit(kUin, kPeer, dc->OwnCookie(), 4, 8, 0, 0));
  EXPECT_EQ(f.Next(), kAck);
  ASSERT_TRUE(f.Next());
  f.Send(Hex("00 00000000 01000000 05000000 64000000 0400 65766500"));
  ASSERT_TRUE(f.Next());  // FILEINITACK
  f.Send(Writer().U8(2).U8(0).LNTS("x.txt").Raw(Hex("010000")).LE32(5).Raw(Hex("DFAC603D 64000000")).Take());
  f.Send(Writer().U8(6).Raw("abc").Take());
  ASSERT_TRUE(WaitFor("data abc"));
  EXPECT_EQ(client, nullptr);
  EXPECT_TRUE(f.EndsWithoutFrame());
}

// The server repeats a peer's online notice at every status change: the same
// connection details keep the connection, new ones drop it.
TEST_F(DirectRawTest, RepeatedOnlineNoticesKeepTheConnection) {
  RawPeer p = Connected();
  dc->AddUser(kPeer, kPeerCookie, looptest::Loopback(), looptest::Loopback(), kPeerPort);
  EXPECT_TRUE(dc->FindUser(kPeer)->Connected);
  EXPECT_NE(client->SendMessageDirect(kPeer, "still", false), 0);
  EXPECT_TRUE(p.Next());
  dc->AddUser(kPeer, kPeerCookie + 1, looptest::Loopback(), looptest::Loopback(), kPeerPort);
  EXPECT_FALSE(dc->FindUser(kPeer)->Connected);
  EXPECT_EQ(dc->FindUser(kPeer)->Cookie, kPeerCookie + 1);
  EXPECT_TRUE(p.EndsWithoutFrame());
}

}  // namespace
}  // namespace icqtest
