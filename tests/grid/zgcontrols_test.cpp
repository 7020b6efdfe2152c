// The editor controls on their own and as the grid's editors: spin limits,
// stepping of numbers, dates and times, the arrows' repeat timer driven by
// the loop, the edit button's press, the unit menu, the flat combo box's
// frame rules, and the grid-side keys, wheel and events of each.
#include <QClipboard>
#include <QMenu>
#include <QToolButton>

#include "platform/core/clock.h"
#include "platform/gui/forms.h"
#include "tests/grid/edittest.h"

namespace {

using edittest::EditFixture;
using edittest::Key;
using edittest::Pump;
using edittest::Type;

// A form with one control on it, shown and focused.
template <class T>
struct Standalone {
  std::unique_ptr<TForm> form;
  T* control;
  // Format settings are reset to their defaults so dates read as month/day/year and the decimal
  // separator is "."; Pump after Show and after SetFocus lets the window system deliver those
  // events before the test types.
  Standalone() {
    gridtest::App();
    gridtext::FormatSettings() = gridtext::TFormatSettings{};
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 200);
    control = new T(form.get());
    control->SetParent(form.get());
    control->SetBounds(10, 10, 150, 24);
    form->Show();
    Pump();
    control->SetFocus();
    Pump();
  }
  ~Standalone() { form->Hide(); }
};

// The event is sent straight to the widget at its centre and handled before this returns, with no
// event loop needed.
void Press(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
  QPoint at(w->width() / 2, w->height() / 2);
  QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), b, b, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The button state is NoButton because after a release no button is held.
void Release(QWidget* w, Qt::MouseButton b = Qt::LeftButton) {
  QPoint at(w->width() / 2, w->height() / 2);
  QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), b, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// ---- spin edit

TEST(SpinEdit, IntegersStayWithinTheLimitsUnlessTheyAreEqual) {
  // The steps below show the default limits are 0 to 100: Up at 100 stays 100 and -5 shows as 0.
  Standalone<TZgSpinEdit> s;
  TZgSpinEdit* spin = s.control;
  // The arrows are the module's 9 x 6 spin pictures.
  EXPECT_EQ(spin->Button()->UpGlyph()->Width(), 9);
  EXPECT_EQ(spin->Button()->DownGlyph()->Height(), 6);
  spin->SetValue(100);
  Key(Qt::Key_Up);
  EXPECT_EQ(spin->Value(), 100);
  spin->SetValue(-5);
  EXPECT_EQ(spin->Text(), "0");
  spin->SetMinValue(7);
  spin->SetMaxValue(7);
  spin->SetValue(500);
  EXPECT_EQ(spin->Value(), 500) << "equal limits switch clamping off";
  // Typed text beyond the limits is brought within them when the spin is left.
  spin->SetMaxValue(50);
  spin->SetMinValue(0);
  spin->SetText("80");
  s.form->SetFocus();
  spin->ClampValue();
  EXPECT_EQ(spin->Text(), "50");
  spin->SetText("zz");
  EXPECT_EQ(spin->Value(), 0) << "no number reads as MinValue";
}

// With precision 2, a third digit after the separator is refused, a "," is turned into ".", a
// second separator and letters are refused, and text that is no number reads as 0.
TEST(SpinEdit, FloatCharactersKeepOneSeparatorAndThePrecision) {
  Standalone<TZgSpinEdit> s;
  TZgSpinEdit* spin = s.control;
  spin->SetSpinType(sptFloat);
  spin->SetPrecision(2);
  spin->SetText("1.25");
  spin->SetSelStart(4);
  Type("3");
  EXPECT_EQ(spin->Text(), "1.25");
  spin->SetSelStart(0);
  Type("9");
  EXPECT_EQ(spin->Text(), "91.25") << "digits before the separator are free";
  spin->SetText("12");
  spin->SetSelStart(2);
  Type(",");  // the thousand separator becomes the decimal one
  EXPECT_EQ(spin->Text(), "12.");
  Type(",");
  EXPECT_EQ(spin->Text(), "12.");
  Type("x");
  EXPECT_EQ(spin->Text(), "12.");
  spin->SetFloatValue(3.14159);
  EXPECT_EQ(spin->Text(), "3.14");
  spin->SetText("nope");
  EXPECT_EQ(spin->FloatValue(), 0.0);
}

