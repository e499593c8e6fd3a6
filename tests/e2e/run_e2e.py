"""End-to-end scenarios: the real recorder on a JACK dummy server under Xvfb.
Usage: run_e2e.py SCENARIO --app PATH --tone PATH
       run_e2e.py --check   (every scenario in scenarios.list exists, and every one is listed)"""

import argparse
import os
import sys
import time
import traceback

import private_shm

HERE = os.path.dirname(os.path.abspath(__file__))

# Scenarios that CTest leaves out, each run by a script of its own.
UNLISTED = {"soak"}   # scripts/soak.sh: half an hour or more


def listed_scenarios():
    """The names in scenarios.list, the one list of what CTest runs."""
    with open(os.path.join(HERE, "scenarios.list")) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def scenario_modules():
    import day
    import float_takes
    import foreign_files
    import machines
    import markers
    import numbered
    import remote_scenarios
    import report
    import scenarios
    import take_notes
    import web_faults
    return scenarios, machines, remote_scenarios, day, foreign_files, web_faults, numbered, markers, float_takes, take_notes, report


def find_scenario(name):
    for module in scenario_modules():
        run = getattr(module, "scenario_" + name, None)
        if run is not None:
            return run
    return None


def check_list():
    """Each listed name has its scenario, and each scenario is listed (or run by a script)."""
    listed = listed_scenarios()
    defined = {name[len("scenario_"):] for module in scenario_modules() for name in dir(module)
               if name.startswith("scenario_") and callable(getattr(module, name))}
    problems = [f"{name} is listed twice" for name in sorted(set(listed)) if listed.count(name) > 1]
    problems += [f"{name} is listed but no scenario_{name} exists" for name in listed if name not in defined]
    problems += [f"scenario_{name} is not in scenarios.list" for name in sorted(defined - set(listed) - UNLISTED)]
    for problem in problems:
        print(f"e2e: {problem}")
    return 1 if problems else 0


parser = argparse.ArgumentParser()
parser.add_argument("scenario", nargs="?")
parser.add_argument("--app")
parser.add_argument("--tone")
parser.add_argument("--check", action="store_true")
args = parser.parse_args()

if args.check:
    sys.exit(check_list())
if not args.scenario or not args.app or not args.tone:
    parser.error("SCENARIO, --app and --tone are needed")

private_shm.enter()

import machines  # noqa: E402

run = find_scenario(args.scenario)
if run is None:
    parser.error(f"no scenario {args.scenario!r} (see scenarios.list)")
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
import rig  # noqa: E402
if rig.SKIPPED_CASES:
    print(f"e2e {args.scenario}: passed in {time.monotonic() - started:.1f} s, but for the cases skipped: "
          + "; ".join(rig.SKIPPED_CASES))
    sys.exit(77)
print(f"e2e {args.scenario}: passed in {time.monotonic() - started:.1f} s")
