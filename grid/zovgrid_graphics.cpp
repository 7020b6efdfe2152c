// Cell graphics and in-cell controls: adding, querying, changing and removing
// a cell's graphic, the size it needs, check boxes and radio groups toggled
// by the user, and tree nodes that expand and contract the rows below them.
#include <algorithm>
#include <cmath>

#include "grid/cellgraphic.h"
#include "grid/paintdata.h"
#include "grid/zovgrid.h"
#include "platform/core/stringlist.h"
#include "platform/gui/pictures.h"

// Looks up the cell's graphic by real column and row. Negative indices give null without asking
// the store. Because of the dynamic_cast, an object of any other type stored in the cell also
// gives null.
TCellGraphic* TRirIrovevEdod::CellGraphic(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0) return nullptr;
  return dynamic_cast<TCellGraphic*>(GetGraphicObjectEx(ACol, ARow));
}

TObject* TRirIrovevEdod::GetCellGraphic(int ACol, int ARow) {
  return CellGraphic(ACol, ARow);
}

// A cell with no graphic reports ctEmpty. So does a cell whose graphic only carries a marker,
// because AddMarker creates its graphic with Kind ctEmpty.
TCellType TRirIrovevEdod::GetCellType(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  return g ? g->Kind : ctEmpty;
}

// Frees any graphic already in the cell first, so a cell holds at most one. The new graphic comes
// back with its default fields, and the caller sets Kind and the rest.
TCellGraphic* TRirIrovevEdod::CreateCellGraphic(int ACol, int ARow) {
  FreeCellGraphic(ACol, ARow);
  auto* g = new TCellGraphic;
  // The cell store keeps objects only for cells that hold text.
  bool empty = GetCellEx(ACol, ARow).empty();
  if (empty) SetCellEx(ACol, ARow, " ");
  SetGraphicObjectEx(ACol, ARow, g);
  // The text goes back to empty, so apart from the new graphic the cell reads as it did before the
  // call.
  if (empty) SetCellEx(ACol, ARow, "");
  return g;
}

// Detaches the graphic from the store before deleting it, so the store is not left pointing at
// freed memory. Returns false when the cell had no graphic.
bool TRirIrovevEdod::FreeCellGraphic(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g) return false;
  SetGraphicObjectEx(ACol, ARow, nullptr);
  delete g;
  return true;
}

// Removes the graphic only when its kind matches. For example, RemoveBitmap on a check box cell
// leaves the check box in place and returns false.
bool TRirIrovevEdod::RemoveCellGraphic(int ACol, int ARow, TCellType CellType) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g || g->Kind != CellType) return false;
  return FreeCellGraphic(ACol, ARow);
}

namespace {

// Shared by the Add methods: replaces the cell's graphic, sets its kind and alignment, then
// repaints. RepaintCell works in display columns, so the real column c is converted first, while
// the row is passed as it is.
TCellGraphic* Make(TRirIrovevEdod* grid, int c, int r, TCellType kind, TCellHAlign ha, TCellVAlign va) {
  TCellGraphic* g = grid->CreateCellGraphic(c, r);
  g->Kind = kind;
  g->HAlign = ha;
  g->VAlign = va;
  grid->RepaintCell(grid->DisplColIndex(c), r);
  return g;
}

}  // namespace

void TRirIrovevEdod::AddBitmap(int ACol, int ARow, TBitmap* ABitmap, bool Transparent, TCellHAlign HAlign,
                               TCellVAlign VAlign) {
  // The bitmap is stored as given, in Graphic. CreateBitmap is the form that also sets
  // OwnsGraphic.
  TCellGraphic* g = Make(this, ACol, ARow, ctBitmap, HAlign, VAlign);
  g->Graphic = ABitmap;
  g->Transparent = Transparent;
}

TBitmap* TRirIrovevEdod::CreateBitmap(int ACol, int ARow, bool Transparent, TCellHAlign HAlign,
                                      TCellVAlign VAlign) {
  auto* b = new TBitmap;
  AddBitmap(ACol, ARow, b, Transparent, HAlign, VAlign);
  // Sets OwnsGraphic on the graphic that AddBitmap has just made. The bitmap is returned so the
  // caller can draw into it.
  CellGraphic(ACol, ARow)->OwnsGraphic = true;
  return b;
}

TBitmap* TRirIrovevEdod::GetBitmap(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // Kind is checked before the cast, so a cell of another kind gives null even when its Graphic
  // field holds an object of a matching type.
  return g && g->Kind == ctBitmap ? dynamic_cast<TBitmap*>(g->Graphic) : nullptr;
}

bool TRirIrovevEdod::RemoveBitmap(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctBitmap);
}

