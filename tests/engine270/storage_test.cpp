// Space and ids: the bitmap allocator, free-run bounds, object ids, index and
// file growth, copy-on-write with commit and rollback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "engine270/database.h"
#include "tests/engine270/testutil.h"

namespace engine {
int bitmapLowFree(uint8_t b);
int bitmapHighFree(uint8_t b);
int bitmapMaxFree(uint8_t b);
int bitmapMaxPos(uint8_t b);
}  // namespace engine

using namespace enginetest;

namespace {

// Bytes of the file that lie in space reserved on disk but never written
// (which the next durable write into it must also record in the file's block
// map); -1 when the file system cannot tell.
int64_t UnwrittenBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  constexpr unsigned kExtents = 256;
  std::vector<char> buf(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
  int64_t unwritten = 0;
  uint64_t start = 0;
  for (;;) {
    auto* fm = reinterpret_cast<fiemap*>(buf.data());
    std::memset(buf.data(), 0, buf.size());
    fm->fm_start = start;
    fm->fm_length = ~uint64_t(0) - start;
    fm->fm_flags = FIEMAP_FLAG_SYNC;
    fm->fm_extent_count = kExtents;
    if (ioctl(fd, FS_IOC_FIEMAP, fm) != 0) {
      unwritten = -1;
      break;
    }
    if (fm->fm_mapped_extents == 0) break;
    bool last = false;
    for (unsigned i = 0; i < fm->fm_mapped_extents; i++) {
      const fiemap_extent& e = fm->fm_extents[i];
      if (e.fe_flags & FIEMAP_EXTENT_UNWRITTEN) unwritten += int64_t(e.fe_length);
      if (e.fe_flags & FIEMAP_EXTENT_LAST) last = true;
      start = e.fe_logical + e.fe_length;
    }
    if (last) break;
  }
  ::close(fd);
  return unwritten;
}

class Storage : public ::testing::Test {
 protected:
  void open(size_t initSize = 0, size_t quantum = dbDefaultExtensionQuantum, size_t indexSize = 0) {
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, initSize, quantum, indexSize);
    ASSERT_TRUE(db->open(name.c_str(), dir.file("s.odb").c_str()));
  }
  void reopen() {
    db.reset();
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(db->open(name.c_str(), dir.file("s.odb").c_str()));
  }
  void expectConsistent() {
    db->beginTransaction(dbDatabase::dbSharedLock);
    TableCheck c = CheckDatabase(*db);
    db->commit();
    EXPECT_EQ(c.problem, "");
  }
  bool marked(uint64_t pos) {
    uint64_t q = pos / 16;
    const byte* bm = db->get(oid_t(dbBitmapId + q / dbQuantaPerBitmapPage));
    uint64_t i = q % dbQuantaPerBitmapPage;
    return (bm[i >> 3] >> (i & 7) & 1) != 0;
  }

  TempDir dir;
  DbName name;
  std::unique_ptr<dbDatabase> db;
};

