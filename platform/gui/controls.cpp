// The control tree over Qt widgets. A small event filter per control turns Qt's
// events into the control's overridable hooks, and every hook runs guarded, so
// an exception from a handler is shown by the application object and never
// unwinds through Qt.
#include "platform/gui/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "platform/core/eventloop.h"
#include "platform/gui/forms.h"
#include "platform/gui/menus.h"
#include "platform/gui/qtext.h"
#include "platform/gui/screen.h"

namespace gui {

namespace {
// Name of the Qt property in which each widget stores the address of its control. SetWidget sets
// it, the control's destructor clears it, and ControlOf reads it.
constexpr const char* kControlProperty = "vexControl";
}

TControl* ControlOf(const QObject* object) {
  // Walks up the parent chain, so a widget nested inside a control's widget resolves to the
  // nearest control that owns one. Returns nullptr when no ancestor carries the property.
  for (const QObject* o = object; o != nullptr; o = o->parent()) {
    QVariant v = o->property(kControlProperty);
    // Turns the stored integer back into the control pointer. The destructor resets the property
    // to an invalid QVariant before the widget goes, so a cleared widget no longer resolves.
    if (v.isValid()) return reinterpret_cast<TControl*>(v.value<quintptr>());
  }
  return nullptr;
}

void Guarded(const std::function<void()>& call) noexcept {
  try {
    call();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

// Maps each modifier and held mouse button to its own shift item. For example, Ctrl held during a
// left-button drag gives {ssCtrl, ssLeft}.
TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  TShiftState s;
  if (mods & Qt::ShiftModifier) s += ssShift;
  if (mods & Qt::ControlModifier) s += ssCtrl;
  if (mods & Qt::AltModifier) s += ssAlt;
  if (buttons & Qt::LeftButton) s += ssLeft;
  if (buttons & Qt::RightButton) s += ssRight;
  if (buttons & Qt::MiddleButton) s += ssMiddle;
  return s;
}

uint16_t VirtualKeyFromQt(int key) {
  // Relies on Qt's letter, digit and F-key codes being contiguous. For example, Qt::Key_C maps to
  // 'A' + 2, which is 'C', and Qt::Key_F5 maps to VK_F1 + 4, which is 0x74 (VK_F5).
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint16_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint16_t>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<uint16_t>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    // Both the main Return key and the keypad Enter key report VK_RETURN. Likewise, Backtab
    // reports VK_TAB, with Shift carried in the shift state.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    default:
      // Any other key has no virtual code. The filter then skips KeyDown and KeyUp for it.
      return 0;
  }
}

// Any button other than right or middle counts as left, including extra buttons and Qt::NoButton.
TMouseButton ButtonFromQt(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

// Turns the widget's events into the control's hooks.
class ControlBridge : public QObject {
 public:
  explicit ControlBridge(TControl* control) : control_(control) {}

  // Returning true swallows the event before the widget sees it. Events aimed at other widgets,
  // such as a child inside this control's widget, pass straight through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != control_->Handle()) return false;
    // Stays null for controls that are not windowed; such controls get no focus or key hooks
    // below.
    TWinControl* win = dynamic_cast<TWinControl*>(control_);
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Move:
        // A control that takes its own input also reacts to its own resizing,
        // once Qt has laid its insides out.
        control_->BoundsFromWidget(!control_->OwnInput());
        // Returns false so that Qt still handles the resize or move itself.
        return false;
      case QEvent::ContextMenu: {
        // The event's place counts from the widget, the control's from its client area.
        auto* e = static_cast<QContextMenuEvent*>(event);
        // Returns true only when a pop-up menu was shown, which keeps the widget's own context
        // menu from appearing as well.
        return control_->DoContextPopup(
            control_->ScreenToClient(TPoint{e->globalPos().x(), e->globalPos().y()}));
      }
      case QEvent::Enter:
      case QEvent::Leave: {
        TControl* c = control_;
        // Hovering is delivered as a message through Perform, so it reaches WndProc rather than a
        // dedicated hook.
        uint32_t msg = event->type() == QEvent::Enter ? CM_MOUSEENTER : CM_MOUSELEAVE;
        Guarded([c, msg] { c->Perform(msg, 0, 0); });
        return false;
      }
      case QEvent::FocusIn: {
        // The control's own pop-up closed and gave the focus back: it was
        // never left, so it is not entered again.
        const bool back = inOwnPopup_;
        inOwnPopup_ = false;
        if (win && !back) Guarded([win] { win->DoEnter(); });
        return false;
      }
      case QEvent::FocusOut:
        // A pop-up that belongs to the control (a combo's list, a calendar)
        // takes Qt's focus while it is open; the window system of the class
        // library keeps it on the control, so that is no leaving.
        if (OwnsActivePopup(watched)) {
          inOwnPopup_ = true;
          return false;
        }
        inOwnPopup_ = false;
        if (win) Guarded([win] { win->DoExit(); });
        return false;
      default:
        break;
    }
    // Controls that deliver their own mouse and key events stop here. They still get bounds,
    // context-menu, hover and focus handling.
    if (control_->OwnInput()) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
        // A double click arrives as its own event. MouseDown runs first with ssDouble added, then
        // DblClick.
        if (event->type() == QEvent::MouseButtonDblClick) shift += ssDouble;
        TMouseButton b = ButtonFromQt(e->button());
        int x = e->position().toPoint().x(), y = e->position().toPoint().y();
        TControl* c = control_;
        Guarded([&] { c->MouseDown(b, shift, x, y); });
        if (event->type() == QEvent::MouseButtonDblClick) Guarded([c] { c->DblClick(); });
        // Recorded after MouseDown so that the release can tell whether a left press began on this
        // widget. Any press with another button resets it.
        pressedInside_ = e->button() == Qt::LeftButton;
        return false;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
        TControl* c = control_;
        Guarded([&] { c->MouseMove(shift, e->position().toPoint().x(), e->position().toPoint().y()); });
        return false;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
        TMouseButton b = ButtonFromQt(e->button());
        QPoint p = e->position().toPoint();
        TControl* c = control_;
        // A MouseUp handler may destroy the widget, for example by closing its form. The QPointer
        // turns null in that case, and the filter then returns at once without touching the
        // widget.
        QPointer<QObject> alive(watched);
        Guarded([&] { c->MouseUp(b, shift, p.x(), p.y()); });
        if (!alive) return true;
        // Buttons report their clicks themselves; for other controls a left
        // press and release inside is a click.
        bool click = b == mbLeft && pressedInside_ && !qobject_cast<QAbstractButton*>(c->Handle()) &&
                     c->Handle()->rect().contains(p);
        pressedInside_ = false;
        if (click) Guarded([c] { c->Click(); });
        return false;
      }
      case QEvent::KeyPress: {
        if (!win) return false;
        auto* e = static_cast<QKeyEvent*>(event);
        uint16_t key = VirtualKeyFromQt(e->key());
        TShiftState shift = ShiftFromQt(e->modifiers(), Qt::NoButton);
        QPointer<QObject> alive(watched);
        if (key != 0) {
          // A handler that sets key to 0 consumes the key. The filter then returns true so the
          // widget never receives it.
          Guarded([&] { win->KeyDown(key, shift); });
          if (!alive) return true;
          if (key == 0) return true;
        }
        AnsiString text = FromQ(e->text());
        // KeyPress runs only when the key produces exactly one character. Shift alone gives empty
        // text, so it is skipped, while typing a gives "a".
        if (text.size() == 1) {
          char ch = text[0];
          Guarded([&] { win->KeyPress(ch); });
          if (!alive) return true;
          if (ch == 0) return true;
        }
        return false;
      }
      case QEvent::KeyRelease: {
        if (!win) return false;
        auto* e = static_cast<QKeyEvent*>(event);
        uint16_t key = VirtualKeyFromQt(e->key());
        // Releases of keys without a virtual code are not reported.
        if (key == 0) return false;
        TShiftState shift = ShiftFromQt(e->modifiers(), Qt::NoButton);
        Guarded([&] { win->KeyUp(key, shift); });
        // Swallows the release only when the handler set the key to 0.
        return key == 0;
      }
      default:
        return false;
    }
  }

 private:
  static bool OwnsActivePopup(const QObject* watched) {
    // Starts at the active pop-up and walks up its parents. The result is true when the watched
    // widget is one of them, meaning the pop-up is the control's own.
    for (const QObject* o = QApplication::activePopupWidget(); o; o = o->parent())
      if (o == watched) return true;
    return false;
  }

  TControl* control_;
  // Set by a left press and cleared by every release, so a click needs both within this widget.
  bool pressedInside_ = false;
  bool inOwnPopup_ = false;
};

}  // namespace gui

