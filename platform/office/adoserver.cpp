#include "platform/office/adoserver.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/office/dispatch.h"

namespace office {

namespace {

const char* const kConnectionSource = "ADODB.Connection";
const char* const kRecordSetSource = "ADODB.RecordSet";
// What the records of one result, read whole when it opens, may cost.
constexpr uint64_t kMaxResultBytes = uint64_t(1) << 30;

// ---- connection texts

struct TAttribute {
  AnsiString key, value;
};

// "key=value;key={value; with separators}" as the driver manager reads it:
// a braced value runs to its closing brace, "}}" standing for one brace.
std::vector<TAttribute> ParseAttributes(const AnsiString& text) {
  std::vector<TAttribute> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    const size_t semi = text.find(';', i);
    if (eq == AnsiString::npos || (semi != AnsiString::npos && semi < eq)) {
      i = semi == AnsiString::npos ? text.size() : semi + 1;
      continue;
    }
    TAttribute a{Trim(text.substr(i, eq - i)), AnsiString()};
    i = eq + 1;
    if (i < text.size() && text[i] == '{') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '}') {
          if (i + 1 < text.size() && text[i + 1] == '}') {
            a.value += '}';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          a.value += text[i];
        }
      }
      i = text.find(';', i);
      i = i == AnsiString::npos ? text.size() : i + 1;
    } else {
      const size_t end = semi == AnsiString::npos ? text.size() : semi;
      a.value = text.substr(i, end - i);
      i = end + 1;
    }
    out.push_back(std::move(a));
  }
  return out;
}

const AnsiString* FindAttribute(const std::vector<TAttribute>& attrs, const char* key) {
  for (const TAttribute& a : attrs)
    if (SameText(a.key, key)) return &a.value;
  return nullptr;
}

// The driver's library where the system keeps ODBC drivers, else the name
// the driver's package registers it under with the driver manager.
AnsiString DriverFor(const char* library, const char* registeredName) {
  const AnsiString path = AnsiString(VEX_ODBC_DRIVER_DIR) + "/" + library;
  return ::access(path.c_str(), R_OK) == 0 ? path : AnsiString(registeredName);
}

bool IsSQLiteFile(const AnsiString& name) {
  static const char kMagic[16] = "SQLite format 3";  // with its terminating zero
  std::ifstream in(name, std::ios::binary);
  char head[16] = {};
  return in.read(head, 16) && std::memcmp(head, kMagic, 16) == 0;
}

// ---- ODBC

SQLHENV Environment() {
  static SQLHENV env = SQL_NULL_HENV;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  });
  if (env == SQL_NULL_HENV) Fail(kConnectionSource, "The ODBC driver manager could not be started");
  return env;
}

// The driver's own words for a failure, "[state] text" for each record.
AnsiString Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  AnsiString out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length))) break;
    if (!out.empty()) out += "; ";
    out +=
        "[" + AnsiString(reinterpret_cast<char*>(state)) + "] " + Utf8ToAnsi(reinterpret_cast<char*>(text));
  }
  return out.empty() ? AnsiString("the ODBC driver gave no reason") : out;
}

// Whether a call that failed ran into its limit: the driver says so, or it
// gave up only at the limit (as a driver that reports the wait's end in its
// own words does). A driver that counts the limit in whole seconds of the
// clock may give up up to a second early. A failure of another kind (bad
// data, a syntax error, a broken rule) is its own, however long it took:
// only a general failure, a connection's or a cancelled statement's can be
// the limit's.
bool TimedOut(SQLSMALLINT type, SQLHANDLE handle, std::chrono::steady_clock::time_point started, int limit) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, nullptr, 0, &length))) {
    if (std::memcmp(state, "HYT00", 5) == 0 || std::memcmp(state, "HYT01", 5) == 0) return true;
    const bool mayBeTheLimit = std::memcmp(state, "HY", 2) == 0 || std::memcmp(state, "S1", 2) == 0 ||
                               std::memcmp(state, "08", 2) == 0 || std::memcmp(state, "57", 2) == 0;
    if (!mayBeTheLimit) return false;
  }
  const int64_t ms = int64_t(limit) * 1000;
  return limit > 0 &&
         std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(std::max(ms - 1000, ms / 2));
}

struct TConnState;

struct TStatementState {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  void Close() {
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HSTMT;
  }
  ~TStatementState() { Close(); }
};

struct TConnState {
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  // Seconds the driver may wait for the server to let the connection in,
  // and for a query to finish; 0 is no limit.
  int connectionTimeout = 15, commandTimeout = 30;
  // Statements still open on the connection: closing it closes them first.
  std::vector<std::weak_ptr<TStatementState>> statements;

