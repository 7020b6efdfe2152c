// A tiny table kept the way the engine keeps tables (a row of the Metatable
// and a chain of records), and a consistency check of storage, shared by the
// tests and their helper program.
#pragma once

#include <cstdint>
#include <string>

#include "engine270/database.h"

namespace enginetest {

// The test table: a Metatable row (48 bytes) linked as the Metatable's only
// row, whose records each carry a value and the batch they were inserted in.
struct TestRow {
  dbRecord hdr;
  int32_t value;
  int32_t batch;
};
oid_t CreateTestTable(dbDatabase& db);  // exclusive lock held
oid_t TestTable(dbDatabase& db);        // 0 when none
// Inserts like the engine inserts: the previous last record's next word is
// written in place.
oid_t InsertTestRow(dbDatabase& db, oid_t table, int32_t value, int32_t batch);
void RemoveTestRow(dbDatabase& db, oid_t table, oid_t row);
struct TableCheck {
  uint32_t nRows = 0;   // as the table row says
  uint32_t walked = 0;  // records reached from firstRow
  int64_t sum = 0;
  std::string problem;  // empty when the table and storage agree
};
// Walks the table and checks storage: every live object's space (and, inside
// a transaction, the committed version of every object the transaction
// replaced) is marked in the bitmap, nothing else is, no two objects
// overlap, and free ids chain within bounds. Any lock will do.
TableCheck CheckDatabase(dbDatabase& db);

}  // namespace enginetest