// The caret position picks which part of a date or time a step changes.
struct StepCase {
  TZgSpinType type;
  const char* text;
  int caret;
  bool up;
  const char* result;
};

class SpinSteps : public ::testing::TestWithParam<StepCase> {};

// The caret is expected back where it was, capped at the new text's length.
TEST_P(SpinSteps, StepThePartUnderTheCaret) {
  Standalone<TZgSpinEdit> s;
  const StepCase& c = GetParam();
  s.control->SetSpinType(c.type);
  s.control->SetText(c.text);
  s.control->SetSelStart(c.caret);
  if (c.up) {
    s.control->UpClick(nullptr);
  } else {
    s.control->DownClick(nullptr);
  }
  EXPECT_EQ(s.control->Text(), c.result);
  EXPECT_EQ(s.control->SelStart(), std::min<int>(c.caret, static_cast<int>(strlen(c.result))))
      << "the caret stays";
}

// Per the table, on a date caret 0 steps a day, 3 a month (31 January to 28 February) and 7 a year
// (29 February 2024 to 28 February 2025); times wrap past midnight at the seconds, and carets 4
// and 0 step minutes and hours.
INSTANTIATE_TEST_SUITE_P(Table, SpinSteps,
                         ::testing::Values(StepCase{sptDate, "1/31/2026", 0, true, "2/1/2026"},
                                           StepCase{sptDate, "1/31/2026", 3, true, "2/28/2026"},
                                           StepCase{sptDate, "1/31/2026", 7, false, "1/31/2025"},
                                           StepCase{sptDate, "2/29/2024", 7, true, "2/28/2025"},
                                           StepCase{sptTime, "00:00:00", 7, false, "23:59:59"},
                                           StepCase{sptTime, "23:59:59", 7, true, "00:00:00"},
                                           StepCase{sptTime, "10:30:00", 4, true, "10:31:00"},
                                           StepCase{sptTime, "10:30:00", 0, false, "09:30:00"}));

// A time takes two ":" only, so the third is refused; a normal spin takes neither ":" nor "/".
// With the editor disabled, digits and backspace are refused but tab still passes.
TEST(SpinEdit, TimeTakesTwoSeparatorsAndEnterIsNoCharacter) {
  Standalone<TZgSpinEdit> s;
  TZgSpinEdit* spin = s.control;
  spin->SetSpinType(sptTime);
  spin->SetText("1");
  spin->SetSelStart(1);
  Type(":2:3:");
  EXPECT_EQ(spin->Text(), "1:2:3");
  spin->SetSpinType(sptNormal);
  spin->SetText("5");
  spin->SetSelStart(1);
  Type(":/");
  EXPECT_EQ(spin->Text(), "5");
  char enter = '\r';
  EXPECT_FALSE(spin->IsValidChar(enter));
  spin->SetEditorEnabled(false);
  char digit = '4', back = 8, tab = 9;
  EXPECT_FALSE(spin->IsValidChar(digit));
  EXPECT_FALSE(spin->IsValidChar(back));
  EXPECT_TRUE(spin->IsValidChar(tab));
}

// Here the first position takes "2" while "a" and "+" are dropped; backspace leaves the mask's "_"
// in the edit text and a space in Text, which still reads as 1 hour.
TEST(SpinEdit, AMaskedSpinTakesWhatBothItsRulesAndTheMaskTake) {
  Standalone<TZovMaskSpinEdit> s;
  TZovMaskSpinEdit* spin = s.control;
  spin->SetSpinType(sptTime);
  spin->SetTimeValue(EncodeTime(1, 2, 3, 0));
  spin->SetEditMask("!90:00:00;1;_");
  EXPECT_EQ(spin->EditText(), "01:02:03");
  // Stepping writes its text through the mask too.
  spin->SetSelStart(7);
  Key(Qt::Key_Up);
  EXPECT_EQ(spin->EditText(), "01:02:04");
  spin->SetSelStart(0);
  Type("2a+");  // a: not a spin character; +: a spin character no position takes
  EXPECT_EQ(spin->Text(), "21:02:04");
  EXPECT_NEAR(spin->TimeValue(), EncodeTime(21, 2, 4, 0), 1e-9);
  Key(Qt::Key_Backspace, "\b");
  EXPECT_EQ(spin->EditText(), "_1:02:04");
  EXPECT_EQ(spin->Text(), " 1:02:04");
  EXPECT_NEAR(spin->TimeValue(), EncodeTime(1, 2, 4, 0), 1e-9);
}

