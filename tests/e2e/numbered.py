"""Numbered takes on the JACK rig: `record --numbered` and `serve --numbered` give each take the
next number after its prefix in a folder of its own, whatever else the folder holds, and never
meet an earlier take's files, also across a serve killed in the middle of a take."""

import hashlib
import io
import os
import signal
import time
import types
import zipfile

from remote_scenarios import Server, browser
from rig import Rig, debians_python_for, run_steps, wait_for
import wavcheck

RATE = 48000


def digests(folder):
    """{file name: sha256} of every file in a folder."""
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = hashlib.sha256(f.read()).hexdigest()
    return found


def lay_out(folder, folders, files):
    """A destination folder that holds what others left: folders and small files by name."""
    os.makedirs(folder, exist_ok=True)
    for name in folders:
        os.makedirs(os.path.join(folder, name))
    for name in files:
        with open(os.path.join(folder, name), "w") as f:
            f.write("not a take")


def check_numbered_take(folder, name, channels, seconds=None):
    """Every file of the numbered take `name` holds the tone bit for bit, all alike (its files are
    NAME_CC.wav, nothing else is in its folder), and the tools read them. Its frame count."""
    take = os.path.join(folder, name)
    assert sorted(os.listdir(take)) == [f"{name}_{c:02d}.wav" for c in channels], (name, os.listdir(take))
    frames = wavcheck.check_take(take, f"{name}_", channels, 24, RATE)
    if seconds is not None:
        assert frames == seconds * RATE, (name, frames)
    for c in channels:
        assert wavcheck.tools_accept(os.path.join(take, f"{name}_{c:02d}.wav")) == frames
    return frames


def record_numbered_twice_gives_two_whole_takes_in_order(n):
    """Two `record --numbered` runs into a folder holding a higher take already, names of other
    prefixes, a number spelt otherwise and loose files: the first gets one more than the highest
    (Gig1-008 after Gig1-007, the prefix's own digit kept apart), the second the next; each is
    whole, in a folder of its own, and the folder's other entries are as they were."""
    rig = n.rig
    dest = os.path.join(rig.root, "records")
    lay_out(dest, ["Gig1-007", "Gig1-002", "Gig1-0100", "Gig-900", "Gig10-050", "Gig1"],
            ["notes.txt", "Gig1-200.wav", "Gig1-300x"])
    with open(os.path.join(dest, "Gig1-007", "Gig1-007_01.wav"), "wb") as f:
        f.write(b"an earlier take's file")
    before = {name: digests(os.path.join(dest, name)) for name in ("Gig1-007", "Gig1-002", "Gig1")}

    for expected in ("Gig1-008", "Gig1-009"):
        result = rig.run_cli("record", "--device", "tone", "--channels", "1,2,5", "--folder", dest, "--prefix", "Gig1",
                             "--numbered", "--seconds", "1")
        assert result.returncode == 0, result.stderr
        assert f"into {os.path.join(dest, expected)}" in result.stderr, result.stderr
        check_numbered_take(dest, expected, [1, 2, 5], seconds=1)

    assert {name: digests(os.path.join(dest, name)) for name in before} == before
    assert sorted(os.listdir(dest)) == sorted(["Gig1-007", "Gig1-002", "Gig1-0100", "Gig-900", "Gig10-050", "Gig1", "notes.txt",
                                               "Gig1-200.wav", "Gig1-300x", "Gig1-008", "Gig1-009"])

    # --overwrite means nothing to a numbered take: refused as a usage error, nothing made.
    result = rig.run_cli("record", "--device", "tone", "--folder", dest, "--prefix", "Gig1", "--numbered", "--overwrite",
                         "--seconds", "1")
    assert result.returncode == 2 and "--overwrite does not go with --numbered" in result.stderr, result.stderr
    assert not os.path.exists(os.path.join(dest, "Gig1-010"))


def status_of(server):
    status, answer, _ = server.request("GET", "/api/status")
    assert status == 200, answer
    return answer


