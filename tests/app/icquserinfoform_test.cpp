// The user details: the info action (F5) on the main window, logged in to
// the local OSCAR server, asks the directory about the selected user and the
// replies fill the details dialog while it is open.
// clang-format off
// The engine's headers come before any that bring in Qt.
#include "app/mainform.h"
#include "app/icquserinfoform.h"
// clang-format on

#include <QPixmap>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "app/records.h"
#include "app/schema.h"
#include "apptest.h"
#include "engine270/cursor.h"
#include "icq/voruduzitables.h"
#include "platform/core/stringlist.h"
#include "testdb.h"
#include "tests/platform/winput.h"
#include "tests/servers/local_server.h"

namespace {

constexpr uint32_t kOperator = 100001;

// Flattens a list view into "caption|first sub-item" strings, with nothing after the bar when a
// row has no sub-items, so a whole list can be checked in one comparison.
std::vector<std::string> Rows(TListView* view) {
  std::vector<std::string> rows;
  for (int i = 0; i < view->Items()->Count(); i++) {
    TListItem* item = view->Items()->Item(i);
    rows.push_back(item->Caption() + "|" +
                   (item->SubItems()->Count() > 0 ? item->SubItems()->Strings(0) : ""));
  }
  return rows;
}

// fillNameValueList splits each entry at its first '=' and keeps it only when both sides are
// non-empty: "Sport=ski=alpine" becomes Sport|ski=alpine, while "Music=", "=chess", "no separator"
// and "" are dropped.
TEST(UserInfoListsTest, OnlyEntriesWithANameAndAValueAreListed) {
  apptest::EnsureHeadlessApplication();
  TICQUserInfoForm form(nullptr);
  EXPECT_EQ(form.Caption(), "ICQUserInfoForm");
  EXPECT_EQ(form.PageControl1->ActivePageIndex(), 0);
  EXPECT_EQ(form.UINLabel->Caption(), "") << "no placeholder text before a reply";
  TStringList entries;
  for (const char* e : {"Art=painting", "Music=", "=chess", "no separator", "Sport=ski=alpine", ""})
    entries.Add(e);
  app::fillNameValueList(form.InterestsView, entries);
  EXPECT_EQ(Rows(form.InterestsView), (std::vector<std::string>{"Art|painting", "Sport|ski=alpine"}));
  // A new reply replaces the list.
  TStringList one;
  one.Add("Web=html");
  app::fillNameValueList(form.InterestsView, one);
  EXPECT_EQ(Rows(form.InterestsView), std::vector<std::string>{"Web|html"});

  // The name column is wide enough for the longest name, as the list's own
  // font measures it; short names keep the column as it was made.
  auto* tree = qobject_cast<QTreeWidget*>(form.InterestsView->Handle());
  ASSERT_NE(tree, nullptr);
  // 90 is the width the column had when made; the short name "Web" left it unchanged.
  EXPECT_EQ(tree->columnWidth(0), 90);
  TStringList longNames;
  longNames.Add("Nature and Environment=forests");
  longNames.Add("Web=html");
  app::fillNameValueList(form.InterestsView, longNames);
  // The bound is the text advance plus 8 pixels; GE rather than EQ, since the column may be made
  // wider than that.
  EXPECT_GE(tree->columnWidth(0), tree->fontMetrics().horizontalAdvance("Nature and Environment") + 8);

  // Only code 2 gives "Male" and code 1 "Female"; each other code tried, here 0, 3 and 255, falls
  // back to "Not specified".
  for (auto [code, text] : {std::pair<int, const char*>{2, "Male"},
                            {1, "Female"},
                            {0, "Not specified"},
                            {3, "Not specified"},
                            {255, "Not specified"}})
    EXPECT_EQ(app::genderText(uint8_t(code)), text) << code;
}

// Each test gets a fresh local server with one account and 200 directory people, and a main window
// already logged in to it. Every line the server logs is collected so tests can count the requests
// it handled.
class UserDetailsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  static oscartest::LocalServerOptions Options(std::vector<std::string>* log, std::mutex* mu) {
    oscartest::LocalServerOptions o;
    o.accounts = {{kOperator, "annpass", "ann"}};
    o.directory_size = 200;
    // The log callback and InfoRequests both take logMutex before touching serverLog.
    o.log = [log, mu](const std::string& line) {
      std::lock_guard<std::mutex> lock(*mu);
      log->push_back(line);
    };
    return o;
  }
  // The server is built in the initializer list from pointers to serverLog and logMutex, which
  // works because those members are declared before server.
  UserDetailsTest() : server(Options(&serverLog, &logMutex)) {}

