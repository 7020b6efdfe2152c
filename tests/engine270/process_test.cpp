// Several processes on one database: opening together, growth seen by the
// others, concurrent writers and readers, and processes killed at any point
// of their work, with or without other users attached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine270/cursor.h"
#include "engine270/table.h"
#include "engine270/vexla.h"
#include "tests/engine270/helpers/batchclass.h"
#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

class Processes : public ::testing::Test {
 protected:
  std::unique_ptr<Child> start() {
    auto c = std::make_unique<Child>(std::vector<std::string>{HelperPath()});
    c->send("open " + name.str() + " " + path + " 1");
    EXPECT_EQ(c->expect("opened").rfind("opened", 0), 0u);
    return c;
  }
  // Checks the database from this process (opening it when `db` is null).
  TableCheck check(dbDatabase* db = nullptr) {
    std::unique_ptr<dbDatabase> own;
    if (db == nullptr) {
      own = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
      EXPECT_TRUE(own->open(name.c_str(), path.c_str()));
      db = own.get();
    }
    // An exclusive request waits for a dead holder's lock to be taken back.
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    TableCheck c = CheckDatabase(*db);
    db->commit();
    return c;
  }

  // Opens `db` on the test's file, with the test table in it.
  bool openWithTable(dbDatabase& db) {
    if (!db.open(name.c_str(), path.c_str())) return false;
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    CreateTestTable(db);
    db.commit();
    return true;
  }
  // The process `c` (asking already when `asked`) gets the exclusive lock and
  // lets it go; the table is sound.
  void expectTheLockTakenBy(Child& c, dbDatabase& db, bool asked) {
    if (!asked) c.send("hold");
    EXPECT_EQ(c.expect("holding", 10000), "holding");
    c.send("release");
    EXPECT_EQ(c.expect("released", 10000), "released");
    EXPECT_EQ(check(&db).problem, "");
  }
  // Waits up to 5 s for a word of the database's monitor to become n.
  static bool monitorWordBecomes(WatchedDatabase& db, int32_t dbMonitor::*word, int32_t n) {
    for (int i = 0; i < 500 && db.monitorWord(word) != n; i++) usleep(10000);
    return db.monitorWord(word) == n;
  }

  TempDir dir;
  DbName name;
  std::string path = dir.file("p.odb");
};

TEST_F(Processes, TwoProcessesOpeningCountTwoUsers) {
  vexlaDatabase db;
  ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
  EXPECT_EQ(db.getNumberOfUsers(), 1);
  auto c = start();
  c->send("users");
  EXPECT_EQ(c->expect("users"), "users 2");
  EXPECT_EQ(db.getNumberOfUsers(), 2);
}

TEST_F(Processes, AfterTheOnlyProcessIsKilledTheNextStartIsNotRefusedAndFindsTheLastCommit) {
  {
    auto c = start();
    c->send("init");
    c->expect("table");
    c->send("batch 10 1");
    EXPECT_EQ(c->expect("committed"), "committed 10");
    c->send("insert 5 2");
    c->expect("inserted");
    c->kill9();
    EXPECT_EQ(c->wait(), -9);
  }
  EXPECT_FALSE(SharedObjectsOf(name.str()).empty()) << "a killed process cannot clean up";
  {
    vexlaDatabase db;
    ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
    EXPECT_EQ(db.getNumberOfUsers(), 1);
    TableCheck c = check(&db);
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.nRows, 10u);
    EXPECT_EQ(c.sum, 10);
  }
  EXPECT_EQ(SharedObjectsOf(name.str()), std::vector<std::string>{})
      << "the next user took the stale objects over, and removed them when it closed";
}

TEST_F(Processes, TheLastProcessToCloseRemovesEverySharedObject) {
  vexlaDatabase db;
  ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
  auto c = start();
  c->send("init");
  c->expect("table");
  db.close();
  EXPECT_FALSE(SharedObjectsOf(name.str()).empty()) << "still in use by the other process";
  c->send("close");
  EXPECT_EQ(c->expect("closed"), "closed");
  EXPECT_EQ(SharedObjectsOf(name.str()), std::vector<std::string>{});
  c->send("exit");
  EXPECT_EQ(c->wait(), 0);
}

