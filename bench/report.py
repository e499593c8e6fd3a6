"""Turns Google Benchmark's JSON into the table in docs/benchmarks.md (and prints it)."""

import json
import platform
import subprocess
import sys
from datetime import date

data = json.load(open(sys.argv[1]))
out_path = sys.argv[2]


def version(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, text=True, timeout=10).stdout.splitlines()[0]
    except Exception:
        return "unknown"


lines = ["# Benchmarks", "",
         f"Run on {date.today().isoformat()}: {data['context'].get('host_name', platform.node())}, "
         f"{data['context'].get('num_cpus')} cores at {data['context'].get('mhz_per_cpu')} MHz, "
         f"{platform.platform()}; {version(['g++', '--version'])}; JUCE 7.0.5 (Debian). "
         "Release build. Figures are medians of the repetitions; machines here are noisy, so compare "
         "ratios within one run.", "",
         "## Audio callback", "",
         "Nanoseconds per channel-sample of `getNextAudioBlock` (level follower on every input; during a "
         "take also the copy into each channel's threaded writer), beside a plain memcpy of the same data.", "",
         "| channels | block | idle | take, steady | take, first seconds | memcpy floor |", "|---|---|---|---|---|---|"]

callback, floor, files = {}, {}, {}
for b in data["benchmarks"]:
    name = b["name"]
    if name.startswith("callback/"):
        _, ch, block, phase = name.split("/")[:4]
        callback[(int(ch), int(block), int(phase))] = b.get("ns_per_ch_sample")
    elif name.startswith("memcpyFloor/"):
        _, ch, block = name.split("/")[:3]
        floor[(int(ch), int(block))] = b["ns_per_ch_sample"]
    elif name.startswith("writeFiles/"):
        parts = name.split("/")
        files[(int(parts[1]), int(parts[2]))] = b["real_time"]

for ch in (2, 8, 64, 256):
    for block in (256, 1024):
        idle, steady, fresh = (callback.get((ch, block, phase)) for phase in (0, 1, 2))
        fl = floor.get((ch, block))
        fmt = lambda v: f"{v:.2f}" if v is not None else "-"
        lines.append(f"| {ch} | {block} | {fmt(idle)} | {fmt(steady)} | {fmt(fresh)} | {fmt(fl)} |")

if files:
    lines += ["", "## Crash protection on the writer thread", "",
              "Milliseconds to write 10 s of 24-bit, 48 kHz audio into each of N files: plain, with the WAV "
              "header rewritten every 0.5 s, and with every file also synced to the disk at each rewrite "
              "(four times as often as the recorder does).", "",
              "| files | plain | header rewrites | rewrites + syncs |", "|---|---|---|---|"]
    for n in (64, 128):
        row = [files.get((n, m)) for m in (0, 1, 2)]
        lines.append(f"| {n} | " + " | ".join(f"{v:.0f}" if v is not None else "-" for v in row) + " |")

text = "\n".join(lines) + "\n"
open(out_path, "w").write(text)
print(text)
