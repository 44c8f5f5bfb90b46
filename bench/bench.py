#!/usr/bin/env python3
"""Times byteturn against the ways a user would otherwise convert a file.

For each size (1 MiB, 64 MiB, 1 GiB; 4 GiB with --large) and each place
(tmpfs under /dev/shm, and the disk), it makes a file of random bytes and
runs these in rounds, each round in a new order (the list rotated by one):

  byteturn complement / add   answers piped in, file rewritten in place
  tr                          all 256 bytes mapped into a second file + rename
  python translate            bytes.translate, written back in place
  sequential floor            bench/sequential_floor.c: the conversion's passes
                              one after another with nothing beside them
  dd copy floor               one read and one overwrite in place, no conversion
  plain read                  cat to /dev/null

Every run starts from the same content and every output is checked, so a
fast wrong answer cannot hide. Prints the median, minimum and maximum
seconds, MB/s at the median, the ratios to the sequential floor, to tr and
to the dd copy floor, the physical reference (the median of the per-round
ratios, each taken within one round), and the peak resident memory (GNU
time).

--phases adds, for byteturn's complement, where the time goes: each run's
phase lines are timed as they arrive on its standard output, which byteturn
flushes after every line.

--cold pauses before each run, so no run finds the memory the one before it
has just freed; --cores N pins every run to the first N processors of those
the benchmark itself may use (all of them, unless it runs under taskset).

Usage: bench/bench.py [--binary build/release/byteturn] [--runs 9] [--large]
                      [--sizes 1M,64M,1G,4G] [--places shm|tmpfs,disk]
                      [--tools byteturn,tr,python,floor,dd,read]
                      [--cold] [--pause 5] [--cores N] [--phases]
       bench/bench.py --record     the runs of bench/results.md, rewritten, and
                                   bench/results.svg drawn from them
       bench/bench.py --chart      bench/results.svg drawn again from
                                   bench/results.md, nothing run
(--help lists every option and its valid values.)
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time
from xml.sax.saxutils import escape

SIZES = {"1M": 1 << 20, "64M": 64 << 20, "1G": 1 << 30, "4G": 4 << 30}
OPERATIONS = ("complement", "add")
TOOLS = ("byteturn", "tr", "python", "floor", "dd", "read")
NAMES = {"byteturn": "byteturn", "tr": "tr + mv", "python": "python translate",
         "floor": "sequential floor", "dd": "dd copy floor", "read": "plain read"}
HERE = os.path.dirname(os.path.abspath(__file__))


def missing_tools():
    missing = []
    if not os.path.exists("/usr/bin/time"):
        missing.append("GNU time (Debian package 'time')")
    for tool in ("tr", "dd", "cat", "cc", "taskset"):
        if shutil.which(tool) is None:
            missing.append(tool)
    return missing


def build_floor(folder):
    """Compiles the sequential floor with the system compiler; its path."""
    program = os.path.join(folder, "sequential_floor")
    subprocess.run(["cc", "-O3", "-Wall", "-Wextra", "-o", program,
                    os.path.join(HERE, "sequential_floor.c")], check=True)
    return program


def mapped(byte, operation):
    return 255 - byte if operation == "complement" else (byte + 5) % 256


def table(operation):
    return bytes(mapped(b, operation) for b in range(256))


def commands(binary, floor, path, operation):
    """Shell commands converting `path` in place by `operation`, by tool."""
    answers = "0\\n" if operation == "complement" else "1\\n5\\n"
    name = os.path.basename(path)
    folder = os.path.dirname(path)
    source = "".join("\\%03o" % b for b in range(256))
    target = "".join("\\%03o" % b for b in table(operation))
    python = ("import sys;p=sys.argv[1];d=open(p,'rb').read();"
              "f=open(p,'r+b');f.write(d.translate(bytes(%s)));f.close()"
              % list(table(operation)))
    return {
        "byteturn": "cd '%s' && printf '%s%s\\n' | '%s' > /dev/null"
                    % (folder, answers, name, binary),
        "tr": "LC_ALL=C tr '%s' '%s' < '%s' > '%s.tr' && mv '%s.tr' '%s'"
              % (source, target, path, path, path, path),
        "python": "python3 -c \"%s\" '%s'" % (python, path),
        "floor": "'%s' '%s'%s" % (floor, path, "" if operation == "complement" else " 5"),
    }


def timed(command, prefix):
    """Runs `command`: (wall seconds, peak resident KiB as GNU time reports it)."""
    start = time.perf_counter()
    result = subprocess.run(prefix + ["/usr/bin/time", "-f", "%M", "sh", "-c", command],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (command, result.stderr))
    return seconds, int(result.stderr.strip().splitlines()[-1])


def digest(path, mapping=None):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 24), b""):
            h.update(chunk if mapping is None else chunk.translate(mapping))
    return h.hexdigest()


def make_random(path, size):
    with open(path, "wb") as out, open("/dev/urandom", "rb") as random:
        left = size
        while left:
            chunk = random.read(min(left, 1 << 24))
            out.write(chunk)
            left -= len(chunk)


def plan(binary, floor, work, tools):
    """(key, command, operation or None) for every timed command of a round."""
    runs = []
    for operation in OPERATIONS:
        for tool, command in commands(binary, floor, work, operation).items():
            if tool in tools:
                runs.append(((tool, operation), command, operation))
    if "dd" in tools:
        runs.append((("dd", ""), "dd if='%s' of='%s' bs=1M conv=notrunc status=none"
                     % (work, work), None))
    if "read" in tools:
        runs.append((("read", ""), "cat '%s' > /dev/null" % work, None))
    return runs


def paired(samples, key, reference):
    """The median over rounds of key's time divided by reference's, or None."""
    if reference not in samples or key == reference:
        return None
    return statistics.median(a[0] / b[0] for a, b in zip(samples[key], samples[reference]))


def say(text=""):
    """Prints a line of the results, and keeps it when they are recorded."""
    print(text, flush=True)
    if RECORDED is not None:
        RECORDED.append(text)


RECORDED = None


def bench_one(binary, floor, folder, label, size, args, prefix):
    original = os.path.join(folder, "original.bin")
    work = os.path.join(folder, "work.bin")
    make_random(original, size)
    expected = {operation: digest(original, table(operation)) for operation in OPERATIONS}
    runs = plan(binary, floor, work, args.tools)
    samples = {key: [] for key, _, _ in runs}

    for round_number in range(args.runs):
        shift = round_number % len(runs)
        for key, command, operation in runs[shift:] + runs[:shift]:
            shutil.copyfile(original, work)
            if args.cold:
                time.sleep(args.pause)
            samples[key].append(timed(command, prefix))
            if operation is not None and digest(work) != expected[operation]:
                raise SystemExit("wrong output from %s at %s %s" % (key[0], label, human(size)))
    if args.phases:
        phase_table(binary, original, work, expected["complement"], args.runs, prefix)
    os.remove(work)
    os.remove(original)

    say()
    say("%s, %s (%d rounds, every output checked)" % (label, human(size), args.runs))
    say("%-30s %9s %9s %9s %7s %9s %7s %7s %9s" %
        ("tool", "median s", "min s", "max s", "MB/s", "÷floor", "÷tr", "÷dd", "peak MiB"))
    for key, _, _ in runs:
        tool, operation = key
        times = [t for t, _ in samples[key]]
        median = statistics.median(times)
        same = operation or "complement"
        ratios = [paired(samples, key, ("floor", same)), paired(samples, key, ("tr", same)),
                  paired(samples, key, ("dd", ""))]
        name = NAMES[tool] + (" (%s)" % operation if operation else "")
        say("%-30s %9.4f %9.4f %9.4f %7.0f %9s %7s %7s %9.1f" %
            (name, median, min(times), max(times), size / 1e6 / median,
             *("%.2f" % r if r is not None else "-" for r in ratios),
             max(p for _, p in samples[key]) / 1024))


# byteturn's phase lines, each with the part of the work that follows it up
# to the next line; the first part runs from the start of the process.
PHASES = (
    (None, "start, the two answers and the first open"),
    ("data size calculate", "measuring pass (the block is taken and cleared beside it)"),
    ("temp data secure", "taking the block"),
    ("data for temp data area", "reopening and checking the file"),
    ("file reopen...OK", "loading pass"),
    ("file close", "reopening for the write-back; the repair record's fingerprints"),
    ("data write", "checks, repair record, comparing, converting, writing, sync, release"),
    ("", "the completion lines and the end of the process"),
)


def timed_phases(binary, work, prefix):
    """Runs byteturn's complement on `work`: the seconds of each part of PHASES."""
    start = time.perf_counter()
    process = subprocess.Popen(prefix + [binary], cwd=os.path.dirname(work),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    process.stdin.write(("0\n%s\n" % os.path.basename(work)).encode())
    process.stdin.close()
    times = [start]
    for line in process.stdout:
        # Each line is looked for only after the one before it.
        if len(times) < len(PHASES) and line.decode("utf-8", "replace").rstrip("\n") == \
                PHASES[len(times)][0]:
            times.append(time.perf_counter())
    if process.wait() != 0:
        raise SystemExit("failed: byteturn on %s" % work)
    times.append(time.perf_counter())
    if len(times) != len(PHASES) + 1:
        raise SystemExit("byteturn printed other phase lines than %s" %
                         ", ".join(repr(line) for line, _ in PHASES[1:]))
    return [b - a for a, b in zip(times, times[1:])]


def phase_table(binary, original, work, expected, runs, prefix):
    """Where byteturn's complement of `original` spends its time, over `runs` runs."""
    samples = []
    for _ in range(runs):
        shutil.copyfile(original, work)
        samples.append(timed_phases(binary, work, prefix))
        if digest(work) != expected:
            raise SystemExit("wrong output from byteturn while timing its phases")
    medians = [statistics.median(run[i] for run in samples) for i in range(len(PHASES))]
    total = statistics.median(sum(run) for run in samples)
    say()
    say("where byteturn's complement spends its time (medians of %d runs, %.4f s in all)"
        % (runs, total))
    say("%-68s %9s %6s" % ("phase (from its line to the next)", "seconds", "share"))
    for (_, what), seconds in zip(PHASES, medians):
        say("%-68s %9.4f %5.0f %%" % (what, seconds, 100 * seconds / sum(medians)))


def human(size):
    return "%d MiB" % (size >> 20) if size < (1 << 30) else "%d GiB" % (size >> 30)


PLACES = {"shm": ("tmpfs /dev/shm", "/dev/shm"), "tmpfs": ("tmpfs /dev/shm", "/dev/shm"),
          "disk": ("disk", tempfile.gettempdir())}


def listed(valid):
    """An argparse type: a comma-separated list whose every item is in `valid`."""
    def parse(text):
        items = [item.strip() for item in text.split(",") if item.strip()]
        wrong = [item for item in items if item not in valid]
        if wrong or not items:
            raise argparse.ArgumentTypeError(
                "%r: choose from %s, separated by commas" % (text, ", ".join(valid)))
        return items
    return parse


# The runs bench/results.md holds: a gigabyte on tmpfs warm, on two cores and
# cold, a megabyte on tmpfs in more rounds (its times are short and noisy),
# then every tool at the smaller sizes on tmpfs and the disk.
RECORDED_RUNS = (
    "--sizes 1G --places shm --runs 9 --tools byteturn,tr,floor,dd --phases",
    "--sizes 1G --places shm --runs 9 --tools byteturn,tr,floor,dd --cores 2",
    "--sizes 1G --places shm --runs 9 --tools byteturn,tr,floor,dd --cold",
    "--sizes 1M --places shm --runs 21 --tools byteturn,tr,floor",
    "--sizes 1M,64M --places shm,disk --runs 5",
)
RESULTS = os.path.join(HERE, "results.md")
CHART = os.path.join(HERE, "results.svg")


def options():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("--binary", default="build/release/byteturn",
                        help="the byteturn to time (build it with the release preset)")
    parser.add_argument("--runs", type=int, default=9,
                        help="rounds, each running every tool once")
    parser.add_argument("--large", action="store_true", help="also 4 GiB (4G)")
    parser.add_argument("--sizes", type=listed(list(SIZES)), default="1M,64M,1G",
                        help="file sizes, any of: " + ", ".join(SIZES))
    parser.add_argument("--places", type=listed(list(PLACES)), default="shm,disk",
                        help="where the files are made: shm or tmpfs (/dev/shm), "
                             "disk (%s)" % tempfile.gettempdir())
    parser.add_argument("--tools", type=listed(list(TOOLS)), default=",".join(TOOLS),
                        help="what to time, any of: " + ", ".join(TOOLS))
    parser.add_argument("--cold", action="store_true",
                        help="pause before each run, so none finds memory just freed")
    parser.add_argument("--pause", type=float, default=5.0,
                        help="seconds of the --cold pause")
    parser.add_argument("--cores", type=int, default=0,
                        help="pin every run to the first N processors of those this "
                             "benchmark may use (0: no pinning)")
    parser.add_argument("--phases", action="store_true",
                        help="also time byteturn's phases from its phase lines, as many "
                             "runs as --runs")
    parser.add_argument("--chart", action="store_true",
                        help="only draw bench/results.svg again from bench/results.md")
    parser.add_argument("--record", action="store_true",
                        help="make the runs of bench/results.md (%d of them, the sizes, "
                             "places, tools and rounds given there) and rewrite it; "
                             "only --binary may be given beside it" % len(RECORDED_RUNS))
    return parser


def usable_processors():
    """The processors this benchmark may run on, in order."""
    return sorted(os.sched_getaffinity(0))


def checked(parser, arguments):
    args = parser.parse_args(arguments)
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not 0 <= args.cores <= len(usable_processors()):
        parser.error("--cores must be between 0 and %d" % len(usable_processors()))
    if args.pause < 0:
        parser.error("--pause must not be negative")
    return args


def bench(binary, floor, args, shown):
    """Every size at every place for `args`, the command line shown as `shown`."""
    sizes = args.sizes + (["4G"] if args.large and "4G" not in args.sizes else [])
    pinned = ",".join(str(number) for number in usable_processors()[:args.cores])
    prefix = ["taskset", "-c", pinned] if args.cores > 0 else []
    say("$ python3 bench/bench.py %s" % shown)
    say("%s, %s" % ("cold: %g s pause before each run" % args.pause if args.cold else "warm",
                    "pinned to %d cores" % args.cores if args.cores else "all cores"))
    for place in args.places:
        label, parent = PLACES[place]
        for size in sizes:
            with tempfile.TemporaryDirectory(dir=parent, prefix="byteturn-bench-") as folder:
                bench_one(binary, floor, folder, label, SIZES[size], args, prefix)


def machine():
    with open("/proc/meminfo") as f:
        memory = int(f.readline().split()[1]) >> 20
    usable = len(usable_processors())
    cores = "%d cores" % os.cpu_count()
    if usable < (os.cpu_count() or 1):
        cores += " (%d of them used)" % usable
    return "Linux %s, %s, %d GiB" % (os.uname().release, cores, memory)


def record(binary, floor, parser):
    """Makes the recorded runs and rewrites bench/results.md with their tables."""
    global RECORDED
    runs = []
    for shown in RECORDED_RUNS:
        RECORDED = []
        bench(binary, floor, checked(parser, shown.split()), shown)
        runs.append(RECORDED)
        say()
    RECORDED = None
    about = ("Made by `python3 bench/bench.py --record`, which makes these runs again and "
             "rewrites this file and bench/results.svg; doc/performance.md sums them up. "
             "Measured on %s (%s), release "
             "build. Each round runs every command once, in an order rotated by one from "
             "the round before; a ratio (÷floor, ÷tr, ÷dd) is the median of the ratios "
             "taken within each round. A cold run pauses before each command; `--cores 2` pins "
             "every command to two processors." % (time.strftime("%Y-%m-%d"), machine()))
    text = ["# byteturn benchmark results", "", textwrap.fill(about, 78), ""]
    for lines in runs:
        while lines and not lines[-1]:
            lines.pop()
        text += ["```"] + lines + ["```", ""]
    with open(RESULTS, "w", encoding="utf-8") as f:
        f.write("\n".join(text))
    print("written: %s" % RESULTS)
    chart()


def recorded_blocks(text):
    """The runs of a results file: for each, its command line, the condition
    it ran under, its phases [(what, seconds, share)] and its tables
    [(place and size, [(tool, median seconds)])]."""
    blocks = []
    lines = text.splitlines()
    at = 0
    while at < len(lines):
        if lines[at] != "```":
            at += 1
            continue
        end = lines.index("```", at + 1)
        body = lines[at + 1:end]
        at = end + 1
        if len(body) < 2 or not body[0].startswith("$ "):
            continue
        block = {"command": body[0][2:], "condition": body[1], "phases": [], "tables": []}
        row = 2
        while row < len(body):
            line = body[row]
            if line.startswith("phase (from its line"):
                row += 1
                while row < len(body) and body[row]:
                    what, seconds, share = body[row].rsplit(None, 3)[:3]
                    block["phases"].append((what, float(seconds), float(share)))
                    row += 1
            elif line.startswith("tool ") and row > 0 and body[row - 1]:
                table = (body[row - 1].split(" (")[0], [])
                row += 1
                while row < len(body) and body[row]:
                    table[1].append((body[row][:30].strip(), float(body[row][30:].split()[0])))
                    row += 1
                block["tables"].append(table)
            row += 1
        blocks.append(block)
    return blocks


def svg_bars(rows, scale, top, shown, highlight=lambda name: False):
    """SVG elements of one horizontal bar per (name, value) in `rows`, from
    `top` down; `shown` writes a value beside its bar. (elements, new top)."""
    elements = []
    for name, value in rows:
        width = 0 if scale == 0 else max(1.0, 300 * value / scale)
        colour = "#d0622b" if highlight(name) else "#6b8fb3"
        elements.append('<text x="430" y="%d" text-anchor="end">%s</text>'
                        % (top + 13, escape(name)))
        elements.append('<rect x="440" y="%d" width="%.1f" height="14" fill="%s"/>'
                        % (top + 2, width, colour))
        elements.append('<text x="%.1f" y="%d">%s</text>' % (446 + width, top + 13,
                                                          escape(shown(value))))
        top += 18
    return elements, top


def draw_chart(text):
    """The SVG chart of a results file: where byteturn's time goes for the
    largest file, and every tool's median at that size under each condition."""
    blocks = recorded_blocks(text)
    elements = []
    top = 10

    def heading(words):
        nonlocal top
        elements.append('<text x="10" y="%d" font-weight="bold">%s</text>'
                        % (top + 14, escape(words)))
        top += 24

    for block in blocks:
        if block["phases"]:
            heading("where byteturn's complement spends its time: %s (%s)"
                    % (block["tables"][0][0] if block["tables"] else "", block["condition"]))
            added, top = svg_bars([(what, seconds) for what, seconds, _ in block["phases"]],
                                  max(seconds for _, seconds, _ in block["phases"]), top,
                                  lambda seconds: "%.3f s" % seconds)
            elements += added
            top += 10
    largest = max((table for block in blocks for table in block["tables"]),
                  key=lambda table: SIZES.get(table[0].rsplit(", ", 1)[-1].replace(" GiB", "G")
                                              .replace(" MiB", "M"), 0), default=None)
    if largest is not None:
        peers = [(block, table) for block in blocks for table in block["tables"]
                 if table[0] == largest[0]]
        scale = max(seconds for _, table in peers for _, seconds in table[1])
        for block, table in peers:
            heading("%s, %s: median seconds" % (table[0], block["condition"]))
            added, top = svg_bars(table[1], scale, top, lambda seconds: "%.3f s" % seconds,
                                  lambda name: name.startswith("byteturn"))
            elements += added
            top += 10
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="820" height="%d" '
            'font-family="sans-serif" font-size="12">\n'
            '<rect width="100%%" height="100%%" fill="white"/>\n%s\n</svg>\n'
            % (top, "\n".join(elements)))


