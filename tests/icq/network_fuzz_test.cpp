// Random and truncated input for every reader of what peers, proxies and
// servers send: proxy replies, HTTP responses and tunnel bodies, the frames of
// the server connection, server-stored list and SMS replies, peer packets and
// the peer and file-transfer connections. Each run is short and seeded, so
// that it is the same every time; run under the sanitizer build too, where
// every read beyond the data shows.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "icq/duvizozuza.h"
#include "icq/httptunnel.h"
#include "icq/icqft.h"
#include "icq/icqlists.h"
#include "icq/proxysock.h"
#include "platform/core/eventloop.h"
#include "tests/icq/clientfixture.h"
#include "tests/icq/dcprobe.h"
#include "tests/icq/loopback.h"
#include "tests/servers/wire.h"

namespace icqtest {
namespace {

using icq::TRawPkt;

// Takes a by value and appends b to that copy, so neither operand changes; the tests build
// records, bodies and streams by chaining this.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every random choice in a test comes from one mt19937 seeded in the constructor, so a given seed
// always gives the same inputs. Because all helpers draw from the same generator, changing the
// order or number of calls changes every later input.
class Fuzz {
 public:
  explicit Fuzz(uint32_t seed) : rng_(seed) {}

  // Uniform in 0..n-1. The n == 0 case returns 0 rather than building a distribution whose upper
  // bound n - 1 would wrap to 0xFFFFFFFF. For example, Below(1) is always 0.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  // True with a chance of 1 in inN: Coin() half the time, Coin(8) one time in eight.
  bool Coin(uint32_t inN = 2) { return Below(inN) == 0; }
  // n bytes, each uniform over 0..255; n == 0 gives an empty vector.
  Bytes Random(size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(Below(256));
    return b;
  }
  // A number that is often at or near a limit.
  uint32_t Length(uint32_t limit) {
    // Five equally likely cases. For limit 8192 they give 0..15, exactly 8192, 8193..8196, 0xFFFF
    // or 0xFFFE, or anything in 0..8192.
    switch (Below(5)) {
      case 0:
        return Below(16);
      case 1:
        return limit;
      case 2:
        return limit + 1 + Below(4);
      case 3:
        return 0xFFFF - Below(2);
      default:
        return Below(limit + 1);
    }
  }
  // Damage: cut, flip bytes, or append garbage.
  Bytes Mangle(Bytes b) {
    // Four equally likely cases. The default leaves b whole, so a quarter of inputs reach the
    // reader undamaged.
    switch (Below(4)) {
      case 0:
        // The new size is 0..size, so both an empty result and the full input are possible.
        b.resize(Below(uint32_t(b.size()) + 1));
        break;
      case 1:
        // Changes 1 to 4 random positions. XOR with 1..255 never leaves a chosen byte as it was.
        // The empty check stops the loop from indexing an empty vector.
        for (uint32_t i = 0, n = 1 + Below(4); i < n && !b.empty(); ++i)
          b[Below(uint32_t(b.size()))] ^= 1 + Below(255);
        break;
      case 2: {
        // Appends 0 to 63 random bytes.
        const Bytes tail = Random(Below(64));
        b.insert(b.end(), tail.begin(), tail.end());
        break;
      }
      default:
        break;
    }
    return b;
  }
  // Pieces of random sizes that together are b.
  std::vector<Bytes> Split(const Bytes& b) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < b.size();) {
      // Half of the pieces are 1..4 bytes long and the others 1..400, each capped at what remains.
      // Every piece is at least 1 byte, so the loop ends, and empty input gives no pieces. For 10
      // bytes with draws of 3 and 400, the pieces are 3 and 7 bytes.
      const size_t n = std::min(b.size() - at, size_t(1 + Below(Coin() ? 4 : 400)));
      out.emplace_back(b.begin() + long(at), b.begin() + long(at + n));
      at += n;
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

// ---- proxy handshakes and the tunnel's HTTP responses, fed straight to the
// handshake code of each socket class.

template <class S>
struct Probe : S {
  using S::HandshakeData;
  using S::StartHandshake;
};

// Counts the socket's events. Connect errors and general errors both count as failures, so a
// socket that reports both shows as two decisions.
struct Outcome {
  int connects = 0, failures = 0, data = 0;
  // Replaces the socket's four handlers with lambdas that hold this, so the counts belong to
  // whichever Outcome was attached last.
  void Attach(icq::TEventSocket& s) {
    s.OnConnect = [this](TObject*) { ++connects; };
    s.OnConnectError = [this](TObject*) { ++failures; };
    s.OnError = [this](TObject*, icq::TErrorType, const AnsiString&) { ++failures; };
    s.OnReceive = [this](TObject*, const void*, uint32_t) { ++data; };
  }
};

// Feeds the reply in pieces until the handshake is decided; answers whether
// it decided exactly once.
template <class S>
bool RunHandshake(Fuzz& f, const Bytes& reply, bool auth, bool resolve, bool connectRaised) {
  // Probe only re-exports the protected handshake members, so the reply can be fed straight in
  // with no network.
  Probe<S> s;
  Outcome o;
  o.Attach(s);
  s.SetDestHost("server.test");
  s.SetDestPort(5190);
  // A user name of 0 to 299 bytes, so the requests built by the handshakes differ in size from run
  // to run.
  s.SetProxyUser(AnsiString(f.Below(300), 'u'));
  s.SetProxyPass("p");
  s.SetProxyAuth(auth);
  s.SetProxyResolve(resolve);
  s.StartHandshake();
  // Taken after StartHandshake, so only connects raised while the reply is fed count toward the
  // check below.
  const int startConnects = o.connects;
  for (const Bytes& piece : f.Split(reply)) {
    // Feeding stops once the socket is ready or has failed, so the check counts the decision
    // itself and not how the socket treats data that comes after it.
    if (s.Ready() || o.failures > 0) break;
    s.HandshakeData(piece.data(), uint32_t(piece.size()));
  }
  // Ready counts as one decision and each failure as another. A total above 1 means the socket
  // both became ready and failed, or failed more than once.
  const int decided = (s.Ready() ? 1 : 0) + o.failures;
  if (decided > 1) return false;
  // When connectRaised is set, a socket that became ready must have raised OnConnect exactly once
  // during the feed. The HTTPS case passes false, so for it only the single-decision rule applies.
  if (connectRaised && s.Ready() && o.connects - startConnects != 1) return false;
  // A reply cut short can leave the handshake undecided, and that passes; only a double decision,
  // or a wrong connect count, fails.
  return true;
}

TEST(NetworkFuzzTest, ProxyRepliesAreDecidedOnceWithinTheirBuffers) {
  Fuzz f(1);
  for (int i = 0; i < 1500; ++i) {
    SCOPED_TRACE(i);
    const bool auth = f.Coin(), resolve = f.Coin();
    // The fixed reply, with its second byte replaced by a random value half the time.
    Bytes socks4 = oscartest::Hex("00 5a 0000 00000000");
    if (f.Coin()) socks4[1] = uint8_t(f.Below(256));
    ASSERT_TRUE(RunHandshake<icq::TSOCKS4Socket>(f, f.Mangle(socks4), auth, resolve, true));

    // Two bytes, then half the time two more. Then comes a four-byte block whose last byte is
    // atyp, followed by 1..300 random bytes when atyp is 3 and 4..23 otherwise. atyp is 1 half the
    // time and otherwise any of 0..5.
    Bytes socks5 = Writer().U8(5).U8(f.Coin() ? 2 : 0).Take();
    if (f.Coin()) socks5 = socks5 + Writer().U8(1).U8(f.Coin(4) ? 1 : 0).Take();
    const uint8_t atyp = uint8_t(f.Coin() ? 1 : f.Below(6));
    socks5 = socks5 + Writer().U8(5).U8(f.Coin(4) ? 1 : 0).U8(0).U8(atyp).Take() +
             f.Random(atyp == 3 ? 1 + f.Below(300) : 4 + f.Below(20));
    ASSERT_TRUE(RunHandshake<icq::TSOCKS5Socket>(f, f.Mangle(socks5), auth, resolve, true));

    std::string head = f.Coin() ? "HTTP/1.0 200 Connection established" : "HTTP/1.1 407 No";
    // One run in eight pads the status line with kHeaderSize to kHeaderSize + 9 bytes, so the head
    // alone goes past that size.
    if (f.Coin(8)) head += std::string(icq::THTTPSSocket::kHeaderSize + f.Below(10), 'x');
    head += "\r\n\r\n";
    // Up to 7 random bytes follow the blank line, and the whole reply is then mangled.
    ASSERT_TRUE(RunHandshake<icq::THTTPSSocket>(f, f.Mangle(oscartest::BytesOf(head) + f.Random(f.Below(8))),
                                                auth, resolve, false));
  }
}

TEST(NetworkFuzzTest, TunnelResponsesAreDeliveredOnceWithinTheBuffer) {
  Fuzz f(2);
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE(i);
    // One run in eight uses a body within 999 bytes below kBufferSize; the rest use 0..2999 bytes.
    const uint32_t body = f.Coin(8) ? icq::THTTPSocket::kBufferSize - f.Below(1000) : f.Below(3000);
    std::string head = f.Coin(6) ? "HTTP/1.0 404 Not Found\r\n" : "HTTP/1.0 200 OK\r\n";
    // The length header is exact, lower-case with no space and a limit-biased value that can
    // disagree with the body or reach 0xFFFF, a malformed number, or absent.
    switch (f.Below(4)) {
      case 0:
        head += "Content-Length: " + std::to_string(body) + "\r\n";
        break;
      case 1:
        head += "content-length:" + std::to_string(f.Length(70000)) + "\r\n";
        break;
      case 2:
        head += "Content-Length: 1x\r\n";
        break;
      default:
        break;
    }
    head += "\r\n";
    Probe<icq::THTTPSocket> s;
    Outcome o;
    o.Attach(s);
    s.StartHandshake();
    for (const Bytes& piece : f.Split(f.Mangle(oscartest::BytesOf(head) + f.Random(body)))) {
      // Feeding stops at the first delivery or failure, for the same reason as in RunHandshake.
      if (o.data > 0 || o.failures > 0) break;
      s.HandshakeData(piece.data(), uint32_t(piece.size()));
    }
    ASSERT_LE(o.data + o.failures, 1);
    // However the response was cut or damaged, the socket's Count() must stay within kBufferSize.
    ASSERT_LE(s.Count(), icq::THTTPSocket::kBufferSize);
  }
}

// ---- tunnel bodies and the frames they carry, through the server
// connection's reassembly.

Bytes Record(uint16_t type, const Bytes& payload) {
  // The first field counts the 12 bytes of the four fields after it plus the payload. So a 4-byte
  // payload gives a value of 16 in a record of 18 bytes.
  return Writer()
      .BE16(uint32_t(12 + payload.size()))
      .BE16(0x0443)
      .BE16(type)
      .BE32(0)
      .BE32(1)
      .Raw(payload)
      .Take();
}

// Builds a six-byte header and the data. The first byte is the usual 0x2A, but 0x2B one time in
// twenty. The third field is random, and the fourth always equals data.size().
Bytes Flap(Fuzz& f, const Bytes& data) {
  return Writer()
      .U8(f.Coin(20) ? 0x2B : 0x2A)
      .U8(2)
      .BE16(f.Below(65536))
      .BE16(uint32_t(data.size()))
      .Raw(data)
      .Take();
}

TEST(NetworkFuzzTest, TunnelBodiesAndFramesStayInTheirRecords) {
  Fuzz f(3);
  icq::TICQNet net;
  // No socket class for this value: the session opens no connection.
  net.ProxyType = static_cast<icq::TProxyType>(99);
  size_t frames = 0;
  // Every frame handed on must claim no more than kMaxFlapData, whatever the input claimed.
  net.OnHandlePkt = [&](icq::TFlapHdr& h, const uint8_t*) {
    ASSERT_LE(h.DataLen, icq::TICQNet::kMaxFlapData);
    ++frames;
  };
  int errors = 0;
  net.OnError = [&](TObject*, icq::TErrorType, const AnsiString&) { ++errors; };
  for (int i = 0; i < 1500; ++i) {
    SCOPED_TRACE(i);
    Bytes body;
    // Each body has 0 to 4 parts. A part is one of four kinds: a type-2 record with 16 random
    // bytes, a WStr host of up to 299 bytes and an LE16 443, all mangled; a type-5 record holding
    // a mangled frame; a bare limit-biased length with up to 99 random bytes that is not shaped as
    // a record; or a record of any type 0..8 with random payload.
    for (uint32_t r = 0, n = f.Below(5); r < n; ++r) {
      switch (f.Below(4)) {
        case 0: {
          const std::string host = f.Coin() ? "data.test" : std::string(f.Below(300), 'h');
          body = body + Record(2, f.Mangle(f.Random(16) + Writer().WStr(host).LE16(443).Take()));
          break;
        }
        case 1:
          body = body + Record(5, f.Mangle(Flap(f, f.Random(f.Below(200)))));
          break;
        case 2:
          body = body + Writer().BE16(f.Length(8192)).Take() + f.Random(f.Below(100));
          break;
        default:
          body = body + Record(uint16_t(f.Below(9)), f.Random(f.Below(40)));
          break;
      }
    }
    // The tunnel body goes in one call. The frame stream below is split, so reassembly across
    // calls is exercised too.
    net.HandleHTTPData(body.data(), uint32_t(body.size()));
    // The modulo keeps frame data under 9000 bytes. The biased values 0xFFFF and 0xFFFE become
    // 2535 and 2534, while 8192..8196 stay as they are.
    const Bytes stream = f.Mangle(Flap(f, f.Random(f.Length(8192) % 9000)));
    for (const Bytes& piece : f.Split(stream)) net.HandleFlapData(piece.data(), uint32_t(piece.size()));
    // Whatever arrived, the bytes held for reassembly never exceed one header plus kMaxFlapData.
    ASSERT_LE(net.RecvLen(), icq::TFLAPSZ + icq::TICQNet::kMaxFlapData);
  }
  // The run must produce both delivered frames and errors, so both the accepting and rejecting
  // paths were reached.
  EXPECT_GT(frames, 0u);
  EXPECT_GT(errors, 0);
}

// ---- server replies of the lists and SMS, through the component's dispatch.

Bytes SsiItem(Fuzz& f) {
  Writer tlvs;
  // Builds 0..3 entries from the type list. Values are 0..11 bytes, or 0..399 one time in ten. One
  // entry in five states a limit-biased length instead of its real one.
  for (uint32_t t = 0, n = f.Below(4); t < n; ++t) {
    static const uint16_t kTypes[] = {0x0131, 0x013A, 0x0066, 0x00C8, 0x1234};
    const uint16_t type = kTypes[f.Below(5)];
    const Bytes value = f.Random(f.Below(f.Coin(10) ? 400 : 12));
    tlvs.BE16(type).BE16(f.Coin(5) ? f.Length(uint32_t(value.size())) : uint32_t(value.size())).Raw(value);
  }
  const Bytes block = tlvs.Take();
  const std::string name = f.Coin() ? std::to_string(f.Below(100000)) : std::string(f.Below(300), 'g');
  // The name is digits or up to 299 'g' bytes. Three small fields follow, then the block length,
  // which is false one time in five, and the block.
  return Writer()
      .WStr(name)
      .BE16(f.Below(4))
      .BE16(f.Below(3))
      .BE16(f.Coin() ? f.Below(4) : f.Below(20))
      .BE16(f.Coin(5) ? f.Length(uint32_t(block.size())) : uint32_t(block.size()))
      .Raw(block)
      .Take();
}

TEST(NetworkFuzzTest, ListAndSMSRepliesAreReadWithinTheirFrames) {
  Fuzz f(4);
  icq::DUVIZozuza client(nullptr);
  size_t lists = 0, items = 0, other = 0;
  client.OnServerListRecv = [&](TObject*, std::unique_ptr<icq::TSrvContactList> list) {
    ++lists;
    items += list->size();
  };
  client.OnSSLChangeResponse = [&](TObject*, uint16_t code) {
    // Any code outside this set would mean the response was misread.
    ASSERT_TRUE(code == 0 || code == 2 || code == 3 || code == 0x0E || code == 10);
    ++other;
  };
  // reason and authorize are out-parameters. The handler appends to one and flips the other at
  // random, so the component sees both answers.
  client.OnAuthRequest = [&](TObject*, const AnsiString&, AnsiString& reason, bool& authorize) {
    reason += "!";
    authorize = f.Coin();
    ++other;
  };
  client.OnAuthResponse = [&](TObject*, const AnsiString&, bool, const AnsiString&) { ++other; };
  client.OnAddedYou = [&](TObject*, const AnsiString&) { ++other; };
  client.OnSMSAck = [&](TObject*, const AnsiString&, const AnsiString&, const AnsiString&, bool) { ++other; };
  client.OnSMSRefused = [&](TObject*) { ++other; };
  client.OnSMSReply = [&](TObject*, const AnsiString&, const AnsiString&, const AnsiString&,
                          const AnsiString&) { ++other; };
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    Bytes data;
    uint16_t subtype = 0x06;
    switch (f.Below(4)) {
      case 0: {
        Writer w;
        const uint32_t count = f.Below(6);
        // The item-count field disagrees with the items that follow one time in five.
        w.BE16(6).BE16(0).BE32(0).BE16(f.Coin(5) ? f.Length(count) : count);
        Bytes items;
        for (uint32_t k = 0; k < count; ++k) items = items + SsiItem(f);
        data = w.Take() + items;
        break;
      }
      case 1:
        subtype = uint16_t(0x0E + 0x0B * f.Below(2));  // 0E or 19
        data = f.Random(f.Below(40));
        break;
      case 2:
        subtype = uint16_t(0x1B + f.Below(2));  // 1B or 1C
        // Fixed fields with an LStr "12345" and a WStr "why", then 0..7 random trailing bytes.
        data = Writer().BE16(0).BE16(1).BE16(0).LStr("12345").U8(1).WStr("why").Take() + f.Random(f.Below(8));
        break;
      default: {
        // A delivery report through the meta channel.
        const std::string doc =
            "<source>s</source><deliverable>Yes</deliverable><message_id>&amp;</message_id>";
        const Bytes meta = Writer()
                               .LE16(0)
                               .LE32(kUin)
                               .LE16(2010)
                               .LE16(2)
                               .LE16(f.Coin() ? 150 : 1)
                               .U8(0x0A)
                               .Zeros(12)
                               .LE16(f.Coin(4) ? f.Length(uint32_t(doc.size())) : uint32_t(doc.size()))
                               .Raw(doc)
                               .Take();
        data = Writer().BE16(1).BE16(uint32_t(meta.size())).Raw(meta).Take();
        break;
      }
    }
    // Every fourth frame (i % 4 == 3) is rebuilt under a different header with a newly mangled
    // copy of the data. This draws from the generator a second time, so later inputs depend on it.
    Bytes frame = Writer().BE16(0x13).BE16(subtype).BE16(0).BE32(0).Take() + f.Mangle(data);
    if (i % 4 == 3) frame = Writer().BE16(0x15).BE16(0x03).BE16(0).BE32(0).Take() + f.Mangle(data);
    // The cap keeps every frame within 8192 bytes, so the uint16 DataLen below always holds the
    // true size.
    if (frame.size() > 8192) frame.resize(8192);
    icq::TFlapHdr h;
    h.Ident = 0x2A;
    h.ChID = 2;
    h.DataLen = uint16_t(frame.size());
    // The header is built by hand and dispatched directly, with no socket or reassembly in
    // between.
    client.HandlePacket(h, frame.data());
  }
  EXPECT_GT(lists, 0u);
  EXPECT_GT(items, 0u);
  EXPECT_GT(other, 0u);
}

// ---- peer packets through HDirectMsg, and peer connections fed frame by frame.

Bytes PeerMessage(Fuzz& f) {
  static const char* const kNames[] = {"Contacts", "Request For Contacts", "Web Page Address (URL)", "File",
                                       "X"};
  const std::string name = kNames[f.Below(5)];
  // The text is 0..39 bytes, but 0..8999 one time in ten, so the text can go past the frame cap
  // below.
  const Bytes text = f.Random(f.Below(f.Coin(10) ? 9000 : 40));
  // Normally the first length is text size + 4 and the second the text size. Each is replaced by a
  // biased value one time in six, and independently of the other.
  Bytes rest = Writer()
                   .Zeros(2)
                   .LNTS(f.Coin() ? "" : "reason")
                   .LE16(45)
                   .Zeros(16)
                   .Zeros(2)
                   .LE32(f.Coin(6) ? f.Length(uint32_t(name.size())) : uint32_t(name.size()))
                   .Raw(name)
                   .Zeros(15)
                   .LE32(f.Coin(6) ? f.Length(uint32_t(text.size())) : uint32_t(text.size() + 4))
                   .LE32(f.Coin(6) ? f.Length(uint32_t(text.size())) : uint32_t(text.size()))
                   .Raw(text)
                   .Take();
  static const uint16_t kCommands[] = {2030, 2010, 2000, 7};
  static const uint16_t kTypes[] = {1, 0x1A, 0x3E9, 4, 0};
  Bytes b = Writer()
                .U8(2)
                .BE32(0)
                .LE16(kCommands[f.Below(4)])
                .LE16(14)
                .LE16(f.Below(65536))
                .Zeros(12)
                .LE16(kTypes[f.Below(5)])
                .LE16(f.Below(2))
                .Raw(f.Mangle(rest))
                .Take();
  // The cap comes before encryption, so a capped packet is encrypted as a whole.
  if (b.size() > 8192) b.resize(8192);
  // Seven packets in eight go through EncryptPak with 8; the rest reach the reader unencrypted.
  if (!f.Coin(8)) icq::EncryptPak(b.data(), uint32_t(b.size()), 8);
  return b;
}

class PeerFuzzTest : public ClientFixture {};

TEST_F(PeerFuzzTest, PeerMessagesAreReadWithinTheirFrames) {
  Fuzz f(5);
  ASSERT_TRUE(LogIn());
  // Registers kUin + 1, so the messages below come from a known peer.
  client->DirectControl()->AddUser(kUin + 1, 1, looptest::Loopback(), looptest::Loopback(), 7000);
  size_t raised = 0;
  client->OnMessageRecv = [&](TObject*, const AnsiString&, const AnsiString&) { ++raised; };
  client->OnURLRecv = [&](TObject*, const AnsiString&, const AnsiString&, const AnsiString&) { ++raised; };
  client->OnContactListRecv = [&](TObject*, const AnsiString&, std::unique_ptr<TStringList>) { ++raised; };
  client->OnContactListRequest = [&](TObject*, const AnsiString&, const AnsiString&) { ++raised; };
  client->OnDirectPacketAck = [&](TObject*, uint16_t) { ++raised; };
  client->OnFTRequest = [&](TObject*, icq::TFTRequestRec& r) {
    // Whatever the packet held, a request's file name must contain no slash or backslash.
    ASSERT_EQ(r.FileName.find_first_of("/\\"), AnsiString::npos);
    ++raised;
  };
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    const Bytes body = PeerMessage(f);
    // A frame with a LE16 length prefix equal to the body size, passed with no connection object.
    const Bytes frame = Writer().LE16(uint32_t(body.size())).Raw(body).Take();
    client->HDirectMsg(nullptr, kUin + 1, frame.data(), uint32_t(frame.size()));
  }
  EXPECT_GT(raised, 0u);
}

