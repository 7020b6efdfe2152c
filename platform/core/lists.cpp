// The class library's list of untyped pointers.
#include "platform/core/lists.h"

#include <algorithm>

namespace platform {

// Declared [[noreturn]], so callers go on to index the vector right after their check.
void ListIndexError(int index) {
  throw EListError(Format("List index out of bounds (%d)", index));
}

// Bottom-up merge: each pass merges neighbouring runs of width into buffer and swaps it in.
// Indices are read only under i < mid or j < hi and each slot is written once per pass, so any
// answer of less still yields a permutation; ties take the left run first, which keeps the sort
// stable.
void SafeStableSort(std::vector<int>& order, const std::function<bool(int, int)>& less) {
  const size_t n = order.size();
  std::vector<int> buffer(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // With n = 5 and width = 2, lo = 4 gives mid = hi = 5, so the short last block is copied
      // through unchanged.
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = less(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) buffer[k++] = order[i++];
      while (j < hi) buffer[k++] = order[j++];
    }
    order.swap(buffer);
  }
}

}  // namespace platform

void TList::Check(int Index) const {
  if (Index < 0 || Index >= Count()) platform::ListIndexError(Index);
}

void* TList::Items(int Index) const {
  Check(Index);
  return items_[size_t(Index)];
}

void TList::SetItems(int Index, void* Item) {
  Check(Index);
  items_[size_t(Index)] = Item;
}

int TList::Add(void* Item) {
  items_.push_back(Item);
  return Count() - 1;
}

void TList::Insert(int Index, void* Item) {
  if (Index < 0 || Index > Count()) platform::ListIndexError(Index);
  items_.insert(items_.begin() + Index, Item);
}

void TList::Delete(int Index) {
  Check(Index);
  items_.erase(items_.begin() + Index);
}

int TList::Remove(void* Item) {
  int index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

int TList::IndexOf(void* Item) const {
  auto it = std::find(items_.begin(), items_.end(), Item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

void TList::Exchange(int Index1, int Index2) {
  Check(Index1);
  Check(Index2);
  std::swap(items_[size_t(Index1)], items_[size_t(Index2)]);
}

// Only indices move while comparing, so Compare always sees the list unchanged, and items_ is
// replaced only after the sort finishes.
void TList::Sort(const TListSortCompare& Compare) {
  std::vector<int> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  platform::SafeStableSort(order,
                           [&](int a, int b) { return Compare(items_[size_t(a)], items_[size_t(b)]) < 0; });
  std::vector<void*> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(items_[size_t(i)]);
  items_.swap(sorted);
}
