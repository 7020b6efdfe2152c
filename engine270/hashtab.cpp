// The hash index and the key helpers both indices share.
//
// Every change goes through the database's copy-on-write writer (put), so a
// rollback finds the committed buckets and chains untouched.
//
// The header, the bucket pages and the items are checked as they are read
// (see engine::internalObject), and no chain is followed for more steps than
// there are ids, so damage in the file is reported instead of read past or
// looped over.
#include "engine270/hashtab.h"

#include <cstring>
#include <limits>

namespace engine {

uint32_t hashBytes(const uint8_t* p, size_t n) {
  uint32_t h = 0;
  for (size_t i = 0; i < n; i++) h = h * 31 + p[i];
  return h;
}

void indexDamaged(dbDatabase* db, const char* msg, oid_t id) {
  db->handleError(dbDatabase::NullReferenceError, msg, int(id));
  throw dbIndexDamaged{};
}

dbKey storedKey(dbDatabase* db, oid_t rowId, int type, size_t sizeofType, size_t offs) {
  // The id comes from an index and the pair from the record: neither may
  // send the comparison outside the file or the record.
  if (type != dbField::tpString) {
    const uint8_t* key = recordBytes(db, rowId, offs, sizeofType);
    if (key != nullptr) return {key, sizeofType};
  } else if (const uint8_t* pair = recordBytes(db, rowId, offs, sizeof(dbVarying))) {
    const uint8_t* base = pair - offs;
    dbVarying v = loadKey<dbVarying>(pair);
    if (v.size != 0 && uint64_t(v.offs) + v.size <= loadKey<uint32_t>(base))
      return {base + v.offs, v.size - 1};
  }
  indexDamaged(db, kDamagedIndexedRecord, rowId);
}

dbKey searchKey(int type, size_t sizeofType, const void* key) {
  const uint8_t* p = static_cast<const uint8_t*>(key);
  if (type == dbField::tpString) return {p, std::strlen(static_cast<const char*>(key))};
  return {p, sizeofType};
}

int compareKeys(int type, size_t sizeofType, dbUDTComparator comparator, const dbKey& a, const dbKey& b) {
  switch (type) {
    case dbField::tpString: {
      // Byte order of unsigned characters, a prefix before its extensions:
      // what strcmp gives for the stored texts, without relying on their NUL.
      size_t n = a.length < b.length ? a.length : b.length;
      int diff = n != 0 ? std::memcmp(a.data, b.data, n) : 0;
      if (diff != 0) return diff;
      return orderOf(a.length, b.length);
    }
    case dbField::tpRawBinary:
      return (comparator != nullptr ? comparator : dbDefaultComparator)(a.data, b.data, sizeofType);
    default:
      return compareNumbers(type, a.data, b.data);
  }
}

uint32_t hashKey(int type, const dbKey& key) {
  if (type == dbField::tpReal8) {
    double v = dbNormalizeReal(loadKey<double>(key.data));
    return hashBytes(reinterpret_cast<const uint8_t*>(&v), sizeof v);
  }
  if (type == dbField::tpReal4) {
    float v = loadKey<float>(key.data);
    if (std::isnan(v)) {
      v = std::numeric_limits<float>::quiet_NaN();
    } else if (v == 0) {
      v = 0.0f;
    }
    return hashBytes(reinterpret_cast<const uint8_t*>(&v), sizeof v);
  }
  return hashBytes(key.data, key.length);
}

}  // namespace engine

