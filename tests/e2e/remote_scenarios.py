"""The remote page's scenarios: `brivel-recorder serve` on the JACK rig, its API from Python's
http.client (nothing in between that would tidy a path), the page in Debian's chromium through
Selenium, and many pages streaming at once while a big take runs."""

import http.client
import io
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import types
import zipfile
import zlib

from rig import Rig, debians_python_for, run_steps, wait_for
from scenarios import cpu_seconds, rss_kb
import ixml
import wavcheck

RATE = 48000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """`serve` started on the rig, listening on 127.0.0.1 (or `listen`), stopped by its PID."""

    def __init__(self, rig, folder, *extra, listen=None, channels="1-8", device="tone"):
        self.rig = rig
        self.port = free_port()
        self.listen = listen or f"127.0.0.1:{self.port}"
        self.folder = folder
        env = dict(rig.env)
        env.pop("DISPLAY", None)
        self.log = f"serve{self.port}.log"
        self.proc = rig._start([rig.app_path, "serve", "--device", device, "--folder", folder, "--channels", channels,
                                "--listen", self.listen, *extra], self.log)
        wait_for("serve to listen", lambda: "Serving" in rig.log_text(self.log) or self.proc.poll() is not None, 20)
        assert self.proc.poll() is None, rig.log_text(self.log)
        self.token = None

    def request(self, method, path, body=None, headers=None, raw_body=None, timeout=30):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        sent = dict(headers or {})
        if self.token and "Authorization" not in sent:
            sent["Authorization"] = f"Bearer {self.token}"
        data = raw_body if raw_body is not None else (json.dumps(body).encode() if body is not None else None)
        if data is not None and "Content-Type" not in sent:
            sent["Content-Type"] = "application/json"
        connection.request(method, path, body=data, headers=sent)
        response = connection.getresponse()
        payload = response.read()
        connection.close()
        try:
            answer = json.loads(payload) if response.getheader("Content-Type", "").startswith("application/json") else payload
        except json.JSONDecodeError:
            answer = payload
        return response.status, answer, response

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=30)


def the_status_names_the_device_and_every_channel(api):
    """The status names the device, its rate and depth, every channel ticked; the levels come in."""
    server = api.server
    status, answer, _ = server.request("GET", "/api/status")
    assert status == 200 and answer["device"] == "JACK - tone" and answer["rate"] == RATE and answer["bits"] == 24, answer
    assert [c["number"] for c in answer["channels"]] == list(range(1, 9)) and all(c["ticked"] for c in answer["channels"])
    wait_for("levels", lambda: all(c["level"] > 0.5 for c in server.request("GET", "/api/status")[1]["channels"]), 10)


def a_take_starts_and_stops_with_its_closed_files(api):
    """A take of channels 1, 2, 5 and 8; the answer to stop comes with the closed files."""
    folder, server = api.folder, api.server
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Api", "channels": [1, 2, 5, 8]})
    assert status == 200 and answer["files"] == ["Api01.wav", "Api02.wav", "Api05.wav", "Api08.wav"], answer
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Other"})
    assert status == 409 and "running" in answer["error"], answer
    status, answer, _ = server.request("POST", "/api/channels", {"channels": [1]})
    assert status == 409, answer
    time.sleep(2)
    status, answer, _ = server.request("GET", "/api/status")
    assert answer["recording"] and answer["elapsedSamples"] > RATE and answer["counter"].startswith("00:00:0"), answer
    assert answer["disk"]["size"] and answer["disk"]["free"] and answer["disk"]["remaining"], answer
    status, answer, _ = server.request("POST", "/api/stop", {})
    assert status == 200, answer
    frames = wavcheck.check_take(os.path.join(folder, "Api"), "Api", [1, 2, 5, 8], 24, RATE)
    assert [f["samples"] for f in answer["files"]] == [frames] * 4 and not any(f["cutShort"] for f in answer["files"]), answer
    status, answer, _ = server.request("POST", "/api/stop", {})
    assert status == 409, answer


def a_prefix_in_use_is_refused_unless_overwritten(api):
    """The same prefix again: 409 with the files; with overwrite it records."""
    server = api.server
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Api", "channels": [1, 2]})
    assert status == 409 and answer["files"] == ["Api01.wav", "Api02.wav"], answer
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Api", "channels": [1, 2], "overwrite": True})
    assert status == 200, answer
    time.sleep(1)
    assert server.request("POST", "/api/stop", {})[0] == 200


def a_take_without_a_list_records_the_ticked_channels(api):
    """The ticked channels are the recorder's: a take without a list records them."""
    folder, server = api.folder, api.server
    assert server.request("POST", "/api/channels", {"channels": [3, 4]})[0] == 200
    assert [c["ticked"] for c in server.request("GET", "/api/status")[1]["channels"]] == [False, False, True, True] + [False] * 4
    assert server.request("POST", "/api/record", {"prefix": "Ticked"})[0] == 200
    time.sleep(1)
    assert server.request("POST", "/api/stop", {})[0] == 200
    assert sorted(os.listdir(os.path.join(folder, "Ticked"))) == ["Ticked03.wav", "Ticked04.wav"]


def the_takes_are_listed_and_downloaded_byte_for_byte(api):
    """The takes, and a download: the file byte for byte."""
    folder, server = api.folder, api.server
    status, takes, _ = server.request("GET", "/api/takes")
    listed = {t["name"]: t for t in takes}
    assert set(listed) == {"Api", "Ticked"}, takes
    first = listed["Api"]["files"][0]
    assert first["name"] == "Api01.wav" and first["bytes"] == os.path.getsize(os.path.join(folder, "Api", "Api01.wav"))
    status, body, response = server.request("GET", first["url"])
    assert status == 200 and response.getheader("Content-Type") == "audio/wav"
    assert body == open(os.path.join(folder, "Api", "Api01.wav"), "rb").read()

    # One row a take: its longest file, its size, its ZIP, which holds every file byte for byte.
    take = listed["Api"]
    names = sorted(os.listdir(os.path.join(folder, "Api")))
    assert take["bytes"] == sum(os.path.getsize(os.path.join(folder, "Api", n)) for n in names), take
    assert take["seconds"] == max(f["seconds"] for f in take["files"]) > 0, take
    assert take["zip"] == "/files/Api.zip", take
    status, body, response = server.request("GET", take["zip"])
    assert status == 200 and response.getheader("Content-Type") == "application/zip", (status, body[:200])
    assert response.getheader("Content-Disposition") == 'attachment; filename="Api.zip"'
    with zipfile.ZipFile(io.BytesIO(body)) as zipped:
        assert zipped.namelist() == [f"Api/{n}" for n in names], zipped.namelist()
        for n in names:
            assert zipped.read(f"Api/{n}") == open(os.path.join(folder, "Api", n), "rb").read(), n


def a_take_folder_that_cannot_be_made_is_refused_with_the_reason(api):
    """A take folder the system will not make (a regular file has its name): 500 with the
    system's reason, nothing runs, the file is left as it was."""
    folder, server = api.folder, api.server
    blocker = os.path.join(folder, "Blocked")
    with open(blocker, "w") as f:
        f.write("not a folder")
    try:
        status, answer, _ = server.request("POST", "/api/record", {"prefix": "Blocked", "channels": [1]})
        assert status == 500, (status, answer)
        assert answer["error"] == f"the folder {blocker} could not be made (Not a directory)", answer
        status, now, _ = server.request("GET", "/api/status")
        assert status == 200 and not now["recording"], now
        assert open(blocker).read() == "not a folder"
    finally:
        os.remove(blocker)


def what_is_refused_changes_nothing(api):
    """What is refused, and changes nothing."""
    rig, folder, server = api.rig, api.folder, api.server
    refused = [
        ("POST", "/api/record", None, b"{\"prefix\": ", {}, 400),
        ("POST", "/api/record", None, b"[1]", {}, 400),
        ("POST", "/api/record", None, b"{\"prefix\": \"\xff\xfe\"}", {}, 400),
        ("POST", "/api/record", {"prefix": "A", "seconds": 5}, None, {}, 400),
        ("POST", "/api/record", {"prefix": "../escape"}, None, {}, 400),
        ("POST", "/api/record", {"prefix": "/tmp/escape"}, None, {}, 400),
        ("POST", "/api/record", {"prefix": "with space"}, None, {}, 400),
        ("POST", "/api/record", {"prefix": "A" * 21}, None, {}, 400),
        ("POST", "/api/record", {"channels": [9]}, None, {}, 400),
        ("POST", "/api/record", {"prefix": "Form"}, None, {"Content-Type": "application/x-www-form-urlencoded"}, 415),
        ("POST", "/api/record", None, b"{\"prefix\": \"" + b"x" * 20000 + b"\"}", {}, 413),
        ("GET", "/api/record", None, None, {}, 405),
        ("GET", "/files/../takes/Api/Api01.wav", None, None, {}, 404),
        ("GET", "/files/Api/../../../etc/passwd", None, None, {}, 404),
        ("GET", "/files/%2E%2E/%2E%2E/etc/passwd", None, None, {}, 404),
        ("GET", "/files/" + os.path.join(folder, "Api", "Api01.wav"), None, None, {}, 404),
        ("GET", "/nothing", None, None, {}, 404),
        ("GET", "/api/status", None, None, {"Host": "evil.example"}, 401),
    ]
    for method, path, body, raw, headers, expected in refused:
        try:
            status, answer, _ = server.request(method, path, body=body, raw_body=raw, headers=headers)
        except http.client.HTTPException as e:
            raise AssertionError(f"{method} {path} {body or raw!r:.60}: {e!r}") from e
        assert status == expected, f"{method} {path} {body or raw!r:.60}: {status} {answer!r:.200}"
    assert not os.path.exists(os.path.join(rig.root, "escape")) and not os.path.exists("/tmp/escape")
    assert sorted(os.listdir(folder)) == ["Api", "Ticked"], os.listdir(folder)
    assert not server.request("GET", "/api/status")[1]["recording"]


def fresh_status(server):
    """The status as it is now: it is made once per refresh of the meters (50 ms) and shared."""
    time.sleep(0.1)
    return server.request("GET", "/api/status")[1]


def a_stop_then_a_record_at_once_start_a_take_the_status_and_stop_follow(api):
    """Stop and then Record at once, as a second tablet or a script does, round after round with
    the Record a little later each time: Stop answers with the running take's number and its files
    whole; the Record either met that take (409, naming it) or started take B once A's files were
    closed, and then the status shows B recording, another Record is refused naming B, and the
    next Stop ends B with every file whole."""
    folder, server = api.folder, api.server
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "RaceA", "channels": [1, 2]})
    assert status == 200 and answer["number"] > 0, answer
    running, started_b = answer["number"], 0
    delays = (0.0, 0.001, 0.003, 0.01, 0.02, 0.05) * 2
    for turn, delay in enumerate(delays):
        time.sleep(0.3)
        # Every other turn the same name again: its files are replaced while the stopped take's close.
        prefix = "RaceA" if turn % 2 == 0 else "RaceB"
        answers = {}

        def ask(name, *request):
            answers[name] = server.request(*request, timeout=60)

        stopper = threading.Thread(target=ask, args=("stop", "POST", "/api/stop", {}))
        recorder = threading.Thread(target=ask, args=("record", "POST", "/api/record",
                                                      {"prefix": prefix, "channels": [1, 2], "overwrite": True}))
        stopper.start()
        time.sleep(delay)
        recorder.start()
        stopper.join(90)
        recorder.join(90)
        status, stopped, _ = answers["stop"]
        assert status == 200 and stopped["number"] == running and not stopped["cutShort"], (turn, stopped)
        status, started, _ = answers["record"]
        if status == 200:
            assert started["number"] > running and started["take"] == prefix, (turn, started)
            running, started_b = started["number"], started_b + 1
            shown = fresh_status(server)
            assert shown["recording"] and shown["takeNumber"] == running and shown["take"] == prefix, (turn, shown)
            status, refused, _ = server.request("POST", "/api/record", {"prefix": "RaceC"})
            assert status == 409 and refused["number"] == running, (turn, refused)
        else:
            assert status == 409 and started["error"] == "a take is running" and started["number"] == running, (turn, started)
            assert not fresh_status(server)["recording"]
            status, answer, _ = server.request("POST", "/api/record", {"prefix": prefix, "channels": [1, 2], "overwrite": True})
            assert status == 200, answer
            running = answer["number"]
    assert started_b > 0, "no Record came after its Stop"
    time.sleep(0.5)
    status, stopped, _ = server.request("POST", "/api/stop", {})
    assert status == 200 and stopped["number"] == running, stopped
    assert not fresh_status(server)["recording"]
    assert server.request("POST", "/api/stop", {})[0] == 409
    print(f"remote_api: {started_b} of {len(delays)} Records started take B after its Stop")
    for prefix in ("RaceA", "RaceB"):
        wavcheck.check_take(os.path.join(folder, prefix), prefix, [1, 2], 24, RATE)


