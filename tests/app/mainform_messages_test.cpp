// Messaging from the main window against the local OSCAR server: one message
// from the message dialog, the broadcast queue and its resumption, incoming
// messages and "added you" notices, with a second account and people of the
// server's directory on the other side.
// The engine's headers come before Qt's, whose macros clash with their names.
#include "app/records.h"
#include "app/schema.h"
#include "engine270/cursor.h"
// (separate block)
#include <signal.h>
#include <sys/resource.h>

#include <QPixmap>
#include <algorithm>
#include <filesystem>
#include <set>

#include "app/icqmessageform.h"
#include "app/messagebeep.h"
#include "app/messagebroadcastform.h"
#include "sessiontest.h"
#include "tests/platform/savefail.h"
#include "tests/servers/e2e/e2e_client.h"

namespace {

using apptest::BoxAnswerer;
using apptest::DialogDriver;
using apptest::kOperator;
using apptest::kPeer;
using apptest::kPeerPassword;

struct StoredMessage {
  uint32_t user = 0;
  std::string msg;
  bool replyMsg = false;
  bool sent = false;
};

std::vector<StoredMessage> StoredMessages() {
  std::vector<StoredMessage> out;
  {
    dbCursor<ICQMessage> c;
    if (c.select() > 0) {
      do {
        out.push_back({c->user.getOid(), c->msg != nullptr ? c->msg : "", c->replyMsg, c->sent});
      } while (c.next() != nullptr);
    }
  }
  app::commit();
  return out;
}

size_t Unsent() {
  size_t n = 0;
  for (const StoredMessage& m : StoredMessages()) n += m.sent ? 0 : 1;
  return n;
}

struct StoredUser {
  uint32_t id = 0;
  int32_t UIN = 0;
  std::string Nick, FirstName;
  bool newMessage = false;
  int32_t stamp = 0;
};

std::optional<StoredUser> FindUser(uint32_t uin) {
  std::optional<StoredUser> out;
  {
    int32_t key = int32_t(uin);
    dbQuery q;
    q.add("UIN=").add(key);
    dbCursor<User> c;
    if (c.select(q) > 0)
      out = StoredUser{c.currentId(), c->UIN, c->Nick, c->FirstName, c->newMessage, c->lastUpdate.stamp};
  }
  app::commit();
  return out;
}

class MessagesTest : public apptest::SessionTest {
 protected:
  // A stored user; later seeds are newer, so the list shows them first.
  uint32_t Seed(uint32_t uin, const char* nick = "", bool newMessage = false) {
    User u;
    u.UIN = int32_t(uin);
    u.Nick = nick;
    u.newMessage = newMessage;
    u.lastUpdate = DateTime(dbDateTime(1000000 + seeded_++));
    uint32_t id = insert(u).getOid();
    app::commit();
    return id;
  }
  uint32_t Person(size_t i) const { return server.directory().people().at(i).uin; }
  // What the server accepted from the operator, by recipient.
  std::vector<uint32_t> Deliveries() const {
    std::vector<uint32_t> to;
    for (const auto& m : server.Messages())
      if (m.from == kOperator) to.push_back(m.to);
    return to;
  }
  // Starts a broadcast of the selected rows from the dialog.
  void Broadcast(const std::string& text, const std::string& delay) {
    DialogDriver<TMessageBroadcastForm> operatorAt([&](TMessageBroadcastForm& dialog) {
      dialog.input->SetText(text);
      dialog.delay->SetText(delay);
      dialog.sendAction->Execute();
    });
    ASSERT_TRUE(Press(VK_F4));
    ASSERT_EQ(operatorAt.seen, 1);
  }
  // The first four people of the directory, listed and selected.
  std::set<uint32_t> ListAndSelectTheFirstFour() {
    std::set<uint32_t> listed;
    for (size_t i = 0; i < 4; i++) {
      Seed(Person(i));
      listed.insert(Person(i));
    }
    form->loadUserList();
    Select(1, 4);
    return listed;
  }
  int RowOf(uint32_t uin) const {
    for (int r = 1; r < form->grid->RowCount(); r++)
      if (form->grid->Cells(2, r) == std::to_string(uin)) return r;
    return -1;
  }
  int seeded_ = 0;
};

TEST_F(MessagesTest, ASingleMessageArrivesWithItsTextAndOpeningTheDialogClearsTheFlag) {
  oscartest::E2eClient peer(server, kPeer, kPeerPassword);
  ASSERT_TRUE(peer.LogIn(server));
  TMainForm& f = Start();
  LogInThroughDialog();
  const uint32_t id = Seed(kPeer, "bob", true);
  f.loadUserList();
  ASSERT_EQ(f.grid->Cells(1, 1), "1");

  // The title row alone: nothing happens.
  Select(0, 0);
  {
    DialogDriver<TICQMessageForm> none([](TICQMessageForm& d) { d.closeAction->Execute(); });
    ASSERT_TRUE(Press(VK_F4));
    EXPECT_EQ(none.seen, 0);
  }

  Select(1, 1);
  std::string shownUIN, shownNick;
  bool blankAccepted = true;
  {
    DialogDriver<TICQMessageForm> operatorAt([&](TICQMessageForm& dialog) {
      shownUIN = dialog.icqno->Caption();
      shownNick = dialog.userName->Caption();
      dialog.input->SetText("  \r\n ");
      dialog.sendAction->Execute();
      blankAccepted = dialog.ModalResult() != mrNone;
      dialog.input->SetText("hello bob, it's me");
      dialog.sendAction->Execute();
    });
    ASSERT_TRUE(Press(VK_F4));
    EXPECT_EQ(operatorAt.seen, 1);
  }
  EXPECT_FALSE(blankAccepted) << "a blank text cannot be confirmed";
  EXPECT_EQ(shownUIN, std::to_string(kPeer));
  EXPECT_EQ(shownNick, "bob");
  ASSERT_TRUE(peer.WaitFor("msg 100001 hello bob, it's me"));
  ASSERT_TRUE(apptest::WaitUntil([&] { return Deliveries().size() == 1; }));
  std::vector<StoredMessage> stored = StoredMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].user, id);
  EXPECT_EQ(stored[0].msg, "hello bob, it's me");
  EXPECT_TRUE(stored[0].replyMsg);
  EXPECT_TRUE(stored[0].sent);
  EXPECT_FALSE(FindUser(kPeer)->newMessage);
  EXPECT_EQ(f.grid->Cells(1, 1), "0");

  // Cancelled, the dialog (opened by a double-click this time) still clears
  // the flag and sends nothing.
  server.PushMessage(kOperator, kPeer, "are you there?");
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.grid->Cells(1, 1) == "1"; }));
  Select(1, 1);
  {
    DialogDriver<TICQMessageForm> operatorAt([](TICQMessageForm& dialog) {
      dialog.input->SetText("never sent");
      dialog.closeAction->Execute();
    });
    ASSERT_TRUE(f.grid->OnDblClick);
    f.grid->OnDblClick(f.grid);
    EXPECT_EQ(operatorAt.seen, 1);
  }
  EXPECT_FALSE(FindUser(kPeer)->newMessage);
  EXPECT_EQ(f.grid->Cells(1, 1), "0");
  EXPECT_EQ(StoredMessages().size(), 2u) << "the one sent and the one received";
  EXPECT_EQ(DeliveredTexts(), std::vector<std::string>{"hello bob, it's me"});
}

