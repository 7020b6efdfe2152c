// Cursors and selections: moving over the chosen records, copying them into
// the application's object, writing them back and removing them; sorting,
// reversing and duplicate elimination of selections.
#include "engine270/cursor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine270/compiler.h"
#include "engine270/interpret.h"
#include "engine270/select.h"
#include "engine270/table.h"

void engine::cursorAssertionFailed(const char* expr, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, "engine270/cursor", line);
  std::abort();
}

namespace {

using engine::loadStored;
template <class T>
int sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Most selects choose a row or a few, and a cursor often lives for one
// select only: a thread keeps a few freed segments for its next selections
// instead of taking 4 KiB from the heap and giving it back every time.
struct SegmentCache {
  static constexpr int capacity = 4;
  dbSelection::segment* spare[capacity];
  int n;
  bool registered;  // the cleaner below will free what is kept
  bool ended;       // the thread is ending: keep nothing more
};
constinit thread_local SegmentCache segmentCache{};

struct SegmentCacheCleaner {
  ~SegmentCacheCleaner() {
    SegmentCache& c = segmentCache;
    c.ended = true;
    while (c.n > 0) delete c.spare[--c.n];
  }
};
thread_local SegmentCacheCleaner segmentCacheCleaner;

dbSelection::segment* newSegment() {
  SegmentCache& c = segmentCache;
  if (c.n == 0) return new dbSelection::segment;  // ids are written as they come: not cleared
  dbSelection::segment* seg = c.spare[--c.n];
  seg->prev = seg->next = nullptr;
  seg->nRows = 0;
  return seg;
}

void freeSegment(dbSelection::segment* seg) {
  SegmentCache& c = segmentCache;
  if (c.ended || c.n == SegmentCache::capacity) {
    delete seg;
    return;
  }
  if (!c.registered) {
    // Constructs the cleaner, so that the thread's end frees the kept ones.
    (void)&segmentCacheCleaner;
    c.registered = true;
  }
  c.spare[c.n++] = seg;
}

}  // namespace

// ---------------------------------------------------------------------------
// dbSelection

dbSelection::segment* dbSelection::tail() {
  if (last == nullptr || last->nRows == segmentSize) {
    segment* seg = newSegment();
    seg->prev = last;
    if (last != nullptr)
      last->next = seg;
    else
      first = seg;
    last = seg;
  }
  return last;
}

void dbSelection::add(oid_t oid) {
  segment* seg = tail();
  seg->rows[seg->nRows++] = oid;
  nRows += 1;
}

void dbSelection::add(const oid_t* ids, size_t n, bool reversed) {
  while (n != 0) {
    tail();
    size_t k = std::min<size_t>(n, segmentSize - last->nRows);
    oid_t* out = last->rows + last->nRows;
    if (reversed) {
      for (size_t i = 0; i < k; i++) out[i] = ids[n - 1 - i];
    } else {
      std::memcpy(out, ids, k * sizeof(oid_t));
      ids += k;
    }
    last->nRows += uint32_t(k);
    nRows += uint32_t(k);
    n -= k;
  }
}

void dbSelection::reverse() {
  for (segment* seg = first; seg != nullptr;) {
    segment* next = seg->next;
    std::swap(seg->prev, seg->next);
    std::reverse(seg->rows, seg->rows + seg->nRows);
    seg = next;
  }
  std::swap(first, last);
}

void dbSelection::reset() {
  for (segment* seg = first; seg != nullptr;) {
    segment* next = seg->next;
    freeSegment(seg);
    seg = next;
  }
  first = last = curr = nullptr;
  nRows = 0;
  pos = 0;
}

void dbSelection::truncate(uint32_t n) {
  if (n >= nRows) return;
  if (n == 0) {
    reset();
    return;
  }
  segment* seg = first;
  uint32_t kept = 0;
  while (kept + seg->nRows < n) {
    kept += seg->nRows;
    seg = seg->next;
  }
  seg->nRows = n - kept;
  for (segment* rest = seg->next; rest != nullptr;) {
    segment* next = rest->next;
    freeSegment(rest);
    rest = next;
  }
  seg->next = nullptr;
  last = seg;
  nRows = n;
  curr = nullptr;
  pos = 0;
}

