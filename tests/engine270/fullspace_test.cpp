// A database whose disk or /dev/shm fills: the transaction that finds no
// room is rolled back and reported, the process lives, the other processes
// go on, and everything committed is there after reopening. Each case runs
// in a private mount namespace with small tmpfs mounts (a helper process
// makes it; the others join it), and is skipped where mounting is not
// allowed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

class FullSpace : public ::testing::Test {
 protected:
  // A namespace with a tmpfs of `diskSize` on the test's folder (and one of
  // `shmSize` over /dev/shm); false (the test skipped) where it cannot be made.
  bool mountSmall(const std::string& diskSize, const std::string& shmSize = "") {
    std::vector<std::string> args{HelperPath(), "--mount", disk, diskSize};
    if (!shmSize.empty()) args.push_back(shmSize);
    mkdir(disk.c_str(), 0700);
    holder = std::make_unique<Child>(args);
    std::string line = holder->readLine(10000);
    if (line == "mounted") return true;
    skipped = "no private mount namespace with tmpfs mounts here (" + line + ")";
    return false;
  }
  // A process in the namespace with the database open ("opened ..." or
  // "openfailed ..." in `answer`).
  std::unique_ptr<Child> join(std::string* answer = nullptr) {
    auto c = std::make_unique<Child>(
        std::vector<std::string>{HelperPath(), "--join", std::to_string(holder->pid())});
    EXPECT_EQ(c->readLine(10000), "mounted");
    c->send("open " + name.str() + " " + path + " 1 524288 524288");
    std::string line = c->readLine(30000);
    if (answer != nullptr)
      *answer = line;
    else
      EXPECT_EQ(line.rfind("opened", 0), 0u) << line;
    return c;
  }
  // Runs `grow rows count` in `c`; the rows of the last commit, and the
  // first refusal in `refused`.
  static int grow(Child& c, int rows, int count, std::string& refused) {
    c.send("grow " + std::to_string(rows) + " " + std::to_string(count));
    int committed = -1;
    for (;;) {
      std::string line = c.readLine(60000);
      if (line.empty() || line == "done") break;
      if (line.rfind("committed ", 0) == 0)
        committed = std::stoi(line.substr(10));
      else if (line.rfind("nospace ", 0) == 0 && refused.empty())
        refused = line;
      else if (line.rfind("nospace ", 0) != 0)
        ADD_FAILURE() << line;
    }
    return committed;
  }
  // The rows of the test table, as a process that opens afresh finds them.
  std::string checkAfresh() {
    auto c = join();
    c->send("check");
    std::string line = c->expect("check", 30000);
    c->send("close");
    c->expect("closed", 30000);
    return line;
  }

  TempDir dir;
  DbName name;
  std::string disk = dir.file("disk");
  std::string path = disk + "/f.odb";
  std::unique_ptr<Child> holder;
  std::string skipped;
};

// The disk fills while the file grows: the growth first asks for less, then
// the transaction is rolled back; the error hook (class 5) and the exception
// name the reason, the other process takes the lock at once, and once there
// is room the same process commits again.
TEST_F(FullSpace, AFullDiskRollsTheTransactionBackAndEverythingGoesOnOnceThereIsRoom) {
  if (!mountSmall("8m")) GTEST_SKIP() << skipped;
  auto writer = join();
  auto other = join();
  writer->send("init");
  writer->expect("table", 30000);
  holder->send("fill " + disk + "/filler 3145728");
  holder->expect("filled", 30000);
  std::string refused;
  int rows = grow(*writer, 10, 40, refused);
  // 3 MiB free and a file of 512 KiB: doubling alone stops at 2 MiB (about
  // 95 rows of 20000 bytes); asking for what is needed fills the rest.
  EXPECT_GT(rows, 120) << "the growth asks for just what is needed when doubling finds no room";
  ASSERT_NE(refused, "") << "the disk never filled";
  EXPECT_NE(refused.find("nospace 5 Failed to extend file: No space left on device"), std::string::npos)
      << refused;

  // The writer lives and reads what it committed; the other takes the lock.
  writer->send("check");
  EXPECT_EQ(writer->expect("check", 30000), "check " + std::to_string(rows) + " " + std::to_string(rows) +
                                                " " + std::to_string(rows) + " ok");
  other->send("hold");
  EXPECT_EQ(other->expect("holding", 10000), "holding") << "the lock stayed with the refused transaction";
  other->send("release");
  EXPECT_EQ(other->expect("released", 10000), "released");

  // Room again: the same process goes on.
  holder->send("unlink " + disk + "/filler");
  holder->expect("unlinked");
  std::string none;
  int more = grow(*writer, 10, 3, none);
  EXPECT_EQ(none, "");
  EXPECT_EQ(more, rows + 30);

  for (Child* c : {writer.get(), other.get()}) {
    c->send("close");
    c->expect("closed", 30000);
    c->send("exit");
    EXPECT_EQ(c->wait(), 0) << "ended by a signal";
  }
  const std::string n = std::to_string(rows + 30);
  EXPECT_EQ(checkAfresh(), "check " + n + " " + n + " " + n + " ok");
}

