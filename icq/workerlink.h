// What an object of the main thread shares with the worker thread that serves
// it (socket, listening server, thread timer). The worker keeps the link alive
// after the object is gone, so the object may be deleted at any moment, even
// from inside one of its own events: it only marks the link released, and the
// worker, which never touches the object except through Deliver, winds down on
// its own. No owner ever waits for (or joins) a worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace icq::detail {

class TWorkerLink {
 public:
  // Worker side: runs `call` on the main thread (through the synchronise call)
  // and waits for it, unless the object has been released, in which case
  // nothing runs. An exception escaping `call` goes to the loop's exception
  // hook. Answers whether `call` ran.
  bool Deliver(const std::function<void()>& call);

  // Object side, on the main thread: no event runs from now on and the worker
  // is asked to end.
  void Release();
  bool Released();

  std::atomic<bool> terminated{false};
  std::atomic<bool> finished{false};

 private:
  std::mutex m_;
  bool released_ = false;
};

}  // namespace icq::detail
