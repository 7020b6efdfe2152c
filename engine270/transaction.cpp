// Transactions: the shared/exclusive locks between threads and processes,
// commit (write-back and root switch) and rollback.
//
// Lock holders are counted in the shared monitor, and per process in a slot
// after it. A waiter never decides that a holder is dead from a time-out
// alone: it checks, at every poll, whether the processes holding locks still
// exist, and takes back only the locks of those that do not. A dead writer's
// unfinished transaction is undone (the working root is reset to the
// committed one) before anybody else is admitted.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine270/database.h"
#include "platform/os/tickcount.h"

namespace {

// Set while this thread writes a parked commit back in another thread's name
// (with the parking lock held): a rollback on the way is that write-back's own.
thread_local bool writingParkedCommit = false;

// How often a waiter looks for lock holders that died.
constexpr uint32_t kLivenessPollMs = 100;

void Decrease(int32_t& counter, int32_t by) {
  counter = std::max(0, counter - by);
}

// The monitor's words that readers admitted without the monitor lock look at
// (nWriters, nWaitWriters, curr) are written with atomic stores.
void Store(int32_t& word, int32_t value) {
  __atomic_store_n(&word, value, __ATOMIC_SEQ_CST);
}

// Index entries compared at once when looking for the ones that changed.
constexpr uint32_t kEntryBlock = 64;

}  // namespace

void dbDatabase::lockMonitor() {
  // A holder that died inside a monitor section leaves at worst counts that
  // the liveness check corrects; the mutex itself is usable again.
  monitorLock->lock();
}

void dbDatabase::admitWaiters() {
  if (monitor->nWriters != 0) return;
  // A waiting writer's claim keeps readers from entering without the lock;
  // the last of those still inside admits the writer when it leaves. The
  // writer's claim moves to nWriters before nWaitWriters lets go of it.
  if (monitor->waitForUpgrade && monitor->nReaders == 1) {
    if (fastReaderCount() != 0) return;
    Store(monitor->nWriters, 1);
    monitor->waitForUpgrade = 0;
    Store(monitor->nWaitWriters, std::max(0, monitor->nWaitWriters - 1));
    monitor->nReaders = 0;
    upgradeSem->signal();
  } else if (monitor->nReaders == 0 && monitor->nWaitWriters > 0 && !monitor->waitForUpgrade) {
    if (fastReaderCount() != 0) return;
    Store(monitor->nWriters, 1);
    Store(monitor->nWaitWriters, monitor->nWaitWriters - 1);
    monitor->handedOver = 1;
    writeSem->signal();
  } else if (monitor->nWaitWriters == 0 && monitor->nWaitReaders > 0) {
    admitWaitingReaders();
  }
}

void dbDatabase::admitWaitingReaders() {
  const int32_t n = monitor->nWaitReaders;
  if (n <= 0) return;
  monitor->nReaders += n;
  monitor->nWaitReaders = 0;
  // Each process's readers move in its slot now, not when they wake: a
  // reader that dies before it wakes is then counted where the clean-up
  // looks for it.
  for (dbProcessSlot& s : extension->slots) {
    if (s.nWaitReaders == 0) continue;
    s.nReaders += s.nWaitReaders;
    s.wakeups += s.nWaitReaders;
    s.admissions += 1;
    s.nWaitReaders = 0;
  }
  readSem->signal(unsigned(n));
}

