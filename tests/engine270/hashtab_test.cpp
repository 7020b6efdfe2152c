// The hash index: bucket array sizes and layout, chains of equal keys and of
// colliding strings, reals with NaN and signed zeros, growth of the bucket
// array, purge and drop, and a randomised comparison with
// std::unordered_multimap across commits and rollbacks.
#include "engine270/hashtab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/engine270/keyrows.h"
#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

const dbHashTable* Header(dbDatabase& db, oid_t hash) {
  return reinterpret_cast<const dbHashTable*>(db.get(hash));
}
oid_t Bucket(dbDatabase& db, oid_t hash, uint32_t b) {
  const dbHashTable* h = Header(db, hash);
  return reinterpret_cast<const oid_t*>(db.get(h->page + b / 1024))[b % 1024];
}
const dbHashTableItem* Item(dbDatabase& db, oid_t id) {
  return reinterpret_cast<const dbHashTableItem*>(db.get(id));
}

// Checks the stored structure against the records it indexes: page kinds and
// placement, each item in the bucket of its hash with the hash of its
// record's key, `used` equal to the occupied buckets. Returns the indexed
// ids (in bucket order) or records a failure.
std::vector<oid_t> CheckHash(dbDatabase& db, oid_t hash, int type, size_t size) {
  std::vector<oid_t> ids;
  const dbHashTable* h = Header(db, hash);
  EXPECT_EQ(db.currIndex[hash] & dbInternalObjectMarker, uint32_t(dbHashTableMarker));
  EXPECT_EQ((h->size + 1) & h->size, 0u) << "size " << h->size << " is not 2^k - 1";
  uint32_t occupied = 0;
  for (uint32_t p = 0; p < (h->size + 1) / 1024; p++) {
    offs_t e = db.currIndex[h->page + p];
    EXPECT_EQ(e & (dbFreeHandleMarker | dbInternalObjectMarker), uint32_t(dbPageObjectMarker)) << p;
    EXPECT_EQ(e % dbPageSize, uint32_t(dbPageObjectMarker)) << p;
  }
  for (uint32_t b = 0; b < h->size; b++) {
    oid_t itemId = Bucket(db, hash, b);
    if (itemId != 0) occupied++;
    for (; itemId != 0; itemId = Item(db, itemId)->next) {
      EXPECT_EQ(db.currIndex[itemId] & (dbFreeHandleMarker | dbInternalObjectMarker),
                uint32_t(dbHashTableItemMarker));
      const dbHashTableItem* it = Item(db, itemId);
      uint32_t expected = engine::hashKey(type, engine::storedKey(&db, it->record, type, size, kKeyOffs));
      EXPECT_EQ(it->hash, expected);
      EXPECT_EQ(it->hash % h->size, b);
      ids.push_back(it->record);
      if (ids.size() > db.currIndexSize) {
        ADD_FAILURE() << "chain loops";
        return ids;
      }
    }
  }
  EXPECT_EQ(h->used, occupied);
  return ids;
}

struct Collector {
  std::vector<oid_t> ids;
  size_t limit = ~size_t(0);
  void bind(dbSearchContext& sc) {
    sc.add = [this](oid_t id) {
      ids.push_back(id);
      return ids.size() < limit;
    };
  }
};

class HashTable : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(db->open(name.c_str(), dir.file("h.odb").c_str()));
    begin();
  }
  void TearDown() override {
    if (db) db->rollback();
  }
  void begin() { ASSERT_TRUE(db->beginTransaction(dbDatabase::dbExclusiveLock)); }

  std::vector<oid_t> find(oid_t hash, int type, size_t size, const void* key, size_t limit = ~size_t(0)) {
    dbSearchContext sc;
    sc.db = db.get();
    sc.type = type;
    sc.sizeofType = size;
    sc.offs = kKeyOffs;
    sc.firstKey = key;
    Collector c;
    c.limit = limit;
    c.bind(sc);
    dbHashTable::find(hash, sc);
    std::sort(c.ids.begin(), c.ids.end());
    return c.ids;
  }
  oid_t intRow(int32_t v) { return NewRow(*db, &v, sizeof v); }
  void insertInt(oid_t hash, oid_t row, size_t bound = 0) {
    dbHashTable::insert(db.get(), hash, row, dbField::tpInt4, 4, kKeyOffs, bound);
  }
  void removeInt(oid_t hash, oid_t row) {
    dbHashTable::remove(db.get(), hash, row, dbField::tpInt4, 4, kKeyOffs);
  }
  std::vector<oid_t> findInt(oid_t hash, int32_t v) { return find(hash, dbField::tpInt4, 4, &v); }

  TempDir dir;
  DbName name;
  std::unique_ptr<dbDatabase> db;
};

