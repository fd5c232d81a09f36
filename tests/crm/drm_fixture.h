// Support of the tests that reach the CRM layer through its DRM entry points: sessions on data
// directories made by the tool, a database context, cursors, and the insert of a Company row.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "crm/column_data.h"
#include "crm/database.h"
#include "crm/dictionary.h"
#include "crm/drm.h"
#include "tests/crm/crm_test_env.h"

class DrmFixture : public CrmTestEnv {
protected:
    // Logs in to a new data source on the directory: the session, or nullptr.
    IsamSession* login(const std::string& dir, const char* user, const char* password,
                       const std::string& options = "") {
        std::string source = "Drm" + std::to_string(++sources_);
        dataSource(source, "DataDirectory=" + dir + "\n" + options);
        IsamSession* s = nullptr;
        EXPECT_EQ(DrmBeginSession(&s, user, password, source.c_str()), 0) << user;
        return s;
    }
    static IsamDatabase* table(IsamSession* s) {
        IsamDatabase* db = nullptr;
        EXPECT_EQ(DrmOpenTable(s, "", &db, 0), 0);
        return db;
    }
    static IsamCursor* cursor(IsamSession* s, IsamDatabase* db, const char* name) {
        IsamCursor* c = nullptr;
        EXPECT_EQ(DrmOpenCursor(s, db, name, nullptr, 0, &c), 0) << name;
        return c;
    }
    // The handle of the cursor's column of that name (0 when none).
    static uint32_t column(const IsamCursor* c, const char* name) {
        for (uint16_t n = 0; n < c->rowCount; ++n) {
            const IsamColumn* col = CursorColumn(c, n);
            if (col && std::string(col->name) == name) return ColumnHandleOf(col);
        }
        ADD_FAILURE() << name;
        return 0;
    }
    static int setText(IsamSession* s, IsamCursor* c, const char* name, const std::string& v) {
        return DrmSetData(s, c, column(c, name), v.data(), static_cast<uint32_t>(v.size()), 0, 0);
    }
    static std::string getText(IsamSession* s, IsamCursor* c, const char* name, int* rc = nullptr) {
        char buffer[300] = {};
        uint32_t out = 0;
        int r = DrmGetData(s, c, column(c, name), reinterpret_cast<uint8_t*>(buffer), sizeof buffer,
                           &out, nullptr);
        if (rc) *rc = r;
        return r == 0 ? std::string(buffer, out) : std::string();
    }
    // Inserts a Company row owned by the owner with that name, with an id of its own: the
    // insert's result.
    static int insertCompany(IsamSession* s, IsamCursor* c, const std::string& name,
                             const std::string& owner, uint16_t privateFlag = 0) {
        static int serial = 0;
        char id[32];
        std::snprintf(id, sizeof id, "2405016%04d0000000077C", ++serial);
        int rc = DrmPrepareUpdate(s, c, 0);
        if (rc) return rc;
        if ((rc = setText(s, c, "Company_Name", name))) return rc;
        if ((rc = setText(s, c, "Owner_Id", owner))) return rc;
        if ((rc = setText(s, c, "Client_Id", id))) return rc;
        if (privateFlag) {
            uint8_t v[2] = {};
            wrU16(v, privateFlag);
            if ((rc = DrmSetData(s, c, column(c, "Private"), v, 2, 0, 0))) return rc;
        }
        return DrmUpdate(s, c);
    }
    // The rows of a table through fetch first and next, by the text of one column.
    static std::vector<std::string> rows(IsamSession* s, IsamCursor* c, const char* name) {
        std::vector<std::string> out;
        for (int rc = DrmFetch(s, c, 0); rc == 0; rc = DrmFetch(s, c, 1))
            out.push_back(getText(s, c, name));
        return out;
    }
};

inline const std::string kDrmUsers =
    "system multiuser=1 machine=77 journal=1\n"
    "user KLOVUD password=master rights=0x30f,15,15,15,15,15,15,15,15 private=0\n"
    "user ANNA password=anna rights=0x10f,15,15,15,15,15,15,15,15 private=1\n"
    "user VERA password=vera rights=0x30f,15,15,15,15,15,15,15,15 private=0\n";