TEST(BitmapTables, RunsInOneByte) {
  struct Case {
    uint8_t byte;
    int low, high, max, pos;
  };
  const Case cases[] = {{0x11, 0, 3, 3, 1}, {0x00, 8, 8, 8, 0}, {0xFF, 0, 0, 0, 0}, {0x80, 7, 0, 7, 0},
                        {0x01, 0, 7, 7, 1}, {0x81, 0, 0, 6, 1}, {0x18, 3, 3, 3, 0}, {0xE7, 0, 0, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    EXPECT_EQ(engine::bitmapLowFree(c.byte), c.low);
    EXPECT_EQ(engine::bitmapHighFree(c.byte), c.high);
    EXPECT_EQ(engine::bitmapMaxFree(c.byte), c.max);
    if (c.max > 0) {
      EXPECT_EQ(engine::bitmapMaxPos(c.byte), c.pos);
    }
  }
}

TEST_F(Storage, SizesRoundToQuantaAndPagesAlign) {
  open();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  offs_t a = db->allocate(17);  // the first change also copies a bitmap page
  uint64_t before = db->getAllocatedSize();
  offs_t b = db->allocate(17);
  EXPECT_EQ(b - a, 32u);
  EXPECT_EQ(db->getAllocatedSize() - before, 32u);
  EXPECT_TRUE(marked(a + 16));
  EXPECT_FALSE(marked(b + 32));

  offs_t page = db->allocate(4096);
  EXPECT_EQ(page % 4096, 0u);
  offs_t two = db->allocate(8192);
  EXPECT_EQ(two % 4096, 0u);
  for (offs_t p = two; p < two + 8192; p += 16) ASSERT_TRUE(marked(p));
  // The odd objects did not go into the page-aligned area and back.
  offs_t c = db->allocate(48);
  EXPECT_TRUE(c < page || c >= page + 4096);
  EXPECT_TRUE(c < two || c >= two + 8192);
  db->deallocate(c, 48);
  EXPECT_FALSE(marked(c));
  EXPECT_EQ(db->allocate(48), c);  // the cursor went back to the freed place
  db->rollback();
  expectConsistent();
}

TEST_F(Storage, FreedIdIsHandedOutAgainLastFreedFirst) {
  open();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t a = db->allocateId();
  oid_t b = db->allocateId();
  EXPECT_EQ(a, dbFirstUserId);
  EXPECT_EQ(b, a + 1);
  db->freeId(a);
  db->freeId(b);
  EXPECT_EQ(db->allocateId(), b);
  EXPECT_EQ(db->allocateId(), a);
  oid_t range = db->allocateId(3);
  EXPECT_EQ(range, b + 1);
  db->rollback();
}

// Fills the first bitmap page's 512 KiB with 20000-byte rows, the last of
// which runs on into the bitmap page appended for it. Returns the rows.
std::vector<oid_t> FillFirstBitmapPage(dbDatabase& db, oid_t& crossing) {
  db.beginTransaction(dbDatabase::dbExclusiveLock);
  EXPECT_EQ(db.bitmapPagesInUse(), 1u);
  CreateTestTable(db);
  std::vector<oid_t> rows;
  crossing = 0;
  for (int i = 0; i < 100 && crossing == 0; i++) {
    oid_t id = db.allocateRow(20000);  // 1250 quanta: runs start inside bytes
    rows.push_back(id);
    uint64_t pos = db.currIndex[id];
    if (pos < dbBitmapSegmentSize && pos + 20000 > dbBitmapSegmentSize) crossing = id;
  }
  EXPECT_NE(crossing, 0u) << "no object went across the end of the first bitmap page";
  EXPECT_EQ(db.bitmapPagesInUse(), 3u);  // 512 KiB of extension takes two more pages
  db.commit();
  return rows;
}

TEST_F(Storage, ObjectsRunAcrossBitmapPagesAndNewPagesAreAppended) {
  open(0, 512 * 1024);  // one bitmap page covering 512 KiB of a 1 MiB file
  oid_t crossing = 0;
  FillFirstBitmapPage(*db, crossing);
  expectConsistent();

  // Freed, and asked again after a reopen (allocation starts from the first
  // page again), the run across the two pages is found by the search itself:
  // the holes that copies of bitmap pages left are too small.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  offs_t at = db->currIndex[crossing];
  db->freeObject(crossing);
  db->commit();
  reopen();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  size_t pages = db->bitmapPagesInUse();
  oid_t again = db->allocateRow(20000);
  ASSERT_NE(at, 0u);
  EXPECT_EQ(db->currIndex[again], at);
  EXPECT_EQ(db->bitmapPagesInUse(), pages);
  db->commit();
  expectConsistent();
}

TEST_F(Storage, WholePagesStayOnPageBoundariesAcrossNewBitmapPages) {
  open(0, 512 * 1024);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  for (int i = 0; i < 300; i++) {
    db->allocate(4000 + i % 7 * 16);  // odd sizes between the pages
    offs_t page = db->allocate(8192);
    ASSERT_EQ(page % 4096, 0u) << i;
  }
  EXPECT_GT(db->bitmapPagesInUse(), 3u);
  db->rollback();  // the space has no ids: it goes with the transaction
  expectConsistent();
}

TEST_F(Storage, IndexDoublesAndSurvivesCommitRollbackAndReopen) {
  open();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  db->commit();

  // Growth undone by rollback.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  for (int i = 0; i < 1500; i++) InsertTestRow(*db, table, i, 0);
  EXPECT_EQ(db->getHeader()->root[1 - db->getHeader()->curr].indexSize, 18432u);
  db->rollback();
  for (const dbRoot& r : db->getHeader()->root) EXPECT_EQ(r.indexSize, 9216u);
  expectConsistent();

  // Growth committed, then reopened.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  for (int i = 0; i < 1500; i++) InsertTestRow(*db, table, i, 0);
  db->commit();
  for (const dbRoot& r : db->getHeader()->root) EXPECT_EQ(r.indexSize, 18432u);
  expectConsistent();
  reopen();
  db->beginTransaction(dbDatabase::dbSharedLock);
  TableCheck c = CheckDatabase(*db);
  db->commit();
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.nRows, 1500u);
  EXPECT_EQ(c.sum, 1500 * 1499 / 2);
}

