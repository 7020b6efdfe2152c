// Edit with button and edit with unit and button.
#include "grid/zgedit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <algorithm>

#include "platform/gui/stdctrls.h"

// The speed button of the button part: a left press is the part's click.
class EditSpeedButton : public TSpeedButton {
 public:
  EditSpeedButton(TZgEditButton* part) : TSpeedButton(part), part_(part) {}

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TSpeedButton::MouseDown(Button, Shift, X, Y);
    // The base handler runs first; only a left press counts as the part's click.
    if (Button == mbLeft) part_->Pressed();
  }

 private:
  TZgEditButton* part_;
};

// ---- TZgEditButton

TZgEditButton::TZgEditButton(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidget(new QWidget());
  button_ = new EditSpeedButton(this);
  button_->SetParent(this);
  // The part starts at 20 by 25, and Layout makes the button fill it.
  SetBounds(0, 0, 20, 25);
  Layout();
}

void TZgEditButton::Layout() {
  if (!button_) return;
  // Widths below 15 are widened to 15.
  if (Width() < 15) SetBounds(Left(), Top(), 15, Height());
  button_->SetBounds(0, 0, Width(), Height());
}

void TZgEditButton::Resize() {
  TWinControl::Resize();
  Layout();
}

void TZgEditButton::Pressed() {
  // OnPress runs before focus moves. Focus goes to the focus control when it is a tab stop, can
  // take focus and lacks it; otherwise the part takes focus itself if it is a tab stop.
  if (OnPress) OnPress(this);
  if (focusControl_ && focusControl_->TabStop() && focusControl_->CanFocus() && !focusControl_->Focused()) {
    focusControl_->SetFocus();
  } else if (TabStop() && !Focused()) {
    SetFocus();
  }
}

// ---- TZgEditBtn

TZgEditBtn::TZgEditBtn(TComponent* AOwner) : TEdit(AOwner) {
  button_ = new TZgEditButton(this);
  button_->SetBounds(0, 0, 15, 17);
  button_->SetParent(this);
  // Pressing the button focuses the edit.
  button_->SetFocusControl(this);
  // BtnClick is virtual, so TZgUnitEditBtn shows its unit menu here instead of calling OnClickBtn.
  button_->OnPress = [this](TObject*) { BtnClick(button_); };
  SetText("0");
  Layout();
}

void TZgEditBtn::BtnClick(TObject* Sender) {
  if (OnClickBtn) OnClickBtn(Sender);
}

void TZgEditBtn::SetButtonWidth(int Value) {
  buttonWidth_ = Value;
  button_->SetWidth(Value);
  Layout();
}

void TZgEditBtn::SetEditorEnabled(bool Value) {
  editorEnabled_ = Value;
  ApplyReadOnly();
}

void TZgEditBtn::SetReadOnly(bool Value) {
  readOnly_ = Value;
  ApplyReadOnly();
}

// Typing, pasting and cutting reach the text only with the editor enabled
// and not read-only; the button works either way.
void TZgEditBtn::ApplyReadOnly() {
  // The base read-only flag is true when either read-only is set or the editor is disabled.
  TEdit::SetReadOnly(readOnly_ || !editorEnabled_);
}

