#!/usr/bin/env python3
"""Puts each deliberate fault of mutants.py into a scratch copy of byteturn,
rebuilds it and runs the tests that should catch it, then prints the score
and every mutant that survived.

The copies are built with the mutation preset: no sanitizers, a light
optimizer and a fast linker, so a mutant costs the compile of the file it
touches and a few links; only the programs a mutant's tests run are built
again. They are kept between mutants and between runs. A mutant's tests run
from the quickest to the slowest (as long as each took in the last test
run, when --costs names its cost file) on the copy's share of the
processors, and the first failure ends them: no test is started after it.
A test that runs far past its usual time (three times it, and twenty
seconds more; the copies build no sanitizers in, so they run faster than
the test build whose times those are) is ended and counts as failing: the
mutant hangs.

Every test that caught a mutant is run once more on an unchanged copy; one
that fails there proves nothing, and the check fails with it. A copy that
has no mutant left to take is built as the source is again and runs these
while the others still try theirs.

Exit status 0 when every mutant was caught; 1 when one survived, a mutant's
text is not in its file exactly once, the unchanged copy does not build, a
catch is not confirmed, or (with BYTETURN_REQUIRE_WINDOWS_TESTS=1) the
Windows mutants cannot be run.

Mutants are tried side by side in several copies (--copies, by default one
for every two processors this process may run on, at most eight: most of a
mutant's time goes to tests that wait). The Windows ones go to copies of
their own, built for Windows only, one for every five processors, beside
the others (their tests spend most of their time waiting on the virtual
desktop); a copy whose own kind are all taken goes on with the other kind.
Each kind is tried the longest first, as far as the test times tell, a
mutant caught only once a wait runs out with that wait counted in. Where the
compiler cache is installed, the copies share one, so each unchanged file
is compiled once for all of them; the first copy of each kind is built on
every processor, and the others from its cache while it already tries
mutants.

    mutation_check.py [--source DIR] [--scratch DIR] [--copies N] [--costs FILE]
                      [--only NAME ...] [--list]
"""
import argparse
import glob
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # leave the checkout as it was
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutants import MUTANTS  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from wine_support import PROGRAMS as WINDOWS_PROGRAMS, prepare_prefix  # noqa: E402

SKIPPED = 77
# How long a test may take past its usual time before it counts as hanging.
OVERRUN_FACTOR = 3
OVERRUN_SECONDS = 20
UNKNOWN_COST = 5.0  # seconds assumed for a test the cost file does not know
DEFAULT_TIMEOUT = 300
# The longest a Wine check waits for a window or a program that should
# come at once.
WINE_WAIT = 60


def usable_processors():
    try:
        return len(os.sched_getaffinity(0)) or 1
    except AttributeError:
        return os.cpu_count() or 1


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


def read_costs(path):
    """Seconds each test took in the run that wrote CTest's cost file."""
    costs = {}
    if not path or not os.path.exists(path):
        return costs
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("---"):
                break
            parts = line.rstrip("\n").rsplit(" ", 2)
            if len(parts) == 3:
                try:
                    costs[parts[0]] = float(parts[2])
                except ValueError:
                    pass
    return costs


class Test:
    """One test as CTest would run it: its command, where, with what."""

    def __init__(self, entry):
        self.name = entry["name"]
        self.command = entry.get("command") or []
        self.environment = {}
        self.directory = None
        self.timeout = DEFAULT_TIMEOUT
        self.skip_code = None
        self.skip_patterns = []
        for p in entry.get("properties", []):
            if p["name"] == "ENVIRONMENT":
                for item in p["value"]:
                    key, _, value = item.partition("=")
                    self.environment[key] = value
            elif p["name"] == "WORKING_DIRECTORY":
                self.directory = p["value"]
            elif p["name"] == "TIMEOUT":
                self.timeout = float(p["value"])
            elif p["name"] == "SKIP_RETURN_CODE":
                self.skip_code = int(p["value"])
            elif p["name"] == "SKIP_REGULAR_EXPRESSION":
                self.skip_patterns = list(p["value"])


def end_group(process):
    """Ends a test and whatever it started in its process group, and the
    terminal servers it started, which leave the group."""
    for sent in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sent)
        except ProcessLookupError:
            break
        try:
            process.wait(10)
            break
        except subprocess.TimeoutExpired:
            continue
    end_terminal_servers(process.pid)


