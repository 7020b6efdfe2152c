// Space and ids: the allocation bitmap, the object index and copy-on-write.
//
// All arithmetic on file offsets and sizes is done in 64 bits: offsets are
// 32-bit words in the file, and sums of them (an end offset, a doubled size,
// an index capacity in bytes) can pass 4 GiB.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine270/database.h"

namespace {

// Per byte value of the bitmap (a set bit is a used quantum): free bits from
// the least significant end, from the most significant end, the longest free
// run, and the lowest position of a longest free run.
struct BitmapTables {
  uint8_t lowFree[256], highFree[256], maxFree[256], maxPos[256];
  BitmapTables() {
    for (int b = 0; b < 256; b++) {
      int lo = 0;
      while (lo < 8 && !(b & (1 << lo))) lo++;
      int hi = 0;
      while (hi < 8 && !(b & (0x80 >> hi))) hi++;
      int best = 0, bestPos = 0, run = 0;
      for (int i = 0; i < 8; i++) {
        if (b & (1 << i)) {
          run = 0;
        } else if (++run > best) {
          best = run;
          bestPos = i - run + 1;
        }
      }
      lowFree[b] = uint8_t(lo);
      highFree[b] = uint8_t(hi);
      maxFree[b] = uint8_t(best);
      maxPos[b] = uint8_t(bestPos);
    }
  }
};
const BitmapTables kTables;

constexpr uint64_t kNone = ~uint64_t(0);

uint64_t Align(uint64_t value, uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}

// Sets or clears bits [from, to) of a bitmap (bit 0 is the least significant
// of the first byte): the partial bytes at both ends by mask, whole bytes
// between at once.
void SetBitRange(byte* bm, uint64_t from, uint64_t to, bool value) {
  if (from >= to) return;
  uint64_t first = from >> 3, last = (to - 1) >> 3;
  byte head = byte(0xFF << (from & 7));
  byte tail = byte(0xFF >> (7 - ((to - 1) & 7)));
  auto apply = [&](uint64_t k, byte mask) { bm[k] = value ? byte(bm[k] | mask) : byte(bm[k] & ~mask); };
  if (first == last) {
    apply(first, byte(head & tail));
    return;
  }
  apply(first, head);
  if (last > first + 1) std::memset(bm + first + 1, value ? 0xFF : 0, size_t(last - first - 1));
  apply(last, tail);
}

}  // namespace

// Exposed for the allocator tests: the four byte tables.
namespace engine {
int bitmapLowFree(uint8_t b) {
  return kTables.lowFree[b];
}
int bitmapHighFree(uint8_t b) {
  return kTables.highFree[b];
}
int bitmapMaxFree(uint8_t b) {
  return kTables.maxFree[b];
}
int bitmapMaxPos(uint8_t b) {
  return kTables.maxPos[b];
}
}  // namespace engine

// Keeps an allocation on the list of those still under way while its bits are
// being set (setting them may itself allocate, for a copy of a bitmap page).
// A shortage that gives the transaction up empties the list as it rolls back,
// and the lock may be another thread's by the time the refusal leaves this
// scope: the list is not touched on that way out.
struct dbAllocationScope {
  dbDatabase& db;
  int unwinding = std::uncaught_exceptions();
  dbAllocationScope(dbDatabase& d, uint64_t pos, uint64_t size) : db(d) {
    db.pendingAllocations.push_back({pos, size});
  }
  ~dbAllocationScope() {
    if (std::uncaught_exceptions() == unwinding) db.pendingAllocations.pop_back();
  }
};

size_t dbDatabase::bitmapPagesInUse() const {
  // The pages in use are the first ids of their range: the count found last
  // time is right when it ends there, which two entries tell.
  auto used = [this](size_t i) { return !(currIndex[dbBitmapId + i] & dbFreeHandleMarker); };
  size_t n = bitmapPagesSeen;
  if (n > 0 && used(n - 1) && (n == dbBitmapPages || !used(n))) return n;
  n = 0;
  while (n < dbBitmapPages && used(n)) n++;
  bitmapPagesSeen = n;
  return n;
}

