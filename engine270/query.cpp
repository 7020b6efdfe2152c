// Building queries from pieces, and the date type's conversions.
#include "engine270/query.h"

#include <ctime>
#include <limits>

#include "engine270/compiler.h"

// ---------------------------------------------------------------------------
// dbQueryExpression

namespace {

// Copies the text into the element, so the caller's buffer need not outlive the query; a null text
// becomes empty literal text.
std::unique_ptr<dbQueryElement> literal(const char* text) {
  auto e = std::make_unique<dbQueryElement>();
  e->text = text != nullptr ? text : "";
  e->kind = dbQueryElement::qExpression;
  return e;
}

// Stores only the variable's address, so the variable must stay alive as long as the query that
// holds this element.
std::unique_ptr<dbQueryElement> parameter(int kind, const void* var, dbTableDescriptor* refTable) {
  auto e = std::make_unique<dbQueryElement>();
  e->kind = static_cast<uint8_t>(kind);
  e->ptr = var;
  e->refTable = refTable;
  return e;
}

}  // namespace

dbQueryExpression& dbQueryExpression::operator=(dbQueryExpression&& other) noexcept {
  // Self-assignment returns early: moving `first` onto itself would lose the chain.
  if (this == &other) return *this;
  first = std::move(other.first);
  // A non-empty source's insertion point is the `next` link inside its last node, which moves with
  // the chain and stays valid. An empty source points at its own `first`, so this object must
  // point at its own `first` instead.
  nextElement = first != nullptr ? other.nextElement : &first;
  operandFlag = other.operandFlag;
  // Leaves the source an empty expression that can be built again.
  other.nextElement = &other.first;
  other.operandFlag = false;
  return *this;
}

void dbQueryExpression::append(std::unique_ptr<dbQueryElement> elem) {
  // Remembers whether the newest piece is literal text, so that the next `add(const char*)` is
  // bound as a string parameter. For example, `add("name =").add(s)` makes `s` a qVarString.
  operandFlag = elem->kind == dbQueryElement::qExpression;
  *nextElement = std::move(elem);
  // The insertion point moves to the new node's `next` link, so each append takes constant time.
  nextElement = &(*nextElement)->next;
}

dbQueryExpression& dbQueryExpression::add(const char* text) {
  if (operandFlag) {
    append(parameter(dbQueryElement::qVarString, text, nullptr));
  } else {
    append(literal(text));
  }
  return *this;
}

dbQueryExpression& dbQueryExpression::add(int32_t& var) {
  append(parameter(dbQueryElement::qVarInt4, &var, nullptr));
  return *this;
}

// `appendComponent("due", "stamp")` yields the three literal pieces `due`, `.` and `stamp`.
dbQueryExpression& dbQueryExpression::appendComponent(const char* structure, const char* field) {
  append(literal(structure));
  if (field != nullptr) {
    append(literal("."));
    append(literal(field));
  }
  // A component is an operand: text that follows it is literal again.
  operandFlag = false;
  return *this;
}

// ---------------------------------------------------------------------------
// dbQuery

dbQuery::dbQuery(const char* text) {
  append(literal(text));
}

void dbQuery::append(std::unique_ptr<dbQueryElement> elem) {
  operandFlag = elem->kind == dbQueryElement::qExpression;
  *nextElement = std::move(elem);
  // Keeps the link that holds the newest element; `addRaw` uses it to set that element's size
  // after binding.
  lastLink = nextElement;
  nextElement = &(*nextElement)->next;
}

dbQuery& dbQuery::bind(int kind, const void* var, dbTableDescriptor* refTable) {
  append(parameter(kind, var, refTable));
  return *this;
}

dbQuery& dbQuery::assign(const char* text) {
  reset();
  append(literal(text));
  return *this;
}

dbQuery& dbQuery::add(const char* text) {
  if (operandFlag) return bind(dbQueryElement::qVarString, text);
  append(literal(text));
  return *this;
}

// Moves the expression's nodes between `(` and `)` without copying them, then walks to the end to
// find the new insertion point and last link. The expression is left empty; an empty one adds only
// `()`.
dbQuery& dbQuery::add(dbQueryExpression& expr) {
  append(literal("("));
  if (expr.first != nullptr) {
    *nextElement = std::move(expr.first);
    while (*nextElement != nullptr) {
      lastLink = nextElement;
      nextElement = &(*nextElement)->next;
    }
    expr.nextElement = &expr.first;
    expr.operandFlag = false;
  }
  append(literal(")"));
  operandFlag = false;
  return *this;
}