namespace {

using engine::dbKey;

constexpr size_t kPerPage = dbHashTable::bucketsPerPage;

using engine::indexDamaged;
using engine::kDamagedHashIndex;

// What the checks compare against: the ids in use and the file's size. A
// search reads them once; a change reads them afresh for every object, as
// its allocations grow both.
struct Bounds {
  uint32_t ids;
  uint64_t fileSize;
  explicit Bounds(const dbDatabase* db) : ids(db->currIndexSize), fileSize(db->getHeader()->size) {}
};

// An object of the index, checked (see engine::internalObject).
template <class T>
const T* indexObject(dbDatabase* db, oid_t id, uint32_t kind, size_t size, const Bounds& b) {
  auto* p = reinterpret_cast<const T*>(engine::internalObject(db, id, kind, size, b.ids, b.fileSize));
  if (p == nullptr) indexDamaged(db, kDamagedHashIndex, id);
  return p;
}
// The header; its size must be a bucket count a bucket array was made for
// (none but a search takes an index of no buckets).
inline const dbHashTable* header(dbDatabase* db, oid_t hashId, const Bounds& b, bool allowEmpty = false) {
  auto* hdr = indexObject<dbHashTable>(db, hashId, dbHashTableMarker, sizeof(dbHashTable), b);
  uint32_t size = hdr->size;
  bool sound = size == 0 ? allowEmpty : size >= kPerPage - 1 && (size & (size + 1)) == 0;
  if (!sound) indexDamaged(db, kDamagedHashIndex, hashId);
  return hdr;
}
const dbHashTable* header(dbDatabase* db, oid_t hashId) {
  return header(db, hashId, Bounds(db));
}
dbHashTable* writableHeader(dbDatabase* db, oid_t hashId) {
  return reinterpret_cast<dbHashTable*>(db->put(hashId));
}
const dbHashTableItem* item(dbDatabase* db, oid_t itemId, const Bounds& b) {
  return indexObject<dbHashTableItem>(db, itemId, dbHashTableItemMarker, sizeof(dbHashTableItem), b);
}
const dbHashTableItem* item(dbDatabase* db, oid_t itemId) {
  return item(db, itemId, Bounds(db));
}
// Counts the steps along one chain: a chain longer than the ids in use
// runs in a circle.
class ChainSteps {
 public:
  explicit ChainSteps(dbDatabase* db) : db(db), limit(db->currIndexSize) {}
  void next(oid_t itemId) {
    if (++steps > limit) indexDamaged(db, kDamagedHashIndex, itemId);
  }

 private:
  dbDatabase* db;
  uint64_t limit;
  uint64_t steps = 0;
};
dbHashTableItem* writableItem(dbDatabase* db, oid_t itemId) {
  return reinterpret_cast<dbHashTableItem*>(db->put(itemId));
}
const oid_t* buckets(dbDatabase* db, oid_t pageId, const Bounds& b) {
  return indexObject<oid_t>(db, pageId, dbPageObjectMarker, dbPageSize, b);
}
const oid_t* buckets(dbDatabase* db, oid_t pageId) {
  return buckets(db, pageId, Bounds(db));
}
oid_t* writableBuckets(dbDatabase* db, oid_t pageId) {
  return reinterpret_cast<oid_t*>(db->put(pageId));
}

// Cleared bucket pages for `size` buckets: consecutive ids over one
// page-aligned area. Returns the first page id.
oid_t allocateBuckets(dbDatabase* db, uint64_t size) {
  uint64_t bytes = (size + 1) * sizeof(oid_t);
  int nPages = int((size + 1) / kPerPage);
  oid_t first = db->allocateId(nPages);
  offs_t pos = db->allocate(size_t(bytes));
  dbAssert((pos & (dbPageSize - 1)) == 0);
  std::memset(db->baseAddr + pos, 0, size_t(bytes));
  for (int i = 0; i < nPages; i++) {
    db->setIndexEntry(oid_t(first + i), offs_t(pos + i * dbPageSize) | dbPageObjectMarker);
  }
  return first;
}

// Confirms a candidate: texts by length and bytes, reals by their total
// order (so -0 finds +0 and NaN finds NaN), anything else by the field's
// comparator over the field's size.
bool keysEqual(const dbSearchContext& sc, const dbKey& a, const dbKey& b) {
  switch (sc.type) {
    case dbField::tpString:
      return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
    case dbField::tpReal4:
    case dbField::tpReal8:
      return engine::compareKeys(sc.type, sc.sizeofType, sc.comparator, a, b) == 0;
    default: {
      dbUDTComparator cmp = sc.comparator != nullptr ? sc.comparator : dbDefaultComparator;
      return cmp(a.data, b.data, sc.sizeofType) == 0;
    }
  }
}

// Chains grow long once more than half of the buckets are occupied.
bool crowded(const dbHashTable* hdr) {
  return uint64_t(hdr->used) * 2 > hdr->size;
}

// Doubles the bucket array and moves every item to its new bucket.
void grow(dbDatabase* db, oid_t hashId) {
  const dbHashTable* hdr = header(db, hashId);
  const uint32_t oldSize = hdr->size;
  const oid_t oldPage = hdr->page;
  const uint32_t newSize = (oldSize + 1) * 2 - 1;
  const oid_t newPage = allocateBuckets(db, newSize);
  uint32_t used = 0;
  for (uint32_t p = 0; p < (oldSize + 1) / kPerPage; p++) {
    const oid_t* slots = buckets(db, oldPage + p);
    for (size_t s = 0; s < kPerPage; s++) {
      ChainSteps steps(db);
      for (oid_t itemId = slots[s]; itemId != 0;) {
        steps.next(itemId);
        const dbHashTableItem* it = item(db, itemId);
        oid_t next = it->next;
        uint32_t b = it->hash % newSize;
        oid_t* target = writableBuckets(db, oid_t(newPage + b / kPerPage));
        oid_t head = target[b % kPerPage];
        if (head == 0) used += 1;
        if (it->next != head) writableItem(db, itemId)->next = head;
        target[b % kPerPage] = itemId;
        itemId = next;
      }
    }
    db->freeObject(oldPage + p);
  }
  dbHashTable* w = writableHeader(db, hashId);
  w->size = newSize;
  w->page = newPage;
  w->used = used;
}

// Frees every item of every chain of the bucket page `slots`; true when
// there was one.
bool freeChains(dbDatabase* db, const oid_t* slots) {
  bool occupied = false;
  for (size_t s = 0; s < kPerPage; s++) {
    ChainSteps steps(db);
    for (oid_t itemId = slots[s]; itemId != 0;) {
      steps.next(itemId);
      oid_t next = item(db, itemId)->next;
      db->freeObject(itemId);
      itemId = next;
      occupied = true;
    }
  }
  return occupied;
}

}  // namespace

