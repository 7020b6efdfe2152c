// Cursors: how application code reads and changes the records of one table.
// A select fills the cursor's selection (the ids of the chosen records, in
// blocks of 1024) or walks the whole table; the cursor then moves over it and
// copies the current record into its buffer. Every select begins the calling
// thread's transaction and links the cursor to the thread, and the end of the
// transaction (commit or rollback) empties the cursor again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine270/class.h"
#include "engine270/database.h"
#include "engine270/query.h"

enum dbCursorType {
  dbCursorViewOnly = 0,
  dbCursorForUpdate = 1,
};

namespace engine {
[[noreturn]] void cursorAssertionFailed(const char* expr, int line);
}
#define CURSOR_ASSERT(expr) ((expr) ? (void)0 : ::engine::cursorAssertionFailed(#expr, __LINE__))

// The ids a select chose, in order, in segments of 1024 that are only ever
// appended to and are freed as a whole.
class dbSelection {
 public:
  enum { segmentSize = 1024 };
  struct segment {
    segment* prev = nullptr;
    segment* next = nullptr;
    uint32_t nRows = 0;
    oid_t rows[segmentSize];
  };

  dbSelection() = default;
  ~dbSelection() { reset(); }
  dbSelection(const dbSelection&) = delete;
  dbSelection& operator=(const dbSelection&) = delete;

  void add(oid_t oid);
  // Appends n ids, in their order or (reversed) in the opposite one.
  void add(const oid_t* ids, size_t n, bool reversed);
  // The same ids in the opposite order.
  void reverse();
  // Heap sort by the ORDER BY list (not stable).
  void sort(dbDatabase* db, const dbOrderByNode* order, dbTableDescriptor* table, const void* paramBase);
  void reset();
  // Keeps the first n ids and frees the segments no longer needed.
  void truncate(uint32_t n);
  // Moves every segment of `other` to the end of this selection.
  void append(dbSelection& other);
  // The ids in order (for callers that want them all at once).
  std::vector<oid_t> ids() const;

  segment* first = nullptr;
  segment* last = nullptr;
  segment* curr = nullptr;
  uint32_t nRows = 0;
  uint32_t pos = 0;
  // The segments are owned through their chain from `first`.

 private:
  // The last segment, a new one when it is full.
  segment* tail();
};

// Compares records a and b by the ORDER BY list: negative, 0 or positive.
int dbCompareRecords(dbDatabase* db, const dbOrderByNode* order, oid_t a, oid_t b, dbTableDescriptor* table,
                     const void* paramBase);

class dbAnyCursor : public dbContextCursor {
 public:
  static constexpr uint32_t defaultLimit = 2000000000;

  dbAnyCursor(dbTableDescriptor& table, dbCursorType type, void* record);
  ~dbAnyCursor() override;
  dbAnyCursor(const dbAnyCursor&) = delete;
  dbAnyCursor& operator=(const dbAnyCursor&) = delete;

  // All records (the table's record chain, no selection).
  uint32_t select() { return select(dbCursorType(defaultType)); }
  uint32_t select(dbCursorType type);
  // Records satisfying a condition text or a query; 0 when it fails to compile.
  uint32_t select(const char* condition) { return select(condition, dbCursorType(defaultType)); }
  uint32_t select(const char* condition, dbCursorType type);
  uint32_t select(dbQuery& query) { return select(query, dbCursorType(defaultType)); }
  uint32_t select(dbQuery& query, dbCursorType type, const void* paramBase = nullptr);

  uint32_t getNumberOfRecords() const { return selection.nRows; }
  // The most records a select takes: it stops once it has them. With an
  // ORDER BY they are the first ones in that order.
  void setSelectionLimit(uint32_t n) { limit = n; }
  void unsetSelectionLimit() { limit = defaultLimit; }
  uint32_t getSelectionLimit() const { return limit; }
  oid_t currentId() const { return currId; }
  bool isRemoved() const { return removed; }

