#!/usr/bin/python3
"""Pelorinth beside the SQLite ODBC driver: the same rows, the same queries, the same client.

A work folder holds a Pelorinth data directory filled by "plrdata sample DIR --clients N" and an
SQLite database holding a copy of what the Pelorinth driver reads back of its COMPANY and PEOPLE
tables (every column, and an index for each index SQLStatistics reports), a private odbcinst.ini
registering both drivers and an odbc.ini with a data source on each. Then pyodbc runs each
query in a child process of its own for one driver, then for the other, alternating which goes
first from round to round, so that neither profits from the other's warm caches and each
child's peak memory (VmHWM) is its own. Connecting is not timed; fetching every row is.

    bench/odbc_compare.py [--clients N] [--rounds R] [--work DIR] [--build DIR] [--perf]
                          [--queries full,scan,...]

--work keeps the work folder (and reuses its data on the next run: the inserts of earlier runs
stay in it, so give a fresh folder for figures); --perf also records each Pelorinth query under
perf and writes the heaviest symbols of each to the work folder; --queries runs only the named
queries (full, lookup, scan, join, outer, insert), so that the reads can be timed again on a kept
work folder.
"""
import argparse
import glob
import hashlib
import json
import os
import random
import re
import resource
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# Where Debian's libsqliteodbc installs the driver, in the folder of the machine's architecture.
SQLITE_ODBC = (glob.glob("/usr/lib/*/odbc/libsqlite3odbc.so") or
               ["/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"])[0]
PELORINTH, SQLITE = "Pelorinth", "SQLite"
DSN = {PELORINTH: "PelorinthBench", SQLITE: "SQLiteBench"}
TABLES = ("COMPANY", "PEOPLE")
LOOKUPS = 10000
INSERTS = 10000

# name, what the table of figures says, SQL. "lookup" and "insert" run their statement once per
# parameter set; the others once, fetching every row.
QUERIES = [
    ("full", "full fetch, SELECT * FROM COMPANY", "SELECT * FROM COMPANY"),
    ("lookup", "{:,} lookups by primary key".format(LOOKUPS),
     "SELECT COMPANY_NAME, PHONE_1 FROM COMPANY WHERE CLIENT_ID = ?"),
    ("scan", "filtered scan (no index on the columns)",
     "SELECT CLIENT_ID, COMPANY_NAME, PHONE_1, PHONE_2 FROM COMPANY "
     "WHERE PHONE_1 LIKE '02%' AND PHONE_2 IS NOT NULL"),
    ("join", "join COMPANY with PEOPLE on CLIENT_ID",
     "SELECT c.COMPANY_NAME, p.LAST_NAME, p.FIRST_NAME, p.TITLE FROM COMPANY c, PEOPLE p "
     "WHERE c.CLIENT_ID = p.CLIENT_ID"),
    ("outer", "left outer join COMPANY with PEOPLE on CLIENT_ID ({oj ...})",
     "SELECT c.COMPANY_NAME, p.LAST_NAME, p.FIRST_NAME, p.TITLE FROM {oj COMPANY c LEFT OUTER "
     "JOIN PEOPLE p ON c.CLIENT_ID = p.CLIENT_ID}"),
    ("insert", "{:,} single-row INSERTs".format(INSERTS),
     "INSERT INTO COMPANY (COMPANY_NAME, PHONE_1) VALUES (?, ?)"),
]


def connect(driver):
    import pyodbc

    if driver == PELORINTH:
        con = pyodbc.connect("DSN=%s;UID=KLOVUD;PWD=master" % DSN[driver], autocommit=True)
        con.setencoding(encoding="latin-1")
        con.setdecoding(pyodbc.SQL_CHAR, encoding="latin-1")
    else:
        con = pyodbc.connect("DSN=%s" % DSN[driver], autocommit=True)
    return con


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def digest(rows):
    """A digest of a result independent of row order, to tell that both drivers read the same.
    Trailing NULs go: the Pelorinth driver hands RECORD_TYPE over with the NUL that ends it in
    the record, which the SQLite ODBC driver, returning C strings, cannot give back."""
    text = "\n".join(sorted("|".join(str(v).rstrip("\0") for v in r) for r in rows))
    return hashlib.sha1(text.encode("utf-8")).hexdigest()


