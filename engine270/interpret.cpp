// The expression interpreter: one recursive function with a branch per
// opcode. Every value read from a record is checked to lie inside that
// record, so a damaged record is reported instead of read past.
#include "engine270/interpret.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Bytes of string space each Context keeps inline. Strings built during one evaluation are carved
// from it first, and only what no longer fits goes to the heap.
constexpr size_t scratchSize = 8192;

// A value during evaluation.
struct Value {
  // Only the member that matches the node's result type is set by execute. A Value is
  // default-initialized at each call, so the other members keep these zeros.
  int64_t ivalue = 0;
  bool bvalue = false;
  double fvalue = 0;
  oid_t oid = 0;
  // Strings: base and size including the NUL. Arrays: data, element count
  // and element size. Rows (records, array elements, raw bytes): base.
  const uint8_t* base = nullptr;
  // For a string this count includes the NUL, so "ab" has size 3. For an array it is the element
  // count.
  size_t size = 0;
  size_t elemSize = 0;
  // End of the record the base lies in (bounds of every read through it).
  const uint8_t* end = nullptr;
};

// Ends an EXISTS loop whose free variable ran past the end of its array.
struct ExistsEnd {
  // The slot of the free variable whose index ran out, taken from the dbvmVariable node's offs.
  // dbvmExists compares it with its own slot and rethrows one that belongs to an outer EXISTS.
  int level;
};

// The state of one evaluation: the record being read, its size from the record's first four bytes,
// the parameter block, the string space and the current value of each EXISTS variable.
struct Context {
  dbRecordAccess* db;
  const uint8_t* record;
  size_t recordSize;
  oid_t oid;
  dbTableDescriptor* table;
  // Parameter nodes hold an offset in var. param() adds this base to it to reach the caller's
  // value.
  uintptr_t paramBase;
  char scratch[scratchSize];
  // The end of the part of scratch already handed out. freeStrings sets it back to 0, which ends
  // the life of every string carved before.
  size_t scratchUsed = 0;
  // Strings that did not fit in scratch. They live until freeStrings clears this vector.
  std::vector<std::unique_ptr<char[]>> heapStrings;
  // The current index of each EXISTS variable, indexed by its slot. dbvmExists sets it to 0 and
  // raises it by 1 per pass.
  int64_t exists[dbCompiler::maxFreeVars] = {};
  // Whether the running pass of an EXISTS body read its variable.
  bool existsRead[dbCompiler::maxFreeVars] = {};

  // Hands out size bytes. Example: with 8000 of 8192 bytes used, a request of 100 is taken from
  // scratch, but a request of 300 gets a heap block of its own.
  char* allocString(size_t size) {
    if (scratchUsed + size <= scratchSize) {
      char* p = scratch + scratchUsed;
      scratchUsed += size;
      return p;
    }
    heapStrings.push_back(std::make_unique<char[]>(size));
    return heapStrings.back().get();
  }
  void freeStrings() {
    scratchUsed = 0;
    heapStrings.clear();
  }
  // Every error of evaluation goes through here. The string space is released before the sink is
  // called.
  [[noreturn]] void error(int cls, const char* msg, int arg = 0) {
    freeStrings();
    db->handleError(cls, msg, arg);
    // These classes end the program; a handler that returns must not let the
    // evaluation go on with a value that does not exist.
    std::abort();
  }
  // Reports a damaged or out-of-bounds record read as a null-reference error.
  [[noreturn]] void badRecord() {
    error(dbErrorSink::NullReferenceError, "Null object reference is accessed");
  }
  // The address of a parameter: the node's var taken as an offset from paramBase.
  const void* param(const dbExprNode* e) const {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(e->var) + paramBase);
  }
};

using engine::loadStored;

// The arithmetic is done on uint64_t so that overflow wraps in two's complement. Example:
// wrapAdd(INT64_MAX, 1) gives INT64_MIN.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// The negation of INT64_MIN wraps back to INT64_MIN.
int64_t wrapNeg(int64_t a) {
  return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
}

// Integer power by repeated squaring, with every product wrapping. Example: 3^5 with e = 101 in
// binary: result 3, base 9; then base 81; then result 243.
int64_t powerInt(Context& ctx, int64_t base, int64_t exp) {
  // The shortcut for 2 gives 2^exp modulo 2^64, so an exponent of 64 or more yields 0, as the
  // wrapping loop would.
  if (base == 2 && exp >= 0) return exp < 64 ? static_cast<int64_t>(uint64_t(1) << exp) : 0;
  if (base == 0 && exp < 0) ctx.error(dbErrorSink::ArithmeticError, "Raise zero to negative power");
  uint64_t e = static_cast<uint64_t>(exp);
  // A negative exponent first inverts the base. Example: base -1, exp -3 gives base -1 and e = 3,
  // so the result is -1; base 5, exp -2 gives base 0 and so 0. Taking e as 0 - e also handles
  // INT64_MIN, since 2^63 fits in uint64_t.
  if (exp < 0) {
    base = 1 / base;  // integer division: 1, -1 or 0
    e = 0 - e;
  }
  int64_t result = 1;
  while (e != 0) {
    if (e & 1) result = wrapMul(result, base);
    base = wrapMul(base, base);
    e >>= 1;
  }
  return result;
}

// The same square-and-multiply for a real base and an integer exponent. A negative base is allowed
// here, unlike dbvmPowerReal.
double powerRealInt(Context& ctx, double base, int64_t exp) {
  if (base == 0.0 && exp < 0) ctx.error(dbErrorSink::ArithmeticError, "Raise zero to negative power");
  uint64_t e = static_cast<uint64_t>(exp);
  if (exp < 0) {
    base = 1.0 / base;
    e = 0 - e;
  }
  double result = 1.0;
  while (e != 0) {
    if (e & 1) result *= base;
    base *= base;
    e >>= 1;
  }
  return result;
}

// Substring search for long texts: Boyer-Moore-Horspool.
bool findSubstring(const char* s, size_t sl, const char* x, size_t xl) {
  // An empty needle is found at once, like strstr with an empty needle.
  if (xl == 0) return true;
  size_t shift[256];
  for (size_t& v : shift) v = xl;
  // Each byte of the needle except its last is mapped to its distance from the needle's end.
  // Example: for "abc" the table holds a→2 and b→1, and every other byte 3. The text byte under
  // the window's last position then sets the next move.
  for (size_t i = 0; i + 1 < xl; i++) shift[static_cast<uint8_t>(x[i])] = xl - 1 - i;
  size_t i = 0;
  while (i + xl <= sl) {
    size_t j = xl - 1;
    // The window is compared from its last byte backwards.
    while (s[i + j] == x[j]) {
      if (j == 0) return true;
      j--;
    }
    i += shift[static_cast<uint8_t>(s[i + xl - 1])];
  }
  return false;
}

void execute(const dbExprNode* e, Context& ctx, Value& v);

