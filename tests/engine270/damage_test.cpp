// A database damaged in its indices and records. Each damage is written
// straight into the mapped file (past the copy-on-write, as a damaged file
// brings it in) or into the file between two opens, and must end in a report of class
// 8 naming what was found, not in a wild read, a crash or an endless walk.
// The error hook throws, so that a test goes on after the report.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine270/cursor.h"
#include "engine270/hashtab.h"
#include "engine270/table.h"
#include "engine270/ttree.h"
#include "tests/engine270/testutil.h"

namespace {

struct Member {
  const char* name;
  int32_t age;
  dbArray<int32_t> scores;
  DB_CLASS(Member, DB_FIELD(name, dbHashed), DB_FIELD(age, dbHashed | dbIndexed), DB_FIELD(scores));
};

}  // namespace

DB_REGISTER(Member);

namespace {

using enginetest::CapturedErrors;

struct Reported {
  int cls;
  std::string msg;
  int arg;
};

constexpr int kRows = 6000;  // rising keys: about 48 full tree nodes
constexpr oid_t kFarId = 0x7FFFFFF0;

class DamagedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two threads: a scan of a large table is split between them.
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum,
                                      dbDefaultInitIndexSize, 2);
    dbUseClasses(*db, {&Member::dbDescriptor});
    ASSERT_TRUE(Open());
    for (int i = 0; i < kRows; i++) {
      std::string name = "m" + std::to_string(i);
      int32_t scores[] = {i, i + 1};
      Member m{};
      m.name = name.c_str();
      m.age = i;
      m.scores.assign(scores, 2);
      ids.push_back(insert(m).getOid());
    }
    db->commit();
  }
  void TearDown() override {
    db->errorHook = nullptr;
    db->close();
  }
  bool Open() {
    db->errorHook = [](int cls, const char* msg, int arg) {
      CapturedErrors().push_back({cls, msg != nullptr ? msg : "", arg});
      if (cls == dbDatabase::NullReferenceError) throw Reported{cls, msg != nullptr ? msg : "", arg};
    };
    return db->open(name.c_str(), dir.file("d.odb").c_str());
  }

  // The report `op` ended with (its transaction rolled back), or none.
  std::optional<Reported> Outcome(const std::function<void()>& op) {
    std::optional<Reported> r;
    try {
      op();
    } catch (const Reported& e) {
      r = e;
    }
    db->rollback();
    return r;
  }
  // Selects (all records when there is no condition) and fetches every record chosen.
  std::function<void()> Select(const char* condition) {
    return [condition] {
      dbCursor<Member> c;
      if (condition != nullptr) {
        c.select(condition);
      } else {
        c.select();
      }
      for (Member* m = c.first(); m != nullptr; m = c.next()) {
      }
    };
  }
  std::function<void()> Insert(int32_t age, const char* name) {
    return [age, name] {
      Member m{};
      m.name = name;
      m.age = age;
      insert(m);
    };
  }
  std::function<void()> RemoveByAge(int32_t age) {
    return [age] {
      dbCursor<Member> c(dbCursorForUpdate);
      std::string q = "age = " + std::to_string(age);
      c.select(q.c_str());
      c.removeAllSelected();
    };
  }

  // The image of an object, written past the copy-on-write as damage would be.
  template <class T>
  T* Image(oid_t id) {
    return reinterpret_cast<T*>(db->get(id));
  }
  // Saves the bytes of objects and writes them back at the end of a case.
  struct Saved {
    std::vector<std::pair<uint8_t*, std::vector<uint8_t>>> parts;
    void keep(void* at, size_t size) {
      auto* p = static_cast<uint8_t*>(at);
      parts.push_back({p, std::vector<uint8_t>(p, p + size)});
    }
    ~Saved() {
      for (auto& [p, bytes] : parts) std::memcpy(p, bytes.data(), bytes.size());
    }
  };

  dbFieldDescriptor* Field(const char* n) { return Member::dbDescriptor.find(n); }
  oid_t TreeRoot() {
    db->beginTransaction(dbDatabase::dbSharedLock);
    oid_t root = Image<dbTtree>(Field("age")->tTree)->root;
    db->rollback();
    return root;
  }
  // Every node of the age tree, in key order.
  std::vector<oid_t> TreeNodes() {
    std::vector<oid_t> nodes;
    std::function<void(oid_t)> walk = [&](oid_t id) {
      if (id == 0) return;
      walk(Image<dbTtreeNode>(id)->left);
      nodes.push_back(id);
      walk(Image<dbTtreeNode>(id)->right);
    };
    walk(TreeRoot());
    return nodes;
  }
  // The bucket slot of a key in the hash index of field `n`.
  oid_t* Bucket(const char* n, const void* key, size_t size) {
    const dbHashTable* hdr = Image<dbHashTable>(Field(n)->hashTable);
    uint32_t b = engine::hashBytes(static_cast<const uint8_t*>(key), size) % hdr->size;
    return Image<oid_t>(hdr->page + b / dbHashTable::bucketsPerPage) + b % dbHashTable::bucketsPerPage;
  }

  enginetest::TempDir dir;
  enginetest::DbName name;
  std::unique_ptr<dbDatabase> db;
  std::vector<oid_t> ids;
};

