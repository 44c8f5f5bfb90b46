#!/usr/bin/env python3
"""Puts each deliberate fault of mutants.py into a scratch copy of byteturn,
rebuilds it and runs the tests that should catch it, then prints the score
and every mutant that survived.

The scratch copy and its builds are kept between mutants and between runs,
so each rebuild compiles only what the fault touched. Exit status 0 when
every mutant was caught; 1 when one survived, a mutant's text is not in its
file exactly once, the unchanged copy fails its own tests, or (with
BYTETURN_REQUIRE_WINDOWS_TESTS=1) the Windows mutants cannot be run.

Mutants are tried side by side in several copies (--copies, by default one
for every four processors, at most four), each rebuilt on its share of the
processors; the Windows ones all in the first copy, one after another.

    mutation_check.py [--source DIR] [--scratch DIR] [--copies N] [--only NAME ...] [--list]
"""
import argparse
import os
import re
import shutil
import queue
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # leave the checkout as it was
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutants import MUTANTS  # noqa: E402

SKIPPED = 77


def source_files(source):
    """The files of the checkout, as paths relative to it."""
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                            cwd=source, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    if listed.returncode == 0:
        return [line for line in listed.stdout.splitlines()
                if os.path.isfile(os.path.join(source, line))]
    files = []
    for root, dirs, names in os.walk(source):
        dirs[:] = [d for d in dirs if d not in (".git", "build")]
        files += [os.path.relpath(os.path.join(root, n), source) for n in names]
    return files


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_if_different(path, content):
    """Leaves a file that already holds `content` alone, so make sees no change."""
    if os.path.exists(path) and read(path) == content:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


