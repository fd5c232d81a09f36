#!/usr/bin/python3
# pyodbc calls procedures through the unixODBC Driver Manager over a data directory made by
# plrdata: the CRM layer has no procedures, so every call is refused at prepare with the
# general error and its text, and the connection goes on working.
#   pyodbc_procedures.py DRIVER PLRDATA
import sys

import pyodbc

from e2e_env import check, connect, data_sources, finish

driver, plrdata = sys.argv[1], sys.argv[2]
# The Driver Manager hands an ODBC 3 application the driver's S1000 as HY000 and its 37000
# as 42000; the general error carries its text in place of its own.
REFUSED = ("HY000", "[HY000] [Pelorinth][ODBC Driver]SQL option not supported.")
SYNTAX = ("42000", "[42000] [Pelorinth][ODBC Driver]Syntax Error.")
CASES = [
    ("{call x()}", REFUSED),
    ("{CALL x()}", REFUSED),
    ("{call NoSuchProcedure(1, 'a', ?)}", REFUSED),
    ("{? = call x()}", REFUSED),
    ("--(*vendor(Microsoft),product(ODBC) call x()*)--", REFUSED),
    # A procedure name without its parentheses does not parse.
    ("{call x}", SYNTAX),
]


def refusal(cur, sql):
    """The SQLSTATE and the message's first line of a refused call; None when it ran."""
    try:
        cur.execute(sql, *([None] if "?" in sql else []))
    except pyodbc.Error as e:
        return e.args[0], e.args[1].split(" (")[0]
    return None


with data_sources("proc-", driver, plrdata, [("PlrPyProc", "")]):
    cur = connect("DSN=PlrPyProc;UID=KLOVUD;PWD=master", "latin-1").cursor()
    for sql, expected in CASES:
        check(sql, refusal(cur, sql), expected)
    check("still usable", cur.execute("SELECT COUNT(*) FROM Company").fetchone()[0] >= 0)
finish()
