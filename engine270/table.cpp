// Attaching classes to a database and the record operations. Records are
// written only by the holder of the exclusive lock; every stored id and every
// stored {size, offs} pair is checked before it is followed, because the file
// is shared with other processes and may be damaged.
#include "engine270/table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine270/hashtab.h"
#include "engine270/ttree.h"

namespace {

// Size of the record header that holds the stored size (read at offset 0) and the next and prev
// chain links. Copies into a row written with putRow start after it, so the row keeps its own
// header.
constexpr size_t kHeaderSize = sizeof(dbRecord);
// Smallest valid stored table row: readTableRow rejects anything shorter. In rows built here, the
// field entries start right after this fixed part.
constexpr size_t kRowFixedSize = sizeof(dbTable);  // 48
constexpr size_t kFieldEntrySize = sizeof(dbField);

using engine::loadStored;
// Writes through memcpy, so a position inside a record image needs no alignment for T.
template <class T>
void store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
// Rounds up to a multiple of alignment, e.g. alignUp(13, 8) = 20 / 8 * 8 = 16. An alignment of 0
// or 1 leaves the value as it is and avoids dividing by zero.
size_t alignUp(size_t value, size_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}
// Relies on the numeric types lying next to each other in the enum from tpBool to tpReal8;
// matchFields allows conversion only between these.
bool isNumeric(int type) {
  return type >= dbField::tpBool && type <= dbField::tpReal8;
}

// The referenced table of a reference field or of an array of references.
dbTableDescriptor* refTableOf(const dbFieldDescriptor* fd) {
  if (fd->type == dbField::tpReference) return fd->refTable;
  // For an array, the element descriptor carries the referenced table; an array without one gives
  // null.
  if (fd->type == dbField::tpArray && fd->components != nullptr) return fd->components->refTable;
  return nullptr;
}

// References a record image holds in field `fd` (a reference or an array of
// references), nulls included. False when the stored pair leaves the record.
bool readRefs(const uint8_t* rec, size_t size, const dbFieldDescriptor* fd, std::vector<oid_t>& refs) {
  refs.clear();
  // The fixed part of the field must lie inside the record before its id or {size, offs} pair is
  // read.
  if (size_t(fd->dbsOffs) + fd->dbsSize > size) return false;
  if (fd->type == dbField::tpReference) {
    refs.push_back(loadStored<oid_t>(rec + fd->dbsOffs));
    return true;
  }
  dbVarying v = loadStored<dbVarying>(rec + fd->dbsOffs);
  // Computed in 64 bits so that a damaged huge count cannot wrap: n ids at offs need offs + n *
  // sizeof(oid_t) bytes within size.
  if (uint64_t(v.offs) + uint64_t(v.size) * sizeof(oid_t) > size) return false;
  for (uint32_t i = 0; i < v.size; i++) refs.push_back(loadStored<oid_t>(rec + v.offs + i * sizeof(oid_t)));
  return true;
}

// The key of field `fd` in a record image (strings without their NUL).
bool imageKey(const uint8_t* rec, size_t size, const dbFieldDescriptor* fd, engine::dbKey& key) {
  if (size_t(fd->dbsOffs) + fd->dbsSize > size) return false;
  if (fd->type != dbField::tpString) {
    key = {rec + fd->dbsOffs, fd->dbsSize};
    return true;
  }
  dbVarying v = loadStored<dbVarying>(rec + fd->dbsOffs);
  // A stored string size counts its NUL, so zero means a damaged pair. "abc" is stored with size 4
  // and yields a key of length 3.
  if (v.size == 0 || uint64_t(v.offs) + v.size > size) return false;
  key = {rec + v.offs, v.size - 1};
  return true;
}

// Every writer below calls this first; the exclusive lock is held until the transaction ends, so
// the record and index changes made after it belong to one transaction.
void lockExclusive(dbDatabase* db) {
  dbAssert(db->isOpen());
  db->beginTransaction(dbDatabase::dbExclusiveLock);
}

// ---------------------------------------------------------------------------
// Index entries of one record

void insertKey(dbDatabase* db, dbFieldDescriptor* fd, oid_t oid, bool hash, bool tree, size_t growthBound) {
  if (hash && fd->hashTable != 0)
    dbHashTable::insert(db, fd->hashTable, oid, fd->type, fd->dbsSize, fd->dbsOffs, growthBound);
  if (tree && fd->tTree != 0)
    dbTtree::insert(db, fd->tTree, oid, fd->type, fd->dbsSize, fd->comparator, fd->dbsOffs);
}
void removeKey(dbDatabase* db, dbFieldDescriptor* fd, oid_t oid, bool hash, bool tree) {
  if (hash && fd->hashTable != 0)
    dbHashTable::remove(db, fd->hashTable, oid, fd->type, fd->dbsSize, fd->dbsOffs);
  if (tree && fd->tTree != 0)
    dbTtree::remove(db, fd->tTree, oid, fd->type, fd->dbsSize, fd->comparator, fd->dbsOffs);
}

// Every indexed field of a table once (a field may have both kinds): the
// table's field list, passed over where nothing is indexed, without building
// a list at every insert.
class IndexedFields {
 public:
  // Forward iterator over the field list that stops only on fields with a hash table or a tree.
  struct iterator {
    dbFieldDescriptor* fd;
    // Moves to the first field at or after fd that has an index, or to null at the end of the
    // list.
    void skip() {
      while (fd != nullptr && fd->hashTable == 0 && fd->tTree == 0) fd = fd->nextField;
    }
    dbFieldDescriptor* operator*() const { return fd; }
    // Requires fd not null; the loop condition against end() guarantees this.
    iterator& operator++() {
      fd = fd->nextField;
      skip();
      return *this;
    }
    bool operator!=(const iterator& other) const { return fd != other.fd; }
  };
  explicit IndexedFields(dbTableDescriptor* table) : table_(table) {}
  // Starts at the first indexed field, so a table without indices gives begin() equal to end().
  iterator begin() const {
    iterator i{table_->firstField};
    i.skip();
    return i;
  }
  // The null field is the end sentinel, matching skip() running off the list.
  iterator end() const { return {nullptr}; }

 private:
  dbTableDescriptor* table_;
};
IndexedFields indexedFieldsOf(dbTableDescriptor* table) {
  return IndexedFields(table);
}

}  // namespace

// ---------------------------------------------------------------------------
// Checks and access

void engine::badReference(dbDatabase* db, oid_t oid) {
  // Reports through the database's error handler with the id as the argument; every caller in this
  // file stops its operation after calling it.
  db->handleError(dbDatabase::NullReferenceError, "Invalid object reference", int(oid));
}

namespace {

bool isFreeId(dbDatabase* db, oid_t oid) {
  // Id 0 and ids beyond the current index are never taken as free here; otherwise the free marker
  // bit in the index entry decides.
  return oid != 0 && oid < db->currIndexSize && (db->currIndex[oid] & dbFreeHandleMarker);
}

// Checked access to a record that must exist.
const uint8_t* recordOf(dbDatabase* db, oid_t oid) {
  // Returns null after reporting, so callers must check before reading the record.
  if (!dbIsRecord(db, oid)) {
    engine::badReference(db, oid);
    return nullptr;
  }
  return db->get(oid);
}

}  // namespace

