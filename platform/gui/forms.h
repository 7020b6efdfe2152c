// Forms and the application object. A form is a top-level window with the
// class library's close protocol (OnCloseQuery may veto, OnClose chooses what
// closing does) and modal showing: ShowModal runs a nested loop, in which
// posted calls, Synchronize requests and timers keep running, until the form
// gets a modal result. The application object owns the Qt application, runs
// the platform event loop on Qt and shows exceptions that escape handlers.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/controls.h"

class QEventLoop;
namespace gui {
class FormWidgetAccess;
}
class QApplication;

enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState value);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  // A dialog or single border keeps the shown window at its size, and a
  // dialog or tool window shows only the close button.
  void SetBorderStyle(TFormBorderStyle value);
  // The smallest client area the window can be sized to (a fixed border
  // keeps its size anyway).
  void SetMinClientSize(int width, int height);
  int MinClientWidth() const { return minWidth_; }
  int MinClientHeight() const { return minHeight_; }
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }

  void SetVisible(bool value) override;
  // Asks OnCloseQuery and OnClose; a modal form gets the modal result mrCancel instead.
  void Close();
  // Shows the form and runs a nested loop until it has a modal result, which
  // it returns (1 OK, 2 Cancel, ...). Closing the window gives mrCancel.
  // The window is transient for the one that opened it (its owner's form,
  // else the modal or active window under it), cannot be minimised, and comes
  // back when a window under it is activated after the window manager hid it.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  // Setting a result other than mrNone ends a running ShowModal.
  void SetModalResult(TModalResult value);
  bool Modal() const { return modalLoop_ != nullptr; }
  // Frees the form once the handler that asked for it has returned.
  void Release();
  virtual bool CloseQuery();
  // Runs an action list's action bound to the shortcut; true when one ran.
  virtual bool IsShortCut(TShortCut shortCut);
  TWinControl* ActiveControl() const;
  void SetActiveControl(TWinControl* control);
  // A Return or Escape that the focused control left alone: Return presses
  // the focused button, else the default button; Escape presses the cancel
  // button. True when a button was pressed.
  virtual bool DialogKey(uint16_t Key, TShiftState Shift);

  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  std::function<void(TObject* Sender)> OnShow;
  std::function<void(TObject* Sender)> OnHide;
  std::function<void(TObject* Sender)> OnDestroy;

 protected:
  void TextChanged() override;
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);

 private:
  friend class gui::FormWidgetAccess;
  void CloseModal();
  void PlaceOnShow();
  void ApplyBorderStyle(bool showing);
  // A border the user cannot drag: the window keeps the size it shows with.
  bool FixedBorder() const {
    return borderStyle_ == bsDialog || borderStyle_ == bsSingle || borderStyle_ == bsToolWindow;
  }
  void WindowCloseRequested();
  void WindowStateChanged();
  void WindowActivated();
  void BringBack();

  TPosition position_ = poDesigned;
  TWindowState windowState_ = wsNormal;
  TFormBorderStyle borderStyle_ = bsSizeable;
  bool keyPreview_ = false;
  TModalResult modalResult_ = mrNone;
  QEventLoop* modalLoop_ = nullptr;
  bool showing_ = false;
  TCustomForm* transientFor_ = nullptr;
  int minWidth_ = 0;
  int minHeight_ = 0;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

class TApplication : public TComponent {
 public:
  // Creates the Qt application when there is none yet, installs the Qt
  // backend of the platform event loop and becomes the global Application.
  TApplication();
  ~TApplication() override;

  void Initialize() {}
  // Creates a form owned by the application; the first one becomes the main form.
  template <typename T>
  void CreateForm(T*& reference) {
    reference = new T(this);
    if (!mainForm_) mainForm_ = reference;
  }
  TCustomForm* MainForm() const { return mainForm_; }
  void SetMainForm(TCustomForm* form) { mainForm_ = form; }
  // Shows the main form and runs the loop until Terminate (the main form's closing).
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();
  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& value) { title_ = value; }

  // Shows the exception being handled (from inside a catch block): through
  // OnException when set, otherwise in a notice box. Never throws.
  void HandleException(TObject* Sender);
  void HandleException(std::exception_ptr error);
  // The notice box with the exception's message, titled with Title.
  void ShowException(const Exception& E);
  TExceptionEvent OnException;

  // Puts the Qt backend of the event loop and the exception display in place
  // again (after a component replaced them).
  void InstallHooks();

  // The innermost form running ShowModal, or nullptr.
  TCustomForm* ModalForm() const { return modalStack_.empty() ? nullptr : modalStack_.back(); }

 private:
  friend class TCustomForm;
  std::unique_ptr<QApplication> ownedQt_;
  TCustomForm* mainForm_ = nullptr;
  bool terminated_ = false;
  AnsiString title_;
  std::vector<TCustomForm*> modalStack_;
  std::unique_ptr<QObject> keyFilter_;
};

// The process's application object (set by the TApplication constructor).
extern TApplication* Application;
// Makes sure an application object exists with its hooks in place (tests and
// tools call this first).
TApplication* EnsureApplication();