// A report of class 8 with `msg` naming `id` (any id when 0). A record id
// that names no record is reported where it is first read: by an index or a
// fetch as above, or by the condition a walk checks it against, which names
// no id.
void ExpectReport(const std::optional<Reported>& r, const char* msg, oid_t id) {
  ASSERT_TRUE(r.has_value()) << "no report";
  EXPECT_EQ(r->cls, dbDatabase::NullReferenceError);
  if (msg == engine::kDamagedIndexedRecord && r->msg == "Null object reference is accessed") return;
  EXPECT_EQ(r->msg, msg);
  if (id != 0) {
    EXPECT_EQ(oid_t(r->arg), id);
  }
}
#define EXPECT_REPORT(outcome, msg, id) ExpectReport(outcome, msg, id)

// Every walk of the tree starts at its root, so a damaged root stops each
// walk that reaches the damage: searches with bounds, ordered scans both
// ways (whole nodes, and with a condition), an insert and a removal of a key
// on the side of the damage.
TEST_F(DamagedDatabase, ADamagedTreeNodeIsReported) {
  const oid_t root = TreeRoot();
  const oid_t record = ids[5];
  enum Side { kLeft, kRight };  // where an insert or a removal meets the damage
  struct Case {
    const char* what;
    std::function<void(dbTtreeNode*)> damage;
    Side side;
    const char* msg;
    oid_t id;  // named in the report (a circle is reported where the walk gives up: any)
  } cases[] = {
      {"no ids", [](dbTtreeNode* n) { n->nItems = 0; }, kLeft, engine::kDamagedTreeNode, root},
      {"one id more than a node holds", [](dbTtreeNode* n) { n->nItems = dbTtreeNode::pageSize + 1; }, kRight,
       engine::kDamagedTreeNode, root},
      {"a count far past the node", [](dbTtreeNode* n) { n->nItems = 0xFFFF; }, kLeft,
       engine::kDamagedTreeNode, root},
      {"its own left subtree", [&](dbTtreeNode* n) { n->left = root; }, kLeft, engine::kDamagedTreeNode, 0},
      {"its own right subtree", [&](dbTtreeNode* n) { n->right = root; }, kRight, engine::kDamagedTreeNode,
       0},
      {"a left subtree beyond the index", [](dbTtreeNode* n) { n->left = kFarId; }, kLeft,
       engine::kDamagedTreeNode, kFarId},
      {"a record as right subtree", [&](dbTtreeNode* n) { n->right = record; }, kRight,
       engine::kDamagedTreeNode, record},
      {"a bitmap page as left subtree", [](dbTtreeNode* n) { n->left = dbBitmapId; }, kLeft,
       engine::kDamagedTreeNode, dbBitmapId},
      {"a first id beyond the index", [](dbTtreeNode* n) { n->item[0] = kFarId; }, kLeft,
       engine::kDamagedIndexedRecord, kFarId},
      {"a first id of no record", [](dbTtreeNode* n) { n->item[0] = 0; }, kLeft,
       engine::kDamagedIndexedRecord, 0},
      {"a last id naming the node itself", [&](dbTtreeNode* n) { n->item[n->nItems - 1] = root; }, kRight,
       engine::kDamagedIndexedRecord, root},
  };
  const char* const queries[] = {"age >= 10",
                                 "age <= 5990",
                                 "order by age",
                                 "order by age desc",
                                 "name like 'm%' order by age",
                                 "age > 0 order by age desc"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Saved saved;
    saved.keep(Image<dbTtreeNode>(root), sizeof(dbTtreeNode));
    c.damage(Image<dbTtreeNode>(root));
    for (const char* q : queries) {
      SCOPED_TRACE(q);
      EXPECT_REPORT(Outcome(Select(q)), c.msg, c.id);
    }
    EXPECT_REPORT(Outcome(Insert(c.side == kLeft ? -1 : kRows, "new")), c.msg, c.id);
    EXPECT_REPORT(Outcome(RemoveByAge(c.side == kLeft ? 0 : kRows - 1)), c.msg, c.id);
  }
  // Written back, the tree serves again.
  dbCursor<Member> all;
  EXPECT_EQ(all.select("age >= 10"), uint32_t(kRows - 10));
  db->commit();
}

