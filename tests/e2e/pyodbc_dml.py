#!/usr/bin/python3
# pyodbc changes rows through the unixODBC Driver Manager over a data directory made by plrdata
# and filled by e2e_load_rows: INSERT into Company, People, Address and Notes with literals and
# with parameters, each row journaled in PLRTRAN.PEL; the CRM layer's refusals with their
# SQLSTATE and text; row counts of searched UPDATE and DELETE, one journal record more for each
# changed field more; DELETE with its cascades; ANNA's private companies that BORIS cannot
# change. Values are read back through the row counts of searched statements (a WHERE that
# holds only for the value written), so nothing here depends on how result columns are
# described.
#   pyodbc_dml.py DRIVER PLRDATA LOAD_ROWS
import os
import subprocess
import sys
import tempfile

import pyodbc

driver, plrdata, load_rows = sys.argv[1], sys.argv[2], sys.argv[3]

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


def client_id(n):
    return "240501%05d1234567890C" % (65000 + n)


with tempfile.TemporaryDirectory(dir=root) as work:
    data = os.path.join(work, "data")
    with open(os.path.join(work, "odbcinst.ini"), "w") as f:
        f.write("[Pelorinth]\nDriver=%s\n" % driver)
    with open(os.path.join(work, "odbc.ini"), "w") as f:
        f.write("[PlrPyDml]\nDriver=Pelorinth\nDataDirectory=%s/\n" % data)
    os.environ.update(ODBCSYSINI=work, ODBCINI=os.path.join(work, "odbc.ini"),
                      PELORINTH_INI=os.path.join(work, "PELWIN.INI"),
                      XDG_CONFIG_HOME=os.path.join(work, "config"))
    subprocess.run([plrdata, "create", data], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([load_rows, data], check=True)

    def journal():
        out = subprocess.run([plrdata, "stat", data, "PLRTRAN.PEL"], check=True,
                             capture_output=True, text=True).stdout
        return int(out.split()[1])

    def connect(user, password):
        con = pyodbc.connect("DSN=PlrPyDml;UID=%s;PWD=%s" % (user, password), autocommit=True)
        con.setencoding(encoding="latin-1")
        return con

    con = connect("KLOVUD", "master")
    cur = con.cursor()

    def count(text, *params):
        cur.execute(text, *params)
        return cur.rowcount

    def pyodbc_state(text):
        try:
            cur.execute(text)
            return "executed"
        except pyodbc.Error as e:
            return e.args[0]

    # Inserts: one row each, journaled; the values hold afterwards.
    before = journal()
    check("insert company", count("INSERT INTO Company (Company_Name, Phone_1) "
                                  "VALUES ('Py Harbour', '040 7')"), 1)
    check("company journaled", journal(), before + 1)
    check("company owner is the user", count("UPDATE Company SET Phone_2 = '1' WHERE "
                                             "Company_Name = 'Py Harbour' AND Owner_Id = 'KLOVUD'"
                                             " AND Client_Id IS NOT NULL"), 1)
    cid = client_id(7)
    for table, text, params in [
            ("People", "INSERT INTO People (Client_Id, Last_Name, First_Name) VALUES (?, ?, ?)",
             (cid, "Py Person", "Eve")),
            ("Address", "INSERT INTO Address (Client_Id, Name, City) VALUES (?, 'Py Office', ?)",
             (cid, "Bergen")),
            ("Notes", "INSERT INTO Notes (Client_Id, Date, Time, Text) "
                      "VALUES (?, '2024/07/01', '11:00:00:00', 'py note')", (cid,))]:
        before = journal()
        check("insert " + table, count(text, *params), 1)
        check(table + " journaled", journal() > before, True)
    check("person written", count("UPDATE People SET Title = 'Ms' WHERE Last_Name = 'Py Person' "
                                  "AND Client_Id = ?", cid), 1)
    check("address written", count("UPDATE Address SET Country = 'NO' WHERE City = 'Bergen'"), 1)

    # An opportunity of the sample team: Opp_Id and Opp_Number generated, the owner defaults to
    # the team's leader and the name to the client's, and the row is journaled.
    before = journal()
    check("insert opportunity", count("INSERT INTO Opportunity (Client_Id, Team_Id, Objective) "
                                      "VALUES (?, 1, 'Py deal')", cid), 1)
    check("opportunity journaled", journal() > before, True)
    check("opportunity defaults", count("UPDATE Opportunity SET Objective = 'Py deal 2' "
                                        "WHERE Objective = 'Py deal' AND Owner_Id = 'KLOVUD' "
                                        "AND Name = 'Company 007' AND Opp_Id IS NOT NULL "
                                        "AND Opp_Id <> '' AND Team_Id = 1"), 1)
    check("a second opportunity gets another id", count(
        "INSERT INTO Opportunity (Client_Id, Team_Id, Owner_Id, Objective) "
        "VALUES (?, 1, 'ANNA', 'Py deal 3')", cid), 1)
    check("two opportunity ids", count("UPDATE Opportunity SET Status = Status WHERE "
                                       "Client_Id = ? AND Opp_Id IS NOT NULL", cid), 2)
    cur.execute("SELECT Opp_Id FROM Opportunity WHERE Client_Id = ?", cid)
    ids = [r[0] for r in cur.fetchall()]
    check("opportunity ids differ", len(set(ids)), 2)

    # INSERT with a query: every row it delivers is written and journaled, and counted.
    before = journal()
    check("insert notes from a query",
          count("INSERT INTO Notes (Client_Id, Date, Time, Text) SELECT c.Client_Id, "
                "'2024/08/01', '09:00:00:00', c.Company_Name FROM Company c "
                "WHERE c.Company_Name LIKE 'Company 02_'"), 10)
    check("each note journaled", journal() - before >= 10, True)
    check("notes written", count("UPDATE Notes SET Text = 'from query' "
                                 "WHERE Text LIKE 'Company 02_' AND Date = '2024/08/01'"), 10)
    # The query's parameter markers take the INSERT's values, afresh at each execution.
    before = journal()
    for pattern, expected in [("Company 04_", 10), ("Company 05_", 10), ("Company 1__", 100)]:
        check("insert notes for " + pattern,
              count("INSERT INTO Notes (Client_Id, Date, Time, Text) SELECT c.Client_Id, "
                    "'2024/08/02', '09:00:00:00', c.Company_Name FROM Company c "
                    "WHERE c.Company_Name LIKE ? AND c.Phone_1 <> ?", pattern, "x"),
              expected - expected // 5)
    check("parameter notes journaled", journal() - before >= 96, True)
    check("parameter notes written", count("UPDATE Notes SET Text = 'p' WHERE "
                                           "Date = '2024/08/02' AND Text LIKE 'Company 0%'"), 16)

    # The first refused row stops it: here every row has no name.
    before = journal()
    try:
        cur.execute("INSERT INTO Company (Company_Name, Phone_1) SELECT c.Phone_4, 'q' "
                    "FROM Company c WHERE c.Company_Name LIKE 'Company 03_'")
        check("nameless companies refused", "executed", "23000")
    except pyodbc.Error as e:
        check("nameless companies state", e.args[0], "23000")
        check("nameless companies text", "Column <Company_Name> not nullable." in e.args[1],
              True)
    check("nameless companies write nothing", journal(), before)
    check("columns and values must match", pyodbc_state(
        "INSERT INTO Company (Company_Name) SELECT c.Company_Name, c.Phone_1 FROM Company c"),
        "21S01")

    # Refusals reach the application with their SQLSTATE and the CRM layer's text.
    for what, text, state, message in [
            ("company without a name", "INSERT INTO Company (Phone_1) VALUES ('1')", "HY000",
             "Null is invalid"),
            ("opportunity of no team", "INSERT INTO Opportunity (Client_Id, Team_Id, Objective) "
             "VALUES ('%s', 99, 'x')" % cid, "HY000", "Invalid Team Id"),
            ("duplicate column", "INSERT INTO Company (Company_Name, Company_Name) "
             "VALUES ('a', 'b')", "42000", "Duplicate column found in insert list.")]:
        before = journal()
        try:
            cur.execute(text)
            check(what + " refused", "executed", state)
        except pyodbc.Error as e:
            check(what + " state", e.args[0], state)
            check(what + " text", message in e.args[1], True)
        check(what + " writes nothing", journal(), before)

    # Searched UPDATE: row counts, and one journal record more per changed field more.
    check("update ten", count("UPDATE Company SET Phone_4 = '9' "
                              "WHERE Company_Name LIKE 'Company 02_'"), 10)
    check("update none", count("UPDATE Company SET Phone_4 = '9' WHERE Company_Name = 'x'"), 0)
    before = journal()
    count("UPDATE People SET Title = 'Dr' WHERE Last_Name = 'Person 031'")
    one = journal() - before
    before = journal()
    count("UPDATE People SET Title = 'Dr', Salutation = 'Dear', Initial = 'Z' "
          "WHERE Last_Name = 'Person 032'")
    check("three fields, two journal records more than one", journal() - before, one + 2)

    # DELETE runs its cascades: the company's person and note go with it.
    check("delete company", count("DELETE FROM Company WHERE Client_Id = ?", client_id(8)), 1)
    check("its person went too", count("DELETE FROM People WHERE Client_Id = ?", client_id(8)), 0)
    check("its note went too", count("DELETE FROM Notes WHERE Client_Id = ?", client_id(8)), 0)
    con.close()

    # BORIS cannot change ANNA's private companies.
    boris = connect("BORIS", "boris").cursor()
    boris.execute("UPDATE Company SET Phone_1 = 'x' WHERE Company_Name LIKE 'Anna Private%'")
    check("boris updates none", boris.rowcount, 0)
    boris.execute("DELETE FROM Company WHERE Company_Name LIKE 'Anna Private%'")
    check("boris deletes none", boris.rowcount, 0)
    boris.connection.close()
    cur = connect("KLOVUD", "master").cursor()
    cur.execute("UPDATE Company SET Phone_3 = Phone_3 WHERE Company_Name LIKE 'Anna Private%' "
                "AND (Phone_1 IS NULL OR Phone_1 <> 'x')")
    check("anna's companies untouched", cur.rowcount, 20)

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
