// The millisecond tick count that lock time-outs are measured with. It comes
// from the monotonic clock, which all processes of the machine share, so a
// tick stored in shared memory by one process means the same to another.
#pragma once

#include <cstdint>

namespace os {

// Milliseconds since an unspecified start; wraps after about 49.7 days.
uint32_t GetTickCount();

// Milliseconds from `earlier` to `later`, correct across one wrap of the count.
inline uint32_t TicksBetween(uint32_t earlier, uint32_t later) {
  return later - earlier;
}

}  // namespace os
