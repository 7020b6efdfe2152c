// Cursors over a database file: walking selections across segment borders,
// the all-records mode, at(), duplicate elimination, sorting, updates and
// removals through a cursor with the indices kept right, and the reset that
// ends every transaction.
#include "engine270/cursor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine270/table.h"
#include "tests/engine270/testutil.h"

namespace {

struct Row {
  const char* name;
  int32_t n;
  int32_t group;
  DB_CLASS(Row, DB_FIELD(name, dbIndexed), DB_FIELD(n, dbHashed), DB_FIELD(group));
};

}  // namespace

DB_REGISTER(Row);

namespace {

// The process may not write its files past `limit` bytes (a full disk, as
// the file sees it) until lift() or the end of the scope.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &old_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &prev_);
  }
  ~FileSizeLimit() {
    lift();
    sigaction(SIGXFSZ, &prev_, nullptr);
  }
  bool set(uint64_t limit) {
    struct rlimit small = old_;
    small.rlim_cur = rlim_t(limit);
    return setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  void lift() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  struct rlimit old_ = {};
  struct sigaction prev_ = {};
};

class Cursors : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<dbDatabase>();
    dbUseClasses(*db, {&Row::dbDescriptor});
    enginetest::CaptureErrors(*db);
    ASSERT_TRUE(db->open(name.c_str(), dir.file("c.odb").c_str()));
  }
  void TearDown() override { db->close(); }
  std::vector<oid_t> Fill(int count, int groups = 3) {
    std::vector<oid_t> ids;
    for (int i = 0; i < count; i++) {
      Row r{};
      std::string s = "r" + std::to_string(100000 + (i * 7919) % count);
      r.name = s.c_str();
      r.n = i;
      r.group = i % groups;
      ids.push_back(insert(r).getOid());
    }
    db->commit();
    return ids;
  }
  // 3000 rows of some 45 bytes each (n from 1000), to fill a disk: what a
  // full disk refuses throws out of it.
  void InsertLongRows(const std::string& prefix = "n") {
    for (int i = 0; i < 3000; i++) {
      Row r{};
      std::string s = prefix + std::to_string(i) + std::string(40, 'y');
      r.name = s.c_str();
      r.n = 1000 + i;
      insert(r);
    }
  }
  // `db`, made by the caller, lays out `file` with 20 rows and opens it again
  // with `delay`; from then on the file may grow by `room` bytes only.
  ::testing::AssertionResult OpenWithTwentyRows(const enginetest::DbName& n, const std::string& file,
                                                uint32_t delay, FileSizeLimit& limit, size_t room) {
    if (!db->open(n.c_str(), file.c_str(), dbDatabase::dbWaitForever, delay))
      return ::testing::AssertionFailure() << "the first open failed";
    Fill(20);
    db->close();
    if (!db->open(n.c_str(), file.c_str(), dbDatabase::dbWaitForever, delay))
      return ::testing::AssertionFailure() << "the second open failed";
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return ::testing::AssertionFailure() << "no file";
    if (!limit.set(uint64_t(st.st_size) + room)) return ::testing::AssertionFailure() << "no file-size limit";
    return ::testing::AssertionSuccess();
  }
  // All rows, and those of them InsertLongRows added, in one transaction.
  std::pair<uint32_t, uint32_t> Counts() {
    std::pair<uint32_t, uint32_t> counts;
    {
      dbCursor<Row> c;
      counts.first = c.select();
      counts.second = c.select("n >= 1000");
    }
    db->commit();
    return counts;
  }
  // Back on the fixture's own file, for the tests that made their own.
  void ReopenTheFixturesDatabase() {
    db = std::make_unique<dbDatabase>();
    dbUseClasses(*db, {&Row::dbDescriptor});
    ASSERT_TRUE(db->open(name.c_str(), dir.file("c.odb").c_str()));
  }
  template <class F>
  std::vector<oid_t> Walk(dbCursor<Row>& c, F step) {
    std::vector<oid_t> ids;
    if (c.getNumberOfRecords() == 0) return ids;
    do {
      ids.push_back(c.currentId());
    } while (step());
    return ids;
  }

  enginetest::TempDir dir;
  enginetest::DbName name;
  std::unique_ptr<dbDatabase> db;
};

TEST_F(Cursors, EmptyTableSelectsNothing) {
  dbCursor<Row> c;
  EXPECT_EQ(c.select(), 0u);
  EXPECT_EQ(c.next(), nullptr);
  EXPECT_EQ(c.currentId(), 0u);
  EXPECT_EQ(c.select("n > 0"), 0u);
  EXPECT_EQ(c.next(), nullptr);
  db->commit();
}

TEST_F(Cursors, WalksAcrossSegmentBordersBothWays) {
  std::vector<oid_t> ids = Fill(2100);
  dbCursor<Row> c;
  // A condition no index serves: a selection of 2100 ids in three segments.
  ASSERT_EQ(c.select("group >= 0"), 2100u);
  EXPECT_EQ(c.selection.first->nRows, 1024u);
  EXPECT_EQ(c.selection.first->next->nRows, 1024u);
  EXPECT_EQ(c.selection.last->nRows, 52u);
  EXPECT_EQ(c.get()->n, 0);  // prefetched
  EXPECT_EQ(Walk(c, [&] { return c.next() != nullptr; }), ids);
  // next at the end keeps the last record.
  EXPECT_EQ(c.next(), nullptr);
  EXPECT_EQ(c.get()->n, 2099);
  std::vector<oid_t> back = Walk(c, [&] { return c.prev() != nullptr; });
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, ids);
  EXPECT_EQ(c.last()->n, 2099);
  EXPECT_EQ(c.first()->n, 0);

  // The all-records mode walks the chain and keeps no selection.
  ASSERT_EQ(c.select(), 2100u);
  EXPECT_TRUE(c.allRecords);
  EXPECT_EQ(c.selection.first, nullptr);
  EXPECT_EQ(Walk(c, [&] { return c.next() != nullptr; }), ids);
  EXPECT_EQ(c.last()->n, 2099);
  EXPECT_EQ(c.prev()->n, 2098);
  db->commit();
}

