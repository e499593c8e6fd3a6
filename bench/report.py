"""Turns the benchmark results into the table in docs/benchmarks.md (and prints it).
Usage: report.py [--ceiling CEILING_JSON] MICRO_JSON REALTIME_JSON OUT_MD [REMOTE_JSON [NETJACK_JSON]]
(a missing JSON file leaves its part out; CEILING_JSON is bench/channel_ceiling's)."""

import json
import os
import platform
import statistics
import subprocess
import sys
from datetime import date

args = sys.argv[1:]
own_ceiling_path = None   # bench/channel_ceiling's figures
if "--ceiling" in args:
    i = args.index("--ceiling")
    own_ceiling_path = args[i + 1]
    del args[i:i + 2]
takes_path = None   # bench/takes_listing.py's figures
if "--takes" in args:
    i = args.index("--takes")
    takes_path = args[i + 1]
    del args[i:i + 2]
micro_path, realtime_path, out_path = args[0:3]
remote_path = args[3] if len(args) > 3 else None    # bench/remote_load.py's figures
netjack_path = args[4] if len(args) > 4 else None   # bench/netjack.py's figures, if it ran
micro = json.load(open(micro_path)) if os.path.exists(micro_path) else {"benchmarks": [], "context": {}}
rt = json.load(open(realtime_path)) if os.path.exists(realtime_path) else {}


def version(cmd):
    try:
        result = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
        return (result.stdout or result.stderr).splitlines()[0]
    except Exception:
        return "unknown"


def package(name):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", name], capture_output=True, text=True,
                              timeout=10).stdout or "unknown"
    except Exception:
        return "unknown"


def fmt(v, digits=2):
    return f"{v:.{digits}f}" if isinstance(v, (int, float)) else "-"


def median_of(values):
    return statistics.median(values) if values else float("nan")


def spread(s, digits=2, scale=1.0):
    if not s:
        return "-"
    return f"{s['median'] * scale:.{digits}f} ({s['min'] * scale:.{digits}f}–{s['max'] * scale:.{digits}f})"


def met(ok):
    if ok is None:
        return "not decided"
    return "met" if ok else "**missed**"


ctx = micro.get("context", {})
lines = ["# Benchmarks", "",
         f"Run on {date.today().isoformat()}: {ctx.get('num_cpus', os.cpu_count())} cores at "
         f"{ctx.get('mhz_per_cpu', '?')} MHz, {platform.platform()}; {version(['g++', '--version'])}; "
         f"JUCE {package('juce-modules-source')} (Debian); jackd2 {package('jackd2')}, jack-tools {package('jack-tools')}, "
         f"jack-capture {package('jack-capture')}, libsndfile {package('libsndfile1')}. Release build. "
         "Machines here are noisy: compare ratios within one run.", ""]

# -- microbenchmarks ----------------------------------------------------------------------------
callback, floor, files, levels, subnormal, convert, ixml = {}, {}, {}, {}, {}, {}, {}
for b in micro["benchmarks"]:
    name = b["name"]
    parts = name.split("/")
    if name.startswith("callback/"):
        callback[(int(parts[1]), int(parts[2]), int(parts[3]))] = b.get("ns_per_ch_sample")
    elif name.startswith("memcpyFloor/"):
        floor[(int(parts[1]), int(parts[2]))] = b.get("ns_per_ch_sample")
    elif name.startswith("levels/"):
        levels[(int(parts[1]), int(parts[3]))] = b.get("ns_per_ch_sample")
    elif name.startswith("levelsOnSubnormals/"):
        subnormal[(int(parts[1]), int(parts[3]))] = b.get("ns_per_ch_sample")
    elif name.startswith("convert/"):
        convert[int(parts[1])] = b.get("ns_per_sample")
    elif name.startswith("writeFiles/"):
        numbers = [int(p) for p in parts[1:] if p.isdigit()]   # files, mode, bits (the name goes on with its options)
        files[tuple(numbers[:3])] = b["real_time"]
    elif name.startswith("parseReferences/"):
        ixml[int(parts[1])] = (b["real_time"], b.get("ns_per_reference"))

