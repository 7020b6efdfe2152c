// Text files of the class library: a file opened for writing (created,
// emptied or appended to) takes lines of 8-bit text, each ended by CR LF; a
// file opened for reading gives them back line by line. A line read ends at a
// CR, an LF right after that CR is skipped, and a run of Ctrl-Z (26) that
// reaches the physical end ends the file there (the end mark and padding of
// old systems); a Ctrl-Z with anything else after it is a byte of the text,
// so that a text that holds one reads back whole. An LF alone ends a line
// only in a file that holds no CR before its end (a text file of this
// system's own kind, LF-ended): in a file of CR line ends it stays inside the
// line, where the grid's formats keep line breaks within one record.
//
// A file written is saved whole or not at all (platform/core/atomicfile.h):
// the lines go to a temporary file that takes the old one's place when Close
// succeeds. A file that goes without Close, because its writer failed half
// way, is dropped and the old one stays as it was; appending copies the old
// file's lines into the new one first.
//
// Only regular files are opened: a folder, a device or a pipe is refused as a
// file that cannot be opened, and so is a name that holds a zero byte (the
// system would read it as a shorter name and reach another file).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/sysutils.h"

// A failed write (a full disk, a lost device): the input/output check's error.
class EInOutError : public Exception {
 public:
  EInOutError(AnsiString message, int code) : Exception(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};

class TAtomicFile;

class TTextFile {
 public:
  TTextFile();
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Each returns false, with nothing opened, when the file cannot be had;
  // ErrorCode() then tells the system's reason.
  bool Rewrite(const AnsiString& FileName);  // create or empty
  // An existing file only, which must be readable; the run of Ctrl-Z that
  // ends it is written over, so that the new lines are read.
  bool Append(const AnsiString& FileName);
  bool Reset(const AnsiString& FileName);  // for reading

  // Writing; raises EInOutError when the system refuses the bytes.
  void Write(const AnsiString& Text);
  void WriteLn(const AnsiString& Text);

  // Reading.
  bool Eof();
  AnsiString ReadLn();
  // Back to the start of the file (reading only).
  void Rewind();

  // Flushes what is written, closes, and for a file written puts it in the
  // old one's place; raises EInOutError when that fails, and the old file
  // then stays as it was.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The system's error number of the last Rewrite, Append or Reset that
  // returned false (ENOSPC, EACCES, EROFS, EISDIR, ...); 0 after one that worked.
  int ErrorCode() const { return error_; }

 private:
  bool Open(const AnsiString& FileName, int flags, bool writing);
  void Start(int fd, bool writing);
  void Flush();
  bool Fill();
  int Peek();
  // Whether a CR follows buf_[from] before the end of the file.
  bool CRAhead(size_t from);
  // Whether the Ctrl-Z at buf_[i] ends the file.
  bool EndMarkAt(size_t i);

  enum class TLineEnds { Unknown, CR, LF };

  int fd_ = -1;
  int error_ = 0;
  bool writing_ = false;
  std::unique_ptr<TAtomicFile> save_;  // the file being written, until Close
  int64_t textZUntil_ = 0;             // a Ctrl-Z before this offset is text
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
  TLineEnds lineEnds_ = TLineEnds::Unknown;
};
