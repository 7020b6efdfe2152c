// Files saved whole or not at all.
#include "platform/core/atomicfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

AnsiString Reason(int err) {
  return std::strerror(err);
}

// The folder part of a path, "." for a bare name.
AnsiString FolderOf(const AnsiString& path) {
  const size_t slash = path.rfind('/');
  if (slash == AnsiString::npos) return ".";
  return slash == 0 ? AnsiString("/") : path.substr(0, slash);
}

// The most links a name may pass through, as the system allows in one
// lookup before it gives ELOOP.
constexpr int kMaxLinks = 40;

// Where a save to `name` must go: the chain of symbolic links is followed, as
// opening the name would, to the file at its end, so that the links stay and
// the file behind them is replaced; a chain that ends at a name not made yet
// makes the file there. Each relative link is read against its own link's
// folder. False, with err set, for a chain of more than kMaxLinks links or
// one that cannot be read.
bool Resolve(const AnsiString& name, AnsiString& target, int& err) {
  target = name;
  for (int links = 0;; ++links) {
    struct stat info {};
    // A name that is no link (or that is not there yet) ends the chain; a
    // folder on the way that cannot be searched shows when the file is made.
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (links == kMaxLinks) {
      err = ELOOP;
      return false;
    }
    AnsiString link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) {
      err = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    link.resize(size_t(n));
    target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
  }
}

AnsiString RandomTag() {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    static unsigned counter = 0;
    const unsigned v = unsigned(::getpid()) * 2654435761u + ++counter;
    std::memcpy(bytes, &v, sizeof v);
  }
  AnsiString tag;
  for (unsigned char b : bytes) tag += kDigits[b % (sizeof kDigits - 1)];
  return tag;
}

void SyncFolder(const AnsiString& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is in the folder's entries; without this a power cut may
  // still find the old name. Nothing is lost when it cannot be done.
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

TAtomicFile::TAtomicFile(const AnsiString& FileName) : fileName_(FileName) {
  auto refuse = [&](int err) {
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + Reason(err), err);
  };
  if (FileName.empty()) refuse(ENOENT);
  // The system would take a name with a zero byte for a shorter one.
  if (FileName.find('\0') != AnsiString::npos) refuse(EINVAL);
  int chainError = 0;
  if (!Resolve(FileName, target_, chainError)) refuse(chainError);

  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) refuse(EISDIR);
    if (!S_ISREG(old.st_mode)) refuse(EINVAL);
    // What the in-place write would have met: a file that may not be written
    // is not replaced behind its owner's back.
    const int probe = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) refuse(errno);
    ::close(probe);
  }

  for (int attempt = 0; fd_ < 0; ++attempt) {
    tempName_ = target_ + "." + RandomTag() + ".tmp";
    fd_ = ::open(tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt > 100)) refuse(errno);
  }
  if (exists) {
    // The new file stands in for the old one: same owner, same permissions.
    // An owner that cannot be given (saving another user's file) stays ours.
    (void)::fchown(fd_, old.st_uid, old.st_gid);
    (void)::fchmod(fd_, old.st_mode & 07777);
  }
}

TAtomicFile::~TAtomicFile() {
  Discard();
}

void TAtomicFile::Commit() {
  if (committed_) return;
  int err = fd_ < 0 ? EBADF : 0;
  // On the disk before it takes the target's name: after a power cut the
  // name must find the new data, not an empty file.
  if (!err && ::fsync(fd_) != 0) err = errno;
  if (!err) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) err = errno;
  }
  if (!err && ::rename(tempName_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    Discard();
    throw ESaveError("Cannot save file \"" + fileName_ + "\". " + Reason(err), err);
  }
  committed_ = true;
  SyncFolder(FolderOf(target_));
}

void TAtomicFile::Discard() noexcept {
  if (committed_ || tempName_.empty()) return;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  ::unlink(tempName_.c_str());
  tempName_.clear();
}

TAtomicFileStream::TAtomicFileStream(const AnsiString& FileName) : THandleStream(-1), file_(FileName) {
  handle_ = file_.Handle();
}

void TAtomicFileStream::Commit() {
  handle_ = -1;
  file_.Commit();
}