TEST_F(MessagesTest, AMessageConfirmedAfterTheConnectionWentIsNeitherSentNorStored) {
  TMainForm& f = Start();
  LogInThroughDialog();
  Seed(Person(0), "", true);
  f.loadUserList();
  Select(1, 1);
  BoxAnswerer boxes;
  {
    DialogDriver<TICQMessageForm> operatorAt([&](TICQMessageForm& dialog) {
      dialog.input->SetText("lost in the wire");
      ASSERT_TRUE(server.Kick(kOperator));
      ASSERT_TRUE(
          apptest::WaitUntil([&] { return LogHas("Fail to connect ICQ Server, please connect again."); }));
      dialog.sendAction->Execute();
    });
    ASSERT_TRUE(Press(VK_F4));
    ASSERT_EQ(operatorAt.seen, 1);
  }
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_EQ(boxes.texts.back(), "Please login the ICQ server first.");
  EXPECT_TRUE(StoredMessages().empty());
  EXPECT_TRUE(Deliveries().empty());
  EXPECT_FALSE(FindUser(Person(0))->newMessage);

  // With the actions disabled by the lost connection, the guard speaks too.
  boxes.texts.clear();
  f.sendMessageActionExecute(nullptr);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please login the ICQ server first."});
}

TEST_F(MessagesTest, ABroadcastLeftByAnExitResumesAtTheNextLoginWithOneDeliveryEach) {
  TMainForm& f = Start();
  LogInThroughDialog();
  std::set<uint32_t> recipients;
  std::vector<uint32_t> rowOrder;  // newest seed first, as the list shows them
  for (size_t i = 0; i < 5; i++) {
    Seed(Person(i));
    recipients.insert(Person(i));
    rowOrder.insert(rowOrder.begin(), Person(i));
  }
  f.loadUserList();
  Select(1, 5);

  // A delay that would never send is refused, and the dialog keeps the text.
  std::string countShown;
  int attempts = 0;
  {
    DialogDriver<TMessageBroadcastForm> operatorAt([&](TMessageBroadcastForm& dialog) {
      countShown = dialog.totalCount->Caption();
      dialog.input->SetText("special offer");
      dialog.delay->SetText(++attempts == 1 ? "0" : attempts == 2 ? "-5" : attempts == 3 ? "soon" : "300");
      gui::Guarded([&] { dialog.sendAction->Execute(); });
    });
    ASSERT_TRUE(Press(VK_F4));
  }
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(shownErrors.size(), 3u);
  EXPECT_EQ(countShown, "5");
  EXPECT_TRUE(LogHas("Broadcasting Message To 5 users ..."));
  EXPECT_EQ(f.StatusBar1->Panels()->Items(2)->Text(), "Broadcasting Message ...");
  EXPECT_TRUE(f.broadcast->Enabled());
  EXPECT_EQ(f.broadcast->Interval(), 300u);
  EXPECT_EQ(Unsent(), 5u);

  // A second broadcast while this one runs is refused.
  {
    BoxAnswerer boxes;
    DialogDriver<TMessageBroadcastForm> none([](TMessageBroadcastForm& d) { d.closeAction->Execute(); });
    Select(1, 2);
    ASSERT_TRUE(Press(VK_F4));
    EXPECT_EQ(none.seen, 0);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"A broadcast process is still running."});
  }
  EXPECT_EQ(Unsent(), 5u);

  ASSERT_TRUE(apptest::WaitUntil([&] { return Deliveries().size() >= 2; }));
  EXPECT_EQ(f.StatusBar1->Panels()->Items(1)->Text().rfind("Broadcasted: ", 0), 0u);
  Exit();
  const size_t delivered = Deliveries().size();

  // The next start logs in with the stored pair and sends the rest.
  TMainForm& again = Start();
  const size_t leftQueued = Unsent();
  EXPECT_GT(leftQueued, 0u) << "the exit came before the end of the broadcast";
  EXPECT_EQ(delivered + leftQueued, 5u);
  again.broadcast->SetInterval(20);
  ASSERT_TRUE(apptest::WaitUntil([&] { return LogHas("Broadcast Completed."); })) << again.log->Text();
  ASSERT_TRUE(apptest::WaitUntil([&] { return Deliveries().size() >= 5; }));
  EXPECT_FALSE(again.broadcast->Enabled());
  EXPECT_EQ(again.StatusBar1->Panels()->Items(2)->Text(), "Broadcast Completed");
  std::vector<uint32_t> to = Deliveries();
  EXPECT_EQ(to.size(), 5u);
  EXPECT_EQ(std::set<uint32_t>(to.begin(), to.end()), recipients);
  EXPECT_EQ(to, rowOrder) << "the rows are sent from the top down, across the restart too";
  EXPECT_EQ(DeliveredTexts(), std::vector<std::string>(5, "special offer"));
  EXPECT_EQ(Unsent(), 0u);
}

