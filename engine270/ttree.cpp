// The T-tree index.
//
// Nodes are read through get() and written only through put(), which moves a
// node still shared with the committed state first; a pointer obtained from
// get() is therefore re-read after its node has been written. A subtree's
// root may change (rotation, a node freed), so the recursive steps take the
// link by reference and the caller writes it back only when it changed.
//
// The file may be damaged: every node id read from a link is checked to
// name a node inside the file, its item count to fit the node, and every
// record id to name a record holding the key, before it is followed. A walk goes no deeper than
// a balanced tree of 2^32 nodes can be high (twice, for an insert that comes
// back to its node with the id it displaced) and visits no more nodes than
// there are ids, so a cycle of links ends in a report too.
#include "engine270/ttree.h"

#include <cstring>

namespace {

using engine::dbKey;

constexpr int kPageSize = dbTtreeNode::pageSize;
constexpr int kMinItems = dbTtreeNode::minItems;
// A height-balanced tree of height h has at least F(h + 2) - 1 nodes
// (Fibonacci); F(50) passes 2^32.
constexpr int kMaxDepth = 2 * 48;

using engine::indexDamaged;

class Tree {
 public:
  Tree(dbDatabase* db, int type, size_t sizeofType, dbUDTComparator comparator, size_t offs)
      : db(db),
        type(type),
        sizeofType(sizeofType),
        comparator(comparator),
        offs(offs),
        keyEnd(offs + sizeofType),
        number(engine::comparesAsNumber(type)) {
    boundsGrew();
  }

  dbKey keyOf(oid_t rowId) const { return engine::storedKey(db, rowId, type, sizeofType, offs); }
  int compare(const dbKey& key, oid_t rowId) const {
    if (number) {
      // The walk's innermost step: the value is read in place, from the
      // record the id names.
      if (rowId < idLimit) {
        offs_t entry = db->currIndex[rowId];
        if ((entry & (dbFreeHandleMarker | dbInternalObjectMarker)) == 0 && entry <= lastRecordEntry) {
          const uint8_t* row = db->baseAddr + entry;
          if (keyEnd <= engine::loadKey<uint32_t>(row))
            return engine::compareNumbers(type, key.data, row + offs);
        }
      }
      return compareAfterGrowth(key, rowId);
    }
    return engine::compareKeys(type, sizeofType, comparator, key, keyOf(rowId));
  }

  oid_t newNode(oid_t rowId);
  // `depth` counts the steps above nodeId.
  // True when the subtree grew in height.
  bool insert(oid_t& nodeId, oid_t rowId, const dbKey& key, int depth = 0);
  // -1 not found, 0 height unchanged, 1 the subtree shrank.
  int remove(oid_t& nodeId, oid_t rowId, const dbKey& key, int depth = 0);
  // False once the search is over (past the high key, or the cursor is full).
  bool find(oid_t nodeId, dbSearchContext& sc, const dbKey* low, const dbKey* high, int depth = 0);
  bool traverse(oid_t nodeId, dbSearchContext& sc, bool forward, int depth = 0);
  bool walkNodes(oid_t nodeId, bool forward, bool (*take)(void*, const oid_t*, int), void* arg,
                 int depth = 0);
  void purge(oid_t nodeId, int depth = 0);

