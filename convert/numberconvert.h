// Number-to-words converter: TNumberToText spells a number in words (US or
// British English, Serbian in plain ASCII or in code page 1250) from a table
// of number names and a table of orders of magnitude; TNumberToRoman writes a
// cardinal as a Roman numeral. Both stand only on the class library.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/sysutils.h"

enum TNumberLanguage : uint8_t { nlEnglishUS, nlEnglishBritish, nlSerbian, nlSerbianFont, nlCustom };

enum TGender : uint8_t { gMasculine, gFeminine, rNeuter };

// One number name: the masculine form first, the feminine form second (empty
// when the word has no feminine form).
struct TNumberName {
  int32_t Value = 0;
  AnsiString Name1;
  AnsiString Name2;
};
using TNumberNames = std::vector<TNumberName>;

// One order of magnitude (10^Order) with the forms of its word: after a lone
// one, after a count ending in 1, after a count ending in 2-4, after others.
struct TNumberOrder {
  int32_t Order = 0;
  TGender Gender = gMasculine;
  AnsiString Names[4];
};
using TNumberOrders = std::vector<TNumberOrder>;

// The words and the properties that shape a spelling.
struct TNumberWording {
  TNumberNames Names;
  TNumberOrders Orders;
  AnsiString Separator = " ";
  bool IgnoreOne = false;
  AnsiString DecimalSeparator;
  AnsiString MinusName;
};

// Spells a number given as its sign, the magnitude of its integer part, its
// fraction digits without trailing zeros (0 for none) and the count of zeros
// that stand between the decimal point and those digits. Raises Exception for
// a value (or part of one) that the names table has no entry to spell.
AnsiString NumberToText(bool negative, uint64_t integerPart, int64_t fraction, int32_t leadingZeros,
                        const TNumberWording& wording);

// The Roman numeral of n; 0 gives an empty text. Thousands repeat "M".
AnsiString CardToRoman(uint32_t n);

class TNumberToText : public TComponent {
 public:
  explicit TNumberToText(TComponent* AOwner);

  long double Number() const { return number_; }
  void SetNumber(long double value) { number_ = value; }

  AnsiString Text() const { return GetText(); }
  void SetText(const AnsiString& value);

  TNumberLanguage Language() const { return language_; }
  virtual void SetLanguage(TNumberLanguage value);

  const AnsiString& Separator() const { return wording_.Separator; }
  void SetSeparator(const AnsiString& value) { wording_.Separator = value; }

  bool IgnoreOne() const { return wording_.IgnoreOne; }
  void SetIgnoreOne(bool value) { wording_.IgnoreOne = value; }

  const AnsiString& DecimalSeparator() const { return wording_.DecimalSeparator; }
  void SetDecimalSeparator(const AnsiString& value) { wording_.DecimalSeparator = value; }

  const AnsiString& MinusName() const { return wording_.MinusName; }
  void SetMinusName(const AnsiString& value) { wording_.MinusName = value; }

  // The tables in use. Replacing one makes the language nlCustom, since the
  // words no longer are those of a built-in language.
  const TNumberNames& Names() const { return wording_.Names; }
  void SetNames(TNumberNames names);
  const TNumberOrders& Orders() const { return wording_.Orders; }
  // Raises Exception for an order below 1: its count would be the number itself.
  void SetOrders(TNumberOrders orders);

  // x with its trailing decimal zeros removed (0 stays 0).
  static uint64_t TrimRightZeros(uint64_t x);

 protected:
  AnsiString GetText() const;

 private:
  long double number_ = 0;
  TNumberLanguage language_ = nlEnglishUS;
  TNumberWording wording_;
};

class TNumberToRoman : public TComponent {
 public:
  explicit TNumberToRoman(TComponent* AOwner) : TComponent(AOwner) {}

  uint32_t Number() const { return number_; }
  void SetNumber(uint32_t value) { number_ = value; }

  AnsiString RomanNumber() const { return CardToRoman(number_); }
  void SetRomanNumber(const AnsiString& value);

 private:
  uint32_t number_ = 0;
};
