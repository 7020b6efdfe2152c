// Logging in from the main window against the local OSCAR server: the login
// dialog, the stored pair, the connection events and the actions they switch.
// The engine's headers come before Qt's, whose macros clash with their names.
#include "app/records.h"
#include "app/schema.h"
// (separate block)
#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <algorithm>

#include "app/icqloginform.h"
#include "sessiontest.h"
#include "tests/icq/loopback.h"
#include "tests/servers/proxy_server.h"
#include "tests/servers/script_server.h"

namespace {

using apptest::BoxAnswerer;
using apptest::DialogDriver;
using apptest::kOperator;
using apptest::kOperatorPassword;

struct StoredLogin {
  int32_t icqno = 0;
  std::string password;
};

StoredLogin ReadLogin() {
  Setting s;
  AnsiString password;
  EXPECT_TRUE(app::readSetting(s, password));
  app::commit();
  return {s.icqno, password};
}

// Sends a Return key press straight to the edit's widget; sendEvent delivers it synchronously, so
// the dialog has handled the key before this returns.
void PressEnterIn(TEdit* edit) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(edit->Handle(), &press);
}

// Checks the three actions that need a session against enabled; the login action is expected on in
// both states, since F2 is how a new session starts.
void ExpectSessionActions(TMainForm& f, bool enabled) {
  EXPECT_EQ(f.searchAction->Enabled(), enabled);
  EXPECT_EQ(f.sendMessageAction->Enabled(), enabled);
  EXPECT_EQ(f.infoAction->Enabled(), enabled);
  EXPECT_TRUE(f.loginAction->Enabled());
}

class LoginTest : public apptest::SessionTest {
 protected:
  // Logs in through the dialog; the log-in fails with Text in the notice box,
  // the failure logged once and the actions off.
  void ExpectLogInRefusedWith(const std::string& Text) {
    // Records the text of every notice box that comes up, so the refused log-in does not stop on a
    // modal box and the text can be compared.
    BoxAnswerer boxes;
    LogInThroughDialogOnly(std::to_string(kOperator), kOperatorPassword);
    // The failure line and the box are both waited for, because the refusal arrives through the
    // connection's events after the dialog has closed.
    ASSERT_TRUE(apptest::WaitUntil([&] {
      return LogHas("Fail to connect ICQ Server, please connect again.");
    })) << form->log->Text();
    ASSERT_TRUE(apptest::WaitUntil([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{Text});
    // The whole log must be exactly these four lines: a blank separator before each message, and
    // no success line between them.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"", "Trying to connect ICQ Server...", "",
                                                    "Fail to connect ICQ Server, please connect again."}));
    EXPECT_FALSE(form->ICQClient1->LoggedIn());
    ExpectSessionActions(*form, false);
  }
};

