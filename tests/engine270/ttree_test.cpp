// The T-tree index: node shapes the balancing rules produce, key order of
// every field type (reals with NaN and signed zeros), range and prefix
// searches, and a randomised comparison with std::multimap across commits
// and rollbacks, checking the tree's invariants on the way.
#include "engine270/ttree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/engine270/keyrows.h"
#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

// Reads the object of `id` as a T-tree node; the pointer is only a view into the database.
const dbTtreeNode* Node(dbDatabase& db, oid_t id) {
  return reinterpret_cast<const dbTtreeNode*>(db.get(id));
}
// The tree's header object holds the root node's id; 0 there means the tree is empty, as the
// empty-tree test expects.
oid_t Root(dbDatabase& db, oid_t tree) {
  return reinterpret_cast<const dbTtree*>(db.get(tree))->root;
}

// Ids handed to a search context, in the order they came.
struct Collector {
  // Ids the search reported, kept in the order they came, so tests can compare key order and not
  // only membership.
  std::vector<oid_t> ids;
  // All bits set means no bound on the number of ids taken.
  size_t limit = ~size_t(0);
  void bind(dbSearchContext& sc) {
    // The return value tells the search whether to go on: with limit 5 the fifth push returns
    // false, and the search test expects exactly five ids.
    sc.add = [this](oid_t id) {
      ids.push_back(id);
      return ids.size() < limit;
    };
  }
};

// Each test gets a new database file in its own temporary directory under a unique name. It runs
// inside an exclusive transaction begun in SetUp, and TearDown rolls back whatever the body left.
class Ttree : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(db->open(name.c_str(), dir.file("t.odb").c_str()));
    // Tree calls write to the database, so every test body starts inside a write transaction.
    begin();
  }
  void TearDown() override {
    if (db) db->rollback();
  }
  // A failed ASSERT here only returns from begin(); the caller goes on, so a failed begin shows up
  // as a test failure rather than a stop.
  void begin() { ASSERT_TRUE(db->beginTransaction(dbDatabase::dbExclusiveLock)); }

  // Only type, size, key offset and database are set; bounds, condition and the add callback are
  // left to the caller.
  dbSearchContext context(int type, size_t size) {
    dbSearchContext sc;
    sc.db = db.get();
    sc.type = type;
    sc.sizeofType = size;
    sc.offs = kKeyOffs;
    return sc;
  }
  // Insert and remove must use the same type, size, comparator (none) and key offset, or the tree
  // would compare keys differently.
  void insertInt(oid_t tree, oid_t row) {
    dbTtree::insert(db.get(), tree, row, dbField::tpInt4, 4, nullptr, kKeyOffs);
  }
  void removeInt(oid_t tree, oid_t row) {
    dbTtree::remove(db.get(), tree, row, dbField::tpInt4, 4, nullptr, kKeyOffs);
  }
  // A new row holding `v`; the tree reads it back at kKeyOffs.
  oid_t intRow(int32_t v) { return NewRow(*db, &v, sizeof v); }
  // Unbounded traversal in either direction, returning ids in the order visited.
  std::vector<oid_t> scanInt(oid_t tree, bool forward = true) {
    dbSearchContext sc = context(dbField::tpInt4, 4);
    Collector c;
    c.bind(sc);
    if (forward) {
      dbTtree::traverseForward(tree, sc);
    } else {
      dbTtree::traverseBackward(tree, sc);
    }
    return c.ids;
  }
  // Problem text of the storage check; empty when it finds nothing wrong.
  std::string storage() {
    TableCheck c = CheckDatabase(*db);
    return c.problem;
  }

  TempDir dir;
  DbName name;
  std::unique_ptr<dbDatabase> db;
};

// Walks a (sub)tree checking node kinds, item counts, balance factors and
// heights; appends the ids in order. Returns the height, -1 on a fault.
int CheckNode(dbDatabase& db, oid_t id, std::vector<oid_t>& inOrder, std::string& fault) {
  // Id 0 is an absent child with height 0, so a leaf has height 1.
  if (id == 0) return 0;
  // Masking with both marker bits and comparing to the node marker rejects freed handles and
  // objects of any other kind.
  if ((db.currIndex[id] & (dbFreeHandleMarker | dbInternalObjectMarker)) != dbTtreeNodeMarker) {
    fault = "node " + std::to_string(id) + " is not a live T-tree node";
    return -1;
  }
  const dbTtreeNode* n = Node(db, id);
  // A node must hold between one id and a full page; a node left empty should have been freed.
  if (n->nItems < 1 || n->nItems > dbTtreeNode::pageSize) {
    fault = "node " + std::to_string(id) + " holds " + std::to_string(n->nItems) + " ids";
    return -1;
  }
  oid_t left = n->left, right = n->right;
  int balance = n->balance;
  std::vector<oid_t> items(n->item, n->item + n->nItems);
  int hl = CheckNode(db, left, inOrder, fault);
  if (hl < 0) return -1;
  // In-order: the left subtree's ids, then this node's, then the right subtree's.
  inOrder.insert(inOrder.end(), items.begin(), items.end());
  int hr = CheckNode(db, right, inOrder, fault);
  if (hr < 0) return -1;
  // Balance is right height minus left height and must stay in -1..1; for example a leaf with one
  // leaf as right child has heights 0 and 1 and balance 1.
  if (balance != hr - hl || balance < -1 || balance > 1) {
    fault = "node " + std::to_string(id) + " has balance " + std::to_string(balance) + " with heights " +
            std::to_string(hl) + "/" + std::to_string(hr);
    return -1;
  }
  return std::max(hl, hr) + 1;
}

