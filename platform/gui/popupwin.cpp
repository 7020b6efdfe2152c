/*
 * Turns a control's own window into a frameless pop-up above the others that never takes the
 * focus, and cuts a window to a polygon through a mask.
 */
#include "platform/gui/popupwin.h"

#include <QPolygon>
#include <QRegion>
#include <QWidget>

namespace gui {

void MakePopupWindow(TWinControl* control) {
  QWidget* w = control ? control->Handle() : nullptr;
  if (!w) return;
  // Changing the window flags hides the widget, so its visibility is read first and restored
  // after.
  const bool visible = w->isVisible();
  w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setFocusPolicy(Qt::NoFocus);
  w->setGeometry(control->Left(), control->Top(), control->Width(), control->Height());
  w->setVisible(visible && control->Visible());
}

void SetWindowPolygon(TWinControl* control, const std::vector<TPoint>& points) {
  QWidget* w = control ? control->Handle() : nullptr;
  if (!w) return;
  QPolygon polygon;
  for (const TPoint& p : points) polygon << QPoint(p.X, p.Y);
  w->setMask(QRegion(polygon, Qt::WindingFill));
}

}  // namespace gui
