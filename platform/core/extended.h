// The 80-bit extended-precision number that files of the x87 world hold: ten
// bytes, little-endian, a 64-bit mantissa with an explicit integer bit, then
// the sign and a 15-bit exponent biased by 16383. On x86-64 long double is that
// very format, so a value crosses to and from its bytes without any rounding.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>

#include "platform/core/streams.h"

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "long double must be the 80-bit extended-precision format");

using Extended = long double;
using TExtendedBytes = std::array<uint8_t, 10>;

TExtendedBytes ExtendedToBytes(Extended value);
Extended ExtendedFromBytes(const uint8_t* bytes);
// True when the two values have the same ten bytes (so +0 and -0 differ, and a
// NaN equals the NaN of the same bits).
bool SameExtended(Extended a, Extended b);

// Raise EWriteError / EReadError ("Stream write error" / "Stream read error").
void WriteExtended(TStream& stream, Extended value);
Extended ReadExtended(TStream& stream);
