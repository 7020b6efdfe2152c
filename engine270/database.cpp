// Opening and closing a database, laying out a new file, recovering a dirty
// one, and the error handler. Storage is in storage.cpp, transactions and
// locks in transaction.cpp.
#include "engine270/database.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

const size_t dbInternalObjectSize[8] = {0, dbPageSize, sizeof(oid_t), 512, 12, 12, dbPageSize, 0};

namespace {

// Suffixes of the shared objects of a database.
const char* const kInitSuffix = ".in";
const char* const kMonitorSuffix = ".dm";
const char* const kWriteSemSuffix = ".ws";
const char* const kReadSemSuffix = ".rs";
const char* const kUpgradeSemSuffix = ".us";
const char* const kBackupEventSuffix = ".bce";
const char* const kDelayedCommitSuffix = ".dce";
const char* const kMonitorLockSuffix = ".cs";
const char* const kConcurrentLockSuffix = ".mcs";
// The image of the file that every user maps (engine270/file.h).
const char* const kImageSuffix = ".img";

constexpr int kInitByte = 0;
constexpr int kPresenceByte = 1;

// The shared objects hold what the file holds (the image its very pages, the
// monitor its state) and their locks admit to it: whoever may not read or
// write the file gets no more from them. A file that is there lends them its
// permissions, with reading and writing for their owner, who works through
// them even on a read-only file; a file not there yet is made owner-only.
uint32_t SharedObjectMode(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return os::kOwnerOnly;
  return (uint32_t(st.st_mode) & 0666) | os::kOwnerOnly;
}

uint64_t RoundUp(uint64_t value, uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}

// The Metatable's description of itself (type, stored size, stored offset).
struct MetaField {
  const char* name;
  int32_t type, size, offset;
};
const MetaField kMetaFields[] = {
    {"name", 7, 8, 12},
    {"fields", 9, 8, 20},
    {"fields[]", 19, 44, 0},
    {"fields[].name", 7, 8, 0},
    {"fields[].tableName", 7, 8, 8},
    {"fields[].inverse", 7, 8, 16},
    {"fields[].type", 3, 4, 24},
    {"fields[].offset", 3, 4, 28},
    {"fields[].size", 3, 4, 32},
    {"fields[].hashTable", 8, 4, 36},
    {"fields[].tTree", 8, 4, 40},
    {"fixedSize", 3, 4, 28},
    {"nRows", 3, 4, 32},
    {"nColumns", 3, 4, 36},
    {"firstRow", 8, 4, 40},
    {"lastRow", 8, 4, 44},
};
constexpr size_t kMetaFieldCount = sizeof(kMetaFields) / sizeof(kMetaFields[0]);
constexpr size_t kMetaFieldEntrySize = 44;
constexpr size_t kMetaRowFixedSize = 48;
constexpr int32_t kMetaColumns = 5;
const char kMetaTableName[] = "Metatable";

void Put32(byte* at, uint32_t value) {
  std::memcpy(at, &value, 4);
}

// Whether `bytes` at `at` lie past the header's page and inside a file of
// `fileSize` bytes, starting on a multiple of `alignment`.
bool InsideFile(uint64_t at, uint64_t bytes, uint64_t fileSize, uint64_t alignment) {
  return at % alignment == 0 && at >= dbPageSize && at <= fileSize && bytes <= fileSize - at;
}

// What is wrong with a root of a file of `fileSize` bytes mapped at `base`,
// or null when everything the engine takes from it unchecked is sound: its
// index areas, the ids in use, the bitmap pages and the Metatable's record;
// and, when `whole`, the place and size of every object and the chain of free
// ids (which a file closed cleanly has checked where each is reached: see
// dbDatabase::objectPlace and allocateId). What objects hold (ids, links,
// counts) is checked where it is read.
const char* RootProblem(const byte* base, const dbRoot& r, uint64_t fileSize, bool whole) {
  if (!InsideFile(r.index, uint64_t(r.indexSize) * sizeof(offs_t), fileSize, dbAllocationQuantum) ||
      !InsideFile(r.shadowIndex, uint64_t(r.shadowIndexSize) * sizeof(offs_t), fileSize,
                  dbAllocationQuantum)) {
    return "Database file was corrupted: object index outside the file";
  }
  if (r.indexUsed < dbFirstUserId || r.indexUsed > r.indexSize || r.indexUsed > r.shadowIndexSize) {
    return "Database file was corrupted: invalid number of objects";
  }
  // Recovery copies one area into the other: they must not overlap.
  uint64_t bytes = uint64_t(r.indexUsed) * sizeof(offs_t);
  if (r.index < uint64_t(r.shadowIndex) + bytes && r.shadowIndex < uint64_t(r.index) + bytes) {
    return "Database file was corrupted: object index areas overlap";
  }
  const offs_t* index = reinterpret_cast<const offs_t*>(base + r.index);
  // The bitmap pages are the first ids from dbBitmapId on; the ids after
  // them up to the first user id stay free for the bitmap to grow into.
  oid_t id = dbBitmapId;
  for (; id < dbFirstUserId && !(index[id] & dbFreeHandleMarker); id++) {
    offs_t e = index[id];
    if ((e & dbInternalObjectMarker) != dbPageObjectMarker ||
        !InsideFile(e - dbPageObjectMarker, dbPageSize, fileSize, dbPageSize)) {
      return "Database file was corrupted: invalid allocation bitmap";
    }
  }
  if (id == dbBitmapId) return "Database file was corrupted: invalid allocation bitmap";
  for (; id < dbFirstUserId; id++) {
    if (index[id] != dbFreeHandleMarker) return "Database file was corrupted: invalid allocation bitmap";
  }
  offs_t meta = index[dbMetaTableId];
  uint32_t metaSize = 0;
  if (!(meta & (dbFreeHandleMarker | dbInternalObjectMarker)) &&
      InsideFile(meta, sizeof(dbRecord), fileSize, dbAllocationQuantum)) {
    std::memcpy(&metaSize, base + meta, sizeof metaSize);
  }
  if (metaSize < kMetaRowFixedSize || !InsideFile(meta, metaSize, fileSize, dbAllocationQuantum)) {
    return "Database file was corrupted: invalid Metatable";
  }
  if (!whole) return nullptr;
  // Every object lies inside the file: the allocator frees and copies an
  // object by its entry and size, wherever a write reaches it from.
  for (oid_t i = dbFirstUserId; i < r.indexUsed; i++) {
    offs_t e = index[i];
    if (e & dbFreeHandleMarker) continue;
    uint32_t kind = e & dbInternalObjectMarker;
    uint64_t size = dbInternalObjectSize[kind];
    if (kind == 0) {
      if (!InsideFile(e, sizeof(dbRecord), fileSize, dbAllocationQuantum)) {
        size = 0;
      } else {
        uint32_t recordSize;
        std::memcpy(&recordSize, base + e, sizeof recordSize);
        size = recordSize;
      }
      if (size < sizeof(dbRecord)) return "Database file was corrupted: object outside the file";
    }
    if (size == 0 || !InsideFile(e - kind, size, fileSize, dbAllocationQuantum)) {
      return "Database file was corrupted: object outside the file";
    }
  }
  // Free ids are handed out from the chain: each must be a free id, and the
  // chain must end.
  std::vector<bool> seen(r.indexUsed);
  for (oid_t f = r.freeList; f != 0; f = index[f] & ~dbFreeHandleMarker) {
    if (f < dbFirstUserId || f >= r.indexUsed || !(index[f] & dbFreeHandleMarker) || seen[f]) {
      return "Database file was corrupted: invalid list of free objects";
    }
    seen[f] = true;
  }
  return nullptr;
}

// Whether the working root of a file holds what its committed root holds,
// as every commit, rollback and recovery leaves it: the same ids in use, the
// same free chain and the same entries (sound roots only). A clean file whose
// roots differ is damaged somewhere, and is checked whole.
bool WorkingMirrorsCommitted(const byte* base, const dbHeader* h) {
  const dbRoot& c = h->root[h->curr];
  const dbRoot& w = h->root[1 - h->curr];
  return w.indexUsed == c.indexUsed && w.freeList == c.freeList &&
         std::memcmp(base + w.index, base + c.index, size_t(c.indexUsed) * sizeof(offs_t)) == 0;
}

}  // namespace

