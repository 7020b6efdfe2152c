// What the operator is told before a message goes out, against the local
// OSCAR server with a second account on the other side: a text longer than
// one message carries is sent and stored shortened, with a word in the log;
// characters the code page lacks are named and the operator may cancel. Also
// how the message windows take the keyboard: the focus starts in the new
// message, and Tab leaves a memo instead of going into the text.
// The engine's headers come before Qt's, whose macros clash with their names.
#include "app/records.h"
#include "app/schema.h"
#include "engine270/cursor.h"
// (separate block)
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "app/icqmessageform.h"
#include "app/messagebroadcastform.h"
#include "icq/icqmsg.h"
#include "sessiontest.h"
#include "tests/platform/winput.h"
#include "tests/servers/e2e/e2e_client.h"

namespace {

using apptest::BoxAnswerer;
using apptest::DialogDriver;
using apptest::kOperator;
using apptest::kPeer;
using apptest::kPeerPassword;

// Characters typed into the window that has the focus, each key carrying its
// character as a keyboard of that script delivers it.
void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QTest::sendKeyEvent(QTest::Press, winput::WindowOf(w), static_cast<Qt::Key>(c.toUpper().unicode()),
                        QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, winput::WindowOf(w), static_cast<Qt::Key>(c.toUpper().unicode()),
                        QString(c), Qt::NoModifier);
  }
  winput::Pump();
}

std::vector<std::string> StoredTexts() {
  std::vector<std::string> out;
  {
    dbCursor<ICQMessage> c;
    if (c.select() > 0) {
      do {
        if (c->replyMsg) out.push_back(c->msg != nullptr ? c->msg : "");
      } while (c.next() != nullptr);
    }
  }
  app::commit();
  return out;
}

class OutgoingTest : public apptest::SessionTest {
 protected:
  uint32_t Seed(uint32_t uin) {
    User u;
    u.UIN = int32_t(uin);
    u.Nick = "bob";
    u.lastUpdate = DateTime(dbDateTime(1000000 + seeded_++));
    uint32_t id = insert(u).getOid();
    app::commit();
    return id;
  }
  // The main window, logged in, with the peer alone in the list and selected.
  TMainForm& StartWithThePeerSelected() {
    TMainForm& f = Start();
    LogInThroughDialog();
    Seed(kPeer);
    f.loadUserList();
    Select(1, 1);
    return f;
  }
  // The text of the yes/no box as the window shows it.
  static QString Shown(TYesNoForm& box) { return qobject_cast<QLabel*>(box.msg->Handle())->text(); }
  int seeded_ = 0;
};

// 10,000 characters pasted into the message window: the window says how many
// go out and the operator sends them; the peer gets them, the history keeps
// exactly those, and the log says the text was shortened.
TEST_F(OutgoingTest, ALongMessageIsSentAndStoredShortenedAndTheOperatorIsTold) {
  oscartest::E2eClient peer(server, kPeer, kPeerPassword);
  ASSERT_TRUE(peer.LogIn(server));
  StartWithThePeerSelected();
  const size_t room = icq::MessageTextRoom(kPeer);
  ASSERT_LT(room, 10000u);
  const std::string pasted(10000, 'x');

  std::vector<QString> asked;
  bool openAfterNo = false;
  {
    BoxAnswerer boxes({false, true});
    boxes.onBox = [&](TYesNoForm& box) { asked.push_back(Shown(box)); };
    DialogDriver<TICQMessageForm> operatorAt([&](TICQMessageForm& dialog) {
      dialog.input->SetText(pasted);
      winput::Key(dialog.Handle(), Qt::Key_F4);  // answered No: the text stays to be edited
      openAfterNo = dialog.ModalResult() == mrNone && dialog.input->Text() == pasted;
      winput::Key(dialog.Handle(), Qt::Key_F4);
    });
    ASSERT_TRUE(Press(VK_F4));
  }
  EXPECT_TRUE(openAfterNo);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].contains(QString("has 10000 characters; only the first %1 can be sent").arg(room)))
      << asked[0].toStdString();

  ASSERT_TRUE(peer.WaitFor("msg 100001 " + std::string(room, 'x')));
  EXPECT_EQ(StoredTexts(), std::vector<std::string>{std::string(room, 'x')});
  EXPECT_TRUE(LogHas("The message was shortened to " + std::to_string(room) + " characters."));

  // A text that fits goes out without a question.
  BoxAnswerer none;
  DialogDriver<TICQMessageForm> again([&](TICQMessageForm& dialog) {
    dialog.input->SetText(std::string(room, 'y'));
    winput::Key(dialog.Handle(), Qt::Key_F4);
  });
  ASSERT_TRUE(Press(VK_F4));
  ASSERT_TRUE(peer.WaitFor("msg 100001 " + std::string(room, 'y')));
  EXPECT_TRUE(none.texts.empty());
}

