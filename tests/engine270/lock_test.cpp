// The shared/exclusive locks between threads and processes: writer
// preference, hand-over to the threads admitted, upgrades, and holders that
// die.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine270/database.h"
#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

// A thread that runs the tasks it is given, in order, each with its own
// database context.
class Actor {
 public:
  // The thread starts in the initialiser list, so it relies on thread_ being the last member
  // declared: m_, cv_, tasks_ and done_ are already built when loop() first touches them.
  Actor() : thread_([this] { loop(); }) {}
  // An empty task is the stop signal: loop() runs everything queued before it, returns on it, and
  // only then can join() finish.
  ~Actor() {
    post(nullptr);
    thread_.join();
  }
  // Runs `task` on the actor; done() counts finished tasks.
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> l(m_);
    tasks_.push_back(std::move(task));
    cv_.notify_one();
  }
  // Counts tasks that have returned, so a task blocked inside beginTransaction leaves it
  // unchanged; the tests wait on exact values, e.g. 2 after a shared() and then an end().
  int done() const { return done_.load(); }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> l(m_);
        // Waiting with a predicate covers both a spurious wakeup and a task posted before the wait
        // began.
        cv_.wait(l, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The null task ends the loop; anything posted after it is never run.
      if (!task) return;
      task();
      // Raised only after the task returns, which is how a test tells a granted lock from a
      // waiting one.
      done_ += 1;
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<int> done_{0};
  std::thread thread_;
};

// Spins with yield and no time limit: a lock that is never granted hangs the test rather than
// failing it.
template <typename Pred>
void WaitFor(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

class Locks : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<WatchedDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(db->open(name.c_str(), dir.file("l.odb").c_str()));
    // Kept so tests can change monitor fields directly, as the death test that bumps owner does.
    m = db->getMonitor();
  }
  // Each helper only posts, so it is the actor's thread that blocks in the lock call, not the test
  // thread.
  void shared(Actor& a) {
    a.post([this] { db->beginTransaction(dbDatabase::dbSharedLock); });
  }
  void exclusive(Actor& a) {
    a.post([this] { db->beginTransaction(dbDatabase::dbExclusiveLock); });
  }
  void end(Actor& a) {
    a.post([this] { db->commit(); });
  }
  template <typename T>
  T word(T dbMonitor::*field) {
    return db->monitorWord(field);
  }
  int32_t readers() { return db->lockedReaderCount(); }

  TempDir dir;
  DbName name;
  std::unique_ptr<WatchedDatabase> db;
  dbMonitor* m = nullptr;
};

TEST_F(Locks, AWaitingWriterGoesBeforeLaterReadersAndWritersAdmitOneWriterFirst) {
  // r1 and r2 hold shared locks while w1 waits. r3 then waits as well, because a writer is queued
  // ahead of it. When the last reader leaves, w1 is admitted. When w1 ends, w2 goes before r3,
  // although r3 has been waiting longer.
  Actor r1, r2, r3, w1, w2;
  shared(r1);
  shared(r2);
  WaitFor([&] { return r1.done() == 1 && r2.done() == 1; });
  EXPECT_EQ(readers(), 2);

  exclusive(w1);
  WaitFor([&] { return word(&dbMonitor::nWaitWriters) == 1; });
  shared(r3);  // a writer waits: this reader waits too
  WaitFor([&] { return word(&dbMonitor::nWaitReaders) == 1; });

  end(r1);
  WaitFor([&] { return r1.done() == 2; });
  // One reader still holds its lock, so the writer is still waiting.
  EXPECT_EQ(w1.done(), 0);
  EXPECT_EQ(readers(), 1);
  end(r2);  // the last reader leaves: the writer is admitted
  WaitFor([&] { return w1.done() == 1; });
  EXPECT_EQ(word(&dbMonitor::nWriters), 1);
  EXPECT_EQ(word(&dbMonitor::nWaitReaders), 1);

  exclusive(w2);
  WaitFor([&] { return word(&dbMonitor::nWaitWriters) == 1; });
  end(w1);  // readers and a writer wait: one writer is admitted
  WaitFor([&] { return w2.done() == 1; });
  EXPECT_EQ(word(&dbMonitor::nWriters), 1);
  EXPECT_EQ(readers(), 0);
  // w2 was queued after r3 yet was admitted first.
  EXPECT_EQ(r3.done(), 0);
  end(w2);
  WaitFor([&] { return r3.done() == 1; });
  EXPECT_EQ(readers(), 1);
  end(r3);
  WaitFor([&] { return r3.done() == 2; });
  EXPECT_EQ(readers(), 0);
  EXPECT_EQ(word(&dbMonitor::nWriters), 0);
}

