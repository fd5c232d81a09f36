#!/usr/bin/python3
# pyodbc reads the catalog through the unixODBC Driver Manager over a data directory made by
# plrdata: cursor.tables() with patterns and types, cursor.columns() with % and _, and
# getTypeInfo, each result described by the driver.
#   pyodbc_catalog.py DRIVER PLRDATA
import ctypes
import sys

import pyodbc

from e2e_env import check, data_sources, finish

driver, plrdata = sys.argv[1], sys.argv[2]
if not hasattr(ctypes.CDLL(driver), "SQLDescribeCol"):
    print("skipped: the driver does not describe result columns yet")
    sys.exit(77)

with data_sources("plrpyc", driver, plrdata, [("PlrPyC", "")]):
    con = pyodbc.connect("DSN=PlrPyC;UID=KLOVUD;PWD=master", autocommit=True)
    con.setdecoding(pyodbc.SQL_CHAR, encoding="latin-1")
    cur = con.cursor()

    tables = cur.tables().fetchall()
    names = [t[2] for t in tables]
    check("tables listed", len(names) > 10, True)
    check("tables sorted", names, sorted(names))
    check("tables are tables", {t[3] for t in tables}, {"TABLE"})
    check("no owner", {t[1] for t in tables}, {None})
    check("table pattern with _", [t[2] for t in cur.tables(table="COMPAN_")],
          ["COMPANY"])
    check("table pattern with %", [t[2] for t in cur.tables(table="OPPS%")],
          ["OPPSTEP", "OPPSUCCESSFACTOR"])
    check("empty owner", [t[2] for t in cur.tables(schema="")], names)
    check("type list", [t[2] for t in cur.tables(tableType="'TABLE','VIEW'")], names)
    check("system tables", cur.tables(tableType="SYSTEM TABLE").fetchall(), [])

    cols = cur.columns(table="COMPANY").fetchall()
    check("columns listed", len(cols) > 3, True)
    check("columns of the table", {c[2] for c in cols}, {"COMPANY"})
    check("column described", [c[3] for c in cols][:1] != [], True)
    name = [c for c in cols if c[3] == "Company_Name"]
    check("company name column", len(name), 1)
    if name:
        check("company name is text", name[0][4] in (pyodbc.SQL_CHAR, pyodbc.SQL_VARCHAR),
              True)
        check("company name length", name[0][6] > 0, True)
    check("column pattern", [c[3] for c in cur.columns(table="C_MPANY",
                                                                 column="COMPANY_NAM_")],
          ["Company_Name"])
    order = [c[3] for c in cols]
    check("column order kept by a pattern",
          [c[3] for c in cur.columns(table="COMPANY", column="%")], order)
    everything = cur.columns().fetchall()
    check("every column of every table", len(everything) > 300, True)
    seen = []
    for c in everything:
        if not seen or seen[-1] != c[2]:
            seen.append(c[2])
    check("columns grouped by table in name order", seen, names)

    info = [row for row in con.cursor().getTypeInfo()]
    check("type info rows", len(info) > 5, True)
    integer = [row for row in con.cursor().getTypeInfo(pyodbc.SQL_INTEGER)]
    check("one integer type", [r[1] for r in integer], [pyodbc.SQL_INTEGER])
    con.close()

finish()
