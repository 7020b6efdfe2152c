// Query execution against a plain evaluation: random conditions run on an
// indexed table and on an unindexed twin holding the same records, checked
// against C++ predicates over a model, across commits, rollbacks and a
// reopen in another process; and the cases where an index could answer
// differently from the condition (narrow keys, LIKE prefixes ending in 0xFF,
// an OR with an unindexed disjunct before an ordered walk).
#include "engine270/select.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine270/table.h"
#include "tests/engine270/testutil.h"

namespace {

// The indexed table of each pair. Its columns match Slow's, but it carries hash and tree indices,
// so each query can be answered through an index here and by a scan on Slow.
struct Fast {
  const char* name;
  int32_t n;
  int8_t small;
  float f;
  double d;
  int64_t big;
  bool flag;
  DB_CLASS(Fast, DB_FIELD(name, dbHashed | dbIndexed), DB_FIELD(n, dbHashed | dbIndexed),
           DB_FIELD(small, dbIndexed), DB_FIELD(f, dbIndexed), DB_FIELD(d, dbHashed),
           DB_FIELD(big, dbIndexed), DB_FIELD(flag));
};
// The unindexed twin. Every condition on it is evaluated record by record, and its results are the
// reference the indexed answers must agree with.
struct Slow {
  const char* name;
  int32_t n;
  int8_t small;
  float f;
  double d;
  int64_t big;
  bool flag;
  DB_CLASS(Slow, DB_FIELD(name), DB_FIELD(n), DB_FIELD(small), DB_FIELD(f), DB_FIELD(d), DB_FIELD(big),
           DB_FIELD(flag));
};
// Graph records for START FROM and FOLLOW BY: next is a single link and more is a list of links,
// so a walk can meet one record along several paths.
struct Link {
  int32_t v;
  dbReference<Link> next;
  dbArray<dbReference<Link>> more;
  DB_CLASS(Link, DB_FIELD(v), DB_FIELD(next), DB_FIELD(more));
};

// Every integer width and a reference, each with a hash index, and twins
// without one; k1 and k4 have a tree too (k1 with long runs of equal keys).
struct Keys {
  int8_t k1;
  int16_t k2;
  int32_t k4;
  int64_t k8;
  dbReference<Keys> r;
  int32_t seq;
  DB_CLASS(Keys, DB_FIELD(k1, dbHashed | dbIndexed), DB_FIELD(k2, dbHashed),
           DB_FIELD(k4, dbHashed | dbIndexed), DB_FIELD(k8, dbHashed), DB_FIELD(r, dbHashed), DB_FIELD(seq));
};
// Twin of Keys without any index. r still refers to Keys records, so both tables store the same
// reference ids.
struct PlainKeys {
  int8_t k1;
  int16_t k2;
  int32_t k4;
  int64_t k8;
  dbReference<Keys> r;
  int32_t seq;
  DB_CLASS(PlainKeys, DB_FIELD(k1), DB_FIELD(k2), DB_FIELD(k4), DB_FIELD(k8), DB_FIELD(r), DB_FIELD(seq));
};

// Person's notes relation names Note before Note is defined, so a forward declaration is needed.
struct Note;
struct Person {
  const char* name;
  int32_t uin;
  dbArray<dbReference<Note>> notes;
  // notes is the inverse side of Note.author: DB_RELATION pairs the two by the names given.
  DB_CLASS(Person, DB_FIELD(name, dbIndexed), DB_FIELD(uin, dbHashed), DB_RELATION(notes, "author"));
};
struct Note {
  const char* text;
  dbReference<Person> author;
  dbReference<Person> reader;
  // reader is a plain hashed reference and may be null, unlike author, which is tied to
  // Person.notes.
  DB_CLASS(Note, DB_FIELD(text), DB_RELATION(author, "notes"), DB_FIELD(reader, dbHashed));
};

}  // namespace

DB_REGISTER(Fast);
DB_REGISTER(Slow);
DB_REGISTER(Link);
DB_REGISTER(Person);
DB_REGISTER(Note);
DB_REGISTER(Keys);
DB_REGISTER(PlainKeys);

namespace {

// One record as the model holds it.
struct Model {
  std::string name;
  int32_t n;
  int8_t small;
  float f;
  double d;
  int64_t big;
  bool flag;
};

// The record's name points into m.name's buffer. The record is only valid while that model lives
// and is unchanged, so it is inserted right after it is built.
template <class T>
T ToRecord(const Model& m) {
  T r{};
  r.name = m.name.c_str();
  r.n = m.n;
  r.small = m.small;
  r.f = m.f;
  r.d = m.d;
  r.big = m.big;
  r.flag = m.flag;
  return r;
}
// Copies the name into a std::string, so the model stays valid after the cursor's buffer moves on
// to another record.
template <class T>
Model FromRecord(const T& r) {
  return Model{r.name, r.n, r.small, r.f, r.d, r.big, r.flag};
}

// Uses the engine's own LIKE matcher, so the C++ predicate follows the same rules for '%', '_' and
// every byte value as the query does.
bool Like(const std::string& s, const std::string& p) {
  return dbMatchLike(s.data(), s.size(), p.data(), p.size());
}

// A condition as query text and as a C++ predicate.
struct Cond {
  std::string text;
  std::function<bool(const Model&)> holds;
};

// Fourteen names, which every pick(14) and rng() % 14 relies on. Some are split into adjacent
// literals because a hex escape would otherwise swallow the letter after it.
const char* const kNames[] = {"",
                              "a",
                              "ab",
                              "abc",
                              "abd",
                              "b",
                              "ba",
                              "\xFF",
                              "a\xFF",
                              "a\xFF\x01",
                              "a\xFF"
                              "b",
                              "a\xFF\xFF",
                              "b\xFF"
                              "c",
                              "zz"};

// Adds no escaping. None of the names or patterns used here contains a quote.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

Cond RandomPredicate(std::mt19937& rng) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // k ranges over -30..30, the same range RandomModel uses for n, so equality and range tests hit
  // stored values.
  int k = pick(61) - 30;
  switch (pick(16)) {
    case 0:
      return {"n = " + std::to_string(k), [k](const Model& m) { return m.n == k; }};
    case 1:
      return {"n > " + std::to_string(k), [k](const Model& m) { return m.n > k; }};
    case 2:
      return {"n <= " + std::to_string(k), [k](const Model& m) { return m.n <= k; }};
    case 3: {
      // The upper bound is k plus 0..19, so the range is never empty and may reach past 30.
      int h = k + pick(20);
      return {"n between " + std::to_string(k) + " and " + std::to_string(h),
              [k, h](const Model& m) { return m.n >= k && m.n <= h; }};
    }
    case 4: {
      std::string s = kNames[pick(14)];
      return {"name = " + Quote(s), [s](const Model& m) { return m.name == s; }};
    }
    case 5: {
      // Twenty-three patterns, matched by pick(23). They mix prefixes, suffixes, '_' and doubled
      // '%', and include the empty pattern and a lone '%'.
      static const char* const pats[] = {"a%",  "ab%",  "a\xFF%", "\xFF%", "a_%",    "%b",  "a%b", "%",
                                         "abc", "b_",   "%b%",    "%a_%",  "%\xFF%", "_",   "",    "%%",
                                         "a%%", "%ab%", "%bd",    "__%_",  "%a%b%",  "a_c", "%zz%"};
      std::string p = pats[pick(23)];
      return {"name like " + Quote(p), [p](const Model& m) { return Like(m.name, p); }};
    }
    case 6: {
      // a is 0..9 and b is -5..4, and 7 is always in the list, so duplicates inside the IN list
      // occur.
      int a = pick(10), b = pick(10) - 5;
      return {"n in (" + std::to_string(a) + ", " + std::to_string(b) + ", 7)",
              [a, b](const Model& m) { return m.n == a || m.n == b || m.n == 7; }};
    }
    case 7: {
      // Keys an int1 cannot hold.
      static const int keys[] = {300, -300, 127, -128, 128};
      int key = keys[pick(5)];
      if (pick(2) == 0)
        return {"small = " + std::to_string(key), [key](const Model& m) { return m.small == key; }};
      if (pick(2) == 0)
        return {"small < " + std::to_string(key), [key](const Model& m) { return m.small < key; }};
      return {"small >= " + std::to_string(key), [key](const Model& m) { return m.small >= key; }};
    }
    case 8: {
      // 0.1 has no exact float value, -0.0 compares equal to 0.0, and 1e40 lies above the float
      // range. The predicate compares double(m.f), so f = 0.1 never matches a stored 0.1f.
      static const double keys[] = {0.1, 0.5, -0.0, 1e40};
      double key = keys[pick(4)];
      char buf[64];
      // %.17g prints enough digits for the text to read back as exactly the same double.
      std::snprintf(buf, sizeof buf, "%.17g", key);
      if (pick(2) == 0)
        return {std::string("f = ") + buf, [key](const Model& m) { return double(m.f) == key; }};
      return {std::string("f > ") + buf, [key](const Model& m) { return double(m.f) > key; }};
    }
    case 9: {
      static const double keys[] = {0.25, 0.0, -1.5};
      double key = keys[pick(3)];
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", key);
      return {std::string("d = ") + buf, [key](const Model& m) { return m.d == key; }};
    }
    case 10: {
      // ±4294967297 does not fit in 32 bits, so an index that cut keys to 32 bits would give wrong
      // answers against the 64-bit predicate.
      static const int64_t keys[] = {4294967297LL, -4294967297LL, 0, 5};
      int64_t key = keys[pick(4)];
      if (pick(2) == 0)
        return {"big = " + std::to_string(key), [key](const Model& m) { return m.big == key; }};
      return {"big < " + std::to_string(key), [key](const Model& m) { return m.big < key; }};
    }
    case 11:
      // The constant lies outside int32, so no stored n can equal it and the predicate is always
      // false.
      return {"n = 4294967297", [](const Model&) { return false; }};
    case 12:
      return {"flag = true", [](const Model& m) { return m.flag; }};
    case 13:
      return {"n >= " + std::to_string(k), [k](const Model& m) { return m.n >= k; }};
    case 14:
      return {"n < " + std::to_string(k), [k](const Model& m) { return m.n < k; }};
    default: {
      std::string s = kNames[pick(14)];
      return {"name > " + Quote(s), [s](const Model& m) { return m.name > s; }};
    }
  }
}

