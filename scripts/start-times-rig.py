#!/usr/bin/env python3
"""The core of the e2e scenario start_times, many times over: two `record --bwf` takes on one JACK
server started 1.3 s apart, of the tone client's clock signal (port 1 carries the server's time
of each sample), then `align --trim`. For each pair it measures

  eA, eB  each take's start time against its first sample's clock (the recorder's part)
  w       how far the first take's clock signal runs from its own samples over the samples the
          trim cuts from it (the server's cycle times against its frame count: its wander)
  raw     the trimmed copies' clocks at their first sample, B's from A's (what the scenario held
          to 4 samples); raw = eB - eA + w, checked here for every pair

and whether each copy is its file from the later start on, sample for sample.

Usage: scripts/start-times-rig.py [--runs N] [--parallel P] [--load] [--no-realtime] [--minutes M] [--build DIR]
P rigs (a server each) run side by side; with --load a busy loop runs on every core beside them.
Everything is bounded in time (--minutes); the rigs' processes end with it."""

import argparse
import os
import shutil
import subprocess
import sys
import threading
import time
import traceback

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import private_shm  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--runs", type=int, default=100)
parser.add_argument("--parallel", type=int, default=4)
parser.add_argument("--load", action="store_true")
parser.add_argument("--minutes", type=float, default=10.0)
parser.add_argument("--gap", type=float, default=1.3)
parser.add_argument("--no-realtime", action="store_true", help="the servers without real-time scheduling")
parser.add_argument("--build", default=os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
args = parser.parse_args()
assert 1 <= args.runs <= 2000 and 1 <= args.parallel <= 8 and args.minutes <= 60

private_shm.enter()

from rig import Rig  # noqa: E402
from machines import record_apart, clock_counts, clock_difference, clock_wander, CLOCK_PERIOD, RATE  # noqa: E402
import wavcheck  # noqa: E402

app = os.path.join(args.build, "BrivelRecorder_artefacts", "RelWithDebInfo", "brivel-recorder")
tone = os.path.join(args.build, "tests", "tone_client")
deadline = time.monotonic() + args.minutes * 60
results, failures = [], []
lock = threading.Lock()
taken = [0]


def one_pair(rig, dest):
    a, b = record_apart(rig, dest, [args.gap])
    counts = {t: clock_counts(os.path.join(t, "Track01.wav")) for t in (a, b)}
    starts = {t: wavcheck.bext(os.path.join(t, "Track01.wav"))["time_reference"] for t in (a, b)}
    e = {t: clock_difference(starts[t] % CLOCK_PERIOD, counts[t][0]) for t in (a, b)}
    apart = starts[b] - starts[a]
    shown = subprocess.run([rig.app_path, "align", a, b, "--trim", "--out", os.path.join(dest, "aligned")],
                           env={k: v for k, v in rig.env.items() if k != "DISPLAY"}, capture_output=True, text=True, timeout=60)
    assert shown.returncode == 0, shown.stderr
    cut = [clock_counts(os.path.join(dest, "aligned", name, "Track01.wav")) for name in ("Track", "Track-2")]
    exact = cut[0] == counts[a][apart:apart + len(cut[0])] and cut[1] == counts[b][:len(cut[1])]
    raw = clock_difference(cut[0][0], cut[1][0])
    w = clock_wander(counts[a], apart)
    return {"eA": e[a], "eB": e[b], "w": w, "raw": raw, "exact": exact, "sum": raw == e[b] - e[a] + w}


def worker(index):
    with Rig(app, tone, name=f"st{index}", realtime=not args.no_realtime) as rig:
        for attempt in range(3):   # a server started on a loaded machine may miss jack_wait's 10 s
            try:
                rig.start_jack()
                break
            except Exception:
                rig.kill(rig.jackd)
                if attempt == 2:
                    with lock:
                        failures.append(f"rig {index}: the server did not start")
                    return
        rig.start_tone(signal="clock")
        n = 0
        while time.monotonic() < deadline - 15:
            with lock:
                if taken[0] >= args.runs:
                    return
                taken[0] += 1
            dest = os.path.join(rig.root, f"pair{n}")
            try:
                r = one_pair(rig, dest)
                with lock:
                    results.append(r)
            except Exception as e:   # a failed pair is counted and said, and the rig goes on
                listed = subprocess.run(["jack_lsp"], env=rig.env, capture_output=True, text=True, timeout=20).stdout
                tone_there = "tone:out_1" in listed and rig.tone.poll() is None
                with lock:
                    failures.append(repr(e) + " at " + traceback.format_exc().strip().splitlines()[-3].strip()
                                    + f" (rig {index}: the tone client {'is listed' if tone_there else 'is gone'})")
                if not tone_there:   # the server dropped it: a new one, as a rig would start
                    rig.kill(rig.tone)
                    rig.start_tone(signal="clock")
            shutil.rmtree(dest, ignore_errors=True)
            n += 1


load = []
if args.load:
    busy = "import time\nend = time.monotonic() + %d\nwhile time.monotonic() < end: pass\n" % int(args.minutes * 60 + 5)
    load = [subprocess.Popen([sys.executable, "-c", busy]) for _ in range(os.cpu_count() or 1)]
try:
    threads = [threading.Thread(target=worker, args=(i,)) for i in range(args.parallel)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
finally:
    for proc in load:
        proc.kill()
        proc.wait()


def spread(key):
    values = [abs(r[key]) for r in results]
    return f"max |{key}| {max(values)}" if values else f"no {key}"


print(f"{len(results)} pairs ({args.parallel} servers side by side{', a busy loop on every core' if args.load else ''}), "
      f"{len(failures)} failed to run")
for f in failures[:5]:
    print("  failed:", f[:400])
print(f"  of them with the tone client gone from its server: {sum(1 for f in failures if 'is gone' in f)}")
if results:
    over = [r for r in results if abs(r["raw"]) > 4]
    print(f"  {spread('eA')}, {spread('eB')} (the start times against their first samples)")
    print(f"  {spread('w')} (the server's wander over the cut), {spread('raw')} (the copies' clocks apart)")
    print(f"  |raw| > 4 in {len(over)}: {[(r['raw'], r['eA'], r['eB'], r['w']) for r in over[:10]]} (raw, eA, eB, w)")
    print(f"  |start errors| > 2 in {sum(1 for r in results if abs(r['eA']) > 2 or abs(r['eB']) > 2)}; "
          f"|raw - w| > 4 in {sum(1 for r in results if abs(r['raw'] - r['w']) > 4)}; "
          f"copies not the files from the later start: {sum(1 for r in results if not r['exact'])}; "
          f"raw != eB - eA + w: {sum(1 for r in results if not r['sum'])}")
sys.exit(0 if results and not failures else 1)