def at_most_64_pages_stream_at_once(api):
    """At most 64 pages stream at once: the next is told to come back later, and requests
    are still answered meanwhile."""
    server = api.server
    pages = []
    for _ in range(64):
        page = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        page.sendall(b"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        assert page.recv(12) == b"HTTP/1.1 200", "a page's stream was refused"
        pages.append(page)
    status, answer, _ = server.request("GET", "/api/stream")
    assert status == 503, (status, answer)
    assert server.request("GET", "/api/status")[0] == 200
    for page in pages:
        page.close()


def a_quit_signal_during_a_take_closes_every_file(api):
    """A quit signal during a take: every file closed whole, status 0."""
    rig, folder, server = api.rig, api.folder, api.server
    assert server.request("POST", "/api/record", {"prefix": "Quit", "channels": [1, 8]})[0] == 200
    time.sleep(1.5)
    assert server.stop() == 0, rig.log_text(server.log)
    assert wavcheck.check_take(os.path.join(folder, "Quit"), "Quit", [1, 8], 24, RATE) >= RATE


def off_the_loopback_only_with_the_token(api):
    """Off the loopback address only with the token: made on first start, owner-only, printed
    once; requests without it get 401 and change nothing."""
    rig, folder = api.rig, api.folder
    server = Server(rig, folder, listen=f"0.0.0.0:{free_port()}")
    server.port = int(server.listen.rsplit(":", 1)[1])
    printed = rig.log_text(server.log)
    token = printed.split("?token=", 1)[1].split()[0]
    token_file = os.path.join(rig.home, ".config", "Halvane", "Brivel Recorder", "remote-token")
    assert open(token_file).read().strip() == token and oct(os.stat(token_file).st_mode & 0o777) == "0o600"
    for headers in ({}, {"Authorization": "Bearer wrong"}, {"Cookie": "brivel_token=wrong"}):
        status, answer, _ = server.request("POST", "/api/record", {"prefix": "NoToken"}, headers=headers)
        assert status == 401, (headers, status, answer)
        assert server.request("GET", "/api/status", headers=headers)[0] == 401
    assert not os.path.exists(os.path.join(folder, "NoToken"))
    status, _, response = server.request("GET", f"/?token={token}")
    assert status == 303 and "SameSite=Strict" in response.getheader("Set-Cookie") and "HttpOnly" in response.getheader("Set-Cookie")
    assert server.request("GET", "/api/status", headers={"Cookie": f"brivel_token={token}"})[0] == 200
    server.token = token
    assert server.request("POST", "/api/record", {"prefix": "WithToken", "channels": [2]})[0] == 200
    time.sleep(0.5)
    assert server.request("POST", "/api/stop", {})[0] == 200
    assert server.stop() == 0
    again = Server(rig, folder, listen=f"0.0.0.0:{free_port()}")
    assert token not in rig.log_text(again.log) and token_file in rig.log_text(again.log), rig.log_text(again.log)
    assert again.stop() == 0


def an_address_in_use_ends_serve_before_any_device(api):
    """An address in use, or one that is not this machine's: its own status, before any device."""
    rig, folder = api.rig, api.folder
    blocker = socket.socket()
    blocker.bind(("127.0.0.1", 0))
    blocker.listen()
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    for listen in (f"127.0.0.1:{blocker.getsockname()[1]}", "192.0.2.1:8765"):
        started = time.monotonic()
        result = subprocess.run([rig.app_path, "serve", "--device", "no such device", "--folder", folder, "--listen", listen],
                                env=env, capture_output=True, text=True, timeout=30)
        assert result.returncode == 8, (listen, result.returncode, result.stderr)
        assert f"can't listen on {listen}" in result.stderr and "no input device" not in result.stderr, result.stderr
    blocker.close()


def a_zip_asked_for_right_after_stop_is_served_while_the_status_is_polled(api):
    """With a page-like client polling the status every 20 ms, the ZIP asked for as soon as Stop
    has answered is served (not refused as still recording), ten takes in a row, and holds the
    closed files byte for byte."""
    server, folder = api.server, api.folder
    polling = threading.Event()
    polls = []

    def poll():
        deadline = time.monotonic() + 60
        while not polling.is_set() and time.monotonic() < deadline:
            polls.append(server.request("GET", "/api/status", timeout=10)[0])
            time.sleep(0.02)

    poller = threading.Thread(target=poll)
    poller.start()
    refused = []
    try:
        for n in range(10):
            status, answer, _ = server.request("POST", "/api/record", {"prefix": f"Zip{n}x", "channels": [1, 2]})
            assert status == 200, answer
            time.sleep(0.5)
            status, stopped, _ = server.request("POST", "/api/stop", {})
            assert status == 200, stopped
            status, body, _ = server.request("GET", f"/files/Zip{n}x.zip")
            if status != 200:
                refused.append((n, status, body))
                continue
            with zipfile.ZipFile(io.BytesIO(body)) as zipped:
                for name in (f"Zip{n}x01.wav", f"Zip{n}x02.wav"):
                    with open(os.path.join(folder, f"Zip{n}x", name), "rb") as f:
                        assert zipped.read(f"Zip{n}x/{name}") == f.read(), name
    finally:
        polling.set()
        poller.join(timeout=30)
    assert not refused, f"{len(refused)} of 10 ZIPs refused right after Stop: {refused[:2]}"
    assert polls and all(p == 200 for p in polls), polls[:5]


def scenario_remote_api(app, tone):
    """Every endpoint of the API on a real device, and what it refuses: bad JSON, unknown fields,
    prefixes and paths that would leave the folder, oversized bodies, requests without the token
    (which change nothing); a Stop and a Record at once start a take the status and the next Stop
    follow; an address in use ends `serve` before the device is opened; a quit signal during a take
    closes every file."""
    with Rig(app, tone, name="remoteapi") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        api = types.SimpleNamespace(rig=rig, folder=folder, server=Server(rig, folder))
        run_steps(api, "remote_api",
                  the_status_names_the_device_and_every_channel,
                  a_take_starts_and_stops_with_its_closed_files,
                  a_prefix_in_use_is_refused_unless_overwritten,
                  a_take_without_a_list_records_the_ticked_channels,
                  the_takes_are_listed_and_downloaded_byte_for_byte,
                  what_is_refused_changes_nothing,
                  a_take_folder_that_cannot_be_made_is_refused_with_the_reason,
                  a_stop_then_a_record_at_once_start_a_take_the_status_and_stop_follow,
                  a_zip_asked_for_right_after_stop_is_served_while_the_status_is_polled,
                  at_most_64_pages_stream_at_once,
                  a_quit_signal_during_a_take_closes_every_file,
                  off_the_loopback_only_with_the_token,
                  an_address_in_use_ends_serve_before_any_device)


def download_sparse(port, path, into, block=1 << 20):
    """GETs `path` into the file `into`, skipping over blocks of zeros (the file stays sparse, so a
    ZIP of many GiB of silence takes hardly any room); the status and the bytes received."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("GET", path)
    response = connection.getresponse()
    received = 0
    zeros = bytes(block)
    with open(into, "wb") as out:
        while True:
            data = response.read(block)
            if not data:
                break
            if data == zeros[:len(data)]:
                out.seek(len(data), os.SEEK_CUR)
            else:
                out.write(data)
            received += len(data)
        out.truncate(received)
    connection.close()
    return response.status, received


def crc_of(stream, block=1 << 22):
    crc, size = 0, 0
    while True:
        data = stream.read(block)
        if not data:
            return crc, size
        crc = zlib.crc32(data, crc)
        size += len(data)


def scenario_zip_download(app, tone):
    """A take's files as one ZIP past 4 GiB: a file of 4 GiB and a few bytes (sparse: silence
    between a few real bytes at its start and end) and one after it, so that both a file and the
    offsets pass 4 GiB. The ZIP opens in Python's zipfile with each file's size and CRC, and reads
    back byte for byte; a client that goes in the middle leaves the server answering."""
    with Rig(app, tone, name="zipdownload") as rig:
        root = os.path.join(rig.root, "zip64")
        folder = os.path.join(root, "takes")
        os.makedirs(os.path.join(folder, "Big"))
        room = os.statvfs(root)
        if room.f_bavail * room.f_frsize < 256 << 20:
            import machines
            raise machines.Skip(f"{root} has less than 256 MiB free for the sparse files and the ZIP")

        big = os.path.join(folder, "Big", "Big01.wav")
        size = (4 << 30) + 12345
        with open(big, "wb") as out:
            out.write(b"RIFF" + os.urandom(4092))
            out.truncate(size)
            out.seek(size - 4096)
            out.write(os.urandom(4096))
        small = os.path.join(folder, "Big", "Big02.wav")
        with open(small, "wb") as out:
            out.write(os.urandom(100000))
        if os.stat(big).st_blocks * 512 > 64 << 20:
            raise AssertionError(f"{big} is not sparse here")

        rig.start_jack()
        rig.start_tone()
        server = Server(rig, folder)

        status, takes, _ = server.request("GET", "/api/takes")
        assert status == 200 and takes[0]["bytes"] == size + 100000 and takes[0]["zip"] == "/files/Big.zip", takes

        # A client that reads 10 MB and goes.
        gone = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        gone.sendall(b"GET /files/Big.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        read = 0
        while read < 10 << 20:
            data = gone.recv(1 << 20)
            assert data, read
            read += len(data)
        gone.close()
        assert server.request("GET", "/api/status")[0] == 200

        started = time.monotonic()
        zipped_path = os.path.join(root, "Big.zip")
        status, received = download_sparse(server.port, "/files/Big.zip", zipped_path)
        print(f"zip_download: {received} bytes in {time.monotonic() - started:.1f} s", flush=True)
        assert status == 200 and received > size + 100000, (status, received)

        with zipfile.ZipFile(zipped_path) as zipped:
            infos = zipped.infolist()
            assert [i.filename for i in infos] == ["Big/Big01.wav", "Big/Big02.wav"], infos
            for info, original in zip(infos, [big, small]):
                with open(original, "rb") as f:
                    crc, length = crc_of(f)
                assert info.file_size == length == os.path.getsize(original), (info, length)
                assert info.CRC == crc and info.compress_type == zipfile.ZIP_STORED, (info, crc)
                with zipped.open(info) as f:   # zipfile checks the CRC as it reads to the end
                    assert crc_of(f) == (crc, length), info
        assert server.stop() == 0


def browser(profile):
    """Debian's chromium, headless, through its driver; nothing reaches past this machine."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--window-size=1100,900", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def lit_segments(driver):
    """Per channel on the page, how many of its meter's segments are lit."""
    return driver.execute_script(
        "return [...document.querySelectorAll('.meter')].map(m => [...m.children].filter(s => s.style.background).length);")


