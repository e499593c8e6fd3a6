"""A day of unattended service in a few minutes (or an hour: bench/day.sh): `serve` on the JACK rig
at 64 channels and 24 bit while three API clients start and stop takes at random, pages stream on
and off, the tone client's connections are removed and made again, the JACK server is killed and
started again and stalled, and in the last minutes the takes go to a small file system that
fills. Every take a client started is listed and on disk, every file whole and its input bit for
bit where the take's own events don't say otherwise, the API's state follows the files, the
service comes back by itself, and its memory and descriptors stay flat.

BRIVEL_DAY_MINUTES (5) sets the length, BRIVEL_DAY_SEED replays a run's randomness."""

import os
import random
import signal
import subprocess
import sys
import threading
import time
import wave

from rig import Rig, RigError, wait_for
from remote_scenarios import Server, StreamClient
from scenarios import rss_kb
import wavcheck

CHANNELS = 64
RATE = 48000


def numpy_or_debians_python():
    """numpy, from Debian's Python when this one lacks it (as the page's scenario does for Selenium)."""
    try:
        import numpy
        return numpy
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
        raise


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class Log:
    """What happened, when, for the figures and for replaying a failure."""

    def __init__(self):
        self.start = time.monotonic()
        self.lock = threading.Lock()
        self.lines = []

    def __call__(self, text):
        line = f"[{time.monotonic() - self.start:7.1f} s] {text}"
        with self.lock:
            self.lines.append(line)
        print(line, flush=True)


