// The engine object: one database file mapped whole into every process that
// uses it, coordinated through a monitor in shared memory.
//
// Storage model (what the rest of the engine builds on):
// - Every stored object is reached through an object id and the *working*
//   object index (`currIndex`): entry = file offset | kind (low 3 bits), or
//   dbFreeHandleMarker | next free id.
// - The header holds two roots. root[curr] is the last committed state and is
//   never written while a transaction runs; root[1 - curr] is the working root.
//   Commit writes everything back, then flips `curr` (that single word is the
//   commit point); rollback copies the committed index over the working one.
// - Objects still shared with the committed state are read-only: write only
//   through put()/putRow(), which move such an object to a fresh place first
//   (copy-on-write). get()/getRow() are for reading.
// - Only the holder of the exclusive lock (with the concurrent-update access
//   type: of the concurrent-update lock) allocates, frees or calls put().
// - The mapping never moves in memory (growth maps new pages in place), so a
//   pointer from get() stays valid for the whole transaction in every thread.
// - The file is mapped, not read: opening reads the header and the index,
//   and a page is read when it is first reached; a part written is taken
//   into the shared image first (writable()). What a clean file holds is
//   checked where it is reached; a dirty one is checked whole when it is
//   recovered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine270/file.h"
#include "engine270/sync.h"
#include "platform/core/sysutils.h"
#include "platform/os/filelock.h"
#include "platform/os/shmsync.h"

using byte = uint8_t;
using oid_t = uint32_t;
using offs_t = uint32_t;

constexpr size_t dbPageSize = 4096;
constexpr size_t dbAllocationQuantum = 16;
constexpr uint32_t dbFreeHandleMarker = 0x80000000;
constexpr uint32_t dbInternalObjectMarker = 7;
constexpr size_t dbHandlesPerPage = dbPageSize / sizeof(offs_t);  // 1024 entries per index page
constexpr oid_t dbMetaTableId = 1;
constexpr oid_t dbBitmapId = 2;
constexpr size_t dbBitmapPages = 8192;
constexpr oid_t dbFirstUserId = dbBitmapId + dbBitmapPages;  // 8194
// File bytes described by one bitmap page, and the part of them left for
// objects once the bitmap page itself is counted.
constexpr uint64_t dbBitmapSegmentSize = uint64_t(dbPageSize) * 8 * dbAllocationQuantum;  // 512 KiB
constexpr uint64_t dbAllocRecursionLimit = dbBitmapSegmentSize - dbPageSize;              // 0x7F000
constexpr uint32_t dbQuantaPerBitmapPage = dbPageSize * 8;
// The largest file. The header's size word could count to 4 GiB, but an
// index entry's top bit marks a free id, so no object may start at or beyond
// 2 GiB: growth stops there (class 6) instead of writing entries that would
// read back as free ids.
constexpr uint64_t dbMaxFileSize = 0x80000000;
constexpr uint32_t dbDefaultInitDatabaseSize = 1024 * 1024;
constexpr uint32_t dbDefaultExtensionQuantum = 4 * 1024 * 1024;
constexpr uint32_t dbDefaultInitIndexSize = 64 * 1024;
constexpr uint32_t dbUnknownBound = 0x7FFFFFFF;
constexpr int dbMajorVersion = 2;
constexpr int dbMinorVersion = 70;

// Kinds of internal objects (low bits of an index entry; 0 is a record).
enum dbInternalObject {
  dbPageObjectMarker = 1,
  dbTtreeMarker = 2,
  dbTtreeNodeMarker = 3,
  dbHashTableMarker = 4,
  dbHashTableItemMarker = 5,
  dbHArrayPageMarker = 6,
};
extern const size_t dbInternalObjectSize[8];

struct dbRoot {
  offs_t index;        // this root's object index
  offs_t shadowIndex;  // spare index area for this root's next swap
  uint32_t indexSize;
  uint32_t shadowIndexSize;
  uint32_t indexUsed;  // lowest id never handed out
  oid_t freeList;      // head of the chain of free ids
};

