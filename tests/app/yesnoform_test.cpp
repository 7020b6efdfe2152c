// The notice box and the yes/no question: their keys, their buttons and what
// they return.
#include "app/yesnoform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include "apptest.h"

namespace {

class YesNoFormTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  void SetUp() override {
    owner = std::make_unique<TForm>(nullptr);
    watcher = std::make_unique<TTimer>(nullptr);
    watcher->SetInterval(5);
    watcher->SetOnTimer([this](TObject*) {
      auto* box = dynamic_cast<TYesNoForm*>(Application->ModalForm());
      if (box == nullptr || box->ModalResult() != mrNone) return;
      if (seen == box) {
        // An answer that did not close the box fails the test instead of hanging it.
        if (++stuckTicks > 400) {
          ADD_FAILURE() << "the box stayed open";
          box->SetModalResult(mrAbort);
        }
        return;
      }
      // A box answers keys once its focused button has the focus, which a
      // busy machine gives it a few ticks after it shows.
      QWidget* focus = QApplication::focusWidget();
      if ((focus == nullptr || !box->Handle()->isAncestorOf(focus)) && ++focusTicks < 400) return;
      seen = box;
      stuckTicks = 0;
      focusTicks = 0;
      if (onBox) onBox(*box);
    });
    watcher->SetEnabled(true);
  }
  void TearDown() override {
    watcher.reset();
    owner.reset();
  }
  // A key pressed in the box: it reaches the focused control first.
  static void Key(TYesNoForm& box, Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr || !box.Handle()->isAncestorOf(target)) target = box.Handle();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
  }
  static void CloseBox(TYesNoForm& box) {
    QCloseEvent close;
    QApplication::sendEvent(box.Handle(), &close);
  }

  std::unique_ptr<TForm> owner;
  std::unique_ptr<TTimer> watcher;
  std::function<void(TYesNoForm&)> onBox;
  TYesNoForm* seen = nullptr;
  int stuckTicks = 0;
  int focusTicks = 0;
};

TEST_F(YesNoFormTest, AQuestionIsAnsweredYesWithF10AndNoWithF12OrTheCloseBox) {
  struct Case {
    const char* name;
    std::function<void(TYesNoForm&)> answer;
    bool expected;
  };
  const Case cases[] = {
      {"F10", [](TYesNoForm& b) { Key(b, Qt::Key_F10); }, true},
      {"F12", [](TYesNoForm& b) { Key(b, Qt::Key_F12); }, false},
      {"Escape", [](TYesNoForm& b) { Key(b, Qt::Key_Escape); }, false},
      // Enter presses the focused button, which is No when the box opens.
      {"Enter", [](TYesNoForm& b) { Key(b, Qt::Key_Return); }, false},
      {"Yes button", [](TYesNoForm& b) { b.YesButton->Click(); }, true},
      {"No button", [](TYesNoForm& b) { b.NoButton->Click(); }, false},
      {"close box", [](TYesNoForm& b) { CloseBox(b); }, false},
  };
  for (const Case& c : cases) {
    seen = nullptr;
    AnsiString text;
    bool noShown = false;
    onBox = [&](TYesNoForm& b) {
      text = b.msg->Caption();
      noShown = b.NoButton->Visible();
      c.answer(b);
    };
    EXPECT_EQ(askYesNo("Exit system?", owner.get()), c.expected) << c.name;
    EXPECT_EQ(text, "Exit system?") << c.name;
    EXPECT_TRUE(noShown) << c.name;
  }
  EXPECT_EQ(owner->ComponentCount(), 0) << "every box is destroyed after use";
}

TEST_F(YesNoFormTest, ANoticeHasOneButtonThatEveryKeyAndTheCloseBoxAnswer) {
  const std::function<void(TYesNoForm&)> answers[] = {
      [](TYesNoForm& b) { Key(b, Qt::Key_F10); },
      [](TYesNoForm& b) { Key(b, Qt::Key_F12); },
      [](TYesNoForm& b) { CloseBox(b); },
  };
  for (const auto& answer : answers) {
    seen = nullptr;
    onBox = [&](TYesNoForm& b) {
      EXPECT_EQ(b.msg->Caption(), "Fail to open database file.");
      EXPECT_FALSE(b.NoButton->Visible());
      EXPECT_EQ(b.YesButton->Left(), 200);
      // The caption's bytes are the Big5 word for OK; the window shows the word.
      EXPECT_EQ(b.YesButton->Caption(), "\xBD\x54\xA9\x77");
      auto* button = qobject_cast<QPushButton*>(b.YesButton->Handle());
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), QString::fromUtf8("\xE7\xA2\xBA\xE5\xAE\x9A"));
      answer(b);
    };
    showMessage("Fail to open database file.", owner.get());
    EXPECT_NE(seen, nullptr);
  }
  EXPECT_EQ(owner->ComponentCount(), 0);
}

TEST_F(YesNoFormTest, TheBoxIsTheSmallCentredWindowWithAFixedSizeText) {
  TYesNoForm box(owner.get());
  EXPECT_EQ(box.Caption(), "Message Box");
  EXPECT_EQ(box.Width(), 524);
  EXPECT_EQ(box.Height(), 162);
  EXPECT_EQ(box.Position(), poDesktopCenter);
  EXPECT_EQ(box.YesButton->Left(), 141);
  EXPECT_EQ(box.NoButton->Left(), 277);
  EXPECT_EQ(box.YesButton->Caption(), "&Yes F10");
  EXPECT_EQ(box.NoButton->Caption(), "&No F12");
  // A long text is cut by the label's fixed size rather than growing the box.
  box.msg->SetCaption(AnsiString(600, 'x'));
  EXPECT_EQ(box.msg->Width(), 489);
  EXPECT_EQ(box.msg->Height(), 41);
  EXPECT_TRUE(box.msg->WordWrap());
  EXPECT_EQ(box.msg->Alignment(), taCenter);
}

TEST_F(YesNoFormTest, Screenshot) {
  onBox = [](TYesNoForm& b) {
    QPixmap shot = b.Handle()->grab();
    shot.save(QString::fromStdString(std::string(VEX_APP_TEST_OUTPUT) + "/notice.png"));
    b.YesButton->Click();
  };
  showMessage("The database has been opened.", owner.get());
  EXPECT_NE(seen, nullptr);
}

}  // namespace
