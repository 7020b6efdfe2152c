// Spin edit and its auto-repeating arrow buttons.
#include "grid/zgspin.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "grid/gridresources.h"
#include "grid/gridtext.h"
#include "platform/gui/keyinput.h"
#include "platform/gui/resources.h"

namespace zgspin {

// Works on a month count, year*12 + (month-1) + Months, and splits it back into year and month.
// For 31 Jan 2024 + 1 the total is 24289, giving year 2024 and month 2, and the day is cut to 29
// in that leap year. For Jan 2024 - 1 the total is 24287, giving December 2023.
TDateTime IncMonth(TDateTime Date, int Months) {
  uint16_t y, m, d;
  DecodeDate(Date, y, m, d);
  int total = y * 12 + (m - 1) + Months;
  int ny = total / 12, nm = total % 12 + 1;
  // Results outside the years 1..9999 throw EConvertError instead of being encoded.
  if (total < 0 || ny < 1 || ny > 9999) throw EConvertError("Invalid argument to date encode");
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February gains a day in leap years, and the source day is capped at this last day.
  int last = kDays[nm - 1] + (nm == 2 && IsLeapYear(static_cast<uint16_t>(ny)) ? 1 : 0);
  TDateTime out = EncodeDate(static_cast<uint16_t>(ny), static_cast<uint16_t>(nm),
                             static_cast<uint16_t>(std::min<int>(d, last)));
  // The time of day travels with the date.
  const double frac = Date - std::floor(Date);
  return out + frac;
}

// Converts a 1-based start to find's 0-based index and back. For s "12.05.2024" and ch '.', from 1
// gives 3 and from 4 gives 6. A from below 1 counts as 1.
int PosFrom(char ch, const AnsiString& s, int from) {
  if (from < 1) from = 1;
  size_t at = s.find(ch, static_cast<size_t>(from - 1));
  return at == AnsiString::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace zgspin

namespace {

// The arrow pictures of the module's resources ("ZgSpinUp", "ZgSpinDown"),
// their corner colour transparent.
std::unique_ptr<TBitmap> ArrowGlyph(bool up) {
  // The grid resources are registered before the pictures are looked up by name.
  grid::RegisterGridResources();
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetImage(gui::LoadBitmapResource(up ? "ZgSpinUp" : "ZgSpinDown"));
  bmp->SetTransparent(true);
  return bmp;
}

// With precision above 0 the text has exactly that many decimals: 3.14159 at 2 gives "3.14", or
// "3,14" under a comma separator. With 0 it has up to 15 significant digits.
AnsiString LocaleFloat(double v, int precision) {
  AnsiString s = precision > 0 ? Format("%.*f", precision, v) : Format("%.15g", v);
  const char sep = gridtext::FormatSettings().DecimalSeparator;
  if (sep != '.') std::replace(s.begin(), s.end(), '.', sep);
  return s;
}

// Reverses LocaleFloat. The text is trimmed, and under a separator other than '.' any '.' rejects
// it before that separator becomes '.'. So "3,5" reads 3.5 and "3.5" fails.
bool ReadLocaleFloat(AnsiString s, double& v) {
  const auto& fs = gridtext::FormatSettings();
  s = Trim(s);
  if (fs.DecimalSeparator != '.') {
    if (s.find('.') != AnsiString::npos) return false;
    std::replace(s.begin(), s.end(), fs.DecimalSeparator, '.');
  }
  return TryStrToFloatDot(s, v);
}

}  // namespace

// ---- TZovTimerSpeedButton

TZovTimerSpeedButton::TZovTimerSpeedButton(TComponent* AOwner, uint8_t ArrowKind)
    : TSpeedButton(AOwner), arrowKind_(ArrowKind) {
  // The arrow type is set at once, so the kind passed in shows from the start.
  ShowArrow();
}

void TZovTimerSpeedButton::SetTimeBtnState(uint8_t Value) {
  timeBtnState_ = Value;
  // The state bits are drawn, so each change repaints.
  Invalidate();
}

void TZovTimerSpeedButton::SetArrowKind(uint8_t Value) {
  arrowKind_ = Value;
  ShowArrow();
}

// Kinds 0 and 1 set the button's own left or right arrow. Kinds 2 and 3 clear it, leaving only the
// glyph.
void TZovTimerSpeedButton::ShowArrow() {
  // Left and right arrows are drawn as scroll arrows; up and down use the glyphs.
  if (arrowKind_ <= 1) {
    Button()->setArrowType(arrowKind_ == 0 ? Qt::LeftArrow : Qt::RightArrow);
  } else {
    Button()->setArrowType(Qt::NoArrow);
  }
}

// OnPress fires on the left press itself, before any click; the spin button uses it to move the
// focus. The repeat timer is made once, on the first press with tbAllowTimer, and is restarted
// with a 400 ms first delay on every press.
void TZovTimerSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TSpeedButton::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  if (OnPress) OnPress(this);
  if (timeBtnState_ & tbAllowTimer) {
    if (!repeatTimer_) {
      repeatTimer_ = new TTimer(this);
      repeatTimer_->SetEnabled(false);
      repeatTimer_->OnTimer = [this](TObject*) { TimerExpired(); };
    }
    repeatTimer_->SetInterval(400);
    repeatTimer_->SetEnabled(true);
  }
  if (Parent()) Parent()->Invalidate();
}

void TZovTimerSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TSpeedButton::MouseUp(Button, Shift, X, Y);
  // Any release stops the repeat, whichever mouse button it was.
  if (repeatTimer_) repeatTimer_->SetEnabled(false);
  if (Parent()) Parent()->Invalidate();
}

