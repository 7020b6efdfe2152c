// The grid's control editors.
#include "grid/gridedits.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimeEdit>
#include <QWheelEvent>

#include "grid/gridtext.h"
#include "grid/zovinplace.h"
#include "platform/gui/qtext.h"

namespace {

// Null when the owner is not a grid; the editors then skip their grid steps.
TRirIrovevEdod* GridOf(TComponent* owner) {
  return dynamic_cast<TRirIrovevEdod*>(owner);
}

bool WantsTab(TRirIrovevEdod* g) {
  return g && g->Options().contains(goTabs);
}

// The wheel over the combo goes to the grid's combo rule, not to Qt's own.
class ComboWheel : public QObject {
 public:
  ComboWheel(TGridCombo* combo, QObject* parent) : QObject(parent), combo_(combo) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Every wheel event is consumed, so Qt never scrolls the combo on its own; only the vertical
    // delta passes on.
    if (e->type() != QEvent::Wheel) return false;
    const int delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
    gui::Guarded([&] { combo_->WheelTurn(delta); });
    return true;
  }

 private:
  TGridCombo* combo_;
};

// The keys that end editing with the list open go to the combo's key rule.
class ComboListKeys : public QObject {
 public:
  ComboListKeys(TGridCombo* combo, QObject* parent) : QObject(parent), combo_(combo) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const uint16_t key = gui::VirtualKeyFromQt(k->key());
    // Other keys stay with the list view for moving through the items.
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE && key != VK_LEFT && key != VK_RIGHT)
      return false;
    const TShiftState shift = gui::ShiftFromQt(k->modifiers(), Qt::NoButton);
    gui::Guarded([&] { combo_->ListKey(key, shift); });
    return true;
  }

 private:
  TGridCombo* combo_;
};

// Puts the caret under the mouse when a click that started editing asked for it.
void PlaceCaretUnderMouse(TRirIrovevEdod* g, QLineEdit* edit) {
  if (!g || !g->CaretRequest() || !edit) return;
  QPoint p = edit->mapFromGlobal(QCursor::pos());
  // A cursor outside the edit leaves the request pending; it is cleared only once the caret was
  // placed.
  if (!edit->rect().contains(p)) return;
  const int at = edit->cursorPositionAt(p);
  if (at < 0) return;
  edit->setCursorPosition(at);
  g->SetCaretRequest(false);
}

}  // namespace

// ---- TGridCombo

TGridCombo::TGridCombo(TComponent* AOwner) : TZGComboBox(AOwner), grid_(GridOf(AOwner)) {
  SetButtonWidth(16);
  // Each filter has the widget it watches as Qt parent, so it goes with that widget.
  Combo()->installEventFilter(new ComboWheel(this, Combo()));
  Combo()->view()->installEventFilter(new ComboListKeys(this, Combo()->view()));
  // The list's choice and typing reach the grid as the combo's notifications;
  // a choice also changes the text, which is no typing.
  OnSelect = [this](TObject*) {
    // choosing_ makes the OnChange that follows a choice send no CBN_EDITCHANGE; the code goes in
    // the high word of WM_COMMAND's wParam.
    choosing_ = true;
    if (grid_) grid_->Perform(WM_COMMAND, static_cast<intptr_t>(CBN_SELCHANGE) << 16, 0);
  };
  OnChange = [this](TObject*) {
    if (choosing_) {
      choosing_ = false;
      return;
    }
    if (grid_) grid_->Perform(WM_COMMAND, static_cast<intptr_t>(CBN_EDITCHANGE) << 16, 0);
  };
}

int TGridCombo::SelStart() const {
  QLineEdit* e = Combo()->lineEdit();
  if (!e) return 0;
  // With a selection its start, else the caret; 0 for a combo without a line edit.
  return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}

int TGridCombo::SelLength() const {
  QLineEdit* e = Combo()->lineEdit();
  return e ? static_cast<int>(e->selectedText().size()) : 0;
}