  void SetUp() override {
    apptest::BoxAnswerer none;
    main = std::make_unique<TMainForm>(nullptr);
    main->Show();
    ASSERT_TRUE(db.isOpen());
    ASSERT_NE(main->userInfoForm, nullptr);
    // Points the client at the local server's login port with the operator's account; SetUp fails
    // unless the client reports LoggedIn within WaitUntil's limit.
    icq::DUVIZozuza& c = *main->ICQClient1;
    c.SetICQServer("127.0.0.1");
    c.SetICQPort(server.LoginPort());
    c.SetUIN(kOperator);
    c.SetPassword("annpass");
    c.SetDisableDirectConnections(true);
    c.Login(0, false);
    ASSERT_TRUE(apptest::WaitUntil([&] { return c.LoggedIn(); }));
  }
  void TearDown() override {
    // The main window is destroyed before the database it uses is closed, then the shared objects
    // are removed.
    main.reset();
    if (db.isOpen()) db.close();
    apptest::RemoveSharedObjects();
  }

  // A directory person with something on every page.
  const oscartest::Person& RichPerson() {
    // Picks the first person with interests, pasts, affiliations, a cellular number and a second
    // language, so every page of the dialog has something to show; it throws if none of the 200
    // qualifies.
    for (const oscartest::Person& p : server.directory().people())
      if (!p.interests.empty() && !p.pasts.empty() && !p.affiliations.empty() && !p.cellular.empty() &&
          p.languages[1] != 0)
        return p;
    throw std::runtime_error("no such person in the directory");
  }
  // Stores the users and lists them in the grid, one row each, column 0
  // holding the record id as the user list does.
  void ListUsers(const std::vector<const oscartest::Person*>& people) {
    // Row 0 is kept as the header, so n people take rows 1 to n; column 2 holds the UIN.
    TStringGrid* g = main->grid;
    g->SetRowCount(1 + int(people.size()));
    int row = 1;
    for (const oscartest::Person* p : people) {
      User u;
      u.UIN = int32_t(p->uin);
      u.Nick = p->nick.c_str();
      dbReference<User> ref = insert(u);
      g->SetCells(0, row, IntToStr(int(ref.getOid())));
      g->SetCells(2, row, IntToStr(int(p->uin)));
      row++;
    }
    // The inserted users are committed before the info action is enabled, so the action can find
    // their records.
    app::commit();
    main->infoAction->SetEnabled(true);
  }
  // Selects columns 0 to 6 over rows top to bottom inclusive.
  void Select(int top, int bottom) { main->grid->SetSelection(TGridRect{0, top, 6, bottom}); }
  int InfoRequests() {
    std::lock_guard<std::mutex> lock(logMutex);
    int n = 0;
    for (const std::string& line : serverLog)
      if (line.find("full info of") != std::string::npos) n++;
    return n;
  }

  // Declared before server so both exist when the server's constructor takes their addresses.
  std::mutex logMutex;
  std::vector<std::string> serverLog;
  oscartest::LocalServer server;
  apptest::WorkingDirectory dir;
  std::unique_ptr<TMainForm> main;
};

