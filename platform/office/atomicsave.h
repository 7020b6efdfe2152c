// A file written whole or not at all: the writer fills a temporary file in
// the target's folder, which replaces the target only when the writer has
// succeeded and the data is on disk. On any failure the old file stays as
// it was and the temporary file is removed.
#pragma once

#include <functional>

#include "platform/core/sysutils.h"

namespace office {

// Raises EOleException (with Source) when the file cannot be made or
// renamed; whatever the writer raises passes through unchanged.
void SaveAtomically(const AnsiString& FileName, const AnsiString& Source,
                    const std::function<void(const AnsiString& TempName)>& Write);

}  // namespace office
