"""A take's notes and grouping as DAWs read them: the iXML of every file of a --bwf take read with
xml.etree (one file set, its scene, number, note, circle, track name and start), the notes given
to record, and changed through serve's API before, during and after a take, the files read by
sndfile-info, sox, ffprobe and Python's wave after every change."""

import os

from remote_scenarios import Server, browser, type_into
from rig import Rig, debians_python_for, run_steps, wait_for
import ixml
import types
import wavcheck

RATE = 48000


def daw_view(folder, prefix, channels):
    """What a DAW reads of a take's files: per file (by 1-based channel) its iXML fields, each
    document read whole by xml.etree; the files must be one file set, indexed 1..N of N."""
    view = {}
    for c in channels:
        path = os.path.join(folder, prefix, f"{prefix}{c:02d}.wav")
        root = ixml.root(path)
        assert root is not None and root.tag == "BWFXML", path
        speed = root.find("SPEED")
        assert speed is not None, f"{path}: no SPEED block"
        samples = (int(speed.findtext("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI")) << 32) + int(speed.findtext("TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO"))
        assert samples == wavcheck.bext(path)["time_reference"], f"{path}: the SPEED block's start is not the bext chunk's"
        assert speed.findtext("TIMESTAMP_SAMPLE_RATE") == str(RATE) and speed.findtext("FILE_SAMPLE_RATE") == str(RATE), path
        view[c] = {"family": root.findtext("FILE_SET/FAMILY_UID"), "index": int(root.findtext("FILE_SET/FILE_SET_INDEX")),
                   "total": int(root.findtext("FILE_SET/TOTAL_FILES")), "project": root.findtext("PROJECT"),
                   "scene": root.findtext("SCENE"), "note": root.findtext("NOTE"), "circled": root.findtext("CIRCLED"),
                   "take": root.findtext("TAKE"), "name": root.findtext("TRACK_LIST/TRACK/NAME", ""),
                   "description": wavcheck.bext(path)["description"]}
        # The room for the notes (JUNK iXML JUNK), then the room for markers (JUNK), then the audio.
        assert ixml.chunk_ids(path) == ["JUNK", "fmt ", "bext", "JUNK", "iXML", "JUNK", "JUNK", "data"], (path, ixml.chunk_ids(path))
        assert wavcheck.tools_accept(path) > 0, path
    families = {v["family"] for v in view.values()}
    assert len(families) == 1 and len(next(iter(families))) >= 32, f"not one file set: {families}"
    assert sorted(v["index"] for v in view.values()) == list(range(1, len(channels) + 1)), view
    assert all(v["total"] == len(channels) for v in view.values()), view
    print(f"{prefix}: " + "; ".join(f"{c:02d}: #{v['index']}/{v['total']} name {v['name']!r} scene {v['scene']!r} "
                                     f"note {v['note']!r} circled {v['circled']}" for c, v in view.items()), flush=True)
    return view


def carry(view, notes):
    """Every file of the take carries these (scene, note, circled)."""
    return {(v["scene"], v["note"], v["circled"]) for v in view.values()} == {notes}


def notes_of(view):
    """The one (scene, note, circled) every file of the take carries."""
    notes = {(v["scene"], v["note"], v["circled"]) for v in view.values()}
    assert len(notes) == 1, f"the files carry different notes: {notes}"
    return next(iter(notes))


