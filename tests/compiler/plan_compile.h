// The stages of a prepare up to the compiled plan, for compiler tests that read the plan and
// the parse tree afterwards: a whole prepare would release the tree. Mixed into a fixture that
// has a connected statement and parseAsPrepare (tests/odbc/connected_env.h).
#pragma once

#include <string>

#include "compiler/filters.h"
#include "compiler/prepare.h"
#include "compiler/query_compile.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "values/expr_program.h"

template <typename Base>
class PlanCompileFixture : public Base {
protected:
    // Parse, expression and filter programs, semantic pass and query compile, with the parse
    // tree kept: 0, -2 when the text does not parse, or the failing stage's result.
    int16_t compile(const std::string& text) {
        if (this->parseAsPrepare(text) != 0) return -2;
        Statement* stmt = this->stmt;
        PrepareContext context;
        stmt->prepareContext = &context;
        int16_t rc = rcExprInit(stmt);
        if (rc == 0) rc = rcFltProgramCreate(stmt);
        if (rc == 0) rc = rcSemCheckSelect(stmt);
        if (rc == 0) rc = rcDrsCompileQuery(stmt);
        stmt->prepareContext = nullptr;
        return rc;
    }
};
