// Text files: lines come back as written, whatever ends them, and a run of
// Ctrl-Z at the end of the file ends it while one inside the text is text.
#include "platform/core/textfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/platform/savefail.h"

namespace {

class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char dirTemplate[] = "/tmp/txtXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir = dirTemplate;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  AnsiString Path() const { return (dir / "t.txt").string(); }
  std::vector<AnsiString> Lines(const std::string& bytes) {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << bytes;
    return Lines();
  }
  // The lines of the file as it stands.
  std::vector<AnsiString> Lines() {
    TTextFile f;
    EXPECT_TRUE(f.Reset(Path()));
    std::vector<AnsiString> lines;
    while (!f.Eof()) lines.push_back(f.ReadLn());
    return lines;
  }
  std::filesystem::path dir;
};

using L = std::vector<AnsiString>;

TEST_F(TextFiles, LinesEndAtCrLfCrOrLfAndATrailingCtrlZEndsTheFile) {
  const struct Case {
    std::string bytes;
    L want;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},  // an LF-ended file
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      // In a file of CR line ends an LF alone belongs to its line, before
      // the first CR as well as after it.
      {"x\ny,z\r\nc\nd\r\n", {"x\ny,z", "c\nd"}},
      // The end mark, and the padding of old systems after it.
      {"a\nb\x1a", {"a", "b"}},
      {"a\r\nb\x1a\x1a\x1a", {"a", "b"}},
      {"\x1a", {}},
      // A Ctrl-Z with text after it, the line end of its own line included,
      // is a byte of the text.
      {"a\r\nb\x1a"
       "c\r\n",
       {"a",
        "b\x1a"
        "c"}},
      {"\x1a"
       "a\r\n",
       {"\x1a"
        "a"}},
      {"a\nb\x1a\r\n", {"a\nb\x1a"}},
      {"x\x1a\r\n\x1a", {"x\x1a"}},
      {"\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.bytes), c.want) << testing::PrintToString(c.bytes);
}

TEST_F(TextFiles, TheFirstCrDecidesBeyondTheBufferAndRewindKeepsTheLines) {
  const std::string longLine(70000, 'x');
  EXPECT_EQ(Lines(longLine + "\n" + "y\r\nz"), (L{longLine + "\ny", "z"}));
  EXPECT_EQ(Lines(longLine + "\n" + longLine + "\n"), (L{longLine, longLine}));

  std::string many;
  for (int i = 0; i < 20000; ++i) many += std::to_string(i) + "\n";
  std::ofstream(Path(), std::ios::binary | std::ios::trunc) << many;
  TTextFile f;
  ASSERT_TRUE(f.Reset(Path()));
  for (int pass = 0; pass < 2; ++pass) {
    int n = 0;
    while (!f.Eof()) ASSERT_EQ(f.ReadLn(), IntToStr(n++));
    EXPECT_EQ(n, 20000);
    f.Rewind();
  }
}

TEST_F(TextFiles, WrittenLinesReadBack) {
  TTextFile out;
  ASSERT_TRUE(out.Rewrite(Path()));
  out.WriteLn("one\ttwo");
  out.WriteLn("");
  out.WriteLn("x\ny");
  out.Close();
  EXPECT_EQ(Lines(), (L{"one\ttwo", "", "x\ny"}));
}

// A file written is saved whole at Close: one that goes without it (its
// writer failed half way) leaves the old file, and so does an append to a
// file that cannot be read (its lines could not be kept).
TEST_F(TextFiles, AFileWrittenWithoutCloseLeavesTheOldOne) {
  std::ofstream(Path(), std::ios::binary | std::ios::trunc) << "old\r\n";
  {
    TTextFile out;
    ASSERT_TRUE(out.Rewrite(Path()));
    for (int i = 0; i < 100000; ++i) out.WriteLn("new line");
  }
  EXPECT_EQ(Lines(), (L{"old"}));
  {
    TTextFile out;
    ASSERT_TRUE(out.Append(Path()));
    out.WriteLn("more");
  }
  EXPECT_EQ(Lines(), (L{"old"}));
  ::chmod(Path().c_str(), 0200);
  {
    savefail::ScopedNoOverride asAnyUser;
    TTextFile out;
    EXPECT_FALSE(out.Append(Path()));
  }
  ::chmod(Path().c_str(), 0600);
  EXPECT_EQ(Lines(), (L{"old"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            1);
}

TEST_F(TextFiles, AppendingWritesOverTheCtrlZThatEndsTheFile) {
  // Lines written behind the end mark would never be read.
  const struct Case {
    std::string bytes;
    L want;
  } cases[] = {
      {"a\r\n\x1a", {"a", "b"}},
      {"a\r\n\x1a\x1a\x1a", {"a", "b"}},
      {"a\r\n\x1a" + std::string(100, 'j') + "\r\n", {"a", "\x1a" + std::string(100, 'j'), "b"}},
      {"a\r\n", {"a", "b"}},
      {"", {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 8));
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << c.bytes;
    TTextFile out;
    ASSERT_TRUE(out.Append(Path()));
    out.WriteLn("b");
    out.Close();
    EXPECT_EQ(Lines(), c.want);
  }
}

}  // namespace
