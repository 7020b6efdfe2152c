// The search dialog and the paged search of the main window, end to end
// against the local OSCAR server: the window logs in, the operator fills the
// dialog, and the users the directory answers with end up stored and listed.
#include "app/schema.h"
#include "engine270/cursor.h"
// (separate block)
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/icqsearchform.h"
#include "app/mainform.h"
#include "app/records.h"
#include "apptest.h"
#include "testdb.h"
#include "tests/servers/local_server.h"
#include "tests/servers/script_server.h"
#include "tests/servers/server_packets.h"

namespace {

using apptest::BoxAnswerer;
using apptest::WaitUntil;

// The only account given to the local server in Options.
constexpr uint32_t kOperatorUIN = 100031;
constexpr const char kOperatorPassword[] = "seeker";

// Acts on the search dialog whenever it is modal and has no result yet.
class SearchDialogDriver {
 public:
  // Polls every 5 ms from the event loop, so a modal dialog can be driven while ShowModal or the
  // search action blocks the test.
  explicit SearchDialogDriver(std::function<void(TICQSearchForm&)> act) : act_(std::move(act)) {
    timer_ = std::make_unique<TTimer>(nullptr);
    timer_->SetInterval(5);
    timer_->SetOnTimer([this](TObject*) {
      auto* dialog = dynamic_cast<TICQSearchForm*>(Application->ModalForm());
      // Skips ticks with no search dialog up, or with one already closing, so act_ runs only on an
      // open dialog.
      if (dialog == nullptr || dialog->ModalResult() != mrNone) return;
      // seen counts every tick on which act_ ran, so a test can tell one opening from several or
      // none.
      ++seen;
      act_(*dialog);
      // ModalResult is read again after act_; refusals grows only when the dialog stayed open, and
      // on the fourth such tick Cancel is clicked so a dialog that keeps refusing cannot hang the
      // test.
      if (dialog->ModalResult() == mrNone && ++refusals > 3) dialog->cancelButton->Click();
    });
    timer_->SetEnabled(true);
  }
  int seen = 0;
  int refusals = 0;

 private:
  std::function<void(TICQSearchForm&)> act_;
  std::unique_ptr<TTimer> timer_;
};

// Returns every stored user with the text fields cleared, so only the numeric and flag fields are
// compared; the do-while takes the first row from select before moving on.
std::vector<User> StoredUsers() {
  std::vector<User> users;
  dbCursor<User> cursor;
  if (cursor.select() > 0) {
    do {
      users.push_back(*cursor.get());
      users.back().Nick = "";
      users.back().FirstName = "";
      users.back().LastName = "";
      users.back().Email = "";
    } while (cursor.next() != nullptr);
  }
  app::commit();
  return users;
}

struct StoredCriteria {
  SearchRecord r{};
  std::string first, nick;
};

// Exactly one criteria record is expected; the record is copied and its name fields are taken as
// strings before the commit.
StoredCriteria ReadCriteria() {
  StoredCriteria out;
  dbCursor<SearchRecord> cursor;
  EXPECT_EQ(cursor.select(), 1u);
  if (cursor.getNumberOfRecords() > 0) {
    out.r = *cursor.get();
    out.first = out.r.FirstNameEdit;
    out.nick = out.r.NickNameEdit;
  }
  app::commit();
  return out;
}

// The whole directory, in pages of twenty.
void AskEveryone(TICQSearchForm& d, const char* count, const char* wait) {
  // Country index 0 and the online box off leave the directory unfiltered; count and wait go in as
  // text, as the total wanted and the delay between pages.
  d.CountryCB->SetItemIndex(0);
  d.OnlineCB->SetChecked(false);
  d.totalRecord->SetText(count);
  d.delay->SetText(wait);
}

class SearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  // The server is built from Options before the body runs, and exceptions reaching the application
  // are collected instead of shown.
  SearchTest() : server(Options()) {
    Application->OnException = [this](TObject*, const Exception& e) { shownErrors.push_back(e.Message()); };
  }
  void TearDown() override {
    // The form goes first, then the database, then the shared objects; OnException is cleared so
    // no later test pushes into this fixture's vector.
    form.reset();
    if (db.isOpen()) db.close();
    apptest::RemoveSharedObjects();
    Application->OnException = nullptr;
  }

