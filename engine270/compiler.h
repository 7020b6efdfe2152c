// The query language compiler: scanner, keyword table, parser and type
// checker. It turns the pieces of a dbQuery into expression trees for one
// table (the condition, START FROM / FOLLOW BY and ORDER BY), inserting
// implicit conversions and putting record fields on the left of comparisons
// so that the executor can use indices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine270/class.h"
#include "engine270/query.h"

// Where the engine reports failures: the database's error handler. Classes
// 0, 1, 4, 10 and 11 return; the others end the program in the database's
// handler (a replacement handler that returns instead must not expect the
// failed operation to go on: the interpreter aborts if it does).
class dbErrorSink {
 public:
  enum dbErrorClass {
    NoError = 0,
    QueryError = 1,
    ArithmeticError = 2,
    IndexOutOfRangeError = 3,
    DatabaseOpenError = 4,
    FileError = 5,
    OutOfMemoryError = 6,
    Deadlock = 7,
    NullReferenceError = 8,
    LockRevoked = 9,
    FileLimitExeeded = 10,
    InconsistentInverseReference = 11,
    DatabaseReadOnly = 12,
  };
  virtual ~dbErrorSink() = default;
  virtual void handleError(int errorClass, const char* msg = nullptr, int arg = 0) = 0;
};

// Result types of expression nodes.
enum dbvmType : uint8_t {
  tpInteger = 0,
  tpBoolean = 1,
  tpReal = 2,
  tpString = 3,
  tpReference = 4,
  tpArray = 5,
  tpRawBinary = 6,
  tpFreeVar = 7,
  tpList = 8,
  tpVoid = 9,
};

