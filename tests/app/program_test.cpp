// The program itself, started as a separate process: its command line and
// the login server it then uses.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/mainform.h"
#include "app/records.h"
#include "app/schema.h"
#include "apptest.h"
#include "testdb.h"

extern char** environ;

namespace {

struct Process {
  pid_t pid = 0;
  int output = -1;  // standard output and error together
};

// Starts the program headless, or with the display variables given in
// `display` instead (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are then
// only those).
Process Spawn(const std::vector<std::string>& args,
              const std::vector<std::string>& display = {"QT_QPA_PLATFORM=offscreen"}) {
  std::vector<std::string> env = display;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool displayVariable = false;
    for (const char* name : {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="})
      displayVariable = displayVariable || entry.rfind(name, 0) == 0;
    if (!displayVariable) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = {VEX_PROGRAM};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  Process run;
  if (pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  if (posix_spawn(&run.pid, VEX_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) run.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  run.output = fds[0];
  return run;
}

// Waits for the program to end and returns its exit code and output.
int Finish(Process& run, std::string& output) {
  char buf[512];
  ssize_t n;
  while ((n = read(run.output, buf, sizeof buf)) > 0) output.append(buf, size_t(n));
  close(run.output);
  int status = 0;
  waitpid(run.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  apptest::WorkingDirectory dir;
};

TEST_F(ProgramTest, ABadServerArgumentIsRefusedWithItsReasonAndNothingIsCreated) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {{"localhost:70000"}, 2, "the port must be a number from 1 to 65535"},
      {{":5190"}, 2, "the host is missing"},
      {{"a:1", "b:2"}, 2, "usage: VexICQTolvaner [host:port]"},
      {{"--help"}, 0, "usage: VexICQTolvaner [host:port]"},
  };
  for (const Case& c : cases) {
    Process run = Spawn(c.args);
    ASSERT_GT(run.pid, 0);
    std::string output;
    EXPECT_EQ(Finish(run, output), c.code) << c.args[0];
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
  }
  EXPECT_NE(access((std::string(app::kDatabaseName) + ".mem").c_str(), F_OK), 0);
}

// Without a display the program says why and what to do, as "make run"
// does, and ends with status 1 before it touches anything.
TEST_F(ProgramTest, WithoutADisplayTheProgramSaysSoAndEndsWithStatusOne) {
  const std::string advice = "start it from a desktop, or set QT_QPA_PLATFORM=offscreen to try it headless.";
  struct Case {
    std::vector<std::string> display;
    const char* said;
  };
  const Case cases[] = {
      {{},
       "VexICQTolvaner: no display (DISPLAY and WAYLAND_DISPLAY are unset); the program needs a desktop "
       "session."},
      {{"DISPLAY=:97", "XAUTHORITY=/nonexistent"},
       "VexICQTolvaner: cannot open the display \":97\"; the program needs a desktop session."},
  };
  for (const Case& c : cases) {
    Process run = Spawn({}, c.display);
    ASSERT_GT(run.pid, 0);
    std::string output;
    EXPECT_EQ(Finish(run, output), 1) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    EXPECT_NE(output.find("VexICQTolvaner: " + advice), std::string::npos) << output;
    EXPECT_EQ(output.find("Reinstalling"), std::string::npos) << output;
  }
  EXPECT_NE(access((std::string(app::kDatabaseName) + ".mem").c_str(), F_OK), 0);
}

// A stored login in the program's database in the current folder.
void StoreLogin(int32_t uin, const char* password) {
  app::useDeclaredTables();
  ASSERT_TRUE(db.open(app::kDatabaseName));
  ASSERT_EQ(db.getNumberOfUsers(), 1);
  Setting s;
  s.icqno = uin;
  s.password = password;
  s.totalList = 100;
  s.col2 = s.col6 = 100;
  s.col3 = 300;
  s.col4 = s.col5 = 150;
  s.leftBoxWidth = 241;
  app::insertSetting(s);
  app::commit();
  db.close();
}

// A login server on a loopback port that only notes that a program came.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listener";
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  ~Listener() { close(fd_); }
  const std::string& address() const { return address_; }
  // Whether a program connected within 20 s.
  bool Connected() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 20000) == 1;
  }

 private:
  int fd_ = -1;
  std::string address_;
};

TEST_F(ProgramTest, TheServerOnTheCommandLineIsWhereAStoredLoginGoes) {
  // The program's database in this test's own folder: a copy of the program
  // running elsewhere on the machine does not share it.
  StoreLogin(4242, "pw");
  Listener server;
  Process run = Spawn({server.address()});
  ASSERT_GT(run.pid, 0);
  EXPECT_TRUE(server.Connected()) << "the program did not connect to the server it was given";
  kill(run.pid, SIGKILL);
  std::string output;
  Finish(run, output);
  // A killed program leaves its shared objects behind; no other copy used them.
  apptest::RemoveSharedObjects();
}

// The program running in one folder, and copies started in another folder
// and in its own: the one elsewhere works on its own file as if alone, the
// one beside it is refused and leaves the stored login alone. Then nothing
// of either database stays in shared memory.
TEST_F(ProgramTest, CopiesInTwoFoldersWorkSideBySideAndCopiesInOneFolderRefuseEachOther) {
  const std::string first = dir.path() + "/first", second = dir.path() + "/second";
  ASSERT_EQ(mkdir(first.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
  ASSERT_EQ(chdir(first.c_str()), 0);
  StoreLogin(4242, "pw");
  Listener server;
  Process run = Spawn({server.address()});
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(server.Connected()) << "the program did not come up with its stored login";

  ASSERT_EQ(chdir(second.c_str()), 0);
  {
    apptest::BoxAnswerer boxes;
    TMainForm elsewhere(nullptr);
    elsewhere.Show();
    EXPECT_TRUE(boxes.texts.empty()) << "the copy in another folder is not refused";
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.getNumberOfUsers(), 1);
    Setting s;
    AnsiString password;
    ASSERT_TRUE(app::readSetting(s, password));
    app::commit();
    EXPECT_EQ(s.icqno, 0) << "a database of its own, not the running copy's";
    apptest::BoxAnswerer exit({true});
    elsewhere.Close();
    db.close();
  }
  EXPECT_EQ(apptest::SharedObjectsLeft(), std::vector<std::string>{});

  ASSERT_EQ(chdir(first.c_str()), 0);
  {
    apptest::BoxAnswerer boxes;
    TMainForm beside(nullptr);
    beside.Show();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"The database has been opened."});
    EXPECT_FALSE(db.isOpen());
  }
  kill(run.pid, SIGKILL);
  std::string output;
  Finish(run, output);
  EXPECT_EQ(output.find("Assertion"), std::string::npos) << output;

  app::useDeclaredTables();
  ASSERT_TRUE(db.open(app::kDatabaseName));
  Setting s;
  AnsiString password;
  ASSERT_TRUE(app::readSetting(s, password));
  app::commit();
  EXPECT_EQ(s.icqno, 4242);
  EXPECT_EQ(password, "pw");
  db.close();
  EXPECT_EQ(apptest::SharedObjectsLeft(), std::vector<std::string>{})
      << "the killed copy's objects were taken over and removed";
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

}  // namespace
