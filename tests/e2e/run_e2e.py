"""End-to-end scenarios: the real recorder on a JACK dummy server under Xvfb.
Usage: run_e2e.py SCENARIO --app PATH --tone PATH"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import traceback

# JACK keeps its servers' state in /dev/shm, and a server that was killed leaves it behind (JACK
# then refuses new servers after a few). As root, run each scenario in a mount namespace of its
# own with a fresh /dev/shm, so runs never see each other's leftovers.
if os.geteuid() == 0 and "BRIVEL_E2E_PRIVATE_SHM" not in os.environ and shutil.which("unshare"):
    os.environ["BRIVEL_E2E_PRIVATE_SHM"] = "1"
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv)
if os.environ.get("BRIVEL_E2E_PRIVATE_SHM") == "1":
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1g", "tmpfs", "/dev/shm"], check=True)
    os.environ["BRIVEL_E2E_PRIVATE_SHM"] = "done"

import scenarios  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("scenario")
parser.add_argument("--app", required=True)
parser.add_argument("--tone", required=True)
args = parser.parse_args()

run = getattr(scenarios, "scenario_" + args.scenario)
started = time.monotonic()
try:
    run(args.app, args.tone)
except Exception:
    traceback.print_exc()
    print(f"e2e {args.scenario}: FAILED after {time.monotonic() - started:.1f} s")
    sys.exit(1)
print(f"e2e {args.scenario}: passed in {time.monotonic() - started:.1f} s")
