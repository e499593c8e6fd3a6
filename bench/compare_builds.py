#!/usr/bin/env python3
"""Two Release builds of the recorder side by side on the 64-channel headless case of realtime.py,
beside jack_capture (the same program in every turn: the control), in turns (A, B, A, B, ...) so
that the machine's moods fall on both alike. For a change that should cost nothing (files moved,
types renamed): is the recorder's CPU the same before and after? Prints the medians (smallest to
largest) and writes them as JSON.

    bench/compare_builds.py --a BEFORE_BUILD --b AFTER_BUILD [--turns 4] [--runs 3] [--seconds 10]

Each build needs the targets BrivelRecorder, tone_client, bare_timer and floor_writer (configured
with -DCMAKE_BUILD_TYPE=Release -DBRIVEL_BUILD_BENCH=ON)."""

import argparse
import json
import os
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))

parser = argparse.ArgumentParser()
parser.add_argument("--a", required=True, help="the first build folder (before)")
parser.add_argument("--b", required=True, help="the second build folder (after)")
parser.add_argument("--turns", type=int, default=4, help="turns in all, alternating A and B")
parser.add_argument("--runs", type=int, default=3, help="takes per recorder in each turn")
parser.add_argument("--seconds", type=int, default=10)
parser.add_argument("--out", default="compare_builds.json")
args = parser.parse_args()

builds = {"A": os.path.abspath(args.a), "B": os.path.abspath(args.b)}
for build in builds.values():
    assert "CMAKE_BUILD_TYPE:STRING=Release" in open(os.path.join(build, "CMakeCache.txt")).read(), f"{build} is not a Release build"


def spread(values, places):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{statistics.median(values):.{places}f} ({min(values):.{places}f} to {max(values):.{places}f})"


figures = {name: {} for name in builds}
for turn in range(args.turns):
    name = "AB"[turn % 2]
    build = builds[name]
    out = os.path.join(build, f"compare-{turn}.json")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([sys.executable, os.path.join(here, "realtime.py"),
                    "--app", os.path.join(build, "BrivelRecorder_artefacts", "Release", "brivel-recorder"),
                    "--tone", os.path.join(build, "tests", "tone_client"), "--bare", os.path.join(build, "bench", "bare_timer"),
                    "--floor", os.path.join(build, "bench", "floor_writer"), "--out", out,
                    "--runs", str(args.runs), "--seconds", str(args.seconds),
                    "--only", "cases", "--cases", "64", "--recorders", "ours headless,jack_capture"], check=True)
    for recorder, case in json.load(open(out))["cases"]["64ch/48000Hz/p1024"].items():
        for key in ("cpu_per_s", "machine_per_s", "xruns", "overflows"):
            figures[name].setdefault(recorder, {}).setdefault(key, []).extend(r[key] for r in case["runs"])
        figures[name][recorder].setdefault("complete", []).append(case["complete"])

takes = args.runs * ((args.turns + 1) // 2)
print(f"64 channels at 48 kHz, headless, about {takes} takes of {args.seconds} s per build; s of CPU per recorded second, "
      "median (smallest to largest)")
print("| recorder | build | process CPU | whole machine | xruns | overflows | every take complete |")
print("|---|---|---|---|---|---|---|")
for recorder in ("ours headless", "jack_capture"):
    for name, build in builds.items():
        f = figures[name][recorder]
        print(f"| {recorder} | {name} ({os.path.basename(os.path.dirname(build))}) | {spread(f['cpu_per_s'], 3)} | "
              f"{spread(f['machine_per_s'], 3)} | {sum(x or 0 for x in f['xruns'])} | {sum(x or 0 for x in f['overflows'])} | "
              f"{all(f['complete'])} |")
json.dump(figures, open(args.out, "w"), indent=1)
