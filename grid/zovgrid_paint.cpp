// The painting side's entry points with the least behaviour that keeps the
// core working: cells draw their text, a cell graphic is only a row node
// (enough for grouping, node clicks and group sorts), and nothing of check
// boxes, radios, images or the floating footer exists yet. The cell-graphics
// and painting units replace this file as a whole.
#include <algorithm>

#include "grid/zovgrid.h"

namespace gridcore {

// A row node: contracted flag, span in rows (0 = up to the next node) and
// the display row it was made on.
class NodeMark : public TObject {
 public:
  bool State = false;
  int Index = 0;
  int Value2 = 0;
};

}  // namespace gridcore

using gridcore::NodeMark;

static NodeMark* NodeAt(TRirIrovevEdod* g, int ARow) {
  if (ARow < 0 || ARow >= g->RowCountEx()) return nullptr;
  return dynamic_cast<NodeMark*>(g->GetGraphicObjectEx(0, ARow));
}

TCellType TRirIrovevEdod::GetCellType(int ACol, int ARow) {
  if (ACol == 0 && NodeAt(this, ARow)) return ctNode;
  return ctEmpty;
}

TObject* TRirIrovevEdod::GetCellGraphic(int ACol, int ARow) {
  return GetGraphicObjectEx(ACol, ARow);
}

TPoint TRirIrovevEdod::GetCellGraphicSize(int, int) {
  return Point(0, 0);
}

TPoint TRirIrovevEdod::GetPrintGraphicSize(int, int, int, int, double) {
  return Point(0, 0);
}

int TRirIrovevEdod::GetCellImageIdx(int, int) {
  return -1;
}

bool TRirIrovevEdod::HasNodes() {
  return nodeCount_ > 0;
}

bool TRirIrovevEdod::IsNode(int ARow) {
  return NodeAt(this, ARow) != nullptr;
}

bool TRirIrovevEdod::GetNodeState(int ARow) {
  NodeMark* n = NodeAt(this, ARow);
  return n && n->State;
}

int TRirIrovevEdod::NodeIndent(int ARow) {
  if (nodeCount_ == 0 || ARow < 1 || IsNode(ARow)) return 0;
  for (int r = 1; r <= ARow; ++r) {
    NodeMark* n = NodeAt(this, r);
    if (n && !n->State && n->Index > ARow - r) return 16;
  }
  return 0;
}

void TRirIrovevEdod::AddNode(int ARow, int Span) {
  int d = DisplRowIndex(ARow);
  if (d < 0 || d >= RowCountEx()) throw VIruRavaDuriv("Invalid Row accessed");
  if (NodeAt(this, d)) RemoveNode(ARow);
  auto* n = new NodeMark;
  n->Index = Span;
  n->Value2 = d;
  TObject* old = GetGraphicObjectEx(0, d);
  SetGraphicObjectEx(0, d, n);
  delete old;
  ++nodeCount_;
  if (nodeCount_ == 1) RepaintCol(0);
  if (Col() == 0 && ColCountEx() > 1) SetCol(1);
}

void TRirIrovevEdod::RemoveNode(int ARow) {
  int d = DisplRowIndex(ARow);
  NodeMark* n = NodeAt(this, d);
  if (!n) return;
  SetGraphicObjectEx(0, d, nullptr);
  delete n;
  --nodeCount_;
}

// The display row after the node at d where its group ends.
static int NodeEnd(TRirIrovevEdod* g, int d, int span) {
  if (span >= 1) return std::min(d + span, g->RowCountEx());
  int e = d + 1;
  while (e < g->RowCountEx() && !g->IsNode(e)) ++e;
  return e;
}

void TRirIrovevEdod::ExpandNode(int ARow) {
  int d = DisplRowIndex(ARow);
  NodeMark* n = NodeAt(this, d);
  if (!n || !n->State) return;
  n->State = false;
  int e = n->Index == 0 ? NodeEnd(this, d, 0) : d + 1;
  int last = e < RowCountEx() ? RealRowIndex(e) - 1 : RowCountEx() + NumHiddenRows() - 1;
  if (last >= ARow + 1) UnHideRows(ARow + 1, last);
  RepaintCell(0, d);
}

void TRirIrovevEdod::ContractNode(int ARow) {
  HideInplaceEdit();
  int d = DisplRowIndex(ARow);
  NodeMark* n = NodeAt(this, d);
  if (!n || n->State) return;
  n->State = true;
  int e = NodeEnd(this, d, n->Index);
  int last = e < RowCountEx() ? RealRowIndex(e) - 1 : RowCountEx() + NumHiddenRows() - 1;
  if (last >= ARow + 1) HideRows(ARow + 1, last);
  RepaintCell(0, d);
}

void TRirIrovevEdod::ExpandAll() {
  BeginUpdate();
  int n = RowCountEx() + NumHiddenRows();
  for (int r = 1; r < n; ++r) ExpandNode(r);
  EndUpdate();
}

bool TRirIrovevEdod::GetCheckBoxState(int, int, bool& State) {
  State = false;
  return false;
}

void TRirIrovevEdod::ToggleCheck(int, int) {}

int TRirIrovevEdod::GetRadioIdx(int, int) {
  return -1;
}

void TRirIrovevEdod::ToggleRadio(int, int) {}

TPoint TRirIrovevEdod::GetCellTextSize(int ACol, int ARow) {
  Canvas()->Font()->Assign(*Font());
  return Canvas()->TextExtent(GetCellEx(ACol, ARow));
}

void TRirIrovevEdod::StretchRightColumn() {}

void TRirIrovevEdod::DrawGridCell(TCanvas* Canvas, int ACol, int ARow, TRect ARect, TGridDrawState AState) {
  TBaseGrid::DrawGridCell(Canvas, RemapCol(ACol), ARow, ARect, AState);
}

void TRirIrovevEdod::GetVisualProperties(int ACol, int ARow, TGridDrawState& AState, bool, bool,
                                         TBrush* ABrush, TFont* AFont, TAlignment& HAlign,
                                         TVAlignment& VAlign, bool& WordWrap) {
  ABrush->SetColor(AState.contains(gdFixed) ? FixedColor() : Color());
  if (AState.contains(gdSelected) && showSelection_) {
    ABrush->SetColor(selectionColor_);
    AFont->SetColor(selectionTextColor_);
  }
  if (AState.contains(gdFixed)) AFont->Assign(*fixedFont_);
  GetCellColor(RemapCol(ACol), ARow, AState, ABrush, AFont);
  VAlign = vAlignment_;
  GetCellAlign(RemapCol(ACol), ARow, HAlign, VAlign);
  WordWrap = wordWrap_;
}
