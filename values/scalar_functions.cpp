// The scalar-function evaluator behind the call instructions of expression programs. Until
// the functions themselves are built, every call fails cleanly: the statement learns that the
// function is not supported, and the interpreter adds its evaluation error.
#include <cstdint>

#include "odbc/diagnostics.h"
#include "values/expr_run.h"

namespace {
constexpr uint32_t kMsgUnsupportedSql = 11405;  // "37000Unsupported SQL command in statement."
}  // namespace

int16_t rcScalarFnEval(Statement* stmt, ExprProgram*, const uint8_t*) {
    rcStmtAddError(stmt, kMsgUnsupportedSql, 0, nullptr);
    return -1;
}
