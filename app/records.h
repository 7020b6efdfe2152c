// Record access of start-up and shut-down. The windows reach the stored
// tables only through these functions: the engine's cursors are not in the
// code base yet, so the functions below work on the stored tables directly,
// and switching them to cursors changes this unit alone.
//
// Transactions follow the engine's rule: a read begins the calling thread's
// shared transaction, a write its exclusive one, and both last until
// commit(), which every handler that writes calls before it returns.
#pragma once

#include <functional>

#include "app/schema.h"
#include "platform/core/sysutils.h"

namespace app {

// Called before the database opens: the declared tables are the ones to use.
void useDeclaredTables();
// Makes sure every declared table exists in the open database; a new file
// gets them empty. Commits when it had to create one.
void attachTables();
// Records of a stored table, or -1 when the database has no such table.
int tableRecordCount(const char* tableName);
// Reads the first `Setting` record (the one used) into `setting`, its text
// copied into `password` (setting.password points at that copy). False when
// the table is empty.
bool readSetting(Setting& setting, AnsiString& password);
// Inserts a `Setting` record (durable at the next commit).
void insertSetting(const Setting& setting);
// Lets `change` alter the first `Setting` record and stores the result; false
// (and `change` not called) when the table is empty.
bool updateSetting(const std::function<void(Setting&)>& change);
// Ends the calling thread's transaction, making its writes durable.
void commit();

}  // namespace app
