// The functional local OSCAR server (see local_server.h).
#include "tests/servers/local_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "tests/servers/client_packets.h"
#include "tests/servers/server_packets.h"

namespace oscartest {
namespace {

// Bits that Invisible clears before it compares a status, so a status with any of these bits set
// still counts as invisible.
constexpr uint32_t kInvisibleMask = 0x30030000;

// A status is invisible only when, with the masked bits cleared, exactly 0x0100 remains. For
// example, 0x30030100 gives 0x0100 and is invisible, while 0x0101 is not.
bool Invisible(uint32_t status) {
  return (status & ~kInvisibleMask) == 0x0100;
}

// Formats the pair as at least two uppercase hex digits each, for example 0x13 and 0x0E become
// "13/0E". The 16-byte buffer also fits "FFFF/FFFF" and its terminator.
std::string SnacName(uint16_t family, uint16_t subtype) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X/%02X", family, subtype);
  return buf;
}

// The text and type of a message as our client would read it, for the record.
void DescribeMessage(uint16_t channel, const Bytes& value, uint8_t& type, std::string& text,
                     uint16_t& charset) {
  // The outputs are reset first, so any early return leaves type 0, empty text and charset 0 in
  // the record.
  type = 0;
  text.clear();
  charset = 0;
  // On channel 1 the text is in TLV 0x0101. Its first two bytes are a big-endian charset, the next
  // two are skipped, and the rest is the text.
  if (channel == 1) {
    auto tlvs = ParseTlvs(value);
    if (!tlvs) return;
    if (const Tlv* t = FindTlv(*tlvs, 0x0101); t && t->value.size() >= 4) {
      type = 1;
      charset = static_cast<uint16_t>(t->value[0] << 8 | t->value[1]);
      text.assign(t->value.begin() + 4, t->value.end());
    }
  } else if (channel == 4) {
    // Channel 4 data matches the layout PushMessage builds: a 4-byte sender, a type byte, one more
    // byte that is skipped here, then a length-prefixed NUL-terminated string.
    Reader r(value);
    r.Skip(4);
    type = r.U8();
    r.U8();
    text = r.LNTS();
  } else if (channel == 2) {
    Reader r(value);
    // Channel 2 skips 2 + 8 + 16 = 26 bytes before its TLVs. In TLV 0x2711 the type is at offset
    // 45 and the text starts at 51, so the TLV must be longer than 51 bytes.
    r.Skip(2 + 8 + 16);
    auto tlvs = ParseTlvs(value, r.pos());
    if (!tlvs) return;
    if (const Tlv* t = FindTlv(*tlvs, 0x2711); t && t->value.size() > 51) {
      Reader m(t->value, 45);
      type = m.U8();
      m.Skip(5);
      text = m.LNTS();
    }
  }
}

}  // namespace

// Parses "UIN:PASSWORD[:NICK]". "1234:pw:Bob" gives uin 1234, password "pw" and nick "Bob", and
// everything after the second colon, further colons included, becomes the nick. "1234::Bob", a
// missing colon and uin 0 are all rejected.
std::optional<AccountSpec> ParseAccountSpec(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto uin = ParseUin(text.substr(0, colon));
  if (!uin || *uin == 0) return std::nullopt;
  AccountSpec a;
  a.uin = *uin;
  std::string rest = text.substr(colon + 1);
  size_t second = rest.find(':');
  a.password = rest.substr(0, second);
  if (second != std::string::npos) a.nick = rest.substr(second + 1);
  if (a.password.empty()) return std::nullopt;
  return a;
}

LocalServer::LocalServer(LocalServerOptions options)
    : options_(std::move(options)),
      directory_(options_.seed, options_.directory_size,
                 [&] {
                   std::vector<uint32_t> r;
                   for (const auto& a : options_.accounts) r.push_back(a.uin);
                   return r;
                 }()),
      rng_(options_.seed * 7919 + 17),
      next_registered_uin_(options_.first_registered_uin) {
  // Without a log callback, each log line goes to stderr.
  if (!options_.log)
    options_.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  // Accounts are registered before the sockets open and before the thread starts, so the first
  // client already finds them.
  for (const auto& a : options_.accounts) AddAccount(a);
  // The login socket opens first. If the BOS listen throws, the login descriptor is closed before
  // rethrowing so it does not stay open.
  login_fd_ = ListenOn(options_.host, options_.login_port);
  try {
    bos_fd_ = ListenOn(options_.host, options_.bos_port);
  } catch (...) {
    ::close(login_fd_);
    throw;
  }
  // The ports actually bound are read back from the sockets; OnLoginFrame puts bos_port_ into its
  // redirect.
  login_port_ = LocalPort(login_fd_);
  bos_port_ = LocalPort(bos_fd_);
  // The loop thread starts last, once every member it reads is set up.
  thread_ = std::thread([this] { Run(); });
}

// stop_ is set under the lock and the waker interrupts poll; Run checks stop_ at the top of each
// pass. The join comes before conns_ is cleared and the listeners are closed, so the thread never
// touches them afterwards.
LocalServer::~LocalServer() {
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

void LocalServer::Log(const std::string& line) {
  options_.log(line);
}

// Bumps the generation that WaitForCondition watches and wakes every waiter. Every caller shown
// here already holds mu_.
void LocalServer::Changed() {
  ++generation_;
  cv_.notify_all();
}

// Only the spec is replaced, so adding an existing uin again keeps its offline messages, list
// items and login times.
void LocalServer::AddAccount(const AccountSpec& account) {
  std::lock_guard<std::mutex> lock(mu_);
  accounts_[account.uin].spec = account;
  directory_.AddAccountPerson(account.uin, account.nick);
}

// Counts a uin as online only on a live BOS connection whose set-up reached OnReady. The caller
// must hold mu_; IsOnline is the locking wrapper.
bool LocalServer::Online(uint32_t uin) const {
  for (const auto& c : conns_)
    if (c->bos && !c->dead && c->uin == uin && c->ready) return true;
  return false;
}

bool LocalServer::IsOnline(uint32_t uin) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Online(uin);
}

