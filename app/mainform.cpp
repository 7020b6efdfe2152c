#include "app/mainform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QUrl>
#include <algorithm>
#include <string>

#include "app/icqsearchform.h"
#include "app/icquserinfoform.h"
#include "app/records.h"
#include "app/schema.h"
#include "app/yesnoform.h"
#include "platform/gui/qtext.h"

namespace {

// Seconds a log-in may take from the request to the server's last set-up reply.
constexpr uint8_t kLoginTimeoutSeconds = 60;

// The database file holds the operator's password, so a new one is made
// readable and writable by its owner alone before the engine maps it (the
// engine fills an empty file as it would a new one).
void CreatePrivateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) ::close(fd);
}

int16_t StoredWidth(int width) {
  return int16_t(std::clamp(width, 0, 32767));
}

TButton* ActionButton(TMainForm* form, TWinControl* parent, const char* name, TAction* action, int index) {
  auto* b = new TButton(form);
  b->SetName(name);
  b->SetParent(parent);
  b->SetBounds(8 + index * 100, 8, 92, 33);
  b->SetAction(action);
  return b;
}

}  // namespace

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  CreateControls();
  PrepareGrid();
  // No smaller than the row of action buttons and the list's own row of
  // controls, whole, with a few rows of the list and the status bar below.
  const int buttons = exitButton->Left() + exitButton->Width() + 8;
  const int listing = leftBox->Width() + Splitter1->Width() + playSound->Left() + playSound->Width() + 16;
  constexpr int kGroupCaption = 24;
  SetMinClientSize(std::max(buttons, listing), actionPanel->Height() + kGroupCaption + Panel1->Height() +
                                                   4 * grid->DefaultRowHeight() + StatusBar1->Height());
  bindLogin();
  bindMessages();
  bindSearchFlow();
  bindUserList();
  bindInfoEvents();
  OnShow = [this](TObject* Sender) { FormShow(Sender); };
  OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
}

TMainForm::~TMainForm() {
  // The client and the timers call back into this form; they go first.
  DestroyComponents();
}

