"""Markers dropped during a take, on the JACK rig: from serve's API, from its page in Chromium, from
record's SIGUSR1 and from a key on its terminal. Each file of the take carries every marker as a
cue point with its label, read here from the file's own bytes apart from the recorder's reader:
at the sample the marker was answered with, the same in every file (the tone, whose samples
carry their frame, shows that sample is the same instant in each), and the usual tools still
read every file."""

import fcntl
import os
import re
import signal
import struct
import subprocess
import termios
import time
import types

from rig import Rig, debians_python_for, run_steps, wait_for
from remote_scenarios import Server, browser, files_closed, open_take, status_of
import wavcheck

RATE = 48000


def cue_points(path):
    """(sample, label) of each cue point of a RIFF file, in its cue chunk's order, each with the
    text of the labl of its id in the file's LIST/adtl chunk."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path}: not a RIFF WAV file"
    points, labels, at = [], {}, 12
    audio_end = None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if cid == b"data":
            audio_end = at + 8 + size
        elif cid == b"cue ":
            count = struct.unpack_from("<I", body, 0)[0]
            for i in range(count):
                ident, position, chunk, _, _, offset = struct.unpack_from("<II4sIII", body, 4 + 24 * i)
                assert chunk == b"data" and position == offset, f"{path}: cue point {ident} is {position}/{chunk}/{offset}"
                points.append((ident, offset))
        elif cid == b"LIST" and body[:4] == b"adtl":
            sub = 4
            while sub + 8 <= len(body):
                sid, ssize = body[sub:sub + 4], struct.unpack_from("<I", body, sub + 4)[0]
                if sid == b"labl":
                    ident = struct.unpack_from("<I", body, sub + 8)[0]
                    labels[ident] = body[sub + 12:sub + 8 + ssize].split(b"\0")[0].decode("utf-8")
                sub += 8 + ssize + (ssize & 1)
        if cid == b"data":
            break   # the recorder's chunks all come before the audio; after it, a killed take's uncounted audio
        at += 8 + size + (size & 1)
    assert audio_end is not None, f"{path}: no data chunk"
    return [(offset, labels.get(ident, "")) for ident, offset in points]


def tone_frames_at(folder, prefix, channels, samples):
    """The tone frame each file holds at each of `samples` (the instant the device delivered it)."""
    frames = {}
    for ch in channels:
        codes, bits, _ = wavcheck.read_codes(os.path.join(folder, f"{prefix}{ch:02d}.wav"))
        shift = 8 if bits == 24 else 0
        frames[ch] = [wavcheck.first_frame(codes[s] >> shift, ch) if s < len(codes) else None
                      for s in samples]
    return frames


def expect_markers(folder, prefix, channels, expected, whole=True):
    """Every file of the take carries exactly `expected` ((sample, label) pairs) as its cue points,
    each at a sample it holds; at each, every file holds the same tone frame; the tone is whole
    in each file (a take cut off by a kill: up to where its header counts) and the usual tools
    read every file. Returns sndfile-info's words on the first file."""
    for ch in channels:
        path = os.path.join(folder, f"{prefix}{ch:02d}.wav")
        assert cue_points(path) == expected, f"{path}: cue points {cue_points(path)}, expected {expected}"
        assert wavcheck.tools_accept(path) > max([s for s, _ in expected], default=-1), path
    if whole:
        wavcheck.check_take(folder, prefix, channels, 24, RATE)
    at = tone_frames_at(folder, prefix, channels, [s for s, _ in expected])
    for i, (sample, _) in enumerate(expected):
        seen = {ch: at[ch][i] for ch in channels}
        assert len(set(seen.values())) == 1 and None not in seen.values(), f"sample {sample}: tone frames {seen}"
    first = os.path.join(folder, f"{prefix}{channels[0]:02d}.wav")
    return subprocess.run(["sndfile-info", first], capture_output=True, text=True, timeout=30).stdout