// Packs the low byte of the key with one flag bit per modifier. For example, 'S' (0x53) with Ctrl
// gives 0x4053; any high byte of the key is dropped.
TShortCut ShortCut(uint16_t key, TShiftState shift) {
  TShortCut s = key & 0xFF;
  if (shift.contains(ssShift)) s |= scShift;
  if (shift.contains(ssCtrl)) s |= scCtrl;
  if (shift.contains(ssAlt)) s |= scAlt;
  return s;
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), font_(std::make_unique<TFont>()) {
  // A font change made directly on this control ends inheritance from the parent. copyingFont_
  // marks changes made by ParentFontChanged, so that those changes keep parentFont_ set.
  font_->OnChange = [this](TObject*) {
    if (!copyingFont_) parentFont_ = false;
    FontChanged();
  };
}

TControl::~TControl() {
  // Unlinks from the action and from the parent's list first, so neither keeps a pointer to this
  // control.
  if (action_) action_->UnregisterClient(this);
  if (popupMenu_) popupMenu_ = nullptr;
  if (parent_) parent_->RemoveControl(this);
  parent_ = nullptr;
  if (widget_) {
    // The filter and the property are removed before the widget is deleted. widget_ is a QPointer,
    // so it is already null if Qt deleted the widget first.
    widget_->removeEventFilter(bridge_.get());
    widget_->setProperty(gui::kControlProperty, QVariant());
    delete widget_.data();
  }
}

