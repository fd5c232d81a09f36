#!/usr/bin/env bash
# isql (unixODBC) connects by data source name to a data directory made by plrdata and quits;
# a wrong password gets the storage layer's message.
#   isql_connect.sh DRIVER PLRDATA
set -uo pipefail
driver="$1" plrdata="$2"
source "$(dirname "$0")/isql_env.sh" PlrIsql plrisql

out="$(echo quit | isql -v PlrIsql KLOVUD master 2>&1)"
check "connects" grep -q "Connected!" <<<"$out"
out="$(echo quit | isql -v PlrIsql KLOVUD wrong 2>&1)"
check "wrong password refused" grep -q "\[08001\].*Invalid password\." <<<"$out"

finish
