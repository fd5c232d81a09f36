// The table reference, from the records of the built-in dictionary.
#include "tools/table_reference.h"

#include <map>
#include <string_view>
#include <vector>

#include "crm/database.h"
#include "crm/dictionary.h"

namespace {

// The SQL type SQLColumns reports for a column type of the dictionary, and the length it shows
// for texts ("-" for numbers, whose precision follows from the type).
std::string sqlType(const DictRecord* c) {
    switch (DictColumnType(c)) {
        case kDrmTinyInt: return "TINYINT";
        case kDrmSmallInt: return "SMALLINT";
        case kDrmInteger: return "INTEGER";
        case kDrmFloat: return "FLOAT";
        case kDrmChar: return "CHAR";
        case kDrmLongChar: return "LONGCHAR";
        case kDrmDate: return "VARCHAR (DATE with TrueDate)";
        case kDrmTime: return "VARCHAR";
        case kDrmVarChar: return "VARCHAR";
        default: return "type " + std::to_string(DictColumnType(c));
    }
}

std::string sqlLength(const DictRecord* c) {
    switch (DictColumnType(c)) {
        case kDrmChar:
        case kDrmLongChar:
        case kDrmVarChar: return std::to_string(DictColumnLength(c));
        case kDrmDate: return "10";
        case kDrmTime: return "11";
        default: return "-";
    }
}

// What an INSERT does with the column: needs a value (NULL not allowed, no default), may give
// one, or may not name it.
std::string_view insertUse(const DictRecord* c) {
    uint8_t flags = DictColumnFlags(c);
    if (!(flags & kDictColumnInsertable)) return "no";
    if ((flags & kDictColumnNotNull) && DictColumnDefaultKind(c) == 0) return "**needed**";
    return DictColumnDefaultKind(c) != 0 ? "yes (default)" : "yes";
}

std::string columnNotes(const DictRecord* c) {
    std::string notes;
    auto add = [&notes](std::string_view note) {
        if (!notes.empty()) notes += "; ";
        notes += note;
    };
    uint8_t flags = DictColumnFlags(c);
    if (flags & kDictColumnUpperCase) add("upper-cased");
    if (flags & kDictColumnGroupOnly) add("group mode only");
    if (DictColumnType(c) == kDrmDate) add("text YYYY/MM/DD");
    if (DictColumnType(c) == kDrmTime) add("text HH:MM:SS:hh");
    if (DictColumnName(c) == "Mr/Ms") add("`Mr_Ms` with Mr_Ms=TRUE");
    return notes;
}

std::string changes(uint8_t tableFlags) {
    if (tableFlags & kDictTableReadOnly) return "read only";
    std::string what = tableFlags & kDictTableNoWrite ? "" : "INSERT, UPDATE";
    if (!(tableFlags & kDictTableNoDelete)) what += what.empty() ? "DELETE" : ", DELETE";
    return what.empty() ? "none" : what;
}

// The column records of a table in column order; the combined user-field tables hold only
// their first two in the dictionary, the others come from the data directory's categories.
std::vector<const DictRecord*> columnsOf(uint16_t table) {
    std::vector<const DictRecord*> columns;
    const DictionaryView& view = DictView();
    int16_t count = TableColumnCount(true, table);
    if (table == view.tableBefore || table == view.lastTable) count = count < 2 ? count : 2;
    for (int16_t n = 0; n < count; ++n) {
        const DictRecord* c = DictFindColumn(table, static_cast<uint16_t>(n));
        if (c && c != view.base && DictRecordKind(c) == kDictKindColumn) columns.push_back(c);
    }
    return columns;
}

std::string keyColumns(uint16_t table, const DictRecord* key) {
    std::string names;
    for (unsigned i = 0; i < DictKeySegmentCount(key) && i < kDictMaxSegments; ++i) {
        const DictRecord* c = DictFindColumn(table, DictKeySegment(key, i));
        if (!names.empty()) names += ", ";
        if (c && c != DictView().base && DictRecordKind(c) == kDictKindColumn)
            names += DictColumnName(c);
        else
            names += "column " + std::to_string(DictKeySegment(key, i));
    }
    return names;
}

std::string_view keyKind(const DictRecord* key) {
    uint8_t flags = DictKeyFlags(key);
    if (flags & kDictKeyPrimary) return "primary, unique";
    return flags & kDictKeyUnique ? "unique" : "duplicates allowed";
}

void printTable(std::ostream& out, const DictRecord* t) {
    const uint16_t table = DictTableNumber(t);
    const DictionaryView& view = DictView();
    const DictRecord* file = DictFileRecord(DictTableFile(t));
    out << "\n## " << DictTableName(t) << "\n\n";
    out << "File " << (file ? DictFileName(file) : "?")
        << ". Changes: " << changes(DictTableFlags(t)) << ".";
    if (table == view.tableBefore || table == view.lastTable)
        out << " After the columns below, one column for each user-defined field of "
            << (table == view.lastTable ? "clients" : "opportunities")
            << " that the data directory defines.";
    out << "\n\n| column | SQL type | length | INSERT | UPDATE | notes |\n"
           "|---|---|---:|---|---|---|\n";
    for (const DictRecord* c : columnsOf(table)) {
        out << "| " << DictColumnName(c) << " | " << sqlType(c) << " | " << sqlLength(c) << " | "
            << insertUse(c) << " | " << ((DictColumnFlags(c) & kDictColumnUpdatable) ? "yes" : "no")
            << " | " << columnNotes(c) << " |\n";
    }
    bool first = true;
    for (uint16_t k = 0; k < view.keyCount; ++k) {
        const DictRecord* key = &view.keys[k];
        if (DictKeyTable(key) != table) continue;
        if (first) out << "\n| index | kind | columns |\n|---:|---|---|\n";
        first = false;
        out << "| " << DictKeyIndex(key) << " | " << keyKind(key) << " | " << keyColumns(table, key)
            << " |\n";
    }
}

}  // namespace

