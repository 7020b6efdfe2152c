// Shared set-up of the editing tests: a grid on a shown form, and keys and
// clicks delivered through Qt to whatever has the focus, as a user's would be.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "grid/gridedits.h"
#include "grid/zovinplace.h"
#include "platform/core/eventloop.h"
#include "platform/gui/keyinput.h"
#include "tests/grid/gridtest.h"

namespace edittest {

inline void Pump() {
  QApplication::processEvents();
  ProcessEvents();
}

inline QWidget* Focus() {
  return QApplication::focusWidget();
}

// A key pressed and released on the focused widget; ch is its character.
inline void Key(int qtKey, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* w = Focus();
  ASSERT_NE(w, nullptr) << "nothing has the focus";
  QKeyEvent down(QEvent::KeyPress, qtKey, mods, text);
  QApplication::sendEvent(w, &down);
  if (QWidget* now = Focus()) {
    QKeyEvent up(QEvent::KeyRelease, qtKey, mods, text);
    QApplication::sendEvent(now, &up);
  }
  Pump();
}

inline void Type(const char* text) {
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    int key = Qt::Key_unknown;
    if (c >= 'a' && c <= 'z') key = Qt::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z') key = Qt::Key_A + (c - 'A');
    if (c >= '0' && c <= '9') key = Qt::Key_0 + (c - '0');
    if (c == ' ') key = Qt::Key_Space;
    if (c == '-') key = Qt::Key_Minus;
    if (c == '.') key = Qt::Key_Period;
    if (c == ',') key = Qt::Key_Comma;
    Key(key, QString(QChar(c)));
  }
}

inline void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  Pump();
}

// A grid with editing on, on a form that is shown, the grid focused.
struct EditFixture : gridtest::Fixture {
  EditFixture(int cols, int rows) : gridtest::Fixture(cols, rows) {
    grid->SetOptions(grid->Options() + TGridOptions{goEditing});
    form->Show();
    Pump();
    grid->SetFocus();
    Pump();
  }
  ~EditFixture() { form->Hide(); }
  // Every cell gets this editor kind.
  void Kind(TEditorType t) {
    grid->OnGetEditorType = [t](TObject*, int, int, TEditorType& e) { e = t; };
  }
  void Goto(int c, int r) {
    grid->SetCol(c);
    grid->SetRow(r);
    grid->SetFocus();
    Pump();
  }
  // F2 on the grid, as a user starts editing.
  void StartEdit() {
    grid->SetFocus();
    Pump();
    Key(Qt::Key_F2);
  }
};

}  // namespace edittest
