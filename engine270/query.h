// Queries as application code builds them: literal pieces of the query
// language alternating with bound variables that are read at every
// execution; the date type the schema uses, with the methods a query can
// call; and typed references to records.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine270/class.h"

class dbExprNode;
struct dbOrderByNode;
struct dbFollowByNode;

// A stored reference to a record, held as an object id; 0 is null.
class dbAnyReference {
 public:
  dbAnyReference(oid_t oid = 0) : oid(oid) {}
  oid_t getOid() const { return oid; }
  bool isNull() const { return oid == 0; }
  friend bool operator==(const dbAnyReference& a, const dbAnyReference& b) { return a.oid == b.oid; }

 protected:
  oid_t oid;
};

template <class T>
class dbReference : public dbAnyReference {
 public:
  using ReferencedClass = T;
  dbReference(oid_t oid = 0) : dbAnyReference(oid) {}
};

// One piece of a query: literal text (kept as the query's own copy, so that
// a piece built from a temporary string stays valid) or a bound variable.
struct dbQueryElement {
  enum ElementType {
    qExpression = 0,  // literal text
    qVarBool = 1,
    qVarInt1 = 2,
    qVarInt2 = 3,
    qVarInt4 = 4,
    qVarInt8 = 5,
    qVarReal4 = 6,
    qVarReal8 = 7,
    qVarString = 8,
    qVarStringPtr = 9,
    qVarReference = 10,
    qVarArrayOfRef = 11,
    qVarArrayOfRefPtr = 12,
    qVarRawData = 13,
  };
  std::unique_ptr<dbQueryElement> next;
  const void* ptr = nullptr;  // the bound variable; null for literal text
  std::string text;
  uint8_t kind = qExpression;
  dbTableDescriptor* refTable = nullptr;
  // Raw binary parameters: the size of the variable.
  size_t rawSize = 0;
};

// A chain of pieces built on its own and spliced into a query in parentheses.
class dbQueryExpression {
 public:
  dbQueryExpression() = default;
  // The insertion point is a link inside the chain (or the `first` member):
  // a move hands it over and leaves the source empty.
  dbQueryExpression(dbQueryExpression&& other) noexcept { *this = std::move(other); }
  dbQueryExpression& operator=(dbQueryExpression&& other) noexcept;

  dbQueryExpression& add(const char* text);
  dbQueryExpression& add(const std::string& text) { return add(text.c_str()); }
  dbQueryExpression& add(int32_t& var);
  dbQueryExpression& appendComponent(const char* structure, const char* field = nullptr);

 private:
  friend class dbQuery;
  void append(std::unique_ptr<dbQueryElement> elem);
  std::unique_ptr<dbQueryElement> first;
  std::unique_ptr<dbQueryElement>* nextElement = &first;
  bool operandFlag = false;
};

// The compiled form of a query: condition tree, START FROM / FOLLOW BY part,
// ORDER BY list and the table it was compiled for. Empty until the first
// compilation.
class dbCompiledQuery {
 public:
  enum IteratorInit {
    StartFromAny = 0,
    StartFromFirst = 1,
    StartFromLast = 2,
    StartFromRef = 3,
    StartFromArray = 4,
    StartFromArrayPtr = 5,
  };
  dbCompiledQuery();
  ~dbCompiledQuery();
  dbCompiledQuery(const dbCompiledQuery&) = delete;
  dbCompiledQuery& operator=(const dbCompiledQuery&) = delete;

  bool compiled() const { return tree != nullptr; }
  void destroy();

  std::unique_ptr<dbExprNode> tree;
  std::unique_ptr<dbOrderByNode> order;
  std::unique_ptr<dbFollowByNode> follow;
  dbTableDescriptor* table = nullptr;
  int startFrom = StartFromAny;
  const void* startFromVar = nullptr;
};

class dbQuery : public dbCompiledQuery {
 public:
  dbQuery() = default;
  explicit dbQuery(const char* text);
  ~dbQuery() { reset(); }

