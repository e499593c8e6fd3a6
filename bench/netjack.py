"""A take of another machine's inputs over netjack2 beside the same take from a local source: two
network namespaces joined by a veth pair (tests/e2e/machines.py), machine A with the dummy
back-end and netjack2's manager, machine B with the net back-end and the tone client. On A the
recorder takes 8 channels for S seconds from B's client, then from a tone client on A, alternating,
several runs; the recorder's CPU and A's server's CPU (the manager runs inside it) per second of
audio, medians. Needs root (namespaces).

Usage: netjack.py --app PATH --tone PATH [--runs N] [--seconds S] [--out JSON]"""

import argparse
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import private_shm  # noqa: E402

private_shm.enter()

from machines import TwoMachines  # noqa: E402
from rig import Rig  # noqa: E402
import scenarios  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--app", required=True)
parser.add_argument("--tone", required=True)
parser.add_argument("--runs", type=int, default=3)
parser.add_argument("--seconds", type=float, default=20.0)
parser.add_argument("--out")
args = parser.parse_args()

figures = {"netjack2": {"recorder": [], "server": []}, "local": {"recorder": [], "server": []}}

with Rig(args.app, args.tone, name="benchnet") as rig, TwoMachines(rig) as machines:
    machines.start_servers()
    machines.start_tone("B", "tone")
    for ch in range(1, 9):
        machines.connect("B", f"tone:out_{ch}", f"system:playback_{ch}")
    machines.start_tone("A", "local")

    for run in range(args.runs):
        for source, device in (("netjack2", "machineB"), ("local", "local")):
            folder = os.path.join(rig.root, f"{source}{run}")
            server_before = scenarios.cpu_seconds(machines.jackd_a.pid)
            proc = machines.start("A", [args.app, "record", "--device", device, "--channels", "1-8", "--folder", folder,
                                        "--seconds", str(args.seconds)], f"record-{source}.log")
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
            server = scenarios.cpu_seconds(machines.jackd_a.pid) - server_before
            assert proc.returncode == 0, rig.log_text(f"record-{source}.log")
            figures[source]["recorder"].append((usage.ru_utime + usage.ru_stime) / args.seconds * 100)
            figures[source]["server"].append(server / args.seconds * 100)
            time.sleep(1)

result = {source: {what: statistics.median(values) for what, values in f.items()} for source, f in figures.items()}
result["runs"], result["seconds"] = args.runs, args.seconds
print("| 8 channels, 48 kHz, 24 bit, from | recorder CPU % (median) | A's server CPU % (median) |")
print("|---|---|---|")
for source in ("local", "netjack2"):
    print(f"| {source} | {result[source]['recorder']:.2f} | {result[source]['server']:.2f} |")
print(f"({args.runs} runs of {args.seconds:.0f} s each, alternating; every run: {json.dumps(figures)})")
if args.out:
    json.dump(result, open(args.out, "w"), indent=1)
