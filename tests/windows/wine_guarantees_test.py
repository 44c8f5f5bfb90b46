#!/usr/bin/env python3
"""The write-back guarantees of the Windows build, under Wine.

Each case converts a file of a few hundred MiB, large enough that every pass
lasts long enough to be caught in, and acts on cue from the transcript: a
console event once a phase line is out, the file swapped, changed or made
read-only meanwhile, or the disk filling up halfway through the write. It
then checks the transcript, the lines on standard error, the exit status and
every byte of the files. Each group of cases is a test of its own (see
tests/support/wine_support.py for how a group is run):

  Interrupts   Ctrl+C and Ctrl+Break before the write: the run ends there
  HeldEvents   Ctrl+C, Ctrl+Break, close, logoff, shutdown during the write
  ChangedFile  swapped, appended to, or made read-only between the passes; a
               writer shut out while it is loaded and written; a second run
  LargeFile    large files converted whole, one past 2 GiB of address space
  DiskFull     the disk filling up halfway through the write (needs root)
  Killed       ended by TerminateProcess during the write, put back at the next start

Before the write, Ctrl+C comes as SIGINT to the Wine process, which Wine
turns into the console's Ctrl+C; Ctrl+Break, close, logoff and shutdown, and
Ctrl+C during the write, come from a small Windows program of the tests that
starts a thread in byteturn at the system's event dispatcher, as the console
does (Wine takes no SIGINT while every thread of the process is suspended).

What must come during the write is made to: the same program suspends every
thread of byteturn once the write has begun, the file is looked at (the
write goes from the start to the end, so a converted first byte and an
original last one mean midway), and only then the event is sent or the
process ended, and the threads resumed. Where the write had ended by then
the attempt is made again on a fresh file; no case passes or fails by how
fast the machine is.
"""
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # leave the checkout as it was
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import (BANNER, COMPLETION, CONTROL_C_EXIT, CONVERTED_BEFORE_ENDING,  # noqa: E402
                          CREDITS, ERROR_SHARING_VIOLATION, INVALID, OPERATION, PHASES, REPAIRED,
                          SHARING_VIOLATION, SKIPPED,
                          FileHolder, Run, TalkingProgram,
                          all_bytes_are, choose, cp932, failure, last_byte, make_file,
                          make_immutable, open_error, run_group, transcript, write_error)
from skip_record import skip  # noqa: E402

SIZE = 256 << 20
CTRL_C, CTRL_BREAK, CLOSE, LOGOFF, SHUTDOWN = 0, 1, 2, 5, 6

REPLACED = ("ファイル差し替え検出 -- 最初に開いたファイルとは別のファイルに置き換えられました "
            "(どちらのファイルにも書き込んでいません)\n")
CHANGED_WHILE_LOADING = "ファイル変更検出 -- 読み込みの間にほかのプログラムがファイルを変更しました\n"
CHANGED_AFTER_LOADING = ("ファイル変更検出 -- 読み込んだ後にほかのプログラムがファイルを変更しました "
                         "(書き込んでいません)\n")
RESTORED = "復元完了 -- 書き込んだ部分を元に戻しました。ファイルは変換前のままです\n"
CHANGED_WHILE_WRITING = "ファイル変更検出 -- 書き込みの間にほかのプログラムがファイルを変更しました\n"
THEIRS_KEPT = "復元完了 -- 書き込んだ部分を元に戻しました。ほかのプログラムが変えた部分はそのままです\n"


class ConsoleEvents(TalkingProgram):
    """The tests' Windows program that delivers console events to byteturn,
    one for each number sent, and suspends, resumes or ends it on cue."""

    def __init__(self, context):
        super().__init__(context, "windows_console_event", "byteturn.exe")


def first_byte(path):
    with open(path, "rb") as f:
        return f.read(1)


# How often a case starts afresh when the write has ended before it could be
# stopped; and how long it looks for the write's first bytes.
ATTEMPTS = 5
WRITE_BEGINS_WITHIN = 120