  oscartest::LocalServerOptions Options() {
    oscartest::LocalServerOptions o;
    o.accounts = {{kOperatorUIN, kOperatorPassword, "seeker"}};
    o.directory_size = 400;
    // Runs on the server's thread, hence the atomic counter; it counts searches that were served
    // and also those dropped on purpose, so a request the server ignores still counts.
    o.log = [this](const std::string& line) {
      if (line.find("15/02 search ") != std::string::npos ||
          line.find("command 2000 dropped on purpose") != std::string::npos)
        ++searchRequests;
    };
    return o;
  }

  // Points the client at the local server before showing the window, so any login after Show goes
  // there.
  TMainForm& Start() {
    form = std::make_unique<TMainForm>(nullptr);
    form->ICQClient1->SetICQServer("127.0.0.1");
    form->ICQClient1->SetICQPort(server.LoginPort());
    form->Show();
    return *form;
  }
  void Restart() {
    {
      // Answers Yes to the box the close raises; the database is then closed and a new window
      // started in the same working directory, as after a program restart.
      BoxAnswerer answers({true});
      form->Close();
    }
    form.reset();
    db.close();
    Start();
  }
  void LogIn() {
    form->ICQClient1->SetUIN(kOperatorUIN);
    form->ICQClient1->SetPassword(kOperatorPassword);
    // Logs in through the client directly, with no dialog, then enables the search action that
    // these tests go through.
    form->ICQClient1->Login(0, false);
    ASSERT_TRUE(WaitUntil([&] { return form->ICQClient1->LoggedIn(); }));
    form->searchAction->SetEnabled(true);
  }
  // Runs a search with the dialog filled in by `fill`, and waits for its end.
  void Search(const std::function<void(TICQSearchForm&)>& fill) {
    // The driver clicks Search after filling in the dialog; Execute blocks while the dialog is
    // modal, so seen is checked after it returns.
    SearchDialogDriver driver([&](TICQSearchForm& d) {
      fill(d);
      d.searchButton->Click();
    });
    ASSERT_TRUE(form->searchAction->Execute());
    ASSERT_EQ(driver.seen, 1);
    // The action comes back on only when the search ends, whether it completed, found nothing or
    // timed out.
    ASSERT_TRUE(WaitUntil([&] { return form->searchAction->Enabled(); })) << form->log->Text();
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < form->log->Lines()->Count(); i++) lines.push_back(form->log->Lines()->Strings(i));
    return lines;
  }
  std::vector<std::string> LastLogLines(size_t n) const {
    std::vector<std::string> lines = LogLines();
    // Keeps the last n lines: with 5 lines and n = 3, the first 2 are erased, and fewer than n
    // lines come back whole.
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - long(n));
    return lines;
  }
  // The text of status bar panel i; the tests read the total from 0, new messages from 1 and the
  // found count from 2.
  std::string Panel(int i) const { return form->StatusBar1->Panels()->Items(i)->Text(); }

  std::atomic<int> searchRequests{0};
  std::vector<std::string> shownErrors;
  oscartest::LocalServer server;
  apptest::WorkingDirectory dir;
  std::unique_ptr<TMainForm> form;
};

TEST_F(SearchTest, FullPagesAreAskedForUntilEnoughNewUsersAreStored) {
  Start();
  LogIn();
  Search([](TICQSearchForm& d) { AskEveryone(d, "50", "1"); });

  // The whole third page is stored, so the count passes the 50 asked for.
  EXPECT_EQ(searchRequests.load(), 3) << "20 and 40 are short of 50; 60 is enough";
  EXPECT_EQ(LastLogLines(3),
            (std::vector<std::string>{"", "Search Completed.", "60 records have been inserted"}));
  std::vector<std::string> lines = LogLines();
  // "Searching..." appears once for the whole search, not once for each page.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Searching..."), 1);
  EXPECT_EQ(app::tableRecordCount("User"), 60);
  EXPECT_EQ(form->insertedCount, 60);
  EXPECT_EQ(Panel(0), "Total Record: 60");
  EXPECT_EQ(Panel(1), "New Message: 0");
  EXPECT_EQ(Panel(2), "60 records found.");
  // One header row plus a row for each stored user.
  EXPECT_EQ(form->grid->RowCount(), 61);
  EXPECT_FALSE(form->timeOut->Enabled());
  EXPECT_FALSE(form->delay->Enabled());
  EXPECT_TRUE(shownErrors.empty());

  // What the directory said of each user is what is stored.
  std::set<int32_t> uins;
  // Each stored number must belong to a person in the directory, with the gender, age and
  // authorisation flag the directory holds, and no new-message mark.
  for (const User& u : StoredUsers()) {
    uins.insert(u.UIN);
    const oscartest::Person* p = server.directory().Find(uint32_t(u.UIN));
    ASSERT_NE(p, nullptr) << u.UIN;
    EXPECT_EQ(u.Gender, p->gender);
    EXPECT_EQ(u.Age, int8_t(p->age));
    EXPECT_EQ(u.Authorize, p->auth_required) << "the directory's flag as it is reported";
    EXPECT_FALSE(u.newMessage);
  }
  EXPECT_EQ(uins.size(), 60u);
  // The first user of the directory is listed with its texts.
  const oscartest::Person& first = server.directory().people()[0];
  bool listed = false;
  for (int row = 1; row < form->grid->RowCount(); row++) {
    if (form->grid->Cells(2, row) != std::to_string(first.uin)) continue;
    listed = true;
    EXPECT_EQ(form->grid->Cells(3, row), first.nick);
    EXPECT_EQ(form->grid->Cells(4, row), first.first);
    EXPECT_EQ(form->grid->Cells(5, row), first.last);
    // Column 1 is expected to read "0" for a user just found.
    EXPECT_EQ(form->grid->Cells(1, row), "0");
  }
  EXPECT_TRUE(listed);
}