std::string dbSharedObjectKey(const std::string& databaseName, const std::string& fileName) {
  // The longest part of the path that exists is resolved (links, "..", ".");
  // the rest, the file's own name while it does not exist yet, is taken as
  // written, so the first opener that creates the file and the next that
  // finds it get the same key.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(fileName, ec);
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  if (ec) canonical = path.lexically_normal();
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : canonical.string()) hash = (hash ^ c) * 1099511628211ull;
  char tail[16];
  std::snprintf(tail, sizeof tail, "-%012llx", static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFull));
  return databaseName + tail;
}

namespace {

std::vector<std::string> ObjectNames(const std::string& key) {
  std::vector<std::string> names;
  for (const char* s :
       {kInitSuffix, kMonitorSuffix, kWriteSemSuffix, kReadSemSuffix, kUpgradeSemSuffix, kBackupEventSuffix,
        kDelayedCommitSuffix, kMonitorLockSuffix, kConcurrentLockSuffix, kImageSuffix}) {
    names.push_back(key + s);
  }
  return names;
}

// The version of the layout of the shared monitor's memory, with its size:
// a process of another build that meets it refuses to join.
constexpr uint64_t kSharedLayout = (uint64_t(1) << 32) | dbMonitorMemorySize;

const char* const kMonitorMismatch = "Database monitor in shared memory does not match this program";
const char* const kFileReplaced = "Database file was replaced or removed while the database is in use";
const char* const kFileTruncated = "Database file was truncated while the database is in use";

}  // namespace

