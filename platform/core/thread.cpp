// Worker threads in the class library's manner.
#include "platform/core/thread.h"

#include "platform/core/eventloop.h"

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {}

TThread::~TThread() {
  bool self = thread_.joinable() && std::this_thread::get_id() == thread_.get_id();
  if (self) {
    // Freed from its own thread (FreeOnTerminate): nothing to wait for.
    thread_.detach();
    return;
  }
  if (started_) {
    Terminate();
    WaitFor();
  }
  if (thread_.joinable()) thread_.join();
}

void TThread::AfterConstruction() {
  if (!createSuspended_) Start();
}

void TThread::Start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
  id_ = thread_.get_id();
}

void TThread::Run() {
  id_ = std::this_thread::get_id();  // before Start() records it, in case Execute() asks at once
  try {
    Execute();
  } catch (...) {
    fatal_ = std::current_exception();
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!fatal_) fatal_ = std::current_exception();
  }
  bool freeSelf;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    freeSelf = freeOnTerminate_;
    selfDeleting_ = freeSelf;
  }
  finishedCv_.notify_all();
  platform::NotifyMainThread();
  if (freeSelf) delete this;  // the thread owns itself from here on
}

void TThread::DoTerminate() {
  if (OnTerminate)
    Synchronize([this] {
      TNotifyEvent handler = OnTerminate;
      if (handler) handler(this);
    });
}

void TThread::Synchronize(std::function<void()> method) {
  ::Synchronize(std::move(method));
}

int32_t TThread::WaitFor() {
  if (!started_ || finished_) return ReturnValue();
  if (std::this_thread::get_id() == id_.load()) throw EThread("Thread cannot wait for itself");
  {
    std::lock_guard lock(mutex_);
    if (freeOnTerminate_) throw EThread("Cannot wait for a thread that frees itself");
  }
  if (platform::IsServingSynchronizeFrom(id_.load()))
    throw EThread("Cannot wait for a thread inside its own synchronised call");
  if (IsMainThread()) {
    platform::ServeSynchronizeUntil([this] { return finished_.load(); });
  } else {
    std::unique_lock lock(mutex_);
    finishedCv_.wait(lock, [this] { return finished_.load(); });
  }
  return ReturnValue();
}

void TThread::TerminateAndWait() {
  Terminate();
  // From the thread itself this is its own deletion at its end: nothing to wait for.
  if (std::this_thread::get_id() != id_.load()) WaitFor();
}

bool TThread::FreeOnTerminate() const {
  std::lock_guard lock(mutex_);
  return freeOnTerminate_;
}

void TThread::SetFreeOnTerminate(bool value) {
  std::lock_guard lock(mutex_);
  freeOnTerminate_ = value;
}

void TThread::Release(TThread* thread) {
  if (!thread) return;
  thread->Terminate();
  {
    std::lock_guard lock(thread->mutex_);
    if (thread->started_ && !thread->finished_) {
      thread->freeOnTerminate_ = true;  // it is still running; it frees itself at its end
      return;
    }
  }
  delete thread;
}

void TThreadDeleter::operator()(TThread* thread) const {
  if (!thread) return;
  if (platform::IsServingSynchronizeFrom(thread->ThreadID())) {
    // Released from inside one of its own synchronised calls: it cannot be waited
    // for here, so it ends and frees itself once the call has returned.
    TThread::Release(thread);
    return;
  }
  if (!thread->Suspended()) thread->TerminateAndWait();
  delete thread;
}
