// The query compiler: the trees it builds for the executor, the clauses
// after the condition, and every error with its message and position.
#include "engine270/compiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine270/query.h"
#include "tests/engine270/record_store.h"
#include "tests/platform/testlocale.h"

namespace {

struct Item {
  const char* name;
  int32_t code;
  double price;
  bool flag;
  dbReference<Item> parent;
  dbArray<dbReference<Item>> kids;
  dbDateTime when;
  dbArray<int32_t> marks;
  DB_CLASS(Item, DB_FIELD(name), DB_FIELD(code, dbHashed), DB_FIELD(price), DB_FIELD(flag), DB_FIELD(parent),
           DB_FIELD(kids), DB_FIELD(when, dbIndexed), DB_FIELD(marks));
};

struct Other {
  int32_t x;
  DB_CLASS(Other, DB_FIELD(x));
};

}  // namespace

DB_REGISTER(Item);
DB_REGISTER(Other);

namespace {

class Compile : public ::testing::Test {
 protected:
  bool compile(dbQuery& q, dbTableDescriptor& table = Item::dbDescriptor) {
    sink.errors.clear();
    dbCompiler compiler(&sink);
    return compiler.compile(q, &table);
  }
  RecordStore sink;
};

// The compiler puts the field load on the left of a comparison whichever side it is written on, so
// "code=5" and "5=code" must give the same tree. The loop checks both queries against that one
// expected shape.
TEST_F(Compile, ComparisonsPutTheFieldOnTheLeft) {
  dbQuery a("code=5"), b("5=code");
  ASSERT_TRUE(compile(a));
  ASSERT_TRUE(compile(b));
  for (dbQuery* q : {&a, &b}) {
    EXPECT_EQ(q->tree->cop, dbvmEqInt);
    EXPECT_EQ(q->tree->left()->cop, dbvmLoadSelfInt4);
    EXPECT_EQ(q->tree->left()->field, Item::dbDescriptor.find("code"));
    EXPECT_EQ(q->tree->right()->cop, dbvmLoadIntConstant);
    EXPECT_EQ(q->tree->right()->ivalue, 5);
  }
  // A parameter greater than the field: the field less than the parameter.
  int32_t v = 3;
  // Each case pairs an operator, written with the parameter on its left, with the opcode expected
  // after the operands swap. The relation is mirrored: "3 > code" becomes code < 3, which is
  // dbvmLtInt. Only = and <> keep their opcode.
  struct Case {
    const char* op;
    int cop;
  } cases[] = {{">", dbvmLtInt},  {">=", dbvmLeInt}, {"<", dbvmGtInt},
               {"<=", dbvmGeInt}, {"=", dbvmEqInt},  {"<>", dbvmNeInt}};
  for (const Case& c : cases) {
    dbQuery q;
    // The query is built in pieces: an empty text, then the variable v, then the operator and the
    // field. The variable becomes a dbvmLoadVarInt4 node that holds v's address, not its value, as
    // the check on var confirms.
    q.add("").add(v).add(std::string(c.op) + " code");
    ASSERT_TRUE(compile(q)) << c.op;
    EXPECT_EQ(q.tree->cop, c.cop) << c.op;
    EXPECT_EQ(q.tree->left()->cop, dbvmLoadSelfInt4) << c.op;
    EXPECT_EQ(q.tree->right()->cop, dbvmLoadVarInt4) << c.op;
    EXPECT_EQ(q.tree->right()->var, &v);
  }
  // An integer compared with a real is converted, a constant at compile time.
  dbQuery r("price > 2");
  // The integer constant 2 compared with the real field becomes the real constant 2.0 in the tree,
  // so no conversion node is left for run time.
  ASSERT_TRUE(compile(r));
  EXPECT_EQ(r.tree->cop, dbvmGtReal);
  EXPECT_EQ(r.tree->right()->cop, dbvmLoadRealConstant);
  EXPECT_EQ(r.tree->right()->fvalue, 2.0);
  // When the integer operand is a field rather than a constant, it is wrapped in a dbvmIntToReal
  // node instead.
  dbQuery c("price > code");
  ASSERT_TRUE(compile(c));
  EXPECT_EQ(c.tree->right()->cop, dbvmIntToReal);
}

// AND binds tighter than OR. Power groups to the right, subtraction to the left, and a chain of
// ORs nests to the right.
TEST_F(Compile, PrecedenceAndAssociativity) {
  dbQuery q("code = 1 and flag or price = 3");
  ASSERT_TRUE(compile(q));
  EXPECT_EQ(q.tree->cop, dbvmOrBool);
  EXPECT_EQ(q.tree->left()->cop, dbvmAndBool);
  EXPECT_EQ(q.tree->right()->cop, dbvmEqReal);

  // 2 ^ 3 ^ 2 must parse as 2 ^ (3 ^ 2), which is 512, not (2 ^ 3) ^ 2, which is 64. So the left
  // child is the constant 2 and the right child is another power node.
  dbQuery p("2 ^ 3 ^ 2 = code");
  ASSERT_TRUE(compile(p));
  const dbExprNode* pow = p.tree->left();
  ASSERT_EQ(pow->cop, dbvmPowerInt);
  EXPECT_EQ(pow->left()->ivalue, 2);
  EXPECT_EQ(pow->right()->cop, dbvmPowerInt);

  // code - 1 - 2 is (code - 1) - 2: the nested subtraction sits on the left.
  dbQuery s("code - 1 - 2 = 0");
  ASSERT_TRUE(compile(s));
  ASSERT_EQ(s.tree->left()->cop, dbvmSubInt);
  EXPECT_EQ(s.tree->left()->left()->cop, dbvmSubInt);

  // Unlike subtraction, OR chains nest on the right: a or (b or c).
  dbQuery o("code = 1 or code = 2 or code = 3");
  ASSERT_TRUE(compile(o));
  EXPECT_EQ(o.tree->cop, dbvmOrBool);
  EXPECT_EQ(o.tree->right()->cop, dbvmOrBool);  // a or (b or c)
}

// Each case gives a query text and the expected opcode and values of the right-hand node. Fields a
// case does not use must come out zero or empty.
TEST_F(Compile, ConstantsAndStrings) {
  struct Case {
    const char* text;
    int cop;
    int64_t ivalue;
    double fvalue;
    const char* svalue;
  } cases[] = {
      {"code = 12345678", dbvmLoadIntConstant, 12345678, 0, ""},
      {"code = 123456789012", dbvmLoadIntConstant, 123456789012LL, 0, ""},
      {"code = 9223372036854775807", dbvmLoadIntConstant, INT64_MAX, 0, ""},
      {"price = 1.5", dbvmLoadRealConstant, 0, 1.5, ""},
      {"price = 1e3", dbvmLoadRealConstant, 0, 1000, ""},
      {"price = 25E-1", dbvmLoadRealConstant, 0, 2.5, ""},
      {"name = 'it''s'", dbvmLoadStringConstant, 0, 0, "it's"},
      {"name = ''", dbvmLoadStringConstant, 0, 0, ""},
      {"name = 'a' || 'b'", dbvmStringConcat, 0, 0, ""},
  };
  // 123456789012 does not fit 32 bits, yet it still loads as an integer constant holding the full
  // 64-bit value. INT64_MAX is accepted, while one more is refused in the error table. In 'it''s'
  // a doubled quote stands for one quote. The || case yields a concatenation node, whose value
  // fields stay empty.
  for (const Case& c : cases) {
    dbQuery q(c.text);
    ASSERT_TRUE(compile(q)) << c.text;
    const dbExprNode* k = q.tree->right();
    EXPECT_EQ(k->cop, c.cop) << c.text;
    EXPECT_EQ(k->ivalue, c.ivalue) << c.text;
    EXPECT_EQ(k->fvalue, c.fvalue) << c.text;
    EXPECT_EQ(k->svalue, c.svalue) << c.text;
  }
}

// A real constant is the double the C library reads from its text, however
// small: numbers below the smallest normal double become subnormal ones (or
// 0); only a number too large for a double is refused.
TEST_F(Compile, RealConstantsAreReadAsTheCLibraryReadsThem) {
  // Numbers at the very bottom and top of the double range. Each must come out exactly as strtod
  // reads it under the default locale.
  const char* numbers[] = {"5e-324",
                           "4.9406564584124654e-324",
                           "1e-310",
                           "2.2250738585072011e-308",  // the largest subnormal
                           "2.2250738585072014e-308",  // the smallest normal
                           "3e-324",                   // rounds up to the smallest subnormal
                           "2e-324",                   // rounds down to 0
                           "1e-400",
                           "0.1",
                           "123.456e-5",
                           "1.7976931348623157e308"};
  for (const char* number : numbers) {
    // Both an equality and an ordering comparison are tried, so a constant is read the same way in
    // either kind of relation.
    for (const char* op : {"=", "<"}) {
      std::string text = std::string("price ") + op + " " + number;
      dbQuery q(text.c_str());
      ASSERT_TRUE(compile(q)) << text;
      EXPECT_TRUE(sink.errors.empty()) << text;
      const dbExprNode* k = q.tree->right();
      EXPECT_EQ(k->cop, dbvmLoadRealConstant) << text;
      double expected = std::strtod(number, nullptr);
      // memcmp compares the bit patterns. This is stricter than ==, since, for example, 0.0 and
      // -0.0 compare equal with == but differ bit for bit.
      EXPECT_EQ(std::memcmp(&k->fvalue, &expected, sizeof expected), 0)
          << text << ": " << k->fvalue << " against " << expected;
    }
  }
  // Values above the largest double are refused with exactly one error instead of being turned
  // into infinity.
  for (const char* number : {"1.8e308", "1e309", "123456789e301"}) {
    std::string text = std::string("price = ") + number;
    dbQuery q(text.c_str());
    EXPECT_FALSE(compile(q)) << text;
    ASSERT_EQ(sink.errors.size(), 1u) << text;
    EXPECT_EQ(sink.errors[0].msg, "Bad floating point constant") << text;
  }
}

// The query language writes numbers with a decimal point whatever the
// locale the program runs under: under German, whose decimal mark is a
// comma, a constant is the same double as under the C locale, and one too
// large is still refused.
TEST_F(Compile, RealConstantsAreReadTheSameUnderACommaLocale) {
  // The test cannot run without the locale data, so it skips rather than fails.
  if (testlocale::LocaleFolder().empty()) GTEST_SKIP() << "the locale sources are missing";
  const char* numbers[] = {"1.5", "2.25e3", "0.1", "1.e5", "123.456e-5", "1e-400", "5e-324", "1e308"};
  std::vector<double> expected;
  // The expected values are computed before the locale changes, while '.' is still the decimal
  // mark for strtod.
  for (const char* number : numbers) expected.push_back(std::strtod(number, nullptr));
  const testlocale::GermanLocale german;
  // Unless the German locale really took effect, the checks below would prove nothing about comma
  // locales.
  ASSERT_TRUE(german.Applied());
  // Under a comma locale strtod stops at the '.', so "1.5" reads as 1.0. This confirms the locale
  // is active before the compiler is tested.
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the locale's decimal mark is not a comma";
  for (size_t i = 0; i < std::size(numbers); i++) {
    std::string text = std::string("price = ") + numbers[i];
    dbQuery q(text.c_str());
    ASSERT_TRUE(compile(q)) << text;
    const dbExprNode* k = q.tree->right();
    EXPECT_EQ(k->cop, dbvmLoadRealConstant) << text;
    EXPECT_EQ(std::memcmp(&k->fvalue, &expected[i], sizeof(double)), 0)
        << text << ": " << k->fvalue << " against " << expected[i];
  }
  // Read with the locale's rules, this text would stop at the '.' and give 1.0, which would be
  // accepted. Refusing it shows the whole number, which is larger than any double, was read.
  dbQuery tooLarge("price = 1.7976931348623159e308");
  EXPECT_FALSE(compile(tooLarge));
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].msg, "Bad floating point constant");
}