def markers_from_the_api_are_in_every_file_at_their_samples(m):
    """POST /api/mark during a take answers with its sample and label (a default one without a
    label), refuses a label too long (400), a locked recorder and no take (409); each marker is
    in the take's log and its listing, and every file carries them at the samples answered."""
    server = m.server
    status, answer, _ = server.request("POST", "/api/mark", {})
    assert status == 409, answer
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Marked"})
    assert status == 200, answer
    time.sleep(0.7)
    made = []
    for label in ("Verse", None, "Refrain \u00e9t\u00e9"):
        status, answer, _ = server.request("POST", "/api/mark", {"label": label} if label else {})
        assert status == 200, answer
        made.append((answer["sample"], answer["label"]))
        time.sleep(0.4)
    assert made[1][1] == "Marker 2", made
    assert made[0][0] >= 0.5 * RATE and made[0][0] < made[1][0] < made[2][0], made

    status, answer, _ = server.request("POST", "/api/mark", {"label": "x" * 64})
    assert status == 400 and "at most 63 bytes" in answer["error"], answer
    assert server.request("POST", "/api/lock", {"locked": True})[0] == 200
    status, answer, _ = server.request("POST", "/api/mark", {"label": "Locked"})
    assert status == 409 and "locked" in answer["error"], answer
    assert server.request("POST", "/api/lock", {"locked": False})[0] == 200

    told = [(e["sample"], e["label"]) for e in status_of(server)["events"] if e["kind"] == "marker"]
    assert told == made, told
    time.sleep(0.5)
    status, answer, _ = server.request("POST", "/api/stop", {})
    assert status == 200 and not any(f["cutShort"] for f in answer["files"]), answer
    status, answer, _ = server.request("POST", "/api/mark", {"label": "After"})
    assert status == 409, answer

    listed = [t for t in server.request("GET", "/api/takes")[1] if t["name"] == "Marked"]
    assert [(x["sample"], x["label"]) for x in listed[0]["markers"]] == made, listed
    m.sndfile_info = expect_markers(os.path.join(m.folder, "Marked"), "Marked", range(1, 9), made)
    print(m.sndfile_info, flush=True)


def markers_made_before_a_kill_are_in_the_files(m):
    """serve killed (SIGKILL) mid-take: the markers made well before it, a few header rewrites
    earlier, are in every file at their samples; every file is still read by the tools."""
    server = m.server
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Killed"})
    assert status == 200, answer
    time.sleep(0.5)
    made = []
    for label in ("First", "Second"):
        status, answer, _ = server.request("POST", "/api/mark", {"label": label})
        assert status == 200, answer
        made.append((answer["sample"], answer["label"]))
        time.sleep(0.3)
    time.sleep(2.0)   # header rewrites come every 0.5 s of audio in each file
    server.proc.send_signal(signal.SIGKILL)
    server.proc.wait(timeout=30)
    expect_markers(os.path.join(m.folder, "Killed"), "Killed", range(1, 9), made, whole=False)
    m.server = Server(m.rig, m.folder)


def record_with_two_sigusr1_markers(rig, env, args, first_file, first_after=1.0, between=0.8):
    """Runs `record` (args after the program), its output no terminal, and sends it SIGUSR1 twice once
    its first file is there: the markers it tells, as (sample, label), after it ended with 0."""
    out = open(os.path.join(rig.root, "usr1.out"), "w+")
    proc = subprocess.Popen([rig.app_path, *args], env=env, stdout=out, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, text=True)
    rig.procs.append(proc)
    wait_for("record to start", lambda: os.path.exists(first_file), 15)
    time.sleep(first_after)
    proc.send_signal(signal.SIGUSR1)
    time.sleep(between)
    proc.send_signal(signal.SIGUSR1)
    _, err = proc.communicate(timeout=30)
    assert proc.returncode == 0, err
    out.seek(0)
    lines = out.read()
    told = [(int(s), label) for label, s in re.findall(r'marker \d+ "([^"]*)" at sample (\d+)', lines)]
    assert [label for _, label in told] == ["Marker 1", "Marker 2"], lines
    return told


def record_marks_on_sigusr1_and_tells_each(m):
    """record, its output no terminal: each SIGUSR1 places a marker, told on a line of its own with
    its sample; the take ends whole with every marker in every file at that sample."""
    rig = m.rig
    dest = os.path.join(rig.root, "recorded")
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    told = record_with_two_sigusr1_markers(rig, env, ["record", "--device", "tone", "--channels", "1-4", "--folder", dest,
                                                      "--prefix", "Usr", "--seconds", "4"], os.path.join(dest, "Usr", "Usr01.wav"))
    expect_markers(os.path.join(dest, "Usr"), "Usr", range(1, 5), told)


