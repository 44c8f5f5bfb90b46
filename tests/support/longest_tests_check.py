#!/usr/bin/env python3
"""Checks that every name in the table of the longest tests is a test of
the build: a name no test has any more would order nothing, and the test
it stood for would start last again.

    longest_tests_check.py TABLE BUILD

Exit status 0 when every name is a test; 1 with the names that are not.
"""
import json
import re
import subprocess
import sys


def table_names(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    body = re.search(r"set\(byteturn_longest_tests\n(.*?)\n\)", text, re.S)
    if not body:
        return None
    return [line.split()[0] for line in body.group(1).splitlines() if line.strip()]


def main():
    table, build = sys.argv[1], sys.argv[2]
    names = table_names(table)
    if not names:
        print("%s: no table of tests found" % table)
        return 1
    shown = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           check=True)
    tests = {t["name"] for t in json.loads(shown.stdout)["tests"]}
    unknown = [name for name in names if name not in tests]
    for name in unknown:
        print("%s: %s is no test of the build" % (table, name))
    print("%d names, %d of them tests" % (len(names), len(names) - len(unknown)))
    return 1 if unknown else 0


if __name__ == "__main__":
    sys.exit(main())
