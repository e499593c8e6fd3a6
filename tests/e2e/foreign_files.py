"""Files the recorder did not write, in the folders it reads: a copy cut off in its labels, a sparse
RF64 file whose labels claim what it does not hold, a header claiming more audio than the file
holds, a FIFO named like a take file. Dropped into a running `serve`'s folder during a take, and
handed to `align`: the take goes on whole, the listing answers and says which files can't be read
and why, quit signals are obeyed, and nothing is made up."""

import os
import signal
import struct
import subprocess
import time
import types

from rig import Rig, run_steps, wait_for
from remote_scenarios import Server
import wavcheck

RATE = 48000


def chunk(cid, body, size=None):
    size = len(body) if size is None else size
    return cid + struct.pack("<I", size) + body + (b"\0" if len(body) % 2 else b"")


def fmt(bits=16, rate=RATE, channels=1):
    block = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits))


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def take_with_cues(samples=4800):
    """A 16-bit mono take with two cue points and their labels after the audio, as editors write them."""
    audio = b"".join(struct.pack("<h", (i * 37) % 20000 - 10000) for i in range(samples))
    cues = chunk(b"cue ", struct.pack("<I", 2) + b"".join(
        struct.pack("<II4sIII", n, n * 1000, b"data", 0, 0, n * 1000) for n in (1, 2)))
    labels = chunk(b"LIST", b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"Verse\0")
                   + chunk(b"labl", struct.pack("<I", 2) + b"Chorus\0"))
    return riff(fmt(), chunk(b"data", audio), cues, labels)


