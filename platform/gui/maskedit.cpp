// The class library's masked edit over the platform's line edit.
#include "platform/gui/maskedit.h"

#include <QApplication>
#include <QLineEdit>
#include <algorithm>

#include "platform/gui/clipbrd.h"
#include "platform/gui/qtext.h"

TCustomMaskEdit::TCustomMaskEdit(TComponent* AOwner) : TEdit(AOwner) {
  // The line edit's own editing (a drop, its menu, a key it binds itself)
  // knows nothing of the mask: what it did is undone.
  QObject::connect(LineEdit(), &QLineEdit::textEdited, LineEdit(), [this](const QString&) {
    // showing_ is set while ShowEdit or SetEditMask writes the text, so only changes the line edit
    // made by itself are undone here.
    if (!IsMasked() || showing_) return;
    // The last shown text is put back. The caret is clamped to the mask's length because the
    // undone edit may have left it further right.
    ShowEdit(shown_, std::min(LineEdit()->cursorPosition(), mask_.Length()));
  });
}

void TCustomMaskEdit::SetEditMask(const AnsiString& Value) {
  if (Value == editMask_) return;
  // Read before mask_ changes, so the held value is decoded through the old mask.
  const AnsiString held = Text();
  editMask_ = Value;
  mask_ = maskutils::TEditMaskDef(Value);
  if (IsMasked()) {
    // One character per mask position, so the line edit cannot grow beyond the mask.
    LineEdit()->setMaxLength(mask_.Length());
    ShowEdit(mask_.ToEditText(held), 0);
  } else {
    // Puts the edit's own length limit back in place of the mask's length.
    SetMaxLength(MaxLength());
    showing_ = true;
    LineEdit()->setText(gui::ToQ(held));
    showing_ = false;
  }
}

AnsiString TCustomMaskEdit::EditText() const {
  return gui::FromQ(LineEdit()->text());
}

AnsiString TCustomMaskEdit::GetText() const {
  return IsMasked() ? mask_.FromEditText(EditText()) : TEdit::GetText();
}

void TCustomMaskEdit::TextChanged() {
  // With a mask, the set text is encoded into edit text and the caret goes to the start.
  if (IsMasked())
    ShowEdit(mask_.ToEditText(text_), 0);
  else
    TEdit::TextChanged();
}

void TCustomMaskEdit::ShowEdit(const AnsiString& Edit, int Caret, int SelLength) {
  showing_ = true;
  // Kept so that the textEdited handler can restore exactly this text.
  shown_ = Edit;
  QLineEdit* e = LineEdit();
  e->setText(gui::ToQ(Edit));
  if (SelLength > 0)
    e->setSelection(Caret, SelLength);
  else
    e->setCursorPosition(Caret);
  showing_ = false;
}

void TCustomMaskEdit::ClearSelection(AnsiString& Edit, int& Caret) {
  QLineEdit* e = LineEdit();
  // Without a selection, Edit and Caret are left as they are. With one, the caret moves to its
  // start and that span of positions is emptied.
  if (!e->hasSelectedText()) return;
  Caret = e->selectionStart();
  mask_.Clear(Edit, Caret, Caret + static_cast<int>(e->selectedText().size()));
}

bool TCustomMaskEdit::TypeText(const AnsiString& Chars) {
  if (!IsMasked()) {
    LineEdit()->insert(gui::ToQ(Chars));
    return true;
  }
  const AnsiString was = EditText();
  AnsiString edit = was;
  int caret = LineEdit()->cursorPosition();
  ClearSelection(edit, caret);
  bool all = true;
  for (char c : Chars) {
    // Control characters are skipped rather than counted as refused.
    if (static_cast<unsigned char>(c) < ' ') continue;
    // A refused character does not stop the ones after it.
    if (!mask_.Put(edit, caret, c)) all = false;
  }
  ShowEdit(edit, caret);
  // A typed literal may only have moved the caret.
  if (edit != was) MaskedChange();
  return all;
}

void TCustomMaskEdit::CutToClipboard() {
  QLineEdit* e = LineEdit();
  if (!IsMasked()) {
    e->cut();
    return;
  }
  // Nothing selected: the clipboard and the text stay unchanged.
  if (!e->hasSelectedText()) return;
  // Copied first, because clearing the positions removes the selected text.
  e->copy();
  AnsiString edit = EditText();
  int caret = e->cursorPosition();
  ClearSelection(edit, caret);
  ShowEdit(edit, caret);
  MaskedChange();
}

void TCustomMaskEdit::PasteFromClipboard() {
  if (!TypeText(Clipboard()->AsText())) QApplication::beep();
}

void TCustomMaskEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The base handler runs first and may consume the key by zeroing it, which the check below
  // honours.
  TEdit::KeyDown(Key, Shift);
  if (!IsMasked() || Key == 0) return;
  const bool ctrl = Shift.contains(ssCtrl), shift = Shift.contains(ssShift);
  // Paste and cut keys are intercepted so the line edit never applies them to the text directly.
  if ((ctrl && Key == 'V') || (shift && Key == VK_INSERT)) {
    PasteFromClipboard();
    Key = 0;
    return;
  }
  if ((ctrl && Key == 'X') || (shift && Key == VK_DELETE)) {
    CutToClipboard();
    Key = 0;
    return;
  }
  if (Key != VK_BACK && Key != VK_DELETE) return;
  QLineEdit* e = LineEdit();
  AnsiString edit = EditText();
  int caret = e->cursorPosition();
  if (e->hasSelectedText()) {
    ClearSelection(edit, caret);
  } else if (Key == VK_BACK) {
    const int at = mask_.PrevInput(caret);
    // A negative position means there is no input position before the caret; the text and caret
    // then stay as they are.
    if (at >= 0) {
      mask_.Clear(edit, at, at + 1);
      caret = at;
    }
  } else if (Key == VK_DELETE) {
    const int at = mask_.NextInput(caret);
    // Delete empties the next input position without moving the caret.
    mask_.Clear(edit, at, at + 1);
  }
  ShowEdit(edit, caret);
  MaskedChange();
  // Zeroed so the line edit does not close up the text itself.
  Key = 0;
}

void TCustomMaskEdit::KeyPress(char& Key) {
  TEdit::KeyPress(Key);
  // Control characters such as Backspace are left to KeyDown and the widget.
  if (!IsMasked() || static_cast<unsigned char>(Key) < ' ') return;
  const AnsiString was = EditText();
  AnsiString edit = was;
  int caret = LineEdit()->cursorPosition();
  ClearSelection(edit, caret);
  if (mask_.Put(edit, caret, Key)) {
    ShowEdit(edit, caret);
    // A typed literal may only have moved the caret.
    if (edit != was) MaskedChange();
  } else {
    QApplication::beep();
  }
  // Cleared whether accepted or refused, so the line edit never inserts the character itself.
  Key = 0;
}
