"""Takes that line up across recorders and machines: Broadcast Wave start times on one JACK
server, and (in machines_net.py) netjack2 between two network namespaces."""

import os
import re
import subprocess
import time

from rig import Rig, wait_for
import wavcheck

RATE = 48000


def record_apart(rig, dest, gaps, seconds=3, channels="1-4"):
    """Headless takes with --bwf, one per folder dest/0, dest/1, ..., each started `gaps[i]`
    seconds after the one before: they run side by side on the one server."""
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    procs = []
    for i, gap in enumerate([0.0, *gaps]):
        time.sleep(gap)
        proc = subprocess.Popen([rig.app_path, "record", "--device", "tone", "--channels", channels, "--bwf",
                                 "--folder", os.path.join(dest, str(i)), "--seconds", str(seconds)],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        rig.procs.append(proc)
        procs.append(proc)
    for proc in procs:
        out, err = proc.communicate(timeout=60)
        assert proc.returncode == 0, f"{proc.returncode}: {err}"
    return [os.path.join(dest, str(i), "Track") for i in range(len(procs))]


def scenario_start_times(app, tone):
    """Two recorders on one server, started apart: the difference of their files' start times is
    the difference of the frames they start on (the tone tells each file's frame), to a few
    samples; the files read as Broadcast Wave in libsndfile, ffprobe, sox and Python; align gives
    the same offsets and its trimmed copies start on the same frame."""
    with Rig(app, tone, name="starttimes") as rig:
        rig.start_jack()
        rig.start_tone()
        dest = os.path.join(rig.root, "takes")
        errors = []
        for gap in (0.7, 1.3, 2.1):
            a, b = record_apart(rig, os.path.join(dest, f"apart{gap}"), [gap])
            wavcheck.check_take(a, "Track", [1, 2, 3, 4], 24, RATE)
            wavcheck.check_take(b, "Track", [1, 2, 3, 4], 24, RATE)
            stamps = [wavcheck.bext(os.path.join(t, "Track01.wav")) for t in (a, b)]
            for take in (a, b):
                for ch in (1, 2, 3, 4):
                    fields = wavcheck.bext(os.path.join(take, f"Track{ch:02d}.wav"))
                    assert fields["time_reference"] == wavcheck.bext(os.path.join(take, "Track01.wav"))["time_reference"]
                    assert fields["description"] == f"JACK - tone, input {ch} (out_{ch})", fields
                    assert fields["originator"] == "Brivel Recorder", fields
            apart = stamps[1]["time_reference"] - stamps[0]["time_reference"]
            assert abs(apart - gap * RATE) < 0.5 * RATE, f"{gap} s apart, the start times {apart} samples"
            first = [wavcheck.check_file(os.path.join(t, "Track01.wav"), 1, 24, RATE)[0] for t in (a, b)]
            error = wavcheck.tone_offset(apart, *first)
            errors.append(error)
            assert abs(error) <= 8, f"start times {apart} samples apart, the files' frames {error} samples off that"

            if gap == 1.3:
                # The readers see the chunk's fields.
                path = os.path.join(b, "Track02.wav")
                info = subprocess.run(["sndfile-info", "--broadcast", path], capture_output=True, text=True, timeout=30).stdout
                assert "JACK - tone, input 2 (out_2)" in info and "Brivel Recorder" in info, info
                shown_reference = re.search(r"Time ref\s*:\s*0x([0-9a-fA-F]+)", info)
                assert shown_reference and int(shown_reference.group(1), 16) == stamps[1]["time_reference"], info
                probe = subprocess.run(["ffprobe", "-v", "error", "-show_format", path], capture_output=True, text=True, timeout=30).stdout
                assert f"time_reference={stamps[1]['time_reference']}" in probe, probe
                assert wavcheck.tools_accept(path) == 3 * RATE

                # align: the same offsets, and trimmed copies that start on the same frame.
                shown = rig.run_cli("align", a, b, "--trim", "--out", os.path.join(rig.root, "aligned"))
                assert shown.returncode == 0, shown.stderr
                lines = {line.split()[0]: line.split() for line in shown.stdout.splitlines() if line.startswith("/")}
                assert lines[a][3] == "0" and lines[b][3] == str(apart), shown.stdout
                cut = [os.path.join(rig.root, "aligned", name) for name in ("Track", "Track-2")]
                lengths = {wavcheck.tools_accept(os.path.join(c, "Track01.wav")) for c in cut}
                assert lengths == {3 * RATE - apart}, lengths
                first = [wavcheck.check_file(os.path.join(c, "Track01.wav"), 1, 24, RATE)[0] for c in cut]
                assert abs(wavcheck.tone_offset(0, *first)) <= 8, first
                assert wavcheck.bext(os.path.join(cut[0], "Track01.wav"))["time_reference"] == stamps[1]["time_reference"]
        print(f"start-time error on one server, samples (start times against the files' frames): {errors}")
