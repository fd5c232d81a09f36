#!/usr/bin/env bash
# isql (unixODBC) lists the tables of a data directory made by plrdata with "help" (SQLTables)
# and the columns of one table with "help TABLE" (SQLColumns).
#   isql_catalog.sh DRIVER PLRDATA
set -uo pipefail
driver="$1" plrdata="$2"
source "$(dirname "$0")/isql_env.sh" PlrIsqlCat plrisqlc

out="$(echo help | isql -v -d, PlrIsqlCat KLOVUD master 2>&1)"
check "table listing has COMPANY" grep -q ",COMPANY,TABLE," <<<"$out"
check "table listing has OPPSTEP" grep -q ",OPPSTEP,TABLE," <<<"$out"
check "table listing has no error" bash -c '! grep -q "\[ISQL\]ERROR\|S1C00\|HYC00" <<<"$1"' _ "$out"
out="$(echo "help COMPANY" | isql -v -d, PlrIsqlCat KLOVUD master 2>&1)"
check "column listing has Company_Name" grep -q ",COMPANY,Company_Name," <<<"$out"

finish