def scenario_remote_page(app, tone):
    """The page in a real browser on the JACK rig: eight meters light from the tone client, a take
    started and stopped from the page is bit for bit the tone, a second page shows the same state
    and can stop the take, the same prefix again brings the overwrite dialog, and a take cut short
    by a full disk is told as such (and the same name again as its own)."""
    debians_python_for("selenium")
    from selenium.webdriver.common.by import By

    with Rig(app, tone, name="remotepage") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        server = Server(rig, folder)
        address = f"http://127.0.0.1:{server.port}/"
        drivers = []
        try:
            first = browser(os.path.join(rig.root, "profile1"))
            drivers.append(first)
            first.get(address)
            wait_for("eight lit meters", lambda: (lambda lit: len(lit) == 8 and min(lit) >= 18)(lit_segments(first)), 20, 0.2)
            assert first.find_element(By.ID, "device").text.startswith("JACK - tone · 48000 Hz · 24 bit")

            prefix = first.find_element(By.ID, "prefix")
            prefix.clear()
            prefix.send_keys("Page 1/..")   # what the window's editor would not take is not typed
            assert prefix.get_attribute("value") == "Page1", prefix.get_attribute("value")
            first.find_element(By.ID, "record").click()
            wait_for("the take to run", lambda: first.find_element(By.ID, "stop").is_enabled(), 10)

            # A second page shows the same take, and stops it.
            second = browser(os.path.join(rig.root, "profile2"))
            drivers.append(second)
            second.get(address)
            wait_for("the second page to show the take", lambda: second.find_element(By.ID, "stop").is_enabled(), 10)
            assert not second.find_element(By.ID, "record").is_enabled()
            time.sleep(2)
            counter = second.find_element(By.ID, "counter").text
            assert counter >= "00:00:01.5", counter
            second.find_element(By.ID, "stop").click()
            second.find_element(By.ID, "stop").click()   # Stop takes a second touch
            wait_for("the first page to see the stop", lambda: first.find_element(By.ID, "record").is_enabled(), 15)
            files_closed(server)
            frames = wavcheck.check_take(os.path.join(folder, "Page1"), "Page1", range(1, 9), 24, RATE)
            assert frames >= 2 * RATE, frames
            wait_for("the take listed", lambda: open_take(first, "Page1"), 10)
            wait_for("the take's files listed", lambda: "Page101.wav" in first.find_element(By.ID, "takelist").text, 10)
            first.execute_script("window.scrollTo(0, 0);")   # the controls out from under the state bar

            # The same prefix again: the dialog names the files; Replace records over them.
            first.find_element(By.ID, "record").click()
            wait_for("the overwrite dialog", lambda: first.find_element(By.ID, "overwrite").get_attribute("open") is not None, 10)
            assert "Page108.wav" in first.find_element(By.ID, "existing").text
            first.find_element(By.ID, "replace").click()
            wait_for("the second take", lambda: first.find_element(By.ID, "stop").is_enabled(), 10)
            time.sleep(1)
            first.find_element(By.ID, "stop").click()
            first.find_element(By.ID, "stop").click()
            wait_for("the stop", lambda: first.find_element(By.ID, "record").is_enabled(), 15)
            files_closed(server)
            frames = wavcheck.check_take(os.path.join(folder, "Page1"), "Page1", range(1, 9), 24, RATE)
            assert RATE * 0.5 <= frames < 2 * RATE, frames
            wait_for("the second take's closing", lambda: "all 8 files closed whole" in first.find_element(By.ID, "take").text, 10)

            the_page_shows_a_take_cut_short(rig, drivers)
            a_take_stopped_on_a_late_page_gets_its_zip_link(rig, server, address, drivers)
        finally:
            for driver in drivers:
                driver.quit()
        assert server.stop() == 0


def files_closed(server):
    """Waits until the recorder says the stopped take's files are closed, as a download would: a
    page's Record comes back at the stop, before the last headers are written."""
    wait_for("the files to close", lambda: (lambda s: not s["recording"] and not s["closing"])(status_of(server)), 15)


# A page whose status arrives 150 ms late (a slow phone, a busy network): the stream's messages are
# handed to the page that much later.
LATE_STREAM = """
const Real = window.EventSource;
window.EventSource = class extends Real {
  set onmessage(f) { super.onmessage = (e) => setTimeout(() => f(e), 150); }
  get onmessage() { return super.onmessage; }
};
"""


def a_take_stopped_on_a_late_page_gets_its_zip_link(rig, server, address, drivers):
    """Stopped from a page whose status comes 150 ms late, four takes in a row: each take's row
    gets its ZIP link once its files have closed (the list drawn from Stop's answer, while the page
    still believed the take closing, used to stay without it for good)."""
    from selenium.webdriver.common.by import By
    late = browser(os.path.join(rig.root, "profile-late"))
    drivers.append(late)
    late.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": LATE_STREAM})
    late.get(address)
    wait_for("the late page's strip", lambda: len(lit_segments(late)) == 8, 20, 0.2)
    for n in range(1, 5):
        prefix = late.find_element(By.ID, "prefix")
        late.execute_script("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'));"
                            "arguments[0].dispatchEvent(new Event('change'));", prefix, f"Late{n}")
        late.find_element(By.ID, "record").click()
        wait_for(f"take Late{n} to run", lambda: late.find_element(By.ID, "stop").is_enabled(), 10)
        time.sleep(0.5)
        late.find_element(By.ID, "stop").click()
        late.find_element(By.ID, "stop").click()
        files_closed(server)
        wait_for(f"take Late{n}'s ZIP link", lambda: late.find_elements(
            By.CSS_SELECTOR, f"#takelist details[data-take='Late{n}'] a.zip"), 8, 0.1)


def open_take(driver, name):
    """Opens the take's row in the list to show its files; true once it is open."""
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    try:
        rows = driver.find_elements(By.CSS_SELECTOR, f"#takelist details[data-take='{name}']")
        if not rows:
            return False
        if rows[0].get_attribute("open") is None:
            rows[0].find_element(By.TAG_NAME, "summary").click()
        return rows[0].get_attribute("open") is not None
    except StaleElementReferenceException:
        return False


def the_page_shows_a_take_cut_short(rig, drivers):
    """A take that fills its disk (a 2 MB tmpfs): the page says it was cut short and why, in its
    take line, its list of what happened and its list of takes; the same name recorded again on
    one channel (short enough to fit) shows its own ending, whole, and the list still tells the
    files the first take left as cut short."""
    from selenium.webdriver.common.by import By

    small = os.path.join(rig.root, "small")
    os.makedirs(small)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", small]).returncode != 0:
        print("remote_page: mounting a tmpfs was refused; the cut-short take is not shown here")
        return
    server = None
    try:
        server = Server(rig, small, "--bits", "16")
        page = browser(os.path.join(rig.root, "profile3"))
        drivers.append(page)
        page.get(f"http://127.0.0.1:{server.port}/")
        wait_for("the page", lambda: page.find_element(By.ID, "record").is_enabled(), 20)
        text = lambda element: page.find_element(By.ID, element).text   # noqa: E731

        # 8 channels of 16 bits fill 2 MB in under three seconds; the one file of the take after
        # has the room of the file it replaces, for as long again.
        status, answer, _ = server.request("POST", "/api/record", {"prefix": "Full"})
        assert status == 200, answer
        first = answer["number"]
        wait_for("the take cut short", lambda: "cut short" in text("take"), 20, 0.2)
        assert f"Full (take {first}): all 8 files cut short at " in text("take") and "No space left on device" in text("take"), text("take")
        assert page.find_element(By.ID, "take").get_attribute("class") == "error"
        wait_for("the state bar to tell it", lambda: bar(page)[0] == "alert", 5, 0.1)
        assert f"Full (take {first}): all 8 files cut short at " in bar(page)[1], bar(page)
        said = text("events")
        assert f"Full (take {first}): writing " in said and "No space left on device" in said, said
        wait_for("the take listed", lambda: open_take(page, "Full"), 10)
        wait_for("the takes' list to tell the files cut short",
                 lambda: text("takelist").count("cut short (No space left on device)") == 8, 10, 0.2)

        # The same name again: its own ending, not the last one's.
        status, answer, _ = server.request("POST", "/api/record", {"prefix": "Full", "channels": [1], "overwrite": True})
        assert status == 200 and answer["number"] > first, answer
        second = answer["number"]
        wait_for("the second take on the page", lambda: f"Full (take {second}): recording" in text("take"), 10)
        time.sleep(0.3)
        status, answer, _ = server.request("POST", "/api/stop", {})
        assert status == 200 and answer["number"] == second and not answer["cutShort"], answer
        wait_for("the second take's ending", lambda: f"Full (take {second}): the file closed whole" in text("take"), 10)
        assert page.find_element(By.ID, "take").get_attribute("class") == ""
        # The bar still tells the first take until it is seen, then the recorder's state.
        assert bar(page)[0] == "alert" and f"Full (take {first}): all 8 files cut short at " in bar(page)[1], bar(page)
        if os.environ.get("BRIVEL_SCREENSHOTS"):
            page.execute_script("window.scrollTo(0, 0);")
            page.save_screenshot(os.path.join(os.environ["BRIVEL_SCREENSHOTS"], "remote-page-cut-short.png"))
        page.find_element(By.ID, "seen").click()
        wait_for("the bar to be ready", lambda: bar(page)[0] == "ready", 5, 0.1)
        newest = page.find_element(By.CSS_SELECTOR, "#events li").text
        assert newest.startswith(f"Full (take {second}): the file closed whole"), newest
        # The takes' list: the new file whole, the seven the first take left still cut short.
        def rows():
            # The page redraws the list every few seconds: a row read as it is replaced is read again.
            from selenium.common.exceptions import StaleElementReferenceException
            try:
                open_take(page, "Full")
                return {row.text.split()[0]: row.text for row in page.find_elements(By.CSS_SELECTOR, "#takelist tr")}
            except StaleElementReferenceException:
                return {}
        wait_for("the takes' list to tell the new file whole", lambda: rows().get("Full01.wav", "").endswith("whole"), 10, 0.2)
        listed = wait_for("the takes' list", rows, 10, 0.2)
        assert all(listed[f"Full{ch:02d}.wav"].endswith("cut short (No space left on device)") for ch in range(2, 9)), listed
    finally:
        if server is not None:
            assert server.stop() == 0
        subprocess.run(["umount", "-l", small])


PHONE = (390, 844)
LAPTOP = (1280, 800)


def sized_browser(profile, size, downloads=None):
    """Chromium showing the page as a device of `size` CSS pixels would: a phone (a touch screen,
    the page's own width) or a laptop."""
    driver = browser(profile)
    width, height = size
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
    if width < 600:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    if downloads:
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def layout_faults(driver, channels):
    """What keeps the page from fitting its screen: a page wider than the screen, a channel out of
    view, a control smaller than 44 by 44 CSS pixels (a finger's size). Empty when it fits."""
    return driver.execute_script("""
        const faults = [];
        const width = window.innerWidth, height = window.innerHeight;
        if (document.documentElement.scrollWidth > width) faults.push(`the page is ${document.documentElement.scrollWidth} wide in ${width}`);
        const cells = [...document.querySelectorAll('.channel')];
        if (cells.length !== arguments[0]) faults.push(`${cells.length} channels shown`);
        cells.forEach((c, i) => {
            const r = c.getBoundingClientRect();
            if (r.left < 0 || r.right > width || r.top < 0 || r.bottom > height)
                faults.push(`channel ${i + 1} out of view: ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}`);
        });
        const controls = [...document.querySelectorAll('button, input, select, summary, a')]
            .filter((e) => e.getClientRects().length > 0 && !e.closest('dialog:not([open])'));
        for (const e of controls) {
            const r = e.getBoundingClientRect();
            if (r.left < 0 || r.right > width)
                faults.push(`${e.tagName.toLowerCase()}#${e.id || e.textContent.trim().slice(0, 12)} is past the screen's sides`);
            if (r.width < 44 || r.height < 44)
                faults.push(`${e.tagName.toLowerCase()}#${e.id || e.textContent.trim().slice(0, 12)} is ${r.width.toFixed(0)}x${r.height.toFixed(0)}`);
        }
        return faults;""", channels)


def bar(driver):
    """The state bar: its kind, its text and its background colour."""
    return driver.execute_script(
        "const b = document.getElementById('statebar');"
        "return [b.className, b.innerText.replace(/\\s+/g, ' ').trim(), getComputedStyle(b).backgroundColor];")


def hold(driver, element, seconds):
    from selenium.webdriver.common.action_chains import ActionChains
    ActionChains(driver).click_and_hold(element).pause(seconds).release().perform()


def scenario_remote_hand(app, tone):
    """The page in a hand on a stage, in Debian's chromium at a phone's size (8 channels) and a
    laptop's (64): it fits with no sideways scrolling and every control at least 44 pixels square;
    names set on the page show above the meters; a take shows a red bar with its name and time;
    the hold switch, shared by every page, refuses touches until held; Stop needs a second touch;
    the take's ZIP downloaded from the page holds its files byte for byte; and a page whose
    recorder went away says so within 2 s and shows it again, with no reload, once it is back."""
    debians_python_for("selenium")
    shots = os.environ.get("BRIVEL_SCREENSHOTS")
    with Rig(app, tone, name="remotehand") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        downloads = os.path.join(rig.root, "downloads")
        os.makedirs(downloads)
        server = Server(rig, folder)
        address = f"http://127.0.0.1:{server.port}/"
        drivers = []
        try:
            phone = sized_browser(os.path.join(rig.root, "phone"), PHONE, downloads)
            drivers.append(phone)
            other = sized_browser(os.path.join(rig.root, "other"), LAPTOP)
            drivers.append(other)
            hand = types.SimpleNamespace(rig=rig, folder=folder, downloads=downloads, server=server,
                                         phone=phone, other=other, address=address, shots=shots)
            run_steps(hand, "remote_hand",
                      a_phone_shows_eight_channels_that_fit_and_names_set_on_it,
                      a_take_shows_a_red_bar_with_its_name_and_time,
                      the_lock_is_every_pages_and_refuses_touches_until_held,
                      stop_needs_a_second_touch,
                      the_takes_zip_from_the_page_holds_its_files,
                      a_page_says_not_connected_and_comes_back_by_itself)
            server = hand.server
        finally:
            for driver in drivers:
                driver.quit()
        assert server.stop() == 0

    with Rig(app, tone, ports=64, name="remotehand64") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        server = Server(rig, folder, channels="1-64")
        laptop = sized_browser(os.path.join(rig.root, "laptop"), LAPTOP)
        try:
            laptop.get(f"http://127.0.0.1:{server.port}/")
            wait_for("64 lit meters", lambda: (lambda lit: len(lit) == 64 and min(lit) >= 18)(lit_segments(laptop)), 20, 0.2)
            assert layout_faults(laptop, 64) == [], layout_faults(laptop, 64)
            status, answer, _ = server.request("POST", "/api/record", {"prefix": "Laptop"})
            assert status == 200, answer
            wait_for("the red bar", lambda: bar(laptop)[0] == "recording", 10)
            time.sleep(1.5)
            if shots:
                laptop.save_screenshot(os.path.join(shots, "remote-laptop.png"))
            assert layout_faults(laptop, 64) == [], layout_faults(laptop, 64)
            assert server.request("POST", "/api/stop", {})[0] == 200
        finally:
            laptop.quit()
        assert server.stop() == 0


