"""The web server of `serve` against what a hostile or careless client, or a hostile folder, can do:
a take file swapped for a link out of the folder while it is downloaded, a FIFO named as a take
file, hundreds of connections that send nothing, a page that never reads its stream, and a folder
of ten thousand takes listed by many pages at once. Each case bounds its requests in number and
time, and prints what it measured (the figures in docs/remote.md come from these lines)."""

import http.client
import json
import os
import socket
import struct
import threading
import time
import types
import urllib.parse

from remote_scenarios import Server, free_port
from rig import Rig, run_steps, wait_for

SECRET = b"outside-the-folder-" * 64


def get(port, path, timeout=10.0, token=None):
    """One GET on a connection of its own: status, headers, body."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Authorization": f"Bearer {token}"} if token else {}
    try:
        connection.request("GET", path, headers=headers)
        response = connection.getresponse()
        try:
            body = response.read()
        except http.client.IncompleteRead as cut:
            body = cut.partial   # an answer cut short: what came is looked at all the same
        return response.status, response, body
    finally:
        connection.close()


def post(port, path, body, timeout=10.0):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("POST", path, body=json.dumps(body).encode(), headers={"Content-Type": "application/json"})
        response = connection.getresponse()
        return response.status, json.loads(response.read() or b"{}")
    finally:
        connection.close()


def timed(what, call):
    started = time.monotonic()
    result = call()
    elapsed = time.monotonic() - started
    print(f"web_faults: {what}: {elapsed:.3f} s", flush=True)
    return result, elapsed


def wav_bytes(frames=4800):
    """A mono 16-bit WAV file of `frames` frames of a ramp."""
    data = bytes((i * 7) & 0xFF for i in range(frames * 2))
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 48000, 96000, 2, 16)
    return header + b"data" + struct.pack("<I", len(data)) + data


# -- a take file swapped for a link while it is served ---------------------------------------------

def a_file_swapped_for_a_link_never_sends_what_is_outside(w):
    take = os.path.join(w.folder, "Race")
    os.makedirs(take, exist_ok=True)
    real = wav_bytes()
    with open(os.path.join(take, "Race01.wav"), "wb") as f:
        f.write(real)
    secret = os.path.join(w.rig.root, "secret.bin")
    with open(secret, "wb") as f:
        f.write(SECRET)
    target = os.path.join(take, "Race01.wav")
    # The swapper flips the name between a regular file and a link out of the folder, each flip
    # one rename (atomic), for as long as the requests go.
    link = os.path.join(take, ".link")
    kept = os.path.join(take, ".real")
    done = threading.Event()

    def swap():
        flips = 0
        while not done.is_set() and flips < 2_000_000:
            flips += 1
            try:
                os.link(target, kept)
            except FileExistsError:
                pass
            except FileNotFoundError:
                continue
            os.symlink(secret, link)
            os.replace(link, target)   # now a link out of the folder
            os.replace(kept, target)   # and the take file again

    swapper = threading.Thread(target=swap, daemon=True)
    swapper.start()
    leaks = answered = refused = 0
    try:
        for i in range(2000):
            path = "/files/Race/Race01.wav" if i % 4 else "/files/Race.zip"
            try:
                status, _, body = get(w.server.port, path, timeout=10)
            except OSError:
                continue
            answered += 1
            if SECRET[:40] in body:
                leaks += 1
            if status != 200:
                refused += 1
    finally:
        done.set()
        swapper.join(10)
    print(f"web_faults: link swap: {answered} answers, {refused} refused (404: the link seen), "
          f"{leaks} with the outside file's bytes", flush=True)
    assert answered >= 1900, answered
    assert leaks == 0, f"{leaks} answers held the bytes of a file outside the folder"
    # With no swapping the file is served whole.
    status, _, body = get(w.server.port, "/files/Race/Race01.wav")
    assert status == 200 and body == real, (status, len(body))


# -- a FIFO named as a take file ------------------------------------------------------------------

def a_fifo_named_as_a_take_file_is_refused_at_once(w):
    take = os.path.join(w.folder, "Pipe")
    os.makedirs(take, exist_ok=True)
    with open(os.path.join(take, "Pipe01.wav"), "wb") as f:
        f.write(wav_bytes())
    os.mkfifo(os.path.join(take, "Pipe02.wav"))

    (status, _, _), elapsed = timed("a FIFO's download answered in", lambda: get(w.server.port, "/files/Pipe/Pipe02.wav", timeout=5))
    assert status == 404, status
    (status, _, body), elapsed = timed("a ZIP of a take with a FIFO answered in", lambda: get(w.server.port, "/files/Pipe.zip", timeout=5))
    assert status == 200, status
    import io
    import zipfile
    names = zipfile.ZipFile(io.BytesIO(body)).namelist()
    assert names == ["Pipe/Pipe01.wav"], names

    # 75 at once hold no worker: a take starts and stops while they are asked for.
    results = []

    def ask():
        try:
            results.append(get(w.server.port, "/files/Pipe/Pipe02.wav", timeout=10)[0])
        except OSError as e:
            results.append(repr(e))

    askers = [threading.Thread(target=ask) for _ in range(75)]
    for t in askers:
        t.start()
    (status, answer), _ = timed("Record beside 75 FIFO requests", lambda: post(w.server.port, "/api/record", {"prefix": "BesidePipe"}))
    assert status == 200, answer
    for t in askers:
        t.join(20)
    assert results == [404] * 75, results
    status, answer = post(w.server.port, "/api/stop", {})
    assert status == 200 and not answer["cutShort"], answer


# -- connections that send nothing ----------------------------------------------------------------

def idle_connections(port, count):
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        sockets.append(s)
    time.sleep(0.3)
    return sockets


def five_hundred_idle_connections_leave_the_api_answering(w):
    port = w.server.port
    held = idle_connections(port, 500)
    try:
        (status, _, _), status_time = timed("status under 500 idle connections", lambda: get(port, "/api/status", timeout=5))
        assert status == 200, status
        (status, answer), record_time = timed("Record under 500 idle connections",
                                              lambda: post(port, "/api/record", {"prefix": "Idle"}, timeout=5))
        assert status == 200, answer
        time.sleep(0.5)
        (status, answer), stop_time = timed("Stop under 500 idle connections", lambda: post(port, "/api/stop", {}, timeout=5))
        assert status == 200 and not answer["cutShort"], answer
    finally:
        for s in held:
            s.close()


# -- a page that never reads its stream -----------------------------------------------------------

def stream_answer(port):
    """A stream opened and never read: the socket, and its answer's status line (peeked)."""
    s = socket.socket()
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    line = s.recv(64, socket.MSG_PEEK)
    return s, line.split(b"\r\n")[0]