  bool gotoFirst();
  bool gotoLast();
  bool gotoNext();
  bool gotoPrev();
  // Copies the current record into the buffer.
  void fetch();
  // Copies record `oid`, the first a select has found, into the buffer while
  // the select goes on, so that the copy after it can be left out. A record
  // that does not copy cleanly is left to that copy, which reports it.
  void fetchAhead(oid_t oid);
  // Holds exactly record `oid` (a reference the caller has).
  void atId(oid_t oid);
  // Appends an id, honouring the limit and duplicate elimination; false when
  // the selection is full.
  bool add(oid_t oid);
  // Appends a block of ids (in the opposite order when `reversed`) up to the
  // limit, without duplicate elimination; false when the selection is full.
  bool addBlock(const oid_t* ids, size_t n, bool reversed);
  void setDuplicateElimination();
  bool isMarked(oid_t oid) const;
  void mark(oid_t oid);
  // Whether another cursor removed `oid` since this one selected.
  bool wasRemoved(oid_t oid) const;
  // One step in the selection from (seg, pos), passing over removed ids;
  // false (and seg, pos as they were left) at its end.
  bool stepSelection(dbSelection::segment*& seg, uint32_t& pos, bool forward) const;
  // Makes (seg, pos), or the first id not removed from there on, current.
  bool moveInSelection(dbSelection::segment* seg, uint32_t pos, bool forward);

  void update();
  void removeAll();
  void removeAllSelected();

  // The transaction ended: forget everything.
  void reset() override;
  void onRecordChanged(oid_t oid, bool wasRemoved) override;

  // Joins the calling thread's transaction and its list of open cursors.
  void beginSelect();
  // Joins the list of open cursors of `ctx`, the calling thread's context,
  // whose transaction the caller has already begun for this cursor's type.
  void linkTo(dbDatabaseThreadContext* ctx);

  dbDatabase* db = nullptr;
  dbTableDescriptor* table;
  uint8_t type;
  uint8_t defaultType;
  dbSelection selection;
  bool allRecords = false;
  oid_t firstId = 0;
  oid_t lastId = 0;
  // Steps along the chain from where the walk began (forward positive): a
  // chain that runs in a circle goes on past the ids there are.
  int64_t chainPos = 0;
  oid_t currId = 0;
  void* record;
  uint32_t limit = defaultLimit;
  std::vector<uint32_t> bitmap;
  bool eliminateDuplicates = false;
  bool prefetch = true;
  oid_t fetchedAhead = 0;  // the record fetchAhead copied into the buffer
  bool removed = false;
  // Another cursor of the transaction removed records: in a selection their
  // ids (a later insert may take one again) are passed over; in the
  // all-records mode a removed current record's neighbours in the chain are
  // where the walk goes on.
  std::vector<uint32_t> removedIds;
  oid_t removedNext = 0;
  oid_t removedPrev = 0;
  bool updateInProgress = false;
  const void* paramBase = nullptr;
};

template <class T>
class dbCursor : public dbAnyCursor {
 public:
  explicit dbCursor(dbCursorType type = dbCursorViewOnly) : dbAnyCursor(T::dbDescriptor, type, nullptr) {
    record = &rec;
  }

  T* get() {
    CURSOR_ASSERT(currId != 0);
    return &rec;
  }
  T* operator->() { return get(); }
  T* next() { return gotoNext() ? fetched() : nullptr; }
  T* prev() { return gotoPrev() ? fetched() : nullptr; }
  T* first() { return gotoFirst() ? fetched() : nullptr; }
  T* last() { return gotoLast() ? fetched() : nullptr; }
  T* at(const dbReference<T>& ref) {
    atId(ref.getOid());
    return &rec;
  }
  dbReference<T> currentReference() const { return dbReference<T>(currId); }

 private:
  T* fetched() {
    fetch();
    return &rec;
  }
  T rec;
};

// Has the database of T's table store `record` as a new record.
oid_t dbInsertObject(dbTableDescriptor& table, const void* record);
template <class T>
dbReference<T> insert(const T& record) {
  return dbReference<T>(dbInsertObject(T::dbDescriptor, &record));
}