if callback:
    lines += ["## Audio callback", "",
              "Nanoseconds per channel-sample of the recorder's audio callback, blocks handed over at the device's pace "
              "(the benchmark sleeps between blocks, as a real device's thread does, so each block starts cold): idle "
              "and during a take once the five-second rings have wrapped (steady), with every input's level followed "
              "(the window) and with nobody watching the levels (record, and serve with no page open: the peak and "
              "the clips only), and in a take's first seconds; beside a plain memcpy of the same data. Targets: at most "
              "1 ns from 8 channels up and 0.5 ns at 256, idle and during a take.", "",
              "| channels | block | idle | take, steady | take, first seconds | idle, unwatched | take, unwatched | memcpy floor |",
              "|---|---|---|---|---|---|---|---|"]
    for ch in (2, 8, 64, 256):
        for block in (256, 1024):
            idle, steady, fresh, idle_u, steady_u = (callback.get((ch, block, phase)) for phase in (0, 1, 2, 4, 5))
            lines.append(f"| {ch} | {block} | {fmt(idle)} | {fmt(steady)} | {fmt(fresh)} | {fmt(idle_u)} | {fmt(steady_u)} | "
                         f"{fmt(floor.get((ch, block)))} |")

if levels:
    lines += ["", "## Level follower alone", "",
              "Nanoseconds per channel-sample of the level follower over a 1024-sample block already in the cache: "
              "one channel at a time (as first built), four channels side by side, and eight (AVX).", "",
              "| channels | one at a time | four lanes | eight lanes |", "|---|---|---|---|"]
    for ch in (2, 8, 64, 256):
        lines.append(f"| {ch} | {fmt(levels.get((ch, 1)))} | {fmt(levels.get((ch, 4)))} | {fmt(levels.get((ch, 8)))} |")

if subnormal:
    lines += ["", "## After an input falls silent", "",
              "Nanoseconds per channel-sample, 256-sample blocks of silence. The level follower alone on levels that "
              "have sunk into subnormal numbers, as the callback used to leave an input that fell silent (about 19 s "
              "after it did), with the processor's flush of subnormals off and on (the callback now turns it on, and "
              "sets a level below the meters' floor to exactly nought); and the whole callback 25 s after the signal "
              "stopped.", "",
              "| channels | follower on subnormals, flush off | flush on | callback 25 s after the signal |", "|---|---|---|---|"]
    for ch in (64, 256):
        lines.append(f"| {ch} | {fmt(subnormal.get((ch, 0)))} | {fmt(subnormal.get((ch, 1)))} | {fmt(callback.get((ch, 256, 3)))} |")

if convert:
    lines += ["", "## Floats to the file's 24-bit PCM", "",
              "Nanoseconds per sample on the disk thread, a quarter second of one channel already in the cache: the "
              "track file writer's one vectorised pass, beside the framework's WAV writer fed the same floats (floats "
              "to 32-bit integers, then those narrowed to 24 bits). The bytes are the same (the writer's tests compare "
              "whole files).", "",
              "| one pass | the framework's two | a 32-bit float file's copy (big-endian machines only) |", "|---|---|---|",
              f"| {fmt(convert.get(0))} | {fmt(convert.get(1))} | {fmt(convert.get(2))} |"]

if ixml:
    lines += ["", "## Reading an iXML chunk full of references", "",
              "Milliseconds to read the fields of an iXML document holding N references (\"&amp;\"), as a take's file is "
              "read when its folder is listed or lined up, and nanoseconds per reference: the same at every size, the "
              "check of the references walking the text once (12,000 fill most of the 64 KiB chunk the reader takes).", "",
              "| references | ms | ns per reference |", "|---|---|---|"]
    for count in sorted(ixml):
        ms, per = ixml[count]
        lines.append(f"| {count} | {fmt(ms)} | {fmt(per)} |")