TEST_F(Compile, PredicatesBuildTheirNodes) {
  // An IN list becomes ORs nested to the left, ((name='a' or name='b') or name='c'). The leftmost
  // leaf is the load of the field itself.
  dbQuery in("name in ('a', 'b', 'c')");
  ASSERT_TRUE(compile(in));
  ASSERT_EQ(in.tree->cop, dbvmOrBool);  // ((a or b) or c)
  EXPECT_EQ(in.tree->left()->cop, dbvmOrBool);
  EXPECT_EQ(in.tree->right()->cop, dbvmEqString);
  EXPECT_EQ(in.tree->right()->right()->svalue, "c");
  EXPECT_EQ(in.tree->left()->left()->left()->cop, dbvmLoadSelfString);

  dbQuery two("name in ('a', 'b')");
  ASSERT_TRUE(compile(two));
  EXPECT_EQ(two.tree->cop, dbvmOrBool);
  EXPECT_EQ(two.tree->left()->cop, dbvmEqString);

  // NOT LIKE is a NOT node above an ordinary LIKE node.
  dbQuery notLike("name not like 'a%'");
  ASSERT_TRUE(compile(notLike));
  EXPECT_EQ(notLike.tree->cop, dbvmNotBool);
  EXPECT_EQ(notLike.tree->left()->cop, dbvmLikeString);

  // The escape character is stored in the offs member of the LIKE node.
  dbQuery esc("name like 'a\\%' escape '\\'");
  ASSERT_TRUE(compile(esc));
  EXPECT_EQ(esc.tree->cop, dbvmLikeEscapeString);
  EXPECT_EQ(esc.tree->offs, '\\');

  dbQuery notTerm("not (code = 1)");
  ASSERT_TRUE(compile(notTerm));
  EXPECT_EQ(notTerm.tree->cop, dbvmNotBool);

  // BETWEEN consumes the first "and" as its separator, and the second "and" then joins the result
  // with flag.
  dbQuery between("code between 1 and 5 and flag");
  ASSERT_TRUE(compile(between));
  EXPECT_EQ(between.tree->cop, dbvmAndBool);
  EXPECT_EQ(between.tree->left()->cop, dbvmBetweenInt);

  // Integer and real bounds together make the comparison real.
  dbQuery real("price between 1 and 2.5");
  ASSERT_TRUE(compile(real));
  EXPECT_EQ(real.tree->cop, dbvmBetweenReal);

  // IS NOT NULL is a NOT node above an IS NULL test.
  dbQuery isNull("parent is not null");
  ASSERT_TRUE(compile(isNull));
  EXPECT_EQ(isNull.tree->cop, dbvmNotBool);
  EXPECT_EQ(isNull.tree->left()->cop, dbvmIsNull);

  // An integer compared with a reference is converted through dbvmIntToReference.
  dbQuery ref("parent = 8200");
  ASSERT_TRUE(compile(ref));
  EXPECT_EQ(ref.tree->cop, dbvmEqReference);
  EXPECT_EQ(ref.tree->right()->cop, dbvmIntToReference);

  // Each reference step adds a dbvmDeref. The final load is dbvmLoadInt4 rather than a self load,
  // because the record is reached through references.
  dbQuery path("parent.parent.code = 1");
  ASSERT_TRUE(compile(path));
  const dbExprNode* load = path.tree->left();
  EXPECT_EQ(load->cop, dbvmLoadInt4);
  EXPECT_EQ(load->left()->cop, dbvmDeref);
  EXPECT_EQ(load->left()->left()->cop, dbvmLoadReference);

  // year on the date field compiles to a method call on the current record, and the node's field
  // is the one named year.
  dbQuery method("when.year = 2003 and when.dayOfWeek = 1");
  ASSERT_TRUE(compile(method));
  EXPECT_EQ(method.tree->left()->left()->cop, dbvmInvokeSelfMethodInt4);
  EXPECT_EQ(method.tree->left()->left()->field->name, "year");

  // Inside EXISTS, kids[i].code dereferences the array element before loading code.
  dbQuery arr("exists i: kids[i].code = 1");
  ASSERT_TRUE(compile(arr));
  EXPECT_EQ(arr.tree->cop, dbvmExists);
  EXPECT_EQ(arr.tree->left()->left()->cop, dbvmLoadInt4);
  EXPECT_EQ(arr.tree->left()->left()->left()->cop, dbvmDeref);

  // Three nested EXISTS clauses are accepted. A fourth is refused in the error table.
  dbQuery three("exists a: exists b: exists c: marks[a] + marks[b] = marks[c]");
  EXPECT_TRUE(compile(three));
}

