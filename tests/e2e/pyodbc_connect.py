#!/usr/bin/python3
# pyodbc connects through the unixODBC Driver Manager with a connection string to a data
# directory made by plrdata, reads what the driver says of the connection, closes it, and gets
# the storage layer's message for a wrong password.
#   pyodbc_connect.py DRIVER PLRDATA
import sys

import pyodbc

from e2e_env import check, data_sources, finish

driver, plrdata = sys.argv[1], sys.argv[2]

with data_sources("plrpy", driver, plrdata, [("PlrPy", "")], slash=""):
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

finish()