void TGridCombo::SizeDropDownWidth() {
  int w = Width();
  QFontMetrics fm(grid_ ? grid_->Font()->ToQFont() : Font()->ToQFont());
  // A list longer than DropDownCount scrolls, so 25 pixels are kept for the scroll bar; otherwise
  // an item within 5 pixels of the width widens it to text plus 8: width 100 and item 97 give 105.
  // The width never goes below the combo's own.
  const bool scrolls = Items()->Count() > DropDownCount();
  for (int i = 0; i < Items()->Count(); ++i) {
    const int t = fm.horizontalAdvance(gui::ToQ(Items()->Strings(i)));
    if (scrolls) {
      if (w - 25 < t) w = t + 25;
    } else if (w - 5 < t) {
      w = t + 8;
    }
  }
  SetDroppedWidth(w);
}

void TGridCombo::DoChange() {
  // Completion runs only while lookup_ is on, the grid has Lookup set and the text is editable;
  // lookup_ is off after Backspace or Delete so a deletion is not completed back.
  if (!grid_ || !lookup_ || !grid_->Lookup() || Style() == csDropDownList) return;
  QLineEdit* e = Combo()->lineEdit();
  if (!e) return;
  const bool cs = grid_->LookupCaseSensitive();
  const AnsiString text = Text();
  AnsiString typed = text.substr(0, static_cast<size_t>(SelStart()));
  if (typed.empty()) return;
  if (!cs) typed = AnsiUpper(typed);
  for (int i = 0; i < Items()->Count(); ++i) {
    const AnsiString item = Items()->Strings(i);
    const AnsiString cmp = cs ? item : AnsiUpper(item);
    if (cmp.compare(0, typed.size(), typed) != 0) continue;
    // The typed part keeps its own case and the first matching item adds the rest, which is
    // selected so the next key replaces it: "ap" with item "Apple" and no case sensitivity gives
    // "apple" with "ple" selected.
    const AnsiString result = text.substr(0, typed.size()) + item.substr(typed.size(), 255);
    SetItemIndex(i);
    SetText(result);
    e->setSelection(static_cast<int>(typed.size()), static_cast<int>(result.size() - typed.size()));
    break;
  }
}

void TGridCombo::WheelTurn(int Delta) {
  int index = ItemIndex();
  // A turn down (negative delta) picks the next item, up the previous, stopping at the ends; from
  // no item a turn down picks item 0.
  if (Delta < 0) {
    if (index < Items()->Count() - 1) ++index;
  } else if (Delta > 0 && index > 0) {
    --index;
  }
  if (index != ItemIndex()) SetItemIndex(index);
  if (!grid_) return;
  // Both events fire even when the index stayed; with no item the text is empty and the object
  // null.
  const AnsiString selection = index >= 0 ? Items()->Strings(index) : AnsiString();
  if (grid_->OnComboChange) grid_->OnComboChange(this, grid_->Col(), grid_->Row(), index, selection);
  if (grid_->OnComboObjectChange)
    grid_->OnComboObjectChange(this, grid_->Col(), grid_->Row(), index, selection,
                               index >= 0 ? Items()->Objects(index) : nullptr);
}

void TGridCombo::ListKey(uint16_t Key, TShiftState Shift) {
  if (Key == VK_RETURN) {
    const int at = Combo()->view()->currentIndex().row();
    // Enter takes the row highlighted in the list when it differs from the chosen item.
    if (at >= 0 && at != ItemIndex()) ChooseItem(at);
  }
  SetDroppedDown(false);
  // listKey_ makes KeyDown treat the key as in list mode although the list is now closed.
  listKey_ = true;
  KeyDown(Key, Shift);
  listKey_ = false;
}

