// Query execution. The condition decides the strategy: a jump to one
// referenced record, index searches for a predicate on an indexed field
// (also behind references, and for AND and OR), an ordered tree walk for an
// ORDER BY on one indexed field, a START FROM / FOLLOW BY graph walk, or a
// scan of the table's record chain. Index keys are converted to the field's
// type; a key the field cannot hold exactly, and any real key, keeps the
// predicate itself as a filter, so an index never returns a record that the
// condition rejects.
#include "engine270/select.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine270/compiler.h"
#include "engine270/hashtab.h"
#include "engine270/interpret.h"
#include "engine270/table.h"
#include "engine270/ttree.h"

namespace {

using engine::loadStored;

const void* paramAddress(const dbExprNode* e, const void* paramBase) {
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(e->var) +
                                       reinterpret_cast<uintptr_t>(paramBase));
}

// A search key operand, read once per select.
struct KeyValue {
  enum Kind { None, Bool, Int, Real, String, Reference, Raw } kind = None;
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string s;
  oid_t ref = 0;
  const void* raw = nullptr;
  size_t rawSize = 0;
};

bool readKey(const dbExprNode* e, const void* paramBase, KeyValue& k) {
  switch (e->cop) {
    case dbvmLoadVarBool:
      k.kind = KeyValue::Bool;
      k.b = *static_cast<const bool*>(paramAddress(e, paramBase));
      return true;
    case dbvmLoadVarInt1:
      k.kind = KeyValue::Int;
      k.i = loadStored<int8_t>(static_cast<const uint8_t*>(paramAddress(e, paramBase)));
      return true;
    case dbvmLoadVarInt2:
      k.kind = KeyValue::Int;
      k.i = loadStored<int16_t>(static_cast<const uint8_t*>(paramAddress(e, paramBase)));
      return true;
    case dbvmLoadVarInt4:
      k.kind = KeyValue::Int;
      k.i = loadStored<int32_t>(static_cast<const uint8_t*>(paramAddress(e, paramBase)));
      return true;
    case dbvmLoadVarInt8:
      k.kind = KeyValue::Int;
      k.i = loadStored<int64_t>(static_cast<const uint8_t*>(paramAddress(e, paramBase)));
      return true;
    case dbvmLoadVarReal4:
      k.kind = KeyValue::Real;
      k.f = loadStored<float>(static_cast<const uint8_t*>(paramAddress(e, paramBase)));
      return true;
    case dbvmLoadVarReal8:
      k.kind = KeyValue::Real;
      k.f = loadStored<double>(static_cast<const uint8_t*>(paramAddress(e, paramBase)));
      return true;
    case dbvmLoadVarString: {
      const char* s = static_cast<const char*>(paramAddress(e, paramBase));
      k.kind = KeyValue::String;
      k.s = s != nullptr ? s : "";
      return true;
    }
    case dbvmLoadVarStringPtr: {
      const char* s = *static_cast<const char* const*>(paramAddress(e, paramBase));
      k.kind = KeyValue::String;
      k.s = s != nullptr ? s : "";
      return true;
    }
    case dbvmLoadVarReference:
      k.kind = KeyValue::Reference;
      k.ref = loadStored<oid_t>(static_cast<const uint8_t*>(paramAddress(e, paramBase)));
      return true;
    case dbvmLoadVarRawBinary:
      k.kind = KeyValue::Raw;
      k.raw = paramAddress(e, paramBase);
      k.rawSize = e->rawSize;
      return true;
    case dbvmLoadTrue:
    case dbvmLoadFalse:
      k.kind = KeyValue::Bool;
      k.b = e->cop == dbvmLoadTrue;
      return true;
    case dbvmLoadIntConstant:
      k.kind = KeyValue::Int;
      k.i = e->ivalue;
      return true;
    case dbvmLoadRealConstant:
      k.kind = KeyValue::Real;
      k.f = e->fvalue;
      return true;
    case dbvmLoadStringConstant:
      k.kind = KeyValue::String;
      k.s = e->svalue;
      return true;
    case dbvmIntToReal:
      if (!readKey(e->left(), paramBase, k) || k.kind != KeyValue::Int) return false;
      k.kind = KeyValue::Real;
      k.f = double(k.i);
      return true;
    default:
      return false;
  }
}

template <class T>
T clampInt(int64_t v, bool& exact) {
  if (v < int64_t(std::numeric_limits<T>::min())) {
    exact = false;
    return std::numeric_limits<T>::min();
  }
  if (v > int64_t(std::numeric_limits<T>::max())) {
    exact = false;
    return std::numeric_limits<T>::max();
  }
  return T(v);
}

// An integer key as a field of integer type `type` stores it (clamped to
// the type's range, `exact` cleared when it had to be); false for another type.
bool storeIntKey(int64_t v, int type, uint8_t* out, bool& exact) {
  auto put = [&](auto k) { std::memcpy(out, &k, sizeof k); };
  switch (type) {
    case dbField::tpInt1:
      put(clampInt<int8_t>(v, exact));
      return true;
    case dbField::tpInt2:
      put(clampInt<int16_t>(v, exact));
      return true;
    case dbField::tpInt4:
      put(clampInt<int32_t>(v, exact));
      return true;
    case dbField::tpInt8:
      put(v);
      return true;
    default:
      return false;
  }
}

