/*
 * Tests TList, a list of untyped pointers: adding, inserting and removing keep the order, an index
 * outside 0 to Count-1 raises EListError naming that index, and Sort is stable and keeps every
 * item even when its compare answers at random.
 */
#include "platform/core/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TEST(List, EditingKeepsOrderAndReportsBadIndices) {
  int a = 1, b = 2, c = 3;
  TList list;
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Add(&c), 1);
  list.Insert(1, &b);
  list.Insert(3, &a);  // at Count: appends
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.IndexOf(&a), 0);
  EXPECT_EQ(list.Remove(&a), 0);  // the first occurrence only
  EXPECT_EQ(list.IndexOf(&a), 2);
  EXPECT_EQ(list.Remove(nullptr), -1);
  list.Delete(0);
  EXPECT_EQ(list.Items(0), &c);
  for (int bad : {-1, 2}) {
    try {
      list.Items(bad);
      FAIL();
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), Format("List index out of bounds (%d)", bad));
    }
  }
  EXPECT_THROW(list.Insert(3, &a), EListError);
  EXPECT_THROW(list.Delete(2), EListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(List, SortOrdersStablyAndSurvivesAnInconsistentCompare) {
  std::vector<int> values = {5, 3, 9, 3, 1, 7, 3};
  TList list;
  for (int& v : values) list.Add(&v);
  list.Sort([](void* x, void* y) { return *static_cast<int*>(x) - *static_cast<int*>(y); });
  std::vector<int> sorted;
  for (int i = 0; i < list.Count(); ++i) sorted.push_back(*static_cast<int*>(list.Items(i)));
  EXPECT_EQ(sorted, (std::vector<int>{1, 3, 3, 3, 5, 7, 9}));
  // The three 3s come from values[1], values[3] and values[6], and they keep that order after the
  // sort.
  EXPECT_EQ(list.Items(1), &values[1]);  // equal items keep their order
  EXPECT_EQ(list.Items(3), &values[6]);

  // A compare that answers at random must not corrupt or lose items.
  std::vector<int> many(500);
  TList big;
  for (int& v : many) big.Add(&v);
  std::mt19937 rng(1);
  // The compare returns -1, 0 or 1 at random; the sorted list must hold each of the 500 pointers
  // exactly once.
  big.Sort([&](void*, void*) { return int(rng() % 3) - 1; });
  std::vector<void*> seen;
  for (int i = 0; i < big.Count(); ++i) seen.push_back(big.Items(i));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), many.size());
}

}  // namespace