dbQuery& dbQuery::assign(dbQueryExpression& expr) {
  reset();
  return add(expr);
}

dbQuery& dbQuery::appendComponent(const char* structure, const char* field) {
  append(literal(structure));
  if (field != nullptr) {
    append(literal("."));
    append(literal(field));
  }
  operandFlag = false;
  return *this;
}

dbQuery& dbQuery::reset() {
  // Unlink iteratively so that a long chain does not recurse deeply.
  std::unique_ptr<dbQueryElement> e = std::move(first);
  while (e != nullptr) e = std::move(e->next);
  nextElement = &first;
  lastLink = nullptr;
  operandFlag = false;
  compiling = false;
  // Dropping the compiled form makes `compiled()` false, so the next select compiles the new text.
  destroy();
  return *this;
}

// ---------------------------------------------------------------------------
// dbDateTime

int32_t dbDateTime::fromTime(int64_t t) {
  // A stamp outside the int32 range becomes -1, the same value as "no date"; for example,
  // 2147483648 gives -1.
  if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(t);
}

dbDateTime::dbDateTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  // 2024 becomes 124; 99 is kept as 99, which is 1999.
  t.tm_year = year > 1900 ? year - 1900 : year;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets `mktime` decide whether daylight saving applies.
  t.tm_isdst = -1;
  // When `mktime` fails it returns -1, which passes through unchanged as "no date".
  stamp = fromTime(static_cast<int64_t>(mktime(&t)));
}

dbDateTime dbDateTime::now() {
  return dbDateTime(fromTime(static_cast<int64_t>(time(nullptr))));
}

dbDateTime dbDateTime::today() {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  // Zeroing the clock fields gives local midnight of the current day.
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  return dbDateTime(fromTime(static_cast<int64_t>(mktime(&t))));
}

namespace {
// Every accessor converts the stamp again through `localtime_r`, so reading several parts costs
// one conversion each.
struct tm localParts(int32_t stamp) {
  time_t t = stamp;
  struct tm parts = {};
  localtime_r(&t, &parts);
  return parts;
}
}  // namespace

int dbDateTime::year() const {
  return localParts(stamp).tm_year + 1900;
}
int dbDateTime::month() const {
  return localParts(stamp).tm_mon + 1;
}
int dbDateTime::day() const {
  return localParts(stamp).tm_mday;
}
int dbDateTime::hour() const {
  return localParts(stamp).tm_hour;
}
int dbDateTime::minute() const {
  return localParts(stamp).tm_min;
}
int dbDateTime::second() const {
  return localParts(stamp).tm_sec;
}
int dbDateTime::dayOfWeek() const {
  return localParts(stamp).tm_wday + 1;
}
int dbDateTime::dayOfYear() const {
  return localParts(stamp).tm_yday + 1;
}

dbQueryExpression dbDateTime::between(const char* field, dbDateTime& from, dbDateTime& till) {
  dbQueryExpression expr;
  // The stamps are bound by address, so changing `from` or `till` later changes what the query
  // selects. Trace: the component clears `operandFlag`, `between` is literal, `from.stamp` is an
  // int parameter, `and` is literal again, and `till.stamp` is the second parameter.
  expr.appendComponent(field, "stamp").add("between").add(from.stamp).add("and").add(till.stamp);
  return expr;
}

dbQueryExpression dbDateTime::ascending(const char* field) {
  dbQueryExpression expr;
  expr.appendComponent(field, "stamp");
  return expr;
}

dbQueryExpression dbDateTime::descending(const char* field) {
  dbQueryExpression expr;
  expr.appendComponent(field, "stamp").add("desc");
  return expr;
}

// ---------------------------------------------------------------------------
// dbCompiledQuery

dbCompiledQuery::dbCompiledQuery() = default;

dbCompiledQuery::~dbCompiledQuery() {
  destroy();
}

void dbCompiledQuery::destroy() {
  tree.reset();
  // Unlink the lists iteratively so that long lists do not recurse deeply.
  std::unique_ptr<dbOrderByNode> o = std::move(order);
  while (o != nullptr) o = std::move(o->next);
  std::unique_ptr<dbFollowByNode> f = std::move(follow);
  while (f != nullptr) f = std::move(f->next);
  // A null table together with the reset tree leaves nothing compiled for the next select.
  table = nullptr;
  startFrom = StartFromAny;
  startFromVar = nullptr;
}
