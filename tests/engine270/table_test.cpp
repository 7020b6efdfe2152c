// Tables in a database file: the Metatable rows written for a small schema,
// insert, fetch, update and remove with their index entries, inverse
// references and cascades, and reopening with a changed class.
#include "engine270/table.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine270/cursor.h"
#include "engine270/hashtab.h"
#include "engine270/query.h"
#include "engine270/ttree.h"
#include "tests/engine270/testutil.h"

namespace {

struct Item {
  const char* name;
  int32_t code;
  double price;
  dbDateTime when;
  dbArray<int8_t> bytes;
  DB_CLASS(Item, DB_FIELD(name, dbHashed | dbIndexed), DB_FIELD(code, dbHashed), DB_FIELD(price),
           DB_FIELD(when, dbIndexed), DB_FIELD(bytes));
};

// A self-referencing tree whose parent and children relations name each other as inverses. The
// cascade flag is on parent, so a node goes when its parent goes: removing a root also removes its
// whole subtree in CascadeOverATreeFreesEveryRecordOnce.
struct Node {
  const char* label;
  dbReference<Node> parent;
  dbArray<dbReference<Node>> children;
  DB_CLASS(Node, DB_FIELD(label, dbIndexed), DB_RELATION(parent, "children", dbCascadeDelete),
           DB_RELATION(children, "parent"));
};

// Declared ahead so that Pet's owner reference can name Owner before Owner is defined.
struct Owner;
struct Pet {
  const char* name;
  dbReference<Owner> owner;
  DB_CLASS(Pet, DB_FIELD(name), DB_RELATION(owner, "pets"));
};
struct Owner {
  const char* name;
  dbArray<dbReference<Pet>> pets;
  DB_CLASS(Owner, DB_FIELD(name), DB_RELATION(pets, "owner", dbCascadeDelete));
};

// Team and Player mirror Owner and Pet, but the cascade is on the single reference. Removing a
// team therefore removes only the players whose team field still names it.
struct Player;
struct Team {
  const char* name;
  dbArray<dbReference<Player>> members;
  DB_CLASS(Team, DB_FIELD(name), DB_RELATION(members, "team"));
};
struct Player {
  const char* name;
  dbReference<Team> team;
  DB_CLASS(Player, DB_FIELD(name), DB_RELATION(team, "members", dbCascadeDelete));
};

}  // namespace

// Each class registered here is one that dbUseDeclaredClasses can attach. Several registrations
// below reuse the names Thing and Meter.
DB_REGISTER(Item);
DB_REGISTER(Node);
DB_REGISTER(Pet);
DB_REGISTER(Owner);
DB_REGISTER(Team);
DB_REGISTER(Player);

// Versions of one class, "Thing", as an application might change it.
namespace v1 {
// The baseline layout. SchemaChange::Populate stores thirty rows of it, and every later version is
// opened against those stored rows.
struct Thing {
  int32_t a;
  const char* s;
  int32_t b;
  dbArray<int16_t> list;
  DB_CLASS(Thing, DB_FIELD(a, dbHashed), DB_FIELD(s, dbIndexed), DB_FIELD(b), DB_FIELD(list));
};
DB_REGISTER(Thing);
}  // namespace v1
namespace v2 {  // a field added in the middle
// The inserted int16 shifts the offsets of s, b and list. Opening with this version converts the
// stored rows, sets added to zero and keeps the index entries.
struct Thing {
  int32_t a;
  int16_t added;
  const char* s;
  int32_t b;
  dbArray<int16_t> list;
  DB_CLASS(Thing, DB_FIELD(a, dbHashed), DB_FIELD(added), DB_FIELD(s, dbIndexed), DB_FIELD(b),
           DB_FIELD(list));
};
DB_REGISTER(Thing);
}  // namespace v2
namespace v3 {  // b removed
// Dropping b loses data, so an open with this class fails unless setAllowFieldRemoval(true) was
// called before it.
struct Thing {
  int32_t a;
  const char* s;
  dbArray<int16_t> list;
  DB_CLASS(Thing, DB_FIELD(a, dbHashed), DB_FIELD(s, dbIndexed), DB_FIELD(list));
};
DB_REGISTER(Thing);
}  // namespace v3
namespace v4 {  // a becomes real8, b int1, list elements int4; indices change kind
// Changes every numeric type and swaps the index kinds: a moves from a hash table to a tree, and s
// moves from a tree to a hash table.
struct Thing {
  double a;
  const char* s;
  int8_t b;
  dbArray<int32_t> list;
  DB_CLASS(Thing, DB_FIELD(a, dbIndexed), DB_FIELD(s, dbHashed), DB_FIELD(b), DB_FIELD(list));
};
DB_REGISTER(Thing);
}  // namespace v4
namespace v5 {  // s becomes an integer: not allowed
// A string field stored as an integer. The open must fail and leave the file's committed words
// unchanged.
struct Thing {
  int32_t a;
  int32_t s;
  int32_t b;
  dbArray<int16_t> list;
  DB_CLASS(Thing, DB_FIELD(a, dbHashed), DB_FIELD(s), DB_FIELD(b), DB_FIELD(list));
};
DB_REGISTER(Thing);
}  // namespace v5
namespace v6 {  // v1 with one more index
// Same layout as v1 with only a new hash index on b. A second process that joins with this class
// while v1 is attached is refused.
struct Thing {
  int32_t a;
  const char* s;
  int32_t b;
  dbArray<int16_t> list;
  DB_CLASS(Thing, DB_FIELD(a, dbHashed), DB_FIELD(s, dbIndexed), DB_FIELD(b, dbHashed), DB_FIELD(list));
};
DB_REGISTER(Thing);
}  // namespace v6

