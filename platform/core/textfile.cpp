// Text files of the class library.
#include "platform/core/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/atomicfile.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 26;

[[noreturn]] void RaiseIo(int err) {
  throw EInOutError("I/O error " + IntToStr(err) + ": " + std::strerror(err), err);
}

// Writes all of n bytes; false, with errno the reason, when the system refuses some.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = EIO;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The length of the file without the run of Ctrl-Z that ends it.
off_t TextLength(int fd, off_t size) {
  char block[4096];
  while (size > 0) {
    const off_t from = std::max<off_t>(0, size - off_t(sizeof block));
    const ssize_t n = ::pread(fd, block, size_t(size - from), from);
    if (n != ssize_t(size - from)) return size;
    for (ssize_t i = n; i > 0; --i)
      if (block[i - 1] != kCtrlZ) return from + i;
    size = from;
  }
  return 0;
}

}  // namespace

TTextFile::TTextFile() = default;

TTextFile::~TTextFile() {
  // A file being written that was not closed did not finish: its temporary
  // file goes with save_ and the old file stays.
  if (fd_ >= 0 && !save_) ::close(fd_);
}

void TTextFile::Start(int fd, bool writing) {
  fd_ = fd;
  writing_ = writing;
  buf_.assign(kBufferSize, 0);
  pos_ = len_ = 0;
  ended_ = false;
  lineEnds_ = TLineEnds::Unknown;
  textZUntil_ = 0;
}

bool TTextFile::Open(const AnsiString& FileName, int flags, bool writing) {
  if (fd_ >= 0) Close();
  error_ = FileName.empty() ? ENOENT : EINVAL;
  if (FileName.empty() || FileName.find('\0') != AnsiString::npos) return false;
  // Non-blocking only for the open itself, so that a pipe's name cannot stall it.
  int fd = ::open(FileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error_ = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return false;
  }
  error_ = 0;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Start(fd, writing);
  return true;
}

bool TTextFile::Rewrite(const AnsiString& FileName) {
  if (fd_ >= 0) Close();
  try {
    save_ = std::make_unique<TAtomicFile>(FileName);
  } catch (const EFCreateError& e) {
    error_ = e.ErrorCode;
    return false;
  }
  error_ = 0;
  Start(save_->Handle(), true);
  return true;
}

bool TTextFile::Append(const AnsiString& FileName) {
  if (!Open(FileName, O_RDONLY, false)) return false;
  const int old = fd_;
  fd_ = -1;
  struct stat info {};
  std::unique_ptr<TAtomicFile> save;
  bool ok = ::fstat(old, &info) == 0;
  if (!ok) error_ = errno;
  try {
    if (ok) save = std::make_unique<TAtomicFile>(FileName);
  } catch (const EFCreateError& e) {
    error_ = e.ErrorCode;
    ok = false;
  }
  // The old lines first; lines written behind the end mark would never be
  // read, so the run of Ctrl-Z that ends the file stays behind.
  const off_t keep = ok ? TextLength(old, info.st_size) : 0;
  for (off_t at = 0; ok && at < keep;) {
    const ssize_t n = ::pread(old, buf_.data(), size_t(std::min<off_t>(keep - at, off_t(buf_.size()))), at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // the file grew shorter under us
    ok = n > 0 && WriteAll(save->Handle(), buf_.data(), size_t(n));
    if (ok)
      at += n;
    else
      error_ = errno;
  }
  ::close(old);
  if (!ok) return false;
  save_ = std::move(save);
  Start(save_->Handle(), true);
  return true;
}

bool TTextFile::Reset(const AnsiString& FileName) {
  return Open(FileName, O_RDONLY, false);
}

void TTextFile::Flush() {
  size_t done = 0;
  while (done < len_) {
    ssize_t n = ::write(fd_, buf_.data() + done, len_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      len_ = 0;
      RaiseIo(err);
    }
    done += static_cast<size_t>(n);
  }
  len_ = 0;
}

void TTextFile::Write(const AnsiString& Text) {
  if (fd_ < 0 || !writing_) RaiseIo(EBADF);
  size_t i = 0;
  while (i < Text.size()) {
    size_t room = buf_.size() - len_;
    size_t n = std::min(room, Text.size() - i);
    std::memcpy(buf_.data() + len_, Text.data() + i, n);
    len_ += n;
    i += n;
    if (len_ == buf_.size()) Flush();
  }
}

void TTextFile::WriteLn(const AnsiString& Text) {
  Write(Text);
  Write("\r\n");
}

bool TTextFile::Fill() {
  if (ended_) return false;
  pos_ = 0;
  len_ = 0;
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    len_ = static_cast<size_t>(n);
    return true;
  }
}