TEST_F(SearchTest, KnownUsersAreNotStoredAgain) {
  // A name few people have: one short page.
  const oscartest::Person& someone = server.directory().people()[3];
  // The matches are counted first, and must be between 1 and 19, so that one short page carries
  // them all.
  oscartest::SearchCriteria byName;
  byName.first = someone.first;
  byName.last = someone.last;
  size_t matches = 0;
  for (const oscartest::Person& p : server.directory().people())
    if (oscartest::MatchesCriteria(p, byName, false)) matches++;
  ASSERT_GT(matches, 0u);
  ASSERT_LT(matches, 20u);
  auto fill = [&](TICQSearchForm& d) {
    AskEveryone(d, "100", "1");
    d.FirstNameEdit->SetText(someone.first);
    d.LastNameEdit->SetText(someone.last);
  };

  Start();
  LogIn();
  Search(fill);
  EXPECT_EQ(LastLogLines(2),
            (std::vector<std::string>{"Search Completed.",
                                      std::to_string(matches) + " records have been inserted"}));
  // Searching again finds the same people, none of them new, so nothing is inserted.
  Search(fill);
  EXPECT_EQ(LastLogLines(2), (std::vector<std::string>{"Search Completed.", "0 records have been inserted"}));
  EXPECT_EQ(searchRequests.load(), 2) << "a short page ends the search";
  std::vector<User> users = StoredUsers();
  std::set<int32_t> uins;
  for (const User& u : users) uins.insert(u.UIN);
  EXPECT_EQ(users.size(), matches);
  EXPECT_EQ(uins.size(), matches) << "a UIN is stored once";
  EXPECT_EQ(Panel(2), std::to_string(matches) + " records found.");
}

// A full page goes on to the next while it stores someone new; a full page
// of users all stored already ends the search.
TEST_F(SearchTest, AFullPageOfKnownUsersEndsTheSearchAndOneWithNewUsersGoesOn) {
  Start();
  LogIn();
  // Five users of the directory's first page are known before the search.
  const auto& people = server.directory().people();
  // Feeds the first five people straight to the found handler, as if an earlier search had stored
  // them.
  for (size_t i = 0; i < 5; i++)
    form->ICQClient1UserFound(nullptr, std::to_string(people[i].uin), "n", "f", "l", "e", 0, 0, 0, false,
                              false);
  ASSERT_EQ(app::tableRecordCount("User"), 5);
  Search([](TICQSearchForm& d) { AskEveryone(d, "20", "1"); });
  EXPECT_EQ(searchRequests.load(), 2) << "the first page stored 15 of 20: the next one is asked for";
  EXPECT_EQ(LastLogLines(2),
            (std::vector<std::string>{"Search Completed.", "35 records have been inserted"}));
  // 5 known plus 35 new makes 40 users.
  EXPECT_EQ(app::tableRecordCount("User"), 40);

  // A new session starts the directory's pages over: its first page is all known.
  Restart();
  LogIn();
  // Only the count is set; the other criteria are the ones kept from the first search, and the
  // first page of the new session brings only known users.
  Search([](TICQSearchForm& d) { d.totalRecord->SetText("20"); });
  // The server's counter carries on across the restart: two earlier requests plus this one.
  EXPECT_EQ(searchRequests.load(), 3);
  EXPECT_EQ(LastLogLines(2), (std::vector<std::string>{"Search Completed.", "0 records have been inserted"}));
  // Found counts every user on the page, and inserted counts only the new ones.
  EXPECT_EQ(Panel(2), "20 records found.");
  EXPECT_EQ(app::tableRecordCount("User"), 40);
  EXPECT_FALSE(form->timeOut->Enabled());
  EXPECT_FALSE(form->delay->Enabled());
}

