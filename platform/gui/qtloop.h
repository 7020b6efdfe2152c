// The platform event loop run on Qt's: posted calls, Synchronize requests and
// window timers are dispatched from Qt's own loop, so they keep running in
// QApplication::exec, in nested modal loops and in processEvents.
#pragma once

namespace gui {

// Installs the Qt backend of the platform event loop (main thread, once a Qt
// application exists). Installing it again does nothing unless forced (after
// something else replaced the backend).
void InstallQtEventLoop(bool force = false);
// Puts the default backend back (before the Qt application goes).
void RemoveQtEventLoop();

}  // namespace gui
