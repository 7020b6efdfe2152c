// The broadcast dialog: one text for every selected user, and the delay the
// queue is sent with, one message per delay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gui/actnlist.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

class TMessageBroadcastForm : public TForm {
 public:
  explicit TMessageBroadcastForm(TComponent* AOwner);

  TActionList* ActionList1;
  TAction* closeAction;
  TAction* sendAction;
  TAction* Action1;
  TLabel* Label6;
  TLabel* Label4;
  TMemo* input;
  TButton* saveButton;
  TButton* closeButton;
  TLabel* Label1;
  TLabel* totalCount;
  TLabel* Label2;
  TEdit* delay;
  // The most characters one message to every recipient carries; Send warns
  // of a longer text.
  size_t messageRoom = SIZE_MAX;

  // Accepts the dialog when there is a text to send and a delay to send it with.
  void sendActionExecute(TObject* Sender);
  void closeActionExecute(TObject* Sender);
  // The delay typed, in milliseconds; raises the conversion error when it is
  // not a whole number of at least 1 (a timer does not run with less).
  int32_t delayTime() const;
};
