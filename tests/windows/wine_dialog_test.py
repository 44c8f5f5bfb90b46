#!/usr/bin/env python3
"""The Windows build of byteturn, run for real under Wine on a virtual display.

Pipes the answers in, waits for the open-file dialog by its title, types a
file name and Return (or Escape), and checks the exact Shift_JIS transcript,
the exit status and the file's bytes. Each group of cases is a test of its
own (see tests/support/wine_support.py for how a group is run):

  Image      the built program's header
  Dialog     the dialog call, the two operations, cancelling, the command line
  Names      names no code page holds, a path too long for the dialog, and the
             program built for UTF-8: its dialog's title and its echo
  Refusals   files that are not converted: missing, a device, too large, held open
             for writing by another program, read-only
  Package    the zip as a user unpacks it
  ConsoleCodePage  the console's output code page during and after a run
  Platform   the Windows file operations' own check program
"""
import glob
import os
import subprocess
import sys
import time
import zipfile
from xml.etree import ElementTree

sys.dont_write_bytecode = True  # leave the checkout as it was
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import (BANNER, COMPLETION, CREDITS, INVALID, NAME_REWRITTEN,  # noqa: E402
                          OPERATION, PHASES, SHARING_VIOLATION, FileHolder, Run, choice_error,
                          choose, cp932, failure, make_immutable, open_error, run_group,
                          transcript, until_dialog)

ORIGINAL = bytes([0x00, 0x5A, 0xFF, 0x10])


def fresh(context, name):
    with open(context.place(name), "wb") as f:
        f.write(ORIGINAL)
    return name


def data(context, name):
    with open(context.place(name), "rb") as f:
        return f.read()


class Image:
    """The parts of a Windows executable's headers the checks read."""

    def __init__(self, exe):
        with open(exe, "rb") as f:
            self.data = f.read()
        coff = int.from_bytes(self.data[0x3C:0x40], "little") + 4
        self.characteristics = self.u16(coff + 18)
        self.symbol_table = self.u32(coff + 8)
        optional = coff + 20
        self.os_version = (self.u16(optional + 40), self.u16(optional + 42))
        self.subsystem_version = (self.u16(optional + 48), self.u16(optional + 50))
        self.dll_characteristics = self.u16(optional + 70)
        resources_rva = self.u32(optional + 96 + 2 * 8)  # data directory 2
        self.sections = []
        table = optional + self.u16(coff + 16)
        for i in range(self.u16(coff + 2)):
            at = table + 40 * i
            name = self.data[at:at + 8].rstrip(b"\0").decode(errors="replace")
            self.sections.append((name, self.u32(at + 12), self.u32(at + 16), self.u32(at + 20)))
        self.resources_rva = resources_rva

    def u16(self, at):
        return int.from_bytes(self.data[at:at + 2], "little")

    def u32(self, at):
        return int.from_bytes(self.data[at:at + 4], "little")

    def offset_of(self, rva):
        for _, address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError("no section holds address %#x" % rva)

    def resource(self, kind, ident):
        """The bytes of resource `ident` of type `kind` (its first language)."""
        if self.resources_rva == 0:
            return None
        root = self.offset_of(self.resources_rva)

        def entries(directory):
            count = self.u16(directory + 12) + self.u16(directory + 14)
            for i in range(count):
                at = directory + 16 + 8 * i
                yield self.u32(at), self.u32(at + 4)

        def child(directory, wanted):
            for name, target in entries(directory):
                if wanted is None or name == wanted:
                    return target
            return None

        step = child(root, kind)
        step = step is not None and child(root + (step & 0x7FFFFFFF), ident)
        step = step and child(root + (step & 0x7FFFFFFF), None)
        if not step or step & 0x80000000:
            return None
        leaf = root + step
        return self.data[self.offset_of(self.u32(leaf)):][:self.u32(leaf + 4)]


# The supported-OS entries of Windows Vista, 7, 8, 8.1 and 10/11.
SUPPORTED_OS = ["e2011457-1546-43c5-a5fe-008deee3d3f0", "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
                "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38", "1f676c76-80e1-4239-95bb-83d0f6d0da78",
                "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"]