TEST_F(LoginTest, AGoodLoginEnablesTheActionsAndTheStoredPairLogsInAtTheNextStart) {
  TMainForm& f = Start();
  ExpectSessionActions(f, false);
  // Held by pointer so it can be released once its texts are checked, before the stored pair is
  // read.
  auto boxes = std::make_unique<BoxAnswerer>();
  // Starting at "?" tells a dialog that never ran apart from one that showed empty fields.
  std::string shownNumber = "?", shownPassword = "?";
  bool masked = false;
  {
    // Enter in the password box confirms the dialog.
    DialogDriver<TICQLoginForm> operatorAt([&](TICQLoginForm& dialog) {
      shownNumber = dialog.icqno->Text();
      shownPassword = dialog.password->Text();
      masked = dialog.password->PasswordChar() == '*';
      dialog.icqno->SetText(std::to_string(kOperator));
      dialog.password->SetText(kOperatorPassword);
      PressEnterIn(dialog.password);
    });
    // F2 opens the login dialog, and the driver must have acted on it exactly once.
    ASSERT_TRUE(Press(VK_F2));
    EXPECT_EQ(operatorAt.seen, 1);
  }
  EXPECT_EQ(shownNumber, "") << "nothing stored yet";
  EXPECT_EQ(shownPassword, "");
  EXPECT_TRUE(masked);
  // Confirming hands the typed pair to the client before the connection is made.
  EXPECT_EQ(f.ICQClient1->UIN(), kOperator);
  EXPECT_EQ(f.ICQClient1->Password(), kOperatorPassword);
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.ICQClient1->LoggedIn(); }));
  EXPECT_TRUE(apptest::WaitUntil([&] { return server.IsOnline(kOperator); }));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"", "Trying to connect ICQ Server...", "",
                                                  "ICQ Server connected successfully."}));
  ExpectSessionActions(f, true);
  EXPECT_FALSE(f.broadcast->Enabled()) << "nothing queued";
  EXPECT_TRUE(boxes->texts.empty());
  boxes.reset();
  // The pair is stored on a confirmed login; the number is compared as the int32_t that the
  // setting holds.
  StoredLogin stored = ReadLogin();
  EXPECT_EQ(stored.icqno, int32_t(kOperator));
  EXPECT_EQ(stored.password, kOperatorPassword);

  // The dialog shows the stored pair; closing it stores nothing and starts nothing.
  {
    DialogDriver<TICQLoginForm> operatorAt([&](TICQLoginForm& dialog) {
      shownNumber = dialog.icqno->Text();
      shownPassword = dialog.password->Text();
      dialog.icqno->SetText("555");
      dialog.password->SetText("other");
      dialog.cancel->Click();
    });
    ASSERT_TRUE(Press(VK_F2));
    EXPECT_EQ(operatorAt.seen, 1);
  }
  EXPECT_EQ(shownNumber, std::to_string(kOperator));
  EXPECT_EQ(shownPassword, kOperatorPassword);
  stored = ReadLogin();
  EXPECT_EQ(stored.icqno, int32_t(kOperator));
  EXPECT_EQ(stored.password, kOperatorPassword);
  EXPECT_EQ(f.ICQClient1->UIN(), kOperator);
  // The log still holds the four lines of the first login, so cancelling wrote nothing to it.
  EXPECT_EQ(f.log->Lines()->Count(), 4);
  Exit();

  // The next start logs in by itself.
  ASSERT_TRUE(apptest::WaitUntil([&] { return !server.IsOnline(kOperator); }));
  // First waits for the server to drop the old session, so the online state seen after the restart
  // belongs to the new start; this driver then cancels any login dialog that appears, and its seen
  // count of zero shows the stored pair was used without asking.
  DialogDriver<TICQLoginForm> noDialog([](TICQLoginForm& dialog) { dialog.cancel->Click(); });
  TMainForm& again = Start();
  // No key is pressed here: the stored pair alone has to bring both the client state and the
  // success line.
  ASSERT_TRUE(apptest::WaitUntil(
      [&] { return again.ICQClient1->LoggedIn() && LogHas("ICQ Server connected successfully."); }));
  EXPECT_EQ(noDialog.seen, 0);
  ExpectSessionActions(again, true);
}