if files:
    lines += ["", "## Crash protection on the writer thread", "",
              "Milliseconds to write 10 s of 48 kHz audio into each of N files, 24-bit PCM and 32-bit float (a third "
              "more bytes, written as the floats are): plain, with the WAV header rewritten every 0.5 s, and with "
              "every file also synced to the disk at each rewrite (four times as often as the recorder does).", "",
              "| files | bits | plain | header rewrites | rewrites + syncs |", "|---|---|---|---|---|"]
    for n in (64, 128):
        for bits in (24, 32):
            row = [files.get((n, m, bits)) for m in (0, 1, 2)]
            lines.append(f"| {n} | {bits} | " + " | ".join(fmt(v, 0) for v in row) + " |")

# -- real time ----------------------------------------------------------------------------------
cases = rt.get("cases", {})
settings = rt.get("settings", {})
targets = []
if cases:
    lines += ["", "## Side by side on a JACK server", "",
              f"A JACK server (dummy back-end, realtime scheduling, synchronous mode) and our tone client feed each "
              f"recorder in turn, 24-bit files, {settings.get('runs')} runs of {fmt(settings.get('seconds'), 0)}-second "
              "takes each; median (smallest–largest). CPU is user + system seconds per recorded second, from /proc "
              "(the recorder: from Record until its files are closed; the peers: their whole run). The recorder's "
              "marginal CPU is that minus its CPU while idle with the same channels metering. Xruns are those jackd "
              "logged during the take. Stop to closed: from the click on Stop (the peers: from SIGINT) until no file "
              "of the take is open. Complete: every channel holds the tone with no sample lost, repeated or "
              "changed, after the silence before a client's ports are connected. Bit-exact: every sample is the "
              "exact 24-bit value of the input; libsndfile, which both peers use, scales by 2^23 − 1 and so writes "
              "some negative samples one step high (complete, not bit-exact).", ""]
    for key, recorders in cases.items():
        lines += [f"### {key}", "",
                  "| recorder | whole machine s/s | CPU s/s | steady CPU s/s | marginal CPU s/s | peak RSS MB | xruns | overflows | stop to closed s | complete | bit-exact | equal lengths |",
                  "|---|---|---|---|---|---|---|---|---|---|---|---|"]
        for name, r in recorders.items():
            def yes(v):
                return "-" if v is None else ("yes" if v else "no")
            lines.append(f"| {name} | {spread(r.get('machine_per_s'), 3)} | {spread(r['cpu_per_s'], 3)} | "
                         f"{spread(r['steady_cpu_per_s'], 3) if r.get('steady_cpu_per_s') else '-'} | "
                         f"{spread(r['marginal_cpu_per_s'], 3) if name == 'ours' else '-'} | "
                         f"{spread(r['peak_rss_mb'], 0)} | {spread(r['xruns'], 0)} | {spread(r['overflows'], 0)} | "
                         f"{spread(r['stop_to_closed'], 2)} | {yes(r['complete'])} | "
                         f"{yes(r['exact']) if name != 'floor' else '-'} | {yes(r['equal']) if name != 'floor' else '-'} |")
        lines.append("")
        ours, headless, floor = recorders.get("ours"), recorders.get("ours headless"), recorders.get("floor")
        peers = {n: recorders[n] for n in ("jack-record", "jack_capture") if n in recorders}

        def median(r, figure):
            return (r.get(figure) or {}).get("median") if r else None

        best_steady = min((median(r, "steady_cpu_per_s") for r in peers.values() if median(r, "steady_cpu_per_s") is not None), default=None)
        if headless and best_steady is not None and median(headless, "steady_cpu_per_s") is not None:
            h = median(headless, "steady_cpu_per_s")
            targets.append((f"{key}: headless, process CPU in a take's steady part at most 0.8 × the better peer's",
                            f"{h:.3f} vs 0.8 × {best_steady:.3f} ({h / best_steady:.2f} ×)", h <= 0.8 * best_steady))
        peer_machines = [median(r, "machine_per_s") for r in peers.values() if median(r, "machine_per_s") is not None]
        if headless and peer_machines and median(headless, "machine_per_s") is not None:
            h = median(headless, "machine_per_s")
            targets.append((f"{key}: headless, whole machine below both peers",
                            f"{h:.3f} vs {', '.join(f'{m:.3f}' for m in peer_machines)}", h < min(peer_machines)))
        if ours and peers and median(ours, "cpu_per_s") is not None and ours.get("idle_cpu") is not None:
            best_cpu = min(median(r, "cpu_per_s") for r in peers.values())
            idle = median(ours, "idle_cpu")
            w = median(ours, "cpu_per_s")
            targets.append((f"{key}: with the window, process CPU at most 0.8 × the better peer's plus the idle window's",
                            f"{w:.3f} vs 0.8 × {best_cpu:.3f} + {idle:.3f}", w <= 0.8 * best_cpu + idle))
        for name, r in (("headless", headless), ("with the window", ours)):
            if r and floor and median(r, "machine_per_s") is not None and median(floor, "machine_per_s"):
                m, f = median(r, "machine_per_s"), median(floor, "machine_per_s")
                targets.append((f"{key}: {name}, whole machine during a take at most 1.5 × the floor's",
                                f"{m:.3f} vs 1.5 × {f:.3f}", m <= 1.5 * f))
        if ours and key.startswith("128ch/192000"):
            targets.append((f"{key}: zero xruns and zero overflows",
                            f"xruns at most {ours['xruns']['max']:.0f}, overflows at most {ours['overflows']['max']:.0f}",
                            ours["xruns"]["max"] == 0 and ours["overflows"]["max"] == 0))

