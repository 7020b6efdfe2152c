// Files saved whole or not at all: the old file stays byte for byte until
// the commit, whatever fails and wherever, and no temporary file is left.
#include "platform/core/atomicfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/core/textfile.h"
#include "tests/fullfs.h"
#include "tests/platform/savefail.h"

namespace {

namespace fs = std::filesystem;
using savefail::Bytes;
using savefail::Entries;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dirTemplate[] = "/tmp/atomicXXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir = dirTemplate;
  }
  void TearDown() override {
    ::chmod(dir.c_str(), 0700);
    fs::remove_all(dir);
  }
  AnsiString Path(const char* name) const { return (dir / name).string(); }
  void Put(const char* name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void Write(TStream& s, const std::string& bytes) {
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  fs::path dir;
};

const std::string kOld = "the old contents\r\n";

TEST_F(AtomicFile, TheTargetChangesAtTheCommitAndOnlyThen) {
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    fs::remove_all(dir / "f");
    if (exists) Put("f", kOld);
    {
      TAtomicFileStream s(Path("f"));
      Write(s, "new");
      // Written, not yet saved: the folder holds the old file and the temporary one.
      EXPECT_EQ(Entries(dir).size(), exists ? 2u : 1u);
      if (exists) {
        EXPECT_EQ(Bytes(dir / "f"), kOld);
      }
      s.Seek(0, soFromBeginning);
      Write(s, "N");
      s.Commit();
      EXPECT_EQ(Bytes(dir / "f"), "New");
      EXPECT_EQ(Entries(dir), (std::vector<std::string>{"f"}));
    }
    // A save that goes without its commit leaves the file as it was.
    for (int how = 0; how < 2; ++how) {
      TAtomicFile f(Path("f"));
      ASSERT_EQ(::write(f.Handle(), "lost", 4), 4);
      if (how == 1) f.Discard();
      EXPECT_FALSE(f.Committed());
    }
    EXPECT_EQ(Bytes(dir / "f"), "New");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"f"}));
  }
}

// Every way a save can fail, at its start, in its middle or at its end,
// leaves the old file byte for byte and nothing else in the folder.
TEST_F(AtomicFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  const std::string data(100000, 'n');
  // Each case stages its failure for as long as what it returns lives.
  struct Case {
    const char* what;
    std::function<std::shared_ptr<void>()> stage;
    bool atCreation;
  } cases[] = {
      {"read-only folder", [&] { return std::make_shared<savefail::ReadOnlyFolder>(dir); }, true},
      {"read-only file",
       [&] {
         ::chmod((dir / "f").c_str(), 0444);
         return std::make_shared<savefail::ScopedNoOverride>();
       },
       true},
      {"disk full at the start", [] { return std::make_shared<savefail::FileSizeLimit>(0); }, false},
      {"disk full in the middle", [] { return std::make_shared<savefail::FileSizeLimit>(50000); }, false},
      {"disk full at the end", [] { return std::make_shared<savefail::FileSizeLimit>(99999); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "f");
    Put("f", kOld);
    ::chmod((dir / "f").c_str(), 0644);
    {
      auto staged = c.stage();
      try {
        TAtomicFileStream s(Path("f"));
        EXPECT_FALSE(c.atCreation);
        for (size_t at = 0; at < data.size(); at += 10000) Write(s, data.substr(at, 10000));
        s.Commit();
        ADD_FAILURE() << "saved";
      } catch (const EFCreateError& e) {
        EXPECT_TRUE(c.atCreation) << e.Message();
        EXPECT_EQ(e.Message().rfind("Cannot create file \"" + Path("f") + "\". ", 0), 0u) << e.Message();
      } catch (const EWriteError& e) {
        EXPECT_FALSE(c.atCreation) << e.Message();
      }
    }
    ::chmod((dir / "f").c_str(), 0644);
    EXPECT_EQ(Bytes(dir / "f"), kOld);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"f"}));
  }

  // A folder, a device and a name with a zero byte are no files to replace.
  for (const AnsiString& name : {dir.string(), AnsiString("/dev/null"), AnsiString(Path("f") + '\0' + "x")}) {
    EXPECT_THROW(TAtomicFile f(name), EFCreateError) << name;
  }
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"f"}));
}

