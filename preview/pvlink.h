// A companion's tie to the preview it follows (thumbnails, the printer list,
// the grid printer). Pointing it at a preview registers the companion there:
// as an associated component when it takes the preview's messages, and for
// the preview's free notification. Pointing it at another preview, or
// destroying it, takes the registration back from the old one first; a
// preview destroyed first clears the link and then calls the companion
// back. So no preview keeps a companion that is gone, and no companion a
// preview that is gone.
#pragma once

#include <functional>

class TComponent;
class TPvPreview;

class TPvPreviewLink {
 public:
  // Removed: called when the preview goes first, the link already cleared.
  TPvPreviewLink(TComponent* Companion, bool TakesMessages, std::function<void()> Removed);
  ~TPvPreviewLink();
  TPvPreviewLink(const TPvPreviewLink&) = delete;
  TPvPreviewLink& operator=(const TPvPreviewLink&) = delete;

  TPvPreview* Preview() const { return preview_; }
  // nullptr unregisters from the preview followed so far.
  void Set(TPvPreview* Value);

 private:
  TComponent* companion_;
  bool takesMessages_;
  std::function<void()> removed_;
  TPvPreview* preview_ = nullptr;
};
