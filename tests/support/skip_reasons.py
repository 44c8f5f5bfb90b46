#!/usr/bin/env python3
"""Prints why each test of the last ctest run was skipped.

  skip_reasons.py BUILD

ctest itself only marks a skipped test "(Skipped)". It runs this after the
tests (CTestCustom.cmake) to read the run's log in BUILD/Testing/Temporary
and print one line per skipped test: "skipped NAME: REASON". A test says
why it skips either as GoogleTest does (GTEST_SKIP() << reason: a line
ending in ": Skipped", the reason on the lines after it) or as the Python
tests do (a line "skipped: reason", then status 77). A test that failed
is left out: its output is shown in full anyway. Always ends with status 0,
so a run is never failed by its report.
"""
import os
import re
import sys

BLOCK = re.compile(r"^\d+/\d+ Testing: (?P<name>.+?)\n.*?^Output:\n-+\n(?P<output>.*?)"
                   r"^<end of output>\n", re.M | re.S)


def failed_tests(temporary):
    try:
        with open(os.path.join(temporary, "LastTestsFailed.log"), encoding="utf-8",
                  errors="replace") as f:
            return {line.strip().partition(":")[2] for line in f if ":" in line}
    except OSError:
        return set()


def reason(output):
    """Why the output says its test was skipped; None when it does not."""
    lines = output.splitlines()
    if any(line.startswith("[  SKIPPED ]") for line in lines):
        for at, line in enumerate(lines):
            if line.endswith(": Skipped"):
                said = []
                for following in lines[at + 1:]:
                    if not following.strip() or following.startswith("["):
                        break
                    said.append(following.strip())
                return " ".join(said) or "(no reason given)"
        return "(no reason given)"
    for line in lines:
        if line.startswith("skipped: "):
            return line[len("skipped: "):].strip()
    return None


def main():
    temporary = os.path.join(sys.argv[1], "Testing", "Temporary")
    try:
        with open(os.path.join(temporary, "LastTest.log"), encoding="utf-8",
                  errors="replace") as f:
            log = f.read()
    except OSError:
        return 0
    failed = failed_tests(temporary)
    skipped = []
    for block in BLOCK.finditer(log):
        name = block.group("name").strip()
        why = reason(block.group("output"))
        if why is not None and name not in failed:
            skipped.append((name, why))
    for name, why in sorted(skipped):
        print("skipped %s: %s" % (name, why))
    return 0


if __name__ == "__main__":
    sys.exit(main())