TEST_F(MessagesTest, AMessageArrivingWhileTheBroadcastDialogIsOpenDoesNotChangeTheRecipients) {
  TMainForm& f = Start();
  LogInThroughDialog();
  for (size_t i = 0; i < 4; i++) Seed(Person(i));
  f.loadUserList();
  // The two newest users.
  ASSERT_EQ(f.grid->Cells(2, 1), std::to_string(Person(3)));
  ASSERT_EQ(f.grid->Cells(2, 2), std::to_string(Person(2)));
  Select(1, 2);
  {
    DialogDriver<TMessageBroadcastForm> operatorAt([&](TMessageBroadcastForm& dialog) {
      // The oldest user writes: the list is reloaded with that user on top.
      ASSERT_TRUE(server.PushMessage(kOperator, Person(0), "hi"));
      ASSERT_TRUE(apptest::WaitUntil([&] { return f.grid->Cells(2, 1) == std::to_string(Person(0)); }));
      dialog.input->SetText("news");
      dialog.delay->SetText("10");
      dialog.sendAction->Execute();
    });
    ASSERT_TRUE(Press(VK_F4));
    ASSERT_EQ(operatorAt.seen, 1);
  }
  ASSERT_TRUE(apptest::WaitUntil([&] { return LogHas("Broadcast Completed."); }));
  ASSERT_TRUE(apptest::WaitUntil([&] { return Deliveries().size() >= 2; }));
  std::vector<uint32_t> to = Deliveries();
  std::sort(to.begin(), to.end());
  std::vector<uint32_t> expected{Person(2), Person(3)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(to, expected);
}

TEST_F(MessagesTest, ADroppedConnectionMidBroadcastKeepsTheRestQueuedUntilTheNextLogin) {
  TMainForm& f = Start();
  LogInThroughDialog();
  const std::set<uint32_t> recipients = ListAndSelectTheFirstFour();
  Broadcast("once each", "50");
  ASSERT_TRUE(apptest::WaitUntil([&] { return !Deliveries().empty(); }));
  BoxAnswerer boxes;
  // A message handed to the connection in the moment between the server's
  // close and the client seeing it is gone with the connection; the timer
  // rests over that moment so that the test sees only what the drop leaves.
  f.broadcast->SetEnabled(false);
  ASSERT_TRUE(server.Kick(kOperator));
  ASSERT_TRUE(
      apptest::WaitUntil([&] { return LogHas("Fail to connect ICQ Server, please connect again."); }));
  f.broadcast->SetEnabled(true);
  const size_t queued = Unsent();
  const int32_t counted = f.broadcastCount;
  ASSERT_GT(queued, 0u);
  EXPECT_TRUE(f.broadcast->Enabled());
  // Ticks without a connection leave the queue and the count as they are.
  f.broadcastTimer(nullptr);
  f.broadcastTimer(nullptr);
  EXPECT_EQ(Unsent(), queued);
  EXPECT_EQ(f.broadcastCount, counted);
  EXPECT_FALSE(LogHas("Broadcast Completed."));

  LogInThroughDialog();
  ASSERT_TRUE(apptest::WaitUntil([&] { return LogHas("Broadcast Completed."); }));
  ASSERT_TRUE(apptest::WaitUntil([&] { return Deliveries().size() >= 4; }));
  std::vector<uint32_t> to = Deliveries();
  EXPECT_EQ(to.size(), 4u);
  EXPECT_EQ(std::set<uint32_t>(to.begin(), to.end()), recipients);
  EXPECT_EQ(Unsent(), 0u);
}

// The disk fills while a broadcast runs (the process's file size limit
// stands in for it): a tick that finds no room sends nothing and the
// operator is told once; once there is room the broadcast goes on, and every
// recipient gets the message exactly once.
TEST_F(MessagesTest, ABroadcastOnAFullDiskSendsEachMessageOnceWhenThereIsRoomAgain) {
  TMainForm& f = Start();
  LogInThroughDialog();
  const std::set<uint32_t> recipients = ListAndSelectTheFirstFour();
  const std::string text(6000, 'b');
  Broadcast(text, "100000");
  f.broadcast->SetEnabled(false);  // the ticks come from the test
  ASSERT_EQ(Unsent(), 4u);
  const std::string file = std::string(app::kDatabaseName) + ".mem";
  {
    savefail::FileSizeLimit full{rlim_t(std::filesystem::file_size(file))};
    BoxAnswerer boxes;
    // Incoming messages take what room is left.
    for (int i = 0; i < 2000 && boxes.texts.empty(); i++)
      f.ICQClient1MessageRecv(nullptr, text, std::to_string(Person(5)));
    ASSERT_EQ(boxes.texts.size(), 1u);
    for (int i = 0; i < 6; i++) f.broadcastTimer(nullptr);
    // Told again only after a store succeeded (a mark may fit where the
    // last one's old version was freed).
    for (const std::string& t : boxes.texts) EXPECT_EQ(t, boxes.texts.front());
  }
  const size_t sentWhileFull = Deliveries().size();
  EXPECT_EQ(Unsent(), 4u - sentWhileFull);
  for (int i = 0; i < 8; i++) f.broadcastTimer(nullptr);
  EXPECT_TRUE(LogHas("Broadcast Completed.")) << f.log->Text();
  EXPECT_EQ(Unsent(), 0u);
  ASSERT_TRUE(apptest::WaitUntil([&] { return Deliveries().size() >= 4; }));
  std::vector<uint32_t> to = Deliveries();
  EXPECT_EQ(to.size(), 4u);
  EXPECT_EQ(std::set<uint32_t>(to.begin(), to.end()), recipients);
  Exit();
  Start();
  EXPECT_EQ(Unsent(), 0u);
}

// A broadcast message leaves only once its mark is on disk: a program that
// ends, or a commit that finds no room, between the two never sends it twice.
TEST_F(MessagesTest, ABroadcastMessageLeavesOnlyAfterItsMarkIsCommitted) {
  TMainForm& f = Start();
  LogInThroughDialog();
  Seed(Person(0));
  Seed(Person(1));
  f.loadUserList();
  Select(1, 2);
  Broadcast("marked first", "100000");
  f.broadcast->SetEnabled(false);  // the tick comes from the test
  static std::vector<std::string> shownAtCommit;
  static TMainForm* shown = nullptr;
  shownAtCommit.clear();
  shown = &f;
  const std::string before = f.StatusBar1->Panels()->Items(1)->Text();
  db.commitHook = [](int step) {
    if (step == 3) shownAtCommit.push_back(shown->StatusBar1->Panels()->Items(1)->Text());
  };
  f.broadcastTimer(nullptr);
  f.broadcastTimer(nullptr);
  db.commitHook = nullptr;
  EXPECT_EQ(shownAtCommit, (std::vector<std::string>{before, "Broadcasted: 1 Messages."}))
      << "a message left before its mark was committed";
  EXPECT_EQ(f.StatusBar1->Panels()->Items(1)->Text(), "Broadcasted: 2 Messages.");
  EXPECT_EQ(Unsent(), 0u);
  ASSERT_TRUE(apptest::WaitUntil([&] { return Deliveries().size() >= 2; }));
  EXPECT_EQ(DeliveredTexts(), std::vector<std::string>(2, "marked first"));
}

TEST_F(MessagesTest, AMessageFromAnUnknownUINCreatesTheUserFlagsItAndStoresTheMessage) {
  int beeps = 0;
  app::setMessageBeep([&] { beeps++; });
  TMainForm& f = Start();
  LogInThroughDialog();
  const oscartest::Person& stranger = server.directory().people().at(7);

  ASSERT_TRUE(server.PushMessage(kOperator, stranger.uin, "hello there"));
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.grid->RowCount() == 2; }));
  EXPECT_EQ(f.grid->Cells(2, 1), std::to_string(stranger.uin));
  EXPECT_EQ(f.grid->Cells(1, 1), "1");
  EXPECT_EQ(beeps, 1);
  std::optional<StoredUser> user = FindUser(stranger.uin);
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->newMessage);
  std::vector<StoredMessage> stored = StoredMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].user, user->id);
  EXPECT_EQ(stored[0].msg, "hello there");
  EXPECT_FALSE(stored[0].replyMsg);
  EXPECT_TRUE(stored[0].sent);
  // The names come with the short-info reply.
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.grid->Cells(3, 1) == stranger.nick; }));
  EXPECT_EQ(f.grid->Cells(4, 1), stranger.first);
  EXPECT_TRUE(FindUser(stranger.uin)->newMessage);

  // A reply that never comes: the sender is flagged all the same.
  const oscartest::Person& silent = server.directory().people().at(8);
  server.DropNextMetaRequests(1);
  f.playSound->SetChecked(false);
  ASSERT_TRUE(server.PushMessage(kOperator, silent.uin, "anyone?"));
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.grid->RowCount() == 3; }));
  // Stamps count seconds: the two newest may share one, so rows are found by UIN.
  const int row = RowOf(silent.uin);
  ASSERT_GT(row, 0);
  EXPECT_LE(row, 2);
  EXPECT_EQ(f.grid->Cells(1, row), "1");
  EXPECT_EQ(f.grid->Cells(3, row), "");
  EXPECT_TRUE(FindUser(silent.uin)->newMessage);
  EXPECT_EQ(beeps, 1) << "no sound with Play Sound unchecked";

  // A known sender is listed once, with the message in its history.
  ASSERT_TRUE(server.PushMessage(kOperator, stranger.uin, "me again"));
  ASSERT_TRUE(apptest::WaitUntil([&] { return StoredMessages().size() == 3; }));
  EXPECT_EQ(f.grid->RowCount(), 3);
  EXPECT_EQ(StoredMessages().back().msg, "me again");
  EXPECT_EQ(StoredMessages().back().user, user->id);
  app::setMessageBeep(nullptr);
}