// An ORDER BY on the tree-indexed field without a condition copies the tree's
// nodes into the selection a block at a time: both directions, every limit
// around the node and segment sizes.
TEST_F(Cursors, OrderedWalksOfTheWholeTreeHonourTheLimit) {
  std::vector<oid_t> ids = Fill(2100);
  std::vector<std::pair<std::string, oid_t>> byName;
  {
    dbCursor<Row> all;
    all.select();
    do byName.push_back({all.get()->name, all.currentId()});
    while (all.next() != nullptr);
  }
  std::sort(byName.begin(), byName.end());
  for (bool desc : {false, true}) {
    std::vector<oid_t> want;
    for (auto& [name, id] : byName) want.push_back(id);
    if (desc) std::reverse(want.begin(), want.end());
    for (uint32_t limit :
         {1u, 50u, 124u, 125u, 126u, 1024u, 1025u, 2099u, 2100u, dbAnyCursor::defaultLimit}) {
      dbCursor<Row> c;
      c.limit = limit;
      uint32_t n = c.select(desc ? "order by name desc" : "order by name");
      size_t expect = std::min<size_t>(limit, want.size());
      ASSERT_EQ(n, expect) << limit << (desc ? " desc" : "");
      std::vector<oid_t> got = Walk(c, [&] { return c.next() != nullptr; });
      EXPECT_EQ(got, std::vector<oid_t>(want.begin(), want.begin() + std::ptrdiff_t(expect)))
          << limit << (desc ? " desc" : "");
    }
  }
  db->commit();
}

TEST_F(Cursors, AtHoldsExactlyTheReferencedRecord) {
  std::vector<oid_t> ids = Fill(10);
  dbCursor<Row> c;
  Row* r = c.at(dbReference<Row>(ids[4]));
  EXPECT_EQ(r->n, 4);
  EXPECT_EQ(c.getNumberOfRecords(), 1u);
  EXPECT_EQ(c.currentReference().getOid(), ids[4]);
  EXPECT_EQ(c.next(), nullptr);
  db->commit();
}

TEST_F(Cursors, CommitAndRollbackLeaveCursorsEmpty) {
  Fill(5);
  dbCursor<Row> a, b;
  a.select();
  b.select("n = 3");
  EXPECT_EQ(b.get()->n, 3);
  db->commit();
  EXPECT_EQ(a.currentId(), 0u);
  EXPECT_EQ(b.currentId(), 0u);
  EXPECT_EQ(b.getNumberOfRecords(), 0u);
  EXPECT_EQ(a.next(), nullptr);
  dbCursor<Row> u(dbCursorForUpdate);
  u.select("n = 1");
  db->rollback();
  EXPECT_EQ(u.currentId(), 0u);
  EXPECT_EQ(u.getNumberOfRecords(), 0u);
}

TEST_F(Cursors, DuplicateEliminationAndLimit) {
  Fill(3);
  dbCursor<Row> c;
  c.select();
  c.reset();
  c.db = db.get();
  c.setDuplicateElimination();
  EXPECT_TRUE(c.add(9000));
  EXPECT_TRUE(c.add(9000));  // offered again: not stored, collection goes on
  EXPECT_TRUE(c.add(9001));
  EXPECT_EQ(c.selection.ids(), (std::vector<oid_t>{9000, 9001}));
  c.reset();
  c.limit = 1;
  c.setDuplicateElimination();
  EXPECT_FALSE(c.eliminateDuplicates);
  EXPECT_FALSE(c.add(9000));  // the limit is reached with this id
  EXPECT_FALSE(c.add(9001));
  EXPECT_EQ(c.getNumberOfRecords(), 1u);
  c.reset();
  c.limit = 2;
  EXPECT_EQ(c.select("group >= 0"), 2u);
  db->commit();
}

TEST_F(Cursors, SortOrdersByEveryKeyAndKeepsEqualOnes) {
  std::vector<oid_t> ids = Fill(3000, 7);
  dbCursor<Row> c;
  ASSERT_EQ(c.select("group >= 0 order by group desc, name"), 3000u);
  std::vector<oid_t> got = c.selection.ids();
  std::vector<Row> rows;
  for (oid_t id : got) {
    Row r{};
    fetchRecord(db.get(), &Row::dbDescriptor, id, &r);
    rows.push_back(r);
  }
  for (size_t i = 1; i < rows.size(); i++) {
    ASSERT_GE(rows[i - 1].group, rows[i].group);
    if (rows[i - 1].group == rows[i].group) {
      ASSERT_LT(std::string(rows[i - 1].name), std::string(rows[i].name));
    }
  }
  std::vector<oid_t> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, ids);
  // All keys equal: every id stays.
  ASSERT_EQ(c.select("group = 1 order by group"), 429u);
  std::vector<oid_t> equal = c.selection.ids();
  EXPECT_EQ(std::set<oid_t>(equal.begin(), equal.end()).size(), 429u);
  // Descending strings: reverse byte order.
  ASSERT_EQ(c.select("n < 5 order by name desc"), 5u);
  std::vector<std::string> names;
  do {
    names.push_back(c.get()->name);
  } while (c.next());
  EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend()));
  db->commit();
}

