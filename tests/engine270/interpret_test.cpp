// Queries evaluated against a small fixed set of records, each compared with
// the same condition written in plain C++; and the run-time errors of the
// interpreter.
#include "engine270/interpret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine270/compiler.h"
#include "engine270/query.h"
#include "tests/engine270/record_store.h"
#include "tests/platform/testlocale.h"

namespace {

// A record class with a field of most kinds the interpreter reads: name is tree-indexed, age is
// hashed, boss refers to another Person, and marks and tags are arrays.
struct Person {
  const char* name;
  int32_t age;
  double score;
  bool active;
  int64_t big;
  int8_t level;
  float weight;
  dbReference<Person> boss;
  dbDateTime born;
  dbArray<int32_t> marks;
  dbArray<const char*> tags;
  DB_CLASS(Person, DB_FIELD(name, dbIndexed), DB_FIELD(age, dbHashed), DB_FIELD(score), DB_FIELD(active),
           DB_FIELD(big), DB_FIELD(level), DB_FIELD(weight), DB_FIELD(boss), DB_FIELD(born), DB_FIELD(marks),
           DB_FIELD(tags));
};

}  // namespace

DB_REGISTER(Person);

namespace {

// NaN appears as one person's score, and as one of the random reals below.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// bossIndex is the boss's position in rows, kept beside the reference so that the plain C++
// predicates can follow it without the store.
struct Row {
  Person p;
  oid_t oid;
  int bossIndex;  // -1: none
};

class QueryOverPeople : public ::testing::Test {
 protected:
  // Inserts eight people in order. Each boss index names an earlier row, so its oid is known by
  // the time the reference is built. The values sit at edges: an empty name, NaN and -0.0 scores,
  // the int64 and int8 limits, a leap day, and names holding a quote, %, _ and a backslash.
  void SetUp() override {
    struct Init {
      const char* name;
      int32_t age;
      double score;
      bool active;
      int64_t big;
      int8_t level;
      float weight;
      int boss;
      int y, mo, d;
      std::vector<int32_t> marks;
      std::vector<const char*> tags;
    };
    const std::vector<Init> init = {
        {"Alice", 30, 91.5, true, 1000000000000LL, 3, 55.5f, -1, 1990, 5, 17, {90, 85}, {"x", "admin"}},
        {"Bob", 25, 72.0, false, -5, 1, 80.25f, 0, 1998, 12, 31, {}, {}},
        {"carol", 41, -0.0, true, INT64_MAX, -128, 0.0f, 0, 1983, 1, 1, {5}, {"50%"}},
        {"", 0, kNaN, false, INT64_MIN, 127, -1.0f, 1, 2001, 7, 4, {1, 2, 3}, {"_"}},
        {"50%_off", 99, 1e300, true, 0, 0, 60.0f, 2, 1975, 2, 28, {100}, {"admin", "ops"}},
        {"O'Brien", 30, 0.0, false, 7, -1, 70.0f, -1, 2003, 1, 5, {80, 81}, {}},
        {"Dave", 30, 91.5, true, -7, 2, 90.0f, 5, 1990, 6, 1, {}, {"x"}},
        {"a\\", 64, -3.25, true, 42, 5, 61.5f, 6, 2000, 2, 29, {7, 7}, {"a\\"}},
    };
    rows.resize(init.size());
    for (size_t i = 0; i < init.size(); i++) {
      const Init& in = init[i];
      Person& p = rows[i].p;
      p.name = in.name;
      p.age = in.age;
      p.score = in.score;
      p.active = in.active;
      p.big = in.big;
      p.level = in.level;
      p.weight = in.weight;
      // Every birth time is noon, so the hour, minute and second conditions hold for every row.
      p.born = dbDateTime(in.y, in.mo, in.d, 12, 0, 0);
      p.marks.assign(in.marks.data(), in.marks.size());
      p.tags.assign(in.tags.data(), in.tags.size());
      rows[i].bossIndex = in.boss;
      // A boss index of -1 gives a null reference (oid 0).
      p.boss = dbReference<Person>(in.boss >= 0 ? rows[in.boss].oid : 0);
      rows[i].oid = store.insert(Person::dbDescriptor, &p);
    }
  }

  // Compiles `query` for Person and returns the ids of the records it selects.
  std::vector<oid_t> select(dbQuery& query) {
    // On a failed compile, the first error the store recorded is printed.
    dbCompiler compiler(&store);
    EXPECT_TRUE(compiler.compile(query, &Person::dbDescriptor))
        << (store.errors.empty() ? "" : store.errors[0].msg);
    std::vector<oid_t> out;
    // A failed compile selects nothing; the EXPECT above has already reported it.
    if (!query.compiled()) return out;
    // The form a scan evaluates must agree with the interpreter record by record.
    dbPreparedCondition prepared(&store, query.tree.get(), &Person::dbDescriptor, nullptr);
    for (const Row& r : rows) {
      bool holds = dbEvaluateCondition(&store, query.tree.get(), r.oid, &Person::dbDescriptor);
      EXPECT_EQ(prepared.holds(r.oid), holds) << "prepared, record " << r.oid;
      if (holds) out.push_back(r.oid);
    }
    return out;
  }
  std::vector<oid_t> select(const char* text) {
    dbQuery q(text);
    return select(q);
  }
  // The reference answer: rows the plain C++ predicate accepts, in insertion order.
  std::vector<oid_t> expected(const std::function<bool(const Row&)>& pred) {
    std::vector<oid_t> out;
    for (const Row& r : rows) {
      if (pred(r)) out.push_back(r.oid);
    }
    return out;
  }
  // The boss's record, or nullptr for a row without one.
  const Person* bossOf(const Row& r) { return r.bossIndex >= 0 ? &rows[r.bossIndex].p : nullptr; }