// The message dialog shows the history as it was when it opened: a message
// from the same user that arrives meanwhile is not in it, so closing the
// dialog, sent or cancelled, leaves that user flagged.
TEST_F(MessagesTest, AMessageArrivingWhileItsSendersDialogIsOpenKeepsTheFlag) {
  TMainForm& f = Start();
  LogInThroughDialog();
  Seed(Person(0));
  Seed(kPeer, "bob", true);
  for (const bool send : {false, true}) {
    SCOPED_TRACE(send ? "sent" : "cancelled");
    f.loadUserList();
    ASSERT_EQ(RowOf(kPeer), 1);
    Select(1, 1);
    const size_t before = StoredMessages().size();
    const std::string arriving = send ? "arrived while sending" : "arrived while cancelling";
    std::string shown;
    {
      DialogDriver<TICQMessageForm> operatorAt([&](TICQMessageForm& dialog) {
        ASSERT_TRUE(server.PushMessage(kOperator, kPeer, arriving));
        ASSERT_TRUE(apptest::WaitUntil([&] { return StoredMessages().size() == before + 1; }));
        shown = dialog.msgBox->Text();
        dialog.input->SetText("my answer");
        if (send)
          dialog.sendAction->Execute();
        else
          dialog.closeAction->Execute();
      });
      ASSERT_TRUE(Press(VK_F4));
      ASSERT_EQ(operatorAt.seen, 1);
    }
    EXPECT_EQ(shown.find(arriving), std::string::npos) << "the dialog shows the history of its opening";
    EXPECT_TRUE(FindUser(kPeer)->newMessage);
    const int row = RowOf(kPeer);
    ASSERT_GT(row, 0);
    EXPECT_EQ(f.grid->Cells(1, row), "1");
  }
  // Opened and closed with nothing arriving, the flag goes.
  Select(RowOf(kPeer), RowOf(kPeer));
  {
    DialogDriver<TICQMessageForm> operatorAt([](TICQMessageForm& dialog) { dialog.closeAction->Execute(); });
    ASSERT_TRUE(Press(VK_F4));
  }
  EXPECT_FALSE(FindUser(kPeer)->newMessage);
}

