// The application's own classes and the queries its flows issue, end to
// end on a database file: the paged search storing new users, the user list
// newest first, the broadcast queue, incoming messages, and the message
// history with its filter and its delete; then a reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/schema.h"
#include "engine270/cursor.h"
#include "engine270/table.h"
#include "tests/engine270/testutil.h"

namespace {

class Application : public ::testing::Test {
 protected:
  void Open() {
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 1048576, 4194304, 65536, 1);
    dbUseClasses(*db, {&SearchRecord::dbDescriptor, &Setting::dbDescriptor, &User::dbDescriptor,
                       &ICQMessage::dbDescriptor, &ChequeSetup::dbDescriptor, &Cheque::dbDescriptor});
    db->setAllowFieldRemoval(true);
    enginetest::CaptureErrors(*db);
    ASSERT_TRUE(db->open(name.c_str(), dir.file("VexICQTolvaner.mem").c_str()));
  }
  void Close() {
    db->close();
    db.reset();
  }

  // A user reported by a search: stored when its UIN is new.
  bool OnUserFound(int32_t uin, const char* nick, int32_t stamp) {
    dbCursor<User> users;
    dbQuery q;
    q.add("UIN=").add(uin);
    bool inserted = false;
    if (users.select(q) == 0) {
      User u{};
      u.lastUpdate = dbDateTime(stamp);
      u.UIN = uin;
      u.Nick = nick;
      u.FirstName = u.LastName = u.Email = "";
      insert(u);
      inserted = true;
    }
    db->commit();
    return inserted;
  }
  std::vector<int32_t> UserList(size_t limit) {
    dbCursor<User> users;
    dbQuery q;
    q.add("order by").appendComponent("lastUpdate", "stamp").add("desc");
    std::vector<int32_t> uins;
    if (users.select(q) > 0) {
      do {
        uins.push_back(users.get()->UIN);
      } while (uins.size() < limit && users.next() != nullptr);
    }
    db->commit();
    return uins;
  }
  std::vector<std::string> History(dbReference<User> user, int32_t from, int32_t till,
                                   const std::string& text, bool remove = false) {
    dbQuery q;
    dbDateTime f(from), t(till);
    dbQueryExpression range = dbDateTime::between("transDate", f, t);
    q.add(range).add("and user=").add(user);
    if (!text.empty()) q.add(("and msg like '%" + text + "%'").c_str());
    q.add("order by").appendComponent("transDate", "stamp");
    std::vector<std::string> out;
    dbCursor<ICQMessage> c(remove ? dbCursorForUpdate : dbCursorViewOnly);
    if (c.select(q) > 0) {
      if (remove) {
        out.push_back(std::to_string(c.getNumberOfRecords()));
        c.removeAllSelected();
      } else {
        do {
          out.push_back(c.get()->msg);
        } while (c.next() != nullptr);
      }
    }
    db->commit();
    return out;
  }

  enginetest::TempDir dir;
  enginetest::DbName name;
  std::unique_ptr<dbDatabase> db;
};

