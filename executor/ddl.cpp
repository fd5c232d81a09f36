// CREATE INDEX, DROP INDEX, CREATE TABLE and DROP TABLE: each prepare resolves the names and
// checks what the engine can check; each execution makes the storage calls and reports what
// the storage layer answers. The index consistency check of the ValidateIndex switch.
#include "executor/ddl.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/diag_move.h"
#include "compiler/semantics.h"
#include "compiler/statement.h"
#include "compiler/switches.h"
#include "executor/execute.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/execute_entry.h"
#include "odbc/fetch.h"
#include "odbc/statement.h"
#include "odbc/tam/tam.h"
#include "resources/string_table.h"
#include "sql/node_kinds.h"
#include "sql/parse_node.h"
#include "sql/table_refs.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"

namespace {

constexpr uint32_t kMsgSyntax = 5124;           // "37000Syntax Error."
constexpr uint32_t kMsgTableExists = 5129;      // "S0001Table or view already exists."
constexpr uint32_t kMsgNoSuchIndex = 5132;      // "S0012Invalid index name; index not found."
constexpr uint32_t kMsgBadScale = 5151;         // "S1094Invalid scale value."
constexpr uint32_t kMsgInvalidName = 11403;     // "S0002Invalid view or table name."
constexpr uint32_t kTxtAddColumn = 11253;       // "Failed to add column: %s."
constexpr uint32_t kTxtNameTooLong = 11254;     // "Column name too long: %s."
constexpr uint32_t kTxtBadType = 11255;         // "Invalid column type: %s."
constexpr uint32_t kTxtNoIndexColumn = 11256;   // "Index column not found: %s."
constexpr uint32_t kTxtNeedsLength = 11257;     // "Column requires length parameter: %s."
constexpr uint32_t kTxtNoLength = 11258;        // "Length parameter not supported: %s."
constexpr uint32_t kTxtLengthTooBig = 11259;    // "Maximum column length exceeded: %s."
constexpr uint32_t kTxtZeroWidth = 11282;       // "... can't specify column width of zero ..."
constexpr uint32_t kTxtCreateTable = 11291;     // "Unable to create table %s."
constexpr uint32_t kTxtIndexKind = 11310;       // "Database not able to create this kind ..."
constexpr uint32_t kTxtNoConstraint = 11314;    // "Column %s does not support column ..."
constexpr uint32_t kTxtRecordSize = 11319;      // "Record size limit exceeded."
constexpr uint32_t kTxtNeedsPrecision = 11320;  // "Column requires precision,scale ..."
constexpr uint32_t kTxtPrecision = 11321;       // "Precision out of range. Column: %s."
constexpr uint32_t kTxtScale = 11322;           // "Scale out of range. Column: %s."

constexpr int32_t kDrmNotSupported = -1001;
constexpr int32_t kDrmRecordTooBig = -1026;
constexpr int32_t kDrmTooManyColumns = -1040;
constexpr int32_t kDrmNoSuchTable = -1305;
constexpr int32_t kDrmDuplicateIndex = -1403;
constexpr int32_t kDrmNoSuchColumn = -1507;
constexpr int32_t kDrmIndexType = -1513;
constexpr int32_t kDrmNoMoreItems = -1603;

constexpr uint32_t kNameMax = 64;
constexpr size_t kKeyTextMax = 435;
constexpr uint32_t kColumnNotNull = 4;
constexpr uint32_t kOpenCreateIndex = 3;  // rcTblAddRef's open mode for the index statements
constexpr uint32_t kOpenProbe = 4100;     // TamOpenCursor mode of the existence test
constexpr uint32_t kOpenCheck = 4;

// Index kinds of an index specification.
constexpr uint16_t kIndexOther = 0;
constexpr uint16_t kIndexPlain = 1;
constexpr uint16_t kIndexPrimary = 2;
constexpr uint16_t kIndexUnique = 3;

struct IndexKeyColumn {
    uint32_t descending;
    char name[kNameMax + 1];
};

struct IndexDefinition {
    char name[kNameMax + 1];
    uint16_t kind;
    List* columns;  // IndexKeyColumn
};

struct CreateColumnDef {
    char name[kNameMax + 1];  // held here: the prepare's string pool ends with the prepare
    int16_t sqlType;
    uint16_t length;
    uint16_t precision;
    uint16_t scale;
    uint16_t flags;  // kColumnNullable
};

// The index name of DROP INDEX, from the prepare to the execution (the table's cursor is
// kept in dmlCursor).
struct DropIndexState {
    char name[kNameMax + 1];
};

TamSession* sessionOf(Statement* stmt) {
    return stmt->connection ? stmt->connection->session : nullptr;
}

int16_t noMemory(Statement* stmt) {
    rcStmtAddError(stmt, kMsgMemoryError, 0, nullptr);
    return -1;
}

// A storage code posted with its own message and the code as native code.
int16_t postCode(Statement* stmt, int32_t code, const char* text = nullptr) {
    rcExecPostStorage(stmt, code, text);
    return -1;
}

// The string-table text id formatted with arg.
std::string textOf(uint32_t id, const char* arg) {
    const char* format = rcStringTableFind(id);
    std::string text = format ? format : "";
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg ? arg : "");
    return text;
}

