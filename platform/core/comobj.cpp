// Late-bound automation objects.
#include "platform/core/comobj.h"

#include <cmath>
#include <map>
#include <mutex>

namespace {

// Every conversion with no result ends here; being noreturn, a switch case may end with it and
// need no return.
[[noreturn]] void Mismatch() {
  throw EOleSysError("Type mismatch", DISP_E_TYPEMISMATCH);
}

// Keys are upper-cased on both register and lookup, so identifiers match without regard to case;
// the mutex serialises registering, unregistering and creating.
struct ServerTable {
  std::mutex lock;
  std::map<AnsiString, TOleServerFactory> byProgID;  // upper-cased identifier
};

ServerTable& Servers() {
  // Built on first use, so a registration made from another static initialiser still finds the
  // table ready.
  static ServerTable table;
  return table;
}

// A number as the class library writes a floating-point value: up to 15
// significant digits, no exponent for ordinary magnitudes.
AnsiString FloatText(double v) {
  // Whole finite values below 1e15 in magnitude print as integers, so 3.0 gives "3"; others,
  // including infinities and NaN, go through %.15G, so 0.1 gives "0.1".
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return IntToStr(static_cast<int64_t>(v));
  return Format("%.15G", v);
}

}  // namespace

Variant::Variant(bool v) : type_(varBoolean), bool_(v) {}
Variant::Variant(int v) : type_(varInteger), int_(v) {}
Variant::Variant(double v) : type_(varDouble), double_(v) {}
// A null pointer gives an empty text rather than a failed construction.
Variant::Variant(const char* v) : type_(varString), string_(std::make_shared<const AnsiString>(v ? v : "")) {}
Variant::Variant(AnsiString v)
    : type_(varString), string_(std::make_shared<const AnsiString>(std::move(v))) {}
// A null object gives an empty variant, so AsDispatch on it raises a type mismatch.
Variant::Variant(std::shared_ptr<IDispatchObject> v)
    : type_(v ? varDispatch : varEmpty), dispatch_(std::move(v)) {}

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::Date(TDateTime d) {
  Variant v(d);
  v.type_ = varDate;
  return v;
}

Variant Variant::Error(uint32_t code) {
  Variant v;
  v.type_ = varError;
  v.error_ = code;
  return v;
}

Variant Variant::Int64(int64_t i) {
  Variant v;
  v.type_ = varInt64;
  v.int_ = i;
  return v;
}

Variant Variant::SparseArray2D(int lo1, int hi1, int lo2, int hi2) {
  return NewArray2D(lo1, hi1, lo2, hi2, true);
}

Variant Variant::Array2D(int lo1, int hi1, int lo2, int hi2) {
  return NewArray2D(lo1, hi1, lo2, hi2, false);
}

Variant Variant::NewArray2D(int lo1, int hi1, int lo2, int hi2, bool sparse) {
  // Counted in 64 bits, so that no bound can overflow; more elements than an
  // int counts are no array this system makes.
  const int64_t count1 = int64_t(hi1) - lo1 + 1, count2 = int64_t(hi2) - lo2 + 1;
  // A count of 0 (hi one below lo) is an empty dimension; below that the bounds are rejected.
  // 1..1000 by 1..1000 is 1,000,000 elements and passes; 1..100000 by 1..100000 is 10^10 and
  // throws.
  if (count1 < 0 || count2 < 0 || count1 * count2 > INT32_MAX)
    throw EOleSysError("Invalid array bounds", DISP_E_TYPEMISMATCH);
  Variant v;
  v.type_ = varArray;
  v.array_ = std::make_shared<Array>();
  *v.array_ = Array{lo1, hi1, lo2, hi2, sparse, {}, {}};
  // A dense array holds every element; a sparse one only those put.
  if (!sparse) v.array_->items.resize(static_cast<size_t>(count1 * count2));
  return v;
}

