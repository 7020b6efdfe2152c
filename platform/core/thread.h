// Worker threads in the class library's manner: a derived class overrides
// Execute(), polls Terminated(), and hands work to the main thread through
// Synchronize(). WaitFor() on the main thread keeps serving Synchronize calls,
// so a worker that synchronises while the main thread waits for it cannot
// deadlock the two.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/component.h"

class EThread : public Exception {
 public:
  using Exception::Exception;
};

class TThread : public TObject {
 public:
  // A thread created not suspended starts once construction is complete, which
  // C++ cannot detect by itself: create such threads with MakeThread<T>(), or
  // call AfterConstruction() (or Start()) yourself.
  explicit TThread(bool CreateSuspended);
  // A thread still running is told to terminate and waited for. Derived classes
  // whose Execute() reads members of their own should call TerminateAndWait()
  // first in their destructor, because those members go before this one runs.
  ~TThread() override;

  void AfterConstruction();
  // Starts a thread that has not run yet; does nothing once it has started.
  void Start();
  void Resume() { Start(); }
  bool Suspended() const { return !started_.load(); }

  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const { return finished_.load(); }
  // Waits for Execute() and OnTerminate to end and returns ReturnValue(). On the
  // main thread it serves Synchronize calls meanwhile. A thread that was never
  // started returns at once. Raises EThread when called from the thread itself,
  // from inside one of its synchronised calls, or on a thread that frees itself.
  int32_t WaitFor();
  // Terminate() and WaitFor(); only Terminate() when called from the thread itself.
  void TerminateAndWait();

  // When set, the thread deletes itself after it ends; nobody else may then
  // delete it (release any pointer to it).
  bool FreeOnTerminate() const;
  void SetFreeOnTerminate(bool value);
  // Terminates the thread and lets it delete itself when it ends, or deletes it
  // now when it has already ended or never started. The release a socket owner
  // needs when it may be running, without a race between the check and the flag.
  static void Release(TThread* thread);

  int32_t ReturnValue() const { return returnValue_.load(); }
  // The exception that ended Execute(), if any.
  std::exception_ptr FatalException() const { return fatal_; }
  std::thread::id ThreadID() const { return id_.load(); }

  // Raised on the main thread after Execute() ends.
  TNotifyEvent OnTerminate;

 protected:
  virtual void Execute() = 0;
  // Raises OnTerminate through Synchronize.
  virtual void DoTerminate();
  void Synchronize(std::function<void()> method);
  void SetReturnValue(int32_t value) { returnValue_ = value; }

 private:
  void Run();

  bool createSuspended_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int32_t> returnValue_{0};
  std::exception_ptr fatal_;
  mutable std::mutex mutex_;  // guards freeOnTerminate_ against the thread's own end
  std::condition_variable finishedCv_;
  bool freeOnTerminate_ = false;
  bool selfDeleting_ = false;
  std::thread thread_;
  std::atomic<std::thread::id> id_{};
};

// Deletes a thread through TerminateAndWait() first, so that its Execute() has
// ended before any derived member is destroyed. From inside one of the thread's
// own synchronised calls (OnTerminate included), where waiting would never end,
// it hands the thread to TThread::Release instead. A thread that frees itself
// must be released from its pointer (or handed to TThread::Release).
struct TThreadDeleter {
  void operator()(TThread* thread) const;
};
template <typename T>
using TThreadPtr = std::unique_ptr<T, TThreadDeleter>;

// Constructs a thread and, unless it was created suspended, starts it.
template <typename T, typename... Args>
TThreadPtr<T> MakeThread(Args&&... args) {
  TThreadPtr<T> thread(new T(std::forward<Args>(args)...));
  thread->AfterConstruction();
  return thread;
}