// A static directory answers every request with the same full page: the
// search stores that page once and ends when asking again brings nobody new,
// however many users were wanted.
TEST_F(SearchTest, ADirectoryRepeatingOneFullPageEndsTheSearch) {
  oscartest::LocalServerOptions o = Options();
  // Every request is answered with the same first page.
  o.static_directory = true;
  oscartest::LocalServer staticServer(o);
  Start();
  form->ICQClient1->SetICQPort(staticServer.LoginPort());
  LogIn();
  Search([](TICQSearchForm& d) { AskEveryone(d, "100", "1"); });
  // The first page stores 20 new users; the second, identical page stores none and ends the
  // search.
  EXPECT_EQ(searchRequests.load(), 2);
  EXPECT_EQ(LastLogLines(2),
            (std::vector<std::string>{"Search Completed.", "20 records have been inserted"}));
  // Both pages count as found, 40 in all, while only 20 users are stored.
  EXPECT_EQ(Panel(2), "40 records found.");
  EXPECT_EQ(app::tableRecordCount("User"), 20);
  EXPECT_EQ(form->grid->RowCount(), 21);

  // Searching again: one page, nothing new, done.
  Search([](TICQSearchForm& d) { AskEveryone(d, "100", "1"); });
  EXPECT_EQ(searchRequests.load(), 3);
  EXPECT_EQ(LastLogLines(2), (std::vector<std::string>{"Search Completed.", "0 records have been inserted"}));
  EXPECT_EQ(app::tableRecordCount("User"), 20);
  EXPECT_FALSE(form->timeOut->Enabled());
  EXPECT_FALSE(form->delay->Enabled());
  EXPECT_TRUE(form->searchAction->Enabled());
  EXPECT_TRUE(shownErrors.empty());
}

TEST_F(SearchTest, ASilentServerEndsInATimeOut) {
  Start();
  LogIn();
  // A 30 ms time-out, with every request dropped, leaves the time-out as the only way the search
  // can end.
  form->timeOut->SetInterval(30);
  server.SetDropRate(1.0);
  Search([](TICQSearchForm& d) { AskEveryone(d, "50", "1"); });
  EXPECT_EQ(LastLogLines(3),
            (std::vector<std::string>{"", "Search Time Out.", "0 records have been inserted"}));
  // The server notes the dropped request on its own thread, maybe after the short time-out.
  EXPECT_TRUE(WaitUntil([&] { return searchRequests.load() == 1; }));
  EXPECT_EQ(searchRequests.load(), 1);
  EXPECT_FALSE(form->timeOut->Enabled());
  EXPECT_FALSE(form->delay->Enabled());
  EXPECT_EQ(app::tableRecordCount("User"), 0);
}

TEST_F(SearchTest, APageAfterTheTimeOutIsStoredButAsksForNoMore) {
  Start();
  LogIn();
  // The reply comes 400 ms late, long after the 20 ms time-out has ended the search.
  form->timeOut->SetInterval(20);
  server.SetReplyDelay(400);
  Search([](TICQSearchForm& d) { AskEveryone(d, "50", "1"); });
  EXPECT_EQ(LastLogLines(2), (std::vector<std::string>{"Search Time Out.", "0 records have been inserted"}));

  // The full page comes late; its users are kept and listed, and nothing is asked again.
  ASSERT_TRUE(WaitUntil([&] { return form->grid->RowCount() == 21; }));
  // The late page shows as 20 rows below the header and is stored in full.
  EXPECT_EQ(app::tableRecordCount("User"), 20);
  EXPECT_FALSE(form->delay->Enabled());
  EXPECT_FALSE(form->timeOut->Enabled());
  EXPECT_FALSE(form->searching);
  EXPECT_TRUE(form->searchAction->Enabled());
  EXPECT_EQ(LastLogLines(2), (std::vector<std::string>{"Search Time Out.", "0 records have been inserted"}));
  // Storing the late page does not ask for another one.
  EXPECT_EQ(searchRequests.load(), 1);
}

