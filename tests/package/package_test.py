#!/usr/bin/env python3
"""byteturn as a user installs it: the manual page, `cmake --install`, and
the Debian package.

  package_test.py manual SOURCE BUILD   the manual page is lint-clean, and
                                        `cmake --install BUILD` puts exactly
                                        bin/byteturn and share/man/man1/byteturn.1
  package_test.py deb SOURCE BUILD      a release build packed by CPack: the
                                        .deb unpacked into a scratch root runs
                                        a piped conversion and back, its manual
                                        page renders, and lintian finds no error

Exit status 77 means the tools are missing and the test was skipped; with
BYTETURN_REQUIRE_PACKAGE_TESTS=1 in the environment that is a failure instead.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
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
        print("skipped: needs " + ", ".join(missing))
        sys.exit(1 if os.environ.get("BYTETURN_REQUIRE_PACKAGE_TESTS") == "1" else SKIPPED)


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

    lint = run(["lintian", "--fail-on", "error", package])
    errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
    print(lint.stdout, end="")
    check("lintian finds no error", lint.returncode == 0 and not errors, "\n".join(errors))


def main():
    mode, source, build = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    {"manual": manual, "deb": deb}[mode](source, build)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
