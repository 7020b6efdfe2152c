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
  bool SendData(const icq::TRawPkt& Pkt) override {
    if (realSends_) return C::SendData(Pkt);
    if (this->detached_) return false;
    EXPECT_LE(Pkt.Len, icq::kPeerMaxFrame);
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
