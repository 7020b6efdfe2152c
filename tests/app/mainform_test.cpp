// Start-up, single-copy rule and shut-down of the main window, driven
// in-process in a temporary working directory. A running first copy is a
// child process (this test program started again in helper mode), so that it
// can be killed like a crashed program.
// The engine's headers come before Qt's, whose macros clash with their names.
#include "engine270/cursor.h"
// (separate block)
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "app/mainform.h"
#include "app/records.h"
#include "app/schema.h"
#include "apptest.h"
#include "testdb.h"
#include "tests/platform/savefail.h"

extern char** environ;

namespace {

using apptest::BoxAnswerer;

const char kHelperEnv[] = "VEX_APP_FIRST_COPY_FD";

std::string DatabaseFile() {
  return std::string(app::kDatabaseName) + ".mem";
}

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct StoredSetting {
  Setting s;
  AnsiString password;
};

StoredSetting ReadStored() {
  StoredSetting out;
  EXPECT_TRUE(app::readSetting(out.s, out.password));
  app::commit();
  return out;
}

class MainFormTest : public ::testing::Test {
 protected:
  // The application object comes first, in the program's own working directory.
  static void SetUpTestSuite() { apptest::EnsureHeadlessApplication(); }
  void TearDown() override {
    form.reset();
    EndProcess();
    ReapFirstCopy();
    apptest::RemoveSharedObjects();
  }

  // Creates the main window and shows it, as the program does at start.
  TMainForm& Start(const std::function<void(TMainForm&)>& before = {}) {
    form = std::make_unique<TMainForm>(nullptr);
    if (before) before(*form);
    form->Show();
    return *form;
  }
  // What the end of the process does to the database.
  void EndProcess() {
    if (db.isOpen()) db.close();
  }
  // Closes the window answering "Exit system?" with Yes, then ends the "process".
  void ExitWithYes() {
    BoxAnswerer answers({true});
    form->Close();
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Exit system?"});
    form.reset();
    EndProcess();
  }

