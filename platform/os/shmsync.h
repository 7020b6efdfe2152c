// Process-shared memory and the synchronisation objects that live in it.
//
// Objects are named; a name becomes a POSIX shared-memory name (one leading
// "/", no other "/"). Unlike kernel objects that die with their last user,
// these persist after every user has gone, so whoever lays out shared state
// must (re)initialise the objects in it while nobody else is attached; callers
// decide that with a presence lock (see filelock.h).
//
// The mutexes are robust: when a holder dies, the next locker is told so and
// the mutex becomes usable again, so a crash never blocks the others forever.
// Timed waits run on the monotonic clock.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Permissions of a shared object or lock file that is made: readable and
// writable by its owner alone, unless its user says whom else it serves.
constexpr uint32_t kOwnerOnly = 0600;

// Opens `path`, creating it with exactly `mode` when it is not there (the
// process's umask notwithstanding); `flags` as for open(2), without O_CREAT.
// Returns the descriptor, or -1 with errno set.
int OpenOrCreate(const std::string& path, int flags, uint32_t mode);

// "/" + name, with every "/" of the name replaced and the length kept legal.
std::string SharedObjectName(const std::string& name);

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the object (with exactly the permissions `mode`) or opens the
  // existing one, makes it at least `size` bytes long (new bytes are zero)
  // and maps it for reading and writing. Returns 0 or an errno value.
  // The memory of a made object is taken at once: a full /dev/shm is ENOSPC
  // here, never a fault when the object is first written.
  int open(const std::string& name, size_t size, uint32_t mode = kOwnerOnly);
  // Makes the object anew, `size` bytes of zeros, with exactly the
  // permissions `mode`: whatever was under the name is dropped first. Fails
  // when the name cannot be taken.
  int create(const std::string& name, size_t size, uint32_t mode = kOwnerOnly);
  // Maps the existing object, which must be exactly `size` bytes long
  // (EINVAL when it is not: somebody else laid it out differently).
  int join(const std::string& name, size_t size);
  void close();
  void* address() const { return addr_; }
  size_t size() const { return size_; }
  // Removes the name (mappings already made stay valid).
  static void remove(const std::string& name);

 private:
  int map(int fd, size_t size);
  void* addr_ = nullptr;
  size_t size_ = 0;
};

// A mutex placed in shared memory.
struct SharedMutex {
  pthread_mutex_t mutex;

  // Only while nobody else uses it.
  void init();
  // Returns true when the previous holder died while holding it: the caller
  // then owns the mutex and must treat the state it guards as suspect.
  bool lock();
  void unlock();
};

// A counting semaphore placed in shared memory.
struct SharedSemaphore {
  sem_t sem;

  void init(unsigned initial);
  // Waits `ms` milliseconds at most (kInfinite: no limit); true when signalled.
  bool wait(uint32_t ms = kInfinite);
  void signal(unsigned n = 1);
  // Takes every pending count without waiting.
  void drain();
};

// A manual-reset event placed in shared memory.
struct SharedEvent {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int32_t signaled;

  void init(bool initiallySignaled);
  bool wait(uint32_t ms = kInfinite);
  void signal();
  void reset();
};

// One named shared object of type T.
template <typename T>
class NamedShared {
 public:
  int open(const std::string& name, uint32_t mode = kOwnerOnly) { return mem_.open(name, sizeof(T), mode); }
  int create(const std::string& name, uint32_t mode = kOwnerOnly) {
    return mem_.create(name, sizeof(T), mode);
  }
  int join(const std::string& name) { return mem_.join(name, sizeof(T)); }
  void close() { mem_.close(); }
  bool isOpen() const { return mem_.address() != nullptr; }
  T* get() const { return static_cast<T*>(mem_.address()); }
  T* operator->() const { return get(); }

 private:
  SharedMemory mem_;
};

}  // namespace os