// ---------------------------------------------------------------------------
// Shapes

TEST_F(Ttree, EmptyTreeFindsAndScansNothing) {
  oid_t tree = dbTtree::create(db.get());
  EXPECT_EQ(db->currIndex[tree] & dbInternalObjectMarker, uint32_t(dbTtreeMarker));
  EXPECT_EQ(Root(*db, tree), 0u);
  int32_t key = 5;
  dbSearchContext sc = context(dbField::tpInt4, 4);
  sc.firstKey = sc.lastKey = &key;
  Collector c;
  c.bind(sc);
  // Find, forward and backward traversal each run on the empty tree; none may report an id.
  dbTtree::find(tree, sc);
  dbTtree::traverseForward(tree, sc);
  dbTtree::traverseBackward(tree, sc);
  EXPECT_TRUE(c.ids.empty());
}

TEST_F(Ttree, IncreasingKeysFillTheRootThenStartARightNode) {
  oid_t tree = dbTtree::create(db.get());
  std::vector<oid_t> rows;
  // The root holds at most 125 ids, so keys 0..124 fill it and key 125 starts a right node, giving
  // the root balance 1.
  for (int i = 0; i < 126; i++) {
    rows.push_back(intRow(i));
    insertInt(tree, rows.back());
  }
  const dbTtreeNode* root = Node(*db, Root(*db, tree));
  EXPECT_EQ(root->nItems, 125);
  EXPECT_EQ(root->left, 0u);
  ASSERT_NE(root->right, 0u);
  EXPECT_EQ(root->balance, 1);
  const dbTtreeNode* right = Node(*db, root->right);
  EXPECT_EQ(right->nItems, 1);
  EXPECT_EQ(right->item[0], rows[125]);
  EXPECT_EQ(scanInt(tree), rows);

  // A key equal to the full root's last key also goes to the right.
  oid_t same = intRow(124);
  // Key 124 equals the root's last key, so it goes into the right node, ahead of key 125.
  insertInt(tree, same);
  EXPECT_EQ(Node(*db, Root(*db, tree))->nItems, 125);
  right = Node(*db, Node(*db, Root(*db, tree))->right);
  EXPECT_EQ(right->nItems, 2);
  EXPECT_EQ(right->item[0], same);
}

TEST_F(Ttree, FullNodeMakesRoomByMovingAnEndIdDown) {
  // Keys 0, 2, ..., 248 fill the root; 3 lands inside it, so its first id
  // (balance 0) goes down into a new left node.
  oid_t tree = dbTtree::create(db.get());
  std::vector<oid_t> rows;
  // Keys 0, 2, ..., 248 fill the root exactly.
  for (int i = 0; i < 125; i++) {
    rows.push_back(intRow(2 * i));
    insertInt(tree, rows.back());
  }
  oid_t three = intRow(3);
  // Key 3 falls between 2 and 4 of the full root, whose balance is 0, so key 0 moves down into a
  // new left node and the root now starts with 2, 3.
  insertInt(tree, three);
  const dbTtreeNode* root = Node(*db, Root(*db, tree));
  EXPECT_EQ(root->nItems, 125);
  EXPECT_EQ(root->item[0], rows[1]);
  EXPECT_EQ(root->item[1], three);
  ASSERT_NE(root->left, 0u);
  EXPECT_EQ(Node(*db, root->left)->item[0], rows[0]);
  EXPECT_EQ(root->balance, -1);

  // Now the left side is higher: the last id goes down to the right.
  oid_t five = intRow(5);
  // With balance -1 the root pushes its last id (key 248) down to a new right node and ends with
  // key 246, rows[123]; balance returns to 0.
  insertInt(tree, five);
  root = Node(*db, Root(*db, tree));
  EXPECT_EQ(root->item[root->nItems - 1], rows[123]);
  ASSERT_NE(root->right, 0u);
  EXPECT_EQ(Node(*db, root->right)->item[0], rows[124]);
  EXPECT_EQ(root->balance, 0);
  std::vector<oid_t> inOrder;
  std::string fault;
  EXPECT_GE(CheckNode(*db, Root(*db, tree), inOrder, fault), 0) << fault;
  // 125 in the root plus one id in each child.
  EXPECT_EQ(inOrder.size(), 127u);
}

