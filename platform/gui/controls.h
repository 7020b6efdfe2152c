// Visual controls over Qt widgets: the control tree (owner and parent are
// separate, as in the class library), bounds, alignment of children inside
// their parent's client area, visibility, fonts and colours, and the mouse and
// key hooks that descendants override. Every control's Qt object name is its
// component name, so that tests and people can find it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/set.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/graphics.h"

class QWidget;
class QObject;
class QEvent;
class TWinControl;
class TPopupMenu;
class TBasicAction;
class TCustomForm;
class TControl;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = Set<TShiftStateItem>;
using TModalResult = int32_t;
using TCursor = int16_t;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22;

constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

// Virtual key codes as the handlers see them.
constexpr uint16_t VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
                   VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
                   VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46,
                   VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75,
                   VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B;

// A key with its modifiers packed as the class library does (scShift, scCtrl, scAlt).
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;
TShortCut ShortCut(uint16_t key, TShiftState shift);

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

// A message delivered to a control by Perform (the class library's window
// messages, for the few that controls exchange among themselves).
struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t CM_MOUSEENTER = 0xB013;
constexpr uint32_t CM_MOUSELEAVE = 0xB014;
// Asks a control for the hint of a resting mouse; LParam points to its
// THintInfo, which the control may change. A result of 0 lets it show.
constexpr uint32_t CM_HINTSHOW = 0xB030;

namespace gui {
class ControlBridge;
// The control that a widget (or the nearest of its parents) belongs to, or nullptr.
TControl* ControlOf(const QObject* widget);
// Runs a handler the way every dispatch point does: an exception that escapes
// it is passed to the application object, which shows it; the loop goes on.
void Guarded(const std::function<void()>& call) noexcept;
// Qt's input as the handlers see it: virtual key codes (0 for keys without
// one), shift states and buttons.
uint16_t VirtualKeyFromQt(int qtKey);
TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);
TMouseButton ButtonFromQt(Qt::MouseButton button);
// The mouse pointer that stands for a cursor value: the predefined ones and
// those registered in the screen's cursor table.
QCursor CursorFor(TCursor cursor);
}  // namespace gui

class TControl : public TComponent, public gui::TActionClient {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // Keeps the Qt object name equal to the component name.
  void SetName(const AnsiString& value);

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  virtual int ClientWidth() const { return ClientRect().Width(); }
  virtual int ClientHeight() const { return ClientRect().Height(); }
  void SetClientWidth(int v);
  void SetClientHeight(int v);
  // The area children are laid out in, in the control's own coordinates.
  virtual TRect ClientRect() const { return Rect(0, 0, width_, height_); }

  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);

  AnsiString Caption() const { return GetText(); }
  void SetCaption(const AnsiString& value) { SetText(value); }
  AnsiString Text() const { return GetText(); }
  void SetText(const AnsiString& value);

  TFont* Font() { return font_.get(); }
  const TFont* Font() const { return font_.get(); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);
  TColor Color() const { return color_; }
  virtual void SetColor(TColor value);
  const AnsiString& Hint() const { return hint_; }
  void SetHint(const AnsiString& value);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value) { showHint_ = value; }
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor value);
  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }

  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu);
  TBasicAction* Action() const { return action_; }
  // Takes the action's caption, enabled state and shortcut display; a click executes it.
  virtual void SetAction(TBasicAction* action);
  // Called by the linked action when its state changes.
  void ActionChanged() override;
  void ActionDestroyed() override { action_ = nullptr; }

  void Invalidate();
  void Repaint();
  void Update();
  void BringToFront();
  TPoint ClientToScreen(TPoint p) const;
  TPoint ScreenToClient(TPoint p) const;

  // The widget that stands for this control.
  QWidget* Handle() const { return widget_.data(); }
  bool HandleAllocated() const { return !widget_.isNull(); }

  std::function<void(TObject* Sender)> OnClick;
  std::function<void(TObject* Sender)> OnDblClick;
  std::function<void(TObject* Sender)> OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // Raises OnClick, or executes the action when there is no handler of its own.
  virtual void Click();
  // Delivers a message to WndProc at once and returns its result.
  intptr_t Perform(uint32_t Msg, intptr_t WParam, intptr_t LParam);

 protected:
  friend class TWinControl;
  friend class gui::ControlBridge;

  // The widget is created by the concrete control's constructor and handed
  // over here; the control deletes it when destroyed.
  void SetWidget(QWidget* widget);
  // Records visibility without touching the widget (forms show themselves).
  void SetVisibleFlagOnly(bool value) { visible_ = value; }
  // Set by controls that deliver their own mouse and key events (the grid).
  void SetOwnInput(bool value) { ownInput_ = value; }
  bool OwnInput() const { return ownInput_; }

  // Places the widget in the parent's (nullptr: takes it out of any parent).
  virtual void AttachWidget(TWinControl* parent);
  // True for controls whose size Qt decides (a page of a page control).
  virtual bool BoundsFromQt() const { return false; }
  virtual AnsiString GetText() const { return text_; }
  virtual void TextChanged() {}
  virtual void FontChanged();
  virtual void ColorChanged();
  virtual void EnabledChanged();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void Resize();
  // Every message Perform delivers; the mouse entering and leaving the
  // control arrive as CM_MOUSEENTER and CM_MOUSELEAVE.
  virtual void WndProc(TMessage& Message);
  // Bounds changed by Qt (a top-level window resized by the user or the system).
  void BoundsFromWidget(bool notify = true);
  // Shows the pop-up menu at a client point; true when one was shown.
  bool DoContextPopup(TPoint clientPos);

  AnsiString text_;

 private:
  void ParentFontChanged();
  void ApplyBoundsToWidget();

  QPointer<QWidget> widget_;
  std::unique_ptr<gui::ControlBridge> bridge_;
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  TColor color_ = clBtnFace;
  AnsiString hint_;
  bool showHint_ = false;
  int tag_ = 0;
  TCursor cursor_ = crDefault;
  bool ownInput_ = false;
  TPopupMenu* popupMenu_ = nullptr;
  TBasicAction* action_ = nullptr;
  bool settingBounds_ = false;
  bool copyingFont_ = false;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }
  // Lays the aligned children out again in the client area.
  void Realign();
  void DisableAlign() { ++alignDisabled_; }
  void EnableAlign();
  // Holds the control's painting while it is filled (the locks are counted);
  // once the last goes, the control is painted afresh, once.
  void LockDrawing();
  void UnlockDrawing();
  bool IsDrawingLocked() const { return drawingLocks_ > 0; }

  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int value) { tabOrder_ = value; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value) { tabStop_ = value; }
  bool Focused() const;
  bool CanFocus() const;
  virtual void SetFocus();

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  std::function<void(TObject* Sender)> OnEnter;
  std::function<void(TObject* Sender)> OnExit;

  // The widget that child controls' widgets are placed in.
  virtual QWidget* ChildHost() const { return Handle(); }

 protected:
  friend class TControl;
  friend class gui::ControlBridge;

  // Key hooks: a handler that sets Key to 0 consumes the key.
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void AlignControls(TRect& rect);
  void Resize() override;

 private:
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> controls_;
  int alignDisabled_ = 0;
  int drawingLocks_ = 0;
  bool aligning_ = false;
  int tabOrder_ = 0;
  bool tabStop_ = false;
};

// The form a control sits on (its top-level parent), or nullptr.
TCustomForm* GetParentForm(const TControl* control);
