// The application's windows as a window manager sees them: a notice, error or
// yes/no box is transient for the window that opened it and cannot be
// minimised (one that is comes back at once, and one hidden comes back when
// its owner is activated); the main window cannot be made smaller than its
// controls need.
// The engine's headers come before Qt's, whose macros clash with their names.
#include "app/mainform.h"
// (separate block)
#include <QTimer>
#include <QWindow>

#include "app/messagebroadcastform.h"
#include "app/yesnoform.h"
#include "apptest.h"
#include "tests/platform/winput.h"

namespace {

// Acts once on the first modal form of type T that shows.
template <class T>
class OnModal {
 public:
  explicit OnModal(std::function<void(T&)> act) : act_(std::move(act)) {
    timer_.SetInterval(5);
    timer_.SetOnTimer([this](TObject*) {
      auto* form = dynamic_cast<T*>(Application->ModalForm());
      if (!form || form == done_ || !form->Handle()->isVisible() || form->ModalResult() != mrNone) return;
      done_ = form;
      act_(*form);
    });
    timer_.SetEnabled(true);
  }

 private:
  std::function<void(T&)> act_;
  TTimer timer_{nullptr};
  T* done_ = nullptr;
};

class DesktopWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  apptest::WorkingDirectory dir;
};

struct BoxSeen {
  QWindow* transientParent = nullptr;
  bool minimiseButton = true;
  bool backAfterMinimise = false;
  bool backAfterOwnerActivated = false;
};

// Looks at the box, minimises it, hides it as a window manager may, activates
// its owner, then answers it with the key.
void Inspect(TForm& box, TForm& owner, BoxSeen& seen, Qt::Key answer) {
  QWidget* w = box.Handle();
  seen.transientParent = w->windowHandle()->transientParent();
  seen.minimiseButton = w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint);
  w->showMinimized();
  seen.backAfterMinimise = winput::Wait([&] { return !w->isMinimized() && w->isVisible(); });
  w->hide();
  winput::Activate(owner.Handle());
  seen.backAfterOwnerActivated = winput::Wait([&] { return w->isVisible() && !w->isMinimized(); });
  winput::Activate(w);
  winput::Key(w, answer);
}

TEST_F(DesktopWindows, BoxesAreTransientForTheWindowThatOpenedThemAndCannotBeLost) {
  TForm first(nullptr);
  first.SetBounds(0, 0, 300, 200);
  ASSERT_TRUE(winput::Activate(first.Handle()));

  // A notice and a question owned by a window.
  for (bool question : {false, true}) {
    BoxSeen seen;
    OnModal<TYesNoForm> look([&](TYesNoForm& box) { Inspect(box, first, seen, Qt::Key_F10); });
    if (question)
      EXPECT_TRUE(askYesNo("Exit system?", &first));
    else
      showMessage("Please login the ICQ server first.", &first);
    EXPECT_EQ(seen.transientParent, first.Handle()->windowHandle()) << question;
    EXPECT_FALSE(seen.minimiseButton) << question;
    EXPECT_TRUE(seen.backAfterMinimise) << question;
    EXPECT_TRUE(seen.backAfterOwnerActivated) << question;
  }

  // An error raised in a modal dialog: its box has no owner and belongs to
  // the dialog it came up over, not to the window under that.
  auto main = std::make_unique<TMainForm>(nullptr);
  Application->OnException = nullptr;
  TMessageBroadcastForm dialog(&first);
  dialog.input->SetText("Hello");
  dialog.delay->SetText("abc");
  BoxSeen seen;
  OnModal<TForm> error([&](TForm& box) {
    if (box.Name() == "MessageBox") Inspect(box, dialog, seen, Qt::Key_Return);
  });
  OnModal<TMessageBroadcastForm> operate([&](TMessageBroadcastForm& f) {
    // Typed once this handler has returned, as an operator's key comes.
    QTimer::singleShot(0, f.Handle(), [&f] {
      winput::Activate(f.Handle());
      winput::Key(f.delay->Handle(), Qt::Key_F4);
      f.closeAction->Execute();
    });
  });
  dialog.ShowModal();
  EXPECT_EQ(seen.transientParent, dialog.Handle()->windowHandle());
  EXPECT_FALSE(seen.minimiseButton);
  EXPECT_TRUE(seen.backAfterMinimise);
  EXPECT_TRUE(seen.backAfterOwnerActivated);
}

// Made as small as the window manager would let it: every action button and
// the list's own controls stay whole inside the window.
TEST_F(DesktopWindows, TheMainWindowKeepsRoomForItsControls) {
  auto main = std::make_unique<TMainForm>(nullptr);
  main->OnShow = nullptr;  // no database and no log-in: the layout alone
  main->SetVisible(true);
  QWidget* w = main->Handle();
  ASSERT_TRUE(winput::Activate(w));
  w->resize(400, 300);
  winput::Pump();
  main->Realign();
  winput::Pump();
  EXPECT_GT(w->width(), 400);
  EXPECT_EQ(w->windowHandle()->minimumSize(), w->minimumSize());
  const QRect inside = w->rect();
  for (TControl* c : std::initializer_list<TControl*>{
           main->loginButton, main->searchButton, main->messageButton, main->infoButton, main->helpButton,
           main->exitButton, main->totalList, main->refreshList, main->playSound}) {
    const QWidget* h = c->Handle();
    const QRect r(h->mapTo(w, QPoint(0, 0)), h->size());
    EXPECT_TRUE(inside.contains(r)) << c->Name() << " at " << r.x() << "," << r.y() << " " << r.width() << "x"
                                    << r.height() << " in " << inside.width() << "x" << inside.height();
  }
  // The grid keeps a few rows and the status bar stays below it.
  const QRect grid(main->grid->Handle()->mapTo(w, QPoint(0, 0)), main->grid->Handle()->size());
  EXPECT_GE(grid.height(), 3 * main->grid->DefaultRowHeight());
  EXPECT_TRUE(inside.contains(grid));
}

}  // namespace