TEST_F(LoginTest, ABadPasswordIsShownAndTheFailureLogged) {
  TMainForm& f = Start();
  BoxAnswerer boxes;
  // A pair the server rejects: the box carries the server's reason, not a general text.
  LogInThroughDialogOnly(std::to_string(kOperator), "wrong");
  ASSERT_TRUE(apptest::WaitUntil([&] { return LogHas("Fail to connect ICQ Server, please connect again."); }))
      << f.log->Text();
  ASSERT_TRUE(apptest::WaitUntil([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Bad password"});
  EXPECT_FALSE(LogHas("ICQ Server connected successfully."));
  EXPECT_FALSE(f.ICQClient1->LoggedIn());
  ExpectSessionActions(f, false);
  // The pair is stored as typed, so that the operator can correct it.
  EXPECT_EQ(ReadLogin().password, "wrong");
}

TEST_F(LoginTest, ADroppedConnectionDisablesTheActionsAndTheGuardSpeaks) {
  TMainForm& f = Start();
  LogInThroughDialog();
  // The delay timer is switched on before the drop, so the test can show the drop leaves it alone;
  // it is switched off again afterwards.
  f.delay->SetEnabled(true);
  // The server ends the session from its side, and the client reports this as a failed connection.
  ASSERT_TRUE(server.Kick(kOperator));
  ASSERT_TRUE(
      apptest::WaitUntil([&] { return LogHas("Fail to connect ICQ Server, please connect again."); }));
  ExpectSessionActions(f, false);
  EXPECT_TRUE(f.delay->Enabled()) << "the timers are left as they are";
  f.delay->SetEnabled(false);

  BoxAnswerer boxes;
  // With no session, requireLogin refuses and shows the login prompt exactly once.
  EXPECT_FALSE(f.requireLogin());
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please login the ICQ server first."});

  // F2 logs in again.
  LogInThroughDialog();
  ExpectSessionActions(f, true);
}

// F2 while logged in: the old session's end must not undo the new login.
TEST_F(LoginTest, LoggingInAgainWhileLoggedInEndsLoggedInWithTheActionsOn) {
  TMainForm& f = Start();
  LogInThroughDialog();
  LogInThroughDialogOnly(std::to_string(kOperator), kOperatorPassword);
  // Waits for a second success line, counted over the whole log, so the new login has finished
  // before any state is checked.
  ASSERT_TRUE(apptest::WaitUntil([&] {
    std::vector<std::string> lines = LogLines();
    return std::count(lines.begin(), lines.end(), "ICQ Server connected successfully.") == 2;
  })) << f.log->Text();
  ASSERT_TRUE(apptest::WaitUntil([&] { return server.IsOnline(kOperator); }));
  EXPECT_TRUE(f.ICQClient1->LoggedIn());
  ExpectSessionActions(f, true);
  // No failure line appears, so the end of the replaced session is not reported as a lost
  // connection.
  EXPECT_FALSE(LogHas("Fail to connect ICQ Server, please connect again."));
}

TEST_F(LoginTest, AnUnreachableServerIsLoggedAsAFailedConnection) {
  TMainForm& f = Start();
  // Port 1 of the loopback address: nothing listens there.
  f.ICQClient1->SetICQPort(1);
  // With the client pointed at that port, the connect itself fails before any login exchange.
  LogInThroughDialogOnly(std::to_string(kOperator), kOperatorPassword);
  ASSERT_TRUE(apptest::WaitUntil([&] { return LogHas("Fail to connect ICQ Server, please connect again."); }))
      << f.log->Text();
  EXPECT_FALSE(f.ICQClient1->LoggedIn());
  ExpectSessionActions(f, false);
}

TEST_F(LoginTest, ANumberThatIsNotOneChangesNothingAndStartsNoLogin) {
  TMainForm& f = Start();
  // The cases are an empty text, digits followed by letters, letters only, and a number with more
  // digits than 32 bits can hold.
  for (const char* typed : {"", "12ab", "ann", "99999999999"}) {
    SCOPED_TRACE(typed);
    // Cleared for each case, so the count below belongs to this case alone.
    shownErrors.clear();
    LogInThroughDialogOnly(typed, "secret");
    EXPECT_EQ(shownErrors.size(), 1u) << "the conversion error is shown";
    StoredLogin stored = ReadLogin();
    // Nothing reaches the setting, the client or the log: the conversion fails before any of them
    // is touched.
    EXPECT_EQ(stored.icqno, 0);
    EXPECT_EQ(stored.password, "");
    EXPECT_EQ(f.ICQClient1->UIN(), 0u);
    EXPECT_EQ(f.ICQClient1->Password(), "");
    EXPECT_EQ(f.log->Text(), "");
  }
  // None of the bad numbers led to a session.
  EXPECT_FALSE(server.IsOnline(kOperator));
  // The window works on: a good number still logs in.
  LogInThroughDialog();
}

// Against the scripted server, which shows the frames the login leads to.
TEST_F(LoginTest, ALoginAsksForStoredMessagesAndAClosedConnectionIsReported) {
  // The scripted server answers a standard login for the operator's number and records every
  // frame, so the test can inspect what the client sent after logging in.
  oscartest::ScriptedServer scripted;
  scripted.UseStandardLogin(std::to_string(kOperator));
  TMainForm& f = Start();
  // The client's login port becomes the scripted server's, so the whole login runs against the
  // script.
  f.ICQClient1->SetICQPort(scripted.LoginPort());
  LogInThroughDialogOnly(std::to_string(kOperator), kOperatorPassword);
  ASSERT_TRUE(apptest::WaitUntil([&] { return LogHas("ICQ Server connected successfully."); }));
  ExpectSessionActions(f, true);
  // The stored-messages request: a meta request with command 60 (3C 00).
  bool asked = false;
  ASSERT_TRUE(apptest::WaitUntil([&] {
    // Only frames on the session side are read; a frame is scanned only if it is on channel 2, is
    // longer than ten bytes and has the header bytes checked here.
    for (const auto& frame : scripted.FramesOn(oscartest::Side::Bos)) {
      const oscartest::Bytes& d = frame.frame.data;
      if (frame.frame.channel == 2 && d.size() > 10 && d[0] == 0 && d[1] == 0x15 && d[3] == 2) {
        // Scans every adjacent byte pair from offset 10 on; once a pair matches, asked stays true
        // for the rest of the scan and for later polls.
        for (size_t i = 10; i + 1 < d.size(); i++) asked = asked || (d[i] == 0x3C && d[i + 1] == 0);
      }
    }
    return asked;
  }));

  // Closing the first session-side connection from the server's end must read as a lost connection
  // and switch the actions off.
  scripted.CloseConnection(oscartest::Side::Bos, 0);
  ASSERT_TRUE(
      apptest::WaitUntil([&] { return LogHas("Fail to connect ICQ Server, please connect again."); }));
  ExpectSessionActions(f, false);
}

TEST_F(LoginTest, ARefusedLoginShowsTheServersReason) {
  oscartest::ScriptedServer scripted;
  // The login side sends its opening frame, waits for the client's channel 1 frame, and then
  // answers with a login error frame for the operator's number.
  oscartest::Script refusal;
  refusal.Send(1, {0, 0, 0, 1});
  refusal.Expect(oscartest::Match::Channel(1));
  refusal.Send(oscartest::ScriptedServer::LoginErrorFrame(std::to_string(kOperator), 8, 0x18));
  scripted.AddScript(oscartest::Side::Login, refusal);
  TMainForm& f = Start();
  f.ICQClient1->SetICQPort(scripted.LoginPort());
  BoxAnswerer boxes;
  LogInThroughDialogOnly(std::to_string(kOperator), kOperatorPassword);
  ASSERT_TRUE(
      apptest::WaitUntil([&] { return LogHas("Fail to connect ICQ Server, please connect again."); }));
  ASSERT_TRUE(apptest::WaitUntil([&] { return !boxes.texts.empty(); }));
  // The box shows the reason the error frame carried.
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Too often logins"});
  ExpectSessionActions(f, false);
}

// A BOS server that sends its families and nothing more: the log-in ends with
// the time-out instead of trying for ever.
TEST_F(LoginTest, ALoginTheServerNeverFinishesTimesOut) {
  oscartest::LocalServerOptions options = ServerOptions();
  // The session server goes quiet after its families, so the login never finishes by itself.
  options.silent_after_families = true;
  oscartest::LocalServer silent(options);
  TMainForm& f = Start();
  // The default of 60 is checked before it is cut to 1, which keeps the wait for the time-out
  // short.
  EXPECT_EQ(f.ICQClient1->ConnectionTimeout(), 60);
  f.ICQClient1->SetICQPort(silent.LoginPort());
  f.ICQClient1->SetConnectionTimeout(1);
  ExpectLogInRefusedWith("Connection timed out");
}

// A proxy that refuses: the operator reads why, as for any refused log-in.
TEST_F(LoginTest, AProxyThatRefusesShowsWhy) {
  oscartest::ProxyServer proxy(oscartest::ProxyServer::Kind::Socks5);
  // The proxy accepts only the user "operator" with the password "right"; the client below offers
  // that user with a different password.
  proxy.RequireCredentials("operator", "right");
  TMainForm& f = Start();
  f.ICQClient1->SetProxyType(icq::P_SOCKS5);
  f.ICQClient1->SetProxyHost("127.0.0.1");
  f.ICQClient1->SetProxyPort(proxy.Port());
  f.ICQClient1->SetProxyAuth(true);
  f.ICQClient1->SetProxyUserID("operator");
  f.ICQClient1->SetProxyPass("wrong");
  ExpectLogInRefusedWith("SOCKS5 server cannot authenticate");
  // The refusal happens at the proxy, so the login server never sees the operator.
  EXPECT_FALSE(server.IsOnline(kOperator));
}

// A server that refuses the connection, and one whose name does not resolve:
// the log, and the error box where there is one, keep their words and add the
// server and the reason.
TEST_F(LoginTest, AFailedConnectionNamesTheServerAndTheReason) {
  TMainForm& f = Start();
  // A loopback port that refuses connections, so the log can be checked for the host, the port and
  // the reason.
  looptest::RefusingPort refusing;
  f.ICQClient1->SetICQPort(refusing.Port());
  {
    BoxAnswerer boxes;
    LogInThroughDialogOnly(std::to_string(kOperator), kOperatorPassword);
    ASSERT_TRUE(apptest::WaitUntil([&] {
      return LogHas("Fail to connect ICQ Server, please connect again.");
    })) << f.log->Text();
    // The log line names the address, the port and the system's reason in parentheses.
    EXPECT_TRUE(
        LogHas("Could not connect (127.0.0.1:" + std::to_string(refusing.Port()) + ": Connection refused)"))
        << f.log->Text();
    EXPECT_TRUE(boxes.texts.empty()) << "a refused connection is logged, not boxed";
  }
  // A name that cannot resolve, with port 5190 set so the expected box text can name both.
  f.ICQClient1->SetICQServer("a..b");
  f.ICQClient1->SetICQPort(5190);
  BoxAnswerer boxes;
  LogInThroughDialogOnly(std::to_string(kOperator), kOperatorPassword);
  ASSERT_TRUE(apptest::WaitUntil([&] { return !boxes.texts.empty(); }));
  // Unlike the refusal, a resolve failure also raises a box, which uses the same host:port and
  // reason layout.
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Could not resolve host (a..b:5190: Host not found)"});
}

TEST_F(LoginTest, Screenshot) {
  Start();
  // Written under the test output folder given to the build.
  std::string path = std::string(VEX_APP_TEST_OUTPUT) + "/icqloginform.png";
  bool saved = false;
  DialogDriver<TICQLoginForm> operatorAt([&](TICQLoginForm& dialog) {
    dialog.icqno->SetText(std::to_string(kOperator));
    dialog.password->SetText(kOperatorPassword);
    // The dialog is grabbed while it is up and filled in, before Cancel closes it; saved records
    // whether the file was written.
    saved = dialog.Handle()->grab().save(QString::fromStdString(path));
    EXPECT_EQ(dialog.Caption(), "ICQ Login");
    EXPECT_EQ(dialog.Width(), 419);
    dialog.cancel->Click();
  });
  ASSERT_TRUE(Press(VK_F2));
  EXPECT_TRUE(saved);
}

}  // namespace
