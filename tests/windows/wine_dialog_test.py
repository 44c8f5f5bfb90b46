#!/usr/bin/env python3
"""The Windows build of byteturn, run for real under Wine on a virtual display.

Builds byteturn.exe in the binary directory it is given, starts Xvfb on a free display and a
throwaway Wine prefix, pipes the answers in, waits for the open-file dialog
by its title, types a file name and Return (or Escape), and checks the exact
Shift_JIS transcript, the exit status and the file's bytes.

Besides the dialog cases it runs the Windows file operations' own check
program, reads Wine's trace of the dialog call for the flags the record
carries, and interrupts a long write with SIGINT, which Wine delivers to the
program as Ctrl+C.

BYTETURN_WINE_CASES=program,platform,interrupt (any of them) runs only those
groups; all of them run by default.

Exit status 77 means the tools are missing and the suite was skipped; with
BYTETURN_REQUIRE_WINDOWS_TESTS=1 in the environment that is a failure instead.
"""
import contextlib
import glob
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

SKIPPED = 77
TITLE = "変換するファイルを指定"
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "LANG": "ja_JP.UTF-8",
            "LC_ALL": "ja_JP.UTF-8"}


def cp932(text):
    """`text` in Shift_JIS, as iconv converts it."""
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"], input=text.encode(),
                          stdout=subprocess.PIPE, check=True).stdout


BANNER = "プログラム起動\n -- 内容：ファイルデータのビット単位での補数、及び加算減算 --\n\n"
CREDITS = ("作成：byteturn 開発チーム\nホームページ：\n  (未公開)\nソフトウェア配布ページ：\n"
           "  (未公開)\n連絡先メールアドレス：(未設定)\n\n")
OPERATION = "今回の処理を入力してください (0:補数, 1:加算減算)\n>> \n"
VALUE = "加算減算する値を入力してください (-128 -> 128)\n>> \n"
PHASES = ["data size calculate\n", "temp data secure\n", "data for temp data area\n",
          "file reopen...OK\n", "file close\n", "data translation\n", "data write\n"]
COMPLETION = "\n変換終了\n正常終了\n"
# The status of a process ended by Ctrl+C, as far as a Linux exit status holds it.
CONTROL_C_EXIT = 0xC000013A & 0xFF
GROUPS = ("program", "platform", "interrupt")


def until_dialog(operation):
    return BANNER + CREDITS + OPERATION + (VALUE if operation == 1 else "") + TITLE + "\n"


def failure(code):
    return "\n不具合発生 -- 指定されたファイルが存在しません\nerror code %02d\n" % code


def missing_tools():
    tools = ["i686-w64-mingw32-g++", "wine", "Xvfb", "xdotool", "iconv", "cmake"]
    missing = [tool for tool in tools if shutil.which(tool) is None]
    locales = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True).stdout
    if "ja_JP.utf8" not in locales.split():
        missing.append("the ja_JP.UTF-8 locale")
    return missing


