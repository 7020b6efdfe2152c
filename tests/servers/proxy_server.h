// A scripted proxy for client tests: SOCKS4 (with the name form), SOCKS5 (with
// user name and password), HTTPS CONNECT (with Basic authorization) or the
// ICQ HTTP tunnel's far end (an HTTP proxy and the network's HTTP proxy server
// in one), on 127.0.0.1 with an ephemeral port and a thread of its own.
//
// A granted connection is relayed to the destination the client asked for,
// typically a scripted or local OSCAR server; names are resolved from a table
// the test fills, and only loopback addresses are ever connected to. Each
// client connection can be told to refuse, answer given bytes, stall or
// close; the tunnel can be told how to answer the n-th "/hello", "/monitor"
// or "/data" request. Every handshake and every HTTP request is recorded;
// tests wait on conditions over the records.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/servers/netbase.h"
#include "tests/servers/wire.h"

namespace oscartest {

class ProxyServer {
 public:
  enum class Kind { Socks4, Socks5, Https, Tunnel };
  static constexpr std::chrono::milliseconds kDefaultWait{5000};

  // How the proxy answers one client connection of a handshake kind.
  struct Behaviour {
    enum class Answer {
      Grant,   // answers well and relays to the destination asked for
      Refuse,  // the kind's refusal of the destination, then closes
      Raw,     // `raw` in place of the last reply, then closes or stalls
      Stall,   // reads what comes and never answers
      Close,   // closes as soon as the client's first message is in
    };
    Answer answer = Answer::Grant;
    Bytes raw;
    bool close_after_raw = true;

    static Behaviour Of(Answer answer) { return Behaviour{answer, {}, true}; }
    static Behaviour Reply(oscartest::Bytes raw, bool close_after = true) {
      return Behaviour{Answer::Raw, std::move(raw), close_after};
    }
    // Refusals of the destination worded as proxies in the field word them,
    // then a close: a SOCKS4 reply code (91 to 93), a SOCKS5 reply code (1 to
    // 8), an HTTP status line after the version ("403 Forbidden").
    static Behaviour Socks4Refusal(uint8_t code);
    static Behaviour Socks5Refusal(uint8_t code);
    static Behaviour HttpsRefusal(const std::string& status);
  };

  // What one client connection asked for.
  struct Handshake {
    Bytes received;    // every byte before relaying began (or all, when it never did)
    std::string host;  // the destination as asked for: a name or dotted text
    uint16_t port = 0;
    std::string user, pass;
    bool granted = false;  // relaying began
    bool closed = false;   // the connection has ended
  };

  // One HTTP request of the tunnel.
  struct HttpRequest {
    int connection = 0;
    std::string method, url, version;
    std::string head;                            // the whole request header as received
    std::map<std::string, std::string> headers;  // names lower-cased
    Bytes body;
    std::string path;  // "/hello", "/monitor", "/data" (from the URL)
    std::string host;  // the URL's host
    std::map<std::string, std::string> query;
  };

  // How the tunnel answers the n-th request of a path (counted from 0; -1: every one).
  struct TunnelRule {
    std::string path;
    int nth = 0;
    enum class Action { Respond, Close, Stall } action = Action::Respond;
    std::string response;  // the whole HTTP response as sent
  };

  explicit ProxyServer(Kind kind);
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  uint16_t Port() const { return port_; }
  Kind kind() const { return kind_; }

  // Settings; call before the client connects.
  void RequireCredentials(const std::string& user, const std::string& pass);
  // The SOCKS5 method the proxy picks whatever the client offered, as a
  // proxy that does not keep to the offer would.
  void ForceSocks5Method(uint8_t method);
  void AddName(const std::string& name, const std::string& address);
  void SetBehaviour(int connection, Behaviour behaviour);
  // The data host and port the tunnel's hello reply names, and the session ids
  // it hands out (the n-th session gets words[2] + n as its third word).
  void SetTunnelHost(const std::string& host, uint16_t port);
  void SetSessionWords(std::array<uint32_t, 4> words);
  void AddTunnelRule(TunnelRule rule);

  // Observation (thread-safe snapshots).
  std::vector<Handshake> Handshakes() const;
  std::vector<HttpRequest> Requests() const;
  std::vector<HttpRequest> RequestsTo(const std::string& path) const;
  int Connections() const;
  // Bytes relayed from the destination to the client, per tunnel session or
  // connection: mostly to tell whether anything reached the client.
  size_t RelayedDown() const;
  bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kDefaultWait) const;

  // Ends every tunnel session's connection to its destination, as a server
  // that closes would: the next monitor response carries a close record.
  void CloseUpstreams();

  // Building blocks for tunnel answers.
  static std::string HttpResponse(const std::string& status, const Bytes& body,
                                  const std::string& extra_headers = "");
  static Bytes TunnelRecord(uint16_t type, const Bytes& payload);
  // The hello reply record: after the version and the type, six bytes, the
  // four words, the data host as a word-length text and the port little-endian.
  static Bytes HelloRecord(std::array<uint32_t, 4> words, const std::string& host, uint16_t port);
  static std::string SidOf(std::array<uint32_t, 4> words);

 private:
  struct Conn;
  struct Session;

  void Run();
  void Post(std::function<void()> fn);
  void Changed();  // with mu_ held
  void Accept();
  // Handshake kinds: what the bytes received so far lead to.
  void Advance(Conn& c);
  void AdvanceSocks4(Conn& c, Handshake& h);
  void AdvanceSocks5(Conn& c, Handshake& h);
  void AdvanceHttps(Conn& c, Handshake& h);
  // The client's first message is in: a connection told to stall or close
  // does so (true).
  bool Early(Conn& c);
  // The final reply point: applies the connection's behaviour; true to grant.
  bool Decide(Conn& c, const Bytes& refusal);
  // Connects the relay and answers; `reply` when it stands, `failed` (or
  // `unknown` for a name not in the table) when it does not.
  void Connect(Conn& c, Handshake& h, const Bytes& reply, const Bytes& failed, const Bytes& unknown);
  int ConnectTo(const std::string& host, uint16_t port, bool& known);
  // Tunnel.
  void AdvanceTunnel(Conn& c);
  void HandleRequest(Conn& c, HttpRequest& r);
  void AnswerMonitor(Session& s);
  void HandleRecords(Session& s, const Bytes& body);
  Session* FindSession(const std::string& sid);
  const TunnelRule* RuleFor(const std::string& path, int nth) const;

  const Kind kind_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  Waker waker_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::vector<std::function<void()>> posted_;
  std::string user_, pass_;
  bool require_auth_ = false;
  std::optional<uint8_t> forced_method_;
  std::map<std::string, std::string> names_;
  std::map<int, Behaviour> behaviours_;
  std::string tunnel_host_ = "tunnel.test";
  uint16_t tunnel_port_ = 443;
  std::array<uint32_t, 4> session_words_{0x0123ABCD, 0, 1, 0xFFFFFFFF};
  std::vector<TunnelRule> rules_;
  std::vector<Handshake> handshakes_;
  std::vector<HttpRequest> requests_;
  std::map<std::string, int> path_counts_;
  size_t relayed_down_ = 0;

  // Loop thread only.
  std::vector<std::unique_ptr<Conn>> conns_;
  std::vector<std::unique_ptr<Session>> sessions_;
  int accepted_ = 0;
  std::thread thread_;
};

}  // namespace oscartest
