#!/usr/bin/env python3
"""byteturn as a user installs it: the manual page, `cmake --install`, and
the Debian package.

  package_test.py manual SOURCE BUILD   the manual page is lint-clean, the
                                        README's first command starts byteturn
                                        beside the build's scratch file, and
                                        `cmake --install BUILD` puts exactly
                                        bin/byteturn and share/man/man1/byteturn.1
  package_test.py deb SOURCE BUILD      a release build packed by CPack: the
                                        .deb unpacked into a scratch root runs
                                        a piped conversion and back, its manual
                                        page renders, its copyright file names
                                        the licence in the machine-readable
                                        form, its program is hardened, and
                                        lintian --pedantic finds nothing wrong
  package_test.py zip SOURCE BUILD      the Windows zip, packed from BUILD, the
                                        cross-built Windows programs' build the
                                        Wine tests run: its README.txt reads
                                        right in Notepad on a Japanese system
                                        (UTF-8 with a byte-order mark, Windows
                                        line ends) and carries the licence

Exit status 77 means the tools are missing and the test was skipped; with
BYTETURN_REQUIRE_PACKAGE_TESTS=1 in the environment that is a failure instead.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # leave the checkout as it was
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from skip_record import skip  # noqa: E402

failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else ": " + detail))
    if not condition:
        failures.append(name)


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          **options)


def skip_unless(tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        sys.exit(skip("needs " + ", ".join(missing),
                      required=os.environ.get("BYTETURN_REQUIRE_PACKAGE_TESTS") == "1"))


MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def changelog_date(source):
    """The date of the changelog's newest entry, as YYYY-MM-DD."""
    with open(os.path.join(source, "packaging", "debian", "changelog"), encoding="utf-8") as f:
        trailer = next(line for line in f if line.startswith(" -- "))
    day, month, year = trailer.split(", ", 1)[1].split()[:3]
    return "%s-%02d-%02d" % (year, MONTHS.index(month) + 1, int(day))


def licence(source):
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        return f.read()


