#!/usr/bin/python3
# pyodbc runs queries through the unixODBC Driver Manager over a data directory made by
# plrdata and filled by e2e_load_rows (the rows of sample_data.h): column lists and *, WHERE
# predicates with NULLs, a join and a LEFT OUTER JOIN, a long value, parameters, and the
# private companies of ANNA that BORIS never sees. Then the description of every column of
# every table (true dates on): pyodbc's cursor.description (SQLDescribeCol as an ODBC 3
# application calls it), and SQLColAttributes and SQLDescribeCol called as an ODBC 2
# application does, through ctypes on the Driver Manager.
#   pyodbc_queries.py DRIVER PLRDATA LOAD_ROWS
import ctypes
import sys

import pyodbc

from e2e_env import check, connect as env_connect, data_sources, finish

driver, plrdata, load_rows = sys.argv[1], sys.argv[2], sys.argv[3]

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
    return env_connect("DSN=PlrPyQ;UID=%s;PWD=%s" % (user, password), "latin-1")


def names(cur, where):
    return {r[0] for r in cur.execute("SELECT Company_Name FROM Company WHERE " + where)}


TABLES = ["Company", "People", "Address", "Notes", "Activity", "Appointments", "Opportunity",
          "OppActivity", "OppStep", "Team", "Strategy", "Hotlist"]
SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_INTEGER, SQL_SMALLINT, SQL_DOUBLE = 1, 12, -1, 4, 5, 8
SQL_DATE, SQL_TIME, SQL_TIMESTAMP = 9, 10, 11
PY_TYPES = {SQL_CHAR: str, SQL_VARCHAR: str, SQL_LONGVARCHAR: str, SQL_INTEGER: int,
            SQL_SMALLINT: int, SQL_DOUBLE: float}


class Odbc2:
    """The Driver Manager called as an ODBC 2 application calls it."""

    def __init__(self):
        lib = ctypes.CDLL("libodbc.so.2")
        H, P, S, US, L = (ctypes.c_void_p, ctypes.c_char_p, ctypes.c_short, ctypes.c_ushort,
                          ctypes.c_long)
        PS, PL, PUL = ctypes.POINTER(S), ctypes.POINTER(L), ctypes.POINTER(ctypes.c_ulong)
        for name, args in [("SQLAllocEnv", [ctypes.POINTER(H)]),
                           ("SQLAllocConnect", [H, ctypes.POINTER(H)]),
                           ("SQLConnect", [H, P, S, P, S, P, S]),
                           ("SQLAllocStmt", [H, ctypes.POINTER(H)]),
                           ("SQLPrepare", [H, P, ctypes.c_int]),
                           ("SQLNumResultCols", [H, PS]),
                           ("SQLDescribeCol", [H, US, P, S, PS, PS, PUL, PS, PS]),
                           ("SQLColAttributes", [H, US, US, ctypes.c_void_p, S, PS, PL]),
                           ("SQLFreeStmt", [H, US]), ("SQLDisconnect", [H]),
                           ("SQLFreeConnect", [H]), ("SQLFreeEnv", [H])]:
            getattr(lib, name).argtypes = args
            getattr(lib, name).restype = S
        self.lib = lib
        self.env, self.dbc, self.stmt = H(), H(), H()
        assert lib.SQLAllocEnv(ctypes.byref(self.env)) == 0
        assert lib.SQLAllocConnect(self.env, ctypes.byref(self.dbc)) == 0
        assert lib.SQLConnect(self.dbc, b"PlrPyD", -3, b"KLOVUD", -3, b"master", -3) in (0, 1)
        assert lib.SQLAllocStmt(self.dbc, ctypes.byref(self.stmt)) == 0

    def prepare(self, text):
        self.lib.SQLFreeStmt(self.stmt, 0)
        return self.lib.SQLPrepare(self.stmt, text.encode(), -3)

    def count(self):
        n = ctypes.c_short()
        self.lib.SQLNumResultCols(self.stmt, ctypes.byref(n))
        return n.value

    def describe(self, icol):
        name = ctypes.create_string_buffer(200)
        length, sql_type, scale, nullable = (ctypes.c_short() for _ in range(4))
        precision = ctypes.c_ulong()
        rc = self.lib.SQLDescribeCol(self.stmt, icol, name, 200, ctypes.byref(length),
                                     ctypes.byref(sql_type), ctypes.byref(precision),
                                     ctypes.byref(scale), ctypes.byref(nullable))
        return rc, (name.value.decode(), sql_type.value, precision.value, scale.value,
                    nullable.value)

    def number(self, icol, attribute):
        value = ctypes.c_long(-12345)
        rc = self.lib.SQLColAttributes(self.stmt, icol, attribute, None, 0, None,
                                       ctypes.byref(value))
        return value.value if rc == 0 else ("rc", rc)

    def text(self, icol, attribute):
        buffer = ctypes.create_string_buffer(300)
        length = ctypes.c_short(-1)
        rc = self.lib.SQLColAttributes(self.stmt, icol, attribute, buffer, 300,
                                       ctypes.byref(length), None)
        return buffer.value.decode() if rc == 0 and length.value == len(buffer.value) else \
            ("rc", rc, length.value)

    def close(self):
        self.lib.SQLFreeStmt(self.stmt, 1)
        self.lib.SQLDisconnect(self.dbc)
        self.lib.SQLFreeConnect(self.dbc)
        self.lib.SQLFreeEnv(self.env)


