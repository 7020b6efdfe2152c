#include "grid/zovobj.h"

#include <cstdint>

int32_t TIntList::GetInteger(int Index) const {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(TList::Items(Index)));
}

void TIntList::SetInteger(int Index, int32_t Value) {
  TList::SetItems(Index, reinterpret_cast<void*>(static_cast<intptr_t>(Value)));
  Changed();
}

int TIntList::Add(int32_t Value) {
  int i = TList::Add(reinterpret_cast<void*>(static_cast<intptr_t>(Value)));
  Changed();
  return i;
}

void TIntList::Delete(int Index) {
  TList::Delete(Index);
  Changed();
}

void TIntList::Clear() {
  TList::Clear();
}

void TIntList::Changed() {
  if (OnChange) OnChange(this, col_, row_);
}

void TSortIndexList::AddIndex(int ColumnIndex, bool Ascending) {
  uint32_t v = static_cast<uint32_t>(ColumnIndex) & ~kDescending;
  if (!Ascending) v |= kDescending;
  Add(static_cast<int32_t>(v));
}

int TSortIndexList::FindIndex(int ColumnIndex) const {
  for (int i = 0; i < Count(); ++i)
    if (Column(i) == ColumnIndex) return i;
  return -1;
}

void TSortIndexList::ToggleIndex(int ColumnIndex) {
  int i = FindIndex(ColumnIndex);
  if (i < 0) return;
  SetInteger(i, static_cast<int32_t>(static_cast<uint32_t>(GetInteger(i)) ^ kDescending));
}
