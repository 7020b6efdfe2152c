// The class library's list of untyped pointers. The list does not own what
// its items point at.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/component.h"

// Raised for an index outside the list: "List index out of bounds (%d)".
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Negative when Item1 sorts before Item2, 0 when equal, positive after.
using TListSortCompare = std::function<int(void* Item1, void* Item2)>;

class TList : public TObject {
 public:
  int Count() const { return int(items_.size()); }
  void* Items(int Index) const;
  void SetItems(int Index, void* Item);

  int Add(void* Item);
  void Insert(int Index, void* Item);  // Index may equal Count
  void Delete(int Index);
  // Removes the first occurrence; returns its former index or -1.
  int Remove(void* Item);
  int IndexOf(void* Item) const;
  void Exchange(int Index1, int Index2);
  void Clear() { items_.clear(); }
  // A stable sort; a compare function that is not consistent leaves some order
  // but never harms the list.
  void Sort(const TListSortCompare& Compare);

 private:
  void Check(int Index) const;
  std::vector<void*> items_;
};

namespace platform {

[[noreturn]] void ListIndexError(int index);

// Stable merge sort of indices 0..count-1 that stays in bounds whatever the
// comparison answers. less(a, b) is true when a must come before b.
void SafeStableSort(std::vector<int>& order, const std::function<bool(int, int)>& less);

}  // namespace platform