void TControl::SetName(const AnsiString& value) {
  TComponent::SetName(value);
  if (widget_) widget_->setObjectName(gui::ToQ(value));
}

void TControl::SetWidget(QWidget* widget) {
  widget_ = widget;
  // The address is stored before the bridge is installed, so ControlOf already resolves this
  // widget when the first filtered event arrives.
  widget->setProperty(gui::kControlProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
  widget->setObjectName(gui::ToQ(Name()));
  bridge_ = std::make_unique<gui::ControlBridge>(this);
  widget->installEventFilter(bridge_.get());
  QRect g = widget->geometry();
  // A control that was never sized takes the widget's own size. For example, a widget with a
  // default geometry of 100x30 leaves the control 100 wide and 30 high.
  if (width_ == 0 && height_ == 0) {
    width_ = g.width();
    height_ = g.height();
  }
  // Pushes the control's bounds, font and colour into the new widget.
  ApplyBoundsToWidget();
  FontChanged();
  ColorChanged();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  // Only the direct case is checked; a control cannot be made the parent of itself.
  if (parent == this) throw Exception("A control cannot be its own parent");
  TWinControl* old = parent_;
  // The control leaves the old parent's list before the new parent inserts it, because
  // InsertControl realigns at once. The old parent realigns last, filling the space the control
  // left.
  if (old) old->RemoveControl(this);
  parent_ = parent;
  if (widget_) AttachWidget(parent_);
  if (parent_) {
    parent_->InsertControl(this);
    // A control that inherits its font copies the new parent's font on arrival.
    if (parentFont_) ParentFontChanged();
  }
  if (old) old->Realign();
}

void TControl::AttachWidget(TWinControl* parent) {
  // The widget is placed in the parent's ChildHost, which may be a client area inside a frame.
  // Visibility is applied only once the control has a parent.
  widget_->setParent(parent ? parent->ChildHost() : nullptr);
  ApplyBoundsToWidget();
  if (parent) widget_->setVisible(visible_);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Negative sizes clamp to 0. For example, SetBounds(0, 0, -5, 10) gives a width of 0.
  AWidth = std::max(0, AWidth);
  AHeight = std::max(0, AHeight);
  bool resized = AWidth != width_ || AHeight != height_;
  bool moved = ALeft != left_ || ATop != top_;
  // When nothing changes, the widget is not touched, Resize does not run and the parent does not
  // realign.
  if (!resized && !moved) return;
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  ApplyBoundsToWidget();
  // Resize runs only when the size changes; a pure move does not call it.
  if (resized) gui::Guarded([this] { Resize(); });
  // AlignControls calls SetBounds for every aligned child. The aligning_ test keeps those calls
  // from starting the layout again.
  if (parent_ && align_ != alNone && !parent_->aligning_) parent_->Realign();
}

void TControl::ApplyBoundsToWidget() {
  if (!widget_ || BoundsFromQt()) return;
  // Qt may deliver the resulting Resize and Move events at once. settingBounds_ makes
  // BoundsFromWidget ignore them, so they do not echo back into the control.
  settingBounds_ = true;
  // For a top-level window, Qt's pos() includes the frame and geometry() does not. The bounds are
  // therefore set through resize and move, and BoundsFromWidget reads them back the same way.
  if (widget_->isWindow()) {
    widget_->resize(width_, height_);
    widget_->move(left_, top_);
  } else {
    widget_->setGeometry(left_, top_, width_, height_);
  }
  settingBounds_ = false;
}

void TControl::BoundsFromWidget(bool notify) {
  if (!widget_ || settingBounds_) return;
  // Reads a window through pos and size for the same reason SetGeometry is not used on windows, so
  // the round trip gives back the same numbers.
  QRect g = widget_->isWindow() ? QRect(widget_->pos(), widget_->size()) : widget_->geometry();
  bool resized = g.width() != width_ || g.height() != height_;
  left_ = g.x();
  top_ = g.y();
  width_ = g.width();
  height_ = g.height();
  if (resized && notify) gui::Guarded([this] { Resize(); });
}

void TControl::SetClientWidth(int v) {
  // Keeps the border the same. For example, with a width of 120, a client width of 116 and v =
  // 200, the new width is 204.
  SetWidth(width_ - ClientWidth() + v);
}

void TControl::SetClientHeight(int v) {
  SetHeight(height_ - ClientHeight() + v);
}

void TControl::SetAlign(TAlign value) {
  if (align_ == value) return;
  align_ = value;
  if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool value) {
  if (visible_ == value) return;
  visible_ = value;
  // A widget that is neither parented nor a window stays hidden here. AttachWidget applies
  // visible_ once the control gets a parent.
  if (widget_ && (parent_ || widget_->isWindow())) widget_->setVisible(value);
  if (parent_) parent_->Realign();
}

void TControl::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  EnabledChanged();
}

