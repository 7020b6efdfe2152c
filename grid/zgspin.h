// Spin edit: an edit field with a pair of arrow buttons that steps an
// integer, a floating-point number, a date or a time. Dates and times step
// the part of the text under the caret (day, month, year; hour, minute,
// second). The arrow buttons repeat while held: first after 400 ms, then
// every 100 ms.
#pragma once

#include <memory>

#include "platform/core/clock.h"
#include "platform/core/eventloop.h"
#include "platform/gui/buttons.h"
#include "platform/gui/maskedit.h"

enum TSpinDirection { spVertical, spHorizontal };
enum TZgSpinType { sptNormal, sptFloat, sptDate, sptTime };

class TZgSpinButton;

// An arrow button that clicks again and again while it is held down.
class TZovTimerSpeedButton : public TSpeedButton {
 public:
  static constexpr uint8_t tbFocusRect = 1, tbAllowTimer = 2;
  // Arrow kinds: 0 left, 1 right, 2 up, 3 down.
  TZovTimerSpeedButton(TComponent* AOwner, uint8_t ArrowKind);

  uint8_t TimeBtnState() const { return timeBtnState_; }
  void SetTimeBtnState(uint8_t Value);
  uint8_t ArrowKind() const { return arrowKind_; }
  void SetArrowKind(uint8_t Value);
  void SetIsWinXP(bool Value) { isWinXP_ = Value; }
  bool IsWinXP() const { return isWinXP_; }
  // The repeat timer, while one was made (the first press with auto-repeat).
  TTimer* RepeatTimer() const { return repeatTimer_; }

  TNotifyEvent OnPress;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  void TimerExpired();
  void ShowArrow();
  TTimer* repeatTimer_ = nullptr;
  uint8_t timeBtnState_ = 0;
  uint8_t arrowKind_ = 2;
  bool isWinXP_ = false;
};

// The two arrow buttons, stacked or side by side.
class TZgSpinButton : public TWinControl {
 public:
  explicit TZgSpinButton(TComponent* AOwner);

  TSpinDirection Direction() const { return direction_; }
  void SetDirection(TSpinDirection Value);
  TBitmap* UpGlyph() { return upButton_->Glyph(); }
  // A null glyph gives the up arrow picture of the unit.
  void SetUpGlyph(const TBitmap* Value);
  TBitmap* DownGlyph() { return downButton_->Glyph(); }
  void SetDownGlyph(const TBitmap* Value);
  int UpNumGlyphs() const { return upButton_->NumGlyphs(); }
  void SetUpNumGlyphs(int Value) { upButton_->SetNumGlyphs(Value); }
  int DownNumGlyphs() const { return downButton_->NumGlyphs(); }
  void SetDownNumGlyphs(int Value) { downButton_->SetNumGlyphs(Value); }
  TWinControl* FocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* Value) { focusControl_ = Value; }
  TZovTimerSpeedButton* UpButton() const { return upButton_; }
  TZovTimerSpeedButton* DownButton() const { return downButton_; }
  TZovTimerSpeedButton* FocusedButton() const { return focusedButton_; }
  void SetIsWinXP(bool Value);
  void SetFlat(bool Value);
  void SetTransparent(bool Value);
  // Lays the buttons out for the current size and direction.
  void AdjustSize();

  TNotifyEvent OnUpClick, OnDownClick;

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void Resize() override;
  void DoEnter() override;
  void DoExit() override;

 private:
  void Pressed(TZovTimerSpeedButton* Button);
  void SetFocusBtn(TZovTimerSpeedButton* Button);
  TZovTimerSpeedButton* upButton_;
  TZovTimerSpeedButton* downButton_;
  TZovTimerSpeedButton* focusedButton_;
  TWinControl* focusControl_ = nullptr;
  TSpinDirection direction_ = spVertical;
  bool isWinXP_ = false;
};

class TZgSpinEdit : public TCustomMaskEdit {
 public:
  explicit TZgSpinEdit(TComponent* AOwner);
  // Never lower than a line of the font needs.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // Values are read from the text (a text that does not convert gives the
  // fallback named below) and written as formatted text.
  int32_t Value();  // MinValue when the text is no integer
  void SetValue(int32_t v);
  double FloatValue();  // MinFloatValue when the text is no number
  void SetFloatValue(double v);
  TDateTime DateValue();  // now for "0" or no text, MinDateValue for no date
  void SetDateValue(TDateTime v);
  TDateTime TimeValue();  // 0 when the text is no time
  void SetTimeValue(TDateTime v);