struct CrashCase {
  int step;       // where the write-back dies (see dbDatabase::commitHook)
  bool attached;  // another process has the database open meanwhile
};

class CrashDuringCommit : public Processes, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashDuringCommit, TheStateIsExactlyTheLastCommittedOne) {
  const CrashCase& cc = GetParam();
  std::unique_ptr<dbDatabase> other;
  if (cc.attached) {
    other = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(other->open(name.c_str(), path.c_str()));
  }
  {
    auto c = start();
    c->send("init");
    c->expect("table");
    c->send("batch 10 1");
    EXPECT_EQ(c->expect("committed"), "committed 10");
    c->send("crashat " + std::to_string(cc.step));
    c->expect("armed");
    // Step 6 needs a transaction that grows the file.
    c->send(cc.step == 6 ? "loopbig 100 2 1" : "batch 5 2");
    EXPECT_EQ(c->wait(), -9);
  }
  // The root switch (after step 3) is the commit point: for the file when its
  // header is on disk (step 4), for the users of the image as soon as the
  // image names the new root (step 7), so a user still attached finishes
  // that commit, while a process opening afresh reads the file.
  const bool committed = cc.step == 4 || cc.step == 5 || (cc.step == 7 && cc.attached);
  for (int round = 0; round < 2; round++) {
    TableCheck c = check(other.get());
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.nRows, committed ? 15u : 10u);
    EXPECT_EQ(c.sum, committed ? 20 : 10);
    // And the database goes on working.
    dbDatabase* db = other.get();
    std::unique_ptr<dbDatabase> own;
    if (db == nullptr) {
      own = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
      ASSERT_TRUE(own->open(name.c_str(), path.c_str()));
      db = own.get();
    }
    if (round == 0) {
      // Into every part of the file the header counts.
      db->beginTransaction(dbDatabase::dbExclusiveLock);
      for (int i = 0; i < 100; i++) db->putRow(InsertTestRow(*db, TestTable(*db), 0, 3), 20000);
      db->rollback();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, CrashDuringCommit,
                         ::testing::Values(CrashCase{1, false}, CrashCase{2, false}, CrashCase{3, false},
                                           CrashCase{7, false}, CrashCase{4, false}, CrashCase{5, false},
                                           CrashCase{1, true}, CrashCase{2, true}, CrashCase{3, true},
                                           CrashCase{7, true}, CrashCase{4, true}, CrashCase{5, true},
                                           CrashCase{6, false}, CrashCase{6, true}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           return "Step" + std::to_string(info.param.step) +
                                  (info.param.attached ? "WithAnotherUser" : "Alone");
                         });

TEST_F(Processes, RandomKillsDuringBatchInsertsNeverLeaveAPartialBatch) {
  std::mt19937 rng(20261212);
  std::unique_ptr<dbDatabase> other;
  for (int iter = 0; iter < 12; iter++) {
    SCOPED_TRACE(iter);
    bool attached = iter % 2 == 1;
    if (attached && !other) {
      other = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
      ASSERT_TRUE(other->open(name.c_str(), path.c_str()));
    } else if (!attached) {
      other.reset();
    }
    {
      auto c = start();
      c->send("init");
      c->expect("table");
      c->send("loop 10 " + std::to_string(iter * 100) + " -1");
      int commits = std::uniform_int_distribution<int>(1, 4)(rng);
      for (int i = 0; i < commits; i++) c->expect("committed");
      c->kill9();
      EXPECT_EQ(c->wait(), -9);
    }
    TableCheck c = check(other.get());
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.nRows % 10, 0u) << c.nRows;
    EXPECT_EQ(c.walked, c.nRows);
  }
}