void TGridCombo::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Backspace and Delete turn completion off for the KeyUp that follows; any other key turns it
  // on.
  lookup_ = !(Key == VK_BACK || Key == VK_DELETE);
  // Alt+Down, Alt+Up and F4 open and close the list: the combo's own keys.
  const bool listToggle = ((Key == VK_DOWN || Key == VK_UP) && Shift.contains(ssAlt)) || Key == VK_F4;
  // Without a grid, for a Tab the grid does not take, or for a list toggle, the combo keeps its
  // own handling.
  if (!grid_ || (Key == VK_TAB && !WantsTab(grid_)) || listToggle) {
    TZGComboBox::KeyDown(Key, Shift);
    return;
  }
  // In list mode Left and Right end editing while PgUp, PgDn, End, Up and Down move in the list;
  // in edit mode it is the other way round. Tab, Enter and Esc end it in both.
  const bool listMode = Style() == csDropDownList || DroppedDown() || listKey_;
  bool ending;
  switch (Key) {
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
      ending = true;
      break;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_UP:
    case VK_DOWN:
      ending = !listMode;
      break;
    case VK_LEFT:
    case VK_RIGHT:
      ending = listMode;
      break;
    default:
      ending = false;
  }
  if (!ending) {
    TZGComboBox::KeyDown(Key, Shift);
    return;
  }
  TRirIrovevEdod* g = grid_;
  const uint16_t key = Key;
  Key = 0;
  if (key == VK_LEFT || key == VK_RIGHT) {
    // The grid moves first; the edit then ends where it was made.
    g->DoKeyDown(key, Shift);
    g->DoneInplaceEdit(0, Shift);
    return;
  }
  if (key == VK_RETURN || key == VK_UP || key == VK_DOWN) {
    // A rejected value puts the cell's text back with the caret at its end and keeps the editor
    // open.
    if (!gridedit::CommitValue(g, Text())) {
      SetText(g->GetCurrentCell());
      if (QLineEdit* e = Combo()->lineEdit()) e->end(false);
      Invalidate();
      return;
    }
    SetText(g->GetCurrentCell());
  }
  if (key == VK_ESCAPE) {
    // Esc brings back the cell's text and its item when the list has it.
    const AnsiString cell = g->GetCurrentCell();
    const int at = Items()->IndexOf(cell);
    if (at >= 0) SetItemIndex(at);
    SetText(cell);
  }
  g->DoneInplaceEdit(key, Shift);
}

void TGridCombo::KeyUp(uint16_t& Key, TShiftState Shift) {
  // The Enter release is kept from the base; every release ends with a completion try.
  if (Key != VK_RETURN) TZGComboBox::KeyUp(Key, Shift);
  DoChange();
}

void TGridCombo::KeyPress(char& Key) {
  // The Enter character is dropped, so it reaches neither the base nor the text.
  if (Key == '\r') {
    Key = 0;
    return;
  }
  TZGComboBox::KeyPress(Key);
}

void TGridCombo::DoEnter() {
  TZGComboBox::DoEnter();
  PlaceCaretUnderMouse(grid_, Combo()->lineEdit());
}

void TGridCombo::DoExit() {
  if (grid_) {
    const AnsiString text = Text();
    // With LookupHistory, text not yet in the list is added; empty text never is.
    if (grid_->LookupHistory() && !text.empty() && Items()->IndexOf(text) == -1) Items()->Add(text);
    grid_->HideInplaceEdit();
  }
  TZGComboBox::DoExit();
}

// ---- TGridSpin

TGridSpin::TGridSpin(TComponent* AOwner) : TZgSpinEdit(AOwner), grid_(GridOf(AOwner)) {
  SetMinValue(0);
  SetMaxValue(100);
  SetIncrement(1);
}

void TGridSpin::UpClick(TObject* Sender) {
  TZgSpinEdit::UpClick(Sender);
  DoClick(true);
}

void TGridSpin::DownClick(TObject* Sender) {
  TZgSpinEdit::DownClick(Sender);
  DoClick(false);
}

void TGridSpin::DoClick(bool Up) {
  TRirIrovevEdod* g = grid_;
  if (!g) return;
  switch (SpinType()) {
    case sptNormal:
      if (g->OnSpinClick) g->OnSpinClick(g, g->Col(), g->Row(), Value(), Up);
      break;
    case sptFloat:
      if (g->OnFloatSpinClick) g->OnFloatSpinClick(g, g->Col(), g->Row(), FloatValue(), Up);
      break;
    case sptDate:
      if (g->OnDateSpinClick) g->OnDateSpinClick(g, g->Col(), g->Row(), DateValue(), Up);
      break;
    case sptTime:
      if (g->OnTimeSpinClick) g->OnTimeSpinClick(g, g->Col(), g->Row(), TimeValue(), Up);
      break;
  }
}

