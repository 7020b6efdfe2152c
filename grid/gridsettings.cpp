/*
 * Setters for options that need more than storing a value: most store it and then have the owning
 * grid repaint, invalidate or restretch its right column. The drag-and-drop target switch
 * registers or revokes the grid as a drop target. The filter owns its conditions, and every
 * indexed access goes through the bounds-checking Items.
 */
#include "grid/gridsettings.h"

#include "grid/griddragdrop.h"
#include "grid/zovgrid.h"
#include "platform/gui/dragdrop.h"

// Setting the current value again returns early, so nothing is repainted.
void TCellNode::SetNodeType(TNodeType v) {
  if (nodeType_ == v) return;
  nodeType_ = v;
  grid_->Repaint();
}

void TCellNode::SetShowTree(bool v) {
  if (showTree_ == v) return;
  showTree_ = v;
  grid_->Repaint();
}

// Unlike the node setters, this restretches even when the value is unchanged.
void TColumnSize::SetStretch(bool v) {
  stretch_ = v;
  grid_->StretchRightColumn();
}

TPrintSettings::TPrintSettings()
    : titleLines_(std::make_unique<TStringList>()),
      font_(std::make_unique<TFont>()),
      headerFont_(std::make_unique<TFont>()),
      footerFont_(std::make_unique<TFont>()) {}

// Colour and length changes repaint only while bands are shown. SetActive invalidates both ways,
// since switching bands off must also repaint.
void TBands::Changed() {
  if (active_) grid_->Invalidate();
}

void TBands::SetActive(bool v) {
  active_ = v;
  grid_->Invalidate();
}

void TBands::SetPrimaryColor(TColor v) {
  primaryColor_ = v;
  Changed();
}

// The period tracks both lengths: primary 2 and secondary 1 give a total of 3.
void TBands::SetPrimaryLength(int v) {
  primaryLength_ = v;
  totalLength_ = primaryLength_ + secondaryLength_;
  Changed();
}

void TBands::SetSecondaryColor(TColor v) {
  secondaryColor_ = v;
  Changed();
}

void TBands::SetSecondaryLength(int v) {
  secondaryLength_ = v;
  totalLength_ = primaryLength_ + secondaryLength_;
  Changed();
}

void TSortSettings::SetRow(int v) {
  // A value above FixedRowsEx throws and leaves the row unchanged; a value equal to it is
  // accepted.
  if (v > grid_->FixedRowsEx()) throw Exception("Sort row should be smaller than number of fixed rows");
  row_ = v;
}

void TBackGround::SetTop(int v) {
  top_ = v;
  grid_->Invalidate();
}

void TBackGround::SetLeft(int v) {
  left_ = v;
  grid_->Invalidate();
}

void TBackGround::SetDisplay(TBackGroundDisplay v) {
  display_ = v;
  grid_->Invalidate();
}

void TBackGround::SetCells(TBackGroundCells v) {
  cells_ = v;
  grid_->Invalidate();
}

void TBackGround::SetBitmap(const TBitmap& v) {
  bitmap_.Assign(v);
  grid_->Invalidate();
}

void TControlLook::SetCheckedGlyph(const TBitmap& v) {
  checkedGlyph_.Assign(v);
  grid_->Invalidate();
}

void TControlLook::SetUnCheckedGlyph(const TBitmap& v) {
  unCheckedGlyph_.Assign(v);
  grid_->Invalidate();
}

void TControlLook::SetRadioOnGlyph(const TBitmap& v) {
  radioOnGlyph_.Assign(v);
  grid_->Invalidate();
}

void TControlLook::SetRadioOffGlyph(const TBitmap& v) {
  radioOffGlyph_.Assign(v);
  grid_->Invalidate();
}

void TControlLook::SetColor(TColor v) {
  color_ = v;
  grid_->Invalidate();
}

void TControlLook::SetCheckSize(int v) {
  checkSize_ = v;
  grid_->Invalidate();
}

void TControlLook::SetRadioSize(int v) {
  radioSize_ = v;
  grid_->Invalidate();
}

void TControlLook::SetControlStyle(TControlStyle v) {
  controlStyle_ = v;
  grid_->Invalidate();
}

void TControlLook::SetFlatButton(bool v) {
  flatButton_ = v;
  grid_->Invalidate();
}

void TGridChangeNotifier::CellsChanged(const TRect&) {}

void TFilterData::Assign(const TFilterData& other) {
  Column_ = other.Column_;
  Condition_ = other.Condition_;
  CaseSensitive_ = other.CaseSensitive_;
}

TFilterData* TFilter::Add() {
  items_.push_back(std::make_unique<TFilterData>());
  return items_.back().get();
}

// The index is ignored; the new condition always goes at the end.
TFilterData* TFilter::Insert(int) {
  return Add();
}

TFilterData* TFilter::Items(int Index) const {
  // With three conditions, Index 3 or -1 throws with the index in the message.
  if (Index < 0 || Index >= Count()) throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
  return items_[static_cast<size_t>(Index)].get();
}

void TFilter::SetItems(int Index, const TFilterData& Value) {
  Items(Index)->Assign(Value);
}

void TFilter::Delete(int Index) {
  // Called only for its bounds check, so a bad index throws before anything is erased.
  Items(Index);
  items_.erase(items_.begin() + Index);
}

void TDragDropSettings::SetOleDropRTF(bool v) {
  oleDropRTF_ = v;
  SetRTFAware(v);
}

void TDragDropSettings::SetOleDropTarget(bool v) {
  oleDropTarget_ = v;
  // While designing, the flag is stored but nothing is registered or revoked. With no drop target,
  // registered_ keeps its value. Revoking happens only when registered_ is set.
  if (grid_->Designing()) return;
  if (v) {
    if (TGridDropTarget* target = grid_->DropTarget()) registered_ = gui::RegisterDragDrop(grid_, target);
  } else if (registered_) {
    gui::RevokeDragDrop(grid_);
    registered_ = false;
  }
}