base = rt.get("baseline", {})
if base:
    lines += ["## The machine's own xruns", "",
              "The same server and tone client with no recorder at all, while a plain writer puts the same number "
              "of bytes a second on the same disk as a recorder of that case would. Xruns logged by jackd:", "",
              "| case | runs | xruns per run |", "|---|---|---|"]
    for key, b in base.items():
        lines.append(f"| {key} | {len(b['runs'])} | {', '.join(str(r['xruns']) for r in b['runs'])} |")
    lines.append("")
    for i, (t, m, ok) in enumerate(targets):
        if t.endswith("zero xruns and zero overflows"):
            key = t.split(":")[0]
            ours = cases[key]["ours"]
            machine = base.get(key, {}).get("xruns")
            if machine:
                caused = ours["xruns"]["median"] <= machine["max"] and ours["overflows"]["max"] == 0
                targets[i] = (f"{key}: zero xruns caused and zero overflows",
                              f"recorder's runs {', '.join(str(r['xruns']) for r in ours['runs'])} xruns; with no recorder "
                              f"{', '.join(str(r['xruns']) for r in base[key]['runs'])}; overflows {ours['overflows']['max']:.0f}",
                              caused)

ceiling = rt.get("ceiling", {})
if ceiling:
    lines += ["## Channel ceiling at 96 kHz", "",
              f"Channels stepped 16, 32, 64, 128, 256, 512 ({fmt(settings.get('ceiling_seconds'), 0)}-second takes, "
              "period 1024) until the first overflow or file that lost a sample. The machine logs xruns at these "
              "rates with no recorder at all (above), so xruns are listed beside each step (in brackets) rather than "
              "ending the climb.", "",
              "| recorder | steps (channels: clean? [xruns]) | ceiling |", "|---|---|---|"]
    for name, c in ceiling.items():
        steps = ", ".join(f"{s['channels']}: {'yes' if s['clean'] else 'no'} [{s['xruns']}]" for s in c["steps"])
        top = f"{c['ceiling']}" + (" or more" if c.get("beyond_last_step") else "")
        lines.append(f"| {name} | {steps} | {top} |")
    peers = [c["ceiling"] for n, c in ceiling.items() if n != "ours"]
    if "ours" in ceiling and peers:
        best = max(peers)
        ours_c = ceiling["ours"]
        capped = ours_c.get("beyond_last_step") and any(c.get("beyond_last_step") for n, c in ceiling.items() if n != "ours")
        targets.append(("channel ceiling at 96 kHz at least twice the best peer's",
                        f"{ours_c['ceiling']} vs 2 × {best}" + (" (all pass the last step)" if capped else ""),
                        None if capped else ours_c["ceiling"] >= 2 * best))
    lines.append("")