// Whether relation `rel` (= <> > >= < <=, in the order of each opcode
// family) holds for a comparison result `c`.
bool relationHolds(int rel, int c) {
  switch (rel) {
    case 0:
      return c == 0;
    case 1:
      return c != 0;
    case 2:
      return c > 0;
    case 3:
      return c >= 0;
    case 4:
      return c < 0;
    default:
      return c <= 0;
  }
}

// The row an operand yields, or the current record.
void rowOf(const dbExprNode* e, Context& ctx, Value& row) {
  // An operand yields a dereferenced record or an array element. Its Value carries the end of the
  // record it lies in, which becomes the bound of the field read.
  if (e->operand[0] != nullptr) {
    execute(e->operand[0].get(), ctx, row);
  } else {
    row.base = ctx.record;
    row.end = ctx.record + ctx.recordSize;
  }
}

// Reads the field of node e as type type, refusing any byte outside the row's record.
void loadField(const dbExprNode* e, Context& ctx, Value& v, int type) {
  Value row;
  rowOf(e, ctx, row);
  const dbFieldDescriptor* fd = e->field;
  // The field's own offset: the node's 16-bit copy cannot hold every offset.
  // An element of an array parameter has no field: it is the reference itself.
  const size_t offs = fd != nullptr ? static_cast<size_t>(fd->dbsOffs) : 0;
  // Without a field descriptor, the element read is one reference of sizeof(oid_t) bytes.
  const size_t size = fd != nullptr ? fd->dbsSize : sizeof(oid_t);
  const uint8_t* p = row.base + offs;
  // The first test catches an offset so large that the pointer wrapped below the row.
  if (p < row.base || p + size > row.end) ctx.badRecord();
  switch (type) {
    case dbField::tpBool:
      v.bvalue = loadStored<uint8_t>(p) != 0;
      break;
    case dbField::tpInt1:
      v.ivalue = loadStored<int8_t>(p);
      break;
    case dbField::tpInt2:
      v.ivalue = loadStored<int16_t>(p);
      break;
    case dbField::tpInt4:
      v.ivalue = loadStored<int32_t>(p);
      break;
    case dbField::tpInt8:
      v.ivalue = loadStored<int64_t>(p);
      break;
    case dbField::tpReal4:
      v.fvalue = loadStored<float>(p);
      break;
    case dbField::tpReal8:
      v.fvalue = loadStored<double>(p);
      break;
    case dbField::tpReference:
      v.oid = loadStored<oid_t>(p);
      break;
    case dbField::tpString: {
      dbVarying s = loadStored<dbVarying>(p);
      size_t avail = static_cast<size_t>(row.end - row.base);
      // The stored size counts the NUL. A size of 0 is refused, and the last byte must be 0, so
      // strcmp and strlen on the value stop inside the record. The offset is relative to the row's
      // base.
      if (s.size == 0 || s.offs > avail || s.size > avail - s.offs || row.base[s.offs + s.size - 1] != 0) {
        ctx.badRecord();
      }
      const uint8_t* data = row.base + s.offs;
      v.base = data;
      v.size = s.size;
      v.end = row.end;
      break;
    }
    case dbField::tpArray: {
      dbVarying a = loadStored<dbVarying>(p);
      size_t avail = static_cast<size_t>(row.end - row.base);
      size_t elemSize = fd->components->dbsSize;
      // The element count is checked by division, so a huge count cannot overflow a product.
      // Example: avail 100, offs 20 and elemSize 8 allow at most 10 elements.
      if (a.offs > avail || (elemSize != 0 && a.size > (avail - a.offs) / elemSize)) ctx.badRecord();
      const uint8_t* data = row.base + a.offs;
      v.base = data;
      v.size = a.size;
      v.elemSize = elemSize;
      v.end = row.end;
      break;
    }
    default:  // raw binary
      // A raw binary field is left in place: its bytes are compared by the node's func with
      // rawSize.
      v.base = p;
      v.end = row.end;
      break;
  }
}

// Calls the field's method on the row, passing the row's bytes and their count, into a zeroed
// 16-byte buffer. The method's result type follows from the field type's distance from
// tpMethodBool, so method types must keep the order of the plain field types.
void invokeMethod(const dbExprNode* e, Context& ctx, Value& v) {
  Value row;
  rowOf(e, ctx, row);
  alignas(16) unsigned char result[16] = {};
  e->field->method->invoke(row.base, static_cast<size_t>(row.end - row.base), result);
  switch (e->field->type - dbField::tpMethodBool) {
    case dbField::tpBool:
      v.bvalue = loadStored<bool>(result);
      break;
    case dbField::tpInt1:
      v.ivalue = loadStored<int8_t>(result);
      break;
    case dbField::tpInt2:
      v.ivalue = loadStored<int16_t>(result);
      break;
    case dbField::tpInt4:
      v.ivalue = loadStored<int32_t>(result);
      break;
    case dbField::tpInt8:
      v.ivalue = loadStored<int64_t>(result);
      break;
    case dbField::tpReal4:
      v.fvalue = loadStored<float>(result);
      break;
    case dbField::tpReal8:
      v.fvalue = loadStored<double>(result);
      break;
    case dbField::tpReference:
      v.oid = loadStored<oid_t>(result);
      break;
    case dbField::tpString: {
      // A returned string is copied into the context's string space, and a null result reads as
      // the empty string.
      const char* s = loadStored<const char*>(result);
      if (s == nullptr) s = "";
      size_t n = std::strlen(s) + 1;
      char* copy = ctx.allocString(n);
      std::memcpy(copy, s, n);
      v.base = reinterpret_cast<const uint8_t*>(copy);
      v.size = n;
      break;
    }
    default:
      break;
  }
}

void setString(Value& v, const char* s, size_t sizeWithNul) {
  v.base = reinterpret_cast<const uint8_t*>(s);
  v.size = sizeWithNul;
}
const char* str(const Value& v) {
  return reinterpret_cast<const char*>(v.base);
}

