#!/usr/bin/env python3
"""The Windows adapter under Wine, a table of cases for each part of it. Each
group of cases is a test of its own (see tests/support/wine_support.py for
how a group is run):

  Adapters       the mappings, by the tests' own check program
                 (tests/windows/adapter_check.cpp): the name's echo in
                 Shift_JIS, the causes that mean a file is gone, the stored
                 size of a sparse or compressed file, the mark of a change,
                 the bytes a failing write took
  HeldRecord     a start while another run is in the middle of its write: the
                 other run's record is passed over at once, never waited for
                 nor used to put its file back
  ConsoleStreams the console's output code page when only one of the two
                 streams is a console
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # leave the checkout as it was
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import (COMPLETION, Run, all_bytes_are, choose, last_byte,  # noqa: E402
                          make_file, run_group, transcript)
from wine_guarantees_test import (ConsoleEvents, converted, first_byte,  # noqa: E402
                                  stopped_midway)


def adapters(context):
    """The check program's tables: one line per case."""
    check = context.check
    ran = context.desktop.wine(context.program("windows_adapter_check"), cwd=context.folder,
                               timeout=300)
    lines = ran.stdout.decode(errors="replace").splitlines()
    for line in lines:
        verdict, _, what = line.partition(" ")
        # A failing line carries its detail after the name.
        check(what, verdict == "ok", "as the line says")
    check("every case ran and passed", ran.returncode == 0 and len(lines) >= 40,
          "status %d, %d lines" % (ran.returncode, len(lines)))


def held_record(context):
    """A run stopped in the middle of its write holds its repair record.
    Another start meanwhile passes that record over at once: it converts a
    file of its own, says nothing of the record and leaves the first run's
    file as that run has it. Let go, the first run finishes its file, and the
    next start finds nothing left to put back."""
    check = context.check
    name, other = "held-record.bin", "other-run.bin"
    events = ConsoleEvents(context)
    try:
        run, missed = stopped_midway(context, name, events)
        if not check("the first run is stopped in the middle of its write", run is not None,
                     missed):
            return
        # A start that waited for the record would wait as long as the
        # first run is stopped. Asked nothing past the operation, a start
        # ends in a few seconds: a minute ends the check.
        try:
            out, err, status = Run(context.desktop, context.exe, context.folder, "9\n",
                                   dialog_expected=False).finish(timeout=60)
        except subprocess.TimeoutExpired:
            out, err, status = b"", b"", "still waiting after 60 s"
        if not check("another start meanwhile is not kept waiting and says nothing of the record",
                     status == 1 and err == b"", "%s %r" % (status, err)):
            return
        make_file(context.place(other), 0x11, 4096)
        out, err, status = Run(context.desktop, context.exe, context.folder, "0\n",
                               choose(other)).finish()
        check("another start meanwhile converts its own file",
              out == transcript(other, 7, COMPLETION) and status == 0 and
              all_bytes_are(context.place(other), 0xEE, 4096),
              "%s %r" % (status, out[-160:]))
        check("another start meanwhile says nothing of the record held", err == b"", repr(err))
        check("another start meanwhile leaves the first run's file as it has it",
              first_byte(context.place(name)) == b"\xff" and
              last_byte(context.place(name)) == b"\x00")
        resumed = events.send("resume")
        out, err, status = run.finish(timeout=300)
        check("the first run, let go, converts its file whole",
              resumed.startswith("resumed") and out == transcript(name, 7, COMPLETION) and
              status == 0 and converted(context, name),
              "%s, %s %r %r" % (resumed, status, out[-160:], err))
    finally:
        events.close()
    out, err, status = Run(context.desktop, context.exe, context.folder, "9\n",
                           dialog_expected=False).finish()
    check("the next start finds nothing to put back", err == b"" and status == 1,
          "%s %r" % (status, err))
    check("and the first run's file stays converted", converted(context, name))
    os.remove(context.place(name))


def windows_path(path):
    """`path` as Wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


def console_streams(context):
    """On a console of the user's with code page 437, a run whose standard
    output or standard error alone goes to a file still shows the other's
    texts in Shift_JIS (932), and puts 437 back at the end; the file gets
    the bytes of its stream unchanged."""
    check = context.check
    helper = context.program("windows_console_code_page")
    original = bytes([0x00, 0x5A, 0xFF, 0x10])
    for label, redirected in [("standard output to a file, standard error on the console", "out"),
                              ("standard error to a file, standard output on the console", "err")]:
        name = "streams-%s.bin" % redirected
        with open(context.place(name), "wb") as f:
            f.write(original)
        run = Run(context.desktop, helper, context.folder, "0\n", choose(name),
                  arguments=[windows_path(context.exe), "answers", redirected])
        out, _, _ = run.finish()
        lines = out.decode(errors="replace").splitlines()
        # 437 comes back just before the program ends; a busy machine may
        # look in that moment, while the program still runs.
        pages = [line for line, after in zip(lines, lines[1:] + [""])
                 if (line, after) != ("during 437", "after 437")]
        check(label + ": 437 before, 932 during the run, 437 after",
              pages[:3] == ["before 437", "during 932", "after 437"] and "status 0" in lines,
              repr(lines))
        with open(context.place("redirected.txt"), "rb") as f:
            written = f.read()
        wanted = transcript(name, 7, COMPLETION) if redirected == "out" else b""
        check(label + ": the file holds the stream's bytes", written == wanted, repr(written[-160:]))
        with open(context.place(name), "rb") as f:
            check(label + ": the file chosen is converted",
                  f.read() == bytes(255 - b for b in original))


GROUPS = {"Adapters": adapters, "HeldRecord": held_record, "ConsoleStreams": console_streams}

if __name__ == "__main__":
    sys.exit(run_group(GROUPS))
