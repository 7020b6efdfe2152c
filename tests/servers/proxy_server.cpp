// A scripted proxy for client tests (see proxy_server.h).
#include "tests/servers/proxy_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace oscartest {

namespace {

// A record's length field counts the 12 bytes after itself plus the payload, so this cap keeps
// that field at 8192 or less.
constexpr size_t kRecordPayloadMax = 8192 - 12;
// What one monitor response carries at most, well inside the client's buffer.
constexpr size_t kMonitorBodyMax = 16384;
// An HTTP head that grows past this many bytes without its blank line makes the proxy close the
// client.
constexpr size_t kHeaderMax = 65536;

// One socket with the bytes waiting to go out on it.
struct Pipe {
  // -1 means closed; Close always puts it back to -1.
  int fd = -1;
  // Bytes queued but not yet sent; Flush sends them when the socket can take them.
  Bytes out;
  // Once set, the next Flush that empties `out` closes the socket, so a final reply still goes out
  // before the close.
  bool close_when_flushed = false;

  // Every non-negative descriptor counts as open.
  bool open() const { return fd >= 0; }
  void Queue(const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
  void Queue(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
  // Reads what is there; false at the end of data or on failure.
  bool Read(Bytes& into) {
    // Read loops until recv stops giving data, because the sockets are non-blocking and poll
    // reports readiness only once per round.
    uint8_t buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        into.insert(into.end(), buf, buf + n);
        continue;
      }
      // Bytes read before the end of data stay in `into`, so callers handle `got` first and the
      // end second.
      if (n == 0) return false;
      if (errno == EINTR) continue;
      // An empty non-blocking socket reports EAGAIN, so true means more may come later; any other
      // error is treated like the end of data.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
  // Sends as much as the socket takes and drops the sent prefix; what is left waits for POLLOUT in
  // the next round.
  void Flush() {
    while (fd >= 0 && !out.empty()) {
      // MSG_NOSIGNAL keeps a send to a peer that already closed from raising SIGPIPE; the error is
      // returned instead and closes the pipe below.
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        out.erase(out.begin(), out.begin() + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      // A zero send or a real error closes the pipe and discards whatever was still queued.
      Close();
      return;
    }
    if (out.empty() && close_when_flushed) Close();
  }
  // Safe to call again: a second call only clears an already empty queue.
  void Close() {
    if (fd >= 0) {
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
    fd = -1;
    out.clear();
  }
};

// Lower-cases through unsigned char, so bytes above 127 don't pass a negative value to tolower.
std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Strips spaces and tabs at both ends; all-blank text gives "".
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Splits on CRLF; a last piece without CRLF is still kept, e.g. "A\r\nB" gives {"A","B"}, and an
// empty head gives no lines.
std::vector<std::string> Lines(const std::string& head) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    out.push_back(head.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

// The proxy's own Base64 reader, independent of the client's.
std::string FromBase64(const std::string& text) {
  // Decoding stops at the first character outside this alphabet, so '=' padding ends it.
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    const size_t v = alphabet.find(ch);
    if (v == std::string::npos) break;
    // Six bits go in per character and a byte comes out each time eight are pending: four
    // characters give 24 bits and three bytes, two characters give 12 bits, one byte and four bits
    // dropped.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string Dotted(const uint8_t* p) {
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
         std::to_string(p[3]);
}

}  // namespace

struct ProxyServer::Conn {
  // Order of acceptance; the same number indexes handshakes_ and keys behaviours_.
  int index = 0;
  Pipe client;
  Pipe upstream;
  Bytes in;       // client bytes not yet taken by the handshake or the request
  int stage = 0;  // kind-specific step of the handshake
  // Set once the destination is connected; from then on client bytes go straight to `upstream` and
  // are no longer recorded.
  bool relaying = false;
  // A stalled connection still records what the client sends, but Advance is no longer called for
  // it.
  bool stalled = false;
  bool answered = false;  // the tunnel has answered or is holding this request
};

struct ProxyServer::Session {
  // Thirty-two hex digits from SidOf, matched against the "sid" query of later requests.
  std::string sid;
  Pipe upstream;
  bool upstream_closed = false;
  // Keeps the close record to one per session even when later monitor requests arrive.
  bool close_sent = false;
  Bytes down;        // from the destination, for the next monitor response
  int monitor = -1;  // the connection of the monitor request being held
};

// The socket listens before the thread starts, so Port() is valid as soon as the constructor
// returns.
ProxyServer::ProxyServer(Kind kind) : kind_(kind) {
  listen_fd_ = ListenOn("127.0.0.1", 0);
  port_ = LocalPort(listen_fd_);
  thread_ = std::thread([this] { Run(); });
}

// stop_ is set under mu_ and the waker breaks the poll, so the loop sees it at the top of its next
// round.
ProxyServer::~ProxyServer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  waker_.Notify();
  // After the join only this thread touches conns_ and sessions_, so closing them here cannot race
  // the loop.
  thread_.join();
  for (auto& c : conns_) {
    c->client.Close();
    c->upstream.Close();
  }
  for (auto& s : sessions_) s->upstream.Close();
  ::close(listen_fd_);
}

// Callers hold mu_; the generation bump plus notify lets WaitUntil re-check its condition after
// every recorded change.
void ProxyServer::Changed() {
  ++generation_;
  cv_.notify_all();
}

// Queued closures run on the loop thread at the start of its next round; the waker breaks a poll
// that would otherwise wait forever.
void ProxyServer::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    posted_.push_back(std::move(fn));
  }
  waker_.Notify();
}

void ProxyServer::RequireCredentials(const std::string& user, const std::string& pass) {
  std::lock_guard lock(mu_);
  require_auth_ = true;
  user_ = user;
  pass_ = pass;
}

void ProxyServer::ForceSocks5Method(uint8_t method) {
  std::lock_guard lock(mu_);
  forced_method_ = method;
}

void ProxyServer::AddName(const std::string& name, const std::string& address) {
  std::lock_guard lock(mu_);
  names_[name] = address;
}

void ProxyServer::SetBehaviour(int connection, Behaviour behaviour) {
  std::lock_guard lock(mu_);
  behaviours_[connection] = std::move(behaviour);
}

void ProxyServer::SetTunnelHost(const std::string& host, uint16_t port) {
  std::lock_guard lock(mu_);
  tunnel_host_ = host;
  tunnel_port_ = port;
}

void ProxyServer::SetSessionWords(std::array<uint32_t, 4> words) {
  std::lock_guard lock(mu_);
  session_words_ = words;
}

void ProxyServer::AddTunnelRule(TunnelRule rule) {
  std::lock_guard lock(mu_);
  rules_.push_back(std::move(rule));
}

std::vector<ProxyServer::Handshake> ProxyServer::Handshakes() const {
  std::lock_guard lock(mu_);
  return handshakes_;
}

std::vector<ProxyServer::HttpRequest> ProxyServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<ProxyServer::HttpRequest> ProxyServer::RequestsTo(const std::string& path) const {
  std::lock_guard lock(mu_);
  std::vector<HttpRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

// Counts every accepted connection, ended ones included, since handshakes_ only grows.
int ProxyServer::Connections() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(handshakes_.size());
}

size_t ProxyServer::RelayedDown() const {
  std::lock_guard lock(mu_);
  return relayed_down_;
}

bool ProxyServer::WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) const {
  return WaitForCondition(mu_, cv_, generation_, cond, timeout);
}

// Done through Post because sessions_ belongs to the loop thread; a held monitor request then gets
// the close record at once.
void ProxyServer::CloseUpstreams() {
  Post([this] {
    for (auto& s : sessions_) {
      s->upstream.Close();
      s->upstream_closed = true;
      AnswerMonitor(*s);
    }
  });
}

// extra_headers must end each of its lines with CRLF itself; the blank line that ends the head is
// added here.
std::string ProxyServer::HttpResponse(const std::string& status, const Bytes& body,
                                      const std::string& extra_headers) {
  std::string r = "HTTP/1.0 " + status + "\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += extra_headers;
  r += "\r\n";
  r.append(body.begin(), body.end());
  return r;
}

Bytes ProxyServer::TunnelRecord(uint16_t type, const Bytes& payload) {
  Writer w;
  // Fourteen bytes of header in all: length, 0x0443, type, a zero word and a word of 1; the length
  // leaves out its own two bytes.
  w.BE16(static_cast<uint32_t>(12 + payload.size())).BE16(0x0443).BE16(type).BE32(0).BE32(1).Raw(payload);
  return w.Take();
}

Bytes ProxyServer::HelloRecord(std::array<uint32_t, 4> words, const std::string& host, uint16_t port) {
  Writer w;
  // Like TunnelRecord, the leading length counts everything after itself.
  w.BE16(0x0443).BE16(2).Zeros(6);
  for (uint32_t v : words) w.BE32(v);
  w.WStr(host).LE16(port);
  Writer r;
  r.BE16(static_cast<uint32_t>(w.size())).Raw(w.bytes());
  return r.Take();
}

// Each word becomes eight lower-case, zero-padded hex digits, e.g. 1 gives "00000001", so a sid is
// always 32 characters.
std::string ProxyServer::SidOf(std::array<uint32_t, 4> words) {
  std::string sid;
  char buf[9];
  for (uint32_t v : words) {
    std::snprintf(buf, sizeof buf, "%08x", v);
    sid += buf;
  }
  return sid;
}

// ---- the loop

void ProxyServer::Run() {
  // Each pollfd entry gets a Slot saying which list and which position it came from.
  enum class What { Listen, Wake, Client, Upstream, SessionUp };
  struct Slot {
    What what;
    size_t i;
  };
  std::vector<pollfd> fds;
  std::vector<Slot> slots;
  // Each round runs posted work, rebuilds the poll set, waits, handles ready sockets, flushes
  // every pipe, then drops connections whose client is gone.
  for (;;) {
    std::vector<std::function<void()>> posted;
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
      posted.swap(posted_);
    }
    for (auto& fn : posted) fn();

    fds.clear();
    slots.clear();
    // POLLOUT is asked for only while a pipe has bytes queued; otherwise poll would wake at once
    // every round.
    auto add = [&](int fd, short events, What what, size_t i) {
      fds.push_back({fd, events, 0});
      slots.push_back({what, i});
    };
    add(listen_fd_, POLLIN, What::Listen, 0);
    add(waker_.fd(), POLLIN, What::Wake, 0);
    for (size_t i = 0; i < conns_.size(); ++i) {
      Conn& c = *conns_[i];
      if (c.client.open()) add(c.client.fd, POLLIN | (c.client.out.empty() ? 0 : POLLOUT), What::Client, i);
      if (c.upstream.open())
        add(c.upstream.fd, POLLIN | (c.upstream.out.empty() ? 0 : POLLOUT), What::Upstream, i);
    }
    for (size_t i = 0; i < sessions_.size(); ++i) {
      Session& s = *sessions_[i];
      if (s.upstream.open())
        add(s.upstream.fd, POLLIN | (s.upstream.out.empty() ? 0 : POLLOUT), What::SessionUp, i);
    }
    // Waits with no timeout; Post and the destructor wake it through the waker. Any poll error but
    // EINTR ends the loop thread.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;

    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      // Slot positions stay valid during dispatch: Accept and the hello handler only append, and
      // connections are erased only after all events are handled.
      const Slot slot = slots[k];
      switch (slot.what) {
        case What::Listen:
          Accept();
          break;
        case What::Wake:
          waker_.Drain();
          break;
        case What::Client: {
          Conn& c = *conns_[slot.i];
          Bytes got;
          const bool more = c.client.Read(got);
          if (!got.empty()) {
            if (c.relaying) {
              c.upstream.Queue(got);
            } else {
              // Bytes before relaying feed both the parse buffer and the test's record of the
              // handshake.
              c.in.insert(c.in.end(), got.begin(), got.end());
              {
                std::lock_guard lock(mu_);
                handshakes_[c.index].received.insert(handshakes_[c.index].received.end(), got.begin(),
                                                     got.end());
                Changed();
              }
              // A stalled connection keeps collecting bytes but gets no further answers.
              if (!c.stalled) Advance(c);
            }
          }
          // On the client's end of data, both pipes close once their queues drain; the client
          // closes now if there is nothing left to send it.
          if (!more && c.client.open()) {
            c.client.close_when_flushed = true;
            c.upstream.close_when_flushed = true;
            if (c.client.out.empty()) c.client.Close();
          }
          break;
        }
        case What::Upstream: {
          Conn& c = *conns_[slot.i];
          Bytes got;
          const bool more = c.upstream.Read(got);
          // Bytes from the destination are queued for the client whatever the client's state;
          // relayed_down_ counts them for RelayedDown.
          c.client.Queue(got);
          if (!got.empty()) {
            std::lock_guard lock(mu_);
            relayed_down_ += got.size();
            Changed();
          }
          // When the destination ends, the client is closed after the relayed bytes still queued
          // for it have been flushed.
          if (!more) {
            c.upstream.Close();
            c.client.close_when_flushed = true;
          }
          break;
        }
        case What::SessionUp: {
          Session& s = *sessions_[slot.i];
          // Destination bytes for a tunnel session pile up in `down` until a monitor request can
          // carry them.
          const bool more = s.upstream.Read(s.down);
          if (!more) {
            s.upstream.Close();
            s.upstream_closed = true;
          }
          AnswerMonitor(s);
          break;
        }
      }
    }