void dbDatabase::damaged(const char* what, oid_t oid) {
  handleError(NullReferenceError, what, int(oid));
  // A handler that returns cannot be followed: nothing may be copied or
  // freed by what the file says here.
  std::abort();
}

offs_t dbDatabase::objectPlace(oid_t oid, size_t& size) {
  const char* const kOutside = "Database file was corrupted: object outside the file";
  offs_t entry = oid < currIndexSize ? currIndex[oid] : dbFreeHandleMarker;
  uint32_t kind = entry & dbInternalObjectMarker;
  offs_t pos = entry - kind;
  const uint64_t fileSize = header->size;
  if ((entry & dbFreeHandleMarker) || kind == dbInternalObjectMarker || pos < dbPageSize ||
      pos % dbAllocationQuantum != 0) {
    damaged(kOutside, oid);
  }
  if (kind == 0) {
    if (uint64_t(pos) + sizeof(dbRecord) > fileSize) damaged(kOutside, oid);
    size = reinterpret_cast<const dbRecord*>(baseAddr + pos)->size;
    if (size < sizeof(dbRecord)) damaged(kOutside, oid);
  } else {
    size = dbInternalObjectSize[kind];
  }
  if (uint64_t(pos) + size > fileSize) damaged(kOutside, oid);
  return pos;
}

size_t dbDatabase::objectSize(offs_t entry) const {
  uint32_t kind = entry & dbInternalObjectMarker;
  if (kind != 0) return dbInternalObjectSize[kind];
  return reinterpret_cast<const dbRecord*>(baseAddr + (entry & ~dbInternalObjectMarker))->size;
}

bool dbDatabase::overlapsPending(uint64_t pos, uint64_t size) const {
  for (const Pending& p : pendingAllocations) {
    if (pos < p.pos + p.size && p.pos < pos + size) return true;
  }
  return false;
}

void dbDatabase::setIndexEntry(oid_t oid, offs_t value) {
  markChanged(oid);
  currIndex[oid] = value;
}

uint64_t dbDatabase::extendedSize(uint64_t current, uint64_t needed) {
  if (needed > dbMaxFileSize) return 0;
  uint64_t size = std::max(current * 2, needed);
  return std::min(size, dbMaxFileSize);
}

void dbDatabase::extend(uint64_t size) {
  if (size <= header->size) return;
  dbDatabaseThreadContext* ctx = threadContext.get();
  if (ctx != nullptr && ctx->concurrentId && !ctx->writeAccess) {
    // Growing changes the mapping others read through: only under the
    // exclusive lock.
    beginTransaction(dbCommitLock);
  }
  uint64_t newSize = extendedSize(header->size, size);
  if (newSize == 0) {
    handleError(OutOfMemoryError, nullptr, int(uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF))));
    return;
  }
  int rc = file.extend(newSize);
  // No room for the usual step: just what is needed, to the next page.
  const uint64_t needed = (size + dbPageSize - 1) / dbPageSize * dbPageSize;
  if (isSpaceShortage(rc) && newSize > needed) {
    newSize = needed;
    rc = file.extend(newSize);
  }
  if (rc != 0) {
    fileFailed("Failed to extend file", rc);
    return;
  }
  if (commitHook != nullptr) commitHook(6);
  writable(header, sizeof(dbHeader));
  header->size = uint32_t(newSize);
  markWritten(header, sizeof(dbHeader));
  if (!initializing) {
    monitor->fileGeneration += 1;
    fileGeneration = monitor->fileGeneration;
  }
}

void dbDatabase::setBits(uint64_t pos, uint64_t size, bool value) {
  uint64_t q = pos / dbAllocationQuantum;
  uint64_t end = q + size / dbAllocationQuantum;
  while (q < end) {
    uint64_t page = q / dbQuantaPerBitmapPage;
    uint64_t pageEnd = std::min(end, (page + 1) * dbQuantaPerBitmapPage);
    SetBitRange(put(oid_t(dbBitmapId + page)), q - page * dbQuantaPerBitmapPage,
                pageEnd - page * dbQuantaPerBitmapPage, value);
    q = pageEnd;
  }
}

