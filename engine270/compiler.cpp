// The query language compiler. One token of look-ahead (`lex`) runs through
// the recursive descent; types are checked as the tree is built, and the
// first error ends the compilation after it has been reported.
#include "engine270/compiler.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// The scanner's token codes. tkn_eq, tkn_ne, tkn_gt, tkn_ge, tkn_lt and tkn_le must stay
// consecutive and in this order. comparison() computes rel = cop - tkn_eq (0 =, 1 <>, 2 >, 3 >=, 4
// <, 5 <=) and adds it to the first opcode of each six-opcode comparison family.
enum Token {
  tkn_ident,
  tkn_lpar,
  tkn_rpar,
  tkn_lbr,
  tkn_rbr,
  tkn_dot,
  tkn_comma,
  tkn_power,
  tkn_iconst,
  tkn_sconst,
  tkn_fconst,
  tkn_add,
  tkn_sub,
  tkn_mul,
  tkn_div,
  tkn_and,
  tkn_or,
  tkn_not,
  tkn_null,
  tkn_eq,
  tkn_ne,
  tkn_gt,
  tkn_ge,
  tkn_lt,
  tkn_le,
  tkn_between,
  tkn_escape,
  tkn_exists,
  tkn_like,
  tkn_in,
  tkn_length,
  tkn_lower,
  tkn_upper,
  tkn_abs,
  tkn_is,
  tkn_integer,
  tkn_real,
  tkn_string,
  tkn_first,
  tkn_last,
  tkn_current,
  tkn_var,
  tkn_col,
  tkn_true,
  tkn_false,
  tkn_where,
  tkn_follow,
  tkn_start,
  tkn_from,
  tkn_order,
  tkn_by,
  tkn_asc,
  tkn_desc,
  tkn_eof,
  tkn_all,
  tkn_insert,
  tkn_into,
  tkn_select,
  tkn_table,
};

// Keywords are matched exactly as written: only the lower-case spelling is a keyword.
const std::unordered_map<std::string, int>& keywords() {
  // Built once, on the first call. The lookup is a plain std::string match, so "AND" or "Where"
  // scan as identifiers. Token codes with no spelling here (tkn_var, tkn_col, tkn_eof, the
  // constants) are produced only by the scanner itself.
  static const std::unordered_map<std::string, int> table = {
      {"abs", tkn_abs},         {"all", tkn_all},       {"and", tkn_and},         {"asc", tkn_asc},
      {"between", tkn_between}, {"by", tkn_by},         {"current", tkn_current}, {"desc", tkn_desc},
      {"escape", tkn_escape},   {"exists", tkn_exists}, {"first", tkn_first},     {"false", tkn_false},
      {"follow", tkn_follow},   {"from", tkn_from},     {"in", tkn_in},           {"insert", tkn_insert},
      {"integer", tkn_integer}, {"into", tkn_into},     {"is", tkn_is},           {"last", tkn_last},
      {"length", tkn_length},   {"like", tkn_like},     {"lower", tkn_lower},     {"not", tkn_not},
      {"null", tkn_null},       {"or", tkn_or},         {"order", tkn_order},     {"real", tkn_real},
      {"select", tkn_select},   {"start", tkn_start},   {"string", tkn_string},   {"table", tkn_table},
      {"true", tkn_true},       {"upper", tkn_upper},   {"where", tkn_where},
  };
  return table;
}

// Upper bound on both string constants and identifier names. The scanner reports an error when
// either would exceed it.
constexpr size_t maxStringLength = 4096;

// Relies on the parameter-load opcodes forming one contiguous range. comparison() uses this and
// isConstant to decide whether a relation's operands should be swapped.
bool isLoadVar(const dbExprNode* e) {
  return e->cop >= dbvmLoadVarBool && e->cop <= dbvmLoadVarRawBinary;
}
bool isConstant(const dbExprNode* e) {
  return e->cop >= dbvmLoadTrue && e->cop <= dbvmLoadStringConstant;
}