TEST_F(Cursors, ReverseKeepsEveryIdAcrossSegments) {
  dbSelection s;
  for (oid_t i = 1; i <= 2500; i++) s.add(i);
  s.reverse();
  std::vector<oid_t> got = s.ids();
  ASSERT_EQ(got.size(), 2500u);
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], oid_t(2500 - i));
  dbSelection one;
  one.add(5);
  one.sort(nullptr, nullptr, nullptr, nullptr);  // fewer than 2 ids: nothing to compare
  EXPECT_EQ(one.ids(), std::vector<oid_t>{5});
}

TEST_F(Cursors, UpdateAndRemoveThroughCursorKeepIndicesRight) {
  Fill(300);
  {
    dbCursor<Row> u(dbCursorForUpdate);
    ASSERT_EQ(u.select("group = 0"), 100u);
    do {
      u.get()->n += 1000;
      u.update();
    } while (u.next());
  }
  db->commit();
  dbCursor<Row> c;
  EXPECT_EQ(c.select("n = 3"), 0u);
  ASSERT_EQ(c.select("n = 1003"), 1u);
  EXPECT_EQ(c.get()->group, 0);
  EXPECT_EQ(c.select("n >= 1000"), 100u);
  db->commit();

  dbCursor<Row> u(dbCursorForUpdate);
  ASSERT_EQ(u.select("group = 1"), 100u);
  u.removeAllSelected();
  EXPECT_EQ(u.getNumberOfRecords(), 0u);
  EXPECT_EQ(c.select("n = 4"), 0u);  // through the hash index
  EXPECT_EQ(c.select("n = 5"), 1u);
  EXPECT_EQ(c.select("name like 'r%'"), 200u);  // through the tree
  // One record that at() holds.
  ASSERT_EQ(c.select("n = 5"), 1u);
  oid_t five = c.currentId();
  u.at(dbReference<Row>(five));
  u.selection.reset();
  u.removeAllSelected();
  EXPECT_EQ(c.select("n = 5"), 0u);
  // Everything, indices included.
  u.select();
  u.removeAllSelected();
  EXPECT_EQ(c.select(), 0u);
  EXPECT_EQ(c.select("n = 1002"), 0u);
  EXPECT_EQ(c.select("name like 'r1%'"), 0u);
  db->commit();
  Row r{};
  r.name = "new";
  r.n = 1002;
  insert(r);
  EXPECT_EQ(c.select("n = 1002"), 1u);
  EXPECT_EQ(c.select("name = 'new'"), 1u);
  db->commit();
}

TEST_F(Cursors, IdsFromTheCallerAreCheckedBeforeTheyAreFollowed) {
  std::vector<oid_t> ids = Fill(3);
  {
    dbCursor<Row> u(dbCursorForUpdate);
    u.at(dbReference<Row>(ids[1]));
    u.removeAllSelected();
  }
  db->commit();
  struct Class8 {};
  db->errorHook = [](int cls, const char*, int) {
    if (cls == dbDatabase::NullReferenceError) throw Class8{};
  };
  dbCursor<Row> c;
  EXPECT_THROW(c.at(dbReference<Row>(ids[1])), Class8);  // removed: its id is free
  db->commit();
  EXPECT_THROW(c.at(dbReference<Row>(0x7FFFFFF)), Class8);  // beyond the object index
  db->commit();
  EXPECT_THROW(c.at(dbReference<Row>(dbBitmapId)), Class8);  // an internal object
  db->commit();
  EXPECT_EQ(c.at(dbReference<Row>(ids[2]))->n, 2);
  db->commit();
}

TEST_F(Cursors, UpdatingARecordAnotherCursorRemovedTouchesNothing) {
  std::vector<oid_t> ids = Fill(3);
  dbCursor<Row> held(dbCursorForUpdate);
  ASSERT_EQ(held.select("n = 1"), 1u);
  {
    dbCursor<Row> other(dbCursorForUpdate);
    other.at(dbReference<Row>(ids[1]));
    other.removeAllSelected();
  }
  ASSERT_TRUE(held.isRemoved());
  Row r{};
  r.name = "later";
  r.n = 77;
  insert(r);  // may take the freed id
  struct Class8 {};
  db->errorHook = [](int cls, const char*, int) {
    if (cls == dbDatabase::NullReferenceError) throw Class8{};
  };
  held.get()->n = 1001;
  EXPECT_THROW(held.update(), Class8);
  db->errorHook = nullptr;
  dbCursor<Row> c;
  EXPECT_EQ(c.select("n = 77"), 1u);
  EXPECT_EQ(c.select("n = 1001"), 0u);
  db->commit();
}

TEST_F(Cursors, WalksEndAtTheTablesLastRecord) {
  std::vector<oid_t> ids = Fill(3);
  // An insert writes the old last record's next word in place; whoever reads
  // the committed state must stop at the table's last record.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  reinterpret_cast<dbRecord*>(db->get(ids[2]))->next = 0x7FFFFF;
  dbCursor<Row> c;
  EXPECT_EQ(c.select("group >= 0"), 3u);
  EXPECT_EQ(c.select(), 3u);
  EXPECT_EQ(Walk(c, [&] { return c.next() != nullptr; }), ids);
  db->rollback();
}

