// Calls into the editing and exchange side, with the defaults the core needs
// until that side exists: nothing is copied to the clipboard. The editing
// flow itself lives in zovgrid_edit.cpp.
#include "grid/zovgrid.h"

bool TRirIrovevEdod::HasStaticEdit(int ACol, int ARow) {
  TCellType t = GetCellType(ACol, ARow);
  return t == ctCheckBox || t == ctDataCheckBox || t == ctRadio;
}