const AnsiString& Variant::TextRef() const {
  static const AnsiString empty;
  // Any other kind, or a text variant without its pointer, reads as the shared static empty text,
  // so the reference outlives the call.
  return type_ == varString && string_ ? *string_ : empty;
}

AnsiString Variant::AsString() const {
  switch (type_) {
    case varEmpty:
    case varNull:
      return AnsiString();
    case varBoolean:
      return bool_ ? "True" : "False";
    case varInteger:
    case varInt64:
      return IntToStr(int_);
    case varDouble:
      return FloatText(double_);
    case varDate:
      // A time of no day shows the time alone, a midnight the date alone.
      if (std::trunc(double_) == 0) return FormatDateTime("h:nn:ss", double_);
      return FormatDateTime(double_ == std::trunc(double_) ? "m/d/yyyy" : "m/d/yyyy h:nn:ss", double_);
    case varString:
      return *string_;
    default:
      Mismatch();
  }
}

int32_t Variant::AsInteger() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varBoolean:
      // True converts to -1, all bits set, not 1.
      return bool_ ? -1 : 0;
    case varInteger:
      return static_cast<int32_t>(int_);
    case varInt64:
      // 3000000000 held as 64 bits has no 32-bit value and raises a mismatch rather than wrapping.
      if (int_ < INT32_MIN || int_ > INT32_MAX) Mismatch();
      return static_cast<int32_t>(int_);
    case varDouble:
    case varDate: {
      // The range is checked on the rounded value: 2147483647.6 rounds past it.
      const double rounded = std::nearbyint(double_);
      if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) Mismatch();
      return static_cast<int32_t>(rounded);
    }
    case varString:
      try {
        // Surrounding blanks are trimmed before parsing; a text that does not parse as an integer
        // becomes a type mismatch, not a conversion error.
        return StrToInt(Trim(*string_));
      } catch (const EConvertError&) {
        Mismatch();
      }
    default:
      Mismatch();
  }
}

double Variant::AsDouble() const {
  switch (type_) {
    case varDouble:
    case varDate:
      return double_;
    case varInt64:
      return static_cast<double>(int_);
    default:
      // Empty, boolean, integer, text and the remaining kinds all go through AsInteger, so a text
      // is read here only as an integer and null raises a mismatch.
      return AsInteger();
  }
}

bool Variant::AsBoolean() const {
  if (type_ == varBoolean) return bool_;
  // "true" or "FALSE" in any case are read as words; any other text falls through to the numeric
  // conversion.
  if (type_ == varString) {
    if (SameText(*string_, "True")) return true;
    if (SameText(*string_, "False")) return false;
  }
  return AsDouble() != 0;
}

std::shared_ptr<IDispatchObject> Variant::AsDispatch() const {
  if (type_ != varDispatch) Mismatch();
  return dispatch_;
}

size_t Variant::Index(int i, int j) const {
  if (type_ != varArray) Mismatch();
  const Array& a = *array_;
  if (i < a.lo1 || i > a.hi1 || j < a.lo2 || j > a.hi2)
    throw EOleSysError("Variant array index out of bounds", DISP_E_TYPEMISMATCH);
  // Row-major offset with 64-bit differences: for bounds 1..3 by 0..4 the width is 5, and (2,3)
  // gives (2-1)*5 + 3 = 8.
  return static_cast<size_t>(int64_t(i) - a.lo1) * static_cast<size_t>(int64_t(a.hi2) - a.lo2 + 1) +
         static_cast<size_t>(int64_t(j) - a.lo2);
}

int Variant::LowBound(int dim) const {
  if (type_ != varArray || dim < 1 || dim > 2) Mismatch();
  return dim == 1 ? array_->lo1 : array_->lo2;
}

int Variant::HighBound(int dim) const {
  if (type_ != varArray || dim < 1 || dim > 2) Mismatch();
  return dim == 1 ? array_->hi1 : array_->hi2;
}