TEST_F(Processes, KillsWhileTheFileGrowsLeaveAFileTheOthersCanMapAndExtend) {
  std::mt19937 rng(1212);
  dbDatabase attached(dbDatabase::dbReadWrite, 512 * 1024, 512 * 1024, 0);
  ASSERT_TRUE(attached.open(name.c_str(), path.c_str()));
  uint32_t rows = 0;
  for (int iter = 0; iter < 6; iter++) {
    SCOPED_TRACE(iter);
    {
      auto c = std::make_unique<Child>(std::vector<std::string>{HelperPath()});
      c->send("open " + name.str() + " " + path + " 1 524288 524288");
      c->expect("opened");
      c->send("init");
      c->expect("table");
      c->send("loopbig 10 " + std::to_string(iter) + " -1");
      int commits = std::uniform_int_distribution<int>(1, 3)(rng);
      for (int i = 0; i < commits; i++) c->expect("committed");
      c->kill9();
      EXPECT_EQ(c->wait(), -9);
    }
    TableCheck c = check(&attached);
    EXPECT_EQ(c.problem, "");
    EXPECT_EQ(c.nRows % 10, 0u);
    EXPECT_GT(c.nRows, rows);
    rows = c.nRows;
    // This process goes on writing into every part of the file the header
    // counts.
    attached.beginTransaction(dbDatabase::dbExclusiveLock);
    for (int i = 0; i < 10; i++) attached.putRow(InsertTestRow(attached, TestTable(attached), 0, 0), 20000);
    attached.commit();
    rows += 10;
  }
  EXPECT_EQ(check(&attached).problem, "");
}

TEST_F(Processes, RandomKillsDuringIndexedInsertsLeaveEveryIndexAgreeingWithTheTable) {
  std::mt19937 rng(4242);
  std::unique_ptr<dbDatabase> other;
  uint32_t rows = 0;
  for (int iter = 0; iter < 8; iter++) {
    SCOPED_TRACE(iter);
    bool attached = iter % 2 == 1;
    if (attached && !other) {
      other = std::make_unique<dbDatabase>();
      dbUseClasses(*other, {&Batch::dbDescriptor});
      ASSERT_TRUE(other->open(name.c_str(), path.c_str()));
    } else if (!attached) {
      other.reset();
    }
    {
      Child c({ENGINE_RECORD_HELPER});
      c.send("open " + name.str() + " " + path);
      ASSERT_EQ(c.expect("opened"), "opened");
      c.send("loop 25 " + std::to_string(iter * 100000));
      int commits = std::uniform_int_distribution<int>(1, 4)(rng);
      for (int i = 0; i < commits; i++) c.expect("committed");
      c.kill9();
      EXPECT_EQ(c.wait(), -9);
    }
    std::unique_ptr<dbDatabase> own;
    dbDatabase* db = other.get();
    if (db == nullptr) {
      own = std::make_unique<dbDatabase>();
      dbUseClasses(*own, {&Batch::dbDescriptor});
      ASSERT_TRUE(own->open(name.c_str(), path.c_str()));
      db = own.get();
    }
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    BatchCheck b = CheckBatches(*db);
    TableCheck s = CheckDatabase(*db);
    db->commit();
    EXPECT_EQ(b.problem, "");
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(b.nRows % 25, 0u) << b.nRows;
    EXPECT_GT(b.nRows, rows);
    rows = b.nRows;
  }
}

TEST_F(Processes, InterleavedWritersLoseNothingAndReadersSeeOnlyCommittedBatches) {
  auto a = start();
  a->send("init");
  a->expect("table");
  auto b = start();
  auto reader = start();
  a->send("loop 10 0 20");
  b->send("loop 10 1000 20");
  reader->send("checkloop 40");
  for (;;) {
    std::string line = reader->readLine();
    if (line.empty() || line == "done") break;
    unsigned rows = 0, walked = 0;
    long long sum = 0;
    char verdict[256] = {0};
    ASSERT_EQ(std::sscanf(line.c_str(), "check %u %u %lld %255s", &rows, &walked, &sum, verdict), 4) << line;
    EXPECT_EQ(rows % 10, 0u) << line;
    EXPECT_EQ(walked, rows) << line;
    EXPECT_STREQ(verdict, "ok") << line;
  }
  for (int i = 0; i < 20; i++) {
    a->expect("committed");
    b->expect("committed");
  }
  TableCheck c = check();
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.nRows, 400u);
  EXPECT_EQ(c.sum, 10 * (190) + 10 * (20 * 1000 + 190));
}

