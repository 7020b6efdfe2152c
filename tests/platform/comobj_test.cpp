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

}  // namespace