// The same for a broadcast: every recipient gets, and the queue stores, the
// text the longest UIN leaves room for.
TEST_F(OutgoingTest, ALongBroadcastIsSentAndStoredShortened) {
  oscartest::E2eClient peer(server, kPeer, kPeerPassword);
  ASSERT_TRUE(peer.LogIn(server));
  TMainForm& f = Start();
  LogInThroughDialog();
  Seed(server.directory().people().at(0).uin);
  Seed(kPeer);
  f.loadUserList();
  Select(1, 2);
  const size_t room = icq::MessageTextRoom(UINT32_MAX);
  BoxAnswerer boxes;
  DialogDriver<TMessageBroadcastForm> operatorAt([&](TMessageBroadcastForm& dialog) {
    dialog.input->SetText(std::string(9000, 'z'));
    dialog.delay->SetText("1");
    winput::Key(dialog.Handle(), Qt::Key_F4);
  });
  ASSERT_TRUE(Press(VK_F4));
  ASSERT_EQ(boxes.texts.size(), 1u);
  ASSERT_TRUE(apptest::WaitUntil([&] { return LogHas("Broadcast Completed."); }));
  ASSERT_TRUE(peer.WaitFor("msg 100001 " + std::string(room, 'z')));
  // The server takes the two in the order they were sent, and the peer's may
  // be the first: the other one is waited for.
  ASSERT_TRUE(apptest::WaitUntil([&] { return DeliveredTexts().size() >= 2; }));
  EXPECT_EQ(DeliveredTexts(), (std::vector<std::string>{std::string(room, 'z'), std::string(room, 'z')}));
  EXPECT_EQ(StoredTexts(), (std::vector<std::string>{std::string(room, 'z'), std::string(room, 'z')}));
  EXPECT_TRUE(LogHas("The message was shortened to " + std::to_string(room) + " characters."));
}

// Cyrillic and CJK typed by the operator: the box names them before anything
// goes out, No keeps the window open with the text, Yes sends what the code
// page carries. A text the code page holds whole asks nothing.
TEST_F(OutgoingTest, CharactersTheCodePageLacksAreNamedBeforeSendingAndMayBeCancelled) {
  oscartest::E2eClient peer(server, kPeer, kPeerPassword);
  ASSERT_TRUE(peer.LogIn(server));
  TMainForm& f = StartWithThePeerSelected();

  std::vector<QString> asked;
  bool openAfterNo = false;
  {
    BoxAnswerer boxes({false, true});
    boxes.onBox = [&](TYesNoForm& box) { asked.push_back(Shown(box)); };
    DialogDriver<TICQMessageForm> operatorAt([&](TICQMessageForm& dialog) {
      TypeText(dialog.input->Handle(),
               QString::fromUtf8("Caf\xC3\xA9 \xD0\x96\xD1\x83\xD0\xBA \xE4\xB8\xAD \xD0\x96"));
      winput::Key(dialog.Handle(), Qt::Key_F4);
      openAfterNo = dialog.ModalResult() == mrNone;
      winput::Key(dialog.Handle(), Qt::Key_F4);
    });
    ASSERT_TRUE(Press(VK_F4));
  }
  EXPECT_TRUE(openAfterNo);
  ASSERT_EQ(asked.size(), 2u);
  // Each lacking character once, in the order typed; the accented e is not one.
  EXPECT_TRUE(
      asked[0].contains(QString::fromUtf8("cannot be sent and would arrive as \"?\": "
                                          "\xD0\x96 \xD1\x83 \xD0\xBA \xE4\xB8\xAD.")))
      << asked[0].toStdString();
  ASSERT_TRUE(peer.WaitFor("msg 100001 Caf\xE9 ??? ? ?"));
  EXPECT_EQ(StoredTexts(), std::vector<std::string>{"Caf\xE9 ??? ? ?"});

  // The broadcast asks the same; No leaves nothing queued.
  Seed(server.directory().people().at(0).uin);
  f.loadUserList();
  Select(1, 2);
  BoxAnswerer refuse({false});
  bool broadcastOpen = false;
  DialogDriver<TMessageBroadcastForm> broadcastAt([&](TMessageBroadcastForm& dialog) {
    TypeText(dialog.input->Handle(), QString::fromUtf8("\xD0\x96"));
    winput::Key(dialog.Handle(), Qt::Key_F4);
    broadcastOpen = dialog.ModalResult() == mrNone;
    dialog.closeAction->Execute();
  });
  ASSERT_TRUE(Press(VK_F4));
  EXPECT_TRUE(broadcastOpen);
  EXPECT_EQ(refuse.texts.size(), 1u);
  EXPECT_EQ(StoredTexts().size(), 1u) << "nothing queued";
  EXPECT_FALSE(f.broadcast->Enabled());
}