LARGE_ADDRESS_AWARE = 0x20
TERMINAL_SERVER_AWARE = 0x8000
RT_MANIFEST = 24


def image(context):
    check = context.check
    kind = subprocess.run(["file", "-b", context.exe], stdout=subprocess.PIPE, text=True).stdout
    check("a 32-bit console program", "PE32 executable (console) Intel 80386" in kind, kind)
    pe = Image(context.exe)
    check("declares Windows Vista (6.0) as its minimum",
          (pe.os_version, pe.subsystem_version) == ((6, 0), (6, 0)),
          str((pe.os_version, pe.subsystem_version)))
    check("large-address aware", pe.characteristics & LARGE_ADDRESS_AWARE != 0,
          "%#x" % pe.characteristics)
    check("terminal-server aware", pe.dll_characteristics & TERMINAL_SERVER_AWARE != 0,
          "%#x" % pe.dll_characteristics)
    names = [name for name, _, _, _ in pe.sections]
    # Long section names (".debug_info") stand in the header as "/<offset>".
    check("no debugging sections or symbols", pe.symbol_table == 0 and not any(
        n.startswith(".debug") or n.startswith("/") for n in names), str(names))
    manifest = pe.resource(RT_MANIFEST, 1)
    check("a manifest as the program's resource", manifest is not None)
    if manifest is None:
        return
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as e:
        check("the manifest is well-formed XML", False, str(e))
        return
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    check("the manifest: runs as the invoker", levels == ["asInvoker"], str(levels))
    supported = [e.get("Id").strip("{}").lower() for e in root.iter()
                 if e.tag.endswith("}supportedOS")]
    check("the manifest: every Windows from Vista", supported == SUPPORTED_OS, str(supported))


def dialog(context):
    check, desktop, exe, folder = context.check, context.desktop, context.exe, context.folder
    name = fresh(context, "complement.bin")
    run = Run(desktop, exe, folder, "0\n", choose(name), trace=True)
    out, _, status = run.finish()
    # Wine shows the record's flags as the call begins.
    calls = [line.split(":", 3)[-1] for line in run.raw_err.decode(errors="replace").splitlines()
             if "GetOpenFileName" in line]
    check("dialog call: one, with OFN_HIDEREADONLY only",
          calls == ["GetOpenFileNameW flags 0x00000004"], repr(calls))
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

    # The dialog starts in the current folder, not where it was last left:
    # a name typed there is the file of that name in that folder, never the
    # one in the folder of the run before.
    other = os.path.join(context.workdir, "other")
    os.mkdir(other)
    for where in (folder, other):
        with open(os.path.join(where, "same.bin"), "wb") as f:
            f.write(ORIGINAL)
    for where in (other, folder):
        out, _, status = Run(desktop, exe, where, "0\n", choose("same.bin")).finish()
        label = "same.bin typed in " + os.path.basename(where)
        check(label + ": converted there", status == 0 and
              data(context, os.path.join(where, "same.bin")) == bytes(255 - b for b in ORIGINAL),
              "%d %r" % (status, out[-80:]))
    check("same.bin: each folder's file converted once",
          all(data(context, os.path.join(where, "same.bin")) == bytes(255 - b for b in ORIGINAL)
              for where in (folder, other)))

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
    run = Run(desktop, exe, folder, "0\n", dialog_expected=False, arguments=["--help"])
    out, _, status = run.finish()
    check("--help: the examples that work on Windows",
          status == 0 and not run.seen and b"printf" not in out and
          cp932("echo 1 5| byteturn") in out, repr(out))
    name = fresh(context, "argument.bin")
    run = Run(desktop, exe, folder, "0\n" + name + "\n", dialog_expected=False, arguments=[name])
    out, _, status = run.finish()
    check("an argument: refused with status 64", out == b"" and status == 64 and not run.seen,
          "%d %r" % (status, out))
    check("an argument: file untouched", data(context, name) == ORIGINAL)


# Typed name, its echo (Shift_JIS, a geta mark for each character it has
# not) and the look-alike a code page's best fit would have made of it.
NAMES = [("¥100.bin", "〓100.bin", "100.bin"),
         ("café.bin", "caf〓.bin", "cafe.bin"),
         ("한글.bin", "〓〓.bin", None),
         ("変換テスト①.bin", "変換テスト①.bin", None)]


