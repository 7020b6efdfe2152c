// The program's command line: the ICQ login server to use, as host:port.
#pragma once

#include <cstdint>

#include "platform/core/sysutils.h"

namespace app {

// Reads "host:port" (or a host alone, which keeps `port`). A host in
// brackets may hold colons ("[::1]:5190"). False with `error` set when the
// text is not of that form or the port is not a number from 1 to 65535.
bool parseServerArgument(const AnsiString& text, AnsiString& host, uint16_t& port, AnsiString& error);

}  // namespace app
