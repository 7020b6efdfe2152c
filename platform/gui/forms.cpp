// Forms and the application object on Qt. Modal showing runs a QEventLoop, so
// everything the platform loop dispatches through Qt (socket events handed over
// by Synchronize, posted calls, timers) still arrives while a dialog is open.
#include "platform/gui/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "platform/core/eventloop.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/qtext.h"
#include "platform/gui/qtloop.h"
#include "platform/gui/stdctrls.h"

TApplication* Application = nullptr;

namespace gui {

namespace {

std::set<TCustomForm*>& LiveForms() {
  static std::set<TCustomForm*> forms;
  return forms;
}

// True when a key event delivered to w is only passing on from a focused child:
// the focused control has already seen it, and a key is seen once.
bool IsPropagatedKey(QObject* receiver) {
  auto* w = qobject_cast<QWidget*>(receiver);
  QWidget* focus = QApplication::focusWidget();
  return w && focus && focus != w && w->isAncestorOf(focus);
}

}  // namespace

class FormWidgetAccess {
 public:
  static void CloseRequested(TCustomForm* form) { form->WindowCloseRequested(); }
  static void StateChanged(TCustomForm* form) { form->WindowStateChanged(); }
  static void Activated(TCustomForm* form) { form->WindowActivated(); }
};

namespace {

// A multi-line editor takes Return as a new line and Escape as its own, so
// that neither ends the dialog with what was typed.
bool FocusWantsDialogKeys() {
  QWidget* focus = QApplication::focusWidget();
  for (QWidget* w = focus; w; w = w->parentWidget()) {
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) return true;
    if (w->isWindow()) break;
  }
  return false;
}

}  // namespace

class FormWidget : public QWidget {
 public:
  explicit FormWidget(TCustomForm* form) : QWidget(nullptr, Qt::Window), form_(form) {
    setAutoFillBackground(true);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Closing is the form's decision (OnCloseQuery, OnClose, modal result).
    event->ignore();
    TCustomForm* form = form_;
    Guarded([form] { FormWidgetAccess::CloseRequested(form); });
  }

  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    TCustomForm* form = form_;
    if (event->type() == QEvent::WindowStateChange) {
      Guarded([form] { FormWidgetAccess::StateChanged(form); });
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
      Guarded([form] { FormWidgetAccess::Activated(form); });
    }
  }

  // Keys reach the window only when the focused control and its handlers
  // let them pass (an edit lets Return pass, a memo keeps it).
  void keyPressEvent(QKeyEvent* event) override {
    const int k = event->key();
    if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) && !FocusWantsDialogKeys()) {
      TCustomForm* form = form_;
      const uint16_t key = VirtualKeyFromQt(k);
      const TShiftState shift = ShiftFromQt(event->modifiers(), Qt::NoButton);
      bool pressed = false;
      Guarded([&] { pressed = form->DialogKey(key, shift); });
      if (pressed) {
        event->accept();
        return;
      }
    }
    QWidget::keyPressEvent(event);
  }

 private:
  TCustomForm* form_;
};

// Form shortcuts come before the focused control sees the key, as the class
// library's forms do it.
class ShortcutFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || IsPropagatedKey(watched))
      return false;
    auto* e = static_cast<QKeyEvent*>(event);
    uint16_t key = VirtualKeyFromQt(e->key());
    if (key == 0 || key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) return false;
    TControl* control = ControlOf(watched);
    if (!control) return false;
    TCustomForm* form = dynamic_cast<TCustomForm*>(control);
    if (!form) form = GetParentForm(control);
    if (!form) return false;
    return form->IsShortCut(ShortCut(key, ShiftFromQt(e->modifiers(), Qt::NoButton)));
  }
};

}  // namespace gui

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  gui::LiveForms().insert(this);
  SetVisibleFlagOnly(false);
  SetWidget(new gui::FormWidget(this));
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  gui::LiveForms().erase(this);
  if (OnDestroy) gui::Guarded([this] { OnDestroy(this); });
  if (modalLoop_) modalLoop_->quit();
  if (Application) {
    auto& stack = Application->modalStack_;
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    if (Application->mainForm_ == this) Application->mainForm_ = nullptr;
  }
  // The controls go while the form's widget still holds theirs.
  DestroyComponents();
}