  dbQuery& assign(const char* text);
  dbQuery& assign(dbQueryExpression& expr);
  // Literal text, or a string parameter when the previous piece was literal text.
  dbQuery& add(const char* text);
  dbQuery& add(const std::string& text) { return add(text.c_str()); }
  dbQuery& add(dbQueryExpression& expr);
  dbQuery& appendComponent(const char* structure, const char* field = nullptr);
  dbQuery& reset();

  // Bound variables, read when the query runs.
  dbQuery& add(bool& var) { return bind(dbQueryElement::qVarBool, &var); }
  dbQuery& add(int8_t& var) { return bind(dbQueryElement::qVarInt1, &var); }
  dbQuery& add(int16_t& var) { return bind(dbQueryElement::qVarInt2, &var); }
  dbQuery& add(int32_t& var) { return bind(dbQueryElement::qVarInt4, &var); }
  dbQuery& add(int64_t& var) { return bind(dbQueryElement::qVarInt8, &var); }
  dbQuery& add(float& var) { return bind(dbQueryElement::qVarReal4, &var); }
  dbQuery& add(double& var) { return bind(dbQueryElement::qVarReal8, &var); }
  template <class T>
  dbQuery& add(dbReference<T>& ref) {
    return bind(dbQueryElement::qVarReference, &ref, &T::dbDescriptor);
  }
  template <class T>
  dbQuery& add(dbArray<dbReference<T>>& refs) {
    return bind(dbQueryElement::qVarArrayOfRef, &refs, &T::dbDescriptor);
  }
  // Variables that hold the address of what is read: a text, an array of references.
  dbQuery& addStringPtr(const char* const& var) { return bind(dbQueryElement::qVarStringPtr, &var); }
  template <class T>
  dbQuery& addArrayPtr(dbArray<dbReference<T>>* const& var) {
    return bind(dbQueryElement::qVarArrayOfRefPtr, &var, &T::dbDescriptor);
  }
  // Raw bytes compared with a record field of the same size.
  template <class T>
  dbQuery& addRaw(T& var) {
    bind(dbQueryElement::qVarRawData, &var);
    (*lastLink)->rawSize = sizeof(T);
    return *this;
  }

  const dbQueryElement* elements() const { return first.get(); }
  bool operandFlag = false;
  bool compiling = false;
  std::mutex mutex;  // serialises compilation of this query

 private:
  dbQuery& bind(int kind, const void* var, dbTableDescriptor* refTable = nullptr);
  void append(std::unique_ptr<dbQueryElement> elem);
  std::unique_ptr<dbQueryElement> first;
  std::unique_ptr<dbQueryElement>* nextElement = &first;
  std::unique_ptr<dbQueryElement>* lastLink = nullptr;
};

// A date and time: seconds in the C library's time scale, -1 when no date is
// set. Dates the 32-bit stamp cannot hold (after 2038-01-19) are -1 as well.
class dbDateTime {
 public:
  int32_t stamp;

  dbDateTime() : stamp(-1) {}
  explicit dbDateTime(int32_t stamp) : stamp(stamp) {}
  // Local time; a year above 1900 counts from year 0, otherwise from 1900.
  dbDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

  static dbDateTime now();
  static dbDateTime today();
  // The stamp for a C library time, or -1 when it is outside the 32-bit range.
  static int32_t fromTime(int64_t t);

  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  int dayOfWeek() const;  // Sunday is 1
  int dayOfYear() const;  // 1 January is 1

  // `field`.stamp between the two variables' stamps (bound by address).
  static dbQueryExpression between(const char* field, dbDateTime& from, dbDateTime& till);
  static dbQueryExpression ascending(const char* field);
  static dbQueryExpression descending(const char* field);

  DB_STRUCT(dbDateTime, DB_FIELD(stamp), DB_METHOD(year), DB_METHOD(month), DB_METHOD(day),
            DB_METHOD(dayOfYear), DB_METHOD(dayOfWeek), DB_METHOD(hour), DB_METHOD(minute),
            DB_METHOD(second));
};
