// A list of one storage procedure put in place of a connection's own for a test; the
// connection gets its list back, and the stand-in is freed, when the object goes.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "common/list.h"
#include "odbc/connection.h"
#include "odbc/tam/tam.h"

class ScopedProcedureList {
public:
    ScopedProcedureList(Connection* con, const char* name, uint32_t number,
                        std::initializer_list<TamProcColumn> columns)
        : con_(con), saved_(con->procedures) {
        procs_ = rcListCreate(10, sizeof(TamProcedure), 0, 0);
        TamProcedure p{};
        std::strncpy(p.name, name, sizeof p.name - 1);
        p.number = number;
        p.columns = rcListCreate(10, sizeof(TamProcColumn), 0, 0);
        for (const TamProcColumn& c : columns) rcListAppend(p.columns, &c);
        rcListAppend(procs_, &p);
        con_->procedures = procs_;
    }
    ~ScopedProcedureList() {
        con_->procedures = saved_;
        for (uint32_t i = 0; i < rcListCount(procs_); ++i)
            rcListDestroy(static_cast<TamProcedure*>(rcListAt(procs_, i))->columns);
        rcListDestroy(procs_);
    }
    ScopedProcedureList(const ScopedProcedureList&) = delete;
    ScopedProcedureList& operator=(const ScopedProcedureList&) = delete;

private:
    Connection* con_;
    List* saved_;
    List* procs_ = nullptr;
};
