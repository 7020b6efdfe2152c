/*
 * Opens a lock file and takes, drops and tests locks on single bytes of it with fcntl, on the
 * descriptor that open keeps, so open must succeed before any other call. isLinkedAt checks
 * whether the file held is still the one under its path.
 */
#include "platform/os/filelock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

FileLock::~FileLock() {
  close();
}

int FileLock::open(const std::string& path, uint32_t mode) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode_t(mode));
  if (fd_ < 0) return errno;
  // Set again past the umask; one that an earlier user left with wider
  // permissions is narrowed too.
  struct stat st {};
  // Only the owner may change the mode. The 07777 mask drops the file-type bits, so a file found
  // at 0644 when 0600 is asked is narrowed to 0600.
  if (fstat(fd_, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) != mode &&
      fchmod(fd_, mode_t(mode)) != 0) {
    int rc = errno;
    close();
    return rc;
  }
  return 0;
}

void FileLock::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileLock::lock(int byte, bool exclusive, bool wait) {
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    // An interrupted wait is retried; any other failure, including a lock held elsewhere without
    // wait, gives false.
    if (errno != EINTR) return false;
  }
}

void FileLock::unlock(int byte) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  fcntl(fd_, F_OFD_SETLK, &fl);
}

bool FileLock::lockedByOther(int byte) const {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  // GETLK reports only a lock that conflicts from another open file description.
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) return true;  // when in doubt, alive
  return fl.l_type != F_UNLCK;
}

bool FileLock::isLinkedAt(const std::string& path) const {
  struct stat held {
  }, named{};
  if (fd_ < 0 || fstat(fd_, &held) != 0 || stat(path.c_str(), &named) != 0) return false;
  // A link count of 0 means the file was removed, even if the path now names a new file.
  return held.st_nlink > 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace os