// After the first expiry the interval drops to 100 ms, so holding clicks at 400 ms and then every
// 100 ms. A button no longer down clicks nothing. If a click throws, the timer stops before the
// exception goes on, so a failing handler is not run again every 100 ms.
void TZovTimerSpeedButton::TimerExpired() {
  repeatTimer_->SetInterval(100);
  if (!Down()) return;
  try {
    Click();
  } catch (...) {
    repeatTimer_->SetEnabled(false);
    throw;
  }
}

// ---- TZgSpinButton

TZgSpinButton::TZgSpinButton(TComponent* AOwner) : TWinControl(AOwner) {
  // The up and down buttons are kinds 2 and 3, both with auto-repeat. Their OnPress goes to
  // Pressed for the focus, and their clicks are passed on as OnUpClick and OnDownClick with the
  // pair as Sender.
  SetWidget(new QWidget());
  upButton_ = new TZovTimerSpeedButton(this, 2);
  downButton_ = new TZovTimerSpeedButton(this, 3);
  for (TZovTimerSpeedButton* b : {upButton_, downButton_}) {
    b->SetTimeBtnState(TZovTimerSpeedButton::tbAllowTimer);
    b->SetParent(this);
    b->OnPress = [this](TObject* s) { Pressed(static_cast<TZovTimerSpeedButton*>(s)); };
  }
  upButton_->OnClick = [this](TObject*) {
    if (OnUpClick) OnUpClick(this);
  };
  downButton_->OnClick = [this](TObject*) {
    if (OnDownClick) OnDownClick(this);
  };
  // Null glyphs load the built-in arrow pictures.
  SetUpGlyph(nullptr);
  SetDownGlyph(nullptr);
  // focusedButton_ must be set before any focus change, because DoEnter and DoExit use it without
  // a check.
  focusedButton_ = upButton_;
  SetTabStop(false);
  SetBounds(0, 0, 15, 25);
  AdjustSize();
}

void TZgSpinButton::SetUpGlyph(const TBitmap* Value) {
  // A given glyph keeps the button's glyph count; null also resets the count to 1 for the single
  // built-in picture.
  if (Value) {
    upButton_->SetGlyph(Value);
  } else {
    upButton_->SetGlyph(ArrowGlyph(true).get());
    upButton_->SetNumGlyphs(1);
  }
}