namespace r1 {  // a real measure...
// r1 stores doubles under an index. Reopening with r2 converts them to int32 and rebuilds the
// index for the new type.
struct Meter {
  double v;
  DB_CLASS(Meter, DB_FIELD(v, dbIndexed));
};
DB_REGISTER(Meter);
}  // namespace r1
namespace r2 {  // ...kept as an integer later
struct Meter {
  int32_t v;
  DB_CLASS(Meter, DB_FIELD(v, dbIndexed));
};
DB_REGISTER(Meter);
}  // namespace r2

namespace {

using enginetest::CapturedErrors;

// Errors that end the program in the real handler are thrown here instead.
struct FatalError {
  // cls is the error class passed to the hook, and msg is its text, or empty when the hook got
  // null.
  int cls;
  std::string msg;
};
// Records every error in CapturedErrors. It then throws for every class outside the five listed,
// so a test can catch, as FatalError, an error the real handler would end the program on.
// DatabaseOpenError only gets recorded, which lets Open return false instead of throwing.
void ThrowingHook(int cls, const char* msg, int arg) {
  CapturedErrors().push_back({cls, msg != nullptr ? msg : "", arg});
  if (cls != dbDatabase::NoError && cls != dbDatabase::QueryError && cls != dbDatabase::DatabaseOpenError &&
      cls != dbDatabase::InconsistentInverseReference && cls != dbDatabase::FileLimitExeeded) {
    throw FatalError{cls, msg != nullptr ? msg : ""};
  }
}

// Each test gets a fresh directory and shared name. db is recreated by every Open, and the class
// descriptors stay attached to it until Close.
class Tables : public ::testing::Test {
 protected:
  // The captured errors are cleared and the hook installed before open, so HasError sees only what
  // this open reported. A fatal-class error during open throws out of Open instead of returning.
  bool Open(std::vector<dbTableDescriptor*> classes, bool allowRemoval = false) {
    db = std::make_unique<dbDatabase>();
    dbUseClasses(*db, std::move(classes));
    // Set before open, because the stored schema is compared with the classes while opening.
    db->setAllowFieldRemoval(allowRemoval);
    CapturedErrors().clear();
    db->errorHook = &ThrowingHook;
    return db->open(name.c_str(), dir.file("t.odb").c_str());
  }
  void Close() {
    db->close();
    db.reset();
  }
  bool HasError(int cls) const {
    for (auto& e : CapturedErrors())
      if (e.cls == cls) return true;
    return false;
  }
  // Ids of a table's chain, checking the links both ways.
  std::vector<oid_t> Chain(dbTableDescriptor& t) {
    // Follows next from firstRow. Each row's prev must name the row before it, lastRow must be the
    // final id and nRows the count. An empty table gives an empty vector, and lastRow must then be
    // 0.
    std::vector<oid_t> ids;
    const dbTable* row = dbTableRow(db.get(), &t);
    oid_t prev = 0;
    for (oid_t id = row->firstRow; id != 0; id = db->getRow(id)->next) {
      EXPECT_EQ(db->getRow(id)->prev, prev);
      ids.push_back(id);
      prev = id;
    }
    EXPECT_EQ(row->lastRow, prev);
    EXPECT_EQ(size_t(row->nRows), ids.size());
    return ids;
  }
  // firstKey and lastKey point to the same key, so only equal keys match. String keys are passed
  // as the characters themselves and integers by address. The ids are sorted because the hash
  // table returns them in its own order.
  std::vector<oid_t> HashFind(dbFieldDescriptor* fd, const void* key) {
    std::vector<oid_t> ids;
    dbSearchContext sc;
    sc.db = db.get();
    sc.type = fd->type;
    sc.sizeofType = fd->dbsSize;
    sc.offs = fd->dbsOffs;
    sc.firstKey = sc.lastKey = key;
    sc.add = [&](oid_t id) {
      ids.push_back(id);
      return true;
    };
    dbHashTable::find(fd->hashTable, sc);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // No bound is set, so the forward walk collects every id in key order. The result is left
  // unsorted because that order is what the tests check.
  std::vector<oid_t> TreeAll(dbFieldDescriptor* fd) {
    std::vector<oid_t> ids;
    dbSearchContext sc;
    sc.db = db.get();
    sc.type = fd->type;
    sc.sizeofType = fd->dbsSize;
    sc.offs = fd->dbsOffs;
    sc.add = [&](oid_t id) {
      ids.push_back(id);
      return true;
    };
    dbTtree::traverseForward(fd->tTree, sc);
    return ids;
  }

  enginetest::TempDir dir;
  enginetest::DbName name;
  std::unique_ptr<dbDatabase> db;
};

// Reads a dbVarying pair at pairAt whose offs is counted from base. size includes the terminating
// zero, hence the minus one, so a pair must have size of at least 1.
std::string StoredString(const uint8_t* rec, size_t base, size_t pairAt) {
  dbVarying v;
  std::memcpy(&v, rec + pairAt, sizeof v);
  return std::string(reinterpret_cast<const char*>(rec + base + v.offs), v.size - 1);
}

struct Entry {
  std::string name, table, inverse;
  dbField f;
};
// The field list's pair sits at byte 20 of a table row. Entry i starts at fields.offs plus i times
// sizeof(dbField). Its name, table and inverse pairs are at 0, 8 and 16 within the entry, with
// offsets relative to the entry itself.
std::vector<Entry> StoredFields(const uint8_t* rec) {
  dbVarying fields;
  std::memcpy(&fields, rec + 20, sizeof fields);
  std::vector<Entry> out;
  for (uint32_t i = 0; i < fields.size; i++) {
    size_t e = fields.offs + i * sizeof(dbField);
    Entry en;
    std::memcpy(&en.f, rec + e, sizeof en.f);
    en.name = StoredString(rec, e, e);
    en.table = StoredString(rec, e, e + 8);
    en.inverse = StoredString(rec, e, e + 16);
    out.push_back(en);
  }
  return out;
}

// Reads the raw table rows and checks them against the descriptors, including the Metatable's own
// row.
TEST_F(Tables, MetatableRowsDescribeEachClassAndTheMetatableItself) {
  ASSERT_TRUE(Open({&Item::dbDescriptor, &Node::dbDescriptor}));
  db->beginTransaction(dbDatabase::dbSharedLock);

  dbTableDescriptor& item = Item::dbDescriptor;
  ASSERT_NE(item.tableId, 0u);
  EXPECT_EQ(item.db, db.get());
  const uint8_t* rec = db->get(item.tableId);
  const dbTable* row = reinterpret_cast<const dbTable*>(rec);
  EXPECT_EQ(StoredString(rec, 0, 12), "Item");
  EXPECT_EQ(size_t(row->fixedSize), item.fixedSize);
  EXPECT_EQ(row->nColumns, 5);
  EXPECT_EQ(row->nRows, 0);
  EXPECT_EQ(row->firstRow, 0u);
  std::vector<Entry> entries = StoredFields(rec);
  ASSERT_EQ(entries.size(), item.nFields);
  // The fields in layout order, the date's stamp carrying the date's index,
  // and the array's element after the array.
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"name", "code", "price", "when", "when.stamp", "bytes", "bytes[]"}));
  size_t i = 0;
  for (dbFieldDescriptor* fd = item.firstField; fd != nullptr; fd = fd->nextField, i++) {
    EXPECT_EQ(entries[i].f.type, fd->type) << fd->longName;
    EXPECT_EQ(entries[i].f.offset, fd->dbsOffs) << fd->longName;
    EXPECT_EQ(size_t(entries[i].f.size), fd->dbsSize) << fd->longName;
    EXPECT_EQ(entries[i].f.hashTable, fd->hashTable) << fd->longName;
    EXPECT_EQ(entries[i].f.tTree, fd->tTree) << fd->longName;
  }
  EXPECT_NE(entries[0].f.hashTable, 0u);
  EXPECT_NE(entries[0].f.tTree, 0u);
  EXPECT_NE(entries[1].f.hashTable, 0u);
  // price has neither index, so both roots are zero and so is their sum.
  EXPECT_EQ(entries[2].f.hashTable + entries[2].f.tTree, 0u);
  EXPECT_EQ(entries[3].f.tTree, 0u);  // not on the structure...
  EXPECT_NE(entries[4].f.tTree, 0u);  // ...but on its stamp
  // Row size as the layout rule gives it.
  size_t expected = 48 + 44 * item.nFields + 5;
  for (auto& e : entries) expected += e.name.size() + 3 + e.table.size() + e.inverse.size();
  EXPECT_EQ(row->size, expected);

  std::vector<Entry> nodes = StoredFields(db->get(Node::dbDescriptor.tableId));
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[1].name, "parent");
  EXPECT_EQ(nodes[1].table, "Node");
  EXPECT_EQ(nodes[1].inverse, "children");
  EXPECT_EQ(nodes[2].inverse, "parent");
  EXPECT_EQ(nodes[3].name, "children[]");
  EXPECT_EQ(nodes[3].table, "Node");

  // The Metatable's own row agrees with the Metatable's descriptor.
  dbTableDescriptor& meta = dbMetatableDescriptor();
  std::vector<Entry> self = StoredFields(db->get(dbMetaTableId));
  ASSERT_EQ(self.size(), meta.nFields);
  i = 0;
  for (dbFieldDescriptor* fd = meta.firstField; fd != nullptr; fd = fd->nextField, i++) {
    EXPECT_EQ(self[i].name, fd->longName);
    EXPECT_EQ(self[i].f.type, fd->type) << fd->longName;
    EXPECT_EQ(self[i].f.offset, fd->dbsOffs) << fd->longName;
  }
  db->commit();
}