// Maps a stored field type to its load opcode by offset from the first load opcode. For example,
// tpInt4 (3) read from the current record gives dbvmLoadSelfBool + 3. tpRawBinary is 20, not 10,
// so it is mapped to base + 10, the slot right after arrays. Method and structure types get -1.
int loadOpcode(int fieldType, bool self) {
  int base = self ? dbvmLoadSelfBool : dbvmLoadBool;
  switch (fieldType) {
    case dbField::tpBool:
    case dbField::tpInt1:
    case dbField::tpInt2:
    case dbField::tpInt4:
    case dbField::tpInt8:
    case dbField::tpReal4:
    case dbField::tpReal8:
    case dbField::tpString:
    case dbField::tpReference:
    case dbField::tpArray:
      return base + fieldType;
    case dbField::tpRawBinary:
      return base + 10;
    default:
      return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// dbExprNode

#define DBVM_TYPE(name, nops, type) type,
// X-macro expansion: each DBVM_OPCODES entry contributes its result type to nodeTypes and its
// operand count to nodeOperands. Both tables are indexed by opcode.
#define DBVM_NOPS(name, nops, type) nops,
const uint8_t dbExprNode::nodeTypes[dbvmLastCode] = {DBVM_OPCODES(DBVM_TYPE)};
const uint8_t dbExprNode::nodeOperands[dbvmLastCode] = {DBVM_OPCODES(DBVM_NOPS)};
#undef DBVM_TYPE
#undef DBVM_NOPS

// Takes ownership of the raw operand pointers. The node's depth becomes one more than its deepest
// operand, and a leaf keeps its initial depth. node() checks this depth against maxNesting.
dbExprNode::dbExprNode(int code, dbExprNode* left, dbExprNode* right, dbExprNode* right2)
    : cop(static_cast<uint8_t>(code)), type(nodeTypes[code]) {
  operand[0].reset(left);
  operand[1].reset(right);
  operand[2].reset(right2);
  for (const auto& o : operand) {
    if (o != nullptr && o->depth >= depth) depth = o->depth + 1;
  }
}

dbExprNode::~dbExprNode() = default;

// Deep-copies the operand subtrees recursively. field, var, refTable and func are copied as
// pointers, so clones share what they point at. compare() uses this to repeat the left side of IN
// once for each list item.
std::unique_ptr<dbExprNode> dbExprNode::clone() const {
  auto n = std::make_unique<dbExprNode>(cop);
  n->type = type;
  n->offs = offs;
  n->depth = depth;
  for (int i = 0; i < 3; i++) {
    if (operand[i] != nullptr) n->operand[i] = operand[i]->clone();
  }
  n->field = field;
  n->var = var;
  n->refTable = refTable;
  n->ivalue = ivalue;
  n->fvalue = fvalue;
  n->svalue = svalue;
  n->func = func;
  n->rawSize = rawSize;
  return n;
}

// ---------------------------------------------------------------------------
// dbCompiler

struct dbCompiler::Binding {
  // A free variable introduced by EXISTS. Bindings are locals of term() chained through next,
  // innermost first, so an inner variable shadows an outer one of the same name. index is the
  // variable's slot, equal to nFreeVars when the variable was bound.
  Binding* next;
  std::string name;
  bool used;
  int index;
};

dbCompiler::dbCompiler(dbErrorSink* s) : sink(s) {}
dbCompiler::~dbCompiler() = default;

// Never returns: it reports through the sink and throws Error, which compile() catches. A negative
// pos means the character just scanned (currPos - 1). Positions are clamped to firstPos and then
// made relative to the current line when that stays non-negative. For example, after a newline at
// index 9, offsetWithinStatement is -10, so an error at 14 is reported as 4.
void dbCompiler::error(const char* msg, int pos) {
  if (pos < 0) pos = currPos > 0 ? static_cast<int>(currPos) - 1 : 0;
  if (pos < firstPos) pos = firstPos;
  if (pos + offsetWithinStatement >= 0) pos += offsetWithinStatement;
  sink->handleError(dbErrorSink::QueryError, msg, pos);
  throw Error{};
}

// One token of push-back. pushedPos keeps the position of the token just scanned, so lastPos is
// correct again when an ungot token is read back.
int dbCompiler::scan() {
  if (hasToken) {
    hasToken = false;
    lastPos = pushedPos;
    return pushedToken;
  }
  int tkn = scanToken();
  pushedPos = lastPos;
  return tkn;
}

// Peeks the position of the next operand's first token without consuming it. Callers record this
// position for later error messages. A WHERE found here is consumed for good and marks firstPos;
// only the following token is pushed back.
int dbCompiler::nextTokenPos() {
  int tkn = scan();
  if (tkn == tkn_where) {
    // Every caller is about to parse an operand, where WHERE is skipped.
    firstPos = lastPos;
    tkn = scan();
  }
  unget(tkn);
  return lastPos;
}

// Walks the chain of query elements. Text pieces are tokenised. Any other element is a bound
// parameter: it yields tkn_var, sets param, and resets positions, since the following text piece
// counts from its own start.
int dbCompiler::scanToken() {
  while (true) {
    if (queryElement == nullptr) {
      lastPos = static_cast<int>(currPos);
      return tkn_eof;
    }
    if (queryElement->kind != dbQueryElement::qExpression) {
      param = queryElement;
      queryElement = queryElement->next.get();
      currPos = 0;
      firstPos = 0;
      offsetWithinStatement = 0;
      lastPos = 0;
      return tkn_var;
    }
    const std::string& text = queryElement->text;
    const size_t n = text.size();
    // White space, line ends and comments.
    while (currPos < n) {
      char ch = text[currPos];
      // After a line end, positions are reported relative to the new line (see error()).
      if (ch == '\n') {
        currPos++;
        offsetWithinStatement = -static_cast<int>(currPos);
      } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
        currPos++;
      } else if (ch == '-' && currPos + 1 < n && text[currPos + 1] == '-') {
        while (currPos < n && text[currPos] != '\n') currPos++;
      } else {
        break;
      }
    }
    // A piece ended in white space or a comment. Either the query ends, or scanning continues in
    // the next piece with fresh positions.
    if (currPos >= n) {
      if (queryElement->next == nullptr) {
        lastPos = static_cast<int>(currPos);  // the end of the last piece
        return tkn_eof;
      }
      // The next piece counts its positions from its own start.
      queryElement = queryElement->next.get();
      currPos = 0;
      firstPos = 0;
      offsetWithinStatement = 0;
      continue;
    }
    lastPos = static_cast<int>(currPos);
    const char* p = text.c_str();
    char ch = p[currPos++];
    switch (ch) {
      case '(':
        return tkn_lpar;
      case ')':
        return tkn_rpar;
      case '[':
        return tkn_lbr;
      case ']':
        return tkn_rbr;
      case '.':
        return tkn_dot;
      case ',':
        return tkn_comma;
      case '^':
        return tkn_power;
      case '+':
        return tkn_add;
      case '-':
        return tkn_sub;
      case '*':
        return tkn_mul;
      case '/':
        return tkn_div;
      case ':':
        return tkn_col;
      case '=':
        return tkn_eq;
      case '>':
        // Looking one character ahead at the end of the text reads the string's terminating NUL,
        // which matches no second character. So a trailing '>' scans as tkn_gt.
        if (p[currPos] == '=') {
          currPos++;
          return tkn_ge;
        }
        return tkn_gt;
      case '<':
        if (p[currPos] == '=') {
          currPos++;
          return tkn_le;
        }
        if (p[currPos] == '>') {
          currPos++;
          return tkn_ne;
        }
        return tkn_lt;
      case '!':
        if (p[currPos] != '=') error("Invalid token '!'");
        currPos++;
        return tkn_ne;
      case '|':
        if (p[currPos] != '|') error("Invalid token '|'");
        currPos++;
        return tkn_add;
      // A doubled quote inside the literal yields one quote, so 'it''s' gives it's. At the end of
      // the text the look-ahead reads the NUL terminator, so a final quote closes the literal.
      case '\'': {
        svalue.clear();
        while (true) {
          if (currPos >= n) error("Unterminated character constant");
          char c = p[currPos++];
          if (c == '\'') {
            if (p[currPos] != '\'') break;
            currPos++;
          }
          if (svalue.size() >= maxStringLength) error("String constant too long");
          svalue.push_back(c);
        }
        return tkn_sconst;
      }
      default:
        break;
    }
    // A digit run followed by '.', 'e' or 'E' is re-read from its start as a real. Scanning
    // resumes wherever strtod stopped. With "1e", only "1" is read and the 'e' begins the next
    // token.
    if (ch >= '0' && ch <= '9') {
      size_t start = currPos - 1;
      while (currPos < n && p[currPos] >= '0' && p[currPos] <= '9') currPos++;
      if (currPos < n && (p[currPos] == '.' || p[currPos] == 'e' || p[currPos] == 'E')) {
        char* end;
        errno = 0;
        // Read with the C library's reading of numbers, whatever locale the
        // program runs under: a decimal comma there must not cut "1.5" to 1.
        static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t(0));
        fvalue = posix != locale_t(0) ? strtod_l(p + start, &end, posix) : std::strtod(p + start, &end);
        // Only a number too large for a double is refused: one too small to
        // be held in full is read as the C library rounds it (to a subnormal
        // number or 0), the way it reads a number anywhere else.
        if (end == p + start || (errno == ERANGE && std::isinf(fvalue)))
          error("Bad floating point constant", lastPos);
        currPos = static_cast<size_t>(end - p);
        return tkn_fconst;
      }
      // Nine digits are at most 999999999, which cannot overflow, so no check is needed.
      if (currPos - start <= 9) {
        ivalue = 0;
        for (size_t i = start; i < currPos; i++) ivalue = ivalue * 10 + (p[i] - '0');
        return tkn_iconst;
      }
      // Longer constants must still fit in 64 bits.
      uint64_t v = 0;
      for (size_t i = start; i < currPos; i++) {
        unsigned d = static_cast<unsigned>(p[i] - '0');
        // This guard keeps v * 10 + d at or below INT64_MAX. 9223372036854775807 is accepted,
        // while ...808 fails on its last digit because 922337203685477580 > (INT64_MAX - 8) / 10.
        // The most negative value is reached only through unary minus.
        if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) error("Bad integer constant", lastPos);
        v = v * 10 + d;
      }
      ivalue = static_cast<int64_t>(v);
      return tkn_iconst;
    }
    // Identifiers may contain letters, digits, '$' and '_', and must not start with a digit. The
    // whole name is then looked up as a possible keyword.
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '$' || ch == '_') {
      size_t start = currPos - 1;
      while (currPos < n) {
        char c = p[currPos];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
            c == '_') {
          currPos++;
        } else {
          break;
        }
      }
      if (currPos - start > maxStringLength) error("Name too long", lastPos);
      name.assign(p + start, currPos - start);
      auto kw = keywords().find(name);
      return kw != keywords().end() ? kw->second : tkn_ident;
    }
    // error() throws, so the loop never runs again past an invalid character.
    error("Invalid symbol");
  }
}

