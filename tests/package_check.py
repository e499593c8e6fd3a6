"""The Debian package: cpack builds brivel-recorder_<version>_<arch>.deb with the binary, the
desktop entry, the icons, the AppStream file, the man page, the copyright file, the changelog, the
guides to the commands and the web page and the example systemd units, and Depends from the
binary's libraries; Debian's own checks find nothing to warn about (lintian on the package, its
hardening tags included, desktop-file-validate on the desktop entry, appstreamcli on the AppStream
file); the man page renders without a warning and names the files and guides as they are; the
package installs with dpkg -i, runs from /usr/bin, and removes cleanly with dpkg -r."""

import fcntl
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
if os.geteuid() != 0 or not shutil.which("dpkg"):
    print("package: not root or no dpkg here; the package is not installed")   # nothing to check it with
    print("0 passed, 0 failed")
    sys.exit(0)
checkers = ("lintian", "desktop-file-validate", "appstreamcli")
absent = [c for c in checkers if not shutil.which(c)]
assert not absent, f"{absent} missing: scripts/install-deps.sh installs them"


def tags_at_least_warning(report):
    """The lines of a lintian or appstreamcli report that are errors or warnings (E:, W:); info
    and pedantic lines (I:, P:) are advice."""
    return [line for line in report.splitlines() if line.startswith(("E:", "W:"))]


for old in glob.glob(os.path.join(build, "brivel-recorder_*.deb")):
    os.remove(old)
subprocess.run(["cpack", "-G", "DEB"], cwd=build, check=True, capture_output=True)
arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()
version = open(os.path.join(build, "CMakeCache.txt")).read().split("CMAKE_PROJECT_VERSION:STATIC=")[1].split()[0]
deb = os.path.join(build, f"brivel-recorder_{version}_{arch}.deb")
assert os.path.isfile(deb), f"no {deb}: {os.listdir(build)}"

contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
files = {line.split()[-1].lstrip(".") for line in contents.splitlines()}
expected = ["/usr/bin/brivel-recorder", "/usr/share/applications/brivel-recorder.desktop",
            "/usr/share/metainfo/org.halvane.brivel_recorder.metainfo.xml", "/usr/share/man/man1/brivel-recorder.1.gz",
            "/usr/share/doc/brivel-recorder/copyright", "/usr/share/doc/brivel-recorder/changelog.gz",
            "/usr/share/doc/brivel-recorder/headless.md.gz", "/usr/share/doc/brivel-recorder/remote.md.gz",
            "/usr/share/doc/brivel-recorder/examples/brivel-recorder.service",
            "/usr/share/doc/brivel-recorder/examples/brivel-recorder-serve.service"] + \
           [f"/usr/share/icons/hicolor/{s}x{s}/apps/brivel-recorder.png" for s in (16, 32, 48, 256)]
missing = [f for f in expected if f not in files]
assert not missing, f"the package lacks {missing}"

depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True, check=True).stdout
for library in ("libc6", "libstdc++6", "libasound2", "libfreetype6"):
    assert library in depends, f"Depends lacks {library}: {depends}"

# The guides and units are the tree's own, whole.
source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
with tempfile.TemporaryDirectory() as unpacked:
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    doc = os.path.join(unpacked, "usr/share/doc/brivel-recorder")
    for guide in ("headless", "remote"):
        with gzip.open(os.path.join(doc, f"{guide}.md.gz"), "rb") as packed:
            assert packed.read() == open(os.path.join(source, "docs", f"{guide}.md"), "rb").read(), f"{guide}.md.gz differs from docs/"
    for unit in ("brivel-recorder.service", "brivel-recorder-serve.service"):
        assert open(os.path.join(doc, "examples", unit), "rb").read() == open(os.path.join(source, "docs", unit), "rb").read(), unit

    # The man page: groff and man find nothing to warn about in it (-ww: every warning), and it has
    # the sections a Debian user looks for, naming the real files, variables and requests.
    page = os.path.join(unpacked, "usr/share/man/man1/brivel-recorder.1.gz")
    roff = gzip.open(page, "rt").read()
    check = subprocess.run(["groff", "-man", "-ww", "-z"], input=roff, capture_output=True, text=True)
    assert check.returncode == 0 and not check.stderr.strip(), check.stderr
    if shutil.which("man"):
        check = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
        assert check.returncode == 0 and not check.stderr.strip(), check.stderr
    sections = re.findall(r"^\.SH (.+)$", roff, re.M)
    for title in ("FILES", "ENVIRONMENT", "EXAMPLES", "SEE ALSO", "HTTP API"):
        assert title in sections, f"the man page has no {title}: {sections}"
    text = roff.replace("\\-", "-")
    for words in ('"~/.config/Halvane/Brivel Recorder/Settings.xml"', '"~/.config/Halvane/Brivel Recorder/remote-token"',
                  '"~/.config/Halvane/Brivel Recorder/serve-settings.xml"', ".B JACK_DEFAULT_SERVER", ".B XDG_CONFIG_HOME",
                  '.B "GET /api/status"', '.B "POST /api/record"', "brivel-recorder serve --device"):
        assert words in text, f"the man page lacks {words}"
    # Every file of the package's documentation folder it names is in the package.
    shown = re.search(r"^\.SH SEE ALSO$(.*?)(^\.SH |\Z)", text, re.M | re.S).group(1)
    folder = re.search(r"(/usr/share/doc/brivel-recorder/)", shown).group(1)
    named = re.findall(r"^\.I (\S+)$", shown, re.M)
    assert len(named) == 4, named
    absent = [n for n in named if folder + n not in files]
    assert not absent, f"the man page names {absent}, which the package lacks"

    # The program is built with Debian's hardening: the C library's functions that have a checked
    # form called in that form, stack protectors, the relocation table resolved at start and then
    # read-only.
    elf = subprocess.run(["readelf", "--dynamic", "--program-headers", "--dyn-syms", "-W", os.path.join(unpacked, "usr/bin/brivel-recorder")],
                         capture_output=True, text=True, check=True).stdout
    assert "GNU_RELRO" in elf and re.search(r"\(FLAGS\)\s+BIND_NOW", elf) and re.search(r"\(FLAGS_1\)\s+Flags: NOW", elf), elf[:3000]
    assert "__stack_chk_fail" in elf and re.search(r"\b__(s?printf|strcpy|snprintf)_chk\b", elf), "no stack protector or no checked functions in the program"

