// Extended values and their ten bytes.
#include "platform/core/extended.h"

#include <gtest/gtest.h>

namespace {

// The mantissa is in bytes 0..7, lowest byte first, read here from b[7] down to b[0]. Bytes 8 and
// 9 hold sign and exponent, so 1.0 and -1.0 differ only in the top bit.
TEST(Extended, BytesOfKnownValues) {
  struct Case {
    Extended value;
    uint64_t mantissa;
    uint16_t signExponent;
  };
  const Case cases[] = {
      {10.01L, 0xA028F5C28F5C28F6ull, 0x4002},
      {2.22L, 0x8E147AE147AE147Bull, 0x4000},
      {1.0L, 0x8000000000000000ull, 0x3FFF},
      {-1.0L, 0x8000000000000000ull, 0xBFFF},
      {0.0L, 0, 0},
  };
  for (const Case& c : cases) {
    TExtendedBytes b = ExtendedToBytes(c.value);
    uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = m << 8 | b[size_t(i)];
    EXPECT_EQ(m, c.mantissa) << double(c.value);
    EXPECT_EQ(uint16_t(b[8] | b[9] << 8), c.signExponent) << double(c.value);
    EXPECT_TRUE(SameExtended(ExtendedFromBytes(b.data()), c.value));
  }
}

TEST(Extended, StreamRoundTripAndShortRead) {
  TMemoryStream s;
  WriteExtended(s, 10.01L);
  WriteExtended(s, -0.0L);
  EXPECT_EQ(s.Size(), 20);
  s.SetPosition(0);
  EXPECT_TRUE(SameExtended(ReadExtended(s), 10.01L));
  Extended negZero = ReadExtended(s);
  EXPECT_TRUE(SameExtended(negZero, -0.0L));
  // SameExtended tells -0.0 from 0.0, which compare equal under ==.
  EXPECT_FALSE(SameExtended(negZero, 0.0L));
  s.SetSize(25);
  s.SetPosition(20);
  // At position 20 only five of the 25 bytes remain, fewer than ten, so the read throws
  // EReadError.
  EXPECT_THROW(ReadExtended(s), EReadError);
}

}  // namespace