    for (auto& c : conns_) {
      c->client.Flush();
      c->upstream.Flush();
    }
    for (auto& s : sessions_) s->upstream.Flush();
    // Connections whose client is gone end, their relay with them.
    for (auto it = conns_.begin(); it != conns_.end();) {
      Conn& c = **it;
      if (c.client.open()) {
        ++it;
        continue;
      }
      c.upstream.Close();
      {
        std::lock_guard lock(mu_);
        handshakes_[c.index].closed = true;
        Changed();
      }
      for (auto& s : sessions_)
        if (s->monitor == c.index) s->monitor = -1;
      it = conns_.erase(it);
    }
  }
}

void ProxyServer::Accept() {
  for (;;) {
    // Accepts until accept4 fails, taking every pending connection in one wake-up; accepted
    // sockets are non-blocking for Pipe's loops.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    auto c = std::make_unique<Conn>();
    c->client.fd = fd;
    {
      std::lock_guard lock(mu_);
      // accepted_ and handshakes_ grow together under mu_, so index always equals the handshake's
      // position.
      c->index = accepted_++;
      handshakes_.emplace_back();
      Changed();
    }
    conns_.push_back(std::move(c));
  }
}

// Names go through the test's table first; `known` reports whether the result was an IPv4 literal,
// which picks the "unknown" reply when it was not.
int ProxyServer::ConnectTo(const std::string& host, uint16_t port, bool& known) {
  std::string address = host;
  {
    std::lock_guard lock(mu_);
    auto it = names_.find(host);
    if (it != names_.end()) address = it->second;
  }
  in_addr a{};
  known = ::inet_pton(AF_INET, address.c_str(), &a) == 1;
  // Only this machine's loopback is ever a destination.
  if (!known || (ntohl(a.s_addr) >> 24) != 127) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = a;
  // The connect blocks; the socket becomes non-blocking only after it succeeds.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  SetNonBlocking(fd);
  return fd;
}