void TRirIrovevEdod::AddIcon(int ACol, int ARow, TIcon* AIcon, TCellHAlign HAlign, TCellVAlign VAlign) {
  // Icons are kept in Graphic2, not Graphic, which is why the size methods read Graphic2 for
  // ctIcon.
  Make(this, ACol, ARow, ctIcon, HAlign, VAlign)->Graphic2 = AIcon;
}

TIcon* TRirIrovevEdod::CreateIcon(int ACol, int ARow, TCellHAlign HAlign, TCellVAlign VAlign) {
  auto* i = new TIcon;
  AddIcon(ACol, ARow, i, HAlign, VAlign);
  CellGraphic(ACol, ARow)->OwnsGraphic = true;
  return i;
}

bool TRirIrovevEdod::RemoveIcon(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctIcon);
}

void TRirIrovevEdod::AddPicture(int ACol, int ARow, TPicture* APicture, bool Transparent,
                                TStretchMode StretchMode, int Padding, TCellHAlign HAlign,
                                TCellVAlign VAlign) {
  // Pictures keep their stretch mode in Value2 and their padding in Index. GetPrintGraphicSize
  // adds Index to both sides of the room it measures against.
  TCellGraphic* g = Make(this, ACol, ARow, ctPicture, HAlign, VAlign);
  g->Graphic = APicture;
  g->Transparent = Transparent;
  g->Value2 = StretchMode;
  g->Index = Padding;
}

TPicture* TRirIrovevEdod::CreatePicture(int ACol, int ARow, bool Transparent, TStretchMode StretchMode,
                                        int Padding, TCellHAlign HAlign, TCellVAlign VAlign) {
  auto* p = new TPicture;
  AddPicture(ACol, ARow, p, Transparent, StretchMode, Padding, HAlign, VAlign);
  CellGraphic(ACol, ARow)->OwnsGraphic = true;
  return p;
}

TPicture* TRirIrovevEdod::GetPicture(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  return g && g->Kind == ctPicture ? dynamic_cast<TPicture*>(g->Graphic) : nullptr;
}

bool TRirIrovevEdod::RemovePicture(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctPicture);
}

void TRirIrovevEdod::AddFilePicture(int ACol, int ARow, TFilePicture* APicture, bool Transparent,
                                    TStretchMode StretchMode, int Padding, TCellHAlign HAlign,
                                    TCellVAlign VAlign) {
  TCellGraphic* g = Make(this, ACol, ARow, ctFilePicture, HAlign, VAlign);
  g->Graphic = APicture;
  g->Transparent = Transparent;
  g->Value2 = StretchMode;
  g->Index = Padding;
}

TFilePicture* TRirIrovevEdod::CreateFilePicture(int ACol, int ARow, bool Transparent,
                                                TStretchMode StretchMode, int Padding, TCellHAlign HAlign,
                                                TCellVAlign VAlign) {
  auto* p = new TFilePicture;
  AddFilePicture(ACol, ARow, p, Transparent, StretchMode, Padding, HAlign, VAlign);
  CellGraphic(ACol, ARow)->OwnsGraphic = true;
  return p;
}

TFilePicture* TRirIrovevEdod::GetFilePicture(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  return g && g->Kind == ctFilePicture ? dynamic_cast<TFilePicture*>(g->Graphic) : nullptr;
}

bool TRirIrovevEdod::RemoveFilePicture(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctFilePicture);
}

void TRirIrovevEdod::AddImageIdx(int ACol, int ARow, int Idx, TCellHAlign HAlign, TCellVAlign VAlign) {
  // Without the grid's image list this does nothing, and any graphic the cell already has stays in
  // place.
  if (!GridImages()) return;
  Make(this, ACol, ARow, ctImageList, HAlign, VAlign)->Index = Idx;
}

bool TRirIrovevEdod::GetImageIdx(int ACol, int ARow, int& Idx) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // Also gives false when the grid has no image list, even if the cell holds a ctImageList
  // graphic. Idx is left untouched whenever false is returned.
  if (!GridImages() || !g || g->Kind != ctImageList) return false;
  Idx = g->Index;
  return true;
}

bool TRirIrovevEdod::RemoveImageIdx(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctImageList);
}

void TRirIrovevEdod::AddDataImage(int ACol, int ARow, int Offset, TCellHAlign HAlign, TCellVAlign VAlign) {
  if (!GridImages()) return;
  Make(this, ACol, ARow, ctDataImage, HAlign, VAlign)->Index = Offset;
}

bool TRirIrovevEdod::RemoveDataImage(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctImageList);
}

// Builds a list of image indices tied to this cell. Dir 0 sets State, which GetCellGraphicSize
// reads as images side by side, so the width is the count times the image width.
void TRirIrovevEdod::AddMultiImage(int ACol, int ARow, int Dir, TCellHAlign HAlign, TCellVAlign VAlign) {
  if (!GridImages()) return;
  TCellGraphic* g = Make(this, ACol, ARow, ctImages, HAlign, VAlign);
  auto* list = new TIntList(ACol, ARow);
  // The list reports its real column, which is converted to the display column before the repaint.
  // Any change made through the returned list therefore redraws the cell.
  list->OnChange = [this](TObject*, int c, int r) { RepaintCell(DisplColIndex(c), r); };
  g->Graphic = list;
  g->State = Dir == 0;
}

