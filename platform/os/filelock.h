// Advisory locks on byte ranges of a lock file, owned by the open file
// description (not by the process), so two openers in one process exclude each
// other just as two processes do, and the kernel drops a lock when its holder
// dies. That last property is why process coordination that must survive a
// crash is built on these locks rather than on shared counters.
#pragma once

#include <string>

namespace os {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating when needed) the lock file and gives it exactly the
  // permissions `mode` when it is this user's: whoever may open it may hold
  // its locks, even from a read-only descriptor. Returns 0 or an errno value.
  int open(const std::string& path, uint32_t mode = 0600);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Takes the lock on one byte, shared or exclusive; `wait` blocks until it is
  // granted, otherwise the call fails at once when someone else holds it.
  // Taking a different mode on a byte already held converts the lock.
  bool lock(int byte, bool exclusive, bool wait);
  void unlock(int byte);
  // Whether another open file description holds a lock on the byte (locks
  // of this object itself do not count).
  bool lockedByOther(int byte) const;
  // Whether `path` still names the file this object has open. A lock file
  // that its last user removes may have been opened by another just before:
  // that one finds, once it holds its lock, that the lock guards nothing.
  bool isLinkedAt(const std::string& path) const;

 private:
  int fd_ = -1;
};

}  // namespace os