// "S1000General error." (or another message) with the text of id formatted with arg.
int16_t postText(Statement* stmt, uint32_t id, const char* arg, uint32_t message = kMsgGeneralError,
                 int32_t native = 0) {
    rcStmtPostError(stmt, message, native, textOf(id, arg).c_str());
    return -1;
}

void copyName(char* field, const char* text) {
    std::snprintf(field, kNameMax + 1, "%s", text ? text : "");
}

// The token text under a node: its first leaf with text.
const char* leafText(const ParseNode* node) {
    while (node && node->child) node = node->child;
    return node ? node->text : "";
}

ParseNode* below(ParseNode* node, uint16_t kind) {
    return node ? PrsFindNode(node->child, kind, nullptr, 0) : nullptr;
}

// The next column element of CREATE TABLE's element list after `after` (null: the first)
// that is of kind (a column or a table constraint definition).
ParseNode* nextElement(ParseNode* list, ParseNode* after, uint16_t kind) {
    ParseNode* e = list ? list->child : nullptr;
    if (after) {
        while (e && e->child != after) e = e->next;
        if (e) e = e->next;
    }
    for (; e; e = e->next)
        if (e->kind == kSymColumnElement && e->child && e->child->kind == kind) return e->child;
    return nullptr;
}

// The DESC flag of an index column: the ASC/DESC option that follows its ColId.
uint32_t isDescending(const ParseNode* colId) {
    const ParseNode* next = colId->next;
    if (!next || next->kind != kSymASCDESCOpt) return 0;
    return next->child && next->child->kind == kTokDesc ? 1 : 0;
}

bool namesEqual(const char* a, const char* b, bool withCase) {
    return withCase ? std::strcmp(a, b) == 0 : strcasecmp(a, b) == 0;
}

// Whether index and column names compare with regard to case.
bool withCase(const Statement* stmt) { return stmt->storage.flags & kDrmFlagCaseColumns; }

// The storage name of a parsed table: the name with its extension when item 111 asks for it.
std::string storageName(const Statement* stmt, const TableRefInfo& table) {
    std::string name = table.tableName;
    if (stmt->storage.item111 && table.extension[0]) name += std::string(".") + table.extension;
    return name;
}

// Appends {descending, name} to a column list: -1 posted when it cannot (a unique list refuses
// a column named twice).
int16_t appendKeyColumn(Statement* stmt, List* columns, uint32_t descending, const char* name) {
    IndexKeyColumn column{};
    column.descending = descending;
    copyName(column.name, name);
    if (rcListAppend(columns, &column) == kListOk) return 0;
    return postText(stmt, kTxtNoIndexColumn, name, kMsgSyntax);
}

// Reads one text or word attribute of the current row of a catalog list.
int32_t readText(TamSession* session, TamCursor* pin, uint32_t attribute, char* buffer,
                 uint32_t size) {
    uint32_t length = 0;
    buffer[0] = '\0';
    int32_t rc =
        TamGetColumn(session, pin, attribute, buffer, size, &length, SQL_C_CHAR, nullptr, SQL_CHAR);
    return rc < 0 ? rc : 0;
}

