#!/usr/bin/python3
# The table reference (docs/tables.md, printed by `plrdata tables`) says what the driver
# reports: every table SQLTables lists has a section there, with the columns SQLColumns gives
# in the same order, of the same SQL type and text length (the columns that exist only in group
# mode come last and are marked), and the index columns SQLStatistics gives. Names compare
# without case.
#   pyodbc_table_reference.py DRIVER PLRDATA REFERENCE
import re
import sys

import pyodbc

from e2e_env import check, data_sources, finish

driver, plrdata, reference = sys.argv[1], sys.argv[2], sys.argv[3]

# The reference's sections: table -> ([(column, type, length, notes)], {(index, column)}).
tables = {}
rows = None
for line in open(reference, encoding="utf-8"):
    heading = re.match(r"## (\w+)$", line)
    if heading:
        rows = tables.setdefault(heading.group(1).upper(), ([], set()))
        continue
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if rows is None or len(cells) < 3 or cells[0] in ("column", "index") or cells[0][:3] == "---":
        continue
    if len(cells) == 6:
        rows[0].append((cells[0].upper(), cells[1].split()[0], cells[2], cells[5]))
    elif len(cells) == 3:
        rows[1].update((int(cells[0]), c.strip().upper()) for c in cells[2].split(","))

with data_sources("plrref", driver, plrdata, [("PlrRef", "")]):
    con = pyodbc.connect("DSN=PlrRef;UID=KLOVUD;PWD=master", autocommit=True)
    con.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
    cur = con.cursor()
    listed = [t.table_name.upper() for t in cur.tables()]
    check("every listed table has a section", [t for t in listed if t not in tables], [])
    for table in listed:
        columns, indexes = tables.get(table, ([], set()))
        got = [(c.column_name.upper(), c.type_name, str(c[6])
                if c.type_name in ("CHAR", "VARCHAR", "LONGCHAR") else "-")
               for c in cur.columns(table=table)]
        shown = [c[:3] for c in columns[:len(got)]]
        rest = [c for c in columns[len(got):] if "group mode only" not in c[3]]
        check(table + ": columns, types and lengths", (got, rest), (shown, []))
        # SQLStatistics names each index by its number.
        got = {(int(s.index_name), s.column_name.upper()) for s in cur.statistics(table)
               if s.column_name}
        check(table + ": indexes and their columns", got, indexes)
    con.close()

finish()
