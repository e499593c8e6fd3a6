"""The sound report over a folder of many takes: `serve` on a JACK dummy server and the tone
client, its folder holding 10,000 takes of one small WAV file each (made here, in a temporary
folder). Times GET /api/report.csv the first time (every file's header read) and again (the
headers cached), while another client asks GET /api/status back to back (the longest of those
answers shows whether the report holds the API up), and `report DIR` on the same folder.

Usage: report_load.py --app PATH --tone PATH [--takes N] [--out JSON]"""

import http.client
import json
import os
import subprocess
import sys
import threading
import time

import rig_bench  # first: the rig's modules and a /dev/shm of its own

from remote_scenarios import Server  # noqa: E402
from rig import Rig  # noqa: E402
from web_faults import make_many_takes  # noqa: E402

parser = rig_bench.arguments()
parser.add_argument("--takes", type=int, default=10000)
args = parser.parse_args()


def get(port, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    started = time.monotonic()
    connection.request("GET", path)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    assert response.status == 200, body[:200]
    return time.monotonic() - started, body


def report_while_polled(port):
    """The report's time and size, and the longest /api/status answer while it was made."""
    done = threading.Event()
    status_times = []

    def poll():
        for _ in range(100000):
            if done.is_set():
                break
            status_times.append(get(port, "/api/status")[0])

    poller = threading.Thread(target=poll)
    poller.start()
    seconds, body = get(port, "/api/report.csv")
    done.set()
    poller.join(60)
    return seconds, len(body), body.count(b"\r\n") - 1, max(status_times) if status_times else None, len(status_times)


with Rig(args.app, args.tone, name="reportload") as rig:
    folder = os.path.join(rig.root, "takes")
    os.makedirs(folder)
    make_many_takes(folder, args.takes)
    time.sleep(2.5)   # settled: the headers are then kept once read
    rig.start_jack()
    rig.start_tone()
    server = Server(rig, folder, channels="1-2")
    cold = report_while_polled(server.port)
    warm = report_while_polled(server.port)
    assert server.stop() == 0

    env = dict(rig.env)
    env.pop("DISPLAY", None)
    started = time.monotonic()
    command = subprocess.run([args.app, "report", folder], env=env, capture_output=True, timeout=600)
    command_s = time.monotonic() - started
    assert command.returncode == 0, command.stderr

result = {"takes": args.takes, "first_s": cold[0], "first_bytes": cold[1], "first_rows": cold[2],
          "status_max_during_first_s": cold[3], "status_calls_during_first": cold[4],
          "again_s": warm[0], "status_max_during_again_s": warm[3], "command_s": command_s}
print(f"| GET /api/report.csv, {args.takes} takes | |")
print("|---|---|")
print(f"| the first (every header read) | {cold[0]:.3f} s, {cold[1]} bytes, {cold[2]} rows |")
print(f"| again (headers cached) | {warm[0]:.3f} s |")
if cold[3] is not None:
    print(f"| GET /api/status meanwhile, longest | {cold[3]:.3f} s ({cold[4]} calls) / {warm[3] or 0:.3f} s |")
print(f"| report DIR | {command_s:.3f} s |")
if args.out:
    json.dump(result, open(args.out, "w"), indent=1)
