// Qt backend of the platform event loop. Wake() posts one queued call into
// Qt's loop (coalesced, so a burst of posts costs one Qt event), the nearest
// timer deadline drives one precise single-shot QTimer, and waiting blocks in
// Qt's own event processing so that windows stay alive while a test waits.
#include "platform/gui/qtloop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

#include "platform/core/eventloop.h"

namespace gui {
namespace {

class QtBackend : public platform::EventLoopBackend {
 public:
  QtBackend() {
    target_ = std::make_unique<QObject>();
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, target_.get(), [] { platform::DispatchPending(); });
  }

  void Wake() override {
    woken_.store(true);
    if (posted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        target_.get(),
        [this] {
          posted_.store(false);
          platform::DispatchPending();
        },
        Qt::QueuedConnection);
  }

  void TimersChanged(int64_t ms) override {
    if (ms < 0) {
      timer_->stop();
      return;
    }
    timer_->start(static_cast<int>(std::min<int64_t>(ms, 24 * 3600 * 1000)));
  }

  void WaitForWork(int64_t ms) override {
    if (woken_.exchange(false)) {
      QCoreApplication::processEvents();
      return;
    }
    // A single-shot timer guarantees that the blocking wait below returns
    // when the time is up even if nothing else happens.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    if (ms >= 0) limit.start(static_cast<int>(std::min<int64_t>(ms, 24 * 3600 * 1000)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    woken_.store(false);
  }

  void ProcessNative() override { QCoreApplication::processEvents(); }

 private:
  std::unique_ptr<QObject> target_;
  std::unique_ptr<QTimer> timer_;
  std::atomic<bool> posted_{false};
  std::atomic<bool> woken_{false};
};

// The backend's Qt objects live on the main thread for the whole process; what
// is installed in the loop (and may be replaced, or outlived by a worker that
// is just waking it) is a plain forwarder to them.
QtBackend& Shared() {
  static QtBackend* backend = std::make_unique<QtBackend>().release();
  return *backend;
}

class Forwarder : public platform::EventLoopBackend {
 public:
  explicit Forwarder(QtBackend& target) : target_(target) {}
  void Wake() override { target_.Wake(); }
  void TimersChanged(int64_t ms) override { target_.TimersChanged(ms); }
  void WaitForWork(int64_t ms) override { target_.WaitForWork(ms); }
  void ProcessNative() override { target_.ProcessNative(); }

 private:
  QtBackend& target_;
};

bool installed = false;

}  // namespace

void InstallQtEventLoop(bool force) {
  if (installed && !force) return;
  installed = true;
  platform::SetEventLoopBackend(std::make_unique<Forwarder>(Shared()));
}

void RemoveQtEventLoop() {
  if (!installed) return;
  installed = false;
  Shared().TimersChanged(-1);
  platform::SetEventLoopBackend(nullptr);
}

}  // namespace gui