// Two cursors of one transaction: what one of them removes, the other's walk
// passes over, in the all-records mode (the table's chain) as in a selection;
// a move never lands on a removed record, and a record inserted meanwhile
// that takes a removed record's id is not taken for it.
TEST_F(Cursors, WalksPassOverWhatAnotherCursorRemoved) {
  Fill(5);  // n = 0..4 in the chain's order
  struct Case {
    const char* what;
    int on;                  // the walker stands on n = on
    std::vector<int> gone;   // the other cursor removes these, in order
    char move;               // 'n' next, 'p' prev, 'f' first then next, 'l' last then prev
    std::vector<int> seen;   // n of the records the move and the following ones reach
    bool insert = false;     // a record is inserted after the removals
    bool removeAll = false;  // the other cursor removes the whole table
  };
  const std::vector<Case> cases = {
      {"the current one, next", 2, {2}, 'n', {3, 4}},
      {"the current one, prev", 2, {2}, 'p', {1, 0}},
      {"the current one, then an insert, next", 2, {2}, 'n', {3, 4}, true},
      {"the current one, then an insert, prev", 2, {2}, 'p', {1, 0}, true},
      {"the next one", 2, {3}, 'n', {4}},
      {"the previous one", 2, {1}, 'p', {0}},
      {"the current one and the next", 2, {2, 3}, 'n', {4}},
      {"the next one and the current", 2, {3, 2}, 'n', {4}},
      {"the current one and the previous", 2, {2, 1}, 'p', {0}},
      {"the first one", 2, {0}, 'f', {1, 2, 3, 4}},
      {"the first two", 2, {0, 1}, 'f', {2, 3, 4}},
      {"the last one", 2, {4}, 'l', {3, 2, 1, 0}},
      {"the last one, standing on it, next", 4, {4}, 'n', {}},
      {"the last one, standing on it, prev", 4, {4}, 'p', {3, 2, 1, 0}},
      {"the first one, standing on it, prev", 0, {0}, 'p', {}},
      {"all the others, next", 2, {0, 1, 3, 4}, 'n', {}},
      {"all the others, prev", 2, {0, 1, 3, 4}, 'p', {}},
      {"all, first", 2, {0, 1, 2, 3, 4}, 'f', {}},
      {"all, last", 2, {4, 3, 2, 1, 0}, 'l', {}},
      {"the whole table at once, next", 2, {}, 'n', {}, false, true},
      {"the whole table at once, first", 2, {}, 'f', {}, false, true},
  };
  struct Class8 {};
  db->errorHook = [](int cls, const char*, int) {
    if (cls == dbDatabase::NullReferenceError) throw Class8{};
  };
  for (const char* condition : {"", "group >= 0"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (*condition ? " (selection)" : " (all records)"));
      dbCursor<Row> walker(dbCursorForUpdate);
      ASSERT_EQ(*condition ? walker.select(condition, dbCursorForUpdate) : walker.select(dbCursorForUpdate),
                5u);
      while (walker.get()->n != c.on) ASSERT_NE(walker.next(), nullptr);
      oid_t stood = walker.currentId();
      {
        dbCursor<Row> other(dbCursorForUpdate);
        for (int n : c.gone) {
          ASSERT_EQ(other.select(("n = " + std::to_string(n)).c_str(), dbCursorForUpdate), 1u);
          other.removeAllSelected();
        }
        if (c.removeAll) {
          other.select(dbCursorForUpdate);
          other.removeAllSelected();
        }
      }
      if (c.insert) {
        Row r{};
        r.name = "new";
        r.n = 99;
        insert(r);  // takes the id freed last
      }
      std::vector<int> seen;
      try {
        Row* at = c.move == 'n'   ? walker.next()
                  : c.move == 'p' ? walker.prev()
                  : c.move == 'f' ? walker.first()
                                  : walker.last();
        bool forward = c.move == 'n' || c.move == 'f';
        for (; at != nullptr; at = forward ? walker.next() : walker.prev()) {
          seen.push_back(at->n);
          ASSERT_LE(seen.size(), 10u);
        }
      } catch (Class8&) {
        ADD_FAILURE() << "a move reached a removed record";
      }
      EXPECT_EQ(seen, c.seen);
      if (c.seen.empty() && (c.move == 'n' || c.move == 'p')) {
        // Nowhere to go: the cursor stays where it stood, and a removed
        // record it stood on is not written through it.
        EXPECT_EQ(walker.currentId(), stood);
        bool gone = c.removeAll || std::find(c.gone.begin(), c.gone.end(), c.on) != c.gone.end();
        EXPECT_EQ(walker.isRemoved(), gone);
      }
      db->rollback();
    }
  }
  db->errorHook = nullptr;
}

// A cursor that holds a copy of a record another cursor of the transaction
// updated takes it again: its own update then keeps the other's change.
TEST_F(Cursors, AnUpdateThroughAnotherCursorIsNotLost) {
  Fill(5);
  for (const char* condition : {"", "n = 2"}) {
    SCOPED_TRACE(*condition ? "selection" : "all records");
    dbCursor<Row> a(dbCursorForUpdate);
    ASSERT_GE(*condition ? a.select(condition, dbCursorForUpdate) : a.select(dbCursorForUpdate), 1u);
    while (a.get()->n != 2) ASSERT_NE(a.next(), nullptr);
    {
      dbCursor<Row> b(dbCursorForUpdate);
      ASSERT_EQ(b.select("n = 2", dbCursorForUpdate), 1u);
      b.get()->group = 777;
      b.update();
      EXPECT_EQ(b.get()->group, 777);
    }
    EXPECT_EQ(a.get()->group, 777);
    a.get()->name = "changed";
    a.update();
    db->commit();

    dbCursor<Row> check;
    ASSERT_EQ(check.select("n = 2"), 1u);
    EXPECT_EQ(check.get()->group, 777);
    EXPECT_STREQ(check.get()->name, "changed");
    EXPECT_EQ(check.select("name = 'changed'"), 1u);  // the tree index too
    db->commit();
    // Back as it was for the next round.
    dbCursor<Row> u(dbCursorForUpdate);
    ASSERT_EQ(u.select("n = 2", dbCursorForUpdate), 1u);
    u.get()->group = 2;
    u.get()->name = "r2";
    u.update();
    db->commit();
  }
}