void dbDatabase::protectBitmap(offs_t pos, uint64_t size) {
  uint64_t first = pos / dbBitmapSegmentSize;
  uint64_t last = (pos + size - 1) / dbBitmapSegmentSize;
  for (uint64_t page = first; page <= last; page++) put(oid_t(dbBitmapId + page));
}

offs_t dbDatabase::allocate(size_t requested, oid_t oid) {
  offs_t pos = allocateSpace(requested, oid);
  // The caller writes the new object (through get() as well as put()).
  if (pos != 0) file.markWritten(pos, Align(std::max<uint64_t>(requested, 1), dbAllocationQuantum));
  return pos;
}

offs_t dbDatabase::allocateSpace(size_t requested, oid_t oid) {
  setDirty();
  uint64_t size = Align(std::max<uint64_t>(requested, 1), dbAllocationQuantum);
  if (size >= dbMaxFileSize) {
    handleError(OutOfMemoryError, nullptr, int(uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF))));
    return 0;
  }
  const uint64_t n = size / dbAllocationQuantum;
  const bool pageObject = size % dbPageSize == 0;
  uint32_t& cursorPage = pageObject ? currPBitmapPage : currRBitmapPage;
  uint32_t& cursorOffs = pageObject ? currPBitmapOffs : currRBitmapOffs;
  const uint64_t nPages = bitmapPagesInUse();
  uint64_t startPage = cursorPage, startOffs = cursorOffs;
  if (pageObject) startOffs = Align(startOffs, 32);
  if (startPage >= nPages || startOffs >= dbPageSize) {
    startPage = 0;
    startOffs = 0;
  }

  // Scans pages [from, to] (the first from byte `firstOffs`) for n free
  // quanta. Runs continue across pages. Returns the first quantum or kNone;
  // `tail` is the free run reaching the end of `to`.
  auto search = [&](uint64_t from, uint64_t to, uint64_t firstOffs, uint64_t& tail) -> uint64_t {
    uint64_t run = 0, runStart = 0;
    for (uint64_t page = from; page <= to; page++) {
      uint64_t needed = std::min<uint64_t>(n - std::min(run, n), dbQuantaPerBitmapPage);
      if (bitmapPageAvailableSpace[page] <= needed) {
        run = 0;
        continue;
      }
      const byte* bm = get(oid_t(dbBitmapId + page));
      uint64_t k = page == from ? firstOffs : 0;
      const bool fromStart = k == 0;
      bool skipped = false;
      uint64_t base = page * dbQuantaPerBitmapPage;
      if (pageObject) {
        for (; k < dbPageSize; k++) {
          if (bm[k] != 0) {
            run = 0;
            k = (k | 31);  // the loop's increment reaches the next 32-byte boundary
            continue;
          }
          if (run == 0) runStart = base + k * 8;
          run += 8;
          if (run >= n) {
            if (!overlapsPending(runStart * dbAllocationQuantum, size)) return runStart;
            skipped = true;
            run = 0;
            k = (k | 31);
          }
        }
      } else {
        for (; k < dbPageSize; k++) {
          uint8_t b = bm[k];
          uint64_t q = base + k * 8;
          if (run > 0 && run + kTables.lowFree[b] >= n) {
            if (!overlapsPending(runStart * dbAllocationQuantum, size)) return runStart;
            skipped = true;
            run = 0;
          }
          if (kTables.maxFree[b] >= n) {
            uint64_t at = q + kTables.maxPos[b];
            if (!overlapsPending(at * dbAllocationQuantum, size)) return at;
            skipped = true;
          }
          if (b == 0) {
            if (run == 0) runStart = q;
            run += 8;
          } else {
            run = kTables.highFree[b];
            runStart = q + 8 - run;
          }
        }
      }
      if (fromStart && run == 0 && !skipped) {
        bitmapPageAvailableSpace[page] = uint32_t(std::min<uint64_t>(n, dbQuantaPerBitmapPage));
      }
    }
    tail = run;
    return kNone;
  };

  uint64_t tail = 0;
  uint64_t found = nPages > 0 ? search(startPage, nPages - 1, startOffs, tail) : kNone;
  if (found == kNone && (startPage != 0 || startOffs != 0)) {
    uint64_t ignored = 0;
    found = search(0, startPage, 0, ignored);
  }

  if (found != kNone) {
    uint64_t pos = found * dbAllocationQuantum;
    if (pos + size > header->size) extend(pos + size);
    writable(baseAddr + pos, size);
    file.prepare(pos, size);
    cursorPage = uint32_t(pos / dbBitmapSegmentSize);
    cursorOffs = uint32_t(pos % dbBitmapSegmentSize / (dbAllocationQuantum * 8));
    if (oid != 0) {
      // Moving an object (a bitmap page among them): the index points at the
      // new place before any bit is set, so that setting the bits finds the
      // moved page already writable instead of copying it again.
      offs_t old = currIndex[oid];
      std::memcpy(baseAddr + pos, baseAddr + (old & ~dbInternalObjectMarker), size_t(size));
      setIndexEntry(oid, offs_t(pos) | (old & dbInternalObjectMarker));
    }
    dbAllocationScope scope(*this, pos, size);
    setBits(pos, size, true);
    allocatedSize += size;
    return offs_t(pos);
  }

  // No room: append bitmap pages after the last one in use. The object starts
  // in the free run at the end of the old bitmap, if any.
  uint64_t oldEnd = nPages * dbBitmapSegmentSize;
  uint64_t start = oldEnd - tail * dbAllocationQuantum;
  for (const Pending& p : pendingAllocations) {
    if (p.pos < oldEnd && p.pos + p.size > start) start = Align(p.pos + p.size, dbAllocationQuantum);
  }
  if (pageObject) start = Align(start, dbPageSize);  // whole pages start on a page
  if (start > oldEnd) start = oldEnd;
  uint64_t morePages = (std::max(extensionQuantum, size) + dbAllocRecursionLimit - 1) / dbAllocRecursionLimit;
  if (dbBitmapId + nPages + morePages > dbFirstUserId) {
    morePages = (size + dbAllocRecursionLimit - 1) / dbAllocRecursionLimit;
  }
  uint64_t objEnd = start + size;
  uint64_t pagesPos = Align(std::max(objEnd, oldEnd), dbPageSize);
  uint64_t newEnd = pagesPos + morePages * dbPageSize;
  if (dbBitmapId + nPages + morePages > dbFirstUserId || newEnd > dbMaxFileSize) {
    handleError(OutOfMemoryError, nullptr, int(uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF))));
    return 0;
  }
  extend(newEnd);
  writable(baseAddr + start, newEnd - start);
  file.prepare(start, newEnd - start);
  for (uint64_t i = 0; i < morePages; i++) {
    oid_t id = oid_t(dbBitmapId + nPages + i);
    dbAssert(currIndex[id] == dbFreeHandleMarker);
    setIndexEntry(id, offs_t(pagesPos + i * dbPageSize) | dbPageObjectMarker);
    std::memset(baseAddr + pagesPos + i * dbPageSize, 0, dbPageSize);
  }
  file.markWritten(pagesPos, morePages * dbPageSize);
  if (oid != 0) {
    offs_t old = currIndex[oid];
    std::memcpy(baseAddr + start, baseAddr + (old & ~dbInternalObjectMarker), size_t(size));
    setIndexEntry(oid, offs_t(start) | (old & dbInternalObjectMarker));
  }
  {
    dbAllocationScope objectScope(*this, start, size);
    dbAllocationScope pagesScope(*this, pagesPos, morePages * dbPageSize);
    // New pages first: they are written in place; the old last page may need
    // a copy, which allocates and must then see the new pages' bits.
    setBits(pagesPos, morePages * dbPageSize, true);
    if (objEnd > oldEnd) setBits(std::max(start, oldEnd), objEnd - std::max(start, oldEnd), true);
    if (start < oldEnd) setBits(start, std::min(objEnd, oldEnd) - start, true);
  }
  for (uint64_t page = (start + dbBitmapSegmentSize - 1) / dbBitmapSegmentSize;
       page < objEnd / dbBitmapSegmentSize; page++) {
    bitmapPageAvailableSpace[page] = 0;
  }
  cursorPage = uint32_t(objEnd / dbBitmapSegmentSize);
  cursorOffs = uint32_t(objEnd % dbBitmapSegmentSize / (dbAllocationQuantum * 8));
  allocatedSize += size + morePages * dbPageSize;
  return offs_t(start);
}