// Evaluates node e into v, evaluating its operands first into the locals l, r and r2. An error
// either ends in abort or leaves through the exception ExistsEnd.
void execute(const dbExprNode* e, Context& ctx, Value& v) {
  Value l, r, r2;
  switch (e->cop) {
    case dbvmVoid:
      v.bvalue = true;
      return;
    case dbvmLoadSelfBool:
    case dbvmLoadSelfInt1:
    case dbvmLoadSelfInt2:
    case dbvmLoadSelfInt4:
    case dbvmLoadSelfInt8:
    case dbvmLoadSelfReal4:
    case dbvmLoadSelfReal8:
    case dbvmLoadSelfString:
    case dbvmLoadSelfReference:
    case dbvmLoadSelfArray:
      // The opcode's distance from the family's first opcode is the field type code, so these
      // opcodes must follow the dbField type order.
      loadField(e, ctx, v, e->cop - dbvmLoadSelfBool);
      return;
    case dbvmLoadSelfRawBinary:
    case dbvmLoadRawBinary:
      loadField(e, ctx, v, dbField::tpRawBinary);
      return;
    case dbvmLoadBool:
    case dbvmLoadInt1:
    case dbvmLoadInt2:
    case dbvmLoadInt4:
    case dbvmLoadInt8:
    case dbvmLoadReal4:
    case dbvmLoadReal8:
    case dbvmLoadString:
    case dbvmLoadReference:
    case dbvmLoadArray:
      loadField(e, ctx, v, e->cop - dbvmLoadBool);
      return;
    case dbvmInvokeSelfMethodBool:
    case dbvmInvokeSelfMethodInt1:
    case dbvmInvokeSelfMethodInt2:
    case dbvmInvokeSelfMethodInt4:
    case dbvmInvokeSelfMethodInt8:
    case dbvmInvokeSelfMethodReal4:
    case dbvmInvokeSelfMethodReal8:
    case dbvmInvokeSelfMethodString:
    case dbvmInvokeSelfMethodReference:
    case dbvmInvokeMethodBool:
    case dbvmInvokeMethodInt1:
    case dbvmInvokeMethodInt2:
    case dbvmInvokeMethodInt4:
    case dbvmInvokeMethodInt8:
    case dbvmInvokeMethodReal4:
    case dbvmInvokeMethodReal8:
    case dbvmInvokeMethodString:
    case dbvmInvokeMethodReference:
      invokeMethod(e, ctx, v);
      return;

    case dbvmLoadVarBool:
      v.bvalue = *static_cast<const bool*>(ctx.param(e));
      return;
    case dbvmLoadVarInt1:
      v.ivalue = loadStored<int8_t>(static_cast<const uint8_t*>(ctx.param(e)));
      return;
    case dbvmLoadVarInt2:
      v.ivalue = loadStored<int16_t>(static_cast<const uint8_t*>(ctx.param(e)));
      return;
    case dbvmLoadVarInt4:
      v.ivalue = loadStored<int32_t>(static_cast<const uint8_t*>(ctx.param(e)));
      return;
    case dbvmLoadVarInt8:
      v.ivalue = loadStored<int64_t>(static_cast<const uint8_t*>(ctx.param(e)));
      return;
    case dbvmLoadVarReal4:
      v.fvalue = loadStored<float>(static_cast<const uint8_t*>(ctx.param(e)));
      return;
    case dbvmLoadVarReal8:
      v.fvalue = loadStored<double>(static_cast<const uint8_t*>(ctx.param(e)));
      return;
    case dbvmLoadVarString: {
      // A string parameter stored in place: its characters start at the parameter's address.
      const char* s = static_cast<const char*>(ctx.param(e));
      if (s == nullptr) s = "";
      setString(v, s, std::strlen(s) + 1);
      return;
    }
    case dbvmLoadVarStringPtr: {
      // This parameter holds a pointer to the characters, and a null pointer reads as "".
      const char* s = *static_cast<const char* const*>(ctx.param(e));
      if (s == nullptr) s = "";
      setString(v, s, std::strlen(s) + 1);
      return;
    }
    case dbvmLoadVarReference:
      v.oid = loadStored<oid_t>(static_cast<const uint8_t*>(ctx.param(e)));
      return;
    case dbvmLoadVarArray:
    case dbvmLoadVarArrayPtr: {
      // The array is held in place or through a pointer. A null pointer gives an empty array.
      // Elements are references, of sizeof(oid_t) bytes each.
      const dbAnyArray* arr = e->cop == dbvmLoadVarArray
                                  ? static_cast<const dbAnyArray*>(ctx.param(e))
                                  : *static_cast<const dbAnyArray* const*>(ctx.param(e));
      v.base = arr != nullptr ? static_cast<const uint8_t*>(arr->base()) : nullptr;
      v.size = arr != nullptr ? arr->length() : 0;
      v.elemSize = sizeof(oid_t);
      v.end = v.base + v.size * sizeof(oid_t);
      return;
    }
    case dbvmLoadVarRawBinary:
      v.base = static_cast<const uint8_t*>(ctx.param(e));
      // A raw binary parameter is read in place, and rawSize bytes long.
      v.end = v.base + e->rawSize;
      return;

    case dbvmLoadTrue:
      v.bvalue = true;
      return;
    case dbvmLoadFalse:
      v.bvalue = false;
      return;
    case dbvmLoadNull:
      v.oid = 0;
      return;
    case dbvmLoadIntConstant:
      v.ivalue = e->ivalue;
      return;
    case dbvmLoadRealConstant:
      v.fvalue = e->fvalue;
      return;
    case dbvmLoadStringConstant:
      setString(v, e->svalue.c_str(), e->svalue.size() + 1);
      return;
    case dbvmCurrent:
      v.oid = ctx.oid;
      return;
    case dbvmFirst:
      // The table's first and last record as the record accessor gives them.
      v.oid = ctx.db->getFirstRecord(e->refTable);
      return;
    case dbvmLast:
      v.oid = ctx.db->getLastRecord(e->refTable);
      return;

    // Or and And skip their right operand once the left one decides, so errors the right side
    // would raise are not reached.
    case dbvmOrBool:
      execute(e->left(), ctx, l);
      if (l.bvalue) {
        v.bvalue = true;
        return;
      }
      execute(e->right(), ctx, r);
      v.bvalue = r.bvalue;
      return;
    case dbvmAndBool:
      execute(e->left(), ctx, l);
      if (!l.bvalue) {
        v.bvalue = false;
        return;
      }
      execute(e->right(), ctx, r);
      v.bvalue = r.bvalue;
      return;
    case dbvmNotBool:
      execute(e->left(), ctx, l);
      v.bvalue = !l.bvalue;
      return;
    case dbvmIsNull:
      execute(e->left(), ctx, l);
      v.bvalue = l.oid == 0;
      return;

    // Integer negation and absolute value wrap, so both map INT64_MIN to itself.
    case dbvmNegInt:
      execute(e->left(), ctx, l);
      v.ivalue = wrapNeg(l.ivalue);
      return;
    case dbvmNotInt:
      execute(e->left(), ctx, l);
      v.ivalue = ~l.ivalue;
      return;
    case dbvmAbsInt:
      execute(e->left(), ctx, l);
      v.ivalue = l.ivalue < 0 ? wrapNeg(l.ivalue) : l.ivalue;
      return;
    case dbvmAddInt:
    case dbvmSubInt:
    case dbvmMulInt:
    case dbvmDivInt:
    case dbvmAndInt:
    case dbvmOrInt:
    case dbvmPowerInt:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      switch (e->cop) {
        case dbvmAddInt:
          v.ivalue = wrapAdd(l.ivalue, r.ivalue);
          break;
        case dbvmSubInt:
          v.ivalue = wrapSub(l.ivalue, r.ivalue);
          break;
        case dbvmMulInt:
          v.ivalue = wrapMul(l.ivalue, r.ivalue);
          break;
        case dbvmDivInt:
          // Division by zero is an error class that ends the program and never yields a value.
          if (r.ivalue == 0) ctx.error(dbErrorSink::ArithmeticError, "Division by zero");
          // The one quotient that does not fit wraps around like the other operations.
          v.ivalue = (r.ivalue == -1) ? wrapNeg(l.ivalue) : l.ivalue / r.ivalue;
          break;
        case dbvmAndInt:
          v.ivalue = l.ivalue & r.ivalue;
          break;
        case dbvmOrInt:
          v.ivalue = l.ivalue | r.ivalue;
          break;
        default:
          v.ivalue = powerInt(ctx, l.ivalue, r.ivalue);
          break;
      }
      return;

    case dbvmNegReal:
      execute(e->left(), ctx, l);
      v.fvalue = -l.fvalue;
      return;
    case dbvmAbsReal:
      execute(e->left(), ctx, l);
      v.fvalue = std::fabs(l.fvalue);
      return;
    case dbvmAddReal:
    case dbvmSubReal:
    case dbvmMulReal:
    case dbvmDivReal:
    case dbvmPowerReal:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      switch (e->cop) {
        case dbvmAddReal:
          v.fvalue = l.fvalue + r.fvalue;
          break;
        case dbvmSubReal:
          v.fvalue = l.fvalue - r.fvalue;
          break;
        case dbvmMulReal:
          v.fvalue = l.fvalue * r.fvalue;
          break;
        case dbvmDivReal:
          if (r.fvalue == 0.0) ctx.error(dbErrorSink::ArithmeticError, "Division by zero");
          v.fvalue = l.fvalue / r.fvalue;
          break;
        default:
          // A negative base is refused here whatever the exponent, and 0 raised to a negative
          // power is refused too. An integer exponent uses dbvmPowerRealInt, which takes negative
          // bases.
          if (l.fvalue < 0) ctx.error(dbErrorSink::ArithmeticError, "Power operator returns complex result");
          if (l.fvalue == 0.0 && r.fvalue < 0)
            ctx.error(dbErrorSink::ArithmeticError, "Raise zero to negative power");
          v.fvalue = std::pow(l.fvalue, r.fvalue);
          break;
      }
      return;
    case dbvmPowerRealInt:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      v.fvalue = powerRealInt(ctx, l.fvalue, r.ivalue);
      return;

    case dbvmEqInt:
    case dbvmNeInt:
    case dbvmGtInt:
    case dbvmGeInt:
    case dbvmLtInt:
    case dbvmLeInt: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      // The difference is not used as the result, since it could overflow.
      int c = l.ivalue < r.ivalue ? -1 : (l.ivalue > r.ivalue ? 1 : 0);
      v.bvalue = relationHolds(e->cop - dbvmEqInt, c);
      return;
    }
    case dbvmEqReal:
    case dbvmNeReal:
    case dbvmGtReal:
    case dbvmGeReal:
    case dbvmLtReal:
    case dbvmLeReal: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      // dbCompareReal gives reals a total order, so relations on NaN follow that order rather than
      // IEEE comparison.
      int c = dbCompareReal(l.fvalue, r.fvalue);
      v.bvalue = relationHolds(e->cop - dbvmEqReal, c);
      return;
    }
    case dbvmEqString:
    case dbvmNeString:
    case dbvmGtString:
    case dbvmGeString:
    case dbvmLtString:
    case dbvmLeString: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      int c = std::strcmp(str(l), str(r));
      v.bvalue = relationHolds(e->cop - dbvmEqString, c);
      return;
    }
    case dbvmEqBinary:
    case dbvmNeBinary:
    case dbvmGtBinary:
    case dbvmGeBinary:
    case dbvmLtBinary:
    case dbvmLeBinary: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      // func compares the rawSize bytes of the two raw binary values.
      int c = e->func(l.base, r.base, e->rawSize);
      v.bvalue = relationHolds(e->cop - dbvmEqBinary, c);
      return;
    }
    case dbvmBetweenInt:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      execute(e->operand[2].get(), ctx, r2);
      // Both bounds are inclusive, and the low bound is tested first.
      v.bvalue = l.ivalue >= r.ivalue && l.ivalue <= r2.ivalue;
      return;
    case dbvmBetweenReal:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      execute(e->operand[2].get(), ctx, r2);
      v.bvalue = dbCompareReal(l.fvalue, r.fvalue) >= 0 && dbCompareReal(l.fvalue, r2.fvalue) <= 0;
      return;
    case dbvmBetweenString:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      execute(e->operand[2].get(), ctx, r2);
      v.bvalue = std::strcmp(str(l), str(r)) >= 0 && std::strcmp(str(l), str(r2)) <= 0;
      return;
    case dbvmBetweenBinary:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      execute(e->operand[2].get(), ctx, r2);
      v.bvalue = e->func(l.base, r.base, e->rawSize) >= 0 && e->func(l.base, r2.base, e->rawSize) <= 0;
      return;
    case dbvmEqBool:
    case dbvmNeBool:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      // The equality result is flipped for Ne by comparing it with whether the opcode is Eq.
      v.bvalue = (l.bvalue == r.bvalue) == (e->cop == dbvmEqBool);
      return;
    case dbvmEqReference:
    case dbvmNeReference:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      v.bvalue = (l.oid == r.oid) == (e->cop == dbvmEqReference);
      return;

    case dbvmLikeString:
    case dbvmLikeEscapeString:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      // Lengths are passed without the NUL. The escape byte of LIKE ... ESCAPE is kept in the
      // node's offs, and -1 means no escape.
      v.bvalue = dbMatchLike(str(l), l.size - 1, str(r), r.size - 1,
                             e->cop == dbvmLikeEscapeString ? static_cast<int>(e->offs) : -1);
      return;
    case dbvmUpperString:
    case dbvmLowerString: {
      execute(e->left(), ctx, l);
      // The copy spans l.size bytes, so it takes the NUL along. Only ASCII letters change case.
      char* s = ctx.allocString(l.size);
      for (size_t i = 0; i < l.size; i++) {
        char c = str(l)[i];
        if (e->cop == dbvmUpperString && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (e->cop == dbvmLowerString && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        s[i] = c;
      }
      setString(v, s, l.size);
      return;
    }
    case dbvmStringConcat: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      // Example: "ab" (size 3) and "cd" (size 3) give n = 5, "abcd" and its NUL. The left NUL is
      // dropped and the right one is kept.
      size_t n = l.size - 1 + r.size;
      char* s = ctx.allocString(n);
      std::memcpy(s, l.base, l.size - 1);
      std::memcpy(s + l.size - 1, r.base, r.size);
      setString(v, s, n);
      return;
    }
    case dbvmLengthString:
      execute(e->left(), ctx, l);
      // The size minus its NUL is the number of characters.
      v.ivalue = static_cast<int64_t>(l.size - 1);
      return;
    case dbvmLength:
      execute(e->left(), ctx, l);
      // For an array, size holds the element count.
      v.ivalue = static_cast<int64_t>(l.size);
      return;
    case dbvmCharAt:
    case dbvmGetAt: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      // The NUL is not a character that can be indexed, so "abc" accepts indices 0 to 2.
      size_t count = e->cop == dbvmCharAt ? l.size - 1 : l.size;
      if (r.ivalue < 0 || static_cast<uint64_t>(r.ivalue) >= count) {
        // An index that is an EXISTS variable and has run past the end ends that variable's loop,
        // not the query. Any other bad index is an error.
        if (e->right()->cop == dbvmVariable) throw ExistsEnd{e->right()->offs};
        ctx.error(dbErrorSink::IndexOutOfRangeError, "Index out of range", static_cast<int>(r.ivalue));
      }
      if (e->cop == dbvmCharAt) {
        v.ivalue = static_cast<uint8_t>(str(l)[r.ivalue]);
      } else {
        // The element is found with rawSize as the stride. It stays bounded by the end of the
        // record holding the array.
        v.base = l.base + static_cast<size_t>(r.ivalue) * e->rawSize;
        v.end = l.end;
      }
      return;
    }
    case dbvmInArrayBool:
    case dbvmInArrayInt1:
    case dbvmInArrayInt2:
    case dbvmInArrayInt4:
    case dbvmInArrayInt8:
    case dbvmInArrayReal4:
    case dbvmInArrayReal8:
    case dbvmInArrayString:
    case dbvmInArrayReference: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      v.bvalue = false;
      // A linear scan that stops at the first equal element.
      for (size_t i = 0; i < r.size && !v.bvalue; i++) {
        const uint8_t* p = r.base + i * r.elemSize;
        switch (e->cop) {
          case dbvmInArrayBool:
            v.bvalue = (loadStored<uint8_t>(p) != 0) == l.bvalue;
            break;
          case dbvmInArrayInt1:
            v.bvalue = loadStored<int8_t>(p) == l.ivalue;
            break;
          case dbvmInArrayInt2:
            v.bvalue = loadStored<int16_t>(p) == l.ivalue;
            break;
          case dbvmInArrayInt4:
            v.bvalue = loadStored<int32_t>(p) == l.ivalue;
            break;
          case dbvmInArrayInt8:
            v.bvalue = loadStored<int64_t>(p) == l.ivalue;
            break;
          case dbvmInArrayReal4:
            // A float element is compared with the value narrowed to float, so a literal such as
            // 0.1 matches an element stored as 0.1f.
            v.bvalue = dbCompareReal(loadStored<float>(p), static_cast<float>(l.fvalue)) == 0;
            break;
          case dbvmInArrayReal8:
            v.bvalue = dbCompareReal(loadStored<double>(p), l.fvalue) == 0;
            break;
          case dbvmInArrayReference:
            v.bvalue = loadStored<oid_t>(p) == l.oid;
            break;
          default: {
            dbVarying s = loadStored<dbVarying>(p);
            // A string element's offset counts from the element itself, and its bytes must lie
            // before the end of the array's record.
            size_t avail = static_cast<size_t>(r.end - p);
            if (s.size == 0 || s.offs > avail || s.size > avail - s.offs || p[s.offs + s.size - 1] != 0) {
              ctx.badRecord();
            }
            const uint8_t* data = p + s.offs;
            v.bvalue = std::strcmp(reinterpret_cast<const char*>(data), str(l)) == 0;
            break;
          }
        }
      }
      return;
    }
    case dbvmInString: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      // A needle longer than the text cannot occur in it. Texts of up to 512 characters use
      // strstr, and longer ones the Horspool search, which skips ahead.
      if (l.size > r.size) {
        v.bvalue = false;
      } else if (r.size < 513) {
        v.bvalue = std::strstr(str(r), str(l)) != nullptr;
      } else {
        v.bvalue = findSubstring(str(r), r.size - 1, str(l), l.size - 1);
      }
      return;
    }

    case dbvmIntToReference:
      execute(e->left(), ctx, l);
      v.oid = static_cast<oid_t>(l.ivalue);
      return;
    case dbvmIntToReal:
      execute(e->left(), ctx, l);
      v.fvalue = static_cast<double>(l.ivalue);
      return;
    case dbvmRealToInt:
      execute(e->left(), ctx, l);
      v.ivalue = dbRealToInt64(l.fvalue);
      return;
    case dbvmIntToString: {
      execute(e->left(), ctx, l);
      char buf[32];
      // Example: -42 gives "-42" and n = 3. No 64-bit value needs more than 20 characters.
      int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(l.ivalue));
      char* s = ctx.allocString(static_cast<size_t>(n) + 1);
      std::memcpy(s, buf, static_cast<size_t>(n) + 1);
      setString(v, s, static_cast<size_t>(n) + 1);
      return;
    }
    case dbvmRealToString: {
      execute(e->left(), ctx, l);
      // As "%f" writes it, with a decimal point whatever the locale the
      // program runs under (to_chars never looks at the locale).
      char buf[400];  // the longest double written so has 309 digits before the point
      const size_t n = size_t(std::to_chars(buf, buf + sizeof buf, l.fvalue, std::chars_format::fixed, 6).ptr - buf);
      char* s = ctx.allocString(n + 1);
      std::memcpy(s, buf, n);
      s[n] = '\0';
      setString(v, s, n + 1);
      return;
    }
    case dbvmDeref: {
      execute(e->left(), ctx, l);
      // A null reference is refused before the record is read. getRecord returning null marks an
      // id that names no readable record.
      if (l.oid == 0) ctx.error(dbErrorSink::NullReferenceError, "Null object reference is accessed");
      const uint8_t* rec = ctx.db->getRecord(l.oid);
      if (rec == nullptr) ctx.badRecord();
      v.base = rec;
      // The record's first four bytes hold its size, which bounds every read through this row.
      v.end = rec + loadStored<uint32_t>(rec);
      return;
    }
    case dbvmExists: {
      // Runs the body with the variable at 0, 1, 2 and so on until a pass yields true. When an
      // index runs past its array, the body throws ExistsEnd for this slot and the answer is
      // false.
      int level = e->offs;
      ctx.exists[level] = 0;
      while (true) {
        ctx.existsRead[level] = false;
        try {
          execute(e->left(), ctx, l);
        } catch (ExistsEnd& end) {
          if (end.level != level) throw;
          v.bvalue = false;
          return;
        }
        // A pass that never read the variable would repeat itself for every
        // next value (and never reach the end of an array): it decides.
        if (l.bvalue || !ctx.existsRead[level]) {
          v.bvalue = l.bvalue;
          return;
        }
        ctx.exists[level]++;
      }
    }
    case dbvmVariable:
      // Marks the variable as read in this pass, so dbvmExists can tell whether more passes can
      // change the answer.
      ctx.existsRead[e->offs] = true;
      v.ivalue = ctx.exists[e->offs];
      return;
    default:
      std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", "false", "engine270/interpret",
                   __LINE__);
      std::abort();
  }
}