TEST_F(SearchTest, TheTimeOutWaitsWhileTheDelayRuns) {
  Start();
  LogIn();
  SearchDialogDriver driver([](TICQSearchForm& d) {
    // A wait of ten minutes between pages keeps the search paused after the first page.
    AskEveryone(d, "50", "600000");
    d.searchButton->Click();
  });
  ASSERT_TRUE(form->searchAction->Execute());
  ASSERT_TRUE(WaitUntil([&] { return form->delay->Enabled(); }));
  EXPECT_FALSE(form->timeOut->Enabled()) << "a long delay does not run into the time-out";
  EXPECT_FALSE(form->searchAction->Enabled());
  // The first page is stored while the delay runs.
  EXPECT_EQ(app::tableRecordCount("User"), 20);

  // The next page gets a time-out of its own.
  form->delayTimerTimer(nullptr);
  // The handler called above asked for the next page at once, instead of after ten minutes, and
  // started a time-out for that page.
  EXPECT_TRUE(form->timeOut->Enabled());
  EXPECT_FALSE(form->delay->Enabled());
  // After the second page, the delay is back on and the time-out is off again.
  ASSERT_TRUE(WaitUntil([&] { return form->delay->Enabled(); }));
  EXPECT_EQ(app::tableRecordCount("User"), 40);
  EXPECT_FALSE(form->timeOut->Enabled());
  EXPECT_EQ(searchRequests.load(), 2);
}

TEST_F(SearchTest, ADelayOfZeroLeavesTheSearchToItsTimeOut) {
  Start();
  LogIn();
  SearchDialogDriver driver([](TICQSearchForm& d) {
    // With a wait of 0, no second page is asked for, so only the time-out can end the search.
    AskEveryone(d, "50", "0");
    d.searchButton->Click();
  });
  ASSERT_TRUE(form->searchAction->Execute());
  ASSERT_TRUE(WaitUntil([&] { return form->delay->Enabled(); }));
  EXPECT_TRUE(form->timeOut->Enabled()) << "a delay that never ticks leaves the time-out running";
  // Shortened after the first page so the time-out comes quickly; the page already stored counts
  // in the final line.
  form->timeOut->SetInterval(30);
  ASSERT_TRUE(WaitUntil([&] { return form->searchAction->Enabled(); }));
  EXPECT_EQ(LastLogLines(2), (std::vector<std::string>{"Search Time Out.", "20 records have been inserted"}));
  EXPECT_EQ(searchRequests.load(), 1);
  EXPECT_EQ(form->grid->RowCount(), 21);
}

TEST_F(SearchTest, NothingFoundEndsTheSearch) {
  Start();
  LogIn();
  Search([](TICQSearchForm& d) {
    AskEveryone(d, "50", "1");
    // A name that no one in the directory has, so the reply is an empty result.
    d.FirstNameEdit->SetText("Nobodyhasthisname");
  });
  EXPECT_EQ(LastLogLines(3),
            (std::vector<std::string>{"", "Search Not Found...", "0 records have been inserted"}));
  EXPECT_FALSE(form->timeOut->Enabled()) << "no time-out is reported after it";
  EXPECT_FALSE(form->searching);
}

TEST_F(SearchTest, AgeListItemsAskForTheirRanges) {
  struct Case {
    int item;
    int minAge, maxAge;  // of every user found; 0 when any age may come
  };
  // Item -1 is no age, item 6 is "60 and above" (checked as 60 to 200), and item 2 is the range
  // checked as 23 to 29.
  for (Case c : {Case{-1, 0, 0}, Case{6, 60, 200}, Case{2, 23, 29}}) {
    SCOPED_TRACE(c.item);
    Start();
    LogIn();
    Search([&](TICQSearchForm& d) {
      AskEveryone(d, "20", "1");
      d.AgeCB->SetItemIndex(c.item);
    });
    std::vector<User> users = StoredUsers();
    EXPECT_EQ(users.size(), 20u) << "no age chosen asks for any age";
    for (const User& u : users) {
      if (c.maxAge == 0) continue;
      EXPECT_GE(u.Age, c.minAge);
      EXPECT_LE(u.Age, c.maxAge);
    }
    // Each case starts from nothing: the form, the database, the shared objects and the .mem file
    // are removed, so all 20 users of the next case are new.
    form.reset();
    db.close();
    apptest::RemoveSharedObjects();
    std::remove((std::string(app::kDatabaseName) + ".mem").c_str());
  }
}

