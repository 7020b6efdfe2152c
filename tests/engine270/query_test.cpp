// Building queries from pieces and bound variables, and the date type with
// the methods queries call.
#include "engine270/query.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine270/compiler.h"
#include "tests/engine270/record_store.h"

namespace {

// Record class that the query tests compile against and store. Its three fields are the columns of
// each stored record, and transDate carries dbIndexed. Queries reach the date through its stamp
// component and its methods, as in transDate.stamp and transDate.year.
struct Msg {
  dbDateTime transDate;
  int32_t uin;
  const char* msg;
  DB_CLASS(Msg, DB_FIELD(transDate, dbIndexed), DB_FIELD(uin), DB_FIELD(msg));
};

}  // namespace

DB_REGISTER(Msg);

namespace {

// A flat copy of one query element. Comparing these copies is easier than walking the live list.
// text is filled only for expression pieces, and ptr keeps the address a variable piece is bound
// to.
struct Piece {
  int kind;
  std::string text;
  const void* ptr;
};

// Walks the singly linked element list from q.elements() through next.get() until it reaches null,
// keeping the order in which the pieces were added. Non-expression pieces get an empty text, so
// the tests can compare whole vectors without reading text that a variable piece does not carry.
std::vector<Piece> pieces(const dbQuery& q) {
  std::vector<Piece> out;
  for (const dbQueryElement* e = q.elements(); e != nullptr; e = e->next.get()) {
    out.push_back({e->kind, e->kind == dbQueryElement::qExpression ? e->text : std::string(), e->ptr});
  }
  return out;
}

TEST(QueryBuilding, TextsAndVariablesAlternate) {
  int32_t uin = 5;
  const char* name = "x";
  dbQuery q;
  // Expected split: "uin=" is text, uin is an int32 variable, "and msg=" is text, name is a string
  // variable, and "order by uin" is text. That gives 5 pieces.
  q.add("uin=").add(uin).add("and msg=").add(name).add("order by uin");
  std::vector<Piece> p = pieces(q);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].kind, dbQueryElement::qExpression);
  EXPECT_EQ(p[0].text, "uin=");
  EXPECT_EQ(p[1].kind, dbQueryElement::qVarInt4);
  // A bound variable keeps the address of uin, not its value, so later changes to uin are seen
  // when the query runs.
  EXPECT_EQ(p[1].ptr, &uin);
  EXPECT_EQ(p[2].kind, dbQueryElement::qExpression);
  // Two texts in a row: the second is a string parameter.
  EXPECT_EQ(p[3].kind, dbQueryElement::qVarString);
  EXPECT_EQ(p[3].ptr, name);
  EXPECT_EQ(p[4].kind, dbQueryElement::qExpression);
  // operandFlag is still set after a trailing text piece. Per p[3], that state is what makes the
  // next const char* a string parameter and not more text.
  EXPECT_TRUE(q.operandFlag);

  // A query built from one text holds it as a single expression piece, and operandFlag is set as
  // after any text.
  dbQuery one("uin = 1");
  EXPECT_EQ(pieces(one).size(), 1u);
  EXPECT_TRUE(one.operandFlag);
  // assign replaces the whole chain, so one piece remains holding only the new text.
  one.assign("uin = 2");
  ASSERT_EQ(pieces(one).size(), 1u);
  EXPECT_EQ(pieces(one)[0].text, "uin = 2");
}