TEST_F(Processes, GrowthByOneProcessIsSeenByAnotherThatReads) {
  dbDatabase db(dbDatabase::dbReadWrite, 512 * 1024, 512 * 1024, 0);
  ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
  auto reader = start();
  db.beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(db);
  db.commit();
  reader->send("generation");
  std::string first = reader->expect("generation");
  uint32_t generation = db.getMonitor()->fileGeneration;
  for (int round = 1; round <= 6; round++) {
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    for (int i = 0; i < 40; i++) db.putRow(InsertTestRow(db, table, round, round), 20000);
    db.commit();
    reader->send("check");
    EXPECT_EQ(reader->expect("check"), "check " + std::to_string(40 * round) + " " +
                                           std::to_string(40 * round) + " " +
                                           std::to_string(40 * round * (round + 1) / 2) + " ok");
  }
  EXPECT_GE(db.getMonitor()->fileGeneration, generation + 3);
  reader->send("generation");
  EXPECT_EQ(reader->expect("generation"), "generation " + std::to_string(db.getMonitor()->fileGeneration) +
                                              " " + std::to_string(db.getHeader()->size));
  EXPECT_NE(first, "");
}

}  // namespace

namespace {

// While another process commits batch after batch, every read of this one
// (a tree walk cut at a limit, hash lookups, a prepared scan, the fetch of a
// record) sees the same whole batches within one transaction, and a later
// transaction sees more of them.
TEST(ProcessReads, EveryReadPathSeesOneCommittedStateWhileAnotherProcessCommits) {
  TempDir dir;
  DbName name;
  std::string path = dir.file("r.odb");
  dbDatabase db;
  dbUseClasses(db, {&Batch::dbDescriptor});
  ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
  Child writer({ENGINE_RECORD_HELPER});
  writer.send("open " + name.str() + " " + path);
  ASSERT_EQ(writer.expect("opened"), "opened");
  writer.send("loop 25 0");
  std::set<uint32_t> seen;
  int32_t key = 0;
  dbQuery byKey;
  byKey.add("key =").add(key);
  for (int round = 0; round < 30 && !::testing::Test::HasFailure(); round++) {
    writer.expect("committed");
    dbCursor<Batch> all;
    uint32_t n = all.select();  // the read transaction begins here
    SCOPED_TRACE(n);
    ASSERT_EQ(n % 25, 0u);
    seen.insert(n);
    dbCursor<Batch> top;
    top.limit = 50;
    ASSERT_EQ(top.select("order by key desc"), std::min(n, 50u));
    for (uint32_t i = 0; i < std::min(n, 50u); i++, top.next()) {
      ASSERT_EQ(top.get()->key, int32_t(n - 1 - i));
      ASSERT_EQ(std::string(top.get()->name), "k" + std::to_string(n - 1 - i));
    }
    dbCursor<Batch> one;
    key = int32_t(n) - 1;
    ASSERT_EQ(one.select(byKey), n != 0 ? 1u : 0u);
    key = int32_t(n);
    ASSERT_EQ(one.select(byKey), 0u);
    uint32_t sevens = n / 10 + (n % 10 > 7 ? 1 : 0);
    dbCursor<Batch> like;
    ASSERT_EQ(like.select("name like '%7' and batch >= 0"), sevens);
    ASSERT_EQ(all.select(), n);  // nothing moved meanwhile
    db.commit();
  }
  writer.kill9();
  EXPECT_EQ(writer.wait(), -9);
  EXPECT_GE(seen.size(), 3u);
  db.close();
}

// A process killed while it waits for the exclusive lock is handed the lock
// when the holder lets go, before anyone has noticed its death: the lock must
// not stay with it, and the waiters counted beside it must still be admitted.
TEST_F(Processes, TheLockHandedToAWaiterThatDiedPassesOn) {
  WatchedDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(openWithTable(db));
  auto waitingWriters = [&](int n) { return monitorWordBecomes(db, &dbMonitor::nWaitWriters, n); };
  for (bool anotherWaits : {false, true}) {
    SCOPED_TRACE(anotherWaits ? "another writer waits beside it" : "alone");
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    auto dead = start();
    dead->send("hold");
    ASSERT_TRUE(waitingWriters(1));
    std::unique_ptr<Child> next;
    if (anotherWaits) {
      next = start();
      next->send("hold");
      ASSERT_TRUE(waitingWriters(2));
    }
    dead->kill9();
    EXPECT_EQ(dead->wait(), -9);
    db.commit();  // the lock goes to the first waiter to wake, perhaps the dead one
    if (!next) next = start();
    expectTheLockTakenBy(*next, db, anotherWaits);
  }
}

// A process killed just after it was woken with the exclusive lock, before it
// marked itself as the lock's holder (as a writer waiting for it, or as a
// reader waiting to upgrade): the lock is taken back from it and goes to the
// next writer.
TEST_F(Processes, TheLockOfAWriterKilledAsItWokeGoesToTheNext) {
  WatchedDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(openWithTable(db));
  for (bool upgrading : {false, true}) {
    SCOPED_TRACE(upgrading ? "a reader upgrading" : "a writer");
    db.beginTransaction(upgrading ? dbDatabase::dbSharedLock : dbDatabase::dbExclusiveLock);
    auto dead = start();
    if (upgrading) {
      dead->send("read");
      dead->expect("reading");
    }
    dead->send(upgrading ? "crashat 9" : "crashat 8");
    dead->expect("armed");
    dead->send("hold");
    ASSERT_TRUE(monitorWordBecomes(db, upgrading ? &dbMonitor::waitForUpgrade : &dbMonitor::nWaitWriters, 1));
    db.commit();  // hands the lock over: the woken process dies at once
    EXPECT_EQ(dead->wait(), -9);
    expectTheLockTakenBy(*start(), db, false);
  }
}

// A reader killed while it waits for the shared lock, before it is let in or
// after it was let in but before it woke: the writer's next transaction, a
// writer of another process and a new opener all go on within seconds.
TEST_F(Processes, AReaderKilledWhileItWaitsForTheLockStallsNobody) {
  WatchedDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(openWithTable(db));
  for (bool letIn : {false, true}) {
    SCOPED_TRACE(letIn ? "killed as it is let in" : "killed while it waits");
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    InsertTestRow(db, TestTable(db), 1, 1);
    auto dead = start();
    if (letIn) {
      dead->send("crashat 10");
      dead->expect("armed");
    }
    dead->send("read");
    ASSERT_TRUE(monitorWordBecomes(db, &dbMonitor::nWaitReaders, 1));
    if (!letIn) {
      dead->kill9();
      EXPECT_EQ(dead->wait(), -9);
    }
    db.commit();  // lets the waiting reader in
    if (letIn) {
      EXPECT_EQ(dead->wait(), -9);
    }
    // Another process writes, and this one after it.
    auto next = start();
    next->send("batch 1 2");
    EXPECT_EQ(next->expect("committed", 10000).rfind("committed", 0), 0u) << "the lock stays taken";
    expectTheLockTakenBy(*next, db, false);
    EXPECT_EQ(db.lockedReaderCount(), 0);
    EXPECT_EQ(db.monitorWord(&dbMonitor::nWaitReaders), 0);
  }
  TableCheck c = check(&db);
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.nRows, 4u);
}