TEST_F(Ttree, UnderfullNodeBorrowsTheGreatestIdOfItsLeftSubtree) {
  oid_t tree = dbTtree::create(db.get());
  std::vector<oid_t> rows;
  for (int i = 0; i < 125; i++) {
    // Keys 100..224 fill the root; key 0, smaller than all of them, starts a left node.
    rows.push_back(intRow(100 + i));
    insertInt(tree, rows.back());
  }
  oid_t low = intRow(0);
  insertInt(tree, low);  // smaller than the full root's first key: a new left node
  oid_t leftNode = Node(*db, Root(*db, tree))->left;
  ASSERT_NE(leftNode, 0u);
  // Two removals leave 123 ids in the root, and it keeps its left child.
  removeInt(tree, rows[50]);
  removeInt(tree, rows[51]);
  EXPECT_EQ(Node(*db, Root(*db, tree))->nItems, 123);
  EXPECT_EQ(Node(*db, Root(*db, tree))->left, leftNode);

  // A third removal would leave 122, so the root takes key 0 from its left subtree, keeps 123 and
  // empties the left leaf.
  removeInt(tree, rows[52]);  // 123 ids and a left subtree: borrow
  const dbTtreeNode* root = Node(*db, Root(*db, tree));
  EXPECT_EQ(root->nItems, 123);
  EXPECT_EQ(root->item[0], low);
  EXPECT_EQ(root->left, 0u);
  EXPECT_EQ(root->balance, 0);
  // The emptied leaf was freed with its id.
  EXPECT_NE(db->currIndex[leftNode] & dbFreeHandleMarker, 0u);
  EXPECT_EQ(storage(), "");
}

TEST_F(Ttree, RemovingEverythingFreesEveryNode) {
  oid_t tree = dbTtree::create(db.get());
  std::vector<oid_t> rows;
  for (int i = 0; i < 2000; i++) {
    // Keys i % 37 give about 54 ids per key, so duplicates span many nodes.
    rows.push_back(intRow(i % 37));
    insertInt(tree, rows.back());
  }
  EXPECT_GE(CountKind(*db, dbTtreeNodeMarker), 17u);
  std::mt19937 rng(7);
  // Removal in shuffled order (fixed seed 7) reaches nodes at all depths rather than one end.
  std::shuffle(rows.begin(), rows.end(), rng);
  for (oid_t r : rows) removeInt(tree, r);
  EXPECT_EQ(Root(*db, tree), 0u);
  EXPECT_EQ(CountKind(*db, dbTtreeNodeMarker), 0u);
  EXPECT_EQ(storage(), "");
}

TEST_F(Ttree, PurgeEmptiesAndDropFreesTheHeaderToo) {
  oid_t tree = dbTtree::create(db.get());
  std::vector<oid_t> rows;
  for (int i = 0; i < 1000; i++) {
    // 7919 shares no factor with 1000, so i * 7919 % 1000 is a permutation of 0..999: i = 1 gives
    // 919, i = 2 gives 838.
    rows.push_back(intRow(i * 7919 % 1000));
    insertInt(tree, rows.back());
  }
  db->commit();  // purge and drop must also let go of committed nodes
  begin();
  // 1000 ids at 125 per node need at least 8 nodes.
  EXPECT_GE(CountKind(*db, dbTtreeNodeMarker), 8u);
  // Purge frees every node but keeps the header, so the tree can still be used.
  dbTtree::purge(db.get(), tree);
  EXPECT_EQ(Root(*db, tree), 0u);
  EXPECT_TRUE(scanInt(tree).empty());
  EXPECT_EQ(CountKind(*db, dbTtreeNodeMarker), 0u);
  EXPECT_EQ(CountKind(*db, dbTtreeMarker), 1u);
  // Rolled back, the committed tree is whole.
  db->rollback();
  begin();
  EXPECT_EQ(scanInt(tree).size(), 1000u);
  dbTtree::purge(db.get(), tree);
  // An insert after a purge builds a new root in the kept header.
  insertInt(tree, rows[3]);
  EXPECT_EQ(scanInt(tree), std::vector<oid_t>{rows[3]});
  // Drop frees the nodes and the header itself.
  dbTtree::drop(db.get(), tree);
  EXPECT_EQ(CountKind(*db, dbTtreeNodeMarker), 0u);
  EXPECT_EQ(CountKind(*db, dbTtreeMarker), 0u);
  // The storage check runs on the committed state after the drop.
  db->commit();
  begin();
  EXPECT_EQ(storage(), "");
}

// ---------------------------------------------------------------------------
// Key order by type

