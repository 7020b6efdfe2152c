// Named shared memory: names that the system would cut short still name one
// object each.
#include "platform/os/shmsync.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(SharedObjectName, LongNamesStayApartWithinTheLimit) {
  const std::string stem = "vexshm-" + std::to_string(getpid()) + "-" + std::string(300, 'a');
  const std::string a = os::SharedObjectName(stem + "/x.ws"), b = os::SharedObjectName(stem + "/y.ws");
  EXPECT_LE(a.size(), size_t(NAME_MAX));
  EXPECT_LE(b.size(), size_t(NAME_MAX));
  EXPECT_NE(a, b);
  EXPECT_EQ(a, os::SharedObjectName(stem + "/x.ws")) << "the same name always gives the same object";
  EXPECT_EQ(a.find('/', 1), std::string::npos);
  // Names within the limit keep their form.
  const std::string fits(NAME_MAX - 1, 'b');
  EXPECT_EQ(os::SharedObjectName(fits), "/" + fits);

  os::SharedMemory x, y;
  ASSERT_EQ(x.open(stem + "/x.ws", 64), 0);
  ASSERT_EQ(y.open(stem + "/y.ws", 64), 0);
  std::strcpy(static_cast<char*>(x.address()), "x");
  EXPECT_STREQ(static_cast<const char*>(y.address()), "") << "two databases would share one image";
  os::SharedMemory::remove(stem + "/x.ws");
  os::SharedMemory::remove(stem + "/y.ws");
}

}  // namespace