int32_t readWord(TamSession* session, TamCursor* pin, uint32_t attribute, uint32_t* value) {
    uint8_t bytes[4] = {};
    uint32_t length = 0;
    *value = 0;
    int32_t rc = TamGetColumn(session, pin, attribute, bytes, sizeof bytes, &length, SQL_C_BINARY,
                              nullptr, 0);
    if (rc < 0) return rc;
    *value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
             uint32_t{bytes[3]} << 24;
    return 0;
}

// Whether an open index list has rows of the named index: a list opened by name may hold the
// rows of every index of the table. 0 no, 1 yes, or a storage code.
int32_t listHasIndex(TamSession* session, const TamIndexListDesc& list, const char* indexName,
                     bool withCase) {
    char name[kNameMax + 1] = {};
    for (int32_t rc = TamFetch(session, list.pin, kTamFetchFirst);;
         rc = TamFetch(session, list.pin, kTamFetchNext)) {
        if (rc == kDrmNoMoreItems) return 0;
        if (rc < 0 || (rc = readText(session, list.pin, list.name, name, sizeof name)) < 0)
            return rc;
        if (namesEqual(name, indexName, withCase)) return 1;
    }
}

// Runs text on a statement of the connection of its own and counts its rows: 0, or -1 when
// the statement could not be made or run (its diagnostics moved to the checking statement).
int16_t countRows(Statement* stmt, const std::string& text, long* rows) {
    *rows = 0;
    Connection* con = stmt->connection;
    SQLHSTMT handle = nullptr;
    if (rcApiAllocStmt(con, &handle) != SQL_SUCCESS) {
        rcDiagMoveFrom(&con->diag, 0, &stmt->diag);
        return -1;
    }
    auto* inner = static_cast<Statement*>(handle);
    // The inner query reads through the same index: it must not check it again.
    inner->engine.switches &= ~kSwValidateIndex;
    TamSession* session = con->session;
    Statement* previous = session ? session->currentStatement : nullptr;
    int16_t result = 0;
    SQLRETURN rc = rcApiExecDirect(
        inner, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        result = -1;
    } else {
        while ((rc = rcApiFetch(inner)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ++*rows;
        if (rc != SQL_NO_DATA_FOUND) result = -1;
    }
    if (result != 0) rcDiagMoveFrom(&inner->diag, 0, &stmt->diag);
    rcApiFreeStmt(inner, SQL_DROP);
    if (session) session->currentStatement = previous;
    return result;
}

// A name quoted for an SQL text: inner quotes doubled, so no name can change the statement.
std::string quoted(const char* name) {
    std::string out = "\"";
    for (const char* p = name; *p; ++p) {
        if (*p == '"') out += '"';
        out += *p;
    }
    return out + "\"";
}

}  // namespace

// ---- CREATE INDEX ----

namespace {

// Finds one index column in the table's column list and appends it to the specification.
int16_t rcDdlIndexColumn(Statement* stmt, const char* name, const TamColumnListDesc* list,
                         uint32_t descending) {
    TamSession* session = sessionOf(stmt);
    char found[kNameMax + 1] = {};
    bool match = false;
    for (int32_t rc = TamFetch(session, list->pin, kTamFetchFirst);;
         rc = TamFetch(session, list->pin, kTamFetchNext)) {
        if (rc == kDrmNoMoreItems) break;
        if (rc < 0 || (rc = readText(session, list->pin, list->name, found, sizeof found)) < 0)
            return postCode(stmt, rc);
        if (namesEqual(found, name, withCase(stmt))) {
            match = true;
            break;
        }
    }
    if (!match)
        return postText(stmt, kTxtNoIndexColumn, name, TamErrorMessageId(kDrmNoSuchColumn),
                        kDrmNoSuchColumn);
    uint32_t drmType = 0;
    if (int32_t rc = readWord(session, list->pin, list->storageType, &drmType); rc < 0)
        return postCode(stmt, rc);
    int16_t engineType = 0, sqlType = 0;
    rcTypeFromDrmType(stmt, static_cast<int16_t>(drmType), &engineType);
    rcTypeToSqlType(stmt, engineType, &sqlType);
    if (!rcTypeTestFlag(stmt, sqlType)) return postCode(stmt, kDrmIndexType);
    auto* spec = static_cast<IndexDefinition*>(stmt->indexState);
    return appendKeyColumn(stmt, spec->columns, descending, found);
}
// Opens the table an index statement names, for the index work, never kept open past the
// statement. 0, or -1 posted.
int16_t openIndexTable(Statement* stmt, ParseNode* tableName, TamCursor** cursor) {
    const uint32_t keep = stmt->keepTablesOpen;
    stmt->keepTablesOpen = 0;
    int16_t opened = rcTblAddRef(stmt, tableName, kOpenCreateIndex, cursor, 1);
    stmt->keepTablesOpen = keep;
    return opened != 0 ? -1 : 0;
}

}  // namespace

int16_t rcDdlCreateIndexPrep(Statement* stmt) {
    ParseNode* root = stmt->parseRoot;
    // The work record lives in this prepare's query pool, which the next reset destroys: it
    // is made anew each time.
    stmt->indexState = rcPoolAlloc(stmt->queryPool, sizeof(IndexDefinition));
    if (!stmt->indexState) return noMemory(stmt);
    auto* spec = static_cast<IndexDefinition*>(stmt->indexState);
    *spec = IndexDefinition{};
    spec->columns = rcListCreate(3, sizeof(IndexKeyColumn), 0, stmt->queryPool);
    if (!spec->columns) return noMemory(stmt);
    spec->kind = below(root, kSymUniqueOpt) ? kIndexUnique : kIndexPlain;
    ParseNode* tableName = below(root, kSymTableName);
    ParseNode* indexName = root ? root->child : nullptr;
    while (indexName && indexName->kind != kTokIdentifier) indexName = indexName->next;
    copyName(spec->name, indexName ? indexName->text : "");

    TamCursor* cursor = nullptr;
    if (openIndexTable(stmt, tableName, &cursor) != 0) return -1;
    TamSession* session = sessionOf(stmt);
    TamIndexListDesc indexes{};
    if (TamOpenIndexList(session, cursor, spec->name, &indexes, kTamIndexListDescSize) == 0) {
        int32_t has = listHasIndex(session, indexes, spec->name, withCase(stmt));
        if (indexes.pin) TamCloseCursor(session, indexes.pin);
        if (has < 0) return postCode(stmt, has);
        if (has) return postCode(stmt, kDrmDuplicateIndex);
    }
    TamColumnListDesc columns{};
    if (int32_t rc = TamOpenColumnList(session, cursor, nullptr, &columns, kTamColumnListDescSize);
        rc < 0) {
        if (columns.pin) TamCloseCursor(session, columns.pin);
        return postCode(stmt, rc);
    }
    int16_t result = 0;
    ParseNode* list = below(root, kSymIndexColList);
    ParseNode* ids = list ? list->child : nullptr;
    for (ParseNode* id = PrsFindNode(ids, kSymColId, nullptr, 0); id && result == 0;
         id = PrsFindNode(ids, kSymColId, id, 1))
        result = rcDdlIndexColumn(stmt, leafText(id), &columns, isDescending(id));
    if (columns.pin) TamCloseCursor(session, columns.pin);
    return result;
}

namespace {

// The path of the statement's first table, where CREATE INDEX creates its index.
const char* firstTablePath(Statement* stmt) {
    auto* ref = static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0));
    return ref && rcListCount(stmt->tableRefs) ? ref->path : "";
}

