"""Says why a test skips itself, and keeps the reason for the list ctest
prints after a run (tests/support/skip_reasons.py): in the folder
BYTETURN_SKIP_RECORD_DIR names, as the test BYTETURN_TEST_NAME names."""
import os

SKIPPED = 77


def skip(reason, required=False):
    """Prints the reason; the exit status to end with: 77, or 1 where the
    test must run here (`required`) and a skip is a failure."""
    print("skipped: " + reason)
    if required:
        return 1
    folder = os.environ.get("BYTETURN_SKIP_RECORD_DIR")
    name = os.environ.get("BYTETURN_TEST_NAME")
    if folder and name:
        with open(os.path.join(folder, name.replace("/", "_") + ".txt"), "w",
                  encoding="utf-8") as f:
            f.write(name + "\n" + reason + "\n")
    return SKIPPED
