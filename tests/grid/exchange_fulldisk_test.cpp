// The grid's saves on disks that fill up and on mounts that take nothing,
// each a small file system in a private mount namespace (tests/fullfs.h):
// what the user finds afterwards is a whole new file, or the old file byte
// for byte, nothing else in the folder, and an error that says why.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "tests/fullfs.h"
#include "tests/grid/exchangetest.h"
#include "tests/platform/savefail.h"

namespace {

namespace fs = std::filesystem;
using gridtest::Fixture;
using gridtest::ReadBytes;
using gridtest::TempDir;
using gridtest::WriteBytes;

// An environment variable set while this lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The message of whatever the call raises; "(no failure)" when nothing.
template <class F>
std::string FailureOf(F&& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no failure)";
}

// Rows of varied texts and numbers; 3000 rows of 12 make a workbook of a
// few hundred KiB.
void FillRows(Fixture& f, int rows, const char* tag) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < f.grid->ColCount(); ++c)
      f.grid->SetCells(
          c, r, c % 3 == 2 ? IntToStr(r * 12 + c) : AnsiString(tag) + " r" + IntToStr(r) + "c" + IntToStr(c));
}

// How many cells of the workbook's active sheet hold a value, and its last
// cell, as openpyxl reads them.
const char* const kCountCells = R"py(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
n = sum(1 for row in ws.iter_rows() for c in row if c.value is not None)
print(n, ascii(ws.cell(row=ws.max_row, column=ws.max_column).value))
)py";

const char* const kOldWorkbook = R"py(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active['A1'] = 'old'
wb.save(sys.argv[1])
)py";

// A workbook saved while the system's temporary folder is full goes whole
// into its own folder; one saved into a folder that fills up on the way is
// refused with the reason, and the old workbook stays byte for byte.
TEST(GridFullDisk, AWorkbookIsSavedWholeOrNotAtAll) {
  TempDir dir;  // goes after the mounts in it
  fullfs::PrivateMounts mounts;
  if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
  const std::string systemTemp = dir.File("systemtmp"), books = dir.File("books");
  fs::create_directories(systemTemp);
  fs::create_directories(books);
  ASSERT_TRUE(mounts.Tmpfs(systemTemp, 64 * 1024)) << mounts.Why();
  ASSERT_TRUE(mounts.Tmpfs(books, 8 << 20)) << mounts.Why();
  ASSERT_TRUE(fullfs::Fill(systemTemp));
  const ScopedEnv tmpdir("TMPDIR", systemTemp);

  const AnsiString book = books + "/b.xlsx";
  gridtest::RunPython(dir, kOldWorkbook, {book});
  Fixture f(12, 3000, 0, 0);
  FillRows(f, 3000, "saved");
  f.grid->SaveToXLS(book);
  EXPECT_EQ(gridtest::RunPython(dir, kCountCells, {book}), "36000 35999\n");
  EXPECT_EQ(savefail::Entries(books), std::vector<std::string>{"b.xlsx"});
  const AnsiString saved = ReadBytes(book);

  // The folder fills up while the workbook is made, early or late.
  for (const size_t leave : {size_t(0), size_t(64 * 1024), size_t(saved.size() / 2)}) {
    SCOPED_TRACE(std::to_string(leave) + " bytes left");
    ASSERT_TRUE(fullfs::Fill(books, leave));
    const auto before = savefail::Entries(books);
    Fixture g(12, 3000, 0, 0);
    FillRows(g, 3000, "lost");
    const std::string failure = FailureOf([&] { g.grid->SaveToXLS(book); });
    EXPECT_EQ(failure.rfind("Cannot write " + book + ": " + std::strerror(ENOSPC), 0), 0u) << failure;
    EXPECT_EQ(ReadBytes(book), saved);
    EXPECT_EQ(savefail::Entries(books), before);
    fs::remove(books + "/.filler");
  }
  EXPECT_EQ(gridtest::RunPython(dir, kCountCells, {book}), "36000 35999\n");
}