TIntList* TRirIrovevEdod::GetCellImages(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  return g && g->Kind == ctImages ? dynamic_cast<TIntList*>(g->Graphic) : nullptr;
}

bool TRirIrovevEdod::RemoveMultiImage(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctImages);
}

int TRirIrovevEdod::GetCellImageIdx(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // Gives -1 for a cell with no graphic and for every kind other than the three handled below.
  if (!g) return -1;
  switch (g->Kind) {
    case ctBitmap:
      return static_cast<int>(reinterpret_cast<intptr_t>(g->Graphic));
    case ctIcon:
      return static_cast<int>(reinterpret_cast<intptr_t>(g->Graphic2));
    case ctImages:
      return g->Index;
    default:
      return -1;
  }
}

void TRirIrovevEdod::AddCheckBox(int ACol, int ARow, bool State, bool Data) {
  // Follows the grid's own vertical alignment: vtaTop gives vaTop, vtaCenter gives vaCenter, and
  // anything else gives vaBottom.
  TCellVAlign va = VAlignment() == vtaTop ? vaTop : VAlignment() == vtaCenter ? vaCenter : vaBottom;
  // With Data set, the box is a ctDataCheckBox, whose state lives in the cell text compared with
  // the check-true string rather than in State.
  TCellGraphic* g = Make(this, ACol, ARow, Data ? ctDataCheckBox : ctCheckBox, haBeforeText, va);
  g->State = State;
}

TCellType TRirIrovevEdod::BaseKind(int ACol, int ARow) {
  // Takes the kind of the graphic in the cell that BaseCell returns, so the Has and Is queries
  // below answer for that cell rather than for the one passed in.
  TPoint b = BaseCell(ACol, ARow);
  return GetCellType(b.X, b.Y);
}

bool TRirIrovevEdod::HasCheckBox(int ACol, int ARow) {
  TCellType k = BaseKind(ACol, ARow);
  return k == ctCheckBox || k == ctDataCheckBox;
}

bool TRirIrovevEdod::HasDataCheckBox(int ACol, int ARow) {
  return BaseKind(ACol, ARow) == ctDataCheckBox;
}

bool TRirIrovevEdod::IsRadio(int ACol, int ARow) {
  return BaseKind(ACol, ARow) == ctRadio;
}

bool TRirIrovevEdod::HasButton(int ACol, int ARow) {
  TCellType k = BaseKind(ACol, ARow);
  return k == ctButton || k == ctBitButton;
}

bool TRirIrovevEdod::GetCheckBoxState(int ACol, int ARow, bool& State) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // State is cleared first, so the caller reads false on every path that returns false.
  State = false;
  if (!g) return false;
  if (g->Kind == ctCheckBox) {
    State = g->State;
    return true;
  }
  if (g->Kind == ctDataCheckBox) {
    // The text must equal the check-true string exactly. Any other text, including empty text,
    // reads as unchecked.
    State = GetCellEx(ACol, ARow) == GetCheckTrue(ACol, ARow);
    return true;
  }
  return false;
}

bool TRirIrovevEdod::SetCheckBoxState(int ACol, int ARow, bool State) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // Returns false, without repainting, for cells with no graphic and for every kind that is not a
  // check box.
  if (!g) return false;
  if (g->Kind == ctCheckBox) {
    g->State = State;
    RepaintCell(DisplColIndex(ACol), ARow);
    return true;
  }
  if (g->Kind == ctDataCheckBox) {
    SetCellEx(ACol, ARow, State ? GetCheckTrue(ACol, ARow) : GetCheckFalse(ACol, ARow));
    RepaintCell(DisplColIndex(ACol), ARow);
    return true;
  }
  return false;
}

// Check boxes and radio buttons are their own editors: keys and clicks
// toggle them in place, and no in-place editor opens over them.
bool TRirIrovevEdod::HasStaticEdit(int ACol, int ARow) {
  TCellType t = GetCellType(ACol, ARow);
  return t == ctCheckBox || t == ctDataCheckBox || t == ctRadio;
}

bool TRirIrovevEdod::RemoveCheckBox(int ACol, int ARow) {
  // A cell holds one graphic, so at most one of these two removals can succeed.
  return RemoveCellGraphic(ACol, ARow, ctCheckBox) || RemoveCellGraphic(ACol, ARow, ctDataCheckBox);
}

bool TRirIrovevEdod::CanEditFromUser(int ACol, int ARow) {
  // allow starts true and keeps that value unless GetCellReadOnly changes it through the
  // reference.
  bool allow = true;
  GetCellReadOnly(ACol, ARow, allow);
  return allow;
}

