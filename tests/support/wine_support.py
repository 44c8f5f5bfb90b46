"""What every test of the Windows program under Wine shares: the tools it
needs and the build, a virtual desktop with a throwaway Wine prefix, the
record of checks, the transcript texts in Shift_JIS, and the loop that runs
byteturn.exe and works its open-file dialog.

A test script names its groups of cases and hands them to `run_group`, which
runs the one group its command line names:

    script.py <source> <build> <group>

Exit status 77 means the tools are missing and the group was skipped; with
BYTETURN_REQUIRE_WINDOWS_TESTS=1 in the environment that is a failure
instead. 0 when every check passed, 1 otherwise. With
BYTETURN_STOP_AT_FIRST_FAILURE=1 a group ends at its first failing check,
its files, desktop and prefix cleared away as ever: a fault that one check
catches need not wait for all the others.

The programs are built beforehand, once for every group, by

    wine_support.py build <source> <build>

which skips itself (77) where the cross compiler is missing.
"""
import contextlib
import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from skip_record import skip

SKIPPED = 77
TITLE = "変換するファイルを指定"
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "LANG": "ja_JP.UTF-8",
            "LC_ALL": "ja_JP.UTF-8"}
# Set in the registry of the prefix the runs copy. A program that crashes
# ends there and then: Wine's crash dialog would keep it waiting on the
# virtual desktop, where nobody closes it, until the test's limit.
PREFIX_SETTINGS = [("HKCU\\Software\\Wine\\WineDbg", "ShowCrashDialog", "REG_DWORD", "0")]

# The Windows programs of the build that the tests run.
PROGRAMS = ("byteturn", "byteturn_utf8", "windows_platform_check", "windows_console_event",
            "windows_console_code_page", "windows_clipboard_text", "windows_file_holder",
            "windows_adapter_check")


def cp932(text):
    """`text` in Shift_JIS, as iconv converts it."""
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"], input=text.encode(),
                          stdout=subprocess.PIPE, check=True).stdout


# The transcript, as text; cp932() gives the bytes byteturn writes.
BANNER = "プログラム起動\n -- 内容：ファイルデータのビット単位での補数、及び加算減算 --\n\n"
CREDITS = ("作成：byteturn 開発チーム\nホームページ：\n  (未公開)\nソフトウェア配布ページ：\n"
           "  (未公開)\n連絡先メールアドレス：(未設定)\n\n")
OPERATION = "今回の処理を入力してください (0:補数, 1:加算減算)\n>> \n"
VALUE = "加算減算する値を入力してください (-128 -> 128)\n>> \n"
INVALID = "error code 01\n無効データ -> 強制終了\n"
PHASES = ["data size calculate\n", "temp data secure\n", "data for temp data area\n",
          "file reopen...OK\n", "file close\n", "data translation\n", "data write\n"]
COMPLETION = "\n変換終了\n正常終了\n"
# The status of a process ended by Ctrl+C (0xC000013A), as far as a Linux
# exit status holds it.
CONTROL_C_EXIT = 0xC000013A & 0xFF


def until_dialog(operation):
    return BANNER + CREDITS + OPERATION + (VALUE if operation == 1 else "") + TITLE + "\n"


def failure(code):
    return "\n不具合発生 -- 指定されたファイルが存在しません\nerror code %02d\n" % code


def transcript(name, phases, end="", operation=0):
    """The bytes byteturn prints for `operation` on the file echoed as
    `name` that gets through `phases` phase lines and then prints `end`."""
    return cp932(until_dialog(operation) + name + "\n\n" + "".join(PHASES[:phases]) + end)


# The cause said when another program has the file open for writing.
SHARING_VIOLATION = "ほかのプログラムが使用中です (共有違反)"
# The last line of a run a held event ends, once the file is converted.
CONVERTED_BEFORE_ENDING = "中断により終了します -- ファイルは全体を変換し終えています\n"
# The cause said for a name Windows would open without its last dot or blank.
NAME_REWRITTEN = "名前の末尾がピリオドか空白です (Windows はそれを除いた名前のファイルを開きます)"
# The Windows error of a sharing violation, as the holder reports it.
ERROR_SHARING_VIOLATION = 32


def open_error(cause):
    """The open failure's line on standard error."""
    return cp932("オープンエラー: " + cause + "\n")


def choice_error(cause):
    """The dialog failure's line on standard error."""
    return cp932("ファイル選択エラー: " + cause + "\n")