// Binds a context to record oid. The record must exist, and its stored size bounds every later
// read.
void initContext(Context& ctx, dbRecordAccess* db, oid_t oid, dbTableDescriptor* table,
                 const void* paramBase) {
  ctx.db = db;
  ctx.oid = oid;
  ctx.table = table;
  ctx.paramBase = reinterpret_cast<uintptr_t>(paramBase);
  ctx.record = db->getRecord(oid);
  if (ctx.record == nullptr) ctx.badRecord();
  ctx.recordSize = loadStored<uint32_t>(ctx.record);
}

}  // namespace

// An absent or void condition holds for every record.
bool dbEvaluateCondition(dbRecordAccess* db, const dbExprNode* cond, oid_t oid, dbTableDescriptor* table,
                         const void* paramBase) {
  if (cond == nullptr || cond->cop == dbvmVoid) return true;
  Context ctx;  // on the stack: evaluating a record allocates nothing unless strings outgrow the scratch area
  initContext(ctx, db, oid, table, paramBase);
  Value v;
  execute(cond, ctx, v);
  return v.bvalue;
}

int dbCompareByExpression(dbRecordAccess* db, const dbExprNode* expr, oid_t a, oid_t b,
                          dbTableDescriptor* table, const void* paramBase) {
  // Each record gets its own context, so strings built for a stay in ca's space while b is
  // evaluated.
  Context ca, cb;
  initContext(ca, db, a, table, paramBase);
  initContext(cb, db, b, table, paramBase);
  Value va, vb;
  execute(expr, ca, va);
  execute(expr, cb, vb);
  switch (expr->type) {
    case tpInteger:
      return va.ivalue < vb.ivalue ? -1 : (va.ivalue > vb.ivalue ? 1 : 0);
    case tpReal:
      return dbCompareReal(va.fvalue, vb.fvalue);
    case tpBoolean:
      // false orders before true.
      return va.bvalue == vb.bvalue ? 0 : (va.bvalue ? 1 : -1);
    case tpString: {
      int c = std::strcmp(str(va), str(vb));
      // strcmp's result is folded to -1, 0 or 1.
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case tpReference:
      return va.oid < vb.oid ? -1 : (va.oid > vb.oid ? 1 : 0);
    default:
      std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", "false", "engine270/cursor", __LINE__);
      std::abort();
  }
}

// Matches LIKE by backtracking only to the most recent '%': starP is where the pattern resumes
// after it and starS the text position it has absorbed up to. Example: "abc" against "a%c": '%'
// sets starP 2 and starS 1; 'c' fails on 'b', so starS becomes 2 and 'c' matches.
bool dbMatchLike(const char* s, size_t sl, const char* p, size_t pl, int esc) {
  const size_t none = static_cast<size_t>(-1);
  size_t si = 0, pi = 0, starP = none, starS = 0;
  while (si < sl) {
    if (pi < pl) {
      char c = p[pi];
      if (esc >= 0 && static_cast<uint8_t>(c) == esc) {
        // The escaped byte must match exactly; an escape that ends the
        // pattern stands for itself.
        char lit = pi + 1 < pl ? p[pi + 1] : c;
        if (s[si] == lit) {
          pi += pi + 1 < pl ? 2 : 1;
          si++;
          continue;
        }
      } else if (c == '%') {
        starP = ++pi;
        starS = si;
        continue;
      } else if (c == '_' || c == s[si]) {
        pi++;
        si++;
        continue;
      }
    }
    // A mismatch with no '%' seen fails. Otherwise the last '%' swallows one more text byte and
    // matching resumes after it.
    if (starP == none) return false;
    pi = starP;
    si = ++starS;
  }
  while (pi < pl && p[pi] == '%') pi++;
  return pi == pl;
}

// ---------------------------------------------------------------------------
// LIKE patterns analysed once

dbLikePattern::dbLikePattern(const char* p, size_t pl, int escape) : pattern(p, pl), esc(escape) {
  if (esc == '%' || esc == '_') {
    // An escape byte that is also a wildcard has rules of its own.
    general = true;
    return;
  }
  // Piece 0 is the text before the first '%', and each run of '%' opens the next piece. Example:
  // "ab%%cd%ef" gives "ab", "cd" and "ef".
  pieces.emplace_back();
  bool afterPercent = false;
  for (size_t i = 0; i < pl; i++) {
    char c = p[i];
    Piece& piece = pieces.back();
    if (esc >= 0 && static_cast<uint8_t>(c) == esc) {
      // The escaped byte is literal; an escape that ends the pattern stands for itself.
      if (i + 1 < pl) c = p[++i];
      piece.bytes += c;
      // any marks the '_' positions with 1 and literal bytes with 0, parallel to bytes.
      piece.any += '\0';
    } else if (c == '%') {
      if (!afterPercent) pieces.emplace_back();
      afterPercent = true;
      continue;
    } else if (c == '_') {
      piece.bytes += '\0';
      piece.any += '\1';
      piece.hasAny = true;
    } else {
      piece.bytes += c;
      piece.any += '\0';
    }
    afterPercent = false;
  }
  // Only middle pieces are searched. The first and last are compared in place, and a piece with
  // '_' or shorter than 2 bytes uses the other search paths of find.
  for (size_t i = 1; i + 1 < pieces.size(); i++) {
    Piece& piece = pieces[i];
    size_t n = piece.bytes.size();
    if (piece.hasAny || n < 2) continue;
    // Shifts are stored in uint8_t and so capped at 255. Only the piece's last limit bytes set
    // smaller shifts. A byte seen only earlier keeps 255, which never moves past a possible match.
    // Example: "abcab" gives a→1, b→3, c→2 and 5 for the rest.
    size_t limit = std::min<size_t>(n, 255);
    piece.shift.assign(256, static_cast<uint8_t>(limit));
    for (size_t k = n - limit; k + 1 < n; k++) {
      piece.shift[static_cast<uint8_t>(piece.bytes[k])] = static_cast<uint8_t>(n - 1 - k);
    }
  }
}

// The caller guarantees bytes.size() text bytes at s. Positions marked in any accept every byte.
bool dbLikePattern::matchesAt(const Piece& p, const char* s) {
  size_t n = p.bytes.size();
  if (!p.hasAny) return n == 0 || std::memcmp(s, p.bytes.data(), n) == 0;
  for (size_t i = 0; i < n; i++) {
    if (p.any[i] == 0 && s[i] != p.bytes[i]) return false;
  }
  return true;
}

// The leftmost place at or after from where piece p fits wholly before end, or npos. An empty
// piece is found at from.
size_t dbLikePattern::find(const Piece& p, const char* s, size_t from, size_t end) {
  size_t n = p.bytes.size();
  if (n == 0) return from;
  if (end < from || end - from < n) return std::string::npos;
  if (n == 1 && !p.hasAny) {
    const void* at = std::memchr(s + from, p.bytes[0], end - from);
    return at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - s) : std::string::npos;
  }
  if (!p.shift.empty()) {
    // Horspool: compare the last byte first, then move by the shift of the
    // byte found there.
    const char lastByte = p.bytes[n - 1];
    for (size_t i = from; i + n <= end;) {
      char c = s[i + n - 1];
      // Once the last byte agrees, only the first n - 1 bytes remain to compare.
      if (c == lastByte && std::memcmp(s + i, p.bytes.data(), n - 1) == 0) return i;
      i += p.shift[static_cast<uint8_t>(c)];
    }
    return std::string::npos;
  }
  for (size_t i = from; i + n <= end; i++) {
    if (matchesAt(p, s + i)) return i;
  }
  return std::string::npos;
}

