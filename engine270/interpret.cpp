// The expression interpreter: one recursive function with a branch per
// opcode. Every value read from a record is checked to lie inside that
// record, so a damaged record is reported instead of read past.
#include "engine270/interpret.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr size_t scratchSize = 8192;

// A value during evaluation.
struct Value {
  int64_t ivalue = 0;
  bool bvalue = false;
  double fvalue = 0;
  oid_t oid = 0;
  // Strings: base and size including the NUL. Arrays: data, element count
  // and element size. Rows (records, array elements, raw bytes): base.
  const uint8_t* base = nullptr;
  size_t size = 0;
  size_t elemSize = 0;
  // End of the record the base lies in (bounds of every read through it).
  const uint8_t* end = nullptr;
};

// Ends an EXISTS loop whose free variable ran past the end of its array.
struct ExistsEnd {
  int level;
};

struct Context {
  dbRecordAccess* db;
  const uint8_t* record;
  size_t recordSize;
  oid_t oid;
  dbTableDescriptor* table;
  uintptr_t paramBase;
  char scratch[scratchSize];
  size_t scratchUsed = 0;
  std::vector<std::unique_ptr<char[]>> heapStrings;
  int64_t exists[dbCompiler::maxFreeVars] = {};
  // Whether the running pass of an EXISTS body read its variable.
  bool existsRead[dbCompiler::maxFreeVars] = {};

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
  [[noreturn]] void error(int cls, const char* msg, int arg = 0) {
    freeStrings();
    db->handleError(cls, msg, arg);
    // These classes end the program; a handler that returns must not let the
    // evaluation go on with a value that does not exist.
    std::abort();
  }
  [[noreturn]] void badRecord() {
    error(dbErrorSink::NullReferenceError, "Null object reference is accessed");
  }
  const void* param(const dbExprNode* e) const {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(e->var) + paramBase);
  }
};

using engine::loadStored;

int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t wrapNeg(int64_t a) {
  return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
}

