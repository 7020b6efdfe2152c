// The screen object of the class library: its resolution, the cursor shown
// over every window (crDefault: each control's own) and the cursor table in
// which a program registers cursors of its own under new numbers.
#pragma once

#include <QCursor>
#include <map>

#include "platform/gui/controls.h"

class TScreen {
 public:
  int PixelsPerInch() const { return kScreenPixelsPerInch; }
  // The size of the desktop in pixels.
  int Width() const;
  int Height() const;
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor value);
  // Registers (or replaces) the cursor shown for index.
  void SetCursors(TCursor index, const QCursor& cursor);
  // The registered cursor for index, or nullptr.
  const QCursor* Cursors(TCursor index) const;

 private:
  TCursor cursor_ = crDefault;
  std::map<TCursor, QCursor> table_;
};

TScreen* Screen();

namespace gui {
const QCursor* RegisteredCursor(TCursor index);
}