// The key text and flag of an index specification, and the storage calls that create it: the
// index object on the table's database, then the key as its one column description.
int16_t rcDdlCreateIndex(Statement* stmt, const IndexDefinition* spec, const char* path,
                         std::string* keyOut = nullptr) {
    std::string key;
    for (uint32_t i = 0; i < rcListCount(spec->columns) && key.size() <= kKeyTextMax; ++i) {
        auto* column = static_cast<const IndexKeyColumn*>(rcListAt(spec->columns, i));
        key += column->descending ? '-' : '+';
        key += column->name;
    }
    if (keyOut) *keyOut = key;
    const uint32_t flag = spec->kind == kIndexUnique ? 1 : spec->kind == kIndexPrimary ? 2 : 0;
    const auto keyLength = static_cast<uint32_t>(key.size() + 1);
    TamSession* session = sessionOf(stmt);
    TamCursor* index = nullptr;
    int32_t rc = TamCreateIndex(session, path, spec->name, flag, keyLength, &index);
    if (rc >= 0) {
        TamIndexColumn description{flag, keyLength, 20, 0, 0};
        uint32_t out = 0;
        rc = TamAddIndexColumn(session, index, key.c_str(), &description, 0, 0, &out);
        int32_t closed = index ? TamCloseCursor(session, index) : 0;
        if (rc >= 0 && closed < 0) rc = closed;
    }
    if (rc >= 0) return 0;
    if (rc == kDrmNotSupported) {
        rcStmtPostError(stmt, kMsgGeneralError, kDrmNotSupported,
                        textOf(kTxtIndexKind, "").c_str());
        return -1;
    }
    return postCode(stmt, rc);
}

}  // namespace

