/*
 * Implements the shared session fixture. Each test gets a local OSCAR server holding the operator
 * and peer accounts, and Start builds the main window aimed at that server's login port. Logging
 * in goes through the F2 shortcut, with a DialogDriver filling in the modal login dialog; it then
 * waits until both the window's log and the server report the session. TearDown destroys the form
 * before it closes the database and removes its shared objects, and it unhooks the exception
 * handler set in the constructor.
 */
#include "sessiontest.h"

#include "app/icqloginform.h"
#include "app/schema.h"
#include "testdb.h"

namespace apptest {

void SessionTest::SetUpTestSuite() {
  EnsureHeadlessApplication();
}

oscartest::LocalServerOptions SessionTest::ServerOptions() {
  oscartest::LocalServerOptions o;
  o.accounts = {{kOperator, kOperatorPassword, "ann"}, {kPeer, kPeerPassword, "bob"}};
  o.directory_size = 200;
  // A log callback that drops every line, so the server prints nothing while the tests run.
  o.log = [](const std::string&) {};
  return o;
}

SessionTest::SessionTest() : server(ServerOptions()) {
  // Exceptions are recorded instead of shown, so a test can assert on shownErrors.
  Application->OnException = [this](TObject*, const Exception& e) { shownErrors.push_back(e.Message()); };
}

void SessionTest::TearDown() {
  form.reset();
  if (db.isOpen()) db.close();
  RemoveSharedObjects();
  Application->OnException = nullptr;
}

TMainForm& SessionTest::Start() {
  form = std::make_unique<TMainForm>(nullptr);
  form->ICQClient1->SetICQServer("127.0.0.1");
  form->ICQClient1->SetICQPort(server.LoginPort());
  form->Show();
  return *form;
}

void SessionTest::Exit() {
  BoxAnswerer answers({true});
  form->Close();
  EXPECT_EQ(answers.texts, std::vector<std::string>{"Exit system?"});
  form.reset();
  if (db.isOpen()) db.close();
}

void SessionTest::LogInThroughDialogOnly(const std::string& icqno, const std::string& password) {
  DialogDriver<TICQLoginForm> operatorAt([&](TICQLoginForm& dialog) {
    dialog.icqno->SetText(icqno);
    dialog.password->SetText(password);
    dialog.login->Click();
  });
  // The driver acts while the dialog is modal, so by the time Press returns it must have filled
  // the dialog exactly once.
  ASSERT_TRUE(Press(VK_F2));
  ASSERT_EQ(operatorAt.seen, 1);
}

void SessionTest::LogInThroughDialog(const std::string& icqno, const std::string& password) {
  LogInThroughDialogOnly(icqno, password);
  ASSERT_TRUE(WaitUntil([&] {
    return form->ICQClient1->LoggedIn() && LogHas("ICQ Server connected successfully.");
  })) << form->log->Text();
  // Others reach the operator once the server counts the session ready.
  const uint32_t uin = uint32_t(std::stoul(icqno));
  ASSERT_TRUE(apptest::WaitUntil([&] { return server.IsOnline(uin); }));
}

bool SessionTest::Press(uint16_t key) {
  return form->IsShortCut(ShortCut(key, TShiftState{}));
}

std::vector<std::string> SessionTest::LogLines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < form->log->Lines()->Count(); i++) lines.push_back(form->log->Lines()->Strings(i));
  return lines;
}

bool SessionTest::LogHas(const std::string& text) const {
  for (const std::string& line : LogLines())
    if (line == text) return true;
  return false;
}

}  // namespace apptest
