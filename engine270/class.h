// Descriptions of persistent classes: how an application tells the engine
// which members of a class are stored, with which type and index, and how the
// engine lays those fields out in a stored record.
//
// A persistent class describes itself with one line per field:
//
//   struct User {
//     DateTime lastUpdate;
//     int32_t UIN;
//     const char* Nick;
//     DB_CLASS(User, DB_FIELD(lastUpdate, dbIndexed), DB_FIELD(UIN, dbHashed), DB_FIELD(Nick));
//   };
//   DB_REGISTER(User);   // once, in a source file: the table descriptor
//
// The member's type decides the stored type (checked at compile time: an
// unsupported type does not compile), offsetof gives its place, and the
// optional flags give its index kinds. A structure stored in place (such as
// dbDateTime) uses DB_STRUCT instead of DB_CLASS and is described the same way.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using oid_t = uint32_t;

class dbDatabase;
class dbTableDescriptor;
class dbFieldDescriptor;

// Index kinds and the cascade flag of a field (dbFieldDescriptor::indexType).
enum : int {
  dbHashed = 1,         // hash index
  dbIndexed = 2,        // T-tree index
  dbCascadeDelete = 8,  // removing the referring record removes the referenced one
};

// {size, offs} pair of a string or an array in a stored record.
struct dbVarying {
  uint32_t size;
  uint32_t offs;
};

// One stored field entry of a Metatable row (44 bytes). The string offsets
// are counted from the start of the entry. The type codes name every stored
// and method type the engine knows.
struct dbField {
  enum FieldTypes {
    tpBool = 0,
    tpInt1 = 1,
    tpInt2 = 2,
    tpInt4 = 3,
    tpInt8 = 4,
    tpReal4 = 5,
    tpReal8 = 6,
    tpString = 7,
    tpReference = 8,
    tpArray = 9,
    tpMethodBool = 10,
    tpMethodInt1 = 11,
    tpMethodInt2 = 12,
    tpMethodInt4 = 13,
    tpMethodInt8 = 14,
    tpMethodReal4 = 15,
    tpMethodReal8 = 16,
    tpMethodString = 17,
    tpMethodReference = 18,
    tpStructure = 19,
    tpRawBinary = 20,
    tpUnknown = 22,  // oldDbsType of a field that matched no stored field
  };
  dbVarying name;
  dbVarying tableName;
  dbVarying inverse;
  int32_t type;
  int32_t offset;
  int32_t size;
  oid_t hashTable;
  oid_t tTree;
};
static_assert(sizeof(dbField) == 44);

// A Metatable row as stored: one per table, after the 12-byte record header.
struct dbTable {
  uint32_t size;
  oid_t next;
  oid_t prev;
  dbVarying name;
  dbVarying fields;
  int32_t fixedSize;
  int32_t nRows;
  int32_t nColumns;
  oid_t firstRow;
  oid_t lastRow;
};
static_assert(sizeof(dbTable) == 48);