  void Close() {
    for (auto& w : statements)
      if (auto s = w.lock()) s->Close();
    statements.clear();
    if (connected) SQLDisconnect(dbc);
    connected = false;
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc = SQL_NULL_HDBC;
  }
  ~TConnState() { Close(); }
};

class TConnection : public IDispatchObject {
 public:
  Variant Invoke(const AnsiString& Member, TInvokeKind Kind, const TOleArgs& Args) override {
    if (IsMember(Member, "Open")) {
      Open(TCallArgs(Args).Need(0, "ConnectionString").AsString());
      return Variant();
    }
    if (IsMember(Member, "Close")) {
      state_->Close();
      return Variant();
    }
    if (IsMember(Member, "ConnectionTimeout")) return Timeout(state_->connectionTimeout, Kind, Args);
    if (IsMember(Member, "CommandTimeout")) return Timeout(state_->commandTimeout, Kind, Args);
    RaiseUnknownName(Member);
  }

  std::shared_ptr<TConnState> State() const { return state_; }

 private:
  static Variant Timeout(int& seconds, TInvokeKind kind, const TOleArgs& args) {
    if (kind != DISPATCH_PROPERTYPUT) return Variant(seconds);
    const int value = TCallArgs(args).PutValue().AsInteger();
    if (value < 0) Fail(kConnectionSource, "A timeout cannot be negative: " + IntToStr(value));
    seconds = value;
    return Variant();
  }

  void Open(const AnsiString& text) {
    if (state_->connected) Fail(kConnectionSource, "The connection is already open");
    AnsiString odbcText = OdbcConnectionText(text);
    // The SQLite driver waits for a file that another connection holds
    // locked as long as its own busy limit (minutes over the waits of one
    // query) unless told otherwise: its wait is the query limit.
    const std::vector<TAttribute> given = ParseAttributes(odbcText);
    const AnsiString* driver = FindAttribute(given, "Driver");
    if (driver && LowerCase(*driver).find("sqlite") != AnsiString::npos && !FindAttribute(given, "Timeout")) {
      const int64_t ms = state_->commandTimeout == 0
                             ? INT32_MAX
                             : std::min<int64_t>(int64_t(state_->commandTimeout) * 1000, INT32_MAX);
      if (!odbcText.empty() && odbcText.back() != ';') odbcText += ';';
      odbcText += "Timeout=" + IntToStr(ms);
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &state_->dbc)))
      Fail(kConnectionSource, "The ODBC driver manager has no room for a connection");
    // A driver that has no such limits refuses them; it is then its own limit.
    const auto seconds = [](int s) { return reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(s)); };
    SQLSetConnectAttr(state_->dbc, SQL_ATTR_LOGIN_TIMEOUT, seconds(state_->connectionTimeout), 0);
    SQLSetConnectAttr(state_->dbc, SQL_ATTR_CONNECTION_TIMEOUT, seconds(state_->commandTimeout), 0);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const auto started = std::chrono::steady_clock::now();
    const SQLRETURN rc = SQLDriverConnect(state_->dbc, nullptr,
                                          reinterpret_cast<SQLCHAR*>(const_cast<char*>(odbcText.c_str())),
                                          SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      const AnsiString reason = Diagnostics(SQL_HANDLE_DBC, state_->dbc);
      const bool late = TimedOut(SQL_HANDLE_DBC, state_->dbc, started, state_->connectionTimeout);
      state_->Close();
      const std::vector<TAttribute> attrs = ParseAttributes(text);
      const AnsiString* file = FindAttribute(attrs, "DBQ");
      Fail(kConnectionSource, (file ? "Cannot open the database " + *file : AnsiString("Cannot connect")) +
                                  (late ? ": the server did not answer within " +
                                              IntToStr(state_->connectionTimeout) + " s (ConnectionTimeout)"
                                        : AnsiString()) +
                                  ": " + reason);
    }
    state_->connected = true;
  }

  std::shared_ptr<TConnState> state_ = std::make_shared<TConnState>();
};

// ---- values