void dbDatabase::deallocate(offs_t pos, size_t requested) {
  dbAssert(pos != 0 && (pos & (dbAllocationQuantum - 1)) == 0);
  uint64_t size = Align(std::max<uint64_t>(requested, 1), dbAllocationQuantum);
  // Make every page writable before clearing any bit, so that a page copy
  // made on the way cannot land in the space being freed.
  protectBitmap(pos, size);
  setBits(pos, size, false);
  uint64_t firstPage = pos / dbBitmapSegmentSize;
  uint64_t lastPage = (pos + size - 1) / dbBitmapSegmentSize;
  for (uint64_t page = firstPage; page <= lastPage; page++) bitmapPageAvailableSpace[page] = dbUnknownBound;
  bool pageObject = pos % dbPageSize == 0 && size >= dbPageSize;
  uint32_t& cursorPage = pageObject ? currPBitmapPage : currRBitmapPage;
  uint32_t& cursorOffs = pageObject ? currPBitmapOffs : currRBitmapOffs;
  uint32_t offs = uint32_t(pos % dbBitmapSegmentSize / (dbAllocationQuantum * 8));
  if (cursorPage == firstPage && cursorOffs > offs) cursorOffs = offs;
  allocatedSize -= std::min(allocatedSize, size);
}

// put() for an object the committed state shares (or a free id, which is an
// assertion).
byte* dbDatabase::putShared(oid_t oid) {
  offs_t entry = currIndex[oid];
  dbAssert(!(entry & dbFreeHandleMarker));
  if (isShared(oid)) {
    size_t size;
    objectPlace(oid, size);
    markChanged(oid);
    // Move first: a bitmap page may describe its own old place, and once it
    // has moved it is writable. Then make writable the pages that describe
    // the old place, which commit frees without allocating anything.
    allocate(size, oid);
    protectBitmap(entry & ~dbInternalObjectMarker, std::max<size_t>(size, 1));
    entry = currIndex[oid];
  }
  modified = true;
  return baseAddr + (entry & ~dbInternalObjectMarker);
}

