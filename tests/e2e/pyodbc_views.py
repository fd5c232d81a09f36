#!/usr/bin/python3
# pyodbc and isql keep views through the unixODBC Driver Manager over a data directory made by
# plrdata, with the view files in it (ViewFileDirectory): CREATE VIEW and DROP VIEW, the views
# in cursor.tables() and cursor.columns(), the refusals with their SQLSTATE and text, the data
# file that only grows, two processes creating views at once, and the 254-view limit.
#   pyodbc_views.py DRIVER PLRDATA
#   pyodbc_views.py --create PREFIX COUNT   (one of the concurrent processes)
import os
import subprocess
import sys

import pyodbc

from e2e_env import check, connect, data_sources, finish

DSN = "DSN=PlrPyV;UID=KLOVUD;PWD=master"

if sys.argv[1] == "--create":
    # Run with the environment of the parent: creates COUNT views named PREFIX_n.
    cur = connect(DSN, "latin-1").cursor()
    for n in range(int(sys.argv[3])):
        cur.execute("CREATE VIEW %s_%d AS SELECT Company_Name FROM Company" % (sys.argv[2], n))
    sys.exit(0)

driver, plrdata = sys.argv[1], sys.argv[2]


def refusal(cur, sql):
    """The SQLSTATE and message of a refused statement; None when it ran."""
    try:
        cur.execute(sql)
    except pyodbc.Error as e:
        return e.args[0], e.args[1]
    return None


def views(cur, **pattern):
    return [t[2] for t in cur.tables(tableType="VIEW", **pattern).fetchall()]


