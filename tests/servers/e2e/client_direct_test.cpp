// Two of our clients talking directly: they log in to the local server with each
// other in their contact lists, learn each other's direct-connection address from
// the server's online notices, open a peer connection over loopback and exchange
// every kind of peer message with its acknowledgement, then files: whole (larger
// than one packet, empty, several in a row), refused, cancelled and sent again,
// with a sender that names its file with path separators.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "icq/icqft.h"
#include "tests/icq/loopback.h"
#include "tests/servers/e2e/e2e_client.h"

namespace oscartest {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

// The files side of one client: sends from files on disk in blocks of a given
// size and keeps what it receives in its own folder.
struct FileSide {
  E2eClient& c;
  fs::path folder;
  uint32_t block = 8192;
  bool accept = true;
  bool answerStart = true;
  std::string refuseReason = "no thanks";
  std::unique_ptr<std::ifstream> reading;
  std::unique_ptr<std::ofstream> writing;
  std::vector<uint32_t> packets;  // sizes of the blocks received
  std::string lastFlags;          // their LastPacket flags, "0" or "1" each
  icq::TFTRequestRec request;
  std::string renameTo;  // a name the sender announces instead of the file's

  FileSide(E2eClient& client, fs::path dir) : c(client), folder(std::move(dir)) {
    fs::create_directories(folder);
    Bind();
  }

