// FormatFloat of the class library: a number through a picture of digit
// placeholders. '0' is a digit always written, '#' a digit written when it
// counts, '.' the decimal point, ',' anywhere in the integer part asks for
// thousands separators, text in quotes is copied; up to three sections
// separated by ';' format positive, negative and zero values. An empty
// picture gives the general form with 15 significant digits.
#pragma once

#include "platform/core/sysutils.h"

AnsiString FormatFloat(const AnsiString& Format, long double Value);

// The class library's Format with one floating-point argument, made safe for
// a format the user gives: literal text ("%%" for a percent sign) and exactly
// one conversion "%" [flags "-+ 0#"] [width] ["." precision] [l] followed by
// e, E, f, F, g, G or n ("n" is "f" with thousands separators). Width and
// precision are at most kMaxFloatFormatField. Anything else (no conversion or
// two, "*", another type, a length other than "l") raises EConvertError and
// formats nothing. The decimal point of the number (not of the literal text)
// is written as DecimalSeparator, the groups of "n" split by
// ThousandSeparator.
constexpr int kMaxFloatFormatField = 64;
AnsiString FormatOneFloat(const AnsiString& Format, double Value, char DecimalSeparator = '.',
                          char ThousandSeparator = ',');
