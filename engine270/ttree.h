// The T-tree index: the ids of a table's records kept in the order of one
// field's value, in a height-balanced tree of 512-byte nodes holding up to
// 125 ids each. It answers equality and range searches and ordered scans.
// Keys are not stored: every comparison reads the key from the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine270/hashtab.h"

// T-tree header, an internal object of kind 2: the root node, 0 when empty.
class dbTtree {
 public:
  oid_t root;

  // A new empty tree; returns the header's id.
  static oid_t create(dbDatabase* db);
  // Adds record `rowId` under the key stored at `offs`.
  static void insert(dbDatabase* db, oid_t treeId, oid_t rowId, int type, size_t sizeofType,
                     dbUDTComparator comparator, size_t offs);
  // Takes record `rowId` out; its stored key must still be the one it was
  // inserted under.
  static void remove(dbDatabase* db, oid_t treeId, oid_t rowId, int type, size_t sizeofType,
                     dbUDTComparator comparator, size_t offs);
  // Hands to sc.add, in ascending key order, every record whose key lies
  // within sc's bounds and that passes sc.condition.
  static void find(oid_t treeId, dbSearchContext& sc);
  // Every record (that passes sc.condition when one is set), ascending or
  // descending; sc's bounds are not used.
  static void traverseForward(oid_t treeId, dbSearchContext& sc);
  static void traverseBackward(oid_t treeId, dbSearchContext& sc);
  // The ids of every node as a block, nodes in ascending key order (forward)
  // or descending (the ids of a block are always in ascending order), handed
  // to take(arg, ids, n) until it returns false.
  static void traverseNodes(dbDatabase* db, oid_t treeId, bool forward,
                            bool (*take)(void* arg, const oid_t* ids, int n), void* arg);
  // Frees every node; the tree stays, empty.
  static void purge(dbDatabase* db, oid_t treeId);
  // Frees the nodes and the header.
  static void drop(dbDatabase* db, oid_t treeId);
};
static_assert(sizeof(dbTtree) == 4, "stored T-tree header layout");

// T-tree node, an internal object of kind 3 (512 bytes). Every key of the
// left subtree is not greater than the node's first key, every key of the
// right subtree not smaller than its last key.
class dbTtreeNode {
 public:
  enum { pageSize = 125, minItems = pageSize - 2 };

  oid_t left;
  oid_t right;
  int8_t balance;  // -1 left subtree higher, 0 equal, +1 right higher
  uint8_t padding;
  uint16_t nItems;
  oid_t item[pageSize];
};
static_assert(sizeof(dbTtreeNode) == 512, "stored T-tree node layout");
