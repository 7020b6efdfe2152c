// The sound of an incoming message or notice.
#pragma once

#include <functional>

namespace app {
// Replaces the system beep that an incoming message sounds (tests count it).
void setMessageBeep(std::function<void()> beep);
}  // namespace app
