#!/usr/bin/env python3
"""The JACK server killed under `serve` again and again, a take running each time, as the day's
scenario does twice: after each restart the device must be back and answer a Record and a Stop.
A restart after which the service is late (an answer slower than LATE seconds, or none) is
counted, and the threads of `serve`, of the JACK server and of the tone client are printed with
gdb while it is late.

Another client changes one of the device's connections every second or two meanwhile (a
patchbay's), and a change that takes the JACK server longer than LATE seconds is counted too: the
device once read its 64 connections on JACK's notification thread, a period's wait per port on a
busy graph, and the server waited on that thread's answers. With 6 busy loops, 12 restarts: 4
changes of 12 to 30 s and a device back only after 36 s before that was mended, none and 1.5 s at
most after it.

  bench/server_restarts.py [--restarts N] [--busy K] [--seed S] [--app APP] [--tone TONE_CLIENT]"""

import argparse
import os
import random
import signal
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))

from rig import Rig, RigError, wait_for          # noqa: E402
from remote_scenarios import Server              # noqa: E402

CHANNELS = 64
LATE = 5.0


def stacks(pid, what):
    result = subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt 30"],
                            capture_output=True, text=True, timeout=60)
    lines = [line for line in result.stdout.splitlines() if line.startswith(("Thread", "#"))]
    return f"--- {what} (pid {pid}) ---\n" + "\n".join(lines)


def dump(rig, server, *others):
    print("--- jackd.log (end) ---\n" + "\n".join(rig.log_text("jackd.log").splitlines()[-15:]), flush=True)
    print("--- serve's log (end) ---\n" + "\n".join(rig.log_text(server.log).splitlines()[-15:]), flush=True)
    for proc, name in ((server.proc, "serve"), (rig.jackd, "jackd"), (rig.tone, "tone"), *others):
        if proc is not None and proc.poll() is None:
            print(stacks(proc.pid, name), flush=True)


class Watch:
    """Calls a request on a thread of its own; if it has not answered in LATE seconds, the
    processes' threads are printed while it still waits."""

    def __init__(self, rig, server):
        self.rig, self.server = rig, server
        self.late = 0

    def call(self, what, method, path, body=None):
        result = {}
        def send():
            try:
                result["answer"] = self.server.request(method, path, body, timeout=60)[:2]
            except OSError as e:
                result["answer"] = (0, str(e))
        started = time.monotonic()
        thread = threading.Thread(target=send, daemon=True)
        thread.start()
        thread.join(LATE)
        if thread.is_alive():
            self.late += 1
            print(f"{what}: no answer in {LATE:g} s; the threads:", flush=True)
            dump(self.rig, self.server)
            thread.join(60)
        status, answer = result.get("answer", (0, "no answer in 60 s"))
        took = time.monotonic() - started
        if status not in (200, 409) or took > LATE:
            print(f"{what}: {status} after {took:.1f} s: {answer}", flush=True)
        return status, answer, took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--restarts", type=int, default=40)
    parser.add_argument("--busy", type=int, default=0, help="busy loops beside (a loaded machine)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--app", default=os.path.join(here, "..", "build", "BrivelRecorder_artefacts", "RelWithDebInfo", "brivel-recorder"))
    parser.add_argument("--tone", default=os.path.join(here, "..", "build", "tests", "tone_client"))
    args = parser.parse_args()
    draw = random.Random(args.seed)
    busy = [subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", "sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    opens = []
    try:
        with Rig(os.path.abspath(args.app), os.path.abspath(args.tone), ports=CHANNELS, name="restarts") as rig:
            rig.start_jack()
            rig.start_tone(CHANNELS)
            server = Server(rig, os.path.join(rig.root, "takes"), "--bits", "24", channels=f"1-{CHANNELS}")
            watch = Watch(rig, server)

            def state():
                try:
                    status, answer = server.request("GET", "/api/status", timeout=10)[:2]
                except OSError:
                    return None
                return answer.get("deviceState") if status == 200 else None

            done = threading.Event()
            slow_tools = []

            def flip_connections():
                # Another client's connection changes, as a patchbay's, now and then.
                flips = random.Random(2)
                while not done.wait(flips.uniform(0.5, 2)):
                    k = flips.randint(1, CHANNELS)
                    pair = (f"tone:out_{k}", f"brivel-recorder:in_{k}")
                    for tool in ("jack_disconnect", "jack_connect"):
                        started = time.monotonic()
                        proc = subprocess.Popen([tool, *pair], env=rig.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        try:
                            proc.wait(LATE)
                        except subprocess.TimeoutExpired:
                            print(f"{tool} {k}: no end in {LATE:g} s; the threads:", flush=True)
                            dump(rig, server, (proc, tool))
                            try:
                                proc.wait(30)
                            except subprocess.TimeoutExpired:
                                proc.kill()
                                proc.wait()
                            print(f"{tool} {k}: {time.monotonic() - started:.1f} s", flush=True)
                            slow_tools.append(time.monotonic() - started)
                        time.sleep(flips.uniform(0.1, 1))

            flipper = threading.Thread(target=flip_connections, daemon=True)
            flipper.start()
            for n in range(args.restarts):
                watch.call(f"restart {n}: record before", "POST", "/api/record", {"prefix": f"R{n:03d}"})
                time.sleep(draw.uniform(0.2, 2))
                rig.kill(rig.jackd, signal.SIGKILL)
                rig.kill(rig.tone, signal.SIGKILL)
                wait_for("the device lost", lambda: state() == "lost" or None, 30, 0.2)
                time.sleep(draw.uniform(0.5, 4))
                rig.start_jack()
                rig.start_tone(CHANNELS)
                back = time.monotonic()
                try:
                    try:
                        wait_for("the device back", lambda: state() == "open" or None, 8, 0.2)
                    except RigError:
                        print(f"restart {n}: not back in 8 s; the threads:", flush=True)
                        dump(rig, server)
                        wait_for("the device back", lambda: state() == "open" or None, 52, 0.2)
                except RigError:
                    print(f"restart {n}: not back in 60 s", flush=True)
                    watch.late += 1
                    continue
                opens.append(time.monotonic() - back)
                watch.call(f"restart {n}: record after", "POST", "/api/record", {"prefix": f"A{n:03d}"})
                time.sleep(0.5)
                watch.call(f"restart {n}: stop after", "POST", "/api/stop", {})
            done.set()
            flipper.join(60)
            server.stop()
            opens = sorted(opens) or [float("nan")]
            print(f"restarts {args.restarts}, busy loops {args.busy}: late {watch.late}; other clients' connection "
                  f"changes slower than {LATE:g} s: {len(slow_tools)}; back after median {opens[len(opens) // 2]:.2f} s, "
                  f"most {opens[-1]:.2f} s", flush=True)
    finally:
        for b in busy:
            b.kill()


if __name__ == "__main__":
    main()
