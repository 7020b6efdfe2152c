// Forms and controls: alignment under resize, names, fonts, text conversion,
// action shortcuts, key hooks, the drop-down list's item index, the date
// picker's time part, memo lines, status panels, pop-up menus, pages and the
// report list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTreeWidget>
#include <cmath>

#include "platform/gui/actnlist.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/menus.h"
#include "platform/gui/qtext.h"
#include "platform/gui/stdctrls.h"
#include "tests/platform/winput.h"

namespace {

TApplication* App() {
  // Qt chooses its platform plugin when the application object is built, so the variable must be
  // set before EnsureApplication. It is only filled in when empty, so a platform chosen in the
  // environment still wins over the offscreen default.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication* app = EnsureApplication();
  // Every test starts through here, so this resets on each call any OnException hook that an
  // earlier test left on the application object.
  app->OnException = nullptr;
  return app;
}

// The press and the release are delivered synchronously with sendEvent, straight to the widget and
// bypassing the window system, so neither window activation nor focus is needed. Function keys
// pass an empty text; character keys pass the character they type.
void SendKey(QWidget* w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
  QApplication::sendEvent(w, &release);
}

// The main window's layout: a button panel on top, the status bar at the
// bottom, the log box and a splitter on the left, the list box filling the rest.
struct MainLayout {
  // The form is the owner of every control made below, so destroying the form frees them all; the
  // raw pointers that follow are never deleted on their own.
  TForm form{nullptr};
  TPanel* actionPanel;
  TStatusBar* status;
  TGroupBox* leftBox;
  TSplitter* splitter;
  TGroupBox* listBox;
  TPanel* panel1;
  TMemo* log;

  // The status bar and the splitter get no alignment here, yet the test expects them at the bottom
  // and at the right edge of leftBox, so their own default alignments place them.
  MainLayout() {
    // The form is sized first, so each aligned child is laid out against the 740x480 client area
    // as it arrives.
    form.SetBounds(0, 0, 740, 480);
    actionPanel = Make<TPanel>("actionPanel");
    actionPanel->SetAlign(alTop);
    actionPanel->SetHeight(49);
    status = Make<TStatusBar>("StatusBar1");
    leftBox = Make<TGroupBox>("leftBox");
    leftBox->SetCaption("Log Record");
    leftBox->SetAlign(alLeft);
    leftBox->SetWidth(241);
    splitter = Make<TSplitter>("Splitter1");
    splitter->SetLeft(241);
    listBox = Make<TGroupBox>("GroupBox2");
    listBox->SetCaption("User Listing");
    listBox->SetAlign(alClient);
    // panel1 and log are owned by the form but parented to a group box: ownership decides when
    // they are freed, parentage decides the area they align in.
    panel1 = new TPanel(&form);
    panel1->SetName("Panel1");
    panel1->SetParent(listBox);
    panel1->SetAlign(alTop);
    log = new TMemo(&form);
    log->SetName("log");
    log->SetParent(leftBox);
    log->SetAlign(alClient);
  }
  // Make gives a control both roles at once: the form frees it, and it is aligned directly in the
  // form's client area.
  template <typename T>
  T* Make(const char* name) {
    auto* c = new T(&form);
    c->SetName(name);
    c->SetParent(&form);
    return c;
  }
};

TEST(GuiForms, AlignmentFollowsTheClassLibraryUnderResize) {
  App();
  MainLayout m;
  // All expected rectangles derive from the width and height: the top panel is 49 high, the status
  // bar 19, the left box 241 wide and the splitter 3. For 740x480 that gives status
  // Rect(0,461,740,480), leftBox Rect(0,49,241,461), splitter 241..244 and listBox 244..740.
  auto check = [&](int w, int h) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    EXPECT_EQ(m.actionPanel->BoundsRect(), Rect(0, 0, w, 49));
    EXPECT_EQ(m.status->BoundsRect(), Rect(0, h - 19, w, h));
    EXPECT_EQ(m.leftBox->BoundsRect(), Rect(0, 49, 241, h - 19));
    EXPECT_EQ(m.splitter->BoundsRect(), Rect(241, 49, 244, h - 19));
    EXPECT_EQ(m.listBox->BoundsRect(), Rect(244, 49, w, h - 19));
    // Children align inside their parent's client area (a group box's lies
    // below its caption); the top panel spans it.
    TRect client = m.listBox->ClientRect();
    EXPECT_EQ(m.panel1->Left(), client.Left);
    EXPECT_EQ(m.panel1->Top(), client.Top);
    EXPECT_EQ(m.panel1->Width(), client.Width());
    TRect logClient = m.leftBox->ClientRect();
    EXPECT_EQ(m.log->BoundsRect(), logClient);
    // The widgets stand where the controls say.
    EXPECT_EQ(m.listBox->Handle()->geometry(), QRect(244, 49, w - 244, h - 19 - 49));
  };
  check(740, 480);
  // Growing and then shrinking the form shows that alignment runs again on every resize, in both
  // directions.
  m.form.SetBounds(0, 0, 1000, 700);
  check(1000, 700);
  m.form.SetBounds(0, 0, 600, 300);
  check(600, 300);