void TMainForm::CreateControls() {
  SetName("MainForm");
  SetCaption("Vexla ICQ Tolvaner 1.0");
  // Errors the application object shows carry the program's name, as this window does.
  if (Application) Application->SetTitle(Caption());
  SetBounds(0, 0, 740, 480);
  SetPosition(poDesktopCenter);
  SetWindowState(wsMaximized);
  Font()->SetName("Times New Roman");
  Font()->SetHeight(-16);

  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  auto makeAction = [this](TAction*& action, const char* name, const char* caption, uint16_t key,
                           bool enabled, void (TMainForm::*handler)(TObject*)) {
    action = new TAction(this);
    action->SetName(name);
    action->SetCaption(caption);
    action->SetShortCut(key);
    action->SetEnabled(enabled);
    action->SetActionList(ActionList1);
    if (handler != nullptr)
      action->OnExecute = [this, handler](TObject* Sender) { (this->*handler)(Sender); };
  };
  // Login, search, message and info get their handlers with the login,
  // search, messaging and details steps; until a login is reported the last
  // three stay disabled.
  makeAction(loginAction, "loginAction", "Login F2", VK_F2, true, nullptr);
  makeAction(searchAction, "searchAction", "Search F3", VK_F3, false, nullptr);
  makeAction(sendMessageAction, "sendMessageAction", "Message F4", VK_F4, false, nullptr);
  makeAction(infoAction, "infoAction", "Info F5", VK_F5, false, &TMainForm::infoActionExecute);
  makeAction(exitAction, "exitAction", "Exit F12", VK_F12, true, &TMainForm::exitActionExecute);
  makeAction(helpAction, "helpAction", "Help F1", VK_F1, true, &TMainForm::helpActionExecute);
  makeAction(sendURLAction, "sendURLAction", "Send URL F6", VK_F6, true, &TMainForm::sendURLActionExecute);

  actionPanel = new TPanel(this);
  actionPanel->SetName("actionPanel");
  actionPanel->SetParent(this);
  actionPanel->SetCaption("");
  actionPanel->SetHeight(49);
  actionPanel->SetAlign(alTop);
  loginButton = ActionButton(this, actionPanel, "loginButton", loginAction, 0);
  searchButton = ActionButton(this, actionPanel, "searchButton", searchAction, 1);
  messageButton = ActionButton(this, actionPanel, "messageButton", sendMessageAction, 2);
  infoButton = ActionButton(this, actionPanel, "infoButton", infoAction, 3);
  helpButton = ActionButton(this, actionPanel, "helpButton", helpAction, 4);
  exitButton = ActionButton(this, actionPanel, "exitButton", exitAction, 5);

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetAlign(alBottom);
  for (int width : {200, 200, 50}) StatusBar1->Panels()->Add()->SetWidth(width);

  leftBox = new TGroupBox(this);
  leftBox->SetName("leftBox");
  leftBox->SetParent(this);
  leftBox->SetCaption("Log Record");
  leftBox->SetBounds(0, 49, 241, 300);
  leftBox->SetAlign(alLeft);
  log = new TMemo(this);
  log->SetName("log");
  log->SetParent(leftBox);
  log->SetReadOnly(true);
  log->SetScrollBars(ssVertical);
  log->SetAlign(alClient);

  Splitter1 = new TSplitter(this);
  Splitter1->SetName("Splitter1");
  Splitter1->SetParent(this);
  Splitter1->SetBounds(241, 49, 3, 300);
  Splitter1->SetAlign(alLeft);

  GroupBox2 = new TGroupBox(this);
  GroupBox2->SetName("GroupBox2");
  GroupBox2->SetParent(this);
  GroupBox2->SetCaption("User Listing");
  GroupBox2->SetAlign(alClient);

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(GroupBox2);
  Panel1->SetCaption("");
  Panel1->SetHeight(41);
  Panel1->SetAlign(alTop);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(Panel1);
  Label1->SetCaption("Total Record List:");
  Label1->SetBounds(8, 12, 120, 19);
  totalList = new TEdit(this);
  totalList->SetName("totalList");
  totalList->SetParent(Panel1);
  totalList->SetBounds(140, 8, 65, 24);
  totalList->SetText("100");
  // A text that is no whole number is refused as it is typed: the last valid
  // one comes back, so no reload ever finds one. Emptied on the way to a new
  // number, the edit gets the last valid one back when it is left.
  totalList->OnChange = [this](TObject*) {
    const AnsiString text = totalList->Text();
    if (text.empty()) return;
    if (app::wholeNumber(text)) {
      validTotalList = text;
    } else if (text != validTotalList) {
      totalList->SetText(validTotalList);
      totalList->SelectAll();
    }
  };
  totalList->OnExit = [this](TObject*) {
    if (totalList->Text().empty()) totalList->SetText(validTotalList);
  };
  refreshList = new TButton(this);
  refreshList->SetName("refreshList");
  refreshList->SetParent(Panel1);
  refreshList->SetBounds(216, 6, 100, 28);
  refreshList->SetCaption("Refresh List");
  refreshList->OnClick = [this](TObject* Sender) { refreshListClick(Sender); };
  playSound = new TCheckBox(this);
  playSound->SetName("playSound");
  playSound->SetParent(Panel1);
  playSound->SetBounds(332, 11, 110, 19);
  playSound->SetCaption("Play Sound ");
  playSound->SetChecked(true);

  PopupMenu1 = new TPopupMenu(this);
  PopupMenu1->SetName("PopupMenu1");
  SendMessage1 = new TMenuItem(this);
  SendMessage1->SetName("SendMessage1");
  SendMessage1->SetAction(sendMessageAction);
  SendMessage1->SetCaption("Send Message");
  PopupMenu1->Items()->Add(SendMessage1);
  UserInfo1 = new TMenuItem(this);
  UserInfo1->SetName("UserInfo1");
  UserInfo1->SetAction(infoAction);
  UserInfo1->SetCaption("User Info");
  PopupMenu1->Items()->Add(UserInfo1);

  grid = new TStringGrid(this);
  grid->SetName("grid");
  grid->SetParent(GroupBox2);
  grid->SetAlign(alClient);
  grid->SetPopupMenu(PopupMenu1);

  auto makeTimer = [this](TTimer*& timer, const char* name, uint32_t interval) {
    timer = new TTimer(this);
    timer->SetName(name);
    timer->SetEnabled(false);
    timer->SetInterval(interval);
  };
  makeTimer(timeOut, "timeOut", 60000);
  makeTimer(delay, "delay", 3000);
  makeTimer(broadcast, "broadcast", 3000);

  ICQClient1 = new icq::DUVIZozuza(this);
  ICQClient1->SetName("ICQClient1");
  ICQClient1->SetProxyPort(0);
  ICQClient1->SetUIN(0);
  ICQClient1->SetICQServer(icq::kDefaultICQServer);
  ICQClient1->SetICQPort(icq::kDefaultICQPort);
  ICQClient1->SetPortRangeFirst(3000);
  ICQClient1->SetPortRangeLast(50000);
  ICQClient1->SetConvertToPlaintext(true);
  // A log-in that a server leaves unfinished ends after this many seconds with
  // "Connection timed out", instead of showing "Trying to connect" for ever.
  ICQClient1->SetConnectionTimeout(kLoginTimeoutSeconds);
}

