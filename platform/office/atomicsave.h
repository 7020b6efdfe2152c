// The office servers' saves through the platform's atomic file: a writer
// that opens files by name fills the temporary file beside the target,
// which replaces the target only when the writer has succeeded and the data
// is on disk. On any failure the old file stays as it was and the temporary
// file is removed.
#pragma once

#include <functional>
#include <string_view>

#include "platform/core/sysutils.h"

namespace office {

// A failure of the file itself is the server's EOleException (with
// Source); whatever the writer raises passes through unchanged.
void SaveAtomically(const AnsiString& FileName, const AnsiString& Source,
                    const std::function<void(const AnsiString& TempName)>& Write);

// Saves bytes made in memory, every one checked as written: a write the
// system refuses or cuts short raises "Cannot write <file>: <reason>".
void SaveBytesAtomically(const AnsiString& FileName, const AnsiString& Source, std::string_view Bytes);

}  // namespace office