TEST_F(Storage, FileGrowsThroughSeveralExtensions) {
  open(512 * 1024, 512 * 1024);
  uint32_t generation = db->getMonitor()->fileGeneration;
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  db->commit();
  int64_t sum = 0;
  for (int batch = 0; batch < 6; batch++) {
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    for (int i = 0; i < 40; i++) {
      oid_t id = InsertTestRow(*db, table, batch, batch);
      db->putRow(id, 20000);  // a large record, grown in place of the small one
      sum += batch;
    }
    db->commit();
  }
  EXPECT_GE(db->getMonitor()->fileGeneration, generation + 3);
  EXPECT_GE(db->getHeader()->size, 4u * 1024 * 1024);
  expectConsistent();
  reopen();
  db->beginTransaction(dbDatabase::dbSharedLock);
  TableCheck c = CheckDatabase(*db);
  db->commit();
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.nRows, 240u);
  EXPECT_EQ(c.sum, sum);
}

// Space a growth adds is written through the image at once by the grower;
// another user, who mapped the file before, must find in it what was
// written there, and so must the grower after the other grew the file in
// turn, and a later opener after both closed.
TEST_F(Storage, WhatOneUserWritesIntoTheGrownPartEveryOtherUserReads) {
  open(512 * 1024, 512 * 1024);
  dbDatabase other(dbDatabase::dbReadWrite, 0, 512 * 1024, 0);
  ASSERT_TRUE(other.open(name.c_str(), dir.file("s.odb").c_str()));
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  db->commit();
  int64_t sum = 0;
  uint32_t rows = 0;
  std::map<dbDatabase*, int> growths;
  // Each round writes as much as the file held before, so that it grows.
  auto grow = [&](dbDatabase& by, int32_t value) {
    const uint32_t size = by.getHeader()->size;
    const uint32_t count = size / 30000 + 1;
    by.beginTransaction(dbDatabase::dbExclusiveLock);
    for (uint32_t i = 0; i < count; i++) by.putRow(InsertTestRow(by, table, value, value), 30000);
    by.commit();
    sum += int64_t(count) * value;
    rows += count;
    if (by.getHeader()->size > size) growths[&by]++;
  };
  auto check = [&](dbDatabase& in, const char* who) {
    in.beginTransaction(dbDatabase::dbSharedLock);
    TableCheck c = CheckDatabase(in);
    in.commit();
    EXPECT_EQ(c.problem, "") << who;
    EXPECT_EQ(c.nRows, rows) << who;
    EXPECT_EQ(c.sum, sum) << who;
  };
  for (int32_t round = 1; round <= 3; round++) {
    SCOPED_TRACE(round);
    grow(*db, round);
    check(other, "the other user, after the first grew the file");
    grow(other, 10 * round);
    check(*db, "the first user, after the other grew the file");
  }
  EXPECT_EQ(growths[db.get()], 3);
  EXPECT_EQ(growths[&other], 3);
  other.close();
  reopen();
  check(*db, "a later opener");
}

