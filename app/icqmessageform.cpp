/*
 * Builds the message-history dialog in code and runs its operations on the ICQMessage table.
 * buildQuery turns the two date pickers, the chosen user and the optional search text into one
 * selection. loadMessages lists what that selection returns in the read-only memo, and
 * clearButtonClick deletes the same selection, so each acts on the criteria as they stand at the
 * click. Both commit after their cursor is done. Sending only checks the typed text with
 * confirmOutgoing and closes the dialog with OK.
 */
#include "app/icqmessageform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/dates.h"
#include "app/outgoing.h"
#include "app/records.h"
#include "app/yesnoform.h"
#include "engine270/cursor.h"

namespace {

// Labels are owned by the form, which frees them, but parented to a panel, which places them;
// every label is 19 px high.
TLabel* MakeLabel(TForm* form, TWinControl* parent, const char* name, const char* caption, int left, int top,
                  int width) {
  auto* l = new TLabel(form);
  l->SetName(name);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetBounds(left, top, width, 19);
  return l;
}

// Both range pickers are built the same way: a date-only drop-down in the locale's short date
// format.
TDateTimePicker* MakePicker(TForm* form, TWinControl* parent, const char* name, int left, int top) {
  auto* p = new TDateTimePicker(form);
  p->SetName(name);
  p->SetParent(parent);
  p->SetBounds(left, top, 110, 24);
  p->SetKind(dtkDate);
  p->SetDateFormat(dfShort);
  p->SetDateMode(dmComboBox);
  return p;
}

TButton* MakeButton(TForm* form, TWinControl* parent, const char* name, const char* caption, int left,
                    int top) {
  auto* b = new TButton(form);
  b->SetName(name);
  b->SetParent(parent);
  b->SetBounds(left, top, 80, 28);
  b->SetCaption(caption);
  return b;
}

}  // namespace

TICQMessageForm::TICQMessageForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("ICQ Message Box");
  SetBounds(0, 0, 851, 480);
  SetPosition(poOwnerFormCenter);
  SetWindowState(wsMaximized);

  actionPanel = new TPanel(this);
  actionPanel->SetName("actionPanel");
  actionPanel->SetParent(this);
  actionPanel->SetCaption("");
  actionPanel->SetHeight(81);
  actionPanel->SetAlign(alTop);

  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  closeAction = new TAction(this);
  closeAction->SetName("closeAction");
  closeAction->SetCaption("Cancel F12");
  closeAction->SetShortCut(VK_F12);
  closeAction->SetActionList(ActionList1);
  closeAction->OnExecute = [this](TObject* Sender) { closeActionExecute(Sender); };

  id = MakeLabel(this, actionPanel, "id", "ICQ Number:", 8, 10, 90);
  name = MakeLabel(this, actionPanel, "name", "Name:", 260, 10, 50);

  // Bottom-aligned inside the top panel, Panel2 holds the search row beneath the number and name
  // row.
  Panel2 = new TPanel(this);
  Panel2->SetName("Panel2");
  Panel2->SetParent(actionPanel);
  Panel2->SetCaption("");
  Panel2->SetBounds(0, 38, 851, 43);
  Panel2->SetAlign(alBottom);
  Label2 = MakeLabel(this, Panel2, "Label2", "Message:", 62, 12, 58);
  searchButton = MakeButton(this, Panel2, "searchButton", "Searc&h", 606, 7);
  searchButton->OnClick = [this](TObject* Sender) { searchButtonClick(Sender); };
  msg = new TEdit(this);
  msg->SetName("msg");
  msg->SetParent(Panel2);
  msg->SetBounds(120, 9, 150, 24);
  Label1 = MakeLabel(this, Panel2, "Label1", "Date From:", 280, 12, 70);
  fromDate = MakePicker(this, Panel2, "fromDate", 350, 9);
  Label3 = MakeLabel(this, Panel2, "Label3", "To", 466, 12, 20);
  toDate = MakePicker(this, Panel2, "toDate", 490, 9);

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetCaption("");
  Panel1->SetHeight(120);
  Panel1->SetAlign(alBottom);

  sendAction = new TAction(this);
  sendAction->SetName("sendAction");
  sendAction->SetCaption("Send F4");
  sendAction->SetShortCut(VK_F4);
  sendAction->SetActionList(ActionList1);
  sendAction->OnExecute = [this](TObject* Sender) { sendActionExecute(Sender); };
  saveButton = MakeButton(this, Panel1, "saveButton", "", 640, 16);
  saveButton->SetAction(sendAction);
  saveButton->SetCaption("&Send F4");
  Label4 = MakeLabel(this, Panel1, "Label4", "Send", 8, 10, 60);
  input = new TMemo(this);
  input->SetName("input");
  input->SetParent(Panel1);
  input->SetBounds(80, 8, 545, 104);
  input->SetScrollBars(ssVertical);
  closeButton = MakeButton(this, Panel1, "closeButton", "", 640, 60);
  closeButton->SetAction(closeAction);
  closeButton->SetCaption("&Cancel F12");
  closeButton->SetCancel(true);
  Label5 = MakeLabel(this, Panel2, "Label5", "SEACH:", 8, 12, 52);
  Label6 = MakeLabel(this, Panel1, "Label6", "Message:", 8, 32, 70);

  // This second action runs the same handler, so Alt+S sends just as F4 does.
  Action1 = new TAction(this);
  Action1->SetName("Action1");
  Action1->SetShortCut(ShortCut('S', TShiftState{ssAlt}));
  Action1->SetActionList(ActionList1);
  Action1->OnExecute = [this](TObject* Sender) { sendActionExecute(Sender); };

  msgBox = new TMemo(this);
  msgBox->SetName("msgBox");
  msgBox->SetParent(this);
  // Filling the client area, the history takes the height left between the top and bottom panels.
  msgBox->SetAlign(alClient);
  msgBox->SetReadOnly(true);
  msgBox->SetScrollBars(ssVertical);

  icqno = MakeLabel(this, actionPanel, "icqno", "", 100, 10, 150);
  userName = MakeLabel(this, actionPanel, "userName", "", 312, 10, 300);
  clearButton = MakeButton(this, Panel2, "clearButton", "&Delete", 692, 7);
  clearButton->OnClick = [this](TObject* Sender) { clearButtonClick(Sender); };

  // Starts as a null reference, which the query binds as it is until the owner sets user.
  user = dbReference<User>();
  // The range starts as the whole of today, to its last second.
  dbDateTime day = dbDateTime::today();
  dbDateTime end = day;
  // The literal matches setTimeOfDay's form, so its result is not checked; the same holds below
  // for midnight.
  app::setTimeOfDay(end, "23:59:59");
  toDate->SetDateTime(app::toTDateTime(end));
  app::setTimeOfDay(day, "00:00");
  fromDate->SetDateTime(app::toTDateTime(day));
  // Typing goes into the new message, not the history.
  SetActiveControl(input);
}