// ---------------------------------------------------------------------------
// Expressions

namespace {

using Node = std::unique_ptr<dbExprNode>;

// Message shared by NestingGuard, the list-length cap in term() and the TreeTooDeep handler in
// compile().
const char kNestedTooDeeply[] = "Expression is nested too deeply";
// Thrown where a node would make the tree too deep; compile() reports it.
struct TreeTooDeep {};

// node() has no compiler to report through, so it throws TreeTooDeep rather than calling error().
// The operands are released into the raw-pointer constructor, which takes them over.
Node node(int cop, Node a = nullptr, Node b = nullptr, Node c = nullptr) {
  Node n = std::make_unique<dbExprNode>(cop, a.release(), b.release(), c.release());
  if (n->depth > uint32_t(dbCompiler::maxNesting)) throw TreeTooDeep{};
  return n;
}

// An integer operand where a real is needed: constants are converted here.
Node intToReal(Node e) {
  // An integer constant is folded into a real constant, so 3 becomes 3.0 with no conversion node.
  // Any other integer expression is wrapped in dbvmIntToReal.
  if (e->cop == dbvmLoadIntConstant) {
    auto r = node(dbvmLoadRealConstant);
    r->fvalue = static_cast<double>(e->ivalue);
    return r;
  }
  return node(dbvmIntToReal, std::move(e));
}

Node intToReference(Node e) {
  return node(dbvmIntToReference, std::move(e));
}

}  // namespace

// True for a load opcode within the record-field range that carries its field descriptor.
// Parameter and constant loads do not count. The raw-binary operations take their comparator and
// size from such a node.
int dbCompiler::isFieldNode(const dbExprNode* e) const {
  return e->cop >= dbvmLoadSelfBool && e->cop <= dbvmLoadRawBinary && e->field != nullptr;
}