void TMainForm::PrepareGrid() {
  static const char* const titles[] = {"ID", "NEW", "UIN", "Nick", "FirstName", "LastName", "Last Update"};
  static const int widths[] = {1, 0, 100, 300, 150, 150, 100};
  grid->SetColCount(7);
  grid->SetRowCount(1);
  grid->SetFixedCols(0);
  grid->SetDefaultRowHeight(20);
  grid->SetOptions(TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect,
                                goColSizing, goRowSelect});
  for (int c = 0; c < 7; c++) {
    grid->SetCells(c, 0, titles[c]);
    grid->SetColWidths(c, widths[c]);
  }
}

namespace app {
std::optional<int32_t> wholeNumber(const AnsiString& text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}
}  // namespace app

void TMainForm::logText(const AnsiString& text) {
  log->Lines()->Add("");
  log->Lines()->Add(text);
}

int32_t TMainForm::listSize(int32_t fallback) const {
  return app::wholeNumber(totalList->Text()).value_or(fallback);
}

bool TMainForm::storeOrTell(const std::function<void()>& work) {
  try {
    work();
    spaceShortageTold = false;
    return true;
  } catch (const dbSpaceError& e) {
    // Told once: a box already open, or the broadcast's next tick, adds none.
    if (!spaceShortageTold) {
      spaceShortageTold = true;
      const AnsiString text = "Not enough disk space for the database: " + e.Message();
      logText(text);
      showMessage(text, this);
    }
    return false;
  }
}