void TCustomForm::TextChanged() {
  if (Handle()) Handle()->setWindowTitle(gui::ToQ(text_));
}

void TCustomForm::SetWindowState(TWindowState value) {
  windowState_ = value;
  if (!Handle() || !Visible()) return;
  if (value == wsMaximized) {
    Handle()->showMaximized();
  } else if (value == wsMinimized) {
    Handle()->showMinimized();
  } else {
    Handle()->showNormal();
  }
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  borderStyle_ = value;
}

// Applied as the window is shown: the size is fixed only while it shows, so
// that the program may still size a hidden form.
void TCustomForm::ApplyBorderStyle(bool showing) {
  QWidget* w = Handle();
  Qt::WindowFlags flags = Qt::Window;
  switch (borderStyle_) {
    case bsNone:
      flags |= Qt::FramelessWindowHint;
      break;
    case bsDialog:
    case bsToolWindow:
    case bsSizeToolWin:
      flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
              Qt::WindowCloseButtonHint;
      break;
    case bsSingle:
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
      break;
    case bsSizeable:
      break;
  }
  if (w->windowFlags() != flags) w->setWindowFlags(flags);
  const bool fixed = FixedBorder();
  if (fixed && showing) {
    w->setFixedSize(Width(), Height());
  } else {
    w->setMinimumSize(minWidth_, minHeight_);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TCustomForm::SetMinClientSize(int width, int height) {
  minWidth_ = std::max(width, 0);
  minHeight_ = std::max(height, 0);
  const bool fixed = FixedBorder();
  if (Handle() && !(fixed && Handle()->isVisible())) Handle()->setMinimumSize(minWidth_, minHeight_);
}

void TCustomForm::PlaceOnShow() {
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  TCustomForm* around = nullptr;
  if (position_ == poMainFormCenter || position_ == poOwnerFormCenter) {
    around = position_ == poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
    if (!around && Application) around = Application->MainForm();
    if (around == this || (around && !around->Visible())) around = nullptr;
  }
  if (around) area = QRect(around->Left(), around->Top(), around->Width(), around->Height());
  if (around || position_ == poScreenCenter || position_ == poDesktopCenter) {
    SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(),
              Height());
  }
}

void TCustomForm::SetVisible(bool value) {
  if (value == Visible() && value == showing_) return;
  if (value) {
    PlaceOnShow();
    if (!Handle()->isVisible()) ApplyBorderStyle(true);
    // After the border style, which may make the window anew.
    if (transientFor_ && gui::LiveForms().count(transientFor_) && transientFor_->Handle()) {
      Handle()->winId();
      transientFor_->Handle()->winId();
      Handle()->windowHandle()->setTransientParent(transientFor_->Handle()->windowHandle());
    }
    SetVisibleFlagOnly(true);
    showing_ = true;
    gui::Guarded([this] { DoShow(); });
    // OnShow may have closed the form again.
    if (!Visible() || !gui::LiveForms().count(this)) return;
    if (windowState_ == wsMaximized) {
      Handle()->showMaximized();
    } else if (windowState_ == wsMinimized) {
      Handle()->showMinimized();
    } else {
      Handle()->show();
    }
    Realign();
  } else {
    SetVisibleFlagOnly(false);
    showing_ = false;
    if (Handle()) {
      Handle()->hide();
      ApplyBorderStyle(false);
    }
    gui::Guarded([this] { DoHide(); });
  }
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::Close() {
  if (modalLoop_) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application && Application->MainForm() == this) {
    Hide();
    Application->Terminate();
  } else if (action == caHide) {
    Hide();
  } else if (action == caMinimize) {
    SetWindowState(wsMinimized);
  } else {
    Release();
  }
}

void TCustomForm::WindowCloseRequested() {
  Close();
}

void TCustomForm::Release() {
  Hide();
  TCustomForm* self = this;
  PostCall([self] {
    if (gui::LiveForms().count(self)) delete self;
  });
}

void TCustomForm::SetModalResult(TModalResult value) {
  modalResult_ = value;
  if (value != mrNone && modalLoop_) modalLoop_->quit();
}

void TCustomForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    DoClose(action);
  }
  if (action == caNone) modalResult_ = mrNone;
}