// A key converted to the field's stored type. `exact` is false when the
// field's type cannot hold the key's value (the predicate then filters).
struct FieldKey {
  uint8_t bytes[8] = {};
  std::string text;
  bool exact = true;
  bool isString = false;
  const void* rawPtr = nullptr;
};

bool convertKey(const KeyValue& k, const dbFieldDescriptor* fd, FieldKey& out) {
  bool exact = true;
  switch (fd->type) {
    case dbField::tpBool:
      if (k.kind != KeyValue::Bool) return false;
      out.bytes[0] = k.b ? 1 : 0;
      break;
    case dbField::tpInt1:
    case dbField::tpInt2:
    case dbField::tpInt4:
    case dbField::tpInt8: {
      if (k.kind != KeyValue::Int) return false;
      storeIntKey(k.i, fd->type, out.bytes, exact);
      break;
    }
    case dbField::tpReal4:
    case dbField::tpReal8: {
      if (k.kind != KeyValue::Real && k.kind != KeyValue::Int) return false;
      double d = k.kind == KeyValue::Real ? k.f : double(k.i);
      // A real4 field cannot hold most double keys (0.1) exactly, and an
      // integer key may round: reals are always filtered.
      exact = false;
      if (fd->type == dbField::tpReal4) {
        float v = float(d);
        std::memcpy(out.bytes, &v, sizeof v);
      } else {
        std::memcpy(out.bytes, &d, sizeof d);
      }
      break;
    }
    case dbField::tpString:
      if (k.kind != KeyValue::String) return false;
      out.text = k.s;
      out.isString = true;
      break;
    case dbField::tpReference:
      if (k.kind != KeyValue::Reference && k.kind != KeyValue::Int) return false;
      {
        oid_t v = k.kind == KeyValue::Reference ? k.ref : oid_t(k.i);
        if (k.kind == KeyValue::Int && (k.i < 0 || k.i > int64_t(UINT32_MAX))) exact = false;
        std::memcpy(out.bytes, &v, sizeof v);
      }
      break;
    case dbField::tpRawBinary:
      if (k.kind != KeyValue::Raw || k.rawSize != fd->dbsSize) return false;
      out.rawPtr = k.raw;
      break;
    default:
      return false;
  }
  out.exact = exact;
  return true;
}

const void* keyPointer(const FieldKey& k) {
  if (k.rawPtr != nullptr) return k.rawPtr;
  if (k.isString) return k.text.c_str();
  return k.bytes;
}

bool isSelfLoad(const dbExprNode* e) {
  return e->cop >= dbvmLoadSelfBool && e->cop <= dbvmLoadSelfRawBinary && e->field != nullptr;
}
bool isLoad(const dbExprNode* e) {
  return e->cop >= dbvmLoadBool && e->cop <= dbvmLoadRawBinary && e->field != nullptr;
}

// What one select works with.
struct Exec {
  dbDatabase* db;
  dbAnyCursor* cursor;
  dbQuery* query;
  dbDatabaseRecordAccess access;
  // The field whose index served the last successful attempt, and whether a
  // T-tree (ordered) or hash search produced the ids.
  dbFieldDescriptor* indexedField = nullptr;
  // The query's lock, held while its tree is in use.
  std::unique_lock<std::mutex>* queryLock = nullptr;

  bool holds(const std::vector<const dbExprNode*>& filters, oid_t oid) {
    for (const dbExprNode* f : filters) {
      if (!dbEvaluateCondition(&access, f, oid, cursor->table, cursor->paramBase)) return false;
    }
    return true;
  }
};

