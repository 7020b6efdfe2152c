#include "platform/core/streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "platform/core/stringlist.h"

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char dirTemplate[] = "/tmp/streamsXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir = dirTemplate;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  AnsiString Path(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  s.WriteBuffer("hello world", 11);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Position(), 11);
  EXPECT_EQ(s.Seek(-5, soFromEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 16), 5);  // only what is there
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s.Read(buf, 1), 0);

  s.SetPosition(20);  // writing past the end leaves zeros in the gap
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 21);
  EXPECT_EQ(s.Memory()[15], 0);
  EXPECT_EQ(s.Memory()[20], '!');

  s.Seek(-3, soFromCurrent);
  EXPECT_EQ(s.Position(), 18);
  s.SetSize(4);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(std::memcmp(s.Memory(), "hell", 4), 0);
  s.SetPosition(-1);  // a position before the start reads and writes nothing
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, BufferHelpersRaiseOnShortTransfers) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(1);
  char buf[4];
  try {
    s.ReadBuffer(buf, 3);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  s.SetPosition(-2);
  try {
    s.WriteBuffer("x", 1);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

TEST(MemoryStream, AWriteFarBeyondTheEndFailsAndKeepsTheData) {
  // Positions where the end of the write overflows, or where no memory holds it.
  for (const int64_t at : {INT64_MAX, INT64_MAX - 1, int64_t(1) << 50}) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The address and thread sanitizers' allocators end the process on a
    // request of a petabyte instead of failing it.
    if (at == int64_t(1) << 50) continue;
#endif
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.SetPosition(at);
    EXPECT_THROW(s.WriteBuffer("wxyz", 4), EWriteError) << at;
    EXPECT_EQ(s.Size(), 3) << at;
    EXPECT_EQ(AnsiString(reinterpret_cast<char*>(s.Memory()), 3), "abc");
  }
}

TEST(MemoryStream, SeeksBeyondTheRangeOfAPositionStopAtItsEnds) {
  struct Case {
    int64_t from, offset;
    uint16_t origin;
    int64_t want;
  };
  const Case cases[] = {
      {INT64_MAX, 1, soFromCurrent, INT64_MAX},          {INT64_MAX - 1, INT64_MAX, soFromCurrent, INT64_MAX},
      {INT64_MIN, -1, soFromCurrent, INT64_MIN},         {-2, INT64_MIN, soFromCurrent, INT64_MIN},
      {0, INT64_MAX, soFromEnd, INT64_MAX},              {0, -5, soFromEnd, -2},
      {5, INT64_MIN, soFromBeginning, INT64_MIN},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.SetPosition(c.from);
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.want) << c.from << " " << c.offset;
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_EQ(s.Size(), 3);
  }
}

TEST(MemoryStream, CopyFromWholeOrPart) {
  TMemoryStream source, whole, part;
  source.WriteBuffer("0123456789", 10);
  source.SetPosition(7);
  EXPECT_EQ(whole.CopyFrom(&source, 0), 10);  // 0: all of it, from the start
  EXPECT_EQ(AnsiString(reinterpret_cast<char*>(whole.Memory()), 10), "0123456789");
  source.SetPosition(2);
  EXPECT_EQ(part.CopyFrom(&source, 3), 3);
  EXPECT_EQ(AnsiString(reinterpret_cast<char*>(part.Memory()), 3), "234");
  EXPECT_THROW(part.CopyFrom(&source, 10), EReadError);  // only 5 left
  EXPECT_THROW(part.CopyFrom(&source, -1), EReadError);
}

TEST_F(TempDir, FileStreamModes) {
  AnsiString name = Path("data.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdef", 6);
  }
  {
    TFileStream f(name, fmOpenReadWrite);  // opening does not empty the file
    EXPECT_EQ(f.Size(), 6);
    f.Seek(2, soFromBeginning);
    f.WriteBuffer("XY", 2);
    f.SetSize(5);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_STREQ(buf, "abXYe");
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);  // read-only
  }
  {
    TFileStream f(name, fmCreate | fmShareExclusive);  // creating again empties it, share flags or not
    EXPECT_EQ(f.Size(), 0);
    f.WriteBuffer("new", 3);
  }
}

TEST_F(TempDir, FileErrorsNameTheFile) {
  AnsiString missing = Path("missing.bin");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << e.Message();
  }
  EXPECT_THROW(TFileStream(dir.string(), fmOpenRead), EFOpenError);  // a folder is no file
  AnsiString inMissingDir = Path("no/such/dir.bin");
  try {
    TFileStream f(inMissingDir, fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot create file \"" + inMissingDir + "\". ", 0), 0u) << e.Message();
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
  // A write the system refuses says why (the device that is always full).
  TFileStream full("/dev/full", fmOpenWrite);
  try {
    full.WriteBuffer("abc", 3);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), AnsiString("Stream write error. ") + std::strerror(ENOSPC));
  }
}

TEST_F(TempDir, APipeNamedAsAFileDoesNotWaitForItsOtherEnd) {
  const AnsiString pipe = Path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Nobody writes: reading finds the end at once (a memory stream, which
  // needs the size first, finds none to have).
  TMemoryStream in;
  EXPECT_THROW(in.LoadFromFile(pipe), EReadError);
  TStringList lines;
  lines.LoadFromFile(pipe);
  EXPECT_EQ(lines.Count(), 0);
  // Nobody reads: writing cannot be had.
  EXPECT_THROW(TFileStream(pipe, fmOpenWrite), EFOpenError);
  // Nor can a whole copy, which needs the size first.
  TFileStream source(pipe, fmOpenRead);
  EXPECT_THROW(in.CopyFrom(&source, 0), EReadError);
}

TEST_F(TempDir, MemoryStreamFiles) {
  TMemoryStream out;
  out.WriteBuffer("\x00\xFFpayload", 9);
  out.SaveToFile(Path("m.bin"));
  TMemoryStream in;
  in.LoadFromFile(Path("m.bin"));
  EXPECT_EQ(in.Size(), 9);
  EXPECT_EQ(in.Position(), 0);
  EXPECT_EQ(std::memcmp(in.Memory(), out.Memory(), 9), 0);
  EXPECT_THROW(in.LoadFromFile(Path("none.bin")), EFOpenError);
}

}  // namespace
