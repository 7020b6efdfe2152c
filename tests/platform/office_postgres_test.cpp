// The database server against a PostgreSQL server that the tests start in a
// folder of their own (Debian's postgresql, reached through its ODBC driver,
// odbc-postgresql): every value compared with what the server's own client,
// psql, prints; a query that outlasts the connection's CommandTimeout; and a
// listener that lets the connection in and never answers, which must not
// hold the connection longer than its ConnectionTimeout.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/comobj.h"
#include "platform/office/adoserver.h"
#include "tests/platform/officetest.h"
#include "tests/tempdir.h"

namespace {

using officetest::FailureOf;
using officetest::Holds;

const std::string kDriver = std::string(VEX_ODBC_DRIVER_DIR) + "/psqlodbca.so";

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The account the server runs under: the server refuses to run as root, so
// a test run as root gives it the package's "postgres" account (or "nobody").
struct TAccount {
  bool change = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

bool ServerAccount(TAccount& account) {
  if (geteuid() != 0) return true;
  for (const char* name : {"postgres", "nobody"})
    if (const passwd* pw = getpwnam(name)) {
      account = {true, pw->pw_uid, pw->pw_gid};
      return true;
    }
  return false;
}

// Starts a program with its output in a file; under another account when
// asked, and ended by the kernel when this process ends, however it ends.
pid_t Spawn(const std::vector<std::string>& args, const std::string& output, const TAccount& account,
            bool endWithUs, const char* env = nullptr) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  if (env) envp.push_back(const_cast<char*>(env));
  envp.push_back(nullptr);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    static const char kNoAccount[] = "cannot change to the server's account\n";
    if (account.change &&
        (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)) {
      if (write(2, kNoAccount, sizeof kNoAccount - 1) < 0) _exit(125);
      _exit(126);
    }
    if (endWithUs && (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)) _exit(125);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(out);
  ::close(in);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A loopback port free at the moment of asking.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// The server's programs, of the newest version installed.
std::filesystem::path ServerBin() {
  std::filesystem::path best;
  int bestVersion = -1;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const int version = std::atoi(e.path().filename().c_str());
    if (version > bestVersion && std::filesystem::exists(e.path() / "bin" / "postgres", ec)) {
      bestVersion = version;
      best = e.path() / "bin";
    }
  }
  return best;
}

// A server of its own: its data, its socket and its logs in a temporary
// folder, on a free loopback port; stopped when the object goes.
class TPostgres {
 public:
  // Empty when the server runs, else why it does not.
  std::string Start() {
    bin_ = ServerBin();
    if (bin_.empty()) return "no PostgreSQL server is installed (Debian's postgresql package)";
    if (!std::filesystem::exists(kDriver))
      return "no PostgreSQL ODBC driver at " + kDriver + " (odbc-postgresql)";
    if (!ServerAccount(account_)) return "running as root and no account to run the server under";
    if (account_.change && chown(dir_.path.c_str(), account_.uid, account_.gid) != 0)
      return "cannot give the folder " + dir_.path.string() + " to the server's account";
    const std::string data = dir_.File("data");
    if (Wait(Spawn({(bin_ / "initdb").string(), "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                    "--locale=C", "--no-sync"},
                   dir_.File("initdb.log"), account_, true)) != 0)
      return "initdb failed: " + ReadFile(dir_.File("initdb.log"));
    // Another run may take the port between asking and binding: try again.
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      pid_ = Spawn({(bin_ / "postgres").string(), "-D", data, "-p", std::to_string(port_), "-k",
                    dir_.path.string(), "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off"},
                   dir_.File("server.log"), account_, true);
      why = WaitReady(data);
      if (why.empty()) return why;
      Stop();
    }
    return why;
  }

  ~TPostgres() { Stop(); }

  AnsiString ConnectionText() const {
    return "Driver=" + kDriver + ";Server=127.0.0.1;Port=" + std::to_string(port_) +
           ";Database=postgres;Uid=postgres";
  }

  // The rows psql prints for a query, unaligned, each a list of fields.
  std::vector<std::vector<std::string>> Psql(const std::string& sql) {
    const std::string out = dir_.File("psql.out");
    const int rc = Wait(Spawn(
        {(bin_ / "psql").string(), "-X", "-h", dir_.path.string(), "-p", std::to_string(port_), "-U",
         "postgres", "-d", "postgres", "-At", "-F", "\x1f", "-R", "\x1e", "-P", "null=(null)", "-c", sql},
        out, TAccount{}, false, "PGCLIENTENCODING=UTF8"));
    std::string text = ReadFile(out);
    EXPECT_EQ(rc, 0) << text;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<std::vector<std::string>> rows;
    std::istringstream records(text);
    for (std::string record; std::getline(records, record, '\x1e');) {
      rows.emplace_back();
      std::istringstream fields(record);
      for (std::string field; std::getline(fields, field, '\x1f');) rows.back().push_back(field);
      if (!record.empty() && record.back() == '\x1f') rows.back().push_back("");
    }
    return rows;
  }

