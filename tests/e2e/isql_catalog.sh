#!/usr/bin/env bash
# isql (unixODBC) lists the tables of a data directory made by plrdata with "help" (SQLTables)
# and the columns of one table with "help TABLE" (SQLColumns).
#   isql_catalog.sh DRIVER PLRDATA
set -uo pipefail
driver="$1" plrdata="$2"
root="${PLR_TEST_TMP:-/tmp}"
mkdir -p "$root"
tmp="$(mktemp -d "$root/plrisqlcXXXXXX")"
trap 'rm -rf "$tmp"' EXIT

"$plrdata" create "$tmp/data" >/dev/null || exit 1
printf '[Pelorinth]\nDriver=%s\n' "$driver" >"$tmp/odbcinst.ini"
printf '[PlrIsqlCat]\nDriver=Pelorinth\nDataDirectory=%s\n' "$tmp/data" >"$tmp/odbc.ini"
export ODBCSYSINI="$tmp" ODBCINI="$tmp/odbc.ini" PELORINTH_INI="$tmp/PELWIN.INI" \
       XDG_CONFIG_HOME="$tmp/config"

passed=0 failed=0
check() {  # check WHAT COMMAND...
    local what="$1"; shift
    if "$@"; then echo "ok   $what"; passed=$((passed + 1));
    else echo "FAIL $what"; failed=$((failed + 1)); fi
}

out="$(echo help | isql -v -d, PlrIsqlCat KLOVUD master 2>&1)"
check "table listing has COMPANY" grep -q ",COMPANY,TABLE," <<<"$out"
check "table listing has OPPSTEP" grep -q ",OPPSTEP,TABLE," <<<"$out"
check "table listing has no error" bash -c '! grep -q "\[ISQL\]ERROR\|S1C00\|HYC00" <<<"$1"' _ "$out"
out="$(echo "help COMPANY" | isql -v -d, PlrIsqlCat KLOVUD master 2>&1)"
check "column listing has COMPANY_NAME" grep -q ",COMPANY,COMPANY_NAME," <<<"$out"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