// A process that reads and writes is killed at random points while another
// writes on: the other's next commit comes within seconds every time, and
// every commit either of them reported is there at the end.
TEST_F(Processes, RandomKillsOfAProcessThatReadsAndWritesStallNobodyAndLoseNothing) {
  std::mt19937 rng(5353);
  {
    auto init = start();
    init->send("init");
    init->expect("table");
  }
  auto writer = start();
  writer->send("loop 5 1000 -1");  // commit b holds five rows of value 1000 + b
  int writerAcks = 0, mixedAcks = 0, kills = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while ((std::chrono::steady_clock::now() < until || kills < 5) && !HasFailure()) {
    auto mixed = start();
    mixed->send("mixed");
    for (int lines = std::uniform_int_distribution<int>(1, 8)(rng); lines > 0; lines--) {
      std::string line = mixed->readLine(10000);
      ASSERT_TRUE(line == "read" || line == "committed") << line;
      if (line == "committed") mixedAcks++;
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(rng));
    mixed->kill9();
    EXPECT_EQ(mixed->wait(), -9);
    kills++;
    for (int i = 0; i < 2; i++) {
      ASSERT_EQ(writer->expect("committed", 10000).rfind("committed", 0), 0u) << "stalled after a kill";
      writerAcks++;
    }
  }
  writer->kill9();
  EXPECT_EQ(writer->wait(), -9);
  TableCheck c = check();
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.walked, c.nRows);
  // The writer's commits landed are the first k, k at least those reported.
  int64_t k = 0;
  while (5 * (1000 * (k + 1) + k * (k + 1) / 2) <= c.sum) k++;
  EXPECT_EQ(c.sum, 5 * (1000 * k + k * (k - 1) / 2));
  EXPECT_GE(k, writerAcks);
  EXPECT_GE(int64_t(c.nRows) - 5 * k, mixedAcks) << "a reported commit of a killed process is lost";
  EXPECT_LE(int64_t(c.nRows) - 5 * k, mixedAcks + kills);
}