void dbSelection::append(dbSelection& other) {
  if (other.first == nullptr) return;
  other.first->prev = last;
  if (last != nullptr)
    last->next = other.first;
  else
    first = other.first;
  last = other.last;
  nRows += other.nRows;
  other.first = other.last = other.curr = nullptr;
  other.nRows = 0;
}

std::vector<oid_t> dbSelection::ids() const {
  std::vector<oid_t> out;
  out.reserve(nRows);
  for (segment* seg = first; seg != nullptr; seg = seg->next)
    out.insert(out.end(), seg->rows, seg->rows + seg->nRows);
  return out;
}

int dbCompareRecords(dbDatabase* db, const dbOrderByNode* order, oid_t a, oid_t b, dbTableDescriptor* table,
                     const void* paramBase) {
  dbDatabaseRecordAccess access(db);
  for (; order != nullptr; order = order->next.get()) {
    int diff = 0;
    dbFieldDescriptor* fd = order->field;
    if (fd != nullptr) {
      const uint8_t* ra = access.getRecord(a);
      const uint8_t* rb = access.getRecord(b);
      if (ra == nullptr || rb == nullptr) {
        engine::badReference(db, ra == nullptr ? a : b);
        return 0;
      }
      size_t sa = loadStored<uint32_t>(ra), sb = loadStored<uint32_t>(rb);
      if (size_t(fd->dbsOffs) + fd->dbsSize > std::min(sa, sb)) {
        engine::badReference(db, a);
        return 0;
      }
      const uint8_t* pa = ra + fd->dbsOffs;
      const uint8_t* pb = rb + fd->dbsOffs;
      if (order->byLength) {
        diff = sign(loadStored<uint32_t>(pa), loadStored<uint32_t>(pb));
      } else {
        switch (fd->type) {
          case dbField::tpBool:
            diff = int(pa[0]) - int(pb[0]);
            break;
          case dbField::tpInt1:
            diff = int(int8_t(pa[0])) - int(int8_t(pb[0]));
            break;
          case dbField::tpInt2:
            diff = int(loadStored<int16_t>(pa)) - int(loadStored<int16_t>(pb));
            break;
          case dbField::tpInt4:
            diff = sign(loadStored<int32_t>(pa), loadStored<int32_t>(pb));
            break;
          case dbField::tpInt8:
            diff = sign(loadStored<int64_t>(pa), loadStored<int64_t>(pb));
            break;
          case dbField::tpReal4:
            diff = dbCompareReal(loadStored<float>(pa), loadStored<float>(pb));
            break;
          case dbField::tpReal8:
            diff = dbCompareReal(loadStored<double>(pa), loadStored<double>(pb));
            break;
          case dbField::tpReference:
            diff = sign(loadStored<oid_t>(pa), loadStored<oid_t>(pb));
            break;
          case dbField::tpArray:
            diff = sign(loadStored<uint32_t>(pa), loadStored<uint32_t>(pb));
            break;
          case dbField::tpString: {
            dbVarying va = loadStored<dbVarying>(pa), vb = loadStored<dbVarying>(pb);
            if (va.size == 0 || vb.size == 0 || uint64_t(va.offs) + va.size > sa ||
                uint64_t(vb.offs) + vb.size > sb || ra[va.offs + va.size - 1] != 0 ||
                rb[vb.offs + vb.size - 1] != 0) {
              engine::badReference(db, a);
              return 0;
            }
            diff = std::strcmp(reinterpret_cast<const char*>(ra + va.offs),
                               reinterpret_cast<const char*>(rb + vb.offs));
            break;
          }
          case dbField::tpRawBinary:
            diff = fd->comparator(pa, pb, fd->dbsSize);
            break;
          default:
            CURSOR_ASSERT(false);
        }
      }
    } else {
      diff = dbCompareByExpression(&access, order->expr.get(), a, b, table, paramBase);
    }
    if (diff != 0) return order->ascent ? diff : -diff;
  }
  return 0;
}

