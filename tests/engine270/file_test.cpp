// The stored layout of a new database file: header, roots, both object
// indices, the bitmap and the Metatable's row describing itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine270/database.h"
#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

// One parametrised layout: the index size asked for at open, the index capacity it yields, and how
// many bitmap pages the file gets.
struct LayoutCase {
  size_t initIndexSize;
  uint32_t indexCapacity;
  uint32_t bitmapPages;
  uint32_t usedBitmapBytes;  // bytes of 0xFF before the Metatable row
};

class FreshFile : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FreshFile, HeaderIndicesAndBitmapAreLaidOutExactly) {
  const LayoutCase& lc = GetParam();
  TempDir dir;
  DbName name;
  std::string path = dir.file("fresh.odb");
  {
    // The last argument is the initial index size. Passing 0, as in the first case, gives a
    // capacity of 9216.
    dbDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, lc.initIndexSize);
    ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
    EXPECT_EQ(db.getHeader()->dirty, 1);  // laid out in this open
    db.close();
  }
  // Worked for capacity 9216: index1 = 4096 + 36864 = 40960, bitmap = 77824, and metaRow = 81920
  // (0x14000, the row read by the second test).
  const uint32_t index0 = 4096, index1 = 4096 + lc.indexCapacity * 4;
  const uint32_t bitmap = index1 + lc.indexCapacity * 4;
  const uint32_t metaRow = bitmap + lc.bitmapPages * 4096;

  // A fresh file is 1 MiB in both cases, whatever the index capacity.
  EXPECT_EQ(std::filesystem::file_size(path), 0x100000u);
  std::vector<uint32_t> h = ReadWords(path, 0, 18);
  // The two roots name the same pair of indices in opposite order. Each root carries the capacity
  // and the 8194 that bounds the ids checked below.
  std::vector<uint32_t> expected = {0x100000,
                                    0,
                                    0,
                                    1,
                                    index0,
                                    index1,
                                    lc.indexCapacity,
                                    lc.indexCapacity,
                                    8194,
                                    0,
                                    index1,
                                    index0,
                                    lc.indexCapacity,
                                    lc.indexCapacity,
                                    8194,
                                    0,
                                    2,
                                    70};
  EXPECT_EQ(h, expected);

  std::vector<uint32_t> i0 = ReadWords(path, index0, 8194);
  std::vector<uint32_t> i1 = ReadWords(path, index1, 8194);
  // After the close, both index copies must be identical.
  EXPECT_EQ(i0, i1);
  EXPECT_EQ(i0[0], 0x80000000u);
  EXPECT_EQ(i0[1], metaRow);
  // Each bitmap page id holds its page's offset with the low bit set. `<< p` names the failing
  // page.
  for (uint32_t p = 0; p < lc.bitmapPages; p++) EXPECT_EQ(i0[2 + p], (bitmap + p * 4096) | 1) << p;
  // Every later id up to 8194 must hold the same value as id 0. ASSERT stops at the first mismatch
  // instead of reporting thousands.
  for (uint32_t id = 2 + lc.bitmapPages; id < 8194; id++) {
    ASSERT_EQ(i0[id], 0x80000000u) << id;
  }

  // Header page, indices and bitmap pages are marked; then the Metatable row
  // (985 bytes, 62 quanta); then nothing.
  std::vector<uint8_t> bits(lc.usedBitmapBytes + 16);
  std::ifstream in(path, std::ios::binary);
  in.seekg(bitmap);
  in.read(reinterpret_cast<char*>(bits.data()), std::streamsize(bits.size()));
  // One bit covers a 16-byte quantum. In the first case, 640 bytes give 5120 quanta, or 81920
  // bytes, which is exactly metaRow.
  for (uint32_t k = 0; k < lc.usedBitmapBytes; k++) ASSERT_EQ(bits[k], 0xFF) << k;
  for (uint32_t k = 0; k < 7; k++) EXPECT_EQ(bits[lc.usedBitmapBytes + k], 0xFF);
  // 985 bytes round up to 62 quanta: seven full bytes and then the six low bits, 0x3F.
  EXPECT_EQ(bits[lc.usedBitmapBytes + 7], 0x3F);
  EXPECT_EQ(bits[lc.usedBitmapBytes + 8], 0);
}