const dbTable* dbTableRow(dbDatabase* db, dbTableDescriptor* table) {
  // Reads the row without checking tableId; callers must hold an attached descriptor, since a
  // detached one has tableId 0.
  return reinterpret_cast<const dbTable*>(db->get(table->tableId));
}

const uint8_t* dbDatabaseRecordAccess::getRecord(oid_t oid) {
  return dbRecordBytes(db, oid);
}
oid_t dbDatabaseRecordAccess::getFirstRecord(dbTableDescriptor* table) {
  // A detached descriptor (tableId 0) reads as an empty table instead of reaching the table row.
  return table->tableId != 0 ? dbTableRow(db, table)->firstRow : 0;
}
oid_t dbDatabaseRecordAccess::getLastRecord(dbTableDescriptor* table) {
  return table->tableId != 0 ? dbTableRow(db, table)->lastRow : 0;
}
void dbDatabaseRecordAccess::handleError(int errorClass, const char* msg, int arg) {
  db->handleError(errorClass, msg, arg);
}

engine::dbTableSet* engine::tableSet(dbDatabase* db) {
  // Per-database state lives in tableState, which ensureSet creates; before that this gives null.
  return static_cast<dbTableSet*>(db->tableState.get());
}

dbTableDescriptor* dbFindTable(dbDatabase* db, const std::string& name) {
  // Linear scan by exact name; the first match wins, and a database without table state finds
  // nothing.
  engine::dbTableSet* set = engine::tableSet(db);
  if (set == nullptr) return nullptr;
  for (dbTableDescriptor* t : set->attached) {
    if (t->name == name) return t;
  }
  return nullptr;
}

std::vector<dbTableDescriptor*> dbAttachedTables(dbDatabase* db) {
  engine::dbTableSet* set = engine::tableSet(db);
  // Returns a copy, so attaching or detaching later does not change a list a caller holds.
  return set != nullptr ? set->attached : std::vector<dbTableDescriptor*>{};
}

// ---------------------------------------------------------------------------
// Inverse references

namespace {

// removeRecord and unlinkInverse call each other when a cascade delete removes a referenced
// record.
void removeRecord(dbDatabase* db, dbTableDescriptor* table, oid_t oid);

// Record `a` now refers to `b`: b's inverse field `g` learns about a.
void linkInverse(dbDatabase* db, oid_t a, oid_t b, dbFieldDescriptor* g) {
  // A self-reference and a null reference need no inverse entry.
  if (b == a || b == 0) return;
  if (!dbIsRecord(db, b)) {
    engine::badReference(db, b);
    return;
  }
  const uint8_t* old = db->get(b);
  size_t size = loadStored<uint32_t>(old);
  if (size_t(g->dbsOffs) + g->dbsSize > size) {
    engine::badReference(db, b);
    return;
  }
  if (g->type == dbField::tpReference) {
    // A single inverse reference is simply overwritten with a.
    store(db->put(b) + g->dbsOffs, a);
  } else {
    dbVarying v = loadStored<dbVarying>(old + g->dbsOffs);
    if (uint64_t(v.offs) + uint64_t(v.size) * sizeof(oid_t) > size) {
      engine::badReference(db, b);
      return;
    }
    // Grows in place only when the array is non-empty and its last element ends the record: with
    // offs + n * sizeof(oid_t) == size, the record grows by one id and a is written at the old
    // size.
    if (v.size != 0 && v.offs + v.size * sizeof(oid_t) == size) {
      // The array ends the record: it grows in place.
      uint8_t* rec = reinterpret_cast<uint8_t*>(db->putRow(b, size + sizeof(oid_t)));
      store(rec + size, a);
      store(rec + g->dbsOffs, dbVarying{v.size + 1, v.offs});
    } else {
      // The array moves to the end of the record, where it can grow next time.
      std::vector<uint8_t> elems(v.size * sizeof(oid_t));
      if (!elems.empty()) std::memcpy(elems.data(), old + v.offs, elems.size());
      // The moved array starts at the next oid_t boundary past the old end; the space of the old
      // array stays unused in the record.
      size_t pos = alignUp(size, sizeof(oid_t));
      uint8_t* rec = reinterpret_cast<uint8_t*>(db->putRow(b, pos + elems.size() + sizeof(oid_t)));
      // Zeroes the padding between the old end and the aligned start so the gap holds no stray
      // bytes.
      std::memset(rec + size, 0, pos - size);
      if (!elems.empty()) std::memcpy(rec + pos, elems.data(), elems.size());
      store(rec + pos + elems.size(), a);
      store(rec + g->dbsOffs, dbVarying{v.size + 1, uint32_t(pos)});
    }
  }
  // false tells the cursors that b changed but was not removed; removeRecord passes true.
  db->notifyCursors(b, false);
}

// Record `a` no longer refers to `b`.
void unlinkInverse(dbDatabase* db, oid_t a, oid_t b, dbFieldDescriptor* g) {
  engine::dbTableSet* set = engine::tableSet(db);
  // Records that are being updated or removed are skipped: the update rewrites its own image, a
  // removed record's links no longer matter, and skipping it stops a cascade from coming back to
  // it. Free ids are also left alone.
  if (b == a || b == 0 || b == set->updating || isFreeId(db, b) || set->removing.count(b) != 0) return;
  if (!dbIsRecord(db, b)) {
    engine::badReference(db, b);
    return;
  }
  const uint8_t* old = db->get(b);
  size_t size = loadStored<uint32_t>(old);
  if (size_t(g->dbsOffs) + g->dbsSize > size) {
    engine::badReference(db, b);
    return;
  }
  // A cascade removes b only while b still refers to a: b may have been
  // given to another record since (its side was updated alone), and must
  // not be lost with a record it no longer belongs to.
  if (g->type == dbField::tpReference) {
    if (loadStored<oid_t>(old + g->dbsOffs) != a) return;
    if (g->indexType & dbCascadeDelete) {
      removeRecord(db, g->defTable, b);
      return;
    }
    store(db->put(b) + g->dbsOffs, oid_t(0));
  } else {
    dbVarying v = loadStored<dbVarying>(old + g->dbsOffs);
    if (uint64_t(v.offs) + uint64_t(v.size) * sizeof(oid_t) > size) {
      engine::badReference(db, b);
      return;
    }
    for (uint32_t i = 0; i < v.size; i++) {
      if (loadStored<oid_t>(old + v.offs + i * sizeof(oid_t)) == a) {
        // A cascade removes b only when a was its last remaining element; otherwise a alone is
        // taken out.
        if ((g->indexType & dbCascadeDelete) && v.size < 2) {
          removeRecord(db, g->defTable, b);
          return;
        }
        uint8_t* rec = db->put(b);
        // Shifts the elements after i down one slot and keeps offs and the record size. Example:
        // [x, a, y] with i = 1 becomes [x, y] with size 2.
        std::memmove(rec + v.offs + i * sizeof(oid_t), rec + v.offs + (i + 1) * sizeof(oid_t),
                     (v.size - i - 1) * sizeof(oid_t));
        store(rec + g->dbsOffs, dbVarying{v.size - 1, v.offs});
        // Only the first match is removed: a record listed twice is unlinked once per reference it
        // holds.
        break;
      }
    }
  }
  db->notifyCursors(b, false);
}

// Unlinks every inverse reference of record `oid` (its current image).
void unlinkAllInverse(dbDatabase* db, dbTableDescriptor* table, oid_t oid) {
  std::vector<oid_t> refs;
  for (dbFieldDescriptor* fd = table->inverseFields; fd != nullptr; fd = fd->nextInverseField) {
    if (fd->inverseRef == nullptr) continue;
    // The image is read again for each field, because the calls made for the previous field may
    // have changed the database.
    const uint8_t* rec = db->get(oid);
    if (!readRefs(rec, loadStored<uint32_t>(rec), fd, refs)) {
      engine::badReference(db, oid);
      return;
    }
    // The references are walked from the end, and each occurrence is unlinked on its own call.
    for (size_t i = refs.size(); i-- > 0;) unlinkInverse(db, oid, refs[i], fd->inverseRef);
  }
}

// ---------------------------------------------------------------------------
// Remove

void removeRecord(dbDatabase* db, dbTableDescriptor* table, oid_t oid) {
  engine::dbTableSet* set = engine::tableSet(db);
  if (!dbIsRecord(db, oid)) {
    engine::badReference(db, oid);
    return;
  }
  db->modified = true;
  // The id goes into the removal set before any unlinking, so a cascade that reaches it again
  // through an inverse reference stops at unlinkInverse.
  set->removing.insert(oid);
  unlinkAllInverse(db, table, oid);
  // Index entries are removed while the stored image still holds the keys they were built from.
  for (dbFieldDescriptor* fd : indexedFieldsOf(table)) removeKey(db, fd, oid, true, true);

  // The neighbours as the cascades above left them (they may have removed
  // one); a link that names no record is not followed.
  const dbRecord* rec = db->getRow(oid);
  oid_t next = rec->next, prev = rec->prev;
  for (oid_t link : {prev, next}) {
    if (link != 0 && !dbIsRecord(db, link)) {
      engine::badReference(db, link);
      return;
    }
  }
  // Unlinks the record from its table's doubly linked chain, then moves the first or last pointer
  // of the table row if the record was at an end.
  if (prev != 0) db->putRow(prev)->next = next;
  if (next != 0) db->putRow(next)->prev = prev;
  dbTable* row = reinterpret_cast<dbTable*>(db->put(table->tableId));
  if (row->firstRow == oid) row->firstRow = next;
  if (row->lastRow == oid) row->lastRow = prev;
  // The count is read from the file: counted in 32 bits without overflow.
  row->nRows = int32_t(uint32_t(row->nRows) - 1);
  // The cursors are told while the record still names its neighbours: a
  // walk that stood on it goes on there.
  db->notifyCursors(oid, true);
  // Freed only after the cursors have been told, and only then dropped from the removal set.
  db->freeObject(oid);
  set->removing.erase(oid);
}

}  // namespace

