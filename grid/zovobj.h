// Small utility objects of the grid: an integer list that reports its changes
// and the list of sort columns with a direction bit per column.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/lists.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/graphics.h"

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

// A picture kept as a file name: the file is read when the name is set (for
// its size) and again at every draw, so a changed file shows at once.
class TFilePicture : public TObject {
 public:
  const AnsiString& FileName() const { return fileName_; }
  // Raises the picture loader's error for a file it cannot read.
  void SetFileName(const AnsiString& Name);
  int Width() const { return width_; }
  int Height() const { return height_; }
  void DrawPicture(TCanvas* Canvas, const TRect& R);

 private:
  AnsiString fileName_;
  int width_ = 0, height_ = 0;
};

enum TArrowDirection { arrUp = 0, arrDown = 1, arrLeft = 2, arrRight = 3 };

// A lime arrow in a window of its own, shown beside a drop target row or
// above and below a column insertion line.
class TArrowWindow : public TPanel {
 public:
  TArrowWindow(TWinControl* AOwner, TArrowDirection Direction);
  TArrowDirection Direction() const { return direction_; }
  // The seven corners of the arrow, in client pixels.
  const std::vector<TPoint>& Shape() const { return shape_; }

 private:
  TArrowDirection direction_;
  std::vector<TPoint> shape_;
};

// A borderless caption button floating above everything (the image of a
// dragged column or row).
class TPopupButton : public TPanel {
 public:
  explicit TPopupButton(TWinControl* AOwner);
  bool Flat() const { return flat_; }
  void SetFlat(bool value);

 private:
  bool flat_ = false;
};