// Every save the system refuses says why, after the words it always had:
// a read-only mount, a folder that may not be written, a disk with no room
// for another file, a disk with no room for another byte.
TEST(GridFullDisk, ARefusedSaveSaysWhy) {
  TempDir dir;  // goes after the mounts in it
  fullfs::PrivateMounts mounts;
  if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
  enum TStage { kReadOnlyMount, kNoPermission, kNoFileLeft, kNoByteLeft };
  using TSave = std::function<void(TRirIrovevEdod*, const AnsiString&)>;
  const TSave csv = [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToCSV(n); };
  struct Case {
    const char* what;
    TStage stage;
    TSave save;
    bool workbook;  // the old file is a workbook
    std::function<std::string(const std::string& file)> expected;
  };
  const std::string full = std::strerror(ENOSPC);
  const Case cases[] = {
      {"CSV, read-only mount", kReadOnlyMount, csv, false,
       [](const std::string& n) { return "Cannot Create file " + n + ". " + std::strerror(EROFS); }},
      {"CSV, no permission", kNoPermission, csv, false,
       [](const std::string& n) { return "Cannot Create file " + n + ". " + std::strerror(EACCES); }},
      {"CSV, no room for a file", kNoFileLeft, csv, false,
       [&](const std::string& n) { return "Cannot Create file " + n + ". " + full; }},
      {"CSV appended, no room for a file", kNoFileLeft,
       [](TRirIrovevEdod* g, const AnsiString& n) { g->AppendToCSV(n); }, false,
       [&](const std::string& n) { return "Cannot Create file " + n + ". " + full; }},
      {"CSV, no room for a byte", kNoByteLeft, csv, false,
       [&](const std::string&) { return "I/O error " + std::to_string(ENOSPC) + ": " + full; }},
      {"own file, no room for a file", kNoFileLeft,
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToFile(n); }, false,
       [&](const std::string& n) { return "Cannot Create " + n + ". " + full; }},
      {"column widths, no room for a byte", kNoByteLeft,
       [](TRirIrovevEdod* g, const AnsiString& n) {
         g->ColumnSize()->SetLocation(clIniFile);
         g->ColumnSize()->SetKey(n);
         g->ColumnSize()->SetSection("Widths");
         g->SaveColSizes();
       },
       false,
       [&](const std::string& n) { return "Unable to write to " + n + ": Stream write error. " + full; }},
      {"document, no room for a byte", kNoByteLeft,
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToDOC(n); }, false,
       [&](const std::string& n) { return "Cannot write " + n + ": " + full; }},
      {"workbook, read-only mount", kReadOnlyMount,
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToXLS(n); }, true,
       [](const std::string& n) { return "Cannot create file \"" + n + "\". " + std::strerror(EROFS); }},
      {"workbook, no room for a file", kNoFileLeft,
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToXLS(n); }, true,
       [&](const std::string& n) { return "Cannot create file \"" + n + "\". " + full; }},
      {"sheet of a workbook, no room for a byte", kNoByteLeft,
       [](TRirIrovevEdod* g, const AnsiString& n) { g->SaveToXLSSheet(n, "Sheet"); }, true,
       [&](const std::string& n) { return "Cannot write " + n + ": " + full; }},
  };
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string here = dir.File(("case" + std::to_string(folder++)).c_str());
    fs::create_directories(here);
    if (c.stage == kNoFileLeft || c.stage == kNoByteLeft) {
      // The folder's own node and the old file are all the files it takes.
      ASSERT_TRUE(mounts.Tmpfs(here, 1 << 20, c.stage == kNoFileLeft ? 2 : 0)) << mounts.Why();
    }
    const std::string file = here + "/f";
    if (c.workbook)
      gridtest::RunPython(dir, kOldWorkbook, {file});
    else
      WriteBytes(file, "the old file\r\n");
    const AnsiString old = ReadBytes(file);
    if (c.stage == kReadOnlyMount) {
      ASSERT_TRUE(mounts.ReadOnly(here)) << mounts.Why();
    }
    if (c.stage == kNoByteLeft) {
      ASSERT_TRUE(fullfs::Fill(here));
    }
    const auto before = savefail::Entries(here);
    Fixture f(4, 40);
    FillRows(f, 40, "new");
    std::string failure;
    {
      std::optional<savefail::ReadOnlyFolder> locked;
      if (c.stage == kNoPermission) locked.emplace(here);
      failure = FailureOf([&] { c.save(f.grid, file); });
    }
    EXPECT_EQ(failure, c.expected(file));
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(savefail::Entries(here), before);
  }

  // A sheet saved into a name that is a folder.
  Fixture f(2, 2);
  EXPECT_EQ(FailureOf([&] { f.grid->SaveToXLSSheet(dir.path.string(), "Sheet"); }),
            "The file " + dir.path.string() + " was not found: " + std::strerror(EISDIR));
}

}  // namespace

namespace {

// The folder of the workbook fills up at every step of a page around what
// the save needs: each save either makes a whole workbook, or is refused
// with the reason and the old workbook stays byte for byte, nothing left.
TEST(GridFullDisk, AWorkbookSavedAtEveryStepOfAFillingDiskIsWholeOrRefusedWithTheReason) {
  TempDir dir;  // goes after the mounts in it
  fullfs::PrivateMounts mounts;
  if (!mounts.Ok()) GTEST_SKIP() << mounts.Why();
  const std::string books = dir.File("my books \"ü\"");
  fs::create_directories(books);
  ASSERT_TRUE(mounts.Tmpfs(books, 4 << 20)) << mounts.Why();
  const AnsiString book = books + "/b é \"q\".xlsx";
  gridtest::RunPython(dir, kOldWorkbook, {book});
  const AnsiString old = ReadBytes(book);
  const size_t room = fullfs::Free(books);
  Fixture f(12, 400, 0, 0);
  FillRows(f, 400, "saved");
  // The workbook's size; the save takes more on the way, for the parts
  // the writer keeps beside it until they are packed.
  f.grid->SaveToXLS(book + ".measure");
  const size_t size = room - fullfs::Free(books);
  fs::remove(books + "/" + fs::path(book.c_str()).filename().string() + ".measure");
  ASSERT_EQ(fullfs::Free(books), room);
  int saved = 0, refused = 0;
  for (size_t leave = 0; leave <= 8 * size && saved < 4; leave += 4096) {
    ASSERT_TRUE(fullfs::Fill(books, leave));
    SCOPED_TRACE(std::to_string(fullfs::Free(books)) + " bytes free");
    const auto before = savefail::Entries(books);
    const std::string failure = FailureOf([&] { f.grid->SaveToXLS(book); });
    if (failure == "(no failure)") {
      ++saved;
      EXPECT_EQ(gridtest::RunPython(dir, kCountCells, {book}), "4800 4799\n");
      WriteBytes(book, old);
    } else {
      ++refused;
      EXPECT_EQ(failure.rfind("Cannot write " + book + ": " + std::strerror(ENOSPC), 0), 0u) << failure;
      EXPECT_EQ(ReadBytes(book), old);
      EXPECT_EQ(savefail::Entries(books), before);
    }
    fs::remove(books + "/.filler");
  }
  EXPECT_GT(saved, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
