// Direct writes: extents in flight at once land where they belong, and a
// request the system refuses is handed back to the caller.
#include "platform/os/directwrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kPage = 4096;

class DirectWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vexdirectXXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    path_ = dir_ + "/f.dat";
    // A file of zeros, as the engine's files are when they grow.
    std::vector<char> zeros(kFilePages * kPage, 0);
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, zeros.data(), zeros.size()), ssize_t(zeros.size()));
    ::close(fd);
    // Page-aligned memory to write from, each page filled with its number.
    memory_ = static_cast<char*>(aligned_alloc(kPage, kFilePages * kPage));
    for (uint64_t p = 0; p < kFilePages; p++) std::memset(memory_ + p * kPage, int(p % 250 + 1), kPage);
  }
  void TearDown() override {
    free(memory_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::vector<char> contents() const {
    std::vector<char> bytes(kFilePages * kPage);
    int fd = ::open(path_.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    ::close(fd);
    return bytes;
  }
  os::DirectWriter::Extent pages(uint64_t first, uint64_t count) const {
    return {memory_ + first * kPage, first * kPage, count * kPage};
  }

  static constexpr uint64_t kFilePages = 512;
  std::string dir_, path_;
  char* memory_ = nullptr;
};

TEST_F(DirectWrite, ExtentsLandWhereTheyBelongAndNothingElseChanges) {
  os::DirectWriter w;
  if (!w.open(path_)) GTEST_SKIP() << "no direct writes on this file system";
  // More extents than go out in one batch, of one page and of several.
  std::vector<os::DirectWriter::Extent> extents;
  std::vector<bool> written(kFilePages, false);
  for (uint64_t p = 1; p + 3 < kFilePages && extents.size() < 150; p += 3) {
    uint64_t count = extents.size() % 3 == 0 ? 2 : 1;
    extents.push_back(pages(p, count));
    for (uint64_t i = 0; i < count; i++) written[p + i] = true;
  }
  ASSERT_GT(extents.size(), 64u);
  ASSERT_EQ(w.write(extents.data(), extents.size()), 0);
  ASSERT_EQ(w.writeDurable(pages(0, 1)), 0);
  written[0] = true;
  EXPECT_TRUE(w.isOpen());

  std::vector<char> file = contents();
  for (uint64_t p = 0; p < kFilePages; p++) {
    const char* expected = memory_ + p * kPage;
    std::vector<char> zeros(kPage, 0);
    EXPECT_EQ(std::memcmp(file.data() + p * kPage, written[p] ? expected : zeros.data(), kPage), 0) << "page " << p;
  }
}

// Requests off the alignment direct I/O asks for: where the file system
// takes them they are done like any other; elsewhere they are handed back,
// never failed, so that the caller writes through the page cache instead.
TEST_F(DirectWrite, AnUnalignedRequestIsDoneOrHandedBack) {
  struct Case {
    const char* what;
    os::DirectWriter::Extent extent;
    bool durable;
  };
  const Case cases[] = {
      {"an offset within a block", {memory_, 100, kPage}, false},
      {"memory off its alignment", {memory_ + 1, kPage, kPage}, false},
      {"a durable write at an offset within a block", {memory_, 100, kPage}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os::DirectWriter w;
    if (!w.open(path_)) GTEST_SKIP() << "no direct writes on this file system";
    os::DirectWriter::Extent both[] = {pages(8, 1), c.extent};
    int rc = c.durable ? w.writeDurable(c.extent) : w.write(both, 2);
    if (rc == 0) {
      EXPECT_TRUE(w.isOpen());
      std::vector<char> file = contents();
      EXPECT_EQ(std::memcmp(file.data() + c.extent.offset, c.extent.data, c.extent.size), 0);
    } else {
      EXPECT_EQ(rc, os::DirectWriter::kUnsupported());
      EXPECT_FALSE(w.isOpen());
      // From then on every request is handed back.
      EXPECT_EQ(w.write(both, 1), os::DirectWriter::kUnsupported());
    }
  }
}

}  // namespace