// Searches the index of `fd` for predicate `pred` (whose left operand loads
// fd) and hands every id found to `add`, which decides what to do with it.
// `filters` apply to the records of fd's table when `filterHere` is set.
// False when no index can serve the predicate.
bool searchField(Exec& x, const dbExprNode* pred, dbFieldDescriptor* fd,
                 std::vector<const dbExprNode*> filters, bool filterHere, std::function<bool(oid_t)> add) {
  if (fd->hashTable == 0 && fd->tTree == 0) return false;
  dbSearchContext sc;
  sc.db = x.db;
  sc.type = fd->type;
  sc.sizeofType = fd->dbsSize;
  sc.comparator = fd->comparator;
  sc.offs = fd->dbsOffs;
  FieldKey k1, k2;
  KeyValue v1, v2;
  bool useHash = false;
  bool walkAll = false;
  int cop = pred->cop;

  auto key = [&](const dbExprNode* e, KeyValue& v, FieldKey& k) {
    return readKey(e, x.cursor->paramBase, v) && convertKey(v, fd, k);
  };

  switch (cop) {
    case dbvmEqInt:
    case dbvmEqReal:
    case dbvmEqString:
    case dbvmEqReference:
    case dbvmEqBinary:
    case dbvmEqBool:
      if (!key(pred->right(), v1, k1)) return false;
      sc.firstKey = sc.lastKey = keyPointer(k1);
      useHash = fd->hashTable != 0;
      break;
    case dbvmGtInt:
    case dbvmGtReal:
    case dbvmGtString:
    case dbvmGtBinary:
    case dbvmGeInt:
    case dbvmGeReal:
    case dbvmGeString:
    case dbvmGeBinary:
      if (fd->tTree == 0 || !key(pred->right(), v1, k1)) return false;
      sc.firstKey = keyPointer(k1);
      sc.firstKeyInclusive =
          cop == dbvmGeInt || cop == dbvmGeReal || cop == dbvmGeString || cop == dbvmGeBinary;
      break;
    case dbvmLtInt:
    case dbvmLtReal:
    case dbvmLtString:
    case dbvmLtBinary:
    case dbvmLeInt:
    case dbvmLeReal:
    case dbvmLeString:
    case dbvmLeBinary:
      if (fd->tTree == 0 || !key(pred->right(), v1, k1)) return false;
      sc.lastKey = keyPointer(k1);
      sc.lastKeyInclusive =
          cop == dbvmLeInt || cop == dbvmLeReal || cop == dbvmLeString || cop == dbvmLeBinary;
      break;
    case dbvmBetweenInt:
    case dbvmBetweenReal:
    case dbvmBetweenString:
    case dbvmBetweenBinary: {
      if (!key(pred->right(), v1, k1) || !key(pred->operand[2].get(), v2, k2)) return false;
      sc.firstKey = keyPointer(k1);
      sc.lastKey = keyPointer(k2);
      engine::dbKey a = engine::searchKey(fd->type, fd->dbsSize, sc.firstKey);
      engine::dbKey b = engine::searchKey(fd->type, fd->dbsSize, sc.lastKey);
      bool equal =
          engine::compareKeys(fd->type, fd->dbsSize, fd->comparator, a, b) == 0 && a.length == b.length;
      if (fd->hashTable != 0 && equal && k1.exact && k2.exact) {
        useHash = true;
      } else if (fd->tTree == 0) {
        return false;
      }
      break;
    }
    case dbvmLikeString:
    case dbvmLikeEscapeString: {
      if (fd->type != dbField::tpString || !readKey(pred->right(), x.cursor->paramBase, v1) ||
          v1.kind != KeyValue::String) {
        return false;
      }
      int esc = cop == dbvmLikeEscapeString ? int(uint8_t(pred->offs)) : -1;
      const std::string& pat = v1.s;
      size_t n = 0;
      while (n < pat.size() && pat[n] != '%' && pat[n] != '_' && int(uint8_t(pat[n])) != esc) n++;
      if (n == pat.size()) {
        k1.text = pat;
        k1.isString = true;
        sc.firstKey = sc.lastKey = keyPointer(k1);
        useHash = fd->hashTable != 0;
        break;
      }
      if (fd->tTree == 0) return false;
      if (n == 0) {
        if (pat != "%") return false;
        walkAll = true;
        break;
      }
      k1.text = pat.substr(0, n);
      k1.isString = true;
      sc.firstKey = keyPointer(k1);
      sc.firstKeyInclusive = true;
      // Every longer key with the prefix sorts below the prefix with its last
      // byte raised by one; trailing 0xFF bytes cannot be raised and are dropped.
      std::string high = k1.text;
      while (!high.empty() && uint8_t(high.back()) == 0xFF) high.pop_back();
      if (!high.empty()) {
        high.back() = char(uint8_t(high.back()) + 1);
        k2.text = high;
        k2.isString = true;
        sc.lastKey = keyPointer(k2);
        sc.lastKeyInclusive = false;
      }
      bool percentEnds = pat[n] == '%' && n + 1 == pat.size();
      if (!percentEnds) filters.push_back(pred);
      break;
    }
    default:
      return false;
  }
  if (!k1.exact || !k2.exact) {
    // Clamped or rounded keys: widen to inclusive bounds and let the
    // predicate decide.
    sc.firstKeyInclusive = sc.firstKey != nullptr ? true : sc.firstKeyInclusive;
    sc.lastKeyInclusive = sc.lastKey != nullptr ? true : sc.lastKeyInclusive;
    filters.push_back(pred);
  }
  // The filters are prepared for the records the index finds, once the
  // first one is found.
  std::vector<std::unique_ptr<dbPreparedCondition>> prepared;
  if (filterHere && !filters.empty()) {
    sc.condition = [&x, &filters, &prepared, fd](oid_t oid) {
      if (prepared.empty()) {
        for (const dbExprNode* f : filters)
          prepared.push_back(
              std::make_unique<dbPreparedCondition>(&x.access, f, fd->defTable, x.cursor->paramBase));
      }
      for (auto& p : prepared) {
        if (!p->holds(oid)) return false;
      }
      return true;
    };
  }
  sc.add = std::move(add);
  if (walkAll) {
    dbTtree::traverseForward(fd->tTree, sc);
  } else if (useHash) {
    dbHashTable::find(fd->hashTable, sc);
  } else {
    if (fd->tTree == 0) return false;
    dbTtree::find(fd->tTree, sc);
  }
  x.indexedField = fd;
  return true;
}

