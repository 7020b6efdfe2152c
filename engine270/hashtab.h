// The hash index: ids of a table's records spread over an array of buckets
// by the hash of one field, for equality searches. Keys are not stored; a
// candidate is confirmed against its record. Also the search context that
// the query executor hands to both kinds of index, and the key helpers the
// two indices share (how a field's value is read from a record, compared and
// hashed by its type).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "engine270/class.h"
#include "engine270/database.h"

// What an index search delivers and to whom: records are found through an
// index and handed to `add` (the cursor being filled) when they pass
// `condition`.
struct dbSearchContext {
  dbDatabase* db = nullptr;
  // The filter every found record must still satisfy; empty when none.
  std::function<bool(oid_t)> condition;
  // Takes one found record; false when the cursor takes no more, which ends
  // the search.
  std::function<bool(oid_t)> add;
  // Bounds of a range search (T-tree only; the hash index searches for
  // `firstKey`). A string key points at its NUL-terminated characters, any
  // other key at a value of the field's type. Null means no bound.
  const void* firstKey = nullptr;
  bool firstKeyInclusive = true;
  const void* lastKey = nullptr;
  bool lastKeyInclusive = true;
  int type = dbField::tpInt4;                        // the field's type code
  size_t sizeofType = 0;                             // the field's stored size
  dbUDTComparator comparator = dbDefaultComparator;  // raw binary keys
  size_t offs = 0;                                   // the field's offset in the record
  int probes = 0;                                    // raised at every item or node looked at
};