int16_t rcDdlCreateIndexExec(Statement* stmt) {
    auto* spec = static_cast<IndexDefinition*>(stmt->indexState);
    if (!spec) return postCode(stmt, kDrmNoSuchTable);
    int16_t result = rcDdlCreateIndex(stmt, spec, firstTablePath(stmt));
    rcTblCloseAll(stmt);
    return result;
}

// ---- DROP INDEX ----

int16_t rcDdlDropIndexPrep(Statement* stmt) {
    ParseNode* node = below(stmt->parseRoot, kSymIndexName);
    ParseNode* tableName = below(node, kSymTableName);
    ParseNode* indexName = tableName ? tableName->next : nullptr;
    while (indexName && indexName->kind != kTokIdentifier) indexName = indexName->next;
    auto* state =
        static_cast<DropIndexState*>(rcPoolAlloc(stmt->queryPool, sizeof(DropIndexState)));
    if (!state) return noMemory(stmt);
    copyName(state->name, indexName ? indexName->text : "");
    stmt->indexState = state;
    stmt->dmlCursor = nullptr;

    TamCursor* cursor = nullptr;
    if (openIndexTable(stmt, tableName, &cursor) != 0) return -1;
    TamSession* session = sessionOf(stmt);
    TamIndexListDesc indexes{};
    int32_t rc = TamOpenIndexList(session, cursor, state->name, &indexes, kTamIndexListDescSize);
    if (rc == 0) {
        rc = listHasIndex(session, indexes, state->name, withCase(stmt));
        if (indexes.pin) TamCloseCursor(session, indexes.pin);
        if (rc == 1) {
            stmt->dmlCursor = cursor;
            return 0;
        }
        if (rc == 0) rc = kDrmNoMoreItems;
    }
    if (rc == kDrmNoMoreItems)
        rcStmtAddError(stmt, kMsgNoSuchIndex, 0, nullptr);
    else
        postCode(stmt, rc);
    rcTblCloseAll(stmt);
    return -1;
}

int16_t rcDdlDropIndexExec(Statement* stmt) {
    auto* state = static_cast<DropIndexState*>(stmt->indexState);
    if (!stmt->dmlCursor || !state) return postCode(stmt, kDrmNoSuchTable);
    int32_t rc = TamDropIndex(sessionOf(stmt), firstTablePath(stmt), state->name);
    if (rc < 0) return postCode(stmt, rc);
    rcTblCloseAll(stmt);
    stmt->dmlCursor = nullptr;
    return 0;
}

// ---- CREATE TABLE ----

