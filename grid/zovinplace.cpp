// The grid's text editor.
#include "grid/zovinplace.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "grid/gridtext.h"
#include "platform/gui/clipbrd.h"
#include "platform/gui/qtext.h"

namespace gridedit {

// Accepts backspace (8), tab (9), Enter (13) and digits. A minus is accepted only when negatives
// are allowed, the text has no minus yet and the selection or caret starts at 0. Any other
// character beeps. Example: with text "12", '-' at selStart 0 gives Accept, and at selStart 1 it
// gives Beep.
TCharVerdict NumericChar(char ch, const AnsiString& text, int selStart, bool positiveOnly) {
  if (ch == 8 || ch == 9 || ch == 13 || (ch >= '0' && ch <= '9')) return TCharVerdict::Accept;
  if (ch == '-' && !positiveOnly && text.find('-') == AnsiString::npos && selStart == 0)
    return TCharVerdict::Accept;
  return TCharVerdict::Beep;
}

// A '.' or ',' is dropped silently when either separator already sits in the text outside the
// selection, so typing over a selected separator still works. Example: with "1.5" and nothing
// selected, ',' is dropped; with ".5" selected, it is accepted. A minus is accepted at position 0
// when there is none yet, or when the selection holds the existing one; otherwise it beeps. Every
// other character is dropped without a beep, unlike NumericChar.
TCharVerdict FloatChar(char ch, const AnsiString& text, int selStart, const AnsiString& selected) {
  if (ch == 8 || ch == 9 || ch == 13 || (ch >= '0' && ch <= '9')) return TCharVerdict::Accept;
  if (ch == '.' || ch == ',') {
    const bool dotOutside = text.find('.') != AnsiString::npos && selected.find('.') == AnsiString::npos;
    const bool commaOutside = text.find(',') != AnsiString::npos && selected.find(',') == AnsiString::npos;
    return dotOutside || commaOutside ? TCharVerdict::Drop : TCharVerdict::Accept;
  }
  if (ch == '-') {
    if (selStart == 0 && text.find('-') == AnsiString::npos) return TCharVerdict::Accept;
    return selected.find('-') != AnsiString::npos ? TCharVerdict::Accept : TCharVerdict::Beep;
  }
  return TCharVerdict::Drop;
}

// These are the editor types typed as free text. FilterChar refuses every key for the other kinds,
// and SetVisible only ends the edit for these kinds.
bool IsTextKind(TEditorType t) {
  switch (t) {
    case edNormal:
    case edNumeric:
    case edPositiveNumeric:
    case edFloat:
    case edCapital:
    case edMixedCase:
    case edPassword:
    case edLowerCase:
    case edUpperCase:
      return true;
    default:
      return false;
  }
}

// The cell receives the value before validation runs, so it holds the value even when ValidateCell
// returns false.
bool CommitValue(TRirIrovevEdod* Grid, const AnsiString& Value) {
  Grid->SetCurrentCell(Value);
  return Grid->ValidateCell(Value);
}

// Notes whether a key comes from the numeric keypad, which the key hooks do
// not see.
class KeypadWatch : public QObject {
 public:
  using QObject::QObject;
  // This holds the modifier of the latest key press only. FilterChar reads it for the character
  // that press produces.
  bool keypad = false;

 protected:
  // Returning false lets every event reach the line edit; the filter only records.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) keypad = static_cast<QKeyEvent*>(e)->modifiers() & Qt::KeypadModifier;
    return false;
  }
};

}  // namespace gridedit

