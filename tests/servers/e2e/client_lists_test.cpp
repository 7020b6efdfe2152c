// Our client against the local server: the server-stored list edited and read back
// with its change results, "added you" and authorization between two accounts,
// presence through the contact list, and SMS with the gateway's answers.
#include <gtest/gtest.h>

#include <string>

#include "tests/servers/e2e/e2e_client.h"

namespace oscartest {
namespace {

class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ann.LogIn(server));
    ASSERT_TRUE(bob.LogIn(server));
  }

  LocalServer server{E2eOptions()};
  E2eClient ann{server, kAnn, "annpass"};
  E2eClient bob{server, kBob, "bobpass"};
};

TEST_F(ListsTest, ServerStoredListIsEditedAndReadBack) {
  auto& c = *ann.icq;
  c.SSLChangeStart(false);
  c.SSLAddGroup("Fr\xE9nds", 5);
  c.SSLAddUser(5, 7, "100002",
               "B\xF6"
               "b",
               "", true, false);
  c.SSLAddUserIntoList(8, "4242", icq::SSL_INVISIBLE);
  c.SSLChangeEnd();
  ASSERT_TRUE(Until([&] { return ann.Count("change 0") == 3; }));
  // Bob is online and learns that Ann added him.
  ASSERT_TRUE(bob.WaitFor("added 100001"));

  c.RequestContactList();
  ASSERT_TRUE(
      ann.WaitFor("list 5:1::Fr\xE9nds,100002:0:B\xF6"
                  "b:Fr\xE9nds:awaits,4242:3::"));

  // An update of an item the server does not have, then a removal.
  c.SSLAddUser(5, 99, "100003", "", "", false, true);
  ASSERT_TRUE(ann.WaitFor("change 2"));
  c.SSLDelUser(5, 7, "100002", "", "", false);
  c.SSLDelUserFromList(8, "4242", icq::SSL_INVISIBLE);
  ASSERT_TRUE(Until([&] { return ann.Count("change 0") == 5; }));
  ann.events.clear();
  c.RequestContactList();
  ASSERT_TRUE(ann.WaitFor("list 5:1::Fr\xE9nds"));
}

TEST_F(ListsTest, AuthorizationBetweenTwoAccounts) {
  bob.icq->OnAuthRequest = [&](TObject*, const AnsiString& uin, AnsiString& reason, bool& authorize) {
    bob.Log("authreq " + uin + " " + reason);
    authorize = reason == "please";
    reason = "not like that";
  };
  bob.events.clear();
  ann.icq->SendAuthRequest(kBob, "hey");
  ASSERT_TRUE(ann.WaitFor("authreply 100002 refused not like that"));
  ann.icq->SendAuthRequest(kBob, "please");
  ASSERT_TRUE(ann.WaitFor("authreply 100002 granted "));
  EXPECT_EQ(bob.events, (std::vector<std::string>{"authreq 100001 hey", "authreq 100001 please"}));
}

TEST_F(ListsTest, ContactListBringsPresence) {
  EXPECT_TRUE(ann.icq->AddContact(kBob));
  ASSERT_TRUE(ann.WaitFor("status 100002 0"));
  ann.icq->RemoveContact(kBob);
  ASSERT_TRUE(ann.Settle());
  bob.icq->LogOff();
  ASSERT_TRUE(Until([&] { return !server.IsOnline(kBob); }));
  ASSERT_TRUE(ann.Settle());
  EXPECT_FALSE(ann.Has("offline 100002"));
}

TEST_F(ListsTest, SMSThroughTheGateway) {
  ann.icq->SendSMS("+15550100", "Caf\xE9 & co");
  ASSERT_TRUE(ann.WaitFor("sms ack local|Local Network|sms-1|yes"));
  ASSERT_EQ(server.SMS().size(), 1u);
  EXPECT_EQ(server.SMS()[0].destination, "+15550100");
  EXPECT_EQ(server.SMS()[0].text, "Caf\xC3\xA9 &amp; co");

  ann.icq->SendSMS("not a number", "x");
  ASSERT_TRUE(ann.WaitFor("sms refused"));

  ASSERT_TRUE(server.PushSMSReply(kAnn, "+4471", "Merci, caf\xC3\xA9 !"));
  ASSERT_TRUE(ann.WaitFor("sms reply local|+4471|01 Jan 2026 00:00:00 GMT|Merci, caf\xE9 !"));
}

}  // namespace
}  // namespace oscartest
