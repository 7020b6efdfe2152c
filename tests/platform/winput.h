// Input as the window system delivers it: mouse and key events enter at the
// top-level window (QTest through QWindowSystemInterface), and Qt itself
// finds the widget under the mouse, honours grabs and open pop-ups, moves the
// focus, and makes the enter, leave and resting-mouse (tool-tip) events.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "platform/core/eventloop.h"

namespace winput {

inline void Pump() {
  QApplication::processEvents();
  ProcessEvents();
}

inline QWindow* WindowOf(QWidget* w) {
  return w->window()->windowHandle();
}

// A point of the widget in its top-level window.
inline QPoint At(QWidget* w, QPoint p) {
  return w->mapTo(w->window(), p);
}

inline void Move(QWidget* w, QPoint p) {
  QTest::mouseMove(WindowOf(w), At(w, p));
  Pump();
}

inline void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
  QTest::mousePress(WindowOf(w), b, m, At(w, p));
  Pump();
}

inline void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
  QTest::mouseRelease(WindowOf(w), b, m, At(w, p));
  Pump();
}

inline void Click(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
  Press(w, p, b, m);
  Release(w, p, b, m);
}

// A key typed into the window that has the focus (its focused widget gets it).
inline void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers m = {}) {
  QTest::keyClick(WindowOf(w), key, m);
  Pump();
}

inline void Type(QWidget* w, const char* text) {
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    Qt::Key key = Qt::Key_unknown;
    if (c >= 'a' && c <= 'z') key = static_cast<Qt::Key>(Qt::Key_A + (c - 'a'));
    if (c >= 'A' && c <= 'Z') key = static_cast<Qt::Key>(Qt::Key_A + (c - 'A'));
    if (c >= '0' && c <= '9') key = static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
    const Qt::KeyboardModifiers m = c >= 'A' && c <= 'Z' ? Qt::ShiftModifier : Qt::NoModifier;
    QTest::sendKeyEvent(QTest::Press, WindowOf(w), key, c, m);
    QTest::sendKeyEvent(QTest::Release, WindowOf(w), key, c, m);
    Pump();
  }
}

// Shows the widget's window and waits until the window system made it active.
inline bool Activate(QWidget* w) {
  QWidget* top = w->window();
  top->show();
  top->activateWindow();
  return QTest::qWaitForWindowActive(top);
}

// Waits, handling events, until the condition holds (false if it never does).
inline bool Wait(const std::function<bool()>& condition) {
  return QTest::qWaitFor([&] {
    ProcessEvents();
    return condition();
  });
}

}  // namespace winput