TEST_F(Locks, TheOnlyReaderUpgradesAtOnceAndASecondReaderWaitsForTheUpgrade) {
  // Called on the test thread: as the only reader it upgrades at once, with no wait.
  db->beginTransaction(dbDatabase::dbSharedLock);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  EXPECT_EQ(word(&dbMonitor::nWriters), 1);
  EXPECT_EQ(readers(), 0);
  db->commit();

  Actor other;
  db->beginTransaction(dbDatabase::dbSharedLock);
  shared(other);
  WaitFor([&] { return other.done() == 1; });
  Actor upgrader;
  // The upgrader takes a shared lock and then asks for exclusive. Its task does not return, so
  // done() stays 0 until the upgrade is granted.
  upgrader.post([this] {
    db->beginTransaction(dbDatabase::dbSharedLock);
    db->beginTransaction(dbDatabase::dbExclusiveLock);
  });
  WaitFor([&] { return word(&dbMonitor::waitForUpgrade) == 1; });
  db->commit();
  // The test thread's commit leaves two readers, other and the upgrader, so the upgrade still
  // waits.
  EXPECT_EQ(upgrader.done(), 0);
  end(other);  // the upgrader is the last reader: it becomes the writer
  WaitFor([&] { return upgrader.done() == 1; });
  EXPECT_EQ(word(&dbMonitor::nWriters), 1);
  EXPECT_EQ(word(&dbMonitor::waitForUpgrade), 0);
  end(upgrader);
  WaitFor([&] { return upgrader.done() == 2; });
}

TEST_F(Locks, ACommitWithNothingModifiedOnlyReleasesTheLocks) {
  // A commit with no changes must leave both the generation and the header's current root as they
  // were.
  uint32_t generation = word(&dbMonitor::transactionGeneration);
  int32_t curr = db->getHeader()->curr;
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  db->commit();
  EXPECT_EQ(word(&dbMonitor::transactionGeneration), generation);
  EXPECT_EQ(db->getHeader()->curr, curr);
  EXPECT_EQ(word(&dbMonitor::nWriters), 0);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  db->allocateRow(20);
  db->commit();
  EXPECT_EQ(word(&dbMonitor::transactionGeneration), generation + 1);
  // A real commit switches the current root between 0 and 1: a curr of 0 becomes 1, and 1 becomes
  // 0.
  EXPECT_EQ(db->getHeader()->curr, 1 - curr);
}

TEST_F(Locks, AnotherProcessHoldingTheWriteLockIsWaitedForAndAKilledOneIsNot) {
  Child c({HelperPath()});
  // The helper process opens the same file under the same name, so the two processes share the
  // lock state.
  c.send("open " + name.str() + " " + dir.file("l.odb") + " 1");
  c.expect("opened");
  c.send("hold");
  c.expect("holding");
  Actor me;
  exclusive(me);
  WaitFor([&] { return word(&dbMonitor::nWaitWriters) == 1; });
  c.send("release");
  c.expect("released");
  WaitFor([&] { return me.done() == 1; });
  end(me);
  WaitFor([&] { return me.done() == 2; });

  c.send("hold");
  c.expect("holding");
  exclusive(me);
  WaitFor([&] { return word(&dbMonitor::nWaitWriters) == 1; });
  c.kill9();
  c.wait();
  // Task counts for me: 1 is the first exclusive lock, 2 its commit, and 3 the lock that is
  // granted once the dead holder's lock is taken back.
  WaitFor([&] { return me.done() == 3; });  // taken back from the dead process
  EXPECT_EQ(word(&dbMonitor::nWriters), 1);
  end(me);
  WaitFor([&] { return me.done() == 4; });
}