  // Dragging the splitter resizes the log box; the list box takes the rest.
  m.splitter->MoveBy(59);
  EXPECT_EQ(m.leftBox->Width(), 300);
  EXPECT_EQ(m.splitter->Left(), 300);
  EXPECT_EQ(m.listBox->Left(), 303);
  EXPECT_EQ(m.listBox->Width(), 600 - 303);
  // A hidden control gives its space back.
  m.actionPanel->Hide();
  EXPECT_EQ(m.leftBox->Top(), 0);
  EXPECT_EQ(m.listBox->Height(), 300 - 19);
}

TEST(GuiForms, ControlsCarryTheirNamesAsQtObjectNames) {
  App();
  MainLayout m;
  m.form.SetName("MainForm");
  EXPECT_EQ(m.form.Handle()->objectName(), "MainForm");
  // findChild searches recursively, so log is found by name even though its parent is leftBox
  // rather than the form.
  EXPECT_EQ(m.form.Handle()->findChild<QWidget*>("leftBox"), m.leftBox->Handle());
  EXPECT_EQ(m.form.Handle()->findChild<QWidget*>("log"), m.log->Handle());
  EXPECT_EQ(gui::ControlOf(m.log->Handle()), m.log);
}

// A negative height is the character height in pixels, so -16 must give a pixel size of 16
// whichever face it resolves to. A face that is installed resolves to itself.
TEST(GuiForms, NamedFacesResolveToTheirMetricCompatibleFonts) {
  App();
  struct Case {
    const char* asked;
    const char* expected;
  };
  for (const Case& c : {Case{"Times New Roman", "Liberation Serif"}, Case{"Arial", "Liberation Sans"},
                        Case{"Tahoma", "Tahoma"}}) {
    TFont font;
    font.SetName(c.asked);
    font.SetHeight(-16);
    QFontInfo info(font.ToQFont());
    EXPECT_EQ(info.family().toStdString(), c.expected) << c.asked;
    EXPECT_EQ(info.pixelSize(), 16) << c.asked;
  }
  TFont points;
  // The -11 is consistent with 96 pixels per inch: 8 * 96 / 72 = 10.67, rounded to 11 and made
  // negative. Size() gives back the 8 it was set to.
  points.SetSize(8);
  EXPECT_EQ(points.Height(), -11);
  EXPECT_EQ(points.Size(), 8);
  // A form's font reaches the controls on it unless they have their own.
  TForm form(nullptr);
  form.Font()->SetName("Times New Roman");
  form.Font()->SetHeight(-16);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  // own has its font name set before it gets a parent, and it keeps that face afterwards, so
  // setting a font property makes the font the control's own.
  auto* own = new TLabel(&form);
  own->Font()->SetName("Arial");
  own->SetParent(&form);
  EXPECT_EQ(label->Font()->Name(), "Times New Roman");
  EXPECT_EQ(own->Font()->Name(), "Arial");
  // The height is changed after the label was parented, and the label still follows, so the label
  // tracks its parent's font rather than copying it once.
  form.Font()->SetHeight(-20);
  EXPECT_EQ(label->Font()->Height(), -20);
  EXPECT_EQ(QFontInfo(label->Handle()->font()).family(), "Liberation Serif");
}

TEST(GuiForms, TextCrossesIntoQtThroughTheCodePage) {
  App();
  TForm form(nullptr);
  // The caption is given as code-page bytes and arrives in Qt as the character the test names for
  // byte 0x80.
  form.SetCaption("Price \x80 5");
  EXPECT_EQ(form.Handle()->windowTitle(), QString::fromUtf8("Price \u20AC 5"));
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetText("caf\xE9");
  EXPECT_EQ(static_cast<QLineEdit*>(edit->Handle())->text(), QString::fromUtf8("caf\u00E9"));
  // Typed text the code page cannot hold comes back as '?'.
  static_cast<QLineEdit*>(edit->Handle())->setText(QString::fromUtf8("\u0416\u00E9\u20AC"));
  EXPECT_EQ(edit->Text(), "?\xE9\x80");
  // Bytes the code page leaves undefined survive the trip.
  EXPECT_EQ(gui::FromQ(gui::ToQ("\x81\x8D\x8F\x90\x9D")), "\x81\x8D\x8F\x90\x9D");
}

