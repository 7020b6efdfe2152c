// Access types that let readers and a writer overlap, and the delayed commit.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

#include "engine270/cursor.h"
#include "engine270/database.h"
#include "engine270/table.h"
#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

struct Entry {
  const char* name;
  int32_t n;
  DB_CLASS(Entry, DB_FIELD(name, dbIndexed), DB_FIELD(n, dbHashed));
};

}  // namespace

DB_REGISTER(Entry);

namespace {

template <typename Pred>
void WaitFor(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

class Access : public ::testing::Test {
 protected:
  std::unique_ptr<WatchedDatabase> make(dbDatabase::dbAccessType type, uint32_t commitDelay = 0) {
    auto db = std::make_unique<WatchedDatabase>(type, 0, dbDefaultExtensionQuantum, 0);
    EXPECT_TRUE(db->open(name.c_str(), path.c_str(), dbDatabase::dbWaitForever, commitDelay));
    return db;
  }
  // Rows as a transaction of `db` sees them (a shared lock is taken).
  uint32_t rows(dbDatabase& db) {
    db.beginTransaction(dbDatabase::dbSharedLock);
    TableCheck c = CheckDatabase(db);
    EXPECT_EQ(c.problem, "");
    db.commit();
    return c.nRows;
  }

  TempDir dir;
  DbName name;
  std::string path = dir.file("a.odb");
};

TEST_F(Access, ConcurrentReadersSeeTheCommittedStateWhileAConcurrentUpdaterWrites) {
  auto writer = make(dbDatabase::dbConcurrentUpdate);
  writer->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*writer);
  for (int i = 0; i < 3; i++) InsertTestRow(*writer, table, i, 0);
  writer->commit();
  auto reader = make(dbDatabase::dbConcurrentRead);

  writer->beginTransaction(dbDatabase::dbExclusiveLock);  // the concurrent-update lock only
  for (int i = 0; i < 50; i++) InsertTestRow(*writer, table, i, 1);
  EXPECT_EQ(writer->getMonitor()->nWriters, 0);
  // The reader is not held up and sees none of the uncommitted rows.
  std::thread([&] { EXPECT_EQ(rows(*reader), 3u); }).join();

  // A second updater waits for the first to finish its transaction.
  auto second = make(dbDatabase::dbConcurrentUpdate);
  std::atomic<bool> in{false};
  std::thread t([&] {
    second->beginTransaction(dbDatabase::dbExclusiveLock);
    in = true;
    InsertTestRow(*second, TestTable(*second), 99, 2);
    second->commit();
  });
  writer->commit();
  t.join();
  EXPECT_TRUE(in);
  EXPECT_EQ(rows(*reader), 54u);
}

TEST_F(Access, AConcurrentUpdaterGrowingTheFileTakesTheExclusiveLock) {
  auto writer = make(dbDatabase::dbConcurrentUpdate);
  writer->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*writer);
  EXPECT_EQ(writer->getMonitor()->nWriters, 0);
  uint32_t size = writer->getHeader()->size;
  for (int i = 0; i < 200; i++) writer->putRow(InsertTestRow(*writer, table, i, 0), 20000);
  EXPECT_GT(writer->getHeader()->size, size);
  EXPECT_EQ(writer->getMonitor()->nWriters, 1);
  writer->commit();
  EXPECT_EQ(writer->getMonitor()->nWriters, 0);
  EXPECT_EQ(rows(*writer), 200u);
}

TEST_F(Access, ADelayedCommitIsWrittenBackAtOnceWhenSomebodyWaits) {
  auto db = make(dbDatabase::dbReadWrite, 3600);  // an hour: only a waiter can make it happen
  int32_t curr = db->getHeader()->curr;
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  for (int i = 0; i < 4; i++) InsertTestRow(*db, table, i, 0);
  db->commit();
  WatchedDatabase::Parked parked = db->parkedState();
  EXPECT_EQ(parked.parkedCommit, 1u);
  EXPECT_EQ(parked.curr, curr);  // not written yet

  auto other = make(dbDatabase::dbReadWrite);
  std::thread([&] { EXPECT_EQ(rows(*other), 4u); }).join();
  parked = db->parkedState();  // the write-back may still be finishing
  EXPECT_EQ(parked.parkedCommit, 0u);
  EXPECT_EQ(parked.curr, 1 - curr);
}

