// The scalar-function evaluator behind the call instructions of expression programs: the
// ODBC string, numeric, date and system functions over the arguments the program pushed.
// Each argument is materialised through the interpreter's reader in the type the function
// needs; the result replaces the first argument on the stack (or is pushed, for a function
// without arguments). Case mapping goes only through the Windows-1252 table, and the current
// date and time come from the one clock of the system, which tests can fix.
#include "values/scalar_functions.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "common/byte_order.h"
#include "common/clock.h"
#include "common/codepage.h"
#include "common/list.h"
#include "common/memory.h"
#include "common/messages.h"
#include "compiler/plan_tree.h"
#include "compiler/statement.h"
#include "executor/temp_tables.h"
#include "odbc/connection.h"
#include "odbc/diagnostics.h"
#include "odbc/string_helpers.h"
#include "sql/table_refs.h"
#include "values/converter.h"
#include "values/date_text.h"
#include "values/dynamic_params.h"
#include "values/expr_run.h"
#include "values/type_lookup.h"
#include "values/type_rules.h"
#include "values/type_table.h"

namespace {

constexpr uint32_t kMsgDivisionByZero = 5118;  // "22012Division by zero."
constexpr uint32_t kMsgIncompatible = 11404;   // "S1000Incompatible types in expression."
constexpr uint32_t kMsgConvertTarget = 11457;  // "S1000Unsupported destination convert type."
constexpr uint32_t kValueArea = 256;           // CONVERT's value and MOD's result area
constexpr uint32_t kTextMinimum = 256;         // a text argument always gets this much room
constexpr uint32_t kScratchMax = 65534;        // rcStmtGrowBuffer adds one, to at most 65535
constexpr uint32_t kMaxJoined = 65500;         // CONCAT's joined length at most
constexpr uint32_t kUserIdArea = 128;          // the user id: at most 127 characters
constexpr size_t kShortText = 256;             // a character result this long is LONGVARCHAR

bool isBinary(int16_t t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// The types a stack entry can hold as a value of its own: the character types, and the fixed
// sizes of a value area.
bool isStorable(int16_t t) {
    switch (t) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_DOUBLE:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_BIT:
        case SQL_TINYINT:
        case kEngineTinyint:
        case SQL_DATE:
        case SQL_TIME:
        case SQL_TIMESTAMP:
        case kEngineCurrency:
        case kEngineNumeric: return true;
        default: return false;
    }
}

void post(Statement* stmt, uint32_t id) { rcStmtAddError(stmt, id, 0, nullptr); }

int16_t ownType(Statement* stmt, const ExprStackEntry& e) {
    int16_t type = 0;
    uint32_t length = 0;
    rcExprEntryShape(stmt, e, &type, &length);
    return type;
}

// Room for a character argument: its length, its NUL, and never less than a short text.
uint32_t textRoom(Statement* stmt, const ExprStackEntry& e) {
    int16_t type = 0;
    uint32_t length = 0;
    rcExprEntryShape(stmt, e, &type, &length);
    return std::min(std::max(length + 1, kTextMinimum), kScratchMax);
}

// The arguments of a call: the top count entries of the stack, the first one deepest.
class CallArgs {
public:
    CallArgs(ExprProgram* p, uint16_t count) : p_(p), count_(count) {}
    bool present() const { return p_->stackDepth >= count_; }
    ExprStackEntry* at(uint16_t i) const { return &p_->stack[p_->stackDepth - count_ + i]; }

private:
    ExprProgram* p_;
    uint16_t count_;
};

// ---- Reading arguments ----

// A character argument into the functions' scratch text; *text points at it. The answer of
// the interpreter's reader: 0, 1 (cut), kExprNull or -1.
int16_t readText(Statement* stmt, ExprProgram* p, ExprStackEntry* e, char** text) {
    if (rcStmtGrowBuffer(stmt, &p->fnScratch, &p->fnScratchCapacity, textRoom(stmt, *e)) < 0)
        return -1;
    uint32_t n = 0;
    int16_t rc = rcExprFetchOperand(stmt, SQL_CHAR, e, p->fnScratch, p->fnScratchCapacity, &n);
    *text = p->fnScratch;
    return rc;
}

int16_t readInteger(Statement* stmt, ExprStackEntry* e, int32_t* value) {
    alignas(8) uint8_t v[kExprValueSize] = {};
    uint32_t n = 0;
    int16_t rc = rcExprFetchOperand(stmt, SQL_INTEGER, e, v, sizeof v, &n);
    *value = rdI32(v);
    return rc;
}

// A count or a position: negative values count as 0.
int16_t readCount(Statement* stmt, ExprStackEntry* e, size_t* value) {
    int32_t n = 0;
    int16_t rc = readInteger(stmt, e, &n);
    *value = n > 0 ? static_cast<size_t>(n) : 0;
    return rc;
}

int16_t readDouble(Statement* stmt, ExprStackEntry* e, double* value) {
    alignas(8) uint8_t v[kExprValueSize] = {};
    uint32_t n = 0;
    int16_t rc = rcExprFetchOperand(stmt, SQL_DOUBLE, e, v, sizeof v, &n);
    *value = rdF64(v);
    return rc;
}

// A date argument read as a timestamp; a cut (of a time of day given too precisely) is
// accepted.
int16_t readStamp(Statement* stmt, ExprStackEntry* e, TimestampValue* value) {
    alignas(8) uint8_t v[kExprValueSize] = {};
    uint32_t n = 0;
    int16_t rc = rcExprFetchOperand(stmt, SQL_TIMESTAMP, e, v, sizeof v, &n);
    if (rc != 0 && rc != 1) return rc;
    *value = rcTimestampLoad(v);
    return 0;
}

// ---- Results ----

// The call's result goes into its first argument's entry and the other arguments' entries
// are dropped (an owned text released), so the stack shrinks by count - 1.
int16_t finish(Statement* stmt, ExprProgram* p, uint16_t count, int16_t type, const void* value) {
    CallArgs args(p, count);
    if (!isStorable(type)) {
        post(stmt, kMsgIncompatible);
        return -1;
    }
    if (rcExprStoreResult(stmt, type, args.at(0), value) < 0) return -1;
    for (uint16_t i = count; i > 1; --i) {
        rcExprReleaseEntry(stmt, &p->stack[p->stackDepth - 1]);
        --p->stackDepth;
    }
    return 0;
}

// A character result is CHAR whatever its length: read afterwards, by the next operator or
// as the expression's value, a text over 255 characters is cut to 255 with 01004, as every
// computed short text is. Only CONCAT makes long texts.
int16_t finishText(Statement* stmt, ExprProgram* p, uint16_t count, const char* text) {
    return finish(stmt, p, count, SQL_CHAR, text);
}

int16_t finishInteger(Statement* stmt, ExprProgram* p, uint16_t count, int64_t value) {
    alignas(8) uint8_t v[kExprValueSize] = {};
    wrI32(v, static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
    return finish(stmt, p, count, SQL_INTEGER, v);
}

// A function without arguments: its result in a new entry on top.
int16_t pushResult(Statement* stmt, ExprProgram* p, int16_t type, const void* value) {
    ExprStackEntry* e = rcExprPushEntry(stmt, p);
    if (!e) return -1;
    if (rcExprStoreResult(stmt, type, e, value) < 0) {
        --p->stackDepth;
        return -1;
    }
    return 0;
}

// ---- String functions ----

int16_t fnLeftRight(Statement* stmt, ExprProgram* p, bool left) {
    CallArgs args(p, 2);
    if (!args.present()) return -1;
    char* s = nullptr;
    size_t n = 0;
    if (int16_t rc = readText(stmt, p, args.at(0), &s)) return rc;
    if (int16_t rc = readCount(stmt, args.at(1), &n)) return rc;
    const size_t length = std::strlen(s);
    n = std::min(n, length);
    if (left)
        s[n] = 0;
    else
        s += length - n;
    return finishText(stmt, p, 2, s);
}

int16_t fnTrim(Statement* stmt, ExprProgram* p, bool leading) {
    CallArgs args(p, 1);
    if (!args.present()) return -1;
    char* s = nullptr;
    if (int16_t rc = readText(stmt, p, args.at(0), &s)) return rc;
    if (leading) {
        while (*s == ' ') ++s;
    } else {
        rcTrimRight(s);  // a text of blanks keeps its first one
    }
    return finishText(stmt, p, 1, s);
}

// The length in characters; a CHAR value's trailing blanks are padding, except the first
// character, which always counts.
int16_t fnLength(Statement* stmt, ExprProgram* p) {
    CallArgs args(p, 1);
    if (!args.present()) return -1;
    char* s = nullptr;
    if (int16_t rc = readText(stmt, p, args.at(0), &s)) return rc;
    if (ownType(stmt, *args.at(0)) == SQL_CHAR) rcTrimRight(s);
    return finishInteger(stmt, p, 1, static_cast<int64_t>(std::strlen(s)));
}

int16_t fnCase(Statement* stmt, ExprProgram* p, bool upper) {
    CallArgs args(p, 1);
    if (!args.present()) return -1;
    char* s = nullptr;
    if (int16_t rc = readText(stmt, p, args.at(0), &s)) return rc;
    if (upper)
        rcCpUpperString(s);
    else
        rcCpLowerString(s);
    return finishText(stmt, p, 1, s);
}

// SUBSTRING(s, start, length): from the start-th character (counted from 1; 0 counts as 1),
// at most length characters. A start past the end gives the empty text.
int16_t fnSubstring(Statement* stmt, ExprProgram* p) {
    CallArgs args(p, 3);
    if (!args.present()) return -1;
    char* s = nullptr;
    size_t start = 0;
    size_t count = 0;
    if (int16_t rc = readText(stmt, p, args.at(0), &s)) return rc;
    if (int16_t rc = readCount(stmt, args.at(1), &start)) return rc;
    if (int16_t rc = readCount(stmt, args.at(2), &count)) return rc;
    const size_t length = std::strlen(s);
    if (start == 0) start = 1;
    if (start > length) return finishText(stmt, p, 3, "");
    s += start - 1;
    s[std::min(count, length - (start - 1))] = 0;
    return finishText(stmt, p, 3, s);
}

// LOCATE(search, s, start): the position (from 1) of the first occurrence of search in s at
// or after the start-th character (0 counts as 1, so the two-argument form searches the
// whole text); 0 when there is none or start lies past the end. An empty search text is
// found where the search starts.
int16_t fnLocate(Statement* stmt, ExprProgram* p) {
    CallArgs args(p, 3);
    if (!args.present()) return -1;
    // The search text gets a buffer of its own length: a cut search text could be found
    // where the whole one is not.
    std::vector<char> search;
    try {
        search.assign(textRoom(stmt, *args.at(0)), '\0');
    } catch (const std::bad_alloc&) {
        post(stmt, kMsgMemoryError);
        return -1;
    }
    uint32_t n = 0;
    if (int16_t rc = rcExprFetchOperand(stmt, SQL_CHAR, args.at(0), search.data(),
                                        static_cast<uint32_t>(search.size()), &n))
        return rc;
    char* s = nullptr;
    size_t start = 0;
    if (int16_t rc = readText(stmt, p, args.at(1), &s)) return rc;
    if (int16_t rc = readCount(stmt, args.at(2), &start)) return rc;
    const std::string_view text(s);
    if (start == 0) start = 1;
    int64_t position = 0;
    if (start <= text.size()) {
        size_t found = text.find(std::string_view(search.data()), start - 1);
        if (found != std::string_view::npos) position = static_cast<int64_t>(found) + 1;
    }
    return finishInteger(stmt, p, 3, position);
}

// CONCAT(a, b): both texts in the functions' scratch, joined at most to 65500 bytes; a text
// cut to that limit keeps the reader's truncation warning. CHAR while the joined length
// (both lengths and a NUL) stays below 256, else LONGVARCHAR.
int16_t fnConcat(Statement* stmt, ExprProgram* p) {
    CallArgs args(p, 2);
    if (!args.present()) return -1;
    int16_t type = 0;
    uint32_t la = 0;
    uint32_t lb = 0;
    rcExprEntryShape(stmt, *args.at(0), &type, &la);
    rcExprEntryShape(stmt, *args.at(1), &type, &lb);
    const uint32_t joined = std::min<uint32_t>(la + lb + 1, kMaxJoined);
    if (rcStmtGrowBuffer(stmt, &p->fnScratch, &p->fnScratchCapacity,
                         std::max(joined, kTextMinimum)) < 0)
        return -1;
    char* text = p->fnScratch;
    uint32_t n = 0;
    int16_t rc = rcExprFetchOperand(stmt, SQL_CHAR, args.at(0), text, joined, &n);
    if (rc != 0 && rc != 1) return rc;
    const auto used = static_cast<uint32_t>(std::strlen(text));
    rc = rcExprFetchOperand(stmt, SQL_CHAR, args.at(1), text + used, joined - used, &n);
    if (rc != 0 && rc != 1) return rc;
    const bool shortText = joined < kShortText && std::strlen(text) < kShortText;
    return finish(stmt, p, 2, shortText ? SQL_CHAR : SQL_LONGVARCHAR, text);
}

// ---- Numeric and conversion functions ----

// MOD(a, b): the remainder of a divided by b with a's sign, in the common type of the two.
int16_t fnMod(Statement* stmt, ExprProgram* p) {
    CallArgs args(p, 2);
    if (!args.present()) return -1;
    double a = 0;
    double b = 0;
    if (int16_t rc = readDouble(stmt, args.at(0), &a)) return rc;
    if (int16_t rc = readDouble(stmt, args.at(1), &b)) return rc;
    if (b == 0.0) {
        post(stmt, kMsgDivisionByZero);
        return -1;
    }
    alignas(8) uint8_t remainder[8] = {};
    wrF64(remainder, std::fmod(a, b));
    const int16_t type = rcTypeCommon(ownType(stmt, *args.at(0)), ownType(stmt, *args.at(1)));
    const bool exact = rcTypeIsDecimal(type) != 0;
    alignas(8) uint8_t value[kValueArea + 1] = {};
    int32_t out = 0;
    uint16_t msg =
        rcCnvConvert(remainder, SQL_DOUBLE, 8, kCnvModeExpression, value, type, kValueArea,
                     exact ? static_cast<int16_t>(stmt->decimalPrecision) : 0,
                     exact ? static_cast<int16_t>(stmt->decimalScale) : 0, &out);
    // Digits of the binary remainder an exact result cannot hold are rounded away silently.
    if (msg != kMsgOk && msg != kMsgDataTruncated) {
        post(stmt, msg);
        return -1;
    }
    return finish(stmt, p, 2, type, value);
}

// Removes the truncation warnings posted since the diagnostics held `from` records. A
// warning merged into a record that was there before is left: it was not posted here.
void dropTruncationWarnings(Statement* stmt, uint32_t from) {
    List* records = stmt->diag.records;
    for (uint32_t i = rcListCount(records); i > from; --i) {
        auto* r = static_cast<rcDiagRecord*>(rcListAt(records, i - 1));
        if (r->messageId != kMsgDataTruncated && r->messageId != kMsgStringRightTruncation)
            continue;
        rcFree(r->text);
        r->text = nullptr;
        rcListDelete(records, i - 1);
    }
}

// CONVERT(x, type): x read in the engine type of the SQL type number. A value cut to fit
// comes without a warning: the cut is what the conversion asked for. Other diagnostics of the
// statement, and other diagnostics of the read, stay.
int16_t fnConvert(Statement* stmt, ExprProgram* p) {
    CallArgs args(p, 2);
    if (!args.present()) return -1;
    int32_t sqlType = 0;
    if (int16_t rc = readInteger(stmt, args.at(1), &sqlType)) return rc;
    int16_t engine = 0;
    if (sqlType < INT16_MIN || sqlType > INT16_MAX ||
        rcTypeMap(stmt, static_cast<int16_t>(sqlType), &engine) != 0 || engine == 0) {
        post(stmt, kMsgDriverNotCapable);
        return -1;
    }
    if (isBinary(engine) || !isStorable(engine)) {
        post(stmt, kMsgConvertTarget);
        return -1;
    }
    const uint32_t before = rcListCount(stmt->diag.records);
    alignas(8) uint8_t value[kValueArea + 1] = {};
    uint32_t n = 0;
    int16_t rc = rcExprFetchOperand(stmt, engine, args.at(0), value, kValueArea, &n);
    if (rc == 1)
        dropTruncationWarnings(stmt, before);
    else if (rc != 0)
        return rc;
    return finish(stmt, p, 2, engine, value);
}

// ---- Date, time and system functions ----

int16_t fnDatePart(Statement* stmt, ExprProgram* p, uint8_t opcode) {
    CallArgs args(p, 1);
    if (!args.present()) return -1;
    TimestampValue t;
    if (int16_t rc = readStamp(stmt, args.at(0), &t)) return rc;
    int64_t part = 0;
    switch (opcode) {
        case kExprOpMonth: part = t.month; break;
        case kExprOpYear: part = t.year; break;
        case kExprOpDayOfMonth: part = t.day; break;
        default: part = rcDayOfWeek(t.year, t.month, t.day); break;
    }
    return finishInteger(stmt, p, 1, part);
}

int16_t fnCurdate(Statement* stmt, ExprProgram* p) {
    alignas(8) uint8_t v[kExprValueSize] = {};
    rcDateStore(v, rcToday());
    return pushResult(stmt, p, SQL_DATE, v);
}

int16_t fnCurtime(Statement* stmt, ExprProgram* p) {
    const std::tm now = rcClockLocal(rcClockNow().seconds);
    TimeValue t;
    t.hour = static_cast<uint16_t>(now.tm_hour);
    t.minute = static_cast<uint16_t>(now.tm_min);
    t.second = static_cast<uint16_t>(std::min(now.tm_sec, 59));  // a leap second reads as :59
    alignas(8) uint8_t v[kExprValueSize] = {};
    rcTimeStore(v, t);
    return pushResult(stmt, p, SQL_TIME, v);
}

int16_t fnUser(Statement* stmt, ExprProgram* p) {
    char user[kUserIdArea] = {};
    uint32_t length = 0;
    if (stmt->connection) rcConGetUserId(stmt->connection, user, sizeof user, &length);
    return pushResult(stmt, p, SQL_CHAR, user);
}

int16_t fnDatabase(Statement* stmt, ExprProgram* p) {
    const char* qualifier = stmt->connection ? rcConGetQualifier(stmt->connection) : nullptr;
    if (!qualifier) qualifier = "";
    return pushResult(stmt, p, std::strlen(qualifier) < kShortText ? SQL_CHAR : SQL_LONGVARCHAR,
                      qualifier);
}

// Floor division, so that the calendar arithmetic holds for years before 0 too.
int floorDiv(int a, int b) {
    int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

// Zeller's congruence: January and February count as months 13 and 14 of the year before;
// h is 0 for Saturday, 1 for Sunday, and Saturday is answered as 7.
int16_t rcDayOfWeek(int year, int month, int day) {
    if (month < 3) {
        month += 12;
        --year;
    }
    const int century = floorDiv(year, 100);
    const int y = year - 100 * century;
    const int h = (month + 1) * 26 / 10 - 2 * century + y / 4 + floorDiv(century, 4) + y + day;
    const int r = h - 7 * floorDiv(h, 7);
    return static_cast<int16_t>(r == 0 ? 7 : r);
}

int16_t rcScalarFnEval(Statement* stmt, ExprProgram* p, const uint8_t* instruction) {
    const uint8_t opcode = instruction[1];
    switch (opcode) {
        case kExprOpLeft: return fnLeftRight(stmt, p, true);
        case kExprOpRight: return fnLeftRight(stmt, p, false);
        case kExprOpLtrim: return fnTrim(stmt, p, true);
        case kExprOpRtrim: return fnTrim(stmt, p, false);
        case kExprOpLength: return fnLength(stmt, p);
        case kExprOpLcase: return fnCase(stmt, p, false);
        case kExprOpUcase: return fnCase(stmt, p, true);
        case kExprOpSubstring: return fnSubstring(stmt, p);
        case kExprOpCurdate: return fnCurdate(stmt, p);
        case kExprOpMonth:
        case kExprOpYear:
        case kExprOpDayOfMonth:
        case kExprOpDayOfWeek: return fnDatePart(stmt, p, opcode);
        case kExprOpUser: return fnUser(stmt, p);
        case kExprOpDatabase: return fnDatabase(stmt, p);
        case kExprOpMod: return fnMod(stmt, p);
        case kExprOpConvert: return fnConvert(stmt, p);
        case kExprOpCurtime: return fnCurtime(stmt, p);
        case kExprOpNull: return kExprNull;
        case kExprOpLocate: return fnLocate(stmt, p);
        case kExprOpConcat: return fnConcat(stmt, p);
        default: return -1;  // no function has this opcode
    }
}
