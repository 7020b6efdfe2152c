// The grid's control editors, shown over the current cell for the editor
// kinds that are not text: combo box, spin edit, date and time picker, check
// box, edit with button, edit with unit and button, and push button. Each
// hides itself through the grid when it loses focus, hands its text to the
// grid and validates it when the user leaves with a navigation key, restores
// the cell's text on Escape, and lets the grid finish the edit with the key
// that ended it.
#pragma once

#include "grid/zgcombo.h"
#include "grid/zgedit.h"
#include "grid/zgspin.h"
#include "grid/zovgrid.h"
#include "platform/gui/comctrls.h"

class QTimeEdit;

class TGridCombo : public TZGComboBox {
 public:
  explicit TGridCombo(TComponent* AOwner);
  TRirIrovevEdod* Grid() const { return grid_; }

  // The list is as wide as its widest item needs.
  void SizeDropDownWidth();
  // Lookup completion against the combo's own items.
  void DoChange();
  // The mouse wheel over the combo: down selects the next item, up the
  // previous one; the grid's combo-change events fire either way.
  void WheelTurn(int Delta);
  int SelStart() const;
  int SelLength() const;
  // A key that ends editing while the list is open: Qt gives such keys to
  // the list, the class library leaves them with the combo. Enter takes the
  // highlighted item first.
  void ListKey(uint16_t Key, TShiftState Shift);

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  void DoExit() override;

 private:
  TRirIrovevEdod* grid_;
  bool lookup_ = true, choosing_ = false;
  bool listKey_ = false;  // the key came from the open list
};

class TGridSpin : public TZgSpinEdit {
 public:
  explicit TGridSpin(TComponent* AOwner);
  TRirIrovevEdod* Grid() const { return grid_; }
  void UpClick(TObject* Sender) override;
  void DownClick(TObject* Sender) override;

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoExit() override;
  void DoClick(bool Up);

 private:
  TRirIrovevEdod* grid_;
};

class TGridDatePicker : public TDateTimePicker {
 public:
  explicit TGridDatePicker(TComponent* AOwner);
  TRirIrovevEdod* Grid() const { return grid_; }
  // The time kind edits hours, minutes and seconds.
  void SetKind(TDateTimeKind Value);
  TDateTimeKind Kind() const { return TDateTimePicker::Kind(); }
  bool DroppedDown() const;
  void SetFocus() override;
  bool HasFocus() const;
  QTimeEdit* TimeEditor() const { return timeEdit_; }
  // The value setters keep the time editor in step.
  void SetDateTime(TDateTime Value);
  void SetDate(TDateTime Value);
  void SetTime(TDateTime Value);

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void DoExit() override;
  void Resize() override;

 private:
  friend class TimeEditBridge;
  void ShowTime();
  TRirIrovevEdod* grid_;
  QTimeEdit* timeEdit_ = nullptr;
};

class TGridCheckBox : public TCheckBox {
 public:
  explicit TGridCheckBox(TComponent* AOwner);
  TRirIrovevEdod* Grid() const { return grid_; }
  void Toggle() { SetChecked(!Checked()); }

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void DoExit() override;

 private:
  TRirIrovevEdod* grid_;
};

class TGridEditBtn : public TZgEditBtn {
 public:
  explicit TGridEditBtn(TComponent* AOwner);
  TRirIrovevEdod* Grid() const { return grid_; }
  // The button: the text goes through the grid's EllipsClick.
  void ExtClick(TObject* Sender);

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoExit() override;

 private:
  TRirIrovevEdod* grid_;
};

class TGridUnitEditBtn : public TZgUnitEditBtn {
 public:
  explicit TGridUnitEditBtn(TComponent* AOwner);
  TRirIrovevEdod* Grid() const { return grid_; }

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoExit() override;

 private:
  TRirIrovevEdod* grid_;
};

class TGridButton : public TButton {
 public:
  explicit TGridButton(TComponent* AOwner);
  TRirIrovevEdod* Grid() const { return grid_; }

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void DoExit() override;

 private:
  void PassCaption();
  void LeaveToGrid();
  TRirIrovevEdod* grid_;
};