// The 72 bytes at offset 0 of the file (the first page is reserved for it).
struct dbHeader {
  uint32_t size;
  int32_t curr;
  int32_t dirty;
  int32_t initialized;
  dbRoot root[2];
  int32_t majorVersion;
  int32_t minorVersion;
};
static_assert(sizeof(dbHeader) == 72, "stored header layout");

// Header of every stored record.
struct dbRecord {
  uint32_t size;
  oid_t next;
  oid_t prev;
};

// Offsets of the Metatable row fields that storage itself needs.
constexpr size_t dbMetaFirstRowOffs = 40;
constexpr size_t dbMetaLastRowOffs = 44;

// The shared monitor: first 72 bytes of "<name>.dm", followed by the
// changed-index-page bitmap. Changed only under the monitor lock.
struct dbMonitor {
  // 1 while the exclusive lock is on its way to a woken writer that has not
  // taken it yet (the liveness check takes it back if that writer died).
  int32_t handedOver;
  int32_t concurrentLockCounter;
  int32_t nReaders;
  int32_t nWriters;
  int32_t nWaitReaders;
  int32_t nWaitWriters;
  int32_t waitForUpgrade;
  int32_t nPendingBegins;
  int32_t backupInProgress;
  int32_t pendingChanges;
  int32_t curr;
  int32_t commitInProgress;
  uint32_t transactionGeneration;
  uint32_t lastRecoveryTick;
  uint32_t fileGeneration;
  uint32_t openCount;
  uint32_t owner;         // thread id of the exclusive holder
  uint32_t parkedCommit;  // non-zero while a commit is parked (the context itself stays in process memory)
};
static_assert(sizeof(dbMonitor) == 72, "shared monitor layout");
constexpr size_t dbDirtyPageBitmapSize = 131072;

// Per-process lock bookkeeping kept after the monitor, so that the locks of
// a process that died can be told apart from those of a slow one.
struct dbProcessSlot {
  int32_t pid;
  int32_t nReaders;
  int32_t nWaitReaders;
  int32_t nWaitWriters;
  int32_t writer;  // 1 holds the exclusive lock, 2 is writing a commit back
  int32_t upgrading;
  int32_t concurrent;  // holds the concurrent-update lock
  // Readers of this process admitted without the monitor lock (see
  // beginTransaction); changed only by atomic operations.
  int32_t fastReaders;
  // Whoever lets the waiting readers in moves this slot's nWaitReaders to
  // nReaders itself, so that the counts stay exact if a reader dies before
  // it wakes; `admissions` counts those moves (a waiting reader that sees it
  // change is in), `wakeups` the posts of readSem not yet taken by a reader
  // of this process (a dead one's are taken back).
  int32_t admissions;
  int32_t wakeups;
};
constexpr int dbMaxProcessSlots = 128;
struct dbMonitorExtension {
  dbProcessSlot slots[dbMaxProcessSlots];
};
// Last in the monitor's memory: what a process that joins checks before it
// trusts the rest. The initialiser writes `magic` when everything is laid
// out; `device` and `inode` name the file the shared state was made from.
struct dbSharedIdentity {
  uint64_t magic;
  uint64_t layout;  // dbMonitorMemorySize and the layout's version
  uint64_t device;
  uint64_t inode;
};
constexpr uint64_t dbSharedMagic = 0x5645584442534852;  // "VEXDBSHR"
// After the process slots: the pages of the image the file lacks and the
// chunks of the file taken into the image (file.h), then the identity.
constexpr size_t dbMonitorMemorySize = sizeof(dbMonitor) + dbDirtyPageBitmapSize +
                                       sizeof(dbMonitorExtension) + sizeof(dbPendingPages) +
                                       sizeof(dbTakenChunks) + sizeof(dbSharedIdentity);
static_assert(dbMaxFileSize <= dbPendingPages::kMaxBytes, "a mark for every page of the largest file");

// An intrusive doubly linked list node (contexts' cursor lists).
struct dbL2List {
  dbL2List* next = this;
  dbL2List* prev = this;
  bool isEmpty() const { return next == this; }
  void link(dbL2List* elem) {
    elem->prev = this;
    elem->next = next;
    next->prev = elem;
    next = elem;
  }
  void unlink() {
    next->prev = prev;
    prev->next = next;
    next = prev = this;
  }
};