// Ordering of reals used wherever reals are compared or hashed: -0 equals +0,
// NaN equals NaN and sorts after every number, so that a NaN key can still be
// found and removed again.
inline int dbCompareReal(double a, double b) {
  bool an = std::isnan(a), bn = std::isnan(b);
  if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  return a < b ? -1 : (a > b ? 1 : 0);
}
// The value to hash for a real key (all NaNs alike, -0 as +0).
inline double dbNormalizeReal(double a) {
  if (std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
  return a == 0 ? 0.0 : a;
}
// Real to integer by truncation toward zero, saturating at the range ends; NaN gives 0.
inline int64_t dbRealToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

namespace engine {
// A value of type T read from stored bytes, which need not be aligned for T.
template <class T>
T loadStored(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace engine

// Comparison of raw binary fields (byte comparison unless a field says otherwise).
using dbUDTComparator = int (*)(const void* a, const void* b, size_t size);
inline int dbDefaultComparator(const void* a, const void* b, size_t size) {
  return std::memcmp(a, b, size);
}

// The application side of an array field: the number of elements, their
// address, and how many of them the array allocated itself (0 when it shows
// elements it does not own, such as the stored elements of a fetched record,
// which must not be written through).
class dbAnyArray {
 public:
  dbAnyArray() = default;
  dbAnyArray(const dbAnyArray&) = delete;
  dbAnyArray& operator=(const dbAnyArray&) = delete;
  ~dbAnyArray() { release(); }

  size_t length() const { return nElems; }
  const void* base() const { return data; }
  bool ownsElements() const { return allocated != 0; }

  // The allocator of an array field: sets the length to n and frees what the
  // array owned; then shows the elements at `items` (owning nothing) when
  // items are given or n is 0, else allocates n zeroed elements of elemSize.
  static void arrayAllocator(dbAnyArray* array, const void* items, size_t n, size_t elemSize);
  // The elements when the array owns them (so they may be filled), else null.
  void* ownedElements() { return allocated ? storage.get() : nullptr; }

 protected:
  void release();
  void copyFrom(const dbAnyArray& other, size_t elemSize);
  // Copies n elements into a new block of the array's own (items may lie in the old one).
  void copyElements(const void* items, size_t n, size_t elemSize);

  uint32_t nElems = 0;
  const void* data = nullptr;
  uint32_t allocated = 0;
  std::unique_ptr<uint8_t[]> storage;
};

template <class T>
class dbArray : public dbAnyArray {
 public:
  using ElementType = T;
  dbArray() = default;
  dbArray(const T* items, size_t n) { assign(items, n); }
  dbArray(const dbArray& other) : dbAnyArray() { copyFrom(other, sizeof(T)); }
  dbArray& operator=(const dbArray& other) {
    if (this != &other) copyFrom(other, sizeof(T));
    return *this;
  }
  // Copies the elements into storage of the array's own.
  void assign(const T* items, size_t n) { copyElements(items, n, sizeof(T)); }
  const T* get() const { return static_cast<const T*>(data); }
  const T& operator[](size_t i) const { return get()[i]; }
  const T* begin() const { return get(); }
  const T* end() const { return get() + nElems; }
};

// A query-callable method of a structure (a field without storage). invoke
// gets the stored row and writes the method's result.
class dbAnyMethodTrampoline {
 public:
  explicit dbAnyMethodTrampoline(dbFieldDescriptor* fd) : cls(fd) {}
  virtual ~dbAnyMethodTrampoline() = default;
  // row: the base its components' stored offsets count from (a record, or an
  // array element); size: the bytes from row to the end of the record.
  virtual void invoke(const uint8_t* row, size_t size, void* result) = 0;
  // A trampoline that calls the method on the stored bytes without copying
  // the structure first; only valid when the stored and application layouts agree.
  virtual std::unique_ptr<dbAnyMethodTrampoline> optimize() = 0;
  dbFieldDescriptor* cls;  // first component of the structure whose method it calls
};

class dbFieldDescriptor {
 public:
  enum FieldAttributes {
    ComponentOfArray = 0x01,
    HasArrayComponents = 0x02,  // contains strings or arrays: a variable part
    OneToOneMapped = 0x04,
    Updated = 0x08,  // the key of this indexed field changed in the running update
  };

  dbFieldDescriptor(const char* name, size_t appOffs, size_t size, int indexType,
                    const char* inverse = nullptr);
  ~dbFieldDescriptor();
  dbFieldDescriptor(const dbFieldDescriptor&) = delete;
  dbFieldDescriptor& operator=(const dbFieldDescriptor&) = delete;

  // The component of this structure (or the element of this array) named `name`.
  dbFieldDescriptor* find(const char* name) const;
  // Shifts the application offsets of this list's fields by base.
  void adjustOffsets(long base);
  // Adds `components` as this field's component list (in order).
  void setComponents(std::vector<std::unique_ptr<dbFieldDescriptor>> list);

  bool isMethod() const { return type >= dbField::tpMethodBool && type <= dbField::tpMethodReference; }

  // Sibling links (a circular list per level) and the table-wide chains.
  dbFieldDescriptor* next = this;
  dbFieldDescriptor* prev = this;
  dbFieldDescriptor* nextField = nullptr;
  dbFieldDescriptor* nextHashedField = nullptr;
  dbFieldDescriptor* nextIndexedField = nullptr;
  dbFieldDescriptor* nextInverseField = nullptr;
  int fieldNo = 0;
  std::string name;
  std::string longName;
  std::string refTableName;
  dbTableDescriptor* refTable = nullptr;
  dbTableDescriptor* defTable = nullptr;
  dbFieldDescriptor* inverseRef = nullptr;
  std::string inverseRefName;
  int type = dbField::tpStructure;
  int appType = dbField::tpStructure;
  int indexType = 0;
  int dbsOffs = 0;
  int appOffs = 0;
  dbFieldDescriptor* components = nullptr;
  oid_t hashTable = 0;
  oid_t tTree = 0;
  size_t dbsSize = 0;
  size_t appSize = 0;
  size_t alignment = 0;
  size_t appAlignment = 1;
  dbUDTComparator comparator = dbDefaultComparator;
  int attr = 0;
  int oldDbsType = dbField::tpUnknown;
  int oldDbsOffs = 0;
  int oldDbsSize = 0;
  std::unique_ptr<dbAnyMethodTrampoline> method;
  void (*arrayAllocator)(dbAnyArray* array, const void* items, size_t n, size_t elemSize) = nullptr;

 private:
  std::vector<std::unique_ptr<dbFieldDescriptor>> owned;  // this field's components
};

using dbFieldList = std::vector<std::unique_ptr<dbFieldDescriptor>>;
using dbDescribeFunc = dbFieldList (*)();

// Marks a descriptor that is detached from every database.
inline dbDatabase* const DETACHED_TABLE = reinterpret_cast<dbDatabase*>(~uintptr_t(0));

class dbTableDescriptor {
 public:
  // Links the descriptor at the head of the global chain (unless it is a
  // clone), describes and lays out its fields. Prints a warning to standard
  // error when the described members do not cover the class.
  dbTableDescriptor(const char* name, dbDatabase* db, size_t objSize, dbDescribeFunc describe,
                    dbTableDescriptor* cloneOf = nullptr);
  ~dbTableDescriptor();
  dbTableDescriptor(const dbTableDescriptor&) = delete;
  dbTableDescriptor& operator=(const dbTableDescriptor&) = delete;

  // The top-level field named `name`, or null.
  dbFieldDescriptor* find(const char* name) const;
  // A copy of this descriptor for database `db` (not on the global chain).
  std::unique_ptr<dbTableDescriptor> clone(dbDatabase* db);

  // First descriptor of the global chain of declared classes.
  static dbTableDescriptor* chain();

  // Size of the stored record for application object `obj`.
  size_t columnsRecordSize(const void* obj) const;
  // Writes `obj`'s fields into `record` (whose 12-byte header the caller
  // fills); the record must have columnsRecordSize(obj) bytes.
  void storeRecordFields(uint8_t* record, const void* obj) const;
  // Reads a stored record into `obj`: strings and arrays of a fetched record
  // show the stored bytes (read-only) rather than copies. False (with `obj`
  // partly filled) when a {size, offs} pair points outside the record.
  bool fetchRecordFields(void* obj, const uint8_t* record) const;

  dbTableDescriptor* next = nullptr;         // global chain
  dbTableDescriptor* nextDbTable = nullptr;  // tables of the same database
  std::string name;
  oid_t tableId = 0;
  dbFieldDescriptor* columns = nullptr;
  dbFieldDescriptor* hashedFields = nullptr;
  dbFieldDescriptor* indexedFields = nullptr;
  dbFieldDescriptor* inverseFields = nullptr;
  dbFieldDescriptor* firstField = nullptr;
  dbFieldDescriptor** nextFieldLink = &firstField;
  dbDatabase* db = nullptr;
  bool fixedDatabase = false;
  bool isStatic = false;
  size_t appSize = 0;
  size_t fixedSize = 0;
  size_t nFields = 0;
  size_t nColumns = 0;
  dbTableDescriptor* cloneOf = nullptr;
  dbDescribeFunc describeComponentsFunc = nullptr;

  // How fetchRecordFields copies a record, flattened when the class is
  // described: fixed fields that lie together in both layouts are one block,
  // texts are checked and pointed at, an array field is fetched on its own.
  struct FetchStep {
    uint32_t dbsOffs;
    uint32_t appOffs;  // of the field; of the object holding it for Field
    uint32_t size;
    enum Kind : uint8_t { Copy, String, Field } kind;
    dbFieldDescriptor* field;
  };
  std::vector<FetchStep> fetchPlan;
  size_t fetchPlanEnd = 0;  // the record bytes the fixed steps read
  // The plan holds every stored field (no arrays), so that storing a record
  // walks it instead of the descriptors.
  bool storeByPlan = false;

 private:
  friend class dbFieldDescriptor;
  friend dbTableDescriptor& dbMetatableDescriptor();
  void unlinkFromChain();
  void buildFetchPlan();
  size_t calculateFieldsAttributes(dbFieldDescriptor* first, const std::string& prefix, int offs,
                                   int indexMask, int& attr);
  dbFieldList columnStorage;
};

// The descriptor of the Metatable itself (its 16 fields, fixed size 48).
dbTableDescriptor& dbMetatableDescriptor();

// ---------------------------------------------------------------------------
// Compile-time description of fields.

namespace engine {

template <class T>
concept StructureType = requires {
  T::dbDescribeComponents();
};
template <class T>
concept ReferenceType = requires(const T& r) {
  typename T::ReferencedClass;
  { r.getOid() } -> std::same_as<oid_t>;
};
template <class T>
concept ArrayType = std::is_base_of_v<dbAnyArray, T> && requires {
  typename T::ElementType;
};

// The stored type code of an application type, or -1 when it cannot be stored.
template <class T>
constexpr int typeCode() {
  if constexpr (std::is_same_v<T, bool>)
    return dbField::tpBool;
  else if constexpr (std::is_same_v<T, int8_t> || std::is_same_v<T, char> || std::is_same_v<T, uint8_t>)
    return dbField::tpInt1;
  else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t>)
    return dbField::tpInt2;
  else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
    return dbField::tpInt4;
  else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>)
    return dbField::tpInt8;
  else if constexpr (std::is_same_v<T, float>)
    return dbField::tpReal4;
  else if constexpr (std::is_same_v<T, double>)
    return dbField::tpReal8;
  else if constexpr (std::is_same_v<T, const char*>)
    return dbField::tpString;
  else if constexpr (ReferenceType<T>)
    return dbField::tpReference;
  else if constexpr (ArrayType<T>)
    return dbField::tpArray;
  else if constexpr (StructureType<T>)
    return dbField::tpStructure;
  else
    return -1;
}

// Builds the descriptor of one member of type T.
template <class T>
std::unique_ptr<dbFieldDescriptor> describeField(const char* name, size_t offs, int indexType,
                                                 const char* inverse = nullptr);

void describeScalar(dbFieldDescriptor* fd, int type);
void describeString(dbFieldDescriptor* fd);
void describeReference(dbFieldDescriptor* fd, const char* refTableName, dbTableDescriptor* refTable);
void describeArray(dbFieldDescriptor* fd, std::unique_ptr<dbFieldDescriptor> element);
void describeStructure(dbFieldDescriptor* fd, dbFieldList components);
void describeRaw(dbFieldDescriptor* fd, dbUDTComparator cmp);
void describeMethod(dbFieldDescriptor* fd, int resultType, std::unique_ptr<dbAnyMethodTrampoline> trampoline);

template <class T>
std::unique_ptr<dbFieldDescriptor> describeField(const char* name, size_t offs, int indexType,
                                                 const char* inverse) {
  constexpr int code = typeCode<T>();
  static_assert(code >= 0,
                "this member type cannot be stored: use a fixed-size integer, bool, float, double, "
                "const char*, dbReference<T>, dbArray<T> or a described structure");
  auto fd = std::make_unique<dbFieldDescriptor>(name, offs, sizeof(T), indexType, inverse);
  fd->appAlignment = alignof(T);
  if constexpr (code == dbField::tpString) {
    describeString(fd.get());
  } else if constexpr (code == dbField::tpReference) {
    using R = typename T::ReferencedClass;
    describeReference(fd.get(), R::dbName, &R::dbDescriptor);
  } else if constexpr (code == dbField::tpArray) {
    using E = typename T::ElementType;
    static_assert(typeCode<E>() >= 0 && typeCode<E>() != dbField::tpArray,
                  "array elements must be a storable type other than an array");
    describeArray(fd.get(), describeField<E>("[]", 0, 0));
  } else if constexpr (code == dbField::tpStructure) {
    describeStructure(fd.get(), T::dbDescribeComponents());
  } else {
    describeScalar(fd.get(), code);
  }
  return fd;
}

// Method trampolines: `invoke` copies the stored structure into a temporary T
// and calls the method; the optimised form reads the stored bytes in place.
template <class T, class R>
class MethodTrampoline : public dbAnyMethodTrampoline {
 public:
  using Method = R (T::*)() const;
  MethodTrampoline(dbFieldDescriptor* fd, Method m) : dbAnyMethodTrampoline(fd), method(m) {}
  void invoke(const uint8_t* row, size_t size, void* result) override;
  std::unique_ptr<dbAnyMethodTrampoline> optimize() override;
  Method method;
};

template <class T, class R>
class MethodFastTrampoline : public MethodTrampoline<T, R> {
 public:
  using MethodTrampoline<T, R>::MethodTrampoline;
  void invoke(const uint8_t* row, size_t, void* result) override {
    // The stored layout equals the class's: the structure's bytes are a T.
    T obj;
    std::memcpy(static_cast<void*>(&obj), row + this->cls->dbsOffs - this->cls->appOffs, sizeof(T));
    *static_cast<R*>(result) = (obj.*(this->method))();
  }
  std::unique_ptr<dbAnyMethodTrampoline> optimize() override {
    return std::make_unique<MethodFastTrampoline<T, R>>(this->cls, this->method);
  }
};

// Fetches the component list starting at `first` (stored at `row`, with
// `size` bytes up to the end of its record) into `obj`, the structure that holds them.
void fetchComponents(dbFieldDescriptor* first, void* obj, const uint8_t* row, size_t size);

template <class T, class R>
void MethodTrampoline<T, R>::invoke(const uint8_t* row, size_t size, void* result) {
  T obj;
  fetchComponents(this->cls, &obj, row, size);
  *static_cast<R*>(result) = (obj.*method)();
}
template <class T, class R>
std::unique_ptr<dbAnyMethodTrampoline> MethodTrampoline<T, R>::optimize() {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::make_unique<MethodFastTrampoline<T, R>>(this->cls, this->method);
}

template <class T, class R>
std::unique_ptr<dbFieldDescriptor> describeMethodField(const char* name, R (T::*m)() const) {
  constexpr int code = typeCode<R>();
  static_assert(code >= 0 && code <= dbField::tpReference,
                "a method may only return a scalar, a string or a reference");
  auto fd = std::make_unique<dbFieldDescriptor>(name, 0, sizeof(R), 0);
  describeMethod(fd.get(), code, std::make_unique<MethodTrampoline<T, R>>(nullptr, m));
  return fd;
}

// A member stored as its bytes and compared with memcmp.
template <class T>
std::unique_ptr<dbFieldDescriptor> describeRawField(const char* name, size_t offs, int indexType) {
  static_assert(std::is_trivially_copyable_v<T>, "raw binary fields are copied byte for byte");
  auto fd = std::make_unique<dbFieldDescriptor>(name, offs, sizeof(T), indexType);
  fd->appAlignment = alignof(T);
  describeRaw(fd.get(), nullptr);
  return fd;
}

template <class... F>
dbFieldList makeFieldList(F&&... fields) {
  dbFieldList list;
  (list.push_back(std::forward<F>(fields)), ...);
  return list;
}

}  // namespace engine

// One line per field: the member's name and optional index flags.
#define DB_FIELD(member, ...)                                                                            \
  ::engine::describeField<std::remove_cv_t<decltype(dbSelf::member)>>(#member, offsetof(dbSelf, member), \
                                                                      0 __VA_OPT__(|) __VA_ARGS__)
// A reference (or array of references) with the name of its inverse field in the referenced class.
#define DB_RELATION(member, inverse, ...)                                                                \
  ::engine::describeField<std::remove_cv_t<decltype(dbSelf::member)>>(#member, offsetof(dbSelf, member), \
                                                                      0 __VA_OPT__(|) __VA_ARGS__, inverse)
// A member of any trivially copyable type, stored as its bytes (raw binary).
#define DB_RAW(member, ...)                                                                                 \
  ::engine::describeRawField<std::remove_cv_t<decltype(dbSelf::member)>>(#member, offsetof(dbSelf, member), \
                                                                         0 __VA_OPT__(|) __VA_ARGS__)
// A query-callable method `R name() const`; methods follow all data fields.
#define DB_METHOD(method) ::engine::describeMethodField(#method, &dbSelf::method)

// Describes a structure stored in place inside the records of the classes that hold it.
#define DB_STRUCT(Class, ...)                                                                     \
  using dbSelf = Class;                                                                           \
  static dbFieldList dbDescribeComponents() {                                                     \
    static_assert(std::is_standard_layout_v<Class>, "described classes must be standard-layout"); \
    return ::engine::makeFieldList(__VA_ARGS__);                                                  \
  }

// Describes a persistent class (a table). DB_REGISTER(Class) in one source
// file defines its table descriptor, which goes on the list of declared classes.
#define DB_CLASS(Class, ...)                    \
  DB_STRUCT(Class, __VA_ARGS__)                 \
  static constexpr const char* dbName = #Class; \
  static dbTableDescriptor dbDescriptor

#define DB_REGISTER(Class) \
  dbTableDescriptor Class::dbDescriptor(#Class, nullptr, sizeof(Class), &Class::dbDescribeComponents)
