"""The recorder against jack-record -s and jack_capture on one JACK dummy server fed by our tone
client, then the channel ceiling, then the app's own idle cost, launch time and memory.
Prints figures and writes them as JSON; bench/report.py turns them into docs/benchmarks.md.

Usage: realtime.py --app PATH --tone PATH --bare PATH --floor PATH --out JSON [--runs N] [--seconds S]
                   [--only app,cases,baseline,ceiling,capture]

Besides each process's own CPU, every case measures the whole machine (all CPUs' busy time from
/proc/stat, take start to files closed and synced, less the same span with the recorder idle),
and a floor: our minimal writer of the same bytes in the same chunks, rewrites and syncs."""

import argparse
import json
import mmap
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import private_shm  # noqa: E402

private_shm.enter("2g")   # see tests/e2e/private_shm.py

from rig import Rig, RigError, wait_for  # noqa: E402
import scenarios  # noqa: E402
import wavcheck  # noqa: E402

PERIOD = wavcheck.PERIOD
CLK = os.sysconf("SC_CLK_TCK")


# -- measuring processes ----------------------------------------------------------------------
def cpu_seconds(pid):
    return scenarios.cpu_seconds(pid)


def steady_cpu(pid, seconds):
    """The process's CPU seconds per second in the steady part of a take: from 5 s after its start
    to 1 s before its end (start-up, device scan and client registration left out), as the figure
    is compared between recorders whose start-ups differ."""
    start = min(5.0, seconds / 4)
    time.sleep(start)
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(max(0.5, seconds - start - 1.0))
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def thread_cpu(pid):
    """CPU seconds of each thread of a process, by thread name (threads of one name summed), to
    the nanosecond (the scheduler's own count, not clock ticks: idle figures are a few hundredths
    of a second per second)."""
    named = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
            ns = int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        if tid == str(pid):
            name = "message thread"
        named[name] = named.get(name, 0.0) + ns / 1e9
    return named


def shares_between(before, after, seconds):
    """Each thread's share of a core between two thread_cpu readings, and the process's."""
    shares = {name: (after[name] - before.get(name, 0.0)) / seconds for name in after}
    return sum(shares.values()), {k: v for k, v in sorted(shares.items(), key=lambda kv: -kv[1]) if v > 0}


