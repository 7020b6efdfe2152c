/*
 * Builds the login dialog in code, with labelled edits for the ICQ number and the masked password
 * and two buttons whose modal results end the dialog: Login gives OK and Close gives Cancel. Enter
 * in the password box takes the same path as a Login click.
 */
#include "app/icqloginform.h"

TICQLoginForm::TICQLoginForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("ICQLoginForm");
  SetCaption("ICQ Login");
  SetBounds(0, 0, 419, 247);
  SetPosition(poDesktopCenter);
  SetBorderStyle(bsDialog);

  Label2 = new TLabel(this);
  Label2->SetName("Label2");
  Label2->SetParent(this);
  Label2->SetCaption("Password:");
  Label2->SetBounds(40, 124, 90, 19);

  password = new TEdit(this);
  password->SetName("password");
  password->SetParent(this);
  password->SetBounds(140, 120, 200, 24);
  password->SetPasswordChar('*');
  password->OnKeyDown = [this](TObject* Sender, uint16_t& Key, TShiftState Shift) {
    verifyPasswordKeyDown(Sender, Key, Shift);
  };

  login = new TButton(this);
  login->SetName("login");
  login->SetParent(this);
  login->SetCaption("&Login");
  login->SetBounds(104, 170, 100, 33);
  // The modal result already closes the dialog on a click; the OnClick handler sets the same
  // result.
  login->SetModalResult(mrOk);
  login->OnClick = [this](TObject* Sender) { loginClick(Sender); };

  cancel = new TButton(this);
  cancel->SetName("cancel");
  cancel->SetParent(this);
  cancel->SetCaption("&Close");
  cancel->SetBounds(216, 170, 100, 33);
  cancel->SetModalResult(mrCancel);
  // Escape presses this button, so it also ends the dialog with Cancel.
  cancel->SetCancel(true);

  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetCaption("ICQ Number:");
  Label1->SetBounds(40, 84, 90, 19);

  icqno = new TEdit(this);
  icqno->SetName("icqno");
  icqno->SetParent(this);
  icqno->SetBounds(140, 80, 200, 24);

  Label3 = new TLabel(this);
  Label3->SetName("Label3");
  Label3->SetParent(this);
  Label3->SetAutoSize(false);
  Label3->SetWordWrap(true);
  Label3->SetCaption("You must enter an ICQ Number and Password to login below:");
  Label3->SetBounds(40, 20, 330, 44);

  // Focus starts in the number box, the first field to fill.
  SetActiveControl(icqno);
}

void TICQLoginForm::loginClick(TObject*) {
  SetModalResult(mrOk);
}

void TICQLoginForm::verifyPasswordKeyDown(TObject* Sender, uint16_t& Key, TShiftState) {
  // Only Enter confirms; every other key reaches the edit unchanged.
  if (Key == VK_RETURN) loginClick(Sender);
}