def end_terminal_servers(pid):
    """A terminal test's tmux servers, named by its process number, with
    the program they run: they outlive the test once it is ended."""
    folder = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid())
    for socket in glob.glob(os.path.join(folder, "byteturn-test-%d-*" % pid)):
        subprocess.run(["tmux", "-L", os.path.basename(socket), "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_test(test, limit, extra_env=None):
    """Runs one test: "passed", "skipped", "failed" or "hung"."""
    env = dict(os.environ, **test.environment, **(extra_env or {}))
    process = subprocess.Popen(test.command, cwd=test.directory, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        end_group(process)
        process.communicate()
        return "hung"
    if test.skip_code is not None and process.returncode == test.skip_code:
        return "skipped"
    text = out.decode(errors="replace")
    if any(re.search(p, text) for p in test.skip_patterns):
        return "skipped"
    return "passed" if process.returncode == 0 else "failed"


class Scratch:
    """A copy of the checkout with its own mutation and Windows builds."""

    def __init__(self, source, tree, jobs, costs):
        self.source = source
        self.tree = tree
        self.build = os.path.join(tree, "build", "mutation")
        self.windows_build = os.path.join(self.build, "windows")
        self.jobs = jobs
        self.costs = costs
        self.windows_configured = False
        self.linux_ready = False
        self.listing = None

    def refresh(self):
        for name in source_files(self.source):
            write_if_different(os.path.join(self.tree, name), read(os.path.join(self.source, name)))

    def run(self, command):
        return subprocess.run(command, cwd=self.tree, stdout=subprocess.DEVNULL,
                              stderr=subprocess.STDOUT).returncode

    def configure(self):
        return self.run(["cmake", "--preset", "mutation", *compiler_cache()]) == 0

    def build_tests(self, tests=None):
        """Builds the programs `tests` run (every target when None or when
        one of them is no program of the build)."""
        targets = []
        for test in tests or []:
            program = test.command[0] if test.command else ""
            if os.path.dirname(program) != self.build:
                targets = []
                break
            targets.append(os.path.basename(program))
        chosen = ["--target", *sorted(set(targets))] if targets else []
        return self.run(["cmake", "--build", self.build, "--parallel", str(self.jobs),
                         *chosen]) == 0

    def ensure_linux(self):
        """Builds a copy made for Windows alone for Linux too, the first time
        it takes a Linux mutant: the compiler cache holds most of it by then."""
        if self.linux_ready:
            return True
        if not (self.configure() and self.build_tests()):
            return False
        self.listing = None
        self.tests()
        self.linux_ready = True
        return True

    def tests(self):
        """Every test of the build, by name, as CTest lists them."""
        if self.listing is None:
            shown = subprocess.run(["ctest", "--test-dir", self.build, "--show-only=json-v1"],
                                   cwd=self.tree, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, check=True)
            self.listing = {t.name: t for t in map(Test, json.loads(shown.stdout)["tests"])}
        return self.listing

    def cost(self, name):
        return self.costs.get(name, UNKNOWN_COST)

    def limit(self, test):
        return min(test.timeout, OVERRUN_FACTOR * self.cost(test.name) + OVERRUN_SECONDS)

    def matching(self, pattern):
        """The tests named by `pattern` (a CTest regular expression), the
        quickest first; the mutation check itself is never one."""
        found = [t for name, t in self.tests().items()
                 if re.search(pattern, name) and not name.startswith("Mutation")]
        return sorted(found, key=lambda t: (self.cost(t.name), t.name))

    def run_tests(self, tests):
        """Runs `tests`, `jobs` at a time, until the first one that does not
        pass: the (name, "failed" or "hung") of those that did not, in the
        order they ended."""
        pending = list(tests)
        failed = []
        lock = threading.Lock()

        def worker():
            while True:
                with lock:
                    if not pending or failed:
                        return
                    test = pending.pop(0)
                outcome = run_test(test, self.limit(test))
                if outcome in ("failed", "hung"):
                    with lock:
                        failed.append((test.name, outcome))

        threads = [threading.Thread(target=worker) for _ in range(max(1, self.jobs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return failed

    def restore(self):
        """Builds the copy as the source is, for each system it was built for."""
        return ((not self.linux_ready or self.build_tests()) and
                (not self.windows_configured or self.build_windows()))

    def can_run(self, name):
        """Whether the copy has the test of that name built."""
        built = self.windows_configured if name.startswith("WindowsProgram.") else self.linux_ready
        return built and name in self.tests()

    def build_windows(self):
        """Builds the Windows programs where the Wine tests of the build look
        for them."""
        if not self.windows_configured:
            if self.run(["cmake", "--preset", "windows", "-B", self.windows_build,
                         *compiler_cache()]) != 0:
                return False
            self.windows_configured = True
        return self.run(["cmake", "--build", self.windows_build, "--parallel", str(self.jobs),
                         "--target", "all", *WINDOWS_PROGRAMS]) == 0

    def borrow_wine_tests(self, other):
        """Takes the Wine tests of `other`'s listing as this copy's own: the
        same commands on this copy's tree."""
        def here(text):
            return text.replace(other.tree, self.tree)
        self.listing = {}
        for name, test in other.tests().items():
            if name.startswith("WindowsProgram."):
                own = Test({"name": name})
                own.command = [here(part) for part in test.command]
                own.environment = {k: here(v) for k, v in test.environment.items()}
                own.directory = here(test.directory) if test.directory else None
                own.timeout, own.skip_code = test.timeout, test.skip_code
                own.skip_patterns = test.skip_patterns
                self.listing[name] = own

    def wine_tests(self, groups):
        """The Wine tests of `groups` (names without "WindowsProgram." in
        front, as alternatives), without the build they share."""
        return self.matching("^WindowsProgram[.](%s)$" % groups)


class Catches:
    """The tests that caught a mutant, each run once more on an unchanged
    copy: one that fails there caught nothing. Copies that have no mutant
    left to take run them while the others still try theirs."""

    def __init__(self, mutants):
        self.condition = threading.Condition()
        self.trying = mutants  # mutants not yet ended
        self.of = {}  # test name: the mutants it caught
        self.waiting = []  # tests still to run again
        self.failed = []  # (name, outcome) of those that did not pass

    def mutant_ended(self, mutant, caught_by):
        with self.condition:
            self.trying -= 1
            for name in caught_by:
                if name not in self.of:
                    self.waiting.append(name)
                self.of.setdefault(name, []).append(mutant)
            self.condition.notify_all()

    def next_for(self, copy):
        """The longest of the tests left that `copy` can run; None once
        every mutant has ended and none of those is left."""
        with self.condition:
            while True:
                mine = [name for name in self.waiting if copy.can_run(name)]
                if mine:
                    name = max(mine, key=lambda n: (copy.cost(n), n))
                    self.waiting.remove(name)
                    return name
                if self.trying == 0:
                    return None
                self.condition.wait()

    def ran(self, name, outcome):
        if outcome in ("failed", "hung"):
            with self.condition:
                self.failed.append((name, outcome))

    def unconfirmed(self):
        """Those that did not pass on the unchanged code, and those no copy
        could run again."""
        return self.failed + [(name, "was not run again") for name in self.waiting]


def estimated_seconds(copy, m):
    """Roughly how long trying `m` takes, from the test times of `copy`:
    only the order of the mutants follows from it."""
    if m.wine:
        tests = copy.wine_tests(m.wine)
        seconds = sum(copy.cost(t.name) for t in tests)  # one group after another
        wait = WINE_WAIT if m.waits else 0
    else:
        tests = copy.matching(m.tests)
        costs = [copy.cost(t.name) for t in tests] or [0.0]
        seconds = max(max(costs), sum(costs) / max(1, copy.jobs))
        wait = max((copy.limit(t) for t in tests), default=0) if m.waits else 0
    return seconds + wait


def compiler_cache():
    """The configure options that put the compiler cache in front of the
    compilers, when the machine has one: the copies then compile each
    unchanged file once between them, and taking a mutant out again costs
    no compile."""
    return (["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
            if shutil.which("ccache") else [])


def share_compiler_cache(scratch_root):
    """One cache for every copy, inside the scratch folder; paths below it
    are hashed as relative ones, so the same file compiles to the same
    cached object in each copy."""
    os.environ.setdefault("CCACHE_DIR", os.path.join(scratch_root, "compiler-cache"))
    os.environ["CCACHE_BASEDIR"] = scratch_root
    os.environ.setdefault("CCACHE_MAXSIZE", "4G")


def share_wine_prefix(scratch_root):
    """One Wine prefix for the Wine groups of every copy to copy from, made
    once: booting one for each copy's build would take many seconds each."""
    os.environ.setdefault("BYTETURN_WINE_PREFIX", os.path.join(scratch_root, "wine-prefix"))


def windows_tools_missing():
    return [t for t in ("i686-w64-mingw32-g++", "wine", "Xvfb", "xdotool") if not shutil.which(t)]


def try_mutant(scratch, source, m):
    """Puts `m` into the copy, checks it and takes it out again:
    (verdict, the tests that caught it, what caught it, an error or None)."""
    path = os.path.join(scratch.tree, m.file)
    original = read(os.path.join(source, m.file))
    mutated = original.decode().replace(m.text, m.replacement, 1).encode()
    write_if_different(path, mutated)
    try:
        if m.wine:
            if not scratch.build_windows():
                return "caught by the compiler", [], "", None
            tests = scratch.wine_tests(m.wine)
            if not tests:
                return "not run", [], "", "%s: no Wine test named %s" % (m.name, m.wine)
            # One group after another, as they share the Windows build; a
            # group gives up at its first failing check.
            failed = []
            for test in tests:
                outcome = run_test(test, test.timeout, {"BYTETURN_STOP_AT_FIRST_FAILURE": "1"})
                if outcome == "skipped":
                    return "not run", [], "", "%s: the Wine test was skipped" % m.name
                if outcome != "passed":
                    failed.append((test.name, outcome))
                    break
        else:
            tests = scratch.matching(m.tests)
            if not tests:
                return "not run", [], "", "%s: no test matches %s" % (m.name, m.tests)
            # Only the programs those tests run are built again.
            if not scratch.build_tests(tests):
                return "caught by the compiler", [], "", None
            failed = scratch.run_tests(tests)
        if not failed:
            return "SURVIVED", [], "", None
        by = ", ".join(name + (" (hung)" if outcome == "hung" else "") for name, outcome in failed)
        return "caught", [name for name, _ in failed], by, None
    finally:
        write_if_different(path, original)


def main():
    sys.stdout.reconfigure(line_buffering=True)  # progress shows as it comes under CTest
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(here)))
    parser.add_argument("--scratch", help="where the mutated copies live (default: "
                        "build/mutation-check in the source)")
    processors = usable_processors()
    parser.add_argument("--copies", type=int, default=max(1, min(8, processors // 2)),
                        help="copies that try mutants side by side")
    parser.add_argument("--costs", help="CTest's cost file of a test run, whose times order "
                        "and limit the tests")
    parser.add_argument("--only", nargs="+", metavar="NAME", help="only these mutants")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    scratch_root = os.path.abspath(args.scratch or os.path.join(source, "build", "mutation-check"))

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
    costs = read_costs(args.costs)
    count = max(1, min(args.copies, len(linux) or 1))
    jobs = max(1, processors // count)
    copies = [Scratch(source, os.path.join(scratch_root, str(n)), jobs, costs)
              for n in range(count)]
    # Wine waits on its virtual desktop far more than it computes: a copy
    # for every five processors, each taking the next Windows mutant.
    window_count = max(1, min(len(windows), processors // 5)) if windows else 0
    windows_copies = [Scratch(source, os.path.join(scratch_root, "windows" + ("" if n == 0 else str(n))),
                              jobs, costs) for n in range(window_count)]
    share_compiler_cache(scratch_root)
    share_wine_prefix(scratch_root)

    def ready(copy, jobs):
        copy.refresh()
        copy.jobs, kept = jobs, copy.jobs
        try:
            if copy in windows_copies:
                if not copy.build_windows():
                    return "the unchanged copy does not build for Windows"
                # The first Linux copy lists the tests: only once it is built.
                if copy not in firsts:
                    copy.borrow_wine_tests(copies[0])
                return None
            return None if copy.ensure_linux() else "the unchanged copy does not build"
        finally:
            copy.jobs = kept

    # The first copy of each kind is built on every processor. The others
    # are built after it, from what it put in the compiler cache, while it
    # already tries mutants; each starts on them once it is built.
    firsts = [copies[0]] + windows_copies[:1]
    with ThreadPoolExecutor(len(firsts) + 1) as pool:
        # The shared Wine prefix is made beside them.
        prefix = pool.submit(prepare_prefix, scratch_root) if windows else None
        outcomes = list(pool.map(lambda c: ready(c, processors), firsts))
        if prefix:
            try:
                prefix.result()
            except (OSError, subprocess.SubprocessError) as error:
                outcomes.append("the Wine prefix could not be made: %s" % error)
    if windows_copies and not outcomes[0]:
        windows_copies[0].borrow_wine_tests(copies[0])
    for outcome in outcomes:
        if outcome:
            print(outcome)
            return 1
    print("first copies built in %.0f s; %d copies, %d processors each%s%s" %
          (time.time() - started, count, jobs,
           " and %d for Windows" % window_count if windows else "",
           "" if costs else "; no test times known"))

    # The Windows mutants go to the Windows copies, and to the Linux ones
    # once the others are all taken; the others to whichever Linux copy is
    # free. Each kind the longest first, so that no long one ends the check
    # alone.
    shared = {False: queue.Queue(), True: queue.Queue()}
    for m in sorted(mutants, key=lambda m: -estimated_seconds(copies[0], m)):
        shared[bool(m.wine)].put(m)
    lock = threading.Lock()
    survivors = []
    catches = Catches(len(mutants))
    done = [0]
    last_mutant_ended = [time.time()]

    def next_mutant(copy):
        # A copy whose own kind are all taken takes the other kind: it builds
        # for that system beside its own build the first time.
        for wine in ([True, False] if copy in windows_copies else [False, True]):
            try:
                m = shared[wine].get_nowait()
            except queue.Empty:
                continue
            if not wine and not copy.ensure_linux():
                errors.append("%s: a copy made for Windows does not build for Linux" % m.name)
                catches.mutant_ended(m.name, [])
                return None
            return m
        return None

    def try_mutants(copy):
        while True:
            m = next_mutant(copy)
            if m is None:
                return
            began = time.time()
            caught_by = []
            try:
                verdict, caught_by, by, error = try_mutant(copy, source, m)
                with lock:
                    done[0] += 1
                    if error:
                        errors.append(error)
                    if verdict == "SURVIVED":
                        survivors.append(m)
                    print("[%3d/%d] %-34s %-22s %4.0f s  %s" % (
                        done[0], len(mutants), m.name, verdict, time.time() - began, by))
                    last_mutant_ended[0] = time.time()
            finally:
                catches.mutant_ended(m.name, caught_by)

    def run_again(copy):
        """Runs catching tests on `copy`, unchanged, until none is left
        that it can run."""
        while True:
            name = catches.next_for(copy)
            if name is None:
                return
            test = copy.tests()[name]
            wine = name.startswith("WindowsProgram.")
            catches.ran(name, run_test(test, test.timeout if wine else copy.limit(test)))

    def life(copy):
        if copy not in firsts:
            began = time.time()
            outcome = ready(copy, copy.jobs)
            if outcome:
                errors.append("%s: %s" % (os.path.basename(copy.tree), outcome))
                return
            print("copy %s built in %.0f s" % (os.path.basename(copy.tree), time.time() - began))
        try_mutants(copy)
        # Built as the source is again, for the next run and for the
        # catches it runs again while other copies still try theirs.
        if not copy.restore():
            errors.append("%s: the unchanged copy does not build again" %
                          os.path.basename(copy.tree))
            return
        runners = [threading.Thread(target=run_again, args=(copy,))
                   for _ in range(max(1, copy.jobs))]
        for t in runners:
            t.start()
        for t in runners:
            t.join()

    every_copy = copies + windows_copies
    with ThreadPoolExecutor(len(every_copy)) as pool:
        for finished in [pool.submit(life, copy) for copy in every_copy]:
            finished.result()

    for name, outcome in catches.unconfirmed():
        errors.append("%s %s on the unchanged code: its catches of %s prove nothing" %
                      (name, outcome, ", ".join(catches.of[name])))
    print("%d catching tests run again on the unchanged code, the last %.0f s after "
          "the last mutant" % (len(catches.of), time.time() - last_mutant_ended[0]))

    tried = len(mutants) - sum(1 for e in errors if "skipped" in e or "no test" in e)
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
