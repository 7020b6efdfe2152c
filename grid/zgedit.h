// Edit with button: an edit field with a push button at its right edge
// (TZgEditBtn), and a variant that shows a unit text between the text and
// the button and lets the user pick the unit from a pop-up menu
// (TZgUnitEditBtn). The button clicks when it is pressed, not when released.
#pragma once

#include <memory>

#include "platform/core/stringlist.h"
#include "platform/gui/buttons.h"
#include "platform/gui/menus.h"
#include "platform/gui/stdctrls.h"

class TLabel;

// The button part: a speed button filling the control.
class TZgEditButton : public TWinControl {
 public:
  explicit TZgEditButton(TComponent* AOwner);

  TBitmap* Glyph() { return button_->Glyph(); }
  void SetGlyph(const TBitmap* Value) { button_->SetGlyph(Value); }
  int NumGlyphs() const { return button_->NumGlyphs(); }
  void SetNumGlyphs(int Value) { button_->SetNumGlyphs(Value); }
  AnsiString ButtonCaption() const { return button_->Caption(); }
  void SetButtonCaption(const AnsiString& Value) { button_->SetCaption(Value); }
  bool Flat() const { return button_->Flat(); }
  void SetFlat(bool Value) { button_->SetFlat(Value); }
  TWinControl* FocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* Value) { focusControl_ = Value; }
  TSpeedButton* Button() const { return button_; }

  // Raised when the left button goes down on the button.
  TNotifyEvent OnPress;

  void Layout();

 protected:
  void Resize() override;

 private:
  friend class EditSpeedButton;
  void Pressed();
  TSpeedButton* button_;
  TWinControl* focusControl_ = nullptr;
};

class TZgEditBtn : public TEdit {
 public:
  explicit TZgEditBtn(TComponent* AOwner);
  // Never lower than a line of the font needs.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int Value);
  bool EditorEnabled() const { return editorEnabled_; }
  void SetEditorEnabled(bool Value);
  void SetReadOnly(bool Value);
  bool ReadOnly() const { return TEdit::ReadOnly(); }
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool Value) { autoSelect_ = Value; }
  TBitmap* Glyph() { return button_->Glyph(); }
  void SetGlyph(const TBitmap* Value) { button_->SetGlyph(Value); }
  AnsiString ButtonCaption() const { return button_->ButtonCaption(); }
  void SetButtonCaption(const AnsiString& Value) { button_->SetButtonCaption(Value); }
  bool RightAlign() const { return rightAlign_; }
  void SetRightAlign(bool Value);
  TZgEditButton* EditButton() const { return button_; }

  int SelStart() const;
  void SetSelStart(int Value);
  int SelLength() const;
  void SetSelLength(int Value);

  // The button was pressed (also F4): raises OnClickBtn with the button part as Sender.
  virtual void BtnClick(TObject* Sender);

  TNotifyEvent OnClickBtn;

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  void Resize() override;
  // Pixels reserved for a unit text between the text and the button.
  int UnitSpaceWidth() const { return unitSpace_; }
  void SetUnitSpaceWidth(int Value);
  virtual void Layout();

 private:
  void ApplyReadOnly();
  int unitSpace_ = 0;
  bool rightAlign_ = false;
  TZgEditButton* button_ = nullptr;
  bool editorEnabled_ = true, readOnly_ = false, autoSelect_ = true;
  int buttonWidth_ = 15;
};

class TZgUnitEditBtn : public TZgEditBtn {
 public:
  explicit TZgUnitEditBtn(TComponent* AOwner);

  TStringList* Units() { return units_.get(); }
  void SetUnits(const TStrings* Value);
  const AnsiString& UnitID() const { return unitID_; }
  void SetUnitID(const AnsiString& Value);
  int UnitSpace() const { return UnitSpaceWidth(); }
  void SetUnitSpace(int Value);
  // The unit menu of the last button click (built anew for every click).
  TPopupMenu* UnitMenu() const { return menu_; }

  void BtnClick(TObject* Sender) override;

 protected:
  void Layout() override;

 private:
  std::unique_ptr<TStringList> units_;
  AnsiString unitID_;
  TLabel* unitLabel_ = nullptr;
  TPopupMenu* menu_ = nullptr;
};
