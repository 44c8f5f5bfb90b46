#!/usr/bin/env python3
"""Times byteturn against the ways a user would otherwise convert a file.

For each size (1 MiB, 64 MiB, 1 GiB; 4 GiB with --large) and each place
(tmpfs under /dev/shm, and the disk), it makes a file of random bytes and
runs, interleaved, several times each:

  byteturn complement / add   answers piped in, file rewritten in place
  tr                          all 256 bytes mapped into a second file + rename
  python translate            bytes.translate, written back in place
  dd copy floor               one read and one overwrite in place, no conversion
  plain read                  cat to /dev/null

Every tool starts from the same content, and the outputs are compared, so a
fast wrong answer cannot hide. Prints seconds (minimum and median), MB/s,
ratios to the copy floor and to tr, and peak resident memory (GNU time).

Usage: bench/bench.py [--binary build/release/byteturn] [--runs 5] [--large]
                      [--sizes 1M,64M,1G,4G] [--places shm|tmpfs,disk]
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
import time

SIZES = {"1M": 1 << 20, "64M": 64 << 20, "1G": 1 << 30, "4G": 4 << 30}


def missing_tools():
    missing = []
    if not os.path.exists("/usr/bin/time"):
        missing.append("GNU time (Debian package 'time')")
    for tool in ("tr", "dd", "cat", "cp"):
        if shutil.which(tool) is None:
            missing.append(tool)
    return missing


def tr_sets(operation):
    source = "".join("\\%03o" % b for b in range(256))
    target = "".join("\\%03o" % mapped(b, operation) for b in range(256))
    return source, target


def mapped(byte, operation):
    return 255 - byte if operation == "complement" else (byte + 5) % 256


def commands(binary, path, operation):
    """Shell commands converting `path` in place by `operation`."""
    answers = "0\\n" if operation == "complement" else "1\\n5\\n"
    name = os.path.basename(path)
    folder = os.path.dirname(path)
    source, target = tr_sets(operation)
    table = "bytes(range(255,-1,-1))" if operation == "complement" else \
        "bytes((b+5)%256 for b in range(256))"
    python = ("import sys;p=sys.argv[1];d=open(p,'rb').read();"
              "f=open(p,'r+b');f.write(d.translate(%s));f.close()" % table)
    return {
        "byteturn": "cd '%s' && printf '%s%s\\n' | '%s' > /dev/null"
                    % (folder, answers, name, binary),
        "tr": "LC_ALL=C tr '%s' '%s' < '%s' > '%s.tr' && mv '%s.tr' '%s'"
              % (source, target, path, path, path, path),
        "python translate": "python3 -c \"%s\" '%s'" % (python, path),
    }


def timed(command):
    """Runs `command`: (wall seconds, peak resident KiB as GNU time reports it)."""
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", command],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (command, result.stderr))
    return seconds, int(result.stderr.strip().splitlines()[-1])


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 24), b""):
            h.update(chunk)
    return h.hexdigest()


def make_random(path, size):
    with open(path, "wb") as out, open("/dev/urandom", "rb") as random:
        left = size
        while left:
            chunk = random.read(min(left, 1 << 24))
            out.write(chunk)
            left -= len(chunk)


def bench_one(binary, folder, label, size, runs):
    original = os.path.join(folder, "original.bin")
    work = os.path.join(folder, "work.bin")
    make_random(original, size)
    rows = {}
    outputs = {}
    for operation in ("complement", "add"):
        for tool, command in commands(binary, work, operation).items():
            rows[(tool, operation)] = []
    rows[("dd copy floor", "")] = []
    rows[("plain read", "")] = []
    floor = "dd if='%s' of='%s' bs=1M conv=notrunc status=none" % (work, work)
    read = "cat '%s' > /dev/null" % work

    for _ in range(runs):
        for operation in ("complement", "add"):
            for tool, command in commands(binary, work, operation).items():
                shutil.copyfile(original, work)
                rows[(tool, operation)].append(timed(command))
                outputs.setdefault((tool, operation), digest(work))
        for key, command in ((("dd copy floor", ""), floor), (("plain read", ""), read)):
            shutil.copyfile(original, work)
            rows[key].append(timed(command))
    os.remove(work)
    os.remove(original)

    for operation in ("complement", "add"):
        seen = {outputs[(tool, operation)] for tool in ("byteturn", "tr", "python translate")}
        if len(seen) != 1:
            raise SystemExit("outputs differ for %s at %s %s" % (operation, label, size))

    floor_min = min(t for t, _ in rows[("dd copy floor", "")])
    print("\n%s, %s (%d runs, outputs agree)" % (label, human(size), runs))
    print("%-28s %9s %9s %9s %8s %8s %10s" %
          ("tool", "min s", "median s", "MB/s", "÷floor", "÷tr", "peak MiB"))
    for (tool, operation), samples in rows.items():
        times = [t for t, _ in samples]
        best = min(times)
        tr_min = min(t for t, _ in rows[("tr", operation or "complement")])
        name = tool + (" (%s)" % operation if operation else "")
        print("%-28s %9.4f %9.4f %9.0f %8.2f %8.2f %10.1f" %
              (name, best, statistics.median(times), size / 1e6 / best,
               best / floor_min, best / tr_min,
               max(p for _, p in samples) / 1024))
    return rows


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


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("--binary", default="build/release/byteturn",
                        help="the byteturn to time (build it with the release preset)")
    parser.add_argument("--runs", type=int, default=5, help="interleaved runs of each tool")
    parser.add_argument("--large", action="store_true", help="also 4 GiB (4G)")
    parser.add_argument("--sizes", type=listed(list(SIZES)), default="1M,64M,1G",
                        help="file sizes, any of: " + ", ".join(SIZES))
    parser.add_argument("--places", type=listed(list(PLACES)), default="shm,disk",
                        help="where the files are made: shm or tmpfs (/dev/shm), "
                             "disk (%s)" % tempfile.gettempdir())
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    missing = missing_tools()
    if missing:
        raise SystemExit("missing: " + ", ".join(missing) + " (install them first)")
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        raise SystemExit("no byteturn at %s: build it with 'cmake --workflow --preset release'"
                         % binary)
    sizes = args.sizes + (["4G"] if args.large and "4G" not in args.sizes else [])
    print("machine: %s, %d cores, %s" % (os.uname().release, os.cpu_count(),
                                          open("/proc/meminfo").readline().strip()))
    for place in args.places:
        label, parent = PLACES[place]
        for size in sizes:
            with tempfile.TemporaryDirectory(dir=parent, prefix="byteturn-bench-") as folder:
                bench_one(binary, folder, label, SIZES[size], args.runs)


if __name__ == "__main__":
    sys.exit(main())