capture = rt.get("capture_ceiling", {})
if capture:
    lines += ["## Channel ceiling on the server's own capture ports", "",
              "The dummy server's capture ports (`jackd -d dummy -C N`, 96 kHz, period 1024) cost nothing to produce, "
              "so the source sets no limit. Each recorder climbs 256, 512, 1024, 2048 channels (takes of a few seconds, "
              "fewer at the top so each step writes at most about 4 GB) until an overflow, unequal file lengths or a take "
              "shorter than asked; ours runs headless. Whole machine: all CPUs' busy seconds per second of the step.", "",
              "| recorder | steps (channels: clean? [machine s/s]) | ceiling |", "|---|---|---|"]
    for name, c in capture.items():
        steps = ", ".join(f"{st['channels']}: server failed" if st.get("server_failed")
                          else f"{st['channels']}: {'yes' if st['clean'] else 'no'} [{st['machine_per_s']:.2f}]" for st in c["steps"])
        lines.append(f"| {name} | {steps} | {c['ceiling']}{' (the server stopped the climb)' if c.get('server_limit') else ''} |")
    lines.append("")
    if "ours" in capture:
        peers = [c["ceiling"] for n, c in capture.items() if n != "ours"]
        top = capture["ours"]["ceiling"]
        all_top = all(p == top for p in peers) and all(c.get("server_limit") for c in capture.values())
        targets.append(("channel ceiling at 96 kHz above both peers'", f"{top} vs {', '.join(str(p) for p in peers)}"
                        + (" (all reach the last step the server could give)" if all_top else ""),
                        None if all_top else all(top > p for p in peers)))