// Compares the first eighteen words of the file before and after a second open with the same
// classes, so any write made by the reopen shows up.
TEST_F(Tables, ReopeningWithTheSameClassesWritesNothing) {
  ASSERT_TRUE(Open({&Item::dbDescriptor, &Node::dbDescriptor}));
  oid_t itemRow = Item::dbDescriptor.tableId;
  oid_t tree = Item::dbDescriptor.firstField->tTree;
  Close();
  // Close detached the descriptor, so these values are left from the first open only through the
  // copies taken above.
  EXPECT_EQ(Item::dbDescriptor.tableId, 0u);
  EXPECT_EQ(Item::dbDescriptor.db, nullptr);
  std::vector<uint32_t> before = enginetest::ReadWords(dir.file("t.odb"), 0, 18);
  ASSERT_TRUE(Open({&Item::dbDescriptor, &Node::dbDescriptor}));
  EXPECT_EQ(Item::dbDescriptor.tableId, itemRow);
  EXPECT_EQ(Item::dbDescriptor.firstField->tTree, tree);
  EXPECT_FALSE(db->modified);
  EXPECT_TRUE(CapturedErrors().empty());
  Close();
  EXPECT_EQ(enginetest::ReadWords(dir.file("t.odb"), 0, 18), before);  // same root, nothing committed
}

