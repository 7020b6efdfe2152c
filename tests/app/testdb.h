// The database name of a test process. Kept apart from the window helpers:
// the engine's headers must come before Qt's.
#pragma once

namespace apptest {

// Gives this test process a database name of its own (or the one its parent
// test passed down in kDatabaseNameEnv), so that tests neither meet a copy of
// the program running on the machine nor each other.
void UseOwnDatabaseName();
inline constexpr const char kDatabaseNameEnv[] = "VEX_APP_TEST_DATABASE";
// Removes the shared objects of the database name in use (nobody may have it open).
void RemoveSharedObjects();

}  // namespace apptest