TEST_F(Locks, AKilledHolderIsKnownDeadEvenWhenItsPidIsInUseAgain) {
  Child c({HelperPath()});
  c.send("open " + name.str() + " " + dir.file("l.odb") + " 1");
  c.expect("opened");
  c.send("hold");
  c.expect("holding");
  // Read before the kill so the matching process slot can be found afterwards.
  int pid = c.pid();
  c.kill9();
  c.wait();
  // Another process now has the dead holder's pid (here: the first process
  // of the system, which never goes away).
  auto* slots = reinterpret_cast<dbMonitorExtension*>(reinterpret_cast<char*>(m) + sizeof(dbMonitor) +
                                                      dbDirtyPageBitmapSize);
  // Guards the slot address worked out above: if no slot has the dead pid, the rewrite never
  // happened and the test would prove nothing.
  bool found = false;
  for (dbProcessSlot& s : slots->slots) {
    if (s.pid == pid) {
      s.pid = 1;
      found = true;
    }
  }
  ASSERT_TRUE(found);
  Actor me;
  exclusive(me);
  WaitFor([&] { return me.done() == 1; });
  EXPECT_EQ(word(&dbMonitor::nWriters), 1);
  end(me);
  WaitFor([&] { return me.done() == 2; });
}

TEST_F(Locks, AKilledReaderIsTakenBackAndTheWriterWaitingForItAdmitted) {
  Child c({HelperPath()});
  c.send("open " + name.str() + " " + dir.file("l.odb") + " 1");
  c.expect("opened");
  c.send("read");
  c.expect("reading");
  // lockedReaderCount includes the other process's shared lock.
  EXPECT_EQ(readers(), 1);
  Actor me;
  exclusive(me);
  WaitFor([&] { return word(&dbMonitor::nWaitWriters) == 1; });
  EXPECT_EQ(me.done(), 0);
  c.kill9();
  c.wait();
  WaitFor([&] { return me.done() == 1; });
  EXPECT_EQ(readers(), 0);
  EXPECT_EQ(word(&dbMonitor::nWriters), 1);
  end(me);
  WaitFor([&] { return me.done() == 2; });
}