void TGridSpin::KeyDown(uint16_t& Key, TShiftState Shift) {
  TRirIrovevEdod* g = grid_;
  if (!g) {
    TZgSpinEdit::KeyDown(Key, Shift);
    return;
  }
  if (Key == VK_PRIOR || Key == VK_NEXT || Key == VK_HOME || Key == VK_END) {
    if (SpinType() == sptNormal) {
      const int32_t v = Value();
      // PgUp and PgDn step only while the result stays in range: 98 with step 5 and max 100 stays
      // 98. End goes to the minimum and Home to the maximum.
      if (Key == VK_PRIOR && v + Increment() <= MaxValue()) SetValue(v + Increment());
      if (Key == VK_NEXT && v - Increment() >= MinValue()) SetValue(v - Increment());
      if (Key == VK_END) SetValue(MinValue());
      if (Key == VK_HOME) SetValue(MaxValue());
    } else if (SpinType() == sptFloat) {
      const double v = FloatValue();
      if (Key == VK_PRIOR && v + IncrementFloat() <= MaxFloatValue()) SetFloatValue(v + IncrementFloat());
      if (Key == VK_NEXT && !(v - IncrementFloat() < MinFloatValue())) SetFloatValue(v - IncrementFloat());
      if (Key == VK_END) SetFloatValue(MinFloatValue());
      if (Key == VK_HOME) SetFloatValue(MaxFloatValue());
    }
    // For these keys OnSpinClick fires whatever the spin type, with the integer Value(), Up true
    // for PgUp and Home.
    if (g->OnSpinClick) g->OnSpinClick(g, g->Col(), g->Row(), Value(), Key == VK_PRIOR || Key == VK_HOME);
    Key = 0;
    return;
  }
  // Tab is taken only with goTabs; other Tabs go to the base.
  if ((Key == VK_TAB && WantsTab(g)) || Key == VK_RETURN || Key == VK_ESCAPE) {
    const uint16_t key = Key;
    Key = 0;
    if (key == VK_RETURN) {
      ClampValue();
      // On rejection the cell's text returns with the caret at its end and the editor stays open.
      if (!gridedit::CommitValue(g, Text())) {
        SetText(g->GetCurrentCell());
        SetSelStart(static_cast<int>(Text().size()));
        Invalidate();
        return;
      }
    }
    if (key == VK_ESCAPE) SetText(g->GetCurrentCell());
    g->DoneInplaceEdit(key, Shift);
    return;
  }
  TZgSpinEdit::KeyDown(Key, Shift);
}

void TGridSpin::KeyPress(char& Key) {
  if (Key == '\r') {
    Key = 0;
    return;
  }
  TZgSpinEdit::KeyPress(Key);
}

void TGridSpin::DoExit() {
  ClampValue();
  if (grid_) grid_->HideInplaceEdit();
  TZgSpinEdit::DoExit();
}

// ---- TGridDatePicker

// Keys and focus of the time editor reach the picker's hooks.
class TimeEditBridge : public QObject {
 public:
  TimeEditBridge(TGridDatePicker* picker, QObject* parent) : QObject(parent), picker_(picker) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      uint16_t key = gui::VirtualKeyFromQt(k->key());
      // Keys with no virtual code stay with the time edit; a key is consumed only when the
      // picker's KeyDown cleared it.
      if (key == 0) return false;
      TShiftState shift = gui::ShiftFromQt(k->modifiers(), Qt::NoButton);
      gui::Guarded([&] { picker_->KeyDown(key, shift); });
      return key == 0;
    }
    if (e->type() == QEvent::FocusOut) {
      QWidget* now = QApplication::focusWidget();
      // Exit runs only when the focus left the picker's widget tree, not when it moved between its
      // parts.
      if (!now || !picker_->Handle()->isAncestorOf(now)) gui::Guarded([&] { picker_->DoExit(); });
    }
    return false;
  }

 private:
  TGridDatePicker* picker_;
};

