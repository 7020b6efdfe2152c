// The module's named data resources (RT_RCDATA): blocks of bytes that a unit
// registers at start-up under a name and that loaders find again by name,
// ignoring case.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/sysutils.h"

namespace gui {
void RegisterResource(const AnsiString& name, std::vector<uint8_t> data);
// The resource's bytes, or nullptr when none has that name.
const std::vector<uint8_t>* FindResource(const AnsiString& name);
}  // namespace gui
