"""cmake --install lays out the binary, the desktop entry, the icons, the man page and the
documentation folder (copyright, changelog, the guides, the example units) under a prefix; the
man page, the changelog and the guides are gzip files with no name or time stamp in them, so the
package is the same from build to build."""

import gzip
import os
import subprocess
import sys
import tempfile

build = sys.argv[1]
with tempfile.TemporaryDirectory() as prefix:
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
    expected = ["bin/brivel-recorder", "share/applications/brivel-recorder.desktop", "share/man/man1/brivel-recorder.1.gz",
                "share/doc/brivel-recorder/copyright", "share/doc/brivel-recorder/changelog.gz",
                "share/doc/brivel-recorder/headless.md.gz", "share/doc/brivel-recorder/remote.md.gz",
                "share/doc/brivel-recorder/examples/brivel-recorder.service",
                "share/doc/brivel-recorder/examples/brivel-recorder-serve.service"] + \
               [f"share/icons/hicolor/{s}x{s}/apps/brivel-recorder.png" for s in (16, 32, 48, 256)]
    missing = [p for p in expected if not os.path.isfile(os.path.join(prefix, p))]
    assert not missing, f"not installed: {missing}"
    assert os.access(os.path.join(prefix, "bin/brivel-recorder"), os.X_OK)
    entry = open(os.path.join(prefix, "share/applications/brivel-recorder.desktop")).read()
    for line in ("Name=Brivel Recorder", "Exec=brivel-recorder", "Icon=brivel-recorder", "X-Halvane-Version=1.0"):
        assert line in entry.splitlines(), f"desktop entry lacks {line}"
    for size in (16, 32, 48, 256):
        out = subprocess.run(["identify", "-format", "%w %h", os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/brivel-recorder.png")],
                             capture_output=True, text=True, check=True).stdout
        assert out.split() == [str(size), str(size)], f"icon {size}: {out}"
    for packed, words in (("share/man/man1/brivel-recorder.1.gz", ".TH BRIVEL-RECORDER 1"),
                          ("share/doc/brivel-recorder/changelog.gz", "brivel-recorder (1.0)"),
                          ("share/doc/brivel-recorder/headless.md.gz", "# "), ("share/doc/brivel-recorder/remote.md.gz", "# ")):
        raw = open(os.path.join(prefix, packed), "rb").read()
        # The gzip header: magic, method, flags (0x08 = a file name follows), then the time stamp.
        assert raw[:3] == b"\x1f\x8b\x08", f"{packed} is not gzip"
        assert not raw[3] & 0x08 and raw[4:8] == bytes(4), f"{packed} carries a file name or a time stamp: {raw[:10].hex()}"
        assert gzip.decompress(raw).decode().startswith(words), f"{packed} does not start with {words}"
    copyright = open(os.path.join(prefix, "share/doc/brivel-recorder/copyright")).read()
    assert copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"), copyright[:200]
    assert "\nFiles: resources/DejaVuSans.ttf\n" in copyright and "\nLicense: bitstream-vera\n" in copyright, copyright
print("1 passed, 0 failed")
