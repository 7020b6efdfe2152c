// Flat combo box: a combo box that draws its own flat frame and drop-down
// button and highlights them while the mouse is over it or it has focus.
// TZGCustomCombo holds the behaviour; TZGComboBox is what forms place.
#pragma once

#include "platform/gui/stdctrls.h"

class QWidget;

class TZGCustomCombo : public TComboBox {
 public:
  explicit TZGCustomCombo(TComponent* AOwner);

  bool AutoFocus() const { return autoFocus_; }
  void SetAutoFocus(bool Value) { autoFocus_ = Value; }
  bool Flat() const { return flat_; }
  void SetFlat(bool Value);
  // The 3-D look is always the opposite of Flat.
  bool Ctl3D() const { return !flat_; }
  bool Etched() const { return etched_; }
  void SetEtched(bool Value);
  // Accepted from 14 to 32 pixels; other widths are ignored.
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int Value);
  bool FocusBorder() const { return focusBorder_; }
  void SetFocusBorder(bool Value);
  int DropWidth() const { return dropWidth_; }
  void SetDropWidth(int Value);
  bool IsWinXP() const { return isWinXP_; }
  void SetIsWinXP(bool Value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool Value);
  // The mouse is over the control.
  bool Hot() const { return hot_; }
  bool DroppedDown() const;
  void SetDroppedDown(bool Value);
  int ItemHeight() const;
  // The list's width when dropped down.
  int DroppedWidth() const;
  void SetDroppedWidth(int Value);

  bool Is3DBorderControl() const;
  bool Is3DBorderButton() const;
  // The colour the control border is framed with: the button face while the
  // border is raised, else the parent's colour.
  TColor BorderColor() const;
  // The theme state of the drop-down button: 3 pressed while a mouse button
  // is held anywhere, else 1.
  int ButtonThemeState() const;
  // Repaints the frame and the button.
  void DrawBorders();

 protected:
  void WndProc(TMessage& Message) override;
  void DoEnter() override;
  void DoExit() override;
  void EnabledChanged() override;

 private:
  friend class FlatComboFrame;
  void MouseEnter();
  void MouseLeave();
  QWidget* frame_ = nullptr;
  bool autoFocus_ = false, flat_ = true, etched_ = false, focusBorder_ = false, hot_ = false;
  bool isWinXP_ = false, parentColor_ = false;
  int buttonWidth_ = 18, dropWidth_ = 0;
  TColor savedColor_ = clWindow;
  bool savedParentColor_ = false;
};

class TZGComboBox : public TZGCustomCombo {
 public:
  using TZGCustomCombo::TZGCustomCombo;
};
