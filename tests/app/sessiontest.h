// What the tests of logging in and messaging share: a local OSCAR server with
// two accounts, the main window pointed at it in a temporary working
// directory, and a driver that plays the operator in a modal dialog.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "apptest.h"
#include "tests/servers/local_server.h"

namespace apptest {

inline constexpr uint32_t kOperator = 100001;
inline constexpr uint32_t kPeer = 100002;
inline constexpr const char kOperatorPassword[] = "annpass";
inline constexpr const char kPeerPassword[] = "bobpass";

// Acts in every dialog of type T that becomes modal and has no result yet.
// The action is expected to close the dialog; while it has not, it is called
// again at the next check.
template <class T>
class DialogDriver {
 public:
  explicit DialogDriver(std::function<void(T&)> act) : act_(std::move(act)) {
    timer_ = std::make_unique<TTimer>(nullptr);
    timer_->SetInterval(5);
    timer_->SetOnTimer([this](TObject*) {
      auto* form = dynamic_cast<T*>(Application->ModalForm());
      if (form == nullptr || form->ModalResult() != mrNone) return;
      ++seen;
      act_(*form);
    });
    timer_->SetEnabled(true);
  }
  int seen = 0;

 private:
  std::function<void(T&)> act_;
  std::unique_ptr<TTimer> timer_;
};

class SessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  SessionTest();
  void TearDown() override;

  static oscartest::LocalServerOptions ServerOptions();
  // Creates the main window pointed at the local server and shows it, as the
  // program does at start.
  TMainForm& Start();
  // Exits answering "Exit system?" with Yes and ends the "process".
  void Exit();
  // Logs in through the login dialog (F2) and waits for the login to be reported.
  void LogInThroughDialog(const std::string& icqno = std::to_string(kOperator),
                          const std::string& password = kOperatorPassword);
  // Fills in and confirms the login dialog (F2) without waiting for anything.
  void LogInThroughDialogOnly(const std::string& icqno, const std::string& password);
  // Presses a key on the main window as the operator would.
  bool Press(uint16_t key);
  bool LogHas(const std::string& text) const;
  std::vector<std::string> LogLines() const;
  // Selects the rows top to bottom of the user list, as a drag would.
  void Select(int top, int bottom) { form->grid->SetSelection(TGridRect{0, top, 6, bottom}); }
  // The texts the server accepted from the operator, in the order it took them.
  std::vector<std::string> DeliveredTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : server.Messages())
      if (m.from == kOperator) texts.push_back(m.text);
    return texts;
  }
  // Exceptions that reached the application object, as it would show them.
  std::vector<std::string> shownErrors;

  oscartest::LocalServer server;
  WorkingDirectory dir;
  std::unique_ptr<TMainForm> form;
};

}  // namespace apptest