// ---- handshake kinds

void ProxyServer::Advance(Conn& c) {
  // The tunnel keeps no Handshake details, so it skips the copy and write-back below.
  if (kind_ == Kind::Tunnel) {
    AdvanceTunnel(c);
    return;
  }
  // The handlers run on a copy without mu_ because Early, Decide and the credential checks lock
  // mu_ themselves; only the fields they set are written back.
  Handshake h;
  {
    std::lock_guard lock(mu_);
    h = handshakes_[c.index];
  }
  switch (kind_) {
    case Kind::Socks4:
      AdvanceSocks4(c, h);
      break;
    case Kind::Socks5:
      AdvanceSocks5(c, h);
      break;
    default:
      AdvanceHttps(c, h);
      break;
  }
  std::lock_guard lock(mu_);
  Handshake& rec = handshakes_[c.index];
  rec.host = h.host;
  rec.port = h.port;
  rec.user = h.user;
  rec.pass = h.pass;
  rec.granted = h.granted;
  Changed();
}

// Eight bytes: 0, the code, then six zero bytes for port and address.
ProxyServer::Behaviour ProxyServer::Behaviour::Socks4Refusal(uint8_t code) {
  return Reply(Writer().U8(0).U8(code).Zeros(6).Take());
}

// Ten bytes: version 5, the code, a reserved 0, address type 1, then six zero bytes.
ProxyServer::Behaviour ProxyServer::Behaviour::Socks5Refusal(uint8_t code) {
  return Reply(Writer().U8(5).U8(code).U8(0).U8(1).Zeros(6).Take());
}