// One cursor walks (the table's chain, a selection, ORDER BY through the tree
// either way, a sorted selection; forwards and backwards) while another cursor
// of the transaction removes records, the current one among them, and writes
// new names and groups into others, records are inserted (taking freed ids)
// and the walker updates what it stands on: the walk reaches, once and in its
// order, every record not removed before it got there, and the indices agree
// with the records afterwards.
TEST_F(Cursors, AWalkWhileAnotherCursorRemovesAndUpdatesStaysInOrder) {
  const char* modes[] = {"", "group >= 0", "order by name", "order by name desc", "n >= 0 order by n"};
  for (int seed = 0; seed < 12; seed++) {
    for (const char* mode : modes) {
      for (bool backwards : {false, true}) {
        SCOPED_TRACE(std::string(*mode ? mode : "all records") + (backwards ? ", backwards" : "") + ", seed " +
                     std::to_string(seed));
        {
          dbCursor<Row> all(dbCursorForUpdate);
          if (all.select(dbCursorForUpdate) != 0) all.removeAllSelected();
        }
        Fill(12);
        std::mt19937 rnd(seed);
        dbCursor<Row> walker(dbCursorForUpdate);
        auto select = [&] { return *mode ? walker.select(mode, dbCursorForUpdate) : walker.select(dbCursorForUpdate); };
        auto start = [&] { return backwards ? walker.last() : walker.first(); };
        auto step = [&] { return backwards ? walker.prev() : walker.next(); };
        ASSERT_EQ(select(), 12u);
        std::vector<int> order;
        for (Row* r = start(); r != nullptr; r = step()) order.push_back(r->n);
        ASSERT_EQ(order.size(), 12u);

        std::set<int> gone;
        std::vector<int> seen;
        int nextNew = 100;
        for (Row* r = start(); r != nullptr; r = step()) {
          seen.push_back(r->n);
          ASSERT_LE(seen.size(), 12u);
          for (int k = int(rnd() % 3); k > 0; k--) {
            int victim = order[rnd() % order.size()];
            if (gone.count(victim) != 0) continue;
            dbCursor<Row> other(dbCursorForUpdate);
            ASSERT_EQ(other.select(("n = " + std::to_string(victim)).c_str(), dbCursorForUpdate), 1u);
            if (rnd() % 2 == 0) {
              other.removeAllSelected();
              gone.insert(victim);
            } else {
              std::string name = "o" + std::to_string(rnd() % 100);
              other.get()->name = name.c_str();
              other.get()->group = 50 + int(rnd() % 5);
              other.update();
            }
          }
          if (rnd() % 3 == 0) {
            Row fresh{};
            std::string name = "new" + std::to_string(nextNew);
            fresh.name = name.c_str();
            fresh.n = nextNew++;
            insert(fresh);
          }
          if (!walker.isRemoved() && rnd() % 3 == 0) {
            std::string name = "w" + std::to_string(rnd() % 1000);
            walker.get()->name = name.c_str();
            walker.update();
          }
        }
        // What was seen is `order` without records removed before the walk
        // reached them.
        size_t at = 0;
        for (int n : seen) {
          while (at < order.size() && order[at] != n) {
            EXPECT_EQ(gone.count(order[at]), 1u) << "passed over " << order[at];
            at++;
          }
          ASSERT_LT(at, order.size()) << n << " reached out of order";
          at++;
        }
        for (; at < order.size(); at++) EXPECT_EQ(gone.count(order[at]), 1u) << "never reached " << order[at];

        EXPECT_EQ(enginetest::CheckDatabase(*db).problem, "");
        dbCursor<Row> all;
        std::vector<std::pair<std::string, int>> records;
        if (all.select() != 0) {
          do records.emplace_back(all.get()->name, all.get()->n);
          while (all.next() != nullptr);
        }
        EXPECT_EQ(records.size(), 12 - gone.size() + (nextNew - 100));
        for (const auto& [name, n] : records) {
          dbCursor<Row> c;
          EXPECT_EQ(c.select(("n = " + std::to_string(n)).c_str()), 1u) << n;
          EXPECT_GE(c.select(("name = '" + name + "'").c_str()), 1u) << name;
        }
        db->commit();
        if (HasFailure()) return;
      }
    }
  }
}