// The fake clock drives the repeat timer: the value steps at 400 ms, then at 500 and 600 ms (11,
// 12, 13), and the release adds one more click, giving 14.
TEST(SpinEdit, ArrowButtonsRepeatAfter400ThenEvery100Milliseconds) {
  platform::FakeClock clock;
  platform::ScopedClock use(clock);
  Standalone<TZgSpinEdit> s;
  s.control->SetValue(10);
  TZovTimerSpeedButton* up = s.control->Button()->UpButton();
  QWidget* w = up->Handle();
  Press(w);
  EXPECT_EQ(s.control->Value(), 10) << "a press alone steps nothing yet";
  auto after = [&](int ms) {
    clock.Advance(ms);
    platform::DispatchPending();
  };
  after(399);
  EXPECT_EQ(s.control->Value(), 10);
  after(1);
  EXPECT_EQ(s.control->Value(), 11);
  after(99);
  EXPECT_EQ(s.control->Value(), 11);
  after(1);
  EXPECT_EQ(s.control->Value(), 12);
  after(100);
  EXPECT_EQ(s.control->Value(), 13);
  Release(w);
  EXPECT_EQ(s.control->Value(), 14) << "the release is a click";
  after(500);
  EXPECT_EQ(s.control->Value(), 14) << "the timer stops with the release";
  EXPECT_FALSE(up->RepeatTimer()->Enabled());
}

// With increment 10 and limits 0 to 100, PageUp at 95 leaves 95 yet the event still fires; End and
// Home jump to the lower and upper limit; the recorded pairs show each key's value and direction.
TEST(GridSpin, PageKeysHomeAndEndRespectTheLimitsAndReportTheDirection) {
  EditFixture f(3, 3);
  f.Kind(edSpinEdit);
  std::vector<std::pair<int, bool>> clicks;
  f.grid->OnSpinClick = [&](TObject*, int, int, int v, bool up) { clicks.emplace_back(v, up); };
  f.grid->SetCells(1, 1, "95");
  f.Goto(1, 1);
  f.StartEdit();
  TGridSpin* spin = f.grid->SpinEditor();
  spin->SetIncrement(10);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(spin->Value(), 95);
  spin->SetValue(90);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(spin->Value(), 100);
  Key(Qt::Key_End);
  EXPECT_EQ(spin->Value(), 0);
  Key(Qt::Key_Home);
  EXPECT_EQ(spin->Value(), 100);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(spin->Value(), 90);
  Key(Qt::Key_Up);
  EXPECT_EQ((std::vector<std::pair<int, bool>>{
                {95, true}, {100, true}, {0, false}, {100, true}, {90, false}, {100, true}}),
            clicks);
}

// ---- edit with button

TEST(EditButton, PressingTheButtonFiresBeforeTheReleaseAndF4FiresToo) {
  // A right-button press clicks nothing; the left press clicks at once, with the edit button, not
  // the control, as sender, and F4 clicks again.
  Standalone<TZgEditBtn> s;
  int clicks = 0;
  TObject* sender = nullptr;
  s.control->OnClickBtn = [&](TObject* o) {
    ++clicks;
    sender = o;
  };
  QWidget* button = s.control->EditButton()->Button()->Handle();
  Press(button, Qt::RightButton);
  Release(button, Qt::RightButton);
  EXPECT_EQ(clicks, 0);
  Press(button);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, s.control->EditButton());
  Release(button);
  EXPECT_EQ(clicks, 1) << "the release clicks nothing more";
  s.control->SetFocus();
  Pump();
  Key(Qt::Key_F4);
  EXPECT_EQ(clicks, 2);
}

// Typing and pasting leave the text at "0", while F4 still reaches the button.
TEST(EditButton, WithTheEditorDisabledOnlyTheButtonWorks) {
  Standalone<TZgEditBtn> s;
  int clicks = 0;
  s.control->OnClickBtn = [&](TObject*) { ++clicks; };
  s.control->SetEditorEnabled(false);
  s.control->SetSelStart(1);
  Type("12");
  QApplication::clipboard()->setText("pasted");
  Key(Qt::Key_V, QString(), Qt::ControlModifier);
  EXPECT_EQ(s.control->Text(), "0");
  Key(Qt::Key_F4);
  EXPECT_EQ(clicks, 1);
}