std::vector<std::string> dbSharedObjectNames(const std::string& databaseName, const std::string& fileName) {
  return ObjectNames(dbSharedObjectKey(databaseName, fileName));
}

dbDatabase::dbDatabase(dbAccessType type, size_t dbInitSize, size_t dbExtensionQuantum,
                       size_t dbInitIndexSize, int nThreads)
    : accessType(type),
      initSize(dbInitSize),
      extensionQuantum(dbExtensionQuantum),
      initIndexSize(dbInitIndexSize),
      bitmapPageAvailableSpace(dbFirstUserId, dbUnknownBound) {
  if (nThreads == 0) nThreads = int(std::max(1u, std::thread::hardware_concurrency()));
  parThreads = std::min(nThreads, 64);
}

dbDatabase::~dbDatabase() {
  if (opened) close();
  releaseSharedState();
}

void dbDatabase::handleError(int error, const char* msg, int arg) {
  if (errorHook != nullptr) errorHook(error, msg, arg);
  if (msg == nullptr) msg = "";
  switch (error) {
    case NoError:
    case FileLimitExeeded:
      return;
    case QueryError:
      std::fprintf(stderr, "%s in position %d\n", msg, arg);
      return;
    case ArithmeticError:
      std::fprintf(stderr, "%s\n", msg);
      break;
    case IndexOutOfRangeError:
      std::fprintf(stderr, "Index %d is out of range\n", arg);
      break;
    case DatabaseOpenError:
    case InconsistentInverseReference:
      std::fprintf(stderr, "%s\n", msg);
      return;
    case FileError: {
      std::string text = dbFile::errorText(arg);
      if (text.size() > 255) text.resize(255);
      std::fprintf(stderr, "%s: %s\n", msg, text.c_str());
      if (throwOnFileError) {
        // A shortage the transaction gave up (fileFailed): the caller goes on.
        throwOnFileError = false;
        throw dbSpaceError(std::string(msg) + ": " + text, arg);
      }
      break;
    }
    case OutOfMemoryError:
      // Sizes are never negative; print the full 32-bit value.
      std::fprintf(stderr, "Not enough memory: failed to allocate %u bytes\n", unsigned(arg));
      break;
    case Deadlock:
      std::fputs("Deadlock is caused by upgrading shared locks to exclusive", stderr);
      break;
    case NullReferenceError:
      std::fputs("Null object reference is accessed\n", stderr);
      break;
    case LockRevoked:
      std::fputs("Lock is revoked by some other client", stderr);
      break;
    case DatabaseReadOnly:
      std::fputs("Attempt to modify readonly database", stderr);
      break;
    default:
      return;
  }
  // These classes leave the database in a state the caller cannot continue
  // from; end without unwinding, so nothing half-done is written back.
  std::fflush(stderr);
  std::abort();
}

thread_local bool dbDatabase::throwOnFileError = false;

