// Byte streams of the class library: the abstract TStream with its buffer
// helpers, a stream in memory and streams over a file descriptor and a file.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/component.h"

constexpr uint16_t soFromBeginning = 0;
constexpr uint16_t soFromCurrent = 1;
constexpr uint16_t soFromEnd = 2;

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(AnsiString message, int code = 0)
      : EStreamError(std::move(message)), ErrorCode(code) {}
  int ErrorCode;  // the system's error number; 0 where there is none
};

class TStream : public TObject {
 public:
  // Read and Write move at most Count bytes and return how many they moved.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t Offset, uint16_t Origin) = 0;

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t value) { Seek(value, soFromBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  // Raise EReadError "Stream read error" / EWriteError "Stream write error"
  // when fewer than Count bytes move; the write error adds the system's
  // reason where the stream has one ("Stream write error. No space left on
  // device").
  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
  // Copies Count bytes from Source's position; Count 0 copies the whole of
  // Source from its start. Returns the bytes copied.
  int64_t CopyFrom(TStream* Source, int64_t Count);

 protected:
  // The system's error number that cut the last Write short; 0 when none is known.
  virtual int WriteErrorCode() const { return 0; }
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, uint16_t Origin) override;
  int64_t Size() override { return int64_t(data_.size()); }
  // Growing fills with zeros; the position stays where it is.
  void SetSize(int64_t NewSize) override;

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  void Clear();
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream);
  void LoadFromFile(const AnsiString& FileName);
  void SaveToFile(const AnsiString& FileName);

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// File modes; the share flags are accepted and have no effect here.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;

// A stream over a file descriptor that someone else opened and closes.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int AHandle) : handle_(AHandle) {}

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, uint16_t Origin) override;
  void SetSize(int64_t NewSize) override;

  int Handle() const { return handle_; }

 protected:
  int WriteErrorCode() const override { return writeError_; }

  int handle_;

 private:
  int writeError_ = 0;
};

class TFileStream : public THandleStream {
 public:
  // fmCreate creates or empties the file and opens it for reading and writing.
  // Raises EFCreateError 'Cannot create file "<name>". <reason>' or EFOpenError
  // 'Cannot open file "<name>". <reason>'. A user's file that is saved goes
  // through TAtomicFileStream instead (platform/core/atomicfile.h), so that a
  // failed save leaves the old file as it was.
  TFileStream(const AnsiString& FileName, uint16_t Mode);
  ~TFileStream() override;

  const AnsiString& FileName() const { return fileName_; }

 private:
  AnsiString fileName_;
};
