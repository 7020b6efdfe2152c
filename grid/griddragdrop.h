// The grid's drop target and drop source: where a drag over the grid may
// land (with arrows marking the row or the column line), what a drop of
// text, rich text, a column or a file does to the cells, and the drag's
// caption following the mouse.
#pragma once

#include "grid/zgdd.h"
#include "grid/zovgrid.h"

class TArrowWindow;
class TPopupButton;

class TGridDropTarget : public TComponent, public TZGDropTarget {
 public:
  explicit TGridDropTarget(TRirIrovevEdod* AGrid);
  TRirIrovevEdod* Grid() const { return grid_; }

  // The accept flags follow the grid's settings.
  void DragEnter(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) override;
  // The drag timer's scrolling ends with the drag.
  void Drop(const TDragData& Data, TShiftState KeyState, TPoint Pt, int32_t& Effect) override;

  void DropText(TPoint Pt, const AnsiString& Text) override;
  void DropCol(TPoint Pt, int Col) override;
  void DropRTF(TPoint Pt, const AnsiString& RTF) override;
  void DropFiles(TPoint Pt, TStrings* Files) override;
  void DragMouseMove(TPoint Pt, bool& Allow, TDropFormats Formats) override;
  void DragMouseLeave() override;

  // The rows a drag from this grid took (kept by the drag's start), moved
  // down when a drop inserts rows above them.
  TGridRect SourceSelection() const { return sourceSelection_; }
  void SetSourceSelection(const TGridRect& R) { sourceSelection_ = R; }

  // The indicators: up, down and right-pointing arrows, and the drag caption.
  TArrowWindow* UpArrow();
  TArrowWindow* DownArrow();
  TArrowWindow* RightArrow();
  TPopupButton* DragCaption();

 protected:
  bool RichTextAware() const override;

 private:
  void HideArrows(bool up, bool down, bool right);
  TRirIrovevEdod* grid_;
  TGridRect sourceSelection_{-1, -1, -1, -1};
};

class TGridDropSource : public TComponent, public TZGDropSource {
 public:
  explicit TGridDropSource(TRirIrovevEdod* AGrid) : TComponent(AGrid), grid_(AGrid) {}
  // Copy or move, whichever the feedback last named.
  int32_t LastEffect() const { return lastEffect_; }
  void CurrentEffect(int32_t Effect) override;
  // The drag caption's bottom-left corner follows the mouse.
  void QueryDrag() override;

 private:
  TRirIrovevEdod* grid_;
  int32_t lastEffect_ = DROPEFFECT_NONE;
};