ProxyServer::Behaviour ProxyServer::Behaviour::HttpsRefusal(const std::string& status) {
  return Reply(BytesOf("HTTP/1.0 " + status + "\r\n\r\n"));
}

// With no behaviour set for this connection it defaults to Grant, so nothing happens here.
bool ProxyServer::Early(Conn& c) {
  Behaviour b;
  {
    std::lock_guard lock(mu_);
    auto it = behaviours_.find(c.index);
    if (it != behaviours_.end()) b = it->second;
  }
  // Stall and Close act as soon as the first message is parsed, before any reply; the remaining
  // answers are left to Decide.
  if (b.answer == Behaviour::Answer::Stall) {
    c.stalled = true;
    return true;
  }
  if (b.answer == Behaviour::Answer::Close) {
    c.client.Close();
    return true;
  }
  return false;
}

// Returns true only for Grant; every other answer has already queued, stalled or closed here.
bool ProxyServer::Decide(Conn& c, const Bytes& refusal) {
  Behaviour b;
  {
    std::lock_guard lock(mu_);
    auto it = behaviours_.find(c.index);
    if (it != behaviours_.end()) b = it->second;
  }
  switch (b.answer) {
    case Behaviour::Answer::Grant:
      return true;
    case Behaviour::Answer::Refuse:
      c.client.Queue(refusal);
      c.client.close_when_flushed = true;
      break;
    case Behaviour::Answer::Raw:
      c.client.Queue(b.raw);
      if (b.close_after_raw)
        c.client.close_when_flushed = true;
      else
        c.stalled = true;
      break;
    case Behaviour::Answer::Stall:
      c.stalled = true;
      break;
    case Behaviour::Answer::Close:
      c.client.Close();
      break;
  }
  return false;
}