def stopped_midway(context, name, events, keys=None):
    """Starts byteturn.exe complementing a fresh file `name` of SIZE bytes
    and suspends it in the middle of its write: once "data write" is out it
    is suspended and looked at, and resumed and suspended again until its
    first byte is converted. (run, "") with the run's threads suspended and
    its last byte still original; (None, what each attempt found) where no
    attempt came midway, every run ended."""
    path = context.place(name)
    found = []
    for attempt in range(1, ATTEMPTS + 1):
        make_file(path, 0, SIZE)
        run = Run(context.desktop, context.exe, context.folder, "0\n",
                  keys if keys is not None else choose(name))
        if not run.until(b"data write\n"):
            run.finish()
            found.append("attempt %d: no \"data write\" line" % attempt)
            break
        deadline = time.time() + WRITE_BEGINS_WITHIN
        looks = 0
        while True:
            answer = events.send("suspend")
            looks += 1
            if not answer.startswith("suspended"):
                found.append("attempt %d: suspending said %r" % (attempt, answer))
                break
            first, last = first_byte(path), last_byte(path)
            if first == b"\xff" and last == b"\x00":
                if found:
                    print("     came midway at attempt %d, after: %s" % (attempt, "; ".join(found)))
                return run, ""
            if last != b"\x00" or time.time() > deadline:
                found.append("attempt %d: after %d looks the first byte was %r and the last %r"
                             % (attempt, looks, first, last))
                break
            events.send("resume")
        events.send("resume")
        run.finish(timeout=300)
    return None, "never stopped midway: " + "; ".join(found)


def start(context, name):
    """byteturn.exe complementing `name`, chosen in its dialog."""
    return Run(context.desktop, context.exe, context.folder, "0\n", choose(name))


def untouched(context, name):
    return all_bytes_are(context.place(name), 0, SIZE)


def converted(context, name):
    return all_bytes_are(context.place(name), 0xFF, SIZE)


def interrupts(context):
    """Before "data write" an interrupt ends byteturn at once and the file is
    never written."""
    check = context.check
    for label, event, marker, phases in [
            ("Ctrl+C while measuring", None, PHASES[0], 1),
            ("Ctrl+Break while loading", CTRL_BREAK, PHASES[3], 4)]:
        name = "early.bin"
        make_file(context.place(name), 0, SIZE)
        events = ConsoleEvents(context)
        run = start(context, name)
        came = run.until(marker.encode())
        if event is None:
            run.process.send_signal(signal.SIGINT)
            sent = "sent"
        else:
            sent = events.send(event)
        out, err, status = run.finish()
        events.close()
        check(label + ": delivered once the phase began", came and sent.startswith("sent"),
              "%s %r" % (sent, out))
        check(label + ": ends there, no more phases", out == transcript(name, phases), repr(out))
        check(label + ": the Ctrl+C status", status == CONTROL_C_EXIT, str(status))
        check(label + ": nothing on standard error", err == b"", repr(err))
        check(label + ": the file is untouched", untouched(context, name))


def held_events(context):
    """From "data write" on, every event waits until the file is written whole
    and closed, then ends byteturn with the Ctrl+C status."""
    check = context.check
    for label, event in [("Ctrl+C", CTRL_C), ("Ctrl+Break", CTRL_BREAK), ("console closed", CLOSE),
                         ("logoff", LOGOFF), ("shutdown", SHUTDOWN)]:
        name = "held.bin"
        events = ConsoleEvents(context)
        try:
            run, missed = stopped_midway(context, name, events)
            if run is not None:
                sent = events.send(event)
                resumed = events.send("resume")
                out, err, status = run.finish()
        finally:
            events.close()
        if not check(label + " during the write: it came midway",
                     run is not None and sent.startswith("sent") and
                     resumed.startswith("resumed"),
                     missed or "%s, %s" % (sent, resumed)):
            continue
        check(label + " during the write: no completion lines", out == transcript(name, 7),
              repr(out))
        check(label + " during the write: the Ctrl+C status after it", status == CONTROL_C_EXIT,
              str(status))
        check(label + " during the write: the file is written whole", converted(context, name))
        check(label + " during the write: the last line says it is converted whole",
              err == cp932(CONVERTED_BEFORE_ENDING), repr(err))


