// The screen object over Qt's override cursor.
#include "platform/gui/screen.h"

#include <QGuiApplication>
#include <QScreen>

// A function-local static, so the program has exactly one screen object, built on the first call.
TScreen* Screen() {
  static TScreen screen;
  return &screen;
}

int TScreen::Width() const {
  // Without an application object or a primary screen, the width falls back to 1024 and the height
  // to 768.
  QScreen* s = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
  return s ? s->geometry().width() : 1024;
}

int TScreen::Height() const {
  QScreen* s = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
  return s ? s->geometry().height() : 768;
}

void TScreen::SetCursor(TCursor value) {
  // The new value is recorded even before an application exists, so it still applies to later
  // calls.
  if (value == cursor_) return;
  cursor_ = value;
  if (!QGuiApplication::instance()) return;
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  // Qt stacks override cursors, so the loop above pops all of them first. With crDefault nothing
  // is pushed, and each control's own cursor shows.
  if (value != crDefault) QGuiApplication::setOverrideCursor(gui::CursorFor(value));
}

void TScreen::SetCursors(TCursor index, const QCursor& cursor) {
  table_[index] = cursor;
}

const QCursor* TScreen::Cursors(TCursor index) const {
  // Returns nullptr when nothing was registered under index.
  auto it = table_.find(index);
  return it == table_.end() ? nullptr : &it->second;
}

namespace gui {
const QCursor* RegisteredCursor(TCursor index) {
  return Screen()->Cursors(index);
}
}  // namespace gui
