#include "platform/os/mapfile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/os/shmsync.h"

namespace os {

namespace {

// pread/pwrite until done: both may stop short of a large request.
int Transfer(bool toFile, int fd, char* at, uint64_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t n = toFile ? ::pwrite(fd, at, size, off_t(offset)) : ::pread(fd, at, size, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return toFile ? EIO : 0;  // reading past the end leaves the zeros there
    at += n;
    offset += uint64_t(n);
    size -= uint64_t(n);
  }
  return 0;
}

// Writes zeros over [from, to) of a file whose space there was just reserved.
// Reserved space is only marked unwritten on disk: the first write into it
// later changes the file's block map as well, so every durable write that
// lands there waits for a journal commit besides its data. Written once
// here, at growth, the space is plain data from then on.
int WriteZeros(int fd, uint64_t from, uint64_t to) {
  static const char zeros[256 * 1024] = {};
  while (from < to) {
    uint64_t n = std::min<uint64_t>(sizeof zeros, to - from);
    int rc = Transfer(true, fd, const_cast<char*>(zeros), n, from);
    if (rc != 0) return rc;
    from += n;
  }
  return 0;
}

}  // namespace

ImageFile::~ImageFile() {
  close();
}

int ImageFile::open(const std::string& path, const std::string& imageName, bool readOnly, bool mustExist,
                    uint64_t initialSize, bool fresh, uint32_t mode) {
  close();
  readOnly_ = readOnly;
  imageName_ = SharedObjectName(imageName);
  const int flags = O_CLOEXEC | (readOnly ? O_RDONLY : O_RDWR);
  fd_ = !readOnly && !mustExist ? OpenOrCreate(path, flags, mode) : ::open(path.c_str(), flags);
  if (fd_ < 0) return errno;
  uint64_t size = fileSize();
  if (size == 0 && !readOnly && initialSize != 0) {
    int rc = posix_fallocate(fd_, 0, off_t(initialSize));
    if (rc == 0) rc = WriteZeros(fd_, 0, initialSize);
    if (rc != 0) {
      // Nothing was laid out: the file is left empty, as it was found.
      if (ftruncate(fd_, 0) != 0) {
      }
      close();
      return rc;
    }
    size = initialSize;
  }
  if (size > kReservedSize) size = kReservedSize;  // the caller refuses such a file

  if (fresh) {
    // Whatever a previous user left under the name (a crashed last user) is
    // not trusted: the image starts empty, and chunks are copied from the
    // file as they are taken.
    shm_unlink(imageName_.c_str());
    imageFd_ = shm_open(imageName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    // Past the umask: the mode is what the caller decided, no less and no more.
    int rc = imageFd_ < 0 ? 0 : fchmod(imageFd_, mode_t(mode)) != 0 ? errno : growImage(size);
    if (rc != 0) {
      close(true);
      return rc;
    }
  } else {
    imageFd_ = shm_open(imageName_.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
  }
  if (imageFd_ < 0) {
    int rc = errno;
    close();
    return rc;
  }
  void* r = mmap(nullptr, kReservedSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (r == MAP_FAILED) {
    int rc = errno;
    close(fresh);
    return rc;
  }
  base_ = static_cast<char*>(r);
  taken_.assign(kReservedSize / kChunkSize / 64, 0);
  int rc = mapTo(size);
  if (rc != 0) close(fresh);
  return rc;
}

void ImageFile::close(bool removeImage) {
  if (base_ != nullptr) munmap(base_, kReservedSize);
  base_ = nullptr;
  mapped_ = 0;
  taken_.clear();
  if (imageFd_ >= 0) ::close(imageFd_);
  imageFd_ = -1;
  if (removeImage && !imageName_.empty()) shm_unlink(imageName_.c_str());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ImageFile::removeImage(const std::string& imageName) {
  shm_unlink(SharedObjectName(imageName).c_str());
}

int ImageFile::growImage(uint64_t size) {
  // The image is sparse: its pages are taken when a chunk is copied in.
  if (size <= imageSize()) return 0;
  if (ftruncate(imageFd_, off_t(size)) != 0) return errno;
  return 0;
}

int ImageFile::reserveImage(uint64_t from, uint64_t to) {
  // Mapped from the image before anything is written there: its memory is
  // taken now, so that a full /dev/shm is ENOSPC here and not a SIGBUS at
  // the first write into the new part.
  if (to <= from) return 0;
  int rc = posix_fallocate(imageFd_, off_t(from), off_t(to - from));
  if (rc == EOPNOTSUPP || rc == EINVAL) rc = growImage(to);
  return rc;
}

uint64_t ImageFile::imageSize() const {
  struct stat st {};
  if (imageFd_ < 0 || fstat(imageFd_, &st) != 0) return 0;
  return std::min<uint64_t>(uint64_t(st.st_size), kReservedSize);
}

int ImageFile::mapRange(uint64_t from, uint64_t to, bool fromImage) {
  if (to <= from) return 0;
  // Chunks not taken are only read here: a write that reached one would be
  // a fault, not a change of the file behind the image's back.
  int prot = fromImage && !readOnly_ ? PROT_READ | PROT_WRITE : PROT_READ;
  void* p =
      mmap(base_ + from, to - from, prot, MAP_SHARED | MAP_FIXED, fromImage ? imageFd_ : fd_, off_t(from));
  if (p == MAP_FAILED) return errno;
  // A page of the file is read when it is reached, alone: the system would
  // otherwise read a stretch around it (megabytes) for every page reached
  // in a file whose pages are reached in no order.
  if (!fromImage) madvise(p, to - from, MADV_RANDOM);
  return 0;
}

int ImageFile::mapTo(uint64_t size) {
  if (size <= mapped_) return 0;  // the file only grows
  // Only the new part is mapped, at its place after the old one: mapping the
  // whole range again would drop the page tables of the old part, and every
  // page touched so far would fault again. A chunk the old end cut that was
  // taken goes on in the image.
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  uint64_t from = mapped_ / page * page;
  uint64_t chunkEnd = std::min(size, (from / kChunkSize + 1) * kChunkSize);
  int rc = 0;
  if (from % kChunkSize != 0 && chunkTaken(from / kChunkSize)) {
    rc = mapRange(from, chunkEnd, true);
    from = chunkEnd;
  }
  if (rc == 0) rc = mapRange(from, size, false);
  if (rc == 0) mapped_ = size;
  return rc;
}

int ImageFile::takeChunks(uint64_t first, uint64_t count, bool copy) {
  if (count == 0) return 0;
  for (uint64_t c = first; c < first + count; c++)
    if (chunkTaken(c)) return EINVAL;
  uint64_t from = first * kChunkSize;
  if (from >= mapped_) return EINVAL;
  uint64_t to = std::min(mapped_, (first + count) * kChunkSize);
  if (copy) {
    // From the file's pages as mapped here, into the image's (which takes
    // its memory now: a shortage is an error here, not a fault later).
    int rc = Transfer(true, imageFd_, base_ + from, to - from, from);
    if (rc != 0) return rc;
  }
  // One mapping for the whole run: each replaces a part of the file's
  // mapping, which costs a flush of this process's address translations on
  // every processor it ran on.
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  int rc = mapRange(from, (to + page - 1) / page * page, true);
  if (rc != 0) return rc;
  // Set once the mapping is in place: a thread that sees the bit finds the
  // chunk in the image.
  for (uint64_t c = first; c < first + count; c++)
    __atomic_or_fetch(&taken_[c >> 6], uint64_t(1) << (c & 63), __ATOMIC_RELEASE);
  return 0;
}

int ImageFile::extend(uint64_t newSize, bool takeNew) {
  if (newSize > kReservedSize) return EFBIG;
  if (readOnly_) return EROFS;
  if (newSize <= mapped_) return 0;
  // The file first: a full disk is refused before the image counts the space.
  // Either refusal leaves the file as long as it was: nobody maps the part
  // that could not be had, and its length stays the one the header counts.
  const uint64_t oldSize = fileSize();
  int rc = posix_fallocate(fd_, 0, off_t(newSize));
  if (rc == 0 && newSize > oldSize) rc = WriteZeros(fd_, oldSize, newSize);
  // The chunk that the old end cuts is mapped from the image too when taken.
  if (rc == 0) rc = takeNew ? reserveImage(mapped_ / kChunkSize * kChunkSize, newSize) : growImage(newSize);
  if (rc != 0) {
    if (fileSize() > oldSize && ftruncate(fd_, off_t(oldSize)) != 0) {
    }
    return rc;
  }
  if (!takeNew) return mapTo(newSize);
  // The whole chunks of the new part hold zeros in the file and in the image
  // alike: they are mapped from the image at once, nothing copied, instead
  // of each being taken, copied and mapped again when it is first written
  // (which is soon: space is added to be handed out).
  const uint64_t firstNew = (mapped_ + kChunkSize - 1) / kChunkSize;
  const uint64_t end = (newSize + kChunkSize - 1) / kChunkSize;
  rc = mapTo(std::min(newSize, firstNew * kChunkSize));
  if (rc != 0 || firstNew >= end) return rc;
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  const uint64_t from = firstNew * kChunkSize;
  rc = mapRange(from, (newSize + page - 1) / page * page, true);
  if (rc != 0) return rc;
  mapped_ = newSize;
  for (uint64_t c = firstNew; c < end; c++)
    __atomic_or_fetch(&taken_[c >> 6], uint64_t(1) << (c & 63), __ATOMIC_RELEASE);
  return 0;
}

int ImageFile::remap() {
  uint64_t size = fileSize();
  if (size > kReservedSize) return EFBIG;
  if (!readOnly_) {
    int rc = growImage(size);
    if (rc != 0) return rc;
  }
  return mapTo(size);
}

void ImageFile::willNeed(uint64_t offset, uint64_t size) {
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  uint64_t from = offset / page * page;
  uint64_t to = std::min(mapped_, offset + size);
  if (to > from) madvise(base_ + from, to - from, MADV_WILLNEED);
}

int ImageFile::write(uint64_t offset, uint64_t size) {
  if (readOnly_) return EROFS;
  return Transfer(true, fd_, base_ + offset, size, offset);
}

int ImageFile::read(uint64_t offset, char* to, uint64_t size) const {
  return Transfer(false, fd_, to, size, offset);
}

int ImageFile::sync() {
  if (fdatasync(fd_) != 0) return errno;
  return 0;
}

uint64_t ImageFile::fileSize() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

bool ImageFile::fileIdentity(uint64_t& device, uint64_t& inode) const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  device = uint64_t(st.st_dev);
  inode = uint64_t(st.st_ino);
  return true;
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