  RecordStore store;
  std::vector<Row> rows;
};

// Exact string match over the array elements.
bool hasTag(const Person& p, const char* t) {
  for (const char* s : p.tags) {
    if (std::strcmp(s, t) == 0) return true;
  }
  return false;
}
// True when any element of marks equals m.
bool hasMark(const Person& p, int32_t m) {
  for (int32_t v : p.marks) {
    if (v == m) return true;
  }
  return false;
}
// The plain meaning of LIKE for the patterns below (no escape).
bool likeRef(const std::string& s, const std::string& p) {
  if (p.empty()) return s.empty();
  if (p[0] == '%') {
    for (size_t i = 0; i <= s.size(); i++) {
      if (likeRef(s.substr(i), p.substr(1))) return true;
    }
    return false;
  }
  if (s.empty()) return false;
  return (p[0] == '_' || p[0] == s[0]) && likeRef(s.substr(1), p.substr(1));
}

TEST_F(QueryOverPeople, ConditionsSelectWhatTheirPlainMeaningSelects) {
  struct Case {
    const char* query;
    std::function<bool(const Row&)> pred;
  };
  // Each case's query is compiled and run through select, and the result is compared with the rows
  // its lambda accepts.
  const std::vector<Case> cases = {
      {"", [](const Row&) { return true; }},
      {"age = 30", [](const Row& r) { return r.p.age == 30; }},
      {"30 = age", [](const Row& r) { return r.p.age == 30; }},
      {"age <> 30", [](const Row& r) { return r.p.age != 30; }},
      {"age != 30", [](const Row& r) { return r.p.age != 30; }},
      {"age > 25 and age <= 41", [](const Row& r) { return r.p.age > 25 && r.p.age <= 41; }},
      {"40 < age", [](const Row& r) { return r.p.age > 40; }},
      {"age >= 30 and not active", [](const Row& r) { return r.p.age >= 30 && !r.p.active; }},
      {"age between 25 and 41", [](const Row& r) { return r.p.age >= 25 && r.p.age <= 41; }},
      {"age not between 25 and 41", [](const Row& r) { return !(r.p.age >= 25 && r.p.age <= 41); }},
      {"age = 30 or name = 'Bob'",
       [](const Row& r) { return r.p.age == 30 || std::strcmp(r.p.name, "Bob") == 0; }},
      {"age = 30 and active or level < 0",
       [](const Row& r) { return (r.p.age == 30 && r.p.active) || r.p.level < 0; }},
      {"age = 30 and (active or level < 0)",
       [](const Row& r) { return r.p.age == 30 && (r.p.active || r.p.level < 0); }},
      {"name = 'Alice'", [](const Row& r) { return std::strcmp(r.p.name, "Alice") == 0; }},
      {"name = 'O''Brien'", [](const Row& r) { return std::strcmp(r.p.name, "O'Brien") == 0; }},
      {"name > 'Bob'", [](const Row& r) { return std::strcmp(r.p.name, "Bob") > 0; }},
      {"name between 'B' and 'D'",
       [](const Row& r) { return std::strcmp(r.p.name, "B") >= 0 && std::strcmp(r.p.name, "D") <= 0; }},
      {"name like 'A%'", [](const Row& r) { return likeRef(r.p.name, "A%"); }},
      {"name like '%a%'", [](const Row& r) { return likeRef(r.p.name, "%a%"); }},
      {"name like '_ob'", [](const Row& r) { return likeRef(r.p.name, "_ob"); }},
      {"name like '%'", [](const Row&) { return true; }},
      {"name like '%e%n'", [](const Row& r) { return likeRef(r.p.name, "%e%n"); }},
      {"name not like '%e'", [](const Row& r) { return !likeRef(r.p.name, "%e"); }},
      {"name like '50\\%%' escape '\\'", [](const Row& r) { return std::strncmp(r.p.name, "50%", 3) == 0; }},
      {"name like '5__\\_%' escape '\\'", [](const Row& r) { return std::strcmp(r.p.name, "50%_off") == 0; }},
      // A pattern that ends in the escape character matches that character.
      {"name like 'a\\' escape '\\'", [](const Row& r) { return std::strcmp(r.p.name, "a\\") == 0; }},
      {"upper(name) = 'DAVE'", [](const Row& r) { return std::strcmp(r.p.name, "Dave") == 0; }},
      {"lower(name) like 'o''%'", [](const Row& r) { return r.p.name[0] == 'O'; }},
      {"length(name) = 3", [](const Row& r) { return std::strlen(r.p.name) == 3; }},
      {"length(name) > 0 and name[0] = 65", [](const Row& r) { return r.p.name[0] == 'A'; }},
      {"'li' in name", [](const Row& r) { return std::strstr(r.p.name, "li") != nullptr; }},
      {"name || '!' = 'Bob!'", [](const Row& r) { return std::strcmp(r.p.name, "Bob") == 0; }},
      {"name + name = 'DaveDave'", [](const Row& r) { return std::strcmp(r.p.name, "Dave") == 0; }},
      {"name in ('Bob', 'carol', 'x')",
       [](const Row& r) { return std::strcmp(r.p.name, "Bob") == 0 || std::strcmp(r.p.name, "carol") == 0; }},
      {"age in (25, 99)", [](const Row& r) { return r.p.age == 25 || r.p.age == 99; }},
      {"age not in (25, 99)", [](const Row& r) { return !(r.p.age == 25 || r.p.age == 99); }},
      {"score > 90", [](const Row& r) { return std::isnan(r.p.score) || r.p.score > 90; }},  // NaN after all
      {"score = 0", [](const Row& r) { return r.p.score == 0; }},
      {"score < 0", [](const Row& r) { return r.p.score < 0; }},
      {"score >= 1e299", [](const Row& r) { return std::isnan(r.p.score) || r.p.score >= 1e299; }},
      {"score between 0 and 100", [](const Row& r) { return r.p.score >= 0 && r.p.score <= 100; }},
      {"score * 2 = 183.0", [](const Row& r) { return r.p.score * 2 == 183.0; }},
      {"weight > 60", [](const Row& r) { return r.p.weight > 60.0f; }},
      {"weight + age > 100.5", [](const Row& r) { return r.p.weight + r.p.age > 100.5; }},
      {"active", [](const Row& r) { return r.p.active; }},
      {"active = false", [](const Row& r) { return !r.p.active; }},
      {"active <> true", [](const Row& r) { return !r.p.active; }},
      {"big < 0", [](const Row& r) { return r.p.big < 0; }},
      {"big + 1 < big", [](const Row& r) { return r.p.big == INT64_MAX; }},
      {"big - 1 > big", [](const Row& r) { return r.p.big == INT64_MIN; }},
      {"big / -1 = big", [](const Row& r) { return r.p.big == 0 || r.p.big == INT64_MIN; }},
      {"big * 2 = big + big", [](const Row&) { return true; }},
      {"-big = big", [](const Row& r) { return r.p.big == 0 || r.p.big == INT64_MIN; }},
      {"abs big < 0", [](const Row& r) { return r.p.big == INT64_MIN; }},
      {"big > 9999999999", [](const Row& r) { return r.p.big > 9999999999LL; }},
      {"level < 0", [](const Row& r) { return r.p.level < 0; }},
      {"level = 127 or level = -128", [](const Row& r) { return r.p.level == 127 || r.p.level == -128; }},
      {"age * 2 + 1 = 61", [](const Row& r) { return r.p.age * 2 + 1 == 61; }},
      {"age / 3 = 10", [](const Row& r) { return r.p.age / 3 == 10; }},
      {"age ^ 2 = 900", [](const Row& r) { return r.p.age * r.p.age == 900; }},
      {"-age = -30", [](const Row& r) { return r.p.age == 30; }},
      {"abs(0 - age) = 30", [](const Row& r) { return r.p.age == 30; }},
      {"(age and 1) = 1", [](const Row& r) { return (r.p.age & 1) == 1; }},
      {"(age or 1) = 31", [](const Row& r) { return (r.p.age | 1) == 31; }},
      {"real age > 40.5", [](const Row& r) { return r.p.age > 40.5; }},
      {"integer score = 91",
       [](const Row& r) { return !std::isnan(r.p.score) && r.p.score > 90 && r.p.score < 92; }},
      {"integer score = 0", [](const Row& r) { return std::isnan(r.p.score) || std::fabs(r.p.score) < 1; }},
      {"integer score = 9223372036854775807", [](const Row& r) { return r.p.score > 1e299; }},
      {"string age = '30'", [](const Row& r) { return r.p.age == 30; }},
      {"string weight = '55.500000'", [](const Row& r) { return r.p.weight == 55.5f; }},
      {"boss is null", [](const Row& r) { return r.bossIndex < 0; }},
      {"boss is not null", [](const Row& r) { return r.bossIndex >= 0; }},
      {"boss = null", [](const Row& r) { return r.bossIndex < 0; }},
      {"boss is not null and boss.name = 'Alice'", [](const Row& r) { return r.bossIndex == 0; }},
      {"boss is not null and boss.boss is not null and boss.boss.age = 30",
       [this](const Row& r) {
         // Follows two references. Row 3's boss is row 1 (Bob), whose boss is row 0 (Alice, 30),
         // so row 3 is selected. Row 2's boss Alice has no boss, so row 2 is not.
         const Person* b = bossOf(r);
         return b != nullptr && b->boss.getOid() != 0 &&
                std::find_if(rows.begin(), rows.end(), [&](const Row& x) {
                  // The boss's boss is always one of the rows, so find_if never returns end here.
                  return x.oid == b->boss.getOid();
                })->p.age == 30;
       }},
      {"current = first", [this](const Row& r) { return r.oid == rows.front().oid; }},
      {"current = last", [this](const Row& r) { return r.oid == rows.back().oid; }},
      {"born.year = 1990", [](const Row& r) { return r.p.born.year() == 1990; }},
      {"born.month = 12 or born.day = 29",
       [](const Row& r) { return r.p.born.month() == 12 || r.p.born.day() == 29; }},
      {"born.dayOfWeek = 1", [](const Row& r) { return r.p.born.dayOfWeek() == 1; }},
      {"born.stamp < 0", [](const Row& r) { return r.p.born.stamp < 0; }},
      {"born.hour = 12 and born.minute = 0 and born.second = 0", [](const Row&) { return true; }},
      {"30 in marks", [](const Row& r) { return hasMark(r.p, 30); }},
      {"85 in marks", [](const Row& r) { return hasMark(r.p, 85); }},
      {"'admin' in tags", [](const Row& r) { return hasTag(r.p, "admin"); }},
      {"length(marks) = 0", [](const Row& r) { return r.p.marks.length() == 0; }},
      {"length(marks) > 1 and marks[1] = 7",
       [](const Row& r) { return r.p.marks.length() > 1 && r.p.marks[1] == 7; }},
      {"exists i: marks[i] > 80",
       [](const Row& r) {
         // Only rows with at least one mark above 80 qualify; empty marks give false.
         return std::any_of(r.p.marks.begin(), r.p.marks.end(), [](int m) { return m > 80; });
       }},
      {"exists i: tags[i] = '_' or exists j: (tags[j] like '%\\%' escape '\\')",
       [](const Row& r) { return hasTag(r.p, "_") || hasTag(r.p, "50%"); }},
      {"not exists i: marks[i] <> 7",
       [](const Row& r) {
         // all_of on empty marks is true, just as "not exists" holds when there is no element.
         return std::all_of(r.p.marks.begin(), r.p.marks.end(), [](int m) { return m == 7; });
       }},
      {"exists i: exists j: marks[i] + marks[j] = 14",
       [](const Row& r) {
         // Pairs include an element with itself, so the marks {7, 7} match through 7 + 7; {5}
         // gives only 10.
         for (int32_t a : r.p.marks) {
           for (int32_t b : r.p.marks) {
             if (a + b == 14) return true;
           }
         }
         return false;
       }},
      // A body that does not reach its variable for a record decides at once.
      {"exists i: (age > 100 and marks[i] = 1)", [](const Row&) { return false; }},
      {"exists i: (age < 0 or age = 99)", [](const Row& r) { return r.p.age == 99; }},
      {"exists i: exists j: (age = 25 and marks[i] = 5)", [](const Row&) { return false; }},
      {"2 ^ 10 = 1024 and 2 ^ 64 = 0 and 3 ^ 3 = 27 and 2 ^ 3 ^ 2 = 512", [](const Row&) { return true; }},
      {"2.0 ^ 0.5 > 1.41 and 2.0 ^ -1 = 0.5 and (-2.0) ^ 3 = -8", [](const Row&) { return true; }},
      {"10 - 2 - 3 = 5 and 100 / 10 / 5 = 2", [](const Row&) { return true; }},
      // Negative exponents divide first: 1 / 2 is 0, 1 / -1 is -1.
      {"2 ^ (0 - 1) = 0 and (0 - 1) ^ (0 - 3) = -1 and 1 ^ (0 - 5) = 1 and 2 ^ 63 < 0",
       [](const Row&) { return true; }},
      {"level ^ 3 = level * level * level", [](const Row&) { return true; }},
  };
  // Errors are cleared so that a failed compile prints its own message.
  for (const Case& c : cases) {
    store.errors.clear();
    EXPECT_EQ(select(c.query), expected(c.pred)) << c.query;
  }
}

// Each select compiles again and reads the bound variable, so changing age from 30 to 99 changes
// which rows the same dbQuery selects.
TEST_F(QueryOverPeople, BoundParametersAreReadAtEveryExecution) {
  int32_t age = 30;
  dbQuery q;
  q.add("age=").add(age);
  EXPECT_EQ(select(q), expected([](const Row& r) { return r.p.age == 30; }));
  age = 99;
  EXPECT_EQ(select(q), expected([](const Row& r) { return r.p.age == 99; }));

  // The bound reference is to Alice, so this selects Alice's reports other than Bob.
  dbReference<Person> boss(rows[0].oid);
  dbQuery byBoss;
  byBoss.add("boss=").add(boss).add("and name <>").add("Bob");
  // strcmp is nonzero when the names differ.
  EXPECT_EQ(select(byBoss),
            expected([](const Row& r) { return r.bossIndex == 0 && std::strcmp(r.p.name, "Bob"); }));

  // Relations at the ends of the 64-bit range (a scan turns each into a range of values).
  int64_t edge = 0;
  // Each relation's query binds edge once; the inner loop reassigns edge before each select, so
  // big > INT64_MAX selects nothing and big >= INT64_MIN selects everything.
  for (const char* rel : {"=", "<>", ">", ">=", "<", "<="}) {
    dbQuery q64;
    q64.add((std::string("big ") + rel).c_str()).add(edge);
    for (int64_t e : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), int64_t(0)}) {
      edge = e;
      // A copy of the relation for the lambda to compare against.
      std::string r = rel;
      EXPECT_EQ(select(q64), expected([&](const Row& row) {
                  int64_t v = row.p.big;
                  return r == "="    ? v == e
                         : r == "<>" ? v != e
                         : r == ">"  ? v > e
                         : r == ">=" ? v >= e
                         : r == "<"  ? v < e
                                     : v <= e;
                }))
          << "big " << rel << " " << e;
    }
  }

  // A double, an int64, a bool and an int16 bound against fields of other widths; lvl is an int16
  // compared with the int8 level.
  double limit = 90;
  int64_t big = 0;
  bool act = true;
  int16_t lvl = 2;
  dbQuery mixed;
  mixed.add("score >")
      .add(limit)
      .add("and big >=")
      .add(big)
      .add("and active =")
      .add(act)
      .add("and level <")
      .add(lvl);
  // NaN counts as greater, as in the plain-meaning cases above.
  EXPECT_EQ(select(mixed), expected([](const Row& r) {
              return (std::isnan(r.p.score) || r.p.score > 90) && r.p.big >= 0 && r.p.active && r.p.level < 2;
            }));

  // The parameter may be written on the left: the comparison is mirrored.
  int32_t lo = 40;
  dbQuery left;
  // The empty first text puts the parameter first, so the query reads 40 < age.
  left.add("").add(lo).add("< age");
  EXPECT_EQ(select(left), expected([](const Row& r) { return r.p.age > 40; }));

  // addStringPtr binds the pointer variable, so pointing it at "D%" changes the pattern the next
  // select matches.
  const char* pattern = "%o%";
  dbQuery ptr;
  ptr.add("name like").addStringPtr(pattern);
  EXPECT_EQ(select(ptr), expected([](const Row& r) { return likeRef(r.p.name, "%o%"); }));
  pattern = "D%";
  EXPECT_EQ(select(ptr), expected([](const Row& r) { return r.p.name[0] == 'D'; }));

  // The bound array names Bob (row 1) and the nameless row 3.
  dbReference<Person> ids[] = {rows[1].oid, rows[3].oid};
  dbArray<dbReference<Person>> some(ids, 2);
  dbQuery in;
  in.add("current in").add(some);
  // current compares the record's own id, so exactly those two rows come back, in insertion order.
  EXPECT_EQ(select(in), (std::vector<oid_t>{rows[1].oid, rows[3].oid}));
  dbQuery bossIn;
  bossIn.add("boss in").add(some).add("or boss = ").add(boss);
  EXPECT_EQ(select(bossIn),
            expected([](const Row& r) { return r.bossIndex == 1 || r.bossIndex == 3 || r.bossIndex == 0; }));
  // An element of an array parameter is a reference like any other.
  dbQuery element;
  // some[1] is row 3 and some[0] is row 1, so this selects row 3's report, Dave, and Bob himself.
  element.add("boss =").add(some).add("[1] or current =").add(some).add("[0]");
  EXPECT_EQ(select(element),
            expected([this](const Row& r) { return r.bossIndex == 3 || r.oid == rows[1].oid; }));
  dbQuery elementField;
  // some[0] is Bob, aged 25, so only rows with age 25 qualify.
  elementField.add("age =").add(some).add("[0].age");
  EXPECT_EQ(select(elementField), expected([](const Row& r) { return r.p.age == 25; }));
}