template <class T>
std::vector<oid_t> InsertShuffled(dbDatabase& db, oid_t tree, int type, const std::vector<T>& sorted,
                                  std::mt19937& rng) {
  // rows[i] is the row of sorted[i], whatever the insert order, so a forward scan equal to rows
  // proves the tree orders keys as the vector lists them.
  std::vector<size_t> order(sorted.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<oid_t> rows(sorted.size());
  for (size_t i : order) {
    rows[i] = NewRow(db, &sorted[i], sizeof(T));
    dbTtree::insert(&db, tree, rows[i], type, sizeof(T), nullptr, kKeyOffs);
  }
  return rows;
}

TEST_F(Ttree, EachFieldTypeScansInItsOwnOrder) {
  std::mt19937 rng(11);
  // Generic lambda, so one body serves every element type.
  auto check = [&](int type, size_t size, auto sorted) {
    SCOPED_TRACE(type);
    oid_t tree = dbTtree::create(db.get());
    std::vector<oid_t> rows = InsertShuffled(*db, tree, type, sorted, rng);
    dbSearchContext sc = context(type, size);
    Collector c;
    c.bind(sc);
    dbTtree::traverseForward(tree, sc);
    EXPECT_EQ(c.ids, rows);
    c.ids.clear();
    dbTtree::traverseBackward(tree, sc);
    // Backward traversal must give exactly the reverse of forward.
    std::reverse(rows.begin(), rows.end());
    EXPECT_EQ(c.ids, rows);
  };
  // Bools with values 2 and 200 sort as unsigned bytes.
  check(dbField::tpBool, 1, std::vector<uint8_t>{0, 1, 2, 200});
  check(dbField::tpInt1, 1, std::vector<int8_t>{-128, -1, 0, 1, 127});
  check(dbField::tpInt2, 2, std::vector<int16_t>{-32768, -300, -1, 0, 255, 256, 32767});
  check(dbField::tpInt4, 4, std::vector<int32_t>{INT32_MIN, -65536, -1, 0, 1, 65536, INT32_MAX});
  // The high word decides first and is signed, the low word is unsigned.
  check(
      dbField::tpInt8, 8,
      std::vector<int64_t>{INT64_MIN, -(int64_t(1) << 32), -1, 0, 0xFFFFFFFFLL, int64_t(1) << 32, INT64_MAX});
  // References sort unsigned: 0x80000000 comes after 0x7FFFFFFF.
  check(dbField::tpReference, 4, std::vector<uint32_t>{0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF});
  const double inf = std::numeric_limits<double>::infinity();
  // Values around zero and the infinities at both ends.
  check(dbField::tpReal8, 8, std::vector<double>{-inf, -1e300, -1, -1e-300, 0, 1e-300, 2.5, inf});
  check(dbField::tpReal4, 4, std::vector<float>{-INFINITY, -3.5f, 0.0f, 1e-30f, 7.0f, INFINITY});
}

TEST_F(Ttree, RawBinaryKeysUseTheFieldsComparator) {
  // A comparator over the last byte alone: the tree must not compare bytes itself.
  auto lastByte = [](const void* a, const void* b, size_t size) {
    return int(static_cast<const uint8_t*>(a)[size - 1]) - int(static_cast<const uint8_t*>(b)[size - 1]);
  };
  oid_t tree = dbTtree::create(db.get());
  const uint8_t keys[4][3] = {{9, 9, 3}, {0, 0, 1}, {5, 5, 2}, {1, 1, 0}};
  std::vector<oid_t> rows;
  for (const auto& k : keys) {
    rows.push_back(NewRow(*db, k, 3));
    dbTtree::insert(db.get(), tree, rows.back(), dbField::tpRawBinary, 3, lastByte, kKeyOffs);
  }
  dbSearchContext sc = context(dbField::tpRawBinary, 3);
  sc.comparator = lastByte;
  // The bound's last byte is 1; the expected result includes rows[1], whose last byte equals it.
  const uint8_t low[3] = {7, 7, 1};
  sc.firstKey = low;
  Collector c;
  c.bind(sc);
  dbTtree::find(tree, sc);
  EXPECT_EQ(c.ids, (std::vector<oid_t>{rows[1], rows[2], rows[0]}));
  // Removal must also use the comparator to find the id.
  dbTtree::remove(db.get(), tree, rows[2], dbField::tpRawBinary, 3, lastByte, kKeyOffs);
  c.ids.clear();
  // Traversal still finds rows[3] (last byte 0, below the bound), so it does not apply firstKey.
  dbTtree::traverseForward(tree, sc);
  EXPECT_EQ(c.ids, (std::vector<oid_t>{rows[3], rows[1], rows[0]}));
}

// NaN sorts after every number and equals itself, and -0 equals +0, so that
// every such key can be found and removed again.
template <class R>
void RealKeysCanBeFoundAndRemoved(dbDatabase& db, int type) {
  SCOPED_TRACE(type);
  const R nan = std::numeric_limits<R>::quiet_NaN();
  // The sign bit is set, so this NaN has a different bit pattern than `nan`.
  const R otherNan = -std::numeric_limits<R>::quiet_NaN();  // sign bit set: another bit pattern
  const R inf = std::numeric_limits<R>::infinity();
  // Nine keys: three NaNs, -0 and +0, two infinities and two finite numbers.
  const std::vector<R> values = {nan, R(1), R(-0.0), -inf, otherNan, R(0.0), inf, R(-2), nan};
  oid_t tree = dbTtree::create(&db);
  std::vector<oid_t> rows;
  for (R v : values) {
    rows.push_back(NewRow(db, &v, sizeof v));
    dbTtree::insert(&db, tree, rows.back(), type, sizeof(R), nullptr, kKeyOffs);
  }
  auto keyOf = [&](oid_t id) {
    R v;
    std::memcpy(&v, db.get(id) + kKeyOffs, sizeof v);
    return v;
  };
  dbSearchContext sc;
  sc.db = &db;
  sc.type = type;
  sc.sizeofType = sizeof(R);
  sc.offs = kKeyOffs;
  Collector c;
  c.bind(sc);
  dbTtree::traverseForward(tree, sc);
  ASSERT_EQ(c.ids.size(), values.size());
  // -0 and +0 both compare equal to R(0), so their relative order does not matter here.
  const R expected[] = {-inf, R(-2), R(0), R(0), R(1), inf};
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(keyOf(c.ids[i]), expected[i]) << i;
  for (size_t i = 6; i < 9; i++) EXPECT_TRUE(std::isnan(keyOf(c.ids[i]))) << i;

  auto find = [&](R low, bool lowIn, std::optional<R> high, bool highIn) {
    c.ids.clear();
    sc.firstKey = &low;
    sc.firstKeyInclusive = lowIn;
    sc.lastKey = high ? &*high : nullptr;
    sc.lastKeyInclusive = highIn;
    dbTtree::find(tree, sc);
    return c.ids.size();
  };
  // An inclusive NaN..NaN range finds all three NaNs, the sign-bit one included.
  EXPECT_EQ(find(nan, true, nan, true), 3u);
  // -0..+0 inclusive finds both zeros.
  EXPECT_EQ(find(R(-0.0), true, R(0.0), true), 2u);
  // Above +0 exclusive: 1, inf and three NaNs make 5; -0 is excluded because it equals +0.
  EXPECT_EQ(find(R(0.0), false, std::nullopt, true), 5u);  // 1, inf and the NaNs
  EXPECT_EQ(find(inf, false, std::nullopt, true), 3u);
  // From -inf up to NaN exclusive: the six non-NaN keys.
  EXPECT_EQ(find(-inf, true, nan, false), 6u);

  // Every removal, NaNs and zeros included, must find its id, so the tree ends empty.
  for (oid_t r : rows) dbTtree::remove(&db, tree, r, type, sizeof(R), nullptr, kKeyOffs);
  EXPECT_EQ(Root(db, tree), 0u);
}

TEST_F(Ttree, RealsUseATotalOrder) {
  RealKeysCanBeFoundAndRemoved<double>(*db, dbField::tpReal8);
  RealKeysCanBeFoundAndRemoved<float>(*db, dbField::tpReal4);
}

// ---------------------------------------------------------------------------
// Searches

TEST_F(Ttree, SearchStopsWhenTheCursorIsFullAndAppliesTheCondition) {
  oid_t tree = dbTtree::create(db.get());
  std::vector<oid_t> rows;
  for (int i = 0; i < 1000; i++) {
    rows.push_back(intRow(i));
    // 1000 ids at 125 per node give at least eight nodes.
    insertInt(tree, rows.back());
  }
  int32_t low = 100;
  dbSearchContext sc = context(dbField::tpInt4, 4);
  sc.firstKey = &low;
  // Only keys divisible by 3 pass; ids failing the condition are skipped, not counted against the
  // limit.
  sc.condition = [&](oid_t id) {
    int32_t v;
    std::memcpy(&v, db->get(id) + kKeyOffs, 4);
    return v % 3 == 0;
  };
  Collector c;
  c.limit = 5;
  c.bind(sc);
  dbTtree::find(tree, sc);
  // From 100 up: 102, 105, 108, 111, 114, and the fifth add stops the search.
  EXPECT_EQ(c.ids, (std::vector<oid_t>{rows[102], rows[105], rows[108], rows[111], rows[114]}));
  EXPECT_GT(sc.probes, 0);
  // Stopping early means fewer node visits than the tree has nodes.
  EXPECT_LT(sc.probes, 8);  // not all eight nodes of the tree

  c.ids.clear();
  dbTtree::traverseBackward(tree, sc);
  // Backward traversal keeps the condition and limit: 999, 996, ... five ids.
  EXPECT_EQ(c.ids, (std::vector<oid_t>{rows[999], rows[996], rows[993], rows[990], rows[987]}));
}

TEST_F(Ttree, StringPrefixesSelectTheirRange) {
  // The literal is split after "a\xff" because a hex escape takes every following hex digit, and
  // 'b' is one; joined, it is "a\xff" then "b".
  const std::vector<std::string> keys = {"",
                                         "a",
                                         "ab",
                                         "ab",
                                         "abc",
                                         "abd",
                                         "ac",
                                         "b",
                                         "ba",
                                         "a\xff",
                                         "a\xff\xff",
                                         "a\xff"
                                         "b",
                                         "b\x01"};
  oid_t tree = dbTtree::create(db.get());
  std::vector<oid_t> rows;
  for (const std::string& k : keys) {
    rows.push_back(NewStringRow(*db, k));
    dbTtree::insert(db.get(), tree, rows.back(), dbField::tpString, 8, nullptr, kKeyOffs);
  }
  auto keyOf = [&](oid_t id) {
    const dbVarying* v = reinterpret_cast<const dbVarying*>(db->get(id) + kKeyOffs);
    // The stored size counts one byte more than the text, which is dropped here.
    return std::string(reinterpret_cast<const char*>(db->get(id) + v->offs), v->size - 1);
  };
  // The bounds a prefix search uses: the prefix itself, and the prefix with
  // its last byte raised (or followed by three bytes 255 when it is 255).
  auto prefix = [&](const std::string& p) {
    std::string high = p;
    bool highIn = false;
    if (uint8_t(high.back()) == 255) {
      high += "\xff\xff\xff";
      highIn = true;
    } else {
      // "ab" becomes the range from "ab" up to "ac", exclusive.
      high.back() = char(uint8_t(high.back()) + 1);
    }
    dbSearchContext sc = context(dbField::tpString, 8);
    sc.firstKey = p.c_str();
    sc.lastKey = high.c_str();
    sc.lastKeyInclusive = highIn;
    Collector c;
    c.bind(sc);
    dbTtree::find(tree, sc);
    std::vector<std::string> found;
    for (oid_t id : c.ids) found.push_back(keyOf(id));
    return found;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(prefix("ab"), (V{"ab", "ab", "abc", "abd"}));
  // Bytes compare unsigned, so "a\xff..." keys come after "ac".
  EXPECT_EQ(prefix("a"), (V{"a", "ab", "ab", "abc", "abd", "ac", "a\xff",
                            "a\xff"
                            "b",
                            "a\xff\xff"}));
  EXPECT_EQ(prefix("a\xff"), (V{"a\xff",
                                "a\xff"
                                "b",
                                "a\xff\xff"}));
  // Byte 1 sorts before 'a', so "b\x01" precedes "ba".
  EXPECT_EQ(prefix("b"), (V{"b", "b\x01", "ba"}));
  // "abz" gives bounds "abz" to "ab{", which hold no key.
  EXPECT_EQ(prefix("abz"), V{});

  // Exact match of the empty string and of a text that is only a prefix of others.
  for (const std::string k : {"", "ab"}) {
    dbSearchContext sc = context(dbField::tpString, 8);
    sc.firstKey = sc.lastKey = k.c_str();
    Collector c;
    c.bind(sc);
    dbTtree::find(tree, sc);
    EXPECT_EQ(c.ids.size(), size_t(std::count(keys.begin(), keys.end(), k))) << k;
    for (oid_t id : c.ids) EXPECT_EQ(keyOf(id), k);
  }
}

// ---------------------------------------------------------------------------
// Randomised comparison with std::multimap

struct IntKeys {
  using Key = int32_t;
  static constexpr int type = dbField::tpInt4;
  static constexpr size_t size = 4;
  int range;
  // Keys lie in [-range/4, range - range/4): range 12 gives -3..8.
  Key random(std::mt19937& rng) const { return Key(rng() % range) - range / 4; }
  oid_t make(dbDatabase& db, Key k) const { return NewRow(db, &k, sizeof k); }
  static const void* ptr(const Key& k) { return &k; }
};

struct StringKeys {
  using Key = std::string;
  static constexpr int type = dbField::tpString;
  static constexpr size_t size = 8;
  Key random(std::mt19937& rng) const {
    // Zero to three bytes from three letters give 40 possible keys, the empty one included, so
    // duplicates are common.
    static const char alphabet[] = {'a', 'b', '\xff'};
    Key k;
    for (size_t n = rng() % 4; n > 0; n--) k += alphabet[rng() % 3];
    return k;
  }
  oid_t make(dbDatabase& db, const Key& k) const { return NewStringRow(db, k); }
  // The pointer stays valid only while the Key lives; checkRange keeps its optionals alive through
  // the search.
  static const void* ptr(const Key& k) { return k.c_str(); }
};

// A tree beside its model: ids by key, keys by id, and the ids in a vector to
// pick one to remove; each with its copy as of the last commit.
template <class Keys>
class TreeModel {
 public:
  using Key = typename Keys::Key;

  // The empty tree is committed first, so a later rollback never removes the tree header itself.
  TreeModel(dbDatabase& db, Keys keys, uint32_t seed) : db(db), keys(keys), rng(seed) {
    tree = dbTtree::create(&db);
    db.commit();
    EXPECT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
  }

  void insert(const Key& k) {
    // Model, id map and id list are updated together with the tree, so each can be checked against
    // it.
    oid_t id = keys.make(db, k);
    dbTtree::insert(&db, tree, id, Keys::type, Keys::size, nullptr, kKeyOffs);
    model.emplace(k, id);
    byId.emplace(id, k);
    present.push_back(id);
  }
  void insertRandom() { insert(keys.random(rng)); }

  void remove(oid_t id) {
    dbTtree::remove(&db, tree, id, Keys::type, Keys::size, nullptr, kKeyOffs);
    // Equal keys map to many ids, so only the entry with this id is erased.
    auto range = model.equal_range(byId.at(id));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == id) {
        model.erase(it);
        break;
      }
    }
    byId.erase(id);
    present.erase(std::find(present.begin(), present.end(), id));
    // The row is freed only after the tree has let go of it.
    db.freeObject(id);
  }
  void removeRandom() {
    // Does nothing on an empty tree.
    if (!present.empty()) remove(present[rng() % present.size()]);
  }
  // Up to n records next to each other in key order, from a random key on.
  void removeRun(size_t n) {
    std::vector<oid_t> ids;
    // Up to n neighbours in key order starting at a random key; fewer when the model ends first.
    for (auto it = model.lower_bound(keys.random(rng)); it != model.end() && ids.size() < n; ++it) {
      ids.push_back(it->second);
    }
    // Half the runs are removed from the high end, so underflow happens on both sides.
    if (rng() % 2) std::reverse(ids.begin(), ids.end());
    for (oid_t id : ids) remove(id);
  }

  // A range search with random bounds (either may be absent, each inclusive
  // or not), compared key by key with the model. `limit` bounds the ids the
  // cursor takes.
  void checkRange(size_t limit = ~size_t(0)) {
    std::optional<Key> low, high;
    // Each bound is present three times in four.
    if (rng() % 4 != 0) low = keys.random(rng);
    if (rng() % 4 != 0) high = keys.random(rng);
    bool lowIn = rng() % 2, highIn = rng() % 2;
    dbSearchContext sc;
    sc.db = &db;
    sc.type = Keys::type;
    sc.sizeofType = Keys::size;
    sc.offs = kKeyOffs;
    sc.firstKey = low ? Keys::ptr(*low) : nullptr;
    sc.firstKeyInclusive = lowIn;
    sc.lastKey = high ? Keys::ptr(*high) : nullptr;
    sc.lastKeyInclusive = highIn;
    Collector c;
    c.limit = limit;
    c.bind(sc);
    dbTtree::find(tree, sc);

    std::vector<Key> expectedKeys;
    // An inclusive low bound starts at the first equal key and an exclusive one after the last;
    // the high bound does the reverse.
    auto from = !low ? model.begin() : lowIn ? model.lower_bound(*low) : model.upper_bound(*low);
    auto to = !high ? model.end() : highIn ? model.upper_bound(*high) : model.lower_bound(*high);
    // When the bounds cross, or meet without both being inclusive, `from` may lie past `to`, so
    // the loop must not run: low 5, high 3 would iterate beyond `to`.
    const bool empty = low && high && (*high < *low || (*high == *low && !(lowIn && highIn)));
    // Keys, not ids, are compared, because ids with equal keys may sit in a different order in the
    // tree than in the multimap.
    for (auto it = from; !empty && it != to && expectedKeys.size() < c.limit; ++it) {
      expectedKeys.push_back(it->first);
    }
    std::vector<Key> foundKeys;
    std::set<oid_t> foundIds;
    for (oid_t id : c.ids) {
      auto it = byId.find(id);
      ASSERT_NE(it, byId.end()) << "found id " << id;
      foundKeys.push_back(it->second);
      // No id may be reported twice.
      EXPECT_TRUE(foundIds.insert(id).second) << "id " << id << " found twice";
    }
    ASSERT_EQ(foundKeys, expectedKeys)
        << "low " << (low ? 1 : 0) << lowIn << " high " << (high ? 1 : 0) << highIn;
  }

  // The tree's invariants, and exactly the model's ids in key order.
  void checkTree() {
    std::vector<oid_t> inOrder;
    std::string fault;
    ASSERT_GE(CheckNode(db, Root(db, tree), inOrder, fault), 0) << fault;
    ASSERT_EQ(inOrder.size(), model.size());
    std::vector<Key> treeKeys, modelKeys;
    for (const auto& entry : model) modelKeys.push_back(entry.first);
    for (oid_t id : inOrder) {
      auto it = byId.find(id);
      ASSERT_NE(it, byId.end()) << "tree holds id " << id;
      treeKeys.push_back(it->second);
    }
    ASSERT_EQ(treeKeys, modelKeys);
    std::set<oid_t> unique(inOrder.begin(), inOrder.end());
    ASSERT_EQ(unique.size(), inOrder.size());
  }

  // Commits or rolls back, checks what is left, and begins again.
  void endTransaction(bool commit) {
    // The tree is checked before the transaction ends, and again after, when a rollback must
    // restore exactly the committed copies.
    ASSERT_NO_FATAL_FAILURE(checkTree());
    if (commit) {
      db.commit();
      committedModel = model;
      committedById = byId;
      committedPresent = present;
    } else {
      db.rollback();
      model = committedModel;
      byId = committedById;
      present = committedPresent;
    }
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbExclusiveLock));
    ASSERT_NO_FATAL_FAILURE(checkTree());
    ASSERT_EQ(CheckDatabase(db).problem, "");
  }

  dbDatabase& db;
  Keys keys;
  std::mt19937 rng;
  oid_t tree;
  std::multimap<Key, oid_t> model, committedModel;
  std::map<oid_t, Key> byId, committedById;
  std::vector<oid_t> present, committedPresent;
};