bool ParseWhole(const std::string& s, int64_t& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

bool ParseReal(const std::string& s, double& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

// "2024-03-05" or "2024-03-05 10:20:30[.ffffff]". The time is cut to whole
// milliseconds (the last instant of a day stays on that day) and, as the
// date convention has it, added to the day's number on its side of day 0:
// 1899-12-29 12:00 is -1.5.
bool ParseTimestamp(const std::string& s, TDateTime& v) {
  // Every number starts with a digit: the scan below would also take a sign
  // or blanks before one, reading "2024-03-05 +1:-0:00" as a time stamp.
  if (s.empty() || !std::isdigit(uint8_t(s[0]))) return false;
  for (size_t k = 1; k < s.size(); ++k)
    if (!std::isdigit(uint8_t(s[k])) && !std::isdigit(uint8_t(s[k - 1]))) return false;
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  int used = 0;
  const int n =
      std::sscanf(s.c_str(), "%4u-%2u-%2u%n %2u:%2u:%2u%n", &y, &mo, &d, &used, &h, &mi, &sec, &used);
  if ((n != 3 && n != 6) || h > 23 || mi > 59 || sec > 59) return false;
  unsigned ms = 0;
  size_t i = size_t(used);
  if (n == 6 && i < s.size() && s[i] == '.') {
    unsigned digits = 0;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
      if (digits < 3) ms = ms * 10 + unsigned(s[i] - '0');
    if (digits == 0) return false;
    for (; digits < 3; ++digits) ms *= 10;
  }
  if (i != s.size() || !TryEncodeDate(uint16_t(y), uint16_t(mo), uint16_t(d), v)) return false;
  const double time = double(((h * 60 + mi) * 60 + sec) * 1000 + ms) / 86400000.0;
  v += v < 0 ? -time : time;
  return true;
}

// A whole number in the smallest kind that holds every digit of it.
Variant WholeValue(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int>(v));
  return Variant::Int64(v);
}

// The driver's text of a value as a variant of its column's kind, where it
// reads as one; a text that does not stays a text, so nothing is lost.
Variant ValueOfKind(SQLSMALLINT sqlType, const std::string& text) {
  switch (sqlType) {
    case SQL_BIT:
      if (text == "0" || text == "1") return Variant(text == "1");
      break;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
      int64_t v;
      if (ParseWhole(text, v)) return WholeValue(v);
      break;
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      // A whole number stored in a column of another kind keeps every digit.
      int64_t whole;
      if (ParseWhole(text, whole)) return WholeValue(whole);
      double v;
      if (ParseReal(text, v)) return Variant(v);
      break;
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP: {
      TDateTime v;
      if (ParseTimestamp(text, v)) return Variant::Date(v);
      break;
    }
    default:
      break;
  }
  return Variant(Utf8ToAnsi(text));
}

struct TColumn {
  AnsiString name;
  SQLSMALLINT type = SQL_VARCHAR;
  // Read as bytes and shown as hexadecimal digits, two to a byte.
  bool binary = false;
};

class TRecordSet;

class TField : public IDispatchObject {
 public:
  TField(std::shared_ptr<TRecordSet> rs, size_t index) : rs_(std::move(rs)), index_(index) {}
  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs&) override;

 private:
  std::shared_ptr<TRecordSet> rs_;
  size_t index_;
};

class TFields : public IDispatchObject {
 public:
  explicit TFields(std::shared_ptr<TRecordSet> rs) : rs_(std::move(rs)) {}
  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) override;

 private:
  std::shared_ptr<TRecordSet> rs_;
};

class TRecordSet : public IDispatchObject, public std::enable_shared_from_this<TRecordSet> {
 public:
  Variant Invoke(const AnsiString& Member, TInvokeKind Kind, const TOleArgs& Args) override {
    // A record set whose connection was closed under it is closed too.
    if (statement_ && statement_->stmt == SQL_NULL_HSTMT) Close();
    TCallArgs args(Args);
    if (IsMember(Member, "ActiveConnection")) {
      if (Kind == DISPATCH_PROPERTYPUT) {
        connection_ = ConnectionOf(args.PutValue());
        return Variant();
      }
      return Variant();
    }
    if (IsMember(Member, "Open")) {
      if (const Variant* c = args.Find(1, "ActiveConnection")) connection_ = ConnectionOf(*c);
      Open(args.Need(0, "Source").AsString());
      return Variant();
    }
    if (IsMember(Member, "Fields")) {
      CheckResult();
      if (const Variant* key = args.Find(0, "Index")) return Field(*key);
      return NewObject<TFields>(shared_from_this());
    }
    if (IsMember(Member, "RecordCount")) {
      CheckResult();
      return Variant(open_ ? recordCount_ : -1);
    }
    if (IsMember(Member, "Eof")) {
      CheckResult();
      return Variant(!open_ || eof_);
    }
    if (IsMember(Member, "MoveNext")) {
      CheckResult();
      CheckRecord();
      Next();
      return Variant();
    }
    if (IsMember(Member, "Close")) {
      Close();
      return Variant();
    }
    RaiseUnknownName(Member);
  }

