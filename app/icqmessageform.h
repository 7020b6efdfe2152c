// The message dialog: the history of messages exchanged with one user over a
// date range, optionally narrowed by a text, the delete of what the criteria
// select, and the text of a new message that the main window sends.
#pragma once

#include <cstdint>
#include <string>

#include "app/schema.h"
#include "engine270/query.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

class TICQMessageForm : public TForm {
 public:
  explicit TICQMessageForm(TComponent* AOwner);

  TPanel* actionPanel;
  TActionList* ActionList1;
  TAction* closeAction;
  TLabel* id;
  TLabel* name;
  TPanel* Panel2;
  TLabel* Label2;
  TButton* searchButton;
  TEdit* msg;
  TLabel* Label1;
  TDateTimePicker* fromDate;
  TLabel* Label3;
  TDateTimePicker* toDate;
  TPanel* Panel1;
  TButton* saveButton;
  TLabel* Label4;
  TAction* sendAction;
  TMemo* input;
  TButton* closeButton;
  TLabel* Label5;
  TLabel* Label6;
  TAction* Action1;
  TMemo* msgBox;
  TLabel* icqno;
  TLabel* userName;
  TButton* clearButton;

  // The user whose history is shown; null until the main window sets it.
  dbReference<User> user;
  // The most characters one message to the user carries; Send warns of a
  // longer text.
  size_t messageRoom = SIZE_MAX;

  // Lists the messages the criteria select, oldest first; commits.
  void loadMessages();
  void searchButtonClick(TObject* Sender);
  void sendActionExecute(TObject* Sender);
  void closeActionExecute(TObject* Sender);
  // Asks, then removes every message the criteria select as they stand now.
  void clearButtonClick(TObject* Sender);

 private:
  // The selection both the list and the delete use. The range and the
  // pattern are bound by address, so they live as long as the form.
  void buildQuery(dbQuery& query);
  dbDateTime from_;
  dbDateTime to_;
  std::string pattern_;
  const char* patternPtr_ = "";
};