// The referring records of `id` through reference field `ref` (whose inverse
// field is in id's record).
void referrers(Exec& x, dbFieldDescriptor* ref, oid_t id, std::vector<oid_t>& out) {
  dbFieldDescriptor* inv = ref->inverseRef;
  const uint8_t* rec = x.access.getRecord(id);
  if (rec == nullptr) {
    engine::badReference(x.db, id);
    return;
  }
  size_t size = loadStored<uint32_t>(rec);
  if (size_t(inv->dbsOffs) + inv->dbsSize > size) {
    engine::badReference(x.db, id);
    return;
  }
  if (inv->type == dbField::tpReference) {
    oid_t r = loadStored<oid_t>(rec + inv->dbsOffs);
    if (r != 0) out.push_back(r);
    return;
  }
  dbVarying v = loadStored<dbVarying>(rec + inv->dbsOffs);
  if (uint64_t(v.offs) + uint64_t(v.size) * sizeof(oid_t) > size) {
    engine::badReference(x.db, id);
    return;
  }
  for (uint32_t i = 0; i < v.size; i++) {
    oid_t r = loadStored<oid_t>(rec + v.offs + i * sizeof(oid_t));
    if (r != 0) out.push_back(r);
  }
}

bool addToCursor(void* cursor, oid_t oid) {
  return static_cast<dbAnyCursor*>(cursor)->add(oid);
}
// The same for a select whose selection is left as found: the first record
// is copied into the cursor's buffer at once, while the rest of the bucket's
// chain is still on its way from memory.
bool addAndFetchFirst(void* arg, oid_t oid) {
  auto* cursor = static_cast<dbAnyCursor*>(arg);
  if (!cursor->add(oid)) return false;
  if (cursor->selection.nRows == 1) cursor->fetchAhead(oid);
  return true;
}

// The commonest select of all, an integer or reference field with a hash
// index equal to a key, straight through the hash index; false (nothing
// done) for anything else, including keys the field cannot hold, which
// searchField filters.
bool pointLookup(Exec& x, const dbExprNode* pred, dbFieldDescriptor* fd) {
  if (fd->hashTable == 0 || (pred->cop != dbvmEqInt && pred->cop != dbvmEqReference)) return false;
  const dbExprNode* r = pred->right();
  const auto* var = static_cast<const uint8_t*>(paramAddress(r, x.cursor->paramBase));
  int64_t v;
  switch (r->cop) {
    case dbvmLoadVarInt1:
      v = loadStored<int8_t>(var);
      break;
    case dbvmLoadVarInt2:
      v = loadStored<int16_t>(var);
      break;
    case dbvmLoadVarInt4:
      v = loadStored<int32_t>(var);
      break;
    case dbvmLoadVarInt8:
      v = loadStored<int64_t>(var);
      break;
    case dbvmLoadVarReference:
      v = loadStored<oid_t>(var);
      break;
    case dbvmLoadIntConstant:
      v = r->ivalue;
      break;
    default:
      return false;
  }
  if ((fd->type == dbField::tpReference) != (r->cop == dbvmLoadVarReference)) return false;
  uint8_t key[8];
  bool exact = true;
  if (fd->type == dbField::tpReference) {
    oid_t k = oid_t(v);
    std::memcpy(key, &k, sizeof k);
  } else if (!storeIntKey(v, fd->type, key, exact)) {
    return false;
  }
  if (!exact || fd->dbsSize > sizeof key) return false;
  // A lone predicate without ORDER BY leaves the selection as found, and
  // nothing of the query is read after the key: its lock is given up before
  // the walk (and no parameter is read again, one may lie in the cursor's
  // buffer).
  bool asFound = pred == x.query->tree.get() && x.query->order == nullptr;
  if (asFound) x.queryLock->unlock();
  dbHashTable::findBytes(x.db, fd->hashTable, key, fd->type, fd->dbsSize, fd->dbsOffs,
                         asFound ? addAndFetchFirst : addToCursor, x.cursor);
  x.indexedField = fd;
  return true;
}