// Opcodes: name, number of child operands, result type. The executor reads
// these families: loads of the current record's fields (dbvmLoadSelf*),
// loads through an operand that yields a row (dbvmLoad*: a dereferenced
// record, or an array element from dbvmGetAt), parameters (dbvmLoadVar*),
// constants, comparisons (dbvmEq*, dbvmBetween*, ...), LIKE and the rest.
#define DBVM_OPCODES(X)                            \
  X(dbvmVoid, 0, tpVoid)                           \
  X(dbvmLoadSelfBool, 0, tpBoolean)                \
  X(dbvmLoadSelfInt1, 0, tpInteger)                \
  X(dbvmLoadSelfInt2, 0, tpInteger)                \
  X(dbvmLoadSelfInt4, 0, tpInteger)                \
  X(dbvmLoadSelfInt8, 0, tpInteger)                \
  X(dbvmLoadSelfReal4, 0, tpReal)                  \
  X(dbvmLoadSelfReal8, 0, tpReal)                  \
  X(dbvmLoadSelfString, 0, tpString)               \
  X(dbvmLoadSelfReference, 0, tpReference)         \
  X(dbvmLoadSelfArray, 0, tpArray)                 \
  X(dbvmLoadSelfRawBinary, 0, tpRawBinary)         \
  X(dbvmLoadBool, 1, tpBoolean)                    \
  X(dbvmLoadInt1, 1, tpInteger)                    \
  X(dbvmLoadInt2, 1, tpInteger)                    \
  X(dbvmLoadInt4, 1, tpInteger)                    \
  X(dbvmLoadInt8, 1, tpInteger)                    \
  X(dbvmLoadReal4, 1, tpReal)                      \
  X(dbvmLoadReal8, 1, tpReal)                      \
  X(dbvmLoadString, 1, tpString)                   \
  X(dbvmLoadReference, 1, tpReference)             \
  X(dbvmLoadArray, 1, tpArray)                     \
  X(dbvmLoadRawBinary, 1, tpRawBinary)             \
  X(dbvmInvokeSelfMethodBool, 0, tpBoolean)        \
  X(dbvmInvokeSelfMethodInt1, 0, tpInteger)        \
  X(dbvmInvokeSelfMethodInt2, 0, tpInteger)        \
  X(dbvmInvokeSelfMethodInt4, 0, tpInteger)        \
  X(dbvmInvokeSelfMethodInt8, 0, tpInteger)        \
  X(dbvmInvokeSelfMethodReal4, 0, tpReal)          \
  X(dbvmInvokeSelfMethodReal8, 0, tpReal)          \
  X(dbvmInvokeSelfMethodString, 0, tpString)       \
  X(dbvmInvokeSelfMethodReference, 0, tpReference) \
  X(dbvmInvokeMethodBool, 1, tpBoolean)            \
  X(dbvmInvokeMethodInt1, 1, tpInteger)            \
  X(dbvmInvokeMethodInt2, 1, tpInteger)            \
  X(dbvmInvokeMethodInt4, 1, tpInteger)            \
  X(dbvmInvokeMethodInt8, 1, tpInteger)            \
  X(dbvmInvokeMethodReal4, 1, tpReal)              \
  X(dbvmInvokeMethodReal8, 1, tpReal)              \
  X(dbvmInvokeMethodString, 1, tpString)           \
  X(dbvmInvokeMethodReference, 1, tpReference)     \
  X(dbvmLoadVarBool, 0, tpBoolean)                 \
  X(dbvmLoadVarInt1, 0, tpInteger)                 \
  X(dbvmLoadVarInt2, 0, tpInteger)                 \
  X(dbvmLoadVarInt4, 0, tpInteger)                 \
  X(dbvmLoadVarInt8, 0, tpInteger)                 \
  X(dbvmLoadVarReal4, 0, tpReal)                   \
  X(dbvmLoadVarReal8, 0, tpReal)                   \
  X(dbvmLoadVarString, 0, tpString)                \
  X(dbvmLoadVarStringPtr, 0, tpString)             \
  X(dbvmLoadVarReference, 0, tpReference)          \
  X(dbvmLoadVarArray, 0, tpArray)                  \
  X(dbvmLoadVarArrayPtr, 0, tpArray)               \
  X(dbvmLoadVarRawBinary, 0, tpRawBinary)          \
  X(dbvmLoadTrue, 0, tpBoolean)                    \
  X(dbvmLoadFalse, 0, tpBoolean)                   \
  X(dbvmLoadNull, 0, tpReference)                  \
  X(dbvmLoadIntConstant, 0, tpInteger)             \
  X(dbvmLoadRealConstant, 0, tpReal)               \
  X(dbvmLoadStringConstant, 0, tpString)           \
  X(dbvmCurrent, 0, tpReference)                   \
  X(dbvmFirst, 0, tpReference)                     \
  X(dbvmLast, 0, tpReference)                      \
  X(dbvmOrBool, 2, tpBoolean)                      \
  X(dbvmAndBool, 2, tpBoolean)                     \
  X(dbvmNotBool, 1, tpBoolean)                     \
  X(dbvmIsNull, 1, tpBoolean)                      \
  X(dbvmNegInt, 1, tpInteger)                      \
  X(dbvmAddInt, 2, tpInteger)                      \
  X(dbvmSubInt, 2, tpInteger)                      \
  X(dbvmMulInt, 2, tpInteger)                      \
  X(dbvmDivInt, 2, tpInteger)                      \
  X(dbvmAndInt, 2, tpInteger)                      \
  X(dbvmOrInt, 2, tpInteger)                       \
  X(dbvmNotInt, 1, tpInteger)                      \
  X(dbvmAbsInt, 1, tpInteger)                      \
  X(dbvmPowerInt, 2, tpInteger)                    \
  X(dbvmNegReal, 1, tpReal)                        \
  X(dbvmAddReal, 2, tpReal)                        \
  X(dbvmSubReal, 2, tpReal)                        \
  X(dbvmMulReal, 2, tpReal)                        \
  X(dbvmDivReal, 2, tpReal)                        \
  X(dbvmAbsReal, 1, tpReal)                        \
  X(dbvmPowerReal, 2, tpReal)                      \
  X(dbvmPowerRealInt, 2, tpReal)                   \
  X(dbvmEqInt, 2, tpBoolean)                       \
  X(dbvmNeInt, 2, tpBoolean)                       \
  X(dbvmGtInt, 2, tpBoolean)                       \
  X(dbvmGeInt, 2, tpBoolean)                       \
  X(dbvmLtInt, 2, tpBoolean)                       \
  X(dbvmLeInt, 2, tpBoolean)                       \
  X(dbvmBetweenInt, 3, tpBoolean)                  \
  X(dbvmEqReal, 2, tpBoolean)                      \
  X(dbvmNeReal, 2, tpBoolean)                      \
  X(dbvmGtReal, 2, tpBoolean)                      \
  X(dbvmGeReal, 2, tpBoolean)                      \
  X(dbvmLtReal, 2, tpBoolean)                      \
  X(dbvmLeReal, 2, tpBoolean)                      \
  X(dbvmBetweenReal, 3, tpBoolean)                 \
  X(dbvmEqString, 2, tpBoolean)                    \
  X(dbvmNeString, 2, tpBoolean)                    \
  X(dbvmGtString, 2, tpBoolean)                    \
  X(dbvmGeString, 2, tpBoolean)                    \
  X(dbvmLtString, 2, tpBoolean)                    \
  X(dbvmLeString, 2, tpBoolean)                    \
  X(dbvmBetweenString, 3, tpBoolean)               \
  X(dbvmEqBinary, 2, tpBoolean)                    \
  X(dbvmNeBinary, 2, tpBoolean)                    \
  X(dbvmGtBinary, 2, tpBoolean)                    \
  X(dbvmGeBinary, 2, tpBoolean)                    \
  X(dbvmLtBinary, 2, tpBoolean)                    \
  X(dbvmLeBinary, 2, tpBoolean)                    \
  X(dbvmBetweenBinary, 3, tpBoolean)               \
  X(dbvmEqBool, 2, tpBoolean)                      \
  X(dbvmNeBool, 2, tpBoolean)                      \
  X(dbvmEqReference, 2, tpBoolean)                 \
  X(dbvmNeReference, 2, tpBoolean)                 \
  X(dbvmLikeString, 2, tpBoolean)                  \
  X(dbvmLikeEscapeString, 2, tpBoolean)            \
  X(dbvmUpperString, 1, tpString)                  \
  X(dbvmLowerString, 1, tpString)                  \
  X(dbvmStringConcat, 2, tpString)                 \
  X(dbvmLengthString, 1, tpInteger)                \
  X(dbvmCharAt, 2, tpInteger)                      \
  X(dbvmLength, 1, tpInteger)                      \
  X(dbvmGetAt, 2, tpRawBinary)                     \
  X(dbvmInArrayBool, 2, tpBoolean)                 \
  X(dbvmInArrayInt1, 2, tpBoolean)                 \
  X(dbvmInArrayInt2, 2, tpBoolean)                 \
  X(dbvmInArrayInt4, 2, tpBoolean)                 \
  X(dbvmInArrayInt8, 2, tpBoolean)                 \
  X(dbvmInArrayReal4, 2, tpBoolean)                \
  X(dbvmInArrayReal8, 2, tpBoolean)                \
  X(dbvmInArrayString, 2, tpBoolean)               \
  X(dbvmInArrayReference, 2, tpBoolean)            \
  X(dbvmInString, 2, tpBoolean)                    \
  X(dbvmIntToReference, 1, tpReference)            \
  X(dbvmIntToReal, 1, tpReal)                      \
  X(dbvmRealToInt, 1, tpInteger)                   \
  X(dbvmIntToString, 1, tpString)                  \
  X(dbvmRealToString, 1, tpString)                 \
  X(dbvmDeref, 1, tpRawBinary)                     \
  X(dbvmExists, 1, tpBoolean)                      \
  X(dbvmVariable, 0, tpFreeVar)

