// The queue of outgoing packets of one connection. The thread that sends and
// the threads that queue share it, each step under the queue's own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/core/sysutils.h"

namespace icq {

class TNetBuffer {
 public:
  // The most a packet holds; longer data is cut to it.
  static constexpr uint32_t MaxPacket = 65535;

  TNetBuffer() = default;
  ~TNetBuffer() = default;
  TNetBuffer(const TNetBuffer&) = delete;
  TNetBuffer& operator=(const TNetBuffer&) = delete;

  // Callers hold the lock around every other call. It may be taken again by
  // the thread that holds it.
  void Enter() { lock_.lock(); }
  void Leave() { lock_.unlock(); }

  // Appends a packet of the first min(Len, MaxPacket) bytes of Data.
  void AddPacket(const void* Data, uint32_t Len);
  void AddStr(const AnsiString& S) { AddPacket(S.data(), static_cast<uint32_t>(S.size())); }
  // Copies the unsent rest of the head packet to Dest (room for MaxPacket
  // bytes) and answers its length; 0 when the queue is empty or the head is
  // fully sent. Does not advance.
  uint32_t GetPacket(void* Dest) const;
  AnsiString GetStr() const;
  // Advances the head packet by Count bytes (never past its end); true when
  // it is now fully sent or the queue is empty.
  bool SkipData(uint32_t Count);
  // Frees the head packet.
  void DelPacket();
  // Sum of the lengths of all queued packets (sent parts included).
  uint32_t GetLength() const;
  void Clear();

  // The sending thread's view: the unsent rest of the head packet together
  // with the identity of that packet, and the advance of exactly that packet,
  // so that a queue cleared or refilled between the two steps never has the
  // wrong packet advanced. Fully sent packets are freed.
  uint32_t PeekHead(void* Dest, uint64_t& Id);
  void Advance(uint64_t Id, uint32_t Count);
  bool Empty() const { return packets_.empty(); }

 private:
  struct Packet {
    std::vector<uint8_t> data;
    uint16_t position = 0;
    uint64_t id = 0;
  };
  std::recursive_mutex lock_;
  std::deque<Packet> packets_;
  uint64_t nextId_ = 1;
};

// Holds the lock of a queue for a scope.
class TNetBufferLock {
 public:
  explicit TNetBufferLock(TNetBuffer& b) : b_(b) { b_.Enter(); }
  ~TNetBufferLock() { b_.Leave(); }
  TNetBufferLock(const TNetBufferLock&) = delete;
  TNetBufferLock& operator=(const TNetBufferLock&) = delete;

 private:
  TNetBuffer& b_;
};

}  // namespace icq