TEST_F(HashTable, BucketArraySizesAndLayout) {
  struct Case {
    size_t rows;
    uint32_t size;
  };
  for (Case c :
       {Case{0, 16383}, Case{100, 16383}, Case{16382, 16383}, Case{16383, 32767}, Case{40000, 65535}}) {
    SCOPED_TRACE(c.rows);
    oid_t hash = dbHashTable::create(db.get(), c.rows);
    const dbHashTable* h = Header(*db, hash);
    EXPECT_EQ(h->size, c.size);
    EXPECT_EQ(h->used, 0u);
    // Consecutive page ids over one page-aligned area, all buckets empty.
    offs_t first = db->currIndex[h->page] & ~dbInternalObjectMarker;
    for (uint32_t p = 0; p < (c.size + 1) / 1024; p++) {
      EXPECT_EQ(db->currIndex[h->page + p], (first + p * dbPageSize) | dbPageObjectMarker) << p;
    }
    EXPECT_EQ(first % dbPageSize, 0u);
    EXPECT_TRUE(CheckHash(*db, hash, dbField::tpInt4, 4).empty());
    dbHashTable::drop(db.get(), hash);
  }
  EXPECT_EQ(CountKind(*db, dbHashTableMarker), 0u);
  EXPECT_EQ(CheckDatabase(*db).problem, "");
}

TEST_F(HashTable, EqualKeysShareAChainAndRemovalUnlinksAnywhereInIt) {
  oid_t hash = dbHashTable::create(db.get(), 10);
  std::vector<oid_t> sevens;
  for (int i = 0; i < 4; i++) {
    sevens.push_back(intRow(7));
    insertInt(hash, sevens.back());
  }
  oid_t other = intRow(8);
  insertInt(hash, other);
  EXPECT_EQ(Header(*db, hash)->used, 2u);
  EXPECT_EQ(findInt(hash, 7), sevens);
  EXPECT_EQ(findInt(hash, 8), std::vector<oid_t>{other});
  EXPECT_TRUE(findInt(hash, 9).empty());

  // The chain is newest first: remove from its middle, its head, its tail.
  uint32_t b =
      engine::hashKey(dbField::tpInt4, engine::storedKey(db.get(), sevens[0], dbField::tpInt4, 4, kKeyOffs)) %
      Header(*db, hash)->size;
  removeInt(hash, sevens[2]);
  removeInt(hash, sevens[3]);
  removeInt(hash, sevens[0]);
  EXPECT_EQ(findInt(hash, 7), std::vector<oid_t>{sevens[1]});
  EXPECT_EQ(Header(*db, hash)->used, 2u);
  removeInt(hash, sevens[1]);  // the only item of its bucket
  EXPECT_EQ(Bucket(*db, hash, b), 0u);
  EXPECT_EQ(Header(*db, hash)->used, 1u);
  EXPECT_TRUE(findInt(hash, 7).empty());
  EXPECT_EQ(CountKind(*db, dbHashTableItemMarker), 1u);
  CheckHash(*db, hash, dbField::tpInt4, 4);
}

