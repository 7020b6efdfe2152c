/*
 * Keeps a test table the way the engine keeps tables: a 48-byte Metatable row whose first-row and
 * last-row words head a doubly linked chain of TestRow records, with a row count at byte 32.
 * TestTable reads the Metatable's first row, and CreateTestTable appends a new table row there.
 * InsertTestRow and RemoveTestRow keep the chain and the count in step. CheckDatabase walks the
 * chain, then checks every object's storage against the allocation bitmap and the free-id list.
 */
#include "tests/engine270/helpers/testtable.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace enginetest {

namespace {

// Whole table row, header included; the bytes after the dbRecord header are zeroed when it is
// created.
constexpr size_t kTableRowSize = 48;
// Offset of the row count in the table row, next to the first-row and last-row words.
constexpr size_t kRowsOffs = 32;

// memcpy reads and writes the word at any offset, aligned or not.
uint32_t Word(const byte* p, size_t offs) {
  uint32_t v;
  std::memcpy(&v, p + offs, 4);
  return v;
}
void SetWord(byte* p, size_t offs, uint32_t v) {
  std::memcpy(p + offs, &v, 4);
}

}  // namespace

// The test table is the Metatable's first row; 0 when the Metatable has none.
oid_t TestTable(dbDatabase& db) {
  return Word(db.get(dbMetaTableId), dbMetaFirstRowOffs);
}

oid_t CreateTestTable(dbDatabase& db) {
  oid_t t = db.allocateRow(kTableRowSize);
  byte* row = db.get(t);
  std::memset(row + sizeof(dbRecord), 0, kTableRowSize - sizeof(dbRecord));
  // The new table row goes after the Metatable's current last row; if there was none, it also
  // becomes the first row.
  oid_t last = Word(db.get(dbMetaTableId), dbMetaLastRowOffs);
  reinterpret_cast<dbRecord*>(row)->prev = last;
  if (last != 0) db.linkInPlace(last, t);
  byte* meta = db.put(dbMetaTableId);
  if (Word(meta, dbMetaFirstRowOffs) == 0) SetWord(meta, dbMetaFirstRowOffs, t);
  SetWord(meta, dbMetaLastRowOffs, t);
  return t;
}

oid_t InsertTestRow(dbDatabase& db, oid_t table, int32_t value, int32_t batch) {
  oid_t id = db.allocateRow(sizeof(TestRow));
  // lastRow is read before put, so the in-place link below targets the record that is last in the
  // committed version.
  oid_t last = Word(db.get(table), dbMetaLastRowOffs);
  TestRow* r = reinterpret_cast<TestRow*>(db.get(id));
  r->hdr.prev = last;
  r->hdr.next = 0;
  r->value = value;
  r->batch = batch;
  // As the engine inserts: the old last record's next word is written in
  // place, in the committed version.
  if (last != 0) db.linkInPlace(last, id);
  byte* t = db.put(table);
  if (Word(t, dbMetaFirstRowOffs) == 0) SetWord(t, dbMetaFirstRowOffs, id);
  SetWord(t, dbMetaLastRowOffs, id);
  // The row count rises by one for each insert; CheckDatabase compares it with the records it
  // reaches.
  SetWord(t, kRowsOffs, Word(t, kRowsOffs) + 1);
  return id;
}

void RemoveTestRow(dbDatabase& db, oid_t table, oid_t row) {
  dbRecord* r = db.getRow(row);
  oid_t next = r->next, prev = r->prev;
  // Each neighbour is pointed past the row; a missing neighbour means the row was first or last,
  // which the table's own words fix below.
  if (prev != 0) db.putRow(prev)->next = next;
  if (next != 0) db.putRow(next)->prev = prev;
  byte* t = db.put(table);
  if (Word(t, dbMetaFirstRowOffs) == row) SetWord(t, dbMetaFirstRowOffs, next);
  if (Word(t, dbMetaLastRowOffs) == row) SetWord(t, dbMetaLastRowOffs, prev);
  SetWord(t, kRowsOffs, Word(t, kRowsOffs) - 1);
  // The id is freed only after nothing in the chain or the table row names it.
  db.freeObject(row);
}