TEST_F(Tables, InsertFetchUpdateRemoveKeepChainAndIndicesRight) {
  ASSERT_TRUE(Open({&Item::dbDescriptor}));
  dbTableDescriptor& t = Item::dbDescriptor;
  dbFieldDescriptor* nameFd = t.find("name");
  dbFieldDescriptor* codeFd = t.find("code");
  dbFieldDescriptor* stampFd = t.find("when")->components;

  std::vector<oid_t> ids;
  // The null name checks that a missing string is stored as an empty one.
  const char* names[] = {"pear", "apple", nullptr, "fig"};
  for (int i = 0; i < 4; i++) {
    Item it{};
    it.name = names[i];
    // code alternates 0 and 1, so ids[1] and ids[3] share code 1.
    it.code = i % 2;
    it.price = 1.5 * i;
    // Stamps fall from 1000 to 997, so the stamp tree lists the records in reverse insertion
    // order, and ids[2] carries 998.
    it.when = dbDateTime(int32_t(1000 - i));
    int8_t raw[3] = {int8_t(i), 2, 3};
    it.bytes.assign(raw, 3);
    ids.push_back(insertRecord(db.get(), &t, &it));
  }
  EXPECT_EQ(Chain(t), ids);  // the third record's next word leads to the fourth
  int32_t one = 1, zero = 0;
  EXPECT_EQ(HashFind(codeFd, &one), (std::vector<oid_t>{ids[1], ids[3]}));
  EXPECT_EQ(HashFind(nameFd, ""), (std::vector<oid_t>{ids[2]}));  // a null string is stored empty
  EXPECT_EQ(TreeAll(stampFd), (std::vector<oid_t>{ids[3], ids[2], ids[1], ids[0]}));
  // Name order: the empty string, then apple, fig and pear, which are ids 2, 1, 3 and 0.
  EXPECT_EQ(TreeAll(nameFd), (std::vector<oid_t>{ids[2], ids[1], ids[3], ids[0]}));
  db->commit();
  EXPECT_EQ(db->firstUnwrittenChange(), -1);  // every page written reached the file

  // Fetch: strings and the byte array show the stored bytes; a block the
  // array owned before is given up.
  db->beginTransaction(dbDatabase::dbSharedLock);
  Item got{};
  // got owns a block of its own before the fetch. After it, the array points into the stored
  // record instead.
  int8_t mine[2] = {9, 9};
  got.bytes.assign(mine, 2);
  ASSERT_TRUE(got.bytes.ownsElements());
  fetchRecord(db.get(), &t, ids[2], &got);
  EXPECT_STREQ(got.name, "");
  EXPECT_FALSE(got.bytes.ownsElements());
  const uint8_t* rec = db->get(ids[2]);
  uint32_t recSize = db->getRow(ids[2])->size;
  auto inside = [&](const void* p) { return p >= rec && p < rec + recSize; };
  EXPECT_TRUE(inside(got.bytes.base()));
  EXPECT_TRUE(inside(got.name));
  ASSERT_EQ(got.bytes.length(), 3u);
  EXPECT_EQ(got.bytes[0], 2);
  EXPECT_EQ(got.when.stamp, 998);
  db->commit();

  // Update without touching a key leaves the index entries alone; changing
  // keys moves them. The fetched strings still point into the old image.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  fetchRecord(db.get(), &t, ids[0], &got);
  // Kept to show that moving entries between keys reuses the same hash table root.
  oid_t hashRoot = codeFd->hashTable;
  got.price = 99;
  update(db.get(), ids[0], &t, &got);
  EXPECT_EQ(HashFind(codeFd, &zero), (std::vector<oid_t>{ids[0], ids[2]}));
  fetchRecord(db.get(), &t, ids[0], &got);
  got.code = 1;
  got.name = "zucchini";
  // A stamp of 1, lower than all the others, moves ids[0] to the front of the stamp tree.
  got.when = dbDateTime(1);
  update(db.get(), ids[0], &t, &got);
  EXPECT_EQ(codeFd->hashTable, hashRoot);
  EXPECT_EQ(HashFind(codeFd, &zero), (std::vector<oid_t>{ids[2]}));
  EXPECT_EQ(HashFind(codeFd, &one), (std::vector<oid_t>{ids[0], ids[1], ids[3]}));
  EXPECT_EQ(HashFind(nameFd, "pear"), std::vector<oid_t>{});
  EXPECT_EQ(TreeAll(stampFd), (std::vector<oid_t>{ids[0], ids[3], ids[2], ids[1]}));
  Item back{};
  fetchRecord(db.get(), &t, ids[0], &back);
  EXPECT_STREQ(back.name, "zucchini");
  EXPECT_EQ(back.price, 99);
  EXPECT_EQ(back.bytes.length(), 3u);

  // Remove the first, a middle and the last record.
  remove(db.get(), &t, ids[0]);
  remove(db.get(), &t, ids[2]);
  remove(db.get(), &t, ids[3]);
  EXPECT_EQ(Chain(t), (std::vector<oid_t>{ids[1]}));
  EXPECT_EQ(HashFind(codeFd, &one), (std::vector<oid_t>{ids[1]}));
  EXPECT_EQ(TreeAll(nameFd), (std::vector<oid_t>{ids[1]}));
  EXPECT_FALSE(dbIsRecord(db.get(), ids[0]));
  db->commit();
  EXPECT_EQ(db->firstUnwrittenChange(), -1);
  Close();

  // Everything survives a reopen.
  ASSERT_TRUE(Open({&Item::dbDescriptor}));
  db->beginTransaction(dbDatabase::dbSharedLock);
  EXPECT_EQ(Chain(t), (std::vector<oid_t>{ids[1]}));
  EXPECT_EQ(HashFind(t.find("name"), "apple"), (std::vector<oid_t>{ids[1]}));
  db->commit();
}