int TTextFile::Peek() {
  if (fd_ < 0 || writing_) return -1;
  if (pos_ >= len_ && !Fill()) return -1;
  char c = buf_[pos_];
  if (c == kCtrlZ && EndMarkAt(pos_)) {
    ended_ = true;
    pos_ = len_ = 0;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

bool TTextFile::Eof() {
  return Peek() < 0;
}

bool TTextFile::EndMarkAt(size_t i) {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return true;
  // A run already known to lead on to text is not scanned again.
  if (at - off_t(len_) + off_t(i) < textZUntil_) return false;
  for (size_t k = i; k < len_; ++k) {
    if (buf_[k] != kCtrlZ) {
      textZUntil_ = at - off_t(len_) + off_t(k);
      return false;
    }
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    for (ssize_t k = 0; k < n; ++k) {
      if (chunk[k] != kCtrlZ) {
        textZUntil_ = at + k;
        return false;
      }
    }
    at += n;
  }
}

bool TTextFile::CRAhead(size_t from) {
  // A run of Ctrl-Z that ends the file holds no CR, so the end mark needs no
  // test of its own here.
  for (size_t i = from; i < len_; ++i) {
    if (buf_[i] == '\r') return true;
  }
  // The rest of the file, read past the buffer without moving the file's offset.
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return false;
  std::vector<char> chunk(kBufferSize);
  for (;;) {
    ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[static_cast<size_t>(i)] == '\r') return true;
    }
    at += n;
  }
}

AnsiString TTextFile::ReadLn() {
  AnsiString line;
  for (;;) {
    if (Peek() < 0) return line;
    // Take the run of plain bytes at once.
    size_t start = pos_, end = pos_;
    for (; end < len_; ++end) {
      const char c = buf_[end];
      if (c == '\r' || (c == kCtrlZ && EndMarkAt(end))) break;
      if (c != '\n') continue;
      // The first LF seen before any CR decides what the file's lines end with.
      if (lineEnds_ == TLineEnds::Unknown) lineEnds_ = CRAhead(end) ? TLineEnds::CR : TLineEnds::LF;
      if (lineEnds_ == TLineEnds::LF) break;
    }
    line.append(buf_.data() + start, end - start);
    pos_ = end;
    if (pos_ >= len_) continue;
    if (buf_[pos_] == '\n') {
      ++pos_;
      return line;
    }
    if (buf_[pos_] == '\r') {
      if (lineEnds_ == TLineEnds::Unknown) lineEnds_ = TLineEnds::CR;
      ++pos_;
      if (Peek() == '\n') ++pos_;
      return line;
    }
  }
}

void TTextFile::Rewind() {
  if (fd_ < 0 || writing_) return;
  ::lseek(fd_, 0, SEEK_SET);
  pos_ = len_ = 0;
  ended_ = false;
  textZUntil_ = 0;
}

void TTextFile::Close() {
  if (fd_ < 0) return;
  if (!save_) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // Closed whatever happens below; without the commit the temporary file
  // goes with `save` and the old file stays.
  std::unique_ptr<TAtomicFile> save = std::move(save_);
  try {
    Flush();
  } catch (...) {
    fd_ = -1;
    throw;
  }
  fd_ = -1;
  try {
    save->Commit();
  } catch (const ESaveError& e) {
    RaiseIo(e.ErrorCode);
  }
}
