// A file mapped whole into memory at an address that never changes.
//
// Address space for the largest file the engine can address (4 GiB) is
// reserved once, and the file is mapped at the start of that reservation.
// Growing the file maps the new part in place, so pointers into the mapping
// stay valid in every thread for the lifetime of the object. Space is
// reserved on disk before it is mapped, so a full disk is reported as an
// error instead of surfacing later as a bus error on first touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

class MappedFile {
 public:
  static constexpr uint64_t kReservedSize = uint64_t(1) << 32;

  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens the file (creating it when writable and missing) and maps it. An
  // empty writable file is first given `initialSize` bytes of zeros.
  // Returns 0 or an errno value.
  int open(const std::string& path, bool readOnly, bool mustExist, uint64_t initialSize);
  void close();

  // Grows the file to `newSize` bytes (zeros) and maps the new part.
  int extend(uint64_t newSize);
  // Maps the file again after another process grew it; the mapping becomes
  // the file's present size, at the same address.
  int remap();

  // Writes the mapped pages back and waits for the disk; after a size change
  // the file's size is made durable as well.
  int flush();
  // The same for the mapped pages from byte `from` on (rounded down to a
  // page): what lies before is left dirty for a later flush.
  int flushFrom(uint64_t from);
  // Writes back only the first `bytes` bytes (the file header).
  int flushRange(size_t offset, size_t bytes);

  char* base() const { return base_; }
  uint64_t mappedSize() const { return mapped_; }
  // The file's size on disk now (which another process may have changed).
  uint64_t fileSize() const;
  bool isOpen() const { return fd_ >= 0; }
  bool readOnly() const { return readOnly_; }

 private:
  int mapTo(uint64_t size);

  int fd_ = -1;
  char* base_ = nullptr;
  uint64_t mapped_ = 0;
  bool readOnly_ = false;
  bool sizeChanged_ = false;
};

// Text of a system error code, as the engine prints it.
std::string SystemErrorText(int code);

}  // namespace os
