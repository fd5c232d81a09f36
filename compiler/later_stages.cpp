// Stand-ins for the stages and services that the prepare pipeline and the statement record
// call and that other parts of the engine have not built yet. Each one that would produce
// something fails cleanly with the diagnostic a user should see for a statement the engine
// cannot run yet; each release routine releases the little that can exist without its stage.
// Whoever builds a stage deletes its stand-in here (never leave both: the link then fails).
#include <cstdint>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/filters.h"
#include "compiler/plan_assembly.h"
#include "compiler/plan_tree.h"
#include "compiler/query_analysis.h"
#include "compiler/query_compile.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "executor/dml.h"
#include "executor/execute.h"
#include "executor/plan_nodes.h"
#include "executor/temp_tables.h"
#include "odbc/catalog_cursors.h"
#include "odbc/diagnostics.h"
#include "odbc/file_manager.h"
#include "odbc/params.h"
#include "odbc/tam/tam.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "sql/view_store.h"
#include "values/dynamic_params.h"
#include "values/expr_program.h"

// ---- Query compiler ----

// ---- Values and expressions ----

// ---- Executor ----

// ---- Driver core ----