bool dbDatabase::reclaimDeadProcesses() {
  bool any = false, deadWriter = false;
  // The exclusive lock handed to a waiter that died before taking it: a
  // waiting writer when a hand-over is still on its way (it may have been
  // this one's), the upgrading reader when its wait has been ended.
  bool lostHandOver = false;
  for (int i = 0; i < dbMaxProcessSlots; i++) {
    dbProcessSlot& s = extension->slots[i];
    if (!slotHolderGone(i)) continue;
    any = true;
    Decrease(monitor->nReaders, s.nReaders);
    Decrease(monitor->nWaitReaders, s.nWaitReaders);
    if (s.nWaitWriters > 0 && (monitor->handedOver || (s.upgrading && !monitor->waitForUpgrade)))
      lostHandOver = true;
    Decrease(monitor->nWaitWriters, s.nWaitWriters);
    if (s.upgrading) monitor->waitForUpgrade = 0;
    if (s.writer) {
      // Holding the exclusive lock, or writing a commit back (then it holds
      // a shared lock, counted above): either way its work must be undone
      // or completed from the committed root. Its claim on the lock stays
      // until that is done, so that no reader comes in meanwhile.
      monitor->owner = 0;
      monitor->commitInProgress = 0;
      deadWriter = true;
    }
    if (s.concurrent && concurrentLock.isOpen()) concurrentLock->signal();
    // Wake-ups posted for its readers that none of them took: taken back, or
    // the next waiting reader would go in on one (it would find itself not
    // let in and wait on; a post that is not there any more is missed only
    // until that reader's next poll).
    for (int32_t k = 0; k < s.wakeups && readSem.isOpen(); k++) {
      if (!readSem->wait(0)) break;
    }
    std::memset(&s, 0, sizeof s);
  }
  if (!any) return false;
  monitor->lastRecoveryTick = os::GetTickCount();
  if (lostHandOver && monitor->owner == 0) {
    // Nobody holds the lock yet: it is taken back and handed anew below. A
    // live writer already woken by the old hand-over finds none and waits on,
    // so the live waiting writers are counted afresh from their slots.
    monitor->handedOver = 0;
    int32_t waiting = 0;
    for (int i = 0; i < dbMaxProcessSlots; i++) waiting += extension->slots[i].nWaitWriters;
    Store(monitor->nWaitWriters, waiting);
    Store(monitor->nWriters, 0);
  }
  if (deadWriter && accessType != dbReadOnly && accessType != dbConcurrentRead) {
    // Undo what the dead writer left half done; the lock is still held in its
    // name (nobody is admitted) until the file is consistent again.
    Store(monitor->nWriters, 1);
    if (fileGeneration != monitor->fileGeneration) remap();
    followImage();
    rollingBack = true;  // under the monitor lock: nothing here can be given up
    recovery();
    rollingBack = false;
    if (file.getMappedSize() != header->size) {
      // The dead writer had grown the file without telling the others: the
      // header now counts the grown part, so everyone maps it again.
      monitor->fileGeneration += 1;
      remap();
    }
    std::memset(dirtyPageBitmap, 0, dbDirtyPageBitmapSize);
    Store(monitor->curr, header->curr);
    monitor->transactionGeneration += 1;
    resetAllocationState();
  }
  if (deadWriter) Store(monitor->nWriters, 0);
  admitWaiters();
  return deadWriter;
}

void dbDatabase::waitAsReader() {
  // Let in when the slot's admissions change: a wake-up is only a hint (one
  // left over from a reader that died, or another reader's, wakes a reader
  // that is not let in yet; one taken by another is made up for by the poll).
  const int32_t seen = mySlot().admissions;
  unlockMonitor();
  signalDelayedCommit();
  uint32_t slice = std::max<uint32_t>(1, std::min(waitLockTimeout, kLivenessPollMs));
  for (;;) {
    const bool woken = readSem->wait(slice);
    if (woken && commitHook != nullptr) commitHook(10);
    if (!woken) signalDelayedCommit();  // a commit parked meanwhile is written back at once
    lockMonitor();
    if (woken && mySlot().wakeups > 0) mySlot().wakeups -= 1;
    if (!woken) reclaimDeadProcesses();
    if (mySlot().admissions != seen) break;
    unlockMonitor();
  }
  unlockMonitor();
}

void dbDatabase::waitOn(os::SharedSemaphore* sem) {
  uint32_t slice = std::max<uint32_t>(1, std::min(waitLockTimeout, kLivenessPollMs));
  while (!sem->wait(slice)) {
    signalDelayedCommit();  // a commit parked meanwhile is written back at once
    lockMonitor();
    reclaimDeadProcesses();
    unlockMonitor();
  }
}

void dbDatabase::followImage() {
  int rc = file.follow();
  if (rc != 0) handleError(FileError, "Failed to reopen database file", rc);
}

bool dbDatabase::remap() {
  // Every user maps the file when it opens; here the growth another process
  // made is mapped too. The generation is read first: a growth after it is
  // mapped by the next remap.
  uint32_t generation = __atomic_load_n(&monitor->fileGeneration, __ATOMIC_ACQUIRE);
  int rc = file.remap();
  if (rc == 0 && file.getMappedSize() < header->size) rc = EIO;
  if (rc != 0) {
    handleError(FileError, "Failed to reopen database file", rc);
    return false;
  }
  fileGeneration = generation;
  return true;
}

void dbDatabase::setIndexPointers() {
  // Read without the monitor lock by a reader admitted without it: the root
  // that `curr` names was complete before `curr` was stored. The old root's
  // count is read atomically: a committer whose transaction is durable lets
  // readers in while it still sets that count (writeBack).
  int c = __atomic_load_n(&monitor->curr, __ATOMIC_ACQUIRE);
  if (accessType == dbConcurrentRead) {
    currIndex = reinterpret_cast<offs_t*>(baseAddr + header->root[c].index);
    currIndexSize = committedIndexSize = __atomic_load_n(&header->root[c].indexUsed, __ATOMIC_RELAXED);
  } else {
    currIndex = reinterpret_cast<offs_t*>(baseAddr + header->root[1 - c].index);
    currIndexSize = header->root[1 - c].indexUsed;
    committedIndexSize = __atomic_load_n(&header->root[c].indexUsed, __ATOMIC_RELAXED);
  }
}