// Returns a copy taken under the lock, so the caller can read it while the server keeps running.
std::vector<RelayedMessage> LocalServer::Messages() const {
  std::lock_guard<std::mutex> lock(mu_);
  return messages_;
}

// Unknown uins report zero stored messages instead of creating an account entry.
size_t LocalServer::OfflineCount(uint32_t uin) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = accounts_.find(uin);
  return it == accounts_.end() ? 0 : it->second.offline.size();
}

bool LocalServer::WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) const {
  return WaitForCondition(mu_, cv_, generation_, cond, timeout);
}

// Uses the same test as Online and returns the first matching session, or null when none is ready.
LocalServer::Conn* LocalServer::SessionOf(uint32_t uin) {
  for (auto& c : conns_)
    if (c->bos && !c->dead && c->uin == uin && c->ready) return c.get();
  return nullptr;
}

// The sequence number is post-incremented and wraps at 16 bits. Once any frame waits in delayed,
// later frames queue behind it even if the delay is now 0, which keeps the frames in order. The
// waker makes Run rebuild its poll set and timeout.
void LocalServer::Emit(Conn& c, uint8_t channel, const Bytes& data) {
  if (c.dead) return;
  Bytes frame = Flap(channel, c.seq++, data);
  if (options_.reply_delay_ms > 0 || !c.delayed.empty())
    c.delayed.emplace_back(Clock::now() + std::chrono::milliseconds(options_.reply_delay_ms),
                           std::move(frame));
  else
    c.io.Queue(frame);
  waker_.Notify();
}

void LocalServer::EmitSnac(Conn& c, uint16_t family, uint16_t subtype, const Bytes& body, uint16_t flags,
                           uint32_t request_id) {
  Emit(c, 2, Snac(family, subtype, body, flags, request_id));
}

// EndSession must run while c is not yet dead, because Watchers ignores dead connections and the
// offline notices would be lost. The Conn is only marked here; Run erases it at the top of its
// next pass, so pointers in the current pass stay valid.
void LocalServer::CloseConn(Conn& c, const std::string& why) {
  if (c.dead) return;
  Log(std::string(c.bos ? "bos" : "login") + (c.uin ? " uin=" + std::to_string(c.uin) : "") +
      " closed: " + why);
  EndSession(c);
  c.io.Close();
  c.delayed.clear();
  c.dead = true;
  Changed();
}

// Accepts until accept4 fails, which on the non-blocking listener means no connection is pending.
// Each connection starts at a random sequence number below 0x8000 and is greeted with the channel
// 1 hello.
void LocalServer::Accept(bool bos) {
  for (;;) {
    int fd = ::accept4(bos ? bos_fd_ : login_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto c = std::make_unique<Conn>(bos, fd);
    c->seq = static_cast<uint16_t>(rng_() % 0x8000);
    Emit(*c, 1, Hex("00000001"));
    Log(std::string(bos ? "bos" : "login") + " connection accepted");
    conns_.push_back(std::move(c));
    Changed();
  }
}

// Each pass first, under the lock, releases delayed frames that are due, closes closing
// connections whose output has fully drained, and erases dead ones. It then polls without the lock
// so control calls can run, and afterwards handles the events under the lock again.
void LocalServer::Run() {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Conn*> polled;
    int timeout = -1;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      auto now = Clock::now();
      for (auto& c : conns_) {
        // Frames are released in order and only while the front one is due, so a later frame never
        // overtakes an earlier one.
        while (!c->delayed.empty() && c->delayed.front().first <= now) {
          c->io.Queue(c->delayed.front().second);
          c->delayed.pop_front();
        }
        if (!c->delayed.empty()) {
          // duration_cast truncates, so 1 ms is added to wake at or after the due time. For
          // example, 2.7 ms remaining gives 2 + 1 = 3.
          auto ms =
              std::chrono::duration_cast<std::chrono::milliseconds>(c->delayed.front().first - now).count() +
              1;
          if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
        }
        // A server-side close waits until every queued and delayed frame has gone out, so refusals
        // and logoff notices reach the client first.
        if (!c->dead && c->closing && !c->io.HasOutput() && c->delayed.empty())
          CloseConn(*c, "by the server");
      }
      std::erase_if(conns_, [](const std::unique_ptr<Conn>& c) { return c->dead; });
      // Slots 0 to 2 are the waker and the two listeners; connection i is at slot 3 + i, which the
      // loop after poll relies on.
      fds.push_back({waker_.fd(), POLLIN, 0});
      fds.push_back({login_fd_, POLLIN, 0});
      fds.push_back({bos_fd_, POLLIN, 0});
      for (auto& c : conns_) {
        short events = POLLIN;
        if (c->io.HasOutput()) events |= POLLOUT;
        fds.push_back({c->io.fd(), events, 0});
        polled.push_back(c.get());
      }
    }
    // On a poll error, for example an interrupted call, the pass restarts and the poll set is
    // rebuilt.
    if (::poll(fds.data(), fds.size(), timeout) < 0) continue;
    // Connections accepted in this pass are not in polled and wait for the next pass. Only Run
    // erases from conns_, so every polled pointer is still valid here.
    std::lock_guard<std::mutex> lock(mu_);
    if (fds[0].revents) waker_.Drain();
    if (fds[1].revents & POLLIN) Accept(false);
    if (fds[2].revents & POLLIN) Accept(true);
    for (size_t i = 0; i < polled.size(); ++i) {
      Conn& c = *polled[i];
      short re = fds[3 + i].revents;
      if (c.dead) continue;
      if ((re & POLLOUT) && !c.io.Flush()) {
        CloseConn(c, "write failed");
        continue;
      }
      // Every complete frame already read is handled, even when the peer has closed; OnFrame may
      // close c, so the loop stops as soon as c is dead.
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        bool alive = c.io.ReadAvailable();
        while (!c.dead) {
          auto f = c.io.input().Next();
          if (!f) break;
          OnFrame(c, *f);
        }
        if (c.dead) continue;
        if (c.io.input().faulted()) {
          CloseConn(c, "malformed input: " + c.io.input().fault());
          continue;
        }
        // ReadAvailable returning false is taken as the client having closed. This is acted on
        // only after the frames it sent before closing have been processed.
        if (!alive) {
          CloseConn(c, "by the client");
          continue;
        }
      }
      // Replies produced in this pass are flushed at once instead of waiting for the next POLLOUT.
      if (c.io.HasOutput() && !c.io.Flush()) CloseConn(c, "write failed");
    }
    Changed();
  }
}

