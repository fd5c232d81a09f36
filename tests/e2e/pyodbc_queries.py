#!/usr/bin/python3
# pyodbc runs queries through the unixODBC Driver Manager over a data directory made by
# plrdata and filled by e2e_load_rows (the rows of sample_data.h): column lists and *, WHERE
# predicates with NULLs, a join and a LEFT OUTER JOIN, a long value, parameters, and the
# private companies of ANNA that BORIS never sees. pyodbc describes every result column, so
# the script reports itself skipped (77) while the driver cannot describe columns.
#   pyodbc_queries.py DRIVER PLRDATA LOAD_ROWS
import ctypes
import os
import subprocess
import sys
import tempfile

import pyodbc

driver, plrdata, load_rows = sys.argv[1], sys.argv[2], sys.argv[3]
if not hasattr(ctypes.CDLL(driver), "SQLDescribeCol"):
    print("skipped: the driver does not describe result columns yet")
    sys.exit(77)

root = os.environ.get("PLR_TEST_TMP") or "/tmp"
os.makedirs(root, exist_ok=True)
passed = failed = 0


def check(what, got, expected):
    global passed, failed
    ok = got == expected
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": %r != %r" % (got, expected)))
    if ok:
        passed += 1
    else:
        failed += 1


# The sample rows, as sample_data.h makes them.
COMPANIES, ANNA_PRIVATE, ANNA_PUBLIC, PEOPLE = 200, 20, 10, 150
ALL = COMPANIES + ANNA_PRIVATE + ANNA_PUBLIC


def company(n):
    if n <= COMPANIES:
        return "Company %03d" % n
    if n <= COMPANIES + ANNA_PRIVATE:
        return "Anna Private %02d" % (n - COMPANIES)
    return "Anna Public %02d" % (n - COMPANIES - ANNA_PRIVATE)


def has_phone(n):
    return n % 5 != 0


def note(n):
    return "".join(chr(ord("a") + i % 26) for i in range(10 * n))


def connect(user, password):
    con = pyodbc.connect("DSN=PlrPyQ;UID=%s;PWD=%s" % (user, password), autocommit=True)
    con.setencoding(encoding="latin-1")
    con.setdecoding(pyodbc.SQL_CHAR, encoding="latin-1")
    return con


def names(cur, where):
    return {r[0] for r in cur.execute("SELECT Company_Name FROM Company WHERE " + where)}


with tempfile.TemporaryDirectory(prefix="plrpyq", dir=root) as tmp:
    data = os.path.join(tmp, "data")
    subprocess.run([plrdata, "create", data], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([load_rows, data], check=True)
    with open(os.path.join(tmp, "odbcinst.ini"), "w") as f:
        f.write("[Pelorinth]\nDriver=%s\n" % driver)
    with open(os.path.join(tmp, "odbc.ini"), "w") as f:
        f.write("[PlrPyQ]\nDriver=Pelorinth\nDataDirectory=%s/\n" % data)
    os.environ.update(ODBCSYSINI=tmp, ODBCINI=os.path.join(tmp, "odbc.ini"),
                      PELORINTH_INI=os.path.join(tmp, "PELWIN.INI"),
                      XDG_CONFIG_HOME=os.path.join(tmp, "config"))

    con = connect("KLOVUD", "master")
    cur = con.cursor()
    rows = cur.execute("SELECT Company_Name, Phone_1 FROM Company "
                       "WHERE Company_Name = 'Company 007'").fetchall()
    check("column list", [tuple(r) for r in rows], [("Company 007", "040 555 0007")])
    row = cur.execute("SELECT * FROM Company WHERE Company_Name = 'Company 010'").fetchone()
    check("star", "Company 010" in tuple(row), True)
    check("every company", len(cur.execute("SELECT Company_Name FROM Company").fetchall()), ALL)

    everyone = range(1, ALL + 1)
    predicates = [
        ("Company_Name BETWEEN 'Company 010' AND 'Company 014'", lambda n: 10 <= n <= 14),
        ("Company_Name IN ('Company 003', 'Company 150')", lambda n: n in (3, 150)),
        ("Company_Name LIKE 'Company 19_'", lambda n: 190 <= n <= 199),
        ("Phone_1 IS NULL", lambda n: not has_phone(n)),
        ("Phone_1 = '040 555 0010' OR Company_Name = 'Company 011'", lambda n: n == 11),
        ("NOT (Phone_1 = 'none' AND Company_Name = 'Company 005') AND Company_Name LIKE "
         "'Company 0%'", lambda n: n <= 99 and n != 5),
        ("NOT (Phone_1 = '040 555 0003') AND Company_Name LIKE 'Company 00%'",
         lambda n: n <= 9 and n != 3 and has_phone(n)),
    ]
    for where, keep in predicates:
        check("WHERE " + where, names(cur, where), {company(n) for n in everyone if keep(n)})

    rows = cur.execute("SELECT c.Company_Name, p.Last_Name FROM Company c, People p "
                       "WHERE c.Client_Id = p.Client_Id AND c.Company_Name LIKE 'Company 00%'")
    check("join", {tuple(r) for r in rows}, {(company(n), "Person %03d" % n) for n in range(1, 10)})
    rows = cur.execute("SELECT c.Company_Name, p.Last_Name FROM {oj Company c LEFT OUTER JOIN "
                       "People p ON c.Client_Id = p.Client_Id} "
                       "WHERE c.Company_Name BETWEEN 'Company 148' AND 'Company 152'")
    check("left outer join", {tuple(r) for r in rows},
          {(company(n), "Person %03d" % n if n <= PEOPLE else None) for n in range(148, 153)})
    text = cur.execute("SELECT n.Text FROM Company c, Notes n WHERE c.Client_Id = n.Client_Id "
                       "AND c.Company_Name = 'Company 040'").fetchone()[0]
    check("long value", text, note(40))

    rows = cur.execute("SELECT Company_Name FROM Company WHERE Company_Name = ? "
                       "OR Company_Name = ?", "Company 021", "Company 022").fetchall()
    check("parameters", {r[0] for r in rows}, {"Company 021", "Company 022"})
    con.close()

    con = connect("BORIS", "boris")
    cur = con.cursor()
    check("private rows of another user", names(cur, "Company_Name LIKE 'Anna%'"),
          {company(n) for n in range(COMPANIES + ANNA_PRIVATE + 1, ALL + 1)})
    con.close()

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
