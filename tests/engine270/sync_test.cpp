// Process-shared locks, semaphores and events, and the string buffer.
#include "engine270/sync.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "engine270/vexla.h"
#include "platform/os/shmsync.h"
#include "platform/os/tickcount.h"
#include "tests/engine270/testutil.h"

using namespace enginetest;

namespace {

// Shared between this process and a forked child.
struct Shared {
  os::SharedMutex mutex;
  os::SharedSemaphore sem;
  os::SharedEvent event;
  std::atomic<int> stage;
};

class SharedObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    s = static_cast<Shared*>(p);
    s->mutex.init();
    s->sem.init(0);
    s->event.init(false);
    s->stage = 0;
  }
  void TearDown() override { munmap(s, sizeof(Shared)); }
  void waitStage(int n) {
    while (s->stage.load() < n) std::this_thread::yield();
  }
  static int reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Shared* s = nullptr;
};

TEST_F(SharedObjects, ALockHeldByOneProcessBlocksAnotherUntilLeft) {
  EXPECT_FALSE(s->mutex.lock());
  pid_t pid = fork();
  if (pid == 0) {
    int busy = pthread_mutex_trylock(&s->mutex.mutex);
    s->stage = 1;
    bool died = s->mutex.lock();  // waits for the parent
    s->stage = 3;
    s->mutex.unlock();
    _exit(busy == EBUSY && !died ? 0 : 1);
  }
  waitStage(1);
  EXPECT_EQ(s->stage.load(), 1);
  s->stage = 2;
  s->mutex.unlock();
  EXPECT_EQ(reap(pid), 0);
  EXPECT_EQ(s->stage.load(), 3);
}

TEST_F(SharedObjects, ALockWhoseHolderDiedIsRecovered) {
  pid_t pid = fork();
  if (pid == 0) {
    s->mutex.lock();
    _exit(0);  // dies holding it
  }
  EXPECT_EQ(reap(pid), 0);
  EXPECT_TRUE(s->mutex.lock());  // told, and owning it
  s->mutex.unlock();
  EXPECT_FALSE(s->mutex.lock());
  s->mutex.unlock();
}

TEST_F(SharedObjects, SemaphoreAndEventWakeAnotherProcess) {
  EXPECT_FALSE(s->sem.wait(1));
  EXPECT_FALSE(s->event.wait(1));
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = s->sem.wait() && s->event.wait(os::kInfinite);
    _exit(ok ? 0 : 1);
  }
  s->sem.signal(1);
  s->event.signal();
  EXPECT_EQ(reap(pid), 0);
  EXPECT_TRUE(s->event.wait(0));  // manual reset: stays signalled
  s->event.reset();
  EXPECT_FALSE(s->event.wait(0));
  s->sem.signal(3);
  s->sem.drain();
  EXPECT_FALSE(s->sem.wait(0));
}

TEST(TickCount, DifferencesSurviveTheWrap) {
  EXPECT_EQ(os::TicksBetween(0xFFFFFF00u, 0x00000100u), 0x200u);
  uint32_t a = os::GetTickCount();
  EXPECT_LT(os::TicksBetween(a, os::GetTickCount()), 60000u);
}

TEST(SharedObjectName, OneLeadingSlashAndNoOther) {
  EXPECT_EQ(os::SharedObjectName("VexICQTolvaner.ws"), "/VexICQTolvaner.ws");
  EXPECT_EQ(os::SharedObjectName("dir/sub/name.dm"), "/dir_sub_name.dm");
  EXPECT_EQ(os::SharedObjectName(std::string(300, 'a')).size(), 255u);
}

TEST(LocalSync, SemaphoreWaitGivesUpTheMutex) {
  dbMutex m;
  dbSemaphore sem;
  sem.open(0);
  std::thread t([&] {
    dbCriticalSection cs(m);  // only possible while the waiter gave it up
    sem.signal();
  });
  {
    dbCriticalSection cs(m);
    sem.wait(m);
  }
  t.join();
}

// ---- string buffer ----

TEST(StringBuffer, ShortTextsFillTheFirstBlockThenANewOne) {
  vexlaBuffer buf;
  const char* base = buf.firstBlock()->data.get();
  for (int i = 0; i < 255; i++) {
    const char* p = buf.put("x");
    ASSERT_EQ(p, base + 2 * i);
    EXPECT_STREQ(p, "x");
  }
  // 510 + 2 is not below 512: a new block, holding the text at its start.
  const char* next = buf.put("y");
  const vexlaBuffer::MemBlock* second = buf.firstBlock()->next.get();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(next, second->data.get());
  EXPECT_EQ(second->size, 512u);
  EXPECT_STREQ(next, "y");
  EXPECT_STREQ(base + 508, "x");  // earlier copies untouched

  buf.clear();
  EXPECT_EQ(buf.put("z"), base);
  EXPECT_EQ(buf.put(nullptr), buf.put(""));
  EXPECT_STREQ(buf.put(nullptr), "");
}

TEST(StringBuffer, BlocksGrowWithTheTextNotWithTheBuffer) {
  vexlaBuffer buf;
  std::string text(1000, 'a');
  std::vector<const char*> copies;
  for (int i = 0; i < 200; i++) {
    text[0] = char('A' + i % 26);
    copies.push_back(buf.put(text));
  }
  size_t total = 0;
  for (const vexlaBuffer::MemBlock* b = buf.firstBlock(); b != nullptr; b = b->next.get()) total += b->size;
  EXPECT_LE(total, 512 + 200 * 1002u);
  for (int i = 0; i < 200; i++) EXPECT_EQ(copies[i][0], char('A' + i % 26));
  EXPECT_EQ(std::strlen(copies[199]), 1000u);

  // A text larger than any block so far gets a block of its own size.
  std::string big(100000, 'b');
  const char* p = buf.put(big);
  EXPECT_EQ(std::strlen(p), 100000u);
  // Reused after clear: the same blocks, in order (the first is too small
  // for this text).
  buf.clear();
  EXPECT_EQ(buf.put(text), buf.firstBlock()->next->data.get());
}

}  // namespace
