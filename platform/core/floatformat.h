// FormatFloat of the class library: a number through a picture of digit
// placeholders. '0' is a digit always written, '#' a digit written when it
// counts, '.' the decimal point, ',' anywhere in the integer part asks for
// thousands separators, text in quotes is copied; up to three sections
// separated by ';' format positive, negative and zero values. An empty
// picture gives the general form with 15 significant digits.
#pragma once

#include "platform/core/sysutils.h"

AnsiString FormatFloat(const AnsiString& Format, long double Value);
