// Feeds truncated and random packets to the readers. Run under the sanitizer
// build too: every read must stay inside the buffer, and the outcome must not
// depend on what an earlier packet left in it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "icq/voruduzi.h"

using namespace icq;

namespace {

using Bytes = std::vector<uint8_t>;

// Count is only the number of read kinds: RandomSteps draws an op modulo Count, so Count itself is
// never drawn and its case in RunReads does nothing.
enum class Op { Int, LInt, Str, LStr, WStr, DWStr, LNTS, TLVStr, TLVInt, Snac, Skip, Count };

// arg is a byte width for Int and LInt, a length for Str and a byte count for Skip; the other ops
// ignore it.
struct Step {
  Op op;
  uint32_t arg;
};

// Runs the steps and records every result and position, so that two runs can
// be compared; checks the invariants on the way.
std::string RunReads(TRawPkt& p, const std::vector<Step>& steps) {
  std::string log;
  // Where the cursor and the data end stood before the first read; a caller may set Len beyond
  // End, so the bound below is the larger of the two.
  const uint16_t start = p.Len;
  const uint16_t end = p.End;
  for (const Step& s : steps) {
    const uint16_t before = p.Len;
    uint16_t type = 0;
    std::string text;
    uint32_t value = 0;
    switch (s.op) {
      case Op::Int:
        value = GetInt(p, uint8_t(s.arg));
        break;
      case Op::LInt:
        value = GetLInt(p, uint8_t(s.arg));
        break;
      case Op::Str:
        text = GetStr(p, uint16_t(s.arg));
        break;
      case Op::LStr:
        text = GetLStr(p);
        break;
      case Op::WStr:
        text = GetWStr(p);
        break;
      case Op::DWStr:
        text = GetDWStr(p);
        break;
      case Op::LNTS:
        text = GetLNTS(p);
        break;
      case Op::TLVStr:
        text = GetTLVStr(p, type);
        break;
      case Op::TLVInt:
        value = GetTLVInt(p, type);
        break;
      case Op::Snac: {
        TSnacHdr h;
        GetSnac(p, h);
        // Folds the four header fields into one logged value; SubType is shifted up 16 bits so
        // that it does not cancel against Family.
        value = h.ReqID ^ h.Family ^ (uint32_t(h.SubType) << 16) ^ h.Flags;
        break;
      }
      case Op::Skip:
        PktSkip(p, s.arg);
        break;
      case Op::Count:
        break;
    }
    // Positions only move forward, and never beyond the data unless a caller
    // put them there.
    EXPECT_GE(p.Len, before);
    // Example: with start 9000 and End 40 the cursor may stay at 9000, but no read may take it
    // further.
    EXPECT_LE(p.Len, std::max(start, end));
    // A string is never longer than the bytes its read consumed, so no text comes from beyond the
    // cursor's move.
    EXPECT_LE(text.size(), size_t(p.Len - before));
    EXPECT_EQ(p.End, end);
    // One line per step: op number, value, TLV type, text and final position. Two runs agree only
    // if every read agrees.
    log += std::to_string(int(s.op)) + ":" + std::to_string(value) + ":" + std::to_string(type) + ":" + text +
           "@" + std::to_string(p.Len) + "\n";
  }
  return log;
}

// A buffer that is full of bytes of an earlier packet before it receives data.
std::unique_ptr<TRawPkt> Dirty(const uint8_t* data, size_t n, uint8_t fill) {
  auto p = std::make_unique<TRawPkt>();
  // Writes 8192 fill bytes first, so the storage holds old content when the real data is added. A
  // read that strays past the data then sees fill bytes, not what Clean has there.
  PktStr(*p, std::string(8192, char(fill)));
  PktInitRaw(*p);
  PktAddArrBuf(*p, data, uint32_t(n));
  // Rewinds the cursor to the first byte; the writes left Len at the data end, where End stays.
  p->Len = 0;
  return p;
}

std::unique_ptr<TRawPkt> Clean(const uint8_t* data, size_t n) {
  // The same data in a fresh packet, the reference run for Dirty.
  auto p = std::make_unique<TRawPkt>();
  PktAddArrBuf(*p, data, uint32_t(n));
  p->Len = 0;
  return p;
}

std::vector<Step> RandomSteps(std::mt19937& rng, size_t count) {
  std::vector<Step> steps;
  for (size_t i = 0; i < count; ++i) {
    const Op op = Op(rng() % unsigned(Op::Count));
    uint32_t arg = 0;
    // Widths 0 to 8 include zero and widths wider than the 32-bit value.
    if (op == Op::Int || op == Op::LInt) arg = rng() % 9;
    // Three times in four a short string; otherwise any 16-bit length, mostly far past the data.
    if (op == Op::Str) arg = rng() % 4 == 0 ? rng() % 65536 : rng() % 40;
    // One skip in eight takes a full 32-bit count, so a huge count meets the check that the cursor
    // never moves back.
    if (op == Op::Skip) arg = rng() % 8 == 0 ? uint32_t(rng()) : rng() % 20;
    steps.push_back({op, arg});
  }
  return steps;
}

// Valid packets of the kinds the client parses, each with the reads that take
// it apart.
struct Sample {
  Bytes bytes;
  std::vector<Step> reads;
};

std::vector<Sample> Samples() {
  std::vector<Sample> out;
  // Copies the bytes from the start up to Len, the end of what was written.
  auto take = [](const TRawPkt& p) { return Bytes(p.Data, p.Data + p.Len); };

  {  // log-in identification frame: FLAP header and TLVs
    auto p = std::make_unique<TRawPkt>();
    uint16_t seq = 0xFFFF;
    PktInit(*p, 1, seq);
    PktInt(*p, 1, 4);
    PktTLV(*p, 1, "123456789");
    std::string pass = "secret";
    ICQEncryptPassStr(pass);
    PktTLV(*p, 2, pass);
    PktTLV(*p, 0x16, 2, 0x010A);
    PktTLV(*p, 0x14, 4, 0x55);
    PktTLV(*p, 0x0F, "en");
    PktFinal(*p);
    // The reads mirror the writes: header fields of 1, 1, 2 and 2 bytes, the 4-byte value, then
    // the five TLVs in order, each string or integer by its own read.
    out.push_back({take(*p),
                   {{Op::Int, 1},
                    {Op::Int, 1},
                    {Op::Int, 2},
                    {Op::Int, 2},
                    {Op::Int, 4},
                    {Op::TLVStr, 0},
                    {Op::TLVStr, 0},
                    {Op::TLVInt, 0},
                    {Op::TLVInt, 0},
                    {Op::TLVStr, 0}}});
  }
  {  // meta reply with a search result
    auto p = std::make_unique<TRawPkt>();
    PktSnac(*p, 0x15, 3, 0, 0);
    auto inner = std::make_unique<TRawPkt>();
    PktLInt(*inner, 40, 2);
    PktLInt(*inner, 123456, 4);
    PktLInt(*inner, 0x07DA, 2);
    PktLInt(*inner, 2, 2);
    PktLInt(*inner, 430, 2);
    PktInt(*inner, 0x0A, 1);
    PktLInt(*inner, 30, 2);
    PktLInt(*inner, 777777, 4);
    PktLNTS(*inner, "nick");
    PktLNTS(*inner, "First");
    PktLNTS(*inner, "");
    PktLNTS(*inner, "mail@example.org");
    PktInt(*inner, 0, 1);
    PktLInt(*inner, 1, 2);
    PktInt(*inner, 2, 1);
    PktInt(*inner, 33, 1);
    // The whole inner packet becomes the body of TLV 1, so the reads below take its type and
    // length as two 2-byte integers before the body.
    PktTLV(*p, 1, inner->Len, static_cast<const void*>(inner->Data));
    // The inner fields are read with LInt, matching how they were written; the 2-byte field
    // holding 30 is passed over with Skip 2.
    out.push_back({take(*p),
                   {{Op::Snac, 0},
                    {Op::Int, 2},
                    {Op::Int, 2},
                    {Op::LInt, 2},
                    {Op::LInt, 4},
                    {Op::LInt, 2},
                    {Op::LInt, 2},
                    {Op::LInt, 2},
                    {Op::Int, 1},
                    {Op::Skip, 2},
                    {Op::LInt, 4},
                    {Op::LNTS, 0},
                    {Op::LNTS, 0},
                    {Op::LNTS, 0},
                    {Op::LNTS, 0},
                    {Op::Int, 1},
                    {Op::LInt, 2},
                    {Op::Int, 1},
                    {Op::Int, 1}}});
  }
  {  // the string forms back to back
    auto p = std::make_unique<TRawPkt>();
    PktLStr(*p, 42u);
    PktWStr(*p, "word");
    PktDWStr(*p, "dword text");
    PktLLNTS(*p, "llnts");
    PktLStr(*p, std::string(300, 'L'));
    PktStr(*p, "tail");
    // The LLNTS is read as a 2-byte skip followed by an LNTS, and the closing Str 4 takes "tail";
    // the end check below holds only if these reads consume every byte.
    out.push_back({take(*p),
                   {{Op::LStr, 0},
                    {Op::WStr, 0},
                    {Op::DWStr, 0},
                    {Op::Skip, 2},
                    {Op::LNTS, 0},
                    {Op::LStr, 0},
                    {Op::Str, 4}}});
  }
  return out;
}

}  // namespace