TEST_F(Tables, RemoveAllEmptiesTheTableAndItsIndices) {
  ASSERT_TRUE(Open({&Item::dbDescriptor}));
  dbTableDescriptor& t = Item::dbDescriptor;
  for (int i = 0; i < 50; i++) {
    Item it{};
    // n lives only for one pass of the loop, so insertRecord has to store the name before n is
    // destroyed.
    std::string n = "n" + std::to_string(i);
    it.name = n.c_str();
    it.code = i;
    insertRecord(db.get(), &t, &it);
  }
  db->commit();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  removeAll(db.get(), &t);
  EXPECT_TRUE(Chain(t).empty());
  int32_t seven = 7;
  EXPECT_TRUE(HashFind(t.find("code"), &seven).empty());
  EXPECT_TRUE(TreeAll(t.find("name")).empty());
  // Inserting after removeAll shows the emptied hash table still takes new entries.
  Item it{};
  it.code = 7;
  oid_t id = insertRecord(db.get(), &t, &it);
  EXPECT_EQ(HashFind(t.find("code"), &seven), (std::vector<oid_t>{id}));
  db->commit();
}

TEST_F(Tables, InverseReferencesFollowInsertUpdateAndRemove) {
  ASSERT_TRUE(Open({&Owner::dbDescriptor, &Pet::dbDescriptor}));
  EXPECT_TRUE(CapturedErrors().empty());
  dbTableDescriptor& owners = Owner::dbDescriptor;
  dbTableDescriptor& pets = Pet::dbDescriptor;
  Owner o{};
  o.name = "ann";
  oid_t ann = insertRecord(db.get(), &owners, &o);
  o.name = "bob";
  oid_t bob = insertRecord(db.get(), &owners, &o);

  // Reads an owner's list by fetching the owner record, so it shows what the inverse updates
  // stored there.
  auto petsOf = [&](oid_t owner) {
    Owner got{};
    fetchRecord(db.get(), &owners, owner, &got);
    std::vector<oid_t> ids;
    for (auto& r : got.pets) ids.push_back(r.getOid());
    return ids;
  };
  auto ownerOf = [&](oid_t pet) {
    Pet got{};
    fetchRecord(db.get(), &pets, pet, &got);
    return got.owner.getOid();
  };

  std::vector<oid_t> ps;
  for (int i = 0; i < 3; i++) {
    Pet p{};
    p.name = "p";
    // Each insert with ann as owner appends the pet to ann's list, in insertion order.
    p.owner = dbReference<Owner>(ann);
    ps.push_back(insertRecord(db.get(), &pets, &p));
  }
  EXPECT_EQ(petsOf(ann), ps);
  // Moving a pet to another owner updates both owners.
  Pet p{};
  fetchRecord(db.get(), &pets, ps[1], &p);
  p.owner = dbReference<Owner>(bob);
  update(db.get(), ps[1], &pets, &p);
  EXPECT_EQ(petsOf(ann), (std::vector<oid_t>{ps[0], ps[2]}));
  EXPECT_EQ(petsOf(bob), (std::vector<oid_t>{ps[1]}));
  // An owner that lists a pet makes the pet point back.
  Pet stray{};
  stray.name = "stray";
  oid_t s3 = insertRecord(db.get(), &pets, &stray);
  Owner got{};
  fetchRecord(db.get(), &owners, bob, &got);
  // Bob's new list names s3, which had no owner, so updating bob has to set s3's owner.
  dbReference<Pet> both[2] = {dbReference<Pet>(ps[1]), dbReference<Pet>(s3)};
  got.pets.assign(both, 2);
  update(db.get(), bob, &owners, &got);
  EXPECT_EQ(ownerOf(s3), bob);
  // Removing a pet takes it out of its owner's list.
  remove(db.get(), &pets, s3);
  EXPECT_EQ(petsOf(bob), (std::vector<oid_t>{ps[1]}));
  remove(db.get(), &pets, ps[2]);
  // Removing an owner clears its pets' owner; the cascade flag sits on the
  // owner's list, so removing the last pet of a list removes its owner.
  remove(db.get(), &owners, bob);
  EXPECT_TRUE(dbIsRecord(db.get(), ps[1]));
  EXPECT_EQ(ownerOf(ps[1]), 0u);
  EXPECT_EQ(petsOf(ann), (std::vector<oid_t>{ps[0]}));
  // ps[0] is the last entry in ann's list, so the cascade removes ann.
  remove(db.get(), &pets, ps[0]);
  EXPECT_FALSE(dbIsRecord(db.get(), ann));
  EXPECT_TRUE(Chain(owners).empty());
  EXPECT_EQ(Chain(pets), (std::vector<oid_t>{ps[1]}));
  db->commit();
}

