/*
 * Test helpers for the engine tests. They give out per-process temporary directories and database
 * names, and clear the shared objects under /dev/shm when these go, while a global test
 * environment sweeps what dead processes left. CaptureErrors sends a database's errorHook reports
 * into one process-wide list. Child starts a helper program with both stdin and stdout on pipes
 * and talks to it line by line through send, readLine and expect; wait or the destructor reaps it.
 * ReadWords and WriteWord read or patch raw 32-bit words in a file.
 */
#include "tests/engine270/testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/os/shmsync.h"

extern char** environ;

namespace enginetest {

TempDir::TempDir() {
  // The creator's pid is in the name, so that the directories of death-test
  // children (which end without destructors) can be swept after them.
  std::string tmpl =
      (std::filesystem::temp_directory_path() / ("vexdb-" + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp rewrites the XXXXXX inside tmpl's own buffer, so path_ gets the final name; on failure
  // the test is marked failed and path_ keeps the template.
  char* p = mkdtemp(tmpl.data());
  EXPECT_NE(p, nullptr);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

DbName::DbName() {
  // One counter serves every DbName in the process, so names are distinct, e.g.
  // "vexdbtest-1234-0", then "vexdbtest-1234-1".
  static std::atomic<int> counter{0};
  name_ = "vexdbtest-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

DbName::~DbName() {
  // Shared objects are named after the database name and its file
  // ("<name>-<hash>.<suffix>"): whatever a test left of this name goes.
  RemoveSharedObjectsOf(name_);
}

void RemoveSharedObjectsOf(const std::string& databaseName) {
  std::error_code ec;
  const std::string prefix = databaseName + "-";
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    std::string n = entry.path().filename().string();
    // A prefix test whose trailing "-" keeps database "db1" from matching "db10-...". Errors go to
    // ec, so a missing /dev/shm just gives no entries.
    if (n.rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
  }
}

std::vector<std::string> SharedObjectsOf(const std::string& databaseName) {
  std::vector<std::string> found;
  std::error_code ec;
  const std::string prefix = databaseName + "-";
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    std::string n = entry.path().filename().string();
    if (n.rfind(prefix, 0) == 0) found.push_back(n);
  }
  // Sorted so results compare the same whatever the directory order.
  std::sort(found.begin(), found.end());
  return found;
}

namespace {

// Death-test children end without running destructors, so their shared
// objects and temporary directories stay behind; at the end of the run,
// remove those of every test process that is gone.
class SharedObjectSweeper : public ::testing::Environment {
 public:
  void TearDown() override {
    Sweep("/dev/shm", "vexdbtest-");
    Sweep(std::filesystem::temp_directory_path(), "vexdb-");
  }

 private:
  static void Sweep(const std::filesystem::path& dir, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      std::string n = entry.path().filename().string();
      if (n.rfind(prefix, 0) != 0) continue;
      // atoi stops at the next '-', so "vexdbtest-1234-0" gives 1234. Signal 0 only probes, and
      // just ESRCH counts as gone, so EPERM keeps the entry.
      int pid = std::atoi(n.c_str() + prefix.size());
      if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) {
        std::filesystem::remove_all(entry.path(), ec);
      }
    }
  }
};

// The namespace-scope initializer registers the environment before any test runs, and gtest owns
// the object.
const bool kSweeperInstalled = (::testing::AddGlobalTestEnvironment(new SharedObjectSweeper), true);

}  // namespace

// A function-local static, so there is a single list per process; each CaptureErrors empties it.
std::vector<ReportedError>& CapturedErrors() {
  static std::vector<ReportedError> errors;
  return errors;
}

void CaptureErrors(dbDatabase& db) {
  CapturedErrors().clear();
  // The lambda captures nothing and so reaches the list through CapturedErrors(); a null msg is
  // stored as an empty string.
  db.errorHook = [](int cls, const char* msg, int arg) {
    CapturedErrors().push_back({cls, msg ? msg : "", arg});
  };
}

std::string HelperPath() {
  return ENGINE_HELPER;
}

Child::Child(const std::vector<std::string>& args) {
  int toChild[2], fromChild[2];
  // O_CLOEXEC keeps the pipe ends out of the child; dup2 onto 0 and 1 clears the flag on those
  // copies only.
  EXPECT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so args[0] must be a path such as HelperPath(); args must
  // not be empty.
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  EXPECT_EQ(rc, 0) << "cannot start " << args[0];
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so reading out_ sees end of file once the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
}

Child::~Child() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (pid_ > 0) {
    // The child is killed and reaped unless wait() already reset pid_ to -1.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Child::send(const std::string& line) {
  std::string l = line + "\n";
  ASSERT_EQ(write(in_, l.data(), l.size()), ssize_t(l.size()));
}

std::string Child::readLine(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Bytes after the first newline stay in buffered_ for the next call.
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
    if (left <= 0) {
      ADD_FAILURE() << "no answer from the helper process";
      return "";
    }
    pollfd p{out_, POLLIN, 0};
    // A timeout or interrupted poll loops back and recomputes the time left against the one
    // deadline.
    if (poll(&p, 1, left) <= 0) continue;
    char buf[256];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      ADD_FAILURE() << "the helper process ended";
      return "";
    }
    buffered_.append(buf, size_t(n));
  }
}

std::string Child::expect(const std::string& prefix, int timeoutMs) {
  for (;;) {
    std::string line = readLine(timeoutMs);
    // Lines without the prefix are dropped. Each readLine gets the full timeoutMs again, and an
    // empty result means either failure or an empty line.
    if (line.empty() || line.rfind(prefix, 0) == 0) return line;
  }
}

void Child::kill9() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

int Child::wait() {
  int status = 0;
  if (pid_ <= 0) return 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // Death by signal is returned negated, e.g. -9 after kill9().
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::vector<uint32_t> ReadWords(const std::string& file, size_t offset, size_t count) {
  std::vector<uint32_t> words(count);
  std::ifstream in(file, std::ios::binary);
  in.seekg(std::streamoff(offset));
  // Words come in host byte order; on a short read the test fails and the unread words stay zero.
  in.read(reinterpret_cast<char*>(words.data()), std::streamsize(count * 4));
  EXPECT_TRUE(in.good()) << "cannot read " << file;
  return words;
}

void WriteWord(const std::string& file, size_t offset, uint32_t value) {
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(offset));
  // The four bytes are overwritten in place without truncating the file.
  f.write(reinterpret_cast<const char*>(&value), 4);
}

}  // namespace enginetest
