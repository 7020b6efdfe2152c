// Bare records for the index tests: a key at a fixed offset, written straight
// through the storage layer, and a count of the internal objects an index made.
#pragma once

#include <cstring>
#include <string>

#include "engine270/class.h"
#include "engine270/database.h"

namespace enginetest {

constexpr size_t kKeyOffs = 16;  // where the test records keep their key

// A record holding `size` bytes of key at kKeyOffs.
inline oid_t NewRow(dbDatabase& db, const void* key, size_t size) {
  oid_t id = db.allocateRow(kKeyOffs + size);
  std::memcpy(db.put(id) + kKeyOffs, key, size);
  return id;
}

// A record holding a string key: the {size, offs} pair at kKeyOffs, the bytes after it.
inline oid_t NewStringRow(dbDatabase& db, const std::string& s) {
  size_t size = kKeyOffs + sizeof(dbVarying) + s.size() + 1;
  oid_t id = db.allocateRow(size);
  byte* p = db.put(id);
  dbVarying v{uint32_t(s.size() + 1), uint32_t(kKeyOffs + sizeof(dbVarying))};
  std::memcpy(p + kKeyOffs, &v, sizeof v);
  std::memcpy(p + v.offs, s.data(), s.size());
  p[v.offs + s.size()] = 0;
  return id;
}

// Live objects of one internal kind in the working index.
inline size_t CountKind(dbDatabase& db, uint32_t kind) {
  size_t n = 0;
  for (oid_t id = 0; id < db.currIndexSize; id++) {
    offs_t e = db.currIndex[id];
    if (!(e & dbFreeHandleMarker) && (e & dbInternalObjectMarker) == kind) n++;
  }
  return n;
}

}  // namespace enginetest