namespace {

// Counts a lock request in the monitor while it is under way (only with a
// commit delay: the delayed-commit thread writes back at once while any
// request waits).
class PendingBegin {
 public:
  PendingBegin(std::mutex& m, int32_t* counter) : m_(m), counter_(counter) {
    if (counter_ != nullptr) __atomic_add_fetch(counter_, 1, __ATOMIC_SEQ_CST);
  }
  ~PendingBegin() {
    if (counter_ != nullptr) {
      std::lock_guard<std::mutex> l(m_);
      __atomic_sub_fetch(counter_, 1, __ATOMIC_SEQ_CST);
    }
  }

 private:
  std::mutex& m_;
  int32_t* counter_;
};

}  // namespace

bool dbDatabase::beginTransaction(dbLockType type) {
  dbDatabaseThreadContext* ctx = getContext();
  std::unique_ptr<PendingBegin> pending;
  if (commitDelay != 0 && type != dbCommitLock) {
    std::lock_guard<std::mutex> l(pendingBeginsMutex);
    pending = std::make_unique<PendingBegin>(pendingBeginsMutex, &monitor->nPendingBegins);
    if (takeBackParked(ctx)) {
      // This thread goes on with the transaction it asked to commit: the
      // delay runs on from where it was.
      if (commitTimerStarted != 0) {
        // Counted in milliseconds: a thread that takes its commit back within
        // every second would otherwise never see the delay run out.
        uint32_t elapsed = os::TicksBetween(commitTimerStarted, os::GetTickCount());
        commitTimeout = commitTimeout > elapsed ? commitTimeout - elapsed : 0;
      }
      delayedCommitEvent->signal();
    }
  }
  if (accessType == dbConcurrentUpdate && type != dbCommitLock) {
    if (!ctx->concurrentId) {
      signalDelayedCommit();
      waitOn(concurrentLock.get());
      lockMonitor();
      mySlot().concurrent = 1;
      unlockMonitor();
      ctx->concurrentId = 1;
    }
  } else if (type == dbSharedLock) {
    if (ctx->writeAccess) {
      // A writer reads what it writes: its pointers hold (see below).
      if (fileGeneration == monitor->fileGeneration) return true;
    } else if (!ctx->readAccess) {
      // Admission without the monitor lock: the reader counts itself in its
      // process's slot, then looks for a writer's claim. While no writer
      // holds or waits for the lock, a lookup pays for two atomic
      // operations on its own slot instead of two rounds of the monitor's
      // shared mutex.
      int32_t* fast = &mySlot().fastReaders;
      __atomic_add_fetch(fast, 1, __ATOMIC_SEQ_CST);
      if (!writerClaims()) {
        ctx->readAccess = 1;
        ctx->fastRead = true;
        if (fileGeneration == __atomic_load_n(&monitor->fileGeneration, __ATOMIC_ACQUIRE)) {
          followImage();
          setIndexPointers();
          return true;
        }
        // The file grew: it is mapped again below, as for a reader admitted
        // under the lock.
      } else {
        // A writer holds or waits for the lock: step back (letting the
        // writer in if it waited for this reader) and queue under the lock.
        __atomic_sub_fetch(fast, 1, __ATOMIC_SEQ_CST);
        lockMonitor();
        admitWaiters();
        if (monitor->nWriters + monitor->nWaitWriters == 0) {
          monitor->nReaders += 1;
          mySlot().nReaders += 1;
          if (fileGeneration == monitor->fileGeneration) {
            followImage();
            setIndexPointers();
            unlockMonitor();
            ctx->readAccess = 1;
            return true;
          }
          unlockMonitor();
        } else {
          monitor->nWaitReaders += 1;
          mySlot().nWaitReaders += 1;
          waitAsReader();  // counted as a reader in the slot by whoever lets it in
        }
        ctx->readAccess = 1;
      }
    }
  } else if (ctx->writeAccess) {
    if (monitor->owner != ctx->threadId) handleError(LockRevoked);
    // Nobody else changes the index or the file while this thread writes,
    // so the pointers it set up hold (a growth of its own is followed at
    // once).
    if (fileGeneration == monitor->fileGeneration) return true;
  } else {
    dbAssert(accessType != dbReadOnly && accessType != dbConcurrentRead);
    lockMonitor();
    if (ctx->readAccess) {
      dbAssert(monitor->nWriters == 0);
      if (ctx->fastRead) {
        // An upgrade is decided among the readers the monitor counts.
        monitor->nReaders += 1;
        mySlot().nReaders += 1;
        __atomic_sub_fetch(&mySlot().fastReaders, 1, __ATOMIC_SEQ_CST);
        ctx->fastRead = false;
      }
      // The claim comes first, then the count of readers that came in
      // without the lock (see fastReaderCount).
      bool alone = false;
      if (monitor->nReaders == 1) {
        Store(monitor->nWriters, 1);
        alone = fastReaderCount() == 0;
      }
      if (alone) {
        monitor->nReaders = 0;
        mySlot().nReaders -= 1;
        mySlot().writer = 1;
      } else {
        if (monitor->waitForUpgrade) {
          unlockMonitor();
          handleError(Deadlock);
          return false;
        }
        monitor->waitForUpgrade = 1;
        Store(monitor->nWaitWriters, monitor->nWaitWriters + 1);
        Store(monitor->nWriters, 0);
        mySlot().nWaitWriters += 1;
        mySlot().upgrading = 1;
        unlockMonitor();
        signalDelayedCommit();
        // A wake-up left over from a hand-over that was taken back (its
        // recipient died) hands nothing: the reader waits on.
        for (;;) {
          waitOn(upgradeSem.get());
          if (commitHook != nullptr) commitHook(9);
          lockMonitor();
          if (!monitor->waitForUpgrade) break;
          unlockMonitor();
        }
        mySlot().nWaitWriters -= 1;
        mySlot().upgrading = 0;
        mySlot().nReaders -= 1;
        mySlot().writer = 1;
      }
      ctx->readAccess = 0;
    } else {
      bool claimed = monitor->nWriters == 0 && monitor->nReaders == 0;
      if (claimed) Store(monitor->nWriters, 1);
      bool free = claimed && fastReaderCount() == 0;
      if (free) {
        mySlot().writer = 1;
      } else {
        // Readers still inside: the claim waits in nWaitWriters (set before
        // a tentative nWriters is taken back), and the last of them admits it.
        Store(monitor->nWaitWriters, monitor->nWaitWriters + 1);
        if (claimed) Store(monitor->nWriters, 0);
        mySlot().nWaitWriters += 1;
        unlockMonitor();
        signalDelayedCommit();
        // A wake-up left over from a hand-over that was taken back (its
        // recipient died) hands nothing: the writer waits on, still counted.
        for (;;) {
          waitOn(writeSem.get());
          if (commitHook != nullptr) commitHook(8);
          lockMonitor();
          if (monitor->handedOver) break;
          unlockMonitor();
        }
        monitor->handedOver = 0;
        mySlot().nWaitWriters -= 1;
        mySlot().writer = 1;
      }
    }
    monitor->owner = ctx->threadId;
    unlockMonitor();
    ctx->writeAccess = 1;
  }
  if (type == dbCommitLock) return true;

  if (fileGeneration != monitor->fileGeneration && !remap()) {
    endTransaction(ctx);
    return false;
  }
  // What differs between the file and the image lies in the chunks taken:
  // they are mapped from the image before anything is read, and a writer
  // holds the header's chunk before it writes anything.
  followImage();
  if (ctx->writeAccess || ctx->concurrentId) writable(header, sizeof(dbHeader));
  lockMonitor();
  setIndexPointers();
  if ((ctx->writeAccess || ctx->concurrentId) &&
      monitor->transactionGeneration != lastSeenTransactionGeneration) {
    // Another process committed or rolled back: the free-run bounds and the
    // allocation cursors of this process describe a bitmap that is gone.
    resetAllocationState();
    lastSeenTransactionGeneration = monitor->transactionGeneration;
  }
  unlockMonitor();
  return true;
}

