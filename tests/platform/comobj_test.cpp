// Variants: a floating-point value becomes a whole number only where one
// holds it, and is a type mismatch everywhere else.
#include "platform/core/comobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Variant, AFloatBecomesAnIntegerOnlyWithinItsRange) {
  struct Case {
    double value;
    bool fits;
    int32_t want;
  };
  const Case cases[] = {
      {2.5, true, 2},  // rounded as the processor rounds: halves to even
      {-2147483648.0, true, INT32_MIN},
      {2147483647.4, true, INT32_MAX},
      {2147483647.6, false, 0},
      {-2147483648.6, false, 0},
      {1e300, false, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0},
      {-std::numeric_limits<double>::infinity(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    for (const Variant& v : {Variant(c.value), Variant::Date(c.value)}) {
      if (c.fits) {
        EXPECT_EQ(v.AsInteger(), c.want);
      } else {
        EXPECT_THROW(v.AsInteger(), EOleSysError);
      }
    }
  }
}

TEST(Variant, ArrayBoundsBeyondAnyArrayAreRefused) {
  const Variant empty = Variant::Array2D(1, 0, 1, 3);
  EXPECT_EQ(empty.HighBound(1), 0);
  const Variant edge = Variant::Array2D(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  EXPECT_EQ(edge.Element(INT32_MAX, INT32_MIN).AsString(), "");
  // Counts that overflow an int, or whose product no memory can hold.
  EXPECT_THROW(Variant::Array2D(INT32_MIN, INT32_MAX, 1, 1), EOleSysError);
  EXPECT_THROW(Variant::Array2D(0, INT32_MAX - 1, 0, INT32_MAX - 1), EOleSysError);
  EXPECT_THROW(Variant::Array2D(INT32_MIN, 0, 1, 1), EOleSysError);
  EXPECT_THROW(Variant::Array2D(5, 3, 1, 1), EOleSysError);
}

}  // namespace