// Single inserts and removes at random places, range searches, commits and rollbacks.
template <class Keys>
void Differential(dbDatabase& db, Keys keys, int steps, uint32_t seed) {
  TreeModel<Keys> m(db, keys, seed);
  for (int step = 0; step < steps; step++) {
    // Out of 1000: 55% inserts, 15% removals, 29.5% searches, and 0.5% transaction ends, three of
    // five of them commits.
    unsigned op = m.rng() % 1000;
    if (op < 550) {
      m.insertRandom();
    } else if (op < 700) {
      m.removeRandom();
    } else if (op < 995) {
      ASSERT_NO_FATAL_FAILURE(m.checkRange());
    } else {
      ASSERT_NO_FATAL_FAILURE(m.endTransaction(op >= 997));
    }
  }
  // A final commit runs the full checks on the last state.
  ASSERT_NO_FATAL_FAILURE(m.endTransaction(true));
}

TEST_F(Ttree, MatchesAMultimapWithManyDuplicateKeys) {
  // Keys -3..8 over 8000 steps give hundreds of ids per key.
  Differential(*db, IntKeys{12}, 8000, 1);
}

TEST_F(Ttree, MatchesAMultimapWithSpreadKeys) {
  Differential(*db, IntKeys{1 << 30}, 8000, 2);
}

