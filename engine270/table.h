// Tables of a database: attaching the application's classes when a database
// opens (the Metatable rows, the check of stored layouts against the classes
// and the conversion of stored records when a class changed, the indices a
// class declares), and the record operations: insert, fetch, update and
// remove with their index entries, inverse references and cascades.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine270/class.h"
#include "engine270/database.h"
#include "engine270/interpret.h"

// Open attaches every class declared in the program (the global chain of
// table descriptors) that is not attached to another database.
void dbUseDeclaredClasses(dbDatabase& db);
// Open attaches exactly these classes.
void dbUseClasses(dbDatabase& db, std::vector<dbTableDescriptor*> classes);

// The descriptor of table `name` attached to `db`, or null.
dbTableDescriptor* dbFindTable(dbDatabase* db, const std::string& name);
// Every descriptor attached to `db`.
std::vector<dbTableDescriptor*> dbAttachedTables(dbDatabase* db);

// The bytes of the live record `oid` names in the object index in use, or
// null where it names none (null, free, an internal object, outside the
// index or the file).
inline const uint8_t* dbRecordBytes(dbDatabase* db, oid_t oid) {
  if (oid == 0 || oid >= db->currIndexSize) return nullptr;
  offs_t entry = db->currIndex[oid];
  if (entry & (dbFreeHandleMarker | dbInternalObjectMarker)) return nullptr;
  uint64_t fileSize = db->getHeader()->size;
  if (uint64_t(entry) + sizeof(dbRecord) > fileSize) return nullptr;
  const uint8_t* rec = db->baseAddr + entry;
  uint32_t size;
  std::memcpy(&size, rec, sizeof size);
  return size >= sizeof(dbRecord) && uint64_t(entry) + size <= fileSize ? rec : nullptr;
}
// Whether `oid` names a live record in the object index in use.
inline bool dbIsRecord(dbDatabase* db, oid_t oid) { return dbRecordBytes(db, oid) != nullptr; }
// The stored row of a table (its Metatable record).
const dbTable* dbTableRow(dbDatabase* db, dbTableDescriptor* table);

// Record operations. The calling thread takes the exclusive lock (and so
// begins a transaction) if it does not hold it yet.
oid_t insertRecord(dbDatabase* db, dbTableDescriptor* table, const void* record);
void update(dbDatabase* db, oid_t oid, dbTableDescriptor* table, const void* record);
void remove(dbDatabase* db, dbTableDescriptor* table, oid_t oid);
// Removes every record of the table and empties its indices.
void removeAll(dbDatabase* db, dbTableDescriptor* table);
// Reads record `oid` into `record`. Strings and arrays of the object show the
// stored bytes (read-only) and stay valid while the transaction lasts. A
// record whose stored {size, offs} pairs leave the record is error class 8.
void fetchRecord(dbDatabase* db, dbTableDescriptor* table, oid_t oid, void* record);

// What the query interpreter asks of a database: stored records by id,
// checked against the object index in use.
class dbDatabaseRecordAccess : public dbRecordAccess {
 public:
  explicit dbDatabaseRecordAccess(dbDatabase* db) : db(db) {}
  const uint8_t* getRecord(oid_t oid) override;
  oid_t getFirstRecord(dbTableDescriptor* table) override;
  oid_t getLastRecord(dbTableDescriptor* table) override;
  void handleError(int errorClass, const char* msg = nullptr, int arg = 0) override;
  dbDatabase* db;
};

namespace engine {

// A reference that does not name a live record, or a stored {size, offs}
// pair outside its record: error class 8.
void badReference(dbDatabase* db, oid_t oid);

// What a database keeps about its classes.
class dbTableSet {
 public:
  bool declared = false;                    // attach the global chain
  std::vector<dbTableDescriptor*> classes;  // else exactly these
  std::vector<dbTableDescriptor*> attached;
  // Records whose removal is under way (inverse maintenance leaves them
  // alone, and a cascade does not come back to them), and the record being
  // updated. Only the holder of the exclusive lock touches them.
  std::unordered_set<oid_t> removing;
  oid_t updating = 0;
};
dbTableSet* tableSet(dbDatabase* db);

}  // namespace engine