// Another cursor empties the table while a walker stands on a record, and
// records are inserted after: the walker reaches none of them, its update is
// refused, and the inserted records are all there. A walker's own removal
// rolled back gives every record back to the next select. An update of the
// hashed and the tree-indexed field through another cursor reaches the
// walker's copy, and the walker's own update keeps it and the indices right.
TEST_F(Cursors, TableWideRemovalRollbackAndIndexedUpdatesThroughAnotherCursor) {
  Fill(6);
  for (const char* mode : {"", "group >= 0", "order by name", "order by name desc"}) {
    SCOPED_TRACE(*mode ? mode : "all records");
    dbCursor<Row> walker(dbCursorForUpdate);
    auto select = [&] { return *mode ? walker.select(mode, dbCursorForUpdate) : walker.select(dbCursorForUpdate); };
    ASSERT_EQ(select(), 6u);
    walker.next();
    walker.next();
    {
      dbCursor<Row> other(dbCursorForUpdate);
      other.select(dbCursorForUpdate);
      other.removeAllSelected();
    }
    for (int i = 0; i < 4; i++) {
      Row r{};
      r.name = "fresh";
      r.n = 50 + i;
      insert(r);
    }
    EXPECT_TRUE(walker.isRemoved());
    EXPECT_EQ(walker.next(), nullptr);
    EXPECT_EQ(walker.prev(), nullptr);
    struct Class8 {};
    db->errorHook = [](int cls, const char*, int) {
      if (cls == dbDatabase::NullReferenceError) throw Class8{};
    };
    EXPECT_THROW(walker.update(), Class8);
    enginetest::CaptureErrors(*db);
    EXPECT_EQ(walker.first(), nullptr);
    EXPECT_EQ(walker.last(), nullptr);
    dbCursor<Row> check;
    EXPECT_EQ(check.select("name = 'fresh'"), 4u);
    EXPECT_EQ(enginetest::CheckDatabase(*db).problem, "");
    db->rollback();

    ASSERT_EQ(select(), 6u);
    walker.removeAllSelected();
    db->rollback();
    ASSERT_EQ(select(), 6u);
    int walked = 1;
    while (walker.next() != nullptr) walked++;
    EXPECT_EQ(walked, 6);

    ASSERT_EQ(select(), 6u);
    walker.next();
    const int n = walker.get()->n;
    const std::string name = walker.get()->name;
    {
      dbCursor<Row> other(dbCursorForUpdate);
      ASSERT_EQ(other.select(("n = " + std::to_string(n)).c_str(), dbCursorForUpdate), 1u);
      other.get()->n = 1000;
      other.get()->name = "renamed";
      other.update();
    }
    EXPECT_EQ(walker.get()->n, 1000);
    EXPECT_STREQ(walker.get()->name, "renamed");
    walker.get()->group = 9;
    walker.update();
    walked = 2;
    while (walker.next() != nullptr) walked++;
    EXPECT_EQ(walked, 6);
    db->commit();
    EXPECT_EQ(check.select("n = 1000 and name = 'renamed' and group = 9"), 1u);
    EXPECT_EQ(check.select("name = 'renamed'"), 1u);
    EXPECT_EQ(check.select(("n = " + std::to_string(n)).c_str()), 0u);
    EXPECT_EQ(check.select(("name = '" + name + "'").c_str()), 0u);
    EXPECT_EQ(enginetest::CheckDatabase(*db).problem, "");
    dbCursor<Row> back(dbCursorForUpdate);
    ASSERT_EQ(back.select("n = 1000", dbCursorForUpdate), 1u);
    back.get()->n = n;
    back.get()->name = name.c_str();
    back.get()->group = n % 3;
    back.update();
    db->commit();
  }
}

// The file cannot grow (a limit on the file's size here, as a full disk)
// while a cursor of the transaction is open: the transaction is rolled back
// and dbSpaceError thrown; the cursor, the thread and the database go on, a
// second transaction after it commits, and after a reopen everything
// committed is there and nothing else.
TEST_F(Cursors, ACursorOpenWhenTheFileCannotGrowGoesOnAfterTheRollback) {
  Fill(50);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("c.odb").c_str(), &st), 0);
  FileSizeLimit limit;
  ASSERT_TRUE(limit.set(uint64_t(st.st_size)));
  std::string refused;
  dbCursor<Row> c(dbCursorForUpdate);
  ASSERT_EQ(c.select(dbCursorForUpdate), 50u);
  int inserted = 0;
  try {
    std::string big(3000, 'x');
    for (int i = 0; i < 100000; i++) {
      Row r{};
      std::string s = big + std::to_string(i);
      r.name = s.c_str();
      r.n = 1000 + i;
      insert(r);
      inserted++;
      if (i % 7 == 0) {
        c.get()->group = 9;
        c.update();
        c.next();
      }
    }
  } catch (const dbSpaceError& e) {
    refused = e.Message();
  }
  limit.lift();
  ASSERT_NE(refused, "") << "the file never stopped growing";
  ASSERT_GT(inserted, 0);
  // The cursor of the rolled-back transaction: usable, and sees the committed rows.
  EXPECT_EQ(c.select(), 50u);
  int walked = 0;
  do {
    EXPECT_LT(c.get()->n, 50);
    EXPECT_NE(c.get()->group, 9);
    walked++;
  } while (c.next() != nullptr);
  EXPECT_EQ(walked, 50);
  // A second transaction commits.
  Row r{};
  r.name = "after";
  r.n = 77;
  insert(r);
  db->commit();
  db->close();
  ASSERT_TRUE(db->open(name.c_str(), dir.file("c.odb").c_str()));
  dbCursor<Row> check;
  EXPECT_EQ(check.select(), 51u);
  EXPECT_EQ(check.select("name = 'after'"), 1u);
  EXPECT_EQ(check.select("n >= 1000"), 0u);
  EXPECT_EQ(check.select("group = 9"), 0u);
  db->commit();
}

