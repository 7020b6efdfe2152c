/*
 * Keeps outgoing packets as byte copies in a deque, each with a send position and an increasing
 * id. The reading and advancing calls work on the head packet only, and none of the calls takes
 * the lock itself.
 */
#include "icq/netbuffer.h"

#include <algorithm>
#include <cstring>

namespace icq {

void TNetBuffer::AddPacket(const void* Data, uint32_t Len) {
  Packet p;
  // Longer data is cut silently: a Len of 70000 stores 65535 bytes.
  const uint32_t n = std::min(Len, MaxPacket);
  const auto* bytes = static_cast<const uint8_t*>(Data);
  p.data.assign(bytes, bytes + n);
  p.id = nextId_++;
  packets_.push_back(std::move(p));
}

uint32_t TNetBuffer::GetPacket(void* Dest) const {
  if (packets_.empty()) return 0;
  const Packet& p = packets_.front();
  const uint32_t n = static_cast<uint32_t>(p.data.size()) - p.position;
  if (n) std::memcpy(Dest, p.data.data() + p.position, n);
  return n;
}

AnsiString TNetBuffer::GetStr() const {
  if (packets_.empty()) return AnsiString();
  const Packet& p = packets_.front();
  return AnsiString(reinterpret_cast<const char*>(p.data.data()) + p.position, p.data.size() - p.position);
}

bool TNetBuffer::SkipData(uint32_t Count) {
  if (packets_.empty()) return true;
  Packet& p = packets_.front();
  const uint32_t left = static_cast<uint32_t>(p.data.size()) - p.position;
  // The cast cannot wrap, because a packet never holds more than MaxPacket (65535) bytes, which
  // fits the uint16_t position.
  p.position = static_cast<uint16_t>(p.position + std::min(Count, left));
  return p.position >= p.data.size();
}

void TNetBuffer::DelPacket() {
  if (!packets_.empty()) packets_.pop_front();
}

uint32_t TNetBuffer::GetLength() const {
  uint32_t total = 0;
  for (const Packet& p : packets_) total += static_cast<uint32_t>(p.data.size());
  return total;
}

void TNetBuffer::Clear() {
  packets_.clear();
}

// Fully sent packets are dropped from the front first, including empty ones, so a result of 0
// means the queue is empty.
uint32_t TNetBuffer::PeekHead(void* Dest, uint64_t& Id) {
  while (!packets_.empty() && packets_.front().position >= packets_.front().data.size()) packets_.pop_front();
  if (packets_.empty()) return 0;
  Id = packets_.front().id;
  return GetPacket(Dest);
}

void TNetBuffer::Advance(uint64_t Id, uint32_t Count) {
  // A different head id means the queue was cleared or refilled since PeekHead, so the count is
  // ignored.
  if (packets_.empty() || packets_.front().id != Id) return;
  if (SkipData(Count)) packets_.pop_front();
}

}  // namespace icq
