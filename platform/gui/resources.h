// The module's resources: named data (RT_RCDATA), blocks of bytes that a unit
// registers under a name and that loaders find again by name, ignoring case;
// named bitmaps, made on first use by the function that registered them; and
// cursors by number.
#pragma once

#include <QCursor>
#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/sysutils.h"

namespace gui {
void RegisterResource(const AnsiString& name, std::vector<uint8_t> data);
// The resource's bytes, or nullptr when none has that name.
const std::vector<uint8_t>* FindResource(const AnsiString& name);

void RegisterBitmapResource(const AnsiString& name, std::function<QImage()> make);
// The bitmap, or a null image when none has that name.
QImage LoadBitmapResource(const AnsiString& name);

void RegisterCursorResource(int id, std::function<QImage()> make, int hotX, int hotY);
// The cursor, or the arrow when none has that number.
QCursor LoadCursorResource(int id);
}  // namespace gui