void ProxyServer::Connect(Conn& c, Handshake& h, const Bytes& reply, const Bytes& failed,
                          const Bytes& unknown) {
  bool known = false;
  const int fd = ConnectTo(h.host, h.port, known);
  // A refused or unparseable destination gets one of the kind's failure replies and a close after
  // it is flushed.
  if (fd < 0) {
    c.client.Queue(known ? failed : unknown);
    c.client.close_when_flushed = true;
    return;
  }
  c.upstream.fd = fd;
  c.client.Queue(reply);
  c.relaying = true;
  h.granted = true;
  // Bytes the client sent right behind its request belong to the destination.
  c.upstream.Queue(c.in);
  c.in.clear();
}

void ProxyServer::AdvanceSocks4(Conn& c, Handshake& h) {
  // 4, 1, port, address, user id, 0 [, name, 0 when the address is 0.0.0.x]
  if (c.stage != 0 || c.in.size() < 9) return;
  // The user id runs from byte 8 to the first zero; without that zero the request is not complete
  // yet.
  const auto user_end = std::find(c.in.begin() + 8, c.in.end(), 0);
  if (user_end == c.in.end()) return;
  // The address 0.0.0.x with x nonzero marks the form where a name follows the user id, ended by
  // its own zero.
  const bool named = c.in[4] == 0 && c.in[5] == 0 && c.in[6] == 0 && c.in[7] != 0;
  auto end = user_end;
  if (named) {
    end = std::find(user_end + 1, c.in.end(), 0);
    if (end == c.in.end()) return;
    h.host.assign(user_end + 1, end);
  } else {
    h.host = Dotted(&c.in[4]);
  }
  // Port is big-endian, e.g. bytes 0x14 0x66 give 0x14 * 256 + 0x66 = 5222.
  h.port = static_cast<uint16_t>(c.in[2] << 8 | c.in[3]);
  h.user.assign(c.in.begin() + 8, user_end);
  // Version and command are checked only after parsing, so even a bad request has its host and
  // user recorded.
  const bool good = c.in[0] == 4 && c.in[1] == 1;
  c.in.erase(c.in.begin(), end + 1);
  // Stage 1 is never handled again, so later bytes before relaying stay in `in` and are handed to
  // the destination by Connect.
  c.stage = 1;  // one request per connection
  if (Early(c)) return;
  const Bytes refused = Hex("00 5b 00 00 00 00 00 00");
  bool allowed;
  {
    std::lock_guard lock(mu_);
    // This kind has no password, so only the user id is compared.
    allowed = !require_auth_ || h.user == user_;
  }
  if (!good || !allowed) {
    c.client.Queue(refused);
    c.client.close_when_flushed = true;
    return;
  }
  if (!Decide(c, refused)) return;
  Writer ok;
  ok.U8(0).U8(0x5a).BE16(h.port).BE32(0x7f000001);
  Connect(c, h, ok.Take(), refused, refused);
}

