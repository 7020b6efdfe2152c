// A scripted OSCAR server for client tests (see script_server.h).
#include "tests/servers/script_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "tests/servers/server_packets.h"

namespace oscartest {

const char* SideName(Side side) {
  return side == Side::Login ? "login" : "bos";
}

// The checks run in this order: channel (skipped when unset), exact length, minimum length, masked
// bytes, predicate. A mask shorter than the pattern leaves the remaining bytes at 0xFF. For
// example, pattern 00 01 with mask 00 accepts data 7A 01 but not 7A 02.
bool Match::Matches(const Frame& frame) const {
  if (channel && frame.channel != *channel) return false;
  if (exact_size && frame.data.size() != pattern.size()) return false;
  if (frame.data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    uint8_t m = i < mask.size() ? mask[i] : 0xFF;
    if ((frame.data[i] & m) != (pattern[i] & m)) return false;
  }
  return !predicate || predicate(frame);
}

Match Match::Any() {
  Match m;
  m.description = "any frame";
  return m;
}

Match Match::Channel(uint8_t channel) {
  Match m;
  m.channel = channel;
  m.description = "channel " + std::to_string(channel);
  return m;
}

// Only the first four data bytes, family then subtype as BE16 writes them, are compared; whatever
// follows is accepted.
Match Match::SnacOf(uint16_t family, uint16_t subtype) {
  Match m;
  m.channel = 2;
  Writer w;
  w.BE16(family).BE16(subtype);
  m.pattern = w.Take();
  m.description = "SNAC " + ToHex(m.pattern);
  return m;
}

Match Match::Prefix(uint8_t channel, Bytes data) {
  Match m;
  m.channel = channel;
  // The description is built before data is moved into pattern; swapping these lines would read
  // data after it has been moved from.
  m.description = "prefix " + ToHex(data);
  m.pattern = std::move(data);
  return m;
}

Match Match::Exactly(uint8_t channel, Bytes data) {
  Match m = Prefix(channel, std::move(data));
  // Channel and pattern come from Prefix; only the length rule and the description change.
  m.exact_size = true;
  m.description = "exactly " + ToHex(m.pattern);
  return m;
}

Match Match::Masked(uint8_t channel, Bytes data, Bytes mask) {
  Match m = Prefix(channel, std::move(data));
  m.mask = std::move(mask);
  m.description = "masked " + ToHex(m.pattern);
  return m;
}

// Neither channel nor pattern is set, so the predicate alone decides, and it sees the whole frame
// including its channel.
Match Match::If(std::function<bool(const Frame&)> predicate, std::string description) {
  Match m;
  m.predicate = std::move(predicate);
  m.description = std::move(description);
  return m;
}

OutFrame SnacFrame(uint16_t family, uint16_t subtype, const Bytes& body, uint16_t flags,
                   uint32_t request_id) {
  return OutFrame{2, Snac(family, subtype, body, flags, request_id)};
}

// Each builder appends one Step and returns the script so calls chain; steps run in the order
// added.
Script& Script::Expect(Match match) {
  Step s;
  s.kind = Step::Kind::Expect;
  s.match = std::move(match);
  steps_.push_back(std::move(s));
  return *this;
}

Script& Script::SkipUntil(Match match) {
  Step s;
  s.kind = Step::Kind::SkipUntil;
  s.match = std::move(match);
  steps_.push_back(std::move(s));
  return *this;
}

Script& Script::Send(uint8_t channel, Bytes data) {
  return Send(OutFrame{channel, std::move(data)});
}

Script& Script::Send(OutFrame frame) {
  Step s;
  s.kind = Step::Kind::Send;
  s.frame = std::move(frame);
  steps_.push_back(std::move(s));
  return *this;
}

Script& Script::SendSnac(uint16_t family, uint16_t subtype, const Bytes& body, uint16_t flags,
                         uint32_t request_id) {
  return Send(SnacFrame(family, subtype, body, flags, request_id));
}

Script& Script::SendRaw(Bytes raw) {
  Step s;
  s.kind = Step::Kind::SendRaw;
  s.raw = std::move(raw);
  steps_.push_back(std::move(s));
  return *this;
}

Script& Script::Close() {
  Step s;
  s.kind = Step::Kind::Close;
  steps_.push_back(std::move(s));
  return *this;
}

Script& Script::Stall() {
  Step s;
  s.kind = Step::Kind::Stall;
  steps_.push_back(std::move(s));
  return *this;
}

Script& Script::WaitGate(std::string gate) {
  Step s;
  s.kind = Step::Kind::WaitGate;
  s.gate = std::move(gate);
  steps_.push_back(std::move(s));
  return *this;
}

// Loop-thread state per connection. steps is a private copy of the script, step is the index of
// the step to run next, and seq is the next outgoing FLAP sequence.
struct ScriptedServer::Conn {
  Conn(Side s, int i, int fd) : side(s), index(i), io(fd) {}
  Side side;
  int index;
  Connection io;
  std::vector<Step> steps;
  size_t step = 0;
  uint16_t seq = 0;
  bool stalled = false;
  bool close_after_flush = false;
};

// Both listeners bind port 0 so the system picks free ports, which are read back before the loop
// thread starts.
ScriptedServer::ScriptedServer() {
  login_fd_ = ListenOn("127.0.0.1", 0);
  bos_fd_ = ListenOn("127.0.0.1", 0);
  login_port_ = LocalPort(login_fd_);
  bos_port_ = LocalPort(bos_fd_);
  thread_ = std::thread([this] { Run(); });
}

// The waker breaks Run out of its unbounded poll. conns_ is cleared only after join, because the
// loop thread alone touches it.
ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  waker_.Notify();
  thread_.join();
  conns_.clear();
  ::close(login_fd_);
  ::close(bos_fd_);
}

