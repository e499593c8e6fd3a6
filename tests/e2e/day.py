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
import threading
import time
import wave

from rig import Rig, RigError, debians_python_for, wait_for
from remote_scenarios import Server, StreamClient
from scenarios import rss_kb
import wavcheck

CHANNELS = 64
RATE = 48000


def folder_bytes(folder):
    try:
        return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
    except OSError:
        return 0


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
        self.seed = seed
        self.randoms = {}          # each part of the day draws from its own, seeded from the day's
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
        self.require_mounts = os.environ.get("BRIVEL_REQUIRE_DISK_FAULTS") == "1"
        self.stalls_told = 0
        self.hold = threading.Event()   # set while the clients keep their hands off (the stall)
        self.losses_seen = 0

    def random_for(self, part):
        """The randomness of one part of the day (a client, the pages...), the same for a seed."""
        with self.lock:
            if part not in self.randoms:
                self.randoms[part] = random.Random(f"{self.seed}/{part}")
            return self.randoms[part]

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
            elif self.require_mounts:
                self.fail(f"no small file system could be mounted at {where}")
            return prefix
        return f"Day{n:03d}"

    def record(self, who):
        prefix = self.next_prefix()
        status, answer = self.request("POST", "/api/record", {"prefix": prefix})
        if status == 200:
            with self.lock:
                self.started[answer["take"]] = answer
            self.log(f"{who}: started {answer['take']}")
        elif status == 409 or (status == 503 and "device is lost" in str(answer)):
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

    def wait_for_turn(self):
        while self.hold.is_set() and time.monotonic() < self.end:
            time.sleep(0.2)

    def client(self, who):
        draw = self.random_for(who)
        low, high = (2, 30) if self.short else (2, 300)
        while time.monotonic() < self.end:
            self.wait_for_turn()
            if draw.random() < 0.25:
                # Stop and Record at once, as a second tablet does: the Record goes out while the
                # Stop's files are still being closed.
                stopping = threading.Thread(target=self.stop, args=(f"{who} (with a record)",))
                stopping.start()
                time.sleep(draw.uniform(0, 0.05))
                self.record(who)
                stopping.join(timeout=150)
            else:
                self.record(who)
            time.sleep(min(draw.uniform(low, high), max(0.0, self.end - time.monotonic())))
            self.wait_for_turn()
            if draw.random() < 0.8:
                self.stop(who)
            time.sleep(draw.uniform(0.5, 5))

    # -- the world around it ------------------------------------------------------------------
    def pages(self):
        draw = self.random_for("pages")
        streams = []
        while time.monotonic() < self.end:
            streams = [s for s in streams if s.is_alive()]
            for s in streams:
                if s.failure:
                    self.fail(f"a page's stream: {s.failure}")
                    s.failure = None
            for _ in range(draw.randint(0, max(0, 50 - len(streams)))):
                s = StreamClient(self.server.port, draw.uniform(1, 30))
                s.start()
                streams.append(s)
            time.sleep(draw.uniform(1, 10))
        for s in streams:
            s.join(timeout=40)

    def connections(self):
        """Every minute (every 20 s in the short form) one of the tone's connections goes for a
        few seconds and comes back."""
        draw = self.random_for("connections")
        every = 20 if self.short else 60
        while time.monotonic() + every < self.end:
            time.sleep(every)
            n = draw.randint(1, CHANNELS)
            pair = (f"tone:out_{n}", f"brivel-recorder:in_{n}")
            if subprocess.run(["jack_disconnect", *pair], env=self.rig.env, capture_output=True, timeout=20).returncode == 0:
                self.log(f"unplugged input {n}")
                time.sleep(draw.uniform(1, 5))
                subprocess.run(["jack_connect", *pair], env=self.rig.env, capture_output=True, timeout=20)
                self.log(f"plugged input {n} back")

    def server_faults(self):
        """The JACK server killed and started again twice, and stalled once, spread over the day.
        Run on the scenario's main thread, so that the servers it starts die with the scenario."""
        draw = self.random_for("server")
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
                self.wait_device_state("lost", 30)
                time.sleep(draw.uniform(2, 8))
                killed_at = len(self.started)
                self.rig.start_jack()
                self.rig.start_tone(CHANNELS)
                self.log("the JACK server is back")
                self.restarts += 1
                self.wait_device_state("open", 60)
                # Back means recording again: a take started after the restart, the clients' or ours.
                try:
                    wait_for("a take after the restart", lambda: len(self.started) > killed_at or self.record("the restart's check") == 200
                             or None, 60, 2)
                except RigError as e:
                    self.fail(str(e))
            else:
                # The stall comes during a take the clients leave alone meanwhile (theirs, or ours),
                # so that its stall and its end are told to one take.
                self.hold.set()
                time.sleep(2)   # what the clients sent is answered
                if not self.request("GET", "/api/status")[1].get("recording"):
                    self.record("the stall's take")
                self.log("the JACK server stalls")
                self.rig.jackd.send_signal(signal.SIGSTOP)
                resumes = time.monotonic() + draw.uniform(5, 10)
                while time.monotonic() < resumes:
                    status, answer = self.request("GET", "/api/status")
                    if status == 200 and answer.get("take"):
                        self.note_events(answer)
                    time.sleep(0.5)
                self.rig.jackd.send_signal(signal.SIGCONT)
                self.log("the JACK server goes on")
                time.sleep(2)
                status, answer = self.request("GET", "/api/status")
                if status == 200 and answer.get("take"):
                    self.note_events(answer)
                self.hold.clear()

    def note_events(self, answer):
        """The events the status gives for its running take, kept with that take."""
        with self.lock:
            seen = self.events.setdefault(answer.get("take") or "", [])
            for e in answer.get("events", []):
                if e not in seen:
                    seen.append(e)
                    if e.get("kind") == "stall":
                        self.stalls_told += 1

    def wait_device_state(self, state, seconds):
        def reached():
            status, answer = self.request("GET", "/api/status")
            return status == 200 and answer.get("deviceState") == state
        try:
            wait_for(f"serve to say its device is {state}", reached, seconds, 0.5)
            if state == "lost":
                self.losses_seen += 1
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
        quiet_before = None   # the newest takes' bytes when the status last said nothing runs
        while time.monotonic() < self.end + 5:
            status, answer = self.request("GET", "/api/status")
            if status == 200 and not answer.get("recording") and not answer.get("closing"):
                # Nothing runs, the status says: then no take's files grow.
                with self.lock:
                    newest = sorted(self.started, key=lambda t: self.started[t].get("number", 0))[-3:]
                now = {t: folder_bytes(os.path.join(self.server.folder, t)) for t in newest}
                if quiet_before is not None:
                    grown = [t for t in now if t in quiet_before and now[t] > quiet_before[t]]
                    if grown:
                        self.fail(f"the status says nothing records, and {grown} grew")
                quiet_before = now
            else:
                quiet_before = None
            if status == 200 and answer.get("recording") and answer.get("take"):
                # (The status's own figures, not a second request: one snapshot.)
                take = answer["take"]
                known = self.started.get(take, {}).get("number")
                if known is not None and known != answer.get("takeNumber"):
                    self.fail(f"the status calls take {answer.get('takeNumber')} {take}, which was started as take {known}")
                self.note_events(answer)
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
    """Each file whole (every reader opens it, its header counts what it holds) and its input bit
    for bit: every sample is the tone of its own channel at one distance from its position (all 24
    bits: the tone's 16 with the low byte clear), or silence; the distance is the same in every
    file and changes only where the take reported a gap or a discontinuity of its timeline. At
    most one file may hold no tone at all (one input at a time is unplugged)."""
    distances = {}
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
        assert not b[:, 0].any(), f"{path}: a sample's low byte is not the tone's"
        values = ((b[:, 1] | (b[:, 2] << 8)) << 16) >> 16   # the tone's 16-bit code, sign-extended
        channel = int(f["name"][len(take):-4]) - 1   # prefix + channel number
        nonzero = np.nonzero(values)[0]
        if len(nonzero) == 0:
            distances[f["name"]] = None
            continue
        tone = ((values[nonzero].astype(np.int64) + 32768 - channel * wavcheck.CHANNEL_STEP) * wavcheck.STEP_INVERSE) % wavcheck.PERIOD
        distance = (tone - nonzero) % wavcheck.PERIOD
        changes = np.nonzero(np.diff(distance))[0]
        distances[f["name"]] = [int(distance[0])] + [int(distance[i + 1]) for i in changes]
    silent = [name for name, d in distances.items() if d is None]
    assert len(silent) <= 1 or length < RATE // 10, f"{take}: {len(silent)} files hold no tone: {silent[:4]}"
    reported = sum(1 for e in events if e.get("kind") in ("gap", "discontinuity"))
    held = [d for d in distances.values() if d is not None]
    jumps = max((len(d) - 1 for d in held), default=0)
    assert jumps <= reported, f"{take}: the tone jumps {jumps} times, the take reported {reported} gaps: {events}"
    # Channels alike: the same distances, in the same order, in every file that holds the tone.
    assert len({tuple(d) for d in held}) <= 1, f"{take}: the files differ: {distances}"
    return length, jumps