oid_t dbHashTable::create(dbDatabase* db, size_t nRows) {
  uint64_t size = initSize;
  while (size <= nRows) size = (size + 1) * 2 - 1;
  oid_t hashId = db->allocateObject(dbHashTableMarker);
  oid_t page = allocateBuckets(db, size);
  dbHashTable* hdr = writableHeader(db, hashId);
  hdr->size = uint32_t(size);
  hdr->used = 0;
  hdr->page = page;
  return hashId;
}

void dbHashTable::insert(dbDatabase* db, oid_t hashId, oid_t rowId, int type, size_t sizeofType, size_t offs,
                         size_t growthBound) try {
  uint32_t h = engine::hashKey(type, engine::storedKey(db, rowId, type, sizeofType, offs));
  const dbHashTable* hdr = header(db, hashId);
  while (hdr->size < growthBound && hdr->size < 0x7FFFFFFF && crowded(hdr)) {
    grow(db, hashId);
    hdr = header(db, hashId);
  }
  uint32_t b = h % hdr->size;
  oid_t pageId = oid_t(hdr->page + b / kPerPage);
  oid_t head = buckets(db, pageId)[b % kPerPage];
  oid_t itemId = db->allocateObject(dbHashTableItemMarker);
  dbHashTableItem* it = writableItem(db, itemId);
  it->next = head;
  it->record = rowId;
  it->hash = h;
  writableBuckets(db, pageId)[b % kPerPage] = itemId;
  if (head == 0) writableHeader(db, hashId)->used += 1;
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbHashTable::remove(dbDatabase* db, oid_t hashId, oid_t rowId, int type, size_t sizeofType,
                         size_t offs) try {
  uint32_t h = engine::hashKey(type, engine::storedKey(db, rowId, type, sizeofType, offs));
  const dbHashTable* hdr = header(db, hashId);
  uint32_t b = h % hdr->size;
  oid_t pageId = oid_t(hdr->page + b / kPerPage);
  oid_t itemId = buckets(db, pageId)[b % kPerPage];
  oid_t prevId = 0;
  ChainSteps steps(db);
  while (itemId != 0) {
    const dbHashTableItem* it = item(db, itemId);
    if (it->record == rowId) break;
    steps.next(itemId);
    prevId = itemId;
    itemId = it->next;
  }
  dbAssert(itemId != 0);
  oid_t next = item(db, itemId)->next;
  if (prevId != 0) {
    writableItem(db, prevId)->next = next;
  } else {
    writableBuckets(db, pageId)[b % kPerPage] = next;
    if (next == 0) writableHeader(db, hashId)->used -= 1;
  }
  db->freeObject(itemId);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbHashTable::find(oid_t hashId, dbSearchContext& sc) try {
  dbDatabase* db = sc.db;
  const Bounds bounds(db);
  const dbHashTable* hdr = header(db, hashId, bounds, true);
  if (hdr->size == 0) return;
  dbAssert(sc.firstKey != nullptr);
  dbKey key = engine::searchKey(sc.type, sc.sizeofType, sc.firstKey);
  uint32_t h = engine::hashKey(sc.type, key);
  uint32_t b = h % hdr->size;
  oid_t itemId = buckets(db, oid_t(hdr->page + b / kPerPage), bounds)[b % kPerPage];
  ChainSteps steps(db);
  while (itemId != 0) {
    steps.next(itemId);
    sc.probes += 1;
    const dbHashTableItem* it = item(db, itemId, bounds);
    oid_t next = it->next;
    oid_t rowId = it->record;
    if (it->hash == h) {
      dbKey stored = engine::storedKey(db, rowId, sc.type, sc.sizeofType, sc.offs);
      if (keysEqual(sc, key, stored) && (!sc.condition || sc.condition(rowId))) {
        if (!sc.add(rowId)) return;
      }
    }
    itemId = next;
  }
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbHashTable::findBytes(dbDatabase* db, oid_t hashId, const void* key, int type, size_t size, size_t offs,
                            bool (*take)(void* arg, oid_t rowId), void* arg) try {
  const Bounds bounds(db);
  const dbHashTable* hdr = header(db, hashId, bounds, true);
  if (hdr->size == 0) return;
  const auto* k = static_cast<const uint8_t*>(key);
  uint32_t h = engine::hashBytes(k, size);
  uint32_t b = h % hdr->size;
  oid_t itemId = buckets(db, oid_t(hdr->page + b / kPerPage), bounds)[b % kPerPage];
  ChainSteps steps(db);
  bool found = false;
  while (itemId != 0) {
    steps.next(itemId);
    const dbHashTableItem* it = item(db, itemId, bounds);  // checked, not read yet
    // An insert takes the record's id first and its item's right after
    // (the ids of nearly every item follow their record's), and both index
    // entries nearly always share a cache line: the record is asked for on that guess
    // while the item is still on its way, instead of only after it. A
    // guess that names no record is never followed. Once a record was
    // found, the rest of the chain rarely holds another (keys are mostly
    // unique): its records are not asked for ahead.
    if (!found) {
      offs_t guess = db->currIndex[itemId - 1];
      if ((guess & (dbFreeHandleMarker | dbInternalObjectMarker)) == 0) {
        __builtin_prefetch(db->baseAddr + guess);
        __builtin_prefetch(db->baseAddr + guess + 64);
      }
    }
    oid_t next = it->next;
    oid_t rowId = it->record;
    // The next item's index entry is asked for before this item's record is
    // looked at (only a hint: the id is checked when the entry is read).
    if (next < bounds.ids) __builtin_prefetch(db->currIndex + next);
    if (it->hash == h) {
      // The caller goes on to read the whole record: its second cache line
      // is asked for now, while the first one is still on its way (only a
      // hint: the id is checked when the key is read).
      if (rowId < bounds.ids) __builtin_prefetch(db->baseAddr + db->currIndex[rowId] + 64);
      dbKey stored = engine::storedKey(db, rowId, type, size, offs);
      if (std::memcmp(stored.data, k, size) == 0) {
        if (!take(arg, rowId)) return;
        found = true;
      }
    }
    itemId = next;
  }
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbHashTable::purge(dbDatabase* db, oid_t hashId) try {
  const dbHashTable* hdr = header(db, hashId);
  const uint32_t size = hdr->size;
  const oid_t page = hdr->page;
  if (hdr->used != 0) writableHeader(db, hashId)->used = 0;
  for (uint32_t p = 0; p < (size + 1) / kPerPage; p++) {
    // An untouched page is left alone rather than copied only to be cleared.
    if (freeChains(db, buckets(db, page + p))) std::memset(writableBuckets(db, page + p), 0, dbPageSize);
  }
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}

void dbHashTable::drop(dbDatabase* db, oid_t hashId) try {
  const dbHashTable* hdr = header(db, hashId);
  const uint32_t size = hdr->size;
  const oid_t page = hdr->page;
  for (uint32_t p = 0; p < (size + 1) / kPerPage; p++) {
    freeChains(db, buckets(db, page + p));
    db->freeObject(page + p);
  }
  db->freeObject(hashId);
} catch (const engine::dbIndexDamaged&) {
  // Reported: the operation ends here.
}
