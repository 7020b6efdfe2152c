// The login dialog: the operator types the ICQ number and the password that
// the main window stores and logs in with.
#pragma once

#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

class TICQLoginForm : public TForm {
 public:
  explicit TICQLoginForm(TComponent* AOwner);

  TLabel* Label2;
  TEdit* password;
  TButton* login;
  TButton* cancel;
  TLabel* Label1;
  TEdit* icqno;
  TLabel* Label3;

  void loginClick(TObject* Sender);
  // Enter in the password box confirms the dialog as the login button does.
  void verifyPasswordKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
};
