// Access to the single `Setting` record, which start-up, shut-down and the
// login step read and change, and the counts of stored tables.
//
// Transactions follow the engine's rule: a read begins the calling thread's
// shared transaction, a write its exclusive one, and both last until
// commit(), which every handler that writes calls before it returns.
#pragma once

#include <functional>

#include "app/schema.h"
#include "platform/core/sysutils.h"

namespace app {

// Called before the database opens: the tables declared in the program are
// the ones it attaches (a new file gets them all, empty).
void useDeclaredTables();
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
// Installs the database's error hook, which keeps the last report: its
// message, and for a file error the system's reason after it.
void installDatabaseErrorHook();
// What the database reported last ("" when nothing).
AnsiString lastDatabaseError();

}  // namespace app
