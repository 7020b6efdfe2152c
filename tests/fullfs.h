// Small disks that fill up, for the tests of saves on a full disk. While a
// PrivateMounts lives, the calling thread has a mount table of its own (a
// private mount namespace, as `unshare -m` gives a process), in which small
// tmpfs file systems or read-only views are mounted over folders; every other
// thread and process goes on seeing those folders as they were, and the
// mounts go with the object. Mounting needs root's rights, which the CI has;
// where they are missing, Why() says so and the test skips:
//
//   fullfs::PrivateMounts mounts;
//   if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
//   ASSERT_TRUE(mounts.Tmpfs(folder, 1 << 20)) << mounts.Why();
//   ASSERT_TRUE(fullfs::Fill(folder, 64 * 1024));
//
// The code under test must do its file work on the calling thread.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace fullfs {

class PrivateMounts {
 public:
  PrivateMounts() {
    home_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_ < 0) {
      why_ = Failed("cannot open /proc/self/ns/mnt to come back to");
      return;
    }
    // The thread leaves the file system state it shares with the others and
    // takes a copy of the mount table.
    if (::unshare(CLONE_NEWNS) != 0) {
      why_ = Failed("no private mount namespace (it needs root's rights, as `unshare -m`)");
      return;
    }
    unshared_ = true;
    // Nothing mounted here may reach the table that the rest of the system sees.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = Failed("cannot make the mounts private");
      return;
    }
    ok_ = true;
  }
  ~PrivateMounts() {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    // Back to the process's own mount table; joining it moves the thread to
    // its root, so the working folder is set again.
    if (unshared_ && ::setns(home_, CLONE_NEWNS) == 0 && cwd_ >= 0) (void)!::fchdir(cwd_);
    if (home_ >= 0) ::close(home_);
    if (cwd_ >= 0) ::close(cwd_);
  }
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }

  // A tmpfs of `bytes` over the folder (which must be there); `inodes` bounds
  // the number of files it takes (0: no bound beyond the system's).
  bool Tmpfs(const std::string& folder, size_t bytes, size_t inodes = 0) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (inodes) options += ",nr_inodes=" + std::to_string(inodes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = Failed("cannot mount a tmpfs on " + folder);
      return false;
    }
    mounted_.push_back(folder);
    return true;
  }

  // The folder as it is, seen read-only (a read-only mount).
  bool ReadOnly(const std::string& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = Failed("cannot bind " + folder);
      return false;
    }
    mounted_.push_back(folder);
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      why_ = Failed("cannot make " + folder + " read-only");
      return false;
    }
    return true;
  }

 private:
  static std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

  int home_ = -1, cwd_ = -1;
  bool unshared_ = false, ok_ = false;
  std::string why_;
  std::vector<std::string> mounted_;
};

// The bytes free on the file system that holds the folder.
inline size_t Free(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return size_t(info.f_bavail) * size_t(info.f_frsize);
}

// Fills the file system that holds the folder until about `leave` bytes are
// free (to its block size), with a file ".filler" in the folder. False when
// the disk would not fill.
inline bool Fill(const std::string& folder, size_t leave = 0) {
  const std::string name = folder + "/.filler";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const std::vector<char> block(65536, 'f');
  bool full = false;
  while (!full) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    full = n < ssize_t(block.size()) && (n >= 0 || errno == ENOSPC);
    if (n < 0 && errno != ENOSPC) break;
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  const bool ok = full && size >= 0 && ::ftruncate(fd, size - std::min<off_t>(size, off_t(leave))) == 0;
  ::close(fd);
  return ok;
}

}  // namespace fullfs
