/*
 * Checks the text helpers table by table: rich-text stripping, UTF-8 decoding and encoding under
 * the 1252 and 1251 ANSI code pages, XML tag and name=value extraction, time stamps under a fake
 * clock, the small file helpers and the message-box hook. Most conversion cases go through
 * RunTable, which compares hex dumps so that NULs and high bytes are visible in a failure. A test
 * that changes the code page holds a CodePage object, which puts 1252 back when it goes out of
 * scope, so later tests see the default. A seeded random test feeds mixed bytes to every converter
 * and checks lengths and the round trip.
 */
#include "icq/voruduzitext.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/clock.h"

using namespace icq;

namespace {

// One row of a conversion table: a label printed on failure, the input bytes and the exact bytes
// expected back.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// Byte strings are written with explicit escapes; this keeps a NUL inside.
template <size_t N>
std::string B(const char (&s)[N]) {
  // N counts the literal's terminating NUL, so N - 1 bytes are copied, and the length-taking
  // constructor keeps embedded NULs that a const char* constructor would stop at; for B("a\0b") N
  // is 4 and the string holds 3 bytes.
  return std::string(s, N - 1);
}

std::string Hex(const std::string& s) {
  std::ostringstream o;
  // Each byte becomes two lower-case hex digits and a blank; std::hex does not pad, so values
  // below 16 get a leading "0" by hand, and reading through unsigned char keeps bytes above 0x7F
  // from printing as negative numbers.
  for (unsigned char c : s) o << std::hex << (c < 16 ? "0" : "") << int(c) << ' ';
  return o.str();
}

// Switches the ANSI code page for one test and puts the default back.
class CodePage {
 public:
  // A refused code page fails the test but still builds the object, so the destructor restores
  // 1252 either way.
  explicit CodePage(uint32_t cp) { EXPECT_TRUE(SetAnsiCodePage(cp)); }
  ~CodePage() { SetAnsiCodePage(1252); }
};

// Runs fn on every row rather than stopping at the first mismatch, so one run reports all failing
// rows, each with its label and raw input.
void RunTable(const std::vector<Case>& cases, AnsiString (*fn)(const AnsiString&)) {
  for (const Case& c : cases) EXPECT_EQ(Hex(fn(c.in)), Hex(c.out)) << c.name << ": " << c.in;
}

// ---- rich text

TEST(Rtf2TxtTest, Samples) {
  // The rows pin that input without the version-1 header is returned as it stands, that header,
  // control words and table or info groups are dropped, that \par becomes CRLF and that \'hh
  // escapes become single bytes in either case of hex digit.
  RunTable(
      {
          {"plain text untouched", "Hello", "Hello"},
          {"empty", "", ""},
          {"not version 1", "{\\rtf Hello}", "{\\rtf Hello}"},
          {"header only", "{\\rtf1", ""},
          {"paragraph keeps the blank after par", "{\\rtf1\\ansi Hello\\par World}", "Hello\r\n World"},
          {"hex escape", "{\\rtf1\\ansi caf\\'e9}", "caf\xE9"},
          {"upper-case hex escape", "{\\rtf1\\ansi caf\\'E9}", "caf\xE9"},
          {"hex escape with text after it", "{\\rtf1\\ansi \\'e9t\\'e9}", "\xE9t\xE9"},
          {"escaped control characters", "{\\rtf1\\ansi a\\\\b \\{x\\}}", "a\\b {x}"},
          {"rich edit message",
           "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
           "\\viewkind4\\uc1\\pard\\f0\\fs20 Hello there\\par\r\n}\r\n",
           "Hello there\r\n"},
          {"par followed by a line break and text", "{\\rtf1\\ansi One\\par\r\nTwo}", "One\r\nTwo"},
          {"colour table dropped", "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}\\cf1 Red\\cf0}", "Red"},
          // Words that merely begin with "par" are not paragraph marks.
          {"pard before text", "{\\rtf1\\ansi\\pard Hello\\par}", "Hello\r\n"},
          {"pardirnatural", "{\\rtf1\\ansi\\pardirnatural\\f0 Hi}", "Hi"},
          {"pard at line end", "{\\rtf1\\ansi\\pard\r\n\\f0 Hi}", "Hi"},
          {"Windows-1251 hex escapes", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
           "\xCF\xF0\xE8\xE2\xE5\xF2"},
          {"invalid hex escape dropped, rest kept", "{\\rtf1\\ansi \\'zzok}", "ok"},
          // The user's own text may end in ';' like a table entry; only the
          // tables' groups are dropped.
          {"text ending in a semicolon", "{\\rtf1\\ansi See you;}", "See you;"},
          {"semicolon text after the tables",
           "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1 Courier New;}}"
           "{\\colortbl ;\\red255\\green0\\blue0;}\r\n\\cf1\\f0 Call me; now;\\par\r\n}",
           "Call me; now;\r\n"},
          {"style sheet dropped", "{\\rtf1{\\stylesheet{\\s0 Normal;}{\\s1 heading 1;}}\\pard Text;}",
           "Text;"},
          {"skippable group without a semicolon dropped",
           "{\\rtf1\\ansi{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1\\pard\\f0\\fs20 Hi\\par}",
           "Hi\r\n"},
          {"document information dropped", "{\\rtf1{\\info{\\author Ann}{\\title Plan;}}\\pard Hello}",
           "Hello"},
          // Text after a group is text as it stands.
          {"blank after a group kept", "{\\rtf1\\ansi {\\b bold} text}", "bold text"},
          {"text right after a group kept", "{\\rtf1\\ansi {\\b bold}er}", "bolder"},
          {"semicolon right after a group", "{\\rtf1\\ansi {\\b Wait};\\par}", "Wait;\r\n"},
      },
      Rtf2Txt);
}

TEST(Rtf2TxtTest, StrReplaceAllDoesNotRescanReplacedText) {
  // The input holds four backslashes and an x; each pair is replaced once, and the backslash
  // inside an inserted replacement is not matched again.
  EXPECT_EQ(StrReplaceAll("\\\\\\\\x", "\\\\", "\\'5c"), "\\'5c\\'5cx");
  EXPECT_EQ(StrReplaceAll("aaa", "a", "aa"), "aaaaaa");  // would never end if rescanned
  // An empty pattern leaves the text unchanged instead of matching at every position.
  EXPECT_EQ(StrReplaceAll("abc", "", "x"), "abc");
}

// ---- UTF-8

TEST(Utf8Test, DecodeToWindows1252) {
  // Under the default code page 1252, a character with no byte there becomes '?', and the rows fix
  // how many '?' each kind of malformed input yields, from one for a truncated sequence to one per
  // byte for the overlong and surrogate rows.
  RunTable(
      {
          {"empty", "", ""},
          {"ascii", "abc", "abc"},
          {"two-byte", "caf\xC3\xA9", "caf\xE9"},
          {"euro, three bytes", "\xE2\x82\xAC 5", "\x80 5"},
          {"ellipsis", "\xE2\x80\xA6", "\x85"},
          {"oe ligature", "\xC5\x93", "\x9C"},
          {"Cyrillic not in the code page", "\xD0\x9F", "?"},
          {"four-byte character", "\xF0\x9F\x98\x80!", "?!"},
          {"invalid byte",
           "a\xFF"
           "b",
           "a?b"},
          {"lead without continuation", "\xC3(", "?("},
          {"truncated at end", "x\xE2\x82", "x?"},
          {"overlong", "\xC0\xAF", "??"},
          {"surrogate", "\xED\xA0\x80", "???"},
          {"NUL kept", B("a\0b"), B("a\0b")},
      },
      UTF8ToStr);
}

TEST(Utf8Test, DecodeToWindows1251) {
  // Held for the whole test, so every row decodes under 1251 and the default is restored
  // afterwards.
  CodePage cp(1251);
  RunTable(
      {
          {"Cyrillic word", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},
          {"yo and numero sign", "\xD0\x81\xE2\x84\x96", "\xA8\xB9"},
          {"euro", "\xE2\x82\xAC", "\x88"},
          {"Latin letter not in the code page", "\xC3\xA9", "?"},
      },
      UTF8ToStr);
}

TEST(Utf8Test, EncodeFromWindows1252) {
  RunTable(
      {
          {"empty", "", ""},
          {"ascii", "abc", "abc"},
          {"latin letter", "caf\xE9", "caf\xC3\xA9"},
          // Three-byte characters used to empty the whole text.
          {"euro and ellipsis", "Price: \x80 5\x85", "Price: \xE2\x82\xAC 5\xE2\x80\xA6"},
          {"only three-byte characters", "\x80\x80\x80\x80",
           "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
          {"undefined byte kept as C1 control", "\x81", "\xC2\x81"},
          {"NUL kept", B("a\0b"), B("a\0b")},
      },
      StrToUTF8);
}

TEST(Utf8Test, EncodeFromWindows1251) {
  CodePage cp(1251);
  RunTable(
      {
          {"Cyrillic word", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
          {"euro", "\x88", "\xE2\x82\xAC"},
      },
      StrToUTF8);
}

// All 256 byte values are encoded and decoded again in each page; the CodePage object lives in the
// loop body, so 1252 comes back after each pass, and both the strict and the smart decoder must
// return every byte unchanged.
TEST(Utf8Test, EveryByteSurvivesTheRoundTripInBothCodePages) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  for (uint32_t page : {1252u, 1251u}) {
    CodePage cp(page);
    const AnsiString utf8 = StrToUTF8(all);
    EXPECT_EQ(Hex(UTF8ToStr(utf8)), Hex(all)) << page;
    EXPECT_EQ(Hex(UTF8ToStrSmart(utf8)), Hex(all)) << page;
  }
}

TEST(Utf8Test, UnknownCodePageRefused) {
  // The refused page leaves the active page at the default 1252.
  EXPECT_FALSE(SetAnsiCodePage(65001));
  EXPECT_EQ(AnsiCodePage(), 1252u);
}

TEST(Utf8Test, SmartDecodeKeepsWhatIsNotUtf8) {
  // The smart decoder converts only complete, valid UTF-8 sequences and passes other bytes through
  // as ANSI text, except a sequence cut off at the very end, which is dropped.
  RunTable(
      {
          {"ascii, UTF-8 e acute and a lone 0xA9", "Hi \xC3\xA9 \xA9", "Hi \xE9 \xA9"},
          {"cut off at the end", "ab\xC3", "ab"},
          {"cut-off sequence after a good one", "\xE2\x82\xAC\xE2\x82", "\x80"},
          // A lead byte not followed by continuation bytes is ANSI text and
          // must not swallow what follows.
          {"stray lead before ascii",
           "\xC3"
           "abc",
           "\xC3"
           "abc"},
          {"ANSI e acute inside a word", "caf\xE9 ok", "caf\xE9 ok"},
          {"lead, one continuation, then ascii", "\xE2\x82x", "\xE2\x82x"},
          {"stray continuation bytes", "\x80\xBF", "\x80\xBF"},
          {"character not in the code page", "\xD0\x9F", "?"},
          {"four-byte character", "\xF0\x9F\x98\x80.", "?."},
      },
      UTF8ToStrSmart);
}

TEST(Utf8Test, SmartDecodeWindows1251MixedText) {
  CodePage cp(1251);
  // 0xCF and 0xF0 are Cyrillic letters here, not the start of UTF-8.
  EXPECT_EQ(Hex(UTF8ToStrSmart("\xCF\xF0 \xD0\x9F")), Hex("\xCF\xF0 \xCF"));
}

TEST(Utf8Test, HostileBytesNeverBreakTheConverters) {
  // A fixed seed gives every run the same inputs, so a failure can be reproduced.
  std::mt19937 rng(1234);
  const std::string alphabet = "\\{}' parfd;\r\nabc\x80\xBF\xC3\xE2\xF0\xF8\xFC\xFF\xA9";
  for (int round = 0; round < 2000; ++round) {
    // Odd rounds start with the rich-text header so Rtf2Txt goes past its header check; rounds not
    // divisible by 3 draw from an alphabet of markup characters and UTF-8 lead and continuation
    // bytes, the rest from all 256 values.
    std::string s = round % 2 ? "{\\rtf1" : "";
    const size_t n = rng() % 40;
    for (size_t i = 0; i < n; ++i) s += round % 3 ? alphabet[rng() % alphabet.size()] : char(rng() % 256);
    const AnsiString smart = UTF8ToStrSmart(s);
    // Neither decoder may make its input longer, and strict decoding must undo encoding for any
    // byte string; Rtf2Txt's result is not checked, only that the call returns.
    EXPECT_LE(smart.size(), s.size());
    EXPECT_LE(UTF8ToStr(s).size(), s.size());
    EXPECT_EQ(UTF8ToStr(StrToUTF8(s)), s);
    Rtf2Txt(s);
  }
}

// ---- XML, name=value

TEST(GetXMLEntryTest, Table) {
  struct X {
    const char* tag;
    const char* xml;
    const char* out;
  };
  // The rows pin that GetXMLEntry returns the text between the first opening tag and the next
  // closing tag, matched case-sensitively, that it returns empty when the opening tag is missing
  // or unclosed, and that entities are left undecoded.
  const X cases[] = {
      {"text", "<sms><text>Hi</text></sms>", "Hi"},
      {"text", "<sms></sms>", ""},
      {"text", "<text></text>", ""},
      {"text", "abcdefg</text>", ""},  // no opening tag: nothing, not a slice of the text
      {"text", "</text><text>Hi", ""},
      {"text", "<TEXT>Hi</TEXT>", ""},
      {"source", "<source>ICQ</source><source>x</source>", "ICQ"},
      {"text", "<text>a &amp; b</text>", "a &amp; b"},
      {"deliverable", "<ack><deliverable>Yes</deliverable></ack>", "Yes"},
  };
  for (const X& c : cases) EXPECT_EQ(GetXMLEntry(c.tag, c.xml), c.out) << c.tag << " in " << c.xml;
}

TEST(ExtractNameValueTest, Table) {
  struct L {
    const char* line;
    const char* name;
    const char* value;
  };
  // The name is what precedes the first '=' and the value all after it; with no '=' both come back
  // empty.
  const L cases[] = {
      {"111=Ann", "111", "Ann"}, {"no equals sign", "", ""},
      {"a=b=c", "a", "b=c"},     {"=v", "", "v"},
      {"k=", "k", ""},           {"", "", ""},
  };
  for (const L& c : cases) {
    EXPECT_EQ(ExtractName(c.line), c.name) << c.line;
    EXPECT_EQ(ExtractValue(c.line), c.value) << c.line;
  }
}

// ---- time texts

TEST(TimeTextTest, UtcTimeAndSmsStamp) {
  platform::FakeClock clock(1796501652000);  // 2026-12-05 20:14:12 UTC
  clock.SetLocalOffsetSeconds(3 * 3600);     // local time must not leak in
  // ScopedClock makes the helpers read the fake clock while it lives, so both texts must come from
  // UTC and ignore the three-hour offset set above.
  platform::ScopedClock use(clock);
  EXPECT_EQ(STime(), "20:14:12");
  EXPECT_EQ(GetSMSTime(), "05 Dec 2026 20:14:12 GMT");

  // Moving the wall clock to a year boundary checks that zero fields print with leading zeros and
  // that day, month and year roll over together.
  clock.SetWallClockMs(1798761600000);  // 2027-01-01 00:00:00 UTC
  EXPECT_EQ(STime(), "00:00:00");
  EXPECT_EQ(GetSMSTime(), "01 Jan 2027 00:00:00 GMT");
}

// ---- files

class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six Xs in place, so the template must be writable storage; a null
    // return ends the test before dir_ is set.
    std::string tmpl = (std::filesystem::temp_directory_path() / "voruduzitext-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // Removes the folder with everything a test made in it, subfolders included.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Binary mode keeps CRLF line ends exactly as written; a missing file reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::filesystem::path dir_;
};

TEST_F(FileHelpersTest, FileExistsOnlyForFiles) {
  std::ofstream(Path("a.txt")) << "x";
  std::filesystem::create_directory(Path("sub"));
  // Only a regular file counts: a folder, a missing name and the empty path all give false.
  EXPECT_TRUE(FileExists(Path("a.txt")));
  EXPECT_FALSE(FileExists(Path("sub")));
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(FileHelpersTest, FileSize) {
  std::ofstream(Path("five"), std::ios::binary) << "12345";
  // FileSize gives the byte count, creates a missing file empty and reports 0, and gives -1 for a
  // folder or for a path whose folder does not exist.
  EXPECT_EQ(FileSize(Path("five")), 5);

  EXPECT_EQ(FileSize(Path("new")), 0);  // a missing file is created empty
  EXPECT_TRUE(FileExists(Path("new")));

  std::filesystem::create_directory(Path("sub"));
  EXPECT_EQ(FileSize(Path("sub")), -1);
  EXPECT_EQ(FileSize(Path("nodir/file")), -1);
  EXPECT_FALSE(FileExists(Path("nodir/file")));
}

TEST_F(FileHelpersTest, LogTextAppendsLines) {
  const std::string log = Path("log.txt");
  // Each call appends one line ended by CRLF, an empty text included, and bytes above 0x7F are
  // written unchanged.
  LogText(log, "first");
  LogText(log, "");
  LogText(log, "third \xE9");
  EXPECT_EQ(Read(log), "first\r\n\r\nthird \xE9\r\n");

  LogText(Path("nodir/log.txt"), "lost");  // swallowed
  EXPECT_FALSE(FileExists(Path("nodir/log.txt")));
  // A folder given as the log name is left a folder, and no error escapes the call.
  std::filesystem::create_directory(Path("sub"));
  LogText(Path("sub"), "lost");
  EXPECT_TRUE(std::filesystem::is_directory(Path("sub")));
}

// ---- message box

TEST(ShowMessageTest, GoesThroughTheHookWithItsCaption) {
  std::vector<std::pair<std::string, std::string>> shown;
  // The hook receives the caption and the text; a number arrives as its decimal text, sign
  // included.
  SetMessageBoxHook(
      [&](const AnsiString& caption, const AnsiString& text) { shown.emplace_back(caption, text); });
  ShowMessage("Hello");
  ShowMessage(-42);
  // Clearing the hook before the checks sends the third message to the default output instead of
  // into shown, so exactly two entries are expected.
  SetMessageBoxHook(nullptr);
  ShowMessage("to stderr");  // the default must not need a hook
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], (std::pair<std::string, std::string>("Message", "Hello")));
  EXPECT_EQ(shown[1], (std::pair<std::string, std::string>("Message", "-42")));
}

}  // namespace
