#!/usr/bin/python3
# pandas reads query results into frames over a pyodbc connection set up as the user's guide
# says (autocommit on, Windows-1252 for the SQL text, the parameters and the results), through
# the unixODBC Driver Manager over a data directory made by plrdata and filled by
# e2e_load_rows: read_sql without and with parameters, in chunks, non-ASCII texts in a literal
# and in a parameter, and the frame's column names against the catalog's. A parameter whose
# type the column does not take is checked to be refused.
#   pandas_read_sql.py DRIVER PLRDATA LOAD_ROWS
# Exits 77 (skipped) when pandas is not installed.
import sys
import warnings

from e2e_env import check, connect, data_sources, finish

try:
    import pandas
except ImportError:
    print("pandas is not installed: skipped")
    sys.exit(77)
# pandas warns that it has tested only SQLAlchemy and sqlite3 connections; pyodbc's is the one
# under test here.
warnings.filterwarnings("ignore", message="pandas only supports SQLAlchemy")

driver, plrdata, load_rows = sys.argv[1], sys.argv[2], sys.argv[3]
COMPANIES = 230  # every company of sample_data.h that KLOVUD sees


def lower(names):
    return [n.lower() for n in names]


with data_sources("plrpandas", driver, plrdata, [("PlrPandas", "")], load_rows):
    con = connect("DSN=PlrPandas;UID=KLOVUD;PWD=master", "cp1252")

    frame = pandas.read_sql("SELECT Company_Name, Phone_1, Private FROM Company WHERE "
                            "Company_Name BETWEEN 'Company 010' AND 'Company 012' "
                            "ORDER BY Company_Name", con)
    check("read_sql without parameters: rows", len(frame), 3)
    check("read_sql: column names", lower(frame.columns), ["company_name", "phone_1", "private"])
    check("read_sql: values", list(frame.iloc[1][:2]), ["Company 011", "040 555 0011"])
    check("read_sql: NULL is None", frame.iloc[0, 1] is None, True)
    check("read_sql: a number column is numeric", pandas.api.types.is_integer_dtype(frame.iloc[:, 2]),
          True)

    frame = pandas.read_sql("SELECT Company_Name FROM Company WHERE Company_Name LIKE ? AND "
                            "Private = ?", con, params=["Anna P%", 1])
    check("read_sql with text and number parameters", len(frame), 20)
    frame = pandas.read_sql("SELECT c.Company_Name, n.Text FROM Company c, Notes n WHERE "
                            "c.Client_Id = n.Client_Id AND c.Company_Name = ?", con,
                            params=["Company 040"])
    check("read_sql of a join with a long value", len(frame.iloc[0, 1]), 400)
    chunks = list(pandas.read_sql("SELECT Company_Name FROM Company", con, chunksize=100))
    check("read_sql in chunks", [len(c) for c in chunks], [100, 100, COMPANIES - 200])

    # Every column of a frame read from a table is a column the catalog lists, whatever the
    # case of either spelling.
    frame = pandas.read_sql("SELECT * FROM Company WHERE Company_Name = 'Company 001'", con)
    catalog = lower(c.column_name for c in con.cursor().columns(table="Company"))
    check("SELECT * columns are the catalog's", lower(frame.columns), catalog)

    # Windows-1252 texts: written by a parameter, found by a literal in the SQL text and by a
    # parameter, read back unchanged.
    name = "Café €uro"
    con.cursor().execute("INSERT INTO Company (Company_Name) VALUES (?)", name)
    frame = pandas.read_sql("SELECT Company_Name FROM Company WHERE Company_Name = '%s'" % name,
                            con)
    check("a non-ASCII literal matches", list(frame.iloc[:, 0]), [name])
    frame = pandas.read_sql("SELECT Company_Name FROM Company WHERE Company_Name = ?", con,
                            params=[name])
    check("a non-ASCII parameter matches", list(frame.iloc[:, 0]), [name])

    # A number compared with a text column is a type mismatch, which pandas raises.
    try:
        pandas.read_sql("SELECT Company_Name FROM Company WHERE Client_Id = ?", con, params=[5])
        refused = ""
    except pandas.errors.DatabaseError as e:
        refused = str(e)
    check("a number parameter against a text column refused (22018)", "22018" in refused, True)
    con.close()

finish()
