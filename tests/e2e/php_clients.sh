#!/usr/bin/env bash
# PHP as its users run it, over a data directory made by plrdata and filled by e2e_load_rows:
# the odbc extension and PDO_ODBC (php_clients.php). Skipped where php or the extensions are not
# installed or cannot be loaded.
#   php_clients.sh DRIVER PLRDATA LOAD_ROWS
set -uo pipefail
driver="$1" plrdata="$2" load_rows="$3"
command -v php >/dev/null && php -m | grep -qx odbc && php -m | grep -qx PDO_ODBC ||
    { echo "php cannot load odbc and PDO_ODBC (not installed, or under the sanitizers' runtime," \
           "which refuses the RTLD_DEEPBIND PHP loads extensions with): skipped"; exit 77; }
source "$(dirname "$0")/isql_env.sh" PlrPhp plrphp
"$load_rows" "$tmp/data" >/dev/null || exit 1
php "$(dirname "$0")/php_clients.php" PlrPhp