// age * -1 orders by descending age: Alice (-30) against Bob (-25) gives -1, and Alice against
// O'Brien (both 30) gives 0; name is the second key, a plain field.
TEST_F(QueryOverPeople, OrderByExpressionsCompareByValue) {
  dbQuery q("order by age * -1, name");
  dbCompiler compiler(&store);
  ASSERT_TRUE(compiler.compile(q, &Person::dbDescriptor));
  ASSERT_NE(q.order, nullptr);
  ASSERT_NE(q.order->expr, nullptr);
  EXPECT_EQ(
      dbCompareByExpression(&store, q.order->expr.get(), rows[0].oid, rows[1].oid, &Person::dbDescriptor),
      -1);
  EXPECT_EQ(
      dbCompareByExpression(&store, q.order->expr.get(), rows[0].oid, rows[5].oid, &Person::dbDescriptor), 0);
  ASSERT_NE(q.order->next, nullptr);
  EXPECT_EQ(q.order->next->field, Person::dbDescriptor.find("name"));

  // Adding 0 makes the key an expression instead of a plain field.
  dbQuery s("order by score + 0");
  ASSERT_TRUE(compiler.compile(s, &Person::dbDescriptor));
  // NaN sorts after every number; -0 equals 0.
  EXPECT_EQ(
      dbCompareByExpression(&store, s.order->expr.get(), rows[3].oid, rows[4].oid, &Person::dbDescriptor), 1);
  EXPECT_EQ(
      dbCompareByExpression(&store, s.order->expr.get(), rows[2].oid, rows[5].oid, &Person::dbDescriptor), 0);
}

