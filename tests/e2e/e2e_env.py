"""The setting the end-to-end client scripts run in: a temporary folder with its own
odbcinst.ini (the built driver registered as "Pelorinth") and odbc.ini, the Driver Manager and
the product's own settings pointed at it, over a data directory made by plrdata (and filled by
e2e_load_rows); and the checks a script counts and reports."""
import contextlib
import os
import subprocess
import sys
import tempfile

passed = failed = 0


def check(what, got, expected=True):
    """One check, printed and counted: what was got must equal what was expected."""
    global passed, failed
    ok = got == expected
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": %r != %r" % (got, expected)))
    if ok:
        passed += 1
    else:
        failed += 1


def finish():
    """Reports the counts and ends the script, with status 1 if a check failed."""
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


def connect(text, encoding):
    """A pyodbc connection with autocommit on, as the user's guide sets one up: the driver
    speaks the ANSI calls, so the SQL texts, the parameters and the results travel as bytes of
    the encoding."""
    import pyodbc

    con = pyodbc.connect(text, autocommit=True)
    con.setencoding(encoding=encoding)
    con.setdecoding(pyodbc.SQL_CHAR, encoding=encoding)
    return con


@contextlib.contextmanager
def data_sources(prefix, driver, plrdata, sources, load_rows=None, slash="/"):
    """A folder under $PLR_TEST_TMP (else /tmp), removed at the end, holding a data directory
    made by plrdata and filled by load_rows if given; odbc.ini names the data sources of
    sources, (name, more lines) pairs, on it (DataDirectory ends with slash). Gives the data
    directory."""
    root = os.environ.get("PLR_TEST_TMP") or "/tmp"
    os.makedirs(root, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=prefix, dir=root) as tmp:
        data = os.path.join(tmp, "data")
        subprocess.run([plrdata, "create", data], check=True, stdout=subprocess.DEVNULL)
        if load_rows:
            subprocess.run([load_rows, data], check=True)
        with open(os.path.join(tmp, "odbcinst.ini"), "w") as f:
            f.write("[Pelorinth]\nDriver=%s\n" % driver)
        with open(os.path.join(tmp, "odbc.ini"), "w") as f:
            for name, more in sources:
                f.write("[%s]\nDriver=Pelorinth\nDataDirectory=%s%s\n%s" % (name, data, slash, more))
        os.environ.update(ODBCSYSINI=tmp, ODBCINI=os.path.join(tmp, "odbc.ini"),
                          PELORINTH_INI=os.path.join(tmp, "PELWIN.INI"),
                          XDG_CONFIG_HOME=os.path.join(tmp, "config"))
        yield data