void dbSelection::sort(dbDatabase* db, const dbOrderByNode* order, dbTableDescriptor* table,
                       const void* paramBase) {
  size_t n = nRows;
  if (n < 2) return;
  std::vector<segment*> segs;
  for (segment* seg = first; seg != nullptr; seg = seg->next) segs.push_back(seg);
  // Positions count from 1; position i is slot (i - 1) % 1024 of segment (i - 1) / 1024.
  auto at = [&](size_t i) -> oid_t& { return segs[(i - 1) / segmentSize]->rows[(i - 1) % segmentSize]; };
  auto cmp = [&](oid_t a, oid_t b) { return dbCompareRecords(db, order, a, b, table, paramBase); };
  auto siftDown = [&](size_t i, size_t m) {
    oid_t x = at(i);
    while (2 * i <= m) {
      size_t child = 2 * i;
      if (child + 1 <= m && cmp(at(child), at(child + 1)) <= 0) child += 1;
      if (cmp(x, at(child)) >= 0) break;
      at(i) = at(child);
      i = child;
    }
    at(i) = x;
  };
  for (size_t i = n / 2; i >= 1; i--) siftDown(i, n);
  for (size_t m = n; m >= 2; m--) {
    std::swap(at(1), at(m));
    siftDown(1, m - 1);
  }
}

// ---------------------------------------------------------------------------
// dbAnyCursor

namespace {

// A bit per object id, the words growing as ids need them.
bool TestBit(const std::vector<uint32_t>& bits, oid_t oid) {
  size_t w = oid / 32;
  return w < bits.size() && (bits[w] & (1u << (oid % 32))) != 0;
}

void SetBit(std::vector<uint32_t>& bits, oid_t oid) {
  size_t w = oid / 32;
  if (w >= bits.size()) bits.resize(w + 1, 0);
  bits[w] |= 1u << (oid % 32);
}

}  // namespace

dbAnyCursor::dbAnyCursor(dbTableDescriptor& t, dbCursorType cursorType, void* rec)
    : table(&t), type(uint8_t(cursorType)), defaultType(uint8_t(cursorType)), record(rec) {}

dbAnyCursor::~dbAnyCursor() {
  unlink();
}

void dbAnyCursor::reset() {
  if (db == nullptr) {
    db = table->db;
    CURSOR_ASSERT(((void)"cursor associated with online database table", table->tableId != 0));
  } else if (table->db != db) {
    dbTableDescriptor* own = dbFindTable(db, table->name);
    if (own != nullptr) table = own;
  }
  unlink();
  selection.reset();
  eliminateDuplicates = false;
  allRecords = false;
  currId = 0;
  updateInProgress = false;
  removed = false;
  fetchedAhead = 0;
  removedIds.clear();
  removedNext = removedPrev = 0;
}

void dbAnyCursor::onRecordChanged(oid_t oid, bool wasRemoved) {
  if (!wasRemoved) {
    // Another cursor (or a change of an inverse reference) wrote the record
    // this one holds a copy of: the copy is taken again, so that an update
    // through this cursor does not write the old fields back.
    if (oid == currId && !removed && !updateInProgress && record != nullptr) fetch();
    return;
  }
  if (allRecords) {
    if (oid != currId && oid != firstId && oid != lastId && oid != removedNext && oid != removedPrev) return;
    if (dbTableRow(db, table)->firstRow == 0) {
      // The table is left empty (all its records may go at once, their
      // links no longer kept): nothing is left to walk.
      firstId = lastId = removedNext = removedPrev = 0;
    } else {
      // Told before the record is freed, once its neighbours are linked to
      // each other: its links name them.
      oid_t next = 0, prev = 0;
      if (dbIsRecord(db, oid)) {
        const dbRecord* rec = db->getRow(oid);
        next = oid == lastId ? 0 : rec->next;
        prev = oid == firstId ? 0 : rec->prev;
      }
      if (oid == currId && !removed) {
        removedNext = next;
        removedPrev = prev;
      } else if (removed) {
        if (oid == removedNext) removedNext = next;
        if (oid == removedPrev) removedPrev = prev;
      }
      oid_t first = firstId, last = lastId;
      if (oid == first) firstId = oid == last ? 0 : next;
      if (oid == last) lastId = oid == first ? 0 : prev;
    }
  } else if (selection.nRows != 0) {
    SetBit(removedIds, oid);
  }
  if (oid == currId) removed = true;
}