def run_child(work, driver, name, run_id):
    """One query for one driver, in this (child) process: prints a JSON line of the figures."""
    sql = dict((q[0], q[2]) for q in QUERIES)[name]
    if driver == SQLITE:
        # The outer-join escape written out: the SQLite driver does not translate it.
        sql = re.sub(r"\{oj (.*)\}", r"\1", sql)
    con = connect(driver)
    cur = con.cursor()
    rows = 0
    fingerprint = None
    if name == "lookup":
        with open(os.path.join(work, "lookup_ids.json")) as f:
            ids = json.load(f)
        start = time.perf_counter()
        found = []
        for client_id in ids:
            cur.execute(sql, client_id)
            found.extend(cur.fetchall())
        seconds = time.perf_counter() - start
        rows = len(found)
        fingerprint = digest(found)
    elif name == "insert":
        values = [("Bench %s %d %05d" % (driver, run_id, i), "099 555 %04d" % (i % 10000))
                  for i in range(INSERTS)]
        start = time.perf_counter()
        for v in values:
            cur.execute(sql, v)
            rows += cur.rowcount
        seconds = time.perf_counter() - start
    else:
        start = time.perf_counter()
        cur.execute(sql)
        found = cur.fetchall()
        seconds = time.perf_counter() - start
        rows = len(found)
        fingerprint = digest(found)
    con.close()
    print(json.dumps({"seconds": seconds, "rows": rows, "peak_kib": status_kib("VmHWM"),
                      "file_kib": status_kib("RssFile"), "anon_kib": status_kib("RssAnon"),
                      "fingerprint": fingerprint}))


def write_config(work, build):
    data = os.path.join(work, "data")
    with open(os.path.join(work, "odbcinst.ini"), "w") as f:
        f.write("[Pelorinth]\nDriver=%s\n\n" % os.path.join(build, "libplrbtrv.so"))
        f.write("[SQLite3]\nDriver=%s\n" % SQLITE_ODBC)
    with open(os.path.join(work, "odbc.ini"), "w") as f:
        f.write("[%s]\nDriver=Pelorinth\nDataDirectory=%s/\nTrueDate=TRUE\n\n" % (DSN[PELORINTH], data))
        # The SQLite ODBC driver's own defaults (SyncPragma and JournalMode empty: SQLite's
        # FULL synchronous and DELETE journal, each autocommitted statement synced to disk).
        f.write("[%s]\nDriver=SQLite3\nDatabase=%s\n" % (DSN[SQLITE], os.path.join(work, "sqlite.db")))
    os.environ.update(ODBCSYSINI=work, ODBCINI=os.path.join(work, "odbc.ini"),
                      PELORINTH_INI=os.path.join(work, "PELWIN.INI"),
                      XDG_CONFIG_HOME=os.path.join(work, "config"))


def sqlite_type(column):
    # An ODBC 2 driver's SQLColumns: TYPE_NAME, then PRECISION (the length of a text).
    type_name = column[5].upper()
    if type_name == "VARCHAR":
        return "VARCHAR(%d)" % column[6]
    return type_name


def load(work, build, clients):
    """The Pelorinth data directory by plrdata, then SQLite's copy of what the driver reads."""
    data = os.path.join(work, "data")
    plrdata = os.path.join(build, "tools", "plrdata")
    subprocess.run([plrdata, "create", data], check=True, stdout=subprocess.DEVNULL)
    start = time.perf_counter()
    subprocess.run([plrdata, "sample", data, "--clients", str(clients)], input=b"master\n",
                   check=True)
    print("plrdata sample --clients %d: %.1f s" % (clients, time.perf_counter() - start))

    start = time.perf_counter()
    con = connect(PELORINTH)
    cur = con.cursor()
    db = sqlite3.connect(os.path.join(work, "sqlite.db"))
    for table in TABLES:
        columns = [c for c in cur.columns(table=table)]
        db.execute("CREATE TABLE %s (%s)" % (table, ", ".join(
            '"%s" %s' % (c[3], sqlite_type(c)) for c in columns)))
        cur.execute("SELECT * FROM %s" % table)
        names = [d[0].upper() for d in cur.description]
        if names != [c[3].upper() for c in columns]:
            raise RuntimeError("SELECT * of %s does not give the columns of SQLColumns" % table)
        insert = "INSERT INTO %s VALUES (%s)" % (table, ", ".join("?" * len(names)))
        copied = 0
        while True:
            batch = cur.fetchmany(5000)
            if not batch:
                break
            db.executemany(insert, [tuple(r) for r in batch])
            copied += len(batch)
        indexes = {}
        # NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX and COLUMN_NAME of SQLStatistics.
        for s in cur.statistics(table):
            if s[5] is not None:
                indexes.setdefault(s[5], (s[3], []))[1].append((s[7], s[8]))
        for index, (non_unique, cols) in sorted(indexes.items()):
            db.execute('CREATE %sINDEX "%s_%s" ON %s (%s)' % (
                "" if non_unique else "UNIQUE ", table, index, table,
                ", ".join('"%s"' % c.upper() for _, c in sorted(cols))))
        db.commit()
        print("copied %d rows of %s to SQLite, %d indexes" % (copied, table, len(indexes)))
    db.execute("ANALYZE")
    db.commit()
    ids = [r[0] for r in db.execute("SELECT CLIENT_ID FROM COMPANY ORDER BY CLIENT_ID")]
    db.close()
    con.close()
    rng = random.Random(21)
    with open(os.path.join(work, "lookup_ids.json"), "w") as f:
        json.dump([rng.choice(ids) for _ in range(LOOKUPS)], f)
    print("copy to SQLite: %.1f s" % (time.perf_counter() - start))