TEST_F(Storage, NewAndGrownFilesHoldNoSpaceReservedButUnwritten) {
  open(512 * 1024, 512 * 1024);
  int64_t fresh = UnwrittenBytes(dir.file("s.odb"));
  if (fresh < 0) GTEST_SKIP() << "the file system does not map extents";
  EXPECT_EQ(fresh, 0);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  db->extend(3 * 1024 * 1024);
  db->commit();
  EXPECT_GE(db->getHeader()->size, 3u * 1024 * 1024);
  EXPECT_EQ(UnwrittenBytes(dir.file("s.odb")), 0);
}

TEST(FileSize, GrowthIsComputedIn64BitsAndCappedAt2GiB) {
  struct Case {
    uint64_t current, needed, expected;
  };
  const Case cases[] = {
      {0x100000, 0x100001, 0x200000},                                     // doubling
      {0x100000, 0x500000, 0x500000},                                     // the size asked for when larger
      {0x40000000, 0x40000001, 0x80000000},                               // doubling stops at the limit
      {0x60000000, 0x60001000, 0x80000000},                               // 2 x 1.5 GiB would pass it
      {0x80000000, 0x80000000, 0x80000000}, {0x60000000, 0x80000001, 0},  // more than the file may hold
      {0xC0000000, 0x180000000, 0},                                       // sums past 4 GiB do not wrap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbDatabase::extendedSize(c.current, c.needed), c.expected)
        << std::hex << c.current << " " << c.needed;
  }
}

TEST_F(Storage, FreeRunBoundsAreForgottenAfterRollback) {
  open(0, 512 * 1024);
  oid_t crossing = 0;
  FillFirstBitmapPage(*db, crossing);
  reopen();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  EXPECT_GE(db->allocate(30000), dbBitmapSegmentSize);   // no such run in the first page...
  EXPECT_LT(db->getBitmapPageBound(0), dbUnknownBound);  // ...which is now known
  db->rollback();
  EXPECT_EQ(db->getBitmapPageBound(0), dbUnknownBound);
}

TEST_F(Storage, FreeRunBoundsAreForgottenWhenAnotherUserFreedSpace) {
  open(0, 512 * 1024);
  oid_t crossing = 0;
  std::vector<oid_t> rows = FillFirstBitmapPage(*db, crossing);
  reopen();
  dbDatabase other(dbDatabase::dbReadWrite, 0, 512 * 1024, 0);
  ASSERT_TRUE(other.open(name.c_str(), dir.file("s.odb").c_str()));

  db->beginTransaction(dbDatabase::dbExclusiveLock);
  EXPECT_GE(db->allocate(30000), dbBitmapSegmentSize);
  db->commit();

  // Another user frees two neighbouring rows of the first page.
  other.beginTransaction(dbDatabase::dbExclusiveLock);
  offs_t hole = other.currIndex[rows[3]];
  other.freeObject(rows[3]);
  other.freeObject(rows[4]);
  other.commit();

  db->beginTransaction(dbDatabase::dbExclusiveLock);
  EXPECT_EQ(db->allocate(30000), hole);
  db->rollback();
}

TEST_F(Storage, CopyOnWriteLeavesTheCommittedVersionUntilCommit) {
  open();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  oid_t row = InsertTestRow(*db, table, 7, 0);
  db->commit();

  db->beginTransaction(dbDatabase::dbExclusiveLock);
  offs_t committedPos = db->currIndex[row];
  TestRow* w = reinterpret_cast<TestRow*>(db->put(row));
  w->value = 8;
  offs_t workingPos = db->currIndex[row];
  EXPECT_NE(workingPos, committedPos);
  EXPECT_EQ(reinterpret_cast<TestRow*>(db->baseAddr + committedPos)->value, 7);
  EXPECT_TRUE(marked(committedPos));                    // still in use until the commit
  EXPECT_EQ(db->put(row), reinterpret_cast<byte*>(w));  // written in place the second time
  db->commit();
  db->beginTransaction(dbDatabase::dbSharedLock);
  EXPECT_EQ(reinterpret_cast<const TestRow*>(db->get(row))->value, 8);
  EXPECT_FALSE(marked(committedPos));  // freed by the commit
  TableCheck c = CheckDatabase(*db);
  db->commit();
  EXPECT_EQ(c.problem, "");
}