bool TRirIrovevEdod::ToggleCheck(int ACol, int ARow, bool FromUser) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g || (g->Kind != ctCheckBox && g->Kind != ctDataCheckBox)) return false;
  // Only a toggle coming from the user is subject to the read-only check; a toggle from code goes
  // through regardless.
  if (FromUser && !CanEditFromUser(ACol, ARow)) return false;
  if (g->Kind == ctDataCheckBox) {
    AnsiString t = GetCheckTrue(ACol, ARow);
    // Any text other than check-true becomes check-true, so an empty cell turns checked.
    // Check-true itself becomes check-false.
    SetCellEx(ACol, ARow, GetCellEx(ACol, ARow) != t ? t : GetCheckFalse(ACol, ARow));
  } else {
    g->State = !g->State;
  }
  RepaintCell(DisplColIndex(ACol), ARow);
  return true;
}

void TRirIrovevEdod::AddRadio(int ACol, int ARow, int DirRadio, int IdxRadio, TStrings* Strings) {
  TCellGraphic* g = Make(this, ACol, ARow, ctRadio, haLeft, vaTop);
  // The string list is stored as given. Value2 takes a snapshot of its count at this moment and is
  // not updated if captions are added later.
  g->Graphic = Strings;
  // DirRadio 0 sets State, which RadioGraphicSize reads as the captions laid side by side.
  g->State = DirRadio == 0;
  g->Index = IdxRadio;
  g->Value2 = Strings ? Strings->Count() : 0;
}

TStrings* TRirIrovevEdod::CreateRadio(int ACol, int ARow, int DirRadio, int IdxRadio) {
  auto* list = new TStringList;
  AddRadio(ACol, ARow, DirRadio, IdxRadio, list);
  CellGraphic(ACol, ARow)->OwnsGraphic = true;
  return list;
}

bool TRirIrovevEdod::GetRadioIdx(int ACol, int ARow, int& Idx) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // Idx is written for a graphic of any kind, but the call reports true only for a radio.
  if (g) Idx = g->Index;
  return g && g->Kind == ctRadio;
}

bool TRirIrovevEdod::SetRadioIdx(int ACol, int ARow, int Idx) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g) return false;
  // Index is overwritten whatever the kind, and the cell is not repainted here.
  g->Index = Idx;
  return g->Kind == ctRadio;
}

TStrings* TRirIrovevEdod::GetRadioStrings(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  return g && g->Kind == ctRadio ? dynamic_cast<TStrings*>(g->Graphic) : nullptr;
}

bool TRirIrovevEdod::RemoveRadio(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctRadio);
}

// Steps to the next caption and writes it into the cell text. For example, with 3 captions and
// Index 2 it wraps to caption 0. When Index is negative, the position is found from the cell text
// and Index stays negative. Text matching caption 1 moves to caption 2, and text matching no
// caption moves to caption 0.
bool TRirIrovevEdod::ToggleRadio(int ACol, int ARow, bool FromUser) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g || g->Kind != ctRadio) return false;
  if (FromUser && !CanEditFromUser(ACol, ARow)) return false;
  auto* captions = dynamic_cast<TStrings*>(g->Graphic);
  int count = captions ? captions->Count() : 0;
  if (count == 0) return false;
  int current = g->Index;
  if (current < 0) current = captions->IndexOf(GetCellEx(ACol, ARow));
  int next = current + 1 >= count ? 0 : current + 1;
  if (g->Index >= 0) g->Index = next;
  SetCellEx(ACol, ARow, captions->Strings(next));
  RepaintCell(DisplColIndex(ACol), ARow);
  return true;
}

void TRirIrovevEdod::AddButton(int ACol, int ARow, int BW, int BH, const AnsiString& Caption,
                               TCellHAlign HAlign, TCellVAlign VAlign) {
  TCellGraphic* g = Make(this, ACol, ARow, ctButton, HAlign, VAlign);
  auto* captions = new TStringList;
  captions->Add(Caption);
  g->Graphic = captions;
  // Each side is kept in 16 bits; a size outside them is taken at its end
  // rather than wrapped round into another size.
  g->Index = std::clamp(BW, 0, 0xFFFF) | (std::clamp(BH, 0, 0xFFFF) << 16);
}

void TRirIrovevEdod::AddBitButton(int ACol, int ARow, int BW, int BH, const AnsiString& Caption,
                                  TBitmap* Glyph, TCellHAlign HAlign, TCellVAlign VAlign) {
  // The caption and size are set up by AddButton, and then the kind is switched to ctBitButton.
  AddButton(ACol, ARow, BW, BH, Caption, HAlign, VAlign);
  TCellGraphic* g = CellGraphic(ACol, ARow);
  g->Kind = ctBitButton;
  auto* copy = new TBitmap;
  // The glyph is copied into a bitmap of the cell's own, so the caller's glyph stays separate.
  // With a null glyph the copy stays empty, and CreateBitButton returns it for drawing.
  if (Glyph) copy->Assign(*Glyph);
  g->Graphic2 = copy;
}