own = json.load(open(own_ceiling_path)) if own_ceiling_path and os.path.exists(own_ceiling_path) else None
if own and own.get("steps"):
    mb = 1.0e6
    lines += ["## Channel ceiling on a source of our own", "",
              f"No server can offer the capture ports (jackd's dummy driver aborts at about 1000), so the benchmark "
              f"`channel_ceiling` drives the engine itself: a device thread of its own calls the recorder's callback "
              f"every {own['block']} frames at {own['rate'] / 1000:.0f} kHz, sleeping to each block's deadline on a "
              "steady clock as a sound card's thread does, every channel carrying a ramp of its own exact in 24 bits. "
              f"Each step records 24-bit files (takes of {own['steps'][0]['seconds']:.0f} s, fewer at the top so a step "
              f"writes at most about {own['step_bytes'] / 1e9:.0f} GB, and never fewer than twice the rings' "
              f"{own['ring_seconds']:.0f} s), then reads every file back and checks every sample: clean means no "
              "sample lost, repeated or changed, equal lengths, no overflow, and the disk kept up (under a fifth of the "
              "rings left to write at the stop, else a longer take would overflow). CPU is the process's user + system "
              "seconds per recorded second, take start to files closed; \"engine\" leaves out the device thread's "
              "own making of the signal (its callback time stays in). The disk thread is the engine's \"Take Writer\". "
              "Callback: its time per block measured around the call, median and slowest, beside the block's period. "
              "dd: the same number of bytes written by `dd conv=fdatasync` to the same folder, beside the rate the take "
              "asks.", "",
              "| channels | s | clean? | CPU s/s | engine s/s | disk thread s/s | callback median / max ms (period) | "
              "peak RSS MB | writes MB/s | dd MB/s |",
              "|---|---|---|---|---|---|---|---|---|---|"]
    for st in own["steps"]:
        clean = "yes" if st["clean"] else f"**no**: {st['fault']}"
        lines.append(f"| {st['channels']} | {st['seconds']:.0f} | {clean} | {fmt(st['cpu_per_s'], 3)} | "
                     f"{fmt(st['engine_cpu_per_s'], 3)} | {fmt(st['disk_thread_per_s'], 3)} | "
                     f"{fmt(st['callback_median_ms'])} / {fmt(st['callback_max_ms'])} ({fmt(st['period_ms'])}) | "
                     f"{st['peak_rss_kb'] / 1024:.0f} | {st['write_bytes_per_s'] / mb:.0f} | "
                     f"{st['dd_bytes_per_s'] / mb:.0f} |")
    lines.append("")
    top = own["steps"][-1]
    nxt = [n for n in own.get("next_limits", []) if n["channels"] == 2 * top["channels"]]
    if own.get("stopped_by"):
        lines.append(f"Ceiling: {own['ceiling']} channels; the climb stopped at {top['channels']}: {own['stopped_by']}.")
    else:
        lines.append(f"Ceiling: {own['ceiling']} channels or more (every step clean).")
    if nxt and nxt[0]["limits"]:
        first = nxt[0]["limits"][0]
        rest = "; ".join(f"{lim['name']} {lim['headroom']:.1f}×" for lim in nxt[0]["limits"][1:])
        lines.append(f"For {nxt[0]['channels']} channels the tightest is {first['name']}, which has "
                     f"{first['headroom']:.2f} times what they need ({first['detail']}); then {rest}.")
    lines.append("")

    clean_2048 = [st for st in own["steps"] if st["channels"] >= 2048 and st["clean"]]
    targets.append(("2048 channels at 48 kHz recorded with every sample (a source of our own)",
                    f"ceiling {own['ceiling']} channels" + (f"; stopped at {top['channels']}: {own['stopped_by']}" if own.get("stopped_by") else ""),
                    bool(clean_2048)))
    flat_points = (own.get("flat") or {}).get("rss_over_time") or []
    if len(flat_points) >= 2:
        moved = flat_points[-1]["take_kb_per_channel"] - flat_points[0]["take_kb_per_channel"]
        targets.append(("the memory of a take flat over its length",
                        f"{moved:+.1f} kB per channel over {own['flat']['seconds']:.0f} s ({own['flat']['channels']} channels)",
                        abs(moved) < 0.01 * max(1.0, flat_points[0]["take_kb_per_channel"])))

    flat = own.get("flat")
    lines += ["## Memory of a take", "",
              "RSS with the take running (the most seen, read every quarter of a second once it runs) less RSS before "
              "it started (the device running, its meters following), per channel. In theory each channel takes its "
              f"ring ({own['ring_seconds']:.0f} s of floats) and its file's 8 KiB stream buffer, and the take two buffers "
              "of a ring's size it shares among its channels (converted samples, a chunk of silence).", "",
              "| channels | take s | ring kB | theory kB | measured kB | take MB in all |", "|---|---|---|---|---|---|"]
    for st in own["steps"] + ([flat] if flat else []):
        lines.append(f"| {st['channels']} | {st['seconds']:.0f} | {st['ring_kb_per_channel']:.1f} | "
                     f"{st['theoretical_kb_per_channel']:.1f} | {st['take_kb_per_channel']:.1f} | "
                     f"{(st['rss_take_kb'] - st['rss_before_kb']) / 1024:.0f} |")
    if flat and flat.get("rss_over_time"):
        lines += ["", f"Over time: {flat['channels']} channels for {flat['seconds']:.0f} s "
                  f"({'clean' if flat['clean'] else 'not clean: ' + flat['fault']}), read every 10 s.", "",
                  "| s into the take | RSS MB | take kB per channel |", "|---|---|---|"]
        for point in flat["rss_over_time"]:
            lines.append(f"| {point['t']:.0f} | {point['rss_kb'] / 1024:.1f} | {point['take_kb_per_channel']:.1f} |")
        per = [point["take_kb_per_channel"] for point in flat["rss_over_time"]]
        lines += ["", f"From the first reading to the last the take's memory moved by {per[-1] - per[0]:+.1f} kB per "
                  f"channel ({(per[-1] - per[0]) * flat['channels']:+.0f} kB in all)."]
    lines.append("")