def describe_all():
    # ODBC 3 through pyodbc: names, Python types and nullability of every column.
    con = pyodbc.connect("DSN=PlrPyD;UID=KLOVUD;PWD=master", autocommit=True)
    cur = con.cursor()
    described = {}
    for table in TABLES:
        cur.execute("SELECT * FROM " + table + " WHERE 1 = 0")
        described[table] = [(d[0], d[1], d[6]) for d in cur.description]
    con.close()

    # ODBC 2 through ctypes: both functions, every attribute, agree column by column.
    odbc = Odbc2()
    seen = set()
    problems = []
    for table in TABLES:
        if odbc.prepare("SELECT * FROM " + table) != 0:
            problems.append((table, "prepare"))
            continue
        if odbc.count() != len(described[table]):
            problems.append((table, "count", odbc.count()))
            continue
        for icol in range(1, odbc.count() + 1):
            rc, (name, sql_type, precision, scale, nullable) = odbc.describe(icol)
            seen.add(sql_type)
            where = "%s.%s" % (table, name)
            py_name, py_type, py_null = described[table][icol - 1]
            expected_py = {SQL_DATE: __import__("datetime").date,
                           SQL_TIME: __import__("datetime").time,
                           SQL_TIMESTAMP: __import__("datetime").datetime}.get(
                               sql_type, PY_TYPES.get(sql_type))
            facts = [
                ("rc", rc, 0),
                ("pyodbc name", py_name, name),
                ("pyodbc type", py_type, expected_py),
                ("pyodbc nullable", py_null, nullable == 1),
                ("name", odbc.text(icol, 1), name),
                ("label", odbc.text(icol, 18), name),
                ("table", odbc.text(icol, 15).upper(), table.upper()),
                ("type", odbc.number(icol, 2), sql_type),
                ("precision", odbc.number(icol, 4), precision),
                ("scale", odbc.number(icol, 5), scale),
                ("nullable", odbc.number(icol, 7), nullable),
                ("length", odbc.number(icol, 3) if sql_type in (SQL_DATE, SQL_TIME,
                                                                SQL_TIMESTAMP) else 0,
                 {SQL_DATE: 6, SQL_TIME: 6, SQL_TIMESTAMP: 16}.get(sql_type, 0)),
                ("type name", odbc.text(icol, 14) != "", True),
            ]
            for what, got, expected in facts:
                if got != expected:
                    problems.append((where, what, got, expected))
    odbc.close()
    check("every column described alike by pyodbc, SQLDescribeCol and SQLColAttributes",
          problems[:5], [])
    check("the column types met", seen >= {SQL_VARCHAR, SQL_LONGVARCHAR, SQL_INTEGER,
                                           SQL_SMALLINT, SQL_DOUBLE, SQL_DATE}, True)


with data_sources("plrpyq", driver, plrdata, [("PlrPyQ", ""), ("PlrPyD", "TrueDate=TRUE\n")],
                  load_rows):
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
    rows = cur.execute("SELECT c.Company_Name FROM Company c WHERE "
                       "EXISTS (SELECT * FROM People p WHERE p.Client_Id = c.Client_Id) "
                       "AND c.Client_Id NOT IN (SELECT n.Client_Id FROM Notes n)").fetchall()
    check("subqueries", {r[0] for r in rows}, {company(n) for n in range(41, PEOPLE + 1)})
    rows = cur.execute("SELECT a.Company_Name FROM Company a WHERE a.Company_Name "
                       "BETWEEN 'Company 001' AND 'Company 003' UNION "
                       "SELECT b.Company_Name FROM Company b WHERE b.Company_Name "
                       "BETWEEN 'Company 002' AND 'Company 004' UNION ALL "
                       "SELECT p.Last_Name FROM People p WHERE p.Last_Name = 'Person 001' "
                       "ORDER BY 1")
    check("union", [r[0] for r in rows],
          [company(n) for n in range(1, 5)] + ["Person 001"])

    rows = cur.execute("SELECT Company_Name FROM Company WHERE Company_Name = ? "
                       "OR Company_Name = ?", "Company 021", "Company 022").fetchall()
    check("parameters", {r[0] for r in rows}, {"Company 021", "Company 022"})

    # Ordering, grouping and DISTINCT.
    rows = cur.execute("SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name LIKE "
                       "'Company 0%' ORDER BY Phone_1 DESC, Company_Name").fetchall()
    with_phone = sorted((n for n in range(1, 100) if has_phone(n)), reverse=True)
    check("ORDER BY", [r[0] for r in rows],
          [company(n) for n in with_phone] + [company(n) for n in range(1, 100) if not has_phone(n)])
    rows = cur.execute("SELECT p.First_Name, COUNT(*) FROM Company c, People p "
                       "WHERE c.Client_Id = p.Client_Id GROUP BY p.First_Name "
                       "HAVING COUNT(*) > 1 ORDER BY 1").fetchall()
    check("GROUP BY with HAVING", [tuple(r) for r in rows], [("Ada", PEOPLE // 2), ("Bo", PEOPLE // 2)])
    rows = cur.execute("SELECT DISTINCT First_Name FROM People").fetchall()
    check("DISTINCT", sorted(r[0] for r in rows), ["Ada", "Bo"])
    row = cur.execute("SELECT COUNT(*), COUNT(Phone_1), MIN(Company_Name) FROM Company "
                      "WHERE Company_Name LIKE 'Company%'").fetchone()
    check("set functions", tuple(row),
          (COMPANIES, sum(1 for n in range(1, COMPANIES + 1) if has_phone(n)), "Company 001"))
    con.close()

    con = connect("BORIS", "boris")
    cur = con.cursor()
    check("private rows of another user", names(cur, "Company_Name LIKE 'Anna%'"),
          {company(n) for n in range(COMPANIES + ANNA_PRIVATE + 1, ALL + 1)})
    con.close()

    describe_all()

finish()