// Tries the index for one predicate; `filter` (may be null) must hold too.
bool tryIndex(Exec& x, const dbExprNode* pred, const dbExprNode* filter) {
  x.indexedField = nullptr;
  while (pred->cop == dbvmExists) pred = pred->left();
  if (dbExprNode::nodeOperands[pred->cop] < 2 || pred->left() == nullptr) return false;
  const dbExprNode* left = pred->left();
  std::vector<const dbExprNode*> filters;
  if (filter != nullptr) filters.push_back(filter);
  dbAnyCursor* cursor = x.cursor;

  if (isSelfLoad(left)) {
    dbFieldDescriptor* fd = left->field;
    if (fd->defTable != cursor->table && fd->defTable != nullptr && fd->defTable->name != cursor->table->name)
      return false;
    if (filter == nullptr && pointLookup(x, pred, fd)) return true;
    return searchField(x, pred, fd, std::move(filters), true,
                       [cursor](oid_t oid) { return cursor->add(oid); });
  }
  if (!isLoad(left)) return false;
  // A field behind references: collect the path from the current record down.
  std::vector<dbFieldDescriptor*> path;
  const dbExprNode* e = left->left();
  while (true) {
    if (e->cop != dbvmDeref) return false;
    const dbExprNode* r = e->left();
    if (r->field == nullptr) return false;
    path.insert(path.begin(), r->field);
    if (r->cop == dbvmLoadSelfReference) break;
    if (r->cop != dbvmLoadReference) return false;
    e = r->left();
  }
  dbFieldDescriptor* fd = left->field;
  if (fd->hashTable == 0 && fd->tTree == 0) return false;
  bool inverse = std::all_of(path.begin(), path.end(), [](dbFieldDescriptor* f) {
    return f->type == dbField::tpReference && f->inverseRef != nullptr;
  });
  if (inverse) {
    // Several referenced records may lead back to one record of this table.
    if (path.size() > 1) cursor->setDuplicateElimination();
    std::vector<oid_t> found;
    if (!searchField(x, pred, fd, {}, false, [&found](oid_t oid) {
          found.push_back(oid);
          return true;
        })) {
      return false;
    }
    for (size_t level = path.size(); level-- > 0;) {
      std::vector<oid_t> up;
      dbAssert(path[level]->type == dbField::tpReference);
      for (oid_t id : found) referrers(x, path[level], id, up);
      found.swap(up);
    }
    for (oid_t id : found) {
      // The predicate itself is tested here (the search below left out its
      // filters), then the rest of the condition.
      if (!dbEvaluateCondition(&x.access, pred, id, cursor->table, cursor->paramBase) ||
          !x.holds(filters, id))
        continue;
      if (!cursor->add(id)) break;
    }
    x.indexedField = nullptr;
    return true;
  }
  if (path.size() == 1 && (path[0]->hashTable != 0 || path[0]->tTree != 0)) {
    dbFieldDescriptor* refField = path[0];
    dbAssert(refField->type == dbField::tpReference);
    std::vector<oid_t> found;
    if (!searchField(x, pred, fd, {}, false, [&found](oid_t oid) {
          found.push_back(oid);
          return true;
        })) {
      return false;
    }
    bool full = false;
    for (oid_t target : found) {
      if (full) break;
      dbSearchContext sc;
      sc.db = x.db;
      sc.type = dbField::tpReference;
      sc.sizeofType = sizeof(oid_t);
      sc.offs = refField->dbsOffs;
      sc.firstKey = sc.lastKey = &target;
      std::vector<oid_t> referring;
      sc.add = [&referring](oid_t oid) {
        referring.push_back(oid);
        return true;
      };
      if (refField->hashTable != 0)
        dbHashTable::find(refField->hashTable, sc);
      else
        dbTtree::find(refField->tTree, sc);
      for (oid_t id : referring) {
        if (!x.holds(filters, id) ||
            !dbEvaluateCondition(&x.access, pred, id, cursor->table, cursor->paramBase))
          continue;
        if (!cursor->add(id)) {
          full = true;
          break;
        }
      }
    }
    x.indexedField = nullptr;
    return true;
  }
  return false;
}

void flattenOr(const dbExprNode* e, std::vector<const dbExprNode*>& out) {
  if (e->cop == dbvmOrBool) {
    flattenOr(e->left(), out);
    flattenOr(e->right(), out);
  } else {
    out.push_back(e);
  }
}

bool isFull(dbAnyCursor* c) {
  return c->selection.nRows >= c->limit;
}

// ---- START FROM / FOLLOW BY ----

void pushArray(std::vector<oid_t>& stack, const dbAnyArray* arr) {
  if (arr == nullptr) return;
  const oid_t* refs = static_cast<const oid_t*>(arr->base());
  for (size_t i = arr->length(); i-- > 0;) {
    oid_t r;
    std::memcpy(&r, refs + i, sizeof r);
    if (r != 0) stack.push_back(r);
  }
}

void graphWalk(Exec& x) {
  dbAnyCursor* c = x.cursor;
  dbQuery& q = *x.query;
  std::vector<oid_t> stack;
  stack.reserve(1024);
  const void* var = q.startFromVar != nullptr
                        ? reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(q.startFromVar) +
                                                        reinterpret_cast<uintptr_t>(c->paramBase))
                        : nullptr;
  switch (q.startFrom) {
    case dbCompiledQuery::StartFromFirst:
      if (oid_t id = x.access.getFirstRecord(c->table)) stack.push_back(id);
      break;
    case dbCompiledQuery::StartFromLast:
      if (oid_t id = x.access.getLastRecord(c->table)) stack.push_back(id);
      break;
    case dbCompiledQuery::StartFromRef:
      if (oid_t id = static_cast<const dbAnyReference*>(var)->getOid()) stack.push_back(id);
      break;
    case dbCompiledQuery::StartFromArray:
      pushArray(stack, static_cast<const dbAnyArray*>(var));
      break;
    case dbCompiledQuery::StartFromArrayPtr:
      pushArray(stack, *static_cast<const dbAnyArray* const*>(var));
      break;
    default:
      dbAssert(false);
  }
  c->setDuplicateElimination();
  // Visited records are remembered here whatever the cursor's limit, so that
  // a cycle of references always ends.
  std::vector<bool> visited(x.db->currIndexSize, false);
  auto seen = [&](oid_t id) { return id < visited.size() && visited[id]; };
  const dbExprNode* cond = q.tree.get();
  bool voidCond = cond == nullptr || cond->cop == dbvmVoid;
  while (!stack.empty()) {
    oid_t id = stack.back();
    stack.pop_back();
    if (seen(id)) continue;
    const uint8_t* rec = x.access.getRecord(id);
    if (rec == nullptr) {
      engine::badReference(x.db, id);
      return;
    }
    if (id < visited.size()) visited[id] = true;
    if (voidCond || dbEvaluateCondition(&x.access, cond, id, c->table, c->paramBase)) {
      if (!c->add(id)) return;
    }
    size_t size = loadStored<uint32_t>(rec);
    for (const dbFollowByNode* f = q.follow.get(); f != nullptr; f = f->next.get()) {
      dbFieldDescriptor* fd = f->field;
      if (size_t(fd->dbsOffs) + fd->dbsSize > size) {
        engine::badReference(x.db, id);
        return;
      }
      if (fd->type == dbField::tpArray) {
        dbVarying v = loadStored<dbVarying>(rec + fd->dbsOffs);
        if (uint64_t(v.offs) + uint64_t(v.size) * sizeof(oid_t) > size) {
          engine::badReference(x.db, id);
          return;
        }
        for (uint32_t i = v.size; i-- > 0;) {
          oid_t r = loadStored<oid_t>(rec + v.offs + i * sizeof(oid_t));
          if (r != 0 && !seen(r)) stack.push_back(r);
        }
      } else {
        dbAssert(fd->type == dbField::tpReference);
        oid_t r = loadStored<oid_t>(rec + fd->dbsOffs);
        if (r != 0 && !seen(r)) stack.push_back(r);
      }
    }
  }
}