def a_stream_never_read_is_dropped_within_the_bound(w):
    """Every stream the server keeps (64) opened by a page that never reads: the next is refused,
    and once the server has dropped them (a bounded wait) a page's stream is taken again."""
    held = []
    first = time.monotonic()
    try:
        for _ in range(64):
            s, line = stream_answer(w.server.port)
            held.append(s)
            assert b" 200" in line, line
        s, line = stream_answer(w.server.port)
        s.close()
        assert b" 503" in line, line
        started = time.monotonic()

        def taken():
            s, line = stream_answer(w.server.port)
            s.close()
            return b" 200" in line

        wait_for("the server to drop the streams that are never read", taken, timeout=40, interval=0.25)
        print(f"web_faults: streams never read were dropped {time.monotonic() - started:.1f} s after the last was opened, "
              f"{time.monotonic() - first:.1f} s after the first", flush=True)
    finally:
        for s in held:
            s.close()
    status, _, _ = get(w.server.port, "/api/status")
    assert status == 200, status


# -- ten thousand takes ---------------------------------------------------------------------------

def make_many_takes(folder, count):
    one = wav_bytes(48)
    for t in range(count):
        name = f"Many{t:05d}"
        os.makedirs(os.path.join(folder, name))
        with open(os.path.join(folder, name, f"{name}01.wav"), "wb") as f:
            f.write(one)


def every_take(port, timeout=30.0, path="/api/takes"):
    """The whole listing, page by page as the answers' links lead; the takes and the pages."""
    names, pages = [], 0
    while path and pages < 1000:
        status, response, body = get(port, path, timeout=timeout)
        assert status == 200, body[:200]
        takes = json.loads(body)
        names += [t["name"] for t in takes]
        pages += 1
        following = response.getheader("Link", "")
        path = following[1:following.index(">")] if following.startswith("<") and 'rel="next"' in following else None
    return names, pages


def ten_thousand_takes_are_listed_by_pages_to_many_at_once(w):
    folder = os.path.join(w.rig.root, "many")
    make_many_takes(folder, 10000)
    server = Server(w.rig, folder, channels="1-2")
    try:
        (names, pages), _ = timed("the whole listing of 10,000 takes", lambda: every_take(server.port))
        assert names == [f"Many{t:05d}" for t in range(10000)], (len(names), names[:3])
        assert pages > 1, pages
        # A page is bounded: its first answer holds no more than one page.
        status, response, body = get(server.port, "/api/takes")
        first = json.loads(body)
        assert 0 < len(first) < 10000, len(first)
        status, response, body = get(server.port, "/api/takes?" + urllib.parse.urlencode({"after": "Many09990"}))
        assert [t["name"] for t in json.loads(body)] == [f"Many{t:05d}" for t in range(9991, 10000)]
        assert response.getheader("Link") is None

        # Ten at once, each the whole listing in pages of 500: every one is answered.
        answers = []

        def lister():
            try:
                answers.append(len(every_take(server.port, timeout=60, path="/api/takes?limit=500")[0]))
            except OSError as e:
                answers.append(repr(e))

        listers = [threading.Thread(target=lister) for _ in range(10)]
        _, elapsed = timed("10 whole listings at once", lambda: [t.start() for t in listers] and [t.join(120) for t in listers])
        assert answers == [10000] * 10, answers
        status, _, _ = get(server.port, "/api/status", timeout=5)
        assert status == 200
    finally:
        server.stop()


def scenario_web_faults(app, tone):
    """The web server's bounds with the real `serve`: a take file swapped for a link out of the
    folder 2000 times while it is downloaded (alone and in ZIPs) never sends the outside file; a
    FIFO named as a take file is refused at once, and 75 such requests hold up no take; 500
    connections that send nothing leave status, Record and Stop answering; a stream that is never
    read is dropped; 10,000 takes are listed page by page, to ten listers at once."""
    with Rig(app, tone, name="webfaults") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        os.makedirs(folder)
        w = types.SimpleNamespace(rig=rig, folder=folder, server=Server(rig, folder, channels="1-2"))
        try:
            run_steps(w, "web_faults",
                      a_file_swapped_for_a_link_never_sends_what_is_outside,
                      a_fifo_named_as_a_take_file_is_refused_at_once,
                      five_hundred_idle_connections_leave_the_api_answering,
                      a_stream_never_read_is_dropped_within_the_bound,
                      ten_thousand_takes_are_listed_by_pages_to_many_at_once)
            (code, _) = timed("serve stopping on SIGTERM", lambda: (w.server.stop(), None))
            assert code[0] == 0, code
        finally:
            if w.server.proc.poll() is None:
                w.server.proc.kill()
