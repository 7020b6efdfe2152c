// Notice boxes built as ordinary modal forms: a word-wrapped message and a row
// of buttons with modal results, centred on the screen.
#include "platform/gui/dialogs.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "platform/gui/qtext.h"
#include "platform/gui/stdctrls.h"

namespace gui {
namespace {

// The box with its buttons, not yet shown. As in the class library's boxes,
// OK (else Yes) is the default button and has the focus, and Cancel (else
// No, else OK) answers Escape.
std::unique_ptr<TForm> MakeBox(const AnsiString& title, const AnsiString& text, TMsgDlgButtons buttons) {
  // Without an Application object the form and its font metrics have nothing to work with, so one
  // is created on first use.
  if (!Application) EnsureApplication();
  std::unique_ptr<TForm> box = std::make_unique<TForm>(nullptr);
  box->SetName("MessageBox");
  box->SetCaption(title);
  box->SetPosition(poScreenCenter);
  box->SetBorderStyle(bsDialog);
  box->Font()->SetName("Tahoma");
  box->Font()->SetHeight(-11);

  auto* label = new TLabel(box.get());
  label->SetName("Message");
  label->SetParent(box.get());
  label->SetWordWrap(true);
  // The message is measured with the box's own font, word-wrapped to at most 400 pixels; the label
  // is made at least 150 wide and gets 4 pixels of slack each way.
  QFontMetrics fm(box->Font()->ToQFont());
  QRect textRect = fm.boundingRect(QRect(0, 0, 400, 10000), Qt::TextWordWrap, ToQ(text));
  int textW = std::max(textRect.width(), 150);
  label->SetBounds(16, 16, textW + 4, textRect.height() + 4);
  label->SetCaption(text);

  struct ButtonKind {
    TMsgDlgBtn btn;
    const char* name;
    const char* caption;
    TModalResult result;
  };
  // The order of this table is the order of the buttons from left to right, whatever order the
  // caller's set has; names are what FindComponent and the answering code look for.
  const ButtonKind kinds[] = {{mbYes, "Yes", "&Yes", mrYes},
                              {mbNo, "No", "&No", mrNo},
                              {mbOK, "OK", "OK", mrOk},
                              {mbCancel, "Cancel", "Cancel", mrCancel}};
  std::vector<const ButtonKind*> chosen;
  for (const ButtonKind& s : kinds)
    if (buttons.contains(s.btn)) chosen.push_back(&s);
  // An empty set still gets one OK button, so the box can always be answered.
  if (chosen.empty()) chosen.push_back(&kinds[2]);
  auto has = [&](TMsgDlgBtn b) {
    return std::any_of(chosen.begin(), chosen.end(), [b](const ButtonKind* k) { return k->btn == b; });
  };
  // Example: {mbYes, mbNo} makes Yes the default and No the cancel button; {mbOK} alone makes OK
  // both.
  const TMsgDlgBtn defaultBtn = has(mbOK) ? mbOK : has(mbYes) ? mbYes : chosen.front()->btn;
  const TMsgDlgBtn cancelBtn = has(mbCancel) ? mbCancel
                               : has(mbNo)   ? mbNo
                               : has(mbOK)   ? mbOK
                                             : chosen.back()->btn;
  const int bw = 75, bh = 25, gap = 8;
  // The button row is centred under the text. Example: two buttons give rowW = 2*75 + 8 = 158;
  // with textW 150, clientW = max(186, 190) = 190 and the first button starts at x = (190 - 158) /
  // 2 = 16.
  int rowW = static_cast<int>(chosen.size()) * bw + (static_cast<int>(chosen.size()) - 1) * gap;
  int clientW = std::max(textW + 36, rowW + 32);
  int top = label->Top() + label->Height() + 16;
  int x = (clientW - rowW) / 2;
  TButton* focused = nullptr;
  for (const ButtonKind* s : chosen) {
    auto* b = new TButton(box.get());
    b->SetName(s->name);
    b->SetParent(box.get());
    b->SetCaption(s->caption);
    b->SetModalResult(s->result);
    b->SetBounds(x, top, bw, bh);
    b->SetDefault(s->btn == defaultBtn);
    b->SetCancel(s->btn == cancelBtn);
    if (s->btn == defaultBtn) focused = b;
    x += bw + gap;
  }
  // The height leaves a 16 pixel margin below the button row, matching the one above it.
  box->SetBounds(0, 0, clientW, top + bh + 16);
  box->SetActiveControl(focused);
  return box;
}

TModalResult RunBox(const AnsiString& title, const AnsiString& text, TMsgDlgButtons buttons) {
  // The form lives until ShowModal returns and is destroyed with the unique_ptr afterwards.
  std::unique_ptr<TForm> box = MakeBox(title, text, buttons);
  return box->ShowModal();
}

}  // namespace

void ShowNotice(const AnsiString& title, const AnsiString& text) {
  RunBox(title, text, {mbOK});
}

TForm* ShowNoticeModeless(const AnsiString& title, const AnsiString& text) {
  // Ownership is given up because the box frees itself on close (caFree below); the caller's
  // pointer is only good until then.
  TForm* box = MakeBox(title, text, {mbOK}).release();
  auto* ok = dynamic_cast<TButton*>(box->FindComponent("OK"));
  if (ok) {
    // Clearing the modal result keeps a click from ending a modal state that does not exist; the
    // click closes the form instead.
    ok->SetModalResult(mrNone);
    ok->OnClick = [box](TObject*) { box->Close(); };
  }
  box->OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
  box->Show();
  return box;
}

}  // namespace gui

void ShowMessage(const AnsiString& Msg) {
  gui::ShowNotice((Application ? Application : EnsureApplication())->Title(), Msg);
}

TModalResult MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  (void)HelpCtx;
  // Indexed by TMsgDlgType in declaration order; mtCustom takes the application's title instead of
  // its empty entry.
  static const char* const titles[] = {"Warning", "Error", "Information", "Confirm", ""};
  AnsiString title =
      DlgType == mtCustom ? (Application ? Application : EnsureApplication())->Title() : titles[DlgType];
  return gui::RunBox(title, Msg, Buttons);
}
