// The database of a test process. Kept apart from the window helpers: the
// engine's headers must come before Qt's.
#pragma once

#include <string>
#include <vector>

namespace apptest {

// Removes the shared objects of the program's database in the current
// directory (nobody may have it open): what a killed copy leaves behind.
// The objects are named after the file, so a test in its own directory
// neither meets a copy of the program running elsewhere nor another test.
void RemoveSharedObjects();
// The shared objects of the program's database in the current directory
// that exist.
std::vector<std::string> SharedObjectsLeft();

}  // namespace apptest