bool dbDatabase::isSpaceShortage(int code) {
  return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

void dbDatabase::fileFailed(const char* msg, int rc) {
  // Given up: a transaction of this thread that holds the exclusive lock and
  // has written nothing of its commit yet (it is rolled back, and the lock
  // let go, before anybody is told), or the laying out or recovering of the
  // file in open() (which then fails). Anything later cannot be undone.
  dbDatabaseThreadContext* ctx = threadContext.get();
  const bool inTransaction = ctx != nullptr && (ctx->writeAccess || ctx->concurrentId) &&
                             monitor != nullptr && !monitor->commitInProgress;
  if (isSpaceShortage(rc) && opening) {
    // open() reports it, as a failure to open (class 4) with the reason.
    throw dbSpaceError(std::string(msg) + ": " + dbFile::errorText(rc), rc);
  }
  if (isSpaceShortage(rc) && inTransaction && !rollingBack) {
    // Whatever the failed step had begun is undone too. A writer takes the
    // header's chunk into the image before it writes anything (and the
    // rollback writes there): where even that cannot be had, nothing was
    // written and the transaction just ends.
    modified = file.makeWritable(0, sizeof(dbHeader)) == 0;
    pendingAllocations.clear();  // given up with the transaction (see dbAllocationScope)
    rollback();
    throwOnFileError = true;
    handleError(FileError, msg, rc);
    throwOnFileError = false;
    // A handler that returned: the caller is told all the same.
    throw dbSpaceError(std::string(msg) + ": " + dbFile::errorText(rc), rc);
  }
  handleError(FileError, msg, rc);
}

dbDatabaseThreadContext* dbDatabase::makeContext() {
  auto owned = std::make_unique<dbDatabaseThreadContext>();
  owned->threadId = uint32_t(syscall(SYS_gettid));
  dbDatabaseThreadContext* ctx = owned.get();
  dbCriticalSection cs(contextsMutex);
  contexts.push_back(std::move(owned));
  threadContext.set(ctx);
  return ctx;
}

void dbDatabase::releaseSharedState(bool removeObjects) {
  // The names go first, while the initialisation lock is held: an opener
  // waiting for it finds its lock file gone and starts afresh.
  if (removeObjects && !sharedName.empty()) {
    for (const std::string& name : ObjectNames(sharedName)) os::SharedMemory::remove(name);
  }
  file.close();
  monitorLock.close();
  concurrentLock.close();
  writeSem.close();
  readSem.close();
  upgradeSem.close();
  backupCompletedEvent.close();
  delayedCommitEvent.close();
  monitorMemory.close();
  monitor = nullptr;
  dirtyPageBitmap = nullptr;
  extension = nullptr;
  identity = nullptr;
  processSlot = -1;
  initLock.close();  // drops the initialisation and presence locks
  baseAddr = nullptr;
  header = nullptr;
  currIndex = nullptr;
}

void dbDatabase::resetAllocationState() {
  std::fill(bitmapPageAvailableSpace.begin(), bitmapPageAvailableSpace.end(), dbUnknownBound);
  currRBitmapPage = currPBitmapPage = 0;
  currRBitmapOffs = currPBitmapOffs = 0;
}

bool dbDatabase::open(const char* dbName, const char* fiName, uint32_t waitLockTimeoutMs, uint32_t delay) {
  opened = false;
  waitLockTimeout = waitLockTimeoutMs;
  databaseName = dbName;
  fileName = fiName != nullptr ? std::string(fiName) : databaseName + ".odb";
  sharedName = dbSharedObjectKey(databaseName, fileName);
  const std::string& n = sharedName;
  const uint32_t mode = SharedObjectMode(fileName);

  bool initializer = false;
  auto fail = [this, &initializer](int cls, const char* msg, int arg = 0) {
    opening = initializing = false;
    // Shared state this opener laid out is nobody's.
    releaseSharedState(initializer);
    handleError(cls, msg, arg);
    return false;
  };
  // A call of the system that failed with `rc`: the message says why.
  auto failWith = [&fail](const char* msg, int rc) {
    if (rc == 0) return fail(DatabaseOpenError, msg);
    const std::string text = std::string(msg) + ": " + dbFile::errorText(rc);
    return fail(DatabaseOpenError, text.c_str(), rc);
  };

  // Initialiser or joiner: whoever holds the initialisation lock and finds
  // nobody present lays out the shared state; the presence lock, held shared
  // until close or death, is how later openers see that someone is there.
  const std::string lockPath = "/dev/shm" + os::SharedObjectName(n + kInitSuffix);
  for (;;) {
    if (int rc = initLock.open(lockPath, mode); rc != 0 || !initLock.lock(kInitByte, true, true)) {
      return failWith("Failed to start database initialization", rc != 0 ? rc : errno);
    }
    // The last user removes the lock file while it holds this lock: a lock
    // file opened just before that guards nothing any more.
    if (initLock.isLinkedAt(lockPath)) break;
    initLock.close();
  }
  initializer = initLock.lock(kPresenceByte, true, false);
  if (!initLock.lock(kPresenceByte, false, true)) {
    return fail(DatabaseOpenError, "Failed to start database initialization");
  }

  // The initialiser makes every object anew (whatever users that died left
  // under the names is dropped); a joiner takes the objects as they are and
  // must find them complete and of its own layout.
  auto make = [this, initializer, mode](auto& object, const char* suffix) {
    return initializer ? object.create(sharedName + suffix, mode) : object.join(sharedName + suffix);
  };
  int rc = initializer ? monitorMemory.create(n + kMonitorSuffix, dbMonitorMemorySize, mode)
                       : monitorMemory.join(n + kMonitorSuffix, dbMonitorMemorySize);
  if (rc != 0) {
    if (rc == EINVAL) return fail(DatabaseOpenError, kMonitorMismatch);
    return failWith("Failed to open database monitor", rc);
  }
  monitor = static_cast<dbMonitor*>(monitorMemory.address());
  dirtyPageBitmap = reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(monitor) + sizeof(dbMonitor));
  extension =
      reinterpret_cast<dbMonitorExtension*>(reinterpret_cast<char*>(dirtyPageBitmap) + dbDirtyPageBitmapSize);
  auto* pendingPages = reinterpret_cast<dbPendingPages*>(extension + 1);
  auto* takenChunks = reinterpret_cast<dbTakenChunks*>(pendingPages + 1);
  file.setShared(pendingPages, takenChunks);
  identity = reinterpret_cast<dbSharedIdentity*>(takenChunks + 1);
  if (!initializer && (identity->magic != dbSharedMagic || identity->layout != kSharedLayout)) {
    return fail(DatabaseOpenError, kMonitorMismatch);
  }

  if (int made = make(writeSem, kWriteSemSuffix); made != 0) {
    return failWith("Failed to initialize database writers semaphore", made);
  }
  if (int made = make(readSem, kReadSemSuffix); made != 0) {
    return failWith("Failed to initialize database readers semaphore", made);
  }
  if (int made = make(upgradeSem, kUpgradeSemSuffix); made != 0) {
    return failWith("Failed to initialize database upgrade semaphore", made);
  }
  if (int made = make(backupCompletedEvent, kBackupEventSuffix); made != 0) {
    return failWith("Failed to initialize database backup completed event", made);
  }
  // Set once the classes are attached (below).
  commitDelay = 0;
  // Every user opens the event, with or without a delay of its own: whoever
  // waits for a lock wakes the parked commits of every process.
  if (int made = make(delayedCommitEvent, kDelayedCommitSuffix); made != 0) {
    return failWith("Failed to initialize delayed commit event", made);
  }

  // Sizes of a possible new file, computed in 64 bits: the requested values
  // come from the caller and may be large.
  uint64_t indexSize = RoundUp(std::max<uint64_t>(initIndexSize, dbFirstUserId), dbHandlesPerPage);
  uint64_t fileSize = initSize != 0 ? initSize : dbDefaultInitDatabaseSize;
  fileSize = RoundUp(std::max(fileSize, indexSize * 16), dbBitmapSegmentSize);
  if (fileSize > dbMaxFileSize || dbPageSize + 2 * indexSize * sizeof(offs_t) > dbMaxFileSize) {
    return fail(DatabaseOpenError, "Failed to create database file");
  }
  resetAllocationState();
  pendingAllocations.clear();
  modified = false;
  allocatedSize = 0;
  getContext();

  if (!initializer) {
    rc = monitorLock.join(n + kMonitorLockSuffix);
    if (rc == 0 && accessType == dbConcurrentUpdate) rc = concurrentLock.join(n + kConcurrentLockSuffix);
    if (rc != 0) return failWith("Failed to open shared semaphore", rc);
    rc = 0;
    if (const char* problem = joinSharedState(rc)) return failWith(problem, rc);
  } else {
    // The concurrent-update lock is laid out whatever this user's access
    // type, so that a later concurrent updater never finds it uninitialised.
    rc = make(monitorLock, kMonitorLockSuffix);
    if (rc == 0) rc = make(concurrentLock, kConcurrentLockSuffix);
    if (rc != 0) return failWith("Failed to initialize database monitor", rc);
    monitorLock->init();
    concurrentLock->init(1);
    writeSem->init(0);
    readSem->init(0);
    upgradeSem->init(0);
    backupCompletedEvent->init(false);
    delayedCommitEvent->init(false);
    monitor->concurrentLockCounter = 1;
    monitor->fileGeneration = 1;
    monitor->transactionGeneration = 1;
    fileGeneration = 1;

    bool readOnly = accessType == dbReadOnly || accessType == dbConcurrentRead;
    rc = file.open(fileName, n + kImageSuffix, readOnly, readOnly, fileSize, true, mode);
    if (rc == 0) {
      baseAddr = reinterpret_cast<byte*>(file.getBase());
      header = reinterpret_cast<dbHeader*>(baseAddr);
      if (!file.getIdentity(identity->device, identity->inode)) rc = errno;
    }
    if (rc != 0) return failWith("Failed to create database file", rc);
    if (file.getMappedSize() < dbPageSize) {
      // Too short to hold a header: nothing was ever laid out in it.
      if (readOnly) return fail(DatabaseOpenError, "Can not open uninitialized file in read only mode");
      rc = file.extend(fileSize);
      if (rc != 0) return failWith("Failed to create database file", rc);
    }
    if (header->curr != 0 && header->curr != 1) {
      return fail(DatabaseOpenError, "Database file was corrupted: invalid root index");
    }
    // 0 is a file never laid out, or whose laying out did not finish.
    if (header->initialized != 0 && header->initialized != 1) {
      return fail(DatabaseOpenError, "Database file was corrupted: invalid header");
    }
    if (header->initialized != 1) {
      if (readOnly) return fail(DatabaseOpenError, "Can not open uninitialized file in read only mode");
      if (file.getMappedSize() < fileSize) {
        rc = file.extend(fileSize);
        if (rc != 0) return failWith("Failed to create database file", rc);
      }
      initializing = true;
      try {
        opening = true;
        initializeFile();
      } catch (const dbSpaceError& e) {
        return failWith("Failed to create database file", e.Code());
      }
      opening = initializing = false;
      monitor->curr = 0;
    } else {
      // The roots are checked where the engine takes them unchecked; every
      // object and the free chain only when the file is dirty, or when its
      // roots differ: a clean file has each checked where it is reached.
      const uint64_t size = file.getMappedSize();
      const dbRoot& committed = header->root[header->curr];
      const dbRoot& working = header->root[1 - header->curr];
      const char* problem = RootProblem(baseAddr, committed, size, false);
      if (problem == nullptr && !header->dirty) problem = RootProblem(baseAddr, working, size, false);
      if (problem == nullptr) {
        // Both indices are compared in order below (and by a recovery).
        file.willNeed(committed.index, uint64_t(committed.indexUsed) * sizeof(offs_t));
        file.willNeed(working.index, uint64_t(committed.indexUsed) * sizeof(offs_t));
      }
      const bool whole = problem == nullptr && (header->dirty || !WorkingMirrorsCommitted(baseAddr, header));
      if (whole) {
        problem = RootProblem(baseAddr, committed, size, true);
        // A reader works through the working root as it is.
        if (problem == nullptr && readOnly && !header->dirty)
          problem = RootProblem(baseAddr, working, size, true);
      }
      if (problem != nullptr) return fail(DatabaseOpenError, problem);
      monitor->curr = header->curr;
      const bool dirty = header->dirty;
      if (dirty && readOnly) return fail(DatabaseOpenError, "Can not open dirty file in read only moode");
      if (!dirty && file.getSize() != header->size) {
        return fail(DatabaseOpenError,
                    "Database file was corrupted: file size in header differs from actual file size");
      }
      // A dirty file, or the working root made the committed one's again.
      if (dirty || (whole && !readOnly)) {
        try {
          opening = true;
          recovery();
          opening = false;
        } catch (const dbSpaceError& e) {
          return failWith("Failed to open database file", e.Code());
        }
      }
    }
    lastSeenTransactionGeneration = monitor->transactionGeneration;
    // Laying out and recovering are complete and on disk: no transaction of
    // this process has anything to commit yet.
    modified = false;
    identity->layout = kSharedLayout;
    __atomic_store_n(&identity->magic, dbSharedMagic, __ATOMIC_RELEASE);
  }
  initLock.unlock(kInitByte);

  // Common end: take a bookkeeping slot for this user and count the open.
  lockMonitor();
  for (int i = 0; i < dbMaxProcessSlots && processSlot < 0; i++) {
    dbProcessSlot& s = extension->slots[i];
    bool idle = s.nReaders == 0 && s.writer == 0 && s.nWaitReaders == 0 && s.nWaitWriters == 0 &&
                s.concurrent == 0 && s.fastReaders == 0;
    if ((s.pid == 0 || (idle && slotHolderGone(i))) && initLock.lock(dbSlotLockBase + i, true, false)) {
      std::memset(&s, 0, sizeof s);
      s.pid = int(getpid());
      processSlot = i;
    }
  }
  if (processSlot >= 0) monitor->openCount += 1;
  unlockMonitor();
  if (processSlot < 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Too many processes have the database open (at most %d)",
                  dbMaxProcessSlots);
    return fail(DatabaseOpenError, text, dbMaxProcessSlots);
  }
  opened = true;
  // Classes attached to this database (engine270/table.cpp). What that
  // stores (new tables, fields, indices) is written back at once, before any
  // commit is delayed: parked, it would be taken back into the caller's first
  // transaction, and a rollback of that would take the tables away under
  // their descriptors.
  if (attachTables != nullptr) {
    bool attached = false;
    std::string refused;
    try {
      attached = attachTables(this, initializer);
    } catch (const dbSpaceError& e) {
      // Rolled back already; the open fails with the reason.
      refused = "Failed to open database file: " + e.Message();
    }
    if (!attached) {
      close();
      if (!refused.empty()) handleError(DatabaseOpenError, refused.c_str(), 0);
      return false;
    }
  }
  commitDelay = delay;
  if (commitDelay != 0) {
    commitTimeout = uint64_t(commitDelay) * 1000;
    stopDelayedCommit = false;
    std::unique_lock<std::mutex> lk(commitTimerMutex);
    delayedCommitStarted = false;
    delayedCommitThread = std::thread([this] { delayedCommitLoop(); });
    commitTimerCv.wait(lk, [this] { return delayedCommitStarted; });
  }
  return true;
}