// ---------------------------------------------------------------------------
// Record operations

oid_t insertRecord(dbDatabase* db, dbTableDescriptor* table, const void* record) {
  lockExclusive(db);
  // The descriptor must be attached to this database; this stops the program otherwise.
  dbAssert(table->db == db && table->tableId != 0);
  db->modified = true;
  // columnsRecordSize gives the whole image size (header included), which storeRecordFields then
  // fills.
  size_t size = table->columnsRecordSize(record);
  oid_t oid = db->allocateRow(size);
  uint8_t* rec = db->get(oid);
  const dbTable* row = dbTableRow(db, table);
  oid_t last = row->lastRow;
  // The new record goes at the end of the chain: no successor, and the previous last record as its
  // predecessor.
  reinterpret_cast<dbRecord*>(rec)->next = 0;
  reinterpret_cast<dbRecord*>(rec)->prev = last;
  table->storeRecordFields(rec, record);
  // Written in place, as recovery expects: the next word of a table's last
  // record is set to 0 when a dirty file is opened.
  if (last != 0 && dbIsRecord(db, last)) db->linkInPlace(last, oid);
  dbTable* wrow = reinterpret_cast<dbTable*>(db->put(table->tableId));
  // For an empty table, the new record is also the first.
  if (wrow->firstRow == 0) wrow->firstRow = oid;
  wrow->lastRow = oid;
  // The count is read from the file: counted in 32 bits without overflow, and
  // a damaged negative one bounds the index's growth as an empty table does.
  wrow->nRows = int32_t(uint32_t(wrow->nRows) + 1);
  // Example: with 499 stored rows, the count becomes 500 and hash indices may grow to 1000; a
  // damaged count of -3 becomes -2 and bounds growth at 0.
  size_t nRows = size_t(std::max(wrow->nRows, 0));

  std::vector<oid_t> refs;
  for (dbFieldDescriptor* fd = table->inverseFields; fd != nullptr; fd = fd->nextInverseField) {
    if (fd->inverseRef == nullptr) continue;
    const uint8_t* img = db->get(oid);
    // Inverse links are made only after the record's fields are stored, because the references are
    // read from the stored image itself.
    readRefs(img, size, fd, refs);
    for (oid_t b : refs) linkInverse(db, oid, b, fd->inverseRef);
  }
  // A hash index may grow to twice the rows, as one built for a filled
  // table does: below that, a table of a million rows looks at about two
  // items per lookup, each an index entry and an item read from memory one
  // after the other; twice the rows leave about one and a half.
  for (dbFieldDescriptor* fd : indexedFieldsOf(table)) insertKey(db, fd, oid, true, true, 2 * nRows);
  return oid;
}