def record_marks_on_a_key_and_gives_the_terminal_back(m):
    """record with its standard input a terminal (a pseudo-terminal it controls, in its
    foreground): `m` and Return place markers, other keys none; the terminal's own mode (a line
    at a time, echo on) is back once record ends, at the end of its length and at SIGINT alike."""
    rig = m.rig
    dest = os.path.join(rig.root, "keyed")
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    for prefix, ending in (("Keys", "length"), ("Quit", "SIGINT")):
        master, slave = os.openpty()
        before = termios.tcgetattr(slave)
        assert before[3] & termios.ICANON and before[3] & termios.ECHO

        def controlling_terminal(fd=slave):
            os.setsid()
            fcntl.ioctl(fd, termios.TIOCSCTTY, 0)

        out = open(os.path.join(rig.root, f"{prefix}.out"), "w+")
        command = [rig.app_path, "record", "--device", "tone", "--channels", "2,5", "--folder", dest, "--prefix", prefix]
        if ending == "length":
            command += ["--seconds", "4"]
        proc = subprocess.Popen(command, env=env, stdin=slave, stdout=out, stderr=subprocess.PIPE, text=True,
                                preexec_fn=controlling_terminal)
        rig.procs.append(proc)
        wait_for("record to read keys", lambda: not termios.tcgetattr(slave)[3] & termios.ICANON or proc.poll() is not None, 15)
        assert proc.poll() is None
        time.sleep(1.0)
        os.write(master, b"m")
        time.sleep(0.5)
        os.write(master, b"x")   # no marker
        time.sleep(0.5)
        os.write(master, b"\r")
        time.sleep(0.5)
        if ending == "SIGINT":
            proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=30)
        assert proc.returncode == 0, err
        after = termios.tcgetattr(slave)
        assert after[3] == before[3], f"{ending}: the terminal's mode is {after[3]:#x}, was {before[3]:#x}"
        os.close(master)
        os.close(slave)
        out.seek(0)
        lines = out.read()
        told = [(int(s), label) for label, s in re.findall(r'marker \d+ "([^"]*)" at sample (\d+)', lines)]
        assert [label for _, label in told] == ["Marker 1", "Marker 2"], lines + err
        assert "(m or Return: a marker)" in err, err
        expect_markers(os.path.join(dest, prefix), prefix, [2, 5], told)


def markers_from_the_page_are_told_and_in_every_file(m):
    """The page in Chromium: the Mark button shows only during a take; each touch places a
    marker, told in "What happened" with its sample; the take's row lists them, and every file
    carries them at those samples."""
    debians_python_for("selenium")
    from selenium.webdriver.common.by import By
    server = m.server
    driver = browser(os.path.join(m.rig.root, "profile"))
    try:
        driver.get(f"http://127.0.0.1:{server.port}/")
        wait_for("the page", lambda: driver.find_element(By.ID, "record").is_enabled(), 20)
        assert not driver.find_element(By.ID, "mark").is_displayed()
        prefix = driver.find_element(By.ID, "prefix")
        prefix.clear()
        prefix.send_keys("Paged")
        driver.find_element(By.ID, "record").click()
        wait_for("the Mark button", lambda: driver.find_element(By.ID, "mark").is_displayed(), 10)
        time.sleep(0.8)
        driver.find_element(By.ID, "mark").click()
        time.sleep(0.6)
        driver.find_element(By.ID, "mark").click()
        events = lambda: driver.find_element(By.ID, "events").text
        wait_for("both markers told", lambda: len(re.findall(r'marker \d+ "Marker \d" at sample \d+', events())) == 2, 10)
        told = sorted((int(s), label) for label, s in re.findall(r'marker \d+ "([^"]*)" at sample (\d+)', events()))
        time.sleep(0.5)
        driver.find_element(By.ID, "stop").click()
        driver.find_element(By.ID, "stop").click()
        wait_for("the stop", lambda: driver.find_element(By.ID, "record").is_enabled(), 15)
        files_closed(server)
        assert not driver.find_element(By.ID, "mark").is_displayed()
        wait_for("the take's row", lambda: driver.execute_script(
            "const row = document.querySelector(\"#takelist details[data-take='Paged']\");"
            "if (row) row.open = true; return row !== null && row.open;"), 10)
        wait_for("its markers listed", lambda: "2 markers" in driver.find_element(By.ID, "takelist").text, 10)
        assert f"(sample {told[0][0]})" in driver.find_element(By.ID, "takelist").text
    finally:
        driver.quit()
    expect_markers(os.path.join(m.folder, "Paged"), "Paged", range(1, 9), told)


def scenario_markers(app, tone):
    debians_python_for("selenium")   # before anything starts: it may run the scenario again under Debian's Python
    with Rig(app, tone, name="markers") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "served")
        m = types.SimpleNamespace(rig=rig, folder=folder, server=Server(rig, folder), sndfile_info="")
        try:
            run_steps(m, "markers",
                      markers_from_the_page_are_told_and_in_every_file,
                      markers_from_the_api_are_in_every_file_at_their_samples,
                      markers_made_before_a_kill_are_in_the_files,
                      record_marks_on_sigusr1_and_tells_each,
                      record_marks_on_a_key_and_gives_the_terminal_back)
        finally:
            if m.server.proc.poll() is None:
                m.server.stop()