TGridDatePicker::TGridDatePicker(TComponent* AOwner) : TDateTimePicker(AOwner), grid_(GridOf(AOwner)) {
  // The time edit lies over the picker's editor and shows only for dtkTime.
  timeEdit_ = new QTimeEdit(Editor());
  timeEdit_->setDisplayFormat("HH:mm:ss");
  timeEdit_->setFrame(false);
  timeEdit_->hide();
  timeEdit_->installEventFilter(new TimeEditBridge(this, timeEdit_));
  QObject::connect(timeEdit_, &QTimeEdit::timeChanged, timeEdit_, [this](const QTime& t) {
    // Changes go to the base SetTime as a fraction of a day, 06:00:00 giving 21600/86400 = 0.25;
    // the base call skips ShowTime.
    TDateTimePicker::SetTime((t.hour() * 3600.0 + t.minute() * 60.0 + t.second()) / 86400.0);
  });
}

void TGridDatePicker::ShowTime() {
  uint16_t h, m, s, ms;
  DecodeTime(Time(), h, m, s, ms);
  // Signals are blocked so showing the time does not write it back; milliseconds are dropped.
  const QSignalBlocker block(timeEdit_);
  timeEdit_->setTime(QTime(h, m, s));
}

void TGridDatePicker::SetDateTime(TDateTime Value) {
  TDateTimePicker::SetDateTime(Value);
  ShowTime();
}

void TGridDatePicker::SetDate(TDateTime Value) {
  TDateTimePicker::SetDate(Value);
  ShowTime();
}

void TGridDatePicker::SetTime(TDateTime Value) {
  TDateTimePicker::SetTime(Value);
  ShowTime();
}

void TGridDatePicker::SetKind(TDateTimeKind Value) {
  TDateTimePicker::SetKind(Value);
  timeEdit_->setVisible(Value == dtkTime);
  Resize();
  ShowTime();
}

void TGridDatePicker::Resize() {
  TDateTimePicker::Resize();
  if (timeEdit_) timeEdit_->setGeometry(Editor()->rect());
}

bool TGridDatePicker::DroppedDown() const {
  return Editor()->calendarPopup() && Editor()->calendarWidget() && Editor()->calendarWidget()->isVisible();
}

void TGridDatePicker::SetFocus() {
  if (Kind() == dtkTime) {
    timeEdit_->setFocus(Qt::OtherFocusReason);
  } else {
    TDateTimePicker::SetFocus();
  }
}

bool TGridDatePicker::HasFocus() const {
  return Focused() || timeEdit_->hasFocus();
}

void TGridDatePicker::KeyDown(uint16_t& Key, TShiftState Shift) {
  TRirIrovevEdod* g = grid_;
  // Only Enter, Esc, PgUp, PgDn and End are taken from the picker.
  if (!g || !(Key == VK_RETURN || Key == VK_ESCAPE || Key == VK_PRIOR || Key == VK_NEXT || Key == VK_END)) {
    TDateTimePicker::KeyDown(Key, Shift);
    return;
  }
  const uint16_t key = Key;
  Key = 0;
  if (key == VK_ESCAPE) {
    const AnsiString cell = g->GetCurrentCell();
    TDateTime v = 0;
    // Esc reads the cell back by kind, a time or a date in the locale's form; text that parses as
    // neither sets the current date and time.
    if (Kind() == dtkTime && TryStrToTimeLocale(cell, v)) {
      SetTime(v);
    } else if (Kind() != dtkTime && TryStrToDateLocale(cell, v)) {
      SetDate(v);
    } else {
      SetDateTime(Now());
    }
  }
  // With the calendar open the key is still cleared but editing goes on.
  if (!DroppedDown()) g->DoneInplaceEdit(key, Shift);
}

void TGridDatePicker::DoExit() {
  // The grid hides the editor only when neither the picker nor its time edit holds the focus.
  if (grid_ && !HasFocus()) grid_->HideInplaceEdit();
  TDateTimePicker::DoExit();
}

// ---- TGridCheckBox

