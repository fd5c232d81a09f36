// Moving diagnostic records between handles: each record is posted again on the target with
// its own message id, SQLSTATE, native code and text (so SQLError composes it once, as it
// would have on the source), then removed from the source.
#include "compiler/diag_move.h"

#include "common/list.h"
#include "common/memory.h"
#include "odbc/diagnostics.h"

void rcDiagMoveFrom(DiagArea* from, uint32_t first, DiagArea* to) {
    if (!from || !from->records) return;
    while (rcListCount(from->records) > first) {
        rcDiagRecord rec;
        rcListGet(from->records, &rec, first);
        if (to && to->records &&
            rcErrAdd(to->records, rec.messageId, rec.sqlState[0] ? rec.sqlState : nullptr,
                     rec.nativeCode, rec.text) != 0)
            to->overflow = 1;
        rcFree(rec.text);
        rcListDelete(from->records, first);
    }
}
