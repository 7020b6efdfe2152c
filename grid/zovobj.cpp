/*
 * Stores integers in list pointer slots and reports changes, packs a direction bit into
 * sort-column entries, reads file pictures from disk on demand, and sets up the popup arrow and
 * button panels. SetInteger, Add and Delete each call Changed, which invokes OnChange with the
 * list's column and row when a handler is set.
 */
#include "grid/zovobj.h"

#include <cstdint>

#include "platform/gui/bitmaps.h"
#include "platform/gui/popupwin.h"

// Reads the slot back through intptr_t and narrows it to 32 bits, so values written by SetInteger
// or Add come back unchanged.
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
  // The column is masked to bits 0..30 before the direction bit is set: column 3 descending is
  // stored as 0x80000003.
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
  // Only the first entry for the column flips its direction, and a column not in the list is
  // ignored; SetInteger reports the change.
  int i = FindIndex(ColumnIndex);
  if (i < 0) return;
  SetInteger(i, static_cast<int32_t>(static_cast<uint32_t>(GetInteger(i)) ^ kDescending));
}

namespace {

std::unique_ptr<TGraphic> LoadPicture(const AnsiString& name) {
  std::unique_ptr<TGraphic> g = gui::CreateGraphicForFile(name);
  if (!g) {
    // For "photo.xyz" the message ends in "(.xyz)"; a name with no dot gives empty parentheses.
    size_t dot = name.rfind('.');
    throw EInvalidGraphic("Unknown picture file extension (" +
                          (dot == AnsiString::npos ? AnsiString() : name.substr(dot)) + ")");
  }
  g->LoadFromFile(name);
  return g;
}

}  // namespace

void TFilePicture::SetFileName(const AnsiString& Name) {
  // The file is read before any field changes, so a load error leaves the old name and size in
  // place.
  std::unique_ptr<TGraphic> g = LoadPicture(Name);
  fileName_ = Name;
  width_ = g->Width();
  height_ = g->Height();
}

void TFilePicture::DrawPicture(TCanvas* Canvas, const TRect& R) {
  // Nothing is drawn without a name or a canvas; otherwise the file is read again for this draw
  // and stretched to R.
  if (fileName_.empty() || !Canvas) return;
  std::unique_ptr<TGraphic> g = LoadPicture(fileName_);
  Canvas->StretchDraw(R, g.get());
}

TArrowWindow::TArrowWindow(TWinControl* AOwner, TArrowDirection Direction)
    : TPanel(AOwner), direction_(Direction) {
  static const std::vector<TPoint> shapes[4] = {
      {{5, 0}, {10, 5}, {7, 5}, {7, 9}, {3, 9}, {3, 5}, {0, 5}},
      {{3, 0}, {7, 0}, {7, 4}, {9, 4}, {5, 8}, {1, 4}, {3, 4}},
      {{0, 3}, {0, 7}, {4, 7}, {4, 10}, {8, 5}, {4, 0}, {4, 3}},
      {{0, 5}, {4, 10}, {4, 7}, {8, 7}, {8, 3}, {4, 3}, {4, 0}},
  };
  // The shapes are in enum order up, down, left, right, and masking with 3 keeps any Direction
  // inside the table; the 11 by 11 bounds hold corners up to 10.
  shape_ = shapes[static_cast<int>(Direction) & 3];
  SetBevelOuter(bvNone);
  SetColor(clLime);
  SetVisible(false);
  SetParent(AOwner);
  SetBounds(0, 0, 11, 11);
  gui::MakePopupWindow(this);
  gui::SetWindowPolygon(this, shape_);
}

TPopupButton::TPopupButton(TWinControl* AOwner) : TPanel(AOwner) {
  SetColor(clBtnFace);
  SetBevelOuter(bvRaised);
  SetBevelWidth(1);
  SetVisible(false);
  SetParent(AOwner);
  gui::MakePopupWindow(this);
}

void TPopupButton::SetFlat(bool value) {
  flat_ = value;
  SetBevelOuter(value ? bvNone : bvRaised);
}
