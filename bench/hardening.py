#!/usr/bin/env python3
"""What Debian's hardening flags cost: the audio callback and the file writer's benchmarks of two
Release builds of the same tree, one with BRIVEL_HARDENING=ON and one with it OFF, run in turns
(ON, OFF, ON, OFF, ...) so that the machine's moods fall on both alike; then, if asked, the
64-channel headless case of realtime.py beside jack_capture for each build. Prints the medians
(smallest to largest) side by side and writes them as JSON.

    bench/hardening.py --with build-bench-ON --without build-bench-OFF [--rounds 5] [--realtime]

Each build needs the targets recorder_bench (and, for --realtime, BrivelRecorder and tone_client:
cmake --build DIR --target recorder_bench BrivelRecorder tone_client bare_timer floor_writer)."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))

parser = argparse.ArgumentParser()
parser.add_argument("--with", dest="hardened", required=True, help="the build folder with the flags")
parser.add_argument("--without", dest="plain", required=True, help="the build folder without them")
parser.add_argument("--rounds", type=int, default=5)
parser.add_argument("--filter", default="^(callback/(8|64|256)/256/[0145]/|writeFiles/(64|128)/[01]/|convert/)",
                    help="the benchmarks compared (a regular expression of their names)")
parser.add_argument("--realtime", action="store_true", help="also realtime.py's 64-channel headless case against jack_capture")
parser.add_argument("--realtime-runs", type=int, default=3, help="takes per recorder in each of the four turns")
parser.add_argument("--realtime-seconds", type=int, default=10)
parser.add_argument("--out", default="hardening.json")
args = parser.parse_args()

builds = {"with": os.path.abspath(args.hardened), "without": os.path.abspath(args.plain)}
for name, build in builds.items():
    cache = open(os.path.join(build, "CMakeCache.txt")).read()
    wanted = "ON" if name == "with" else "OFF"
    assert f"BRIVEL_HARDENING:BOOL={wanted}" in cache, f"{build} is not built with BRIVEL_HARDENING={wanted}"
    assert "CMAKE_BUILD_TYPE:STRING=Release" in cache, f"{build} is not a Release build"

# The figure each benchmark is read by: the callback's nanoseconds per channel-sample, the
# conversion's per sample, the writer's milliseconds of real time for its whole run.
def figure(entry):
    for counter in ("ns_per_ch_sample", "ns_per_sample"):
        if counter in entry:
            return entry[counter]
    return entry["real_time"]

phases = {0: "idle", 1: "take, steady", 2: "take, first seconds", 4: "idle, unwatched", 5: "take, unwatched"}


def label(name):
    parts = name.split("/")
    if parts[0] == "callback":
        return f"callback, {parts[1]} ch, {parts[2]}-sample blocks, {phases.get(int(parts[3]), parts[3])} (ns per channel-sample)"
    if parts[0] == "convert":
        return "floats to 24-bit PCM, " + ("the writer's one pass" if parts[1] == "0" else "the framework's two") + " (ns per sample)"
    if parts[0] == "writeFiles":
        kind = {"0": "plain", "1": "header rewrites", "2": "rewrites + syncs"}[parts[2]]
        return f"file writer, {parts[1]} files, {kind} (ms for 10 s)"
    return name


samples = {"with": {}, "without": {}}
for round_number in range(args.rounds):
    for name in ("with", "without") if round_number % 2 == 0 else ("without", "with"):
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run([os.path.join(builds[name], "bench", "recorder_bench"), f"--benchmark_filter={args.filter}",
                            f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                           check=True, stdout=subprocess.DEVNULL)
            for entry in json.load(open(out.name))["benchmarks"]:
                samples[name].setdefault(entry["name"].split("/iterations")[0].split("/manual_time")[0].split("/real_time")[0], []).append(figure(entry))
    print(f"round {round_number + 1} of {args.rounds} done", file=sys.stderr)


def spread(values, digits=2):
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f} to {max(values):.{digits}f})"


result = {"rounds": args.rounds, "benchmarks": {}}
print(f"| benchmark, median of {args.rounds} runs (smallest to largest) | with the flags | without | with / without |")
print("|---|---|---|---|")
for name in samples["with"]:
    hardened, plain = samples["with"][name], samples["without"][name]
    ratio = statistics.median(hardened) / statistics.median(plain)
    result["benchmarks"][name] = {"with": hardened, "without": plain, "ratio": ratio}
    print(f"| {label(name)} | {spread(hardened)} | {spread(plain)} | {ratio:.2f} |")

if args.realtime:
    # The headless case needs no display. Each build's turn has jack_capture beside it, the same
    # program every time: the control. Turns alternate, with, without, with, without.
    figures = {name: {} for name in builds}
    for turn, name in enumerate(("with", "without", "with", "without")):
        build = builds[name]
        out = os.path.join(build, f"hardening-realtime-{turn}.json")
        if os.path.exists(out):
            os.remove(out)
        subprocess.run([sys.executable, os.path.join(here, "realtime.py"),
                        "--app", os.path.join(build, "BrivelRecorder_artefacts", "Release", "brivel-recorder"),
                        "--tone", os.path.join(build, "tests", "tone_client"), "--bare", os.path.join(build, "bench", "bare_timer"),
                        "--floor", os.path.join(build, "bench", "floor_writer"), "--out", out,
                        "--runs", str(args.realtime_runs), "--seconds", str(args.realtime_seconds),
                        "--only", "cases", "--cases", "64", "--recorders", "ours headless,jack_capture"], check=True)
        report = json.load(open(out))
        for recorder, case in report["cases"]["64ch/48000Hz/p1024"].items():
            for key in ("cpu_per_s", "machine_per_s", "xruns", "overflows"):
                figures[name].setdefault(recorder, {}).setdefault(key, []).extend(r[key] for r in case["runs"])
            figures[name][recorder].setdefault("complete", []).append(case["complete"])
    result["realtime"] = figures
    print()
    print(f"64 channels at 48 kHz, headless, {2 * args.realtime_runs} takes of {args.realtime_seconds} s per build in two turns each; "
          "s of CPU per recorded second, median (smallest to largest)")
    print("| recorder | build | process CPU | whole machine | xruns | overflows | every take complete |")
    print("|---|---|---|---|---|---|---|")
    for recorder in ("ours headless", "jack_capture"):
        for name in builds:
            f = figures[name][recorder]
            print(f"| {recorder} | {name} the flags | {spread(f['cpu_per_s'], 3)} | {spread(f['machine_per_s'], 3)} | "
                  f"{sum(x or 0 for x in f['xruns'])} | {sum(x or 0 for x in f['overflows'])} | {all(f['complete'])} |")

json.dump(result, open(args.out, "w"), indent=1)
