"""32-bit float takes on the JACK rig: the tone client's hot signal (past full scale both ways,
with -0.0, subnormals, tiny values, infinities and NaNs among it) recorded with `--bits 32` by
`record` and by `serve` (and at 32 bits chosen on the page, in Chromium), every file read back here (its chunks walked by wavcheck, not by the
recorder's reader) and by sndfile-info, sox and ffprobe, bit for bit against what the source
sent; the meters and clip counts show it as over; `align --trim` copies float takes exactly."""

import math
import os
import re
import subprocess
import time
import types

from rig import Rig, debians_python_for, run_steps, wait_for
from remote_scenarios import Server, browser
import wavcheck

RATE = 48000


def record(rig, dest, prefix, seconds, *extra):
    return rig.run_cli("record", "--device", "tone", "--bits", "32", "--folder", dest, "--prefix", prefix,
                       "--seconds", str(seconds), *extra)


def record_keeps_every_float_the_source_sent(ft):
    """record --bits 32 of channels 1-3 and 8 (plain, with --bwf, and with a pre-roll, whose
    samples come from the recorder's history): every file IEEE float, the source's floats bit for
    bit from the same frame on, every tool reads it, and the status line counts the samples past
    full scale as clips."""
    rig = ft.rig
    # record's files keep a room for markers (a JUNK chunk) last before the audio; with --bwf, a
    # room for the notes (JUNK iXML JUNK) before it.
    takes = (("Float", (), ["JUNK", "fmt ", "JUNK", "data"], 2 * RATE),
             ("FloatBwf", ("--bwf",), ["JUNK", "fmt ", "bext", "JUNK", "iXML", "JUNK", "JUNK", "data"], 2 * RATE),
             ("FloatPre", ("--pre-roll", "0.5"), ["JUNK", "fmt ", "JUNK", "data"], 2 * RATE + RATE // 2))
    for prefix, extra, chunks, frames in takes:
        result = record(rig, ft.dest, prefix, 2, "--channels", "1-3,8", *extra)
        assert result.returncode == 0, result.stderr
        take = os.path.join(ft.dest, prefix)
        assert sorted(os.listdir(take)) == [f"{prefix}{c:02d}.wav" for c in (1, 2, 3, 8)]
        assert wavcheck.check_float_take(take, prefix, [1, 2, 3, 8], RATE) == frames
        for c in (1, 2, 3, 8):
            path = os.path.join(take, f"{prefix}{c:02d}.wav")
            ids = wavcheck.read_float_wav(path)[2]
            assert [i for i in ids if i in chunks] == chunks and ids[:2] == chunks[:2], f"{path}: chunks {ids}"
            wavcheck.float_tools_accept(path, frames)
        assert "Hz, 32 bit float, into" in result.stderr, result.stderr
        clips = [int(n) for n in re.findall(r"clips (\d+)", result.stdout)]
        assert clips and clips[-1] > 0, result.stdout
        assert re.search(r"peak \+(inf|[0-9.]+) dBFS", result.stdout), result.stdout   # past full scale


def the_help_names_32_bits_and_other_depths_are_refused(ft):
    """The help names 32, and a depth beside it is refused with the three depths named."""
    rig = ft.rig
    shown = rig.run_cli("--help")
    assert "[--bits 16|24|32]" in shown.stdout and "32: IEEE float" in shown.stdout, shown.stdout
    wrong = rig.run_cli("record", "--device", "tone", "--bits", "31", "--folder", ft.dest, "--prefix", "Wrong", "--seconds", "1")
    assert wrong.returncode == 2 and "--bits must be 16, 24 or 32" in wrong.stderr, wrong.stderr
    assert not os.path.exists(os.path.join(ft.dest, "Wrong"))


def serve_records_floats_and_meters_them_as_over(ft):
    """serve --bits 32: the status says 32 bits, its levels are numbers (never NaN or infinite:
    the source sends both) and every meter is lit to the top; the disk panel counts 4 bytes a
    sample; a take from the API is the source's floats bit for bit; the takes list says 32 bits."""
    rig = ft.rig
    folder = os.path.join(rig.root, "served")
    server = Server(rig, folder, "--bits", "32")
    try:
        status, answer, _ = server.request("GET", "/api/status")
        assert status == 200 and answer["bits"] == 32, answer
        def over():
            _, raw, _ = server.request("GET", "/api/status")
            return all(c["segments"] >= 24 for c in raw["channels"]) and raw
        shown = wait_for("every meter over", over, 10)
        for c in shown["channels"]:
            assert math.isfinite(c["level"]) and 1.0 < c["level"] <= 16.0, c
        status, answer, _ = server.request("POST", "/api/record", {"prefix": "Served", "channels": [1, 4]})
        assert status == 200, answer
        time.sleep(1.5)
        _, during, _ = server.request("GET", "/api/status")
        assert during["recording"] and during["elapsedSamples"] > RATE, during
        # The disk panel's figures: the bytes written are 4 a sample of each file.
        status, stopped, _ = server.request("POST", "/api/stop", {})
        assert status == 200 and not stopped["cutShort"], stopped
        frames = stopped["files"][0]["samples"]
        assert frames > RATE and all(f["samples"] == frames for f in stopped["files"]), stopped
        take = os.path.join(folder, "Served")
        assert wavcheck.check_float_take(take, "Served", [1, 4], RATE) == frames
        for c in (1, 4):
            path = os.path.join(take, f"Served{c:02d}.wav")
            audio, _, _ = wavcheck.read_float_wav(path)   # every size agreeing with the file's length
            assert len(audio) == 4 * frames, (path, len(audio), frames)
            wavcheck.float_tools_accept(path, frames)
        status, listed, _ = server.request("GET", "/api/takes")
        entry = next(t for t in listed if t["name"] == "Served")
        sizes = sum(os.path.getsize(os.path.join(take, f"Served{c:02d}.wav")) for c in (1, 4))
        assert entry["bytes"] == sizes and all(f["samples"] == frames for f in entry["files"]), entry
        assert all(f["bits"] == 32 and f["float"] is True for f in entry["files"]), entry
    finally:
        assert server.stop() == 0


def the_page_chooses_32_bits_for_the_next_take(ft):
    """On the page (Chromium): the depth choice offers 16, 24 and 32 float, shows serve's own,
    is locked during a take; choosing 32 makes the next take started from the page float, the
    source's floats bit for bit, and the API's status says 32; the API's choice shows on the page."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    rig = ft.rig
    folder = os.path.join(rig.root, "paged")
    server = Server(rig, folder, "--bits", "16")
    driver = None
    try:
        driver = browser(os.path.join(rig.root, "profile"))
        driver.get(f"http://127.0.0.1:{server.port}/")
        choice = lambda: Select(driver.find_element(By.ID, "bits"))
        # The choices come first and the status's depth a moment after: both are waited for.
        wait_for("the depth choice", lambda: [o.text for o in choice().options] == ["16", "24", "32 float"]
                 and [o.text for o in choice().all_selected_options] == ["16"], 20, 0.2)
        choice().select_by_visible_text("32 float")
        wait_for("the depth to change", lambda: server.request("GET", "/api/status")[1]["bits"] == 32, 10)
        wait_for("the page to say 32 bit float", lambda: "· 48000 Hz · 32 bit float" in driver.find_element(By.ID, "device").text, 10)
        prefix = driver.find_element(By.ID, "prefix")
        prefix.clear()
        prefix.send_keys("Paged")
        driver.find_element(By.ID, "record").click()
        wait_for("the take to run", lambda: driver.find_element(By.ID, "stop").is_enabled(), 10)
        assert not driver.find_element(By.ID, "bits").is_enabled()
        status, answer, _ = server.request("POST", "/api/bits", {"bits": 24})
        assert status == 409 and "during a take" in answer["error"], answer
        time.sleep(1.5)
        driver.find_element(By.ID, "stop").click()
        driver.find_element(By.ID, "stop").click()   # Stop takes a second touch
        wait_for("the take to stop", lambda: driver.find_element(By.ID, "record").is_enabled(), 15)
        take = os.path.join(folder, "Paged")
        names = sorted(os.listdir(take))
        assert names == [f"Paged{c:02d}.wav" for c in range(1, 9)], names
        frames = wavcheck.check_float_take(take, "Paged", list(range(1, 9)), RATE)
        assert frames > RATE, frames
        # The takes list tells each file's depth.
        def listed_as_float():
            _open_take(driver, "Paged")
            return driver.find_element(By.ID, "takelist").text.count("32-bit float") == 8
        wait_for("the take's eight files listed as 32-bit float", listed_as_float, 10, 0.2)
        status, answer, _ = server.request("POST", "/api/bits", {"bits": 24})
        assert status == 200 and answer["bits"] == 24, answer
        wait_for("the page to show the API's choice", lambda: choice().first_selected_option.text == "24", 10)
    finally:
        if driver is not None:
            driver.quit()
        assert server.stop() == 0


def _open_take(driver, name):
    """Opens a take's row of the page's takes list (its files' rows show once it is open)."""
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    try:
        rows = driver.find_elements(By.CSS_SELECTOR, f"#takelist details[data-take='{name}']")
        if rows and rows[0].get_attribute("open") is None:
            rows[0].find_element(By.TAG_NAME, "summary").click()
    except StaleElementReferenceException:
        pass   # the list was redrawn meanwhile: the next try opens it


def the_time_left_counts_four_bytes_a_sample(ft):
    """The disk panel's time left at 32 bits is two thirds of that at 24 bits, on the same disk."""
    rig = ft.rig
    left = {}
    for bits in (24, 32):
        server = Server(rig, os.path.join(rig.root, f"left{bits}"), "--bits", str(bits))
        try:
            _, answer, _ = server.request("GET", "/api/status")
            left[bits] = answer["disk"]["remaining"]
        finally:
            assert server.stop() == 0
    def seconds(text):
        number, unit = re.search(r"([0-9.]+) (Sec|Min|Hours)$", text).groups()
        return float(number) * {"Sec": 1, "Min": 60, "Hours": 3600}[unit]
    at24, at32 = seconds(left[24]), seconds(left[32])
    assert at24 > 0 and abs(at32 / at24 - 0.75) < 0.01, left   # the free space moves a little between the two


def align_trims_float_takes_exactly(ft):
    """Two float takes side by side (the second a second later), lined up by their Broadcast Wave
    starts and trimmed: each copy is float with its bext and iXML chunks, its source from the
    sample align's offsets give on, bit for bit, and both copies of one length."""
    rig = ft.rig
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    dest = os.path.join(rig.root, "apart")
    procs = []
    for i in range(2):
        if i:
            time.sleep(1.0)
        procs.append(subprocess.Popen([rig.app_path, "record", "--device", "tone", "--channels", "1,2", "--bwf",
                                       "--bits", "32", "--folder", os.path.join(dest, str(i)), "--seconds", "3"],
                                      env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
        rig.procs.append(procs[-1])
    for proc in procs:
        _, err = proc.communicate(timeout=60)
        assert proc.returncode == 0, err
    takes = [os.path.join(dest, str(i), "Track") for i in range(2)]
    out = os.path.join(rig.root, "aligned")
    shown = rig.run_cli("align", *takes, "--trim", "--out", out)
    assert shown.returncode == 0, shown.stdout + shown.stderr
    # align's offsets (its fourth column): each copy is its source from the latest start on.
    lines = {line.split()[0]: line.split() for line in shown.stdout.splitlines() if line.startswith("/")}
    offsets = [int(lines[t][3]) for t in takes]
    copies = [os.path.join(out, name) for name in ("Track", "Track-2")]
    for c in (1, 2):
        trimmed = [wavcheck.check_float_file(os.path.join(t, f"Track{c:02d}.wav"), c, RATE) for t in copies]
        assert trimmed[0][1] == trimmed[1][1] > RATE, trimmed
        # The two recorders' start times are the dummy server's, a sample or two apart at most
        # (see machines.py): the copies' first frames agree within that.
        assert abs(wavcheck.tone_offset(0, trimmed[0][0], trimmed[1][0])) <= 8, trimmed
        for copy, take, offset in zip(copies, takes, offsets):
            source_raw = wavcheck.read_float_wav(os.path.join(take, f"Track{c:02d}.wav"))[0]
            copy_raw, _, ids = wavcheck.read_float_wav(os.path.join(copy, f"Track{c:02d}.wav"))
            skip = max(offsets) - offset
            assert copy_raw == source_raw[4 * skip:4 * skip + len(copy_raw)], f"{copy}: not {take} from sample {skip} bit for bit"
            assert "bext" in ids and "iXML" in ids, f"{copy}: chunks {ids}"   # its start and zone, for lining up again
            wavcheck.float_tools_accept(os.path.join(copy, f"Track{c:02d}.wav"), len(copy_raw) // 4)


def scenario_float_takes(app, tone):
    """record and serve with --bits 32 on the hot signal, align --trim of float takes."""
    debians_python_for("selenium")   # before the rig: without it here, the scenario starts again under Debian's Python
    with Rig(app, tone, name="float") as rig:
        rig.start_jack()
        rig.start_tone(signal="hot")
        ft = types.SimpleNamespace(rig=rig, dest=os.path.join(rig.root, "cli"))
        run_steps(ft, "float_takes",
                  record_keeps_every_float_the_source_sent,
                  the_help_names_32_bits_and_other_depths_are_refused,
                  serve_records_floats_and_meters_them_as_over,
                  the_page_chooses_32_bits_for_the_next_take,
                  the_time_left_counts_four_bytes_a_sample,
                  align_trims_float_takes_exactly)