TEST_F(Locks, ReadersComingAndGoingWhileWritersCommitNeverSeeAHalfCommit) {
  // Each commit raises both words of one record; a reader that came in while
  // a writer was at work, or while a commit was half done, would find them
  // apart. Every thread keeps its own context.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  // A record header followed by two uint32_t counters, both set to zero and committed before any
  // thread starts.
  oid_t row = db->allocateRow(sizeof(dbRecord) + 2 * sizeof(uint32_t));
  std::memset(db->putRow(row) + 1, 0, 2 * sizeof(uint32_t));
  db->commit();
  // Writers take the counters through put() and readers through get(); both skip the record
  // header.
  auto words = [&](bool write) {
    byte* at = write ? db->put(row) : db->get(row);
    return reinterpret_cast<uint32_t*>(at + sizeof(dbRecord));
  };
  constexpr int kWriters = 2, kCommits = 40, kReaders = 4;
  // writing counts the writers still running; readers keep looping until it reaches 0.
  std::atomic<int> writing{kWriters}, torn{0}, reads{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; i++)
    threads.emplace_back([&] {
      for (int k = 0; k < kCommits; k++) {
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        uint32_t* w = words(true);
        w[0] += 1;
        // The yield between the two increments widens the moment in which they differ inside an
        // open transaction.
        std::this_thread::yield();
        w[1] += 1;
        db->commit();
      }
      writing -= 1;
    });
  for (int i = 0; i < kReaders; i++)
    threads.emplace_back([&] {
      // At least a few reads each, however soon the writers end.
      for (int n = 0; n < 50 || writing.load() > 0; n++) {
        db->beginTransaction(dbDatabase::dbSharedLock);
        const uint32_t* w = words(false);
        uint32_t first = w[0];
        std::this_thread::yield();
        if (w[1] != first) torn += 1;
        db->commit();
        reads += 1;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(reads.load(), kReaders * 50);
  db->beginTransaction(dbDatabase::dbSharedLock);
  // Two writers with 40 commits each, one increment per commit, should leave both counters at 80.
  EXPECT_EQ(words(false)[0], uint32_t(kWriters * kCommits));
  EXPECT_EQ(words(false)[1], uint32_t(kWriters * kCommits));
  db->commit();
  EXPECT_EQ(readers(), 0);
  EXPECT_EQ(word(&dbMonitor::nWriters), 0);
}

TEST_F(Locks, ALiveSlowWriterIsNeverPresumedDead) {
  // A short lock wait: the waiter polls many times while the holder, alive,
  // keeps the lock; its work is not undone under it.
  dbDatabase impatient(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  // impatient is a second context in this process, opened with its own last argument; the waiter's
  // polling is checked through it.
  ASSERT_TRUE(impatient.open(name.c_str(), dir.file("l.odb").c_str(), 1));
  Child c({HelperPath()});
  c.send("open " + name.str() + " " + dir.file("l.odb") + " 1");
  c.expect("opened");
  c.send("init");
  c.expect("table");
  c.send("insert 5 1");  // holds the write lock with uncommitted rows
  c.expect("inserted");
  Actor me;
  // Blocks, because the child holds the write lock with uncommitted rows.
  me.post([&] { impatient.beginTransaction(dbDatabase::dbSharedLock); });
  WaitFor([&] { return word(&dbMonitor::nWaitReaders) == 1; });
  // Recorded so that any recovery run while the waiter polls would show up as a change.
  uint32_t before = word(&dbMonitor::lastRecoveryTick);
  // Let the waiter time out a number of times (each poll checks liveness).
  c.send("users");
  c.expect("users");
  EXPECT_EQ(me.done(), 0);
  EXPECT_EQ(word(&dbMonitor::nWriters), 1);
  EXPECT_EQ(word(&dbMonitor::lastRecoveryTick), before);
  c.send("commit");
  c.expect("committed");
  WaitFor([&] { return me.done() == 1; });
  me.post([&] {
    // Runs on the same actor thread that opened the shared transaction in the first task, and the
    // commit below ends that transaction.
    TableCheck t = CheckDatabase(impatient);
    EXPECT_EQ(t.problem, "");
    EXPECT_EQ(t.nRows, 5u);
    impatient.commit();
  });
  WaitFor([&] { return me.done() == 2; });
}

TEST_F(Locks, AKilledHolderOfTheConcurrentUpdateLockIsTakenBackToo) {
  dbDatabase updater(dbDatabase::dbConcurrentUpdate, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(updater.open(name.c_str(), dir.file("l.odb").c_str()));
  Child c({HelperPath()});
  // The child opens as a concurrent updater, so its hold takes the update lock.
  c.send("open " + name.str() + " " + dir.file("l.odb") + " 3");
  c.expect("opened");
  c.send("hold");  // a transaction of a concurrent updater: the update lock
  c.expect("holding");
  Actor me;
  // Not synchronised with the kill: the request may come before or after the child dies, and
  // either way it must finish.
  me.post([&] { updater.beginTransaction(dbDatabase::dbExclusiveLock); });
  c.kill9();
  c.wait();
  WaitFor([&] { return me.done() == 1; });
  me.post([&] {
    // Allocating and committing shows the taken-back lock is fully usable and not merely granted.
    updater.allocateRow(64);
    updater.commit();
  });
  WaitFor([&] { return me.done() == 2; });
}

using LocksDeath = Locks;

TEST_F(LocksDeath, AWriteLockTakenOverByAnotherClientIsClass9) {
  // The threadsafe style re-runs the test binary for each death check, so a forked child never
  // inherits the fixture's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto revoked = [this] {
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    m->owner += 1;  // as if another client had taken the lock meanwhile
    db->commit();
  };
  // Only the death-test child runs the lambda, so the fixture's monitor in this process is left
  // untouched.
  EXPECT_DEATH(revoked(), "Lock is revoked by some other client");
}

TEST_F(LocksDeath, TwoReadersUpgradingAtOnceEndWithClass7) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The Actor is never destroyed, because the process ends inside the lambda.
  auto race = [this] {
    Actor first;
    db->beginTransaction(dbDatabase::dbSharedLock);
    first.post([this] {
      db->beginTransaction(dbDatabase::dbSharedLock);
      db->beginTransaction(dbDatabase::dbExclusiveLock);
    });
    // The second request conflicts only once the first reader is already waiting to upgrade.
    WaitFor([&] { return word(&dbMonitor::waitForUpgrade) == 1; });
    db->beginTransaction(dbDatabase::dbExclusiveLock);
  };
  EXPECT_DEATH(race(), "Deadlock is caused by upgrading shared locks to exclusive");
}

}  // namespace
