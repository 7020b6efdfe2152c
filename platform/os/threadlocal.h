// A thread-local-storage slot allocated at run time, one per owner object, so
// that every database object can keep its own per-thread state.
#pragma once

#include <pthread.h>

namespace os {

class ThreadLocalSlot {
 public:
  ThreadLocalSlot();
  ~ThreadLocalSlot();
  ThreadLocalSlot(const ThreadLocalSlot&) = delete;
  ThreadLocalSlot& operator=(const ThreadLocalSlot&) = delete;

  void* get() const { return pthread_getspecific(key_); }
  void set(void* value) { pthread_setspecific(key_, value); }

 private:
  pthread_key_t key_{};
};

}  // namespace os
