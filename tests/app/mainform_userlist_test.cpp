// The user list of the main window: stored users newest first, the list
// size, the status panels, the colours of the rows and the right-click.
#include "app/schema.h"
#include "engine270/cursor.h"
// (separate block)
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/dates.h"
#include "app/mainform.h"
#include "app/records.h"
#include "apptest.h"
#include "testdb.h"
#include "tests/platform/winput.h"

namespace {

struct Stored {
  int32_t uin;
  const char* nick;
  DateTime when;
  bool news;
};

class UserListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  void TearDown() override {
    form.reset();
    if (db.isOpen()) db.close();
    apptest::RemoveSharedObjects();
  }
  TMainForm& Start() {
    form = std::make_unique<TMainForm>(nullptr);
    form->Show();
    return *form;
  }
  void Store(const std::vector<Stored>& users) {
    for (const Stored& s : users) {
      User u;
      u.UIN = s.uin;
      u.Nick = s.nick;
      u.FirstName = "F";
      u.LastName = "L";
      u.lastUpdate = s.when;
      u.newMessage = s.news;
      insert(u);
    }
    app::commit();
  }
  std::string Panel(int i) const { return form->StatusBar1->Panels()->Items(i)->Text(); }
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> out;
    for (int r = 1; r < form->grid->RowCount(); r++) out.push_back(form->grid->Cells(c, r));
    return out;
  }

  apptest::WorkingDirectory dir;
  std::unique_ptr<TMainForm> form;
};

TEST_F(UserListTest, NewestUsersComeFirstUpToTheListSize) {
  TMainForm& f = Start();
  f.StatusBar1->Panels()->Items(0)->SetText("before");
  f.loadUserList();
  EXPECT_EQ(f.grid->RowCount(), 1) << "no users: the titles only";
  EXPECT_EQ(Panel(0), "before") << "and the panels as they were";

  Store({{1001, "old", DateTime(2024, 3, 5, 9, 7, 0), false},
         {int32_t(3000000000u), "newest", DateTime(2024, 12, 24, 18, 30, 0), true},
         {1003, "middle", DateTime(2024, 6, 1, 23, 59, 0), false},
         {1004, "older", DateTime(2024, 1, 15, 0, 0, 0), true}});
  f.loadUserList();
  EXPECT_EQ(Column(3), (std::vector<std::string>{"newest", "middle", "old", "older"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"3000000000", "1003", "1001", "1004"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "0", "0", "1"}));
  EXPECT_EQ(Column(6),
            (std::vector<std::string>{"24/12 18:30", "01/06 23:59", "05/03 09:07", "15/01 00:00"}));
  EXPECT_EQ(f.grid->FixedRows(), 1);
  EXPECT_EQ(Panel(0), "Total Record: 4");
  EXPECT_EQ(Panel(1), "New Message: 2");

  // Column 0 leads back to the record.
  dbCursor<User> cursor;
  cursor.at(dbReference<User>(oid_t(std::stoul(f.grid->Cells(0, 1)))));
  EXPECT_STREQ(cursor->Nick, "newest");
  app::commit();

  struct Case {
    const char* size;
    int rows;
    const char* news;
  };
  // The size is tested after a row is listed, so 0 still lists one.
  for (Case c : {Case{"2", 2, "1"}, Case{"0", 1, "1"}, Case{"-3", 1, "1"}, Case{"100", 4, "2"}}) {
    SCOPED_TRACE(c.size);
    f.totalList->SetText(c.size);
    f.refreshList->Click();
    EXPECT_EQ(f.grid->RowCount(), 1 + c.rows);
    EXPECT_EQ(Panel(0), "Total Record: 4") << "all stored users are counted";
    EXPECT_EQ(Panel(1), std::string("New Message: ") + c.news) << "only the listed ones";
  }
}

