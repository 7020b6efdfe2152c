// Saves made to fail on purpose, for the tests of every save of a user's
// file: a folder that takes no new file (also when the tests run as root),
// a file size the system refuses to write past (a disk that fills up at a
// chosen byte), and the names left in a folder afterwards.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace savefail {

// The calling thread is held to the permission bits as any user is: root's
// right to write past them is taken from its effective set while this lives.
class ScopedNoOverride {
 public:
  ScopedNoOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct data[2] = {saved_[0], saved_[1]};
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &header_, data) == 0;
  }
  ~ScopedNoOverride() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  ScopedNoOverride(const ScopedNoOverride&) = delete;
  ScopedNoOverride& operator=(const ScopedNoOverride&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// A folder in which no file can be made while this lives.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
    ::chmod(dir_.c_str(), 0555);
    noOverride_ = std::make_unique<ScopedNoOverride>();
    // A file system that lets the thread write anyway cannot stage this failure.
    const std::string probe = (dir_ / "probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      ADD_FAILURE() << "the folder " << dir_ << " still takes files";
    }
  }
  ~ReadOnlyFolder() {
    noOverride_.reset();
    ::chmod(dir_.c_str(), 0700);
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<ScopedNoOverride> noOverride_;
};

// Writes that would make a file longer than `bytes` fail (EFBIG), as on a
// disk that is full from that byte on.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// The names in a folder, sorted.
inline std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace savefail