class Desktop:
    """Xvfb on a free display plus a fresh Wine prefix, both gone at the end."""

    def __init__(self, workdir):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()
        self.prefix = os.path.join(workdir, "prefix")
        self.env = dict(os.environ, DISPLAY=self.display, WINEPREFIX=self.prefix, **WINE_ENV)
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=True)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.xvfb.terminate()
        try:
            self.xvfb.wait(10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()

    def windows_titled(self, title):
        found = subprocess.run(["xdotool", "search", "--name", title], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return found.stdout.split()

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def start_case(desktop, exe, folder, answers, keys, dialog_expected=True, arguments=(),
               trace=False):
    """Starts byteturn.exe with `answers` and works the dialog with `keys`:
    (the process, whether a dialog window appeared). With `trace`, Wine
    traces the dialog library on the process's standard error."""
    with open(os.path.join(folder, "answers"), "wb") as f:
        f.write(answers.encode())
    env = dict(desktop.env, WINEDEBUG="-all,+commdlg") if trace else desktop.env
    with open(os.path.join(folder, "answers"), "rb") as answers_file:
        process = subprocess.Popen(["wine", exe, *arguments], cwd=folder, env=env,
                                   stdin=answers_file, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE if trace else subprocess.DEVNULL)
    seen = False
    try:
        deadline = time.time() + (60 if dialog_expected else 8)
        while time.time() < deadline and process.poll() is None:
            windows = desktop.windows_titled(TITLE)
            if windows:
                seen = True
                time.sleep(1.0)  # let the dialog take the keyboard
                desktop.xdotool("windowfocus", "--sync", windows[0])
                for kind, value in keys:
                    if kind == "type":
                        desktop.xdotool("type", "--delay", "60", value)
                    else:
                        desktop.xdotool("key", value)
                break
            time.sleep(0.2)
    except BaseException:
        process.kill()
        raise
    return process, seen


def run_case(desktop, exe, folder, answers, keys, dialog_expected=True, arguments=(),
             trace=None):
    """Runs byteturn.exe with `answers`, works the dialog with `keys`:
    (stdout bytes, exit status, whether a dialog window appeared). A list
    as `trace` receives the lines of Wine's trace of the dialog library."""
    process, seen = start_case(desktop, exe, folder, answers, keys, dialog_expected, arguments,
                               trace is not None)
    try:
        out, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
    if trace is not None:
        trace.extend(err.decode(errors="replace").splitlines())
    return out, process.returncode, seen


def run_interrupted(desktop, exe, folder, name, marker):
    """Runs byteturn.exe on `name` and sends SIGINT to it as soon as `marker`
    is on its standard output: (stdout bytes, exit status)."""
    process, _ = start_case(desktop, exe, folder, "0\n", [("type", name), ("key", "Return")])
    out = b""
    try:
        deadline = time.time() + 120
        while marker not in out and time.time() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 1.0)
            if ready:
                chunk = os.read(process.stdout.fileno(), 65536)
                if not chunk:
                    break
                out += chunk
        if marker in out:
            process.send_signal(signal.SIGINT)
        rest, _ = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            process.kill()
    return out + rest, process.returncode


def all_bytes_are(path, byte, size):
    """Whether the file at `path` is `size` bytes long, every one of them `byte`."""
    total = 0
    with open(path, "rb") as f:
        while True:
            chunk = f.read(8 << 20)
            if not chunk:
                break
            if chunk.count(byte) != len(chunk):
                return False
            total += len(chunk)
    return total == size


def minimum_windows(exe):
    """The (major, minor) versions of Windows the executable says it needs:
    its operating-system version and its subsystem version."""
    with open(exe, "rb") as f:
        image = f.read(4096)
    optional = int.from_bytes(image[0x3C:0x40], "little") + 24
    field = lambda offset: int.from_bytes(image[optional + offset:optional + offset + 2], "little")
    return (field(40), field(42)), (field(48), field(50))


def unpack_zip(build, workdir):
    """Packs the Windows build with CPack and unpacks the zip: (its names, the folder)."""
    packed = os.path.join(workdir, "packed")
    subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packed],
                   check=True, stdout=subprocess.DEVNULL)
    archive = glob.glob(os.path.join(packed, "byteturn-*-win32.zip"))[0]
    with zipfile.ZipFile(archive) as z:
        names = sorted(z.namelist())
        z.extractall(os.path.join(workdir, "unzipped"))
    return names, os.path.join(workdir, "unzipped")


def make_immutable(path, on):
    """Root ignores the read-only bits; the immutable attribute holds for root too."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i" if on else "-i", path], check=True)
    else:
        os.chmod(path, 0o444 if on else 0o644)


class Checks:
    """The checks of one run: each printed as it is made, and a summary."""

    def __init__(self):
        self.made = 0
        self.failures = []

    def __call__(self, name, condition, detail=""):
        self.made += 1
        print(("ok   " if condition else "FAIL ") + name + ("" if condition else ": " + detail))
        if not condition:
            self.failures.append(name)

    def summary(self):
        """Prints the counts; the run's exit status."""
        print("%d passed, %d failed" % (self.made - len(self.failures), len(self.failures)))
        return 1 if self.failures else 0


@contextlib.contextmanager
def wine_workplace(prefix):
    """A scratch folder and a virtual desktop with a throwaway Wine prefix
    for one run, both gone at its end, a SIGTERM to the test included."""
    workdir = tempfile.mkdtemp(prefix=prefix)
    desktop = None
    previous = signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    try:
        desktop = Desktop(workdir)
        yield workdir, desktop
    finally:
        if desktop is not None:
            desktop.close()
        signal.signal(signal.SIGTERM, previous)
        shutil.rmtree(workdir, ignore_errors=True)