class Day:
    def __init__(self, rig, server, seed, minutes, log):
        self.rig, self.server, self.log = rig, server, log
        self.random = random.Random(seed)
        self.end = time.monotonic() + minutes * 60
        self.fill_from = time.monotonic() + max(minutes * 60 - 90, minutes * 60 * 0.8)
        self.short = minutes < 15
        self.lock = threading.Lock()
        self.started = {}          # take name -> the answer that started it
        self.stopped = {}          # take name -> the files the stop answered with
        self.events = {}           # take name -> timeline events seen in the status
        self.failures = []
        self.counter = 0
        self.restarts = 0
        self.filling = False       # the last minutes: each take on a small file system of its own
        self.mounts = []

    # -- the clients --------------------------------------------------------------------------
    def request(self, method, path, body=None, timeout=30):
        try:
            return self.server.request(method, path, body, timeout=timeout)[:2]
        except OSError as e:   # the server is listening throughout: a refused connection is a fault
            self.fail(f"{method} {path}: {e}")
            return 0, None

    def fail(self, text):
        self.log("FAULT " + text)
        with self.lock:
            self.failures.append(text)

    def next_prefix(self):
        with self.lock:
            self.counter += 1
            n = self.counter
        if self.filling:
            # A file system of 48 MiB where the take's folder will be: 64 channels fill it in seconds.
            prefix = f"Full{n:03d}"
            where = os.path.join(self.server.folder, prefix)
            os.makedirs(where, exist_ok=True)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m", "tmpfs", where]).returncode == 0:
                with self.lock:
                    self.mounts.append(where)
            return prefix
        return f"Day{n:03d}"

    def record(self, who):
        prefix = self.next_prefix()
        status, answer = self.request("POST", "/api/record", {"prefix": prefix})
        if status == 200:
            with self.lock:
                self.started[answer["take"]] = answer
            self.log(f"{who}: started {answer['take']}")
        elif status in (409, 503):
            self.log(f"{who}: record refused ({status}: {answer.get('error') if isinstance(answer, dict) else answer})")
        else:
            self.fail(f"{who}: record answered {status}: {answer}")
        return status

    def stop(self, who):
        status, answer = self.request("POST", "/api/stop", {}, timeout=120)
        if status == 200:
            take = answer.get("take")
            with self.lock:
                self.stopped[take] = answer["files"]
            self.log(f"{who}: stopped {take}")
        elif status != 409:
            self.fail(f"{who}: stop answered {status}: {answer}")
        return status

    def client(self, who):
        low, high = (2, 30) if self.short else (2, 300)
        while time.monotonic() < self.end:
            choice = self.random.random()
            if choice < 0.15:
                # Stop and record at once, as a script or a second tablet does.
                self.stop(who)
                self.record(who)
            else:
                self.record(who)
            time.sleep(min(self.random.uniform(low, high), max(0.0, self.end - time.monotonic())))
            if self.random.random() < 0.8:
                self.stop(who)
            time.sleep(self.random.uniform(0.5, 5))

    # -- the world around it ------------------------------------------------------------------
    def pages(self):
        streams = []
        while time.monotonic() < self.end:
            streams = [s for s in streams if s.is_alive()]
            for s in streams:
                if s.failure:
                    self.fail(f"a page's stream: {s.failure}")
                    s.failure = None
            for _ in range(self.random.randint(0, max(0, 50 - len(streams)))):
                s = StreamClient(self.server.port, self.random.uniform(1, 30))
                s.start()
                streams.append(s)
            time.sleep(self.random.uniform(1, 10))
        for s in streams:
            s.join(timeout=40)

    def connections(self):
        """Every minute (every 20 s in the short form) one of the tone's connections goes for a
        few seconds and comes back."""
        every = 20 if self.short else 60
        while time.monotonic() + every < self.end:
            time.sleep(every)
            n = self.random.randint(1, CHANNELS)
            pair = (f"tone:out_{n}", f"brivel-recorder:in_{n}")
            if subprocess.run(["jack_disconnect", *pair], env=self.rig.env, capture_output=True, timeout=20).returncode == 0:
                self.log(f"unplugged input {n}")
                time.sleep(self.random.uniform(1, 5))
                subprocess.run(["jack_connect", *pair], env=self.rig.env, capture_output=True, timeout=20)
                self.log(f"plugged input {n} back")

    def server_faults(self):
        """The JACK server killed and started again twice, and stalled once, spread over the day."""
        span = self.fill_from - time.monotonic()
        plan = sorted([("kill", span * 0.25), ("stall", span * 0.5), ("kill", span * 0.75)], key=lambda p: p[1])
        begun = time.monotonic()
        for what, at in plan:
            time.sleep(max(0.0, begun + at - time.monotonic()))
            if what == "kill":
                self.log("the JACK server is killed")
                self.rig.kill(self.rig.jackd, signal.SIGKILL)
                if self.rig.tone is not None:
                    self.rig.kill(self.rig.tone, signal.SIGKILL)
                time.sleep(self.random.uniform(2, 8))
                self.rig.start_jack()
                self.rig.start_tone(CHANNELS)
                self.log("the JACK server is back")
                self.restarts += 1
                self.wait_device_back()
            else:
                self.log("the JACK server stalls")
                self.rig.jackd.send_signal(signal.SIGSTOP)
                time.sleep(self.random.uniform(5, 10))
                self.rig.jackd.send_signal(signal.SIGCONT)
                self.log("the JACK server goes on")

    def wait_device_back(self):
        def back():
            status, answer = self.request("GET", "/api/status")
            return status == 200 and answer.get("deviceState", "open") == "open" and answer.get("channels")
        try:
            wait_for("serve to use the device again", back, 60, 0.5)
        except RigError as e:
            self.fail(str(e))

    def fill(self):
        """The last minutes' takes go to small file systems of the day's own, which fill."""
        time.sleep(max(0.0, self.fill_from - time.monotonic()))
        self.filling = True
        self.log("takes go to 48 MiB file systems from now on")

    # -- the checks ---------------------------------------------------------------------------
    def watch(self):
        """Every two seconds: the status against the files. A take the status calls running grows
        on disk; the status's events are kept with their take."""
        sizes = {}
        while time.monotonic() < self.end + 5:
            status, answer = self.request("GET", "/api/status")
            if status == 200 and answer.get("recording") and answer.get("take"):
                # (The status's own figures, not a second request: one snapshot.)
                take = answer["take"]
                known = self.started.get(take, {}).get("number")
                if known is not None and known != answer.get("takeNumber"):
                    self.fail(f"the status calls take {answer.get('takeNumber')} {take}, which was started as take {known}")
                with self.lock:
                    seen = self.events.setdefault(take, [])
                    for e in answer.get("events", []):
                        if e not in seen:
                            seen.append(e)
                folder = os.path.join(self.server.folder, take)
                now = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)) if os.path.isdir(folder) else -1
                if now < 0:
                    self.fail(f"the status says {take} is recording, and it has no folder")
                elif take in sizes and now == sizes[take] and answer.get("deviceState", "open") == "open" \
                        and answer["elapsedSamples"] > RATE * 3 and not answer.get("errors"):
                    self.log(f"note: {take}'s files did not grow in two seconds")
                sizes[take] = now
            time.sleep(1)


