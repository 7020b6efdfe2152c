// FormatFloat of the class library: a number through a picture of digit
// placeholders. '0' is a digit always written, '#' a digit written when it
// counts, '.' the decimal point, ',' anywhere in the integer part asks for
// thousands separators, text in quotes is copied; up to three sections
// separated by ';' format positive, negative and zero values. An empty
// picture gives the general form with 15 significant digits.
#pragma once

#include "platform/core/localefmt.h"
#include "platform/core/sysutils.h"

AnsiString FormatFloat(const AnsiString& Format, long double Value);

// The class library's Format with one floating-point argument, made safe for
// a format the user gives: literal text ("%%" for a percent sign) and exactly
// one conversion "%" ["0:"] ["-"] [width] ["." precision] followed by one of
// e, f, g, n, m in either case. "e" is "d.ddd...E+ddd" with precision
// significant digits (15 when not given); "g" is the shortest of fixed and
// scientific with at most precision significant digits (15); "f" has
// precision decimals (2), "n" too with thousands separators; "m" is a money
// amount with precision decimals (the currency decimals), the separators and
// the currency symbol placed by the currency formats. Decimals round half
// away from zero. Width and precision are at most kMaxFloatFormatField.
// Anything else (no conversion or two, "*", another index, flag or type)
// raises EConvertError and formats nothing.
constexpr int kMaxFloatFormatField = 64;
AnsiString FormatOneFloat(const AnsiString& Format, double Value,
                          const TFormatSettings& Settings = TFormatSettings());