// STRING of a real writes it with a decimal point whatever the locale the
// program runs under, so that a condition selects the same records under
// German (a decimal comma) as under the C locale.
TEST_F(QueryOverPeople, RealsTurnedIntoStringsDoNotFollowTheLocale) {
  // Skipped when the German locale cannot be built.
  if (testlocale::LocaleFolder().empty()) GTEST_SKIP() << "the locale sources are missing";
  const testlocale::GermanLocale german;
  ASSERT_TRUE(german.Applied());
  char local[32];
  // snprintf follows the applied locale, which proves the decimal mark is now a comma.
  std::snprintf(local, sizeof local, "%f", 91.5);
  ASSERT_STREQ(local, "91,500000") << "the locale's decimal mark is not a comma";
  EXPECT_EQ(select("string(score) = '91.500000'"), expected([](const Row& r) { return r.p.score == 91.5; }));
  EXPECT_EQ(select("string(score) like '-3.25%'"), expected([](const Row& r) { return r.p.score == -3.25; }));
  // No score turned into a string contains a comma.
  EXPECT_EQ(select("string(score) like '%,%'"), std::vector<oid_t>{});
}

// Every query compiles, and each fails at run time on row 0 (Alice: age 30, no boss, marks {90,
// 85}, name "Alice"). The message is checked only for arithmetic errors, and the offending index
// only for index errors.
TEST_F(QueryOverPeople, RunTimeErrorsGoToTheirErrorClass) {
  struct Case {
    const char* query;
    int cls;
    const char* msg;
    int arg;
  };
  const Case cases[] = {
      {"age / (age - age) = 1", dbErrorSink::ArithmeticError, "Division by zero", 0},
      {"score / 0.0 = 1", dbErrorSink::ArithmeticError, "Division by zero", 0},
      {"0 ^ (0 - 1) = 1", dbErrorSink::ArithmeticError, "Raise zero to negative power", 0},
      {"0.0 ^ (0 - 1) = 1", dbErrorSink::ArithmeticError, "Raise zero to negative power", 0},
      {"0.0 ^ -1.5 = 1", dbErrorSink::ArithmeticError, "Raise zero to negative power", 0},
      {"(-8.0) ^ 0.5 = 1", dbErrorSink::ArithmeticError, "Power operator returns complex result", 0},
      {"marks[5] = 1", dbErrorSink::IndexOutOfRangeError, "", 5},
      {"name[0 - 1] = 1", dbErrorSink::IndexOutOfRangeError, "", -1},
      {"boss.age = 1", dbErrorSink::NullReferenceError, "", 0},
  };
  // A fresh compiler per case, all sharing the store and its error list.
  for (const Case& c : cases) {
    dbQuery q(c.query);
    dbCompiler compiler(&store);
    ASSERT_TRUE(compiler.compile(q, &Person::dbDescriptor)) << c.query;
    // ADD_FAILURE catches an evaluation that returns instead of throwing.
    try {
      dbEvaluateCondition(&store, q.tree.get(), rows[0].oid, &Person::dbDescriptor);
      ADD_FAILURE() << c.query << ": no error";
    } catch (const FatalQueryError& e) {
      EXPECT_EQ(e.error.cls, c.cls) << c.query;
      if (c.cls == dbErrorSink::ArithmeticError) {
        EXPECT_EQ(e.error.msg, c.msg) << c.query;
      }
      if (c.cls == dbErrorSink::IndexOutOfRangeError) {
        EXPECT_EQ(e.error.arg, c.arg) << c.query;
      }
    }
  }
}

