// The main window's side of logging in: the login action with its dialog, and
// what the window does when the ICQ client reports a login, a lost or failed
// connection, or an error.
// The engine's headers come before Qt's, whose macros clash with their names.
#include "engine270/cursor.h"
// (separate block)
#include <memory>

#include "app/icqloginform.h"
#include "app/mainform.h"
#include "app/records.h"
#include "app/yesnoform.h"

void TMainForm::bindLogin() {
  loginAction->OnExecute = [this](TObject* Sender) { loginActionExecute(Sender); };
  ICQClient1->OnLogin = [this](TObject* Sender) { ICQClient1Login(Sender); };
  ICQClient1->OnConnectionFailed = [this](TObject* Sender) { ICQClient1ConnectionFailed(Sender); };
  ICQClient1->OnError = [this](TObject* Sender, icq::TErrorType ErrorType, const AnsiString& ErrorMsg) {
    ICQClient1Error(Sender, ErrorType, ErrorMsg);
  };
}

void TMainForm::loginActionExecute(TObject*) {
  std::unique_ptr<TICQLoginForm> form(new TICQLoginForm(this));
  Setting setting;
  AnsiString password;
  if (app::readSetting(setting, password) && setting.icqno > 0) {
    form->icqno->SetText(IntToStr(setting.icqno));
    form->password->SetText(password);
  }
  app::commit();
  if (form->ShowModal() != mrOk) return;

  // Converted before anything is stored: a number that is not one leaves the
  // stored login and the client as they were, and no login starts.
  int32_t icqno = StrToInt(Trim(form->icqno->Text()));
  AnsiString typed = form->password->Text();
  // Kept for the next start when there is room; the login goes on either way.
  storeOrTell([&] {
    app::updateSetting([&](Setting& s) {
      s.icqno = icqno;
      s.password = typed.c_str();
    });
    app::commit();
  });
  ICQClient1->SetUIN(uint32_t(icqno));
  ICQClient1->SetPassword(typed);

  ICQClient1->Login(0, false);
  logText("Trying to connect ICQ Server...");
}

void TMainForm::ICQClient1Login(TObject*) {
  logText("ICQ Server connected successfully.");
  ICQClient1->RequestOfflineMessages();
  searchAction->SetEnabled(true);
  sendMessageAction->SetEnabled(true);
  infoAction->SetEnabled(true);
  // A broadcast left unfinished, also by an earlier run, resumes.
  {
    dbCursor<ICQMessage> queued;
    queued.setSelectionLimit(1);
    if (queued.select("sent=false") > 0) broadcast->SetEnabled(true);
  }
  app::commit();
}

void TMainForm::ICQClient1ConnectionFailed(TObject*) {
  logText("Fail to connect ICQ Server, please connect again.");
  // The server and the reason, where the connection gave them.
  if (!ICQClient1->ConnectionFailure().empty()) logText(ICQClient1->ConnectionFailure());
  searchAction->SetEnabled(false);
  sendMessageAction->SetEnabled(false);
  infoAction->SetEnabled(false);
}

void TMainForm::ICQClient1Error(TObject*, icq::TErrorType, const AnsiString& ErrorMsg) {
  showMessage(ErrorMsg, this);
}

bool TMainForm::requireLogin() {
  if (ICQClient1->LoggedIn()) return true;
  showMessage("Please login the ICQ server first.", this);
  return false;
}
