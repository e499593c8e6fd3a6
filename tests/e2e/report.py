"""The sound report on the JACK rig: takes made by `record --numbered` (one with markers from
SIGUSR1, one killed with SIGKILL in the middle) and by a serve killed in the middle of a take,
reported by `brivel-recorder report DIR`, by `GET /api/report.csv` of a serve started again on the
same folder and by the page's Report link in Chromium: the same rows everywhere, read from the
files alone, the killed takes cut short and the others whole. Python's csv module reads it."""

import csv
import io
import os
import re
import signal
import subprocess
import time
import types

from markers import record_with_two_sigusr1_markers
from remote_scenarios import Server, browser, files_closed, status_of
from rig import Rig, debians_python_for, run_steps, wait_for

RATE = 48000
COLUMNS = ["take", "number", "date", "start", "zone", "length", "samples", "rate", "bits", "format", "channels",
           "channel names", "markers", "scene", "note", "circled", "files", "why"]


def parse_report(data):
    """The report's bytes as rows of {column: field}: UTF-8, every line ended by CRLF, a header row
    with the columns, every row as many fields."""
    text = data.decode("utf-8")
    assert text.endswith("\r\n"), text[-40:]
    assert "\n" not in text.replace("\r\n", ""), "a line ends without CR"   # no field of these holds a line break
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    assert rows and rows[0] == COLUMNS, rows[:1]
    assert all(len(r) == len(COLUMNS) for r in rows), rows
    return [dict(zip(COLUMNS, r)) for r in rows[1:]]


def report_command(rig, folder):
    """`report DIR`'s standard output (bytes), after checking it ended with status 0 and nothing on
    standard error."""
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    result = subprocess.run([*rig.launcher, rig.app_path, "report", folder], env=env, capture_output=True, timeout=60)
    assert result.returncode == 0 and result.stderr == b"", (result.returncode, result.stderr)
    return result.stdout


def record_takes_one_with_markers_one_killed(r):
    """Three `record --numbered --bwf` takes: Set-001 with channel names and two markers from
    SIGUSR1, Set-002 whole, Set-003 killed (SIGKILL) well after its headers' first rewrites."""
    rig, dest = r.rig, r.dest
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    common = ["record", "--device", "tone", "--folder", dest, "--prefix", "Set", "--numbered", "--bwf"]

    told = record_with_two_sigusr1_markers(
        rig, env, [*common, "--channels", "1-3", "--names", "Kick,,Vox lead", "--scene", "12A", "--note", 'first, "best" take',
                   "--circled", "--seconds", "3"], os.path.join(dest, "Set-001", "Set-001_01.wav"), first_after=0.8, between=0.7)
    r.markers = "; ".join(f"{s} {label}" for s, label in told)

    result = rig.run_cli(*common, "--channels", "2,4", "--seconds", "1")
    assert result.returncode == 0, result.stderr

    proc = subprocess.Popen([rig.app_path, *common, "--channels", "1-4"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    rig.procs.append(proc)
    wait_for("the third take to start", lambda: os.path.exists(os.path.join(dest, "Set-003", "Set-003_04.wav")), 15)
    time.sleep(3.0)
    proc.send_signal(signal.SIGKILL)
    proc.wait(timeout=30)


def the_command_reports_them_from_their_files(r):
    """`report DIR`: a row per take in the folder's order (the numbered ones by their number), each
    with its number, start, rate, bits, channels and names, markers; the killed take cut short, its
    reason naming a file whose header counts less than it holds; the others whole."""
    rows = parse_report(report_command(r.rig, r.dest))
    assert [row["take"] for row in rows] == ["Set-001", "Set-002", "Set-003"], rows
    first, second, killed = rows
    for row, number, channels in ((first, "1", "3"), (second, "2", "2"), (killed, "3", "4")):
        assert row["number"] == number and row["channels"] == channels, row
        assert row["rate"] == str(RATE) and row["bits"] == "24" and row["format"] == "PCM", row
        assert re.fullmatch(r"\d{4}-\d\d-\d\d", row["date"]) and re.fullmatch(r"\d\d:\d\d:\d\d", row["start"]), row
        assert re.fullmatch(r"UTC[+-]\d\d:\d\d", row["zone"]), row
    assert first["samples"] == str(3 * RATE) and first["length"] == "00:00:03.000000", first
    assert first["channel names"] == "1 Kick; 2; 3 Vox lead", first
    assert first["markers"] == r.markers, (first, r.markers)
    assert (first["scene"], first["note"], first["circled"]) == ("12A", 'first, "best" take', "yes"), first
    assert (second["scene"], second["note"], second["circled"]) == ("", "", ""), second
    assert second["samples"] == str(RATE) and second["channel names"] == "2; 4" and second["markers"] == "", second
    for row in (first, second):
        assert row["files"] == "whole" and row["why"] == "", row
    assert killed["files"] == "cut short", killed
    # Each file the kill left tells it: audio after its header's last rewrite that the header does
    # not count, or (killed just after a rewrite) a header from during the take.
    for c in range(1, 5):
        assert re.search(rf"(the header of Set-003_0{c}\.wav counts fewer samples than it holds|Set-003_0{c}\.wav was never closed "
                         r"\(its header is one written during the take\)): the recording was cut off", killed["why"]), killed
    assert int(killed["samples"]) >= RATE, killed   # as far as the header's last rewrite counts
    r.command_rows = rows


def a_serve_killed_mid_take_and_started_again_reports_the_same(r):
    """serve on the same folder: a take recorded through it and SIGKILLed in the middle; a serve
    started again answers GET /api/report.csv with the command's rows and the new take cut short,
    and the command gives the very same bytes."""
    rig, dest = r.rig, r.dest
    server = Server(rig, dest, "--bwf", channels="1-2")
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Live"})
    assert status == 200, answer
    wait_for("the take to pass two seconds", lambda: status_of(server)["elapsedSamples"] > 2 * RATE, 20)
    # While it runs, the report says so of it alone.
    status, body, response = server.request("GET", "/api/report.csv")
    assert status == 200 and response.getheader("Content-Type") == "text/csv; charset=utf-8", status
    running = {row["take"]: row for row in parse_report(body)}
    assert running["Live"]["files"] == "cut short" and "still being recorded" in running["Live"]["why"], running["Live"]
    assert [running[n] for n in ("Set-001", "Set-002", "Set-003")] == r.command_rows
    time.sleep(1.5)
    server.proc.send_signal(signal.SIGKILL)
    server.proc.wait(timeout=30)

    server = Server(rig, dest, "--bwf", channels="1-2")
    status, body, response = server.request("GET", "/api/report.csv")
    assert status == 200 and "attachment" in response.getheader("Content-Disposition", ""), status
    rows = parse_report(body)
    assert [row["take"] for row in rows] == ["Live", "Set-001", "Set-002", "Set-003"], rows
    assert rows[1:] == r.command_rows, rows
    live = rows[0]
    assert live["number"] == "" and live["channels"] == "2" and live["files"] == "cut short", live
    assert re.search(r"(counts fewer samples than it holds|was never closed).*: the recording was cut off", live["why"]), live
    command = report_command(rig, dest)
    assert command == body, "the command and the API differ"

    # A take stopped through this serve: whole in both, the same bytes still.
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "After", "channels": [1]})
    assert status == 200, answer
    wait_for("a second of the take", lambda: status_of(server)["elapsedSamples"] > RATE, 20)
    assert server.request("POST", "/api/stop", {})[0] == 200
    files_closed(server)
    body = server.request("GET", "/api/report.csv")[1]
    after = {row["take"]: row for row in parse_report(body)}["After"]
    assert after["files"] == "whole" and after["why"] == "", after
    assert report_command(rig, dest) == body
    r.server, r.body = server, body