namespace {

uint16_t numberBelow(ParseNode* node, uint16_t kind, bool* given) {
    ParseNode* n = below(node, kind);
    *given = n != nullptr;
    return n ? static_cast<uint16_t>(std::strtoul(leafText(n), nullptr, 10)) : 0;
}

int16_t rcDdlColumnDef(Statement* stmt, ParseNode* colDef) {
    ParseNode* colId = below(colDef, kSymColId);
    const char* name = leafText(colId);
    Connection* con = stmt->connection;
    const size_t maxName = con && con->maxColumnNameLength
                               ? std::min<size_t>(con->maxColumnNameLength, kNameMax)
                               : kNameMax;
    if (std::strlen(name) > maxName) return postText(stmt, kTxtNameTooLong, name);
    ParseNode* dataType = below(colDef, kSymDataType);
    CreateColumnDef def{};
    copyName(def.name, name);
    if (rcTypeByName(con, leafText(dataType), &def.sqlType) != 0)
        return postText(stmt, kTxtBadType, name);

    bool hasLength = false, hasPrecision = false, hasScale = false;
    uint16_t length = numberBelow(dataType, kSymLength, &hasLength);
    uint16_t precision = numberBelow(dataType, kSymPrecision, &hasPrecision);
    uint16_t scale = numberBelow(dataType, kSymScale, &hasScale);
    const int16_t t = def.sqlType;
    const bool params = rcTypeHasParams(stmt, t);
    if (t == SQL_BINARY || t == SQL_CHAR ||
        ((t == SQL_VARCHAR || t == SQL_LONGVARCHAR) && params)) {
        if (!hasLength) return postText(stmt, kTxtNeedsLength, name);
        if (length > rcTypeGetLength(stmt, t))
            return postText(stmt, kTxtLengthTooBig, name, kMsgSyntax);
        if (length == 0) return postText(stmt, kTxtZeroWidth, name);
        def.length = length;
    } else if (t == SQL_DECIMAL && params) {
        if (!hasPrecision) return postText(stmt, kTxtNeedsPrecision, name);
        if (precision < 1 || precision > rcTypeGetPrecision(stmt, t))
            return postText(stmt, kTxtPrecision, name);
        if (rcTypeHasScaleParam(stmt, t)) {
            if (!hasScale) return postText(stmt, kTxtNeedsPrecision, name);
            if (scale > rcTypeGetMaxScale(stmt, t) || scale > precision)
                return postText(stmt, kTxtScale, name, kMsgBadScale);
        } else {
            scale = 0;
        }
        def.precision = precision;
        def.scale = scale;
        def.length = precision;
    } else {
        if (hasLength || hasPrecision) return postText(stmt, kTxtNoLength, name);
        int16_t engineType = 0;
        uint32_t size = 0;
        rcTypeMap(stmt, t, &engineType);
        rcTypeStorageSizeEx(con, engineType, &size);
        def.length = static_cast<uint16_t>(size);
    }

    def.flags = kColumnNullable;
    ParseNode* constraint = below(colDef, kSymColConDef);
    if (constraint) {
        if (!(constraint->child && constraint->child->kind == kTokNot) ||
            !stmt->storage.nonNullableColumns)
            return postText(stmt, kTxtNoConstraint, name);
        def.flags = 0;
    }
    if (rcListAppend(stmt->dmlColumns, &def) != kListOk) return noMemory(stmt);
    return 0;
}

int16_t rcDdlTableConstraints(Statement* stmt, const char* tableName) {
    ParseNode* list = below(stmt->parseRoot, kSymColElementList);
    uint32_t count = 0;
    for (ParseNode* con = nextElement(list, nullptr, kSymTableConDef); con;
         con = nextElement(list, con, kSymTableConDef), ++count) {
        IndexDefinition spec{};
        spec.columns = rcListCreate(3, sizeof(IndexKeyColumn), 1, stmt->queryPool);
        if (!spec.columns) return noMemory(stmt);
        const uint16_t kind = con->child ? con->child->kind : 0;
        spec.kind = kind == kSymCTPrimaryKey ? kIndexPrimary
                    : kind == kSymCTUnique   ? kIndexUnique
                                             : kIndexOther;
        std::string name = tableName;
        if (count) name += std::to_string(count);
        copyName(spec.name, name.c_str());
        ParseNode* ids = con->child;
        for (ParseNode* id = PrsFindNode(ids, kSymColId, nullptr, 0); id;
             id = PrsFindNode(ids, kSymColId, id, 1))
            if (appendKeyColumn(stmt, spec.columns, isDescending(id), leafText(id)) != 0) return -1;
        if (!stmt->createTableState) {
            stmt->createTableState = rcListCreate(3, sizeof(IndexDefinition), 0, stmt->queryPool);
            if (!stmt->createTableState) return noMemory(stmt);
        }
        if (rcListAppend(static_cast<List*>(stmt->createTableState), &spec) != kListOk)
            return noMemory(stmt);
    }
    return 0;
}

// The parsed name of CREATE or DROP TABLE: the statement's first table reference.
TableRefInfo* tableOf(Statement* stmt) {
    return rcListCount(stmt->tableRefs) ? static_cast<TableRefInfo*>(rcListAt(stmt->tableRefs, 0))
                                        : nullptr;
}

}  // namespace

