"""Configuring refuses web addresses that are not plain URLs (the framework hands them to a
shell inside double quotes), and accepts plain ones."""

import subprocess
import sys
import tempfile

source = sys.argv[1]
cases = [
    ('https://example.org/"; touch /tmp/pwned; echo "', False),
    ("https://example.org/`id`", False),
    ("https://example.org/$HOME", False),
    ("https://example.org/a\\b", False),
    ("javascript:alert(1)", False),
    ("https://example.org/donate?to=us&x=1", True),
]
failed = 0
for url, accepted in cases:
    with tempfile.TemporaryDirectory() as build:
        result = subprocess.run(["cmake", "-S", source, "-B", build, f"-DBRIVEL_DONATE_URL={url}",
                                 "-DBRIVEL_BUILD_TESTS=OFF"], capture_output=True, text=True, timeout=300)
        ok = (result.returncode == 0) == accepted
        if not ok:
            failed += 1
            print(f"{url!r}: configure {'failed' if result.returncode else 'passed'}\n{result.stderr[-2000:]}")
print(f"{len(cases) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
