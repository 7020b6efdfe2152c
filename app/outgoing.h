// What the operator is told before a message goes out: characters that the
// ANSI code page cannot carry (they would arrive and be stored as '?') and a
// text longer than one message holds (only its beginning goes out).
#pragma once

#include <cstddef>

#include "platform/core/sysutils.h"

class TComponent;
class TMemo;

namespace app {

// When the memo's text has characters that cannot be sent, or is longer than
// room characters as it would be sent, asks in a yes/no box owned by owner
// whether to send it all the same; true to send (also when there is nothing
// to tell).
bool confirmOutgoing(const TMemo* input, size_t room, TComponent* owner);

// The notice the log gets for a text cut to room characters.
AnsiString shortenedText(size_t room);

}  // namespace app
