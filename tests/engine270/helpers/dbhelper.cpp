// A process that uses a database as the tests tell it, one command per line
// on standard input, answering on standard output. The tests use it for
// everything that needs a second process or a process that dies.
#include <signal.h>
#include <unistd.h>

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

}  // namespace

int main() {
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
      if (db->open(name.c_str(), file.c_str())) {
        Say("opened " + std::to_string(db->getNumberOfUsers()));
      } else {
        Say("openfailed");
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
      db->commit();
      Say("committed");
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
