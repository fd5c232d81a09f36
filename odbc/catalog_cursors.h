// The storage cursors of the catalog functions' row sources, as the statement reset closes
// them before a new text or catalog call.
#pragma once

struct Statement;

// Each closes the named cursors that are open and forgets them; harmless without any.
void rcCatCloseTables(Statement* stmt);
void rcCatCloseColumns(Statement* stmt);
void rcCatCloseIndexes(Statement* stmt);
void rcCatCloseForeignKeys(Statement* stmt);
void rcCatClosePrivileges(Statement* stmt);
