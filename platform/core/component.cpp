// Root object and the owner mechanism of components.
#include "platform/core/component.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

TObject::~TObject() = default;

AnsiString TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangled buffer is allocated by the runtime and released with std::free; when demangling
  // fails the raw type name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   std::free);
  AnsiString name = status == 0 && demangled ? AnsiString(demangled.get()) : AnsiString(mangled);
  // Keep the last component of a qualified name; template arguments are not expected here.
  size_t colon = name.rfind("::");
  // "platform::TTimer" becomes "TTimer".
  if (colon != AnsiString::npos) name.erase(0, colon + 2);
  return name;
}

namespace {

bool IsIdentifier(const AnsiString& s) {
  if (s.empty()) return false;
  auto first = [](unsigned char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!first(s[0])) return false;
  // The first character must be a letter or underscore, later ones may also be digits: "Button1"
  // passes, "1Button" and names with non-ASCII bytes fail.
  for (unsigned char c : s)
    if (!first(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Owned components go first, then this one leaves its owner's list, so the owner never holds a
  // pointer to a freed component.
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // Clearing owner_ before delete keeps the child's destructor from calling RemoveComponent on
    // this list while it is being emptied.
    last->owner_ = nullptr;
    delete last;  // the owner mechanism: owned components end with their owner
  }
}

void TComponent::SetName(const AnsiString& value) {
  if (value == name_) return;
  if (!value.empty()) {
    if (!IsIdentifier(value)) throw EComponentError("'" + value + "' is not a valid component name");
    if (owner_) {
      TComponent* other = owner_->FindComponent(value);
      // The match is without case, so renaming "button" to "Button" finds this same component and
      // is allowed.
      if (other && other != this) throw EComponentError("A component named " + value + " already exists");
    }
  }
  name_ = value;
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EComponentError(Format("List index out of bounds (%d)", index));
  return components_[size_t(index)];
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
  if (name.empty()) return nullptr;
  const AnsiString key = UpperCase(name);
  for (TComponent* c : components_)
    if (UpperCase(c->name_) == key) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ == this) return;
  // The duplicate check comes before leaving the old owner, so a failed insert leaves the
  // component where it was.
  if (!AComponent->name_.empty() && FindComponent(AComponent->name_))
    throw EComponentError("A component named " + AComponent->name_ + " already exists");
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  components_.push_back(AComponent);
  AComponent->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(components_.begin(), components_.end(), AComponent);
  // A component not in this list is ignored, so the destructor's call is harmless when the owner
  // has already let it go.
  if (it == components_.end()) return;
  components_.erase(it);
  AComponent->owner_ = nullptr;
}
