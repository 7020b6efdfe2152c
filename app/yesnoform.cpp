/*
 * Builds the yes/no window in code and the two ways it is used. showMessage makes it a notice with
 * one moved button whose caption comes from Big5 bytes. askYesNo asks a question and returns true
 * when Yes (mrOk) ended it. F10 and Yes give mrOk; F12, Escape and No give mrCancel. Each box is
 * held by a unique_ptr and destroyed when its function returns.
 */
#include "app/yesnoform.h"

#include <QPushButton>
#include <QStringDecoder>
#include <memory>

#include "platform/gui/qtext.h"

namespace {

// A caption whose bytes are in the Big5 code page: the window shows the
// characters they stand for rather than their reading in the ANSI code page.
void SetBig5Caption(TButton* button, const AnsiString& bytes) {
  // The component keeps the raw bytes as its caption, while the native button gets the decoded
  // text. When the decoder is missing or the bytes fail to decode, a fixed UTF-8 text is shown
  // instead.
  button->SetCaption(bytes);
  QStringDecoder big5("Big5");
  QString text;
  if (big5.isValid()) text = big5.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  if (!big5.isValid() || big5.hasError()) text = QString::fromUtf8("\xE7\xA2\xBA\xE5\xAE\x9A");
  if (auto* b = qobject_cast<QPushButton*>(button->Handle())) b->setText(text);
}

}  // namespace

TYesNoForm::TYesNoForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Message Box");
  SetBounds(0, 0, 524, 162);
  SetPosition(poDesktopCenter);
  SetBorderStyle(bsDialog);

  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  YesAction = new TAction(this);
  YesAction->SetName("YesAction");
  YesAction->SetCaption("&Yes F10");
  YesAction->SetShortCut(VK_F10);
  YesAction->SetActionList(ActionList1);
  YesAction->OnExecute = [this](TObject* Sender) { YesActionExecute(Sender); };
  NoAction = new TAction(this);
  NoAction->SetName("NoAction");
  NoAction->SetCaption("&No F12");
  NoAction->SetShortCut(VK_F12);
  NoAction->SetActionList(ActionList1);
  NoAction->OnExecute = [this](TObject* Sender) { NoActionExecute(Sender); };

  NoButton = new TButton(this);
  NoButton->SetName("NoButton");
  NoButton->SetParent(this);
  NoButton->SetBounds(277, 80, 105, 33);
  NoButton->SetAction(NoAction);
  // Escape answers as F12 does.
  NoButton->SetCancel(true);
  YesButton = new TButton(this);
  YesButton->SetName("YesButton");
  YesButton->SetParent(this);
  YesButton->SetBounds(141, 80, 105, 33);
  YesButton->SetAction(YesAction);

  msg = new TLabel(this);
  msg->SetName("msg");
  msg->SetParent(this);
  // Fixed size with word wrap, so a long text wraps within the 489-pixel width instead of growing
  // the label. confirmOutgoing makes it taller for more lines.
  msg->SetAutoSize(false);
  msg->SetWordWrap(true);
  msg->SetAlignment(taCenter);
  msg->SetBounds(14, 20, 489, 41);
}

void TYesNoForm::YesActionExecute(TObject*) {
  SetModalResult(mrOk);
}

void TYesNoForm::NoActionExecute(TObject*) {
  SetModalResult(mrCancel);
}

void showMessage(const AnsiString& text, TComponent* owner) {
  std::unique_ptr<TYesNoForm> box(new TYesNoForm(owner));
  box->msg->SetCaption(text);
  box->NoButton->Hide();
  SetBig5Caption(box->YesButton, app::kOkCaptionBig5);
  box->YesButton->SetLeft(200);
  // The one button also answers Escape, as F12 closes a notice too.
  box->YesButton->SetCancel(true);
  box->SetActiveControl(box->YesButton);
  box->ShowModal();
}

bool askYesNo(const AnsiString& text, TComponent* owner) {
  std::unique_ptr<TYesNoForm> box(new TYesNoForm(owner));
  box->msg->SetCaption(text);
  return box->ShowModal() == mrOk;
}
