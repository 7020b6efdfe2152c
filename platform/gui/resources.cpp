/*
 * Keeps three process-wide registries: blocks of bytes and bitmap makers keyed by upper-cased
 * name, and cursor makers keyed by number. Each is a function-local static map, and all three
 * share one mutex. A bitmap is made by its registered function on first load and then cached;
 * registering the name again drops the cached image. A cursor is made afresh on every load.
 */
#include "platform/gui/resources.h"

#include <QPixmap>
#include <map>
#include <mutex>

namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::map<AnsiString, std::vector<uint8_t>>& Table() {
  static std::map<AnsiString, std::vector<uint8_t>> t;
  return t;
}

struct Bitmap {
  std::function<QImage()> make;
  QImage made;
};

std::map<AnsiString, Bitmap>& Bitmaps() {
  static std::map<AnsiString, Bitmap> t;
  return t;
}

struct Cursor {
  std::function<QImage()> make;
  int hotX = 0, hotY = 0;
};

std::map<int, Cursor>& Cursors() {
  static std::map<int, Cursor> t;
  return t;
}

}  // namespace

namespace gui {

void RegisterBitmapResource(const AnsiString& name, std::function<QImage()> make) {
  std::lock_guard<std::mutex> g(Lock());
  Bitmaps()[UpperCase(name)] = Bitmap{std::move(make), QImage()};
}

QImage LoadBitmapResource(const AnsiString& name) {
  std::lock_guard<std::mutex> g(Lock());
  auto it = Bitmaps().find(UpperCase(name));
  if (it == Bitmaps().end()) return QImage();
  // A maker that returns a null image caches nothing, so it runs again on the next load.
  if (it->second.made.isNull() && it->second.make) it->second.made = it->second.make();
  return it->second.made;
}

void RegisterCursorResource(int id, std::function<QImage()> make, int hotX, int hotY) {
  std::lock_guard<std::mutex> g(Lock());
  Cursors()[id] = Cursor{std::move(make), hotX, hotY};
}

QCursor LoadCursorResource(int id) {
  std::function<QImage()> make;
  int hx = 0, hy = 0;
  {
    std::lock_guard<std::mutex> g(Lock());
    auto it = Cursors().find(id);
    if (it == Cursors().end()) return QCursor(Qt::ArrowCursor);
    make = it->second.make;
    hx = it->second.hotX;
    hy = it->second.hotY;
  }
  // The maker is copied out and run after the lock is released, so a maker that itself registers
  // or loads resources does not block on the mutex it would otherwise already hold.
  return QCursor(QPixmap::fromImage(make()), hx, hy);
}

void RegisterResource(const AnsiString& name, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> g(Lock());
  Table()[UpperCase(name)] = std::move(data);
}

const std::vector<uint8_t>* FindResource(const AnsiString& name) {
  std::lock_guard<std::mutex> g(Lock());
  auto it = Table().find(UpperCase(name));
  return it == Table().end() ? nullptr : &it->second;
}

}  // namespace gui