launch = rt.get("launch")
if launch:
    phases = [p for p in ("main", "initialise", "look-and-feel", "window", "mapped", "devices", "strip")
              if p in launch["median_s"]]
    lines += ["## Launch", "",
              f"From exec to each phase of the start, median of {len(launch['runs'])} warm launches (Release, Xvfb, "
              "the tone client saved as the device). The app prints the phases when BRIVEL_TRACE_START is set; "
              "\"mapped\" is the window as xdotool first finds it. The device list and the device open run on a "
              "thread of their own: the window shows first and the strip fills in once the device is open.", "",
              "| phase | what has happened | ms from exec (median) | runs |", "|---|---|---|---|"]
    meaning = {"main": "the program's main() reached", "initialise": "the framework up, X connected",
               "look-and-feel": "embedded typeface made, the default look set", "window": "the window built and shown",
               "mapped": "the window seen on the display", "devices": "device types scanned, the list filled",
               "strip": "the saved device open, the channel strip built"}
    for p in phases:
        lines.append(f"| {p} | {meaning[p]} | {launch['median_s'][p] * 1000:.0f} | "
                     f"{', '.join(f'{r[p] * 1000:.0f}' for r in launch['runs'] if p in r)} |")
    lines.append("")
    targets.append(("launch: the window mapped in under 150 ms (warm, median)",
                    f"{launch['median_s']['mapped'] * 1000:.0f} ms", launch["median_s"]["mapped"] < 0.15))
    if "strip" in launch["median_s"]:
        targets.append(("launch: the saved JACK device's strip in under 200 ms (warm, median)",
                        f"{launch['median_s']['strip'] * 1000:.0f} ms", launch["median_s"]["strip"] < 0.2))

app = rt.get("app")
if app:
    spans = app.get("spans", {})
    gaps = app.get("gaps", {})
    lines += ["## The app at rest", "",
              f"Spans of {fmt(app['idle_seconds'], 0)} s under Xvfb, Release: the recorder idle with its window open and "
              "8 channels metering the steady test signal with the pointer elsewhere on the screen, the same with the pointer resting "
              "on the window, metering a signal whose level sweeps between -30 and 0 dB every 4 s (every meter repaints on "
              "every refresh, as with music or speech), with the tone client playing digital silence (the device runs, the meters stay dark), "
              "and with no tone client (no input to open: the window alone), each span measured "
              "on the recorder and, over the same span, on a bare JUCE window of the same size with nothing but a "
              "1 ms timer that runs beside it the whole time. Medians of the spans; \"above the bare window\" is the "
              "median of each span's difference.", "",
              "| figure | median | spans |", "|---|---|---|"]
    # Each row's median is that of the spans it lists.
    rows = [("idle CPU, 8 channels metering", spans, "app"),
            ("idle CPU, 8 channels metering, pointer resting on the window", spans, "app, pointer on it"),
            ("idle CPU, 8 channels metering a moving signal", spans, "app, moving input"),
            ("idle CPU, 8 channels, silent input (device running, meters dark)", spans, "app, silent input"),
            ("idle CPU, no input to open (the window alone)", spans, "app silent"),
            ("bare 1 ms timer window", spans, "bare timer"),
            ("metering, above the bare window", gaps, "app"),
            ("metering, pointer on the window, above the bare window", gaps, "app, pointer on it"),
            ("moving signal, above the bare window", gaps, "app, moving input"),
            ("silent input, above the bare window", gaps, "app, silent input"),
            ("no input to open, above the bare window", gaps, "app silent")]
    lines += [f"| {label} | {median_of(values.get(kind)) * 100:.2f} % of one core | "
              f"{', '.join(f'{x * 100:.2f}' for x in values.get(kind, []))} |" for label, values, kind in rows]
    lines += [f"| RSS, 8 channels open | {app['rss_8_mb']:.0f} MB | |",
              f"| RSS, 128 channels open | {app['rss_128_mb']:.0f} MB | |", ""]
    threads = app.get("threads_by_kind", {})
    if threads.get("app"):
        moving, quiet = threads.get("app, moving input", {}), threads.get("app, silent input", {})
        lines += ["The app's threads, metering the steady signal, a moving signal and silent input (median share of one "
                  "core; the JACK client's thread takes the name of the thread that opened the device, \"Devices\"):", "",
                  "| thread | steady signal | moving signal | silent input |", "|---|---|---|---|"]
        lines += [f"| {name} | {share * 100:.2f} | {moving.get(name, float('nan')) * 100:.2f} | {quiet.get(name, float('nan')) * 100:.2f} |"
                  for name, share in threads["app"].items() if share >= 0.0005]
        lines.append("")
    gap = app.get("gap", app["idle_cpu"] - app["bare_timer_cpu"])
    targets.append(("idle CPU, 8 channels metering, at most the bare timer window's plus 0.5 % of one core",
                    f"{gap * 100:.2f} % of one core above the bare window with the pointer elsewhere ({app['idle_cpu'] * 100:.2f} % vs "
                    f"{app['bare_timer_cpu'] * 100:.2f} %); {median_of(gaps.get('app, pointer on it')) * 100:.2f} % with it resting on the window; "
                    f"{median_of(gaps.get('app, moving input')) * 100:.2f} % metering a moving signal",
                    gap <= 0.005))

