#!/usr/bin/env bash
# The driver installed and registered as a user does it: `cmake --install` into a temporary
# prefix, the installed driver template registered with `odbcinst -i -d` in a private
# ODBCSYSINI, a data directory made by the installed plrdata, a user data source added with
# `odbcinst -i -s -h` in a private ODBCINI, and isql connecting by that data source name.
#   isql_install.sh CMAKE BUILD_DIR
set -uo pipefail
cmake="$1" build="$2"
root="${PLR_TEST_TMP:-/tmp}"
mkdir -p "$root"
tmp="$(mktemp -d "$root/plrinstXXXXXX")"
trap 'rm -rf "$tmp"' EXIT
export ODBCSYSINI="$tmp/etc" ODBCINI="$tmp/odbc.ini" PELORINTH_INI="$tmp/PELWIN.INI" \
       XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$ODBCSYSINI"

passed=0 failed=0
check() {  # check WHAT COMMAND...
    local what="$1"; shift
    if "$@"; then echo "ok   $what"; passed=$((passed + 1));
    else echo "FAIL $what"; failed=$((failed + 1)); fi
}
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

prefix="$tmp/prefix"
check "cmake --install into a fresh prefix" "$cmake" --install "$build" --prefix "$prefix"
template="$prefix/share/pelorinth/odbcinst.ini"
plrdata="$prefix/bin/plrdata"
check "driver template installed" test -f "$template"
check "plrdata installed" test -x "$plrdata"
driver="$(sed -n 's/^Driver=//p' "$template" 2>/dev/null)"
check "template names the installed library" test -f "$driver" -a "$(basename "$driver")" = libplrbtrv.so
check "library under the prefix" bash -c '[[ "$1" == "$2"/lib* ]]' _ "$driver" "$prefix"
check "template names the driver Pelorinth" grep -qx "\[Pelorinth\]" "$template"
check "template has a description" grep -q "^Description=." "$template"

check "odbcinst -i -d registers the template" odbcinst -i -d -f "$template"
out="$(odbcinst -q -d 2>&1)"
check "odbcinst -q -d lists Pelorinth" grep -qx "\[Pelorinth\]" <<<"$out"
out="$(odbcinst -q -d -n Pelorinth 2>&1)"
check "registered Driver is the installed one" grep -qx "Driver=$driver" <<<"$out"

check "installed plrdata makes a data directory" "$plrdata" create "$tmp/data"
printf '[PelorinthInstalled]\nDescription=Installed test\nDriver=Pelorinth\nDataDirectory=%s/\n' \
    "$tmp/data" >"$tmp/dsn.ini"
check "odbcinst -i -s -h adds the data source" odbcinst -i -s -h -f "$tmp/dsn.ini"
out="$(odbcinst -q -s 2>&1)"
check "odbcinst -q -s lists it" grep -qx "\[PelorinthInstalled\]" <<<"$out"

out="$(echo quit | isql -v PelorinthInstalled KLOVUD master 2>&1)"
check "isql connects through the registered driver" grep -q "Connected!" <<<"$out"
out="$(echo help | isql -v -d, PelorinthInstalled KLOVUD master 2>&1)"
check "isql lists the tables" grep -q ",COMPANY,TABLE," <<<"$out"
check "installed plrdata loads sample companies" \
    bash -c 'echo master | "$1" load "$2" KLOVUD >/dev/null' _ "$plrdata" "$tmp/data"
out="$(echo "SELECT Company_Name FROM Company WHERE Company_Name = 'Harbour Logistics'" |
       isql -v -b -d"|" PelorinthInstalled KLOVUD master 2>&1)"
check "isql runs a query" grep -qx "Harbour Logistics" <<<"$out"

check "odbcinst -u -d unregisters the driver" odbcinst -u -d -n Pelorinth
out="$(odbcinst -q -d 2>&1)"
check "driver gone from odbcinst.ini" bash -c '! grep -q "\[Pelorinth\]" <<<"$1"' _ "$out"

finish
