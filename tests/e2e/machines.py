"""Takes that line up across recorders and machines: Broadcast Wave start times on one JACK
server, and (in machines_net.py) netjack2 between two network namespaces."""

import os
import shutil
import signal
import re
import subprocess
import time

from rig import Rig, wait_for
import ixml
import wavcheck

RATE = 48000


def record_apart(rig, dest, gaps, seconds=3, channels="1-4", zones=None):
    """Headless takes with --bwf, one per folder dest/0, dest/1, ..., each started `gaps[i]`
    seconds after the one before: they run side by side on the one server. `zones` gives each
    recorder its own local time (a TZ value), as recorders in other places have."""
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    procs = []
    for i, gap in enumerate([0.0, *gaps]):
        time.sleep(gap)
        own = dict(env, TZ=zones[i]) if zones else env
        proc = subprocess.Popen([rig.app_path, "record", "--device", "tone", "--channels", channels, "--bwf",
                                 "--folder", os.path.join(dest, str(i)), "--seconds", str(seconds)],
                                env=own, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        rig.procs.append(proc)
        procs.append(proc)
    for proc in procs:
        out, err = proc.communicate(timeout=60)
        assert proc.returncode == 0, f"{proc.returncode}: {err}"
    return [os.path.join(dest, str(i), "Track") for i in range(len(procs))]


def scenario_start_times(app, tone):
    """Recorders on one server, started apart: each file's start time is the server's time of its
    first sample (port 1 of the tone client carries that time), so two takes' start times differ
    by their first samples' times, to a sample or two; against the frames the takes start on (the
    tone on the other ports), within the wander of the dummy server's clock. The files read as
    Broadcast Wave in libsndfile, ffprobe, sox and Python; align gives the same offsets, and its
    trimmed copies start at the same moment."""
    with Rig(app, tone, name="starttimes", realtime=True) as rig:
        rig.start_jack()
        rig.start_tone(signal="clock")
        dest = os.path.join(rig.root, "takes")
        errors, wander = [], []
        for gap in (0.7, 1.3, 2.1):
            a, b = record_apart(rig, os.path.join(dest, f"apart{gap}"), [gap])
            stamps = []
            for take in (a, b):
                assert wavcheck.check_take(take, "Track", [2, 3, 4], 24, RATE) == 3 * RATE
                reference = wavcheck.bext(os.path.join(take, "Track01.wav"))["time_reference"]
                for ch in (1, 2, 3, 4):
                    fields = wavcheck.bext(os.path.join(take, f"Track{ch:02d}.wav"))
                    assert fields["time_reference"] == reference, fields
                    assert fields["description"] == f"JACK - tone, input {ch} (out_{ch})", fields
                    assert fields["originator"] == "Brivel Recorder", fields
                error = clock_difference(reference % CLOCK_PERIOD, clock_counts(os.path.join(take, "Track01.wav"))[0])
                errors.append(error)
                assert abs(error) <= 2, f"the start time is {error} samples off the server's time of the first sample"
                stamps.append(reference)
            apart = stamps[1] - stamps[0]
            assert abs(apart - gap * RATE) < 0.5 * RATE, f"{gap} s apart, the start times {apart} samples"
            first = [wavcheck.check_file(os.path.join(t, "Track02.wav"), 2, 24, RATE)[0] for t in (a, b)]
            wander.append(wavcheck.tone_offset(apart, *first))
            assert abs(wander[-1]) <= RATE // 1000, f"start times {apart} samples apart, the frames {wander[-1]} off that"

            if gap == 1.3:
                # The readers see the chunk's fields.
                path = os.path.join(b, "Track02.wav")
                info = subprocess.run(["sndfile-info", "--broadcast", path], capture_output=True, text=True, timeout=30).stdout
                assert "JACK - tone, input 2 (out_2)" in info and "Brivel Recorder" in info, info
                shown_reference = re.search(r"Time ref\s*:\s*0x([0-9a-fA-F]+)", info)
                assert shown_reference and int(shown_reference.group(1), 16) == stamps[1], info
                probe = subprocess.run(["ffprobe", "-v", "error", "-show_format", path], capture_output=True, text=True, timeout=30).stdout
                assert f"time_reference={stamps[1]}" in probe, probe
                assert wavcheck.tools_accept(path) == 3 * RATE

                # align: the same offsets, and trimmed copies whose clocks agree from their first sample.
                shown = rig.run_cli("align", a, b, "--trim", "--out", os.path.join(rig.root, "aligned"))
                assert shown.returncode == 0, shown.stderr
                lines = {line.split()[0]: line.split() for line in shown.stdout.splitlines() if line.startswith("/")}
                assert lines[a][3] == "0" and lines[b][3] == str(apart), shown.stdout
                cut = [os.path.join(rig.root, "aligned", name) for name in ("Track", "Track-2")]
                lengths = {wavcheck.tools_accept(os.path.join(c, "Track01.wav")) for c in cut}
                assert lengths == {3 * RATE - apart}, lengths
                trimmed = trimmed_copies_line_up(a, b, apart, cut)
                assert wavcheck.bext(os.path.join(cut[0], "Track01.wav"))["time_reference"] == stamps[1]
                trimmed_onto_a_full_disk_leaves_no_copy_short(rig, a, b)
        takes_of_two_zones_line_up_in_utc(rig, os.path.join(dest, "zones"))
        print(f"start time against the server's time of the first sample, samples: {errors}; "
              f"start-time differences against the frames' (the dummy server's clock wander): {wander}; "
              f"the trimmed copies' clocks apart at their first sample: {trimmed[0]}, the server's wander over the cut {trimmed[1]}")


def trimmed_copies_line_up(a, b, apart, cut):
    """align --trim's copies (cut) of two takes of the clock signal on one server, a started
    `apart` samples before b by their start times: the copies are a from sample `apart` on and b
    from its first, sample for sample. Their clocks then differ at their first sample by the two
    start times' errors (each checked against its own first sample) plus the server's wander over
    the samples cut from a: its cycle times, which the clock signal carries, against its frame
    count (clock_wander). That wander is the server's, not the recorder's: the dummy back-end
    paces its cycles by sleeps and its cycle times are a filter of when they ran. Held to 4
    samples with it, the check failed once in seven runs on a loaded machine (7 samples); on the
    rig of scripts/start-times-rig.py the difference was always the start errors plus that wander
    to the sample, the wander up to 2 samples on real-time servers beside a busy loop on every core
    and hundreds on servers without real-time scheduling. So the wander is taken out, and what is
    left is held to the start errors' sum. Returns (the raw difference, the wander)."""
    counts = [clock_counts(os.path.join(t, "Track01.wav")) for t in (a, b)]
    copies = [clock_counts(os.path.join(c, "Track01.wav")) for c in cut]
    length = len(copies[0])
    assert len(copies[1]) == length and length > 0, (len(copies[0]), len(copies[1]))
    assert copies[0] == counts[0][apart:apart + length], f"{cut[0]} is not {a} from sample {apart} on"
    assert copies[1] == counts[1][:length], f"{cut[1]} is not {b} from its first sample"
    raw = clock_difference(copies[0][0], copies[1][0])
    wander = clock_wander(counts[0], apart)
    assert abs(raw - wander) <= 4, f"the copies' clocks {raw} samples apart, the server's wander over the cut {wander}"
    return raw, wander


def takes_of_two_zones_line_up_in_utc(rig, dest):
    """One recorder on UTC and one two hours east (each its own TZ), started 1.3 s apart: their
    local start times are two hours apart, but each file's iXML chunk carries its zone, so align
    lines them up in UTC, prints each start with its offset, and the trimmed copies' clocks agree
    from their first sample and keep their zones."""
    a, b = record_apart(rig, dest, [1.3], zones=["UTC0", "XYZ-2"])
    for take, zone in ((a, "+00:00"), (b, "+02:00")):
        for ch in (1, 2, 3, 4):
            assert ixml.utc_offset(os.path.join(take, f"Track{ch:02d}.wav")) == zone, (take, ch)
    stamps = [wavcheck.bext(os.path.join(t, "Track01.wav"))["time_reference"] for t in (a, b)]
    apart = (stamps[1] - stamps[0]) % (24 * 3600 * RATE) - 2 * 3600 * RATE   # b's local midnight is 2 h earlier
    clocks = [clock_counts(os.path.join(t, "Track01.wav"))[0] for t in (a, b)]
    assert abs(clock_difference(clocks[1], clocks[0]) - apart) <= 2, (apart, clocks)

    out = os.path.join(rig.root, "aligned-zones")
    shown = rig.run_cli("align", a, b, "--trim", "--out", out)
    assert shown.returncode == 0, shown.stderr
    lines = {line.split()[0]: line.split() for line in shown.stdout.splitlines() if line.startswith("/")}
    assert lines[a][3] == "0" and lines[b][3] == str(apart), shown.stdout
    assert lines[a][2].endswith("+00:00") and lines[b][2].endswith("+02:00"), shown.stdout
    assert "in UTC" in shown.stdout, shown.stdout
    cut = [os.path.join(out, name) for name in ("Track", "Track-2")]
    raw, wander = trimmed_copies_line_up(a, b, apart, cut)
    print(f"two zones (UTC and UTC+2): the trimmed copies' clocks {raw} samples apart at their first sample, "
          f"the server's wander over the cut {wander}")
    assert [ixml.utc_offset(os.path.join(c, "Track01.wav")) for c in cut] == ["+00:00", "+02:00"]

    # Told they share a zone, align takes the local clocks at their word: two hours apart.
    shown = rig.run_cli("align", a, b, "--same-zone")
    assert shown.returncode == 0, shown.stderr
    lines = {line.split()[0]: line.split() for line in shown.stdout.splitlines() if line.startswith("/")}
    assert lines[a][3] == "0" and lines[b][3] == str(apart + 2 * 3600 * RATE), shown.stdout
    assert "by the local clocks" in shown.stdout, shown.stdout
    assert "at UTC+00:00 and" in shown.stderr and "at UTC+02:00: --same-zone" in shown.stderr, shown.stderr


def scenario_capture_latency(app, tone):
    """A source that declares a capture latency (the tone client's --latency, as a sound card's
    capture ports do): the start time is its first sample's capture, that many samples before
    the cycle that brought it. Port 1 carries each sample's cycle time, so the start falls
    exactly the latency before it: none, one period, three periods and an odd number."""
    period = 1024
    with Rig(app, tone, name="latency", realtime=True, period=period) as rig:
        rig.start_jack()
        measured = {}
        for latency in (0, period, 3 * period, 777):
            if rig.tone is not None:
                rig.kill(rig.tone, signal.SIGTERM)
            rig.start_tone(signal="clock", latency=latency)
            take = record_apart(rig, os.path.join(rig.root, f"latency{latency}"), [], seconds=1, channels="1-2")[0]
            reference = wavcheck.bext(os.path.join(take, "Track01.wav"))["time_reference"]
            error = clock_difference(reference % CLOCK_PERIOD, clock_counts(os.path.join(take, "Track01.wav"))[0])
            measured[latency] = error
            assert abs(error + latency) <= 2, f"declared {latency}: the start is {error} samples off the first sample's cycle"
        print(f"capture_latency: start against the first sample's cycle time, by declared latency: {measured}")


def trimmed_onto_a_full_disk_leaves_no_copy_short(rig, a, b):
    """align --trim onto a disk with room for two copies and a half: it fails saying which copy
    could not be written and why, that copy is gone, and every copy left holds all the audio its
    header claims."""
    with rig.small_disk("smalltrim", "1m", "align --trim onto a full disk") as small:
        if small is None:
            return
        shown = rig.run_cli("align", a, b, "--trim", "--out", small)
        assert shown.returncode == 4, (shown.returncode, shown.stdout, shown.stderr)
        failed = re.search(r"(/\S+\.wav) could not be written", shown.stderr)
        assert failed and "No space left on device" in shown.stderr, shown.stderr
        assert not os.path.exists(failed.group(1)), f"{failed.group(1)} was left behind"
        left = [os.path.join(d, f) for d, _, files in os.walk(small) for f in files if f.endswith(".wav")]
        assert left, "no copy was made before the disk filled"
        for path in left:
            with open(path, "rb") as f:
                data = f.read()
            at = 12
            while data[at:at + 4] != b"data":
                assert at + 8 <= len(data), f"{path} has no data chunk"
                size = int.from_bytes(data[at + 4:at + 8], "little")
                at += 8 + size + (size & 1)   # a chunk of an odd size is followed by a pad byte
            claimed = int.from_bytes(data[at + 4:at + 8], "little")
            assert at + 8 + claimed <= len(data), f"{path} claims {claimed} bytes of audio and holds {len(data) - at - 8}"


class Skip(Exception):
    """The scenario can't run on this machine; the reason is told and the test is skipped."""


class TwoMachines:
    """Two machines on this one: network namespaces A and B of the scenario's own, joined by a veth
    pair with addresses of a test subnet. Machine A runs a JACK server with the dummy back-end and
    netjack2's manager; machine B a JACK server with the net back-end (8 channels each way), which
    A's manager lists as a client named "machineB". Commands run in a namespace through
    `ip netns exec`; everything is removed on exit."""

    SUBNET = "10.213.7"

    def __init__(self, rig):
        self.rig = rig
        tag = f"{os.getpid() % 100000}"
        self.a, self.b = f"brivelA{tag}", f"brivelB{tag}"
        self.server_a, self.server_b = rig.server + "A", rig.server + "B"
        self.made = []

    def __enter__(self):
        required = os.environ.get("BRIVEL_E2E_REQUIRE_NETNS") == "1"
        reason = None
        if shutil.which("ip") is None:
            reason = "the ip command (iproute2) is missing"
        elif os.geteuid() != 0:
            reason = "making network namespaces needs root"
        if reason is None:
            result = subprocess.run(["ip", "netns", "add", self.a], capture_output=True, text=True, timeout=20)
            if result.returncode != 0:
                reason = "network namespaces are refused here: " + result.stderr.strip()
            else:
                self.made.append(self.a)
        if reason is not None:
            if required:
                raise AssertionError(reason + " (BRIVEL_E2E_REQUIRE_NETNS=1: this machine must run it)")
            raise Skip(reason)
        try:
            self._ip("netns", "add", self.b)
            self.made.append(self.b)
            self._ip("link", "add", "veth-a", "netns", self.a, "type", "veth", "peer", "name", "veth-b", "netns", self.b)
            for ns, dev, host in ((self.a, "veth-a", 1), (self.b, "veth-b", 2)):
                self._ip("-n", ns, "addr", "add", f"{self.SUBNET}.{host}/24", "dev", dev)
                self._ip("-n", ns, "link", "set", "lo", "up")
                self._ip("-n", ns, "link", "set", dev, "up")
                # netjack2 finds its master by multicast: the route for it goes over the veth.
                self._ip("-n", ns, "route", "add", "224.0.0.0/4", "dev", dev)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for ns in reversed(self.made):
            subprocess.run(["ip", "netns", "pids", ns], capture_output=True, timeout=20)
            subprocess.run(["ip", "netns", "del", ns], capture_output=True, timeout=20)
        self.made = []

    @staticmethod
    def _ip(*args):
        result = subprocess.run(["ip", *args], capture_output=True, text=True, timeout=20)
        assert result.returncode == 0, f"ip {' '.join(args)}: {result.stderr}"

    def env(self, machine):
        env = dict(self.rig.env)
        env.pop("DISPLAY", None) if machine == "B" else None
        env["JACK_DEFAULT_SERVER"] = self.server_a if machine == "A" else self.server_b
        return env

    def command(self, machine, args):
        return ["ip", "netns", "exec", self.a if machine == "A" else self.b, "env",
                f"JACK_DEFAULT_SERVER={self.server_a if machine == 'A' else self.server_b}", *args]

    def start(self, machine, args, log):
        return self.rig._start(self.command(machine, args), log)

    def run(self, machine, args, timeout=60):
        return subprocess.run(self.command(machine, args), env=self.env(machine), capture_output=True, text=True, timeout=timeout)

    def start_servers(self, period=1024):
        rig = self.rig
        self.jackd_a = self.start("A", ["jackd", "-n", self.server_a, "--no-realtime", "-d", "dummy", "-r", str(RATE),
                                        "-p", str(period), "-C", "0", "-P", "0"], "jackd-a.log")
        waited = self.run("A", ["jack_wait", "-w", "-t", "10"], timeout=20)
        assert waited.returncode == 0 and self.jackd_a.poll() is None, "A's jackd did not start:\n" + rig.log_text("jackd-a.log")
        loaded = self.run("A", ["jack_load", "netmanager"])
        assert loaded.returncode == 0, f"netmanager: {loaded.stdout}{loaded.stderr}"

        self.jackd_b = self.start("B", ["jackd", "-n", self.server_b, "--no-realtime", "-d", "net", "-a", "225.3.19.154",
                                        "-C", "0", "-P", "8", "-n", "machineB", "-l", "2"], "jackd-b.log")
        wait_for("machine B's server to join A's", lambda: "machineB:from_slave_8" in self.run("A", ["jack_lsp"]).stdout
                 or self.jackd_b.poll() is not None, 20, 0.3)
        assert self.jackd_b.poll() is None, "B's jackd failed:\n" + rig.log_text("jackd-b.log")

    def start_own_servers(self, period_a, period_b):
        """A JACK server with the dummy back-end on each machine, at periods of their own, scheduled
        in real time as a sound card's server is: a dummy server out of real time at 256 frames
        on a busy machine misses cycles, and one missed at a take's first block leaves the cycle's
        frame and time a period out of step."""
        for machine, server, period in (("A", self.server_a, period_a), ("B", self.server_b, period_b)):
            log = f"jackd-{machine.lower()}.log"
            proc = self.start(machine, ["jackd", "-n", server, "--realtime", "-P", "70", "-d", "dummy", "-r", str(RATE),
                                        "-p", str(period), "-C", "0", "-P", "0"], log)
            waited = self.run(machine, ["jack_wait", "-w", "-t", "10"], timeout=20)
            assert waited.returncode == 0 and proc.poll() is None, f"{machine}'s jackd did not start:\n" + self.rig.log_text(log)

    def start_tone(self, machine, name, *flags, ports=8):
        proc = self.start(machine, [self.rig.tone_path, "--ports", str(ports), "--name", name, *flags], f"tone-{name}.log")
        wait_for(f"the tone client {name}", lambda: f"tone_client: {name}" in self.rig.log_text(f"tone-{name}.log") or proc.poll() is not None)
        assert proc.poll() is None, self.rig.log_text(f"tone-{name}.log")
        return proc

    def connect(self, machine, source, destination):
        result = self.run(machine, ["jack_connect", source, destination])
        assert result.returncode == 0, f"jack_connect {source} {destination}: {result.stderr}"


def run_with_machines(rig, body):
    try:
        with TwoMachines(rig) as machines:
            body(machines)
    except Skip as reason:
        print(f"SKIPPED: {reason}")
        raise


def scenario_netjack(app, tone):
    """Machine B's inputs recorded on machine A over netjack2: A's recorder lists B's client, a
    headless take of four of B's channels is bit for bit the tone client's signal on B, and so is
    the window's take of them (the window runs in A's namespace on the rig's Xvfb)."""
    with Rig(app, tone, name="netjack") as rig:
        def body(machines):
            machines.start_servers()
            machines.start_tone("B", "tone")
            for ch in range(1, 9):
                machines.connect("B", f"tone:out_{ch}", f"system:playback_{ch}")

            listed = machines.run("A", [app, "devices"])
            assert listed.returncode == 0, listed.stderr
            assert "JACK - machineB\t8 inputs\t48000 Hz" in listed.stdout, listed.stdout

            dest = os.path.join(rig.root, "takes")
            started = time.monotonic()
            recorded = machines.run("A", [app, "record", "--device", "machineB", "--channels", "1-4", "--folder", dest,
                                          "--prefix", "Remote", "--seconds", "4"])
            assert recorded.returncode == 0, recorded.stderr
            # The device is opened by the command, a moment before its take: a file may begin with
            # the silence of the cycle or two before the connections it made carry B's audio, then
            # holds the tone on the files' one timeline, nothing lost after.
            frames, silent = wavcheck.check_take_with_gaps(os.path.join(dest, "Remote"), "Remote", [1, 2, 3, 4], 24, RATE)
            assert frames == 4 * RATE and silent <= 2 * 1024, (frames, silent)
            print(f"netjack2 headless take of 4 channels: {time.monotonic() - started:.1f} s")

            # The window, in A's namespace, on the rig's display.
            rig.start_display()
            rig.launcher = ["ip", "netns", "exec", machines.a, "env", f"JACK_DEFAULT_SERVER={machines.server_a}"]
            from scenarios import write_settings, wait_meters, overlay_shown
            write_settings(rig, [("deviceAsioCombo", "1"), ("deviceName", "JACK - machineB"), ("prefixTB", "WinRemote"),
                                 ("bitsCombo", "24")])
            rig.start_app()
            wait_meters(rig, [1, 8])
            rig.click_select_all()
            rig.click_record()
            time.sleep(2.5)
            rig.click_stop()
            wait_for("the take", lambda: not overlay_shown(rig.content_pixels()), 10)
            take = rig.recordings("WinRemote")
            frames = wavcheck.check_take(take, "WinRemote", range(1, 9), 24, RATE)
            assert frames >= 2 * RATE, frames
            rig.click_close_button()
            rig.app.wait(timeout=15)

        run_with_machines(rig, body)


CLOCK_PERIOD = 1 << 23


def clock_counts(path):
    """The clock signal's sample counts (samples since midnight, modulo 2^23) in a 24-bit file."""
    codes, bits, _ = wavcheck.read_codes(path)
    assert bits == 24, f"{path}: {bits} bits"
    return [(code + CLOCK_PERIOD // 2) % CLOCK_PERIOD for code in codes]


def clock_difference(a, b):
    """a - b for two counts modulo 2^23, as the nearest signed difference."""
    return (a - b + CLOCK_PERIOD // 2) % CLOCK_PERIOD - CLOCK_PERIOD // 2


def clock_wander(counts, at):
    """How far a file's clock signal has run from its own samples by sample `at`: the server's
    cycle times (what the clock signal and the start times are both read from) against its frame
    count. A dummy server's cycles are paced by sleeps and its cycle times by a filter of when they
    ran, so this moves by tens of samples in seconds; it is the servers', not the recorder's."""
    return clock_difference(counts[at], counts[0]) - at


def check_takes_line_up(rig, takes, cut_folder, errors):
    """The start times of two one-channel takes of a clock signal (takes: machine -> take folder)
    and align --trim on them. What the recorder answers for: each start time is its file's first
    sample's clock within 1 ms, and the trimmed copies are the two files from the later start on,
    sample for sample. What it does not: the copies' clocks then differ further by each server's
    own wander (clock_wander) over the samples compared; that is measured, not held to 1 ms.
    Adds each start error to `errors`; returns the largest raw difference across the copies and
    the largest with the wander taken out (the start errors, as a check of the sums)."""
    names = sorted(takes)
    files = {m: os.path.join(takes[m], "Track", "Track01.wav") for m in names}
    counts = {m: clock_counts(files[m]) for m in names}
    starts = {m: wavcheck.bext(files[m])["time_reference"] for m in names}
    for m in names:
        error = clock_difference(starts[m] % CLOCK_PERIOD, counts[m][0])
        errors.setdefault(m, []).append(error)
        assert abs(error) <= RATE // 1000, f"machine {m}: the start time is {error} samples off its server's clock"

    shown = rig.run_cli("align", *(takes[m] for m in names), "--trim", "--out", cut_folder)
    assert shown.returncode == 0, shown.stderr
    cut = [clock_counts(os.path.join(cut_folder, name, "Track01.wav")) for name in ("Track", "Track-2")]
    length = len(cut[0])
    assert len(cut[1]) == length and length >= RATE, (len(cut[0]), len(cut[1]))

    later = max(starts[m] for m in names)
    skip = {m: later - starts[m] for m in names}
    for m, copy in zip(names, cut):
        assert copy == counts[m][skip[m]:skip[m] + length], f"machine {m}: the trimmed copy is not the file from sample {skip[m]}"

    worst_raw, worst_ours = 0, 0
    for i in (0, length // 2, length - 1):
        raw = clock_difference(cut[0][i], cut[1][i])
        wander = clock_wander(counts[names[0]], skip[names[0]] + i) - clock_wander(counts[names[1]], skip[names[1]] + i)
        worst_raw, worst_ours = max(worst_raw, abs(raw)), max(worst_ours, abs(raw - wander))
    return worst_raw, worst_ours


def two_machine_takes(rig, machines, dest, label, errors):
    """Takes of each machine's clock signal with --bwf, started apart, lined up; prints figures."""
    worst_raw, worst_ours = 0, 0
    for gap in (0.9, 2.3):
        takes = {m: os.path.join(dest, f"{gap}", m) for m in ("A", "B")}
        procs = {}
        for m in ("A", "B"):
            procs[m] = machines.start(m, [rig.app_path, "record", "--device", f"clock{m}", "--channels", "1", "--bwf",
                                          "--folder", takes[m], "--seconds", "4"], f"record-{m}.log")
            time.sleep(gap if m == "A" else 0)
        for m, proc in procs.items():
            assert proc.wait(timeout=60) == 0, rig.log_text(f"record-{m}.log")
        raw, ours = check_takes_line_up(rig, takes, os.path.join(dest, f"{gap}", "cut"), errors)
        worst_raw, worst_ours = max(worst_raw, raw), max(worst_ours, ours)
    print(f"{label}: start time against the signal's clock (samples): {errors}; across the two after align: "
          f"worst {worst_raw} samples raw ({worst_raw / RATE * 1000:.2f} ms), "
          f"{worst_ours} with the servers' wander taken out ({worst_ours / RATE * 1000:.3f} ms)")


def scenario_two_machines(app, tone):
    """Two headless recorders on two machines' servers (A's, and B's joined to it by netjack2),
    each taking a signal that carries its server's clock (the samples since midnight), started at
    different moments with --bwf: each file's start time matches the clock signal at its first
    sample within 1 ms, and align --trim cuts both at the later start to the sample. The clocks
    of the copies differ further by the servers' own wander, measured in the files and printed."""
    with Rig(app, tone, name="twomachines") as rig:
        def body(machines):
            machines.start_servers()
            machines.start_tone("A", "clockA", "--clock", ports=1)
            machines.start_tone("B", "clockB", "--clock", ports=1)
            two_machine_takes(rig, machines, os.path.join(rig.root, "takes"), "two_machines", {})

        run_with_machines(rig, body)


def scenario_two_periods(app, tone):
    """Two machines whose servers run at different periods, 256 and 2048 frames, each on its own
    clock (netjack2 would give the second machine the first one's period), each capturing the
    time itself: a source whose ports declare a period of capture latency, as a sound card's do,
    and carry the time each sample was taken. A start time stamped at the cycle that brought the
    first sample would put the two takes 1792 samples (37 ms) apart; each start time must match
    its signal within 1 ms, and align cut both at the later start to the sample."""
    with Rig(app, tone, name="twoperiods") as rig:
        def body(machines):
            machines.start_own_servers(256, 2048)
            machines.start_tone("A", "clockA", "--capture-clock", "--latency", "256", ports=1)
            machines.start_tone("B", "clockB", "--capture-clock", "--latency", "2048", ports=1)
            two_machine_takes(rig, machines, os.path.join(rig.root, "takes"), "two_periods (256 and 2048)", {})

        run_with_machines(rig, body)