// A character beyond the basic plane (an emoji, two UTF-16 units) pasted with
// a line break: the box names it once and counts it as one character, and the
// peer gets, and the history keeps, one '?' for it.
TEST_F(OutgoingTest, ACharacterBeyondTheBasicPlaneGoesOutAsOneQuestionMark) {
  oscartest::E2eClient peer(server, kPeer, kPeerPassword);
  ASSERT_TRUE(peer.LogIn(server));
  StartWithThePeerSelected();
  std::vector<QString> asked;
  AnsiString read;
  {
    BoxAnswerer boxes({true});
    boxes.onBox = [&](TYesNoForm& box) { asked.push_back(Shown(box)); };
    DialogDriver<TICQMessageForm> operatorAt([&](TICQMessageForm& dialog) {
      dialog.input->Editor()->insertPlainText(
          QString::fromUtf8("a\xF0\x9F\x98\x80"
                            "b\nc"));
      read = dialog.input->Text();
      winput::Key(dialog.Handle(), Qt::Key_F4);
    });
    ASSERT_TRUE(Press(VK_F4));
  }
  EXPECT_EQ(read, "a?b\r\nc");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].contains(QString::fromUtf8("would arrive as \"?\": \xF0\x9F\x98\x80.")))
      << asked[0].toStdString();
  ASSERT_TRUE(peer.WaitFor("msg 100001 a?b\r\nc"));
  EXPECT_EQ(StoredTexts(), std::vector<std::string>{"a?b\r\nc"});
}

// A pasted page of Chinese, too long as well: the box names the first
// characters and how many more there are, and its question stays in sight.
TEST_F(OutgoingTest, ALongListOfLackingCharactersLeavesTheQuestionInSight) {
  StartWithThePeerSelected();
  QString page;
  for (char16_t c = 0x4E00; c < 0x4E00 + 200; ++c) page += QChar(c);
  page += QString(8000, 'x');  // and too long, which the box says as well
  QString shown;
  bool fits = false;
  {
    BoxAnswerer boxes({false});
    boxes.onBox = [&](TYesNoForm& box) {
      shown = Shown(box);
      auto* label = qobject_cast<QLabel*>(box.msg->Handle());
      fits = label->heightForWidth(label->width()) <= label->height();
    };
    DialogDriver<TICQMessageForm> operatorAt([&](TICQMessageForm& dialog) {
      dialog.input->Editor()->insertPlainText(page);
      winput::Key(dialog.Handle(), Qt::Key_F4);
      dialog.closeAction->Execute();
    });
    ASSERT_TRUE(Press(VK_F4));
  }
  EXPECT_TRUE(shown.contains(QString::fromUtf8("\xE4\xB8\x80 \xE4\xB8\x81")) &&
              shown.contains("and 180 more"))
      << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("Send it anyway?"));
  EXPECT_TRUE(fits) << shown.toStdString();
}