std::string ScriptedServer::BosAddress() const {
  return Host() + ":" + std::to_string(bos_port_);
}

// Scripts are copied into a connection when it is accepted, so a script added after its index was
// accepted never runs.
void ScriptedServer::AddScript(Side side, Script script) {
  std::lock_guard<std::mutex> lock(mu_);
  scripts_[side].push_back(std::move(script));
}

void ScriptedServer::AddRule(Side side, Match match, std::vector<OutFrame> reply) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.push_back(Rule{side, std::move(match), std::move(reply)});
}

void ScriptedServer::SetServerSeqStart(uint16_t seq) {
  std::lock_guard<std::mutex> lock(mu_);
  seq_start_ = seq;
}

OutFrame ScriptedServer::RedirectFrame(const std::string& uin, const std::string& cookie) const {
  Writer w;
  w.TLV(1, uin).TLV(5, BosAddress()).TLV(6, cookie);
  return OutFrame{4, w.Take()};
}

// TLV 8 always carries code. reason_tlv 4 adds a text TLV 4, and 8 adds nothing more. Any other
// tag repeats code under that tag, so 0x0B gives TLVs 1, 8 and 0x0B.
OutFrame ScriptedServer::LoginErrorFrame(const std::string& uin, uint16_t reason_tlv, uint16_t code) {
  Writer w;
  w.TLV(1, uin);
  if (reason_tlv == 4) w.TLV(4, std::string_view("http://127.0.0.1/login-error"));
  w.TLV16(8, code);
  if (reason_tlv != 4 && reason_tlv != 8) w.TLV16(reason_tlv, code);
  return OutFrame{4, w.Take()};
}

// The identification check reads TLVs from offset 4, past the first four data bytes, and passes
// only when TLV 1 reads as uin. The script ends when any channel-4 frame arrives.
Script ScriptedServer::LoginScript(const std::string& uin, const std::string& cookie) const {
  Script s;
  s.Send(1, Hex("00000001"));
  s.Expect(Match::If(
      [uin](const Frame& f) {
        if (f.channel != 1 || f.data.size() < 4) return false;
        auto tlvs = ParseTlvs(f.data, 4);
        const Tlv* t = tlvs ? FindTlv(*tlvs, 1) : nullptr;
        return t && TextOf(t->value) == uin;
      },
      "identification of " + uin));
  s.Send(RedirectFrame(uin, cookie));
  s.Expect(Match::Channel(4));
  return s;
}

