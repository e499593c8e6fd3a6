"""cmake --install lays out the binary, the desktop entry and the icons under a prefix."""

import os
import subprocess
import sys
import tempfile

build = sys.argv[1]
with tempfile.TemporaryDirectory() as prefix:
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
    expected = ["bin/brivel-recorder", "share/applications/brivel-recorder.desktop"] + \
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
print("1 passed, 0 failed")