// ---- scans ----

// A table's chain mostly runs through rising ids (the records of one table
// are inserted in order, other objects take the ids between), but each next
// id is known only once its record has been read. While the scan is at id,
// the records of the ids just above it are asked for ahead, so that the
// memory they lie in is on its way before the chain gets there. Only a hint
// to the processor: an id that is no record costs a look at its index entry.
class ChainPrefetch {
 public:
  // The index and its size stay as they are while the scan's transaction
  // reads: they are taken once.
  explicit ChainPrefetch(dbDatabase* db) : base(db->baseAddr), index(db->currIndex), ids(db->currIndexSize) {}
  void past(oid_t id) {
    uint64_t end = std::min<uint64_t>(uint64_t(id) + window, ids);
    for (uint64_t p = std::max<uint64_t>(next, uint64_t(id) + 1); p < end; p++) {
      offs_t entry = index[p];
      if ((entry & (dbFreeHandleMarker | dbInternalObjectMarker)) == 0) {
        const uint8_t* rec = base + entry;
        __builtin_prefetch(rec);
        __builtin_prefetch(rec + 64);
      }
    }
    next = std::max(next, end);
  }

 private:
  static constexpr uint64_t window = 32;
  const uint8_t* base;
  const offs_t* index;
  uint64_t ids;
  uint64_t next = 0;
};

void sequentialScan(Exec& x) {
  dbAnyCursor* c = x.cursor;
  if (isFull(c)) return;
  const dbExprNode* cond = x.query->tree.get();
  bool voidCond = cond == nullptr || cond->cop == dbvmVoid;
  size_t guard = 0;
  // The chain ends at the table's last record: the next word of a last record
  // is written in place by an insert that a reader of the committed state
  // must not follow.
  oid_t last = x.access.getLastRecord(c->table);
  dbPreparedCondition prepared(&x.access, voidCond ? nullptr : cond, c->table, c->paramBase);
  ChainPrefetch ahead(x.db);
  const size_t ids = x.db->currIndexSize;
  for (oid_t id = x.access.getFirstRecord(c->table); id != 0; guard++) {
    ahead.past(id);
    const uint8_t* rec = x.access.getRecord(id);
    if (rec == nullptr || guard > ids) {
      engine::badReference(x.db, id);
      return;
    }
    if (voidCond || prepared.holds(id, rec)) {
      if (!c->add(id)) return;
    }
    id = id == last ? 0 : reinterpret_cast<const dbRecord*>(rec)->next;
  }
}

void parallelScan(Exec& x, int nThreads) {
  dbAnyCursor* c = x.cursor;
  const dbExprNode* cond = x.query->tree.get();
  const dbOrderByNode* order = x.query->order.get();
  std::vector<dbSelection> parts(nThreads);
  oid_t first = x.access.getFirstRecord(c->table);
  oid_t last = x.access.getLastRecord(c->table);
  // A damaged chain (an id that names no record, or a circle) stops every
  // part; it is reported once they have ended.
  std::atomic<oid_t> damaged{0};
  auto part = [&, first, last](int k) {
    dbDatabaseRecordAccess access(x.db);
    uint64_t steps = 0;
    auto advance = [&](oid_t id) -> oid_t {
      if (id == last) return 0;
      const uint8_t* rec = access.getRecord(id);
      if (rec == nullptr || ++steps > x.db->currIndexSize) {
        damaged = id;
        return 0;
      }
      return reinterpret_cast<const dbRecord*>(rec)->next;
    };
    oid_t id = first;
    for (int i = 0; i < k && id != 0; i++) id = advance(id);
    while (id != 0 && damaged == 0) {
      if (access.getRecord(id) == nullptr) {
        damaged = id;
        break;
      }
      if (cond == nullptr || cond->cop == dbvmVoid ||
          dbEvaluateCondition(&access, cond, id, c->table, c->paramBase))
        parts[k].add(id);
      for (int i = 0; i < nThreads && id != 0; i++) id = advance(id);
    }
    if (order != nullptr) parts[k].sort(x.db, order, c->table, c->paramBase);
  };
  dbThreadPool& pool = dbPoolOf(x.db);
  std::vector<dbThreadPool::dbPooledThread*> workers;
  for (int i = 0; i < nThreads - 1; i++) workers.push_back(pool.start([&part, i] { part(i); }));
  part(nThreads - 1);
  for (auto* w : workers) pool.join(w);
  if (damaged != 0) {
    engine::badReference(x.db, damaged);
    return;
  }
  if (order == nullptr) {
    for (auto& p : parts) c->selection.append(p);
    return;
  }
  // Merge: the smallest head goes first; on equal heads the lower part wins.
  std::vector<std::vector<oid_t>> ids;
  for (auto& p : parts) ids.push_back(p.ids());
  std::vector<size_t> at(nThreads, 0);
  while (true) {
    int best = -1;
    for (int k = 0; k < nThreads; k++) {
      if (at[k] >= ids[k].size()) continue;
      if (best < 0 ||
          dbCompareRecords(x.db, order, ids[k][at[k]], ids[best][at[best]], c->table, c->paramBase) < 0)
        best = k;
    }
    if (best < 0) break;
    c->selection.add(ids[best][at[best]++]);
  }
}

}  // namespace

