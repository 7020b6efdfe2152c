// Two components that talk directly over loopback, each logged in to a local
// server with the other on its contact list, so that each learns the other's
// direct-connection address and cookie from the server's online notice, as
// real clients do. The tests, the helper process they kill and the transfer
// benchmark set up their components with these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icq/duvizozuza.h"
#include "icq/peerpkts.h"
#include "platform/core/eventloop.h"
#include "platform/core/stringlist.h"

namespace peerpair {

inline constexpr uint32_t kUinA = 4000000101u;
inline constexpr uint32_t kUinB = 4000000102u;
inline constexpr uint32_t kUinHelper = 4000000103u;
inline const std::string kPassword = "peer-pw";
inline constexpr int kWaitMs = 30000;

// A component logged in to the server on 127.0.0.1:port as uin, watching
// other; nullptr when the log-in does not complete.
inline std::unique_ptr<icq::DUVIZozuza> LogIn(uint16_t port, uint32_t uin, uint32_t other) {
  auto c = std::make_unique<icq::DUVIZozuza>(nullptr);
  c->SetICQServer("127.0.0.1");
  c->SetICQPort(port);
  c->SetUIN(uin);
  c->SetPassword(kPassword);
  TStringList contacts;
  contacts.Add(std::to_string(other));
  c->SetContactList(&contacts);
  bool done = false;
  c->OnLogin = [&](TObject*) { done = true; };
  c->OnConnectionFailed = [&](TObject*) { done = true; };
  c->Login();
  RunUntil([&] { return done; }, kWaitMs);
  c->OnLogin = nullptr;
  c->OnConnectionFailed = nullptr;
  if (!c->LoggedIn()) return nullptr;
  return c;
}

// Waits until c knows where to reach other directly.
inline bool KnowsPeer(icq::DUVIZozuza& c, uint32_t other) {
  return RunUntil(
      [&] {
        icq::TDirectControl* dc = c.DirectControl();
        const icq::TDirectUserRec* u = dc ? dc->FindUser(other) : nullptr;
        return u && u->Port != 0;
      },
      kWaitMs);
}

// Test data whose every byte depends on its position.
inline void FillPattern(uint8_t* p, size_t n, uint64_t offset) {
  for (size_t i = 0; i < n; ++i) {
    const uint64_t x = (offset + i) * 0x9E3779B97F4A7C15ull;
    p[i] = static_cast<uint8_t>(x >> 56 ^ (offset + i));
  }
}

// Whether the n bytes at p are the pattern's bytes from offset on.
inline bool IsPattern(const void* p, size_t n, uint64_t offset) {
  const auto* q = static_cast<const uint8_t*>(p);
  uint8_t expected[4096];
  for (size_t at = 0; at < n; at += sizeof expected) {
    const size_t k = std::min(sizeof expected, n - at);
    FillPattern(expected, k, offset + at);
    if (std::memcmp(q + at, expected, k) != 0) return false;
  }
  return true;
}

// Writes n bytes of the pattern to path.
inline bool WritePatternFile(const std::string& path, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 16, '\0');
  for (size_t at = 0; at < n; at += block.size()) {
    const size_t k = std::min(block.size(), n - at);
    FillPattern(reinterpret_cast<uint8_t*>(block.data()), k, at);
    f.write(block.data(), static_cast<std::streamsize>(k));
  }
  return static_cast<bool>(f.flush());
}

// The application's side of file transfers on one component: files sent are
// read from disk block by block, requests are accepted, received bytes are
// checked against the pattern (every file holds the pattern from its start),
// and every event is counted.
struct Transfers {
  explicit Transfers(icq::DUVIZozuza& c) : client(c) {
    c.OnSendFileStart = [this](TObject*, uint32_t, icq::TSendFileRec& rec) {
      ++sendStarts;
      in = std::make_unique<std::ifstream>(rec.FilePath + rec.FileName, std::ios::binary);
      fileSent = 0;
      readAt = readLen = 0;
    };
    c.OnSendFileData = [this](TObject*, uint32_t, void* data, uint32_t& len, bool& last) {
      // A block left unfilled stops the sender where it stands.
      if (sent >= stallAt || !in) return;
      // The file is read a large piece at a time, as an application would.
      if (readAt == readLen) {
        in->read(readBuf.data(), static_cast<std::streamsize>(readBuf.size()));
        readLen = static_cast<size_t>(in->gcount());
        readAt = 0;
      }
      len = static_cast<uint32_t>(std::min<size_t>(icq::kFileBlockMax, readLen - readAt));
      std::memcpy(data, readBuf.data() + readAt, len);
      readAt += len;
      sent += len;
      fileSent += len;
      last = readAt == readLen && (readLen < readBuf.size() || in->peek() == std::char_traits<char>::eof());
      if (sent >= stallAt && onStall) onStall();
    };
    c.OnSendFileFinish = [this](TObject*, uint32_t, icq::TSendFileRec&, bool aborted) {
      ++sendFinishes;
      if (aborted) ++sendAborts;
      in.reset();
    };
    c.OnFTRequest = [this](TObject*, icq::TFTRequestRec& rec) {
      ++requests;
      if (accept) client.FTResponse(rec, true, "");
    };
    c.OnFTStart = [this](TObject*, icq::TFTStartRec& rec, const AnsiString& name, uint32_t size, uint32_t) {
      names.push_back(name);
      announced.push_back(size);
      arrived.push_back(0);
      client.FTStartResponse(rec);
    };
    c.OnFTFileData = [this](TObject*, uint32_t, const void* data, uint32_t len, bool last) {
      if (arrived.empty()) return;
      if (check && !IsPattern(data, len, arrived.back())) intact = false;
      arrived.back() += len;
      received += len;
      if (last) ++filesWhole;
      if (onData) onData();
    };
    c.OnFTFinish = [this](TObject*, uint32_t, bool aborted) {
      ++finishes;
      if (aborted) ++aborts;
    };
  }

  icq::DUVIZozuza& client;
  // Sender.
  uint64_t stallAt = UINT64_MAX;
  std::function<void()> onStall;
  std::unique_ptr<std::ifstream> in;
  std::vector<char> readBuf = std::vector<char>(1 << 20);
  size_t readAt = 0, readLen = 0;
  uint64_t sent = 0, fileSent = 0;
  int sendStarts = 0, sendFinishes = 0, sendAborts = 0;
  // Receiver.
  bool accept = true;
  bool check = true;
  std::function<void()> onData;
  int requests = 0;
  std::vector<std::string> names;
  std::vector<uint64_t> announced, arrived;
  uint64_t received = 0;
  int filesWhole = 0;
  bool intact = true;
  int finishes = 0, aborts = 0;
};

}  // namespace peerpair
