// A scripted OSCAR server for client tests.
//
// It runs its own thread in the test process, with a login listener and a BOS
// listener on 127.0.0.1 (ephemeral ports), so that the login redirect of a client
// is real. Each accepted connection follows a script: "expect a frame matching
// this, then send these frames", plus closing, stalling and raw (truncated,
// oversized, malformed) bytes. Every frame a client sends is captured with its
// channel and sequence; tests wait on conditions over the capture with a time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/netbase.h"
#include "tests/servers/wire.h"

namespace oscartest {

enum class Side { Login, Bos };
const char* SideName(Side side);

// What a client frame must look like. The pattern is compared with the start of the
// frame's data (after the FLAP header); a mask byte 0x00 means "any value here".
struct Match {
  std::optional<uint8_t> channel;
  Bytes pattern;
  Bytes mask;  // empty: every pattern byte must be equal
  bool exact_size = false;
  std::function<bool(const Frame&)> predicate;
  std::string description;

  bool Matches(const Frame& frame) const;

  static Match Any();
  static Match Channel(uint8_t channel);
  static Match SnacOf(uint16_t family, uint16_t subtype);
  static Match Prefix(uint8_t channel, Bytes data);
  static Match Exactly(uint8_t channel, Bytes data);
  static Match Masked(uint8_t channel, Bytes data, Bytes mask);
  static Match If(std::function<bool(const Frame&)> predicate, std::string description);
};

// One frame for the server to send: channel and data; the server adds the header
// with its own running sequence number.
struct OutFrame {
  uint8_t channel = 2;
  Bytes data;
};
OutFrame SnacFrame(uint16_t family, uint16_t subtype, const Bytes& body = {}, uint16_t flags = 0,
                   uint32_t request_id = 0);

struct Step {
  enum class Kind { Expect, SkipUntil, Send, SendRaw, Close, Stall, WaitGate };
  Kind kind = Kind::Send;
  Match match;
  OutFrame frame;
  Bytes raw;
  std::string gate;
};

// The dialogue of one connection, run in order.
class Script {
 public:
  // Waits for the next frame; a frame that does not match is recorded as unexpected
  // and the step keeps waiting.
  Script& Expect(Match match);
  // Waits for a matching frame and lets everything before it pass silently.
  Script& SkipUntil(Match match);
  Script& Send(uint8_t channel, Bytes data);
  Script& Send(OutFrame frame);
  Script& SendSnac(uint16_t family, uint16_t subtype, const Bytes& body = {}, uint16_t flags = 0,
                   uint32_t request_id = 0);
  // Bytes exactly as given, no header added: truncated, oversized or malformed frames.
  Script& SendRaw(Bytes raw);
  // Closes after everything queued so far has been written.
  Script& Close();
  // Stops reading from the client and does nothing more: the connection hangs.
  Script& Stall();
  // Holds the script until the test calls Release(gate).
  Script& WaitGate(std::string gate);

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

struct CapturedFrame {
  Side side = Side::Login;
  int connection = 0;  // index of the connection on its side, from 0
  Frame frame;
};

class ScriptedServer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultWait{5000};

  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t LoginPort() const { return login_port_; }
  uint16_t BosPort() const { return bos_port_; }
  std::string Host() const { return "127.0.0.1"; }
  std::string BosAddress() const;  // "127.0.0.1:<port>", as the login reply names it

  // The n-th connection accepted on a side runs the n-th script given for that side;
  // connections beyond the scripts only capture. Call before the client connects.
  void AddScript(Side side, Script script);
  // Answers every frame that matches, whenever it comes and whatever the script does
  // (frames an Expect step consumes are not offered to the rules).
  void AddRule(Side side, Match match, std::vector<OutFrame> reply);
  // First FLAP sequence the server uses on each new connection.
  void SetServerSeqStart(uint16_t seq);

  // What a BOS server answers the client's families (01/17) with before the
  // client asks for the rate classes: servers in use today send the host
  // versions (01/18) and no message of the day (01/13); older ones send both,
  // or only the message of the day.
  enum class FamiliesReply { VersionsAndMotd, MotdAndVersions, VersionsOnly, MotdOnly };

  // Scripts for a good login: hello, identification, redirect with the cookie to the
  // BOS listener, then the service set-up replies in the order the client asks for them
  // and finally the ready packet is awaited.
  Script LoginScript(const std::string& uin, const std::string& cookie) const;
  Script BosScript(const std::string& uin, const std::string& cookie,
                   FamiliesReply reply = FamiliesReply::VersionsAndMotd) const;
  void UseStandardLogin(const std::string& uin, const std::string& cookie = "TESTCOOKIE-0123456789",
                        FamiliesReply reply = FamiliesReply::VersionsAndMotd);
  // Login reply frame (channel 4) naming the BOS listener; and the refusals.
  OutFrame RedirectFrame(const std::string& uin, const std::string& cookie) const;
  static OutFrame LoginErrorFrame(const std::string& uin, uint16_t reason_tlv, uint16_t code);

  // Control of live connections from the test thread.
  void Send(Side side, int connection, OutFrame frame);
  void SendRaw(Side side, int connection, Bytes raw);
  void CloseConnection(Side side, int connection);
  void StallConnection(Side side, int connection);
  void Release(const std::string& gate);

  // Observation (thread-safe snapshots).
  std::vector<CapturedFrame> Frames() const;
  std::vector<CapturedFrame> FramesOn(Side side) const;
  std::vector<CapturedFrame> Unexpected() const;  // arrived while an Expect step waited for another
  int Connections(Side side) const;
  bool ClientClosed(Side side, int connection) const;
  bool ScriptDone(Side side, int connection) const;
  std::vector<std::string> Faults() const;  // framing faults seen on client input

  // Waits until cond() is true, re-checking whenever the server's state changes.
  bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kDefaultWait) const;
  // Waits for a captured frame that matches, counting from the from-th captured frame.
  std::optional<CapturedFrame> WaitForFrame(const Match& match,
                                            std::chrono::milliseconds timeout = kDefaultWait,
                                            size_t from = 0) const;
  bool WaitForConnections(Side side, int count, std::chrono::milliseconds timeout = kDefaultWait) const;
  bool WaitScriptDone(Side side, int connection, std::chrono::milliseconds timeout = kDefaultWait) const;
  bool WaitClientClosed(Side side, int connection, std::chrono::milliseconds timeout = kDefaultWait) const;

 private:
  struct Conn;
  struct Rule {
    Side side;
    Match match;
    std::vector<OutFrame> reply;
  };

  void Run();
  void Post(std::function<void()> fn);
  void Accept(Side side, int listen_fd);
  void Advance(Conn& c);
  void OnFrame(Conn& c, Frame frame);
  void SendFrame(Conn& c, const OutFrame& f);
  Conn* Find(Side side, int index);
  void Changed();  // call with mu_ held

  int login_fd_ = -1;
  int bos_fd_ = -1;
  uint16_t login_port_ = 0;
  uint16_t bos_port_ = 0;
  Waker waker_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::vector<std::function<void()>> posted_;
  std::map<Side, std::vector<Script>> scripts_;
  std::vector<Rule> rules_;
  std::set<std::string> released_;
  uint16_t seq_start_ = 0x2000;
  std::vector<CapturedFrame> frames_;
  std::vector<CapturedFrame> unexpected_;
  std::vector<std::string> faults_;
  std::map<Side, int> accepted_;
  std::set<std::pair<Side, int>> client_closed_;
  std::set<std::pair<Side, int>> done_;

  std::vector<std::unique_ptr<Conn>> conns_;  // loop thread only
  std::thread thread_;
};

}  // namespace oscartest
