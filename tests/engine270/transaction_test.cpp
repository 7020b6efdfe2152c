// Several threads of one process on one database, each with its own context:
// inserts, updates (some to a new hashed key) and removals committed or rolled
// back, lookups through the hash and the tree indices and scans of the whole
// table (split over worker threads) while the others commit, and threads that
// live for a transaction or two. Each thread knows what it committed and
// checks that it finds exactly that; at the end, and after a reopen, every
// record and every index agree with what all of them committed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine270/cursor.h"
#include "engine270/table.h"
#include "tests/engine270/testutil.h"

namespace {

struct Item {
  int32_t key;
  int32_t owner;
  int32_t version;
  const char* name;  // "k<key>v<version>"
  DB_CLASS(Item, DB_FIELD(key, dbHashed), DB_FIELD(owner), DB_FIELD(version, dbIndexed),
           DB_FIELD(name, dbIndexed));
};

}  // namespace

DB_REGISTER(Item);

namespace {

constexpr int kThreads = 4;
constexpr int kReaders = 2;
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 30;  // every step is many times slower there
#else
constexpr int kRounds = 150;
#endif
// Rows of no thread, so that a scan of the whole table is split over workers.
constexpr int kBaseRows = 1200;
constexpr int kBaseOwner = -1;

std::string NameOf(int32_t key, int32_t version) {
  return "k" + std::to_string(key) + "v" + std::to_string(version);
}

// What one thread has committed: key -> version.
using Model = std::map<int32_t, int32_t>;

class SharedDatabase : public ::testing::Test {
 protected:
  void Open() {
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, dbDefaultInitDatabaseSize,
                                      dbDefaultExtensionQuantum, 4096, kThreads);
    dbUseClasses(*db, {&Item::dbDescriptor});
    ASSERT_TRUE(db->open(name.c_str(), dir.file("t.odb").c_str()));
  }

  // Differences between what the database holds for `owner` and `model`,
  // found through the hash index, the tree indices and a scan; empty when
  // they agree. Runs in a read transaction of its own.
  std::string Check(int32_t owner, const Model& model, bool lookupEvery) {
    std::string problems;
    auto problem = [&](const std::string& what) {
      if (problems.size() < 2000) problems += what + "\n";
    };
    dbCursor<Item> c;
    Model scanned;
    if (c.select(("owner = " + std::to_string(owner)).c_str()) > 0) {
      do {
        const Item* it = c.get();
        if (it->owner != owner) problem("scan: owner " + std::to_string(it->owner));
        if (NameOf(it->key, it->version) != it->name) problem("scan: name " + std::string(it->name));
        if (!scanned.emplace(it->key, it->version).second)
          problem("scan: key twice " + std::to_string(it->key));
      } while (c.next() != nullptr);
    }
    if (scanned != model)
      problem("scan: " + std::to_string(scanned.size()) + " rows, model " + std::to_string(model.size()));
    size_t i = 0;
    for (const auto& [key, version] : model) {
      if (!lookupEvery && i++ % 7 != 0) continue;
      std::string k = std::to_string(key);
      if (c.select(("key = " + k).c_str()) != 1 || c.get()->version != version || c.get()->owner != owner)
        problem("hash: key " + k);
      if (c.select(("name = '" + NameOf(key, version) + "'").c_str()) != 1 || c.get()->key != key)
        problem("tree: name of key " + k);
      if (c.select(("version = " + std::to_string(version) + " and key = " + k).c_str()) != 1)
        problem("tree: version of key " + k);
    }
    db->commit();
    return problems;
  }

  // One thread's work: kRounds transactions, each committed or rolled back,
  // each followed by a check of what the thread committed so far.
  void Worker(int t, Model& model, std::atomic<int>& failures) {
    std::mt19937 rnd(1234 + t);
    int32_t nextKey = (t + 1) * 1000000;
    for (int round = 0; round < kRounds && failures.load() == 0; round++) {
      Model changed = model;
      dbCursor<Item> u(dbCursorForUpdate);
      for (int n = 1 + int(rnd() % 5); n > 0; n--) {
        Item it{};
        it.key = nextKey++;
        it.owner = t;
        it.version = 0;
        std::string s = NameOf(it.key, 0);
        it.name = s.c_str();
        insert(it);
        changed[it.key] = 0;
      }
      if (!model.empty()) {
        auto pick = [&] {
          auto at = model.begin();
          std::advance(at, rnd() % model.size());
          return at->first;
        };
        int32_t key = pick();
        if (changed.count(key) != 0 &&
            u.select(("key = " + std::to_string(key)).c_str(), dbCursorForUpdate) == 1) {
          Item* it = u.get();
          it->version += 1;
          int32_t newKey = rnd() % 2 ? nextKey++ : key;
          it->key = newKey;
          std::string s = NameOf(newKey, it->version);
          it->name = s.c_str();
          u.update();
          changed.erase(key);
          changed[newKey] = it->version;
        }
        key = pick();
        if (rnd() % 2 == 0 && changed.count(key) != 0 &&
            u.select(("key = " + std::to_string(key)).c_str(), dbCursorForUpdate) == 1) {
          u.removeAllSelected();
          changed.erase(key);
        }
      }
      if (rnd() % 4 == 0) {
        db->rollback();
      } else {
        db->commit();
        model = changed;
      }
      std::string problems = Check(t, model, round % 10 == 0);
      if (round % 5 == 0) {
        // The whole table as one snapshot: the table's count, the chain and
        // a scan split over the workers agree.
        dbCursor<Item> all;
        uint32_t rows = all.select();
        uint32_t walked = 0;
        if (rows != 0) {
          do walked++;
          while (all.next() != nullptr);
        }
        dbCursor<Item> scan;
        uint32_t found = scan.select("owner >= -1");
        if (walked != rows || found != rows)
          problems += "table: " + std::to_string(rows) + " rows, walked " + std::to_string(walked) +
                      ", scanned " + std::to_string(found) + "\n";
        db->commit();
      }
      if (!problems.empty()) {
        ADD_FAILURE() << "thread " << t << ", round " << round << ":\n" << problems;
        failures += 1;
      }
    }
  }