void TZgSpinButton::SetDownGlyph(const TBitmap* Value) {
  if (Value) {
    downButton_->SetGlyph(Value);
  } else {
    downButton_->SetGlyph(ArrowGlyph(false).get());
    downButton_->SetNumGlyphs(1);
  }
}

// Side by side, the up button shows a right arrow and the down button a left one, drawn as arrow
// types. Stacked, the glyphs show.
void TZgSpinButton::SetDirection(TSpinDirection Value) {
  direction_ = Value;
  if (Value == spVertical) {
    upButton_->SetArrowKind(2);
    downButton_->SetArrowKind(3);
  } else {
    upButton_->SetArrowKind(1);
    downButton_->SetArrowKind(0);
  }
  AdjustSize();
}

void TZgSpinButton::SetIsWinXP(bool Value) {
  isWinXP_ = Value;
  upButton_->SetIsWinXP(Value);
  downButton_->SetIsWinXP(Value);
}

void TZgSpinButton::SetFlat(bool Value) {
  upButton_->SetFlat(Value);
  downButton_->SetFlat(Value);
}

void TZgSpinButton::SetTransparent(bool Value) {
  // Transparency means the widget does not fill its own background.
  Handle()->setAutoFillBackground(!Value);
}

// Widths below 15 (stacked) or 20 (side by side) are widened first. Stacked, the lower button
// starts one pixel above the middle so the two share a line: at height 25 the up button is 12
// high, and the down one starts at 11 with height 14. Side by side, the down button takes the left
// half: width 21 gives 10 and 11.
void TZgSpinButton::AdjustSize() {
  int w = Width(), h = Height();
  if (direction_ == spVertical) {
    if (w < 15) {
      w = 15;
      SetBounds(Left(), Top(), w, h);
    }
    const int upH = h / 2;
    upButton_->SetBounds(0, 0, w, upH);
    downButton_->SetBounds(0, upH - 1, w, h - upH + 1);
  } else {
    if (w < 20) {
      w = 20;
      SetBounds(Left(), Top(), w, h);
    }
    downButton_->SetBounds(0, 0, w / 2, h);
    upButton_->SetBounds(w / 2, 0, w - w / 2, h);
  }
}

void TZgSpinButton::Resize() {
  TWinControl::Resize();
  AdjustSize();
}

// The focus control gets the focus when it is a tab stop that can take it and does not have it.
// Otherwise the pair takes the focus itself if it is a tab stop. A control that already has the
// focus is left alone.
void TZgSpinButton::Pressed(TZovTimerSpeedButton* Button) {
  SetFocusBtn(Button);
  if (focusControl_ && focusControl_->TabStop() && focusControl_->CanFocus() && !focusControl_->Focused()) {
    focusControl_->SetFocus();
  } else if (TabStop() && !Focused()) {
    SetFocus();
  }
}

// Null or the current button changes nothing. While the pair has the focus, the focus-rect bit
// moves from the old button to the new one. Without the focus only the pointer moves, and DoEnter
// sets the bit later.
void TZgSpinButton::SetFocusBtn(TZovTimerSpeedButton* Button) {
  if (!Button || Button == focusedButton_) return;
  if (Focused())
    focusedButton_->SetTimeBtnState(focusedButton_->TimeBtnState() & ~TZovTimerSpeedButton::tbFocusRect);
  focusedButton_ = Button;
  if (Focused())
    focusedButton_->SetTimeBtnState(focusedButton_->TimeBtnState() | TZovTimerSpeedButton::tbFocusRect);
}

void TZgSpinButton::DoEnter() {
  focusedButton_->SetTimeBtnState(focusedButton_->TimeBtnState() | TZovTimerSpeedButton::tbFocusRect);
  TWinControl::DoEnter();
}