TEST_F(Application, FlowsOfTheMessagingToolOnOneDatabase) {
  Open();
  // A fresh database holds all six tables, empty.
  for (const char* t : {"SearchRecord", "Setting", "User", "ICQMessage", "ChequeSetup", "Cheque"}) {
    EXPECT_NE(dbFindTable(db.get(), t), nullptr) << t;
  }
  {
    dbCursor<Setting> s;
    EXPECT_EQ(s.select(), 0u);
    Setting def{};
    def.password = "";
    def.totalList = 500;
    insert(def);
    dbCursor<SearchRecord> sr;
    EXPECT_EQ(sr.select(), 0u);
    db->commit();
  }

  // Paged search: duplicates are found by their UIN and not stored again.
  int inserted = 0;
  for (int32_t uin : {1001, 1002, 1003, 1002, 1004, 1001, 1005}) {
    if (OnUserFound(uin, ("nick" + std::to_string(uin)).c_str(), 100 + uin)) inserted++;
  }
  EXPECT_EQ(inserted, 5);
  EXPECT_EQ(UserList(100), (std::vector<int32_t>{1005, 1004, 1003, 1002, 1001}));
  EXPECT_EQ(UserList(2), (std::vector<int32_t>{1005, 1004}));

  // Broadcast: one queued message per selected user, sent one per tick.
  std::vector<dbReference<User>> refs;
  {
    dbCursor<User> users;
    for (int32_t uin : {1001, 1003, 1005}) {
      dbQuery q;
      q.add("UIN=").add(uin);
      ASSERT_EQ(users.select(q), 1u);
      refs.push_back(users.currentReference());
    }
    ICQMessage m{};
    m.transDate = dbDateTime(5000);
    m.msg = "hello all";
    m.replyMsg = true;
    m.sent = false;
    // The index hands out the newest queued message first.
    for (auto r = refs.rbegin(); r != refs.rend(); ++r) {
      m.user = *r;
      insert(m);
    }
    db->commit();
  }
  std::vector<int32_t> sentTo;
  for (int tick = 0; tick < 10; tick++) {
    dbCursor<ICQMessage> queue(dbCursorForUpdate);
    queue.setSelectionLimit(1);
    if (queue.select("sent=false") == 0) {
      db->commit();
      break;
    }
    dbCursor<User> to;
    sentTo.push_back(to.at(queue.get()->user)->UIN);
    queue.get()->sent = true;
    queue.update();
    db->commit();
  }
  EXPECT_EQ(sentTo, (std::vector<int32_t>{1001, 1003, 1005}));

  // Incoming messages: a known sender moves to the top and is flagged.
  for (int i = 0; i < 4; i++) {
    dbCursor<User> users(dbCursorForUpdate);
    dbQuery q;
    int32_t uin = 1002;
    q.add("UIN=").add(uin);
    ASSERT_EQ(users.select(q), 1u);
    ICQMessage m{};
    m.user = users.currentReference();
    m.transDate = dbDateTime(6000 + i * 100);
    std::string text = i % 2 == 0 ? "good morning " + std::to_string(i) : "bye " + std::to_string(i);
    m.msg = text.c_str();
    m.sent = true;
    insert(m);
    users.get()->lastUpdate = dbDateTime(9000 + i);
    users.get()->newMessage = true;
    users.update();
    db->commit();
  }
  EXPECT_EQ(UserList(1), (std::vector<int32_t>{1002}));
  dbReference<User> sender;
  {
    dbCursor<User> users;
    ASSERT_EQ(users.select("newMessage = true"), 1u);
    sender = users.currentReference();
    db->commit();
  }

  // History of one user over a date range, with and without a text filter.
  EXPECT_EQ(History(sender, 0, 100000, ""),
            (std::vector<std::string>{"good morning 0", "bye 1", "good morning 2", "bye 3"}));
  EXPECT_EQ(History(sender, 6100, 6200, ""), (std::vector<std::string>{"bye 1", "good morning 2"}));
  EXPECT_EQ(History(sender, 0, 100000, "morning"),
            (std::vector<std::string>{"good morning 0", "good morning 2"}));
  EXPECT_EQ(History(refs[0], 0, 100000, ""), (std::vector<std::string>{"hello all"}));
  // Deleting what the criteria select leaves the rest.
  EXPECT_EQ(History(sender, 0, 6150, "", true), (std::vector<std::string>{"2"}));
  EXPECT_EQ(History(sender, 0, 100000, ""), (std::vector<std::string>{"good morning 2", "bye 3"}));
  Close();

  // A later run finds everything; the cheque tables stay empty.
  Open();
  EXPECT_EQ(UserList(100), (std::vector<int32_t>{1002, 1005, 1004, 1003, 1001}));
  EXPECT_EQ(History(sender, 0, 100000, ""), (std::vector<std::string>{"good morning 2", "bye 3"}));
  dbCursor<ChequeSetup> cs;
  EXPECT_EQ(cs.select(), 0u);
  dbCursor<Cheque> ch;
  EXPECT_EQ(ch.select(), 0u);
  dbCursor<Setting> s;
  ASSERT_EQ(s.select(), 1u);
  EXPECT_EQ(s.get()->totalList, 500);
  db->commit();
  EXPECT_TRUE(enginetest::CapturedErrors().empty());
}

}  // namespace