// Shortcuts are matched in the form before the focused control's OnKeyDown runs. Only an enabled
// action takes its key; a disabled action leaves the key to the control.
TEST(GuiForms, ActionShortcutsRunBeforeTheFocusedControlAndFollowTheEnabledState) {
  App();
  TForm form(nullptr);
  auto* list = new TActionList(&form);
  auto* login = new TAction(&form);
  login->SetActionList(list);
  login->SetCaption("Login F2");
  // ShortCut with an empty shift set means the bare key, so plain F2 with no modifier must match.
  login->SetShortCut(ShortCut(VK_F2, {}));
  auto* search = new TAction(&form);
  search->SetActionList(list);
  search->SetCaption("Search F3");
  search->SetShortCut(ShortCut(VK_F3, {}));
  search->SetEnabled(false);
  int logins = 0, searches = 0;
  login->OnExecute = [&](TObject*) { ++logins; };
  search->OnExecute = [&](TObject*) { ++searches; };
  auto* button = new TButton(&form);
  button->SetParent(&form);
  // Linking the button to the action copies the action's caption onto the button and ties the
  // button's enabled state to the action's. The checks below read both the control and its widget.
  button->SetAction(search);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  int editKeys = 0;
  edit->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++editKeys; };

  SendKey(edit->Handle(), Qt::Key_F2);
  SendKey(edit->Handle(), Qt::Key_F3);
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(searches, 0);
  // The disabled action let F3 through to the edit; F2 never reached it.
  EXPECT_EQ(editKeys, 1);
  EXPECT_EQ(button->Caption(), "Search F3");
  EXPECT_FALSE(button->Enabled());
  EXPECT_FALSE(button->Handle()->isEnabled());

  // Enabling the action reaches the widget at once. Then F3 runs search through the shortcut and
  // Click runs it through the button, for a count of 2.
  search->SetEnabled(true);
  EXPECT_TRUE(button->Handle()->isEnabled());
  SendKey(edit->Handle(), Qt::Key_F3);
  button->Click();
  EXPECT_EQ(searches, 2);
}

TEST(GuiForms, KeyHooksSeeVirtualKeysAndCanConsumeThem) {
  App();
  TForm dialog(nullptr);
  auto* password = new TEdit(&dialog);
  password->SetParent(&dialog);
  password->SetPasswordChar('*');
  std::vector<uint16_t> keys;
  // The hook receives virtual-key codes, so typing "a" reports 'A'. Setting key to 0 consumes
  // Return: the line edit never handles it, and the text stays "a".
  password->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) {
    keys.push_back(key);
    if (key == VK_RETURN) {
      dialog.SetModalResult(mrOk);
      key = 0;
    }
  };
  SendKey(password->Handle(), Qt::Key_A, Qt::NoModifier, "a");
  SendKey(password->Handle(), Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(keys, (std::vector<uint16_t>{'A', VK_RETURN}));
  EXPECT_EQ(dialog.ModalResult(), mrOk);
  EXPECT_EQ(password->Text(), "a");
  EXPECT_EQ(static_cast<QLineEdit*>(password->Handle())->echoMode(), QLineEdit::Password);
}

TEST(GuiForms, EditableListReportsTheItemShownOrMinusOne) {
  App();
  TForm form(nullptr);
  auto* list = new TComboBox(&form);
  list->SetParent(&form);
  QComboBox* combo = list->Combo();
  // A new list has nothing chosen, also once items arrive (Qt would pick the first).
  for (const char* item : {"", "Female", "Male"}) list->Items()->Add(item);
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(list->Text(), "");

  struct Step {
    const char* what;
    std::function<void()> act;
    int index;
    const char* text;
  };
  // Each step acts, then names the index and text expected afterwards. The steps run in order and
  // each starts from the state the previous one left.
  std::vector<Step> steps = {
      {"choose item 2", [&] { list->SetItemIndex(2); }, 2, "Male"},
      {"type a text that is no item",
       [&] {
         // setText alone does not emit textEdited, which Qt raises only for user edits, so the
         // signal is emitted by hand to mimic typing. "Ma" is only a prefix of "Male", so the
         // index goes to -1.
         combo->lineEdit()->setText("Ma");
         emit combo->lineEdit()->textEdited("Ma");
       },
       -1, "Ma"},
      {"type an item's text",
       [&] {
         combo->lineEdit()->setText("Female");
         emit combo->lineEdit()->textEdited("Female");
       },
       1, "Female"},
      {"pick from the drop-down",
       [&] {
         // Qt emits activated only for user choices, so it is emitted here after setCurrentIndex
         // to mimic a pick from the list.
         combo->setCurrentIndex(2);
         emit combo->activated(2);
       },
       2, "Male"},
      {"set a text that is an item", [&] { list->SetText(""); }, 0, ""},
      {"clear the choice", [&] { list->SetItemIndex(-1); }, -1, ""},
      {"out of range", [&] { list->SetItemIndex(7); }, -1, ""},
      {"insert before the chosen item",
       [&] {
         // "Female" sits at 1; inserting "None" at 0 shifts it to 2, and the choice follows it.
         // The next step deletes index 2, the chosen item itself, which leaves -1 and an empty
         // text.
         list->SetItemIndex(1);
         list->Items()->Insert(0, "None");
       },
       2, "Female"},
      {"delete the chosen item", [&] { list->Items()->Delete(2); }, -1, ""},
  };
  // An out-of-range SetItemIndex(7) gives -1 instead of throwing, as the step above expects.
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(list->ItemIndex(), s.index) << s.what;
    EXPECT_EQ(list->Text(), s.text) << s.what;
  }
  // A fixed list shows only items.
  auto* fixed = new TComboBox(&form);
  fixed->SetParent(&form);
  // In csDropDownList style, SetText can only select an item whose text matches. "three" matches
  // none, so nothing is chosen.
  fixed->SetStyle(csDropDownList);
  fixed->Items()->Add("one");
  fixed->Items()->Add("two");
  fixed->SetText("two");
  EXPECT_EQ(fixed->ItemIndex(), 1);
  fixed->SetText("three");
  EXPECT_EQ(fixed->ItemIndex(), -1);
}

