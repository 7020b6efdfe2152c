// Two components talking directly over loopback through their public
// requests and events, each having learnt the other from a local server:
// files of every size arrive byte for byte, long messages go whole or not at
// all, and a transfer that ends early (cancelled by either side, or either
// side killed) is reported to each side still there, once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/icq/peerpair.h"
#include "tests/servers/local_server.h"
#include "tests/tempdir.h"

extern char** environ;

namespace icqtest {
namespace {

using peerpair::kUinA;
using peerpair::kUinB;
using peerpair::kUinHelper;
using peerpair::kWaitMs;
using peerpair::Transfers;

oscartest::LocalServerOptions ServerOptions() {
  oscartest::LocalServerOptions o;
  for (uint32_t uin : {kUinA, kUinB, kUinHelper}) o.accounts.push_back({uin, peerpair::kPassword, ""});
  o.directory_size = 10;
  o.log = [](const std::string&) {};
  return o;
}

// The sending side's and the receiving side's file connections to each other
// are gone.
bool TransferGone(icq::DUVIZozuza& sender, uint32_t receiverUin, icq::DUVIZozuza& receiver,
                  uint32_t senderUin) {
  const icq::TDirectUserRec* s = sender.DirectControl()->FindUser(receiverUin);
  const icq::TDirectUserRec* r = receiver.DirectControl()->FindUser(senderUin);
  return !(s && s->SendFile) && !(r && r->ReceiveFile);
}

class DirectPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = peerpair::LogIn(server.LoginPort(), kUinA, kUinB);
    b = peerpair::LogIn(server.LoginPort(), kUinB, kUinA);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(peerpair::KnowsPeer(*a, kUinB));
    ASSERT_TRUE(peerpair::KnowsPeer(*b, kUinA));
    Fresh();
    ASSERT_TRUE(a->DirectConnectionEstabilished(kUinB));
  }

  // Counts from naught: new application sides on both components.
  void Fresh() {
    ta = std::make_unique<Transfers>(*a);
    tb = std::make_unique<Transfers>(*b);
  }

  std::string File(const std::string& name, size_t size) {
    const std::string path = dir.File(name.c_str());
    EXPECT_TRUE(peerpair::WritePatternFile(path, size));
    return path;
  }

  // Sends the files (one name per line) from a to b and waits until both
  // sides have reported the end.
  void SendAndWait(const std::string& files, int count) {
    ASSERT_NE(a->SendFileDC(kUinB, files, "some files"), 0);
    ASSERT_TRUE(RunUntil([&] { return ta->sendFinishes == count && tb->finishes == 1; }, kWaitMs))
        << "sender finishes " << ta->sendFinishes << ", receiver finishes " << tb->finishes;
    ASSERT_TRUE(RunUntil([&] { return TransferGone(*a, kUinB, *b, kUinA); }, kWaitMs));
  }

  oscartest::LocalServer server{ServerOptions()};
  testutil::TempDir dir{"icqpeer"};
  // The application sides go after the components they serve.
  std::unique_ptr<Transfers> ta, tb;
  std::unique_ptr<icq::DUVIZozuza> a, b;
};

TEST_F(DirectPeersTest, FilesArriveByteForByte) {
  // 256 KiB is what the sender queues at most before it waits for the socket.
  const size_t sizes[] = {0, 65535, 65536, 65537, 262144, 262145, (3u << 20) + 123};
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string name = "file-" + std::to_string(size) + ".bin";
    Fresh();
    SendAndWait(File(name, size), 1);
    EXPECT_EQ(ta->sendAborts, 0);
    EXPECT_EQ(tb->aborts, 0);
    EXPECT_EQ(tb->names, std::vector<std::string>{name});
    EXPECT_EQ(tb->announced, std::vector<uint64_t>{size});
    EXPECT_EQ(tb->arrived, std::vector<uint64_t>{size});
    EXPECT_EQ(tb->filesWhole, 1);
    EXPECT_TRUE(tb->intact);
  }

  // Five small files in one request: each whole, one end of the transfer.
  Fresh();
  std::string files;
  std::vector<std::string> names;
  std::vector<uint64_t> lengths;
  for (int i = 0; i < 5; ++i) {
    names.push_back("small-" + std::to_string(i));
    lengths.push_back(1000u * uint64_t(i) + 1);
    files += File(names.back(), lengths.back()) + "\r\n";
  }
  SendAndWait(files, 5);
  EXPECT_EQ(ta->sendAborts, 0);
  EXPECT_EQ(tb->aborts, 0);
  EXPECT_EQ(tb->names, names);
  EXPECT_EQ(tb->arrived, lengths);
  EXPECT_EQ(tb->filesWhole, 5);
  EXPECT_TRUE(tb->intact);
}