if callback:
    for label, phases in (("levels followed (the window)", (0, 1)), ("nobody watching the levels (record, serve)", (4, 5))):
        from_eight = [v for (ch, block, phase), v in callback.items() if phase in phases and v is not None and ch >= 8]
        at_256 = [v for (ch, block, phase), v in callback.items() if phase in phases and v is not None and ch == 256]
        if from_eight:
            targets.insert(0, (f"callback, {label}, idle and during a take: at most 1 ns per channel-sample from 8 channels up",
                               f"{fmt(min(from_eight))} to {fmt(max(from_eight))} ns", max(from_eight) <= 1.0))
        if at_256:
            targets.insert(1, (f"callback, {label}, idle and during a take: at most 0.5 ns per channel-sample at 256 channels",
                               f"{fmt(min(at_256))} to {fmt(max(at_256))} ns", max(at_256) <= 0.5))

if targets:
    lines += ["## Targets", "", "| target | measured | |", "|---|---|---|"]
    lines += [f"| {t} | {m} | {met(ok)} |" for t, m, ok in targets]

if remote_path and os.path.exists(remote_path):
    web = json.load(open(remote_path))
    lines += ["", "## The remote page under load", "",
              f"`serve` taking 64 channels at 48 kHz, 24 bit, with no page open and with {web['clients']} pages streaming "
              f"its live figures (20 events a second each) over loopback; {web['runs']} runs of {web['seconds']:.0f} s each, "
              "alternating; medians. Every take bit-exact, no overflow.", "",
              "| pages | recorder CPU % |", "|---|---|",
              f"| 0 | {fmt(web['cpu_percent_no_pages'])} |", f"| {web['clients']} | {fmt(web['cpu_percent_with_pages'])} |", "",
              f"One page costs {fmt(web['cpu_percent_per_page'])} % of a core; the slowest page got "
              f"{fmt(web['events_per_second_min'], 1)} events a second; the memory grew {web['rss_growth_kb']:.0f} kB "
              "between 5 s and the end of a run."]

if takes_path and os.path.exists(takes_path):
    listing = json.load(open(takes_path))
    lines += ["", "## The takes' list", "",
              f"`GET /api/takes` from `serve` on a folder of {listing['takes']} takes of {listing['files_per_take']} "
              "small WAV files each: a header is read once and again only when its file's size or time change.", "",
              "| request | seconds |", "|---|---|",
              f"| cold (the first after `serve` started) | {listing['cold_s']:.3f} |"]
    if listing.get("cold_after_drop_caches_s") is not None:
        lines += [f"| cold, after the kernel's caches were dropped | {listing['cold_after_drop_caches_s']:.3f} |"]
    lines += [f"| warm (median of {len(listing['warm_s'])}) | {listing['warm_median_s']:.3f} |", "",
              f"The answer is {listing['answer_bytes']} bytes."]

if netjack_path and os.path.exists(netjack_path):
    net = json.load(open(netjack_path))
    lines += ["", "## Another machine's inputs over netjack2", "",
              f"8 channels, 48 kHz, 24 bit; {net['runs']} runs of {net['seconds']:.0f} s each, alternating; medians. "
              "Machine A records; machine B (its own network namespace, joined by a veth pair) sends its inputs.", "",
              "| source | recorder CPU % | A's server CPU % (with the netjack2 manager) |", "|---|---|---|"]
    lines += [f"| {source} | {fmt(net[source]['recorder'])} | {fmt(net[source]['server'])} |" for source in ("local", "netjack2")]

notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notes.md")
if os.path.exists(notes):
    lines += ["", open(notes).read().rstrip()]

text = "\n".join(lines) + "\n"
open(out_path, "w").write(text)
print(text)
