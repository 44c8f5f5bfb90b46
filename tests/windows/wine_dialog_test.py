#!/usr/bin/env python3
"""The Windows build of byteturn, run for real under Wine on a virtual display.

Pipes the answers in, waits for the open-file dialog by its title, types a
file name and Return (or Escape), and checks the exact Shift_JIS transcript,
the exit status and the file's bytes. Each group of cases is a test of its
own (see tests/support/wine_support.py for how a group is run):

  Image      the built program's header
  Dialog     the dialog call, the two operations, cancelling, the command line
  Refusals   files that are not converted: missing, a device, too large, read-only
  Package    the zip as a user unpacks it
  Platform   the Windows file operations' own check program
"""
import glob
import os
import subprocess
import sys
import time
import zipfile

sys.dont_write_bytecode = True  # leave the checkout as it was
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import (BANNER, COMPLETION, CREDITS, INVALID, OPERATION, PHASES, Run,  # noqa: E402
                          choose, cp932, failure, make_immutable, run_group, transcript,
                          until_dialog)

ORIGINAL = bytes([0x00, 0x5A, 0xFF, 0x10])


def fresh(context, name):
    with open(context.place(name), "wb") as f:
        f.write(ORIGINAL)
    return name


def data(context, name):
    with open(context.place(name), "rb") as f:
        return f.read()


def pe_header(exe):
    """(the COFF header's offset, the optional header's offset) in `image`, and the image."""
    with open(exe, "rb") as f:
        image = f.read()
    coff = int.from_bytes(image[0x3C:0x40], "little") + 4
    return coff, coff + 20, image


def minimum_windows(exe):
    """The (major, minor) versions of Windows the executable says it needs:
    its operating-system version and its subsystem version."""
    _, optional, image = pe_header(exe)
    field = lambda offset: int.from_bytes(image[optional + offset:optional + offset + 2], "little")
    return (field(40), field(42)), (field(48), field(50))


def image(context):
    check = context.check
    kind = subprocess.run(["file", "-b", context.exe], stdout=subprocess.PIPE, text=True).stdout
    check("a 32-bit console program", "PE32 executable (console) Intel 80386" in kind, kind)
    check("declares Windows Vista (6.0) as its minimum",
          minimum_windows(context.exe) == ((6, 0), (6, 0)), str(minimum_windows(context.exe)))


def dialog(context):
    check, desktop, exe, folder = context.check, context.desktop, context.exe, context.folder
    name = fresh(context, "complement.bin")
    run = Run(desktop, exe, folder, "0\n", choose(name), trace=True)
    out, _, status = run.finish()
    # Wine shows the record's flags as the call begins.
    calls = [line.split(":", 3)[-1] for line in run.raw_err.decode(errors="replace").splitlines()
             if "GetOpenFileName" in line]
    check("dialog call: one, with OFN_HIDEREADONLY only",
          calls == ["GetOpenFileNameA flags 0x00000004"], repr(calls))
    check("complement: transcript", out == transcript(name, 7, COMPLETION), repr(out))
    check("complement: exit status 0", status == 0, str(status))
    check("complement: bytes", data(context, name) == bytes(255 - b for b in ORIGINAL),
          data(context, name).hex())

    name = fresh(context, "subtract.bin")
    out, _, status = Run(desktop, exe, folder, "1\n-3\n", choose(name)).finish()
    check("add -3: transcript", out == transcript(name, 7, COMPLETION, operation=1), repr(out))
    check("add -3: exit status 0", status == 0, str(status))
    check("add -3: bytes", data(context, name) == bytes((b - 3) % 256 for b in ORIGINAL),
          data(context, name).hex())

    name = fresh(context, "cancel.bin")
    out, err, status = Run(desktop, exe, folder, "0\n", [("key", "Escape")]).finish()
    check("cancel: report 02", out == cp932(until_dialog(0) + failure(2)), repr(out))
    check("cancel: nothing on standard error", err == b"", repr(err))
    check("cancel: exit status 2", status == 2, str(status))
    check("cancel: file untouched", data(context, name) == ORIGINAL)

    run = Run(desktop, exe, folder, "2\n", dialog_expected=False)
    out, _, status = run.finish()
    check("invalid operation: error 01", out == cp932(BANNER + CREDITS + OPERATION + INVALID),
          repr(out))
    check("invalid operation: exit status 1", status == 1, str(status))
    check("invalid operation: no dialog", not run.seen)

    run = Run(desktop, exe, folder, "0\n", dialog_expected=False, arguments=["--version"])
    out, _, status = run.finish()
    check("--version: version and charset",
          out.startswith(b"byteturn 1.") and out.endswith(b" (console charset CP932)\n"), repr(out))
    check("--version: exit status 0, no dialog", status == 0 and not run.seen, str(status))
    name = fresh(context, "argument.bin")
    run = Run(desktop, exe, folder, "0\n" + name + "\n", dialog_expected=False, arguments=[name])
    out, _, status = run.finish()
    check("an argument: refused with status 64", out == b"" and status == 64 and not run.seen,
          "%d %r" % (status, out))
    check("an argument: file untouched", data(context, name) == ORIGINAL)