namespace {

// A left press toggles the box at once; Qt's own click on release would
// toggle it back.
class CheckPress : public QObject {
 public:
  CheckPress(TGridCheckBox* box, QObject* parent) : QObject(parent), box_(box) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
      if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
      gui::Guarded([&] {
        box_->Toggle();
        if (!box_->Focused() && box_->CanFocus()) box_->SetFocus();
      });
      // The press is consumed; focus is taken only when the box can have it.
      return true;
    }
    if (e->type() == QEvent::MouseButtonRelease)
      return static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
    return false;
  }

 private:
  TGridCheckBox* box_;
};

}  // namespace

TGridCheckBox::TGridCheckBox(TComponent* AOwner) : TCheckBox(AOwner), grid_(GridOf(AOwner)) {
  Handle()->installEventFilter(new CheckPress(this, Handle()));
}

void TGridCheckBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_SPACE) {
    Toggle();
    Key = 0;
    return;
  }
  TRirIrovevEdod* g = grid_;
  switch (Key) {
    case VK_RETURN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      break;
    default:
      // Home, Tab, Esc and all other keys go to the base.
      TCheckBox::KeyDown(Key, Shift);
      return;
  }
  // Without a grid the listed keys are neither passed to the base nor cleared.
  if (!g) return;
  const uint16_t key = Key;
  Key = 0;
  g->HideInplaceEdit();
  g->SetFocus();
  // Enter moves on only with AdvanceOnEnter, and opens the next cell's editor.
  if (key == VK_RETURN) g->AdvanceEdit(g->Col(), g->Row(), true, true, false);
  // Only Up and Down move the grid; the other listed keys leave the cell where it is.
  if (key == VK_UP || key == VK_DOWN) g->DoKeyDown(key, Shift);
}

void TGridCheckBox::DoExit() {
  if (grid_) grid_->HideInplaceEdit();
  TCheckBox::DoExit();
}

// ---- edit-button editors

namespace {

// The keys that end an edit-button edit, Enter, Up and Down committing the
// text first. False when the key is not one of them.
template <class Editor>
bool EndEditBtnEdit(Editor* ed, TRirIrovevEdod* g, uint16_t& Key, TShiftState Shift, bool caretOnFailure) {
  switch (Key) {
    case VK_TAB:
      if (!WantsTab(g)) return false;
      break;
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
      break;
    default:
      return false;
  }
  const uint16_t key = Key;
  Key = 0;
  if (key == VK_RETURN || key == VK_UP || key == VK_DOWN) {
    if (!gridedit::CommitValue(g, ed->Text())) {
      ed->SetText(g->GetCurrentCell());
      // caretOnFailure puts the caret at the text's end and repaints.
      if (caretOnFailure) {
        ed->SetSelStart(static_cast<int>(ed->Text().size()));
        ed->Invalidate();
      }
      // True even on rejection: the key was used, and the editor stays open.
      return true;
    }
    ed->SetText(g->GetCurrentCell());
  }
  if (key == VK_ESCAPE) ed->SetText(g->GetCurrentCell());
  g->DoneInplaceEdit(key, Shift);
  return true;
}

}  // namespace

TGridEditBtn::TGridEditBtn(TComponent* AOwner) : TZgEditBtn(AOwner), grid_(GridOf(AOwner)) {
  OnClickBtn = [this](TObject* Sender) { ExtClick(Sender); };
}

void TGridEditBtn::ExtClick(TObject*) {
  if (!grid_) return;
  AnsiString s = Text();
  // EllipsClick gets the text by reference and may change it; the result ends up fully selected.
  grid_->EllipsClick(s);
  SetText(s);
  SelectAll();
  Invalidate();
}

void TGridEditBtn::KeyDown(uint16_t& Key, TShiftState Shift) {
  // With Ctrl held every key goes to the base.
  if (grid_ && !Shift.contains(ssCtrl) && EndEditBtnEdit(this, grid_, Key, Shift, true)) return;
  TZgEditBtn::KeyDown(Key, Shift);
}