Cond RandomCondition(std::mt19937& rng) {
  Cond a = RandomPredicate(rng);
  // The odds are 2 in 8 for an AND of two predicates, 2 in 8 for an OR of three, 1 in 8 for no
  // condition, and 3 in 8 for the single predicate.
  switch (rng() % 8) {
    case 0:
    case 1: {
      Cond b = RandomPredicate(rng);
      return {a.text + " and " + b.text, [a, b](const Model& m) { return a.holds(m) && b.holds(m); }};
    }
    case 2:
    case 3: {
      Cond b = RandomPredicate(rng);
      Cond c = RandomPredicate(rng);
      return {a.text + " or " + b.text + " or " + c.text,
              [a, b, c](const Model& m) { return a.holds(m) || b.holds(m) || c.holds(m); }};
    }
    case 4:
      // The empty text selects every record. With an order appended, the query becomes an ORDER BY
      // alone.
      return {"", [](const Model&) { return true; }};  // every record (in key order with an ORDER BY)
    default:
      return a;
  }
}

// An ORDER BY clause and the comparison it asks for.
struct Order {
  std::string text;
  std::function<int(const Model&, const Model&)> cmp;
};

// Yields -1, 0 or 1. Ints, int8 and bools convert to double exactly, so one helper serves all the
// key types it is used for.
int Sign(double a, double b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

Order RandomOrder(std::mt19937& rng) {
  Order o;
  // Zero to two keys. With zero keys, text and cmp stay empty, and Check then skips the order
  // test.
  int keys = int(rng() % 3);
  if (keys == 0) return o;
  std::vector<std::function<int(const Model&, const Model&)>> parts;
  for (int i = 0; i < keys; i++) {
    bool desc = rng() % 2 == 0;
    std::function<int(const Model&, const Model&)> c;
    std::string field;
    switch (rng() % 4) {
      case 0:
        field = "n";
        c = [](const Model& a, const Model& b) { return Sign(a.n, b.n); };
        break;
      case 1:
        field = "name";
        c = [](const Model& a, const Model& b) {
          // strcmp compares bytes as unsigned char, the same byte order the name index and the
          // engine's string comparison are expected to follow.
          int r = std::strcmp(a.name.c_str(), b.name.c_str());
          return r < 0 ? -1 : (r > 0 ? 1 : 0);
        };
        break;
      case 2:
        field = "small";
        c = [](const Model& a, const Model& b) { return Sign(a.small, b.small); };
        break;
      default:
        field = "flag";
        c = [](const Model& a, const Model& b) { return Sign(a.flag, b.flag); };
        break;
    }
    // Builds, for example, " order by n desc, name". The leading space lets the text be appended
    // directly to a condition or used on its own.
    o.text += (i == 0 ? " order by " : ", ") + field + (desc ? " desc" : "");
    parts.push_back(desc ? std::function<int(const Model&, const Model&)>(
                               [c](const Model& a, const Model& b) { return -c(a, b); })
                         : c);
  }
  // Compares key by key and stops at the first one that differs. A result of 0 means the ORDER BY
  // allows the two records in either order.
  o.cmp = [parts](const Model& a, const Model& b) {
    for (auto& p : parts) {
      int r = p(a, b);
      if (r != 0) return r;
    }
    return 0;
  };
  return o;
}

// Values come from small fixed sets, so keys repeat often and edge values appear in every run:
// int8 limits, both signed zeros, 1e300 and 64-bit values past 32 bits.
Model RandomModel(std::mt19937& rng) {
  static const int8_t smalls[] = {-128, -1, 0, 1, 100, 127};
  static const float fs[] = {0.1f, 0.5f, -0.0f, 0.0f, 3.0f};
  static const double ds[] = {0.25, 0.0, -0.0, -1.5, 1e300};
  static const int64_t bigs[] = {4294967297LL, 1, -4294967297LL, 0, 5};
  Model m;
  m.name = kNames[rng() % 14];
  m.n = int32_t(rng() % 61) - 30;
  m.small = smalls[rng() % 6];
  m.f = fs[rng() % 5];
  m.d = ds[rng() % 5];
  m.big = bigs[rng() % 5];
  m.flag = rng() % 2 == 0;
  return m;
}

// Runs `query` on table T and returns the models in the cursor's order.
template <class T>
std::vector<Model> RunQuery(const std::string& query, uint32_t limit = dbAnyCursor::defaultLimit) {
  dbCursor<T> c;
  c.limit = limit;
  std::vector<Model> out;
  if (c.select(query.c_str()) == 0) return out;
  do {
    out.push_back(FromRecord(*c.get()));
  } while (c.next() != nullptr);
  return out;
}

// The key that identifies a model in comparisons: name, n and small. Check adds big and flag. f
// and d are left out.
std::string Show(const Model& m) {
  return m.name + "/" + std::to_string(m.n) + "/" + std::to_string(m.small);
}

// Checks `got` against the model: the same records, in an order the ORDER BY allows.
void Check(const std::vector<Model>& got, const std::vector<Model>& model, const Cond& cond,
           const Order& order, const char* table) {
  SCOPED_TRACE(std::string(table) + ": " + cond.text + order.text);
  std::multiset<std::string> want, have;
  for (const Model& m : model)
    if (cond.holds(m)) want.insert(Show(m) + "/" + std::to_string(m.big) + std::to_string(m.flag));
  for (const Model& m : got) have.insert(Show(m) + "/" + std::to_string(m.big) + std::to_string(m.flag));
  ASSERT_EQ(have, want);
  if (order.cmp) {
    for (size_t i = 1; i < got.size(); i++) ASSERT_LE(order.cmp(got[i - 1], got[i]), 0) << "at " << i;
  }
}

// The same for a select cut at `limit`: as many records as the limit allows,
// each one a record the condition selects, in an order the ORDER BY allows.
void CheckLimited(const std::vector<Model>& got, const std::vector<Model>& model, const Cond& cond,
                  const Order& order, uint32_t limit, const char* table) {
  SCOPED_TRACE(std::string(table) + ": " + cond.text + order.text + " limit " + std::to_string(limit));
  std::multiset<std::string> want;
  for (const Model& m : model)
    if (cond.holds(m)) want.insert(Show(m) + "/" + std::to_string(m.big) + std::to_string(m.flag));
  // A cut selection holds min(limit, matches) records. For example, limit 7 with 3 matches gives 3
  // records.
  ASSERT_EQ(got.size(), std::min<size_t>(limit, want.size()));
  for (const Model& m : got) {
    auto at = want.find(Show(m) + "/" + std::to_string(m.big) + std::to_string(m.flag));
    ASSERT_NE(at, want.end()) << Show(m);
    // Each record found is struck from want, so two records with equal keys need two matching
    // entries.
    want.erase(at);
  }
  if (order.cmp) {
    for (size_t i = 1; i < got.size(); i++) ASSERT_LE(order.cmp(got[i - 1], got[i]), 0) << "at " << i;
  }
}

class Select : public ::testing::Test {
 protected:
  // nThreads is passed to the database, and ParallelScanMatchesTheSerialResult relies on it to
  // split scans. All seven classes are registered on every open.
  bool Open(int nThreads = 1) {
    db = std::make_unique<dbDatabase>(dbDatabase::dbReadWrite, dbDefaultInitDatabaseSize,
                                      dbDefaultExtensionQuantum, dbDefaultInitIndexSize, nThreads);
    dbUseClasses(*db, {&Fast::dbDescriptor, &Slow::dbDescriptor, &Link::dbDescriptor, &Person::dbDescriptor,
                       &Note::dbDescriptor, &Keys::dbDescriptor, &PlainKeys::dbDescriptor});
    enginetest::CaptureErrors(*db);
    // The file name never changes, so Close followed by Open reopens the same data, and the forked
    // child opens it too.
    return db->open(name.c_str(), dir.file("s.odb").c_str());
  }
  void Close() {
    db->close();
    db.reset();
  }
  // Each model goes into both tables, so Fast and Slow must hold the same records at every point
  // of a test.
  void InsertBoth(const Model& m) {
    Fast f = ToRecord<Fast>(m);
    Slow s = ToRecord<Slow>(m);
    insert(f);
    insert(s);
  }
  void CheckRandom(std::mt19937& rng, const std::vector<Model>& model, int queries) {
    for (int q = 0; q < queries; q++) {
      Cond cond = RandomCondition(rng);
      Order order = RandomOrder(rng);
      std::string text = cond.text + order.text;
      Check(RunQuery<Fast>(text), model, cond, order, "indexed");
      Check(RunQuery<Slow>(text), model, cond, order, "plain");
      // The all-records query with empty text is skipped for limits, as the inline note says.
      // Otherwise one query in three is also run cut at a limit.
      if (!text.empty() && rng() % 3 == 0) {  // (the all-records mode has no limit)
        // The limits include 125 and 126, around the 125-id node border named in the ordered-walk
        // test, and values below and above the usual selection sizes.
        static const uint32_t limits[] = {1, 2, 7, 50, 125, 126, 300};
        uint32_t limit = limits[rng() % 7];
        CheckLimited(RunQuery<Fast>(text, limit), model, cond, order, limit, "indexed");
        CheckLimited(RunQuery<Slow>(text, limit), model, cond, order, limit, "plain");
      }
      // Stops at the first failure, so one fault does not repeat through every later random query.
      if (HasFailure()) return;
    }
  }

  enginetest::TempDir dir;
  enginetest::DbName name;
  std::unique_ptr<dbDatabase> db;
};

TEST_F(Select, RandomConditionsAgreeWithAndWithoutIndices) {
  ASSERT_TRUE(Open());
  // A fixed seed makes the whole sequence of records, updates and queries the same on every run.
  std::mt19937 rng(12345);
  std::vector<Model> model;
  for (int i = 0; i < 400; i++) {
    model.push_back(RandomModel(rng));
    InsertBoth(model.back());
  }
  db->commit();
  CheckRandom(rng, model, 300);
  db->commit();

  for (int round = 0; round < 6 && !HasFailure(); round++) {
    // The model is copied, so a rolled-back round can restore exactly what the database should
    // hold again.
    std::vector<Model> before = model;
    // Updates and removals through cursors on both tables alike.
    int cut = int(rng() % 61) - 30;
    {
      dbCursor<Fast> f(dbCursorForUpdate);
      dbCursor<Slow> s(dbCursorForUpdate);
      std::string cond = "n = " + std::to_string(cut) + " order by name";
      if (f.select(cond.c_str()) != 0) {
        // Both tables must select the same number of records before removing them, or the two
        // tables would drift apart.
        ASSERT_EQ(s.select(cond.c_str()), f.getNumberOfRecords());
        f.removeAllSelected();
        s.removeAllSelected();
      }
      std::string upd = "n > " + std::to_string(cut);
      std::string renamed = "r" + std::to_string(round);
      if (f.select(upd.c_str()) != 0) {
        do {
          // int8 arithmetic wraps through the conversion, so 127 becomes -128. The model applies
          // the same conversion, so both sides agree.
          f.get()->small = int8_t(f.get()->small + 1);
          // The name points into renamed, which lives until the end of the round's block, longer
          // than any update that stores it.
          f.get()->name = renamed.c_str();
          f.update();
        } while (f.next());
        s.select(upd.c_str());
        do {
          s.get()->small = int8_t(s.get()->small + 1);
          s.get()->name = renamed.c_str();
          s.update();
        } while (s.next());
      }
      // Mirrors the removals and updates in the model, in the same order the cursors applied them.
      model.erase(std::remove_if(model.begin(), model.end(), [&](const Model& m) { return m.n == cut; }),
                  model.end());
      for (Model& m : model) {
        if (m.n > cut) {
          m.small = int8_t(m.small + 1);
          m.name = renamed;
        }
      }
      for (int i = 0; i < 30; i++) {
        model.push_back(RandomModel(rng));
        InsertBoth(model.back());
      }
    }
    // Queries run before commit or rollback, so they must see the round's changes inside the open
    // transaction.
    CheckRandom(rng, model, 40);
    if (round % 2 == 1) {
      // Odd rounds roll back their removals, updates and inserts together, and the model returns
      // to its copy from before the round.
      db->rollback();
      model = before;
    } else {
      db->commit();
    }
    CheckRandom(rng, model, 40);
    db->commit();
  }
  Close();

  // Another process opens the file and runs the same queries.
  std::mt19937 childRng(777);
  // The query list is drawn from its own seed before the fork, so parent and child run exactly the
  // same queries in the same order.
  std::vector<std::pair<Cond, Order>> queries;
  for (int i = 0; i < 60; i++) {
    Cond c = RandomCondition(childRng);
    queries.push_back({c, RandomOrder(childRng)});
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    dbDatabase child;
    // The child registers only Fast, Slow and Link, and it queries Fast alone.
    dbUseClasses(child, {&Fast::dbDescriptor, &Slow::dbDescriptor, &Link::dbDescriptor});
    // Exit codes 2 for a failed open and 3 for a short write tell the failures apart in
    // WEXITSTATUS.
    if (!child.open(name.c_str(), dir.file("s.odb").c_str())) _exit(2);
    for (auto& [c, o] : queries) {
      for (const Model& m : RunQuery<Fast>(c.text + o.text))
        out += Show(m) + "/" + std::to_string(m.big) + "\n";
      out += "--\n";
    }
    child.commit();
    child.close();
    if (write(fds[1], out.data(), out.size()) != ssize_t(out.size())) _exit(3);
    _exit(0);
  }
  // The parent closes its write end, so read sees end of file once the child has exited and its
  // end is closed too.
  close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Same file, same indices: the child listed exactly what this process lists.
  ASSERT_TRUE(Open());
  std::string want;
  for (auto& [c, o] : queries) {
    std::vector<Model> rows = RunQuery<Fast>(c.text + o.text);
    // Besides matching the child byte for byte, each reopened result must also match the model.
    Check(rows, model, c, o, "after reopen");
    for (const Model& m : rows) want += Show(m) + "/" + std::to_string(m.big) + "\n";
    want += "--\n";
  }
  db->commit();
  // Equal text means the same records in the same order for every query, since rows are listed in
  // cursor order.
  EXPECT_EQ(got, want);
}

TEST_F(Select, KeysTheFieldCannotHoldFindNothingWrong) {
  ASSERT_TRUE(Open());
  for (int i = 0; i < 5; i++) {
    // Five records: small goes from 127 down to 123, n from 0 to 4, and big is 0 for even i and
    // 4294967297 for odd i.
    Model m{"x", i, int8_t(127 - i), 0.1f, 0, 4294967297LL * (i % 2), false};
    InsertBoth(m);
  }
  db->commit();
  // Counts follow from the five records. small < 127 excludes only the 127, giving 4. f = 0.1
  // finds nothing because 0.1f widened to double lies just above 0.1, which also makes f > 0.1
  // hold for all 5. big = 4294967297 matches i = 1 and 3.
  struct Case {
    const char* cond;
    uint32_t count;
  } cases[] = {
      {"small = 300", 0},  {"small < 300", 5},      {"small > 300", 0}, {"small >= -300", 5},
      {"small <= 127", 5}, {"small < 127", 4},      {"small = 127", 1}, {"n = 4294967296", 0},
      {"f = 0.1", 0},      {"f < 0.1", 0},          {"f > 0.1", 5},     {"f between 0.09 and 0.1", 0},
      {"big = 1", 0},      {"big = 4294967297", 2},
  };
  for (auto& c : cases) {
    dbCursor<Fast> f;
    dbCursor<Slow> s;
    // The scan and the indexed table must give the same fixed count, so an index can neither add
    // nor drop records for keys the field cannot hold.
    EXPECT_EQ(s.select(c.cond), c.count) << c.cond;
    EXPECT_EQ(f.select(c.cond), c.count) << c.cond;
  }
  db->commit();
}

// Equality with a bound variable on a hashed field goes straight through the
// hash index: every duplicate, up to the cursor's limit, and nothing for a
// key the field cannot hold.
TEST_F(Select, HashLookupsThroughBoundVariables) {
  ASSERT_TRUE(Open());
  for (int i = 0; i < 40; i++) {
    // n = i % 5 gives 8 records for each n from 0 to 4. small = i runs from 0 to 39, and big = i
    // << 33 needs more than 32 bits.
    Model m{"k" + std::to_string(i % 7), i % 5, int8_t(i), 0, 0, int64_t(i) << 33, false};
    InsertBoth(m);
  }
  db->commit();
  int32_t n4 = 0;
  int8_t n1 = 0;
  int64_t n8 = 0;
  dbQuery by4, by1, by8, byBoth;
  by4.add("n =").add(n4);
  by1.add("n =").add(n1);
  by8.add("n =").add(n8);
  byBoth.add("n =").add(n4).add("and small <").add(n1);
  // Counts by stepping through the selection as well, so the number select returns must match the
  // records the cursor actually yields.
  auto count = [](dbQuery& q, uint32_t limit) {
    dbCursor<Fast> f;
    f.limit = limit;
    uint32_t n = f.select(q);
    uint32_t seen = 0;
    if (n != 0) do
        seen += 1;
      while (f.next() != nullptr);
    EXPECT_EQ(seen, n);
    return n;
  };
  for (n4 = -1; n4 <= 5; n4++) {
    // n4 runs from -1 to 5. Only 0..4 are stored, each 8 times, so -1 and 5 find nothing.
    uint32_t want = n4 >= 0 && n4 < 5 ? 8 : 0;
    EXPECT_EQ(count(by4, dbAnyCursor::defaultLimit), want) << n4;
    // A limit of 3 cuts the 8 duplicates to 3.
    EXPECT_EQ(count(by4, 3), std::min(want, 3u)) << n4;
    n1 = int8_t(n4);
    EXPECT_EQ(count(by1, dbAnyCursor::defaultLimit), want) << n4;
    n8 = n4;
    EXPECT_EQ(count(by8, dbAnyCursor::defaultLimit), want) << n4;
    // Of the ids 0..19 kept by small < 20, i % 5 == n4 holds for 4 of them, so the AND must still
    // apply its filter after the hash lookup.
    n1 = 20;  // the AND keeps its filter: ids 0..19 with this n
    EXPECT_EQ(count(byBoth, dbAnyCursor::defaultLimit), n4 >= 0 && n4 < 5 ? 4u : 0u) << n4;
  }
  n8 = (int64_t(1) << 32) + 2;  // beyond int4: wraps to 2 only if the key were cut
  EXPECT_EQ(count(by8, dbAnyCursor::defaultLimit), 0u);
  db->commit();
}

TEST_F(Select, LikePrefixEndingInFFFindsLongerKeys) {
  ASSERT_TRUE(Open());
  for (const char* s : {"a\xFF", "a\xFF\x01",
                        "a\xFF"
                        "zz",
                        "a\xFF\xFF", "b", "\xFF\xFF",
                        "\xFF\xFF"
                        "a",
                        "a"}) {
    // Eight names are inserted into both tables. Every other field is zero, so only the name can
    // decide a match.
    Model m{s, 0, 0, 0, 0, 0, false};
    InsertBoth(m);
  }
  db->commit();
  struct Case {
    const char* pattern;
    uint32_t count;
  } cases[] = {{"a\xFF%", 4}, {"a\xFF\xFF%", 1}, {"\xFF\xFF%", 2}, {"a%", 5}, {"\xFF%", 2}};
  for (auto& c : cases) {
    std::string q = std::string("name like '") + c.pattern + "' order by name desc";
    dbCursor<Fast> f;
    EXPECT_EQ(f.select(q.c_str()), c.count) << q;
    dbCursor<Slow> s;
    EXPECT_EQ(s.select(q.c_str()), c.count) << q;
  }
  db->commit();
}

TEST_F(Select, OrWithAnUnindexedDisjunctStillComesOutInOrder) {
  ASSERT_TRUE(Open());
  for (int i = 0; i < 50; i++) {
    // Names are a letter from (i × 7) % 26 followed by i, so every name and every n is unique.
    // flag holds for every fifth record.
    Model m{std::string(1, char('a' + (i * 7) % 26)) + std::to_string(i), i, 0, 0, 0, 0, i % 5 == 0};
    InsertBoth(m);
  }
  db->commit();
  for (const char* q :
       {"n = 3 or flag = true order by name", "n = 49 or n = 1 or flag = true order by name desc",
        "name = 'h1' or flag = true order by n"}) {
    std::vector<Model> rows = RunQuery<Fast>(q);
    EXPECT_EQ(rows.size(), RunQuery<Slow>(q).size()) << q;
    // With unique keys, neighbouring rows must be strictly ordered in the requested direction.
    for (size_t i = 1; i < rows.size(); i++) {
      // "by name" contains "by n", so the order is by n only when "by n" is found and "by name" is
      // not.
      if (std::strstr(q, "by n") != nullptr && std::strstr(q, "by name") == nullptr) {
        EXPECT_LT(rows[i - 1].n, rows[i].n) << q;
      } else if (std::strstr(q, "desc") != nullptr) {
        EXPECT_GT(rows[i - 1].name, rows[i].name) << q;
      } else {
        EXPECT_LT(rows[i - 1].name, rows[i].name) << q;
      }
    }
  }
  db->commit();
}

TEST_F(Select, CurrentAndReferenceParameters) {
  ASSERT_TRUE(Open());
  Link l{};
  l.v = 1;
  dbReference<Link> one = insert(l);
  db->commit();
  dbReference<Link> ref;
  dbQuery q;
  // ref is bound by address. The two selects below see it null first and then set to one.
  q.add("current = ").add(ref);
  dbCursor<Link> c;
  // The bound reference is null at this point.
  EXPECT_EQ(c.select(q), 0u);  // a null reference selects nothing
  ref = one;
  // The second select reads the new reference without the query being rebuilt.
  ASSERT_EQ(c.select(q), 1u);
  EXPECT_EQ(c.get()->v, 1);
  db->commit();
}

TEST_F(Select, GraphWalkVisitsEachRecordOnce) {
  ASSERT_TRUE(Open());
  // a -> b -> c -> a, and a lists c and b as well.
  std::vector<dbReference<Link>> refs;
  for (int i = 0; i < 3; i++) {
    Link l{};
    l.v = i;
    refs.push_back(insert(l));
  }
  {
    dbCursor<Link> u(dbCursorForUpdate);
    for (int i = 0; i < 3; i++) {
      // Each record's next points to the following one, closing the cycle 0 → 1 → 2 → 0, and
      // record 0's more also lists 2 and 1.
      u.at(refs[i]);
      u.get()->next = refs[(i + 1) % 3];
      if (i == 0) {
        dbReference<Link> m[2] = {refs[2], refs[1]};
        u.get()->more.assign(m, 2);
      }
      u.update();
    }
  }
  db->commit();
  dbCursor<Link> c;
  // The cycle and the extra links lead back to records already seen, yet each of the three records
  // appears once.
  ASSERT_EQ(c.select("start from first follow by next"), 3u);
  std::vector<int> order;
  do {
    order.push_back(c.get()->v);
  } while (c.next());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // The walk reaches all three records, and the condition keeps v = 1 and v = 2, so the answer is
  // 2.
  EXPECT_EQ(c.select("v > 0 start from first follow by more, next"), 2u);
  // Ordering by v desc puts the record with v = 2 first.
  EXPECT_EQ(c.select("start from last follow by next order by v desc"), 3u);
  EXPECT_EQ(c.get()->v, 2);
  // Even with a limit too small for duplicate elimination the walk ends.
  c.limit = 1;
  // No record has v > 5, so the selection stays empty. The walk must still end even though a limit
  // of 1 leaves no room to track visited records.
  EXPECT_EQ(c.select("v > 5 start from first follow by next"), 0u);
  c.limit = dbAnyCursor::defaultLimit;
  dbArray<dbReference<Link>> start;
  dbReference<Link> s[2] = {refs[1], refs[2]};
  start.assign(s, 2);
  dbQuery q;
  // A bound array of start records: the walk begins at refs[1], so the first record has v = 1.
  q.add("start from").add(start).add("follow by next");
  ASSERT_EQ(c.select(q), 3u);
  EXPECT_EQ(c.get()->v, 1);
  db->commit();
}

TEST_F(Select, ConditionsBehindReferencesUseTheReferencedIndex) {
  ASSERT_TRUE(Open());
  std::mt19937 rng(5);
  std::vector<dbReference<Person>> people;
  std::vector<std::string> names;
  for (int i = 0; i < 12; i++) {
    Person p{};
    // Names are a letter from a to d followed by i, and uin is i % 6, so each name prefix and each
    // uin value is shared by several people.
    names.push_back(std::string(1, char('a' + i % 4)) + std::to_string(i));
    p.name = names.back().c_str();
    p.uin = i % 6;
    people.push_back(insert(p));
  }
  struct N {
    int author, reader;
    std::string text;
  };
  std::vector<N> notes;
  for (int i = 0; i < 200; i++) {
    // reader is drawn from -1..11, and -1 stands for a note with no reader.
    N n{int(rng() % 12), int(rng() % 13) - 1, "t" + std::to_string(rng() % 5)};
    Note note{};
    note.text = n.text.c_str();
    note.author = people[n.author];
    note.reader = n.reader < 0 ? dbReference<Person>() : people[n.reader];
    insert(note);
    notes.push_back(n);
  }
  db->commit();
  struct Case {
    std::string query;
    std::function<bool(const N&)> holds;
  } cases[] = {
      {"author.uin = 3", [&](const N& n) { return n.author % 6 == 3; }},
      {"author.name like 'b%'", [&](const N& n) { return names[n.author][0] == 'b'; }},
      {"author.name >= 'c' and text = 't1'",
       [&](const N& n) { return names[n.author] >= "c" && n.text == "t1"; }},
      {"reader.uin = 2", [&](const N& n) { return n.reader >= 0 && n.reader % 6 == 2; }},
      {"reader.name = 'a4' and text <> 't0'",
       [&](const N& n) { return n.reader >= 0 && names[n.reader] == "a4" && n.text != "t0"; }},
      {"reader.uin = 2 and text = 't1'",
       [&](const N& n) { return n.reader >= 0 && n.reader % 6 == 2 && n.text == "t1"; }},
      {"author.uin = 1 or reader.uin = 1",
       [&](const N& n) { return n.author % 6 == 1 || (n.reader >= 0 && n.reader % 6 == 1); }},
  };
  for (auto& c : cases) {
    dbCursor<Note> cur;
    uint32_t want = uint32_t(std::count_if(notes.begin(), notes.end(), c.holds));
    // Each case must select something, so a query that finds nothing cannot pass by matching an
    // empty model.
    ASSERT_GT(want, 0u) << c.query;
    ASSERT_EQ(cur.select(c.query.c_str()), want) << c.query;
    std::set<oid_t> ids;
    do {
      ids.insert(cur.currentId());
    } while (cur.next());
    // Collecting ids proves no note appears twice, which matters for the OR of two reference
    // conditions.
    EXPECT_EQ(ids.size(), want) << c.query;
  }
  db->commit();
}

TEST_F(Select, RealKeysWithNaNAndSignedZerosCanBeFoundSortedAndRemoved) {
  ASSERT_TRUE(Open());
  // Two NaNs and both signed zeros go into the float and double columns alike.
  const double values[] = {std::nan(""), -0.0, 0.0, 1.5, std::nan(""), -1.5};
  for (double v : values) {
    Model m{"r", 0, 0, float(v), v, 0, false};
    InsertBoth(m);
  }
  db->commit();
  for (const char* q : {"d = 0", "f = 0", "d > -1", "f >= 0"}) {
    dbCursor<Fast> f;
    dbCursor<Slow> s;
    // The indexed and the scanned tables must agree, whatever NaN and the zeros compare to.
    EXPECT_EQ(f.select(q), s.select(q)) << q;
  }
  dbCursor<Fast> f;
  ASSERT_EQ(f.select("order by d"), 6u);
  std::vector<double> order;
  do {
    order.push_back(f.get()->d);
  } while (f.next());
  // -1.5 is the smallest value, so it comes first. The two NaNs sort after every number and take
  // positions 4 and 5.
  EXPECT_EQ(order[0], -1.5);
  EXPECT_TRUE(std::isnan(order[4]) && std::isnan(order[5]));
  db->commit();
  // Every record leaves the indices again, NaN keys included.
  dbCursor<Fast> u(dbCursorForUpdate);
  // Removing in index order must take out all six records, including the NaN keys.
  ASSERT_EQ(u.select("order by f desc"), 6u);
  u.removeAllSelected();
  db->commit();
  // Neither the tree on f nor the hash on d may keep an entry after the removals.
  EXPECT_EQ(f.select("order by f"), 0u);
  EXPECT_EQ(f.select("d = 0"), 0u);
  db->commit();
}

TEST_F(Select, ParallelScanMatchesTheSerialResult) {
  // Four threads, and only the unindexed Slow table is filled, so every query is a scan that can
  // be split.
  ASSERT_TRUE(Open(4));
  std::mt19937 rng(99);
  std::vector<Model> model;
  for (int i = 0; i < 2500; i++) {
    model.push_back(RandomModel(rng));
    Slow s = ToRecord<Slow>(model.back());
    insert(s);
  }
  db->commit();
  for (int q = 0; q < 30; q++) {
    Cond cond = RandomCondition(rng);
    Order order = RandomOrder(rng);
    Check(RunQuery<Slow>(cond.text + order.text), model, cond, order, "parallel");
  }
  // Without ORDER BY the parts are joined in part order: record j is in part
  // j mod 4, so the ids come grouped by part.
  dbCursor<Slow> c;
  // n >= -30 holds for every record, because RandomModel draws n from -30..30.
  ASSERT_EQ(c.select("n >= -30"), 2500u);
  std::vector<oid_t> ids = c.selection.ids();
  db->commit();
  EXPECT_EQ(ids.size(), 2500u);
  // Joining the parts must neither lose nor repeat a record: 2500 ids, all different.
  EXPECT_EQ(std::set<oid_t>(ids.begin(), ids.end()).size(), 2500u);
}

TEST_F(Select, OneQueryUsedByTwoThreadsOnTwoTables) {
  ASSERT_TRUE(Open());
  for (int i = 0; i < 200; i++) {
    Model m{"q", i % 10, 0, 0, 0, 0, false};
    InsertBoth(m);
  }
  db->commit();
  // One compiled query is shared by both threads, against tables with different descriptors.
  dbQuery q("n = 3");
  std::atomic<int> wrong{0};
  auto worker = [&](bool fast) {
    for (int i = 0; i < 200; i++) {
      uint32_t n;
      if (fast) {
        dbCursor<Fast> c;
        n = c.select(q);
      } else {
        dbCursor<Slow> c;
        n = c.select(q);
      }
      // n is i % 10 over 200 records, so 20 records have n = 3 in each table.
      if (n != 20) wrong++;
      // Each select gets its own transaction, so the two threads take turns through commits.
      db->commit();
    }
  };
  std::thread a(worker, true), b(worker, false);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

// The ids a select gives, in the cursor's order.
template <class T>
std::vector<oid_t> Ids(dbQuery& q, uint32_t limit = dbAnyCursor::defaultLimit) {
  dbCursor<T> c;
  c.limit = limit;
  std::vector<oid_t> ids;
  if (c.select(q) == 0) return ids;
  do ids.push_back(c.currentId());
  while (c.next() != nullptr);
  return ids;
}
// Builds the query from text and delegates to the overload above.
template <class T>
std::vector<oid_t> Ids(const std::string& text, uint32_t limit = dbAnyCursor::defaultLimit) {
  dbQuery q(text.c_str());
  return Ids<T>(q, limit);
}

// Seq of every record a select gives.
template <class T>
std::multiset<int32_t> Seqs(dbQuery& q) {
  dbCursor<T> c;
  std::multiset<int32_t> seqs;
  if (c.select(q) == 0) return seqs;
  do seqs.insert(c.get()->seq);
  while (c.next() != nullptr);
  return seqs;
}

class KeySelect : public Select {
 protected:
  struct Row {
    // The keys after conversion to each field's width, as the database holds them.
    int64_t k[4];  // k1, k2, k4, k8 as stored
    oid_t r;
  };
  // `n` records with keys at the edges of each width (many equal ones) and
  // references to the first five records (or none), in both tables.
  void Fill(int n) {
    // Eighteen edge values at and around the limits of each integer width. rng() % 18 picks among
    // them.
    static const int64_t edges[] = {std::numeric_limits<int64_t>::min(),
                                    -(int64_t(1) << 32),
                                    std::numeric_limits<int32_t>::min(),
                                    -32769,
                                    -32768,
                                    -129,
                                    -128,
                                    -1,
                                    0,
                                    1,
                                    127,
                                    128,
                                    255,
                                    32767,
                                    32768,
                                    std::numeric_limits<int32_t>::max(),
                                    int64_t(1) << 32,
                                    std::numeric_limits<int64_t>::max()};
    std::mt19937 rng(4242);
    for (int i = 0; i < n; i++) {
      int64_t e = edges[rng() % (sizeof edges / sizeof edges[0])];
      Keys k{};
      // The conversion wraps, so 255 is stored as -1 and 128 as -128. Many different edges
      // therefore share a k1 key.
      k.k1 = int8_t(e);
      // One record in four gets a small k2 from -3..3, which adds runs of equal keys next to the
      // wrapped edges.
      k.k2 = int16_t(rng() % 4 == 0 ? int64_t(rng() % 7) - 3 : e);
      k.k4 = int32_t(rng() % 3 == 0 ? int64_t(rng() % 5) : e);
      k.k8 = rng() % 2 == 0 ? e : int64_t(rng() % 3);
      // References appear only once five rows exist. Three quarters of later records then point to
      // one of the first five ids, and the first five refer to nothing.
      k.r = rows.size() >= 5 && rng() % 4 != 0 ? dbReference<Keys>(ids[rng() % 5]) : dbReference<Keys>();
      k.seq = i;
      // ids is indexed by seq, since each record's seq equals its position here.
      ids.push_back(insert(k).getOid());
      PlainKeys p{};
      p.k1 = k.k1;
      p.k2 = k.k2;
      p.k4 = k.k4;
      p.k8 = k.k8;
      p.r = k.r;
      p.seq = i;
      insert(p);
      rows.push_back(Row{{k.k1, k.k2, k.k4, k.k8}, k.r.getOid()});
    }
    db->commit();
  }
  // Returns the seq of every row the predicate accepts. Row i has seq i.
  std::multiset<int32_t> Want(const std::function<bool(const Row&)>& holds) {
    std::multiset<int32_t> seqs;
    for (size_t i = 0; i < rows.size(); i++)
      if (holds(rows[i])) seqs.insert(int32_t(i));
    return seqs;
  }

  std::vector<Row> rows;
  std::vector<oid_t> ids;
};

// An equality of an integer field with a bound variable of any width (or a
// constant) takes the hash index straight: the same records in the same order
// as the search that filters (an AND), the same records as the scan of the
// twin without indices; values a field cannot hold find nothing; the variable
// is read afresh at every select.
TEST_F(KeySelect, IntegerEqualitiesAgreeWithTheFilteredSearchAndTheScan) {
  ASSERT_TRUE(Open());
  Fill(600);
  const char* fields[] = {"k1", "k2", "k4", "k8"};
  // The variables are bound by address once per width and then changed for each value, so every
  // select must read them afresh.
  int8_t v1 = 0;
  int16_t v2 = 0;
  int32_t v4 = 0;
  int64_t v8 = 0;
  const int64_t values[] = {std::numeric_limits<int64_t>::min(),
                            -(int64_t(1) << 32),
                            std::numeric_limits<int32_t>::min(),
                            -32769,
                            -32768,
                            -129,
                            -128,
                            -1,
                            0,
                            1,
                            2,
                            127,
                            128,
                            255,
                            32767,
                            32768,
                            65535,
                            std::numeric_limits<int32_t>::max(),
                            int64_t(std::numeric_limits<int32_t>::max()) + 1,
                            int64_t(1) << 32,
                            std::numeric_limits<int64_t>::max()};
  for (int f = 0; f < 4; f++) {
    std::string field = fields[f];
    for (int width = 0; width < 5; width++) {
      auto bind = [&](dbQuery& q, const std::string& text) -> dbQuery& {
        q.add(text.c_str());
        switch (width) {
          case 0:
            return q.add(v1);
          case 1:
            return q.add(v2);
          case 2:
            return q.add(v4);
          default:
            return q.add(v8);
        }
      };
      // Both queries are built once per width and reused for every value. For width 4, assign
      // rebuilds them as constant text.
      dbQuery direct, filtered;
      if (width < 4) {
        bind(direct, field + " =");
        bind(filtered, field + " =").add("and seq >= 0");
      }
      for (int64_t value : values) {
        // Each width keeps its own wrapped copy of the value. For example, value 128 gives v1 =
        // -128, so for width 0 the expected key is -128.
        v1 = int8_t(value);
        v2 = int16_t(value);
        v4 = int32_t(value);
        v8 = value;
        int64_t key = width == 0 ? v1 : width == 1 ? v2 : width == 2 ? v4 : v8;
        SCOPED_TRACE(field + " = " + std::to_string(key) + " (variable " + std::to_string(width) + ")");
        if (width == 4) {
          // A constant in the text (a negative one is an expression; the
          // smallest has no positive counterpart to negate).
          if (key == std::numeric_limits<int64_t>::min()) continue;
          direct.assign((field + " = " + std::to_string(key)).c_str());
          filtered.assign((field + " = " + std::to_string(key) + " and seq >= 0").c_str());
        }
        std::vector<oid_t> got = Ids<Keys>(direct);
        // The direct hash lookup and the AND that filters must give the same ids in the same
        // order, not just the same set.
        ASSERT_EQ(got, Ids<Keys>(filtered));
        std::multiset<int32_t> want = Want([&](const Row& r) { return r.k[f] == key; });
        // Both tables must match the model: Keys through its index and PlainKeys by scan, using
        // the same bound query.
        ASSERT_EQ(Seqs<Keys>(direct), want);
        ASSERT_EQ(Seqs<PlainKeys>(direct), want);
        for (uint32_t limit : {1u, 2u}) {
          std::vector<oid_t> first = Ids<Keys>(direct, limit);
          // A limit of 1 or 2 must keep exactly the first ids of the unlimited selection.
          ASSERT_EQ(first,
                    std::vector<oid_t>(got.begin(), got.begin() + std::min<size_t>(limit, got.size())));
        }
      }
    }
  }
  // References: each of the first records, the null reference, an id that is no record.
  dbReference<Keys> ref;
  dbQuery direct, filtered;
  direct.add("r =").add(ref);
  filtered.add("r =").add(ref).add("and seq >= 0");
  // The ids cover the first five records, which have no reference, and one that later records
  // point to. Zero, the null reference, is matched by the rows whose r is null.
  for (oid_t id : {ids[0], ids[1], ids[4], ids[5], oid_t(0), oid_t(3), oid_t(0xFFFFFFFF)}) {
    ref = dbReference<Keys>(id);
    SCOPED_TRACE("r = " + std::to_string(id));
    std::vector<oid_t> got = Ids<Keys>(direct);
    EXPECT_EQ(got, Ids<Keys>(filtered));
    std::multiset<int32_t> want = Want([&](const Row& r) { return r.r == id; });
    EXPECT_EQ(Seqs<Keys>(direct), want);
    EXPECT_EQ(Seqs<PlainKeys>(direct), want);
  }
  db->commit();
}

// An ORDER BY on a tree-indexed field without a condition copies the tree's
// nodes: exactly the ids, in exactly the order, that the walk with a condition
// that always holds adds one by one, for runs of equal keys, both directions
// and limits at node (125 ids) and selection segment (1024 ids) borders; DESC
// is the exact reverse of ASC. START FROM keeps its own walk.
TEST_F(KeySelect, OrderedWalksWithoutAConditionMatchTheConditionalWalk) {
  ASSERT_TRUE(Open());
  Fill(3000);
  for (const char* field : {"k1", "k4"}) {
    // Without a condition, the ascending and descending selections of all 3000 records are the
    // reference lists for the limits below.
    std::vector<oid_t> asc = Ids<Keys>(std::string("order by ") + field);
    std::vector<oid_t> desc = Ids<Keys>(std::string("order by ") + field + " desc");
    ASSERT_EQ(asc.size(), 3000u);
    EXPECT_EQ(desc, std::vector<oid_t>(asc.rbegin(), asc.rend())) << field;
    for (bool down : {false, true}) {
      std::string order = std::string(" order by ") + field + (down ? " desc" : "");
      // Limits sit on both sides of the 125-id node and 1024-id segment borders, at 0, and at and
      // beyond the 3000 records.
      for (uint32_t limit : {0u, 1u, 2u, 124u, 125u, 126u, 250u, 251u, 1023u, 1024u, 1025u, 2048u, 2049u,
                             2999u, 3000u, 3001u, dbAnyCursor::defaultLimit}) {
        SCOPED_TRACE(order + " limit " + std::to_string(limit));
        std::vector<oid_t> got = Ids<Keys>(order, limit);
        // "seq + 0 >= 0" holds for every record. Written as an expression, it makes the select add
        // records one by one, and the plain ordered walk must match it id for id.
        ASSERT_EQ(got, Ids<Keys>("seq + 0 >= 0" + order, limit));
        const std::vector<oid_t>& all = down ? desc : asc;
        // A limited result is the matching prefix of the full ordered list.
        ASSERT_EQ(got, std::vector<oid_t>(all.begin(), all.begin() + std::min<size_t>(limit, all.size())));
      }
    }
  }
  // The first five records refer to nothing: from the last record the walk
  // reaches at most one more.
  std::vector<oid_t> walk = Ids<Keys>("start from last follow by r order by k4");
  // The last record, plus the record it refers to if r is not null, sorted by k4.
  std::vector<oid_t> reached = {ids.back()};
  if (rows.back().r != 0) reached.push_back(rows.back().r);
  std::sort(reached.begin(), reached.end(), [&](oid_t a, oid_t b) {
    auto k4 = [&](oid_t id) {
      return rows[size_t(std::find(ids.begin(), ids.end(), id) - ids.begin())].k[2];
    };
    return k4(a) < k4(b);
  });
  EXPECT_EQ(walk, reached);
  db->commit();
}

// A limit keeps the first records in the ORDER BY's order, however they were
// found: by the index of the ordering field (either direction), by another
// index, by a scan, by several disjuncts or by a graph walk.
TEST_F(KeySelect, ALimitKeepsTheFirstRecordsInTheRequestedOrder) {
  ASSERT_TRUE(Open());
  Fill(3000);
  // Finds a record's row by its position in ids, which is also its seq.
  auto row = [&](oid_t id) { return rows[size_t(std::find(ids.begin(), ids.end(), id) - ids.begin())]; };
  auto k4 = [&](oid_t id) { return row(id).k[2]; };
  auto seq = [&](oid_t id) { return int64_t(std::find(ids.begin(), ids.end(), id) - ids.begin()); };
  struct Case {
    const char* query;
    bool bySeq;  // ordered by seq alone, else by k4 (ties in any order)
  };
  const Case cases[] = {
      {"k4 >= 0 order by k4 desc", false},
      {"k4 >= 0 order by k4", false},
      {"k4 between -5 and 5 order by k4 desc", false},
      {"k1 = 127 order by k4 desc", false},
      {"k1 = 127 order by seq desc", true},
      {"seq >= 100 order by seq desc", true},
      {"k2 > 0 order by k4 desc, seq", false},
      {"k1 = 127 or k1 = -1 order by seq desc", true},
      {"start from first follow by r order by seq desc", true},
  };
  for (const Case& c : cases) {
    // The unlimited selection gives the order that every limited run must follow.
    std::vector<oid_t> all = Ids<Keys>(c.query);
    ASSERT_GE(all.size(), 1u) << c.query;
    for (uint32_t limit : {1u, 5u, 124u, 1025u}) {
      SCOPED_TRACE(std::string(c.query) + " limit " + std::to_string(limit));
      std::vector<oid_t> got = Ids<Keys>(c.query, limit);
      // A limit of 5, for example, gives 5 records, or fewer when fewer match.
      ASSERT_EQ(got.size(), std::min<size_t>(limit, all.size()));
      std::set<oid_t> allSet(all.begin(), all.end());
      EXPECT_EQ(std::set<oid_t>(got.begin(), got.end()).size(), got.size());
      for (size_t i = 0; i < got.size(); i++) {
        EXPECT_TRUE(allSet.count(got[i]));
        // For seq orders, which are unique, the exact records must match. For k4 orders only the
        // keys must match, since ties may come out in any order.
        if (c.bySeq)
          EXPECT_EQ(seq(got[i]), seq(all[i])) << i;
        else
          EXPECT_EQ(k4(got[i]), k4(all[i])) << i;
      }
    }
  }
  db->commit();
}

// A select may copy the first record it finds into the cursor's buffer while
// it goes on. Variables a query reads may lie in that very buffer: the other
// disjunct of an OR is searched for its own value, not one copied in, and the
// buffer ends holding the selection's first record in the order asked for.
TEST_F(KeySelect, VariablesInTheCursorsOwnBufferKeepTheirValuesDuringTheSelect) {
  ASSERT_TRUE(Open());
  Fill(600);
  Keys buf{};
  // The cursor uses buf as its record buffer, so fetching a record writes over buf.k4 and buf.k2,
  // the very fields both queries are bound to.
  dbAnyCursor c(Keys::dbDescriptor, dbCursorViewOnly, &buf);
  dbQuery either, newest;
  either.add("k4 =").add(buf.k4).add("or k2 =").add(buf.k2);
  newest.add("k4 =").add(buf.k4).add("order by seq desc");
  auto seqOf = [&](oid_t id) { return int32_t(std::find(ids.begin(), ids.end(), id) - ids.begin()); };
  for (size_t i = 0; i + 1 < rows.size(); i += 37) {
    // a comes from row i and b from row i + 1, so each disjunct finds at least one record, and
    // usually different ones.
    const int32_t a = int32_t(rows[i].k[2]);
    const int16_t b = int16_t(rows[i + 1].k[1]);
    SCOPED_TRACE("k4 = " + std::to_string(a) + ", k2 = " + std::to_string(b));
    buf.k4 = a;
    buf.k2 = b;
    ASSERT_NE(c.select(either), 0u);
    // After select, buf must hold the selection's current record. Its seq is compared to the
    // position of the current id.
    EXPECT_EQ(buf.seq, seqOf(c.currentId()));
    std::multiset<int32_t> got;
    // Every record is fetched into buf in turn. Their seq values must be exactly the rows where k4
    // = a or k2 = b.
    for (bool more = c.gotoFirst(); more; more = c.gotoNext()) {
      c.fetch();
      got.insert(buf.seq);
    }
    EXPECT_EQ(got, Want([&](const Row& r) { return r.k[2] == a || r.k[1] == b; }));

    // The fetches above overwrote buf.k4, so it is set to a again before the next select.
    buf.k4 = a;
    ASSERT_NE(c.select(newest), 0u);
    // Ordered by seq desc, the first record is the matching row with the largest seq.
    EXPECT_EQ(buf.seq, *Want([&](const Row& r) { return r.k[2] == a; }).rbegin());
  }
  db->commit();
}

}  // namespace