TEST_F(Ttree, MatchesAMultimapWithStringKeys) {
  Differential(*db, StringKeys{}, 8000, 3);
}

// Random single inserts fill nodes evenly and seldom rotate. Runs of rising
// or falling keys and removal of whole key ranges lean the tree to one side
// and make it rotate, in every form, both ways.
TEST_F(Ttree, MatchesAMultimapWhenRunsOfKeysRotateTheTree) {
  TreeModel<IntKeys> m(*db, IntKeys{1 << 20}, 4);
  for (int step = 0; step < 1500; step++) {
    unsigned op = m.rng() % 100;
    if (op < 45) {
      int32_t base = m.keys.random(m.rng);
      int dir = m.rng() % 2 ? 1 : -1;
      // Up to 400 consecutive keys, rising or falling, all into one side of the tree.
      for (int n = 1 + m.rng() % 400, i = 0; i < n; i++) m.insert(base + dir * i);
    } else if (op < 80) {
      m.removeRun(1 + m.rng() % 400);
    } else if (op < 95) {
      // Limits of 1..300 stop searches partway through the nodes.
      ASSERT_NO_FATAL_FAILURE(m.checkRange(1 + m.rng() % 300));
    } else {
      // 97..99 commit, 95 and 96 roll back.
      ASSERT_NO_FATAL_FAILURE(m.endTransaction(op >= 97));
    }
  }
  ASSERT_NO_FATAL_FAILURE(m.endTransaction(true));
}