TableCheck CheckDatabase(dbDatabase& db) {
  TableCheck c;
  auto fail = [&c](const std::string& what) {
    if (c.problem.empty()) c.problem = what;
  };
  auto live = [&db](oid_t id) {
    return id != 0 && id < db.currIndexSize &&
           !(db.currIndex[id] & (dbFreeHandleMarker | dbInternalObjectMarker));
  };
  oid_t t = TestTable(db);
  if (t != 0) {
    const byte* row = db.get(t);
    c.nRows = Word(row, kRowsOffs);
    // The walk ends at the last row read now: an uncommitted insert writes
    // the next word of that row in place, so a reader of the committed state
    // must not follow it further.
    const oid_t last = Word(row, dbMetaLastRowOffs);
    oid_t id = Word(row, dbMetaFirstRowOffs), prev = 0;
    // The walked bound ends a cyclic chain: with nRows 3 the walk stops after 4 records, and the
    // length check below reports it.
    while (id != 0 && prev != last && c.walked <= c.nRows) {
      if (!live(id)) {
        fail("chain reaches a free or internal id " + std::to_string(id));
        break;
      }
      const TestRow* r = reinterpret_cast<const TestRow*>(db.get(id));
      if (r->hdr.prev != prev) fail("prev link broken at " + std::to_string(id));
      c.sum += r->value;
      c.walked += 1;
      prev = id;
      id = r->hdr.next;
    }
    if (c.walked != c.nRows)
      fail("chain length " + std::to_string(c.walked) + " != nRows " + std::to_string(c.nRows));
    // A walk that stopped early, or went past the row read as last, ends elsewhere than lastRow.
    if (prev != last) fail("chain does not end at lastRow");
  }

  // Storage: objects, header page and both index areas are marked in the
  // bitmap, never overlap, and nothing else is marked.
  struct Range {
    uint64_t pos, size;
  };
  std::vector<Range> ranges;
  // The header page at offset 0 is always in use.
  ranges.push_back({0, dbPageSize});
  dbHeader* h = db.getHeader();
  // Each root's index holds indexSize entries of 4 bytes.
  for (const dbRoot& r : h->root) ranges.push_back({r.index, uint64_t(r.indexSize) * 4});
  for (oid_t id = 0; id < db.currIndexSize; id++) {
    offs_t e = db.currIndex[id];
    if (e & dbFreeHandleMarker) continue;
    uint32_t kind = e & dbInternalObjectMarker;
    uint64_t size = kind ? dbInternalObjectSize[kind] : reinterpret_cast<const dbRecord*>(db.get(id))->size;
    // Space is counted in 16-byte quanta: a 37-byte record takes 48.
    ranges.push_back({e & ~dbInternalObjectMarker, (size + 15) / 16 * 16});
  }
  // Inside a transaction, the committed versions of objects changed or freed
  // in it stay in use until the commit.
  const offs_t* committed = reinterpret_cast<const offs_t*>(db.baseAddr + h->root[h->curr].index);
  if (db.getAccessType() != dbDatabase::dbConcurrentRead) {
    for (oid_t id = 0; id < db.committedIndexSize; id++) {
      offs_t e = committed[id];
      // Only entries that differ from the current index add a range, since equal ones were counted
      // in the loop above.
      if ((e & dbFreeHandleMarker) || e == db.currIndex[id]) continue;
      uint32_t kind = e & dbInternalObjectMarker;
      uint64_t size =
          kind ? dbInternalObjectSize[kind]
               : reinterpret_cast<const dbRecord*>(db.baseAddr + (e & ~dbInternalObjectMarker))->size;
      ranges.push_back({e & ~dbInternalObjectMarker, (size + 15) / 16 * 16});
    }
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.pos < b.pos; });
  uint64_t marked = 0, expected = 0;
  size_t nPages = db.bitmapPagesInUse();
  // Quantum q is bit q mod 8 of byte (q mod dbQuantaPerBitmapPage) / 8 on bitmap page q /
  // dbQuantaPerBitmapPage; quanta past the pages in use read as unmarked.
  auto bit = [&](uint64_t q) {
    uint64_t page = q / dbQuantaPerBitmapPage;
    if (page >= nPages) return false;
    const byte* bm = db.get(oid_t(dbBitmapId + page));
    uint64_t i = q % dbQuantaPerBitmapPage;
    return (bm[i >> 3] >> (i & 7) & 1) != 0;
  };
  for (size_t i = 0; i < ranges.size(); i++) {
    // After sorting by position, an overlap shows as a previous range that ends past the start of
    // this one.
    if (i > 0 && ranges[i - 1].pos + ranges[i - 1].size > ranges[i].pos) {
      fail("objects overlap at " + std::to_string(ranges[i].pos));
    }
    if (ranges[i].pos + ranges[i].size > h->size) fail("object beyond the file end");
    for (uint64_t q = ranges[i].pos / 16; q < (ranges[i].pos + ranges[i].size) / 16; q++) {
      if (!bit(q)) {
        fail("object space not marked at " + std::to_string(q * 16));
        break;
      }
    }
    expected += ranges[i].size / 16;
  }
  for (size_t p = 0; p < nPages; p++) {
    const byte* bm = db.get(oid_t(dbBitmapId + p));
    for (size_t k = 0; k < dbPageSize; k++) marked += __builtin_popcount(bm[k]);
  }
  // The loop above checks that every object quantum is marked; equal totals then mean that no
  // quantum outside the objects is marked.
  if (marked != expected) {
    fail("bitmap marks " + std::to_string(marked) + " quanta, objects use " + std::to_string(expected));
  }
  // Free ids chain within the index.
  // The free list of the root this transaction reads through.
  const offs_t* index = db.currIndex;
  // Picks the root whose index array currIndex points into.
  int r = reinterpret_cast<const byte*>(index) == db.baseAddr + h->root[0].index ? 0 : 1;
  oid_t f = h->root[r].freeList;
  // The guard stops a cyclic free list after currIndexSize steps.
  for (uint32_t guard = 0; f != 0 && guard < db.currIndexSize; guard++) {
    if (f >= db.currIndexSize || !(db.currIndex[f] & dbFreeHandleMarker)) {
      fail("free list reaches a used id");
      break;
    }
    // A free handle's entry holds the next free id, under the marker bit.
    f = db.currIndex[f] & ~dbFreeHandleMarker;
  }
  return c;
}

}  // namespace enginetest