TEST_F(Storage, RollbackRestoresTheCommittedStateExactly) {
  open();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  std::vector<oid_t> rows;
  for (int i = 0; i < 5; i++) rows.push_back(InsertTestRow(*db, table, i, 0));
  db->commit();
  db->beginTransaction(dbDatabase::dbSharedLock);
  const offs_t* index = db->currIndex;
  std::vector<offs_t> before(index, index + db->currIndexSize);
  uint32_t freeList = db->getHeader()->root[1 - db->getHeader()->curr].freeList;
  db->commit();

  db->beginTransaction(dbDatabase::dbExclusiveLock);
  for (int i = 0; i < 100; i++) InsertTestRow(*db, table, 100 + i, 1);  // new, and next written in place
  reinterpret_cast<TestRow*>(db->put(rows[1]))->value = 99;             // changed
  RemoveTestRow(*db, table, rows[3]);                                   // removed
  db->rollback();

  db->beginTransaction(dbDatabase::dbSharedLock);
  index = db->currIndex;
  std::vector<offs_t> after(index, index + db->currIndexSize);
  EXPECT_EQ(after, before);
  EXPECT_EQ(db->getHeader()->root[1 - db->getHeader()->curr].freeList, freeList);
  EXPECT_EQ(db->getRow(rows[4])->next, 0u);  // the last record ends the chain again
  TableCheck c = CheckDatabase(*db);
  db->commit();
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.nRows, 5u);
  EXPECT_EQ(c.sum, 0 + 1 + 2 + 3 + 4);

  // The ids the rolled-back inserts used are handed out again.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  EXPECT_EQ(InsertTestRow(*db, table, 5, 2), rows[4] + 1);
  db->rollback();
}

TEST_F(Storage, CommitSurvivesReopenAndUncommittedWorkDoesNot) {
  open();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  for (int i = 0; i < 10; i++) InsertTestRow(*db, table, i, 0);
  db->commit();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  for (int i = 0; i < 10; i++) InsertTestRow(*db, table, 1000, 1);
  db->close();  // closing rolls back what was not committed
  EXPECT_EQ(ReadWords(dir.file("s.odb"), 8, 1)[0], 0u) << "a clean close leaves the file clean";
  reopen();
  db->beginTransaction(dbDatabase::dbSharedLock);
  TableCheck c = CheckDatabase(*db);
  db->commit();
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.nRows, 10u);
  EXPECT_EQ(c.sum, 45);
}

// The file receives only the pages a write marked: whatever the engine wrote
// and did not mark would be lost when the last user closes.
TEST_F(Storage, EveryChangeIsMarkedSoTheFileReceivesIt) {
  open(512 * 1024, 512 * 1024, 0);
  auto written = [this](const char* after) { EXPECT_EQ(db->firstUnwrittenChange(), -1) << after; };
  written("open");
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  std::vector<oid_t> rows;
  for (int i = 0; i < 20; i++) rows.push_back(InsertTestRow(*db, table, i, 0));
  db->commit();
  written("inserts");
  int64_t sum = 190;
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    // Copies, moves to a new size, new ids past the index's capacity, the
    // file's growth, frees of committed and of new objects.
    reinterpret_cast<TestRow*>(db->put(rows[round]))->value += 1000;
    db->putRow(rows[round + 4], 20000 + 4096 * round);
    for (int i = 0; i < 2500; i++) db->allocateObject(dbHashTableItemMarker);
    for (int i = 0; i < 30; i++) db->putRow(InsertTestRow(*db, table, 1, round), 20000);
    RemoveTestRow(*db, table, rows[10 + round]);
    db->freeObject(db->allocateObject(dbTtreeNodeMarker));
    db->commit();
    sum += 1000 + 30 - (10 + round);
    written("commit");
    // The next word of the last (large) row is written in place, on a page
    // nothing else of this transaction writes.
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    InsertTestRow(*db, table, 2, round);
    db->commit();
    sum += 2;
    written("an insert after a large row");
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    for (int i = 0; i < 50; i++) InsertTestRow(*db, table, 7, 9);
    RemoveTestRow(*db, table, rows[16 + round % 4]);
    db->rollback();
    written("rollback");
  }
  reopen();
  db->beginTransaction(dbDatabase::dbSharedLock);
  TableCheck c = CheckDatabase(*db);
  db->commit();
  EXPECT_EQ(c.problem, "");
  EXPECT_EQ(c.nRows, 20u + 4 * 31 - 4);
  EXPECT_EQ(c.sum, sum);
}