int TableReferencePrint(std::ostream& out, std::string& error) {
    int rc = DictionaryLoad();
    if (rc != 0) {
        error = "the built-in dictionary does not load (" + std::to_string(rc) + ")";
        return rc;
    }
    const DictionaryView& view = DictView();
    // The tables SQL reaches: those with columns, in a file that is not reserved.
    std::vector<const DictRecord*> tables;
    std::map<std::string, std::vector<std::string_view>> byFile;
    for (uint16_t n = 0; n <= view.lastTable; ++n) {
        const DictRecord* t = DictTableRecord(n);
        if (!t || columnsOf(n).empty()) continue;
        const DictRecord* file = DictFileRecord(DictTableFile(t));
        if (!file || (DictFileFlags(file) & kDictFileReserved)) continue;
        tables.push_back(t);
        byFile[std::string(DictFileName(file))].push_back(DictTableName(t));
    }

    out << "# Table reference\n\n"
           "Generated by `plrdata tables` from the driver's built-in dictionary: do not edit, "
           "run `plrdata tables > docs/tables.md` instead.\n\n"
           "SQL names compare without case. SQL type and length are those SQLColumns reports "
           "(the length of a text in characters). INSERT: **needed** means that an INSERT "
           "without a value for the column is refused; \"yes (default)\" that the column gets "
           "a default when the INSERT gives none; \"no\" that the INSERT may not name it (the "
           "CRM layer fills it). UPDATE \"no\": the column cannot be changed. The indexes are "
           "the keys SQLStatistics lists; the storage layer names no primary key, so "
           "SQLPrimaryKeys is refused. Columns marked \"group mode only\" exist only when the "
           "product runs in group mode. The user-defined category tables (named `U_...`, "
           "`V_...` or `X_...`) depend on the data directory and are not listed here.\n\n"
           "## Files\n\n"
           "Tables in one product file share its records: a scan of one reads the records of "
           "all.\n\n| file | tables |\n|---|---|\n";
    for (const auto& [file, names] : byFile) {
        out << "| " << file << " | ";
        for (size_t i = 0; i < names.size(); ++i) out << (i ? ", " : "") << names[i];
        out << " |\n";
    }
    for (const DictRecord* t : tables) printTable(out, t);
    DictionaryFree();
    return 0;
}