def changed_file(context):
    check = context.check
    # Another file put in its place between the passes: found at the next
    # open, and neither file is written.
    for label, marker, phases, code in [("while measuring", PHASES[0], 3, 4),
                                         ("while loading", PHASES[3], 7, 5)]:
        name, kept, other = "swapped.bin", "swapped-first.bin", "swapped-other.bin"
        make_file(context.place(name), 0, SIZE)
        os.link(context.place(name), context.place(kept))
        make_file(context.place(other), 0x11, 1 << 20)
        run = start(context, name)
        came = run.until(marker.encode())
        os.replace(context.place(other), context.place(name))
        out, err, status = run.finish()
        check("swapped " + label + ": report %02d" % code,
              came and out == transcript(name, phases, failure(code)), repr(out))
        check("swapped " + label + ": exit status %d" % code, status == code, str(status))
        check("swapped " + label + ": says so on standard error", err == cp932(REPLACED),
              repr(err))
        check("swapped " + label + ": the first file is untouched", untouched(context, kept))
        check("swapped " + label + ": the other file is untouched",
              all_bytes_are(context.place(name), 0x11, 1 << 20))
        os.remove(context.place(kept))

    # Another program appends while it loads: caught at the end of loading.
    name = "appended.bin"
    make_file(context.place(name), 0, SIZE)
    run = start(context, name)
    came = run.until(PHASES[3].encode())
    with open(context.place(name), "ab") as f:
        f.write(b"\x22" * 4096)
    out, err, status = run.finish()
    check("appended while loading: report 04", came and out == transcript(name, 4, failure(4)),
          repr(out))
    check("appended while loading: exit status 4", status == 4, str(status))
    check("appended while loading: says so on standard error",
          err == cp932(CHANGED_WHILE_LOADING), repr(err))
    check("appended while loading: the file holds both, unconverted",
          all_bytes_are(context.place(name), 0, SIZE, then=b"\x22" * 4096))

    # Changed after it was loaded by a writer that puts the last-write time
    # back, once the write has begun: no time tells, the comparison before
    # its piece does. The change is near the end, where the write comes last.
    name = "retimed.bin"
    make_file(context.place(name), 0, SIZE)
    run = start(context, name)
    came = run.until(PHASES[6].encode())
    before = os.stat(context.place(name))
    with open(context.place(name), "r+b") as f:
        f.seek(SIZE - 4096)
        f.write(b"\x33" * 4096)
    os.utime(context.place(name), ns=(before.st_atime_ns, before.st_mtime_ns))
    out, err, status = run.finish()
    check("changed with its time put back: report 05",
          came and out == transcript(name, 7, failure(5)), repr(out))
    check("changed with its time put back: exit status 5", status == 5, str(status))
    check("changed with its time put back: says so, and that the file is put back",
          err in (cp932(CHANGED_AFTER_LOADING), cp932(CHANGED_WHILE_WRITING + THEIRS_KEPT)),
          repr(err))
    check("changed with its time put back: the file holds the change, unconverted",
          all_bytes_are(context.place(name), 0, SIZE - 4096, then=b"\x33" * 4096))

    # Another program that tries to open it for writing while it loads, and
    # again while it is written, is refused; the file is converted whole.
    name = "guarded.bin"
    make_file(context.place(name), 0, SIZE)
    holder = FileHolder(context, name)
    try:
        run = start(context, name)
        came = run.until(PHASES[3].encode())
        while_loading = holder.send("open")
        loading = PHASES[4].encode() not in run.so_far()
        came = run.until(PHASES[6].encode()) and came
        while_writing = holder.send("open")
        writing = last_byte(context.place(name)) == b"\x00"
        out, err, status = run.finish()
    finally:
        holder.close()
    refused = "refused %d" % ERROR_SHARING_VIOLATION
    check("a writer while it loads: refused", came and loading and while_loading == refused,
          "%s, still loading: %s" % (while_loading, loading))
    check("a writer while it is written: refused",
          came and writing and while_writing == refused,
          "%s, still writing: %s" % (while_writing, writing))
    check("writers refused: converted, completion lines", status == 0 and err == b"" and
          out == transcript(name, 7, COMPLETION), "%d %r %r" % (status, out[-80:], err))
    check("writers refused: every byte converted", converted(context, name))

    # A second byteturn on the file while the first loads it: the share
    # modes never let both write. Whichever comes to its write while the
    # other has the file open is refused (a sharing violation), so the file
    # ends converted as many times as runs report success, never mixed.
    name = "twice.bin"
    make_file(context.place(name), 0, SIZE)
    first = start(context, name)
    came = first.until(PHASES[3].encode())
    second = start(context, name)
    results = [first.finish(), second.finish()]
    converted_runs = sum(1 for _, _, status in results if status == 0)
    for label, (out, err, status) in zip(("first", "second"), results):
        check("two runs: the %s converted or was refused" % label,
              status == 0 and out.endswith(cp932(COMPLETION)) or
              status in (3, 4, 5) and out.endswith(cp932(failure(status))),
              "%d %r %r" % (status, out[-80:], err))
        check("two runs: the %s says why it was refused" % label,
              status == 0 or err in (open_error(SHARING_VIOLATION),
                                     cp932(CHANGED_WHILE_LOADING), cp932(CHANGED_AFTER_LOADING)),
              repr(err))
    check("two runs: the file is whole, converted once per success", came and all_bytes_are(
        context.place(name), 0xFF if converted_runs % 2 else 0, SIZE), str(converted_runs))
    os.remove(context.place(name))

    # Made read-only after it was loaded: the open for writing is refused.
    name = "readonly.bin"
    make_file(context.place(name), 0, SIZE)
    run = start(context, name)
    came = run.until(PHASES[3].encode())
    make_immutable(context.place(name), True)
    try:
        out, err, status = run.finish()
    finally:
        make_immutable(context.place(name), False)
    check("read-only after loading: report 05", came and out == transcript(name, 7, failure(5)),
          repr(out))
    check("read-only after loading: exit status 5", status == 5, str(status))
    check("read-only after loading: the cause on standard error",
          err == open_error("Permission denied"), repr(err))
    check("read-only after loading: the file is untouched", untouched(context, name))