def child(work, driver, name, run_id, perf=None):
    cmd = [sys.executable, os.path.abspath(__file__), "--child", driver, name, str(run_id),
           "--work", work]
    if perf:
        cmd = ["perf", "record", "-q", "-F", "499", "-g", "-o", perf, "--"] + cmd
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def profile(work, name):
    """The Pelorinth child of one query under perf; the heaviest symbols to a text file."""
    data = os.path.join(work, "perf-%s.data" % name)
    child(work, PELORINTH, name, 900, perf=data)
    report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--stdio",
                             "--sort", "dso,symbol", "--percent-limit", "1.5", "-g", "none"],
                            check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True).stdout
    text = os.path.join(work, "perf-%s.txt" % name)
    with open(text, "w") as f:
        f.write(report)
    lines = [l for l in report.splitlines() if l.strip() and not l.startswith("#")]
    print("perf, %s (%s):" % (name, text))
    for l in lines[:8]:
        print("   " + l.strip())


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--clients", type=int, default=100000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--work")
    ap.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    ap.add_argument("--perf", action="store_true")
    ap.add_argument("--queries", help="comma-separated names of the queries to run (all by default)")
    ap.add_argument("--child", nargs=3, metavar=("DRIVER", "QUERY", "RUN"), help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.child:
        run_child(args.work, args.child[0], args.child[1], int(args.child[2]))
        return 0

    chosen = args.queries.split(",") if args.queries else [q[0] for q in QUERIES]
    unknown = set(chosen) - set(q[0] for q in QUERIES)
    if unknown:
        ap.error("unknown queries: " + ", ".join(sorted(unknown)))
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="plr-bench-")
    os.makedirs(work, exist_ok=True)
    try:
        write_config(work, build)
        if not os.path.exists(os.path.join(work, "lookup_ids.json")):
            load(work, build, args.clients)
        results = {(d, q[0]): [] for d in (PELORINTH, SQLITE) for q in QUERIES}
        # The reading queries first, then the inserts, so that every round reads the same rows.
        for names in ([q[0] for q in QUERIES if q[0] != "insert"], ["insert"]):
            names = [n for n in names if n in chosen]
            for r in range(args.rounds):
                for name in names:
                    order = (PELORINTH, SQLITE) if r % 2 == 0 else (SQLITE, PELORINTH)
                    for driver in order:
                        results[(driver, name)].append(child(work, driver, name, r))
            # Profiles of the same rows the rounds read, before the inserts change them.
            if args.perf:
                for name in names:
                    profile(work, name)
        report(results, args)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0


def report(results, args):
    import pyodbc

    cpu = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    print()
    print("%s, %d cores; Python %s, pyodbc %s, SQLite %s" % (
        cpu, os.cpu_count(), sys.version.split()[0], pyodbc.version, sqlite3.sqlite_version))
    print("clients %d, rounds %d; s: median wall time of the rounds; peak: the largest VmHWM, "
          "mapped file pages included (private: RssAnon with the result still held)"
          % (args.clients, args.rounds))
    print("| query | rows | Pelorinth s | Pelorinth rows/s | SQLite s | SQLite rows/s "
          "| Pelorinth / SQLite time | peak MiB Pelorinth (private) | peak MiB SQLite (private) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, what, _ in QUERIES:
        if not results[(PELORINTH, name)]:
            continue
        times, peaks, med = [], [], {}
        for driver in (PELORINTH, SQLITE):
            runs = results[(driver, name)]
            med[driver] = statistics.median(r["seconds"] for r in runs)
            rows = runs[0]["rows"]
            times += ["%.3f" % med[driver], "{:,.0f}".format(rows / med[driver])]
            peaks.append("{:,.0f} ({:,.0f})".format(max(r["peak_kib"] for r in runs) / 1024.0,
                                                    max(r["anon_kib"] for r in runs) / 1024.0))
        p, s = results[(PELORINTH, name)], results[(SQLITE, name)]
        same = all(a["rows"] == b["rows"] and a["fingerprint"] == b["fingerprint"]
                   for a, b in zip(p, s))
        ratio = "%.2fx%s" % (med[PELORINTH] / med[SQLITE], "" if same else " (results differ!)")
        print("| %s | {:,} | %s | %s | %s |".format(rows) % (what, " | ".join(times), ratio,
                                                          " | ".join(peaks)))


if __name__ == "__main__":
    sys.exit(main())