TBitmap* TRirIrovevEdod::CreateBitButton(int ACol, int ARow, int BW, int BH, const AnsiString& Caption,
                                         TCellHAlign HAlign, TCellVAlign VAlign) {
  AddBitButton(ACol, ARow, BW, BH, Caption, nullptr, HAlign, VAlign);
  return dynamic_cast<TBitmap*>(CellGraphic(ACol, ARow)->Graphic2);
}

bool TRirIrovevEdod::RemoveButton(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctButton) || RemoveCellGraphic(ACol, ARow, ctBitButton);
}

// ACol is a display column. RemapCol turns it into the real column for the lookup, while the
// repaint uses ACol as given.
void TRirIrovevEdod::PushButton(int ACol, int ARow, bool Down) {
  TCellGraphic* g = CellGraphic(RemapCol(ACol), ARow);
  if (!g) return;
  g->State = Down;
  RepaintCell(ACol, ARow);
}

// Returns a default rect when the cell has no graphic. Otherwise ButtonOffset holds x in its low
// 16 bits and y in its high 16 bits, relative to the cell. For example, x 6 and y 4 in a cell at
// (100, 20), with a button of 80 by 24, give the rect (106, 24, 186, 48).
TRect TRirIrovevEdod::ButtonRect(int ACol, int ARow) {
  TRect r;
  TCellGraphic* g = CellGraphic(RemapCol(ACol), ARow);
  if (!g) return r;
  TRect cell = CellRect(ACol, ARow);
  // Converted to unsigned so that the shift by 16 fills with zeros.
  auto offset = static_cast<uint32_t>(g->ButtonOffset);
  r.Left = cell.Left + static_cast<int>(offset & 0xFFFF);
  r.Top = cell.Top + static_cast<int>(offset >> 16);
  r.Right = r.Left + (g->Index & 0xFFFF);
  r.Bottom = r.Top + ((g->Index >> 16) & 0xFFFF);
  return r;
}

void TRirIrovevEdod::AddProgress(int ACol, int ARow, TColor Color, TColor BkColor) {
  TCellGraphic* g = Make(this, ACol, ARow, ctProgress, haLeft, vaTop);
  // The bar colour goes in GraphicColor and the background colour in Graphic2Color.
  g->GraphicColor = Color;
  g->Graphic2Color = BkColor;
}

void TRirIrovevEdod::AddProgressEx(int ACol, int ARow, TColor Color, TColor TextColor, TColor BkColor,
                                   TColor BkTextColor) {
  AddProgress(ACol, ARow, Color, BkColor);
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // The two text colours go in Index and Value2. State is set only here, which marks a progress
  // cell that carries them.
  g->Index = TextColor;
  g->Value2 = BkTextColor;
  g->State = true;
}

bool TRirIrovevEdod::RemoveProgress(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctProgress);
}

void TRirIrovevEdod::AddComment(int ACol, int ARow, const AnsiString& Comment) {
  TCellGraphic* g = Make(this, ACol, ARow, ctComment, haLeft, vaTop);
  auto* list = new TStringList;
  // SetText splits the comment into the list's lines.
  list->SetText(Comment);
  g->Graphic = list;
}

bool TRirIrovevEdod::IsComment(int ACol, int ARow, AnsiString& Comment) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g || g->Kind != ctComment) return false;
  // For a comment cell whose Graphic is not a string list, true is still returned and Comment is
  // left as it was.
  if (auto* list = dynamic_cast<TStringList*>(g->Graphic)) {
    Comment = list->Text();
    while (!Comment.empty() && (Comment.back() == '\n' || Comment.back() == '\r')) Comment.pop_back();
  }
  return true;
}

bool TRirIrovevEdod::RemoveComment(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctComment);
}

void TRirIrovevEdod::AddRotated(int ACol, int ARow, int Angle, const AnsiString& Text) {
  TCellGraphic* g = Make(this, ACol, ARow, ctRotated, haLeft, vaTop);
  g->SetAngle(Angle);
  SetCellEx(ACol, ARow, Text);
}

void TRirIrovevEdod::SetRotated(int ACol, int ARow, int Angle) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // A graphic of any other kind already in the cell keeps that kind and only gets the angle set. A
  // rotated graphic is made only when the cell has none.
  if (!g) g = Make(this, ACol, ARow, ctRotated, haLeft, vaTop);
  g->SetAngle(Angle);
  RepaintCell(DisplColIndex(ACol), ARow);
}

bool TRirIrovevEdod::IsRotated(int ACol, int ARow, int& Angle) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g || g->Kind != ctRotated) return false;
  // The angle is read back from Value2.
  Angle = g->Value2;
  return true;
}

