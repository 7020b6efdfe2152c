// The event loop on Qt: timers, posted calls and Synchronize requests run from
// Qt's own loop, also inside the nested loop of a modal dialog, and an
// exception escaping a handler is shown by the application object while the
// loop goes on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/core/eventloop.h"
#include "platform/core/thread.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace {

TApplication* App() {
  // The offscreen platform is set only when none is chosen in the environment, so the tests need
  // no display but a platform picked by the caller still wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication* app = EnsureApplication();
  // Each test starts with no exception handler, so an exception goes to the notice box unless the
  // test sets its own handler.
  app->OnException = nullptr;
  return app;
}

// Runs Qt's own loop (not the platform's RunUntil) until done holds or the
// generous limit passes; true when done held.
bool RunQtUntil(const std::function<bool()>& done, int limitMs = 10000) {
  // A local QEventLoop runs Qt's loop directly, and a 1 ms poll timer quits it once done holds.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  // The single-shot timer quits the loop at limitMs, so a condition that never holds gives false
  // instead of hanging; it is tied to the loop and cannot fire after the loop is gone.
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  // A condition that already holds returns at once without entering the loop.
  if (!done()) loop.exec();
  return done();
}

// Wraps a body run on the thread; each test calls Start itself at the moment the body must begin.
class Worker : public TThread {
 public:
  explicit Worker(std::function<void(Worker*)> body) : TThread(true), body_(std::move(body)) {}
  // Makes the protected Synchronize reachable from the body, which gets the worker as its
  // argument.
  void Call(std::function<void()> f) { Synchronize(std::move(f)); }

 protected:
  void Execute() override { body_(this); }

 private:
  std::function<void(Worker*)> body_;
};

TEST(GuiLoop, TimersRunOnQtLoopWithTheClassLibrarySemantics) {
  App();
  TTimer ticking(nullptr);
  TTimer zero(nullptr);
  TTimer once(nullptr);
  int ticks = 0, zeroTicks = 0, onceTicks = 0;
  ticking.SetInterval(5);
  ticking.SetOnTimer([&](TObject*) { ++ticks; });
  zero.SetInterval(0);
  zero.SetOnTimer([&](TObject*) { ++zeroTicks; });
  once.SetInterval(5);
  // A handler may switch its own timer off; it must not fire again.
  once.SetOnTimer([&](TObject*) {
    ++onceTicks;
    // Switching the timer off inside its own handler must stop any later tick; ticking shares the
    // 5 ms interval and fires five times, so a second tick here would show up.
    once.SetEnabled(false);
  });
  ASSERT_TRUE(RunQtUntil([&] { return ticks >= 5; }));
  EXPECT_EQ(zeroTicks, 0);
  EXPECT_EQ(onceTicks, 1);
  EXPECT_TRUE(IsMainThread());
}

TEST(GuiLoop, TimerDeletedInsideItsHandlerStopsCleanly) {
  App();
  auto* timer = new TTimer(nullptr);
  int ticks = 0;
  timer->SetInterval(2);
  timer->SetOnTimer([&](TObject* sender) {
    ++ticks;
    // The timer is freed from its own handler through sender; the witness keeps the loop running
    // about 15 ms, so a further tick of the freed timer would raise ticks above 1.
    delete static_cast<TTimer*>(sender);
  });
  TTimer witness(nullptr);
  int witnessTicks = 0;
  witness.SetInterval(3);
  witness.SetOnTimer([&](TObject*) { ++witnessTicks; });
  ASSERT_TRUE(RunQtUntil([&] { return witnessTicks >= 5; }));
  EXPECT_EQ(ticks, 1);
}

TEST(GuiLoop, PostedCallsAndSynchronizeFromWorkersRunOnTheMainThread) {
  App();
  std::atomic<int> syncOnMain{0};
  std::atomic<bool> posted{false};
  Worker worker([&](Worker* self) {
    for (int i = 0; i < 20; ++i) self->Call([&] { syncOnMain += IsMainThread() ? 1 : 0; });
    // The posted call sets posted only when it runs on the main thread, so a call run anywhere
    // else leaves posted false and the wait below fails.
    PostCall([&] { posted = IsMainThread(); });
  });
  worker.Start();
  ASSERT_TRUE(RunQtUntil([&] { return posted.load(); }));
  // The worker is joined before the Synchronize count is checked; 20 calls on the main thread give
  // 20.
  worker.WaitFor();
  EXPECT_EQ(syncOnMain.load(), 20);
}