def a_phone_shows_eight_channels_that_fit_and_names_set_on_it(hand):
    from selenium.webdriver.common.by import By
    phone = hand.phone
    phone.get(hand.address)
    wait_for("eight lit meters", lambda: (lambda lit: len(lit) == 8 and min(lit) >= 18)(lit_segments(phone)), 20, 0.2)
    assert layout_faults(phone, 8) == [], layout_faults(phone, 8)

    # Names typed in the dialog (its fields too are a finger's size), shown above the meters and
    # told to every page.
    phone.find_element(By.ID, "names").click()
    wait_for("the names dialog", lambda: phone.find_element(By.ID, "naming").get_attribute("open") is not None, 5)
    assert layout_faults(phone, 8) == [], layout_faults(phone, 8)
    fields = phone.find_elements(By.CSS_SELECTOR, "#namelist input")
    assert len(fields) == 8
    fields[0].send_keys("Kick")
    fields[3].send_keys("Vox 1")
    phone.find_element(By.ID, "savenames").click()
    shown = lambda driver: driver.execute_script(   # noqa: E731
        "return [...document.querySelectorAll('.trackname')].map(n => n.textContent);")
    wait_for("the names above the meters", lambda: shown(phone) == ["Kick", "", "", "Vox 1", "", "", "", ""], 10)
    hand.other.get(hand.address)
    wait_for("the names on another page", lambda: shown(hand.other) == ["Kick", "", "", "Vox 1", "", "", "", ""], 10)
    names = [c["trackName"] for c in status_of(hand.server)["channels"]]
    assert names == ["Kick", "", "", "Vox 1", "", "", "", ""], names


def a_take_shows_a_red_bar_with_its_name_and_time(hand):
    from selenium.webdriver.common.by import By
    phone = hand.phone
    prefix = phone.find_element(By.ID, "prefix")
    prefix.clear()
    prefix.send_keys("Stage")
    phone.find_element(By.ID, "record").click()
    wait_for("the red bar", lambda: bar(phone)[0] == "recording", 10)
    time.sleep(1.2)
    kind, text, colour = bar(phone)
    assert "REC Stage" in text and colour == "rgb(204, 0, 0)", (kind, text, colour)
    assert text.split()[-1] >= "00:00:01.0", text   # the running time
    later = wait_for("the time to run on", lambda: (lambda t: t if t > text.split()[-1] else None)(bar(phone)[1].split()[-1]), 5)
    assert later > text.split()[-1]
    assert bar(hand.other)[0] == "recording" and "Stage" in bar(hand.other)[1]
    assert layout_faults(phone, 8) == [], layout_faults(phone, 8)
    if hand.shots:
        phone.save_screenshot(os.path.join(hand.shots, "remote-phone.png"))


def the_lock_is_every_pages_and_refuses_touches_until_held(hand):
    from selenium.webdriver.common.by import By
    phone, other = hand.phone, hand.other
    lock_state = lambda driver: driver.find_element(By.ID, "lock").get_attribute("aria-pressed")   # noqa: E731
    phone.find_element(By.ID, "lock").click()
    wait_for("the lock on this page", lambda: lock_state(phone) == "true", 5)
    wait_for("the lock on the other page", lambda: lock_state(other) == "true", 5)
    assert status_of(hand.server)["locked"]

    # Locked: Stop, twice, changes nothing, on either page; nor does a short touch of the switch.
    for driver in (phone, other):
        driver.find_element(By.ID, "stop").click()
        driver.find_element(By.ID, "stop").click()
    phone.find_element(By.ID, "lock").click()
    time.sleep(1.0)
    assert status_of(hand.server)["recording"] and lock_state(phone) == "true"
    assert "locked" in phone.find_element(By.ID, "events").text
    status, answer, _ = hand.server.request("POST", "/api/stop", {})
    assert status == 409 and "locked" in answer["error"], (status, answer)
    if hand.shots:
        phone.save_screenshot(os.path.join(hand.shots, "remote-phone-locked.png"))

    # Held for a second: unlocked, on both.
    hold(phone, phone.find_element(By.ID, "lock"), 1.3)
    wait_for("the unlock on this page", lambda: lock_state(phone) == "false", 5)
    wait_for("the unlock on the other page", lambda: lock_state(other) == "false", 5)
    time.sleep(1.0)   # the click that ends the hold does not lock again
    assert lock_state(phone) == "false" and not status_of(hand.server)["locked"]
    assert status_of(hand.server)["recording"]


def stop_needs_a_second_touch(hand):
    from selenium.webdriver.common.by import By
    phone = hand.phone
    stop = phone.find_element(By.ID, "stop")
    stop.click()
    time.sleep(1.0)
    assert status_of(hand.server)["recording"], "one touch stopped the take"
    assert "confirm" in stop.get_attribute("class")
    stop.click()
    wait_for("the take to stop", lambda: not status_of(hand.server)["recording"] and not status_of(hand.server)["closing"], 15)
    wait_for("the bar to leave red", lambda: bar(phone)[0] != "recording", 5)
    frames = wavcheck.check_take(os.path.join(hand.folder, "Stage"), "Stage", range(1, 9), 24, RATE)
    assert frames >= 2 * RATE, frames
    # The names given on the page are in the files, with their channels' numbers; the others have none.
    import ixml
    tracks = [ixml.track(os.path.join(hand.folder, "Stage", f"Stage{c:02d}.wav")) for c in range(1, 9)]
    assert tracks == [("Kick", 1), None, None, ("Vox 1", 4), None, None, None, None], tracks


def the_takes_zip_from_the_page_holds_its_files(hand):
    import zipfile
    from selenium.webdriver.common.by import By
    phone = hand.phone
    row = wait_for("the take's row", lambda: phone.find_elements(By.CSS_SELECTOR, "details.take[data-take='Stage']"), 10)
    assert "whole" in row[0].text, row[0].text
    link = row[0].find_element(By.CSS_SELECTOR, "a.zip")
    assert link.get_attribute("href").endswith("/files/Stage.zip")
    link.click()
    path = os.path.join(hand.downloads, "Stage.zip")
    wait_for("the download", lambda: os.path.exists(path) and not any(n.endswith(".crdownload") for n in os.listdir(hand.downloads)), 30, 0.2)
    take = os.path.join(hand.folder, "Stage")
    with zipfile.ZipFile(path) as archive:
        names = sorted(archive.namelist())
        assert names == [f"Stage/Stage{c:02d}.wav" for c in range(1, 9)], names
        for info in archive.infolist():
            assert info.compress_type == zipfile.ZIP_STORED, info
            with open(os.path.join(hand.folder, info.filename), "rb") as f:
                assert archive.read(info) == f.read(), info.filename
    assert sorted(os.listdir(take)) == [n.split("/")[1] for n in names]


def a_page_says_not_connected_and_comes_back_by_itself(hand):
    phone = hand.phone
    phone.execute_script("window.sameLoad = true; window.scrollTo(0, 0);")
    port = hand.server.port
    assert hand.server.stop() == 0
    stopped = time.monotonic()
    wait_for("not connected", lambda: bar(phone)[0] == "offline", 5, 0.05)
    told = time.monotonic() - stopped
    print(f"remote_hand: not connected {told:.2f} s after the recorder ended", flush=True)
    assert told <= 2.0, told
    assert "not connected" in bar(phone)[1]
    if hand.shots:
        phone.save_screenshot(os.path.join(hand.shots, "remote-phone-offline.png"))

    # The recorder back on the same address: the page shows it, and it is the same page.
    hand.server = Server(hand.rig, hand.folder, listen=f"127.0.0.1:{port}")
    hand.server.port = port
    wait_for("the page to be back", lambda: bar(phone)[0] == "ready", 15, 0.1)
    assert phone.execute_script("return window.sameLoad === true;"), "the page was loaded again"
    wait_for("the meters again", lambda: min(lit_segments(phone)) >= 18, 10, 0.1)

    # A recorder that goes quiet with its connection open (a network that dropped, nothing
    # closed): the page notices by the silence alone.
    hand.server.proc.send_signal(signal.SIGSTOP)
    try:
        wait_for("not connected, by the silence", lambda: bar(phone)[0] == "offline", 5, 0.05)
        # Told by the page itself: the time from its last status to "not connected" (the test's own
        # clock would add the browser's and the driver's delays).
        told = int(phone.execute_script("return document.body.dataset.silentMs;"))
        print(f"remote_hand: not connected {told} ms after the recorder's last status", flush=True)
        assert told <= 2000, told
    finally:
        hand.server.proc.send_signal(signal.SIGCONT)
    wait_for("the page to be back after the silence", lambda: bar(phone)[0] in ("ready", "lost"), 15, 0.1)
    wait_for("the device open again", lambda: status_of(hand.server)["deviceState"] == "open", 15, 0.2)
    wait_for("the page ready", lambda: bar(phone)[0] == "ready", 10, 0.1)
    assert phone.execute_script("return window.sameLoad === true;"), "the page was loaded again"


class StreamClient(threading.Thread):
    """A page's live stream, read as the page reads it, for a fixed time; counts the events."""

    def __init__(self, port, seconds):
        super().__init__(daemon=True)
        self.port, self.seconds = port, seconds
        self.events, self.failure = 0, None

    def run(self):
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            connection.request("GET", "/api/stream")
            response = connection.getresponse()
            assert response.status == 200, response.status
            deadline = time.monotonic() + self.seconds
            while time.monotonic() < deadline:
                line = response.fp.readline()
                if not line:
                    raise AssertionError("the stream ended")
                if line.startswith(b"data: "):
                    json.loads(line[6:])
                    self.events += 1
            connection.close()
        except Exception as e:   # told to the scenario, which fails with it
            self.failure = e


