// A CRM session of one user of a data directory, for the tool's sample loaders: a private
// data source naming the directory (the CRM layer finds a directory only through one), the
// login, one database context, and cursors through which rows are inserted with the Drm entry
// points (prepare, one value per column, write), so that the layer's rules, defaults,
// identifiers and journal apply to every row as they would for the product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IsamSession;
struct IsamDatabase;
struct IsamCursor;

class SampleSession {
public:
    SampleSession() = default;
    SampleSession(const SampleSession&) = delete;
    SampleSession& operator=(const SampleSession&) = delete;
    ~SampleSession();

    // Names the directory in a private odbc.ini (ODBCINI and ODBCSYSINI point at it, so this
    // must run before anything else in the process reads odbc.ini), logs the user in and
    // opens a database context. The password is wiped before it returns. 0, or 1 with a
    // message for the user (never the password).
    int begin(const std::string& directory, const std::string& userId, std::string& password,
              std::string& error);

    // The text of a CRM layer code, with the column or file it names.
    std::string errorText(int code);

    // Batches: the inserts between beginBatch() and endBatch() run in one Btrieve transaction
    // of the session, begun and ended by the CRM layer's own transaction routines, in place of
    // one transaction per row. Every row still passes the layer's checks, rules and defaults
    // and writes its journal records inside the transaction; endBatch(false), or a failed
    // End, leaves none of the batch's rows or journal records. 0 or the layer's code.
    int beginBatch();
    int endBatch(bool commit);

    IsamSession* session() const { return session_; }
    IsamDatabase* database() const { return database_; }
    // The machine database number of the directory's system record.
    uint32_t machineNumber() const;

private:
    std::string configDir_;
    IsamSession* session_ = nullptr;
    IsamDatabase* database_ = nullptr;
    bool inBatch_ = false;
};

// A cursor on one table of a session, for inserts. The column handles are looked up once.
class SampleTable {
public:
    SampleTable(SampleSession& session, const char* table);
    SampleTable(const SampleTable&) = delete;
    SampleTable& operator=(const SampleTable&) = delete;
    ~SampleTable();

    // 0 when the cursor is open, else the failing code.
    int status() const { return status_; }
    IsamCursor* cursor() const { return cursor_; }

    // Starts an insert; the setters store one column's value into it; insert() writes it.
    // Each returns 0 or the CRM layer's code (-1507 for a column the table does not have).
    int prepare();
    int setText(const char* column, const std::string& value);
    int setU16(const char* column, uint16_t value);
    int setDouble(const char* column, double value);
    int insert();

    // Reads a column of the current record, as text (a value of up to 9216 characters) or as
    // a 16-bit number: 0, 1004 for NULL, or a code.
    int getText(const char* column, std::string& value);
    int getU16(const char* column, uint16_t& value);

private:
    uint32_t handleOf(const char* column) const;
    int set(const char* column, const void* value, uint32_t length);

    SampleSession& session_;
    IsamCursor* cursor_ = nullptr;
    int status_ = 0;
    std::vector<std::pair<std::string, uint32_t>> columns_;
};