  // Starts the first copy in another process and waits until its window is up.
  void StartFirstCopy() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string env = std::string(kHelperEnv) + "=" + std::to_string(fds[1]);
    std::vector<char*> envp;
    envp.push_back(env.data());
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=FirstCopy.DISABLED_RunsUntilKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    ASSERT_EQ(posix_spawn(&firstCopy, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    close(fds[1]);
    char c = 0;
    pollfd ready{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1) << "the first copy did not come up";
    ASSERT_EQ(read(fds[0], &c, 1), 1) << "the first copy ended before its window was up";
    close(fds[0]);
    ASSERT_EQ(c, 'R');
  }
  void KillFirstCopy() {
    ASSERT_GT(firstCopy, 0);
    kill(firstCopy, SIGKILL);
    ReapFirstCopy();
  }
  void ReapFirstCopy() {
    if (firstCopy <= 0) return;
    kill(firstCopy, SIGKILL);
    int status = 0;
    waitpid(firstCopy, &status, 0);
    firstCopy = 0;
  }

  apptest::WorkingDirectory dir;
  std::unique_ptr<TMainForm> form;
  pid_t firstCopy = 0;
};

TEST_F(MainFormTest, FirstStartCreatesAPrivateFileWithSixEmptyTablesAndOneSetting) {
  BoxAnswerer boxes;
  TMainForm& f = Start();
  EXPECT_TRUE(boxes.texts.empty());
  ASSERT_TRUE(db.isOpen());

  struct stat st {};
  ASSERT_EQ(stat(DatabaseFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the password";
  // What the file holds is in the shared objects too (the image its pages):
  // they are as private as the file.
  for (const std::string& object : dbSharedObjectNames(app::kDatabaseName, DatabaseFile())) {
    ASSERT_EQ(stat(("/dev/shm/" + object).c_str(), &st), 0) << object;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << object;
  }

  for (const char* table : app::kTableNames) {
    // The search dialog, made at the end of the first show, stores its first criteria.
    const bool single = std::string(table) == "Setting" || std::string(table) == "SearchRecord";
    EXPECT_EQ(app::tableRecordCount(table), single ? 1 : 0) << table;
  }
  // Users are found by UIN and listed newest first; messages are taken by date.
  ASSERT_NE(User::dbDescriptor.hashedFields, nullptr);
  EXPECT_EQ(User::dbDescriptor.hashedFields->longName, "UIN");
  ASSERT_NE(User::dbDescriptor.indexedFields, nullptr);
  EXPECT_EQ(User::dbDescriptor.indexedFields->longName, "lastUpdate.stamp");
  std::set<std::string> messageIndices;
  for (dbFieldDescriptor* fd = ICQMessage::dbDescriptor.indexedFields; fd != nullptr;
       fd = fd->nextIndexedField)
    messageIndices.insert(fd->longName);
  EXPECT_EQ(messageIndices, (std::set<std::string>{"transDate.stamp", "sent"}))
      << "the broadcast queue is found by its index";

  StoredSetting stored = ReadStored();
  EXPECT_EQ(stored.s.icqno, 0);
  EXPECT_EQ(stored.password, "");
  EXPECT_EQ(stored.s.totalList, 100);
  EXPECT_EQ((std::vector<int>{stored.s.col2, stored.s.col3, stored.s.col4, stored.s.col5, stored.s.col6}),
            (std::vector<int>{100, 300, 150, 150, 100}));
  EXPECT_EQ(stored.s.leftBoxWidth, 241);
  EXPECT_TRUE(stored.s.playSound);

  // Nothing stored to log in with: no attempt, and the actions that need a
  // login stay off.
  EXPECT_EQ(f.log->Text(), "");
  EXPECT_EQ(f.ICQClient1->UIN(), 0u);
  EXPECT_TRUE(f.loginAction->Enabled());
  EXPECT_FALSE(f.searchAction->Enabled());
  EXPECT_FALSE(f.sendMessageAction->Enabled());
  EXPECT_FALSE(f.infoAction->Enabled());
  EXPECT_FALSE(f.searchButton->Handle()->isEnabled());
  EXPECT_TRUE(f.loginButton->Handle()->isEnabled());
  EXPECT_EQ(f.grid->RowCount(), 1);
  EXPECT_EQ(f.grid->Cells(2, 0), "UIN");
  EXPECT_EQ(f.grid->Cells(6, 0), "Last Update");
  EXPECT_TRUE(f.Visible());
}

TEST_F(MainFormTest, LayoutSurvivesARestartAndTheLoginIsKept) {
  Start();
  ASSERT_TRUE(app::updateSetting([](Setting& s) {
    s.icqno = -7;  // never a login
    s.password = "pass word";
  }));
  app::commit();
  form->grid->SetColWidths(2, 61);
  form->grid->SetColWidths(3, 62);
  form->grid->SetColWidths(4, 63);
  form->grid->SetColWidths(5, 64);
  form->grid->SetColWidths(6, 65);
  form->Splitter1->MoveBy(59);
  ASSERT_EQ(form->leftBox->Width(), 300);
  form->totalList->SetText("250");
  form->playSound->SetChecked(false);
  ExitWithYes();

  BoxAnswerer boxes;
  TMainForm& f = Start();
  EXPECT_TRUE(boxes.texts.empty());
  for (int c = 2; c <= 6; c++) EXPECT_EQ(f.grid->ColWidths(c), 59 + c) << "column " << c;
  EXPECT_EQ(f.leftBox->Width(), 300);
  EXPECT_EQ(f.totalList->Text(), "250");
  EXPECT_FALSE(f.playSound->Checked());
  for (const char* table : app::kTableNames) {
    // The search dialog, made at the end of the first show, stores its first criteria.
    const bool single = std::string(table) == "Setting" || std::string(table) == "SearchRecord";
    EXPECT_EQ(app::tableRecordCount(table), single ? 1 : 0) << table;
  }
  StoredSetting stored = ReadStored();
  EXPECT_EQ(stored.s.icqno, -7);
  EXPECT_EQ(stored.password, "pass word");
  EXPECT_EQ(f.log->Text(), "") << "a UIN of 0 or less never logs in";
  EXPECT_EQ(f.ICQClient1->UIN(), 0u);
}

TEST_F(MainFormTest, AStoredUINLogsInAtStartAtTheGivenServer) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  Start();
  ASSERT_TRUE(app::updateSetting([](Setting& s) {
    s.icqno = 123456;
    s.password = "secret";
  }));
  app::commit();
  ExitWithYes();

  TMainForm& f = Start([&](TMainForm& f) {
    f.ICQClient1->SetICQServer("127.0.0.1");
    f.ICQClient1->SetICQPort(ntohs(addr.sin_port));
  });
  EXPECT_EQ(f.ICQClient1->UIN(), 123456u);
  EXPECT_EQ(f.ICQClient1->Password(), "secret");
  ASSERT_EQ(f.log->Lines()->Count(), 2);
  EXPECT_EQ(f.log->Lines()->Strings(0), "");
  EXPECT_EQ(f.log->Lines()->Strings(1), "Trying to connect ICQ Server...");
  pollfd p{listener, POLLIN, 0};
  EXPECT_TRUE(apptest::WaitUntil([&] { return poll(&p, 1, 20) == 1; }))
      << "no connection to the login server";
  int peer = accept(listener, nullptr, nullptr);
  form.reset();
  if (peer >= 0) close(peer);
  close(listener);
}

TEST_F(MainFormTest, ExitAnsweredNoKeepsTheProgramRunning) {
  TMainForm& f = Start();
  {
    BoxAnswerer answers({false});
    f.Close();
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Exit system?"});
    EXPECT_EQ(answers.noButtonShown, std::vector<bool>{true});
  }
  EXPECT_TRUE(f.Visible());
  EXPECT_TRUE(db.isOpen());
  EXPECT_TRUE(f.loginAction->Enabled());
  EXPECT_TRUE(f.exitAction->Enabled());
  EXPECT_FALSE(f.searchAction->Enabled());

  // The exit action asks again; Yes hides the window and disables every action.
  BoxAnswerer answers({true});
  f.exitAction->Execute();
  EXPECT_EQ(answers.texts, std::vector<std::string>{"Exit system?"});
  EXPECT_FALSE(f.Visible());
  for (int i = 0; i < f.ActionList1->ActionCount(); i++) {
    EXPECT_FALSE(f.ActionList1->Actions(i)->Enabled()) << f.ActionList1->Actions(i)->Name();
  }
}

TEST_F(MainFormTest, AListSizeThatIsNotANumberKeepsTheStoredOneAndTheExitFinishes) {
  Start();
  form->totalList->SetText("77");
  ExitWithYes();

  Start();
  form->totalList->SetText("lots");
  form->grid->SetColWidths(3, 222);
  {
    BoxAnswerer answers({true});
    form->Close();
    EXPECT_EQ(answers.texts, std::vector<std::string>{"Exit system?"}) << "no error box";
  }
  EXPECT_FALSE(form->Visible());
  form.reset();
  EndProcess();

  TMainForm& f = Start();
  EXPECT_EQ(f.totalList->Text(), "77");
  EXPECT_EQ(f.grid->ColWidths(3), 222) << "the rest of the layout is saved";
}

TEST_F(MainFormTest, ASecondCopyIsRefusedAndWritesNothing) {
  // A layout of its own, so that a copy writing its defaults would show.
  Start();
  form->grid->SetColWidths(4, 44);
  form->totalList->SetText("33");
  ASSERT_TRUE(app::updateSetting([](Setting& s) { s.password = "kept"; }));
  app::commit();
  ExitWithYes();

  StartFirstCopy();
  std::vector<char> before = FileBytes(DatabaseFile());
  ASSERT_FALSE(before.empty());

  BoxAnswerer boxes;
  bool openDuringNotice = true;
  boxes.onBox = [&](TYesNoForm&) { openDuringNotice = db.isOpen(); };
  TMainForm& second = Start();
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"The database has been opened."}) << "no exit question";
  EXPECT_FALSE(second.Visible());
  EXPECT_FALSE(openDuringNotice)
      << "the refused copy lets go of the database before the operator reads the notice";
  EXPECT_FALSE(db.isOpen());
  EXPECT_TRUE(FileBytes(DatabaseFile()) == before) << "the database file changed";
  form.reset();