TEST_F(Compile, ClausesAfterTheCondition) {
  // A query with only an ORDER BY clause gets a dbvmVoid condition. A null next means it has a
  // single key.
  dbQuery q("order by when.stamp desc");
  ASSERT_TRUE(compile(q));
  EXPECT_EQ(q.tree->cop, dbvmVoid);
  ASSERT_NE(q.order, nullptr);
  EXPECT_EQ(q.order->field, Item::dbDescriptor.find("when")->find("stamp"));
  EXPECT_FALSE(q.order->ascent);
  EXPECT_EQ(q.order->next, nullptr);

  // Keys are linked in the order of the text. A parenthesized field is still a plain field key,
  // and length(marks) sets byLength on marks. An expression key such as price * 2 has no field and
  // keeps its tree in expr. A key reached through a reference also keeps its expression.
  dbQuery two("flag order by (name), length(marks) desc, price * 2 asc, parent.name");
  ASSERT_TRUE(compile(two));
  EXPECT_EQ(two.tree->cop, dbvmLoadSelfBool);
  const dbOrderByNode* o = two.order.get();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->field->name, "name");
  EXPECT_TRUE(o->ascent);
  o = o->next.get();
  EXPECT_EQ(o->field->name, "marks");
  EXPECT_TRUE(o->byLength);
  EXPECT_FALSE(o->ascent);
  o = o->next.get();
  EXPECT_EQ(o->field, nullptr);
  EXPECT_EQ(o->expr->cop, dbvmMulReal);
  o = o->next.get();
  EXPECT_EQ(o->expr->cop, dbvmLoadString);
  EXPECT_EQ(o->next, nullptr);

  // The FOLLOW BY fields are linked in reverse: the last one named, kids, heads the list.
  dbQuery start("code > 0 start from first follow by parent, kids order by code");
  ASSERT_TRUE(compile(start));
  EXPECT_EQ(start.startFrom, dbCompiledQuery::StartFromFirst);
  ASSERT_NE(start.follow, nullptr);  // in reverse order of the text
  EXPECT_EQ(start.follow->field->name, "kids");
  EXPECT_EQ(start.follow->next->field->name, "parent");
  ASSERT_NE(start.order, nullptr);

  // Starting from a reference variable records the variable's address, not its value.
  dbReference<Item> root(8300);
  dbQuery fromRef;
  fromRef.add("start from").add(root);
  ASSERT_TRUE(compile(fromRef));
  EXPECT_EQ(fromRef.startFrom, dbCompiledQuery::StartFromRef);
  EXPECT_EQ(fromRef.startFromVar, &root);
  // An array of references gives StartFromArray, even when the array is empty.
  dbArray<dbReference<Item>> roots;
  dbQuery fromArray;
  fromArray.add("start from").add(roots).add("follow by kids");
  ASSERT_TRUE(compile(fromArray));
  EXPECT_EQ(fromArray.startFrom, dbCompiledQuery::StartFromArray);
  dbQuery last("start from last");
  ASSERT_TRUE(compile(last));
  EXPECT_EQ(last.startFrom, dbCompiledQuery::StartFromLast);

  // Text after the last clause is not examined.
  dbQuery trailing("code = 1 whatever");
  EXPECT_TRUE(compile(trailing));
}

