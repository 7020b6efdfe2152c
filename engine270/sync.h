// Synchronisation wrappers the engine's locking and worker threads are written
// against, and the engine's assertion. Process-shared objects come from
// platform/os; what is here is process-local.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/os/threadlocal.h"

namespace engine {
[[noreturn]] void assertionFailed(const char* expr, const char* file, int line);
}

// An internal consistency check: names the expression, the unit and the line,
// then ends the program. Always compiled in: a broken invariant in a shared
// file must never be written on.
#define dbAssert(expr) ((expr) ? (void)0 : engine::assertionFailed(#expr, __FILE__, __LINE__))

// A recursive lock (a thread may enter it again while it holds it).
class dbMutex {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  std::recursive_mutex& native() { return mutex_; }

 private:
  std::recursive_mutex mutex_;
};

// Holds a dbMutex for the lifetime of the object.
class dbCriticalSection {
 public:
  explicit dbCriticalSection(dbMutex& m) : mutex_(m) { mutex_.lock(); }
  ~dbCriticalSection() { mutex_.unlock(); }
  dbCriticalSection(const dbCriticalSection&) = delete;
  dbCriticalSection& operator=(const dbCriticalSection&) = delete;

 private:
  dbMutex& mutex_;
};

// A process-local counting semaphore whose wait gives up a dbMutex meanwhile.
class dbSemaphore {
 public:
  void open(unsigned initCount = 0) { count_ = initCount; }
  void wait(dbMutex& m);
  void signal(unsigned inc = 1);

 private:
  std::condition_variable_any cond_;
  unsigned count_ = 0;
};

// A process-local manual-reset event.
class dbEvent {
 public:
  void open(bool signaled = false) { signaled_ = signaled; }
  // Waits while holding `m` (given up during the wait).
  void wait(dbMutex& m);
  // Waits at most `ms` milliseconds; true when signalled.
  bool wait(dbMutex& m, uint32_t ms);
  void signal();
  void reset();

 private:
  std::condition_variable_any cond_;
  bool signaled_ = false;
};

// A thread started at once; joined when the object goes.
class dbThread {
 public:
  dbThread() = default;
  ~dbThread() { join(); }
  void create(std::function<void()> routine) { thread_ = std::thread(std::move(routine)); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// A word of a process-local object that threads read and set without a
// common lock: the readers of a database admitted without the monitor lock
// set its index pointers while other threads read them. A store releases and
// a load acquires, so what a thread finds through a pointer it loads (the
// entries of an index another thread prepared) is complete; on x86 both are
// plain moves. Reads and writes look like those of a plain T.
template <typename T>
class dbSharedWord {
 public:
  dbSharedWord(T value = T()) : value_(value) {}
  dbSharedWord(const dbSharedWord&) = delete;
  operator T() const { return value_.load(std::memory_order_acquire); }
  dbSharedWord& operator=(T value) {
    value_.store(value, std::memory_order_release);
    return *this;
  }
  dbSharedWord& operator=(const dbSharedWord& other) { return *this = T(other); }
  // Only a thread that holds the exclusive lock changes a word this way.
  dbSharedWord& operator+=(T by) { return *this = T(*this) + by; }

 private:
  std::atomic<T> value_;
};

// A thread-local slot holding a T* per thread. Each thread also remembers
// the last slot it read and that slot's value, so that the slot a thread uses
// over and over (one database, a read transaction per lookup) costs a compare
// instead of a lookup of the slot. Slots are told apart by a serial number
// that no later slot reuses, even at the same address.
template <typename T>
class dbThreadContext {
 public:
  T* get() const {
    Last& last = lastUsed();
    if (last.serial == serial_) return static_cast<T*>(last.value);
    T* value = static_cast<T*>(slot_.get());
    last = {serial_, value};
    return value;
  }
  void set(T* value) {
    slot_.set(value);
    lastUsed() = {serial_, value};
  }

 private:
  struct Last {
    uint64_t serial = 0;
    void* value = nullptr;
  };
  static Last& lastUsed() {
    static thread_local Last last;
    return last;
  }
  static uint64_t nextSerial() {
    static std::atomic<uint64_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  os::ThreadLocalSlot slot_;
  const uint64_t serial_ = nextSerial();
};