TEST(QueryBuilding, LiteralPiecesAreCopied) {
  // A piece built from a temporary string stays valid after it is gone.
  dbQuery q;
  int32_t uin = 7;
  q.add("uin=").add(uin);
  {
    // The filter is built in a temporary std::string, so the query receives a pointer into a
    // buffer that dies at the end of this block.
    std::string filter = std::string("and msg like '%") + "needle" + "%'";
    q.add(filter.c_str());
    // Overwriting every character before the string is destroyed means a query that kept the
    // pointer would compile a run of '#' and not the filter.
    filter.assign(filter.size(), '#');
  }
  RecordStore store;
  // Both records have uin 7, so only the LIKE filter added from the temporary can tell them apart.
  // a contains "needle" and b does not.
  Msg a{dbDateTime(100), 7, "a needle here"};
  Msg b{dbDateTime(200), 7, "nothing"};
  oid_t ia = store.insert(Msg::dbDescriptor, &a);
  oid_t ib = store.insert(Msg::dbDescriptor, &b);
  dbCompiler compiler(&store);
  // Compiling resolves field names against Msg's descriptor and leaves the condition in q.tree for
  // dbEvaluateCondition to run against stored records.
  ASSERT_TRUE(compiler.compile(q, &Msg::dbDescriptor));
  EXPECT_TRUE(dbEvaluateCondition(&store, q.tree.get(), ia, &Msg::dbDescriptor));
  EXPECT_FALSE(dbEvaluateCondition(&store, q.tree.get(), ib, &Msg::dbDescriptor));
}

TEST(QueryBuilding, ExpressionsAreSplicedInParentheses) {
  dbDateTime from(1000), till(2000);
  // between splices in as a parenthesised sub-chain over the stamp component, with both bounds
  // bound by address. In the expected shape below they appear as "?4", the same kind as the int32
  // uin.
  dbQueryExpression range = dbDateTime::between("transDate", from, till);
  int32_t uin = 3;
  dbQuery q;
  q.add(range).add("and uin=").add(uin);
  dbQueryExpression order = dbDateTime::descending("transDate");
  q.add("order by").add(order);
  std::vector<std::string> shape;
  // Text pieces are shown as their text and variable pieces as "?" plus their kind number. The
  // kind-0 test matches qExpression, which is what pieces() keys its text copy on.
  for (const Piece& p : pieces(q)) shape.push_back(p.kind == 0 ? p.text : "?" + std::to_string(p.kind));
  EXPECT_EQ(shape, (std::vector<std::string>{"(", "transDate", ".", "stamp", "between", "?4", "and", "?4",
                                             ")", "and uin=", "?4", "order by", "(", "transDate", ".",
                                             "stamp", "desc", ")"}));
  // The last piece is the ")" that closes the spliced order expression. That leaves operandFlag
  // clear, unlike a query that ends in plain text.
  EXPECT_FALSE(q.operandFlag);

  RecordStore store;
  dbCompiler compiler(&store);
  // On failure the first message recorded by the store's error handler is printed, because the
  // compiler reports through it.
  ASSERT_TRUE(compiler.compile(q, &Msg::dbDescriptor)) << store.errors[0].msg;
  ASSERT_NE(q.order, nullptr);
  EXPECT_FALSE(q.order->ascent);
  // The ORDER BY key resolves to the stamp component of the date, named by its full dotted path.
  EXPECT_EQ(q.order->field->longName, "transDate.stamp");
  // in lies inside [1000, 2000] and out lies one second past the upper bound. edge equals the
  // upper bound, which shows that between includes its end.
  Msg in{dbDateTime(1500), 3, ""}, out{dbDateTime(2001), 3, ""}, edge{dbDateTime(2000), 3, ""};
  oid_t a = store.insert(Msg::dbDescriptor, &in), b = store.insert(Msg::dbDescriptor, &out),
        c = store.insert(Msg::dbDescriptor, &edge);
  EXPECT_TRUE(dbEvaluateCondition(&store, q.tree.get(), a, &Msg::dbDescriptor));
  EXPECT_FALSE(dbEvaluateCondition(&store, q.tree.get(), b, &Msg::dbDescriptor));
  EXPECT_TRUE(dbEvaluateCondition(&store, q.tree.get(), c, &Msg::dbDescriptor));
  // Bound by address: a new range applies at the next execution.
  till = dbDateTime(3000);
  // Record b (2001) now matches without recompiling: the bound till is read from its address on
  // each evaluation, and it now holds 3000.
  EXPECT_TRUE(dbEvaluateCondition(&store, q.tree.get(), b, &Msg::dbDescriptor));

  dbQuery asc;
  dbQueryExpression up = dbDateTime::ascending("transDate");
  asc.add("order by").add(up);
  ASSERT_TRUE(compiler.compile(asc, &Msg::dbDescriptor));
  EXPECT_TRUE(asc.order->ascent);
  // A query that is only an ORDER BY compiles to a tree whose operation is dbvmVoid, meaning no
  // condition. The order still points to the ascending stamp key.
  EXPECT_EQ(asc.tree->cop, dbvmVoid);
}