const Variant& Variant::Element(int i, int j) const {
  const size_t at = Index(i, j);
  if (!array_->sparse) return array_->items[at];
  // A sparse element never set, or set to empty, reads as this one static empty variant.
  static const Variant kEmpty;
  auto it = array_->held.find(at);
  return it == array_->held.end() ? kEmpty : it->second;
}

void Variant::SetElement(int i, int j, const Variant& value) {
  size_t at = Index(i, j);
  // Arrays are values: a shared one is copied before it changes.
  if (array_.use_count() > 1) array_ = std::make_shared<Array>(*array_);
  if (!array_->sparse)
    array_->items[at] = value;
  else if (value.IsEmpty())
    array_->held.erase(at);
  else
    array_->held[at] = value;
}

void Variant::ForEachElement(const std::function<void(int i, int j, const Variant& value)>& visit) const {
  if (type_ != varArray) Mismatch();
  const Array& a = *array_;
  // With zero columns the width is 0, but then no element exists, so neither loop divides by it.
  const size_t width = static_cast<size_t>(int64_t(a.hi2) - a.lo2 + 1);
  auto at = [&](size_t index, const Variant& v) {
    // The offset is split back into its indices: width 5, lo1 1, lo2 0 and offset 8 give (2,3).
    if (!v.IsEmpty())
      visit(static_cast<int>(a.lo1 + int64_t(index / width)),
            static_cast<int>(a.lo2 + int64_t(index % width)), v);
  };
  if (a.sparse) {
    // The map is ordered by offset, so sparse elements are visited row by row like dense ones.
    for (const auto& [index, v] : a.held) at(index, v);
  } else {
    for (size_t index = 0; index < a.items.size(); ++index) at(index, a.items[index]);
  }
}

Variant Variant::Get(const AnsiString& Member) const {
  return Get(Member, TOleArgs{});
}

Variant Variant::Get(const AnsiString& Member, const TOleArgs& Args) const {
  // Both flags are passed, so the server decides whether the name is a method or a property.
  return AsDispatch()->Invoke(Member, static_cast<TInvokeKind>(DISPATCH_METHOD | DISPATCH_PROPERTYGET), Args);
}

void Variant::Put(const AnsiString& Member, const Variant& Value) const {
  Put(Member, Value, TOleArgs{});
}

void Variant::Put(const AnsiString& Member, const Variant& Value, const TOleArgs& Index) const {
  TOleArgs args = Index;
  // The value goes after the index arguments: Put("Cells", v, {1, 2}) passes 1, 2, v.
  args.emplace_back(Value);
  AsDispatch()->Invoke(Member, DISPATCH_PROPERTYPUT, args);
}

void RaiseUnknownName(const AnsiString& Member) {
  throw EOleSysError("Unknown name \"" + Member + "\"", DISP_E_UNKNOWNNAME);
}

void RegisterOleServer(const AnsiString& ProgID, TOleServerFactory Factory) {
  ServerTable& t = Servers();
  std::lock_guard<std::mutex> guard(t.lock);
  // A second registration under the same identifier, in any case, replaces the first.
  t.byProgID[UpperCase(ProgID)] = std::move(Factory);
}

void UnregisterOleServer(const AnsiString& ProgID) {
  ServerTable& t = Servers();
  std::lock_guard<std::mutex> guard(t.lock);
  // An identifier that was never registered is ignored.
  t.byProgID.erase(UpperCase(ProgID));
}

Variant CreateOleObject(const AnsiString& ClassName) {
  TOleServerFactory factory;
  {
    ServerTable& t = Servers();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byProgID.find(UpperCase(ClassName));
    if (it == t.byProgID.end()) throw EOleSysError("Invalid class string", CO_E_CLASSSTRING);
    // The factory is copied out and called after the lock is released, so a factory that itself
    // registers or creates objects does not block on the same mutex.
    factory = it->second;
  }
  // An empty factory and a factory returning null fail alike.
  std::shared_ptr<IDispatchObject> object = factory ? factory() : nullptr;
  if (!object) throw EOleSysError("Server execution failed", 0x80080005u);
  return Variant(std::move(object));
}