void TGridEditBtn::KeyPress(char& Key) {
  if (Key == '\r') {
    Key = 0;
    return;
  }
  if (grid_) {
    gridedit::TCharVerdict v = gridedit::TCharVerdict::Accept;
    // Characters are checked by the grid's editor type; any other type drops them all, and a Beep
    // verdict beeps before dropping.
    switch (grid_->EditorType()) {
      case edEditBtn:
        break;
      case edNumericEditBtn:
        v = gridedit::NumericChar(Key, Text(), SelStart(), false);
        break;
      case edFloatEditBtn:
        v = gridedit::FloatChar(Key, Text(), SelStart(), gui::FromQ(LineEdit()->selectedText()));
        break;
      default:
        v = gridedit::TCharVerdict::Drop;
    }
    if (v != gridedit::TCharVerdict::Accept) {
      if (v == gridedit::TCharVerdict::Beep) QApplication::beep();
      Key = 0;
      return;
    }
  }
  TZgEditBtn::KeyPress(Key);
}

void TGridEditBtn::DoExit() {
  if (grid_) grid_->HideInplaceEdit();
  TZgEditBtn::DoExit();
}

TGridUnitEditBtn::TGridUnitEditBtn(TComponent* AOwner) : TZgUnitEditBtn(AOwner), grid_(GridOf(AOwner)) {}

void TGridUnitEditBtn::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Same end keys as the edit button, except that Ctrl gives no pass to the base and a rejection
  // leaves the caret where it is.
  if (grid_ && EndEditBtnEdit(this, grid_, Key, Shift, false)) return;
  TZgUnitEditBtn::KeyDown(Key, Shift);
}

void TGridUnitEditBtn::KeyPress(char& Key) {
  if (Key == '\r') {
    Key = 0;
    return;
  }
  TZgUnitEditBtn::KeyPress(Key);
}

void TGridUnitEditBtn::DoExit() {
  if (grid_) grid_->HideInplaceEdit();
  TZgUnitEditBtn::DoExit();
}

// ---- TGridButton

TGridButton::TGridButton(TComponent* AOwner) : TButton(AOwner), grid_(GridOf(AOwner)) {}

void TGridButton::PassCaption() {
  if (!grid_) return;
  AnsiString s = Caption();
  grid_->EllipsClick(s);
  SetCaption(s);
}

void TGridButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // A left release runs the ellipsis before the base handles the release.
  if (Button == mbLeft) PassCaption();
  TButton::MouseUp(Button, Shift, X, Y);
}

void TGridButton::LeaveToGrid() {
  SetVisible(false);
  SetEnabled(false);
  // The button hides and disables itself, marks editing over and hands the focus back.
  grid_->SetEditActive(false);
  grid_->SetFocus();
}

void TGridButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (!grid_) {
    TButton::KeyDown(Key, Shift);
    return;
  }
  if (Key == VK_ESCAPE) {
    LeaveToGrid();
    // Esc also restores the grid's cache and passes Esc on to the grid.
    grid_->RestoreCache();
    grid_->DoKeyDown(VK_ESCAPE, Shift);
    Key = 0;
    return;
  }
  // Arrows act on release; the button must not move the focus on its own.
  if (Key == VK_LEFT || Key == VK_UP || Key == VK_RIGHT || Key == VK_DOWN) {
    Key = 0;
    return;
  }
  TButton::KeyDown(Key, Shift);
}

void TGridButton::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (!grid_) {
    TButton::KeyUp(Key, Shift);
    return;
  }
  if (Key == VK_SPACE) {
    PassCaption();
    // Space runs the ellipsis and keeps the focus on the button.
    SetFocus();
    Invalidate();
  } else if (Key == VK_LEFT || Key == VK_UP || Key == VK_RIGHT || Key == VK_DOWN) {
    const uint16_t key = Key;
    // The grid moves before the button leaves, then gets the release itself.
    grid_->DoKeyDown(key, Shift);
    LeaveToGrid();
    uint16_t up = key;
    grid_->KeyUp(up, Shift);
    Key = 0;
    return;
  }
  TButton::KeyUp(Key, Shift);
}

void TGridButton::DoExit() {
  if (grid_) grid_->HideInplaceEdit();
  TButton::DoExit();
}