TEST_F(HashTable, CollidingStringsAndPrefixesAreToldApart) {
  // "Aa" and "BB" have the same hash code; "ab" is a prefix of "abc".
  ASSERT_EQ(engine::hashKey(dbField::tpString, engine::searchKey(dbField::tpString, 8, "Aa")),
            engine::hashKey(dbField::tpString, engine::searchKey(dbField::tpString, 8, "BB")));
  oid_t hash = dbHashTable::create(db.get(), 0);
  std::map<std::string, std::vector<oid_t>> rows;
  for (const char* s : {"Aa", "BB", "AaAa", "BBBB", "AaBB", "ab", "abc", "", "", "\xff\xfe"}) {
    oid_t id = NewStringRow(*db, s);
    dbHashTable::insert(db.get(), hash, id, dbField::tpString, 8, kKeyOffs, 0);
    rows[s].push_back(id);
  }
  for (const auto& [key, ids] : rows) {
    SCOPED_TRACE(key);
    EXPECT_EQ(find(hash, dbField::tpString, 8, key.c_str()), ids);
  }
  EXPECT_TRUE(find(hash, dbField::tpString, 8, "a").empty());
  EXPECT_TRUE(find(hash, dbField::tpString, 8, "abcd").empty());
  for (const auto& [key, ids] : rows) {
    for (oid_t id : ids) dbHashTable::remove(db.get(), hash, id, dbField::tpString, 8, kKeyOffs);
  }
  EXPECT_EQ(Header(*db, hash)->used, 0u);
  EXPECT_EQ(CountKind(*db, dbHashTableItemMarker), 0u);
}

// -0 and +0 are one key, and so is every NaN: each can be found by any of
// its spellings and removed again.
template <class R>
void RealKeys(dbDatabase& db, int type) {
  SCOPED_TRACE(type);
  const R nan = std::numeric_limits<R>::quiet_NaN();
  const R negNan = -nan;
  const R values[] = {R(0.0), R(-0.0), nan, negNan, std::numeric_limits<R>::signaling_NaN(), R(1.5)};
  oid_t hash = dbHashTable::create(&db, 0);
  std::vector<oid_t> rows;
  for (R v : values) {
    rows.push_back(NewRow(db, &v, sizeof v));
    dbHashTable::insert(&db, hash, rows.back(), type, sizeof(R), kKeyOffs, 0);
  }
  auto find = [&](R key) {
    dbSearchContext sc;
    sc.db = &db;
    sc.type = type;
    sc.sizeofType = sizeof(R);
    sc.offs = kKeyOffs;
    sc.firstKey = &key;
    Collector c;
    c.bind(sc);
    dbHashTable::find(hash, sc);
    return c.ids.size();
  };
  EXPECT_EQ(find(R(0.0)), 2u);
  EXPECT_EQ(find(R(-0.0)), 2u);
  EXPECT_EQ(find(nan), 3u);
  EXPECT_EQ(find(negNan), 3u);
  EXPECT_EQ(find(R(1.5)), 1u);
  EXPECT_EQ(find(R(2.5)), 0u);
  for (oid_t r : rows) dbHashTable::remove(&db, hash, r, type, sizeof(R), kKeyOffs);
  EXPECT_EQ(reinterpret_cast<const dbHashTable*>(db.get(hash))->used, 0u);
  EXPECT_EQ(CountKind(db, dbHashTableItemMarker), 0u);
}

TEST_F(HashTable, RealKeysHashNegativeZeroAndNaNAlike) {
  RealKeys<double>(*db, dbField::tpReal8);
  RealKeys<float>(*db, dbField::tpReal4);
}

TEST_F(HashTable, FindAppliesTheConditionAndStopsWhenTheCursorIsFull) {
  oid_t hash = dbHashTable::create(db.get(), 0);
  std::vector<oid_t> rows;
  for (int i = 0; i < 10; i++) {
    rows.push_back(intRow(3));
    insertInt(hash, rows.back());
  }
  int32_t key = 3;
  dbSearchContext sc;
  sc.db = db.get();
  sc.type = dbField::tpInt4;
  sc.sizeofType = 4;
  sc.offs = kKeyOffs;
  sc.firstKey = &key;
  const std::set<oid_t> accepted = {rows[0], rows[3], rows[5], rows[8]};
  sc.condition = [&](oid_t id) { return accepted.count(id) != 0; };
  Collector c;
  c.limit = 3;
  c.bind(sc);
  dbHashTable::find(hash, sc);
  // The chain runs newest first; the third accepted record fills the cursor.
  EXPECT_EQ(c.ids, (std::vector<oid_t>{rows[8], rows[5], rows[3]}));
  EXPECT_EQ(sc.probes, 7);
}