void dbDatabase::resetCursors(dbDatabaseThreadContext* ctx) {
  while (!ctx->cursors.isEmpty()) {
    dbL2List* first = ctx->cursors.next;
    static_cast<dbContextCursor*>(first)->reset();
    if (ctx->cursors.next == first) first->unlink();
  }
}

void dbDatabase::endTransaction(dbDatabaseThreadContext* ctx) {
  resetCursors(ctx);
  if (ctx->writeAccess) {
    lockMonitor();
    monitor->owner = 0;
    mySlot().writer = 0;
    dbAssert(monitor->nWriters == 1 && !monitor->waitForUpgrade);
    if (monitor->nWaitWriters > 0) {
      // The lock passes to a waiting writer: nWriters stays.
      Store(monitor->nWaitWriters, monitor->nWaitWriters - 1);
      monitor->handedOver = 1;
      writeSem->signal();
    } else {
      Store(monitor->nWriters, 0);
      admitWaitingReaders();
    }
    unlockMonitor();
  } else if (ctx->fastRead) {
    endFastRead(ctx);
  } else if (ctx->readAccess) {
    lockMonitor();
    monitor->nReaders -= 1;
    mySlot().nReaders -= 1;
    dbAssert(monitor->nWriters == 0);
    admitWaiters();
    unlockMonitor();
  }
  ctx->readAccess = 0;
  ctx->writeAccess = 0;
  if (ctx->concurrentId) {
    ctx->concurrentId = 0;
    lockMonitor();
    mySlot().concurrent = 0;
    unlockMonitor();
    concurrentLock->signal();
  }
}

