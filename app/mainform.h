// The main window: the only window created at start. It owns the ICQ client,
// the timers, the log, the user grid, the status bar and the actions. When it
// is first shown it opens the database, refuses to run beside another copy,
// restores or creates the single `Setting` record and logs in when a UIN is
// stored; closing it asks "Exit system?" and saves the layout.
#pragma once

#include <cstdint>
#include <optional>

#include "engine270/vexla.h"
#include "icq/duvizozuza.h"
#include "platform/core/eventloop.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/grids.h"
#include "platform/gui/menus.h"
#include "platform/gui/stdctrls.h"

class TICQSearchForm;
class TICQUserInfoForm;

class TMainForm : public TForm {
 public:
  explicit TMainForm(TComponent* AOwner);
  ~TMainForm() override;

  TPanel* actionPanel;
  TButton* loginButton;
  TButton* searchButton;
  TButton* messageButton;
  TButton* infoButton;
  TButton* helpButton;
  TButton* exitButton;
  TGroupBox* leftBox;
  TMemo* log;
  TSplitter* Splitter1;
  TGroupBox* GroupBox2;
  TPanel* Panel1;
  TLabel* Label1;
  TEdit* totalList;
  TButton* refreshList;
  TCheckBox* playSound;
  TStringGrid* grid;
  TStatusBar* StatusBar1;
  TPopupMenu* PopupMenu1;
  TMenuItem* SendMessage1;
  TMenuItem* UserInfo1;
  TTimer* timeOut;
  TTimer* delay;
  TTimer* broadcast;
  icq::DUVIZozuza* ICQClient1;

  TActionList* ActionList1;
  TAction* loginAction;
  TAction* searchAction;
  TAction* sendMessageAction;
  TAction* infoAction;
  TAction* exitAction;
  TAction* helpAction;
  TAction* sendURLAction;

  bool closeSilently = false;
  // The dialogs that live from the end of the first show to the exit; built
  // by the search and user-details steps.
  TICQSearchForm* searchForm = nullptr;
  TICQUserInfoForm* userInfoForm = nullptr;
  // Texts of a record being built are parked here until it is stored.
  vexlaBuffer stringBuffer;
  int32_t foundCount = 0;
  int32_t insertedCount = 0;
  int32_t wantedCount = 0;
  int32_t broadcastCount = 0;

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void exitActionExecute(TObject* Sender);
  void helpActionExecute(TObject* Sender);
  void sendURLActionExecute(TObject* Sender);
  void refreshListClick(TObject* Sender);

  // Logging in and the connection events.
  void loginActionExecute(TObject* Sender);
  void ICQClient1Login(TObject* Sender);
  void ICQClient1ConnectionFailed(TObject* Sender);
  void ICQClient1Error(TObject* Sender, icq::TErrorType ErrorType, const AnsiString& ErrorMsg);
  // The guard of the actions that need a login: false, after telling the
  // operator, when the client is not logged in.
  bool requireLogin();

  // Messages: one to one user, the broadcast queue, and incoming messages
  // and "added you" notices.
  void sendMessageTo(int32_t UIN, const AnsiString& text);
  void sendMessageActionExecute(TObject* Sender);
  void broadcastTimer(TObject* Sender);
  void ICQClient1MessageRecv(TObject* Sender, const AnsiString& Msg, const AnsiString& UIN);
  void ICQClient1AddedYou(TObject* Sender, const AnsiString& UIN);
  void ICQClient1UserInfoShort(TObject* Sender, const AnsiString& UIN, const AnsiString& NickName,
                               const AnsiString& FirstName, const AnsiString& LastName,
                               const AnsiString& Email, bool UserFound, bool AuthRequired);

  // The directory search: pages of users asked for until enough new ones
  // are stored, a page comes back short, or a request times out.
  void searchActionExecute(TObject* Sender);
  void startSearch();
  void ICQClient1UserFound(TObject* Sender, const AnsiString& UIN, const AnsiString& Nick,
                           const AnsiString& FirstName, const AnsiString& LastName, const AnsiString& Email,
                           uint16_t Status, uint8_t Gender, uint8_t Age, bool SearchComplete, bool Authorize);
  void ICQClient1UserNotFound(TObject* Sender);
  void delayTimerTimer(TObject* Sender);
  void timeOutTimer(TObject* Sender);
  // True from the search dialog's OK until the search completes, times out
  // or finds nothing; only then may a page ask for the next one.
  bool searching = false;
  // Users counted since the last request: a page that brought none is no
  // full page, whatever the running count says.
  int32_t pageFoundCount = 0;
  // Users stored since the last request: a full page that stored none would
  // be asked for again for ever by a directory that answers every request
  // with the same page.
  int32_t pageInsertedCount = 0;

