"""The remote page under load: `serve` taking 64 channels for S seconds with no page open, then
with 50 pages streaming its live figures over loopback (alternating, several runs). Prints the
recorder's CPU in each case, the cost of one page, the pages' event rates and the memory.

Usage: remote_load.py --app PATH --tone PATH [--runs N] [--seconds S] [--clients N] [--out JSON]"""

import json
import os
import statistics
import sys

import rig_bench  # first: the rig's modules and a /dev/shm of its own

from remote_scenarios import load_run  # noqa: E402

parser = rig_bench.arguments()
parser.add_argument("--runs", type=int, default=3)
parser.add_argument("--seconds", type=float, default=30.0)
parser.add_argument("--clients", type=int, default=50)
args = parser.parse_args()

runs = {0: [], args.clients: []}
for run in range(args.runs):
    for clients in runs:
        runs[clients].append(load_run(args.app, args.tone, clients, args.seconds, name=f"benchload{clients}"))

idle = statistics.median(r["cpu_percent"] for r in runs[0])
loaded = statistics.median(r["cpu_percent"] for r in runs[args.clients])
result = {
    "runs": args.runs, "seconds": args.seconds, "clients": args.clients,
    "cpu_percent_no_pages": idle, "cpu_percent_with_pages": loaded,
    "cpu_percent_per_page": (loaded - idle) / args.clients,
    "events_per_second_min": min(r["events_per_second_min"] for r in runs[args.clients]),
    "rss_growth_kb": statistics.median(r["rss_kb_end"] - r["rss_kb_after_5s"] for r in runs[args.clients]),
    "every_run": runs,
}
print("| 64 channels, 48 kHz, 24 bit take | recorder CPU % (median) |")
print("|---|---|")
print(f"| no page open | {idle:.1f} |")
print(f"| {args.clients} pages streaming (20 events a second each) | {loaded:.1f} |")
print(f"one page: {result['cpu_percent_per_page']:.2f} % of a core; slowest page {result['events_per_second_min']:.1f} events/s; "
      f"memory grew {result['rss_growth_kb']:.0f} kB from 5 s to the end ({args.runs} runs of {args.seconds:.0f} s)")
if args.out:
    json.dump(result, open(args.out, "w"), indent=1)
