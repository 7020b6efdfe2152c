// Opening: initialiser and joiners, every failure's class and message, the
// dirty flag and close, the application's database class, and the error
// handler's table of classes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine270/vexla.h"
#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

// The file is closed after one commit, so its dirty flag (the word at offset 8) is clear. It holds
// the test table with one row of value 42.
std::string MakeDatabase(const TempDir& dir, const DbName& name, const char* file = "db.odb") {
  std::string path = dir.file(file);
  dbDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  EXPECT_TRUE(db.open(name.c_str(), path.c_str()));
  db.beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t t = CreateTestTable(db);
  InsertTestRow(db, t, 42, 0);
  db.commit();
  db.close();
  return path;
}

// The test table as a read transaction of `db` finds it.
TableCheck Read(dbDatabase& db) {
  // The check runs inside a shared transaction, so any open waits for writers to finish.
  db.beginTransaction(dbDatabase::dbSharedLock);
  TableCheck c = CheckDatabase(db);
  db.commit();
  EXPECT_EQ(c.problem, "");
  return c;
}

struct OpenFailure {
  const char* what;
  dbDatabase::dbAccessType access;
  // Prepares the file; returns its path.
  std::string (*prepare)(const TempDir&, const DbName&);
  // Expected as a prefix: a reason from the system may follow it.
  const char* message;
};

const OpenFailure kFailures[] = {
    {"never initialised, read only", dbDatabase::dbReadOnly,
     [](const TempDir& d, const DbName&) {
       std::string p = d.file("zeros.odb");
       // The comma expression first creates an empty file, then yields its path; resize_file then
       // makes it 1 MiB of zero bytes.
       std::filesystem::resize_file((std::ofstream(p), p), 1 << 20);
       return p;
     },
     "Can not open uninitialized file in read only mode"},
    {"never initialised, concurrent read", dbDatabase::dbConcurrentRead,
     [](const TempDir& d, const DbName&) {
       std::string p = d.file("zeros.odb");
       std::filesystem::resize_file((std::ofstream(p), p), 1 << 20);
       return p;
     },
     "Can not open uninitialized file in read only mode"},
    {"dirty, read only", dbDatabase::dbReadOnly,
     [](const TempDir& d, const DbName& n) {
       std::string p = MakeDatabase(d, n);
       // The word at offset 8 is the dirty flag, so this clean file now looks as if it is still in
       // use.
       WriteWord(p, 8, 1);
       return p;
     },
     "Can not open dirty file in read only moode"},
    {"length changed outside the engine", dbDatabase::dbReadWrite,
     [](const TempDir& d, const DbName& n) {
       std::string p = MakeDatabase(d, n);
       // Grows the file by one page, so it no longer matches the size recorded in the header.
       std::filesystem::resize_file(p, std::filesystem::file_size(p) + 4096);
       return p;
     },
     "Database file was corrupted: file size in header differs from actual file size"},
    {"root index 2", dbDatabase::dbReadWrite,
     [](const TempDir& d, const DbName& n) {
       std::string p = MakeDatabase(d, n);
       // The word at offset 4 selects the current root, which is 0 or 1; 2 is out of range.
       WriteWord(p, 4, 2);
       return p;
     },
     "Database file was corrupted: invalid root index"},
    {"directory missing", dbDatabase::dbReadWrite,
     [](const TempDir& d, const DbName&) { return d.file("no/such/dir/x.odb"); },
     "Failed to create database file: No such file or directory"},
    {"file missing, read only", dbDatabase::dbReadOnly,
     [](const TempDir& d, const DbName&) { return d.file("absent.odb"); },
     "Failed to create database file: No such file or directory"},
};