void LocalServer::OnFrame(Conn& c, const Frame& f) {
  if (c.closing || c.silent) return;  // refused or logged off: nothing more is answered
  if (c.bos)
    OnBosFrame(c, f);
  else
    OnLoginFrame(c, f);
}

// On the login port, channel 4 marks the connection for closing after its output drains. Channel 2
// handles registration only, and channel 1 with at most 4 bytes is the bare hello.
void LocalServer::OnLoginFrame(Conn& c, const Frame& f) {
  if (f.channel == 4) {
    Log("login: client left");
    c.closing = true;
    return;
  }
  if (f.channel == 2) {
    auto h = f.snac();
    if (!h) return CloseConn(c, "SNAC frame shorter than its header");
    if (h->family == 0x17 && h->subtype == 4) return OnRegister(c, f);
    Log("login: ignored SNAC " + SnacName(h->family, h->subtype));
    return;
  }
  if (f.channel != 1 || f.data.size() <= 4) return;  // the client's hello, keep-alives
  // The TLVs follow the 4-byte version field at the start of the identification frame.
  auto tlvs = ParseTlvs(f.data, 4);
  if (!tlvs) return CloseConn(c, "malformed identification");
  const Tlv* uin_tlv = FindTlv(*tlvs, 1);
  const Tlv* pass_tlv = FindTlv(*tlvs, 2);
  if (!uin_tlv || !pass_tlv) {
    Log("login: identification without UIN or password ignored");
    return;
  }
  std::string uin_text = TextOf(uin_tlv->value);
  auto uin = ParseUin(uin_text);
  // A refusal sends channel 4 with the uin in TLV 1, an optional TLV 4 and the code in TLV 8, then
  // closes once that frame is written.
  auto refuse = [&](uint16_t code, bool with_url, const std::string& why) {
    Log("login uin=" + uin_text + " refused: " + why);
    Writer w;
    w.TLV(1, uin_text);
    if (with_url) w.TLV(4, std::string_view("http://127.0.0.1/login-error"));
    w.TLV16(8, code);
    Emit(c, 4, w.Take());
    c.closing = true;
  };
  auto it = uin ? accounts_.find(*uin) : accounts_.end();
  if (it == accounts_.end()) return refuse(0x0001, true, "unknown account");
  // The received password is passed through Roast before it is compared with the stored account
  // password.
  if (Roast(TextOf(pass_tlv->value)) != it->second.spec.password) return refuse(0x0005, true, "bad password");
  // This is a sliding one-minute window checked only after the password matches, and refused
  // attempts are not counted. With a limit of 3, a fourth login within a minute is refused until
  // the oldest timestamp ages out.
  if (options_.max_logins_per_minute > 0) {
    auto& times = it->second.logins;
    auto now = Clock::now();
    while (!times.empty() && now - times.front() > std::chrono::minutes(1)) times.pop_front();
    if (times.size() >= static_cast<size_t>(options_.max_logins_per_minute))
      return refuse(0x0018, false, "too many logins");
    times.push_back(now);
  }
  std::string cookie;
  // The cookie is 32 hex characters drawn from the generator and stays valid for two minutes.
  // Expired cookies are pruned on each successful login.
  for (int i = 0; i < 32; ++i) cookie += "0123456789ABCDEF"[rng_() % 16];
  std::erase_if(cookies_, [](const auto& kv) { return kv.second.second < Clock::now(); });  // never used
  cookies_[cookie] = {*uin, Clock::now() + std::chrono::minutes(2)};
  // A wildcard bind address cannot be dialled, so the redirect sends clients to loopback instead.
  std::string host = options_.host == "0.0.0.0" ? "127.0.0.1" : options_.host;
  Writer w;
  w.TLV(1, uin_text).TLV(5, host + ":" + std::to_string(bos_port_)).TLV(6, cookie);
  Emit(c, 4, w.Take());
  Log("login uin=" + uin_text + " ok, redirected to " + host + ":" + std::to_string(bos_port_));
}

// A registration refusal always answers 17/01 with error 1.
void LocalServer::OnRegister(Conn& c, const Frame& f) {
  if (!options_.allow_registration) {
    Log("login: registration refused (disabled)");
    EmitSnac(c, 0x17, 1, Writer().BE16(1).Take());
    return;
  }
  auto tlvs = ParseTlvs(f.data, kSnacHeaderSize);
  const Tlv* t = tlvs ? FindTlv(*tlvs, 1) : nullptr;
  const Bytes none;
  // The password sits at offset 40 of TLV 1 as a little-endian 16-bit length followed by that many
  // bytes. One trailing NUL is dropped, and the result must be 1 to 16 bytes long.
  Reader r(t ? t->value : none, 40);
  uint16_t len = r.LE16();
  std::string password = r.Text(len);
  if (!password.empty() && password.back() == '\0') password.pop_back();
  if (!t || r.failed() || password.empty() || password.size() > 16) {
    Log("login: registration refused (malformed or bad password)");
    EmitSnac(c, 0x17, 1, Writer().BE16(1).Take());
    return;
  }
  // Skips uins already used by an account or a directory person, so a new registration never
  // collides with either.
  while (accounts_.count(next_registered_uin_) || directory_.Find(next_registered_uin_))
    ++next_registered_uin_;
  uint32_t uin = next_registered_uin_++;
  accounts_[uin].spec = AccountSpec{uin, password, ""};
  directory_.AddAccountPerson(uin, "");
  // The new uin is written little-endian at offset 2 + 2 + 42 = 46 of the 17/05 body.
  EmitSnac(c, 0x17, 5, Writer().BE16(1).BE16(0x30).Zeros(42).LE32(uin).Zeros(4).Take());
  Log("login: registered new uin=" + std::to_string(uin));
}