def sparse_rf64(path, label_id, label_size, apparent=64 << 30):
    """An RF64 file of `apparent` bytes (a few KiB on the disk), with a chunk `label_id` before its
    audio claiming `label_size` bytes (a label inside a list chunk, or a chunk of its own whose
    claimed body the file holds, sparse), its audio then claimed whole by its ds64 chunk."""
    if label_id == b"LIST":
        label = b"LIST" + struct.pack("<I", 12) + b"adtl" + b"labl" + struct.pack("<I", label_size)
        body = 0
    else:
        label = label_id + struct.pack("<I", label_size)
        body = label_size + (label_size & 1)
    head_bytes = 12 + 36 + 24 + len(label) + body + 8
    data_bytes = apparent - head_bytes
    ds64 = chunk(b"ds64", struct.pack("<QQQI", apparent - 8, data_bytes, data_bytes // 2, 0))
    with open(path, "wb") as f:
        f.write(b"RF64" + struct.pack("<I", 0xffffffff) + b"WAVE" + ds64 + fmt() + label)
        f.seek(body, os.SEEK_CUR)
        f.write(b"data" + struct.pack("<I", 0xffffffff))
        assert f.tell() == head_bytes
        f.truncate(apparent)
    return data_bytes // 2


def lying_header(samples=2400):
    """A 15 KB file whose data chunk claims 0xFFFFFFFF bytes."""
    audio = b"".join(struct.pack("<h", (i * 91) % 30000 - 15000) for i in range(samples))
    body = b"WAVE" + fmt() + b"data" + struct.pack("<I", 0xffffffff) + audio
    return b"RIFF" + struct.pack("<I", 0xffffffff) + body, audio


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def drop_foreign_takes(folder):
    """Each damaged file in a take folder of its own, named as a take's file. Returns the take names."""
    whole = take_with_cues()
    labels_at = whole.index(b"LIST")
    cases = {
        "Cut49": riff(fmt(), chunk(b"LIST", b"adtl", size=200))[:49],
    }
    # An interrupted copy: cut at each of the last 40 bytes, inside its labels.
    for n, cut in enumerate(range(len(whole) - 40, len(whole))):
        cases[f"Copy{n:02d}x"] = whole[:cut]
    cases["Lying"] = lying_header()[0]
    for name, data in cases.items():
        write(os.path.join(folder, name, f"{name}01.wav"), data)
    for name, (cid, size) in {"SparseLabl": (b"LIST", 0), "SparseTrkn": (b"Trkn", 0xfffffff0),
                              "SparseCue": (b"cue ", 0xfffffff0)}.items():
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        sparse_rf64(os.path.join(folder, name, f"{name}01.wav"), cid, size)
    os.makedirs(os.path.join(folder, "Fifo"), exist_ok=True)
    os.mkfifo(os.path.join(folder, "Fifo", "Fifo01.wav"))
    assert labels_at < len(whole) - 40
    return list(cases) + ["SparseLabl", "SparseTrkn", "SparseCue", "Fifo"]


def timed(server, method, path, body=None, timeout=5):
    started = time.monotonic()
    status, answer, _ = server.request(method, path, body, timeout=timeout)
    return status, answer, time.monotonic() - started


def a_take_goes_on_whole_with_foreign_files_dropped_beside_it(ff):
    """During a take, damaged files land in the folder; the listing answers within a second each
    time, lists every damaged file with why it can't be read (or what it holds), and the take stops
    with every file whole."""
    server, folder = ff.server, ff.folder
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Live", "channels": [1, 2, 3, 4]})
    assert status == 200, answer
    time.sleep(1)
    names = drop_foreign_takes(folder)

    slowest = 0.0
    for _ in range(20):
        status, takes, took = timed(server, "GET", "/api/takes")
        assert status == 200, takes
        slowest = max(slowest, took)
        time.sleep(0.1)
    print(f"foreign_files: the slowest of 20 listings took {slowest * 1000:.0f} ms")
    assert slowest < 1.0, f"a listing took {slowest:.2f} s"

    listed = {t["name"]: t for t in takes}
    for name in names:
        if name == "Fifo":
            continue   # not a regular file: not a take's file
        assert name in listed, f"{name} is not listed: {sorted(listed)}"
        file = listed[name]["files"][0]
        if name.startswith("Cut") or name.startswith("Copy"):
            # Cut in the labels after the audio, the audio is whole; cut before it, it can't be read.
            assert "unreadable" in file or file["samples"] > 0, file
        if name == "Cut49":
            assert "cut off" in file["unreadable"], file
    assert listed["Lying"]["files"][0]["samples"] == 2400, listed["Lying"]
    # An editor's cue points after the audio are the take's markers, those of a copy cut inside
    # their labels too, at their samples (their labels cut off with the list).
    assert [(m["sample"], m["label"]) for m in listed["Copy00x"]["markers"]] == [(1000, ""), (2000, "")], listed["Copy00x"]
    assert listed["SparseLabl"]["files"][0]["samples"] > 0, listed["SparseLabl"]

    status, answer, took = timed(server, "GET", "/api/status")
    assert status == 200 and answer["recording"] and took < 1.0, (status, took)
    status, answer, took = timed(server, "POST", "/api/stop", {})
    assert status == 200, answer
    frames = wavcheck.check_take(os.path.join(folder, "Live"), "Live", [1, 2, 3, 4], 24, RATE)
    assert frames > 2 * RATE and all(f["samples"] == frames for f in answer["files"]), answer


def a_quit_signal_ends_serve_within_ten_seconds(ff):
    """With the listing polled beside it, SIGTERM ends `serve` within 10 s, with status 0."""
    server = ff.server
    for _ in range(5):
        server.request("GET", "/api/takes", timeout=5)
    started = time.monotonic()
    server.proc.send_signal(signal.SIGTERM)
    code = server.proc.wait(timeout=10)
    print(f"foreign_files: serve ended {time.monotonic() - started:.2f} s after SIGTERM")
    assert code == 0, code


def align(ff, *args, timeout=30):
    env = dict(ff.rig.env)
    env.pop("DISPLAY", None)
    return subprocess.run([ff.rig.app_path, "align", *args], capture_output=True, text=True, timeout=timeout,
                          env=env, cwd=ff.rig.root)


def align_says_which_file_it_cannot_read(ff):
    """align over each damaged take ends at once, naming the file and why; a FIFO does not block it."""
    for name, why in (("Cut49", "cut off"), ("Fifo", "not a regular file")):
        result = align(ff, os.path.join(ff.folder, name))
        assert result.returncode == 4 and why in result.stderr, (name, result.returncode, result.stderr)


def align_trims_a_lying_header_to_what_the_file_holds(ff):
    """A header claiming 0xFFFFFFFF bytes of a 15 KB file: the copy holds the file's 2400 samples,
    bit for bit, and align says it read less than was claimed."""
    data, audio = lying_header()
    source = os.path.join(ff.rig.root, "lying")
    for take in ("A", "B"):
        bext = bytearray(602)
        bext[320:330] = b"2027-01-04"
        bext[330:338] = b"10:00:00"
        bext[338:342] = struct.pack("<I", 10 * 3600 * RATE)
        body = b"WAVE" + fmt() + chunk(b"bext", bytes(bext)) + b"data" + struct.pack("<I", 0xffffffff) + audio
        write(os.path.join(source, take, f"{take}01.wav"), b"RIFF" + struct.pack("<I", 0xffffffff) + body)
    out = os.path.join(ff.rig.root, "trimmed")
    result = align(ff, os.path.join(source, "A"), os.path.join(source, "B"), "--trim", "--same-zone", "--out", out)
    assert result.returncode == 0, result.stderr
    assert "claims" in result.stderr and "holds 2400" in result.stderr, result.stderr
    for take in ("A", "B"):
        copy = os.path.join(out, take, f"{take}01.wav")
        assert os.path.getsize(copy) < 64 * 1024, os.path.getsize(copy)
        with open(copy, "rb") as f:
            held = f.read()
        assert audio in held and wavcheck.tools_accept(copy) == 2400, copy


def align_stops_on_a_quit_signal_and_leaves_no_half_copy(ff):
    """A long trim (two sparse takes of an hour) stopped by SIGTERM: it ends within 2 s, says so
    (status 6), and leaves no copy half-written."""
    source = os.path.join(ff.rig.root, "long")
    hour = 3600 * RATE * 2
    for take in ("A", "B"):
        path = os.path.join(source, take, f"{take}01.wav")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        bext = bytearray(602)
        bext[320:330] = b"2027-01-04"
        bext[338:342] = struct.pack("<I", 0)
        head = riff(fmt(), chunk(b"bext", bytes(bext)))
        head = head[:4] + struct.pack("<I", len(head) - 8 + 8 + hour) + head[8:] + b"data" + struct.pack("<I", hour)
        with open(path, "wb") as f:
            f.write(head)
            f.truncate(len(head) + hour)
    out = os.path.join(ff.rig.root, "long-trimmed")
    env = dict(ff.rig.env)
    env.pop("DISPLAY", None)
    proc = subprocess.Popen([ff.rig.app_path, "align", os.path.join(source, "A"), os.path.join(source, "B"), "--trim",
                             "--same-zone", "--out", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env)
    copy = os.path.join(out, "A", "A01.wav")
    wait_for("the copy to grow", lambda: os.path.exists(copy) and os.path.getsize(copy) > (1 << 20)
             or proc.poll() is not None, 30)
    assert proc.poll() is None, proc.communicate()
    started = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    _, err = proc.communicate(timeout=10)
    took = time.monotonic() - started
    print(f"foreign_files: align ended {took:.2f} s after SIGTERM")
    assert took < 2 and proc.returncode == 6 and "quit signal" in err, (proc.returncode, err)
    assert not os.path.exists(copy) and not os.path.exists(os.path.join(out, "B", "B01.wav")), os.listdir(out)


def scenario_foreign_files(app, tone):
    """Damaged, sparse and lying files and a FIFO dropped into a running serve's folder during a
    take and handed to align: the take stays whole, the listing answers within a second and says
    which files can't be read, quit signals end both, nothing is made up."""
    with Rig(app, tone, name="foreign") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        ff = types.SimpleNamespace(rig=rig, folder=folder, server=Server(rig, folder))
        run_steps(ff, "foreign_files",
                  a_take_goes_on_whole_with_foreign_files_dropped_beside_it,
                  a_quit_signal_ends_serve_within_ten_seconds,
                  align_says_which_file_it_cannot_read,
                  align_trims_a_lying_header_to_what_the_file_holds,
                  align_stops_on_a_quit_signal_and_leaves_no_half_copy)