enum dbvmCode : uint8_t {
#define DBVM_ENUM(name, nops, type) name,
  DBVM_OPCODES(DBVM_ENUM)
#undef DBVM_ENUM
      dbvmLastCode
};

// One node of a compiled expression. Which members are used depends on the
// opcode: loads use `field` (and `offs`, the field's stored offset); method
// calls use `field` (the method field, whose trampoline is called);
// parameters `var` (and `refTable` for references, `rawSize` for raw bytes);
// constants `ivalue`, `fvalue` or `svalue`; raw comparisons `func` and
// `rawSize`; dbvmGetAt `rawSize` (and `offs`, cut to 16 bits) = element size; dbvmVariable and dbvmExists
// `offs` = the EXISTS level; dbvmLikeEscapeString `offs` = the escape byte.
class dbExprNode {
 public:
  explicit dbExprNode(int cop, dbExprNode* left = nullptr, dbExprNode* right = nullptr,
                      dbExprNode* right2 = nullptr);
  ~dbExprNode();
  dbExprNode(const dbExprNode&) = delete;
  dbExprNode& operator=(const dbExprNode&) = delete;

  std::unique_ptr<dbExprNode> clone() const;
  dbExprNode* left() const { return operand[0].get(); }
  dbExprNode* right() const { return operand[1].get(); }