def scenario_day(app, tone):
    np = debians_python_for("numpy")
    minutes = float(os.environ.get("BRIVEL_DAY_MINUTES", "5"))
    seed = int(os.environ.get("BRIVEL_DAY_SEED", str(random.randrange(1 << 30))))
    print(f"day: {minutes:g} minutes, seed {seed} (BRIVEL_DAY_SEED={seed} replays it)", flush=True)
    log = Log()
    with Rig(app, tone, ports=CHANNELS, name="day") as rig:
        rig.start_jack()
        rig.start_tone(CHANNELS)
        folder = os.path.join(rig.root, "takes")
        server = Server(rig, folder, "--bits", "24", channels=f"1-{CHANNELS}")
        day = Day(rig, server, seed, minutes, log)
        try:
            live(day, server, folder, np, minutes, seed)
        finally:
            for where in day.mounts:
                subprocess.run(["umount", "-l", where])


class Checker:
    """Reads each take back once a later one has started (a take starts only once the files of
    the one before are closed), while the day goes on; the rest at its end."""

    def __init__(self, day, folder, np):
        self.day, self.folder, self.np = day, folder, np
        self.done = {}   # take name -> (frames, jumps)
        self.failure = None

    def check(self, take):
        files = self.day.stopped.get(take)
        if files is None:   # stopped by a Stop that raced another, halted by a full disk or a lost device
            files = [{"name": n, "samples": wave.open(os.path.join(self.folder, take, n), "rb").getnframes()}
                     for n in sorted(os.listdir(os.path.join(self.folder, take)))]
        assert len(files) == CHANNELS, f"{take}: {len(files)} files"
        self.done[take] = check_take(self.np, self.folder, take, files, self.day.events.get(take, []))

    def closed_takes(self):
        with self.day.lock:
            numbers = {t: a.get("number", 0) for t, a in self.day.started.items()}
        newest = max(numbers.values(), default=0)
        return [t for t, n in sorted(numbers.items(), key=lambda i: i[1]) if n < newest and t not in self.done]

    def run(self):
        try:
            while time.monotonic() < self.day.end:
                for take in self.closed_takes():
                    time.sleep(1)   # its Stop's answer reaches the client that sent it
                    self.check(take)
                time.sleep(5)
        except Exception as e:   # told to the scenario, which fails with it
            self.failure = e


