/*
 * Checks the ownership rules of TComponent. An owner lists the components created with it and
 * destroys them when it is destroyed. It drops a component that is deleted or moved to another
 * owner. It keeps its components' names unique without regard to case. TProbe logs its id from its
 * destructor so the tests can read the order of destruction.
 */
#include "platform/core/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Records its destruction in a shared log.
class TProbe : public TComponent {
 public:
  // The owner is passed on to TComponent, which puts the new probe on that owner's list.
  TProbe(TComponent* owner, int id, std::vector<int>* log) : TComponent(owner), id_(id), log_(log) {}
  // The id is logged when this body runs, which is before TComponent's destructor deletes anything
  // the probe owns.
  ~TProbe() override { log_->push_back(id_); }

 private:
  int id_;
  std::vector<int>* log_;
};

// Root's body logs 0 first. Its components then go last-inserted first: 3, then 2, whose own body
// logs 2 before its child 21 goes, then 1.
TEST(Component, AnOwnerDestroysItsComponentsLastFirst) {
  std::vector<int> log;
  {
    TProbe root(nullptr, 0, &log);
    new TProbe(&root, 1, &log);
    auto* second = new TProbe(&root, 2, &log);
    new TProbe(second, 21, &log);  // grandchildren go with their own owner
    new TProbe(&root, 3, &log);
    EXPECT_EQ(root.ComponentCount(), 3);
    EXPECT_EQ(root.Components(1), second);
    EXPECT_EQ(second->Owner(), &root);
  }
  // A destructor body runs before the owned components go, as in any derived destructor.
  EXPECT_EQ(log, (std::vector<int>{0, 3, 2, 21, 1}));
}

TEST(Component, AComponentDestroyedFirstLeavesItsOwner) {
  std::vector<int> log;
  TProbe root(nullptr, 0, &log);
  auto* a = new TProbe(&root, 1, &log);
  auto* b = new TProbe(&root, 2, &log);
  // Deleting a component takes it off its owner's list, so the owner does not delete it a second
  // time.
  delete a;
  EXPECT_EQ(root.ComponentCount(), 1);
  EXPECT_EQ(root.Components(0), b);
  auto other = std::make_unique<TProbe>(nullptr, 9, &log);
  other->InsertComponent(b);  // moving to another owner leaves the first
  EXPECT_EQ(root.ComponentCount(), 0);
  EXPECT_EQ(b->Owner(), other.get());
  // Index 0 is past the end of the now empty list, which raises EComponentError.
  EXPECT_THROW(root.Components(0), EComponentError);
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("timeOut");
  // Lookups ignore case, so TIMEOUT finds timeOut.
  EXPECT_EQ(owner.FindComponent("TIMEOUT"), a);
  try {
    b->SetName("TimeOut");
    FAIL();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named TimeOut already exists");
  }
  // Names must be identifiers: a leading digit, a space or a hyphen is refused, while an empty
  // name is accepted and clashes with nothing.
  for (const char* bad : {"1st", "a b", "x-y"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  b->SetName("delay");
  b->SetName("");
  a->SetName("TIMEOUT");  // renaming itself is no clash
  EXPECT_EQ(owner.FindComponent("timeout"), a);
}

TEST(Component, ClassNameIsTheSourceName) {
  TComponent c(nullptr);
  std::vector<int> log;
  TProbe p(nullptr, 0, &log);
  // ClassName gives the C++ class name of the object, and for a subclass defined here it gives
  // that subclass's name.
  EXPECT_EQ(c.ClassName(), "TComponent");
  EXPECT_EQ(p.ClassName(), "TProbe");
}

}  // namespace