# lintian refuses to run as root unless told. Its info tags are shown too (-I), and the hardening
# ones are faults here: the program must stay built with Debian's flags. The other info tags (an
# unstripped .comment section, say) are advice.
lint = subprocess.run(["lintian", "--allow-root", "--display-info", "--fail-on", "error,warning", deb], capture_output=True, text=True)
assert lint.returncode == 0 and not tags_at_least_warning(lint.stdout), lint.stdout + lint.stderr
hardening = [line for line in lint.stdout.splitlines() if re.match(r"^[EWIP]: brivel-recorder\S*: hardening-", line)]
assert not hardening, "\n".join(hardening)

# The package is installed on the machine, which has one dpkg and one /usr: a run of these tests
# beside another (a second checkout's) waits for the other's install, checks and removal to end.
# (Bounded: the other's whole section takes seconds.)
machine_wide = open("/run/lock/brivel-recorder-package-check.lock", "w")
deadline = time.monotonic() + 300
while True:
    try:
        fcntl.flock(machine_wide, fcntl.LOCK_EX | fcntl.LOCK_NB)
        break
    except BlockingIOError:
        assert time.monotonic() < deadline, "another run held the package check's lock for 5 minutes"
        time.sleep(0.2)

installed = False
try:
    subprocess.run(["dpkg", "-i", deb], check=True, capture_output=True)
    installed = True
    out = subprocess.run(["/usr/bin/brivel-recorder", "--version"], capture_output=True, text=True, timeout=30)
    assert out.returncode == 0 and out.stdout.strip() == f"Brivel Recorder {version}", out.stdout + out.stderr
    entry = open("/usr/share/applications/brivel-recorder.desktop").read().splitlines()
    assert "StartupWMClass=Brivel Recorder" in entry, entry
    # The validator prints errors, warnings and hints alike: a clean entry gives no output.
    check = subprocess.run(["desktop-file-validate", "/usr/share/applications/brivel-recorder.desktop"], capture_output=True, text=True)
    assert check.returncode == 0 and not check.stdout.strip() and not check.stderr.strip(), check.stdout + check.stderr
    check = subprocess.run(["appstreamcli", "validate", "--no-net", "/usr/share/metainfo/org.halvane.brivel_recorder.metainfo.xml"],
                           capture_output=True, text=True)
    assert check.returncode == 0 and not tags_at_least_warning(check.stdout), check.stdout + check.stderr
    # A native package's changelog: its newest entry is this version.
    with gzip.open("/usr/share/doc/brivel-recorder/changelog.gz", "rt") as changelog:
        newest = changelog.readline()
    assert newest.startswith(f"brivel-recorder ({version}) "), newest
    if shutil.which("man"):
        page = subprocess.run(["man", "-P", "cat", "/usr/share/man/man1/brivel-recorder.1.gz"], capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH="100"))
        assert "headless" in page.stdout.lower() or "without a window" in page.stdout, page.stdout[:500]
finally:
    if installed:
        subprocess.run(["dpkg", "-r", "brivel-recorder"], check=True, capture_output=True)
status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "brivel-recorder"], capture_output=True, text=True).stdout
assert "installed" not in status or "not-installed" in status or "deinstall" in status, status
assert not os.path.exists("/usr/bin/brivel-recorder")
fcntl.flock(machine_wide, fcntl.LOCK_UN)
print("1 passed, 0 failed")