void dbDatabase::close() {
  if (!opened) return;
  if (detachTables != nullptr) detachTables(this);  // classes attached to this database
  dbDatabaseThreadContext* ctx = getContext();
  // A parked commit was asked for: write it back, do not lose it.
  stopDelayedCommitThread();
  if (modified) rollback();
  if (ctx->readAccess || ctx->writeAccess || ctx->concurrentId) endTransaction(ctx);
  lockMonitor();
  if (monitor->openCount > 0) monitor->openCount -= 1;
  mySlot().pid = 0;
  unlockMonitor();
  opened = false;

  // Whether this is the last process: under the initialisation lock, give up
  // presence and see whether an exclusive presence lock is free.
  initLock.lock(kInitByte, true, true);
  initLock.unlock(kPresenceByte);
  bool last = initLock.lock(kPresenceByte, true, false);
  if (last && header != nullptr && accessType != dbReadOnly && accessType != dbConcurrentRead) {
    if (fileGeneration != monitor->fileGeneration) remap();
    // What the others left unwritten is in the chunks they took.
    followImage();
    if (header->dirty && monitor->nWriters == 0 && !monitor->commitInProgress) {
      flushFile();
      writable(header, sizeof(dbHeader));
      header->dirty = 0;
      file.flushHeader();
    }
  }
  // The last user takes the shared objects with it: everything committed is
  // in the file, which the next opener loads again.
  releaseSharedState(last);
}