TEST_F(Tables, ACascadeSparesARecordThatBelongsElsewhereNow) {
  ASSERT_TRUE(Open({&Team::dbDescriptor, &Player::dbDescriptor}));
  dbTableDescriptor& teams = Team::dbDescriptor;
  dbTableDescriptor& players = Player::dbDescriptor;
  Team t{};
  t.name = "a";
  oid_t a = insertRecord(db.get(), &teams, &t);
  t.name = "b";
  oid_t b = insertRecord(db.get(), &teams, &t);
  Player p{};
  p.name = "p";
  p.team = dbReference<Team>(a);
  oid_t pid = insertRecord(db.get(), &players, &p);
  Player q{};
  q.name = "q";
  q.team = dbReference<Team>(a);
  oid_t qid = insertRecord(db.get(), &players, &q);
  // Team b takes p over: p now refers to b, while a's list still names it.
  Team got{};
  fetchRecord(db.get(), &teams, b, &got);
  dbReference<Player> list[1] = {dbReference<Player>(pid)};
  got.members.assign(list, 1);
  update(db.get(), b, &teams, &got);
  Player back{};
  fetchRecord(db.get(), &players, pid, &back);
  ASSERT_EQ(back.team.getOid(), b);
  // Removing a removes the player that is still its own, not p.
  remove(db.get(), &teams, a);
  EXPECT_FALSE(dbIsRecord(db.get(), qid));
  ASSERT_TRUE(dbIsRecord(db.get(), pid));
  fetchRecord(db.get(), &players, pid, &back);
  EXPECT_EQ(back.team.getOid(), b);
  EXPECT_EQ(Chain(players), (std::vector<oid_t>{pid}));
  db->commit();
}

TEST_F(Tables, DeclaredClassesAreAttachedOncePerName) {
  std::string file = dir.file("declared.odb");
  // Run in a child, so attaching every registered class does not leave the shared global
  // descriptors attached in the test process. _exit reports bit flags.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dbDatabase d;
    dbUseDeclaredClasses(d);
    // Errors are ignored in the child; failures show only through the exit code.
    d.errorHook = [](int, const char*, int) {};
    if (!d.open(name.c_str(), file.c_str())) _exit(1);
    std::set<std::string> names;
    // The set holds each name once, while Thing and Meter are registered several times. attached
    // must therefore have one table per distinct name, or bit 2 is set.
    for (dbTableDescriptor* t = dbTableDescriptor::chain(); t != nullptr; t = t->next) names.insert(t->name);
    std::vector<dbTableDescriptor*> attached = dbAttachedTables(&d);
    int code = attached.size() == names.size() ? 0 : 2;
    for (const std::string& n : names) {
      if (dbFindTable(&d, n) == nullptr) code |= 4;
    }
    // Bit 8 is set if the name Node did not resolve to this file's own Node class.
    if (dbFindTable(&d, "Node") == &Node::dbDescriptor) {
      Node n{};
      n.label = "x";
      insertRecord(&d, &Node::dbDescriptor, &n);
      d.commit();
    } else {
      code |= 8;
    }
    d.close();
    // Bit 16 means close left the descriptor attached.
    if (Node::dbDescriptor.tableId != 0) code |= 16;
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Tables, CascadeOverATreeFreesEveryRecordOnce) {
  ASSERT_TRUE(Open({&Node::dbDescriptor}));
  dbTableDescriptor& t = Node::dbDescriptor;
  // root -> a, b; a -> a1, a2
  auto add = [&](const char* label, oid_t parent) {
    Node n{};
    n.label = label;
    n.parent = dbReference<Node>(parent);
    return insertRecord(db.get(), &t, &n);
  };
  // The tree is root with children a and b, and a with children a1 and a2. other is a separate
  // root.
  oid_t root = add("root", 0);
  oid_t a = add("a", root);
  oid_t b = add("b", root);
  oid_t a1 = add("a1", a);
  oid_t a2 = add("a2", a);
  oid_t other = add("other", 0);
  db->commit();

  // Removing the root and, in the same selection, its descendants: the
  // cascade has removed them already and they are not freed again.
  dbCursor<Node> c(dbCursorForUpdate);
  // Matches a, a1, a2 and root, but not b or other. b can only go through root's cascade.
  EXPECT_EQ(c.select("label like 'a%' or label = 'root' order by label"), 4u);
  c.removeAllSelected();
  EXPECT_FALSE(dbIsRecord(db.get(), b));
  EXPECT_FALSE(dbIsRecord(db.get(), a1));
  EXPECT_EQ(Chain(t), (std::vector<oid_t>{other}));
  EXPECT_EQ(TreeAll(t.find("label")), (std::vector<oid_t>{other}));
  db->commit();
  // The freed ids come back one by one: nothing was freed twice.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  std::vector<oid_t> again;
  for (int i = 0; i < 5; i++) again.push_back(db->allocateId());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(std::unique(again.begin(), again.end()), again.end());
  db->rollback();
  (void)a2;
}

TEST_F(Tables, RemoveAllWithCascadesInsideTheTable) {
  ASSERT_TRUE(Open({&Node::dbDescriptor}));
  dbTableDescriptor& t = Node::dbDescriptor;
  oid_t parent = 0;
  // Groups of four, each a root (i % 4 == 0) followed by three children, make five roots and
  // fifteen children. The children are in the selection but have already gone by cascade when the
  // cursor reaches them.
  for (int i = 0; i < 20; i++) {
    Node n{};
    n.label = "x";
    n.parent = dbReference<Node>(i % 4 == 0 ? 0 : parent);
    oid_t id = insertRecord(db.get(), &t, &n);
    if (i % 4 == 0) parent = id;
  }
  db->commit();
  dbCursor<Node> c(dbCursorForUpdate);
  EXPECT_EQ(c.select(), 20u);
  c.removeAllSelected();
  EXPECT_TRUE(Chain(t).empty());
  db->commit();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  std::vector<oid_t> again;
  for (int i = 0; i < 20; i++) again.push_back(db->allocateId());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(std::unique(again.begin(), again.end()), again.end());
  db->rollback();
}

