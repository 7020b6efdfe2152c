// Shared pieces of the engine tests: temporary directories, unique database
// names whose shared objects are removed afterwards, captured error reports,
// and a helper process driven line by line. The test table is in helpers/.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine270/database.h"
#include "tests/engine270/helpers/testtable.h"

namespace enginetest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A database name unique to this test run; its shared objects go with it.
class DbName {
 public:
  DbName();
  ~DbName();
  const char* c_str() const { return name_.c_str(); }
  const std::string& str() const { return name_; }

 private:
  std::string name_;
};
// The entries of /dev/shm of a database name, on any file; and removing them.
std::vector<std::string> SharedObjectsOf(const std::string& databaseName);
void RemoveSharedObjectsOf(const std::string& databaseName);

// A database whose shared words a test reads while other threads of the
// test change them: the reads take the monitor lock, as the engine's do.
class WatchedDatabase : public dbDatabase {
 public:
  using dbDatabase::dbDatabase;
  template <typename T>
  T monitorWord(T dbMonitor::*field) {
    lockMonitor();
    T value = monitor->*field;
    unlockMonitor();
    return value;
  }
  // Whether a commit is parked, and the committed root, read under the lock
  // the delayed-commit thread holds while it writes a parked commit back.
  struct Parked {
    uint32_t parkedCommit;
    int32_t curr;
  };
  Parked parkedState() {
    std::lock_guard<std::mutex> l(pendingBeginsMutex);
    return {monitor->parkedCommit, header->curr};
  }
  // Allocations under way (their bits being set); the lock holder's.
  size_t pendingAllocationCount() const { return pendingAllocations.size(); }
  int32_t lockedReaderCount() {
    lockMonitor();
    int32_t n = readerCount();
    unlockMonitor();
    return n;
  }
};

struct ReportedError {
  int cls;
  std::string msg;
  int arg;
};
// Installs an error hook on `db` that records every report.
void CaptureErrors(dbDatabase& db);
std::vector<ReportedError>& CapturedErrors();

// A helper program running as a child process, spoken to through its
// standard input and output.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args);
  ~Child();
  void send(const std::string& line);
  // Next line of output; fails the test (and returns "") when none arrives
  // within the deadline or the child ended.
  std::string readLine(int timeoutMs = 60000);
  // Reads until a line starting with `prefix` arrives, returns it.
  std::string expect(const std::string& prefix, int timeoutMs = 60000);
  void kill9();
  // Waits for the child and returns its exit status (-signal when killed).
  int wait();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
};

std::string HelperPath();

// File words.
std::vector<uint32_t> ReadWords(const std::string& file, size_t offset, size_t count);
void WriteWord(const std::string& file, size_t offset, uint32_t value);

}  // namespace enginetest