bool TRirIrovevEdod::RemoveRotated(int ACol, int ARow) {
  return RemoveCellGraphic(ACol, ARow, ctRotated);
}

// Puts the marker on whatever graphic the cell already has. When the cell has none, a ctEmpty
// graphic is created to carry it.
void TRirIrovevEdod::AddMarker(int ACol, int ARow, int ErrPos, int ErrLen) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g) {
    g = CreateCellGraphic(ACol, ARow);
    g->Kind = ctEmpty;
  }
  // Position and length are narrowed to 16 bits.
  g->MarkerPos = static_cast<int16_t>(ErrPos);
  g->MarkerLen = static_cast<int16_t>(ErrLen);
  RepaintCell(DisplColIndex(ACol), ARow);
}

bool TRirIrovevEdod::GetMarker(int ACol, int ARow, int& ErrPos, int& ErrLen) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  // Any graphic counts, so a cell with a graphic but no marker gives true with position 0 and
  // length 0.
  ErrPos = g ? g->MarkerPos : 0;
  ErrLen = g ? g->MarkerLen : 0;
  return g != nullptr;
}

void TRirIrovevEdod::RemoveMarker(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g) return;
  // A ctEmpty graphic exists only to carry a marker, so it is freed. Any other kind keeps its
  // graphic and only has the marker cleared.
  if (g->Kind == ctEmpty) {
    FreeCellGraphic(ACol, ARow);
  } else {
    g->MarkerPos = 0;
    g->MarkerLen = 0;
  }
  RepaintCell(DisplColIndex(ACol), ARow);
}

// Each caption is given its text width plus 12 pixels. Side by side, the widths add up and the
// height is one line. Stacked, the width is the widest caption and the height is one line per
// caption. For example, captions 30 and 40 wide give 94 by one line side by side, or 52 by two
// lines stacked.
TPoint TRirIrovevEdod::RadioGraphicSize(TCanvas* Canvas, TCellGraphic* G) {
  auto* captions = dynamic_cast<TStrings*>(G->Graphic);
  if (!captions) return Point(0, 0);
  const int gh = Canvas->TextHeight("gh");
  if (G->State) {
    int w = 0;
    for (int i = 0; i < captions->Count(); ++i) w += Canvas->TextWidth(captions->Strings(i)) + 12;
    return Point(w, gh);
  }
  // The width starts at 12, so an empty stacked list still measures 12 wide by 0 high.
  int w = 12;
  for (int i = 0; i < captions->Count(); ++i) w = std::max(w, Canvas->TextWidth(captions->Strings(i)) + 12);
  return Point(w, gh * captions->Count());
}

TPoint TRirIrovevEdod::GetCellGraphicSize(int ACol, int ARow) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g) return Point(0, 0);
  AnsiString text = GetCellEx(ACol, ARow);
  TPoint cs = CellSize(ACol, ARow);
  // A graphic counts toward the width only when it sits before or after the text, or when the cell
  // has no text. Otherwise its width is reported as 0.
  bool beside = g->HAlign == haBeforeText || g->HAlign == haAfterText || text.empty();
  TImageList* images = GridImages();
  switch (g->Kind) {
    case ctBitmap:
      if (auto* b = dynamic_cast<TBitmap*>(g->Graphic)) return Point(beside ? b->Width() : 0, b->Height());
      break;
    case ctIcon:
      if (auto* i = dynamic_cast<TIcon*>(g->Graphic2)) return Point(beside ? i->Width() : 0, i->Height());
      break;
    case ctImageList:
      if (images) return Point(beside ? images->Width() : 0, images->Height());
      break;
    case ctCheckBox:
    case ctDataCheckBox:
      // Check boxes take the square size of ControlLook, whatever their alignment.
      return Point(ControlLook()->CheckSize(), ControlLook()->CheckSize());
    case ctRadio:
      return RadioGraphicSize(Canvas(), g);
    case ctImages:
      if (images)
        if (auto* list = dynamic_cast<TIntList*>(g->Graphic))
          return g->State ? Point(list->Count() * images->Width(), images->Height())
                          : Point(images->Width(), list->Count() * images->Height());
      break;
    case ctPicture:
    case ctFilePicture: {
      int w = 0, h = 0;
      // Pictures are sized against the cell's own size from CellSize.
      g->GetPictureSize(cs.X, cs.Y, w, h);
      return Point(w, h);
    }
    case ctButton:
    case ctBitButton:
      // Unpacks the width and height that AddButton packed into Index.
      return Point(g->Index & 0xFFFF, (g->Index >> 16) & 0xFFFF);
    default:
      break;
  }
  // Kinds with nothing to measure, and image kinds when the grid has no image list, give 0 by 0.
  return Point(0, 0);
}