// The damage is written into the stored image of Bob's record, which the compiled query then
// reads.
TEST_F(QueryOverPeople, DamagedRecordsAndDanglingReferencesAreReportedNotRead) {
  dbQuery q("name = 'x'");
  dbCompiler compiler(&store);
  ASSERT_TRUE(compiler.compile(q, &Person::dbDescriptor));
  // A string pair pointing past the end of its record.
  std::vector<uint8_t>& img = store.image(rows[1].oid);
  // The pair is copied over the name field's bytes at that field's offset.
  dbVarying bad{5, 100000};
  std::memcpy(img.data() + Person::dbDescriptor.find("name")->dbsOffs, &bad, sizeof bad);
  EXPECT_THROW(dbEvaluateCondition(&store, q.tree.get(), rows[1].oid, &Person::dbDescriptor),
               FatalQueryError);
  EXPECT_EQ(store.errors.back().cls, dbErrorSink::NullReferenceError);
  // The same for conditions prepared for a scan, which read the record's bytes themselves.
  for (const char* text : {"name = 'x'", "name like '%x%'", "age > 1 and name between 'a' and 'b'"}) {
    dbQuery p(text);
    ASSERT_TRUE(compiler.compile(p, &Person::dbDescriptor));
    dbPreparedCondition prepared(&store, p.tree.get(), &Person::dbDescriptor, nullptr);
    // Each prepared holds must report exactly one error, then throw.
    size_t before = store.errors.size();
    EXPECT_THROW(prepared.holds(rows[1].oid), FatalQueryError) << text;
    ASSERT_EQ(store.errors.size(), before + 1) << text;
    EXPECT_EQ(store.errors.back().cls, dbErrorSink::NullReferenceError);
  }

  // A reference to an id that names no record.
  dbQuery b("boss.age = 1");
  ASSERT_TRUE(compiler.compile(b, &Person::dbDescriptor));
  std::vector<uint8_t>& img2 = store.image(rows[2].oid);
  // Written over the boss field in the stored image of carol's record.
  oid_t dangling = 123;
  std::memcpy(img2.data() + Person::dbDescriptor.find("boss")->dbsOffs, &dangling, sizeof dangling);
  EXPECT_THROW(dbEvaluateCondition(&store, b.tree.get(), rows[2].oid, &Person::dbDescriptor),
               FatalQueryError);
  EXPECT_EQ(store.errors.back().cls, dbErrorSink::NullReferenceError);
}

// esc -1 means no escape character. The cases cover an escape ending the pattern (matching
// itself), an escaped % and _, and case sensitivity.
TEST(Like, MatchesAsTheLanguageSays) {
  struct Case {
    const char* text;
    const char* pattern;
    int esc;
    bool match;
  };
  const Case cases[] = {
      {"abc", "a%c", -1, true},
      {"abc", "a_c", -1, true},
      {"abc", "%", -1, true},
      {"", "%", -1, true},
      {"abc", "ab", -1, false},
      {"ab", "abc", -1, false},
      {"", "", -1, true},
      {"a", "", -1, false},
      {"abcbc", "%bc", -1, true},
      {"abcbd", "%bc", -1, false},
      {"aXbXc", "a%b%c", -1, true},
      {"ABC", "abc", -1, false},
      {"50%", "50\\%", '\\', true},
      {"500", "50\\%", '\\', false},
      {"50", "50\\%", '\\', false},
      {"a_b", "a\\_b", '\\', true},
      {"axb", "a\\_b", '\\', false},
      {"x\\", "x\\", '\\', true},
      {"x", "x\\", '\\', false},
      {"x\\y", "x\\", '\\', false},
      {"%%", "%\\%", '\\', true},
      {"a\\b", "a\\\\b", '\\', true},
  };
  // The direct matcher and a prepared dbLikePattern are held to the same answers.
  for (const Case& c : cases) {
    EXPECT_EQ(dbMatchLike(c.text, std::strlen(c.text), c.pattern, std::strlen(c.pattern), c.esc), c.match)
        << "'" << c.text << "' like '" << c.pattern << "'";
    // A pattern analysed once for a scan answers alike.
    EXPECT_EQ(dbLikePattern(c.pattern, std::strlen(c.pattern), c.esc).match(c.text, std::strlen(c.text)),
              c.match)
        << "'" << c.text << "' like '" << c.pattern << "' (prepared)";
  }
}

// Prepared patterns against the byte-by-byte matcher: every mix of literals,
// '_', '%', escapes (also an escape that is a wildcard itself or ends the
// pattern), high bytes, empty patterns and texts, patterns longer than texts,
// and pieces that recur in the text.
TEST(Like, PreparedPatternsAnswerAsTheMatcherDoes) {
  // A fixed seed repeats the same patterns on every run.
  std::mt19937 rng(2026);
  // 'a' appears twice, so it is drawn more often; 0xE9 is a high byte.
  const char patternBytes[] = {'a', 'b', 'a', '%', '_', '\\', '\xE9', 'c'};
  const char textBytes[] = {'a', 'b', 'c', '%', '_', '\\', '\xE9'};
  // The escape 0xE9 is passed as a positive int, not as a sign-extended char.
  const int escapes[] = {-1, '\\', '%', '_', 'a', 0xE9};
  int checked = 0;
  for (int round = 0; round < 4000; round++) {
    std::string pattern;
    // Patterns are 0 to 8 bytes long and texts 0 to 11, so patterns sometimes exceed texts.
    for (size_t n = rng() % 9; n > 0; n--) pattern += patternBytes[rng() % sizeof patternBytes];
    int esc = escapes[rng() % 6];
    dbLikePattern prepared(pattern.data(), pattern.size(), esc);
    for (int t = 0; t < 12; t++) {
      std::string text;
      for (size_t n = rng() % 12; n > 0; n--) text += textBytes[rng() % sizeof textBytes];
      bool want = dbMatchLike(text.data(), text.size(), pattern.data(), pattern.size(), esc);
      ASSERT_EQ(prepared.match(text.data(), text.size()), want)
          << "'" << text << "' like '" << pattern << "' escape " << esc;
      // Counts matches, so the check after the loop can tell that both answers were well
      // exercised.
      checked += want;
    }
  }
  EXPECT_GT(checked, 1000);  // matches and mismatches both well covered
  // Long pieces between '%' runs (the shifted search) and their neighbours.
  std::string body(300, 'x');
  // A single y in the middle, so a text missing it cannot match.
  body[150] = 'y';
  std::string pattern = "%" + body + "%";
  dbLikePattern prepared(pattern.data(), pattern.size());
  // The body is placed at offsets 0, 1 and 77, after runs of x that share its prefix.
  for (size_t at : {size_t(0), size_t(1), size_t(77)}) {
    std::string text = std::string(at, 'x') + body + "zz";
    EXPECT_TRUE(prepared.match(text.data(), text.size())) << at;
    // Turning the one y into x leaves the text with no y at all, so it must not match.
    text[at + 150] = 'x';
    EXPECT_FALSE(prepared.match(text.data(), text.size())) << at;
  }
}

