// Named shared memory: names that the system would cut short still name one
// object each; objects and lock files are made with exactly the permissions
// asked for.
#include "platform/os/shmsync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/os/filelock.h"

namespace {

TEST(SharedObjectName, LongNamesStayApartWithinTheLimit) {
  const std::string stem = "vexshm-" + std::to_string(getpid()) + "-" + std::string(300, 'a');
  const std::string a = os::SharedObjectName(stem + "/x.ws"), b = os::SharedObjectName(stem + "/y.ws");
  EXPECT_LE(a.size(), size_t(NAME_MAX));
  EXPECT_LE(b.size(), size_t(NAME_MAX));
  EXPECT_NE(a, b);
  EXPECT_EQ(a, os::SharedObjectName(stem + "/x.ws")) << "the same name always gives the same object";
  EXPECT_EQ(a.find('/', 1), std::string::npos);
  // Names within the limit keep their form.
  const std::string fits(NAME_MAX - 1, 'b');
  EXPECT_EQ(os::SharedObjectName(fits), "/" + fits);

  os::SharedMemory x, y;
  ASSERT_EQ(x.open(stem + "/x.ws", 64), 0);
  ASSERT_EQ(y.open(stem + "/y.ws", 64), 0);
  std::strcpy(static_cast<char*>(x.address()), "x");
  EXPECT_STREQ(static_cast<const char*>(y.address()), "") << "two databases would share one image";
  os::SharedMemory::remove(stem + "/x.ws");
  os::SharedMemory::remove(stem + "/y.ws");
}

// The umask of the process for one scope.
struct Umask {
  explicit Umask(mode_t m) : old(umask(m)) {}
  ~Umask() { umask(old); }
  mode_t old;
};

uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return uint32_t(st.st_mode) & 07777;
}

// Whatever the umask lets through or takes away, a made object has the mode
// asked for; opening one that is there leaves its mode alone, but for a lock
// file of this user, whose locks anyone who can open it could hold.
TEST(SharedObjectMode, MadeObjectsHaveExactlyTheModeAskedFor) {
  const std::string stem = "vexshm-mode-" + std::to_string(getpid());
  const std::string lockPath = "/dev/shm/" + stem + ".in";
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
    for (uint32_t mode : {0600u, 0640u, 0660u}) {
      SCOPED_TRACE(std::to_string(mask) + " " + std::to_string(mode));
      Umask scoped(mask);
      os::SharedMemory made, opened;
      ASSERT_EQ(made.create(stem + ".dm", 64, mode), 0);
      EXPECT_EQ(ModeOf("/dev/shm/" + stem + ".dm"), mode);
      ASSERT_EQ(opened.open(stem + ".ws", 64, mode), 0);
      EXPECT_EQ(ModeOf("/dev/shm/" + stem + ".ws"), mode);
      os::SharedMemory again;
      ASSERT_EQ(again.open(stem + ".ws", 64, 0666), 0);
      EXPECT_EQ(ModeOf("/dev/shm/" + stem + ".ws"), mode) << "an object that is there keeps its mode";
      os::SharedMemory::remove(stem + ".dm");
      os::SharedMemory::remove(stem + ".ws");

      // A lock file left with wider permissions is narrowed by its owner.
      ASSERT_EQ(close(open(lockPath.c_str(), O_CREAT | O_RDWR, 0666)), 0);
      ASSERT_EQ(chmod(lockPath.c_str(), 0666), 0);
      os::FileLock lock;
      ASSERT_EQ(lock.open(lockPath, mode), 0);
      EXPECT_EQ(ModeOf(lockPath), mode);
      EXPECT_TRUE(lock.lock(0, true, false));
      lock.close();
      unlink(lockPath.c_str());
      ASSERT_EQ(lock.open(lockPath, mode), 0);
      EXPECT_EQ(ModeOf(lockPath), mode);
      lock.close();
      unlink(lockPath.c_str());

      const std::string file = "/dev/shm/" + stem + ".file";
      int fd = os::OpenOrCreate(file, O_RDWR | O_CLOEXEC, mode);
      ASSERT_GE(fd, 0);
      close(fd);
      EXPECT_EQ(ModeOf(file), mode);
      ASSERT_EQ(chmod(file.c_str(), 0604), 0);
      fd = os::OpenOrCreate(file, O_RDWR | O_CLOEXEC, mode);
      ASSERT_GE(fd, 0);
      close(fd);
      EXPECT_EQ(ModeOf(file), 0604u) << "a file that is there keeps its mode";
      unlink(file.c_str());
    }
  }
}

}  // namespace