TEST_F(MessagesTest, MessagesStoredWhileOfflineAreKeptAfterTheLoginAsksForThem) {
  ASSERT_TRUE(server.PushMessage(kOperator, kPeer, "while you were away"));
  ASSERT_EQ(server.OfflineCount(kOperator), 1u);
  TMainForm& f = Start();
  const uint32_t id = Seed(kPeer, "bob");
  LogInThroughDialog();
  // The login asks for them, and the server forgets what it handed over.
  ASSERT_TRUE(apptest::WaitUntil([&] { return StoredMessages().size() == 1; }));
  std::vector<StoredMessage> stored = StoredMessages();
  EXPECT_EQ(stored[0].user, id);
  EXPECT_EQ(stored[0].msg, "while you were away");
  EXPECT_FALSE(stored[0].replyMsg);
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.grid->Cells(1, 1) == "1"; }));
  EXPECT_TRUE(FindUser(kPeer)->newMessage);
}

TEST_F(MessagesTest, AddedYouFlagsItsSenderAndStoresTheNotice) {
  TMainForm& f = Start();
  LogInThroughDialog();
  const uint32_t id = Seed(kPeer, "bob");
  Seed(Person(0));
  f.loadUserList();
  ASSERT_EQ(f.grid->Cells(2, 2), std::to_string(kPeer));
  ASSERT_TRUE(server.PushAddedYou(kOperator, kPeer));
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.grid->Cells(2, 1) == std::to_string(kPeer); }));
  EXPECT_EQ(f.grid->Cells(1, 1), "1");
  EXPECT_TRUE(FindUser(kPeer)->newMessage);
  std::vector<StoredMessage> stored = StoredMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].user, id);
  EXPECT_EQ(stored[0].msg, "This user has added you into the contact list.");
  EXPECT_FALSE(stored[0].replyMsg);
}

TEST_F(MessagesTest, Screenshot) {
  TMainForm& f = Start();
  LogInThroughDialog();
  for (size_t i = 0; i < 3; i++) Seed(Person(i));
  f.loadUserList();
  Select(1, 3);
  std::string path = std::string(VEX_APP_TEST_OUTPUT) + "/messagebroadcastform.png";
  bool saved = false;
  DialogDriver<TMessageBroadcastForm> operatorAt([&](TMessageBroadcastForm& dialog) {
    dialog.input->SetText("Hello from the operator.");
    saved = dialog.Handle()->grab().save(QString::fromStdString(path));
    EXPECT_EQ(dialog.Caption(), "ICQ Message Broadcast Box");
    dialog.closeAction->Execute();
  });
  ASSERT_TRUE(Press(VK_F4));
  EXPECT_TRUE(saved);
  EXPECT_EQ(StoredMessages().size(), 0u) << "cancelled: nothing queued";
  EXPECT_FALSE(f.broadcast->Enabled());
}

}  // namespace