bool dbAnyCursor::wasRemoved(oid_t oid) const { return TestBit(removedIds, oid); }

void dbAnyCursor::beginSelect() {
  db->beginTransaction(type == dbCursorForUpdate ? dbDatabase::dbExclusiveLock : dbDatabase::dbSharedLock);
  unlink();
  db->getContext()->cursors.link(this);
}

void dbAnyCursor::linkTo(dbDatabaseThreadContext* ctx) {
  unlink();
  ctx->cursors.link(this);
}

uint32_t dbAnyCursor::select(dbCursorType cursorType) {
  type = uint8_t(cursorType);
  reset();
  engine::selectAll(db, this);
  if (gotoFirst() && prefetch) fetch();
  return selection.nRows;
}

uint32_t dbAnyCursor::select(const char* condition, dbCursorType cursorType) {
  dbQuery query(condition);
  return select(query, cursorType);
}

uint32_t dbAnyCursor::select(dbQuery& query, dbCursorType cursorType, const void* base) {
  type = uint8_t(cursorType);
  reset();
  paramBase = base;
  engine::select(db, this, query);
  paramBase = nullptr;
  if (gotoFirst() && prefetch && currId != fetchedAhead) fetch();
  fetchedAhead = 0;
  return selection.nRows;
}

bool dbAnyCursor::stepSelection(dbSelection::segment*& seg, uint32_t& pos, bool forward) const {
  do {
    if (forward) {
      if (pos + 1 >= seg->nRows) {
        if (seg->next == nullptr) return false;
        seg = seg->next;
        pos = 0;
      } else {
        pos += 1;
      }
    } else if (pos == 0) {
      if (seg->prev == nullptr) return false;
      seg = seg->prev;
      pos = seg->nRows - 1;
    } else {
      pos -= 1;
    }
  } while (wasRemoved(seg->rows[pos]));
  return true;
}

bool dbAnyCursor::moveInSelection(dbSelection::segment* seg, uint32_t pos, bool forward) {
  // Ids another cursor removed are passed over; with none left the cursor
  // stays where it was.
  if (seg == nullptr || seg->nRows == 0) return false;
  if (wasRemoved(seg->rows[pos]) && !stepSelection(seg, pos, forward)) return false;
  selection.curr = seg;
  selection.pos = pos;
  currId = seg->rows[pos];
  removed = false;
  return true;
}

bool dbAnyCursor::gotoFirst() {
  if (allRecords) {
    removed = false;
    currId = firstId;
    chainPos = 0;
    return currId != 0;
  }
  return moveInSelection(selection.first, 0, true);
}

bool dbAnyCursor::gotoLast() {
  if (allRecords) {
    removed = false;
    currId = lastId;
    chainPos = 0;
    return currId != 0;
  }
  dbSelection::segment* seg = selection.last;
  return moveInSelection(seg, seg != nullptr && seg->nRows != 0 ? seg->nRows - 1 : 0, false);
}

bool dbAnyCursor::gotoNext() {
  if (allRecords) {
    if (removed) {
      // Another cursor removed the current record: the walk goes on at the
      // record that followed it.
      if (removedNext == 0) return false;
      currId = removedNext;
      chainPos += 1;
      removed = false;
      return true;
    }
    // The chain ends at the last record copied at select time (see the scan).
    if (currId != 0 && currId != lastId && dbIsRecord(db, currId)) {
      oid_t next = db->getRow(currId)->next;
      if (next != 0) {
        if (++chainPos > int64_t(db->currIndexSize)) {
          engine::badReference(db, next);
          return false;
        }
        currId = next;
        return true;
      }
    }
    return false;
  }
  dbSelection::segment* seg = selection.curr;
  uint32_t pos = selection.pos;
  if (seg == nullptr || !stepSelection(seg, pos, true)) return false;
  return moveInSelection(seg, pos, true);
}

bool dbAnyCursor::gotoPrev() {
  if (allRecords) {
    if (removed) {
      if (removedPrev == 0) return false;
      currId = removedPrev;
      chainPos -= 1;
      removed = false;
      return true;
    }
    if (currId != 0 && currId != firstId && dbIsRecord(db, currId)) {
      oid_t prev = db->getRow(currId)->prev;
      if (prev != 0) {
        if (--chainPos < -int64_t(db->currIndexSize)) {
          engine::badReference(db, prev);
          return false;
        }
        currId = prev;
        return true;
      }
    }
    return false;
  }
  dbSelection::segment* seg = selection.curr;
  uint32_t pos = selection.pos;
  if (seg == nullptr || !stepSelection(seg, pos, false)) return false;
  return moveInSelection(seg, pos, false);
}