namespace {

using gridedit::TCharVerdict;

// Uses AnsiUpper on a one-character string, so single characters follow the same case rules as
// whole-text upper-casing.
char UpperChar(char c) {
  return AnsiUpper(AnsiString(1, c))[0];
}

char LowerChar(char c) {
  AnsiString s(1, c);
  // Windows-1252 letters: the upper-case ranges sit 0x20 below the lower-case ones.
  unsigned char u = static_cast<unsigned char>(c);
  // Example: 'A' (0x41) plus 0x20 gives 'a' (0x61). 0xD7 is excluded from the range, so it comes
  // back unchanged.
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return static_cast<char>(u + 0x20);
  if (u == 0x8A || u == 0x8C || u == 0x8E) return static_cast<char>(u + 0x10);
  if (u == 0x9F) return static_cast<char>(0xFF);
  // A character outside all the ranges above is returned as it was.
  return s[0];
}

// Lowercases byte by byte through LowerChar; Paste uses it for edLowerCase editors.
AnsiString LowerText(const AnsiString& s) {
  AnsiString out = s;
  for (char& c : out) c = LowerChar(c);
  return out;
}

}  // namespace

// The watcher is created as a child of the line edit and installed as its event filter, so
// FilterChar can tell whether a '.' came from the keypad.
TZovInplaceEdit::TZovInplaceEdit(TRirIrovevEdod* AGrid) : TInplaceEdit(AGrid), grid_(AGrid) {
  keypad_ = new gridedit::KeypadWatch(LineEdit());
  LineEdit()->installEventFilter(keypad_);
}

void TZovInplaceEdit::SetVAlign(bool Value) {
  vAlign_ = Value;
  ApplyStyle();
}

void TZovInplaceEdit::SetWordWrap(bool Value) {
  wordWrap_ = Value;
  ApplyStyle();
}