  size_t ColumnCount() const { return columns_.size(); }
  const AnsiString& ColumnName(size_t i) const { return columns_[i].name; }

  Variant Field(const Variant& key) {
    if (key.VarType() == varString) {
      for (size_t i = 0; i < columns_.size(); ++i)
        if (SameText(columns_[i].name, key.AsString())) return NewObject<TField>(shared_from_this(), i);
    } else {
      const int i = key.AsInteger();
      if (i >= 0 && size_t(i) < columns_.size()) return NewObject<TField>(shared_from_this(), size_t(i));
    }
    Fail(kRecordSetSource, "Item cannot be found in the collection: " + key.AsString());
  }

  const Variant& Value(size_t i) {
    CheckRecord();
    return row_[i];
  }

 private:
  static std::shared_ptr<TConnState> ConnectionOf(const Variant& v) {
    auto* connection =
        v.VarType() == varDispatch ? dynamic_cast<TConnection*>(v.AsDispatch().get()) : nullptr;
    if (!connection) Fail(kRecordSetSource, "The active connection must be an ADODB.Connection");
    return connection->State();
  }

  [[noreturn]] void FailStatement(const AnsiString& what) {
    const AnsiString reason = Diagnostics(SQL_HANDLE_STMT, statement_->stmt);
    Close();
    Fail(kRecordSetSource, what + ": " + reason);
  }

  void Open(const AnsiString& sql) {
    if (open_) Fail(kRecordSetSource, "The record set is already open");
    if (!connection_ || !connection_->connected) Fail(kRecordSetSource, "The connection is not open");
    noResult_ = false;
    statement_ = std::make_shared<TStatementState>();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_->dbc, &statement_->stmt)))
      Fail(kRecordSetSource, "Cannot run a query: " + Diagnostics(SQL_HANDLE_DBC, connection_->dbc));
    connection_->statements.push_back(statement_);
    open_ = true;
    // A driver without a query limit refuses it and is its own limit.
    const int limit = connection_->commandTimeout;
    SQLSetStmtAttr(statement_->stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(limit)), 0);
    const std::string text = AnsiToUtf8(sql);
    const auto started = std::chrono::steady_clock::now();
    const SQLRETURN rc =
        SQLExecDirect(statement_->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      if (TimedOut(SQL_HANDLE_STMT, statement_->stmt, started, limit))
        FailStatement("The query did not finish within " + IntToStr(limit) + " s (CommandTimeout)");
      FailStatement("The query failed");
    }
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(statement_->stmt, &count))) FailStatement("The query failed");
    if (count == 0) {
      // The statement ran (an UPDATE, a DELETE) but gave no records to
      // read: the record set stays closed.
      Close();
      noResult_ = true;
      return;
    }
    for (SQLSMALLINT i = 1; i <= count; ++i) columns_.push_back(Describe(i));
    // The result is read whole, so that its record count is known (as
    // with a client-side cursor).
    FetchAll();
    recordCount_ = static_cast<int>(std::min<size_t>(ahead_.size(), INT32_MAX));
    Next();
  }

  TColumn Describe(SQLSMALLINT i) {
    std::vector<SQLCHAR> name(256);
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    for (;;) {
      if (!SQL_SUCCEEDED(SQLDescribeCol(statement_->stmt, i, name.data(), SQLSMALLINT(name.size()), &length,
                                        &type, &size, &digits, &nullable)))
        FailStatement("Cannot read the columns of the result");
      if (size_t(length) < name.size()) break;
      name.resize(size_t(length) + 1);
    }
    // A bit column of more than one bit holds bytes too.
    const bool binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY ||
                        (type == SQL_BIT && size > 1);
    return {Utf8ToAnsi(std::string(reinterpret_cast<char*>(name.data()), size_t(length))), type, binary};
  }

  void FetchAll() {
    uint64_t bytes = 0;
    for (;;) {
      const SQLRETURN rc = SQLFetch(statement_->stmt);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) FailStatement("Cannot read a record");
      std::vector<Variant> record(columns_.size());
      for (size_t i = 0; i < columns_.size(); ++i) {
        record[i] = ReadValue(i);
        bytes += sizeof(Variant) + record[i].TextRef().size();
      }
      if (bytes > kMaxResultBytes) {
        Close();
        Fail(kRecordSetSource, "The result of the query would take more than " +
                                   IntToStr(int64_t(kMaxResultBytes >> 20)) + " MiB of memory");
      }
      ahead_.push_back(std::move(record));
    }
  }

  // Moves to the next record read.
  void Next() {
    if (ahead_.empty()) {
      eof_ = true;
      row_.clear();
      return;
    }
    eof_ = false;
    row_ = std::move(ahead_.front());
    ahead_.pop_front();
  }

  // The column's text (or bytes), read in blocks as long as the driver has more.
  Variant ReadValue(size_t i) {
    const bool binary = columns_[i].binary;
    // A text block ends in the driver's terminating zero, a block of bytes does not.
    const size_t room = binary ? kBlock : kBlock - 1;
    std::string text;
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc =
          SQLGetData(statement_->stmt, SQLUSMALLINT(i + 1), binary ? SQL_C_BINARY : SQL_C_CHAR, block_.data(),
                     SQLLEN(kBlock), &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) FailStatement("Cannot read the value of " + columns_[i].name);
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      const size_t got = indicator == SQL_NO_TOTAL || indicator > SQLLEN(room) ? room : size_t(indicator);
      text.append(block_.data(), got);
      if (rc == SQL_SUCCESS) break;
    }
    if (binary) return Variant(HexText(text));
    return ValueOfKind(columns_[i].type, text);
  }

  static AnsiString HexText(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    AnsiString out(bytes.size() * 2, '0');
    for (size_t k = 0; k < bytes.size(); ++k) {
      out[2 * k] = kDigits[uint8_t(bytes[k]) >> 4];
      out[2 * k + 1] = kDigits[uint8_t(bytes[k]) & 15];
    }
    return out;
  }

  // Records of a command that gave none cannot be read.
  void CheckResult() const {
    if (noResult_)
      Fail(kRecordSetSource,
           "Operation is not allowed when the object is closed: the command returned no record set");
  }

  void CheckRecord() const {
    if (!open_ || eof_)
      Fail(kRecordSetSource, "Either BOF or EOF is True, or the current record has been deleted");
  }

  void Close() {
    if (statement_) statement_->Close();
    statement_.reset();
    open_ = false;
    eof_ = true;
    columns_.clear();
    row_.clear();
    ahead_.clear();
    recordCount_ = -1;
  }

  std::shared_ptr<TConnState> connection_;
  std::shared_ptr<TStatementState> statement_;
  bool open_ = false, eof_ = true;
  bool noResult_ = false;  // the last Open ran a command that returned no record set
  int recordCount_ = -1;
  std::vector<TColumn> columns_;
  std::vector<Variant> row_;
  std::deque<std::vector<Variant>> ahead_;  // the records not reached yet
  static constexpr size_t kBlock = 65536;
  std::vector<char> block_ = std::vector<char>(kBlock);
};