// Opening maps the file and reads only what it reaches: with the file out of
// the system's cache, a reopened database has read a few pages of it; and
// what a closed database left in that cache stays there for the next opener.
TEST_F(Storage, OpeningReadsOnlyThePagesItReachesAndTheCacheIsKept) {
  open(16 * 1024 * 1024);
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  oid_t table = CreateTestTable(*db);
  for (int i = 0; i < 100; i++) InsertTestRow(*db, table, i, 0);
  db->commit();
  const size_t pages = db->getHeader()->size / dbPageSize;
  auto cached = [&] {
    std::vector<unsigned char> resident(pages);
    EXPECT_EQ(mincore(db->baseAddr, pages * dbPageSize, resident.data()), 0);
    size_t n = 0;
    for (unsigned char r : resident) n += r & 1;
    return n;
  };
  reopen();
  EXPECT_GT(cached(), pages * 3 / 4) << "the file laid out and its zeros stay cached";
  db->close();
  {
    int fd = ::open(dir.file("s.odb").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fdatasync(fd), 0);
    ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
  }
  reopen();
  size_t read = cached();
  EXPECT_LT(read, pages / 16) << "of " << pages;
  expectConsistent();

  // The image in shared memory holds what was written since, not the file.
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  InsertTestRow(*db, TestTable(*db), 100, 1);
  db->commit();
  struct stat image {};
  ASSERT_EQ(stat(("/dev/shm/" + db->getSharedName() + ".img").c_str(), &image), 0);
  EXPECT_EQ(uint64_t(image.st_size), pages * dbPageSize);
  EXPECT_LE(uint64_t(image.st_blocks) * 512, 16 * os::ImageFile::kChunkSize) << "taken for the writes";
}

using StorageDeath = Storage;

TEST_F(StorageDeath, SpaceBeyondTheFileLimitEndsWithClass6) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  open();
  auto ask = [this](size_t size) {
    db->beginTransaction(dbDatabase::dbExclusiveLock);
    db->allocate(size);
  };
  EXPECT_DEATH(ask(0xF0000000), "Not enough memory: failed to allocate 4026531840 bytes");
  // Rounding to a quantum would wrap a 32-bit size to 0.
  EXPECT_DEATH(ask(0xFFFFFFF8), "Not enough memory: failed to allocate 4294967295 bytes");
  // Fits the limit alone, but not after what the file holds already.
  EXPECT_DEATH(ask(0x7FFFF000), "Not enough memory: failed to allocate 2147479552 bytes");
}

TEST_F(StorageDeath, FreeingOffNullOrOffQuantumIsAnAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  open();
  db->beginTransaction(dbDatabase::dbExclusiveLock);
  EXPECT_DEATH(db->deallocate(0, 16),
               "pos != 0 && \\(pos & \\(dbAllocationQuantum - 1\\)\\) == 0.*engine270/storage");
  EXPECT_DEATH(db->deallocate(0x14008, 16), "pos != 0");
  db->rollback();
}

}  // namespace
