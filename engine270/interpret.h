// The expression interpreter: evaluates a compiled query tree for one
// record. It reads fields by their stored offsets from the record's bytes and
// asks the storage, through dbRecordAccess, only to turn an object id into a
// stored record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A LIKE pattern analysed once for many texts: the pieces between its '%'
// runs, each a literal (escapes resolved) with '_' standing for any byte.
// match(text) answers exactly what dbMatchLike answers for the pattern; a
// piece between two '%' runs is looked for as a substring.
class dbLikePattern {
 public:
  dbLikePattern(const char* pattern, size_t patternLen, int esc = -1);
  bool match(const char* text, size_t textLen) const;

 private:
  struct Piece {
    std::string bytes;
    std::string any;  // 1 where the pattern had '_'
    bool hasAny = false;
    // How far a search may move on when the byte under its last place is b
    // (a literal piece between '%' runs of two bytes or more).
    std::vector<uint8_t> shift;
  };
  static bool matchesAt(const Piece& p, const char* s);
  // Leftmost place at or after `from` where `p` matches before `end`, or npos.
  static size_t find(const Piece& p, const char* s, size_t from, size_t end);
  bool general = false;  // escape byte '%' or '_': dbMatchLike decides
  std::string pattern;
  int esc = -1;
  std::vector<Piece> pieces;  // one more than the '%' runs
};

// A condition prepared once for the records of one select: parameters are
// read and LIKE patterns analysed once, and comparisons of a field of the
// record with a value run on the record's bytes; whatever else the condition
// holds goes to the interpreter. Results, the order of evaluation and errors
// are the interpreter's.
class dbPreparedCondition {
 public:
  dbPreparedCondition(dbRecordAccess* db, const dbExprNode* cond, dbTableDescriptor* table,
                      const void* paramBase);
  ~dbPreparedCondition();
  dbPreparedCondition(const dbPreparedCondition&) = delete;
  dbPreparedCondition& operator=(const dbPreparedCondition&) = delete;

  // Whether record `oid` satisfies the condition; `record` is its stored
  // bytes (the caller has checked that it is a live record).
  bool holds(oid_t oid, const uint8_t* record);
  // The same for a record known by its id only (a null reference error when
  // it is no live record, as the interpreter reports it).
  bool holds(oid_t oid);

  struct Node;
  struct State;

 private:
  std::unique_ptr<State> state;
};