int16_t rcDdlCreateTablePrep(Statement* stmt) {
    stmt->createTableState = nullptr;
    ParseNode* tableNode = below(stmt->parseRoot, kSymTableName);
    auto* table = static_cast<TableRefInfo*>(rcPoolAlloc(stmt->queryPool, sizeof(TableRefInfo)));
    if (!table) return noMemory(stmt);
    std::memset(table, 0, sizeof *table);
    if (rcTblParseName(stmt, table, tableNode) != 0) return -1;
    if (stmt->dmlColumns) rcListDestroy(stmt->dmlColumns);
    stmt->dmlColumns = rcListCreate(3, sizeof(CreateColumnDef), 1, 0);
    if (!stmt->dmlColumns) return noMemory(stmt);
    if (rcTblNameNotDevice(stmt, table->tableName) == 0) {
        rcStmtAddError(stmt, kMsgInvalidName, 0, nullptr);
        return -1;
    }
    const std::string name = storageName(stmt, *table);
    TamSession* session = sessionOf(stmt);
    TamCursor* probe = nullptr;
    int32_t rc =
        TamOpenCursor(session, nullptr, table->path, name.c_str(), 0, 0, kOpenProbe, &probe);
    if (rc == 0) {
        TamCloseCursor(session, probe);
        rcStmtAddError(stmt, kMsgTableExists, 0, nullptr);
        return -1;
    }
    if (rc != kDrmNoSuchTable) return postCode(stmt, rc);

    ParseNode* list = below(stmt->parseRoot, kSymColElementList);
    for (ParseNode* def = nextElement(list, nullptr, kSymColDef); def;
         def = nextElement(list, def, kSymColDef)) {
        if (stmt->engine.maxColumns && rcListCount(stmt->dmlColumns) >= stmt->engine.maxColumns)
            return postCode(stmt, kDrmTooManyColumns);
        if (rcDdlColumnDef(stmt, def) != 0) return -1;
    }
    if (rcDdlTableConstraints(stmt, table->tableName) != 0) return -1;
    if (rcListAppend(stmt->tableRefs, table) != kListOk) return noMemory(stmt);
    return 0;
}

int16_t rcDdlCreateTableExec(Statement* stmt) {
    TableRefInfo* table = tableOf(stmt);
    if (!table) return postCode(stmt, kDrmNoSuchTable);
    std::string name = storageName(stmt, *table);
    if (!(stmt->storage.flags & kDrmFlagCaseTables) && (stmt->storage.flags & kDrmFlagUpperNames))
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    TamSession* session = sessionOf(stmt);
    IsamCursor* made = nullptr;
    int32_t rc =
        TamCreateTable(session, nullptr, name.c_str(), reinterpret_cast<uintptr_t>(table->path), 10,
                       20, reinterpret_cast<uintptr_t>(&made));
    if (rc < 0) {
        postText(stmt, kTxtCreateTable, name.c_str());
        return postCode(stmt, rc);
    }
    TamCursor* cursor = nullptr;
    if ((rc = TamWrapCursor(session, made, nullptr, &cursor)) < 0) {
        TamDropTable(session, nullptr, name.c_str());
        return postCode(stmt, rc);
    }
    int16_t result = 0;
    for (uint32_t i = 0; i < rcListCount(stmt->dmlColumns) && result == 0; ++i) {
        auto* def = static_cast<const CreateColumnDef*>(rcListAt(stmt->dmlColumns, i));
        int16_t engineType = 0;
        int32_t drmType = 0;
        rcTypeMap(stmt, def->sqlType, &engineType);
        rcTypeToDrmType(stmt, engineType, &drmType);
        TamIndexColumn spec{static_cast<uint32_t>(drmType), def->length, def->precision, def->scale,
                            (def->flags & kColumnNullable) ? 0u : kColumnNotNull};
        uint32_t out = 0;
        rc = TamAddIndexColumn(session, cursor, def->name, &spec, 0, 0, &out);
        if (rc < 0) {
            std::string text = textOf(kTxtAddColumn, def->name);
            if (rc == kDrmRecordTooBig) text += " " + textOf(kTxtRecordSize, nullptr);
            result = postCode(stmt, rc, text.c_str());
        }
    }
    auto* constraints = static_cast<List*>(stmt->createTableState);
    for (uint32_t i = 0; result == 0 && i < rcListCount(constraints); ++i)
        result = rcDdlCreateIndex(stmt, static_cast<IndexDefinition*>(rcListAt(constraints, i)),
                                  table->path);
    if ((rc = TamCloseCursor(session, cursor)) < 0 && result == 0) result = postCode(stmt, rc);
    if (result != 0) TamDropTable(session, nullptr, name.c_str());
    return result;
}

