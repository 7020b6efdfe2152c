#include "platform/office/atomicsave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/office/dispatch.h"

namespace office {

namespace {

[[noreturn]] void FailErrno(const AnsiString& source, const AnsiString& what, const AnsiString& name,
                            int err) {
  Fail(source, what + " " + name + ": " + std::strerror(err));
}

// A fresh name beside the target. Made with O_EXCL and mode 0666, so that a
// new file gets the permissions the umask gives, as any saved file does.
AnsiString CreateTemp(const std::filesystem::path& target, const AnsiString& source) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  for (int attempt = 0;; ++attempt) {
    const AnsiString name = (folder / ("." + target.filename().string() +
                                       Format(".%d.%u.tmp", int(getpid()), counter.fetch_add(1))))
                                .string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST || attempt > 100)
      FailErrno(source, "Cannot create a file in the folder of", target.string(), errno);
  }
}

void SyncFile(const AnsiString& name, const AnsiString& source) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    FailErrno(source, "Cannot write", name, err);
  }
  ::close(fd);
}

}  // namespace

void SaveAtomically(const AnsiString& FileName, const AnsiString& Source,
                    const std::function<void(const AnsiString& TempName)>& Write) {
  // A target reached through a link is replaced where the link points.
  std::filesystem::path target(FileName);
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    const std::filesystem::path real = std::filesystem::canonical(target, ec);
    if (!ec) target = real;
  }
  const AnsiString temp = CreateTemp(target, Source);
  try {
    // The file keeps the old one's permissions, or a new one those the umask
    // gives; libraries that write through temporary files of their own
    // would leave it private.
    struct stat mode {};
    if (::stat(target.c_str(), &mode) != 0) ::stat(temp.c_str(), &mode);
    Write(temp);
    ::chmod(temp.c_str(), mode.st_mode & 07777);
    SyncFile(temp, Source);
    if (std::rename(temp.c_str(), target.c_str()) != 0) FailErrno(Source, "Cannot replace", FileName, errno);
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
  // The rename itself on disk: a power cut after it must find the new file.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace office
