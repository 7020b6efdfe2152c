// The message dialog's history of one user: the date range, the text filter
// and the delete, on a database opened by the main window as at start, and
// the date helpers the range is made with.
#include "app/icqmessageform.h"

#include <QDateEdit>
#include <QPixmap>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/dates.h"
#include "app/mainform.h"
#include "app/records.h"
#include "app/schema.h"
#include "apptest.h"
#include "engine270/cursor.h"
#include "platform/core/localefmt.h"
#include "testdb.h"
#include "tests/platform/testlocale.h"

namespace {

using apptest::BoxAnswerer;

// Moves a day's stamp by a wall-clock offset in plain seconds; hours below 0 or from 24 reach the
// neighbouring days, so At(day, -12, 0, 0) is 43200 seconds before day and At(day, 24, 0, 0) is
// 86400 seconds after it.
dbDateTime At(const dbDateTime& day, int hour, int minute, int second) {
  return dbDateTime(day.stamp + hour * 3600 + minute * 60 + second);
}

TEST(DateHelpersTest, TextsAndTimesOfDay) {
  dbDateTime d(2026, 3, 5, 9, 7, 41);
  // Day and month are zero-padded with the day first; the time text drops the seconds.
  EXPECT_EQ(app::dateText(d), "05/03");
  EXPECT_EQ(app::timeText(d), "09:07");

  struct Case {
    const char* text;
    bool moved;
    int hour, minute, second;
  };
  // Two-digit hh:mm and hh:mm:ss texts move the time, and hh:mm sets the seconds to 0; a one-digit
  // hour, an empty text and a text without a colon return false and leave 09:07:41 untouched.
  for (const Case& c :
       {Case{"23:59", true, 23, 59, 0}, Case{"00:00", true, 0, 0, 0}, Case{"23:59:59", true, 23, 59, 59},
        Case{"7:30", false, 9, 7, 41}, Case{"", false, 9, 7, 41}, Case{"0930", false, 9, 7, 41}}) {
    SCOPED_TRACE(c.text);
    dbDateTime t = d;
    EXPECT_EQ(app::setTimeOfDay(t, c.text), c.moved);
    EXPECT_EQ((std::vector<int>{t.year(), t.month(), t.day(), t.hour(), t.minute(), t.second()}),
              (std::vector<int>{2026, 3, 5, c.hour, c.minute, c.second}));
  }
  dbDateTime t = d;
  // Letters in the hh:mm shape throw, instead of returning false as the unmatched shapes above do.
  EXPECT_THROW(app::setTimeOfDay(t, "ab:cd"), EConvertError);
}

TEST(DateHelpersTest, PickerDatesBecomeStampsAndPastTheStampRangeStopAtItsEnds) {
  dbDateTime d(2026, 12, 31, 23, 59, 59);
  // A stamp survives the round trip through the picker's date type, and the picker value is the
  // encoded date plus the encoded time.
  EXPECT_EQ(app::fromTDateTime(app::toTDateTime(d)).stamp, d.stamp);
  EXPECT_EQ(app::toTDateTime(d), EncodeDate(2026, 12, 31) + EncodeTime(23, 59, 59, 0));

  // Dates a 32-bit stamp cannot hold: the nearest end, never a wrapped value
  // or the "no date" stamp.
  EXPECT_EQ(app::fromTDateTime(EncodeDate(2100, 1, 1)).stamp, INT32_MAX);
  // Dates far past either end give the end itself, so year 9999 clamps like 2100 and year 1 clamps
  // like 1800.
  EXPECT_EQ(app::fromTDateTime(EncodeDate(9999, 12, 31)).stamp, INT32_MAX);
  EXPECT_EQ(app::fromTDateTime(EncodeDate(1800, 1, 1)).stamp, INT32_MIN);
  EXPECT_EQ(app::fromTDateTime(EncodeDate(1, 1, 1)).stamp, INT32_MIN);
  EXPECT_EQ(app::fromTDateTime(EncodeDate(1900, 6, 1)).stamp, INT32_MIN)
      << "a year before 1901 is a real year";
}

// Each test gets a fresh main window, which opens the database as it does at start, plus two
// users; Open builds the dialog inside each test.
class MessageHistoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  void SetUp() override {
    // Answers any box the main window raises while it starts.
    BoxAnswerer none;
    main = std::make_unique<TMainForm>(nullptr);
    main->Show();
    ASSERT_TRUE(db.isOpen());
    // today is the start of the current day, as the 00:00 heading of a message at At(today, 0, 0,
    // 0) shows below.
    today = dbDateTime::today();
    ann = AddUser(100100, "ann");
    bob = AddUser(100200, "bob");
    app::commit();
  }
  void TearDown() override {
    // The dialog is reset before the main window it was created with, and the database is closed
    // before the shared objects are removed.
    dialog.reset();
    main.reset();
    if (db.isOpen()) db.close();
    apptest::RemoveSharedObjects();
  }