def names(context):
    """Names the code page cannot hold, typed in the real dialog: the very
    file chosen is converted, never the look-alike beside it."""
    check, desktop, exe, folder = context.check, context.desktop, context.exe, context.folder
    # The dialog's buffer holds 256 characters, its end included: a path of
    # 255 is chosen, one of 256 is no choice, and the report says why. First,
    # while the keyboard types only ASCII.
    room = 255 - len("Z:" + folder.replace("/", "\\") + "\\")
    at_limit = "a" * (room - 4) + ".bin"
    fresh(context, at_limit)
    out, err, status = Run(desktop, exe, folder, "0\n", choose(at_limit)).finish()
    check("path of 255 characters: converted", status == 0 and err == b"" and
          out == transcript(at_limit[:62], 7, COMPLETION), "%d %r %r" % (status, out[-80:], err))
    check("path of 255 characters: its bytes converted",
          data(context, at_limit) == bytes(255 - b for b in ORIGINAL))
    os.remove(context.place(at_limit))
    past_limit = "a" * (room - 3) + ".bin"
    out, err, status = Run(desktop, exe, folder, "0\n", choose(past_limit)).finish()
    check("path of 256 characters: report 02", out == cp932(until_dialog(0) + failure(2)),
          repr(out))
    check("path of 256 characters: exit status 2", status == 2, str(status))
    check("path of 256 characters: the cause on standard error",
          err == choice_error("File name too long"), repr(err))

    # The echo is cut by the bytes it takes in Shift_JIS, as on Linux: 62.
    long_name = "漢" * 40 + ".bin"
    fresh(context, long_name)
    keys = [("paste", (context.program("windows_clipboard_text"), long_name)), ("key", "Return")]
    out, err, status = Run(desktop, exe, folder, "0\n", keys).finish()
    check("40 kanji: echoed in 62 bytes", status == 0 and err == b"" and
          out == transcript("漢" * 31, 7, COMPLETION), "%d %r %r" % (status, out[-120:], err))
    check("40 kanji: its bytes converted",
          data(context, long_name) == bytes(255 - b for b in ORIGINAL))

    for typed, echoed, look_alike in NAMES:
        fresh(context, typed)
        if look_alike:
            fresh(context, look_alike)
        keys = [("paste", (context.program("windows_clipboard_text"), typed)),
                ("key", "Return")]
        out, err, status = Run(desktop, exe, folder, "0\n", keys).finish()
        check(typed + ": converted, echoed as " + echoed,
              status == 0 and out == transcript(echoed, 7, COMPLETION) and err == b"",
              "%d %r %r" % (status, out[-120:], err))
        check(typed + ": its bytes converted",
              data(context, typed) == bytes(255 - b for b in ORIGINAL), data(context, typed).hex())
        if look_alike:
            check(typed + ": " + look_alike + " beside it untouched",
                  data(context, look_alike) == ORIGINAL, data(context, look_alike).hex())

    # Built for a console set to UTF-8, the program titles its dialog in
    # that charset too (a run finds the dialog by its title), and echoes
    # every name as it is, names Shift_JIS has no letters for included.
    for typed in ("¥100.bin", "한글.bin"):
        fresh(context, typed)
        keys = [("paste", (context.program("windows_clipboard_text"), typed)),
                ("key", "Return")]
        run = Run(desktop, context.program("byteturn_utf8"), folder, "0\n", keys)
        if not run.seen:
            run.process.kill()
        out, err, status = run.finish()
        label = "UTF-8 build, " + typed
        check(label + ": its dialog found by its title", run.seen)
        check(label + ": converted, echoed as it is",
              status == 0 and err == b"" and
              out == (until_dialog(0) + typed + "\n\n" + "".join(PHASES) + COMPLETION).encode(),
              "%d %r %r" % (status, out[-120:], err))
        check(label + ": its bytes converted",
              data(context, typed) == bytes(255 - b for b in ORIGINAL), data(context, typed).hex())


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

    # Another program has it open for writing: refused with that cause, in
    # the words of every other open failure, and not written.
    name = fresh(context, "held.bin")
    holder = FileHolder(context, name)
    try:
        held = holder.send("open")
        out, err, status = Run(desktop, exe, folder, "0\n", choose(name)).finish()
    finally:
        holder.close()
    check("held open for writing: report 03", held == "held" and
          out == transcript(name, 0, failure(3)), "%s %r" % (held, out))
    check("held open for writing: exit status 3", status == 3, str(status))
    check("held open for writing: the sharing violation on standard error",
          err == open_error(SHARING_VIOLATION), repr(err))
    check("held open for writing: file untouched", data(context, name) == ORIGINAL,
          data(context, name).hex())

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

    # Names Windows would open without their last dot or blank, in the file's
    # own name or in a folder's: refused with that cause, and the file of the
    # shorter name untouched. Last: the dialog stays in the folder typed.
    os.makedirs(context.place("d"), exist_ok=True)
    for typed, shorter in [("t.bin.", "t.bin"), ("sp ", "sp"), ("d.\\x.bin", "d/x.bin")]:
        fresh(context, shorter)
        out, err, status = Run(desktop, exe, folder, "0\n", choose(typed)).finish()
        echoed = typed.split("\\")[-1]
        check(typed + ": report 03", out == transcript(echoed, 0, failure(3)), repr(out))
        check(typed + ": exit status 3", status == 3, str(status))
        check(typed + ": the cause on standard error", err == open_error(NAME_REWRITTEN),
              repr(err))
        check(typed + ": " + shorter + " untouched", data(context, shorter) == ORIGINAL,
              data(context, shorter).hex())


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
    """The Windows file operations' check program: a table of named cases,
    each on a fresh file, one line per check under its case's name."""
    check = context.check
    program = context.program("windows_platform_check")
    cases = context.desktop.wine(program, "--list", cwd=context.folder).stdout.decode(
        errors="replace").splitlines()
    ran = context.desktop.wine(program, cwd=context.folder)
    lines = ran.stdout.decode(errors="replace").splitlines()
    for line in lines:
        verdict, _, what = line.partition(" ")
        name, _, detail = what.partition(": ")
        check("file access: " + name, verdict == "ok", detail)
    reported = {line.partition(" ")[2].partition(" / ")[0] for line in lines}
    missing = [case for case in cases if case not in reported]
    check("file access: every case ran and passed",
          ran.returncode == 0 and len(cases) >= 10 and not missing,
          "status %d, %d cases, none from %s" % (ran.returncode, len(cases), missing))


