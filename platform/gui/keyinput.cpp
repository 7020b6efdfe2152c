// Synthetic key events sent through Qt, so that every hook and the widget
// see them exactly as typed ones.
#include "platform/gui/keyinput.h"

#include <QApplication>
#include <QKeyEvent>

#include "platform/gui/qtext.h"

namespace gui {

namespace {

// Maps a Windows-style virtual key code to Qt's key code. Letters, digits and F1 to F12 are
// contiguous in both sets, so they map by offset: 'C' gives Qt::Key_A + 2. Any other unlisted code
// becomes Qt::Key_unknown, and the event still goes out with its text and modifiers.
int QtKeyFor(uint16_t key) {
  if (key >= 'A' && key <= 'Z') return Qt::Key_A + (key - 'A');
  if (key >= '0' && key <= '9') return Qt::Key_0 + (key - '0');
  if (key >= VK_F1 && key <= VK_F12) return Qt::Key_F1 + (key - VK_F1);
  switch (key) {
    case VK_RETURN:
      return Qt::Key_Return;
    case VK_ESCAPE:
      return Qt::Key_Escape;
    case VK_TAB:
      return Qt::Key_Tab;
    case VK_BACK:
      return Qt::Key_Backspace;
    case VK_SPACE:
      return Qt::Key_Space;
    case VK_PRIOR:
      return Qt::Key_PageUp;
    case VK_NEXT:
      return Qt::Key_PageDown;
    case VK_END:
      return Qt::Key_End;
    case VK_HOME:
      return Qt::Key_Home;
    case VK_LEFT:
      return Qt::Key_Left;
    case VK_UP:
      return Qt::Key_Up;
    case VK_RIGHT:
      return Qt::Key_Right;
    case VK_DOWN:
      return Qt::Key_Down;
    case VK_INSERT:
      return Qt::Key_Insert;
    case VK_DELETE:
      return Qt::Key_Delete;
    default:
      return Qt::Key_unknown;
  }
}

// Only Shift, Ctrl and Alt are carried over; any other flag in the shift state is dropped.
Qt::KeyboardModifiers ModifiersFor(TShiftState shift) {
  Qt::KeyboardModifiers m;
  if (shift.contains(ssShift)) m |= Qt::ShiftModifier;
  if (shift.contains(ssCtrl)) m |= Qt::ControlModifier;
  if (shift.contains(ssAlt)) m |= Qt::AltModifier;
  return m;
}

void Send(TWinControl* target, QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods,
          const QString& text) {
  // A null control, or one without a widget, makes the send a silent no-op.
  QWidget* w = target ? target->Handle() : nullptr;
  if (!w) return;
  QKeyEvent e(type, qtKey, mods, text);
  // sendEvent delivers synchronously, so the hooks and the widget have handled the key before this
  // returns. That is why the event can live on the stack.
  QApplication::sendEvent(w, &e);
}

}  // namespace

void SendChar(TWinControl* target, char ch) {
  // Nothing is sent for a zero character.
  if (ch == 0) return;
  Send(target, QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ToQ(AnsiString(1, ch)));
}

void SendKeyDown(TWinControl* target, uint16_t key, TShiftState shift, char ch) {
  // A zero character sends empty text, so the widget sees only the key code.
  Send(target, QEvent::KeyPress, QtKeyFor(key), ModifiersFor(shift), ch ? ToQ(AnsiString(1, ch)) : QString());
}

void SendKeyUp(TWinControl* target, uint16_t key, TShiftState shift) {
  // Releases never carry text.
  Send(target, QEvent::KeyRelease, QtKeyFor(key), ModifiersFor(shift), QString());
}

}  // namespace gui