dbRecord* dbDatabase::putRow(oid_t oid, size_t newSize) {
  offs_t entry = currIndex[oid];
  dbAssert(!(entry & (dbFreeHandleMarker | dbInternalObjectMarker)));
  size_t oldSize;
  objectPlace(oid, oldSize);
  if (isShared(oid)) {
    markChanged(oid);
    offs_t pos = allocate(newSize);
    std::memcpy(baseAddr + pos, baseAddr + currIndex[oid], std::min(oldSize, newSize));
    setIndexEntry(oid, pos);
    protectBitmap(entry, std::max<size_t>(oldSize, 1));
  } else if (Align(newSize, dbAllocationQuantum) != Align(oldSize, dbAllocationQuantum)) {
    offs_t pos = allocate(newSize);
    std::memcpy(baseAddr + pos, baseAddr + currIndex[oid], std::min(oldSize, newSize));
    setIndexEntry(oid, pos);
    deallocate(entry, oldSize);
  }
  modified = true;
  dbRecord* rec = reinterpret_cast<dbRecord*>(baseAddr + currIndex[oid]);
  rec->size = uint32_t(newSize);
  return rec;
}

oid_t dbDatabase::allocateId(int n) {
  setDirty();
  writable(header, sizeof(dbHeader));
  dbRoot& w = header->root[1 - header->curr];
  if (n == 1 && w.freeList != 0) {
    // The chain comes from the file: each id taken must be a free one, and
    // so must the next. An id handed out twice would be in use the second
    // time, so a chain in a circle is found too.
    oid_t oid = w.freeList;
    offs_t entry = oid >= dbFirstUserId && oid < currIndexSize ? currIndex[oid] : 0;
    oid_t next = entry & ~dbFreeHandleMarker;
    if (!(entry & dbFreeHandleMarker) || (next != 0 && (next < dbFirstUserId || next >= currIndexSize))) {
      damaged("Database file was corrupted: invalid list of free objects", oid);
    }
    w.freeList = next;
    markChanged(oid);
    modified = true;
    return oid;
  }
  uint64_t needed = uint64_t(currIndexSize) + uint64_t(n);
  if (w.indexSize < needed) {
    uint64_t newSize = w.indexSize;
    while (newSize < needed) newSize *= 2;
    if (newSize * sizeof(offs_t) >= dbMaxFileSize) {
      handleError(OutOfMemoryError, nullptr, int(uint32_t(std::min<uint64_t>(newSize * 4, 0xFFFFFFFF))));
      return 0;
    }
    offs_t oldPos = w.index;
    uint64_t oldBytes = uint64_t(w.indexSize) * sizeof(offs_t);
    // Only the entries in use are written: the rest is written entry by
    // entry as ids are handed out.
    offs_t newPos = allocateSpace(size_t(newSize * sizeof(offs_t)));
    std::memcpy(baseAddr + newPos, currIndex, size_t(currIndexSize) * sizeof(offs_t));
    if (currIndexSize != 0) file.markWritten(newPos, size_t(currIndexSize) * sizeof(offs_t));
    w.index = newPos;
    w.indexSize = uint32_t(newSize);
    currIndex = reinterpret_cast<offs_t*>(baseAddr + newPos);
    deallocate(oldPos, size_t(oldBytes));
  }
  oid_t oid = currIndexSize;
  currIndexSize += uint32_t(n);
  w.indexUsed = currIndexSize;
  modified = true;
  return oid;
}

