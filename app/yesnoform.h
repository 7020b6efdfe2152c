// The one small modal window through which the application tells the
// operator something (one button) or asks a question answered Yes or No.
#pragma once

#include "platform/gui/actnlist.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

class TYesNoForm : public TForm {
 public:
  explicit TYesNoForm(TComponent* AOwner);

  TButton* NoButton;
  TButton* YesButton;
  TActionList* ActionList1;
  TAction* YesAction;
  TAction* NoAction;
  TLabel* msg;

  void YesActionExecute(TObject* Sender);
  void NoActionExecute(TObject* Sender);
};

// Shows `text` with a single button that closes the box.
void showMessage(const AnsiString& text, TComponent* owner);
// Shows `text` and returns true when the operator answers Yes.
bool askYesNo(const AnsiString& text, TComponent* owner);

namespace app {
// The notice's button caption: the word for OK in Traditional Chinese, as
// its Big5 bytes.
inline constexpr const char kOkCaptionBig5[] = "\xBD\x54\xA9\x77";
}  // namespace app
