"""`GET /api/takes` polled by many pages at once over a folder of many takes: `serve` on a JACK
dummy server and the tone client, its folder holding 10,000 takes of one small WAV file each (made
here, in a temporary folder). Ten pollers each ask for the takes (as a page does every 3 s, its
first page) R times back to back; prints each call's time (median, longest), serve's resident
memory before and after, and the time of one whole listing followed page by page.

Usage: takes_load.py --app PATH --tone PATH [--takes N] [--pollers N] [--rounds N] [--out JSON]"""

import http.client
import json
import os
import statistics
import sys
import threading
import time

import rig_bench  # first: the rig's modules and a /dev/shm of its own

from remote_scenarios import Server  # noqa: E402
from rig import Rig  # noqa: E402
from scenarios import rss_kb  # noqa: E402
from web_faults import every_take, make_many_takes  # noqa: E402

parser = rig_bench.arguments()
parser.add_argument("--takes", type=int, default=10000)
parser.add_argument("--pollers", type=int, default=10)
parser.add_argument("--rounds", type=int, default=8)
args = parser.parse_args()


def one_call(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    started = time.monotonic()
    connection.request("GET", "/api/takes")
    response = connection.getresponse()
    body = response.read()
    connection.close()
    assert response.status == 200, body[:200]
    return time.monotonic() - started


with Rig(args.app, args.tone, name="takesload") as rig:
    folder = os.path.join(rig.root, "takes")
    os.makedirs(folder)
    make_many_takes(folder, args.takes)
    rig.start_jack()
    rig.start_tone()
    server = Server(rig, folder, channels="1-2")
    one_call(server.port)   # the headers read once
    before = rss_kb(server.proc.pid)
    times, failures = [], []

    def poller():
        for _ in range(args.rounds):
            try:
                times.append(one_call(server.port))
            except Exception as e:   # an answer that never came is a figure too
                failures.append(repr(e))

    started = time.monotonic()
    pollers = [threading.Thread(target=poller) for _ in range(args.pollers)]
    for t in pollers:
        t.start()
    for t in pollers:
        t.join(600)
    elapsed = time.monotonic() - started
    after = rss_kb(server.proc.pid)
    whole_started = time.monotonic()
    names, pages = every_take(server.port, timeout=120)
    whole = time.monotonic() - whole_started
    assert server.stop() == 0

result = {"takes": args.takes, "pollers": args.pollers, "rounds": args.rounds, "calls": len(times), "failures": len(failures),
          "call_median_s": statistics.median(times) if times else None, "call_max_s": max(times) if times else None,
          "rss_before_kb": before, "rss_after_kb": after, "elapsed_s": elapsed,
          "whole_listing_s": whole, "whole_listing_pages": pages, "whole_listing_takes": len(names)}
print(f"| {args.pollers} pollers x {args.rounds} calls of GET /api/takes, {args.takes} takes | |")
print("|---|---|")
print(f"| calls answered | {len(times)} of {args.pollers * args.rounds} |")
if times:
    print(f"| a call, median / longest | {statistics.median(times):.3f} s / {max(times):.3f} s |")
print(f"| serve's resident memory before / after | {before / 1024:.0f} MB / {after / 1024:.0f} MB |")
print(f"| the whole listing, page by page | {whole:.3f} s, {pages} pages, {len(names)} takes |")
if args.out:
    json.dump(result, open(args.out, "w"), indent=1)
