// Keys delivered to a control as if typed: the control's key hooks run, then
// its widget's own handling. For controls that hand a key on to another one
// (a grid passing the character that started editing to its editor).
#pragma once

#include "platform/gui/controls.h"

namespace gui {

// One typed character (no key code): the key-press hook, then the widget.
void SendChar(TWinControl* target, char ch);
// A key press with its key code and modifiers (the character, if any, too).
void SendKeyDown(TWinControl* target, uint16_t key, TShiftState shift, char ch = 0);
// The release of a key.
void SendKeyUp(TWinControl* target, uint16_t key, TShiftState shift);

}  // namespace gui