TEST(GuiForms, DatePickerKeepsTheTimeOfDayWhenTheDateChanges) {
  App();
  TForm form(nullptr);
  auto* picker = new TDateTimePicker(&form);
  picker->SetParent(&form);
  // A TDateTime counts days in its whole part and the time of day in its fraction. 23:59 is
  // 1439/1440 of a day, about 0.99931.
  const TDateTime day = EncodeDate(2026, 12, 12);
  const TDateTime endOfDay = EncodeTime(23, 59, 0, 0);
  picker->SetDateTime(day + endOfDay);
  EXPECT_EQ(picker->Editor()->date(), QDate(2026, 12, 12));
  int changes = 0;
  picker->OnChange = [&](TObject*) { ++changes; };
  // The operator picks another day.
  picker->Editor()->setDate(QDate(2026, 11, 3));
  EXPECT_EQ(changes, 1);
  EXPECT_DOUBLE_EQ(picker->Date(), EncodeDate(2026, 11, 3));
  EXPECT_NEAR(picker->Time(), endOfDay, 1e-9);
  // Setting the date in code keeps the time too; setting the time keeps the date.
  picker->SetDate(EncodeDate(2027, 1, 1) + 0.25);
  EXPECT_NEAR(picker->DateTime(), EncodeDate(2027, 1, 1) + endOfDay, 1e-9);
  picker->SetTime(EncodeTime(0, 0, 0, 0));
  // Midnight is fraction 0, so the value equals the bare date exactly.
  EXPECT_DOUBLE_EQ(picker->DateTime(), EncodeDate(2027, 1, 1));
}

TEST(GuiForms, MemoLinesKeepEmptyLinesOfALog) {
  App();
  TForm form(nullptr);
  auto* log = new TMemo(&form);
  log->SetParent(&form);
  log->SetReadOnly(true);
  EXPECT_EQ(log->Lines()->Count(), 0);
  for (const char* text : {"Trying to connect ICQ Server...", "ICQ Server connected successfully."}) {
    log->Lines()->Add("");
    log->Lines()->Add(text);
  }
  ASSERT_EQ(log->Lines()->Count(), 4);
  EXPECT_EQ(log->Lines()->Strings(0), "");
  EXPECT_EQ(log->Lines()->Strings(3), "ICQ Server connected successfully.");
  // The memo's Text joins lines with CRLF and has no break after the last line. Lines()->Text
  // below ends every line, the last one included, with CRLF.
  EXPECT_EQ(log->Text(), "\r\nTrying to connect ICQ Server...\r\n\r\nICQ Server connected successfully.");
  log->Lines()->Delete(0);
  log->Lines()->Insert(1, "middle");
  EXPECT_EQ(log->Lines()->Text(),
            "Trying to connect ICQ Server...\r\nmiddle\r\n\r\nICQ Server connected successfully.\r\n");
  log->Lines()->Clear();
  log->Lines()->Add("");
  EXPECT_EQ(log->Lines()->Count(), 1);
  // A single empty line still counts as a line, and reading past the end throws instead of
  // returning an empty string.
  EXPECT_THROW(log->Lines()->Strings(1), EStringListError);
}

