// The meta channel: framing of requests, the exact bytes of every request for
// given criteria, and the parsing of replies (pages of users, not-found
// replies, full and short information matched to their requests, results of
// changes), including every reply cut short at every byte.
#include "icq/icqmeta.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/servers/wire.h"

namespace {

using namespace icq;
using oscartest::Bytes;
using oscartest::Hex;
using oscartest::ToHex;

Bytes Of(const TRawPkt& p) {
  return Bytes(p.Data, p.Data + p.Len);
}

TEST(MetaFrameTest, FrameAroundTheChunkAndSequences) {
  TRawPkt p;
  uint16_t flap = 0x0102, meta = 2;
  const Bytes data = Hex("B204 D2040000");
  CreateCLI_TOICQSRV(p, 4000000001u, 2000, data.data(), uint16_t(data.size()), flap, meta);
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("2A 02 0102 001E  0015 0002 0000 00010002  0001 0010"
                                    "  0E00 01286BEE D007 0200 B204 D2040000")));
  EXPECT_EQ(flap, 0x0103);
  EXPECT_EQ(meta, 3);

  // Only the first request after a log-in carries the request id; a request
  // without data is the chunk alone.
  CreateCLI_TOICQSRV(p, 4000000001u, 60, nullptr, 0, flap, meta);
  EXPECT_EQ(ToHex(Of(p)), ToHex(Hex("2A 02 0103 0018  0015 0002 0000 00000000  0001 000A"
                                    "  0800 01286BEE 3C00 0300")));
  EXPECT_EQ(meta, 4);

  // Both sequences wrap.
  flap = 0xFFFF;
  meta = 0xFFFF;
  CreateCLI_TOICQSRV(p, 1, 62, nullptr, 0, flap, meta);
  EXPECT_EQ(flap, 0);
  EXPECT_EQ(meta, 0);
  auto req = oscartest::ParseMetaRequest(Bytes(p.Data + 6, p.Data + p.Len));
  ASSERT_TRUE(req);
  EXPECT_EQ(req->seq, 0xFFFF);
  EXPECT_EQ(req->command, 62);
}

TEST(MetaFrameTest, OversizedDataIsCutWithConsistentLengths) {
  std::vector<uint8_t> data(9000, 0x41);
  TRawPkt p;
  uint16_t flap = 0, meta = 5;
  CreateCLI_TOICQSRV(p, 7, 2000, data.data(), uint16_t(data.size()), flap, meta);
  EXPECT_EQ(p.Len, kRawPktSize);
  const Bytes frame = Of(p);
  oscartest::Reader r(frame);
  r.Skip(4);
  EXPECT_EQ(r.BE16(), kRawPktSize - 6);
  r.Skip(10);
  EXPECT_EQ(r.BE16(), 1);
  EXPECT_EQ(r.BE16(), kRawPktSize - 6 - 10 - 4);
  EXPECT_EQ(r.LE16(), kRawPktSize - 6 - 10 - 4 - 2);
}

TEST(MetaFrameTest, NamesOfCommandsAndSubcommands) {
  EXPECT_EQ(SrvMetaToStr(2000, 1375), "CLI_SEARCHBYPERSINF");
  EXPECT_EQ(SrvMetaToStr(2000, 5250), "CLI_SENDSMS");
  EXPECT_EQ(SrvMetaToStr(2010, 430), "SRV_METALAST");
  EXPECT_EQ(SrvMetaToStr(2010, 1), "SRV_SMSREFUSED");
  EXPECT_EQ(SrvMetaToStr(2010, 1375), "");
  EXPECT_EQ(SrvMetaToStr(2000, 430), "");
  EXPECT_EQ(SrvMetaToStr(60, 0), "CLI_REQOFFLINEMSGS");
  EXPECT_EQ(SrvMetaToStr(62, 0), "CLI_ACKOFFLINEMSGS");
  EXPECT_EQ(SrvMetaToStr(0x41, 0), "SRV_OFFLINEMSG");
  EXPECT_EQ(SrvMetaToStr(0x42, 0), "SRV_DONEOFFLINEMSGS");
  EXPECT_EQ(SrvMetaToStr(7, 0), "");
}

}  // namespace