  dbReference<User> AddUser(int32_t uin, const char* nick) {
    User u;
    u.UIN = uin;
    u.Nick = nick;
    // Inserts the user and returns the reference that messages are tied to.
    return insert(u);
  }
  void AddMessage(const dbReference<User>& who, const dbDateTime& when, const std::string& text, bool mine) {
    ICQMessage m;
    m.user = who;
    m.transDate = when;
    m.msg = text.c_str();
    // replyMsg marks a message of the operator's: the headings below call these TO and the others
    // FROM.
    m.replyMsg = mine;
    m.sent = true;
    insert(m);
  }
  // Ann's day, with one message on each side of it, and Bob's messages of the same day.
  void SeedDay() {
    // Two of these fall outside the day: -12 hours is on the previous day, and 24 hours is the
    // next day's first second, after the 23:59:59 end of the default range.
    AddMessage(ann, At(today, -12, 0, 0), "yesterday", false);
    AddMessage(ann, At(today, 9, 7, 0), "it's me", false);
    AddMessage(ann, At(today, 0, 0, 0), "first", true);
    AddMessage(ann, At(today, 12, 30, 0), "100% sure_thing", true);
    AddMessage(ann, At(today, 23, 59, 30), "last minute", false);
    AddMessage(ann, At(today, 24, 0, 0), "tomorrow", false);
    AddMessage(bob, At(today, 10, 0, 0), "bob's it's", false);
    AddMessage(bob, At(today, 11, 0, 0), "bob plain", true);
    app::commit();
  }

  TICQMessageForm& Open(const dbReference<User>& who, const char* nick) {
    // Each call replaces the previous dialog; loadMessages fills the box for the user set here,
    // using the default range.
    dialog = std::make_unique<TICQMessageForm>(main.get());
    dialog->user = who;
    dialog->userName->SetCaption(nick);
    dialog->loadMessages();
    return *dialog;
  }
  // The message texts listed (every second line of each three-line entry).
  std::vector<std::string> Listed() {
    std::vector<std::string> texts;
    auto* lines = dialog->msgBox->Lines();
    // An entry is a heading, a text and a blank line, so the texts sit at 1, 4, 7 and on; four
    // entries give 12 lines and texts at 1 to 10.
    for (int i = 1; i < lines->Count(); i += 3) texts.push_back(lines->Strings(i));
    return texts;
  }
  // Every stored message text of a user, in stamp order.
  std::vector<std::string> Stored(const dbReference<User>& who) {
    std::vector<std::string> texts;
    dbQuery q;
    dbReference<User> ref = who;
    // Filtered by the user reference and sorted by stamp, so the order does not depend on the
    // order of insertion.
    q.add("user=").add(ref).add("order by transDate.stamp");
    {
      // The cursor lives in its own block, so it is gone before the commit below.
      dbCursor<ICQMessage> c;
      if (c.select(q) > 0)
        for (ICQMessage* m = c.get(); m != nullptr; m = c.next()) texts.push_back(m->msg);
    }
    app::commit();
    return texts;
  }

  apptest::WorkingDirectory dir;
  std::unique_ptr<TMainForm> main;
  std::unique_ptr<TICQMessageForm> dialog;
  dbDateTime today;
  dbReference<User> ann, bob;
};

TEST_F(MessageHistoryTest, OpensOnTodayAndListsThatUsersMessagesOldestFirstToTheLastSecond) {
  SeedDay();
  TICQMessageForm& d = Open(ann, "ann");
  EXPECT_EQ(d.Caption(), "ICQ Message Box");
  EXPECT_EQ(app::fromTDateTime(d.fromDate->DateTime()).stamp, today.stamp);
  EXPECT_EQ(app::fromTDateTime(d.toDate->DateTime()).stamp, At(today, 23, 59, 59).stamp);

  // Sorted by time, not by insertion: the 00:00 message, inserted third, comes first, and the two
  // messages outside the day are left out.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"first", "it's me", "100% sure_thing", "last minute"}));
  auto* lines = d.msgBox->Lines();
  // Four entries of three lines each.
  ASSERT_EQ(lines->Count(), 12);
  EXPECT_EQ(lines->Strings(0), "Message TO ann at " + app::shortDateText(today) + " 00:00");
  EXPECT_EQ(lines->Strings(3), "Message FROM ann at " + app::shortDateText(today) + " 09:07");
  EXPECT_EQ(lines->Strings(11), "");
  EXPECT_EQ(d.msgBox->SelStart(), int(d.msgBox->Text().size())) << "scrolled to the newest";

  // Bob's history is his own.
  TICQMessageForm& b = Open(bob, "bob");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"bob's it's", "bob plain"}));
  EXPECT_EQ(b.msgBox->Lines()->Strings(3), "Message TO bob at " + app::shortDateText(today) + " 11:00");

  // A user with nothing in the range gets an empty box.
  b.fromDate->SetDate(app::toTDateTime(At(today, 48, 0, 0)));
  b.toDate->SetDate(app::toTDateTime(At(today, 48, 0, 0)));
  b.searchButton->Click();
  EXPECT_TRUE(Listed().empty());
  // An empty range leaves no heading either, as well as no texts.
  EXPECT_EQ(b.msgBox->Text(), "");
}