// ---------------------------------------------------------------------------
// Faults

using TtreeDeath = Ttree;

TEST_F(TtreeDeath, RemovingAnAbsentRecordIsAnAssertion) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  oid_t tree = dbTtree::create(db.get());
  oid_t stray = intRow(1);
  // Removal from the empty tree and from a tree without the row each die with the named assertion
  // text.
  EXPECT_DEATH(removeInt(tree, stray), "h >= 0");
  insertInt(tree, intRow(5));
  EXPECT_DEATH(removeInt(tree, stray), "diff == 0");
}

TEST_F(TtreeDeath, AStringPairOutsideItsRecordIsANullReferenceNotAWildRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  oid_t tree = dbTtree::create(db.get());
  oid_t good = NewStringRow(*db, "abc");
  dbTtree::insert(db.get(), tree, good, dbField::tpString, 8, nullptr, kKeyOffs);
  oid_t bad = NewStringRow(*db, "abd");
  // The string's offset now points far outside its record.
  reinterpret_cast<dbVarying*>(db->put(bad) + kKeyOffs)->offs = 0x7FFFFFF0;
  EXPECT_DEATH(dbTtree::insert(db.get(), tree, bad, dbField::tpString, 8, nullptr, kKeyOffs),
               "Null object reference is accessed");
  reinterpret_cast<dbVarying*>(db->put(bad) + kKeyOffs)->offs = kKeyOffs + 8;
  // Offset inside the record, but the size 0 is not large enough for a terminated string.
  reinterpret_cast<dbVarying*>(db->put(bad) + kKeyOffs)->size = 0;
  EXPECT_DEATH(dbTtree::insert(db.get(), tree, bad, dbField::tpString, 8, nullptr, kKeyOffs),
               "Null object reference is accessed");
}

}  // namespace