// Lines added between BeginUpdate and EndUpdate go into the memo as one
// edit (one change of its text, one scroll to the end), and leave it as
// adding them one by one would have: its lines, its text and its caret.
TEST(GuiForms, MemoLinesAddedInAnUpdateGoInAsOneEdit) {
  App();
  using Lines = std::vector<std::string>;
  // Every "before" is combined with every "added" list, nine cases in all. These include an empty
  // memo, a memo holding one empty line, and an added string with a line break inside it.
  const Lines befores[] = {{}, {""}, {"a", "b"}};
  const Lines addeds[] = {{"x"}, {"", "y"}, {"1", "", "3", "four\r\nfive"}};
  for (const Lines& before : befores) {
    for (const Lines& added : addeds) {
      SCOPED_TRACE(::testing::PrintToString(before) + " + " + ::testing::PrintToString(added));
      TForm form(nullptr);
      auto* one = new TMemo(&form);
      auto* batch = new TMemo(&form);
      for (TMemo* m : {one, batch}) {
        m->SetParent(&form);
        for (const std::string& line : before) m->Lines()->Add(line);
      }
      for (const std::string& line : added) one->Lines()->Add(line);
      int changes = 0;
      batch->OnChange = [&](TObject*) { ++changes; };
      batch->Lines()->BeginUpdate();
      for (const std::string& line : added) batch->Lines()->Add(line);
      EXPECT_EQ(changes, 0) << "nothing shows before the update ends";
      // While the update is open, Count includes each Add as given. "four\r\nfive" still counts as
      // one line, and the last string reads back unchanged.
      EXPECT_EQ(batch->Lines()->Count(), int(before.size() + added.size()));
      EXPECT_EQ(batch->Lines()->Strings(batch->Lines()->Count() - 1), added.back());
      batch->Lines()->EndUpdate();
      EXPECT_EQ(changes, 1);
      // After EndUpdate the batch must match the memo that got the same lines one by one,
      // including how the embedded break was split and where the caret ended.
      EXPECT_EQ(batch->Lines()->Count(), one->Lines()->Count());
      EXPECT_EQ(batch->Text(), one->Text());
      EXPECT_EQ(batch->SelStart(), one->SelStart());
    }
  }

  // A long text set in one call ends in sight.
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* memo = new TMemo(&form);
  memo->SetParent(&form);
  memo->SetBounds(0, 0, 300, 200);
  int changes = 0;
  memo->OnChange = [&](TObject*) { ++changes; };
  AnsiString text;
  // The text holds 5000 lines, and every one, the last included, ends with CRLF.
  for (int i = 0; i < 5000; i++) text += "line " + IntToStr(i) + "\r\n";
  memo->Lines()->SetText(text);
  EXPECT_LE(changes, 2) << "the clearing and the lines";
  // The trailing CRLF does not make a 5001st empty line.
  ASSERT_EQ(memo->Lines()->Count(), 5000);
  EXPECT_EQ(memo->Lines()->Strings(4999), "line 4999");
  QPlainTextEdit* editor = memo->Editor();
  auto caretInSight = [editor] { return editor->viewport()->rect().intersects(editor->cursorRect()); };
  // A plain text editor's vertical scroll bar counts text lines, so a value above 4900 means the
  // view shows the end.
  EXPECT_GT(editor->verticalScrollBar()->value(), 4900);
  EXPECT_TRUE(caretInSight());
  memo->SetSelStart(0);
  EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
  // The memo's text has no break after its last line, so its end is two characters short of
  // text.size(). A larger SelStart is clamped there.
  memo->SetSelStart(int(text.size()));
  EXPECT_EQ(memo->SelStart(), int(text.size()) - 2) << "the end of the last line";
  EXPECT_GT(editor->verticalScrollBar()->value(), 4900);
  EXPECT_TRUE(caretInSight());
}

TEST(GuiForms, StatusPanelsHaveFixedWidthsAndTheLastTakesTheRest) {
  App();
  TForm form(nullptr);
  form.SetBounds(0, 0, 740, 480);
  auto* bar = new TStatusBar(&form);
  bar->SetParent(&form);
  // The last panel is given 50 but stretches to the bar's right edge less 2, that is 738, instead
  // of ending at 450.
  for (int w : {200, 200, 50}) bar->Panels()->Add()->SetWidth(w);
  bar->Panels()->Items(0)->SetText("Total Record: 250");
  EXPECT_EQ(bar->PanelRect(0).Left, 0);
  EXPECT_EQ(bar->PanelRect(1).Left, 200);
  EXPECT_EQ(bar->PanelRect(2).Left, 400);
  EXPECT_EQ(bar->PanelRect(2).Right, 740 - 2);
  EXPECT_EQ(bar->Panels()->Items(0)->Text(), "Total Record: 250");
  // With three panels, index 3 is past the end and throws.
  EXPECT_THROW(bar->Panels()->Items(3), Exception);
}

TEST(GuiForms, PopupMenuShowsActionStatesAndRunsTheChosenItem) {
  App();
  TForm form(nullptr);
  auto* send = new TAction(&form);
  send->SetCaption("Message F4");
  send->SetEnabled(false);
  int sent = 0, infos = 0;
  send->OnExecute = [&](TObject*) { ++sent; };
  auto* menu = new TPopupMenu(&form);
  auto* sendItem = new TMenuItem(&form);
  sendItem->SetCaption("Send Message");
  // The linked action's caption replaces the item's own "Send Message", and its enabled state is
  // followed from then on.
  sendItem->SetAction(send);
  auto* infoItem = new TMenuItem(&form);
  infoItem->SetName("UserInfo");
  infoItem->SetCaption("User Info");
  infoItem->OnClick = [&](TObject*) { ++infos; };
  menu->Items()->Add(sendItem);
  menu->Items()->Add(infoItem);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetPopupMenu(menu);
  // The item took the action's caption; it follows its enabled state.
  EXPECT_EQ(sendItem->Caption(), "Message F4");
  EXPECT_FALSE(sendItem->Enabled());
  send->SetEnabled(true);
  EXPECT_TRUE(sendItem->Enabled());

  // The context-menu event goes straight to the panel's widget; the panel responds by showing its
  // popup menu.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), panel->Handle()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(panel->Handle(), &event);
  QMenu* shown = menu->Shown();
  ASSERT_NE(shown, nullptr);
  // PopupComponent records the control the menu was opened on.
  EXPECT_EQ(menu->PopupComponent(), panel);
  ASSERT_EQ(shown->actions().size(), 2);
  EXPECT_EQ(shown->actions()[0]->text(), "Message F4");
  // Triggering a QAction runs the linked action's OnExecute for the first item and the item's
  // OnClick for the second.
  shown->actions()[0]->trigger();
  shown->actions()[1]->trigger();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(infos, 1);
  // The menu is closed so it does not stay open after the test.
  shown->close();
}

