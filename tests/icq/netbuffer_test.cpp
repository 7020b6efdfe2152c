#include "icq/netbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using icq::TNetBuffer;
using icq::TNetBufferLock;

namespace {

TEST(NetBufferTest, QueueOperations) {
  TNetBuffer b;
  std::vector<uint8_t> dest(TNetBuffer::MaxPacket);
  TNetBufferLock lock(b);
  EXPECT_EQ(b.GetPacket(dest.data()), 0u);
  EXPECT_TRUE(b.SkipData(5));  // empty queue: nothing left to send

  b.AddStr("hello");
  b.AddPacket("xy", 0);  // an empty packet is queued but holds nothing
  b.AddStr("world!");
  EXPECT_EQ(b.GetLength(), 11u);
  EXPECT_EQ(b.GetStr(), "hello");
  EXPECT_FALSE(b.SkipData(2));
  // Reading does not advance.
  ASSERT_EQ(b.GetPacket(dest.data()), 3u);
  EXPECT_EQ(std::string(dest.begin(), dest.begin() + 3), "llo");
  EXPECT_EQ(b.GetStr(), "llo");
  // Advancing stops at the packet's end.
  EXPECT_TRUE(b.SkipData(100));
  EXPECT_EQ(b.GetPacket(dest.data()), 0u);
  EXPECT_EQ(b.GetLength(), 11u);  // sent parts still count until deleted
  b.DelPacket();
  b.DelPacket();
  EXPECT_EQ(b.GetStr(), "world!");
  b.Clear();
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.GetLength(), 0u);
  b.DelPacket();  // nothing to delete
}

TEST(NetBufferTest, LongDataIsCutToOnePacket) {
  TNetBuffer b;
  const std::string data(70000, 'a');
  TNetBufferLock lock(b);
  b.AddStr(data);
  EXPECT_EQ(b.GetLength(), 65535u);
  EXPECT_EQ(b.GetStr().size(), 65535u);
  b.AddPacket(data.data(), 65535);
  EXPECT_EQ(b.GetLength(), 2u * 65535u);
}

TEST(NetBufferTest, AdvanceNeverMovesAPacketItDidNotRead) {
  // The sender copies the head, the queue is cleared and refilled while it
  // sends, then it reports what went out: the new head must stay whole.
  TNetBuffer b;
  std::vector<uint8_t> dest(TNetBuffer::MaxPacket);
  TNetBufferLock lock(b);
  b.AddStr("old packet");
  uint64_t id = 0;
  ASSERT_EQ(b.PeekHead(dest.data(), id), 10u);
  b.Clear();
  b.AddStr("new packet");
  b.Advance(id, 4);
  EXPECT_EQ(b.GetStr(), "new packet");

  uint64_t id2 = 0;
  ASSERT_EQ(b.PeekHead(dest.data(), id2), 10u);
  b.Advance(id2, 4);
  EXPECT_EQ(b.GetStr(), "packet");
  b.Advance(id2, 6);  // fully sent: freed
  EXPECT_TRUE(b.Empty());
}

TEST(NetBufferTest, ConcurrentQueueAndTakeKeepOrder) {
  TNetBuffer b;
  constexpr int kPackets = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kPackets; ++i) {
      const std::string s = std::to_string(i) + ";";
      TNetBufferLock lock(b);
      b.AddStr(s);
    }
  });
  std::string taken, expected;
  for (int i = 0; i < kPackets; ++i) expected += std::to_string(i) + ";";
  std::vector<uint8_t> dest(TNetBuffer::MaxPacket);
  while (taken.size() < expected.size()) {
    TNetBufferLock lock(b);
    uint64_t id = 0;
    const uint32_t n = b.PeekHead(dest.data(), id);
    // Take a packet in two steps, as partial sends do.
    const uint32_t first = n / 2;
    taken.append(reinterpret_cast<char*>(dest.data()), first);
    b.Advance(id, first);
    const uint32_t rest = b.PeekHead(dest.data(), id);
    taken.append(reinterpret_cast<char*>(dest.data()), rest);
    b.Advance(id, rest);
  }
  producer.join();
  EXPECT_EQ(taken, expected);
}

}  // namespace
