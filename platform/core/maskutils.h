// Edit masks of the class library: a picture of the characters an edit
// takes, position by position. Mask characters: "0" a digit, "9" an optional
// digit, "#" an optional digit or sign, "L"/"l" a letter (required or not),
// "A"/"a" a letter or digit, "C"/"c" any character; ">" upper-cases and "<"
// lower-cases what follows, "<>" ends either; "\" takes the next character
// as a literal; ":" and "/" are the time and date separators; "_" is a
// literal blank; "!" puts the optional positions a text leaves empty first
// (the text fills the mask from the right; without it, from the left);
// every other character is a literal. After the mask, ";" fields give
// whether literals are part of the text ("0": not) and the character shown
// for an empty position (default "_").
//
// The edit text is what the edit shows: every position, literals in place,
// empty positions as the blank character. The text is what the edit holds
// for its owner: empty positions as blanks (spaces), and literals only when
// they are saved.
#pragma once

#include <vector>

#include "platform/core/sysutils.h"

namespace maskutils {

enum class TMaskClass { Literal, Digit, DigitOrSign, Letter, LetterOrDigit, Any };
enum class TMaskCase { None, Upper, Lower };

struct TMaskPos {
  TMaskClass Class = TMaskClass::Literal;
  bool Required = false;
  TMaskCase Case = TMaskCase::None;
  char Literal = 0;
};

class TEditMaskDef {
 public:
  TEditMaskDef() = default;
  explicit TEditMaskDef(const AnsiString& Mask, char DateSeparator = '/', char TimeSeparator = ':');

  bool IsMasked() const { return !positions_.empty(); }
  int Length() const { return static_cast<int>(positions_.size()); }
  bool SaveLiterals() const { return saveLiterals_; }
  char Blank() const { return blank_; }
  const TMaskPos& Position(int Index) const { return positions_[static_cast<size_t>(Index)]; }
  bool IsInput(int Index) const;

  // The edit text of an empty edit.
  AnsiString EmptyEditText() const;
  // The edit text showing a text: with literals saved the text is read
  // position by position (a literal the text lacks is inserted), without
  // them its characters fill the input positions in turn; from the right
  // with "!". A blank, or a character that its position does not take,
  // leaves the position empty.
  AnsiString ToEditText(const AnsiString& Text) const;
  // The text an edit text stands for.
  AnsiString FromEditText(const AnsiString& EditText) const;

  // Whether position Index takes ch (an optional position takes a space,
  // which leaves it empty), and ch as the position's case makes it.
  bool Accepts(int Index, char ch) const;
  char Convert(int Index, char ch) const;
  // The first input position at or after Index (Length() when none) and the
  // last one before Index (-1 when none).
  int NextInput(int Index) const;
  int PrevInput(int Index) const;

  // Typing ch at Caret: it goes to the first input position at or after
  // Caret, which must take it; Caret then stands at the next input position
  // (or the end). A literal character that position does not take moves
  // Caret past the next such literal instead (nothing moves when Caret
  // already stands just past one), leaving the positions it skips empty.
  // False, with nothing changed, when ch can be neither placed nor skipped to.
  bool Put(AnsiString& EditText, int& Caret, char ch) const;
  // Moves Caret past the literal ch as typing it does; false when there is none to go to.
  bool SkipToLiteral(int& Caret, char ch) const;
  // Empties the input positions From .. To - 1.
  void Clear(AnsiString& EditText, int From, int To) const;

 private:
  std::vector<TMaskPos> positions_;
  bool saveLiterals_ = true;
  bool reverse_ = false;  // "!"
  char blank_ = '_';
};

}  // namespace maskutils
