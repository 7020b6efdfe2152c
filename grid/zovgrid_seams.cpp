// Calls into the editing and exchange side, with the defaults the core needs
// until that side exists: the class library's text editor stands for every
// editor kind, nothing is stored or copied to the clipboard.
#include "grid/zovgrid.h"

void TRirIrovevEdod::ShowInplaceEdit() {
  ShowEditor();
}

void TRirIrovevEdod::HideInplaceEdit() {
  if (EditorMode()) HideEditor();
}

bool TRirIrovevEdod::IsEditable(int ACol, int ARow) {
  if (!Options().contains(goEditing) && !editingSuspended_) return false;
  bool can = true, fixed = false;
  GetCellReadOnly(ACol, ARow, can);
  GetCellFixed(ACol, ARow, fixed);
  return can && !fixed;
}

bool TRirIrovevEdod::HasStaticEdit(int ACol, int ARow) {
  TCellType t = GetCellType(ACol, ARow);
  return t == ctCheckBox || t == ctDataCheckBox || t == ctRadio;
}

void TRirIrovevEdod::RestoreCache() {
  if (Row() < RowCountEx()) SetCells(RemapCol(Col()), Row(), editStartText_);
  HideInplaceEdit();
}

void TRirIrovevEdod::ShowEditorChar(char Ch) {
  ShowEditor();
  if (TInplaceEdit* e = InplaceEditor(); e && e->Visible()) {
    e->SetText(AnsiString(1, Ch));
    SetEditText(Col(), Row(), e->Text());
  }
}