void dbDatabase::endFastRead(dbDatabaseThreadContext* ctx) {
  ctx->fastRead = false;
  __atomic_sub_fetch(&mySlot().fastReaders, 1, __ATOMIC_SEQ_CST);
  // A writer that claimed the lock while this reader was inside waits for
  // the readers to leave.
  if (!writerClaims()) return;
  lockMonitor();
  admitWaiters();
  unlockMonitor();
}

void dbDatabase::commit() {
  dbDatabaseThreadContext* ctx = threadContext.get();
  if (ctx == nullptr || !opened) return;
  if (commitDelay != 0) {
    // The delay's thread may be writing this thread's parked commit back in
    // its name: the context is this thread's again once it has finished.
    std::lock_guard<std::mutex> l(pendingBeginsMutex);
    if (ctx->commitDelayed) return;
  }
  if (ctx->writeAccess && monitor->owner != ctx->threadId) handleError(LockRevoked);
  // Without changes of this process there is nothing to write back, whatever
  // the monitor says: a read transaction ends without looking at it.
  bool work = false;
  // Only the thread that may write looks at `modified`: readers let in while
  // a committer finishes would otherwise read it as the committer clears it.
  if ((ctx->writeAccess || ctx->concurrentId) && modified) {
    lockMonitor();
    work = !monitor->commitInProgress && (ctx->writeAccess || ctx->concurrentId);
    unlockMonitor();
  }
  if (work) {
    if (!ctx->writeAccess) beginTransaction(ctx->concurrentId ? dbCommitLock : dbExclusiveLock);
    if (commitDelay != 0) {
      // The transaction is over for this thread: its cursors are let go here,
      // as an undelayed commit does, not later by the delay's thread while
      // this one may still use them.
      resetCursors(ctx);
      std::lock_guard<std::mutex> l(commitTimerMutex);
      // A wake-up left over from earlier waiters must not cut this delay
      // short; waiters signal again while they wait.
      delayedCommitEvent->reset();
      {
        // Handed over under the lock the delay's thread takes it with, so
        // that all this thread did with its context (its cursors included)
        // comes before the write-back in its name.
        std::lock_guard<std::mutex> p(pendingBeginsMutex);
        parkedContext = ctx;
        monitor->parkedCommit = 1;
        ctx->commitDelayed = true;
      }
      commitTimerRequested = true;
      commitTimerCv.notify_all();
      return;
    }
    writeBack(ctx);
  } else if (ctx->readAccess || ctx->writeAccess || ctx->concurrentId) {
    endTransaction(ctx);
  }
}