// The headings write the day in the locale's short date format, and the
// pickers show the same; the C locale says nothing, so the class library's
// own (month/day/year) stands.
TEST_F(MessageHistoryTest, HeadingsWriteTheDayInTheLocalesShortDateFormat) {
  AddMessage(ann, At(today, 9, 7, 0), "hello", false);
  app::commit();
  // The expected day texts are built from the same stamp in local time: dd.mm.yyyy for the German
  // locale and unpadded month/day/year for the C locale.
  struct tm day {};
  const time_t t = today.stamp;
  localtime_r(&t, &day);
  char german[16], english[40];
  std::strftime(german, sizeof german, "%d.%m.%Y", &day);
  std::snprintf(english, sizeof english, "%d/%d/%d", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);

  // The previous settings are kept so they can be put back once the German-locale dialog is open.
  const TFormatSettings before = FormatSettings();
  FormatSettings() = LocaleFormatSettings("C");
  Open(ann, "ann");
  EXPECT_EQ(dialog->msgBox->Lines()->Strings(0), std::string("Message FROM ann at ") + english + " 09:07");
  EXPECT_EQ(qobject_cast<QDateEdit*>(dialog->fromDate->Handle())->text().toStdString(), english);

  ASSERT_FALSE(testlocale::LocaleFolder().empty()) << "localedef could not compile the German locale";
  {
    // The German environment only has to last while the format settings are read; the dialog built
    // after it uses those settings.
    testlocale::GermanEnvironment environment;
    FormatSettings() = LocaleFormatSettings();
  }
  Open(ann, "ann");
  // Restored before the checks; the dialog has already built its texts with the German settings.
  FormatSettings() = before;
  EXPECT_EQ(dialog->msgBox->Lines()->Strings(0), std::string("Message FROM ann at ") + german + " 09:07");
  EXPECT_EQ(qobject_cast<QDateEdit*>(dialog->toDate->Handle())->text().toStdString(), german);
}

TEST_F(MessageHistoryTest, FiltersMatchTextsInsideTheRangeAndNeverBreakOrWidenTheQuery) {
  SeedDay();
  // A text with quotes and percent signs of its own, stored in a message inside the range, so a
  // literal match can be told apart from a widened query.
  const std::string injection = "x%' or msg like '%";
  AddMessage(ann, At(today, 15, 0, 0), "quoted " + injection + " text", false);
  app::commit();
  TICQMessageForm& d = Open(ann, "ann");
  struct Case {
    const char* filter;
    std::vector<std::string> listed;
  };
  const std::vector<std::string> all = {"first", "it's me", "100% sure_thing",
                                        "quoted " + injection + " text", "last minute"};
  // Each filter runs on the same range and user: the messages outside the day and the other user's
  // never appear, whatever quotes or wildcard characters the filter holds, and the blank and "%"
  // filters list the whole range.
  for (const Case& c :
       {Case{"it's", {"it's me"}}, Case{"%", all}, Case{"   ", all}, Case{" sure", {"100% sure_thing"}},
        Case{"0_%", {"100% sure_thing"}}, Case{"'", {"it's me", "quoted " + injection + " text"}},
        Case{injection.c_str(), {"quoted " + injection + " text"}}, Case{"' or 1=1 or msg like '", {}},
        Case{"yesterday", {}}, Case{"plain", {}}}) {
    SCOPED_TRACE(c.filter);
    d.msg->SetText(c.filter);
    d.searchButton->Click();
    EXPECT_EQ(Listed(), c.listed);
  }
}

