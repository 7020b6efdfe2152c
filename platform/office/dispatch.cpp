/*
 * Finds the arguments of a member call and raises the failures a server reports: unnamed arguments
 * are counted by position, named ones are matched without case, and a missing one raises
 * DISP_E_PARAMNOTFOUND.
 */
#include "platform/office/dispatch.h"

namespace office {

constexpr uint32_t DISP_E_PARAMNOTFOUND = 0x80020004u;

bool IsMember(const AnsiString& member, const char* name) {
  return SameText(member, name);
}

const Variant* TCallArgs::Find(size_t position, const char* name) const {
  size_t positional = 0;
  for (const TOleArg& a : args_) {
    if (a.Name.empty()) {
      // Only unnamed arguments advance the count, so with (Foo:=1, A, B) position 1 finds B; the
      // first argument in order that matches either way wins.
      if (positional++ == position) return &a.Value;
    } else if (SameText(a.Name, name)) {
      return &a.Value;
    }
  }
  return nullptr;
}

const Variant& TCallArgs::Need(size_t position, const char* name) const {
  const Variant* v = Find(position, name);
  if (!v) throw EOleSysError(AnsiString("Parameter not found: ") + name, DISP_E_PARAMNOTFOUND);
  return *v;
}

const Variant& TCallArgs::PutValue() const {
  if (args_.empty()) throw EOleSysError("Parameter not found: value", DISP_E_PARAMNOTFOUND);
  // The last argument, named or not, is taken as the put value.
  return args_.back().Value;
}

void Fail(const AnsiString& source, const AnsiString& message) {
  throw EOleException(message, source);
}

}  // namespace office