// Until a uin is set, the only thing accepted is a channel 1 frame whose TLV 6 names a known,
// unexpired cookie. The cookie is erased on use, so it works once.
void LocalServer::OnBosFrame(Conn& c, const Frame& f) {
  if (c.uin == 0) {
    if (f.channel != 1 || f.data.size() <= 4) return;
    auto tlvs = ParseTlvs(f.data, 4);
    const Tlv* t = tlvs ? FindTlv(*tlvs, 6) : nullptr;
    auto it = t ? cookies_.find(TextOf(t->value)) : cookies_.end();
    if (it == cookies_.end() || it->second.second < Clock::now()) {
      Log("bos: unknown or expired cookie refused");
      Emit(c, 4, {});
      c.closing = true;
      return;
    }
    uint32_t uin = it->second.first;
    cookies_.erase(it);
    // An existing session for the same uin gets channel 4 with TLV 9 = 1, goes offline for its
    // watchers and closes after draining. c still has uin 0 here, and the pointer check also
    // excludes it.
    for (auto& other : conns_)
      if (other.get() != &c && other->bos && !other->dead && other->uin == uin) {
        Emit(*other, 4, Writer().TLV(1, std::to_string(uin)).TLV16(9, 1).Take());
        EndSession(*other);
        other->closing = true;
        Log("bos uin=" + std::to_string(uin) + " older session closed: logged in again");
      }
    c.uin = uin;
    c.signon = static_cast<uint32_t>(std::time(nullptr));
    Writer fams;
    // The family list sent in 01/03; the set-up then continues in OnSnac.
    for (uint16_t fam : {0x01, 0x02, 0x03, 0x04, 0x09, 0x0A, 0x0B, 0x13, 0x15}) fams.BE16(fam);
    EmitSnac(c, 1, 3, fams.Take());
    Log("bos uin=" + std::to_string(uin) + " cookie accepted");
    // With this option, OnFrame ignores every later frame, so the session never reaches OnReady.
    if (options_.silent_after_families) {
      c.silent = true;
      Log("bos uin=" + std::to_string(uin) + " silent after the families: the set-up is not answered");
    }
    return;
  }
  switch (f.channel) {
    case 1:
    case 4:
      // A channel 4 frame, or an empty channel 1 frame, is a logoff; channel 1 with data is
      // ignored.
      if (f.channel == 4 || f.data.empty()) {
        Log("bos uin=" + std::to_string(c.uin) + " logged off");
        EndSession(c);
        c.closing = true;
      }
      return;
    case 2: {
      auto h = f.snac();
      if (!h) return CloseConn(c, "SNAC frame shorter than its header");
      OnSnac(c, *h, f);
      return;
    }
    default:
      return;  // keep-alive and anything else needs no answer
  }
}