// ---- DROP TABLE ----

int16_t rcDdlDropTableExec(Statement* stmt) {
    TableRefInfo* table = tableOf(stmt);
    if (!table) return postCode(stmt, kDrmNoSuchTable);
    const std::string name = storageName(stmt, *table);
    rcTblCloseAll(stmt);
    rcTblReleaseAll(stmt, 1);
    int32_t rc = TamDropTable(sessionOf(stmt), nullptr, name.c_str());
    return rc < 0 ? postCode(stmt, rc) : 0;
}

// ---- The index check ----

int16_t rcDdlCheckIndex(Statement* stmt, const char* tableName, const char* indexName) {
    if (!stmt || !tableName || !indexName) return -1;
    std::string text = "Select * from " + quoted(tableName);
    long tableRows = 0;
    if (countRows(stmt, text, &tableRows) != 0) return -1;

    // A cursor of the check's own: the statement whose plan is running keeps its tables.
    TamSession* session = sessionOf(stmt);
    TamCursor* cursor = nullptr;
    if (int32_t rc = TamOpenCursor(session, nullptr, "", tableName, 0, 0, kOpenCheck, &cursor);
        rc < 0)
        return postCode(stmt, rc);
    TamIndexListDesc list{};
    int32_t rc = TamOpenIndexList(session, cursor, indexName, &list, kTamIndexListDescSize);
    int16_t result = 0;
    if (rc < 0) {
        result = postCode(stmt, rc);
    } else {
        std::string order;
        for (rc = TamFetch(session, list.pin, kTamFetchFirst); rc >= 0;
             rc = TamFetch(session, list.pin, kTamFetchNext)) {
            // Only the rows of this index: a list may hold every index of the table.
            char name[kNameMax + 1] = {}, column[kNameMax + 1] = {};
            if ((rc = readText(session, list.pin, list.name, name, sizeof name)) < 0 ||
                (rc = readText(session, list.pin, list.columnName, column, sizeof column)) < 0)
                break;
            if (namesEqual(name, indexName, withCase(stmt)))
                order += (order.empty() ? "" : ",") + quoted(column);
        }
        if (rc != kDrmNoMoreItems && rc < 0) result = postCode(stmt, rc);
        if (list.pin) TamCloseCursor(session, list.pin);
        long indexRows = 0;
        if (result == 0 && !order.empty() &&
            countRows(stmt, text + " ORDER BY " + order, &indexRows) != 0)
            result = -1;
        if (result == 0 && !order.empty() && indexRows != tableRows) {
            char message[400];
            std::snprintf(message, sizeof message,
                          "Bad index Table %s, Index %s. Index rows: %ld != Tab rows: %ld. Drop "
                          "index and recreate",
                          tableName, indexName, indexRows, tableRows);
            rcStmtPostError(stmt, kMsgGeneralError, 0, message);
            result = -1;
        }
    }
    TamCloseCursor(session, cursor);
    return result;
}
