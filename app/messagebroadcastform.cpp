/*
 * Builds the broadcast dialog in code: a memo for the text, Send and Cancel buttons driven by
 * actions, a label for the recipient count, and an edit for the delay, preset to 3000 ms. Send
 * accepts the dialog with mrOk only when the text is not blank, the delay is a whole number of at
 * least 1, and the operator has agreed to any characters that cannot be sent or to a text longer
 * than messageRoom. Otherwise the dialog stays open with the text as typed.
 */
#include "app/messagebroadcastform.h"

#include "app/outgoing.h"

namespace {

// Each label gets the same 19-pixel height; the form is both its owner and its parent.
TLabel* MakeLabel(TForm* form, const char* name, const char* caption, int left, int top, int width) {
  auto* l = new TLabel(form);
  l->SetName(name);
  l->SetParent(form);
  l->SetCaption(caption);
  l->SetBounds(left, top, width, 19);
  return l;
}

}  // namespace

TMessageBroadcastForm::TMessageBroadcastForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("MessageBroadcastForm");
  SetCaption("ICQ Message Broadcast Box");
  SetBounds(0, 0, 851, 196);
  SetPosition(poOwnerFormCenter);
  // Fixed like the other dialogs: shrunk, it would hide its buttons and the delay.
  SetBorderStyle(bsDialog);

  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  // Binds each action's OnExecute to a member handler through a pointer to member. The shortcut,
  // the button and the menu all reach that handler through the action.
  auto makeAction = [this](TAction*& action, const char* name, const char* caption, TShortCut key,
                           void (TMessageBroadcastForm::*handler)(TObject*)) {
    action = new TAction(this);
    action->SetName(name);
    action->SetCaption(caption);
    action->SetShortCut(key);
    action->SetActionList(ActionList1);
    action->OnExecute = [this, handler](TObject* Sender) { (this->*handler)(Sender); };
  };
  makeAction(closeAction, "closeAction", "Cancel F12", VK_F12, &TMessageBroadcastForm::closeActionExecute);
  makeAction(sendAction, "sendAction", "Send F4", VK_F4, &TMessageBroadcastForm::sendActionExecute);
  // A third action gives Alt+S the same Send handler, with no button of its own.
  makeAction(Action1, "Action1", "Action1", ShortCut('S', TShiftState{ssAlt}),
             &TMessageBroadcastForm::sendActionExecute);

  Label6 = MakeLabel(this, "Label6", "Message:", 16, 44, 70);
  Label4 = MakeLabel(this, "Label4", "Broadcast", 16, 12, 90);
  Label4->Font()->SetStyle(TFontStyles{fsBold});

  input = new TMemo(this);
  input->SetName("input");
  input->SetParent(this);
  input->SetBounds(96, 40, 640, 72);
  input->SetScrollBars(ssVertical);

  saveButton = new TButton(this);
  saveButton->SetName("saveButton");
  saveButton->SetParent(this);
  saveButton->SetBounds(748, 40, 88, 33);
  saveButton->SetAction(sendAction);
  closeButton = new TButton(this);
  closeButton->SetName("closeButton");
  closeButton->SetParent(this);
  closeButton->SetBounds(748, 80, 88, 33);
  closeButton->SetAction(closeAction);
  // Escape presses Cancel.
  closeButton->SetCancel(true);

  Label1 = MakeLabel(this, "Label1", "Number of ICQ user to receive the message:", 16, 128, 300);
  totalCount = MakeLabel(this, "totalCount", "0", 320, 128, 60);
  Label2 = MakeLabel(this, "Label2", "Delay Time between each message:", 400, 128, 240);
  delay = new TEdit(this);
  delay->SetName("delay");
  delay->SetParent(this);
  delay->SetBounds(644, 124, 92, 24);
  delay->SetText("3000");

  SetActiveControl(input);
}

int32_t TMessageBroadcastForm::delayTime() const {
  // StrToInt raises its own conversion error for text that is no number. "0" or "-5" get past it
  // and are refused by the range check below.
  int32_t ms = StrToInt(Trim(delay->Text()));
  if (ms < 1) throw EConvertError("'" + delay->Text() + "' is not a valid delay time");
  return ms;
}

void TMessageBroadcastForm::sendActionExecute(TObject*) {
  if (Trim(input->Text()).empty()) return;
  // Checked here, so that the operator can correct it without losing the text.
  delayTime();
  // A No in the confirmation leaves the dialog open with its text.
  if (!app::confirmOutgoing(input, messageRoom, this)) return;
  SetModalResult(mrOk);
}

void TMessageBroadcastForm::closeActionExecute(TObject*) {
  Close();
}