// Distinct keys whose four bytes all vary. (Small consecutive integers share
// few hash codes: h * 31 + byte over their bytes leaves about 8000 values
// for the first 65536 of them, and no bucket array spreads those.)
int32_t Spread(int i) {
  return int32_t(uint32_t(i) * 2654435761u);
}

TEST_F(HashTable, BucketArrayDoublesOnlyBelowTheGrowthBound) {
  oid_t hash = dbHashTable::create(db.get(), 0);
  const oid_t firstPage = Header(*db, hash)->page;
  std::vector<oid_t> rows;
  // Inserted with no bound (as an update does): no growth, however crowded.
  for (int i = 0; i < 20000; i++) {
    rows.push_back(intRow(Spread(i)));
    insertInt(hash, rows.back(), 0);
  }
  EXPECT_EQ(Header(*db, hash)->size, 16383u);
  db->commit();
  begin();
  const std::vector<oid_t> committed = rows;

  // Inserted as a table's rows: the array doubles until it passes the row
  // count, moving the committed items too.
  for (int i = 20000; i < 60000; i++) {
    rows.push_back(intRow(Spread(i)));
    insertInt(hash, rows.back(), rows.size());
  }
  const dbHashTable* h = Header(*db, hash);
  EXPECT_EQ(h->size, 65535u);
  EXPECT_NE(h->page, firstPage);
  EXPECT_EQ(CountKind(*db, dbPageObjectMarker) - db->bitmapPagesInUse(), 64u);  // the old pages are gone
  auto sorted = [](std::vector<oid_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(CheckHash(*db, hash, dbField::tpInt4, 4)), sorted(rows));
  for (int i : {0, 16383, 19999, 20000, 45678, 59999}) {
    EXPECT_EQ(findInt(hash, Spread(i)), std::vector<oid_t>{rows[i]});
  }

  // Rolled back, the committed array and chains are back as they were.
  db->rollback();
  begin();
  EXPECT_EQ(Header(*db, hash)->size, 16383u);
  EXPECT_EQ(Header(*db, hash)->page, firstPage);
  EXPECT_EQ(sorted(CheckHash(*db, hash, dbField::tpInt4, 4)), sorted(committed));
  for (int i : {0, 12345, 19999}) EXPECT_EQ(findInt(hash, Spread(i)), std::vector<oid_t>{rows[i]});
  EXPECT_TRUE(findInt(hash, Spread(20000)).empty());
  EXPECT_EQ(CheckDatabase(*db).problem, "");
}

TEST_F(HashTable, PurgeKeepsTheBucketsAndDropFreesEverything) {
  oid_t hash = dbHashTable::create(db.get(), 0);
  std::vector<oid_t> rows;
  for (int i = 0; i < 3000; i++) {
    rows.push_back(intRow(i % 500));
    insertInt(hash, rows.back());
  }
  db->commit();  // purge and drop must also let go of committed items
  begin();
  const dbHashTable before = *Header(*db, hash);
  auto purge = [&] {
    dbHashTable::purge(db.get(), hash);
    const dbHashTable* h = Header(*db, hash);
    EXPECT_EQ(h->size, before.size);
    EXPECT_EQ(h->page, before.page);
    EXPECT_EQ(h->used, 0u);
    EXPECT_EQ(CountKind(*db, dbHashTableItemMarker), 0u);
    EXPECT_TRUE(CheckHash(*db, hash, dbField::tpInt4, 4).empty());
  };
  purge();
  // Rolled back, the committed chains are untouched.
  db->rollback();
  begin();
  std::vector<oid_t> all = CheckHash(*db, hash, dbField::tpInt4, 4);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, rows);
  EXPECT_EQ(findInt(hash, 42).size(), 6u);

  purge();
  insertInt(hash, rows[42]);
  EXPECT_EQ(findInt(hash, 42), std::vector<oid_t>{rows[42]});
  db->commit();
  begin();

  size_t pages = CountKind(*db, dbPageObjectMarker);
  dbHashTable::drop(db.get(), hash);
  EXPECT_EQ(CountKind(*db, dbHashTableMarker), 0u);
  EXPECT_EQ(CountKind(*db, dbHashTableItemMarker), 0u);
  EXPECT_EQ(CountKind(*db, dbPageObjectMarker), pages - 16);
  db->commit();
  begin();
  EXPECT_EQ(CheckDatabase(*db).problem, "");
}

