// The custom editor link: the base through which an application plugs its
// own editor control into the grid (editor kind edCustom). A descendant
// creates any control, shown over the cell (esInplace) or on a borderless
// pop-up form next to it (esPopup), binds the control's exit event to
// EditExit and its key-down event to EditKeyDown, and overrides at least
// CreateEditor, GetEditControl, GetEditorValue and SetEditorValue. The grid's
// editing flow calls the virtual operations in a fixed order; the link
// decides which keys leave the editor and writes the value back.
#pragma once

#include <memory>

#include "grid/zovgrid.h"

class TForm;

enum TEditStyle { esInplace, esPopup };

class TEditLink : public TComponent {
 public:
  explicit TEditLink(TComponent* AOwner);
  ~TEditLink() override;

  // Leaving keys: Enter, Esc, PgUp, PgDn, End and the arrows, unless a Want
  // flag keeps them in the control. Home never leaves.
  virtual void EditKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  virtual TWinControl* GetEditControl() { return nullptr; }
  virtual void CreateEditor(TWinControl* AParent) { (void)AParent; }
  virtual void DestroyEditor() {}
  virtual void SetFocus(bool Value);
  virtual void SetRect(TRect R);
  virtual void SetVisible(bool Value);
  virtual void SetProperties() {}
  virtual void SetCellProps(TColor AColor, TFont* AFont) {
    (void)AColor;
    (void)AFont;
  }
  virtual AnsiString GetEditorValue() { return AnsiString(); }
  virtual void SetEditorValue(const AnsiString& Value) { (void)Value; }

  // Bound to the control's exit: the value goes back and the editor closes.
  void EditExit(TObject* Sender);
  // The pop-up form lost activation.
  void FormExit(TObject* Sender);
  void HideEditor();
  AnsiString GetCellValue();
  void SetCellValue(const AnsiString& Value);
  // The pop-up form for esPopup, else the grid.
  TWinControl* GetParent();

  TRirIrovevEdod* Grid() const { return grid_; }
  void SetGrid(TRirIrovevEdod* Value) { grid_ = Value; }
  // The edited cell: real column and row.
  TPoint EditCell() const { return editCell_; }
  void SetEditCell(TPoint Value) { editCell_ = Value; }
  TForm* PopupForm() const { return popupForm_.get(); }
  // Made by the grid for esPopup; the link owns it until EditExit.
  void SetPopupForm(std::unique_ptr<TForm> Form);

  bool WantKeyLeftRight() const { return wantKeyLeftRight_; }
  void SetWantKeyLeftRight(bool v) { wantKeyLeftRight_ = v; }
  bool WantKeyUpDown() const { return wantKeyUpDown_; }
  void SetWantKeyUpDown(bool v) { wantKeyUpDown_ = v; }
  bool WantKeyHomeEnd() const { return wantKeyHomeEnd_; }
  void SetWantKeyHomeEnd(bool v) { wantKeyHomeEnd_ = v; }
  bool WantKeyPriorNext() const { return wantKeyPriorNext_; }
  void SetWantKeyPriorNext(bool v) { wantKeyPriorNext_ = v; }
  bool WantKeyReturn() const { return wantKeyReturn_; }
  void SetWantKeyReturn(bool v) { wantKeyReturn_ = v; }
  bool WantKeyEscape() const { return wantKeyEscape_; }
  void SetWantKeyEscape(bool v) { wantKeyEscape_ = v; }
  TEditStyle EditStyle() const { return editStyle_; }
  void SetEditStyle(TEditStyle v) { editStyle_ = v; }
  int PopupWidth() const { return popupWidth_; }
  void SetPopupWidth(int v) { popupWidth_ = v; }
  int PopupHeight() const { return popupHeight_; }
  void SetPopupHeight(int v) { popupHeight_ = v; }
  int Tag() const { return tag_; }
  void SetTag(int v) { tag_ = v; }

 private:
  TRirIrovevEdod* grid_ = nullptr;
  bool wantKeyLeftRight_ = false, wantKeyUpDown_ = false, wantKeyHomeEnd_ = false, wantKeyPriorNext_ = false,
       wantKeyReturn_ = false, wantKeyEscape_ = false;
  TEditStyle editStyle_ = esInplace;
  std::unique_ptr<TForm> popupForm_;
  int popupWidth_ = 0, popupHeight_ = 0;
  bool keyExit_ = false;
  TPoint editCell_{-1, -1};
  int tag_ = 0;
};