def status_kb(pid, key):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith(key + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def open_files_under(pid, folder):
    count = 0
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(folder):
                    count += 1
            except OSError:
                pass
    except OSError:
        pass
    return count


def machine_busy():
    """Busy time of all CPUs (user, nice, system, irq, softirq, steal) in seconds: every process
    and kernel thread, so the writeback a recorder causes counts too."""
    fields = open("/proc/stat").readline().split()[1:]
    user, nice, system, idle, iowait, irq, softirq, steal = (int(v) for v in fields[:8])
    return (user + nice + system + irq + softirq + steal) / CLK


def synced_busy():
    subprocess.run(["sync"], check=False)
    return machine_busy(), time.monotonic()


def idle_machine_rate(seconds):
    """Whole-machine busy seconds per second while the rig runs and no take does."""
    b0, t0 = synced_busy()
    time.sleep(seconds)
    b1, t1 = synced_busy()
    return (b1 - b0) / (t1 - t0)


def xrun_lines(rig):
    return [line for line in rig.log_text("jackd.log").splitlines() if re.search("xrun", line, re.I)]


# -- checking files ---------------------------------------------------------------------------
def juce_24(k):
    return k << 8


def sndfile_24(k):
    """libsndfile's float to 24-bit conversion (scale by 2^23 - 1 in single precision, round to
    nearest): for a negative input it can land one step above the exact value."""
    p = struct.unpack("f", struct.pack("f", (k / 32768.0) * 8388607.0))[0]
    return max(-8388608, min(8388607, round(p)))


def pattern(channel0, model):
    """One period of the tone for a channel, as 24-bit little-endian bytes under a conversion."""
    return b"".join((model(wavcheck.code(i, channel0)) & 0xFFFFFF).to_bytes(3, "little") for i in range(PERIOD))


def data_chunk(path):
    """(offset, length) of the sample data of a RIFF or RF64 file."""
    with open(path, "rb") as f:
        head = f.read(65536)
    size64 = None
    pos = 12
    while pos + 8 <= len(head):
        cid, size = head[pos:pos + 4], struct.unpack("<I", head[pos + 4:pos + 8])[0]
        if cid == b"ds64":
            size64 = struct.unpack("<Q", head[pos + 16:pos + 24])[0]
        if cid == b"data":
            length = size64 if head[:4] == b"RF64" and size == 0xFFFFFFFF else size
            return pos + 8, min(length, os.path.getsize(path) - pos - 8)
        pos += 8 + size + (size & 1)
    raise AssertionError(f"{path}: no data chunk")


def check_channels(path, channels, model):
    """Checks every channel of a 24-bit file (mono or interleaved) against the tone under the
    given conversion: silence at the start is allowed (a client connects its ports after it
    starts), then the tone with no sample lost, repeated or changed. Returns the frame count and
    the largest run of leading silence."""
    offset, length = data_chunk(path)
    stride = 3 * len(channels)
    frames = length // stride
    if frames == 0:
        raise AssertionError(f"{path}: no audio")
    patterns = {c: pattern(c, model) for c in channels}
    lanes = {c: [patterns[c][b::3] * 2 for b in range(3)] for c in channels}
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        # Leading silence and the tone frame each channel starts on.
        start, lead = {}, {}
        for i, c in enumerate(channels):
            f0 = 0
            while f0 < frames and m[offset + f0 * stride + 3 * i: offset + f0 * stride + 3 * i + 3] == b"\0\0\0":
                f0 += 1
            if f0 == frames:
                raise AssertionError(f"{path}: channel {c + 1} is silent")
            first = m[offset + f0 * stride + 3 * i: offset + f0 * stride + 3 * i + 3]
            candidates = [s for s in range(PERIOD) if patterns[c][3 * s:3 * s + 3] == first]
            # The candidate that also matches the next samples.
            def matches(s):
                for j in range(1, min(8, frames - f0)):
                    pos = offset + (f0 + j) * stride + 3 * i
                    want = patterns[c][((s + j) % PERIOD) * 3:((s + j) % PERIOD) * 3 + 3]
                    if m[pos:pos + 3] != want:
                        return False
                return True
            good = [s for s in candidates if matches(s)]
            if not good:
                raise AssertionError(f"{path}: channel {c + 1} does not start with the tone")
            start[c], lead[c] = good[0], f0
        # Everything, a chunk of frames at a time, one byte lane of one channel per slice.
        chunk = max(1, (4 << 20) // stride)
        for f0 in range(0, frames, chunk):
            f1 = min(frames, f0 + chunk)
            block = m[offset + f0 * stride: offset + f1 * stride]
            for i, c in enumerate(channels):
                lo = max(f0, lead[c])
                if lo >= f1:
                    continue   # still in the channel's leading silence
                p = (start[c] + lo - lead[c]) % PERIOD
                for b in range(3):
                    got = block[(lo - f0) * stride + 3 * i + b::stride]
                    want = lanes[c][b]
                    n = f1 - lo
                    pos = 0
                    while pos < n:   # whole periods, so each piece starts at the same place p
                        take = min(n - pos, PERIOD)
                        if got[pos:pos + take] != want[p:p + take]:
                            raise AssertionError(f"{path}: channel {c + 1} differs from the tone near frame {lo + pos}")
                        pos += take
    origins = {(start[c] - lead[c]) % PERIOD for c in channels}
    if len(origins) != 1:
        raise AssertionError(f"{path}: channels do not line up in time")
    return frames, max(lead.values()), origins.pop()


def check_mono_set(paths_by_channel, model):
    """paths_by_channel: {0-based channel: path}. Returns (all complete, equal lengths, frames,
    lead) or raises with the first fault."""
    lengths, leads, origins = {}, {}, set()
    for c, path in paths_by_channel.items():
        lengths[c], leads[c], origin = check_channels(path, [c], model)
        origins.add(origin)
    if len(origins) != 1:
        raise AssertionError("the files do not line up in time (channels swapped or shifted)")
    return len(set(lengths.values())) == 1, max(lengths.values()), max(leads.values())


def verdict(files_check):
    try:
        equal, frames, lead = files_check()
        return {"complete": True, "equal": equal, "frames": frames, "lead": lead, "fault": None}
    except AssertionError as e:
        return {"complete": False, "equal": False, "frames": 0, "lead": 0, "fault": str(e)[:200]}


# -- the three recorders ----------------------------------------------------------------------
def new_rig(args, ports, rate, period, name):
    rig = Rig(args.app, args.tone, ports=ports, rate=rate, period=period, name=name, realtime=True)
    rig.start()
    return rig


def run_ours(args, ports, rate, period, seconds, idle_seconds=10):
    with new_rig(args, ports, rate, period, "ours") as rig:
        scenarios.write_settings(rig, [*scenarios.TONE, ("SRcombo", str(rate)), ("bitsCombo", "24"),
                                       ("prefixTB", "Bench")])
        rig.start_app()
        scenarios.wait_meters(rig, [1], timeout=20)
        rig.click_select_all()
        time.sleep(2)
        pid = rig.app.pid
        c0 = cpu_seconds(pid)
        time.sleep(idle_seconds)
        idle_rate = (cpu_seconds(pid) - c0) / idle_seconds
        idle_rss = status_kb(pid, "VmRSS")

        machine_idle = idle_machine_rate(idle_seconds)
        folder = rig.recordings("Bench")
        x0 = len(xrun_lines(rig))
        c_start = cpu_seconds(pid)
        m_start, t_start = synced_busy()
        rig.click_record()
        started = time.monotonic()
        overflows = 0
        while time.monotonic() - started < seconds:
            time.sleep(min(2.0, max(0.0, seconds - (time.monotonic() - started))))
            if rig.windows("^Disk write error$"):
                overflows = 1
        ox, oy = rig.content_origin()
        rig.xdotool("mousemove", "--sync", str(ox + 162), str(oy + 135))   # Stop
        stopped = time.monotonic()
        rig.xdotool("click", "1")
        wait_for("the files to close", lambda: open_files_under(pid, folder) == 0, 120, 0.01)
        closed = time.monotonic()
        take_cpu = cpu_seconds(pid) - c_start
        m_end, t_end = synced_busy()
        machine = (m_end - m_start) - machine_idle * (t_end - t_start)
        xruns = len(xrun_lines(rig)) - x0
        peak = status_kb(pid, "VmHWM")
        if rig.windows("^Disk write error$"):
            overflows = 1
        files = {c: os.path.join(folder, f"Bench{c + 1:02d}.wav") for c in range(ports)}
        result = verdict(lambda: check_mono_set(files, juce_24))
        exact = result["complete"]
        shutil.rmtree(folder, ignore_errors=True)
    recorded = result["frames"] / rate if result["frames"] else seconds
    return dict(result, recorder="ours", exact=exact, cpu_per_s=take_cpu / recorded,
                marginal_cpu_per_s=take_cpu / recorded - idle_rate, idle_cpu=idle_rate,
                idle_rss_mb=idle_rss / 1024, peak_rss_mb=peak / 1024, xruns=xruns, overflows=overflows,
                stop_to_closed=closed - stopped, recorded=recorded, machine_per_s=machine / recorded)


def run_headless(args, ports, rate, period, seconds):
    """Our recorder from the command line, no window: the same engine and files."""
    with new_rig(args, ports, rate, period, "headless") as rig:
        out = os.path.join(rig.root, "takes")
        env = dict(rig.env)
        env.pop("DISPLAY", None)
        machine_idle = idle_machine_rate(min(seconds, 10))
        x0 = len(xrun_lines(rig))
        m_start, t_start = synced_busy()
        proc = subprocess.Popen([args.app, "record", "--device", "tone", "--bits", "24", "--folder", out, "--prefix", "Bench",
                                 "--seconds", str(seconds)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        steady = steady_cpu(proc.pid, seconds)
        peak_kb = status_kb(proc.pid, "VmHWM")
        _, status, usage = os.wait4(proc.pid, 0)
        m_end, t_end = synced_busy()
        machine = (m_end - m_start) - machine_idle * (t_end - t_start)
        xruns = len(xrun_lines(rig)) - x0
        folder = os.path.join(out, "Bench")
        files = {c: os.path.join(folder, f"Bench{c + 1:02d}.wav") for c in range(ports)}
        result = verdict(lambda: check_mono_set(files, juce_24))
        shutil.rmtree(out, ignore_errors=True)
    cpu = usage.ru_utime + usage.ru_stime
    return dict(result, recorder="ours headless", exact=result["complete"], cpu_per_s=cpu / seconds, steady_cpu_per_s=steady,
                marginal_cpu_per_s=cpu / seconds, idle_cpu=None, idle_rss_mb=None, peak_rss_mb=peak_kb / 1024,
                xruns=xruns, overflows=1 if os.WEXITSTATUS(status) == 5 else 0, stop_to_closed=0.0, recorded=seconds,
                machine_per_s=machine / seconds)


def buffer_frames(rate):
    n = 1
    while n < 5 * rate:
        n *= 2
    return n


def run_peer(args, kind, ports, rate, period, seconds):
    with new_rig(args, ports, rate, period, kind) as rig:
        out = os.path.join(rig.root, "takes")
        os.makedirs(out)
        if kind == "jack-record":
            cmd = ["jack-record", "-s", "-n", str(ports), "-p", "tone:out_%d", "-o", "0",
                   "-f", str(0x10003), "-b", str(buffer_frames(rate)), os.path.join(out, "take%d.wav")]
        else:
            big = ports * rate * 3 * seconds > 3.5e9
            cmd = ["jack_capture", "-dc", "-ns", "-b", "24", "-c", str(ports), "-p", "tone:*", "-B", "5",
                   "-f", "rf64" if big else "wav", os.path.join(out, "take.wav")]
        log_path = os.path.join(rig.root, kind + ".log")
        machine_idle = idle_machine_rate(min(seconds, 10))
        x0 = len(xrun_lines(rig))
        m_start, t_start = synced_busy()
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(cmd, env=rig.env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            steady = steady_cpu(proc.pid, seconds)
            time.sleep(1.0)
            # Read from /proc: wait4's figure counts the pages the child shared with this
            # (large) script between fork and exec.
            peak_kb = status_kb(proc.pid, "VmHWM")
            proc.send_signal(signal.SIGINT)
            stopped = time.monotonic()
            _, status, usage = os.wait4(proc.pid, 0)
            closed = time.monotonic()
            proc.returncode = status
        m_end, t_end = synced_busy()
        machine = (m_end - m_start) - machine_idle * (t_end - t_start)
        xruns = len(xrun_lines(rig)) - x0
        log_text = open(log_path, errors="replace").read()
        overflows = len(re.findall(r"overflow|overrun|buffer full", log_text, re.I))
        if kind == "jack-record":
            files = {c: os.path.join(out, f"take{c}.wav") for c in range(ports)}
            exact = verdict(lambda: check_mono_set(files, juce_24))["complete"]
            result = verdict(lambda: check_mono_set(files, sndfile_24))
        else:
            path = os.path.join(out, "take.wav")
            exact = verdict(lambda: (True,) + check_channels(path, list(range(ports)), juce_24)[:2])["complete"]
            result = verdict(lambda: (True,) + check_channels(path, list(range(ports)), sndfile_24)[:2])
        shutil.rmtree(out, ignore_errors=True)
    recorded = result["frames"] / rate if result["frames"] else seconds
    cpu = usage.ru_utime + usage.ru_stime
    return dict(result, recorder=kind, exact=exact, cpu_per_s=cpu / recorded, marginal_cpu_per_s=cpu / recorded, steady_cpu_per_s=steady,
                idle_cpu=None, idle_rss_mb=None, peak_rss_mb=peak_kb / 1024, xruns=xruns,
                overflows=overflows, stop_to_closed=closed - stopped, recorded=recorded, machine_per_s=machine / recorded)


def run_floor(args, ports, rate, period, seconds):
    """Our minimal writer: the same bytes to the same number of files in quarter-second chunks,
    the same header rewrites and syncs, nothing else; measured as the recorders are."""
    with new_rig(args, ports, rate, period, "floor") as rig:
        out = os.path.join(rig.root, "takes")
        os.makedirs(out)
        machine_idle = idle_machine_rate(min(seconds, 10))
        m_start, t_start = synced_busy()
        proc = subprocess.Popen([args.floor, out, str(ports), str(rate), "3", str(seconds)], env=rig.env)
        time.sleep(max(0.0, seconds - 1.0))
        peak_kb = status_kb(proc.pid, "VmHWM")
        _, status, usage = os.wait4(proc.pid, 0)
        m_end, t_end = synced_busy()
        machine = (m_end - m_start) - machine_idle * (t_end - t_start)
        shutil.rmtree(out, ignore_errors=True)
    cpu = usage.ru_utime + usage.ru_stime
    return dict(recorder="floor", complete=status == 0, exact=None, equal=None, fault=None, frames=None,
                cpu_per_s=cpu / seconds, marginal_cpu_per_s=cpu / seconds, idle_cpu=None, idle_rss_mb=None,
                peak_rss_mb=peak_kb / 1024, xruns=0, overflows=0, stop_to_closed=0.0, recorded=seconds,
                machine_per_s=machine / seconds)


def run_baseline(args, ports, rate, period, seconds):
    """No recorder: the server and the tone client alone, while a plain writer puts the same
    number of bytes a second on the same disk. Its xruns are the machine's own."""
    with new_rig(args, ports, rate, period, "baseline") as rig:
        path = os.path.join(rig.root, "load.bin")
        per_second = ports * rate * 3
        chunk = b"\1" * (1 << 20)
        x0 = len(xrun_lines(rig))
        started = time.monotonic()
        written = 0
        with open(path, "wb") as f:
            while time.monotonic() - started < seconds:
                while written < (time.monotonic() - started) * per_second:
                    f.write(chunk)
                    written += len(chunk)
                time.sleep(0.01)
        xruns = len(xrun_lines(rig)) - x0
        os.remove(path)
    return {"xruns": xruns, "seconds": seconds, "bytes_per_second": per_second}


def baseline(args, results):
    results["baseline"] = {}
    for ports, rate, period in [(64, 48000, 1024), (128, 192000, 2048)]:
        key = f"{ports}ch/{rate}Hz/p{period}"
        runs = [run_baseline(args, ports, rate, period, args.seconds) for _ in range(args.runs)]
        results["baseline"][key] = {"runs": runs, "xruns": summary(runs, "xruns")}
        print(f"{key} no recorder (disk written at the same rate): xruns {[r['xruns'] for r in runs]}", flush=True)
        save(args, results)


RECORDERS = {"ours": run_ours, "jack-record": lambda a, *r: run_peer(a, "jack-record", *r),
             "jack_capture": lambda a, *r: run_peer(a, "jack_capture", *r)}
MEASURED = dict(RECORDERS, **{"ours headless": run_headless, "floor": run_floor})


def summary(runs, key):
    values = [r[key] for r in runs if r.get(key) is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def side_by_side(args, results):
    cases = [(64, 48000, 1024), (128, 192000, 2048)]
    chosen = [name for name in MEASURED if name in args.recorders.split(",")] if args.recorders else list(MEASURED)
    for ports, rate, period in cases:
        if args.cases and str(ports) not in args.cases.split(","):
            continue
        key = f"{ports}ch/{rate}Hz/p{period}"
        results["cases"].setdefault(key, {})
        # Interleaved rounds: each round runs every recorder once, so a slow spell of the machine
        # falls on all of them alike.
        rounds = {name: [] for name in chosen}
        for i in range(args.runs):
            for name in chosen:
                run = MEASURED[name]
                r = run(args, ports, rate, period, args.seconds)
                print(f"{key} {name} run {i + 1}: machine {r['machine_per_s']:.3f} s/s, CPU {r['cpu_per_s']:.3f} s/s, "
                      f"RSS {r['peak_rss_mb']:.0f} MB, "
                      f"xruns {r['xruns']}, overflows {r['overflows']}, stop->closed {r['stop_to_closed']:.2f} s, "
                      f"complete {r['complete']}, exact {r['exact']}, equal {r['equal']} {r['fault'] or ''}", flush=True)
                rounds[name].append(r)
        for name, runs in rounds.items():
            results["cases"][key][name] = {
                "runs": runs,
                **{k: summary(runs, k) for k in ("machine_per_s", "cpu_per_s", "steady_cpu_per_s", "marginal_cpu_per_s", "idle_cpu", "peak_rss_mb",
                                                 "xruns", "overflows", "stop_to_closed")},
                "complete": all(r["complete"] for r in runs), "exact": all(r["exact"] is not False for r in runs),
                "equal": all(r["equal"] is not False for r in runs)}
        save(args, results)


def ceiling(args, results):
    results["ceiling"] = {}
    for name, run in RECORDERS.items():
        steps = []
        for ports in (16, 32, 64, 128, 256, 512):
            r = run(args, ports, 96000, 1024, args.ceiling_seconds)
            # The machine itself logs xruns at these rates with no recorder at all (see the
            # baseline), so a step fails on what a recorder alone decides: an overflow or a file
            # that lost a sample. Xruns are listed beside.
            clean = r["overflows"] == 0 and r["complete"]
            steps.append({"channels": ports, "clean": clean, "xruns": r["xruns"], "overflows": r["overflows"],
                          "complete": r["complete"], "cpu_per_s": r["cpu_per_s"]})
            print(f"ceiling {name} {ports} channels at 96 kHz: {'clean' if clean else 'NOT clean'} "
                  f"(xruns {r['xruns']}, overflows {r['overflows']}, complete {r['complete']}, "
                  f"CPU {r['cpu_per_s']:.3f} s/s) {r['fault'] or ''}", flush=True)
            if not clean:
                break
        clean_steps = [s["channels"] for s in steps if s["clean"]]
        results["ceiling"][name] = {"steps": steps, "ceiling": max(clean_steps) if clean_steps else 0,
                                    "beyond_last_step": all(s["clean"] for s in steps) and len(steps) == 6}
        save(args, results)


def frames_of(path):
    try:
        _, length = data_chunk(path)
        return length // 3
    except Exception:
        return -1


def ceiling_step(args, name, ports, seconds):
    """One step on the dummy server's own capture ports (they cost nothing to produce): does the
    recorder keep every sample of `ports` channels at 96 kHz? File lengths are checked."""
    rate = 96000
    with Rig(args.app, args.tone, ports=ports, rate=rate, period=1024, name="ceil", realtime=True, capture=ports) as rig:
        rig.start_jack()
        out = os.path.join(rig.root, "takes")
        os.makedirs(out)
        env = dict(rig.env)
        env.pop("DISPLAY", None)
        m_start, t_start = synced_busy()
        started = time.monotonic()
        if name == "ours":
            proc = subprocess.run([args.app, "record", "--device", "system", "--bits", "24", "--folder", out,
                                   "--prefix", "C", "--seconds", str(seconds)], env=env, capture_output=True, text=True)
            overflows = 1 if proc.returncode == 5 else 0
            fault = proc.stderr.strip().splitlines()[-1] if proc.returncode != 0 and proc.stderr.strip() else None
            paths = [os.path.join(out, "C", f"C{c:02d}.wav") for c in range(1, ports + 1)]
        else:
            if name == "jack-record":
                cmd = ["jack-record", "-s", "-n", str(ports), "-p", "system:capture_%d", "-o", "1", "-f", str(0x10003),
                       "-b", str(buffer_frames(rate)), os.path.join(out, "take%d.wav")]
            else:
                cmd = ["jack_capture", "-dc", "-ns", "-b", "24", "-c", str(ports), "-p", "system:capture*", "-B", "5",
                       "-f", "rf64", os.path.join(out, "take.wav")]
            with open(os.path.join(rig.root, "peer.log"), "wb") as log:
                proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                time.sleep(seconds)
                proc.send_signal(signal.SIGINT)
                proc.wait(timeout=600)
            log_text = rig.log_text("peer.log")
            overflows = len(re.findall(r"overflow|overrun|buffer full", log_text, re.I))
            fault = None
            paths = ([os.path.join(out, f"take{c}.wav") for c in range(ports)] if name == "jack-record" else None)
        elapsed = time.monotonic() - started
        m_end, t_end = synced_busy()
        if paths is not None:
            lengths = {frames_of(p) for p in paths}
        else:
            _, length = data_chunk(os.path.join(out, "take.wav"))
            lengths = {length // (3 * ports)}
        shutil.rmtree(out, ignore_errors=True)
    # The capture ports carry silence, so a lost sample shows only as an overflow the recorder
    # reports or as files of unequal length; the peers start late (they connect their ports after
    # they start), so a short take is no fault.
    equal = len(lengths) == 1 and min(lengths) > 0
    expected = seconds * rate
    clean = overflows == 0 and equal and (name != "ours" or min(lengths) == expected)
    return {"channels": ports, "clean": clean, "overflows": overflows, "equal": equal, "frames": sorted(lengths)[:3],
            "expected_frames": expected, "machine_per_s": (m_end - m_start) / elapsed, "fault": fault}


def capture_ceiling(args, results):
    results["capture_ceiling"] = {}
    for name in RECORDERS:
        steps = []
        for ports in (256, 512, 1024, 2048):
            seconds = max(3, min(args.ceiling_seconds, int(4e9 / (ports * 96000 * 3))))   # bounded bytes per step
            try:
                step = ceiling_step(args, name, ports, seconds)
            except RigError as e:
                # The server itself may not offer that many capture ports (jackd's dummy driver
                # has crashed at 1024 here): a limit of the source, not of the recorder.
                reason = str(e).strip().splitlines()[-1]
                print(f"capture ceiling {name} {ports} channels: the server did not start ({reason})", flush=True)
                steps.append({"channels": ports, "clean": None, "server_failed": reason})
                break
            steps.append(step)
            print(f"capture ceiling {name} {ports} channels at 96 kHz ({seconds} s): {'clean' if step['clean'] else 'NOT clean'} "
                  f"(overflows {step['overflows']}, equal {step['equal']}, frames {step['frames']} of {step['expected_frames']}, "
                  f"machine {step['machine_per_s']:.2f} s/s) {step['fault'] or ''}", flush=True)
            if not step["clean"]:
                break
        clean_steps = [s["channels"] for s in steps if s["clean"]]
        results["capture_ceiling"][name] = {"steps": steps, "ceiling": max(clean_steps) if clean_steps else 0,
                                            "server_limit": any(s.get("server_failed") for s in steps)}
        save(args, results)


LAUNCH_PHASES = ("main", "initialise", "look-and-feel", "window", "mapped", "devices", "strip")


def launch_phases(rig, runs):
    """Times from exec to each traced phase of the start (the app prints them when
    BRIVEL_TRACE_START is set) and to the window being mapped (seen through xdotool), for
    runs + 1 launches; the first fills the caches and is left out."""
    rig.env["BRIVEL_TRACE_START"] = "1"
    measured = []
    for i in range(runs + 1):
        log = f"launch{i}.log"
        started = time.monotonic()
        app = rig._start([rig.app_path], log)
        wait_for("the main window", lambda: rig.windows("^Brivel Recorder 1.0"), 20, 0.01)
        mapped = time.monotonic()
        wait_for("the channel strip", lambda: "start strip " in rig.log_text(log), 20, 0.01)
        phases = {"mapped": mapped - started}
        for line in rig.log_text(log).splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "start":
                phases[parts[1]] = float(parts[2]) - started
        rig.kill(app)
        wait_for("the window to go", lambda: not rig.windows("^Brivel Recorder 1.0"), 10, 0.05)
        if i > 0:
            measured.append(phases)
    rig.env.pop("BRIVEL_TRACE_START")
    return measured


def launch_figures(args, results):
    with new_rig(args, 8, 48000, 1024, "launch") as rig:
        scenarios.write_settings(rig, [*scenarios.TONE, ("bitsCombo", "24")])
        runs = launch_phases(rig, args.launches)
    medians = {p: statistics.median(r[p] for r in runs) for p in LAUNCH_PHASES if all(p in r for r in runs)}
    results["launch"] = {"runs": runs, "median_s": medians}
    print("launch (median of %d warm runs, ms from exec): " % len(runs)
          + ", ".join(f"{p} {medians[p] * 1000:.0f}" for p in LAUNCH_PHASES if p in medians)
          + "; window mapped " + ", ".join(f"{r['mapped'] * 1000:.0f}" for r in runs)
          + "; strip " + ", ".join(f"{r.get('strip', float('nan')) * 1000:.0f}" for r in runs), flush=True)
    save(args, results)


def app_figures(args, results):
    """The idle window with 8 channels (the steady tone on the meters; a moving signal; silent
    input; no input at all, the kind "app silent") measured over the same spans as the bare window
    with the same 1 ms timer running beside it, so that whatever else the machine does falls on
    both; each thread's share. The pointer rests off both windows (the user is elsewhere), and in
    one case on the recorder's window. The moving signal sweeps its level, so every meter repaints
    on every refresh, as with music or speech; with the steady tone a meter holds still. With the
    tone client playing silence the device runs and the meters stay dark (the JACK client's cost
    without the meters' repaints); with no tone client there are no inputs to open (the window
    alone)."""
    kinds = ("app", "app, pointer on it", "app, moving input", "app, silent input", "app silent")
    signals = {"app, moving input": "moving", "app, silent input": "silent"}
    spans = {**{k: [] for k in kinds}, "bare timer": []}
    gaps = {k: [] for k in kinds}
    threads = {}
    rss8 = 0
    with new_rig(args, 8, 48000, 1024, "app") as rig:
        scenarios.write_settings(rig, [*scenarios.TONE, ("bitsCombo", "24")])
        bare = rig._start([args.bare], "bare.log")
        window = wait_for("the bare window", lambda: (rig.windows("^Bare timer$") or [None])[0], 20)
        rig.xdotool("windowmove", window, "0", "800")   # below the recorder's, mostly off the screen
        for _ in range(args.idle_rounds):
            for kind in kinds:
                if kind in signals:
                    rig.kill(rig.tone)
                    rig.start_tone(signal=signals[kind])
                if kind == "app silent":
                    rig.kill(rig.tone)
                proc = rig.start_app()
                if kind == "app, pointer on it":
                    rig.xdotool("mousemove", "--window", rig.main_window(), "400", "300")
                else:
                    rig.xdotool("mousemove", "1270", "1015")   # right of the bare window, below the recorder's
                if kind in ("app", "app, pointer on it", "app, moving input"):
                    scenarios.wait_meters(rig, [1], timeout=20)
                else:
                    time.sleep(2)   # the strip is in well within that
                time.sleep(3)
                app0, bare0 = thread_cpu(proc.pid), thread_cpu(bare.pid)
                time.sleep(args.idle_seconds)
                app1, bare1 = thread_cpu(proc.pid), thread_cpu(bare.pid)
                total, shares = shares_between(app0, app1, args.idle_seconds)
                bare_total, _ = shares_between(bare0, bare1, args.idle_seconds)
                spans[kind].append(total)
                spans["bare timer"].append(bare_total)
                gaps[kind].append(total - bare_total)
                if kind == "app":
                    rss8 = status_kb(proc.pid, "VmRSS")
                if kind in ("app", "app, moving input", "app, silent input"):
                    for name, share in shares.items():
                        threads.setdefault(kind, {}).setdefault(name, []).append(share)
                rig.kill(proc)
                if kind == "app silent":
                    rig.start_tone()
        rig.kill(bare)
    with new_rig(args, 128, 48000, 1024, "app128") as rig:
        scenarios.write_settings(rig, [*scenarios.TONE, ("bitsCombo", "24")])
        rig.start_app()
        scenarios.wait_meters(rig, [1], timeout=20)
        time.sleep(3)
        rss128 = status_kb(rig.app.pid, "VmRSS")
    medians = {k: statistics.median(v) for k, v in spans.items()}
    gap_medians = {k: statistics.median(v) for k, v in gaps.items()}
    thread_medians = {kind: {k: statistics.median(v + [0.0] * (len(spans[kind]) - len(v))) for k, v in by_name.items()}
                      for kind, by_name in threads.items()}
    results["app"] = {"idle_cpu": medians["app"], "idle_cpu_silent": medians["app silent"],
                      "bare_timer_cpu": medians["bare timer"], "spans": spans, "gaps": gaps,
                      "gap": gap_medians["app"], "gap_silent": gap_medians["app silent"], "threads_by_kind": thread_medians,
                      "rss_8_mb": rss8 / 1024, "rss_128_mb": rss128 / 1024, "idle_seconds": args.idle_seconds}
    print(f"app idle, percent of a core (median of {args.idle_rounds} rounds of {args.idle_seconds:.0f} s, the bare window beside): "
          + "; ".join(f"{k} {v * 100:.2f} ({', '.join(f'{x * 100:.2f}' for x in spans[k])})" for k, v in medians.items())
          + "\n  above the bare window in the same span: "
          + "; ".join(f"{k} {v * 100:.2f} ({', '.join(f'{x * 100:.2f}' for x in gaps[k])})" for k, v in gap_medians.items())
          + "".join(f"\n  {kind} by thread: " + ", ".join(f"{k} {v * 100:.2f}" for k, v in by_name.items() if v >= 0.0005)
                    for kind, by_name in thread_medians.items())
          + f"\n  RSS {rss8 / 1024:.0f} MB at 8 channels, {rss128 / 1024:.0f} MB at 128", flush=True)
    save(args, results)


def save(args, results):
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--tone", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--ceiling-seconds", type=float, default=20)
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--launches", type=int, default=10)
    parser.add_argument("--idle-rounds", type=int, default=3)
    parser.add_argument("--only", default="launch,app,cases,baseline,ceiling,capture")
    parser.add_argument("--recorders", default="", help="with cases: only these, e.g. 'ours,ours headless'")
    parser.add_argument("--cases", default="", help="with cases: only these channel counts, e.g. 64")
    args = parser.parse_args()
    parts = args.only.split(",")
    results = {"cases": {}, "settings": {"runs": args.runs, "seconds": args.seconds,
                                         "ceiling_seconds": args.ceiling_seconds, "realtime_jackd": True}}
    if os.path.exists(args.out):
        previous = json.load(open(args.out))
        # The settings describe the side-by-side cases: keep the earlier ones when those were not run.
        results.update({k: v for k, v in previous.items() if k != "settings" or "cases" not in parts})
    try:
        if "launch" in parts:
            launch_figures(args, results)
        if "app" in parts:
            app_figures(args, results)
        if "cases" in parts:
            if not args.recorders and not args.cases:
                results["cases"] = {}
            side_by_side(args, results)
        if "baseline" in parts:
            baseline(args, results)
        if "ceiling" in parts:
            ceiling(args, results)
        if "capture" in parts:
            capture_ceiling(args, results)
    except RigError as e:
        print(f"realtime benchmark stopped: {e}")
        save(args, results)
        sys.exit(1)
    save(args, results)


if __name__ == "__main__":
    main()