int64_t powerInt(Context& ctx, int64_t base, int64_t exp) {
  if (base == 2 && exp >= 0) return exp < 64 ? static_cast<int64_t>(uint64_t(1) << exp) : 0;
  if (base == 0 && exp < 0) ctx.error(dbErrorSink::ArithmeticError, "Raise zero to negative power");
  uint64_t e = static_cast<uint64_t>(exp);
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
  if (xl == 0) return true;
  size_t shift[256];
  for (size_t& v : shift) v = xl;
  for (size_t i = 0; i + 1 < xl; i++) shift[static_cast<uint8_t>(x[i])] = xl - 1 - i;
  size_t i = 0;
  while (i + xl <= sl) {
    size_t j = xl - 1;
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
  if (e->operand[0] != nullptr) {
    execute(e->operand[0].get(), ctx, row);
  } else {
    row.base = ctx.record;
    row.end = ctx.record + ctx.recordSize;
  }
}

void loadField(const dbExprNode* e, Context& ctx, Value& v, int type) {
  Value row;
  rowOf(e, ctx, row);
  const dbFieldDescriptor* fd = e->field;
  // The field's own offset: the node's 16-bit copy cannot hold every offset.
  // An element of an array parameter has no field: it is the reference itself.
  const size_t offs = fd != nullptr ? static_cast<size_t>(fd->dbsOffs) : 0;
  const size_t size = fd != nullptr ? fd->dbsSize : sizeof(oid_t);
  const uint8_t* p = row.base + offs;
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
      if (a.offs > avail || (elemSize != 0 && a.size > (avail - a.offs) / elemSize)) ctx.badRecord();
      const uint8_t* data = row.base + a.offs;
      v.base = data;
      v.size = a.size;
      v.elemSize = elemSize;
      v.end = row.end;
      break;
    }
    default:  // raw binary
      v.base = p;
      v.end = row.end;
      break;
  }
}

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
      const char* s = static_cast<const char*>(ctx.param(e));
      if (s == nullptr) s = "";
      setString(v, s, std::strlen(s) + 1);
      return;
    }
    case dbvmLoadVarStringPtr: {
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
      v.oid = ctx.db->getFirstRecord(e->refTable);
      return;
    case dbvmLast:
      v.oid = ctx.db->getLastRecord(e->refTable);
      return;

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
      int c = e->func(l.base, r.base, e->rawSize);
      v.bvalue = relationHolds(e->cop - dbvmEqBinary, c);
      return;
    }
    case dbvmBetweenInt:
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      execute(e->operand[2].get(), ctx, r2);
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
      v.bvalue = dbMatchLike(str(l), l.size - 1, str(r), r.size - 1,
                             e->cop == dbvmLikeEscapeString ? static_cast<int>(e->offs) : -1);
      return;
    case dbvmUpperString:
    case dbvmLowerString: {
      execute(e->left(), ctx, l);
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
      size_t n = l.size - 1 + r.size;
      char* s = ctx.allocString(n);
      std::memcpy(s, l.base, l.size - 1);
      std::memcpy(s + l.size - 1, r.base, r.size);
      setString(v, s, n);
      return;
    }
    case dbvmLengthString:
      execute(e->left(), ctx, l);
      v.ivalue = static_cast<int64_t>(l.size - 1);
      return;
    case dbvmLength:
      execute(e->left(), ctx, l);
      v.ivalue = static_cast<int64_t>(l.size);
      return;
    case dbvmCharAt:
    case dbvmGetAt: {
      execute(e->left(), ctx, l);
      execute(e->right(), ctx, r);
      size_t count = e->cop == dbvmCharAt ? l.size - 1 : l.size;
      if (r.ivalue < 0 || static_cast<uint64_t>(r.ivalue) >= count) {
        if (e->right()->cop == dbvmVariable) throw ExistsEnd{e->right()->offs};
        ctx.error(dbErrorSink::IndexOutOfRangeError, "Index out of range", static_cast<int>(r.ivalue));
      }
      if (e->cop == dbvmCharAt) {
        v.ivalue = static_cast<uint8_t>(str(l)[r.ivalue]);
      } else {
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
      int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(l.ivalue));
      char* s = ctx.allocString(static_cast<size_t>(n) + 1);
      std::memcpy(s, buf, static_cast<size_t>(n) + 1);
      setString(v, s, static_cast<size_t>(n) + 1);
      return;
    }
    case dbvmRealToString: {
      execute(e->left(), ctx, l);
      int n = std::snprintf(nullptr, 0, "%f", l.fvalue);
      char* s = ctx.allocString(static_cast<size_t>(n) + 1);
      std::snprintf(s, static_cast<size_t>(n) + 1, "%f", l.fvalue);
      setString(v, s, static_cast<size_t>(n) + 1);
      return;
    }
    case dbvmDeref: {
      execute(e->left(), ctx, l);
      if (l.oid == 0) ctx.error(dbErrorSink::NullReferenceError, "Null object reference is accessed");
      const uint8_t* rec = ctx.db->getRecord(l.oid);
      if (rec == nullptr) ctx.badRecord();
      v.base = rec;
      v.end = rec + loadStored<uint32_t>(rec);
      return;
    }
    case dbvmExists: {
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
      ctx.existsRead[e->offs] = true;
      v.ivalue = ctx.exists[e->offs];
      return;
    default:
      std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", "false", "engine270/interpret",
                   __LINE__);
      std::abort();
  }
}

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
      return va.bvalue == vb.bvalue ? 0 : (va.bvalue ? 1 : -1);
    case tpString: {
      int c = std::strcmp(str(va), str(vb));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case tpReference:
      return va.oid < vb.oid ? -1 : (va.oid > vb.oid ? 1 : 0);
    default:
      std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", "false", "engine270/cursor", __LINE__);
      std::abort();
  }
}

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
    if (starP == none) return false;
    pi = starP;
    si = ++starS;
  }
  while (pi < pl && p[pi] == '%') pi++;
  return pi == pl;
}
