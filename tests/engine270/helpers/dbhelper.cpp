// A process that uses a database as the tests tell it, one command per line
// on standard input, answering on standard output. The tests use it for
// everything that needs a second process or a process that dies.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine270/vexla.h"
#include "tests/engine270/helpers/testtable.h"

using namespace enginetest;

namespace {

int gCrashStep = 0;

void CrashHook(int step) {
  if (step == gCrashStep) raise(SIGKILL);
}

void Say(const std::string& line) {
  std::cout << line << std::endl;
}

// The last error the database reported, for the answers below.
int gLastClass = 0;
std::string gLastMessage;
void RecordError(int cls, const char* msg, int) {
  gLastClass = cls;
  gLastMessage = msg != nullptr ? msg : "";
}

// --mount DIR SIZE [SHMSIZE]: a mount namespace of its own, with a tmpfs of
// SIZE on DIR (and one of SHMSIZE over /dev/shm); --join PID: into the mount
// namespace of process PID. Answers "mounted", or "nomount" and why.
bool SetUpNamespace(int argc, char** argv) {
  if (argc < 2) return true;
  const std::string how = argv[1];
  auto refuse = [](const char* what) {
    Say(std::string("nomount ") + what + ": " + std::strerror(errno));
    return false;
  };
  if (how == "--join" && argc >= 3) {
    int fd = open(("/proc/" + std::string(argv[2]) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNS) != 0) return refuse("setns");
    close(fd);
    Say("mounted");
    return true;
  }
  if (how != "--mount" || argc < 4) return true;
  if (unshare(CLONE_NEWNS) != 0) return refuse("unshare");
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return refuse("mount private");
  if (mount("tmpfs", argv[2], "tmpfs", 0, (std::string("size=") + argv[3]).c_str()) != 0)
    return refuse("mount tmpfs");
  if (argc >= 5 && mount("tmpfs", "/dev/shm", "tmpfs", 0, (std::string("size=") + argv[4]).c_str()) != 0)
    return refuse("mount /dev/shm");
  Say("mounted");
  return true;
}

// Writes zeros to `path` until the file system holding it has at most
// `leave` bytes free (or none at all); returns the bytes written.
uint64_t Fill(const std::string& path, uint64_t leave) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  static const char zeros[4096] = {};
  uint64_t written = 0;
  for (;;) {
    struct statvfs st {};
    if (fstatvfs(fd, &st) != 0) break;
    uint64_t free = uint64_t(st.f_bavail) * st.f_frsize;
    if (free <= leave) break;
    size_t n = size_t(std::min<uint64_t>(sizeof zeros, free - leave));
    ssize_t w = write(fd, zeros, n);
    if (w <= 0) break;
    written += uint64_t(w);
  }
  close(fd);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (!SetUpNamespace(argc, argv)) return 2;
  std::unique_ptr<vexlaDatabase> db;
  oid_t table = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "open") {
      std::string name, file;
      int access = 1;
      size_t initSize = dbDefaultInitDatabaseSize, quantum = dbDefaultExtensionQuantum;
      in >> name >> file >> access >> initSize >> quantum;
      db = std::make_unique<vexlaDatabase>(dbDatabase::dbAccessType(access), initSize, quantum, 0);
      db->errorHook = RecordError;
      if (db->open(name.c_str(), file.c_str())) {
        Say("opened " + std::to_string(db->getNumberOfUsers()));
      } else {
        Say("openfailed " + std::to_string(gLastClass) + " " + gLastMessage);
      }
    } else if (cmd == "init") {
      db->beginTransaction(dbDatabase::dbExclusiveLock);
      table = TestTable(*db);
      if (table == 0) table = CreateTestTable(*db);
      db->commit();
      Say("table " + std::to_string(table));
    } else if (cmd == "batch" || cmd == "insert" || cmd == "loop" || cmd == "loopbig") {
      int n = 0, batch = 0, count = 1;
      in >> n >> batch;
      if (cmd == "loop" || cmd == "loopbig") in >> count;
      // loopbig: every row is grown to 20000 bytes, so the file keeps growing.
      size_t rowSize = cmd == "loopbig" ? 20000 : 0;
      try {
        for (int b = 0; count < 0 || b < count; b++) {
          db->beginTransaction(dbDatabase::dbExclusiveLock);
          table = TestTable(*db);
          for (int i = 0; i < n; i++) {
            oid_t id = InsertTestRow(*db, table, batch + b, batch + b);
            if (rowSize != 0) db->putRow(id, rowSize);
          }
          if (cmd == "insert") {
            Say("inserted");
            break;
          }
          uint32_t rows;
          std::memcpy(&rows, db->get(table) + 32, 4);
          db->commit();
          Say("committed " + std::to_string(rows));
        }
      } catch (const dbSpaceError& e) {
        Say("nospace " + std::to_string(gLastClass) + " " + e.Message());
      }
    } else if (cmd == "grow") {
      // grow N COUNT: COUNT transactions of N rows of 20000 bytes each; a
      // transaction that finds no room is reported, and the next one tried.
      int n = 0, count = 0;
      in >> n >> count;
      for (int b = 0; b < count; b++) {
        try {
          db->beginTransaction(dbDatabase::dbExclusiveLock);
          oid_t t = TestTable(*db);
          for (int i = 0; i < n; i++) db->putRow(InsertTestRow(*db, t, 1, 1), 20000);
          uint32_t rows;
          std::memcpy(&rows, db->get(t) + 32, 4);
          db->commit();
          Say("committed " + std::to_string(rows));
        } catch (const dbSpaceError& e) {
          Say("nospace " + std::to_string(gLastClass) + " " + e.Message());
        }
      }
      Say("done");
    } else if (cmd == "fill") {
      std::string path;
      uint64_t leave = 0;
      in >> path >> leave;
      Say("filled " + std::to_string(Fill(path, leave)));
    } else if (cmd == "unlink") {
      std::string path;
      in >> path;
      Say(unlink(path.c_str()) == 0 ? "unlinked" : "unlinkfailed");
    } else if (cmd == "mixed") {
      // A writer that also reads: a read transaction, then one row (value 0)
      // committed, over and over.
      for (;;) {
        db->beginTransaction(dbDatabase::dbSharedLock);
        TableCheck c = CheckDatabase(*db);
        db->commit();
        Say(c.problem.empty() ? "read" : "problem:" + c.problem);
        db->beginTransaction(dbDatabase::dbExclusiveLock);
        InsertTestRow(*db, TestTable(*db), 0, 0);
        db->commit();
        Say("committed");
      }
    } else if (cmd == "commit") {
      try {
        db->commit();
        Say("committed");
      } catch (const dbSpaceError& e) {
        Say("nospace " + std::to_string(gLastClass) + " " + e.Message());
      }
    } else if (cmd == "crashat") {
      in >> gCrashStep;
      db->commitHook = CrashHook;
      Say("armed");
    } else if (cmd == "check") {
      db->beginTransaction(dbDatabase::dbSharedLock);
      TableCheck c = CheckDatabase(*db);
      db->commit();
      Say("check " + std::to_string(c.nRows) + " " + std::to_string(c.walked) + " " + std::to_string(c.sum) +
          " " + (c.problem.empty() ? std::string("ok") : "problem:" + c.problem));
    } else if (cmd == "checkloop") {
      int count = 0;
      in >> count;
      for (int i = 0; i < count; i++) {
        db->beginTransaction(dbDatabase::dbSharedLock);
        TableCheck c = CheckDatabase(*db);
        db->commit();
        Say("check " + std::to_string(c.nRows) + " " + std::to_string(c.walked) + " " +
            std::to_string(c.sum) + " " + (c.problem.empty() ? std::string("ok") : "problem:" + c.problem));
      }
      Say("done");
    } else if (cmd == "hold") {
      db->beginTransaction(dbDatabase::dbExclusiveLock);
      Say("holding");
    } else if (cmd == "read") {
      db->beginTransaction(dbDatabase::dbSharedLock);
      Say("reading");
    } else if (cmd == "release") {
      db->commit();
      Say("released");
    } else if (cmd == "users") {
      Say("users " + std::to_string(db->getNumberOfUsers()));
    } else if (cmd == "generation") {
      Say("generation " + std::to_string(db->getMonitor()->fileGeneration) + " " +
          std::to_string(db->getHeader() ? db->getHeader()->size : 0));
    } else if (cmd == "close") {
      db->close();
      Say("closed");
    } else if (cmd == "exit") {
      Say("bye");
      std::_Exit(0);  // as a process that never closes its database
    }
  }
  return 0;
}