void TRirIrovevEdod::ToggleCheck(int ACol, int ARow) {
  // Passes FromUser true, so the read-only check applies.
  ToggleCheck(ACol, ARow, true);
}

int TRirIrovevEdod::GetRadioIdx(int ACol, int ARow) {
  int idx = -1;
  // Gives -1 both for a cell with no graphic and for any graphic that is not a radio.
  return GetRadioIdx(ACol, ARow, idx) ? idx : -1;
}

void TRirIrovevEdod::ToggleRadio(int ACol, int ARow) {
  ToggleRadio(ACol, ARow, true);
}

// W and H are the printed cell's size, and Factor is the page's scale. A Factor of zero or less is
// taken as 1.
TPoint TRirIrovevEdod::GetPrintGraphicSize(int ACol, int ARow, int W, int H, double Factor) {
  TCellGraphic* g = CellGraphic(ACol, ARow);
  if (!g) return Point(0, 0);
  switch (g->Kind) {
    // On paper an image always has its width: the text beside it gets the rest.
    case ctBitmap:
      if (auto* b = dynamic_cast<TBitmap*>(g->Graphic)) return Point(b->Width(), b->Height());
      break;
    case ctIcon:
      if (auto* i = dynamic_cast<TIcon*>(g->Graphic2)) return Point(i->Width(), i->Height());
      break;
    case ctImageList:
      if (TImageList* images = GridImages()) return Point(images->Width(), images->Height());
      break;
    case ctPicture:
    case ctFilePicture: {
      // The room is the printed cell's, in screen pixels like the picture, so
      // that a picture keeps its size on paper and a stretched one fills it.
      const double f = Factor > 0 ? Factor : 1.0;
      int w = 0, h = 0;
      // For example, W 300 with Factor 2.5 and padding 4 gives 120 + 4 = 124 as the width the
      // picture is fitted to.
      g->GetPictureSize(static_cast<int>(std::lround(W / f)) + g->Index,
                        static_cast<int>(std::lround(H / f)) + g->Index, w, h);
      return Point(w, h);
    }
    case ctRadio: {
      // Measured as the screen shows it, whatever the page's canvas holds.
      TCanvas screen;
      // The new canvas takes the grid's font, so the captions are measured in that font.
      screen.Font()->Assign(*Font());
      return RadioGraphicSize(&screen, g);
    }
    default:
      // Every other kind is measured as on screen.
      return GetCellGraphicSize(ACol, ARow);
  }
  return Point(0, 0);
}

// ---- nodes: a ctNode graphic in column 0 of a row covers the rows below it
// up to its span (0 = up to the next node).

namespace {

// ARow is a display row. Only the graphic in column 0 counts, and rows outside the display range
// give null.
TCellGraphic* NodeAt(const TRirIrovevEdod* g, int ARow) {
  if (ARow < 0 || ARow >= g->RowCountEx()) return nullptr;
  TCellGraphic* n = g->CellGraphic(0, ARow);
  return n && n->Kind == ctNode ? n : nullptr;
}

// The display row after the node at d where its group ends.
int NodeEnd(TRirIrovevEdod* g, int d, int span) {
  // With a span, the group ends span rows after the node: a node at 5 with span 3 ends at 8, and
  // the end is capped at the row count. With no span, the group runs to the next node or to the
  // end of the grid.
  if (span >= 1) return std::min(d + span, g->RowCountEx());
  int e = d + 1;
  while (e < g->RowCountEx() && !g->IsNode(e)) ++e;
  return e;
}

}  // namespace

bool TRirIrovevEdod::HasNodes() {
  // nodeCount_ is kept up to date by AddNode and RemoveNode, so no rows are scanned here.
  return nodeCount_ > 0;
}

bool TRirIrovevEdod::IsNode(int ARow) {
  return NodeAt(this, ARow) != nullptr;
}

bool TRirIrovevEdod::GetNodeState(int ARow) {
  TCellGraphic* n = NodeAt(this, ARow);
  // True means contracted, since SetNodeState with true calls ContractNode.
  return n && n->State;
}

int TRirIrovevEdod::GetNodeSpan(int ARow) {
  TCellGraphic* n = NodeAt(this, ARow);
  return n ? n->Index : -1;
}

// ARow is a display row, while ExpandNode and ContractNode take real rows, hence RealRowIndex.
void TRirIrovevEdod::SetNodeState(int ARow, bool Value) {
  TCellGraphic* n = NodeAt(this, ARow);
  if (!n || n->State == Value) return;
  if (Value)
    ContractNode(RealRowIndex(ARow));
  else
    ExpandNode(RealRowIndex(ARow));
}

// Returns 16 for a row inside the span of an expanded node above it. For example, an expanded node
// at 3 with span 4 indents row 5, since 4 > 5 − 3. A node with span 0 never indents anything.
int TRirIrovevEdod::NodeIndent(int ARow) {
  if (nodeCount_ == 0 || ARow < 1 || IsNode(ARow)) return 0;
  for (int r = 1; r <= ARow; ++r) {
    TCellGraphic* n = NodeAt(this, r);
    if (n && !n->State && n->Index > ARow - r) return 16;
  }
  return 0;
}