def record_writes_the_notes_and_the_file_set(shared):
    """record --scene --note --circled (which imply --bwf) with named channels: every file is one
    of the take's file set, with its notes, its track's name (in the bext description too) and
    its start; the audio is the tone bit for bit. Notes past their bounds are refused, nothing
    recorded."""
    rig = shared.rig
    dest = os.path.join(rig.root, "record")
    result = rig.run_cli("record", "--device", "tone", "--channels", "1-4", "--names", "Kick,,Vox & <1>,Bass",
                         "--scene", "12A", "--note", "first & <take>\nsecond line", "--circled",
                         "--folder", dest, "--prefix", "Notes", "--seconds", "2")
    assert result.returncode == 0, result.stderr
    view = daw_view(dest, "Notes", [1, 2, 3, 4])
    assert notes_of(view) == ("12A", "first & <take>\nsecond line", "TRUE")
    assert [view[c]["name"] for c in (1, 2, 3, 4)] == ["Kick", "", "Vox & <1>", "Bass"]
    assert view[1]["description"].startswith("Kick: ") and not view[2]["description"].startswith(":"), view
    assert all(v["project"] == "Notes" for v in view.values())
    assert wavcheck.check_take(os.path.join(dest, "Notes"), "Notes", [1, 2, 3, 4], 24, RATE) >= 2 * RATE

    for given, message in ((["--note", "n" * 501], "the note is longer than 500 characters"),
                           (["--scene", "a" * 65], "the scene is longer than 64 characters")):
        refused = rig.run_cli("record", "--device", "tone", "--channels", "1", *given, "--folder", os.path.join(rig.root, "refused"),
                              "--seconds", "1")
        assert refused.returncode == 2 and message in refused.stderr, (refused.returncode, refused.stderr)
    assert not os.path.exists(os.path.join(rig.root, "refused"))


def serve_changes_the_notes_before_during_and_after_a_take(shared):
    """serve --bwf: notes set for the next take go into its files; changed during the take they
    reach every file while it records; changed after it, twice, they are rewritten in the closed
    files; the takes list gives them, also after a restart; the tools read every file after each
    change, and the audio stays the tone."""
    rig = shared.rig
    folder = os.path.join(rig.root, "served")
    server = Server(rig, folder, "--bwf", channels="1-3")
    try:
        status, body, _ = server.request("POST", "/api/notes", {"scene": "7", "note": "for the next take"})
        assert status == 200 and body["scene"] == "7", (status, body)
        status, body, _ = server.request("POST", "/api/record", {"prefix": "Served"})
        assert status == 200, (status, body)
        wait_for("the take's files", lambda: all(os.path.exists(os.path.join(folder, "Served", f"Served{c:02d}.wav")) for c in (1, 2, 3)), 10)
        status, body, _ = server.request("GET", "/api/status")
        assert body["takeNotes"] == {"scene": "7", "note": "for the next take", "circled": False}, body["takeNotes"]
        assert body["nextNotes"] == {"scene": "7", "note": "", "circled": False}, body["nextNotes"]   # the scene goes on

        status, body, _ = server.request("POST", "/api/takes/Served", {"note": "changed while recording", "circled": True})
        assert status == 200 and body["written"] == "at the files' next header rewrite", (status, body)

        def during():
            try:
                return notes_of(daw_view(folder, "Served", [1, 2, 3])) == ("7", "changed while recording", "TRUE")
            except (AssertionError, ValueError, TypeError):
                return False   # a file's header not rewritten yet
        wait_for("the notes in every file of the running take", during, 10, 0.25)

        status, body, _ = server.request("POST", "/api/stop", {})
        assert status == 200, (status, body)
        for change, expected in (({"scene": "8"}, ("8", "changed while recording", "TRUE")),
                                 ({"note": "after: \u00fc & <x> \U0001f3b8", "circled": False}, ("8", "after: \u00fc & <x> \U0001f3b8", "FALSE"))):
            status, body, _ = server.request("POST", "/api/takes/Served", change)
            assert status == 200 and body["written"] == "in the take's files", (status, body)
            assert notes_of(daw_view(folder, "Served", [1, 2, 3])) == expected
            assert wavcheck.check_take(os.path.join(folder, "Served"), "Served", [1, 2, 3], 24, RATE) > 0

        for path, body, want in (("/api/takes/Nope", {"note": "x"}, 404), ("/api/takes/Served", {"note": "n" * 501}, 400),
                                 ("/api/takes/Served", {"circled": "yes"}, 400), ("/api/takes/Served", {"colour": "red"}, 400)):
            status, answer, _ = server.request("POST", path, body)
            assert status == want, (path, body, status, answer)
    finally:
        assert server.stop() == 0

    # Read from the files: the same after a restart.
    server = Server(rig, folder, "--bwf", channels="1-3")
    try:
        status, takes, _ = server.request("GET", "/api/takes")
        listed = {t["name"]: t for t in takes}
        assert (listed["Served"]["scene"], listed["Served"]["note"], listed["Served"]["circled"]) == ("8", "after: \u00fc & <x> \U0001f3b8", False), listed
    finally:
        assert server.stop() == 0

    # Without --bwf the files carry no notes: the next take's and a take's are refused.
    plain = os.path.join(rig.root, "plain")
    server = Server(rig, plain, channels="1")
    try:
        status, body, _ = server.request("POST", "/api/notes", {"scene": "1"})
        assert status == 409 and "--bwf" in body["error"], (status, body)
        assert server.request("POST", "/api/record", {"prefix": "Plain"})[0] == 200
        assert server.request("POST", "/api/stop", {})[0] == 200
        status, body, _ = server.request("POST", "/api/takes/Plain", {"scene": "1"})
        assert status == 409 and "without --bwf" in body["error"], (status, body)
    finally:
        assert server.stop() == 0