def windows_path(path):
    """`path` as Wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


def console_code_page(context):
    """On a console of the user's with code page 437, the run shows its texts
    in Shift_JIS (932) and puts 437 back at the end; piped, as every other
    case here, its bytes are the same either way."""
    check = context.check
    name = fresh(context, "console.bin")
    helper = context.program("windows_console_code_page")
    for label, answers, keys in [("a conversion", "0\n", choose(name)),
                                 ("a cancelled dialog", "0\n", [("key", "Escape")]),
                                 ("an invalid answer", "2\n", [])]:
        run = Run(context.desktop, helper, context.folder, answers, keys,
                  dialog_expected=bool(keys), arguments=[windows_path(context.exe), "answers"])
        out, _, _ = run.finish()
        lines = out.decode(errors="replace").splitlines()
        # 437 comes back just before the program ends; a busy machine may
        # look in that moment, while the program still runs.
        pages = [line for line, after in zip(lines, lines[1:] + [""])
                 if (line, after) != ("during 437", "after 437")]
        check(label + ": 437 before, 932 during the run, 437 after",
              pages[:3] == ["before 437", "during 932", "after 437"], repr(lines))
    check("the file was converted on the console",
          data(context, name) == bytes(255 - b for b in ORIGINAL), data(context, name).hex())


GROUPS = {"Image": image, "Dialog": dialog, "Names": names, "Refusals": refusals,
          "Package": package, "ConsoleCodePage": console_code_page,
          "Platform": platform}

if __name__ == "__main__":
    sys.exit(run_group(GROUPS, without_desktop={"Image"}))