// Threads of this process, each with its own context, commit and roll back
// small batches and check the table in read transactions, while another
// process commits batches and a third checks: nothing committed is lost, and
// every check sees a sound table.
TEST_F(Processes, ThreadsOfOneProcessAndAnotherProcessLoseNoCommit) {
  dbDatabase db(dbDatabase::dbReadWrite, dbDefaultInitDatabaseSize, dbDefaultExtensionQuantum, 0, 4);
  ASSERT_TRUE(openWithTable(db));
  auto writer = start();
  auto reader = start();
  writer->send("loop 10 1000 40");
  reader->send("checkloop 60");
  std::atomic<long long> sum{0};
  std::atomic<uint32_t> rows{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; t++)
    threads.emplace_back([&, t] {
      std::mt19937 rnd(t);
      for (int round = 0; round < 60; round++) {
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        oid_t table = TestTable(db);
        int n = 1 + int(rnd() % 4);
        for (int i = 0; i < n; i++) InsertTestRow(db, table, 7 + t, round);
        if (rnd() % 4 == 0) {
          db.rollback();
        } else {
          db.commit();
          sum += (7 + t) * n;
          rows += n;
        }
        db.beginTransaction(dbDatabase::dbSharedLock);
        TableCheck c = CheckDatabase(db);
        db.commit();
        if (!c.problem.empty() || c.walked != c.nRows) {
          ADD_FAILURE() << "thread " << t << ", round " << round << ": " << c.nRows << " rows, walked "
                        << c.walked << " " << c.problem;
          return;
        }
      }
    });
  for (;;) {
    std::string line = reader->readLine();
    if (line.empty() || line == "done") break;
    EXPECT_NE(line.find(" ok"), std::string::npos) << line;
  }
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < 40; i++) writer->expect("committed");
  TableCheck c = check(&db);
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.nRows, 400u + rows.load());
  long long expected = sum.load();
  for (int b = 0; b < 40; b++) expected += 10LL * (1000 + b);
  EXPECT_EQ(c.sum, expected);
  db.close();
}

}  // namespace