void update(dbDatabase* db, oid_t oid, dbTableDescriptor* table, const void* record) {
  lockExclusive(db);
  engine::dbTableSet* set = engine::tableSet(db);
  if (!dbIsRecord(db, oid)) {
    engine::badReference(db, oid);
    return;
  }
  // The new image is built apart: the object's strings may point into the old one.
  size_t size = table->columnsRecordSize(record);
  // Eight spare bytes are allocated past size.
  std::vector<uint8_t> image(size + 8);
  uint8_t* img = image.data();
  // The header comes from the stored record, so the chain links stay while storeRecordFields fills
  // the body.
  std::memcpy(img, db->get(oid), kHeaderSize);
  table->storeRecordFields(img, record);

  std::vector<dbFieldDescriptor*> changed;
  {
    const uint8_t* old = db->get(oid);
    size_t oldSize = loadStored<uint32_t>(old);
    for (dbFieldDescriptor* fd : indexedFieldsOf(table)) {
      engine::dbKey a{}, b{};
      if (!imageKey(old, oldSize, fd, a)) {
        engine::badReference(db, oid);
        return;
      }
      imageKey(img, size, fd, b);
      // A string whose length changed counts as changed even when compareKeys returns 0.
      if (engine::compareKeys(fd->type, fd->dbsSize, fd->comparator, a, b) != 0 ||
          (fd->type == dbField::tpString && a.length != b.length)) {
        // Updated marks the field while the update runs and is cleared once its keys are inserted
        // again.
        fd->attr |= dbFieldDescriptor::Updated;
        changed.push_back(fd);
      }
    }
  }

  // Marks the record as being updated so that unlinkInverse leaves it alone when an inverse pair
  // leads back to it; each path out of this method that follows resets it.
  set->updating = oid;
  std::vector<oid_t> before, after;
  for (dbFieldDescriptor* fd = table->inverseFields; fd != nullptr; fd = fd->nextInverseField) {
    if (fd->inverseRef == nullptr) continue;
    const uint8_t* old = db->get(oid);
    if (!readRefs(old, loadStored<uint32_t>(old), fd, before)) {
      set->updating = 0;
      engine::badReference(db, oid);
      return;
    }
    readRefs(img, size, fd, after);
    // Multiset difference: what left is unlinked, what came is linked.
    std::vector<oid_t> b2 = before, a2 = after, gone, came;
    std::sort(b2.begin(), b2.end());
    std::sort(a2.begin(), a2.end());
    std::set_difference(b2.begin(), b2.end(), a2.begin(), a2.end(), std::back_inserter(gone));
    std::set_difference(a2.begin(), a2.end(), b2.begin(), b2.end(), std::back_inserter(came));
    for (oid_t b : gone) unlinkInverse(db, oid, b, fd->inverseRef);
    for (oid_t b : came) linkInverse(db, oid, b, fd->inverseRef);
  }
  // Old keys are removed while the database still holds the old image, because the index reads the
  // key from the stored record.
  for (dbFieldDescriptor* fd : changed) removeKey(db, fd, oid, true, true);

  // putRow sizes the row for the new image; only the body is copied, so the row's header and chain
  // links stay.
  uint8_t* rec = reinterpret_cast<uint8_t*>(db->putRow(oid, size));
  std::memcpy(rec + kHeaderSize, img + kHeaderSize, size - kHeaderSize);
  db->modified = true;
  // Only fields whose key changed are indexed again, and their Updated mark is then cleared.
  for (dbFieldDescriptor* fd : changed) {
    insertKey(db, fd, oid, true, true, 0);
    fd->attr &= ~dbFieldDescriptor::Updated;
  }
  set->updating = 0;
  db->notifyCursors(oid, false);
}

void remove(dbDatabase* db, dbTableDescriptor* table, oid_t oid) {
  lockExclusive(db);
  removeRecord(db, table, oid);
}

void removeAll(dbDatabase* db, dbTableDescriptor* table) {
  lockExclusive(db);
  engine::dbTableSet* set = engine::tableSet(db);
  db->modified = true;
  const dbTable* row = dbTableRow(db, table);
  std::vector<oid_t> ids;
  // The walk stops after more ids than the index holds, so a damaged chain that loops cannot run
  // forever.
  for (oid_t id = row->firstRow; id != 0 && ids.size() <= db->currIndexSize;) {
    if (!dbIsRecord(db, id)) {
      engine::badReference(db, id);
      return;
    }
    ids.push_back(id);
    id = db->getRow(id)->next;
  }
  // The table row is emptied before anything is unlinked, so the chain is not walked again while
  // cascades run.
  dbTable* wrow = reinterpret_cast<dbTable*>(db->put(table->tableId));
  wrow->nRows = 0;
  wrow->firstRow = wrow->lastRow = 0;
  // Every record of the table is on the removal list first, so that a cascade
  // from another table never comes back to one of them and none is freed twice.
  for (oid_t id : ids) set->removing.insert(id);
  for (oid_t id : ids) {
    // A record may already have been freed by a cascade started from another table.
    if (!dbIsRecord(db, id)) continue;
    unlinkAllInverse(db, table, id);
  }
  for (oid_t id : ids) {
    // Each id leaves the removal set and is reported to cursors as removed, whether or not it was
    // still a record.
    if (dbIsRecord(db, id)) db->freeObject(id);
    set->removing.erase(id);
    db->notifyCursors(id, true);
  }
  // The indices are purged once after all records are gone instead of removing one key per record.
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
    if (fd->hashTable != 0) dbHashTable::purge(db, fd->hashTable);
    if (fd->tTree != 0) dbTtree::purge(db, fd->tTree);
  }
}

void fetchRecord(dbDatabase* db, dbTableDescriptor* table, oid_t oid, void* record) {
  const uint8_t* rec = recordOf(db, oid);
  if (rec == nullptr) return;
  // A record whose stored pairs do not fit is reported as a bad reference.
  if (!table->fetchRecordFields(record, rec)) engine::badReference(db, oid);
}

// ---------------------------------------------------------------------------
// Attaching classes