TEST(QueryBuilding, MovedExpressionsKeepGrowingTheirOwnChain) {
  std::vector<std::string> shape;
  // Each shape is taken through a fresh query, so the expression shows up wrapped in the "(" and
  // ")" pieces that splicing adds.
  auto shapeOf = [&](dbQueryExpression& e) {
    dbQuery q;
    q.add(e);
    shape.clear();
    for (const Piece& p : pieces(q)) shape.push_back(p.kind == 0 ? p.text : "?" + std::to_string(p.kind));
  };
  // Moved while empty, then filled: the pieces land in the new owner.
  dbQueryExpression empty;
  // Moving an empty expression must hand over a chain that later adds still reach. The expected
  // shape checks that "uin = 5" lands in built.
  dbQueryExpression built(std::move(empty));
  built.add("uin = 5");
  shapeOf(built);
  EXPECT_EQ(shape, (std::vector<std::string>{"(", "uin = 5", ")"}));
  // Moved by assignment after a first piece, then extended.
  dbQueryExpression first;
  first.add("uin =");
  dbQueryExpression second;
  // Move-assignment after one piece has been added. The next add must append after "uin =" in
  // second, not in first's old chain.
  second = std::move(first);
  int32_t uin = 5;
  second.add(uin).add("or uin = 6");
  shapeOf(second);
  EXPECT_EQ(shape, (std::vector<std::string>{"(", "uin =", "?4", "or uin = 6", ")"}));
  // The moved-from expressions start again empty and stay usable.
  empty.add("a");
  first.add("b");
  shapeOf(empty);
  EXPECT_EQ(shape, (std::vector<std::string>{"(", "a", ")"}));
  shapeOf(first);
  EXPECT_EQ(shape, (std::vector<std::string>{"(", "b", ")"}));
}

TEST(DateTime, BuildsFromPartsInLocalTime) {
  dbDateTime unset;
  // A default-built date has stamp -1, the value that marks it as unset.
  EXPECT_EQ(unset.stamp, -1);
  // 103 is 2003 minus 1900. The test expects a year in that tm_year form to reach the same stamp
  // as the full year.
  dbDateTime a(2003, 1, 1, 0, 0, 0), b(103, 1, 1, 0, 0, 0);
  EXPECT_EQ(a.stamp, b.stamp);
  EXPECT_NE(a.stamp, -1);
  EXPECT_EQ(a.year(), 2003);
  EXPECT_EQ(a.month(), 1);
  EXPECT_EQ(a.day(), 1);
  EXPECT_EQ(a.dayOfYear(), 1);
  dbDateTime sunday(2003, 1, 5, 13, 14, 15);
  // 5 January 2003 is a Sunday, and the expected dayOfWeek is 1, so counting starts at 1 on
  // Sunday.
  EXPECT_EQ(sunday.dayOfWeek(), 1);
  EXPECT_EQ(sunday.hour(), 13);
  EXPECT_EQ(sunday.minute(), 14);
  EXPECT_EQ(sunday.second(), 15);
  // 2003 has 365 days and 2004 is a leap year with 366, so dayOfYear counts from 1 through the
  // last day.
  EXPECT_EQ(dbDateTime(2003, 12, 31, 0, 0, 0).dayOfYear(), 365);
  EXPECT_EQ(dbDateTime(2004, 12, 31, 0, 0, 0).dayOfYear(), 366);
  // From 28 February to 1 March 2004 passes 29 February, so the stamps differ by 2 × 86400 =
  // 172800 seconds.
  EXPECT_EQ(dbDateTime(2004, 3, 1, 0, 0, 0).stamp - dbDateTime(2004, 2, 28, 0, 0, 0).stamp, 2 * 86400);

  // Beyond what a 32-bit stamp holds: unset, not a wrapped date.
  EXPECT_EQ(dbDateTime(2038, 1, 19, 12, 0, 0).stamp, -1);
  EXPECT_EQ(dbDateTime(2100, 6, 1, 0, 0, 0).stamp, -1);
  // 2^31 is one past INT32_MAX, so fromTime returns -1 for it. INT32_MAX itself, on the next line,
  // comes back unchanged.
  EXPECT_EQ(dbDateTime::fromTime(int64_t(1) << 31), -1);
  EXPECT_EQ(dbDateTime::fromTime(INT32_MAX), INT32_MAX);
  // A date a day earlier still fits in 32 bits and keeps its year.
  EXPECT_EQ(dbDateTime(2038, 1, 18, 0, 0, 0).year(), 2038);

  dbDateTime today = dbDateTime::today();
  EXPECT_EQ(today.hour(), 0);
  EXPECT_EQ(today.minute(), 0);
  EXPECT_EQ(today.second(), 0);
  dbDateTime now = dbDateTime::now();
  EXPECT_GE(now.stamp, today.stamp);
  // now is at or after today's midnight and less than a day and an hour later. The extra 3600
  // seconds leave room for a local day one hour longer than 86400.
  EXPECT_LT(now.stamp - today.stamp, 86400 + 3600);
}

