// The grid's text editor, placed over the current cell for the text kinds of
// editor (normal, numeric, positive numeric, float, capital, mixed case,
// password, lower and upper case). It filters typed and pasted characters by
// the kind, completes from the grid's lookup list, walks out of the cell with
// the arrow keys, grows the row or column while typing, validates on Enter
// and when it loses focus, and takes the cell's font and colour.
//
// The character rules of the numeric kinds are shared with the edit-button
// editors (gridedit::).
#pragma once

#include "grid/zovgrid.h"
#include "platform/gui/grids.h"

namespace gridedit {

class KeypadWatch;

enum class TCharVerdict { Accept, Drop, Beep };

// The editor kinds the text editor serves: normal, numeric, positive
// numeric, float, capital, mixed case, password, lower and upper case.
bool IsTextKind(TEditorType t);

// A character typed into a text of the numeric kind: Backspace, Tab, Enter,
// digits and one "-" at the start.
TCharVerdict NumericChar(char ch, const AnsiString& text, int selStart, bool positiveOnly);
// A character typed into a text of the float kind: one "." or ",", and "-" at
// the start or in place of a selected "-".
TCharVerdict FloatChar(char ch, const AnsiString& text, int selStart, const AnsiString& selected);

// Puts Value into the grid's current cell and validates it; false when the
// grid's validation refuses it (the cell then holds its stored text again).
bool CommitValue(TRirIrovevEdod* Grid, const AnsiString& Value);

}  // namespace gridedit

class TZovInplaceEdit : public TInplaceEdit {
 public:
  explicit TZovInplaceEdit(TRirIrovevEdod* AGrid);

  TRirIrovevEdod* Grid() const { return grid_; }
  // The grid is going: the editor calls it no more.
  void Detach() { grid_ = nullptr; }

  int16_t LengthLimit() const { return lengthLimit_; }
  void SetLengthLimit(int16_t Value) { lengthLimit_ = Value; }
  bool VAlign() const { return vAlign_; }
  void SetVAlign(bool Value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);

  void UpdateContents() override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetVisible(bool Value) override;

  // Caret and selection in characters.
  int SelStart() const;
  void SetSelStart(int Value);
  int SelLength() const;
  void SetSelLength(int Value);
  AnsiString SelText() const;
  // The line (0-based) of the character at Index; lines end with LF.
  int LineFromChar(int Index) const;

  // Lookup completion; runs from the key release.
  void DoChange();

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  void DoExit() override;
  void DblClick() override;

 private:
  // The character rules by editor type; false when the character is dropped.
  bool FilterChar(char& Key);
  void InsertText(const AnsiString& s);
  void Clipboard(uint16_t Key, TShiftState Shift, bool& handled);
  void Paste();
  void ApplyStyle();
  // The text into the cell, as the editor's own edits do.
  void StoreText();

  TRirIrovevEdod* grid_;
  gridedit::KeypadWatch* keypad_ = nullptr;
  int16_t lengthLimit_ = 0;
  bool vAlign_ = false, wordWrap_ = false, lookup_ = true;
};
