"""The real-audio rig: a JACK server with the dummy back-end, our tone client, Xvfb, and the
real app driven with xdotool. Every process it starts is stopped by its PID on exit, also on
failure; HOME and the XDG folders point at a temporary folder."""

import contextlib
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import layout
import private_shm

CONTENT_W, CONTENT_H = layout.WIDTH, layout.HEIGHT
TONE_DEVICE = "JACK - tone"   # the rig's tone client; other devices (ALSA's) may stand before it


def debians_python_for(module):
    """Imports a module Debian packages for its own Python (Selenium, numpy); when the Python
    running lacks it, the scenario starts again under Debian's."""
    import importlib
    import sys
    try:
        return importlib.import_module(module)
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
        raise


class RigError(AssertionError):
    pass


def wait_for(what, predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RigError(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


# The cases a scenario could not run here, each with its reason: a scenario that passes with any
# of them ends as CTest's skip (run_e2e.py), so that what was not run shows in CTest's summary.
SKIPPED_CASES = []


def skip_case(reason):
    print(f"SKIPPED: {reason}", flush=True)
    SKIPPED_CASES.append(reason)


def run_steps(shared, scenario, *steps):
    """Runs a long scenario's steps in their order, each a function named for what it checks and
    given what the steps share (the rig, or more), and says which one runs: a failure's log then
    names its step."""
    for step in steps:
        name = step.__name__.replace("_", " ")
        print(f"{scenario}: {name}", flush=True)
        started = time.monotonic()
        step(shared)
        print(f"{scenario}: {name}: passed in {time.monotonic() - started:.1f} s", flush=True)


class Rig:
    def __init__(self, app, tone, ports=8, rate=48000, period=1024, name="rig", realtime=False, capture=0):
        self.app_path, self.tone_path = app, tone
        self.ports, self.rate, self.period = ports, rate, period
        self.realtime = realtime
        self.capture = capture   # the dummy server's own capture ports
        self.procs = []
        self.root = tempfile.mkdtemp(prefix=f"brivel-e2e-{name}-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.server = f"brivel{os.getpid()}{name}"
        self.display = None
        self.xvfb = None
        self.app = None
        self.tone = None
        self.jackd = None
        self.launcher = []   # a command the app runs under, such as pw-jack
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "JACK_DEFAULT_SERVER": self.server,
            "JACK_NO_AUDIO_RESERVATION": "1",
        })
        self.env.pop("XDG_DOCUMENTS_DIR", None)

    # -- processes ---------------------------------------------------------------------------
    def _start(self, args, log_name, **kw):
        log = open(os.path.join(self.root, log_name), "ab")
        # Each process of the rig dies with the scenario (setpriv's parent-death signal survives
        # the exec): a scenario that crashes or is killed leaves no server or client running. The
        # signal follows the thread that started the process, so only the main thread's are tied.
        tie = ["setpriv", "--pdeathsig", "KILL", "--"] if threading.current_thread() is threading.main_thread() else []
        proc = subprocess.Popen([*tie, *args], env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, **kw)
        self.procs.append(proc)
        return proc

    @contextlib.contextmanager
    def small_disk(self, name, size, case):
        """A file system of `size` (tmpfs: "1m") at a folder of the rig's own, for the full-disk
        cases: yields its path, or None where mounting is refused (then `case` is said to be
        skipped, or fails where BRIVEL_REQUIRE_DISK_FAULTS=1 says the machine must run it);
        unmounted afterwards."""
        where = os.path.join(self.root, name)
        os.makedirs(where)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", where]).returncode != 0:
            assert os.environ.get("BRIVEL_REQUIRE_DISK_FAULTS") != "1", \
                f"mounting a tmpfs was refused (BRIVEL_REQUIRE_DISK_FAULTS=1: this machine must run {case})"
            skip_case(f"mounting a tmpfs was refused; {case} is skipped")
            yield None
            return
        try:
            yield where
        finally:
            subprocess.run(["umount", "-l", where])

    def log_text(self, log_name):
        path = os.path.join(self.root, log_name)
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def start_display(self):
        # The server picks its display number and tells it (-displayfd): rigs started at the same
        # moment never share a display (looking for a free number raced: a second server that
        # found its number taken after all quit, leaving its rig on the other's display).
        # -noreset: the server would otherwise reset whenever its last client leaves (an app
        # closed), refusing connections meanwhile.
        read_end, write_end = os.pipe()
        try:
            proc = self._start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                "-noreset"], "xvfb.log", pass_fds=(write_end,))
        finally:
            os.close(write_end)
        told = b""
        try:
            deadline = time.monotonic() + 10
            while not told.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
                if not ready:
                    break
                chunk = os.read(read_end, 16)
                if not chunk:   # the server ended without a display
                    break
                told += chunk
        finally:
            os.close(read_end)
        number = told.strip().decode(errors="replace")
        if proc.poll() is not None or not number.isdigit():
            raise RigError(f"Xvfb did not start: {self.log_text('xvfb.log')[-500:]}")
        self.xvfb = proc
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display

    def start_jack(self):
        scheduling = ["--realtime", "-P", "70"] if self.realtime else ["--no-realtime"]
        self.jackd = self._start(["jackd", "-n", self.server, *scheduling, "--port-max", "4096", "-S", "-d", "dummy",
                                  "-r", str(self.rate), "-p", str(self.period), "-C", str(self.capture), "-P", "0"], "jackd.log")
        result = subprocess.run(["jack_wait", "-w", "-t", "10"], env=self.env, capture_output=True, timeout=20)
        if result.returncode != 0 or self.jackd.poll() is not None:
            raise RigError("jackd did not start:\n" + self.log_text("jackd.log"))

    def start_tone(self, ports=None, signal="tone", latency=0):
        """The tone client on `ports` ports playing the test signal; signal "silent" plays digital
        silence, "moving" the test signal with its level sweeping, "hot" the signal for float takes
        (past full scale, with the awkward floats among it), "clock" the wall-clock time of each
        sample on port 1 (tone_client's flags); its ports declare `latency` frames of capture latency."""
        ports = ports or self.ports
        started = self.log_text("tone.log").count("tone_client: tone")   # the log keeps earlier tones' lines
        flags = {"tone": [], "silent": ["--silent"], "moving": ["--moving"], "hot": ["--hot"], "clock": ["--clock"]}[signal]
        self.tone = self._start([self.tone_path, "--ports", str(ports), "--name", "tone", *flags,
                                 "--latency", str(latency)], "tone.log")
        wait_for("the tone client", lambda: self.log_text("tone.log").count("tone_client: tone") > started
                 or self.tone.poll() is not None)
        if self.tone.poll() is not None:
            raise RigError("tone client failed:\n" + self.log_text("tone.log"))

    def start_pipewire(self):
        """A PipeWire session of the rig's own: a private runtime folder and D-Bus session bus,
        PipeWire and WirePlumber, and no JACK server name from the caller's environment."""
        run = os.path.join(self.root, "run")
        os.makedirs(run, mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = run
        for name in ("JACK_DEFAULT_SERVER", "PIPEWIRE_REMOTE", "PULSE_SERVER"):
            self.env.pop(name, None)
        bus = os.path.join(run, "bus")
        self._start(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={bus}"], "dbus.log")
        wait_for("the D-Bus session bus", lambda: os.path.exists(bus))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        server = self._start(["pipewire"], "pipewire.log")
        wait_for("PipeWire", lambda: os.path.exists(os.path.join(run, "pipewire-0")) or server.poll() is not None)
        if server.poll() is not None:
            raise RigError("pipewire did not start:\n" + self.log_text("pipewire.log"))
        self._start(["wireplumber"], "wireplumber.log")
        wait_for("WirePlumber", lambda: "WirePlumber" in self.pw("pw-cli", "ls", "Client"))

    def pw(self, *args):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            raise RigError(f"{' '.join(args)} failed: {result.stdout}{result.stderr}")
        return result.stdout

    def create_null_sink(self, name):
        """A null sink that outlives pw-cli; its monitor ports carry what is played into it."""
        self.pw("pw-cli", "create-node", "adapter",
                f"{{ factory.name=support.null-audio-sink node.name={name} media.class=Audio/Sink "
                "object.linger=true audio.position=[FL FR] }")
        wait_for(f"the node {name}", lambda: f"{name}:monitor_FR" in self.pw("pw-jack", "jack_lsp"))

    def destroy_node(self, name):
        self.pw("pw-cli", "destroy", name)
        wait_for(f"the node {name} to go", lambda: f"{name}:" not in self.pw("pw-jack", "jack_lsp"))

    def start(self, with_tone=True):
        self.start_display()
        self.start_jack()
        if with_tone:
            self.start_tone()
        return self

    def start_app(self, expect_window=True):
        held = private_shm.lock_is_free()
        if held is not None:
            raise RigError(held)
        if self.display is not None and self.xvfb.poll() is not None:
            raise RigError(f"Xvfb has gone (status {self.xvfb.returncode}):\n" + self.log_text("xvfb.log"))
        self.app = self._start([*self.launcher, self.app_path], "app.log")
        if expect_window:
            try:
                self.main_window()
            except RigError as e:
                status = self.app.poll()
                raise RigError(f"{e}; the app {'runs' if status is None else f'has exited (status {status})'}; "
                               f"Xvfb: {self.process_state(self.xvfb)}; xdpyinfo: {self.display_answers()}") from e
        return self.app

    @staticmethod
    def process_state(proc):
        try:
            return next(line.strip() for line in open(f"/proc/{proc.pid}/status") if line.startswith("State:"))
        except (OSError, StopIteration):
            return f"gone ({proc.poll()})"

    def display_answers(self):
        try:
            result = subprocess.run(["xdpyinfo", "-display", self.display], capture_output=True, text=True, timeout=10)
            return "answers" if result.returncode == 0 else result.stderr.strip()[:200]
        except subprocess.TimeoutExpired:
            return "no answer in 10 s"

    def kill(self, proc, sig=signal.SIGTERM, timeout=10):
        if proc is None or proc.poll() is not None:
            return
        proc.send_signal(sig)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)

    def close(self):
        for proc in reversed(self.procs):
            self.kill(proc, signal.SIGTERM, 5)
        if os.environ.get("BRIVEL_E2E_KEEP") is None:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None and self.display is not None:
            keep = os.environ.get("BRIVEL_E2E_KEEP")
            try:
                path = self.screenshot(os.path.join(keep or self.root, "failure.png"))
                print(f"screenshot at the failure: {path}")
            except Exception:
                pass
            for name in ("app.log", "jackd.log", "tone.log", "pipewire.log", "wireplumber.log"):
                text = self.log_text(name)
                if text:
                    print(f"--- {name} (last lines)\n" + "\n".join(text.splitlines()[-15:]))
        self.close()

    # -- the display -------------------------------------------------------------------------
    def xdotool(self, *args, check=True):
        """xdotool on the rig's display. A connection of its own that fails (under load the X
        server can refuse one) is tried again until the deadline, so it never reads as "no window"."""
        result = self.x_client(["xdotool", *args])
        if check and result.returncode != 0:
            raise RigError(f"xdotool {' '.join(args)} failed: {result.stderr}")
        return result.stdout.strip()

    X_CONNECTION_FAILED = re.compile(r"[Cc]an't open display|[Cc]annot open display|unable to open display|XIO:")

    def x_client(self, command, deadline_s=20):
        deadline = time.monotonic() + deadline_s
        while True:
            result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=deadline_s)
            if not self.X_CONNECTION_FAILED.search(result.stderr) or time.monotonic() >= deadline:
                return result
            if self.xvfb is not None and self.xvfb.poll() is not None:
                raise RigError(f"Xvfb has gone (status {self.xvfb.returncode}) during {command[0]}")
            time.sleep(0.2)

    def drop_display(self):
        """Ends Xvfb at once, as a display that goes away does, and clears what it leaves behind."""
        number = self.display[1:]
        self.xvfb.kill()
        self.xvfb.wait(10)
        for path in (f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock"):
            if os.path.exists(path):
                os.remove(path)
        self.xvfb, self.display = None, None
        self.env.pop("DISPLAY", None)

    def windows(self, name):
        out = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return [w for w in out.split() if w]

    def main_window(self, timeout=15):
        return wait_for("the main window", lambda: (self.windows("^Brivel Recorder 1.0") or [None])[0], timeout)

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def content_origin(self):
        x, y, w, h = self.geometry(self.main_window())
        border = (w - CONTENT_W) // 2
        return x + border, y + h - CONTENT_H - border

    def click(self, cx, cy, button=1):
        ox, oy = self.content_origin()
        self.xdotool("mousemove", "--sync", str(ox + cx), str(oy + cy))
        time.sleep(0.05)
        self.xdotool("click", str(button))
        time.sleep(0.1)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", k)
            time.sleep(0.08)

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", text)

    def screenshot(self, path=None):
        path = path or os.path.join(self.root, f"shot{time.monotonic_ns()}.png")
        result = self.x_client(["import", "-display", self.display, "-window", "root", path], 30)
        if result.returncode != 0:
            raise RigError(f"the screenshot failed: {result.stderr}")
        return path

    def content_pixels(self):
        """The content area as rows of (r, g, b), read through ImageMagick."""
        ox, oy = self.content_origin()
        shot = self.screenshot()
        out = subprocess.run(["convert", shot, "-crop", f"{CONTENT_W}x{CONTENT_H}+{ox}+{oy}", "+repage",
                              "-depth", "8", "rgb:-"], capture_output=True, check=True, timeout=30).stdout
        os.remove(shot)
        return Pixels(out, CONTENT_W, CONTENT_H)

    def content_screenshot(self, path):
        ox, oy = self.content_origin()
        shot = self.screenshot()
        subprocess.run(["convert", shot, "-crop", f"{CONTENT_W}x{CONTENT_H}+{ox}+{oy}", "+repage", path],
                       check=True, timeout=30)
        os.remove(shot)

    # -- the recorder's screen (positions from its layout, at its start size) ---------------
    def run_cli(self, *args, launcher=None, timeout=60):
        """The recorder's command line with no display at all, under the rig's launcher (or the
        one given: [] for none)."""
        env = dict(self.env)
        env.pop("DISPLAY", None)
        command = [*(self.launcher if launcher is None else launcher), self.app_path, *args]
        return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)

    def device_names(self):
        """The input devices as the recorder lists them, in its order (the window's list too)."""
        result = self.run_cli("devices")
        if result.returncode != 0:
            raise RigError("the device list failed: " + result.stderr)
        return [line.split("\t")[0] for line in result.stdout.splitlines()]

    def pick_device(self, name=TONE_DEVICE):
        index = self.device_names().index(name)
        self.click(*layout.DEVICE_LIST)
        wait_for("the device list", lambda: len(self.windows(".")) > 1 or True, 1)
        time.sleep(0.4)
        self.key(*(["Down"] * (index + 1)), "Return")

    def toggle_channel(self, channel):   # 1-based, as the captions read
        self.click(*layout.toggle_centre(channel))

    def click_record(self):
        self.click(*layout.RECORD)

    def click_stop(self):
        self.click(*layout.STOP)

    def click_select_all(self):
        self.click(*layout.SELECT_ALL)

    def click_save_settings(self):
        self.click(*layout.SAVE_SETTINGS)

    def click_close_button(self):
        x, y, w, h = self.geometry(self.main_window())
        self.xdotool("mousemove", "--sync", str(x + w - 16), str(y + 13))
        time.sleep(0.05)
        self.xdotool("click", "1")

    def choose_folder(self, path):
        """Picks a folder in the framework's own folder chooser (no zenity or kdialog here)."""
        self.click(*layout.CHANGE_FOLDER)
        main = self.main_window()
        dialog = wait_for("the folder chooser", lambda: next(
            (w for w in self.windows("^$") if w != main and self.geometry(w)[2] < 1000), None), 10)
        x, y, w, h = self.geometry(dialog)
        self.xdotool("mousemove", "--sync", str(x + 200), str(y + 62))   # the path box
        self.xdotool("click", "1")
        time.sleep(0.2)
        self.key("ctrl+a")
        self.type_text(path)
        self.key("Return")
        time.sleep(0.3)
        self.xdotool("mousemove", "--sync", str(x + w - 57), str(y + h - 23))   # "Open"
        self.xdotool("click", "1")
        wait_for("the folder chooser to close", lambda: dialog not in self.windows("^$"), 10)

    def alert(self, title, timeout=10):
        return wait_for(f"the '{title}' box", lambda: (self.windows("^" + re.escape(title) + "$") or [None])[0], timeout)

    def answer_alert(self, title, key="Return", timeout=10):
        window = self.alert(title, timeout)
        self.xdotool("windowfocus", "--sync", window, check=False)
        self.xdotool("windowactivate", window, check=False)
        time.sleep(0.2)
        self.key(key)
        wait_for(f"the '{title}' box to close", lambda: not self.windows("^" + re.escape(title) + "$"), 10)

    def recordings(self, prefix="Track"):
        return os.path.join(self.home, "Documents", "Halvane", "Brivel Recorder", prefix)


class Pixels:
    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    @staticmethod
    def of_file(path):
        out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True, timeout=30).stdout
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout.split()
        return Pixels(out, int(size[0]), int(size[1]))

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])