// Opens the file expecting it refused with one class 4 error carrying
// `message`; returns what the open printed.
std::string ExpectOpenRefused(dbDatabase::dbAccessType access, const DbName& name, const std::string& path,
                              const std::string& message) {
  dbDatabase db(access, 0, dbDefaultExtensionQuantum, 0);
  // Errors are captured as well as printed, so both the handler's view and stderr can be checked.
  CaptureErrors(db);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db.open(name.c_str(), path.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(db.isOpen());
  // Exactly one report is expected: a refused open must not raise a second error.
  EXPECT_EQ(CapturedErrors().size(), 1u);
  if (!CapturedErrors().empty()) {
    EXPECT_EQ(CapturedErrors()[0].cls, dbDatabase::DatabaseOpenError);
    // The message, and where a call of the system failed, its reason after it.
    const std::string& got = CapturedErrors()[0].msg;
    EXPECT_EQ(got.substr(0, message.size()), message);
    // For example, a message of "Failed to create database file" may be followed by ": No such
    // file or directory", and nothing else is accepted after it.
    if (got.size() > message.size()) {
      EXPECT_EQ(got.substr(message.size(), 2), ": ") << got;
    }
  }
  return err;
}

TEST(Open, EveryFailureReachesTheHandlerWithClass4AndItsMessage) {
  for (const OpenFailure& f : kFailures) {
    SCOPED_TRACE(f.what);
    TempDir dir;
    DbName name;
    std::string path = f.prepare(dir, name);
    std::string err = ExpectOpenRefused(f.access, name, path, f.message);
    // The printed text ends with a newline right after the expected message.
    EXPECT_NE(err.find(std::string(f.message) + "\n"), std::string::npos) << err;
    // A failed open leaves nothing behind that stops the next one.
    if (std::string(f.what) == "root index 2") {
      // Puts the root index back to 0 and reopens: a failed open must leave no shared state that
      // blocks the next one.
      WriteWord(path, 4, 0);
      dbDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
      EXPECT_TRUE(db.open(name.c_str(), path.c_str()));
    }
  }
}

// A file whose header or object index is damaged where the engine takes
// them without further checks (the roots' index areas and counts, the bitmap
// pages, the Metatable) is refused when it is opened, clean or dirty, and
// nothing is written to it; once mended, it opens as before. The place and
// size of each object and the chain of free ids are checked at open only in
// a dirty file (its recovery passes over every entry anyway); in a clean one
// a damaged object or chain is reported where a write first reaches it.
TEST(Open, ADamagedRootIsRefusedAndTheFileLeftAsItWas) {
  TempDir dir;
  DbName name;
  const std::string path = dir.file("db.odb");
  oid_t table = 0, freed = 0, kept = 0;
  {
    dbDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    table = CreateTestTable(db);
    kept = InsertTestRow(db, table, 42, 0);
    freed = InsertTestRow(db, table, 7, 0);
    db.commit();
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    RemoveTestRow(db, table, freed);  // a free id on the chain
    db.commit();
    db.close();
  }
  // Header words: 0 is the file size, 1 the current root, 2 the dirty flag, 3 (offset 12) the
  // initialisation flag, and from word 4 two roots of six words each.
  const std::vector<uint32_t> h = ReadWords(path, 0, 18);
  const uint32_t fileSize = h[0];
  const int c = int(h[1]);
  // The file was closed clean; the dirty variants set the flag themselves.
  ASSERT_EQ(h[2], 0u);
  // Offsets of the words of root `r` and of an entry of the committed index.
  auto rootWord = [](int r, int field) { return size_t(4 + 6 * r + field) * 4; };
  enum { kIndex, kShadow, kSize, kShadowSize, kUsed, kFree };
  // Entries are offs_t values with marker bits, indexed by id from the start of the root's index
  // area.
  auto entryAt = [&](oid_t id) { return size_t(h[4 + 6 * c + kIndex]) + id * sizeof(offs_t); };
  auto workingEntryAt = [&](oid_t id) { return size_t(h[4 + 6 * (1 - c) + kIndex]) + id * sizeof(offs_t); };
  const uint32_t used = h[4 + 6 * c + kUsed];
  ASSERT_EQ(h[4 + 6 * c + kFree], freed);
  uint32_t bitmapPages = 0;
  while ((ReadWords(path, entryAt(dbBitmapId + bitmapPages), 1)[0] & dbFreeHandleMarker) == 0) bitmapPages++;
  ASSERT_GE(bitmapPages, 1u);
  // Raw entries, marker bits included, from which the damaged values are built.
  const uint32_t firstBitmap = ReadWords(path, entryAt(dbBitmapId), 1)[0];
  const uint32_t keptAt = ReadWords(path, entryAt(kept), 1)[0];

  const char* const kOutside = "Database file was corrupted: object index outside the file";
  const char* const kOverlap = "Database file was corrupted: object index areas overlap";
  const char* const kCount = "Database file was corrupted: invalid number of objects";
  const char* const kFreeList = "Database file was corrupted: invalid list of free objects";
  const char* const kBitmap = "Database file was corrupted: invalid allocation bitmap";
  const char* const kMeta = "Database file was corrupted: invalid Metatable";
  const char* const kObject = "Database file was corrupted: object outside the file";
  // kAtOpen cases are refused even when the file is clean. kByAWrite damage is reported by
  // put(kept), and kByInserts damage by inserts that take ids from the free chain.
  enum Reached { kAtOpen, kByAWrite, kByInserts };
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> words;  // {offset, value} written into the file
    const char* message;
    Reached reached = kAtOpen;  // in a clean file
  } cases[] = {
      {"the committed index past the end of the file", {{rootWord(c, kIndex), fileSize}}, kOutside},
      {"the committed index running past the end", {{rootWord(c, kSize), 0x40000000}}, kOutside},
      {"the committed index in the header's page", {{rootWord(c, kIndex), 0}}, kOutside},
      {"a misaligned working index", {{rootWord(1 - c, kIndex), h[4 + 6 * (1 - c)] + 4}}, kOutside},
      {"a shadow area past the end of the file", {{rootWord(c, kShadow), fileSize - 4096}}, kOutside},
      {"index and shadow areas overlapping", {{rootWord(c, kShadow), h[4 + 6 * c] + 64}}, kOverlap},
      {"more ids in use than the index holds", {{rootWord(c, kUsed), h[4 + 6 * c + kSize] + 1}}, kCount},
      {"fewer ids in use than the engine's own", {{rootWord(c, kUsed), 100}}, kCount},
      {"a free list starting at an id in use", {{rootWord(c, kFree), kept}}, kFreeList},
      {"a free list starting past the ids in use", {{rootWord(c, kFree), used}}, kFreeList},
      {"a free list in a circle", {{entryAt(freed), dbFreeHandleMarker | freed}}, kFreeList},
      {"a free list leading to an id in use", {{entryAt(freed), dbFreeHandleMarker | table}}, kFreeList},
      {"no bitmap page", {{entryAt(dbBitmapId), dbFreeHandleMarker}}, kBitmap},
      {"a bitmap page past the end of the file",
       {{entryAt(dbBitmapId), fileSize | dbPageObjectMarker}},
       kBitmap},
      {"a bitmap page that is a record",
       {{entryAt(dbBitmapId), firstBitmap & ~dbInternalObjectMarker}},
       kBitmap},
      {"a misaligned bitmap page", {{entryAt(dbBitmapId), firstBitmap + 16}}, kBitmap},
      {"an id in use after the bitmap pages",
       {{entryAt(dbBitmapId + bitmapPages + 1), firstBitmap}},
       kBitmap},
      {"the Metatable a free id", {{entryAt(dbMetaTableId), dbFreeHandleMarker}}, kMeta},
      {"the Metatable past the end of the file", {{entryAt(dbMetaTableId), fileSize - 16}}, kMeta},
      {"the Metatable an internal object", {{entryAt(dbMetaTableId), firstBitmap}}, kMeta},
      {"a record past the end of the file", {{entryAt(kept), fileSize}}, kObject},
      {"a misaligned record", {{entryAt(kept), keptAt + 8}}, kObject},
      {"an object of no kind", {{entryAt(kept), keptAt | dbInternalObjectMarker}}, kObject},
      // The same damage in both roots' indices: a clean file opens, and the
      // damage is found where it is reached.
      {"a record past the end of the file, in both indices",
       {{entryAt(kept), fileSize}, {workingEntryAt(kept), fileSize}},
       kObject,
       kByAWrite},
      {"a misaligned record, in both indices",
       {{entryAt(kept), keptAt + 8}, {workingEntryAt(kept), keptAt + 8}},
       kObject,
       kByAWrite},
      {"an object of no kind, in both indices",
       {{entryAt(kept), keptAt | dbInternalObjectMarker},
        {workingEntryAt(kept), keptAt | dbInternalObjectMarker}},
       kObject,
       kByAWrite},
      {"a record running past the end of the file", {{keptAt, fileSize}}, kObject, kByAWrite},
      {"a record shorter than its header", {{keptAt, 4}}, kObject, kByAWrite},
      {"a free list starting at an id in use, in both roots",
       {{rootWord(c, kFree), kept}, {rootWord(1 - c, kFree), kept}},
       kFreeList,
       kByInserts},
      {"a free list in a circle, in both indices",
       {{entryAt(freed), dbFreeHandleMarker | freed}, {workingEntryAt(freed), dbFreeHandleMarker | freed}},
       kFreeList,
       kByInserts},
      {"a free list leading to an id in use, in both indices",
       {{entryAt(freed), dbFreeHandleMarker | table}, {workingEntryAt(freed), dbFreeHandleMarker | table}},
       kFreeList,
       kByInserts},
      {"a dirty file with a damaged committed root", {{8, 1}, {rootWord(c, kUsed), 1}}, kCount},
      {"an initialisation flag neither set nor clear",
       {{12, 2}},
       "Database file was corrupted: invalid header"},
  };
  std::ifstream in(path, std::ios::binary);
  // A byte copy of the intact file, written back after every case so that damage never piles up.
  const std::string sound((std::istreambuf_iterator<char>(in)), {});
  in.close();
  auto contents = [&] {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (bool dirty : {false, true}) {
      // Damage found at open is tried only on the clean file. The rest are also tried dirty, where
      // recovery walks every entry and must refuse the open.
      if (dirty && k.reached == kAtOpen) continue;
      SCOPED_TRACE(dirty ? "dirty" : "clean");
      for (const auto& [at, value] : k.words) WriteWord(path, at, value);
      if (dirty) WriteWord(path, 8, 1);
      const std::string damaged = contents();
      if (k.reached == kAtOpen || dirty) {
        ExpectOpenRefused(dbDatabase::dbReadWrite, name, path, k.message);
        // Compared byte for byte: a refused open must not write to the file, not even the dirty
        // flag.
        EXPECT_TRUE(contents() == damaged) << "the refused file was written to";
      } else {
        // Opened; the write that reaches the damage reports it (class 8,
        // here thrown by the hook) and takes nothing from it.
        dbDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
        ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
        // Throwing from the hook carries the class 8 message out of the write. Without a hook,
        // class 8 ends the program, as ErrorHandlerDeath shows.
        db.errorHook = [](int cls, const char* msg, int) {
          if (cls == dbDatabase::NullReferenceError) throw std::string(msg);
        };
        std::string reported;
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        try {
          if (k.reached == kByAWrite) {
            db.put(kept);
          } else {
            // Three inserts take ids from the free chain until they reach the damaged link.
            for (int i = 0; i < 3; i++) InsertTestRow(db, table, 1, 0);
          }
        } catch (const std::string& msg) {
          reported = msg;
        }
        // Discards whatever the failed write left before the sound file is restored.
        db.rollback();
        EXPECT_EQ(reported, k.message);
        db.errorHook = nullptr;
      }
      // Truncates and rewrites the whole file from the intact copy.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << sound;
    }
  }
  dbDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
  TableCheck check = Read(db);
  // The row of 7 was removed before the damage cases, so only 42 remains.
  EXPECT_EQ(check.nRows, 1u);
  EXPECT_EQ(check.sum, 42);
}