// Nodes whose two subtrees are one and the same node, down a chain of all
// the nodes from the root: no circle and no walk deeper than a sound tree
// may be, but 2^48 visits without a bound on the nodes a walk may visit.
TEST_F(DamagedDatabase, ATreeWhoseSubtreesMeetIsReportedNotWalkedForever) {
  const oid_t root = TreeRoot();
  std::vector<oid_t> nodes{root};
  for (oid_t id : TreeNodes()) {
    if (id != root) nodes.push_back(id);
  }
  ASSERT_GE(nodes.size(), 40u);
  Saved saved;
  for (size_t i = 0; i < nodes.size(); i++) {
    dbTtreeNode* n = Image<dbTtreeNode>(nodes[i]);
    saved.keep(n, 8);
    n->left = n->right = i + 1 < nodes.size() ? nodes[i + 1] : 0;
  }
  std::optional<Reported> r = Outcome(Select("order by age"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->msg, engine::kDamagedTreeNode);
}

// The hash index of an integer (looked up without a search context) and of
// a text (through one), damaged in its header, a bucket or an item.
TEST_F(DamagedDatabase, ADamagedHashIndexIsReported) {
  const int32_t age = 77;
  const char* const text = "m77";
  const oid_t hashAge = Field("age")->hashTable;
  const oid_t hashName = Field("name")->hashTable;
  oid_t* ageSlot = Bucket("age", &age, sizeof age);
  oid_t* nameSlot = Bucket("name", text, std::strlen(text));
  const oid_t ageItem = *ageSlot, nameItem = *nameSlot;
  ASSERT_NE(ageItem, 0u);
  ASSERT_NE(nameItem, 0u);
  struct Case {
    const char* what;
    std::function<void(Saved&)> damage;
    const char* msg;
    oid_t id;
  } cases[] = {
      {"a bucket count of no bucket array",
       [&](Saved& s) {
         for (oid_t h : {hashAge, hashName}) {
           s.keep(Image<dbHashTable>(h), sizeof(dbHashTable));
           Image<dbHashTable>(h)->size = 12345;
         }
       },
       engine::kDamagedHashIndex, 0},
      {"bucket pages beyond the index",
       [&](Saved& s) {
         for (oid_t h : {hashAge, hashName}) {
           s.keep(Image<dbHashTable>(h), sizeof(dbHashTable));
           Image<dbHashTable>(h)->page = kFarId;
         }
       },
       engine::kDamagedHashIndex, 0},
      {"a header that is a tree node",
       [&](Saved&) {
         Field("age")->hashTable = TreeRoot();
         Field("name")->hashTable = TreeRoot();
       },
       engine::kDamagedHashIndex, 0},
      {"a bucket holding an id beyond the index",
       [&](Saved& s) {
         for (oid_t* slot : {ageSlot, nameSlot}) {
           s.keep(slot, sizeof *slot);
           *slot = kFarId;
         }
       },
       engine::kDamagedHashIndex, kFarId},
      {"a bucket holding a record",
       [&](Saved& s) {
         for (oid_t* slot : {ageSlot, nameSlot}) {
           s.keep(slot, sizeof *slot);
           *slot = ids[3];
         }
       },
       engine::kDamagedHashIndex, ids[3]},
      {"an item that follows itself",
       [&](Saved& s) {
         for (oid_t item : {ageItem, nameItem}) {
           s.keep(Image<dbHashTableItem>(item), sizeof(dbHashTableItem));
           Image<dbHashTableItem>(item)->next = item;
         }
       },
       engine::kDamagedHashIndex, 0},
      {"an item naming a record beyond the index",
       [&](Saved& s) {
         for (oid_t item : {ageItem, nameItem}) {
           s.keep(Image<dbHashTableItem>(item), sizeof(dbHashTableItem));
           Image<dbHashTableItem>(item)->record = kFarId;
         }
       },
       engine::kDamagedIndexedRecord, kFarId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Saved saved;
      c.damage(saved);
      for (const char* q : {"age = 77", "name = 'm77'"}) {
        SCOPED_TRACE(q);
        std::optional<Reported> r = Outcome(Select(q));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->cls, dbDatabase::NullReferenceError);
        EXPECT_EQ(r->msg, c.msg);
        if (c.id != 0) {
          EXPECT_EQ(oid_t(r->arg), c.id);
        }
      }
    }
    Field("age")->hashTable = hashAge;
    Field("name")->hashTable = hashName;
  }
  // The header is read before anything is written by an insert.
  {
    Saved saved;
    saved.keep(Image<dbHashTable>(hashAge), sizeof(dbHashTable));
    Image<dbHashTable>(hashAge)->size = 0;
    EXPECT_REPORT(Outcome(Insert(1, "x")), engine::kDamagedHashIndex, hashAge);
  }
  dbCursor<Member> c;
  EXPECT_EQ(c.select("age = 77"), 1u);
  EXPECT_EQ(c.select("name = 'm77'"), 1u);
  db->commit();
}