def live(day, server, folder, np, minutes, seed):
    pid = server.proc.pid
    checker = Checker(day, folder, np)
    threads = [threading.Thread(target=day.client, args=(f"client {n}",), daemon=True) for n in (1, 2, 3)]
    threads += [threading.Thread(target=t, daemon=True) for t in (day.pages, day.connections, day.fill, day.watch, checker.run)]
    time.sleep(5)
    first = (rss_kb(pid), open_descriptors(pid))
    for t in threads:
        t.start()
    day.server_faults()   # here, on the main thread: the servers it starts die with the scenario
    for t in threads:
        t.join(timeout=max(1.0, day.end - time.monotonic()) + 400)
    assert not any(t.is_alive() for t in threads), "a part of the day did not end"
    day.stop("the end")
    time.sleep(3)
    last = (rss_kb(pid), open_descriptors(pid))
    assert server.proc.poll() is None, "serve ended by itself"

    status, listed = server.request("GET", "/api/takes")[:2]
    assert status == 200, listed
    takes = listed["takes"] if isinstance(listed, dict) else listed
    on_the_list = {t["name"]: t for t in takes}
    if checker.failure:
        raise checker.failure
    checked = jumps = frames = filled = 0
    for take in sorted(day.started):
        assert take in on_the_list, f"{take} was started and is not listed"
        if take not in checker.done:
            checker.check(take)
        length, most = checker.done[take]
        jumps += most
        frames += length
        checked += 1
        filled += any(f.get("cutShort") and "space" in str(f.get("reason", "")) for f in on_the_list[take]["files"])
    assert server.stop() == 0
    assert not day.failures, day.failures[:5]
    print(f"day: {minutes:g} min, seed {seed}: {len(day.started)} takes started, all listed and checked bit for bit "
          f"({checked} takes, {frames / RATE / 60:.1f} min of 64 channels), {jumps} tone jumps at reported gaps, "
          f"{day.restarts} server restarts come back from ({day.losses_seen} losses told), {day.stalls_told} stalls told, "
          f"{filled} takes cut short by a full disk; RSS {first[0] // 1024} -> {last[0] // 1024} MiB, "
          f"descriptors {first[1]} -> {last[1]}", flush=True)
    assert day.restarts == 2 and day.losses_seen == 2, "the server's restarts were not both seen"
    assert day.stalls_told >= 1, "the stall was not told"
    assert filled >= 1 or not day.mounts, "no take met a full disk"
    assert last[0] < first[0] * 1.25 + 16 * 1024, "resident memory grew"
    assert last[1] <= first[1] + 4, "descriptors grew"
