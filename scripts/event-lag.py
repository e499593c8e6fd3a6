#!/usr/bin/env python3
"""Where the "input disconnected" and "input connected again" events land against the file.

Usage: scripts/event-lag.py [--changes N] [--load] [--pre-roll S] [--build DIR]

Starts the e2e rig (a JACK dummy server at 1024 frames a period, the tone client) and `serve`
on it, records one take of inputs 1-8, unplugs and plugs input 3 N times (jack_disconnect and
jack_connect, a random 0.2-0.6 s apart), then reads the events the status gave and the silent
runs of the take's third file, and prints for each change the event's sample minus the sample
where the file's silence starts or ends (0: the event is where it happened in the file).
With --load, a busy loop runs on every core beside it for the whole take. With --pre-roll, the
take begins S seconds before Record (serve's pre-roll) and the first disconnection comes within
that pre-roll, half of it before Record.
Everything is bounded in time; the rig's processes end with it."""

import argparse
import os
import random
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import private_shm  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--changes", type=int, default=13, help="disconnections (each with its reconnection)")
parser.add_argument("--load", action="store_true", help="a busy loop on every core beside it")
parser.add_argument("--build", default=os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")))
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--pre-roll", type=float, default=0.0)
args = parser.parse_args()
assert 1 <= args.changes <= 200, "1 to 200 changes"

private_shm.enter()

from rig import Rig, wait_for  # noqa: E402
from remote_scenarios import Server  # noqa: E402
import wavcheck  # noqa: E402

app = os.path.join(args.build, "BrivelRecorder_artefacts", "RelWithDebInfo", "brivel-recorder")
tone = os.path.join(args.build, "tests", "tone_client")
random.seed(args.seed)


def silent_runs_of(path, channel, start):
    """(first sample, length) of each run of silence where the tone should be. The tone's own zero
    (once a period) counts as silence only inside a run of it."""
    raw, width, _ = wavcheck.read_raw(path)
    shift = 8 if width == 3 else 0
    silent = []
    previous = False
    for i in range(0, len(raw), width):
        n = i // width
        value = int.from_bytes(raw[i:i + width], "little", signed=True) >> shift
        expected = wavcheck.code(start + n, channel - 1)
        if expected == 0:
            now = previous
        else:
            now = value != expected
            assert not now or value == 0, f"{path}: sample {n} is neither the tone nor silence"
        if now:
            silent.append(n)
        previous = now
    return wavcheck.silent_runs(silent)


def run():
    seconds = 2 + args.changes * 1.2 + 2 + 2 * args.pre_roll
    load = []
    with Rig(app, tone, name="lag") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        server = Server(rig, folder)
        try:
            if args.load:
                busy = "import time\nend = time.monotonic() + %d\nwhile time.monotonic() < end: pass\n" % int(seconds + 30)
                load = [subprocess.Popen([sys.executable, "-c", busy]) for _ in range(os.cpu_count() or 1)]
            def plug(command):
                done = subprocess.run([command, "tone:out_3", "brivel-recorder:in_3"], env=rig.env,
                                      capture_output=True, text=True, timeout=20)
                assert done.returncode == 0, done.stderr

            first = 0
            if args.pre_roll > 0:
                assert server.request("POST", "/api/preroll", {"seconds": args.pre_roll})[0] == 200
                time.sleep(args.pre_roll + 1)   # the device delivers the whole pre-roll
                plug("jack_disconnect")
                time.sleep(args.pre_roll / 2)
                first = 1
            status, answer, _ = server.request("POST", "/api/record", {"prefix": "Lag"})
            assert status == 200, answer
            time.sleep(1.5)
            for change in range(args.changes):
                for command in ("jack_disconnect", "jack_connect")[first if change == 0 else 0:]:
                    plug(command)
                    time.sleep(random.uniform(0.2, 0.6))
            time.sleep(1.0)
            wait_for("every event", lambda: len([e for e in server.request("GET", "/api/status")[1]["events"]
                                                 if e["kind"].startswith("input")]) >= 2 * args.changes, 10)
            events = [e for e in server.request("GET", "/api/status")[1]["events"] if e["kind"].startswith("input")]
            status, answer, _ = server.request("POST", "/api/stop", {})
            assert status == 200, answer
        finally:
            for proc in load:
                proc.kill()
                proc.wait()
            server.stop()
        take = os.path.join(folder, "Lag")
        start, frames = wavcheck.check_file(os.path.join(take, "Lag01.wav"), 1, 24, rig.rate)
        runs = silent_runs_of(os.path.join(take, "Lag03.wav"), 3, start)

    print(f"{frames} frames, {len(runs)} silent runs in Lag03.wav, {len(events)} input events"
          f"{' (under load: a busy loop on each of %d cores)' % (os.cpu_count() or 1) if args.load else ''}")
    assert len(runs) == args.changes, f"{len(runs)} silent runs for {args.changes} disconnections: {runs}"
    offs = [e for e in events if e["kind"] == "inputDisconnected"]
    ons = [e for e in events if e["kind"] == "inputReconnected"]
    assert len(offs) == len(ons) == args.changes, events
    lags = []
    for (first, length), off, on in zip(runs, offs, ons):
        lags += [off["sample"] - first, on["sample"] - (first + length)]
        print(f"  silence {first}..{first + length}: disconnected told at {off['sample']} ({lags[-2]:+d}), "
              f"connected again at {on['sample']} ({lags[-1]:+d})")
    print(f"lag over {len(lags)} changes: min {min(lags)}, max {max(lags)}, mean {sum(lags) / len(lags):.1f} samples; "
          f"{sum(1 for lag in lags if lag == 0)} exact")
    return 0 if all(lag == 0 for lag in lags) else 1


sys.exit(run())