 private:
  std::string WaitReady(const std::string& data) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "the server ended at start: " + ReadFile(dir_.File("server.log"));
      }
      // The server's status line in its lock file says when it takes connections.
      std::istringstream lines(ReadFile(std::filesystem::path(data) / "postmaster.pid"));
      std::string line;
      for (int i = 0; i < 8 && std::getline(lines, line); ++i) {
      }
      if (line.rfind("ready", 0) == 0) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "the server did not start within 60 s: " + ReadFile(dir_.File("server.log"));
  }

  void Stop() {
    if (pid_ <= 0) return;
    // The immediate shutdown: the folder goes with the server.
    kill(pid_, SIGQUIT);
    Wait(pid_);
    pid_ = -1;
  }

  testutil::TempDir dir_{"pgserver"};
  std::filesystem::path bin_;
  TAccount account_;
  pid_t pid_ = -1;
  int port_ = -1;
};

class OfficePostgres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TPostgres;
    skip_ = server_->Start();
    if (!skip_.empty()) TearDownTestSuite();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "PostgreSQL server not started: " << skip_;
    connection_ = Variant(office::NewAdoConnection());
    connection_.Get("Open", {Variant(server_->ConnectionText())});
  }
  void TearDown() override {
    if (connection_.VarType() == varDispatch) connection_.Get("Close");
  }

  Variant Run(const AnsiString& sql) {
    Variant rs(office::NewAdoRecordSet());
    rs.Put("ActiveConnection", connection_);
    rs.Get("Open", {Variant(sql)});
    return rs;
  }

  static TPostgres* server_;
  static std::string skip_;
  Variant connection_;
};

TPostgres* OfficePostgres::server_ = nullptr;
std::string OfficePostgres::skip_;

// Whether a value read through the record set is what psql prints for it:
// whole numbers and texts (in the grid's code page) exactly, floating-point
// numbers as the same number, bytes as psql's "\x" and the same digits, time
// stamps and dates to the millisecond (cut, not rounded).
::testing::AssertionResult SameAsPsql(const Variant& v, const std::string& psql) {
  std::string mine;
  switch (v.VarType()) {
    case varNull:
      mine = "(null)";
      break;
    case varDouble:
      if (psql != "(null)" && std::strtod(psql.c_str(), nullptr) == v.AsDouble())
        return ::testing::AssertionSuccess();
      mine = std::to_string(v.AsDouble());
      break;
    case varDate: {
      std::string expected = psql.substr(0, 10);
      if (psql.size() > 10) {
        std::string fraction = psql.size() > 20 ? psql.substr(20) : "";
        fraction = (fraction + "000").substr(0, 3);
        expected += psql.substr(10, 9) + "." + fraction;
      }
      mine = FormatDateTime(psql.size() > 10 ? "yyyy-mm-dd hh:nn:ss.zzz" : "yyyy-mm-dd", v.AsDouble());
      if (mine == expected) return ::testing::AssertionSuccess();
      mine += " (psql's cut to the millisecond: " + expected + ")";
      break;
    }
    default:
      mine = AnsiToUtf8(v.AsString());
      if (psql.rfind("\\x", 0) == 0) mine = "\\x" + mine;
      break;
  }
  if (mine == psql) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "read " << mine.substr(0, 200) << ", psql prints " << psql.substr(0, 200);
}