void dbDatabase::writeBack(dbDatabaseThreadContext* ctx) {
  auto step = [this](int n) {
    if (commitHook != nullptr) commitHook(n);
  };
  const int c = header->curr;
  const int w = 1 - c;
  dbRoot& wr = header->root[w];
  dbRoot& cr = header->root[c];
  const offs_t* committed = committedIndex();
  // The counts this commit works with, taken while nobody else may set them:
  // once the transaction is durable, readers of this process come in and set
  // the process's index pointers and counts (setIndexPointers) from the
  // header, which by then says the new committed count for both, while the
  // next working index is still prepared from these.
  const uint32_t used = currIndexSize;
  const uint32_t committedUsed = committedIndexSize;

  if (wr.indexSize > cr.indexSize) {
    // Written (and marked) when it becomes the next working index below.
    offs_t shadow = allocateSpace(size_t(uint64_t(wr.indexSize) * sizeof(offs_t)));
    wr.shadowIndex = shadow;
    wr.shadowIndexSize = wr.indexSize;
    deallocate(cr.index, size_t(uint64_t(cr.indexSize) * sizeof(offs_t)));
  } else {
    // The committed index becomes the next working one after the commit
    // point, where nothing can be given up any more: the parts of it written
    // then are taken into the image now (a full /dev/shm refuses the
    // transaction here, as a full disk would).
    const offs_t* next = committed;
    const uint32_t pages = (committedUsed + dbHandlesPerPage - 1) / dbHandlesPerPage;
    for (uint32_t p = 0; p < pages; p++) {
      if (!(dirtyPageBitmap[p >> 5] & (1u << (p & 31)))) continue;
      const uint32_t from = p * dbHandlesPerPage;
      const uint32_t end = std::min<uint32_t>(from + dbHandlesPerPage, committedUsed);
      writable(next + from, size_t(end - from) * sizeof(offs_t));
    }
    if (used > committedUsed) writable(next + committedUsed, size_t(used - committedUsed) * sizeof(offs_t));
  }
  lockMonitor();
  dbAssert(ctx->writeAccess);
  monitor->commitInProgress = 1;
  mySlot().writer = 2;
  unlockMonitor();

  // Free the committed versions that this transaction replaced. Their bitmap
  // pages were made writable when the objects were first written, so nothing
  // here allocates.
  step(1);
  uint32_t nPages = (committedUsed + dbHandlesPerPage - 1) / dbHandlesPerPage;
  for (uint32_t p = 0; p < nPages; p++) {
    if (!(dirtyPageBitmap[p >> 5] & (1u << (p & 31)))) continue;
    uint32_t end = std::min<uint32_t>((p + 1) * dbHandlesPerPage, committedUsed);
    for (uint32_t i = p * dbHandlesPerPage; i < end; i += kEntryBlock) {
      // A changed page holds few changed entries: unchanged blocks are
      // passed over whole.
      uint32_t blockEnd = std::min<uint32_t>(i + kEntryBlock, end);
      if (std::memcmp(currIndex + i, committed + i, (blockEnd - i) * sizeof(offs_t)) == 0) continue;
      for (uint32_t k = i; k < blockEnd; k++) {
        offs_t old = committed[k];
        if (currIndex[k] != old && !(old & dbFreeHandleMarker))
          deallocate(old & ~dbInternalObjectMarker, objectSize(old));
      }
    }
  }
  step(2);
  // Only the pages this transaction (or an earlier user's work not yet
  // written) changed go to the file. The header's page is left out: the root
  // switch below writes it anyway, and the working root it holds matters only
  // once `curr` names it, so both reach the disk in that one write.
  int rc = file.writeObjects();
  if (rc == 0) rc = file.sync();
  if (rc != 0) handleError(FileError, "Failed to write database file", rc);

  // The commit point: one word. Everything it makes current is on disk. From
  // here every user of the image sees the new root; the file names it once
  // the header's page is on disk (a user still attached when this process
  // dies in between writes the header for it, in recovery).
  step(3);
  lockMonitor();
  while (monitor->backupInProgress) {
    unlockMonitor();
    backupCompletedEvent->wait();
    lockMonitor();
  }
  header->curr = w;
  unlockMonitor();
  step(7);
  rc = file.flushHeader();
  if (rc != 0) handleError(FileError, "Failed to write database file", rc);
  step(4);

  // The transaction is durable: readers may come in (they read the new
  // committed state) while the next working root is prepared.
  lockMonitor();
  monitor->nReaders += 1;
  Store(monitor->nWriters, monitor->nWriters - 1);
  monitor->owner = 0;
  mySlot().nReaders += 1;  // still marked as committing until the next root is ready
  if (accessType == dbConcurrentUpdate) Store(monitor->curr, w);
  admitWaitingReaders();
  unlockMonitor();
  ctx->writeAccess = 0;
  ctx->readAccess = 1;

  // Prepare the next working root (the old committed one).
  offs_t* work = reinterpret_cast<offs_t*>(baseAddr + wr.index);
  __atomic_store_n(&cr.indexUsed, uint32_t(used), __ATOMIC_RELAXED);
  cr.freeList = wr.freeList;
  // What this writes belongs to the working state: it reaches the file with
  // the next commit, or when the last user closes.
  markWritten(header, sizeof(dbHeader));
  if (cr.indexSize != wr.indexSize) {
    cr.index = wr.shadowIndex;
    cr.indexSize = wr.shadowIndexSize;
    cr.shadowIndex = wr.index;
    cr.shadowIndexSize = wr.indexSize;
    if (used != 0) writable(baseAddr + cr.index, size_t(used) * sizeof(offs_t));
    std::memcpy(baseAddr + cr.index, work, size_t(used) * sizeof(offs_t));
    if (used != 0) markWritten(baseAddr + cr.index, size_t(used) * sizeof(offs_t));
    std::memset(dirtyPageBitmap, 0, dbDirtyPageBitmapSize);
  } else {
    offs_t* next = reinterpret_cast<offs_t*>(baseAddr + cr.index);
    for (uint32_t p = 0; p < nPages; p++) {
      if (!(dirtyPageBitmap[p >> 5] & (1u << (p & 31)))) continue;
      uint32_t from = p * dbHandlesPerPage;
      uint32_t end = std::min<uint32_t>(from + dbHandlesPerPage, committedUsed);
      dirtyPageBitmap[p >> 5] &= ~(1u << (p & 31));
      // An object that moves at every commit (a bitmap page, say) takes
      // turns between two places, so the next index often holds its entry
      // already: a page that does not change is not written again.
      size_t bytes = size_t(end - from) * sizeof(offs_t);
      if (std::memcmp(next + from, work + from, bytes) == 0) continue;
      writable(next + from, bytes);
      std::memcpy(next + from, work + from, bytes);
      markWritten(next + from, bytes);
    }
    if (used > committedUsed) {
      writable(next + committedUsed, size_t(used - committedUsed) * sizeof(offs_t));
      std::memcpy(next + committedUsed, work + committedUsed, size_t(used - committedUsed) * sizeof(offs_t));
      markWritten(next + committedUsed, size_t(used - committedUsed) * sizeof(offs_t));
    }
    // Only ids the working index can hold were marked: clearing the words for
    // its capacity is enough, and spares a 128 KiB clear at every commit.
    size_t words = (size_t(wr.indexSize) + dbHandlesPerPage * 32 - 1) / (dbHandlesPerPage * 32);
    std::memset(dirtyPageBitmap, 0, std::min(words * sizeof(uint32_t), dbDirtyPageBitmapSize));
  }
  step(5);

  lockMonitor();
  modified = false;
  monitor->pendingChanges = 0;
  monitor->commitInProgress = 0;
  mySlot().writer = 0;
  if (accessType != dbConcurrentUpdate) Store(monitor->curr, w);
  monitor->transactionGeneration += 1;
  lastSeenTransactionGeneration = monitor->transactionGeneration;
  setIndexPointers();
  unlockMonitor();
  endTransaction(ctx);
}