  KillFirstCopy();
  TMainForm& f = Start();
  EXPECT_EQ(f.grid->ColWidths(4), 44);
  EXPECT_EQ(f.totalList->Text(), "33");
  EXPECT_EQ(ReadStored().password, "kept");
}

TEST_F(MainFormTest, AfterTheRunningCopyIsKilledANewStartWorks) {
  StartFirstCopy();
  KillFirstCopy();
  EXPECT_FALSE(apptest::SharedObjectsLeft().empty()) << "a killed copy cannot clean up";

  {
    BoxAnswerer boxes;
    TMainForm& f = Start();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(f.Visible());
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(db.getNumberOfUsers(), 1);
    EXPECT_EQ(app::tableRecordCount("Setting"), 1);
    app::commit();
  }
  ExitWithYes();
  EXPECT_EQ(apptest::SharedObjectsLeft(), std::vector<std::string>{})
      << "the next copy took the stale objects over, and removed them at its exit";
}

// A running copy holds the database; its file is then replaced under it (a
// copy of it moved in its place). A new start finds shared state that is not
// its file's, reports that it cannot open the database and closes, without
// touching either file or the running copy.
TEST_F(MainFormTest, AFileReplacedUnderARunningCopyIsReportedAndNothingIsAsked) {
  Start();
  ExitWithYes();
  StartFirstCopy();
  std::filesystem::copy_file(DatabaseFile(), "replacement");
  std::filesystem::rename("replacement", DatabaseFile());
  std::vector<char> before = FileBytes(DatabaseFile());

  BoxAnswerer boxes;
  TMainForm& f = Start();
  EXPECT_EQ(boxes.texts,
            std::vector<std::string>{"Fail to open database file.\n"
                                     "Database file was replaced or removed while the database is in use"});
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(db.isOpen());
  EXPECT_TRUE(FileBytes(DatabaseFile()) == before) << "the database file changed";
  EXPECT_EQ(kill(firstCopy, 0), 0) << "the running copy is not disturbed";
}

TEST_F(MainFormTest, AFileThatCannotBeOpenedIsReportedAndNothingIsAsked) {
  // A folder where the file should be: the engine cannot map it.
  ASSERT_EQ(mkdir(DatabaseFile().c_str(), 0700), 0);
  BoxAnswerer boxes;
  TMainForm& f = Start();
  EXPECT_EQ(boxes.texts, std::vector<std::string>{
                             "Fail to open database file.\nFailed to create database file: Is a directory"});
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(db.isOpen());
}

// A database file damaged on disk (here its object index made to run past
// the end of the file) is refused at start with the notice, and left as it
// was for whoever mends it.
TEST_F(MainFormTest, ADamagedDatabaseFileIsReportedAndLeftAsItWas) {
  Start();
  ExitWithYes();
  std::vector<char> bytes = FileBytes(DatabaseFile());
  ASSERT_GE(bytes.size(), 72u);
  int32_t curr = 0;
  std::memcpy(&curr, bytes.data() + 4, sizeof curr);
  ASSERT_TRUE(curr == 0 || curr == 1);
  const uint32_t indexSize = 0x40000000;  // entries of the committed root's index
  std::memcpy(bytes.data() + (4 + 6 * curr + 2) * 4, &indexSize, sizeof indexSize);
  {
    std::ofstream out(DatabaseFile(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }

  BoxAnswerer boxes;
  TMainForm& f = Start();
  EXPECT_EQ(boxes.texts,
            std::vector<std::string>{"Fail to open database file.\n"
                                     "Database file was corrupted: object index outside the file"});
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(db.isOpen());
  EXPECT_TRUE(FileBytes(DatabaseFile()) == bytes) << "the database file changed";
}

// The file may not grow past its length, as on a disk that is full (the
// process's file size limit stands in for it here; the engine's tests fill
// real small file systems): the message that needs the file to grow is not
// stored, the operator is told why once and can still read it in the log,
// the program goes on, and what was stored before stays. Once there is room
// a message is stored again, and everything is there after a restart.
TEST_F(MainFormTest, AMessageThatFindsNoRoomIsReportedAndTheProgramGoesOn) {
  TMainForm& f = Start();
  User peer;
  peer.UIN = 4242;
  peer.Nick = "peer";
  insert(peer);
  app::commit();
  const uintmax_t size = std::filesystem::file_size(DatabaseFile());
  const std::string text(8000, 'x');
  int stored = 0;
  {
    savefail::FileSizeLimit full{rlim_t(size)};
    BoxAnswerer boxes;
    for (int i = 0; i < 1000 && boxes.texts.empty(); i++) f.ICQClient1MessageRecv(nullptr, text, "4242");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Not enough disk space for the database: "
                                                    "Failed to extend file: File too large"});
    stored = app::tableRecordCount("ICQMessage");
    app::commit();
    EXPECT_GT(stored, 0);
    f.ICQClient1MessageRecv(nullptr, text, "4242");
    EXPECT_EQ(boxes.texts.size(), 1u) << "told once until a store succeeds";
    EXPECT_EQ(app::tableRecordCount("ICQMessage"), stored);
    app::commit();
  }
  EXPECT_EQ(std::filesystem::file_size(DatabaseFile()), size) << "the file keeps its length";
  EXPECT_NE(f.log->Lines()->Text().find("Message from 4242: xxx"), std::string::npos);
  f.ICQClient1MessageRecv(nullptr, "hello", "4242");
  ExitWithYes();

  Start();
  EXPECT_EQ(app::tableRecordCount("ICQMessage"), stored + 1) << "the message stored once there was room";
  EXPECT_EQ(app::tableRecordCount("User"), 1);
  app::commit();
}

TEST_F(MainFormTest, HelpWithoutAPageDoesNothing) {
  TMainForm& f = Start();
  struct stat st {};
  if (stat(TMainForm::helpPath().c_str(), &st) == 0) GTEST_SKIP() << "this machine has a help page";
  BoxAnswerer boxes;
  f.helpAction->Execute();
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(f.Visible());
}

TEST_F(MainFormTest, Screenshot) {
  TMainForm& f = Start();
  f.logText("Trying to connect ICQ Server...");
  f.StatusBar1->Panels()->Items(0)->SetText("Total Record: 0");
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.Handle()->isVisible(); }));
  QPixmap shot = f.Handle()->grab();
  std::string path = std::string(VEX_APP_TEST_OUTPUT) + "/mainform.png";
  ASSERT_TRUE(shot.save(QString::fromStdString(path)));
  EXPECT_GT(shot.width(), 700) << "shown maximized";
}

