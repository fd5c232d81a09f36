// The sample loaders' CRM session: a private data source for the directory, the login and a
// database context, and insert cursors that reach the CRM layer only through its Drm entry
// points.
#include "tools/sample_session.h"

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/byte_order.h"
#include "crm/column_data.h"
#include "crm/database.h"
#include "crm/drm.h"
#include "crm/login.h"
#include "crm/record_access.h"
#include "crm/session.h"

namespace {

// The installer library answers a data source's keys from a cache of earlier reads, whatever
// file ODBCINI names now: every session of the process takes a name of its own.
std::string dataSourceName() {
    // The counter lives as long as the process, so two sessions never share a name: in process
    // 4321 they are PlrDataSample4321_1 and PlrDataSample4321_2.
    static int sessions = 0;
    return "PlrDataSample" + std::to_string(::getpid()) + "_" + std::to_string(++sessions);
}
constexpr uint16_t kOpBeginTransaction = 1919;
// The longest text getText delivers whole: the longest in-record text of the notes.
constexpr uint32_t kTextReadMax = 9217;

}  // namespace

// Undoes begin in reverse: the open batch is aborted while the database is still open, then the
// database closes, then the session ends, and the folder with odbc.ini goes last. Each step tests
// its own member, so a begin that stopped halfway is cleaned up too. The error_code form keeps
// remove_all from throwing file system errors out of a destructor.
SampleSession::~SampleSession() {
    if (inBatch_) endBatch(false);
    if (database_) DrmCloseTable(session_, database_);
    if (session_) DrmEndSession(session_);
    std::error_code ec;
    if (!configDir_.empty()) std::filesystem::remove_all(configDir_, ec);
}

// Checks the directory, writes the private odbc.ini, logs in and opens the database. A failure
// returns 1 with error set and leaves whatever was already made to the destructor. The password is
// wiped on every return.
int SampleSession::begin(const std::string& directoryIn, const std::string& userId,
                         std::string& password, std::string& error) {
    // Trailing slashes go, so "data//" becomes "data"; the size test keeps "/" itself from
    // becoming empty.
    std::string directory = directoryIn;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec)) {
        explicit_bzero(password.data(), password.size());
        password.clear();
        error = directory + " does not exist or is not a directory";
        return 1;
    }
    std::string absolute = std::filesystem::absolute(directory, ec).string();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plrdataXXXXXX";
    const std::string source = dataSourceName();
    // mkdtemp replaces the six X in pattern with a unique suffix and creates the folder for this
    // user only. It is not tried when the absolute path could not be formed.
    bool made = !ec && ::mkdtemp(pattern.data()) != nullptr;
    if (made) {
        // Stored before the file is written, so that the destructor removes the folder even if
        // writing fails.
        configDir_ = pattern;
        std::ofstream ini(configDir_ + "/odbc.ini");
        ini << "[" << source << "]\nDataDirectory=" << absolute << "/\n";
        // The file must be complete on disk before the login looks up the data source; flushing
        // also brings a write error to light here.
        made = static_cast<bool>(ini.flush());
        ::setenv("ODBCINI", (configDir_ + "/odbc.ini").c_str(), 1);
        ::setenv("ODBCSYSINI", configDir_.c_str(), 1);
    }
    // Without a configuration there is no login and rc is 0; both cases then pass through the wipe
    // below before any return.
    int rc =
        made ? DrmBeginSession(&session_, userId.c_str(), password.c_str(), source.c_str()) : 0;
    explicit_bzero(password.data(), password.size());
    password.clear();
    if (!made) {
        error = "cannot make a private configuration folder";
        return 1;
    }
    if (rc != 0) {
        // Makes errorText fall back to the global session and keeps the destructor from ending a
        // session that never began.
        session_ = nullptr;
        error = "cannot log in as " + userId + ": " + errorText(rc);
        return 1;
    }
    // The empty table name opens the database context itself, which the cursors, the transactions
    // and machineNumber use.
    rc = DrmOpenTable(session_, "", &database_, 0);
    if (rc != 0) {
        database_ = nullptr;
        error = "cannot open the data directory " + directory + ": " + errorText(rc);
        return 1;
    }
    return 0;
}

// Known login and access codes get fixed texts. Only codes from -4999 to -4000 are looked up in
// the layer; -1601, for example, gives "storage code -1601". A lookup that fails or yields nothing
// falls back to the number too.
std::string SampleSession::errorText(int code) {
    if (code == kLoginUnknownUser) return "unknown user";
    if (code == kLoginBadPassword) return "wrong password";
    if (code == kDatabaseAccessDenied) return "the user may not change this table";
    if (code == kDatabaseNoSuchTable) return "no such table";
    char text[512] = {};
    uint32_t length = 0;
    IsamSession* s = session_ ? session_ : DrmGlobalSession();
    std::string number = "storage code " + std::to_string(code);
    if (code > -4000 || code < -4999) return number;
    if (DrmGetErrorText(s, code, text, sizeof text, &length) < 0 || text[0] == '\0') return number;
    // The layer's texts start with a blank when they name a column or file.
    const char* t = text;
    while (*t == ' ') ++t;
    return std::string(t) + " (" + number + ")";
}