  static const uint8_t nodeTypes[dbvmLastCode];
  static const uint8_t nodeOperands[dbvmLastCode];

  uint8_t cop;
  uint8_t type;
  uint16_t offs = 0;
  // Levels of the tree from this node down (1 for a leaf): the compiler
  // refuses a tree deeper than dbCompiler::maxNesting, so that the passes
  // that recurse over it (evaluation, preparation, destruction) stay within
  // the stack.
  uint32_t depth = 1;
  std::unique_ptr<dbExprNode> operand[3];
  dbFieldDescriptor* field = nullptr;
  const void* var = nullptr;
  dbTableDescriptor* refTable = nullptr;
  int64_t ivalue = 0;
  double fvalue = 0;
  std::string svalue;
  dbUDTComparator func = nullptr;
  size_t rawSize = 0;
};

struct dbOrderByNode {
  std::unique_ptr<dbOrderByNode> next;
  dbFieldDescriptor* field = nullptr;  // a stored field of the record, or null
  dbTableDescriptor* table = nullptr;
  std::unique_ptr<dbExprNode> expr;  // a computed key when field is null
  bool ascent = true;
  // A stored array field ordered by its element count (LENGTH of the field).
  bool byLength = false;
};

struct dbFollowByNode {
  std::unique_ptr<dbFollowByNode> next;
  dbFieldDescriptor* field = nullptr;
};

// One compiler per thread; compile() reports the first error of a text to
// the sink as a query error (class 1) with its position and returns false.
class dbCompiler {
 public:
  explicit dbCompiler(dbErrorSink* sink);
  ~dbCompiler();

  bool compile(dbQuery& query, dbTableDescriptor* table);

  // The maximum nesting of EXISTS clauses.
  static constexpr int maxFreeVars = 3;
  // The deepest nesting of a condition (parentheses, operators, items of a
  // list) and of the tree it compiles to: far above any real query, and low
  // enough that the parser and every pass over the tree keep to the stack.
  static constexpr int maxNesting = 1000;

 private:
  struct Binding;
  struct Error {};
  class NestingGuard;
  using Node = std::unique_ptr<dbExprNode>;

  [[noreturn]] void error(const char* msg, int pos = -1);
  int scan();
  int nextTokenPos();  // start of the next token, which stays unread
  void unget(int tkn) {
    hasToken = true;
    pushedToken = tkn;
  }
  int scanToken();
  void compileStartFollowPart(dbQuery& query);
  void compileOrderByPart(dbQuery& query);
  Node disjunction();
  Node conjunction();
  Node comparison();
  // Both operands of an arithmetic operator as reals (integers converted).
  void makeReal(Node& left, Node& right, int leftPos, int rightPos);
  Node addition();
  Node multiplication();
  Node power();
  Node userDefinedOperator();
  Node term();
  Node field(Node expr, dbTableDescriptor* refTable, dbFieldDescriptor* fd);
  Node accessors(Node expr, int pos);
  Node loadParameter();
  Node compare(Node expr, Node list);
  Node rawBinaryComparison(int cop, Node left, Node right);
  int isFieldNode(const dbExprNode* expr) const;

  dbErrorSink* sink;
  dbTableDescriptor* table = nullptr;
  const dbQueryElement* queryElement = nullptr;
  size_t currPos = 0;             // position within the current literal piece
  int firstPos = 0;               // position of WHERE in the piece
  int offsetWithinStatement = 0;  // minus the start of the current line
  int lastPos = 0;                // start of the last token
  bool hasToken = false;
  int pushedToken = 0;
  int pushedPos = 0;
  int lex = 0;  // the token after the expression just parsed
  // Current token values.
  std::string name;
  int64_t ivalue = 0;
  double fvalue = 0;
  std::string svalue;
  const dbQueryElement* param = nullptr;
  Binding* bindings = nullptr;
  int nFreeVars = 0;
  int nesting = 0;  // recursive calls of the parser under way
};