def the_page_sets_the_notes_before_during_and_after_a_take(shared):
    """The page in Chromium: the notes typed before Record go into the take's files, those typed
    during it reach them while it records, and a closed take's row changes them in its files."""
    from selenium.webdriver.common.by import By

    rig = shared.rig
    folder = os.path.join(rig.root, "paged")
    server = Server(rig, folder, "--bwf", channels="1-2")
    driver = None
    try:
        driver = browser(os.path.join(rig.root, "profile"))
        driver.get(f"http://127.0.0.1:{server.port}/")
        wait_for("the notes' fields", lambda: driver.find_element(By.ID, "notes").is_displayed(), 20, 0.2)
        prefix = driver.find_element(By.ID, "prefix")
        prefix.clear()
        prefix.send_keys("Paged")
        for field, text in (("scene", "21"), ("note", "typed before")):
            type_into(driver.find_element(By.ID, field), text)
        wait_for("the next take's notes", lambda: server.request("GET", "/api/status")[1]["nextNotes"]["note"] == "typed before", 10)
        driver.find_element(By.ID, "record").click()
        wait_for("the take to run", lambda: driver.find_element(By.ID, "stop").is_enabled(), 10)
        assert driver.find_element(By.ID, "notesfor").text == "take Paged"

        type_into(driver.find_element(By.ID, "note"), "typed during")
        driver.find_element(By.ID, "circled").click()

        def during():
            try:
                return notes_of(daw_view(folder, "Paged", [1, 2])) == ("21", "typed during", "TRUE")
            except (AssertionError, ValueError, TypeError):
                return False
        wait_for("the page's notes in the running take's files", during, 15, 0.25)
        driver.find_element(By.ID, "stop").click()
        driver.find_element(By.ID, "stop").click()   # Stop takes a second touch
        wait_for("the take to close", lambda: driver.find_element(By.ID, "record").is_enabled(), 15)

        row = wait_for("the take's row with its notes", lambda: next(
            (r for r in driver.find_elements(By.CSS_SELECTOR, ".takerow") if r.get_attribute("data-take") == "Paged"
             and r.find_elements(By.CSS_SELECTOR, ".takenotes")), None), 15, 0.25)
        row.find_element(By.TAG_NAME, "summary").click()
        inputs = row.find_elements(By.CSS_SELECTOR, ".takenotes input")
        inputs[1].clear()
        inputs[1].send_keys("typed after")
        row.find_element(By.CSS_SELECTOR, ".takenotes button").click()
        # The files are changed one after the other: each is whole with the old notes or the new.
        wait_for("the notes in the closed take's files",
                 lambda: carry(daw_view(folder, "Paged", [1, 2]), ("21", "typed after", "TRUE")), 15, 0.25)
        assert wavcheck.check_take(os.path.join(folder, "Paged"), "Paged", [1, 2], 24, RATE) > 0
    finally:
        if driver is not None:
            driver.quit()
        assert server.stop() == 0


def scenario_take_notes(app, tone):
    """The notes and grouping DAWs read, from record, from serve's API and from the page."""
    debians_python_for("selenium")   # before the rig: it runs the scenario again under that Python
    with Rig(app, tone, name="takenotes") as rig:
        rig.start_jack()
        rig.start_tone()
        shared = types.SimpleNamespace(rig=rig)
        run_steps(shared, "take_notes",
                  record_writes_the_notes_and_the_file_set,
                  serve_changes_the_notes_before_during_and_after_a_take,
                  the_page_sets_the_notes_before_during_and_after_a_take)
