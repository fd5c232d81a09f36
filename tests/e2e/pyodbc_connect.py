#!/usr/bin/python3
# pyodbc connects through the unixODBC Driver Manager with a connection string to a data
# directory made by plrdata, reads what the driver says of the connection, closes it, and gets
# the storage layer's message for a wrong password.
#   pyodbc_connect.py DRIVER PLRDATA
import os
import subprocess
import sys
import tempfile

import pyodbc

driver, plrdata = sys.argv[1], sys.argv[2]
root = os.environ.get("PLR_TEST_TMP") or "/tmp"
os.makedirs(root, exist_ok=True)
passed = failed = 0


def check(what, ok):
    global passed, failed
    print(("ok   " if ok else "FAIL ") + what)
    if ok:
        passed += 1
    else:
        failed += 1


with tempfile.TemporaryDirectory(prefix="plrpy", dir=root) as tmp:
    data = os.path.join(tmp, "data")
    subprocess.run([plrdata, "create", data], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(tmp, "odbcinst.ini"), "w") as f:
        f.write("[Pelorinth]\nDriver=%s\n" % driver)
    with open(os.path.join(tmp, "odbc.ini"), "w") as f:
        f.write("[PlrPy]\nDriver=Pelorinth\nDataDirectory=%s\n" % data)
    os.environ.update(ODBCSYSINI=tmp, ODBCINI=os.path.join(tmp, "odbc.ini"),
                      PELORINTH_INI=os.path.join(tmp, "PELWIN.INI"),
                      XDG_CONFIG_HOME=os.path.join(tmp, "config"))

    # The driver starts in autocommit; asking pyodbc for it keeps the connect to the login.
    con = pyodbc.connect("DSN=PlrPy;UID=KLOVUD;PWD=master", autocommit=True)
    check("data source name", con.getinfo(pyodbc.SQL_DATA_SOURCE_NAME) == "PlrPy")
    check("DBMS name", con.getinfo(pyodbc.SQL_DBMS_NAME) == "PELORINTH")
    check("user name", con.getinfo(pyodbc.SQL_USER_NAME) == "KLOVUD")
    con.close()

    try:
        pyodbc.connect("DSN=PlrPy;UID=KLOVUD;PWD=wrong", autocommit=True)
        check("wrong password refused", False)
    except pyodbc.Error as e:
        check("wrong password refused", e.args[0] == "08001" and "Invalid password." in e.args[1])

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