// On a fresh start search, message and info do nothing until a login: their
// buttons are drawn in the disabled grey, the others in the black of the
// window's font.
TEST_F(MainFormTest, ButtonsThatDoNothingYetAreDrawnDisabledAtStart) {
  TMainForm& f = Start();
  ASSERT_TRUE(apptest::WaitUntil([&] { return f.Handle()->isVisible(); }));
  const QImage shot = f.Handle()->grab().toImage();
  // The darkest pixel of the button's caption, read from the window's picture.
  auto darkest = [&](TButton* button) {
    const QRect r(button->Handle()->mapTo(f.Handle(), QPoint(0, 0)), button->Handle()->size());
    int least = 255;
    for (int y = r.top() + 4; y < r.bottom() - 4; ++y)
      for (int x = r.left() + 4; x < r.right() - 4; ++x) least = std::min(least, qGray(shot.pixel(x, y)));
    return least;
  };
  for (TButton* enabled : {f.loginButton, f.helpButton, f.exitButton})
    EXPECT_LT(darkest(enabled), 40) << enabled->Name() << " is black";
  for (TButton* disabled : {f.searchButton, f.messageButton, f.infoButton}) {
    EXPECT_FALSE(disabled->Enabled()) << disabled->Name();
    EXPECT_GT(darkest(disabled), 90) << disabled->Name() << " is grey";
  }
}

// Helper mode: the first copy of the program, started by the tests above in
// their working directory; it reports when its window is up and runs until
// it is killed.
TEST(FirstCopy, DISABLED_RunsUntilKilled) {
  const char* fd = std::getenv(kHelperEnv);
  if (fd == nullptr) GTEST_SKIP();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  apptest::EnsureHeadlessApplication();
  TMainForm first(nullptr);
  first.Show();
  char ready = db.isOpen() ? 'R' : 'F';
  int out = std::atoi(fd);
  ssize_t written = write(out, &ready, 1);
  close(out);
  (void)written;
  for (;;) pause();
}

}  // namespace