// ---------------------------------------------------------------------------
// Randomised comparison with std::unordered_multimap

TEST_F(HashTable, MatchesAnUnorderedMultimapAcrossCommitsAndRollbacks) {
  std::mt19937 rng(5);
  oid_t hash = dbHashTable::create(db.get(), 0);
  db->commit();
  begin();
  std::unordered_multimap<int32_t, oid_t> model, committedModel;
  std::unordered_map<oid_t, int32_t> byId, committedById;
  std::vector<oid_t> present, committedPresent;
  // A mix of crowded and sparse keys, negative ones included.
  auto randomKey = [&] { return rng() % 3 == 0 ? int32_t(rng() % 20) : int32_t(rng()); };
  auto check = [&] {
    std::vector<oid_t> indexed = CheckHash(*db, hash, dbField::tpInt4, 4);
    std::sort(indexed.begin(), indexed.end());
    std::vector<oid_t> expected = present;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(indexed, expected);
  };

  for (int step = 0; step < 60000; step++) {
    unsigned op = rng() % 1000;
    if (op < 700 || present.empty()) {
      int32_t k = randomKey();
      oid_t id = intRow(k);
      insertInt(hash, id, present.size() + 1);
      model.emplace(k, id);
      byId.emplace(id, k);
      present.push_back(id);
    } else if (op < 850) {
      size_t i = rng() % present.size();
      oid_t id = present[i];
      present[i] = present.back();
      present.pop_back();
      removeInt(hash, id);
      auto range = model.equal_range(byId.at(id));
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == id) {
          model.erase(it);
          break;
        }
      }
      byId.erase(id);
      db->freeObject(id);
    } else if (op < 997) {
      // Keys present (often with duplicates) and keys most likely absent.
      int32_t k = (op & 1) && !present.empty() ? byId.at(present[rng() % present.size()]) : randomKey();
      std::vector<oid_t> expected;
      auto range = model.equal_range(k);
      for (auto it = range.first; it != range.second; ++it) expected.push_back(it->second);
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(findInt(hash, k), expected) << "key " << k;
    } else {
      ASSERT_NO_FATAL_FAILURE(check());
      if (op == 997) {
        db->rollback();
        model = committedModel;
        byId = committedById;
        present = committedPresent;
      } else {
        db->commit();
        committedModel = model;
        committedById = byId;
        committedPresent = present;
      }
      begin();
      ASSERT_NO_FATAL_FAILURE(check());
      ASSERT_EQ(CheckDatabase(*db).problem, "");
    }
  }
  // The bound followed the row count past the initial array.
  EXPECT_GT(present.size(), 16383u);
  EXPECT_GT(Header(*db, hash)->size, 16383u);
  ASSERT_NO_FATAL_FAILURE(check());
}

// ---------------------------------------------------------------------------
// Faults

using HashTableDeath = HashTable;

TEST_F(HashTableDeath, RemovingAnAbsentRecordIsAnAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  oid_t hash = dbHashTable::create(db.get(), 0);
  insertInt(hash, intRow(1));
  oid_t stray = intRow(1);
  EXPECT_DEATH(removeInt(hash, stray), "itemId != 0");
}

TEST_F(HashTableDeath, AStringPairOutsideItsRecordIsANullReferenceNotAWildRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  oid_t hash = dbHashTable::create(db.get(), 0);
  oid_t bad = NewStringRow(*db, "abc");
  dbVarying* v = reinterpret_cast<dbVarying*>(db->put(bad) + kKeyOffs);
  v->size = 0xFFFFFFF0;  // offs + size wraps in 32 bits
  EXPECT_DEATH(dbHashTable::insert(db.get(), hash, bad, dbField::tpString, 8, kKeyOffs, 0),
               "Null object reference is accessed");
}

}  // namespace