void dbDatabase::rollback() {
  dbDatabaseThreadContext* ctx = getContext();
  if (commitDelay != 0 && !writingParkedCommit) {
    // A parked commit of this thread is taken back and rolled back with the
    // rest; one being written back is waited for.
    std::lock_guard<std::mutex> l(pendingBeginsMutex);
    takeBackParked(ctx);
  }
  if ((!ctx->writeAccess && !ctx->concurrentId) || !modified) {
    if (opened && (ctx->readAccess || ctx->writeAccess || ctx->concurrentId)) endTransaction(ctx);
    return;
  }
  if (!ctx->writeAccess) beginTransaction(dbCommitLock);
  // What cannot be had here ends the program (see fileFailed).
  // The flag is the process's: it is let go while the lock is still held, so
  // that the next writer's rollback never finds it cleared under it.
  struct RollingBack {
    bool& flag;
    bool held = true;
    ~RollingBack() { end(); }
    void end() {
      if (held) flag = false;
      held = false;
    }
  } rollingBackScope{rollingBack = true};
  const int c = header->curr;
  dbRoot& cr = header->root[c];
  dbRoot& wr = header->root[1 - c];
  resetAllocationState();
  pendingAllocations.clear();  // any that a refusal broke off
  const offs_t* committed = committedIndex();
  offs_t* shadow = reinterpret_cast<offs_t*>(baseAddr + cr.shadowIndex);
  // Only the working state changes: the marks take it to the file with the
  // next commit, or when the last user closes. A page that holds the
  // committed entries still is left alone: its chunk may never have been
  // taken into the image, and taking it now could find no room (a rollback
  // that a full /dev/shm began must not need any).
  auto restore = [&](size_t from, size_t end) {
    const size_t bytes = (end - from) * sizeof(offs_t);
    if (std::memcmp(shadow + from, committed + from, bytes) == 0) return;
    writable(shadow + from, bytes);
    std::memcpy(shadow + from, committed + from, bytes);
    markWritten(shadow + from, bytes);
  };
  if (wr.index != cr.shadowIndex) {
    size_t n = (size_t(cr.indexUsed) + dbHandlesPerPage - 1) / dbHandlesPerPage * dbHandlesPerPage;
    n = std::min<size_t>(n, cr.shadowIndexSize);
    for (size_t from = 0; from < n; from += dbHandlesPerPage)
      restore(from, std::min<size_t>(from + dbHandlesPerPage, n));
  } else {
    uint32_t nPages = (cr.shadowIndexSize + dbHandlesPerPage - 1) / dbHandlesPerPage;
    for (uint32_t p = 0; p < nPages; p++) {
      if (!(dirtyPageBitmap[p >> 5] & (1u << (p & 31)))) continue;
      size_t from = size_t(p) * dbHandlesPerPage;
      size_t end = std::min<size_t>(from + dbHandlesPerPage, std::min(cr.indexSize, cr.shadowIndexSize));
      if (end > from) restore(from, end);
    }
  }
  wr.index = cr.shadowIndex;
  wr.indexSize = cr.shadowIndexSize;
  wr.shadowIndex = cr.index;
  wr.shadowIndexSize = cr.indexSize;
  wr.indexUsed = cr.indexUsed;
  wr.freeList = cr.freeList;
  markWritten(header, sizeof(dbHeader));
  std::memset(dirtyPageBitmap, 0, dbDirtyPageBitmapSize);
  lockMonitor();
  modified = false;
  monitor->pendingChanges = 0;
  monitor->transactionGeneration += 1;
  lastSeenTransactionGeneration = monitor->transactionGeneration;
  currIndex = shadow;
  currIndexSize = committedIndexSize = cr.indexUsed;
  unlockMonitor();
  repairChains();
  rollingBackScope.end();
  if (opened) endTransaction(ctx);
}