// /dev/shm is full when the database is opened: the open fails with the
// reason, and the process lives. With no room at all the shared monitor
// cannot be made; with room for the monitor only, the image of the new file.
TEST_F(FullSpace, AFullDevShmAtOpenFailsTheOpenWithTheReason) {
  struct Case {
    uint64_t leave;
    const char* message;
  };
  const Case cases[] = {
      {0, "openfailed 4 Failed to open database monitor: No space left on device"},
      {64 * 1024, "openfailed 4 Failed to open database monitor: No space left on device"},
      {320 * 1024, "openfailed 4 Failed to create database file: No space left on device"},
  };
  if (!mountSmall("8m", "4m")) GTEST_SKIP() << skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leave);
    holder->send("fill /dev/shm/filler " + std::to_string(c.leave));
    holder->expect("filled", 30000);
    std::string answer;
    auto opener = join(&answer);
    EXPECT_EQ(answer, c.message);
    opener->send("exit");
    EXPECT_EQ(opener->wait(), 0) << "ended by a signal";
    holder->send("unlink /dev/shm/filler");
    holder->expect("unlinked");
  }
  // With room, the same file opens.
  auto opener = join();
  opener->send("init");
  EXPECT_EQ(opener->expect("table", 30000).rfind("table", 0), 0u);
}

// /dev/shm fills while the database grows: the growth of its image is
// refused like a full disk's, without a signal, and once there is room the
// work goes on; what was committed is in the file.
TEST_F(FullSpace, AFullDevShmWhileTheDatabaseGrowsIsRefusedLikeAFullDisk) {
  if (!mountSmall("64m", "6m")) GTEST_SKIP() << skipped;
  auto writer = join();
  auto other = join();
  writer->send("init");
  writer->expect("table", 30000);
  holder->send("fill /dev/shm/filler 1048576");
  holder->expect("filled", 30000);
  std::string refused;
  int rows = grow(*writer, 10, 30, refused);
  ASSERT_NE(refused, "") << "/dev/shm never filled";
  EXPECT_NE(refused.find("nospace 5 "), std::string::npos) << refused;
  EXPECT_NE(refused.find(": No space left on device"), std::string::npos) << refused;
  other->send("hold");
  EXPECT_EQ(other->expect("holding", 10000), "holding");
  other->send("release");
  EXPECT_EQ(other->expect("released", 10000), "released");
  holder->send("unlink /dev/shm/filler");
  holder->expect("unlinked");
  std::string none;
  int more = grow(*writer, 10, 2, none);
  EXPECT_EQ(none, "");
  EXPECT_EQ(more, std::max(rows, 0) + 20);
  for (Child* c : {writer.get(), other.get()}) {
    c->send("close");
    c->expect("closed", 30000);
    c->send("exit");
    EXPECT_EQ(c->wait(), 0) << "ended by a signal";
  }
  const std::string n = std::to_string(std::max(rows, 0) + 20);
  EXPECT_EQ(checkAfresh(), "check " + n + " " + n + " " + n + " ok");
}

// /dev/shm is full in a database just opened, whose image holds nothing yet:
// before a transaction's first change, after a few, or between its changes
// and its commit. Whatever the transaction or its rollback needs in the
// image is had before anything is written, or not needed: the transaction is
// refused like a full disk's, instead of a SIGSEGV, or an abort in the
// rollback or after the commit point; once there is room the work goes on.
TEST_F(FullSpace, AFullDevShmInAFreshlyOpenedDatabaseRefusesTheTransaction) {
  struct Case {
    const char* what;
    uint64_t leave;
    bool atCommit;
  };
  const Case cases[] = {
      {"nothing left as it begins", 0, false},
      {"room for a few chunks", 64 * 1024, false},
      {"nothing left at the commit", 0, true},
  };
  if (!mountSmall("64m", "8m")) GTEST_SKIP() << skipped;
  auto writer = join();
  writer->send("init");
  writer->expect("table", 30000);
  writer->send("loop 10000 1 4");
  EXPECT_EQ(writer->expect("committed 40000", 60000), "committed 40000");
  const std::string refused = "nospace 5 Failed to write database file: No space left on device";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writer->send("close");
    writer->expect("closed", 30000);
    writer->send("open " + name.str() + " " + path + " 1 524288 524288");
    EXPECT_EQ(writer->readLine(30000).rfind("opened", 0), 0u);
    if (!c.atCommit) {
      holder->send("fill /dev/shm/filler " + std::to_string(c.leave));
      holder->expect("filled", 30000);
    }
    writer->send("insert 30000 2");
    EXPECT_EQ(writer->readLine(60000), c.atCommit ? "inserted" : refused);
    if (c.atCommit) {
      holder->send("fill /dev/shm/filler " + std::to_string(c.leave));
      holder->expect("filled", 30000);
      writer->send("commit");
      EXPECT_EQ(writer->readLine(30000), refused);
    }
    holder->send("unlink /dev/shm/filler");
    holder->expect("unlinked");
    writer->send("check");
    EXPECT_EQ(writer->expect("check", 30000), "check 40000 40000 100000 ok");
  }
  writer->send("batch 1 3");
  EXPECT_EQ(writer->expect("committed", 30000), "committed 40001");
  writer->send("close");
  writer->expect("closed", 30000);
  writer->send("exit");
  EXPECT_EQ(writer->wait(), 0) << "ended by a signal";
  EXPECT_EQ(checkAfresh(), "check 40001 40001 100003 ok");
}

}  // namespace
