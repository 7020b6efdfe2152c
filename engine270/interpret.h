// The expression interpreter: evaluates a compiled query tree for one
// record. It reads fields by their stored offsets from the record's bytes and
// asks the storage, through dbRecordAccess, only to turn an object id into a
// stored record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine270/compiler.h"

// What the interpreter needs of the database.
class dbRecordAccess : public dbErrorSink {
 public:
  // The stored record `oid` (its 12-byte header first, the size word giving
  // its length), or null when `oid` is not a live record in the object index
  // in use (null, free, internal or beyond the index).
  virtual const uint8_t* getRecord(oid_t oid) = 0;
  // First and last record of `table` (0 when it is empty).
  virtual oid_t getFirstRecord(dbTableDescriptor* table) = 0;
  virtual oid_t getLastRecord(dbTableDescriptor* table) = 0;
};

// Evaluates the boolean tree `cond` (or the void condition, which holds for
// every record) for record `oid` of `table`. `paramBase` is added to the
// address of every bound parameter. Run-time errors go to db->handleError
// (classes 2, 3 and 8) and do not return.
bool dbEvaluateCondition(dbRecordAccess* db, const dbExprNode* cond, oid_t oid, dbTableDescriptor* table,
                         const void* paramBase = nullptr);

// Compares records `a` and `b` by the value of ORDER BY expression `expr`:
// -1, 0 or 1 (integers and reals by value, false before true, strings
// byte-wise, references by id).
int dbCompareByExpression(dbRecordAccess* db, const dbExprNode* expr, oid_t a, oid_t b,
                          dbTableDescriptor* table, const void* paramBase = nullptr);

// Pattern matching of LIKE: '%' any run, '_' any one byte; with an escape
// byte (esc >= 0) it makes the next pattern byte literal, and an escape byte
// that ends the pattern matches itself.
bool dbMatchLike(const char* text, size_t textLen, const char* pattern, size_t patternLen, int esc = -1);
