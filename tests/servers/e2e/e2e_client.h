// Our real client component against an in-process local server: every event the
// component raises is written into a log of short texts (and search results and
// stored-message dates into lists of their own), and tests run the main loop until
// the event they wait for is in the log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icq/duvizozuza.h"
#include "platform/core/clock.h"
#include "platform/core/eventloop.h"
#include "tests/servers/client_packets.h"
#include "tests/servers/local_server.h"
#include "tests/servers/raw_client.h"

namespace oscartest {

inline constexpr int kWaitMs = 10000;

// Every wait of these tests runs the main loop: the component's socket threads hand
// what they read and send to the main thread and wait for it, so a test that blocks
// the main thread (on the server's own wait, say) stalls every client it has.
inline bool Until(const std::function<bool()>& cond) {
  return RunUntil(cond, kWaitMs);
}

inline constexpr uint32_t kAnn = 100001;
inline constexpr uint32_t kBob = 100002;

inline LocalServerOptions E2eOptions(size_t directory_size = 200) {
  LocalServerOptions o;
  o.accounts = {{kAnn, "annpass", "ann"}, {kBob, "bobpass", "bob"}};
  o.directory_size = directory_size;
  o.log = [](const std::string&) {};
  return o;
}

// One user of a search reply as the component reported it.
struct FoundUser {
  std::string uin, nick, first, last, email;
  uint16_t status = 0;
  uint8_t gender = 0, age = 0;
  bool complete = false, authorize = false;
};

inline std::string Joined(const TStringList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) out += (i ? "," : "") + list.Strings(i);
  return out;
}

struct E2eClient {
  std::unique_ptr<icq::DUVIZozuza> icq;
  std::vector<std::string> events;
  std::vector<FoundUser> found;
  int not_found = 0;
  std::vector<TDateTime> offline_dates;
  // Asks for the stored messages as soon as the log-in completes, as the application does.
  bool request_offline_on_login = false;

  E2eClient(const LocalServer& server, uint32_t uin, const std::string& password) {
    icq = std::make_unique<icq::DUVIZozuza>(nullptr);
    icq->SetICQServer("127.0.0.1");
    icq->SetICQPort(server.LoginPort());
    icq->SetUIN(uin);
    icq->SetPassword(password);
    icq->SetDisableDirectConnections(true);
    Bind();
  }

  void Bind() {
    using S = const AnsiString&;
    auto& c = *icq;
    c.OnLogin = [this](TObject*) {
      Log("login");
      if (request_offline_on_login) icq->RequestOfflineMessages();
    };
    c.OnConnectionFailed = [this](TObject*) { Log("failed"); };
    c.OnError = [this](TObject*, icq::TErrorType type, S text) {
      Log("error " + std::to_string(int(type)) + " " + text);
    };
    c.OnStatusChange = [this](TObject*, S uin, uint32_t status) {
      Log("status " + uin + " " + std::to_string(status));
    };
    c.OnUserOffline = [this](TObject*, S uin) { Log("offline " + uin); };
    c.OnNewUINRegistered = [this](TObject*, S uin) { Log("newuin " + uin); };
    c.OnMessageRecv = [this](TObject*, S msg, S uin) { Log("msg " + uin + " " + msg); };
    c.OnURLRecv = [this](TObject*, S description, S url, S uin) {
      Log("url " + uin + " " + description + "|" + url);
    };
    c.OnOfflineMsgRecv = [this](TObject*, TDateTime when, S msg, S uin) {
      offline_dates.push_back(when);
      Log("offmsg " + uin + " " + msg);
    };
    c.OnOfflineURLRecv = [this](TObject*, TDateTime when, S description, S url, S uin) {
      offline_dates.push_back(when);
      Log("offurl " + uin + " " + description + "|" + url);
    };
    c.OnMsgAck = [this](TObject*, S uin, uint16_t id) { Log("ack " + uin + " " + std::to_string(id)); };
    c.OnAdvancedMsgAck = [this](TObject*, S uin, uint16_t id, uint8_t type, S msg) {
      Log("advack " + uin + " " + std::to_string(id) + " " + std::to_string(type) + " " + msg);
    };
    c.OnAutoMsgResponse = [this](TObject*, S uin, uint16_t id, uint8_t status, S msg) {
      Log("away " + uin + " " + std::to_string(id) + " " + std::to_string(status) + " " + msg);
    };
    c.OnContactListRecv = [this](TObject*, S uin, std::unique_ptr<TStringList> list) {
      Log("contacts " + uin + " " + Joined(*list));
    };
    c.OnAddedYou = [this](TObject*, S uin) { Log("added " + uin); };
    c.OnServerListRecv = [this](TObject*, std::unique_ptr<icq::TSrvContactList> list) {
      std::string items;
      for (const auto& i : *list)
        items += (items.empty() ? "" : ",") + std::to_string(i.UIN) + ":" + std::to_string(i.ItemType) + ":" +
                 i.Nick + ":" + i.GroupName + (i.Authorized ? "" : ":awaits");
      Log("list " + items);
    };
    c.OnSSLChangeResponse = [this](TObject*, uint16_t code) { Log("change " + std::to_string(code)); };
    c.OnAuthResponse = [this](TObject*, S uin, bool granted, S reason) {
      Log("authreply " + uin + (granted ? " granted " : " refused ") + reason);
    };
    c.OnSMSRefused = [this](TObject*) { Log("sms refused"); };
    c.OnSMSAck = [this](TObject*, S source, S network, S id, bool deliverable) {
      Log("sms ack " + source + "|" + network + "|" + id + (deliverable ? "|yes" : "|no"));
    };
    c.OnSMSReply = [this](TObject*, S source, S sender, S time, S text) {
      Log("sms reply " + source + "|" + sender + "|" + time + "|" + text);
    };
    c.OnUserFound = [this](TObject*, S uin, S nick, S first, S last, S email, uint16_t status, uint8_t gender,
                           uint8_t age, bool complete, bool authorize) {
      found.push_back({uin, nick, first, last, email, status, gender, age, complete, authorize});
    };
    c.OnUserNotFound = [this](TObject*) { ++not_found; };
    c.OnUserInfoShort = [this](TObject*, S uin, S nick, S first, S last, S email, bool user_found,
                               bool auth_required) {
      Log("short " + uin + " " + nick + "|" + first + "|" + last + "|" + email + " " +
          (user_found ? "found" : "unknown") + (auth_required ? " auth" : ""));
    };
    c.OnUserGeneralInfo = [this](TObject*, S uin, S nick, S first, S last, S email, S city, S state, S phone,
                                 S fax, S street, S cellular, S zip, S country, uint8_t tz, bool publish) {
      Log("general " + uin + " " + nick + "|" + first + "|" + last + "|" + email + "|" + city + "|" + state +
          "|" + phone + "|" + fax + "|" + street + "|" + cellular + "|" + zip + "|" + country + "|" +
          std::to_string(tz) + "|" + (publish ? "1" : "0"));
    };
    c.OnUserWorkInfo = [this](TObject*, S uin, S city, S state, S phone, S fax, S address, S zip, S country,
                              S company, S department, S position, S occupation, S homepage) {
      Log("work " + uin + " " + city + "|" + state + "|" + phone + "|" + fax + "|" + address + "|" + zip +
          "|" + country + "|" + company + "|" + department + "|" + position + "|" + occupation + "|" +
          homepage);
    };
    c.OnUserInfoMore = [this](TObject*, S uin, uint16_t age, uint8_t gender, S homepage, uint16_t year,
                              uint16_t month, uint16_t day, S lang1, S lang2, S lang3) {
      Log("more " + uin + " " + std::to_string(age) + "|" + std::to_string(gender) + "|" + homepage + "|" +
          std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + "|" + lang1 + "|" +
          lang2 + "|" + lang3);
    };
    c.OnUserInfoAbout = [this](TObject*, S uin, S about) { Log("about " + uin + " " + about); };
    c.OnUserInfoMoreEmails = [this](TObject*, S uin, std::unique_ptr<TStringList> list) {
      Log("emails " + uin + " " + Joined(*list));
    };
    c.OnUserInfoInterests = [this](TObject*, S uin, std::unique_ptr<TStringList> list) {
      Log("interests " + uin + " " + Joined(*list));
    };
    c.OnUserInfoBackground = [this](TObject*, S uin, std::unique_ptr<TStringList> pasts,
                                    std::unique_ptr<TStringList> affiliations) {
      Log("background " + uin + " " + Joined(*pasts) + ";" + Joined(*affiliations));
    };
  }

