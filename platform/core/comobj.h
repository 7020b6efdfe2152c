// Late-bound automation objects of the class library: variants that hold a
// number, a text, a date, an array or an automation object, member calls by
// name (property get, property put, method) with positional and named
// arguments, and the creation of an object from its programmatic
// identifier.
//
// There is no system registry of automation servers here: a server is a
// factory registered under its programmatic identifiers (compared without
// case) by whoever provides it. Creating an object whose identifier is not
// registered fails as it does where the identifier is unknown to the
// system: EOleSysError "Invalid class string" (CO_E_CLASSSTRING).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/sysutils.h"

// HRESULT codes that callers and servers meet.
constexpr uint32_t CO_E_CLASSSTRING = 0x800401F3u;
constexpr uint32_t DISP_E_UNKNOWNNAME = 0x80020006u;
constexpr uint32_t DISP_E_BADPARAMCOUNT = 0x8002000Eu;
constexpr uint32_t DISP_E_TYPEMISMATCH = 0x80020005u;
constexpr uint32_t DISP_E_EXCEPTION = 0x80020009u;

class EOleError : public Exception {
 public:
  using Exception::Exception;
};

// A failure of the automation system itself, with its HRESULT.
class EOleSysError : public EOleError {
 public:
  EOleSysError(AnsiString message, uint32_t code) : EOleError(std::move(message)), ErrorCode(code) {}
  uint32_t ErrorCode;
};

// An exception that a server raised inside a member call.
class EOleException : public EOleSysError {
 public:
  EOleException(AnsiString message, AnsiString source)
      : EOleSysError(std::move(message), DISP_E_EXCEPTION), Source(std::move(source)) {}
  AnsiString Source;
};

enum TVarType {
  varEmpty,
  varNull,
  varBoolean,
  varInteger,
  varDouble,
  varDate,
  varString,
  varDispatch,
  varError,
  varArray,
  varInt64
};

class IDispatchObject;
class Variant;

struct TOleArg;
using TOleArgs = std::vector<TOleArg>;

enum TInvokeKind { DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4 };

class Variant {
 public:
  Variant() = default;
  Variant(bool v);         // NOLINT: variants convert from their values as in the class library
  Variant(int v);          // NOLINT
  Variant(double v);       // NOLINT
  Variant(const char* v);  // NOLINT
  Variant(AnsiString v);   // NOLINT
  Variant(std::shared_ptr<IDispatchObject> v);  // NOLINT
  static Variant Null();
  static Variant Date(TDateTime v);
  static Variant Error(uint32_t code);
  // A whole number of 64 bits, every digit kept.
  static Variant Int64(int64_t v);
  // A two-dimensional array with the given inclusive bounds; elements start empty.
  static Variant Array2D(int lo1, int hi1, int lo2, int hi2);
  // The same, holding only the elements that are set: it costs what it
  // holds, whatever its bounds, for a few values spread over a wide area.
  static Variant SparseArray2D(int lo1, int hi1, int lo2, int hi2);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return type_ == varArray; }
  // The code of an error value (0 for any other kind).
  uint32_t ErrorCode() const { return type_ == varError ? error_ : 0; }

  // Conversions as the class library makes them; EOleSysError
  // (DISP_E_TYPEMISMATCH) where there is none.
  AnsiString AsString() const;
  // A text variant's text itself, shared by its copies (an empty text for
  // any other kind): read without copying it.
  const AnsiString& TextRef() const;
  int32_t AsInteger() const;
  double AsDouble() const;
  bool AsBoolean() const;
  std::shared_ptr<IDispatchObject> AsDispatch() const;

  // Array bounds of dimension 1 or 2, and elements (copies share nothing).
  int LowBound(int dim) const;
  int HighBound(int dim) const;
  const Variant& Element(int i, int j) const;
  void SetElement(int i, int j, const Variant& value);
  // Visits every element that is not empty, row by row, so that reading a
  // sparse array costs what it holds.
  void ForEachElement(const std::function<void(int i, int j, const Variant& value)>& visit) const;

  // Late-bound member calls on a dispatch variant. Get reads a property or
  // calls a method (as "a.Member(args)" does); Put writes a property.
  Variant Get(const AnsiString& Member) const;
  Variant Get(const AnsiString& Member, const TOleArgs& Args) const;
  void Put(const AnsiString& Member, const Variant& Value) const;
  void Put(const AnsiString& Member, const Variant& Value, const TOleArgs& Index) const;

 private:
  static Variant NewArray2D(int lo1, int hi1, int lo2, int hi2, bool sparse);
  struct Array {
    int lo1 = 0, hi1 = -1, lo2 = 0, hi2 = -1;
    bool sparse = false;
    std::vector<Variant> items;
    std::map<size_t, Variant> held;  // a sparse array's elements, by index
  };
  TVarType type_ = varEmpty;
  bool bool_ = false;
  int64_t int_ = 0;
  double double_ = 0;
  uint32_t error_ = 0;
  // Shared by copies: a text in many cells is held once.
  std::shared_ptr<const AnsiString> string_;
  std::shared_ptr<IDispatchObject> dispatch_;
  std::shared_ptr<Array> array_;
  size_t Index(int i, int j) const;
};

// One argument of a member call; a name makes it a named argument.
struct TOleArg {
  TOleArg(const Variant& value) : Value(value) {}  // NOLINT: positional arguments read as plain values
  TOleArg(AnsiString name, const Variant& value) : Name(std::move(name)), Value(value) {}
  AnsiString Name;
  Variant Value;
};

// What a server object implements: one entry for every member call.
class IDispatchObject {
 public:
  virtual ~IDispatchObject() = default;
  virtual Variant Invoke(const AnsiString& Member, TInvokeKind Kind, const TOleArgs& Args) = 0;
};

// For servers: the failure of a member they do not have.
[[noreturn]] void RaiseUnknownName(const AnsiString& Member);

using TOleServerFactory = std::function<std::shared_ptr<IDispatchObject>()>;
void RegisterOleServer(const AnsiString& ProgID, TOleServerFactory Factory);
void UnregisterOleServer(const AnsiString& ProgID);

// A new object of the server registered under ClassName.
Variant CreateOleObject(const AnsiString& ClassName);