def write_error(cause):
    """The write failure's line on standard error, as text."""
    return "書き込みエラー: " + cause + "\n"


# How the repair line of the next start begins; the file's path follows.
REPAIRED = "修復完了 -- 中断された変換を元に戻しました: "


def own_lines(err):
    """byteturn's standard error without Wine's own notes ("wine: ..."),
    such as the one about a drive whose volume serial it cannot read."""
    return b"".join(line for line in err.splitlines(keepends=True)
                    if not line.startswith(b"wine: "))


class FirstFailure(Exception):
    """Ends a group at its first failing check, where it is asked to."""


def shown(data, limit=4000):
    """Bytes a program wrote, as text to read in a log: Shift_JIS decoded,
    the rest escaped, only the end of a long one."""
    text = data.decode("cp932", errors="backslashreplace")
    if len(text) > limit:
        text = "[... %d characters before]" % (len(text) - limit) + text[-limit:]
    return "\n".join("      " + line for line in text.splitlines()) or "      (nothing)"


class Ended:
    """What a program of the tests left behind: its name, standard output,
    standard error and status; the last one ended is shown with a failing
    check, since a check's detail alone seldom tells why."""

    last = None

    def __init__(self, program, out, err, status):
        self.program, self.out, self.err, self.status = program, out, err, status
        Ended.last = self

    def account(self):
        return ("  the last program run, %s, ended with status %s\n"
                "    its standard output:\n%s\n    its standard error:\n%s" %
                (self.program, self.status, shown(self.out), shown(self.err)))


class Checks:
    """The checks of one run: each printed as it is made, and a summary. A
    failing one is followed by what the last program run wrote, once for
    each run."""

    def __init__(self, stop_at_first_failure=False):
        self.made = 0
        self.failures = []
        self.stop_at_first_failure = stop_at_first_failure
        self.accounted = None

    def __call__(self, name, condition, detail=""):
        self.made += 1
        print(("ok   " if condition else "FAIL ") + name + ("" if condition else ": " + detail),
              flush=True)
        if not condition:
            self.failures.append(name)
            if Ended.last is not None and Ended.last is not self.accounted:
                self.accounted = Ended.last
                print(Ended.last.account(), flush=True)
            if self.stop_at_first_failure:
                raise FirstFailure(name)
        return condition

    def summary(self):
        """Prints the counts; the run's exit status."""
        print("%d passed, %d failed" % (self.made - len(self.failures), len(self.failures)))
        if self.made == 0:
            print("no check was made")
            return 1
        return 1 if self.failures else 0


def missing_tools():
    tools = ["i686-w64-mingw32-g++", "wine", "Xvfb", "xdotool", "iconv", "cmake"]
    missing = [tool for tool in tools if shutil.which(tool) is None]
    locales = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True).stdout
    if "ja_JP.utf8" not in locales.split():
        missing.append("the ja_JP.UTF-8 locale")
    return missing


def build_windows(source, build):
    """Builds the Windows programs with the windows preset's settings in
    `build`: the default targets (the zip's contents) and the tests' own."""
    subprocess.run(["cmake", "--preset", "windows", "-B", build], cwd=source, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--parallel", "--target", "all", *PROGRAMS[1:]],
                   cwd=source, check=True, stdout=subprocess.DEVNULL)


def build_main(source, build):
    """The build step the groups and the zip's test share; its exit status."""
    missing = [tool for tool in ("i686-w64-mingw32-g++", "cmake") if shutil.which(tool) is None]
    if missing:
        return skip("the Windows programs need " + ", ".join(missing),
                    required=os.environ.get("BYTETURN_REQUIRE_WINDOWS_TESTS") == "1")
    # The prefix the groups copy needs Wine, not the programs: made while
    # they are built, it is ready when the first group starts.
    prefix_failure = []
    preparing = None
    if not missing_tools():
        def prepare():
            try:
                prepare_prefix(build)
            except (OSError, subprocess.SubprocessError) as error:
                prefix_failure.append(error)
        preparing = threading.Thread(target=prepare)
        preparing.start()
    try:
        build_windows(source, build)
    except subprocess.CalledProcessError as error:
        print("the Windows build failed: %s" % error)
        return 1
    finally:
        if preparing:
            preparing.join()
    if prefix_failure:
        print("the Wine prefix could not be made: %s" % prefix_failure[0])
        return 1
    print("built: " + ", ".join(target + ".exe" for target in PROGRAMS))
    return 0


