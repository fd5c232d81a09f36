#!/usr/bin/python3
# pyodbc as an application uses it, through the unixODBC Driver Manager over a data directory
# made by plrdata and filled by e2e_load_rows: connecting by data source name and by
# connection string, the catalog calls tables(), columns() and statistics(), parameters of
# every Python type, fetchall and fetchmany, long values, executemany of INSERTs, and errors
# raised with the driver's SQLSTATE and message. What the driver refuses is checked as the
# refusal it is (the README lists it).
#   pyodbc_clients.py DRIVER PLRDATA LOAD_ROWS
import datetime
import decimal
import sys

import pyodbc

from e2e_env import check, connect, data_sources, finish

driver, plrdata, load_rows = sys.argv[1], sys.argv[2], sys.argv[3]
COMPANIES = 230  # every company of sample_data.h that KLOVUD sees


def error_of(call):
    """The SQLSTATE and message of the pyodbc.Error that call raises, or (None, "")."""
    try:
        call()
    except pyodbc.Error as e:
        return e.args[0], e.args[1]
    return None, ""


def state_of(call):
    """The SQLSTATE of the pyodbc.Error that call raises, or None when it raises none."""
    return error_of(call)[0]


with data_sources("plrpyc", driver, plrdata, [("PlrPyC", "TrueDate=TRUE\n")], load_rows) as data:
    con = connect("DSN=PlrPyC;UID=KLOVUD;PWD=master", "latin-1")
    cur = con.cursor()
    check("connect by data source name", con.getinfo(pyodbc.SQL_DBMS_NAME), "PELORINTH")
    other = connect("DSN=PlrPyC;UID=ANNA;PWD=anna", "latin-1")
    check("connect by connection string, another user",
          other.cursor().execute("SELECT Company_Name FROM Company WHERE Company_Name = "
                                 "'Anna Private 01'").fetchall()[0][0], "Anna Private 01")
    other.close()
    check("a wrong password is refused with 08001",
          state_of(lambda: pyodbc.connect("DSN=PlrPyC;UID=KLOVUD;PWD=wrong", autocommit=True)),
          "08001")
    # The data directory comes from the data source's odbc.ini entry only.
    check("a connection string without a data source is refused",
          state_of(lambda: pyodbc.connect("DRIVER={Pelorinth};DataDirectory=%s/;UID=KLOVUD;"
                                          "PWD=master" % data, autocommit=True)), "HY000")

    tables = [t.table_name for t in cur.tables()]
    check("tables()", {"COMPANY", "PEOPLE", "NOTES", "OPPORTUNITY"} <= set(tables), True)
    columns = {c.column_name: c.type_name for c in cur.columns(table="Company")}
    check("columns()", (columns.get("Company_Name"), columns.get("Private")),
          ("VARCHAR", "SMALLINT"))
    indexes = {s.index_name for s in cur.statistics("Company") if s.index_name}
    check("statistics()", len(indexes) >= 3, True)

    rows = cur.execute("SELECT Company_Name FROM Company").fetchall()
    check("fetchall", len(rows), COMPANIES)
    cur.execute("SELECT Company_Name FROM Company")
    first, rest = cur.fetchmany(10), cur.fetchmany(1000)
    check("fetchmany", (len(first), len(rest)), (10, COMPANIES - 10))
    text = cur.execute("SELECT n.Text FROM Company c, Notes n WHERE c.Client_Id = n.Client_Id "
                       "AND c.Company_Name = 'Company 040'").fetchone()[0]
    check("a long value", (len(text), text[:3]), (400, "abc"))

    # Parameters: the types the driver takes, then those it refuses with their SQLSTATE.
    q = "SELECT Company_Name FROM Company WHERE "
    taken = [
        ("int", q + "Private = ?", 0, COMPANIES - 20),
        ("float", q + "Private = ?", 0.0, COMPANIES - 20),
        ("str", q + "Company_Name = ?", "Company 001", 1),
        ("None", q + "Phone_1 = ?", None, 0),
        ("date", "SELECT Date FROM Notes WHERE Date = ?", datetime.date(2024, 5, 1), 2),
    ]
    for name, sql, value, count in taken:
        check("parameter " + name, len(cur.execute(sql, value).fetchall()), count)
    client = cur.execute("SELECT Client_Id FROM Company WHERE Company_Name = 'Company 002'"
                         ).fetchone()[0]
    long_text = "".join(chr(ord("A") + i % 26) for i in range(5000))
    cur.execute("INSERT INTO Notes (Client_Id, Contact_Number, Date, Time, Text) "
                "VALUES (?, ?, ?, ?, ?)", client, 0, datetime.date(2025, 1, 2), "09:00:00:00",
                long_text)
    check("a long text parameter written and read back",
          cur.execute("SELECT Text FROM Notes WHERE Date = ?", datetime.date(2025, 1, 2)
                      ).fetchone()[0], long_text)
    # A short text is bound as VARCHAR, which a long column's marker does not take.
    check("a short text parameter for a long column refused",
          state_of(lambda: cur.execute("INSERT INTO Notes (Client_Id, Contact_Number, Date, "
                                       "Time, Text) VALUES (?, 0, ?, '09:00:00:00', ?)", client,
                                       datetime.date(2025, 1, 3), "short")), "22018")
    refused = [
        ("int beyond 32 bits (SQL_C_SBIGINT)", q + "Sequence_Number = ?", 2 ** 40, "HYC00"),
        ("bytes (SQL_BINARY)", q + "Company_Name = ?", b"Company 001", "HYC00"),
        ("bool (SQL_BIT)", q + "Private = ?", False, "HY104"),
        ("Decimal (SQL_NUMERIC)", q + "Private = ?", decimal.Decimal("0"), "HY104"),
        ("datetime (SQL_TIMESTAMP)", "SELECT Date FROM Notes WHERE Date = ?",
         datetime.datetime(2024, 5, 1), "HY104"),
    ]
    for name, sql, value, state in refused:
        check("parameter " + name + " refused", state_of(lambda: cur.execute(sql, value)), state)
    # Without an encoding pyodbc sends texts as SQL_C_WCHAR, which the driver does not take.
    wide = pyodbc.connect("DSN=PlrPyC;UID=KLOVUD;PWD=master", autocommit=True)
    check("a wide-character text parameter refused",
          state_of(lambda: wide.cursor().execute(q + "Company_Name = ?", "Company 001")), "HYC00")
    wide.close()

    cur.executemany("INSERT INTO Company (Company_Name, Phone_1) VALUES (?, ?)",
                    [("Many %d" % i, "040 %d" % i) for i in range(20)])
    rows = cur.execute("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name LIKE "
                       "'Many%'").fetchall()
    check("executemany of INSERTs", sorted(tuple(r) for r in rows),
          sorted(("Many %d" % i, "040 %d" % i) for i in range(20)))

    fast = con.cursor()
    fast.fast_executemany = True
    check("fast_executemany refused",
          state_of(lambda: fast.executemany("INSERT INTO Company (Company_Name) VALUES (?)",
                                            [("Fast 1",), ("Fast 2",)])), "07006")
    check("a long text parameter for a short column refused",
          state_of(lambda: cur.execute(q + "Company_Name = ?", "x" * 5000)), "22018")

    for what, sql, named in [("a refused row raises the storage message",
                              "INSERT INTO Company (Phone_1) VALUES ('1')", "Company_Name"),
                             ("a bad column raises with its name",
                              "SELECT Nothing FROM Company", "Nothing")]:
        error = error_of(lambda: cur.execute(sql))
        check(what, (error[0], named in error[1]), ("HY000", True))
    con.close()

finish()