def load_run(app, tone, clients, seconds=30, channels=64, name="remoteload"):
    """`serve` on a 64-input tone client, a take of every channel while `clients` pages stream for
    `seconds` (and one more page that never reads, and one that leaves at once). Checks the take
    bit for bit with no overflow; returns the figures."""
    with Rig(app, tone, ports=channels, name=name) as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        server = Server(rig, folder, channels=f"1-{channels}")
        pid = server.proc.pid

        status, answer, _ = server.request("POST", "/api/record", {"prefix": "Load"})
        assert status == 200 and len(answer["files"]) == channels, answer
        time.sleep(2)

        # A page that asks for the stream and never reads it, and one that goes at once.
        stalled = socket.create_connection(("127.0.0.1", server.port))
        stalled.sendall(b"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        gone = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        gone.sendall(b"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        gone.close()

        readers = [StreamClient(server.port, seconds) for _ in range(clients)]
        cpu_before, rss = cpu_seconds(pid), []
        started = time.monotonic()
        for reader in readers:
            reader.start()
        while time.monotonic() - started < seconds:
            time.sleep(1)
            rss.append(rss_kb(pid))
        for reader in readers:
            reader.join(timeout=30)
        cpu = cpu_seconds(pid) - cpu_before
        elapsed = time.monotonic() - started
        stalled.close()

        status, closed, _ = server.request("POST", "/api/stop", {}, timeout=120)
        assert status == 200 and not any(f["cutShort"] for f in closed["files"]), closed
        final = server.request("GET", "/api/status")[1]
        assert final["overflows"] == 0 and not final["errors"], final
        assert server.stop() == 0

        failures = [r.failure for r in readers if r.failure]
        assert not failures, failures[:3]
        rates = sorted(r.events / seconds for r in readers)
        frames = wavcheck.check_take(os.path.join(folder, "Load"), "Load", range(1, channels + 1), 24, RATE)
        assert frames >= (seconds + 2) * RATE, frames
        return {"clients": clients, "seconds": elapsed, "cpu_percent": cpu / elapsed * 100,
                "events_per_second_min": rates[0] if rates else 0.0, "events_per_second_median": rates[len(rates) // 2] if rates else 0.0,
                "rss_kb_after_5s": rss[min(4, len(rss) - 1)], "rss_kb_end": rss[-1], "frames": frames}


def scenario_remote_load(app, tone):
    """Fifty pages streaming for 30 s on loopback while a 64-channel take runs (one more page never
    reads, one leaves at once): the take bit for bit, no overflow, every page served at the
    window's refresh rate, and the recorder's memory flat."""
    figures = load_run(app, tone, clients=50)
    print(f"figures: {json.dumps(figures)}")
    assert figures["events_per_second_min"] >= 10, figures   # 20 a second asked; none starved
    grown = figures["rss_kb_end"] - figures["rss_kb_after_5s"]
    assert grown < 8 * 1024, f"the recorder's memory grew by {grown} kB while the pages streamed"


# -- who may reach the recorder: one address, decided from the sockets bound --------------------

# Run in the attacker's network namespace: each request of a JSON list [method, url path, host,
# headers, body] to ADDR:PORT, and its status ("refused" when nothing listens there). Bounded: a
# few requests, 5 s each.
CLIENT = r"""
import http.client, json, sys
address, port, requests = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
answers = []
for method, path, host, headers, body in requests:
    try:
        c = http.client.HTTPConnection(address, port, timeout=5)
        c.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        c.putheader("Host", host)
        for k, v in headers.items():
            c.putheader(k, v)
        data = json.dumps(body).encode() if body is not None else None
        if data is not None:
            c.putheader("Content-Type", "application/json")
            c.putheader("Content-Length", str(len(data)))
        c.endheaders(data)
        r = c.getresponse()
        r.read()
        answers.append(r.status)
        c.close()
    except ConnectionRefusedError:
        answers.append("refused")
print(json.dumps(answers))
"""


IDLE = r"""
import socket, sys, time
address, port, count, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
held = []
for _ in range(count):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex((address, port))
    held.append(s)
time.sleep(0.5)
print("held", flush=True)
time.sleep(seconds)
"""


class Machines:
    """The recorder's machine and an attacker's, as the netns scenarios make them (machines.py):
    network namespaces of the scenario's own joined by a veth pair; the recorder plays from the
    rig's JACK server (its sockets are files, reached from any network namespace)."""

    def __init__(self, rig, machines):
        self.rig, self.machines = rig, machines
        self.recorder_address = f"{machines.SUBNET}.1"
        self.env = dict(rig.env)
        self.env.pop("DISPLAY", None)

    def serve(self, folder, listen, *extra, name="serve"):
        """serve in the recorder's namespace; (process, log name)."""
        log = f"{name}-{len(self.rig.procs)}.log"
        with open(os.path.join(self.rig.root, log), "ab") as out:
            proc = subprocess.Popen(["ip", "netns", "exec", self.machines.a, self.rig.app_path, "serve", "--device", "tone",
                                     "--folder", folder, "--channels", "1-2", "--listen", listen, *extra],
                                    env=self.env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.rig.procs.append(proc)
        return proc, log

    def wait_serving(self, proc, log):
        wait_for("serve to listen", lambda: "Serving" in self.rig.log_text(log) or proc.poll() is not None, 20)
        assert proc.poll() is None, self.rig.log_text(log)
        return self.rig.log_text(log)

    def run_serve(self, folder, listen, *extra):
        """serve in the recorder's namespace that is to end at once: its status and what it said."""
        proc, log = self.serve(folder, listen, *extra, name="refused")
        proc.wait(timeout=30)
        return proc.returncode, self.rig.log_text(log)

    def requests(self, machine, address, port, requests):
        ns = self.machines.a if machine == "recorder" else self.machines.b
        result = subprocess.run(["ip", "netns", "exec", ns, sys.executable, "-c", CLIENT, address, str(port), json.dumps(requests)],
                                env=self.env, capture_output=True, text=True, timeout=60)
        assert result.returncode == 0, result.stderr
        return json.loads(result.stdout)

    def idle_connections(self, address, port, count, seconds):
        """`count` connections from the attacker's machine that send nothing, held for `seconds`
        (a process of their own, returned once they are open)."""
        proc = subprocess.Popen(["ip", "netns", "exec", self.machines.b, sys.executable, "-c", IDLE, address, str(port), str(count),
                                 str(seconds)], env=self.env, stdout=subprocess.PIPE, text=True)
        self.rig.procs.append(proc)
        assert proc.stdout.readline().strip() == "held"
        return proc

    def listening(self, port):
        """Whether anything in the recorder's namespace listens on the port."""
        shown = subprocess.run(["ip", "netns", "exec", self.machines.a, "ss", "-Hltn"], capture_output=True, text=True, timeout=20)
        return any(line.split()[3].rsplit(":", 1)[1] == str(port) for line in shown.stdout.splitlines() if len(line.split()) > 3)


def scenario_remote_access(app, tone):
    """The recorder from another machine (a network namespace of the scenario's own): a list of
    addresses that starts with the loopback one, which the web library would have bound as a whole
    (every interface with it) while the address read as loopback and no token was asked, is refused
    with the reason and binds nothing; a recorder listening on every interface answers the other
    machine's requests that claim a loopback Host (start, stop, status, download) with 401 and
    nothing changes, while the token works; one on the loopback address can't be reached from
    there at all. A token file others can read is refused with how to mend it; --new-token mends it,
    and the old token stops working."""
    import machines as netns

    with Rig(app, tone, name="remoteaccess") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        token_file = os.path.join(rig.home, ".config", "Halvane", "Brivel Recorder", "remote-token")

        def body(made):
            m = Machines(rig, made)
            p, q = 18765, 18766

            # Lists, names, anything but one address: a usage error, before anything is bound.
            for listen in (f"127.0.0.1:{p},0.0.0.0:{q}", f"127.0.0.1:{p},[::]:{q}", f"[::1]:{p},0.0.0.0:{q}",
                           f"localhost:{p}", f"127.0.0.1.nip.io:{p}", f"127.0.0.1:{p}s", f"+{p}"):
                status, said = m.run_serve(folder, listen)
                assert status == 2, (listen, status, said)
                assert "--listen takes" in said, said
                assert not m.listening(p) and not m.listening(q), listen
            assert not os.path.exists(token_file) and not os.path.exists(folder)

            # Every interface: the other machine needs the token, whatever Host it claims.
            proc, log = m.serve(folder, f"0.0.0.0:{p}")
            printed = m.wait_serving(proc, log)
            token = printed.split("?token=", 1)[1].split()[0]
            bearer = {"Authorization": f"Bearer {token}"}
            at = (m.recorder_address, p)
            assert m.requests("attacker", *at, [["POST", "/api/record", f"127.0.0.1:{p}", bearer, {"prefix": "Own", "channels": [1]}]]) == [200]
            time.sleep(0.5)
            assert m.requests("attacker", *at, [["POST", "/api/stop", f"127.0.0.1:{p}", bearer, {}]]) == [200]
            attack = []
            for host in (f"127.0.0.1:{p}", "127.0.0.1", f"localhost:{p}", f"[::1]:{p}", f"localhost.evil.example:{p}",
                         f"127.0.0.1.nip.io:{p}"):
                attack += [["GET", "/api/status", host, {}, None],
                           ["POST", "/api/record", host, {}, {"prefix": "Attack", "channels": [1]}],
                           ["POST", "/api/stop", host, {}, {}],
                           ["GET", "/api/takes", host, {}, None],
                           ["GET", "/files/Own/Own01.wav", host, {}, None],
                           ["GET", "/", host, {}, None]]
            answers = m.requests("attacker", *at, attack)
            assert answers == [401] * len(attack), list(zip([a[:3] for a in attack], answers))
            assert m.requests("attacker", *at, [["GET", "/files/Own/Own01.wav", "rack", bearer, None]]) == [200]
            assert sorted(os.listdir(folder)) == ["Own"], os.listdir(folder)

            # 500 connections from the other machine that send nothing: the token's holder there,
            # at the same address, still starts and stops a take and reads the status (each
            # request bounded by the client's 5 s).
            idle = m.idle_connections(*at, 500, 15)
            try:
                for what, request in (("status", ["GET", "/api/status", "rack", bearer, None]),
                                      ("Record", ["POST", "/api/record", "rack", bearer, {"prefix": "Crowded", "channels": [1]}]),
                                      ("Stop", ["POST", "/api/stop", "rack", bearer, {}])):
                    started = time.monotonic()
                    assert m.requests("attacker", *at, [request]) == [200], what
                    print(f"remote_access: {what} beside 500 idle connections from the other machine: "
                          f"{time.monotonic() - started:.2f} s (a client process's start included)", flush=True)
            finally:
                idle.kill()
                idle.wait()
            shutil.rmtree(os.path.join(folder, "Crowded"))
            proc.send_signal(signal.SIGTERM)
            assert proc.wait(timeout=30) == 0, rig.log_text(log)

            # The loopback address: no token, and nothing to reach from the other machine.
            proc, log = m.serve(folder, f"127.0.0.1:{q}")
            printed = m.wait_serving(proc, log)
            assert "token" not in printed, printed
            assert m.requests("attacker", m.recorder_address, q, [["GET", "/api/status", f"127.0.0.1:{q}", {}, None]]) == ["refused"]
            assert m.requests("recorder", "127.0.0.1", q, [["GET", "/api/status", f"127.0.0.1:{q}", {}, None],
                                                           ["GET", "/api/status", f"localhost.evil.example:{q}", {}, None]]) == [200, 401]
            proc.send_signal(signal.SIGTERM)
            assert proc.wait(timeout=30) == 0, rig.log_text(log)

            # A token file others can read: refused, with how to mend it, nothing left listening.
            os.chmod(token_file, 0o644)
            status, said = m.run_serve(folder, f"0.0.0.0:{p}")
            assert status == 4 and "chmod 600" in said and "--new-token" in said and token_file in said, (status, said)
            assert not m.listening(p)
            os.chmod(token_file, 0o600)

            # --new-token: a new one, owner-only; the old one no longer opens anything.
            proc, log = m.serve(folder, f"0.0.0.0:{p}", "--new-token")
            printed = m.wait_serving(proc, log)
            renewed = printed.split("?token=", 1)[1].split()[0]
            assert renewed != token and open(token_file).read().strip() == renewed
            assert os.stat(token_file).st_mode & 0o777 == 0o600
            assert m.requests("attacker", *at, [["GET", "/api/status", "rack", bearer, None],
                                                ["GET", "/api/status", "rack", {"Authorization": f"Bearer {renewed}"}, None]]) == [401, 200]
            proc.send_signal(signal.SIGTERM)
            assert proc.wait(timeout=30) == 0, rig.log_text(log)

        netns.run_with_machines(rig, body)


# -- the service manager: ready, and a watchdog kept only while the recorder makes progress ------

class ExtDisk:
    """An ext4 file system on a loop device of the scenario's own, mounted in its folder; freeze()
    makes every write wait, as a disk that stopped answering, until thaw()."""

    def __init__(self, root):
        self.image, self.folder = os.path.join(root, "disk.img"), os.path.join(root, "disk")
        os.makedirs(self.folder)
        subprocess.run(["truncate", "-s", "64M", self.image], check=True, timeout=20)
        subprocess.run(["mkfs.ext4", "-q", "-F", self.image], check=True, timeout=60, capture_output=True)
        subprocess.run(["mount", "-o", "loop", self.image, self.folder], check=True, timeout=30)
        self.frozen = False

    def freeze(self):
        subprocess.run(["fsfreeze", "-f", self.folder], check=True, timeout=20)
        self.frozen = True

    def thaw(self):
        if self.frozen:
            subprocess.run(["fsfreeze", "-u", self.folder], check=True, timeout=20)
            self.frozen = False

    def close(self):
        self.thaw()
        subprocess.run(["umount", self.folder], timeout=30)


class Manager:
    """A unix datagram socket of the scenario's own, where NOTIFY_SOCKET points: what a service
    manager is told. A thread reads it all along, as a manager does (a sender blocks once a few
    datagrams wait unread)."""

    def __init__(self, path):
        self.path = path
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(path)
        self.socket.settimeout(0.1)
        self.messages, self.lock, self.done = [], threading.Lock(), False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.done:
            try:
                message = self.socket.recv(4096).decode()
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                self.messages.append(message)

    def close(self):
        self.done = True
        self.reader.join(timeout=5)
        self.socket.close()

    def take(self):
        """The messages told since the last call."""
        with self.lock:
            taken, self.messages = self.messages, []
        return taken

    def pings_over(self, seconds):
        self.take()
        time.sleep(seconds)
        return self.take().count("WATCHDOG=1")

    def wait_pings(self, count, timeout=10):
        got = []
        wait_for(f"{count} watchdog pings", lambda: got.extend(self.take()) or got.count("WATCHDOG=1") >= count, timeout)


def scenario_service_notify(app, tone):
    """serve under a service manager's eye (NOTIFY_SOCKET at a socket of the scenario's own, a
    one-second watchdog): READY=1 comes once it listens with the device open (the API answers with
    the device at that moment); WATCHDOG=1 keeps coming, idle and during a take; it stops while
    the message thread is held up (making a take's files on a frozen file system, the idle disk
    thread beating) and while the disk thread is (writing the take to it, the message thread still
    answering), and comes back each time it thaws, the take whole; it stops while the process is stopped (SIGSTOP), and
    comes back on SIGCONT; it stops while every web worker is held (slow downloads), and comes back
    once they end; a quit signal tells STOPPING=1."""
    with Rig(app, tone, name="notify") as rig:
        rig.start_jack()
        rig.start_tone()
        disk = ExtDisk(rig.root)
        manager = Manager(os.path.join(rig.root, "notify"))
        try:
            env = dict(rig.env)
            env.pop("DISPLAY", None)
            env.update({"NOTIFY_SOCKET": manager.path, "WATCHDOG_USEC": "1000000"})
            port = free_port()
            folder = os.path.join(disk.folder, "takes")
            with open(os.path.join(rig.root, "serve.log"), "ab") as out:
                proc = subprocess.Popen([app, "serve", "--device", "tone", "--folder", folder, "--channels", "1-2",
                                         "--listen", f"127.0.0.1:{port}"], env=env, stdout=out, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
            rig.procs.append(proc)
            server = types.SimpleNamespace(port=port, token=None)
            request = lambda *a, **k: Server.request(server, *a, **k)   # noqa: E731

            told = []
            wait_for("READY=1", lambda: told.extend(manager.take()) or any(m.startswith("READY=1") for m in told)
                     or proc.poll() is not None, 20)
            assert proc.poll() is None, rig.log_text("serve.log")
            status, answer, _ = request("GET", "/api/status", timeout=5)
            assert status == 200 and answer.get("device") == "JACK - tone", (status, answer)
            ready = next(m for m in told if m.startswith("READY=1"))
            assert f"STATUS=serving JACK - tone on 127.0.0.1:{port}" in ready, ready
            assert not any("WATCHDOG=1" in m for m in told[:told.index(ready)]), told

            manager.wait_pings(4)                                   # idle

            # The message thread held up: a take asked for while the file system is frozen waits
            # there, making its folder and files; the idle disk thread goes on beating.
            disk.freeze()
            asked = []
            asking = threading.Thread(target=lambda: asked.append(request("POST", "/api/record", {"prefix": "Held", "channels": [1, 2]},
                                                                          timeout=30)))
            asking.start()
            try:
                time.sleep(1.0)   # a ping allowed by the message thread's last answer may still go
                held = manager.pings_over(2.0)
                waited = not asked   # the answer waits for the message thread
            finally:
                disk.thaw()
            asking.join(timeout=40)
            assert waited, f"the take was answered while the file system was frozen: {asked}"
            assert held == 0, f"{held} pings while the message thread was held up"
            assert asked and asked[0][0] == 200, asked
            manager.wait_pings(4)                                   # during the take

            disk.freeze()
            time.sleep(1.0)   # a ping allowed by the disk thread's last round may still go
            held = manager.pings_over(2.0)
            alive = request("GET", "/api/status", timeout=5)
            disk.thaw()
            assert held == 0, f"{held} pings while the disk thread was held up"
            assert alive[0] == 200 and alive[1]["recording"], alive
            manager.wait_pings(2)
            time.sleep(0.5)
            assert request("POST", "/api/stop", {}, timeout=30)[0] == 200
            assert wavcheck.check_take(os.path.join(folder, "Held"), "Held", [1, 2], 24, RATE) >= 3 * RATE

            proc.send_signal(signal.SIGSTOP)
            try:
                time.sleep(0.5)
                stopped = manager.pings_over(2.0)
            finally:
                proc.send_signal(signal.SIGCONT)
            assert stopped == 0, f"{stopped} pings while the process was stopped"
            manager.wait_pings(2)

            # Every web worker held (downloads to clients that take a few bytes now and then, so
            # that none is dropped): no ping, the threads making progress; they come back once
            # the clients go.
            big = os.path.join(folder, "Big")
            os.makedirs(big)
            with open(os.path.join(big, "Big01.wav"), "wb") as f:
                f.truncate(1 << 30)   # sparse: a gigabyte of zeros on a 64 MB disk
            slow, done = [], threading.Event()
            serving = threading.Semaphore(0)

            def slow_download():
                s = socket.create_connection(("127.0.0.1", port), timeout=5)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                slow.append(s)
                s.sendall(b"GET /files/Big/Big01.wav HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                try:
                    s.recv(512)   # its answer has begun: a worker serves it
                    serving.release()
                except OSError:
                    return
                # A few kilobytes every tenth of a second: slow, but each write of the server's is
                # taken within its send timeout (a client whose window opens less often than that
                # is one that takes nothing, and is dropped).
                for _ in range(1000):   # bounded: 100 s at most
                    if done.wait(0.1):
                        break
                    try:
                        if not s.recv(65536):
                            break
                    except OSError:
                        break

            # The downloads start a few at a time, each once the one before it is served: the
            # server keeps only a few connections of one address waiting for a worker, and on a
            # loaded machine a crowd of them at once would see some shut.
            workers = 64 + 24   # the web server's streams and spare workers
            downloaders = [threading.Thread(target=slow_download, daemon=True) for _ in range(workers)]
            try:
                for t in downloaders:
                    t.start()
                    assert serving.acquire(timeout=10), "a download was not served within 10 s"
                time.sleep(1.5)   # a ping allowed by the last answer may still go
                held = manager.pings_over(2.5)
                # Downloads the server has ended (its end sent after what the client has yet to read).
                shut = subprocess.run(["ss", "-Htn", "state", "fin-wait-1", "sport", f"= :{port}"],
                                      capture_output=True, text=True, timeout=10).stdout.count("\n")
            finally:
                done.set()
                for t in downloaders:
                    t.join(10)
                for s in slow:
                    s.close()
            assert held == 0, f"{held} pings while every web worker was held ({shut} downloads ended by the server)"
            manager.wait_pings(2)
            shutil.rmtree(big)

            proc.send_signal(signal.SIGTERM)
            assert proc.wait(timeout=30) == 0, rig.log_text("serve.log")
            assert "STOPPING=1" in manager.take()

            # record tells the same: ready once the take runs, pings while it does, stopping.
            recorded = subprocess.run([app, "record", "--device", "tone", "--channels", "1", "--folder", folder,
                                       "--prefix", "Told", "--seconds", "3"], env=env, capture_output=True, text=True, timeout=60)
            assert recorded.returncode == 0, recorded.stderr
            told = manager.take()
            assert told and told[0].startswith("READY=1\nSTATUS=recording 1 channel into "), told
            assert told.count("WATCHDOG=1") >= 2 and told[-1] == "STOPPING=1", told
        finally:
            manager.close()
            disk.close()


def status_of(server):
    status, answer, _ = server.request("GET", "/api/status", timeout=10)
    assert status == 200, (status, answer)
    return answer


def a_server_that_dies_is_lost_and_used_again_when_back(dev):
    """jackd killed during a take: the take ends whole and listed, the status says the device is
    lost and records are refused while serve keeps listening; jackd and the source started again,
    the device is open again by itself and records, in the same process."""
    rig, folder, server = dev.rig, dev.folder, dev.server
    assert server.request("POST", "/api/record", {"prefix": "Before", "channels": [1, 4, 8]})[0] == 200
    time.sleep(1.5)
    rig.kill(rig.jackd, signal.SIGKILL)
    rig.kill(rig.tone, signal.SIGKILL)
    wait_for("the device to be told lost", lambda: status_of(server)["deviceState"] == "lost", 10)
    wait_for("the take to close", lambda: not status_of(server)["recording"] and status_of(server)["closed"], 10)
    answer = status_of(server)
    assert answer["closed"]["take"] == "Before" and not any(f["cutShort"] for f in answer["closed"]["files"]), answer
    assert any("stopped delivering audio" in e for e in answer["errors"]), answer
    frames = wavcheck.check_take(os.path.join(folder, "Before"), "Before", [1, 4, 8], 24, RATE)
    assert frames >= RATE, frames
    assert [f["samples"] for f in answer["closed"]["files"]] == [frames] * 3, answer
    page_says = lambda: dev.page.execute_script(
        "return [document.getElementById('device').textContent, document.getElementById('record').disabled];")
    wait_for("the page to say the device is lost", lambda: "device lost" in page_says()[0] and page_says()[1], 10)
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "WhileLost", "channels": [1]})
    assert status == 503 and "lost" in answer["error"], (status, answer)
    assert not os.path.exists(os.path.join(folder, "WhileLost"))
    time.sleep(2)   # a few polls with no server
    assert server.proc.poll() is None and status_of(server)["deviceState"] == "lost"

    rig.start_jack()
    rig.start_tone()
    wait_for("the device to be open again", lambda: status_of(server)["deviceState"] == "open", 15)
    wait_for("the page to show the device again", lambda: "lost" not in page_says()[0] and not page_says()[1], 10)
    assert server.request("POST", "/api/record", {"prefix": "After", "channels": [1, 4, 8]})[0] == 200
    time.sleep(1.5)
    status, answer, _ = server.request("POST", "/api/stop", {})
    assert status == 200 and not any(f["cutShort"] for f in answer["files"]), answer
    frames = wavcheck.check_take(os.path.join(folder, "After"), "After", [1, 4, 8], 24, RATE)
    assert frames >= RATE, frames
    assert server.proc.poll() is None, "serve ended"
    assert "is back" in rig.log_text(server.log), rig.log_text(server.log)


def a_server_that_stalls_is_told_and_the_take_goes_on_whole(dev):
    """jackd stopped (SIGSTOP) 4 s during a take: the stall is told, then its end, and the take
    goes on with the tone whole around the stall's silence. Stopped again, Stop answers with every
    file closed while jackd never calls back, and so does a quit signal for the next take."""
    rig, folder, server = dev.rig, dev.folder, dev.server
    assert server.request("POST", "/api/record", {"prefix": "Stall", "channels": [2, 3]})[0] == 200
    time.sleep(1.0)
    rig.jackd.send_signal(signal.SIGSTOP)
    try:
        wait_for("the stall to be told", lambda: any(e["kind"] == "stall" for e in status_of(server)["events"]), 10)
        time.sleep(1.5)
    finally:
        rig.jackd.send_signal(signal.SIGCONT)
    wait_for("the stall's end to be told", lambda: any(e["kind"] == "resumed" for e in status_of(server)["events"]), 10)
    time.sleep(1.0)
    answer = status_of(server)
    assert answer["recording"] and answer["deviceState"] == "open", answer
    assert not any(e["kind"] == "discontinuity" for e in answer["events"]), answer["events"]

    # Stalled again: Stop closes the files while the device never calls back.
    rig.jackd.send_signal(signal.SIGSTOP)
    try:
        time.sleep(0.5)
        started = time.monotonic()
        status, answer, _ = server.request("POST", "/api/stop", {}, timeout=30)
        assert status == 200 and not any(f["cutShort"] for f in answer["files"]), answer
        assert time.monotonic() - started < 5, time.monotonic() - started
    finally:
        rig.jackd.send_signal(signal.SIGCONT)
    # The tone whole around the stall; silence only for frames the server said it skipped (the
    # dummy driver goes on where it stopped, so usually none).
    frames, silent = wavcheck.check_take_with_gaps(os.path.join(folder, "Stall"), "Stall", [2, 3], 24, RATE)
    events = status_of(server)["events"]
    assert frames >= 2 * RATE and silent == sum(e["length"] for e in events if e["kind"] == "gap"), (frames, silent, events)

    # A quit signal while jackd is stopped: the take's files closed, serve gone in bounded time.
    assert server.request("POST", "/api/record", {"prefix": "Quit", "channels": [1, 2]})[0] == 200
    time.sleep(1.0)
    rig.jackd.send_signal(signal.SIGSTOP)
    try:
        time.sleep(0.5)
        started = time.monotonic()
        assert server.stop() == 0, rig.log_text(server.log)
        assert time.monotonic() - started < 10, time.monotonic() - started
    finally:
        rig.jackd.send_signal(signal.SIGCONT)
    assert wavcheck.check_take(os.path.join(folder, "Quit"), "Quit", [1, 2], 24, RATE) >= RATE / 2


def scenario_serve_device(app, tone):
    """`serve` outlives its device: a JACK server killed and started again (the API and the page in
    chromium say the device is lost, then it records again), and one that stalls."""
    debians_python_for("selenium")
    with Rig(app, tone, name="servedevice") as rig:
        rig.start_jack()
        rig.start_tone()
        folder = os.path.join(rig.root, "takes")
        server = Server(rig, folder)
        page = browser(os.path.join(rig.root, "profile"))
        try:
            page.get(f"http://127.0.0.1:{server.port}/")
            dev = types.SimpleNamespace(rig=rig, folder=folder, server=server, page=page)
            run_steps(dev, "serve_device",
                      a_server_that_dies_is_lost_and_used_again_when_back,
                      a_server_that_stalls_is_told_and_the_take_goes_on_whole)
        finally:
            page.quit()


def named_take_files(folder, prefix, channels):
    """{channel: (name, number) or None} of a take's files, each read by our own iXML reader."""
    return {c: ixml.track(os.path.join(folder, prefix, f"{prefix}{c:02d}.wav")) for c in channels}


def record_names_the_files_of_its_named_channels(names):
    """record --names: each named channel's file carries its name and number in an iXML chunk (after
    the bext chunk with --bwf, before the audio); the unnamed one has no iXML chunk, or with --bwf
    one with its number and no name (it carries the start's zone); the audio is the tone bit for
    bit and the tools read every file. More names than channels, or a bad name, are refused with
    the reason and nothing is written."""
    rig = names.rig
    dest = os.path.join(rig.root, "named")
    for prefix, extra in (("Named", []), ("Stamped", ["--bwf"])):
        result = rig.run_cli("record", "--device", "tone", "--channels", "1,3,4", "--names", " Kick ,,Vox & <1>",
                             "--folder", dest, "--prefix", prefix, "--seconds", "1", *extra)
        assert result.returncode == 0, result.stderr
        unnamed = ("", 3) if extra else None
        assert named_take_files(dest, prefix, [1, 3, 4]) == {1: ("Kick", 1), 3: unnamed, 4: ("Vox & <1>", 4)}
        first = ["JUNK", "fmt "] + (["bext"] if extra else [])   # the start time's chunk
        for c in (1, 3, 4):
            path = os.path.join(dest, prefix, f"{prefix}{c:02d}.wav")
            # With --bwf the room for notes holds the iXML chunk; last before the audio, the room
            # kept for the take's markers (none here: a JUNK chunk).
            ours = ["JUNK", "iXML", "JUNK"] if extra else ["iXML"] if c != 3 else []
            assert ixml.chunk_ids(path) == first + ours + ["JUNK", "data"], (path, ixml.chunk_ids(path))
            assert (ixml.utc_offset(path) is not None) == bool(extra), path
            assert wavcheck.tools_accept(path) == RATE
        assert wavcheck.check_take(os.path.join(dest, prefix), prefix, [1, 3, 4], 24, RATE) == RATE

    refused = os.path.join(rig.root, "refused")
    for channels, given, message in (("1,2", "a,b,c", "--names gives 3 names for 2 channels"),
                                     ("1", "Kick,Sn\x07re", "holds a control character"),
                                     ("all", "x" * 65, "is longer than 64 characters")):
        result = rig.run_cli("record", "--device", "tone", "--channels", channels, "--names", given, "--folder", refused,
                             "--seconds", "1")
        assert result.returncode == 2 and message in result.stderr, (given, result.returncode, result.stderr)
    assert not os.path.exists(refused)


def serve_keeps_the_names_it_was_given_for_the_next_runs(names):
    """serve --names: a take started through the API carries the names; they are kept by channel
    number in serve's settings file (under the rig's own home), so that serve started again without
    --names, ticking other channels, names them the same; --names again replaces only the channels
    it names (an empty name removes one)."""
    rig = names.rig
    folder = os.path.join(rig.root, "served")
    kept = os.path.join(rig.home, ".config", "Halvane", "Brivel Recorder", "serve-settings.xml")

    def take(server, prefix, channels):
        status, answer, _ = server.request("POST", "/api/record", {"prefix": prefix, "channels": channels})
        assert status == 200, answer
        time.sleep(1)
        status, answer, _ = server.request("POST", "/api/stop", {})
        assert status == 200 and not any(f["cutShort"] for f in answer["files"]), answer
        return named_take_files(folder, prefix, channels)

    server = Server(rig, folder, "--names", "Kick,Snare", channels="2,5")
    assert take(server, "First", [2, 5, 6]) == {2: ("Kick", 2), 5: ("Snare", 5), 6: None}
    assert server.stop() == 0
    assert os.path.exists(kept)

    server = Server(rig, folder)
    assert take(server, "Second", [1, 2, 5]) == {1: None, 2: ("Kick", 2), 5: ("Snare", 5)}
    assert server.stop() == 0

    server = Server(rig, folder, "--names", ",Bass", channels="2,7")
    assert take(server, "Third", [2, 5, 7]) == {2: None, 5: ("Snare", 5), 7: ("Bass", 7)}
    assert server.stop() == 0

    # More names than channels: a usage error, and the kept names stay.
    before = open(kept, "rb").read()
    result = rig.run_cli("serve", "--device", "tone", "--folder", folder, "--channels", "1", "--names", "a,b",
                         "--listen", f"127.0.0.1:{free_port()}", timeout=30)
    assert result.returncode == 2 and "--names gives 2 names for 1 channel" in result.stderr, (result.returncode, result.stderr)
    assert open(kept, "rb").read() == before


def every_command_reads_its_arguments_as_utf8(names):
    """Arguments are UTF-8 text for every command: record's folder and names with letters beyond
    ASCII make that folder (no other) and carry those names; align reads such a folder and writes
    its copies into another; serve records into one, and keeps the names it is given as typed (and
    those its API is sent as JSON's escapes, the pairs an emoji becomes among them); devices quotes
    such an argument back as it was typed. An argument that is not UTF-8 is refused with its bytes
    shown, and nothing is made."""
    rig = names.rig
    root = os.path.join(rig.root, "letters")
    os.makedirs(root)
    folder = os.path.join(root, "Aufnahmen März")
    result = rig.run_cli("record", "--device", "tone", "--channels", "1,2", "--names", "Gesang é,Übung", "--bwf",
                         "--folder", folder, "--seconds", "1")
    assert result.returncode == 0, result.stderr
    assert os.listdir(root) == ["Aufnahmen März"], os.listdir(root)
    assert named_take_files(folder, "Track", [1, 2]) == {1: ("Gesang é", 1), 2: ("Übung", 2)}
    assert wavcheck.check_take(os.path.join(folder, "Track"), "Track", [2], 24, RATE) == RATE

    lined_up = os.path.join(root, "Ausgerichtet Ä")
    result = rig.run_cli("align", folder, "--trim", "--out", lined_up)
    assert result.returncode == 0, result.stderr
    assert os.path.join(folder, "Track") in result.stdout, result.stdout
    assert sorted(os.listdir(root)) == ["Aufnahmen März", "Ausgerichtet Ä"], os.listdir(root)
    assert named_take_files(lined_up, "Track", [1, 2]) == {1: ("Gesang é", 1), 2: ("Übung", 2)}

    served = os.path.join(root, "Über")
    server = Server(rig, served, "--names", "Gesang é", channels="1,2")
    status, answer, _ = server.request("POST", "/api/names", {"names": {"2": "Gitarre \U0001f3b8"}})   # as "\\ud83c\\udfb8"
    assert status == 200, answer
    status, answer, _ = server.request("POST", "/api/names", raw_body=b'{"names": {"3": "\\ud83c"}}')
    assert status == 400 and "surrogate" in answer["error"], (status, answer)
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Served", "channels": [1, 2]})
    assert status == 200, answer
    time.sleep(1)
    status, answer, _ = server.request("POST", "/api/stop", {})
    assert status == 200, answer
    assert server.stop() == 0
    assert named_take_files(served, "Served", [1, 2]) == {1: ("Gesang é", 1), 2: ("Gitarre \U0001f3b8", 2)}

    result = rig.run_cli("devices", "--jsön")
    assert result.returncode == 2 and 'unknown argument "--jsön"' in result.stderr, (result.returncode, result.stderr)

    for command in (["record", "--device", "tone", "--seconds", "1", "--folder"], ["align"], ["serve", "--device", "tone", "--folder"]):
        result = rig.run_cli(*command, os.fsencode(root) + b"/Aufnahmen M\xe4rz")   # Latin-1, not UTF-8
        assert result.returncode == 2, (command, result.returncode, result.stderr)
        assert "is not UTF-8" in result.stderr and "Aufnahmen M\\xE4rz" in result.stderr, (command, result.stderr)
    assert sorted(os.listdir(root)) == ["Aufnahmen März", "Ausgerichtet Ä", "Über"], os.listdir(root)


def scenario_track_names(app, tone):
    """Channels' names, written into their files' iXML chunks: given to record, and to serve, which
    keeps them for its next runs."""
    with Rig(app, tone, name="tracknames") as rig:
        rig.start_jack()
        rig.start_tone()
        names = types.SimpleNamespace(rig=rig)
        run_steps(names, "track_names",
                  record_names_the_files_of_its_named_channels,
                  serve_keeps_the_names_it_was_given_for_the_next_runs,
                  every_command_reads_its_arguments_as_utf8)


def clock_start_and_flow(path, pre_roll):
    """A file of the clock signal (input 1 of the clock tone client) whose first `pre_roll`
    samples came before Record: its Broadcast Wave start is exactly that many samples before the
    clock at the take's own first sample (to a sample or two: the server's time of its cycle), and
    within the dummy server's clock wander of the clock at the file's first sample; the clock runs
    on a sample a sample through the whole file, so a block missing or doubled anywhere (the seam
    of pre-roll and take among them) would jump by a period. Returns the start."""
    from machines import CLOCK_PERIOD, clock_counts, clock_difference
    reference = wavcheck.bext(path)["time_reference"]
    counts = clock_counts(path)
    error = clock_difference((reference + pre_roll) % CLOCK_PERIOD, counts[pre_roll])
    assert abs(error) <= 2, f"{path}: the start time is {error} samples off {pre_roll} before the take's own first sample"
    wander = clock_difference(reference % CLOCK_PERIOD, counts[0])
    assert abs(wander) <= RATE // 1000, f"{path}: the start time is {wander} samples off the clock at the first sample"
    # The dummy server's cycle times wander by a sample or so; a period is 1024.
    steps = [clock_difference(b, a) for a, b in zip(counts, counts[1:])]
    worst = max(abs(step - 1) for step in steps)
    assert worst <= 16, f"{path}: the clock jumps by {worst + 1} samples somewhere"
    return reference


def record_begins_its_take_the_pre_roll_before_it(pre):
    """record --pre-roll 2 --bwf --seconds 3: each file holds the tone for 5 s exactly, bit for bit
    (the pre-roll and the take in one piece), its start time is the clock at its first sample, and
    nothing says the pre-roll was short (record waits for it)."""
    rig = pre.rig
    dest = os.path.join(rig.root, "recorded")
    result = rig.run_cli("record", "--device", "tone", "--channels", "1-4", "--bwf", "--pre-roll", "2",
                         "--folder", dest, "--seconds", "3")
    assert result.returncode == 0, result.stderr
    assert "pre-roll holds only" not in result.stdout, result.stdout
    take = os.path.join(dest, "Track")
    assert wavcheck.check_take(take, "Track", [2, 3, 4], 24, RATE) == 5 * RATE
    assert wavcheck.tools_accept(os.path.join(take, "Track01.wav")) == 5 * RATE
    clock_start_and_flow(os.path.join(take, "Track01.wav"), 2 * RATE)

    refused = rig.run_cli("record", "--device", "tone", "--pre-roll", "31", "--folder", dest, "--seconds", "1")
    assert refused.returncode == 2 and "--pre-roll must be a number of seconds from 0 to 30" in refused.stderr, refused.stderr


def a_disk_filled_by_the_pre_roll_keeps_what_fit_in_every_file(pre):
    """record --pre-roll 30 onto a disk too small for the pre-roll alone (8 channels onto 24 MB,
    64 onto 96 MB, the two at once): the take ends on the full disk with status 5 and the reason,
    and every file holds what fit of it: the same length in each, seconds of it, the tone bit for
    bit from one frame on, every file valid to the usual tools."""
    rig = pre.rig
    with rig.small_disk("preroll8", "24m", "the pre-roll's full-disk case") as small8, \
         rig.small_disk("preroll64", "96m", "the pre-roll's full-disk case") as small64:
        if small8 is None or small64 is None:
            return
        env = dict(rig.env)
        env.pop("DISPLAY", None)
        cases = ((small8, "tone", "1-8", range(2, 9), 24), (small64, "wide", "1-64", range(1, 65), 96))
        runs = [subprocess.Popen([rig.app_path, "record", "--device", device, "--channels", channels, "--pre-roll", "30",
                                  "--folder", folder, "--seconds", "20"],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for folder, device, channels, _, _ in cases]
        kept = []
        for run, (folder, device, channels, tone_channels, megabytes) in zip(runs, cases):
            _, err = run.communicate(timeout=180)
            take = os.path.join(folder, "Track")
            count = int(channels.split("-")[1])
            lengths = {c: wavcheck.tools_accept(os.path.join(take, f"Track{c:02d}.wav")) for c in range(1, count + 1)}
            fit = megabytes * 1024 * 1024 // (count * 3)   # samples of every file the disk can hold
            print(f"pre_roll: {count} channels onto {megabytes} MB with 30 s of pre-roll: the files hold "
                  f"{sorted(set(lengths.values()))} samples (at most {max(lengths.values()) / RATE:.1f} s) of {fit} "
                  f"({fit / RATE:.1f} s) that fit", flush=True)
            kept.append((run.returncode, err, take, tone_channels, lengths, fit))
        for status, err, take, tone_channels, lengths, fit in kept:
            assert status == 5 and "No space left on device" in err, f"{take}: {status} {err}"
            frames = wavcheck.check_take(take, "Track", tone_channels, 24, RATE)
            assert set(lengths.values()) == {frames}, lengths
            assert frames >= fit - 2 * RATE, f"{frames} samples kept of the {fit} that fit"


def vm_size(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmSize:"):
            return int(line.split()[1]) * 1024
    return 0


def a_take_whose_buffers_cant_be_had_is_refused_with_the_reason(pre):
    """serve with 30 s of pre-roll on 64 inputs (430 MB of history) under a limit on its memory
    (prlimit --as) that leaves 200 MB: Record of the 64 channels, whose buffers need as much again,
    is refused with the reason, and serve goes on answering; once the limit is lifted the next
    Record records, every file the tone bit for bit. record, limited alike, says why and ends
    with its status."""
    rig = pre.rig
    folder = os.path.join(rig.root, "memory")
    server = Server(rig, folder, device="wide", channels="1-64")
    try:
        status, answer, _ = server.request("POST", "/api/preroll", {"seconds": 30})
        assert status == 200 and answer["preRoll"] == 30, answer
        wait_for("the history to be made", lambda: vm_size(server.proc.pid) > 430 * 1000 * 1000, 10)
        limit = vm_size(server.proc.pid) + 200 * 1024 * 1024
        subprocess.run(["prlimit", f"--pid={server.proc.pid}", f"--as={limit}:unlimited"], check=True)
        try:
            status, answer, _ = server.request("POST", "/api/record", {"prefix": "Big"})
        except (ConnectionError, http.client.HTTPException) as error:
            time.sleep(0.5)
            status, answer = None, (f"no answer ({error!r}); serve is {'running' if server.proc.poll() is None else 'gone'}: "
                                    + rig.log_text(server.log)[-200:])
        print(f"pre_roll: Record of 64 channels with 30 s of pre-roll under a limit 200 MB above serve's memory: "
              f"{status} {answer}", flush=True)
        assert status == 500 and "not enough memory for the take's buffers: " in answer["error"], (status, answer)
        assert server.proc.poll() is None, "serve ended"
        status, answer, _ = server.request("GET", "/api/status")
        assert status == 200 and not answer["recording"], answer
        assert not os.path.exists(os.path.join(folder, "Big", "Big01.wav"))

        subprocess.run(["prlimit", f"--pid={server.proc.pid}", "--as=unlimited:unlimited"], check=True)
        status, answer, _ = server.request("POST", "/api/record", {"prefix": "Big"})
        assert status == 200, answer
        time.sleep(1)
        status, answer, _ = server.request("POST", "/api/stop", {})
        assert status == 200 and not any(f["cutShort"] for f in answer["files"]), answer
        frames = wavcheck.check_take(os.path.join(folder, "Big"), "Big", range(1, 65), 24, RATE)
        assert frames >= RATE, frames
    finally:
        if server.proc.poll() is None:
            server.request("POST", "/api/preroll", {"seconds": 0})   # kept for the next serve: the steps after begin without
            assert server.stop() == 0

    # record alike: 10 s of pre-roll on 64 inputs (the take's buffers then need about 180 MB more),
    # under a limit 60 MB above what a record holds while it waits for the pre-roll (as a first
    # one, ended by a signal before its take, shows): it says why and ends with status 4, no file
    # made. (With 5 s, the take's 120 MB came within what the device scan had mapped when the first
    # one was measured plus the 60 MB: the take started, and the limit was met later inside the
    # JACK library, whose client then stopped being called.)
    env = dict(rig.env)
    env.pop("DISPLAY", None)
    command = [rig.app_path, "record", "--device", "wide", "--channels", "1-64", "--pre-roll", "10",
               "--folder", folder, "--prefix", "Held", "--seconds", "1"]
    first = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    waiting = vm_size(first.pid)
    first.send_signal(signal.SIGTERM)
    assert first.wait(timeout=30) == 6
    result = subprocess.run(["prlimit", f"--as={waiting + 60 * 1024 * 1024}:unlimited", "--", *command],
                            env=env, capture_output=True, text=True, timeout=60)
    print(f"pre_roll: record of 64 channels with 10 s of pre-roll under a limit 60 MB above its memory: "
          f"status {result.returncode}, {result.stderr.strip()!r}", flush=True)
    assert result.returncode == 4 and "not enough memory for the take's buffers: " in result.stderr, result
    assert not os.path.exists(os.path.join(folder, "Held", "Held01.wav"))


def serve_takes_the_pre_roll_set_through_its_api_and_keeps_it(pre):
    """The pre-roll set through serve's API is shown in its status and kept in its settings file;
    a take started well after begins that much before Record: the tone whole, the start time the
    clock's at its first sample, no word of a short pre-roll."""
    rig = pre.rig
    server = Server(rig, pre.folder, "--bwf", channels="1-4")
    status, answer, _ = server.request("GET", "/api/status")
    assert status == 200 and answer["preRoll"] == 0, answer.get("preRoll")
    status, answer, _ = server.request("POST", "/api/preroll", {"seconds": 1.5})
    assert status == 200 and answer["preRoll"] == 1.5, answer
    status, answer, _ = server.request("POST", "/api/preroll", {"seconds": 45})
    assert status == 400, answer
    assert 'preRoll="1.5"' in open(pre.kept).read()
    wait_for("the status to show the pre-roll", lambda: server.request("GET", "/api/status")[1]["preRoll"] == 1.5, 5)

    time.sleep(2)   # the device delivers the whole pre-roll
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Served"})
    assert status == 200, answer
    time.sleep(2)
    status, answer, _ = server.request("GET", "/api/status")
    assert not [e for e in answer["events"] if e["kind"] == "preRollShort"], answer["events"]
    status, answer, _ = server.request("POST", "/api/stop", {})
    assert status == 200 and not any(f["cutShort"] for f in answer["files"]), answer
    take = os.path.join(pre.folder, "Served")
    frames = wavcheck.check_take(take, "Served", [2, 3, 4], 24, RATE)
    assert 3.3 * RATE <= frames <= 4.5 * RATE, frames / RATE
    clock_start_and_flow(os.path.join(take, "Served01.wav"), int(1.5 * RATE))
    assert server.stop() == 0


def a_take_started_as_serve_opens_the_device_says_its_pre_roll_is_short(pre):
    """serve started again uses the kept pre-roll; a take started as soon as it answers gets less
    (the device has only just opened) and says so; its files begin at the device's first sample,
    whole, with the clock's start time."""
    rig = pre.rig
    server = Server(rig, pre.folder, "--bwf", channels="1-4")
    wait_for("the API", lambda: server.request("GET", "/api/status")[0] == 200, 10)
    status, answer, _ = server.request("POST", "/api/record", {"prefix": "Early"})
    assert status == 200, answer
    status, answer, _ = server.request("GET", "/api/status")
    assert answer["preRoll"] == 1.5, answer["preRoll"]
    wait_for("the short pre-roll to be told",
             lambda: [e for e in server.request("GET", "/api/status")[1]["events"] if e["kind"] == "preRollShort"], 5)
    events = [e for e in server.request("GET", "/api/status")[1]["events"] if e["kind"] == "preRollShort"]
    assert "the pre-roll holds only" in events[0]["text"] and events[0]["length"] < 1.5 * RATE, events
    time.sleep(1)
    status, answer, _ = server.request("POST", "/api/stop", {})
    assert status == 200, answer
    take = os.path.join(pre.folder, "Early")
    frames = wavcheck.check_take(take, "Early", [2, 3, 4], 24, RATE)
    assert frames >= RATE + events[0]["length"] - RATE // 10, (frames, events[0]["length"])
    clock_start_and_flow(os.path.join(take, "Early01.wav"), events[0]["length"])
    pre.server = server


def type_into(field, text):
    """Replaces a field's text as a user does: the field focused, all of it selected, the new text
    typed over it and the field left. (Clearing it first would post an empty value and leave the
    field, which the page then fills from the status again before the typing.)"""
    from selenium.webdriver.common.keys import Keys
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text, Keys.TAB)


def the_page_shows_the_pre_roll_and_changes_it(pre):
    """The page shows the pre-roll kept and sets another, which the recorder then has."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    server = pre.server
    driver = browser(os.path.join(pre.rig.root, "profile"))
    try:
        driver.get(f"http://127.0.0.1:{server.port}/")
        field = driver.find_element(By.ID, "preroll")
        wait_for("the page to show the pre-roll", lambda: field.get_attribute("value") == "1.5", 10)
        type_into(field, "0.5")
        wait_for("the recorder to take it", lambda: server.request("GET", "/api/status")[1]["preRoll"] == 0.5, 10)
        assert field.get_attribute("value") == "0.5", field.get_attribute("value")
    finally:
        driver.quit()
    assert 'preRoll="0.5"' in open(pre.kept).read()
    assert server.stop() == 0


def scenario_pre_roll(app, tone):
    """Takes that begin before Record, from the audio the recorder keeps: record --pre-roll, also
    onto a disk that fills while the pre-roll is saved and with too little memory for the take's
    buffers, and serve's pre-roll set through its API and its page, on the clock signal of the
    rig's server."""
    debians_python_for("selenium")   # before anything starts: it may run the scenario again under Debian's Python
    with Rig(app, tone, name="preroll", realtime=True) as rig:
        rig.start_jack()
        rig.start_tone(signal="clock")
        # 64 more ports beside the clock's client, playing the tone on each.
        wide = rig._start([rig.tone_path, "--ports", "64", "--name", "wide"], "wide.log")
        wait_for("the wide tone client", lambda: "tone_client: wide" in rig.log_text("wide.log") or wide.poll() is not None)
        pre = types.SimpleNamespace(rig=rig, folder=os.path.join(rig.root, "served"), server=None,
                                    kept=os.path.join(rig.home, ".config", "Halvane", "Brivel Recorder", "serve-settings.xml"))
        try:
            run_steps(pre, "pre_roll",
                      record_begins_its_take_the_pre_roll_before_it,
                      a_disk_filled_by_the_pre_roll_keeps_what_fit_in_every_file,
                      a_take_whose_buffers_cant_be_had_is_refused_with_the_reason,
                      serve_takes_the_pre_roll_set_through_its_api_and_keeps_it,
                      a_take_started_as_serve_opens_the_device_says_its_pre_roll_is_short,
                      the_page_shows_the_pre_roll_and_changes_it)
        finally:
            if pre.server is not None and pre.server.proc.poll() is None:
                pre.server.stop()