def serve_numbered_killed_mid_take_goes_on_with_the_next_number(n):
    """serve --numbered, as the service unit runs it: the status names the next take before
    Record; a Record with no prefix of its own takes it. serve killed (SIGKILL) in the middle of
    that take, and started again, names the next one and goes on: every take is whole (the one cut
    short still read by every tool, the tone bit for bit as far as its header goes), none is
    overwritten, their files and ZIPs are served, and the takes list gives them in order with
    their numbers."""
    rig = n.rig
    dest = os.path.join(rig.root, "served")
    lay_out(dest, ["Set2-003", "Set2", "Other-050"], ["Set2-004.txt"])
    extra = ("--numbered", "--prefix", "Set2")

    server = Server(rig, dest, *extra, channels="1-4")
    shown = status_of(server)
    assert shown["numbering"] is True and shown["nextTake"] == "Set2-004" and shown["prefix"] == "Set2", shown
    status, answer, _ = server.request("POST", "/api/record", {})
    assert status == 200 and answer["take"] == "Set2-004" and answer["numberInFolder"] == 4, answer
    assert answer["files"] == [f"Set2-004_{c:02d}.wav" for c in range(1, 5)], answer
    wait_for("the take to pass two seconds", lambda: status_of(server)["elapsedSamples"] > 2 * RATE, 20)
    server.proc.send_signal(signal.SIGKILL)
    server.proc.wait(timeout=30)

    cut = os.path.join(dest, "Set2-004")
    for c in range(1, 5):
        path = os.path.join(cut, f"Set2-004_{c:02d}.wav")
        frames = wavcheck.tools_accept(path)
        assert frames >= RATE, (path, frames)   # its header was rewritten well before the kill
        assert wavcheck.check_file(path, c, 24, RATE)[1] == frames
    cut_short = digests(cut)

    # Started again as the unit's Restart= starts it: the same arguments, the next number.
    server = Server(rig, dest, *extra, channels="1-4")
    assert status_of(server)["nextTake"] == "Set2-005"
    for expected, body in (("Set2-005", {}), ("Set2-006", {"channels": [2, 3]})):
        status, answer, _ = server.request("POST", "/api/record", body)
        assert status == 200 and answer["take"] == expected, answer
        wait_for("a second of the take", lambda: status_of(server)["elapsedSamples"] > RATE, 20)
        status, answer, _ = server.request("POST", "/api/stop", {})
        assert status == 200 and not answer["cutShort"], answer
        check_numbered_take(dest, expected, [1, 2, 3, 4] if not body else [2, 3])
    assert status_of(server)["nextTake"] == "Set2-007"

    # A numbered take's files and its ZIP are served as any take's.
    status, body, _ = server.request("GET", "/files/Set2-005/Set2-005_03.wav")
    with open(os.path.join(dest, "Set2-005", "Set2-005_03.wav"), "rb") as f:
        assert status == 200 and body == f.read(), status
    status, body, _ = server.request("GET", "/files/Set2-006.zip")
    assert status == 200 and sorted(zipfile.ZipFile(io.BytesIO(body)).namelist()) == ["Set2-006/Set2-006_02.wav", "Set2-006/Set2-006_03.wav"]

    # Two Records in quick succession, each stopped at once: two numbers, never one twice.
    names = []
    for _ in range(2):
        status, answer, _ = server.request("POST", "/api/record", {"channels": [1]})
        assert status == 200, answer
        names.append(answer["take"])
        assert server.request("POST", "/api/stop", {})[0] == 200
    assert names == ["Set2-007", "Set2-008"], names

    assert digests(cut) == cut_short
    status, listed, _ = server.request("GET", "/api/takes")
    assert status == 200, listed
    numbered = [(t["name"], t.get("numberInFolder")) for t in listed if t["name"].startswith("Set2-")]
    assert numbered == [("Set2-004", 4), ("Set2-005", 5), ("Set2-006", 6), ("Set2-007", 7), ("Set2-008", 8)], numbered
    assert os.listdir(os.path.join(dest, "Set2-003")) == [] and os.listdir(os.path.join(dest, "Set2")) == []
    n.server, n.dest = server, dest


def the_page_names_the_next_take_before_record(n):
    """The page (Debian's chromium) shows the next take's name before Record, and Record takes
    it; after the take, the next one's. A prefix typed in gets its own next number."""
    from selenium.webdriver.common.by import By

    server, rig = n.server, n.rig
    driver = browser(os.path.join(rig.root, "profile"))
    try:
        driver.get(f"http://127.0.0.1:{server.port}/")
        shown = lambda: driver.find_element(By.ID, "nexttake").text   # noqa: E731
        wait_for("the next take's name", lambda: shown() == "Next take: Set2-009", 20, 0.2)
        driver.find_element(By.ID, "record").click()
        wait_for("the take to run", lambda: status_of(server)["recording"], 10)
        assert status_of(server)["take"] == "Set2-009"
        wait_for("the page to show the take", lambda: not driver.find_element(By.ID, "nexttake").is_displayed(), 10, 0.1)
        assert server.request("POST", "/api/stop", {})[0] == 200
        wait_for("the next one's name", lambda: shown() == "Next take: Set2-010", 10, 0.2)

        prefix = driver.find_element(By.ID, "prefix")
        prefix.clear()
        prefix.send_keys("Solo")
        wait_for("the typed prefix's word", lambda: shown() == "Next take: Solo, with the next number after it", 10, 0.2)
        driver.find_element(By.ID, "record").click()
        wait_for("the take to run", lambda: status_of(server)["recording"], 10)
        assert status_of(server)["take"] == "Solo-001"
        assert server.request("POST", "/api/stop", {})[0] == 200
        wait_for("the prefix's next name", lambda: shown() == "Next take: Solo-002", 10, 0.2)
    finally:
        driver.quit()
    check_numbered_take(n.dest, "Set2-009", [1])   # the channels ticked last: the API's last take's
    assert server.stop() == 0


def scenario_numbered_takes(app, tone):
    """record --numbered and serve --numbered on the JACK rig, and serve's page in a real browser
    (see the steps)."""
    debians_python_for("selenium")   # before the rig: it may start the scenario again under Debian's Python
    with Rig(app, tone, name="numbered") as rig:
        rig.start_jack()
        rig.start_tone()
        run_steps(types.SimpleNamespace(rig=rig), "numbered_takes",
                  record_numbered_twice_gives_two_whole_takes_in_order,
                  serve_numbered_killed_mid_take_goes_on_with_the_next_number,
                  the_page_names_the_next_take_before_record)