// F4 opens the menu with one action per unit in order, so the third action chooses "m".
TEST(EditButton, TheUnitMenuSetsTheChosenUnit) {
  Standalone<TZgUnitEditBtn> s;
  for (const char* u : {"mm", "cm", "m", "km"}) s.control->Units()->Add(u);
  Key(Qt::Key_F4);
  ASSERT_NE(s.control->UnitMenu(), nullptr);
  QMenu* menu = s.control->UnitMenu()->Shown();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 4);
  menu->actions()[2]->trigger();
  Pump();
  EXPECT_EQ(s.control->UnitID(), "m");
}

// With column 1 hidden, the editor shown in display column 1 belongs to real column 2; the handler
// sees 2, and its change to the text reaches both the editor and that cell on Return.
TEST(GridEditButton, TheButtonPassesTheTextThroughEllipsClickAtTheRealColumn) {
  EditFixture f(4, 3);
  f.grid->HideColumn(1);
  f.grid->SetCells(2, 1, "name");
  int seenCol = -1;
  f.grid->OnEllipsClick = [&](TObject*, int c, int, AnsiString& s) {
    seenCol = c;
    s = "[" + s + "]";
  };
  f.Kind(edEditBtn);
  f.Goto(1, 1);
  f.StartEdit();
  Key(Qt::Key_F4);
  EXPECT_EQ(seenCol, 2);
  EXPECT_EQ(f.grid->EditBtnEditor()->Text(), "[name]");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(2, 1), "[name]");
}

// ---- grid button and check box

TEST(GridButton, EscapeBringsTheCellTextBackAndReleasePassesTheCaption) {
  // A click sends the caption through OnEllipsClick; Escape hides the button, restores the cell's
  // text and ends editing.
  EditFixture f(3, 3);
  f.grid->SetCells(1, 1, "caption");
  f.grid->OnEllipsClick = [](TObject*, int, int, AnsiString& s) { s += "!"; };
  f.Kind(edButton);
  f.Goto(1, 1);
  f.StartEdit();
  TGridButton* b = f.grid->ButtonEditor();
  ASSERT_TRUE(b->Visible());
  Press(b->Handle());
  Release(b->Handle());
  EXPECT_EQ(b->Caption(), "caption!");
  b->SetFocus();
  Pump();
  Key(Qt::Key_Escape, QString(QChar(27)));
  EXPECT_FALSE(b->Visible());
  EXPECT_EQ(f.grid->Cells(1, 1), "caption");
  EXPECT_FALSE(f.grid->EditActive());
}

// Space and a click each toggle once; Down hides the editor and moves the grid a row.
TEST(GridCheckBox, SpaceAndAClickToggleOnceEach) {
  EditFixture f(3, 3);
  f.Kind(edCheckBox);
  f.Goto(1, 1);
  f.StartEdit();
  TGridCheckBox* c = f.grid->CheckEditor();
  EXPECT_FALSE(c->Checked());
  Key(Qt::Key_Space, " ");
  EXPECT_TRUE(c->Checked());
  Press(c->Handle());
  Release(c->Handle());
  EXPECT_FALSE(c->Checked());
  Key(Qt::Key_Down);
  EXPECT_FALSE(c->Visible());
  EXPECT_EQ(f.grid->Row(), 2);
}

// ---- combo box