Variant TField::Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs&) {
  if (IsMember(Member, "Name")) return Variant(rs_->ColumnName(index_));
  if (IsMember(Member, "Value")) return rs_->Value(index_);
  RaiseUnknownName(Member);
}

Variant TFields::Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) {
  if (IsMember(Member, "Count")) return Variant(static_cast<int>(rs_->ColumnCount()));
  if (IsMember(Member, "Item")) return rs_->Field(TCallArgs(Args).Need(0, "Index"));
  RaiseUnknownName(Member);
}

}  // namespace

AnsiString OdbcConnectionText(const AnsiString& ConnectionString) {
  const std::vector<TAttribute> attrs = ParseAttributes(ConnectionString);
  const AnsiString* driver = FindAttribute(attrs, "Driver");
  const AnsiString* file = FindAttribute(attrs, "DBQ");
  if (!driver || !file || !SameText(*driver, "Microsoft Access Driver (*.mdb)")) return ConnectionString;
  // Neither driver reads braced values, so a name with a separator cannot
  // reach them whole.
  if (file->find(';') != AnsiString::npos || (!file->empty() && file->front() == '{'))
    Fail(
        kConnectionSource,
        "The ODBC drivers cannot open a database whose file name holds \";\" or starts with \"{\": " + *file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec))
    Fail(kConnectionSource, "The database file " + *file + " was not found");
  if (IsSQLiteFile(*file))
    return "Driver=" + DriverFor("libsqlite3odbc.so", "SQLite3") + ";Database=" + *file;
  return "Driver=" + DriverFor("libmdbodbc.so", "MDBTools") + ";DBQ=" + *file;
}

std::shared_ptr<IDispatchObject> NewAdoConnection() {
  return std::make_shared<TConnection>();
}

std::shared_ptr<IDispatchObject> NewAdoRecordSet() {
  return std::make_shared<TRecordSet>();
}

}  // namespace office