  // A thread that only reads, for as long as the others write: each read
  // transaction counts the table and looks a record up. Readers waiting while
  // a thread commits come in as soon as the commit is durable.
  void Reader(const std::atomic<int>& writing, std::atomic<int>& failures) {
    std::mt19937 rnd(99);
    while (writing.load() > 0 && failures.load() == 0) {
      dbCursor<Item> all;
      uint32_t rows = all.select();
      uint32_t walked = 0;
      if (rows != 0) {
        do walked++;
        while (all.next() != nullptr);
      }
      int32_t key = int32_t(rnd() % kBaseRows);
      dbCursor<Item> one;
      bool found = one.select(("key = " + std::to_string(key)).c_str()) == 1 && one.get()->key == key;
      db->commit();
      if (walked != rows || !found) {
        ADD_FAILURE() << "reader: " << rows << " rows, walked " << walked << ", key " << key
                      << (found ? " found" : " not found");
        failures += 1;
      }
    }
  }

  enginetest::TempDir dir;
  enginetest::DbName name;
  std::unique_ptr<dbDatabase> db;
};

TEST_F(SharedDatabase, ThreadsCommittingAndReadingKeepEveryCommittedRecord) {
  Open();
  Model base;
  for (int i = 0; i < kBaseRows; i++) {
    Item it{};
    it.key = i;
    it.owner = kBaseOwner;
    std::string s = NameOf(i, 0);
    it.name = s.c_str();
    insert(it);
    base[i] = 0;
  }
  db->commit();

  std::vector<Model> models(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  std::atomic<int> writing{kThreads};
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      Worker(t, models[t], failures);
      writing -= 1;
    });
  for (int r = 0; r < kReaders; r++) threads.emplace_back([&] { Reader(writing, failures); });
  // Threads that live for one transaction or two, each with a context of its
  // own: lookups through both indices and a shared query, and an insert rolled
  // back.
  for (int r = 0; r < 2; r++)
    threads.emplace_back([&, r] {
      for (int i = 0; writing.load() > 0 && failures.load() == 0; i++) {
        std::thread([&, r, i] {
          static dbQuery shared("owner = -1 and key < 5 order by name");
          int32_t key = int32_t((i * 37 + r) % kBaseRows);
          dbCursor<Item> one;
          bool hashed = one.select(("key = " + std::to_string(key)).c_str()) == 1;
          bool named = one.select(("name = '" + NameOf(key, 0) + "'").c_str()) == 1;
          uint32_t first = one.select(shared);
          db->commit();
          if (!hashed || !named || first != 5) {
            ADD_FAILURE() << "short-lived thread: key " << key << (hashed ? "" : " not hashed")
                          << (named ? "" : " not named") << ", " << first << " of the first 5";
            failures += 1;
          }
          if (i % 3 == 0) {
            Item it{};
            it.key = -5 - r;
            it.owner = -100;
            it.name = "gone";
            insert(it);
            db->rollback();
          }
        }).join();
      }
    });
  for (std::thread& th : threads) th.join();
  ASSERT_EQ(failures.load(), 0);

  auto checkAll = [&](const char* when) {
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(Check(t, models[t], true), "") << when << ", thread " << t;
    EXPECT_EQ(Check(kBaseOwner, base, true), "") << when;
    size_t total = base.size();
    for (const Model& m : models) total += m.size();
    dbCursor<Item> all;
    EXPECT_EQ(all.select(), total) << when;
    // Storage as well: every object's space is marked in use, no two
    // overlap, nothing else is marked, the free ids chain within bounds.
    EXPECT_EQ(enginetest::CheckDatabase(*db).problem, "") << when;
    db->commit();
  };
  checkAll("after the threads");
  db->close();
  db.reset();
  Open();
  checkAll("after a reopen");
  db->close();
}

}  // namespace
