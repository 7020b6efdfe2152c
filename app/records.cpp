// Stored tables reached directly: a table is a row of the Metatable (its name,
// its field entries, its record count and the ends of its record chain), and
// its records are chained through their headers in insertion order.
#include "app/records.h"

#include <cstring>
#include <string>
#include <vector>

namespace app {
namespace {

// Places in a stored table row (the Metatable's own layout).
constexpr size_t kRowFixedSize = 48;
constexpr size_t kNameOffs = 12;
constexpr size_t kFieldsOffs = 20;
constexpr size_t kFixedSizeOffs = 28;
constexpr size_t kRowCountOffs = 32;
constexpr size_t kColumnCountOffs = 36;
constexpr size_t kFirstRowOffs = dbMetaFirstRowOffs;
constexpr size_t kLastRowOffs = dbMetaLastRowOffs;
constexpr size_t kFieldEntrySize = sizeof(dbField);

uint32_t Get32(const byte* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
void Put32(byte* at, uint32_t v) {
  std::memcpy(at, &v, 4);
}

void BeginRead() {
  db.beginTransaction(dbDatabase::dbSharedLock);
}
void BeginWrite() {
  db.beginTransaction(dbDatabase::dbExclusiveLock);
}

// The stored row of the table named `name`, or 0.
oid_t FindTable(const char* name) {
  for (oid_t t = Get32(db.get(dbMetaTableId) + kFirstRowOffs); t != 0; t = db.getRow(t)->next) {
    const byte* row = reinterpret_cast<const byte*>(db.getRow(t));
    const char* stored = reinterpret_cast<const char*>(row + Get32(row + kNameOffs + 4));
    if (std::strcmp(stored, name) == 0) return t;
  }
  return 0;
}

// The stored image of a table row for `desc`: its name, one entry per field
// (name, referenced table and inverse texts after the entries), no records.
std::vector<byte> TableRowImage(const dbTableDescriptor& desc) {
  std::vector<const dbFieldDescriptor*> fields;
  for (const dbFieldDescriptor* fd = desc.firstField; fd != nullptr; fd = fd->nextField) fields.push_back(fd);
  size_t entries = kRowFixedSize;
  size_t size = entries + fields.size() * kFieldEntrySize + desc.name.size() + 1;
  for (const dbFieldDescriptor* fd : fields) {
    size += fd->longName.size() + fd->refTableName.size() + fd->inverseRefName.size() + 3;
  }
  std::vector<byte> row(size, 0);
  Put32(&row[0], uint32_t(size));
  size_t pos = entries + fields.size() * kFieldEntrySize;
  Put32(&row[kNameOffs], uint32_t(desc.name.size() + 1));
  Put32(&row[kNameOffs + 4], uint32_t(pos));
  std::memcpy(&row[pos], desc.name.c_str(), desc.name.size() + 1);
  pos += desc.name.size() + 1;
  Put32(&row[kFieldsOffs], uint32_t(fields.size()));
  Put32(&row[kFieldsOffs + 4], uint32_t(entries));
  Put32(&row[kFixedSizeOffs], uint32_t(desc.fixedSize));
  Put32(&row[kColumnCountOffs], uint32_t(desc.nColumns));
  for (size_t i = 0; i < fields.size(); i++) {
    const dbFieldDescriptor* fd = fields[i];
    size_t entry = entries + i * kFieldEntrySize;
    size_t textField = entry;
    for (const std::string* text : {&fd->longName, &fd->refTableName, &fd->inverseRefName}) {
      Put32(&row[textField], uint32_t(text->size() + 1));
      Put32(&row[textField + 4], uint32_t(pos - entry));
      std::memcpy(&row[pos], text->c_str(), text->size() + 1);
      pos += text->size() + 1;
      textField += 8;
    }
    Put32(&row[entry + 24], uint32_t(fd->type));
    Put32(&row[entry + 28], uint32_t(fd->dbsOffs));
    Put32(&row[entry + 32], uint32_t(fd->dbsSize));
  }
  return row;
}

// Appends row `oid` to the chain whose ends are stored at `owner`'s first
// and last row places, counting it there too when `countOffs` is given.
void Link(oid_t owner, oid_t oid, size_t countOffs) {
  oid_t last = Get32(db.get(owner) + kLastRowOffs);
  db.putRow(oid)->prev = last;
  db.putRow(oid)->next = 0;
  if (last != 0) {
    db.putRow(last)->next = oid;
  }
  byte* o = db.put(owner);
  if (last == 0) Put32(o + kFirstRowOffs, oid);
  Put32(o + kLastRowOffs, oid);
  if (countOffs != 0) Put32(o + countOffs, Get32(o + countOffs) + 1);
}

void CreateTable(const dbTableDescriptor& desc) {
  std::vector<byte> image = TableRowImage(desc);
  oid_t oid = db.allocateRow(image.size());
  byte* row = reinterpret_cast<byte*>(db.putRow(oid));
  std::memcpy(row + sizeof(dbRecord), image.data() + sizeof(dbRecord), image.size() - sizeof(dbRecord));
  Link(dbMetaTableId, oid, 0);
}

// Copies the stored texts of a fetched Setting, which point into the mapping.
void Detach(Setting& s, std::string& password) {
  password = s.password != nullptr ? s.password : "";
  s.password = password.c_str();
}

}  // namespace

void useDeclaredTables() {}

void attachTables() {
  BeginWrite();
  bool created = false;
  for (dbTableDescriptor* desc = dbTableDescriptor::chain(); desc != nullptr; desc = desc->next) {
    if (FindTable(desc->name.c_str()) == 0) {
      CreateTable(*desc);
      created = true;
    }
  }
  if (created) db.commit();
}

int tableRecordCount(const char* tableName) {
  BeginRead();
  oid_t t = FindTable(tableName);
  return t == 0 ? -1 : int(Get32(db.get(t) + kRowCountOffs));
}

bool readSetting(Setting& setting, AnsiString& password) {
  BeginRead();
  oid_t t = FindTable(Setting::dbName);
  oid_t first = t != 0 ? Get32(db.get(t) + kFirstRowOffs) : 0;
  if (first == 0) return false;
  Setting stored;
  if (!Setting::dbDescriptor.fetchRecordFields(&stored, reinterpret_cast<const uint8_t*>(db.getRow(first)))) {
    db.handleError(dbDatabase::NullReferenceError, "Setting record is damaged");
    return false;
  }
  setting = stored;
  Detach(setting, password);
  return true;
}

void insertSetting(const Setting& setting) {
  BeginWrite();
  oid_t t = FindTable(Setting::dbName);
  if (t == 0) {
    attachTables();
    BeginWrite();
    t = FindTable(Setting::dbName);
  }
  size_t size = Setting::dbDescriptor.columnsRecordSize(&setting);
  oid_t oid = db.allocateRow(size);
  Setting::dbDescriptor.storeRecordFields(reinterpret_cast<uint8_t*>(db.putRow(oid)), &setting);
  Link(t, oid, kRowCountOffs);
}

bool updateSetting(const std::function<void(Setting&)>& change) {
  BeginWrite();
  oid_t t = FindTable(Setting::dbName);
  oid_t first = t != 0 ? Get32(db.get(t) + kFirstRowOffs) : 0;
  if (first == 0) return false;
  Setting s;
  std::string password;
  if (!Setting::dbDescriptor.fetchRecordFields(&s, reinterpret_cast<const uint8_t*>(db.getRow(first)))) {
    db.handleError(dbDatabase::NullReferenceError, "Setting record is damaged");
    return false;
  }
  Detach(s, password);
  change(s);
  size_t size = Setting::dbDescriptor.columnsRecordSize(&s);
  Setting::dbDescriptor.storeRecordFields(reinterpret_cast<uint8_t*>(db.putRow(first, size)), &s);
  return true;
}

void commit() {
  db.commit();
}

}  // namespace app