TEST_F(Access, TheParkedThreadGoingOnTakesItsCommitBackAndCloseWritesItBack) {
  auto db = make(dbDatabase::dbReadWrite, 3600);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  InsertTestRow(*db, table, 1, 0);
  db->commit();
  int32_t curr = db->getHeader()->curr;
  db->beginTransaction(dbDatabase::dbExclusiveLock);  // same thread: un-parked
  EXPECT_EQ(db->getMonitor()->parkedCommit, 0u);
  InsertTestRow(*db, table, 2, 0);
  db->commit();
  EXPECT_EQ(db->getHeader()->curr, curr);
  db->close();  // nothing asked for is lost
  auto again = make(dbDatabase::dbReadWrite);
  EXPECT_EQ(rows(*again), 2u);
}

TEST_F(Access, ARollbackTakesTheParkedCommitBackAndTheDelayWritesNothingLater) {
  auto db = make(dbDatabase::dbReadWrite, 1);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  InsertTestRow(*db, table, 1, 0);
  db->commit();
  db->close();
  db = make(dbDatabase::dbReadWrite, 1);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  InsertTestRow(*db, TestTable(*db), 2, 0);
  db->commit();  // parked
  db->rollback();
  EXPECT_EQ(db->getMonitor()->parkedCommit, 0u);
  EXPECT_EQ(db->getMonitor()->nWriters, 0);
  usleep(1500 * 1000);  // past the delay: nothing is left to write back
  EXPECT_EQ(rows(*db), 1u);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  InsertTestRow(*db, TestTable(*db), 3, 0);
  db->commit();
  db->close();
  auto again = make(dbDatabase::dbReadWrite);
  EXPECT_EQ(rows(*again), 2u);
}

// A thread that goes on after every commit takes it back each time, and the
// delay runs on from where it was: once the delay has run out in all, the
// thread's work is written back although nobody waits for the lock.
TEST_F(Access, ADelayRunsOutForAThreadThatKeepsTakingItsCommitBack) {
  auto db = make(dbDatabase::dbReadWrite, 1);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  CreateTestTable(*db);
  db->commit();  // parked
  const uint32_t generation = db->monitorWord(&dbMonitor::transactionGeneration);
  // A second's delay, taken back after a tenth of a second each time (the
  // transaction then takes a while): written back after ten or so rounds.
  for (int i = 0; i < 40 && db->monitorWord(&dbMonitor::transactionGeneration) == generation; i++) {
    usleep(100 * 1000);
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    usleep(50 * 1000);
    InsertTestRow(*db, TestTable(*db), i, 0);
    db->commit();
  }
  EXPECT_NE(db->monitorWord(&dbMonitor::transactionGeneration), generation);
}

// A new file opened with a commit delay: the tables the open lays out are
// the file's, not part of the caller's first transaction, which a rollback
// (right away, or after its first insert) takes back alone.
TEST_F(Access, TheTablesAnOpenWithACommitDelayLaysOutOutliveTheFirstRollback) {
  for (bool insertFirst : {false, true}) {
    SCOPED_TRACE(insertFirst ? "insert, rollback" : "rollback");
    DbName n;
    const std::string file = dir.file(insertFirst ? "t1.odb" : "t0.odb");
    dbDatabase db;
    dbUseClasses(db, {&Entry::dbDescriptor});
    ASSERT_TRUE(db.open(n.c_str(), file.c_str(), dbDatabase::dbWaitForever, 3600));
    Entry e{};
    if (insertFirst) {
      e.name = "dropped";
      e.n = 1;
      insert(e);
    }
    db.rollback();
    e.name = "kept";
    e.n = 2;
    insert(e);
    db.commit();
    for (int round = 0; round < 2; round++) {
      {
        dbCursor<Entry> c;
        EXPECT_EQ(c.select(), 1u);
        EXPECT_EQ(c.select("n = 2"), 1u);
        EXPECT_EQ(c.select("name = 'kept'"), 1u);
        EXPECT_EQ(c.select("name = 'dropped'"), 0u);
      }
      db.commit();
      db.close();
      if (round == 0) {
        ASSERT_TRUE(db.open(n.c_str(), file.c_str()));
      }
    }
  }
}

}  // namespace
