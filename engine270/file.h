// The mapped database file of one process: the file, its mapping and the
// size mapped. A thin layer over the platform's mapped file that speaks in the
// engine's terms (system error codes are errno values).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/mapfile.h"

class dbFile {
 public:
  // Opens and maps the file. Read-only access types must find the file;
  // otherwise it is created, and an empty file gets `initSize` bytes.
  // Returns 0 or a system error code.
  int open(const std::string& fileName, bool readOnly, bool mustExist, uint64_t initSize);
  void close() { file_.close(); }
  // Grows the file and its mapping (the address does not change).
  int extend(uint64_t newSize) { return file_.extend(newSize); }
  // Follows a growth made by another process.
  int remap() { return file_.remap(); }
  int flush() { return file_.flush(); }
  int flushHeader() { return file_.flushRange(0, 72); }
  // Everything but the header's page, which the header flush writes later.
  int flushObjects() { return file_.flushFrom(4096); }

  char* getBase() const { return file_.base(); }
  uint64_t getMappedSize() const { return file_.mappedSize(); }
  // The file's actual size.
  uint64_t getSize() const { return file_.fileSize(); }
  bool isOpen() const { return file_.isOpen(); }

  static std::string errorText(int code) { return os::SystemErrorText(code); }

 private:
  os::MappedFile file_;
};
