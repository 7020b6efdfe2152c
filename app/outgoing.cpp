#include "app/outgoing.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <memory>

#include "app/yesnoform.h"
#include "platform/gui/qtext.h"

namespace app {

AnsiString shortenedText(size_t room) {
  return "The message was shortened to " + UIntToStr(uint32_t(room)) + " characters.";
}

bool confirmOutgoing(const TMemo* input, size_t room, TComponent* owner) {
  const QString lacking = gui::Unconvertible(input->Editor()->toPlainText());
  const size_t length = input->Text().size();
  if (lacking.isEmpty() && length <= room) return true;
  QString text;
  if (!lacking.isEmpty()) {
    // The first of them, so that the question stays in sight of a long list.
    constexpr qsizetype kShown = 20;
    const auto all = lacking.toUcs4();
    QStringList shown;
    for (qsizetype i = 0; i < all.size() && i < kShown; ++i) {
      const char32_t c = all[i];
      shown << QString::fromUcs4(&c, 1);
    }
    QString list = shown.join(" ");
    if (all.size() > kShown) list += QString(" and %1 more").arg(all.size() - kShown);
    text += QString("These characters cannot be sent and would arrive as \"?\": %1.").arg(list);
  }
  if (length > room) {
    if (!text.isEmpty()) text += "\n";
    text += QString("The message has %1 characters; only the first %2 can be sent.").arg(length).arg(room);
  }
  text += "\nSend it anyway?";
  std::unique_ptr<TYesNoForm> box(new TYesNoForm(owner));
  // Room for three lines of text above the buttons.
  constexpr int kMore = 40;
  box->SetHeight(box->Height() + kMore);
  box->msg->SetHeight(box->msg->Height() + kMore);
  box->YesButton->SetTop(box->YesButton->Top() + kMore);
  box->NoButton->SetTop(box->NoButton->Top() + kMore);
  // The characters themselves are shown, which the code page cannot carry.
  box->msg->SetCaption(gui::FromQ(text));
  if (auto* label = qobject_cast<QLabel*>(box->msg->Handle())) label->setText(text);
  return box->ShowModal() == mrOk;
}

}  // namespace app