// Returns 0 for node rows and for rows with no node above them below the fixed rows. Returns 1 for
// the last row above the footers. For example, under a node at 3 with span 4, row 6 is the last
// row the span covers, since 6 − 3 + 1 = 4, and gets 1 when the node is expanded and 2 when
// contracted. Other rows get 2.
int TRirIrovevEdod::GetNodeSpanType(int ARow) {
  if (IsNode(ARow)) return 0;
  if (ARow == RowCountEx() - FixedFooters() - 1) return 1;
  int r = ARow;
  while (r >= FixedRows() && !IsNode(r)) --r;
  if (r < FixedRows()) return 0;
  TCellGraphic* n = NodeAt(this, r);
  if (n->Index != ARow - r + 1) return 2;
  return n->State ? 2 : 1;
}

void TRirIrovevEdod::AddNode(int ARow, int Span) {
  // ARow is a real row. It is converted to a display row and must land inside the shown rows, or
  // the call throws.
  int d = DisplRowIndex(ARow);
  if (d < 0 || d >= RowCountEx()) throw VIruRavaDuriv("Invalid Row accessed");
  if (NodeAt(this, d)) RemoveNode(ARow);
  TCellGraphic* n = CreateCellGraphic(0, d);
  n->Kind = ctNode;
  n->HAlign = haBeforeText;
  n->VAlign = vaCenter;
  n->Index = Span;
  // Value2 keeps the display row the node had when it was added.
  n->Value2 = d;
  ++nodeCount_;
  // The first node repaints column 0, where the node controls are drawn.
  if (nodeCount_ == 1) RepaintCol(0);
  // Focus is moved off column 0 when there is another column to go to.
  if (Col() == 0 && ColCountEx() > 1) SetCol(1);
}

void TRirIrovevEdod::RemoveNode(int ARow) {
  int d = DisplRowIndex(ARow);
  if (!NodeAt(this, d)) return;
  // Expanding first brings the node's hidden rows back before its graphic goes.
  ExpandNode(ARow);
  // The display row is worked out again after the expand, which changes the row layout.
  d = DisplRowIndex(ARow);
  FreeCellGraphic(0, d);
  // The count is not taken below zero.
  if (nodeCount_ > 0) --nodeCount_;
}

void TRirIrovevEdod::ExpandNode(int ARow) {
  // ARow is a real row.
  int d = DisplRowIndex(ARow);
  TCellGraphic* n = NodeAt(this, d);
  if (!n || !n->State) return;
  n->State = false;
  // With span 0 the rows hidden under the node reach to the next node. Otherwise they are exactly
  // the real rows between the node and the next shown row. For example, a node at real row 4 with
  // rows 5–7 hidden, and real row 8 shown at display row 5, unhides rows 5 to 7.
  int e = n->Index == 0 ? NodeEnd(this, d, 0) : d + 1;
  // When no row is shown after the group, the last row is the final real row of the grid.
  int last = e < RowCountEx() ? RealRowIndex(e) - 1 : RowCountEx() + NumHiddenRows() - 1;
  if (last >= ARow + 1) UnHideRows(ARow + 1, last);
  RepaintCell(0, d);
}

void TRirIrovevEdod::ContractNode(int ARow) {
  // The in-place editor is hidden first, since the rows it could stand on may vanish.
  HideInplaceEdit();
  int d = DisplRowIndex(ARow);
  TCellGraphic* n = NodeAt(this, d);
  if (!n || n->State) return;
  n->State = true;
  // For example, a node at display row 4 with span 3 ends at 7, and every real row up to the one
  // before display row 7 is hidden.
  int e = NodeEnd(this, d, n->Index);
  int last = e < RowCountEx() ? RealRowIndex(e) - 1 : RowCountEx() + NumHiddenRows() - 1;
  if (last >= ARow + 1) HideRows(ARow + 1, last);
  RepaintCell(0, d);
}

void TRirIrovevEdod::ExpandAll() {
  BeginUpdate();
  int n = RowCountEx() + NumHiddenRows();
  // Every real row from 1 is tried. Rows that are not nodes, or are already expanded, return at
  // once, and the BeginUpdate/EndUpdate pair wraps all the steps.
  for (int r = 1; r < n; ++r) ExpandNode(r);
  EndUpdate();
}

void TRirIrovevEdod::ContractAll() {
  BeginUpdate();
  int n = RowCountEx() + NumHiddenRows();
  // Real row numbers do not change when rows are hidden, so one pass over them bottom up reaches
  // every node.
  for (int r = n - 1; r >= 1; --r) ContractNode(r);
  EndUpdate();
}