// Every body passed in is at most 8192 bytes, so the 16-bit prefix always holds its size.
Bytes Framed(const Bytes& body) {
  return Writer().LE16(uint32_t(body.size())).Raw(body).Take();
}

TEST(NetworkFuzzTest, PeerConnectionsTakeAnyStreamOfFrames) {
  Fuzz f(6);
  constexpr uint32_t kOwn = 4000000001u, kPeer = 4000000002u;
  ProbeDCM dc(kOwn);
  dc.SetOwnCookie(0x11223344);
  dc.AddUser(kPeer, 0x55667788, looptest::Loopback(), looptest::Loopback(), 7000);
  size_t passed = 0, ftEvents = 0;
  dc.OnHandle = [&](TObject*, uint32_t uin, const uint8_t*, uint32_t len) {
    ASSERT_EQ(uin, kPeer);
    // Each frame handed on must come from kPeer and fit in 2 + kPeerMaxFrame bytes.
    ASSERT_LE(len, 2u + icq::kPeerMaxFrame);
    ++passed;
  };
  dc.OnFTInit = [&](TObject*, uint32_t, uint32_t, uint32_t, uint32_t, const AnsiString&) { ++ftEvents; };
  dc.OnFTStart = [&](TObject*, icq::TFTStartRec&, const AnsiString& name, uint32_t, uint32_t) {
    ASSERT_EQ(name.find_first_of("/\\:"), AnsiString::npos);
    ++ftEvents;
  };
  dc.OnFTFileData = [&](TObject*, uint32_t, const void*, uint32_t len, bool) {
    ASSERT_LE(len, icq::kPeerMaxFrame);
    ++ftEvents;
  };
  const auto init = [&](uint32_t port) {
    return Writer()
        .U8(0xFF)
        .LE16(f.Coin(8) ? 6 : 8)
        .LE16(43)
        .LE32(kOwn)
        .BE16(0)
        .LE32(port)
        .LE32(f.Coin(10) ? 4242 : kPeer)
        .Zeros(8)
        .U8(f.Coin(10) ? 3 : 4)
        .LE32(port)
        .BE32(0x11223344)
        .LE32(0x50)
        .LE32(3)
        .LE32(0)
        .Take();
  };
  for (int i = 0; i < 800; ++i) {
    SCOPED_TRACE(i);
    icq::TDirectUserRec* user = dc.FindUser(kPeer);
    // The record is looked up each round; this asserts that deleting connections in earlier rounds
    // kept it.
    ASSERT_NE(user, nullptr);
    icq::TicqBaseDC* c = nullptr;
    std::function<bool()> gone;
    std::function<void(const Bytes&)> feed;
    uint32_t port = 0;
    switch (f.Below(3)) {
      case 0: {
        auto* n =
            static_cast<ProbeConn<icq::TicqDCnormal>*>(dc.Add(std::make_unique<ProbeConn<icq::TicqDCnormal>>(
                dc, std::make_unique<icq::TMySocket>(), f.Coin() ? nullptr : user, true)));
        // Gone() is checked before each piece, so nothing is fed to a connection that has already
        // reported itself gone.
        gone = [n] { return n->Gone(); };
        feed = [n](const Bytes& b) { n->HandleReceive(b.data(), uint32_t(b.size())); };
        c = n;
        port = dc.ListenPort();
        break;
      }
      case 1: {
        auto* r = static_cast<ProbeConn<icq::TicqDCRecvFile>*>(
            dc.Add(std::make_unique<ProbeConn<icq::TicqDCRecvFile>>(dc, user, icq::TFTRequestRec{})));
        gone = [r] { return r->Gone(); };
        feed = [r](const Bytes& b) { r->HandleReceive(b.data(), uint32_t(b.size())); };
        c = r;
        break;
      }
      default: {
        icq::TSendFileRec rec;
        rec.FileCount = 1;
        auto* s = static_cast<ProbeConn<icq::TicqDCSendFile>*>(
            dc.Add(std::make_unique<ProbeConn<icq::TicqDCSendFile>>(dc, user, rec)));
        gone = [s] { return s->Gone(); };
        feed = [s](const Bytes& b) { s->HandleReceive(b.data(), uint32_t(b.size())); };
        c = s;
        break;
      }
    }
    Bytes stream;
    // Three streams in four begin with the framed init packet; the rest start with other frames.
    if (!f.Coin(4)) stream = Framed(init(port));
    // Adds 0 to 7 more elements of eight kinds. Case 5 puts a bare limit-biased length before up
    // to 63 bytes, so the prefix disagrees with what follows.
    for (uint32_t k = 0, n = f.Below(8); k < n; ++k) {
      switch (f.Below(8)) {
        case 0:
          stream = stream + Framed(oscartest::Hex("03 0A000000 01000000 00000000 00000000 00000000 00000000 "
                                                  "00000000 01000400"));
          break;
        case 1:
          stream = stream + Framed(Writer()
                                       .U8(0)
                                       .Zeros(4)
                                       .LE32(f.Below(3))
                                       .LE32(f.Below(100000))
                                       .LE32(100)
                                       .LNTS(std::string(f.Below(20), 'n'))
                                       .Take());
          break;
        case 2:
          stream = stream + Framed(Writer()
                                       .U8(2)
                                       .U8(0)
                                       .LNTS(f.Coin() ? "../a\\b:c" : "x")
                                       .Raw(oscartest::Hex("010000"))
                                       .LE32(f.Below(20000))
                                       .Zeros(8)
                                       .Take());
          break;
        case 3:
          // Below(9000) % 8192 wraps 8192..8999 to 0..807, so with the leading byte a body is
          // 1..8192 bytes.
          stream = stream + Framed(Writer().U8(6).Raw(f.Random(f.Below(9000) % 8192)).Take());
          break;
        case 4:
          stream = stream + Framed(PeerMessage(f));
          break;
        case 5:
          stream = stream + Writer().LE16(f.Length(8192)).Take() + f.Random(f.Below(64));
          break;
        case 6:
          stream =
              stream + Framed(f.Mangle(Writer().U8(uint8_t(f.Below(8))).Raw(f.Random(f.Below(40))).Take()));
          break;
        default:
          stream = stream + Framed(oscartest::Hex("01 64000000 0100 00"));
          break;
      }
    }
    for (const Bytes& piece : f.Split(stream)) {
      if (gone()) break;
      feed(piece);
    }
    // Deletes the connection only if it has not gone on its own. ProcessEvents then lets the loop
    // deliver pending events before the next round.
    if (!gone()) dc.DeleteDC(c);
    ProcessEvents();
  }
  // The run must pass some frames and reach file-transfer events, so both paths were taken.
  EXPECT_GT(passed, 0u);
  EXPECT_GT(ftEvents, 0u);
}

}  // namespace
}  // namespace icqtest