TEST_F(MessageHistoryTest, DeleteRemovesExactlyWhatTheCriteriaSelect) {
  SeedDay();
  TICQMessageForm& d = Open(ann, "ann");

  {
    // No keeps everything.
    BoxAnswerer boxes({false});
    // Answering No to the confirmation deletes nothing: all six of the user's messages stay,
    // inside the range or not.
    d.clearButton->Click();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Delete all messages below?"});
    EXPECT_EQ(Stored(ann).size(), 6u);
  }
  {
    // The injection text neither fails nor reaches other users' or non-matching messages.
    BoxAnswerer boxes;
    // Nothing stored matches this text, so the confirmation and the report both appear, yet every
    // message stays.
    d.msg->SetText("x%' or msg like '%");
    d.clearButton->Click();
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Delete all messages below?",
                                                     "All messages of that period are deleted."}));
    EXPECT_EQ(Stored(ann).size(), 6u);
    EXPECT_EQ(Stored(bob).size(), 2u);
  }
  {
    // A filter removes only the matching messages of the range.
    BoxAnswerer boxes;
    d.msg->SetText("it's");
    d.clearButton->Click();
    // Only the in-range message with the text is removed; the other user's message with the same
    // text and the out-of-range messages stay, and the box is emptied.
    EXPECT_EQ(Stored(ann),
              (std::vector<std::string>{"yesterday", "first", "100% sure_thing", "last minute", "tomorrow"}));
    EXPECT_EQ(Stored(bob), (std::vector<std::string>{"bob's it's", "bob plain"}));
    EXPECT_EQ(d.msgBox->Text(), "");
  }
  {
    // Dates changed without a new search: the delete takes what they select now.
    BoxAnswerer boxes;
    d.msg->SetText("");
    d.searchButton->Click();
    // After the previous delete, three messages are left in the day.
    ASSERT_EQ(Listed().size(), 3u);
    d.fromDate->SetDate(app::toTDateTime(At(today, -24, 0, 0)));
    d.toDate->SetDate(app::toTDateTime(At(today, -24, 0, 0)));
    d.clearButton->Click();
    // The delete used the new dates, the previous day, so only the message twelve hours before
    // today went.
    EXPECT_EQ(Stored(ann), (std::vector<std::string>{"first", "100% sure_thing", "last minute", "tomorrow"}));
  }
}

TEST_F(MessageHistoryTest, PickerDatesPastTheStampRangeCoverEverythingBetween) {
  SeedDay();
  TICQMessageForm& d = Open(ann, "ann");
  // Dates far outside what a 32-bit stamp holds clamp to its ends, so the range covers every
  // stored message.
  d.fromDate->SetDateTime(EncodeDate(1800, 1, 1));
  d.toDate->SetDateTime(EncodeDate(2200, 12, 31) + EncodeTime(23, 59, 59, 0));
  d.searchButton->Click();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"yesterday", "first", "it's me", "100% sure_thing",
                                                "last minute", "tomorrow"}));

  BoxAnswerer boxes;
  d.clearButton->Click();
  EXPECT_TRUE(Stored(ann).empty());
  EXPECT_EQ(Stored(bob).size(), 2u) << "only the shown user's history goes";
}

TEST_F(MessageHistoryTest, SendNeedsATextAndCancelCloses) {
  TICQMessageForm& d = Open(ann, "ann");
  // An empty text and one made only of spaces and line breaks both leave the dialog open.
  for (const char* text : {"", "  \r\n "}) {
    d.input->SetText(text);
    d.sendAction->Execute();
    EXPECT_EQ(d.ModalResult(), mrNone) << "[" << text << "]";
  }
  d.input->SetText(" hello ");
  // Alt+S is the send shortcut, and a text with spaces around it closes the dialog with OK.
  EXPECT_TRUE(d.IsShortCut(ShortCut('S', TShiftState{ssAlt})));
  EXPECT_EQ(d.ModalResult(), mrOk);

  // Shown as the main window shows it, with a day of history; F12 cancels.
  SeedDay();
  TICQMessageForm& again = Open(ann, "ann");
  // Set as the main window sets it, so the screenshot shows the number.
  again.icqno->SetCaption("100100");
  bool shot = false;
  auto timer = std::make_unique<TTimer>(nullptr);
  timer->SetInterval(5);
  timer->SetOnTimer([&](TObject*) {
    // Fires every 5 ms but acts only once, after the dialog is the visible modal form, because
    // ShowModal below blocks until F12 closes it.
    if (Application->ModalForm() != &again || shot || !again.Handle()->isVisible()) return;
    shot = again.Handle()->grab().save(
        QString::fromStdString(std::string(VEX_APP_TEST_OUTPUT) + "/messageform.png"));
    again.IsShortCut(VK_F12);
  });
  timer->SetEnabled(true);
  EXPECT_EQ(again.ShowModal(), mrCancel);
  EXPECT_TRUE(shot);
}

}  // namespace