// The message window opens with the focus in the new message: what the
// operator types goes there. Tab and Shift+Tab move between the controls of
// the message and broadcast windows instead of typing a tab.
TEST_F(OutgoingTest, TheMessageWindowsTakeTypingInTheNewMessageAndTabMovesTheFocus) {
  TMainForm& f = Start();
  LogInThroughDialog();
  Seed(kPeer);
  Seed(server.directory().people().at(0).uin);
  f.loadUserList();

  Select(1, 1);
  bool focusedAtOpen = false, tabLeft = false, backTabReturned = false;
  std::string typed;
  DialogDriver<TICQMessageForm> single([&](TICQMessageForm& dialog) {
    winput::Activate(dialog.Handle());
    focusedAtOpen = winput::Wait([&] { return dialog.input->Focused(); });
    winput::Type(dialog.input->Handle(), "hi");
    winput::Key(dialog.input->Handle(), Qt::Key_Tab);
    tabLeft = !dialog.input->Focused();
    winput::Key(dialog.Handle(), Qt::Key_Tab, Qt::ShiftModifier);
    backTabReturned = dialog.input->Focused();
    typed = dialog.input->Text();
    dialog.closeAction->Execute();
  });
  ASSERT_TRUE(Press(VK_F4));
  EXPECT_TRUE(focusedAtOpen);
  EXPECT_EQ(typed, "hi") << "no tab in the text";
  EXPECT_TRUE(tabLeft);
  EXPECT_TRUE(backTabReturned);

  Select(1, 2);
  bool broadcastTabLeft = false, broadcastBack = false;
  std::string broadcastTyped;
  DialogDriver<TMessageBroadcastForm> many([&](TMessageBroadcastForm& dialog) {
    winput::Activate(dialog.Handle());
    winput::Wait([&] { return dialog.input->Focused(); });
    winput::Type(dialog.input->Handle(), "yo");
    winput::Key(dialog.input->Handle(), Qt::Key_Tab);
    broadcastTabLeft = !dialog.input->Focused();
    winput::Key(dialog.Handle(), Qt::Key_Tab, Qt::ShiftModifier);
    broadcastBack = dialog.input->Focused();
    broadcastTyped = dialog.input->Text();
    dialog.closeAction->Execute();
  });
  ASSERT_TRUE(Press(VK_F4));
  EXPECT_EQ(broadcastTyped, "yo");
  EXPECT_TRUE(broadcastTabLeft);
  EXPECT_TRUE(broadcastBack);
}

// A NUL pasted into a memo (it cannot be typed) is no part of its text: sent,
// it would go out whole, but the history keeps a text only up to its first NUL.
TEST(MemoText, APastedNulIsLeftOut) {
  apptest::EnsureHeadlessApplication();
  TForm owner(nullptr);
  auto* memo = new TMemo(&owner);
  memo->SetParent(&owner);
  memo->Editor()->insertPlainText(QString::fromUtf16(u"a\u0000b\nc\u0000", 6));
  EXPECT_EQ(memo->Text(), "ab\r\nc");
}

// A memo that asks for tabs keeps them.
TEST(MemoTabs, AMemoThatWantsTabsTypesThem) {
  apptest::EnsureHeadlessApplication();
  TForm owner(nullptr);
  owner.SetBounds(0, 0, 300, 200);
  auto* memo = new TMemo(&owner);
  memo->SetParent(&owner);
  memo->SetBounds(8, 8, 200, 80);
  auto* after = new TEdit(&owner);
  after->SetParent(&owner);
  after->SetBounds(8, 100, 200, 24);
  memo->SetWantTabs(true);
  ASSERT_TRUE(winput::Activate(owner.Handle()));
  memo->SetFocus();
  ASSERT_TRUE(winput::Wait([&] { return memo->Focused(); }));
  winput::Type(memo->Handle(), "a");
  winput::Key(memo->Handle(), Qt::Key_Tab);
  winput::Type(memo->Handle(), "b");
  EXPECT_EQ(memo->Text(), "a\tb");
  EXPECT_TRUE(memo->Focused());
}

}  // namespace