void dbAnyCursor::fetch() {
  // The id comes from the selection, which an index of the file filled: an
  // id of 0 there is damage, reported like any id that names no record.
  const uint8_t* rec = dbRecordBytes(db, currId);
  if (rec == nullptr || !table->fetchRecordFields(record, rec)) engine::badReference(db, currId);
}

void dbAnyCursor::fetchAhead(oid_t oid) {
  if (!prefetch) return;
  const uint8_t* rec = dbRecordBytes(db, oid);
  if (rec != nullptr && table->fetchRecordFields(record, rec)) fetchedAhead = oid;
}

void dbAnyCursor::atId(oid_t oid) {
  removed = false;
  CURSOR_ASSERT(oid != 0);
  reset();
  beginSelect();
  // The id comes from the caller: it must name a record in the index in use.
  if (!dbIsRecord(db, oid)) {
    engine::badReference(db, oid);
    return;
  }
  currId = oid;
  add(oid);
  selection.curr = selection.first;
  selection.pos = 0;
  if (prefetch) fetch();
}

bool dbAnyCursor::add(oid_t oid) {
  if (selection.nRows >= limit) return false;
  if (eliminateDuplicates) {
    if (isMarked(oid)) return true;
    mark(oid);
  }
  selection.add(oid);
  return selection.nRows < limit;
}

bool dbAnyCursor::addBlock(const oid_t* ids, size_t n, bool reversed) {
  if (selection.nRows >= limit) return false;
  size_t room = limit - selection.nRows;
  if (n > room) {
    // The first `room` of the block in the order they are added.
    if (reversed) ids += n - room;
    n = room;
  }
  selection.add(ids, n, reversed);
  return selection.nRows < limit;
}

bool dbAnyCursor::isMarked(oid_t oid) const { return TestBit(bitmap, oid); }

void dbAnyCursor::mark(oid_t oid) { SetBit(bitmap, oid); }

void dbAnyCursor::setDuplicateElimination() {
  if (eliminateDuplicates || limit < 2) return;
  eliminateDuplicates = true;
  size_t words = (size_t(db->currIndexSize) + 31) / 32;
  if (bitmap.size() < words) bitmap.resize(words);
  std::fill(bitmap.begin(), bitmap.begin() + words, 0);
  std::fill(bitmap.begin() + words, bitmap.end(), 0);
}

void dbAnyCursor::update() {
  CURSOR_ASSERT(type == dbCursorForUpdate && currId != 0);
  if (removed) {
    // Another cursor removed the current record, and its id may already name
    // a record inserted since: writing would overwrite that one.
    db->handleError(dbDatabase::NullReferenceError);
    return;
  }
  updateInProgress = true;
  ::update(db, currId, table, record);
  updateInProgress = false;
}

void dbAnyCursor::removeAll() {
  CURSOR_ASSERT(db != NULL);
  ::removeAll(db, table);
}

void dbAnyCursor::removeAllSelected() {
  CURSOR_ASSERT(type == dbCursorForUpdate);
  if (allRecords) {
    removeAll();
    reset();
    return;
  }
  if (selection.nRows == 0) {
    if (currId != 0) {
      if (dbIsRecord(db, currId)) ::remove(db, table, currId);
      currId = 0;
    }
    return;
  }
  // A cascade of an earlier removal may have removed a later id already:
  // ids that no longer name a record are skipped, never freed twice.
  // An id another cursor removed may name a record inserted since.
  for (oid_t oid : selection.ids()) {
    if (!wasRemoved(oid) && dbIsRecord(db, oid)) ::remove(db, table, oid);
  }
  reset();
}

oid_t dbInsertObject(dbTableDescriptor& table, const void* record) {
  CURSOR_ASSERT(table.db != DETACHED_TABLE && table.db != nullptr);
  return insertRecord(table.db, &table, record);
}
