#!/usr/bin/env python3
"""The write-back guarantees of the Windows build, under Wine.

Each case converts a file of a few hundred MiB, large enough that every pass
lasts long enough to be caught in, and acts on cue from the transcript: a
console event once a phase line is out, the file swapped, changed or made
read-only meanwhile, or the disk filling up halfway through the write. It then checks the transcript, the
lines on standard error, the exit status and every byte of the files.

Ctrl+C comes as SIGINT to the Wine process, which Wine turns into the
console's Ctrl+C; Ctrl+Break, close, logoff and shutdown come from a small
Windows program of the tests that starts a thread in byteturn at the
system's event dispatcher, as the console does.

Exit status 77 means the tools are missing and the suite was skipped; with
BYTETURN_REQUIRE_WINDOWS_TESTS=1 in the environment that is a failure instead.
"""
import os
import select
import signal
import subprocess
import sys
import time

from wine_dialog_test import (COMPLETION, PHASES, TITLE, Checks, build_windows, cp932, failure,
                              make_immutable, until_dialog, wine_workplace)

# The status of a process ended by Ctrl+C (0xC000013A), as far as a Linux
# exit status holds it.
CONTROL_C_EXIT = 0xC000013A & 0xFF
SIZE = 256 << 20
CTRL_BREAK, CLOSE, LOGOFF, SHUTDOWN = 1, 2, 5, 6

REPLACED = ("ファイル差し替え検出 -- 最初に開いたファイルとは別のファイルに置き換えられました "
            "(どちらのファイルにも書き込んでいません)\n")
CHANGED_WHILE_LOADING = "ファイル変更検出 -- 読み込みの間にほかのプログラムがファイルを変更しました\n"
RESTORED = "復元完了 -- 書き込んだ部分を元に戻しました。ファイルは変換前のままです\n"


def transcript(name, phases, end=""):
    """What byteturn prints for a complement of `name` that gets through
    `phases` phase lines and then prints `end`."""
    return cp932(until_dialog(0) + name + "\n\n" + "".join(PHASES[:phases]) + end)


def own_lines(err):
    """byteturn's standard error without Wine's own notes ("wine: ..."),
    such as the one about a drive whose volume serial it cannot read."""
    return b"".join(line for line in err.splitlines(keepends=True)
                    if not line.startswith(b"wine: "))


class Run:
    """byteturn.exe complementing one file, chosen in its dialog, with its
    transcript read as it comes."""

    def __init__(self, desktop, exe, folder, name):
        with open(os.path.join(folder, "answers"), "wb") as f:
            f.write(b"0\n")
        with open(os.path.join(folder, "answers"), "rb") as answers:
            self.process = subprocess.Popen(["wine", exe], cwd=folder, env=desktop.env,
                                            stdin=answers, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE)
        self.out = b""
        try:
            deadline = time.time() + 60
            while time.time() < deadline and self.process.poll() is None:
                windows = desktop.windows_titled(TITLE)
                if windows:
                    time.sleep(1.0)  # let the dialog take the keyboard
                    desktop.xdotool("windowfocus", "--sync", windows[0])
                    desktop.xdotool("type", "--delay", "60", name)
                    desktop.xdotool("key", "Return")
                    break
                time.sleep(0.2)
        except BaseException:
            self.process.kill()
            raise

    def until(self, marker):
        """Reads the transcript until `marker` is in it; whether it came."""
        deadline = time.time() + 120
        while marker not in self.out and time.time() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 1.0)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    break
                self.out += chunk
        return marker in self.out

    def finish(self):
        """(transcript, byteturn's standard error, exit status) once it ends."""
        try:
            rest, err = self.process.communicate(timeout=120)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
        return self.out + rest, own_lines(err), self.process.returncode