Script ScriptedServer::BosScript(const std::string& uin, const std::string& cookie,
                                 FamiliesReply reply) const {
  Script s;
  s.Send(1, Hex("00000001"));
  Writer cookie_frame;
  cookie_frame.BE32(1).TLV(6, cookie);
  // Exactly BE32 1 followed by TLV 6 holding the cookie; any extra byte fails the match.
  s.Expect(Match::Exactly(1, cookie_frame.Take()));
  Writer families;
  for (uint16_t f : {0x01, 0x02, 0x03, 0x04, 0x09, 0x0A, 0x0B, 0x13, 0x15}) families.BE16(f);
  s.SendSnac(1, 3, families.Take());
  s.Expect(Match::SnacOf(1, 0x17));
  const Bytes versions = server::HostVersions();
  const Bytes motd = Writer().BE16(4).TLV(0x0B, std::string_view("scripted")).Take();
  switch (reply) {
    case FamiliesReply::VersionsAndMotd:
      s.SendSnac(1, 0x18, versions).SendSnac(1, 0x13, motd);
      break;
    case FamiliesReply::MotdAndVersions:
      s.SendSnac(1, 0x13, motd).SendSnac(1, 0x18, versions);
      break;
    case FamiliesReply::VersionsOnly:
      s.SendSnac(1, 0x18, versions);
      break;
    case FamiliesReply::MotdOnly:
      s.SendSnac(1, 0x13, motd);
      break;
  }
  s.Expect(Match::SnacOf(1, 6));
  Writer rates;
  rates.BE16(1).BE16(1).BE32(0x50).BE32(0x9C4).BE32(0x7D0).BE32(0x5DC).BE32(0x320).BE32(0x1770).BE32(0x1770);
  rates.BE32(0).U8(0).BE16(1).BE16(0);
  s.SendSnac(1, 7, rates.Take());
  s.Expect(Match::SnacOf(1, 8));
  s.Expect(Match::SnacOf(4, 2));
  s.Expect(Match::SnacOf(1, 0x0E));
  s.SendSnac(1, 0x0F, Writer().LStr(uin).BE16(0).BE16(1).TLV16(1, 0x50).Take());
  s.Expect(Match::SnacOf(2, 2));
  s.SendSnac(2, 3, Writer().TLV16(1, 0x400).TLV16(2, 0x10).TLV16(3, 0x0A).Take());
  s.Expect(Match::SnacOf(3, 2));
  s.SendSnac(3, 3, Writer().TLV16(1, 0x258).TLV16(2, 0x4B0).TLV16(3, 0x200).Take());
  s.Expect(Match::SnacOf(4, 4));
  s.SendSnac(4, 5, Writer().BE16(2).BE32(3).BE16(0x200).BE16(0x3E7).BE16(0x3E7).BE32(0).Take());
  s.Expect(Match::SnacOf(9, 2));
  s.SendSnac(9, 3, Writer().TLV16(1, 0x200).TLV16(2, 0x200).Take());
  // Frames before 01/02 are captured but, unlike under Expect, never enter Unexpected().
  s.SkipUntil(Match::SnacOf(1, 2));
  return s;
}

void ScriptedServer::UseStandardLogin(const std::string& uin, const std::string& cookie,
                                      FamiliesReply reply) {
  AddScript(Side::Login, LoginScript(uin, cookie));
  AddScript(Side::Bos, BosScript(uin, cookie, reply));
}

// Work is queued under mu_ and run by Run outside the lock. The waker is needed because Run blocks
// in poll with no time-out.
void ScriptedServer::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    posted_.push_back(std::move(fn));
  }
  waker_.Notify();
}

// Connections are touched only on the loop thread, so the action is posted. If the index was never
// accepted or is closed, Find returns null and the frame is dropped.
void ScriptedServer::Send(Side side, int connection, OutFrame frame) {
  Post([this, side, connection, frame = std::move(frame)] {
    if (Conn* c = Find(side, connection)) SendFrame(*c, frame);
  });
}

void ScriptedServer::SendRaw(Side side, int connection, Bytes raw) {
  Post([this, side, connection, raw = std::move(raw)] {
    // Queued as is, with no header and no use of the connection's sequence counter.
    if (Conn* c = Find(side, connection)) c->io.Queue(raw);
  });
}

void ScriptedServer::CloseConnection(Side side, int connection) {
  Post([this, side, connection] {
    if (Conn* c = Find(side, connection)) c->close_after_flush = true;
  });
}

void ScriptedServer::StallConnection(Side side, int connection) {
  Post([this, side, connection] {
    if (Conn* c = Find(side, connection)) c->stalled = true;
  });
}

void ScriptedServer::Release(const std::string& gate) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Gates stay released, so a later WaitGate with the same name passes at once.
    released_.insert(gate);
  }
  Post([] {});  // wakes the loop so that waiting scripts move on
}

std::vector<CapturedFrame> ScriptedServer::Frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

std::vector<CapturedFrame> ScriptedServer::FramesOn(Side side) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<CapturedFrame> out;
  for (const auto& f : frames_)
    if (f.side == side) out.push_back(f);
  return out;
}

