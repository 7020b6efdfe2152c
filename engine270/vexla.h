// The layer the application uses: the database named after the application,
// with its file in the current directory, and the buffer in which texts of a
// record are parked until the record is stored.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine270/database.h"

class vexlaDatabase : public dbDatabase {
 public:
  explicit vexlaDatabase(dbAccessType type = dbReadWrite, size_t dbInitSize = dbDefaultInitDatabaseSize,
                         size_t dbExtensionQuantum = dbDefaultExtensionQuantum,
                         size_t dbInitIndexSize = dbDefaultInitIndexSize, int nThreads = 1)
      : dbDatabase(type, dbInitSize, dbExtensionQuantum, dbInitIndexSize, nThreads) {}

  // Without a file name the file is "<name>.mem" in the current directory.
  bool open(const char* databaseName, const char* fileName = nullptr,
            uint32_t waitLockTimeout = dbWaitForever, uint32_t commitDelay = 0);
  // Opens of this database counted in its shared state (every open of any
  // process adds one, a close takes it back).
  int getNumberOfUsers() const;

 private:
  std::string name;
};

// Chained blocks of text copies; addresses handed out stay valid until the
// buffer is cleared or destroyed. One thread uses a buffer.
class vexlaBuffer {
 public:
  vexlaBuffer();
  ~vexlaBuffer();
  vexlaBuffer(const vexlaBuffer&) = delete;
  vexlaBuffer& operator=(const vexlaBuffer&) = delete;

  // A copy of `text` with its NUL; null or empty text gives a shared empty
  // string.
  const char* put(const char* text);
  const char* put(const std::string& text) { return put(text.c_str()); }
  // Forgets every copy; the blocks are kept for reuse.
  void clear();

  struct MemBlock {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::unique_ptr<MemBlock> next;
  };
  const MemBlock* firstBlock() const { return first.get(); }

 private:
  size_t offset = 0;
  std::unique_ptr<MemBlock> first;
  MemBlock* current = nullptr;
};