with data_sources("plrpyv", driver, plrdata, [("PlrPyV", "")]) as data:
    with open(os.environ["ODBCINI"], "a") as f:
        f.write("[TovekEngineOptions]\nViewFileDirectory=%s\n" % data)
    dat = os.path.join(data, "tovview.dat")
    cur = connect(DSN, "latin-1").cursor()
    tables = [t[2] for t in cur.tables().fetchall()]

    check("no view before the first", views(cur), [])
    cur.execute("CREATE VIEW Big_Deals (Name, Owner, Extra) AS "
                "SELECT c.Company_Name, c.Owner_Id FROM Company c WHERE c.Private = 0")
    check("both view files made", sorted(f for f in os.listdir(data) if f.startswith("tovview")),
          ["tovview.dat", "tovview.def"])
    listed = cur.tables().fetchall()
    check("tables and the view in one sorted list", [t[2] for t in listed],
          sorted(tables + ["BIG_DEALS"]))
    check("the view's row", [tuple(t) for t in listed if t[2] == "BIG_DEALS"],
          [(listed[0][0], None, "BIG_DEALS", "VIEW", None)])
    check("type VIEW lists only views", views(cur), ["BIG_DEALS"])
    check("type TABLE lists no view", "BIG_DEALS" in [t[2] for t in cur.tables(tableType="TABLE")],
          False)
    check("system tables are no views", cur.tables(tableType="SYSTEM TABLE").fetchall(), [])
    check("a list of both types", [t[2] for t in cur.tables(tableType="'VIEW', 'TABLE'")],
          [t[2] for t in listed])
    check("an empty qualifier lists nothing", cur.tables(catalog="").fetchall(), [])
    check("a table pattern matches views", views(cur, table="BIG_D%"), ["BIG_DEALS"])
    check("a pattern matching no view", views(cur, table="COMPANY"), [])
    check("the view's columns", [(c[2], c[3], c[4], c[5], c[6], c[10])
                                 for c in cur.columns(table="BIG_DEALS").fetchall()],
          [("BIG_DEALS", "NAME", pyodbc.SQL_VARCHAR, "VARCHAR", 59, 0),
           ("BIG_DEALS", "OWNER", pyodbc.SQL_VARCHAR, "VARCHAR", 11, 1)])
    check("a column pattern on a view", [c[3] for c in cur.columns(table="BIG%", column="OWN%")],
          ["OWNER"])

    long_name = "V" * 64
    for what, sql, state, text in [
        ("a table's name", "CREATE VIEW company AS SELECT Owner_Id FROM Company", "42S01",
         "A table named company exists."),
        ("a view on itself", "CREATE VIEW Loop AS SELECT Owner_Id FROM Loop", "HY000",
         "View Loop refers to itself."),
        ("a short column list", "CREATE VIEW V (a) AS SELECT Company_Name, Owner_Id FROM Company",
         "HY000", "Invalid view column list."),
        ("a name of 64", "CREATE VIEW %s AS SELECT Owner_Id FROM Company" % long_name, "42S02",
         "63 characters"),
        ("an existing view", "CREATE VIEW BIG_DEALS AS SELECT Owner_Id FROM Company", "HY000",
         "View already exists."),
        ("dropping no view", "DROP VIEW Company", "42S02", "Invalid view or table name."),
        ("dropping a name of 64", "DROP VIEW " + long_name, "42S02", "63 characters"),
    ]:
        got = refusal(cur, sql)
        check("refused: " + what, got is not None and (got[0], text in got[1]), (state, True))
    check("refusals leave one view", views(cur), ["BIG_DEALS"])

    part = os.path.getsize(dat)
    cur.execute("DROP VIEW big_deals")
    check("dropped", views(cur), [])
    check("dropped view has no columns", cur.columns(table="BIG_DEALS").fetchall(), [])
    cur.execute("CREATE VIEW Big_Deals (Name, Owner, Extra) AS "
                "SELECT c.Company_Name, c.Owner_Id FROM Company c WHERE c.Private = 0")
    check("created again", views(cur), ["BIG_DEALS"])
    check("the data file only grows", os.path.getsize(dat), 2 * part)

    # Views are read like tables: their rows are the rows of their query, also through another
    # view created over them (whose own plan is not opened at CREATE), and they cannot be
    # changed through.
    base = sorted(tuple(r) for r in cur.execute(
        "SELECT c.Company_Name, c.Owner_Id FROM Company c WHERE c.Private = 0").fetchall())
    check("a view's rows", sorted(tuple(r) for r in cur.execute(
        "SELECT * FROM Big_Deals").fetchall()), base)
    check("a view over a view is made without a diagnostic",
          refusal(cur, "CREATE VIEW Deal_Names AS SELECT d.Name FROM Big_Deals d"), None)
    check("a view over a view", sorted(r[0] for r in cur.execute(
        "SELECT * FROM Deal_Names").fetchall()), [b[0] for b in base])
    got = refusal(cur, "UPDATE Big_Deals SET Name = 'x'")
    check("a view is no UPDATE target", got is not None and got[0], "42000")
    cur.execute("DROP VIEW Deal_Names")

    creators = [subprocess.Popen([sys.executable, __file__, "--create", "P%d" % p, "50"])
                for p in range(2)]
    check("both processes created their views", [p.wait() for p in creators], [0, 0])
    made = views(cur)
    check("two processes lose no view", len([v for v in made if v.startswith("P")]), 100)

    out = subprocess.run(["isql", "-v", "-d,", "PlrPyV", "KLOVUD", "master"], text=True,
                         input="CREATE VIEW Isql_View AS SELECT Owner_Id FROM Company\nhelp\n",
                         capture_output=True).stdout
    check("isql lists the view it created", ",ISQL_VIEW,VIEW," in out, True)

    for n in range(254 - len(views(cur))):
        cur.execute("CREATE VIEW Fill_%d AS SELECT Owner_Id FROM Company" % n)
    check("254 views", len(views(cur)), 254)
    size = os.path.getsize(dat)
    got = refusal(cur, "CREATE VIEW Too_Many AS SELECT Owner_Id FROM Company")
    check("the 255th is refused", got is not None and "Maximum view count exceeded." in got[1],
          True)
    check("the refused view wrote nothing", os.path.getsize(dat), size)

finish()