// The message class as files made before the queue had its index store it.
namespace before_queue_index {
struct ICQMessage {
  dbReference<User> user;
  DateTime transDate;
  const char* msg = "";
  bool replyMsg = false;
  bool sent = false;
  DB_CLASS(ICQMessage, DB_FIELD(user), DB_FIELD(transDate, dbIndexed), DB_FIELD(msg), DB_FIELD(replyMsg),
           DB_FIELD(sent));
};
DB_REGISTER(ICQMessage);
}  // namespace before_queue_index

namespace {

// A file whose messages were stored without the index on `sent`, a
// broadcast half sent, is opened by the program: the index is built from
// what is stored, every queued message is found by it one at a time and
// sent once, and the history is untouched.
TEST_F(Application, AnOldFileGetsTheQueueIndexAndItsQueueIsSentOnce) {
  db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 1048576, 4194304, 65536, 1);
  dbUseClasses(*db, {&SearchRecord::dbDescriptor, &Setting::dbDescriptor, &User::dbDescriptor,
                     &before_queue_index::ICQMessage::dbDescriptor, &ChequeSetup::dbDescriptor,
                     &Cheque::dbDescriptor});
  ASSERT_TRUE(db->open(name.c_str(), dir.file("VexICQTolvaner.mem").c_str()));
  std::vector<dbReference<User>> users;
  for (int32_t uin = 1; uin <= 300; uin++) {
    User u{};
    u.UIN = uin;
    users.push_back(insert(u));
  }
  for (int i = 0; i < 2000; i++) {  // a history, then a queue of which the first 100 went out
    before_queue_index::ICQMessage m{};
    m.user = users[size_t(i % 300)];
    m.transDate = dbDateTime(1000 + i);
    m.msg = "old";
    m.sent = true;
    insert(m);
  }
  for (int i = 0; i < 300; i++) {
    before_queue_index::ICQMessage m{};
    m.user = users[size_t(i)];
    m.transDate = dbDateTime(9000);
    m.msg = "queued";
    m.replyMsg = true;
    m.sent = i < 100;
    insert(m);
  }
  db->commit();
  dbFieldDescriptor* oldSent = dbFindTable(db.get(), "ICQMessage")->find("sent");
  ASSERT_NE(oldSent, nullptr);
  EXPECT_EQ(oldSent->tTree, 0u);
  Close();

  Open();
  dbTableDescriptor* table = dbFindTable(db.get(), "ICQMessage");
  ASSERT_NE(table, nullptr);
  EXPECT_NE(table->find("sent")->tTree, 0u) << "the index was added to the stored table";
  std::vector<int32_t> sentTo;
  for (int tick = 0; tick < 1000; tick++) {
    dbCursor<ICQMessage> queue(dbCursorForUpdate);
    queue.setSelectionLimit(1);
    if (queue.select("sent=false") == 0) {
      db->commit();
      break;
    }
    EXPECT_EQ(queue.getNumberOfRecords(), 1u);
    EXPECT_STREQ(queue->msg, "queued");
    dbCursor<User> to;
    sentTo.push_back(to.at(queue->user)->UIN);
    queue->sent = true;
    queue.update();
    db->commit();
  }
  std::vector<int32_t> expected;
  for (int32_t uin = 101; uin <= 300; uin++) expected.push_back(uin);
  std::sort(sentTo.begin(), sentTo.end());
  EXPECT_EQ(sentTo, expected) << "every queued message once";
  dbCursor<ICQMessage> all;
  EXPECT_EQ(all.select("sent=true"), 2300u);
  EXPECT_EQ(all.select("msg = 'old' and sent = true"), 2000u);
  db->commit();
  EXPECT_TRUE(enginetest::CapturedErrors().empty());
}

}  // namespace
