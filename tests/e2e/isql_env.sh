# Sourced by the isql scripts, which set driver and plrdata first: a temporary folder (removed
# at the exit) with a data directory made by plrdata, the driver registered in its
# odbcinst.ini and the data source named by the first argument in its odbc.ini, the Driver
# Manager and the product's settings pointed at it; and check, which counts what it reports.
#   source isql_env.sh DSN PREFIX
root="${PLR_TEST_TMP:-/tmp}"
mkdir -p "$root"
tmp="$(mktemp -d "$root/${2}XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

"$plrdata" create "$tmp/data" >/dev/null || exit 1
printf '[Pelorinth]\nDriver=%s\n' "$driver" >"$tmp/odbcinst.ini"
printf '[%s]\nDriver=Pelorinth\nDataDirectory=%s\n' "$1" "$tmp/data" >"$tmp/odbc.ini"
export ODBCSYSINI="$tmp" ODBCINI="$tmp/odbc.ini" PELORINTH_INI="$tmp/PELWIN.INI" \
       XDG_CONFIG_HOME="$tmp/config"

passed=0 failed=0
check() {  # check WHAT COMMAND...
    local what="$1"; shift
    if "$@"; then echo "ok   $what"; passed=$((passed + 1));
    else echo "FAIL $what"; failed=$((failed + 1)); fi
}

finish() {  # the counts; the status is 1 if a check failed
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
