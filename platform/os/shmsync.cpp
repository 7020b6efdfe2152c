#include "platform/os/shmsync.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace os {

namespace {

[[noreturn]] void Fatal(const char* what, int rc) {
  std::fprintf(stderr, "%s failed: %d\n", what, rc);
  std::abort();
}

timespec Deadline(uint32_t ms) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += long(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

void InitRobustMutex(pthread_mutex_t* m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  int rc = pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) Fatal("pthread_mutex_init", rc);
}

// Locks a robust mutex; true when its holder had died.
bool LockRobust(pthread_mutex_t* m) {
  int rc = pthread_mutex_lock(m);
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(m);
    return true;
  }
  if (rc != 0) Fatal("pthread_mutex_lock", rc);
  return false;
}

// The mode asked for at creation passes through the umask: set it again on
// the new object, so that it is exactly what the caller decided.
int CreatedWithMode(int fd, uint32_t mode) {
  if (fd >= 0 && fchmod(fd, mode_t(mode)) != 0) {
    int rc = errno;
    ::close(fd);
    errno = rc;
    return -1;
  }
  return fd;
}

// Exclusive creation first, so that only the creator sets the mode; an
// object that another made meanwhile is opened as it is.
template <typename Open>
int OpenOrCreateWith(Open open, int flags, uint32_t mode) {
  for (;;) {
    int fd = open(flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) return CreatedWithMode(fd, mode);
    if (errno != EEXIST) return -1;
    fd = open(flags, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Removed between the two calls: try to make it again.
  }
}

// Gives the object `size` bytes whose memory is taken now: an object only
// sized would get its pages when they are first touched, and on a full
// /dev/shm that touch is a SIGBUS; here it is ENOSPC.
int Reserve(int fd, size_t size) {
  int rc = posix_fallocate(fd, 0, off_t(size));
  // Where the system has no fallocate for it, sizing is what can be had.
  struct stat st {};
  if ((rc == EOPNOTSUPP || rc == EINVAL) && fstat(fd, &st) == 0)
    rc = size_t(st.st_size) >= size || ftruncate(fd, off_t(size)) == 0 ? 0 : errno;
  return rc;
}

}  // namespace

int OpenOrCreate(const std::string& path, int flags, uint32_t mode) {
  return OpenOrCreateWith([&](int f, uint32_t m) { return ::open(path.c_str(), f, mode_t(m)); }, flags, mode);
}

std::string SharedObjectName(const std::string& name) {
  std::string out = "/";
  for (char c : name) out += (c == '/') ? '_' : c;
  if (out.size() <= NAME_MAX) return out;
  // Cut to the limit, two long names that differ only in their ends would
  // meet in one object: the end becomes a hash of the whole name.
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char tail[18];
  std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
  out.resize(NAME_MAX - (sizeof tail - 1));
  return out + tail;
}

SharedMemory::~SharedMemory() {
  close();
}

int SharedMemory::open(const std::string& name, size_t size, uint32_t mode) {
  close();
  const std::string n = SharedObjectName(name);
  int fd = OpenOrCreateWith([&](int f, uint32_t m) { return shm_open(n.c_str(), f, mode_t(m)); },
                            O_RDWR | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int rc = Reserve(fd, size);  // never shrinks what another made longer
  if (rc != 0) {
    ::close(fd);
    return rc;
  }
  return map(fd, size);
}

int SharedMemory::create(const std::string& name, size_t size, uint32_t mode) {
  close();
  const std::string n = SharedObjectName(name);
  shm_unlink(n.c_str());
  int fd = shm_open(n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
  if (fd < 0) return errno;
  if (CreatedWithMode(fd, mode) < 0) {
    int rc = errno;
    shm_unlink(n.c_str());
    return rc;
  }
  if (int rc = Reserve(fd, size); rc != 0) {
    ::close(fd);
    shm_unlink(n.c_str());
    return rc;
  }
  return map(fd, size);
}

int SharedMemory::join(const std::string& name, size_t size) {
  close();
  int fd = shm_open(SharedObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct stat st {};
  int rc = fstat(fd, &st) != 0 ? errno : size_t(st.st_size) != size ? EINVAL : 0;
  if (rc != 0) {
    ::close(fd);
    return rc;
  }
  return map(fd, size);
}

int SharedMemory::map(int fd, size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int rc = errno;
  ::close(fd);
  if (p == MAP_FAILED) return rc;
  addr_ = p;
  size_ = size;
  return 0;
}

void SharedMemory::close() {
  if (addr_ != nullptr) munmap(addr_, size_);
  addr_ = nullptr;
  size_ = 0;
}

void SharedMemory::remove(const std::string& name) {
  shm_unlink(SharedObjectName(name).c_str());
}

void SharedMutex::init() {
  InitRobustMutex(&mutex);
}

bool SharedMutex::lock() {
  return LockRobust(&mutex);
}

void SharedMutex::unlock() {
  pthread_mutex_unlock(&mutex);
}

void SharedSemaphore::init(unsigned initial) {
  if (sem_init(&sem, 1, initial) != 0) Fatal("sem_init", errno);
}

bool SharedSemaphore::wait(uint32_t ms) {
  if (ms == kInfinite) {
    while (sem_wait(&sem) != 0) {
      if (errno != EINTR) Fatal("sem_wait", errno);
    }
    return true;
  }
  timespec deadline = Deadline(ms);
  while (sem_clockwait(&sem, CLOCK_MONOTONIC, &deadline) != 0) {
    if (errno == ETIMEDOUT) return false;
    if (errno != EINTR) Fatal("sem_clockwait", errno);
  }
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer does not know this wait: it is told that the thread
  // now sees what the matching post published, as it is for sem_wait.
  __tsan_acquire(&sem);
#endif
  return true;
}

void SharedSemaphore::signal(unsigned n) {
  while (n-- > 0) sem_post(&sem);
}

void SharedSemaphore::drain() {
  while (sem_trywait(&sem) == 0) {
  }
}

void SharedEvent::init(bool initiallySignaled) {
  InitRobustMutex(&mutex);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(&cond, &attr);
  pthread_condattr_destroy(&attr);
  if (rc != 0) Fatal("pthread_cond_init", rc);
  signaled = initiallySignaled ? 1 : 0;
}

bool SharedEvent::wait(uint32_t ms) {
  timespec deadline = Deadline(ms == kInfinite ? 0 : ms);
  LockRobust(&mutex);
  int rc = 0;
  while (signaled == 0 && rc != ETIMEDOUT) {
    rc =
        ms == kInfinite ? pthread_cond_wait(&cond, &mutex) : pthread_cond_timedwait(&cond, &mutex, &deadline);
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&mutex);
      rc = 0;
    }
  }
  bool result = signaled != 0;
  pthread_mutex_unlock(&mutex);
  return result;
}

void SharedEvent::signal() {
  LockRobust(&mutex);
  signaled = 1;
  pthread_cond_broadcast(&cond);
  pthread_mutex_unlock(&mutex);
}

void SharedEvent::reset() {
  LockRobust(&mutex);
  signaled = 0;
  pthread_mutex_unlock(&mutex);
}

}  // namespace os