// Batches do not nest: a second call before endBatch is refused. The flag is cleared only after
// the transaction has begun, so a failed start leaves the one-transaction-per-row mode in force.
int SampleSession::beginBatch() {
    if (!database_ || inBatch_) return kDatabaseInvalid;
    int rc = BtrvOpNoPosition(database_, kOpBeginTransaction);
    if (rc != 0) return rc;
    // The write path begins a transaction of its own for every row while the flag is on.
    session_->transactionFlag = 0;
    inBatch_ = true;
    return 0;
}

int SampleSession::endBatch(bool commit) {
    if (!inBatch_) return kDatabaseInvalid;
    // Cleared before the transaction ends, so that the destructor does not abort it again even
    // when the commit fails. The result of an abort is dropped and 0 returned.
    inBatch_ = false;
    session_->transactionFlag = 1;
    if (commit) return TransactionEnd(database_);
    TransactionAbort(database_);
    return 0;
}

uint32_t SampleSession::machineNumber() const { return database_ ? database_->machineDbNumber : 0; }

// A failed open is kept in status_ with a null cursor, so callers must check status() before they
// use the table. On success the column handles are collected once, for handleOf to search by name.
SampleTable::SampleTable(SampleSession& session, const char* table) : session_(session) {
    status_ = DrmOpenCursor(session.session(), session.database(), table, nullptr, 0, &cursor_);
    if (status_ != 0) {
        cursor_ = nullptr;
        return;
    }
    for (uint16_t n = 0; n < cursor_->rowCount; ++n) {
        const IsamColumn* column = CursorColumn(cursor_, n);
        if (column) columns_.emplace_back(column->name, ColumnHandleOf(column));
    }
}

SampleTable::~SampleTable() {
    if (cursor_) DrmCloseCursor(session_.session(), cursor_);
}

// 0 means "not found", which the setters and getters turn into kDataNoColumn without calling the
// layer.
uint32_t SampleTable::handleOf(const char* column) const {
    for (const auto& [name, handle] : columns_)
        if (name == column) return handle;
    return 0;
}

int SampleTable::prepare() { return DrmPrepareUpdate(session_.session(), cursor_, 0); }

int SampleTable::set(const char* column, const void* value, uint32_t length) {
    uint32_t handle = handleOf(column);
    if (handle == 0) return kDataNoColumn;
    return DrmSetData(session_.session(), cursor_, handle, value, length, 0, 0);
}

// The length is the text's size in bytes, without a terminating null.
int SampleTable::setText(const char* column, const std::string& value) {
    return set(column, value.data(), static_cast<uint32_t>(value.size()));
}

int SampleTable::setU16(const char* column, uint16_t value) {
    uint8_t v[2];
    wrU16(v, value);
    return set(column, v, sizeof v);
}

int SampleTable::setDouble(const char* column, double value) {
    uint8_t v[8];
    wrF64(v, value);
    return set(column, v, sizeof v);
}

int SampleTable::insert() { return DrmUpdate(session_.session(), cursor_); }

int SampleTable::getText(const char* column, std::string& value) {
    value.clear();
    uint32_t handle = handleOf(column);
    if (handle == 0) return kDataNoColumn;
    std::vector<uint8_t> buffer(kTextReadMax);
    uint32_t length = 0;
    int rc = DrmGetData(session_.session(), cursor_, handle, buffer.data(),
                        static_cast<uint32_t>(buffer.size()), &length, nullptr);
    // Truncated text is still delivered, at most 9216 bytes of it, and rc tells the caller that it
    // was cut. Trailing null bytes are then removed, so that the result compares equal to a plain
    // string such as a client id.
    if (rc == 0 || rc == kDataTruncated)
        value.assign(reinterpret_cast<const char*>(buffer.data()),
                     std::min<size_t>(length, buffer.size() - 1));
    while (!value.empty() && value.back() == '\0') value.pop_back();
    return rc;
}

int SampleTable::getU16(const char* column, uint16_t& value) {
    value = 0;
    uint32_t handle = handleOf(column);
    if (handle == 0) return kDataNoColumn;
    uint8_t v[2] = {};
    uint32_t length = 0;
    int rc = DrmGetData(session_.session(), cursor_, handle, v, sizeof v, &length, nullptr);
    // On any failure value stays 0, so a caller must look at rc to tell that from a stored 0.
    if (rc == 0) value = rdU16(v);
    return rc;
}