void TControl::EnabledChanged() {
  if (widget_) widget_->setEnabled(enabled_);
}

void TControl::SetText(const AnsiString& value) {
  // Compares against GetText, which descendants may override. An unchanged value therefore calls
  // no TextChanged.
  if (GetText() == value) return;
  text_ = value;
  TextChanged();
}

void TControl::SetParentFont(bool value) {
  parentFont_ = value;
  // Turning inheritance off only clears the flag; the current font stays as it is.
  if (value) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (!parent_ || !parentFont_) return;
  // Set around the copy so that the font's OnChange handler, if the copy raises it, does not clear
  // parentFont_.
  copyingFont_ = true;
  font_->Assign(*parent_->Font());
  copyingFont_ = false;
}

void TControl::FontChanged() {
  if (widget_) {
    widget_->setFont(font_->ToQFont());
    QPalette pal = widget_->palette();
    // The disabled group keeps the style's grey, so that a control that does
    // nothing looks it whatever its font colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      pal.setColor(group, QPalette::WindowText, ToQColor(font_->Color()));
      pal.setColor(group, QPalette::Text, ToQColor(font_->Color()));
      pal.setColor(group, QPalette::ButtonText, ToQColor(font_->Color()));
    }
    widget_->setPalette(pal);
  }
  // Passes the change on to the children that inherit their font, and through their own
  // FontChanged further down the tree.
  if (auto* win = dynamic_cast<TWinControl*>(this)) {
    for (TControl* c : win->controls_)
      if (c->parentFont_) c->ParentFontChanged();
  }
}

void TControl::SetColor(TColor value) {
  if (color_ == value) return;
  color_ = value;
  ColorChanged();
}

void TControl::ColorChanged() {
  if (!widget_) return;
  QPalette pal = widget_->palette();
  // Only the background role is set here; the text colours come from the font in FontChanged.
  pal.setColor(QPalette::Window, ToQColor(color_));
  widget_->setPalette(pal);
  widget_->update();
}

void TControl::SetHint(const AnsiString& value) {
  hint_ = value;
  if (widget_) widget_->setToolTip(gui::ToQ(value));
}

void TControl::SetCursor(TCursor value) {
  cursor_ = value;
  if (!widget_) return;
  // crDefault removes the widget's own cursor, so the widget shows its parent's cursor again.
  if (value == crDefault) {
    widget_->unsetCursor();
    return;
  }
  widget_->setCursor(gui::CursorFor(value));
}

