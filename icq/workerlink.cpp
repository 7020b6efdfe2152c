#include "icq/workerlink.h"

#include <exception>

#include "platform/core/eventloop.h"

namespace icq::detail {

bool TWorkerLink::Deliver(const std::function<void()>& call) {
  if (Released()) return false;
  bool ran = false;
  try {
    Synchronize([&] {
      // Checked again on the main thread, where releases happen: an object
      // released while this request waited in the queue is never touched.
      if (Released()) return;
      ran = true;
      try {
        call();
      } catch (...) {
        HandleException(std::current_exception());
      }
    });
  } catch (...) {
    HandleException(std::current_exception());
  }
  return ran;
}

void TWorkerLink::Release() {
  {
    std::lock_guard lock(m_);
    released_ = true;
  }
  terminated = true;
}

bool TWorkerLink::Released() {
  std::lock_guard lock(m_);
  return released_;
}

}  // namespace icq::detail
