// Text files of the class library.
#include "platform/core/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr char kCtrlZ = 26;

[[noreturn]] void RaiseIo(int err) {
  throw EInOutError("I/O error " + IntToStr(err) + ": " + std::strerror(err), err);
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
  textZUntil_ = 0;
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
  // Lines written behind the end mark would never be read: the run of
  // Ctrl-Z that ends the file is written over.
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return true;
  const off_t keep = TextLength(fd_, info.st_size);
  if (keep < info.st_size && ::ftruncate(fd_, keep) != 0) {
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