TEST(FlatCombo, ButtonWidthColoursAndBorders) {
  // Here 40, 13 and 33 are refused and 14 and 32 taken, which fits a 14 to 32 range. A disabled
  // flat combo shows its parent's colour, and its own again once enabled.
  Standalone<TZGComboBox> s;
  TZGComboBox* cb = s.control;
  for (int w : {40, 13, 33}) {
    const int before = cb->ButtonWidth();
    cb->SetButtonWidth(w);
    EXPECT_EQ(cb->ButtonWidth(), before) << w;
  }
  cb->SetButtonWidth(14);
  EXPECT_EQ(cb->ButtonWidth(), 14);
  cb->SetButtonWidth(32);
  EXPECT_EQ(cb->ButtonWidth(), 32);
  EXPECT_FALSE(cb->Ctl3D());
  // Disabled, a flat combo takes its parent's colour; enabled, its own again.
  s.form->SetColor(clTeal);
  cb->SetColor(clYellow);
  cb->SetEnabled(false);
  EXPECT_EQ(cb->Color(), clTeal);
  cb->SetEnabled(true);
  EXPECT_EQ(cb->Color(), clYellow);
  // Without FocusBorder the control border never turns sunken; the button
  // still rises while the mouse is over it.
  s.form->SetFocus();
  Pump();
  // The mouse entering raises only the button while FocusBorder is off; turning it on makes the
  // control border 3D, and its colour changes from the parent's teal to clBtnFace.
  cb->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_TRUE(cb->Hot());
  EXPECT_FALSE(cb->Is3DBorderControl());
  EXPECT_TRUE(cb->Is3DBorderButton());
  EXPECT_EQ(cb->BorderColor(), clTeal);
  cb->SetFocusBorder(true);
  EXPECT_TRUE(cb->Is3DBorderControl());
  EXPECT_EQ(cb->BorderColor(), clBtnFace);
  cb->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(cb->Is3DBorderButton());
}

// A wheel turn of +120 moves up a list item and -120 down; at either end the index stays but the
// change is still reported, as the first and last pairs show.
TEST(GridCombo, WheelStepsTheItemAndAlwaysReportsTheChange) {
  EditFixture f(3, 3);
  for (const char* s : {"a", "b", "c"}) f.grid->AddComboString(s);
  std::vector<std::pair<int, AnsiString>> changes;
  f.grid->OnComboChange = [&](TObject*, int, int, int i, const AnsiString& s) { changes.emplace_back(i, s); };
  f.Kind(edComboList);
  f.grid->SetCells(1, 1, "a");
  f.Goto(1, 1);
  f.StartEdit();
  TGridCombo* cb = f.grid->ComboEditor();
  cb->WheelTurn(120);
  EXPECT_EQ(cb->ItemIndex(), 0);
  cb->WheelTurn(-120);
  cb->WheelTurn(-120);
  cb->WheelTurn(-120);
  EXPECT_EQ(cb->ItemIndex(), 2);
  EXPECT_EQ((std::vector<std::pair<int, AnsiString>>{{0, "a"}, {1, "b"}, {2, "c"}, {2, "c"}}), changes);
}

// Left leaves the list and moves the grid one column; the chosen "b" is stored in column 2, where
// the edit was, and column 1 stays empty.
TEST(GridCombo, LeftAndRightInAListMoveTheGridAndStoreWhereTheEditWas) {
  EditFixture f(4, 3);
  for (const char* s : {"a", "b", "c"}) f.grid->AddComboString(s);
  f.Kind(edComboList);
  f.grid->SetCells(2, 1, "a");
  f.Goto(2, 1);
  f.StartEdit();
  f.grid->ComboEditor()->SetItemIndex(1);
  Key(Qt::Key_Left);
  EXPECT_EQ(f.grid->Col(), 1);
  EXPECT_FALSE(f.grid->ComboEditor()->Visible());
  EXPECT_EQ(f.grid->Cells(2, 1), "b");
  EXPECT_EQ(f.grid->Cells(1, 1), "");
}

// Lookup completes "ber" to "berlin", keeping the typed letters' case; with history on, "Oslo" is
// stored in the cell and added to the items after "Berlin" and "Bern".
TEST(GridCombo, LookupCompletesFromTheComboItemsAndHistoryAddsNewTexts) {
  EditFixture f(3, 3);
  f.grid->SetLookup(true);
  f.grid->SetLookupHistory(true);
  for (const char* s : {"Berlin", "Bern"}) f.grid->AddComboString(s);
  f.Kind(edComboEdit);
  f.Goto(1, 1);
  f.StartEdit();
  Type("ber");
  TGridCombo* cb = f.grid->ComboEditor();
  EXPECT_EQ(cb->Text(), "berlin") << "the typed letters keep their case";
  cb->SetText("");
  Type("Ber");
  EXPECT_EQ(cb->Text(), "Berlin");
  EXPECT_EQ(cb->ItemIndex(), 0);
  cb->SetText("Oslo");
  Key(Qt::Key_Return, "\r");
  EXPECT_EQ(f.grid->Cells(1, 1), "Oslo");
  EXPECT_EQ(f.grid->ComboEditor()->Items()->IndexOf("Oslo"), 2);
}

}  // namespace