def check_manual_renders(name, page):
    """`page` (plain or gzip) renders without a single warning."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    shown = run(["man", "-l", page], env=env)
    check(name + ": man -l renders it without warnings",
          shown.returncode == 0 and shown.stderr == "" and "EXIT STATUS" in shown.stdout,
          shown.stderr)


def manual(source, build):
    skip_unless(["groff", "mandoc", "man", "cmake"])
    page = os.path.join(build, "doc", "byteturn.1")
    groff = run(["groff", "-ww", "-z", "-k", "-man", "-Tutf8", page])
    check("groff -ww finds nothing", groff.returncode == 0 and groff.stderr == "", groff.stderr)
    mandoc = run(["mandoc", "-T", "lint", "-W", "all", page])
    check("mandoc -T lint finds nothing", mandoc.returncode == 0 and mandoc.stdout == "" and
          mandoc.stderr == "", mandoc.stdout + mandoc.stderr)
    check_manual_renders("the built page", page)
    check_dialog_texts_quoted(source, page)
    check_first_command_starts_beside_a_sample(source, build)
    with open(page, encoding="utf-8") as f:
        heading = next(line for line in f if line.startswith(".TH "))
    release = changelog_date(source)
    check("the page is dated with the release (%s)" % release,
          heading.split()[3] == release, heading)

    with tempfile.TemporaryDirectory(prefix="byteturn-install-") as prefix:
        installed = run(["cmake", "--install", build, "--prefix", prefix])
        check("cmake --install succeeds", installed.returncode == 0, installed.stderr)
        files = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                       for folder, _, names in os.walk(prefix) for name in names)
        check("it installs the program and its manual page",
              files == ["bin/byteturn", "share/man/man1/byteturn.1"], str(files))
        binary = os.path.join(prefix, "bin", "byteturn")
        check("the installed program is executable", os.access(binary, os.X_OK))
        check_manual_renders("the installed page",
                              os.path.join(prefix, "share", "man", "man1", "byteturn.1"))


def check_dialog_texts_quoted(source, page):
    """Every text the terminal dialog draws is quoted as drawn, in the README
    and in the manual page, so neither translates a text the screen no
    longer shows."""
    texts = set()
    for name in ("terminal_screen.cpp", "entry_text.cpp"):
        with open(os.path.join(source, "file_dialog", name), encoding="utf-8") as f:
            texts.update(text.strip() for text in
                         re.findall(r'\blabel(?:Text)?\("([^"\\]+)"', f.read()))
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    with open(page, encoding="utf-8") as f:
        manual = f.read()
    check("the dialog's texts are found in its source", len(texts) >= 8, str(sorted(texts)))
    for where, text in (("README", readme), ("manual page", manual)):
        missing = sorted(t for t in texts if t not in text)
        check("the %s quotes every text of the dialog as drawn" % where, not missing,
              ", ".join(missing))


def check_first_command_starts_beside_a_sample(source, build):
    """The README's first command starts byteturn in the folder every build
    makes with nothing but a scratch file in it, so a newcomer's first
    choice there converts nothing that matters."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        first = f.read().partition("```sh\n")[2].partition("\n")[0]
    started = re.search(r"\(cd build/release/([^ )]+) && \.\./byteturn\)", first)
    check("the README's first command starts byteturn in a folder of the build",
          started is not None, first)
    if started:
        folder = os.path.join(build, started.group(1))
        entries = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
        check("the build makes that folder with only its sample in it",
              entries == ["sample.txt"], "%s: %s" % (folder, entries))


def convert(binary, folder, answers):
    return subprocess.run([binary], input=answers.encode(), cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def generator(build):
    """The generator `build` was configured with; None where it has none yet."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                if line.startswith("CMAKE_GENERATOR:INTERNAL="):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def deb(source, build):
    skip_unless(["cmake", "cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian", "man"])
    packing = os.path.join(build, "package-check")
    # Built as the tests are; a build left by another generator starts afresh.
    builder = generator(build) or "Ninja"
    if generator(packing) not in (None, builder):
        shutil.rmtree(packing)
    configured = run(["cmake", "-S", source, "-B", packing, "-G", builder,
                      "-DCMAKE_BUILD_TYPE=Release",
                      "-DBYTETURN_BUILD_TESTS=OFF", "-DBYTETURN_SANITIZE=OFF",
                      "-DBYTETURN_PACKAGE_WINDOWS=OFF"])
    check("a release build configures", configured.returncode == 0, configured.stderr)
    built = run(["cmake", "--build", packing])
    check("it builds", built.returncode == 0, built.stdout[-2000:] + built.stderr)
    for old in glob.glob(os.path.join(packing, "*.deb")):
        os.remove(old)
    packed = run(["cpack", "-G", "DEB"], cwd=packing)
    debs = glob.glob(os.path.join(packing, "byteturn_*.deb"))
    check("cpack makes one byteturn_*.deb", packed.returncode == 0 and len(debs) == 1,
          packed.stdout + packed.stderr)
    if failures:
        return
    package = debs[0]

    depends = run(["dpkg-deb", "-f", package, "Depends"]).stdout
    check("its dependencies are computed from the program", "libncursesw6" in depends and
          "libc6" in depends, depends)

    with tempfile.TemporaryDirectory(prefix="byteturn-deb-") as scratch:
        root = os.path.join(scratch, "root")
        unpacked = run(["dpkg-deb", "-x", package, root])
        check("dpkg-deb -x unpacks it", unpacked.returncode == 0, unpacked.stderr)
        files = sorted(os.path.relpath(os.path.join(folder, name), root)
                       for folder, _, names in os.walk(root) for name in names)
        check("it holds the program, its manual page and its Debian files",
              files == ["usr/bin/byteturn", "usr/share/doc/byteturn/changelog.gz",
                        "usr/share/doc/byteturn/copyright",
                        "usr/share/man/man1/byteturn.1.gz"], str(files))
        check_manual_renders("the packaged page",
                              os.path.join(root, "usr", "share", "man", "man1", "byteturn.1.gz"))

        binary = os.path.join(root, "usr", "bin", "byteturn")
        folder = os.path.join(scratch, "files")
        os.mkdir(folder)
        original = bytes([0x00, 0x5A, 0xFE, 0xFF])
        with open(os.path.join(folder, "copy.bin"), "wb") as f:
            f.write(original)
        there = convert(binary, folder, "1\n5\ncopy.bin\n")
        with open(os.path.join(folder, "copy.bin"), "rb") as f:
            converted = f.read()
        check("the installed program adds 5", there.returncode == 0 and
              converted == bytes([0x05, 0x5F, 0x03, 0x04]) and
              there.stdout.endswith("\n変換終了\n正常終了\n".encode()),
              "status %d, %s, %r" % (there.returncode, converted.hex(), there.stderr))
        back = convert(binary, folder, "1\n-5\ncopy.bin\n")
        with open(os.path.join(folder, "copy.bin"), "rb") as f:
            restored = f.read()
        check("and subtracting 5 gives the file back", back.returncode == 0 and
              restored == original, "status %d, %s" % (back.returncode, restored.hex()))
        version = run([binary, "--version"])
        check("the installed program tells its version",
              version.returncode == 0 and version.stdout.startswith("byteturn "), version.stdout)

        check_copyright(source, os.path.join(root, "usr", "share", "doc", "byteturn", "copyright"))
        check_hardened(binary)

    # -I shows the informational tags too, where the hardening ones are.
    lint = run(["lintian", "--pedantic", "-I", "--fail-on", "error,warning", package])
    print(lint.stdout, end="")
    tags = [line for line in lint.stdout.splitlines() if line[:3] in ("E: ", "W: ", "I: ", "P: ")]
    wrong = [line for line in tags if line.startswith(("E: ", "W: "))]
    check("lintian --pedantic finds no error or warning", lint.returncode == 0 and not wrong,
          "\n".join(wrong) or lint.stderr)
    hardening = [line for line in tags if ": hardening-" in line or ": binary-has-unneeded-section" in line]
    check("lintian finds the program hardened, without unneeded sections", not hardening,
          "\n".join(hardening))


def check_copyright(source, path):
    """The copyright file is machine-readable and names the licence, with LICENSE's terms."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    paragraphs = [p for p in text.split("\n\n") if p.strip()]
    fields = [dict((line.split(":", 1)[0], line.split(":", 1)[1].strip())
                   for line in p.splitlines() if ":" in line and not line.startswith(" "))
              for p in paragraphs]
    check("copyright: the machine-readable format",
          fields and fields[0].get("Format") ==
          "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" and
          fields[0].get("Upstream-Name") == "byteturn", paragraphs[0] if paragraphs else text)
    files = [f for f in fields if f.get("Files") == "*"]
    check("copyright: every file under the MIT licence of the byteturn developers",
          len(files) == 1 and files[0].get("License") == "Expat" and
          files[0].get("Copyright") == "2026 The byteturn developers", text)
    terms = [p for p, f in zip(paragraphs, fields) if "Files" not in f and f.get("License") == "Expat"]
    shown = ""
    if terms:
        shown = "\n".join("" if line == " ." else line[1:] for line in terms[0].splitlines()[1:])
    expected = licence(source)
    expected = expected[expected.index("Permission is hereby granted"):].strip()
    check("copyright: the licence's terms as LICENSE has them", shown == expected, shown)


def check_hardened(binary):
    """Built as the distribution hardens its programs, and without the compilers' notes."""
    if shutil.which("readelf") is None:
        check("readelf is there to look at the program", False, "needs readelf (binutils)")
        return
    header = run(["readelf", "-h", "-l", "-d", "-S", "-W", binary]).stdout
    symbols = run(["readelf", "--dyn-syms", "-W", binary]).stdout
    check("hardened: a position-independent executable",
          "DYN (Position-Independent Executable file)" in header and "PIE" in header, header[:400])
    check("hardened: relocations read-only and bound at start",
          "GNU_RELRO" in header and "BIND_NOW" in header)
    check("hardened: a stack protector", "__stack_chk_fail" in symbols)
    checked_calls = set(re.findall(r"\b(__\w+_chk)@", symbols)) - {"__stack_chk_fail"}
    check("hardened: checked string and memory calls", bool(checked_calls), symbols[-400:])
    check("no .comment section", " .comment " not in header)


def zip_package(source, build):
    skip_unless(["cmake", "cpack", "i686-w64-mingw32-g++"])
    config = os.path.join(build, "CPackConfig.cmake")
    check("the Windows programs are built (by the test WindowsProgram.Build)",
          os.path.exists(config) and os.path.exists(os.path.join(build, "byteturn.exe")), build)
    if failures:
        return
    with tempfile.TemporaryDirectory(prefix="byteturn-zip-") as packing:
        # Packed apart from the build: the Wine tests pack the same build
        # meanwhile.
        packed = run(["cpack", "-G", "ZIP", "--config", config, "-B", packing])
        zips = glob.glob(os.path.join(packing, "byteturn-*-win32.zip"))
        check("cpack makes one byteturn-*-win32.zip", packed.returncode == 0 and len(zips) == 1,
              packed.stdout + packed.stderr)
        if failures:
            return
        check_zip(source, zips[0])


def check_zip(source, packed):
    with zipfile.ZipFile(packed) as archive:
        names = sorted(archive.namelist())
        readmes = [name for name in names if name.endswith("/README.txt")]
        check("it holds byteturn.exe and README.txt", len(names) == 2 and len(readmes) == 1 and
              any(name.endswith("/byteturn.exe") for name in names), str(names))
        if not readmes:
            return
        readme = archive.read(readmes[0])
    # Without the mark Notepad would take the bytes for Shift_JIS on a
    # Japanese system and show the Japanese texts garbled.
    check("README.txt starts with the UTF-8 byte-order mark", readme.startswith(b"\xef\xbb\xbf"),
          repr(readme[:16]))
    try:
        text = readme[3:].decode("utf-8")
    except UnicodeDecodeError as error:
        check("README.txt is UTF-8 throughout", False, str(error))
        return
    check("README.txt holds its Japanese texts", "変換するファイルを指定" in text)
    check("README.txt has Windows line ends throughout",
          readme.count(b"\r\n") == readme.count(b"\n") and b"\r\r" not in readme)
    check("README.txt carries the licence",
          licence(source).strip().replace("\n", "\r\n") in text, text[-600:])


def main():
    mode, source, build = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    {"manual": manual, "deb": deb, "zip": zip_package}[mode](source, build)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