std::vector<CapturedFrame> ScriptedServer::Unexpected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return unexpected_;
}

int ScriptedServer::Connections(Side side) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = accepted_.find(side);
  return it == accepted_.end() ? 0 : it->second;
}

bool ScriptedServer::ClientClosed(Side side, int connection) const {
  std::lock_guard<std::mutex> lock(mu_);
  return client_closed_.count({side, connection}) != 0;
}

bool ScriptedServer::ScriptDone(Side side, int connection) const {
  std::lock_guard<std::mutex> lock(mu_);
  return done_.count({side, connection}) != 0;
}

std::vector<std::string> ScriptedServer::Faults() const {
  std::lock_guard<std::mutex> lock(mu_);
  return faults_;
}

// Changed bumps generation_ and notifies cv_, so every recorded change prompts a re-check of cond.
bool ScriptedServer::WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) const {
  return WaitForCondition(mu_, cv_, generation_, cond, timeout);
}

// Returns the first match at or after index from; from 3 ignores frames 0 to 2. On time-out found
// stays empty.
std::optional<CapturedFrame> ScriptedServer::WaitForFrame(const Match& match,
                                                          std::chrono::milliseconds timeout,
                                                          size_t from) const {
  std::optional<CapturedFrame> found;
  WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mu_);
        for (size_t i = from; i < frames_.size(); ++i)
          if (match.Matches(frames_[i].frame)) {
            found = frames_[i];
            return true;
          }
        return false;
      },
      timeout);
  return found;
}

bool ScriptedServer::WaitForConnections(Side side, int count, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Connections(side) >= count; }, timeout);
}

bool ScriptedServer::WaitScriptDone(Side side, int connection, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return ScriptDone(side, connection); }, timeout);
}

bool ScriptedServer::WaitClientClosed(Side side, int connection, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return ClientClosed(side, connection); }, timeout);
}

void ScriptedServer::Changed() {
  ++generation_;
  cv_.notify_all();
}

// conns_ keeps closed connections and indices are never reused, so closed ones are skipped.
ScriptedServer::Conn* ScriptedServer::Find(Side side, int index) {
  for (auto& c : conns_)
    if (c->side == side && c->index == index && c->io.open()) return c.get();
  return nullptr;
}

// Script sends, rule replies and test sends share one counter per connection, starting at
// seq_start_: 0x2000, then 0x2001.
void ScriptedServer::SendFrame(Conn& c, const OutFrame& f) {
  c.io.Queue(Flap(f.channel, c.seq++, f.data));
}

// Keeps accepting until accept4 fails. The index comes from accepted_, so the third login
// connection gets index 2 and the third login script. With fewer scripts its steps stay empty, and
// its first Advance marks it done.
void ScriptedServer::Accept(Side side, int listen_fd) {
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    int index = accepted_[side]++;
    auto c = std::make_unique<Conn>(side, index, fd);
    c->seq = seq_start_;
    auto& list = scripts_[side];
    if (static_cast<size_t>(index) < list.size()) c->steps = list[index].steps();
    conns_.push_back(std::move(c));
    Changed();
  }
}

// Runs steps that need no input until an Expect or SkipUntil, an unreleased gate, a stall, a
// closed socket or the end. Close only sets a flag, so later Send steps still queue and are
// written first. A Stall ends the run, so nothing after it runs.
void ScriptedServer::Advance(Conn& c) {
  while (c.io.open() && !c.stalled && c.step < c.steps.size()) {
    const Step& s = c.steps[c.step];
    switch (s.kind) {
      case Step::Kind::Expect:
      case Step::Kind::SkipUntil:
        return;
      case Step::Kind::Send:
        SendFrame(c, s.frame);
        break;
      case Step::Kind::SendRaw:
        c.io.Queue(s.raw);
        break;
      case Step::Kind::Close:
        c.close_after_flush = true;
        break;
      case Step::Kind::Stall:
        c.stalled = true;
        break;
      case Step::Kind::WaitGate: {
        std::lock_guard<std::mutex> lock(mu_);
        if (!released_.count(s.gate)) return;
        break;
      }
    }
    ++c.step;
  }
  // Changed fires only on the first insertion. A stalled or gated script with steps left is never
  // done.
  if (c.step >= c.steps.size()) {
    std::lock_guard<std::mutex> lock(mu_);
    if (done_.insert({c.side, c.index}).second) Changed();
  }
}