TEST(GuiForms, PagesAndReportListHoldTheirContent) {
  App();
  TForm form(nullptr);
  form.SetBounds(0, 0, 500, 400);
  auto* pages = new TPageControl(&form);
  pages->SetParent(&form);
  pages->SetAlign(alClient);
  std::vector<TTabSheet*> sheets;
  for (const char* caption : {"General", "Work", "Past", "About"}) {
    auto* sheet = new TTabSheet(&form);
    // A sheet joins the page control through SetPageControl. Its caption becomes the text of its
    // tab, in the order the sheets were added.
    sheet->SetPageControl(pages);
    sheet->SetCaption(caption);
    sheets.push_back(sheet);
  }
  ASSERT_EQ(pages->PageCount(), 4);
  EXPECT_EQ(pages->Tabs()->tabText(2), "Past");
  // Setting the active page by object or by index keeps the other accessor in step.
  pages->SetActivePage(sheets[2]);
  EXPECT_EQ(pages->ActivePageIndex(), 2);
  pages->SetActivePageIndex(0);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);

  auto* view = new TListView(&form);
  view->SetParent(sheets[2]);
  // In report style each item is a top-level row of the tree widget: the caption goes in column 0
  // and sub-items in the following columns. The column widths and the hidden header reach the
  // widget.
  view->SetViewStyle(vsReport);
  view->SetShowColumnHeaders(false);
  view->SetRowSelect(true);
  view->Columns()->Add()->SetWidth(120);
  view->Columns()->Add()->SetWidth(200);
  TListItem* row = view->Items()->Add();
  row->SetCaption("Navy");
  row->SubItems()->Add("1990");
  EXPECT_EQ(view->Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(view->Tree()->topLevelItem(0)->text(0), "Navy");
  EXPECT_EQ(view->Tree()->topLevelItem(0)->text(1), "1990");
  EXPECT_EQ(view->Tree()->columnWidth(0), 120);
  EXPECT_TRUE(view->Tree()->isHeaderHidden());
  view->Items()->Clear();
  EXPECT_EQ(view->Tree()->topLevelItemCount(), 0);
}

TEST(GuiForms, CloseAsksCloseQueryAndOnCloseMayKeepTheForm) {
  App();
  TForm form(nullptr);
  bool allow = false;
  TCloseAction chosen = caNone;
  int shows = 0;
  form.OnShow = [&](TObject*) { ++shows; };
  // OnCloseQuery is asked first; while it answers false, OnClose never runs and the form stays
  // visible.
  form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = allow; };
  form.OnClose = [&](TObject*, TCloseAction& action) { action = chosen; };
  form.Show();
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(form.Handle()->isVisible());
  form.Close();
  EXPECT_TRUE(form.Visible());
  allow = true;
  // The form hides only when OnClose answers caHide, and then both the control's Visible and the
  // widget's own visibility turn false.
  form.Close();  // OnClose answers caNone: the form stays
  EXPECT_TRUE(form.Visible());
  chosen = caHide;
  form.Close();
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(form.Handle()->isVisible());
}

TEST(GuiForms, ScreenCentredAndMaximizedForms) {
  App();
  TForm centred(nullptr);
  centred.SetBounds(0, 0, 524, 162);
  centred.SetPosition(poScreenCenter);
  centred.Show();
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Integer division centres the form in the available area. On a 1024x768 area at the origin,
  // Left = (1024-524)/2 = 250 and Top = (768-162)/2 = 303.
  EXPECT_EQ(centred.Left(), screen.x() + (screen.width() - 524) / 2);
  EXPECT_EQ(centred.Top(), screen.y() + (screen.height() - 162) / 2);
  centred.Hide();

  TForm big(nullptr);
  big.SetBounds(0, 0, 300, 200);
  auto* client = new TPanel(&big);
  client->SetParent(&big);
  client->SetAlign(alClient);
  big.SetWindowState(wsMaximized);
  big.Show();
  // Maximizing takes effect through events, so they are processed before the widget's size is
  // read. The alClient panel must then have followed it.
  QApplication::processEvents();
  EXPECT_TRUE(big.Handle()->isMaximized());
  EXPECT_EQ(client->Width(), big.Handle()->width());
  EXPECT_EQ(client->Height(), big.Handle()->height());
  big.Hide();
}

