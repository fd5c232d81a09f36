// The prepare pipeline: rcDrsPrepare turns a statement's SQL text into everything execution
// needs (switch statements, parse, statement kind, capability check, the per-kind stages,
// result description, column hint, plan dump), and on failure leaves nothing open. It takes
// no process-wide lock: prepares of different statements run at the same time. The state a prepare
// needs across its stages lives in one PrepareContext reached through the statement, not in
// process-wide variables.
#pragma once

#include <cstdint>
#include <string>

struct BlockPool;
struct Connection;
struct ParseNode;
struct ParserState;
struct Statement;

// The state of one prepare (or one native-SQL translation), valid while it runs and reached
// through the statement's prepareContext. The parser's and lexer's state, the parse error,
// and the counters and buffers that the analysis and the plan dump number and fill.
struct PrepareContext {
    ParserState* parser = nullptr;  // made and released by the parse entry
    uint32_t parseErrorId = 0;      // the first parse error: message id, 0 none
    std::string parseErrorText;     // and its formatted text
    uint32_t paramMarkers = 0;      // parameter markers numbered so far
    uint32_t tempTables = 0;        // temporary tables named so far
    uint32_t setFunctions = 0;      // set functions numbered so far
    uint32_t subqueryNames = 0;     // subquery leaves named so far
    std::string exprText;           // text of the expression being described
    std::string planDump;           // the plan dump being written
};

// Statement kind and result kind from the root of the parse tree: the grammar symbol of the
// root gives the kind (1 for a root the engine does not prepare, the result kind then left as
// it is).
void rcDrsStmtKind(uint16_t rootKind, uint16_t* kind, uint16_t* resultKind);
// Refuses what the storage layer's capability word (the statement's copy of information item
// 101) does not allow: 0, or -1 with the refusal posted. UPDATE and DELETE holding a
// subquery are refused before the bit is tested.
int16_t rcDrsCheckCapability(Statement* stmt, uint16_t kind);

// Prepares the statement's SQL text: 0 prepared, 1 prepared with diagnostics posted (only
// warnings), -1 failed with its diagnostics posted. Runs in the caller's thread without the
// engine lock: its state is the statement's and its PrepareContext's.
// A compiled statement the statement still holds is reset first. After a failure the
// statement holds no open table, program, plan or pool of the prepare.
int16_t rcDrsPrepare(Statement* stmt, const char* text);

// Releases every planned structure: the UPDATE self-references, the plans with the executor
// state of their nodes, the subqueries and UNION branches, the result columns and the plan
// pool. 0.
int16_t rcDrsFreePlan(Statement* stmt);

// The stages of the prepare that other parts of the engine build, as the pipeline calls them.
// Each answers 0 (or a positive warning result), or a negative result after posting its
// diagnostic. Tests put their own in place to drive the pipeline's paths over a hand-made
// parse tree.
struct PrepareStages {
    int16_t (*parse)(Statement* stmt, const char* text, ParseNode** root, BlockPool** pool);
    int16_t (*exprInit)(Statement* stmt);
    int16_t (*filterProgramCreate)(Statement* stmt);
    int16_t (*semCheckSelect)(Statement* stmt);
    int16_t (*compileQuery)(Statement* stmt);
    int16_t (*insertPrep)(Statement* stmt);
    int16_t (*updatePrep)(Statement* stmt);
    int16_t (*deletePrep)(Statement* stmt);
    int16_t (*createIndexPrep)(Statement* stmt);
    int16_t (*createTablePrep)(Statement* stmt);
    int16_t (*dropIndexPrep)(Statement* stmt);
    int16_t (*viewStatement)(Statement* stmt);
    int16_t (*procedurePrep)(Statement* stmt);
    int16_t (*planOutput)(Statement* stmt);
    int16_t (*viewCheck)(Statement* stmt);  // what a CREATE VIEW names, before its query
};
// The stages built into the engine, and those the pipeline calls now.
const PrepareStages& rcDrsBuiltStages();
const PrepareStages& rcDrsCurrentStages();
// Test seam: the stages the pipeline calls from now on (null: the built ones); returns the
// previous table.
const PrepareStages* rcDrsSetPrepareStages(const PrepareStages* stages);

// The engine's longest SQL text, in characters.
constexpr uint32_t kSqlTextMax = 65535;