// Processes share the state of a database when they open one file under one
// name, whatever path leads them to it; the same name on another file is
// another database.
TEST(Open, SharedStateIsKeyedByTheFile) {
  TempDir one, two;
  DbName name;
  // Same name on two files: the second file gets an extra row of 100, so it reads 142 against 42.
  const std::string a = MakeDatabase(one, name), b = MakeDatabase(two, name);
  {
    dbDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(db.open(name.c_str(), b.c_str()));
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    InsertTestRow(db, TestTable(db), 100, 0);
    db.commit();
  }
  vexlaDatabase first, second;
  ASSERT_TRUE(first.open(name.c_str(), a.c_str()));
  ASSERT_TRUE(second.open(name.c_str(), b.c_str()));
  EXPECT_EQ(first.getNumberOfUsers(), 1);
  EXPECT_EQ(second.getNumberOfUsers(), 1);
  EXPECT_EQ(Read(first).sum, 42);
  EXPECT_EQ(Read(second).sum, 142);
  // Different files under one name get different shared names, each starting with the given name
  // and a dash.
  EXPECT_NE(first.getSharedName(), second.getSharedName());
  EXPECT_EQ(first.getSharedName().rfind(name.str() + "-", 0), 0u) << "the name stays readable";

  // Another path to the first file: "." and ".." in it, and a link to its folder.
  const std::string link = two.file("link");
  // A link in the second directory leads to the first, giving another path to file a.
  ASSERT_EQ(symlink(one.path().c_str(), link.c_str()), 0);
  for (const std::string& path : {one.path() + "/./sub/../db.odb", link + "/db.odb"}) {
    SCOPED_TRACE(path);
    // sub must exist for "sub/.." to resolve; on the second pass, create_directory finds it there
    // and does nothing.
    std::filesystem::create_directory(one.file("sub"));
    vexlaDatabase joiner;
    ASSERT_TRUE(joiner.open(name.c_str(), path.c_str()));
    // The joiner counts as a second user of the first file's database, not as a third database.
    EXPECT_EQ(joiner.getNumberOfUsers(), 2);
    EXPECT_EQ(joiner.getSharedName(), first.getSharedName());
    EXPECT_EQ(Read(joiner).sum, 42);
  }
  std::vector<std::string> objects = SharedObjectsOf(name.str());
  // Two databases are open, each with its full set of shared objects.
  EXPECT_EQ(objects.size(), 2 * dbSharedObjectNames(name.str(), a).size())
      << ::testing::PrintToString(objects);
  first.close();
  second.close();
  EXPECT_EQ(SharedObjectsOf(name.str()), std::vector<std::string>{}) << "the last user removes them";
}

