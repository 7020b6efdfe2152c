// A functional local OSCAR server: accounts with roasted-password login and the
// redirect to a BOS listener, the service set-up, presence between logged-in
// accounts, message relay on channels 1, 2 and 4, offline messages through the meta
// channel, "added you" and authorization notices, and a seeded white-pages directory.
//
// It runs its own thread; tests start it in-process (this class) or as a child
// process (the oscar_server program, which wraps it). It listens on loopback only
// unless told otherwise, and logs one line per request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/directory.h"
#include "tests/servers/netbase.h"
#include "tests/servers/wire.h"

namespace oscartest {

struct AccountSpec {
  uint32_t uin = 0;
  std::string password;
  std::string nick;  // empty: generated
};

struct LocalServerOptions {
  std::string host = "127.0.0.1";
  uint16_t login_port = 0;  // 0: a free port
  uint16_t bos_port = 0;
  uint64_t seed = 1;
  size_t directory_size = 3000;
  std::vector<AccountSpec> accounts;
  bool allow_registration = true;
  uint32_t first_registered_uin = 900000;
  int reply_delay_ms = 0;         // every frame the server sends waits this long
  double drop_rate = 0.0;         // share of meta requests left without any reply (seeded)
  int max_logins_per_minute = 0;  // per account; 0: no limit ("too often" refusal above it)
  // The families (01/17) are answered with the host versions (01/18) and, unless this
  // is off, a message of the day (01/13); servers in use today send none.
  bool message_of_the_day = true;
  // Every white-pages search is answered with its first page, however often it
  // is asked again, as static directories in use today answer.
  bool static_directory = false;
  // The BOS server sends its families (01/03) and answers nothing after them, so
  // that a client's log-in never completes.
  bool silent_after_families = false;
  // One line per request; by default written to standard error.
  std::function<void(const std::string&)> log;
};

// Parses "UIN:PASSWORD" or "UIN:PASSWORD:NICK"; nullopt when malformed.
std::optional<AccountSpec> ParseAccountSpec(const std::string& text);

// A message the server accepted, as the recipient would get it.
struct RelayedMessage {
  uint32_t from = 0;
  uint32_t to = 0;
  uint16_t channel = 0;
  uint8_t type = 0;      // message type (1 text, 4 URL, ...)
  std::string text;      // the bytes sent, in the character set below
  uint16_t charset = 0;  // channel 1: the character set the sender announced
  enum class Fate { Delivered, StoredOffline, ToDirectory } fate = Fate::Delivered;
};

// An SMS the server took for delivery; text as UTF-8 with the sender's escapes.
struct SentSMS {
  uint32_t from = 0;
  std::string destination;
  std::string text;
};

class LocalServer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultWait{5000};
  static constexpr uint16_t kMaxPage = 20;

  explicit LocalServer(LocalServerOptions options);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  uint16_t LoginPort() const { return login_port_; }
  uint16_t BosPort() const { return bos_port_; }
  const std::string& Host() const { return options_.host; }
  const Directory& directory() const { return directory_; }  // read-only use from tests

  void AddAccount(const AccountSpec& account);
  bool IsOnline(uint32_t uin) const;
  std::vector<RelayedMessage> Messages() const;
  size_t OfflineCount(uint32_t uin) const;

  // Pushes to an account: delivered at once when it is logged in; a message is stored
  // offline otherwise, notices are dropped (false).
  bool PushMessage(uint32_t to, uint32_t from, const std::string& text, uint16_t channel = 1);
  bool PushAddedYou(uint32_t to, uint32_t from);
  bool PushAuthRequest(uint32_t to, uint32_t from, const std::string& reason);
  // A phone's reply to an SMS, as a channel-4 plug-in message from the gateway UIN.
  bool PushSMSReply(uint32_t to, const std::string& phone, const std::string& text_utf8);
  std::vector<SentSMS> SMS() const;
  // Closes the account's BOS connection (to exercise reconnects). False when not online.
  bool Kick(uint32_t uin);
  void SetReplyDelay(int ms);
  void SetDropRate(double rate);
  void DropNextMetaRequests(int count);

  // Executes one control line ("msg TO FROM TEXT", "added TO FROM", "auth TO FROM TEXT",
  // "online UIN [WAIT-MS]" (waits up to WAIT-MS for the login), "kick UIN", "delay MS", "drop RATE", "account
  // UIN:PASSWORD[:NICK]", "help"). Returns the answer text.
  std::string Control(const std::string& line);

  bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kDefaultWait) const;

 private:
  struct Conn {
    Conn(bool is_bos, int fd) : bos(is_bos), io(fd) {}
    bool bos;
    Connection io;
    uint16_t seq = 0;
    std::deque<std::pair<Clock::time_point, Bytes>> delayed;
    bool closing = false;  // close once everything queued has been written
    bool silent = false;   // reads and answers nothing more
    bool dead = false;
    // BOS session, once the cookie was accepted.
    uint32_t uin = 0;
    bool ready = false;
    uint32_t status = 0;
    Bytes dc_info;
    Bytes caps;
    std::set<uint32_t> contacts, visible, invisible;
    uint32_t signon = 0;
    // White-pages paging: the same criteria again asks for the next page.
    // Criteria of the search being paged; empty when none is (a search with no
    // criteria has an empty key too, so the key alone cannot say that).
    std::optional<Bytes> search_key;
    size_t search_offset = 0;
  };
  struct Account {
    AccountSpec spec;
    struct Offline {
      uint32_t from;
      uint16_t year;
      uint8_t month, day, hour, minute;
      uint16_t kind;
      std::string text;
      // A channel-1 text in a character set other than ASCII cannot go into a
      // stored-message record, which has none: it is handed over as the
      // channel-1 message it came as, with its time stamp (TLV 0x16).
      Bytes message_tlv;
      uint32_t stamp = 0;
    };
    std::vector<Offline> offline;
    size_t offline_sent = 0;  // delivered but not yet acknowledged
    std::deque<Clock::time_point> logins;
    struct Item {
      std::string name;
      uint16_t group, id, type;
      Bytes tlvs;
    };
    std::vector<Item> items;
  };

  void Run();
  void Log(const std::string& line);
  void Changed();
  void Accept(bool bos);
  void Emit(Conn& c, uint8_t channel, const Bytes& data);
  void EmitSnac(Conn& c, uint16_t family, uint16_t subtype, const Bytes& body, uint16_t flags = 0,
                uint32_t request_id = 0);
  void CloseConn(Conn& c, const std::string& why);
  void OnFrame(Conn& c, const Frame& f);
  void OnLoginFrame(Conn& c, const Frame& f);
  void OnBosFrame(Conn& c, const Frame& f);
  void OnSnac(Conn& c, const SnacHeader& h, const Frame& f);
  void OnReady(Conn& c);
  void OnMessage(Conn& c, const Frame& f);
  void OnClientAck(Conn& c, const Frame& f);
  void OnMeta(Conn& c, const SnacHeader& h, const Frame& f);
  void OnSearch(Conn& c, const SnacHeader& h, uint16_t seq, const Bytes& key,
                const std::vector<const Person*>& found, bool paged);
  void OnList(Conn& c, const SnacHeader& h, const Frame& f);
  void OnRegister(Conn& c, const Frame& f);
  void EndSession(Conn& c);
  Conn* SessionOf(uint32_t uin);
  bool VisibleTo(const Conn& who, uint32_t viewer) const;
  void SendOnline(Conn& to, const Conn& who);
  void SendOffline(Conn& to, uint32_t who);
  void PresenceChanged(Conn& who, bool was_visible_all, const std::set<uint32_t>& saw_before);
  std::set<uint32_t> Watchers(const Conn& who) const;
  void Deliver(Conn& to, uint32_t from, uint16_t channel, const Bytes& message_tlv, uint64_t cookie);
  void Store(uint32_t to, uint32_t from, uint16_t kind, const std::string& text,
             const Bytes& message_tlv = {});
  bool PushNoticeLocked(uint32_t to, const Bytes& snac);
  bool Online(uint32_t uin) const;

  LocalServerOptions options_;
  Directory directory_;
  int login_fd_ = -1;
  int bos_fd_ = -1;
  uint16_t login_port_ = 0;
  uint16_t bos_port_ = 0;
  Waker waker_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::map<uint32_t, Account> accounts_;
  std::map<std::string, std::pair<uint32_t, Clock::time_point>> cookies_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<RelayedMessage> messages_;
  std::vector<SentSMS> sms_;
  std::mt19937_64 rng_;
  int drop_next_meta_ = 0;
  uint32_t next_registered_uin_;
  std::thread thread_;
};

}  // namespace oscartest