def build_windows(*targets):
    """The Windows programs `targets` built with the windows preset's settings
    in the binary directory the command line names (after the source):
    (source, build), or the exit status of a run that cannot go on."""
    source = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(source, "build",
                                                                                "windows"))
    required = os.environ.get("BYTETURN_REQUIRE_WINDOWS_TESTS") == "1"
    missing = missing_tools()
    if missing:
        print("skipped: the Windows tests need " + ", ".join(missing))
        return 1 if required else SKIPPED
    subprocess.run(["cmake", "--preset", "windows", "-B", build], cwd=source, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--parallel", "--target", *targets], cwd=source,
                   check=True, stdout=subprocess.DEVNULL)
    return source, build


def main():
    built = build_windows("all", "windows_platform_check")
    if isinstance(built, int):
        return built
    source, build = built
    exe = os.path.join(build, "byteturn.exe")
    platform_check = os.path.join(build, "windows_platform_check.exe")
    groups = [g for g in os.environ.get("BYTETURN_WINE_CASES", ",".join(GROUPS)).split(",") if g]
    unknown = [g for g in groups if g not in GROUPS]
    if unknown:
        print("unknown case groups: " + ", ".join(unknown))
        return 1
    kind = subprocess.run(["file", "-b", exe], stdout=subprocess.PIPE, text=True).stdout
    print("built:", kind.strip())

    check = Checks()

    check("a 32-bit console program", "PE32 executable (console) Intel 80386" in kind, kind)
    check("declares Windows Vista (6.0) as its minimum",
          minimum_windows(exe) == ((6, 0), (6, 0)), str(minimum_windows(exe)))
    with wine_workplace("byteturn-wine-") as (workdir, desktop):
        original = bytes([0x00, 0x5A, 0xFF, 0x10])
        # One folder for every case: the dialog comes back to the folder it
        # was last left in, and a typed name is taken from there.
        folder = os.path.join(workdir, "files")
        os.mkdir(folder)

        def fresh(name):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(original)
            return name

        def data(name):
            with open(os.path.join(folder, name), "rb") as f:
                return f.read()

        def choose(name):
            return [("type", name), ("key", "Return")]

        if "program" in groups:
            name = fresh("complement.bin")
            trace = []
            out, status, _ = run_case(desktop, exe, folder, "0\n", choose(name), trace=trace)
            # Wine shows the record's flags as the call begins.
            calls = [line.split(":", 3)[-1] for line in trace if "GetOpenFileNameA" in line]
            check("dialog call: one, with OFN_HIDEREADONLY only",
                  calls == ["GetOpenFileNameA flags 0x00000004"], repr(calls))
            check("complement: transcript",
                  out == cp932(until_dialog(0) + name + "\n\n" + "".join(PHASES) + COMPLETION),
                  repr(out))
            check("complement: exit status 0", status == 0, str(status))
            check("complement: bytes", data(name) == bytes(255 - b for b in original),
                  data(name).hex())

            name = fresh("subtract.bin")
            out, status, _ = run_case(desktop, exe, folder, "1\n-3\n", choose(name))
            check("add -3: transcript",
                  out == cp932(until_dialog(1) + name + "\n\n" + "".join(PHASES) + COMPLETION),
                  repr(out))
            check("add -3: exit status 0", status == 0, str(status))
            check("add -3: bytes", data(name) == bytes((b - 3) % 256 for b in original),
                  data(name).hex())

            name = fresh("cancel.bin")
            out, status, _ = run_case(desktop, exe, folder, "0\n", [("key", "Escape")])
            check("cancel: report 02", out == cp932(until_dialog(0) + failure(2)), repr(out))
            check("cancel: exit status 2", status == 2, str(status))
            check("cancel: file untouched", data(name) == original)

            out, status, _ = run_case(desktop, exe, folder, "0\n", choose("missing.bin"))
            check("missing: report 03", out == cp932(until_dialog(0) + "missing.bin\n\n" +
                                                     failure(3)), repr(out))
            check("missing: exit status 3", status == 3, str(status))

            out, status, seen = run_case(desktop, exe, folder, "2\n", [], dialog_expected=False)
            check("invalid operation: error 01",
                  out == cp932(BANNER + CREDITS + OPERATION + "error code 01\n無効データ -> 強制終了\n"),
                  repr(out))
            check("invalid operation: exit status 1", status == 1, str(status))
            check("invalid operation: no dialog", not seen)

            out, status, _ = run_case(desktop, exe, folder, "0\n", choose("nul"))
            check("device: report 03", out.startswith(cp932(until_dialog(0))) and
                  out.endswith(cp932(failure(3))) and b"data size" not in out, repr(out))
            check("device: exit status 3", status == 3, str(status))

            # Past what a 32-bit process can hold: measured, then the memory report.
            name = "huge.bin"
            with open(os.path.join(folder, name), "wb") as f:
                f.truncate(5 << 30)
            started = time.time()
            out, status, _ = run_case(desktop, exe, folder, "0\n", choose(name))
            print("     (5 GiB measured in %.1f s)" % (time.time() - started))
            check("too large: stops after temp data secure",
                  out == cp932(until_dialog(0) + name + "\n\n" + "".join(PHASES[:2])), repr(out))
            check("too large: exit status 6", status == 6, str(status))
            os.remove(os.path.join(folder, name))

            name = fresh("readonly.bin")
            path = os.path.join(folder, name)
            make_immutable(path, True)
            try:
                out, status, _ = run_case(desktop, exe, folder, "0\n", choose(name))
            finally:
                make_immutable(path, False)
            check("read-only: report 05 after data write",
                  out == cp932(until_dialog(0) + name + "\n\n" + "".join(PHASES) + failure(5)),
                  repr(out))
            check("read-only: exit status 5", status == 5, str(status))
            check("read-only: file unchanged", data(name) == original, data(name).hex())

            out, status, seen = run_case(desktop, exe, folder, "0\n", [], dialog_expected=False,
                                         arguments=["--version"])
            check("--version: version and charset",
                  out.startswith(b"byteturn 1.") and out.endswith(b" (console charset CP932)\n"),
                  repr(out))
            check("--version: exit status 0, no dialog", status == 0 and not seen, str(status))
            name = fresh("argument.bin")
            out, status, seen = run_case(desktop, exe, folder, "0\n" + name + "\n", [],
                                         dialog_expected=False, arguments=[name])
            check("an argument: refused with status 64", out == b"" and status == 64 and not seen,
                  "%d %r" % (status, out))
            check("an argument: file untouched", data(name) == original)

            # The zip as a user gets it: unpacked, its program converts a file.
            names, unzipped = unpack_zip(build, workdir)
            top = names[0].split("/")[0]
            check("zip: byteturn.exe and README.txt",
                  names == [top + "/README.txt", top + "/byteturn.exe"], str(names))
            with open(os.path.join(unzipped, top, "README.txt"), "rb") as f:
                readme = f.read()
            check("zip: README.txt has Windows line ends",
                  readme.count(b"\r\n") == readme.count(b"\n") > 10, repr(readme[:80]))
            name = fresh("from-zip.bin")
            out, status, _ = run_case(desktop, os.path.join(unzipped, top, "byteturn.exe"), folder,
                                      "1\n5\n", choose(name))
            check("zip: its program adds 5", status == 0 and out.endswith(cp932(COMPLETION)) and
                  data(name) == bytes((b + 5) % 256 for b in original), "%d %r" % (status, out))

        if "platform" in groups:
            check_program = subprocess.run(["wine", platform_check], cwd=folder, env=desktop.env,
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                           timeout=120)
            lines = check_program.stdout.decode(errors="replace").splitlines()
            for line in lines:
                verdict, _, what = line.partition(" ")
                name, _, detail = what.partition(": ")
                check("file access: " + name, verdict == "ok", detail)
            check("file access: every check ran and passed",
                  check_program.returncode == 0 and len(lines) >= 10,
                  "status %d, %d lines" % (check_program.returncode, len(lines)))

        if "interrupt" in groups:
            # Large enough that the write lasts far longer than Wine takes to
            # turn the signal into a Ctrl+C event.
            name, size = "interrupted.bin", 256 << 20
            with open(os.path.join(folder, name), "wb") as f:
                f.truncate(size)
            started = time.time()
            out, status = run_interrupted(desktop, exe, folder, name, b"data write\n")
            print("     (interrupted run took %.1f s)" % (time.time() - started))
            check("Ctrl+C during the write: no completion lines",
                  out == cp932(until_dialog(0) + name + "\n\n" + "".join(PHASES)), repr(out))
            check("Ctrl+C during the write: ended by Ctrl+C after it", status == CONTROL_C_EXIT,
                  str(status))
            check("Ctrl+C during the write: the file is written whole",
                  all_bytes_are(os.path.join(folder, name), 0xFF, size))
            os.remove(os.path.join(folder, name))

    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