namespace {

// One dbField entry of a stored table row, read and checked.
struct StoredField {
  std::string name, tableName, inverse;
  int32_t type = 0, offset = 0, size = 0;
  oid_t hashTable = 0, tTree = 0;
  bool matched = false;
};
// A table row read from the metatable chain: its id, name, field entries, counts and chain ends.
struct StoredTable {
  oid_t id = 0;
  std::string name;
  std::vector<StoredField> fields;
  int32_t fixedSize = 0, nRows = 0, nColumns = 0;
  oid_t firstRow = 0, lastRow = 0;
};

// A NUL-terminated string at {size, offs} counted from `base`, inside the record.
bool readString(const uint8_t* rec, size_t size, size_t base, size_t pairAt, std::string& out) {
  if (pairAt + sizeof(dbVarying) > size) return false;
  dbVarying v = loadStored<dbVarying>(rec + pairAt);
  if (v.size == 0 || uint64_t(base) + v.offs + v.size > size || rec[base + v.offs + v.size - 1] != 0)
    return false;
  out.assign(reinterpret_cast<const char*>(rec + base + v.offs), v.size - 1);
  return true;
}

bool readTableRow(dbDatabase* db, oid_t id, StoredTable& t) {
  if (!dbIsRecord(db, id)) return false;
  const uint8_t* rec = db->get(id);
  size_t size = loadStored<uint32_t>(rec);
  // A row must hold at least the fixed dbTable part before its members are read.
  if (size < kRowFixedSize) return false;
  const dbTable* row = reinterpret_cast<const dbTable*>(rec);
  t.id = id;
  if (!readString(rec, size, 0, offsetof(dbTable, name), t.name)) return false;
  t.fixedSize = row->fixedSize;
  t.nRows = row->nRows;
  t.nColumns = row->nColumns;
  t.firstRow = row->firstRow;
  t.lastRow = row->lastRow;
  dbVarying f = loadStored<dbVarying>(rec + offsetof(dbTable, fields));
  // All field entries must lie inside the row; the memcpy of each entry below depends on this
  // check.
  if (uint64_t(f.offs) + uint64_t(f.size) * kFieldEntrySize > size) return false;
  t.fields.resize(f.size);
  for (uint32_t i = 0; i < f.size; i++) {
    size_t e = f.offs + i * kFieldEntrySize;
    StoredField& sf = t.fields[i];
    if (!readString(rec, size, e, e + offsetof(dbField, name), sf.name) ||
        !readString(rec, size, e, e + offsetof(dbField, tableName), sf.tableName) ||
        !readString(rec, size, e, e + offsetof(dbField, inverse), sf.inverse)) {
      return false;
    }
    dbField entry;
    std::memcpy(&entry, rec + e, sizeof entry);
    sf.type = entry.type;
    sf.offset = entry.offset;
    sf.size = entry.size;
    sf.hashTable = entry.hashTable;
    sf.tTree = entry.tTree;
  }
  return true;
}

// Only a single reference stores its table name in the row; arrays and other types store an empty
// string.
std::string refNameOf(const dbFieldDescriptor* fd) {
  return fd->type == dbField::tpReference ? fd->refTableName : std::string();
}

// A table row image for `table` (header included; next and prev 0).
std::vector<uint8_t> buildTableRow(dbTableDescriptor* table) {
  size_t n = table->nFields;
  // The +1 is the table name's NUL; the +3 per field covers the NULs of its three strings.
  size_t size = kRowFixedSize + kFieldEntrySize * n + table->name.size() + 1;
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
    size += fd->longName.size() + refNameOf(fd).size() + fd->inverseRefName.size() + 3;
  }
  std::vector<uint8_t> img(size, 0);
  uint8_t* rec = img.data();
  dbTable* row = reinterpret_cast<dbTable*>(rec);
  row->size = uint32_t(size);
  size_t pos = kRowFixedSize + kFieldEntrySize * n;
  row->name = {uint32_t(table->name.size() + 1), uint32_t(pos)};
  std::memcpy(rec + pos, table->name.c_str(), table->name.size() + 1);
  pos += table->name.size() + 1;
  row->fields = {uint32_t(n), uint32_t(kRowFixedSize)};
  row->fixedSize = int32_t(table->fixedSize);
  row->nColumns = int32_t(table->nColumns);
  size_t e = kRowFixedSize;
  // Field strings store their offsets counted from the entry start e, as readString reads them.
  // Example: entry at 48, string at 200 gives offs 152.
  auto putString = [&](size_t pairAt, const std::string& s) {
    store(rec + pairAt, dbVarying{uint32_t(s.size() + 1), uint32_t(pos - e)});
    std::memcpy(rec + pos, s.c_str(), s.size() + 1);
    pos += s.size() + 1;
  };
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField, e += kFieldEntrySize) {
    putString(e + offsetof(dbField, name), fd->longName);
    putString(e + offsetof(dbField, tableName), refNameOf(fd));
    putString(e + offsetof(dbField, inverse), fd->inverseRefName);
    // The entry is read back after its string pairs are written, so setting the other members
    // keeps those pairs.
    dbField entry;
    std::memcpy(&entry, rec + e, sizeof entry);
    entry.type = fd->type;
    entry.offset = fd->dbsOffs;
    entry.size = int32_t(fd->dbsSize);
    entry.hashTable = fd->hashTable;
    entry.tTree = fd->tTree;
    std::memcpy(rec + e, &entry, sizeof entry);
  }
  return img;
}

// Writes the index ids of the descriptor's fields into its stored row.
void writeIndexIds(dbDatabase* db, dbTableDescriptor* table) {
  uint8_t* rec = db->put(table->tableId);
  dbVarying f = loadStored<dbVarying>(rec + offsetof(dbTable, fields));
  size_t i = 0;
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr && i < f.size; fd = fd->nextField, i++) {
    size_t e = f.offs + i * kFieldEntrySize;
    store(rec + e + offsetof(dbField, hashTable), fd->hashTable);
    store(rec + e + offsetof(dbField, tTree), fd->tTree);
  }
}

// Replaces the row of `table` by one built from its descriptor; the row
// counts and the chain ends are kept.
void rewriteTableRow(dbDatabase* db, dbTableDescriptor* table) {
  std::vector<uint8_t> img = buildTableRow(table);
  const dbTable* old = dbTableRow(db, table);
  // The old row is copied before putRow, which rewrites it; the counts and chain ends come from
  // that copy.
  dbTable keep = *old;
  uint8_t* rec = reinterpret_cast<uint8_t*>(db->putRow(table->tableId, img.size()));
  // The header is kept, so the row stays at its place in the metatable chain.
  std::memcpy(rec + kHeaderSize, img.data() + kHeaderSize, img.size() - kHeaderSize);
  dbTable* row = reinterpret_cast<dbTable*>(rec);
  row->nRows = keep.nRows;
  row->firstRow = keep.firstRow;
  row->lastRow = keep.lastRow;
}

// Builds the row for a new table and appends it to the metatable chain, first setting its own
// links, then the previous last row's next, then the metatable's ends.
oid_t addTableRow(dbDatabase* db, dbTableDescriptor* table) {
  std::vector<uint8_t> img = buildTableRow(table);
  oid_t id = db->allocateRow(img.size());
  uint8_t* rec = db->get(id);
  std::memcpy(rec + kHeaderSize, img.data() + kHeaderSize, img.size() - kHeaderSize);
  const dbTable* meta = reinterpret_cast<const dbTable*>(db->get(dbMetaTableId));
  oid_t last = meta->lastRow;
  reinterpret_cast<dbRecord*>(rec)->prev = last;
  reinterpret_cast<dbRecord*>(rec)->next = 0;
  if (last != 0 && dbIsRecord(db, last)) db->putRow(last)->next = id;
  dbTable* wmeta = reinterpret_cast<dbTable*>(db->put(dbMetaTableId));
  if (wmeta->firstRow == 0) wmeta->firstRow = id;
  wmeta->lastRow = id;
  return id;
}

// Compares the column count, field count, fixed size, and each field's name, referenced table,
// inverse name, offset and type. Index ids are not compared; attach takes them from the stored
// row.
bool sameLayout(dbTableDescriptor* table, const StoredTable& t) {
  if (size_t(t.nColumns) != table->nColumns || t.fields.size() != table->nFields ||
      size_t(t.fixedSize) != table->fixedSize) {
    return false;
  }
  size_t i = 0;
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField, i++) {
    const StoredField& sf = t.fields[i];
    if (sf.name != fd->longName || sf.tableName != refNameOf(fd) || sf.inverse != fd->inverseRefName ||
        sf.offset != fd->dbsOffs || sf.type != fd->type) {
      return false;
    }
  }
  return true;
}

// ---- conversion of stored records to a changed class ----

int64_t readInt(const uint8_t* p, int type) {
  switch (type) {
    case dbField::tpBool:
      return p[0] != 0;
    case dbField::tpInt1:
      return int8_t(p[0]);
    case dbField::tpInt2:
      return loadStored<int16_t>(p);
    case dbField::tpInt4:
      return loadStored<int32_t>(p);
    default:
      return loadStored<int64_t>(p);
  }
}

