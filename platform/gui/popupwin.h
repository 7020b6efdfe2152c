// Small windows of their own above the others: drag images and markers that
// float over a control without taking the focus, optionally cut to a polygon.
#pragma once

#include <vector>

#include "platform/gui/controls.h"

namespace gui {

// Turns the control's window into a frameless pop-up window, kept above the
// others and shown without taking the focus; its bounds are then screen
// coordinates. The control keeps its owner and parent for lifetime purposes.
void MakePopupWindow(TWinControl* control);
// Limits the window to a polygon in client pixels (winding fill).
void SetWindowPolygon(TWinControl* control, const std::vector<TPoint>& points);

}  // namespace gui
