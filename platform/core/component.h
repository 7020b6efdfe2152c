// Root object and the owner mechanism of components. A component handed an
// owner on construction belongs to it: the owner destroys what it owns when it
// is destroyed itself, and a component destroyed earlier leaves its owner's
// list first, so nothing is freed twice and nothing is left dangling.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/sysutils.h"

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  // The class name as written in the source, without namespaces ("TTimer").
  AnsiString ClassName() const;
};

// The common event signature: the sender alone.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

class TComponent : public TObject {
 public:
  // Create owned components with `new TFoo(owner)`: the owner takes them over.
  // Components without an owner are held by a std::unique_ptr.
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }

  const AnsiString& Name() const { return name_; }
  // A name must be an identifier and unique (ignoring case) among the owner's
  // components; the empty name is always allowed.
  void SetName(const AnsiString& value);

  int ComponentCount() const { return int(components_.size()); }
  TComponent* Components(int index) const;
  TComponent* FindComponent(const AnsiString& name) const;

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Destroys the owned components, last inserted first. A derived destructor
  // calls this when its components must go while the derived part still exists.
  void DestroyComponents();

 private:
  TComponent* owner_ = nullptr;
  AnsiString name_;
  std::vector<TComponent*> components_;
};