// A dialog border keeps the shown window at its size and offers no maximize
// button, so that window managers draw neither that button nor a resizing
// edge; a sizeable form keeps both, and a hidden dialog may still be sized.
TEST(GuiForms, DialogBordersFixTheShownSizeAndOfferNoMaximize) {
  App();
  TForm dialog(nullptr);
  dialog.SetBorderStyle(bsDialog);
  dialog.SetBounds(0, 0, 524, 162);
  dialog.Show();
  QWidget* w = dialog.Handle();
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // Minimum and maximum are both pinned to the shown size, which leaves the window no room to be
  // resized.
  EXPECT_EQ(w->minimumSize(), QSize(524, 162));
  EXPECT_EQ(w->maximumSize(), QSize(524, 162));
  dialog.Hide();
  // While the dialog is hidden, SetBounds resizes it freely. The next Show pins the size again at
  // the new 300x100.
  dialog.SetBounds(0, 0, 300, 100);
  EXPECT_EQ(w->size(), QSize(300, 100));
  dialog.Show();
  EXPECT_EQ(w->maximumSize(), QSize(300, 100));
  dialog.Hide();

  TForm sizeable(nullptr);
  sizeable.SetBounds(0, 0, 300, 200);
  sizeable.Show();
  // A sizeable form keeps the unbounded maximum and the default window decorations.
  EXPECT_EQ(sizeable.Handle()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  EXPECT_FALSE(sizeable.Handle()->windowFlags().testFlag(Qt::CustomizeWindowHint));
  sizeable.Hide();
}

TEST(GuiForms, CheckBoxClicksOnEveryChangeAndListsReportEachEditOnce) {
  App();
  TForm form(nullptr);
  auto* sound = new TCheckBox(&form);
  sound->SetParent(&form);
  int clicks = 0;
  sound->OnClick = [&](TObject*) { ++clicks; };
  // OnClick fires only when the checked state actually changes, so the second SetChecked(true)
  // adds nothing. A click on the widget toggles the box and counts as a change.
  sound->SetChecked(true);
  sound->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  static_cast<QAbstractButton*>(sound->Handle())->click();
  EXPECT_FALSE(sound->Checked());
  EXPECT_EQ(clicks, 2);

  auto* list = new TComboBox(&form);
  list->SetParent(&form);
  // The style is switched back and forth before the hook is attached; one edit must still raise
  // OnChange once.
  list->SetStyle(csDropDown);
  list->SetStyle(csDropDownList);
  list->SetStyle(csDropDown);
  int changes = 0;
  list->OnChange = [&](TObject*) { ++changes; };
  emit list->Combo()->lineEdit()->textEdited("x");
  EXPECT_EQ(changes, 1);
}

TEST(GuiForms, KeysReachTheHooksOfCompositeControlsOnce) {
  App();
  TForm form(nullptr);
  // The form is shown so its controls can take focus. processEvents below lets each focus change
  // land before the key is sent.
  form.Show();
  auto* list = new TComboBox(&form);
  list->SetParent(&form);
  auto* memo = new TMemo(&form);
  memo->SetParent(&form);
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  int listKeys = 0, memoKeys = 0, panelKeys = 0;
  list->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++listKeys; };
  memo->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++memoKeys; };
  panel->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++panelKeys; };
  for (TWinControl* target : {static_cast<TWinControl*>(list), static_cast<TWinControl*>(memo)}) {
    target->SetFocus();
    QApplication::processEvents();
    // A composite control can hand focus to an inner widget, and the key goes to whatever widget
    // holds focus. The hook must run once, not once for each widget it passes through.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    SendKey(focus, Qt::Key_X, Qt::NoModifier, "x");
  }
  EXPECT_EQ(listKeys, 1);
  EXPECT_EQ(memoKeys, 1);
  // The panel never had focus and must see no keys: a key does not reach a control it was not sent
  // to.
  EXPECT_EQ(panelKeys, 0);
  form.Hide();
}

// ---- Return and Escape, typed as the window system delivers them