// One failing query: its text, the exact message expected, and the column of the error. A negative
// column marks a text that must compile.
struct ErrorCase {
  const char* text;
  const char* msg;
  int pos;
};

TEST_F(Compile, ErrorsReportMessageAndPosition) {
  std::string longName(4097, 'n');
  std::string longString = "name = '" + std::string(4097, 's') + "'";
  // Columns are counted from 0 at the start of the line. In "name = 'abc" the unterminated string
  // is reported at 10, the last c. In the long string case the prefix takes 8 characters, so 4104
  // is the 4097th character of the string.
  const std::vector<ErrorCase> cases = {
      {"code = 'x'", "operands of relation operator should be of integer, real or string type", 0},
      {"name = 1.5", "operands of relation operator should be of intger, real or string type", 0},
      {"price = 'x'", "operands of relation operator should be of intger, real or string type", 8},
      {"name | 'x'", "Invalid token '|'", 5},
      {"code ! 5", "Invalid token '!'", 5},
      {"code = 12345678901234567890", "Bad integer constant", 7},
      {"code = 9223372036854775808", "Bad integer constant", 7},
      {"price = 1e999", "Bad floating point constant", 8},
      {"name = 'abc", "Unterminated character constant", 10},
      {longString.c_str(), "String constant too long", 4104},
      {longName.c_str(), "Name too long", 0},
      {"code = #", "Invalid symbol", 7},
      {"Code = 1", "Field not found", 0},
      {"NOT flag", "Field not found", 0},
      {"code", "Conditional expression should have boolean type\n", 0},
      {"code = 1 +", "operands of arithmentic operator should be of integer or real type", 7},
      {"code = (1", "')' expected", 9},
      {"not name", "NOT operator can be applied only to integer or boolean expressions", 0},
      {"code not = 5", "LIKE, BETWEEN or IN expected", 9},
      {"name like 5", "operands of LIKE operator should be of string type", 10},
      {"name like 'a' escape 5", "String literal espected after ESCAPE", 21},
      {"code between 1 or 2", "AND expected", 15},
      {"code between 'a' and 2", "operands of BETWEEN operator should be of integer, real or string type", 0},
      {"code between 1.5 and 'x'", "operand of BETWEEN operator should be of integer, real or string type",
       21},
      {"parent > 1", "References can be checked only for equality", 9},
      {"flag > true", "Boolean variables can be checked only for equality", 7},
      {"name - 'x' = 'y'", "Operation - is not defined for strings", 7},
      {"price + 'x' > 1", "operands of arithmetic operator should be of integer or real type", 8},
      {"'x' + 1.0 > 1", "operands of arithmetic operators should be of integer or real type", 0},
      {"name * 2 = 1", "operands of arithmentic operator should be of integer or real type", 0},
      {"+code = 1", "Using of unary plus operator has no sence", 0},
      {"-name = 1", "Unary minus can be applied only to integer or real expressions", 0},
      {"abs name = 1", "ABS function can be applied only to integer or real expression", 0},
      {"length code = 1", "LENGTH function is defined only for arrays and strings", 0},
      {"lower code = 'x'", "LOWER function can be applied only to string argument", 0},
      {"upper code = 'x'", "UPPER function can be applied only to string argument", 0},
      {"integer code = 1", "INTEGER function can be applied only to expression of real type", 0},
      {"real name = 1", "REAL function can be applied only to expression of integer type", 0},
      {"string name = 'x'", "STRING function can be applied only to integer or real expression", 0},
      {"parent is 5", "[NOT] NULL expected", 10},
      {"parent is not 5", "NULL expected", 14},
      {"code is null", "IS [NOT] NULL predicate can be applied only to references", 0},
      {"code in 5", "List of expressions or array expected", 8},
      {"code in ('a', 2)", "Expression 1 in right part of IN operator have incompatible type", 9},
      {"code in (1, 2.5, 'x')", "Expression 3 in right part of IN operator have incompatible type", 17},
      {"name in marks", "Type of selective expression of IN operator doesn't match type of the array", 0},
      {"5 in 'abc'", "Left operand of IN expression hasn't string type", 0},
      {"marks['a'] = 1", "Index should have integer type", 6},
      {"marks[1 2] = 1", "']' expected", 8},
      {"code[1] = 1", "Index can be applied only to arrays", 5},
      {"code.x = 1", "Left operand of '.' should be structure or reference", 4},
      {"when.x = 1", "Field not found", 5},
      {"when = 1", "'.' expected", 5},
      {"when. = 1", "identifier expected", 6},
      {"parent.nothing = 1", "Field not found", 7},
      {"code = 1 or name", "Bad operands for OR operator", 12},
      {"code = 1 and 5", "Bad operands for AND operator", 13},
      {"exists 5: marks[0] = 1", "Free variable name expected", 7},
      {"exists i marks[i] = 1", "':' expected", 9},
      {"exists i: marks[i]", "Expresion in EXISTS clause should be of boolean type", 10},
      {"exists a: exists b: exists c: exists d: marks[a] = 1", "Too many nested EXISTS clauses\n", 37},
      {"exists i: i = 1", "operands of relation operator should be of integer, real or string type", 10},
      {"select = 1", "operand expected", 0},
      {"code = )", "operand expected", 7},
      {"start 5", "FROM expected after START", 6},
      {"start from 5", "FIRST, LAST or reference varaible expected", 11},
      {"start from first follow name", "BY expected after FOLLOW", 24},
      {"start from first follow by 5", "Field name expected", 27},
      {"start from first follow by nobody", "Field not found", 27},
      {"start from first follow by name",
       "Follow field should be of compatibale reference or array of reference type", 27},
      {"start from first follow by when.stamp",
       "Follow field should be of compatibale reference or array of reference type", 32},
      {"order name", "BY expected after ORDER", 6},
      {"order by (code", "Unbalanced parentheses ", 14},
      {"order by marks", "Expressions in ORDER BY part should have scalar type", 9},
      {"order by when.stamp, parent.kids", "Expressions in ORDER BY part should have scalar type", 21},
      // Keywords are lower case only.
      {"code = 1 ORDER BY name", "", -1},
      // A query over two lines: the position counts from the start of the line.
      {"code = 1 and\n  nme = 'x'", "Field not found", 2},
      {"code = 1 -- a comment\n and nme = 2", "Field not found", 5},
      {"code = 1\nand\n\n   code = 'x'",
       "operands of relation operator should be of integer, real or string type", 3},
  };
  for (const ErrorCase& c : cases) {
    dbQuery q(c.text);
    // The label is cut to 60 characters so the 4097-character cases do not flood the failure
    // output.
    const std::string label = std::string(c.text).substr(0, 60);
    bool ok = compile(q);
    // Without this case, "ORDER BY" would be expected to fail. Instead it compiles, because
    // upper-case keywords are not taken as a clause and text after the condition is not examined.
    if (c.pos < 0) {
      EXPECT_TRUE(ok) << label;
      continue;
    }
    EXPECT_FALSE(ok) << label;
    // A failure must leave no compiled form behind, and must report exactly one error of the query
    // class.
    EXPECT_FALSE(q.compiled()) << label;
    ASSERT_EQ(sink.errors.size(), 1u) << label;
    EXPECT_EQ(sink.errors[0].cls, dbErrorSink::QueryError) << label;
    EXPECT_EQ(sink.errors[0].msg, c.msg) << label;
    EXPECT_EQ(sink.errors[0].arg, c.pos) << label;
  }
}