def check_take(np, folder, take, files, events):
    """Each file whole (every reader opens it, its header counts what it holds) and the tone bit for
    bit: every sample is the tone at one fixed distance from its position, or silence, and that
    distance changes only where the take reported a gap in its timeline. All channels alike."""
    offsets = {}
    length = None
    for f in files:
        path = os.path.join(folder, take, f["name"])
        frames = wavcheck.tools_accept(path)
        assert frames == f["samples"], f"{path}: {frames} frames, the stop said {f['samples']}"
        assert length in (None, frames), f"{path}: {frames} frames, another file {length}"
        length = frames
        with wave.open(path, "rb") as w:
            raw = w.readframes(w.getnframes())
            width = w.getsampwidth()
        assert width == 3, path
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        values = ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8) >> 16   # sign-extended, then the 16-bit code
        channel = int(f["name"][len(take):-4]) - 1   # prefix + channel number
        nonzero = np.nonzero(values)[0]
        if len(nonzero) == 0:
            offsets[f["name"]] = []
            continue
        tone = ((values[nonzero].astype(np.int64) + 32768 - channel * wavcheck.CHANNEL_STEP) * wavcheck.STEP_INVERSE) % wavcheck.PERIOD
        distance = (tone - nonzero) % wavcheck.PERIOD
        changes = np.nonzero(np.diff(distance))[0]
        offsets[f["name"]] = [int(distance[i + 1]) for i in changes]
    reported = sum(1 for e in events if e.get("kind") not in ("inputDisconnected", "inputReconnected"))
    most = max(len(o) for o in offsets.values())
    assert most <= reported, f"{take}: the tone jumps {most} times, the take reported {reported} gaps: {events}"
    # Channels alike: the same jumps in every file that holds any of the tone.
    assert len({tuple(o) for o in offsets.values() if o}) <= 1, f"{take}: the files jump differently: {offsets}"
    return length, most


def scenario_day(app, tone):
    np = numpy_or_debians_python()
    minutes = float(os.environ.get("BRIVEL_DAY_MINUTES", "5"))
    seed = int(os.environ.get("BRIVEL_DAY_SEED", str(random.randrange(1 << 30))))
    print(f"day: {minutes:g} minutes, seed {seed} (BRIVEL_DAY_SEED={seed} replays it)", flush=True)
    log = Log()
    with Rig(app, tone, ports=CHANNELS, name="day") as rig:
        rig.start_jack()
        rig.start_tone(CHANNELS)
        folder = os.path.join(rig.root, "takes")
        server = Server(rig, folder, "--bits", "24", channels=f"1-{CHANNELS}")
        pid = server.proc.pid
        day = Day(rig, server, seed, minutes, log)
        threads = [threading.Thread(target=day.client, args=(f"client {n}",), daemon=True) for n in (1, 2, 3)]
        threads += [threading.Thread(target=t, daemon=True) for t in (day.pages, day.connections, day.server_faults, day.fill, day.watch)]
        try:
            live(day, server, folder, threads, np, minutes, seed, pid)
        finally:
            for where in day.mounts:
                subprocess.run(["umount", "-l", where])


def live(day, server, folder, threads, np, minutes, seed, pid):
        time.sleep(5)
        first = (rss_kb(pid), open_descriptors(pid))
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=max(1.0, day.end - time.monotonic()) + 400)
        assert not any(t.is_alive() for t in threads), "a part of the day did not end"
        day.stop("the end")
        time.sleep(3)
        last = (rss_kb(pid), open_descriptors(pid))
        assert server.proc.poll() is None, "serve ended by itself"

        status, listed = server.request("GET", "/api/takes")[:2]
        assert status == 200, listed
        on_the_list = {t["name"] for t in listed["takes"]} if isinstance(listed, dict) else {t["name"] for t in listed}
        checked = jumps = 0
        for take in sorted(day.started):
            assert take in on_the_list, f"{take} was started and is not listed"
            files = day.stopped.get(take)
            if files is None:   # stopped by the next record's stop, by another client, or halted
                files = [{"name": n, "samples": wave.open(os.path.join(folder, take, n), "rb").getnframes()}
                         for n in sorted(os.listdir(os.path.join(folder, take)))]
            assert len(files) == CHANNELS, f"{take}: {len(files)} files"
            _, most = check_take(np, folder, take, files, day.events.get(take, []))
            jumps += most
            checked += 1
        assert server.stop() == 0
        assert not day.failures, day.failures[:5]
        print(f"day: {minutes:g} min, seed {seed}: {len(day.started)} takes started and checked bit for bit ({checked}), "
              f"{jumps} reported jumps in the tone, {day.restarts} server restarts come back from, "
              f"RSS {first[0] // 1024} -> {last[0] // 1024} MiB, descriptors {first[1]} -> {last[1]}", flush=True)
        assert last[0] < first[0] * 1.25 + 16 * 1024, "resident memory grew"
        assert last[1] <= first[1] + 4, "descriptors grew"