 private:
  // The ids in use and the file's size as the checks take them: read once,
  // and again only when an id seems to lie beyond them (an insert grows both).
  bool boundsGrew() const {
    uint32_t ids = db->currIndexSize;
    uint64_t size = db->getHeader()->size;
    bool grew = ids != idLimit || size != fileLimit;
    idLimit = ids;
    fileLimit = size;
    lastRecordEntry = size > keyEnd ? size - keyEnd : 0;
    return grew;
  }
  // Object `id` when it is of kind `kind` and its first `size` bytes lie in
  // the file (see engine::internalObject), else null.
  const uint8_t* object(oid_t id, uint32_t kind, size_t size) const {
    const uint8_t* p = engine::internalObject(db, id, kind, size, idLimit, fileLimit);
    return p != nullptr ? p : objectAfterGrowth(id, kind, size);
  }
  [[gnu::noinline, gnu::cold]] int compareAfterGrowth(const dbKey& key, oid_t rowId) const {
    const uint8_t* value = boundsGrew() ? engine::recordBytes(db, rowId, offs, sizeofType) : nullptr;
    if (value == nullptr) indexDamaged(db, engine::kDamagedIndexedRecord, rowId);
    return engine::compareNumbers(type, key.data, value);
  }
  [[gnu::noinline, gnu::cold]] const uint8_t* objectAfterGrowth(oid_t id, uint32_t kind, size_t size) const {
    return boundsGrew() ? engine::internalObject(db, id, kind, size) : nullptr;
  }
  // A node read from the file, checked.
  const dbTtreeNode* node(oid_t id) const {
    auto* n = reinterpret_cast<const dbTtreeNode*>(object(id, dbTtreeNodeMarker, sizeof(dbTtreeNode)));
    if (n == nullptr || unsigned(n->nItems) - 1 >= unsigned(kPageSize))
      indexDamaged(db, engine::kDamagedTreeNode, id);
    return n;
  }
  // A node this step has already read through node(), read again (a write
  // may have moved it) or written.
  const dbTtreeNode* known(oid_t id) const { return reinterpret_cast<const dbTtreeNode*>(db->get(id)); }
  dbTtreeNode* writable(oid_t id) { return reinterpret_cast<dbTtreeNode*>(db->put(id)); }
  // Entering node `id` at `depth`: a walk deeper than a sound tree can be
  // went round a circle, and so did one through more nodes than there are
  // ids (subtrees that meet are walked once for each way to them). An
  // insert or a removal goes down one path: its depth tells.
  void enter(oid_t id, int depth) {
    if (depth > kMaxDepth || ++visits > idLimit) indexDamaged(db, engine::kDamagedTreeNode, id);
  }
  void enterPath(oid_t id, int depth) const {
    if (depth > kMaxDepth) indexDamaged(db, engine::kDamagedTreeNode, id);
  }
  void rotateAfterLeftGrowth(oid_t& nodeId);
  void rotateAfterRightGrowth(oid_t& nodeId);
  int balanceLeftBranch(oid_t& nodeId);
  int balanceRightBranch(oid_t& nodeId);
  bool take(oid_t rowId, dbSearchContext& sc, const dbKey* high);