namespace {

// The window a modal box belongs to: its owner's form while that shows, else
// the modal form it comes up over, else the active window, else the main one.
TCustomForm* OpenerOf(TCustomForm* box) {
  auto shown = [box](TCustomForm* f) {
    return f && f != box && gui::LiveForms().count(f) && f->Handle() && f->Handle()->isVisible();
  };
  TCustomForm* owner = dynamic_cast<TCustomForm*>(box->Owner());
  if (!owner)
    if (auto* control = dynamic_cast<TControl*>(box->Owner())) owner = GetParentForm(control);
  if (shown(owner)) return owner;
  if (shown(Application->ModalForm())) return Application->ModalForm();
  if (QWidget* active = QApplication::activeWindow()) {
    auto* form = dynamic_cast<TCustomForm*>(gui::ControlOf(active));
    if (shown(form)) return form;
  }
  return shown(Application->MainForm()) ? Application->MainForm() : nullptr;
}

}  // namespace

void TCustomForm::WindowStateChanged() {
  // A modal window cannot be minimised: nothing would bring it back, and the
  // windows under it stay blocked.
  if (!modalLoop_ || !Handle()->isMinimized()) return;
  TCustomForm* self = this;
  PostCall([self] {
    if (gui::LiveForms().count(self) && self->modalLoop_) self->BringBack();
  });
}

void TCustomForm::WindowActivated() {
  // A box the window manager hid comes back when a window under it is activated.
  TCustomForm* top = Application ? Application->ModalForm() : nullptr;
  if (!top || top == this || !top->Handle() || !top->showing_) return;
  if (top->Handle()->isMinimized() || !top->Handle()->isVisible()) top->BringBack();
}

void TCustomForm::BringBack() {
  QWidget* w = Handle();
  w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  w->activateWindow();
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modalLoop_) throw EInvalidOperation("Cannot make a visible window modal");
  if (!Application) EnsureApplication();
  transientFor_ = OpenerOf(this);
  QEventLoop loop;
  modalLoop_ = &loop;
  modalResult_ = mrNone;
  Application->modalStack_.push_back(this);
  Handle()->setWindowModality(Qt::ApplicationModal);
  TCustomForm* self = this;
  auto alive = [self] { return gui::LiveForms().count(self) != 0; };
  try {
    Show();
    while (alive()) {
      if (modalResult_ == mrNone && !Application->Terminated()) loop.exec();
      if (!alive()) break;
      if (Application->Terminated()) modalResult_ = mrCancel;
      if (modalResult_ != mrNone) {
        gui::Guarded([this] { CloseModal(); });
        if (modalResult_ != mrNone) break;
      }
    }
  } catch (...) {
    if (alive()) {
      modalLoop_ = nullptr;
      transientFor_ = nullptr;
      Handle()->setWindowModality(Qt::NonModal);
      auto& stack = Application->modalStack_;
      stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    }
    throw;
  }
  if (!alive()) return mrCancel;
  modalLoop_ = nullptr;
  transientFor_ = nullptr;
  auto& stack = Application->modalStack_;
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
  Hide();
  Handle()->setWindowModality(Qt::NonModal);
  return modalResult_;
}

bool TCustomForm::IsShortCut(TShortCut shortCut) {
  for (int i = 0; i < ComponentCount(); ++i) {
    if (auto* list = dynamic_cast<TActionList*>(Components(i)))
      if (list->IsShortCut(shortCut)) return true;
  }
  return false;
}

TWinControl* TCustomForm::ActiveControl() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !Handle() || !Handle()->isAncestorOf(focus)) return nullptr;
  return dynamic_cast<TWinControl*>(gui::ControlOf(focus));
}

void TCustomForm::SetActiveControl(TWinControl* control) {
  if (control) control->SetFocus();
}

