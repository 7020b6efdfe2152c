// The stores the database engine is measured against: SQLite (prepared
// statements, WAL, synchronous=FULL, the UIN as the table's INTEGER PRIMARY
// KEY), LMDB (synchronous commits), and the
// standard containers as the physical limit. Each offers the same operations
// on the same people.
#pragma once

#include <lmdb.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/engine_bench_data.h"

namespace enginebench {

// Common face of the three stores, so the same timed workloads can run on each. Every reader
// returns a fold that is comparable across stores: sums where the order of rows is free, and Chain
// where it is fixed.
class Store {
 public:
  // Virtual so that a store can be destroyed through a Store pointer and still close its database.
  virtual ~Store() = default;
  virtual const char* name() const = 0;
  // People [0, people.size()) in transactions of `batch` records.
  virtual void load(const People& people, uint32_t batch) = 0;
  // The person with this UIN, folded; 0 when there is none. One read
  // transaction per call.
  virtual uint64_t lookup(int32_t uin) = 0;
  // Everyone with a stamp in [lo, hi], every field read.
  virtual uint64_t range(int32_t lo, int32_t hi, uint32_t* count) = 0;
  // Everyone older than `age` (no index serves it): their UINs folded.
  virtual uint64_t olderThan(int age, uint32_t* count) = 0;
  // Everyone whose e-mail contains `needle`, asked as LIKE '%needle%'.
  virtual uint64_t emailContains(const std::string& needle, uint32_t* count) = 0;
  // The k latest stamps, newest first, every field read, folded in order.
  virtual uint64_t newest(uint32_t k) = 0;
  // One person added in a durable transaction of its own.
  virtual void insertDurable(const Person& p) = 0;
  // A new stamp for the person with this UIN, in a durable transaction of its own.
  virtual void updateStamp(int32_t uin, int32_t stamp) = 0;
  // Bytes the store keeps on disk (0 for memory-only stores).
  virtual uint64_t diskBytes() const = 0;
};

// Order-sensitive combine for newest(), which must also agree on order. Example: Chain(Chain(0,
// a), b) is a*1000003 + b, while the other order gives b*1000003 + a.
inline uint64_t Chain(uint64_t h, uint64_t v) {
  return h * 1000003u + v;
}

// ---------------------------------------------------------------------------

class SqliteStore : public Store {
 public:
  explicit SqliteStore(const std::string& file) : file_(file) {
    Check(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    // A cache that holds the whole table: SQLite at its best, not at its default.
    Exec("PRAGMA cache_size=-1048576");
    // The table a user would make: the UIN, unique, as the row's own key
    // (INTEGER PRIMARY KEY), so that a lookup by it is one search of the
    // table's tree and not a search of an index and then of the table.
    Exec(
        "CREATE TABLE IF NOT EXISTS User(uin INTEGER PRIMARY KEY, stamp INTEGER, nick TEXT, first TEXT, "
        "last TEXT, email TEXT, gender INTEGER, age INTEGER, authorize INTEGER, newMessage INTEGER)");
    // Secondary index for range() and newest(); lookups by UIN use the table's own key instead.
    Exec("CREATE INDEX IF NOT EXISTS User_stamp ON User(stamp)");
    // The column order every SELECT returns, which Row reads by position: stamp at 0, uin at 1.
    // INSERT binds its parameters in the same order.
    const char* cols = "stamp, uin, nick, first, last, email, gender, age, authorize, newMessage";
    insert_ = Prepare(std::string("INSERT INTO User(") + cols + ") VALUES(?,?,?,?,?,?,?,?,?,?)");
    lookup_ = Prepare(std::string("SELECT ") + cols + " FROM User WHERE uin = ?");
    range_ = Prepare(std::string("SELECT ") + cols + " FROM User WHERE stamp BETWEEN ? AND ?");
    older_ = Prepare("SELECT uin FROM User WHERE age > ?");
    like_ = Prepare("SELECT uin FROM User WHERE email LIKE ?");
    newest_ = Prepare(std::string("SELECT ") + cols + " FROM User ORDER BY stamp DESC LIMIT ?");
    update_ = Prepare("UPDATE User SET stamp = ? WHERE uin = ?");
    // BEGIN and COMMIT are prepared as well, so that load() runs every statement through Step and
    // Check.
    begin_ = Prepare("BEGIN");
    commit_ = Prepare("COMMIT");
  }
  // Every prepared statement must be finalized before the connection is closed.
  ~SqliteStore() override {
    for (sqlite3_stmt* s : {insert_, lookup_, range_, older_, like_, newest_, update_, begin_, commit_})
      sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  const char* name() const override { return "sqlite"; }

  // batch must be nonzero because it is a divisor. Example: with 5 people and batch 2, the
  // transactions hold people {0,1}, {2,3} and {4}; the last commits on i + 1 == size.
  void load(const People& people, uint32_t batch) override {
    for (uint32_t i = 0; i < people.size(); i++) {
      if (i % batch == 0) Step(begin_);
      Insert(people.at(i));
      if ((i + 1) % batch == 0 || i + 1 == people.size()) Step(commit_);
    }
  }
  // Runs outside any BEGIN, so SQLite wraps the single SELECT in its own read transaction. No row
  // leaves h at 0.
  uint64_t lookup(int32_t uin) override {
    sqlite3_bind_int(lookup_, 1, uin);
    uint64_t h = 0;
    if (sqlite3_step(lookup_) == SQLITE_ROW) h = Row(lookup_);
    // Resetting ends the statement's read and lets the next call rebind and run it again.
    sqlite3_reset(lookup_);
    return h;
  }
  // BETWEEN is inclusive at both ends, like the other stores' ranges. Rows are summed, so the
  // order the index yields them in does not matter.
  uint64_t range(int32_t lo, int32_t hi, uint32_t* count) override {
    sqlite3_bind_int(range_, 1, lo);
    sqlite3_bind_int(range_, 2, hi);
    uint64_t h = 0;
    uint32_t n = 0;
    while (sqlite3_step(range_) == SQLITE_ROW) {
      h += Row(range_);
      n++;
    }
    sqlite3_reset(range_);
    *count = n;
    return h;
  }
  // No index covers age, so SQLite scans the whole table; only the UIN column is fetched and
  // summed.
  uint64_t olderThan(int age, uint32_t* count) override {
    sqlite3_bind_int(older_, 1, age);
    return Uins(older_, count);
  }
  uint64_t emailContains(const std::string& needle, uint32_t* count) override {
    std::string pattern = "%" + needle + "%";
    // TRANSIENT makes SQLite copy the pattern, because the local string is gone before the
    // statement runs.
    sqlite3_bind_text(like_, 1, pattern.c_str(), int(pattern.size()), SQLITE_TRANSIENT);
    return Uins(like_, count);
  }
  // Walks the stamp index backwards and stops after k rows; Chain makes the fold depend on that
  // order.
  uint64_t newest(uint32_t k) override {
    sqlite3_bind_int(newest_, 1, int(k));
    uint64_t h = 0;
    while (sqlite3_step(newest_) == SQLITE_ROW) h = Chain(h, Row(newest_));
    sqlite3_reset(newest_);
    return h;
  }
  // Not inside BEGIN, so the INSERT autocommits; with WAL and synchronous=FULL that commit is
  // synced to disk before Step returns.
  void insertDurable(const Person& p) override { Insert(p); }
  // Also an autocommitted statement. An unknown UIN changes no row and still returns DONE, so
  // Check does not throw.
  void updateStamp(int32_t uin, int32_t stamp) override {
    sqlite3_bind_int(update_, 1, stamp);
    sqlite3_bind_int(update_, 2, uin);
    Step(update_);
  }
  // In WAL mode the data lies across the main file, its -wal log and its -shm index; a file that
  // does not exist counts 0.
  uint64_t diskBytes() const override {
    return DiskBytes(file_) + DiskBytes(file_ + "-wal") + DiskBytes(file_ + "-shm");
  }
  // Moves the log into the database file, so that the file alone holds the data.
  void checkpoint() { Exec("PRAGMA wal_checkpoint(TRUNCATE)"); }

 private:
  // DONE and ROW count as success so that Step can pass any step result through here. Uses the
  // connection's message when a handle exists, and the generic text for the code otherwise.
  void Check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
      throw std::runtime_error(std::string("sqlite: ") + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
  }
  // Copies SQLite's message before freeing it, then throws with the statement text attached.
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + sql + ": " + msg);
    }
  }
  // PERSISTENT tells SQLite that the statement is kept and reused for the store's whole life.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr));
    return s;
  }
  // Resets before checking, so a statement that failed is still ready for its next use.
  void Step(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    Check(rc);
  }
  // STATIC binding lets SQLite read the texts straight from p with no copy. This holds because
  // Step runs inside this call, while p (even the temporary from people.at(i)) is still alive.
  void Insert(const Person& p) {
    sqlite3_bind_int(insert_, 1, p.stamp);
    sqlite3_bind_int(insert_, 2, p.uin);
    sqlite3_bind_text(insert_, 3, p.nick.c_str(), int(p.nick.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 4, p.first.c_str(), int(p.first.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 5, p.last.c_str(), int(p.last.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 6, p.email.c_str(), int(p.email.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert_, 7, p.gender);
    sqlite3_bind_int(insert_, 8, p.age);
    sqlite3_bind_int(insert_, 9, p.authorize);
    sqlite3_bind_int(insert_, 10, p.newMessage);
    Step(insert_);
  }
  // Column text pointers stay valid only until the statement steps again or is reset, so the row
  // is folded here at once.
  static uint64_t Row(sqlite3_stmt* s) {
    PersonView v;
    v.stamp = sqlite3_column_int(s, 0);
    v.uin = sqlite3_column_int(s, 1);
    v.nick = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    v.first = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
    v.last = reinterpret_cast<const char*>(sqlite3_column_text(s, 4));
    v.email = reinterpret_cast<const char*>(sqlite3_column_text(s, 5));
    v.gender = int8_t(sqlite3_column_int(s, 6));
    v.age = int8_t(sqlite3_column_int(s, 7));
    v.authorize = sqlite3_column_int(s, 8) != 0;
    v.newMessage = sqlite3_column_int(s, 9) != 0;
    return Fold(v);
  }
  // Sums the UIN of each matching row as unsigned 32-bit, which is the same fold StdStore and
  // LmdbStore compute.
  static uint64_t Uins(sqlite3_stmt* s, uint32_t* count) {
    uint64_t h = 0;
    uint32_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      h += uint32_t(sqlite3_column_int(s, 0));
      n++;
    }
    sqlite3_reset(s);
    *count = n;
    return h;
  }

  std::string file_;
  sqlite3* db_ = nullptr;
  // Prepared in the constructor and finalized in the destructor; each one is reset after every
  // use.
  sqlite3_stmt *insert_, *lookup_, *range_, *older_, *like_, *newest_, *update_, *begin_, *commit_;
};

// ---------------------------------------------------------------------------

// People by UIN (the record, stamp first) and UINs by stamp (duplicates
// sorted), both keyed by native unsigned integers.
class LmdbStore : public Store {
 public:
  // Opens the environment in dir, which must already exist, and creates both databases in one
  // write transaction. It then keeps a read transaction parked for later reads.
  explicit LmdbStore(const std::string& dir) : dir_(dir) {
    Check(mdb_env_create(&env_), "create");
    // Room for named databases; two are used.
    Check(mdb_env_set_maxdbs(env_, 4), "maxdbs");
    // Reserves 64 GiB of address space for the map so that loading never fills it. Disk use grows
    // only with the data.
    Check(mdb_env_set_mapsize(env_, size_t(64) << 30), "mapsize");
    // MDB_NOTLS ties a reader slot to the transaction object rather than to the thread, which lets
    // read_ be reset and renewed across calls.
    Check(mdb_env_open(env_, dir.c_str(), MDB_NOTLS, 0644), "open");
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
    Check(mdb_dbi_open(txn, "people", MDB_CREATE | MDB_INTEGERKEY, &people_), "people");
    // Several UINs may share a stamp. DUPFIXED with INTEGERDUP keeps them as fixed 4-byte unsigned
    // values sorted numerically, so one (stamp, uin) pair can be deleted exactly.
    Check(mdb_dbi_open(txn, "byStamp",
                       MDB_CREATE | MDB_INTEGERKEY | MDB_DUPSORT | MDB_DUPFIXED | MDB_INTEGERDUP, &byStamp_),
          "byStamp");
    Check(mdb_txn_commit(txn), "commit");
    // Begun and immediately reset: the handle exists but holds no snapshot until Read renews it.
    Check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_), "read");
    mdb_txn_reset(read_);
  }
  // The read transaction must end before the environment that owns it is closed.
  ~LmdbStore() override {
    mdb_txn_abort(read_);
    mdb_env_close(env_);
  }
  const char* name() const override { return "lmdb"; }

  // Same batching as SqliteStore::load; each commit is synchronous because the environment is
  // opened without MDB_NOSYNC.
  void load(const People& people, uint32_t batch) override {
    MDB_txn* txn = nullptr;
    for (uint32_t i = 0; i < people.size(); i++) {
      if (i % batch == 0) Check(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
      Put(txn, people.at(i));
      if ((i + 1) % batch == 0 || i + 1 == people.size()) Check(mdb_txn_commit(txn), "commit");
    }
  }
  // The view's text pointers point into the map and are valid only while r lives, so Fold runs
  // inside this scope.
  uint64_t lookup(int32_t uin) override {
    Read r(this);
    PersonView v;
    return Get(r.txn, uint32_t(uin), v) ? Fold(v) : 0;
  }
  // Stamps are stored as unsigned keys; loaded and extra stamps are all positive, so unsigned
  // order matches their signed order.
  uint64_t range(int32_t lo, int32_t hi, uint32_t* count) override {
    Read r(this);
    MDB_cursor* c = nullptr;
    Check(mdb_cursor_open(r.txn, byStamp_, &c), "cursor");
    uint32_t key = uint32_t(lo);
    MDB_val k{sizeof key, &key}, d;
    uint64_t h = 0;
    uint32_t n = 0;
    // SET_RANGE lands on the first stamp not below lo, and NEXT also steps through every duplicate
    // UIN of a stamp.
    for (int rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE); rc == 0;
         rc = mdb_cursor_get(c, &k, &d, MDB_NEXT)) {
      // Keys come in ascending order, so the first stamp above hi ends the range.
      if (Key(k) > uint32_t(hi)) break;
      PersonView v;
      if (Get(r.txn, Key(d), v)) {
        h += Fold(v);
        n++;
      }
    }
    mdb_cursor_close(c);
    *count = n;
    return h;
  }
  uint64_t olderThan(int age, uint32_t* count) override {
    return Scan([age](const PersonView& v) { return v.age > age; }, count);
  }
  uint64_t emailContains(const std::string& needle, uint32_t* count) override {
    const char* s = needle.c_str();
    return Scan([s](const PersonView& v) { return std::strstr(v.email, s) != nullptr; }, count);
  }
  // LAST lands on the last duplicate of the highest stamp, and PREV walks back through duplicates
  // and keys alike.
  uint64_t newest(uint32_t k) override {
    Read r(this);
    MDB_cursor* c = nullptr;
    Check(mdb_cursor_open(r.txn, byStamp_, &c), "cursor");
    MDB_val key, d;
    uint64_t h = 0;
    uint32_t n = 0;
    // n counts only entries whose person was found, so at most k records are folded.
    for (int rc = mdb_cursor_get(c, &key, &d, MDB_LAST); rc == 0 && n < k;
         rc = mdb_cursor_get(c, &key, &d, MDB_PREV)) {
      PersonView v;
      if (Get(r.txn, Key(d), v)) {
        h = Chain(h, Fold(v));
        n++;
      }
    }
    mdb_cursor_close(c);
    return h;
  }
  // One write transaction per person, committed synchronously, written to both databases.
  void insertDurable(const Person& p) override {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
    Put(txn, p);
    Check(mdb_txn_commit(txn), "commit");
  }
  // Moves one person's index entry: deletes the (old stamp, uin) pair, rewrites the record, then
  // adds (new stamp, uin). An unknown UIN commits an empty transaction.
  void updateStamp(int32_t uin, int32_t stamp) override {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
    uint32_t key = uint32_t(uin);
    MDB_val k{sizeof key, &key}, d;
    if (mdb_get(txn, people_, &k, &d) == 0) {
      // mdb_get returns a pointer into the map that must not be written, so the record is copied
      // before its stamp is changed.
      std::vector<char> rec(static_cast<const char*>(d.mv_data),
                            static_cast<const char*>(d.mv_data) + d.mv_size);
      uint32_t old;
      // By Encode's layout the first 4 bytes of a record are its stamp.
      std::memcpy(&old, rec.data(), 4);
      MDB_val ok{sizeof old, &old}, ov{sizeof key, &key};
      // Passing the value deletes only this UIN's duplicate, not the other people who share the
      // stamp.
      Check(mdb_del(txn, byStamp_, &ok, &ov), "del");
      std::memcpy(rec.data(), &stamp, 4);
      MDB_val nd{rec.size(), rec.data()};
      Check(mdb_put(txn, people_, &k, &nd, 0), "put");
      uint32_t ns = uint32_t(stamp);
      MDB_val nk{sizeof ns, &ns};
      Check(mdb_put(txn, byStamp_, &nk, &ov, 0), "put");
    }
    Check(mdb_txn_commit(txn), "commit");
  }
  // Only the data file is counted; LMDB keeps its lock file beside it.
  uint64_t diskBytes() const override { return DiskBytes(dir_ + "/data.mdb"); }

 private:
  // The reusable read transaction, renewed for each operation.
  struct Read {
    // Renewing takes a fresh snapshot for this operation; the destructor releases it again, even
    // when an exception leaves the scope.
    explicit Read(LmdbStore* s) : txn(s->read_) { s->Check(mdb_txn_renew(txn), "renew"); }
    ~Read() { mdb_txn_reset(txn); }
    MDB_txn* txn;
  };
  // Any nonzero LMDB result becomes an exception naming the step that failed.
  void Check(int rc, const char* what) {
    if (rc != 0) throw std::runtime_error(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
  }
  // memcpy reads the 4 bytes without assuming that map memory is aligned for uint32_t.
  static uint32_t Key(const MDB_val& v) {
    uint32_t k;
    std::memcpy(&k, v.mv_data, sizeof k);
    return k;
  }
  // stamp, uin, gender, age, authorize, newMessage, then the four texts with their NULs.
  static std::vector<char> Encode(const Person& p) {
    // A fixed 12-byte header followed by each text with its NUL. Example: nick "nick5" fills bytes
    // 12 to 17, so first begins at byte 18.
    std::vector<char> out(12);
    std::memcpy(out.data(), &p.stamp, 4);
    std::memcpy(out.data() + 4, &p.uin, 4);
    out[8] = char(p.gender);
    out[9] = char(p.age);
    out[10] = char(p.authorize);
    out[11] = char(p.newMessage);
    for (const std::string* s : {&p.nick, &p.first, &p.last, &p.email})
      out.insert(out.end(), s->c_str(), s->c_str() + s->size() + 1);
    return out;
  }
  // Mirrors Encode. Each text pointer is found by skipping the previous text and its NUL, and all
  // of them point into d's memory.
  static void Decode(const MDB_val& d, PersonView& v) {
    const char* p = static_cast<const char*>(d.mv_data);
    std::memcpy(&v.stamp, p, 4);
    std::memcpy(&v.uin, p + 4, 4);
    v.gender = int8_t(p[8]);
    v.age = int8_t(p[9]);
    v.authorize = p[10] != 0;
    v.newMessage = p[11] != 0;
    v.nick = p + 12;
    v.first = v.nick + std::strlen(v.nick) + 1;
    v.last = v.first + std::strlen(v.first) + 1;
    v.email = v.last + std::strlen(v.last) + 1;
  }
  // False when the UIN has no record; v is filled only on success.
  bool Get(MDB_txn* txn, uint32_t uin, PersonView& v) {
    MDB_val k{sizeof uin, &uin}, d;
    if (mdb_get(txn, people_, &k, &d) != 0) return false;
    Decode(d, v);
    return true;
  }
  // Writes the record under its UIN and the UIN under its stamp. Both puts go in the caller's
  // transaction, so both land or neither does.
  void Put(MDB_txn* txn, const Person& p) {
    std::vector<char> rec = Encode(p);
    uint32_t uin = uint32_t(p.uin), stamp = uint32_t(p.stamp);
    MDB_val k{sizeof uin, &uin}, d{rec.size(), rec.data()};
    Check(mdb_put(txn, people_, &k, &d, 0), "put");
    MDB_val sk{sizeof stamp, &stamp}, sd{sizeof uin, &uin};
    Check(mdb_put(txn, byStamp_, &sk, &sd, 0), "put");
  }
  // Full walk of the people database in UIN order, decoding every record. The pointers from Decode
  // are used only inside pred.
  template <class Pred>
  uint64_t Scan(Pred pred, uint32_t* count) {
    Read r(this);
    MDB_cursor* c = nullptr;
    Check(mdb_cursor_open(r.txn, people_, &c), "cursor");
    MDB_val k, d;
    uint64_t h = 0;
    uint32_t n = 0;
    for (int rc = mdb_cursor_get(c, &k, &d, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &d, MDB_NEXT)) {
      PersonView v;
      Decode(d, v);
      if (pred(v)) {
        h += uint32_t(v.uin);
        n++;
      }
    }
    mdb_cursor_close(c);
    *count = n;
    return h;
  }

  std::string dir_;
  MDB_env* env_ = nullptr;
  MDB_dbi people_ = 0, byStamp_ = 0;
  // The single reusable reader; only one Read may be live on it at a time.
  MDB_txn* read_ = nullptr;
};

// ---------------------------------------------------------------------------

// The physical limit: the records in one array, a hash map from UIN and an
// ordered map from stamp to their places; nothing on disk, no transactions.
class StdStore : public Store {
 public:
  const char* name() const override { return "std"; }
  // The batch size is ignored because there are no transactions. Reserving double the size keeps
  // inserts made later from moving rows_ or rehashing byUin_.
  void load(const People& people, uint32_t) override {
    // Room for the records the insert workloads add: a regrowth in the middle
    // of a timed run would be charged to one insert.
    rows_.reserve(size_t(people.size()) * 2);
    byUin_.reserve(size_t(people.size()) * 2);
    for (uint32_t i = 0; i < people.size(); i++) insertDurable(people.at(i));
  }
  // rows_ is only appended to, so the indexes stored in byUin_ stay valid.
  uint64_t lookup(int32_t uin) override {
    auto it = byUin_.find(uin);
    return it == byUin_.end() ? 0 : Fold(rows_[it->second]);
  }
  // lower_bound(lo) together with the check it->first <= hi gives the same inclusive range as
  // BETWEEN.
  uint64_t range(int32_t lo, int32_t hi, uint32_t* count) override {
    uint64_t h = 0;
    uint32_t n = 0;
    for (auto it = byStamp_.lower_bound(lo); it != byStamp_.end() && it->first <= hi; ++it) {
      h += Fold(rows_[it->second]);
      n++;
    }
    *count = n;
    return h;
  }
  uint64_t olderThan(int age, uint32_t* count) override {
    return Scan([age](const Person& p) { return p.age > age; }, count);
  }
  uint64_t emailContains(const std::string& needle, uint32_t* count) override {
    return Scan([&needle](const Person& p) { return p.email.find(needle) != std::string::npos; }, count);
  }
  // Reverse iteration over the multimap visits the highest stamp first.
  uint64_t newest(uint32_t k) override {
    uint64_t h = 0;
    uint32_t n = 0;
    for (auto it = byStamp_.rbegin(); it != byStamp_.rend() && n < k; ++it, ++n)
      h = Chain(h, Fold(rows_[it->second]));
    return h;
  }
  // The row's position is taken before push_back, and both indexes store that position rather than
  // a pointer.
  void insertDurable(const Person& p) override {
    uint32_t at = uint32_t(rows_.size());
    rows_.push_back(p);
    byUin_.emplace(p.uin, at);
    byStamp_.emplace(p.stamp, at);
  }
  // An unknown UIN is ignored. Otherwise it moves the row's single stamp entry and leaves the row
  // in place.
  void updateStamp(int32_t uin, int32_t stamp) override {
    auto it = byUin_.find(uin);
    if (it == byUin_.end()) return;
    Person& p = rows_[it->second];
    // Other people may share the old stamp, so the entry to erase is found by its row position.
    auto range = byStamp_.equal_range(p.stamp);
    for (auto s = range.first; s != range.second; ++s)
      if (s->second == it->second) {
        byStamp_.erase(s);
        break;
      }
    p.stamp = stamp;
    byStamp_.emplace(stamp, it->second);
  }
  uint64_t diskBytes() const override { return 0; }

 private:
  // A linear pass over every row, summing matching UINs as unsigned 32-bit like the other stores.
  template <class Pred>
  uint64_t Scan(Pred pred, uint32_t* count) {
    uint64_t h = 0;
    uint32_t n = 0;
    for (const Person& p : rows_)
      if (pred(p)) {
        h += uint32_t(p.uin);
        n++;
      }
    *count = n;
    return h;
  }
  std::vector<Person> rows_;
  std::unordered_map<int32_t, uint32_t> byUin_;
  // A multimap because stamps set by updateStamp or inserts may repeat.
  std::multimap<int32_t, uint32_t> byStamp_;
};

}  // namespace enginebench