void dbDatabase::freeId(oid_t oid, int n) {
  writable(header, sizeof(dbHeader));
  dbRoot& w = header->root[1 - header->curr];
  for (int i = 0; i < n; i++, oid++) {
    markChanged(oid);
    currIndex[oid] = w.freeList | dbFreeHandleMarker;
    w.freeList = oid;
  }
  modified = true;
}

oid_t dbDatabase::allocateObject(dbInternalObject marker) {
  oid_t oid = allocateId();
  offs_t pos = allocate(dbInternalObjectSize[marker]);
  setIndexEntry(oid, pos | marker);
  return oid;
}

oid_t dbDatabase::allocateRow(size_t size) {
  oid_t oid = allocateId();
  offs_t pos = allocate(size);
  setIndexEntry(oid, pos);
  dbRecord* rec = reinterpret_cast<dbRecord*>(baseAddr + pos);
  rec->size = uint32_t(size);
  rec->next = rec->prev = 0;
  return oid;
}

void dbDatabase::freeObject(oid_t oid) {
  dbAssert(!(currIndex[oid] & dbFreeHandleMarker));
  size_t size;
  offs_t pos = objectPlace(oid, size);
  if (isShared(oid)) {
    // Still part of the committed state: released when the commit frees the
    // versions it replaced.
    markChanged(oid);
    protectBitmap(pos, std::max<size_t>(size, 1));
  } else {
    deallocate(pos, size);
  }
  freeId(oid);
}
