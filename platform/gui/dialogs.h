// The class library's notice boxes: a text with one OK button, and a question
// answered with the buttons asked for. Both are modal forms built from this
// layer's own controls, so a running one can be found (Application->ModalForm())
// and answered like any dialog; their buttons are named after what they answer
// ("OK", "Yes", "No", "Cancel").
#pragma once

#include "platform/core/set.h"
#include "platform/gui/forms.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };
using TMsgDlgButtons = Set<TMsgDlgBtn>;

// One OK button; the window's title is the application's title.
void ShowMessage(const AnsiString& Msg);
// Returns the modal result of the button pressed (mrYes, mrNo, mrOk, mrCancel);
// closing the window answers mrCancel.
TModalResult MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx = 0);

namespace gui {
void ShowNotice(const AnsiString& title, const AnsiString& text);
// The same notice without waiting for it: the caller goes on, and the box
// frees itself when it is closed (OK, Return, Escape or its close box).
TForm* ShowNoticeModeless(const AnsiString& title, const AnsiString& text);
}  // namespace gui