def the_pages_report_link_downloads_it(r):
    """The page's Report link (Debian's chromium) downloads the report: the API's rows."""
    from selenium.webdriver.common.by import By

    rig, server = r.rig, r.server
    downloads = os.path.join(rig.root, "downloads")
    os.makedirs(downloads)
    driver = browser(os.path.join(rig.root, "profile"))
    try:
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        driver.get(f"http://127.0.0.1:{server.port}/")
        link = wait_for("the Report link", lambda: driver.find_element(By.ID, "report"), 20, 0.2)
        assert link.text == "Report" and link.get_attribute("href").endswith("/api/report.csv"), link.get_attribute("href")
        link.click()
        done = lambda: [n for n in os.listdir(downloads) if n.endswith(".csv")] and not any(  # noqa: E731
            n.endswith(".crdownload") for n in os.listdir(downloads))
        wait_for("the download", done, 30, 0.2)
    finally:
        driver.quit()
    names = [n for n in os.listdir(downloads) if n.endswith(".csv")]
    assert len(names) == 1, names   # the name the server gives it, "reported report.csv"
    with open(os.path.join(downloads, names[0]), "rb") as f:
        assert parse_report(f.read()) == parse_report(r.body)
    assert server.stop() == 0


def scenario_sound_report(app, tone):
    """`report DIR`, GET /api/report.csv and the page's Report link on the JACK rig, over takes
    recorded whole and killed (see the steps)."""
    debians_python_for("selenium")   # before the rig: it may start the scenario again under Debian's Python
    with Rig(app, tone, name="report") as rig:
        rig.start_jack()
        rig.start_tone()
        run_steps(types.SimpleNamespace(rig=rig, dest=os.path.join(rig.root, "reported")), "sound_report",
                  record_takes_one_with_markers_one_killed,
                  the_command_reports_them_from_their_files,
                  a_serve_killed_mid_take_and_started_again_reports_the_same,
                  the_pages_report_link_downloads_it)