  void Bind() {
    auto& i = *c.icq;
    i.OnFTRequest = [this](TObject*, icq::TFTRequestRec& r) {
      request = r;
      c.Log("ftreq " + std::to_string(r.UIN) + " " + r.FileName + " " + std::to_string(r.FileSize) + " " +
            r.Description);
      const bool ok = c.icq->FTResponse(r, accept, refuseReason);
      c.Log(std::string("answered ") + (ok ? "ok" : "failed"));
    };
    i.OnFTInit = [this](TObject*, uint32_t uin, uint32_t count, uint32_t total, uint32_t, const AnsiString&) {
      c.Log("ftinit " + std::to_string(uin) + " " + std::to_string(count) + " " + std::to_string(total));
    };
    i.OnFTStart = [this](TObject*, icq::TFTStartRec& rec, const AnsiString& name, uint32_t size, uint32_t) {
      c.Log("ftstart " + name + " " + std::to_string(size));
      writing = std::make_unique<std::ofstream>(folder / name, std::ios::binary);
      packets.clear();
      lastFlags.clear();
      if (answerStart) c.icq->FTStartResponse(rec);
    };
    i.OnFTFileData = [this](TObject*, uint32_t, const void* data, uint32_t len, bool last) {
      packets.push_back(len);
      lastFlags += last ? '1' : '0';
      if (writing) writing->write(static_cast<const char*>(data), len);
      if (last) {
        writing.reset();
        c.Log("ftdone");
      }
    };
    i.OnSendFileStart = [this](TObject*, uint32_t, icq::TSendFileRec& rec) {
      reading = std::make_unique<std::ifstream>(rec.FilePath + rec.FileName, std::ios::binary);
      c.Log("sendstart " + rec.FileName + " " + std::to_string(rec.FileSize));
      if (!renameTo.empty()) rec.FileName = renameTo;
    };
    i.OnSendFileData = [this](TObject*, uint32_t, void* data, uint32_t& len, bool& last) {
      len = 0;
      if (!reading) return;
      reading->read(static_cast<char*>(data), block);
      len = static_cast<uint32_t>(reading->gcount());
      last = reading->peek() == std::char_traits<char>::eof();
    };
    i.OnSendFileFinish = [this](TObject*, uint32_t, icq::TSendFileRec& rec, bool aborted) {
      reading.reset();
      c.Log("sendfinish " + std::to_string(rec.FileIndex) + (aborted ? " aborted" : " ok"));
    };
  }
};

class DirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (E2eClient* c : {&ann, &bob}) {
      c->icq->SetDisableDirectConnections(false);
      c->icq->OnDirectPacketAck = [c](TObject*, uint16_t id) { c->Log("dack " + std::to_string(id)); };
      c->icq->OnContactListRequest = [c](TObject*, const AnsiString& uin, const AnsiString& reason) {
        c->Log("contactsreq " + uin + " " + reason);
      };
    }
    TStringList a, b;
    a.Add(std::to_string(kBob));
    b.Add(std::to_string(kAnn));
    ann.icq->SetContactList(&a);
    bob.icq->SetContactList(&b);
    ASSERT_TRUE(ann.LogIn(server));
    ASSERT_TRUE(bob.LogIn(server));
    ASSERT_TRUE(Until([&] { return Knows(ann, kBob) && Knows(bob, kAnn); }));
  }

  static bool Knows(const E2eClient& c, uint32_t uin) {
    const auto* dc = c.icq->DirectControl();
    const auto* u = dc ? dc->FindUser(uin) : nullptr;
    return u && u->Port != 0;
  }
  static bool Connected(const E2eClient& c, uint32_t uin) {
    const auto* u = c.icq->DirectControl()->FindUser(uin);
    return u && u->Connected;
  }
  // Ann's files go to Bob.
  uint16_t Send(const std::vector<fs::path>& files, const std::string& description = "stuff") {
    std::string list;
    for (const auto& f : files) list += f.string() + "\n";
    return ann.icq->SendFileDC(kBob, list, description);
  }

  LocalServer server{E2eOptions()};
  E2eClient ann{server, kAnn, "annpass"};
  E2eClient bob{server, kBob, "bobpass"};
  fs::path dir =
      fs::temp_directory_path() / ("direct_test_" + std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  FileSide annFiles{ann, dir / "ann"};
  FileSide bobFiles{bob, dir / "bob"};

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST_F(DirectTest, EveryMessageKindArrivesWithItsAcknowledgement) {
  // Nothing goes out before a connection exists.
  EXPECT_EQ(ann.icq->SendMessageDirect(kBob, "early", false), 0);
  ASSERT_TRUE(ann.icq->DirectConnectionEstabilished(kBob));
  ASSERT_TRUE(Until([&] { return Connected(bob, kAnn); }));

  TStringList contacts;
  contacts.Add("111=Ann");
  contacts.Add("222=");
  const struct {
    const char* name;
    std::function<uint16_t()> send;
    std::string received;
  } cases[] = {
      {"plain", [&] { return ann.icq->SendMessageDirect(kBob, "hello caf\xE9", false); },
       "msg 100001 hello caf\xE9"},
      {"rich text", [&] { return ann.icq->SendMessageDirect(kBob, "{\\rtf1 Hi}", true); },
       "msg 100001 {\\rtf1 Hi}"},
      {"contacts", [&] { return ann.icq->SendContactsDC(kBob, &contacts); },
       "contacts 100001 111=Ann,222=222"},
      {"contacts request", [&] { return ann.icq->RequestContactsDC(kBob, "please"); },
       "contactsreq 100001 please"},
  };
  uint16_t last = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t seq = c.send();
    ASSERT_NE(seq, 0);
    if (last != 0) {
      EXPECT_EQ(seq, uint16_t(last + 1));
    }
    last = seq;
    ASSERT_TRUE(bob.WaitFor(c.received));
    ASSERT_TRUE(ann.WaitFor("dack " + std::to_string(seq)));
  }
  // The other way over the same connection.
  const uint16_t back = bob.icq->SendMessageDirect(kAnn, "back", false);
  ASSERT_NE(back, 0);
  ASSERT_TRUE(ann.WaitFor("msg 100002 back"));
  ASSERT_TRUE(bob.WaitFor("dack " + std::to_string(back)));
  EXPECT_EQ(ann.Starting("error"), "");
  EXPECT_EQ(bob.Starting("error"), "");
}