QCursor gui::CursorFor(TCursor value) {
  // A cursor registered in the screen's table wins over the predefined shape, even for the
  // predefined negative values. Unknown values, crArrow among them, give the arrow.
  if (const QCursor* registered = RegisteredCursor(value)) return *registered;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (value) {
    case crNone:
      shape = Qt::BlankCursor;
      break;
    case crCross:
      shape = Qt::CrossCursor;
      break;
    case crIBeam:
      shape = Qt::IBeamCursor;
      break;
    case crSizeNESW:
      shape = Qt::SizeBDiagCursor;
      break;
    case crSizeNS:
      shape = Qt::SizeVerCursor;
      break;
    case crSizeNWSE:
      shape = Qt::SizeFDiagCursor;
      break;
    case crSizeWE:
      shape = Qt::SizeHorCursor;
      break;
    case crUpArrow:
      shape = Qt::UpArrowCursor;
      break;
    case crHourGlass:
    case crSQLWait:
      shape = Qt::WaitCursor;
      break;
    case crDrag:
    case crMultiDrag:
      shape = Qt::DragMoveCursor;
      break;
    case crNoDrop:
    case crNo:
      shape = Qt::ForbiddenCursor;
      break;
    case crHSplit:
      shape = Qt::SplitHCursor;
      break;
    case crVSplit:
      shape = Qt::SplitVCursor;
      break;
    case crAppStart:
      shape = Qt::BusyCursor;
      break;
    case crHelp:
      shape = Qt::WhatsThisCursor;
      break;
    case crHandPoint:
      shape = Qt::PointingHandCursor;
      break;
    case crSizeAll:
      shape = Qt::SizeAllCursor;
      break;
    default:
      break;
  }
  return QCursor(shape);
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  popupMenu_ = menu;
}

void TControl::SetAction(TBasicAction* action) {
  // Re-linking the same action does nothing, so the action never holds this control twice.
  if (action_ == action) return;
  if (action_) action_->UnregisterClient(this);
  action_ = action;
  if (action_) {
    action_->RegisterClient(this);
    // Copies the action's state as soon as the action is linked. Unlinking, by passing nullptr,
    // leaves the caption and state as they were.
    ActionChanged();
  }
}

void TControl::ActionChanged() {
  // Only a TAction carries a caption and state to copy; other actions leave the control unchanged.
  auto* a = dynamic_cast<TAction*>(action_);
  if (!a) return;
  SetCaption(a->Caption());
  SetEnabled(a->Enabled());
  SetVisible(a->Visible());
}

void TControl::Invalidate() {
  if (widget_) widget_->update();
}

// Repaint and Update both paint immediately through repaint(), whereas Invalidate only schedules a
// paint through update().
void TControl::Repaint() {
  if (widget_) widget_->repaint();
}

void TControl::Update() {
  if (widget_) widget_->repaint();
}

void TControl::BringToFront() {
  if (widget_) widget_->raise();
}

namespace {

// The widget whose top-left corner is the control's client origin: a
// windowed control's client area, inside its frame, where its children,
// its painting and its mouse positions count from; else its own widget.
QWidget* ClientWidget(const TControl* control) {
  if (auto* win = dynamic_cast<const TWinControl*>(control))
    if (QWidget* host = win->ChildHost()) return host;
  return control->Handle();
}

}  // namespace

TPoint TControl::ClientToScreen(TPoint p) const {
  // Points count from the client widget described above. Without a widget, the point is returned
  // unchanged.
  QWidget* w = ClientWidget(this);
  if (!w) return p;
  QPoint g = w->mapToGlobal(QPoint(p.X, p.Y));
  return TPoint{g.x(), g.y()};
}

TPoint TControl::ScreenToClient(TPoint p) const {
  QWidget* w = ClientWidget(this);
  if (!w) return p;
  QPoint l = w->mapFromGlobal(QPoint(p.X, p.Y));
  return TPoint{l.x(), l.y()};
}

// The control's own handler takes precedence; the action runs only when OnClick is empty.
void TControl::Click() {
  if (OnClick) {
    OnClick(this);
  } else if (action_) {
    action_->Execute();
  }
}