// Dispatches on family << 16 | subtype, so 04/06 becomes 0x040006. The uins lambda consumes the
// shared body reader, so each case may call it only once. It skips names that are not uins and
// stops at the first read failure.
void LocalServer::OnSnac(Conn& c, const SnacHeader& h, const Frame& f) {
  const std::string who = "bos uin=" + std::to_string(c.uin) + " " + SnacName(h.family, h.subtype);
  Reader body(f.data, kSnacHeaderSize);
  auto uins = [&] {
    std::vector<uint32_t> out;
    while (!body.AtEnd()) {
      auto u = ParseUin(body.LStr());
      if (body.failed()) break;
      if (u) out.push_back(*u);
    }
    return out;
  };
  switch (h.family << 16 | h.subtype) {
    case 0x010017: {
      // The body of 01/17 comes back unchanged as 01/18.
      EmitSnac(c, 1, 0x18, Bytes(f.data.begin() + kSnacHeaderSize, f.data.end()));
      if (options_.message_of_the_day)
        EmitSnac(c, 1, 0x13,
                 Writer().BE16(4).TLV(0x0B, std::string_view("Welcome to the local server")).Take());
      break;
    }
    // Sends rate parameters for five classes, then a class-to-group table in which every class has
    // zero entries.
    case 0x010006: {
      Writer w;
      w.BE16(5);
      for (uint16_t cls = 1; cls <= 5; ++cls)
        w.BE16(cls)
            .BE32(0x50)
            .BE32(0x9C4)
            .BE32(0x7D0)
            .BE32(0x5DC)
            .BE32(0x320)
            .BE32(0x1770)
            .BE32(0x1770)
            .BE32(0)
            .U8(0);
      for (uint16_t cls = 1; cls <= 5; ++cls) w.BE16(cls).BE16(0);
      EmitSnac(c, 1, 7, w.Take());
      break;
    }
    // The session's own info: uin, a zero warning level and three TLVs, with status and sign-on
    // time taken from the connection.
    case 0x01000E:
      EmitSnac(c, 1, 0x0F,
               Writer()
                   .LStr(std::to_string(c.uin))
                   .BE16(0)
                   .BE16(3)
                   .TLV16(1, 0x50)
                   .TLV32(6, c.status)
                   .TLV32(3, c.signon)
                   .Take());
      break;
    case 0x020002:
      EmitSnac(c, 2, 3, Writer().TLV16(1, 0x400).TLV16(2, 0x10).TLV16(3, 0x0A).TLV16(4, 0x1000).Take());
      break;
    // The capabilities kept from TLV 5 are sent in later online notices about this session.
    case 0x020004:
      if (auto tlvs = ParseTlvs(f.data, kSnacHeaderSize))
        if (const Tlv* t = FindTlv(*tlvs, 5)) c.caps = t->value;
      break;
    case 0x030002:
      EmitSnac(c, 3, 3, Writer().TLV16(1, 0x258).TLV16(2, 0x4B0).TLV16(3, 0x200).Take());
      break;
    case 0x030004:
      // Contacts already listed are skipped. Before OnReady they are only recorded, and OnReady
      // sends their online notices later.
      for (uint32_t u : uins()) {
        if (!c.contacts.insert(u).second || !c.ready) continue;
        if (Conn* other = SessionOf(u); other && VisibleTo(*other, c.uin)) SendOnline(c, *other);
      }
      break;
    case 0x030005:
      // Removing a contact sends no offline notice.
      for (uint32_t u : uins()) c.contacts.erase(u);
      break;
    case 0x040004:
      EmitSnac(c, 4, 5, Writer().BE16(2).BE32(3).BE16(0x200).BE16(0x3E7).BE16(0x3E7).BE32(0).Take());
      break;
    case 0x040006:
      OnMessage(c, f);
      break;
    case 0x04000B:
      OnClientAck(c, f);
      break;
    case 0x090002:
      EmitSnac(c, 9, 3, Writer().TLV16(1, 0x200).TLV16(2, 0x200).Take());
      break;
    // Subtypes 5 and 6 edit the visible list, 7 and 8 the invisible one; odd subtypes add and even
    // ones remove. Watchers is taken before the edit so that only the differences are announced.
    case 0x090005:
    case 0x090006:
    case 0x090007:
    case 0x090008: {
      auto before = Watchers(c);
      auto& list = h.subtype <= 6 ? c.visible : c.invisible;
      for (uint32_t u : uins()) {
        if (h.subtype == 5 || h.subtype == 7)
          list.insert(u);
        else
          list.erase(u);
      }
      PresenceChanged(c, false, before);
      break;
    }
    case 0x01001E: {
      auto tlvs = ParseTlvs(f.data, kSnacHeaderSize);
      if (!tlvs) break;
      auto before = Watchers(c);
      bool changed = false;
      // Only a 4-byte TLV 6 changes the status. A real change makes every watcher get a fresh
      // online notice.
      if (const Tlv* t = FindTlv(*tlvs, 6); t && t->value.size() == 4) {
        uint32_t status = Reader(t->value).BE32();
        changed = status != c.status;
        c.status = status;
      }
      if (const Tlv* t = FindTlv(*tlvs, 0x0C)) c.dc_info = t->value;
      PresenceChanged(c, changed, before);
      break;
    }
    case 0x010002:
      OnReady(c);
      break;
    case 0x150002:
      OnMeta(c, h, f);
      return;  // logs its own line
    default:
      if (h.family == 0x13) {
        OnList(c, h, f);
        return;
      }
      break;  // the rest of the set-up (rate acknowledgement, ICBM parameters) needs no answer
  }
  Log(who);
}

// Ready is set first because Watchers returns nothing for a session that is not ready. Watchers
// are told about c, then c is told about each of its contacts that is online and lets c see it.
void LocalServer::OnReady(Conn& c) {
  if (c.ready) return;
  c.ready = true;
  for (uint32_t w : Watchers(c))
    if (Conn* other = SessionOf(w)) SendOnline(*other, c);
  for (uint32_t u : c.contacts)
    if (Conn* other = SessionOf(u); other && other != &c && VisibleTo(*other, c.uin)) SendOnline(c, *other);
  Log("bos uin=" + std::to_string(c.uin) + " online, status " + std::to_string(c.status));
  Changed();
}

// An invisible status shows the session only to uins on its visible list; any other status hides
// it only from uins on its invisible list. A session that is not ready is seen by nobody.
bool LocalServer::VisibleTo(const Conn& who, uint32_t viewer) const {
  if (!who.ready || who.dead) return false;
  return Invisible(who.status) ? who.visible.count(viewer) != 0 : who.invisible.count(viewer) == 0;
}

// Lists the other ready BOS sessions that have who as a contact and are allowed to see it.
std::set<uint32_t> LocalServer::Watchers(const Conn& who) const {
  std::set<uint32_t> out;
  if (!who.ready || who.dead) return out;
  for (const auto& o : conns_)
    if (o.get() != &who && o->bos && o->ready && !o->dead && o->contacts.count(who.uin) &&
        VisibleTo(who, o->uin))
      out.insert(o->uin);
  return out;
}

// Online notices go to new watchers, or to all watchers when the status changed; offline notices
// go to uins that could see who before but no longer can.
void LocalServer::PresenceChanged(Conn& who, bool status_changed, const std::set<uint32_t>& before) {
  auto after = Watchers(who);
  for (uint32_t w : after)
    if (status_changed || !before.count(w))
      if (Conn* o = SessionOf(w)) SendOnline(*o, who);
  for (uint32_t w : before)
    if (!after.count(w))
      if (Conn* o = SessionOf(w)) SendOffline(*o, who.uin);
}

void LocalServer::SendOnline(Conn& to, const Conn& who) {
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  // The online time sent is now minus sign-on, in seconds.
  Emit(to, 2, server::OnlineNotice(who.uin, who.status, who.dc_info, who.caps, who.signon, now - who.signon));
}

