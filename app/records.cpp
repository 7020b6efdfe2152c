/*
 * Thin wrappers over the process's one database: attaching the declared tables, counting a table's
 * rows, reading and changing the single Setting record, committing, and keeping the engine's last
 * error report. Reads and writes join the calling thread's transaction, so each caller ends its
 * work with commit().
 */
#include "app/records.h"

#include <string>

#include "engine270/cursor.h"
#include "engine270/table.h"
#include "platform/os/mapfile.h"

namespace app {

void useDeclaredTables() {
  dbUseDeclaredClasses(db);
}

int tableRecordCount(const char* tableName) {
  dbTableDescriptor* table = dbFindTable(&db, tableName);
  if (table == nullptr) return -1;
  // The count is read under the shared lock, which stays held until the caller commits.
  db.beginTransaction(dbDatabase::dbSharedLock);
  const dbTable* row = dbTableRow(&db, table);
  return row != nullptr ? int(row->nRows) : -1;
}

bool readSetting(Setting& setting, AnsiString& password) {
  dbCursor<Setting> cursor;
  if (cursor.select() == 0) return false;
  setting = *cursor.get();
  // The fetched text points into the database and lives only as long as the transaction.
  password = setting.password != nullptr ? setting.password : "";
  setting.password = password.c_str();
  return true;
}

void insertSetting(const Setting& setting) {
  insert(setting);
}

bool updateSetting(const std::function<void(Setting&)>& change) {
  dbCursor<Setting> cursor(dbCursorForUpdate);
  if (cursor.select() == 0) return false;
  // The password is copied into a local string so that change sees a valid pointer. update then
  // writes back a text that does not depend on the fetched one.
  std::string password = cursor->password != nullptr ? cursor->password : "";
  cursor->password = password.c_str();
  change(*cursor.get());
  cursor.update();
  return true;
}

void commit() {
  db.commit();
}

namespace {
AnsiString& LastDatabaseError() {
  static AnsiString text;
  return text;
}
}  // namespace

void installDatabaseErrorHook() {
  LastDatabaseError().clear();
  db.errorHook = [](int error, const char* msg, int arg) {
    AnsiString text = msg != nullptr ? msg : "";
    if (error == dbDatabase::FileError) text += ": " + os::SystemErrorText(arg);
    LastDatabaseError() = text;
  };
}

AnsiString lastDatabaseError() {
  return LastDatabaseError();
}

}  // namespace app