  TZgSpinType SpinType() const { return spinType_; }
  void SetSpinType(TZgSpinType Value);
  int Precision() const { return precision_; }
  void SetPrecision(int Value);
  TSpinDirection Direction() const { return button_->Direction(); }
  void SetDirection(TSpinDirection Value);
  bool ReturnIsTab() const { return returnIsTab_; }
  void SetReturnIsTab(bool Value) { returnIsTab_ = Value; }
  bool SpinFlat() const { return spinFlat_; }
  void SetSpinFlat(bool Value);
  bool SpinTransparent() const { return spinTransparent_; }
  void SetSpinTransparent(bool Value);
  bool EditorEnabled() const { return editorEnabled_; }
  void SetEditorEnabled(bool Value) { editorEnabled_ = Value; }
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool Value) { autoSelect_ = Value; }
  int32_t Increment() const { return increment_; }
  void SetIncrement(int32_t Value) { increment_ = Value; }
  double IncrementFloat() const { return incrementFloat_; }
  void SetIncrementFloat(double Value) { incrementFloat_ = Value; }
  int32_t MinValue() const { return minValue_; }
  void SetMinValue(int32_t Value) { minValue_ = Value; }
  int32_t MaxValue() const { return maxValue_; }
  void SetMaxValue(int32_t Value) { maxValue_ = Value; }
  double MinFloatValue() const { return minFloatValue_; }
  void SetMinFloatValue(double Value) { minFloatValue_ = Value; }
  double MaxFloatValue() const { return maxFloatValue_; }
  void SetMaxFloatValue(double Value) { maxFloatValue_ = Value; }
  TDateTime MinDateValue() const { return minDateValue_; }
  void SetMinDateValue(TDateTime Value) { minDateValue_ = Value; }
  TDateTime MaxDateValue() const { return maxDateValue_; }
  void SetMaxDateValue(TDateTime Value) { maxDateValue_ = Value; }
  TZgSpinButton* Button() const { return button_; }
  void SetIsWinXP(bool Value) { button_->SetIsWinXP(Value); }

  // Clamping, each only when its maximum differs from its minimum.
  int32_t CheckValue(int32_t v) const;
  double CheckFloatValue(double v) const;
  TDateTime CheckDateValue(TDateTime v) const;

  // Caret and selection in characters.
  int SelStart() const;
  void SetSelStart(int Value);
  int SelLength() const;
  void SetSelLength(int Value);

  // Brings the value within the limits of its type, as leaving the spin does.
  void ClampValue();

  virtual bool IsValidChar(char& Key);
  virtual void UpClick(TObject* Sender);
  virtual void DownClick(TObject* Sender);

 protected:
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoEnter() override;
  void DoExit() override;
  void Resize() override;
  // The text with the caret kept where it was.
  void SetTextKeepCaret(const AnsiString& Value);
  void Step(bool Up);

 private:
  void ApplyType();
  void Layout();
  TZgSpinButton* button_ = nullptr;
  TZgSpinType spinType_ = sptNormal;
  int precision_ = 0;
  bool returnIsTab_ = false, spinFlat_ = false, spinTransparent_ = false;
  bool editorEnabled_ = true, autoSelect_ = true;
  int32_t increment_ = 1, minValue_ = 0, maxValue_ = 100;
  double incrementFloat_ = 0, minFloatValue_ = 0, maxFloatValue_ = 100;
  TDateTime minDateValue_ = 0, maxDateValue_ = 0, dateStored_ = 0, timeStored_ = 0;
};

// A spin edit whose edit mask is set from outside: a character must pass
// both the spin's rules and the mask.
class TZovMaskSpinEdit : public TZgSpinEdit {
 public:
  using TZgSpinEdit::TZgSpinEdit;
  using TCustomMaskEdit::EditMask;
  using TCustomMaskEdit::SetEditMask;
};

namespace zgspin {
// The locale's time separator.
constexpr char TimeSeparator = ':';
// Date arithmetic of the stepping: months keep the day where the target
// month has it, else take its last day.
TDateTime IncMonth(TDateTime Date, int Months);
// The 1-based position of ch in s at or after from (1-based), 0 when absent.
int PosFrom(char ch, const AnsiString& s, int from);
}  // namespace zgspin