def large_file(context):
    """Nothing in the way: converted whole, with the completion lines. A
    block of 700 MiB does not fit in what the 2 GiB of a 32-bit program that
    is not large-address aware leave free: it ends in the memory report."""
    for name, size in [("plain.bin", SIZE), ("700MiB.bin", 700 << 20)]:
        make_file(context.place(name), 0, size)
        out, err, status = start(context, name).finish(timeout=300)
        context.check("%d MiB: converted, completion lines" % (size >> 20), status == 0 and
                      out == transcript(name, 7, COMPLETION) and err == b"",
                      "%d %r %r" % (status, out[-80:], err))
        context.check("%d MiB: every byte converted" % (size >> 20),
                      all_bytes_are(context.place(name), 0xFF, size))
        os.remove(context.place(name))


def disk_full(context):
    """The disk fills up halfway through the write: what went out is written
    back as it was. A file whose holes take no room until they are written
    over, on a file system smaller than the file."""
    check = context.check
    if os.geteuid() != 0:
        return skip("mounting a small file system needs root")
    small = context.place("small")
    os.mkdir(small)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=12m", "tmpfs", small], check=True)
    try:
        path = os.path.join(small, "sparse.bin")
        make_file(path, 0, 32 << 20)
        out, err, status = start(context, "small\\sparse.bin").finish()
        whole = all_bytes_are(path, 0, 32 << 20)
    finally:
        subprocess.run(["umount", small], check=True)
    check("disk full midway: report 05 after data write",
          out == transcript("sparse.bin", 7, failure(5)), repr(out))
    check("disk full midway: exit status 5", status == 5, str(status))
    check("disk full midway: the cause and the undoing on standard error",
          err == cp932(write_error("No space left on device") + RESTORED), repr(err))
    check("disk full midway: the file is as it was", whole)


def killed(context):
    """Ended outright during the write (TerminateProcess, as the Task Manager
    does): the next start finds the repair record and puts the file back as
    it was before the first prompt, saying so on standard error with the
    file's path in Shift_JIS. A name in Japanese too, which no code page may
    change on its way to the record."""
    check = context.check
    for name, keys in [("killed.bin", choose("killed.bin")),
                       ("修復テスト①.bin", [("paste", (context.program("windows_clipboard_text"),
                                                     "修復テスト①.bin")), ("key", "Return")])]:
        events = ConsoleEvents(context)
        try:
            run, missed = stopped_midway(context, name, events, keys)
            if run is not None:
                ended = events.send("terminate")
                # Under Wine a suspended thread goes only once it is let go;
                # ended, it runs on no further.
                events.send("resume")
                out, err, status = run.finish()
        finally:
            events.close()
        if run is None:
            check(name + " ended during the write: it came midway", False, missed)
            continue
        midway = last_byte(context.place(name)) == b"\x00" and not untouched(context, name)
        check(name + " ended during the write: it came midway",
              ended == "terminated" and midway, "%s, midway: %s" % (ended, midway))
        check(name + " ended during the write: no completion lines",
              out == transcript(name, 7), repr(out))
        again = Run(context.desktop, context.exe, context.folder, "9\n", dialog_expected=False)
        out, err, status = again.finish()
        repaired = cp932(REPAIRED)
        check(name + " the next start: the repair said in one line with the file's path",
              err.startswith(repaired) and err.count(b"\n") == 1 and
              err.endswith(cp932("\\" + name + "\n")), repr(err))
        check(name + " the next start: the transcript as ever, status 1",
              out == cp932(BANNER + CREDITS + OPERATION + INVALID) and status == 1,
              "%s %r" % (status, out[-120:]))
        check(name + " the next start: the file is as it was", untouched(context, name))
        out, err, status = Run(context.desktop, context.exe, context.folder, "9\n",
                               dialog_expected=False).finish()
        check(name + " the start after: nothing left to repair", err == b"", repr(err))
        os.remove(context.place(name))


GROUPS = {"Interrupts": interrupts, "HeldEvents": held_events, "ChangedFile": changed_file,
          "LargeFile": large_file, "DiskFull": disk_full, "Killed": killed}

if __name__ == "__main__":
    sys.exit(run_group(GROUPS))
