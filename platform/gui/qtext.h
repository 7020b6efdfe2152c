// Where text crosses between the code base's 8-bit strings and Qt. Every
// caption, cell text and edit content goes through here, so that the
// code page in which AnsiString bytes are read is decided in one place.
#pragma once

#include <QString>

#include "platform/core/sysutils.h"

namespace gui {

// Bytes of the active ANSI code page (Windows-1252) to Qt's Unicode text.
QString ToQ(const AnsiString& text);
// Qt's Unicode text back to the ANSI code page; characters it cannot hold become '?'.
AnsiString FromQ(const QString& text);
// The characters of text that FromQ turns into '?' (the code page lacks
// them), each once, in the order they first appear.
QString Unconvertible(const QString& text);

}  // namespace gui
