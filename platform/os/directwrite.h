// Writes to a file that go past the page cache, all of them in flight at once.
//
// A commit writes a handful of scattered pages and then waits for the disk.
// Through the page cache each page is first copied, and the device receives
// the requests only when the sync writes them back; here every extent goes to
// the device at once, straight from the caller's memory, and nothing is left
// in the page cache to drop afterwards.
//
// Where the system refuses (a file system without direct I/O, such as tmpfs;
// no asynchronous I/O context left), open() fails, or a write returns
// kUnsupported() and the writer closes itself: the caller writes through the
// page cache instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

class DirectWriter {
 public:
  // Memory, offset and size aligned to the file system's block (4 KiB
  // pages always are).
  struct Extent {
    const char* data;
    uint64_t offset;
    uint64_t size;
  };

  DirectWriter() = default;
  ~DirectWriter();
  DirectWriter(const DirectWriter&) = delete;
  DirectWriter& operator=(const DirectWriter&) = delete;

  // Opens `path` (an existing file) for direct writes. False where they
  // cannot be had.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Writes every extent, all submitted before any is waited for. Returns 0,
  // an errno value, or kUnsupported() (then the writer is closed and nothing
  // can be assumed written).
  int write(const Extent* extents, size_t n);
  // Writes one extent and waits until it, and everything written to the file
  // before, is on disk. Same returns.
  int writeDurable(const Extent& extent);

  static constexpr int kUnsupported() { return -1; }

 private:
  int refuse();
  int writeAt(const Extent& e, uint64_t done, int flags);

  int fd_ = -1;
  unsigned long aio_ = 0;  // the process's asynchronous I/O context (0: none)
  int ownerPid_ = 0;       // a forked child cannot use its parent's context
};

}  // namespace os