void TZgSpinButton::DoExit() {
  focusedButton_->SetTimeBtnState(focusedButton_->TimeBtnState() & ~TZovTimerSpeedButton::tbFocusRect);
  TWinControl::DoExit();
}

// Up and Down make their button the focused one and click it; Space clicks the focused one. Key
// set to 0 keeps the base class from handling these keys as well.
void TZgSpinButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  switch (Key) {
    case VK_UP:
      SetFocusBtn(upButton_);
      upButton_->Click();
      Key = 0;
      break;
    case VK_DOWN:
      SetFocusBtn(downButton_);
      downButton_->Click();
      Key = 0;
      break;
    case VK_SPACE:
      focusedButton_->Click();
      Key = 0;
      break;
    default:
      TWinControl::KeyDown(Key, Shift);
  }
}

// ---- TZgSpinEdit

TZgSpinEdit::TZgSpinEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
  // The pair sends its focus to this edit, so pressing an arrow leaves the caret in the text. Its
  // clicks run UpClick and DownClick.
  button_ = new TZgSpinButton(this);
  button_->SetBounds(0, 0, 15, 17);
  button_->SetParent(this);
  button_->SetFocusControl(this);
  button_->OnUpClick = [this](TObject* s) { UpClick(s); };
  button_->OnDownClick = [this](TObject* s) { DownClick(s); };
  SetText("0");
  Layout();
}