namespace engine {

// A key ready to be compared or hashed: its bytes, and for a string their
// number without the terminating NUL.
struct dbKey {
  const uint8_t* data;
  size_t length;
};

template <class T>
T loadKey(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Ids, counts and links of an index are read from a file that may be
// damaged: each is checked before it is followed. A damaged index is
// reported as error class 8 (which ends the program unless a handler
// returns); a handler that returns gets this thrown, and the index
// operation ends where it stands at its entry point.
struct dbIndexDamaged {};
[[noreturn]] void indexDamaged(dbDatabase* db, const char* msg, oid_t id);
constexpr const char* kDamagedTreeNode = "Database file was corrupted: invalid T-tree node";
constexpr const char* kDamagedHashIndex = "Database file was corrupted: invalid hash index";
constexpr const char* kDamagedIndexedRecord = "Invalid object reference";

// The object `id` when the working index holds an object of internal kind
// `kind` there (0: a record) whose first `size` bytes lie inside the file,
// else null. `ids` and `fileSize` are the ids in use and the file's size as
// the caller last read them (a read keeps them in registers).
inline uint8_t* internalObject(dbDatabase* db, oid_t id, uint32_t kind, size_t size, uint32_t ids,
                               uint64_t fileSize) {
  if (id >= ids) return nullptr;
  offs_t entry = db->currIndex[id];
  if ((entry & (dbFreeHandleMarker | dbInternalObjectMarker)) != kind) return nullptr;
  offs_t pos = entry - kind;
  if (uint64_t(pos) + size > fileSize) return nullptr;
  return db->baseAddr + pos;
}
inline uint8_t* internalObject(dbDatabase* db, oid_t id, uint32_t kind, size_t size) {
  return internalObject(db, id, kind, size, db->currIndexSize, db->getHeader()->size);
}
// The `size` bytes at `offs` of record `rowId` when the id names a record
// that holds them inside the file, else null.
inline const uint8_t* recordBytes(dbDatabase* db, oid_t rowId, size_t offs, size_t size) {
  const uint8_t* row = internalObject(db, rowId, 0, offs + size);
  return row != nullptr && offs + size <= loadKey<uint32_t>(row) ? row + offs : nullptr;
}

// The key of record `rowId`. A record the id does not name, a key outside
// its record or a string whose stored {size, offs} pair does not lie inside
// the record is reported as error class 8 and read as empty.
dbKey storedKey(dbDatabase* db, oid_t rowId, int type, size_t sizeofType, size_t offs);
// A search key as dbSearchContext holds it.
dbKey searchKey(int type, size_t sizeofType, const void* key);
// Orders two keys of one field: negative, zero or positive. Reals use the
// total order of dbCompareReal.
int compareKeys(int type, size_t sizeofType, dbUDTComparator comparator, const dbKey& a, const dbKey& b);
// The same for the types that compare as numbers (all but strings and raw
// binary), `a` and `b` pointing at the values; inline for the index walks.
inline bool comparesAsNumber(int type) {
  return type != dbField::tpString && type != dbField::tpRawBinary;
}
template <class T>
int orderOf(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
inline int compareNumbers(int type, const uint8_t* a, const uint8_t* b) {
  switch (type) {
    case dbField::tpBool:
      return int(a[0]) - int(b[0]);
    case dbField::tpInt1:
      return int(int8_t(a[0])) - int(int8_t(b[0]));
    case dbField::tpInt2:
      return int(loadKey<int16_t>(a)) - int(loadKey<int16_t>(b));
    case dbField::tpInt4:
      return orderOf(loadKey<int32_t>(a), loadKey<int32_t>(b));
    case dbField::tpInt8:
      return orderOf(loadKey<int64_t>(a), loadKey<int64_t>(b));
    case dbField::tpReal4:
      return dbCompareReal(loadKey<float>(a), loadKey<float>(b));
    case dbField::tpReal8:
      return dbCompareReal(loadKey<double>(a), loadKey<double>(b));
    case dbField::tpReference:
      return orderOf(loadKey<uint32_t>(a), loadKey<uint32_t>(b));
    default:
      dbAssert(false);
      return 0;
  }
}
// h = h * 31 + byte over the key's bytes; reals are hashed with -0 as +0 and
// every NaN alike, so equal keys always land in one bucket.
uint32_t hashKey(int type, const dbKey& key);
// h = h * 31 + byte over n bytes.
uint32_t hashBytes(const uint8_t* p, size_t n);

}  // namespace engine

// Hash header, an internal object of kind 4 (12 bytes).
class dbHashTable {
 public:
  uint32_t size;  // number of buckets, 2^k - 1
  uint32_t used;  // occupied buckets
  oid_t page;     // first of the consecutive bucket pages

  static constexpr uint32_t initSize = 16383;
  static constexpr size_t bucketsPerPage = dbPageSize / sizeof(oid_t);

  // A new, empty index sized for `nRows` records; returns the header's id.
  static oid_t create(dbDatabase* db, size_t nRows);
  // Adds record `rowId` under the key stored at `offs`. The bucket array
  // doubles while it is smaller than `growthBound` and crowded.
  static void insert(dbDatabase* db, oid_t hashId, oid_t rowId, int type, size_t sizeofType, size_t offs,
                     size_t growthBound);
  // Takes record `rowId` out; its stored key must still be the one it was
  // inserted under.
  static void remove(dbDatabase* db, oid_t hashId, oid_t rowId, int type, size_t sizeofType, size_t offs);
  // Hands every record whose key equals sc.firstKey to sc.add.
  static void find(oid_t hashId, dbSearchContext& sc);
  // The same for a key of a type compared byte for byte (integers and
  // references), `size` bytes at `key`, without a search context: every
  // record found goes to take(arg, id) until it returns false.
  static void findBytes(dbDatabase* db, oid_t hashId, const void* key, int type, size_t size, size_t offs,
                        bool (*take)(void* arg, oid_t rowId), void* arg);
  // Empties the index and keeps its buckets.
  static void purge(dbDatabase* db, oid_t hashId);
  // Frees the index entirely.
  static void drop(dbDatabase* db, oid_t hashId);
};
static_assert(sizeof(dbHashTable) == 12, "stored hash header layout");

// One entry of a bucket's chain, an internal object of kind 5 (12 bytes).
struct dbHashTableItem {
  oid_t next;
  oid_t record;
  uint32_t hash;
};
static_assert(sizeof(dbHashTableItem) == 12, "stored hash item layout");