TEST(PacketReaderFuzz, EveryPrefixOfValidPackets) {
  // A fixed seed makes every failing prefix reproducible.
  std::mt19937 rng(2026);
  for (const Sample& s : Samples()) {
    // n runs from an empty packet to the whole one, so the reads meet a cut at every possible
    // byte.
    for (size_t n = 0; n <= s.bytes.size(); ++n) {
      SCOPED_TRACE(n);
      // The intended reads, then random ones.
      std::vector<Step> steps = s.reads;
      const std::vector<Step> extra = RandomSteps(rng, 12);
      steps.insert(steps.end(), extra.begin(), extra.end());
      auto clean = Clean(s.bytes.data(), n);
      auto dirty = Dirty(s.bytes.data(), n, 0xA5);
      const std::string a = RunReads(*clean, steps);
      const std::string b = RunReads(*dirty, steps);
      // Equal logs mean no read took a value from bytes past the first n.
      EXPECT_EQ(a, b);
      // Only the full packet, read with only its intended steps, must leave the cursor exactly at
      // its end.
      if (n == s.bytes.size()) {
        // The whole packet is read exactly to its end by its own reads.
        auto whole = Clean(s.bytes.data(), n);
        RunReads(*whole, s.reads);
        EXPECT_TRUE(PktAtEnd(*whole));
      }
    }
  }
}