const char* dbDatabase::joinSharedState(int& rc) {
  // The file under the name must be the one the shared state was made from:
  // a copy put in its place, or a file of another database that now answers
  // to the same path, would be read and written through another's image.
  bool readOnly = accessType == dbReadOnly || accessType == dbConcurrentRead;
  uint32_t generation = __atomic_load_n(&monitor->fileGeneration, __ATOMIC_ACQUIRE);
  rc = file.open(fileName, sharedName + kImageSuffix, readOnly, true, 0, false);
  if (rc == ENOENT) {
    rc = 0;
    return kFileReplaced;
  }
  if (rc != 0) return "Failed to open database file";
  uint64_t device = 0, inode = 0;
  if (!file.getIdentity(device, inode) || device != identity->device || inode != identity->inode) {
    return kFileReplaced;
  }
  baseAddr = reinterpret_cast<byte*>(file.getBase());
  header = reinterpret_cast<dbHeader*>(baseAddr);
  // What the users share must lie inside the file (a grower may have made it
  // longer), and what the others took into the image is mapped from it.
  const uint64_t mapped = file.getMappedSize();
  if (mapped < dbPageSize || mapped < header->size || file.getSize() < header->size) return kFileTruncated;
  if (header->curr != 0 && header->curr != 1) return "Database file was corrupted: invalid root index";
  if (header->initialized != 1) return "Database file was corrupted: invalid header";
  rc = file.follow();
  if (rc != 0) return "Failed to open database file";
  fileGeneration = generation;
  return nullptr;
}