  dbDatabase* db;
  int type;
  size_t sizeofType;
  dbUDTComparator comparator;
  size_t offs;
  size_t keyEnd;
  bool number;
  mutable uint32_t idLimit = 0;
  mutable uint64_t fileLimit = 0;
  mutable uint64_t lastRecordEntry = 0;  // where a record holding the key may start at the latest
  uint64_t visits = 0;
};

oid_t Tree::newNode(oid_t rowId) {
  oid_t id = db->allocateObject(dbTtreeNodeMarker);
  dbTtreeNode* n = writable(id);
  std::memset(static_cast<void*>(n), 0, sizeof(dbTtreeNode));
  n->nItems = 1;
  n->item[0] = rowId;
  return id;
}

// The left subtree grew under a node whose balance was already -1.
void Tree::rotateAfterLeftGrowth(oid_t& nodeId) {
  oid_t leftId = known(nodeId)->left;
  if (node(leftId)->balance < 0) {
    dbTtreeNode* n = writable(nodeId);
    dbTtreeNode* l = writable(leftId);
    n->left = l->right;
    l->right = nodeId;
    n->balance = 0;
    l->balance = 0;
    nodeId = leftId;
  } else {
    oid_t grandId = node(leftId)->right;
    node(grandId);
    dbTtreeNode* n = writable(nodeId);
    dbTtreeNode* l = writable(leftId);
    dbTtreeNode* g = writable(grandId);
    l->right = g->left;
    g->left = leftId;
    n->left = g->right;
    g->right = nodeId;
    n->balance = g->balance < 0 ? 1 : 0;
    l->balance = g->balance > 0 ? -1 : 0;
    g->balance = 0;
    nodeId = grandId;
  }
}

// The right subtree grew under a node whose balance was already +1.
void Tree::rotateAfterRightGrowth(oid_t& nodeId) {
  oid_t rightId = known(nodeId)->right;
  if (node(rightId)->balance > 0) {
    dbTtreeNode* n = writable(nodeId);
    dbTtreeNode* r = writable(rightId);
    n->right = r->left;
    r->left = nodeId;
    n->balance = 0;
    r->balance = 0;
    nodeId = rightId;
  } else {
    oid_t grandId = node(rightId)->left;
    node(grandId);
    dbTtreeNode* n = writable(nodeId);
    dbTtreeNode* r = writable(rightId);
    dbTtreeNode* g = writable(grandId);
    r->left = g->right;
    g->right = rightId;
    n->right = g->left;
    g->left = nodeId;
    n->balance = g->balance > 0 ? -1 : 0;
    r->balance = g->balance < 0 ? 1 : 0;
    g->balance = 0;
    nodeId = grandId;
  }
}

bool Tree::insert(oid_t& nodeId, oid_t rowId, const dbKey& key, int depth) {
  enterPath(nodeId, depth);
  const dbTtreeNode* n = node(nodeId);
  const int count = n->nItems;
  int diff = compare(key, n->item[0]);
  if (diff <= 0) {
    const oid_t leftId = n->left;
    if ((leftId == 0 || diff == 0) && count != kPageSize) {
      dbTtreeNode* w = writable(nodeId);
      std::memmove(&w->item[1], &w->item[0], count * sizeof(oid_t));
      w->item[0] = rowId;
      w->nItems = uint16_t(count + 1);
      return false;
    }
    if (leftId == 0) {
      oid_t child = newNode(rowId);
      writable(nodeId)->left = child;
    } else {
      oid_t child = leftId;
      bool grew = insert(child, rowId, key, depth + 1);
      if (child != leftId) writable(nodeId)->left = child;
      if (!grew) return false;
    }
    int balance = known(nodeId)->balance;
    if (balance > 0) {
      writable(nodeId)->balance = 0;
      return false;
    }
    if (balance == 0) {
      writable(nodeId)->balance = -1;
      return true;
    }
    rotateAfterLeftGrowth(nodeId);
    return false;
  }

  diff = compare(key, n->item[count - 1]);
  if (diff >= 0) {
    const oid_t rightId = n->right;
    if ((rightId == 0 || diff == 0) && count != kPageSize) {
      dbTtreeNode* w = writable(nodeId);
      w->item[count] = rowId;
      w->nItems = uint16_t(count + 1);
      return false;
    }
    if (rightId == 0) {
      oid_t child = newNode(rowId);
      writable(nodeId)->right = child;
    } else {
      oid_t child = rightId;
      bool grew = insert(child, rowId, key, depth + 1);
      if (child != rightId) writable(nodeId)->right = child;
      if (!grew) return false;
    }
    int balance = known(nodeId)->balance;
    if (balance < 0) {
      writable(nodeId)->balance = 0;
      return false;
    }
    if (balance == 0) {
      writable(nodeId)->balance = 1;
      return true;
    }
    rotateAfterRightGrowth(nodeId);
    return false;
  }

  // Strictly between the first and the last key: the place is inside the node.
  int l = 1, r = count - 1;
  while (l < r) {
    int i = (l + r) >> 1;
    diff = compare(key, n->item[i]);
    if (diff == 0) {
      l = r = i;
      break;
    }
    if (diff > 0) {
      l = i + 1;
    } else {
      r = i;
    }
  }
  dbTtreeNode* w = writable(nodeId);
  if (count < kPageSize) {
    std::memmove(&w->item[r + 1], &w->item[r], (count - r) * sizeof(oid_t));
    w->item[r] = rowId;
    w->nItems = uint16_t(count + 1);
    return false;
  }
  // Full: one id makes room and goes down the side that is lower.
  oid_t displaced;
  if (w->balance < 0) {
    displaced = w->item[count - 1];
    std::memmove(&w->item[r + 1], &w->item[r], (count - 1 - r) * sizeof(oid_t));
    w->item[r] = rowId;
  } else {
    displaced = w->item[0];
    std::memmove(&w->item[0], &w->item[1], (r - 1) * sizeof(oid_t));
    w->item[r - 1] = rowId;
  }
  return insert(nodeId, displaced, keyOf(displaced), depth + 1);
}

// The left subtree shrank.
int Tree::balanceLeftBranch(oid_t& nodeId) {
  const dbTtreeNode* n = known(nodeId);
  if (n->balance < 0) {
    writable(nodeId)->balance = 0;
    return 1;
  }
  if (n->balance == 0) {
    writable(nodeId)->balance = 1;
    return 0;
  }
  oid_t rightId = n->right;
  if (node(rightId)->balance >= 0) {
    dbTtreeNode* w = writable(nodeId);
    dbTtreeNode* r = writable(rightId);
    w->right = r->left;
    r->left = nodeId;
    nodeId = rightId;
    if (r->balance == 0) {
      w->balance = 1;
      r->balance = -1;
      return 0;
    }
    w->balance = 0;
    r->balance = 0;
    return 1;
  }
  oid_t grandId = node(rightId)->left;
  node(grandId);
  dbTtreeNode* w = writable(nodeId);
  dbTtreeNode* r = writable(rightId);
  dbTtreeNode* g = writable(grandId);
  r->left = g->right;
  g->right = rightId;
  w->right = g->left;
  g->left = nodeId;
  w->balance = g->balance > 0 ? -1 : 0;
  r->balance = g->balance < 0 ? 1 : 0;
  g->balance = 0;
  nodeId = grandId;
  return 1;
}

// The right subtree shrank.
int Tree::balanceRightBranch(oid_t& nodeId) {
  const dbTtreeNode* n = known(nodeId);
  if (n->balance > 0) {
    writable(nodeId)->balance = 0;
    return 1;
  }
  if (n->balance == 0) {
    writable(nodeId)->balance = -1;
    return 0;
  }
  oid_t leftId = n->left;
  if (node(leftId)->balance <= 0) {
    dbTtreeNode* w = writable(nodeId);
    dbTtreeNode* l = writable(leftId);
    w->left = l->right;
    l->right = nodeId;
    nodeId = leftId;
    if (l->balance == 0) {
      w->balance = -1;
      l->balance = 1;
      return 0;
    }
    w->balance = 0;
    l->balance = 0;
    return 1;
  }
  oid_t grandId = node(leftId)->right;
  node(grandId);
  dbTtreeNode* w = writable(nodeId);
  dbTtreeNode* l = writable(leftId);
  dbTtreeNode* g = writable(grandId);
  l->right = g->left;
  g->left = leftId;
  w->left = g->right;
  g->right = nodeId;
  w->balance = g->balance < 0 ? 1 : 0;
  l->balance = g->balance > 0 ? -1 : 0;
  g->balance = 0;
  nodeId = grandId;
  return 1;
}

int Tree::remove(oid_t& nodeId, oid_t rowId, const dbKey& key, int depth) {
  enterPath(nodeId, depth);
  const dbTtreeNode* n = node(nodeId);
  const int count = n->nItems;
  int diff = compare(key, n->item[0]);
  if (diff <= 0) {
    const oid_t leftId = n->left;
    if (leftId != 0) {
      oid_t child = leftId;
      int h = remove(child, rowId, key, depth + 1);
      if (child != leftId) writable(nodeId)->left = child;
      if (h > 0) return balanceLeftBranch(nodeId);
      if (h == 0) return 0;
    }
    dbAssert(diff == 0);
    n = known(nodeId);
  }
  diff = compare(key, n->item[count - 1]);
  if (diff <= 0) {
    for (int i = 0; i < count; i++) {
      if (n->item[i] != rowId) continue;
      const oid_t leftId = n->left, rightId = n->right;
      if (count == 1) {
        if (rightId == 0) {
          db->freeObject(nodeId);
          nodeId = leftId;
          return 1;
        }
        if (leftId == 0) {
          db->freeObject(nodeId);
          nodeId = rightId;
          return 1;
        }
      }
      if (count <= kMinItems) {
        // Keep the node full by borrowing the nearest id of a subtree.
        if (leftId != 0 && n->balance <= 0) {
          oid_t prev = leftId;
          for (int d = depth; node(prev)->right != 0; d++) {
            enterPath(prev, d);
            prev = node(prev)->right;
          }
          const dbTtreeNode* p = node(prev);
          oid_t moved = p->item[p->nItems - 1];
          dbTtreeNode* w = writable(nodeId);
          std::memmove(&w->item[1], &w->item[0], i * sizeof(oid_t));
          w->item[0] = moved;
          oid_t child = leftId;
          int h = remove(child, moved, keyOf(moved), depth + 1);
          if (child != leftId) writable(nodeId)->left = child;
          if (h > 0) h = balanceLeftBranch(nodeId);
          return h;
        }
        if (rightId != 0) {
          oid_t next = rightId;
          for (int d = depth; node(next)->left != 0; d++) {
            enterPath(next, d);
            next = node(next)->left;
          }
          oid_t moved = node(next)->item[0];
          dbTtreeNode* w = writable(nodeId);
          std::memmove(&w->item[i], &w->item[i + 1], (count - i - 1) * sizeof(oid_t));
          w->item[count - 1] = moved;
          oid_t child = rightId;
          int h = remove(child, moved, keyOf(moved), depth + 1);
          if (child != rightId) writable(nodeId)->right = child;
          if (h > 0) h = balanceRightBranch(nodeId);
          return h;
        }
      }
      dbTtreeNode* w = writable(nodeId);
      std::memmove(&w->item[i], &w->item[i + 1], (count - i - 1) * sizeof(oid_t));
      w->nItems = uint16_t(count - 1);
      return 0;
    }
  }
  const oid_t rightId = n->right;
  if (rightId == 0) return -1;
  oid_t child = rightId;
  int h = remove(child, rowId, key, depth + 1);
  if (child != rightId) writable(nodeId)->right = child;
  if (h > 0) return balanceRightBranch(nodeId);
  return h;
}

bool Tree::take(oid_t rowId, dbSearchContext& sc, const dbKey* high) {
  if (high != nullptr) {
    int diff = compare(*high, rowId);
    if (sc.lastKeyInclusive ? diff < 0 : diff <= 0) return false;
  }
  if (sc.condition && !sc.condition(rowId)) return true;
  return sc.add(rowId);
}

bool Tree::find(oid_t nodeId, dbSearchContext& sc, const dbKey* low, const dbKey* high, int depth) {
  enter(nodeId, depth);
  sc.probes += 1;
  const dbTtreeNode* n = node(nodeId);
  const int count = n->nItems;
  const oid_t leftId = n->left, rightId = n->right;
  int start = 0;
  if (low != nullptr) {
    int diff = compare(*low, n->item[0]);
    bool beforeFirst = sc.firstKeyInclusive ? diff <= 0 : diff < 0;
    if (!beforeFirst) {
      diff = compare(*low, n->item[count - 1]);
      bool afterLast = sc.firstKeyInclusive ? diff > 0 : diff >= 0;
      if (afterLast) return rightId == 0 || find(rightId, sc, low, high, depth + 1);
      // item[0] lies before the bound and item[count - 1] within it: the
      // first id within is in 1 .. count - 1.
      int l = 1, r = count - 1;
      while (l < r) {
        int i = (l + r) >> 1;
        diff = compare(*low, n->item[i]);
        if (sc.firstKeyInclusive ? diff <= 0 : diff < 0) {
          r = i;
        } else {
          l = i + 1;
        }
      }
      start = r;
    } else if (leftId != 0 && !find(leftId, sc, low, high, depth + 1)) {
      return false;
    }
  } else if (leftId != 0 && !find(leftId, sc, low, high, depth + 1)) {
    return false;
  }
  for (int i = start; i < count; i++) {
    if (!take(n->item[i], sc, high)) return false;
  }
  return rightId == 0 || find(rightId, sc, low, high, depth + 1);
}

bool Tree::traverse(oid_t nodeId, dbSearchContext& sc, bool forward, int depth) {
  enter(nodeId, depth);
  sc.probes += 1;
  const dbTtreeNode* n = node(nodeId);
  oid_t first = forward ? n->left : n->right;
  oid_t last = forward ? n->right : n->left;
  if (first != 0 && !traverse(first, sc, forward, depth + 1)) return false;
  for (int k = 0; k < n->nItems; k++) {
    oid_t rowId = n->item[forward ? k : n->nItems - 1 - k];
    if (sc.condition && !sc.condition(rowId)) continue;
    if (!sc.add(rowId)) return false;
  }
  return last == 0 || traverse(last, sc, forward, depth + 1);
}

bool Tree::walkNodes(oid_t nodeId, bool forward, bool (*take)(void*, const oid_t*, int), void* arg,
                     int depth) {
  enter(nodeId, depth);
  const dbTtreeNode* n = node(nodeId);
  oid_t first = forward ? n->left : n->right;
  oid_t last = forward ? n->right : n->left;
  if (first != 0 && !walkNodes(first, forward, take, arg, depth + 1)) return false;
  if (!take(arg, n->item, n->nItems)) return false;
  return last == 0 || walkNodes(last, forward, take, arg, depth + 1);
}

void Tree::purge(oid_t nodeId, int depth) {
  enter(nodeId, depth);
  const dbTtreeNode* n = node(nodeId);
  oid_t leftId = n->left, rightId = n->right;
  if (leftId != 0) purge(leftId, depth + 1);
  if (rightId != 0) purge(rightId, depth + 1);
  db->freeObject(nodeId);
}

oid_t rootOf(dbDatabase* db, oid_t treeId) {
  const uint8_t* hdr = engine::internalObject(db, treeId, dbTtreeMarker, sizeof(dbTtree));
  if (hdr == nullptr) indexDamaged(db, engine::kDamagedTreeNode, treeId);
  return reinterpret_cast<const dbTtree*>(hdr)->root;
}
void setRoot(dbDatabase* db, oid_t treeId, oid_t root) {
  reinterpret_cast<dbTtree*>(db->put(treeId))->root = root;
}

}  // namespace