class ConsoleEvents:
    """The tests' Windows program that delivers console events to byteturn."""

    def __init__(self, desktop, helper, folder):
        self.process = subprocess.Popen(["wine", helper, "byteturn.exe"], cwd=folder,
                                        env=desktop.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def answer(self):
        return self.process.stdout.readline().decode(errors="replace").strip()

    def send(self, event):
        self.process.stdin.write(b"%d\n" % event)
        self.process.stdin.flush()
        return self.answer()

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def make_file(path, byte, size=SIZE):
    if byte == 0:
        with open(path, "wb") as f:
            f.truncate(size)
        return
    piece = bytes([byte]) * (8 << 20)
    with open(path, "wb") as f:
        for _ in range(size // len(piece)):
            f.write(piece)
        f.write(piece[:size % len(piece)])


def all_bytes_are(path, byte, size=SIZE, then=b""):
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


def main():
    built = build_windows("byteturn", "windows_console_event")
    if isinstance(built, int):
        return built
    _, build = built
    exe = os.path.join(build, "byteturn.exe")
    helper = os.path.join(build, "windows_console_event.exe")

    check = Checks()

    with wine_workplace("byteturn-wine-guarantees-") as (workdir, desktop):
        folder = os.path.join(workdir, "files")
        os.mkdir(folder)

        def place(name):
            return os.path.join(folder, name)

        def untouched(name):
            return all_bytes_are(place(name), 0)

        def converted(name):
            return all_bytes_are(place(name), 0xFF)

        # Interrupts: before "data write" they end byteturn at once and the
        # file is never written; from it on they wait until the file is
        # written whole and closed.
        for label, event, marker, phases in [
                ("Ctrl+C while measuring", None, PHASES[0], 1),
                ("Ctrl+Break while loading", CTRL_BREAK, PHASES[3], 4)]:
            name = "early.bin"
            make_file(place(name), 0)
            events = ConsoleEvents(desktop, helper, folder)
            run = Run(desktop, exe, folder, name)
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
            check(label + ": ends there, no more phases", out == transcript(name, phases),
                  repr(out))
            check(label + ": the Ctrl+C status", status == CONTROL_C_EXIT, str(status))
            check(label + ": nothing on standard error", err == b"", repr(err))
            check(label + ": the file is untouched", untouched(name))

        for label, event in [("Ctrl+Break", CTRL_BREAK), ("console closed", CLOSE),
                             ("logoff", LOGOFF), ("shutdown", SHUTDOWN)]:
            name = "held.bin"
            make_file(place(name), 0)
            events = ConsoleEvents(desktop, helper, folder)
            run = Run(desktop, exe, folder, name)
            came = run.until(b"data write\n")
            sent = events.send(event)
            # The write goes from the start to the end: while the last byte is
            # as it was, the event came in the middle of it.
            midway = last_byte(place(name)) == b"\x00"
            out, err, status = run.finish()
            events.close()
            check(label + " during the write: it came midway", came and sent.startswith("sent")
                  and midway, "%s, last byte still original: %s" % (sent, midway))
            check(label + " during the write: no completion lines", out == transcript(name, 7),
                  repr(out))
            check(label + " during the write: the Ctrl+C status after it", status ==
                  CONTROL_C_EXIT, str(status))
            check(label + " during the write: the file is written whole", converted(name))
            check(label + " during the write: nothing on standard error", err == b"", repr(err))

        # Another file put in its place between the passes: found at the next
        # open, and neither file is written.
        for label, marker, phases, code in [("while measuring", PHASES[0], 3, 4),
                                             ("while loading", PHASES[3], 7, 5)]:
            name, kept, other = "swapped.bin", "swapped-first.bin", "swapped-other.bin"
            make_file(place(name), 0)
            os.link(place(name), place(kept))
            make_file(place(other), 0x11, 1 << 20)
            run = Run(desktop, exe, folder, name)
            came = run.until(marker.encode())
            os.replace(place(other), place(name))
            out, err, status = run.finish()
            check("swapped " + label + ": report %02d" % code,
                  came and out == transcript(name, phases, failure(code)), repr(out))
            check("swapped " + label + ": exit status %d" % code, status == code, str(status))
            check("swapped " + label + ": says so on standard error", err == cp932(REPLACED),
                  repr(err))
            check("swapped " + label + ": the first file is untouched", untouched(kept))
            check("swapped " + label + ": the other file is untouched",
                  all_bytes_are(place(name), 0x11, 1 << 20))
            os.remove(place(kept))

        # Another program appends while it loads: caught at the end of loading.
        name = "appended.bin"
        make_file(place(name), 0)
        run = Run(desktop, exe, folder, name)
        came = run.until(PHASES[3].encode())
        with open(place(name), "ab") as f:
            f.write(b"\x22" * 4096)
        out, err, status = run.finish()
        check("appended while loading: report 04",
              came and out == transcript(name, 4, failure(4)), repr(out))
        check("appended while loading: exit status 4", status == 4, str(status))
        check("appended while loading: says so on standard error",
              err == cp932(CHANGED_WHILE_LOADING), repr(err))
        check("appended while loading: the file holds both, unconverted",
              all_bytes_are(place(name), 0, then=b"\x22" * 4096))

        # Made read-only after it was loaded: the open for writing is refused.
        name = "readonly.bin"
        make_file(place(name), 0)
        run = Run(desktop, exe, folder, name)
        came = run.until(PHASES[3].encode())
        make_immutable(place(name), True)
        try:
            out, err, status = run.finish()
        finally:
            make_immutable(place(name), False)
        check("read-only after loading: report 05",
              came and out == transcript(name, 7, failure(5)), repr(out))
        check("read-only after loading: exit status 5", status == 5, str(status))
        check("read-only after loading: the cause on standard error",
              err == cp932("オープンエラー: Permission denied\n"), repr(err))
        check("read-only after loading: the file is untouched", untouched(name))

        # Nothing in the way: converted whole, with the completion lines.
        name = "plain.bin"
        make_file(place(name), 0)
        out, err, status = Run(desktop, exe, folder, name).finish()
        check("large file: converted, completion lines", status == 0 and
              out == transcript(name, 7, COMPLETION) and err == b"", "%d %r" % (status, err))
        check("large file: every byte converted", converted(name))

        # The disk fills up halfway through the write: what went out is
        # written back as it was. A file whose holes take no room until they
        # are written over, on a file system smaller than the file. Last, as
        # the dialog comes back to the folder it was left in.
        if os.geteuid() == 0:
            small = place("small")
            os.mkdir(small)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=12m", "tmpfs", small],
                           check=True)
            try:
                name = "small\\sparse.bin"
                path = os.path.join(small, "sparse.bin")
                make_file(path, 0, 32 << 20)
                out, err, status = Run(desktop, exe, folder, name).finish()
                whole = all_bytes_are(path, 0, 32 << 20)
            finally:
                subprocess.run(["umount", small], check=True)
            check("disk full midway: report 05 after data write",
                  out == transcript("sparse.bin", 7, failure(5)), repr(out))
            check("disk full midway: exit status 5", status == 5, str(status))
            check("disk full midway: the cause and the undoing on standard error",
                  err == cp932("書き込みエラー: No space left on device\n" + RESTORED), repr(err))
            check("disk full midway: the file is as it was", whole)
        else:
            print("skip disk full midway: mounting a small file system needs root")

    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
