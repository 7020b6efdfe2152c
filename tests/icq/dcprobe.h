// Peer connections driven straight by a test: a manager whose connections the
// test makes, and connections whose received bytes the test hands in and
// whose sends either go nowhere or through a socket the test supplies.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "icq/icqdc.h"
#include "icq/icqft.h"

namespace icqtest {

class ProbeDCM : public icq::TDirectControl {
 public:
  using icq::TDirectControl::TDirectControl;
  using icq::TicqDCM::Add;
};

template <class C>
class ProbeConn : public C {
 public:
  using C::C;
  using icq::TicqBaseDC::HandleReceive;

  // Sends go nowhere unless a socket was handed in.
  bool SendFrame(const uint8_t* Body, uint32_t Len) override {
    if (realSends_) return C::SendFrame(Body, Len);
    if (this->detached_) return false;
    // Only a FILE_DATA frame may be longer than a packet buffer.
    EXPECT_LE(Len, Body[0] == icq::PEER_FILE_DATA ? icq::kFileFrameMax : icq::kPeerMaxFrame);
    return true;
  }
  // From now on the connection works on Socket, which is already connected.
  void UseSocket(std::unique_ptr<icq::TMySocket> Socket) {
    this->socket_ = std::move(Socket);
    this->BindSocket();
    realSends_ = true;
  }
  bool Gone() const { return this->detached_; }

 private:
  bool realSends_ = false;
};

}  // namespace icqtest