// A refresh writes the new listing over the rows shown: every cell of the
// listed rows is the new user's (users found together share their stamp),
// rows past the new count go, and the current cell and the view are back at
// the first user wherever the operator had moved them.
TEST_F(UserListTest, ARefreshWritesTheNewListingOverTheOldAndStartsAtTheTop) {
  TMainForm& f = Start();
  std::vector<Stored> users;
  std::vector<std::string> nicks;  // kept for the records' pointers
  nicks.reserve(60);
  for (int i = 0; i < 60; i++) {
    nicks.push_back("n" + std::to_string(i));
    // Three users to a stamp, a minute apart, the last ones newest.
    users.push_back(
        {2000 + i, nicks.back().c_str(), DateTime(2024, 5, 1 + i / 30, 10, i / 3, 0), i % 7 == 0});
  }
  Store(std::vector<Stored>(users.begin(), users.begin() + 40));
  f.totalList->SetText("40");
  f.refreshList->Click();
  ASSERT_EQ(f.grid->RowCount(), 41);
  f.grid->SetTopRow(20);
  f.grid->SetRow(30);

  auto expected = [&](int from, int count, int column) {
    std::vector<std::string> out;
    for (int i = from; i > from - count; i--) {
      const Stored& u = users[size_t(i)];
      switch (column) {
        case 1:
          out.push_back(u.news ? "1" : "0");
          break;
        case 2:
          out.push_back(std::to_string(u.uin));
          break;
        case 3:
          out.push_back(u.nick);
          break;
        default:
          out.push_back(app::dateText(u.when) + " " + app::timeText(u.when));
      }
    }
    return out;
  };
  Store(std::vector<Stored>(users.begin() + 40, users.end()));
  struct Case {
    const char* size;
    int rows;
  };
  for (Case c : {Case{"40", 40}, Case{"25", 25}, Case{"50", 50}}) {
    SCOPED_TRACE(c.size);
    f.totalList->SetText(c.size);
    f.refreshList->Click();
    ASSERT_EQ(f.grid->RowCount(), 1 + c.rows);
    for (int column : {1, 2, 3, 6}) EXPECT_EQ(Column(column), expected(59, c.rows, column)) << column;
    EXPECT_EQ(f.grid->Row(), 1);
    EXPECT_EQ(f.grid->TopRow(), 1);
    f.grid->SetTopRow(10);
    f.grid->SetRow(12);
  }
}

// "Total Record List" refuses what is no whole number as it is typed, keeping
// the last valid size; emptied and left, it gets that size back. No reload
// ever meets a bad size, so no error box comes up.
TEST_F(UserListTest, AListSizeThatIsNotANumberIsRefusedWhenTypedAndTheLastOneKept) {
  TMainForm& f = Start();
  Store({{1001, "one", DateTime(2024, 3, 5, 9, 7, 0), false},
         {1002, "two", DateTime(2024, 3, 6, 9, 7, 0), true},
         {1003, "three", DateTime(2024, 3, 7, 9, 7, 0), false}});
  ASSERT_TRUE(winput::Activate(f.Handle()));
  std::vector<std::string> shown;
  Application->OnException = [&](TObject*, const Exception& e) { shown.push_back(e.Message()); };
  f.totalList->SetFocus();
  ASSERT_TRUE(winput::Wait([&] { return f.totalList->Focused(); }));
  winput::Key(f.totalList->Handle(), Qt::Key_A, Qt::ControlModifier);
  winput::Type(f.totalList->Handle(), "2");
  EXPECT_EQ(f.totalList->Text(), "2");
  winput::Type(f.totalList->Handle(), "abc");
  EXPECT_EQ(f.totalList->Text(), "2") << "every letter refused";
  winput::Click(f.refreshList->Handle(), QPoint(10, 10));
  EXPECT_EQ(f.grid->RowCount(), 3);

  // Emptied on the way to another number, then left: the last size comes back.
  f.totalList->SetFocus();
  ASSERT_TRUE(winput::Wait([&] { return f.totalList->Focused(); }));
  winput::Key(f.totalList->Handle(), Qt::Key_Backspace);
  EXPECT_EQ(f.totalList->Text(), "");
  f.loadUserList();
  EXPECT_EQ(f.grid->RowCount(), 3) << "the last valid size while the edit is empty";
  winput::Click(f.refreshList->Handle(), QPoint(10, 10));
  EXPECT_EQ(f.totalList->Text(), "2");
  Application->OnException = nullptr;
  EXPECT_TRUE(shown.empty()) << shown.front();
}

