#!/usr/bin/env bash
# isql (unixODBC) as a user runs it, over a data directory made by plrdata and filled by
# e2e_load_rows: it connects by data source name, lists the tables with "help" (SQLTables),
# runs a query in its table layout (column names from SQLDescribeCol) and in batch mode, and
# inserts a company (written through the CRM layer) that a second session reads back.
#   isql_clients.sh DRIVER PLRDATA LOAD_ROWS
set -uo pipefail
driver="$1" plrdata="$2" load_rows="$3"
source "$(dirname "$0")/isql_env.sh" PlrIsqlCl plrisqlcl
"$load_rows" "$tmp/data" >/dev/null || exit 1

run() {  # run OPTIONS...: isql as KLOVUD on the data source, statements on standard input
    isql "$@" PlrIsqlCl KLOVUD master 2>&1
}

out="$(echo quit | run -v)"
check "connects" grep -q "Connected!" <<<"$out"

out="$(echo help | run -v -d,)"
for table in COMPANY PEOPLE NOTES OPPORTUNITY ACTIVITY; do
    check "table listing has $table" grep -q ",$table,TABLE," <<<"$out"
done
check "table listing has no error" bash -c '! grep -q "ERROR\|S1C00\|HYC00" <<<"$1"' _ "$out"

query="SELECT Company_Name, Phone_1 FROM Company WHERE Company_Name BETWEEN 'Company 010' AND 'Company 012'"
out="$(echo "$query" | run -v)"
check "query: header names the columns" grep -q "| Company_Name  *| Phone_1  *|" <<<"$out"
check "query: a row with a value" grep -q "| Company 011  *| 040 555 0011  *|" <<<"$out"
check "query: a NULL shown empty" grep -q "| Company 010  *|  *|" <<<"$out"
check "query: three rows fetched" grep -q "^3 rows fetched" <<<"$out"
out="$(echo "$query" | run -b -d"|")"
check "query in batch mode" test "$out" = $'Company 010|\nCompany 011|040 555 0011\nCompany 012|040 555 0012'

out="$(echo "SELECT a.Company_Name FROM Company a WHERE a.Company_Name BETWEEN 'Company 010' AND 'Company 011' UNION SELECT b.Company_Name FROM Company b WHERE b.Company_Name BETWEEN 'Company 011' AND 'Company 012' ORDER BY 1 DESC" |
       run -b -d"|")"
check "UNION in batch mode" test "$out" = $'Company 012\nCompany 011\nCompany 010'

out="$(echo "INSERT INTO Company (Company_Name, Phone_1) VALUES ('Isql Harbour Ltd', '040 555 7777')" |
       run -v)"
check "INSERT: one row counted" grep -q "SQLRowCount returns 1" <<<"$out"
check "INSERT: no error" bash -c '! grep -q "ERROR\|\[S[0-9]\|\[[0-9][0-9]" <<<"$1"' _ "$out"
out="$(echo "SELECT Company_Name, Phone_1, Owner_Id FROM Company WHERE Company_Name = 'Isql Harbour Ltd'" |
       run -b -d"|")"
check "INSERT: read back by a new session, owned by KLOVUD" test "$out" = "Isql Harbour Ltd|040 555 7777|KLOVUD"

out="$(echo "SELECT c.Company_Name FROM Company c WHERE c.Company_Name = (SELECT MIN(p.Last_Name) FROM People p) OR EXISTS (SELECT * FROM Notes n WHERE n.Client_Id = c.Client_Id AND c.Company_Name < 'Company 003') ORDER BY 1" |
       run -b -d"|")"
check "subqueries" test "$out" = $'Company 001\nCompany 002'

out="$(echo "SELECT No_Such_Column FROM Company" | run -v)"
check "a bad column gets the driver's SQLSTATE and message" \
    grep -q "\[S0022\].*Invalid column name: 'No_Such_Column'\." <<<"$out"

finish