// Example: 300.7 converts to 300 and then clamps to 127 for int8_t; -1000.0 gives -128.
template <class T>
T saturate(double v) {
  int64_t i = dbRealToInt64(v);
  i = std::clamp<int64_t>(i, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  return T(i);
}

// One numeric value converted between the numeric types: a bool is 1 when
// the old value is non-zero, a narrower integer keeps the low-order bytes of
// a wider one, a real becomes an integer by truncation toward zero
// (saturating at the type's range ends; NaN gives 0).
void convertNumber(const uint8_t* src, int from, uint8_t* dst, int to) {
  bool real = from == dbField::tpReal4 || from == dbField::tpReal8;
  double d = from == dbField::tpReal4 ? double(loadStored<float>(src))
                                      : (from == dbField::tpReal8 ? loadStored<double>(src) : 0);
  // A real is held in d and an integer in i; the one not used stays 0.
  int64_t i = real ? 0 : readInt(src, from);
  switch (to) {
    case dbField::tpBool:
      dst[0] = real ? (d != 0) : (i != 0);
      break;
    case dbField::tpInt1:
      // An integer keeps its low-order byte: 300 (0x12C) becomes 0x2C, which is 44.
      store(dst, real ? saturate<int8_t>(d) : int8_t(i));
      break;
    case dbField::tpInt2:
      store(dst, real ? saturate<int16_t>(d) : int16_t(i));
      break;
    case dbField::tpInt4:
      store(dst, real ? saturate<int32_t>(d) : int32_t(i));
      break;
    case dbField::tpInt8:
      store(dst, real ? dbRealToInt64(d) : i);
      break;
    case dbField::tpReal4:
      store(dst, real ? float(d) : float(i));
      break;
    case dbField::tpReal8:
      store(dst, real ? d : double(i));
      break;
  }
}

// Builds one record's new image in out, which starts as fixedSize zero bytes. Strings and arrays
// are appended at the end with offsets counted from their base; ok becomes false on the first pair
// that leaves the old record.
struct Converter {
  dbDatabase* db;
  oid_t oid;
  const uint8_t* old;
  size_t oldSize;
  std::vector<uint8_t> out;
  bool ok = true;

  // Returns the aligned end of out and extends it by n zero bytes. Callers keep offsets, not
  // pointers, because resizing may move out's storage.
  size_t grow(size_t n, size_t alignment) {
    size_t pos = alignUp(out.size(), alignment);
    out.resize(pos + n, 0);
    return pos;
  }
  // Fields form a circular list through next; methods are skipped, and the walk stops as soon as
  // ok is false.
  void list(dbFieldDescriptor* first, size_t newBase, size_t oldBase) {
    if (first == nullptr) return;
    dbFieldDescriptor* fd = first;
    do {
      if (!fd->isMethod()) field(fd, newBase, oldBase);
      fd = fd->next;
    } while (fd != first && ok);
  }
  // newBase and oldBase are 0 for the record and the element start inside an array; fd->dbsOffs
  // and fd->oldDbsOffs count from them.
  void field(dbFieldDescriptor* fd, size_t newBase, size_t oldBase) {
    size_t dst = newBase + fd->dbsOffs;
    if (fd->type == dbField::tpStructure) {
      list(fd->components, newBase, oldBase);
      return;
    }
    // A field is matched when it had a stored counterpart; an unmatched field keeps its zero bytes
    // or an empty default.
    bool matched = fd->oldDbsType != dbField::tpUnknown;
    size_t src = oldBase + fd->oldDbsOffs;
    if (matched && src + size_t(fd->oldDbsSize) > oldSize) {
      ok = false;
      return;
    }
    switch (fd->type) {
      // An unmatched string is written as an empty string: a single NUL with size 1.
      case dbField::tpString: {
        std::string s;
        if (matched) {
          dbVarying v = loadStored<dbVarying>(old + src);
          if (v.size == 0 || oldBase + v.offs + uint64_t(v.size) > oldSize) {
            ok = false;
            return;
          }
          s.assign(reinterpret_cast<const char*>(old + oldBase + v.offs), v.size - 1);
        }
        size_t pos = grow(s.size() + 1, 1);
        std::memcpy(out.data() + pos, s.c_str(), s.size() + 1);
        store(out.data() + dst, dbVarying{uint32_t(s.size() + 1), uint32_t(pos - newBase)});
        break;
      }
      case dbField::tpArray: {
        if (!matched) {
          store(out.data() + dst, dbVarying{0, 0});
          break;
        }
        dbFieldDescriptor* elem = fd->components;
        dbVarying v = loadStored<dbVarying>(old + src);
        // When the element type has no stored counterpart, the old element size is 0, and every
        // element is written as the element type's default.
        size_t oldElemSize = elem->oldDbsType != dbField::tpUnknown ? size_t(elem->oldDbsSize) : 0;
        if (oldBase + v.offs + uint64_t(v.size) * oldElemSize > oldSize) {
          ok = false;
          return;
        }
        // The new array is placed at the element alignment; each element is then converted at its
        // own base in both images.
        size_t pos = grow(size_t(v.size) * elem->dbsSize, elem->alignment);
        store(out.data() + dst, dbVarying{v.size, uint32_t(pos - newBase)});
        for (uint32_t i = 0; i < v.size && ok; i++) {
          field(elem, pos + i * elem->dbsSize, oldBase + v.offs + i * oldElemSize);
        }
        break;
      }
      case dbField::tpReference:
        if (matched) std::memcpy(out.data() + dst, old + src, sizeof(oid_t));
        break;
      case dbField::tpRawBinary:
        // Copies the shorter of the two sizes; a longer new field keeps zeros in its extra bytes.
        if (matched) std::memcpy(out.data() + dst, old + src, std::min<size_t>(fd->oldDbsSize, fd->dbsSize));
        break;
      default:
        if (matched) convertNumber(old + src, fd->oldDbsType, out.data() + dst, fd->type);
        break;
    }
  }
};

// Matches the class's fields with the stored ones. False (nothing changed)
// when the change is not allowed.
bool matchFields(dbDatabase* db, dbTableDescriptor* table, StoredTable& t, bool& unchanged) {
  unchanged = t.fields.size() == table->nFields;
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
    fd->oldDbsType = dbField::tpUnknown;
    fd->oldDbsOffs = 0;
    fd->oldDbsSize = 0;
    for (StoredField& sf : t.fields) {
      if (sf.matched || sf.name != fd->longName) continue;
      // Same type is allowed, where a reference must name the same table; otherwise both types
      // must be numeric. Example: int4 to real8 is allowed, string to int4 is not.
      bool allowed = sf.type == fd->type ? (fd->type != dbField::tpReference || sf.tableName == refNameOf(fd))
                                         : (isNumeric(sf.type) && isNumeric(fd->type));
      if (!allowed) return false;
      sf.matched = true;
      fd->oldDbsType = sf.type;
      fd->oldDbsOffs = sf.offset;
      fd->oldDbsSize = sf.size;
      // Stored indices are taken over only when the type is unchanged; a converted field gets new
      // ones from buildIndices.
      if (sf.type == fd->type) {
        if (fd->indexType & dbHashed) fd->hashTable = sf.hashTable;
        if (fd->indexType & dbIndexed) fd->tTree = sf.tTree;
      }
      if (sf.type != fd->type || sf.offset != fd->dbsOffs) unchanged = false;
      break;
    }
    if (fd->oldDbsType == dbField::tpUnknown) unchanged = false;
  }
  bool dropped =
      std::any_of(t.fields.begin(), t.fields.end(), [](const StoredField& sf) { return !sf.matched; });
  // A stored field that no class field matched is dropped, which needs the database's permission.
  // On false, the caller clears the descriptor.
  return !dropped || db->fieldRemovalAllowed();
}