// What a process finds in shared state that does not belong to its file is
// an open failure with its reason: nothing of another file is read or
// written through it, and the user already there goes on undisturbed (but
// for a truncated file, whose lost pages it cannot read either: it is only
// closed).
TEST(Open, SharedStateThatDoesNotMatchTheFileIsRefused) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& monitor);
    const char* message;
    // false for the truncated file: the first user is then only closed, not used again.
    bool firstGoesOn = true;
  } cases[] = {
      {"the file replaced by a copy",
       [](const std::string& path, const std::string&) {
         // Copying and renaming leaves the same bytes under the path, but in a different file from
         // the one the first user holds.
         std::filesystem::copy_file(path, path + ".copy");
         std::filesystem::rename(path + ".copy", path);
       },
       "Database file was replaced or removed while the database is in use"},
      {"the file removed", [](const std::string& path, const std::string&) { std::filesystem::remove(path); },
       "Database file was replaced or removed while the database is in use"},
      {"the file truncated",
       [](const std::string& path, const std::string&) { std::filesystem::resize_file(path, 8192); },
       "Database file was truncated while the database is in use", false},
      {"a monitor never finished",
       [](const std::string&, const std::string& monitor) {
         // Overwrites the first word of the last sizeof(dbSharedIdentity) bytes of the monitor
         // object.
         WriteWord(monitor, dbMonitorMemorySize - sizeof(dbSharedIdentity), 0);
       },
       "Database monitor in shared memory does not match this program"},
      {"a monitor of another layout",
       [](const std::string&, const std::string& monitor) {
         // Grows the monitor object by a page, so its size no longer matches dbMonitorMemorySize.
         std::filesystem::resize_file(monitor, dbMonitorMemorySize + 4096);
       },
       "Database monitor in shared memory does not match this program"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    DbName name;
    const std::string path = MakeDatabase(dir, name);
    dbDatabase first(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(first.open(name.c_str(), path.c_str()));
    // The monitor object is the shared name with ".dm" under /dev/shm.
    k.change(path, "/dev/shm/" + first.getSharedName() + ".dm");
    // Joiners are refused whether they open read-write or read-only.
    for (auto access : {dbDatabase::dbReadWrite, dbDatabase::dbReadOnly}) {
      ExpectOpenRefused(access, name, path, k.message);
    }
    if (!k.firstGoesOn) continue;
    first.beginTransaction(dbDatabase::dbExclusiveLock);
    InsertTestRow(first, TestTable(first), 1, 0);
    first.commit();
    // The first user's commit still lands in its own file: 42 + 1 = 43.
    EXPECT_EQ(Read(first).sum, 43);
  }
}

// Every user takes a slot of the monitor; the user past the last slot is
// told what the limit is.
TEST(Open, TooManyUsersAreToldTheLimit) {
  TempDir dir;
  DbName name;
  const std::string path = MakeDatabase(dir, name);
  std::vector<std::unique_ptr<vexlaDatabase>> users;
  for (int i = 0; i < dbMaxProcessSlots; i++) {
    users.push_back(std::make_unique<vexlaDatabase>());
    ASSERT_TRUE(users.back()->open(name.c_str(), path.c_str())) << i;
  }
  EXPECT_EQ(users[0]->getNumberOfUsers(), dbMaxProcessSlots);
  ExpectOpenRefused(dbDatabase::dbReadWrite, name, path,
                    "Too many processes have the database open (at most 128)");
  // Destroying the last user gives its slot back.
  users.pop_back();
  vexlaDatabase last;
  EXPECT_TRUE(last.open(name.c_str(), path.c_str())) << "a slot given back is taken again";
}

TEST(Open, JoinersSeeTheOpenCountAndCloseTakesItBack) {
  TempDir dir;
  DbName name;
  std::string path = MakeDatabase(dir, name);
  vexlaDatabase a, b;
  ASSERT_TRUE(a.open(name.c_str(), path.c_str()));
  EXPECT_EQ(a.getNumberOfUsers(), 1);
  ASSERT_TRUE(b.open(name.c_str(), path.c_str()));
  EXPECT_EQ(a.getNumberOfUsers(), 2);
  b.close();
  EXPECT_EQ(a.getNumberOfUsers(), 1);
  a.close();
  // Every user gone: the next one starts afresh.
  vexlaDatabase c;
  ASSERT_TRUE(c.open(name.c_str(), path.c_str()));
  EXPECT_EQ(c.getNumberOfUsers(), 1);
}

TEST(Open, TheLastCloseLeavesTheFileCleanSoItOpensReadOnly) {
  TempDir dir;
  DbName name;
  std::string path = dir.file("db.odb");
  // No file exists yet, so the first open creates and initialises it.
  auto a = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  auto b = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(a->open(name.c_str(), path.c_str()));
  ASSERT_TRUE(b->open(name.c_str(), path.c_str()));
  b->beginTransaction(dbDatabase::dbExclusiveLock);
  InsertTestRow(*b, CreateTestTable(*b), 5, 0);
  b->commit();
  a->close();
  // a's close leaves the dirty flag set while b still has the file open.
  EXPECT_EQ(ReadWords(path, 8, 1)[0], 1u) << "still in use by the other";
  b->close();
  EXPECT_EQ(ReadWords(path, 8, 1)[0], 0u);

  // A read-only open is refused on a dirty file, so this open succeeding shows the last close
  // cleared the flag.
  dbDatabase ro(dbDatabase::dbReadOnly, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(ro.open(name.c_str(), path.c_str()));
  EXPECT_EQ(Read(ro).sum, 5);
}

// The users of a database share its file and the image of what they wrote:
// a reader that opened first sees what a writer that joined commits, and the
// last user to close takes the shared objects with it.
TEST(Open, UsersShareTheFileAndTheLastCloseRemovesTheSharedObjects) {
  TempDir dir;
  DbName name;
  std::string path = MakeDatabase(dir, name);
  auto ro = std::make_unique<dbDatabase>(dbDatabase::dbReadOnly, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(ro->open(name.c_str(), path.c_str()));
  // Counted while only the read-only user is open; the writer joining must add no objects.
  const size_t objects = SharedObjectsOf(name.str()).size();
  EXPECT_EQ(objects, dbSharedObjectNames(name.str(), path).size());
  {
    dbDatabase rw(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(rw.open(name.c_str(), path.c_str()));
    rw.beginTransaction(dbDatabase::dbExclusiveLock);
    for (int i = 0; i < 3; i++) InsertTestRow(rw, TestTable(rw), 10 + i, 0);
    rw.commit();
    rw.close();
    EXPECT_EQ(SharedObjectsOf(name.str()).size(), objects);
  }
  // 42 from MakeDatabase plus 10, 11 and 12 gives 75.
  EXPECT_EQ(Read(*ro).sum, 42 + 10 + 11 + 12);
  ro->close();
  EXPECT_EQ(SharedObjectsOf(name.str()), std::vector<std::string>{});
  // What was committed is in the file; a reader closing last does not mark
  // it clean, so the next writer recovers it.
  dbDatabase again(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(again.open(name.c_str(), path.c_str()));
  EXPECT_EQ(Read(again).sum, 42 + 10 + 11 + 12);
}

// Every shared object and the lock file hold or guard what the file holds:
// each is made with the file's own permissions (owner-only for a file the
// engine makes), exactly, whatever the umask, and for every user.
TEST(Open, SharedObjectsAndTheLockFileHaveTheFilesPermissions) {
  struct Case {
    const char* what;
    int fileMode;  // -1: no file, the engine makes it
    mode_t umask;
    dbDatabase::dbAccessType access;
    bool staleLockFile;  // left world-writable by an earlier user
    uint32_t expected;
  };
  const Case cases[] = {
      {"a file the engine makes, under an open umask", -1, 0, dbDatabase::dbReadWrite, false, 0600},
      {"an owner-only file, a lock file left open to all", 0600, 0, dbDatabase::dbReadWrite, true, 0600},
      {"a group-readable file, under a narrow umask", 0640, 077, dbDatabase::dbReadWrite, false, 0640},
      {"a group-writable file, under the usual umask", 0660, 022, dbDatabase::dbReadWrite, false, 0660},
      {"a read-only file, read by its owner", 0444, 022, dbDatabase::dbReadOnly, false, 0644},
  };
  auto modeOf = [](const std::string& path, uid_t& owner) {
    // The mask 07777 keeps the permission bits together with setuid, setgid and sticky, so any of
    // those set would fail the check.
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    owner = st.st_uid;
    return uint32_t(st.st_mode) & 07777;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    DbName name;
    std::string path = dir.file("db.odb");
    // Only here does the file hold a row of 42; a file the engine makes is empty.
    if (c.fileMode >= 0) {
      path = MakeDatabase(dir, name);
      ASSERT_EQ(chmod(path.c_str(), mode_t(c.fileMode)), 0);
    }
    const std::string key = dbSharedObjectKey(name.str(), path);
    if (c.staleLockFile) {
      const std::string lock = "/dev/shm/" + key + ".in";
      // The chmod after creating it is needed because the umask may have cut 0666 down.
      ASSERT_EQ(close(open(lock.c_str(), O_CREAT | O_RDWR, 0666)), 0);
      ASSERT_EQ(chmod(lock.c_str(), 0666), 0);
    }
    // The umask is changed only around the first open and restored before any assert, so a failure
    // cannot leave it changed.
    const mode_t oldMask = umask(c.umask);
    auto first = std::make_unique<dbDatabase>(c.access, 0, dbDefaultExtensionQuantum, 0);
    const bool opened = first->open(name.c_str(), path.c_str());
    umask(oldMask);
    ASSERT_TRUE(opened);
    const std::vector<std::string> objects = SharedObjectsOf(name.str());
    ASSERT_EQ(objects.size(), dbSharedObjectNames(name.str(), path).size());
    for (const std::string& object : objects) {
      SCOPED_TRACE(object);
      uid_t owner = 0;
      EXPECT_EQ(modeOf("/dev/shm/" + object, owner), c.expected);
      // Every object belongs to the user that made it.
      EXPECT_EQ(owner, geteuid());
    }
    uid_t owner = 0;
    // An engine-made file is expected at 0600 whatever the umask.
    EXPECT_EQ(modeOf(path, owner), c.fileMode >= 0 ? uint32_t(c.fileMode) : 0600u)
        << "the file keeps its own permissions";
    // A second user joins through them, and the last close removes them.
    dbDatabase second(c.access, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(second.open(name.c_str(), path.c_str()));
    if (c.fileMode >= 0) {
      EXPECT_EQ(Read(second).sum, 42);
    }
    // The second user closes first, so it is first's close that must remove the objects.
    second.close();
    first->close();
    EXPECT_EQ(SharedObjectsOf(name.str()), std::vector<std::string>{});
  }
}

TEST(Open, ApplicationDatabaseUsesNameDotMemInTheCurrentDirectory) {
  TempDir dir;
  DbName name;
  std::string cwd = std::filesystem::current_path().string();
  // The database is opened with a bare name, so the file goes to the working directory; the test
  // moves into the temp dir for that.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    vexlaDatabase db(dbDatabase::dbReadWrite, 1024 * 1024, 4 * 1024 * 1024, 65536, 1);
    EXPECT_TRUE(db.open(name.c_str()));
    EXPECT_EQ(db.getFileName(), name.str() + ".mem");
  }
  // Restored only after db's block ends, so the object is destroyed while still in the temp dir.
  EXPECT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file(name.str() + ".mem")));
  // The new .mem file is 1 MiB long.
  EXPECT_EQ(std::filesystem::file_size(dir.file(name.str() + ".mem")), 1u << 20);
}

TEST(Open, PlainDatabaseDefaultsToNameDotOdb) {
  TempDir dir;
  DbName name;
  std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    dbDatabase db;
    EXPECT_TRUE(db.open(name.c_str()));
  }
  EXPECT_EQ(chdir(cwd.c_str()), 0);
  // A default-constructed database opened by name only gets name.odb.
  EXPECT_TRUE(std::filesystem::exists(dir.file(name.str() + ".odb")));
}

// ---- the error handler ----

TEST(ErrorHandler, ClassesThatReturnPrintTheirText) {
  struct Case {
    int cls;
    const char* msg;
    int arg;
    const char* printed;
  };
  // Classes 0 and 10 and the unknown class 13 print nothing. Class 1 appends " in position " and
  // its argument.
  const Case cases[] = {
      {0, "ignored", 0, ""},
      {1, "Unexpected token", 17, "Unexpected token in position 17\n"},
      {4, "Failed to open database monitor", 0, "Failed to open database monitor\n"},
      {10, "ignored", 0, ""},
      {11, "Failed to locate inverse reference field A.b for field C.d", 0,
       "Failed to locate inverse reference field A.b for field C.d\n"},
      {13, "unknown class", 0, ""},
  };
  dbDatabase db;
  std::vector<ReportedError> hooked;
  // Static because the hook lambda captures nothing and so cannot reach the local vector directly.
  static std::vector<ReportedError>* sink;
  sink = &hooked;
  db.errorHook = [](int cls, const char* msg, int arg) { sink->push_back({cls, msg, arg}); };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    db.handleError(c.cls, c.msg, c.arg);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.cls;
  }
  // The hook sees every call, including those that print nothing: 6 calls give 6 entries.
  ASSERT_EQ(hooked.size(), std::size(cases));
  EXPECT_EQ(hooked[1].cls, 1);
  EXPECT_EQ(hooked[1].msg, "Unexpected token");
  EXPECT_EQ(hooked[1].arg, 17);
}

TEST(ErrorHandlerDeath, ClassesThatEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int cls;
    const char* msg;
    int arg;
    // Classes 7, 9 and 12 are matched with $ and no newline, while the others print one.
    const char* printed;  // a regular expression
  };
  const Case cases[] = {
      {2, "Division by zero", 0, "^Division by zero\n"},
      {3, nullptr, 7, "^Index 7 is out of range\n"},
      {5, "Failed to extend file", ENOSPC, "^Failed to extend file: No space left on device\n"},
      {5, "Failed to reopen database file", 99999,
       "^Failed to reopen database file: unknown error code 99999\n"},
      {6, nullptr, 123, "^Not enough memory: failed to allocate 123 bytes\n"},
      {7, nullptr, 0, "^Deadlock is caused by upgrading shared locks to exclusive$"},
      {8, nullptr, 0, "^Null object reference is accessed\n"},
      {9, nullptr, 0, "^Lock is revoked by some other client$"},
      {12, nullptr, 0, "^Attempt to modify readonly database$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    dbDatabase db;
    // A fresh database for each case, since every call ends its death-test child.
    EXPECT_DEATH(db.handleError(c.cls, c.msg, c.arg), c.printed);
  }
}

TEST(ErrorHandlerDeath, WritingToAReadOnlyDatabaseIsClass12) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  DbName name;
  std::string path = MakeDatabase(dir, name);
  dbDatabase db(dbDatabase::dbReadOnly, 0, dbDefaultExtensionQuantum, 0);
  ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
  db.beginTransaction(dbDatabase::dbSharedLock);
  // Both the allocation of space and the allocation of an id must end with class 12.
  EXPECT_DEATH(db.allocate(16), "Attempt to modify readonly database");
  EXPECT_DEATH(db.allocateId(), "Attempt to modify readonly database");
  db.commit();
}

}  // namespace