TEST_F(DirectPeersTest, LongMessagesGoWholeOrNotAtAll) {
  std::vector<std::string> got;
  b->OnMessageRecv = [&](TObject*, const AnsiString& text, const AnsiString&) { got.push_back(text); };
  auto cyrillic = [](size_t bytes) {
    std::string s;
    while (s.size() + 2 <= bytes) s += "\xD0\x96";  // U+0416, two bytes
    if (s.size() < bytes) s += "x";
    return s;
  };
  const size_t room = icq::PeerMsgRoom(false);
  const struct {
    const char* name;
    std::string text;
    bool rtf;
    bool sent;
  } cases[] = {
      {"20,000 bytes", std::string(20000, 'm'), false, false},
      {"9,000 bytes of Cyrillic", cyrillic(9000), false, false},
      {"as long as fits, Cyrillic", cyrillic(room), false, true},
      {"one byte more", cyrillic(room + 1), false, false},
      {"as long as fits with the rich-text mark", cyrillic(icq::PeerMsgRoom(true)), true, true},
      {"one byte more with the mark", cyrillic(icq::PeerMsgRoom(true) + 1), true, false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t seq = a->SendMessageDirect(kUinB, c.text, c.rtf);
    EXPECT_EQ(seq != 0, c.sent);
    if (c.sent) expected.push_back(c.text);
  }
  // Contact lists and contact requests: the same rule.
  std::vector<int> lists;
  b->OnContactListRecv = [&](TObject*, const AnsiString&, std::unique_ptr<TStringList> list) {
    lists.push_back(list->Count());
  };
  int requests = 0;
  b->OnContactListRequest = [&](TObject*, const AnsiString&, const AnsiString&) { ++requests; };
  TStringList many, few;
  for (int i = 0; i < 2000; ++i) many.Add(std::to_string(1000000 + i) + "=nick" + std::to_string(i));
  for (int i = 0; i < 3; ++i) few.Add(std::to_string(1000000 + i) + "=nick" + std::to_string(i));
  EXPECT_EQ(a->SendContactsDC(kUinB, &many), 0);
  EXPECT_NE(a->SendContactsDC(kUinB, &few), 0);
  EXPECT_EQ(a->RequestContactsDC(kUinB, cyrillic(9000)), 0);

  // A marker behind them: everything sent before has arrived with it.
  ASSERT_NE(a->SendMessageDirect(kUinB, "marker", false), 0);
  expected.push_back("marker");
  ASSERT_TRUE(RunUntil([&] { return !got.empty() && got.back() == "marker"; }, kWaitMs));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(lists, std::vector<int>{3});
  EXPECT_EQ(requests, 0);
}

// Small packets (a handshake, a file's start, an answer) must not wait for
// the acknowledgement of earlier ones: the server connection and both ends of
// a peer connection send at once.
TEST_F(DirectPeersTest, SocketsSendSmallPacketsAtOnce) {
  auto noDelay = [](int fd) {
    int v = 0;
    socklen_t len = sizeof v;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0 && v != 0;
  };
  ASSERT_TRUE(RunUntil([&] { return b->DirectControl()->FindUser(kUinA)->Connected; }, kWaitMs));
  EXPECT_TRUE(noDelay(a->Net().MainSocket()->Socket()));
  EXPECT_TRUE(noDelay(a->DirectControl()->FindUser(kUinB)->Message->Socket()->ClientSocket()));
  EXPECT_TRUE(noDelay(b->DirectControl()->FindUser(kUinA)->Message->Socket()->ClientSocket()));
}

// The sender stops after its first MiB, so that the transfer is surely in
// the middle when it is cancelled.
TEST_F(DirectPeersTest, CancelFromEitherSideIsToldToEachSideOnce) {
  constexpr uint64_t kStall = 1u << 20;
  for (const bool senderCancels : {true, false}) {
    SCOPED_TRACE(senderCancels ? "the sender cancels" : "the receiver cancels");
    Fresh();
    ta->stallAt = kStall;
    ASSERT_NE(a->SendFileDC(kUinB, File("big.bin", 4u << 20), ""), 0);
    ASSERT_TRUE(RunUntil([&] { return tb->received == kStall; }, kWaitMs));
    EXPECT_EQ(ta->sendFinishes + tb->finishes, 0);
    if (senderCancels) {
      a->SendFileCancel(kUinB);
    } else {
      b->FTCancel(kUinA);
    }
    ASSERT_TRUE(RunUntil([&] { return TransferGone(*a, kUinB, *b, kUinA); }, kWaitMs));
    ASSERT_TRUE(RunUntil([&] { return ta->sendFinishes > 0 && tb->finishes > 0; }, kWaitMs));
    ProcessEvents();
    EXPECT_EQ(ta->sendFinishes, 1);
    EXPECT_EQ(ta->sendAborts, 1);
    EXPECT_EQ(tb->finishes, 1);
    EXPECT_EQ(tb->aborts, 1);
    EXPECT_TRUE(tb->intact);
  }
}

// A new request to the same peer, and the peer logging in anew, end the
// transfer under way: each side hears of its end once, aborted.
TEST_F(DirectPeersTest, ATransferReplacedOrCutOffIsToldToEachSideOnce) {
  constexpr uint64_t kStall = 1u << 20;
  const std::string big = File("big.bin", 4u << 20);
  const std::string small = File("small.bin", 5000);

  ta->stallAt = kStall;
  ASSERT_NE(a->SendFileDC(kUinB, big, ""), 0);
  ASSERT_TRUE(RunUntil([&] { return tb->received == kStall; }, kWaitMs));
  ta->stallAt = UINT64_MAX;
  ASSERT_NE(a->SendFileDC(kUinB, small, ""), 0);
  ASSERT_TRUE(RunUntil([&] { return ta->sendFinishes == 2 && tb->finishes == 2; }, kWaitMs));
  ASSERT_TRUE(RunUntil([&] { return TransferGone(*a, kUinB, *b, kUinA); }, kWaitMs));
  ProcessEvents();
  EXPECT_EQ(ta->sendFinishes, 2);
  EXPECT_EQ(ta->sendAborts, 1);
  EXPECT_EQ(tb->finishes, 2);
  EXPECT_EQ(tb->aborts, 1);
  EXPECT_EQ(tb->arrived, (std::vector<uint64_t>{kStall, 5000}));
  EXPECT_TRUE(tb->intact);

  // The receiver logs in anew while a transfer to it stands still: the
  // sender learns its new address and cookie from the server.
  Fresh();
  ta->stallAt = kStall;
  ASSERT_NE(a->SendFileDC(kUinB, big, ""), 0);
  ASSERT_TRUE(RunUntil([&] { return tb->received == kStall; }, kWaitMs));
  tb.reset();
  b.reset();
  b = peerpair::LogIn(server.LoginPort(), kUinB, kUinA);
  ASSERT_TRUE(b);
  ASSERT_TRUE(RunUntil([&] { return ta->sendFinishes > 0; }, kWaitMs));
  ProcessEvents();
  EXPECT_EQ(ta->sendFinishes, 1);
  EXPECT_EQ(ta->sendAborts, 1);
}

// The receiver answers a request only after the sender has replaced it by a
// new one: the late answer is the old request's, and neither starts nor ends
// the new transfer, which goes to the port of its own answer.
TEST_F(DirectPeersTest, AnAnswerToAReplacedRequestLeavesTheNewOneAlone) {
  const struct {
    const char* name;
    bool acceptOld;
    int receiverFinishes, receiverAborts;
  } cases[] = {
      // The receiving connection of the old answer ends when the new one is
      // accepted, aborted: its sender never came.
      {"the old request accepted", true, 2, 1},
      {"the old request refused", false, 1, 0},
  };
  const std::string one = File("one.bin", 70000), two = File("two.bin", 90000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    std::vector<icq::TFTRequestRec> recs;
    b->OnFTRequest = [&](TObject*, icq::TFTRequestRec& rec) { recs.push_back(rec); };
    ASSERT_NE(a->SendFileDC(kUinB, one, ""), 0);
    ASSERT_NE(a->SendFileDC(kUinB, two, ""), 0);
    ASSERT_TRUE(RunUntil([&] { return recs.size() == 2; }, kWaitMs));
    EXPECT_EQ(ta->sendAborts, 1);
    ASSERT_TRUE(b->FTResponse(recs[0], c.acceptOld, ""));
    ASSERT_TRUE(b->FTResponse(recs[1], true, ""));
    ASSERT_TRUE(
        RunUntil([&] { return ta->sendFinishes == 2 && tb->finishes == c.receiverFinishes; }, kWaitMs))
        << "sender finishes " << ta->sendFinishes << ", receiver finishes " << tb->finishes;
    ASSERT_TRUE(RunUntil([&] { return TransferGone(*a, kUinB, *b, kUinA); }, kWaitMs));
    ProcessEvents();
    EXPECT_EQ(ta->sendFinishes, 2);
    EXPECT_EQ(ta->sendAborts, 1);
    EXPECT_EQ(tb->finishes, c.receiverFinishes);
    EXPECT_EQ(tb->aborts, c.receiverAborts);
    EXPECT_EQ(tb->names, std::vector<std::string>{"two.bin"});
    EXPECT_EQ(tb->arrived, std::vector<uint64_t>{90000});
    EXPECT_TRUE(tb->intact);
  }
}

// The sender cancels its request before the receiver answers it: the
// receiver, which accepts it all the same, is not left waiting for a sender
// that is not coming. Each side is told once, aborted.
TEST_F(DirectPeersTest, ARequestCancelledBeforeItsAnswerIsToldToEachSideOnce) {
  std::vector<icq::TFTRequestRec> recs;
  b->OnFTRequest = [&](TObject*, icq::TFTRequestRec& rec) { recs.push_back(rec); };
  ASSERT_NE(a->SendFileDC(kUinB, File("x.bin", 5000), ""), 0);
  ASSERT_TRUE(RunUntil([&] { return recs.size() == 1; }, kWaitMs));
  a->SendFileCancel(kUinB);
  ASSERT_TRUE(b->FTResponse(recs[0], true, ""));
  ASSERT_TRUE(RunUntil([&] { return tb->finishes > 0; }, kWaitMs));
  ASSERT_TRUE(RunUntil([&] { return TransferGone(*a, kUinB, *b, kUinA); }, kWaitMs));
  ProcessEvents();
  EXPECT_EQ(ta->sendFinishes, 1);
  EXPECT_EQ(ta->sendAborts, 1);
  EXPECT_EQ(tb->finishes, 1);
  EXPECT_EQ(tb->aborts, 1);
  EXPECT_TRUE(tb->names.empty());
}

// A side that logs off, or logs in anew, in the middle of a transfer ends it:
// its own application hears of the end as well as the peer's, once each.
TEST_F(DirectPeersTest, LoggingOffEndsTheTransfersToldToEachSideOnce) {
  constexpr uint64_t kStall = 1u << 20;
  const std::string big = File("big.bin", 4u << 20);
  const struct {
    const char* name;
    bool senderEnds;
    bool anew;
  } cases[] = {
      {"the sender logs off", true, false},
      {"the receiver logs off", false, false},
      {"the sender logs in anew", true, true},
      {"the receiver logs in anew", false, true},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {
      ta.reset();
      tb.reset();
      a.reset();
      b.reset();
      SetUp();
    }
    first = false;
    ta->stallAt = kStall;
    ASSERT_NE(a->SendFileDC(kUinB, big, ""), 0);
    ASSERT_TRUE(RunUntil([&] { return tb->received == kStall; }, kWaitMs));
    icq::DUVIZozuza& ending = c.senderEnds ? *a : *b;
    if (c.anew) {
      ending.Login();
    } else {
      ending.LogOff();
    }
    ASSERT_TRUE(RunUntil([&] { return ta->sendFinishes > 0 && tb->finishes > 0; }, kWaitMs))
        << "sender finishes " << ta->sendFinishes << ", receiver finishes " << tb->finishes;
    ProcessEvents();
    EXPECT_EQ(ta->sendFinishes, 1);
    EXPECT_EQ(ta->sendAborts, 1);
    EXPECT_EQ(tb->finishes, 1);
    EXPECT_EQ(tb->aborts, 1);
  }
}

// A component in a child process, its standard output read line by line.
class Helper {
 public:
  explicit Helper(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    std::vector<std::string> all{ICQ_PEER_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ICQ_PEER_HELPER, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out_ = fds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Helper() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }
  bool Running() const { return pid_ > 0; }
  // Runs the main loop until the helper has written the line.
  bool WaitForLine(const std::string& line) {
    return RunUntil(
        [&] {
          char buf[256];
          ssize_t n;
          while ((n = ::read(out_, buf, sizeof buf)) > 0) text_.append(buf, size_t(n));
          return text_.find(line + "\n") != std::string::npos;
        },
        kWaitMs);
  }
  // Freezes the helper: what is sent to it waits in its socket.
  void Freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

// The other side is a component in a child process, killed with SIGKILL in
// the middle of the transfer: the side still there is told once, aborted.
TEST(KilledPeerTest, TheSideStillThereIsToldOnce) {
  constexpr uint64_t kStall = 1u << 20;
  oscartest::LocalServer server{ServerOptions()};
  testutil::TempDir dir{"icqpeer"};
  const std::string big = dir.File("big.bin");
  ASSERT_TRUE(peerpair::WritePatternFile(big, 4u << 20));
  for (const bool helperSends : {true, false}) {
    SCOPED_TRACE(helperSends ? "the sender is killed" : "the receiver is killed");
    auto a = peerpair::LogIn(server.LoginPort(), kUinA, kUinHelper);
    ASSERT_TRUE(a);
    Transfers ta(*a);
    Helper helper(helperSends ? std::vector<std::string>{std::to_string(server.LoginPort()), "send", big,
                                                         std::to_string(kStall)}
                              : std::vector<std::string>{std::to_string(server.LoginPort()), "recv",
                                                         std::to_string(kStall)});
    ASSERT_TRUE(helper.Running());
    ASSERT_TRUE(helper.WaitForLine("ready"));
    ASSERT_TRUE(peerpair::KnowsPeer(*a, kUinHelper));
    if (helperSends) {
      ASSERT_TRUE(RunUntil([&] { return ta.received == kStall; }, kWaitMs));
    } else {
      ta.stallAt = kStall;
      ASSERT_TRUE(a->DirectConnectionEstabilished(kUinHelper));
      ASSERT_NE(a->SendFileDC(kUinHelper, big, ""), 0);
      ASSERT_TRUE(helper.WaitForLine("got"));
    }
    EXPECT_EQ(ta.finishes + ta.sendFinishes, 0);
    helper.Kill();
    ASSERT_TRUE(RunUntil(
        [&] {
          const icq::TDirectUserRec* u = a->DirectControl()->FindUser(kUinHelper);
          return !u || (!u->SendFile && !u->ReceiveFile);
        },
        kWaitMs));
    ProcessEvents();
    if (helperSends) {
      EXPECT_EQ(ta.finishes, 1);
      EXPECT_EQ(ta.aborts, 1);
      EXPECT_TRUE(ta.intact);
    } else {
      EXPECT_EQ(ta.sendFinishes, 1);
      EXPECT_EQ(ta.sendAborts, 1);
    }
  }
}

// The other side goes before the transfer has started: it sent a request and
// is killed before it connects to the port of the answer, or it is killed
// before answering a request. Nobody is left to start the transfer; once the
// server says the peer is offline, the side still there is told, aborted.
TEST(KilledPeerTest, APeerGoneBeforeTheTransferStartedIsToldOnce) {
  oscartest::LocalServer server{ServerOptions()};
  testutil::TempDir dir{"icqpeer"};
  const std::string file = dir.File("file.bin");
  ASSERT_TRUE(peerpair::WritePatternFile(file, 100000));
  for (const bool helperSends : {true, false}) {
    SCOPED_TRACE(helperSends ? "the sender is gone" : "the receiver is gone");
    auto a = peerpair::LogIn(server.LoginPort(), kUinA, kUinHelper);
    ASSERT_TRUE(a);
    Transfers ta(*a);
    std::vector<icq::TFTRequestRec> requests;
    a->OnFTRequest = [&](TObject*, icq::TFTRequestRec& rec) { requests.push_back(rec); };
    int offline = 0;
    a->OnUserOffline = [&](TObject*, const AnsiString&) { ++offline; };
    Helper helper(helperSends
                      ? std::vector<std::string>{std::to_string(server.LoginPort()), "send", file, "0"}
                      : std::vector<std::string>{std::to_string(server.LoginPort()), "recv", "0"});
    ASSERT_TRUE(helper.Running());
    ASSERT_TRUE(helper.WaitForLine("ready"));
    ASSERT_TRUE(peerpair::KnowsPeer(*a, kUinHelper));
    if (helperSends) {
      ASSERT_TRUE(RunUntil([&] { return requests.size() == 1; }, kWaitMs));
      helper.Freeze();
      ASSERT_TRUE(a->FTResponse(requests[0], true, ""));
      ASSERT_NE(a->DirectControl()->FindUser(kUinHelper)->ReceiveFile, nullptr);
    } else {
      ASSERT_TRUE(a->DirectConnectionEstabilished(kUinHelper));
      helper.Freeze();
      ASSERT_NE(a->SendFileDC(kUinHelper, file, ""), 0);
    }
    helper.Kill();
    ASSERT_TRUE(RunUntil([&] { return offline > 0; }, kWaitMs));
    ProcessEvents();
    const icq::TDirectUserRec* u = a->DirectControl()->FindUser(kUinHelper);
    EXPECT_TRUE(!u || (!u->SendFile && !u->ReceiveFile));
    EXPECT_EQ(ta.finishes + ta.sendFinishes, 1);
    EXPECT_EQ(ta.aborts + ta.sendAborts, 1);
  }
}

}  // namespace
}  // namespace icqtest