TEST(GuiLoop, ExceptionEscapingAHandlerIsShownAndTheLoopGoesOn) {
  TApplication* app = App();
  std::vector<AnsiString> shown;
  app->OnException = [&](TObject*, const Exception& e) { shown.push_back(e.Message()); };
  bool after = false;
  // One platform Exception and one std::runtime_error both reach OnException with their messages,
  // in the order they were posted; the third call shows that the loop kept running after both.
  PostCall([] { throw EConvertError("'x' is not a valid integer value"); });
  PostCall([] { throw std::runtime_error("plain failure"); });
  PostCall([&] { after = true; });
  ASSERT_TRUE(RunQtUntil([&] { return after; }));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "'x' is not a valid integer value");
  EXPECT_EQ(shown[1], "plain failure");
  app->OnException = nullptr;
}

TEST(GuiLoop, WithoutAHandlerTheExceptionGoesToANoticeBoxEndedByAFullStop) {
  App();
  AnsiString text;
  bool answered = false;
  // The notice box runs modally; answer it from the loop once it is up.
  TTimer answer(nullptr);
  answer.SetInterval(5);
  answer.SetOnTimer([&](TObject*) {
    // ModalForm stays null until the notice box is up, so earlier ticks just return and wait.
    TCustomForm* box = Application->ModalForm();
    if (!box) return;
    for (int i = 0; i < box->ComponentCount(); ++i)
      if (auto* label = dynamic_cast<TLabel*>(box->Components(i))) text = label->Caption();
    box->SetModalResult(mrOk);
    answered = true;
    answer.SetEnabled(false);
  });
  PostCall([] { throw Exception("Fail to open database file"); });
  // The wait ends only once the box has been answered and has also closed.
  ASSERT_TRUE(RunQtUntil([&] { return answered && !Application->ModalForm(); }));
  // The notice adds a full stop to the message text.
  EXPECT_EQ(text, "Fail to open database file.");
}

TEST(GuiLoop, ModalDialogReturnsItsResultAndSocketEventsArriveMeanwhile) {
  App();
  TForm dialog(nullptr);
  dialog.SetCaption("ICQ Login");
  std::atomic<bool> workerDone{false};
  int eventsSeen = 0;
  bool wasModal = false;
  // A worker (as a socket thread does) hands events over with Synchronize
  // while the dialog's nested loop runs; the last one answers the dialog.
  Worker worker([&](Worker* self) {
    for (int i = 0; i < 10; ++i) self->Call([&] { ++eventsSeen; });
    self->Call([&] {
      wasModal = dialog.Modal();
      dialog.SetModalResult(mrOk);
    });
    workerDone = true;
  });
  TTimer starter(nullptr);
  starter.SetInterval(1);
  starter.SetOnTimer([&](TObject*) {
    // Switched off first, so the worker starts only once; the timer can only fire inside
    // ShowModal's nested loop, so the worker starts after the dialog is modal.
    starter.SetEnabled(false);
    worker.Start();
  });
  // ShowModal blocks in a nested loop, and the worker's Synchronize calls run inside it; the last
  // call sets mrOk, which ends the loop.
  TModalResult result = dialog.ShowModal();
  worker.WaitFor();
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(eventsSeen, 10);
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(dialog.Visible());
  EXPECT_FALSE(dialog.Modal());
}

TEST(GuiLoop, ClosingAModalDialogGivesCancelAndCloseQueryCanVeto) {
  App();
  TForm dialog(nullptr);
  int queries = 0, closes = 0;
  // canClose is false on the first query (queries becomes 1) and true on the second, so the first
  // close box is vetoed and the second closes the dialog.
  dialog.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries > 1; };
  dialog.OnClose = [&](TObject*, TCloseAction& action) {
    ++closes;
    // A modal dialog closes with caHide, and OnClose runs only for the close that was allowed.
    EXPECT_EQ(action, caHide);
  };
  int step = 0;
  TTimer driver(nullptr);
  driver.SetInterval(2);
  driver.SetOnTimer([&](TObject*) {
    if (!dialog.Modal()) return;
    if (step == 0) {
      // The window's close box: the first query vetoes, the dialog stays.
      dialog.Handle()->close();
      ++step;
    } else if (step == 1) {
      EXPECT_TRUE(dialog.Modal());
      dialog.Handle()->close();
      ++step;
      driver.SetEnabled(false);
    }
  });
  // Closing through the window's close box gives mrCancel.
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(queries, 2);
  EXPECT_EQ(closes, 1);
}

