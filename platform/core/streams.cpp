// Byte streams of the class library.
#include "platform/core/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/core/atomicfile.h"

// Seeks to the end and then back to where the stream was, so the position is unchanged afterwards;
// a descriptor stream that cannot seek reports the failed seek's -1 as its size.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soFromCurrent);
  int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

// The base has no storage to resize, so this does nothing unless a derived stream overrides it.
void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  // A zero count succeeds without calling Read at all.
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  // A zero count never calls Write, and WriteErrorCode is asked only after a short write, so the
  // code it gives belongs to that write.
  if (Count == 0 || Write(Buffer, Count) == Count) return;
  const int err = WriteErrorCode();
  throw EWriteError(err ? AnsiString("Stream write error. ") + std::strerror(err)
                        : AnsiString("Stream write error"));
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  // With Count 0 the source is rewound first, so bytes before its old position are copied too.
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  // A negative count, or a source with no size to have (a pipe).
  if (Count < 0) throw EReadError("Stream read error");
  const int64_t result = Count;
  // The buffer is no larger than Count, so copying 10 bytes allocates 10; larger copies pass
  // through it in chunks of its size.
  std::vector<uint8_t> buffer(size_t(std::min<int64_t>(Count, 61440)));
  while (Count > 0) {
    int32_t n = int32_t(std::min<int64_t>(Count, int64_t(buffer.size())));
    // ReadBuffer and WriteBuffer throw on a short transfer, so the loop either moves every byte or
    // leaves by an exception with part of the data already written.
    Source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return result;
}

namespace {

// A position beyond the range stops at its end instead of wrapping round to the other side.
int64_t SaturatedAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

int32_t TMemoryStream::Read(void* Buffer, int32_t Count) {
  // A negative position, reachable by seeking before the start, or one at or past the end reads
  // nothing.
  if (Count <= 0 || position_ < 0 || position_ >= Size()) return 0;
  int32_t n = int32_t(std::min<int64_t>(Count, Size() - position_));
  std::memcpy(Buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  // The last test keeps position_ + Count from overflowing.
  if (Count <= 0 || position_ < 0 || position_ > INT64_MAX - Count) return 0;
  int64_t end = position_ + Count;
  if (end > Size()) {
    // A position far past the end asks for more memory than there is: the write
    // fails as a short one, and the data stays as it was.
    try {
      // Growing the vector fills any gap between the old end and position_ with zeros.
      data_.resize(size_t(end));
    } catch (const std::bad_alloc&) {
      return 0;
    } catch (const std::length_error&) {
      return 0;
    }
  }
  std::memcpy(data_.data() + position_, Buffer, size_t(Count));
  position_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, uint16_t Origin) {
  switch (Origin) {
    case soFromBeginning:
      // Any position is accepted, negative or past the end; Read and Write check it when they use
      // it.
      position_ = Offset;
      break;
    case soFromCurrent:
      position_ = SaturatedAdd(position_, Offset);
      break;
    case soFromEnd:
      position_ = SaturatedAdd(Size(), Offset);
      break;
  }
  return position_;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  // A negative size empties the stream.
  if (NewSize < 0) NewSize = 0;
  data_.resize(size_t(NewSize));
  // Shrinking pulls a position past the new end back to that end.
  if (position_ > NewSize) position_ = NewSize;
}

void TMemoryStream::Clear() {
  data_.clear();
  // shrink_to_fit asks the vector to give back its memory as well as its contents.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  // The whole source is loaded from its start, whatever its position was.
  Stream->SetPosition(0);
  int64_t count = Stream->Size();
  // Read counts are 32-bit, so a larger source is refused before any memory is taken.
  if (count > INT32_MAX) throw EReadError("Stream read error");
  SetSize(count);
  if (count != 0) Stream->ReadBuffer(data_.data(), int32_t(count));
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream* Stream) {
  // The whole buffer is written, whatever position_ is; an empty stream writes nothing.
  if (!data_.empty()) Stream->WriteBuffer(data_.data(), int32_t(data_.size()));
}

void TMemoryStream::LoadFromFile(const AnsiString& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TMemoryStream::SaveToFile(const AnsiString& FileName) {
  TAtomicFileStream file(FileName);
  SaveToStream(&file);
  // Commit is reached only when every byte was written, since SaveToStream throws on a short
  // write.
  file.Commit();
}

TFileStream::TFileStream(const AnsiString& FileName, uint16_t Mode) : THandleStream(-1), fileName_(FileName) {
  // All bits of fmCreate must be present, and they lie in the high byte, so the share flags in the
  // low byte do not trigger creation.
  if ((Mode & fmCreate) == fmCreate) {
    handle_ = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle_ < 0) {
      // errno is saved at once, since building the message could change it.
      const int err = errno;
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::strerror(err), err);
    }
    return;
  }
  int flags = O_CLOEXEC;
  // The low two bits choose the access; fmOpenRead, and also the value 3, open for reading only.
  switch (Mode & 0x0003) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  // Non-blocking only for the open itself: a pipe's name must not stall it
  // until some other process opens the pipe's other end.
  handle_ = ::open(FileName.c_str(), flags | O_NONBLOCK);
  if (handle_ < 0) throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
  ::fcntl(handle_, F_SETFL, ::fcntl(handle_, F_GETFL) & ~O_NONBLOCK);
  // A folder opens for reading on this system but is no file to read.
  struct stat info {};
  // Blocking was turned back on just above, so later reads on a pipe wait for data; if fstat
  // itself fails the folder check is skipped and the stream stays open.
  if (::fstat(handle_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(handle_);
    // handle_ is set to -1 after the close so the object holds no descriptor number that is
    // already closed.
    handle_ = -1;
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(EISDIR));
  }
}

TFileStream::~TFileStream() {
  // A handle of -1 means nothing is open.
  if (handle_ >= 0) ::close(handle_);
}

int32_t THandleStream::Read(void* Buffer, int32_t Count) {
  int32_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  // Loops because one read may return fewer bytes than asked; an interrupted call is retried,
  // while end of file (0) or an error stops and returns the bytes read so far.
  while (done < Count) {
    ssize_t n = ::read(handle_, p + done, size_t(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += int32_t(n);
  }
  return done;
}

int32_t THandleStream::Write(const void* Buffer, int32_t Count) {
  int32_t done = 0;
  // Reset on every call so WriteErrorCode describes only this write; it stays 0 when write returns
  // 0 without an error.
  writeError_ = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t n = ::write(handle_, p + done, size_t(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) writeError_ = errno;
    if (n <= 0) break;
    done += int32_t(n);
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, uint16_t Origin) {
  // Any Origin other than current or end is taken as from the beginning.
  int whence = Origin == soFromCurrent ? SEEK_CUR : Origin == soFromEnd ? SEEK_END : SEEK_SET;
  off_t pos = ::lseek(handle_, off_t(Offset), whence);
  // -1 reports a failed seek, as on a pipe.
  return pos < 0 ? -1 : int64_t(pos);
}

void THandleStream::SetSize(int64_t NewSize) {
  // The position is read before truncating so it can be pulled back when the file shrinks below
  // it.
  int64_t pos = Position();
  if (::ftruncate(handle_, off_t(NewSize)) != 0)
    throw EStreamError(AnsiString("Cannot set the size of the file. ") + std::strerror(errno));
  if (pos > NewSize) Seek(NewSize, soFromBeginning);
}
