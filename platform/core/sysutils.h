// The class library's basic text type, its exception root and the few
// string and number helpers that every layer uses.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// 8-bit text in the Windows ANSI code page (Windows-1252 unless a unit says otherwise).
using AnsiString = std::string;

// Root of every exception the code base raises. Message() is the text the
// application object shows when an exception reaches the event loop.
class Exception : public std::exception {
 public:
  explicit Exception(AnsiString message) : message_(std::move(message)) {}
  const AnsiString& Message() const noexcept { return message_; }
  void SetMessage(AnsiString message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  AnsiString message_;
};

// A text that is not a valid number, and the like.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

AnsiString IntToStr(int64_t value);
AnsiString UIntToStr(uint64_t value);
// Whole-number conversion as the class library does it: optional sign, decimal
// digits or '$'/"0x" hex, surrounding blanks refused. Raises EConvertError
// ("'<text>' is not a valid integer value") on anything else or on overflow.
int32_t StrToInt(const AnsiString& text);
int64_t StrToInt64(const AnsiString& text);
int32_t StrToIntDef(const AnsiString& text, int32_t fallback);
// Parses an unsigned 32-bit number (a UIN); false when the text is not one.
bool TryStrToUInt32(const AnsiString& text, uint32_t& value);

AnsiString Trim(const AnsiString& text);
AnsiString UpperCase(const AnsiString& text);  // ASCII letters only, as the class library does
AnsiString LowerCase(const AnsiString& text);
// Negative, 0 or positive. CompareStr compares byte values; CompareText does
// the same after folding ASCII letters to upper case, as the class library does.
int CompareStr(const AnsiString& S1, const AnsiString& S2);
int CompareText(const AnsiString& S1, const AnsiString& S2);
bool SameText(const AnsiString& S1, const AnsiString& S2);
// 1-based helpers with the class library's clamping rules.
AnsiString Copy(const AnsiString& text, int index, int count);
int Pos(const AnsiString& sub, const AnsiString& text);  // 0 when not found
// number * numerator / denominator through a 64-bit product, rounded half
// away from zero, as the system computes it; -1 when denominator is 0 or the
// result does not fit.
int MulDiv(int number, int numerator, int denominator);
// printf-style formatting into an AnsiString.
AnsiString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