TEST(DateTime, QueriesCallItsMethodsOnStoredRecords) {
  RecordStore store;
  // One stored record at 10:30:00 on Sunday 5 January 2003. Each condition below must hold for it.
  Msg m{dbDateTime(2003, 1, 5, 10, 30, 0), 1, "m"};
  oid_t id = store.insert(Msg::dbDescriptor, &m);
  dbCompiler compiler(&store);
  // Each text calls a date method from inside a query. The last one checks that method results can
  // take part in arithmetic: 2003 × 100 + 1 = 200301.
  const char* holds[] = {"transDate.year = 2003",
                         "transDate.month = 1",
                         "transDate.day = 5",
                         "transDate.dayOfWeek = 1",
                         "transDate.dayOfYear = 5",
                         "transDate.hour = 10",
                         "transDate.minute = 30",
                         "transDate.second = 0",
                         "transDate.year * 100 + transDate.month = 200301"};
  for (const char* text : holds) {
    dbQuery q(text);
    ASSERT_TRUE(compiler.compile(q, &Msg::dbDescriptor)) << text;
    EXPECT_TRUE(dbEvaluateCondition(&store, q.tree.get(), id, &Msg::dbDescriptor)) << text;
  }
}

TEST(QueryBuilding, ResetEmptiesTheQuery) {
  dbQuery q("uin = 1");
  RecordStore store;
  dbCompiler compiler(&store);
  ASSERT_TRUE(compiler.compile(q, &Msg::dbDescriptor));
  EXPECT_TRUE(q.compiled());
  // reset is called twice, so a second reset on an already empty query must also leave it usable.
  q.reset();
  q.reset();
  EXPECT_FALSE(q.compiled());
  EXPECT_EQ(q.elements(), nullptr);
  // With operandFlag clear after reset, the next text is taken as an expression, not as a string
  // parameter.
  EXPECT_FALSE(q.operandFlag);
  q.add("uin = 2");
  EXPECT_EQ(pieces(q).size(), 1u);
  EXPECT_EQ(pieces(q)[0].kind, dbQueryElement::qExpression);
  ASSERT_TRUE(compiler.compile(q, &Msg::dbDescriptor));
  // The compiled tree's right operand carries the new constant 2, so nothing of the query compiled
  // before the reset remains.
  EXPECT_EQ(q.tree->right()->ivalue, 2);
}

}  // namespace
