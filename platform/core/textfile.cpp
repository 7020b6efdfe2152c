// Text files of the class library.
#include "platform/core/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 26;

[[noreturn]] void RaiseIo(int err) {
  throw EInOutError("I/O error " + IntToStr(err) + ": " + std::strerror(err), err);
}

}  // namespace

TTextFile::~TTextFile() {
  if (fd_ < 0) return;
  try {
    Close();
  } catch (const EInOutError&) {
    // A destructor cannot report; the caller that wanted to know closes itself.
  }
}

bool TTextFile::Open(const AnsiString& FileName, int flags, bool writing) {
  if (fd_ >= 0) Close();
  if (FileName.empty() || FileName.find('\0') != AnsiString::npos) return false;
  // Non-blocking only for the open itself, so that a pipe's name cannot stall it.
  int fd = ::open(FileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  writing_ = writing;
  buf_.assign(kBufferSize, 0);
  pos_ = len_ = 0;
  ended_ = false;
  lineEnds_ = TLineEnds::Unknown;
  return true;
}

bool TTextFile::Rewrite(const AnsiString& FileName) {
  // Opened without truncation first: a name that is no regular file must not
  // be emptied on its way to being refused.
  if (!Open(FileName, O_WRONLY | O_CREAT, true)) return false;
  if (::ftruncate(fd_, 0) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool TTextFile::Append(const AnsiString& FileName) {
  // Opened for reading too, to look for an end mark; a file that may only be
  // written is appended to as it stands.
  if (!Open(FileName, O_RDWR | O_APPEND, true)) return Open(FileName, O_WRONLY | O_APPEND, true);
  // Lines written behind a Ctrl-Z would never be read: the first one in the
  // file's last block, and what follows it, is written over.
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return true;
  const off_t from = std::max<off_t>(0, info.st_size - 128);
  char block[128];
  const ssize_t n = ::pread(fd_, block, size_t(info.st_size - from), from);
  const char* mark = n > 0 ? static_cast<const char*>(std::memchr(block, kCtrlZ, size_t(n))) : nullptr;
  if (mark && ::ftruncate(fd_, from + (mark - block)) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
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
  if (c == kCtrlZ) {
    ended_ = true;
    pos_ = len_ = 0;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

bool TTextFile::Eof() {
  return Peek() < 0;
}

bool TTextFile::CRAhead(size_t from) {
  for (size_t i = from; i < len_; ++i) {
    if (buf_[i] == kCtrlZ) return false;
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
      if (chunk[static_cast<size_t>(i)] == kCtrlZ) return false;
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
      if (c == '\r' || c == kCtrlZ) break;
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
}

void TTextFile::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    if (writing_) Flush();
  } catch (...) {
    fd_ = -1;
    ::close(fd);
    throw;
  }
  fd_ = -1;
  if (::close(fd) != 0 && writing_) RaiseIo(errno);
}