TEST_F(DirectTest, FilesLargerThanAPacketAndEmptyOnesArriveWhole) {
  ASSERT_TRUE(ann.icq->DirectConnectionEstabilished(kBob));
  const struct {
    const char* name;
    size_t size;
    uint32_t block;
    std::vector<uint32_t> packets;
    std::string lastFlags;
  } cases[] = {
      {"three blocks", 20000, 8000, {8000, 8000, 4000}, "001"},
      // A full block of 8192 bytes is one frame of 1 + 8192 bytes.
      {"full blocks", 20000, 8192, {8192, 8192, 3616}, "001"},
      {"empty", 0, 8192, {0}, "1"},
      {"one byte", 1, 8192, {1}, "1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ann.events.clear();
    bob.events.clear();
    annFiles.block = c.block;
    const fs::path file = dir / ("file" + std::to_string(n++) + ".bin");
    WriteFile(file, looptest::Pattern(c.size, n));
    const uint16_t seq = Send({file});
    ASSERT_NE(seq, 0);
    ASSERT_TRUE(bob.WaitFor("ftdone"));
    ASSERT_TRUE(ann.WaitFor("sendfinish 1 ok"));
    EXPECT_EQ(bobFiles.packets, c.packets);
    EXPECT_EQ(bobFiles.lastFlags, c.lastFlags);
    EXPECT_EQ(ReadFile(bobFiles.folder / file.filename()), looptest::Pattern(c.size, n));
    EXPECT_EQ(bob.events.at(0),
              "ftreq 100001 " + file.filename().string() + " " + std::to_string(c.size) + " stuff");
    EXPECT_EQ(bob.events.at(2), "ftinit 100001 1 " + std::to_string(c.size));
    // The receiver closes after the last block of a single file; both sides
    // let their connection go.
    ASSERT_TRUE(Until([&] {
      return !ann.icq->DirectControl()->FindUser(kBob)->SendFile &&
             !bob.icq->DirectControl()->FindUser(kAnn)->ReceiveFile;
    }));
  }
  EXPECT_EQ(ann.Starting("error"), "");
  EXPECT_EQ(bob.Starting("error"), "");
}

TEST_F(DirectTest, SeveralFilesInARow) {
  ASSERT_TRUE(ann.icq->DirectConnectionEstabilished(kBob));
  std::vector<fs::path> files;
  const size_t sizes[] = {9000, 0, 17000};
  for (size_t i = 0; i < 3; ++i) {
    files.push_back(dir / ("multi" + std::to_string(i) + ".dat"));
    WriteFile(files.back(), looptest::Pattern(sizes[i], uint32_t(i + 7)));
  }
  ASSERT_NE(Send(files), 0);
  ASSERT_TRUE(ann.WaitFor("sendfinish 3 ok"));
  ASSERT_TRUE(Until([&] { return bob.Count("ftdone") == 3; }));
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(bobFiles.folder / files[i].filename()), looptest::Pattern(sizes[i], uint32_t(i + 7)));
  EXPECT_TRUE(bob.Has("ftinit 100001 3 26000"));
  EXPECT_EQ(ann.Count("sendstart multi1.dat 0"), 1);
  // The sender ends the connection once the last file is done.
  ASSERT_TRUE(Until([&] { return !bob.icq->DirectControl()->FindUser(kAnn)->ReceiveFile; }));
}

TEST_F(DirectTest, RefusedRequestSendsNothing) {
  ASSERT_TRUE(ann.icq->DirectConnectionEstabilished(kBob));
  bobFiles.accept = false;
  const fs::path file = dir / "refused.txt";
  WriteFile(file, "secret");
  ASSERT_NE(Send({file}), 0);
  ASSERT_TRUE(ann.WaitFor("sendfinish 0 aborted"));
  EXPECT_TRUE(bob.Has("answered ok"));
  EXPECT_FALSE(bob.icq->DirectControl()->FindUser(kAnn)->ReceiveFile);
  EXPECT_FALSE(ann.icq->DirectControl()->FindUser(kBob)->SendFile);
  EXPECT_FALSE(ann.Has("sendstart refused.txt 6"));
  EXPECT_FALSE(fs::exists(bobFiles.folder / "refused.txt"));
}

