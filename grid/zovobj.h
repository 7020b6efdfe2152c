// Small utility objects of the grid: an integer list that reports its changes
// and the list of sort columns with a direction bit per column.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/lists.h"

using TImageChangeEvent = std::function<void(TObject* Sender, int Acol, int Arow)>;

// Integers kept in the list's pointer slots; every change is reported with
// the column and row the list was made for.
class TIntList : public TList {
 public:
  TIntList(int Col, int Row) : col_(Col), row_(Row) {}

  int32_t GetInteger(int Index) const;
  void SetInteger(int Index, int32_t Value);
  int32_t Items(int Index) const { return GetInteger(Index); }
  int Add(int32_t Value);
  void Delete(int Index);
  void Clear();

  TImageChangeEvent OnChange;

 private:
  void Changed();
  int col_, row_;
};

// A column index in bits 0..30 of each item; bit 31 set sorts that column
// descending.
class TSortIndexList : public TIntList {
 public:
  static constexpr uint32_t kDescending = 0x80000000u;
  TSortIndexList() : TIntList(0, 0) {}

  void AddIndex(int ColumnIndex, bool Ascending);
  int FindIndex(int ColumnIndex) const;
  void ToggleIndex(int ColumnIndex);
  // The column and direction of entry Index.
  int Column(int Index) const {
    return static_cast<int>(static_cast<uint32_t>(GetInteger(Index)) & ~kDescending);
  }
  bool Descending(int Index) const { return (static_cast<uint32_t>(GetInteger(Index)) & kDescending) != 0; }
};
