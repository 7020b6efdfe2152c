// The class library's masked edit: a line edit whose EditMask (see
// platform/core/maskutils.h) fixes what each position takes. Typing writes
// over the position at the caret and skips literals; Backspace, Delete and
// cutting empty positions instead of closing them up; a paste is typed
// character by character. A refused character beeps. Edits that reach the
// line edit by any other way are undone. Without a mask it is a plain edit.
#pragma once

#include "platform/core/maskutils.h"
#include "platform/gui/stdctrls.h"

class TCustomMaskEdit : public TEdit {
 public:
  explicit TCustomMaskEdit(TComponent* AOwner);

  bool IsMasked() const { return mask_.IsMasked(); }
  // What the edit shows: literals in place, empty positions as the blank
  // character. Text() is what it holds (see maskutils).
  AnsiString EditText() const;
  // Characters typed at the caret, as the user's keys would; false when
  // the mask refused one of them (the others are still placed).
  bool TypeText(const AnsiString& Chars);
  // The selection onto the clipboard, its positions emptied.
  void CutToClipboard();
  // The clipboard's text typed at the caret; a refused character beeps.
  void PasteFromClipboard();

 protected:
  // Published by the classes that offer a mask to their users.
  const AnsiString& EditMask() const { return editMask_; }
  // The text held so far is shown again through the new mask.
  void SetEditMask(const AnsiString& Value);

  AnsiString GetText() const override;
  void TextChanged() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  // Typing, deleting, cutting or pasting changed the masked text.
  virtual void MaskedChange() {}

 private:
  void ShowEdit(const AnsiString& Edit, int Caret, int SelLength = 0);
  void ClearSelection(AnsiString& Edit, int& Caret);

  AnsiString editMask_;
  maskutils::TEditMaskDef mask_;
  AnsiString shown_;  // the edit text last shown
  bool showing_ = false;
};