void dbDatabase::notifyCursors(oid_t id, bool removed) {
  dbDatabaseThreadContext* ctx = getContext();
  for (dbL2List* l = ctx->cursors.next; l != &ctx->cursors;) {
    dbL2List* next = l->next;
    static_cast<dbContextCursor*>(l)->onRecordChanged(id, removed);
    l = next;
  }
}

void dbDatabase::delayedCommitLoop() {
  auto writeParked = [this] {
    std::lock_guard<std::mutex> l(pendingBeginsMutex);
    if (parkedContext == nullptr) return;
    commitTimeout = uint64_t(commitDelay) * 1000;
    writeParkedBack();
  };
  std::unique_lock<std::mutex> lk(commitTimerMutex);
  delayedCommitStarted = true;
  commitTimerCv.notify_all();
  for (;;) {
    commitTimerCv.wait(lk, [this] { return commitTimerRequested || stopDelayedCommit; });
    if (stopDelayedCommit) return;
    commitTimerRequested = false;
    lk.unlock();
    // The timer's start and the time left are shared with a parked thread
    // that takes its commit back (beginTransaction): both under its lock.
    int32_t pendingBegins;
    uint64_t timeout = 0;
    {
      std::lock_guard<std::mutex> l(pendingBeginsMutex);
      pendingBegins = __atomic_load_n(&monitor->nPendingBegins, __ATOMIC_SEQ_CST);
      if (pendingBegins == 0) {
        commitTimerStarted = os::GetTickCount() | 1;
        timeout = commitTimeout;
      }
    }
    if (pendingBegins == 0) {
      delayedCommitEvent->wait(uint32_t(std::min<uint64_t>(timeout, os::kInfinite - 1)));
      delayedCommitEvent->reset();
      std::lock_guard<std::mutex> l(pendingBeginsMutex);
      commitTimerStarted = 0;
    }
    writeParked();
    lk.lock();
  }
}

void dbDatabase::stopDelayedCommitThread() {
  if (!delayedCommitThread.joinable()) return;
  {
    std::lock_guard<std::mutex> l(commitTimerMutex);
    stopDelayedCommit = true;
  }
  commitTimerCv.notify_all();
  delayedCommitEvent->signal();
  delayedCommitThread.join();
  // What is still parked is written back here, in the name of its thread.
  std::lock_guard<std::mutex> l(pendingBeginsMutex);
  writeParkedBack();
}

bool dbDatabase::takeBackParked(dbDatabaseThreadContext* ctx) {
  if (parkedContext != ctx) return false;
  parkedContext = nullptr;
  monitor->parkedCommit = 0;
  ctx->commitDelayed = false;
  return true;
}

void dbDatabase::writeParkedBack() {
  dbDatabaseThreadContext* ctx = parkedContext;
  if (ctx == nullptr) return;
  parkedContext = nullptr;
  monitor->parkedCommit = 0;
  // In the name of the parked thread; this thread's own context, and the
  // flags, are as they were however the write-back ends.
  struct InTheNameOf {
    dbThreadContext<dbDatabaseThreadContext>& slot;
    dbDatabaseThreadContext* ctx;
    dbDatabaseThreadContext* own = slot.get();
    InTheNameOf(dbThreadContext<dbDatabaseThreadContext>& s, dbDatabaseThreadContext* c) : slot(s), ctx(c) {
      slot.set(ctx);
      writingParkedCommit = true;
    }
    ~InTheNameOf() {
      writingParkedCommit = false;
      ctx->commitDelayed = false;
      slot.set(own);
    }
  } scope(threadContext, ctx);
  try {
    writeBack(ctx);
  } catch (const dbSpaceError&) {
    // Rolled back and reported through the error hook: nobody here to tell.
  } catch (...) {
    // What a handler threw when it was told of a shortage: the transaction
    // had been rolled back and its lock let go first, and nobody here is
    // there to catch it. Thrown later than that, it goes on.
    if (ctx->writeAccess || ctx->readAccess) throw;
  }
}