// Records: an array the application reads in place must lie where its
// element type may; a removal must not follow a link of the table's chain
// out of the file; neither a scan split over threads nor a cursor over all
// records may go round a circle in the chain.
TEST_F(DamagedDatabase, DamagedRecordsAreReported) {
  const size_t scoresOffs = size_t(Field("scores")->dbsOffs);
  const oid_t victim = ids[100];
  {
    // The elements moved by one byte: inside the record, but misaligned.
    Saved saved;
    uint8_t* rec = db->get(victim);
    saved.keep(rec + scoresOffs, sizeof(dbVarying));
    dbVarying v;
    std::memcpy(&v, rec + scoresOffs, sizeof v);
    v.offs -= 1;
    std::memcpy(rec + scoresOffs, &v, sizeof v);
    EXPECT_REPORT(Outcome(Select("age = 100")), engine::kDamagedIndexedRecord, victim);
  }
  {
    Saved saved;
    dbRecord* rec = Image<dbRecord>(victim);
    saved.keep(rec, sizeof *rec);
    rec->prev = kFarId;
    EXPECT_REPORT(Outcome(RemoveByAge(100)), engine::kDamagedIndexedRecord, kFarId);
    rec->prev = ids[99];
    rec->next = dbBitmapId;
    EXPECT_REPORT(Outcome(RemoveByAge(100)), engine::kDamagedIndexedRecord, dbBitmapId);
  }
  {
    // The chain turns back from the last record but one to the first.
    Saved saved;
    dbRecord* rec = Image<dbRecord>(ids[kRows - 2]);
    saved.keep(rec, sizeof *rec);
    rec->next = ids[0];
    EXPECT_REPORT(Outcome(Select("name like '%7'")), engine::kDamagedIndexedRecord, 0);
    // A cursor over all records follows the chain as it is asked for each next record.
    EXPECT_REPORT(Outcome(Select(nullptr)), engine::kDamagedIndexedRecord, 0);
  }
  dbCursor<Member> c;
  EXPECT_EQ(c.select("name like '%7'"), uint32_t(kRows / 10));
  ASSERT_EQ(c.select("age = 100"), 1u);
  EXPECT_EQ(c->scores[1], 101);
  db->commit();
}

// A row count read from the file at the end of its range: an insert and a
// removal count on past it (as 32-bit words) and every index still serves.
TEST_F(DamagedDatabase, ARowCountAtItsLimitCountsOn) {
  dbTable* row = Image<dbTable>(Member::dbDescriptor.tableId);
  for (int32_t count : {INT32_MAX, -5}) {
    SCOPED_TRACE(count);
    row->nRows = count;
    Member m{};
    m.name = "limit";
    m.age = kRows;
    insert(m);
    db->commit();
    EXPECT_EQ(Image<dbTable>(Member::dbDescriptor.tableId)->nRows, int32_t(uint32_t(count) + 1));
    dbCursor<Member> c(dbCursorForUpdate);
    EXPECT_EQ(c.select("name = 'limit'"), 1u);
    const std::string q = "age >= " + std::to_string(kRows);
    EXPECT_EQ(c.select(q.c_str()), 1u);
    c.removeAllSelected();
    db->commit();
    row = Image<dbTable>(Member::dbDescriptor.tableId);
    EXPECT_EQ(row->nRows, count);
  }
}

// The same from the file: a node damaged on disk, found by the next opener.
TEST_F(DamagedDatabase, ATreeNodeDamagedInTheFileIsReportedAfterOpening) {
  const oid_t root = TreeRoot();
  db->beginTransaction(dbDatabase::dbSharedLock);
  const size_t at = (db->currIndex[root] & ~dbInternalObjectMarker) + offsetof(dbTtreeNode, balance);
  db->rollback();
  db->close();
  uint32_t word = enginetest::ReadWords(dir.file("d.odb"), at, 1)[0];
  enginetest::WriteWord(dir.file("d.odb"), at, word | 0xFFFF0000u);  // nItems
  db = std::make_unique<dbDatabase>();
  dbUseClasses(*db, {&Member::dbDescriptor});
  ASSERT_TRUE(Open());
  EXPECT_REPORT(Outcome(Select("age >= 10")), engine::kDamagedTreeNode, root);
  EXPECT_REPORT(Outcome(Select("order by age")), engine::kDamagedTreeNode, root);
}

}  // namespace