def refusals(context):
    check, desktop, exe, folder = context.check, context.desktop, context.exe, context.folder
    out, _, status = Run(desktop, exe, folder, "0\n", choose("missing.bin")).finish()
    check("missing: report 03", out == transcript("missing.bin", 0, failure(3)), repr(out))
    check("missing: exit status 3", status == 3, str(status))

    out, _, status = Run(desktop, exe, folder, "0\n", choose("nul")).finish()
    check("device: report 03", out.startswith(cp932(until_dialog(0))) and
          out.endswith(cp932(failure(3))) and b"data size" not in out, repr(out))
    check("device: exit status 3", status == 3, str(status))

    # Past what a 32-bit process can hold: measured, then the memory report.
    name = "huge.bin"
    with open(context.place(name), "wb") as f:
        f.truncate(5 << 30)
    started = time.time()
    out, _, status = Run(desktop, exe, folder, "0\n", choose(name)).finish()
    print("     (5 GiB measured in %.1f s)" % (time.time() - started))
    check("too large: stops after temp data secure", out == transcript(name, 2), repr(out))
    check("too large: exit status 6", status == 6, str(status))
    os.remove(context.place(name))

    name = fresh(context, "readonly.bin")
    make_immutable(context.place(name), True)
    try:
        out, _, status = Run(desktop, exe, folder, "0\n", choose(name)).finish()
    finally:
        make_immutable(context.place(name), False)
    check("read-only: report 05 after data write", out == transcript(name, 7, failure(5)),
          repr(out))
    check("read-only: exit status 5", status == 5, str(status))
    check("read-only: file unchanged", data(context, name) == ORIGINAL, data(context, name).hex())


def package(context):
    """The zip as a user gets it: unpacked, its program converts a file."""
    check = context.check
    packed = os.path.join(context.workdir, "packed")
    subprocess.run(["cpack", "--config", os.path.join(context.build, "CPackConfig.cmake"),
                    "-B", packed], check=True, stdout=subprocess.DEVNULL)
    archive = glob.glob(os.path.join(packed, "byteturn-*-win32.zip"))[0]
    unzipped = os.path.join(context.workdir, "unzipped")
    with zipfile.ZipFile(archive) as z:
        names = sorted(z.namelist())
        z.extractall(unzipped)
    top = names[0].split("/")[0]
    check("zip: byteturn.exe and README.txt",
          names == [top + "/README.txt", top + "/byteturn.exe"], str(names))
    with open(os.path.join(unzipped, top, "README.txt"), "rb") as f:
        readme = f.read()
    check("zip: README.txt has Windows line ends",
          readme.count(b"\r\n") == readme.count(b"\n") > 10, repr(readme[:80]))
    name = fresh(context, "from-zip.bin")
    out, _, status = Run(context.desktop, os.path.join(unzipped, top, "byteturn.exe"),
                         context.folder, "1\n5\n", choose(name)).finish()
    check("zip: its program adds 5", status == 0 and out.endswith(cp932(COMPLETION)) and
          data(context, name) == bytes((b + 5) % 256 for b in ORIGINAL), "%d %r" % (status, out))


def platform(context):
    """The Windows file operations' check program: one line per check."""
    check = context.check
    ran = context.desktop.wine(context.program("windows_platform_check"), cwd=context.folder)
    lines = ran.stdout.decode(errors="replace").splitlines()
    for line in lines:
        verdict, _, what = line.partition(" ")
        name, _, detail = what.partition(": ")
        check("file access: " + name, verdict == "ok", detail)
    check("file access: every check ran and passed", ran.returncode == 0 and len(lines) >= 10,
          "status %d, %d lines" % (ran.returncode, len(lines)))


GROUPS = {"Image": image, "Dialog": dialog, "Refusals": refusals, "Package": package,
          "Platform": platform}

if __name__ == "__main__":
    sys.exit(run_group(GROUPS, without_desktop={"Image"}))
