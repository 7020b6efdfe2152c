/*
 * Finds the database's shared-memory objects by the names the engine derives from the database
 * file and its .mem file, and either removes them or reports which still exist under /dev/shm.
 */
#include "testdb.h"

#include <unistd.h>

#include <string>

#include "app/schema.h"
#include "engine270/database.h"
#include "platform/os/shmsync.h"

namespace apptest {

namespace {
std::vector<std::string> Names() {
  return dbSharedObjectNames(app::kDatabaseName, std::string(app::kDatabaseName) + ".mem");
}
}  // namespace

void RemoveSharedObjects() {
  for (const std::string& name : Names()) os::SharedMemory::remove(name);
}

std::vector<std::string> SharedObjectsLeft() {
  std::vector<std::string> left;
  for (const std::string& name : Names()) {
    if (access(("/dev/shm/" + name).c_str(), F_OK) == 0) left.push_back(name);
  }
  return left;
}

}  // namespace apptest