void TMainForm::FormShow(TObject*) {
  db.setAllowFieldRemoval(true);
  closeSilently = false;

  CreatePrivateFile(std::string(app::kDatabaseName) + ".mem");
  app::useDeclaredTables();
  app::installDatabaseErrorHook();
  if (!db.open(app::kDatabaseName, nullptr, dbDatabase::dbWaitForever, 0)) {
    // The engine's report says why (a read-only folder, a full disk or
    // /dev/shm, ...).
    const AnsiString reason = app::lastDatabaseError();
    showMessage(
        reason.empty() ? AnsiString("Fail to open database file.") : "Fail to open database file.\n" + reason,
        this);
    closeSilently = true;
    Close();
    return;
  }
  if (db.getNumberOfUsers() >= 2) {
    // Another copy works on this database: this one leaves without touching
    // it, so that the running copy's saved layout stays as it is, and lets go
    // of it before the operator reads the notice.
    db.close();
    showMessage("The database has been opened.", this);
    closeSilently = true;
    Close();
    return;
  }

  Setting setting;
  AnsiString password;
  if (app::readSetting(setting, password)) {
    if (setting.icqno > 0) loginAtStart(setting.icqno, password);
    totalList->SetText(IntToStr(setting.totalList));
    grid->SetColWidths(2, setting.col2);
    grid->SetColWidths(3, setting.col3);
    grid->SetColWidths(4, setting.col4);
    grid->SetColWidths(5, setting.col5);
    grid->SetColWidths(6, setting.col6);
    leftBox->SetWidth(setting.leftBoxWidth);
    playSound->SetChecked(setting.playSound);
  } else {
    Setting fresh;
    fresh.icqno = 0;
    fresh.password = "";
    fresh.totalList = listSize(100);
    fresh.col2 = StoredWidth(grid->ColWidths(2));
    fresh.col3 = StoredWidth(grid->ColWidths(3));
    fresh.col4 = StoredWidth(grid->ColWidths(4));
    fresh.col5 = StoredWidth(grid->ColWidths(5));
    fresh.col6 = StoredWidth(grid->ColWidths(6));
    fresh.leftBoxWidth = StoredWidth(leftBox->Width());
    fresh.playSound = playSound->Checked();
    app::insertSetting(fresh);
  }
  loadUserList();
  createDialogs();
}

void TMainForm::FormClose(TObject*, TCloseAction& Action) {
  if (!db.isOpen()) return;
  if (!closeSilently) {
    if (!askYesNo("Exit system?", this)) {
      Action = caNone;
      return;
    }
    Hide();
    for (int i = 0; i < ActionList1->ActionCount(); i++) ActionList1->Actions(i)->SetEnabled(false);
  }
  // Settings that find no room are not kept; the exit goes on all the same.
  storeOrTell([this] {
    app::updateSetting([this](Setting& s) {
      // A list size that is not a whole number keeps the stored one: the exit
      // must finish, or the hidden window would hold the database for good.
      s.totalList = listSize(s.totalList);
      s.col2 = StoredWidth(grid->ColWidths(2));
      s.col3 = StoredWidth(grid->ColWidths(3));
      s.col4 = StoredWidth(grid->ColWidths(4));
      s.col5 = StoredWidth(grid->ColWidths(5));
      s.col6 = StoredWidth(grid->ColWidths(6));
      s.leftBoxWidth = StoredWidth(leftBox->Width());
      s.playSound = playSound->Checked();
    });
    app::commit();
  });
  destroyDialogs();
}

void TMainForm::loginAtStart(int32_t icqno, const AnsiString& password) {
  ICQClient1->SetUIN(uint32_t(icqno));
  ICQClient1->SetPassword(password);
  ICQClient1->Login(0, false);
  logText("Trying to connect ICQ Server...");
}

void TMainForm::createDialogs() {
  // The search and user-details dialogs are created here by their steps.
  searchForm = new TICQSearchForm(this);
  userInfoForm = new TICQUserInfoForm(this);
}

void TMainForm::destroyDialogs() {
  delete searchForm;
  searchForm = nullptr;
  delete userInfoForm;
  userInfoForm = nullptr;
}

void TMainForm::exitActionExecute(TObject*) {
  Close();
}

AnsiString TMainForm::helpPath() {
  return "/help/index.htm";
}

void TMainForm::helpActionExecute(TObject*) {
  struct stat st {};
  std::string path = helpPath();
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(gui::ToQ(path)));
}

void TMainForm::sendURLActionExecute(TObject*) {}

void TMainForm::refreshListClick(TObject*) {
  loadUserList();
}
