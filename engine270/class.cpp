// Field and table descriptors: building them from a class's description,
// laying the fields out in the stored record, and moving an application
// object into and out of a stored record.
#include "engine270/class.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace engine {

// Prints the failed expression with a fixed file label and the line, then aborts; being
// [[noreturn]], it can sit in the false branch of the conditional expression that CLASS_ASSERT
// builds.
[[noreturn]] void classAssertionFailed(const char* expr, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, "engine270/class", line);
  std::abort();
}

}  // namespace engine

// The expression is evaluated once. Assertions written as `cond && "text"` carry the text into the
// printed message, since a string literal is always true.
#define CLASS_ASSERT(expr) ((expr) ? (void)0 : ::engine::classAssertionFailed(#expr, __LINE__))

namespace {

// Each stored record opens with three 4-byte words, its size first; field layout therefore starts
// at offset 12, and the record's size word is what fetchRecordFields checks offsets against.
constexpr size_t recordHeaderSize = 12;  // size, next, prev

// Read through memcpy so the record pointer need not be 4-byte aligned.
uint32_t recordSize(const uint8_t* record) {
  uint32_t size;
  std::memcpy(&size, record, sizeof size);
  return size;
}

// Rounds up to a multiple of alignment, which need not be a power of two; 0 and 1 leave the value
// as it is. Example: alignUp(13, 4) = (13 + 3) / 4 * 4 = 16.
size_t alignUp(size_t value, size_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// Walks the circular sibling list that starts at `first`.
template <class F>
void forEachField(dbFieldDescriptor* first, F&& f) {
  if (first == nullptr) return;
  dbFieldDescriptor* fd = first;
  do {
    // The successor is taken before f runs, so the walk still reaches the next sibling if f
    // changes fd->next; it ends when it comes back to `first`.
    dbFieldDescriptor* next = fd->next;
    f(fd);
    fd = next;
  } while (fd != first);
}

// Links `list` into a circular sibling list and returns its first field.
dbFieldDescriptor* linkSiblings(const dbFieldList& list) {
  // An empty list gives null, which forEachField and the fetch helpers treat as no fields.
  if (list.empty()) return nullptr;
  for (size_t i = 0; i < list.size(); i++) {
    // Modular indices close the circle: with three fields, field 2's next is field 0 and field 0's
    // prev is field 2; a single field is its own next and prev. The list keeps ownership, and only
    // raw pointers are linked.
    list[i]->next = list[(i + 1) % list.size()].get();
    list[i]->prev = list[(i + list.size() - 1) % list.size()].get();
  }
  return list.front().get();
}

// Mutex for the global chain of declared classes.
std::mutex& chainMutex() {
  // Function-local statics exist from their first use, so a table descriptor with static storage
  // can lock the mutex and push itself onto the chain during start-up, whatever the order in which
  // static objects are built.
  static std::mutex m;
  return m;
}
dbTableDescriptor*& chainHead() {
  static dbTableDescriptor* head = nullptr;
  return head;
}

}  // namespace

// ---------------------------------------------------------------------------
// dbAnyArray

void dbAnyArray::release() {
  // Only the owned block and its count are dropped; data and nElems are left for the caller to
  // set.
  storage.reset();
  allocated = 0;
}

// With items given, or with n zero, the array only views those bytes and owns nothing; otherwise
// it owns n zeroed elements. Example: n = 3, elemSize = 8 gives a 24-byte block with allocated =
// 3. nElems is set before release, which does not touch it.
void dbAnyArray::arrayAllocator(dbAnyArray* array, const void* items, size_t n, size_t elemSize) {
  array->nElems = static_cast<uint32_t>(n);
  array->release();
  if (items != nullptr || n == 0) {
    array->data = items;
  } else {
    array->storage = std::make_unique<uint8_t[]>(n * elemSize);  // value-initialised: zeroed
    array->data = array->storage.get();
    array->allocated = static_cast<uint32_t>(n);
  }
}

// Always ends with a private copy, so the array owns its elements afterwards; n zero gives an
// empty view with no block.
void dbAnyArray::copyElements(const void* items, size_t n, size_t elemSize) {
  if (n == 0) {
    arrayAllocator(this, nullptr, 0, elemSize);
    return;
  }
  auto block = std::make_unique<uint8_t[]>(n * elemSize);
  std::memcpy(block.get(), items, n * elemSize);
  // The old block is replaced only after the bytes are copied, so `items` may point into the
  // array's own storage.
  storage = std::move(block);
  data = storage.get();
  nElems = static_cast<uint32_t>(n);
  allocated = static_cast<uint32_t>(n);
}

// An owning source is copied element by element; a viewing source (allocated 0) yields another
// view of the same bytes, valid only as long as those bytes are.
void dbAnyArray::copyFrom(const dbAnyArray& other, size_t elemSize) {
  if (other.allocated != 0) {
    copyElements(other.data, other.nElems, elemSize);
  } else {
    arrayAllocator(this, other.data, other.nElems, elemSize);
  }
}

// ---------------------------------------------------------------------------
// dbFieldDescriptor

dbFieldDescriptor::dbFieldDescriptor(const char* name, size_t appOffs, size_t size, int indexType,
                                     const char* inverse)
    : name(name),
      inverseRefName(inverse != nullptr ? inverse : ""),
      indexType(indexType),
      appOffs(static_cast<int>(appOffs)),
      dbsSize(size),
      appSize(size),
      alignment(size) {}

dbFieldDescriptor::~dbFieldDescriptor() = default;

// Searches only the direct components, in sibling order, and returns the first whose name matches;
// nested components are not searched, and no components or no match gives null.
dbFieldDescriptor* dbFieldDescriptor::find(const char* fieldName) const {
  dbFieldDescriptor* found = nullptr;
  forEachField(components, [&](dbFieldDescriptor* fd) {
    if (found == nullptr && fd->name == fieldName) found = fd;
  });
  return found;
}

// Adds base to the application offset of this field and of every sibling in its circle, this one
// included.
void dbFieldDescriptor::adjustOffsets(long base) {
  forEachField(this, [&](dbFieldDescriptor* fd) { fd->appOffs += static_cast<int>(base); });
}

// Takes ownership of the list, then links it; components becomes its first field, or null for an
// empty list.
void dbFieldDescriptor::setComponents(dbFieldList list) {
  owned = std::move(list);
  components = linkSiblings(owned);
}

namespace engine {

// Stored and application types are the same, and the alignment equals the stored size, so a 4-byte
// integer aligns to 4.
void describeScalar(dbFieldDescriptor* fd, int type) {
  fd->type = fd->appType = type;
  fd->alignment = fd->dbsSize;
}

// A text is stored as an 8-byte {size, offs} pair aligned to 4; its single "[]" component of
// 1-byte integers stands for the characters and gets its long name in calculateFieldsAttributes.
void describeString(dbFieldDescriptor* fd) {
  fd->type = fd->appType = dbField::tpString;
  fd->dbsSize = 8;
  fd->alignment = 4;
  auto elem = std::make_unique<dbFieldDescriptor>("[]", 0, 1, 0);
  describeScalar(elem.get(), dbField::tpInt1);
  dbFieldList list;
  list.push_back(std::move(elem));
  fd->setComponents(std::move(list));
}

// A reference takes 4 stored bytes aligned to 4; a null table name becomes empty.
void describeReference(dbFieldDescriptor* fd, const char* refTableName, dbTableDescriptor* refTable) {
  fd->type = fd->appType = dbField::tpReference;
  fd->dbsSize = fd->alignment = 4;
  fd->refTableName = refTableName != nullptr ? refTableName : "";
  fd->refTable = refTable;
}

// Stored as the same 8-byte pair as a text; the element descriptor becomes the only component, and
// arrayAllocator is what fetchField calls to build the application array.
void describeArray(dbFieldDescriptor* fd, std::unique_ptr<dbFieldDescriptor> element) {
  fd->type = fd->appType = dbField::tpArray;
  fd->dbsSize = 8;
  fd->alignment = 4;
  fd->arrayAllocator = &dbAnyArray::arrayAllocator;
  dbFieldList list;
  list.push_back(std::move(element));
  fd->setComponents(std::move(list));
}

// The structure aligns to its most demanding data component; method components hold no stored
// bytes and are left out. Its stored size is set later, by calculateFieldsAttributes.
void describeStructure(dbFieldDescriptor* fd, dbFieldList components) {
  fd->type = fd->appType = dbField::tpStructure;
  size_t align = 1;
  for (auto& c : components) {
    if (!c->isMethod()) align = std::max(align, c->alignment);
  }
  fd->alignment = align;
  fd->setComponents(std::move(components));
}

void describeRaw(dbFieldDescriptor* fd, dbUDTComparator cmp) {
  fd->type = fd->appType = dbField::tpRawBinary;
  fd->alignment = 1;
  fd->comparator = cmp != nullptr ? cmp : dbDefaultComparator;
}

void describeMethod(dbFieldDescriptor* fd, int resultType,
                    std::unique_ptr<dbAnyMethodTrampoline> trampoline) {
  // The describer refuses any result type beyond reference.
  if (!(resultType <= dbField::tpReference))
    classAssertionFailed("fd->type <= dbField::tpReference", __LINE__);
  // Method types follow tpMethodBool in the order of the result types, so the result type is the
  // offset from it. A method stores nothing.
  fd->type = fd->appType = dbField::tpMethodBool + resultType;
  fd->dbsSize = 0;
  fd->alignment = 1;
  fd->method = std::move(trampoline);
}

}  // namespace engine

// ---------------------------------------------------------------------------
// dbTableDescriptor

dbTableDescriptor* dbTableDescriptor::chain() {
  // Only the read of the head is locked; the caller walks the next links itself.
  std::lock_guard<std::mutex> lock(chainMutex());
  return chainHead();
}

dbTableDescriptor::dbTableDescriptor(const char* tableName, dbDatabase* database, size_t objSize,
                                     dbDescribeFunc describe, dbTableDescriptor* original)
    : name(tableName), db(database), cloneOf(original), describeComponentsFunc(describe) {
  // Only an original descriptor (no `original`) is pushed onto the chain; clones stay off it.
  fixedDatabase = database != nullptr;
  isStatic = original == nullptr;
  if (original == nullptr) {
    std::lock_guard<std::mutex> lock(chainMutex());
    next = chainHead();
    chainHead() = this;
  }
  // Each descriptor, a clone included, calls describe to get field descriptors of its own.
  columnStorage = describe();
  columns = linkSiblings(columnStorage);
  fixedSize = recordHeaderSize;
  // attr starts as OneToOneMapped; calculateFieldsAttributes clears it when some field's stored
  // layout differs from the object's. Both index kinds are allowed at the top level.
  int attr = dbFieldDescriptor::OneToOneMapped;
  if (columns != nullptr) {
    fixedSize =
        calculateFieldsAttributes(columns, "", static_cast<int>(fixedSize), dbHashed | dbIndexed, attr);
  }
  size_t maxAlign = 1, appAlign = 1;
  // nextField links every data field at every depth, array elements included, so the record's
  // fixed part is padded to the strictest alignment anywhere. Example: layout ending at 21 with a
  // 4-aligned field gives fixedSize 24.
  for (dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextField) {
    maxAlign = std::max(maxAlign, fd->alignment);
  }
  fixedSize = alignUp(fixedSize, maxAlign);
  // The object size is the furthest end of any top-level field, rounded to the largest application
  // alignment, as C++ pads a class. Example: an int32 at 0 and a char at 4 end at 5, rounded to 8.
  forEachField(columns, [&](dbFieldDescriptor* fd) {
    appSize = std::max(appSize, static_cast<size_t>(fd->appOffs) + fd->appSize);
    appAlign = std::max(appAlign, fd->appAlignment);
  });
  appSize = alignUp(appSize, appAlign);
  buildFetchPlan();
  // A smaller computed size than sizeof the class suggests undescribed members; this only warns.
  if (appSize < objSize) {
    std::fprintf(stderr, "Warning: may be not all fields of the class '%s' were described\n", name.c_str());
  }
}

dbTableDescriptor::~dbTableDescriptor() {
  unlinkFromChain();
}

// Walks pointer-to-link so the head and inner nodes are unlinked the same way; a descriptor not on
// the chain, such as a clone, is left as it is.
void dbTableDescriptor::unlinkFromChain() {
  std::lock_guard<std::mutex> lock(chainMutex());
  for (dbTableDescriptor** link = &chainHead(); *link != nullptr; link = &(*link)->next) {
    if (*link == this) {
      *link = next;
      next = nullptr;
      break;
    }
  }
}

std::unique_ptr<dbTableDescriptor> dbTableDescriptor::clone(dbDatabase* database) {
  // The clone is described afresh by the same function, bound to `database` and linked back
  // through cloneOf; it is not put on the chain.
  return std::make_unique<dbTableDescriptor>(name.c_str(), database, appSize, describeComponentsFunc, this);
}

// Top-level columns only; a component of a structure is not found by its name here.
dbFieldDescriptor* dbTableDescriptor::find(const char* fieldName) const {
  dbFieldDescriptor* found = nullptr;
  forEachField(columns, [&](dbFieldDescriptor* fd) {
    if (found == nullptr && fd->name == fieldName) found = fd;
  });
  return found;
}

// Lays out one sibling circle from `offs` and returns the offset after its last data field,
// unaligned. attr is in/out: OneToOneMapped is cleared when any field's stored offset, relative to
// the circle's start, or its size differs from the object's; HasArrayComponents is set when a text
// or array lies inside.
size_t dbTableDescriptor::calculateFieldsAttributes(dbFieldDescriptor* first, const std::string& prefix,
                                                    int offs, int indexMask, int& attr) {
  // Start of the enclosing structure, so stored offsets can be compared with application offsets,
  // which count from the structure.
  const int base = offs;
  bool methodsStarted = false;
  dbFieldDescriptor* field = first;
  do {
    if (field->isMethod()) {
      // Methods must follow every data field and cannot open a list: they take the first field's
      // stored offset and point their components at the first field.
      CLASS_ASSERT(field != first && "Not empty record");
      methodsStarted = true;
      field->longName = prefix + field->name;
      field->defTable = this;
      field->dbsOffs = first->dbsOffs;
      field->components = first;
      field->method->cls = first;
      // Only when the list laid out so far (all of its data fields) maps one to one is the
      // trampoline replaced by what optimize returns.
      if (attr & dbFieldDescriptor::OneToOneMapped) field->method = field->method->optimize();
      field = field->next;
      continue;
    }
    CLASS_ASSERT(!methodsStarted && "Methods should be specified after variables");
    field->longName = prefix + field->name;
    field->defTable = this;
    // Only top-level fields (empty prefix) count as columns; nFields and fieldNo count fields at
    // every depth.
    if (prefix.empty()) nColumns++;
    // Array elements are laid out with mask 0, so only dbCascadeDelete survives on them.
    field->indexType &= indexMask | dbCascadeDelete;
    field->attr = (attr & dbFieldDescriptor::ComponentOfArray) | dbFieldDescriptor::OneToOneMapped;
    if (!field->inverseRefName.empty()) {
      // An inverse reference must be a reference or an array of references, outside any array; the
      // inverse list is built at its front, so it runs in reverse declaration order.
      CLASS_ASSERT(!(field->attr & dbFieldDescriptor::ComponentOfArray) &&
                   (field->type == dbField::tpReference ||
                    (field->type == dbField::tpArray && field->components->type == dbField::tpReference)));
      field->nextInverseField = inverseFields;
      inverseFields = field;
    }
    *nextFieldLink = field;
    nextFieldLink = &field->nextField;
    field->nextField = nullptr;
    field->fieldNo = static_cast<int>(nFields++);

    switch (field->type) {
      case dbField::tpString:
        field->dbsOffs = static_cast<int>(alignUp(offs, field->alignment));
        offs = field->dbsOffs + static_cast<int>(field->dbsSize);
        // The object holds a pointer where the record holds a {size, offs} pair, so neither the
        // text nor the enclosing list maps one to one.
        field->attr =
            (field->attr & ~dbFieldDescriptor::OneToOneMapped) | dbFieldDescriptor::HasArrayComponents;
        attr = (attr & ~dbFieldDescriptor::OneToOneMapped) | dbFieldDescriptor::HasArrayComponents;
        field->components->longName = field->longName + "[]";
        field->components->defTable = this;
        break;
      case dbField::tpArray: {
        field->dbsOffs = static_cast<int>(alignUp(offs, field->alignment));
        offs = field->dbsOffs + static_cast<int>(field->dbsSize);
        attr = (attr & ~dbFieldDescriptor::OneToOneMapped) | dbFieldDescriptor::HasArrayComponents;
        int elemAttr = dbFieldDescriptor::ComponentOfArray | dbFieldDescriptor::OneToOneMapped;
        // The element is laid out from offset 0, apart from the record, with no indexes; the array
        // stays one to one only if the element does and its two sizes agree, which lets storeList
        // copy the element block whole.
        calculateFieldsAttributes(field->components, field->longName, 0, 0, elemAttr);
        dbFieldDescriptor* elem = field->components;
        field->attr |= dbFieldDescriptor::HasArrayComponents;
        if (!(elemAttr & dbFieldDescriptor::OneToOneMapped) || elem->dbsSize != elem->appSize) {
          field->attr &= ~dbFieldDescriptor::OneToOneMapped;
        }
        break;
      }
      case dbField::tpStructure: {
        // An index declared on a structure (a date) indexes its first data
        // component (the date's stamp), which is what queries name.
        int declared = field->indexType & (dbHashed | dbIndexed);
        // The declared index moves to the first component; the structure itself is never indexed.
        field->indexType &= ~(dbHashed | dbIndexed);
        if (declared != 0 && field->components != nullptr) field->components->indexType |= declared;
        offs = static_cast<int>(alignUp(offs, field->alignment));
        field->dbsOffs = offs;
        int structAttr = field->attr;
        int end = static_cast<int>(
            calculateFieldsAttributes(field->components, field->longName + ".", offs, indexMask, structAttr));
        size_t align = field->alignment;
        if (structAttr & dbFieldDescriptor::HasArrayComponents) align = std::max<size_t>(align, 4);
        // The stored size is the extent of the components rounded to the alignment, at least 4
        // when texts or arrays lie inside. Example: a structure at 12 holding an int4 and an int1
        // ends at 17; 5 rounds to 8, so the next field starts at 20.
        field->dbsSize = alignUp(end - offs, align);
        offs += static_cast<int>(field->dbsSize);
        field->attr = structAttr;
        if (structAttr & dbFieldDescriptor::HasArrayComponents) attr |= dbFieldDescriptor::HasArrayComponents;
        if (!(structAttr & dbFieldDescriptor::OneToOneMapped) || field->dbsSize != field->appSize) {
          attr &= ~dbFieldDescriptor::OneToOneMapped;
        }
        break;
      }
      default:
        field->dbsOffs = static_cast<int>(alignUp(offs, field->alignment));
        offs = field->dbsOffs + static_cast<int>(field->dbsSize);
        break;
    }
    // Example: in a structure whose base is 12, a component stored at 16 maps one to one only if
    // its application offset is 4.
    if (field->dbsOffs - base != field->appOffs) attr &= ~dbFieldDescriptor::OneToOneMapped;
    if (field->indexType & (dbHashed | dbIndexed)) {
      // Indexed or hashed fields cannot be array components; both lists are built at the front.
      CLASS_ASSERT(!(field->attr & dbFieldDescriptor::ComponentOfArray));
      if (field->indexType & dbHashed) {
        field->nextHashedField = hashedFields;
        hashedFields = field;
      }
      if (field->indexType & dbIndexed) {
        field->nextIndexedField = indexedFields;
        indexedFields = field;
      }
    }
    field = field->next;
  } while (field != first);
  return offs;
}

// ---------------------------------------------------------------------------
// Record images

namespace {

// Bytes a record gives the text that the pointer at `app` names (null: an
// empty text), its NUL included.
size_t storedTextSize(const uint8_t* app) {
  const char* text;
  std::memcpy(&text, app, sizeof text);
  return text != nullptr ? std::strlen(text) + 1 : 1;
}

// Bytes of the variable part that `first`'s list needs for the object at `app`,
// added to `size` (which is the end of what is laid out so far).
size_t sizeOfList(dbFieldDescriptor* first, const uint8_t* app, size_t size) {
  forEachField(first, [&](dbFieldDescriptor* fd) {
    if (fd->isMethod()) return;
    const uint8_t* src = app + fd->appOffs;
    switch (fd->type) {
      case dbField::tpString:
        size += storedTextSize(src);
        break;
      case dbField::tpArray: {
        auto* arr = reinterpret_cast<const dbAnyArray*>(src);
        dbFieldDescriptor* elem = fd->components;
        size = alignUp(size, elem->alignment) + arr->length() * elem->dbsSize;
        // Only elements that hold texts or arrays add variable bytes of their own beyond their
        // slots.
        if (elem->attr & dbFieldDescriptor::HasArrayComponents || elem->type == dbField::tpString) {
          auto* items = static_cast<const uint8_t*>(arr->base());
          for (size_t i = 0; i < arr->length(); i++) size = sizeOfList(elem, items + i * elem->appSize, size);
        }
        break;
      }
      case dbField::tpStructure:
        size = sizeOfList(fd->components, src, size);
        break;
      default:
        break;
    }
  });
  return size;
}

// Stores the text that the pointer at `app` names (null: an empty text) with
// its NUL at `end` of record `rec`, and its {size, offs} pair, counted from
// `base`, at `dst`.
void storeText(uint8_t* rec, size_t base, uint8_t* dst, const uint8_t* app, size_t& end) {
  const char* text;
  std::memcpy(&text, app, sizeof text);
  size_t len = text != nullptr ? std::strlen(text) : 0;
  if (len != 0) std::memcpy(rec + end, text, len);
  rec[end + len] = 0;
  dbVarying v{static_cast<uint32_t>(len + 1), static_cast<uint32_t>(end - base)};
  std::memcpy(dst, &v, sizeof v);
  end += len + 1;
}

// Stores the list at `first` of the object at `app` into record `rec`;
// `base` is where the structure holding the list starts (the record, or an
// array element), `end` the end of the variable part so far.
void storeList(dbFieldDescriptor* first, uint8_t* rec, size_t base, const uint8_t* app, size_t& end) {
  forEachField(first, [&](dbFieldDescriptor* fd) {
    if (fd->isMethod()) return;
    uint8_t* dst = rec + base + fd->dbsOffs;
    const uint8_t* src = app + fd->appOffs;
    switch (fd->type) {
      case dbField::tpString:
        storeText(rec, base, dst, src, end);
        break;
      case dbField::tpArray: {
        auto* arr = reinterpret_cast<const dbAnyArray*>(src);
        dbFieldDescriptor* elem = fd->components;
        size_t aligned = alignUp(end, elem->alignment);
        // Padding before the element block is zeroed, so stored bytes do not depend on earlier
        // memory contents.
        std::memset(rec + end, 0, aligned - end);
        end = aligned;
        size_t n = arr->length();
        dbVarying v{static_cast<uint32_t>(n), static_cast<uint32_t>(end - base)};
        std::memcpy(dst, &v, sizeof v);
        size_t start = end;
        // end moves past all element slots before any element is stored, so the elements' own
        // texts and arrays follow the whole block.
        end += n * elem->dbsSize;
        auto* items = static_cast<const uint8_t*>(arr->base());
        if (n == 0) break;
        // A one-to-one array has the same layout in both places, so all elements are copied in a
        // single move.
        if (fd->attr & dbFieldDescriptor::OneToOneMapped) {
          std::memcpy(rec + start, items, n * elem->dbsSize);
        } else {
          std::memset(rec + start, 0, n * elem->dbsSize);
          for (size_t i = 0; i < n; i++)
            storeList(elem, rec, start + i * elem->dbsSize, items + i * elem->appSize, end);
        }
        break;
      }
      case dbField::tpStructure:
        // Components of a structure carry offsets within the enclosing base, so the base is passed
        // on unchanged while the object pointer moves to the structure.
        storeList(fd->components, rec, base, src, end);
        break;
      default:
        // Scalars, references and raw bytes are copied at their stored size, which equals their
        // application size.
        std::memcpy(dst, src, fd->dbsSize);
        break;
    }
  });
}

bool fetchList(dbFieldDescriptor* first, uint8_t* app, const uint8_t* rec, size_t recSize, size_t base);

// One field of a list (see fetchList); false when its stored bytes leave the record.
bool fetchField(dbFieldDescriptor* fd, uint8_t* app, const uint8_t* rec, size_t recSize, size_t base) {
  uint8_t* dst = app + fd->appOffs;
  const uint8_t* src = rec + base + fd->dbsOffs;
  // A structure's bytes are checked component by component instead.
  if (fd->type != dbField::tpStructure && base + fd->dbsOffs + fd->dbsSize > recSize) return false;
  switch (fd->type) {
    case dbField::tpString: {
      dbVarying v;
      std::memcpy(&v, src, sizeof v);
      const char* s = "";
      bool ok = true;
      // A text must have a nonzero size, lie inside the record and end with a NUL; otherwise the
      // object gets "" and the fetch fails. A good text points into the record and lives only as
      // long as its bytes.
      if (v.size == 0 || base + v.offs + uint64_t(v.size) > recSize || rec[base + v.offs + v.size - 1] != 0) {
        ok = false;
      } else {
        s = reinterpret_cast<const char*>(rec + base + v.offs);
      }
      std::memcpy(dst, &s, sizeof s);
      return ok;
    }
    case dbField::tpArray: {
      dbVarying v;
      std::memcpy(&v, src, sizeof v);
      auto* arr = reinterpret_cast<dbAnyArray*>(dst);
      dbFieldDescriptor* elem = fd->components;
      // Elements shown in place are read as the application's type: they
      // must lie where that type may (a record stores them so).
      bool inPlace = (fd->attr & dbFieldDescriptor::OneToOneMapped) != 0;
      uintptr_t at = reinterpret_cast<uintptr_t>(rec) + base + v.offs;
      if (base + v.offs + uint64_t(v.size) * elem->dbsSize > recSize ||
          (inPlace && v.size != 0 && (at & (elem->appAlignment - 1)) != 0)) {
        fd->arrayAllocator(arr, nullptr, 0, elem->appSize);
        return false;
      }
      if (inPlace) {
        // The array views the record's bytes in place; nothing is copied.
        fd->arrayAllocator(arr, v.size != 0 ? rec + base + v.offs : nullptr, v.size, elem->appSize);
        return true;
      }
      // Otherwise the array gets zeroed owned elements, each fetched from its stored slot; the
      // loop stops at the first bad element, leaving the rest zeroed.
      fd->arrayAllocator(arr, nullptr, v.size, elem->appSize);
      auto* items = static_cast<uint8_t*>(arr->ownedElements());
      bool ok = true;
      for (size_t i = 0; i < v.size && ok; i++) {
        ok = fetchList(elem, items + i * elem->appSize, rec, recSize, base + v.offs + i * elem->dbsSize);
      }
      return ok;
    }
    case dbField::tpStructure:
      return fetchList(fd->components, dst, rec, recSize, base);
    default:
      std::memcpy(dst, src, fd->dbsSize);
      return true;
  }
}

// Reads the list at `first` of a record (`base`: where the structure holding
// it starts) into the object at `app`, stopping at the first field whose
// stored bytes leave the record.
bool fetchList(dbFieldDescriptor* first, uint8_t* app, const uint8_t* rec, size_t recSize, size_t base) {
  dbFieldDescriptor* fd = first;
  if (fd == nullptr) return true;
  do {
    if (fd->isMethod()) break;  // method fields end the data fields
    if (!fetchField(fd, app, rec, recSize, base)) return false;
    fd = fd->next;
  } while (fd != first);
  return true;
}

// Adds the steps of the list at `first` (whose structure starts at `appBase`
// in the object) to `plan`; `end` becomes the end of the fixed bytes read.
void planList(dbFieldDescriptor* first, size_t appBase, std::vector<dbTableDescriptor::FetchStep>& plan,
              size_t& end) {
  dbFieldDescriptor* fd = first;
  if (fd == nullptr) return;
  do {
    if (fd->isMethod()) break;
    using Step = dbTableDescriptor::FetchStep;
    Step step{uint32_t(fd->dbsOffs), uint32_t(appBase + fd->appOffs), uint32_t(fd->dbsSize), Step::Copy, fd};
    switch (fd->type) {
      case dbField::tpString:
        step.kind = Step::String;
        break;
      case dbField::tpArray:
        step.kind = Step::Field;
        step.appOffs = uint32_t(appBase);
        break;
      case dbField::tpStructure:
        planList(fd->components, appBase + fd->appOffs, plan, end);
        fd = fd->next;
        continue;
      default:
        break;
    }
    end = std::max(end, size_t(fd->dbsOffs) + fd->dbsSize);
    Step* last = plan.empty() ? nullptr : &plan.back();
    // Example: int4 fields at stored 12/object 0 and stored 16/object 4 merge into one 8-byte Copy
    // step.
    if (step.kind == Step::Copy && last != nullptr && last->kind == Step::Copy &&
        last->dbsOffs + last->size == step.dbsOffs && last->appOffs + last->size == step.appOffs) {
      last->size += step.size;  // adjacent in both layouts: one block
    } else {
      plan.push_back(step);
    }
    fd = fd->next;
  } while (fd != first);
}

template <size_t N>
void copyBytes(uint8_t* dst, const uint8_t* src) {
  std::memcpy(dst, src, N);
}

// A block of a plan's Copy step: the common sizes as single moves.
void copyBlock(uint8_t* dst, const uint8_t* src, size_t size) {
  switch (size) {
    case 1:
      copyBytes<1>(dst, src);
      break;
    case 2:
      copyBytes<2>(dst, src);
      break;
    case 4:
      copyBytes<4>(dst, src);
      break;
    case 8:
      copyBytes<8>(dst, src);
      break;
    default:
      std::memcpy(dst, src, size);
      break;
  }
}

// True when the list at `first` holds no array, at any depth: its plan
// then describes every stored byte the field-by-field store writes.
bool withoutArrays(dbFieldDescriptor* first) {
  // Texts do not count: the plan's String steps cover them.
  bool none = true;
  forEachField(first, [&](dbFieldDescriptor* fd) {
    if (fd->type == dbField::tpArray || (fd->type == dbField::tpStructure && !withoutArrays(fd->components)))
      none = false;
  });
  return none;
}


}  // namespace

void dbTableDescriptor::buildFetchPlan() {
  // fetchPlanEnd starts at the header size, so the fast fetch path always requires the whole
  // header.
  fetchPlan.clear();
  fetchPlanEnd = recordHeaderSize;
  planList(columns, 0, fetchPlan, fetchPlanEnd);
  // The plan-driven store treats every non-Copy step as a text, so it is used only when no array
  // step exists.
  storeByPlan = withoutArrays(columns);
}

// Without arrays the only variable bytes are texts, each of which is unaligned. Example: fixedSize
// 24, a text "ab" and a null text give 24 + 3 + 1 = 28.
size_t dbTableDescriptor::columnsRecordSize(const void* obj) const {
  auto* app = static_cast<const uint8_t*>(obj);
  if (!storeByPlan) return sizeOfList(columns, app, fixedSize);
  size_t size = fixedSize;
  for (const FetchStep& s : fetchPlan) {
    if (s.kind == FetchStep::String) size += storedTextSize(app + s.appOffs);
  }
  return size;
}

void dbTableDescriptor::storeRecordFields(uint8_t* record, const void* obj) const {
  // The header is not touched here. The record must hold at least columnsRecordSize bytes, as the
  // variable part is written from fixedSize onward.
  std::memset(record + recordHeaderSize, 0, fixedSize - recordHeaderSize);
  auto* app = static_cast<const uint8_t*>(obj);
  size_t end = fixedSize;
  if (!storeByPlan) {
    if (columns != nullptr) storeList(columns, record, 0, app, end);
    return;
  }
  // The fetch plan read backwards: the same blocks and texts, without a walk
  // of the descriptors and a switch on every field's type.
  for (const FetchStep& s : fetchPlan) {
    uint8_t* dst = record + s.dbsOffs;
    const uint8_t* src = app + s.appOffs;
    if (s.kind == FetchStep::Copy) {
      copyBlock(dst, src, s.size);
    } else {
      storeText(record, 0, dst, src, end);
    }
  }
}

bool dbTableDescriptor::fetchRecordFields(void* obj, const uint8_t* record) const {
  size_t size = recordSize(record);
  auto* app = static_cast<uint8_t*>(obj);
  // A record shorter than the plan's fixed bytes goes straight to the field-by-field fetch, which
  // checks each field against the size.
  if (size >= fetchPlanEnd) {
    // Every fixed byte lies inside the record: only the texts are checked.
    // Anything amiss is left to the field-by-field copy, which stops where
    // it always has.
    bool ok = true;
    for (const FetchStep& s : fetchPlan) {
      uint8_t* dst = app + s.appOffs;
      const uint8_t* src = record + s.dbsOffs;
      switch (s.kind) {
        case FetchStep::Copy:
          copyBlock(dst, src, s.size);
          continue;
        case FetchStep::String: {
          dbVarying v;
          std::memcpy(&v, src, sizeof v);
          if (v.size == 0 || v.offs + uint64_t(v.size) > size || record[v.offs + v.size - 1] != 0) {
            ok = false;
            break;
          }
          const char* text = reinterpret_cast<const char*>(record + v.offs);
          std::memcpy(dst, &text, sizeof text);
          continue;
        }
        default:
          // Array steps are fetched as full fields with base 0, since top-level and flattened
          // offsets are absolute in the record.
          ok = fetchField(s.field, dst, record, size, 0);
          break;
      }
      if (!ok) break;
    }
    if (ok) return true;
  }
  // Also reached after a failed fast pass; it starts over from the first field and gives the
  // result.
  return fetchList(columns, app, record, size, 0);
}

void engine::fetchComponents(dbFieldDescriptor* first, void* obj, const uint8_t* row, size_t size) {
  // The structure's own offsets are in place in the record; its application
  // offsets count from the structure, so the list is fetched as a whole.
  fetchList(first, static_cast<uint8_t*>(obj), row, size, 0);
}

// ---------------------------------------------------------------------------
// The Metatable

namespace {

// The constructor sets only the stored alignment; each meta helper also sets appAlignment, which
// the layout of the object size uses.
std::unique_ptr<dbFieldDescriptor> metaScalar(const char* name, int type, size_t size) {
  auto fd = std::make_unique<dbFieldDescriptor>(name, 0, size, 0);
  fd->appAlignment = size;
  engine::describeScalar(fd.get(), type);
  return fd;
}
std::unique_ptr<dbFieldDescriptor> metaString(const char* name) {
  auto fd = std::make_unique<dbFieldDescriptor>(name, 0, sizeof(const char*), 0);
  fd->appAlignment = alignof(const char*);
  engine::describeString(fd.get());
  return fd;
}
std::unique_ptr<dbFieldDescriptor> metaOid(const char* name) {
  auto fd = std::make_unique<dbFieldDescriptor>(name, 0, sizeof(oid_t), 0);
  fd->appAlignment = alignof(oid_t);
  engine::describeReference(fd.get(), "", nullptr);
  return fd;
}

// Application image of a Metatable row and of one of its field entries.
struct MetaFieldImage {
  const char* name;
  const char* tableName;
  const char* inverse;
  int32_t type, offset, size;
  oid_t hashTable, tTree;
};
struct MetaTableImage {
  const char* name;
  dbArray<MetaFieldImage> fields;
  int32_t fixedSize, nRows, nColumns;
  oid_t firstRow, lastRow;
};

dbFieldList describeMetatable() {
  dbFieldList entry;
  auto add = [](dbFieldList& list, std::unique_ptr<dbFieldDescriptor> fd, size_t offs) {
    fd->appOffs = static_cast<int>(offs);
    list.push_back(std::move(fd));
  };
  add(entry, metaString("name"), offsetof(MetaFieldImage, name));
  add(entry, metaString("tableName"), offsetof(MetaFieldImage, tableName));
  add(entry, metaString("inverse"), offsetof(MetaFieldImage, inverse));
  add(entry, metaScalar("type", dbField::tpInt4, 4), offsetof(MetaFieldImage, type));
  add(entry, metaScalar("offset", dbField::tpInt4, 4), offsetof(MetaFieldImage, offset));
  add(entry, metaScalar("size", dbField::tpInt4, 4), offsetof(MetaFieldImage, size));
  add(entry, metaOid("hashTable"), offsetof(MetaFieldImage, hashTable));
  add(entry, metaOid("tTree"), offsetof(MetaFieldImage, tTree));
  // The element's application size is sizeof(MetaFieldImage), the stride between entries in the
  // object's array.
  auto element = std::make_unique<dbFieldDescriptor>("[]", 0, sizeof(MetaFieldImage), 0);
  element->appAlignment = alignof(MetaFieldImage);
  engine::describeStructure(element.get(), std::move(entry));
  auto fields = std::make_unique<dbFieldDescriptor>("fields", 0, sizeof(dbArray<MetaFieldImage>), 0);
  fields->appAlignment = alignof(dbArray<MetaFieldImage>);
  engine::describeArray(fields.get(), std::move(element));

  dbFieldList row;
  add(row, metaString("name"), offsetof(MetaTableImage, name));
  add(row, std::move(fields), offsetof(MetaTableImage, fields));
  add(row, metaScalar("fixedSize", dbField::tpInt4, 4), offsetof(MetaTableImage, fixedSize));
  add(row, metaScalar("nRows", dbField::tpInt4, 4), offsetof(MetaTableImage, nRows));
  add(row, metaScalar("nColumns", dbField::tpInt4, 4), offsetof(MetaTableImage, nColumns));
  add(row, metaOid("firstRow"), offsetof(MetaTableImage, firstRow));
  add(row, metaOid("lastRow"), offsetof(MetaTableImage, lastRow));
  return row;
}

}  // namespace

dbTableDescriptor& dbMetatableDescriptor() {
  // Not on the chain of declared classes: the engine lays the Metatable out itself.
  static dbTableDescriptor* meta = [] {
    static dbTableDescriptor table("Metatable", nullptr, sizeof(MetaTableImage), &describeMetatable);
    table.unlinkFromChain();
    return &table;
  }();
  return *meta;
}
