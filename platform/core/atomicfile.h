// A file saved whole or not at all. The new contents go to a temporary file
// in the target's own folder (so that the last step never crosses file
// systems); Commit puts them on the disk and renames the temporary file over
// the target in one step. Until Commit has succeeded, and whenever a step of
// it fails, the target stays as it was byte for byte; a TAtomicFile that goes
// without Commit removes its temporary file. A process killed half way leaves
// the old file whole (and the temporary file, "<target>.<random>.tmp").
//
// A target reached through symbolic links is replaced where the chain of
// links ends, each relative link read against its own folder, as opening the
// name would reach it (also when the file there is not made yet); a chain of
// more than 40 links is refused (ELOOP).
// The new file takes the old one's permissions and owner; a file made new
// gets 0666 less the umask, as any created file. A target that exists but
// could not have been written in place (read-only, or no regular file) is
// refused the way creating it in place would have been.
//
// Writers that open a file by name themselves write to TempName() and let it
// stand where it is (no rename or unlink of their own), then call Commit.
#pragma once

#include "platform/core/streams.h"

// A save that could not be finished; ErrorCode is the system's error number.
class ESaveError : public EWriteError {
 public:
  ESaveError(AnsiString message, int code) : EWriteError(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};

class TAtomicFile {
 public:
  // Makes the temporary file. Raises EFCreateError
  // 'Cannot create file "<name>". <reason>' when the folder takes no file
  // or the target may not be replaced.
  explicit TAtomicFile(const AnsiString& FileName);
  // Discards what was written unless it was committed.
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // The target as the caller named it.
  const AnsiString& FileName() const { return fileName_; }
  const AnsiString& TempName() const { return tempName_; }
  // The temporary file, open for reading and writing; -1 after Commit or Discard.
  int Handle() const { return fd_; }
  bool Committed() const { return committed_; }

  // Syncs the data to the disk and renames the temporary file over the
  // target. Raises ESaveError 'Cannot save file "<name>". <reason>' when a
  // step fails; the target then stays as it was and the temporary file is gone.
  void Commit();
  // Removes the temporary file; the target stays as it was. Nothing after Commit.
  void Discard() noexcept;

 private:
  AnsiString fileName_;
  AnsiString target_;  // where the rename goes (the link followed)
  AnsiString tempName_;
  int fd_ = -1;
  bool committed_ = false;
};

// A file stream that saves whole or not at all: written like a TFileStream
// opened with fmCreate; the target changes only at Commit.
class TAtomicFileStream : public THandleStream {
 public:
  explicit TAtomicFileStream(const AnsiString& FileName);
  const AnsiString& FileName() const { return file_.FileName(); }
  void Commit();

 private:
  TAtomicFile file_;
};
