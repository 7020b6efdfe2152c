#include "testdb.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/schema.h"
#include "engine270/database.h"
#include "platform/os/shmsync.h"

namespace apptest {

void UseOwnDatabaseName() {
  const char* given = std::getenv(kDatabaseNameEnv);
  app::setDatabaseName(given != nullptr
                           ? std::string(given)
                           : std::string(app::kDatabaseName) + "-test-" + std::to_string(getpid()));
}

void RemoveSharedObjects() {
  for (const std::string& name : dbSharedObjectNames(app::databaseName())) os::SharedMemory::remove(name);
}

}  // namespace apptest
