#!/usr/bin/python3
# pyodbc sends CREATE TABLE, CREATE INDEX, DROP INDEX and DROP TABLE through the unixODBC Driver
# Manager over a data directory made by plrdata and filled by e2e_load_rows: the CRM layer
# takes no DDL, so each is refused with its SQLSTATE and text before any table is opened, and
# the tables, their indexes and their rows stay as they were.
#   pyodbc_ddl.py DRIVER PLRDATA LOAD_ROWS
import sys

import pyodbc

from e2e_env import check, connect, data_sources, finish

driver, plrdata, load_rows = sys.argv[1], sys.argv[2], sys.argv[3]
# The Driver Manager hands an ODBC 3 application the driver's 37000 as 42000.
PREFIX = "[42000] [Pelorinth][ODBC Driver]"
UNSUPPORTED = ("42000", PREFIX + "Unsupported SQL command in statement.")
CASES = [
    ("CREATE TABLE Gadget (Name CHAR(10), Size INTEGER, PRIMARY KEY (Name))", UNSUPPORTED),
    ("CREATE TABLE Company (Name CHAR(10))", UNSUPPORTED),
    ("CREATE INDEX ByCity ON Company (Company_Name, City DESC)",
     ("42000", PREFIX + "Create index statement not supported.")),
    ("CREATE UNIQUE INDEX ByCity ON NoSuchTable (City)",
     ("42000", PREFIX + "Create index statement not supported.")),
    ("DROP INDEX Company.ByCity", ("42000", PREFIX + "Drop index statement not supported.")),
    ("DROP TABLE Company", UNSUPPORTED),
    ("DROP TABLE NoSuchTable", UNSUPPORTED),
]


def refusal(cur, sql):
    """The SQLSTATE and the message's first line of a refused statement; None when it ran."""
    try:
        cur.execute(sql)
    except pyodbc.Error as e:
        return e.args[0], e.args[1].split(" (")[0]
    return None


def state(cur):
    """What DDL could change: the tables, Company's indexes and its rows."""
    tables = sorted(t[2] for t in cur.tables(tableType="TABLE").fetchall())
    indexes = sorted((s[5] or "", s[8] or "") for s in cur.statistics("Company").fetchall())
    rows = cur.execute("SELECT COUNT(*) FROM Company").fetchone()[0]
    return tables, indexes, rows


with data_sources("ddl-", driver, plrdata, [("PlrPyDdl", "")], load_rows):
    cur = connect("DSN=PlrPyDdl;UID=KLOVUD;PWD=master", "latin-1").cursor()
    before = state(cur)
    for sql, expected in CASES:
        check(sql, refusal(cur, sql), expected)
    check("nothing changed", state(cur), before)
finish()