// Equal limits switch clamping off. Otherwise the limits are ordered first, so min 10 and max 0
// still clamp 15 to 10.
int32_t TZgSpinEdit::CheckValue(int32_t v) const {
  if (maxValue_ != minValue_)
    v = std::clamp(v, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
  return v;
}

// Unlike CheckValue, the limits are taken as given: the lower limit is applied first, then the
// upper one.
double TZgSpinEdit::CheckFloatValue(double v) const {
  if (maxFloatValue_ != minFloatValue_) {
    if (v < minFloatValue_) v = minFloatValue_;
    if (v > maxFloatValue_) v = maxFloatValue_;
  }
  return v;
}

TDateTime TZgSpinEdit::CheckDateValue(TDateTime v) const {
  if (maxDateValue_ != minDateValue_) {
    if (v < minDateValue_) v = minDateValue_;
    if (v > maxDateValue_) v = maxDateValue_;
  }
  return v;
}

// A text that is no integer reads as minValue_ without clamping: "abc" with limits 0..100 gives 0.
int32_t TZgSpinEdit::Value() {
  try {
    return StrToInt(Trim(Text()));
  } catch (const EConvertError&) {
    return minValue_;
  }
}

void TZgSpinEdit::SetValue(int32_t v) {
  SetText(IntToStr(CheckValue(v)));
  // With the editor off, the whole text is selected after each write.
  if (!editorEnabled_) SelectAll();
}

double TZgSpinEdit::FloatValue() {
  double v = 0;
  return ReadLocaleFloat(Text(), v) ? v : minFloatValue_;
}

void TZgSpinEdit::SetFloatValue(double v) {
  // Both forms stay within the limits: a value the spin may not hold is not shown.
  SetText(LocaleFloat(CheckFloatValue(v), precision_));
}

TDateTime TZgSpinEdit::DateValue() {
  AnsiString t = Trim(Text());
  // "0" counts as no date. So a spin still holding its initial "0" that is switched to dates
  // starts at the current moment.
  if (t.empty() || t == "0") return Now();
  TDateTime d = 0;
  return TryStrToDateLocale(t, d) ? d : minDateValue_;
}

void TZgSpinEdit::SetDateValue(TDateTime v) {
  // The clamped date is also kept in dateStored_. The caret stays where it was, so the next step
  // acts on the same part.
  dateStored_ = CheckDateValue(v);
  SetTextKeepCaret(DateToStrLocale(dateStored_));
}

TDateTime TZgSpinEdit::TimeValue() {
  TDateTime t = 0;
  return TryStrToTimeLocale(Trim(Text()), t) ? t : 0;
}

void TZgSpinEdit::SetTimeValue(TDateTime v) {
  // Times are not clamped here; ClampValue does that when the spin is left.
  timeStored_ = v;
  SetTextKeepCaret(TimeToStrLocale(v));
}

void TZgSpinEdit::SetTextKeepCaret(const AnsiString& Value) {
  // The caret is capped at the new length: caret 8 with a new text of 6 characters ends at 6.
  const int caret = SelStart();
  SetText(Value);
  SetSelStart(std::min<int>(caret, static_cast<int>(Value.size())));
}

void TZgSpinEdit::SetSpinType(TZgSpinType Value) {
  // Setting the same type does nothing. A new type rewrites the current text through that type's
  // reader and writer.
  if (spinType_ == Value) return;
  spinType_ = Value;
  ApplyType();
}

void TZgSpinEdit::SetPrecision(int Value) {
  // A negative precision counts as 0.
  precision_ = std::max(0, Value);
  ApplyType();
}

// The current value of the type in force, written again in that type's form.
void TZgSpinEdit::ApplyType() {
  // Each read falls back as its getter does, so a text the new type cannot read becomes that
  // type's fallback value.
  switch (spinType_) {
    case sptNormal:
      SetValue(Value());
      break;
    case sptFloat:
      SetFloatValue(FloatValue());
      break;
    case sptDate:
      SetDateValue(DateValue());
      break;
    case sptTime:
      SetTimeValue(TimeValue());
      break;
  }
}

void TZgSpinEdit::SetDirection(TSpinDirection Value) {
  button_->SetDirection(Value);
  Layout();
}

void TZgSpinEdit::SetSpinFlat(bool Value) {
  spinFlat_ = Value;
  button_->SetFlat(Value);
}

void TZgSpinEdit::SetSpinTransparent(bool Value) {
  spinTransparent_ = Value;
  button_->SetTransparent(Value);
  Layout();
}

int TZgSpinEdit::SelStart() const {
  QLineEdit* e = LineEdit();
  // With a selection, the position reported is the selection's start, so a step acts on the
  // selected part.
  return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

void TZgSpinEdit::SetSelStart(int Value) {
  LineEdit()->setCursorPosition(Value);
}

int TZgSpinEdit::SelLength() const {
  return static_cast<int>(LineEdit()->selectedText().size());
}

void TZgSpinEdit::SetSelLength(int Value) {
  // The selection starts at SelStart, which is the current selection start or the caret.
  LineEdit()->setSelection(SelStart(), Value);
}

void TZgSpinEdit::Step(bool Up) {
  // A read-only spin beeps and keeps its value.
  if (ReadOnly()) {
    QApplication::beep();
    return;
  }
  const int sign = Up ? 1 : -1;
  switch (spinType_) {
    case sptNormal:
      // Integer steps are clamped through SetValue, and an unreadable text steps from minValue_.
      // With the default incrementFloat_ of 0, a float step writes the same value again.
      SetValue(Value() + sign * increment_);
      break;
    case sptFloat:
      SetFloatValue(FloatValue() + sign * incrementFloat_);
      break;
    case sptDate: {
      // The caret picks the part. Before the first date separator a day is added, before the
      // second a month, and after it a year. For "12.05.2024" the separators are at 3 and 6
      // (1-based), so caret 0..2 steps days, 3..5 months and 6 on years.
      const AnsiString t = Text();
      const char sep = gridtext::FormatSettings().DateSeparator;
      const int c = SelStart();
      const int p1 = zgspin::PosFrom(sep, t, 1);
      const int p2 = p1 > 0 ? zgspin::PosFrom(sep, t, p1 + 1) : 0;
      TDateTime d = DateValue();
      if (c < p1) {
        d += sign;
      } else if (p2 > c) {
        d = zgspin::IncMonth(d, sign);
      } else {
        // A year from 29 February lands on the 28th, as a month step does.
        d = zgspin::IncMonth(d, 12 * sign);
      }
      SetDateValue(d);
      break;
    }
    case sptTime: {
      const AnsiString t = Text();
      const int c = SelStart();
      const int p1 = zgspin::PosFrom(zgspin::TimeSeparator, t, 1);
      const int p2 = p1 > 0 ? zgspin::PosFrom(zgspin::TimeSeparator, t, p1 + 1) : 0;
      // The time text is split the same way. In "10:30:15", caret 0..2 steps an hour (1/24 day),
      // 3..5 a minute and 6 on a second.
      const double step = c < p1 ? 1.0 / 24 : p2 > c ? 1.0 / 1440 : 1.0 / 86400;
      double v = TimeValue();
      if (Up) {
        v += step;
      } else {
        // Down adds one day less the step and drops a whole day above 1. So from 00:00 an hour
        // down gives 1 - 1/24, which is 23:00.
        v = v + 1.0 - step;
        if (v > 1.0) v -= 1.0;
      }
      SetTimeValue(v);
      break;
    }
  }
}

void TZgSpinEdit::UpClick(TObject*) {
  Step(true);
}

void TZgSpinEdit::DownClick(TObject*) {
  Step(false);
}

// Returns whether the key may go in, and may change Key. Control characters (below 32, except
// Enter) pass. With the editor off, only those pass, and Backspace does not.
bool TZgSpinEdit::IsValidChar(char& Key) {
  const auto& fs = gridtext::FormatSettings();
  const unsigned char k = static_cast<unsigned char>(Key);
  const bool control = k < 32 && Key != '\r';
  if (!editorEnabled_) return control && Key != 8;
  // Signs, digits and the decimal and thousand separators pass for every type. The time separator
  // passes only for times, and the date separator only for dates.
  bool ok = control || Key == '+' || Key == '-' || (Key >= '0' && Key <= '9') || Key == fs.DecimalSeparator ||
            Key == fs.ThousandSeparator || (spinType_ == sptTime && Key == zgspin::TimeSeparator) ||
            (spinType_ == sptDate && Key == fs.DateSeparator);
  if (!ok) return false;
  const AnsiString t = Text();
  if (spinType_ == sptFloat && Key != 8 && Key != '\r' && Key != 27) {
    // In floats the thousand separator is turned into the decimal one, and a second decimal
    // separator is refused.
    if (Key == fs.ThousandSeparator) Key = fs.DecimalSeparator;
    const size_t p = t.find(fs.DecimalSeparator);
    if (Key == fs.DecimalSeparator && p != AnsiString::npos) return false;
    // With precision 2 and text "3,14", the separator sits at index 1. A printable key with the
    // caret at 2 or later and no selection is then refused, as the decimals are full; digits
    // before the separator still go in.
    if (precision_ >= 1 && p != AnsiString::npos && k >= 32) {
      const int pos = static_cast<int>(p) + 1;
      if (SelStart() >= pos && SelLength() == 0 && static_cast<int>(t.size()) >= pos + precision_)
        return false;
    }
  }
  // A third time separator is refused: "10:30:" still holds a ':' after its first one is removed.
  if (spinType_ == sptTime && Key == zgspin::TimeSeparator) {
    AnsiString rest = t;
    size_t first = rest.find(zgspin::TimeSeparator);
    if (first != AnsiString::npos) rest.erase(first, 1);
    if (rest.find(zgspin::TimeSeparator) != AnsiString::npos) return false;
  }
  return true;
}

void TZgSpinEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The arrow keys step as the buttons do and are consumed.
  if (Key == VK_UP) {
    UpClick(this);
    Key = 0;
    return;
  }
  if (Key == VK_DOWN) {
    DownClick(this);
    Key = 0;
    return;
  }
  const bool ctrl = Shift.contains(ssCtrl), shift = Shift.contains(ssShift);
  // Ctrl+V, Ctrl+X, Shift+Insert and Shift+Delete paste or cut. They are dropped when the editor
  // is off or the spin is read-only, and Delete alone is dropped when the editor is off.
  const bool pasteOrCut =
      (ctrl && (Key == 'V' || Key == 'X')) || (shift && (Key == VK_INSERT || Key == VK_DELETE));
  if ((Key == VK_DELETE && !editorEnabled_) || (pasteOrCut && (!editorEnabled_ || ReadOnly()))) {
    Key = 0;
    return;
  }
  TCustomMaskEdit::KeyDown(Key, Shift);
}

void TZgSpinEdit::KeyPress(char& Key) {
  if (Key == '\r' && returnIsTab_) {
    // Enter moves on as Tab does; the character itself is no valid input.
    PostCall([guard = QPointer<QWidget>(Handle()), this] {
      if (guard) gui::SendKeyDown(this, VK_TAB, {});
    });
  }
  // The typed character is saved because IsValidChar may rewrite Key.
  const char typed = Key;
  if (!IsValidChar(Key)) {
    Key = 0;
    QApplication::beep();
    return;
  }
  TCustomMaskEdit::KeyPress(Key);
  // When the rules changed the character, as with a thousand separator typed in a float, the new
  // character is inserted directly.
  if (Key != 0 && Key != typed && static_cast<unsigned char>(Key) >= 32) {
    // A character the rules turned into another one goes in as that one.
    LineEdit()->insert(QString(QChar(static_cast<unsigned char>(Key))));
    Key = 0;
  }
}

void TZgSpinEdit::DoEnter() {
  // Getting the focus selects all text, unless the left button is held while the text is editable,
  // so a click places the caret instead.
  if (autoSelect_ && !(editorEnabled_ && (QGuiApplication::mouseButtons() & Qt::LeftButton))) SelectAll();
  TCustomMaskEdit::DoEnter();
}

void TZgSpinEdit::DoExit() {
  ClampValue();
  TCustomMaskEdit::DoExit();
}

// A value beyond the limits goes back within them when the spin is left.
void TZgSpinEdit::ClampValue() {
  // Only values outside the limits are rewritten: text "150" with limits 0..100 becomes "100".
  switch (spinType_) {
    case sptNormal: {
      int32_t v = Value();
      if (CheckValue(v) != v) SetValue(v);
      break;
    }
    case sptFloat: {
      double v = FloatValue();
      if (CheckFloatValue(v) != v) SetFloatValue(v);
      break;
    }
    case sptDate: {
      TDateTime v = DateValue();
      if (CheckDateValue(v) != v) SetDateValue(v);
      break;
    }
    case sptTime: {
      TDateTime v = TimeValue();
      // Times are clamped against the date limits.
      if (CheckDateValue(v) != v) SetTimeValue(CheckDateValue(v));
      break;
    }
  }
}

void TZgSpinEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The minimum height is the own font's line plus a quarter of the smaller of the own and system
  // line heights, plus 6. Lines of 13 and 15 give 13 + 3 + 6 = 22.
  QFontMetrics own(Font()->ToQFont()), sys(QApplication::font());
  const int i = std::min(own.height(), sys.height());
  const int minH = own.height() + i / 4 + 4 + 2;
  TCustomMaskEdit::SetBounds(ALeft, ATop, AWidth, std::max(AHeight, minH));
}

void TZgSpinEdit::Resize() {
  TCustomMaskEdit::Resize();
  Layout();
}

void TZgSpinEdit::Layout() {
  // Nothing is laid out until the constructor has made the button.
  if (!button_) return;
  const int bw = button_->Width();
  // The pair sits at the right edge inside a one-pixel border and is two pixels shorter than the
  // edit. A right text margin of its width plus 2 keeps the text from running under it.
  button_->SetBounds(Width() - bw - 1, 1, bw, std::max(0, Height() - 2));
  LineEdit()->setTextMargins(0, 0, bw + 2, 0);
}