// Drops each stored index whose id no field of the descriptor holds after matching.
void dropStoredIndices(dbDatabase* db, dbTableDescriptor* table, const StoredTable& t) {
  // Every stored index the descriptor did not take over.
  for (const StoredField& sf : t.fields) {
    bool keptHash = false, keptTree = false;
    for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
      if (sf.hashTable != 0 && fd->hashTable == sf.hashTable) keptHash = true;
      if (sf.tTree != 0 && fd->tTree == sf.tTree) keptTree = true;
    }
    if (sf.hashTable != 0 && !keptHash) dbHashTable::drop(db, sf.hashTable);
    if (sf.tTree != 0 && !keptTree) dbTtree::drop(db, sf.tTree);
  }
}

bool convertRecords(dbDatabase* db, dbTableDescriptor* table, const StoredTable& t) {
  // Counts visited records so that a chain longer than the index, such as one that loops, fails
  // the conversion.
  size_t guard = 0;
  for (oid_t id = t.firstRow; id != 0; guard++) {
    if (!dbIsRecord(db, id) || guard > db->currIndexSize) return false;
    const uint8_t* old = db->get(id);
    Converter c{db, id, old, loadStored<uint32_t>(old), std::vector<uint8_t>(table->fixedSize, 0)};
    // Converts from the first column, with both bases at the record start.
    c.list(table->columns, 0, 0);
    if (!c.ok) return false;
    // next is read before putRow rewrites the row; the new body is copied behind the kept header.
    oid_t next = reinterpret_cast<const dbRecord*>(old)->next;
    uint8_t* rec = reinterpret_cast<uint8_t*>(db->putRow(id, c.out.size()));
    std::memcpy(rec + kHeaderSize, c.out.data() + kHeaderSize, c.out.size() - kHeaderSize);
    id = next;
  }
  return true;
}

// Creates the indices a class declares and has not got, filling them from
// the records; drops none. True when something was created.
bool buildIndices(dbDatabase* db, dbTableDescriptor* table) {
  // The records are walked only for an index that is to be built: opening
  // a file whose indices are all there reads none of them.
  bool wanted = false;
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
    wanted |=
        ((fd->indexType & dbHashed) && fd->hashTable == 0) || ((fd->indexType & dbIndexed) && fd->tTree == 0);
  }
  if (!wanted) return false;
  const dbTable* row = dbTableRow(db, table);
  size_t nRows = size_t(std::max(row->nRows, 0));
  std::vector<oid_t> ids;
  // Collects at most nRows + 1 ids and stops at the first id that is not a record.
  for (oid_t id = row->firstRow; id != 0 && ids.size() <= nRows; id = db->getRow(id)->next) {
    if (!dbIsRecord(db, id)) break;
    ids.push_back(id);
  }
  bool created = false;
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
    if ((fd->indexType & dbHashed) && fd->hashTable == 0) {
      // The hash table is created for nRows entries; the count passed with the tree inserts does
      // not reach the tree.
      fd->hashTable = dbHashTable::create(db, nRows);
      for (oid_t id : ids) insertKey(db, fd, id, true, false, 2 * nRows);
      created = true;
    }
    if ((fd->indexType & dbIndexed) && fd->tTree == 0) {
      fd->tTree = dbTtree::create(db);
      for (oid_t id : ids) insertKey(db, fd, id, false, true, nRows);
      created = true;
    }
  }
  return created;
}

// Resets the per-database state of each field, so a descriptor can be attached afresh.
void clearDescriptor(dbTableDescriptor* table) {
  for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
    fd->hashTable = fd->tTree = 0;
    fd->attr &= ~dbFieldDescriptor::Updated;
    fd->inverseRef = nullptr;
    fd->oldDbsType = dbField::tpUnknown;
  }
}

// Detaching keeps the binding of a descriptor fixed to a database and unbinds the others.
void detach(dbDatabase* db) {
  engine::dbTableSet* set = engine::tableSet(db);
  if (set == nullptr) return;
  for (dbTableDescriptor* t : set->attached) {
    clearDescriptor(t);
    t->tableId = 0;
    if (!t->fixedDatabase) t->db = nullptr;
  }
  set->attached.clear();
  set->removing.clear();
  set->updating = 0;
}