TEST_F(SearchTest, NotLoggedInAsksForALogin) {
  Start();
  // Enabled by hand while logged out, to reach the handler's login check.
  form->searchAction->SetEnabled(true);
  SearchDialogDriver driver([](TICQSearchForm& d) { d.searchButton->Click(); });
  BoxAnswerer boxes;
  form->searchActionExecute(nullptr);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please login the ICQ server first."});
  // The dialog never opened, because the login check comes first.
  EXPECT_EQ(driver.seen, 0);
  EXPECT_FALSE(form->timeOut->Enabled());
}

TEST_F(SearchTest, UINsAboveTheSignedRangeAreStoredOnceWithTheirBits) {
  Start();
  // Reported twice, and the second report must not store the same number again.
  for (int i = 0; i < 2; i++)
    form->ICQClient1UserFound(nullptr, "3000000000", "big", "Big", "Number", "big@x.test", 0, 2, 30, true,
                              true);
  EXPECT_TRUE(shownErrors.empty());
  std::vector<User> users = StoredUsers();
  ASSERT_EQ(users.size(), 1u);
  // 3000000000 is above INT32_MAX; stored in the signed field, its bits read back as unsigned give
  // the original number, and the grid shows it unsigned.
  EXPECT_EQ(uint32_t(users[0].UIN), 3000000000u);
  EXPECT_EQ(form->grid->Cells(2, 1), "3000000000");
  EXPECT_EQ(form->insertedCount, 1);
  EXPECT_FALSE(form->delay->Enabled()) << "no search is running";
}

// A server whose last reply of a page holds no whole user: the page still
// ends, the search completes with what the page brought, and nothing is
// stored for the records that name nobody.
TEST_F(SearchTest, ALastReplyWithoutAUserCompletesTheSearchAndStoresNothingBogus) {
  namespace srv = oscartest::server;
  oscartest::ScriptedServer scripted;
  scripted.UseStandardLogin(std::to_string(kOperatorUIN));
  // Builds a rule matcher for a session-side search frame that contains name; the second argument
  // is the label of the rule.
  auto searchFor = [](const std::string& name) {
    return oscartest::Match::If(
        [name](const oscartest::Frame& f) {
          const oscartest::Bytes& d = f.data;
          // The meta subcommand 1375 (white pages) and the name asked for.
          return f.IsSnac(0x15, 2) && d.size() > 26 && d[24] == 0x5F && d[25] == 0x05 &&
                 std::search(d.begin(), d.end(), name.begin(), name.end()) != d.end();
        },
        "white-pages search for " + name);
  };
  auto reply = [](const oscartest::Bytes& snac) { return oscartest::OutFrame{2, snac}; };
  // One search-result reply for uin; last marks the final record of the page.
  auto user = [&](uint32_t uin, bool last = false) {
    return reply(srv::SearchResult(kOperatorUIN, 2, srv::Found{uin, "n", "f", "l", "e"}, last));
  };
  // Whole records, but UIN 0; and a last record cut after its length.
  const oscartest::Bytes uinZero = oscartest::Writer().LE32(0).Zeros(8).U8(0).LE16(0).U8(0).U8(0).Take();
  const oscartest::OutFrame zero =
      reply(srv::MetaSub(kOperatorUIN, 2, 420, oscartest::Writer().U8(0x0A).LE16(17).Raw(uinZero).Take()));
  const oscartest::OutFrame emptyLast = reply(srv::MetaSub(kOperatorUIN, 2, 430, oscartest::Hex("0A 1500")));
  // Alpha brings two users around a UIN-0 record and ends with the cut record; Omega brings only
  // those two records that name nobody.
  scripted.AddRule(oscartest::Side::Bos, searchFor("Alpha"), {user(7001), zero, user(7002), emptyLast});
  scripted.AddRule(oscartest::Side::Bos, searchFor("Omega"), {zero, emptyLast});

  Start();
  form->ICQClient1->SetICQPort(scripted.LoginPort());
  LogIn();
  const struct {
    const char* name;
    // The set accumulates, because the database is kept between the two cases, so Omega's expected
    // set still holds Alpha's users.
    std::set<int32_t> stored;
    int found;
    const char* inserted;
  } cases[] = {
      {"Alpha", {7001, 7002}, 2, "2 records have been inserted"},
      // A page of nothing: completed at once, not asked for again.
      {"Omega", {7001, 7002}, 0, "0 records have been inserted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Search([&](TICQSearchForm& d) {
      AskEveryone(d, "100", "1");
      d.FirstNameEdit->SetText(c.name);
    });
    EXPECT_EQ(LastLogLines(2), (std::vector<std::string>{"Search Completed.", c.inserted}));
    std::set<int32_t> uins;
    for (const User& u : StoredUsers()) uins.insert(u.UIN);
    EXPECT_EQ(uins, c.stored);
    // foundCount counts only the records that name a user: 2 for Alpha, 0 for Omega.
    EXPECT_EQ(form->foundCount, c.found);
    EXPECT_FALSE(form->timeOut->Enabled());
    EXPECT_FALSE(form->delay->Enabled());
    size_t asked = 0;
    // Each name must have been asked for once: a page that ends without a whole user does not lead
    // to a second request.
    for (const auto& f : scripted.FramesOn(oscartest::Side::Bos)) asked += searchFor(c.name).Matches(f.frame);
    EXPECT_EQ(asked, 1u);
  }
  EXPECT_TRUE(shownErrors.empty());
}

