// The application's dialogs driven from the keyboard as the window system
// delivers keys: Return presses the focused button, Escape the cancel
// button, errors are shown under the program's name, and the broadcast box
// keeps its size.
// The engine's headers come before Qt's, whose macros clash with their names.
#include "app/mainform.h"
// (separate block)
#include <QPushButton>
#include <QWindow>

#include "app/icqloginform.h"
#include "app/messagebroadcastform.h"
#include "app/yesnoform.h"
#include "apptest.h"
#include "tests/platform/winput.h"

namespace {

// Acts once on each modal form of type T that comes up, with a timer of its
// own, so that it also answers a box that comes up inside another's answer.
template <class T>
class OnModal {
 public:
  explicit OnModal(std::function<void(T&)> act) : act_(std::move(act)) {
    timer_.SetInterval(5);
    timer_.SetOnTimer([this](TObject*) {
      auto* form = dynamic_cast<T*>(Application->ModalForm());
      if (!form || form == done_ || !form->Handle()->isVisible() || form->ModalResult() != mrNone) return;
      done_ = form;
      winput::Activate(form->Handle());
      act_(*form);
    });
    timer_.SetEnabled(true);
  }

 private:
  std::function<void(T&)> act_;
  TTimer timer_{nullptr};
  T* done_ = nullptr;
};

// Focuses the control and types the key into its window.
void KeyOn(TWinControl* control, Qt::Key key) {
  control->SetFocus();
  EXPECT_TRUE(winput::Wait([&] { return control->Focused(); })) << control->Name();
  winput::Key(control->Handle(), key);
}

class DesktopKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  apptest::WorkingDirectory dir;
};

TEST_F(DesktopKeys, TheExitQuestionIsAnsweredByReturnOnEitherButtonAndEscapeAnswersNo) {
  TForm owner(nullptr);
  struct Case {
    const char* name;
    std::function<void(TYesNoForm&)> answer;
    bool yes;
  };
  const Case cases[] = {
      {"Return on Yes", [](TYesNoForm& b) { KeyOn(b.YesButton, Qt::Key_Return); }, true},
      {"keypad Enter on Yes", [](TYesNoForm& b) { KeyOn(b.YesButton, Qt::Key_Enter); }, true},
      {"Return on No", [](TYesNoForm& b) { KeyOn(b.NoButton, Qt::Key_Return); }, false},
      {"Escape", [](TYesNoForm& b) { KeyOn(b.YesButton, Qt::Key_Escape); }, false},
  };
  for (const Case& c : cases) {
    OnModal<TYesNoForm> answer(c.answer);
    EXPECT_EQ(askYesNo("Exit system?", &owner), c.yes) << c.name;
  }
  // A notice closes on Return and on Escape; its one button has the focus.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    bool focused = false, closed = false;
    OnModal<TYesNoForm> answer([&](TYesNoForm& b) {
      focused = winput::Wait([&] { return b.YesButton->Focused(); });
      winput::Key(b.Handle(), key);
      closed = b.ModalResult() != mrNone;
    });
    showMessage("Fail to open database file.", &owner);
    EXPECT_TRUE(focused) << key;
    EXPECT_TRUE(closed) << key;
  }
}

TEST_F(DesktopKeys, TheLoginDialogTakesReturnOnItsButtonsAndInThePasswordOnce) {
  struct Case {
    const char* name;
    std::function<void(TICQLoginForm&)> act;
    TModalResult expected;
  };
  const Case cases[] = {
      {"Return on Login", [](TICQLoginForm& f) { KeyOn(f.login, Qt::Key_Return); }, mrOk},
      {"keypad Enter on Login", [](TICQLoginForm& f) { KeyOn(f.login, Qt::Key_Enter); }, mrOk},
      {"Return on Close", [](TICQLoginForm& f) { KeyOn(f.cancel, Qt::Key_Return); }, mrCancel},
      {"Return in the password", [](TICQLoginForm& f) { KeyOn(f.password, Qt::Key_Return); }, mrOk},
      {"Escape in the number", [](TICQLoginForm& f) { KeyOn(f.icqno, Qt::Key_Escape); }, mrCancel},
  };
  for (const Case& c : cases) {
    TICQLoginForm form(nullptr);
    int logins = 0;
    form.login->OnClick = [&](TObject* Sender) {
      ++logins;
      form.loginClick(Sender);
    };
    OnModal<TICQLoginForm> act(c.act);
    EXPECT_EQ(form.ShowModal(), c.expected) << c.name;
    EXPECT_EQ(logins,
              c.name == std::string("Return on Login") || c.name == std::string("keypad Enter on Login"))
        << c.name;
  }
}

TEST_F(DesktopKeys, AConversionErrorIsShownUnderTheProgramsNameClosedByReturnAndTheBoxKeepsItsSize) {
  auto main = std::make_unique<TMainForm>(nullptr);
  Application->OnException = nullptr;
  TMessageBroadcastForm box(main.get());
  box.input->SetText("Hello");
  box.delay->SetText("abc");
  QString errorTitle, errorText;
  QSize before, afterResize, minimum, maximum;
  OnModal<TForm> error([&](TForm& f) {
    if (f.Name() != "MessageBox") return;
    errorTitle = f.Handle()->windowTitle();
    if (TComponent* label = f.FindComponent("Message"))
      errorText = static_cast<TLabel*>(label)->Handle()->property("text").toString();
    winput::Key(f.Handle(), Qt::Key_Return);
  });
  bool stillOpen = false;
  OnModal<TMessageBroadcastForm> operate([&](TMessageBroadcastForm& f) {
    QWidget* w = f.Handle();
    before = w->size();
    // What the window manager is told and what it may ask for.
    minimum = w->windowHandle()->minimumSize();
    maximum = w->windowHandle()->maximumSize();
    w->resize(400, 100);
    winput::Pump();
    afterResize = w->size();
    KeyOn(f.delay, Qt::Key_F4);
    // The error box came and went; the broadcast box waits for a correction.
    stillOpen = f.ModalResult() == mrNone && w->isVisible();
    winput::Activate(w);
    KeyOn(f.delay, Qt::Key_Escape);
  });
  EXPECT_EQ(box.ShowModal(), mrCancel);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(errorTitle, "Vexla ICQ Tolvaner 1.0");
  EXPECT_EQ(errorTitle.toStdString(), main->Caption());
  EXPECT_TRUE(errorText.contains("abc")) << errorText.toStdString();
  EXPECT_EQ(before, QSize(851, 196));
  EXPECT_EQ(minimum, QSize(851, 196));
  EXPECT_EQ(maximum, QSize(851, 196));
  EXPECT_EQ(afterResize, QSize(851, 196));
}

}  // namespace