// Counts a level of nesting that the parser enters by recursion (a term, the
// right operand of OR, AND and '^') and refuses one too deep before the
// stack runs out. An expression in parentheses or brackets counts one level
// more: the parser reaches it through every level of precedence.
class dbCompiler::NestingGuard {
 public:
  // If the constructor throws, the destructor never runs, so the count is taken back before
  // error() throws. Otherwise nesting would stay one too high.
  explicit NestingGuard(dbCompiler* c) : c_(c) {
    if (++c_->nesting > maxNesting) {
      c_->nesting -= 1;
      c_->error(kNestedTooDeeply);
    }
  }
  ~NestingGuard() { c_->nesting -= 1; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  dbCompiler* c_;
};

// Right-recursive, so a OR b OR c builds a OR (b OR c). Each recursion passes through a
// NestingGuard. On return from conjunction(), lex already holds the token after the left operand.
// OR works on two booleans or two integers; anything else is an error at the right operand.
dbCompiler::Node dbCompiler::disjunction() {
  Node left = conjunction();
  if (lex == tkn_or) {
    int pos = nextTokenPos();
    NestingGuard guard(this);
    Node right = disjunction();
    if (left->type == tpBoolean && right->type == tpBoolean) {
      left = node(dbvmOrBool, std::move(left), std::move(right));
    } else if (left->type == tpInteger && right->type == tpInteger) {
      left = node(dbvmOrInt, std::move(left), std::move(right));
    } else {
      error("Bad operands for OR operator", pos);
    }
  }
  return left;
}

// Same shape as disjunction(), one precedence level down. It binds tighter than OR, so a OR b AND
// c groups as a OR (b AND c).
dbCompiler::Node dbCompiler::conjunction() {
  Node left = comparison();
  if (lex == tkn_and) {
    int pos = nextTokenPos();
    NestingGuard guard(this);
    Node right = conjunction();
    if (left->type == tpBoolean && right->type == tpBoolean) {
      left = node(dbvmAndBool, std::move(left), std::move(right));
    } else if (left->type == tpInteger && right->type == tpInteger) {
      left = node(dbvmAndInt, std::move(left), std::move(right));
    } else {
      error("Bad operands for AND operator", pos);
    }
  }
  return left;
}

// At least one side must be a record field, preferring the left. The node takes that field's
// comparator and stored size. fieldNode stays valid after the moves because its node now belongs
// to n rather than being freed.
dbCompiler::Node dbCompiler::rawBinaryComparison(int cop, Node left, Node right) {
  const dbExprNode* fieldNode = isFieldNode(left.get())    ? left.get()
                                : isFieldNode(right.get()) ? right.get()
                                                           : nullptr;
  if (fieldNode == nullptr)
    error("Operations with raw binary types should include at least one record field", lastPos);
  auto n = node(cop, std::move(left), std::move(right));
  n->func = fieldNode->field->comparator;
  n->rawSize = fieldNode->field->dbsSize;
  return n;
}

// Expands x IN (e1, e2, e3) into ((x = e1 OR x = e2) OR x = e3), with a fresh clone of x for each
// item. Each item's element is moved out, and the emptied list is freed on return. n counts items
// from 1 for the message. Each item's ivalue gives the item's position.
dbCompiler::Node dbCompiler::compare(Node expr, Node list) {
  // list is a chain of list nodes: operand[0] the element, operand[1] the rest.
  Node result;
  int n = 1;
  for (dbExprNode* item = list.get(); item != nullptr; item = item->operand[1].get(), n++) {
    Node left = expr->clone();
    Node right = std::move(item->operand[0]);
    Node cmp;
    if (left->type == tpInteger && right->type == tpInteger) {
      cmp = node(dbvmEqInt, std::move(left), std::move(right));
    } else if ((left->type == tpReal || left->type == tpInteger) &&
               (right->type == tpReal || right->type == tpInteger)) {
      if (left->type == tpInteger) left = intToReal(std::move(left));
      if (right->type == tpInteger) right = intToReal(std::move(right));
      cmp = node(dbvmEqReal, std::move(left), std::move(right));
    } else if (left->type == tpString && right->type == tpString) {
      cmp = node(dbvmEqString, std::move(left), std::move(right));
    } else if ((left->type == tpReference || left->type == tpInteger) &&
               (right->type == tpReference || right->type == tpInteger) &&
               (left->type == tpReference || right->type == tpReference)) {
      if (left->type == tpInteger) left = intToReference(std::move(left));
      if (right->type == tpInteger) right = intToReference(std::move(right));
      cmp = node(dbvmEqReference, std::move(left), std::move(right));
    } else if (left->type == tpBoolean && right->type == tpBoolean) {
      cmp = node(dbvmEqBool, std::move(left), std::move(right));
    } else if (left->type == tpRawBinary && right->type == tpRawBinary) {
      cmp = rawBinaryComparison(dbvmEqBinary, std::move(left), std::move(right));
    } else {
      char buf[128];
      std::snprintf(buf, sizeof buf, "Expression %d in right part of IN operator have incompatible type", n);
      error(buf, static_cast<int>(item->ivalue));
    }
    // The OR chain nests one level deeper per item. This is why term() caps list length at
    // maxNesting.
    result = result == nullptr ? std::move(cmp) : node(dbvmOrBool, std::move(result), std::move(cmp));
  }
  return result;
}

// Only one relation is taken per call. On return, lex holds the token following it. leftPos and
// rightPos mark where each operand starts, for error messages.
dbCompiler::Node dbCompiler::comparison() {
  int leftPos = nextTokenPos();
  Node left = addition();
  int cop = lex;
  if (cop == tkn_eq || cop == tkn_ne || cop == tkn_gt || cop == tkn_ge || cop == tkn_lt || cop == tkn_le) {
    int rightPos = nextTokenPos();
    Node right = addition();
    int rel = cop - tkn_eq;  // 0 = 1 <> 2 > 3 >= 4 < 5 <=
    int code;
    if (left->type == tpInteger && right->type == tpInteger) {
      code = dbvmEqInt + rel;
    } else if (left->type == tpReal || right->type == tpReal) {
      if (left->type == tpInteger) {
        left = intToReal(std::move(left));
      } else if (left->type != tpReal) {
        error("operands of relation operator should be of intger, real or string type", leftPos);
      }
      if (right->type == tpInteger) {
        right = intToReal(std::move(right));
      } else if (right->type != tpReal) {
        error("operands of relation operator should be of intger, real or string type", rightPos);
      }
      code = dbvmEqReal + rel;
    } else if (left->type == tpString && right->type == tpString) {
      code = dbvmEqString + rel;
    } else if ((left->type == tpReference || left->type == tpInteger) &&
               (right->type == tpReference || right->type == tpInteger) &&
               (left->type == tpReference || right->type == tpReference)) {
      if (cop != tkn_eq && cop != tkn_ne) error("References can be checked only for equality", rightPos);
      if (left->type == tpInteger) left = intToReference(std::move(left));
      if (right->type == tpInteger) right = intToReference(std::move(right));
      code = dbvmEqReference + rel;
    } else if (left->type == tpBoolean && right->type == tpBoolean) {
      if (cop != tkn_eq && cop != tkn_ne)
        error("Boolean variables can be checked only for equality", rightPos);
      code = dbvmEqBool + rel;
    } else if (left->type == tpRawBinary && right->type == tpRawBinary) {
      // rawBinaryComparison() already builds the node, so code = -1 skips building a second one
      // below.
      left = rawBinaryComparison(dbvmEqBinary + rel, std::move(left), std::move(right));
      code = -1;
    } else {
      error("operands of relation operator should be of integer, real or string type", leftPos);
    }
    if (code >= 0) left = node(code, std::move(left), std::move(right));
    // Put the record field on the left, so that the executor can use its index.
    dbExprNode* l = left->left();
    dbExprNode* r = left->right();
    if ((isLoadVar(l) || isConstant(l)) && !isLoadVar(r) && !isConstant(r)) {
      std::swap(left->operand[0], left->operand[1]);
      static const int mirror[6] = {0, 1, 4, 5, 2, 3};
      int family = left->cop - rel;
      left->cop = static_cast<uint8_t>(family + mirror[rel]);
    }
    return left;
  }
  // NOT here only prefixes LIKE, BETWEEN or IN. The finished predicate is wrapped in dbvmNotBool
  // at the end.
  bool negate = false;
  if (cop == tkn_not) {
    cop = scan();
    if (cop != tkn_like && cop != tkn_between && cop != tkn_in)
      error("LIKE, BETWEEN or IN expected", lastPos);
    negate = true;
  }
  if (cop == tkn_between) {
    int fromPos = nextTokenPos();
    Node from = addition();
    if (lex != tkn_and) error("AND expected", lastPos);
    int tillPos = nextTokenPos();
    Node till = addition();
    // If any of the three operands is real, all become real: integers are promoted, and anything
    // else is reported at its own position. Otherwise all three must share the integer, string or
    // raw-binary type.
    if (left->type == tpReal || from->type == tpReal || till->type == tpReal) {
      Node* ops[3] = {&left, &from, &till};
      int poss[3] = {leftPos, fromPos, tillPos};
      for (int i = 0; i < 3; i++) {
        if ((*ops[i])->type == tpInteger) {
          *ops[i] = intToReal(std::move(*ops[i]));
        } else if ((*ops[i])->type != tpReal) {
          error("operand of BETWEEN operator should be of integer, real or string type", poss[i]);
        }
      }
      left = node(dbvmBetweenReal, std::move(left), std::move(from), std::move(till));
    } else if (left->type == tpInteger && from->type == tpInteger && till->type == tpInteger) {
      left = node(dbvmBetweenInt, std::move(left), std::move(from), std::move(till));
    } else if (left->type == tpString && from->type == tpString && till->type == tpString) {
      left = node(dbvmBetweenString, std::move(left), std::move(from), std::move(till));
    } else if (left->type == tpRawBinary && from->type == tpRawBinary && till->type == tpRawBinary) {
      // Unlike plain comparisons, raw-binary BETWEEN requires the field on the left. The node uses
      // that field's comparator and stored size.
      if (!isFieldNode(left.get())) {
        error("Operations with raw binary types should include at least one record field", leftPos);
      }
      dbFieldDescriptor* fd = left->field;
      left = node(dbvmBetweenBinary, std::move(left), std::move(from), std::move(till));
      left->func = fd->comparator;
      left->rawSize = fd->dbsSize;
    } else {
      error("operands of BETWEEN operator should be of integer, real or string type", leftPos);
    }
  } else if (cop == tkn_like) {
    int patPos = nextTokenPos();
    Node pattern = addition();
    if (left->type != tpString || pattern->type != tpString) {
      error("operands of LIKE operator should be of string type", left->type != tpString ? leftPos : patPos);
    }
    // The ESCAPE literal's first character is kept in offs, and an empty literal gives '\0'. The
    // literal was read with scan() rather than through addition(), so the next token must be
    // fetched here into lex.
    if (lex == tkn_escape) {
      if (scan() != tkn_sconst) error("String literal espected after ESCAPE", lastPos);
      left = node(dbvmLikeEscapeString, std::move(left), std::move(pattern));
      left->offs = static_cast<uint8_t>(svalue.empty() ? '\0' : svalue[0]);
      lex = scan();
    } else {
      left = node(dbvmLikeString, std::move(left), std::move(pattern));
    }
  } else if (cop == tkn_in) {
    int rightPos = nextTokenPos();
    Node right = addition();
    if (right->type == tpString) {
      if (left->type != tpString) error("Left operand of IN expression hasn't string type", leftPos);
      left = node(dbvmInString, std::move(left), std::move(right));
    } else if (right->type == tpArray) {
      // Element types come from the array field's element descriptor. A parameter array has no
      // field and is taken to hold references. The opcode for an integer or real array is offset
      // from the family's first opcode by element width. A left operand is never promoted from
      // integer to real here.
      int elemType = dbField::tpReference;  // an array parameter is an array of references
      if (right->field != nullptr) elemType = right->field->components->type;
      int code = -1;
      switch (elemType) {
        case dbField::tpBool:
          if (left->type == tpBoolean) code = dbvmInArrayBool;
          break;
        case dbField::tpInt1:
        case dbField::tpInt2:
        case dbField::tpInt4:
        case dbField::tpInt8:
          if (left->type == tpInteger) code = dbvmInArrayInt1 + (elemType - dbField::tpInt1);
          break;
        case dbField::tpReal4:
        case dbField::tpReal8:
          if (left->type == tpReal) code = dbvmInArrayReal4 + (elemType - dbField::tpReal4);
          break;
        case dbField::tpString:
          if (left->type == tpString) code = dbvmInArrayString;
          break;
        case dbField::tpReference:
          if (left->type == tpInteger) left = intToReference(std::move(left));
          if (left->type == tpReference) code = dbvmInArrayReference;
          break;
        default:
          break;
      }
      if (code < 0)
        error("Type of selective expression of IN operator doesn't match type of the array", leftPos);
      left = node(code, std::move(left), std::move(right));
    } else if (right->type == tpList) {
      left = compare(std::move(left), std::move(right));
    } else {
      error("List of expressions or array expected", rightPos);
    }
  } else if (cop == tkn_is) {
    int tkn = scan();
    if (tkn == tkn_not) {
      if (scan() != tkn_null) error("NULL expected", lastPos);
      negate = true;
    } else if (tkn != tkn_null) {
      error("[NOT] NULL expected", lastPos);
    }
    if (left->type != tpReference)
      error("IS [NOT] NULL predicate can be applied only to references", leftPos);
    left = node(dbvmIsNull, std::move(left));
    lex = scan();
  } else {
    return left;
  }
  if (negate) left = node(dbvmNotBool, std::move(left));
  return left;
}

// Promotes integer operands to real in place. Any operand that is neither integer nor real is
// reported at the position where it starts.
void dbCompiler::makeReal(Node& left, Node& right, int leftPos, int rightPos) {
  if (left->type == tpInteger) {
    left = intToReal(std::move(left));
  } else if (left->type != tpReal) {
    error("operands of arithmetic operators should be of integer or real type", leftPos);
  }
  if (right->type == tpInteger) {
    right = intToReal(std::move(right));
  } else if (right->type != tpReal) {
    error("operands of arithmetic operator should be of integer or real type", rightPos);
  }
}

// Left-associative loop, so a - b - c is (a - b) - c. leftPos stays at the start of the whole
// chain. '+' on two strings (also spelled '||' by the scanner) concatenates them; '-' on strings
// is refused.
dbCompiler::Node dbCompiler::addition() {
  int leftPos = nextTokenPos();
  Node left = multiplication();
  while (lex == tkn_add || lex == tkn_sub) {
    int cop = lex;
    int rightPos = nextTokenPos();
    Node right = multiplication();
    if (left->type == tpReal || right->type == tpReal) {
      makeReal(left, right, leftPos, rightPos);
      left = node(cop == tkn_add ? dbvmAddReal : dbvmSubReal, std::move(left), std::move(right));
    } else if (left->type == tpInteger && right->type == tpInteger) {
      left = node(cop == tkn_add ? dbvmAddInt : dbvmSubInt, std::move(left), std::move(right));
    } else if (left->type == tpString && right->type == tpString) {
      if (cop != tkn_add) error("Operation - is not defined for strings", rightPos);
      left = node(dbvmStringConcat, std::move(left), std::move(right));
    } else {
      error("operands of arithmentic operator should be of integer or real type", leftPos);
    }
  }
  return left;
}

// Left-associative like addition(). A real on either side makes both sides real.
dbCompiler::Node dbCompiler::multiplication() {
  int leftPos = nextTokenPos();
  Node left = power();
  while (lex == tkn_mul || lex == tkn_div) {
    int cop = lex;
    int rightPos = nextTokenPos();
    Node right = power();
    if (left->type == tpReal || right->type == tpReal) {
      makeReal(left, right, leftPos, rightPos);
      left = node(cop == tkn_mul ? dbvmMulReal : dbvmDivReal, std::move(left), std::move(right));
    } else if (left->type == tpInteger && right->type == tpInteger) {
      left = node(cop == tkn_mul ? dbvmMulInt : dbvmDivInt, std::move(left), std::move(right));
    } else {
      error("operands of arithmentic operator should be of integer or real type", leftPos);
    }
  }
  return left;
}

// Right-recursive, so 2 ^ 3 ^ 2 is 2 ^ (3 ^ 2). The right operand is never converted. With a real
// base and an integer exponent, dbvmPowerRealInt keeps the exponent integer. An integer base with
// a real exponent promotes the base and uses dbvmPowerReal.
dbCompiler::Node dbCompiler::power() {
  int leftPos = nextTokenPos();
  Node left = userDefinedOperator();
  if (lex == tkn_power) {
    int rightPos = nextTokenPos();
    NestingGuard guard(this);
    Node right = power();
    if (left->type == tpInteger && right->type == tpInteger) {
      left = node(dbvmPowerInt, std::move(left), std::move(right));
    } else {
      if (left->type == tpInteger) {
        left = intToReal(std::move(left));
      } else if (left->type != tpReal) {
        error("operands of arithmetic operators should be of integer or real type", leftPos);
      }
      if (right->type == tpInteger) {
        left = node(dbvmPowerRealInt, std::move(left), std::move(right));
      } else if (right->type == tpReal) {
        left = node(dbvmPowerReal, std::move(left), std::move(right));
      } else {
        error("operands of arithmetic operator should be of integer or real type", rightPos);
      }
    }
  }
  return left;
}

// No user functions are registered in this system, so a name after a term
// never acts as an operator.
dbCompiler::Node dbCompiler::userDefinedOperator() {
  return term();
}

// Structures have no node of their own. The loop follows ".component" until it reaches a field
// with a value, and that field's stored offset goes into offs. A null base means the current
// record, which selects the Self opcodes. Method fields get an invoke opcode chosen by result type
// and have no offset.
dbCompiler::Node dbCompiler::field(Node base, dbTableDescriptor*, dbFieldDescriptor* fd) {
  // Structures make no node of their own: walk ".component" down to a value.
  while (fd->type == dbField::tpStructure) {
    if (scan() != tkn_dot) error("'.' expected", lastPos);
    if (scan() != tkn_ident) error("identifier expected", lastPos);
    dbFieldDescriptor* component = fd->find(name.c_str());
    if (component == nullptr) error("Field not found", lastPos);
    fd = component;
  }
  Node n;
  if (fd->isMethod()) {
    int code = (base == nullptr ? dbvmInvokeSelfMethodBool : dbvmInvokeMethodBool) +
               (fd->type - dbField::tpMethodBool);
    n = node(code, std::move(base));
  } else {
    int code = loadOpcode(fd->type, base == nullptr);
    if (code < 0) error("'.' expected", lastPos);
    n = node(code, std::move(base));
    n->offs = static_cast<uint16_t>(fd->dbsOffs);
  }
  n->field = fd;
  if (fd->type == dbField::tpReference || fd->type == dbField::tpMethodReference) n->refTable = fd->refTable;
  return n;
}

// Handles the postfix '.' and '[ ]' after a term. The first scan() fetches the token that follows
// the term, and the last one leaves lex on the token after the final accessor. '.' requires a
// reference: a dbvmDeref node loads the referenced row, and the field is looked up in the
// referenced table.
dbCompiler::Node dbCompiler::accessors(Node expr, int) {
  lex = scan();
  while (lex == tkn_dot || lex == tkn_lbr) {
    if (lex == tkn_dot) {
      if (expr->type != tpReference) error("Left operand of '.' should be structure or reference", lastPos);
      if (scan() != tkn_ident) error("identifier expected", lastPos);
      dbTableDescriptor* refTable = expr->refTable;
      dbFieldDescriptor* fd = refTable != nullptr ? refTable->find(name.c_str()) : nullptr;
      if (fd == nullptr) error("Field not found", lastPos);
      Node row = node(dbvmDeref, std::move(expr));
      expr = field(std::move(row), refTable, fd);
    } else {
      int indexPos = nextTokenPos();
      Node index;
      {
        NestingGuard guard(this);
        index = disjunction();
      }
      // tpFreeVar is accepted so that an EXISTS variable can index an array, as in "exists i: a[i]
      // = 5".
      if (index->type != tpInteger && index->type != tpFreeVar)
        error("Index should have integer type", indexPos);
      if (lex != tkn_rbr) error("']' expected", lastPos);
      if (expr->type == tpString) {
        expr = node(dbvmCharAt, std::move(expr), std::move(index));
      } else if (expr->type == tpArray) {
        dbFieldDescriptor* elem = expr->field != nullptr ? expr->field->components : nullptr;
        if (elem == nullptr) {
          // An array parameter holds references.
          Node at = node(dbvmGetAt, std::move(expr), std::move(index));
          // A parameter array is read as oids. dbvmGetAt strides by sizeof(oid_t), and the loaded
          // reference takes its table from the parameter node two levels down: LoadReference →
          // GetAt → parameter.
          at->offs = sizeof(oid_t);
          at->rawSize = sizeof(oid_t);
          expr = node(dbvmLoadReference, std::move(at));
          expr->refTable = expr->left()->left()->refTable;
        } else {
          Node at = node(dbvmGetAt, std::move(expr), std::move(index));
          // A field array strides by its element's stored size. A structure element continues
          // through field() with the GetAt node as its base. A scalar element is loaded at offset
          // 0 from that base.
          at->offs = static_cast<uint16_t>(elem->dbsSize);
          at->rawSize = elem->dbsSize;
          if (elem->type == dbField::tpStructure) {
            expr = field(std::move(at), nullptr, elem);
          } else {
            int code = loadOpcode(elem->type, false);
            expr = node(code, std::move(at));
            expr->field = elem;
            expr->offs = 0;
            if (elem->type == dbField::tpReference) expr->refTable = elem->refTable;
          }
        }
      } else {
        error("Index can be applied only to arrays", indexPos);
      }
    }
    lex = scan();
  }
  return expr;
}

dbCompiler::Node dbCompiler::loadParameter() {
  // Indexed by the element kind of the parameter, so the order of this table must follow those
  // kinds. The leading -1 has no load opcode; scanToken never yields tkn_var for a text element,
  // so that entry is not reached.
  static const int codes[] = {-1,
                              dbvmLoadVarBool,
                              dbvmLoadVarInt1,
                              dbvmLoadVarInt2,
                              dbvmLoadVarInt4,
                              dbvmLoadVarInt8,
                              dbvmLoadVarReal4,
                              dbvmLoadVarReal8,
                              dbvmLoadVarString,
                              dbvmLoadVarStringPtr,
                              dbvmLoadVarReference,
                              dbvmLoadVarArray,
                              dbvmLoadVarArrayPtr,
                              dbvmLoadVarRawBinary};
  Node n = node(codes[param->kind]);
  n->var = param->ptr;
  n->refTable = param->refTable;
  n->rawSize = param->rawSize;
  return n;
}

// Each term counts one nesting level. A leading WHERE is skipped and sets firstPos, so error
// positions never fall before it.
dbCompiler::Node dbCompiler::term() {
  NestingGuard guard(this);
  int tkn = scan();
  int pos = lastPos;
  if (tkn == tkn_where) {
    firstPos = lastPos;
    tkn = scan();
    pos = lastPos;
  }
  Node expr;
  switch (tkn) {
    case tkn_ident: {
      // Free variables are searched before table fields, innermost first, so an EXISTS variable
      // hides a field of the same name.
      for (Binding* bp = bindings; bp != nullptr; bp = bp->next) {
        if (bp->name == name) {
          bp->used = true;
          expr = node(dbvmVariable);
          expr->offs = static_cast<uint16_t>(bp->index);
          return accessors(std::move(expr), pos);
        }
      }
      dbFieldDescriptor* fd = table->find(name.c_str());
      if (fd == nullptr) error("Field not found", pos);
      return accessors(field(nullptr, table, fd), pos);
    }
    case tkn_var:
      return accessors(loadParameter(), pos);
    case tkn_exists: {
      if (scan() != tkn_ident) error("Free variable name expected", lastPos);
      // The binding lives on this stack frame. bindings must be restored before leaving by any
      // path, or it would point into a finished frame.
      Binding var{bindings, name, false, nFreeVars};
      if (nFreeVars >= maxFreeVars) error("Too many nested EXISTS clauses\n", lastPos);
      if (scan() != tkn_col) error("':' expected", lastPos);
      int bodyPos = nextTokenPos();
      nFreeVars++;
      bindings = &var;
      Node body;
      // The body is parsed at comparison level. For this reason "exists i: a[i] = 5 and b" applies
      // EXISTS only to the comparison, and AND joins outside it.
      try {
        // The body reaches up to a comparison, so that "exists i: a[i] = 5" reads as one clause.
        body = comparison();
      } catch (Error&) {
        bindings = var.next;
        nFreeVars--;
        throw;
      }
      bindings = var.next;
      nFreeVars--;
      if (body->type != tpBoolean) error("Expresion in EXISTS clause should be of boolean type", bodyPos);
      expr = node(dbvmExists, std::move(body));
      expr->offs = static_cast<uint16_t>(var.index);
      return expr;
    }
    case tkn_first:
      // FIRST, LAST and CURRENT produce rows of the queried table. refTable is set so that '.' can
      // follow them.
      expr = node(dbvmFirst);
      expr->refTable = table;
      return accessors(std::move(expr), pos);
    case tkn_last:
      expr = node(dbvmLast);
      expr->refTable = table;
      return accessors(std::move(expr), pos);
    case tkn_current:
      expr = node(dbvmCurrent);
      expr->refTable = table;
      return accessors(std::move(expr), pos);
    case tkn_lpar: {
      int itemPos = nextTokenPos();
      {
        NestingGuard guard(this);
        expr = disjunction();
      }
      // A comma after the first expression makes a list, used only by IN. It is a chain of
      // dbvmVoid nodes typed tpList, built by appending to tail so that items keep their order.
      if (lex == tkn_comma) {
        // A list: each item node holds its element, the rest of the list and
        // (in ivalue) where the element starts.
        Node list = node(dbvmVoid, std::move(expr));
        list->type = tpList;
        list->ivalue = itemPos;
        dbExprNode* tail = list.get();
        int items = 1;
        while (lex == tkn_comma) {
          // Each item is a level of the list, and of the comparisons an IN makes of it.
          if (++items > maxNesting) error(kNestedTooDeeply, nextTokenPos());
          itemPos = nextTokenPos();
          Node item = node(dbvmVoid, disjunction());
          item->type = tpList;
          item->ivalue = itemPos;
          tail->operand[1] = std::move(item);
          tail = tail->operand[1].get();
        }
        expr = std::move(list);
      }
      if (lex != tkn_rpar) error("')' expected", lastPos);
      return accessors(std::move(expr), pos);
    }
    // Unary operators take only a term, so they bind tighter than '^'. For example, -2 ^ 2 is (-2)
    // ^ 2 = 4. error() throws, so none of these cases falls through into the next.
    case tkn_not:
      expr = term();
      if (expr->type == tpInteger) return node(dbvmNotInt, std::move(expr));
      if (expr->type == tpBoolean) return node(dbvmNotBool, std::move(expr));
      error("NOT operator can be applied only to integer or boolean expressions", pos);
    case tkn_sub:
      expr = term();
      if (expr->cop == dbvmLoadIntConstant) {
        // A constant is negated in place. The negation goes through uint64_t, so that no signed
        // overflow can occur.
        expr->ivalue = static_cast<int64_t>(0 - static_cast<uint64_t>(expr->ivalue));
        return expr;
      }
      if (expr->cop == dbvmLoadRealConstant) {
        expr->fvalue = -expr->fvalue;
        return expr;
      }
      if (expr->type == tpInteger) return node(dbvmNegInt, std::move(expr));
      if (expr->type == tpReal) return node(dbvmNegReal, std::move(expr));
      error("Unary minus can be applied only to integer or real expressions", pos);
    case tkn_add:
      error("Using of unary plus operator has no sence", pos);
    case tkn_abs:
      expr = term();
      if (expr->type == tpInteger) return node(dbvmAbsInt, std::move(expr));
      if (expr->type == tpReal) return node(dbvmAbsReal, std::move(expr));
      error("ABS function can be applied only to integer or real expression", pos);
    case tkn_length:
      expr = term();
      if (expr->type == tpArray) return node(dbvmLength, std::move(expr));
      if (expr->type == tpString) return node(dbvmLengthString, std::move(expr));
      error("LENGTH function is defined only for arrays and strings", pos);
    case tkn_lower:
      expr = term();
      if (expr->type == tpString) return node(dbvmLowerString, std::move(expr));
      error("LOWER function can be applied only to string argument", pos);
    case tkn_upper:
      expr = term();
      if (expr->type == tpString) return node(dbvmUpperString, std::move(expr));
      error("UPPER function can be applied only to string argument", pos);
    case tkn_integer:
      expr = term();
      if (expr->type == tpReal) return node(dbvmRealToInt, std::move(expr));
      error("INTEGER function can be applied only to expression of real type", pos);
    case tkn_real:
      expr = term();
      if (expr->type == tpInteger) return node(dbvmIntToReal, std::move(expr));
      error("REAL function can be applied only to expression of integer type", pos);
    case tkn_string:
      expr = term();
      if (expr->type == tpInteger) return node(dbvmIntToString, std::move(expr));
      if (expr->type == tpReal) return node(dbvmRealToString, std::move(expr));
      error("STRING function can be applied only to integer or real expression", pos);
    case tkn_iconst:
      expr = node(dbvmLoadIntConstant);
      expr->ivalue = ivalue;
      break;
    case tkn_fconst:
      expr = node(dbvmLoadRealConstant);
      expr->fvalue = fvalue;
      break;
    // A string constant may take accessors, so 'abc'[1] indexes it. Numeric and boolean constants
    // fall to the scan() at the end instead.
    case tkn_sconst:
      expr = node(dbvmLoadStringConstant);
      expr->svalue = svalue;
      return accessors(std::move(expr), pos);
    case tkn_true:
      expr = node(dbvmLoadTrue);
      break;
    case tkn_false:
      expr = node(dbvmLoadFalse);
      break;
    case tkn_null:
      expr = node(dbvmLoadNull);
      break;
    case tkn_start:
    case tkn_order:
    // An empty condition is a dbvmVoid node, which compile() accepts. The token was not consumed
    // through lex, so it is put there for the clause parsers.
    case tkn_eof:
      // No condition: the token stays for the clauses that follow.
      lex = tkn;
      return node(dbvmVoid);
    default:
      error("operand expected", pos);
  }
  // Constants take no accessors. The token after them becomes the look-ahead.
  lex = scan();
  return expr;
}

// ---------------------------------------------------------------------------
// Clauses

void dbCompiler::compileStartFollowPart(dbQuery& query) {
  // START FROM accepts FIRST, LAST, or a reference or array-of-references parameter whose table
  // name equals the queried table's. FOLLOW BY fields must refer to that same table. Each one is
  // pushed at the head of query.follow, so the list holds the fields in reverse of their written
  // order.
  if (lex != tkn_start) return;
  if (scan() != tkn_from) error("FROM expected after START", lastPos);
  switch (scan()) {
    case tkn_first:
      query.startFrom = dbCompiledQuery::StartFromFirst;
      break;
    case tkn_last:
      query.startFrom = dbCompiledQuery::StartFromLast;
      break;
    case tkn_var:
      if (param->kind == dbQueryElement::qVarReference) {
        if (param->refTable == nullptr || param->refTable->name != table->name) {
          error("Incompatiable type of reference variable", lastPos);
        }
        query.startFrom = dbCompiledQuery::StartFromRef;
      } else if (param->kind == dbQueryElement::qVarArrayOfRef ||
                 param->kind == dbQueryElement::qVarArrayOfRefPtr) {
        if (param->refTable == nullptr || param->refTable->name != table->name) {
          error("Incompatiable type of array of reference variable", lastPos);
        }
        query.startFrom = param->kind == dbQueryElement::qVarArrayOfRef ? dbCompiledQuery::StartFromArray
                                                                        : dbCompiledQuery::StartFromArrayPtr;
      } else {
        error("Reference or array of reference variable expected", lastPos);
      }
      query.startFromVar = param->ptr;
      break;
    default:
      error("FIRST, LAST or reference varaible expected", lastPos);
  }
  lex = scan();
  if (lex != tkn_follow) return;
  if (scan() != tkn_by) error("BY expected after FOLLOW", lastPos);
  do {
    if (scan() != tkn_ident) error("Field name expected", lastPos);
    dbFieldDescriptor* fd = table->find(name.c_str());
    if (fd == nullptr) error("Field not found", lastPos);
    while (fd->type == dbField::tpStructure) {
      if (scan() != tkn_dot) error("'.' expected", lastPos);
      if (scan() != tkn_ident) error("Field name expected", lastPos);
      fd = fd->find(name.c_str());
      if (fd == nullptr) error("Field not found", lastPos);
    }
    bool ok = false;
    if (fd->type == dbField::tpReference) ok = fd->refTableName == table->name;
    if (fd->type == dbField::tpArray && fd->components->type == dbField::tpReference) {
      ok = fd->components->refTableName == table->name;
    }
    if (!ok) error("Follow field should be of compatibale reference or array of reference type", lastPos);
    auto follow = std::make_unique<dbFollowByNode>();
    follow->field = fd;
    follow->next = std::move(query.follow);
    query.follow = std::move(follow);
    lex = scan();
  } while (lex == tkn_comma);
}

// Opening parentheses are counted and consumed before the expression. They may then be closed
// after ASC or DESC, as in "(a) desc". A plain field of the current record (not an array) orders
// by that field, and LENGTH of such an array orders by length. Any other expression must be
// scalar. Items are appended through link, so they keep their written order.
void dbCompiler::compileOrderByPart(dbQuery& query) {
  if (lex != tkn_order) return;
  if (scan() != tkn_by) error("BY expected after ORDER", lastPos);
  std::unique_ptr<dbOrderByNode>* link = &query.order;
  do {
    int parentheses = 0;
    int tkn;
    while ((tkn = scan()) == tkn_lpar) parentheses++;
    unget(tkn);
    int pos = nextTokenPos();
    Node expr = disjunction();
    auto order = std::make_unique<dbOrderByNode>();
    order->table = table;
    while (true) {
      if (lex == tkn_asc || lex == tkn_desc) {
        order->ascent = lex == tkn_asc;
        lex = scan();
      } else if (lex == tkn_rpar && parentheses > 0) {
        parentheses--;
        lex = scan();
      } else {
        break;
      }
    }
    if (parentheses != 0) error("Unbalanced parentheses ", lastPos);
    if (expr->cop >= dbvmLoadSelfBool && expr->cop <= dbvmLoadSelfRawBinary &&
        expr->cop != dbvmLoadSelfArray) {
      order->field = expr->field;
      if (order->field == nullptr) error("expr->ref.field != NULL", pos);
    } else if (expr->cop == dbvmLength && expr->left()->cop == dbvmLoadSelfArray) {
      order->field = expr->left()->field;
      order->byLength = true;
    } else {
      if (expr->type != tpInteger && expr->type != tpBoolean && expr->type != tpReal &&
          expr->type != tpString && expr->type != tpReference) {
        error("Expressions in ORDER BY part should have scalar type", pos);
      }
      order->expr = std::move(expr);
    }
    *link = std::move(order);
    link = &(*link)->next;
  } while (lex == tkn_comma);
}

// Resets all scanner and parser state, then parses the condition, START/FOLLOW and ORDER BY in
// that order. The tree and table are stored only on success. An Error has already been reported
// when caught. TreeTooDeep is reported here by calling error() and catching what it throws. Either
// failure destroys any partly filled clauses and returns false.
bool dbCompiler::compile(dbQuery& query, dbTableDescriptor* t) {
  query.destroy();
  table = t;
  queryElement = query.elements();
  currPos = 0;
  firstPos = 0;
  offsetWithinStatement = 0;
  lastPos = 0;
  hasToken = false;
  bindings = nullptr;
  nFreeVars = 0;
  nesting = 0;
  try {
    Node expr = disjunction();
    if (expr->type != tpBoolean && expr->type != tpVoid) {
      error("Conditional expression should have boolean type\n", 0);
    }
    compileStartFollowPart(query);
    compileOrderByPart(query);
    query.tree = std::move(expr);
    query.table = t;
    return true;
  } catch (Error&) {
  } catch (TreeTooDeep&) {
    try {
      error(kNestedTooDeeply);
    } catch (Error&) {
    }
  }
  query.destroy();
  return false;
}