// ---- the dialog

TEST_F(SearchTest, TheFirstOpeningStoresTheDefaultsWithUSA) {
  TMainForm& f = Start();
  // The dialog exists right after Start, and its defaults are stored without it ever being shown.
  ASSERT_NE(f.searchForm, nullptr);
  TICQSearchForm& d = *f.searchForm;
  EXPECT_EQ(d.Caption(), "ICQ Search Dialog");
  EXPECT_EQ(d.CountryCB->Text(), "USA");
  // The list sizes and texts checked here are what the stored indices refer to.
  EXPECT_EQ(d.CountryCB->Items()->Count(), 244);
  EXPECT_EQ(d.LanguageCB->Items()->Count(), 74);
  EXPECT_EQ(d.OccupationCB->Items()->Count(), 18);
  EXPECT_EQ(d.PastAffilCB->Items()->Count(), 9);
  EXPECT_EQ(d.OrganizationCB->Items()->Count(), 21);
  EXPECT_EQ(d.AgeCB->Items()->Strings(6), "60 and above");
  EXPECT_EQ(d.GenderCB->Items()->Strings(2), "Male");
  EXPECT_EQ(d.LanguageCB->ItemIndex(), -1);
  EXPECT_TRUE(d.OnlineCB->Checked());

  StoredCriteria stored = ReadCriteria();
  // Stored index 1 goes with the USA that is shown, -1 means no language, and 20 users with a
  // delay of 3000 are the defaults.
  EXPECT_EQ(stored.r.CountryCB, 1);
  EXPECT_EQ(stored.r.LanguageCB, -1);
  EXPECT_EQ(stored.r.AgeCB, 0);
  EXPECT_EQ(stored.r.totalRecord, 20);
  EXPECT_EQ(stored.r.delay, 3000);
  EXPECT_TRUE(stored.r.OnlineCB);
  EXPECT_EQ(app::tableRecordCount("SearchRecord"), 1);
}

