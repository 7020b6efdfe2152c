/*
 * Defines the engine's assertion report and the blocking half of the semaphore and event. Each
 * wait hands the caller's recursive dbMutex to the condition variable, sleeps without it, and
 * holds it again on return. Signal raises the count or flag and wakes every waiter. Because count_
 * and signaled_ are plain fields, signal and reset belong under the mutex the waiters use.
 */
#include "engine270/sync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace engine {

void assertionFailed(const char* expr, const char* file, int line) {
  // The unit is named from the source tree root without its extension.
  std::string unit = file;
  // Keeps the path from the last "engine270/" on, so "/src/engine270/sync.cpp" prints as
  // "engine270/sync"; a path without that folder keeps all of it except the extension.
  size_t at = unit.rfind("engine270/");
  if (at != std::string::npos) unit = unit.substr(at);
  size_t dot = unit.rfind('.');
  if (dot != std::string::npos) unit.resize(dot);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, unit.c_str(), line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace engine

void dbSemaphore::wait(dbMutex& m) {
  cond_.wait(m.native(), [this] { return count_ > 0; });
  count_ -= 1;
}

void dbSemaphore::signal(unsigned inc) {
  if (inc == 0) return;
  count_ += inc;
  cond_.notify_all();
}

void dbEvent::wait(dbMutex& m) {
  cond_.wait(m.native(), [this] { return signaled_; });
}

bool dbEvent::wait(dbMutex& m, uint32_t ms) {
  return cond_.wait_for(m.native(), std::chrono::milliseconds(ms), [this] { return signaled_; });
}

void dbEvent::signal() {
  signaled_ = true;
  cond_.notify_all();
}

void dbEvent::reset() {
  signaled_ = false;
}
