// A plain blocking socket client for tests that speak to the servers byte by byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/servers/wire.h"

namespace oscartest {

class RawClient {
 public:
  RawClient() = default;
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connect(const std::string& host, uint16_t port);
  bool connected() const { return fd_ >= 0; }
  void Close();

  bool SendBytes(const Bytes& bytes);
  // Sends a frame with the client's own running sequence number.
  bool SendFrame(uint8_t channel, const Bytes& data);
  bool SendSnac(uint16_t family, uint16_t subtype, const Bytes& body = {}, uint32_t request_id = 0);
  uint16_t next_seq() const { return seq_; }
  void set_next_seq(uint16_t seq) { seq_ = seq; }

  // Next frame from the server, or nullopt on time-out, close or a framing fault.
  std::optional<Frame> Read(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Reads until a SNAC family/subtype arrives; other frames are dropped.
  std::optional<Frame> ReadSnac(uint16_t family, uint16_t subtype,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // True when the server closes the connection within the time-out (data before the close is dropped).
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  bool faulted() const { return splitter_.faulted(); }

 private:
  int fd_ = -1;
  uint16_t seq_ = 0x1234;
  FlapSplitter splitter_;
};

}  // namespace oscartest