void ProxyServer::AdvanceSocks5(Conn& c, Handshake& h) {
  // The loop lets one read carrying greeting, credentials and request be worked through in a
  // single call; each stage returns when its message is incomplete.
  for (;;) {
    if (c.stage == 0) {
      // 5, n, n methods
      if (c.in.size() < 2 || c.in.size() < size_t(2 + c.in[1])) return;
      const Bytes methods(c.in.begin() + 2, c.in.begin() + 2 + c.in[1]);
      const bool good = c.in[0] == 5;
      c.in.erase(c.in.begin(), c.in.begin() + 2 + c.in[1]);
      if (Early(c)) return;
      auto offered = [&](uint8_t m) { return std::find(methods.begin(), methods.end(), m) != methods.end(); };
      bool need_auth;
      std::optional<uint8_t> forced;
      {
        std::lock_guard lock(mu_);
        need_auth = require_auth_;
        forced = forced_method_;
      }
      // 0xFF means no acceptable method. With credentials required only method 2 will do;
      // otherwise 0 is preferred and 2 taken when 0 is not offered.
      uint8_t pick = 0xFF;
      if (need_auth) {
        if (offered(2)) pick = 2;
      } else if (offered(0)) {
        pick = 0;
      } else if (offered(2)) {
        pick = 2;
      }
      // A forced method overrides the choice, but a wrong version still ends in 0xFF.
      if (forced) pick = *forced;
      if (!good) pick = 0xFF;
      c.client.Queue(Bytes{5, pick});
      if (pick == 0xFF) {
        c.client.close_when_flushed = true;
        return;
      }
      // Only method 2 leads to the credentials stage; any other accepted method, a forced one
      // included, goes straight to the request.
      c.stage = pick == 2 ? 1 : 2;
    } else if (c.stage == 1) {
      // 1, user length, user, password length, password
      if (c.in.size() < 2 || c.in.size() < size_t(3 + c.in[1])) return;
      const size_t ulen = c.in[1];
      const size_t plen = c.in[2 + ulen];
      if (c.in.size() < 3 + ulen + plen) return;
      h.user.assign(c.in.begin() + 2, c.in.begin() + 2 + ulen);
      h.pass.assign(c.in.begin() + 3 + ulen, c.in.begin() + 3 + ulen + plen);
      c.in.erase(c.in.begin(), c.in.begin() + 3 + ulen + plen);
      bool allowed;
      {
        std::lock_guard lock(mu_);
        allowed = !require_auth_ || (h.user == user_ && h.pass == pass_);
      }
      // Status 0 accepts, 1 rejects; the rejection closes after it is sent.
      c.client.Queue(Bytes{1, static_cast<uint8_t>(allowed ? 0 : 1)});
      if (!allowed) {
        c.client.close_when_flushed = true;
        return;
      }
      c.stage = 2;
    } else if (c.stage == 2) {
      // 5, 1, 0, type, address, port
      if (c.in.size() < 5) return;
      // Full request size per address type: IPv4 4 + 4 + 2 = 10, a name 5 + its length + 2, IPv6 4
      // + 16 + 2 = 22.
      size_t need = 0;
      switch (c.in[3]) {
        case 1:
          need = 10;
          break;
        case 3:
          need = 7 + size_t(c.in[4]);
          break;
        case 4:
          need = 22;
          break;
        default:
          // Reply code 8 for an address type outside 1, 3 and 4.
          c.client.Queue(Hex("05 08 00 01 00 00 00 00 00 00"));
          c.client.close_when_flushed = true;
          return;
      }
      if (c.in.size() < need) return;
      if (c.in[3] == 1) h.host = Dotted(&c.in[4]);
      if (c.in[3] == 3) h.host.assign(c.in.begin() + 5, c.in.begin() + 5 + c.in[4]);
      // An IPv6 destination is recorded only as "ipv6"; ConnectTo cannot parse that, so the client
      // gets the reply with code 4.
      if (c.in[3] == 4) h.host = "ipv6";
      // The port is always the request's last two bytes, big-endian.
      h.port = static_cast<uint16_t>(c.in[need - 2] << 8 | c.in[need - 1]);
      c.in.erase(c.in.begin(), c.in.begin() + need);
      // Stage 3 is final; later calls fall to the branch that returns at once.
      c.stage = 3;
      const Bytes refused = Hex("05 05 00 01 00 00 00 00 00 00");
      if (!Decide(c, refused)) return;
      Writer ok;
      ok.U8(5).U8(0).U8(0).U8(1).BE32(0x7f000001).BE16(h.port);
      Connect(c, h, ok.Take(), refused, Hex("05 04 00 01 00 00 00 00 00 00"));
      return;
    } else {
      return;
    }
  }
}

void ProxyServer::AdvanceHttps(Conn& c, Handshake& h) {
  if (c.stage != 0) return;
  const std::string text(c.in.begin(), c.in.end());
  const size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) {
    // Without the blank line the head is incomplete; the proxy waits for more unless it has passed
    // kHeaderMax.
    if (c.in.size() > kHeaderMax) c.client.Close();
    return;
  }
  const std::vector<std::string> lines = Lines(text.substr(0, end));
  c.in.erase(c.in.begin(), c.in.begin() + end + 4);
  c.stage = 1;  // one request per connection
  if (Early(c)) return;
  // CONNECT host:port HTTP/1.x
  const std::string& first = lines.empty() ? std::string() : lines[0];
  const size_t sp1 = first.find(' ');
  const size_t sp2 = first.find(' ', sp1 + 1);
  const std::string target = sp1 == std::string::npos ? "" : first.substr(sp1 + 1, sp2 - sp1 - 1);
  // The last colon splits host from port, so a host holding colons still keeps them.
  const size_t colon = target.rfind(':');
  if (first.compare(0, 8, "CONNECT ") != 0 || colon == std::string::npos) {
    c.client.Queue(std::string("HTTP/1.0 400 Bad Request\r\n\r\n"));
    c.client.close_when_flushed = true;
    return;
  }
  h.host = target.substr(0, colon);
  h.port = static_cast<uint16_t>(std::stoul(target.substr(colon + 1)));
  // Every Proxy-Authorization header with Basic is read, so the last such line wins.
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t c2 = lines[i].find(':');
    if (c2 == std::string::npos || Lower(lines[i].substr(0, c2)) != "proxy-authorization") continue;
    const std::string value = Trimmed(lines[i].substr(c2 + 1));
    if (value.compare(0, 6, "Basic ") != 0) continue;
    const std::string creds = FromBase64(value.substr(6));
    // Credentials without a colon count as a user name with an empty password.
    const size_t sep = creds.find(':');
    h.user = creds.substr(0, sep);
    h.pass = sep == std::string::npos ? "" : creds.substr(sep + 1);
  }
  bool allowed;
  {
    std::lock_guard lock(mu_);
    allowed = !require_auth_ || (h.user == user_ && h.pass == pass_);
  }
  if (!allowed) {
    c.client.Queue(std::string(
        "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n\r\n"));
    c.client.close_when_flushed = true;
    return;
  }
  if (!Decide(c, BytesOf("HTTP/1.0 403 Forbidden\r\n\r\n"))) return;
  // A failed connect and a name not in the table get the same 502 reply here.
  Connect(c, h, BytesOf("HTTP/1.0 200 Connection established\r\n\r\n"),
          BytesOf("HTTP/1.0 502 Bad Gateway\r\n\r\n"), BytesOf("HTTP/1.0 502 Bad Gateway\r\n\r\n"));
}

