"""The remote page's scenarios: `brivel-recorder serve` on the JACK rig, its API from Python's
http.client (nothing in between that would tidy a path), the page in Debian's chromium through
Selenium, and many pages streaming at once while a big take runs."""

import http.client
import json
import os
import signal
import socket
import subprocess
import threading
import time
import types

from rig import Rig, run_steps, wait_for
from scenarios import cpu_seconds, rss_kb
import wavcheck

RATE = 48000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """`serve` started on the rig, listening on 127.0.0.1 (or `listen`), stopped by its PID."""

    def __init__(self, rig, folder, *extra, listen=None, channels="1-8"):
        self.rig = rig
        self.port = free_port()
        self.listen = listen or f"127.0.0.1:{self.port}"
        self.folder = folder
        env = dict(rig.env)
        env.pop("DISPLAY", None)
        self.log = f"serve{self.port}.log"
        self.proc = rig._start([rig.app_path, "serve", "--device", "tone", "--folder", folder, "--channels", channels,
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


def at_most_64_pages_stream_at_once(api):
    """At most 64 pages stream at once: the next is told to come back later, and requests
    are still answered meanwhile."""
    server = api.server
    pages = []
    for _ in range(64):
        page = socket.create_connection(("127.0.0.1", server.port))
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


def scenario_remote_api(app, tone):
    """Every endpoint of the API on a real device, and what it refuses: bad JSON, unknown fields,
    prefixes and paths that would leave the folder, oversized bodies, requests without the token
    (which change nothing); an address in use ends `serve` before the device is opened; a quit
    signal during a take closes every file."""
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
                  at_most_64_pages_stream_at_once,
                  a_quit_signal_during_a_take_closes_every_file,
                  off_the_loopback_only_with_the_token,
                  an_address_in_use_ends_serve_before_any_device)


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
    and can stop the take, and the same prefix again brings the overwrite dialog."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        # Debian's Selenium is for Debian's Python: run there when this one lacks it.
        import sys
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
        raise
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
            if os.environ.get("BRIVEL_SCREENSHOTS"):
                first.save_screenshot(os.path.join(os.environ["BRIVEL_SCREENSHOTS"], "remote-page.png"))
            second.find_element(By.ID, "stop").click()
            wait_for("the first page to see the stop", lambda: first.find_element(By.ID, "record").is_enabled(), 15)
            frames = wavcheck.check_take(os.path.join(folder, "Page1"), "Page1", range(1, 9), 24, RATE)
            assert frames >= 2 * RATE, frames
            wait_for("the take's files listed", lambda: "Page101.wav" in first.find_element(By.ID, "takelist").text, 10)

            # The same prefix again: the dialog names the files; Replace records over them.
            first.find_element(By.ID, "record").click()
            wait_for("the overwrite dialog", lambda: first.find_element(By.ID, "overwrite").get_attribute("open") is not None, 10)
            assert "Page108.wav" in first.find_element(By.ID, "existing").text
            first.find_element(By.ID, "replace").click()
            wait_for("the second take", lambda: first.find_element(By.ID, "stop").is_enabled(), 10)
            time.sleep(1)
            first.find_element(By.ID, "stop").click()
            wait_for("the stop", lambda: first.find_element(By.ID, "record").is_enabled(), 15)
            frames = wavcheck.check_take(os.path.join(folder, "Page1"), "Page1", range(1, 9), 24, RATE)
            assert RATE * 0.5 <= frames < 2 * RATE, frames
        finally:
            for driver in drivers:
                driver.quit()
        assert server.stop() == 0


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
        gone = socket.create_connection(("127.0.0.1", server.port))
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
    try:
        import selenium  # noqa: F401
    except ImportError:
        # Debian's Selenium is for Debian's Python: run there when this one lacks it.
        import sys
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
        raise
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
