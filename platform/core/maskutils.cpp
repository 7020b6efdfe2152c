// Edit masks of the class library.
#include "platform/core/maskutils.h"

#include <algorithm>

namespace maskutils {

namespace {

// Letters of Windows-1252: ASCII, the accented ranges less the two signs in
// them, and the few letters among the punctuation of 0x80..0x9F.
bool IsLetter(unsigned char c) {
  // ASCII letters, every byte from 0xC0 up except 0xD7 and 0xF7, and below that only the listed
  // bytes.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c >= 0xC0) return c != 0xD7 && c != 0xF7;
  switch (c) {
    case 0x83:
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x9A:
    case 0x9C:
    case 0x9E:
    case 0x9F:
    case 0xAA:
    case 0xB5:
    case 0xBA:
      return true;
    default:
      return false;
  }
}

// Shifts ASCII and 0xE0..0xFE (less 0xF7) down by 0x20, three listed bytes by 0x10, and 0xFF to
// 0x9F; ToLower undoes exactly these.
char ToUpper(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char>(c - 0x20);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<char>(c - 0x10);
  if (c == 0xFF) return static_cast<char>(0x9F);
  return ch;
}

char ToLower(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 0x20);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<char>(c + 0x10);
  if (c == 0x9F) return static_cast<char>(0xFF);
  return ch;
}

}  // namespace

// One pass builds positions_: case markers set kase for the input positions that follow and, like
// '!', add no position. Example: ">LL<>00" gives two upper-case letter positions then two digit
// positions, Length() 4.
TEditMaskDef::TEditMaskDef(const AnsiString& Mask, char DateSeparator, char TimeSeparator) {
  TMaskCase kase = TMaskCase::None;
  size_t i = 0;
  auto literal = [&](char c) {
    TMaskPos p;
    p.Literal = c;
    positions_.push_back(p);
  };
  auto input = [&](TMaskClass cls, bool required) {
    TMaskPos p;
    p.Class = cls;
    p.Required = required;
    p.Case = kase;
    positions_.push_back(p);
  };
  // The loop stops at the first ';' that is not escaped: in "\;" the '\' case consumes it as a
  // literal.
  for (; i < Mask.size() && Mask[i] != ';'; ++i) {
    const char c = Mask[i];
    switch (c) {
      case '\\':
        if (i + 1 < Mask.size()) literal(Mask[++i]);
        break;
      case '>':
        kase = TMaskCase::Upper;
        break;
      case '<':
        if (i + 1 < Mask.size() && Mask[i + 1] == '>') {
          kase = TMaskCase::None;
          ++i;
        } else {
          kase = TMaskCase::Lower;
        }
        break;
      case '!':
        reverse_ = true;
        break;
      case '0':
        input(TMaskClass::Digit, true);
        break;
      case '9':
        input(TMaskClass::Digit, false);
        break;
      case '#':
        input(TMaskClass::DigitOrSign, false);
        break;
      case 'L':
        input(TMaskClass::Letter, true);
        break;
      case 'l':
        input(TMaskClass::Letter, false);
        break;
      case 'A':
        input(TMaskClass::LetterOrDigit, true);
        break;
      case 'a':
        input(TMaskClass::LetterOrDigit, false);
        break;
      case 'C':
        input(TMaskClass::Any, true);
        break;
      case 'c':
        input(TMaskClass::Any, false);
        break;
      case ':':
        literal(TimeSeparator);
        break;
      case '/':
        literal(DateSeparator);
        break;
      case '_':
        literal(' ');
        break;
      default:
        literal(c);
        break;
    }
  }
  // ";save;blank" after the mask.
  if (i < Mask.size()) {
    const size_t save = i + 1;
    size_t end = Mask.find(';', save);
    if (save < Mask.size() && Mask[save] != ';') saveLiterals_ = Mask[save] != '0';
    if (end != AnsiString::npos && end + 1 < Mask.size()) blank_ = Mask[end + 1];
  }
  // A blank that a position could take would read back as typed text.
  if (static_cast<unsigned char>(blank_) < ' ') blank_ = '_';
}

// Range-checked, so callers may ask about any index; Position itself is not checked.
bool TEditMaskDef::IsInput(int Index) const {
  return Index >= 0 && Index < Length() && Position(Index).Class != TMaskClass::Literal;
}

AnsiString TEditMaskDef::EmptyEditText() const {
  AnsiString out;
  for (const TMaskPos& p : positions_) out += p.Class == TMaskClass::Literal ? p.Literal : blank_;
  return out;
}

// Control characters are refused everywhere; a space passes any optional position, but a required
// one only when its class is Any.
bool TEditMaskDef::Accepts(int Index, char ch) const {
  if (!IsInput(Index)) return false;
  const auto c = static_cast<unsigned char>(ch);
  if (c < ' ') return false;
  if (c == ' ' && !Position(Index).Required) return true;
  const bool digit = c >= '0' && c <= '9';
  switch (Position(Index).Class) {
    case TMaskClass::Digit:
      return digit;
    case TMaskClass::DigitOrSign:
      return digit || c == '+' || c == '-';
    case TMaskClass::Letter:
      return IsLetter(c);
    case TMaskClass::LetterOrDigit:
      return digit || IsLetter(c);
    case TMaskClass::Any:
      return true;
    default:
      return false;
  }
}