void LocalServer::SendOffline(Conn& to, uint32_t who) {
  Emit(to, 2, server::OfflineNotice(who));
}

// The watcher set must be taken before ready is cleared, since it is empty afterwards. Only ready
// BOS sessions have anything to end.
void LocalServer::EndSession(Conn& c) {
  if (!c.bos || !c.ready) return;
  auto before = Watchers(c);
  c.ready = false;
  for (uint32_t w : before)
    if (Conn* o = SessionOf(w)) SendOffline(*o, c.uin);
  Changed();
}

void LocalServer::Deliver(Conn& to, uint32_t from, uint16_t channel, const Bytes& message_tlv,
                          uint64_t cookie) {
  // A sender without a session, such as a control-injected uin, is shown with status 0, sign-on
  // now and zero online time.
  Conn* sender = SessionOf(from);
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  Emit(to, 2,
       server::IncomingMessage(cookie, channel, from, message_tlv, sender ? sender->status : 0,
                               sender ? sender->signon : now, sender ? now - sender->signon : 0));
}

// Records the UTC date and time broken into fields, plus the raw time. accounts_[to] would create
// a missing account entry, so callers check the account first.
void LocalServer::Store(uint32_t to, uint32_t from, uint16_t kind, const std::string& text,
                        const Bytes& message_tlv) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  accounts_[to].offline.push_back(
      Account::Offline{from, static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
                       static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_hour),
                       static_cast<uint8_t>(tm.tm_min), kind, text, message_tlv, static_cast<uint32_t>(now)});
}

void LocalServer::OnMessage(Conn& c, const Frame& f) {
  Reader r(f.data, kSnacHeaderSize);
  // The 8-byte cookie is two big-endian halves and is echoed in the ack and the delivery.
  uint64_t cookie = static_cast<uint64_t>(r.BE32()) << 32;
  cookie |= r.BE32();
  uint16_t channel = r.BE16();
  std::string to_text = r.LStr();
  auto tlvs = r.failed() ? std::nullopt : ParseTlvs(f.data, r.pos());
  const std::string who = "bos uin=" + std::to_string(c.uin) + " 04/06 message to " + to_text;
  auto error = [&](uint16_t code, const std::string& why) {
    Log(who + " refused: " + why);
    Emit(c, 2, server::MessageError(code));
  };
  if (!tlvs) return error(0x000E, "malformed");
  if (channel != 1 && channel != 2 && channel != 4)
    return error(0x000E, "channel " + std::to_string(channel));
  // The message data is in TLV 2 on channel 1 and in TLV 5 on channels 2 and 4.
  const Tlv* msg = FindTlv(*tlvs, channel == 1 ? 2 : 5);
  if (!msg) return error(0x000E, "no message data");
  auto to = ParseUin(to_text);
  RelayedMessage rec;
  rec.from = c.uin;
  rec.to = to.value_or(0);
  rec.channel = channel;
  DescribeMessage(channel, msg->value, rec.type, rec.text, rec.charset);
  // Outcomes in order: an online session gets the message now; an account's offline message is
  // stored unless it is on channel 2, which is refused; a directory person acknowledges but gets
  // nothing; anything else is refused. Refusals are not recorded in messages_.
  bool account = to && accounts_.count(*to);
  if (Conn* target = to ? SessionOf(*to) : nullptr) {
    Deliver(*target, c.uin, channel, msg->value, cookie);
    rec.fate = RelayedMessage::Fate::Delivered;
  } else if (account && channel != 2) {
    uint16_t kind = rec.type;
    // On channel 4, bytes 4 and 5 form a little-endian kind with the type low and the flags high,
    // so type 1 with flags 0 gives kind 1.
    if (channel == 4 && msg->value.size() >= 6)
      kind = static_cast<uint16_t>(msg->value[4] | msg->value[5] << 8);
    // The raw message data is kept offline only when a non-zero charset was found.
    Store(*to, c.uin, kind, rec.text, rec.charset != 0 ? msg->value : Bytes{});
    rec.fate = RelayedMessage::Fate::StoredOffline;
  } else if (account) {
    return error(0x0004, "recipient not logged in");
  } else if (to && directory_.Find(*to)) {
    rec.fate = RelayedMessage::Fate::ToDirectory;
  } else {
    return error(0x0004, "no such user");
  }
  messages_.push_back(rec);
  Writer ack;
  ack.BE32(static_cast<uint32_t>(cookie >> 32))
      .BE32(static_cast<uint32_t>(cookie))
      .BE16(channel)
      .LStr(to_text);
  EmitSnac(c, 4, 0x0C, ack.Take());
  // Indexed by the numeric Fate value of the record.
  static const char* fates[] = {"delivered", "stored offline", "taken by the directory"};
  Log(who + " channel " + std::to_string(channel) + " " + fates[static_cast<int>(rec.fate)]);
  Changed();
}

// The first 10 bytes are relayed unchanged, the recipient name is replaced by the sender's uin,
// and the rest follows unchanged. The ack is dropped when the recipient is not online.
void LocalServer::OnClientAck(Conn& c, const Frame& f) {
  Reader r(f.data, kSnacHeaderSize);
  Bytes head = r.Raw(10);
  std::string to_text = r.LStr();
  if (r.failed()) return Log("bos uin=" + std::to_string(c.uin) + " 04/0B malformed, dropped");
  Bytes rest(f.data.begin() + r.pos(), f.data.end());
  auto to = ParseUin(to_text);
  Conn* target = to ? SessionOf(*to) : nullptr;
  if (target) EmitSnac(*target, 4, 0x0B, Writer().Raw(head).LStr(std::to_string(c.uin)).Raw(rest).Take());
  Log("bos uin=" + std::to_string(c.uin) + " 04/0B acknowledgement to " + to_text +
      (target ? " relayed" : " dropped (not online)"));
}