void dbDatabase::flushFile() {
  int rc = file.flush();
  if (rc != 0) handleError(FileError, "Failed to write database file", rc);
}

void dbDatabase::markDirty() {
  if (accessType == dbReadOnly || accessType == dbConcurrentRead) {
    handleError(DatabaseReadOnly);
  }
  if (!header->dirty) {
    // On disk before any change: a clean file is opened without recovery.
    writable(header, sizeof(dbHeader));
    header->dirty = 1;
    int rc = file.flushHeader();
    if (rc != 0) handleError(FileError, "Failed to write database file", rc);
  }
}

void dbDatabase::initializeFile() {
  uint64_t indexSize = RoundUp(std::max<uint64_t>(initIndexSize, dbFirstUserId), dbHandlesPerPage);
  // All of a new file is written (and marked) below.
  writable(baseAddr, file.getMappedSize());
  std::memset(baseAddr, 0, dbPageSize);
  header->size = uint32_t(file.getMappedSize());
  header->curr = 0;
  header->dirty = 0;
  header->initialized = 0;
  offs_t index0 = offs_t(dbPageSize);
  offs_t index1 = offs_t(index0 + indexSize * sizeof(offs_t));
  header->root[0].index = index0;
  header->root[0].shadowIndex = index1;
  header->root[1].index = index1;
  header->root[1].shadowIndex = index0;
  for (dbRoot& r : header->root) {
    r.indexSize = r.shadowIndexSize = uint32_t(indexSize);
    r.indexUsed = dbFirstUserId;
    r.freeList = 0;
  }
  header->majorVersion = dbMajorVersion;
  header->minorVersion = dbMinorVersion;

  uint64_t indexEnd = index1 + indexSize * sizeof(offs_t);
  uint64_t nPages = (indexEnd + dbAllocRecursionLimit - 1) / dbAllocRecursionLimit;
  uint64_t usedBytes = (nPages * dbPageSize + indexEnd) / (dbAllocationQuantum * 8);
  byte* bitmap = baseAddr + indexEnd;
  std::memset(bitmap, 0xFF, usedBytes);
  std::memset(bitmap + usedBytes, 0, nPages * dbPageSize - usedBytes);

  offs_t* index = reinterpret_cast<offs_t*>(baseAddr + index0);
  for (oid_t i = 0; i < dbFirstUserId; i++) index[i] = dbFreeHandleMarker;
  for (uint64_t i = 0; i < nPages; i++)
    index[dbBitmapId + i] = offs_t(indexEnd + i * dbPageSize) | dbPageObjectMarker;

  // While the file is laid out nothing is committed yet, so everything is
  // written in place through index 0.
  currIndex = index;
  currIndexSize = dbFirstUserId;
  committedIndexSize = 0;
  allocatedSize = usedBytes * dbAllocationQuantum * 8;

  size_t rowSize = kMetaRowFixedSize + kMetaFieldCount * kMetaFieldEntrySize + sizeof(kMetaTableName);
  for (const MetaField& f : kMetaFields) rowSize += std::strlen(f.name) + 3;
  offs_t pos = allocate(rowSize);
  index[dbMetaTableId] = pos;
  byte* row = baseAddr + pos;
  std::memset(row, 0, rowSize);
  Put32(row + 0, uint32_t(rowSize));
  size_t namePos = kMetaRowFixedSize + kMetaFieldCount * kMetaFieldEntrySize;
  Put32(row + 12, sizeof(kMetaTableName));
  Put32(row + 16, uint32_t(namePos));
  Put32(row + 20, kMetaFieldCount);
  Put32(row + 24, kMetaRowFixedSize);
  Put32(row + 28, kMetaRowFixedSize);
  Put32(row + 36, kMetaColumns);
  std::memcpy(row + namePos, kMetaTableName, sizeof(kMetaTableName));
  size_t p = namePos + sizeof(kMetaTableName);
  for (size_t i = 0; i < kMetaFieldCount; i++) {
    const MetaField& f = kMetaFields[i];
    size_t entry = kMetaRowFixedSize + i * kMetaFieldEntrySize;
    byte* e = row + entry;
    size_t len = std::strlen(f.name) + 1;
    Put32(e + 0, uint32_t(len));
    Put32(e + 4, uint32_t(p - entry));
    std::memcpy(row + p, f.name, len);
    p += len;
    Put32(e + 8, 1);
    Put32(e + 12, uint32_t(p - entry));
    p += 1;
    Put32(e + 16, 1);
    Put32(e + 20, uint32_t(p - entry));
    p += 1;
    Put32(e + 24, uint32_t(f.type));
    Put32(e + 28, uint32_t(f.offset));
    Put32(e + 32, uint32_t(f.size));
  }
  dbAssert(p == rowSize);

  header->dirty = 1;
  std::memcpy(baseAddr + index1, index, dbFirstUserId * sizeof(offs_t));
  file.markAll();
  flushFile();
  header->initialized = 1;
  file.markAll();
  flushFile();
  currIndex = nullptr;
  currIndexSize = committedIndexSize = 0;
}