// A field of every kind a prepared condition reads itself, and some it leaves to the interpreter.
struct Mix {
  int8_t i1;
  int16_t i2;
  int32_t i4;
  int64_t i8;
  bool b;
  const char* s;
  float r4;
  double r8;
  dbReference<Mix> ref;
  DB_CLASS(Mix, DB_FIELD(i1), DB_FIELD(i2), DB_FIELD(i4), DB_FIELD(i8), DB_FIELD(b), DB_FIELD(s),
           DB_FIELD(r4), DB_FIELD(r8), DB_FIELD(ref));
};

}  // namespace

DB_REGISTER(Mix);

namespace {

// Builds random conditions over Mix as lists of pieces, text or bound variables, and compares the
// prepared form with the interpreter record by record.
class PreparedConditions : public ::testing::Test {
 protected:
  // Six slots of each variable kind, shared by all the queries built in one round.
  static constexpr int kSlots = 6;
  // The bound variables, several of each kind.
  struct Vars {
    bool b[kSlots];
    int8_t i1[kSlots];
    int16_t i2[kSlots];
    int32_t i4[kSlots];
    int64_t i8[kSlots];
    float r4[kSlots];
    double r8[kSlots];
    // Each buffer holds at most six random bytes and a terminator.
    char s[kSlots][16];
    // Points at another slot's buffer, or is null.
    const char* sp[kSlots];
    dbReference<Mix> ref[kSlots];
  };
  // A piece of a query: literal text, or a variable to bind.
  struct Piece {
    std::string text;
    std::function<void(dbQuery&)> bind;
  };
  using Pieces = std::vector<Piece>;

  // One time in three a small value from -3 to 3; otherwise an edge of the int8, int16, int32 or
  // int64 range or a neighbour of one, so the narrowing casts in randomize wrap, e.g. 128 becomes
  // int8 -128.
  int64_t randomInt() {
    static const int64_t edges[] = {std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max(),
                                    std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max(),
                                    -32769,
                                    -32768,
                                    32767,
                                    32768,
                                    -129,
                                    -128,
                                    127,
                                    128,
                                    255,
                                    -1,
                                    0,
                                    1,
                                    2};
    // The count of edges comes from the array size, so edges can be added without changing this
    // line.
    return rng() % 3 == 0 ? int64_t(rng() % 7) - 3 : edges[rng() % (sizeof edges / sizeof edges[0])];
  }
  double randomReal() {
    // Signed zeros, infinity, NaN, 1e300 (which a float cannot hold) and 127, the edge of int8.
    static const double reals[] = {
        0.0, -0.0, 1.5, -1.5, 1e300, -1e300, std::numeric_limits<double>::infinity(), kNaN, 127, 0.1};
    return reals[rng() % (sizeof reals / sizeof reals[0])];
  }
  std::string randomText(size_t maxLength) {
    static const char bytes[] = {'a', 'b', 'a', '%', '_', '\\', '\xE9', '\xFF'};
    std::string t;
    // Length 0 to maxLength, using bytes that are LIKE wildcards, the backslash, and high bytes.
    for (size_t n = rng() % (maxLength + 1); n > 0; n--) t += bytes[rng() % sizeof bytes];
    return t;
  }
  // Draws new values for every variable slot; queries already built see them at their next
  // execution.
  void randomize() {
    for (int i = 0; i < kSlots; i++) {
      vars.b[i] = rng() % 2;
      int64_t v = randomInt();
      vars.i1[i] = int8_t(v);
      vars.i2[i] = int16_t(v);
      vars.i4[i] = int32_t(v);
      vars.i8[i] = v;
      vars.r4[i] = float(randomReal());
      vars.r8[i] = randomReal();
      std::string t = randomText(6);
      std::memcpy(vars.s[i], t.c_str(), t.size() + 1);
      // One in five is null; otherwise the next slot's text, e.g. slot 5 points at slot 0.
      vars.sp[i] = rng() % 5 == 0 ? nullptr : vars.s[(i + 1) % kSlots];
      // One in three is a null reference; the rest name records already inserted.
      vars.ref[i] = dbReference<Mix>(rng() % 3 == 0 ? 0 : ids[rng() % ids.size()]);
    }
  }