  void Log(const std::string& e) { events.push_back(e); }
  int Count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
  bool Has(const std::string& e) const { return Count(e) > 0; }
  bool WaitFor(const std::string& e) {
    return RunUntil([&] { return Has(e); }, kWaitMs);
  }
  // The first event that starts with prefix, or the empty text.
  std::string Starting(const std::string& prefix) const {
    for (const auto& e : events)
      if (e.rfind(prefix, 0) == 0) return e;
    return "";
  }

  // Logs in and waits until the server counts the account online (after its ready
  // packet), so that others can reach it at once.
  bool LogIn(const LocalServer& server) {
    icq->Login(0, false);
    return RunUntil([&] { return Has("login") && server.IsOnline(icq->UIN()); }, kWaitMs);
  }

  // Runs the loop until every request sent so far has been answered by the server:
  // a short-information request about oneself goes last, and the server answers on
  // one connection in order.
  bool Settle() {
    const std::string marker = "short " + std::to_string(icq->UIN()) + " ";
    size_t before = std::count_if(events.begin(), events.end(),
                                  [&](const std::string& e) { return e.rfind(marker, 0) == 0; });
    icq->RequestInfoShort(icq->UIN());
    return RunUntil(
        [&] {
          return size_t(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
                   return e.rfind(marker, 0) == 0;
                 })) > before;
        },
        kWaitMs);
  }
};

// Logs in over raw sockets as our client would, up to the ready packet; returns the
// BOS connection, or nullptr when any step is not answered as expected.
inline std::unique_ptr<RawClient> RawLogIn(const LocalServer& server, uint32_t uin,
                                           const std::string& password) {
  RawClient login;
  if (!login.Connect("127.0.0.1", server.LoginPort()) || !login.Read()) return nullptr;
  login.SendFrame(1, client::Ident(std::to_string(uin), password));
  auto reply = login.Read();
  if (!reply || reply->channel != 4) return nullptr;
  auto tlvs = ParseTlvs(reply->data);
  const Tlv* cookie = tlvs ? FindTlv(*tlvs, 6) : nullptr;
  if (!cookie) return nullptr;
  login.SendFrame(4, {});
  auto bos = std::make_unique<RawClient>();
  if (!bos->Connect("127.0.0.1", server.BosPort()) || !bos->Read()) return nullptr;
  bos->SendFrame(1, client::CookieLogin(cookie->value));
  if (!bos->ReadSnac(1, 3)) return nullptr;
  bos->SendFrame(2, client::Families());
  bos->SendSnac(9, 2);
  if (!bos->ReadSnac(9, 3)) return nullptr;
  bos->SendFrame(2, client::SetStatus(0));
  bos->SendFrame(2, client::Ready());
  if (!Until([&] { return server.IsOnline(uin); })) return nullptr;
  return bos;
}

}  // namespace oscartest