// ---- the tunnel

void ProxyServer::AdvanceTunnel(Conn& c) {
  // After one request the tunnel ignores the rest of that connection's bytes.
  if (c.answered) return;  // one request per connection
  const std::string text(c.in.begin(), c.in.end());
  const size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (c.in.size() > kHeaderMax) c.client.Close();
    return;
  }
  HttpRequest r;
  r.head = text.substr(0, end + 4);
  const std::vector<std::string> lines = Lines(text.substr(0, end));
  size_t length = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(lines[i].substr(0, colon));
    r.headers[name] = Trimmed(lines[i].substr(colon + 1));
    // The body size comes from Content-Length; without it the body is empty.
    if (name == "content-length") length = std::stoul(r.headers[name]);
  }
  // Waits until the whole body is in.
  if (c.in.size() < end + 4 + length) return;
  r.body.assign(c.in.begin() + end + 4, c.in.begin() + end + 4 + length);
  c.in.clear();
  c.answered = true;
  // METHOD URL VERSION, the URL absolute: http://host/path?query
  const std::string& first = lines.empty() ? std::string() : lines[0];
  const size_t sp1 = first.find(' ');
  const size_t sp2 = first.find(' ', sp1 + 1);
  r.method = first.substr(0, sp1);
  if (sp1 != std::string::npos) r.url = first.substr(sp1 + 1, sp2 - sp1 - 1);
  if (sp2 != std::string::npos) r.version = first.substr(sp2 + 1);
  std::string rest = r.url.compare(0, 7, "http://") == 0 ? r.url.substr(7) : r.url;
  const size_t slash = rest.find('/');
  r.host = rest.substr(0, slash);
  // A URL with no slash after the host gets the path "/".
  rest = slash == std::string::npos ? "/" : rest.substr(slash);
  const size_t q = rest.find('?');
  r.path = rest.substr(0, q);
  if (q != std::string::npos) {
    std::string query = rest.substr(q + 1);
    size_t pos = 0;
    // Looping while pos <= size also handles a last empty part; empty parts such as "a&&b" are
    // skipped.
    while (pos <= query.size()) {
      size_t amp = query.find('&', pos);
      if (amp == std::string::npos) amp = query.size();
      const std::string part = query.substr(pos, amp - pos);
      const size_t eq = part.find('=');
      if (!part.empty()) r.query[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
      pos = amp + 1;
    }
  }
  HandleRequest(c, r);
}

// The first rule in insertion order wins; nth -1 matches every request to that path.
const ProxyServer::TunnelRule* ProxyServer::RuleFor(const std::string& path, int nth) const {
  for (const auto& rule : rules_)
    if (rule.path == path && (rule.nth == nth || rule.nth < 0)) return &rule;
  return nullptr;
}

ProxyServer::Session* ProxyServer::FindSession(const std::string& sid) {
  for (auto& s : sessions_)
    if (s->sid == sid) return s.get();
  return nullptr;
}