TEST_F(SearchTest, CriteriaSurviveARestartAndCancelKeepsThem) {
  Start();
  {
    SearchDialogDriver driver([](TICQSearchForm& d) {
      d.FirstNameEdit->SetText("Ann");
      d.NickNameEdit->SetText("annie");
      d.AgeCB->SetItemIndex(3);
      d.GenderCB->SetItemIndex(1);
      d.LanguageCB->SetItemIndex(5);
      d.OccupationCB->SetItemIndex(2);
      d.PastAffilCB->SetItemIndex(8);
      d.OrganizationCB->SetItemIndex(20);
      d.OnlineCB->SetChecked(false);
      d.totalRecord->SetText("120");
      d.delay->SetText("1500");
      d.cancelButton->Click();
    });
    // Cancelled, yet everything entered here comes back after the restart below.
    EXPECT_EQ(form->searchForm->ShowModal(), mrCancel);
    EXPECT_EQ(driver.seen, 1);
  }
  // F3 and F12 are the dialog's buttons.
  for (auto [key, result] : {std::pair{VK_F3, mrOk}, std::pair{VK_F12, mrCancel}}) {
    // The key goes through the dialog's shortcut handling, as a key press would.
    SearchDialogDriver keys([key](TICQSearchForm& d) { d.IsShortCut(ShortCut(key, TShiftState{})); });
    EXPECT_EQ(form->searchForm->ShowModal(), result);
  }

  Restart();
  TICQSearchForm& d = *form->searchForm;
  EXPECT_EQ(d.FirstNameEdit->Text(), "Ann");
  EXPECT_EQ(d.NickNameEdit->Text(), "annie");
  // Item 3 of the age list reads 30-39, and item 1 of the gender list reads Female.
  EXPECT_EQ(d.AgeCB->Text(), "30-39");
  EXPECT_EQ(d.GenderCB->Text(), "Female");
  EXPECT_EQ(d.LanguageCB->ItemIndex(), 5);
  EXPECT_EQ(d.OccupationCB->ItemIndex(), 2);
  EXPECT_EQ(d.PastAffilCB->ItemIndex(), 8);
  EXPECT_EQ(d.OrganizationCB->ItemIndex(), 20);
  // The country was never touched, so it stays at the stored default.
  EXPECT_EQ(d.CountryCB->Text(), "USA");
  EXPECT_FALSE(d.OnlineCB->Checked());
  EXPECT_EQ(d.totalRecord->Text(), "120");
  EXPECT_EQ(d.delay->Text(), "1500");
  EXPECT_EQ(app::tableRecordCount("SearchRecord"), 1);
}

TEST_F(SearchTest, BadNumbersKeepTheDialogOpenAndClosingKeepsTheStoredOnes) {
  Start();
  struct Case {
    const char* count;
    const char* wait;
    bool accepted;
  };
  // 40000 would come back from its 16 bits as -25536.
  for (Case c : {Case{"40000", "100", false}, Case{"many", "100", false}, Case{"30", "soon", false},
                 Case{"-5", "0", true}, Case{"32767", "100", true}}) {
    // Counts beyond 16 bits and words in either field are refused; -5 with 0, and 32767 with 100,
    // are accepted.
    SCOPED_TRACE(std::string(c.count) + " " + c.wait);
    int clicks = 0;
    SearchDialogDriver driver([&](TICQSearchForm& d) {
      d.totalRecord->SetText(c.count);
      d.delay->SetText(c.wait);
      // Search first; what it leaves open is closed with the close box.
      if (clicks++ == 0) {
        d.searchButton->Click();
      } else {
        d.Close();
      }
    });
    TModalResult result = form->searchForm->ShowModal();
    // An accepted search closes with OK on the first click; a refused one stays open until the
    // second call closes it with Cancel.
    EXPECT_EQ(result, c.accepted ? mrOk : mrCancel);
    EXPECT_EQ(clicks, c.accepted ? 1 : 2);
  }
  // Refused numbers raise no errors to the application.
  EXPECT_TRUE(shownErrors.empty());
  // Each close stored what converted: the last good count and delay.
  StoredCriteria stored = ReadCriteria();
  // The last accepted case, 32767 with 100, is what stays stored.
  EXPECT_EQ(stored.r.totalRecord, 32767);
  EXPECT_EQ(stored.r.delay, 100);

  SearchDialogDriver driver([](TICQSearchForm& d) {
    d.totalRecord->SetText("40000");
    d.delay->SetText("77");
    d.FirstNameEdit->SetText("kept");
    d.Close();
  });
  EXPECT_EQ(form->searchForm->ShowModal(), mrCancel);
  stored = ReadCriteria();
  EXPECT_EQ(stored.r.totalRecord, 32767) << "a count the field cannot hold keeps the stored one";
  // The wait converted, so it is stored even though the count was not, and the name is stored as
  // well.
  EXPECT_EQ(stored.r.delay, 77);
  EXPECT_EQ(stored.first, "kept");
  // Closing the dialog leaves the database open.
  EXPECT_EQ(db.isOpen(), true);
}

TEST_F(SearchTest, SearchDialogScreenshot) {
  Start();
  SearchDialogDriver driver([](TICQSearchForm& d) {
    // Returns until the dialog's widget is visible, then grabs it once and cancels.
    if (!d.Handle()->isVisible()) return;
    QPixmap shot = d.Handle()->grab();
    std::string path = std::string(VEX_APP_TEST_OUTPUT) + "/icqsearchform.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(path)));
    d.cancelButton->Click();
  });
  form->searchForm->ShowModal();
  EXPECT_EQ(driver.seen, 1);
}

}  // namespace