TEST(GuiDialogKeys, ReturnPressesTheFocusedButtonElseTheDefaultAndEscapeTheCancelButton) {
  App();
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 200);
  // The generic lambda returns the pointer with its own type, so each control stays a TEdit, a
  // TMemo and so on.
  auto make = [&](auto* control, int top) {
    control->SetParent(&form);
    control->SetBounds(10, top, 120, 24);
    return control;
  };
  TEdit* edit = make(new TEdit(&form), 10);
  TMemo* memo = make(new TMemo(&form), 40);
  TButton* other = make(new TButton(&form), 70);
  TButton* ok = make(new TButton(&form), 100);
  TButton* cancel = make(new TButton(&form), 130);
  TCheckBox* check = make(new TCheckBox(&form), 160);
  ok->SetDefault(true);
  cancel->SetCancel(true);
  std::string pressed;
  for (auto [b, name] : {std::pair{other, "other"}, std::pair{ok, "ok"}, std::pair{cancel, "cancel"}})
    b->OnClick = [&pressed, name = std::string(name)](TObject*) { pressed += name + " "; };
  // The edit's own handler sees the key first and may keep it.
  bool editKeeps = false;
  std::string editSaw;
  edit->OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
    if (Key == VK_RETURN) editSaw += "return ";
    if (Key == VK_RETURN && editKeeps) Key = 0;
  };
  // winput delivers keys through the window system, so the form must be the active window first.
  ASSERT_TRUE(winput::Activate(form.Handle()));

  struct Case {
    const char* name;
    TWinControl* focus;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* pressed;
  };
  // Return on a focused button presses that button; elsewhere it goes to the default button.
  // Escape goes to the cancel button. A memo keeps both keys, and Ctrl+Return in an edit presses
  // nothing.
  const Case cases[] = {
      {"Return on a button", other, Qt::Key_Return, {}, "other "},
      {"keypad Enter on a button", other, Qt::Key_Enter, Qt::KeypadModifier, "other "},
      {"Return on the default button", ok, Qt::Key_Return, {}, "ok "},
      {"Return on the cancel button", cancel, Qt::Key_Return, {}, "cancel "},
      {"Return in an edit", edit, Qt::Key_Return, {}, "ok "},
      {"keypad Enter in an edit", edit, Qt::Key_Enter, Qt::KeypadModifier, "ok "},
      {"Return on a check box", check, Qt::Key_Return, {}, "ok "},
      {"Escape in an edit", edit, Qt::Key_Escape, {}, "cancel "},
      {"Escape on a button", other, Qt::Key_Escape, {}, "cancel "},
      {"Ctrl+Return in an edit", edit, Qt::Key_Return, Qt::ControlModifier, ""},
      {"Return in a memo", memo, Qt::Key_Return, {}, ""},
      {"Escape in a memo", memo, Qt::Key_Escape, {}, ""},
  };
  for (const Case& c : cases) {
    pressed.clear();
    c.focus->SetFocus();
    ASSERT_TRUE(winput::Wait([&] { return c.focus->Focused(); })) << c.name;
    winput::Key(form.Handle(), c.key, c.mods);
    EXPECT_EQ(pressed, c.pressed) << c.name;
  }
  EXPECT_NE(memo->Text().find('\n'), AnsiString::npos) << "Return in the memo makes a new line";
  // The edit sees Return three times as VK_RETURN: plain Return, keypad Enter and Ctrl+Return.
  // Escape is not counted.
  EXPECT_EQ(editSaw, "return return return ");

  // A handler that keeps the key keeps it from the default button.
  pressed.clear();
  editKeeps = true;
  edit->SetFocus();
  winput::Key(form.Handle(), Qt::Key_Return);
  EXPECT_EQ(pressed, "");
  editKeeps = false;
  // A default button that cannot be pressed is passed over.
  ok->SetEnabled(false);
  winput::Key(form.Handle(), Qt::Key_Return);
  cancel->Hide();
  winput::Key(form.Handle(), Qt::Key_Escape);
  EXPECT_EQ(pressed, "");
  form.Hide();
}

// Answers the modal box that comes up with a key typed into it.
struct KeyAnswer {
  // MessageDlg and ShowException block in a modal loop, so a 5 ms timer polls from inside that
  // loop for the modal form. answered limits each box to one key, and the key waits until the box
  // is visible and active.
  explicit KeyAnswer(Qt::Key key, QString* title = nullptr) {
    timer.SetInterval(5);
    timer.SetOnTimer([this, key, title](TObject*) {
      TCustomForm* box = Application->ModalForm();
      if (!box || answered == box || !box->Handle()->isVisible()) return;
      answered = box;
      if (title) *title = box->Handle()->windowTitle();
      winput::Activate(box->Handle());
      winput::Key(box->Handle(), key);
    });
    timer.SetEnabled(true);
  }
  // timer and answered are members of the object, so its lifetime bounds the polling. The block
  // around the error box ends it before the title is checked.
  TTimer timer{nullptr};
  TCustomForm* answered = nullptr;
};

TEST(GuiDialogKeys, NoticeBoxesAnswerReturnWithTheirDefaultAndEscapeWithTheirCancelButton) {
  App();
  struct Case {
    TMsgDlgButtons buttons;
    Qt::Key key;
    TModalResult expected;
  };
  // Return picks the default button, the first offered. Escape picks Cancel, or else No, or else
  // OK when OK is the only button.
  const Case cases[] = {
      {{mbYes, mbNo, mbCancel}, Qt::Key_Return, mrYes},
      {{mbYes, mbNo, mbCancel}, Qt::Key_Escape, mrCancel},
      {{mbYes, mbNo}, Qt::Key_Escape, mrNo},
      {{mbOK, mbCancel}, Qt::Key_Return, mrOk},
      {{mbOK}, Qt::Key_Escape, mrOk},
      {{mbOK}, Qt::Key_Enter, mrOk},
  };
  for (const Case& c : cases) {
    KeyAnswer answer(c.key);
    EXPECT_EQ(MessageDlg("Go on?", mtConfirmation, c.buttons), c.expected)
        << c.key << " " << c.buttons.bits();
  }
}

TEST(GuiDialogKeys, TheErrorBoxCarriesTheProgramsNameAndClosesOnReturn) {
  TApplication* app = App();
  // The title is saved and restored, so later tests see the application's own title again.
  const AnsiString kept = app->Title();
  // Named after the program's file, as the class library names its application.
  EXPECT_EQ(app->Title(), QCoreApplication::applicationFilePath().section('/', -1).toStdString());
  app->SetTitle("Some Program 2.0");
  QString title;
  {
    KeyAnswer answer(Qt::Key_Return, &title);
    app->ShowException(EConvertError("'x' is not a valid integer value"));
    EXPECT_NE(answer.answered, nullptr);
  }
  // The error box takes the application's title as its window title.
  EXPECT_EQ(title, "Some Program 2.0");
  app->SetTitle(kept);
}

}  // namespace