void ProxyServer::HandleRequest(Conn& c, HttpRequest& r) {
  r.connection = c.index;
  std::optional<TunnelRule> rule;
  std::array<uint32_t, 4> words;
  std::string host;
  uint16_t port;
  {
    std::lock_guard lock(mu_);
    // The count goes up for every request to the path, those answered by rules included, so nth
    // counts from the first request received.
    const int nth = path_counts_[r.path]++;
    if (const TunnelRule* found = RuleFor(r.path, nth)) rule = *found;
    requests_.push_back(r);
    words = session_words_;
    host = tunnel_host_;
    port = tunnel_port_;
    Changed();
  }
  if (rule) {
    switch (rule->action) {
      case TunnelRule::Action::Respond:
        c.client.Queue(rule->response);
        c.client.close_when_flushed = true;
        break;
      case TunnelRule::Action::Close:
        c.client.Close();
        break;
      // Stall sends nothing and leaves the connection open; `answered` keeps further requests on
      // it from being handled.
      case TunnelRule::Action::Stall:
        break;
    }
    return;
  }
  const Bytes close_record = TunnelRecord(7, {});
  if (r.path == "/hello") {
    // Sessions get consecutive third words: with the default words[2] of 1 the first session has
    // 1, the second 2.
    words[2] += static_cast<uint32_t>(sessions_.size());
    auto s = std::make_unique<Session>();
    s->sid = SidOf(words);
    sessions_.push_back(std::move(s));
    c.client.Queue(HttpResponse("200 OK", HelloRecord(words, host, port)));
    c.client.close_when_flushed = true;
    return;
  }
  Session* s = FindSession(r.query["sid"]);
  if (r.path == "/data") {
    if (s) HandleRecords(*s, r.body);
    // A "/data" request naming no known session gets a close record in place of the empty body.
    c.client.Queue(HttpResponse("200 OK", s ? Bytes() : close_record));
    c.client.close_when_flushed = true;
    return;
  }
  if (r.path == "/monitor") {
    if (!s) {
      c.client.Queue(HttpResponse("200 OK", close_record));
      c.client.close_when_flushed = true;
      return;
    }
    // The request is held; AnswerMonitor replies now if there is data or a pending close,
    // otherwise when the destination next reads or ends.
    s->monitor = c.index;
    AnswerMonitor(*s);
    return;
  }
  c.client.Queue(HttpResponse("404 Not Found", {}));
  c.client.close_when_flushed = true;
}

void ProxyServer::HandleRecords(Session& s, const Bytes& body) {
  Reader rd(body);
  // A length under 12 or past the end of the body stops the walk; records already handled stay
  // handled.
  while (rd.left() >= 2) {
    const uint16_t len = rd.BE16();
    if (len < 12 || rd.left() < len) return;
    const Bytes rec = rd.Raw(len);
    Reader in(rec);
    in.Skip(2);
    const uint16_t type = in.BE16();
    in.Skip(8);
    // Type 3 opens the session's destination from a word-length host and a big-endian port,
    // closing any earlier one; type 5 carries data; other types are ignored.
    if (type == 3) {
      const std::string host = in.WStr();
      const uint16_t port = in.BE16();
      bool known = false;
      s.upstream.Close();
      s.upstream.fd = ConnectTo(host, port, known);
      s.upstream_closed = !s.upstream.open();
      // A failed connect marks the session closed, so a held monitor request gets the close record
      // now.
      if (s.upstream_closed) AnswerMonitor(s);
    } else if (type == 5 && s.upstream.open()) {
      s.upstream.Queue(in.Raw(in.left()));
    }
  }
}

void ProxyServer::AnswerMonitor(Session& s) {
  // Only the connection holding a monitor request can be answered; it is found again by index
  // because positions in conns_ shift on erase.
  if (s.monitor < 0) return;
  Conn* c = nullptr;
  for (auto& conn : conns_)
    if (conn->index == s.monitor) c = conn.get();
  if (!c || !c->client.open()) {
    s.monitor = -1;
    return;
  }
  Bytes body;
  if (!s.down.empty()) {
    size_t taken = 0;
    // The size check comes before each record, so a body can pass kMonitorBodyMax by up to one
    // record: with 20000 bytes pending, two records of 8180 make 16388 bytes and 3640 wait for the
    // next request.
    while (taken < s.down.size() && body.size() < kMonitorBodyMax) {
      const size_t n = std::min(kRecordPayloadMax, s.down.size() - taken);
      const Bytes rec = TunnelRecord(5, Bytes(s.down.begin() + taken, s.down.begin() + taken + n));
      body.insert(body.end(), rec.begin(), rec.end());
      taken += n;
    }
    s.down.erase(s.down.begin(), s.down.begin() + taken);
    std::lock_guard lock(mu_);
    relayed_down_ += taken;
    Changed();
  } else if (s.upstream_closed && !s.close_sent) {
    s.close_sent = true;
    body = TunnelRecord(7, {});
  } else {
    return;  // held until there is something to say
  }
  // Each monitor request gets exactly one response, then the connection closes and the session
  // waits for the next request.
  c->client.Queue(HttpResponse("200 OK", body));
  c->client.close_when_flushed = true;
  s.monitor = -1;
}

}  // namespace oscartest