class Scratch:
    """A copy of the checkout with its own test and Windows builds."""

    def __init__(self, source, tree, jobs):
        self.source = source
        self.tree = tree
        self.build = os.path.join(tree, "build", "test")
        self.windows_build = os.path.join(self.build, "windows")
        self.jobs = str(jobs)
        self.windows_configured = False

    def refresh(self):
        for name in source_files(self.source):
            write_if_different(os.path.join(self.tree, name), read(os.path.join(self.source, name)))

    def run(self, command, env=None, quiet=True):
        return subprocess.run(command, cwd=self.tree, env=dict(os.environ, **(env or {})),
                              stdout=subprocess.DEVNULL if quiet else None,
                              stderr=subprocess.STDOUT if quiet else None).returncode

    def configure(self):
        return self.run(["cmake", "--preset", "test"]) == 0

    def build_tests(self):
        return self.run(["cmake", "--build", self.build, "--parallel", self.jobs]) == 0

    def run_tests(self, pattern):
        """The names of the tests matching `pattern` that failed (it stops
        at the first); None when every one passed."""
        done = subprocess.run(["ctest", "--test-dir", self.build, "-R", pattern,
                               "-E", "^Mutation", "--parallel", self.jobs, "--no-tests=error",
                               "--stop-on-failure", "--timeout", "300"], cwd=self.tree,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode == 0:
            return None
        listing = done.stdout.partition("The following tests FAILED:")[2]
        # Lines like "\t 67 - InterruptHold.Name (Failed)".
        failed = []
        for line in listing.splitlines():
            if " - " not in line:
                continue
            name = line.split(" - ", 1)[1].rsplit(" (", 1)[0].split("  # ")[0]
            # A parameterised case is named by its suite; its bytes say nothing.
            name = re.sub(r"/[0-9]+-byte object <[^>]*>$", "", name)
            if name not in failed:
                failed.append(name)
        return failed or ["(no test ran: %s)" % done.stdout.strip().splitlines()[-1]]

    def build_windows(self):
        """Builds the Windows programs where the Wine tests of the test build
        look for them."""
        if not self.windows_configured:
            if self.run(["cmake", "--preset", "windows", "-B", self.windows_build]) != 0:
                return False
            self.windows_configured = True
        return self.run(["cmake", "--build", self.windows_build, "--parallel", self.jobs,
                         "--target", "byteturn", "windows_platform_check",
                         "windows_console_event", "windows_console_code_page",
                         "windows_clipboard_text", "windows_file_holder"]) == 0

    def run_wine(self, groups):
        """Whether every Wine test of `groups` (names without the
        "WindowsProgram." in front, as alternatives) passed; SKIPPED when
        one of them was skipped."""
        done = subprocess.run(["ctest", "--test-dir", self.build, "-R",
                               "^WindowsProgram[.](%s)$" % groups, "--no-tests=error",
                               "--stop-on-failure"], cwd=self.tree, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        if done.returncode == 0 and "***Skipped" in done.stdout:
            return SKIPPED
        return done.returncode


def windows_tools_missing():
    return [t for t in ("i686-w64-mingw32-g++", "wine", "Xvfb", "xdotool") if not shutil.which(t)]


def try_mutant(scratch, source, m):
    """Puts `m` into the copy, checks it and takes it out again:
    (verdict, what caught it, an error or None)."""
    path = os.path.join(scratch.tree, m.file)
    original = read(os.path.join(source, m.file))
    mutated = original.decode().replace(m.text, m.replacement, 1).encode()
    write_if_different(path, mutated)
    try:
        if m.wine:
            if not scratch.build_windows():
                return "caught by the compiler", "", None
            status = scratch.run_wine(m.wine)
            if status == SKIPPED:
                return "not run", "", "%s: the Wine test was skipped" % m.name
            return ("caught" if status != 0 else "SURVIVED",
                    "the Wine test's %s cases" % m.wine, None)
        if not scratch.build_tests():
            return "caught by the compiler", "", None
        failed = scratch.run_tests(m.tests)
        by = ", ".join(failed[:3]) if failed else ""
        if failed and len(failed) > 3:
            by += " and %d more" % (len(failed) - 3)
        return "caught" if failed is not None else "SURVIVED", by, None
    finally:
        write_if_different(path, original)


def main():
    sys.stdout.reconfigure(line_buffering=True)  # progress shows as it comes under CTest
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(here)))
    parser.add_argument("--scratch", help="where the mutated copies live (default: "
                        "build/mutation in the source)")
    processors = os.cpu_count() or 1
    parser.add_argument("--copies", type=int, default=max(1, min(4, processors // 4)),
                        help="copies that try mutants side by side")
    parser.add_argument("--only", nargs="+", metavar="NAME", help="only these mutants")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    scratch_root = os.path.abspath(args.scratch or os.path.join(source, "build", "mutation"))

    mutants = MUTANTS
    if args.only:
        unknown = set(args.only) - {m.name for m in MUTANTS}
        if unknown:
            print("no such mutants: " + ", ".join(sorted(unknown)))
            return 1
        mutants = [m for m in MUTANTS if m.name in args.only]
    if args.list:
        for m in mutants:
            print("%-34s %s\n%34s  %s" % (m.name, m.file, "", m.why))
        return 0

    errors = []
    for m in mutants:
        count = read(os.path.join(source, m.file)).decode().count(m.text)
        if count != 1:
            errors.append("%s: its text is in %s %d times, not once" % (m.name, m.file, count))
    if errors:
        print("\n".join(errors))
        return 1

    required = os.environ.get("BYTETURN_REQUIRE_WINDOWS_TESTS") == "1"
    missing = windows_tools_missing()
    windows = [m for m in mutants if m.wine]
    if windows and missing:
        print("the Windows mutants need " + ", ".join(missing))
        if required:
            return 1
        mutants = [m for m in mutants if not m.wine]
        windows = []
    linux = [m for m in mutants if not m.wine]

    started = time.time()
    count = max(1, min(args.copies, len(linux) or 1))
    jobs = max(1, processors // count)
    copies = [Scratch(source, os.path.join(scratch_root, str(n)), jobs) for n in range(count)]

    # Every copy built as the source is, side by side; the first one's tests
    # then run alone, so a slow machine cannot pass for a caught fault.
    def ready(copy, first):
        copy.refresh()
        if not (copy.configure() and (not linux or copy.build_tests())):
            return "the unchanged copy does not build"
        # The Wine tests run through the test build's CTest.
        if first and windows and not copy.build_windows():
            return "the unchanged copy does not build for Windows"
        return None

    with ThreadPoolExecutor(count) as pool:
        outcomes = list(pool.map(lambda n: ready(copies[n], n == 0), range(count)))
    for outcome in outcomes:
        if outcome:
            print(outcome)
            return 1
    if linux:
        first = copies[0]
        first.jobs = str(processors)
        everything = "|".join(sorted({t for m in linux for t in m.tests.split("|")}))
        failed = first.run_tests(everything)
        first.jobs = str(jobs)
        if failed is not None:
            print("the unchanged copy fails the tests the mutants are checked with: " +
                  ", ".join(failed))
            return 1
    print("unchanged copy built and tested in %.0f s; %d copies, %d processors each" %
          (time.time() - started, count, jobs))

    # The Windows mutants wait for the first copy; the others go to
    # whichever copy is free.
    shared = queue.Queue()
    for m in linux:
        shared.put(m)
    lock = threading.Lock()
    survivors = []
    done = [0]

    def work(copy, own):
        while True:
            if own:
                m = own.pop(0)
            else:
                try:
                    m = shared.get_nowait()
                except queue.Empty:
                    return
            began = time.time()
            verdict, by, error = try_mutant(copy, source, m)
            with lock:
                done[0] += 1
                if error:
                    errors.append(error)
                if verdict == "SURVIVED":
                    survivors.append(m)
                print("[%3d/%d] %-34s %-22s %4.0f s  %s" % (done[0], len(mutants), m.name,
                                                            verdict, time.time() - began, by))

    with ThreadPoolExecutor(count) as pool:
        for finished in [pool.submit(work, copies[n], list(windows) if n == 0 else [])
                         for n in range(count)]:
            finished.result()

    # Leave the copies built as the source is, for the next run.
    if linux:
        for copy in copies:
            copy.build_tests()
    tried = len(mutants) - sum(1 for e in errors if "skipped" in e)
    caught = tried - len(survivors)
    print("\nmutation score: %d of %d caught (%.0f %%) in %.0f s" %
          (caught, tried, 100.0 * caught / max(tried, 1), time.time() - started))
    order = [m.name for m in mutants]
    for m in sorted(survivors, key=lambda m: order.index(m.name)):
        print("survived: %s (%s): %s" % (m.name, m.file, m.why))
    for e in errors:
        print("error: " + e)
    return 1 if survivors or errors else 0


if __name__ == "__main__":
    sys.exit(main())