def prefix_template(build):
    """Where the prefix the runs copy is kept: beside the build, or where
    BYTETURN_WINE_PREFIX says, for builds that share one (the mutation
    check's copies)."""
    return os.environ.get("BYTETURN_WINE_PREFIX") or os.path.join(build, "wine-prefix")


@contextlib.contextmanager
def fresh_template(build, env):
    """The prefix the runs copy, made anew when Wine or its settings have
    changed; held under a lock while in use, since groups may start side by
    side."""
    template = prefix_template(build)
    made_for = (subprocess.run(["wine", "--version"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout +
                repr(WINE_ENV) + repr(PREFIX_SETTINGS))
    os.makedirs(os.path.dirname(template), exist_ok=True)
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(os.path.join(template, "made-for"), encoding="utf-8") as f:
                fresh = f.read() == made_for
        except OSError:
            fresh = False
        if not fresh:
            make_prefix(template, env, made_for)
        yield template


def copy_prefix(build, env, prefix):
    """Copies to `prefix` a Wine prefix made once and kept: booting one
    takes many seconds, copying it less than one. Copied whole, since a run
    changes its prefix (the registry, the dialog's last folder) and no run
    may see another's."""
    with fresh_template(build, env) as template:
        subprocess.run(["cp", "-a", template, prefix], check=True)


def prepare_prefix(build):
    """Makes the prefix the runs of `build` copy, on a display of its own,
    unless it is made already."""
    xvfb, display = start_display()
    try:
        with fresh_template(build, dict(os.environ, DISPLAY=display, **WINE_ENV)):
            pass
    finally:
        stop_display(xvfb)


def start_display():
    """Xvfb on a free display: its process and the display's name."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
         "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        return xvfb, ":" + numbers.readline().strip()


def stop_display(xvfb):
    xvfb.terminate()
    try:
        xvfb.wait(10)
    except subprocess.TimeoutExpired:
        xvfb.kill()


def make_prefix(template, env, made_for):
    shutil.rmtree(template, ignore_errors=True)
    making = template + ".new"
    shutil.rmtree(making, ignore_errors=True)
    booting = dict(env, WINEPREFIX=making)
    subprocess.run(["wineboot", "-i"], env=booting, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300, check=True)
    for key, value, kind, data in PREFIX_SETTINGS:
        subprocess.run(["wine", "reg", "add", key, "/v", value, "/t", kind, "/d", data, "/f"],
                       env=booting, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300, check=True)
    # Its server writes the registry out as it leaves: only then is the
    # prefix whole on disk.
    subprocess.run(["wineserver", "-w"], env=booting, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(making, "made-for"), "w", encoding="utf-8") as f:
        f.write(made_for)
    os.rename(making, template)


class Desktop:
    """Xvfb on a free display plus a Wine prefix of its own, copied from the
    one made for the build, both gone at the end."""

    def __init__(self, workdir, build):
        self.xvfb, self.display = start_display()
        self.prefix = os.path.join(workdir, "prefix")
        self.env = dict(os.environ, DISPLAY=self.display, WINEPREFIX=self.prefix, **WINE_ENV)
        copy_prefix(build, self.env, self.prefix)
        # Its services start with the first program and live on; started
        # here, they hold none of the pipes a test reads to their end.
        subprocess.run(["wineboot"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300,
                       check=True)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        stop_display(self.xvfb)

    def windows_titled(self, title):
        found = subprocess.run(["xdotool", "search", "--name", title], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return found.stdout.split()

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def paste(self, helper, text):
        """Pastes `text` where the keyboard is, through the Windows clipboard:
        the test keyboard has no keys for most letters outside ASCII, and
        Wine can miss one that a key is made for on the spot."""
        self.wine(helper, text, cwd=os.path.dirname(helper), check=True, timeout=60)
        self.xdotool("key", "ctrl+v")

    def wine(self, program, *arguments, cwd, **options):
        """Runs a Windows program of the tests to its end: its CompletedProcess."""
        options.setdefault("stdout", subprocess.PIPE)
        options.setdefault("stderr", subprocess.DEVNULL)
        options.setdefault("timeout", 120)
        done = subprocess.run(["wine", program, *arguments], cwd=cwd, env=self.env, **options)
        Ended(os.path.basename(program), done.stdout or b"", done.stderr or b"", done.returncode)
        return done


@contextlib.contextmanager
def wine_workplace(prefix, build):
    """A scratch folder and a virtual desktop with a throwaway Wine prefix
    for one run, both gone at its end, a SIGTERM to the test included."""
    workdir = tempfile.mkdtemp(prefix=prefix)
    desktop = None
    previous = signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    try:
        desktop = Desktop(workdir, build)
        yield workdir, desktop
    finally:
        if desktop is not None:
            desktop.close()
        signal.signal(signal.SIGTERM, previous)
        shutil.rmtree(workdir, ignore_errors=True)


def choose(name):
    """The keys that choose `name` in the dialog: typed, then Return."""
    return [("type", name), ("key", "Return")]


class Run:
    """byteturn.exe with its answers piped in and its dialog worked with
    keys, its transcript read as it comes.

    `keys` are ("type", text), ("paste", (clipboard helper, text)) or
    ("key", name) pairs sent once the dialog is up; `dialog_expected` False waits only briefly for a dialog that should
    not come. With `trace`, Wine traces the dialog library on standard error.
    """

    def __init__(self, desktop, exe, folder, answers="0\n", keys=(), dialog_expected=True,
                 arguments=(), trace=False):
        with open(os.path.join(folder, "answers"), "wb") as f:
            f.write(answers.encode())
        env = dict(desktop.env, WINEDEBUG="-all,+commdlg") if trace else desktop.env
        self.exe = exe
        with open(os.path.join(folder, "answers"), "rb") as answers_file:
            self.process = subprocess.Popen(["wine", exe, *arguments], cwd=folder, env=env,
                                            stdin=answers_file, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
        self.out = b""
        self.seen = False  # whether a dialog window appeared
        self.raw_err = b""
        try:
            deadline = time.time() + (60 if dialog_expected else 8)
            while time.time() < deadline and self.process.poll() is None:
                windows = desktop.windows_titled(TITLE)
                if windows:
                    self.seen = True
                    time.sleep(1.0)  # let the dialog take the keyboard
                    desktop.xdotool("windowfocus", "--sync", windows[0])
                    for kind, value in keys:
                        if kind == "type":
                            desktop.xdotool("type", "--delay", "60", value)
                        elif kind == "paste":
                            desktop.paste(*value)
                        else:
                            desktop.xdotool("key", value)
                    break
                time.sleep(0.2)
        except BaseException:
            self.process.kill()
            raise

    def until(self, marker):
        """Reads the transcript until `marker` (bytes) is in it; whether it came."""
        deadline = time.time() + 120
        while marker not in self.out and time.time() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 1.0)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    break
                self.out += chunk
        return marker in self.out

    def so_far(self):
        """Reads what the transcript holds by now, without waiting for more."""
        while select.select([self.process.stdout], [], [], 0)[0]:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                break
            self.out += chunk
        return self.out

    def finish(self, timeout=120):
        """(transcript, byteturn's standard error, exit status) once it ends.
        The whole standard error, Wine's trace included, stays in `raw_err`.
        What it wrote is read until it has ended, not until its pipes close:
        a service Wine starts meanwhile may inherit them and keep them open.
        One still running after `timeout` seconds is killed, what it wrote
        kept, and the TimeoutExpired raised."""
        program = os.path.basename(self.exe)
        streams = {self.process.stdout.fileno(): "out", self.process.stderr.fileno(): "err"}
        got = {"out": b"", "err": b""}

        def read(wait):
            ready = select.select(list(streams), [], [], wait)[0]
            for fd in ready:
                chunk = os.read(fd, 65536)
                if chunk:
                    got[streams[fd]] += chunk
                else:
                    del streams[fd]
            return ready

        deadline = time.time() + timeout
        try:
            while self.process.poll() is None and time.time() < deadline:
                if streams:
                    read(0.2)
                else:
                    time.sleep(0.2)
            still_running = self.process.poll() is None
            if still_running:
                self.process.kill()
                self.process.wait()
            # All it wrote before it ended is in the pipes by now.
            while streams and read(0):
                pass
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.out += got["out"]
            self.raw_err += got["err"]
        if still_running:
            Ended(program, self.out, self.raw_err,
                  "none: it was still running after %d s and was killed" % timeout)
            raise subprocess.TimeoutExpired(self.process.args, timeout)
        Ended(program, self.out, self.raw_err, self.process.returncode)
        return self.out, own_lines(self.raw_err), self.process.returncode


class TalkingProgram:
    """One of the tests' Windows programs, told what to do a line at a time
    on its standard input, answering each with a line."""

    def __init__(self, context, program, *arguments):
        self.process = subprocess.Popen(
            ["wine", context.program(program), *arguments], cwd=context.folder,
            env=context.desktop.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)

    def send(self, line):
        """Sends `line`; the program's answer."""
        self.process.stdin.write(str(line).encode() + b"\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().decode(errors="replace").strip()

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class FileHolder(TalkingProgram):
    """The tests' Windows program that holds a file open for writing on cue
    ("open", "close"), as another program editing it would."""

    def __init__(self, context, name):
        super().__init__(context, "windows_file_holder", name)


def make_file(path, byte, size):
    """A file of `size` bytes, every one `byte`; all hole when `byte` is 0."""
    if byte == 0:
        with open(path, "wb") as f:
            f.truncate(size)
        return
    piece = bytes([byte]) * (8 << 20)
    with open(path, "wb") as f:
        for _ in range(size // len(piece)):
            f.write(piece)
        f.write(piece[:size % len(piece)])


def all_bytes_are(path, byte, size, then=b""):
    """Whether the file at `path` is `size` bytes, every one of them `byte`,
    followed by `then` and nothing else."""
    total = 0
    with open(path, "rb") as f:
        while total < size:
            chunk = f.read(min(8 << 20, size - total))
            if not chunk or chunk.count(byte) != len(chunk):
                return False
            total += len(chunk)
        return f.read() == then


def last_byte(path):
    with open(path, "rb") as f:
        f.seek(-1, os.SEEK_END)
        return f.read(1)


def make_immutable(path, on):
    """Root ignores the read-only bits; the immutable attribute holds for root too."""
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i" if on else "-i", path], check=True)
    else:
        os.chmod(path, 0o444 if on else 0o644)


class Context:
    """What a group of cases works with."""

    def __init__(self, source, build, check):
        self.source = source
        self.build = build
        self.check = check
        self.exe = self.program("byteturn")
        self.desktop = None
        self.workdir = None
        self.folder = None

    def program(self, target):
        return os.path.join(self.build, target + ".exe")

    def place(self, name):
        return os.path.join(self.folder, name)


def run_group(groups, without_desktop=()):
    """Runs the group of `groups` (name -> function of a Context) that the
    command line names, on a desktop of its own unless its name is in
    `without_desktop`. A group that cannot run here returns SKIPPED."""
    sys.stdout.reconfigure(line_buffering=True)
    if len(sys.argv) != 4 or sys.argv[3] not in groups:
        print("usage: %s <source> <build> <group>, the group one of: %s" %
              (os.path.basename(sys.argv[0]), ", ".join(groups)))
        return 2
    source, build, name = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    missing = missing_tools()
    if missing:
        return skip("the Windows tests need " + ", ".join(missing),
                    required=os.environ.get("BYTETURN_REQUIRE_WINDOWS_TESTS") == "1")
    unbuilt = [target for target in PROGRAMS
               if not os.path.exists(os.path.join(build, target + ".exe"))]
    if unbuilt:
        print("not built: %s; `wine_support.py build` builds them (the test "
              "WindowsProgram.Build)" % ", ".join(unbuilt))
        return 1
    check = Checks(os.environ.get("BYTETURN_STOP_AT_FIRST_FAILURE") == "1")
    context = Context(source, build, check)
    verdict = None
    try:
        if name in without_desktop:
            verdict = groups[name](context)
        else:
            with wine_workplace("byteturn-wine-%s-" % name.lower(), build) as (workdir, on):
                context.desktop, context.workdir = on, workdir
                # One folder for every case: the dialog comes back to the
                # folder it was last left in, and a typed name is taken from
                # there.
                context.folder = os.path.join(workdir, "files")
                os.mkdir(context.folder)
                verdict = groups[name](context)
    except subprocess.TimeoutExpired as error:
        # The group cannot go on with a program it waits for in vain; the
        # failure says which one, and what it wrote.
        with contextlib.suppress(FirstFailure):
            check("every program ends within its limit", False, str(error))
    except FirstFailure as failed:
        print("stopped at the first failing check (%s), as BYTETURN_STOP_AT_FIRST_FAILURE "
              "asks" % failed)
    if verdict == SKIPPED:
        return 1 if os.environ.get("BYTETURN_REQUIRE_WINDOWS_TESTS") == "1" else SKIPPED
    return check.summary()


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] != "build":
        sys.exit("usage: wine_support.py build <source> <build>")
    sys.exit(build_main(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])))