// Every frame is captured, even without a script. Only an Expect or SkipUntil at the current step
// can consume it; under Expect a mismatch is recorded while the step keeps waiting.
void ScriptedServer::OnFrame(Conn& c, Frame frame) {
  std::vector<OutFrame> replies;
  bool consumed = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    CapturedFrame cap{c.side, c.index, frame};
    frames_.push_back(cap);
    if (c.step < c.steps.size()) {
      const Step& s = c.steps[c.step];
      if (s.kind == Step::Kind::Expect || s.kind == Step::Kind::SkipUntil) {
        if (s.match.Matches(frame)) {
          consumed = true;
        } else if (s.kind == Step::Kind::Expect) {
          unexpected_.push_back(cap);
        }
      }
    }
    // Rules see only frames the script did not consume. Every matching rule for this side adds its
    // replies, in the order the rules were added.
    if (!consumed)
      for (const Rule& r : rules_)
        if (r.side == c.side && r.match.Matches(frame))
          replies.insert(replies.end(), r.reply.begin(), r.reply.end());
    Changed();
  }
  // Replies are queued outside mu_. A consumed frame moves the script on, and Advance queues the
  // Send steps that follow at once.
  for (const OutFrame& f : replies) SendFrame(c, f);
  if (consumed) {
    ++c.step;
    Advance(c);
  }
}

// Each turn runs posted work and then Advance on every connection, which is how released gates
// resume. Both run outside mu_; Advance takes it where it needs it.
void ScriptedServer::Run() {
  for (;;) {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      work.swap(posted_);
    }
    for (auto& fn : work) fn();
    for (auto& c : conns_) Advance(*c);

    // Layout is waker at 0, login listener at 1, BOS listener at 2, and polled[i] at 3 + i.
    std::vector<pollfd> fds;
    fds.push_back({waker_.fd(), POLLIN, 0});
    fds.push_back({login_fd_, POLLIN, 0});
    fds.push_back({bos_fd_, POLLIN, 0});
    std::vector<Conn*> polled;
    for (auto& c : conns_) {
      if (!c->io.open()) continue;
      // Closed here once its output is empty, and left out of the poll set from then on.
      if (c->close_after_flush && !c->io.HasOutput()) {
        c->io.Close();
        continue;
      }
      short events = 0;
      // A stalled connection reads nothing but must still notice the client leaving.
      events |= c->stalled ? POLLRDHUP : POLLIN;
      if (c->io.HasOutput()) events |= POLLOUT;
      fds.push_back({c->io.fd(), events, 0});
      polled.push_back(c.get());
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) waker_.Drain();
    if (fds[1].revents & POLLIN) Accept(Side::Login, login_fd_);
    if (fds[2].revents & POLLIN) Accept(Side::Bos, bos_fd_);
    // Connections accepted in this turn are not in polled; they are first polled next turn, after
    // Advance has queued their opening Send steps.
    for (size_t i = 0; i < polled.size(); ++i) {
      Conn& c = *polled[i];
      short re = fds[3 + i].revents;
      if (re & POLLOUT) {
        if (!c.io.Flush()) {
          c.io.Close();
          continue;
        }
      }
      if (re & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) {
        // A stalled connection never reads, so its data stays unread; only a hang-up or error
        // closes it and records the client as gone.
        if (c.stalled) {
          if (re & (POLLRDHUP | POLLHUP | POLLERR)) {
            c.io.Close();
            std::lock_guard<std::mutex> lock(mu_);
            client_closed_.insert({c.side, c.index});
            Changed();
          }
          continue;
        }
        bool alive = c.io.ReadAvailable();
        while (auto f = c.io.input().Next()) OnFrame(c, std::move(*f));
        // The fault is recorded as side, index and the splitter's message, and the connection is
        // closed without marking the client as closed.
        if (c.io.input().faulted()) {
          std::lock_guard<std::mutex> lock(mu_);
          faults_.push_back(std::string(SideName(c.side)) + " " + std::to_string(c.index) + ": " +
                            c.io.input().fault());
          c.io.Close();
          Changed();
          continue;
        }
        if (!alive) {
          c.io.Close();
          std::lock_guard<std::mutex> lock(mu_);
          client_closed_.insert({c.side, c.index});
          Changed();
        }
      }
      // Sends replies queued by OnFrame this turn without waiting for the next POLLOUT. A failed
      // write closes the connection but does not mark the client as closed.
      if (c.io.open() && c.io.HasOutput() && !c.io.Flush()) c.io.Close();
    }
  }
}

}  // namespace oscartest