void LocalServer::OnList(Conn& c, const SnacHeader& h, const Frame& f) {
  const std::string who = "bos uin=" + std::to_string(c.uin) + " " + SnacName(h.family, h.subtype);
  Reader r(f.data, kSnacHeaderSize);
  // List items belong to the account, not the connection, so they survive reconnects; a missing
  // entry is created here.
  auto& items = accounts_[c.uin].items;
  switch (h.subtype) {
    case 0x02:
      EmitSnac(c, 0x13, 3, Writer().TLV16(4, 0x3E8).Take());
      break;
    case 0x04:
    case 0x05: {
      Writer w;
      // 13/04 and 13/05 both return the full list as 13/06, with the request id echoed and the
      // current time appended.
      w.TLV16(6, 2).BE32(0).BE16(items.size());
      for (const auto& it : items)
        w.WStr(it.name).BE16(it.group).BE16(it.id).BE16(it.type).BE16(it.tlvs.size()).Raw(it.tlvs);
      w.BE32(static_cast<uint32_t>(std::time(nullptr)));
      EmitSnac(c, 0x13, 6, w.Take(), 0, h.request_id);
      break;
    }
    case 0x08:
    case 0x09:
    // 08 adds, 09 updates and 0A deletes. Items match on group, id and type, and each item gets
    // result code 0 or 2, where 2 means not found on update or delete. An add that matches an
    // existing item replaces it. Parsing stops at the first malformed item, and earlier items stay
    // applied.
    case 0x0A: {
      std::vector<uint16_t> codes;
      while (!r.AtEnd()) {
        Account::Item it;
        it.name = r.WStr();
        it.group = r.BE16();
        it.id = r.BE16();
        it.type = r.BE16();
        it.tlvs = r.Raw(r.BE16());
        if (r.failed()) break;
        auto same = std::find_if(items.begin(), items.end(), [&](const Account::Item& x) {
          return x.group == it.group && x.id == it.id && x.type == it.type;
        });
        if (h.subtype == 0x0A) {
          codes.push_back(same == items.end() ? 2 : 0);
          if (same != items.end()) items.erase(same);
          continue;
        }
        if (same != items.end()) {
          *same = it;
        } else {
          if (h.subtype == 0x09) {
            codes.push_back(2);
            continue;
          }
          items.push_back(it);
          auto added = ParseUin(it.name);
          // Adding a type 0 item whose name is another online uin sends that user an added-you
          // notice.
          if (it.type == 0 && added && *added != c.uin && SessionOf(*added))
            PushNoticeLocked(*added, server::AddedYou(c.uin));
        }
        codes.push_back(0);
      }
      Writer w;
      w.Raw(server::kNoticePrefix);
      for (uint16_t code : codes) w.BE16(code);
      EmitSnac(c, 0x13, 0x0E, w.Take(), 0x8000, h.request_id);
      break;
    }
    // Authorization requests (18) and answers (1A) are relayed only to an online recipient and are
    // otherwise dropped.
    case 0x18: {
      std::string to_text = r.LStr();
      std::string reason = r.WStr();
      auto to = ParseUin(to_text);
      bool sent = !r.failed() && to && PushNoticeLocked(*to, server::AuthRequest(c.uin, reason));
      Log(who + " authorization request to " + to_text + (sent ? " relayed" : " dropped (not online)"));
      return;
    }
    case 0x1A: {
      std::string to_text = r.LStr();
      uint8_t flag = r.U8();
      std::string reason = r.WStr();
      auto to = ParseUin(to_text);
      bool sent = !r.failed() && to && PushNoticeLocked(*to, server::AuthReply(c.uin, flag, reason));
      Log(who + " authorization answer to " + to_text + (sent ? " relayed" : " dropped (not online)"));
      return;
    }
    default:
      break;  // start and end of list changes need no answer
  }
  Log(who);
}

// The caller must hold mu_; returns false when the recipient has no ready session.
bool LocalServer::PushNoticeLocked(uint32_t to, const Bytes& snac) {
  Conn* target = SessionOf(to);
  if (!target) return false;
  Emit(*target, 2, snac);
  return true;
}

bool LocalServer::PushMessage(uint32_t to, uint32_t from, const std::string& text, uint16_t channel) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!accounts_.count(to) || (channel != 1 && channel != 2 && channel != 4)) return false;
  Bytes tlv;
  if (channel == 1) {
    // Channel 1 data is TLV 0x0501 and a TLV 0x0101 with four zero bytes, so charset 0, before the
    // text. Channel 4 uses the sender, type 1 and flags 0.
    tlv = Writer().TLV(0x0501, Hex("01")).TLV(0x0101, Writer().BE32(0).Raw(text).Take()).Take();
  } else if (channel == 4) {
    tlv = Writer().LE32(from).U8(1).U8(0).LNTS(text).Take();
  } else {
    tlv = client::Ch2Rendezvous(static_cast<uint16_t>(rng_()), text);
  }
  RelayedMessage rec{from, to, channel, 1, text, 0, RelayedMessage::Fate::Delivered};
  // A channel 2 message to an offline account is neither stored nor recorded and returns false.
  // The delivery cookie is a random value in the low 32 bits only.
  if (Conn* target = SessionOf(to)) {
    Deliver(*target, from, channel, tlv, (static_cast<uint64_t>(rng_()) & 0xFFFFFFFFull));
  } else if (channel != 2) {
    Store(to, from, 1, text);
    rec.fate = RelayedMessage::Fate::StoredOffline;
  } else {
    return false;
  }
  messages_.push_back(rec);
  Log("control: message from " + std::to_string(from) + " to " + std::to_string(to) +
      (rec.fate == RelayedMessage::Fate::Delivered ? " delivered" : " stored offline"));
  Changed();
  return true;
}