TEST_F(Tables, BadStoredReferencesAreClass8NotWildReads) {
  ASSERT_TRUE(Open({&Item::dbDescriptor, &Owner::dbDescriptor, &Pet::dbDescriptor}));
  Item it{};
  it.name = "ok";
  oid_t id = insertRecord(db.get(), &Item::dbDescriptor, &it);
  // A string pair pointing past the end of its record.
  dbVarying bad{200, 4000};
  // Writes straight into the working copy through put, bypassing update, so only the fetch meets
  // the corrupt pair.
  std::memcpy(db->put(id) + Item::dbDescriptor.find("name")->dbsOffs, &bad, sizeof bad);
  Item got{};
  try {
    fetchRecord(db.get(), &Item::dbDescriptor, id, &got);
    FAIL() << "no error";
  } catch (FatalError& e) {
    EXPECT_EQ(e.cls, dbDatabase::NullReferenceError);
  }
  // A reference to an id that is no record, given by the application.
  Pet p{};
  p.owner = dbReference<Owner>(0x7FFFFF);
  // Only the thrown FatalError is checked here, not its class.
  EXPECT_THROW(insertRecord(db.get(), &Pet::dbDescriptor, &p), FatalError);
  // Rollback discards both the corrupt record and whatever the failed insert left behind.
  db->rollback();
}

// ---- schema changes ----

class SchemaChange : public Tables {
 protected:
  // Stores thirty v1 rows: a runs from -100 to 190 in steps of 10, s from s0 to s29, b is 300 for
  // row 0 and -i otherwise, and list is {i, -i, 7}. It then closes, so the next Open meets the
  // stored v1 layout.
  void Populate() {
    ASSERT_TRUE(Open({&v1::Thing::dbDescriptor}));
    for (int i = 0; i < 30; i++) {
      v1::Thing t{};
      t.a = i * 10 - 100;
      std::string s = "s" + std::to_string(i);
      t.s = s.c_str();
      t.b = i == 0 ? 300 : -i;
      int16_t l[3] = {int16_t(i), int16_t(-i), 7};
      t.list.assign(l, 3);
      insertRecord(db.get(), &v1::Thing::dbDescriptor, &t);
    }
    db->commit();
    Close();
  }
  // Collects rows with a do-while, so it takes the current row before testing for another one.
  template <class T>
  std::vector<T> All() {
    std::vector<T> out;
    dbCursor<T> c;
    c.select();
    do {
      out.push_back(*c.get());
    } while (c.next() != nullptr);
    return out;
  }
};

TEST_F(SchemaChange, AddedFieldIsZeroAndEveryValueKept) {
  Populate();
  ASSERT_TRUE(Open({&v2::Thing::dbDescriptor}));
  EXPECT_TRUE(CapturedErrors().empty());
  dbCursor<v2::Thing> c;
  ASSERT_EQ(c.select(), 30u);
  int i = 0;
  do {
    v2::Thing* t = c.get();
    EXPECT_EQ(t->a, i * 10 - 100);
    EXPECT_EQ(t->added, 0);
    EXPECT_EQ(std::string(t->s), "s" + std::to_string(i));
    EXPECT_EQ(t->b, i == 0 ? 300 : -i);
    ASSERT_EQ(t->list.length(), 3u);
    EXPECT_EQ(t->list[1], -i);
    i++;
  } while (c.next() != nullptr);
  EXPECT_EQ(i, 30);
  // The indices kept their entries.
  EXPECT_EQ(c.select("a = -50"), 1u);
  EXPECT_STREQ(c.get()->s, "s5");
  EXPECT_EQ(c.select("s = 's29'"), 1u);
  db->commit();
  Close();
  // The converted table opens again as it is.
  ASSERT_TRUE(Open({&v2::Thing::dbDescriptor}));
  EXPECT_FALSE(db->modified);
}

TEST_F(SchemaChange, RemovedFieldNeedsPermission) {
  Populate();
  // The open fails before attaching, which is why the test uses db.reset here instead of Close.
  EXPECT_FALSE(Open({&v3::Thing::dbDescriptor}));
  EXPECT_TRUE(HasError(dbDatabase::DatabaseOpenError));
  EXPECT_EQ(v3::Thing::dbDescriptor.tableId, 0u);
  db.reset();
  // Nothing was converted: the old class still reads every record.
  ASSERT_TRUE(Open({&v1::Thing::dbDescriptor}));
  {
    dbCursor<v1::Thing> c;
    EXPECT_EQ(c.select("b = 300"), 1u);
    db->commit();
  }
  Close();
  // The second argument grants field removal, so the same stored rows now convert.
  ASSERT_TRUE(Open({&v3::Thing::dbDescriptor}, true));
  dbCursor<v3::Thing> c;
  // a = 190 belongs to row 29.
  ASSERT_EQ(c.select("a = 190"), 1u);
  EXPECT_STREQ(c.get()->s, "s29");
  EXPECT_EQ(c.get()->list.length(), 3u);
  db->commit();
}

