// A DUVIZozuza talking to the scripted OSCAR server on 127.0.0.1, with every
// event it raises written into a log of short texts, a stand-in
// direct-connection manager that remembers the peers it is given, and fixed
// random numbers. Tests wait on conditions while the main loop runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "icq/duvizozuza.h"
#include "platform/core/clock.h"
#include "platform/core/eventloop.h"
#include "tests/servers/script_server.h"
#include "tests/servers/wire.h"

namespace icqtest {

using oscartest::Bytes;
using oscartest::Side;
using oscartest::Writer;

inline constexpr int kWaitMs = 10000;
// Above 2^31, so that a signed conversion anywhere shows.
inline constexpr uint32_t kUin = 4000000001u;
inline const std::string kUinText = "4000000001";
inline const std::string kCookie = "COOKIE-\x01\x02\x00\xFF-end";
// Every random number the component draws while a fixture lives.
inline constexpr uint32_t kRandom = 0x1234;
inline constexpr uint16_t kListenPort = 4321;

struct PeerAdded {
  uint32_t UIN, DCCookie, ExternalIP, InternalIP;
  uint16_t Port;
};

// A real manager that reports a fixed listening port and notes the peers it
// is given.
class FakeDirect : public icq::TDirectControl {
 public:
  FakeDirect(uint32_t UIN, std::shared_ptr<std::vector<PeerAdded>> added, std::shared_ptr<int> live)
      : TDirectControl(UIN), added_(std::move(added)), live_(std::move(live)) {
    ++*live_;
  }
  ~FakeDirect() override { --*live_; }
  uint16_t ListenPort() const override { return kListenPort; }
  void AddUser(uint32_t UIN, uint32_t DCCookie, uint32_t ExternalIP, uint32_t InternalIP,
               uint16_t Port) override {
    added_->push_back({UIN, DCCookie, ExternalIP, InternalIP, Port});
    TDirectControl::AddUser(UIN, DCCookie, ExternalIP, InternalIP, Port);
  }

 private:
  std::shared_ptr<std::vector<PeerAdded>> added_;
  std::shared_ptr<int> live_;
};

inline std::string Hex32(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

class ClientFixture : public ::testing::Test {
 protected:
  ClientFixture() {
    icq::SetDirectControlFactory(
        [added = peers, live = liveDirect](uint32_t UIN) -> std::unique_ptr<icq::TDirectControl> {
          return std::make_unique<FakeDirect>(UIN, added, live);
        });
    client = std::make_unique<icq::DUVIZozuza>(nullptr);
    client->SetICQServer("127.0.0.1");
    client->SetICQPort(server.LoginPort());
    client->SetUIN(kUin);
    client->SetPassword("secret");
    Bind();
  }
  ~ClientFixture() override {
    client.reset();
    icq::SetDirectControlFactory(nullptr);
  }

  void Bind() {
    using std::string;
    icq::DUVIZozuza* c = client.get();
    auto sender = [c](TObject* s) { EXPECT_EQ(s, c); };
    c->OnLogin = [this, sender](TObject* s) {
      sender(s);
      Log("login");
    };
    c->OnLogOff = [this, sender](TObject* s) {
      sender(s);
      Log("logoff");
    };
    c->OnConnectionFailed = [this, sender](TObject* s) {
      sender(s);
      Log("failed");
    };
    c->OnError = [this, sender](TObject* s, icq::TErrorType t, const AnsiString& m) {
      sender(s);
      Log("error " + std::to_string(int(t)) + " " + m);
    };
    c->OnStatusChange = [this](TObject*, const AnsiString& uin, uint32_t status) {
      Log("status " + uin + " " + Hex32(status));
    };
    c->OnOnlineInfo = [this](TObject*, const AnsiString& uin, uint16_t port, const AnsiString& in,
                             const AnsiString& ex, uint8_t proto, uint8_t caps) {
      Log("online " + uin + " " + std::to_string(port) + " " + in + " " + ex + " " + std::to_string(proto) +
          " " + std::to_string(caps));
    };
    c->OnUserOffline = [this](TObject*, const AnsiString& uin) { Log("offline " + uin); };
    c->OnNewUINRegistered = [this](TObject*, const AnsiString& uin) { Log("newuin " + uin); };
    c->OnNewUINRefused = [this](TObject*) { Log("refused"); };
    c->OnPktParse = [this](TObject*, const void* buf, uint32_t len, bool incoming) {
      const auto* p = static_cast<const uint8_t*>(buf);
      (incoming ? tapIn : tapOut).push_back(Bytes(p, p + len));
    };
  }

  void Log(const std::string& e) { events.push_back(e); }
  int Count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
  bool Has(const std::string& e) const { return Count(e) > 0; }
  bool WaitFor(const std::string& e, int ms = kWaitMs) {
    return RunUntil([&] { return Has(e); }, ms);
  }
  bool WaitUntil(const std::function<bool()>& cond, int ms = kWaitMs) { return RunUntil(cond, ms); }

  // The whole standard log-in, up to OnLogin and the server's end of script.
  bool LogIn(uint32_t status = 0) {
    server.UseStandardLogin(kUinText, kCookie);
    client->Login(status, false);
    return WaitUntil([&] { return Has("login") && server.ScriptDone(Side::Bos, 0); });
  }

  // Frames the client sent on one side, in order.
  std::vector<oscartest::Frame> Sent(Side side) const {
    std::vector<oscartest::Frame> out;
    for (const auto& f : server.FramesOn(side)) out.push_back(f.frame);
    return out;
  }
  size_t SentCount() const { return server.Frames().size(); }

  // Sends frames to the logged-in client, then an offline notice for a marker
  // UIN, and runs the loop until the client has handled it: everything sent
  // before has been handled too.
  void Deliver(const std::vector<oscartest::OutFrame>& frames) {
    for (const auto& f : frames) server.Send(Side::Bos, 0, f);
    const std::string marker = "offline marker" + std::to_string(++markers_);
    server.Send(Side::Bos, 0, oscartest::SnacFrame(3, 0x0C, Writer().LStr(marker.substr(8)).Take()));
    ASSERT_TRUE(WaitFor(marker));
    events.erase(std::remove(events.begin(), events.end(), marker), events.end());
  }

  platform::FakeRandom rng{kRandom};
  platform::ScopedRandom scopedRng{rng};
  oscartest::ScriptedServer server;
  std::shared_ptr<std::vector<PeerAdded>> peers = std::make_shared<std::vector<PeerAdded>>();
  // Direct-connection managers that exist now.
  std::shared_ptr<int> liveDirect = std::make_shared<int>(0);
  std::unique_ptr<icq::DUVIZozuza> client;
  std::vector<std::string> events;
  std::vector<Bytes> tapIn, tapOut;

 private:
  int markers_ = 0;
};

}  // namespace icqtest
