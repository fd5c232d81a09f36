#!/usr/bin/python3
# The examples of the user's guide run as written: every Python, Perl, R, Ruby and PHP block
# of docs/guide.md, run by its interpreter against the data source "Pelorinth" the guide
# assumes, over a data directory made by plrdata and filled by e2e_load_rows, ends with status
# 0. Ruby runs with the Driver Manager preloaded, as the guide says. PHP blocks are left out
# where php cannot load its odbc extension (under the sanitizers' runtime it cannot).
#   guide_examples.py DRIVER PLRDATA LOAD_ROWS GUIDE
import os
import re
import subprocess
import sys

from e2e_env import check, data_sources, finish

driver, plrdata, load_rows, guide = sys.argv[1:5]
interpreters = {"python": ["/usr/bin/python3", "-"], "perl": ["perl", "-"],
                "r": ["Rscript", "-"], "ruby": ["ruby", "-"], "php": ["php"]}
blocks = re.findall(r"^```(\w+)\n(.*?)^```", open(guide, encoding="utf-8").read(), re.M | re.S)
check("the guide has an example of each language",
      sorted({lang for lang, _ in blocks} & set(interpreters)), sorted(interpreters))

def php_loads_odbc():
    try:
        mods = subprocess.run(["php", "-m"], capture_output=True, text=True).stdout.split()
    except OSError:
        return False
    return "odbc" in mods


if not php_loads_odbc():
    del interpreters["php"]

with data_sources("plrguide", driver, plrdata, [("Pelorinth", "")], load_rows):
    for n, (lang, code) in enumerate(blocks):
        if lang not in interpreters:
            continue
        env = dict(os.environ)
        if lang == "ruby":
            env["LD_PRELOAD"] = ":".join(filter(None, [env.get("LD_PRELOAD"), "libodbc.so.2"]))
        run = subprocess.run(interpreters[lang], input=code.encode("utf-8"), env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if run.returncode:
            print(run.stderr.decode("utf-8", "replace"))
        check("example %d (%s) runs" % (n + 1, lang), run.returncode, 0)

finish()
