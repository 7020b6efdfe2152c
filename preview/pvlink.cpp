// A companion's tie to the preview it follows.
#include "preview/pvlink.h"

#include "preview/pvpreview.h"

TPvPreviewLink::TPvPreviewLink(TComponent* Companion, bool TakesMessages, std::function<void()> Removed)
    : companion_(Companion), takesMessages_(TakesMessages), removed_(std::move(Removed)) {}

TPvPreviewLink::~TPvPreviewLink() {
  Set(nullptr);
}

void TPvPreviewLink::Set(TPvPreview* Value) {
  // Setting the same preview again returns early, so the companion is never registered twice.
  if (Value == preview_) return;
  if (preview_) {
    preview_->RemoveAssociatedComponent(companion_);
    preview_->RemoveFreeNotification(companion_);
  }
  preview_ = Value;
  if (!preview_) return;
  if (takesMessages_) preview_->AddAssociatedComponent(companion_);
  // preview_ is cleared before removed_ runs, so the callback sees Preview() as nullptr, and a Set
  // made inside it does not unregister from the preview being destroyed.
  preview_->AddFreeNotification(companion_, [this] {
    preview_ = nullptr;
    if (removed_) removed_();
  });
}