  // A literal piece with no variable to bind.
  Pieces text(const std::string& t) { return {Piece{t, nullptr}}; }
  static Pieces join(std::initializer_list<Pieces> parts) {
    Pieces out;
    for (const Pieces& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // Four cases in six bind a variable of a given width; the other two write a literal.
  Pieces intValue() {
    int slot = int(rng() % kSlots);
    switch (rng() % 6) {
      case 0:
        return {Piece{"", [this, slot](dbQuery& q) { q.add(vars.i1[slot]); }}};
      case 1:
        return {Piece{"", [this, slot](dbQuery& q) { q.add(vars.i2[slot]); }}};
      case 2:
        return {Piece{"", [this, slot](dbQuery& q) { q.add(vars.i4[slot]); }}};
      case 3:
        return {Piece{"", [this, slot](dbQuery& q) { q.add(vars.i8[slot]); }}};
      default: {
        int64_t v = randomInt();
        // INT64_MIN is moved up by one because its negation overflows; negatives are written as
        // (-n).
        if (v == std::numeric_limits<int64_t>::min()) v++;
        return text(v < 0 ? "(-" + std::to_string(-v) + ")" : std::to_string(v));
      }
    }
  }
  // A char array, a string pointer that may be null, or a quoted literal of up to five random
  // bytes.
  Pieces stringValue() {
    int slot = int(rng() % kSlots);
    switch (rng() % 3) {
      case 0:
        return {Piece{"", [this, slot](dbQuery& q) { q.add(vars.s[slot]); }}};
      case 1:
        return {Piece{"", [this, slot](dbQuery& q) { q.addStringPtr(vars.sp[slot]); }}};
      default:
        return text("'" + randomText(5) + "'");
    }
  }
  // A float or double variable, or the literal 1.5 or 0.
  Pieces realValue() {
    int slot = int(rng() % kSlots);
    switch (rng() % 3) {
      case 0:
        return {Piece{"", [this, slot](dbQuery& q) { q.add(vars.r4[slot]); }}};
      case 1:
        return {Piece{"", [this, slot](dbQuery& q) { q.add(vars.r8[slot]); }}};
      default:
        return text(rng() % 2 ? "1.5" : "0");
    }
  }
  // Twelve cases: integer comparisons get three of them (one with the constant on the left), then
  // between, bool, string compare and between, LIKE (two cases), real, reference, and the rest.
  Pieces predicate() {
    static const char* const rels[] = {" = ", " <> ", " > ", " >= ", " < ", " <= "};
    static const char* const ints[] = {"i1", "i2", "i4", "i8"};
    const char* rel = rels[rng() % 6];
    const char* i = ints[rng() % 4];
    switch (rng() % 12) {
      case 0:
      case 1:
        return join({text(i), text(rel), intValue()});
      case 2:
        return join({intValue(), text(rel), text(i)});
      case 3:
        return join({text(i), text(rng() % 2 ? " between " : " not between "), intValue(), text(" and "),
                     intValue()});
      case 4: {
        int slot = int(rng() % kSlots);
        Pieces value = rng() % 2 ? text(rng() % 2 ? "true" : "false")
                                 : Pieces{Piece{"", [this, slot](dbQuery& q) { q.add(vars.b[slot]); }}};
        return join({text(rng() % 2 ? "b = " : "b <> "), value});
      }
      case 5:
        return join({text(std::string("s") + rel), stringValue()});
      case 6:
        return join(
            {text(rng() % 2 ? "s between " : "s not between "), stringValue(), text(" and "), stringValue()});
      case 7:
      case 8: {
        // The empty string gives an escape clause with no character.
        static const char* const escapes[] = {"\\", "a", "%", "_", "\xE9", ""};
        Pieces like = join({text(rng() % 2 ? "s like " : "s not like "), stringValue()});
        if (rng() % 2) like = join({like, text(std::string(" escape '") + escapes[rng() % 6] + "'")});
        return like;
      }
      case 9:
        return join({text(std::string(rng() % 2 ? "r4" : "r8") + rel), realValue()});
      case 10: {
        int slot = int(rng() % kSlots);
        switch (rng() % 3) {
          case 0:
            return {Piece{"ref = ", [this, slot](dbQuery& q) { q.add(vars.ref[slot]); }}};
          case 1:
            return text("ref is null");
          default:
            return text("ref.i4 > 0");
        }
      }
      // Arithmetic, length, concatenation and substring tests, which go beyond comparing a field
      // with a value.
      default:
        switch (rng() % 4) {
          case 0:
            return join({text(std::string("i4 + i1") + rel), intValue()});
          case 1:
            return join({text(std::string("length(s)") + rel), intValue()});
          case 2:
            return join({text("s || 'a' like "), stringValue()});
          default:
            return join({stringValue(), text(" in s")});
        }
    }
  }
  // At each level, half the time a leaf predicate; otherwise AND, OR or NOT over conditions one
  // level shallower, so nesting is at most depth deep.
  Pieces condition(int depth) {
    if (depth > 0 && rng() % 2 == 0) {
      switch (rng() % 3) {
        case 0:
          return join({text("("), condition(depth - 1), text(") and ("), condition(depth - 1), text(")")});
        case 1:
          return join({text("("), condition(depth - 1), text(") or ("), condition(depth - 1), text(")")});
        default:
          return join({text("not ("), condition(depth - 1), text(")")});
      }
    }
    return predicate();
  }
  // Builds the query (adjacent texts are one literal piece, so that a text
  // is never taken for a string variable) and returns it as text, with $ for
  // each variable.
  static std::string build(const Pieces& pieces, dbQuery& q) {
    // Text builds up in pending until a piece binds; for the pieces "i4", " = " and a variable it
    // adds "i4 = " once, binds, and shows "i4 = $".
    std::string shown, pending;
    for (const Piece& p : pieces) {
      pending += p.text;
      if (!p.bind) continue;
      q.add(pending.c_str());
      p.bind(q);
      shown += pending + "$";
      pending.clear();
    }
    // Text after the last variable is added as a final literal.
    if (!pending.empty()) q.add(pending.c_str());
    return shown + pending;
  }

  // A fixed seed makes every failing condition reproducible.
  std::mt19937 rng{31337};
  RecordStore store;
  std::vector<oid_t> ids;
  // Zero-initialised, so every pointer and reference starts null until randomize.
  Vars vars{};
};

// Conditions prepared for a scan against the interpreter, record by record:
// random conditions over fields of every width and kind, compared with
// constants (also ones a field cannot hold) and with bound variables of
// every kind on either side, LIKE with escapes, NOT, AND and OR nested, and
// operators the preparation leaves to the interpreter; the variables change
// between executions of the same query; damaged records are reported alike.
TEST_F(PreparedConditions, AnswerAsTheInterpreterForEveryRecordAndEveryBinding) {
  // 80 records; half the time a field takes the shared value v, so fields of different widths
  // often hold equal values.
  for (int i = 0; i < 80; i++) {
    Mix m{};
    int64_t v = randomInt();
    m.i1 = int8_t(rng() % 2 ? v : randomInt());
    m.i2 = int16_t(rng() % 2 ? v : randomInt());
    m.i4 = int32_t(rng() % 2 ? v : randomInt());
    m.i8 = rng() % 2 ? v : randomInt();
    m.b = rng() % 2;
    std::string t = randomText(8);
    m.s = rng() % 8 == 0 ? nullptr : t.c_str();  // the record keeps its own copy
    m.r4 = float(randomReal());
    m.r8 = randomReal();
    // References name only records inserted before, or are null.
    m.ref = dbReference<Mix>(ids.empty() || rng() % 3 == 0 ? 0 : ids[rng() % ids.size()]);
    ids.push_back(store.insert(Mix::dbDescriptor, &m));
  }
  // Some records damaged: cut short anywhere, or a text pair leaving the record.
  for (int i = 0; i < 6; i++) {
    std::vector<uint8_t>& img = store.image(ids[rng() % ids.size()]);
    if (i % 2 == 0) {
      // Writes a value from 12 to one less than the image size over the image's first four bytes.
      uint32_t size = uint32_t(12 + rng() % (img.size() - 12));
      std::memcpy(img.data(), &size, sizeof size);
    } else {
      // The pair is copied over the s field at its offset, using the image size itself.
      dbVarying bad{uint32_t(1 + rng() % 4), uint32_t(img.size() - rng() % 3)};
      std::memcpy(img.data() + Mix::dbDescriptor.find("s")->dbsOffs, &bad, sizeof bad);
    }
  }
  dbCompiler compiler(&store);
  int held = 0, checked = 0;
  // 1000 conditions, each with 3 bindings over 80 records.
  for (int round = 0; round < 1000; round++) {
    dbQuery q;
    std::string shown = build(condition(3), q);
    SCOPED_TRACE(shown);
    ASSERT_TRUE(compiler.compile(q, &Mix::dbDescriptor))
        << (store.errors.empty() ? "" : store.errors.back().msg);
    for (int binding = 0; binding < 3; binding++) {
      randomize();
      // The prepared form is rebuilt after each randomize, over the same compiled tree.
      dbPreparedCondition prepared(&store, q.tree.get(), &Mix::dbDescriptor, nullptr);
      for (oid_t id : ids) {
        // True, false, or the class of the error reported (a null reference,
        // a damaged record).
        auto outcome = [](const std::function<bool()>& f) {
          try {
            return f() ? 1 : 0;
          } catch (const FatalQueryError& e) {
            return -e.error.cls;
          }
        };
        int want = outcome([&] { return dbEvaluateCondition(&store, q.tree.get(), id, &Mix::dbDescriptor); });
        ASSERT_EQ(outcome([&] { return prepared.holds(id); }), want)
            << "record " << id << ", binding " << binding;
        // Counts the true answers, to check the balance after the loops.
        held += want == 1;
        checked++;
      }
    }
  }
  // Both answers well represented.
  EXPECT_GT(held, checked / 5);
  EXPECT_LT(held, checked - checked / 5);
}

// Every pattern of up to four bytes from literals, '%', '_' and the escape,
// with every escape kind, against every text of up to five bytes.
TEST(Like, PreparedShortPatternsAnswerAsTheMatcherDoesForEveryText) {
  // Five pattern bytes and four text bytes; the text never holds '_', so '_' only ever acts as a
  // wildcard or an escape.
  const char patternBytes[] = {'a', 'b', '%', '_', '\\'};
  const char textBytes[] = {'a', 'b', '%', '\\'};
  // Reads code as a number in base kinds, lowest digit first: kinds 5, length 2 and code 7 give
  // bytes[2] then bytes[1], "%b".
  auto spell = [](const char* bytes, size_t kinds, size_t length, size_t code) {
    std::string s;
    for (size_t i = 0; i < length; i++, code /= kinds) s += bytes[code % kinds];
    return s;
  };
  std::vector<std::string> texts;
  // Every text up to length 5: 1 + 4 + 16 + 64 + 256 + 1024 = 1365 texts.
  for (size_t length = 0, count = 1; length <= 5; length++, count *= 4)
    for (size_t code = 0; code < count; code++) texts.push_back(spell(textBytes, 4, length, code));
  for (int esc : {-1, int('\\'), int('a'), int('%'), int('_')}) {
    // 781 patterns of up to four bytes for each escape kind.
    for (size_t length = 0, count = 1; length <= 4; length++, count *= 5) {
      for (size_t code = 0; code < count; code++) {
        std::string pattern = spell(patternBytes, 5, length, code);
        dbLikePattern prepared(pattern.data(), pattern.size(), esc);
        for (const std::string& text : texts) {
          ASSERT_EQ(prepared.match(text.data(), text.size()),
                    dbMatchLike(text.data(), text.size(), pattern.data(), pattern.size(), esc))
              << "'" << text << "' like '" << pattern << "' escape " << esc;
        }
      }
    }
  }
}

// Reuses the people fixture for its store and its row 0.
class LongText : public QueryOverPeople {};

TEST_F(LongText, SubstringOfLongTextsAgreesWithTheShortSearch) {
  // 600-byte texts go through the shift-table search; compare with strstr.
  std::string text;
  // Sixty 10-byte units "abcdefghi" plus a digit, 600 bytes in all.
  for (int i = 0; i < 60; i++) text += "abcdefghi" + std::to_string(i % 10);
  ASSERT_GE(text.size(), 600u);
  dbCompiler compiler(&store);
  // Needles that are found at once (""), never found ("j", "xyz"), or that cross unit boundaries.
  for (const char* needle :
       {"abc", "i9abc", "j", "", "9abcdefghi0", "ghi5abcdefghi6", "xyz", "i0abcdefghi1abcdefghi2"}) {
    dbQuery q;
    // Both needle and text are bound parameters, so no field of row 0 takes part.
    q.add("").add(needle).add("in").add(text.c_str());
    ASSERT_TRUE(compiler.compile(q, &Person::dbDescriptor));
    EXPECT_EQ(dbEvaluateCondition(&store, q.tree.get(), rows[0].oid, &Person::dbDescriptor),
              std::strstr(text.c_str(), needle) != nullptr)
        << needle;
  }
}

}  // namespace

namespace {

struct Device {
  struct Mac {
    uint8_t b[6];
  } mac;
  int32_t port;
  DB_CLASS(Device, DB_RAW(mac), DB_FIELD(port));
};

}  // namespace

DB_REGISTER(Device);

namespace {

TEST(RawBinary, ComparesFieldsByTheirBytes) {
  RecordStore store;
  // MACs a < b < c byte by byte: a and b differ only in the last byte, and c leads with 9.
  Device a{{{0, 1, 2, 3, 4, 5}}, 1}, b{{{0, 1, 2, 3, 4, 9}}, 2}, c{{{9, 0, 0, 0, 0, 0}}, 3};
  oid_t ids[] = {store.insert(Device::dbDescriptor, &a), store.insert(Device::dbDescriptor, &b),
                 store.insert(Device::dbDescriptor, &c)};
  // key equals b's MAC; lo falls between a and b, and hi equals c.
  Device::Mac key{{0, 1, 2, 3, 4, 9}}, lo{{0, 1, 2, 3, 4, 6}}, hi{{9, 0, 0, 0, 0, 0}};
  dbCompiler compiler(&store);
  struct Case {
    std::function<void(dbQuery&)> build;
    std::vector<bool> expected;
  } cases[] = {
      {[&](dbQuery& q) { q.add("mac =").addRaw(key); }, {false, true, false}},
      {[&](dbQuery& q) { q.add("mac <>").addRaw(key); }, {true, false, true}},
      {[&](dbQuery& q) { q.add("mac <").addRaw(key); }, {true, false, false}},
      {[&](dbQuery& q) { q.add("").addRaw(key).add("<= mac"); }, {false, true, true}},
      {[&](dbQuery& q) { q.add("mac between").addRaw(lo).add("and").addRaw(hi); }, {false, true, true}},
      {[&](dbQuery& q) { q.add("mac in (").addRaw(lo).add(",").addRaw(hi).add(")"); }, {false, false, true}},
  };
  for (Case& c : cases) {
    dbQuery q;
    c.build(q);
    ASSERT_TRUE(compiler.compile(q, &Device::dbDescriptor));
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(dbEvaluateCondition(&store, q.tree.get(), ids[i], &Device::dbDescriptor), c.expected[i]) << i;
    }
  }
  // Two raw values and no field: compilation must refuse it.
  dbQuery noField;
  noField.add("").addRaw(lo).add("=").addRaw(hi);
  EXPECT_FALSE(compiler.compile(noField, &Device::dbDescriptor));
  EXPECT_EQ(store.errors.back().msg,
            "Operations with raw binary types should include at least one record field");
}

// A handler that returns where the real one ends the program.
class ReturningHandler : public RecordStore {
 public:
  // Records the error and returns, where the throwing handler would end evaluation.
  void handleError(int cls, const char* msg, int arg) override {
    errors.push_back({cls, msg != nullptr ? msg : "", arg});
  }
};

// port is 0, so 10 / port divides by zero; the process must die even though the handler returns.
TEST(RunTimeErrorDeathTest, EvaluationNeverGoesOnAfterAnErrorThatEndsTheProgram) {
  ReturningHandler store;
  Device d{{{1}}, 0};
  oid_t id = store.insert(Device::dbDescriptor, &d);
  dbCompiler compiler(&store);
  dbQuery q("10 / port = 1");
  ASSERT_TRUE(compiler.compile(q, &Device::dbDescriptor));
  EXPECT_DEATH(dbEvaluateCondition(&store, q.tree.get(), id, &Device::dbDescriptor), "");
}

}  // namespace