TEST_F(AtomicFile, TheNewFileTakesTheOldOnesPlacePermissionsAndLink) {
  Put("f", kOld);
  ::chmod((dir / "f").c_str(), 0640);
  fs::create_symlink("f", dir / "link");
  {
    TAtomicFileStream s(Path("link"));
    Write(s, "via link");
    s.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(Bytes(dir / "f"), "via link");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"f", "link"}));

  // A file made new is made as any other: 0666 less the umask.
  const mode_t mask = ::umask(022);
  {
    TAtomicFileStream s(Path("new"));
    s.Commit();
  }
  ::umask(mask);
  ASSERT_EQ(::stat((dir / "new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(info.st_size, 0);
}

// A save through a chain of links writes the file the chain ends at, as
// opening the name would, whether that file is there yet or not; every link
// on the way stays a link. A chain that never ends is refused.
TEST_F(AtomicFile, AChainOfLinksIsFollowedToItsEnd) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> links;  // made in this order
    const char* end;                                         // where the file must be
    bool exists;
  };
  const std::string abs = (dir / "real" / "abs").string();
  const Case cases[] = {
      {"relative links, each read in its own folder, to a new file",
       {{"t", "sub/l2"}, {"sub/l2", "../real/new"}},
       "real/new",
       false},
      {"a link in a subfolder to a name beside it",
       {{"t", "sub/l2"}, {"sub/l2", "inner"}},
       "sub/inner",
       false},
      {"an absolute link in the middle", {{"t", "sub/l2"}, {"sub/l2", abs}}, "real/abs", false},
      {"a link through a link to a folder, then upward",
       {{"t", "dl/l2"}, {"dl", "sub"}, {"sub/l2", "../real/up"}},
       "real/up",
       false},
      {"three links to a file that is there",
       {{"t", "sub/l2"}, {"sub/l2", "l3"}, {"sub/l3", "../real/old"}},
       "real/old",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "real");
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir / name);
    if (c.exists) Put(c.end, kOld);
    {
      TAtomicFileStream s(Path("t"));
      Write(s, "new contents");
      s.Commit();
    }
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
      EXPECT_EQ(fs::read_symlink(dir / name).string(), to) << name;
    }
    EXPECT_EQ(Bytes(dir / c.end), "new contents");
    EXPECT_EQ(Bytes(dir / "t"), "new contents");
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      files += !e.is_symlink() && e.is_regular_file();
    EXPECT_EQ(files, 1u);
  }

  // A loop of two links, and a chain longer than the system follows in one
  // lookup: refused as opening the name would be, nothing made.
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::create_symlink("b", dir / "a");
  fs::create_symlink("a", dir / "b");
  for (int i = 0; i < 41; ++i)
    fs::create_symlink("c" + std::to_string(i + 1), dir / ("c" + std::to_string(i)));
  for (const char* name : {"a", "c0"}) {
    SCOPED_TRACE(name);
    try {
      TAtomicFile f(Path(name));
      ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file \"" + Path(name) + "\". " + std::strerror(ELOOP));
    }
  }
  EXPECT_EQ(Entries(dir).size(), 43u);
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_TRUE(e.is_symlink()) << e.path();
  // The system's own bound agrees: the shorter chain of 40 links is saved through.
  fs::remove(dir / "c0");
  {
    TAtomicFileStream s(Path("c1"));
    Write(s, "end");
    s.Commit();
  }
  EXPECT_EQ(Bytes(dir / "c41"), "end");
}