// Needs no backtracking: taking each middle piece at its leftmost place leaves the most text for
// the pieces after it.
bool dbLikePattern::match(const char* s, size_t sl) const {
  if (general) return dbMatchLike(s, sl, pattern.data(), pattern.size(), esc);
  // The first piece is anchored at the start, the last at the end (with no
  // '%' they are one piece and the text must be exactly as long); a piece
  // between them is best taken at its leftmost place after the one before.
  const Piece& first = pieces.front();
  size_t n0 = first.bytes.size();
  // Without any '%', the text must match the single piece exactly, byte for byte and in length.
  if (pieces.size() == 1) return sl == n0 && matchesAt(first, s);
  const Piece& last = pieces.back();
  size_t n1 = last.bytes.size();
  // sl - n0 < n1 refuses texts too short for both anchors without overlap. Example: pattern
  // "ab%ba" against "aba": sl 3, n0 2, n1 2, so it fails.
  if (sl < n0 || sl - n0 < n1 || !matchesAt(first, s) || !matchesAt(last, s + sl - n1)) return false;
  // Middle pieces are searched only between the first and last pieces.
  size_t pos = n0, end = sl - n1;
  for (size_t i = 1; i + 1 < pieces.size(); i++) {
    size_t at = find(pieces[i], s, pos, end);
    if (at == std::string::npos) return false;
    pos = at + pieces[i].bytes.size();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Conditions prepared for a scan

struct dbPreparedCondition::Node {
  // Interpret, And, Or and Not first: the others read one field.
  enum Kind { Interpret, And, Or, Not, IntRange, BoolRelation, StringRelation, StringBetween, Like };
  // A node left as Interpret is evaluated by execute on its whole expression subtree.
  Kind kind = Interpret;
  const dbExprNode* expr = nullptr;  // the node itself
  // These are indices into the node vector, not pointers, because the vector grows while the tree
  // is prepared.
  int left = -1, right = -1;         // operand nodes of And, Or, Not
  int relation = 0;                  // = <> > >= < <=
  int fieldType = 0;
  size_t offs = 0, size = 0;  // the field in the record
  // IntRange holds when a value lies in [low, high], and flag inverts this. Example: x <> 7 is low
  // = high = 7 with flag set.
  int64_t low = 0, high = 0;  // IntRange: the values within (with flag: the values outside)
  bool flag = false;
  std::string text, text2;
  std::unique_ptr<dbLikePattern> like;
};

// Owned by dbPreparedCondition. Node 0 is the root, and ctx is reused for every record examined.
struct dbPreparedCondition::State {
  Context ctx;
  std::vector<Node> nodes;
};

namespace {

// Nodes whose value needs no record: parameters and constants. prepareNode evaluates them once, at
// preparation.
bool isValue(const dbExprNode* e) {
  switch (e->cop) {
    case dbvmLoadVarBool:
    case dbvmLoadVarInt1:
    case dbvmLoadVarInt2:
    case dbvmLoadVarInt4:
    case dbvmLoadVarInt8:
    case dbvmLoadVarString:
    case dbvmLoadVarStringPtr:
    case dbvmLoadTrue:
    case dbvmLoadFalse:
    case dbvmLoadIntConstant:
    case dbvmLoadStringConstant:
      return true;
    default:
      return false;
  }
}

// A field of the current record itself: a node with no operand would use the current record, and a
// field descriptor gives the offset.
bool isSelfField(const dbExprNode* e, int cop) {
  return e->cop == cop && e->field != nullptr;
}

// Prepares `e` (and its operands) as node `at` of `nodes`.
int prepareNode(std::vector<dbPreparedCondition::Node>& nodes, const dbExprNode* e, Context& ctx) {
  using Node = dbPreparedCondition::Node;
  // The node's index is taken before its operands are added after it, so the root stays at 0.
  int at = static_cast<int>(nodes.size());
  nodes.emplace_back();
  nodes[at].expr = e;
  auto value = [&](const dbExprNode* op) {
    Value v;
    // With ctx.record null, only record-free nodes may be evaluated here, which isValue ensures.
    execute(op, ctx, v);  // a parameter or a constant: nothing of a record is read
    return v;
  };
  auto field = [&](const dbExprNode* op) {
    Node& n = nodes[at];
    n.offs = static_cast<size_t>(op->field->dbsOffs);
    n.size = op->field->dbsSize;
  };
  switch (e->cop) {
    case dbvmAndBool:
    case dbvmOrBool: {
      // Recursion may reallocate nodes, so the node is reached by index only after both calls
      // return; a reference taken before would dangle.
      int l = prepareNode(nodes, e->left(), ctx);
      int r = prepareNode(nodes, e->right(), ctx);
      nodes[at].kind = e->cop == dbvmAndBool ? Node::And : Node::Or;
      nodes[at].left = l;
      nodes[at].right = r;
      return at;
    }
    case dbvmNotBool: {
      int l = prepareNode(nodes, e->left(), ctx);
      nodes[at].kind = Node::Not;
      nodes[at].left = l;
      return at;
    }
    case dbvmEqInt:
    case dbvmNeInt:
    case dbvmGtInt:
    case dbvmGeInt:
    case dbvmLtInt:
    case dbvmLeInt:
    case dbvmBetweenInt: {
      const dbExprNode* l = e->left();
      // Only a signed integer field of the record compared with a parameter or a constant is
      // turned into a range, and any other shape stays Interpret.
      if (l->cop < dbvmLoadSelfInt1 || l->cop > dbvmLoadSelfInt8 || l->field == nullptr ||
          !isValue(e->right()))
        return at;
      if (e->cop == dbvmBetweenInt && !isValue(e->operand[2].get())) return at;
      Node& n = nodes[at];
      field(l);
      n.fieldType = l->cop - dbvmLoadSelfBool;
      n.kind = Node::IntRange;
      // Example: x > 5 becomes [6, INT64_MAX], and x <= 5 becomes [INT64_MIN, 5]. The checks on
      // max and min keep k + 1 and k - 1 from overflowing.
      int64_t k = value(e->right()).ivalue;
      const int64_t min = std::numeric_limits<int64_t>::min(), max = std::numeric_limits<int64_t>::max();
      // Every relation is a range of values, or all the values outside one.
      n.low = min;
      n.high = max;
      switch (e->cop) {
        case dbvmBetweenInt:
          n.low = k;
          n.high = value(e->operand[2].get()).ivalue;
          break;
        case dbvmEqInt:
        case dbvmNeInt:
          n.low = n.high = k;
          n.flag = e->cop == dbvmNeInt;
          break;
        case dbvmGtInt:
          if (k == max)
            n.flag = true;  // nothing is greater: outside of everything
          else
            n.low = k + 1;
          break;
        case dbvmGeInt:
          n.low = k;
          break;
        case dbvmLtInt:
          if (k == min)
            n.flag = true;
          else
            n.high = k - 1;
          break;
        default:
          n.high = k;
          break;
      }
      return at;
    }
    case dbvmEqBool:
    case dbvmNeBool: {
      if (!isSelfField(e->left(), dbvmLoadSelfBool) || !isValue(e->right())) return at;
      Node& n = nodes[at];
      field(e->left());
      n.flag = value(e->right()).bvalue;
      // relation is 0 for Eq and 1 for Ne.
      n.relation = e->cop - dbvmEqBool;
      n.kind = Node::BoolRelation;
      return at;
    }
    case dbvmEqString:
    case dbvmNeString:
    case dbvmGtString:
    case dbvmGeString:
    case dbvmLtString:
    case dbvmLeString:
    case dbvmBetweenString:
    case dbvmLikeString:
    case dbvmLikeEscapeString: {
      if (!isSelfField(e->left(), dbvmLoadSelfString) || !isValue(e->right())) return at;
      if (e->cop == dbvmBetweenString && !isValue(e->operand[2].get())) return at;
      Node& n = nodes[at];
      field(e->left());
      Value r = value(e->right());
      // The value is copied into the node, so it outlives the string space that the constructor
      // frees after preparing.
      n.text.assign(str(r), r.size - 1);
      if (e->cop == dbvmBetweenString) {
        Value r2 = value(e->operand[2].get());
        n.text2.assign(str(r2), r2.size - 1);
        n.kind = Node::StringBetween;
      } else if (e->cop == dbvmLikeString || e->cop == dbvmLikeEscapeString) {
        n.like = std::make_unique<dbLikePattern>(
            n.text.data(), n.text.size(), e->cop == dbvmLikeEscapeString ? static_cast<int>(e->offs) : -1);
        n.kind = Node::Like;
      } else {
        n.relation = e->cop - dbvmEqString;
        n.kind = Node::StringRelation;
      }
      return at;
    }
    default:
      return at;
  }
}

// The field of a prepared node in the record being examined, checked as
// loadField checks it.
const uint8_t* fieldBytes(const dbPreparedCondition::Node& n, Context& ctx) {
  // The field must lie within the record's stored size.
  if (n.offs + n.size > ctx.recordSize) ctx.badRecord();
  return ctx.record + n.offs;
}

int64_t loadInt(const uint8_t* p, int type) {
  switch (type) {
    case dbField::tpInt1:
      return loadStored<int8_t>(p);
    case dbField::tpInt2:
      return loadStored<int16_t>(p);
    case dbField::tpInt4:
      return loadStored<int32_t>(p);
    default:
      return loadStored<int64_t>(p);
  }
}

// A stored text of the record: its bytes and its length without the NUL.
const char* loadText(const dbPreparedCondition::Node& n, Context& ctx, size_t& length) {
  dbVarying s = loadStored<dbVarying>(fieldBytes(n, ctx));
  size_t avail = ctx.recordSize;
  // The same checks as loadField makes: a size that counts a NUL, bytes inside the record, and a
  // NUL at their end.
  if (s.size == 0 || s.offs > avail || s.size > avail - s.offs || ctx.record[s.offs + s.size - 1] != 0) {
    ctx.badRecord();
  }
  length = s.size - 1;
  return reinterpret_cast<const char*>(ctx.record + s.offs);
}

// A node that reads one field of the record (no operand nodes).
bool evaluateField(const dbPreparedCondition::Node& n, Context& ctx) {
  using Node = dbPreparedCondition::Node;
  switch (n.kind) {
    case Node::IntRange: {
      int64_t v = loadInt(fieldBytes(n, ctx), n.fieldType);
      // Example: for x > 9223372036854775807, the range is everything and flag is set, so no value
      // passes.
      return (v >= n.low && v <= n.high) != n.flag;
    }
    case Node::BoolRelation:
      // Equality of the stored flag with the operand, inverted for Ne.
      return ((loadStored<uint8_t>(fieldBytes(n, ctx)) != 0) == n.flag) == (n.relation == 0);
    case Node::StringRelation: {
      size_t length;
      const char* s = loadText(n, ctx, length);
      return relationHolds(n.relation, std::strcmp(s, n.text.c_str()));
    }
    case Node::StringBetween: {
      size_t length;
      const char* s = loadText(n, ctx, length);
      return std::strcmp(s, n.text.c_str()) >= 0 && std::strcmp(s, n.text2.c_str()) <= 0;
    }
    default: {
      size_t length;
      const char* s = loadText(n, ctx, length);
      return n.like->match(s, length);
    }
  }
}

// Walks the prepared nodes from index i. And and Or stop early, as execute's do.
bool evaluate(const dbPreparedCondition::Node* nodes, int i, Context& ctx) {
  using Node = dbPreparedCondition::Node;
  const Node& n = nodes[i];
  switch (n.kind) {
    case Node::And:
      return evaluate(nodes, n.left, ctx) && evaluate(nodes, n.right, ctx);
    case Node::Or:
      return evaluate(nodes, n.left, ctx) || evaluate(nodes, n.right, ctx);
    case Node::Not:
      return !evaluate(nodes, n.left, ctx);
    case Node::Interpret: {
      Value v;
      execute(n.expr, ctx, v);
      return v.bvalue;
    }
    default:
      return evaluateField(n, ctx);
  }
}

}  // namespace

// Prepares the condition once for a scan. Parameter and constant values are read now, so later
// changes to them do not reach this condition.
dbPreparedCondition::dbPreparedCondition(dbRecordAccess* db, const dbExprNode* cond, dbTableDescriptor* table,
                                         const void* paramBase)
    : state(std::make_unique<State>()) {
  Context& ctx = state->ctx;
  ctx.db = db;
  ctx.record = nullptr;
  ctx.recordSize = 0;
  ctx.oid = 0;
  ctx.table = table;
  ctx.paramBase = reinterpret_cast<uintptr_t>(paramBase);
  if (cond != nullptr && cond->cop != dbvmVoid) prepareNode(state->nodes, cond, ctx);
  // Strings made while reading values were copied into the nodes, so the space can be released.
  ctx.freeStrings();
}

dbPreparedCondition::~dbPreparedCondition() = default;

// record must be the record of oid, with its size in its first four bytes. An empty node list is
// an absent or void condition, which every record meets.
bool dbPreparedCondition::holds(oid_t oid, const uint8_t* record) {
  State& st = *state;
  if (st.nodes.empty()) return true;
  Context& ctx = st.ctx;
  ctx.oid = oid;
  ctx.record = record;
  ctx.recordSize = loadStored<uint32_t>(record);
  const Node& root = st.nodes.front();
  // A root that reads one field, any kind after Not, is evaluated without the walk of evaluate.
  bool result = root.kind > Node::Not ? evaluateField(root, ctx) : evaluate(st.nodes.data(), 0, ctx);
  // The string space is released only when this record's evaluation used it.
  if (ctx.scratchUsed != 0 || !ctx.heapStrings.empty()) ctx.freeStrings();
  return result;
}

// Looks the record up first and reports an id that yields no record as a bad reference.
bool dbPreparedCondition::holds(oid_t oid) {
  const uint8_t* record = state->ctx.db->getRecord(oid);
  if (record == nullptr) state->ctx.badRecord();
  return holds(oid, record);
}