char TEditMaskDef::Convert(int Index, char ch) const {
  if (!IsInput(Index)) return ch;
  switch (Position(Index).Case) {
    case TMaskCase::Upper:
      return ToUpper(ch);
    case TMaskCase::Lower:
      return ToLower(ch);
    default:
      return ch;
  }
}

int TEditMaskDef::NextInput(int Index) const {
  if (Index < 0) Index = 0;
  while (Index < Length() && !IsInput(Index)) ++Index;
  return Index;
}

int TEditMaskDef::PrevInput(int Index) const {
  if (Index > Length()) Index = Length();
  for (--Index; Index >= 0; --Index)
    if (IsInput(Index)) return Index;
  return -1;
}

// Walks mask positions i and text characters t in step; a literal position consumes a character
// only when literals are saved and it matches. Example: mask "00/00", text "1234": '1','2' fill 0
// and 1, '3' is not '/' so position 2 shows '/', then '3','4' fill 3 and 4.
AnsiString TEditMaskDef::ToEditText(const AnsiString& Text) const {
  AnsiString out = EmptyEditText();
  // Forwards, or from the right end of both with "!".
  const int n = Length(), len = static_cast<int>(Text.size());
  const int step = reverse_ ? -1 : 1;
  int t = reverse_ ? len - 1 : 0;
  for (int k = 0; k < n && t >= 0 && t < len; ++k) {
    const int i = reverse_ ? n - 1 - k : k;
    const char c = Text[static_cast<size_t>(t)];
    if (!IsInput(i)) {
      // A saved literal is in the text; one the text lacks is simply shown.
      if (saveLiterals_ && c == Position(i).Literal) t += step;
      continue;
    }
    t += step;
    // A refused or blank character still uses up its text character, so later characters keep
    // their positions.
    if (c != ' ' && c != blank_ && Accepts(i, c)) out[static_cast<size_t>(i)] = Convert(i, c);
  }
  return out;
}

// Literals come from the mask, not the edit text; a short edit text reads as blanks, and each
// blank becomes a space, so "1_/34" gives "1 /34".
AnsiString TEditMaskDef::FromEditText(const AnsiString& EditText) const {
  AnsiString out;
  for (int i = 0; i < Length(); ++i) {
    const char c = static_cast<size_t>(i) < EditText.size() ? EditText[static_cast<size_t>(i)] : blank_;
    if (!IsInput(i)) {
      if (saveLiterals_) out += Position(i).Literal;
    } else {
      out += c == blank_ ? ' ' : c;
    }
  }
  return out;
}

bool TEditMaskDef::Put(AnsiString& EditText, int& Caret, char ch) const {
  const int at = NextInput(Caret);
  if (at >= Length() || !Accepts(at, ch)) return SkipToLiteral(Caret, ch);
  // Only reached once ch is accepted, so a refused character leaves EditText as it was; the round
  // trip makes it Length() long before indexing.
  if (static_cast<int>(EditText.size()) != Length()) EditText = ToEditText(FromEditText(EditText));
  // A space typed into a position that is not free text leaves it empty.
  const bool blank = ch == ' ' && Position(at).Class != TMaskClass::Any;
  EditText[static_cast<size_t>(at)] = blank ? blank_ : Convert(at, ch);
  // The caret jumps over any literals to the next input position.
  Caret = NextInput(at + 1);
  return true;
}

// Example: mask "00/00" after typing "12" has Caret at 3; '/' is refused there, and the backward
// scan finds the '/' at 2 just before the caret, so it returns true without moving. A later
// literal is sought at any distance forward.
bool TEditMaskDef::SkipToLiteral(int& Caret, char ch) const {
  const int from = std::clamp(Caret, 0, Length());
  // Typing moved the caret past the literals after the last position filled:
  // the separator the user types after them is taken as already there.
  for (int i = from - 1; i >= 0 && !IsInput(i); --i)
    if (Position(i).Literal == ch) return true;
  for (int i = from; i < Length(); ++i) {
    if (!IsInput(i) && Position(i).Literal == ch) {
      Caret = NextInput(i + 1);
      return true;
    }
  }
  return false;
}

// From below 0 and To beyond Length() are clamped; literal positions are never touched, and From
// >= To changes nothing but the length.
void TEditMaskDef::Clear(AnsiString& EditText, int From, int To) const {
  if (static_cast<int>(EditText.size()) != Length()) EditText = ToEditText(FromEditText(EditText));
  for (int i = std::max(From, 0); i < To && i < Length(); ++i)
    if (IsInput(i)) EditText[static_cast<size_t>(i)] = blank_;
}

}  // namespace maskutils
