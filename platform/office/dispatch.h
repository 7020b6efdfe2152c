// What every in-process automation server here shares: member names compared
// without case, arguments found by position or by name, and the failures a
// server raises inside a member call.
#pragma once

#include <memory>

#include "platform/core/comobj.h"

namespace office {

bool IsMember(const AnsiString& member, const char* name);

// The arguments of one member call. A property put carries its value last.
class TCallArgs {
 public:
  explicit TCallArgs(const TOleArgs& args) : args_(args) {}
  // The argument at a 0-based position among the positional ones, or the
  // named one; nullptr when the call has neither.
  const Variant* Find(size_t position, const char* name) const;
  // The same, raising when the caller left it out.
  const Variant& Need(size_t position, const char* name) const;
  // The value of a property put.
  const Variant& PutValue() const;
  bool Empty() const { return args_.empty(); }

 private:
  const TOleArgs& args_;
};

// A failure inside a server's member, as automation reports it.
[[noreturn]] void Fail(const AnsiString& source, const AnsiString& message);

template <class T, class... A>
Variant NewObject(A&&... args) {
  return Variant(std::shared_ptr<IDispatchObject>(std::make_shared<T>(std::forward<A>(args)...)));
}

}  // namespace office