namespace {

// A shared object whose name is taken by a directory cannot be created.
struct Blocked {
  // Removes anything already at that name before putting an empty directory in its place.
  explicit Blocked(const std::string& object) : path("/dev/shm/" + object) {
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
  }
  // The directory is empty, so remove deletes it and the name is free again.
  ~Blocked() { std::filesystem::remove(path); }
  std::string path;
};

TEST(Open, SharedObjectsThatCannotBeMadeFailWithTheirOwnMessage) {
  struct Case {
    const char* suffix;
    dbDatabase::dbAccessType access;
    bool joiner;
    const char* message;
  };
  // Each initialising case blocks one object the first open must create; .mcs is made only in
  // concurrent update mode. The joiner cases block the semaphore an existing user already made.
  const Case cases[] = {
      {".in", dbDatabase::dbReadWrite, false, "Failed to start database initialization"},
      {".dm", dbDatabase::dbReadWrite, false, "Failed to open database monitor"},
      {".ws", dbDatabase::dbReadWrite, false, "Failed to initialize database writers semaphore"},
      {".rs", dbDatabase::dbReadWrite, false, "Failed to initialize database readers semaphore"},
      {".us", dbDatabase::dbReadWrite, false, "Failed to initialize database upgrade semaphore"},
      {".bce", dbDatabase::dbReadWrite, false, "Failed to initialize database backup completed event"},
      {".dce", dbDatabase::dbReadWrite, false, "Failed to initialize delayed commit event"},
      {".cs", dbDatabase::dbReadWrite, false, "Failed to initialize database monitor"},
      {".mcs", dbDatabase::dbConcurrentUpdate, false, "Failed to initialize database monitor"},
      {".img", dbDatabase::dbReadWrite, false, "Failed to create database file"},
      {".cs", dbDatabase::dbReadWrite, true, "Failed to open shared semaphore"},
      {".mcs", dbDatabase::dbConcurrentUpdate, true, "Failed to open shared semaphore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + (c.joiner ? " joining" : " initialising"));
    TempDir dir;
    DbName name;
    std::string path = dir.file("db.odb");
    std::unique_ptr<dbDatabase> first;
    if (c.joiner) {
      first = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
      ASSERT_TRUE(first->open(name.c_str(), path.c_str()));
    }
    {
      // Scoped to the refused open, so the directory is gone before the retry below.
      Blocked blocked(dbSharedObjectKey(name.str(), path) + c.suffix);
      ExpectOpenRefused(c.access, name, path, c.message);
    }
    if (!c.joiner) {  // nothing left behind stops the next open
      dbDatabase db(c.access, 0, dbDefaultExtensionQuantum, 0);
      EXPECT_TRUE(db.open(name.c_str(), path.c_str()));
    }
  }
}

}  // namespace

namespace {

TEST(OpenDeath, AFileOf4GiBOrMoreIsNotTheEngines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  DbName name;
  std::string path = dir.file("huge.odb");
  // The comma expression creates the file, then resize_file makes it sparse at 4 GiB plus one
  // page.
  std::filesystem::resize_file((std::ofstream(path), path), (uint64_t(1) << 32) + 4096);  // sparse
  dbDatabase db;
  // The regular expression matches the assertion the engine prints.
  EXPECT_DEATH(db.open(name.c_str(), path.c_str()), "Assertion failed: highSize == 0, file engine270/file");
}

}  // namespace