TEST_F(SchemaChange, NumericTypesConvertAndIndicesFollowTheDeclarations) {
  Populate();
  ASSERT_TRUE(Open({&v4::Thing::dbDescriptor}));
  dbCursor<v4::Thing> c;
  // Descending a puts row 29 first, with a 190, b -29 and list[1] -29.
  ASSERT_EQ(c.select("order by a desc"), 30u);
  EXPECT_EQ(c.get()->a, 190.0);
  EXPECT_EQ(c.get()->b, -29);
  ASSERT_EQ(c.get()->list.length(), 3u);
  EXPECT_EQ(c.get()->list[1], -29);
  // 300 does not fit an int1: its low-order byte is kept.
  ASSERT_EQ(c.select("s = 's0'"), 1u);
  // 300 is 0x12C, and keeping its low byte 0x2C gives 44.
  EXPECT_EQ(c.get()->b, int8_t(300 & 0xFF));
  EXPECT_EQ(c.get()->a, -100.0);
  dbTableDescriptor& t = v4::Thing::dbDescriptor;
  EXPECT_EQ(t.find("a")->hashTable, 0u);
  EXPECT_NE(t.find("a")->tTree, 0u);
  EXPECT_NE(t.find("s")->hashTable, 0u);
  EXPECT_EQ(t.find("s")->tTree, 0u);
  EXPECT_EQ(TreeAll(t.find("a")).size(), 30u);
  db->commit();
}

TEST_F(SchemaChange, StringToIntegerIsRefusedAndNothingChanges) {
  Populate();
  std::vector<uint32_t> before = enginetest::ReadWords(dir.file("t.odb"), 0, 18);
  EXPECT_FALSE(Open({&v5::Thing::dbDescriptor}));
  EXPECT_TRUE(HasError(dbDatabase::DatabaseOpenError));
  db.reset();
  // Skips the first four words of the earlier read and requires the next fourteen to be unchanged
  // by the refused open.
  EXPECT_EQ(enginetest::ReadWords(dir.file("t.odb"), 16, 14),
            std::vector<uint32_t>(before.begin() + 4, before.end()));
  ASSERT_TRUE(Open({&v1::Thing::dbDescriptor}));
  dbCursor<v1::Thing> c;
  EXPECT_EQ(c.select(), 30u);
  db->commit();
}

TEST_F(SchemaChange, AJoiningProcessChecksButNeverAltersStoredTables) {
  Populate();
  ASSERT_TRUE(Open({&v1::Thing::dbDescriptor}));
  std::string file = dir.file("t.odb");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // This process's copy of the parent's attachment is not ours.
    db->detachTables(db.get());
    int code = 0;
    // Returns the row count when the open works, -2 when it failed with nothing captured, and
    // otherwise minus ten times the first captured class, so -40 means class 4.
    auto tryOpen = [&](dbTableDescriptor* cls) {
      dbDatabase joiner;
      dbUseClasses(joiner, {cls});
      CapturedErrors().clear();
      // This hook only records the error, so a refused open shows up as open returning false and
      // not as an exception.
      joiner.errorHook = [](int c, const char* m, int a) { CapturedErrors().push_back({c, m ? m : "", a}); };
      bool ok = joiner.open(name.c_str(), file.c_str());
      int rows = -1;
      if (ok) {
        joiner.beginTransaction(dbDatabase::dbSharedLock);
        rows = dbTableRow(&joiner, cls)->nRows;
        joiner.commit();
        joiner.close();
      }
      return ok ? rows : (CapturedErrors().empty() ? -2 : -CapturedErrors().front().cls * 10);
    };
    if (tryOpen(&v2::Thing::dbDescriptor) != -40) code |= 1;  // a changed layout: refused
    if (tryOpen(&v6::Thing::dbDescriptor) != -40) code |= 2;  // a new index on a committed table: refused
    if (tryOpen(&v1::Thing::dbDescriptor) != 30) code |= 4;   // the same class: joins
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  dbCursor<v1::Thing> c;
  // The parent still reads its v1 rows, and b has gained no hash table from the v6 attempt.
  EXPECT_EQ(c.select("b = 300"), 1u);
  EXPECT_EQ(v1::Thing::dbDescriptor.find("b")->hashTable, 0u);
  db->commit();
}

TEST_F(SchemaChange, RealsBecomeIntegersSaturatingAndNaNIsZero) {
  ASSERT_TRUE(Open({&r1::Meter::dbDescriptor}));
  // Expected in the same order: NaN gives 0, the two huge values clamp to INT32_MAX and INT32_MIN,
  // ±2.7 truncate to ±2, and 0.0 stays 0.
  const double values[] = {std::nan(""), 1e300, -1e300, -2.7, 2.7, 0.0};
  for (double v : values) {
    r1::Meter m{v};
    insertRecord(db.get(), &r1::Meter::dbDescriptor, &m);
  }
  db->commit();
  Close();
  ASSERT_TRUE(Open({&r2::Meter::dbDescriptor}));
  dbCursor<r2::Meter> c;
  ASSERT_EQ(c.select(), 6u);
  std::vector<int32_t> got;
  do {
    got.push_back(c.get()->v);
  } while (c.next());
  EXPECT_EQ(got, (std::vector<int32_t>{0, INT32_MAX, INT32_MIN, -2, 2, 0}));
  // The index was rebuilt for the new type.
  EXPECT_EQ(c.select("v = 0"), 2u);
  EXPECT_EQ(c.select("v < 0 order by v"), 2u);
  EXPECT_EQ(c.get()->v, INT32_MIN);
  db->commit();
}

}  // namespace
