#!/usr/bin/python3
# Runs a client script of another language in the setting of e2e_env.py: a data directory made
# by plrdata and filled by e2e_load_rows, the built driver registered as "Pelorinth" and the data
# source PlrClient on the directory (PlrClientDates with TrueDate on). The script's exit status
# is this one's (77: skipped).
#   run_client.py DRIVER PLRDATA LOAD_ROWS COMMAND...
import subprocess
import sys

from e2e_env import data_sources

driver, plrdata, load_rows, command = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
with data_sources("plrclient", driver, plrdata,
                  [("PlrClient", ""), ("PlrClientDates", "TrueDate=TRUE\n")], load_rows):
    status = subprocess.run(command).returncode
sys.exit(status)
