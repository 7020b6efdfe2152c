// INI files and the registry's INI face: values read back as written, files
// written by hand read as people write them, and what a file cannot hold
// refused instead of corrupting it.
#include "platform/core/inifiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/registry.h"
#include "tests/fullfs.h"

namespace {

// Each test gets a new folder from mkdtemp, and TearDown removes it with all it holds, so no file
// from one test reaches another; Path joins a name onto that folder.
class IniFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the template must be a writable array and not a
    // string literal.
    char dirTemplate[] = "/tmp/iniXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir = dirTemplate;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  AnsiString Path(const char* name) const { return (dir / name).string(); }
  void WriteFile(const char* name, const std::string& text) {
    // Binary mode keeps the bytes as given, so a "\r\n" stays two bytes; later tests compare files
    // byte for byte.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string ReadFile(const char* name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

// The inner block ends the writing object before a new one opens the same path, so the reads below
// come from the file and not from the first object's memory.
TEST_F(IniFiles, ValuesReadBackThroughANewObject) {
  {
    TIniFile ini(Path("a.ini"));
    ini.WriteString("Main", "Name", "Ada");
    ini.WriteInteger("Main", "Count", -42);
    ini.WriteBool("Main", "On", true);
    ini.WriteString("Main", "Spaced", "  two sides  ");
    ini.WriteString("Main", "Quoted", "\"already\"");
    ini.WriteString("Other", "x", "1");
  }
  TIniFile ini(Path("a.ini"));
  EXPECT_EQ(ini.ReadString("main", "NAME", ""), "Ada") << "names compare without case";
  EXPECT_EQ(ini.ReadInteger("Main", "Count", 0), -42);
  EXPECT_TRUE(ini.ReadBool("Main", "On", false));
  EXPECT_EQ(ini.ReadString("Main", "Spaced", ""), "  two sides  ");
  EXPECT_EQ(ini.ReadString("Main", "Quoted", ""), "\"already\"");
  EXPECT_EQ(ini.ReadString("Main", "Missing", "dflt"), "dflt");
  TStringList sections, idents;
  ini.ReadSections(&sections);
  // Sections and idents list in the order they were first written.
  EXPECT_EQ(sections.CommaText(), "Main,Other");
  ini.ReadSection("Main", &idents);
  EXPECT_EQ(idents.CommaText(), "Name,Count,On,Spaced,Quoted");
  ini.DeleteKey("Main", "Count");
  ini.EraseSection("Other");
  // The delete and the erase are made through `ini` and checked through a new object, so both
  // reach the file before they return.
  TIniFile again(Path("a.ini"));
  EXPECT_FALSE(again.ValueExists("Main", "Count"));
  EXPECT_FALSE(again.SectionExists("Other"));
}

TEST_F(IniFiles, HandWrittenFilesKeepTheirCommentsAndOrder) {
  // The hand-written text holds a comment line, blanks around a name and a value, hex in both the
  // $ and the 0x form, trailing letters, an empty value, a line with no '=', and a second [Main]
  // header.
  WriteFile("h.ini",
            "; settings\n[Main]\n  Width = 12 \nHex=$1F\nHexC=0x80000005\nBad=12abc\nEmpty=\nnoequals\n\n"
            "[Main]\nLater=1\n");
  TIniFile ini(Path("h.ini"));
  EXPECT_EQ(ini.ReadInteger("Main", "Width", 0), 12);
  EXPECT_EQ(ini.ReadInteger("Main", "Hex", 0), 31);
  // 0x80000005 is above the int32 maximum, and it reads back as that bit pattern taken as a
  // negative int32 rather than as the default.
  EXPECT_EQ(ini.ReadInteger("Main", "HexC", 0), static_cast<int32_t>(0x80000005u));
  EXPECT_EQ(ini.ReadInteger("Main", "Bad", 7), 7) << "no number reads as the default";
  EXPECT_EQ(ini.ReadInteger("Main", "Empty", 7), 7);
  EXPECT_FALSE(ini.ReadBool("Main", "Bad", false));
  EXPECT_EQ(ini.ReadInteger("Main", "Later", 0), 1) << "a section named twice reads as one";
  ini.WriteInteger("Main", "Width", 13);
  ini.WriteString("Main", "New", "v");
  // The raw file is read after the writes: Width=13 coming before Hex=$1F shows that a changed
  // value is rewritten in its old place, not appended.
  const std::string text = ReadFile("h.ini");
  EXPECT_NE(text.find("; settings"), std::string::npos);
  EXPECT_NE(text.find("Width=13"), std::string::npos);
  EXPECT_NE(text.find("noequals"), std::string::npos);
  EXPECT_LT(text.find("Width=13"), text.find("Hex=$1F"));
}

TEST_F(IniFiles, WhatALineCannotHoldIsRefused) {
  TIniFile ini(Path("r.ini"));
  ini.WriteString("S", "Kept", "yes");
  // A value holding a line break would start a new line that reads back as the [Injected] header.
  EXPECT_THROW(ini.WriteString("S", "Two", "a\r\n[Injected]"), EIniFileException);
  // An '=' would split the ident, a ']' would end the header early, and an empty section or an
  // ident of blanks alone would read back as no name.
  EXPECT_THROW(ini.WriteString("S", "a=b", "x"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S]", "a", "x"), EIniFileException);
  EXPECT_THROW(ini.WriteString("", "a", "x"), EIniFileException);
  EXPECT_THROW(ini.WriteString("S", " ", "x"), EIniFileException);
  // An ident that would read back as a section header or a comment.
  for (const char* ident : {"[Injected]", " [x", ";note", "#note"})
    EXPECT_THROW(ini.WriteString("S", ident, "x"), EIniFileException) << ident;
  TIniFile again(Path("r.ini"));
  TStringList sections;
  again.ReadSections(&sections);
  EXPECT_EQ(sections.CommaText(), "S");
  EXPECT_EQ(again.ReadString("S", "Kept", ""), "yes");
}

TEST_F(IniFiles, NamesWithBlanksAtTheirEndsFindTheirValuesAgain) {
  // The file keeps no blanks around a name, so a name is the same with or without them.
  {
    TIniFile ini(Path("b.ini"));
    // " Main " and "Main" name one section and " Name " and "Name" one ident, so the second write
    // replaces "1" with "2".
    ini.WriteString(" Main ", " Name ", "1");
    ini.WriteString("Main", "Name", "2");
    // Tabs are trimmed like spaces, so the value is found under "Tab" and "Key".
    ini.WriteString("Tab\t", "\tKey", "3");
  }
  TIniFile ini(Path("b.ini"));
  for (const char* section : {"Main", " Main "})
    for (const char* ident : {"Name", " Name "})
      EXPECT_EQ(ini.ReadString(section, ident, ""), "2") << '[' << section << "] [" << ident << ']';
  EXPECT_EQ(ini.ReadString("Tab", "Key", ""), "3");
  TStringList sections, idents;
  ini.ReadSections(&sections);
  EXPECT_EQ(sections.CommaText(), "Main,Tab");
  ini.ReadSection(" Main", &idents);
  EXPECT_EQ(idents.CommaText(), "Name");
}

TEST_F(IniFiles, NumbersWithAStraySignReadAsTheDefault) {
  // A to F put a second sign, or a sign after $ or 0x, or a space after the sign; G and H put a
  // single sign before the hex prefix, which is taken: -$10 is -16 and +0x10 is 16.
  WriteFile("n.ini", "[N]\nA=--5\nB=-+5\nC=$-5\nD=0x-5\nE=--9223372036854775808\nF=- 5\nG=-$10\nH=+0x10\n");
  TIniFile ini(Path("n.ini"));
  for (const char* ident : {"A", "B", "C", "D", "E", "F"})
    EXPECT_EQ(ini.ReadInteger("N", ident, 7), 7) << ident;
  EXPECT_EQ(ini.ReadInteger("N", "G", 0), -16);
  EXPECT_EQ(ini.ReadInteger("N", "H", 0), 16);
}

TEST_F(IniFiles, ARewriteKeepsTheFilesPermissions) {
  WriteFile("p.ini", "[S]\nPassword=x\n");
  const auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(Path("p.ini"), ownerOnly);
  TIniFile ini(Path("p.ini"));
  ini.WriteString("S", "Password", "y");
  EXPECT_EQ(std::filesystem::status(Path("p.ini")).permissions(), ownerOnly);
  EXPECT_EQ(TIniFile(Path("p.ini")).ReadString("S", "Password", ""), "y");
}

TEST_F(IniFiles, AStoreReachedThroughALinkIsWrittenWhereTheLinkPoints) {
  std::filesystem::create_directory(dir / "real");
  WriteFile("real/store.ini", "[S]\nA=1\n");
  std::filesystem::create_symlink(dir / "real/store.ini", dir / "link.ini");
  TIniFile ini(Path("link.ini"));
  ini.WriteString("S", "A", "2");
  // The link must still be a link after the write, and the value must reach the target it points
  // to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(TIniFile(Path("real/store.ini")).ReadString("S", "A", ""), "2");
  EXPECT_EQ(TIniFile(Path("link.ini")).ReadString("S", "A", ""), "2");
}

TEST_F(IniFiles, ANameThatIsNoFileReadsAsAnEmptyStore) {
  // A pipe would wait for a writer that never comes; a folder holds no lines.
  ASSERT_EQ(::mkfifo(Path("pipe.ini").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.ini");
  // Both names read as the default, with no wait and no error.
  for (const char* name : {"pipe.ini", "folder.ini"}) {
    TIniFile ini(Path(name));
    EXPECT_EQ(ini.ReadString("S", "a", "d"), "d") << name;
  }
}

TEST_F(IniFiles, AFileThatCannotBeWrittenRaises) {
  // The parent folders do not exist: a read falls back to its default, while a write must raise.
  TIniFile ini(Path("no/such/dir/x.ini"));
  EXPECT_EQ(ini.ReadString("S", "a", "d"), "d");
  EXPECT_THROW(ini.WriteString("S", "a", "1"), EIniFileException);
}

// A memory store writes nothing until UpdateFile, which writes every change
// at once; one dropped without it leaves the file as it was.
TEST_F(IniFiles, AMemoryStoreWritesAllItsChangesAtUpdateFileOrNone) {
  WriteFile("m.ini", "[S]\r\nold=1\r\n");
  {
    TMemIniFile ini(Path("m.ini"));
    ini.WriteInteger("S", "a", 2);
    ini.WriteString("T", "b", "x");
    ini.DeleteKey("S", "old");
    EXPECT_EQ(ini.ReadInteger("S", "a", 0), 2);
    // While the memory store is open, its changes, the delete included, have not reached the file.
    EXPECT_EQ(ReadFile("m.ini"), "[S]\r\nold=1\r\n");
  }
  // Dropping the store without UpdateFile leaves the file as it was.
  EXPECT_EQ(ReadFile("m.ini"), "[S]\r\nold=1\r\n");
  TMemIniFile ini(Path("m.ini"));
  ini.WriteInteger("S", "a", 2);
  ini.UpdateFile();
  EXPECT_EQ(ReadFile("m.ini"), "[S]\r\nold=1\r\na=2\r\n");
  // The folder holds one entry after UpdateFile, so no extra file is left beside the store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            1);
}

// A store written on a full disk or onto a read-only mount raises with the
// reason, the old file byte for byte and nothing else left in the folder.
TEST_F(IniFiles, AStoreThatCannotBeWrittenOnAFullOrReadOnlyDiskSaysWhyAndKeepsTheOldFile) {
  fullfs::PrivateMounts mounts;
  // The private mounts may be refused, and then the test is skipped with the reason instead of
  // failing.
  if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
  const std::string full = (dir / "full").string(), locked = (dir / "locked").string();
  std::filesystem::create_directories(full);
  std::filesystem::create_directories(locked);
  // A tmpfs of 1 << 20 bytes, which is 1 MiB.
  ASSERT_TRUE(mounts.Tmpfs(full, 1 << 20)) << mounts.Why();
  // The old file, about 2000 bytes, is written before the disk is filled and the mount made
  // read-only, so it exists; the 8000-byte new value then has no room.
  const std::string old = "[S]\r\nold=" + std::string(2000, 'o') + "\r\n";
  for (const std::string& folder : {full, locked}) std::ofstream(folder + "/s.ini", std::ios::binary) << old;
  ASSERT_TRUE(fullfs::Fill(full));
  ASSERT_TRUE(mounts.ReadOnly(locked)) << mounts.Why();
  struct Case {
    const char* what;
    std::string file;
    bool memory;  // a memory store written at UpdateFile
    std::string reason;
  };
  // A full disk fails while writing; a read-only mount fails earlier, at creating the file, each
  // with its strerror text.
  const std::string noRoom = std::string("Stream write error. ") + std::strerror(ENOSPC);
  const Case cases[] = {
      {"written through, full disk", full + "/s.ini", false, noRoom},
      {"memory store, full disk", full + "/s.ini", true, noRoom},
      {"written through, read-only mount", locked + "/s.ini", false,
       "Cannot create file \"" + locked + "/s.ini\". " + std::strerror(EROFS)},
      {"memory store, read-only mount", locked + "/s.ini", true,
       "Cannot create file \"" + locked + "/s.ini\". " + std::strerror(EROFS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = std::filesystem::path(c.file).parent_path().string();
    try {
      if (c.memory) {
        TMemIniFile ini(c.file);
        ini.WriteString("S", "new", std::string(8000, 'n'));
        ini.UpdateFile();
      } else {
        TIniFile ini(c.file);
        ini.WriteString("S", "new", std::string(8000, 'n'));
      }
      // Reached only if nothing raised, that is, if the store was saved.
      ADD_FAILURE() << "saved";
    } catch (const EIniFileException& e) {
      // The message names the file, then the reason.
      EXPECT_EQ(e.Message(), "Unable to write to " + c.file + ": " + c.reason);
    }
    std::ifstream in(c.file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), old);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      entries += e.path().filename() != ".filler";
    EXPECT_EQ(entries, 1u);
  }
}

TEST_F(IniFiles, RegistryKeysAreFilesUnderTheConfigDirectory) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  {
    TRegistryIniFile key("Software\\Maker\\Program");
    key.WriteInteger("Grid", "Col0", 64);
  }
  // Backslashes and slashes split a key the same way, so this names the key written above.
  TRegistryIniFile same("Software/Maker/Program");
  EXPECT_EQ(same.ReadInteger("Grid", "Col0", -1), 64);
  EXPECT_TRUE(std::filesystem::exists(dir / "vexregistry/Software/Maker/Program.ini"));
  // A key can name no place outside the tree.
  EXPECT_THROW(TRegistryIniFile("Software\\..\\..\\etc"), EIniFileException);
  EXPECT_THROW(TRegistryIniFile("\\\\"), EIniFileException);
  TRegistryIniFile odd("Soft:ware\\a*b");
  odd.WriteString("S", "v", "1");
  // ':' and '*' are written as % and their two hex digits, giving %3A and %2A.
  EXPECT_TRUE(std::filesystem::exists(dir / "vexregistry/Soft%3Aware/a%2Ab.ini"));
  if (old) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