// With a query built in pieces, the position counts from the start of the piece that holds the
// error. In "and nme = 2" the name begins at 4.
TEST_F(Compile, ErrorsInLaterPiecesCountFromThatPiece) {
  int32_t v = 1;
  dbQuery q;
  q.add("code =").add(v).add("and nme = 2");
  EXPECT_FALSE(compile(q));
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].msg, "Field not found");
  EXPECT_EQ(sink.errors[0].arg, 4);

  // A start reference whose target type is Other does not match the Item table, so it is refused.
  dbReference<Other> other;
  dbQuery wrong;
  wrong.add("start from").add(other);
  EXPECT_FALSE(compile(wrong));
  EXPECT_EQ(sink.errors[0].msg, "Incompatiable type of reference variable");

  // A plain integer variable cannot serve as a start point.
  dbQuery notRef;
  notRef.add("start from").add(v);
  EXPECT_FALSE(compile(notRef));
  EXPECT_EQ(sink.errors[0].msg, "Reference or array of reference variable expected");

  dbArray<dbReference<Other>> others;
  dbQuery wrongArray;
  wrongArray.add("start from").add(others);
  EXPECT_FALSE(compile(wrongArray));
  EXPECT_EQ(sink.errors[0].msg, "Incompatiable type of array of reference variable");
}