TEST_F(UserDetailsTest, F5ShowsTheDirectoryDetailsOfTheSelectedUserOnTheirPages) {
  const oscartest::Person& p = RichPerson();
  ListUsers({&p});
  Select(1, 1);
  TICQUserInfoForm& f = *main->userInfoForm;

  // The operator closes the dialog once every page has its reply.
  bool allArrived = false, shot = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  TTimer closer(nullptr);
  // Polls every 5 ms while F5's modal dialog runs, and is the only thing that closes it.
  closer.SetInterval(5);
  closer.SetOnTimer([&](TObject*) {
    if (Application->ModalForm() != &f) return;
    allArrived = !f.NickNameLabel->Caption().empty() && !f.WCityLabel->Caption().empty() &&
                 !f.AgeLabel->Caption().empty() && !f.AboutMemo->Text().empty() &&
                 f.InterestsView->Items()->Count() > 0 && f.AffiliationsListView->Items()->Count() > 0;
    // After ten seconds the dialog is closed even without every reply, so the modal call returns
    // and the assertion below fails instead of hanging.
    if (!allArrived && std::chrono::steady_clock::now() < deadline) return;
    if (allArrived && !shot && f.Handle()->isVisible()) {
      shot = true;
      // Pages are captured from last to first, leaving page 0 active; shot stays true only if
      // every save succeeds.
      for (int page = f.PageControl1->PageCount() - 1; page >= 0; page--) {
        f.PageControl1->SetActivePageIndex(page);
        std::string path = std::string(VEX_APP_TEST_OUTPUT) + "/userinfo" + std::to_string(page) + ".png";
        shot = f.Handle()->grab().save(QString::fromStdString(path)) && shot;
      }
    }
    f.exitButton->Click();
  });
  closer.SetEnabled(true);
  // The shortcut runs the info action and shows the dialog modally, returning only after the timer
  // clicks exit, so allArrived and shot are final here.
  ASSERT_TRUE(main->IsShortCut(VK_F5));
  ASSERT_TRUE(allArrived) << "the six replies did not all arrive";
  EXPECT_TRUE(shot);
  // The server may log its request after the dialog closes, so the count is awaited before
  // checking that exactly one request went out.
  ASSERT_TRUE(apptest::WaitUntil([&] { return InfoRequests() > 0; }));
  EXPECT_EQ(InfoRequests(), 1);

  EXPECT_EQ(f.UINLabel->Caption(), std::to_string(p.uin));
  EXPECT_EQ(f.NickNameLabel->Caption(), p.nick);
  EXPECT_EQ(f.FirstNameLabel->Caption(), p.first);
  EXPECT_EQ(f.LastNameLabel->Caption(), p.last);
  EXPECT_EQ(f.EmailLabel->Caption(), p.email);
  EXPECT_EQ(f.StreetLabel->Caption(), p.street);
  EXPECT_EQ(f.CityLabel->Caption(), p.city);
  EXPECT_EQ(f.CountryLabel->Caption(), icq::CountryToStr(p.country));
  EXPECT_EQ(f.ZipLabel->Caption(), p.zip);
  EXPECT_EQ(f.CellularLabel->Caption(), p.cellular);
  EXPECT_EQ(f.TimeZoneLabel->Caption(), std::to_string(p.timezone));

  EXPECT_EQ(f.AgeLabel->Caption(), std::to_string(p.age));
  EXPECT_EQ(f.GenderLabel->Caption(), p.gender == 2 ? "Male" : "Female");
  EXPECT_EQ(f.HomePageLabel->Caption(), p.homepage);
  // The birth date shows as year/month/day with no zero padding.
  EXPECT_EQ(f.DayOfBirthLabel->Caption(), std::to_string(p.birth_year) + "/" + std::to_string(p.birth_month) +
                                              "/" + std::to_string(p.birth_day));
  EXPECT_EQ(f.Language1Label->Caption(), icq::LanguageToStr(p.languages[0]));
  EXPECT_EQ(f.Language2Label->Caption(), icq::LanguageToStr(p.languages[1]));
  EXPECT_EQ(f.Language3Label->Caption(), icq::LanguageToStr(p.languages[2]));

  EXPECT_EQ(f.WCityLabel->Caption(), p.work_city);
  EXPECT_EQ(f.WStateLabel->Caption(), p.work_state);
  EXPECT_EQ(f.WPhoneLabel->Caption(), p.work_phone);
  EXPECT_EQ(f.WFaxLabel->Caption(), p.work_fax);
  EXPECT_EQ(f.WAddressLabel->Caption(), p.work_address);
  EXPECT_EQ(f.WZipLabel->Caption(), p.work_zip);
  EXPECT_EQ(f.WCountryLabel->Caption(), icq::CountryToStr(p.work_country));
  EXPECT_EQ(f.WCompanyLabel->Caption(), p.company);
  EXPECT_EQ(f.WDepartmentLabel->Caption(), p.department);
  EXPECT_EQ(f.WPositionLabel->Caption(), p.position);
  EXPECT_EQ(f.WOccupationLabel->Caption(), icq::OccupationToStr(p.occupation));
  EXPECT_EQ(f.WHomePageLabel->Caption(), p.work_homepage);

  EXPECT_EQ(f.AboutMemo->Text(), p.about);
  // Builds the expected rows with the same filter as fillNameValueList: an entry is kept only when
  // its code has a name and its keywords are non-empty.
  auto expected = [](const std::vector<oscartest::CodedText>& list, AnsiString (*name)(uint16_t)) {
    std::vector<std::string> rows;
    for (const oscartest::CodedText& t : list)
      if (!name(t.code).empty() && !t.keywords.empty()) rows.push_back(name(t.code) + "|" + t.keywords);
    return rows;
  };
  EXPECT_EQ(Rows(f.InterestsView), expected(p.interests, icq::InterestToStr));
  EXPECT_EQ(Rows(f.PastsListView), expected(p.pasts, icq::PastToStr));
  EXPECT_EQ(Rows(f.AffiliationsListView), expected(p.affiliations, icq::AffiliationToStr));
}