// A chain that ends on another file system is saved there (the temporary
// file beside the file at the end, so that the rename can be made); one that
// ends in a read-only folder, or in a folder that is not there, is refused
// with the reason, the old file and every link as they were, nothing made.
TEST_F(AtomicFile, AChainOfLinksEndingElsewhereSavesThereOrSaysWhy) {
  fullfs::PrivateMounts mounts;
  if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
  fs::create_directories(dir / "other");
  fs::create_directories(dir / "locked");
  ASSERT_TRUE(mounts.Tmpfs((dir / "other").string(), 1 << 20)) << mounts.Why();
  Put("locked/old", kOld);
  ASSERT_TRUE(mounts.ReadOnly((dir / "locked").string())) << mounts.Why();
  const std::string gone = (dir / "nowhere" / "deeper" / "f").string();
  fs::create_symlink("other/l2", dir / "t");
  fs::create_symlink("../locked/old", dir / "other" / "l2");
  fs::create_symlink("locked/old", dir / "ro");
  fs::create_symlink(gone, dir / "dangling");
  struct Case {
    const char* name;
    int err;
  };
  for (const Case& c : {Case{"ro", EROFS}, Case{"dangling", ENOENT}}) {
    SCOPED_TRACE(c.name);
    const auto before = Entries(dir);
    try {
      TAtomicFileStream s(Path(c.name));
      Write(s, "new");
      s.Commit();
      ADD_FAILURE() << "saved";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file \"" + Path(c.name) + "\". " + std::strerror(c.err));
    }
    EXPECT_EQ(Entries(dir), before);
    EXPECT_EQ(Bytes(dir / "locked" / "old"), kOld);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
  }
  // Through a link on this disk to a link on the other disk to a new file there.
  fs::remove(dir / "other" / "l2");
  fs::create_symlink("new", dir / "other" / "l2");
  {
    TAtomicFileStream s(Path("t"));
    Write(s, "new contents");
    s.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "t"));
  EXPECT_TRUE(fs::is_symlink(dir / "other" / "l2"));
  EXPECT_EQ(Bytes(dir / "other" / "new"), "new contents");
  EXPECT_EQ(Entries(dir / "other"), (std::vector<std::string>{"l2", "new"}));
}

// A writer that opens files by name itself writes the temporary file in place.
TEST_F(AtomicFile, WritersByNameWriteTheTemporaryFile) {
  Put("f", kOld);
  TAtomicFile f(Path("f"));
  EXPECT_EQ(fs::path(f.TempName()).parent_path(), dir);
  FILE* out = std::fopen(f.TempName().c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("by name", out);
  std::fclose(out);
  EXPECT_EQ(Bytes(dir / "f"), kOld);
  f.Commit();
  EXPECT_TRUE(f.Committed());
  EXPECT_EQ(Bytes(dir / "f"), "by name");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"f"}));
}

// A process killed in the middle of a large save, through a stream or a
// text file: the target holds the old file or the new one, whole, never a
// mix of the two.
TEST_F(AtomicFile, AProcessKilledMidSaveLeavesTheOldOrTheNewFileWhole) {
  const std::string line(1000, 'N');
  const int lines = 4000;
  std::string fresh;
  for (int i = 0; i < lines; ++i) fresh += line + "\r\n";
  for (bool text : {false, true})
    for (bool blocked : {true, false}) {
      SCOPED_TRACE(std::string(text ? "text file" : "stream") +
                   (blocked ? ", killed while held" : ", killed at once"));
      Put("f", kOld);
      int ready[2], hold[2];
      ASSERT_EQ(::pipe(ready), 0);
      ASSERT_EQ(::pipe(hold), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Saves the new contents over and over; says when the first save is
        // half written, and, when held, waits there to be killed.
        ::close(ready[0]);
        ::close(hold[1]);
        auto half = [&](int round) {
          if (round > 0) return;
          (void)!::write(ready[1], "m", 1);
          char c;
          if (blocked) (void)!::read(hold[0], &c, 1);
        };
        for (int round = 0;; ++round) {
          if (text) {
            TTextFile f;
            if (!f.Rewrite(Path("f"))) ::_exit(1);
            for (int i = 0; i < lines; ++i) {
              if (i == lines / 2) half(round);
              f.WriteLn(line);
            }
            f.Close();
          } else {
            TAtomicFileStream s(Path("f"));
            const int32_t n = static_cast<int32_t>(fresh.size() / 2);
            s.WriteBuffer(fresh.data(), n);
            half(round);
            s.WriteBuffer(fresh.data() + n, static_cast<int32_t>(fresh.size()) - n);
            s.Commit();
          }
        }
      }
      ::close(ready[1]);
      ::close(hold[0]);
      char c = 0;
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status));
      ::close(ready[0]);
      ::close(hold[1]);
      const std::string now = Bytes(dir / "f");
      if (blocked) {
        EXPECT_EQ(now, kOld);
      } else {
        EXPECT_TRUE(now == kOld || now == fresh) << now.size() << " bytes";
      }
    }
}

}  // namespace