void TICQMessageForm::buildQuery(dbQuery& query) {
  // The range goes into members, not locals, because the query keeps their addresses until it
  // runs.
  from_ = app::fromTDateTime(fromDate->DateTime());
  to_ = app::fromTDateTime(toDate->DateTime());
  // reset drops the previous criteria, so the query can be built again on each click.
  query.reset();
  // The selection reads: transDate.stamp between from and to and user= the user, then the pattern
  // clause when there is text, then ordered by stamp, oldest first.
  query.appendComponent("transDate", "stamp")
      .add("between")
      .add(from_.stamp)
      .add("and")
      .add(to_.stamp)
      .add("and user=")
      .add(user);
  AnsiString text = Trim(msg->Text());
  if (!text.empty()) {
    // The text goes in as a bound pattern, never into the query text: a
    // quote in it can then neither break the query nor widen it. Its own %
    // and _ still act as wildcards.
    pattern_ = "%" + text + "%";
    // patternPtr_ is a member for the same reason as the range: the query keeps its address. It is
    // refreshed whenever pattern_ changes. Example: typed " hi " is trimmed and bound as "%hi%".
    patternPtr_ = pattern_.c_str();
    query.add("and msg like").addStringPtr(patternPtr_);
  }
  query.add("order by").appendComponent("transDate", "stamp");
}

void TICQMessageForm::loadMessages() {
  dbQuery query;
  buildQuery(query);
  // The whole history goes into the memo as one edit when the update ends.
  TStrings* lines = msgBox->Lines();
  lines->BeginUpdate();
  int listed = 0;
  size_t length = 0;  // of the memo's text, each line break counted as two
  try {
    lines->Clear();
    dbCursor<ICQMessage> cursor;
    if (cursor.select(query) > 0) {
      AnsiString who = userName->Caption();
      for (const ICQMessage* m = cursor.get(); m != nullptr; m = cursor.next()) {
        AnsiString heading = m->replyMsg ? "Message TO " : "Message FROM ";
        heading += who + " at " + app::shortDateText(m->transDate) + " " + app::timeText(m->transDate);
        const char* text = m->msg != nullptr ? m->msg : "";
        lines->Add(heading);
        lines->Add(text);
        lines->Add("");
        // Each message adds three lines, each ending in a two-character break: a 30-character
        // heading and a 5-character text add 41.
        length += heading.size() + std::strlen(text) + 6;
        listed++;
      }
    }
  } catch (...) {
    // The update is ended before the error is rethrown, so the memo is not left frozen.
    lines->EndUpdate();
    throw;
  }
  lines->EndUpdate();
  if (listed > 0) {
    // Putting the caret at the end of the text and scrolling to it shows the newest message;
    // SetSelStart takes an int, hence the clamp.
    msgBox->SetSelStart(int(std::min<size_t>(length, INT32_MAX)));
    msgBox->ScrollCaret();
  }
  // Commits after the cursor has gone out of scope at the end of the try block.
  app::commit();
}

void TICQMessageForm::searchButtonClick(TObject*) {
  loadMessages();
}

void TICQMessageForm::sendActionExecute(TObject*) {
  // Blank or whitespace-only text neither asks nor closes.
  if (Trim(input->Text()).empty()) return;
  // The operator may cancel here and keep editing the text.
  if (!app::confirmOutgoing(input, messageRoom, this)) return;
  // OK closes the dialog with the text left in input.
  SetModalResult(mrOk);
}

void TICQMessageForm::closeActionExecute(TObject*) {
  Close();
}

void TICQMessageForm::clearButtonClick(TObject*) {
  if (!askYesNo("Delete all messages below?", this)) return;
  dbQuery query;
  buildQuery(query);
  {
    // The cursor lives in its own block, so it is closed before the commit.
    dbCursor<ICQMessage> cursor(dbCursorForUpdate);
    if (cursor.select(query) > 0) cursor.removeAllSelected();
  }
  app::commit();
  showMessage("All messages of that period are deleted.", this);
  msgBox->Lines()->Clear();
}
