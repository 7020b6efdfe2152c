#include "platform/os/mapfile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace os {

MappedFile::~MappedFile() {
  close();
}

int MappedFile::open(const std::string& path, bool readOnly, bool mustExist, uint64_t initialSize) {
  close();
  readOnly_ = readOnly;
  int flags = O_CLOEXEC | (readOnly ? O_RDONLY : O_RDWR);
  if (!readOnly && !mustExist) flags |= O_CREAT;
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) return errno;
  // Random access is the engine's pattern; read-ahead only costs.
  posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
  void* r = mmap(nullptr, kReservedSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (r == MAP_FAILED) {
    int rc = errno;
    close();
    return rc;
  }
  base_ = static_cast<char*>(r);
  uint64_t size = fileSize();
  if (size == 0 && !readOnly && initialSize != 0) {
    int rc = posix_fallocate(fd_, 0, off_t(initialSize));
    if (rc != 0) {
      close();
      return rc;
    }
    size = initialSize;
    sizeChanged_ = true;
  }
  if (size > kReservedSize) size = kReservedSize;  // the caller refuses such a file
  int rc = mapTo(size);
  if (rc != 0) close();
  return rc;
}

void MappedFile::close() {
  if (base_ != nullptr) munmap(base_, kReservedSize);
  base_ = nullptr;
  mapped_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  sizeChanged_ = false;
}

int MappedFile::mapTo(uint64_t size) {
  if (size == mapped_) return 0;
  if (size < mapped_) {
    // Never shrink the view: the file only grows.
    return 0;
  }
  int prot = readOnly_ ? PROT_READ : PROT_READ | PROT_WRITE;
  // Mapping the whole range again over the old view keeps the address and the
  // contents (same file, same offsets).
  void* p = mmap(base_, size, prot, MAP_SHARED | MAP_FIXED, fd_, 0);
  if (p == MAP_FAILED) return errno;
  // Commits touch a few scattered pages. Without this hint the page cache may
  // back the view with large folios, so that one written page marks a whole
  // block of up to 2 MiB dirty and the commit's flush writes all of it.
  madvise(base_, size, MADV_RANDOM);
  mapped_ = size;
  return 0;
}

int MappedFile::extend(uint64_t newSize) {
  if (newSize > kReservedSize) return EFBIG;
  if (readOnly_) return EROFS;
  if (newSize <= mapped_) return 0;
  int rc = posix_fallocate(fd_, 0, off_t(newSize));
  if (rc != 0) return rc;
  sizeChanged_ = true;
  return mapTo(newSize);
}

int MappedFile::remap() {
  uint64_t size = fileSize();
  if (size > kReservedSize) return EFBIG;
  return mapTo(size);
}

int MappedFile::flush() {
  return flushFrom(0);
}

int MappedFile::flushFrom(uint64_t from) {
  uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  uint64_t start = from / page * page;
  if (start < mapped_ && msync(base_ + start, mapped_ - start, MS_SYNC) != 0) return errno;
  if (sizeChanged_) {
    if (fdatasync(fd_) != 0) return errno;
    sizeChanged_ = false;
  }
  return 0;
}

int MappedFile::flushRange(size_t offset, size_t bytes) {
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t start = offset / page * page;
  if (msync(base_ + start, offset + bytes - start, MS_SYNC) != 0) return errno;
  return 0;
}

uint64_t MappedFile::fileSize() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

std::string SystemErrorText(int code) {
  char buf[256];
  const char* text = strerror_r(code, buf, sizeof buf);
  if (text == nullptr || strncmp(text, "Unknown error", 13) == 0) {
    std::snprintf(buf, sizeof buf, "unknown error code %u", unsigned(code));
    return buf;
  }
  return text;
}

}  // namespace os