oid_t dbTtree::create(dbDatabase* db) {
  oid_t treeId = db->allocateObject(dbTtreeMarker);
  setRoot(db, treeId, 0);
  return treeId;
}

void dbTtree::insert(dbDatabase* db, oid_t treeId, oid_t rowId, int type, size_t sizeofType,
                     dbUDTComparator comparator, size_t offs) try {
  Tree tree(db, type, sizeofType, comparator, offs);
  oid_t root = rootOf(db, treeId);
  if (root == 0) {
    setRoot(db, treeId, tree.newNode(rowId));
    return;
  }
  oid_t newRoot = root;
  tree.insert(newRoot, rowId, tree.keyOf(rowId));
  if (newRoot != root) setRoot(db, treeId, newRoot);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbTtree::remove(dbDatabase* db, oid_t treeId, oid_t rowId, int type, size_t sizeofType,
                     dbUDTComparator comparator, size_t offs) try {
  Tree tree(db, type, sizeofType, comparator, offs);
  oid_t root = rootOf(db, treeId);
  oid_t newRoot = root;
  int h = root != 0 ? tree.remove(newRoot, rowId, tree.keyOf(rowId)) : -1;
  dbAssert(h >= 0);
  if (newRoot != root) setRoot(db, treeId, newRoot);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbTtree::find(oid_t treeId, dbSearchContext& sc) try {
  oid_t root = rootOf(sc.db, treeId);
  if (root == 0) return;
  Tree tree(sc.db, sc.type, sc.sizeofType, sc.comparator, sc.offs);
  dbKey low{}, high{};
  if (sc.firstKey != nullptr) low = engine::searchKey(sc.type, sc.sizeofType, sc.firstKey);
  if (sc.lastKey != nullptr) high = engine::searchKey(sc.type, sc.sizeofType, sc.lastKey);
  tree.find(root, sc, sc.firstKey != nullptr ? &low : nullptr, sc.lastKey != nullptr ? &high : nullptr);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbTtree::traverseForward(oid_t treeId, dbSearchContext& sc) try {
  oid_t root = rootOf(sc.db, treeId);
  if (root != 0) Tree(sc.db, sc.type, sc.sizeofType, sc.comparator, sc.offs).traverse(root, sc, true);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbTtree::traverseBackward(oid_t treeId, dbSearchContext& sc) try {
  oid_t root = rootOf(sc.db, treeId);
  if (root != 0) Tree(sc.db, sc.type, sc.sizeofType, sc.comparator, sc.offs).traverse(root, sc, false);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbTtree::traverseNodes(dbDatabase* db, oid_t treeId, bool forward,
                            bool (*take)(void* arg, const oid_t* ids, int n), void* arg) try {
  oid_t root = rootOf(db, treeId);
  if (root != 0) Tree(db, dbField::tpInt4, 0, dbDefaultComparator, 0).walkNodes(root, forward, take, arg);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbTtree::purge(dbDatabase* db, oid_t treeId) try {
  oid_t root = rootOf(db, treeId);
  if (root == 0) return;
  Tree(db, dbField::tpInt4, 0, dbDefaultComparator, 0).purge(root);
  setRoot(db, treeId, 0);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbTtree::drop(dbDatabase* db, oid_t treeId) {
  purge(db, treeId);
  if (engine::internalObject(db, treeId, dbTtreeMarker, sizeof(dbTtree)) != nullptr) db->freeObject(treeId);
}
