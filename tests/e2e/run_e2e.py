"""End-to-end scenarios: the real recorder on a JACK dummy server under Xvfb.
Usage: run_e2e.py SCENARIO --app PATH --tone PATH"""

import argparse
import sys
import time
import traceback

import private_shm

private_shm.enter()

import machines  # noqa: E402
import remote_scenarios  # noqa: E402
import scenarios  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("scenario")
parser.add_argument("--app", required=True)
parser.add_argument("--tone", required=True)
args = parser.parse_args()

name = "scenario_" + args.scenario
run = getattr(scenarios, name, None) or getattr(machines, name, None) or getattr(remote_scenarios, name)
started = time.monotonic()
try:
    run(args.app, args.tone)
except machines.Skip as reason:
    print(f"e2e {args.scenario}: skipped: {reason}")
    sys.exit(77)   # CTest's skip status for these tests
except Exception:
    traceback.print_exc()
    print(f"e2e {args.scenario}: FAILED after {time.monotonic() - started:.1f} s")
    sys.exit(1)
print(f"e2e {args.scenario}: passed in {time.monotonic() - started:.1f} s")