bool LocalServer::PushAddedYou(uint32_t to, uint32_t from) {
  std::lock_guard<std::mutex> lock(mu_);
  bool ok = PushNoticeLocked(to, server::AddedYou(from));
  Log("control: added-you from " + std::to_string(from) + " to " + std::to_string(to) +
      (ok ? " sent" : " dropped"));
  return ok;
}

bool LocalServer::PushAuthRequest(uint32_t to, uint32_t from, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mu_);
  bool ok = PushNoticeLocked(to, server::AuthRequest(from, reason));
  Log("control: authorization request from " + std::to_string(from) + " to " + std::to_string(to) +
      (ok ? " sent" : " dropped"));
  return ok;
}

bool LocalServer::PushSMSReply(uint32_t to, const std::string& phone, const std::string& text_utf8) {
  std::lock_guard<std::mutex> lock(mu_);
  Conn* target = SessionOf(to);
  // SMS replies come from the gateway uin on channel 4 and are never stored offline.
  if (target)
    Deliver(
        *target, server::kSMSGatewayUin, 4,
        server::SMSReplyBlock(server::kSMSGatewayUin, "local", phone, text_utf8, "01 Jan 2026 00:00:00 GMT"),
        rng_());
  Log("control: SMS reply from " + phone + " to " + std::to_string(to) + (target ? " sent" : " dropped"));
  return target != nullptr;
}

std::vector<SentSMS> LocalServer::SMS() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sms_;
}

// Every BOS connection for the uin goes offline for its watchers. Its delayed frames are
// discarded, and it closes once its queued output drains.
bool LocalServer::Kick(uint32_t uin) {
  std::lock_guard<std::mutex> lock(mu_);
  bool any = false;
  for (auto& c : conns_)
    if (c->bos && !c->dead && c->uin == uin) {
      EndSession(*c);
      c->closing = true;
      c->delayed.clear();
      any = true;
    }
  waker_.Notify();
  Log("control: kick " + std::to_string(uin) + (any ? "" : " (not online)"));
  return any;
}

void LocalServer::SetReplyDelay(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  // Negative delays become 0, which turns delayed queueing off for new frames.
  options_.reply_delay_ms = std::max(0, ms);
}

void LocalServer::SetDropRate(double rate) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.drop_rate = std::clamp(rate, 0.0, 1.0);
}

void LocalServer::DropNextMetaRequests(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  drop_next_meta_ = std::max(0, count);
}

// Handles one text command. Words are split on whitespace, and rest() takes the remainder of the
// line without its leading spaces. An empty line returns an empty string.
std::string LocalServer::Control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  auto uin_arg = [&]() -> std::optional<uint32_t> {
    std::string s;
    in >> s;
    return ParseUin(s);
  };
  auto rest = [&] {
    std::string s;
    std::getline(in, s);
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
  };
  if (cmd.empty()) return "";
  if (cmd == "help")
    return "msg TO FROM TEXT | msg2 TO FROM TEXT | msg4 TO FROM TEXT | added TO FROM | auth TO FROM TEXT | "
           "smsreply TO PHONE TEXT | online UIN [WAIT-MS] | kick UIN | delay MS | drop RATE | dropnext N | "
           "account "
           "UIN:PASSWORD[:NICK]";
  if (cmd == "msg" || cmd == "msg2" || cmd == "msg4") {
    auto to = uin_arg(), from = uin_arg();
    if (!to || !from) return "error: msg TO FROM TEXT";
    uint16_t channel = cmd == "msg" ? 1 : cmd == "msg2" ? 2 : 4;
    return PushMessage(*to, *from, rest(), channel) ? "ok"
                                                    : "error: no such account (or not online for msg2)";
  }
  if (cmd == "added") {
    auto to = uin_arg(), from = uin_arg();
    if (!to || !from) return "error: added TO FROM";
    return PushAddedYou(*to, *from) ? "ok" : "error: not online";
  }
  if (cmd == "auth") {
    auto to = uin_arg(), from = uin_arg();
    if (!to || !from) return "error: auth TO FROM TEXT";
    return PushAuthRequest(*to, *from, rest()) ? "ok" : "error: not online";
  }
  if (cmd == "online") {
    auto uin = uin_arg();
    if (!uin) return "error: online UIN [WAIT-MS]";
    int ms = 0;
    in >> ms;
    // Blocks the caller for up to the given milliseconds; a missing or negative wait checks once.
    return WaitUntil([&] { return IsOnline(*uin); }, std::chrono::milliseconds(std::max(0, ms))) ? "yes"
                                                                                                 : "no";
  }
  if (cmd == "smsreply") {
    auto to = uin_arg();
    std::string phone;
    in >> phone;
    if (!to || phone.empty()) return "error: smsreply TO PHONE TEXT";
    return PushSMSReply(*to, phone, rest()) ? "ok" : "error: not online";
  }
  if (cmd == "kick") {
    auto uin = uin_arg();
    if (!uin) return "error: kick UIN";
    return Kick(*uin) ? "ok" : "error: not online";
  }
  if (cmd == "delay" || cmd == "drop" || cmd == "dropnext") {
    std::string v;
    in >> v;
    // stoi and stod throw on text that does not start with a number, which becomes an error reply;
    // "5x" still parses as 5.
    try {
      if (cmd == "delay") SetReplyDelay(std::stoi(v));
      if (cmd == "drop") SetDropRate(std::stod(v));
      if (cmd == "dropnext") DropNextMetaRequests(std::stoi(v));
    } catch (const std::exception&) {
      return "error: " + cmd + " needs a number";
    }
    return "ok";
  }
  if (cmd == "account") {
    std::string spec;
    in >> spec;
    auto a = ParseAccountSpec(spec);
    if (!a) return "error: account UIN:PASSWORD[:NICK]";
    AddAccount(*a);
    return "ok";
  }
  return "error: unknown command (try help)";
}

}  // namespace oscartest
