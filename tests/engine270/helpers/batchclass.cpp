/*
 * Checks a table of Batch records after a writer was killed. It walks the record chain from the
 * table row and looks each record up through the key and name hash indices. It then compares the
 * tree index's traversal with the same records sorted by key. Search builds a search context whose
 * add callback collects every id the index reports. CheckBatches keeps only the first problem it
 * finds and goes on counting.
 */
#include "tests/engine270/helpers/batchclass.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine270/hashtab.h"
#include "engine270/table.h"
#include "engine270/ttree.h"

DB_REGISTER(enginetest::Batch);

namespace enginetest {

namespace {

// Returns the ids in the order the index reports them; with tree set, that is the order
// traverseForward visits, which CheckBatches compares with key order.
std::vector<oid_t> Search(dbDatabase& db, dbFieldDescriptor* fd, const void* key, bool tree) {
  std::vector<oid_t> ids;
  dbSearchContext sc;
  sc.db = &db;
  sc.type = fd->type;
  sc.sizeofType = fd->dbsSize;
  sc.offs = fd->dbsOffs;
  sc.firstKey = sc.lastKey = key;
  sc.add = [&](oid_t id) {
    ids.push_back(id);
    return true;
  };
  if (tree) {
    dbTtree::traverseForward(fd->tTree, sc);
  } else {
    dbHashTable::find(fd->hashTable, sc);
  }
  return ids;
}

}  // namespace

BatchCheck CheckBatches(dbDatabase& db) {
  BatchCheck c;
  auto fail = [&c](const std::string& what) {
    if (c.problem.empty()) c.problem = what;
  };
  dbTableDescriptor& t = Batch::dbDescriptor;
  dbFieldDescriptor* keyFd = t.find("key");
  dbFieldDescriptor* nameFd = t.find("name");
  const dbTable* row = dbTableRow(&db, &t);
  c.nRows = uint32_t(row->nRows);
  std::vector<std::pair<int32_t, oid_t>> byKey;
  oid_t last = row->lastRow, prev = 0;
  // The walk stops just after the row read as lastRow, or at an id that is not a record, or once
  // more ids than nRows have been collected.
  for (oid_t id = row->firstRow; id != 0 && prev != last; id = db.getRow(id)->next) {
    if (!dbIsRecord(&db, id) || byKey.size() > c.nRows) {
      fail("chain reaches " + std::to_string(id));
      break;
    }
    const byte* rec = db.get(id);
    int32_t key;
    std::memcpy(&key, rec + keyFd->dbsOffs, 4);
    byKey.push_back({key, id});
    if (Search(db, keyFd, &key, false) != std::vector<oid_t>{id})
      fail("hash index of key misses " + std::to_string(key));
    // Names are "k" and the key, so key 17 must be found under "k17", and under no other id.
    std::string name = "k" + std::to_string(key);
    if (Search(db, nameFd, name.c_str(), false) != std::vector<oid_t>{id})
      fail("hash index of name misses " + name);
    prev = id;
  }
  if (byKey.size() != c.nRows)
    fail("chain holds " + std::to_string(byKey.size()) + " of " + std::to_string(c.nRows));
  // Pairs sort by key first, and keys are unique, so expected lists the ids in ascending key
  // order.
  std::sort(byKey.begin(), byKey.end());
  std::vector<oid_t> expected;
  for (auto& [key, id] : byKey) expected.push_back(id);
  if (Search(db, keyFd, nullptr, true) != expected) fail("tree does not hold the records in key order");
  return c;
}

}  // namespace enginetest