TEST(PacketReaderFuzz, RandomBytesAndPositions) {
  std::mt19937 rng(12345);
  Bytes data(8192);
  for (int iter = 0; iter < 600; ++iter) {
    // Every third packet is within 200 bytes of the 8192-byte buffer; the rest have any length up
    // to 8192.
    const size_t n = iter % 3 == 0 ? 8192 - rng() % 200 : rng() % 8193;
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(rng());
    // Small lengths are likely, so that strings and TLVs often fit.
    if (iter % 2 == 0)
      for (size_t i = 0; i < n; ++i)
        if (rng() % 3 == 0) data[i] = uint8_t(rng() % 8);
    auto clean = Clean(data.data(), n);
    // The fill is forced odd, so it is never zero.
    auto dirty = Dirty(data.data(), n, uint8_t(rng() | 1));
    uint16_t start;
    switch (iter % 4) {
      case 0:
        start = 0;
        break;
      case 1:
        // 8050 to 8199 straddles the end of the 8192-byte buffer.
        start = uint16_t(8050 + rng() % 150);  // around the read limit
        break;
      case 2:
        start = uint16_t(rng());  // anywhere, even beyond the buffer
        break;
      default:
        start = uint16_t(n > 0 ? rng() % n : 0);
        break;
    }
    // Both packets start at the same position, so the only difference between them is the bytes
    // past the data.
    clean->Len = dirty->Len = start;
    const std::vector<Step> steps = RandomSteps(rng, 60);
    SCOPED_TRACE(iter);
    EXPECT_EQ(RunReads(*clean, steps), RunReads(*dirty, steps));
  }
}

TEST(PacketWriterFuzz, WritesNeverLeaveTheBuffer) {
  std::mt19937 rng(99);
  const std::string text(9000, 'w');
  for (int iter = 0; iter < 3000; ++iter) {
    auto p = std::make_unique<TRawPkt>();
    // Odd iterations start in the last 64 bytes, 8129 to 8192; even ones anywhere in 16 bits,
    // often past the buffer.
    const uint16_t start = iter % 2 ? uint16_t(8192 - rng() % 64) : uint16_t(rng());
    p->Len = start;
    const uint16_t endBefore = p->End;
    // Texts of up to 399 bytes, so near the end most string writes cannot fit.
    const std::string t = text.substr(0, rng() % 400);
    switch (rng() % 12) {
      case 0:
        PktInt(*p, rng(), uint8_t(rng() % 9));
        break;
      case 1:
        PktLInt(*p, rng(), uint8_t(rng() % 9));
        break;
      case 2:
        PktStr(*p, t);
        break;
      case 3:
        PktLStr(*p, t);
        break;
      case 4:
        PktWStr(*p, t);
        break;
      case 5:
        PktDWStr(*p, t);
        break;
      case 6:
        PktLNTS(*p, t);
        break;
      case 7:
        PktLLNTS(*p, t);
        break;
      case 8:
        PktTLV(*p, uint16_t(rng()), uint16_t(rng() % 9), rng());
        break;
      case 9:
        PktTLV(*p, uint16_t(rng()), t);
        break;
      case 10:
        PktTLV(*p, uint16_t(rng()), uint16_t(t.size()), static_cast<const void*>(t.data()));
        break;
      default:
        PktSnac(*p, uint16_t(rng()), uint16_t(rng()), rng(), uint16_t(rng()));
        break;
    }
    // A write that starts at or past the buffer end must change neither position.
    if (start >= 8192) {
      EXPECT_EQ(p->Len, start);
      EXPECT_EQ(p->End, endBefore);
    } else {
      EXPECT_LE(p->Len, 8192);
      EXPECT_GE(p->Len, start);
      // End follows the cursor only when the write moved it; a write that added nothing leaves End
      // as it was.
      EXPECT_EQ(p->End, p->Len > start ? p->Len : endBefore);
    }
  }
}