// Binds the descriptors to the tables stored in the database in one transaction. Matching rows are
// reused or converted, new tables are added, indices are aligned with the declarations, and
// inverse pairs are resolved. Any failure ends the transaction and detaches everything.
bool attach(dbDatabase* db, bool initializer) {
  engine::dbTableSet* set = engine::tableSet(db);
  std::vector<dbTableDescriptor*> wanted;
  // declared uses every descriptor on the static chain; otherwise only the classes given to
  // dbUseClasses.
  if (set->declared) {
    for (dbTableDescriptor* t = dbTableDescriptor::chain(); t != nullptr; t = t->next) wanted.push_back(t);
  } else {
    wanted = set->classes;
  }
  // Both read-only kinds of access take the shared lock, and nothing stored is changed for them.
  bool readOnly =
      db->getAccessType() == dbDatabase::dbReadOnly || db->getAccessType() == dbDatabase::dbConcurrentRead;
  db->beginTransaction(readOnly ? dbDatabase::dbSharedLock : dbDatabase::dbExclusiveLock);

  // Reports the error and ends the transaction, rolling back if anything was written and
  // committing otherwise. It then detaches every table attached so far.
  auto fail = [&](const char* msg) {
    db->handleError(dbDatabase::DatabaseOpenError, msg);
    if (db->modified)
      db->rollback();
    else
      db->commit();
    detach(db);
    return false;
  };

  std::vector<StoredTable> stored;
  {
    const dbTable* meta = reinterpret_cast<const dbTable*>(db->get(dbMetaTableId));
    for (oid_t id = meta->firstRow; id != 0;) {
      StoredTable t;
      // Stops with an error when the metatable chain has more rows than the index, or when a row
      // does not read back whole.
      if (stored.size() > db->currIndexSize || !readTableRow(db, id, t))
        return fail("Database file was corrupted: invalid table definition");
      id = db->getRow(id)->next;
      stored.push_back(std::move(t));
    }
  }

  std::vector<dbTableDescriptor*> committedTables;  // rows that existed before this open
  for (dbTableDescriptor* table : wanted) {
    // A descriptor already bound to another database is passed over.
    if (table->db != nullptr && table->db != db) continue;  // another database's (or detached) class
    // One class per table name: a second declaration of a name is not attached.
    if (dbFindTable(db, table->name) != nullptr) continue;
    if (table->tableId != 0) {
      engine::assertionFailed("((void)\"Table can be used only in one database\", table->tableId == 0)",
                              "engine270/table", __LINE__);
    }
    clearDescriptor(table);
    auto it = std::find_if(stored.begin(), stored.end(),
                           [&](const StoredTable& t) { return t.name == table->name; });
    if (it != stored.end()) {
      StoredTable& t = *it;
      table->tableId = t.id;
      committedTables.push_back(table);
      // With the layout unchanged, the stored index ids are taken as they are.
      if (sameLayout(table, t)) {
        size_t i = 0;
        for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField, i++) {
          fd->hashTable = t.fields[i].hashTable;
          fd->tTree = t.fields[i].tTree;
        }
      } else {
        // Only the initializer may change a stored table's layout; other openers fail.
        if (!initializer) {
          table->tableId = 0;
          return fail("Incompatible class definition in application");
        }
        db->modified = true;
        // An empty table needs no conversion: every stored index is dropped because the cleared
        // descriptor keeps none, and the row is rebuilt from the class.
        if (t.nRows == 0) {
          clearDescriptor(table);
          dropStoredIndices(db, table, t);
          rewriteTableRow(db, table);
        } else {
          bool unchanged = false;
          if (!matchFields(db, table, t, unchanged)) {
            clearDescriptor(table);
            table->tableId = 0;
            return fail("Incompatible class definition in application");
          }
          // Records are converted only when fields were moved, retyped, added or dropped.
          if (!unchanged && !convertRecords(db, table, t)) {
            table->tableId = 0;
            return fail("Database file was corrupted: invalid record");
          }
          dropStoredIndices(db, table, t);
          rewriteTableRow(db, table);
        }
      }
    } else {
      // A table not yet stored can only be added with write access.
      if (readOnly) return fail("New table definition can not be added to read only database");
      table->tableId = addTableRow(db, table);
    }
    table->db = db;
    set->attached.push_back(table);
  }

  if (!readOnly) {
    // Indices follow the declarations: undeclared ones are dropped, missing
    // ones built from the records.
    for (dbTableDescriptor* table : set->attached) {
      bool changed = false;
      const dbTable* row = dbTableRow(db, table);
      dbVarying f = row->fields;
      const uint8_t* rec = db->get(table->tableId);
      size_t i = 0;
      // changed records whether the stored index ids differ from the descriptor's, either because
      // an undeclared index is dropped or because matching took over different ids.
      for (dbFieldDescriptor* fd = table->firstField; fd != nullptr && i < f.size; fd = fd->nextField, i++) {
        dbField entry;
        std::memcpy(&entry, rec + f.offs + i * kFieldEntrySize, sizeof entry);
        if (fd->hashTable != 0 && !(fd->indexType & dbHashed)) {
          dbHashTable::drop(db, fd->hashTable);
          fd->hashTable = 0;
          changed = true;
        }
        if (fd->tTree != 0 && !(fd->indexType & dbIndexed)) {
          dbTtree::drop(db, fd->tTree);
          fd->tTree = 0;
          changed = true;
        }
        if (entry.hashTable != fd->hashTable || entry.tTree != fd->tTree) changed = true;
      }
      bool wasCommitted =
          std::find(committedTables.begin(), committedTables.end(), table) != committedTables.end();
      bool missing = false;
      for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
        if (((fd->indexType & dbHashed) && fd->hashTable == 0) ||
            ((fd->indexType & dbIndexed) && fd->tTree == 0))
          missing = true;
      }
      // For a table stored before this open, only the initializer may change its indices; other
      // openers fail.
      if ((changed || missing) && wasCommitted && !initializer) {
        return fail("Failed to alter indices with active applications");
      }
      if (buildIndices(db, table)) changed = true;
      // The new ids are written only when something changed, so an unchanged open writes nothing
      // to the row.
      if (changed) writeIndexIds(db, table);
    }
  } else {
    // A read-only database uses what is stored.
    for (dbTableDescriptor* table : set->attached) {
      for (dbFieldDescriptor* fd = table->firstField; fd != nullptr; fd = fd->nextField) {
        // Undeclared indices are ignored and missing ones stay absent, because nothing may be
        // written.
        if (!(fd->indexType & dbHashed)) fd->hashTable = 0;
        if (!(fd->indexType & dbIndexed)) fd->tTree = 0;
      }
    }
  }

  // Inverse references: each pair must name each other.
  for (dbTableDescriptor* table : set->attached) {
    for (dbFieldDescriptor* fd = table->inverseFields; fd != nullptr; fd = fd->nextInverseField) {
      dbTableDescriptor* ref = refTableOf(fd);
      // The inverse field is looked up by name in the referenced table.
      dbFieldDescriptor* inv = ref != nullptr ? ref->find(fd->inverseRefName.c_str()) : nullptr;
      char msg[512];
      // If the handler returns, the field keeps a null inverseRef, and the linking functions pass
      // such fields over.
      if (inv == nullptr || ref->db != db) {
        std::snprintf(msg, sizeof msg, "Failed to locate inverse reference field %s.%s for field %s.%s",
                      fd->refTableName.empty() && fd->components != nullptr
                          ? fd->components->refTableName.c_str()
                          : fd->refTableName.c_str(),
                      fd->inverseRefName.c_str(), table->name.c_str(), fd->longName.c_str());
        db->handleError(dbDatabase::InconsistentInverseReference, msg);
      } else if (inv->inverseRefName != fd->name) {
        std::snprintf(msg, sizeof msg,
                      "Inverse references for field %s.%s is %s.%s, but its inverse reference is %s",
                      table->name.c_str(), fd->longName.c_str(), ref->name.c_str(), inv->longName.c_str(),
                      inv->inverseRefName.c_str());
        db->handleError(dbDatabase::InconsistentInverseReference, msg);
      } else {
        fd->inverseRef = inv;
      }
    }
  }
  // The commit ends the transaction begun above, including any conversions and index changes.
  db->commit();
  return true;
}

// Creates the table state on first use and installs attach and detach as the database's hooks.
engine::dbTableSet* ensureSet(dbDatabase& db) {
  if (db.tableState == nullptr) db.tableState = std::make_shared<engine::dbTableSet>();
  db.attachTables = &attach;
  db.detachTables = &detach;
  return engine::tableSet(&db);
}

}  // namespace

void dbUseDeclaredClasses(dbDatabase& db) {
  // Attaching will use every declared class.
  ensureSet(db)->declared = true;
}

void dbUseClasses(dbDatabase& db, std::vector<dbTableDescriptor*> classes) {
  // Attaching will use only the given classes, replacing any list set before.
  engine::dbTableSet* set = ensureSet(db);
  set->declared = false;
  set->classes = std::move(classes);
}