// The grid's pop-up menu names its items itself, whatever the actions they
// run are called and however often those change.
TEST_F(UserListTest, ThePopUpMenuReadsSendMessageAndUserInfo) {
  TMainForm& f = Start();
  auto captions = [&] {
    f.PopupMenu1->Popup(0, 0);
    std::vector<std::string> texts;
    std::vector<bool> enabled;
    for (QAction* a : f.PopupMenu1->Shown()->actions()) {
      texts.push_back(a->text().toStdString());
      enabled.push_back(a->isEnabled());
    }
    f.PopupMenu1->Shown()->close();
    return std::make_pair(texts, enabled);
  };
  const std::vector<std::string> want{"Send Message", "User Info"};
  EXPECT_EQ(captions(), std::make_pair(want, std::vector<bool>{false, false})) << "disabled until a login";
  f.sendMessageAction->SetEnabled(true);
  f.infoAction->SetEnabled(true);
  EXPECT_EQ(captions(), std::make_pair(want, std::vector<bool>{true, true}));
  EXPECT_EQ(f.sendMessageAction->Caption(), "Message F4");
  EXPECT_EQ(f.messageButton->Caption(), "Message F4");
}

// A double-click on a user goes to the message step itself, which tells an
// operator who is not logged in what to do first.
TEST_F(UserListTest, ADoubleClickWhileNotLoggedInAsksForTheLoginFirst) {
  TMainForm& f = Start();
  Store({{1001, "one", DateTime(2024, 3, 5, 9, 7, 0), false}});
  f.loadUserList();
  ASSERT_FALSE(f.sendMessageAction->Enabled());
  TRect cell = f.grid->CellRect(3, 1);
  QWidget* viewport = f.grid->ScrollArea()->viewport();
  const QPointF at(cell.Left + 5, cell.Top + 5);
  apptest::BoxAnswerer boxes;
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(viewport, &release);
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &twice);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please login the ICQ server first."});
}

TEST_F(UserListTest, ARightClickSelectsTheRowUnderThePointer) {
  TMainForm& f = Start();
  std::vector<Stored> users;
  for (int i = 0; i < 9; i++) users.push_back({2000 + i, "u", DateTime(2024, 1, 1 + i, 0, 0, 0), false});
  Store(users);
  f.loadUserList();
  f.grid->SetSelection(TGridRect{0, 2, 6, 5});
  TRect row7 = f.grid->CellRect(3, 7);
  ASSERT_FALSE(row7.Right == row7.Left) << "row 7 is in view";
  f.grid->DoMouseDown(mbRight, TShiftState{}, row7.Left + 3, row7.Top + 3);
  EXPECT_EQ(f.grid->Selection().Top, 7);
  EXPECT_EQ(f.grid->Selection().Bottom, 7);

  // The titles are no user: the selection stays.
  TRect title = f.grid->CellRect(3, 0);
  f.grid->DoMouseDown(mbRight, TShiftState{}, title.Left + 3, title.Top + 3);
  EXPECT_EQ(f.grid->Selection().Top, 7);
  EXPECT_EQ(f.grid->Selection().Bottom, 7);
}

TEST_F(UserListTest, UsersWithNewsStayAquaWhenSelected) {
  TMainForm& f = Start();
  Store({{1, "plain", DateTime(2024, 1, 3, 0, 0, 0), false},
         {2, "news", DateTime(2024, 1, 2, 0, 0, 0), true},
         {3, "selected", DateTime(2024, 1, 1, 0, 0, 0), false}});
  f.loadUserList();
  f.grid->SetSelection(TGridRect{0, 2, 6, 3});
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.Handle()->isVisible(); }));
  TRect client = f.grid->ClientRect();
  QImage shot(client.Right, client.Bottom, QImage::Format_RGB32);
  shot.fill(Qt::black);
  {
    QPainter painter(&shot);
    f.grid->PaintTo(painter);
  }
  auto colourAt = [&](int row) {
    TRect r = f.grid->CellRect(2, row);
    EXPECT_GT(r.Right, r.Left) << "row " << row << " is in view";
    return shot.pixelColor(r.Right - 3, r.Bottom - 3).rgb() & 0xFFFFFF;
  };
  EXPECT_EQ(colourAt(1), 0xFFFFFFu) << "white";
  EXPECT_EQ(colourAt(2), 0x00FFFFu) << "aqua, although selected";
  EXPECT_EQ(colourAt(3),
            QColor::fromRgb(ColorToRGB(clHighlight) & 0xFF, (ColorToRGB(clHighlight) >> 8) & 0xFF,
                            (ColorToRGB(clHighlight) >> 16) & 0xFF)
                    .rgb() &
                0xFFFFFF)
      << "the highlight";
  std::string path = std::string(VEX_APP_TEST_OUTPUT) + "/userlist.png";
  EXPECT_TRUE(f.Handle()->grab().save(QString::fromStdString(path)));
}

}  // namespace