// F5 on one user, Escape, then F5 on a UIN the directory does not answer: the
// window shows that UIN at once and nothing of the first user, and the fields
// stay empty. Keys are typed into the windows.
TEST_F(UserDetailsTest, TheWindowIsClearedForEachUserAndEmptyWhereNoReplyCame) {
  const oscartest::Person& p = RichPerson();
  oscartest::Person nobody;
  // This UIN is stored locally but is not among the directory's people, so the request for it is
  // answered as not found.
  nobody.uin = 3999999999u;
  nobody.nick = "nobody";
  ListUsers({&p, &nobody});
  TICQUserInfoForm& f = *main->userInfoForm;
  ASSERT_TRUE(winput::Activate(main->Handle()));
  main->grid->SetFocus();

  std::vector<std::string> seen;  // what the window showed as it opened, then as it closed
  // Joins eleven label captions, the about text and the interest count, each separated by '|'.
  auto fields = [&] {
    std::string all;
    for (TLabel* l : {f.UINLabel, f.NickNameLabel, f.FirstNameLabel, f.LastNameLabel, f.EmailLabel,
                      f.CityLabel, f.AgeLabel, f.GenderLabel, f.WCityLabel, f.WCompanyLabel, f.TimeZoneLabel})
      all += l->Caption() + "|";
    return all + f.AboutMemo->Text() + "|" + std::to_string(f.InterestsView->Items()->Count());
  };
  // Set before each F5 as the condition for taking the closing snapshot and pressing Escape.
  std::function<bool()> ready;
  bool opened = false;
  TTimer closer(nullptr);
  closer.SetInterval(5);
  closer.SetOnTimer([&](TObject*) {
    // Skips ticks while the dialog is not modal, already closing or not yet visible; the first
    // qualifying tick records the dialog as it opened.
    if (Application->ModalForm() != &f || f.ModalResult() != mrNone || !f.Handle()->isVisible()) return;
    if (!opened) {
      opened = true;
      seen.push_back(fields());
    }
    if (!ready()) return;
    seen.push_back(fields());
    winput::Key(f.Handle(), Qt::Key_Escape);
  });
  closer.SetEnabled(true);

  Select(1, 1);
  ready = [&] { return !f.NickNameLabel->Caption().empty() && f.AffiliationsListView->Items()->Count() > 0; };
  winput::Key(main->grid->Handle(), Qt::Key_F5);
  // Waits for both snapshots and for the modal loop to end before the second selection.
  ASSERT_TRUE(apptest::WaitUntil([&] { return seen.size() == 2 && Application->ModalForm() == nullptr; }));
  // Only the UIN and nickname prefix is compared, since the remaining fields vary with the person
  // chosen.
  EXPECT_EQ(seen[1].substr(0, std::to_string(p.uin).size() + 1 + p.nick.size()),
            std::to_string(p.uin) + "|" + p.nick);

  Select(2, 2);
  seen.clear();
  opened = false;
  // The request has been answered (as not found) and every reply handled.
  ready = [&] { return InfoRequests() == 2; };
  winput::Key(main->grid->Handle(), Qt::Key_F5);
  ASSERT_TRUE(apptest::WaitUntil([&] { return seen.size() == 2 && Application->ModalForm() == nullptr; }));
  // Only the UIN label is filled, giving "3999999999|"; the ten empty labels add ten bars; the
  // empty about text adds one more; and the interest count is 0.
  const std::string empty = "3999999999||||||||||||0";
  EXPECT_EQ(seen[0], empty) << "as it opened";
  EXPECT_EQ(seen[1], empty) << "after the directory's answer";
}

TEST_F(UserDetailsTest, F5WithoutExactlyOneUserRowDoesNothing) {
  const auto& people = server.directory().people();
  ListUsers({&people[0], &people[1], &people[2]});
  int shown = 0;
  TTimer closer(nullptr);
  closer.SetInterval(5);
  closer.SetOnTimer([&](TObject*) {
    // A dialog already closing stays modal until its loop ends: count it once.
    if (Application->ModalForm() != main->userInfoForm || main->userInfoForm->ModalResult() != mrNone) return;
    shown++;
    main->userInfoForm->exitButton->Click();
  });
  closer.SetEnabled(true);
  // Two rows, three rows and the header row alone are each not exactly one user row, so none of
  // them may open the dialog.
  for (auto [top, bottom] : {std::pair<int, int>{1, 2}, {1, 3}, {0, 0}}) {
    Select(top, bottom);
    // The action is run directly rather than by key, so its handler is called with each selection
    // in turn.
    main->infoActionExecute(nullptr);
  }
  EXPECT_EQ(shown, 0);
  // A request would have been answered by now had one gone out: the one for
  // a single row below is the first the server sees.
  Select(2, 2);
  main->infoActionExecute(nullptr);
  // Already 1 when the call returns, because the dialog runs modally and the timer closes it
  // during the call.
  EXPECT_EQ(shown, 1);
  ASSERT_TRUE(apptest::WaitUntil(
      [&] { return main->userInfoForm->UINLabel->Caption() == std::to_string(people[1].uin); }));
  ASSERT_TRUE(apptest::WaitUntil([&] { return InfoRequests() > 0; }));
  EXPECT_EQ(InfoRequests(), 1);
}

}  // namespace