TEST_F(DirectTest, CancelledTransferCanBeSentAgain) {
  ASSERT_TRUE(ann.icq->DirectConnectionEstabilished(kBob));
  const fs::path file = dir / "big.bin";
  // Larger than what the sender's queue and the sockets' buffers hold
  // together, so that the receiver's cancel meets a transfer still going.
  const std::string data = looptest::Pattern(32 << 20, 3);
  WriteFile(file, data);
  // The receiver holds the transfer at its start: the sender cancels it.
  bobFiles.answerStart = false;
  ASSERT_NE(Send({file}), 0);
  ASSERT_TRUE(bob.WaitFor("ftstart big.bin " + std::to_string(data.size())));
  ann.icq->SendFileCancel(kBob);
  EXPECT_FALSE(ann.icq->DirectControl()->FindUser(kBob)->SendFile);
  // The receiver sees the sender go.
  ASSERT_TRUE(Until([&] { return !bob.icq->DirectControl()->FindUser(kAnn)->ReceiveFile; }));

  // The receiver cancels a transfer in progress.
  bobFiles.answerStart = true;
  bob.icq->OnFTFileData = [&](TObject*, uint32_t uin, const void*, uint32_t, bool) {
    bob.icq->FTCancel(uin);
    bob.Log("cancelled");
  };
  ann.events.clear();
  ASSERT_NE(Send({file}), 0);
  ASSERT_TRUE(bob.WaitFor("cancelled"));
  ASSERT_TRUE(ann.WaitFor("sendfinish 0 aborted"));

  // And the whole file goes through afterwards.
  bobFiles.Bind();
  ann.events.clear();
  ASSERT_NE(Send({file}), 0);
  ASSERT_TRUE(ann.WaitFor("sendfinish 1 ok"));
  ASSERT_TRUE(bob.WaitFor("ftdone"));
  EXPECT_EQ(ReadFile(bobFiles.folder / "big.bin"), data);
}

TEST_F(DirectTest, ReceivedFilesStayInTheChosenFolder) {
  ASSERT_TRUE(ann.icq->DirectConnectionEstabilished(kBob));
  const fs::path file = dir / "plain.txt";
  WriteFile(file, "payload");
  for (const std::string hostile : {"../../escape.txt", "..\\..\\escape.txt", "/etc/escape.txt", ".."}) {
    SCOPED_TRACE(hostile);
    bob.events.clear();
    annFiles.renameTo = hostile;
    ASSERT_NE(Send({file}), 0);
    ASSERT_TRUE(bob.WaitFor("ftdone"));
    const std::string expected = hostile == ".." ? "file" : "escape.txt";
    EXPECT_TRUE(bob.Has("ftstart " + expected + " 7"));
    EXPECT_EQ(ReadFile(bobFiles.folder / expected), "payload");
    ASSERT_TRUE(Until([&] { return !bob.icq->DirectControl()->FindUser(kAnn)->ReceiveFile; }));
  }
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.txt"));
}

TEST_F(DirectTest, RequestsThatCannotBeMetSendNothing) {
  // Not connected: the request cannot go out.
  const fs::path file = dir / "x.txt";
  WriteFile(file, "x");
  EXPECT_EQ(Send({file}), 0);
  ASSERT_TRUE(ann.icq->DirectConnectionEstabilished(kBob));
  EXPECT_EQ(ann.icq->SendFileDC(kBob, "", "none"), 0);
  EXPECT_EQ(Send({dir / "missing.txt"}), 0);
  EXPECT_EQ(Send({dir}), 0);  // a folder is no file
  EXPECT_FALSE(ann.icq->DirectControl()->FindUser(kBob)->SendFile);
  // An unknown peer gets no connection.
  EXPECT_FALSE(ann.icq->DirectConnectionEstabilished(4242));
}

TEST_F(DirectTest, SenderWithoutDataHandlerStopsAfterTheStart) {
  ASSERT_TRUE(ann.icq->DirectConnectionEstabilished(kBob));
  ann.icq->OnSendFileData = nullptr;
  const fs::path file = dir / "held.txt";
  WriteFile(file, "held back");
  ASSERT_NE(Send({file}), 0);
  ASSERT_TRUE(bob.WaitFor("ftstart held.txt 9"));
  ASSERT_TRUE(bob.Settle());
  ASSERT_TRUE(ann.Settle());
  EXPECT_TRUE(bobFiles.packets.empty());
  EXPECT_FALSE(bob.Has("ftdone"));
}

}  // namespace
}  // namespace oscartest