intptr_t TControl::Perform(uint32_t Msg, intptr_t WParam, intptr_t LParam) {
  // Result starts at 0, and the base WndProc leaves it at 0.
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

void TControl::WndProc(TMessage&) {}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

bool TControl::DoContextPopup(TPoint clientPos) {
  if (!popupMenu_) return false;
  TPoint screen = ClientToScreen(clientPos);
  // The menu learns which control raised it before it pops up.
  popupMenu_->SetPopupComponent(this);
  popupMenu_->Popup(screen.X, screen.Y);
  return true;
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // The children stay alive (their owner frees them); only their widgets must
  // leave this widget before it goes, or Qt would delete them under their controls.
  auto children = controls_;
  // Iterates over a copy because each SetParent(nullptr) calls RemoveControl, which erases from
  // controls_.
  for (TControl* c : children) c->SetParent(nullptr);
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  // The new child is laid out at once.
  Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  // Removes every occurrence of the control. Removal does not realign the parent, so SetParent
  // realigns the old parent afterwards.
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TWinControl::EnableAlign() {
  // The calls are counted: after two DisableAlign calls and one EnableAlign, alignment is still
  // off. Only the call that reaches 0 realigns, and a call made at 0 is ignored.
  if (alignDisabled_ > 0 && --alignDisabled_ == 0) Realign();
}

// What is held is the client area, where the control paints what it is
// filled with: a frame and scroll bars around it repaint themselves only when
// they change, so the parent beneath them is not painted again either.
void TWinControl::LockDrawing() {
  // Only the first lock stops painting; later locks just raise the count. The count rises even
  // when there is no child host.
  if (drawingLocks_++ == 0 && ChildHost() != nullptr) ChildHost()->setUpdatesEnabled(false);
}

void TWinControl::UnlockDrawing() {
  // An unlock without a matching lock is ignored. Only the last unlock turns painting back on.
  if (drawingLocks_ == 0 || --drawingLocks_ > 0) return;
  if (ChildHost() != nullptr) ChildHost()->setUpdatesEnabled(true);
}

void TWinControl::Realign() {
  if (alignDisabled_ > 0 || aligning_) return;
  aligning_ = true;
  TRect r = ClientRect();
  // Guarded catches anything a child's Resize handler throws, so aligning_ is always reset and
  // later realigns still run.
  gui::Guarded([&] { AlignControls(r); });
  aligning_ = false;
}

void TWinControl::AlignControls(TRect& rect) {
  // Each side takes its controls in their current order along that side (the
  // order the form was laid out in), ties in the order they were placed.
  auto take = [&](TAlign align) {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->align_ == align && c->visible_) list.push_back(c);
    auto key = [align](const TControl* c) {
      switch (align) {
        case alTop:
          return c->top_;
        case alBottom:
          // Negating the bottom edge puts the lowest control first. For example, bottom controls
          // with bottoms at 300 and 280 get keys -300 and -280, so the one at 300 goes against the
          // bottom edge.
          return -(c->top_ + c->height_);
        case alLeft:
          return c->left_;
        case alRight:
          return -(c->left_ + c->width_);
        default:
          return 0;
      }
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const TControl* a, const TControl* b) { return key(a) < key(b); });
    return list;
  };
  // The sides are placed in a fixed order: top and bottom controls span the full width, left and
  // right controls get only the height left between them, and client controls get the rest. Each
  // placed control shrinks rect.
  for (TControl* c : take(alTop)) {
    c->SetBounds(rect.Left, rect.Top, rect.Width(), c->height_);
    rect.Top += c->height_;
  }
  for (TControl* c : take(alBottom)) {
    c->SetBounds(rect.Left, rect.Bottom - c->height_, rect.Width(), c->height_);
    rect.Bottom -= c->height_;
  }
  for (TControl* c : take(alLeft)) {
    // The height clamps to 0 when the top and bottom controls already overfill the area.
    c->SetBounds(rect.Left, rect.Top, c->width_, std::max(0, rect.Height()));
    rect.Left += c->width_;
  }
  for (TControl* c : take(alRight)) {
    c->SetBounds(rect.Right - c->width_, rect.Top, c->width_, std::max(0, rect.Height()));
    rect.Right -= c->width_;
  }
  // Every visible client-aligned control gets the same remaining rectangle.
  for (TControl* c : take(alClient))
    c->SetBounds(rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height()));
}

void TWinControl::Resize() {
  // Children are laid out again before the control's own OnResize runs.
  Realign();
  TControl::Resize();
}

bool TWinControl::Focused() const {
  return Handle() && Handle()->hasFocus();
}

bool TWinControl::CanFocus() const {
  // Any ancestor that is invisible or disabled makes the control unable to take focus.
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

void TWinControl::SetFocus() {
  if (Handle()) Handle()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

TCustomForm* GetParentForm(const TControl* control) {
  const TControl* c = control;
  while (c && c->Parent()) c = c->Parent();
  return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(c));
}