TEST_F(Compile, TheSameQueryCompilesAgainAfterAReset) {
  dbQuery q("code = 1");
  ASSERT_TRUE(compile(q));
  EXPECT_EQ(q.table, &Item::dbDescriptor);
  // reset drops both the compiled form and the text pieces, and a second call finds nothing left
  // to undo.
  q.reset();
  q.reset();  // twice is harmless
  EXPECT_FALSE(q.compiled());
  EXPECT_EQ(q.elements(), nullptr);
  q.add("x > 2");
  // The same query object compiled against Other records that table and builds an integer
  // comparison on x.
  ASSERT_TRUE(compile(q, Other::dbDescriptor));
  EXPECT_EQ(q.table, &Other::dbDescriptor);
  EXPECT_EQ(q.tree->cop, dbvmGtInt);
  // Compiling for another table replaces the compiled form.
  EXPECT_FALSE(compile(q));
  EXPECT_FALSE(q.compiled());
  // The failed compilation also clears the table, not only the tree.
  EXPECT_EQ(q.table, nullptr);
  // assign replaces the text, so the query compiles against Item again.
  q.assign("code < 2");
  ASSERT_TRUE(compile(q));
  EXPECT_EQ(q.tree->cop, dbvmLtInt);
  // A failed compilation leaves nothing behind: ORDER BY parts are freed too.
  q.assign("order by code, nothing");
  EXPECT_FALSE(compile(q));
  // Even though the first key, code, was parsed, the key list is freed when the second key fails.
  EXPECT_EQ(q.order, nullptr);
}