  // The user details: the info action and the directory's info replies,
  // which fill `userInfoForm` whichever user they are for.
  void infoActionExecute(TObject* Sender);
  void ICQClient1UserGeneralInfo(TObject* Sender, const AnsiString& UIN, const AnsiString& NickName,
                                 const AnsiString& FirstName, const AnsiString& LastName,
                                 const AnsiString& Email, const AnsiString& City, const AnsiString& State,
                                 const AnsiString& Phone, const AnsiString& Fax, const AnsiString& Street,
                                 const AnsiString& Cellular, const AnsiString& Zip, const AnsiString& Country,
                                 uint8_t TimeZone, bool PublishEmail);
  void ICQClient1UserWorkInfo(TObject* Sender, const AnsiString& UIN, const AnsiString& WCity,
                              const AnsiString& WState, const AnsiString& WPhone, const AnsiString& WFax,
                              const AnsiString& FAddress, const AnsiString& WZip, const AnsiString& WCountry,
                              const AnsiString& WCompany, const AnsiString& WDepartment,
                              const AnsiString& WPosition, const AnsiString& WOccupation,
                              const AnsiString& WHomePage);
  void ICQClient1UserInfoMore(TObject* Sender, const AnsiString& UIN, uint16_t Age, uint8_t Gender,
                              const AnsiString& HomePage, uint16_t BirthYear, uint16_t BirthMonth,
                              uint16_t BirthDay, const AnsiString& Lang1, const AnsiString& Lang2,
                              const AnsiString& Lang3);
  void ICQClient1UserInfoAbout(TObject* Sender, const AnsiString& UIN, const AnsiString& About);
  void ICQClient1UserInfoInterests(TObject* Sender, const AnsiString& UIN, const TStrings& Interests);
  void ICQClient1UserInfoBackground(TObject* Sender, const AnsiString& UIN, const TStrings& Pasts,
                                    const TStrings& Affiliations);

  // Reloads the user grid from the stored users; commits.
  void loadUserList();
  void gridDrawCell(TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State);
  void gridMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  // Adds a log entry: an empty line, then the text.
  void logText(const AnsiString& text);
  // Runs `work`, which stores and commits. When the database finds no room
  // (the engine rolled the transaction back; what was committed before
  // stays) the operator is told why, once until a later store succeeds, and
  // false is returned.
  bool storeOrTell(const std::function<void()>& work);
  // The text cut to the room of one message, the log told when it is cut.
  AnsiString fitToMessage(const AnsiString& text, size_t room);

  // Where the help page is looked for; the root of the current drive.
  static AnsiString helpPath();

 private:
  void CreateControls();
  void bindLogin();
  void bindMessages();
  // The record id of a user's row of the grid; 0 for the title row or no row.
  uint32_t rowUserId(int row) const;
  void sendSingleMessage(int row);
  // The user whose message dialog is open (0: none), and whether a message
  // from that user arrived after the dialog read the history.
  uint32_t messageDialogUser = 0;
  bool messageArrivedInDialog = false;
  bool spaceShortageTold = false;  // see storeOrTell
  void startBroadcast(int top, int bottom);
  // Stores a message or notice from UIN against its sender, flags the sender
  // and reloads the list; commits.
  void storeReceived(const AnsiString& UIN, const AnsiString& text);
  void bindSearchFlow();
  void bindUserList();
  void endSearch();
  void PrepareGrid();
  void bindInfoEvents();
  // Logs in with a stored UIN and password.
  void loginAtStart(int32_t icqno, const AnsiString& password);
  void createDialogs();
  void destroyDialogs();
  // The list size typed in `totalList`; `fallback` when it is not a whole number.
  int32_t listSize(int32_t fallback) const;
  // The last whole number `totalList` held.
  AnsiString validTotalList = "100";
};

namespace app {
// The text as a whole number (as StrToInt reads it); nothing when it is none.
std::optional<int32_t> wholeNumber(const AnsiString& text);
}  // namespace app