// Right alignment follows vAlign_, which UpdateContents sets from the cell's horizontal alignment;
// text is always centred vertically. The password character is set only for edPassword and cleared
// with 0 otherwise. Every call also turns lookup completion back on.
void TZovInplaceEdit::ApplyStyle() {
  QLineEdit* e = LineEdit();
  e->setAlignment((vAlign_ ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  const bool password = grid_ && grid_->EditorType() == edPassword;
  SetPasswordChar(password ? grid_->PasswordChar() : 0);
  lookup_ = true;
}

// With a selection this is its start; otherwise it is the caret position.
int TZovInplaceEdit::SelStart() const {
  QLineEdit* e = LineEdit();
  return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

void TZovInplaceEdit::SetSelStart(int Value) {
  LineEdit()->setCursorPosition(Value);
}

int TZovInplaceEdit::SelLength() const {
  return static_cast<int>(LineEdit()->selectedText().size());
}

void TZovInplaceEdit::SetSelLength(int Value) {
  LineEdit()->setSelection(SelStart(), Value);
}

AnsiString TZovInplaceEdit::SelText() const {
  return gui::FromQ(LineEdit()->selectedText());
}

// Counts line feeds before Index after clamping it to [0, size]. Example: in "ab\r\ncd", Index 5
// gives 1 and Index 2 gives 0.
int TZovInplaceEdit::LineFromChar(int Index) const {
  const AnsiString t = Text();
  Index = std::clamp(Index, 0, static_cast<int>(t.size()));
  return static_cast<int>(std::count(t.begin(), t.begin() + Index, '\n'));
}

// Pushes the editor text into the current cell only when the grid allows modification. Every
// direct edit that bypasses the base KeyPress calls this.
void TZovInplaceEdit::StoreText() {
  if (grid_ && grid_->CanEditModify()) grid_->SetEditText(grid_->Col(), grid_->Row(), Text());
}

void TZovInplaceEdit::InsertText(const AnsiString& s) {
  LineEdit()->insert(gui::ToQ(s));
  StoreText();
}

// lengthLimit_ is read from the grid only while it is 0, capped at 32767 to fit int16_t. A value
// of 0 means no limit in FilterChar and Paste.
void TZovInplaceEdit::UpdateContents() {
  if (!grid_) return;
  if (lengthLimit_ == 0) lengthLimit_ = static_cast<int16_t>(std::min(grid_->MaxEditLength(), 32767));
  wordWrap_ = grid_->WordWrap();
  TAlignment h = taLeftJustify;
  TVAlignment v = vtaTop;
  grid_->GetCellAlign(grid_->RealColIndex(grid_->Col()), grid_->Row(), h, v);
  vAlign_ = h == taRightJustify;
  ApplyStyle();
  TInplaceEdit::UpdateContents();
  // The editor shows the cell as it is painted.
  TCanvas* c = grid_->Canvas();
  TGridDrawState state;
  TAlignment ha = taLeftJustify;
  TVAlignment va = vtaTop;
  bool ww = false;
  grid_->GetVisualProperties(grid_->Col(), grid_->Row(), state, false, false, c->Brush(), c->Font(), ha, va,
                             ww);
  SetColor(c->Brush()->Color());
  Font()->Assign(*c->Font());
}

void TZovInplaceEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The editor covers the whole (merged) cell, less the grid line.
  if (grid_) {
    // Example: a cell rect (10,20)-(110,40) gives width 99 and height 19. The passed bounds are
    // used only without a grid or when the cell rect is empty.
    TRect r = grid_->CellRect(grid_->Col(), grid_->Row());
    if (!IsRectEmpty(r)) {
      TInplaceEdit::SetBounds(r.Left, r.Top, r.Right - r.Left - 1, r.Bottom - r.Top - 1);
      return;
    }
  }
  TInplaceEdit::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TZovInplaceEdit::SetVisible(bool Value) {
  TInplaceEdit::SetVisible(Value);
  // A text editor that goes away ends the edit, with or without the focus.
  if (!Value && grid_ && grid_->EditActive() && gridedit::IsTextKind(grid_->EditorType()))
    grid_->SetEditActive(false);
}

// Returns true when Key may be typed. A keypad '.' is swapped for the locale decimal separator
// first, so the separator checks below see the new character. At lengthLimit_ with nothing
// selected, every key except backspace, escape and an advancing Enter is refused silently.
// Example: with limit 3 and text "123", '4' gives false.
bool TZovInplaceEdit::FilterChar(char& Key) {
  TRirIrovevEdod* g = grid_;
  const TEditorType t = g->EditorType();
  TNavigation* nav = g->Navigation();
  const AnsiString text = Text();
  if (Key == '.' && keypad_->keypad && g->ExcelStyleDecimalSeparator())
    Key = gridtext::FormatSettings().DecimalSeparator;
  if (lengthLimit_ > 0 && static_cast<int>(text.size()) >= lengthLimit_ && SelLength() == 0 && Key != 8 &&
      Key != 27 && !(Key == '\r' && nav->AdvanceOnEnter()))
    return false;
  if (!gridedit::IsTextKind(t)) return false;
  const int sel = SelStart();
  TCharVerdict verdict = TCharVerdict::Accept;
  switch (t) {
    case edNumeric:
    case edPositiveNumeric:
      verdict = gridedit::NumericChar(Key, text, sel, t == edPositiveNumeric);
      break;
    case edFloat:
      verdict = gridedit::FloatChar(Key, text, sel, SelText());
      break;
    default:
      break;
  }
  // Only a Beep verdict sounds; a Drop verdict refuses the key silently.
  if (verdict == TCharVerdict::Beep) QApplication::beep();
  return verdict == TCharVerdict::Accept;
}

// Order matters here. Line-feed Enter and Escape are handled before FilterChar, so neither the
// length limit nor the type filters can block them. Control characters go to the base class. Only
// printable characters reach masking and case conversion. Setting Key to 0 marks the character as
// consumed.
void TZovInplaceEdit::KeyPress(char& Key) {
  if (!grid_) return;
  TRirIrovevEdod* g = grid_;
  TNavigation* nav = g->Navigation();
  const TEditorType t = g->EditorType();
  // Enter with line feeds on puts a line break into the text of the letter
  // kinds (a masked text has no lines).
  if (Key == '\r' && nav->LineFeedOnEnter() && !IsMasked() &&
      (t == edNormal || t == edCapital || t == edMixedCase || t == edLowerCase || t == edUpperCase)) {
    InsertText("\r\n");
    Key = 0;
    return;
  }
  if (Key == 27) {
    // Escape: the cell gets back what it held when editing began, and closes.
    g->DoKeyPress(Key);
    Key = 0;
    return;
  }
  if (!FilterChar(Key)) {
    Key = 0;
    return;
  }
  if (Key == '\r') {
    // With line feeds off, invalid text is replaced by the cell's stored value and the editor
    // stays open instead of moving on.
    if (!nav->LineFeedOnEnter() && !g->ValidateCell(Text())) {
      SetText(g->GetCurrentCell());
      Key = 0;
      return;
    }
    // The grid acts on Enter: it moves on or closes the editor.
    if (TRirIrovevEdod* grid = grid_) grid->DoKeyPress('\r');
    Key = 0;
    return;
  }
  // Backspace, tab and the other control characters reach the base editor unchanged.
  if (static_cast<unsigned char>(Key) < 32) {
    TInplaceEdit::KeyPress(Key);
    return;
  }
  if (IsMasked()) {
    // The mask places the character (and may change its case itself).
    if (t == edCapital || t == edUpperCase) Key = UpperChar(Key);
    else if (t == edLowerCase) Key = LowerChar(Key);
    TInplaceEdit::KeyPress(Key);
    // With AdvanceAuto a filled mask moves on as Enter would.
    if (grid_ && nav->AdvanceAuto() && Text().find(' ') == AnsiString::npos &&
        SelStart() >= static_cast<int>(EditText().size()))
      grid_->DoKeyPress('\r');
    return;
  }
  switch (t) {
    case edCapital:
    case edUpperCase:
      InsertText(AnsiString(1, UpperChar(Key)));
      Key = 0;
      return;
    case edLowerCase:
      InsertText(AnsiString(1, LowerChar(Key)));
      Key = 0;
      return;
    case edMixedCase: {
      // The character is inserted raw, then the whole text is recased by ShiftCase. The caret is
      // put back one past its old start, because SetText moves it. A selection is replaced by the
      // insert, so the caret lands after the new character.
      const int caret = SelStart();
      LineEdit()->insert(gui::ToQ(AnsiString(1, Key)));
      SetText(ShiftCase(Text()));
      SetSelStart(caret + 1);
      StoreText();
      Key = 0;
      return;
    }
    default:
      break;
  }
  TInplaceEdit::KeyPress(Key);
}

// Clipboard shortcuts are handled first and swallowed. Backspace and Delete switch lookup
// completion off, so a deleted completion is not offered again at once. Arrows and Enter leave it
// unchanged, and every other key switches it back on.
void TZovInplaceEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (!grid_) return;
  TRirIrovevEdod* g = grid_;
  TNavigation* nav = g->Navigation();
  const bool shift = Shift.contains(ssShift), ctrl = Shift.contains(ssCtrl);
  bool handled = false;
  Clipboard(Key, Shift, handled);
  if (handled) {
    Key = 0;
    return;
  }
  if (Key == VK_BACK || Key == VK_DELETE) {
    lookup_ = false;
  } else if (Key != VK_LEFT && Key != VK_RIGHT && Key != VK_UP && Key != VK_DOWN && Key != VK_RETURN) {
    lookup_ = true;
  }
  switch (Key) {
    case VK_ESCAPE:
      // Escape restores the text from when editing began; the key still goes on to the base
      // KeyDown.
      SetText(g->EditStartText());
      break;
    case VK_RETURN:
      if (ctrl && nav->LineFeedOnEnter()) {
        char enter = '\r';
        // Ctrl+Enter finishes the cell as Enter does without line feeds.
        nav->SetLineFeedOnEnter(false);
        KeyPress(enter);
        if (grid_) grid_->Navigation()->SetLineFeedOnEnter(true);
        Key = 0;
        return;
      }
      if (ctrl && g->SizeWhileTyping()->Height() && g->Multilinecells()) {
        // Lines are counted as if a new line were added; the trailing space gives that line
        // content. Below the row's line maximum the row is auto-sized; otherwise it is sized to n
        // lines.
        const int n = LinesInText(Text() + "\r\n ", g->Multilinecells());
        if (n < g->MaxLinesInRow(g->Row())) {
          g->AutoSizeRow(g->Row());
        } else {
          g->SizeToLines(g->Row(), n, 0);
        }
      }
      break;
    case VK_RIGHT:
    case VK_LEFT: {
      const bool atEdge = Key == VK_RIGHT ? SelStart() >= static_cast<int>(Text().size()) : SelStart() == 0;
      // At the text edge with no selection and no Shift, the key moves to the neighbouring cell.
      // The advance direction is forced to left-right for this call only, then restored.
      if (SelLength() == 0 && atEdge && !shift && nav->CursorWalkEditor()) {
        const TAdvanceDirection dir = nav->AdvanceDirection();
        nav->SetAdvanceDirection(adLeftRight);
        g->AdvanceEdit(g->Col(), g->Row(), Key == VK_RIGHT, true, true);
        nav->SetAdvanceDirection(dir);
        Key = 0;
        return;
      }
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      // Within a text of several lines the caret moves a line; from the first
      // or last line the key goes to the grid.
      const AnsiString t = Text();
      const int caret = SelStart();
      const int line = LineFromChar(caret), last = LineFromChar(static_cast<int>(t.size()));
      if ((Key == VK_UP && line > 0) || (Key == VK_DOWN && line < last)) {
        // The caret's column is its distance from the character after the previous LF. Example: in
        // "ab\r\ncde" with caret 6, rfind gives 3, so col is 2.
        const size_t lineStart = caret == 0 ? 0 : t.rfind('\n', static_cast<size_t>(caret - 1));
        const int col =
            caret - (lineStart == AnsiString::npos || caret == 0 ? 0 : static_cast<int>(lineStart) + 1);
        size_t target;
        if (Key == VK_UP) {
          const size_t prevEnd = lineStart;  // the LF ending the previous line
          const size_t prevStart = prevEnd == 0 ? 0 : t.rfind('\n', prevEnd - 1);
          const size_t from = prevStart == AnsiString::npos || prevEnd == 0 ? 0 : prevStart + 1;
          size_t end = prevEnd > 0 && t[prevEnd - 1] == '\r' ? prevEnd - 1 : prevEnd;
          // Continuing the example: prevStart is npos, so from is 0; end skips the '\r' and
          // becomes 2; target is min(2, 2) = 2, the end of "ab".
          target = std::min(from + static_cast<size_t>(col), end);
        } else {
          // Example: in "ab\r\ncd" with caret 1, col is 1, nextStart is 4 and nextEnd is 6, so the
          // target is 5, between 'c' and 'd'.
          const size_t nextStart = t.find('\n', static_cast<size_t>(caret)) + 1;
          size_t nextEnd = t.find('\n', nextStart);
          if (nextEnd == AnsiString::npos) nextEnd = t.size();
          if (nextEnd > nextStart && t[nextEnd - 1] == '\r') --nextEnd;
          target = std::min(nextStart + static_cast<size_t>(col), nextEnd);
        }
        SetSelStart(static_cast<int>(target));
        Key = 0;
        return;
      }
      break;
    }
    default:
      break;
  }
  TInplaceEdit::KeyDown(Key, Shift);
}

// After the base class runs, lookup completion runs for every key except left and right. The
// column or row is then resized if SizeWhileTyping asks. Progress is reported with the x pixel of
// the character before the caret: the text width up to caret-1 plus the left margin.
void TZovInplaceEdit::KeyUp(uint16_t& Key, TShiftState Shift) {
  TInplaceEdit::KeyUp(Key, Shift);
  if (!grid_) return;
  TRirIrovevEdod* g = grid_;
  if (Key != VK_LEFT && Key != VK_RIGHT) DoChange();
  if (g->SizeWhileTyping()->Width()) g->SizeToWidth(g->Col(), true);
  if (g->SizeWhileTyping()->Height() && g->WordWrap()) g->AutoSizeRow(g->Row());
  const int caret = SelStart();
  if (caret > 0) {
    // The position of the character before the caret.
    QLineEdit* e = LineEdit();
    const QString before = e->text().left(caret - 1);
    const int x = e->fontMetrics().horizontalAdvance(before) + e->textMargins().left();
    int progress = caret;
    g->EditProgress(Text(), Point(x, 0), progress);
  }
}

void TZovInplaceEdit::DoChange() {
  // Completion runs only when lookup is on, nothing is selected and items exist. A completion
  // leaves its tail selected, so the next KeyUp returns here at once.
  if (!grid_ || !lookup_ || SelLength() != 0) return;
  TRirIrovevEdod* g = grid_;
  TStringList* items = g->LookupItems();
  if (!g->Lookup() || !items || items->Count() == 0) return;
  const bool cs = g->LookupCaseSensitive();
  const AnsiString text = Text();
  const int n = SelStart();
  AnsiString typed = text.substr(0, static_cast<size_t>(n));
  if (!cs) typed = AnsiUpper(typed);
  // Each item is compared to the text before the caret, upper-casing both unless the lookup is
  // case sensitive; the first match wins. Example: with items {"Apple"}, typing "ap" gives "apple"
  // with "ple" selected, so the next key types over it. At most 255 characters of the item are
  // appended.
  for (int i = 0; i < items->Count(); ++i) {
    const AnsiString item = items->Strings(i);
    const AnsiString cmp = cs ? item : AnsiUpper(item);
    if (cmp.compare(0, typed.size(), typed) != 0 || typed.empty()) continue;
    // The user's characters keep their case; the completion takes the item's.
    const AnsiString result = text.substr(0, typed.size()) + item.substr(typed.size(), 255);
    SetText(result);
    LineEdit()->setSelection(static_cast<int>(typed.size()), static_cast<int>(result.size() - typed.size()));
    StoreText();
    break;
  }
}

// handled is set for any copy, cut or paste shortcut, even when the grid's handler vetoes it, so
// KeyDown swallows the key either way. Paste raises its own event inside Paste. A plain cut stores
// the shortened text into the cell; a masked cut goes through CutToClipboard.
void TZovInplaceEdit::Clipboard(uint16_t Key, TShiftState Shift, bool& handled) {
  const bool ctrl = Shift.contains(ssCtrl), shift = Shift.contains(ssShift);
  const bool copy = ctrl && (Key == 'C' || Key == VK_INSERT);
  const bool cut = (ctrl && Key == 'X') || (shift && Key == VK_DELETE);
  const bool paste = (ctrl && Key == 'V') || (shift && Key == VK_INSERT);
  if (!copy && !cut && !paste) return;
  handled = true;
  TRirIrovevEdod* g = grid_;
  bool allow = true;
  if (paste) {
    Paste();
    return;
  }
  const TClipboardEvent& ev = copy ? g->OnClipboardCopy : g->OnClipboardCut;
  if (ev) ev(this, allow);
  if (!allow) return;
  if (copy) {
    LineEdit()->copy();
  } else if (IsMasked()) {
    CutToClipboard();
  } else {
    LineEdit()->cut();
    StoreText();
  }
}

// Nothing is pasted when the clipboard text alone, or the resulting text, exceeds lengthLimit_.
// Numeric editors refuse the whole result unless IsType finds it numeric, or for floats numeric or
// float. Example: text "12" with caret 1 and "5" pasted gives "152". A replaced selection is
// reselected over the pasted text; otherwise the caret goes after it.
void TZovInplaceEdit::Paste() {
  TRirIrovevEdod* g = grid_;
  // Only text on the clipboard is pasted.
  if (!::Clipboard()->HasFormat(CF_TEXT)) return;
  const AnsiString pasted = ::Clipboard()->AsText();
  if (pasted.empty()) return;
  if (lengthLimit_ > 0 && lengthLimit_ < static_cast<int>(pasted.size())) return;
  const AnsiString text = Text();
  const bool hadSel = SelLength() > 0;
  const int start = SelStart(), len = SelLength();
  AnsiString result =
      text.substr(0, static_cast<size_t>(start)) + pasted + text.substr(static_cast<size_t>(start + len));
  if (lengthLimit_ > 0 && static_cast<int>(result.size()) > lengthLimit_) return;
  bool allow = true;
  if (g->OnClipboardPaste) g->OnClipboardPaste(this, allow);
  // The paste handler may veto the paste, and grid_ is checked again after calling it.
  if (!allow || !grid_) return;
  if (IsMasked()) {
    // The mask takes what fits it, character by character.
    TypeText(pasted);
    return;
  }
  switch (g->EditorType()) {
    case edNumeric:
    case edPositiveNumeric:
      if (IsType(result) != atNumeric) return;
      break;
    case edFloat:
      if (IsType(result) != atNumeric && IsType(result) != atFloat) return;
      break;
    case edMixedCase:
      result = ShiftCase(result);
      break;
    case edLowerCase:
      result = LowerText(result);
      break;
    case edUpperCase:
      result = AnsiUpper(result);
      break;
    default:
      break;
  }
  SetText(result);
  if (hadSel) {
    LineEdit()->setSelection(start, static_cast<int>(pasted.size()));
  } else {
    SetSelStart(start + static_cast<int>(pasted.size()));
  }
  StoreText();
}

void TZovInplaceEdit::DoEnter() {
  TInplaceEdit::DoEnter();
  if (!grid_) return;
  if (IsMasked() && !grid_->CaretRequest() && grid_->Navigation()->ImproveMaskSel()) {
    // The first position selected, so that typing starts there.
    LineEdit()->setSelection(0, 1);
    return;
  }
  // When the grid asked for a caret, the caret goes to the character under the mouse if the
  // pointer is inside the editor. The request is cleared only after a position is found.
  if (!grid_->CaretRequest()) return;
  QPoint p = LineEdit()->mapFromGlobal(QCursor::pos());
  if (p.x() >= 0 && p.y() >= 0 && p.x() <= Width() && p.y() <= Height()) {
    const int at = LineEdit()->cursorPositionAt(p);
    if (at >= 0) {
      SetSelStart(at);
      grid_->SetCaretRequest(false);
    }
  }
}

void TZovInplaceEdit::DoExit() {
  TRirIrovevEdod* g = grid_;
  if (!g) {
    TInplaceEdit::DoExit();
    return;
  }
  // The text is captured before the base exit and saved as a new lookup item when history is on.
  // It is then validated, and grid_ is checked after each call out. The editor reloads the cell's
  // stored value, reports progress at (-1,-1) and marks the edit inactive.
  const AnsiString text = Text();
  if (g->LookupHistory() && g->LookupItems()->IndexOf(text) == -1) g->LookupItems()->Add(text);
  TInplaceEdit::DoExit();
  if (!grid_) return;
  g->ValidateCell(text);
  if (!grid_) return;
  if (g->Row() < g->RowCountEx()) SetText(g->GetCurrentCell());
  int progress = -1;
  g->EditProgress(Text(), Point(-1, -1), progress);
  g->SetEditActive(false);
}

void TZovInplaceEdit::DblClick() {
  TInplaceEdit::DblClick();
  // The handler receives the row before the column.
  if (grid_ && grid_->OnDblClickCell) grid_->OnDblClickCell(grid_, grid_->Row(), grid_->Col());
}