TEST(GuiLoop, ButtonWithModalResultEndsNestedDialogsInnermostFirst) {
  App();
  TForm outer(nullptr);
  TForm inner(nullptr);
  auto* ok = new TButton(&inner);
  ok->SetParent(&inner);
  ok->SetModalResult(mrOk);
  bool clicked = false;
  ok->OnClick = [&](TObject*) { clicked = true; };
  TModalResult innerResult = mrNone;
  TTimer driver(nullptr);
  driver.SetInterval(2);
  driver.SetOnTimer([&](TObject*) {
    if (Application->ModalForm() == &outer) {
      driver.SetEnabled(false);
      // Posted from the outer dialog's loop, the inner ShowModal nests inside it; only after the
      // inner dialog returns is the outer dialog given mrCancel, so the innermost dialog ends
      // first.
      PostCall([&] {
        innerResult = inner.ShowModal();
        outer.SetModalResult(mrCancel);
      });
      // Owned by outer, so this timer is freed when outer is destroyed at the end of the test.
      TTimer* press = new TTimer(&outer);
      press->SetInterval(2);
      // press is captured by value because the local pointer is gone by the time the handler runs.
      press->SetOnTimer([&, press](TObject*) {
        if (Application->ModalForm() != &inner) return;
        press->SetEnabled(false);
        ok->Click();
      });
    }
  });
  EXPECT_EQ(outer.ShowModal(), mrCancel);
  EXPECT_EQ(innerResult, mrOk);
  EXPECT_TRUE(clicked);
}

// Answers the running notice box by pressing the named button (or closing
// the window when name is null) once it is up; records the box's text.
struct BoxAnswer {
  const char* button;
  AnsiString text;
  std::vector<AnsiString> buttons;
  // The timer is a member, so it ticks for as long as the answer object lives.
  TTimer timer{nullptr};
  explicit BoxAnswer(const char* b) : button(b) {
    timer.SetInterval(2);
    timer.SetOnTimer([this](TObject*) {
      TCustomForm* box = Application->ModalForm();
      if (!box) return;
      // Switched off before answering, so each answer object handles exactly one box.
      timer.SetEnabled(false);
      for (int i = 0; i < box->ComponentCount(); ++i) {
        if (auto* label = dynamic_cast<TLabel*>(box->Components(i))) text = label->Caption();
        if (auto* b = dynamic_cast<TButton*>(box->Components(i))) buttons.push_back(b->Name());
      }
      // A null name closes the box through its window, which MessageDlg reports as mrCancel.
      if (!button) {
        box->Handle()->close();
        return;
      }
      for (int i = 0; i < box->ComponentCount(); ++i)
        if (auto* b = dynamic_cast<TButton*>(box->Components(i)); b && b->Name() == button) b->Click();
    });
  }
};

TEST(GuiLoop, NoticeBoxesAnswerWithTheButtonPressed) {
  App();
  {
    // Each block ends its answer object, and with it the timer, so it cannot answer the next box.
    BoxAnswer answer("Yes");
    EXPECT_EQ(MessageDlg("Exit system?", mtConfirmation, {mbYes, mbNo}), mrYes);
    EXPECT_EQ(answer.text, "Exit system?");
    EXPECT_EQ(answer.buttons, (std::vector<AnsiString>{"Yes", "No"}));
  }
  {
    BoxAnswer answer("No");
    EXPECT_EQ(MessageDlg("Delete all messages below?", mtConfirmation, {mbYes, mbNo}), mrNo);
  }
  {
    BoxAnswer answer(nullptr);
    EXPECT_EQ(MessageDlg("Exit system?", mtConfirmation, {mbYes, mbNo}), mrCancel);
  }
  {
    BoxAnswer answer(nullptr);
    ShowMessage("The database has been opened.");
    EXPECT_EQ(answer.text, "The database has been opened.");
    EXPECT_EQ(answer.buttons, (std::vector<AnsiString>{"OK"}));
  }
  // Every box has closed, so no modal form is left.
  EXPECT_EQ(Application->ModalForm(), nullptr);
}

TEST(GuiLoop, ExceptionFromAControlHandlerIsShownAndTheControlKeepsWorking) {
  TApplication* app = App();
  std::vector<AnsiString> shown;
  app->OnException = [&](TObject*, const Exception& e) { shown.push_back(e.Message()); };
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  int clicks = 0;
  button->OnClick = [&](TObject*) {
    ++clicks;
    // With "abc", StrToInt throws; the click still counts, and the exception is shown through
    // OnException.
    StrToInt(edit->Text());
  };
  edit->SetText("abc");
  // The click goes through the Qt widget's own signal path, not TButton::Click, and the exception
  // never reaches the test; the second click with "12" works normally.
  static_cast<QAbstractButton*>(button->Handle())->click();
  edit->SetText("12");
  static_cast<QAbstractButton*>(button->Handle())->click();
  EXPECT_EQ(clicks, 2);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "'abc' is not a valid integer value");
  app->OnException = nullptr;
}

}  // namespace