def chart():
    """Draws bench/results.svg from bench/results.md."""
    with open(RESULTS, encoding="utf-8") as f:
        drawn = draw_chart(f.read())
    with open(CHART, "w", encoding="utf-8") as f:
        f.write(drawn)
    print("written: %s" % CHART)


def main():
    parser = options()
    args = checked(parser, sys.argv[1:])
    given = {word.split("=")[0] for word in sys.argv[1:] if word.startswith("-")}
    if args.record and not given <= {"--record", "--binary"}:
        parser.error("--record makes the runs of bench/results.md: only --binary may go with it")
    if args.chart:
        if given != {"--chart"}:
            parser.error("--chart only draws the chart again: nothing may go with it")
        return chart()

    missing = missing_tools()
    if missing:
        raise SystemExit("missing: " + ", ".join(missing) + " (install them first)")
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        raise SystemExit("no byteturn at %s: build it with 'cmake --workflow --preset release'"
                         % binary)
    print("machine: %s" % machine())
    with tempfile.TemporaryDirectory(prefix="byteturn-bench-") as build:
        floor = build_floor(build)
        if args.record:
            record(binary, floor, parser)
        else:
            bench(binary, floor, args, " ".join(sys.argv[1:]))


if __name__ == "__main__":
    sys.exit(main())
