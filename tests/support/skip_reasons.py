#!/usr/bin/env python3
"""The reasons the tests of a ctest run gave for skipping themselves.

  skip_reasons.py --clear FOLDER   before the run: empties FOLDER
  skip_reasons.py FOLDER           after it: "skipped NAME: REASON" for each

ctest itself marks a skipped test only "(Skipped)". The tests keep their
reasons in FOLDER (BYTETURN_SKIP_RECORD_DIR: tests/support/test_main.cpp
for GoogleTest, skip_record.py for the Python tests), and ctest runs this
before and after the tests (CTestCustom.cmake). Always ends with status 0,
so a run is never failed by its report.
"""
import os
import shutil
import sys


def main():
    if sys.argv[1] == "--clear":
        shutil.rmtree(sys.argv[2], ignore_errors=True)
        os.makedirs(sys.argv[2], exist_ok=True)
        return 0
    folder = sys.argv[1]
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return 0
    for file in names:
        try:
            with open(os.path.join(folder, file), encoding="utf-8", errors="replace") as f:
                name, _, reason = f.read().partition("\n")
        except OSError:
            continue
        reason = " ".join(reason.split()) or "(no reason given)"
        print("skipped %s: %s" % (name, reason))
    return 0


if __name__ == "__main__":
    sys.exit(main())