// The file cannot grow at some point of a large transaction whose object
// index grows too (many inserts into a table with a tree and a hash index):
// wherever the room ends, in the inserts or in the commit, the transaction is
// rolled back or committed whole, never in part; the database goes on, and a
// reopen finds exactly what was committed.
TEST_F(Cursors, ALargeTransactionThatFindsNoRoomAnywhereIsRolledBackWhole) {
  db->close();
  FileSizeLimit limit;
  int refusedAtInsert = 0, refusedAtCommit = 0, committedWhole = 0;
  for (size_t room = 0; room <= 320 * 1024; room += 16 * 1024) {
    SCOPED_TRACE(room);
    const std::string file = dir.file("l" + std::to_string(room) + ".odb");
    enginetest::DbName n;
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 256 * 1024, 64 * 1024, 1024);
    dbUseClasses(*db, {&Row::dbDescriptor});
    ASSERT_TRUE(db->open(n.c_str(), file.c_str()));
    Fill(20);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    ASSERT_TRUE(limit.set(uint64_t(st.st_size) + room));
    bool inserting = true;
    size_t expected = 20;
    try {
      InsertLongRows();
      inserting = false;
      db->commit();
      expected = 3020;
      committedWhole++;
    } catch (const dbSpaceError&) {
      (inserting ? refusedAtInsert : refusedAtCommit)++;
    }
    limit.lift();
    {
      dbCursor<Row> c;
      EXPECT_EQ(c.select(), expected);
      EXPECT_EQ(c.select("n >= 1000"), expected - 20);
      EXPECT_EQ(c.select("name = 'r100005'"), 1u);
    }
    db->commit();
    // The database goes on: one more row.
    Row r{};
    r.name = "more";
    r.n = 7;
    insert(r);
    db->commit();
    db->close();
    ASSERT_TRUE(db->open(n.c_str(), file.c_str()));
    {
      dbCursor<Row> c;
      EXPECT_EQ(c.select(), expected + 1);
      EXPECT_EQ(c.select("name = 'more'"), 1u);
      EXPECT_EQ(c.select("n >= 1000"), expected - 20);
    }
    db->commit();
    db->close();
  }
  std::printf("refused at insert %d, at commit %d, committed %d\n", refusedAtInsert, refusedAtCommit,
              committedWhole);
  EXPECT_GT(refusedAtInsert, 0);
  EXPECT_GT(committedWhole, 0);
  ReopenTheFixturesDatabase();
}

// The same with the commit delayed: the write-back that finds no room, in
// the delay's thread or at close, rolls back whole and is reported through
// the error hook; the reopened file holds the transaction whole or not at all.
TEST_F(Cursors, ADelayedCommitThatFindsNoRoomIsRolledBackWholeAndReported) {
  db->close();
  FileSizeLimit limit;
  int refusedLater = 0;
  for (bool atClose : {false, true}) {
    for (size_t room = 0; room <= 320 * 1024; room += 32 * 1024) {
      SCOPED_TRACE(std::to_string(room) + (atClose ? " at close" : " in the delay's thread"));
      const std::string file = dir.file("d" + std::to_string(atClose) + "_" + std::to_string(room) + ".odb");
      enginetest::DbName n;
      db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 256 * 1024, 64 * 1024, 1024);
      dbUseClasses(*db, {&Row::dbDescriptor});
      enginetest::CaptureErrors(*db);
      ASSERT_TRUE(OpenWithTwentyRows(n, file, atClose ? 100 : 1, limit, room));
      bool inserted = false;
      try {
        InsertLongRows();
        inserted = true;
        db->commit();  // parked
      } catch (const dbSpaceError&) {
      }
      const size_t before = enginetest::CapturedErrors().size();
      if (inserted && !atClose) {
        // The delay's thread writes it back.
        for (int i = 0; i < 300; i++) {
          {
            dbCursor<Row> c;
            if (c.select("n >= 1000") > 0 || enginetest::CapturedErrors().size() > before) {
              db->commit();
              break;
            }
          }
          db->commit();
          usleep(20000);
        }
      }
      db->close();
      limit.lift();
      const bool refused = !enginetest::CapturedErrors().empty();
      if (inserted && refused) refusedLater++;
      ASSERT_TRUE(db->open(n.c_str(), file.c_str()));
      EXPECT_EQ(Counts(), std::make_pair(refused ? 20u : 3020u, refused ? 0u : 3000u));
      db->close();
    }
  }
  EXPECT_GT(refusedLater, 0);
  ReopenTheFixturesDatabase();
}