TEST_F(OfficePostgres, EveryValueIsWhatTheServersOwnClientPrints) {
  Run("create table v (k int primary key, i bigint, n numeric(30,10), f float8, s text, b bytea,"
      " ts timestamp, d date, tm time, bits bit(8))");
  Run("insert into v values"
      " (1, 9223372036854775807, 12345678901234567890.0123456789, 4.25, e'tab\\t\"quote\" \\\\ caf\\u00e9 "
      "\\u20ac',"
      "  '\\x00ff10', '1800-06-15 18:00', '1800-06-15', '18:00', b'00001111'),"
      " (2, -9223372036854775808, -0.0000000001, 'NaN', repeat('ab', 70000), '\\x', '1899-12-29 12:00',"
      "  '1899-12-29', '12:00', b'10000000'),"
      " (3, 0, 0, 'Infinity', '', decode(repeat('00ff', 40000), 'hex'), '2024-02-29 23:59:59.999999',"
      "  '2024-02-29', '23:59:59', null),"
      " (4, null, null, '-Infinity', 'x', null, '1899-12-30 10:00', '1899-12-30', '00:00', b'11111111'),"
      " (5, 1, 1, 1e300, null, '\\x20', '2024-03-05 10:20:30.5', '9999-12-31', '10:00:01', b'00000000'),"
      " (6, -1, 0.5, -0.1, 'line\nbreak', '\\xffff', '0001-01-01 00:00:00.001', '0001-01-01', '23:59:59', "
      "b'01010101')");
  const std::string query = "select * from v order by k";
  const auto expected = server_->Psql(query);
  ASSERT_EQ(expected.size(), 6u);
  Variant rs = Run(query);
  EXPECT_EQ(rs.Get("RecordCount").AsInteger(), 6);
  const int columns = rs.Get("Fields").Get("Count").AsInteger();
  for (const auto& row : expected) {
    ASSERT_FALSE(rs.Get("Eof").AsBoolean());
    ASSERT_EQ(int(row.size()), columns);
    for (int c = 0; c < columns; ++c)
      EXPECT_TRUE(SameAsPsql(rs.Get("Fields", {Variant(c)}).Get("Value"), row[size_t(c)]))
          << "row " << row[0] << ", column " << rs.Get("Fields", {Variant(c)}).Get("Name").AsString();
    rs.Get("MoveNext");
  }
  EXPECT_TRUE(rs.Get("Eof").AsBoolean());

  // No rows: the columns and no record. No result at all: refused, though the statement ran.
  Variant none = Run("select k, s from v where k > 100");
  EXPECT_EQ(none.Get("Fields").Get("Count").AsInteger(), 2);
  EXPECT_EQ(none.Get("RecordCount").AsInteger(), 0);
  EXPECT_TRUE(none.Get("Eof").AsBoolean());
  for (const char* sql : {"update v set i = 7 where k = 4", "delete from v where k = 5"})
    EXPECT_PRED2(Holds, FailureOf([&] { Run(sql).Get("Fields").Get("Count"); }),
                 "the command returned no record set");
  EXPECT_EQ(server_->Psql("select k, i from v where k >= 4 order by k"),
            (std::vector<std::vector<std::string>>{{"4", "7"}, {"6", "-1"}}));
}

TEST_F(OfficePostgres, AQueryThatOutlastsTheCommandTimeoutIsEndedWithAClearMessage) {
  connection_.Put("CommandTimeout", Variant(1));
  const AnsiString failure = FailureOf([&] { Run("select pg_sleep(60)"); });
  EXPECT_PRED2(Holds, failure, "The query did not finish within 1 s (CommandTimeout)");
  // The connection still serves the next query.
  EXPECT_EQ(Run("select 41 + 1").Get("Fields", {Variant(0)}).Get("Value").AsInteger(), 42);

  // A query that fails on its own close to the limit, but within it, is
  // reported with its own reason and not as having reached the limit.
  connection_.Put("CommandTimeout", Variant(2));
  const AnsiString own = FailureOf([&] { Run("select 1 / (n - n) from (select 1 as n, pg_sleep(1.3)) s"); });
  EXPECT_PRED2(Holds, own, "division by zero");
  EXPECT_FALSE(Holds(own, "CommandTimeout")) << own;
}

// A listener that lets connections in (the system completes them in its
// backlog) and never reads or answers: the driver gives up at the limit.
TEST(OfficePostgresSilent, AServerThatNeverAnswersIsGivenUpAfterTheConnectionTimeout) {
  if (!std::filesystem::exists(kDriver)) GTEST_SKIP() << "no PostgreSQL ODBC driver at " << kDriver;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
  Variant connection(office::NewAdoConnection());
  connection.Put("ConnectionTimeout", Variant(2));
  const AnsiString failure = FailureOf([&] {
    connection.Get("Open", {Variant("Driver=" + kDriver + ";Server=127.0.0.1;Port=" +
                                    std::to_string(ntohs(a.sin_port)) + ";Database=postgres;Uid=postgres")});
  });
  ::close(fd);
  EXPECT_PRED2(Holds, failure, "Cannot connect: the server did not answer within 2 s (ConnectionTimeout)");
}

}  // namespace