bool engine::evaluateCondition(dbDatabase* db, const dbExprNode* condition, oid_t oid,
                               dbTableDescriptor* table, const void* paramBase) {
  dbDatabaseRecordAccess access(db);
  return dbEvaluateCondition(&access, condition, oid, table, paramBase);
}

namespace {

// The all-records mode, in a transaction the cursor has joined.
void selectAllJoined(dbDatabase* db, dbAnyCursor* cursor) {
  const dbTable* row = dbTableRow(db, cursor->table);
  cursor->firstId = row->firstRow;
  cursor->lastId = row->lastRow;
  cursor->selection.nRows = uint32_t(std::max(row->nRows, 0));
  cursor->allRecords = true;
}

}  // namespace

void engine::selectAll(dbDatabase* db, dbAnyCursor* cursor) {
  dbAssert(db->isOpen());
  cursor->beginSelect();
  selectAllJoined(db, cursor);
}

void engine::select(dbDatabase* db, dbAnyCursor* cursor, dbQuery& query) {
  dbAssert(db->isOpen());
  dbDatabaseThreadContext* ctx = db->getContext();
  dbAssert(ctx != NULL);
  // The transaction first, then the query's lock, held until the selection is
  // complete: another thread cannot recompile (and free) the tree this one
  // runs, and nothing waits for the database while holding the query.
  bool begun = db->beginTransaction(cursor->type == dbCursorForUpdate ? dbDatabase::dbExclusiveLock
                                                                      : dbDatabase::dbSharedLock);
  // Beginning the transaction again for the cursor would cost another round
  // of the monitor's shared mutex on every select; only a failed begin is
  // tried once more, as the cursor would on its own.
  auto join = [&] {
    if (begun)
      cursor->linkTo(ctx);
    else
      cursor->beginSelect();
  };
  std::unique_lock<std::mutex> guard(query.mutex);
  if (!query.compiled() || query.table != cursor->table) {
    query.compiling = true;
    dbDatabaseRecordAccess sink(db);
    dbCompiler compiler(&sink);
    bool ok = compiler.compile(query, cursor->table);
    query.compiling = false;
    if (!ok) {
      join();  // the cursor is linked, so that commit leaves it empty
      return;
    }
  }
  Exec x{db, cursor, &query, dbDatabaseRecordAccess(db)};
  x.queryLock = &guard;
  const dbExprNode* cond = query.tree.get();
  const dbOrderByNode* order = query.order.get();
  bool voidCond = cond == nullptr || cond->cop == dbvmVoid;

  // A limit keeps the first records in the ORDER BY's order. Only a walk of
  // the ordering field's tree finds them in that order; whatever is found
  // otherwise is collected whole, put in order and then cut at the limit.
  struct LimitAfterOrdering {
    dbAnyCursor* cursor;
    uint32_t limit;
    bool lifted = false;
    void restore() {
      if (!lifted) return;
      cursor->limit = limit;
      lifted = false;
    }
    ~LimitAfterOrdering() {
      if (!lifted) return;
      cursor->selection.truncate(limit);
      cursor->limit = limit;
    }
  } limitAfterOrdering{cursor, cursor->limit};
  if (order != nullptr && cursor->limit < dbAnyCursor::defaultLimit) {
    limitAfterOrdering.lifted = true;
    cursor->limit = dbAnyCursor::defaultLimit;
  }

  if (query.startFrom != dbCompiledQuery::StartFromAny) {
    join();
    graphWalk(x);
    if (order != nullptr) cursor->selection.sort(db, order, cursor->table, cursor->paramBase);
    return;
  }
  if (voidCond && order == nullptr) {
    join();
    selectAllJoined(db, cursor);
    return;
  }
  if (cond->cop == dbvmEqReference) {
    const dbExprNode* var = nullptr;
    if (cond->left()->cop == dbvmCurrent && cond->right()->cop == dbvmLoadVarReference) var = cond->right();
    if (cond->right()->cop == dbvmCurrent && cond->left()->cop == dbvmLoadVarReference) var = cond->left();
    if (var != nullptr) {
      join();
      oid_t id = loadStored<oid_t>(static_cast<const uint8_t*>(paramAddress(var, cursor->paramBase)));
      // A null reference selects nothing.
      if (id == 0) return;
      if (!dbIsRecord(db, id)) {
        engine::badReference(db, id);
        return;
      }
      cursor->add(id);
      return;
    }
  }
  join();

  if (!voidCond) {
    bool used = false, hadOr = false;
    dbFieldDescriptor* indexed = nullptr;
    if (cond->cop == dbvmAndBool) {
      used = tryIndex(x, cond->left(), cond->right());
      indexed = x.indexedField;
    } else if (cond->cop == dbvmOrBool) {
      hadOr = true;
      std::vector<const dbExprNode*> disjuncts;
      flattenOr(cond, disjuncts);
      cursor->setDuplicateElimination();
      used = true;
      for (const dbExprNode* d : disjuncts) {
        if (isFull(cursor)) break;
        if (!tryIndex(x, d, nullptr)) {
          used = false;
          break;
        }
      }
      if (!used && order != nullptr) {
        // What the served disjuncts found would stand before the rest out of
        // order: the walk or scan below starts afresh.
        cursor->selection.reset();
        cursor->eliminateDuplicates = false;
        cursor->setDuplicateElimination();
      }
    } else {
      used = tryIndex(x, cond, nullptr);
      indexed = x.indexedField;
    }
    if (used) {
      if (order == nullptr) return;
      if (order->next == nullptr && !hadOr && indexed != nullptr && order->field == indexed &&
          !order->byLength && indexed->defTable == cursor->table) {
        if (!order->ascent) cursor->selection.reverse();
        return;
      }
      cursor->selection.sort(db, order, cursor->table, cursor->paramBase);
      return;
    }
  }

  if (order != nullptr && order->next == nullptr && order->field != nullptr && !order->byLength &&
      order->field->tTree != 0 && order->field->defTable == cursor->table) {
    dbFieldDescriptor* fd = order->field;
    // This walk finds the records in order: it stops at the limit itself.
    limitAfterOrdering.restore();
    if (voidCond && !cursor->eliminateDuplicates) {
      // Every record in key order: the tree's nodes are copied into the
      // selection a block at a time.
      struct Sink {
        dbAnyCursor* cursor;
        bool reversed;
      } sink{cursor, !order->ascent};
      dbTtree::traverseNodes(
          db, fd->tTree, order->ascent,
          [](void* arg, const oid_t* ids, int n) {
            auto* s = static_cast<Sink*>(arg);
            return s->cursor->addBlock(ids, size_t(n), s->reversed);
          },
          &sink);
      return;
    }
    dbSearchContext sc;
    sc.db = db;
    sc.type = fd->type;
    sc.sizeofType = fd->dbsSize;
    sc.comparator = fd->comparator;
    sc.offs = fd->dbsOffs;
    dbPreparedCondition prepared(&x.access, voidCond ? nullptr : cond, cursor->table, cursor->paramBase);
    if (!voidCond) sc.condition = [&prepared](oid_t oid) { return prepared.holds(oid); };
    sc.add = [cursor](oid_t oid) { return cursor->add(oid); };
    if (order->ascent)
      dbTtree::traverseForward(fd->tTree, sc);
    else
      dbTtree::traverseBackward(fd->tTree, sc);
    return;
  }

  const dbTable* row = dbTableRow(db, cursor->table);
  int nThreads = db->getThreadsCount();
  if (cursor->selection.nRows == 0 && nThreads >= 2 && row->nRows >= 1000 &&
      limitAfterOrdering.limit == dbAnyCursor::defaultLimit && !cursor->eliminateDuplicates) {
    parallelScan(x, nThreads);
    return;
  }
  sequentialScan(x);
  if (order != nullptr) cursor->selection.sort(db, order, cursor->table, cursor->paramBase);
}