void dbDatabase::recovery() {
  writable(header, sizeof(dbHeader));
  header->size = uint32_t(file.getSize());
  int c = header->curr;
  dbRoot& committed = header->root[c];
  dbRoot& working = header->root[1 - c];
  working.index = committed.shadowIndex;
  working.shadowIndex = committed.index;
  working.indexSize = committed.shadowIndexSize;
  working.shadowIndexSize = committed.indexSize;
  working.indexUsed = committed.indexUsed;
  working.freeList = committed.freeList;
  offs_t* dst = reinterpret_cast<offs_t*>(baseAddr + working.index);
  const offs_t* src = reinterpret_cast<const offs_t*>(baseAddr + committed.index);
  for (uint32_t i = 0; i < committed.indexUsed; i++) {
    if (dst[i] != src[i]) {
      writable(dst + i, sizeof(offs_t));
      dst[i] = src[i];
      markWritten(dst + i, sizeof(offs_t));
    }
  }
  markWritten(header, sizeof(dbHeader));
  currIndex = dst;
  currIndexSize = committedIndexSize = committed.indexUsed;
  repairChains();
  flushFile();
}

void dbDatabase::repairChains() {
  // Inserting writes the next word of the previous last record in place, in
  // the committed version; undo that for every chain. The ids come from the
  // file: only a record that lies inside it, with room for what is read or
  // written, is followed.
  const uint64_t fileSize = header->size;
  auto record = [this, fileSize](oid_t id, size_t need) -> byte* {
    if (id == 0 || id >= currIndexSize) return nullptr;
    offs_t entry = currIndex[id];
    if ((entry & (dbFreeHandleMarker | dbInternalObjectMarker)) ||
        !InsideFile(entry, sizeof(dbRecord), fileSize, dbAllocationQuantum)) {
      return nullptr;
    }
    uint32_t size;
    std::memcpy(&size, baseAddr + entry, sizeof size);
    return size >= need && InsideFile(entry, size, fileSize, dbAllocationQuantum) ? baseAddr + entry
                                                                                  : nullptr;
  };
  constexpr size_t kTableRow = dbMetaLastRowOffs + sizeof(oid_t);
  auto endChainOf = [&](const byte* tableRow) {
    oid_t last;
    std::memcpy(&last, tableRow + dbMetaLastRowOffs, sizeof last);
    if (byte* rec = record(last, sizeof(dbRecord))) {
      dbRecord* r = reinterpret_cast<dbRecord*>(rec);
      if (r->next != 0) {
        writable(&r->next, sizeof r->next);
        r->next = 0;
        markWritten(&r->next, sizeof r->next);
      }
    }
  };
  const byte* meta = record(dbMetaTableId, kTableRow);
  if (meta == nullptr) return;
  endChainOf(meta);
  oid_t table;
  std::memcpy(&table, meta + dbMetaFirstRowOffs, sizeof table);
  for (uint32_t guard = 0; guard < currIndexSize; guard++) {
    const byte* row = record(table, kTableRow);
    if (row == nullptr) break;
    endChainOf(row);
    table = reinterpret_cast<const dbRecord*>(row)->next;
  }
}
