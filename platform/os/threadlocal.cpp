#include "platform/os/threadlocal.h"

#include <cstdio>
#include <cstdlib>

namespace os {

ThreadLocalSlot::ThreadLocalSlot() {
  if (pthread_key_create(&key_, nullptr) != 0) {
    // Running out of slots is a resource failure the caller cannot work around.
    std::fprintf(stderr, "Failed to allocate a thread-local-storage slot\n");
    std::abort();
  }
}

ThreadLocalSlot::~ThreadLocalSlot() {
  pthread_key_delete(key_);
}

}  // namespace os
