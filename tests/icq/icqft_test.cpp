// The sending side of a file transfer against a receiver that takes its time:
// the transfer counts as done only once its last bytes have left, and a
// receiver that goes away before that makes it an aborted one.
#include "icq/icqft.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "platform/core/eventloop.h"
#include "tests/icq/dcprobe.h"
#include "tests/icq/loopback.h"
#include "tests/servers/wire.h"

namespace icqtest {
namespace {

using oscartest::Bytes;
using oscartest::Hex;
using oscartest::Writer;

constexpr uint32_t kOwn = 4000000001u;
constexpr uint32_t kPeer = 4000000002u;
constexpr uint32_t kOwnCookie = 0x11223344;
constexpr int kBlocks = 5;
constexpr uint32_t kBlock = 8192;

Bytes Framed(const Bytes& body) {
  return Writer().LE16(uint32_t(body.size())).Raw(body).Take();
}

// A sending connection already started, whose timer ticks the test counts.
class ProbeSend : public ProbeConn<icq::TicqDCSendFile> {
 public:
  ProbeSend(icq::TicqDCM& Owner, icq::TDirectUserRec* User, const icq::TSendFileRec& Rec)
      : ProbeConn(Owner, User, Rec) {
    started_ = true;
    auto tick = sendTimer_->OnTimer;
    sendTimer_->OnTimer = [this, tick](TObject* Sender) {
      ++ticks;
      tick(Sender);
    };
  }
  uint32_t Queued() {
    icq::TNetBuffer& q = socket_->EventSocket().SendQueue();
    icq::TNetBufferLock lock(q);
    return q.GetLength();
  }
  void Feed(const Bytes& Body) {
    const Bytes f = Framed(Body);
    HandleReceive(f.data(), uint32_t(f.size()));
  }
  int ticks = 0;
};

// The FILE_DATA bytes among the frames of a stream.
size_t FileBytes(const std::string& stream) {
  size_t total = 0;
  for (size_t at = 0; at + 2 <= stream.size();) {
    const size_t len = uint8_t(stream[at]) | uint8_t(stream[at + 1]) << 8;
    if (at + 2 + len > stream.size()) break;
    if (len > 0 && stream[at + 2] == 6) total += len - 1;
    at += 2 + len;
  }
  return total;
}

TEST(FileSendingTest, DoneOnlyOnceTheLastBytesHaveLeft) {
  for (const bool receiverStays : {true, false}) {
    SCOPED_TRACE(receiverStays ? "the receiver reads it all" : "the receiver goes away");
    ProbeDCM dc(kOwn);
    dc.SetOwnCookie(kOwnCookie);
    dc.AddUser(kPeer, 0x55667788, looptest::Loopback(), looptest::Loopback(), 7000);
    // A receiver that reads nothing for now, behind small buffers.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int small = 4096;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    looptest::Peer receiver(sv[1]);

    icq::TSendFileRec rec;
    rec.UIN = kPeer;
    rec.Files = {"a.bin"};
    rec.FileCount = 1;
    rec.FileName = "a.bin";
    rec.FileSize = rec.TotalSize = kBlocks * kBlock;
    auto* s = static_cast<ProbeSend*>(dc.Add(std::make_unique<ProbeSend>(dc, dc.FindUser(kPeer), rec)));
    dc.FindUser(kPeer)->SendFile = s;
    auto sock = std::make_unique<icq::TMySocket>();
    sock->SetClientSocket(sv[0]);
    s->UseSocket(std::move(sock));

    int blocks = 0, ticksAtLast = 0;
    bool finished = false, aborted = false;
    uint32_t queuedAtFinish = 0;
    dc.OnSendFileData = [&](TObject*, uint32_t, void* data, uint32_t& len, bool& last) {
      if (blocks == kBlocks) {
        len = 0;
        return;
      }
      std::memset(data, 'a' + blocks, kBlock);
      len = kBlock;
      last = ++blocks == kBlocks;
      if (last) ticksAtLast = s->ticks;
    };
    dc.OnSendFileFinish = [&](TObject*, uint32_t, icq::TSendFileRec&, bool wasAborted) {
      finished = true;
      aborted = wasAborted;
      queuedAtFinish = s->Queued();
    };

    // The receiver's PEER_INIT, FILEINITACK and FILE_INIT2 start the data.
    s->Feed(Writer()
                .U8(0xFF)
                .LE16(8)
                .LE16(43)
                .LE32(kOwn)
                .BE16(0)
                .LE32(0)
                .LE32(kPeer)
                .Zeros(8)
                .U8(4)
                .LE32(0)
                .BE32(kOwnCookie)
                .LE32(0x50)
                .LE32(3)
                .LE32(0)
                .Take());
    s->Feed(Hex("01 64000000 0100 00"));
    s->Feed(Hex("03 00000000 00000000 64000000 00000000"));
    // Every block is handed over, and the sender has looked again and again.
    ASSERT_TRUE(RunUntil([&] { return finished || (blocks == kBlocks && s->ticks >= ticksAtLast + 5); },
                         looptest::kWaitMs));
    if (receiverStays) {
      ASSERT_TRUE(RunUntil(
          [&] {
            receiver.Pump();
            return finished && FileBytes(receiver.received) == kBlocks * kBlock;
          },
          looptest::kWaitMs));
      EXPECT_FALSE(aborted);
      // A released connection sends its rest for a second at most: on a slow
      // line what is still queued then is lost.
      EXPECT_EQ(queuedAtFinish, 0u);
    } else {
      receiver.Close();
      ASSERT_TRUE(RunUntil([&] { return finished; }, looptest::kWaitMs));
      EXPECT_TRUE(aborted);
    }
    ProcessEvents();
  }
}

}  // namespace
}  // namespace icqtest