// What the engine asks of a cursor linked to a thread's context.
class dbContextCursor : public dbL2List {
 public:
  virtual ~dbContextCursor() = default;
  // The transaction ended: forget the selection and unlink.
  virtual void reset() = 0;
  // Record `id` changed (or was removed) by this thread.
  virtual void onRecordChanged(oid_t id, bool removed) = 0;
};

// State of one thread's use of one database.
class dbDatabaseThreadContext {
 public:
  int readAccess = 0;
  int writeAccess = 0;
  int concurrentId = 0;  // holds the concurrent-update lock
  dbL2List cursors;      // dbContextCursor objects of this thread
  uint32_t threadId = 0;
  bool fastRead = false;  // the read lock is counted in the process slot's fastReaders
  bool commitDelayed = false;
  bool removeContext = false;
};

// Thrown when the file, or its image in shared memory, cannot get the space
// a transaction needs (a full disk or /dev/shm) before anything of its
// commit is written: the transaction was rolled back and the error hook told
// (class 5, with the system's code) first. The database stays open and
// usable, and what was committed stays. Message(): what failed and why.
class dbSpaceError : public Exception {
 public:
  dbSpaceError(AnsiString message, int code) : Exception(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

class dbDatabase {
 public:
  enum dbAccessType { dbReadOnly = 0, dbReadWrite = 1, dbConcurrentRead = 2, dbConcurrentUpdate = 3 };
  enum dbLockType { dbSharedLock = 0, dbExclusiveLock = 1, dbCommitLock = 2 };
  enum dbErrorClass {
    NoError = 0,
    QueryError = 1,
    ArithmeticError = 2,
    IndexOutOfRangeError = 3,
    DatabaseOpenError = 4,
    FileError = 5,
    OutOfMemoryError = 6,
    Deadlock = 7,
    NullReferenceError = 8,
    LockRevoked = 9,
    FileLimitExeeded = 10,
    InconsistentInverseReference = 11,
    DatabaseReadOnly = 12,
  };
  static constexpr uint32_t dbWaitForever = 0xFFFFFFFF;

  explicit dbDatabase(dbAccessType type = dbReadWrite, size_t dbInitSize = dbDefaultInitDatabaseSize,
                      size_t dbExtensionQuantum = dbDefaultExtensionQuantum,
                      size_t dbInitIndexSize = dbDefaultInitIndexSize, int nThreads = 1);
  virtual ~dbDatabase();
  dbDatabase(const dbDatabase&) = delete;
  dbDatabase& operator=(const dbDatabase&) = delete;

  // Joins or creates the shared state of the file (`fileName`, or
  // "<name>.odb") and opens it. The shared objects are named after the
  // database name and the file's canonical path (dbSharedObjectKey), so
  // processes share state exactly when they open one file under one name.
  // Every failure reaches handleError (class 4 or 5) and returns false.
  bool open(const char* databaseName, const char* fileName = nullptr,
            uint32_t waitLockTimeout = dbWaitForever, uint32_t commitDelay = 0);
  // Detaches this process. An uncommitted transaction of the calling thread is
  // rolled back. When no other process has the database open, the file is
  // flushed and marked clean, so it opens read-only and needs no recovery.
  void close();
  bool isOpen() const { return opened; }
  void setAllowFieldRemoval(bool allow) { allowFieldRemoval = allow; }
  bool fieldRemovalAllowed() const { return allowFieldRemoval; }

  // Reports a failure by class (see the class table). Classes 2, 3, 5, 6, 7,
  // 8, 9 and 12 end the program; the others return. A shortage of space for
  // a transaction (see dbSpaceError) is class 5 too, but throws instead.
  virtual void handleError(int error, const char* msg = nullptr, int arg = 0);
  // Whether a system error code says that space ran out.
  static bool isSpaceShortage(int code);
  // Called first by handleError when set.
  void (*errorHook)(int error, const char* msg, int arg) = nullptr;

  // ---- transactions (per calling thread) ----
  bool beginTransaction(dbLockType type);
  void commit();
  void rollback();
  void resetCursors(dbDatabaseThreadContext* ctx);
  void endTransaction(dbDatabaseThreadContext* ctx);
  // The calling thread's context, created on first use.
  dbDatabaseThreadContext* getContext() {
    dbDatabaseThreadContext* ctx = threadContext.get();
    return ctx != nullptr ? ctx : makeContext();
  }
  // Tells the calling thread's cursors that `id` changed or was removed.
  void notifyCursors(oid_t id, bool removed);

  // ---- storage (exclusive lock held for every call that writes) ----
  // Address of an object through the working index (read only).
  byte* get(oid_t oid) const { return baseAddr + (currIndex[oid] & ~dbInternalObjectMarker); }
  dbRecord* getRow(oid_t oid) const {
    dbAssert(!(currIndex[oid] & (dbFreeHandleMarker | dbInternalObjectMarker)));
    return reinterpret_cast<dbRecord*>(baseAddr + currIndex[oid]);
  }
  // Writable address of an object, moving it first if the committed state
  // still shares it.
  byte* put(oid_t oid) {
    // Created or moved in this transaction: written in place. Its allocation
    // marked its pages for the write-back, and nothing takes the marks
    // before the transaction ends.
    offs_t entry = currIndex[oid];
    if ((entry & dbFreeHandleMarker) || isShared(oid)) return putShared(oid);
    modified = true;
    return baseAddr + (entry & ~dbInternalObjectMarker);
  }
  dbRecord* putRow(oid_t oid) { return reinterpret_cast<dbRecord*>(put(oid)); }
  // Writable record resized to `newSize` bytes (contents kept up to the smaller
  // size; the record's size word is set).
  dbRecord* putRow(oid_t oid, size_t newSize);

  // Space: allocate `size` bytes (rounded to 16). With `oid`, the object `oid`
  // moves to the new place (content copied, index entry updated).
  offs_t allocate(size_t size, oid_t oid = 0);
  void deallocate(offs_t pos, size_t size);
  // Ids: `n` consecutive ids (a freed id is reused for n = 1).
  oid_t allocateId(int n = 1);
  void freeId(oid_t oid, int n = 1);
  // An internal object of the given kind (its size from dbInternalObjectSize).
  oid_t allocateObject(dbInternalObject marker);
  oid_t allocatePage() { return allocateObject(dbPageObjectMarker); }
  // A record of `size` bytes whose header has only its size set.
  oid_t allocateRow(size_t size);
  // Frees an object (record or internal object) and its id. Space still used
  // by the committed state is released at commit.
  void freeObject(oid_t oid);
  // Sets an index entry of the working index, noting its index page as changed.
  void setIndexEntry(oid_t oid, offs_t value);
  // Sets the next word of record `last` (the last of its table) to `next`
  // in place, in the committed version too: recovery and rollback set the
  // next word of every table's last record to 0 again.
  void linkInPlace(oid_t last, oid_t next) {
    dbRecord* rec = getRow(last);
    writable(&rec->next, sizeof rec->next);
    rec->next = next;
    markWritten(&rec->next, sizeof rec->next);
  }
  // Makes a place writable that none of the calls above made so: it is
  // taken into the image (see dbFile::makeWritable). Before the write.
  void writable(const void* at, size_t size) {
    int rc = file.makeWritable(uint64_t(static_cast<const byte*>(at) - baseAddr), size);
    if (rc != 0) fileFailed("Failed to write database file", rc);
  }
  // Notes a write into the image that none of the calls above made, so that
  // the next flush writes it to the file.
  void markWritten(const void* at, size_t size) {
    file.markWritten(uint64_t(static_cast<const byte*>(at) - baseAddr), size);
  }
  // Grows the file to hold at least `size` bytes.
  void extend(uint64_t size);
  // Size the file grows to from `current` when `needed` bytes are wanted; 0
  // when that passes dbMaxFileSize.
  static uint64_t extendedSize(uint64_t current, uint64_t needed);
  // Number of bitmap pages in use in the working state.
  size_t bitmapPagesInUse() const;

  // ---- inspection ----
  dbHeader* getHeader() const { return header; }
  dbMonitor* getMonitor() const { return monitor; }
  const std::string& getName() const { return databaseName; }
  // The stem of the names of this database's shared objects.
  const std::string& getSharedName() const { return sharedName; }
  const std::string& getFileName() const { return fileName; }
  dbAccessType getAccessType() const { return accessType; }
  uint64_t getAllocatedSize() const { return allocatedSize; }
  uint32_t getBitmapPageBound(size_t page) const { return bitmapPageAvailableSpace[page]; }
  // Readers holding the shared lock, in every process (counted in the
  // monitor or, admitted without its lock, in the process slots).
  int32_t readerCount() const { return monitor->nReaders + fastReaderCount(); }
  // For tests of the write-back: the offset of the first page of the image
  // that differs from the file although no flush still owes it, or -1.
  int64_t firstUnwrittenChange() const { return file.firstUnmarkedDifference(); }

  // ---- state shared with the rest of the engine ----
  byte* baseAddr = nullptr;
  dbHeader* header = nullptr;
  // Set by every transaction as it begins, by readers admitted without the
  // monitor lock too, while the other threads of the process read them.
  dbSharedWord<offs_t*> currIndex = nullptr;  // working index
  dbSharedWord<uint32_t> currIndexSize = 0;   // ids in use in the working index
  // Ids in use in the committed root when the transaction began.
  dbSharedWord<uint32_t> committedIndexSize = 0;
  bool modified = false;
  dbMonitor* monitor = nullptr;

  // ---- classes attached to this database (engine270/table.cpp) ----
  // open() ends by handing the database to attachTables when it is set (true:
  // this process laid the shared state out, so it may alter stored tables);
  // false fails the open. close() calls detachTables first. Both are set by
  // dbUseDeclaredClasses() or dbUseClasses(); without them the database is
  // bare storage. tableState belongs to them.
  bool (*attachTables)(dbDatabase* db, bool initializer) = nullptr;
  void (*detachTables)(dbDatabase* db) = nullptr;
  std::shared_ptr<void> tableState;
  // Threads a table scan may be split over (1 to 64).
  int getThreadsCount() const { return parThreads; }
  // ---- end of classes ----

  // Fault injection for crash tests: called with a step number at each stage
  // of writing a commit back (1 before freeing old versions, 2 before the
  // changed pages are written, 3 when they are on disk and the root switch
  // comes next, 7 when the image names the new root but the file's header
  // does not yet, 4 when the header is on disk, 5 after the next working
  // root is prepared), and with 6 when the file has grown but the header does
  // not count the growth yet; also when a thread woken with the exclusive lock
  // has not yet taken it (8 a waiting writer, 9 a reader waiting to upgrade,
  // 10 a waiting reader let in).
  void (*commitHook)(int step) = nullptr;

 protected:
  friend struct dbAllocationScope;

  // Lays out a new file (called by open).
  void initializeFile();
  // Makes the working state equal to the last committed one after a crash.
  void recovery();
  // Sets next = 0 in the last row of the Metatable and of every table.
  void repairChains();
  // Marks the file dirty before its first change; class 12 when read-only.
  void setDirty() {
    if (!header->dirty || accessType == dbReadOnly || accessType == dbConcurrentRead) markDirty();
  }
  void markDirty();
  // Transaction plumbing.
  void setIndexPointers();
  bool remap();
  // Maps from the image what other users took into it since (class 5 when
  // that fails).
  void followImage();
  void writeBack(dbDatabaseThreadContext* ctx);
  void resetAllocationState();
  byte* putShared(oid_t oid);
  // allocate() without marking the space written: for an area its user
  // writes (and marks) later, in part or at all.
  offs_t allocateSpace(size_t size, oid_t oid = 0);
  void markChanged(oid_t oid) {
    uint32_t page = oid / dbHandlesPerPage;
    dirtyPageBitmap[page >> 5] |= 1u << (page & 31);
    writable(currIndex + oid, sizeof(offs_t));
    markWritten(currIndex + oid, sizeof(offs_t));
  }
  // The place and size of object `oid`, whose index entry must name an
  // object of a valid kind that lies inside the file: a file closed cleanly
  // is not checked whole when it is opened, so what a write is about to
  // copy or free is checked here (class 8 when it does not hold).
  offs_t objectPlace(oid_t oid, size_t& size);
  [[noreturn]] void damaged(const char* what, oid_t oid);
  offs_t* committedIndex() const {
    return reinterpret_cast<offs_t*>(baseAddr + header->root[header->curr].index);
  }
  bool isShared(oid_t oid) const {
    return oid < committedIndexSize && committedIndex()[oid] == currIndex[oid];
  }
  size_t objectSize(offs_t entry) const;
  void protectBitmap(offs_t pos, uint64_t size);
  void setBits(uint64_t pos, uint64_t size, bool value);
  bool overlapsPending(uint64_t pos, uint64_t size) const;
  dbDatabaseThreadContext* makeContext();
  // Lock helpers (monitor lock held where named so).
  void lockMonitor();
  void unlockMonitor() { monitorLock->unlock(); }
  dbProcessSlot& mySlot() const { return extension->slots[processSlot]; }
  // Each user holds a lock on byte dbSlotLockBase + its slot of the lock
  // object for as long as it is attached; the kernel drops it when the
  // process dies, so a free byte tells a dead user even if its pid was
  // reused meanwhile.
  static constexpr int dbSlotLockBase = 2;
  bool slotHolderGone(int slot) const {
    return slot != processSlot && extension->slots[slot].pid != 0 &&
           !initLock.lockedByOther(dbSlotLockBase + slot);
  }
  // Readers admitted without the monitor lock, in every process. A writer
  // publishes its claim (nWriters or nWaitWriters) before it counts them,
  // and such a reader counts itself before it looks for a claim, so one of
  // the two always sees the other (claim, count and look are all sequentially
  // consistent). A writer that counts no reader synchronises with the readers'
  // leaving, so what it writes next comes after what they read.
  int32_t fastReaderCount() const {
    int32_t n = 0;
    for (const dbProcessSlot& s : extension->slots) n += __atomic_load_n(&s.fastReaders, __ATOMIC_SEQ_CST);
    return n;
  }
  // True when a writer holds or waits for the exclusive lock: the lock-free
  // admission of readers stops.
  bool writerClaims() const {
    return __atomic_load_n(&monitor->nWriters, __ATOMIC_SEQ_CST) != 0 ||
           __atomic_load_n(&monitor->nWaitWriters, __ATOMIC_SEQ_CST) != 0;
  }
  // Ends a read lock taken without the monitor lock; a writer waiting for the
  // readers to leave is admitted by the one that leaves last.
  void endFastRead(dbDatabaseThreadContext* ctx);
  bool reclaimDeadProcesses();  // monitor lock held; true when a dead writer's work was undone
  void admitWaiters();          // monitor lock held
  // Lets every waiting reader in (monitor lock held, no writer).
  void admitWaitingReaders();
  // Waits for the shared lock as a counted waiting reader of this process.
  void waitAsReader();
  void waitOn(os::SharedSemaphore* sem);
  // Unmaps and closes everything shared; with `removeObjects` (nobody else is
  // attached, and this process holds the initialisation lock) the shared
  // objects' names go too, so that their memory goes with the last mapping.
  void releaseSharedState(bool removeObjects = false);
  // A joining process: checks that the shared state was laid out by this
  // engine for this file, and maps the file and what the others took into
  // the image. Null, or what is wrong (with the system's code in `rc` when a
  // call failed).
  const char* joinSharedState(int& rc);
  // Writes every change of the image to the file; class 5 when that fails.
  void flushFile();
  // A growth or a take into the image failed with `rc`: a shortage of space
  // that the transaction can give up (see dbSpaceError) rolls it back and
  // throws, after the hook; anything else is class 5.
  void fileFailed(const char* msg, int rc);
  bool opening = false;      // laying out or recovering in open(): a shortage fails the open
  bool rollingBack = false;  // rolling back or recovering: a shortage here cannot be given up
  // The class 5 this thread is reporting is thrown (dbSpaceError). The
  // thread's own: once the transaction is rolled back, another thread may take
  // the lock and report a shortage of its own before this one's report ends.
  static thread_local bool throwOnFileError;

  dbAccessType accessType;
  uint64_t initSize;
  uint64_t extensionQuantum;
  uint64_t initIndexSize;
  int parThreads;
  dbThreadContext<dbDatabaseThreadContext> threadContext;
  std::vector<std::unique_ptr<dbDatabaseThreadContext>> contexts;
  dbMutex contextsMutex;

  // Allocation cursors (bitmap page, byte offset) for ordinary objects and for
  // whole-page objects, and per bitmap page an upper bound of its longest free
  // run (dbUnknownBound when unknown).
  uint32_t currRBitmapPage = 0, currRBitmapOffs = 0;
  uint32_t currPBitmapPage = 0, currPBitmapOffs = 0;
  std::vector<uint32_t> bitmapPageAvailableSpace;
  struct Pending {
    uint64_t pos, size;
  };
  std::vector<Pending> pendingAllocations;
  uint64_t allocatedSize = 0;
  mutable size_t bitmapPagesSeen = 0;  // bitmapPagesInUse() found last
  uint32_t lastSeenTransactionGeneration = 0;

  std::string databaseName;
  std::string fileName;
  std::string sharedName;
  uint32_t fileGeneration = 0;
  uint32_t waitLockTimeout = dbWaitForever;
  uint32_t commitDelay = 0;
  bool opened = false;
  bool allowFieldRemoval = false;
  bool initializing = false;

  dbFile file;
  os::FileLock initLock;  // byte 0: initialisation; byte 1: presence (shared while open)
  os::SharedMemory monitorMemory;
  uint32_t* dirtyPageBitmap = nullptr;
  dbMonitorExtension* extension = nullptr;
  dbSharedIdentity* identity = nullptr;
  int processSlot = -1;
  os::NamedShared<os::SharedMutex> monitorLock;
  os::NamedShared<os::SharedSemaphore> concurrentLock;
  os::NamedShared<os::SharedSemaphore> writeSem;
  os::NamedShared<os::SharedSemaphore> readSem;
  os::NamedShared<os::SharedSemaphore> upgradeSem;
  os::NamedShared<os::SharedEvent> backupCompletedEvent;
  os::NamedShared<os::SharedEvent> delayedCommitEvent;

  // Delayed commit (open with a commit delay): a commit is parked and written
  // back by a background thread after the delay, or at once when any thread
  // of any process waits for a lock. The parked context stays in this
  // process's memory; the monitor only notes that one is parked.
  void delayedCommitLoop();
  void stopDelayedCommitThread();
  // With the parking lock held. Takes the parked commit of `ctx` back into
  // its transaction, if it is parked; true if so.
  bool takeBackParked(dbDatabaseThreadContext* ctx);
  // Writes the parked commit, if any, back in its thread's name; a shortage
  // is rolled back and reported, and ends it.
  void writeParkedBack();
  void signalDelayedCommit() { delayedCommitEvent->signal(); }
  std::mutex commitTimerMutex;  // taken before pendingBeginsMutex
  std::condition_variable commitTimerCv;
  bool commitTimerRequested = false;
  bool delayedCommitStarted = false;
  bool stopDelayedCommit = false;
  std::mutex pendingBeginsMutex;
  dbDatabaseThreadContext* parkedContext = nullptr;
  uint64_t commitTimeout = 0;       // milliseconds left of the running delay
  uint32_t commitTimerStarted = 0;  // tick when the delay started, 0 when not running
  std::thread delayedCommitThread;
};

// The stem of the names of the shared objects of the database `databaseName`
// on the file `fileName`: the name, "-" and a short hash of the file's
// canonical absolute path (of its folder's, with the file's own name, while
// the file does not exist).
std::string dbSharedObjectKey(const std::string& databaseName, const std::string& fileName);
// Names of the shared objects of a database, for cleaning up after tests and
// tools: every object open() may create (the initialisation lock is a file in
// /dev/shm under the first name).
std::vector<std::string> dbSharedObjectNames(const std::string& databaseName, const std::string& fileName);