// A handler of the program's own that throws when it is told of a shortage:
// told in the delay's thread, where nobody catches it, it ends nothing. The
// delayed commit is rolled back whole, and the database goes on.
TEST_F(Cursors, AHandlerThatThrowsWhenADelayedCommitFindsNoRoomEndsNothing) {
  db->close();
  struct Refusal {};
  class Throwing : public dbDatabase {
   public:
    using dbDatabase::dbDatabase;
    void handleError(int error, const char* msg, int arg) override {
      if (error == FileError) {
        refusals++;
        throw Refusal{};
      }
      dbDatabase::handleError(error, msg, arg);
    }
    std::atomic<int> refusals{0};
  };
  FileSizeLimit limit;
  int refusedLater = 0;
  for (size_t room = 0; room <= 320 * 1024; room += 32 * 1024) {
    SCOPED_TRACE(room);
    const std::string file = dir.file("h" + std::to_string(room) + ".odb");
    enginetest::DbName n;
    auto own = std::make_unique<Throwing>(dbDatabase::dbReadWrite, 256 * 1024, 64 * 1024, 1024);
    Throwing* t = own.get();
    db = std::move(own);
    dbUseClasses(*db, {&Row::dbDescriptor});
    ASSERT_TRUE(OpenWithTwentyRows(n, file, 3600, limit, room));
    bool inserted = false;
    try {
      InsertLongRows();
      inserted = true;
      db->commit();  // parked
    } catch (const Refusal&) {
    }
    // Another thread asks for the lock: the delay's thread writes back.
    uint32_t seen = 0;
    std::thread([&] {
      dbCursor<Row> c;
      seen = c.select();
      db->commit();
    }).join();
    const bool refused = t->refusals > 0;
    if (inserted && refused) refusedLater++;
    EXPECT_EQ(seen, refused ? 20u : 3020u);
    limit.lift();
    Row r{};
    r.name = "more";
    r.n = 7;
    insert(r);
    db->commit();
    db->close();
    ASSERT_TRUE(db->open(n.c_str(), file.c_str()));
    EXPECT_EQ(Counts(), std::make_pair(refused ? 21u : 3021u, refused ? 0u : 3000u));
    db->close();
  }
  EXPECT_GT(refusedLater, 0);
  ReopenTheFixturesDatabase();
}

// Two threads find no room one after the other: the second takes the lock
// as soon as the first's transaction is rolled back, while the first is still
// being reported, and finds no room either. Each is refused with its own
// dbSpaceError, and the process lives.
TEST_F(Cursors, ThreadsThatFindNoRoomOneRightAfterTheOtherAreEachRefused) {
  db->close();
  db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 256 * 1024, 64 * 1024, 1024);
  dbUseClasses(*db, {&Row::dbDescriptor});
  ASSERT_TRUE(db->open(name.c_str(), dir.file("t.odb").c_str()));
  Fill(20);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("t.odb").c_str(), &st), 0);
  static std::atomic<int> reports;
  static std::atomic<bool> secondDone;
  reports = 0;
  secondDone = false;
  // The first report waits (a minute at most) for the second thread to be
  // refused in full.
  db->errorHook = [](int, const char*, int) {
    if (reports++ != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!secondDone && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  };
  auto fillUp = [this](const char* prefix) {
    try {
      InsertLongRows(prefix);
      db->commit();
      return false;
    } catch (const dbSpaceError&) {
      return true;
    }
  };
  FileSizeLimit limit;
  ASSERT_TRUE(limit.set(uint64_t(st.st_size)));
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  bool secondRefused = false;
  std::thread second([&] {
    secondRefused = fillUp("b");  // waits for the lock
    secondDone = true;
  });
  const bool firstRefused = fillUp("a");
  second.join();
  limit.lift();
  EXPECT_TRUE(firstRefused);
  EXPECT_TRUE(secondRefused);
  EXPECT_EQ(reports, 2);
  dbCursor<Row> c;
  EXPECT_EQ(c.select(), 20u);
  db->commit();
}

// A refusal that comes while the bits of an allocation are being set (the
// copy of a bitmap page finds no room) gives that allocation up with the
// transaction: the thread that takes the lock next, while the refused one is
// still being reported, finds none of the other's under way, and the refused
// one leaves the list alone on its way out.
TEST_F(Cursors, AnAllocationARefusalBrokeOffIsGivenUpBeforeTheLockPassesOn) {
  enginetest::DbName n;
  const std::string file = dir.file("p.odb");
  enginetest::WatchedDatabase w(dbDatabase::dbReadWrite, 256 * 1024, 64 * 1024, 1024);
  ASSERT_TRUE(w.open(n.c_str(), file.c_str()));
  w.beginTransaction(dbDatabase::dbExclusiveLock);
  enginetest::CreateTestTable(w);
  w.commit();
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // 0: filling; 1: the second refusal is being reported; 2: the other
  // thread has the lock and has allocated. Each wait lasts a minute at most.
  static std::atomic<int> refusals, stage;
  refusals = 0;
  stage = 0;
  static auto waitFor = [](int s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (stage < s && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  };
  w.errorHook = [](int, const char*, int) {
    if (++refusals != 2) return;
    stage = 1;
    waitFor(2);
  };
  size_t pendingSeen = 99;
  std::thread other([&] {
    waitFor(1);
    w.beginTransaction(dbDatabase::dbExclusiveLock);
    pendingSeen = w.pendingAllocationCount();
    try {
      for (int i = 0; i < 200; i++) {
        enginetest::InsertTestRow(w, enginetest::TestTable(w), 2, i);
        if (i == 0) stage = 2;
      }
    } catch (const dbSpaceError&) {
    }
    stage = 2;
    w.rollback();
  });
  FileSizeLimit limit;
  ASSERT_TRUE(limit.set(uint64_t(st.st_size)));
  for (int i = 0; i < 3000 && refusals < 2; i++) {
    try {
      w.beginTransaction(dbDatabase::dbExclusiveLock);
      w.putRow(enginetest::InsertTestRow(w, enginetest::TestTable(w), 1, i), 1000);
      w.commit();
    } catch (const dbSpaceError&) {
    }
  }
  stage = 1;  // released however the filling ended
  other.join();
  limit.lift();
  EXPECT_GE(refusals, 2);
  EXPECT_EQ(pendingSeen, 0u);
  w.beginTransaction(dbDatabase::dbSharedLock);
  enginetest::TableCheck c = enginetest::CheckDatabase(w);
  w.commit();
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.walked, c.nRows);
}

}  // namespace