// Text repeated n times.
std::string Times(const std::string& s, int n) {
  std::string r;
  r.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; i++) r += s;
  return r;
}

// Conditions nested `n` levels deep in each way a text can nest (parentheses,
// an index and a reference count two levels), each true
// of a record with code 1, flag set, marks {0} and itself as parent. Nested
// a little less than the bound they compile, and the interpreter and a
// prepared condition evaluate them; nested far deeper (which would run the
// parser, or the passes over the tree, out of stack) they are refused.
TEST_F(Compile, ConditionsNestedTooDeeplyAreRefused) {
  // text(n) builds a condition about n levels deep. Parentheses and indexes add two levels per
  // layer, hence n/2-2, and the other shapes leave two levels for the comparison. Each text stays
  // true for the record below. NOT uses an even count, so it reduces to flag. With n-2 minuses, an
  // even n compares code with 1 and an odd n with -1. The power, sum and product chains come to 1,
  // and the IN list ends with 1.
  struct Shape {
    const char* what;
    std::function<std::string(int)> text;
  } shapes[] = {
      {"parentheses", [](int n) { return Times("(", n / 2 - 2) + "code = 1" + Times(")", n / 2 - 2); }},
      {"NOT", [](int n) { return Times("not ", n % 2 == 0 ? n : n - 1) + "flag"; }},
      {"unary minus", [](int n) { return Times("- ", n - 2) + "code = " + (n % 2 == 0 ? "1" : "-1"); }},
      {"ABS", [](int n) { return Times("abs ", n - 2) + "code = 1"; }},
      {"OR", [](int n) { return Times("code = 0 or ", n - 2) + "code = 1"; }},
      {"AND", [](int n) { return Times("code = 1 and ", n - 2) + "code = 1"; }},
      {"power", [](int n) { return "code = " + Times("1 ^ ", n - 2) + "1"; }},
      {"sum", [](int n) { return "code = " + Times("0 + ", n - 2) + "1"; }},
      {"product", [](int n) { return "code = " + Times("1 * ", n - 2) + "1"; }},
      {"IN list", [](int n) { return "code in (" + Times("0, ", n - 4) + "1)"; }},
      {"index", [](int n) { return Times("marks[", n / 2 - 2) + "0" + Times("]", n / 2 - 2) + " = 0"; }},
      {"references", [](int n) { return Times("parent.", n / 2 - 2) + "code = 1"; }},
  };
  Item item{};
  item.name = "x";
  item.code = 1;
  item.flag = true;
  int32_t zero = 0;
  item.marks.assign(&zero, 1);
  // The parent is set to the id the store hands out for this record, as checked at the assertion.
  // That makes the record its own parent, so a parent chain of any length ends at code 1.
  item.parent = dbReference<Item>(8194);
  const oid_t id = sink.insert(Item::dbDescriptor, &item);
  ASSERT_EQ(id, 8194u);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    // Ten levels below the bound, each shape must compile, evaluate true in the interpreter and
    // also hold as a prepared condition.
    dbQuery accepted(s.text(dbCompiler::maxNesting - 10).c_str());
    ASSERT_TRUE(compile(accepted)) << (sink.errors.empty() ? "" : sink.errors[0].msg);
    EXPECT_TRUE(dbEvaluateCondition(&sink, accepted.tree.get(), id, &Item::dbDescriptor));
    dbPreparedCondition prepared(&sink, accepted.tree.get(), &Item::dbDescriptor, nullptr);
    EXPECT_TRUE(prepared.holds(id));
    // Ten levels above the bound and 100000 levels deep, each shape is refused with a single
    // nesting error.
    for (int n : {dbCompiler::maxNesting + 10, 100000}) {
      dbQuery refused(s.text(n).c_str());
      EXPECT_FALSE(compile(refused)) << n;
      EXPECT_FALSE(refused.compiled());
      ASSERT_EQ(sink.errors.size(), 1u);
      EXPECT_EQ(sink.errors[0].cls, dbErrorSink::QueryError);
      EXPECT_EQ(sink.errors[0].msg, "Expression is nested too deeply");
    }
  }
  // ORDER BY takes an expression too.
  dbQuery order(("order by " + Times("- ", 100000) + "code").c_str());
  EXPECT_FALSE(compile(order));
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].msg, "Expression is nested too deeply");
}

}  // namespace