INSTANTIATE_TEST_SUITE_P(IndexSizes, FreshFile,
                         ::testing::Values(LayoutCase{0, 9216, 1, 640}, LayoutCase{65536, 65536, 2, 4192}));

TEST(FreshFile, MetatableRowDescribesItself) {
  TempDir dir;
  DbName name;
  std::string path = dir.file("meta.odb");
  {
    dbDatabase db(dbDatabase::dbReadWrite, 0, dbDefaultExtensionQuantum, 0);
    ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
  }
  // This equals metaRow of the 9216-capacity case, since initIndexSize is 0 here.
  const uint32_t row = 0x14000;
  std::vector<uint32_t> w = ReadWords(path, row, 12);
  // The name pair is (10, 752), for "Metatable" plus its terminator. The fields pair is (16, 48).
  // Then come fixedSize 48, nRows 0, nColumns 5, and firstRow and lastRow 0, at the byte offsets
  // listed in `entries`.
  EXPECT_EQ(w, (std::vector<uint32_t>{985, 0, 0, 10, 752, 16, 48, 48, 0, 5, 0, 0}));

  std::vector<char> bytes(985);
  std::ifstream in(path, std::ios::binary);
  in.seekg(row);
  in.read(bytes.data(), 985);
  // 48 + 16 × 44 = 752, so the table name follows the sixteen field descriptors.
  EXPECT_STREQ(bytes.data() + 752, "Metatable");
  struct Entry {
    const char* name;
    uint32_t type, size, offset;
  };
  const Entry entries[] = {{"name", 7, 8, 12},
                           {"fields", 9, 8, 20},
                           {"fields[]", 19, 44, 0},
                           {"fields[].name", 7, 8, 0},
                           {"fields[].tableName", 7, 8, 8},
                           {"fields[].inverse", 7, 8, 16},
                           {"fields[].type", 3, 4, 24},
                           {"fields[].offset", 3, 4, 28},
                           {"fields[].size", 3, 4, 32},
                           {"fields[].hashTable", 8, 4, 36},
                           {"fields[].tTree", 8, 4, 40},
                           {"fixedSize", 3, 4, 28},
                           {"nRows", 3, 4, 32},
                           {"nColumns", 3, 4, 36},
                           {"firstRow", 8, 4, 40},
                           {"lastRow", 8, 4, 44}};
  for (size_t i = 0; i < 16; i++) {
    SCOPED_TRACE(entries[i].name);
    // Each descriptor is 44 bytes, or eleven words. Name, tableName and inverse are size/offset
    // pairs whose offsets count from the descriptor's own start.
    const char* e = bytes.data() + 48 + i * 44;
    uint32_t f[11];
    std::memcpy(f, e, sizeof f);
    EXPECT_EQ(f[0], std::strlen(entries[i].name) + 1);
    EXPECT_STREQ(e + f[1], entries[i].name);
    EXPECT_EQ(f[2], 1u);
    // tableName and inverse are empty strings, size 1 with only the terminator, stored right after
    // the name.
    EXPECT_STREQ(e + f[3], "");
    EXPECT_EQ(f[3], f[1] + f[0]);
    EXPECT_EQ(f[4], 1u);
    EXPECT_EQ(f[5], f[3] + 1);
    EXPECT_EQ(f[6], entries[i].type);
    EXPECT_EQ(f[7], entries[i].offset);
    EXPECT_EQ(f[8], entries[i].size);
    EXPECT_EQ(f[9], 0u);
    EXPECT_EQ(f[10], 0u);
  }
}

}  // namespace