// ---------------------------------------------------------------------------
// Thread pool

class dbThreadPool::dbPooledThread {
 public:
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cv;
  std::function<void()> task;
  bool running = true;
  bool hasTask = false;
  bool done = false;

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      cv.wait(lock, [this] { return hasTask || !running; });
      if (!running) break;
      lock.unlock();
      task();
      lock.lock();
      hasTask = false;
      done = true;
      cv.notify_all();
    }
  }
};

dbThreadPool::dbPooledThread* dbThreadPool::start(std::function<void()> task) {
  dbPooledThread* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!idle.empty()) {
      t = idle.back();
      idle.pop_back();
    } else {
      threads.push_back(std::make_unique<dbPooledThread>());
      t = threads.back().get();
      t->thread = std::thread([t] { t->run(); });
    }
  }
  std::lock_guard<std::mutex> lock(t->mutex);
  t->task = std::move(task);
  t->done = false;
  t->hasTask = true;
  t->cv.notify_all();
  return t;
}

void dbThreadPool::join(dbPooledThread* t) {
  {
    std::unique_lock<std::mutex> lock(t->mutex);
    t->cv.wait(lock, [t] { return t->done; });
    t->task = nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex);
  idle.push_back(t);
}

dbThreadPool::~dbThreadPool() {
  for (auto& t : threads) {
    {
      std::lock_guard<std::mutex> lock(t->mutex);
      t->running = false;
      t->cv.notify_all();
    }
    if (t->thread.joinable()) t->thread.join();
  }
}

dbThreadPool& dbPoolOf(dbDatabase*) {
  static dbThreadPool pool;
  return pool;
}
