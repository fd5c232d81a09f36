#!/usr/bin/env bash
# isql (unixODBC) connects by data source name to a data directory made by plrdata and quits;
# a wrong password gets the storage layer's message.
#   isql_connect.sh DRIVER PLRDATA
set -uo pipefail
driver="$1" plrdata="$2"
root="${PLR_TEST_TMP:-/tmp}"
mkdir -p "$root"
tmp="$(mktemp -d "$root/plrisqlXXXXXX")"
trap 'rm -rf "$tmp"' EXIT

"$plrdata" create "$tmp/data" >/dev/null || exit 1
printf '[Pelorinth]\nDriver=%s\n' "$driver" >"$tmp/odbcinst.ini"
printf '[PlrIsql]\nDriver=Pelorinth\nDataDirectory=%s\n' "$tmp/data" >"$tmp/odbc.ini"
export ODBCSYSINI="$tmp" ODBCINI="$tmp/odbc.ini" PELORINTH_INI="$tmp/PELWIN.INI" \
       XDG_CONFIG_HOME="$tmp/config"

passed=0 failed=0
check() {  # check WHAT COMMAND...
    local what="$1"; shift
    if "$@"; then echo "ok   $what"; passed=$((passed + 1));
    else echo "FAIL $what"; failed=$((failed + 1)); fi
}

out="$(echo quit | isql -v PlrIsql KLOVUD master 2>&1)"
check "connects" grep -q "Connected!" <<<"$out"
out="$(echo quit | isql -v PlrIsql KLOVUD wrong 2>&1)"
check "wrong password refused" grep -q "\[08001\].*Invalid password\." <<<"$out"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