namespace {

bool Pressable(const TButton* b) {
  return b->Handle() && b->Handle()->isVisible() && b->Handle()->isEnabled();
}

// The first pressable button of the form's controls (depth first, in the
// order they were placed) that the test picks.
TButton* FindButton(const TWinControl* parent, const std::function<bool(const TButton*)>& test) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (auto* b = dynamic_cast<TButton*>(c)) {
      if (Pressable(b) && test(b)) return b;
    } else if (auto* w = dynamic_cast<TWinControl*>(c)) {
      if (TButton* found = FindButton(w, test)) return found;
    }
  }
  return nullptr;
}

}  // namespace

bool TCustomForm::DialogKey(uint16_t Key, TShiftState Shift) {
  // Only the plain key: Ctrl+Return and the like belong to the shortcuts.
  if (!(Shift * TShiftState{ssShift, ssCtrl, ssAlt}).empty()) return false;
  TButton* button = nullptr;
  if (Key == VK_RETURN) {
    button = dynamic_cast<TButton*>(ActiveControl());
    if (button && !Pressable(button)) button = nullptr;
    if (!button) button = FindButton(this, [](const TButton* b) { return b->Default(); });
  } else if (Key == VK_ESCAPE) {
    button = FindButton(this, [](const TButton* b) { return b->Cancel(); });
  }
  if (!button) return false;
  button->Click();
  return true;
}

TApplication* EnsureApplication() {
  if (!Application) {
    // Lives until the process ends and is never destroyed: at exit Qt's own
    // globals may already be gone, and a Qt application torn down after them crashes.
    static TApplication* processApplication = std::make_unique<TApplication>().release();
    (void)processApplication;
  } else {
    Application->InstallHooks();
  }
  return Application;
}

namespace {

// The running program's file name, as the class library names its
// application by default; Qt takes its application name from it too.
char* ProgramName() {
  static std::string name = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return !ec && !exe.filename().empty() ? exe.filename().string() : std::string("program");
  }();
  return name.data();
}

int qtArgc = 1;
char* qtArgv[] = {nullptr, nullptr};

}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
  if (!QApplication::instance()) {
    qtArgv[0] = ProgramName();
    ownedQt_ = std::make_unique<QApplication>(qtArgc, qtArgv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  gui::RegisterExtraFonts();
  Application = this;
  InitMainThread();
  InstallHooks();
  keyFilter_ = std::make_unique<gui::ShortcutFilter>();
  QApplication::instance()->installEventFilter(keyFilter_.get());
  title_ = gui::FromQ(QCoreApplication::applicationName());
}

void TApplication::InstallHooks() {
  gui::InstallQtEventLoop(true);
  SetExceptionHook([](std::exception_ptr error) {
    if (Application) Application->HandleException(error);
  });
}

TApplication::~TApplication() {
  DestroyComponents();
  if (QApplication::instance()) QApplication::instance()->removeEventFilter(keyFilter_.get());
  SetExceptionHook(nullptr);
  gui::RemoveQtEventLoop();
  if (Application == this) Application = nullptr;
  ownedQt_.reset();
}

void TApplication::Run() {
  if (mainForm_ && !terminated_) mainForm_->Show();
  if (!terminated_) QApplication::exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  for (TCustomForm* f : modalStack_) f->SetModalResult(mrCancel);
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() {
  ProcessEvents();
}

void TApplication::HandleException(TObject* Sender) {
  (void)Sender;
  HandleException(std::current_exception());
}

void TApplication::HandleException(std::exception_ptr error) {
  if (!error) return;
  Exception shown("");
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    shown = e;
  } catch (const std::exception& e) {
    shown = Exception(e.what());
  } catch (...) {
    shown = Exception("Unknown exception");
  }
  try {
    if (OnException) {
      OnException(this, shown);
    } else {
      ShowException(shown);
    }
  } catch (...) {
    // The display of an error must not raise one of its own into the loop.
  }
}

void TApplication::ShowException(const Exception& E) {
  AnsiString msg = E.Message();
  // The class library ends the shown text with a full stop.
  if (!msg.empty() && static_cast<unsigned char>(msg.back()) > '.') msg += '.';
  gui::ShowNotice(title_, msg);
}