void TZgEditBtn::SetRightAlign(bool Value) {
  rightAlign_ = Value;
  LineEdit()->setAlignment(Value ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

void TZgEditBtn::SetUnitSpaceWidth(int Value) {
  // Negative widths are clamped to 0.
  unitSpace_ = std::max(0, Value);
  Layout();
}

int TZgEditBtn::SelStart() const {
  QLineEdit* e = LineEdit();
  // With text selected this gives where the selection starts, otherwise the cursor.
  return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

void TZgEditBtn::SetSelStart(int Value) {
  LineEdit()->setCursorPosition(Value);
}

int TZgEditBtn::SelLength() const {
  return static_cast<int>(LineEdit()->selectedText().size());
}

void TZgEditBtn::SetSelLength(int Value) {
  LineEdit()->setSelection(SelStart(), Value);
}

void TZgEditBtn::KeyDown(uint16_t& Key, TShiftState Shift) {
  // F4 acts as a button click, and the zeroed Key keeps the base handler from seeing it.
  if (Key == VK_F4) {
    BtnClick(button_);
    Key = 0;
    return;
  }
  TEdit::KeyDown(Key, Shift);
}

void TZgEditBtn::KeyPress(char& Key) {
  // With the editor disabled, typed characters are swallowed.
  if (!editorEnabled_) {
    Key = 0;
    return;
  }
  TEdit::KeyPress(Key);
}

void TZgEditBtn::DoEnter() {
  // Entering with the left button held does not select all, so the click can place the cursor.
  if (autoSelect_ && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) SelectAll();
  TEdit::DoEnter();
}

void TZgEditBtn::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  QFontMetrics own(Font()->ToQFont()), sys(QApplication::font());
  const int i = std::min(own.height(), sys.height());
  // The height is at least the font height plus a quarter of the smaller font height. For example,
  // own 16 and system 14 give a minimum of 16 + 3 = 19.
  TEdit::SetBounds(ALeft, ATop, AWidth, std::max(AHeight, own.height() + i / 4));
}

void TZgEditBtn::Resize() {
  TEdit::Resize();
  Layout();
}

void TZgEditBtn::Layout() {
  if (!button_) return;
  const int bw = button_->Width();
  // The button sits flush right with a one-pixel margin. The right text margin keeps text clear of
  // the button and the unit space.
  button_->SetBounds(Width() - bw - 1, 1, bw, std::max(0, Height() - 2));
  LineEdit()->setTextMargins(0, 0, bw + 3 + unitSpace_, 0);
}

// ---- TZgUnitEditBtn

TZgUnitEditBtn::TZgUnitEditBtn(TComponent* AOwner)
    : TZgEditBtn(AOwner), units_(std::make_unique<TStringList>()) {
  unitLabel_ = new TLabel(this);
  unitLabel_->SetAutoSize(false);
  unitLabel_->SetLayout(tlCenter);
  unitLabel_->SetParent(this);
  // The value is right-aligned so it ends next to its unit.
  SetUnitSpaceWidth(20);
  SetRightAlign(true);
}

void TZgUnitEditBtn::SetUnits(const TStrings* Value) {
  if (Value) {
    // A null list clears the units.
    units_->Assign(Value);
  } else {
    units_->Clear();
  }
}

void TZgUnitEditBtn::SetUnitID(const AnsiString& Value) {
  unitID_ = Value;
  if (unitLabel_) unitLabel_->SetCaption(Value);
  Layout();
}

void TZgUnitEditBtn::SetUnitSpace(int Value) {
  SetUnitSpaceWidth(Value);
}

void TZgUnitEditBtn::Layout() {
  TZgEditBtn::Layout();
  if (!unitLabel_) return;
  // The label fills the unit space just left of the button. For example, width 120, button 15 and
  // unit space 20 give left 82.
  const int left = ClientWidth() - EditButton()->Width() - 3 - UnitSpaceWidth();
  unitLabel_->SetBounds(left, 2, UnitSpaceWidth(), std::max(0, ClientHeight() - 2));
}

void TZgUnitEditBtn::BtnClick(TObject*) {
  // One item per unit, in list order; the chosen one becomes the unit shown.
  delete menu_;
  // A fresh menu is built on every click; the earlier one is deleted just before.
  menu_ = new TPopupMenu(this);
  for (int i = 0; i < units_->Count(); ++i) {
    auto* item = new TMenuItem(menu_);
    item->SetCaption(units_->Strings(i));
    item->OnClick = [this, i](TObject*) {
      // The index is checked again in case the unit list shrank after the menu was built.
      if (i < units_->Count()) SetUnitID(units_->Strings(i));
    };
    menu_->Items()->Add(item);
  }
  // The menu opens below the control, 15 pixels in from its right edge.
  TPoint at = ClientToScreen(Point(ClientWidth() - 15, ClientHeight()));
  menu_->Popup(at.X, at.Y);
}
