/*
 * Reads the monotonic clock in milliseconds and keeps only the low 32 bits, so the count wraps.
 */
#include "platform/os/tickcount.h"

#include <time.h>

namespace os {

uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return uint32_t(ms);
}

}  // namespace os
