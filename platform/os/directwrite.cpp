#include "platform/os/directwrite.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace os {

namespace {

constexpr size_t kBatch = 64;  // requests in flight at most

// Codes by which the system says "not this way" rather than "the disk failed".
bool IsRefusal(int code) {
  return code == EINVAL || code == EOPNOTSUPP || code == ENOSYS || code == EAGAIN;
}

}  // namespace

DirectWriter::~DirectWriter() {
  close();
}

bool DirectWriter::open(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (fd < 0) return false;
  aio_context_t ctx = 0;
  if (syscall(SYS_io_setup, long(kBatch), &ctx) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  aio_ = ctx;
  ownerPid_ = int(getpid());
  return true;
}

void DirectWriter::close() {
  // Nothing is in flight between calls, so the context goes at once.
  if (aio_ != 0 && ownerPid_ == int(getpid())) syscall(SYS_io_destroy, aio_context_t(aio_));
  aio_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int DirectWriter::refuse() {
  close();
  return kUnsupported();
}

// The rest of an extent from `done` on, one request at a time (`flags` as
// pwritev2 takes them).
int DirectWriter::writeAt(const Extent& e, uint64_t done, int flags) {
  while (done < e.size) {
    iovec v{const_cast<char*>(e.data + done), size_t(e.size - done)};
    ssize_t n = pwritev2(fd_, &v, 1, off_t(e.offset + done), flags);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IsRefusal(errno) ? kUnsupported() : errno;
    if (n == 0) return EIO;
    done += uint64_t(n);
  }
  return 0;
}

int DirectWriter::write(const Extent* extents, size_t n) {
  if (fd_ < 0 || ownerPid_ != int(getpid())) return refuse();
  iocb blocks[kBatch];
  iocb* list[kBatch];
  io_event events[kBatch];
  for (size_t from = 0; from < n; from += kBatch) {
    const size_t count = std::min(n - from, kBatch);
    for (size_t i = 0; i < count; i++) {
      const Extent& e = extents[from + i];
      std::memset(&blocks[i], 0, sizeof blocks[i]);
      blocks[i].aio_fildes = uint32_t(fd_);
      blocks[i].aio_lio_opcode = IOCB_CMD_PWRITE;
      blocks[i].aio_buf = uint64_t(reinterpret_cast<uintptr_t>(e.data));
      blocks[i].aio_nbytes = e.size;
      blocks[i].aio_offset = int64_t(e.offset);
      blocks[i].aio_data = from + i;
      list[i] = &blocks[i];
    }
    int rc = 0;
    size_t submitted = 0;
    while (submitted < count) {
      long r = syscall(SYS_io_submit, aio_context_t(aio_), long(count - submitted), list + submitted);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        rc = r < 0 ? errno : EAGAIN;
        rc = IsRefusal(rc) ? kUnsupported() : rc;
        break;
      }
      submitted += size_t(r);
    }
    // Whatever went out is waited for, even after a failure: the requests
    // read the caller's memory until they complete.
    size_t completed = 0;
    while (completed < submitted) {
      long r = syscall(SYS_io_getevents, aio_context_t(aio_), long(submitted - completed),
                       long(submitted - completed), events, nullptr);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return errno;  // the context is unusable; nothing more can be told
      for (long k = 0; k < r; k++) {
        const Extent& e = extents[events[k].data];
        int64_t res = events[k].res;
        int code = 0;
        if (res < 0)
          code = IsRefusal(int(-res)) ? kUnsupported() : int(-res);
        else if (uint64_t(res) < e.size)
          code = writeAt(e, uint64_t(res), 0);
        if (rc == 0) rc = code;
      }
      completed += size_t(r);
    }
    if (rc == kUnsupported()) return refuse();
    if (rc != 0) return rc;
  }
  return 0;
}

int DirectWriter::writeDurable(const Extent& e) {
  if (fd_ < 0 || ownerPid_ != int(getpid())) return refuse();
  int rc = writeAt(e, 0, RWF_DSYNC);
  return rc == kUnsupported() ? refuse() : rc;
}

}  // namespace os
